// The processors of the rows of several variables: the post test of the
// untested nonlinear rows, the limits and two-term rules of the linear
// rows, the monotone and nonlinear limit tests, the count windows and the
// rules that end a call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "processor_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;
using namespace talvex;  // the class numbers

// ---- untested nonlinear rows: post test over the effectively linear
// columns

struct SeveralCol {
  double a, lo, up;
  bool single;  // in no other row
};

struct NlutCase {
  const char* name;
  int32_t rowt;
  std::vector<SeveralCol> cols;  // columns 1..k of row 1; f(z) is the last
  std::vector<int32_t> posts;   // post actions recorded
  int32_t pivot;                // column placed last (0: none)
  int32_t to;                   // class of row 1 afterwards
  std::vector<int32_t> types;   // element types of row 1's columns
};

class NlutTable : public ProcessorFixture,
                  public ::testing::WithParamInterface<NlutCase> {};

// Row 1: sum a_j x_j + z^3 against 0; columns that are not single also
// lie in row 2, which holds them all and z.
TEST_P(NlutTable, FreePivotBeforePenaltyPairElseFiledByItsDerivatives) {
  const NlutCase& c = GetParam();
  const int32_t k = static_cast<int32_t>(c.cols.size());
  UserModel u(k + 1, 2);
  for (int32_t j = 0; j < k; ++j) {
    u.cols[j] = {{1, kLinear, c.cols[j].a}};
    if (!c.cols[j].single) u.cols[j].push_back({2, kLinear, 1.0});
    u.xmin[j] = c.cols[j].lo;
    u.xmax[j] = c.cols[j].up;
  }
  u.cols[k] = {{1, kNonLin, 0.0}, {2, kLinear, 1.0}};
  u.xmin[k] = -1;
  u.xmax[k] = 1;
  std::vector<HostRow> rows(2);
  rows[0] = one_var(k + 1, [](double z) { return z * z * z; },
                    [](double z) { return 3 * z * z; });
  proc_begin(u, {c.rowt, kGe}, {}, rows);
  file({1}, kRCnNlUt);
  ps().processrcnnlut();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRCnNlUt), 0);
  EXPECT_EQ(post_actions(), c.posts);
  if (c.pivot != 0) {
    EXPECT_EQ(tpi_f().Order2Col(k + 1), c.pivot);
  }
  EXPECT_EQ(cls(1), c.to);
  std::vector<int32_t> types;
  for (int32_t j = 1; j <= k; ++j) types.push_back(jtype(1, j));
  EXPECT_EQ(types, c.types);
}

INSTANTIATE_TEST_SUITE_P(
    RowsSeveral, NlutTable,
    ::testing::Values(
        // x >= 0 with coefficient 2 raises the row, the slack lowers it.
        NlutCase{"GreaterRowPenaltyPairWithItsSlack", kGe,
                 {{2, 0, kInf, true}}, {6}, 1, kRRemoved, {kPosPen}},
        // With -2 x lowers it too: nothing raises it.
        NlutCase{"BothLoweringIsNoPair", kGe, {{-2, 0, kInf, true}}, {}, 0,
                 kRCnNlTe, {kNegPen}},
        // A free single column wins over the pair of x and w.
        NlutCase{"FreeColumnBeforeThePair", kEq,
                 {{2, 0, kInf, true}, {-1, 0, kInf, true}, {3, -kInf, kInf, true}},
                 {1}, 3, kRRemoved, {kPosPen, kNegPen, kImpFre}},
        // Among free single columns the largest |a| wins...
        NlutCase{"LargestFreeCoefficient", kEq,
                 {{5, -kInf, kInf, true}, {-3, -kInf, kInf, true}}, {1}, 1,
                 kRRemoved, {kImpFre, kImpFre}},
        // ... and the first in the row's list (the highest column) on ties.
        NlutCase{"FirstFreeColumnOnTies", kEq,
                 {{3, -kInf, kInf, true}, {-3, -kInf, kInf, true}}, {1}, 2,
                 kRRemoved, {kImpFre, kImpFre}},
        // Free but also in row 2: typed, not a pivot.
        NlutCase{"FreeColumnElsewhereIsTypedOnly", kEq,
                 {{1, -kInf, kInf, false}, {1, 0, 1, true}}, {}, 0, kRCnNlTe,
                 {kImpFre, kLinear}}),
    [](const auto& i) { return std::string(i.param.name); });

