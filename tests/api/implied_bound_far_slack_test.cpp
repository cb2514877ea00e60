// A one-column inequality left after its other column was solved for: the
// row's slack still holds the value it took at the far start (5e10), where
// the solved column was. Measured with that slack, the row's tolerance was
// 517 and a row 19.7 past the column's bound was taken as an implied bound
// that fixed the column; the solve then ended locally optimal (model
// status 2) at a point 19.7 off that row. The row is now measured as it
// stands and found infeasible; the verdict rests on the root the presolve
// chose, so it runs again without that root.
#include <gtest/gtest.h>

#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Row 1, 2.495 x0^2 = 3.898, is solved from x0's far start to its root
// -1.25; row 0, -2.105 (x0 + 1.724)^2 - 0.809 x0 + 0.721 x1 <= -21.016,
// then holds for no x1 >= -2.547. It holds at x0 = 1.25 for x1 near its
// bound. Row 2 is the objective.
TermModel far_root_implied_bound_model() {
  TermModel s;
  s.lo = {-1e30, -2.5470000000000002};
  s.up = {3.0209999999999999, 1e30};
  s.x0 = {-156688.19923235683, -1.2609999999999999};
  s.row_type = {2, 0, 3};
  s.rhs = {-21.015679980000005, 3.8984375000000004, 0};
  termmodel::set_rows(s, {
                             {{5, 0, -1, -2.105, -1.724},
                              {0, 1, -1, 0.72100000000000009, 0},
                              {0, 0, -1, -0.80900000000000005, 0}},
                             {{1, 0, -1, 2.4950000000000001, 0}},
                             {{5, 1, -1, -1.169, 0.98}},
                         });
  s.obj_row = 2;
  s.opt_dir = 1;
  return s;
}

// Every host setting, with and without the presolve: the run ends as the
// one without the presolve does, locally infeasible (5/1); with the
// presolve, after its verdict on row 0 sent it to run again without the
// root it chose.
TEST(ImpliedBoundFarSlack, RowPastTheBoundIsNoImpliedBound) {
  termmodel::solve_every_way(
      far_root_implied_bound_model(),
      [](const tvtest::TestHost& h, bool presolve) {
        EXPECT_EQ(h.statuses[0].model_status, 5);
        EXPECT_EQ(h.statuses[0].solver_status, 1);
        EXPECT_EQ(tvtest::contains(h.screen, "chooses no such root"), presolve);
      });
}

}  // namespace
