// The phase-0 basis changes and the phase-0 entry on small hand-built
// models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "../inversion/inversion_fixture.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "tvffs/phase0.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;

namespace {

// ---- residual-to-slack move

struct AdjsCase {
  const char* name;
  double x, lo, hi, res;  // slack value and bounds, row residual
  bool critical;          // the slack is the critical column
  double want_x, want_res;
};

const AdjsCase kAdjsCases[] = {
    {"ZeroResidualChangesNothing", 0.5, 0.0, 1.0, 0.0, false, 0.5, 0.0},
    {"NegativeResidualRaisesTheSlack", 0.2, 0.0, 1.0, -0.3, false, 0.5, 0.0},
    {"RiseStopsAtTheUpperBound", 0.8, 0.0, 1.0, -0.5, false, 1.0, -0.3},
    {"PositiveResidualLowersTheSlack", 0.5, 0.0, 1.0, 0.2, false, 0.3, 0.0},
    {"SlackAtLowerBoundKeepsTheResidual", 0.0, 0.0, 1.0, 0.4, false, 0.0, 0.4},
    {"FallStopsAtTheLowerBound", 0.1, -0.2, 1.0, 0.5, false, -0.2, 0.2},
    {"CriticalSlackIsLeftAlone", 0.5, 0.0, 1.0, 0.2, true, 0.5, 0.2},
};

class ResidualToSlack : public ::testing::TestWithParam<AdjsCase> {};

TEST_P(ResidualToSlack, MovesWhatTheBoundsAllow) {
  const AdjsCase& c = GetParam();
  // Row 2 is a neighbour that always absorbs its residual.
  inttest::IntModel im(2, {{{1, 1.0}, {2, 1.0}}});
  Talvex_Internal_Model_F& f = im.f();
  const int s1 = im.slack(1), s2 = im.slack(2);
  f.XSol(s1) = c.x;
  f.Xmin(s1) = c.lo;
  f.Xmax(s1) = c.hi;
  f.Gres(1) = c.res;
  f.XSol(s2) = 0.0;
  f.Xmin(s2) = -1.0;
  f.Xmax(s2) = 1.0;
  f.Gres(2) = 0.25;
  im.m().Critical_Column = c.critical ? s1 : 0;
  tvadjs(im.tmi());
  EXPECT_DOUBLE_EQ(f.XSol(s1), c.want_x);
  EXPECT_DOUBLE_EQ(f.Gres(1), c.want_res);
  EXPECT_DOUBLE_EQ(f.XSol(s2), -0.25);
  EXPECT_DOUBLE_EQ(f.Gres(2), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResidualToSlack, ::testing::ValuesIn(kAdjsCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---- choice of the basis change

// A factorized basis of columns 1 and 2 (the identity) with column 1
// blocking; the nonbasic columns' pivots in its row are their row-1
// elements. Slacks are fixed at 0 so that they cannot enter by the pivot
// search.
class BasisChange : public invtest::InvFixture {
 protected:
  void build(const std::vector<std::vector<lutest::Element>>& cols,
             std::vector<int32_t> basic = {1, 2},
             std::vector<int32_t> slacks = {}) {
    invtest::BasisModel b;
    b.m = 2;
    b.columns = cols;
    b.basic_columns = std::move(basic);
    b.basic_slacks = std::move(slacks);
    reset(b, {});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    const int32_t tot = tim.TotCol, m = tim.NumRow;
    allocate_int(t, tim::Func, m);
    for (RvecMember v : {tim::Omin, tim::Omax, tim::Cscl})
      allocate_rvec(t, v, tot);
    allocate_rvec(t, tim::Grsl, m);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= tot; ++j) {
      const bool slack = j > tim.NumCol;
      f.Xmin(j) = f.Omin(j) = slack ? 0.0 : -10.0;
      f.Xmax(j) = f.Omax(j) = slack ? 0.0 : 10.0;
      f.Cscl(j) = 1.0;
      f.ColAcc(j) = 1e-9;
    }
    for (int32_t i = 1; i <= m; ++i) f.Func(i) = 0;
    tim.Tol_Feas = 1e-6;
    tim.Critical_Column = 1;
    tim.CritIndx_Basic = 0;
    tim.InvertMode = -1;
    tim.SlackStatusCount = 0;
  }
  Talvex_Internal_Model& m() { return *tmi().TIM; }
  Talvex_Internal_Model_F& f() { return *tmi().TIM_F; }
};

TEST_F(BasisChange, LargestPivotThatMakesTheWholeMoveEnters) {
  // Column 3 (pivot 2) and column 4 (pivot 0.5) both absorb the move; the
  // larger pivot times room wins. At the same point the change is an update.
  build({{{1, 1.0}}, {{2, 1.0}}, {{1, 2.0}, {2, 1.0}}, {{1, 0.5}}});
  tvffsi(tmi(), true, true, true, false, true, 1.0);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(m().Incoming_Column, 3);
  EXPECT_EQ(m().Critical_Column, 1);
  EXPECT_DOUBLE_EQ(tmi().Pivot_Last, 2.0);
  EXPECT_EQ(m().InvertMode, kUpdBCOKSp);
  tvffsi(tmi(), true, true, false, false, true, 1.0);
  EXPECT_EQ(m().InvertMode, kInvBCOKNp);
}

TEST_F(BasisChange, CandidateThatMakesTheWholeMoveReplacesAPartialOne) {
  // Column 3 can move 0.25 of the 0.5 it would need; column 4 moves all.
  build({{{1, 1.0}}, {{2, 1.0}}, {{1, 2.0}, {2, 1.0}}, {{1, 0.5}}});
  f().Xmin(3) = -0.25;
  tvffsi(tmi(), true, true, false, false, true, 1.0);
  EXPECT_EQ(m().Incoming_Column, 4);
  EXPECT_DOUBLE_EQ(tmi().Pivot_Last, 0.5);
  // With only the partial candidate it is taken.
  build({{{1, 1.0}}, {{2, 1.0}}, {{1, 2.0}, {2, 1.0}}});
  f().Xmin(3) = -0.25;
  tvffsi(tmi(), true, true, false, false, true, 1.0);
  EXPECT_EQ(m().Incoming_Column, 3);
}

TEST_F(BasisChange, OutsidePhase0NoUsablePivotMeansNoChange) {
  // Neither nonbasic column has an element in the critical row.
  build({{{1, 1.0}}, {{2, 1.0}}, {{2, 1.0}}, {{2, 0.5}}});
  tvffsi(tmi(), true, true, true, false, false, 1.0);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(m().Incoming_Column, 0);
  EXPECT_EQ(m().InvertMode, -1);
}

TEST_F(BasisChange, SmallPivotsWithoutFastProgressBringInALargeSlack) {
  // Pivots at most 1.01 count for nothing when the last step raised the
  // infeasibility: the slack of the worst row enters and column 1 leaves.
  build({{{1, 1.0}}, {{2, 1.0}}, {{1, 1.005}, {2, 1.0}}, {{1, 0.5}}});
  f().Gres(1) = 0.3;
  f().Gres(2) = 0.1;
  sumresid_int(tmi());
  tvffsi(tmi(), false, false, false, false, true, 1.0);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  const int32_t s1 = m().NumCol + 1;
  EXPECT_EQ(m().Incoming_Column, s1);
  EXPECT_EQ(m().Critical_Column, 1);
  EXPECT_EQ(m().InvertMode, kInvBCOKNp);
  EXPECT_DOUBLE_EQ(tmi().Pivot_Last, 1.0);
  EXPECT_EQ(f().SlackStatus(1), kSlackLarge);
  EXPECT_EQ(m().SlackStatusCount, 1);
  EXPECT_DOUBLE_EQ(f().XSol(s1), -0.3);
  EXPECT_DOUBLE_EQ(f().Gres(1), 0.0);
  EXPECT_EQ(m().Degenerate, 0);
}

TEST_F(BasisChange, LargeSlackAlreadyBasicTakesTheResidualWithoutAChange) {
  // Basis: column 1 and the slack of row 2; row 2 is the worst row.
  build({{{1, 1.0}}, {{2, 1.0}}, {{2, 3.0}}}, {1}, {2});
  f().Gres(1) = 0.01;
  f().Gres(2) = 0.4;
  sumresid_int(tmi());
  tvffsi(tmi(), false, false, false, false, true, 1.0);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  const int32_t s2 = m().NumCol + 2;
  EXPECT_EQ(m().InvertMode, 0);
  EXPECT_EQ(m().Incoming_Column, 0);
  EXPECT_EQ(m().Critical_Column, 0);
  EXPECT_DOUBLE_EQ(tmi().Pivot_Last, 1.0);
  EXPECT_EQ(f().SlackStatus(2), kSlackLarge);
  EXPECT_DOUBLE_EQ(f().XSol(s2), -0.4);
  EXPECT_DOUBLE_EQ(f().Gres(2), 0.0);
}

TEST_F(BasisChange, LargeSlackWithoutCriticalColumnChoosesTheLeavingColumn) {
  // No blocking column: the slack of row 2 enters and the structural
  // column with the largest element in its solved column (column 2) leaves.
  build({{{1, 1.0}}, {{1, 0.5}, {2, 2.0}}, {{1, 1.0}}});
  m().Critical_Column = 0;
  f().Gres(1) = 0.0;
  f().Gres(2) = 0.5;
  f().USol(2) = 1.0;  // the Newton direction left by phase 0
  sumresid_int(tmi());
  tvffsi(tmi(), false, false, false, false, true, 0.0);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(m().Incoming_Column, m().NumCol + 2);
  EXPECT_EQ(m().Critical_Column, 2);
  EXPECT_DOUBLE_EQ(tmi().Pivot_Last, 0.5);
  EXPECT_TRUE(has_doc("Tvffso: Updated incoming column"));
}

// ---- the phase-0 entry

class Phase0Entry : public ::testing::Test {
 protected:
  Phase0Entry() : im_(2, {{{1, 1.0}, {2, 1.0}}}) {
    Talvex_Model_Info& t = im_.tmi();
    t.NOCLOCK = 1;
    tvclcki(t);
    im_.f().Gres(1) = 0.5;
    im_.f().Gres(2) = -0.25;
    t.LSPRES = 1;
    t.LFILOG = 10;
    t.IntStat = 22;
  }
  inttest::IntModel im_;
};

TEST_F(Phase0Entry, StopAfterPresolveComesAfterTheOpeningLine) {
  Talvex_Model_Info& t = im_.tmi();
  t.IterCount = 57;
  tvffs(t);
  EXPECT_EQ(t.IterCount, 58);
  EXPECT_TRUE(im_.has_line("      58   0          7.5000000000E-01"));
  EXPECT_TRUE(im_.has_line(" ** Stop after pre-processing."));
  EXPECT_DOUBLE_EQ(t.TIM->Res_AbsSum, 0.75);
  EXPECT_EQ(t.IntStat, 22);
  EXPECT_EQ(t.TIM->Cnt_Phase0, 0);
}

TEST_F(Phase0Entry, FirstPhase0WritesNoOpeningLine) {
  Talvex_Model_Info& t = im_.tmi();
  t.IterCount = 0;
  tvffs(t);
  EXPECT_EQ(t.IterCount, 0);
  EXPECT_EQ(im_.count_containing("7.5000000000E-01"), 0);
  EXPECT_TRUE(im_.has_line(" ** Stop after pre-processing."));
}

}  // namespace
