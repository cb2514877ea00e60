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

// Rows with a sine of a column that stays some 1e6 to 1e7 out: the row's
// factor follows the element times the column (x_j a_ij of 4e6 on terms
// near 2), so a scaled residual within the feasibility tolerance left the
// row off by 1e-3 at a point reported locally optimal. The start of the far
// column is given; each solve ends optimal with every row holding against
// the size of its own terms.
TermModel far_sine_inequality_model(double x_start) {
  // -2.806 sin(1.061 x1) - 0.827 x0 <= -0.9024 with x1 near 1.9e6.
  TermModel s;
  s.lo = {-1.3089999999999999, -4.4009999999999998, 3.6920000000000002};
  s.up = {2.524, 1e30, 1e30};
  s.x0 = {-0.748, x_start, 5.1760000000000002};
  s.row_type = {2, 2, 3};
  s.rhs = {-4.2531840000000001, -0.90241958185454296, 0.0};
  termmodel::set_rows(
      s, {{{0, 2, -1, -1.1519999999999999, 0.0}},
          {{4, 1, -1, -2.806, 1.0609999999999999},
           {0, 0, -1, -0.82699999999999996, 0.0}},
          {{5, 0, -1, 1.647, -1.619},
           {5, 1, -1, 1.966, 1.034},
           {5, 2, -1, 1.772, -2.9039999999999999}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

TermModel far_sine_equality_model(double x_start) {
  // 2.966 x6 - 2.668 sin(1.478 x0) = 7.2452 with x0 near -5.4e6.
  TermModel s;
  s.lo = {-1e30, 0.040000000000000036, -3.4630000000000001, 3.5830000000000002,
          -2.524, -1e30, 1.4810000000000001, 0.10000000000000001};
  s.up = {-0.40400000000000003, 1e30, -1.6539999999999999, 3.5830000000000002,
          1e30, 1.5349999999999999, 2.9950000000000001, 1.9970000000000001};
  s.x0 = {x_start, 1.226, -1.6539999999999999, 3.5830000000000002,
          766.37251325820694, -77575.480209619185, 2.359, 0.39400000000000002};
  s.row_type = {1, 0, 3};
  s.rhs = {-6.7343980000000006, 7.2452424827143016, 0.0};
  termmodel::set_rows(
      s, {{{0, 6, -1, -2.6480000000000001, 0.0},
           {0, 1, -1, -0.88900000000000001, 0.0}},
          {{0, 6, -1, 2.9660000000000002, 0.0},
           {4, 0, -1, -2.6680000000000001, 1.478}},
          {{5, 0, -1, 1.6080000000000001, -0.93899999999999995},
           {5, 1, -1, 0.64600000000000002, 0.035999999999999997},
           {0, 2, -1, -0.28299999999999997, 0.0},
           {0, 3, -1, 0.29499999999999998, 0.0},
           {5, 4, -1, 1.7789999999999999, 0.54000000000000004},
           {5, 5, -1, 1.5900000000000001, 2.266},
           {5, 6, -1, 1.204, 2.6749999999999998},
           {0, 7, -1, 0.93600000000000005, 0.0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

TEST(FarStartNonlinearRow, FarSineRowsHoldAgainstTheirOwnTerms) {
  struct Case {
    const char* name;
    TermModel (*model)(double);
    double start;
  };
  const Case cases[] = {
      {"inequality", far_sine_inequality_model, 1914672.1745353269},
      {"inequality", far_sine_inequality_model, 2.5e6},
      {"inequality", far_sine_inequality_model, 9.0e6},
      {"equality", far_sine_equality_model, -5370563.629903812},
      {"equality", far_sine_equality_model, -1.2e6},
      {"equality", far_sine_equality_model, -8.0e6},
  };
  for (const Case& c : cases) {
    const TermModel tm = c.model(c.start);
    for (const bool presolve : {true, false}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(std::string(c.name) + " start " +
                     std::to_string(c.start) + " " + tvtest::describe(s) +
                     (presolve ? " presolve" : " no presolve"));
        termmodel::TermRun r(s, tm, presolve, false);
        EXPECT_EQ(r.rc, 0);
        ASSERT_EQ(r.h.statuses.size(), 1u);
        const int ms = r.h.statuses[0].model_status;
        EXPECT_TRUE(ms == 1 || ms == 2) << "model status " << ms;
        ASSERT_EQ(r.h.solutions.size(), 1u);
        expect_point_holds(tm, r.h.solutions[0]);
      }
    }
  }
}

}  // namespace
