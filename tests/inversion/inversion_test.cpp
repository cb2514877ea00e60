// The inversion driver and the choice of the basis change on real
// factorizations: every action, the fallbacks to a fresh factorization, the
// ratio test against the predicted change, the entering-column rules, the
// slack fallback and the internal errors.
#include "inversion/inversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "inversion_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using invtest::BasisModel;
using namespace talvex;

// Three rows; columns 1-3 form a triangular basis, 4 and 5 are superbasic.
// Against leaving column 1, column 4 has the pivot 5 and column 5 the pivot
// 0.5; no other exchange has a pivot above 2.
BasisModel three_rows() {
  BasisModel b;
  b.m = 3;
  b.columns = {{{1, 2.0}, {2, 1.0}},
               {{2, 1.0}, {3, 0.5}},
               {{3, 1.0}},
               {{1, 10.0}, {2, 1.0}},
               {{1, 1.0}, {3, 1.0}}};
  b.basic_columns = {1, 2, 3};
  return b;
}

class Inversion : public invtest::InvFixture {
 protected:
  void SetUp() override {
    InvFixture::SetUp();
    setup(three_rows(), {4, 5});
  }

  // Dir moves superbasic 1 (column 4) alone and Tangent follows it, so the
  // pivot row predicts the change of every basic variable exactly.
  void consistent_direction() {
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    f.Dir(1) = 1.0;
    f.Dir(2) = 0.0;
    int64_t ops = 0;
    find_tangent(tmi(), true, ops);
  }
};

struct ActionCase {
  int32_t mode;
  int32_t incoming;  // given by the caller (0: none)
  int32_t critical;  // given by the caller (0: none)
  int32_t mode_out;
  int32_t entered;    // basic afterwards (0: the basis is unchanged)
  int32_t left;       // nonbasic afterwards
  int32_t num_large;  // NumLargePiv
  bool updated;       // Update_Done: the change was made by an LU update
};

const ActionCase kActions[] = {
    {kInvReinvert, 0, 0, kInvReinvert, 0, 0, 0, false},
    {kInvInSBSp, 0, 1, kInvInSBSp, 4, 1, 0, false},
    {kUpdInSBSp, 0, 1, kUpdInSBSp, 4, 1, 0, true},
    {kInvBCOKNp, 4, 1, kInvBCOKNp, 4, 1, 0, false},
    {kUpdBCOKSp, 4, 1, kUpdBCOKSp, 4, 1, 0, true},
    {kInvInLrg, 0, 1, kInvInLrg, 4, 1, 0, false},
    {kUpdBCOKEx, 5, 3, kUpdBCOKEx, 5, 3, 0, true},
    {kUpdBCOKNp, 4, 1, kUpdBCOKNp, 4, 1, 0, true},
    {kUpdInSBNp, 0, 1, kUpdInSBNp, 4, 1, 0, true},
    {kInvSkip, 0, 0, kInvSkip, 0, 0, 0, false},
    {kInvBCLrg, 0, 0, kInvReinvert, 4, 1, 1, true},
    {kUpdBCLrg, 0, 0, kInvReinvert, 4, 1, 1, true},
    {kInvInLrgX, 0, 1, kInvInLrgX, 4, 1, 0, false},
    {kInvSlackIn, 6, 0, kInvSlackIn, 6, 0, 0, false},
    {kUpdInOK, 4, 1, kUpdInOK, 4, 1, 0, true},
};

