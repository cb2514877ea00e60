// The SQP call: its entry (the linear-feasibility guard, the debugger
// schedule, the first direction, the choice of second derivatives), the
// subspace that is optimal at once, the termination tests with the waits of
// the norm test, the time limit, the degenerate steps, whole calls on a
// quadratic model and the edge cases of the hand-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sqp_run_fixture.h"
#include "tvsqp/sqp_state.h"
#include "tvsqp/tvsqp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;
using sqptest::SqpRun;

constexpr int kSqpHandBack = 2;

// The model minimiser d = -Rgra / HesDia lies inside the bounds: the call
// finds it, puts the point back and hands the move over as the tangent with
// its slope and curvature.
TEST_F(SqpRun, WholeCallHandsTheModelMinimiserBack) {
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  int32_t failure = -1, optimal = -1, to_slp = -1;
  tvsqp(t, failure, optimal, to_slp);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(optimal, 0);
  EXPECT_EQ(to_slp, 0);
  const Talvex_Internal_Model_F& f = *t.TIM_F;
  const double d[3] = {-1.5 / 2.0, -2.0 / 4.0, -2.5 / 8.0};
  double slope = 0.0;
  for (int32_t j = 1; j <= 3; ++j) {
    EXPECT_NEAR(f.Tangent(j), d[j - 1], 1e-12) << j;
    EXPECT_EQ(f.XSol(j), 0.0) << j;
    EXPECT_EQ(f.Rgra(j), 1.0 + 0.5 * j) << j;  // the start gradient again
    slope += (1.0 + 0.5 * j) * d[j - 1];
  }
  EXPECT_EQ(m.NumSup, 3);
  EXPECT_EQ(m.Fin_NumSup, 3);
  EXPECT_NEAR(m.Slope_Ini, slope, 1e-12);
  EXPECT_NEAR(m.Curve_Tot, -slope, 1e-12);
  EXPECT_NEAR(m.DObject_Exp, 0.5 * slope, 1e-12);
  EXPECT_EQ(m.Critical_Column, 0);
  EXPECT_EQ(m.StepTest, 1.0);
  EXPECT_EQ(m.In_SQP, 0);
}

// A linear-feasibility model in phase 1 is an internal error; nothing moves.
TEST_F(SqpRun, LinearFeasibilityModelInPhaseOneIsAnInternalError) {
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  t.Opt_Phase = 1;
  int32_t failure = -1, optimal = -1, to_slp = -1;
  tvsqp(t, failure, optimal, to_slp);
  EXPECT_NE(t.StopLevel, 0);
  EXPECT_TRUE(has_line(" ** Error ** SQP method applied to LinFeas model in "
                       "phase 1"))
      << dump();
  EXPECT_TRUE(syserr(80001)) << dump();
  EXPECT_EQ(failure + optimal + to_slp, 0);
  EXPECT_EQ(t.TIM->In_SQP, 0);
}

