// The SQP mode between its calls: the QDiag rules after the line search,
// the superbasics that ended at a bound, the counters and switch requests,
// the norm test after the factorization, the choice of the saved
// negative-curvature direction, and the mode's entry and per-model reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../inversion/inversion_fixture.h"
#include "inversion/inversion.h"
#include "tvsqp/tvsqp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

constexpr int32_t kRows = 4, kExtra = 6;

// A factorized basis of four structural columns with six nonbasic columns,
// the first four superbasic (columns 5..8), all at 0 inside [-10, 10].
class SqpMode : public invtest::InvFixture {
 protected:
  void SetUp() override {
    InvFixture::SetUp();
    setup(invtest::random_model(kRows, kExtra, 11, false), {5, 6, 7, 8});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    const int32_t tot = m.TotCol;
    for (RvecMember v : {tim::Hdia, tim::Dir2, tim::Rgld, tim::Dhes})
      allocate_rvec(t, v, tot);
    for (Rvec* v : {&m.Hdia, &m.Dir2, &m.Rgld, &m.Dhes}) clear_rvec(t, *v);
    // A fresh model for the SQP mode.
    sqp_setup(t);
    // A step after which the curvature rule applies: slope -1, tangent
    // norm 1, no curvature from second derivatives, a small objective
    // change against a large objective.
    m.Src_Mode = 5;
    m.SQP_Mtd = 3;
    m.Slope = -1.0;
    m.Norm_Tang = 1.0;
    m.Curve_Hess = 0.0;
    m.Object_Size = 1e6;
    m.Object_Base = 0.0;
    m.Object_Val = 0.0;
    m.OneDim_OK = 1;
    m.OneDim_Max = 0;
    m.Fin_NumSup = m.NumSup;
    m.Lim_SuperInt = 1000;
    t.IntStat = 22;
  }
  // A fresh root record and model for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }
  // The line search took step s with the observed objective change d.
  void step(double s, double d) {
    Talvex_Internal_Model& m = *tmi().TIM;
    m.StepOpt = s;
    m.Object_Val = m.Object_Base - d;
  }
};

// One row of the QDiag table: what the line search saw, the QDiag before
// and after, and whether the subspace counts as unchanged.
struct QCase {
  const char* name;
  int ok, max;      // OneDim_OK, OneDim_Max
  double s, d, q;   // StepOpt, objective change, QDiag before
  double want;      // QDiag after
  bool same;        // Same_Subspace after
};

// With slope -1, tangent norm 1 and no Hessian curvature the model
// curvature N is the curvature the search saw: Curve2 = -2 (d - s) / s^2 or,
// after a good search with s != 1, its mean with Curve1 = 1 / s.
const QCase kRows_[] = {
    {"largest step halves", 1, 1, 1.0, 0.5, 0.4, 0.2, true},
    {"failed, long step, N low", 0, 0, 3.0, 3.0, 1.0, 0.125, true},
    {"failed, long step, N between", 0, 0, 3.0, 1.65, 1.0, 0.3, true},
    {"failed, long step, N high", 0, 0, 3.0, 0.0, 1.0, 0.6, true},
    {"failed, step 1.5 medium", 0, 0, 1.5, 0.0, 1.0, 4.0 / 3.0, true},
    {"failed, unit step medium", 0, 0, 1.0, 0.0, 1.0, 0.6, true},
    {"failed, short step from zero", 0, 0, 0.5, 0.25, 0.0, 1.0, false},
    {"failed, short step grows", 0, 0, 0.5, 0.25, 1.0, 2.0, false},
    {"failed, short step at least 1.5 Q", 0, 0, 0.5, 0.5, 1.0, 1.5, false},
    {"failed, no step from zero", 0, 0, 0.0, 0.0, 0.0, 0.01, false},
    {"failed, no step doubles", 0, 0, 0.0, 0.0, 1.0, 2.0, false},
    {"good, long step", 1, 0, 2.5, 2.5, 1.0, 0.2, true},
    {"good, step 0.5 medium", 1, 0, 0.5, 0.5, 0.2, 0.8, true},
    {"good, short step from zero", 1, 0, 0.2, 0.3, 0.0, 2.5, false},
    {"good, short step capped at 8 Q", 1, 0, 0.2, 0.3, 0.1, 0.8, false},
    {"good, tiny step from zero", 1, 0, 1e-5, 0.0, 0.0, 0.01, false},
    {"good, tiny step doubles", 1, 0, 1e-5, 0.0, 0.001, 0.01, false},
    {"good, tiny step doubles large Q", 1, 0, 1e-4, 0.0, 0.5, 1.0, false},
};

