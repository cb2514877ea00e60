// Entering the SLP mode and the bookkeeping after each SLP step: the trust
// box, the iteration limit and the requests for SQP or steepest descent.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "slp_fixture.h"
#include "tvslp/tvslp.h"

namespace {

using namespace talvex;
using slptest::SlpModel;

TEST(SwitchToSlp, EntersTheModeWhenEnabledAndAlwaysClearsTheRequests) {
  // Entering: mode 2, a fresh limit of 25, the SLP log frequency and an
  // undefined box; disabled: only the plain log frequency.
  for (int enabled : {1, 0}) {
    SCOPED_TRACE(enabled);
    SlpModel s(0, 1);
    Talvex_Internal_Model& m = s.m();
    s.t().LSESLP = enabled;
    s.t().LORHES = 1;
    s.t().LFILOS = 7;
    s.t().LFILOG = 3;
    m.Src_Mode = 4;
    m.MaxSLPIter = 300;
    m.MaxBound_Defined = 1;
    m.SLP2SQP = 1;
    m.SQP_Dir = 1;
    m.ESize_Rhes = 5;
    m.Mode_Entry_Flag = 0;
    m.Cnt_SLP_Full = 2;
    switch2slp(s.t());
    EXPECT_EQ(m.Src_Mode, enabled ? 2 : 4);
    EXPECT_EQ(m.MaxSLPIter, enabled ? 25 : 300);
    EXPECT_EQ(m.Log_Freq, enabled ? 7 : 3);
    EXPECT_EQ(m.Mode_Entry_Flag, enabled);
    EXPECT_EQ(m.MaxBound_Defined, 1 - enabled);
    EXPECT_EQ(m.SLP2SQP, 0);
    EXPECT_EQ(m.Cnt_SLP_Full, 0);
    EXPECT_EQ(m.SQP_Dir, 0);
    EXPECT_EQ(m.ESize_Rhes, 0);
    EXPECT_EQ(s.has_line(" Switch from Quasi-Newton to SLP."), enabled == 1);
  }
}

TEST(SlpSetup, ClearsTheIterationCountAndTheRunningFlag) {
  SlpModel s(0, 1);
  s.m().Cnt_SLP_Iter = 12;
  s.m().In_LP = 1;
  slp_setup(s.t());
  EXPECT_EQ(s.m().Cnt_SLP_Iter, 0);
  EXPECT_EQ(s.m().In_LP, 0);
}

// One line search as after_slp sees it, and what it leaves behind.
struct AfterCase {
  const char* name;
  bool ok, at_max;
  double s, rate;
  int reinv;
  bool box_defined;
  double box;
  int iter;
  double slope, dobj;  // Slope and |Object_Base - Object_Val|
  bool unbounded = false;
  int model_type = 3, phase = 2, bad = 0;
};

TEST(AfterSlp, AdaptsBoxAndLimitAndRequestsSqp) {
  const AfterCase c[] = {
      // T = 1, half step: the limit stays 25 (max(12, 25), min(25, 37)).
      {"half step", true, false, 0.5, 0.175, 0, true, 2.0, 25, -2.0, 1.0},
      // S = 0.05 defines the box from the tangent and cuts the limit to
      // trunc(100 sqrt(0.05)) = 22.
      {"short step", true, false, 0.05, 0.175, 0, false, 0.0, 100, -2.0, 0.1},
      // A Newton rate of 0 gives the largest target factor 2.
      {"rate zero", true, false, 1.0, 0.0, 0, true, 1.0, 25, -2.0, 2.0},
      // Achieved change far below the predicted one: nonlinear, to SQP.
      {"nonlinear", true, false, 1.0, 0.0, 0, true, 1.0, 25, -2.0, 0.5},
      // A full step leaves an undefined box undefined.
      {"full step, no box", true, false, 1.0, 0.175, 0, false, 0.0, 25, -2.0,
       2.0},
      {"unbounded ray", true, false, 1.0, 0.175, 0, true, 3.0, 40, -2.0, 2.0,
       true},
      // A failed search: T := max(0.5 min(1, max(S, 0.5)), 0.25).
      {"failed search", false, false, 0.3, 0.175, 0, true, 4.0, 40, -2.0, 0.1},
      // At the maximal step T = max(2, min(1, 2)) = 2, halved for the
      // reinversion.
      {"maximal step, reinverted", true, true, 1.0, 0.0875, 1, true, 1.0, 25,
       -2.0, 2.0},
      // The linear-feasibility model in phase 1 never asks for SQP.
      {"linear feasibility", true, false, 1.0, 0.0, 0, true, 1.0, 25, -2.0, 0.5,
       false, 1, 1, 10},
      {"poor line searches", true, false, 1.0, 0.175, 0, true, 1.0, 25, -2.0,
       2.0, false, 3, 2, 10},
      {"limit capped", true, false, 1.0, 0.0, 0, true, 1.0, 900, -2.0, 2.0},
      {"limit floor", true, false, 0.001, 0.175, 0, true, 1.0, 25, -2.0, 0.002},
      // Works well, but the step was tiny: SQP.
      {"small good step", true, false, 0.005, 0.0875, 0, true, 1.0, 25, -2.0,
       0.01},
  };
  const double box_after[] = {2.0, 1.0, 2.0, 2.0, 0.0, 3.0, 1.0,
                              1.0, 2.0, 1.0, 2.0, 1.0, 2.0};
  const bool defined_after[] = {true, true, true, true, false, true, true,
                                true, true, true, true, true,  true};
  const int iter_after[] = {25, 22, 35, 35,   25, 40, 25,
                            25, 35, 25, 1000, 10, 10};
  const bool to_sqp[] = {false, false, false, true,  false, true, false,
                         false, false, true,  false, false, true};
  static_assert(std::size(box_after) == std::size(c));
  for (size_t k = 0; k < std::size(c); ++k) {
    const AfterCase& a = c[k];
    SCOPED_TRACE(a.name);
    SlpModel s(0, 1);
    Talvex_Internal_Model& m = s.m();
    s.f().Tangent(1) = 0.5;
    s.f().Vari(1) = 1;  // box weight 1/2: an initial box of 1
    m.OneDim_OK = a.ok;
    m.OneDim_Max = a.at_max;
    m.StepOpt = a.s;
    m.RateRelMax = a.rate;
    m.Cnt_OndReinv = a.reinv;
    m.MaxBound_Defined = a.box_defined;
    m.MaxBound = a.box;
    m.MaxSLPIter = a.iter;
    m.Slope = a.slope;
    m.Object_Base = 10.0;
    m.Object_Val = 10.0 - a.dobj;
    m.UnbndRay = a.unbounded;
    m.Model_Type = a.model_type;
    s.t().Opt_Phase = a.phase;
    m.Cnt_OneDim_Bad = a.bad;
    m.SLP2SQP = 0;
    after_slp(s.t());
    EXPECT_DOUBLE_EQ(m.MaxBound, box_after[k]);
    EXPECT_EQ(m.MaxBound_Defined != 0, defined_after[k]);
    EXPECT_EQ(m.MaxSLPIter, iter_after[k]);
    EXPECT_EQ(m.SLP2SQP != 0, to_sqp[k]);
    EXPECT_EQ(m.SLP2Steep, 0);
    EXPECT_NEAR(m.DObject_Last, a.dobj, 1e-12);
  }
}

TEST(AfterSlp, ThreeShortFailuresInASmallBoxForceSteepestDescent) {
  SlpModel s(0, 1);
  Talvex_Internal_Model& m = s.m();
  auto search = [&](bool ok) {
    m.OneDim_OK = ok;
    m.StepOpt = 0.005;
    m.RateRelMax = 0.175;
    m.MaxBound_Defined = 1;
    m.MaxBound = 0.05;
    m.MaxSLPIter = 25;
    after_slp(s.t());
  };
  search(false);
  search(false);
  EXPECT_EQ(m.SLP2Steep, 0);
  search(true);  // a success in between starts the count again
  EXPECT_EQ(m.Cnt_SLP_Short, 0);
  search(false);
  search(false);
  EXPECT_EQ(m.SLP2Steep, 0);
  EXPECT_EQ(s.count_containing("Force switch to Steepest Descend"), 0);
  search(false);
  EXPECT_EQ(m.SLP2Steep, 1);
  EXPECT_EQ(m.Cnt_SLP_Short, 3);
  // Nothing else is adapted on the forcing call.
  EXPECT_EQ(m.MaxBound, 0.05);
  EXPECT_EQ(m.MaxSLPIter, 25);
  EXPECT_EQ(s.count_containing("Cnt_SLP_Short="), 1);
  EXPECT_EQ(s.count_containing("Force switch to Steepest Descend"), 1);
  // The next call clears the request.
  search(true);
  EXPECT_EQ(m.SLP2Steep, 0);
}

TEST(AfterSlp, LargeBoxOrLongStepDoesNotCountAsShort) {
  struct Case {
    double box, s;
  };
  for (const Case c : {Case{0.5, 0.005}, Case{0.05, 0.02}}) {
    SlpModel s(0, 1);
    Talvex_Internal_Model& m = s.m();
    m.Cnt_SLP_Short = 2;
    m.OneDim_OK = 0;
    m.StepOpt = c.s;
    m.RateRelMax = 0.175;
    m.MaxBound_Defined = 1;
    m.MaxBound = c.box;
    m.MaxSLPIter = 25;
    after_slp(s.t());
    EXPECT_EQ(m.Cnt_SLP_Short, 0);
    EXPECT_EQ(m.SLP2Steep, 0);
  }
}

// The crawl: every line search takes the whole SLP step (or more) at the
// maximal step, the objective changes as the linear model predicted, and
// the refactorization each search needed halves the target factor 2 back
// to 1, so a box of 4e-4 never grows. The third such step in a row hands
// over to SQP; the box and the limit are adapted as before.
struct FullStep {
  bool ok;
  double s;
  int reinv;
  double box;
  double achieved;  // DObject_Last / |Slope * S|
};

void after_full_step(slptest::SlpModel& s, const FullStep& f) {
  Talvex_Internal_Model& m = s.m();
  m.OneDim_OK = f.ok;
  m.OneDim_Max = 1;
  m.StepOpt = f.s;
  m.RateRelMax = 0.01;  // no Newton iteration: the target factor is 2
  m.Cnt_OndReinv = f.reinv;
  m.MaxBound_Defined = 1;
  m.MaxBound = f.box;
  m.MaxSLPIter = 25;
  m.Slope = -0.05;
  m.Object_Base = -26.9;
  m.Object_Val = -26.9 - f.achieved * 0.05 * f.s;
  after_slp(s.t());
}

TEST(AfterSlp, FullPredictedStepsInASmallBoxThatDoesNotGrowHandOverToSqp) {
  slptest::SlpModel s(0, 1);
  s.t().LOSLP = 1;
  Talvex_Internal_Model& m = s.m();
  // A failed search that went past the full step counts as well: T =
  // max(0.5 max(2, min(2.08, 2)), 0.25) = 1.
  const FullStep crawl[] = {{true, 1.66, 1, 4e-4, 0.9998},
                            {false, 2.08, 0, 4e-4, 0.9998},
                            {true, 1.0, 1, 4e-4, 0.9997}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    after_full_step(s, crawl[k]);
    EXPECT_EQ(m.Cnt_SLP_Full, k + 1);
    EXPECT_EQ(m.SLP2SQP != 0, k == 2);
    EXPECT_DOUBLE_EQ(m.MaxBound, 4e-4);
  }
  EXPECT_EQ(s.count_containing("full steps in a box that does not grow"), 1);
}

TEST(AfterSlp, ShortMispredictedOrGrowingStepsStartTheCountAgain) {
  // Each after two counted steps: the count starts again and SLP stays.
  struct Case {
    const char* name;
    FullStep f;
  };
  const Case c[] = {
      // No refactorization: T = 2 and the box grows.
      {"box grows", {true, 1.0, 0, 4e-4, 0.9998}},
      // The box is not small.
      {"large box", {true, 1.0, 1, 0.1, 0.9998}},
      // Half the step: T = min(2, max(0.5, 0.5)), halved to 0.25.
      {"short step", {true, 0.5, 1, 4e-4, 0.9998}},
      // The objective changed 2 % less than predicted.
      {"mispredicted", {true, 1.0, 1, 4e-4, 0.98}},
      {"more than predicted", {true, 1.0, 1, 4e-4, 1.02}},
  };
  for (const Case& k : c) {
    SCOPED_TRACE(k.name);
    slptest::SlpModel s(0, 1);
    s.m().Cnt_SLP_Full = 2;
    after_full_step(s, k.f);
    EXPECT_EQ(s.m().Cnt_SLP_Full, 0);
    EXPECT_EQ(s.m().SLP2SQP, 0);
  }
}

TEST(AfterSlp, TracingSquareSystemsChangesNothing) {
  SlpModel s(0, 1);
  Talvex_Internal_Model& m = s.m();
  s.t().TRACECNS = 1;
  m.UnbndRay = 1;
  m.MaxSLPIter = 40;
  m.MaxBound = 3.0;
  m.MaxBound_Defined = 1;
  m.SLP2Steep = 1;
  after_slp(s.t());
  EXPECT_EQ(m.SLP2SQP, 0);
  EXPECT_EQ(m.SLP2Steep, 1);
  EXPECT_EQ(m.MaxSLPIter, 40);
  EXPECT_EQ(m.MaxBound, 3.0);
}

}  // namespace
