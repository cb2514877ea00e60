// The iteration driver's companions on a bare root record: the line-search
// classes and the counters of the run statistics, the mode switch with its
// quick-mode stops, the iteration-log line and the unboundedness scan of the
// final solution.
#include "optimize/companions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using talvex::Talvex_Internal_Model;

class Companions : public memtest::RootFixture {
 protected:
  Talvex_Internal_Model& tim() { return *tmi().TIM; }
  // A model without rows in phase 2, in steepest descent.
  void SetUp() override {
    memtest::RootFixture::SetUp();
    tmi().Opt_Phase = 2;
    tmi().IntStat = 22;
    tim().Model_Type = 2;
    tim().Src_Mode = 3;
    tim().ObjDir = 1;
    tim().Best_Obj = 1e30;
    tim().Best_Sinf = 1e30;
  }
};

struct ClassCase {
  const char* label;
  bool degenerate, ok, max;
  double step;
  int newton_its;
  bool tighten;
  double slope;
  int expected;
};

TEST_F(Companions, LineSearchClassesAndTheirBadCount) {
  const ClassCase cases[] = {
      {"Degenerate", true, true, true, 1.0, 0, false, -1.0, 6},
      {"GoodBounded", false, true, true, 1.0, 0, false, -1.0, 1},
      {"GoodCurved", false, true, false, 0.5, 0, false, -1.0, 2},
      {"SlowNewton", false, false, false, 0.5, 2, false, -1.0, 3},
      {"SlowBoundedBasic", false, false, false, 0.5, 0, true, -1.0, 4},
      {"SlowNoConvergence", false, false, false, 0.5, 0, false, -1.0, 5},
      {"BadObjective", false, false, false, 0.0, 1, false, -1.0, 7},
      {"BadObjectiveUphill", false, false, false, 0.0, 0, false, 1.0, 7},
      {"BoundedBasic", false, false, false, 0.0, 0, true, -1.0, 8},
      {"NoConvergence", false, false, false, 0.0, 0, false, -1.0, 9},
  };
  for (const ClassCase& c : cases) {
    tim().Degenerate = c.degenerate;
    tim().OneDim_OK = c.ok;
    tim().OneDim_Max = c.max;
    tim().StepOpt = c.step;
    tim().Max_NwtIt = c.newton_its;
    tim().DO_Tighten = c.tighten;
    tim().Slope = c.slope;
    tim().Cnt_BadLS = 4;
    tim().StallCountIter = 0;
    talvex::collect_statistics(tmi());
    EXPECT_EQ(tim().LS_Class, c.expected) << c.label;
    EXPECT_EQ(tim().Cnt_BadLS, c.expected <= 2 ? 0 : 5) << c.label;
    const bool stalling = c.expected >= 7 && c.expected <= 9;
    EXPECT_EQ(tim().StallCountIter, stalling ? 1 : 0) << c.label;
  }
}

// An LP search that moved and ended on the objective of one of the two
// moved searches before it stalls, but only against searches of its own
// phase: phase 1 measures the sum of infeasibilities, not the objective.
struct ReturnCase {
  const char* label;
  struct Search {
    int phase;
    double value;
  } searches[3];
  int stalls;  // StallCountIter after the third search
};

TEST_F(Companions, LpSearchBackAtAnEarlierValueStallsWithinItsPhase) {
  const ReturnCase cases[] = {
      {"cycle in phase 2", {{2, 3.0}, {2, 1.0}, {2, 3.0}}, 1},
      {"cycle in phase 1", {{1, 3.0}, {1, 1.0}, {1, 3.0}}, 1},
      {"phase 2 at a phase-1 value", {{1, 3.0}, {1, 1.0}, {2, 3.0}}, 0},
      {"phase 2 at the last phase-1 value", {{1, 3.0}, {1, 1.0}, {2, 1.0}},
       0},
      {"new values", {{2, 3.0}, {2, 1.0}, {2, 0.5}}, 0},
  };
  tmi().TUM->LinearModel = 1;
  tim().OneDim_OK = 1;
  tim().OneDim_Max = 1;
  tim().StepOpt = 1.0;
  for (const ReturnCase& c : cases) {
    // A new round of the driver: no search remembered yet.
    tmi().Obj_End_Last = tmi().Obj_End_Before = std::nan("");
    tim().StallCountIter = 0;
    for (const ReturnCase::Search& s : c.searches) {
      tmi().Opt_Phase = s.phase;
      tim().Object_Val = s.value;
      talvex::collect_statistics(tmi());
    }
    EXPECT_EQ(tim().StallCountIter, c.stalls) << c.label;
  }
}