TEST_F(Inversion, EveryActionEndsWithFactorsOfTheRequestedBasis) {
  for (const ActionCase& c : kActions) {
    SCOPED_TRACE(invert_name(c.mode));
    reset(three_rows(), {4, 5});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    consistent_direction();
    tim.InvertMode = c.mode;
    tim.Incoming_Column = c.incoming;
    tim.Critical_Column = c.critical;
    if (c.mode == kUpdInOK) t.TIM_F->X1Row(4) = pivot_element(1, 4);
    inversion(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_EQ(tim.InvertMode, c.mode_out);
    EXPECT_EQ(tim.Update_Done != 0, c.updated);
    EXPECT_EQ(tim.Updated != 0, c.updated);
    EXPECT_EQ(tim.NewBasis, 0);
    EXPECT_EQ(tim.NoBasis, 0);
    EXPECT_EQ(tim.NumLargePiv, c.num_large);
    const Talvex_Internal_Model_F& f = *t.TIM_F;
    if (c.entered != 0) {
      EXPECT_EQ(f.Basc(c.entered), 2);
    }
    if (c.left != 0) {
      EXPECT_NE(f.Basc(c.left), 2);
    }
    if (c.mode == kInvSlackIn) {
      // The slack of row 1 replaces a structural basic column.
      int32_t structural_basics = 0;
      for (int32_t j = 1; j <= 5; ++j) structural_basics += f.Basc(j) == 2;
      EXPECT_EQ(structural_basics, 2);
    }
    if (c.entered == 0) {
      for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(f.Basc(j), 2);
    }
    expect_factors_match_basis();
  }
}

TEST_F(Inversion, SuperbasicChangeRecordsThePivotRowOfTheLeavingColumn) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  const double alpha4 = pivot_element(1, 4), alpha5 = pivot_element(1, 5);
  tim.InvertMode = kInvInSBSp;
  tim.Critical_Column = 1;
  inversion(t);
  const Talvex_Internal_Model_F& f = *t.TIM_F;
  EXPECT_NEAR(f.X1Row(4), alpha4, 1e-12);
  EXPECT_NEAR(f.X1Row(5), alpha5, 1e-12);
  EXPECT_EQ(tim.Incoming_Column, 4);
  EXPECT_EQ(tim.CritIndx_Super, 1);
  EXPECT_EQ(tim.Cnt_X1Row, 2);
  EXPECT_EQ(tim.UpdtWeightDefined, 1);
  EXPECT_NEAR(t.Pivot_Last, std::fabs(alpha4), 1e-12);
}

TEST_F(Inversion, NoBasisDropsTheRequestAndRefactorizes) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.NoBasis = 1;
  tim.InvertMode = kUpdBCOKSp;
  tim.Incoming_Column = 4;
  tim.Critical_Column = 1;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0);
  EXPECT_EQ(tim.InvertMode, kInvReinvert);
  EXPECT_EQ(tim.Incoming_Column, 0);
  EXPECT_EQ(tim.Critical_Column, 0);
  EXPECT_EQ(tim.NoBasis, 0);
  EXPECT_EQ(t.TIM_F->Basc(1), 2);
  EXPECT_EQ(t.TIM_F->Basc(4), 3);
  expect_factors_match_basis();
}

// The fallbacks of an update to a fresh factorization: no room for one
// more update, and an update that fails on a zero pivot.
TEST_F(Inversion, UpdateFallsBackToAFreshFactorization) {
  struct Case {
    const char* name;
    int32_t mode;
    bool no_room;
    int32_t mode_out;
    const char* line;
  };
  const Case cases[] = {
      {"NoRoom", kUpdBCOKSp, true, kUpdBCOKSp,
       "Update aborted - Basis too dense"},
      {"ZeroPivot", kUpdBCOKNp, false, kUpdBCOKSp,
       "Inversion failure in Update_Inverse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Column 3 has no element in row 2: its pivot against column 2 is 0.
    BasisModel b;
    b.m = 2;
    b.columns = {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.0}}};
    b.basic_columns = {1, 2};
    reset(b, {3});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    t.LOINVL = 1;
    if (c.no_room) {
      tim.Cnt_InvUpd = t.LFNUPD;
      tim.Critical_Column = 1;
    } else {
      tim.Critical_Column = 2;
    }
    tim.InvertMode = c.mode;
    tim.Incoming_Column = 3;
    inversion(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_TRUE(has_doc(c.line)) << dump();
    EXPECT_EQ(tim.InvertMode, c.mode_out);
    EXPECT_EQ(tim.Update_Done, 0);
    EXPECT_EQ(tim.Updated, 0);
    EXPECT_EQ(tim.Cnt_InvUpd, 0);
    EXPECT_EQ(tim.NoBasis, 0);
    expect_factors_match_basis();
  }
}

TEST_F(Inversion, LargePivotLoopWithoutAChangeFails) {
  // Keep only the small exchange: column 4 leaves the superbasic set.
  reset(three_rows(), {5});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.InvertMode = kInvBCLrg;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(tim.InvertMode, kInvReinvert);
  EXPECT_EQ(tim.Inv_BCLrg_Fail, 1);
  EXPECT_EQ(tim.NumLargePiv, 0);
  EXPECT_EQ(tim.BCLrg_End, 1);
  EXPECT_EQ(tim.BCLrg_Done, 0);
}

