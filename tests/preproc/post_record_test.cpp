// The presolve's post-action recorder: the kind recorded for each row type
// and pivot, the turn of an inequality into an equality by the sign of its
// dual, penalty pairs, and the bound transfer of two-term equalities with
// its data and the rows it leaves in the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "intusr/actions.h"
#include "post_fixture.h"
#include "utilities/records.h"

namespace presolvetest {
namespace {

using namespace talvex;

constexpr int32_t kSlack = -1;  // the row's slack as a column argument

// Row 1 holds x1 (2), x2 (3) and x3 (-1); row 2 holds x2 alone, so x1 and
// x3 are the row's count-one columns.
UserModel three_columns() {
  return columns(2, {{{1, kLinear, 2.0}},
                     {{1, kLinear, 3.0}, {2, kLinear, 1.0}},
                     {{1, kLinear, -1.0}}});
}

class PostOrder : public PostFixture {
 protected:
  // Row 1 of type `rowt` with its slack bounds as the model input sets
  // them, and the slack away from 0.
  void order_begin(int32_t rowt) {
    UserModel u = three_columns();
    const int32_t slack = 3;  // 0-based index of row 1's slack
    if (rowt == 2) u.xmin[slack] = 0.0, u.xusr[slack] = 0.5;
    if (rowt == 1) u.xmax[slack] = 0.0, u.xusr[slack] = -0.5;
    if (rowt == 4) u.xmin[slack] = -1.0, u.xmax[slack] = 1.0;
    post_begin(u, {rowt, 0});
  }
  int32_t col_arg(int32_t c) { return c == kSlack ? 3 + 1 : c; }
};

// ---- single pivot

struct OrderCase {
  const char* name;
  int32_t rowt;
  int32_t pivot;          // column or kSlack
  double g_lo, g_hi;      // gradient interval of x1
  bool objective;         // row 1 is the objective row (maximising)
  bool col_status;        // x1 lies in a row parked in the model
  std::vector<int32_t> kinds;
  std::vector<int32_t> cols;
  int32_t tria, nonbinding, penrow, pencol;
  int32_t rowt_after;
  double slack_lo, slack_hi;  // slack bounds after
  double x2_lo, x2_hi;        // gradient interval of x2 after
};

class ReportPostOrder : public PostOrder,
                        public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ReportPostOrder, RecordsTheKindOfTheRowAndPivot) {
  const OrderCase& c = GetParam();
  order_begin(c.rowt);
  grad(1, c.g_lo, c.g_hi);
  if (c.objective) {
    tmi().TUM->ObjRow = 1;
    tmi().TUM->ObjCol = 3 + 1;
    tmi().TUM->NegDir = -1;
  }
  if (c.col_status) tpi_f().ColStatus(1) = 1;
  const double slack_before = tum_f().Xusr(4);
  tmi().LOTRIA = 1;

  ps().reportpostorder(1, col_arg(c.pivot), 0, 0);

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), c.kinds);
  EXPECT_EQ(post_cols(), c.cols);
  EXPECT_EQ(tpi().NumPostTria, c.tria);
  EXPECT_EQ(tpi().NumNonBinding, c.nonbinding);
  EXPECT_EQ(tpi().NumPenRow, c.penrow);
  EXPECT_EQ(tpi().NumPenCol, c.pencol);
  EXPECT_EQ(tum_f().Rowt(1), c.rowt_after);
  EXPECT_EQ(tum_f().Xmin(4), c.slack_lo);
  EXPECT_EQ(tum_f().Xmax(4), c.slack_hi);
  const bool turned = c.rowt_after != c.rowt;
  EXPECT_EQ(tum_f().Xusr(4), turned ? 0.0 : slack_before);
  EXPECT_EQ(doc_count("changed from"), turned ? 1 : 0);
  EXPECT_EQ(grad(2), std::make_pair(c.x2_lo, c.x2_hi));
  EXPECT_EQ(cls(1), kRRemoved);
  if (c.kinds.empty()) {
    // Left in the model: its place, its columns' counts, marked columns.
    EXPECT_TRUE(post_rows().empty());
    EXPECT_EQ(tpi_f().Row2Order(1), 1);
    EXPECT_EQ(tpi_f().Ccnt(2), 2);
    for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(tpi_f().ColStatus(j), 1);
  } else {
    EXPECT_EQ(post_rows(), std::vector<int32_t>{1});
    EXPECT_EQ(tpi_f().Ccnt(2), 1);
    EXPECT_EQ(doc_count("PostAct(     1)"), 1);
  }
  if (c.kinds == std::vector<int32_t>{1}) {
    EXPECT_EQ(grad(1), std::make_pair(0.0, 0.0));
  }
}

