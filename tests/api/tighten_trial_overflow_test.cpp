// A random model of curved rows with two columns started far out (x0 at
// 7342, x1 at -2.7e5). With the presolve, the tightening's cutting takes a
// longer trial 1e6 times further from the rows than its start, and the
// Newton step from there puts rows past the value limit. The tightening
// chose that point itself, so the trial is a failed step, cut back from the
// last point; taken for the host's evaluation error it stopped the solve
// with "Function evaluation error while reducing tolerances" (model status
// 6, solver status 5) where the solve without the presolve ends locally
// optimal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace tighten_overflow {
namespace {

constexpr double kInf = 1e30;

using termmodel::Term;

// Minimise row 13 of 15 columns subject to rows 0..12.
termmodel::TermModel far_curved(double x0_start, double x1_start) {
  termmodel::TermModel s;
  s.lo = {-2.2360000000000002, -kInf, 0.69899999999999984, 1.7110000000000001,
          -2.6880000000000002, -4.4610000000000003, -kInf,
          -0.53300000000000003, -1.2130000000000001, 0.10000000000000001,
          0.10000000000000001, 0.10000000000000001, -kInf,
          1.8080000000000001, -kInf};
  s.up = {kInf, 0.9099999999999997, 5.3529999999999998, kInf,
          -2.6880000000000002, 1.1909999999999998, 0.53600000000000003,
          3.1779999999999999, 1.7109999999999999, 4.5090000000000003,
          4.75, 3.5209999999999999, 3.8609999999999998, 2.9060000000000001,
          6.891};
  s.x0 = {x0_start, x1_start, 1.859, 3.8849999999999998,
          -2.6880000000000002, 0.152, -2.6709999999999998,
          -0.14599999999999999, -1.2130000000000001, 1.357,
          3.3069999999999999, 2.4249999999999998, 2.7909999999999999,
          2.0880000000000001, 3.5339999999999998};
  s.row_type = {0, 0, 2, 1, 2, 1, 2, 2, 2, 2, 1, 0, 2, 3};
  s.rhs = {8.6279086379999974,  73.141060903935994, -12.602655559999999,
           3.2936190000000005,  -0.12258480430340568, 0.66110399999999869,
           6.8540891602147411,  13.382689832533003, -9.6902279999999994,
           -1.034861,           -27.600511464000004, -5.7316865030160242,
           8.651941659000002,   0.0};
  termmodel::set_rows(
      s,
      {{{1, 1, -1, -0.92200000000000004, 0}, {0, 10, -1, 2.8149999999999999, 0},
        {0, 14, -1, 1.7250000000000001, 0}, {0, 10, -1, 0.51800000000000002, 0}},
       {{6, 6, -1, -1.9419999999999999, 0}},
       {{0, 12, -1, -1.548, 0}, {0, 9, -1, 1.579, 0},
        {0, 3, -1, 1.9119999999999999, 0},
        {5, 4, -1, -2.585, -0.23200000000000001}, {0, 0, -1, 1, 0}},
       {{0, 10, -1, 1.4910000000000001, 0}},
       {{4, 11, -1, 0.28399999999999997, 1.0189999999999999}},
       {{0, 3, -1, -2.3450000000000002, 0}, {0, 5, -1, -1.3919999999999999, 0},
        {0, 11, -1, 1.651, 0}, {0, 2, -1, 1, 0},
        {0, 4, -1, 0.35999999999999999, 0}},
       {{0, 2, -1, -0.13300000000000001, 0},
        {9, 13, -1, -0.96399999999999997, 0},
        {3, 7, -1, 2.452, 0.34000000000000002},
        {0, 1, -1, -2.8599999999999999, 0}},
       {{4, 8, -1, 0.94399999999999995, 1.171},
        {0, 5, -1, 2.1739999999999999, 0}, {0, 6, -1, -2.7370000000000001, 0},
        {1, 1, -1, 1, 0}, {0, 1, -1, 0.16800000000000001, 0}},
       {{0, 14, -1, -2.742, 0}},
       {{0, 9, -1, -0.247, 0}, {0, 8, -1, -0.88900000000000001, 0},
        {0, 10, -1, -0.85499999999999998, 0}},
       {{0, 9, -1, -1.3460000000000001, 0}, {2, 6, 10, 2.948, 0},
        {0, 10, -1, -2.0590000000000002, 0}},
       {{0, 11, -1, -0.66100000000000003, 0},
        {4, 0, -1, -2.8210000000000002, 1.4370000000000001},
        {0, 10, -1, -2.5499999999999998, 0},
        {4, 1, -1, -0.44700000000000001, 1.159}},
       {{0, 6, -1, 0.42999999999999999, 0}, {1, 1, -1, 1.579, 0},
        {0, 4, -1, -1.429, 0}, {0, 11, -1, -0.57399999999999995, 0}},
       {{5, 0, -1, 1.1899999999999999, -2.722},
        {5, 1, -1, 1.9990000000000001, 2.79}, {0, 2, -1, 1.7809999999999999, 0},
        {5, 3, -1, 1.8420000000000001, 2.2429999999999999},
        {5, 4, -1, 1.5700000000000001, -0.071999999999999995},
        {5, 5, -1, 0.51600000000000001, -2.3519999999999999},
        {5, 6, -1, 1.6419999999999999, -2.1339999999999999},
        {5, 7, -1, 1.0840000000000001, 1.018}, {0, 8, -1, 1.881, 0},
        {5, 9, -1, 1.167, 1.8580000000000001}, {0, 10, -1, -1.9390000000000001, 0},
        {0, 11, -1, 1.804, 0}, {5, 12, -1, 1.742, -0.0089999999999999993},
        {5, 13, -1, 1.468, -0.88400000000000001},
        {5, 14, -1, 1.679, -1.976}}});
  s.obj_row = 13;
  s.opt_dir = -1;
  return s;
}

// The far starts of x0 and x1: the one that stopped the solve, and two
// nearby.
struct Start {
  double x0, x1;
};

TEST(TightenTrialOverflow, FarStartEndsOptimalAtAPointThatHolds) {
  const Start starts[] = {{7342.3323636446576, -266367.32019826974},
                          {1e4, -266367.32019826974},
                          {7342.3323636446576, -1e6}};
  for (const Start& st : starts) {
    const termmodel::TermModel s = far_curved(st.x0, st.x1);
    // The nearby starts in one setting of each convention, to stay fast.
    const bool every_setting = &st == &starts[0];
    for (const bool presolve : {true, false}) {
      for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
        if (!every_setting && hs.base != (hs.conv == tvtest::Conv::C ? 0 : 1))
          continue;
        SCOPED_TRACE(tvtest::describe(hs) + " x0=" + std::to_string(st.x0) +
                     " x1=" + std::to_string(st.x1) +
                     (presolve ? " presolve" : " no presolve"));
        tvtest::TestHost h(hs.conv, hs.base);
        termmodel::expect_solved(h, s, presolve, true);
        const std::string screen = tvtest::TestHost::joined(h.screen);
        EXPECT_EQ(screen.find("while reducing tolerances"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace tighten_overflow
