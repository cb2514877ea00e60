// Points the library chooses itself can put a row past the value limit: a
// trial of the initial-point adjustment where the row's slack sits at the
// bound that stands for infinity, or a row set aside after the model
// evaluated with its pivot at the value it starts from. Neither is the
// host's evaluation: the trial fails and is cut, and the row is solved for
// its pivot, failing only where the pivot's value passes the limit. These
// models ended with an evaluation error (model status 6, solver status 5)
// with the presolve; they solve as they do without it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Row 11, -0.494 x1 - 2.073 x14^3 >= 1.372, with x14 started at -328: the
// initial-point adjustment moved x14 to -7.8e4, where the row reads 1e15
// and its slack, at -1e15, kept the residual at 2.3e6. Phase 0 then failed
// every step from there.
TermModel cube_row_past_limit_model() {
  TermModel s;
  s.lo = {-1e+30, -4.8339999999999996, 0.746, -1.8569999999999998, -0.14199999999999999, -5.1790000000000003, -1e+30, -1e+30, 1.2250000000000001, 1.728, 1.476, -1e+30, 0.10000000000000001, -1e+30, -1e+30};
  s.up = {-0.97799999999999998, -3.2269999999999999, 1e+30, -0.58799999999999997, -0.13099999999999998, 1e+30, 2.6759999999999997, 3.077, 4.0519999999999996, 1e+30, 1e+30, 3.3739999999999997, 2.6019999999999999, 0.46600000000000019, 3.1880000000000002};
  s.x0 = {-1.9690000000000001, -3.8839999999999999, 418.91722202046543, -1.431, -0.14199999999999999, -1.877, 0.85799999999999998, 2.794, 2.149, 124.44725510787217, 740.77916668754744, -841.64782191472136, 0.69999999999999996, -1.988, -328.0978891389463};
  s.row_type = {1, 1, 2, 0, 0, 0, 1, 0, 0, 1, 2, 1, 0, 3};
  s.rhs = {-1.4445883888719999, -4.3726509274497669, -61.493841123095997, 3.2099699999999998, 1.9194259999999999, -5.1599999999999993, -0.27586999999999995, 1.4755078306188925, 0.63454800000000011, -1.7584861077979443, -0.93258429542828114, 1.3719707031249999, -5.7769002950000008, 0};
  s.tstart = {0, 2, 6, 10, 12, 14, 15, 16, 18, 21, 24, 25, 27, 29, 44};
  s.terms = {{0, 14, -1, -2.9129999999999998, 0},
             {6, 4, -1, 0.31900000000000001, 0},
             {4, 1, -1, -1.5669999999999999, 1.381},
             {0, 4, -1, 2.3410000000000002, 0},
             {4, 11, -1, -0.73099999999999998, 0.72599999999999998},
             {0, 11, -1, -0.27000000000000002, 0},
             {0, 4, -1, -2.2149999999999999, 0},
             {0, 5, -1, 1.6870000000000001, 0},
             {6, 7, -1, -1.9119999999999999, 0},
             {0, 13, -1, 1.3, 0},
             {0, 5, -1, -1.6379999999999999, 0},
             {0, 0, -1, 1.327, 0},
             {0, 13, -1, 1.23, 0},
             {0, 6, -1, 1.631, 0},
             {0, 5, -1, 1.875, 0},
             {0, 13, -1, 0.245, 0},
             {0, 6, -1, 0.17199999999999999, 0},
             {8, 8, -1, 2.4220000000000002, 0},
             {0, 0, -1, -2.2789999999999999, 0},
             {0, 3, -1, -1.04, 0},
             {0, 13, -1, 1.9590000000000001, 0},
             {0, 13, -1, -2.4129999999999998, 0},
             {4, 13, -1, 0.96799999999999997, 0.96899999999999997},
             {0, 12, -1, -1.3899999999999999, 0},
             {3, 6, -1, -1.831, -0.33300000000000002},
             {0, 1, -1, -0.49399999999999999, 0},
             {6, 14, -1, -2.073, 0},
             {0, 14, -1, -1.5229999999999999, 0},
             {5, 10, -1, -2.2549999999999999, 1.5109999999999999},
             {5, 0, -1, -0.99199999999999999, 2.3879999999999999},
             {5, 1, -1, -1.5029999999999999, -0.23599999999999999},
             {5, 2, -1, -0.71799999999999997, -1.5960000000000001},
             {0, 3, -1, -0.064000000000000001, 0},
             {5, 4, -1, -0.23200000000000001, -2.4809999999999999},
             {5, 5, -1, -0.53500000000000003, 0.72999999999999998},
             {5, 6, -1, -1.385, -0.53800000000000003},
             {5, 7, -1, -1.3819999999999999, 0.53200000000000003},
             {0, 8, -1, 0.218, 0},
             {5, 9, -1, -1.5109999999999999, 2.9820000000000002},
             {5, 10, -1, -0.63800000000000001, -2.097},
             {5, 11, -1, -0.48199999999999998, 2.8959999999999999},
             {0, 12, -1, 0.65500000000000003, 0},
             {5, 13, -1, -0.79900000000000004, -0.092999999999999999},
             {5, 14, -1, -1.145, 2.1059999999999999}};
  s.obj_row = 13;
  s.opt_dir = 1;
  return s;
}