// x1's coefficient is 2 and x2's 3: the dual of row 1 from x1's gradient
// interval [g_lo, g_hi] is [-g_hi / 2, -g_lo / 2].
INSTANTIATE_TEST_SUITE_P(
    Table, ReportPostOrder,
    ::testing::Values(
        OrderCase{"EqualityIsPostTria", 0, 1, -4.0, 2.0, false, false, {1},
                  {1}, 1, 0, 0, 0, 0, -kInf, kInf, -3.0, 6.0},
        OrderCase{"EqualityWithSlackPivotIsNonBinding", 0, kSlack, -4.0, 2.0,
                  false, false, {2}, {}, 0, 1, 0, 0, 0, -kInf, kInf, 0.0,
                  0.0},
        OrderCase{"LessWithDualFromZeroTurnsEqual", 2, 1, -4.0, 0.0, false,
                  false, {1}, {1}, 1, 0, 0, 0, 0, 0.0, 0.0, 0.0, 6.0},
        OrderCase{"LessWithDualFromJustBelowZeroIsPenaltySRow", 2, 1, -4.0,
                  2e-300, false, false, {6}, {1}, 0, 0, 1, 1, 2, 0.0, kInf,
                  -3e-300, 6.0},
        OrderCase{"GreaterWithDualUpToZeroTurnsEqual", 1, 1, 0.0, 2.0, false,
                  false, {1}, {1}, 1, 0, 0, 0, 0, 0.0, 0.0, -3.0, 0.0},
        OrderCase{"GreaterWithDualAboveZeroIsPenaltySRow", 1, 1, -4.0, 2.0,
                  false, false, {6}, {1}, 0, 0, 1, 1, 1, -kInf, 0.0, -3.0,
                  6.0},
        // The hull with the slack's [0, 0] widens a dual of one sign.
        OrderCase{"RangeIsPenaltySRowWhateverTheDual", 4, 1, -4.0, -2.0,
                  false, false, {6}, {1}, 0, 0, 1, 1, 4, -1.0, 1.0, 0.0,
                  6.0},
        OrderCase{"RangeWithSlackPivotIsNonBinding", 4, kSlack, -4.0, 2.0,
                  false, false, {2}, {}, 0, 1, 0, 0, 4, -1.0, 1.0, 0.0, 0.0},
        // Maximising: the objective row passes [-1, -1] times its
        // coefficients.
        OrderCase{"ObjectiveFreeRowIsPostObj", 3, 1, -4.0, 2.0, true, false,
                  {3}, {}, 1, 0, 0, 0, 3, -kInf, kInf, -3.0, -3.0},
        OrderCase{"OtherFreeRowIsNonBinding", 3, 1, -4.0, 2.0, false, false,
                  {2}, {}, 0, 1, 0, 0, 3, -kInf, kInf, 0.0, 0.0},
        OrderCase{"PivotWithColStatusLeavesTheRowInPlace", 0, 1, -4.0, 2.0,
                  false, true, {}, {}, 0, 0, 0, 0, 0, -kInf, kInf, 0.0,
                  0.0}),
    [](const ::testing::TestParamInfo<OrderCase>& i) {
      return std::string(i.param.name);
    });

// ---- penalty pairs

struct PostPairCase {
  const char* name;
  int32_t up, down;  // the columns that raise and lower the row's activity
  int32_t kind;
  std::vector<int32_t> cols;
  double x2_lo, x2_hi;
};

