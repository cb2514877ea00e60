// A column that enters its only row through a product with a column the
// model pins at 0 changes nothing. Without the presolve the initial-point
// adjustment took such a column to its infinite bound for a change of its
// row in the last digits, and the solve of a bounded model ended as
// unbounded (model status 3) with the column at -1e15.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"
#include "term_models.h"

namespace {

using termmodel::Term;
using tvtest::TestHost;

// Maximise 1.91 x16 (row 17); row 7 with x15 = -2.09 (rows 11, 14) bounds
// x16 by 2.71, the optimum is 5.16825. x12 enters only row 0, through
// 0.212 x12 x3, and row 13 pins x3 at 0.
termmodel::TermModel dead_product_model() {
  termmodel::TermModel s;
  s.lo = {-6.56,  -2.84,  -4.4,     -1e+30, 1.37,   -0.853, -3.28,
          -3.91,  -4.15,  2.33,     -0.707, -1e+30, -1e+30, 0.301735918721052,
          -1e+30, -6.33,  -0.00896, -1e+30, -9.3,   -1e+30, -1e+30,
          -1e+30, -1e+30, -1e+30,   -1e+30, -1e+30};
  s.up = {1e+30,
          1e+30,
          5.35,
          1e+30,
          1e+30,
          5.18,
          4.29,
          1.4529396952482916,
          7.76,
          2.3343166722674757,
          3.41,
          0.15400392314379374,
          5.414885663713285,
          0.302,
          1e+30,
          -1.5,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30};
  s.x0 = {-1.29,
          0.951,
          0.219,
          -0.6028949641649062,
          2.86,
          5.18,
          4.1,
          1.45,
          0.86,
          2.3343166722674757,
          3.41,
          0.154,
          5.414885663713285,
          0.302,
          1.53,
          -1.5006264715149071,
          3.36,
          -4.53,
          -3.18,
          5.17,
          0.0,
          0.0,
          0.0,
          0.0,
          0.0,
          -3.03};
  s.row_type = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 2, 0, 0, 0, 0, 3};
  s.rhs = {-8.631918094360923,   9.143626031266365,
           -5.60169756944436,    -1.7843779174797545,
           -7.466147169500955,   -0.6829755350188078,
           -0.20057451585239855, -1.9425904624518262,
           -3.1184270624897517,  -0.8287104465073024,
           -2.196789993326613,   6.5094402701040535,
           1.8048917668786832,   0.0,
           -5.686092453847377,   -6.7061066213044915,
           -1.687160175961891,   0.0};
  termmodel::set_rows(s, {{{1, 9, -1, -0.8761922062288611, 0.0},
                           {2, 12, 3, 0.21173981189699315, 0.0},
                           {1, 15, -1, -0.8827250845844478, 0.0}},
                          {{0, 20, -1, 0.804, 0.0}},
                          {{0, 21, -1, 1.0, 0.0}},
                          {{0, 22, -1, -1.41, 0.0}, {0, 19, -1, -1.8, 0.0}},
                          {{0, 23, -1, -2.2, 0.0}, {0, 22, -1, 1.89, 0.0}},
                          {{0, 24, -1, -0.513, 0.0}, {0, 22, -1, 1.15, 0.0}},
                          {{0, 25, -1, 1.39, 0.0}, {2, 0, 5, 0.853, 0.0}},
                          {{1, 5, -1, -0.956, 0.0},
                           {0, 15, -1, -1.09, 0.0},
                           {0, 16, -1, -1.56, 0.0}},
                          {{0, 10, -1, 0.17490330863367604, 0.0},
                           {0, 7, -1, -0.7177556169024949, 0.0}},
                          {{0, 11, -1, -1.34, 0.0}, {0, 17, -1, 0.63, 0.0}},
                          {{0, 4, -1, -1.4, 0.0},
                           {0, 2, -1, -1.0884807232101186, 0.0},
                           {0, 18, -1, 1.96, 0.0}},
                          {{0, 15, -1, -2.672675584662949, 0.0},
                           {0, 8, -1, 0.518512207830747, 0.0}},
                          {{0, 14, -1, -0.874, 0.0}, {0, 1, -1, -0.749, 0.0}},
                          {{0, 3, -1, 0.5938414435985397, 0.0}},
                          {{0, 15, -1, 0.6821990750598007, 0.0},
                           {0, 8, -1, -2.3948690447113323, 0.0}},
                          {{0, 15, -1, 2.85, 0.0}, {0, 13, -1, -2.48, 0.0}},
                          {{0, 6, -1, -2.93, 0.0}},
                          {{0, 16, -1, 1.91, 0.0}}});
  s.obj_row = 17;
  s.opt_dir = 1;
  return s;
}

TEST(DeadProductColumn, WithoutPresolveBoundedModelIsNotCalledUnbounded) {
  const termmodel::TermModel s = dead_product_model();
  tvtest::OptionFile file("DOPREP F\n");
  for (const tvtest::HostSetting& at : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(at));
    TestHost h(at.conv, at.base);
    termmodel::load(h, s);
    TVIDEF_ThreadS(h.cv(), 1);
    TVIDEF_Optfile(h.cv(), file.path());
    EXPECT_EQ(h.solve(), 0);
    const std::string screen = TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << screen;
    EXPECT_EQ(h.statuses[0].model_status, 2) << screen;
    EXPECT_EQ(h.statuses[0].solver_status, 1) << screen;
    // The optimum of the model; the tolerance is the solver's optimality
    // tolerance relative to the objective.
    EXPECT_NEAR(h.statuses[0].objective, 5.16825, 1e-5) << screen;
    ASSERT_EQ(h.solutions.size(), 1u);
    termmodel::expect_feasible(s, h.solutions[0]);
    // No column was left at the variable limit.
    for (size_t j = 0; j < h.solutions[0].x.size(); ++j)
      EXPECT_LT(std::fabs(h.solutions[0].x[j]), 1e15) << "column " << j;
  }
}

}  // namespace
