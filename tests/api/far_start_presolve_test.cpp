// Feasible LPs whose host starts columns far out on their open sides, seen
// by a host: the bounds the presolve derives through a row allow for the
// rounding of the row where they are used, not of the far terms at the
// start, and a value it solves for from a large step is that of the row
// where the value lands. Each model solves to its optimum at a point that
// holds every row, with the row values delivered at that point, from near
// and far starts, as it does without the presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::Term;
using termmodel::TermModel;
using tvtest::TestHost;

using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

const char kPresolveClaim[] = "The Preprocessor has determined that the model";

bool presolve_claimed(const TestHost& h) {
  for (const std::string& l : h.screen)
    if (l.find(kPresolveClaim) != std::string::npos) return true;
  return false;
}

// The size of row i at x: max(1, |rhs|, its largest term there).
double row_scale(const TermModel& s, int i, const double* x) {
  double size = std::max(1.0, std::fabs(s.rhs[i]));
  double dj = 0.0, dk = 0.0;
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q)
    size =
        std::max(size, std::fabs(termmodel::term_value(s.terms[q], x, dj, dk)));
  return size;
}

// The delivered point lies within the bounds, holds every row and has each
// row delivered at its value there. Tolerance: the solver's feasibility
// tolerance (1e-7 on scaled rows) with room for the scaling, relative to
// the bound and to the row's size at the point.
void expect_point_holds(const TermModel& s, const tvtest::SolutionCall& sol) {
  const double tol = 1e-6;
  const double* x = sol.x.data();
  for (int j = 0; j < s.num_var(); ++j) {
    if (s.lo[j] > -1e20) {
      EXPECT_GE(x[j], s.lo[j] - tol * std::max(1.0, std::fabs(s.lo[j])))
          << "column " << j;
    }
    if (s.up[j] < 1e20) {
      EXPECT_LE(x[j], s.up[j] + tol * std::max(1.0, std::fabs(s.up[j])))
          << "column " << j;
    }
  }
  for (int i = 0; i < s.num_con(); ++i) {
    const double a = termmodel::row_value(s, i, x, nullptr);
    const double t = tol * row_scale(s, i, x);
    EXPECT_NEAR(sol.row_value[i], a, t) << "row " << i;
    switch (s.row_type[i]) {
      case 0:
        EXPECT_NEAR(a, s.rhs[i], t) << "row " << i;
        break;
      case 1:
        EXPECT_GE(a, s.rhs[i] - t) << "row " << i;
        break;
      case 2:
        EXPECT_LE(a, s.rhs[i] + t) << "row " << i;
        break;
      default:
        break;
    }
  }
}

// Solve tm with and (unless presolve_only) without the presolve in every
// host setting: each ends optimal (1/1) without a presolve claim at a point
// that holds every row; `more` checks the solution further.
template <typename More>
void expect_optimal_both_ways(const TermModel& tm, More more,
                              bool presolve_only = false) {
  for (const bool presolve : {true, false}) {
    if (!presolve && presolve_only) continue;
    for (const Setting& s : kHostSettings) {
      SCOPED_TRACE(describe(s) + (presolve ? " presolve" : " no presolve"));
      TestHost h(s.conv, s.base);
      termmodel::load(h, tm);
      if (!presolve) h.set_options({{"DOPREP", 0.0, 0, 0}});
      EXPECT_EQ(h.solve(), 0);
      EXPECT_FALSE(presolve_claimed(h));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 1);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      ASSERT_EQ(h.solutions.size(), 1u);
      expect_point_holds(tm, h.solutions[0]);
      more(h.solutions[0]);
    }
  }
}

// y - 1000 x = 0 with 0 <= y <= 10 and x free within +-1e12; the objective
// row is x. The presolve solves the equation for y after the solve and
// hands y's bounds to x.
TermModel two_column_model(double x_start, int opt_dir) {
  TermModel s;
  s.lo = {-1e12, 0.0};
  s.up = {1e12, 10.0};
  s.x0 = {x_start, 0.0};
  s.row_type = {0, 3};
  s.rhs = {0.0, 0.0};
  termmodel::set_rows(
      s, {{{0, 1, -1, 1.0, 0}, {0, 0, -1, -1000.0, 0}}, {{0, 0, -1, 1.0, 0}}});
  s.obj_row = 1;
  s.opt_dir = opt_dir;
  return s;
}

