// Pushing infeasible definitions out of the block and pulling them back on
// linear estimates, on a small evaluated model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Column 1 (x = 2) in the full row 1: x + coef * y = 2 + coef * 3, which
// holds at y = 3; row 2 defines y: y + a * x = 4 + 2 * a, off by y0 - 3.
DefModel pair_model(double coef, double a, double y0) {
  return DefModel(2,
                  {fixed_row({{1, 1.0}, {2, coef}}, {}, 2.0 + coef * 3.0),
                   fixed_row({{2, 1.0}, {1, a}}, {}, 4.0 + 2.0 * a)},
                  {2.0, y0}, [] {
                    Layout l;
                    l.rows = {1};
                    l.cols = {1};
                    l.def_rows = {2};
                    l.def_cols = {2};
                    l.def_levels = {1, 2};
                    return l;
                  }());
}

// The vectors the driver and the block search give the push and pull.
void give_work_vectors(DefModel& d, double xlo, double xhi) {
  using namespace talvex;
  Talvex_Model_Info& t = d.tmi();
  d.state->defsizes();
  const int32_t n = d.tpi().NumDef, m = t.TUM->NumCon, nv = t.TUM->NumVar;
  const int32_t len = std::max(d.tpi().NumDefRow, d.tpi().NumDefCol);
  for (IntMember a : {tpi::PathIndx, tpi::Pattern, tpi::IndxSeen,
                      tpi::IndxStack, tpi::EleStack, tpi::UCols, tum::HelpI})
    deallocate_int(t, a, false);
  for (RvecMember v : {tpi::GresExp, tpi::GresNew}) {
    deallocate_rvec(t, v, false);
    allocate_rvec(t, v, m);
  }
  allocate_int(t, tpi::PathIndx, n);
  for (IntMember a : {tpi::Pattern, tpi::IndxSeen}) allocate_int(t, a, len);
  for (IntMember a : {tpi::IndxStack, tpi::EleStack})
    allocate_int(t, a, control_stack_length(n));
  allocate_int(t, tpi::UCols, std::max(m, d.tpi().NumFulCol));
  allocate_int(t, tum::HelpI, nv);
  ASSERT_EQ(t.StopLevel, 0);
  clear_int(t, d.p().Pattern);
  d.p().DMin(1) = xlo;
  d.p().DMax(1) = xhi;
}

