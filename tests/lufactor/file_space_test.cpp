// Room in the factor files: reservations, compressions, moves to the end of
// a file, the bounds of the files against the U rows, long rows and
// columns, and the merges after a pivot.
#include <gtest/gtest.h>

#include <cstdint>

#include "bump_fixture.h"

namespace talvex::bumptest {
namespace {

class FileSpace : public BumpFixture {
 public:
  void SetUp() override {
    BumpFixture::SetUp();
    build(6, small_bump());
  }
  // Store a pending copy of (i, j) behind both spans.
  void pending(int32_t i, int32_t j, double v) {
    make_row_space(tmi(), bs, i, 1);
    lf().Rlen(i) -= 1;
    make_col_space(tmi(), bs, j, 1);
    lf().Clen(j) -= 1;
    clear_clok(tmi(), bs, j, lf().Clen(j));
    store_ele_in_both(tmi(), bs, i, j, v, false);
    w().RowFill += 1;
    ref[{i, j}] += v;
  }
};

TEST_F(FileSpace, FreeRoomIsUsedWithoutMovingAnything) {
  const int32_t r3 = lf().Rstr(3), r4 = lf().Rstr(4);
  ASSERT_GE(row_extra(tmi(), bs, 3), 1);
  forget_lines();
  make_row_space(tmi(), bs, 3, 1);
  EXPECT_EQ(lf().Rstr(3), r3);
  EXPECT_EQ(lf().Rstr(4), r4);
  EXPECT_EQ(lf().Ic(r3 + 2), 0);  // the empty slot behind the two elements
  EXPECT_EQ(lf().Rlen(3), 3);
  EXPECT_TRUE(lines().empty());
  lf().Rlen(3) -= 1;
  expect_valid("released");
}

TEST_F(FileSpace, LastRowIsGivenRoomAfterACompression) {
  // Row 2 moves to the end, leaving a hole; then it needs more room.
  row_to_top(tmi(), bs, 2, 0);
  ASSERT_EQ(w().Rplast, 2);
  expect_valid("moved");
  const int32_t need = row_extra(tmi(), bs, 2) + 1;
  forget_lines();
  make_row_space(tmi(), bs, 2, need);
  EXPECT_TRUE(has_prefix("Row Compression time="));
  EXPECT_EQ(
      lu().RowFileUsed,
      static_cast<int32_t>(lf().Rstr(2) - 1 + tmi().RVLUFC * lf().Rlen(2)));
  lf().Rlen(2) -= need;
  expect_valid("compressed");
  expect_values("compressed");
}

TEST_F(FileSpace, ReservationsNeverReachTheURows) {
  // Room behind the last row or column beyond the files is refused.
  const int32_t rows = row_extra(tmi(), bs, 6) + 1;
  make_row_space(tmi(), bs, 6, rows);
  EXPECT_TRUE(syserr(2028));
  fresh_root();
  const int32_t cols = col_extra(tmi(), bs, 6) + 1;
  make_col_space(tmi(), bs, 6, cols);
  EXPECT_TRUE(syserr(2037));
  // A row moved to the end past the U rows is refused too.
  fresh_root();
  lu().U_elefirst = lu().RowFileUsed + 2;
  row_to_top(tmi(), bs, 1, 0);
  EXPECT_TRUE(syserr(2028));
}

TEST_F(FileSpace, LastRowOrColumnCannotMoveToTheEnd) {
  row_to_top(tmi(), bs, 6, 0);
  EXPECT_TRUE(has_line(" Row_to_top: Cannot move last row up."));
  EXPECT_TRUE(syserr(2031));
  fresh_root();
  col_to_top(tmi(), bs, 6, 0);
  EXPECT_TRUE(has_line(" Cannot move last column up."));
  EXPECT_TRUE(syserr(2032));
}

TEST_F(FileSpace, CompressionsAlignColumnsAndKeepRoom) {
  // A compact file does not move.
  compres_rows(tmi(), bs);
  EXPECT_EQ(bs.Ele_Comp_Rows, 0);
  EXPECT_EQ(lf().Rstr(1), 1);
  // Holes from moves to the end are closed; columns stay on the grid of 8
  // with room for RVLUFC times their span behind them.
  col_to_top(tmi(), bs, 1, 3);
  col_to_top(tmi(), bs, 4, 0);
  compres_cols(tmi(), bs);
  int32_t end = 0;
  for (int32_t j = w().CPfrst; j != 0; j = wf().Cpnx(j)) {
    EXPECT_EQ((lf().Cstr(j) - 1) % 8, 0) << j;
    EXPECT_EQ(lf().Cstr(j), end + 1) << j;
    const int32_t room =
        static_cast<int32_t>(lf().Cstr(j) - 1 + lf().Clen(j) * tmi().RVLUFC);
    end = (room + 7) / 8 * 8;
  }
  EXPECT_EQ(lu().ColFileUsed, end);
  EXPECT_GT(bs.Ele_Comp_Cols, 0);
  expect_valid("compressed");
  expect_values("compressed");
}

TEST_F(FileSpace, RefusedGrowthStopsTheMove) {
  fresh_root();
  lu().ColASpace = lu().ColFileUsed + 1;  // the end of the column file
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  const int32_t c1 = lf().Cstr(1);
  col_to_top(tmi(), bs, 1, 0);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 96);
  EXPECT_EQ(lf().Cstr(1), c1);
}

TEST_F(FileSpace, LongRowsAndColumns) {
  bs.Length_Lim = 1;
  bs.Len_Piv_Row = 2;
  bs.Len_Piv_Col = 2;
  // Column 2 and row 4 have three elements and room behind them.
  EXPECT_TRUE(long_row(tmi(), bs, 4));
  EXPECT_TRUE(long_col(tmi(), bs, 2));
  EXPECT_FALSE(long_row(tmi(), bs, 5));  // two elements: not above 1.2 * 2
  bs.Length_Lim = 3;
  EXPECT_FALSE(long_row(tmi(), bs, 4));
  EXPECT_FALSE(long_col(tmi(), bs, 2));
  wf().Mrex(5) = 1;  // pending elements make a row long
  EXPECT_TRUE(long_row(tmi(), bs, 5));
  wf().Mrex(5) = 0;
  // A lower bound that the new Markowitz count would not keep.
  bs.Length_Lim = 1;
  bs.MarkBest = 5;
  wf().Mlow(2) = 4;
  EXPECT_FALSE(long_col(tmi(), bs, 2));
  wf().Mlow(2) = 0;
  bs.Semi_Dense = true;
  EXPECT_FALSE(long_row(tmi(), bs, 4));
  EXPECT_FALSE(long_col(tmi(), bs, 2));
}

TEST_F(FileSpace, ExtraCompressionRunsUntilNothingIsMerged) {
  for (bool squeeze : {true, false}) {
    fresh_root();
    bs.Length_Lim = 2;
    pending(4, 2, 1.0);
    bs.Length_Lim = 4;  // rows and columns of count 3 are short now
    bs.DO_Squeeze = squeeze;
    bs.Extra_Needed = true;
    do_extra_compression(tmi(), bs, 1);
    EXPECT_TRUE(bs.Extra_Done);
    EXPECT_FALSE(bs.Extra_Needed);
    EXPECT_EQ(wf().Mrex(4), 0);
    expect_valid(squeeze ? "squeeze" : "one pass");
    expect_values(squeeze ? "squeeze" : "one pass");
  }
  // A pass that merges nothing leaves Extra_Done clear.
  bs.Extra_Needed = true;
  do_extra_compression(tmi(), bs, 1);
  EXPECT_FALSE(bs.Extra_Done);
  EXPECT_FALSE(bs.Extra_Needed);
}

TEST_F(FileSpace, MergesAfterAPivotSkipLongOnesAndTheSemiDensePhase) {
  bs.Length_Lim = 2;
  pending(4, 2, 1.0);
  wf().Lisr(1) = 4;
  wf().Lisc(1) = 2;
  // Count 3 is not below Length_Lim 3: nothing is merged.
  bs.Length_Lim = 3;
  compres_after_piv(tmi(), bs, 1, 1, 1, 1);
  EXPECT_EQ(wf().Mcex(2), 1);
  bs.Length_Lim = 4;
  bs.Semi_Dense = true;
  compres_after_piv(tmi(), bs, 1, 1, 1, 1);
  EXPECT_EQ(wf().Mcex(2), 1);
  bs.Semi_Dense = false;
  compres_after_piv(tmi(), bs, 1, 1, 1, 1);
  EXPECT_EQ(wf().Mcex(2), 0);
  EXPECT_EQ(wf().Mrex(4), 0);
  expect_valid("merged");
}

}  // namespace
}  // namespace talvex::bumptest