TEST_F(Companions, ShortStepAtTheBoundIsAtMostNinetyFivePercent) {
  tim().OneDim_OK = 1;
  tim().OneDim_Max = 1;
  tim().Cnt_Short = 2;
  tim().StepOpt = 0.95;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Cnt_Short, 3);
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Cnt_Short, 3);  // never above 3
  tim().StepOpt = 0.96;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Cnt_Short, 2);
}

TEST_F(Companions, TenthSearchWithoutANewBestLowersTheFeasibilityTolerance) {
  tmi().Opt_Phase = 1;
  tmi().RTNWMI = 4e-10;
  tim().NumRow = 1;
  tim().OneDim_OK = 1;
  tim().StepOpt = 0.5;
  tim().Best_Sinf = 0.0;
  tim().Object_Val = 1.0;  // worse than the best
  tim().Tol_Feas = 1e-6;
  tim().Tol_Feas_Max_Cur = 1e-6;
  for (int k = 1; k <= 9; ++k) talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().StallCountBest, 9);
  EXPECT_EQ(tim().Tol_Feas, 1e-6);
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().StallCountBest, 10);
  EXPECT_DOUBLE_EQ(tim().Tol_Feas, 1e-7);
  // Never below the minimal tolerance.
  tim().Tol_Feas = 5e-10;
  for (int k = 1; k <= 10; ++k) talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Tol_Feas, 4e-10);
  // A degenerate search does not count.
  tim().Degenerate = 1;
  const int before = tim().StallCountBest;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().StallCountBest, before);
  EXPECT_EQ(tim().LS_Class, 6);
}

TEST_F(Companions, FailedSearchesChooseTheLargePivotChange) {
  tmi().LFONEB = 3;
  tim().OneDim_OK = 0;
  tim().StepOpt = 0.0;
  tim().Critical_Column = 0;
  talvex::collect_statistics(tmi());
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().InvertMode, 1);
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Cnt_OneDim_Bad, 3);
  EXPECT_EQ(tim().InvertMode, 11);
  // An accepted search lowers the count and asks for a plain reinversion.
  tim().OneDim_OK = 1;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tim().Cnt_OneDim_Bad, 2);
  EXPECT_EQ(tim().InvertMode, 1);
}

TEST_F(Companions, QuickModeTurnsOffOnceTheUserObjectiveLimitIsPassed) {
  tmi().RVOBJL = 5.0;
  tim().ObjDir = -1;  // maximisation: the internal limit is -5
  tim().Object_Val = -4.0;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tmi().RVOBJL, 5.0);
  tim().Object_Val = -5.0;
  talvex::collect_statistics(tmi());
  EXPECT_EQ(tmi().RVOBJL, 1.234e34);
  EXPECT_EQ(tmi().LFMXP4, 1073741823);
}

// Steepest descent with every condition of the quasi-Newton switch met.
void ready_for_quasi_newton(talvex::Talvex_Model_Info& t) {
  Talvex_Internal_Model& m = *t.TIM;
  m.Src_Mode = 3;
  m.Cnt_MdlStep = t.LIM_MDLSTEP;
  m.Cnt_BasChng = 0;
  m.Linear = 0;
  m.OneDim_OK = 1;
  m.Old_Rgra_OK = 1;
  m.New_Rgra_OK = 1;
  m.StepOpt = 1.0;
  m.Slope = -1.0;
}

