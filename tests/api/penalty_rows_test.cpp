// Row values of the penalty rows when the solve ends in the model without
// them: the presolve takes two rows out as penalty rows (their minimax
// columns stay at their start values), the model without penalty rows ends
// locally infeasible and the rounds end before a full model is set up. The
// rows left out must still be delivered with their activities at the
// delivered point, as every other row is; and so must a penalty row of a
// defined column whose control the initial-point adjustment moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace penrowstest {
namespace {

using termmodel::Term;
using tvtest::kHostSettings;
using tvtest::TestHost;

constexpr double kInf = 1e30;

// Fifteen columns, six rows and a free objective row (row 6). Rows 0 and 4
// become penalty rows; rows 1, 2 and 5 stay in the model without penalty
// rows, which cannot satisfy row 2 from the presolved point.
termmodel::TermModel penalty_model() {
  termmodel::TermModel s;
  s.lo = {-kInf,  0.1,   -0.906, -1.213, 0.68,  -kInf, -3.658, -5.097,
          -0.721, 1.704, 1.299,  1.666,  0.478, 0.479, 2.084};
  s.up = {1.792, 1.584, kInf, kInf, kInf,  0.44,  -0.257, 0.772,
          4.143, 4.14,  kInf, 4.11, 6.483, 2.141, kInf};
  s.x0 = {-2.321, 0.864, 0.176, -0.51, 0.902, -3.931, -2.948, -0.415,
          0.831,  3.582, 1.299, 1.851, 3.521, 1.009,  3.363};
  s.row_type = {1, 2, 0, 1, 2, 1, 3};
  s.rhs = {50.266639816,
           4.3968568538691883,
           -12.002886932183364,
           0.94321506300000024,
           -16.107892157247996,
           0.74544100000000013,
           0.0};
  const std::vector<std::vector<Term>> rows = {
      {{0, 7, -1, -0.475, 0},
       {0, 4, -1, -0.054, 0},
       {0, 13, -1, 0.196, 0},
       {5, 5, -1, 2.709, 1.579},
       {0, 2, -1, 1.535, 0}},
      {{3, 13, -1, 1.124, 0.198}, {1, 11, -1, 0.657, 0}},
      {{0, 1, -1, -2.968, 0},
       {0, 1, -1, -2.401, 0},
       {4, 6, -1, 2.511, 0.233},
       {0, 6, -1, 1.137, 0}},
      {{5, 1, -1, 1.887, 0.877}},
      {{0, 4, -1, -2.255, 0},
       {0, 0, -1, -1.301, 0},
       {0, 1, -1, -0.365, 0},
       {0, 10, -1, 2.68, 0},
       {6, 9, -1, -2.907, 0}},
      {{0, 3, -1, -1.157, 0}},
      {{5, 0, -1, 0.667, -2.138},
       {5, 1, -1, 0.514, -2.837},
       {5, 2, -1, 0.53, 2.863},
       {5, 3, -1, 1.138, -1.941},
       {5, 4, -1, 1.14, -2.575},
       {5, 5, -1, 1.266, 1.256},
       {5, 6, -1, 1.9, 0.797},
       {0, 7, -1, 0.526, 0},
       {5, 8, -1, 0.346, 1.951},
       {0, 9, -1, -0.098, 0},
       {5, 10, -1, 0.621, -0.877},
       {5, 11, -1, 1.825, -1.474},
       {5, 12, -1, 0.646, -1.564},
       {0, 13, -1, 1.144, 0},
       {5, 14, -1, 0.339, -1.209}}};
  termmodel::set_rows(s, rows);
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

// Each delivered row value is the row at the delivered point, up to the
// rounding of one row's sum of a few terms of size up to 100.
void expect_rows_at_point(const termmodel::TermModel& model_def,
                          const tvtest::SolutionCall& sol) {
  for (int i = 0; i < model_def.num_con(); ++i) {
    const double a = termmodel::row_value(model_def, i, sol.x.data(), nullptr);
    EXPECT_NEAR(sol.row_value[i], a, 1e-9 * std::max(1.0, std::fabs(a)))
        << "row " << i;
  }
}

struct Case {
  const char* name;
  int donopen;  // FLG_NOPEN: 1 solves the model without penalty rows first
};

// The default path ends in the model without penalty rows; with FLG_NOPEN
// off the full model is solved and every row is in it.
constexpr Case kCases[] = {{"model without penalty rows first", 1},
                           {"full model only", 0}};

TEST(PenaltyRows, DeliveredRowValuesAreActivitiesAtTheDeliveredPoint) {
  const termmodel::TermModel model_def = penalty_model();
  for (const Case& c : kCases)
    for (const tvtest::HostSetting& s : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + tvtest::describe(s));
      TestHost h(s.conv, s.base);
      termmodel::load(h, model_def);
      TVIDEF_ThreadS(h.cv(), 1);
      h.set_options({{"DONOPEN", 0.0, 0, c.donopen}, {"LOSETP", 0.0, 1, 0}});
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.solutions.size(), 1u);
      // The fixture reaches the path it is meant for.
      EXPECT_TRUE(tvtest::contains(h.screen, "penalty and minimax"));
      EXPECT_EQ(tvtest::contains(h.doc, "DefNoPen turned on"), c.donopen != 0);
      expect_rows_at_point(model_def, h.solutions[0]);
    }
}

