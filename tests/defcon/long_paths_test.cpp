// Removal of long evaluation paths and of dense parts on hand-placed
// definitional blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "defcon/control.h"
#include "defcon/control_fixture.h"
#include "defcon/defcon_state.h"
#include "host/test_host.h"
#include "utilities/memory.h"

namespace {

using controltest::Block;
using controltest::kLinear;
using controltest::kNonLin;

class PruneTest : public controltest::ControlFixture {
 protected:
  // Place the block with the per-definition vectors of the pruning loop.
  void place_for_pruning(const Block& b) {
    place(b);
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    for (IntMember a : {tpi::IndxStack, tpi::EleStack}) {
      deallocate_int(t, a, true);
      allocate_int(t, a, control_stack_length(b.nd));
    }
    const int32_t n = std::max(b.nd, 1);
    for (IntMember a : {tpi::NzRow, tpi::NzCol, tpi::Indx2Heap, tpi::Heap2Indx,
                        tpi::Level, tpi::PathIndx, tpi::MaxStack, tpi::PrevCol}) {
      deallocate_int(t, a, false);
      allocate_int(t, a, n);
    }
    deallocate_lint(t, tpi::Fill, false);
    allocate_lint(t, tpi::Fill, n);
    clear_int(t, tpi_f().NzRow);
    clear_int(t, tpi_f().NzCol);
    ASSERT_EQ(t.StopLevel, 0);
    state_ = std::make_unique<talvex::DefconState>(t);
  }
  std::set<int32_t> removed() {
    std::set<int32_t> out;
    for (int32_t k = 1; k <= tpi().NumDef; ++k)
      if (tpi_f().DefRemoved(k)) out.insert(k);
    return out;
  }
  // Fill counts of definition k by a fresh search (rows: control columns it
  // depends on), the flagged definitions counted as controls.
  int32_t recount(int32_t k, bool rows) {
    talvex::Talvex_Model_Info& t = tmi();
    tpi().NumIndx = tpi().NumDefSeen = 0;
    if (rows) {
      talvex::controlrowdfsi(t, k, true, tpi_f().DefRemoved);
    } else {
      talvex::controlcoldfs(t, k, true, tpi_f().DefRemoved);
    }
    return tpi().NumIndx - tpi().NumDefSeen + 1;
  }
  std::unique_ptr<talvex::DefconState> state_;
};

// A chain: definition k uses definition k - 1. Fills kNone: no definition
// touches the full model; kEnds: definition 1 uses full column 1 and full
// row 1 uses the last (every fill 1); kEach: definition k uses full column k
// (k control columns behind it), full row k uses definition k, and `extra`
// more full rows use the last one.
enum Fills { kNone, kEnds, kEach };
Block chain(int32_t nd, Fills fills, int32_t extra = 0) {
  Block b;
  b.full_r = fills == kEach ? nd + extra : 1;
  b.full_c = fills == kEach ? nd : 1;
  b.nd = nd;
  for (int32_t k = 1; k <= nd; ++k) {
    b.pivot(k, 2.0, kNonLin);
    if (k >= 2) b.add(b.def_row(k), b.def_col(k - 1), kNonLin, 1.0);
    if (fills == kEach) {
      b.add(b.def_row(k), b.full_col(k), kNonLin, 1.0);
      b.add(b.full_row(k), b.def_col(k), kLinear, 1.0);
    }
  }
  for (int32_t e = 1; e <= extra; ++e) b.add(b.full_row(nd + e), b.def_col(nd), kLinear, 1.0);
  if (fills == kEnds) {
    b.add(b.def_row(1), b.full_col(1), kNonLin, 1.0);
    b.add(b.full_row(1), b.def_col(nd), kLinear, 1.0);
  }
  if (fills != kEach) b.add(b.full_row(1), b.full_col(1), kLinear, 1.0);
  return b;
}

using tvtest::contains;

TEST(LongPathLimit, LogOfTheBlockSizeWithinTenAndTwentyEight) {
  struct Case {
    int32_t num_def;
    double defw;
    int32_t limit;
  } cases[] = {{1, 1.0, 10},          {2, 1.0, 10},         {1 << 20, 1.0, 20},
               {(1 << 28) + 1, 1.0, 28}, {2147483647, 1.0, 28}, {1000, 2.0, 19},
               {1 << 20, 0.25, 10},   {(1 << 14) + 1, 1.0, 14}};
  for (const Case& c : cases)
    EXPECT_EQ(talvex::long_path_limit(c.num_def, c.defw), c.limit) << c.num_def;
}

// The search on synthetic counts along a chain (NzRow not decreasing,
// NzCol not increasing), up to the largest 4-byte counts: the fill found is
// the product at its position, within the 10 % (20 % above 10000) the
// bounds allow of the largest in the window, and positions are evaluated
// once each.
TEST(LargestFillSearch, FindsANearLargestFillUpToTheLargestCounts) {
  constexpr int64_t kMax = 2147483647;
  struct Case {
    const char* name;
    int32_t v, w;
    int64_t (*row)(int32_t), (*col)(int32_t);
  } cases[] = {
      // Products near 4.6e18: the bound of (v, w) is within 20 % of the
      // fill at v, so the search ends after the two ends.
      {"flat huge", 1, 200, [](int32_t p) { return kMax - (200 - p) * 1000; },
       [](int32_t p) { return kMax - (p - 1) * 1000; }},
      // p (128 - p) 2^48, at most 2^60, peaked in the middle.
      {"peaked huge", 1, 127, [](int32_t p) { return int64_t{p} << 24; },
       [](int32_t p) { return int64_t{128 - p} << 24; }},
      // A step: only position 250 has a fill, the largest there is.
      {"step", 3, 400, [](int32_t p) { return p < 250 ? int64_t{0} : kMax; },
       [](int32_t p) { return p <= 250 ? kMax : int64_t{0}; }},
      {"small", 2, 40, [](int32_t p) { return int64_t{p}; },
       [](int32_t p) { return int64_t{41 - p}; }},
      {"no fill", 1, 30, [](int32_t) { return int64_t{0}; },
       [](int32_t) { return int64_t{5}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int32_t> seen;
    const talvex::CutSearch found =
        talvex::largest_fill_search(c.v, c.w, [&](int32_t pos) {
          EXPECT_TRUE(pos >= c.v && pos <= c.w) << pos;
          EXPECT_TRUE(seen.insert(pos).second) << pos;
          return talvex::ChainCounts{static_cast<int32_t>(c.row(pos)),
                                     static_cast<int32_t>(c.col(pos))};
        });
    int64_t largest = 0;
    for (int32_t p = c.v; p <= c.w; ++p) largest = std::max(largest, c.row(p) * c.col(p));
    if (largest == 0) {
      EXPECT_EQ(found.pos, 0);
      EXPECT_EQ(found.fill, 0);
      continue;
    }
    ASSERT_TRUE(found.pos >= c.v && found.pos <= c.w) << found.pos;
    EXPECT_EQ(found.fill, c.row(found.pos) * c.col(found.pos));
    const double slack = largest <= 10000 ? 1.1 : 1.2;
    EXPECT_GE(static_cast<double>(found.fill) * slack, static_cast<double>(largest));
    EXPECT_LT(seen.size(), static_cast<size_t>(c.w - c.v + 1));
  }
}

TEST_F(PruneTest, ChainsAreCutOnlyAboveTheLimitAndLeaveShortChains) {
  struct Case {
    int32_t nd;
    Fills fills;
    int32_t extra;
    std::set<int32_t> cut;
  } cases[] = {
      {10, kEach, 0, {}},   // exactly LimLevel: stays
      {11, kNone, 0, {6}},  // no positive fill: the middle of [1, 11]
      {11, kEnds, 0, {1}},  // equal fills everywhere: the first evaluated
      {11, kEach, 0, {6}},  // k * (12 - k): the largest
      // k * (16 - k) peaks at 8, off the middle of the window.
      {11, kEach, 4, {8}},
      // 25 = 2.5 L: window [7, 19], middle 13; both chains of 12 left are
      // cut in their middle as well.
      {25, kNone, 0, {6, 13, 19}},
      // 36 >= 3 L: window [10, 27], over which k * (77 - k) grows: cut at
      // its end. The cut definition ends the dependencies, so 1..26 has the
      // fills k * (28 - k): cut at 14, then 1..13 at 7 and 15..26 at 20.
      {36, kEach, 40, {7, 14, 20, 27}},
  };
  for (const Case& c : cases) {
    place_for_pruning(chain(c.nd, c.fills, c.extra));
    state_->removelongpaths();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(state_->LimLevel, 10);
    EXPECT_EQ(removed(), c.cut) << c.nd << " " << c.extra;
    EXPECT_EQ(tpi().NumRemoved, static_cast<int32_t>(c.cut.size()));
    // Levels of the chain pieces that stay, recounted after the cuts.
    int32_t run = 0;
    for (int32_t k = 1; k <= c.nd; ++k) {
      run = c.cut.count(k) ? 0 : run + 1;
      if (c.cut.count(k)) continue;
      EXPECT_EQ(tpi_f().Level(k), run) << k;
      EXPECT_LE(run, 10);
    }
  }
}

TEST_F(PruneTest, EqualLevelsKeepThePredecessorMetFirstAndRemovedOnesDoNotCount) {
  Block b;
  b.full_r = b.full_c = 1;
  b.nd = 4;
  for (int32_t k = 1; k <= 4; ++k) b.pivot(k, 2.0, kNonLin);
  b.add(b.def_row(3), b.def_col(1), kNonLin, 1.0);
  b.add(b.def_row(3), b.def_col(2), kNonLin, 1.0);
  b.add(b.def_row(4), b.def_col(3), kNonLin, 1.0);
  b.add(b.full_row(1), b.full_col(1), kLinear, 1.0);
  place_for_pruning(b);
  const int32_t row3 = tpi_f().Order2Row(tpi().LastFulRow + 3);
  int32_t first = 0;
  for (int32_t p = tum_f().Stlr(row3); p < tum_f().Stlr(row3 + 1) && first == 0; ++p) {
    const int32_t d = tpi_f().Col2Order(tum_f().Rcnu(p)) - tpi().LastFulCol;
    if (d == 1 || d == 2) first = d;
  }
  for (int32_t k = 1; k <= 4; ++k) state_->scanrowforlevels(k);
  EXPECT_EQ(tpi_f().Level(3), 2);
  EXPECT_EQ(tpi_f().PrevCol(3), first);
  EXPECT_EQ(tpi_f().Level(4), 3);
  tpi_f().DefRemoved(3) = 1;
  state_->scanrowforlevels(4);
  EXPECT_EQ(tpi_f().Level(4), 1);
  EXPECT_EQ(tpi_f().PrevCol(4), 0);
}

// A block out of evaluation order (definition 1 uses the last one of a
// chain 2..12): its level is scanned before that one's, and the rescan
// after the cut of the chain finds it higher. The check that catches it is
// the only sign of such a block here.
TEST_F(PruneTest, ALevelThatRisesAfterACutIsAnInternalError) {
  Block b = chain(12, kNone);
  b.elems.erase(std::remove_if(b.elems.begin(), b.elems.end(),
                               [&](const controltest::PosElem& e) {
                                 return e.row == b.def_row(2) && e.col == b.def_col(1);
                               }),
                b.elems.end());
  b.add(b.def_row(1), b.def_col(12), kNonLin, 1.0);
  place_for_pruning(b);
  talvex::clear_int(tmi(), tpi_f().Level);
  state_->removelongpaths();
  EXPECT_GE(tmi().StopLevel, 99);
  EXPECT_TRUE(
      contains(lines(), "OldLevel=           1  and NewLevel=           6"));
  EXPECT_TRUE(contains(lines(), "Fatal System Error Number 99911"));
  EXPECT_EQ(removed(), (std::set<int32_t>{7}));
}

// Independent definitions: definition k uses a_k full columns and b_k full
// rows use it (b_k = a_k when no b is given), so its fill is a_k * b_k and
// no removal changes another.
Block independent(const std::vector<int32_t>& a, std::vector<int32_t> bs = {}) {
  if (bs.empty()) bs = a;
  Block b;
  b.nd = static_cast<int32_t>(a.size());
  for (int32_t k = 0; k < b.nd; ++k) b.full_c += a[k], b.full_r += bs[k];
  int32_t at_c = 0, at_r = 0;
  for (int32_t k = 1; k <= b.nd; ++k) {
    b.pivot(k, 2.0, kNonLin);
    for (int32_t j = 1; j <= a[k - 1]; ++j)
      b.add(b.def_row(k), b.full_col(at_c + j), kNonLin, 1.0);
    for (int32_t i = 1; i <= bs[k - 1]; ++i)
      b.add(b.full_row(at_r + i), b.def_col(k), kLinear, 1.0);
    at_c += a[k - 1];
    at_r += bs[k - 1];
  }
  return b;
}

TEST_F(PruneTest, DenseRemovalFollowsTheFillsAndTheStopRules) {
  struct Case {
    int32_t lim_level;
    double nz_obj_ini;
    int32_t num_def_min;
    int32_t fill_overflow;
    std::set<int32_t> out;
  } cases[] = {
      // Fills 4, 16, 1, 9 (definitions 1..4), removed as 16, 9, 4, 1; 9
      // exceeds 16 div 2, so the rules after the first are not asked.
      {10, 0.0, 2, 0, {2, 4, 1}},     // too few definitions after the third
      {10, 0.0, 3, 0, {2, 4, 1}},     // not asked after the second
      {10, 0.0, 1, 0, {1, 2, 3, 4}},  // too few after the last
      {10, 0.0, 0, 0, {1, 2, 3, 4}},  // the heap runs empty
      {10, 1e12, 0, 0, {2, 4, 1}},    // below a quarter after 4
      {1, 1e12, 0, 0, {1, 2, 3, 4}},  // LimFill 2: 4 goes on below a quarter
  };
  for (const Case& c : cases) {
    place_for_pruning(independent({2, 4, 1, 3}));
    const int32_t con_col = tpi().NumConCol, con_row = tpi().NumConRow;
    talvex::DefconState& s = *state_;
    s.LimLevel = c.lim_level;
    s.NzObjIni = c.nz_obj_ini;
    s.NumDefMin = c.num_def_min;
    s.FillOverflow = c.fill_overflow;
    s.CCNz = 20.0;
    s.FillInitPending = true;
    s.removedenseparts();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_FALSE(s.FillInitPending);
    EXPECT_EQ(removed(), c.out) << c.lim_level << " " << c.num_def_min;
    const int32_t n = static_cast<int32_t>(c.out.size());
    EXPECT_EQ(tpi().NumRemoved, n);
    EXPECT_EQ(tpi().NumConCol, con_col + n);
    EXPECT_EQ(tpi().NumConRow, con_row + n);
  }
}

// The later rules: "half" is asked only once the fill just removed is at
// most a third of the largest, and the re-estimate only below a twentieth
// of it with the count extrapolated. Estimates of the cost after each
// removal with CCNz 20: 60, 65.4, 72.5, 79.1 for the fills 16, 6, 2, 1.
TEST_F(PruneTest, DenseRemovalHalfAndReEstimateRules) {
  struct Case {
    std::vector<int32_t> a, b;
    double nz_obj_ini;
    int32_t fill_overflow;
    std::set<int32_t> out;
    const char* rule;
  } cases[] = {
      // 6 > 16 div 3: the half rule waits for the fill 2.
      {{4, 2, 2, 1}, {4, 3, 1, 1}, 200.0, 0, {1, 2, 3}, "half"},
      // Half of 140 stays below every estimate.
      {{4, 2, 2, 1}, {4, 3, 1, 1}, 140.0, 0, {1, 2, 3, 4}, "empty heap"},
      // Fills 100, 4, 3, 1: 4 < 100 div 20 ends an extrapolated count.
      {{10, 2, 1, 1}, {10, 2, 3, 1}, 0.0, 1, {1, 2}, "re-estimate"},
      {{10, 2, 1, 1}, {10, 2, 3, 1}, 0.0, 0, {1, 2, 3, 4}, "empty heap"},
      // Fills 100, 5, 3, 1: 5 is not below 100 div 20, 3 is.
      {{10, 5, 1, 1}, {10, 1, 3, 1}, 0.0, 1, {1, 2, 3}, "re-estimate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    place_for_pruning(independent(c.a, c.b));
    talvex::DefconState& s = *state_;
    tmi().LODEFC = 2;
    s.LimLevel = 10;
    s.NzObjIni = c.nz_obj_ini;
    s.NumDefMin = 0;
    s.FillOverflow = c.fill_overflow;
    s.CCNz = 20.0;
    s.FillInitPending = true;
    s.removedenseparts();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(removed(), c.out) << c.nz_obj_ini;
    EXPECT_TRUE(contains(lines(), std::string("ended by the rule: ") + c.rule));
  }
}

// Fills set directly on a later pass, up to the largest product of 4-byte
// counts: the heap orders them by all 64 bits (2^32 before 65535^2, whose
// low 32 bits are larger) and the estimate stays finite.
TEST_F(PruneTest, HugeKeptFillsAreRemovedInTheirFullOrder) {
  place_for_pruning(independent({1, 1, 1, 1}));
  talvex::DefconState& s = *state_;
  s.LimLevel = 10;
  s.NzObjIni = 0.0;
  s.CCNz = 20.0;
  s.removedenseparts();
  ASSERT_EQ(tmi().StopLevel, 0);
  const int32_t counts[4][2] = {{65535, 65535}, {2147483647, 2147483647}, {1, 1}, {65536, 65536}};
  for (int32_t k = 1; k <= 4; ++k) {
    tpi_f().NzRow(k) = counts[k - 1][0];
    tpi_f().NzCol(k) = counts[k - 1][1];
    tpi_f().Fill(k) = int64_t{counts[k - 1][0]} * counts[k - 1][1];
  }
  tmi().LODEFC = 2;
  forget_lines();
  s.NumDefMin = 1;
  s.removedenseparts();
  ASSERT_EQ(tmi().StopLevel, 0);
  std::vector<int32_t> order;
  for (const std::string& l : lines()) {
    if (l.rfind(" Removed", 0) != 0) continue;
    order.push_back(std::stoi(l.substr(8)));
    EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    EXPECT_EQ(l.find("Infinity"), std::string::npos) << l;
  }
  EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 1, 3}));
  EXPECT_TRUE(contains(lines(), "MaxFill=  4611686014132420609"));
  EXPECT_TRUE(contains(lines(), "ended by the rule: too few definitions"));
}

// No control row before the first removal: the overlap factor of the
// estimate is 0 / 0 and takes its floor 0.1, so the estimate stays a number
// and the quarter rule ends the loop after the first removal.
TEST_F(PruneTest, AnEmptyControlBlockKeepsTheEstimateFinite) {
  place_for_pruning(independent({3, 1, 1}, {0, 0, 0}));
  ASSERT_EQ(tpi().NumConRow, 0);
  talvex::DefconState& s = *state_;
  tmi().LODEFC = 2;
  s.LimLevel = 10;
  s.NzObjIni = 1e12;
  s.CCNz = 20.0;
  s.FillInitPending = true;
  s.removedenseparts();
  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tpi().NumRemoved, 1);
  EXPECT_TRUE(contains(lines(), "Overlapfactor=   0.1000000000000000"))
      << testing::PrintToString(lines());
  EXPECT_TRUE(contains(lines(), "ended by the rule: quarter"));
}

