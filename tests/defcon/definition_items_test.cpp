// The searches over the definitions' item lists against the same searches
// over the user Jacobian: every search from every definition, with and
// without a mask, must leave the same marks, lists, finished list and
// visited counts; so must the control-row counts and the level scans that
// read the lists; and the lists are freed with their guard, also after a
// failed allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "defcon/control.h"
#include "defcon/control_fixture.h"
#include "defcon/defcon_state.h"
#include "utilities/memory.h"

namespace {

// Everything a search leaves behind.
struct ItemsSearchTrace {
  int32_t num_indx = 0, num_def_seen = 0, stop = 0;
  int64_t row_seen = 0, col_seen = 0;
  std::vector<int32_t> seen, finished, pattern;
  bool operator==(const ItemsSearchTrace&) const = default;
};

enum class ItemsSearchKind { kRowDefs, kRowInternal, kColumn, kLevels };

// Everything a control-row count leaves behind: the search's trace, the
// stored definition list of the row and its extent.
struct ItemsRowCountTrace {
  ItemsSearchTrace search;
  int32_t from = 0, to = 0, used = 0;
  std::vector<int32_t> list;
  bool operator==(const ItemsRowCountTrace&) const = default;
};

// The random blocks the walks are compared on: sizes, density, seed.
struct ItemsBlockCase {
  int32_t full_r, full_c, nd, density;
  uint32_t seed;
};
constexpr ItemsBlockCase kItemsBlocks[] = {{8, 6, 12, 40, 3u},
                                           {14, 12, 30, 25, 8u},
                                           {5, 20, 25, 60, 13u},
                                           {20, 4, 1, 50, 21u}};

class DefinitionItemsTest : public controltest::ControlFixture {
 protected:
  bool items_built() { return tpi_f().DefRowStart.associated(); }

  // Run one search from k on cleared work state and record it.
  ItemsSearchTrace run(ItemsSearchKind kind, int32_t k, bool masked) {
    talvex::Talvex_Preproc_Info& tp = tpi();
    for (int32_t i = 1; i <= tpi_f().Pattern.size(); ++i)
      tpi_f().Pattern(i) = 0;
    tp.NumIndx = tp.NumDefSeen = 0;
    tp.NumRNzSeen = tp.NumCNzSeen = 0;
    const talvex::LogView mask =
        masked ? tpi_f().DefRemoved : talvex::LogView{};
    switch (kind) {
      case ItemsSearchKind::kRowDefs:
        talvex::controlrowdfsl(tmi(), k, mask);
        break;
      case ItemsSearchKind::kRowInternal:
        talvex::controlrowdfsi(tmi(), k, false, mask);
        break;
      case ItemsSearchKind::kColumn:
        talvex::controlcoldfs(tmi(), k, false, mask);
        break;
      case ItemsSearchKind::kLevels:
        talvex::controllevdfs(tmi(), k);
        break;
    }
    return record();
  }

  // The work state a search or count left behind.
  ItemsSearchTrace record() {
    talvex::Talvex_Preproc_Info& tp = tpi();
    ItemsSearchTrace t;
    t.num_indx = tp.NumIndx;
    t.num_def_seen = tp.NumDefSeen;
    t.stop = tmi().StopLevel;
    t.row_seen = tp.NumRNzSeen;
    t.col_seen = tp.NumCNzSeen;
    for (int32_t m = 1; m <= tp.NumIndx; ++m)
      t.seen.push_back(tpi_f().IndxSeen(m));
    for (int32_t m = 1; m <= tp.NumDefSeen; ++m)
      t.finished.push_back(talvex::finished_definition(tmi(), m));
    for (int32_t i = 1; i <= tpi_f().Pattern.size(); ++i)
      t.pattern.push_back(tpi_f().Pattern(i));
    return t;
  }