TEST_F(Companions, QuickModeStopsWhereQuasiNewtonWouldStart) {
  tmi().LSNOP2 = 1;
  tmi().Opt_Phase = 1;
  ready_for_quasi_newton(tmi());
  int32_t stop = 0;
  talvex::mode_switch_test(tmi(), stop);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(tmi().IntStat, 16);
  EXPECT_EQ(tim().Src_Mode, 3);

  // Phase 2: only after LIM_MDLSTEP + LFMXP4 interior steps.
  tmi().Opt_Phase = 2;
  tmi().IntStat = 22;
  tmi().LFMXP4 = 3;
  tim().Cnt_MdlStep = tmi().LIM_MDLSTEP + 3;
  talvex::mode_switch_test(tmi(), stop);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(tmi().IntStat, 17);
}

TEST_F(Companions, LinearModelAndBoundStepsWithoutSlpStayInSteepestDescent) {
  tmi().LSESLP = 0;
  ready_for_quasi_newton(tmi());
  tim().Cnt_MaxStep = tmi().LIM_MAXSTEP;
  tim().Linear = 1;
  int32_t stop = 0;
  talvex::mode_switch_test(tmi(), stop);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(tim().Src_Mode, 3);
}

TEST_F(Companions, QuasiNewtonFallsBackWhenItsEstimateIsYoung) {
  tim().Src_Mode = 4;
  tim().NumSup = 0;  // min(LFMXQN, NumSup) = 0
  tim().Rhes_Age = 0;
  tim().Cnt_MaxStep = 0;
  tim().Cnt_MdlStep = 1;
  int32_t stop = 0;
  talvex::mode_switch_test(tmi(), stop);
  EXPECT_EQ(tim().Src_Mode, 3);
  EXPECT_EQ(tim().Cnt_MdlStep, 0);
  EXPECT_EQ(tim().Log_Freq, tmi().LFILOG);
}

TEST_F(Companions, PhaseTwoLogLineShowsTheUserObjectiveAndNoInfeasibilities) {
  tim().ObjDir = -1;
  tim().Object_Val = -36.0;
  tim().MaxRgra = 0.5;
  tim().NumSup_OneDim = 2;
  tim().StepOpt = 1.0;
  tim().OneDim_OK = 1;
  tim().SlackStatusCount = 7;
  tmi().IterCount = 4;
  double last = 0.0;
  forget_lines();
  talvex::print_iterationlog(tmi(), false, last);
  EXPECT_EQ(tmi().IterCount, 5);
  EXPECT_TRUE(
      has_line("       5   3          3.6000000000E+01 5.0E-01      "
               " 2 1.0E+00       F  T"))
      << ::testing::PrintToString(lines());
  // The final line of a model ends after the superbasic count.
  tmi().IntStat = 3;
  tim().NumSup = 4;
  forget_lines();
  talvex::print_iterationlog(tmi(), true, last);
  EXPECT_TRUE(
      has_line("       6   3          3.6000000000E+01 5.0E-01       4"))
      << ::testing::PrintToString(lines());
}

TEST_F(Companions, AUserValueOfExactlyTheHugeBoundIsUnbounded) {
  tmi().TUM->NumVar = 2;
  talvex::allocate_rvec(tmi(), talvex::tum::Xusr, 3);
  tmi().TUM_F->Xusr(1) = 1.0;
  tmi().TUM_F->Xusr(2) = -tmi().VarLimit;
  tmi().TUM_F->Xusr(3) = tmi().VarLimit;
  tmi().Opt_Phase = 0;  // ends right after the scan
  tmi().IntStat = 3;
  talvex::finalsolution(tmi());
  EXPECT_EQ(tmi().IntStat, 9);
  EXPECT_EQ(tmi().TUM->Unbnd_Index, 2);
}

}  // namespace
