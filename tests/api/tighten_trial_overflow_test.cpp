// A random model of curved rows with two columns started far out (x0 at
// 7342, x1 at -2.7e5). With the presolve, the tightening's cutting takes a
// longer trial 1e6 times further from the rows than its start, and the
// Newton step from there puts rows past the value limit. The tightening
// chose that point itself, so the trial is a failed step, cut back from the
// last point; taken for the host's evaluation error it stopped the solve
// with "Function evaluation error while reducing tolerances" (model status
// 6, solver status 5) where the solve without the presolve ends locally
// optimal.
//
// A trial is also a failed step where a row's own value passes the limit
// while its residual does not (a slack relaxed to the limit holds the
// rest), and where the rows set aside after the model, the objective among
// them, cannot be solved there: a point taken so was one phase 0 could not
// leave, or one the objective was then evaluated at.
#include <gtest/gtest.h>

#include <cmath>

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

// x13 starts at 1.5e7 in row 0, 1.409 x13^2 + ... <= 16.66, and in the
// objective. In phase 1 the tightening's Newton trials took x13 where row 0
// passed 1e15 while its slack, relaxed to -1e15, kept the residual below the
// limit; the trial was taken, and phase 0 could not leave such a point
// ("Domain error(s) in nonlinear functions. Residuals too large.").
termmodel::TermModel slack_hides_row_model() {
  termmodel::TermModel s;
  s.lo = {0.68100000000000005, -0.31900000000000001, -1e+30, 0.10000000000000001, 1.9449999999999998, -1e+30, -0.10800000000000004, -3.9350000000000005, -0.621, -1e+30, -1e+30, -3.4580000000000002, -1e+30, -0.042999999999999705};
  s.up = {1e+30, 1e+30, -2.0640000000000001, 1e+30, 2.1699999999999999, 3.6240000000000001, 1e+30, 0.31499999999999995, 1e+30, 4.2699999999999996, -1.242, -2.5820000000000003, -3.7519999999999998, 1e+30};
  s.x0 = {121.84496578884745, 0.76000000000000001, -5.665, 2.153, 2.1699999999999999, 0.66800000000000004, 1.5900000000000001, -3.5310000000000001, 83164.797451579274, 3.1640000000000001, -1.242, -3.153, -134.05215365212254, 14567988.686768409};
  s.row_type = {2, 1, 0, 0, 2, 2, 2, 1, 0, 3};
  s.rhs = {16.657515795911355, -8.2728680000000008, -6.6907539878364659, -3.635246, -28.030020016000002, -2.2753069520000011, -5.6688489999999998, -9.7885512560000016, 8.3389260000000007, 0};
  s.tstart = {0, 5, 6, 11, 13, 15, 19, 20, 25, 28, 42};
  s.terms = {{1, 13, -1, 1.409, 0},
             {0, 5, -1, 1.9199999999999999, 0},
             {0, 1, -1, -0.064000000000000001, 0},
             {0, 4, -1, -1.635, 0},
             {4, 5, -1, -2.6890000000000001, 1.3560000000000001},
             {0, 12, -1, 2.0870000000000002, 0},
             {0, 1, -1, -2.012, 0},
             {4, 10, -1, 0.45700000000000002, 0.23599999999999999},
             {0, 4, -1, 0.90200000000000002, 0},
             {0, 11, -1, 1.986, 0},
             {4, 13, -1, -2.556, 0.29699999999999999},
             {0, 4, -1, 0.98899999999999999, 0},
             {0, 2, -1, 1.504, 0},
             {0, 5, -1, -1.331, 0},
             {1, 12, -1, -1.821, 0},
             {0, 5, -1, -2.9929999999999999, 0},
             {1, 5, -1, -1.5580000000000001, 0},
             {2, 8, 9, 1.994, 0},
             {5, 4, -1, 0.39600000000000002, -1.1910000000000001},
             {0, 3, -1, -2.633, 0},
             {0, 6, -1, -2.4489999999999998, 0},
             {0, 10, -1, 2.9550000000000001, 0},
             {5, 3, -1, 2.1840000000000002, 1.8740000000000001},
             {0, 7, -1, 0.88600000000000001, 0},
             {0, 9, -1, -0.73799999999999999, 0},
             {0, 7, -1, -2.5600000000000001, 0},
             {0, 2, -1, 1.077, 0},
             {0, 3, -1, 2.4180000000000001, 0},
             {5, 0, -1, 1.2470000000000001, -1.228},
             {5, 1, -1, 0.57399999999999995, 2.117},
             {5, 2, -1, 1.8919999999999999, 1.635},
             {5, 3, -1, 0.94999999999999996, 0.84699999999999998},
             {0, 4, -1, -1.7709999999999999, 0},
             {5, 5, -1, 0.64600000000000002, -1.198},
             {5, 6, -1, 1.2150000000000001, 1.6419999999999999},
             {0, 7, -1, 0.32500000000000001, 0},
             {5, 8, -1, 0.96099999999999997, 1.542},
             {5, 9, -1, 1.206, -0.154},
             {5, 10, -1, 1.2589999999999999, -2.4239999999999999},
             {5, 11, -1, 0.78200000000000003, 1.859},
             {5, 12, -1, 0.35899999999999999, -2.923},
             {5, 13, -1, 1.7370000000000001, -2.2509999999999999}};
  s.obj_row = 9;
  s.opt_dir = -1;
  return s;
}

