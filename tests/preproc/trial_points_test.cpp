// Evaluations of one row at trial points: the midpoint of the centre scale,
// the saved point and its restore, failures read as a signed residual, and
// the retries towards a centre point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "trial_fixture.h"

namespace presolvetest {
namespace {

using namespace talvex;

// ---- center

struct CenterCase {
  double a, b, mid;
};

TEST(TrialCenter, MidpointOfTheLogLinearScale) {
  const CenterCase cases[] = {
      {0.2, 0.6, 0.4},
      {1.0, 10000.0, 100.0},
      {10000.0, 1.0, 100.0},
      {2.0, 2000.0, 63.245553203367585},  // 10^1.80103
      {-5.0, -500.0, -50.0},
      {-100.0, 100.0, 0.0},
      {0.5, 100.0, 5.623413251903491},  // 10^0.75
      {-1.0, 1.0, 0.0},
      {-0.5, -3.0, -0.5 * (0.5 + 1.0 + std::log10(3.0))},
  };
  for (const CenterCase& c : cases) {
    // Relative 1e-14: log10 and pow are not exact beyond that.
    EXPECT_NEAR(PresolveState::center(c.a, c.b), c.mid,
                1e-14 * std::max(1.0, std::fabs(c.mid)))
        << c.a << ", " << c.b;
  }
}

// ---- the evaluation fixture: row 1 = x^2 + 2 y - 1 (x column 1 nonlinear,
// y column 2 linear), x defined only where |x - 0| < limit.

class TrialPoints : public TrialFixture {
 protected:
  void SetUp() override {
    TrialFixture::SetUp();
    UserModel u = columns(1, {{{1, kNonLin, 0.0}}, {{1, kLinear, 2.0}}});
    u.xusr[0] = 0.25;
    u.xusr[1] = 1.0;
    HostRow r = one_var(
        1,
        [this](double x) {
          return x > nan_above ? std::numeric_limits<double>::quiet_NaN()
                               : x * x;
        },
        [](double x) { return 2.0 * x; });
    r.defined = [this](const double* x) { return std::fabs(x[0]) < limit; };
    begin(u, {r}, {1.0});
    evaluate_all();
    // x^2 + 2y - 1 at (0.25, 1)
    ASSERT_DOUBLE_EQ(tum_f().Gres(1), 1.0625);
  }
  double limit = 0.5;
  double nan_above = 1e300;  // the host's value is NaN beyond it
  // The work one evaluation of the row is charged: 10 * Rcnt.
  int32_t unit() { return 10 * tpi_f().Rcnt(1); }
};

TEST_F(TrialPoints, EvalbaseChargesOnlyAnEvaluationWhoseValueSucceeded) {
  tum_f().Xusr(1) = 0.1;
  ps().evalbase(1);
  EXPECT_DOUBLE_EQ(tum_f().Gres(1), 1.01);
  EXPECT_DOUBLE_EQ(rjac(1, 1), 0.2);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tpi_f().EstWork(1), unit());
  EXPECT_EQ(calls.size(), 2u);  // value and derivative

