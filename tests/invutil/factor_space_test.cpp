// Growth of the factor storage: target lengths, the U rows kept at the top of
// the row file, space counts, failures, and the update room test.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "invutil/invutil.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

class FactorSpaceTest : public memtest::RootFixture {
 protected:
  Talvex_LUFactor& lu() { return *tmi().LUF; }
  Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  Talvex_Internal_Inversion& w() { return *tmi().IIN; }
  Talvex_Internal_Invers_F& wf() { return *tmi().IIN_F; }
  // A new root record for the next case of a table.
  void fresh() {
    TearDown();
    lines_.all.clear();
    SetUp();
  }

  // A row file of `na` values and `nc` indices; positions hold 1000 + p
  // (values) and p (indices); rows 1..3 with the given starts.
  void row_file(int32_t na, int32_t nc, int32_t u_first,
                std::vector<int32_t> rstr) {
    allocate_rvec(tmi(), tim::AUrmat, na);
    allocate_int(tmi(), luf::Ic, nc);
    allocate_int(tmi(), luf::Rstr, static_cast<int32_t>(rstr.size()));
    for (int32_t p = 1; p <= na; ++p) tmi().TIM_F->AUrmat(p) = 1000.0 + p;
    for (int32_t p = 1; p <= nc; ++p) lf().Ic(p) = p;
    for (size_t i = 0; i < rstr.size(); ++i)
      lf().Rstr(static_cast<int32_t>(i + 1)) = rstr[i];
    tmi().TIM->NumRow = static_cast<int32_t>(rstr.size());
    lu().RowUSpace = std::min(na, nc);
    lu().U_elefirst = u_first;
    lu().U_triafirst = u_first + 2;
  }
};

TEST_F(FactorSpaceTest, RowFileGrowthMovesUpperRowsToTheNewTop) {
  // Rows 2 and 3 are U rows at 13..16; row 1 is active at 1.
  row_file(16, 16, 13, {1, 13, 15});
  increase_uspace(tmi(), 20);
  ASSERT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(lu().RowUSpace, 32);
  EXPECT_EQ(lu().U_elefirst, 29);
  EXPECT_EQ(lu().U_triafirst, 31);
  EXPECT_EQ(lf().Rstr(1), 1);
  EXPECT_EQ(lf().Rstr(2), 29);
  EXPECT_EQ(lf().Rstr(3), 31);
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(tmi().TIM_F->AUrmat(29 + k), 1013.0 + k);
    EXPECT_EQ(lf().Ic(29 + k), 13 + k);
  }
  for (int32_t p = 1; p <= 12; ++p) {
    EXPECT_EQ(tmi().TIM_F->AUrmat(p), 1000.0 + p);
    EXPECT_EQ(lf().Ic(p), p);
  }
  EXPECT_TRUE(no_syserr());
}

TEST_F(FactorSpaceTest, RowFileTargetIsDoubleOrNeedRoundedToEight) {
  struct Case {
    int32_t len, need, expect;
  } cases[] = {{16, 20, 32}, {16, 37, 40}, {16, 40, 40}, {5, 3, 16}};
  for (const Case& c : cases) {
    fresh();
    row_file(c.len, c.len, c.len + 1, {1});
    increase_uspace(tmi(), c.need);
    EXPECT_EQ(lu().RowUSpace, c.expect) << c.len << " " << c.need;
    EXPECT_EQ(lu().U_elefirst, c.expect + 1);
  }
}

TEST_F(FactorSpaceTest, OnlyTheShortArrayGrowsAndRowsMoveByTheSpaceChange) {
  row_file(64, 16, 15, {15, 1});
  increase_uspace(tmi(), 0);
  EXPECT_EQ(tmi().TIM_F->AUrmat.n, 64);  // longer than the target 32
  EXPECT_EQ(lf().Ic.n, 32);
  EXPECT_EQ(lu().RowUSpace, 32);
  EXPECT_EQ(lu().U_elefirst, 31);
  EXPECT_EQ(lf().Rstr(1), 31);
  EXPECT_EQ(tmi().TIM_F->AUrmat(31), 1015.0);
  EXPECT_EQ(tmi().TIM_F->AUrmat(32), 1016.0);
  EXPECT_EQ(lf().Ic(32), 16);
}

