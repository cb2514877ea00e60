// The ratio test on a three-row model: superbasic and basic limits, ties,
// the pivot restart, the phase rules, the degenerate step and the breaking
// of degeneracy at stacked levels with the seeded generator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "maxstep/maxstep.h"
#include "ratio_fixture.h"

namespace {

using maxsteptest::Draws;
using maxsteptest::RatioModel;

// NaN differs from every value, itself included, so the checks must ask std::isnan; a comparison
// with kAny would never match.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

struct RatioCase {
  std::string name;
  std::function<void(RatioModel&)> setup;
  // Passed on to run() in this order: whether the superbasic test, the basic test and the unit
  // step are requested.
  int super, basic, unit;
  double step_max_column;
  int critical;
  // Compared only when this or the critical column is nonzero; a row with both at 0 makes no
  // statement about CritIndx_Basic.
  int crit_indx_basic;
  double step_test;        // kAny: not checked
  double step_max_super;   // kAny: not checked
  std::function<void(RatioModel&)> check;  // further expectations, optional
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failure messages then show the case name in place of a dump of the object.
void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }

// Steepest descent before its model steps are used up: the initial limit is
// the superbasic one.
void steepest(RatioModel& r) {
  r.m().Src_Mode = 3;
  r.m().Cnt_MdlStep = 0;
}

// The numbers after each setup follow the order of the fields in RatioCase. A limit is the
// distance to the bound in the direction of movement divided by the size of the direction, with
// the variables starting at zero. The trial step StepTest is chosen afterwards and can be shorter
// than the limit StepMax_Column.
std::vector<RatioCase> ratio_cases() {
  return {
      {"SuperbasicBlocksAtTheExactBoundNotTheTolerance",
       [](RatioModel& r) {
         // Column 3 allows 2 / 1 = 2 and column 4 allows 3 / 0.5 = 6, so column 3 blocks. Its
         // tolerance of 1e-3 must not lengthen the step to 2.001.
         steepest(r);
         r.dir(3, 1.0);
         r.dir(4, -0.5);
         r.bounds(3, -10.0, 2.0);
         r.bounds(4, -3.0, 10.0);
         r.f().ColAcc(3) = 1e-3;
       },
       1, 1, 0, 2.0, 3, 0, 2.0, 2.0, nullptr},
      {"SuperbasicTieKeepsTheFirstInList",
       [](RatioModel& r) {
         steepest(r);
         r.dir(3, 1.0);
         r.dir(4, 1.0);
         r.bounds(3, -10.0, 2.0);
         r.bounds(4, -10.0, 2.0);
       },
       1, 1, 0, 2.0, 3, 0, 2.0, 2.0,
       [](RatioModel& r) { EXPECT_EQ(r.m().CritIndx_Super, 1); }},
      {"BasicBlocksAtTheExactBoundWithItsPivotPosition",
       [](RatioModel& r) {
         // Column 1 allows 3 / 0.5 = 6 and column 2 allows 1 / 1 = 1. Rows 2 and 3 trade places in
         // Rotn, so the critical index must come out as 3 although the blocking column is the
         // pivot of row 2.
         steepest(r);
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
         r.f().Tangent(1) = 0.5;
         r.bounds(1, -10.0, 3.0);
         r.f().Tangent(2) = -1.0;
         r.bounds(2, -1.0, 10.0);
         r.f().ColAcc(2) = 1e-3;
         r.f().Rotn(2) = 3;
         r.f().Rotn(3) = 2;
       },
       1, 1, 0, 1.0, 2, 3, 1.0, 1e12, nullptr},
      {"BasicTieKeepsTheFirstRowScannedFromTheEnd",
       [](RatioModel& r) {
         // Both columns block at a step of 1. Row 2 is met before row 1 in the backward scan, and
         // an equal limit does not replace the one already found.
         steepest(r);
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
         r.f().Tangent(1) = -1.0;
         r.bounds(1, -1.0, 10.0);
         r.f().Tangent(2) = -1.0;
         r.bounds(2, -1.0, 10.0);
       },
       1, 1, 0, 1.0, 2, 2, 1.0, kAny, nullptr},
      {"TinyPivotRestartsOnceWithTheRaisedThreshold",
       [](RatioModel& r) {
         // Column 2 has the shortest limit, 1e-9 / 1e-6 = 1e-3, but its pivot is tiny beside the
         // 1e3 of column 1. After the restart it is passed over, and the slack of row 3 blocks at
         // 1 / 0.5 = 2.
         steepest(r);
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
         r.f().Tangent(1) = 1e3;
         r.bounds(1, -1e13, 1e13);
         r.f().Tangent(2) = 1e-6;
         r.bounds(2, -1.0, 1e-9);
         r.f().ColAcc(2) = 0.0;
         r.f().Tangent(7) = 0.5;
         r.bounds(7, -1.0, 1.0);
       },
       1, 1, 0, 2.0, 7, 3, 2.0, kAny, nullptr},
      {"HugeUnscaledBoundIsNoBoundInPhase2",
       [](RatioModel& r) {
         // The ratio is 1e10 / 2e5 = 5e4, but the bound times its scale is 1e15, which counts as
         // infinite. The step limit therefore stays at 5e4 while no column is named as critical.
         steepest(r);
         r.dir(3, 1.0);
         r.m().DObject_Avrg = 0.5;
         r.f().Tangent(1) = 2e5;
         r.bounds(1, -1e10, 1e10);
         r.f().Cscl(1) = 1e5;
       },
       1, 1, 0, 5e4, 0, 1, 0.5, kAny,
       [](RatioModel& r) {
         EXPECT_EQ(r.m().Cnt_MdlStep, 2);
         EXPECT_EQ(r.m().Degenerate, 0);
       }},
      {"HugeUnscaledBoundStillBlocksInPhase0",
       [](RatioModel& r) {
         // Here the same bound does block, at 1e10 / 2e15 = 5e-6. The superbasic bound of 0.5 sets
         // no limit in this phase, so StepMax_Super stays at 1e15.
         r.tmi().Opt_Phase = 0;
         r.dir(3, 1.0);
         r.bounds(3, -1.0, 0.5);
         r.f().Tangent(1) = 2e15;
         r.bounds(1, -1e10, 1e10);
         r.f().Cscl(1) = 1e5;
       },
       1, 1, 0, 5e-6, 1, 1, 5e-6, 1e15,
       [](RatioModel& r) { EXPECT_EQ(r.m().CritCol_Super, 0); }},
      {"Phase0LimitsTheStepToTheFullNewtonStep",
       [](RatioModel& r) {
         // Column 1 would allow 5 / 0.5 = 10, but the step is cut to 1. As no bound caused that
         // limit, there is no critical column.
         r.tmi().Opt_Phase = 0;
         r.dir(3, 1.0);
         r.bounds(3, -1.0, 0.5);
         r.f().Tangent(1) = 0.5;
         r.bounds(1, -5.0, 5.0);
       },
       1, 1, 0, 1.0, 0, 0, kAny, 1e15,
       [](RatioModel& r) { EXPECT_EQ(r.m().CritIndx_Super, 0); }},
      {"Phase1UnboundedStepTestsTheZeroOfTheInfeasibility",
       [](RatioModel& r) {
         // The infeasibility 3 falls at a rate of 2, so it reaches zero at 3 / 2 = 1.5, and that
         // becomes the trial step.
         r.tmi().Opt_Phase = 1;
         steepest(r);
         r.dir(3, 1.0);
         r.m().Object_Val = 3.0;
         r.m().Slope = -2.0;
       },
       1, 1, 0, 1e15, 0, 0, 1.5, 1e15,
       [](RatioModel& r) { EXPECT_EQ(r.m().Cnt_MdlStep, 2); }},
      {"Phase1WithAFarZeroUsesTheExpectedStep",
       [](RatioModel& r) {
         // The zero would lie at 1e20 / 2, too far to try, so the expected decrease gives the step
         // instead: 0.5 / 2 = 0.25.
         r.tmi().Opt_Phase = 1;
         steepest(r);
         r.dir(3, 1.0);
         r.m().Object_Val = 1e20;
         r.m().DObject_Avrg = 0.5;
         r.m().Slope = -2.0;
       },
       1, 1, 0, 1e15, 0, 0, 0.25, kAny, nullptr},
      {"UnitStepProposesOneAndAllowsTwo",
       [](RatioModel& r) {
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
       },
       1, 1, 1, 2.0, 0, 0, 1.0, 1e12, nullptr},
      {"UnitStepIsCappedByTheSuperbasicLimit",
       [](RatioModel& r) {
         r.dir(3, 1.0);
         r.bounds(3, -1.0, 0.25);
       },
       1, 1, 1, 0.25, 3, 0, 0.25, 0.25, nullptr},
      {"ExpectedStepInsideTheWindowBecomesOne",
       [](RatioModel& r) {
         // The expected step of 0.5 is close enough to 1 to be replaced by it, and the limit is
         // twice the trial step. In the next case 0.1 is too far from 1 and is kept, with a limit
         // of 0.2.
         r.m().Rhes_Age = 0;
         r.m().DObject_Avrg = 0.5;
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
       },
       1, 1, 0, 2.0, 0, 0, 1.0, kAny, nullptr},
      {"ExpectedStepOutsideTheWindowIsKept",
       [](RatioModel& r) {
         r.m().Rhes_Age = 0;
         r.m().DObject_Avrg = 0.1;
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
       },
       1, 1, 0, 0.2, 0, 0, 0.1, kAny, nullptr},
      {"LineSearchAllowsTwiceItsTrialStep",
       [](RatioModel& r) {
         r.m().In_OneDim = 1;
         r.m().StepTest = 0.3;
         r.dir(3, 1.0);
         r.bounds(3, -1e12, 1e12);
       },
       1, 1, 0, 0.6, 0, 0, 0.3, kAny, nullptr},
      {"SuperbasicAtItsBoundMovingOutSkipsTheBasicTest",
       [](RatioModel& r) {
         // Column 3 sits at its lower bound and moves down, so the step is already zero. Column 1
         // would block at zero too, but the basic test is not reached: CritIndx_Basic is 0 and the
         // degeneracy counters keep their values.
         r.dir(3, -1.0);
         r.bounds(3, 0.0, 5.0);
         r.f().Tangent(1) = 1.0;
         r.bounds(1, -1.0, 0.0);
         r.m().Degenerate = 1;
         r.m().NumDegIter = 3;
       },
       1, 1, 0, 0.0, 3, 0, kAny, 0.0,
       [](RatioModel& r) {
         EXPECT_EQ(r.m().NumDegIter, 3);
         EXPECT_EQ(r.m().Degenerate, 1);
       }},
  };
}

class RatioTable : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTable, LimitsCriticalColumnAndTrialStep) {
  const RatioCase& c = GetParam();
  RatioModel r;
  c.setup(r);
  r.run(c.super, c.basic, c.unit);
  const auto& m = r.m();
  EXPECT_EQ(m.StepMax_Column, c.step_max_column);
  EXPECT_EQ(m.Critical_Column, c.critical);
  if (c.critical != 0 || c.crit_indx_basic != 0) {
    EXPECT_EQ(m.CritIndx_Basic, c.crit_indx_basic);
  }
  if (!std::isnan(c.step_test)) {
    EXPECT_EQ(m.StepTest, c.step_test);
  }
  if (!std::isnan(c.step_max_super)) {
    EXPECT_EQ(m.StepMax_Super, c.step_max_super);
  }
  if (c.check) c.check(r);
  EXPECT_EQ(r.tmi().StopLevel, 0);
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, RatioTable, ::testing::ValuesIn(ratio_cases()),
    [](const ::testing::TestParamInfo<RatioCase>& i) { return i.param.name; });

