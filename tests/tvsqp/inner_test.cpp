// The inner iteration of the SQP call driven step by step on the slack-basis
// model: the step to the model minimiser against the step to the first
// bound at its edge, the endings of a step with no usable curvature, and
// the cadence at which the conjugate-gradient methods offer superbasics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sqp_run_fixture.h"
#include "tvsqp/sqp_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

constexpr int kIterate = 0, kHandBack = 2;

// Bounds as given on every column, slacks included. Conjugate gradients
// unless `estimate` (Lim_SuperInt 0: no room for the reduced-Hessian
// estimate; LFHDIA 0: the scaled method never pays).
class Inner : public sqptest::SqpRun {
 protected:
  void prepare(const std::vector<double>& diag, int32_t ns, double lo,
               double up, bool estimate = false) {
    model(diag, ns, lo, up);
    tmi().LFHDIA = 0;
    if (!estimate) tmi().TIM->Lim_SuperInt = 0;
  }
  void fresh() {
    TearDown();
    lines_.all.clear();
    SetUp();
  }
  // Entry and restart of a call; the call is then before its first inner
  // iteration.
  void start(SqpCall& c) {
    tmi().TIM->In_SQP = 1;
    ASSERT_TRUE(SqpCallProbe::entry(c)) << dump();
    ASSERT_TRUE(SqpCallProbe::restart(c)) << dump();
  }
};

// One superbasic with the model minimiser at x = -Rgra / HesDia = -0.75.
// A lower bound beyond it gives the interior step; a bound exactly there is
// a step to the bound (the superbasic is dropped), as is one before it.
TEST_F(Inner, MinimiserExactlyAtTheBoundIsAStepToTheBound) {
  struct Case {
    double xmin;
    bool to_bound;
  };
  for (const Case& c : {Case{-0.76, false}, Case{-0.75, true},
                        Case{-0.74, true}}) {
    SCOPED_TRACE(c.xmin);
    fresh();
    prepare({2.0}, 1, -100.0, 100.0);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    t.TIM_F->Xmin(1) = c.xmin;
    m.NumCur = 0;
    SqpCall call(t);
    start(call);
    const int next = SqpCallProbe::inner(call);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_NE(next, kHandBack);
    EXPECT_EQ(t.TIM_F->XSol(1), c.to_bound ? c.xmin : -0.75);
    EXPECT_EQ(call.Numbnd, c.to_bound ? 1 : 0);
    EXPECT_EQ(m.NumCur, c.to_bound ? 0 : 1);
    EXPECT_EQ(m.NumSup, c.to_bound ? 0 : 1);
    EXPECT_TRUE(call.Moved);
  }
}