TEST_F(Inversion, LargePivotChangeLowersTheBadBasisCount) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.Cnt_BadBasis = 3;
  tim.QDiag = 7.0;
  tim.InvertMode = kInvBCLrg;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(tim.NumLargePiv, 1) << dump();
  EXPECT_EQ(tim.BCLrg_Done, 1);
  EXPECT_EQ(tim.Inv_BCLrg_Fail, 0);
  EXPECT_EQ(tim.Cnt_BadBasis, 2);
  EXPECT_EQ(tim.QDiag, 0.0);
  // The leaving column took the entering superbasic's place in Rgfr.
  EXPECT_EQ(t.TIM_F->Rgfr(1), 1);
}

// The ratio of the change the pivot row predicts to the change the step
// made, for the actions that test it.
struct RatioCase {
  const char* name;
  int32_t mode;
  double ratio;
  double step;
  int32_t reinversions;
  bool accepted;
};

const RatioCase kRatios[] = {
    {"CloseRatio", kUpdInSBNp, 1.005, 1.0, 0, true},
    {"FarRatioAfterAStep", kUpdInSBNp, 1.02, 1.0, 0, false},
    {"FarRatioAfterAZeroStep", kUpdInSBNp, 1.02, 0.0, 0, true},
    {"OnePercentOff", kUpdInSBNp, 1.01, 1.0, 0, false},
    {"JustInside", kUpdInSBNp, 1.0099999, 1.0, 0, true},
    {"ZeroOldPivot", kUpdInSBNp, 0.0, 1.0, 0, false},
    {"ZeroOldPivotAction3", kUpdInSBSp, 0.0, 1.0, 0, false},
    {"ZeroOldPivotAfterReinversions", kInvInLrgX, 0.0, 1.0, 1, true},
    {"HalfAfterReinversions", kInvInLrgX, 0.5, 1.0, 1, true},
    {"HalfWithoutReinversions", kInvInLrgX, 0.5, 1.0, 0, false},
    {"HalfAfterAZeroStep", kInvInLrgX, 0.5, 0.0, 0, true},
};

class RatioTest : public invtest::InvFixture,
                  public ::testing::WithParamInterface<RatioCase> {};

TEST_P(RatioTest, PivotRowIsCheckedAgainstThePredictedChange) {
  const RatioCase& c = GetParam();
  setup(three_rows(), {4, 5});
  Talvex_Model_Info& t = tmi();
  t.LOINVL = 1;
  Talvex_Internal_Model& tim = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.Dir(1) = 1.0;
  f.Dir(2) = 0.0;
  // Newpiv = -X1Row(4) Dir(1); the step's change Oldpiv = Newpiv / ratio.
  const double newpiv = -pivot_element(1, 4);
  f.Tangent(1) = c.ratio == 0.0 ? 0.0 : newpiv / c.ratio;
  tim.StepOpt = c.step;
  tim.Cnt_OndReinv = c.reinversions;
  tim.InvertMode = c.mode;
  tim.Critical_Column = 1;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(f.Basc(4) == 2, c.accepted);
  EXPECT_EQ(f.Basc(1) == 2, !c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(tim.InvertMode, kInvReinvert);
    EXPECT_EQ(tim.Critical_Column, 0);
  }
  EXPECT_EQ(has_doc("Warning **** Critical_Column="),
            c.accepted && c.step == 0.0 && c.ratio != 1.0);
  expect_factors_match_basis();
}