TEST_F(FactorSpaceTest, RowFileWithoutURowsShiftsOnlyTheWords) {
  // No U rows: U_elefirst = RowUSpace + 1; a row start at it still moves.
  row_file(8, 8, 9, {1, 9});
  increase_uspace(tmi(), 0);
  EXPECT_EQ(lu().RowUSpace, 16);
  EXPECT_EQ(lu().U_elefirst, 17);
  EXPECT_EQ(lf().Rstr(1), 1);
  EXPECT_EQ(lf().Rstr(2), 17);
  for (int32_t p = 1; p <= 8; ++p) EXPECT_EQ(lf().Ic(p), p);
}

TEST_F(FactorSpaceTest, FailedRowFileGrowthMovesNothing) {
  // The first or the second of the two growths is refused.
  for (int fail : {1, 2}) {
    fresh();
    row_file(16, 16, 13, {1, 13, 15});
    tmi().FailAllocAt = tmi().AllocRequests + fail;
    increase_uspace(tmi(), 0);
    EXPECT_EQ(tmi().AllocOK, 0);
    EXPECT_EQ(tmi().StopLevel, 96);
    EXPECT_EQ(lu().RowUSpace, 16);
    EXPECT_EQ(lu().U_elefirst, 13);
    EXPECT_EQ(lf().Rstr(2), 13);
    EXPECT_EQ(tmi().TIM_F->AUrmat(13), 1013.0);
    EXPECT_EQ(lf().Ic(16), 16);
    EXPECT_EQ(tmi().TIM_F->AUrmat.n, fail == 1 ? 16 : 32);
  }
}

TEST_F(FactorSpaceTest, DoublingPastTheIntegerRangeIsAMemoryFailure) {
  // Lengths near 2^31 - 1 (faked in the views; nothing is touched).
  row_file(8, 8, 9, {1});
  RView& a = tmi().TIM_F->AUrmat;
  const RView a_saved = a;
  const IView ic_saved = lf().Ic;
  a.n = std::numeric_limits<int32_t>::max();
  lf().Ic.n = std::numeric_limits<int32_t>::max();
  increase_uspace(tmi(), 0);
  a = a_saved;
  lf().Ic = ic_saved;
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 96);
  EXPECT_EQ(lu().RowUSpace, 8);
  EXPECT_EQ(lu().U_elefirst, 9);
}

TEST_F(FactorSpaceTest, LFileGrowsToDoubleOrToTheNeed) {
  struct Case {
    int32_t len, need, expect;
  } cases[] = {{10, 5, 20}, {10, 20, 20}, {10, 50, 50}, {0, 7, 7}};
  for (const Case& c : cases) {
    fresh();
    allocate_rvec(tmi(), luf::Lmat, c.len);
    allocate_int(tmi(), luf::Lrow, c.len);
    allocate_int(tmi(), luf::Lpiv, c.len);
    for (int32_t p = 1; p <= c.len; ++p) lf().Lrow(p) = p;
    increase_lspace(tmi(), c.need);
    EXPECT_EQ(lf().Lmat.n, c.expect);
    EXPECT_EQ(lf().Lrow.n, c.expect);
    EXPECT_EQ(lf().Lpiv.n, c.expect);
    for (int32_t p = 1; p <= c.len; ++p) EXPECT_EQ(lf().Lrow(p), p);
  }
}