// x7 starts at 1e5 and enters the objective as 1.122 (x7 + 2.088)^2. The
// tightening's Newton steps in phase 2 took x7 to 3.3e7, rows within the
// limit but the objective at 1.2e15, and the objective at the point it
// converged to stopped the solve ("Function evaluation error while reducing
// tolerances").
termmodel::TermModel objective_past_limit_model() {
  termmodel::TermModel s;
  s.lo = {-1e+30, 2.04, -0.53800000000000026, 3.1440000000000001, -2.0099999999999998, 0.36099999999999999, -3.117, -0.44399999999999995, -1e+30, 0.10000000000000001, -1e+30};
  s.up = {0.56499999999999995, 2.04, 6.8469999999999995, 3.1440000000000001, 1e+30, 0.36099999999999999, -0.93000000000000005, 1e+30, 0.70499999999999985, 4.6530000000000005, 2.3529999999999998};
  s.x0 = {-2.9470000000000001, 2.04, 5.2380000000000004, 3.1440000000000001, 10978089.526331387, 0.36099999999999999, -1.9810000000000001, 100665.39478597383, -2.9079999999999999, 2.8980000000000001, 1.839};
  s.row_type = {1, 0, 1, 2, 1, 1, 2, 1, 2, 3};
  s.rhs = {-0.019142439999999983, -6.0900625999368412, 4.6099430687149994, 4.1661326769999993, -4.3088323728747611, -6.985464266281828, 1.3848, -8.1758114000000006, -1.4622999999999997, 0};
  s.tstart = {0, 4, 8, 12, 15, 17, 20, 21, 23, 24, 35};
  s.terms = {{0, 3, -1, -0.11600000000000001, 0},
             {1, 7, -1, 0.83999999999999997, 0},
             {0, 3, -1, 0.73599999999999999, 0},
             {0, 0, -1, 0.89700000000000002, 0},
             {0, 6, -1, -2.258, 0},
             {0, 0, -1, 1.514, 0},
             {4, 7, -1, -2.1360000000000001, 0.98899999999999999},
             {0, 2, -1, -1.633, 0},
             {0, 5, -1, 0.68899999999999995, 0},
             {0, 3, -1, -1.1899999999999999, 0},
             {6, 10, -1, 0.48499999999999999, 0},
             {0, 2, -1, 1.827, 0},
             {0, 6, -1, 0.54900000000000004, 0},
             {0, 4, -1, -2.246, 0},
             {5, 5, -1, -1.2669999999999999, 0.748},
             {0, 5, -1, 2.9289999999999998, 0},
             {3, 4, -1, -1.4950000000000001, -0.5},
             {0, 8, -1, 1.5720000000000001, 0},
             {9, 1, -1, -0.68000000000000005, 0},
             {0, 6, -1, 2.8490000000000002, 0},
             {0, 0, -1, -0.83199999999999996, 0},
             {0, 9, -1, -1.615, 0},
             {1, 6, -1, -2.2360000000000002, 0},
             {0, 0, -1, 1.6919999999999999, 0},
             {5, 0, -1, 1.6930000000000001, 0.30299999999999999},
             {0, 1, -1, -1.4339999999999999, 0},
             {0, 2, -1, -1.0069999999999999, 0},
             {5, 3, -1, 1.5509999999999999, -0.049000000000000002},
             {5, 4, -1, 1.234, 0.39200000000000002},
             {0, 5, -1, 1.762, 0},
             {5, 6, -1, 0.93600000000000005, 2.9569999999999999},
             {5, 7, -1, 1.1220000000000001, -2.0880000000000001},
             {5, 8, -1, 1.4019999999999999, 0.85299999999999998},
             {5, 9, -1, 1.2829999999999999, 1.925},
             {5, 10, -1, 1.5469999999999999, -1.7609999999999999}};
  s.obj_row = 9;
  s.opt_dir = -1;
  return s;
}