class PenaltyPair : public PostOrder,
                    public ::testing::WithParamInterface<PostPairCase> {};

TEST_P(PenaltyPair, RecordsTheHullOfBothDuals) {
  const PostPairCase& c = GetParam();
  order_begin(0);
  grad(1, -4.0, 2.0);  // dual from x1: [-1, 2]
  grad(3, -5.0, 1.0);  // dual from x3 (coefficient -1): [-5, 1]

  ps().reportpostorder(1, 0, col_arg(c.up), col_arg(c.down));

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), std::vector<int32_t>{c.kind});
  EXPECT_EQ(post_cols(), c.cols);
  EXPECT_EQ(post_rows(), std::vector<int32_t>{1});
  EXPECT_EQ(tpi().NumPenRow, 1);
  EXPECT_EQ(tpi().NumPenCol, static_cast<int32_t>(c.cols.size()));
  EXPECT_EQ(tpi().NumPostTria, 0);
  EXPECT_EQ(grad(2), std::make_pair(c.x2_lo, c.x2_hi));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PenaltyPair,
    ::testing::Values(
        PostPairCase{"TwoColumnsArePenaltyRow", 1, 3, 5, {1, 3}, -15.0, 6.0},
        PostPairCase{
            "SlackThenColumnIsPenaltySRow", kSlack, 3, 6, {3}, -15.0, 3.0},
        PostPairCase{
            "ColumnThenSlackIsPenaltySRow", 1, kSlack, 6, {1}, -3.0, 6.0}),
    [](const ::testing::TestParamInfo<PostPairCase>& i) {
      return std::string(i.param.name);
    });

// ---- two-term linear equalities

// Row 1: 2 x1 + 4 x2 = 8 with x1 the pivot; row 2 holds x2 too. The point
// x1 = 0, x2 = 2 meets row 1.
class PostEq2 : public PostFixture {
 protected:
  void eq2_begin(double jb = 4.0) {
    UserModel u = columns(2, {{{1, kLinear, 2.0}},
                              {{1, kLinear, jb}, {2, kLinear, 1.0}}});
    u.xmin[1] = -10.0;
    u.xmax[1] = 10.0;
    u.xusr[1] = 2.0;
    post_begin(u, {0, 0}, {8.0, 0.0});
    tpi_f().StrMin(2) = tpi_f().StrMax(2) = 1;
  }
};

struct Eq2Case {
  const char* name;
  double x1_lo, x1_hi;   // derived bounds of the pivot
  bool x1_str_lo, x1_str_hi;
  int32_t x2_lo_from, x2_hi_from;  // rows that derived x2's bounds
  bool row2_redundant;
  double x2_lo, x2_hi;   // x2's derived bounds after
  double d_lo, d_hi;     // the real data stored
};

class ReportPostEq2 : public PostEq2,
                      public ::testing::WithParamInterface<Eq2Case> {};

