// The trust box: its size from the tangent, its rescale after a step, its
// bounds cut at the true bounds, its removal; the far bounds of basic
// artificial slacks; the pivot tolerance of degeneracy mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "maxstep/maxstep.h"
#include "ratio_fixture.h"

namespace {

using maxsteptest::RatioModel;

TEST(TrustBox, SizeIsTheLargestWeightedTangentTimesTheFactor) {
  RatioModel r;
  auto& f = r.f();
  talvex::initializemaxbound(r.tmi(), 3.0);
  EXPECT_EQ(r.m().MaxBound, 0.03);  // zero tangent: 0.01 times the factor
  EXPECT_EQ(r.m().MaxBound_Defined, 1);
  // Column 1 has one nonlinear entry (weight 1/2), column 2 is linear
  // (weight TOL_BOX_LINFAC = 10); slacks do not count.
  f.Vari(1) = 1;
  f.Tangent(1) = 0.3;
  f.Tangent(2) = 5.0;
  f.Tangent(7) = 100.0;
  talvex::initializemaxbound(r.tmi(), 2.0);
  EXPECT_DOUBLE_EQ(r.m().MaxBound, 1.2);
  f.Tangent(2) = 50.0;
  talvex::initializemaxbound(r.tmi(), 2.0);
  EXPECT_DOUBLE_EQ(r.m().MaxBound, 10.0);
}

// Trace levels are summed in 64 bits: two levels at INT_MAX still ask for
// the trace line (in 32 bits the sum would overflow).
TEST(TrustBox, LargestTraceLevelsStillWriteTheSizeLine) {
  RatioModel r;
  r.tmi().LOSLP = INT32_MAX;
  r.tmi().LOFFS = INT32_MAX;
  talvex::initializemaxbound(r.tmi(), 3.0);
  int size_lines = 0;
  for (const std::string& l : r.lines())
    if (l.find("InitializeMaxBound: MaxBound=") != std::string::npos)
      ++size_lines;
  EXPECT_EQ(size_lines, 1);
}

struct RescaleCase {
  std::string name;
  double rate;
  bool sqp_dir;
  double target;
  double box_after;  // from a box of 100 with TOL_BOXSIZE_LIN 1000
};
void PrintTo(const RescaleCase& c, std::ostream* os) { *os << c.name; }

class TrustBoxRescale : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(TrustBoxRescale, TargetFollowsTheNewtonRate) {
  const RescaleCase& c = GetParam();
  RatioModel r;
  r.m().MaxBound = 100.0;
  r.m().RateRelMax = c.rate;
  r.m().SQP_Dir = c.sqp_dir ? 1 : 0;
  double target = 0.0;
  talvex::update_maxbound(r.tmi(), target);
  EXPECT_DOUBLE_EQ(target, c.target);
  EXPECT_DOUBLE_EQ(r.m().MaxBound, c.box_after);
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, TrustBoxRescale,
    ::testing::Values(RescaleCase{"FastRateAtTheLimitGrowsFourTimes", 0.04375,
                                  false, 4.0, 400.0},
                      RescaleCase{"SlowRateAtTheLimitShrinksToAQuarter", 0.7,
                                  false, 0.25, 25.0},
                      RescaleCase{"VerySlowRateStillAQuarter", 5.0, false, 0.25,
                                  25.0},
                      RescaleCase{"MiddleRateScalesInversely", 0.35, false, 0.5,
                                  50.0},
                      RescaleCase{"SqpDirectionKeepsTheBox", 0.7, true, 0.25,
                                  100.0}),
    [](const ::testing::TestParamInfo<RescaleCase>& i) { return i.param.name; });

TEST(TrustBox, GrowthStopsAtTheLinearBoxSize) {
  RatioModel r;
  r.m().MaxBound = 600.0;
  r.m().RateRelMax = 0.01;
  double target = 0.0;
  talvex::update_maxbound(r.tmi(), target);
  EXPECT_EQ(r.m().MaxBound, 1000.0);
}

TEST(TrustBox, BoxIsCutAtTheTrueBoundsAndRemovedAgain) {
  RatioModel r;
  auto& f = r.f();
  auto& m = r.m();
  // Without a box nothing changes.
  talvex::add_boxbounds(r.tmi());
  EXPECT_EQ(f.Xmin(1), -1e15);
  m.MaxBound = 1.0;
  m.MaxBound_Defined = 1;
  f.Vari(1) = 3;      // weight 1/4: half-width 0.25
  f.Vari(2) = 1;      // weight 1/2 with implied-free entries: 0.5 * 10
  f.NumImpFr(2) = 1;  //
  f.XSol(1) = 1.0;
  f.XSol(2) = 0.0;
  f.XSol(3) = 2.0;  // linear: half-width 10, cut at the true bounds
  r.bounds(3, 1.5, 4.0);
  f.XSol(7) = 0.0;  // slacks keep their bounds
  r.bounds(7, -0.1, 0.1);
  talvex::add_boxbounds(r.tmi());
  EXPECT_EQ(f.Xmin(1), 0.75);
  EXPECT_EQ(f.Xmax(1), 1.25);
  EXPECT_EQ(f.Xmin(2), -5.0);
  EXPECT_EQ(f.Xmax(2), 5.0);
  EXPECT_EQ(f.Xmin(3), 1.5);
  EXPECT_EQ(f.Xmax(3), 4.0);
  EXPECT_EQ(f.Xmin(7), -0.1);
  EXPECT_EQ(f.Xmax(7), 0.1);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_LE(f.Xmin(j), f.XSol(j));
    EXPECT_GE(f.Xmax(j), f.XSol(j));
  }
  talvex::restore_bounds(r.tmi());
  EXPECT_EQ(f.Xmin(1), -1e15);
  EXPECT_EQ(f.Xmax(2), 1e15);
  EXPECT_EQ(f.Xmin(3), 1.5);
  // Removing an undefined box leaves box bounds in place.
  talvex::add_boxbounds(r.tmi());
  m.MaxBound_Defined = 0;
  talvex::restore_bounds(r.tmi());
  EXPECT_EQ(f.Xmin(1), 0.75);
}