TEST_F(SqpMode, QDiagFollowsTheFirstMatchingRowOfTheTable) {
  for (const QCase& c : kRows_) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.OneDim_OK = static_cast<int8_t>(c.ok);
    m.OneDim_Max = static_cast<int8_t>(c.max);
    m.QDiag = c.q;
    step(c.s, c.d);
    after_sqp1(tmi());
    EXPECT_NEAR(m.QDiag, c.want, 1e-12);
    EXPECT_EQ(m.Same_Subspace != 0, c.same);
  }
}

// A step of exactly 1 allows QDiag down to Q/16; any other step in the
// medium range at most to Q/4.
TEST_F(SqpMode, MediumRuleReducesMoreAtAUnitStep) {
  struct Case {
    double s;
    double want;
  };
  for (const Case& c : {Case{1.0, 1.0 / 16.0}, Case{0.9, 0.25},
                        Case{1.1, 0.25}, Case{1.9, 0.25}}) {
    SCOPED_TRACE(c.s);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.QDiag = 1.0;
    m.Curve_Hess = 10.0;  // N is negative
    step(c.s, c.s);
    after_sqp1(tmi());
    EXPECT_DOUBLE_EQ(m.QDiag, c.want);
  }
}

// The curvature seen by the search, and the Hessian part halved when
// negative.
TEST_F(SqpMode, CurveSeenCombinesTheTwoEstimates) {
  Talvex_Internal_Model& m = *tmi().TIM;
  // s = 0.5 after a good search: Curve1 = 2, Curve2 = -8 (d - 0.5).
  m.QDiag = 1.0;
  step(0.5, 0.25);  // Curve2 = 2: both positive, the mean
  after_sqp1(tmi());
  EXPECT_DOUBLE_EQ(m.Curve_Seen, 2.0);
  m.QDiag = 1.0;
  step(0.5, 1.0);  // Curve2 = -4: the larger one
  m.Norm_Tang = 2.0;
  m.Curve_Hess = -2.0;  // counts as -1
  after_sqp1(tmi());
  EXPECT_DOUBLE_EQ(m.Curve_Seen, 2.0);
  // N = (2 + 1) / 2 = 1.5; medium rule with Q = 1.
  EXPECT_DOUBLE_EQ(m.QDiag, 1.5);
}

