// Parallel linear rows: grouping over the columns in play, the group
// decision (redundant rows, equalities and ranges made of two rows,
// inconsistent groups), the range records and the borrowed storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "record_fixture.h"
#include "writeoutput/fills.h"

namespace presolvetest {
namespace {

constexpr int32_t kNonBnd = 3;
constexpr double kAbsent = 1e300;  // no element in that column

// A row sum a(c) x(c) of the given type and right-hand side; a Range row
// holds rhs - smax <= a x <= rhs through its slack's bounds [0, smax].
struct LinRow {
  std::vector<double> a;
  int32_t type;
  double rhs;
  double smax = 0.0;
};

class IdenticalRows : public RecordFixture {
 protected:
  // The rows over n columns in [-10, 10] at 0 (fixed: columns fixed at a
  // value before the search), filed in RCnLnTe; room for `ranges` pairs.
  void begin_rows(int32_t n, const std::vector<LinRow>& rows,
                  const std::vector<std::pair<int32_t, double>>& fixed = {},
                  int32_t ranges = 1) {
    const int32_t m = static_cast<int32_t>(rows.size());
    UserModel u(n, m);
    std::vector<int32_t> types;
    std::vector<double> rhs;
    for (int32_t r = 1; r <= m; ++r) {
      const LinRow& row = rows[r - 1];
      for (int32_t c = 1; c <= n; ++c)
        if (row.a[c - 1] != kAbsent)
          u.cols[c - 1].push_back({r, kLinear, row.a[c - 1]});
      const int32_t s = n + r - 1;
      u.xmin[s] = row.type == kGreatr ? -kInf : 0.0;
      u.xmax[s] = row.type == kLess    ? kInf
                  : row.type == kRange ? row.smax
                                       : 0.0;
      types.push_back(row.type);
      rhs.push_back(row.rhs);
    }
    for (int32_t c = 0; c < n; ++c) {
      u.xmin[c] = -10.0;
      u.xmax[c] = 10.0;
    }
    for (const auto& [c, v] : fixed) u.xusr[c - 1] = v;
    record_begin(u, types, rhs);
    talvex::Talvex_Model_Info& t = tmi();
    talvex::allocate_int(t, talvex::tpi::RangeIData, 4 * ranges);
    talvex::allocate_rvec(t, talvex::tpi::RangeDData, ranges);
    ASSERT_EQ(t.StopLevel, 0);
    tpi().NumRange = 0;
    tpi().Return_Code = -1;
    t.FVFORALL = 0;
    t.DORANGE = 1;
    for (const auto& [c, v] : fixed) ps().removeprecol(c, v);
    for (int32_t r = m; r >= 1; --r) ps().reclass(r, talvex::kRCnLnTe);
  }

  // The lenders own their storage again and the search left nothing.
  void expect_storage_back() {
    const talvex::Talvex_Preproc_Info& p = tpi();
    EXPECT_NE(tmi().TUM->Xmrg.Storage, nullptr);
    EXPECT_NE(p.RelPivot.Storage, nullptr);
    EXPECT_NE(tpi_f().IWorkR.base, nullptr);
    EXPECT_EQ(p.ScaledJac.Storage, nullptr);
    EXPECT_EQ(p.RowSize.Storage, nullptr);
    EXPECT_EQ(tpi_f().GroupList.base, nullptr);
    EXPECT_EQ(tpi_f().GroupID.base, nullptr);
    EXPECT_EQ(tpi_f().RowID.base, nullptr);
    const int32_t nm = tmi().TUM->NumVar + tmi().TUM->NumCon;
    for (int32_t k = 1; k <= nm; ++k) EXPECT_EQ(tum_f().Xmrg(k), 0.0) << k;
  }