// Almost no curvature (HesDia 2e-18 through XIni = 1e9) and the model
// minimiser far beyond the step limit, before any move: a bound at or
// beyond BigBound in user units, or NoBounds, ends the call with the small
// step of ending III (objective change 0.001 Object_Size = 0.01 along
// slope -2.25), and so does a step limit that no bound reaches, even when
// RTMAXV is below BigBound; a bound just below BigBound is a step to that
// bound.
TEST_F(Inner, NoCurvatureBeforeAMoveEndsWithTheSmallStep) {
  struct Case {
    const char* name;
    double xmin;
    bool nobounds;
    const char* reason;  // null: a step to the bound
    bool short_limit;    // RTMAXV 1e5, RTMAXS 1: no bound within the limit
  };
  const Case cases[] = {
      {"bound at 1e15", -1e15, false,
       "Direction with serious negative curvature from root.", false},
      {"NoBounds", -1e15, true,
       "Direction outside feasible region and NoBounds on.", false},
      {"bound below BigBound", -9e14, false, nullptr, false},
      {"no bound within the step limit", -1e30, false,
       "Direction with serious negative curvature from root.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    prepare({2.0}, 1, -1e30, 1e30);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    t.TIM_F->Xmin(1) = c.xmin;
    t.TIM_F->XIni(1) = 1e9;
    m.NoBounds = c.nobounds ? 1 : 0;
    if (c.short_limit) {
      t.RTMAXV = 1e5;
      t.RTMAXS = 1.0;
    }
    t.LIM_ITRREINV = 2000;
    m.Cnt_ItrReinv = 5;
    SqpCall call(t);
    start(call);
    const int next = SqpCallProbe::inner(call);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    if (c.reason != nullptr) {
      EXPECT_EQ(next, kHandBack);
      EXPECT_STREQ(call.Reason, c.reason);
      EXPECT_NEAR(t.TIM_F->XSol(1), -0.01 / 1.5, 1e-15);
      EXPECT_EQ(m.NegCurveStep, 1);
      EXPECT_EQ(m.SQPNegCurve, 1);
      EXPECT_EQ(m.HesIsDiag, 1);
      EXPECT_EQ(m.Critical_Column, 0);
      EXPECT_EQ(m.Cnt_ItrReinv, c.nobounds ? 2000 : 5);
    } else {
      EXPECT_STREQ(call.Reason, "* Unknown *");
      EXPECT_EQ(t.TIM_F->XSol(1), c.xmin);
      EXPECT_EQ(call.Numbnd, 1);
      EXPECT_EQ(m.NegCurveStep, 0);
    }
  }
}

// The small step of ending III moves the point: with the curvature self-check
// on, the hand-back finds the start slope along the move equal to the one
// the call kept (it stayed 0 before, an internal error).
TEST_F(Inner, TheSmallStepFromTheRootKeepsTheStartSlope) {
  prepare({2.0}, 1, -1e30, 1e30);
  Talvex_Model_Info& t = tmi();
  t.TIM_F->Xmin(1) = -1e15;
  t.TIM_F->XIni(1) = 1e9;
  t.LSTSQP = 1;
  t.LOSQP = 1;
  SqpCall call(t);
  start(call);
  ASSERT_EQ(SqpCallProbe::inner(call), kHandBack) << dump();
  ASSERT_STREQ(call.Reason,
               "Direction with serious negative curvature from root.");
  // Slope -2.25 along the step of 0.01 / 1.5 (see the case above).
  EXPECT_NEAR(call.SlopeAt0, -2.25 * (0.01 / 2.25), 1e-15);
  SqpCallProbe::hand_back(call);
  EXPECT_EQ(t.StopLevel, 0) << dump();
  EXPECT_FALSE(contains_text("not equal to Slope1")) << dump();
}

// A direction that climbs (its slope positive, the curvature positive) puts
// the model minimiser behind the start: the call ends without moving and
// keeps the start slope it had, so the curvature self-check stays quiet.
TEST_F(Inner, MinimiserBehindTheStartIsNoMove) {
  prepare({2.0}, 1, -100.0, 100.0);
  Talvex_Model_Info& t = tmi();
  t.LSTSQP = 1;
  t.LOSQP = 1;
  SqpCall call(t);
  start(call);
  call.Use_Steep = false;
  t.TIM_F->Dir(1) = t.TIM_F->Rgra(1);
  const std::vector<double> before = point();
  ASSERT_EQ(SqpCallProbe::inner(call), kHandBack) << dump();
  EXPECT_EQ(t.StopLevel, 0) << dump();
  EXPECT_FALSE(call.Moved);
  EXPECT_EQ(point(), before);
  EXPECT_EQ(call.SlopeAt0, 0.0);
  EXPECT_FALSE(contains_text("not equal to Slope1")) << dump();
}

// After a move (superbasic 1 stopped at its bound -0.1 and left the set),
// the remaining superbasic has almost no curvature and its bound is at
// BigBound: ending II. The point stays where the first step left it and
// the next reinversion is told to search for large pivots.
TEST_F(Inner, NoCurvatureAfterAMoveEndsWithoutAStep) {
  prepare({2.0, 2.0}, 2, -1e30, 1e30);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.Xmin(1) = -0.1;
  f.Xmin(2) = -1e15;
  f.XIni(2) = 1e9;
  t.LIM_ITRREINV = 2000;
  m.Cnt_ItrReinv = 5;
  SqpCall call(t);
  start(call);
  ASSERT_EQ(SqpCallProbe::inner(call), kIterate) << dump();
  ASSERT_TRUE(call.Moved);
  ASSERT_EQ(m.NumSup, 1);
  const double x1 = f.XSol(1), x2 = f.XSol(2);
  EXPECT_EQ(x1, -0.1);
  EXPECT_NE(x2, 0.0);
  ASSERT_EQ(SqpCallProbe::inner(call), kHandBack) << dump();
  EXPECT_STREQ(call.Reason,
               "Has moved, next step outside feasible area and NoBounds on.");
  EXPECT_EQ(f.XSol(1), x1);
  EXPECT_EQ(f.XSol(2), x2);
  EXPECT_EQ(call.Delobj, 0.0);
  EXPECT_EQ(m.Cnt_ItrReinv, 2000);
  EXPECT_EQ(m.SQPNegCurve, 1);
  EXPECT_EQ(m.NegCurveStep, 0);
}

// Conjugate gradients without drops offer superbasics every fourth
// iteration (SkipAdd 1, 2, 3, then offered and back to 0): column 7 with
// the largest reduced gradient joins only then. With the reduced-Hessian
// estimate they are offered every time, so it joins at once.
TEST_F(Inner, ConjugateGradientsOfferSuperbasicsEveryFourthIteration) {
  struct Case {
    bool estimate;
    int32_t mtd;
    std::vector<int32_t> skip, numsup;
  };
  const Case cases[] = {
      {false, 3, {1, 2, 3, 0, 1}, {6, 6, 6, 7, 7}},
      {true, 2, {0, 0, 0, 0, 0}, {7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtd);
    fresh();
    prepare({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}, 6, -100.0, 100.0,
            c.estimate);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    SqpCall call(t);
    start(call);
    ASSERT_EQ(m.NumSup, 6);
    for (size_t it = 0; it < c.skip.size(); ++it) {
      SCOPED_TRACE(it + 1);
      ASSERT_EQ(SqpCallProbe::inner(call), kIterate) << dump();
      ASSERT_EQ(m.SQP_Mtd, c.mtd);
      ASSERT_EQ(call.DropCount, 0);
      EXPECT_EQ(call.SkipAdd, c.skip[it]);
      EXPECT_EQ(m.NumSup, c.numsup[it]);
    }
    EXPECT_EQ(call.NumAdd, 1);
    EXPECT_TRUE(call.AddedSup);
  }
}

// A basic slack reaches its bound first (the slack of row 2 moves by
// 1.875 per unit step and its upper bound is 0.1): the step stops there,
// column 1 (the only superbasic in row 2) replaces it in the basis, and the
// slack, now at its bound in column 1's list position, is dropped.
TEST_F(Inner, BasicVariableAtItsBoundChangesTheBasis) {
  prepare({2.0, 2.0}, 2, -100.0, 100.0);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  const int32_t slack = m.NumCol + 2;
  f.Xmax(slack) = 0.1;
  // The work vectors of an LU update, sized as the setup sizes them.
  const int32_t rows = m.NumRow;
  deallocate_rvec(t, tim::WorkZ, true);
  deallocate_rvec(t, tim::Work1, true);
  deallocate_int(t, tim::HelpZ, true);
  allocate_rvec(t, tim::WorkZ, rows + 1);
  allocate_rvec(t, tim::Work1, rows + 1);
  allocate_int(t, tim::HelpZ, rows + 1);
  clear_rvec(t, m.WorkZ);
  clear_rvec(t, m.Work1);
  clear_int(t, t.TIM_F->HelpZ);
  t.LFNUPD = 1000;
  SqpCall call(t);
  start(call);
  ASSERT_EQ(SqpCallProbe::inner(call), kIterate) << dump();
  EXPECT_EQ(call.Numbnd, 1);
  EXPECT_EQ(m.Cnt_SQP_Basch, 1);
  EXPECT_EQ(f.Basc(1), 2);
  EXPECT_NE(f.Basc(slack), 2);
  EXPECT_NEAR(f.XSol(slack), 0.1, 1e-15);
  EXPECT_NEAR(f.XSol(1), -1.5 * 0.1 / 1.875, 1e-15);
  EXPECT_EQ(m.NumSup, 1);
  EXPECT_EQ(f.Rgfr(1), 2);
  EXPECT_NE(f.DropVar(slack), 0);
  EXPECT_EQ(m.Incoming_Column, 0);
}

// A short step to a superbasic's bound (column 1 stops at -0.03 long
// before the model minimiser) makes the next steepest-descent direction
// bend: of the two superbasics left, column 2 limits the step and column 3
// would pass its bound within twice that step, so column 3 is bent to stop
// together with column 2.
TEST_F(Inner, ShortStepToABoundBendsTheNextDirection) {
  prepare({2.0, 2.0, 2.0}, 3, -100.0, 100.0);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.Xmin(1) = -0.03;
  f.Xmin(2) = -0.0592;
  f.Xmin(3) = -0.09;
  SqpCall call(t);
  start(call);
  ASSERT_EQ(SqpCallProbe::inner(call), kIterate) << dump();
  ASSERT_TRUE(call.StepShort);
  ASSERT_EQ(t.TIM->NumSup, 2);
  EXPECT_FALSE(call.BendTried);
  ASSERT_NE(SqpCallProbe::inner(call), 3) << dump();
  EXPECT_TRUE(call.BendTried);
  EXPECT_TRUE(call.DidBend);
  EXPECT_EQ(call.BendCount, 1);
}

}  // namespace