TEST_P(ReportPostEq2, TransfersThePivotBoundsAndStoresTheirOwnOnes) {
  const Eq2Case& c = GetParam();
  eq2_begin();
  tpi_f().DMin(1) = c.x1_lo;
  tpi_f().DMax(1) = c.x1_hi;
  tpi_f().StrMin(1) = c.x1_str_lo;
  tpi_f().StrMax(1) = c.x1_str_hi;
  tpi_f().DMinFrom(2) = c.x2_lo_from;
  tpi_f().DMaxFrom(2) = c.x2_hi_from;
  if (c.row2_redundant) ps().reclass(2, kRemRednd);

  ps().reportposteq2(1, 1, 2);

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), std::vector<int32_t>{4});
  EXPECT_EQ(idata(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(ddata(), (std::vector<double>{c.d_lo, c.d_hi}));
  EXPECT_EQ(post_cols(), std::vector<int32_t>{1});
  EXPECT_EQ(post_rows(), std::vector<int32_t>{1});
  EXPECT_EQ(tpi().NumPostTria, 1);
  // A weak bound is stored loosened by 2^-26 relative.
  EXPECT_NEAR(tpi_f().DMin(2), c.x2_lo, 1e-7 * std::abs(c.x2_lo));
  EXPECT_NEAR(tpi_f().DMax(2), c.x2_hi, 1e-7 * std::abs(c.x2_hi));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportPostEq2,
    ::testing::Values(
        // Both pivot bounds infinite transfer -/+RTMAXV: nothing changes.
        Eq2Case{"InfinitePivotBoundsStoreNoBounds", -kInf, kInf, false,
                false, 0, 0, false, -10.0, 10.0, -kInf, kInf},
        Eq2Case{"BoundFromThisRowIsStored", -kInf, kInf, false, false, 1, 2,
                false, -10.0, 10.0, -10.0, kInf},
        Eq2Case{"BoundFromARedundantRowIsStored", -kInf, kInf, false, false,
                0, 2, true, -10.0, 10.0, -kInf, 10.0},
        // x1 = 1 gives x2 = 1.5 (A), x1 = 0 gives 2 (B): the lower bound A
        // carries x1's upper strength (weak: no provenance, not stored).
        Eq2Case{"FiniteBoundsCarryTheStrengthOfTheirSource", 0.0, 1.0, true,
                false, 0, 0, false, 1.5, 2.0, -kInf, 2.0},
        // A = B: the lower bound carries x1's lower strength.
        Eq2Case{"EqualEndsTakeLowerStrengthForLowerBound", 1.0, 1.0, true,
                false, 0, 0, false, 1.5, 1.5, 1.5, kInf}),
    [](const ::testing::TestParamInfo<Eq2Case>& i) {
      return std::string(i.param.name);
    });

// Rows the transfer cannot serve stay in the model, in Keep, with nothing
// recorded, no bound changed and no internal error.
TEST_F(PostEq2, RowsThatCannotTransferAreKept) {
  struct Case {
    const char* name;
    double jb;
    double x2_hi;
  };
  const Case cases[] = {
      {"TinyOtherCoefficient", 0.5e-10, 10.0},
      // x1 in [0, 1] asks x2 >= 1.5, past x2 <= 1.
      {"TransferCrossesTheOtherBound", 4.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    eq2_begin(c.jb);
    tpi_f().DMin(1) = 0.0;
    tpi_f().DMax(1) = 1.0;
    tpi_f().DMax(2) = c.x2_hi;
    const double x1 = tum_f().Xusr(1), x2 = tum_f().Xusr(2);

    ps().reportposteq2(1, 1, 2);

    EXPECT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(tmi().Syserr, 0);
    EXPECT_TRUE(kinds().empty());
    EXPECT_EQ(tpi().NumPostRow, 0);
    EXPECT_EQ(cls(1), kKeep);
    EXPECT_EQ(tpi_f().DMin(2), -10.0);
    EXPECT_EQ(tpi_f().DMax(2), c.x2_hi);
    EXPECT_EQ(tum_f().Xusr(1), x1);
    EXPECT_EQ(tum_f().Xusr(2), x2);
  }
}

// Row 1: 1e9 x1 + x2 = 3300000002 with x1 the pivot fixed at 3.3: the
// row's constant and x1's term cancel to 9 digits, so x2 = 2 is known only
// to the rounding of terms of 3.3e9 (about 7e-7). Offered as computed, the
// bounds pinned x2 to a value a rounding error off the row's solution.
TEST_F(PostEq2, TransferredBoundsAllowForTheRowsRounding) {
  UserModel u = columns(2, {{{1, kLinear, 1e9}}, {{1, kLinear, 1.0}}});
  u.xusr[0] = 3.3;
  u.xmin[1] = -10.0;
  u.xmax[1] = 10.0;
  u.xusr[1] = 2.0;
  post_begin(u, {0, 0}, {3300000002.0, 0.0});
  tpi_f().DMin(1) = tpi_f().DMax(1) = 3.3;
  tpi_f().StrMin(1) = tpi_f().StrMax(1) = 1;

  ps().reportposteq2(1, 1, 2);

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), std::vector<int32_t>{4});
  const double rounding = 3.3e9 * tmi().MachEps;
  EXPECT_LT(tpi_f().DMin(2), 2.0 - rounding);
  EXPECT_GT(tpi_f().DMax(2), 2.0 + rounding);
  // Loosened by a few roundings of the row, not more.
  EXPECT_GT(tpi_f().DMin(2), 2.0 - 1e-4);
  EXPECT_LT(tpi_f().DMax(2), 2.0 + 1e-4);
}