TEST_F(PruneTest, FillsAfterRemovalsMatchFreshSearches) {
  for (uint32_t seed : {3U, 8U, 21U}) {
    place_for_pruning(controltest::random_block(6, 6, 12, seed, 40));
    talvex::DefconState& s = *state_;
    s.LimLevel = 1;  // LimFill 2: removals go on while the fills exceed 2
    s.NzObjIni = 0.0;
    s.CCNz = 50.0;
    s.removedenseparts();
    ASSERT_EQ(tmi().StopLevel, 0);
    ASSERT_GE(tpi().NumRemoved, 1);
    for (int32_t k = 1; k <= tpi().NumDef; ++k) {
      if (tpi_f().DefRemoved(k)) {
        EXPECT_EQ(tpi_f().NzRow(k), 0);
        continue;
      }
      const int32_t nz_row = recount(k, true), nz_col = recount(k, false);
      EXPECT_EQ(tpi_f().NzRow(k), nz_row) << seed << " " << k;
      EXPECT_EQ(tpi_f().NzCol(k), nz_col) << seed << " " << k;
      EXPECT_EQ(tpi_f().Fill(k), int64_t{nz_row} * nz_col);
    }
  }
}

TEST_F(PruneTest, KeptFillsThatDisagreeAreAnInternalError) {
  place_for_pruning(independent({2, 4, 1, 1}));
  talvex::DefconState& s = *state_;
  s.LimLevel = 10;
  s.removedenseparts();
  ASSERT_EQ(tmi().StopLevel, 0);
  // A later pass keeps the fills: a wrong one on top is caught.
  tpi_f().Fill(3) = 1000;
  s.removedenseparts();
  EXPECT_GE(tmi().StopLevel, 99);
  EXPECT_TRUE(contains(lines(), "Fill is incorrect"));
}

}  // namespace