  std::vector<int32_t> classes() {
    std::vector<int32_t> v;
    for (int32_t r = 1; r <= tmi().TUM->NumCon; ++r) v.push_back(cls(r));
    return v;
  }
  // The postsolve's replay of range pair k with the kept row A nonbasic at
  // the lower (0) and then the upper (1) side of its activity: at the side
  // the dropped row B gave, A's marginal moves to B; at A's own side it
  // stays. Neither may raise an internal error. partner_side -1: either
  // side, but exactly one.
  void expect_replay(int32_t k, int32_t partner_side) {
    const int32_t n = tmi().TUM->NumVar;
    const int32_t ka = n + tpi_f().RangeIData(4 * k - 3);
    const int32_t kb = n + tpi_f().RangeIData(4 * k - 2);
    talvex::Talvex_User_Model_F& u = tum_f();
    tpi().NumPreAction = 0;  // the ranges alone
    int32_t moved = 0;
    for (int32_t side : {0, 1}) {
      SCOPED_TRACE(side);
      u.Basc(ka) = side;
      u.Xmrg(ka) = 1.0;
      u.Basc(kb) = 2;
      u.Xmrg(kb) = 0.0;
      talvex::pretria_fill(tmi());
      ASSERT_TRUE(no_syserr());
      if (partner_side < 0 && u.Basc(ka) == 2) ++moved;
      if (partner_side < 0) continue;
      if (side == partner_side) {
        EXPECT_EQ(u.Basc(ka), 2);
        EXPECT_EQ(u.Xmrg(ka), 0.0);
        EXPECT_NE(u.Basc(kb), 2);
        EXPECT_DOUBLE_EQ(std::abs(u.Xmrg(kb)),
                         std::abs(tpi_f().RangeDData(k)));
      } else {
        EXPECT_EQ(u.Basc(ka), side);
        EXPECT_EQ(u.Xmrg(ka), 1.0);
        EXPECT_EQ(u.Basc(kb), 2);
      }
    }
    if (partner_side < 0) {
      EXPECT_EQ(moved, 1);
    }
  }
  std::vector<int32_t> range_idata() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= 4 * tpi().NumRange; ++k)
      v.push_back(tpi_f().RangeIData(k));
    return v;
  }
};

constexpr int32_t D = talvex::kRemRednd, K = talvex::kRCnLnUt,
                  U = talvex::kRCnLnTe;