// Row 2, -2.1e8 x1 - 3.9e9 x2 + ... = 5.5e9, is set aside for x1 (start
// value 0). The optimum has x2 at -1.8e13 and x1 at 3.4e14: the row's
// residual with x1 at 0 is 7e22 there, while the value solved for x1 is
// within the limit.
TermModel far_post_pivot_lp_model() {
  TermModel s;
  s.lo = {-100000000000000, -3.028, -1e+30, -100000000000000, -100000000000000};
  s.up = {5.4660000000000002, 1e+30, -1.3959999999999999, -2.0059999999999998, -2.1339999999999999};
  s.x0 = {4.5510000000000002, -0.93300000000000005, -1.3959999999999999, -2.0059999999999998, -3.3540000000000001};
  s.row_type = {0, 2, 0, 1, 3};
  s.rhs = {-2574874810.3511353, -17.157529000000004, 5480279825.2682304, 5831420117.3391943, 0};
  s.tstart = {0, 3, 6, 11, 13, 14};
  s.terms = {{0, 0, -1, -587483571.90662158, 0},
             {0, 2, -1, -0.25900000000000001, 0},
             {0, 2, -1, 376598934.02750957, 0},
             {0, 0, -1, -1.821, 0},
             {0, 0, -1, -2.7530000000000001, 0},
             {0, 4, -1, 0.53700000000000003, 0},
             {0, 2, -1, 1.829, 0},
             {0, 3, -1, -0.95499999999999996, 0},
             {0, 1, -1, -212050152.66633049, 0},
             {0, 2, -1, -1282712166.5594633, 0},
             {0, 2, -1, -2603040437.8492327, 0},
             {0, 2, -1, 168760097.80957285, 0},
             {0, 3, -1, -3024431313.0016742, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

// Every host setting, with and without the presolve: return code 0,
// solver status 1, a local optimum at a point that holds the model.
TEST(OwnPointRowLimit, AdjustmentTrialPastTheLimitIsCutNotTheSolve) {
  const TermModel tm = cube_row_past_limit_model();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(tvtest::describe(s) +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(s.conv, s.base);
      termmodel::expect_solved(h, tm, presolve, true);
    }
  }
}

// The LP in every host setting, with and without the presolve: optimal
// (1/1) at a point that holds the model, the same optimum both ways.
TEST(OwnPointRowLimit, PostRowSolvedFromItsStartValuePastTheLimit) {
  const TermModel tm = far_post_pivot_lp_model();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    double objective[2] = {0.0, 0.0};
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(tvtest::describe(s) +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(s.conv, s.base);
      termmodel::expect_solved(h, tm, presolve, false);
      if (h.solutions.size() == 1u)
        objective[presolve ? 0 : 1] = h.solutions[0].row_value[tm.obj_row];
    }
    EXPECT_NEAR(objective[0], objective[1], 1e-6 * std::fabs(objective[1]))
        << tvtest::describe(s);
  }
}

}  // namespace
