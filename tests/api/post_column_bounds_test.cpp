// An LP with rows of very large coefficients, seen by a host: a column the
// presolve solves for after the solve (post-triangular), whose row holds
// within its rounding over a wide range of the column's values, takes a
// value in that range that keeps to the bound a one-column row the
// presolve removed left on it. The model solves to its optimum at a point
// that holds every row, with and without the presolve.
#include <gtest/gtest.h>

#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using tvtest::TestHost;

// Row 5 is solved for x6 after the solve, with x6 = 5.4e10 x5 + c; row 0
// (88890780.7 x6 >= -1.33e7) leaves x6 >= -0.15. x5 comes from row 3,
// whose terms are 2e8: its rounding moves x6 by thousands, and x6 went to
// its own bound -3.515, breaking row 0 by 3e8.
TermModel post_chain_model(double x0_start) {
  TermModel s;
  s.lo = {-6.844, 0.125, -2.253, -2.377, -1.3490000000000002, -1e30, -3.515};
  s.up = {100000000000000.0, 0.125, -2.253,           -2.377,
          100000000000000.0, 1.782, 100000000000000.0};
  s.x0 = {x0_start, 0.125, -2.253, -2.377, 0.333, 0.92, 0.102};
  s.row_type = {1, 1, 0, 0, 2, 0, 3};
  s.rhs = {
      -13333617.102309357, 2504301228.3473816, -0.172875, 217114272.43685323,
      68409641.18810366,   4881975077.010474,  0.0};
  termmodel::set_rows(
      s, {
             {{0, 6, -1, 88890778.33806238, 0.0}, {0, 6, -1, 2.344, 0.0}},
             {{0, 0, -1, -838400139.9570361, 0.0},
              {0, 4, -1, 1.727, 0.0},
              {0, 1, -1, 2.646, 0.0},
              {0, 2, -1, -0.713, 0.0},
              {0, 0, -1, -1.583, 0.0}},
             {{0, 1, -1, -1.383, 0.0}},
             {{0, 5, -1, 2.761, 0.0},
              {0, 0, -1, -0.292, 0.0},
              {0, 1, -1, 1736914103.8307297, 0.0},
              {0, 0, -1, -2.024, 0.0}},
             {{0, 5, -1, 74358303.85886595, 0.0}, {0, 2, -1, -0.399, 0.0}},
             {{0, 3, -1, -0.399, 0.0},
              {0, 6, -1, -0.099, 0.0},
              {0, 5, -1, 5306494643.797503, 0.0},
              {0, 2, -1, -1.666, 0.0}},
             {{0, 3, -1, 0.682, 0.0}},
         });
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

TEST(PostColumnBounds, SolvedColumnKeepsTheBoundOfARemovedRow) {
  // x0 starts where it did, nearer its bound and far above it.
  for (const double start : {-4.185, -6.0, 50.0}) {
    const TermModel tm = post_chain_model(start);
    for (const bool presolve : {true, false}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(tvtest::describe(s) + " x0 start " +
                     std::to_string(start) +
                     (presolve ? " presolve" : " no presolve"));
        TestHost h(s.conv, s.base);
        termmodel::expect_solved(h, tm, presolve, false);
      }
    }
  }
}

}  // namespace