TEST(DefinedVariablePush, FlagsADefinitionOnlyWhenSolvingItSpoilsItsGroup) {
  struct Case {
    const char* name;
    double coef, y0;
    bool flagged;
    double delta_sinf;
  };
  const Case cases[] = {
      // y is 1 off; solving it moves row 1 by coef. Acceptable up to
      // 0 + 1 * (3.1 - 1).
      {"Feasible", 10.0, 4.0, false, 0.0},
      {"ImmediateOK", 2.0, 3.0, false, 2.0 - 1.0},
      {"SpoilsTheFullRow", 10.0, 3.0, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = pair_model(c.coef, 0.0, c.y0);
    d.prepare();
    give_work_vectors(d, -1e15, 1e15);
    d.state->definedvariablepush();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(d.p().DefRemoved(1) != 0, c.flagged);
    EXPECT_EQ(d.tpi().NumRemoved, c.flagged ? 1 : 0);
    EXPECT_NEAR(d.state->DeltaSinf, c.delta_sinf, 1e-12);
    EXPECT_EQ(d.u().Xusr(2), c.y0);  // nothing moves
    EXPECT_EQ(d.p().Pattern(1) + d.p().Pattern(2), 0);
  }
}

// Collapsed doc lines (spaces removed) that start with one of `keys`.
std::vector<std::string> doc_lines(DefModel& d,
                                   const std::vector<std::string>& keys) {
  talvex::tvnout(d.tmi());
  std::vector<std::string> out;
  for (std::string l : d.fx.doc) {
    l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
    for (const std::string& k : keys)
      if (l.rfind(k, 0) == 0) out.push_back(l);
  }
  return out;
}

using deftest::flagged;

// A full row over defined variables (definition, coefficient) and x. It
// holds at the start point, or only once its definitions are solved.
struct FullRow {
  std::vector<std::pair<int, double>> terms;
  bool holds_when_solved = false;
};

// Definition k (1..n) is row k, y_k = k, with y_k starting off by off[k-1];
// chained: row k also holds y_(k-1) with coefficient 0, so that the
// definitions form one group without passing any change on. Rows n + 1..
// are the full rows, each also holding x (column n + 1, at 0). Solving a
// definition alone moves its variable by -off and its full rows by
// -coefficient * off: every residual and change is known in advance.
DefModel push_model(const std::vector<double>& off,
                    const std::vector<FullRow>& full, bool chained) {
  const int n = static_cast<int>(off.size());
  std::vector<evaltest::RowDef> rows;
  std::vector<double> x;
  for (int k = 1; k <= n; ++k) {
    std::vector<std::pair<int, double>> t = {{k, 1.0}};
    if (chained && k > 1) t.push_back({k - 1, 0.0});
    rows.push_back(fixed_row(t, {}, k));
    x.push_back(k + off[k - 1]);
  }
  x.push_back(0.0);
  Layout l;
  l.cols = {n + 1};
  for (const FullRow& f : full) {
    std::vector<std::pair<int, double>> t = {{n + 1, 1.0}};
    double rhs = 0.0;
    for (const auto& [k, w] : f.terms) {
      t.push_back({k, w});
      rhs += w * (k + (f.holds_when_solved ? 0.0 : off[k - 1]));
    }
    rows.push_back(fixed_row(t, {}, rhs));
    l.rows.push_back(static_cast<int>(rows.size()));
  }
  for (int k = 1; k <= n; ++k) {
    l.def_rows.push_back(k);
    l.def_cols.push_back(k);
  }
  l.def_levels = {1, n + 1};
  return DefModel(n + 1, rows, x, l);
}

// One row of its own per definition: solving k raises the scaled
// infeasibility by |w| - 1 (the full row holds at the start) or lowers it
// by 1 + |w| (the full row holds once k is solved).
std::vector<FullRow> own_rows(const std::vector<double>& w,
                              const std::vector<bool>& holds_when_solved) {
  std::vector<FullRow> rows;
  for (size_t k = 0; k < w.size(); ++k)
    if (w[k] != 0.0)
      rows.push_back({{{static_cast<int>(k) + 1, w[k]}}, holds_when_solved[k]});
  return rows;
}

// Fourteen definitions in one chain: 1 and 8 feasible, the other twelve
// one unit off. Solving 4 or 13 raises the infeasibility by 29, solving
// any other lowers it by 2, so that the first test of the group (all of
// them) fails. The bisection runs over the twelve infeasible ones
// (positions 1..12 of the list, 3 and 11 being definitions 4 and 13) and
// ends with those two alone flagged; the second pass finds them still bad.
TEST(DefinedVariablePush, BisectionSettlesTwelveInfeasibleDefinitions) {
  std::vector<double> off(14, 1.0), w(14, 1.0);
  off[0] = off[7] = 0.0;
  w[0] = w[7] = 0.0;
  w[3] = w[12] = 30.0;
  std::vector<bool> holds(14, true);
  holds[3] = holds[12] = false;
  DefModel d = push_model(off, own_rows(w, holds), true);
  d.prepare();
  give_work_vectors(d, -1e15, 1e15);
  d.tmi().LODEFC = 2;
  d.state->definedvariablepush();
  EXPECT_EQ(d.tmi().StopLevel, 0);
  EXPECT_EQ(flagged(d), (std::vector<int>{4, 13}));
  EXPECT_EQ(d.tpi().NumRemoved, 2);
  // Ten definitions solved, each lowering the scaled sum by 2.
  EXPECT_NEAR(d.state->DeltaSinf, -20.0, 1e-12);
  // Tails settled in one test, short intervals one at a time from the
  // last; the list positions differ from the definitions (8 is no entry).
  EXPECT_EQ(doc_lines(d, {"IntervalfromDefMidl=", "Definition",
                          "Thedefinition", "Infeasible", "StillBAD",
                          "DefinedVariablePush."}),
            (std::vector<std::string>{
                "InfeasibleDefinedvariablesingroup=12",
                "IntervalfromDefMidl=7isBAD.",
                "IntervalfromDefMidl=10isBAD.",
                "Definition12isOK",
                "Definition11isBAD",
                "Thedefinition13isremoved",
                "Definition10isOK",
                "IntervalfromDefMidl=5isOK.",
                "Definition4isOK",
                "Definition3isBAD",
                "Thedefinition4isremoved",
                "Definition2isOK",
                "Definition1isOK",
                "DefinedVariablePush.Startingasecondscanoftheremoveddefinitions.",
                "StillBAD",
                "StillBAD",
            }));
  // The counts of the pass, and every value of each group test, are
  // written whole.
  EXPECT_EQ(doc_lines(d, {"EndofDefinedVariablePush", "NumInfeas="}),
            (std::vector<std::string>{
                "EndofDefinedVariablePushfirstpass:NumRemoved=2DeltaSinf=-20."
                "00000000000000",
                "NumInfeas=12NumDFSCalls=1NumExpected2=10",
                "EndofDefinedVariablePushSecondpass:NumRemoved=2DeltaSinf=-20."
                "00000000000000",
                "NumInfeas=12NumDFSCalls=3NumExpected2=10"}));
  const std::vector<std::string> fac = doc_lines(d, {"SinfFac="});
  ASSERT_EQ(fac.size(), 13u);  // a test of the whole group, ten, two more
  for (const std::string& l : fac) {
    const size_t at = l.find("DeltaSinf=");
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_GE(l.size() - at, std::string("DeltaSinf=0.000000000000000").size())
        << l;
  }
  EXPECT_EQ(fac.back().substr(fac.back().find("DeltaSinf=")),
            "DeltaSinf=-20.00000000000000");
  // The solved rows are expected to hold; the flagged ones keep their
  // residual. Nothing moves.
  for (int k = 1; k <= 14; ++k) {
    EXPECT_EQ(std::fabs(d.p().GresExp(k)), k == 4 || k == 13 ? 1.0 : 0.0)
        << k;
    EXPECT_EQ(d.u().Xusr(k), k + off[k - 1]) << k;
  }
}

// The second pass visits the flagged definitions from the last, and only
// when the accepted changes did not raise the infeasibility.
TEST(DefinedVariablePush, SecondPassTakesBackWhatTheAcceptedChangesAllow) {
  struct Case {
    const char* name;
    std::vector<FullRow> full;
    int defs;
    std::vector<int> flagged;
    int still_bad;
    bool second_pass;
  };
  // Row F holds 4 y1 - 2 y2 at the start: y1 alone moves it to -4 (too
  // much), y2 alone to +2 (accepted, a rise of 1), y1 after y2 back to -2.
  const FullRow shared{{{1, 4.0}, {2, -2.0}}, false};
  const Case cases[] = {
      {"NoSecondPassAfterARise", {shared}, 2, {1}, 0, false},
      // Definition 3 clears a row of 25: the sum fell, and y1 is tested
      // again after y2 moved F.
      {"SharedRowMovedBack", {shared, {{{3, 25.0}}, true}}, 3, {}, 0, true},
      // y1 raises its row by 4 and y2 by 10, beyond 2.1 each; 3 and 4
      // lower theirs by 26. Against the fall of 52, y1 passes the second
      // rule (a rise below 5.2 and below a tenth of the fall); y2 does not.
      {"SecondRuleAfterALargeFall",
       {{{{1, 5.0}}, false},
        {{{2, 11.0}}, false},
        {{{3, 25.0}}, true},
        {{{4, 25.0}}, true}},
       4,
       {2},
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = push_model(std::vector<double>(c.defs, 1.0), c.full, false);
    d.prepare();
    give_work_vectors(d, -1e15, 1e15);
    d.tmi().LODEFC = 2;
    d.state->definedvariablepush();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(flagged(d), c.flagged);
    EXPECT_EQ(d.tpi().NumRemoved, static_cast<int>(c.flagged.size()));
    EXPECT_EQ(doc_lines(d, {"StillBAD"}).size(),
              static_cast<size_t>(c.still_bad));
    EXPECT_EQ(doc_lines(d, {"EndofDefinedVariablePushSecondpass"}).size(),
              c.second_pass ? 1u : 0u);
  }
}

TEST(DefinedVariablePull, TakesBackByFeasibilityOrByOneMove) {
  struct Case {
    const char* name;
    double coef, a, y0;
    double xhi;  // derived upper bound of x
    bool taken_back;
    double x;  // x afterwards
  };
  const Case cases[] = {
      // The row holds: back without a move.
      {"BecameFeasible", 10.0, 1.0, 4.0, 1e15, true, 2.0},
      // y is 1 too low in row 2 (y + x = 6): x moves up by 1, which row 1
      // (x + 0.5 y) takes within 1 * (3.1 - 1).
      {"OneMove", 0.5, 1.0, 3.0, 1e15, true, 3.0},
      // Moving x would pass its derived bound.
      {"MoveOutsideBounds", 0.5, 1.0, 3.0, 2.5, false, 2.0},
      // |URow(x)| = 0.1 is no more than a tenth of max(1, 0.1).
      {"ColumnTooSmall", 0.5, 0.1, 3.0, 1e15, false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = pair_model(c.coef, c.a, c.y0);
    d.prepare();
    give_work_vectors(d, -1e15, c.xhi);
    d.p().DefRemoved(1) = 1;
    d.tpi().NumRemoved = 1;
    d.state->definedvariablepull();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(d.p().DefRemoved(1) == 0, c.taken_back);
    EXPECT_EQ(d.tpi().NumRemoved, c.taken_back ? 0 : 1);
    EXPECT_DOUBLE_EQ(d.u().Xusr(1), c.x);
    EXPECT_EQ(d.u().Xusr(2), c.y0);
    // The searches after a pull start clear.
    EXPECT_EQ(d.p().Pattern(1) + d.p().Pattern(2), 0);
    EXPECT_EQ(d.u().HelpI(1) + d.u().HelpI(2), 0);
    EXPECT_EQ(d.tpi().URow.Data, nullptr);
    if (c.taken_back && c.x != 2.0) {
      // The move clears the definitional row.
      d.fx.residual();
      EXPECT_NEAR(d.u().Gres(2), 0.0, 1e-12);
    }
  }
}

// Definition 1 is row 1, y + a_1 x_1 + .. + a_c x_c = 0, with y (column
// 1) one unit off and every x at 0. Column x_j also has extra[j-1] more
// elements, in full rows of its own with a coefficient too small to
// matter; row 2 holds y alone, so that y reaches the full model.
DefModel wide_model(const std::vector<double>& a,
                    const std::vector<int>& extra) {
  const int c = static_cast<int>(a.size());
  std::vector<evaltest::RowDef> rows;
  std::vector<std::pair<int, double>> def = {{1, 1.0}};
  for (int j = 1; j <= c; ++j) def.push_back({1 + j, a[j - 1]});
  rows.push_back(fixed_row(def, {}, 1.0));
  rows.push_back(fixed_row({{1, 1.0}}, {}, 1.0));
  Layout l;
  l.rows = {2};
  for (int j = 1; j <= c; ++j) {
    l.cols.push_back(1 + j);
    for (int e = 0; e < extra[j - 1]; ++e) {
      rows.push_back(fixed_row({{1 + j, 1e-9}}, {}, 0.0));
      l.rows.push_back(static_cast<int>(rows.size()));
    }
  }
  l.def_rows = {1};
  l.def_cols = {1};
  l.def_levels = {1, 2};
  std::vector<double> x(c + 1, 0.0);
  x[0] = 2.0;
  return DefModel(c + 1, rows, x, l);
}

// Which control column the pull moves: the largest |URow| first, but never
// one with more than 20 elements; the list may hold more columns than the
// model has rows.
TEST(DefinedVariablePull, MovesTheLargestColumnOfAtMostTwentyElements) {
  struct Case {
    const char* name;
    std::vector<double> a;
    std::vector<int> extra;
    int moved;  // user column, 0 for none
  };
  const Case cases[] = {
      {"TwentyElements", {2.0, 1.0}, {19, 0}, 2},
      {"TwentyOneElements", {2.0, 1.0}, {20, 0}, 3},
      {"OnlyTwentyOneElements", {2.0}, {20}, 0},
      // Seven columns, two rows: the largest is listed last.
      {"MoreColumnsThanRows",
       {1.0, 1.5, 1.2, 1.1, 1.3, 1.4, 3.0},
       {0, 0, 0, 0, 0, 0, 0},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = wide_model(c.a, c.extra);
    d.prepare();
    give_work_vectors(d, -1e15, 1e15);
    d.p().DefRemoved(1) = 1;
    d.tpi().NumRemoved = 1;
    d.state->definedvariablepull();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(d.p().DefRemoved(1) == 0, c.moved != 0);
    const int n = d.tmi().TUM->NumVar;
    for (int j = 1; j <= n; ++j) {
      if (j == c.moved) {
        // The move clears row 1.
        EXPECT_DOUBLE_EQ(d.u().Xusr(j), -1.0 / c.a[j - 2]);
      } else {
        EXPECT_EQ(d.u().Xusr(j), j == 1 ? 2.0 : 0.0) << j;
      }
      EXPECT_EQ(d.u().HelpI(j), 0) << j;
    }
  }
}

// At LODEFC 4 the pull shows its vectors after each stage: the places of
// the listed columns, then the list as the filter and the select loop
// leave it.
TEST(DefinedVariablePull, DumpsItsVectorsAfterEachStage) {
  DefModel d = wide_model({1.0, 0.05, 3.0}, {0, 0, 0});
  d.prepare();
  give_work_vectors(d, -1e15, 1e15);
  d.p().DefRemoved(1) = 1;
  d.tpi().NumRemoved = 1;
  d.tmi().LODEFC = 4;
  d.state->definedvariablepull();
  EXPECT_EQ(d.tmi().StopLevel, 0);
  EXPECT_EQ(
      doc_lines(d, {"After", "TUM%HelpI", "TPI%UCols", "TPI%Pattern"}),
      (std::vector<std::string>{
          "AfterLinearRow", "TUM%HelpI(1-4)0123", "TPI%UCols(1-3)234",
          "TPI%Pattern(1-4)0000",
          // The small column is dropped and the places are cleared.
          "AfterFilter", "TUM%HelpI(1-4)0000", "TPI%UCols(1-2)24",
          "TPI%Pattern(1-4)0000",
          // x3 is moved; x1 is left untried.
          "AfterSelectLoop", "TUM%HelpI(1-4)0000", "TPI%UCols(1-1)2",
          "TPI%Pattern(1-4)0000"}));
  EXPECT_EQ(doc_lines(d, {"TPI%URow"}).size(), 3u);
  EXPECT_DOUBLE_EQ(d.u().Xusr(4), -1.0 / 3.0);
}

}  // namespace
