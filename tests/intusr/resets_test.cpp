// The reset of the iteration state, the rebuild of the nonbasic list, the
// unbounded test and the element search and swap in the user Jacobian.
#include <gtest/gtest.h>

#include <limits>

#include "intmodel_fixture.h"
#include "intusr/runstate.h"
#include "utilities/memory.h"

namespace {

using inttest::IntModel;

// Every field checked here is first moved away from its expected value where a fresh model might
// already hold it, so a passing assertion shows that initsubmodeltolerances wrote it.
TEST(InitSubModelTolerances, ResetsTheIterationState) {
  IntModel fx(1, {{{1, 1.0}}});
  talvex::Talvex_Model_Info& t = fx.tmi();
  talvex::Talvex_Internal_Model& m = fx.m();
  // The two feasibility settings differ so that a mix-up shows: RTNWMI must reach Tol_Feas and
  // Tol_Feas_Slack, RTNWMA the two maximum tolerances.
  t.RTNWMI = 1e-9;
  t.RTNWMA = 1e-6;
  t.RTPIVR = 0.25;
  t.LFNOUI = 7;
  t.Log_Mark = 'S';
  m.NumSup = 4;
  m.Object_Val = 3.0;
  m.Large_Ufac = 1;
  m.Piv_Countdown = 9;
  m.Cnt_BasChng = 2;
  m.In_OneDim = 1;
  t.TUM->TestLarge_Done = 1;
  talvex::initsubmodeltolerances(t);
  // The residual sum, best infeasibility sum and factor maximum restart at the largest finite
  // double, so no finite value computed later can exceed them.
  const double big = std::numeric_limits<double>::max();
  EXPECT_EQ(m.Tol_Feas, 1e-9);
  EXPECT_EQ(m.Tol_Feas_Slack, 1e-9);
  EXPECT_EQ(m.Tol_Feas_Max_Cur, 1e-6);
  EXPECT_EQ(m.Tol_Feas_Max_P2, 1e-6);
  EXPECT_EQ(m.Tol_Piv_Rel, 0.25);
  EXPECT_EQ(m.Object_Size, 1.0);
  EXPECT_EQ(m.Res_AbsSum, big);
  EXPECT_EQ(m.Best_Sinf, big);
  EXPECT_EQ(m.Max_UFac, big);
  EXPECT_EQ(m.Object_Val, 0.0);
  EXPECT_EQ(m.NumSup, 0);
  EXPECT_EQ(m.Cnt_BasChng, 0);
  EXPECT_EQ(m.InvertMode, 1);
  EXPECT_EQ(m.SQP_Mtd, 3);
  EXPECT_EQ(m.NoBasis, 1);
  EXPECT_EQ(m.NonLin_Jac, 1);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(m.In_OneDim, 0);
  EXPECT_EQ(m.Large_Ufac, 0);
  EXPECT_EQ(m.Piv_Countdown, 0);
  EXPECT_EQ(m.Itr_2ndDir, -5);
  EXPECT_EQ(m.Lim_SpcLin, -7);
  EXPECT_EQ(t.Log_Mark, ' ');
  // The discontinuity found in the last model's derivatives is that model's.
  EXPECT_EQ(t.TUM->TestLarge_Done, 0);
}

// The rebuild scans Basc, where 2 means basic. Columns 1 and 3 are not basic, so they enter Rgfr
// in ascending order and both drop to status 0, whether they were superbasic (3) or at upper (1).
// Basic entries keep their 2.
TEST(InitializeRgfr, ListsEveryNonbasicColumnAtLower) {
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}});
  // Columns 1..4: 1 Super, 2 Basic, 3 (slack 1) Upper, 4 (slack 2) Basic.
  const int basc[4] = {3, 2, 1, 2};
  for (int j = 1; j <= 4; ++j) fx.f().Basc(j) = basc[j - 1];
  // NumSup matches the one superbasic in Basc. After the rebuild no superbasic is left, so NumSup
  // and ESize_Rhes must both return to 0.
  fx.m().NumSup = 1;
  fx.m().ESize_Rhes = 1;
  fx.tmi().LOREDG = 1;
  talvex::initializergfr(fx.tmi());
  EXPECT_EQ(fx.f().Rgfr(1), 1);
  EXPECT_EQ(fx.f().Rgfr(2), 3);
  const int want[4] = {0, 2, 0, 2};
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(fx.f().Basc(j), want[j - 1]);
  EXPECT_EQ(fx.m().NumSup, 0);
  EXPECT_EQ(fx.m().ESize_Rhes, 0);
  EXPECT_EQ(fx.m().Rhes_DiaScale, 1.0);
  EXPECT_TRUE(fx.has_line("InitializeRgfr: Rgfr recreated."));
}

// Four columns with one basic column for each of two rows leave two nonbasic ones, which is the
// length of Rgfr. A basis that is one column short would overrun the list, so the rebuild must
// stop with an error.
TEST(InitializeRgfr, MoreNonbasicColumnsThanTheListHoldsIsAnInternalError) {
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}});
  fx.f().Basc(4) = 0;  // three nonbasic columns, Rgfr holds two
  talvex::initializergfr(fx.tmi());
  EXPECT_GE(fx.tmi().StopLevel, 99);
  EXPECT_EQ(fx.count_containing("Fatal System Error Number  4603"), 1);
}

struct UnbdCase {
  const char* name;
  int column;    // critical column (3 is the slack of row 1)
  // CritVal_Column is in internal units; multiplied by the scale it gives the user value that is
  // compared with the limit.
  double value;  // CritVal_Column
  double scale;  // its Cscl
  int int_stat;
  int index;
};

class TestUnbdInt : public ::testing::TestWithParam<UnbdCase> {};