  // Count control row i up to limit columns on cleared work state, no row
  // list stored yet, and record it.
  ItemsRowCountTrace count_row(int32_t i, int32_t limit) {
    talvex::Talvex_Preproc_Info& tp = tpi();
    for (int32_t r = 1; r <= tp.NumConRow; ++r)
      tpi_f().ConRowFrom(r) = tpi_f().ConRowTo(r) = 0;
    for (int32_t c = 1; c <= tpi_f().Pattern.size(); ++c)
      tpi_f().Pattern(c) = 0;
    tp.LenConRowCols = 0;
    tp.NumRNzSeen = tp.NumCNzSeen = 0;
    talvex::countcontrolrow(tmi(), i, true, limit);
    ItemsRowCountTrace t;
    t.search = record();
    t.from = tpi_f().ConRowFrom(i);
    t.to = tpi_f().ConRowTo(i);
    t.used = tp.LenConRowCols;
    for (int32_t m = 1; m <= tp.LenConRowCols; ++m)
      t.list.push_back(tpi_f().ConRowCols(m));
    return t;
  }
};

TEST_F(DefinitionItemsTest, SearchesOverTheItemListsMatchTheJacobianScans) {
  const ItemsSearchKind kinds[] = {
      ItemsSearchKind::kRowDefs, ItemsSearchKind::kRowInternal,
      ItemsSearchKind::kColumn, ItemsSearchKind::kLevels};
  for (const ItemsBlockCase& c : kItemsBlocks) {
    place(
        controltest::random_block(c.full_r, c.full_c, c.nd, c.seed, c.density),
        c.seed);
    std::mt19937 gen(c.seed);
    // Searches that went past one link: a match of empty walks proves
    // little.
    int32_t deep = 0;
    for (bool masked : {false, true}) {
      for (int32_t k = 1; k <= c.nd; ++k)
        tpi_f().DefRemoved(k) = masked && gen() % 3 == 0 ? 1 : 0;
      for (ItemsSearchKind kind : kinds) {
        for (int32_t k = 1; k <= c.nd; ++k) {
          const ItemsSearchTrace plain = run(kind, k, masked);
          ItemsSearchTrace listed;
          {
            const talvex::DefinitionItems items(tmi());
            ASSERT_TRUE(items.ok());
            ASSERT_TRUE(items_built());
            listed = run(kind, k, masked);
          }
          EXPECT_FALSE(items_built());
          ASSERT_EQ(plain.stop, 0);
          if (plain.num_def_seen > 2) ++deep;
          EXPECT_TRUE(plain == listed)
              << "seed " << c.seed << " kind " << static_cast<int>(kind)
              << " start " << k << " masked " << masked << ": "
              << plain.num_indx << "/" << listed.num_indx << " listed, "
              << plain.num_def_seen << "/" << listed.num_def_seen
              << " finished, " << plain.row_seen << "/" << listed.row_seen
              << " row and " << plain.col_seen << "/" << listed.col_seen
              << " column nonzeros";
        }
      }
    }
    if (c.nd > 1) {
      EXPECT_GT(deep, c.nd) << "seed " << c.seed;
    }
  }
}

TEST_F(DefinitionItemsTest, ControlRowCountsOverTheItemListsMatchTheJacobian) {
  // Every control row counted in full and up to small limits (the count
  // stops inside the row's own columns or inside a definition's) and with
  // the defined columns counting too, with sparse lists and with every list
  // in range form.
  int32_t stopped = 0, ranges = 0, reached = 0;
  for (const ItemsBlockCase& c : kItemsBlocks) {
    for (int32_t dense : {-1, 0}) {
      place(controltest::random_block(c.full_r, c.full_c, c.nd, c.seed,
                                      c.density),
            c.seed, dense);
      const int32_t full_cols = tpi().NumFulCol;
      for (int32_t i = 1; i <= tpi().NumConRow; ++i) {
        for (int32_t limit : {full_cols, 1, 3, full_cols + c.nd}) {
          const ItemsRowCountTrace plain = count_row(i, limit);
          ItemsRowCountTrace listed;
          {
            const talvex::DefinitionItems items(tmi());
            ASSERT_TRUE(items.ok());
            listed = count_row(i, limit);
          }
          ASSERT_EQ(plain.search.stop, 0);
          EXPECT_TRUE(plain == listed)
              << "seed " << c.seed << " dense " << dense << " row " << i
              << " limit " << limit << ": " << plain.search.num_indx << "/"
              << listed.search.num_indx << " columns, " << plain.from << ".."
              << plain.to << "/" << listed.from << ".." << listed.to;
          EXPECT_LE(plain.search.num_indx, limit);
          if (limit < full_cols && plain.search.num_indx == limit) ++stopped;
          if (plain.from < 0) ++ranges;
          if (plain.search.num_def_seen > 2) ++reached;
        }
      }
    }
  }
  // The comparison went through the stops, the range form and deep rows.
  EXPECT_GT(stopped, 20);
  EXPECT_GT(ranges, 20);
  EXPECT_GT(reached, 20);
}

TEST_F(DefinitionItemsTest, LevelScansOverTheItemListsMatchTheJacobian) {
  using namespace talvex;
  int32_t deep = 0;
  for (const ItemsBlockCase& c : kItemsBlocks) {
    place(
        controltest::random_block(c.full_r, c.full_c, c.nd, c.seed, c.density),
        c.seed);
    for (IntMember a : {tpi::Level, tpi::PrevCol}) {
      deallocate_int(tmi(), a, false);
      allocate_int(tmi(), a, std::max(c.nd, 1));
    }
    ASSERT_EQ(tmi().StopLevel, 0);
    DefconState state(tmi());
    std::mt19937 gen(c.seed);
    // Levels of every definition in block order, with no definition
    // removed and with about a third of them removed.
    auto levels = [&] {
      std::vector<int32_t> out;
      for (int32_t k = 1; k <= c.nd; ++k) state.scanrowforlevels(k);
      for (int32_t k = 1; k <= c.nd; ++k) {
        out.push_back(tpi_f().Level(k));
        out.push_back(tpi_f().PrevCol(k));
      }
      return out;
    };
    for (bool masked : {false, true}) {
      for (int32_t k = 1; k <= c.nd; ++k)
        tpi_f().DefRemoved(k) = masked && gen() % 3 == 0 ? 1 : 0;
      const std::vector<int32_t> plain = levels();
      std::vector<int32_t> listed;
      {
        const DefinitionItems items(tmi());
        ASSERT_TRUE(items.ok());
        listed = levels();
      }
      EXPECT_EQ(plain, listed) << "seed " << c.seed << " masked " << masked;
      for (int32_t k = 1; k <= c.nd; ++k)
        if (plain[2 * (k - 1)] > 2) ++deep;
    }
  }
  EXPECT_GT(deep, 20);
}

TEST_F(DefinitionItemsTest, AFailedAllocationLeavesNoListAndTheSearchesWork) {
  // Each of the six allocations in turn fails: the guard reports it,
  // holds nothing, and a search afterwards reads the Jacobian as before.
  for (int64_t k = 1; k <= 6; ++k) {
    place(controltest::random_block(8, 6, 12, 40, 3u), 3u);
    const ItemsSearchTrace want = run(ItemsSearchKind::kRowInternal, 12, false);
    tmi().FailAllocAt = tmi().AllocRequests + k;
    {
      const talvex::DefinitionItems items(tmi());
      EXPECT_FALSE(items.ok()) << "allocation " << k;
      EXPECT_EQ(tmi().AllocOK, 0);
      EXPECT_FALSE(items_built());
      EXPECT_FALSE(tpi_f().DefColStart.associated());
      EXPECT_FALSE(tpi_f().DefRowItems.associated());
      EXPECT_FALSE(tpi_f().DefColItems.associated());
      EXPECT_FALSE(tpi_f().DefRowSplit.associated());
      EXPECT_FALSE(tpi_f().DefRowRest.associated());
    }
    tmi().FailAllocAt = 0;
    tmi().AllocOK = 1;
    tmi().StopLevel = 0;
    const ItemsSearchTrace got = run(ItemsSearchKind::kRowInternal, 12, false);
    EXPECT_TRUE(got == want) << "allocation " << k;
    EXPECT_GT(want.num_def_seen, 1);
  }
}

}  // namespace
