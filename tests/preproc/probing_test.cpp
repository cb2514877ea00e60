// The step rules of the feasible-interval search: interpolation between a
// hold point and a trial point, and the extrapolation of two infeasible
// probes in either direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "trial_fixture.h"

namespace presolvetest {
namespace {

class Probing : public TrialFixture {
 protected:
  void SetUp() override {
    TrialFixture::SetUp();
    begin(columns(1, {{{1, kIncr, 1.0}}}),
          {one_var(1, [](double x) { return x; }, [](double) { return 1.0; })});
  }
};

struct InterpolateCase {
  double hold, test, inf_hold, inf_test;
  double expected;
  int32_t center_steps;  // added to CenterCnt
};

TEST_F(Probing, InterpolateTakesMidpointsOrTheClampedSecant) {
  const InterpolateCase cases[] = {
      // Over a long distance the centre-scale midpoint: 10^2.75.
      {0.5, 1e6, -1.0, 2.0, std::pow(10.0, 2.75), 0},
      // The secant zero inside the middle 60 % of [1, 2].
      {1.0, 2.0, 1.0, -1.0, 1.5, 0},
      // Both infeasible: the midpoint, counted as a centre step.
      {0.0, 0.5, 1.0, 2.0, 0.25, 1},
      // A far secant zero is held at the 80 % point of the bracket.
      {0.0, 1.0, 10.0, -1.0, 0.8, 0},
      // Downwards, a secant zero too close to Hold moves to the least step
      // 0.0099 max(1, |Hold|) below it.
      {100.0, 99.99, 1e-9, -1.0, 100.0 - 0.99, 0},
  };
  for (const InterpolateCase& c : cases) {
    double h = c.hold, t = c.test, ih = c.inf_hold, it = c.inf_test;
    double out = 0.0;
    int32_t cnt = 0;
    ps().interpolate(h, t, ih, it, out, cnt);
    EXPECT_NEAR(out, c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected)))
        << c.hold << " " << c.test;
    EXPECT_EQ(cnt, c.center_steps) << c.hold << " " << c.test;
  }
}

struct ExtrapolateCase {
  bool up;
  double inf_test;
  double expected;
};

// Hold points 0 (up) and 1 (down) with infeasibility 2, the last trial at
// 0.5, the feasible end at 1 (up) and 0 (down): near is 0.6 / 0.4, far
// 0.9 / 0.1.
TEST_F(Probing, ExtrapolationChoosesNearFarOrTheSecant) {
  const ExtrapolateCase cases[] = {
      {true, 1.0, 0.9},        {true, 0.5, 0.5 + 0.5 / 3.0},
      {true, 0.1, 0.6},        {false, 0.1, 0.4},
      {false, 0.5, 0.5 - 0.5 / 3.0}, {false, 1.0, 0.1},
  };
  for (const ExtrapolateCase& c : cases) {
    double h = c.up ? 0.0 : 1.0, t = 0.5, f = c.up ? 1.0 : 0.0;
    double ih = 2.0, it = c.inf_test, out = 0.0;
    if (c.up) {
      ps().ExtrapolateUp(h, t, f, ih, it, out);
    } else {
      ps().ExtrapolateDown(h, t, f, ih, it, out);
    }
    EXPECT_NEAR(out, c.expected, 1e-12) << c.up << " " << c.inf_test;
  }
}

}  // namespace
}  // namespace presolvetest
