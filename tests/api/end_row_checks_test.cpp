// The end checks of a run on the rows in the host's units. A row the
// solve left off in its scaled terms too measures its residual against the
// values of its terms, not against x_j a_ij of a nonlinear element far
// out: a row off by 4.6e-3 of its size is not delivered as holding. An inequality row that moved inside its limits
// while its slack stayed nonbasic at a bound holds: its internal residual
// is what the slack would take to follow the row within the slack's
// bounds, and the run is not reported as stopped at an infeasible point.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using tvtest::TestHost;

// Row 2 (<= 2.3338727) ends at 2.3338716 with x0 at 8434 in its sine term
// and a row scale factor of 4.1e3: the nonbasic slack left an unscaled
// residual of 1.16e-6, above the end check's 4e-7 times the row's size of
// 2.8, and a feasible end was reported as model status 6.
TermModel slack_left_model() {
  TermModel s;
  s.lo = {0.5140000000000002, -0.18000000000000016, -1.829, -1e+30, 0.1, 0.1, -1e+30, 0.1, -4.163, 0.1, -2.106, -1e+30, 3.752, -1e+30, -1e+30, -1e+30};
  s.up = {1e+30, 1e+30, 1e+30, 0.5679999999999996, 2.147, 3.15, 5.774, 3.148, 1e+30, 4.721, 1e+30, 0.688, 1e+30, 2.7, -1.1780000000000002, 1.1889999999999998};
  s.x0 = {167.6848109835186, 3.011, 122.46241769274961, -2.728, 1.388, 0.82, -934.9459007730255, 2.431, 605.4069084449989, 0.746, -0.267, -110.1770499502526, 3.752, 0.898, -2.249, -1.328};
  s.row_type = {1, 2, 2, 2, 1, 3};
  s.rhs = {-1.3217488153406602, -0.7043199759999998, 2.3338727268234862, -7.0813999999999995, 2.7225139999999994, 0.0};
  termmodel::set_rows(
      s, {
             {{9, 7, -1, -1.876, 0.0}, {0, 10, -1, -1.875, 0.0}, {3, 4, -1, 0.155, -0.099}, {0, 9, -1, -0.291, 0.0}},
             {{0, 0, -1, -0.961, 0.0}, {5, 6, -1, 0.546, 1.454}},
             {{0, 4, -1, 1.392, 0.0}, {0, 11, -1, -1.279, 0.0}, {0, 13, -1, 2.265, 0.0}, {0, 4, -1, -1.334, 0.0}, {4, 0, -1, -1.26, 0.566}},
             {{0, 4, -1, -0.931, 0.0}, {0, 7, -1, -1.839, 0.0}},
             {{0, 0, -1, -1.701, 0.0}, {0, 11, -1, 2.183, 0.0}, {0, 0, -1, 2.136, 0.0}},
             {{5, 0, -1, 1.518, 2.156}, {5, 1, -1, 1.403, 2.556}, {5, 2, -1, 0.869, -2.842}, {5, 3, -1, 1.942, -0.155}, {5, 4, -1, 0.934, -1.365}, {0, 5, -1, -1.409, 0.0}, {5, 6, -1, 0.497, -2.105}, {5, 7, -1, 1.673, 1.445}, {5, 8, -1, 1.033, 1.974}, {0, 9, -1, -0.274, 0.0}, {5, 10, -1, 1.943, 2.616}, {5, 11, -1, 1.712, 1.268}, {5, 12, -1, 0.566, 0.66}, {5, 13, -1, 1.177, 2.126}, {5, 14, -1, 1.506, 2.871}, {5, 15, -1, 1.123, 1.273}},
         });
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

// Row 0, 1.443 sin(0.961 x0) = 1.068, is solved by the presolve for the
// root of x0 nearest its start 1.97e7, where row 1, -0.072 sin(0.731 x0) +
// 0.851 x1 x3 = -6.049 with x3 fixed, needs x1 below its bound. Phase 1
// ended on its relaxed tolerance with row 1 6.9e-3 off in scaled terms;
// the row ended 2.8e-2 off (4.6e-3 of its size), within 4e-7 times its
// x_j a_ij of 2.3e5, and the run was reported locally optimal (2/1).
TermModel far_sine_model() {
  TermModel s;
  s.lo = {0.1, 2.937, -1e+30, -2.403};
  s.up = {1e+30, 6.384, 5.463, -2.403};
  s.x0 = {19693412.847722426, 3.118, -7847.808654514861, -2.403};
  s.row_type = {0, 0, 3};
  s.rhs = {1.0679332018297554, -6.048664818717608, 0.0};
  termmodel::set_rows(
      s, {
             {{4, 0, -1, 1.443, 0.961}},
             {{4, 0, -1, -0.072, 0.731}, {2, 1, 3, 0.851, 0.0}},
             {{5, 0, -1, 1.907, -2.848}, {5, 1, -1, 0.961, 2.871}, {5, 2, -1, 0.214, -1.853}, {0, 3, -1, -1.621, 0.0}},
         });
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Solves tm with the presolve in host setting hs and checks the end the
// host is told against the point: `check` gets the model status and the
// solution.
void solve_and_check(
    const TermModel& tm,
    const std::function<void(int, const tvtest::SolutionCall&)>& check) {
  for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(hs));
    TestHost h(hs.conv, hs.base);
    EXPECT_EQ(termmodel::solve(h, tm, true), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    ASSERT_EQ(h.solutions.size(), 1u);
    check(h.statuses[0].model_status, h.solutions[0]);
  }
}

bool feasible_end(int ms) { return ms == 1 || ms == 2 || ms == 7; }

TEST(EndRowChecks, RowOffTheValuesOfItsTermsIsNotDeliveredHolding) {
  const TermModel tm = far_sine_model();
  solve_and_check(tm, [&](int ms, const tvtest::SolutionCall& sol) {
    if (feasible_end(ms)) {
      termmodel::expect_point_holds(tm, sol);
      return;
    }
    // An infeasible end names the row that does not hold.
    EXPECT_EQ(ms, 6);
    ASSERT_EQ(sol.row_status.size(), 3u);
    EXPECT_EQ(sol.row_status[1], 2);
  });
}

TEST(EndRowChecks, NonbasicSlackResidualInsideTheLimitsHolds) {
  const TermModel tm = slack_left_model();
  solve_and_check(tm, [&](int ms, const tvtest::SolutionCall& sol) {
    // A feasible end: locally optimal, or feasible where the search
    // stalled at its minimal tolerances.
    EXPECT_TRUE(feasible_end(ms)) << "model status " << ms;
    termmodel::expect_point_holds(tm, sol);
    for (size_t i = 0; i < sol.row_status.size(); ++i)
      EXPECT_NE(sol.row_status[i], 2) << "row " << i;
  });
}

}  // namespace
