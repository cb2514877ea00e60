// The pivot search of the semi-dense phase: singletons first, the candidate
// list, the lazily lowered row bounds with their 16-pivot window, the rest of
// a row without an eligible column, the 1.2 early stop and the choice of the
// pivot row (largest element, the last of equal ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bump_fixture.h"
#include "lufactor/bump_steps.h"

namespace talvex::bumptest {
namespace {

class SemiDensePivot : public BumpFixture {
 public:
  void start(int32_t n, const std::vector<Ele>& eles) {
    build(n, eles);
    bs.Semi_Dense = true;
    bs.MaxDecR = 0;
    bs.MaxDecC = 0;
  }
  void add_candidate(int32_t m, int32_t c) {
    bs.Cand_M[bs.Num_Cand] = m;
    bs.Cand_C[bs.Num_Cand] = c;
    ++bs.Num_Cand;
  }
  bool in_candidates(int32_t c) const {
    for (int32_t k = 0; k < bs.Num_Cand; ++k)
      if (bs.Cand_C[k] == c) return true;
    return false;
  }
  void pick() {
    select_pivot_d(tmi(), bs);
    ASSERT_EQ(tmi().StopLevel, 0) << (lines().empty() ? "" : lines().back());
  }
};

// Row 1 has two elements, in columns 1 and 2 of three elements each; rows
// 2..5 have four elements and columns 3..5 four. `row1` is the value of the
// elements of row 1. A dense block on rows and columns 6..12 (counts of
// seven, never reached) makes room for row bounds below NumRow = 12.
std::vector<Ele> row_bump(double row1) {
  std::vector<Ele> e = {{1, 1, row1}, {2, 1, 2.0}, {3, 1, 2.0},
                        {1, 2, row1}, {4, 2, 2.0}, {5, 2, 2.0}};
  for (int32_t c = 3; c <= 5; ++c)
    for (int32_t r = 2; r <= 5; ++r) e.push_back({r, c, 1.0 + r + c});
  for (int32_t c = 6; c <= 12; ++c)
    for (int32_t r = 6; r <= 12; ++r) e.push_back({r, c, 1.0 + r * c});
  return e;
}

TEST_F(SemiDensePivot, ColumnSingletonComesBeforeRowSingletonWithoutThreshold) {
  // Column 3 holds one tiny element, row 1 one element.
  start(3, {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}, {3, 2, 1.0}, {3, 3, 1e-14}});
  pick();
  EXPECT_EQ(bs.Piv_Col, 3);
  EXPECT_EQ(bs.Piv_Row, 3);
  EXPECT_EQ(bs.MarkBest, 0);
  EXPECT_EQ(wf().Stcc(1), 0);
  pick();
  EXPECT_EQ(bs.Piv_Row, 1);
  EXPECT_EQ(bs.Piv_Col, 1);
  EXPECT_EQ(bs.MarkBest, 0);
}

TEST_F(SemiDensePivot, RowBoundsSkipRowsThatCannotBeatTheIncumbent) {
  // Column 3 in the candidate list gives the incumbent 9 (rows of four).
  // Scanned, row 1 yields column 1 at count 2; skipped by its bound, the
  // count-3 columns are met first and column 2 (filed last) wins.
  struct Case {
    const char* name;
    int32_t age;       // pivots since the row's bound was recorded
    int32_t mrex;      // the recorded bound
    int32_t window;    // column decrease of the window entry that applies
    int32_t piv_col;   // expected pivot column
    int32_t mrex_out;  // expected bound after the search (-1: unchanged)
    bool recorded;     // Mrow set to the counter
  } cases[] = {
      {"no bound", 30, 0, 0, 1, -1, false},
      {"bound of this pivot", 0, 11, 7, 2, 11, true},
      {"lowered by three pivots", 3, 11, 1, 2, 10, true},
      {"lowered to the incumbent is scanned", 3, 11, 2, 1, -1, false},
      {"older than 16 pivots uses the 16 window", 20, 11, 1, 2, 10, true},
      {"resting row", 7, 12, 0, 2, 12, false},
      {"resting row is freed after 8 pivots", 8, 12, 0, 2, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh_root();
    start(12, row_bump(1.0));
    add_candidate(9, 3);
    bs.SD_Count = 29;  // this search runs at counter 30
    const int32_t s = 30;
    wf().Mrow(1) = s - k.age;
    wf().Mrex(1) = k.mrex;
    // The window moves by one pivot at entry: entry d of this search is
    // entry d-1 of the last one.
    const int32_t d = std::min(k.age, 16);
    if (d >= 2) bs.SD_Win_C[d - 2] = k.window;
    const int32_t mrow_in = wf().Mrow(1);
    pick();
    EXPECT_EQ(bs.Piv_Col, k.piv_col);
    EXPECT_EQ(bs.Piv_Row, 1);
    EXPECT_EQ(bs.MarkBest, 2);
    EXPECT_EQ(wf().Mrex(1), k.mrex_out < 0 ? k.mrex : k.mrex_out);
    EXPECT_EQ(wf().Mrow(1), k.recorded ? s : mrow_in);
  }
}

TEST_F(SemiDensePivot, RowWithoutEligibleColumnIsMarkedAndTiesGoToTheLast) {
  // Row 1's elements fail the threshold: the row is marked (bound NumRow)
  // at this counter. Columns 2 and 1 give count 6; column 2, met first,
  // holds rows 4 and 5 of the wanted length with equal values: the later one
  // in the column file is the pivot row.
  start(12, row_bump(1e-6));
  add_candidate(9, 3);
  pick();
  EXPECT_EQ(bs.Piv_Col, 2);
  EXPECT_EQ(bs.Piv_Row, 5);
  EXPECT_EQ(bs.MarkBest, 6);
  EXPECT_EQ(wf().Mrow(1), bs.SD_Count);
  EXPECT_EQ(wf().Mrex(1), 12);
  EXPECT_TRUE(in_candidates(1));
  EXPECT_TRUE(in_candidates(2));
}

TEST_F(SemiDensePivot, RowScanTestsKnownColumnMaximaBeforeTakingAColumn) {
  // Row 1 is scanned at count 2: column 1 comes first in it, with its
  // maximum already known; column 2's is computed on the way. Column 1 is
  // taken only when row 1's element passes against that known maximum,
  // else column 2 is, and column 1 does not become a candidate either.
  struct Case {
    const char* name;
    double clmx1;     // the known maximum of column 1
    int32_t piv_col;  // expected pivot column
  } cases[] = {
      {"element passes the known maximum", 2.0, 1},
      {"element fails the known maximum", 1e6, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh_root();
    start(12, row_bump(1.0));
    add_candidate(9, 3);
    wf().Clok(1) = 1;
    wf().Clmx(1) = k.clmx1;
    pick();
    EXPECT_EQ(bs.Piv_Col, k.piv_col);
    EXPECT_EQ(bs.Piv_Row, 1);
    EXPECT_EQ(bs.MarkBest, 2);
    EXPECT_EQ(in_candidates(1), k.piv_col == 1);
  }
}

TEST_F(SemiDensePivot, CandidateWithoutEligibleRowIsDroppedForTheNext) {
  // Column 3 holds only elements below the absolute pivot tolerance; its
  // candidate entry (count 1) goes, column 4's confirms the incumbent 9,
  // and the search finds column 1 at count 2 in row 1.
  std::vector<Ele> e = row_bump(1.0);
  for (Ele& x : e)
    if (x.col == 3) x.value = 1e-12;
  start(12, e);
  add_candidate(1, 3);
  add_candidate(9, 4);
  pick();
  EXPECT_FALSE(in_candidates(3));
  EXPECT_TRUE(in_candidates(4));
  EXPECT_TRUE(in_candidates(1));
  EXPECT_EQ(bs.Piv_Col, 1);
  EXPECT_EQ(bs.MarkBest, 2);
  EXPECT_EQ(bs.Num_Cand, 2);
}

TEST_F(SemiDensePivot, StaleCandidateCountIsRescannedAndLargeCountsStopEarly) {
  // A dense 14 x 14 bump without (13,13) and (14,14). Column 1's candidate
  // count is stale (10); its rescan gives (13-1)(14-1) = 156, which bounds
  // the search by int(156/1.2) = 129: the search stops at count 12, before
  // column 14 of count 13 (Markowitz count 144) is met. The pivot row of
  // length 13 is the later of rows 13 and 14, of equal values.
  std::vector<Ele> e;
  for (int32_t c = 1; c <= 14; ++c)
    for (int32_t r = 1; r <= 14; ++r)
      if (!(r == c && r >= 13)) e.push_back({r, c, r >= 13 ? 5.0 : 1.0 + r});
  start(14, e);
  add_candidate(10, 1);
  pick();
  EXPECT_EQ(bs.Piv_Col, 1);
  EXPECT_EQ(bs.MarkBest, 156);
  EXPECT_EQ(bs.Piv_Row, 14);
  ASSERT_EQ(bs.Num_Cand, 1);
  EXPECT_EQ(bs.Cand_M[0], 156);
}

TEST_F(SemiDensePivot, WithoutCandidatesTheFirstBoundIsOpen) {
  // Same bump, no candidates: nothing bounds the search, column 14 of
  // count 13 is scanned and gives 144.
  std::vector<Ele> e;
  for (int32_t c = 1; c <= 14; ++c)
    for (int32_t r = 1; r <= 14; ++r)
      if (!(r == c && r >= 13)) e.push_back({r, c, r >= 13 ? 5.0 : 1.0 + r});
  start(14, e);
  pick();
  EXPECT_EQ(bs.Piv_Col, 14);
  EXPECT_EQ(bs.MarkBest, 144);
  EXPECT_EQ(bs.Piv_Row, 13);
}

}  // namespace
}  // namespace talvex::bumptest