// 1000 x <= 10 with x free within +-1e12; the objective row is x. The
// presolve turns the row into an upper bound on x and removes it.
TermModel one_column_model(double x_start, int opt_dir) {
  TermModel s;
  s.lo = {-1e12};
  s.up = {1e12};
  s.x0 = {x_start};
  s.row_type = {2, 3};
  s.rhs = {10.0, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 1000.0, 0}}, {{0, 0, -1, 1.0, 0}}});
  s.obj_row = 1;
  s.opt_dir = opt_dir;
  return s;
}

struct FarBoundCase {
  const char* name;
  TermModel (*make)(double, int);
  double x_start;
  int opt_dir;
  std::vector<double> x_opt;
  bool presolve_only = false;  // the run with the presolve alone
};

// Tolerances of x and y: the feasibility tolerance (1e-6 relative) of the
// row of size 10, over 1000 for x. The faults left x 5e-6 and more past
// its optimum, or ended the solve.
const std::vector<double> kTol = {1e-8, 1e-5};

class FarStartDerivedBound : public ::testing::TestWithParam<FarBoundCase> {};

// From any start the optimum x = 0.01 (max) or 0 (min) is reached and the
// rows are delivered at their values. The bounds the row gave x carried the
// rounding of the row at the start (terms of 1e6 to 1e14): x went past
// 0.01 by it, and then y, solved after the solve, past its bound, which
// ended the solve with an evaluation error the host never reported, or the
// removed row 1000 x <= 10 was left 5 % past its limit at an optimal end.
TEST_P(FarStartDerivedBound, ReachesTheOptimumWithTheRowsAtTheirValues) {
  const FarBoundCase& c = GetParam();
  const TermModel tm = c.make(c.x_start, c.opt_dir);
  expect_optimal_both_ways(
      tm,
      [&c](const tvtest::SolutionCall& sol) {
        ASSERT_EQ(sol.x.size(), c.x_opt.size());
        for (size_t j = 0; j < c.x_opt.size(); ++j)
          EXPECT_NEAR(sol.x[j], c.x_opt[j], kTol[j]) << "column " << j;
      },
      c.presolve_only);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FarStartDerivedBound,
    ::testing::Values(
        FarBoundCase{
            "Pair_Max_Start1e3", two_column_model, 1e3, 1, {0.01, 10.0}},
        FarBoundCase{
            "Pair_Max_Start1e9", two_column_model, 1e9, 1, {0.01, 10.0}},
        FarBoundCase{
            "Pair_Max_StartMinus1e9", two_column_model, -1e9, 1, {0.01, 10.0}},
        FarBoundCase{
            "Pair_Max_Start100", two_column_model, 100.0, 1, {0.01, 10.0}},
        FarBoundCase{
            "Pair_Max_StartZero", two_column_model, 0.0, 1, {0.01, 10.0}},
        FarBoundCase{
            "Pair_Min_Start1e3", two_column_model, 1e3, -1, {0.0, 0.0}},
        FarBoundCase{
            "Pair_Min_Start1e9", two_column_model, 1e9, -1, {0.0, 0.0}},
        FarBoundCase{
            "Pair_Min_StartMinus1e6", two_column_model, -1e6, -1, {0.0, 0.0}},
        FarBoundCase{"Single_Max_Start1e3", one_column_model, 1e3, 1, {0.01}},
        FarBoundCase{"Single_Max_Start1e9", one_column_model, 1e9, 1, {0.01}},
        FarBoundCase{
            "Single_Max_Start1e11", one_column_model, 1e11, 1, {0.01}, true},
        FarBoundCase{"Single_Max_StartZero", one_column_model, 0.0, 1, {0.01}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two LPs of the random far starts. In the first the equation
// -2.107 x3 - 2.178 x4 + ... = c is solved for x3 after the solve and
// hands x3's bounds to x4, started far out; in the second 0.45 x3 = c is
// solved for x3 started far out, and a later row holds only x3.
TermModel hand_over_model(double far) {
  TermModel s;
  s.lo = {-5.661, 1.729, -1e+30, 0.492, -1e+30};
  s.up = {-0.16800000000000015, 1.729, 4.003, 3.93, 2.552};
  s.x0 = {-5.297, 1.729, 0.82, 2.622, far};
  s.row_type = {0, 2, 0, 3};
  s.rhs = {-0.730482, -8.551215999999998, -18.939663000000003, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 0.211, 0}},
                          {{0, 2, -1, -2.76, 0},
                           {0, 0, -1, 2.313, 0},
                           {0, 0, -1, -2.741, 0},
                           {0, 4, -1, -1.941, 0}},
                          {{0, 1, -1, -0.749, 0},
                           {0, 0, -1, 2.136, 0},
                           {0, 3, -1, -2.107, 0},
                           {0, 4, -1, -2.178, 0},
                           {0, 1, -1, -1.624, 0}},
                          {{0, 0, -1, 1.0, 0}}});
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

TermModel solved_column_model(double far) {
  TermModel s;
  s.lo = {
      -1e+30, -1.4409999999999998, 0.07600000000000007, -1.462, -1e+30, -1e+30,
      -0.367};
  s.up = {1.339, 1e+30, 1e+30, 1e+30, -3.424, 0.029999999999999916, 2.713};
  s.x0 = {0.671, 150623.9878076453,  631141.5351745124,
          far,   -73714.41674894393, -1122.1246859072423,
          1.989};
  s.row_type = {2, 2, 2, 2, 0, 3};
  s.rhs = {-2.608056, -8.588346000000001, 13.781427, -11.352055, -0.44055, 0.0};
  termmodel::set_rows(s, {{{0, 3, -1, 2.664, 0}},
                          {{0, 4, -1, 2.994, 0},
                           {0, 2, -1, -0.829, 0},
                           {0, 5, -1, -0.824, 0},
                           {0, 0, -1, 1.377, 0}},
                          {{0, 6, -1, -0.453, 0},
                           {0, 2, -1, 2.399, 0},
                           {0, 4, -1, -1.805, 0},
                           {0, 1, -1, 0.728, 0}},
                          {{0, 2, -1, -2.515, 0},
                           {0, 6, -1, -2.113, 0},
                           {0, 2, -1, -0.677, 0},
                           {0, 3, -1, 1.593, 0}},
                          {{0, 3, -1, 0.45, 0}},
                          {{0, 6, -1, -0.858, 0}}});
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

struct FarLpCase {
  const char* name;
  TermModel (*make)(double);
  double far;
};

class FarStartLp : public ::testing::TestWithParam<FarLpCase> {};

// The presolve neither calls the model infeasible nor leaves a bound that
// puts a value solved after the solve past its own bound: the model ends
// optimal at a point that holds every row, as it does without the presolve.
TEST_P(FarStartLp, EndsOptimalAtAPointThatHoldsEveryRow) {
  const FarLpCase& c = GetParam();
  expect_optimal_both_ways(c.make(c.far), [](const tvtest::SolutionCall&) {});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FarStartLp,
    ::testing::Values(
        FarLpCase{"HandOver_Start194812", hand_over_model, -194812.62993915752},
        FarLpCase{"HandOver_Start1e3", hand_over_model, -1e3},
        FarLpCase{"HandOver_Start1e6", hand_over_model, -3.7e6},
        FarLpCase{"HandOver_Start1e9", hand_over_model, -1e9},
        FarLpCase{"HandOver_StartNear", hand_over_model, 1.5},
        FarLpCase{"SolvedColumn_Start2e8", solved_column_model,
                  248858813.93214336},
        FarLpCase{"SolvedColumn_Start1e5", solved_column_model, 1.3e5},
        FarLpCase{"SolvedColumn_Start1e11", solved_column_model, 7.7e10},
        FarLpCase{"SolvedColumn_StartNear", solved_column_model, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
