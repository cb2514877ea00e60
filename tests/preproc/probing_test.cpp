// The feasible-interval search: the step rules (interpolation between a
// hold point and a trial point, extrapolation of two infeasible probes in
// either direction) and the search itself on one-variable rows probed
// through the interval evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "probe_fixture.h"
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

// One row f(x) (type, rhs) in one column on [lo, hi] from x0.
struct OneRow {
  int32_t type;
  double rhs, lo, hi, x0;
  int32_t jact;
  Range f, df;
};

class NlProbing : public ProbeFixture {
 protected:
  void make(const OneRow& r) {
    UserModel u = columns(1, {{{1, r.jact, 1.0}}});
    u.xmin[0] = r.lo;
    u.xmax[0] = r.hi;
    u.xusr[0] = r.x0;
    u.xmin[1] = r.type == kGreatr ? -kInf : 0.0;
    u.xmax[1] = r.type == kLess ? kInf : 0.0;
    // The values are never asked for: the search works on intervals.
    probe_begin(u, {r.type}, {r.rhs}, {HostRow{}}, {{1, r.f, r.df}});
    // The current value is not tested first unless a case asks for it.
    ps().UniqueOnly = false;
  }
  // Run the search on the row; the bounds it leaves.
  std::pair<double, double> run(bool cheap = false) {
    limits(1, cheap, infeasible, changed);
    return {tpi_f().DMin(1), tpi_f().DMax(1)};
  }
  std::vector<ProbeCall> value_probes() const {
    std::vector<ProbeCall> v;
    for (const ProbeCall& c : probes)
      if (c.mode == 1) v.push_back(c);
    return v;
  }
  bool infeasible = false, changed = false;
};

const OneRow kAtLeastTwo{kGreatr, 2.0, -1e6, 1e6, 0.0, kNonLin, kIdRange,
                         kOneRange};

// From [-1e6, 1e6] the first probe takes the lowest 1 %; the next one runs
// from there to the centre-scale midpoint with 1e6, cut at 0. The bound
// offered lies at or below 2, within 1 % of a point where the row can hold.
TEST_F(NlProbing, SearchesUpFromTheLowerBoundOnTheCentreScale) {
  make(kAtLeastTwo);
  const auto [lo, hi] = run();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_FALSE(infeasible);
  EXPECT_TRUE(changed);
  const std::vector<ProbeCall> v = value_probes();
  ASSERT_GE(v.size(), 3u);
  EXPECT_EQ(v[0].lo, -1e6);
  EXPECT_EQ(v[0].hi, -990000.0);
  EXPECT_EQ(v[1].lo, -990000.0);
  EXPECT_EQ(v[1].hi, 0.0);
  EXPECT_LE(lo, 2.0);
  EXPECT_GE(lo, 2.0 - 0.0201);
  EXPECT_EQ(tpi_f().StrMin(1), 0);  // a weak bound
  EXPECT_EQ(hi, 1e6);
  // The last probe tested the row's top 1 %, the upper phase's only one.
  EXPECT_EQ(v.back().lo, 1e6 - 1e4);
  EXPECT_EQ(v.back().hi, 1e6);
}

// -exp(-x) and its derivative exp(-x), both monotone.
const Range kNegExpNegRange = [](double lo, double hi) {
  return std::make_pair(-std::exp(-lo), -std::exp(-hi));
};
const Range kExpNegRange = [](double lo, double hi) {
  return std::make_pair(std::exp(-hi), std::exp(-lo));
};

struct BoundsCase {
  const char* name;
  OneRow row;
  double lo_min, lo_max, hi_min, hi_max;  // where the bounds must end
};

class NlLimitsBounds : public NlProbing,
                       public ::testing::WithParamInterface<BoundsCase> {};