TEST_F(SqpMode, LargeChangeOrNegativeCurvatureDividesQDiagByFour) {
  struct Case {
    const char* name;
    double d;        // objective change (10 % of Object_Size is 1e5)
    int negcurve;    // SQPNegCurve
    int ok;          // OneDim_OK before
    double want;
    int want_ok;
  };
  const Case cases[] = {
      {"more than 10 %", 1e5 + 1.0, 0, 0, 0.25, 1},
      {"exactly 10 % uses the curvature rule", 1e5, 0, 1, 1.0 / 3.0, 1},
      {"negative curvature", 0.5, 1, 1, 0.25, 1},
      {"negative curvature, failed search", 0.5, 1, 0, 0.25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.QDiag = 1.0;
    m.SQPNegCurve = static_cast<int8_t>(c.negcurve);
    m.OneDim_OK = static_cast<int8_t>(c.ok);
    step(3.0, c.d);
    after_sqp1(tmi());
    EXPECT_DOUBLE_EQ(m.QDiag, c.want);
    EXPECT_EQ(m.OneDim_OK, c.want_ok);
    EXPECT_DOUBLE_EQ(m.DObject_Last, c.d);
  }
}

TEST_F(SqpMode, TinyQDiagBecomesZeroOnlyInTheSqpMode) {
  for (int mode : {5, 4}) {
    SCOPED_TRACE(mode);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.Src_Mode = mode;
    m.OneDim_Max = 1;
    m.QDiag = 1.5e-6;
    step(1.0, 0.5);
    after_sqp1(tmi());
    EXPECT_EQ(m.QDiag, mode == 5 ? 0.0 : 0.75e-6);
  }
}

// Without a tangent norm (only slacks moved) or with one left from an
// earlier step the step carries no curvature information: N is QDiag.
TEST_F(SqpMode, MissingOrStaleTangentNormKeepsQDiagFinite) {
  Talvex_Internal_Model& m = *tmi().TIM;
  m.Norm_Tang = 0.0;
  m.QDiag = 0.0;
  step(0.2, 0.3);  // Curve_Seen 5: N would be 5 / 0
  after_sqp1(tmi());
  EXPECT_EQ(m.QDiag, 0.0);
  // A good measured step, then a second step the call could not measure.
  m.Norm_Tang = 1.0;
  m.QDiag = 1.0;
  step(0.2, 0.3);
  after_sqp1(tmi());
  EXPECT_DOUBLE_EQ(m.QDiag, 5.0);  // min(8 Q, max(1.5 Q, 5))
  m.Curve_Hess = 5.0;  // Curve_Seen - h = 0: 0 / 0 with a zero norm
  step(0.2, 0.3);
  after_sqp1(tmi());
  EXPECT_TRUE(std::isfinite(m.QDiag));
  EXPECT_DOUBLE_EQ(m.QDiag, 7.5);  // N := Q: max(1.5 Q, Q)
}

TEST_F(SqpMode, UnboundedStatusChangesOnlyQDiagAndTheFirstCounters) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  t.IntStat = 9;
  m.Fin_NumSup = 2;
  f.XSol(f.Rgfr(4)) = f.Xmax(f.Rgfr(4));
  m.Cnt_SQP_Iter = 3;
  m.Cnt_Good1Step = 4;
  m.Cnt_NwtConv = 1;
  m.QDiag = 1.0;
  m.Lkslop = 3;
  step(1.0, 1.0);
  after_sqp1(t);
  EXPECT_EQ(m.QDiag, 0.0625);
  EXPECT_EQ(m.Cnt_SQP_IterLast, 3);
  EXPECT_DOUBLE_EQ(m.DObject_Last, 1.0);
  EXPECT_EQ(m.NumSup, 4);
  EXPECT_EQ(m.Cnt_SQP_IterAvr, 9);
  EXPECT_EQ(m.Cnt_Good1Step, 4);
  EXPECT_EQ(m.Lkslop, 3);
  EXPECT_EQ(m.SQP2SLP, 0);
}

// Positions beyond Fin_NumSup at a bound leave the superbasic set with
// their reduced gradient (and Hdia in scaled CG); the critical column is
// cleared and asks for a fresh factorization.
TEST_F(SqpMode, SuperbasicsAtABoundLeaveTheSet) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  m.SQP_Mtd = 4;
  m.Fin_NumSup = 1;
  for (int32_t k = 1; k <= 4; ++k) {
    f.Rgra(k) = 10.0 * k;
    f.Hdia(k) = 100.0 * k;
  }
  const int32_t c2 = f.Rgfr(2), c3 = f.Rgfr(3), c4 = f.Rgfr(4);
  f.XSol(c2) = f.Xmin(c2);        // at its lower bound
  f.XSol(c3) = 1.0;               // interior
  f.XSol(c4) = f.Xmax(c4) - 0.5;  // inside, but within ColAcc of the bound
  f.ColAcc(c4) = 1.0;
  m.Critical_Column = c3;
  m.InvertMode = 10;
  step(1.0, 0.5);
  after_sqp1(t);
  EXPECT_EQ(m.NumSup, 2);
  EXPECT_EQ(f.Rgfr(2), c3);
  EXPECT_EQ(f.Rgra(2), 30.0);
  EXPECT_EQ(f.Hdia(2), 300.0);
  // The removed ones follow the superbasics with their values.
  EXPECT_EQ(f.Rgfr(3), c2);
  EXPECT_EQ(f.Rgra(3), 20.0);
  EXPECT_EQ(f.Hdia(3), 200.0);
  EXPECT_EQ(f.Rgfr(4), c4);
  EXPECT_EQ(f.Rgra(4), 40.0);
  EXPECT_EQ(m.Critical_Column, 0);
  EXPECT_EQ(m.InvertMode, kInvReinvert);
  EXPECT_EQ(m.Hdia_Len, 1);
  EXPECT_EQ(m.SQP_Mtd, 4);
}

