// The presolve's row structure and work classes: first classes, moves,
// class inspection and the release of dense rows.
#include <gtest/gtest.h>

#include <cstdint>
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