// ---- a linear pivot and a monotone column

// Row 1: x1 + x2^3 = 0 with x1 the pivot in [-8, 1] and x2 increasing in
// [-10, 10]; x2's host function fails below `fails_below`. Row 2 holds x2.
class PostMo2 : public PostFixture {
 protected:
  void mo2_begin(double fails_below, int32_t type = kIncr) {
    UserModel u = columns(2, {{{1, kLinear, 1.0}},
                              {{1, type, 0.75}, {2, kLinear, 1.0}}});
    u.xmin[0] = -8.0;
    u.xmax[0] = 1.0;
    u.xusr[0] = -0.125;
    u.xmin[1] = -10.0;
    u.xmax[1] = 10.0;
    u.xusr[1] = 0.5;
    HostRow cube = one_var(2, [](double x) { return x * x * x; },
                           [](double x) { return 3.0 * x * x; });
    cube.defined = [fails_below](const double* x) {
      return x[1] >= fails_below;
    };
    post_begin(u, {0, 0}, {}, {cube, HostRow{}});
    tpi_f().StrMin(1) = tpi_f().StrMax(1) = 1;
    ps().RowSize = 1.0;
  }
};

TEST_F(PostMo2, SolvesTheRowAtBothPivotBoundsAndRestoresThePoint) {
  mo2_begin(-100.0);
  const double g0 = tum_f().Gres(1), j0 = rjac(1, 2);

  ps().reportpostmo2(1, 1, 2);

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), std::vector<int32_t>{4});
  EXPECT_EQ(idata(), (std::vector<int32_t>{2, 1}));
  // x1 = 1 needs x2 = -1, x1 = -8 needs x2 = 2; both bounds strong and
  // from this row. Tolerance: the solve stops within RTNWTR of the root.
  ASSERT_EQ(ddata().size(), 2u);
  EXPECT_NEAR(ddata()[0], -1.0, 1e-7);
  EXPECT_NEAR(ddata()[1], 2.0, 1e-7);
  EXPECT_NEAR(tpi_f().DMin(2), -1.0, 1e-7);
  EXPECT_NEAR(tpi_f().DMax(2), 2.0, 1e-7);
  EXPECT_EQ(tpi_f().DMinFrom(2), 1);
  EXPECT_EQ(tpi_f().DMaxFrom(2), 1);
  EXPECT_EQ(tum_f().Xusr(1), -0.125);
  EXPECT_EQ(tum_f().Xusr(2), 0.5);
  EXPECT_EQ(tum_f().Gres(1), g0);
  EXPECT_EQ(rjac(1, 2), j0);
  EXPECT_EQ(tmi().IgnoreError, 0);
}

// A solve given up on evaluation errors leaves no value to transfer: the
// row is kept and the point is as it was.
TEST_F(PostMo2, FailingSolveKeepsTheRowAndThePoint) {
  mo2_begin(-0.5);
  const double g0 = tum_f().Gres(1), j0 = rjac(1, 2);

  ps().reportpostmo2(1, 1, 2);

  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tmi().IgnoreError, 0);
  EXPECT_EQ(tpi().Return_Code, 0);
  EXPECT_TRUE(kinds().empty());
  EXPECT_EQ(tpi().NumPostRow, 0);
  EXPECT_EQ(cls(1), kKeep);
  EXPECT_EQ(tpi_f().DMin(2), -10.0);
  EXPECT_EQ(tpi_f().DMax(2), 10.0);
  EXPECT_EQ(tum_f().Xusr(1), -0.125);
  EXPECT_EQ(tum_f().Xusr(2), 0.5);
  EXPECT_EQ(tum_f().Gres(1), g0);
  EXPECT_EQ(rjac(1, 2), j0);
}