struct GroupCase {
  const char* name;
  int32_t n;
  std::vector<LinRow> rows;
  std::vector<std::pair<int32_t, double>> fixed;
  std::vector<int32_t> classes;  // per row afterwards
  int32_t return_code;
  std::vector<int32_t> ranges;   // RangeIData
  double factor = 0.0;           // RangeDData(1)
  int32_t kept_type = 0;         // type of the first kept row after a range
  double slack_lo = 0.0, slack_hi = 0.0;  // and its slack bounds
  // Activity side of the kept row (0 lower, 1 upper) that the dropped row
  // gave: the replay hands the marginal over there.
  int32_t partner_side = -1;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class IdenticalGroups : public IdenticalRows,
                        public ::testing::WithParamInterface<GroupCase> {};

TEST_P(IdenticalGroups, ReducesEachGroupToOneRow) {
  const GroupCase& c = GetParam();
  begin_rows(c.n, c.rows, c.fixed);
  ps().identicalconstraints();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(classes(), c.classes);
  EXPECT_EQ(tpi().Return_Code, c.return_code);
  EXPECT_EQ(range_idata(), c.ranges);
  if (!c.ranges.empty()) {
    const int32_t r1 = c.ranges[0];
    const int32_t slack = c.n + r1;
    EXPECT_DOUBLE_EQ(tpi_f().RangeDData(1), c.factor);
    EXPECT_EQ(tum_f().Rowt(r1), c.kept_type);
    EXPECT_DOUBLE_EQ(tum_f().Xmin(slack), c.slack_lo);
    EXPECT_DOUBLE_EQ(tum_f().Xmax(slack), c.slack_hi);
    EXPECT_GE(tum_f().Xusr(slack), c.slack_lo);
    EXPECT_LE(tum_f().Xusr(slack), c.slack_hi);
  }
  // Each dropped row is a RedundantRow pre-action.
  int32_t dropped = 0;
  for (int32_t k : c.classes) dropped += k == D ? 1 : 0;
  EXPECT_EQ(actions(), std::vector<int32_t>(dropped, 4));
  expect_storage_back();
  // Every pair the search records must replay.
  for (int32_t k = 1; k <= tpi().NumRange; ++k)
    expect_replay(k, k == 1 ? c.partner_side : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdenticalGroups,
    ::testing::Values(
        // Scaled right-hand sides 1, 2, 1: the largest stays.
        GroupCase{"ThreeGreaterMultiplesKeepTheTightest", 2,
                  {{{1, 1}, kGreatr, 1}, {{2, 2}, kGreatr, 4},
                   {{3, 3}, kGreatr, 3}},
                  {}, {D, K, D}, -1, {}},
        // Equal scaled values: the larger |RowSize| wins, then the
        // smaller index.
        GroupCase{"TiesGoToTheLargerRowThenTheSmallerIndex", 2,
                  {{{1, 1}, kGreatr, 2}, {{3, 3}, kGreatr, 6},
                   {{3, 3}, kGreatr, 6}},
                  {}, {D, K, D}, -1, {}},
        GroupCase{"RangedRowDropsALooserInequality", 2,
                  {{{1, 1}, kRange, 3, 2}, {{2, 2}, kGreatr, 0}},
                  {}, {K, D}, -1, {}},
        // Without the fixed column carried over row 2 (scaled 2) would
        // be the tighter one; with it the scaled sides are 0 and -0.5.
        GroupCase{"FixedColumnIsCarriedIntoTheRightHandSide", 3,
                  {{{1, 1, 1}, kGreatr, 1}, {{2, 2, 5}, kGreatr, 4}},
                  {{3, 1.0}}, {K, D}, -1, {}},
        GroupCase{"RowsDifferingInAColumnInPlayStayApart", 3,
                  {{{1, 1, kAbsent}, kGreatr, 1},
                   {{1, 1, 1}, kGreatr, 2}},
                  {}, {U, U}, -1, {}},
        GroupCase{"DifferentRatiosStayApart", 2,
                  {{{1, 2}, kGreatr, 1}, {{2, 2}, kGreatr, 2}},
                  {}, {U, U}, -1, {}},
        // -x - 2y >= -5 bounds 0.5x + y from above: one range [0.5, 2.5]
        // on row 1, whose slack lies in 4 * (0.5 - [2.5, 0.5]).
        GroupCase{"NegativeGreaterIsAnUpperBoundAndMakesARange", 2,
                  {{{2, 4}, kGreatr, 2}, {{-1, -2}, kGreatr, -5}},
                  {}, {K, D}, -1, {1, 2, kGreatr, 2}, -2.0, kRange, -8.0,
                  0.0, 1},
        // The larger row gives the upper side of x + y and is kept; that is
        // the lower side of its own activity (KeepSide 2).
        GroupCase{"OpposedGreaterRowsMeetInAnEquality", 2,
                  {{{1, 1}, kGreatr, 1}, {{-3, -3}, kGreatr, -3}},
                  {}, {D, K}, -1, {2, 1, kGreatr, 2}, -3.0, kEqual, 0.0,
                  0.0, 1},
        // 10 <= 10x + 10y <= 30 and x + y <= 2: the range row keeps its
        // lower side, its activity now in [10, 20].
        GroupCase{"RangeRowTakesATighterUpperSide", 2,
                  {{{10, 10}, kRange, 30, 20}, {{1, 1}, kLess, 2}},
                  {}, {K, D}, -1, {1, 2, kRange, 2}, 10.0, kRange, 10.0,
                  20.0, 1},
        // -30 <= -10x - 10y <= -10 and x + y <= 2: on the common scale the
        // range row gives the lower side, on its own activity the upper
        // one (KeepSide 1); x + y <= 2 bounds that activity from below.
        GroupCase{"NegativeRangeRowTakesATighterSide", 2,
                  {{{-10, -10}, kRange, -10, 20}, {{1, 1}, kLess, 2}},
                  {}, {K, D}, -1, {1, 2, kRange, 1}, -10.0, kRange, 0.0,
                  10.0, 0},
        // An equality tied on one side by a larger inequality decides the
        // group itself: a range pair may hold no equality.
        GroupCase{"EqualityTiedWithALargerGreaterRowIsKept", 2,
                  {{{10, 10}, kGreatr, 10}, {{1, 1}, kEqual, 1}},
                  {}, {D, K}, -1, {}},
        GroupCase{"EqualityTiedWithALargerLessRowIsKept", 2,
                  {{{10, 10}, kLess, 10}, {{1, 1}, kEqual, 1}},
                  {}, {D, K}, -1, {}},
        // Column 1 holds the scaled values 1, 0.5, 1, 0.5: sorted they form
        // two runs, {1, 3} and {2, 4}, each keeping its tightest row.
        GroupCase{"InterleavedRatiosSortIntoTwoGroups", 2,
                  {{{1, 1}, kGreatr, 1}, {{1, 2}, kGreatr, 1},
                   {{2, 2}, kGreatr, 4}, {{3, 6}, kGreatr, 6}},
                  {}, {D, D, K, K}, -1, {}},
        GroupCase{"EqualitiesWithinTheToleranceKeepOne", 2,
                  {{{1, 1}, kEqual, 1}, {{2, 2}, kEqual, 2 + 2e-10}},
                  {}, {D, K}, -1, {}},
        GroupCase{"EqualitiesBeyondTheToleranceAreInconsistent", 2,
                  {{{1, 1}, kEqual, 1}, {{2, 2}, kEqual, 3}},
                  {}, {U, U}, 1, {}},
        GroupCase{"CrossedBoundsAreInconsistent", 2,
                  {{{1, 1}, kGreatr, 2}, {{1, 1}, kLess, 1}},
                  {}, {U, U}, 1, {}},
        // Rows without a coefficient are never scaled: they stay alone.
        GroupCase{"ZeroRowsStayAlone", 2,
                  {{{0, 0}, kGreatr, 1}, {{0, 0}, kGreatr, 2},
                   {{1, 1}, kGreatr, 1}},
                  {}, {U, U, U}, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdenticalRows, InconsistentGroupWritesTheLineAndStopsTheSearch) {
  // Group {1, 2} is examined first and is inconsistent; group {3, 4}
  // would drop row 3 but is left alone.
  begin_rows(3, {{{kAbsent, 1, 1}, kEqual, 1},
                 {{kAbsent, 2, 2}, kEqual, 3},
                 {{1, 1, kAbsent}, kGreatr, 1},
                 {{2, 2, kAbsent}, kGreatr, 4}});
  ps().identicalconstraints();
  // The free format gives the row numbers (host numbering) 12 places.
  const int32_t s = tmi().IndexShift;
  char line[120];
  std::snprintf(line, sizeof line,
                " The constraints%12d and%12d are inconsistent. Model is "
                "infeasible.",
                2 - s, 1 - s);
  int32_t found = 0;
  for (const std::string& l : lines()) found += l == line ? 1 : 0;
  EXPECT_EQ(found, 1) << line;
  EXPECT_EQ(tpi().Return_Code, 1);
  EXPECT_EQ(classes(), (std::vector<int32_t>{U, U, U, U}));
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(tri.empty());
  EXPECT_TRUE(errs.empty());
  expect_storage_back();
}

TEST_F(IdenticalRows, RangePairsGrowTheirRecordsAndHandOverDerivedBounds) {
  // Two groups that each make a range, with room for one pair; row 2
  // derived the bounds of x and y that row 1 takes over.
  begin_rows(2, {{{2, 4}, kGreatr, 2}, {{-1, -2}, kGreatr, -5},
                 {{1, -1}, kGreatr, 0}, {{-1, 1}, kGreatr, -3}});
  tpi_f().DMinFrom(1) = 2;
  tpi_f().DMaxFrom(2) = 2;
  ps().identicalconstraints();
  EXPECT_TRUE(no_syserr());
  ASSERT_EQ(tpi().NumRange, 2);
  EXPECT_GE(tpi_f().RangeIData.size(), 8);
  EXPECT_EQ(range_idata(), (std::vector<int32_t>{1, 2, 1, 2, 3, 4, 1, 2}));
  EXPECT_DOUBLE_EQ(tpi_f().RangeDData(2), -1.0);
  EXPECT_EQ(tpi_f().DMinFrom(1), 1);
  EXPECT_EQ(tpi_f().DMaxFrom(2), 1);
  // Row 3 keeps x - y in [0, 3].
  EXPECT_DOUBLE_EQ(tum_f().Xmin(5), -3.0);
  EXPECT_DOUBLE_EQ(tum_f().Xmax(5), 0.0);
  EXPECT_EQ(classes(), (std::vector<int32_t>{K, D, K, D}));
  // The dropped rows went to TriOrd as RedundantRow.
  ASSERT_EQ(tri.size(), 2u);
  EXPECT_EQ(tri[0].type, 4);
  EXPECT_EQ(tri[0].row, 2 - tmi().IndexShift);
  expect_storage_back();
}

struct SkipCase {
  const char* name;
  bool fvforall, dorange;
  int32_t pre_rows;  // rows already taken out of play
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class IdenticalSkips : public IdenticalRows,
                       public ::testing::WithParamInterface<SkipCase> {};

TEST_P(IdenticalSkips, LeavesTheModelAlone) {
  const SkipCase& c = GetParam();
  begin_rows(2, {{{1, 1}, kGreatr, 1}, {{2, 2}, kGreatr, 4}});
  tmi().FVFORALL = c.fvforall ? 1 : 0;
  tmi().DORANGE = c.dorange ? 1 : 0;
  tpi().NumPreRow = c.pre_rows;
  ps().identicalconstraints();
  EXPECT_EQ(classes(), (std::vector<int32_t>{U, U}));
  EXPECT_TRUE(actions().empty());
  expect_storage_back();
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdenticalSkips,
    ::testing::Values(SkipCase{"FVForAllOn", true, true, 0},
                      SkipCase{"DORangeOff", false, false, 0},
                      SkipCase{"OneRowInPlay", false, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdenticalRows, LinearRowWithOneElementIsAnInternalError) {
  begin_rows(2, {{{1, 1}, kGreatr, 1}, {{1, kAbsent}, kGreatr, 4}});
  ps().reclass(2, talvex::kRC1LnBad);
  ps().identicalconstraints();
  EXPECT_TRUE(syserr(talvex::kSyserrIdentRcnt));
  expect_storage_back();
}

TEST_F(IdenticalRows, FreeRowInAGroupIsAnInternalError) {
  begin_rows(2, {{{1, 1}, kGreatr, 1}, {{2, 2}, kGreatr, 4}});
  tum_f().Rowt(2) = kNonBnd;
  ps().identicalconstraints();
  EXPECT_TRUE(syserr(talvex::kSyserrIdentRowType));
  EXPECT_TRUE(actions().empty());
  expect_storage_back();
}

}  // namespace
}  // namespace presolvetest