// Rows 1 (two columns) and 2 (three columns) of x, y, z^3 terms, all
// bounded; the host types z's derivative.
class NlutPasses : public ProcessorFixture {
 protected:
  void begin_rows(std::pair<double, double> dz) {
    UserModel u(5, 2);
    u.cols = {{{1, kLinear, 1.0}},
              {{2, kLinear, 1.0}},
              {{2, kLinear, 1.0}},
              {{1, kNonLin, 0.0}},
              {{2, kNonLin, 0.0}}};
    for (int j = 0; j < 5; ++j) {
      u.xmin[j] = 0;
      u.xmax[j] = 1;
    }
    std::vector<HostRow> rows(2);
    rows[0] = one_var(4, [](double z) { return z * z * z; },
                      [](double z) { return 3 * z * z; });
    rows[1] = one_var(5, [](double z) { return z * z * z; },
                      [](double z) { return 3 * z * z; });
    proc_begin(u, {kEq, kEq}, {}, rows, true);
    derivative[4] = dz;
    derivative[5] = dz;
    file({2, 1}, kRCnNlUt);
  }
};

TEST_F(NlutPasses, ALinearOrMonotoneOutcomeEndsTheCallAfterItsPass) {
  struct Case {
    std::pair<double, double> dz;
    int32_t to;
    bool both;  // row 2 was taken in the same call
  };
  for (const Case& c : {Case{{2, 2}, kRCnLnUt, false},
                        Case{{0, 3}, kRCnMoUt, false},
                        Case{{-1, 3}, kRCnNlTe, true}}) {
    SCOPED_TRACE(c.to);
    TearDown();
    SetUp();
    begin_rows(c.dz);
    ps().processrcnnlut();
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(cls(1), c.to);
    EXPECT_EQ(cls(2), c.both ? c.to : kRCnNlUt);
    expect_consistent();
  }
}

TEST_F(ProcessorFixture, LongNonlinearRowsAreSetAsideAndUnknownRowTypesStop) {
  UserModel u(102, 2);
  for (int j = 0; j < 101; ++j) {
    u.cols[j] = {{1, kLinear, 1.0}};
    u.xmin[j] = 0;
    u.xmax[j] = 1;
  }
  u.cols[101] = {{1, kNonLin, 0.0}, {2, kNonLin, 0.0}};
  u.xmin[101] = 0;
  u.xmax[101] = 1;
  proc_begin(u, {kEq, kEq});
  file({1}, kRCnNlUt);
  ps().processrcnnlut();
  EXPECT_EQ(cls(1), kCWLimit);
  EXPECT_EQ(tpi_f().ColStatus(1), 1);
  EXPECT_EQ(tpi_f().ColStatus(102), 1);
  EXPECT_TRUE(no_syserr());

  tum_f().Rowt(2) = 3;  // NonBnd
  file({2}, kRCnNlUt);
  ps().processrcnnlut();
  EXPECT_TRUE(syserr(8883));
  EXPECT_EQ(count("Unknown RowType="), 1);
}

// ---- untested linear rows

// Row 1: a1 x + a2 y against rhs, x in [0, 4], y in [0, 20]; each also in
// a row of its own (rows 2 and 3) unless single.
struct LnutCase {
  const char* name;
  double a1, a2, rhs;
  bool single;
  double y_min, y_max;
  int32_t to;
};

class LnutTwoTerms : public ProcessorFixture,
                     public ::testing::WithParamInterface<LnutCase> {};