TEST_F(FactorSpaceTest, ColumnFileTargetComesFromTheShortestArray) {
  allocate_int(tmi(), luf::Ir, 100);
  allocate_rvec(tmi(), luf::Ucmat, 100);
  allocate_int(tmi(), iin::C2rp, 10);
  allocate_int(tmi(), iin::R2cp, 12);
  for (int32_t p = 1; p <= 10; ++p) wf().C2rp(p) = 7 * p;
  increase_aspace(tmi(), 0);
  EXPECT_EQ(lf().Ir.n, 100);
  EXPECT_EQ(wf().C2rp.n, 20);
  EXPECT_EQ(wf().R2cp.n, 20);
  EXPECT_EQ(lu().ColASpace, 20);
  EXPECT_EQ(lu().ColUSpace, 100);
  for (int32_t p = 1; p <= 10; ++p) EXPECT_EQ(wf().C2rp(p), 7 * p);
  // The column copy of U: Ir and Ucmat to 250, the spaces follow.
  increase_coluspace(tmi(), 250, false);
  EXPECT_EQ(lf().Ir.n, 250);
  EXPECT_EQ(lf().Ucmat.n, 250);
  EXPECT_EQ(lu().ColASpace, 20);
  EXPECT_EQ(lu().ColUSpace, 250);
}

TEST_F(FactorSpaceTest, UpdateRoomTestsSpaceGrowthAndCount) {
  allocate_rvec(tmi(), luf::Lmat, 100);
  allocate_rvec(tmi(), tim::AUrmat, 100);
  tmi().TIM->NumRow = 10;
  tmi().LFNUPD = 5;
  struct Case {
    int32_t l_used, u_used, u_ini, l_ini, updates;
    bool expect;
  } cases[] = {
      {90, 50, 40, 40, 0, true},   // every test holds
      {91, 50, 40, 40, 0, false},  // no room for a row eta
      {50, 91, 40, 40, 0, false},  // no room for a U row
      {81, 80, 40, 40, 0, false},  // the factors more than doubled
      {80, 80, 40, 40, 4, true},
      {80, 80, 40, 40, 5, false},  // update count reached LFNUPD
  };
  for (const Case& c : cases) {
    lu().LFileUsed = c.l_used;
    lu().U_numele = c.u_used;
    lu().U_numini = c.u_ini;
    lu().LFileIni = c.l_ini;
    tmi().TIM->Cnt_InvUpd = c.updates;
    EXPECT_EQ(lu_update_space(tmi()), c.expect) << c.l_used << " " << c.u_used;
  }
}

TEST_F(FactorSpaceTest, LengthsBecomeRunningStarts) {
  int32_t len[3] = {2, 0, 5};
  int32_t s1[3] = {-1, -1, -1};
  int32_t s2[3] = {-1, -1, -1};
  IView lv, v1, v2;
  lv.set(len, 3);
  v1.set(s1, 3);
  v2.set(s2, 3);
  len2start(lv, v1, v2, 0, 1);
  EXPECT_EQ(s1[0], -1);
  len2start(lv, v1, v2, 3, 1);
  EXPECT_EQ(std::vector<int32_t>(s1, s1 + 3), (std::vector<int32_t>{1, 3, 3}));
  EXPECT_EQ(std::vector<int32_t>(s2, s2 + 3), (std::vector<int32_t>{1, 3, 3}));
}

TEST_F(FactorSpaceTest, BlockMoveChecksItsTarget) {
  allocate_int(tmi(), luf::Ic, 10);
  for (int32_t p = 1; p <= 10; ++p) lf().Ic(p) = p;
  move_up_int(tmi(), luf::Ic, 2, 5, 3);  // overlapping ranges
  EXPECT_EQ(lf().Ic(5), 2);
  EXPECT_EQ(lf().Ic(8), 5);
  EXPECT_EQ(lf().Ic(1), 1);
  EXPECT_TRUE(no_syserr());
  move_up_int(tmi(), luf::Ic, 5, 8, 3);  // would end at 11
  EXPECT_TRUE(syserr(33020));
  EXPECT_EQ(lf().Ic(10), 10);
}

}  // namespace
}  // namespace talvex
