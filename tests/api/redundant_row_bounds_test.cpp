// An LP seen by a host in which the presolve removes a row of order-one
// coefficients as redundant, on bounds that two equality rows of very large
// coefficients derive for each other's columns. Those two rows form a
// cycle, so their bounds cannot be replayed and would go back to the user's
// bounds; the removed row still needs them. The model solves to its optimum
// at a point that holds every row, with and without the presolve.
#include <gtest/gtest.h>

#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using tvtest::TestHost;

// Row 2 (-1.971 x4 + 2.873 x3 - 0.42 x1 + 0.102 x2 <= 1.179) holds for
// every x3 <= -0.664 and x4 >= -0.583005, bounds that rows 0 and 4 derive
// from each other. With x3 back at its infinite user bound the solve took
// x3 to 0.39 and broke row 2 by 1.6.
TermModel cycle_model(double x4_start) {
  TermModel s;
  s.lo = {-1e30, -4.906, -0.722, -3.587, -1e30, 1.871, -100000000000000.0};
  s.up = {-2.571, 1.004, 1.094, 1e30, -0.583, 1.871, 1.858};
  s.x0 = {-2.571, 1.002, -0.011, -0.974, x4_start, 1.871, -2.492};
  s.row_type = {0, 2, 2, 0, 0, 0, 3};
  s.rhs = {30005852074.66461,
           -30461546237.362244,
           1.1786769999999998,
           171362896.204944,
           -2380719090.437372,
           3.627988,
           0.0};
  termmodel::set_rows(s, {
                             {{0, 3, -1, 2969481617.3411613, 0.0},
                              {0, 5, -1, 7248127221.334108, 0.0},
                              {0, 3, -1, -0.278, 0.0},
                              {0, 1, -1, -18168135979.839092, 0.0},
                              {0, 2, -1, -1727774704.0588565, 0.0}},
                             {{0, 0, -1, 4673585127.65188, 0.0},
                              {0, 1, -1, -1600862794.6076412, 0.0},
                              {0, 5, -1, -10667329885.12746, 0.0}},
                             {{0, 4, -1, -1.592, 0.0},
                              {0, 4, -1, -0.379, 0.0},
                              {0, 3, -1, 2.873, 0.0},
                              {0, 1, -1, -0.42, 0.0},
                              {0, 2, -1, 0.102, 0.0}},
                             {{0, 1, -1, 2.824, 0.0},
                              {0, 6, -1, 0.828, 0.0},
                              {0, 4, -1, 2.266, 0.0},
                              {0, 0, -1, -0.916, 0.0},
                              {0, 2, -1, -237344735.6550388, 0.0}},
                             {{0, 4, -1, -2.791, 0.0},
                              {0, 3, -1, 2.568, 0.0},
                              {0, 4, -1, -1.591, 0.0},
                              {0, 3, -1, -2.194, 0.0},
                              {0, 5, -1, -1272431369.718729, 0.0}},
                             {{0, 5, -1, 2.828, 0.0}, {0, 1, -1, 1.76, 0.0}},
                             {{0, 2, -1, 0.237, 0.0}, {0, 5, -1, -0.203, 0.0}},
                         });
  s.obj_row = 6;
  s.opt_dir = 1;
  return s;
}

TEST(RedundantRowBounds, RemovedRowKeepsTheBoundsOfADerivationCycle) {
  // x4 starts near its bound and far out below it.
  for (const double start : {-2.068, -188235440.3649603})
    termmodel::expect_optimal_point_holds(
        cycle_model(start), "x4 start " + std::to_string(start),
        [](const TestHost& h) {
          // The optimum: x2 is held near -0.722 by rows 0 and 4, whose
          // terms of 1e10 leave it a rounding of about 1e-5.
          EXPECT_NEAR(h.statuses[0].objective, -0.55093, 1e-3);
        });
}

}  // namespace