// Eleven columns, eleven rows and a free objective row (row 11). Row 1
// (-2.71 x4 + 0.581 x9 >= 7.8902) becomes a penalty row with x9 as its
// column; x4 is defined by equality 10 from the objective column x11,
// which the initial-point adjustment moves. The defined variables follow
// that move only at the next evaluation of the rows.
termmodel::TermModel penalty_row_of_defined_column_model() {
  termmodel::TermModel s;
  s.lo = {-kInf, -0.313, -kInf, 1.86,  -kInf,  -1.52,
          1.11,  -kInf,  -kInf, -kInf, -0.542, 0.0};
  s.up = {kInf, 5.27, kInf, 1.8642402146803114,  kInf, 5.42, 2.0546156542648966,
          kInf, kInf, kInf, -0.5416311903512083, kInf};
  s.x0 = {2.43,   -0.31273941665468197,
          2.75,   1.86,
          -2.26,  1.93,
          1.11,   -1.37,
          -1.81,  -0.436,
          -0.542, 0.049};
  s.row_type = {0, 1, 0, 0, 0, 2, 1, 0, 0, 0, 0, 3};
  s.rhs = {2.495641219538365,   7.890190875874168,  -1.6526710398155562,
           -5.205293405295379,  2.6965643792184126, 22.04931030777977,
           -0.3714864173109218, -4.820910599409878, 7.906635566569715,
           7.493706365542922,   5.659922681614582,  0.0};
  const std::vector<std::vector<Term>> rows = {
      {{0, 1, -1, 2.24, 0}, {0, 7, -1, -1.04, 0}, {0, 0, -1, 1.14, 0}},
      {{0, 4, -1, -2.71, 0}, {0, 9, -1, 0.581, 0}},
      {{0, 0, -1, -0.909, 0}, {0, 1, -1, -0.21, 0}},
      {{0, 8, -1, 1.13, 0}, {0, 5, -1, -1.67, 0}},
      {{0, 8, -1, -2.98, 0}, {0, 6, -1, -0.513, 0}},
      {{0, 6, -1, 0.919, 0}, {5, 3, -1, 1.03, -2.56}},
      {{0, 9, -1, 2.19, 0}},
      {{0, 2, -1, -1.51, 0}, {0, 11, -1, -2.67, 0}, {0, 10, -1, 0.933, 0}},
      {{0, 2, -1, 1.53, 0}, {0, 5, -1, 1.56, 0}},
      {{0, 7, -1, -0.33, 0}, {0, 4, -1, -2.43, 0}},
      {{0, 11, -1, 0.944, 0}, {0, 4, -1, -1.92, 0}},
      {{0, 11, -1, 0.864, 0}}};
  termmodel::set_rows(s, rows);
  s.obj_row = 11;
  s.opt_dir = -1;
  return s;
}

// The start values of the penalty columns are computed from the rows at the
// point the initial-point adjustment left: evaluated at the point before
// it, where the defined x4 still had its old value, row 1 was held at its
// right-hand side there and delivered with it, 1.3e-4 relative below its
// activity at the delivered point.
TEST(PenaltyRows, PenaltyRowOfADefinedColumnHoldsAtTheMovedPoint) {
  const termmodel::TermModel model_def = penalty_row_of_defined_column_model();
  for (const tvtest::HostSetting& s : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    termmodel::load(h, model_def);
    TVIDEF_ThreadS(h.cv(), 1);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    const int ms = h.statuses[0].model_status;
    EXPECT_TRUE(ms == 1 || ms == 2) << ms;
    ASSERT_EQ(h.solutions.size(), 1u);
    // The fixture reaches the path it is meant for.
    EXPECT_TRUE(tvtest::contains(h.screen, "penalty and minimax"));
    EXPECT_TRUE(tvtest::contains(h.screen, "definitional constraints"));
    const tvtest::SolutionCall& sol = h.solutions[0];
    expect_rows_at_point(model_def, sol);
    termmodel::expect_feasible(model_def, sol);
    termmodel::expect_duals_hold(model_def, sol);
  }
}

