// The definitional block in the orders: removal of flagged definitions and
// of the whole block, evaluation levels, and the layout of the defined
// columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "defcon/defcon_state.h"
#include "defcon_fixture.h"
#include "utilities/memory.h"

namespace {

using defcontest::BlockModel;
using defcontest::DefconFixture;
using defcontest::Link;
using defcontest::Parts;
using intusrtest::kLinear;
using intusrtest::kNonLin;

// Places a BlockModel of known section sizes in the row and column orders, runs one operation of
// the solver state on it and compares the orders, counters and per-definition arrays with values
// worked out by hand. The removal and clearing tests share expected_order, which rebuilds the
// order from a snapshot, so the snapshot has to be taken after place and before the operation. The
// tests work on the fixture's one model record. Those that loop over cases therefore tear it down
// and set it up again before placing the next block, so that no flag or allocation carries over.
class BlockTest : public DefconFixture {};

// The order expected after removing `flagged` (1-based definitions) from
// the block of `b`'s order: the no-penalty model, the flagged definitions,
// then the penalty part and the definitions that stay, or, when the block
// is dropped, the definitions that stay before the penalty part.
std::vector<int32_t> expected_order(const std::vector<int32_t>& before,
                                    const Parts& p,
                                    const std::set<int32_t>& flagged,
                                    bool dropped) {
  // Sections lie in the sequence pre, np, pen, def, post. With sizes 2, 4, 2, 7, 2 the first six
  // entries are copied unchanged, the penalty part is positions 7 and 8, and definition i is at
  // position 8 + i.
  std::vector<int32_t> out(before.begin(), before.begin() + p.pre + p.np);
  const auto pen_begin = before.begin() + p.pre + p.np;
  const std::vector<int32_t> pen(pen_begin, pen_begin + p.pen);
  std::vector<int32_t> gone, stay;
  // Splitting in ascending i keeps the relative order inside both groups, and the comparison
  // depends on that. Flagging 2 and 4 in the 2, 4, 2, 7, 2 layout gives gone = positions 10 and
  // 12, and stay = 9, 11, 13, 14, 15.
  for (int32_t i = 1; i <= p.def; ++i)
    (flagged.count(i) ? gone : stay)
        .push_back(before[p.pre + p.np + p.pen + i - 1]);
  out.insert(out.end(), gone.begin(), gone.end());
  // Exactly one of the two conditional inserts runs. In a dropped block the staying definitions
  // follow the flagged ones directly and the penalty part closes the section; otherwise the
  // penalty part separates the two groups.
  if (dropped) out.insert(out.end(), stay.begin(), stay.end());
  out.insert(out.end(), pen.begin(), pen.end());
  if (!dropped) out.insert(out.end(), stay.begin(), stay.end());
  out.insert(out.end(), before.end() - p.post, before.end());
  return out;
}

TEST_F(BlockTest, DoRemoveLeavesTheLayoutOfEveryCase) {
  struct Case {
    const char* name;
    int32_t pen_rows, pen_cols;
    std::set<int32_t> flagged;
    bool remove_defs;  // the fill stages: NzRow, NzCol, Fill compacted
    bool dropped;      // fewer than NumDefMin (5) stay
  };
  // Seven definitions put the limit between two and three flags: {2, 4} leaves 5, which is not
  // below 5, so the block stays, while {1, 5, 6} leaves 4 and the whole block goes. The penalty
  // sizes vary separately for rows and columns because each order has its own penalty part, which
  // may be empty.
  const Case cases[] = {
      {"NoneFlagged", 2, 1, {}, false, false},
      {"SomeFlagged", 2, 1, {2, 4}, true, false},
      {"SomeFlaggedNoPenalties", 0, 0, {1, 7}, false, false},
      {"SomeFlaggedPenaltyRowsOnly", 3, 0, {3}, true, false},
      {"AllFlagged", 2, 1, {1, 2, 3, 4, 5, 6, 7}, false, true},
      {"AllFlaggedNoPenalties", 0, 0, {1, 2, 3, 4, 5, 6, 7}, true, true},
      {"BelowNumDefMin", 2, 1, {1, 5, 6}, true, true},
      {"BelowNumDefMinPenaltyColsOnly", 0, 2, {2, 3, 7}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once and calls TearDown once at the end, so this
    // sequence keeps the calls paired while giving the case a fresh record.
    TearDown();
    SetUp();
    const Parts rp{2, 4, c.pen_rows, 7, 2};
    const Parts cp{1, 5, c.pen_cols, 7, 3};
    const BlockModel b(rp, cp, {{1, 3, kNonLin}, {2, 6, kLinear}}, 11);
    place(b, 5);
    const std::vector<int32_t> rows_before = row_order();
    const std::vector<int32_t> cols_before = col_order();
    talvex::Talvex_Preproc_Info_F& f = tpi_f();
    for (int32_t i : c.flagged) f.DefRemoved(i) = 1;
    // The count must agree with the number of flags set just above; both are inputs of doremove,
    // and both are expected back at zero.
    tpi().NumRemoved = static_cast<int32_t>(c.flagged.size());
    state().RemoveDefs = c.remove_defs;
    state().doremove(0, "test.");
    // A fatal assertion leaves the whole test, so the cases after a failing one are not run.
    ASSERT_TRUE(no_syserr());

    EXPECT_EQ(row_order(),
              expected_order(rows_before, rp, c.flagged, c.dropped));
    EXPECT_EQ(col_order(),
              expected_order(cols_before, cp, c.flagged, c.dropped));
    const int32_t left = 7 - static_cast<int32_t>(c.flagged.size());
    EXPECT_EQ(tpi().NumDef, c.dropped ? 0 : left);
    EXPECT_EQ(tpi().NumRemoved, 0);
    // The check covers all seven old places, not just the first NumDef, so a flag left behind the
    // shortened block is noticed.
    for (int32_t i = 1; i <= 7; ++i) EXPECT_EQ(f.DefRemoved(i), 0) << i;
    expect_consistent_layout();
    if (c.dropped) continue;
    // The per-definition data moved with the definitions that stay.
    int32_t k = 0;
    // Here i is the old number of a definition and k its new one. With {2, 4} flagged, old
    // definition 3 becomes k = 2 and DefEQ2(2) must be 103. NzRow(2) is then 13 if the fill arrays
    // were compacted; without compaction it would still be 12, the value that place 2 had before.
    for (int32_t i = 1; i <= 7; ++i) {
      if (c.flagged.count(i)) continue;
      ++k;
      EXPECT_EQ(f.DefEQ2(k), 100 + i);
      EXPECT_EQ(f.NzRow(k), c.remove_defs ? 10 + i : 10 + k);
      EXPECT_EQ(f.NzCol(k), c.remove_defs ? 20 + i : 20 + k);
      EXPECT_EQ(f.Fill(k), c.remove_defs ? 1000 + i : 1000 + k);
    }
  }
}

TEST_F(BlockTest, DoRemoveWritesOneLinePerFlaggedDefinitionWithItsReason) {
  const BlockModel b({1, 3, 1, 6, 0}, {0, 4, 0, 6, 1}, {}, 3);
  place(b, 5);
  tmi().LODEFC = 2;
  tpi_f().DefRemoved(4) = 1;
  // One of six definitions goes and five stay, so the block survives and the test sees the message
  // of a plain removal.
  tpi().NumRemoved = 1;
  // Lines recorded while the block was placed are discarded, so a match can only come from the
  // call below.
  forget_lines();
  state().doremove(0, "long paths.");
  char line[120];
  std::snprintf(
      line, sizeof line,
      "Jace(%8d,%8d) removed from definitional set due to long paths.",
      b.def_row(4), b.def_col(4));
  EXPECT_TRUE(has_line(line));
  EXPECT_EQ(tpi().NumDef, 5);
}

TEST_F(BlockTest, ControlStructuresAreFreedOnlyWhenBuilt) {
  // The first argument of doremove tells whether the control structures count as built. The arrays
  // are allocated in both rounds, so with 0 they must still be associated afterwards, and with 1
  // they must be gone.
  for (int32_t built : {0, 1}) {
    SCOPED_TRACE(built);
    TearDown();
    SetUp();
    const BlockModel b({0, 4, 0, 7, 0}, {0, 4, 0, 7, 0}, {}, 5);
    place(b, 5);
    talvex::allocate_int(tmi(), talvex::tim::ConColIndx, tpi().NumDefCol);
    talvex::allocate_int(tmi(), talvex::tpi::ConRowCols, 28);
    talvex::allocate_int(tmi(), talvex::tum::ConRowNo, 3);
    tpi_f().DefRemoved(1) = 1;
    tpi().NumRemoved = 1;
    state().doremove(built, "large fill.");
    EXPECT_EQ(tim_f().ConColIndx.associated(), built == 0);
    EXPECT_EQ(tpi_f().ConRowCols.associated(), built == 0);
    EXPECT_EQ(tum_f().ConRowNo.associated(), built == 0);
    EXPECT_TRUE(no_syserr());
  }
}

TEST_F(BlockTest,
       ClearNumDefMovesTheBlockBeforeThePenaltyRowsAndZeroesControls) {
  // Penalty rows but no penalty columns: the column pass rewrites every
  // defined column where it is.
  const BlockModel b({1, 3, 2, 5, 1}, {2, 4, 0, 5, 0}, {{1, 2, kNonLin}}, 9);
  place(b, 5);
  talvex::allocate_int(tmi(), talvex::tim::ConColIndx, tpi().NumDefCol);
  // The array, the two counts and UpdateByCol get values that differ from the expected results, so
  // the checks below fail if clearnumdef leaves one of them alone.
  talvex::define_int(tmi(), tim_f().ConColIndx, 4);
  tpi().NumConCol = 3;
  tpi().NumConRow = 2;
  tpi().UpdateByCol = 0;
  const std::vector<int32_t> rows_before = row_order();
  const std::vector<int32_t> cols_before = col_order();
  state().clearnumdef();
  // No definition is flagged, so the dropped form merely swaps the block with the penalty rows.
  // With sections 1, 3, 2, 5, 1, positions 7 to 11 move ahead of 5 and 6, while 1 to 4 and 12
  // stay.
  EXPECT_EQ(row_order(), expected_order(rows_before, b.rp, {}, true));
  EXPECT_EQ(col_order(), cols_before);
  EXPECT_EQ(tpi().NumDef, 0);
  EXPECT_EQ(tpi().NumConCol, 0);
  EXPECT_EQ(tpi().NumConRow, 0);
  EXPECT_EQ(tpi().UpdateByCol, 1);
  for (int32_t k = 1; k <= tpi().NumDefCol; ++k)
    EXPECT_EQ(tim_f().ConColIndx(k), 0);
  expect_consistent_layout();
}

// Levels and the sorted block: definitions given by their index before the
// sort.
TEST_F(BlockTest, FindDefOrderSortsByLevelStablyAndTwiceChangesNothing) {
  struct Case {
    const char* name;
    int32_t defs;
    std::vector<Link> links;
    std::vector<int32_t> order;   // definitions in block order after
    std::vector<int32_t> starts;  // DCStLevel(1..levels+1)
  };
  // A nonlinear link puts the later definition at least one level above the earlier one; a linear
  // link only keeps it from being lower. In LinearKeepsNonlinearRaises, 1, 3 and 5 have level 1, 2
  // and 4 have level 2, and 6 has level 3, hence the starts 1, 4, 6 and the end mark 7.
  const Case cases[] = {
      {"NonlinearChain",
       5,
       {{1, 2, kNonLin}, {2, 3, kNonLin}},
       {1, 4, 5, 2, 3},
       {1, 4, 5, 6}},
      {"LinearLinksOneLevel",
       5,
       {{1, 2, kLinear}, {2, 3, kLinear}, {1, 5, kLinear}},
       {1, 2, 3, 4, 5},
       {1, 6}},
      {"LinearKeepsNonlinearRaises",
       6,
       {{1, 2, kNonLin}, {2, 4, kLinear}, {3, 4, kNonLin}, {4, 6, kNonLin}},
       {1, 3, 5, 2, 4, 6},
       {1, 4, 6, 7}},
      {"LongestPathDecides",
       5,
       {{1, 5, kNonLin}, {1, 2, kNonLin}, {2, 3, kNonLin}, {3, 5, kNonLin}},
       {1, 4, 2, 3, 5},
       {1, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const BlockModel b({1, 3, 2, c.defs, 1}, {2, 3, 1, c.defs, 2}, c.links, 21);
    place(b, 5);
    state().FindDefOrder();
    ASSERT_TRUE(no_syserr());
    const talvex::Talvex_Preproc_Info& p = tpi();
    const talvex::Talvex_Preproc_Info_F& f = tpi_f();
    // The last entry of starts is one past the final definition, so there is one level fewer than
    // entries, and the loop below also checks that end mark.
    const int32_t levels = static_cast<int32_t>(c.starts.size()) - 1;
    EXPECT_EQ(p.NumDCLevels, levels);
    for (int32_t l = 1; l <= levels + 1; ++l)
      EXPECT_EQ(f.DCStLevel(l), c.starts[l - 1]) << "level " << l;
    for (int32_t k = 1; k <= c.defs; ++k) {
      const int32_t i = c.order[k - 1];
      EXPECT_EQ(f.Order2Row(p.LastFulRow + k), b.def_row(i)) << k;
      EXPECT_EQ(f.Order2Col(p.LastFulCol + k), b.def_col(i)) << k;
      EXPECT_EQ(f.DefEQ2(k), 100 + i);
      EXPECT_EQ(f.NzRow(k), 10 + i);
      EXPECT_EQ(f.NzCol(k), 20 + i);
      EXPECT_EQ(f.Fill(k), 1000 + i);
    }
    expect_consistent_layout();
    // The row of every definition uses defined columns of earlier
    // positions only.
    const talvex::Talvex_User_Model_F& u = tum_f();
    for (int32_t k = 1; k <= c.defs; ++k) {
      const int32_t q = f.Order2Col(p.LastFulCol + k);
      // The rule is tested by columns: an element of the column at position k may lie in the block
      // only at row position k, the pivot, or later. Rows outside the block give an o outside
      // 1..defs and are skipped.
      for (int32_t e = u.Stcl(q); e < u.Stcl(q + 1); ++e) {
        const int32_t o = f.Row2Order(u.Rnum(e)) - p.LastFulRow;
        if (o >= 1 && o <= c.defs) {
          EXPECT_GE(o, k);
        }
      }
    }
    const std::vector<int32_t> rows = row_order(), cols = col_order();
    // The block is now in level order, so a stable sort has nothing to move; a change here would
    // mean that ties are not kept in place.
    state().FindDefOrder();
    EXPECT_EQ(row_order(), rows);
    EXPECT_EQ(col_order(), cols);
    for (int32_t l = 1; l <= levels + 1; ++l)
      EXPECT_EQ(f.DCStLevel(l), c.starts[l - 1]) << "level " << l;
    // The sort vectors live for one call only.
    EXPECT_FALSE(f.DCLevel.associated());
    EXPECT_FALSE(f.TempOrder2Row.associated());
    EXPECT_FALSE(f.TempFill.associated());
  }
}

TEST_F(BlockTest, PermuteDefColsPutsThePivotFirstAndOuterRowsLast) {
  // Definition 2 is linked from 1 and 3; every defined column has elements
  // in a pre-triangular, a no-penalty and a post-triangular row. Without a
  // post-triangle nothing moves to the end.
  for (const int32_t post : {2, 0}) {
    SCOPED_TRACE(post);
    TearDown();
    SetUp();
    const BlockModel b({2, 3, 1, 4, post}, {1, 3, 0, 4, 1},
                       {{1, 2, kNonLin}, {1, 3, kLinear}, {2, 4, kNonLin}}, 33);
    place(b, 1);
    const talvex::Talvex_User_Model_F& u = tum_f();
    // The value of each element of the block's columns, by user row.
    std::vector<std::vector<std::pair<int32_t, double>>> before(5);
    // Elements are recorded by user row with their values, because their places within the column
    // are what the call may change.
    for (int32_t i = 1; i <= 4; ++i) {
      const int32_t q = b.def_col(i);
      for (int32_t e = u.Stcl(q); e < u.Stcl(q + 1); ++e)
        before[i].push_back({u.Rnum(e), u.RJac(u.JpC2R(e))});
      // Sorting both lists makes the later comparison independent of element order, so it fails
      // only if an element is lost, duplicated or paired with another value.
      std::sort(before[i].begin(), before[i].end());
    }
    state().PermuteDefCols();
    ASSERT_TRUE(no_syserr());
    const talvex::Talvex_Preproc_Info& p = tpi();
    for (int32_t i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      const int32_t q = b.def_col(i);
      const int32_t first = u.Stcl(q), last = u.Stcl(q + 1) - 1;
      EXPECT_EQ(u.Rnum(first), b.def_row(i));
      const int32_t end = u.DefColEnd(i);
      EXPECT_EQ(end, post > 0 ? last - 2 : last - 1);  // pre row, post row
      std::vector<std::pair<int32_t, double>> after;
      for (int32_t e = first; e <= last; ++e) {
        const int32_t pos = tpi_f().Row2Order(u.Rnum(e));
        const bool middle = pos > p.NumPreRow && pos <= p.LastDefRow;
        // The equality works both ways: no middle row may lie behind DefColEnd, and no outer row
        // may lie before it.
        EXPECT_EQ(middle, e <= end) << "position " << e;
        // Values are held in row-wise order and reached through JpC2R, so moving a column element
        // must update both maps. If they stop being inverses, a row-wise pass would find the wrong
        // column element.
        EXPECT_EQ(u.JpR2C(u.JpC2R(e)), e);
        after.push_back({u.Rnum(e), u.RJac(u.JpC2R(e))});
      }
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before[i]);
    }
  }
}

TEST_F(BlockTest, PermuteDefColsStopsTheRunWhenThePivotIsMissing) {
  // The column of definition 2 has no element in its own row, so there is nothing to put first.
  // The call must report this and raise StopLevel.
  const BlockModel b({0, 3, 0, 3, 0}, {0, 3, 0, 3, 0}, {{1, 2, kNonLin}}, 2,
                     /*no_pivot=*/2);
  place(b, 1);
  state().PermuteDefCols();
  EXPECT_TRUE(syserr(talvex::kSyserrPivotNotInColumn));
  EXPECT_GT(tmi().StopLevel, 0);
}

}  // namespace
