// The monotone one-dimensional solve of a row in one variable: the bracket
// from the two ends, the trial rules, failures at trial points, and the
// starts that give no root.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "trial_fixture.h"

namespace presolvetest {
namespace {

using namespace talvex;

struct MonoSolveCase {
  const char* name;
  std::function<double(double)> f, df;
  double sign;
  double dmin, dmax, start;  // bounds of x and the start point
  double start_gres;         // NaN: the row evaluated at the start
  double defined_below;      // the host fails at x >= it
  bool no_root;
  double x;                    // the root, or the last point evaluated
  double tol;                  // on x: 0 exact, else relative
  std::vector<double> trials;  // the first value calls of the solve
  int32_t evaluations;         // value calls of the solve (-1: any)
};

// Row 1: f(x) with x column 1 (element Incr), right-hand side 0.
class MonoSolve : public TrialFixture,
                  public ::testing::WithParamInterface<MonoSolveCase> {};

TEST_P(MonoSolve, FindsTheRootOrReportsNone) {
  const MonoSolveCase& c = GetParam();
  UserModel u = columns(1, {{{1, kIncr, 1.0}}});
  u.xusr[0] = c.start;
  HostRow r = one_var(1, c.f, c.df);
  const double limit = c.defined_below;
  r.defined = [limit](const double* x) { return x[0] < limit; };
  begin(u, {r});
  tpi_f().DMin(1) = c.dmin;
  tpi_f().DMax(1) = c.dmax;
  tmi().IgnoreError = 1;
  if (std::isnan(c.start_gres)) {
    ps().evalbase(1);
    ASSERT_EQ(tmi().Eval_Failed, 0);
  } else {
    tum_f().Gres(1) = c.start_gres;  // a start marked as failed
  }
  tmi().IgnoreError = 0;
  calls.clear();
  tpi_f().EstWork(1) = 0;

  bool no_root = false;
  double x = 0.0, g = 0.0;
  ps().solvemono(1, 1, position(1, 1), c.sign, no_root, x, g);
  EXPECT_EQ(no_root, c.no_root);
  if (c.tol == 0.0) {
    EXPECT_EQ(x, c.x);
  } else {
    EXPECT_NEAR(x, c.x, c.tol * std::max(1.0, std::fabs(c.x)));
  }
  const std::vector<double> points = value_points(1);
  for (size_t k = 0; k < c.trials.size() && k < points.size(); ++k)
    EXPECT_NEAR(points[k], c.trials[k], 1e-12) << "trial " << k;
  EXPECT_GE(points.size(), c.trials.size());
  if (c.evaluations >= 0) {
    EXPECT_EQ(value_calls(), c.evaluations);
  }
  // The column is left at the last point evaluated, G is the row there,
  // and every evaluation is charged.
  if (!points.empty()) {
    EXPECT_EQ(tum_f().Xusr(1), points.back());
    EXPECT_EQ(x, points.back());
    EXPECT_EQ(g, tum_f().Gres(1));
  } else {
    EXPECT_EQ(tum_f().Xusr(1), c.start);
  }
  EXPECT_EQ(tpi_f().EstWork(1), value_calls() * 10 * tpi_f().Rcnt(1));
  EXPECT_EQ(tmi().IgnoreError, 1);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(no_syserr());
}

double lin_half(double x) { return x - 0.5; }
double unit_slope(double) { return 1.0; }
const double kAll = 1e300;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MonoSolve,
    ::testing::Values(
        // Both residuals within 1: Eps is set at once, both Newton points
        // are 0.5 and rule 6 ends the solve after one trial.
        MonoSolveCase{"OneTrial", lin_half, unit_slope, 1.0, 0.0, 1.0, 0.0, kNaN,
                 kAll, false, 0.5, 0.0, {1.0, 0.5}, 2},
        MonoSolveCase{"FromTheUpperEnd", lin_half, unit_slope, 1.0, 0.0, 1.0, 1.0,
                 kNaN, kAll, false, 0.5, 0.0, {0.0, 0.5}, 2},
        // Decreasing row, signed: -(0.5 - x) increases.
        MonoSolveCase{"Decreasing", [](double x) { return 0.5 - x; },
                 [](double) { return -1.0; }, -1.0, 0.0, 1.0, 0.0, kNaN, kAll,
                 false, 0.5, 0.0, {1.0, 0.5}, 2},
        // No sign change: one evaluation, at the far end.
        MonoSolveCase{"NoRoot", [](double x) { return x - 2.0; }, unit_slope, 1.0,
                 0.0, 1.0, 0.0, kNaN, kAll, true, 1.0, 0.0, {1.0}, 1},
        MonoSolveCase{"ZeroStart", lin_half, unit_slope, 1.0, 0.0, 1.0, 0.5, kNaN,
                 kAll, true, 0.5, 0.0, {}, 0},
        // A start away from the end its sign asks for: no root, nothing
        // evaluated.
        MonoSolveCase{"WrongSideStart", lin_half, unit_slope, 1.0, 0.0, 1.0, 0.75,
                 kNaN, kAll, true, 0.75, 0.0, {}, 0},
        MonoSolveCase{"WrongSideNegative", lin_half, unit_slope, 1.0, 0.0, 1.0,
                 0.25, kNaN, kAll, true, 0.25, 0.0, {}, 0},
        // The far end fails and reads as +RTMAXV: the bracket closes there
        // and rule 2 moves three quarters towards the lower end.
        MonoSolveCase{"FailingPointClosesTheBracket", lin_half, unit_slope, 1.0,
                 0.0, 1.0, 0.0, kNaN, 0.7, false, 0.5, 0.0,
                 {1.0, 0.25, 0.4375, 0.578125, 0.5}, 5},
        // Rule 1: three quarters towards X2 on the log-linear scale:
        // center(1, center(-10000, 1)) = center(1, -10) = -0.5.
        MonoSolveCase{"LargeStartResidual", lin_half, unit_slope, 1.0, -10000.0,
                 1.0, -10000.0, kNaN, kAll, false, 0.5, 1e-12, {1.0, -0.5},
                 -1},
        // A flat start: the Newton point from X1 leaves the bracket and
        // rule 4 lengthens the step from X2 by 10 %.
        MonoSolveCase{"FlatElement", [](double x) { return x * x * x - 0.001; },
                 [](double x) { return 3.0 * x * x; }, 1.0, 0.0, 1.0, 0.0,
                 kNaN, kAll, false, 0.1, 1e-9,
                 {1.0, 1.0 - 1.1 * 0.999 / 3.0}, -1},
        // Flat at the upper end: the Newton point from X2 leaves the
        // bracket and rule 5 lengthens the step from X1 by 10 %.
        MonoSolveCase{"FlatUpperEnd",
                 [](double x) { return 0.001 - (1 - x) * (1 - x) * (1 - x); },
                 [](double x) { return 3.0 * (1 - x) * (1 - x); }, 1.0, 0.0,
                 1.0, 0.0, kNaN, kAll, false, 0.9, 1e-9,
                 {1.0, 1.1 * 0.999 / 3.0}, -1},
        // Flat at both ends: both Newton points leave and rule 3 takes the
        // midpoint, the root of 3x^2 - 2x^3 - 0.5.
        MonoSolveCase{"FlatAtBothEnds",
                 [](double x) { return 3 * x * x - 2 * x * x * x - 0.5; },
                 [](double x) { return 6 * x - 6 * x * x; }, 1.0, 0.0, 1.0,
                 0.0, kNaN, kAll, false, 0.5, 0.0, {1.0, 0.5}, 2},
        // A start marked as failed (-RTMAXV) on a row that fails
        // everywhere: the far end's failure keeps the start's sign.
        MonoSolveCase{"NaNRowFromAFailedStart", [](double) { return kNaN; },
                 unit_slope, 1.0, 0.0, 1.0, 0.0, -1e15, kAll, true, 1.0, 0.0,
                 {1.0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TrialFixture, WrongSideStartLeavesALineAndNoInternalError) {
  UserModel u = columns(1, {{{1, kIncr, 1.0}}});
  u.xusr[0] = 0.75;
  begin(u, {one_var(1, lin_half, unit_slope)});
  tmi().IgnoreError = 1;
  ps().evalbase(1);
  calls.clear();
  bool no_root = false;
  double x = 0.0, g = 0.0;
  ps().solvemono(1, 1, position(1, 1), 1.0, no_root, x, g);
  EXPECT_TRUE(no_root);
  EXPECT_TRUE(calls.empty());
  bool seen = false;
  for (const std::string& l : lines())
    seen = seen || l.find("*** Solve mono with Gini=") != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(no_syserr());
}

TEST_F(TrialFixture, AFailureWithoutErrorSignGoesBackToTheCaller) {
  // The bracket [0, 1] of x - 0.5 with the host failing beyond 0.4: the
  // first trial (0.5) fails and, with no sign to give it, ends the solve.
  UserModel u = columns(1, {{{1, kIncr, 1.0}}});
  HostRow r = one_var(1, lin_half, unit_slope);
  r.defined = [](const double* x) { return x[0] < 0.4; };
  begin(u, {r});
  tmi().IgnoreError = 1;
  double X1 = 0.0, X2 = 1.0, G1 = -0.5, G2 = 0.5, J1 = 1.0, J2 = 1.0;
  double Eps = 0.0, EpsTr = 0.0, xnew = 0.0, gnew = 7.0;
  bool first = true;
  EXPECT_FALSE(ps().solveininterval(1, 1, position(1, 1), 1.0, X1, X2, G1, G2,
                                    J1, J2, first, Eps, EpsTr, 0.0, xnew,
                                    gnew));
  EXPECT_EQ(xnew, 0.5);
  EXPECT_EQ(gnew, 7.0);
  EXPECT_EQ(tum_f().Xusr(1), 0.5);
  EXPECT_EQ(tmi().Eval_Failed, 1);
  EXPECT_EQ(value_calls(), 1);
  EXPECT_FALSE(first);
  EXPECT_EQ(Eps, tmi().MachEps * ps().RowSize);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(no_syserr());
}

}  // namespace
}  // namespace presolvetest