  tmi().IgnoreError = 1;
  tum_f().Xusr(1) = 0.7;
  ps().evalbase(1);
  EXPECT_EQ(tmi().Eval_Failed, 1);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_DOUBLE_EQ(rjac(1, 1), 0.2);  // no derivative call after a failure
  EXPECT_EQ(tpi_f().EstWork(1), unit());
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(TrialPoints, AnUntoleratedFailureIsTheEvaluationLayersToReport) {
  tum_f().Xusr(1) = 0.7;
  ps().evalbase(1);
  EXPECT_EQ(tmi().Eval_Failed, 1);
  EXPECT_EQ(tmi().StopLevel, 94);
  EXPECT_EQ(tpi().Return_Code, 7);
  EXPECT_EQ(tpi_f().EstWork(1), 0);
}

TEST_F(TrialPoints, AHostFailureEndsTheEvaluationWithoutCharge) {
  fdeval_result = 3;
  tmi().IgnoreError = 1;
  double x = 0.9;
  bool moved = false, error = false;
  double prev = 0.0, factor = 8.0;
  ps().eval1(1, 1, 0.0, x, 0, moved, prev, factor, error);
  EXPECT_EQ(tmi().StopLevel, 98);
  EXPECT_EQ(value_calls(), 1);
  EXPECT_FALSE(moved);
  EXPECT_EQ(tpi_f().EstWork(1), 0);
}

struct RestoreCase {
  const char* name;
  double dmin, dmax;    // derived bounds of x at the restore
  double x_after;       // Xusr(1) after the restore
  int32_t evaluations;  // value calls of the restore
};

class Restore : public TrialPoints,
                public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, ClipsIntoTheBoundsAndEvaluatesOnlyWhenAValueMoved) {
  const RestoreCase& c = GetParam();
  tmi().IgnoreError = 1;
  ps().savepoint(1);
  // A trial point elsewhere, then bounds tightened before the restore.
  ps().eval2(1, 1, 1.0, 0.4);
  ASSERT_DOUBLE_EQ(rjac(1, 1), 0.8);
  calls.clear();
  const int32_t work = tpi_f().EstWork(1);
  const double gres = tum_f().Gres(1);
  tpi_f().DMin(1) = c.dmin;
  tpi_f().DMax(1) = c.dmax;
  ps().restorepoint(1);
  EXPECT_DOUBLE_EQ(tum_f().Xusr(1), c.x_after);
  EXPECT_DOUBLE_EQ(tum_f().Xusr(2), 1.0);
  EXPECT_EQ(value_calls(), c.evaluations);
  EXPECT_EQ(tpi_f().EstWork(1), work + c.evaluations * unit());
  if (c.evaluations == 0) {
    EXPECT_DOUBLE_EQ(tum_f().Gres(1), gres);  // left as the trial left it
    EXPECT_DOUBLE_EQ(rjac(1, 1), 0.5);        // the saved derivative
  } else {
    const double x = c.x_after;
    EXPECT_DOUBLE_EQ(tum_f().Gres(1), x * x + 1.0);
    EXPECT_DOUBLE_EQ(rjac(1, 1), 2.0 * x);
  }
  EXPECT_DOUBLE_EQ(rjac(1, 2), 2.0);
  EXPECT_EQ(tmi().Eval_Failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    ::testing::Values(RestoreCase{"Inside", -1.0, 1.0, 0.25, 0},
                      RestoreCase{"OnTheBound", 0.25, 1.0, 0.25, 0},
                      RestoreCase{"LowerRaised", 0.3, 1.0, 0.3, 1},
                      RestoreCase{"UpperLowered", -1.0, 0.2, 0.2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Eval2Case {
  const char* name;
  double x;
  bool nan;  // the host returns NaN
  double error_sign;
  double gres;  // Gres(1) afterwards (NaN: unchanged)
  int32_t eval_failed;
  double rjac;  // dx of element (1, 1) afterwards
};

class Eval2 : public TrialPoints,
              public ::testing::WithParamInterface<Eval2Case> {};

TEST_P(Eval2, AFailureReadsAsTheSignedInfinity) {
  const Eval2Case& c = GetParam();
  const double before = tum_f().Gres(1);
  if (c.nan) {
    limit = 10.0;
    nan_above = 0.5;
  }
  tmi().IgnoreError = 1;
  ps().eval2(1, 1, c.error_sign, c.x);
  EXPECT_DOUBLE_EQ(tum_f().Xusr(1), c.x);
  if (std::isnan(c.gres)) {
    EXPECT_DOUBLE_EQ(tum_f().Gres(1), before);
  } else {
    EXPECT_DOUBLE_EQ(tum_f().Gres(1), c.gres);
  }
  EXPECT_EQ(tmi().Eval_Failed, c.eval_failed);
  EXPECT_DOUBLE_EQ(rjac(1, 1), c.rjac);
  EXPECT_EQ(tpi_f().EstWork(1), unit());
  EXPECT_EQ(tmi().StopLevel, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Eval2,
    ::testing::Values(
        Eval2Case{"Defined", 0.4, false, -1.0, 1.16, 0, 0.8},
        Eval2Case{"FailsNegative", 0.6, false, -1.0, -1e15, 0, 0.5},
        Eval2Case{"FailsPositive", 0.6, false, 1.0, 1e15, 0, 0.5},
        Eval2Case{"FailsWithoutSign", 0.6, false, 0.0, kNaN, 1, 0.5},
        Eval2Case{"NaNNegative", 0.6, true, -1.0, -1e15, 0, 0.5},
        Eval2Case{"NaNWithoutSign", 0.6, true, 0.0, kNaN, 1, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

struct Eval1Case {
  const char* name;
  double x;  // trial value in
  int32_t no_retry;
  bool error, moved;
  double x_out, prev;  // x and prevX afterwards (prev: NaN = untouched)
  double factor;       // from 16
  double xusr;         // Xusr(1) afterwards
  int32_t evaluations;
};

class Eval1 : public TrialPoints,
              public ::testing::WithParamInterface<Eval1Case> {};

// The row is defined for |x| < 0.5 only; the centre point is 0.
TEST_P(Eval1, RetriesTowardsTheCentreAtMostThreeTimes) {
  const Eval1Case& c = GetParam();
  tmi().IgnoreError = 1;
  double x = c.x, prev = kNaN, factor = 16.0;
  bool moved = false, error = false;
  ps().eval1(1, 1, 0.0, x, c.no_retry, moved, prev, factor, error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(moved, c.moved);
  EXPECT_NEAR(x, c.x_out, 1e-12);
  if (std::isnan(c.prev)) {
    EXPECT_TRUE(std::isnan(prev));
  } else {
    EXPECT_NEAR(prev, c.prev, 1e-12);
  }
  EXPECT_DOUBLE_EQ(factor, c.factor);
  EXPECT_NEAR(tum_f().Xusr(1), c.xusr, 1e-12);
  EXPECT_EQ(value_calls(), c.evaluations);
  // After an error the flag stays set for the caller.
  EXPECT_EQ(tmi().Eval_Failed, c.error ? 1 : 0);
  if (!c.error) {
    EXPECT_NEAR(tum_f().Gres(1), c.x_out * c.x_out + 1.0, 1e-12);
    EXPECT_NEAR(rjac(1, 1), 2.0 * c.x_out, 1e-12);
  }
  EXPECT_EQ(tpi_f().EstWork(1), unit());  // one charge per call
  EXPECT_EQ(tmi().StopLevel, 0);
}

// Moves on the centre scale towards 0: 0.9 -> 0.45; 1.6 -> log10(16)/2 =
// 0.60206 -> 0.30103; 100 -> 10^0.5 -> 0.75 (three failures).
INSTANTIATE_TEST_SUITE_P(
    Table, Eval1,
    ::testing::Values(
        Eval1Case{"FirstTry", 0.3, 0, false, false, 0.3, kNaN, 16.0, 0.3, 1},
        Eval1Case{"FirstMove", 0.9, 0, false, true, 0.45, 0.9, 4.0, 0.45, 2},
        Eval1Case{"SecondMove", 1.6, 0, false, true, 0.25 * std::log10(16.0),
                  0.5 * std::log10(16.0), 1.0, 0.25 * std::log10(16.0), 3},
        Eval1Case{"ThirdFailure", 100.0, 0, true, true, 0.75, std::sqrt(10.0),
                  1.0, 0.75, 3},
        Eval1Case{"NoRetry", 0.9, 1, true, false, 0.9, kNaN, 16.0, 0.9, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrialPoints, ARetryWithinTheFixedToleranceOfTheCentreIsAFailure) {
  // Defined nowhere but at the centre: the first move lands 2.5e-10 from it,
  // inside RTBNDT (4e-10), and the call gives up with the failure.
  limit = 1e-10;
  tmi().IgnoreError = 1;
  double x = 5e-10, prev = 0.0, factor = 2.0;
  bool moved = false, error = false;
  ps().eval1(1, 1, 0.0, x, 0, moved, prev, factor, error);
  EXPECT_TRUE(error);
  EXPECT_TRUE(moved);
  EXPECT_DOUBLE_EQ(prev, 5e-10);
  EXPECT_DOUBLE_EQ(x, 2.5e-10);
  EXPECT_DOUBLE_EQ(factor, 1.0);
  EXPECT_DOUBLE_EQ(tum_f().Xusr(1), 5e-10);  // the failed point
  EXPECT_EQ(tmi().Eval_Failed, 1);
  EXPECT_EQ(value_calls(), 1);
  EXPECT_EQ(tpi_f().EstWork(1), unit());
}

}  // namespace
}  // namespace presolvetest