TEST_P(LnutTwoTerms, BoundsGoBothWaysThroughATwoTermEquality) {
  const LnutCase& c = GetParam();
  UserModel u(2, 3);
  u.cols = {{{1, kLinear, c.a1}}, {{1, kLinear, c.a2}}};
  if (!c.single) {
    u.cols[0].push_back({2, kLinear, 1.0});
    u.cols[1].push_back({3, kLinear, 1.0});
  }
  u.xmin = {0, 0, 0, 0, 0};
  u.xmax = {4, 20, 0, 0, 0};
  proc_begin(u, {kEq, kLe, kLe}, {c.rhs, 100.0, 100.0});
  file({1}, kRCnLnUt);
  ps().processrcnlnut();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRCnLnUt), 0);
  EXPECT_EQ(cls(1), c.to);
  EXPECT_DOUBLE_EQ(tpi_f().DMin(2), c.y_min);
  EXPECT_DOUBLE_EQ(tpi_f().DMax(2), c.y_max);
  EXPECT_EQ(tpi_f().DMin(1), 0.0);
  EXPECT_EQ(tpi_f().DMax(1), 4.0);
}

INSTANTIATE_TEST_SUITE_P(
    RowsSeveral, LnutTwoTerms,
    ::testing::Values(
        LnutCase{"SameSigns", 1, 2, 10, false, 3, 5, kRC2LnEqT},
        LnutCase{"OppositeSigns", 1, -2, 0, false, 0, 2, kRC2LnEqT},
        LnutCase{"NegativeBoth", -1, -2, -10, false, 3, 5, kRC2LnEqT},
        // Single columns: handed to the two-term recorder, which delays
        // the row on y; the image of y's bounds, [-30, 10], leaves x as is.
        LnutCase{"SingleColumnIsDelayed", 1, 2, 10, true, 0, 20, kRRemoved}),
    [](const auto& i) { return std::string(i.param.name); });

// Row 1: 1e9 x + y = 4e9 + 10 with x in [0, 4]: y >= 10, but the row's
// constant came from an evaluation over terms of 4e9 and is known only to
// their rounding (about 1e-6). Taken as exact the bound cut off points
// that meet the row within it; it is loosened by that rounding, no more.
TEST_F(ProcessorFixture, TwoTermBoundsAllowForTheRowsRounding) {
  UserModel u(2, 3);
  u.cols = {{{1, kLinear, 1e9}, {2, kLinear, 1.0}},
            {{1, kLinear, 1.0}, {3, kLinear, 1.0}}};
  u.xmin = {0, 0, 0, 0, 0};
  u.xmax = {4, 20, 0, 0, 0};
  proc_begin(u, {kEq, kLe, kLe}, {4e9 + 10.0, 100.0, 100.0});
  file({1}, kRCnLnUt);
  ps().processrcnlnut();
  EXPECT_TRUE(no_syserr());
  const double rounding = 4e9 * tmi().MachEps;
  EXPECT_LT(tpi_f().DMin(2), 10.0 - rounding);
  EXPECT_GT(tpi_f().DMin(2), 10.0 - 1e-3);
}

TEST_F(ProcessorFixture, LinearRowWithAPenaltyPairIsDelayedAtOnce) {
  // x + y - w <= 1: the slack raises the row, w >= 0 (single) lowers it.
  UserModel u(3, 2);
  u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
            {{1, kLinear, 1.0}, {2, kLinear, 1.0}},
            {{1, kLinear, -1.0}}};
  u.xmin = {0, 0, 0, 0, 0};
  u.xmax = {1, 1, kInf, 0, 0};
  proc_begin(u, {kLe, kLe}, {1.0, 10.0});
  file({1}, kRCnLnUt);
  ps().processrcnlnut();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(post_actions(), (std::vector<int32_t>{6}));
  EXPECT_EQ(tpi_f().Order2Col(3), 3);
  EXPECT_EQ(cls(1), kRRemoved);
}