TEST_P(TestUnbdInt, RecordsTheUnboundedUserVariable) {
  const UnbdCase& c = GetParam();
  IntModel fx(1, {{{1, 1.0}}, {{1, 1.0}}});
  // 26 is a marker: it must survive when the value stays below the limit, and become 9 when the
  // variable is unbounded.
  fx.tmi().IntStat = 26;
  fx.m().Critical_Column = c.column;
  fx.m().CritVal_Column = c.value;
  fx.f().Cscl(c.column) = c.scale;
  talvex::test_unbd_int(fx.tmi());
  EXPECT_EQ(fx.tmi().IntStat, c.int_stat);
  EXPECT_EQ(fx.tmi().TUM->Unbnd_Index, c.index);
}

// The limit itself counts as unbounded. ScaledToLimit shows that the magnitude is tested after
// unscaling: a quarter of the limit, negative, times scale 4 reaches it. The slack of row 1 is
// reported as 3, two variables plus its row.
INSTANTIATE_TEST_SUITE_P(
    Threshold, TestUnbdInt,
    ::testing::Values(UnbdCase{"AtLimit", 2, 999999985098838.8, 1.0, 9, 2},
                      UnbdCase{"ScaledToLimit", 2, -999999985098838.8 / 4, 4.0,
                               9, 2},
                      UnbdCase{"BelowLimit", 2, 999999985098838.0, 1.0, 26, 0},
                      UnbdCase{"Slack", 3, 1e15, 1.0, 9, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A user Jacobian: rows 1..2, columns 1..3; row 1 has columns 1 and 3,
// row 2 has columns 2 and 3.
void user_jacobian(IntModel& fx) {
  using namespace talvex;
  Talvex_Model_Info& t = fx.tmi();
  Talvex_User_Model_F& f = *t.TUM_F;
  // The start arrays need one entry more than there are columns or rows, because the end of the
  // last one is read from the next start. The other arrays have one entry for each of the four
  // elements.
  allocate_int(t, tum::Stcl, 4);
  allocate_int(t, tum::Rnum, 4);
  allocate_int(t, tum::Jact, 4);
  allocate_int(t, tum::JpC2R, 4);
  allocate_int(t, tum::Stlr, 3);
  allocate_int(t, tum::Rcnu, 4);
  allocate_int(t, tum::JpR2C, 4);
  // Column-wise: (1,1) (2,2) (1,3) (2,3); row-wise: (1,1) (1,3) (2,2) (2,3).
  const int stcl[4] = {1, 2, 3, 5}, rnum[4] = {1, 2, 1, 2},
            jact[4] = {0, 1, 0, 1}, c2r[4] = {1, 3, 2, 4};
  // Row 1 owns positions 1 to 2 and row 2 positions 3 to 4. JpC2R and JpR2C must be inverse
  // permutations; this one swaps 2 and 3, so it is its own inverse and both arrays look alike.
  const int stlr[3] = {1, 3, 5}, rcnu[4] = {1, 3, 2, 3}, r2c[4] = {1, 3, 2, 4};
  for (int k = 1; k <= 4; ++k) {
    f.Stcl(k) = stcl[k - 1];
    f.Rnum(k) = rnum[k - 1];
    f.Jact(k) = jact[k - 1];
    f.JpC2R(k) = c2r[k - 1];
    f.Rcnu(k) = rcnu[k - 1];
    f.JpR2C(k) = r2c[k - 1];
  }
  for (int i = 1; i <= 3; ++i) f.Stlr(i) = stlr[i - 1];
}

TEST(UserJacobian, FindJacGivesTheRowWisePosition) {
  IntModel fx(2, {{{1, 1.0}}});
  user_jacobian(fx);
  // The result indexes Rcnu, not Rnum: element (1,3) is second in row order but third in column
  // order. An absent element gives -1.
  EXPECT_EQ(talvex::findjac(fx.tmi(), 1, 3), 2);
  EXPECT_EQ(talvex::findjac(fx.tmi(), 2, 2), 3);
  EXPECT_EQ(talvex::findjac(fx.tmi(), 1, 2), -1);
  // Equal starts for rows 1 and 2 make an empty range, so the search must not read Rcnu(1), which
  // still names column 1.
  fx.tmi().TUM_F->Stlr(2) = 1;  // row 1 empty
  EXPECT_EQ(talvex::findjac(fx.tmi(), 1, 1), -1);
}

TEST(UserJacobian, PermuteKeepsTheCrossReferenceExact) {
  IntModel fx(2, {{{1, 1.0}}});
  user_jacobian(fx);
  talvex::Talvex_User_Model_F& f = *fx.tmi().TUM_F;
  talvex::permutejacele(fx.tmi(), 3, 3);  // nothing changes
  EXPECT_EQ(f.Rnum(3), 1);
  EXPECT_EQ(f.JpR2C(2), 3);
  // Positions 3 and 4 both belong to column 3, so Stcl stays valid. Rnum and Jact must move
  // together, or an element would carry the wrong activity flag.
  talvex::permutejacele(fx.tmi(), 3, 4);  // row 2 first in column 3
  EXPECT_EQ(f.Rnum(3), 2);
  EXPECT_EQ(f.Rnum(4), 1);
  EXPECT_EQ(f.Jact(3), 1);
  EXPECT_EQ(f.Jact(4), 0);
  for (int k = 1; k <= 4; ++k) {
    // Going from a column-wise position to the row-wise one and back must end at the start, for
    // example from 3 through JpC2R(3) to 3 again.
    EXPECT_EQ(f.JpR2C(f.JpC2R(k)), k) << k;
    EXPECT_EQ(f.Rnum(k), f.Rnum(f.JpR2C(f.JpC2R(k))));
  }
}

}  // namespace
