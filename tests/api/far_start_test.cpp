// Solves of models started far from their feasible region, and of models
// whose solves went far out on steps of the library's own: they end at a
// feasible point with the status of one (1 or 2), the rows delivered are
// the rows at the delivered point, and no step of the library's own stops
// the solve with an evaluation error on a host that never fails. A host
// whose row fails once stops the solve, and still gets the rows of the
// point it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/far_start_models.h"
#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::expect_point_holds;
using termmodel::TermModel;
using tvtest::describe;
using tvtest::kHostSettings;
using tvtest::TestHost;
using Setting = tvtest::HostSetting;

using FarRun = termmodel::TermRun;

// One solve ends optimal (model status 1 or 2) at a point that holds the
// model; returns the Status objective (NaN when there is none).
double expect_feasible_optimum(const FarRun& r, const TermModel& m) {
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.h.statuses.size(), 1u);
  EXPECT_EQ(r.h.solutions.size(), 1u);
  if (r.h.statuses.size() != 1 || r.h.solutions.size() != 1)
    return std::numeric_limits<double>::quiet_NaN();
  const int ms = r.h.statuses[0].model_status;
  EXPECT_TRUE(ms == 1 || ms == 2)
      << "model status " << ms << ", solver " << r.h.statuses[0].solver_status;
  EXPECT_EQ(r.h.statuses[0].solver_status, 1);
  expect_point_holds(m, r.h.solutions[0]);
  return r.h.statuses[0].objective;
}

struct FarCase {
  const char* name;
  TermModel (*model)(double far);
  bool interval;  // the host registers FDInterval
};

// Random models whose columns with an open bound start 1e2 to 1e3 from a
// feasible point (far 1), and nearer (far 0.5, 0.25): with the presolve a
// row its limit violates must not be set aside as redundant on a size the
// row has only at the far start (a slack left from it, a term there); the
// setup's own moves (the initial-point adjustment with the moves of the
// columns that act as a row's slack, the penalty start) must not take a row
// they do not count past LIM_VARIABLE (a post-triangular row, nonlinear or
// linear in the column, or a penalty row left out of the model without
// penalty rows, the objective row whose residual counts the objective's
// start value as its slack), which stopped the solve with an evaluation
// error on an honest host.
TEST(FarStart, SolvesEndFeasibleFromStartsFarOut) {
  const FarCase cases[] = {
      {"redundant row", termmodel::far_redundant_row_model, false},
      {"monotone row", termmodel::far_monotone_row_model, true},
      {"adjusted column", termmodel::far_adjusted_column_model, false},
      {"minimax column", termmodel::far_minimax_column_model, false},
      {"slack column", termmodel::far_slack_column_model, false},
      {"penalty cubic", termmodel::far_penalty_cubic_model, false},
      {"penalty linear", termmodel::far_penalty_linear_model, false},
      {"objective slack", termmodel::far_objective_slack_model, false},
  };
  for (const FarCase& c : cases)
    for (double far : {1.0, 0.5, 0.25})
      for (bool prep : {true, false})
        for (const Setting& s : kHostSettings) {
          SCOPED_TRACE(std::string(c.name) + ", far " + std::to_string(far) +
                       (prep ? ", presolve, " : ", no presolve, ") +
                       describe(s));
          const TermModel m = c.model(far);
          FarRun r(s, m, prep, c.interval);
          expect_feasible_optimum(r, m);
        }
}

// Two convex models whose solves went far out on the library's own steps:
// the SQP mode's quadratic model moves a free column to 1e11, where a
// finite-difference product evaluates the objective row at -7e23 (that
// product has no second-order information there, and no evaluation error
// of the solve); the tightening took a longer cut trial that was worse
// than its start again and again until its rows reached 1e26 (it takes the
// longer trial where it is the better one, or the worse one only within
// TOL_FEAS_MAX). Both end at their known optimum, with and without the
// presolve. Tolerance of the objective: 1e-6 relative, the optimality
// tolerances are far tighter.
TEST(FarStart, OwnFarStepsEndAtTheOptimumOfConvexModels) {
  struct Case {
    const char* name;
    TermModel (*model)();
    double optimum;
  };
  const Case cases[] = {
      {"SQP model point", termmodel::sqp_far_model_point_model,
       39.026020259202326},
      {"tightening cut", termmodel::tightening_cut_model, -127.60676977289377},
  };
  for (const Case& c : cases)
    for (bool prep : {true, false})
      for (const Setting& s : kHostSettings) {
        SCOPED_TRACE(std::string(c.name) +
                     (prep ? ", presolve, " : ", no presolve, ") + describe(s));
        const TermModel m = c.model();
        FarRun r(s, m, prep, false);
        const double objective = expect_feasible_optimum(r, m);
        EXPECT_NEAR(objective, c.optimum,
                    1e-6 * std::max(1.0, std::fabs(c.optimum)));
      }
}

// min row 0 = (x0 - 3)^2 + x1 subject to x0 + x1 >= 1, x0 in [-10, 10],
// x1 in [0, 10], from (0, 0); the host returns NaN for row 0 at its k-th
// value call only.
tvtest::Model failing_once_model(int base, int k) {
  tvtest::Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {-10.0, 0.0};
  m.initial = {0.0, 0.0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {3, 1};
  m.rhs = {0.0, 1.0};
  m.row_status = {0, 0};
  m.col_start = {base, base + 2, base + 4};
  m.row_index = {base, base + 1, base, base + 1};
  m.value = {0.0, 1.0, 1.0, 1.0};
  m.nl_flag = {1, 0, 0, 0};
  auto calls = std::make_shared<std::atomic<int>>(0);
  m.g = [base, k, calls](int row, const double* x) {
    if (row != base) return 0.0;
    if (++*calls == k) return std::numeric_limits<double>::quiet_NaN();
    return (x[0] - 3.0) * (x[0] - 3.0);
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row == base) jac[0] = 2.0 * (x[0] - 3.0);
  };
  return m;
}

// A value error of the objective row at a point the run tried stops the
// solve (model status 6, solver status 5: no failed series is tolerated by
// default), and the solve delivers its last point: the objective and the
// row values are those of that point, not of the failed one. Exact up to
// the rounding of one square (1e-12).
TEST(FarStart, EvaluationStopDeliversTheRowsOfTheDeliveredPoint) {
  for (int k : {3, 4, 5})
    for (const Setting& s : kHostSettings) {
      SCOPED_TRACE("failing call " + std::to_string(k) + ", " + describe(s));
      TestHost h(s.conv, s.base);
      h.set_model(failing_once_model(s.base, k));
      TVIDEF_ObjCon(h.cv(), s.base);
      TVIDEF_OptDir(h.cv(), -1);
      TVIDEF_ThreadS(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 6);
      EXPECT_EQ(h.statuses[0].solver_status, 5);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h.solutions[0];
      const double row0 = (sol.x[0] - 3.0) * (sol.x[0] - 3.0) + sol.x[1];
      EXPECT_NEAR(sol.row_value[0], row0, 1e-12 * std::max(1.0, row0));
      EXPECT_NEAR(sol.row_value[1], sol.x[0] + sol.x[1], 1e-12);
      EXPECT_NEAR(h.statuses[0].objective, row0, 1e-12 * std::max(1.0, row0));
    }
}

}  // namespace