// Row 1: x + y <= 0 over [0, 5]^2 forces both to 0; row 2: u + v + w = 1
// over [0, 5]^3 derives bounds and waits in RCnLnTe.
class LnutWindow : public ProcessorFixture {
 protected:
  void begin_rows() {
    UserModel u(5, 2);
    u.cols = {{{1, kLinear, 1.0}}, {{1, kLinear, 1.0}}, {{2, kLinear, 1.0}},
              {{2, kLinear, 1.0}}, {{2, kLinear, 1.0}}};
    for (int j = 0; j < 5; ++j) {
      u.xmin[j] = 0;
      u.xmax[j] = 5;
    }
    proc_begin(u, {kLe, kEq}, {0.0, 1.0});
    file({2, 1}, kRCnLnUt);
  }
};

TEST_F(LnutWindow, AForcingActionEndsTheCallAfterItsPass) {
  begin_rows();
  ps().processrcnlnut();
  EXPECT_EQ(ps().LnUtCallCount, 1);
  EXPECT_EQ(actions(), (std::vector<int32_t>{8, 8, 11}));
  EXPECT_EQ(cls(1), kRRemoved);
  // Count 3 lies beyond the window int(1.3 * 2) = 2 of this pass.
  EXPECT_EQ(cls(2), kRCnLnUt);
  ps().processrcnlnut();
  EXPECT_EQ(cls(2), kRCnLnTe);
  EXPECT_EQ(tpi_f().DMax(3), 1.0);
  expect_consistent();
}

TEST_F(LnutWindow, OnTheSixtyFirstCallTheSmallestCountIsAtLeastThree) {
  begin_rows();
  ps().LnUtCallCount = 60;
  ps().processrcnlnut();
  EXPECT_EQ(cls(1), kRRemoved);
  EXPECT_EQ(cls(2), kRCnLnTe);
  EXPECT_TRUE(no_syserr());
  expect_consistent();
}

TEST_F(LnutWindow, HeavyRowsAreSetAsideWithTheirColumnsFlagged) {
  begin_rows();
  tpi_f().EstWork(1) = ps().WLimit + 1;
  ps().processrcnlnut();
  EXPECT_EQ(cls(1), kCWLimit);
  EXPECT_EQ(tpi_f().ColStatus(1), 1);
  EXPECT_EQ(tpi_f().ColStatus(2), 1);
  EXPECT_EQ(cls(2), kRCnLnTe);
  EXPECT_TRUE(actions().empty());
  expect_consistent();
}

// ---- monotone rows and nonlinear rows whose limits are tested

// Row 1: x - y + g(z) against 0, g(z) = z^3 + z increasing on [-1, 1];
// x, y >= 0 with no upper bound, each also in a row of its own, so that
// only the pair of them can absorb a violation.
struct RowPairCase {
  const char* name;
  int32_t in;
  int32_t ztype;
  bool interval;
  int32_t to;
};

class PairOnlyTable : public ProcessorFixture,
                      public ::testing::WithParamInterface<RowPairCase> {};

TEST_P(PairOnlyTable, PostCandidateThroughAPairWaitsForItsLimitTest) {
  const RowPairCase& c = GetParam();
  UserModel u(3, 3);
  u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
            {{1, kLinear, -1.0}, {3, kLinear, 1.0}},
            {{1, c.ztype, 1.0}}};
  u.xmin = {0, 0, -1, 0, 0, 0};
  u.xmax = {kInf, kInf, 1, 0, 0, 0};
  std::vector<HostRow> rows(3);
  rows[0] = one_var(3, [](double z) { return z * z * z + z; },
                    [](double z) { return 3 * z * z + 1; });
  proc_begin(u, {kEq, kLe, kLe}, {0.0, 100.0, 100.0}, rows, c.interval);
  function = {-2.0, 2.0};
  file({1}, c.in);
  if (c.in == kRCnMoUt) {
    ps().processrcnmout();
  } else {
    ps().processrcnnlte();
  }
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(post_actions().empty());
  EXPECT_EQ(cls(1), c.to);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    RowsSeveral, PairOnlyTable,
    ::testing::Values(RowPairCase{"MonotoneRow", kRCnMoUt, kIncr, false,
                                  kRCMPostN},
                      RowPairCase{"NonlinearRowWithIntervals", kRCnNlTe,
                                  kNonLin, true, kRCNPostN},
                      RowPairCase{"NonlinearRowWithoutIntervals", kRCnNlTe,
                                  kNonLin, false, kRCNPostN}),
    [](const auto& i) { return std::string(i.param.name); });

