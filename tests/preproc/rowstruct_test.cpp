// The presolve's row structure and work classes: first classes, moves,
// class inspection and the release of dense rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "presolve_fixture.h"

namespace presolvetest {
namespace {

using talvex::kCWLimit;
using talvex::kRC0;
using talvex::kRC1Ln;
using talvex::kRC1Uk;
using talvex::kRCDense;
using talvex::kRCnLnUt;
using talvex::kRCnUk;

// A model of `rows` rows, row r holding counts[r-1] elements of `type`,
// each in a column of its own.
UserModel rows_of(const std::vector<int32_t>& counts, int32_t type) {
  std::vector<std::vector<Elem>> cols;
  for (int32_t r = 1; r <= static_cast<int32_t>(counts.size()); ++r)
    for (int32_t k = 0; k < counts[r - 1]; ++k) cols.push_back({{r, type, 1.0}});
  return columns(static_cast<int32_t>(counts.size()), cols);
}

struct FirstClassCase {
  const char* name;
  int32_t count;  // elements of the row
  int32_t type;   // their type
  bool linear;    // the model is linear
  int32_t wlimit;
  int32_t expect;
};

class FirstClass : public PresolveFixture,
                   public ::testing::WithParamInterface<FirstClassCase> {};

TEST_P(FirstClass, RowStartsInItsClass) {
  const FirstClassCase& c = GetParam();
  start(rows_of({c.count}, c.type), c.linear, c.wlimit);
  EXPECT_EQ(cls(1), c.expect);
  EXPECT_EQ(tpi_f().RowStatus(1), 1);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstClass,
    ::testing::Values(
        FirstClassCase{"Empty", 0, kLinear, true, 0, kRC0},
        FirstClassCase{"OneLinearInLinearModel", 1, kLinear, true, 0, kRC1Ln},
        FirstClassCase{"OneLinearInNonlinearModel", 1, kLinear, false, 0,
                       kRC1Uk},
        FirstClassCase{"FortyLinear", 40, kLinear, true, 0, kRCnLnUt},
        FirstClassCase{"FortyOneLinearIsDense", 41, kLinear, true, 0, kRCDense},
        FirstClassCase{"FourNonlinear", 4, kNonLin, false, 0, kRCnUk},
        FirstClassCase{"FiveNonlinearWeighFifty", 5, kNonLin, false, 0,
                       kRCDense},
        FirstClassCase{"AtWorkLimitIsDense", 6, kNonLin, false, 60, kRCDense},
        FirstClassCase{"AboveWorkLimit", 7, kNonLin, false, 60, kCWLimit},
        FirstClassCase{"AboveWorkLimitBelowDenseLimit", 3, kNonLin, false, 20,
                       kCWLimit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresolveFixture, ClassListsRunFromTheHighestRowAndColumnDown) {
  // Rows 1..3 with two elements each in columns (1,2), (2,3), (1,3).
  start(columns(3, {{{1, kLinear, 1}, {3, kLinear, 1}},
                    {{1, kLinear, 1}, {2, kLinear, 1}},
                    {{2, kLinear, 1}, {3, kLinear, 1}}}),
        true);
  EXPECT_EQ(class_rows(kRCnLnUt), (std::vector<int32_t>{3, 2, 1}));
  // Row 3's list: column 3's element first, then column 1's.
  const auto& u = tum_f();
  const int32_t head = tpi_f().Strw(3);
  EXPECT_EQ(u.Cnum(head), 3);
  EXPECT_EQ(u.Cnum(tpi_f().Rlnk(head)), 1);
  EXPECT_EQ(tpi_f().Rlnk(tpi_f().Rlnk(head)), 0);
}

TEST_F(PresolveFixture, ReclassMovesToTheHeadAndRenameclassReversesTheOrder) {
  start(rows_of({2, 2, 2, 2}, kLinear), true);
  ps().reclass(2, talvex::kKeep);
  ps().reclass(4, talvex::kKeep);
  EXPECT_EQ(class_rows(kRCnLnUt), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(class_rows(talvex::kKeep), (std::vector<int32_t>{4, 2}));
  ps().reclass(2, talvex::kKeep);  // to its own class: to the head
  EXPECT_EQ(class_rows(talvex::kKeep), (std::vector<int32_t>{2, 4}));
  int32_t count = 5;
  ps().renameclass(talvex::kKeep, talvex::kRC1NlSc, count);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(class_rows(talvex::kRC1NlSc), (std::vector<int32_t>{4, 2}));
  ps().renameclass(talvex::kKeep, talvex::kRC0, count);  // empty: no move
  EXPECT_EQ(count, 7);
  expect_consistent();
}

TEST_F(PresolveFixture, GetrcminGivesTheSmallestCountAndItsBand) {
  start(rows_of({9, 7, 12, 10}, kLinear), true);
  int32_t first = -1, rmin = -1, rmax = -1;
  ps().getrcmin(kRCnLnUt, first, rmin, rmax);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(rmin, 7);
  EXPECT_EQ(rmax, 9);
  ps().reclass(2, talvex::kKeep);
  ps().getrcmin(kRCnLnUt, first, rmin, rmax);
  EXPECT_EQ(rmin, 9);
  EXPECT_EQ(rmax, 11);
  ps().reclass(1, talvex::kKeep);
  ps().getrcmin(kRCnLnUt, first, rmin, rmax);
  EXPECT_EQ(rmin, 10);
  EXPECT_EQ(rmax, 13);
  rmin = rmax = -5;
  ps().getrcmin(kRC0, first, rmin, rmax);  // empty: outputs untouched
  EXPECT_EQ(first, 0);
  EXPECT_EQ(rmin, -5);
  EXPECT_EQ(rmax, -5);
}

// The classes whose smallest count getrcmin keeps as rows come and go.
constexpr int32_t kKeptClasses[] = {kRCnLnUt, talvex::kRCnMoUt,
                                    talvex::kRCnNlUt, talvex::kRCnNlTe};

// Rows enter and leave the four classes, counts fall as columns are fixed
// (the rows are re-filed or stay) and as elements turn out zero (the rows
// stay with counts down to 0): after every step getrcmin gives the smallest
// count a walk over the class finds, and the buckets hold each row of the
// four classes once.
TEST_F(PresolveFixture, GetrcminKeepsTheSmallestCountAsRowsComeAndGo) {
  constexpr int32_t kRows = 60, kCols = 150;
  std::mt19937 gen(20261216);
  std::vector<std::vector<Elem>> cols(kCols);
  for (int32_t r = 1; r <= kRows; ++r) {
    // Lengths from 2 to 140: the counts spread over three bit words.
    const int32_t len = 2 + static_cast<int32_t>(gen() % 139);
    std::vector<int32_t> pick(kCols);
    for (int32_t c = 0; c < kCols; ++c) pick[c] = c;
    std::shuffle(pick.begin(), pick.end(), gen);
    for (int32_t q = 0; q < len; ++q)
      cols[pick[q]].push_back({r, kLinear, 1.0});
  }
  for (auto& col : cols)
    std::sort(col.begin(), col.end(),
              [](const Elem& a, const Elem& b) { return a.row < b.row; });
  start(columns(kRows, cols), true);
  // Long rows start as dense ones: every row goes to one of the four.
  for (int32_t r = 1; r <= kRows; ++r) ps().reclass(r, kKeptClasses[gen() % 4]);
  // The smallest count of class k by a walk over its rows.
  const auto scanned_min = [&](int32_t k) {
    int32_t least = std::numeric_limits<int32_t>::max();
    for (int32_t r : class_rows(k)) least = std::min(least, tpi_f().Rcnt(r));
    return least;
  };
  const auto check = [&](int32_t step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // The answers come from the buckets, not from a walk.
    EXPECT_TRUE(ps().RcBuckets);
    int64_t kept = 0, held = 0;
    for (int32_t k : kKeptClasses) {
      kept += ps().CountClass[k];
      int32_t first = -1, rmin = -1, rmax = -1;
      ps().getrcmin(k, first, rmin, rmax);
      EXPECT_EQ(first, ps().ClassHead[k]);
      if (first != 0) {
        EXPECT_EQ(rmin, scanned_min(k)) << "class " << k;
      }
    }
    const talvex::IView buckets = tpi_f().RcBucket;
    for (int32_t i = 1; i <= buckets.size(); ++i) {
      EXPECT_GE(buckets(i), 0);
      held += buckets(i);
    }
    EXPECT_EQ(held, kept);
  };
  check(0);
  constexpr int32_t kOtherClasses[] = {talvex::kKeep, kRCnUk, talvex::kRCnLnTe};
  std::vector<int32_t> free_cols(kCols);
  for (int32_t c = 0; c < kCols; ++c) free_cols[c] = c + 1;
  std::shuffle(free_cols.begin(), free_cols.end(), gen);
  for (int32_t step = 1; step <= 400; ++step) {
    const uint32_t what = gen() % 8;
    const int32_t r = 1 + static_cast<int32_t>(gen() % kRows);
    if (what == 0 && !free_cols.empty() && step % 3 == 0) {
      // A column fixed: its rows lose a count each and may be re-filed.
      ps().removeprecol(free_cols.back(), 0.0);
      free_cols.pop_back();
    } else if (what == 1) {
      // An element found zero: the row loses a count and stays.
      for (int32_t e = tpi_f().Strw(r); e != 0; e = tpi_f().Rlnk(e)) {
        if (tum_f().Jact(e) == kZero || tpi_f().FixedCol(tum_f().Cnum(e)) != 0)
          continue;
        tum_f().Jact(e) = kZero;
        ps().remove_zero(r);
        break;
      }
    } else if (cls(r) != talvex::kRRemoved && tpi_f().Rcnt(r) >= 2) {
      // A row moved: to one of the four classes or out of them.
      ps().reclass(
          r, what < 5 ? kKeptClasses[gen() % 4] : kOtherClasses[gen() % 3]);
    }
    check(step);
  }
  EXPECT_TRUE(no_syserr());
}

// Once the loop has ended the counts take other meanings: getrcmin walks
// the class.
TEST_F(PresolveFixture, GetrcminWalksTheClassOnceTheBucketsEnd) {
  start(rows_of({9, 7, 12, 10}, kLinear), true);
  ps().endrcbuckets();
  tpi_f().Rcnt(3) = 2;
  int32_t first = -1, rmin = -1, rmax = -1;
  ps().getrcmin(kRCnLnUt, first, rmin, rmax);
  EXPECT_EQ(rmin, 2);
  EXPECT_EQ(rmax, 2);
}

TEST_F(PresolveFixture, UpdatercdlimReleasesTheDenseRowsUnderTheNewLimit) {
  // Dense weighted counts 41, 61, 62 and 100 (linear elements).
  start(rows_of({41, 61, 62, 100, 3}, kLinear), true);
  ASSERT_EQ(ps().CountClass[kRCDense], 4);
  ps().updatercdlim();
  EXPECT_EQ(ps().RCDLim, 61);
  EXPECT_EQ(class_rows(kRCnUk), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(class_rows(kRCDense), (std::vector<int32_t>{4, 3}));
  EXPECT_TRUE(no_syserr());
  expect_consistent();
}

TEST_F(PresolveFixture, UpdatercdlimFailures) {
  start(rows_of({2, 3}, kLinear), true);
  ps().updatercdlim();  // no dense row
  EXPECT_TRUE(syserr(talvex::kSyserrRcdNoDenseRow));
}

TEST_F(PresolveFixture, UpdatercdlimAboveTenTimesTheColumnsIsAnError) {
  start(rows_of({41}, kLinear), true);  // 41 columns: limit 410
  ps().RCDLim = 411;
  ps().updatercdlim();
  EXPECT_TRUE(has_line("Error in UpdateRCDLim. Value larger than number of "
                       "columns."));
  EXPECT_TRUE(syserr(talvex::kSyserrRcdLimTooLarge));
}

TEST_F(PresolveFixture, ClassTableTraceNamesEveryClass) {
  tmi().LOTRIA = 6;
  start(rows_of({1, 2}, kLinear), true);
  forget_lines();
  ps().reclass(1, talvex::kKeep);
  ps().writestartclass("Starting Process Loop");
  ps().printrow(2, true);
  bool title = false;
  for (const std::string& l : lines())
    title = title || l.find("Starting Process Loop: StartClass/CountClass=") !=
                         std::string::npos;
  EXPECT_TRUE(title);
  EXPECT_TRUE(no_syserr());
}

}  // namespace
}  // namespace presolvetest