TEST_F(SqpMode, MethodFollowsTheSuperbasicCountAndTheLargestStep) {
  struct Case {
    const char* name;
    int32_t mtd, lim;
    int onedim_max, critical;
    int32_t want_mtd;
    bool want_same;
  };
  const Case cases[] = {
      {"estimate within the limit", 2, 4, 0, 0, 2, true},
      {"estimate beyond the limit", 2, 3, 0, 0, 3, true},
      {"scaled CG stopped by a bound", 4, 4, 1, 1, 3, false},
      {"scaled CG at the largest step, no critical column", 4, 4, 1, 0, 4,
       true},
      {"estimate stopped by a bound", 2, 4, 1, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.SQP_Mtd = c.mtd;
    m.Lim_SuperInt = c.lim;
    m.OneDim_Max = static_cast<int8_t>(c.onedim_max);
    m.Critical_Column = c.critical != 0 ? 2 : 0;  // a basic column
    m.QDiag = 1.0;
    step(1.0, 0.5);
    after_sqp1(tmi());
    EXPECT_EQ(m.SQP_Mtd, c.want_mtd);
    EXPECT_EQ(m.Same_Subspace != 0, c.want_same);
  }
}

// The average of inner iterations starts at 9; after a call that ended on
// negative curvature SQP2SLP needs more than half the new average.
TEST_F(SqpMode, AlmostLinearStepRequestsSlp) {
  struct Case {
    const char* name;
    int32_t iter;
    int negcurve;
    double s, d;
    int32_t numcur, reinv;
    int32_t want_avr;
    int want;
  };
  const Case cases[] = {
      {"negative curvature, 3 iterations", 3, 1, 1.0, 1.0, 0, 0, 7, 0},
      {"negative curvature, 4 iterations", 4, 1, 1.0, 1.0, 0, 0, 7, 1},
      {"linear change", 1, 0, 1.0, 1.0, 0, 0, 6, 1},
      {"change below 0.95 of the slope", 1, 0, 1.0, 0.95, 0, 0, 6, 0},
      {"step not 1", 1, 0, 0.99, 1.0, 0, 0, 6, 0},
      {"interior step", 1, 0, 1.0, 1.0, 1, 0, 6, 0},
      {"reinverted", 1, 0, 1.0, 1.0, 0, 1, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.Cnt_SQP_Iter = c.iter;
    m.SQPNegCurve = static_cast<int8_t>(c.negcurve);
    m.NumCur = c.numcur;
    m.Cnt_OndReinv = c.reinv;
    m.QDiag = 1.0;
    step(c.s, c.d);
    after_sqp1(tmi());
    EXPECT_EQ(m.Cnt_SQP_IterAvr, c.want_avr);
    EXPECT_EQ(m.SQP2SLP, c.want);
  }
}

TEST_F(SqpMode, PerfectUnitStepsAreCountedUpToSixteen) {
  struct Case {
    const char* name;
    double s;
    int32_t conv, fail, before, want;
  };
  const Case cases[] = {
      {"one clean pass", 1.0, 1, 0, 3, 4},
      {"capped", 1.0, 1, 0, 16, 16},
      {"repeated pass halves", 1.0, 1, 1, 5, 2},
      {"two passes halve", 1.0, 2, 0, 5, 2},
      {"other step halves", 0.5, 1, 0, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    m.Cnt_NwtConv = c.conv;
    m.Cnt_NwtFail = c.fail;
    m.Cnt_Good1Step = c.before;
    m.QDiag = 1.0;
    step(c.s, 0.5);
    after_sqp1(tmi());
    EXPECT_EQ(m.Cnt_Good1Step, c.want);
  }
}

TEST_F(SqpMode, SlowProgressCountResetsOnlyOnARealChange) {
  Talvex_Internal_Model& m = *tmi().TIM;
  m.DObject_Slow = 0.1;
  m.Lkslop = 3;
  step(1.0, 0.1);
  after_sqp1(tmi());
  EXPECT_EQ(m.Lkslop, 3);
  step(1.0, 0.2);
  after_sqp1(tmi());
  EXPECT_EQ(m.Lkslop, 0);
}

// ---- the per-model reset and the entry from quasi-Newton

TEST_F(SqpMode, ModelSetupResetsTheStateOfTheMode) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  m.Cnt_SQP_IterAvr = 2;
  m.Cnt_SQP_Basch = m.Cnt_SQP_Iter = m.Cnt_SQP_IterLast = m.Cnt_SQP_Prob = 5;
  m.In_SQP = m.SQP_NormOK = m.SQP_Start = m.SQP_Dir = 1;
  m.SkipNormTest = m.SQPNegCurve = 1;
  m.Fin_NumSup = 3;
  m.Norm_Tang = 4.0;
  m.StopNegCurve = 0;
  t.LSESQP = 1;
  sqp_setup(t);
  EXPECT_EQ(m.Cnt_SQP_IterAvr, 9);
  for (int32_t v : {m.Cnt_SQP_Basch, m.Cnt_SQP_Iter, m.Cnt_SQP_IterLast,
                    m.Cnt_SQP_Prob, m.Fin_NumSup})
    EXPECT_EQ(v, 0);
  for (int8_t v : {m.In_SQP, m.SQP_NormOK, m.SQP_Start, m.SQP_Dir,
                   m.SkipNormTest, m.SQPNegCurve})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(m.Norm_Tang, 0.0);
  // The mode and the negative-curvature search stay as the options say.
  EXPECT_EQ(t.LSESQP, 1);
  EXPECT_EQ(m.StopNegCurve, 0);
}

// The phase-1 objective of the linear-feasibility model (type 1) is a sum
// of infeasibilities over linear rows: SQP serves only its phase 2.
TEST_F(SqpMode, QuasiNewtonHandsOverOnlyWhenTheModeIsOn) {
  struct Case {
    const char* name;
    int lsesqp;
    int32_t lfmxp4;
    int32_t model_type, phase;
    bool enters;
  };
  const Case cases[] = {
      {"enabled", 1, 1001, 3, 2, true},
      {"switched off", 0, 1001, 3, 2, false},
      {"quick-mode limit 1000", 1, 1000, 3, 2, false},
      {"full model in phase 1", 1, 1001, 3, 1, true},
      {"linear-feasibility model in phase 2", 1, 1001, 1, 2, true},
      {"linear-feasibility model in phase 1", 1, 1001, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    t.LSESQP = c.lsesqp;
    t.LFMXP4 = c.lfmxp4;
    m.Model_Type = c.model_type;
    t.Opt_Phase = c.phase;
    t.LFILOG = 7;
    t.LFILOS = 3;
    m.Src_Mode = 4;
    m.Log_Freq = 1;
    m.Hdia_Len = 4;
    m.Same_Subspace = 0;
    m.SQP_Start = 0;
    switch2sqp(t);
    EXPECT_EQ(m.Src_Mode, c.enters ? 5 : 4);
    EXPECT_EQ(m.Log_Freq, c.enters ? 3 : 7);
    EXPECT_EQ(m.Same_Subspace != 0, c.enters);
    EXPECT_EQ(m.SQP_Start != 0, c.enters);
    EXPECT_EQ(m.Hdia_Len, 0);
  }
}

// ---- the norm test after the factorization

TEST_F(SqpMode, NormTestJudgesTheNewReducedGradient) {
  struct Case {
    const char* name;
    double rg;           // every superbasic Rgra: Nnorm = 4 rg^2
    double rvisqn, rvesqn;
    int32_t fin;         // Fin_NumSup (NumSup is 4)
    int skip;            // SkipNormTest
    int32_t hes_eval;    // HesEval_Iter (IterCount is 10)
    bool want_ok, want_track;
    double want_hes_norm;
  };
  const Case cases[] = {
      // sqrt(0.01) * 100 = 10; the call reached 1 < 10; Nnorm 16 > 10
      {"far above what the call reached", 2.0, 100.0, 1.0, 4, 0, 9, false,
       true, 7.0},
      {"Hessian older than the last iteration", 2.0, 100.0, 1.0, 4, 0, 8,
       false, true, 3.0},
      {"close to it", 1.5, 100.0, 1.0, 4, 0, 9, true, false, 3.0},
      {"the call did not reduce enough", 2.0, 100.0, 10.0, 4, 0, 9, true,
       false, 3.0},
      {"subspace changed", 2.0, 100.0, 1.0, 3, 0, 9, false, false, 3.0},
      {"skipped once", 2.0, 100.0, 1.0, 4, 1, 9, false, false, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    allocate_rvec(t, tum::HesVal, 3);
    t.TUM->NumHess = 3;
    t.TUM_F->HesVal(1) = 1.0;
    t.TUM_F->HesVal(2) = -7.0;
    t.TUM_F->HesVal(3) = 2.0;
    for (int32_t k = 1; k <= m.NumSup; ++k) f.Rgra(k) = c.rg;
    f.Rgra(5) = 1e6;  // nonbasic, not superbasic
    t.RT2NRM = 0.01;
    t.Rvisqn = c.rvisqn;
    t.Rvesqn = c.rvesqn;
    t.Track_Hes_Norm = 1;
    t.IterCount = 10;
    m.Fin_NumSup = c.fin;
    m.SkipNormTest = static_cast<int8_t>(c.skip);
    m.HesEval_Iter = c.hes_eval;
    m.Hes_Norm = 3.0;
    m.Same_Subspace = 1;
    m.SQP_NormOK = 1;
    m.Cnt_Good1Step = 6;
    after_sqp2(t);
    EXPECT_EQ(m.SQP_NormOK != 0, c.want_ok);
    EXPECT_EQ(t.Track_Hes_Norm != 0, c.want_track);
    EXPECT_EQ(m.Same_Subspace != 0, !c.want_track);
    EXPECT_EQ(m.Cnt_Good1Step, c.want_track ? 3 : 6);
    EXPECT_EQ(m.Hes_Norm, c.want_hes_norm);
    EXPECT_EQ(m.SkipNormTest, 0);
  }
}

// ---- the saved direction of negative curvature

class SqpDir2 : public SqpMode {
 protected:
  void SetUp() override {
    SqpMode::SetUp();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    allocate_rvec(t, tim::Cscl, m.TotCol);
    define_rvec(t, m.Cscl, 1.0);
    t.TIM->Obj_Seq = 1;
    m.NumObjNz = m.NumCol;
    factortest::Rand r(5);
    for (int32_t j = 1; j <= m.NumCol; ++j) f.ObjNz(j) = r.signed_value();
    double slope = 0.0;
    reducedgradient(t, 1, slope, m.NumCol, 0);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    rg_.clear();
    for (int32_t k = 1; k <= m.NumSup; ++k) rg_.push_back(f.Rgra(k));
    m.HasDir2 = 1;
    m.NumSup2 = m.NumSup;
    m.StepOpt = 1.0;
    m.Cnt_SQP_Iter = 5;
  }
  // Dir2 := sign * the reduced gradient; Slope2 := the slope of -Rgra
  // times `factor`.
  void save_dir2(double sign, double factor) {
    Talvex_Internal_Model& m = *tmi().TIM;
    double s = 0.0;
    for (int32_t k = 1; k <= m.NumSup; ++k) {
      tmi().TIM_F->Dir2(k) = sign * rg_[k - 1];
      s -= rg_[k - 1] * rg_[k - 1];
    }
    m.Slope2 = factor * s;
  }
  std::vector<double> rg_;
};

TEST_F(SqpDir2, ImperfectSearchRejectsWithoutFactorizing) {
  struct Case {
    const char* name;
    int ok, max;
    double s;
    int32_t reinv, numsup2;
  };
  const Case cases[] = {
      {"search failed", 0, 0, 1.0, 0, 4},
      {"largest step", 1, 1, 1.0, 0, 4},
      {"step not 1", 1, 0, 0.5, 0, 4},
      {"reinverted", 1, 0, 1.0, 1, 4},
      {"subspace changed", 1, 0, 1.0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    save_dir2(-1.0, 1.0);
    m.OneDim_OK = static_cast<int8_t>(c.ok);
    m.OneDim_Max = static_cast<int8_t>(c.max);
    m.StepOpt = c.s;
    m.Cnt_OndReinv = c.reinv;
    m.NumSup2 = c.numsup2;
    m.InvertMode = 10;
    int32_t use = 7;
    evaldir2(tmi(), use);
    EXPECT_EQ(use, 0);
    EXPECT_EQ(m.HasDir2, 0);
    EXPECT_EQ(m.InvertMode, 10);  // no factorization
    EXPECT_EQ(m.Cnt_SQP_Iter, 5);
  }
}

TEST_F(SqpDir2, DescentDirectionBecomesTheNextSearchDirection) {
  Talvex_Internal_Model& m = *tmi().TIM;
  Talvex_Internal_Model_F& f = *tmi().TIM_F;
  save_dir2(-1.0, 1.0);
  int32_t use = 0;
  evaldir2(tmi(), use);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(use, 1);
  EXPECT_EQ(m.HasDir2, 0);
  EXPECT_EQ(m.Cnt_SQP_Iter, 1);
  double slope = 0.0, maxdir = 0.0;
  for (int32_t k = 1; k <= m.NumSup; ++k) {
    EXPECT_EQ(f.Dir(k), f.Dir2(k));
    EXPECT_NEAR(f.Rgra(k), rg_[k - 1], 1e-12);
    slope -= rg_[k - 1] * rg_[k - 1];
    maxdir = std::max(maxdir, std::fabs(rg_[k - 1]));
  }
  EXPECT_NEAR(m.Slope, slope, 1e-12);
  EXPECT_EQ(m.MaxDir, maxdir);
  EXPECT_EQ(m.MaxRgra, maxdir);
  EXPECT_GT(m.StepMax_Column, 0.0);
  // The tangent keeps the linearized rows: A t = 0.
  std::vector<double> r(kRows, 0.0);
  for (int32_t j = 1; j <= m.NumCol; ++j)
    for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
      r[f.Rnum(p) - 1] += f.Jace(p) * f.Tangent(j);
  for (int32_t i = 1; i <= kRows; ++i) EXPECT_NEAR(r[i - 1], 0.0, 1e-10) << i;
}

TEST_F(SqpDir2, FlatOrAscentSlopeAtTheNewPointRejects) {
  struct Case {
    const char* name;
    double sign, factor;
  };
  // Slope = -|rg|^2 against 0.25 Slope2.
  const Case cases[] = {
      {"slope turned positive", 1.0, 1.0},
      {"less than a quarter as steep", -1.0, 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Talvex_Internal_Model& m = *tmi().TIM;
    save_dir2(c.sign, c.factor);
    int32_t use = 7;
    evaldir2(tmi(), use);
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    EXPECT_EQ(use, 0);
    EXPECT_EQ(m.Cnt_SQP_Iter, 5);
  }
}

TEST_F(SqpDir2, BlockedAtOnceRejects) {
  Talvex_Internal_Model& m = *tmi().TIM;
  Talvex_Internal_Model_F& f = *tmi().TIM_F;
  save_dir2(-1.0, 1.0);
  // Every basic column at the bound the direction drives it to.
  int64_t ops = 0;
  for (int32_t k = 1; k <= m.NumSup; ++k) f.Dir(k) = f.Dir2(k);
  find_tangent(tmi(), true, ops);
  for (int32_t j = 1; j <= kRows; ++j) {
    if (f.Tangent(j) > 0.0) f.XSol(j) = f.Xmax(j);
    if (f.Tangent(j) < 0.0) f.XSol(j) = f.Xmin(j);
  }
  int32_t use = 7;
  evaldir2(tmi(), use);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(use, 0);
  EXPECT_EQ(m.StepMax_Column, 0.0);
}

}  // namespace