// A reduced gradient within Stol_Opt at entry: OptimalSub, no hand-back
// (the list, the tangent and the point are as they were).
TEST_F(SqpRun, OptimalSubspaceAtEntryLeavesEverythingAlone) {
  model({2.0, 4.0, 8.0, 1.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  m.Stol_Opt = 2.5;  // Rmax is 2.5
  for (int32_t j = 1; j <= m.TotCol; ++j) {
    f.XSol(j) = 0.125 * j;
    f.Tangent(j) = 7.0;
  }
  f.XSol(4) = f.Xmin(4);
  m.Fin_NumSup = -3;
  const std::vector<double> x0 = point();
  int32_t failure = -1, optimal = -1, to_slp = -1;
  tvsqp(t, failure, optimal, to_slp);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(optimal, 1);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(point(), x0);
  EXPECT_EQ(m.NumSup, 3);
  EXPECT_EQ(m.Fin_NumSup, -3);
  for (int32_t j = 1; j <= m.TotCol; ++j) EXPECT_EQ(f.Tangent(j), 7.0);
  EXPECT_EQ(m.In_SQP, 0);
}

// The first direction and the second derivatives chosen at the entry.
struct EntryCase {
  const char* name;
  int32_t mtd, iter, model_type, lagr, dir2d;
  double iter_avr;
  int32_t hes_limit;
  double slow, avrg;
  bool steep, second_order;
};

class Entry : public SqpRun, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entry, FirstDirectionAndSecondDerivatives) {
  const EntryCase& c = GetParam();
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  m.Stol_Opt = 10.0;  // the call ends at its first restart
  m.SQP_Mtd = c.mtd;
  m.Model_Type = c.model_type;
  t.IterCount = c.iter;
  t.Has_2DLagr = c.lagr;
  t.UseDir2D = c.dir2d;
  m.Cnt_SQP_IterAvr = c.iter_avr;
  t.TUM->SqpHesLimit = c.hes_limit;
  m.DObject_Slow = c.slow;
  m.DObject_Avrg = c.avrg;
  SqpCall call(t);
  call.sqp();
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(call.OptimalSub, 1);
  EXPECT_EQ(call.Use_Steep, c.steep);
  EXPECT_EQ(m.SecondOrderOK != 0, c.second_order);
}

const EntryCase kEntries[] = {
    {"EstimateAtIterationTenStartsSteep", 2, 10, 2, 1, 0, 0, 0, 0, 1, true,
     true},
    {"EstimateAtIterationElevenKeepsItsDirection", 2, 11, 2, 1, 0, 0, 0, 0, 1,
     false, true},
    {"ConjugateGradientsAlwaysStartSteep", 3, 11, 2, 1, 0, 0, 0, 0, 1, true,
     true},
    {"ScaledConjugateGradientsAlwaysStartSteep", 4, 11, 2, 1, 0, 0, 0, 0, 1,
     true, true},
    {"LinearFeasibilityUsesItsHessian", 3, 1, 1, 0, 0, 0, 0, 0, 1, true, true},
    {"NoHessianOfTheLagrangian", 3, 1, 2, 0, 1, 50, 0, 1, 0, true, false},
    {"ManyIterationsPerCallUseTheHessian", 3, 1, 2, 1, 1, 10, 10, 0, 1, true,
     true},
    {"FewIterationsAndFastProgressUseDirections", 3, 1, 2, 1, 1, 9.5, 10, 0.1,
     1, true, false},
    {"FewIterationsAndSlowProgressUseTheHessian", 3, 1, 2, 1, 1, 9.5, 10, 1,
     1, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Entry, ::testing::ValuesIn(kEntries),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The debugger's schedule: LKDEB2 = -1 runs once, LKDEB2 = 3 at every
// third occasion on which second derivatives are available; without them
// nothing runs and nothing is counted.
TEST_F(SqpRun, DebuggerSchedule) {
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  t.TUM->NumCon = 0;  // no rows to differentiate: a run is its headline
  allocate_int(t, tum::HelpZ, t.TUM->NumVar);
  const std::string head = "Calling the 2nd Derivative Debugger for 2DLagrVal.";
  auto runs = [&](int32_t calls) {
    std::vector<int32_t> at;
    for (int32_t k = 1; k <= calls; ++k) {
      forget_lines();
      SqpCall call(t);
      if (t.LKDEB2 != 0) SqpCallProbe::debugger(call);
      EXPECT_EQ(t.StopLevel, 0) << dump();
      if (contains_text(head)) at.push_back(k);
    }
    return at;
  };
  t.Has_2DLagr = 1;
  t.LKDEB2 = -1;
  m.Cnt_Debug2D = 0;
  EXPECT_EQ(runs(3), (std::vector<int32_t>{1}));
  EXPECT_EQ(t.LKDEB2, 0);
  t.LKDEB2 = 3;
  m.Cnt_Debug2D = 0;
  EXPECT_EQ(runs(7), (std::vector<int32_t>{1, 4, 7}));
  EXPECT_EQ(m.Cnt_Debug2D, 7);
  EXPECT_EQ(t.LKDEB2, 3);
  t.Has_2DLagr = 0;
  EXPECT_EQ(runs(2), (std::vector<int32_t>{}));
  EXPECT_EQ(m.Cnt_Debug2D, 7);
}

// The termination tests on a prepared call of a model that is not the
// linear-feasibility one: 9 superbasics, so the norm test allows
// min(9 / 3, 25) = 3 iterations less two per wait; Normlim is 0.01 for
// Nnorm0 = 1.
class Termination : public SqpRun {
 protected:
  void SetUp() override {
    SqpRun::SetUp();
    model(std::vector<double>(9, 1.0), 9);
    Talvex_Internal_Model& m = *tmi().TIM;
    m.Model_Type = 2;
    m.Same_Subspace = 1;
    m.NumCur = 0;
    m.Cnt_Good1Step = 0;
    m.Lim_SuperInt = 1000;
    tmi().Opt_Phase = 2;
  }
  SqpCall prepared() {
    SqpCall c(tmi());
    c.Nnorm0 = 1.0;
    c.FactorMin = 0.1;
    c.Rmax = 1.0;
    c.NumSupMax = 9;
    c.NumSupStart = 9;
    return c;
  }
  bool run(SqpCall& c, int32_t iter, double nnorm) {
    tmi().TIM->Cnt_SQP_Iter = iter;
    c.Nnorm = nnorm;
    return SqpCallProbe::tests(c);
  }
};

TEST_F(Termination, NormTestWaitsBeforeItStops) {
  struct Case {
    const char* name;
    int32_t first_small;  // first iteration whose norm is below Normlim
    int32_t stops_at;
    int32_t waits;
  };
  const Case cases[] = {
      {"first holds at 2: one wait, stops at 3", 2, 3, 1},
      {"first holds at 3: one wait, stops at 4", 3, 4, 1},
      {"first holds at 4: stops at once", 4, 4, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SqpCall c = prepared();
    int32_t stopped = 0;
    for (int32_t it = 1; it <= 6 && stopped == 0; ++it) {
      const bool small = it >= k.first_small;
      const bool stop = run(c, it, small ? 0.005 : 0.5);
      if (stop) stopped = it;
      if (small && !stop) {
        EXPECT_TRUE(c.Waiting);
        EXPECT_EQ(c.SkipAdd, 3);
      }
    }
    EXPECT_EQ(stopped, k.stops_at);
    EXPECT_EQ(c.NumWait, k.waits);
    EXPECT_STREQ(c.Reason, "Same Subspace and Nnorm small");
    EXPECT_DOUBLE_EQ(c.Normlim, 0.01);
  }
  tmi().TIM->Same_Subspace = 0;
  SqpCall c = prepared();
  EXPECT_TRUE(run(c, 4, 0.005));
  EXPECT_STREQ(c.Reason, "New Subspace and Nnorm small");
  // The linear-feasibility model aims five times lower.
  tmi().TIM->Model_Type = 1;
  SqpCall d = prepared();
  EXPECT_FALSE(run(d, 4, 0.005));
  EXPECT_DOUBLE_EQ(d.Normlim, 0.0004);
}

// More than 1.5 times the superbasics in iterations: a CG method whose
// superbasics outgrew Lim_SuperInt within Lim_SuperMax raises the limit;
// otherwise an SQP problem is counted unless the last change of the
// subspace explains the iterations.
TEST_F(Termination, IterationCountRaisesTheLimitOrCountsAProblem) {
  struct Case {
    const char* name;
    int32_t mtd, lim_int, lim_max, last_change;
    int32_t new_lim_int, problems;
  };
  const Case cases[] = {
      {"CG beyond the working limit raises it", 3, 6, 12, 0, 12, 0},
      {"scaled CG beyond the working limit raises it", 4, 6, 12, 0, 12, 0},
      {"the estimate counts a problem", 2, 6, 12, 0, 6, 1},
      {"CG within the working limit counts a problem", 3, 9, 12, 0, 9, 1},
      {"CG beyond the highest limit counts a problem", 3, 6, 8, 0, 6, 1},
      {"a recent change explains the iterations", 2, 6, 12, 5, 6, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Talvex_Internal_Model& m = *tmi().TIM;
    m.SQP_Mtd = k.mtd;
    m.Lim_SuperInt = k.lim_int;
    m.Lim_SuperMax = k.lim_max;
    m.Cnt_SQP_Prob = 0;
    tmi().LFSQPP = 100;
    SqpCall c = prepared();
    c.Iter_LastChange = k.last_change;
    EXPECT_FALSE(run(c, 13, 0.5));  // 13 = 1.5 * 9 rounded down
    EXPECT_TRUE(run(c, 14, 0.5));
    EXPECT_STREQ(c.Reason, "Iteration count exceeds 1.5*superbasic count");
    EXPECT_EQ(m.Lim_SuperInt, k.new_lim_int);
    EXPECT_EQ(m.Cnt_SQP_Prob, k.problems);
  }
}

// The other stops, each at its edge.
TEST_F(Termination, OtherStopsAtTheirEdges) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  struct Case {
    const char* name;
    void (*set)(Talvex_Model_Info&, SqpCall&);
    bool stops;
    const char* reason;
  };
  const Case cases[] = {
      {"phase 1 at 0.95 in single precision",
       [](Talvex_Model_Info& r, SqpCall&) {
         r.Opt_Phase = 1;
         r.TIM->Object_Val = 10.0;
         r.TIM->DObject_Exp = -9.4999999;  // above 10 * 0.95f, below 9.5
       },
       true, "Final. Infeasibilities reduced 95%"},
      {"phase 1 just short of it",
       [](Talvex_Model_Info& r, SqpCall&) {
         r.Opt_Phase = 1;
         r.TIM->Object_Val = 10.0;
         r.TIM->DObject_Exp = -9.49999;
       },
       false, ""},
      {"the reduction does not count in phase 2",
       [](Talvex_Model_Info& r, SqpCall&) {
         r.TIM->Object_Val = 10.0;
         r.TIM->DObject_Exp = -10.0;
       },
       false, ""},
      {"Rmax at 0.9 Stol_Opt",
       [](Talvex_Model_Info& r, SqpCall& c) {
         r.TIM->Stol_Opt = 1.0;
         c.Rmax = 0.9;
       },
       true, "Optimal on subspace (Rmax small)."},
      {"basis changes at the limit",
       [](Talvex_Model_Info& r, SqpCall& c) {
         c.BADDEG = 2;
         r.LFSQPL = 3;
         r.TIM->Cnt_SQP_Basch = 5;
       },
       true, "Basis change limit exceeded."},
      {"basis changes below the limit",
       [](Talvex_Model_Info& r, SqpCall& c) {
         c.BADDEG = 2;
         r.LFSQPL = 3;
         r.TIM->Cnt_SQP_Basch = 4;
       },
       false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    t.Opt_Phase = 2;
    m.DObject_Exp = 0.0;
    m.Stol_Opt = 1e-8;
    m.Cnt_SQP_Basch = 0;
    t.LFSQPL = 50;
    t.RescaleCount = 0;
    t.LFSCAL = 7;
    SqpCall c = prepared();
    k.set(t, c);
    EXPECT_EQ(run(c, 1, 0.5), k.stops);
    if (k.stops) {
      EXPECT_STREQ(c.Reason, k.reason);
    }
  }
  EXPECT_EQ(t.RescaleCount, 0);
  t.Opt_Phase = 2;
  t.LFSQPL = 50;
  m.Cnt_SQP_Basch = 0;
  SqpCall c = prepared();
  m.Stol_Opt = 1.0;
  c.Rmax = 0.9;
  EXPECT_TRUE(run(c, 1, 0.5));
  EXPECT_EQ(t.RescaleCount, 7);  // a rescaling is asked for
  // Without second derivatives the call stops at its 25th iteration when
  // the Hessian of the Lagrangian exists but is not used.
  m.Stol_Opt = 1e-8;
  t.Has_2DLagr = 1;
  m.SecondOrderOK = 0;
  m.Lim_SuperInt = 1000;
  SqpCall d = prepared();
  d.NumSupMax = 40;
  EXPECT_FALSE(run(d, 24, 0.5));
  EXPECT_TRUE(run(d, 25, 0.5));
  EXPECT_STREQ(d.Reason, "No Hessian and many iterations.");
  m.SecondOrderOK = 1;
  SqpCall e = prepared();
  e.NumSupMax = 40;
  EXPECT_FALSE(run(e, 25, 0.5));
}

// The time limit is tested before the first inner iteration: the call
// hands back a zero move and the point it started from.
TEST_F(SqpRun, TimeLimitHandsBackAZeroMove) {
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  t.RVTIME = -1.0;
  t.LOSQP = 1;
  for (int32_t j = 1; j <= t.TIM->TotCol; ++j) t.TIM_F->Tangent(j) = 7.0;
  const std::vector<double> x0 = point();
  int32_t failure = -1, optimal = -1, to_slp = -1;
  tvsqp(t, failure, optimal, to_slp);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(failure + optimal + to_slp, 0);
  EXPECT_TRUE(contains_text("Reason: Time Limit")) << dump();
  EXPECT_EQ(point(), x0);
  for (int32_t j = 1; j <= t.TIM->TotCol; ++j)
    EXPECT_EQ(t.TIM_F->Tangent(j), 0.0) << j;
  EXPECT_EQ(t.TIM->Cnt_SQP_Iter, 0);
}

// A basic variable blocks every step (both slacks are fixed): the 101st
// such step after superbasics were added ends the call and turns the
// driver to steepest descent.
TEST_F(SqpRun, HundredAndFirstDegenerateStepEndsTheCall) {
  model({2.0, 4.0, 8.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  for (int32_t r = 1; r <= m.NumRow; ++r) {
    f.Xmin(m.NumCol + r) = f.Omin(m.NumCol + r) = 0.0;
    f.Xmax(m.NumCol + r) = f.Omax(m.NumCol + r) = 0.0;
  }
  m.Src_Mode = 5;
  m.Cnt_MaxStep = m.Cnt_MdlStep = 4;
  SqpCall c(t);
  ASSERT_TRUE(SqpCallProbe::entry(c)) << dump();
  ASSERT_TRUE(SqpCallProbe::restart(c)) << dump();
  c.AddedSup = true;
  c.BADDEG = 100;
  EXPECT_EQ(SqpCallProbe::inner(c), kSqpHandBack) << dump();
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(c.BADDEG, 101);
  EXPECT_STREQ(c.Reason, "Too many degenerate iterations.");
  EXPECT_EQ(m.Src_Mode, 3);
  EXPECT_EQ(m.Cnt_MaxStep, 0);
  EXPECT_EQ(m.Cnt_MdlStep, 0);
  EXPECT_EQ(m.Rhes_MinDia, 1.0);
  EXPECT_EQ(m.Rhes_MaxDia, 1.0);
}

// The hand-back tidies the superbasic list: superbasics that did not move
// leave it (not the leading ESize_Rhes ones of the estimate, none with
// NoBounds), nonbasic columns that moved join it after Fin_NumSup, and the
// reduced gradient goes back to the start values with its pair.
struct TidyCase {
  const char* name;
  int32_t mtd, esize, nobounds;
  std::vector<int32_t> list;  // Rgfr(1..NumSup) after the hand-back
  int32_t fin;
};

class HandBack : public SqpRun,
                 public ::testing::WithParamInterface<TidyCase> {};

TEST_P(HandBack, TidiesTheSuperbasicList) {
  const TidyCase& k = GetParam();
  model({2.0, 4.0, 8.0, 1.0, 1.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  m.SQP_Mtd = k.mtd;
  m.ESize_Rhes = k.esize;
  m.NoBounds = k.nobounds;
  for (int32_t j = 1; j <= m.NumCol; ++j) {
    f.Rgld(j) = 10.0 * j;  // the start gradient by position
    f.Rgra(j) = -1.0;
  }
  // Superbasic 2 moved, nonbasic 5 moved (it was dropped in the call).
  f.XSol(2) = f.Delx(2) = 0.5;
  f.XSol(5) = f.Delx(5) = 0.25;
  SqpCall c(t);
  m.In_SQP = 1;
  SqpCallProbe::hand_back(c);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  std::vector<int32_t> list;
  for (int32_t p = 1; p <= m.NumSup; ++p) {
    list.push_back(f.Rgfr(p));
    EXPECT_EQ(f.Rgra(p), 10.0 * f.Rgfr(p)) << p;
    EXPECT_EQ(f.Rgld(p), 10.0 * f.Rgfr(p)) << p;
  }
  std::sort(list.begin(), list.begin() + m.Fin_NumSup);
  EXPECT_EQ(list, k.list);
  EXPECT_EQ(m.Fin_NumSup, k.fin);
  EXPECT_EQ(f.XSol(2), 0.0);
  EXPECT_EQ(f.XSol(5), 0.0);
  EXPECT_EQ(f.Tangent(2), 0.5);
  EXPECT_EQ(f.Tangent(5), 0.25);
  for (int32_t p = 1; p <= m.NumSup; ++p)
    EXPECT_EQ(f.Dir(p), f.Tangent(f.Rgfr(p))) << p;
  // Wide bounds: the whole move is feasible, with no critical column.
  EXPECT_EQ(m.StepTest, 1.0);
  EXPECT_EQ(m.Critical_Column, 0);
  EXPECT_EQ(m.In_SQP, 0);
}

const TidyCase kTidy[] = {
    {"UnmovedSuperbasicsLeave", 3, 0, 0, {2, 5}, 1},
    {"TheEstimateKeepsItsLeadingPositions", 2, 2, 0, {1, 2, 5}, 2},
    {"WithNoBoundsNoneLeaves", 3, 0, 1, {1, 2, 3, 5}, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, HandBack, ::testing::ValuesIn(kTidy),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
