// Points the library makes itself and the rows set aside after the model
// (or the objective) that such a point takes past the value limit.
//
// Phase 1 holds a column whose move put those rows past the limit at the
// last point where they evaluated. When phase 1 ends infeasible with the
// hold standing, the column is given back whole: its bound and its place
// among the superbasics, since a column held at a bound that is not the
// model's is at no bound at all. There it is priced as any superbasic: a
// reduced gradient beyond the tolerance is no point of a reduced gradient
// within it.
//
// The setup's one-column moves are held to the rows set aside after the
// model as well: a move that keeps the model's rows in range but takes the
// objective past the limit is refused like one that takes a row there.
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
// have (x3 <= +inf): "There are no superbasic variables". Given back, x3
// still lowers the infeasibility upward, where the rows after the model
// allow it no further: the verdict said "Reduced gradient less than
// tolerance" all the same.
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

// Every host setting, with and without the presolve: infeasible at minimal
// tolerances with no change in infeasibility although the reduced gradient
// is above its tolerance (6/4), at a point with x3 among the superbasics,
// and no column reported at a bound it is not at.
TEST(ValueLimitOwnMoves, Phase1VerdictGivesTheHeldColumnBackWhole) {
  const TermModel tm = held_column_at_verdict_model();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(tvtest::describe(s) +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(s.conv, s.base);
      ASSERT_EQ(termmodel::solve(h, tm, presolve), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 6);
      EXPECT_EQ(h.statuses[0].solver_status, 4);
      EXPECT_TRUE(tvtest::contains(
          h.screen, " ** Infeasible solution. The tolerances are minimal and"))
          << tvtest::TestHost::joined(h.screen);
      EXPECT_TRUE(tvtest::contains(
          h.screen, "    gradient is greater than the tolerance."));
      EXPECT_FALSE(tvtest::contains(h.screen, "Reduced gradient less than"));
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

// The objective (row 9, maximised) is set aside after the model with row 3,
// solved for x6. The setup moved x5 from 974 up to 2.6e7 to shrink row 6's
// residual; row 3 then solves x6 to -2e7 and the objective to -1.3e15. From
// there no move put it back and the first feasible point ended the solve.
TermModel objective_past_limit_after_setup_move_model() {
  TermModel s;
  s.lo = {0.10000000000000001, -1e+30, -5.157, 0.10000000000000001, 0.10000000000000001, 0.10000000000000001, -1e+30, -4.2789999999999999, -1e+30, 0.99399999999999999, 3.306, -5.6980000000000004, -3.7050000000000001, -1e+30};
  s.up = {1.5190000000000001, -3.6800000000000002, 1e+30, 1.77, 2.8899999999999997, 1e+30, 1.8400000000000001, -2.9169999999999998, 2.2410000000000001, 1.867, 1e+30, 1e+30, 1e+30, 3.1850000000000001};
  s.x0 = {1.4370000000000001, -4.9349999999999996, 712.24109792221191, 0.623, 1.3009999999999999, 973.7754396687676, -0.74299999999999999, -3.3370000000000002, -215.27789197859579, 1.3129999999999999, 4.1710000000000003, 125.83904437895931, -2.5169999999999999, -382.75316416497753};
  s.row_type = {1, 1, 2, 0, 1, 2, 0, 2, 2, 3};
  s.rhs = {2.47296, 8.0749518079999998, -3.346442008613856, 2.6403600000000003, 7.1922315155729999, 4.1261070000000002, 10.244168120384717, 14.638968, 4.2081332250000001, 0};
  termmodel::set_rows(s, {
    {{0, 1, -1, -0.67200000000000004, 0}},
    {{1, 2, -1, 1.528, 0}},
    {{4, 1, -1, -0.504, 0.89500000000000002}, {0, 3, -1, -2.605, 0}},
    {{0, 8, -1, 1.843, 0}, {0, 5, -1, -1.212, 0}, {0, 6, -1, -1.5609999999999999, 0}, {0, 0, -1, 0.70299999999999996, 0}},
    {{0, 8, -1, 2.3809999999999998, 0}, {6, 4, -1, 0.873, 0}},
    {{0, 8, -1, 0.57199999999999995, 0}, {0, 4, -1, 0.755, 0}},
    {{3, 11, -1, 0.67900000000000005, 0.16700000000000001}, {0, 13, -1, 2.7450000000000001, 0}, {7, 5, -1, -2.0129999999999999, 0}, {7, 10, -1, 1.907, 0}},
    {{0, 10, -1, 1.6990000000000001, 0}, {0, 10, -1, 2.7290000000000001, 0}},
    {{2, 3, 7, -0.74099999999999999, 0}},
    {{0, 0, -1, 0.73299999999999998, 0}, {5, 1, -1, -1.3180000000000001, 1.095}, {5, 2, -1, -1.5469999999999999, -0.42099999999999999}, {5, 3, -1, -1.52, -0.71799999999999997}, {5, 4, -1, -1.748, 1.1419999999999999}, {5, 5, -1, -1.4590000000000001, -2.254}, {5, 6, -1, -0.82699999999999996, -1.3500000000000001}, {5, 7, -1, -0.33200000000000002, 2.8260000000000001}, {5, 8, -1, -1.0529999999999999, 0.23999999999999999}, {0, 9, -1, 0.012999999999999999, 0}, {5, 10, -1, -1.8360000000000001, -2.2069999999999999}, {5, 11, -1, -1.7030000000000001, -2.2989999999999999}, {5, 12, -1, -0.48099999999999998, 1.964}, {5, 13, -1, -0.57199999999999995, -2.4129999999999998}},
  });
  s.obj_row = 9;
  s.opt_dir = 1;
  return s;
}

struct OwnMoveCase {
  const char* name;
  TermModel (*model)();
};

const OwnMoveCase kObjectivePastLimitCases[] = {
    {"setup move", objective_past_limit_after_setup_move_model},
};

// Every host setting: with the presolve the solve reaches the optimum the
// solve without it finds (2/1, the same objective value), where it ended
// " ** Domain error(s) in nonlinear functions. Residuals too large.", 6/5.
TEST(ValueLimitOwnMoves, OwnPointDoesNotTakeTheObjectivePastTheLimit) {
  for (const OwnMoveCase& c : kObjectivePastLimitCases) {
    SCOPED_TRACE(c.name);
    const TermModel tm = c.model();
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      SCOPED_TRACE(tvtest::describe(s));
      double objective[2] = {0.0, 0.0};
      for (const bool presolve : {false, true}) {
        SCOPED_TRACE(presolve ? "presolve" : "no presolve");
        tvtest::TestHost h(s.conv, s.base);
        ASSERT_EQ(termmodel::solve(h, tm, presolve), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].model_status, 2);
        EXPECT_EQ(h.statuses[0].solver_status, 1);
        EXPECT_FALSE(tvtest::contains(h.screen, "Residuals too large"))
            << tvtest::TestHost::joined(h.screen);
        ASSERT_EQ(h.solutions.size(), 1u);
        objective[presolve ? 1 : 0] = h.solutions[0].row_value[tm.obj_row];
      }
      // Both reach the same local optimum: 1e-6 relative lies far above
      // what the optimality tolerance leaves in objectives of size 26-130.
      EXPECT_NEAR(objective[1], objective[0], 1e-6 * std::fabs(objective[0]));
    }
  }
}

}  // namespace