INSTANTIATE_TEST_SUITE_P(Choice, RatioTest, ::testing::ValuesIn(kRatios),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Two superbasics (columns 3 and 4) against leaving column 1 of a diagonal
// basis: pivot and distance to the nearer bound of each, and the column
// expected to enter.
struct EnterCase {
  const char* name;
  double pivot4, dist4, pivot5, dist5;
  bool degenerate;
  int32_t entering;
};

const EnterCase kEnter[] = {
    {"FartherOfTwoLargePivots", 3.0, 0.5, 2.0, 4.0, false, 4},
    {"LargerOfTwoSmallPivots", 0.9, 3.0, 0.8, 4.0, false, 3},
    {"DegenerateThresholdIsLower", 0.9, 0.5, 0.8, 4.0, true, 4},
    {"EqualCandidatesKeepTheFirst", 2.0, 1.0, 2.0, 1.0, false, 3},
};

class EnterTest : public invtest::InvFixture,
                  public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, EnteringColumnByPivotAndDistance) {
  const EnterCase& c = GetParam();
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1.0}},
               {{2, 1.0}},
               {{1, c.pivot4}, {2, 1.0}},
               {{1, c.pivot5}, {2, 1.0}}};
  b.basic_columns = {1, 2};
  setup(b, {3, 4});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.XSol(3) = f.Xmin(3) + c.dist4;
  f.XSol(4) = f.Xmax(4) - c.dist5;
  tim.Degenerate = c.degenerate;
  tim.InvertMode = kInvInSBSp;
  tim.Critical_Column = 1;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(tim.Incoming_Column, c.entering);
  EXPECT_EQ(f.Basc(c.entering), 2);
  EXPECT_EQ(f.Basc(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Choice, EnterTest, ::testing::ValuesIn(kEnter),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Inversion, SlackEntersWhenNoSuperbasicHasAPivot) {
  // Column 5 has no element in row 1: its pivot against column 1 is zero.
  reset(three_rows(), {5});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.Jace(f.Stcl(5)) = 0.0;  // column 5 is (0, 0, 1)
  tim.AttemptCNS = 1;
  tim.InvertMode = kInvInSBSp;
  tim.Critical_Column = 1;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(tim.NewBasis, 0);  // cleared by the growth tests
  EXPECT_EQ(tim.AttemptCNS, 0);
  EXPECT_EQ(f.Basc(1), 0);
  // The slack with the largest element in the row of the basis inverse.
  EXPECT_EQ(tim.Incoming_Column, 6);
  EXPECT_EQ(f.Basc(6), 2);
  expect_factors_match_basis();
}

TEST_F(Inversion, LargePivotRequestBelowTheLimitIsGivenUp) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  t.RVIPIV = 6.0;  // the best pivot, 5, is not large enough
  t.Opt_Phase = 2;
  tim.InvertMode = kInvInLrg;
  tim.Critical_Column = 1;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0);
  EXPECT_EQ(tim.InvertMode, kInvReinvert);
  EXPECT_EQ(tim.Inv_BCLrg_Fail, 1);
  EXPECT_EQ(tim.DO_Tighten, 1);
  EXPECT_EQ(t.TIM_F->Basc(1), 2);
}

TEST_F(Inversion, SlackInWithoutAUsableStructuralElementIsGivenUp) {
  // The slack of row 1 solves to 0.001 in the row of column 1, below the
  // relative pivot tolerance, and to a basic slack elsewhere.
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1000.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}};
  b.basic_columns = {1};
  b.basic_slacks = {2};
  reset(b, {2});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.InvertMode = kInvSlackIn;
  tim.Incoming_Column = 3;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_EQ(tim.InvertMode, kInvReinvert);
  EXPECT_EQ(t.TIM_F->Basc(1), 2);
  EXPECT_NE(t.TIM_F->Basc(3), 2);
}

// Inconsistent requests: two are given up with a non-fatal internal error,
// a leaving column that is not basic is fatal.
struct ErrorCase {
  const char* name;
  int32_t num_sup;
  int32_t critical;
  int32_t syserr;
  bool fatal;
  const char* text;
};

const ErrorCase kErrors[] = {
    {"NoSuperbasics", 0, 1, 1, false, " but no superbasics and In_Tighten="},
    {"NoCriticalColumn", 2, 0, 2, false, " but no critical variable."},
    {"CriticalNotBasic", 2, 4, 1234, true, " is superbasic"},
};

class ChoiceErrors : public invtest::InvFixture,
                     public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChoiceErrors, AreReportedAtEveryTraceLevel) {
  const ErrorCase& c = GetParam();
  setup(three_rows(), {4, 5});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.NumSup = c.num_sup;
  tim.InvertMode = kUpdInSBNp;
  tim.Critical_Column = c.critical;
  inversion(t);
  EXPECT_TRUE(has_doc(c.text)) << dump();
  EXPECT_EQ(t.StopLevel != 0, c.fatal);
  EXPECT_TRUE(has_doc(memtest::syserr_line(c.syserr)) == c.fatal || !c.fatal)
      << dump();
  if (!c.fatal) {
    EXPECT_EQ(tim.InvertMode, kInvReinvert);
    EXPECT_EQ(t.TIM_F->Basc(1), 2);
    expect_factors_match_basis();
  }
}

