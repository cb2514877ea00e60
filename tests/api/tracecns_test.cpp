// The trace of a square system: the objective variable is moved towards its
// bound in the direction of optimisation while the other variables follow
// the equations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

using tvtest::contains;

// x2 - x1 = 0.5 with x1 in [0, 1], from (1, 1.5); the objective is x1.
tvtest::Model traced_line(int base) {
  tvtest::Model m;
  m.num_var = 2;
  m.num_con = 1;
  m.lower = {0.0, -10.0};
  m.initial = {1.0, 1.5};
  m.upper = {1.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {0};
  m.rhs = {0.5};
  m.row_status = {0};
  m.col_start = {base, base + 1, base + 2};
  m.row_index = {base, base};
  m.value = {-1.0, 1.0};
  m.nl_flag = {0, 0};
  m.g = [](int, const double*) { return 0.0; };
  m.jac = [](int, const double*, const int*, int, double*) {};
  return m;
}

}  // namespace

// Solves the traced line in both conventions and bases, and with the
// linear-feasibility rounds of LIN_METHOD 2 and 3 before the full model;
// `check` looks at each host after the solve.
template <class Check>
void solve_traced_line(Check check) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      for (int method : {1, 2, 3}) {
        SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
                     std::to_string(base) + " LIN_METHOD " +
                     std::to_string(method));
        TestHost h(conv, base);
        h.set_model(traced_line(base));
        h.set_options(
            {{"TRACECNS", 0.0, 0, 1}, {"LIN_METHOD", 0.0, method, 0}});
        TVIDEF_ObjVar(h.cv(), base);
        TVIDEF_OptDir(h.cv(), -1);
        h.solve();
        check(h);
      }
    }
  }
}

// After the square-mode phase 0 the trace goes on with the full model: the
// first factorization prices a nonbasic list built for it, and the host
// gets a status and a point on the line.
TEST(TraceCnsApi, TraceContinuesAfterTheSquarePhase0) {
  solve_traced_line([](const TestHost& h) {
    EXPECT_TRUE(contains(h.screen, " ** Starting TraceCNS from Objective ="))
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& s = h.solutions[0];
    EXPECT_NEAR(s.x[1] - s.x[0], 0.5, 1e-9);
    EXPECT_NEAR(s.row_value[0], 0.5, 1e-9);
  });
}

// Minimising x1 traces the line down to x1 = 0: the trace ends at the
// optimal bound and the host gets the point (0, 0.5), reported optimal
// because the model is linear.
TEST(TraceCnsApi, MinimisingReachesTheOptimalBound) {
  solve_traced_line([](const TestHost& h) {
    EXPECT_TRUE(contains(
        h.screen, " ** TraceCNS terminates with objective at optimal bound."))
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_NEAR(h.statuses[0].objective, 0.0, 1e-9);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_NEAR(h.solutions[0].x[0], 0.0, 1e-9);
    EXPECT_NEAR(h.solutions[0].x[1], 0.5, 1e-9);
  });
}

// An objective given as a row cannot be traced: every linear-feasibility
// method ends with message 2142 and a status, without touching a column of
// the objective.
TEST(TraceCnsApi, ObjectiveRowIsRefusedUnderEveryLinMethod) {
  for (int method : {1, 2, 3}) {
    SCOPED_TRACE("LIN_METHOD " + std::to_string(method));
    TestHost h(Conv::C, 0);
    tvtest::Model m = traced_line(0);
    m.num_con = 2;
    m.row_type = {0, 3};
    m.rhs = {0.5, 0.0};
    m.row_status = {0, 0};
    m.col_start = {0, 2, 3};
    m.row_index = {0, 1, 0};
    m.value = {-1.0, 1.0, 1.0};
    m.nl_flag = {0, 0, 0};
    h.set_model(m);
    h.set_options({{"TRACECNS", 0.0, 0, 1}, {"LIN_METHOD", 0.0, method, 0}});
    TVIDEF_ObjCon(h.cv(), 1);
    TVIDEF_OptDir(h.cv(), -1);
    h.solve();
    EXPECT_TRUE(contains(
        h.screen, " ** Error in TraceCNS: The objective must be a variable."))
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    ASSERT_EQ(h.solutions.size(), 1u);
    // The variables keep their bounds: nothing was restored into them.
    EXPECT_GE(h.solutions[0].x[0], 0.0);
    EXPECT_LE(h.solutions[0].x[0], 1.0);
  }
}