TEST_F(PostMo2, NonMonotoneColumnIsAnInternalError) {
  mo2_begin(-100.0, kNonLin);
  ps().reportpostmo2(1, 1, 2);
  EXPECT_EQ(doc_count("ReportPostMo2: Monotonicity assumed in row"), 1);
  EXPECT_EQ(doc_count("Fatal System Error Number 87601"), 1);
  EXPECT_TRUE(kinds().empty());
}

// ---- the layout the readers of the list rely on

// Action k owns the row at NumCon + 1 - k, its numpostcolrm columns from
// NumVar down and its data in order, whatever the kinds recorded before it.
TEST_F(PostFixture, ActionsOfMixedKindsFollowTheReadingRule) {
  // x1 = 1, x2 = 2, x3 = 3, z = 4, x5 = 5. Row 1: x1 + x5 = 0; row 2:
  // 2 x2 + 4 x3 = 8; rows 3 and 4: z - x5 >= 0, -z - x5 <= 0; row 5:
  // x3 + x5 = 1.
  UserModel u = columns(5, {{{1, kLinear, 1.0}},
                            {{2, kLinear, 2.0}},
                            {{2, kLinear, 4.0}, {5, kLinear, 1.0}},
                            {{3, kLinear, 1.0}, {4, kLinear, -1.0}},
                            {{1, kLinear, 1.0},
                             {3, kLinear, -1.0},
                             {4, kLinear, -1.0},
                             {5, kLinear, 1.0}}});
  u.xmin[4] = -1.0;
  u.xmax[4] = 1.0;
  u.xusr[2] = 2.0;
  post_begin(u, {0, 0, 1, 2, 0}, {0.0, 8.0, 0.0, 0.0, 1.0});

  ps().reportpostorder(1, 1, 0, 0);
  ps().reportposteq2(2, 2, 3);
  ps().findminimax();
  ASSERT_EQ(tmi().StopLevel, 0);

  struct Read {
    int32_t kind, row;
    std::vector<int32_t> cols, ints;
    std::vector<double> reals;
  };
  const std::vector<Read> want = {{1, 1, {1}, {}, {}},
                                  {4, 2, {2}, {3, 2}, {-kInf, kInf}},
                                  {7, 3, {4}, {2}, {}},
                                  {8, 4, {}, {}, {}}};
  ASSERT_EQ(tpi().NumPostAction, 4);
  const int32_t n = 5, m = 5;
  int32_t col = n, ipos = 0, dpos = 0;
  for (int32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    Read got;
    got.kind = tpi_f().PstActionList(k);
    got.row = tpi_f().Order2Row(m + 1 - k);
    for (int32_t j = 0; j < numpostcolrm[got.kind]; ++j)
      got.cols.push_back(tpi_f().Order2Col(col--));
    for (int32_t j = 0; j < numpostidata[got.kind]; ++j)
      got.ints.push_back(tpi_f().PstActionIData(++ipos));
    for (int32_t j = 0; j < numpostddata[got.kind]; ++j)
      got.reals.push_back(tpi_f().PstActionDData(++dpos));
    const Read& w = want[static_cast<size_t>(k - 1)];
    EXPECT_EQ(got.kind, w.kind);
    EXPECT_EQ(got.row, w.row);
    EXPECT_EQ(got.cols, w.cols);
    EXPECT_EQ(got.ints, w.ints);
    EXPECT_EQ(got.reals, w.reals);
  }
  EXPECT_EQ(tpi().NumPostRow, 4);
  EXPECT_EQ(tpi().NumPostCol, 3);
  EXPECT_EQ(tpi().NumPostTria, 2);
  EXPECT_EQ(tpi().NumPenRow, 0);
  EXPECT_EQ(tpi().NumPenCol, 0);
}

}  // namespace
}  // namespace presolvetest