INSTANTIATE_TEST_SUITE_P(Choice, ChoiceErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Four rows whose basic column 3 is column 1 + column 2: the bump replaces
// a column by a slack, and the U rows pivoted before it still hold that
// column's entries.
BasisModel bump_singular() {
  BasisModel b;
  b.m = 4;
  b.columns = {{{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 2.0}},
               {{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 1.0}},
               {{1, 2.0}, {2, 3.0}, {3, 4.0}, {4, 3.0}},
               {{1, 1.0}, {2, -1.0}, {3, 2.0}, {4, 5.0}},
               {{1, 3.0}, {2, -1.0}, {3, 2.0}, {4, 1.0}}};
  b.basic_columns = {1, 2, 3, 4};
  return b;
}

TEST_F(Inversion, SingularBasisGetsASlackAndConsistentFactors) {
  reset(bump_singular(), {5});
  Talvex_Model_Info& t = tmi();
  // The fixture's own factorization repaired the basis: ask for the
  // singular one again.
  for (int32_t j = 1; j <= 9; ++j)
    if (j != 5) t.TIM_F->Basc(j) = j <= 4 ? 2 : 0;
  t.TIM->InvertMode = kInvReinvert;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  int32_t slacks = 0;
  for (int32_t i = 1; i <= 4; ++i) slacks += t.TIM_F->Basc(5 + i) == 2;
  EXPECT_EQ(slacks, 1);
  EXPECT_EQ(t.TIM->Num_Sing, 0);
  // The caller must learn that the basis is not the one it asked for, so
  // that it lists the nonbasic columns anew.
  EXPECT_EQ(t.TIM->NewBasis, 1);
  // No U entry of the replaced column is left in either copy.
  expect_factors_match_basis();
  expect_copies_agree();
}

// ---- the product test of the factors (TEST_LUFACTOR)

// Three rows whose basic column 3 is a singleton below the absolute pivot
// tolerance: the triangular pass gives its row the slack.
BasisModel triangular_singular() {
  BasisModel b;
  b.m = 3;
  b.columns = {
      {{1, 2.0}, {2, 1.0}}, {{2, 1.0}, {3, 0.5}}, {{3, 1e-12}}, {{3, 1.0}}};
  b.basic_columns = {1, 2, 3};
  return b;
}

struct SelfCheckCase {
  const char* name;
  BasisModel (*model)();
  int32_t superbasic;
  bool first_basis;
};

void PrintTo(const SelfCheckCase& c, std::ostream* os) { *os << c.name; }

class LuProductTest : public invtest::InvFixture,
                      public ::testing::WithParamInterface<SelfCheckCase> {};

// A factorization that replaced singular columns and is factorized again
// (a first basis, or one whose bump replaced a column) is not tested; the
// factors the driver keeps are tested once and pass.
TEST_P(LuProductTest, TestsOnlyTheFactorsTheDriverKeeps) {
  const SelfCheckCase& c = GetParam();
  const BasisModel b = c.model();
  reset(b, {c.superbasic});
  Talvex_Model_Info& t = tmi();
  const int32_t m = b.m, tot = t.TIM->TotCol;
  // The fixture's own factorization repaired the basis: ask for the
  // singular one again.
  for (int32_t j = 1; j <= tot; ++j)
    if (j != c.superbasic) t.TIM_F->Basc(j) = 0;
  for (int32_t j : b.basic_columns) t.TIM_F->Basc(j) = 2;
  t.TIM->FirstBasis = c.first_basis ? 1 : 0;
  t.TEST_LUFACTOR = 1;
  forget_lines();
  t.TIM->InvertMode = kInvReinvert;
  inversion(t);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_TRUE(no_syserr());
  int32_t tested = 0, passed = 0, slacks = 0;
  for (const std::string& l : lines()) {
    tested += l.rfind("LueqB. Testing indx=", 0) == 0;
    passed += l == " End of L*U test: Nerror=           0";
  }
  EXPECT_EQ(tested, m) << dump();
  EXPECT_EQ(passed, 1);
  for (int32_t i = 1; i <= m; ++i)
    slacks += t.TIM_F->Basc(t.TIM->NumCol + i) == 2;
  EXPECT_EQ(slacks, 1);
  expect_factors_match_basis();
}

const SelfCheckCase kSelfChecks[] = {
    {"BumpSingular", bump_singular, 5, false},
    {"BumpSingularFirstBasis", bump_singular, 5, true},
    {"TriangularSingular", triangular_singular, 4, false},
    {"TriangularSingularFirstBasis", triangular_singular, 4, true},
};

INSTANTIATE_TEST_SUITE_P(Bases, LuProductTest, ::testing::ValuesIn(kSelfChecks),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
