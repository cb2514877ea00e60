// A move of the setup that is small against the column's value can still
// take a row set aside after the model past the value limit: the
// objective 1e14 x1 + (x0 - 3)^2, with x1 moved from 6 to 11 to satisfy
// its one row, reads 1.1e15 against LIM_VARIABLE 1e15. Checked only for
// moves beyond max(1, |x|), that move was taken and the run ended at it
// with "Domain error(s) in nonlinear functions. Residuals too large."
// (model status 6) instead of at the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Row 0, x0^2 + x1 = 12, x0 in [-5, 5], x1 >= 0 from 6: x1 is the column
// the setup moves to satisfy the row (by 5, to 11). The objective row 1 is
// linear in x1 and set aside after the model. The optimum is x1 = 0,
// x0 = sqrt(12).
TermModel small_move_large_objective_model() {
  TermModel s;
  s.lo = {-5.0, 0.0};
  s.up = {5.0, 1e30};
  s.x0 = {1.0, 6.0};
  s.row_type = {0, 3};
  s.rhs = {12.0, 0};
  termmodel::set_rows(s, {
                             {{1, 0, -1, 1.0, 0}, {0, 1, -1, 1.0, 0}},
                             {{0, 1, -1, 1e14, 0}, {5, 0, -1, 1.0, 3.0}},
                         });
  s.obj_row = 1;
  s.opt_dir = -1;
  return s;
}

// Every host setting, with and without the presolve: the optimum, model
// status 2, the objective never past the limit on the way.
TEST(SetupMoveValueLimit, SmallMoveTakingTheObjectivePastTheLimitIsRefused) {
  const TermModel tm = small_move_large_objective_model();
  termmodel::solve_every_way(tm, [&tm](const tvtest::TestHost& h, bool) {
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    const tvtest::SolutionCall& sol = h.solutions[0];
    termmodel::expect_point_holds(tm, sol);
    // The optimum, to the row's feasibility tolerance over x0's slope.
    EXPECT_NEAR(sol.x[0], std::sqrt(12.0), 1e-6);
    EXPECT_NEAR(sol.x[1], 0.0, 1e-9);
    EXPECT_FALSE(tvtest::contains(h.screen, "Residuals too large"));
  });
}

}  // namespace
