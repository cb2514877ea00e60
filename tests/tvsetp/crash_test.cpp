// The crash basis on small internal models built by hand: the matching
// against a brute-force maximum matching, the tie order, augmenting paths,
// pivot thresholds, the candidate rules and the square basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "tvsetp/crash.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using inttest::Column;
using inttest::IntModel;

namespace {

// An internal model with the arrays the crash reads and borrows. Rows are
// equalities (fixed slacks at 0), columns free unless a test says otherwise.
class CrashModel {
 public:
  CrashModel(int nrow, std::vector<Column> cols) : im_(nrow, std::move(cols)) {
    Talvex_Model_Info& t = im_.tmi();
    Talvex_Internal_Model& m = im_.m();
    const int n = m.NumCol, r = m.NumRow, tot = m.TotCol;
    allocate_int(t, tim::Rwcl, r);
    allocate_int(t, tim::Cbto, r);
    allocate_int(t, tim::NumImpFr, tot);
    allocate_int(t, tim::Vari, std::max(n, 1));
    allocate_int(t, tim::Rgin, std::max(n, 1));
    allocate_int(t, tim::FMPSups, std::max(n, 1));
    allocate_int(t, iin::MarkCol, tot);
    allocate_log(t, iin::Clok, r);
    for (IntMember a : {iin::Nxtc, iin::Prvc, iin::Nxtr, iin::Prvr})
      allocate_int(t, a, r);
    allocate_int(t, luf::Ir, std::max(m.NumNz, 1));
    int longest = 1;
    for (int j = 1; j <= n; ++j)
      longest = std::max(longest, f().Stcl(j + 1) - f().Stcl(j));
    m.DnsCol = longest;
    for (int j = 1; j <= tot; ++j) {
      f().NumImpFr(j) = 0;
      f().Basc(j) = 0;
      f().XSol(j) = 0.0;
    }
    for (int j = 1; j <= n; ++j) f().Vari(j) = 0;
    for (int i = 1; i <= r; ++i) {
      f().Xmin(n + i) = f().Xmax(n + i) = 0.0;
      f().Rwcl(i) = f().Cbto(i) = 0;
    }
  }

  Talvex_Model_Info& tmi() { return im_.tmi(); }
  Talvex_Internal_Model& m() { return im_.m(); }
  Talvex_Internal_Model_F& f() { return im_.f(); }
  IntModel& im() { return im_; }
  int slack(int i) { return im_.slack(i); }