// The bounds end outside the feasible set, within 1 % (plus the loosening
// of a weak bound) of it; monotone elements take point probes.
TEST_P(NlLimitsBounds, CloseInOnTheFeasibleSet) {
  const BoundsCase& c = GetParam();
  make(c.row);
  const auto [lo, hi] = run();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_FALSE(infeasible);
  EXPECT_GE(lo, c.lo_min);
  EXPECT_LE(lo, c.lo_max);
  EXPECT_GE(hi, c.hi_min);
  EXPECT_LE(hi, c.hi_max);
  EXPECT_EQ(changed, lo != c.row.lo || hi != c.row.hi);
  // Every probe lies in the column's box.
  for (const ProbeCall& p : probes) {
    EXPECT_GE(p.lo, c.row.lo);
    EXPECT_LE(p.hi, c.row.hi);
  }
  // The value moves inside the new bounds.
  EXPECT_GE(tum_f().Xusr(1), lo);
  EXPECT_LE(tum_f().Xusr(1), hi);
  if (c.row.jact != kIncr) return;
  // After the first interval probe of a phase only points are probed.
  const std::vector<ProbeCall> v = value_probes();
  int intervals = 0;
  for (const ProbeCall& p : v) intervals += p.lo != p.hi ? 1 : 0;
  EXPECT_EQ(intervals, 2);
  EXPECT_GT(v.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NlLimitsBounds,
    ::testing::Values(
        BoundsCase{"Greatr", kAtLeastTwo, 1.979, 2.0, 1e6, 1e6},
        BoundsCase{"Less",
                   {kLess, -3.0, -1e6, 1e6, 0.0, kNonLin, kIdRange, kOneRange},
                   -1e6, -1e6, -3.0, -2.969},
        BoundsCase{"Equal",
                   {kEqual, 2.0, -1e6, 1e6, 0.0, kNonLin, kIdRange, kOneRange},
                   1.979, 2.0, 2.0, 2.021},
        BoundsCase{"SquareTwoRoots",
                   {kEqual, 4.0, -10.0, 10.0, 0.0, kNonLin, kSquareRange,
                    kTwiceRange},
                   -2.021, -2.0, 2.0, 2.021},
        BoundsCase{"IncrPointProbes",
                   {kEqual, 8.0, -100.0, 100.0, 0.0, kIncr, kCubeRange,
                    kCubeSlopeRange},
                   1.979, 2.0, 2.0, 2.021},
        // -exp(-x) >= -2: the range is -inf far below the solution, so two
        // infeasible probes give no slope; the search still closes in.
        BoundsCase{"IncrInfiniteFarOff",
                   {kGreatr, -2.0, -1e14, 1e6, 0.0, kIncr, kNegExpNegRange,
                    kExpNegRange},
                   -0.7, -std::log(2.0), 1e6, 1e6}),
    [](const ::testing::TestParamInfo<BoundsCase>& i) {
      return std::string(i.param.name);
    });

// x^2 = -1 has no solution: the search ends infeasible, says so with the
// two lines, and leaves the bounds as they were.
TEST_F(NlProbing, RowWithoutFeasibleValueIsInfeasible) {
  make({kEqual, -1.0, -10.0, 10.0, 0.0, kNonLin, kSquareRange, kTwiceRange});
  tmi().LOTRIA = 1;
  const auto [lo, hi] = run();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(infeasible);
  EXPECT_FALSE(changed);
  EXPECT_EQ(lo, -10.0);
  EXPECT_EQ(hi, 10.0);
  EXPECT_EQ(value_probes().back().hi, 10.0);  // the far end was tried
  EXPECT_EQ(count("No feasible interval found for variable       1 in "
                  "constraint       1"),
            1);
  EXPECT_EQ(count("Quit bound tightening. Overall model infeasible."), 1);
}

struct NoProbeCase {
  const char* name;
  double lo, hi;
  bool registered, both_infinite, over_work;
};

// Nothing is probed: both limits infinite, no interval evaluator, a
// column within 1 % of fixed, the row's work beyond its limit.
TEST_F(NlProbing, SomeRowsAndColumnsAreNotProbed) {
  const NoProbeCase cases[] = {
      {"BothLimitsInfinite", -1e6, 1e6, true, true, false},
      {"NoIntervalEvaluator", -1e6, 1e6, false, false, false},
      {"NearlyFixed", 0.0, 0.005, true, false, false},
      {"WorkLimit", -1e6, 1e6, true, false, true},
  };
  bool first = true;
  for (const NoProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    OneRow r = kAtLeastTwo;
    r.lo = c.lo;
    r.hi = c.hi;
    make(r);
    if (!c.registered) tmi().Callbacks[talvex::kFDInterval] = nullptr;
    if (c.over_work) tpi_f().EstWork(1) = ps().WLimit + 1;
    ps().complimitsnl(1);
    if (c.both_infinite) tpi_f().MinInf(1) = tpi_f().MaxInf(1) = 1;
    ps().nllimits(1, false, infeasible, changed);
    EXPECT_TRUE(probes.empty());
    EXPECT_FALSE(infeasible);
    EXPECT_FALSE(changed);
    EXPECT_EQ(tpi_f().DMin(1), c.lo);
  }
}

// Cheap: a current value where the row may hold costs one point probe and
// changes nothing; an infeasible one is searched as without Cheap, both
// sides of the row tested again (x = 5 fails x = 2 from above, the search
// from below needs the other side).
TEST_F(NlProbing, CheapLeavesPossiblyFeasibleValuesAlone) {
  OneRow r{kEqual, 2.0, -1e6, 1e6, 2.0, kNonLin, kIdRange, kOneRange};
  make(r);
  run(true);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].lo, 2.0);
  EXPECT_EQ(probes[0].hi, 2.0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(tpi_f().DMin(1), -1e6);
  EXPECT_EQ(tpi_f().DMax(1), 1e6);

  TearDown();
  SetUp();
  r.x0 = 5.0;
  make(r);
  const auto cheap = run(true);
  std::vector<ProbeCall> searched(probes.begin() + 1, probes.end());
  TearDown();
  SetUp();
  make(r);
  const auto full = run(false);
  EXPECT_EQ(cheap, full);
  EXPECT_GE(full.first, 1.979);
  ASSERT_EQ(searched.size(), probes.size());
  for (size_t k = 0; k < probes.size(); ++k) {
    EXPECT_EQ(searched[k].lo, probes[k].lo) << k;
    EXPECT_EQ(searched[k].hi, probes[k].hi) << k;
  }
}

// A failing interval evaluator ends the search at once: no bound offered,
// the column's bounds as they were.
TEST_F(NlProbing, HostFailureEndsTheSearchWithoutAnOffer) {
  make(kAtLeastTwo);
  interval_fail_at = 3;
  interval_result = 4;
  const auto [lo, hi] = run();
  EXPECT_EQ(tmi().StopLevel, 98);
  EXPECT_EQ(probes.size(), 3u);
  EXPECT_FALSE(changed);
  EXPECT_EQ(lo, -1e6);
  EXPECT_EQ(hi, 1e6);
}

}  // namespace
}  // namespace presolvetest