// Rows 1 and 2: x + g(z1) and y + g(z2) against rhs, g(z) = z^3 + z, with
// x, y in [0, 5] and z1, z2 in [-1, 1]; row 3: x + y <= 100.
class MonoRows : public ProcessorFixture {
 protected:
  void begin_rows(int32_t ztype, int32_t rowt1, std::vector<double> rhs,
                  bool interval = false) {
    UserModel u(4, 3);
    u.cols = {{{1, kLinear, 1.0}, {3, kLinear, 1.0}},
              {{2, kLinear, 1.0}, {3, kLinear, 1.0}},
              {{1, ztype, 1.0}},
              {{2, ztype, 1.0}}};
    u.xmin = {0, 0, -1, -1, 0, 0, 0};
    u.xmax = {5, 5, 1, 1, 0, 0, 0};
    const auto g = [](double z) { return z * z * z + z; };
    const auto dg = [](double z) { return 3 * z * z + 1; };
    rhs.push_back(100.0);
    proc_begin(u, {rowt1, kEq, kLe}, rhs,
               {one_var(3, g, dg), one_var(4, g, dg), HostRow{}}, interval);
  }
};

TEST_F(MonoRows, AForcingActionEndsTheMonotoneProcessorAtOnce) {
  // Row 1 (x + g(z) <= -2) is smallest at x = 0, z = -1: forcing.
  begin_rows(kIncr, kLe, {-2.0, 1.0});
  file({2, 1}, kRCnMoUt);
  ps().processrcnmout();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(cls(1), kRRemoved);
  EXPECT_EQ(actions().back(), PresolveState::kForcingLower);
  EXPECT_EQ(cls(2), kRCnMoUt);
}

TEST_F(MonoRows, WithoutAForcingActionTheClassEmpties) {
  begin_rows(kIncr, kEq, {1.0, 1.0});
  file({2, 1}, kRCnMoUt);
  ps().processrcnmout();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRCnMoUt), 0);
  // Linear-monotone equalities whose linear column lies elsewhere too.
  EXPECT_EQ(cls(1), kRC2LnMoT);
  EXPECT_EQ(cls(2), kRC2LnMoT);
  // x <= 3 from row 1's limits.
  EXPECT_EQ(tpi_f().DMax(1), 3.0);
  expect_consistent();
}

TEST_F(MonoRows, ARedundantNonlinearRowEndsItsProcessorAtOnce) {
  // Row 1: x + g(z) <= 10 never binds over the box the host gives.
  begin_rows(kNonLin, kLe, {10.0, 1.0}, true);
  function = {-2.0, 2.0};
  file({2, 1}, kRCnNlTe);
  ps().processrcnnlte();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), (std::vector<int32_t>{PresolveState::kRedundantRow}));
  EXPECT_EQ(cls(1), kRemRednd);
  EXPECT_EQ(cls(2), kRCnNlTe);
}

TEST_F(MonoRows, NonlinearRowsWithoutAPostCandidateGoToProbing) {
  begin_rows(kNonLin, kEq, {1.0, 1.0}, true);
  function = {-2.0, 2.0};
  file({2, 1}, kRCnNlTe);
  ps().processrcnnlte();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(cls(1), kRCnNlT2);
  EXPECT_EQ(cls(2), kRCnNlT2);
  expect_consistent();
}

}  // namespace
}  // namespace presolvetest