// Rows 0, 3 and 4 share column 0 as their minimax variable. Row 4 (column
// 0 at 0.444 beside column 6 at 3e7) would take it to -6e7, where rows 0
// and 3 (column 0 at -5e8 and 1e10) lie far beyond the variable limit: the
// start of the minimax variable left their slacks at "infinity", and the
// solve of a model with the finite optimum -1.189203 ended as unbounded.
termmodel::TermModel minimax_beyond_limit_model() {
  termmodel::TermModel s;
  s.lo = {-1e+30,
          -3.754,
          -0.57999999999999996,
          -1e14,
          -1e+30,
          -2.6819999999999999,
          -3.5060000000000002,
          -1.0490000000000002,
          -5.6210000000000004,
          -1e14};
  s.up = {-0.51600000000000001,
          1e+30,
          2.262,
          5.3700000000000001,
          2.5409999999999999,
          1e14,
          1e14,
          1e14,
          0.89900000000000002,
          -3.2869999999999999};
  s.x0 = {-0.51600000000000001, -0.40500000000000003,
          0.95699999999999996,  2.7250000000000001,
          2.5409999999999999,   0.94999999999999996,
          -1.0900000000000001,  0.22800000000000001,
          -3.0630000000000002,  -5.375};
  s.row_type = {1, 1, 1, 2, 2, 3};
  s.rhs = {-26906678144.37952, 824021206.3683368,   1773171595.1870794,
           1278827877.0909102, -60053526.601062767, 0};
  termmodel::set_rows(s, {{{0, 2, -1, -2.5209999999999999, 0},
                           {0, 9, -1, 7019645166.6130161, 0},
                           {0, 0, -1, -502613664.68914992, 0},
                           {0, 9, -1, -0.40300000000000002, 0},
                           {0, 5, -1, 0.29199999999999998, 0}},
                          {{0, 3, -1, 596684435.90355742, 0},
                           {0, 8, -1, -1.6619999999999999, 0},
                           {0, 6, -1, 0.48799999999999999, 0},
                           {0, 6, -1, 1.4490000000000001, 0}},
                          {{0, 2, -1, 504418011.92221844, 0},
                           {0, 4, -1, -0.48699999999999999, 0},
                           {0, 3, -1, 2014952098.415473, 0},
                           {0, 2, -1, -9359481625.1691055, 0},
                           {0, 0, -1, -1.0009999999999999, 0},
                           {0, 1, -1, 0.54100000000000004, 0}},
                          {{0, 3, -1, 3486031338.497128, 0},
                           {0, 8, -1, 2.5630000000000002, 0},
                           {0, 9, -1, -0.13500000000000001, 0},
                           {0, 0, -1, 10687218592.4107, 0},
                           {0, 7, -1, 1884974666.3197646, 0}},
                          {{0, 6, -1, 30639555.131101415, 0},
                           {0, 0, -1, 0.44400000000000001, 0}},
                          {{0, 2, -1, -0.050000000000000003, 0},
                           {0, 8, -1, -1.1970000000000001, 0}}});
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

TEST(PenaltyRows, MinimaxStartBeyondTheLimitLeavesTheModelBounded) {
  const termmodel::TermModel s = minimax_beyond_limit_model();
  for (const tvtest::HostSetting& at : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(at));
    TestHost h(at.conv, at.base);
    termmodel::load(h, s);
    TVIDEF_ThreadS(h.cv(), 1);
    EXPECT_EQ(h.solve(), 0);
    const std::string screen = TestHost::joined(h.screen);
    // The fixture reaches the minimax start it is meant for.
    EXPECT_TRUE(tvtest::contains(h.screen, "penalty and minimax constraints"))
        << screen;
    ASSERT_EQ(h.statuses.size(), 1u) << screen;
    EXPECT_EQ(h.statuses[0].model_status, 1) << screen;
    EXPECT_EQ(h.statuses[0].solver_status, 1) << screen;
    // The optimum of the LP; its rows have coefficients of 1e10, so the
    // tolerance is the solver's optimality tolerance relative to them.
    EXPECT_NEAR(h.statuses[0].objective, -1.189203, 1e-5) << screen;
    ASSERT_EQ(h.solutions.size(), 1u);
    termmodel::expect_feasible(s, h.solutions[0]);
  }
}

}  // namespace
}  // namespace penrowstest