  // The matching steps of the crash (no scaling, no adjustment).
  CrashBasis& crash() {
    crash_.start();
    crash_.select_basis();
    crash_.basis_list();
    return crash_;
  }
  std::vector<int> rwcl() {
    std::vector<int> v;
    for (int i = 1; i <= m().NumRow; ++i) v.push_back(f().Rwcl(i));
    return v;
  }
  std::vector<int> basics() {
    std::vector<int> v;
    for (int j = 1; j <= m().TotCol; ++j)
      if (f().Basc(j) == 2) v.push_back(j);
    return v;
  }
  // Every row holds a distinct basic column with a usable entry in it.
  void expect_valid_basis() {
    const int n = m().NumCol;
    std::vector<int> seen;
    for (int i = 1; i <= m().NumRow; ++i) {
      const int c = f().Rwcl(i);
      ASSERT_GE(c, 1);
      EXPECT_EQ(f().Basc(c), 2);
      seen.push_back(c);
      if (c > n) {
        EXPECT_EQ(c, n + i);
        continue;
      }
      bool found = false;
      for (int p = f().Stcl(c); p < f().Stcl(c + 1); ++p)
        found = found || f().Rnum(p) == i;
      EXPECT_TRUE(found) << "column " << c << " has no entry in row " << i;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(static_cast<int>(basics().size()), m().NumRow);
  }

 private:
  IntModel im_;
  CrashBasis crash_{im_.tmi()};
};

// Largest number of rows that distinct columns can cover (exhaustive).
int brute_force_matching(int nrow, const std::vector<Column>& cols) {
  std::vector<bool> used(static_cast<size_t>(nrow + 1), false);
  std::function<int(size_t)> best = [&](size_t j) -> int {
    if (j == cols.size()) return 0;
    int b = best(j + 1);  // column j left out
    for (const auto& [row, value] : cols[j]) {
      if (used[static_cast<size_t>(row)]) continue;
      used[static_cast<size_t>(row)] = true;
      b = std::max(b, 1 + best(j + 1));
      used[static_cast<size_t>(row)] = false;
    }
    return b;
  };
  return best(0);
}

// Random patterns from the library's own generator sequence (reproducible).
std::vector<Column> random_pattern(int nrow, int ncol, int density,
                                   int& seed) {
  auto next = [&] {
    seed = (1027 * seed + 25) % 1048576;
    return seed;
  };
  std::vector<Column> cols(static_cast<size_t>(ncol));
  for (Column& c : cols)
    for (int i = 1; i <= nrow; ++i)
      if (next() % 100 < density) c.push_back({i, 1.0 + next() % 7});
  return cols;
}

}  // namespace

TEST(CrashBasis, NumDistAndBucketsStayInRange) {
  // Default tolerances: the longest column plus 55.
  EXPECT_EQ(crash_num_dist(1e-7, 1e-7, 3), 58);
  EXPECT_EQ(crash_num_dist(1e-7, 1e-7, 0), 55);
  // Tolerances above 100 would make the logarithms negative: never below 4.
  EXPECT_EQ(crash_num_dist(1e9, 1e9, 0), 4);
  struct Case {
    double v;
    int want;
  };
  for (const Case c : {Case{-3.0, 1}, Case{0.5, 1}, Case{1.0, 1},
                       Case{7.9, 7}, Case{10.0, 10}, Case{57.0, 10},
                       Case{0.0 / 0.0, 1}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(crash_bucket(c.v, 10), c.want);
  }
}

TEST(CrashBasis, MatchingIsAsLargeAsTheLargestOnRandomPatterns) {
  int seed = 12345;
  for (int trial = 0; trial < 40; ++trial) {
    const int nrow = 2 + trial % 5, ncol = 1 + (trial * 7) % 7;
    const int density = 20 + (trial * 13) % 40;
    const std::vector<Column> cols =
        random_pattern(nrow, ncol, density, seed);
    SCOPED_TRACE("trial " + std::to_string(trial));
    CrashModel cm(nrow, cols);
    cm.crash();
    ASSERT_EQ(cm.tmi().StopLevel, 0);
    cm.expect_valid_basis();
    int structural = 0;
    for (int c : cm.rwcl())
      if (c <= ncol) ++structural;
    EXPECT_EQ(structural, brute_force_matching(nrow, cols));
    // The basis list is the basic columns in increasing order.
    const std::vector<int> b = cm.basics();
    for (int k = 1; k <= nrow; ++k)
      EXPECT_EQ(cm.f().Cbto(k), b[static_cast<size_t>(k - 1)]);
  }
}

TEST(CrashBasis, AugmentingPathsReassignRowsAlongTheEntryOrder) {
  struct Case {
    const char* name;
    int nrow;
    std::vector<Column> cols;
    std::vector<int> rwcl;
    double tested;  // entries the expensive tests examined
  };
  // With free columns at 0 the shorter column lies in the higher bucket;
  // columns of equal length are tried in increasing number.
  const Case cases[] = {
      // Column 2 (one entry) first takes row 1; column 1 takes row 2 cheaply.
      {"ShortColumnFirst", 2, {{{1, 1.0}, {2, 1.0}}, {{1, 1.0}}}, {2, 1}, 0},
      // Column 2 finds rows 1 and 3 taken: row 1 moves from column 1 to
      // column 2, column 1 moves on to row 2.
      {"OneStep",
       3,
       {{{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {3, 1.0}}, {{3, 1.0}}},
       {2, 1, 3},
       3},
      // Column 4 pushes row 1 -> 2 -> 3 -> 4 down the chain.
      {"ThreeSteps",
       4,
       {{{1, 1.0}, {2, 1.0}},
        {{2, 1.0}, {3, 1.0}},
        {{3, 1.0}, {4, 1.0}},
        {{1, 1.0}, {2, 1.0}}},
       {4, 1, 2, 3},
       7},
      // Column 3 searches rows 1 and 2 in vain (6 entries examined); column
      // 4 then passes both rows at once (2 more) instead of searching again.
      {"FailedSearchIsNotRepeated",
       3,
       {{{1, 1.0}, {2, 1.0}},
        {{1, 1.0}, {2, 1.0}},
        {{1, 1.0}, {2, 1.0}},
        {{1, 1.0}, {2, 1.0}}},
       {1, 2, 7},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashModel cm(c.nrow, c.cols);
    CrashBasis& cb = cm.crash();
    cm.expect_valid_basis();
    EXPECT_EQ(cm.rwcl(), c.rwcl);
    EXPECT_EQ(cb.tested_nz(), c.tested);
  }
}

TEST(CrashBasis, TieOrderGivesTheRowToTheColumnMetFirst) {
  struct Case {
    const char* name;
    double x1, x2;  // points of columns 1 and 2, bounds [0, 100]
    int winner;     // the column holding row 1
  };
  // Both columns have their only usable entry in row 1 (row 2 has none).
  // Far from the bounds is a higher bucket; equal buckets go by number.
  const Case cases[] = {
      {"SameBucketLowerNumberWins", 50.0, 50.0, 1},
      {"AwayFromTheBoundBeatsALowerNumber", 0.0, 50.0, 2},
      {"AtTheBoundLosesToAHigherNumberAway", 50.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashModel cm(2, {{{1, 1.0}}, {{1, 1.0}}});
    for (int j : {1, 2}) {
      cm.f().Xmin(j) = 0.0;
      cm.f().Xmax(j) = 100.0;
    }
    cm.f().XSol(1) = c.x1;
    cm.f().XSol(2) = c.x2;
    cm.crash();
    cm.expect_valid_basis();
    EXPECT_EQ(cm.rwcl(), (std::vector<int>{c.winner, cm.slack(2)}));
    EXPECT_EQ(cm.f().Basc(3 - c.winner), 0);
  }
}

TEST(CrashBasis, EntriesBelowThePivotMinimumGoToSlacks) {
  struct Case {
    const char* name;
    std::vector<Column> cols;
    std::vector<int> rwcl;
  };
  const Case cases[] = {
      // Row 2's entry is 1e-5 of the column's largest: below RTIPVR.
      {"SmallEntryUnused",
       {{{1, 1.0}, {2, 1e-5}}, {{1, 1.0}}},
       {2, 4}},
      // A column of entries below RTIPVA is never basic.
      {"TinyColumnNeverBasic", {{{1, 1e-9}, {2, 1e-9}}}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashModel cm(2, c.cols);
    cm.crash();
    cm.expect_valid_basis();
    EXPECT_EQ(cm.rwcl(), c.rwcl);
  }
}

TEST(CrashBasis, CandidateRulesOfTheFirstPass) {
  struct Case {
    const char* name;
    bool use_basis, crash_slack;
    std::vector<int> rwcl;
  };
  // Column 1: rows 1 (1.0) and 2 (1e-5); column 2: row 1 only. The entry
  // statuses say both columns were basic before.
  const Case cases[] = {
      // The small entry is usable only for a previous basic column.
      {"PreviousBasisLowersThePivotMinimum", true, false, {2, 1}},
      {"PreviousBasisIgnoresCrashSlack", true, true, {2, 1}},
      {"WithoutItTheSmallEntryGoesToTheSlack", false, false, {2, 4}},
      {"CrashSlackGivesEveryRowItsSlack", false, true, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashModel cm(2, {{{1, 1.0}, {2, 1e-5}}, {{1, 1.0}}});
    cm.tmi().UserBasis = c.use_basis ? 1 : 0;
    cm.tmi().LSLACK = c.crash_slack ? 1 : 0;
    cm.f().Basc(1) = cm.f().Basc(2) = 2;
    cm.crash();
    cm.expect_valid_basis();
    EXPECT_EQ(cm.rwcl(), c.rwcl);
  }
}

TEST(CrashBasis, ImpliedFreeColumnsGoFirstAndFixedOnesNever) {
  // Column 2 is fixed, column 3 implied free: column 3 takes row 1 in the
  // first pass although column 1 comes first by number.
  CrashModel cm(2, {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.0}}});
  cm.f().Xmin(2) = cm.f().Xmax(2) = 0.0;
  cm.f().NumImpFr(3) = 1;
  cm.crash();
  cm.expect_valid_basis();
  EXPECT_EQ(cm.rwcl(), (std::vector<int>{3, cm.slack(2)}));
}

TEST(CrashBasis, InequalitySlacksCompeteByDistanceFromTheirBounds) {
  // Row 1 is an inequality whose slack sits far inside its bounds, so its
  // slack beats column 1 (at a bound); row 2 then goes to column 1.
  CrashModel cm(2, {{{1, 1.0}, {2, 1.0}}});
  cm.f().Xmin(1) = 0.0;
  cm.f().Xmax(1) = 10.0;
  cm.f().XSol(1) = 0.0;
  cm.f().Xmin(cm.slack(1)) = -50.0;
  cm.f().Xmax(cm.slack(1)) = 50.0;
  cm.crash();
  cm.expect_valid_basis();
  EXPECT_EQ(cm.rwcl(), (std::vector<int>{cm.slack(1), 1}));
}

TEST(CrashBasis, PenaltyRowsKeepTheirSlacksAndSettle) {
  CrashModel cm(3, {{{1, 1.0}, {3, 5.0}}, {{2, 1.0}, {3, 5.0}}});
  cm.m().NumPenRow = 1;
  CrashBasis& cb = cm.crash();
  cm.expect_valid_basis();
  // Row 3 is the penalty row: its slack, although both columns have their
  // largest entry there.
  EXPECT_EQ(cm.rwcl(), (std::vector<int>{1, 2, cm.slack(3)}));
  EXPECT_EQ(cb.selected(), 3);

  // Only penalty rows: the slacks are the basis and no matching runs.
  CrashModel all(2, {{{1, 1.0}}, {{2, 1.0}}});
  all.m().NumPenRow = 2;
  CrashBasis b(all.tmi());
  ASSERT_TRUE(b.start());
  EXPECT_EQ(b.selected(), 2);
  b.basis_list();
  EXPECT_EQ(all.f().Cbto(1), all.slack(1));
  EXPECT_EQ(all.f().Cbto(2), all.slack(2));
}

TEST(CrashBasis, SquareBasisTakesEveryNonFixedColumn) {
  // Two structural columns and one inequality row among three rows.
  CrashModel cm(3, {{{1, 1.0}, {2, 1.0}}, {{2, 1.0}, {3, 1.0}}});
  cm.f().Xmin(cm.slack(3)) = -1.0;
  CrashBasis b(cm.tmi());
  ASSERT_TRUE(b.start());
  EXPECT_EQ(b.square_basis(0), 3);
  EXPECT_EQ(cm.rwcl(), (std::vector<int>{1, 2, cm.slack(3)}));
  EXPECT_EQ(b.selected(), 3);
  // Leaving out column 1 leaves row 3 unassigned.
  CrashModel cm2(3, {{{1, 1.0}, {2, 1.0}}, {{2, 1.0}, {3, 1.0}}});
  cm2.f().Xmin(cm2.slack(3)) = -1.0;
  CrashBasis b2(cm2.tmi());
  ASSERT_TRUE(b2.start());
  EXPECT_EQ(b2.square_basis(1), 2);
  EXPECT_EQ(cm2.rwcl(), (std::vector<int>{2, cm2.slack(3), 0}));
  EXPECT_EQ(cm2.f().Basc(1), 0);
}

TEST(CrashBasis, CountersAndTraceOfTheMatching) {
  CrashModel cm(3, {{{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {3, 1.0}},
                    {{3, 1.0}}});
  cm.tmi().LOINIB = 2;
  CrashBasis& cb = cm.crash();
  // Column 3 (row 3, settled), column 1 (rows 1, 2), column 2 (row 1 only:
  // row 3 is settled, its entry rejected) through a path.
  EXPECT_EQ(cb.accepted_nz(), 4);
  EXPECT_EQ(cb.rejected_nz(), 1);
  EXPECT_EQ(cb.settled(), 2);
  EXPECT_EQ(cm.im().count_containing(" selected as number"), 3);
  EXPECT_EQ(cm.im().count_containing("(expensive)"), 1);
  EXPECT_TRUE(cm.im().has_line(
      " Number of posttriangular rows                  =           2"));
}

TEST(CrashBasis, QualityClassesOfTheSecondPass) {
  // Rows 1, 2 and the penalty row 3. Column 1 (linear) and column 2
  // (nonlinear) at their lower bound; column 3 free at 0 with its larger
  // entry in the settled penalty row; row 2's slack at its bound.
  CrashModel cm(3, {{{1, 1.0}}, {{2, 1.0}}, {{1, 2.0}, {3, 8.0}}});
  Talvex_Internal_Model_F& f = cm.f();
  cm.m().NumPenRow = 1;
  for (int j : {1, 2}) {
    f.Xmin(j) = 0.0;
    f.Xmax(j) = 10.0;
  }
  f.Vari(2) = 1;
  f.Xmin(cm.slack(2)) = 0.0;
  f.Xmax(cm.slack(2)) = 5.0;
  cm.tmi().LOINIB = 3;
  cm.crash();
  // Class of each column from the trace: "Icol, idist, dx, x=" gives the
  // at-bound class or the distance class k, "Icol, Idist, Maxjac, Add=" the
  // final class with the largest usable entry.
  std::vector<std::vector<double>> dist, jac;
  for (const std::string& l : cm.im().lines()) {
    int j = 0, k = 0;
    double a = 0.0, b = 0.0;
    if (std::sscanf(l.c_str(), "Icol, idist, dx, x=%d %d %lf %lf", &j, &k, &a,
                    &b) == 4)
      dist.push_back({double(j), double(k), a});
    if (std::sscanf(l.c_str(), "Icol, Idist, Maxjac, Add=%d %d %lf %lf", &j,
                    &k, &a, &b) == 4)
      jac.push_back({double(j), double(k), a});
  }
  // Columns from the highest number down: the slack of row 2 (class 1 at
  // its bound), column 3 (distance capped at 100: k = trunc(24 / ln 3.5) + 1
  // for a linear column = 20; Maxjac 2 ignores row 3: trunc(20 + ln(2e7)) =
  // 36), column 2 (nonlinear at its bound: 2), column 1 (linear: 4).
  const std::vector<std::vector<double>> want_dist = {
      {5, 1, 0.0}, {3, 20, 100.0}, {2, 2, 0.0}, {1, 4, 0.0}};
  EXPECT_EQ(dist, want_dist);
  const std::vector<std::vector<double>> want_jac = {{3, 36, 2.0}};
  EXPECT_EQ(jac, want_jac);
}