// A basic variable within its tolerance of the bound it moves to.
struct DegenerateCase {
  std::string name;
  int column;           // 2 (structural) or 7 (slack of row 3)
  bool fixed;
  int phase;
  // Decides whether a slack that blocks in phase 0 keeps its status, as the last two cases show.
  int newphase0;
  int degenerate_after;
  int slack_status_after;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class DegenerateStep : public ::testing::TestWithParam<DegenerateCase> {};

// The raw ratio would be 1e-7 / 1, a tiny positive step. Since the variable is within its
// tolerance, the step becomes exactly zero and the variable is moved onto the bound, so the error
// of 1e-7 is not carried along.
TEST_P(DegenerateStep, PutsTheColumnOnItsBoundWithAZeroStep) {
  const DegenerateCase& c = GetParam();
  RatioModel r;
  auto& f = r.f();
  steepest(r);
  r.tmi().Opt_Phase = c.phase;
  r.tmi().NEWPHASE0 = c.newphase0;
  r.dir(3, 1.0);
  r.bounds(3, -1e12, 1e12);
  const int j = c.column;
  // A fixed column gets both bounds at -1. It still blocks, but it does not turn degeneracy mode
  // on.
  r.bounds(j, -1.0, c.fixed ? -1.0 : 10.0);
  if (j == 7) {
    f.Omin(7) = -2.0;  // the working bound -1 is a phase-0 artificial one
    f.SlackStatus(3) = 1;
    r.m().SlackStatusCount = 1;
  }
  f.XSol(j) = -1.0 + 1e-7;
  f.Tangent(j) = -1.0;
  r.run();
  EXPECT_EQ(r.m().StepMax_Column, 0.0);
  EXPECT_EQ(r.m().Critical_Column, j);
  EXPECT_EQ(f.XSol(j), -1.0);
  EXPECT_EQ(r.m().Degenerate, c.degenerate_after);
  EXPECT_EQ(f.SlackStatus(3), c.slack_status_after);
  // Losing the status brings back the original lower bound: Xmin goes from the artificial -1 to
  // the -2 kept in Omin. With the status kept, this is not checked.
  if (c.slack_status_after == 0 && j == 7) {
    EXPECT_EQ(f.Xmin(7), -2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, DegenerateStep,
    ::testing::Values(
        DegenerateCase{"StructuralStartsDegeneracyMode", 2, false, 2, 1, 1, 0},
        DegenerateCase{"FixedVariableLeavesTheStateAlone", 2, true, 2, 1, 0, 0},
        DegenerateCase{"Phase0SlackLosesItsStatus", 7, false, 0, 0, 1, 0},
        DegenerateCase{"Phase0SlackKeepsItsStatusWithNewPhase0", 7, false, 0,
                       1, 1, 1}),
    [](const ::testing::TestParamInfo<DegenerateCase>& i) {
      return i.param.name;
    });

// Counting mode: degenerate ratio tests before breaking starts.
struct CountingCase {
  std::string name;
  int num_deg_iter;
  bool new_basis;
  bool neg_curve;
  int iter_after;
  int degenerate_after;
  int degen_mtd_after;
};
void PrintTo(const CountingCase& c, std::ostream* os) { *os << c.name; }

class CountingMode : public ::testing::TestWithParam<CountingCase> {};

// With a count of 2 the fixed column leaves it at 2, unless the basis is new, which makes it 3. At
// a count of 0 the mode ends. With a negative curvature direction the test does count, and the 3
// exceeds a limit of two, so DegenMtd becomes 1.
TEST_P(CountingMode, FixedCriticalColumnsDoNotCount) {
  const CountingCase& c = GetParam();
  RatioModel r;
  auto& m = r.m();
  // run(0, 1, 1) leaves out the superbasic test, so the limit that test would have supplied is set
  // by hand.
  m.StepMax_Super = 1e12;
  m.Degenerate = 1;
  m.NumDegIter = c.num_deg_iter;
  m.NewBasis = c.new_basis ? 1 : 0;
  m.NegCurveDir = c.neg_curve ? 1 : 0;
  r.bounds(1, 0.0, 0.0);  // fixed, at its bound, blocks a zero step
  r.f().Tangent(1) = 1.0;
  r.run(0, 1, 1);
  EXPECT_EQ(m.NumDegIter, c.iter_after);
  EXPECT_EQ(m.Degenerate, c.degenerate_after);
  EXPECT_EQ(m.DegenMtd, c.degen_mtd_after);
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, CountingMode,
    ::testing::Values(CountingCase{"LaterStepIsNotCounted", 2, false, false, 2,
                                   1, 0},
                      CountingCase{"NewBasisCountsIt", 2, true, false, 3, 1, 0},
                      CountingCase{"FirstStepEndsTheMode", 0, false, false, 0,
                                   0, 0},
                      CountingCase{"NegativeCurvatureBreaksAfterTwo", 2, false,
                                   true, 3, 1, 1}),
    [](const ::testing::TestParamInfo<CountingCase>& i) {
      return i.param.name;
    });

// Degeneracy breaking: column 1 sits at its upper bound and moves to it,
// column 2 sits at its lower bound and moves away, superbasic 3 sits at its
// lower bound; the limit of five counted tests is used up.
class Breaking : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& m = r.m();
    m.StepMax_Super = 1e12;
    m.Degenerate = 1;
    // The next counted test is the sixth, one more than the limit, so the first step() already
    // goes into breaking.
    m.NumDegIter = 5;
    r.bounds(1, -5.0, 0.0);
    r.f().Tangent(1) = 1.0;
    r.bounds(2, 0.0, 5.0);
    r.f().Tangent(2) = 2.0;
    // Column 7 is well inside its bounds and must not appear in the list of degenerate columns,
    // although it moves.
    r.bounds(7, -5.0, 5.0);
    r.f().Tangent(7) = 0.5;
    r.bounds(3, 0.0, 5.0);
    r.f().Tangent(3) = 1.0;
  }
  void step() { r.run(0, 1, 1); }
  // Reads the used part of DegCol. An entry is the column number, negative when the column sits at
  // its lower bound.
  std::vector<int> degcol() {
    std::vector<int> v;
    for (int i = 1; i <= r.m().NumDegVar; ++i) v.push_back(r.f().DegCol(i));
    return v;
  }
  RatioModel r;
  // Produces the same random distances as the code under test, so a test has to ask for them in
  // the order in which that code draws them.
  Draws draws{12345};
};

TEST_F(Breaking, FirstBreakingStepListsTheDegenerateColumnsAndTakesAStep) {
  const double d1 = draws.first_listing();
  const double d2 = draws.first_listing();
  step();
  const auto& m = r.m();
  const auto& f = r.f();
  // The real step is zero, yet the distances change as if a step of d1 had been taken. Column 1
  // uses up its distance d1 and drops to 0, column 2 moves away at rate 2 and gains 2 * d1, and
  // column 3 gains 1 * d1 without a draw of its own.
  EXPECT_EQ(degcol(), (std::vector<int>{1, -2, -3}));
  EXPECT_EQ(f.DegBnd(1), 0.0);
  EXPECT_EQ(f.DegBnd(2), d2 + 2.0 * d1);
  EXPECT_EQ(f.DegBnd(3), d1);
  EXPECT_EQ(m.DegenMtd, 1);
  EXPECT_EQ(m.Degenerate, 1);
  EXPECT_EQ(m.NumDegIter, 6);
  EXPECT_EQ(m.Critical_Column, 1);
  EXPECT_EQ(m.CritIndx_Basic, 0);
  EXPECT_EQ(m.CritVal_Column, 0.0);
  EXPECT_EQ(m.StepMax_Column, 0.0);
  EXPECT_EQ(m.InvertMode, 3);
  EXPECT_EQ(m.OneDim_Max, 1);
  EXPECT_EQ(m.OneDim_OK, 1);
}

// After the first step column 1 has distance 0 and still moves to its bound, so the second step
// would be zero again. The column is therefore moved to the end of the list, where it alone forms
// level 2 with a new distance.
TEST_F(Breaking, ZeroDistanceOpensANewLevelWithAFreshDistance) {
  const double d1 = draws.first_listing();
  draws.first_listing();
  const double d3 = draws.new_level();
  step();
  step();
  const auto& m = r.m();
  const auto& f = r.f();
  EXPECT_EQ(m.DegLevel, 2);
  // Level 2 starts at position 3, so positions 1 and 2 belong to level 1. Column 3 took the first
  // position when column 1 left it.
  EXPECT_EQ(m.DegStart, 3);
  EXPECT_EQ(f.DegStack(2), 3);
  EXPECT_EQ(degcol(), (std::vector<int>{-3, -2, 1}));
  EXPECT_EQ(f.DegBnd(1), d1);  // the entry moved down keeps its distance
  EXPECT_EQ(f.DegBnd(3), 0.0);  // the new level's step used up d3
  EXPECT_GT(d3, 1.0);
  EXPECT_EQ(m.StepMax_Column, 0.0);
  EXPECT_EQ(m.InvertMode, 3);
}

struct LevelDownCase {
  std::string name;
  double tangent2;  // column 2 at its lower bound: negative moves to it
  int degenerate_after;
  int critical_after;
};
void PrintTo(const LevelDownCase& c, std::ostream* os) { *os << c.name; }

// Combines the prepared degenerate state with a parameter; the parameter decides whether level 1
// has a blocking column once level 2 has none.
class BreakingLevels : public Breaking,
                       public ::testing::WithParamInterface<LevelDownCase> {};

TEST_P(BreakingLevels, LevelWithoutBlockingEntriesFallsBack) {
  const LevelDownCase& c = GetParam();
  r.tmi().LODEGI = 1;
  step();
  step();
  ASSERT_EQ(r.m().DegLevel, 2);
  r.f().Tangent(1) = -1.0;  // the level-2 entry now moves away
  // With -2 column 2 moves to its lower bound and blocks on level 1. With 2 it moves away, as
  // columns 1 and 3 do, so nothing blocks and the mode ends.
  r.f().Tangent(2) = c.tangent2;
  step();
  const auto& m = r.m();
  EXPECT_EQ(m.DegLevel, 1);
  EXPECT_EQ(m.Degenerate, c.degenerate_after);
  EXPECT_EQ(m.Critical_Column, c.critical_after);
  EXPECT_EQ(r.count_containing("Degeneracy level reduced to"), 1);
  if (c.degenerate_after == 0) {
    EXPECT_EQ(m.NumDegVar, 0);
    EXPECT_EQ(r.count_containing("Break through in MaxStep_Degenerate."), 1);
  } else {
    EXPECT_EQ(m.CritVal_Column, 0.0);
    // Position 2 of the list is column 2. Its distance is divided by the rate to get the step and
    // then reduced by rate times step, so rounding can leave a remainder and an exact zero is not
    // required.
    EXPECT_NEAR(r.f().DegBnd(2), 0.0, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MaxStep, BreakingLevels,
    ::testing::Values(LevelDownCase{"LowerLevelBlocks", -2.0, 1, 2},
                      LevelDownCase{"BreakThroughEndsTheMode", 2.0, 0, 0}),
    [](const ::testing::TestParamInfo<LevelDownCase>& i) {
      return i.param.name;
    });

class LevelOverflow : public Breaking,
                      public ::testing::WithParamInterface<bool> {};

// The tangents do not change, so column 1 is blocked at distance 0 again after each step and every
// further step opens one more level. Ten levels fit, and the eleventh step has to start over.
TEST_P(LevelOverflow, EleventhLevelRestartsDegeneracyHandling) {
  const bool restart_ok = GetParam();
  for (int k = 1; k <= 10; ++k) {
    step();
    ASSERT_EQ(r.m().DegLevel, k);
  }
  EXPECT_FALSE(r.has_error(15));
  // The permission is good for one restart and is 0 afterwards in both cases. Without it, the same
  // restart also raises error 15 and sets StopLevel.
  r.tmi().DegRestart_OK = restart_ok ? 1 : 0;
  step();
  const auto& m = r.m();
  EXPECT_EQ(r.has_error(15), !restart_ok);
  EXPECT_EQ(r.tmi().StopLevel != 0, !restart_ok);
  EXPECT_EQ(r.tmi().DegRestart_OK, 0);
  EXPECT_EQ(r.count_containing(
                "Degeneracy level too high. Restarting degeneracy breaking."),
            1);
  // The ordinary test ran again and found the zero step of column 1.
  EXPECT_EQ(m.DegLevel, 1);
  // The list and the counter are cleared, but Degenerate is 1 because the repeated ordinary test
  // meets the zero step of column 1 and enters counting mode anew.
  EXPECT_EQ(m.DegenMtd, 0);
  EXPECT_EQ(m.NumDegVar, 0);
  EXPECT_EQ(m.NumDegIter, 0);
  EXPECT_EQ(m.Degenerate, 1);
  EXPECT_EQ(m.Critical_Column, 1);
  EXPECT_EQ(m.StepMax_Column, 0.0);
}

INSTANTIATE_TEST_SUITE_P(MaxStep, LevelOverflow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "RestartAllowed" : "InternalError";
                         });

TEST_F(Breaking, DistanceOfANonCriticalEntryGoingNegativeIsAnInternalError) {
  // Old phase 0: the fixed column 2 stays within its tolerance at the full
  // step, so the scan skips it, but the shrink of the distances does not.
  r.tmi().Opt_Phase = 0;
  r.tmi().NEWPHASE0 = 0;
  // Column 2 is fixed and moves at rate 5, so a step of length s takes 5 * s off its distance. The
  // tolerance of 10 is wide enough to hide this movement from the scan, which is how the distance
  // can drop below zero although another column is the critical one.
  r.bounds(2, 0.0, 0.0);
  r.f().Tangent(2) = 5.0;
  r.f().ColAcc(2) = 10.0;
  step();
  EXPECT_TRUE(r.has_error(78901));
  EXPECT_EQ(r.count_containing("This was NOT the critical variable"), 1);
  EXPECT_NE(r.tmi().StopLevel, 0);
}

}  // namespace
