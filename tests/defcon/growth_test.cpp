// Pruning definitions by growth factor on small hand-placed blocks: which
// definition goes, the floor of the logarithms, the walk back along the
// chain that produced the growth, and the ordering error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "defcon/control.h"
#include "defcon/def_model.h"
#include "utilities/memory.h"
#include "utilities/output.h"

namespace {

using deftest::DefModel;
using evaltest::fixed_row;
using evaltest::Layout;
using evaltest::RowDef;

using Terms = std::vector<std::pair<int, double>>;

// Definition k (1..n) is user row k solved for user column k; its row is
// pivot * y_k + terms, where y_j (j < k) are defined columns and n + 1 is
// the independent column x. Row n + 1 is the full row x + (sum of the
// defined columns listed in `in_control`) = 0. Every definitional row comes
// before the full row, so each pivot is the first element of its column.
DefModel chain(const std::vector<double>& pivots,
               const std::vector<Terms>& terms,
               const std::vector<int>& in_control) {
  const int n = static_cast<int>(pivots.size());
  std::vector<RowDef> rows;
  for (int k = 1; k <= n; ++k) {
    Terms t = terms[k - 1];
    t.insert(t.begin(), {k, pivots[k - 1]});
    rows.push_back(fixed_row(t, {}));
  }
  Terms full = {{n + 1, 1.0}};
  for (int c : in_control) full.push_back({c, 1.0});
  rows.push_back(fixed_row(full, {}));
  Layout l;
  l.rows = {n + 1};
  l.cols = {n + 1};
  for (int k = 1; k <= n; ++k) {
    l.def_rows.push_back(k);
    l.def_cols.push_back(k);
    l.def_levels.push_back(k);
  }
  l.def_levels.push_back(n + 1);
  return DefModel(n + 1, rows, std::vector<double>(n + 1, 0.0), l);
}

// The vectors the driver and the block search give the growth stage.
void give_work_vectors(DefModel& d) {
  using namespace talvex;
  Talvex_Model_Info& t = d.tmi();
  const int32_t n = d.tpi().NumDef;
  const int32_t len = std::max(d.tpi().NumDefRow, d.tpi().NumDefCol);
  for (IntMember a : {tpi::Heap2Indx, tpi::Indx2Heap, tpi::Pattern,
                      tpi::IndxSeen, tpi::IndxStack, tpi::EleStack})
    deallocate_int(t, a, false);
  for (IntMember a : {tpi::Heap2Indx, tpi::Indx2Heap})
    allocate_int(t, a, n);
  for (IntMember a : {tpi::Pattern, tpi::IndxSeen}) allocate_int(t, a, len);
  for (IntMember a : {tpi::IndxStack, tpi::EleStack})
    allocate_int(t, a, control_stack_length(n));
  ASSERT_EQ(t.StopLevel, 0);
  clear_int(t, d.p().Pattern);
}

using deftest::flagged;

// Runs the stage with its trace and returns the definitions in the order
// of removal (the user row of definition k is k).
std::vector<int> run_growth(DefModel& d) {
  d.prepare();
  give_work_vectors(d);
  d.tmi().LODEFC = 2;
  d.state->defgrowthfactor();
  EXPECT_EQ(d.tmi().StopLevel, 0);
  EXPECT_EQ(d.tmi().Syserr, 0);
  // The searches leave no mark behind, and the stage frees its vectors.
  for (int i = 1; i <= d.p().Pattern.n; ++i) EXPECT_EQ(d.p().Pattern(i), 0);
  EXPECT_EQ(d.tpi().GrowthDef.Data, nullptr);
  EXPECT_EQ(d.tpi().LRJac.Data, nullptr);
  talvex::tvnout(d.tmi());
  std::vector<int> order;
  for (const std::string& l : d.fx.doc) {
    const size_t at = l.find("Jace(");
    if (at == std::string::npos) continue;
    order.push_back(std::stoi(l.substr(at + 5)));
    EXPECT_NE(l.find("removed from definitional set for large numerical "
                     "growth factor."),
              std::string::npos);
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(flagged(d), sorted);
  EXPECT_EQ(d.tpi().NumRemoved, static_cast<int>(order.size()));
  return order;
}

// Collapsed trace line containing `key` (spaces removed), or "".
std::string doc_line(DefModel& d, const std::string& key) {
  for (std::string l : d.fx.doc) {
    l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
    if (l.find(key) != std::string::npos) return l;
  }
  return "";
}

// RTDEFM 1e4: growth limit ln 1e4, logarithms floored at ln 1e-5.
TEST(DefGrowthFactor, RemovesTheDefinitionWhereCuttingTheChainHelpsMost) {
  struct Case {
    const char* name;
    std::vector<double> pivots;
    std::vector<Terms> terms;  // besides the pivot (x is column n + 1)
    std::vector<int> in_control;
    std::vector<int> removed;  // in the order of removal
  };
  const Case cases[] = {
      // One definition y1 = -x / p: growth ln(1/p).
      {"SmallPivotInControl", {5e-5}, {{{2, 1.0}}}, {1}, {1}},
      {"PivotAboveTheLimit", {2e-4}, {{{2, 1.0}}}, {1}, {}},
      {"SmallPivotOutsideControls", {5e-5}, {{{2, 1.0}}}, {}, {}},
      // y3 grows by 1e6 through y2 (1e3) and y1 (1e3): the walk goes back
      // to y1, whose growth is still half of the top's.
      {"WalkBackToTheStart",
       {9e-4, 1e-3, 1.0},
       {{{4, 1.0}}, {{1, 1.0}}, {{2, 1.0}}},
       {3},
       {1}},
      // y1 adds little (10): the walk stops at y2, whose pivot made it.
      {"WalkStopsBelowTheThreshold",
       {0.1, 2e-5, 1.0},
       {{{4, 1.0}}, {{1, 1.0}}, {{2, 1.0}}},
       {3},
       {2}},
      // Pivot 1e-7 counts as 1e-5 (growth ln 1e5): x with 1e6 outgrows y1
      // in row 2, so y2 goes first, then y1 which its row used.
      // Unfloored, y1 (1e7) would lead the walk back and go first.
      {"PivotBelowTheFloor",
       {1e-7, 1.0},
       {{{3, 1.0}}, {{1, 1.0}, {3, 1e6}}},
       {2},
       {2, 1}},
      // Coefficient 1e-20 of y1 counts as 1e-5: y1's path (1e-5 * 2e4)
      // wins over x's 1e-3 in row 2 and leads back to y1. Unfloored, x
      // would win and nothing would grow beyond the limit.
      // y1 and y2 reach row 3 with the same growth: the walk goes back to
      // the first of them in row order (y2), and y3, grown through y1
      // alike, then takes y1 with it.
      {"TieGoesToTheFirstInRowOrder",
       {1e-3, 1e-3, 1e-2},
       {{{4, 1.0}}, {{4, 1.0}}, {{2, 1.0}, {1, 1.0}}},
       {3},
       {2, 1}},
      {"CoefficientBelowTheFloor",
       {5e-5, 1.1e-5},
       {{{3, 1.0}}, {{1, 1e-20}, {3, 1e-3}}},
       {2},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = chain(c.pivots, c.terms, c.in_control);
    EXPECT_EQ(run_growth(d), c.removed);
  }
}

// Removing y2 makes y1 reach a removed definition: y1 enters the heap and,
// with its own large growth, goes too; y3 is recomputed from y2 as an
// independent variable and stays.
TEST(DefGrowthFactor, DefinitionsUsedByARemovedOneJoinTheHeap) {
  DefModel d = chain({5e-5, 5e-5, 1.0},
                     {{{4, 1.0}}, {{1, 1e-9}, {4, 1.0}}, {{2, 1.0}}}, {3});
  EXPECT_EQ(run_growth(d), (std::vector<int>{2, 1}));
  EXPECT_EQ(doc_line(d, "NumDefInCon="), "NumRemoved=2NumDefInCon=2");
  // Three initial growths and y3 once more after y2 went; y1 had no
  // dependants left.
  EXPECT_EQ(doc_line(d, "AfterDefGrowthFactor"),
            "AfterDefGrowthFactor:NumScanRow=4withNumDef=3=>RowUpdates=1");
}

TEST(DefGrowthFactor, EmptyBlockFlagsNothing) {
  DefModel d = chain({1.0}, {{{2, 1.0}}}, {1});
  d.prepare();
  give_work_vectors(d);
  d.tpi().NumDef = 0;
  d.state->defgrowthfactor();
  EXPECT_EQ(d.tmi().StopLevel, 0);
  EXPECT_EQ(d.tpi().NumRemoved, 0);
}

// Row 1 uses y2, defined after it: the block order is broken.
TEST(DefGrowthFactor, LaterDefinitionInARowIsAnInternalError) {
  DefModel d = chain({1.0, 1.0}, {{{2, 1.0}}, {{3, 1.0}}}, {2});
  d.prepare();
  give_work_vectors(d);
  d.state->defgrowthfactor();
  EXPECT_GE(d.tmi().StopLevel, 99);
  talvex::tvnout(d.tmi());
  EXPECT_EQ(doc_line(d, "Definitionalsorterror"),
            "DefinitionalsorterroratIndx=1");
  EXPECT_EQ(doc_line(d, "FatalSystemErrorNumber"),
            "****FatalSystemErrorNumber12668");
}

}  // namespace