// An unbounded LP: with the presolve the tightening's trials put the
// objective past the limit, and the step its retries cut back was taken for
// one held by a blocking variable there is none of (internal error 19).
termmodel::TermModel unbounded_lp_model() {
  termmodel::TermModel s;
  s.lo = {-1e+30, 2.5209999999999999, -1e+30};
  s.up = {1.9009999999999998, 1e+30, 3.3490000000000002};
  s.x0 = {0.106, 3.48, 2.3700000000000001};
  s.row_type = {0, 0, 3};
  s.rhs = {7.3677449999999993, 7.1570060000000009, 0};
  s.tstart = {0, 3, 5, 6};
  s.terms = {{0, 0, -1, 2.2490000000000001, 0},
             {0, 1, -1, -0.625, 0},
             {0, 1, -1, 2.5019999999999998, 0},
             {0, 0, -1, -2.403, 0},
             {0, 2, -1, 2.9780000000000002, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// x9 starts at 7.5e7. Without the presolve a cut series took a longer trial
// of residual 5e11 and every Newton trial from there failed: after 25
// retries the tightening gave up at the last failed trial, its residuals
// cleared, and took that for feasible.
termmodel::TermModel retries_give_up_model() {
  termmodel::TermModel s;
  s.lo = {2.2529999999999997, -1e+30, -1e+30, -1e+30, -1e+30, -1e+30, 2.8839999999999999, -1e+30, 1.5110000000000001, 2.2160000000000002, 2.4500000000000002, -1e+30, -1e+30, -3.629, -1e+30};
  s.up = {3.0499999999999998, 0.097000000000000197, -1.0530000000000002, 4.8280000000000003, -1.214, -0.30900000000000005, 1e+30, 3.738, 1e+30, 4.6379999999999999, 5.7199999999999998, -1.2390000000000001, 1.794, -3.629, 3.0179999999999998};
  s.x0 = {2.262, -3.1400000000000001, -7776047.4444003701, -95429.453337681582, -154.08406089878176, -72035.146344852474, 2.9740000000000002, -143499.54140641412, 13756.40185999715, 3.8540000000000001, 3.577, -1.677, -424.11743647034507, -3.629, -328772.95294162852};
  s.row_type = {0, 1, 2, 0, 0, 0, 1, 0, 2, 0, 3};
  s.rhs = {-17.286032229999996, 39.855447125208457, -1.3952010000000001, 1.2665169999999999, -12.063476868824745, -2.9685315015782821, 6.5381049999999998, 4.4685959999999998, 0.015174961776049489, -3.2998656159999986, 0};
  s.tstart = {0, 5, 9, 13, 14, 19, 22, 23, 24, 29, 32, 47};
  s.terms = {{5, 9, -1, -2.282, 1.3560000000000001},
             {0, 1, -1, 2.4369999999999998, 0},
             {0, 7, -1, -1.147, 0},
             {1, 11, -1, -0.47699999999999998, 0},
             {0, 13, -1, -1.667, 0},
             {4, 10, -1, 1.625, 0.438},
             {0, 6, -1, 1.494, 0},
             {1, 9, -1, 2.294, 0},
             {0, 14, -1, 0.089999999999999997, 0},
             {0, 10, -1, -2.0249999999999999, 0},
             {0, 5, -1, 0.125, 0},
             {0, 13, -1, -1.853, 0},
             {0, 12, -1, 2.6720000000000002, 0},
             {0, 10, -1, 0.49299999999999999, 0},
             {5, 1, -1, -0.81999999999999995, 1.772},
             {7, 8, -1, -1.2430000000000001, 0},
             {0, 3, -1, 1.034, 0},
             {4, 7, -1, 0.96199999999999997, 0.86799999999999999},
             {0, 12, -1, 1.5289999999999999, 0},
             {0, 10, -1, -2.2810000000000001, 0},
             {3, 1, -1, 1.901, -0.34999999999999998},
             {0, 2, -1, 0.57899999999999996, 0},
             {0, 10, -1, 2.5449999999999999, 0},
             {0, 9, -1, 1.1639999999999999, 0},
             {7, 9, -1, 0.217, 0},
             {0, 3, -1, -0.40699999999999997, 0},
             {2, 4, 2, -0.54600000000000004, 0},
             {0, 11, -1, -1.3200000000000001, 0},
             {0, 5, -1, 2.448, 0},
             {0, 1, -1, 0.95399999999999996, 0},
             {0, 0, -1, -1.673, 0},
             {5, 7, -1, 1.8560000000000001, 1.9299999999999999},
             {5, 0, -1, 0.82499999999999996, 2.911},
             {5, 1, -1, 0.90600000000000003, 2.3260000000000001},
             {5, 2, -1, 0.29999999999999999, 0.55600000000000005},
             {5, 3, -1, 1.931, -1.798},
             {5, 4, -1, 1.474, 2.23},
             {5, 5, -1, 1.038, -1.8169999999999999},
             {5, 6, -1, 0.65000000000000002, -2.2309999999999999},
             {5, 7, -1, 0.877, -0.20000000000000001},
             {5, 8, -1, 1.6419999999999999, 2.484},
             {0, 9, -1, 1.5649999999999999, 0},
             {0, 10, -1, 0.94899999999999995, 0},
             {5, 11, -1, 1.9410000000000001, 1.0289999999999999},
             {5, 12, -1, 0.83699999999999997, 1.196},
             {5, 13, -1, 0.23799999999999999, 0.245},
             {5, 14, -1, 0.73399999999999999, -1.27}};
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// The text of the stops a point past the value limit gave.
void expect_no_overflow_stop(const tvtest::TestHost& h) {
  const std::string screen = tvtest::TestHost::joined(h.screen);
  EXPECT_EQ(screen.find("while reducing tolerances"), std::string::npos);
  EXPECT_EQ(screen.find("Residuals too large"), std::string::npos);
}

TEST(TightenTrialOverflow, RowValueBehindASlackAtTheLimitFailsTheTrial) {
  const termmodel::TermModel s = slack_hides_row_model();
  for (const bool presolve : {true, false}) {
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      // Without the presolve one setting of each convention, to stay fast.
      if (!presolve && hs.base != (hs.conv == tvtest::Conv::C ? 0 : 1))
        continue;
      SCOPED_TRACE(tvtest::describe(hs) +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(hs.conv, hs.base);
      termmodel::expect_solved(h, s, presolve, true);
      expect_no_overflow_stop(h);
    }
  }
}

// The solve ends with a status of its own, not an evaluation error, at a
// point where every row and the objective evaluate within the limit.
TEST(TightenTrialOverflow, ObjectivePastTheLimitFailsTheTrial) {
  const termmodel::TermModel s = objective_past_limit_model();
  for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(hs));
    tvtest::TestHost h(hs.conv, hs.base);
    EXPECT_EQ(termmodel::solve(h, s, true), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_NE(h.statuses[0].model_status, 6);
    EXPECT_NE(h.statuses[0].solver_status, 5);
    expect_no_overflow_stop(h);
    ASSERT_EQ(h.solutions.size(), 1u);
    for (int i = 0; i < s.num_con(); ++i) {
      const double v =
          termmodel::row_value(s, i, h.solutions[0].x.data(), nullptr);
      EXPECT_LT(std::fabs(v), 1e15) << "row " << i;
    }
  }
}

// The retries of failed trials end at a point the rows evaluate at, with a
// status of the solve's own and no internal error.
TEST(TightenTrialOverflow, RetriesEndAtTheLastPointThatEvaluates) {
  struct Case {
    const char* name;
    termmodel::TermModel (*model)();
    bool presolve;
  };
  const Case cases[] = {{"unbounded LP", unbounded_lp_model, true},
                        {"retries give up", retries_give_up_model, false}};
  for (const Case& c : cases) {
    const termmodel::TermModel s = c.model();
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(hs));
      tvtest::TestHost h(hs.conv, hs.base);
      EXPECT_EQ(termmodel::solve(h, s, c.presolve), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_NE(h.statuses[0].model_status, 6);
      EXPECT_NE(h.statuses[0].model_status, 13);
      expect_no_overflow_stop(h);
      const std::string screen = tvtest::TestHost::joined(h.screen);
      EXPECT_EQ(screen.find("Fatal System Error"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tighten_overflow
