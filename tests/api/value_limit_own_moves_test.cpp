// Points the library makes itself and the rows set aside after the model
// (or the objective) that such a point takes past the value limit.
//
// Phase 1 holds a column whose move put those rows past the limit at the
// last point where they evaluated. When phase 1 ends infeasible with the
// hold standing, the column is given back whole: its bound and its place
// among the superbasics, since a column held at a bound that is not the
// model's is at no bound at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Row 1 holds 1.843 log(x3) - 0.309 x3 and x3 started at 388: phase 1 drives
// x3 up to 2.7e7, where it is held, and ends infeasible there. The verdict
// was given with x3 nonbasic at the held bound, which the model does not
// have (x3 <= +inf): "There are no superbasic variables".
TermModel held_column_at_verdict_model() {
  TermModel s;
  s.lo = {0.10000000000000001, -1.254, -1e+30, 0.10000000000000001, 1.367};
  s.up = {1e+30, -1.254, 1.7289999999999999, 1e+30, 1.367};
  s.x0 = {996.5470088823746, -1.254, -881.84531137707859, 388.44344727515033, 1.367};
  s.row_type = {0, 2, 0, 3};
  s.rhs = {-0.045869573315380219, -0.25812031977420169, 0.58288461853857498, 0};
  termmodel::set_rows(s, {
    {{7, 4, -1, 1.7869999999999999, 0}, {0, 2, -1, -1.8919999999999999, 0}, {0, 1, -1, -2.339, 0}, {0, 2, -1, 0.498, 0}, {1, 2, -1, -1.976, 0}},
    {{0, 2, -1, 1.7350000000000001, 0}, {0, 2, -1, 0.76300000000000001, 0}, {6, 2, -1, -1.8260000000000001, 0}, {0, 3, -1, -0.309, 0}, {7, 3, -1, 1.843, 0}},
    {{3, 1, -1, 2.6339999999999999, -0.24199999999999999}, {0, 1, -1, 2.6779999999999999, 0}, {4, 2, -1, 1.4950000000000001, 0.57299999999999995}, {9, 4, -1, -0.39300000000000002, 0}},
    {{5, 0, -1, 1.663, -1.8340000000000001}, {5, 1, -1, 1.129, 0.64400000000000002}, {5, 2, -1, 0.98599999999999999, 0.56200000000000006}, {5, 3, -1, 1.3959999999999999, 2.5499999999999998}, {0, 4, -1, -1.9990000000000001, 0}},
  });
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// Every host setting, with and without the presolve: infeasible (5/1), the
// verdict of a point with x3 among the superbasics, and no column reported
// at a bound it is not at.
TEST(ValueLimitOwnMoves, Phase1VerdictGivesTheHeldColumnBackWhole) {
  const TermModel tm = held_column_at_verdict_model();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(tvtest::describe(s) +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(s.conv, s.base);
      ASSERT_EQ(termmodel::solve(h, tm, presolve), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 5);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_TRUE(tvtest::contains(
          h.screen, "Infeasible solution. Reduced gradient less than tolerance."))
          << tvtest::TestHost::joined(h.screen);
      EXPECT_FALSE(tvtest::contains(h.screen, "There are no superbasic"));
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h.solutions[0];
      EXPECT_GT(sol.x[3], 1e6);
      EXPECT_EQ(sol.x_basis[3], 3);
      for (int j = 0; j < tm.num_var(); ++j) {
        const double tol = 1e-6 * std::max(1.0, std::fabs(sol.x[j]));
        if (sol.x_basis[j] == 0) {
          EXPECT_NEAR(sol.x[j], tm.lo[j], tol) << "column " << j;
        }
        if (sol.x_basis[j] == 1) {
          EXPECT_NEAR(sol.x[j], tm.up[j], tol) << "column " << j;
        }
      }
    }
  }
}

}  // namespace
