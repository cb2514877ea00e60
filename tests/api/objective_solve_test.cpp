// An objective given as a variable, end to end: the internal objective is
// the variable's column, whose gradient the iteration evaluates again at
// every point.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using classic::build;
using classic::kInf;
using classic::Problem;
using tvtest::Conv;
using tvtest::TestHost;

std::string where(Conv conv, int base) {
  return std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
         std::to_string(base);
}

// ---- an objective variable

struct ObjVarCase {
  const char* name;
  int opt_dir;       // -1 minimise, 1 maximise
  double constant;   // t + s * ((x - 1)^2 + (y - 2)^2) = constant
  double sign;       // s
  double objective;  // optimal value of t
};

void PrintTo(const ObjVarCase& c, std::ostream* os) { *os << c.name; }

// t is tied to (x, y) by one nonlinear equality and is the objective; the
// optimum is at x = 1, y = 2 from a start well away from it.
Problem objective_variable(const ObjVarCase& c) {
  Problem p;
  p.name = c.name;
  p.lower = {-10.0, -10.0, -kInf};
  p.initial = {4.0, -1.0, 0.0};
  p.upper = {10.0, 10.0, kInf};
  p.rows = {{0, c.constant, {{0, 0.0, true}, {1, 0.0, true}, {2, 1.0, false}}}};
  const double s = c.sign;
  p.g = [s](int, const double* x) {
    return s * ((x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0));
  };
  p.grad = [s](int, const double* x, double* out) {
    out[0] = 2.0 * s * (x[0] - 1.0);
    out[1] = 2.0 * s * (x[1] - 2.0);
    out[2] = 0.0;
  };
  p.hess = [s](int, int i, int j, const double*) {
    return i == j && i < 2 ? 2.0 * s : 0.0;
  };
  p.opt_dir = c.opt_dir;
  p.objective = c.objective;
  return p;
}

class ObjectiveVariable : public testing::TestWithParam<ObjVarCase> {};

TEST_P(ObjectiveVariable, ReachesTheOptimumOfTheVariable) {
  const ObjVarCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(where(conv, base));
      TestHost h(conv, base);
      h.set_model(build(objective_variable(c), base));
      TVIDEF_ObjVar(h.cv(), 2 + base);
      TVIDEF_OptDir(h.cv(), c.opt_dir);
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, 2);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      // The optimum is an unconstrained minimum of a quadratic: 1e-6 is
      // the optimality tolerance's reach on the point.
      EXPECT_NEAR(h.statuses[0].objective, c.objective, 1e-8);
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_NEAR(h.solutions[0].x[0], 1.0, 1e-5);
      EXPECT_NEAR(h.solutions[0].x[1], 2.0, 1e-5);
      EXPECT_NEAR(h.solutions[0].x[2], c.objective, 1e-8);
      // The defining row's marginal is the objective's sensitivity to its
      // right-hand side: d t / d constant = 1.
      EXPECT_NEAR(h.solutions[0].row_marginal[0], 1.0, 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Objective, ObjectiveVariable,
    testing::Values(ObjVarCase{"MinimiseDistance", -1, 0.0, -1.0, 0.0},
                    ObjVarCase{"MaximiseHeight", 1, 3.0, 1.0, 3.0}),
    [](const testing::TestParamInfo<ObjVarCase>& i) { return i.param.name; });

}  // namespace
