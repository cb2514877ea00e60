// A one-variable nonlinear equality whose column starts far out, where the
// row's terms are huge, seen by a host: the presolve's search for the
// column's value judges a trial point by the row's size there, not by its
// size at the start, so it does not take a point where the row is off by a
// third of its size for a solution. Each start ends with the row holding
// at the delivered point, with and without the presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::expect_point_holds;
using termmodel::TermModel;
using tvtest::TestHost;

// -0.194 x - 1.472 exp(0.332 x) = -0.5073 with x >= -5.41 (root near
// -1.7; the row decreases everywhere), and an objective row in a second
// column. From a start near 100 the terms are some 1e14: the search's
// steps reach the bound -5.41, where the row is off by 1.3.
TermModel far_exp_model(double x_start) {
  TermModel s;
  s.lo = {-5.41, -10.0};
  s.up = {1e30, 10.0};
  s.x0 = {x_start, 0.0};
  s.row_type = {0, 3};
  s.rhs = {-0.5073282623315434, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, -0.194, 0.0}, {3, 0, -1, -1.472, 0.332}},
                          {{5, 1, -1, -1.0, 2.0}}});
  s.obj_row = 1;
  s.opt_dir = 1;
  return s;
}

TEST(FarStartNonlinearRow, SolvedRowHoldsAtTheDeliveredPoint) {
  for (const double start : {100.50774907072619, 60.0, 80.0, 3.6}) {
    const TermModel tm = far_exp_model(start);
    for (const bool presolve : {true, false}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(tvtest::describe(s) + " start " + std::to_string(start) +
                     (presolve ? " presolve" : " no presolve"));
        TestHost h(s.conv, s.base);
        termmodel::load(h, tm);
        if (!presolve) h.set_options({{"DOPREP", 0.0, 0, 0}});
        EXPECT_EQ(h.solve(), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        const int ms = h.statuses[0].model_status;
        EXPECT_TRUE(ms == 1 || ms == 2) << "model status " << ms;
        ASSERT_EQ(h.solutions.size(), 1u);
        expect_point_holds(tm, h.solutions[0]);
        EXPECT_NEAR(h.solutions[0].x[0], -1.7, 1e-3);
      }
    }
  }
}

}  // namespace