struct ArtificialCase {
  std::string name;
  int status;
  int basc;
  int status_after;
  double xmin_after;
  double xmax_after;
};
void PrintTo(const ArtificialCase& c, std::ostream* os) { *os << c.name; }

class BasicArtificials : public ::testing::TestWithParam<ArtificialCase> {};

TEST_P(BasicArtificials, FarBoundOpensOnlyForBasicArtificials) {
  const ArtificialCase& c = GetParam();
  RatioModel r;
  auto& f = r.f();
  r.bounds(7, -1.0, 1.0);
  f.Cscl(7) = 4.0;
  f.SlackStatus(3) = c.status;
  f.Basc(7) = c.basc;
  talvex::mark_basic_artificials(r.tmi());
  EXPECT_EQ(f.SlackStatus(3), c.status_after);
  EXPECT_EQ(f.Xmin(7), c.xmin_after);
  EXPECT_EQ(f.Xmax(7), c.xmax_after);
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, BasicArtificials,
    ::testing::Values(
        ArtificialCase{"PositiveBecomesPosBasic", 1, 2, 2, -2.5e14, 1.0},
        ArtificialCase{"NegativeBecomesNegBasic", -1, 2, -2, -1.0, 2.5e14},
        ArtificialCase{"OriginalKeepsBothBounds", 0, 2, 0, -1.0, 1.0},
        ArtificialCase{"NonbasicSlackIsLeftAlone", 1, 0, 1, -1.0, 1.0}),
    [](const ::testing::TestParamInfo<ArtificialCase>& i) {
      return i.param.name;
    });

TEST(DegeneratePivotTolerance, RestartsDegeneracyModeWithTheTolerance) {
  RatioModel r;
  auto& m = r.m();
  m.Degenerate = 1;
  m.DegenMtd = 1;
  m.NumDegIter = 7;
  m.NumDegVar = 2;
  m.DegLevel = 3;
  m.Tol_Piv_Deg = 1e-3;
  talvex::adjust_tol_piv_deg(r.tmi(), 1e-6);
  EXPECT_EQ(m.Degenerate, 1);
  EXPECT_EQ(m.DegenMtd, 0);
  EXPECT_EQ(m.NumDegIter, 0);
  EXPECT_EQ(m.NumDegVar, 0);
  EXPECT_EQ(m.DegLevel, 1);
  EXPECT_EQ(m.Tol_Piv_Deg, 1e-6);
}

TEST(DegeneratePivotTolerance, NextRatioTestIgnoresTangentsBelowIt) {
  // Counting mode with the tolerance: a blocking tangent below it is not a
  // pivot, the next one blocks.
  RatioModel r;
  auto& f = r.f();
  r.m().StepMax_Super = 1e12;
  talvex::adjust_tol_piv_deg(r.tmi(), 1e-3);
  f.Tangent(2) = 1e-4;
  r.bounds(2, -10.0, 0.0);
  f.Tangent(7) = 1.0;
  r.bounds(7, -10.0, 0.5);
  r.run(0, 1, 1);
  EXPECT_EQ(r.m().Critical_Column, 7);
  EXPECT_EQ(r.m().StepMax_Column, 0.5);
  // An ordinary blocking variable ends degeneracy mode and its tolerance.
  EXPECT_EQ(r.m().Degenerate, 0);
  EXPECT_EQ(r.m().Tol_Piv_Deg, 0.0);
}

}  // namespace
