// Where a quadratic path leaves an interval, and the conditions under which
// the second-order check leaves the step alone.
#include "optimize/secondorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../utilities/mem_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

constexpr double kNone = std::numeric_limits<double>::max();

class SolveQPMod : public memtest::RootFixture {};

TEST_F(SolveQPMod, FirstCrossingOfTheInterval) {
  // Path x(t) = xs + b t + a t^2 on [lo, hi] up to theta_max.
  struct Case {
    const char* what;
    double theta_max, xs, lo, hi, a, b, want;
  };
  const Case cases[] = {
      {"no movement", 1.0, 0.0, -1.0, 1.0, 0.0, 0.0, kNone},
      {"b = 0, a > 0 reaches hi", 1.0, 0.0, -1.0, 1.0, 4.0, 0.0, 0.5},
      {"b = 0, a < 0 reaches lo", 1.0, 0.0, -1.0, 1.0, -4.0, 0.0, 0.5},
      {"b = 0 ignores theta_max", 0.1, 0.0, -1.0, 1.0, 4.0, 0.0, 0.5},
      {"linear rise stays inside", 1.0, 0.0, -1.0, 1.0, 0.0, 0.5, kNone},
      {"linear rise crosses hi", 1.0, 0.0, -1.0, 1.0, 0.0, 2.0, 0.5},
      {"linear fall crosses lo", 1.0, 0.0, -1.0, 1.0, 0.0, -4.0, 0.25},
      // x = 2t - t^2 peaks at t = 1 with x = 1: touches hi = 0.75 first.
      {"rise and turn above hi", 2.0, 0.0, -1.0, 0.75, -1.0, 2.0, 0.5},
      // x = t - t^2 peaks at 0.25 below hi, falls to -2 at t = 2: the later
      // crossing of lo = -1 at t = (1 + sqrt 5) / 2.
      {"rise, turn and fall below lo", 2.0, 0.0, -1.0, 1.0, -1.0, 1.0,
       (1.0 + std::sqrt(5.0)) / 2.0},
      {"rise and turn stays inside", 1.0, 0.0, -1.0, 1.0, -1.0, 1.0, kNone},
      // Mirror images: x = -t + t^2.
      {"fall, turn and rise above hi", 2.0, 0.0, -1.0, 1.0, 1.0, -1.0,
       (1.0 + std::sqrt(5.0)) / 2.0},
      {"fall and turn below lo", 2.0, 0.0, -0.75, 1.0, 1.0, -2.0, 0.5},
      {"accelerating rise", 1.0, 0.0, -1.0, 1.0, 1.0, 1.0,
       (std::sqrt(5.0) - 1.0) / 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double theta = -1.0;
    solveqpmod(tmi(), c.theta_max, c.xs, c.hi, c.a, c.b, theta, c.lo, 7);
    if (c.want == kNone) {
      EXPECT_EQ(theta, kNone);
    } else {
      EXPECT_NEAR(theta, c.want, 1e-14);
      const double x = c.xs + c.b * theta + c.a * theta * theta;
      EXPECT_TRUE(std::fabs(x - c.lo) < 1e-12 || std::fabs(x - c.hi) < 1e-12)
          << x;
    }
  }
  EXPECT_TRUE(no_syserr());
}

TEST_F(SolveQPMod, SmallCrossingWithoutCancellation) {
  // x = 1 + 1e8 t - 1e-3 t^2 reaches hi = 1 + 1e-8 at t ~ 1e-16: the
  // textbook root formula loses every digit here.
  double theta = 0.0;
  solveqpmod(tmi(), 1.0, 1.0, 1.0 + 1e-8, -1e-3, 1e8, theta, 0.0, 1);
  const double exact = ((1.0 + 1e-8) - 1.0) / 1e8;  // to first order
  EXPECT_NEAR(theta / exact, 1.0, 1e-6);
}

class Check2ndOrder : public memtest::RootFixture {};

TEST_F(Check2ndOrder, ShortStepsAndTracedRunsAreLeftAlone) {
  // Neither case may touch the model (none is allocated here).
  Talvex_Internal_Model& tim = *tmi().TIM;
  tim.StepMax_Column = 0.1;
  tim.StepTest = 0.05;
  tim.Critical_Column = 4;
  check2ndorder(tmi());
  tim.StepMax_Column = 5.0;
  tmi().TRACECNS = 1;
  check2ndorder(tmi());
  EXPECT_EQ(tim.StepTest, 0.05);
  EXPECT_EQ(tim.Critical_Column, 4);
  EXPECT_TRUE(no_syserr());
}

}  // namespace
