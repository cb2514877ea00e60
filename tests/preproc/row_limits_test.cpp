// Activity limits of a row and what they decide: forcing, infeasible and
// redundant rows (linear, at the corners of monotone terms, with the host's
// interval of a nonlinear part), the re-typing of elements on infinite
// bounds, the post candidates, and the forcing of the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "interval_fixture.h"
#include "limits_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fills.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;
constexpr double kT = 1e-8;  // RTNWTR * RowSize

// ---- linear decisions

struct DecisionCase {
  const char* name;
  int32_t caseno, rowt;
  double rhs;
  std::vector<Term> terms;
  std::vector<double> dmin;       // derived lower bounds (NaN: the user's)
  std::vector<int32_t> actions;   // pre-actions recorded
  int32_t row_class;              // class of row 1 afterwards (0: as before)
  bool removed, redundant, small;
  int32_t return_code;
  std::vector<double> fixed_at;   // Xusr of the columns (forcing rows)
};

class LinearDecisions : public LimitsFixture,
                        public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(LinearDecisions, ForceDropOrKeepTheRow) {
  const DecisionCase& c = GetParam();
  limits_begin(c.terms, c.rowt, c.rhs);
  for (size_t j = 0; j < c.dmin.size(); ++j)
    if (!std::isnan(c.dmin[j])) tpi_f().DMin(static_cast<int32_t>(j + 1)) = c.dmin[j];
  const int32_t before = cls(1);
  const LimitsOut o = limits(c.caseno);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), c.actions);
  EXPECT_EQ(cls(1), c.row_class == 0 ? before : c.row_class);
  EXPECT_EQ(o.removed, c.removed);
  EXPECT_EQ(o.redundant, c.redundant);
  EXPECT_EQ(o.small, c.small);
  EXPECT_FALSE(o.immediate);
  EXPECT_EQ(tpi().Return_Code, c.return_code);
  for (size_t j = 0; j < c.fixed_at.size(); ++j) {
    const int32_t col = static_cast<int32_t>(j + 1);
    EXPECT_EQ(tum_f().Xusr(col), c.fixed_at[j]) << "column " << col;
    EXPECT_NE(tpi_f().FixedCol(col), 0) << "column " << col;
  }
  // Every recorded action reached the host.
  EXPECT_EQ(calls_of(false).size(), c.actions.size());
}

// Row 1: x - y with x, y in [0, 10] (forcing at the lower limit puts x at
// 0 and y at 10), or x + y. The row list runs from the highest column
// down: y is forced first.
const std::vector<Term> kXminusY{{1, 0, 10, 5}, {-1, 0, 10, 5}};
const std::vector<Term> kXplusY{{1, 0, 10, 5}, {1, 0, 10, 5}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LinearDecisions,
    ::testing::Values(
        DecisionCase{"LowerLimitZeroForces", 1, kEq, -10, kXminusY, {},
                     {9, 8, 11}, talvex::kRRemoved, true, false, false, -1,
                     {0, 10}},
        DecisionCase{"LowerLimitTwiceTheToleranceIsInfeasible", 1, kEq,
                     -10 - 2 * kT, kXminusY, {}, {9, 8, 15}, talvex::kRRemoved,
                     true, false, false, 1, {0, 10}},
        DecisionCase{"UpperLimitZeroForces", 1, kEq, 10, kXminusY, {},
                     {8, 9, 12}, talvex::kRRemoved, true, false, false, -1,
                     {10, 0}},
        DecisionCase{"UpperLimitBelowMinusToleranceIsInfeasible", 1, kEq,
                     10 + 2 * kT, kXminusY, {}, {8, 9, 15}, talvex::kRRemoved,
                     true, false, false, 1, {10, 0}},
        DecisionCase{"GreatrRedundantAtHalfTheTolerance", 1, kGe, 0.5 * kT,
                     kXplusY, {}, {4}, talvex::kRemRednd, true, true, false,
                     -1, {}},
        DecisionCase{"GreatrKeptAtTwiceTheTolerance", 1, kGe, 2 * kT, kXplusY,
                     {}, {}, 0, false, false, false, -1, {}},
        DecisionCase{"LessRedundantAtItsUpperLimit", 1, kLe, 20, kXplusY, {},
                     {4}, talvex::kRemRednd, true, true, false, -1, {}},
        DecisionCase{"TwoDerivedBoundsGoToKeep", 1, kEq, 2, kXplusY, {1, 1},
                     {}, talvex::kKeep, true, false, false, -1, {}},
        // x forced to its derived bound 1 is recorded at a value.
        DecisionCase{"OneDerivedBoundIsForced", 1, kEq, 1, kXplusY,
                     {1, kNaN}, {8, 10, 11}, talvex::kRRemoved, true, false,
                     false, -1, {1, 0}},
        DecisionCase{"SmallCoefficientDecidesNothing", 1, kEq, 0,
                     {{1, 0, 10, 5}, {1e-10, 0, 10, 5}}, {}, {}, 0, false,
                     false, true, -1, {}},
        // Sent as a general nonlinear row, decided as a linear one.
        DecisionCase{"EffectivelyLinearRowOfCaseThree", 3, kEq, -10,
                     {{1, 0, 10, 5, kConst}, {-1, 0, 10, 5}}, {}, {9, 8, 11},
                     talvex::kRRemoved, true, false, false, -1, {0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A limit at zero that stands on a weak bound, or whose rounding error
// moves the row's solutions by more than the fixing tolerance in some
// column, does not force the row: on a weak bound it waits in Keep, on an
// uncertain limit it is left to the derived bounds.
TEST_F(LimitsFixture, ForcingNeedsStrongBoundsAndALimitKnownWellEnough) {
  limits_begin(kXplusY, kEq, 0);
  tpi_f().StrMin(1) = 0;
  LimitsOut o = limits(1);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(cls(1), talvex::kKeep);
  EXPECT_TRUE(o.removed);
  EXPECT_FALSE(o.redundant);

  TearDown();
  SetUp();
  // z + 1e-3 y = 1e14, z in [1e14, 2e14], y in [0, 10]: the lower limit is
  // 0, but the spacing of numbers near 1e14 leaves y undetermined by more
  // than 10.
  limits_begin({{1.0, 1e14, 2e14, 1e14}, {1e-3, 0.0, 10.0, 5.0}}, kEq, 1e14);
  ps().RowSize = 1e14;
  const int32_t before = cls(1);
  o = limits(1);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(cls(1), before);
  EXPECT_FALSE(o.removed);
  EXPECT_GT(ps().LhsMinErr, 0.0);
}

// A derived bound from a limit that cancels terms of 7e14 is loosened by
// its rounding error and offered weak: -7 x0 - 7 x1 >= 22.08... with x0 in
// [-1e14, 1e14], x1 in [0.5, 0.6] bounds x0 above by -3.6543491, which the
// subtraction near 7e14 (spacing 0.125) gives as -3.65625.
TEST_F(LimitsFixture, CancellingLimitGivesALooseWeakBound) {
  limits_begin({{-7.0, -1e14, 1e14, -1.0}, {-7.0, 0.5, 0.6, 0.55}}, kGe,
               22.080443503907436);
  ps().RowSize = 22.080443503907436;
  limits(1);
  ASSERT_TRUE(no_syserr());
  linlimits(1);
  ASSERT_TRUE(no_syserr());
  const double exact = -(22.080443503907436 / 7.0) - 0.5;
  EXPECT_GE(tpi_f().DMax(1), exact);
  EXPECT_LT(tpi_f().DMax(1), 0.0);
  EXPECT_EQ(tpi_f().StrMax(1), 0);
}

TEST_F(LimitsFixture, ForcingRowGoesThroughTheUndoWithItsMultiplier) {
  // Maximise x subject to x + y = 0, x, y >= 0: the row forces both to 0.
  limits_begin({{1, 0, 10, 1}, {1, 0, 10, 2}}, kEq, 0.0);
  const LimitsOut o = limits(1);
  ASSERT_TRUE(o.removed);
  ASSERT_EQ(actions(), (std::vector<int32_t>{8, 8, 11}));
  EXPECT_EQ(tum_f().Xusr(1), 0.0);
  EXPECT_EQ(tum_f().Xusr(2), 0.0);
  EXPECT_EQ(tum_f().Gres(1), 0.0);

  talvex::Talvex_User_Model& tum = *tmi().TUM;
  tum.NegDir = -1;
  tum.ObjRow = 0;
  tum.ObjCol = 1;
  tmi().Opt_Phase = 2;
  for (int32_t k = 1; k <= 3; ++k) tum_f().Xmrg(k) = 0.0;
  talvex::pretria_fill(tmi());
  EXPECT_TRUE(no_syserr());
  // The row holds x at its bound: multiplier -1, x basic, y at its lower
  // bound with reduced cost 1.
  EXPECT_EQ(tum_f().Xmrg(3), -1.0);
  EXPECT_EQ(tum_f().Basc(3), 1);
  EXPECT_EQ(tum_f().Basc(1), 2);
  EXPECT_EQ(tum_f().Xmrg(1), 0.0);
  EXPECT_EQ(tum_f().Basc(2), 0);
  EXPECT_EQ(tum_f().Xmrg(2), 1.0);

  // The statuses-only walk of a decided run: both columns at their lower
  // bounds, the forcing row basic.
  tpi().Return_Code = 0;
  talvex::preproc_output(tmi(), false);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tum_f().Basc(1), 0);
  EXPECT_EQ(tum_f().Basc(2), 0);
  EXPECT_EQ(tum_f().Basc(3), 2);
}

// ---- limits, counts, types and candidates
//
// A row's element list runs from its highest column down: "first" and
// "last" below are in that order.

struct CandidateCase {
  const char* name;
  int32_t rowt;
  std::vector<Term> terms;
  std::vector<int32_t> ccnt;  // Ccnt of the columns (empty: all 1)
  int32_t min_inf, max_inf;
  double lin_min, lin_max;
  std::vector<int32_t> types;
  int32_t free1, pos1, neg;  // columns; -1 is the slack
  bool immediate;
  int32_t neg_col, pos_col;  // last infinite contributions (-1: slack)
};

class Candidates : public LimitsFixture,
                   public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(Candidates, CountInfiniteTermsTypeThemAndPickCountOneColumns) {
  const CandidateCase& c = GetParam();
  limits_begin(c.terms, c.rowt, 0.0);
  for (size_t j = 0; j < c.ccnt.size(); ++j)
    tpi_f().Ccnt(static_cast<int32_t>(j + 1)) = c.ccnt[j];
  const int32_t slack = tmi().TUM->NumVar + 1;
  auto col = [slack](int32_t k) { return k == -1 ? slack : k; };
  const LimitsOut o = limits(1);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tpi_f().MinInf(1), c.min_inf);
  EXPECT_EQ(tpi_f().MaxInf(1), c.max_inf);
  EXPECT_EQ(ps().LinMin, c.lin_min);
  EXPECT_EQ(ps().LinMax, c.lin_max);
  EXPECT_EQ(types(), c.types);
  EXPECT_EQ(o.free1, col(c.free1));
  EXPECT_EQ(o.pos1, col(c.pos1));
  EXPECT_EQ(o.neg, col(c.neg));
  EXPECT_EQ(o.immediate, c.immediate);
  EXPECT_EQ(ps().NegCol, col(c.neg_col));
  EXPECT_EQ(ps().Poscol, col(c.pos_col));
  EXPECT_TRUE(actions().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Candidates,
    ::testing::Values(
        CandidateCase{"LargerFreeCoefficientWins", kEq,
                      {{2, -kInf, kInf}, {3, -kInf, kInf}, {1, 0, 1}}, {},
                      2, 2, 0, 1, {kImpFre, kImpFre, kLinear}, 2, 0, 0, true,
                      1, 1},
        CandidateCase{"FirstOfEqualFreeCoefficientsWins", kEq,
                      {{-3, -kInf, kInf}, {3, -kInf, kInf}}, {}, 2, 2, 0, 0,
                      {kImpFre, kImpFre}, 2, 0, 0, true, 1, 1},
        CandidateCase{"FreeColumnOfTwoRowsIsNoCandidate", kEq,
                      {{1, -kInf, kInf}, {1, 0, 1}}, {2, 1}, 1, 1, 0, 1,
                      {kImpFre, kLinear}, 0, 0, 0, false, 1, 1},
        CandidateCase{"GreatrWithAColumnUnboundedAbove", kGe,
                      {{1, 0, kInf}, {2, -1, 1}}, {}, 1, 1, -2, 2,
                      {kPosPen, kLinear}, 0, 1, -1, true, -1, 1},
        CandidateCase{"LessKeepsItsSlackAgainstLargeCoefficients", kLe,
                      {{-5, 0, kInf}, {5, -1, kInf}}, {}, 1, 2, -5, 0,
                      {kNegPen, kPosPen}, 0, -1, 1, true, 1, 2},
        CandidateCase{"NonLinearClassTypes", kEq,
                      {{2, -kInf, 3, 0, kConst}, {-1, -kInf, kInf, 0, kNimpFr},
                       {1, 1, 2, 0, kConst}}, {}, 2, 1, 1, 8,
                      {kNNegPn, kNimpFr, kConst}, 2, 0, 1, true, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LimitsFixture, WeakAndDerivedBoundsAreCountedPerLimit) {
  // x - y with x in [0, 10] (DMin 2 derived and weak) and y in [0, 10]
  // (DMax 8 derived, strong): the lower limit uses both derived bounds.
  limits_begin({{1, 0, 10, 5}, {-1, 0, 10, 5}}, kEq, 0.0);
  tpi_f().DMin(1) = 2.0;
  tpi_f().StrMin(1) = 0;
  tpi_f().DMax(2) = 8.0;
  const LimitsOut o = limits(1);
  EXPECT_FALSE(o.removed);
  EXPECT_EQ(ps().LinMin, -6.0);
  EXPECT_EQ(ps().LinMax, 10.0);
  EXPECT_EQ(ps().LhsMinVal, -6.0);
  EXPECT_EQ(ps().LhsMaxVal, 10.0);
  EXPECT_EQ(ps().MinDrvCnt, 2);
  EXPECT_EQ(ps().MaxDrvCnt, 0);
  EXPECT_EQ(ps().MinWeakCnt, 1);
  EXPECT_EQ(ps().MinWeakCol, 1);
  EXPECT_EQ(ps().MaxWeakCnt, 0);
  EXPECT_FALSE(ps().MinLStrong);
  EXPECT_TRUE(ps().MaxLStrong);
  EXPECT_TRUE(ps().MinNStrong);
  EXPECT_EQ(ps().FunMin, tum_f().Fval(1));
}

// A row whose limit stands on a bound it derived itself is not redundant:
// the bound holds only while the row does. The same bound from another row
// lets it go. x + y >= 2 (or -x - y <= -2) with x in [0, 10] at DMin 2 and
// y in [0, 10] (row 2 holds y alone): the lower limit (the upper one of the
// Less row) is at zero.
struct OwnBoundCase {
  const char* name;
  int32_t rowt;
  double a, rhs;
  int32_t from;  // the row that derived x's lower bound
  bool redundant;
};

class OwnBound : public LimitsFixture,
                 public ::testing::WithParamInterface<OwnBoundCase> {};

TEST_P(OwnBound, RowIsNotRedundantOnABoundItDerivedItself) {
  const OwnBoundCase& c = GetParam();
  limits_begin({{c.a, 0, 10, 5}, {c.a, 0, 10, 5}}, c.rowt, c.rhs, {},
               {{{2, 1.0}}});
  tpi_f().DMin(1) = 2.0;
  tpi_f().DMinFrom(1) = c.from;
  const int32_t before = cls(1);
  const LimitsOut o = limits(1);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(o.redundant, c.redundant);
  EXPECT_EQ(o.removed, c.redundant);
  EXPECT_EQ(actions(),
            c.redundant ? std::vector<int32_t>{4} : std::vector<int32_t>{});
  EXPECT_EQ(cls(1), c.redundant ? talvex::kRemRednd : before);
  // The derived-bound pass that follows keeps it too.
  if (!c.redundant) {
    EXPECT_FALSE(linlimits().redundant);
    EXPECT_TRUE(actions().empty());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, OwnBound,
    ::testing::Values(
        OwnBoundCase{"GreatrOnItsOwnBoundStays", kGe, 1.0, 2.0, 1, false},
        OwnBoundCase{"GreatrOnAnotherRowsBoundGoes", kGe, 1.0, 2.0, 2, true},
        OwnBoundCase{"LessOnItsOwnBoundStays", kLe, -1.0, -2.0, 1, false},
        OwnBoundCase{"LessOnAnotherRowsBoundGoes", kLe, -1.0, -2.0, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- the monotone corners
//
// Row 1: y^3 + x - rhs with y in [1, 2] increasing (point 1.5) and x in
// [0, 1] linear: the low corner gives FunMin 1, the high corner FunMax 8.
// A case of scale K has K y^3 for y^3 and RowSize K, unless it gives
// another RowSize (as taken at a point far from the corner).

struct CornerCase {
  const char* name;
  int32_t rowt;
  double rhs;
  bool weak_y;            // both bounds of y weak
  double undefined_below; // the host fails for y below it
  std::vector<int32_t> actions;
  int32_t row_class;  // 0: as before
  bool removed, redundant;
  int32_t return_code;
  double fun_min, fun_max;  // NaN: not asserted
  double y_after;           // Xusr of y afterwards
  int32_t corner_calls;     // value calls at y = 1 and y = 2
  double scale = 1.0;       // K
  double row_size = 0.0;    // RowSize (0: K)
};

class Corners : public LimitsFixture,
                public ::testing::WithParamInterface<CornerCase> {};

TEST_P(Corners, DecideAtTheCornersOfTheMonotoneTerms) {
  const CornerCase& c = GetParam();
  const double k = c.scale;
  HostRow r = one_var(1, [k](double y) { return k * y * y * y; },
                      [k](double y) { return 3.0 * k * y * y; });
  const double below = c.undefined_below;
  r.defined = [below](const double* x) { return x[0] >= below; };
  limits_begin({{3 * k, 1, 2, 1.5, kIncr}, {1, 0, 1, 0.5}}, c.rowt, c.rhs,
               {r});
  ps().RowSize = c.row_size > 0.0 ? c.row_size : k;
  if (c.weak_y) tpi_f().StrMin(1) = tpi_f().StrMax(1) = 0;
  const LimitsOut o = limits(2);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(actions(), c.actions);
  EXPECT_EQ(cls(1), c.row_class == 0 ? talvex::kRCnUk : c.row_class);
  EXPECT_EQ(o.removed, c.removed);
  EXPECT_EQ(o.redundant, c.redundant);
  EXPECT_EQ(tpi().Return_Code, c.return_code);
  if (!std::isnan(c.fun_min)) {
    EXPECT_EQ(ps().FunMin, c.fun_min);
  }
  if (!std::isnan(c.fun_max)) {
    EXPECT_EQ(ps().FunMax, c.fun_max);
  }
  EXPECT_EQ(tum_f().Xusr(1), c.y_after);
  int32_t corners = 0;
  for (double y : value_points(1)) corners += (y == 1.0 || y == 2.0) ? 1 : 0;
  EXPECT_EQ(corners, c.corner_calls);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tmi().IgnoreError, 0);
  // A large row's low-corner error would move x (coefficient 1) by more
  // than RTBNDT: the case decides on the window relative to the row.
  if (ps().RowSize > 1.0) {
    EXPECT_GT(ps().LhsMinErr, tmi().RTBNDT);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Corners,
    ::testing::Values(
        // Forced at the low corner: y and x to their lower bounds, the
        // forcing evaluation made there too.
        CornerCase{"LowCornerForces", kEq, 1.0, false, 0.0, {8, 8, 11},
                   talvex::kRRemoved, true, false, -1, 1.0, kNaN, 1.0, 2},
        // A corner short of zero by no more than its rounding error is
        // forced; one that leaves the row a room of 1e-10 (inside the
        // forcing tolerance, beyond the rounding) is not: no decision.
        CornerCase{"LowCornerWithinRoundingForces", kEq,
                   std::nextafter(1.0, 2.0), false, 0.0, {8, 8, 11},
                   talvex::kRRemoved, true, false, -1, 1.0, kNaN, 1.0, 2},
        CornerCase{"LowCornerWithRoomIsNotForced", kEq, 1.0 + 1e-10, false,
                   0.0, {}, 0, false, false, -1, 1.0, 8.0, 1.5, 2},
        // The same of a row of 1e5, whose rounding error would move x by
        // more than RTBNDT: the window is relative to the row's size, as
        // the forcing tolerance is. At its exact corner the row is forced;
        // a room of 1e-10 relative (beyond the rounding) is not.
        CornerCase{"LargeLowCornerWithinRoundingForces", kEq, 1e5, false,
                   0.0, {8, 8, 11}, talvex::kRRemoved, true, false, -1, 1e5,
                   kNaN, 1.0, 2, 1e5},
        CornerCase{"LargeLowCornerWithRoomIsNotForced", kEq, 1e5 + 1e-5,
                   false, 0.0, {}, 0, false, false, -1, 1e5, 8e5, 1.5, 2,
                   1e5},
        // A RowSize of 1e15 from the current point (a column there at an
        // infinite bound) makes the limit's error about 6, TolForceRow
        // 4e5: a room of 1e-3 lies within both, but not within the forcing
        // tolerance of the row's size at the corner (3), so it stays.
        CornerCase{"LowCornerOffByTheErrorOfAFarPointIsNotForced", kEq,
                   1.0 + 1e-3, false, 0.0, {}, 0, false, false, -1, 1.0, 8.0,
                   1.5, 2, 1.0, 1e15},
        CornerCase{"LowCornerProvesInfeasibility", kEq, 1.0 - 2 * kT, false,
                   0.0, {8, 8, 15}, talvex::kRRemoved, true, false, 1, 1.0,
                   kNaN, 1.0, 2},
        // Weak bounds: the infeasibility is weak, the forcing waits in
        // RCnMoTe with the point put back.
        CornerCase{"WeakLowCornerInfeasibility", kEq, 1.0 - 2 * kT, true, 0.0,
                   {17}, talvex::kRRemoved, true, false, 3, 1.0, kNaN, 1.0, 1},
        CornerCase{"WeakLowCornerForcingWaits", kEq, 1.0, true, 0.0, {},
                   talvex::kRCnMoTe, true, false, -1, 1.0, kNaN, 1.5, 1},
        CornerCase{"HighCornerForces", kEq, 9.0, false, 0.0, {9, 9, 12},
                   talvex::kRRemoved, true, false, -1, 1.0, 8.0, 2.0, 3},
        // The low corner cannot be evaluated: that side stays open and
        // the high corner still decides.
        CornerCase{"FailingLowCornerStillTriesTheHighCorner", kEq, 9.0, false,
                   1.2, {9, 9, 12}, talvex::kRRemoved, true, false, -1, -kInf,
                   8.0, 2.0, 3},
        // Redundant: y stays at the corner, a finite bound.
        CornerCase{"GreatrRedundantAtTheLowCorner", kGe, 0.5, false, 0.0, {4},
                   talvex::kRemRednd, true, true, -1, 1.0, kNaN, 1.0, 1},
        CornerCase{"NoDecisionPutsThePointBack", kEq, 5.0, false, 0.0, {}, 0,
                   false, false, -1, 1.0, 8.0, 1.5, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- internal errors

TEST_F(LimitsFixture, BadRowTypeCaseOrCornerTermAreInternalErrors) {
  struct Case {
    int32_t rowt, caseno, type, number;
    const char* line;
  };
  for (const Case c :
       {Case{3, 1, kLinear, 8882, "in CompLimits for row="},
        Case{kEq, 4, kLinear, 8879,
             "Complimits called with incorrect caseno argument="},
        Case{kEq, 2, kNonLin, 8889, "Unexpected JT_type in LowCorner ="}}) {
    SCOPED_TRACE(c.number);
    TearDown();
    SetUp();
    limits_begin({{1, 0, 1, 0.5, c.type}, {1, 0, 1, 0.5}}, c.rowt, 0.0,
                 {HostRow{}});
    limits(c.caseno);
    EXPECT_TRUE(syserr(c.number));
    EXPECT_EQ(count(c.line), 1);
  }
}

// ---- forcing and derivation cycles

TEST_F(LimitsFixture, ForcingFixesEachNonzeroColumnInRowOrderThenTheRow) {
  // x + 0 z - y at its lower limit: y to its upper bound first (the row
  // list runs from the highest column down), z has no coefficient and
  // stays, x to its lower bound.
  limits_begin({{1, 0, 4, 1}, {0, 0, 4, 1}, {-1, 0, 4, 1}}, kEq, -4.0);
  ps().forcemin(PresolveState::kForcingLower, 1);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), (std::vector<int32_t>{9, 8, 11}));
  EXPECT_EQ(tpi_f().Order2Col(1), 3);
  EXPECT_EQ(tpi_f().Order2Col(2), 1);
  EXPECT_EQ(tpi_f().FixedCol(2), 0);
  EXPECT_EQ(tum_f().Xusr(3), 4.0);
  EXPECT_EQ(tum_f().Xusr(1), 0.0);
  EXPECT_EQ(tpi_f().LastUsed(1), ps().UseCounter);
  EXPECT_EQ(cls(1), talvex::kRRemoved);
}

TEST_F(LimitsFixture, ForcingInADerivationCycleParksItsRows) {
  struct Case {
    int32_t kind, code;
  };
  for (const Case c : {Case{PresolveState::kForcingLower, -1},
                       Case{PresolveState::kForcingInfeas, 3}}) {
    SCOPED_TRACE(c.kind);
    TearDown();
    SetUp();
    // Row 1: x + y - w; row 2: y - w. x's lower bound came from row 2,
    // whose own derivation used row 1.
    limits_begin({{1, 0, 4, 1}, {1, 0, 4, 1}, {-1, 0, 4, 1}}, kEq, 0.0, {},
                 {{{2, 1.0}, {3, -1.0}}});
    tpi_f().DMinFrom(1) = 2;
    tpi_f().LastUsed(2) = 5;
    tpi_f().PrevUsed(2) = 1;
    ps().UseCounter = 5;
    ps().forcemin(c.kind, 1);
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(cls(2), talvex::kKeep);
    EXPECT_EQ(cls(1), talvex::kRRemoved);
    EXPECT_EQ(tpi().Return_Code, c.kind == PresolveState::kForcingInfeas ? 3 : -1);
    EXPECT_EQ(actions().back(), c.kind);
    // No trace back of an infeasibility in a cycle.
    EXPECT_TRUE(calls_of(true).empty());
  }
}

// ---- interval evaluation of a nonlinear row

// Row 1: 2 x + 3 z + f(w), z's term effectively linear (Const): x in
// [0, 1] at 0.5, z in [0, 5] at 1, w in [-1, 1] nonlinear; residual 0.5,
// nonlinear value 0.25 at the point.
class IntervalLimits : public IntervalFixture {
 protected:
  void begin_row(HostKind kind, bool registered) {
    UserModel u(3, 1);
    u.cols = {{{1, kLinear, 2.0}}, {{1, kConst, 3.0}}, {{1, kNonLin, 1.0}}};
    u.xmin = {0, 0, -1, 0};
    u.xmax = {1, 5, 1, 0};
    u.xusr = {0.5, 1, 0, 0};
    start_with_host(u, kind, registered);
    using namespace talvex;
    allocate_rvec(tmi(), tpi::BaseDMin, 4);
    allocate_rvec(tmi(), tpi::BaseDMax, 4);
    allocate_rvec(tmi(), tum::Fval, 1);
    deallocate_ivec(tmi(), tum::Jcnm, true);
    allocate_ivec(tmi(), tum::Jcnm, 3, 1);
    ASSERT_EQ(tmi().StopLevel, 0);
    tum_f().Gres(1) = 0.5;
    tum_f().Fval(1) = 0.25;
    function = {-4.0, 6.0};
  }
  LimitsOut limits3() {
    LimitsOut o;
    ps().complimits(1, 3, o.immediate, o.free1, o.pos1, o.neg, o.removed,
                    o.redundant, o.small);
    return o;
  }
};

TEST_F(IntervalLimits, HostRangeOfTheNonlinearPartWithLinearTermsPinned) {
  each_host([&](HostKind kind) {
    begin_row(kind, true);
    const LimitsOut o = limits3();
    EXPECT_TRUE(no_syserr());
    EXPECT_FALSE(o.removed);
    ASSERT_EQ(host->intervals.size(), 1u);
    const tvtest::IntervalCall& call = host->intervals[0];
    EXPECT_EQ(call.mode, 1);
    EXPECT_EQ(call.row, base);
    EXPECT_EQ(call.cols, (std::vector<int>{base + 1, base + 2}));
    // z held at its value, w over its bounds.
    EXPECT_EQ(call.lo, (std::vector<double>{0, 1, -1}));
    EXPECT_EQ(call.hi, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(tpi_f().DMin(2), 0.0);
    EXPECT_EQ(tpi_f().DMax(2), 5.0);
    // rest = 0.5 - 0.25 - (2 * 0.5 + 3 * 1) = -3.75
    EXPECT_EQ(ps().FunMin, -4.0);
    EXPECT_EQ(ps().FunMax, 6.0);
    EXPECT_EQ(ps().LhsMinVal, -3.75 + 0.0 - 4.0);
    EXPECT_EQ(ps().LhsMaxVal, -3.75 + 17.0 + 6.0);
    EXPECT_FALSE(ps().MinNStrong);
    EXPECT_FALSE(ps().MaxNStrong);
    EXPECT_TRUE(tpi().NumPreAction == 0);
  });
}

TEST_F(IntervalLimits, WithoutTheCallbackTheNonlinearPartIsUnbounded) {
  each_host([&](HostKind kind) {
    begin_row(kind, false);
    limits3();
    EXPECT_TRUE(no_syserr());
    EXPECT_TRUE(host->intervals.empty());
    EXPECT_EQ(ps().FunMin, -kInf);
    EXPECT_EQ(ps().FunMax, kInf);
    EXPECT_EQ(ps().LhsMinVal, -3.75);
    EXPECT_EQ(ps().LhsMaxVal, -3.75 + 17.0);
  });
}

TEST_F(IntervalLimits, FailingCallbackStopsWithTheBoundsPutBack) {
  each_host([&](HostKind kind) {
    begin_row(kind, true);
    host->fail(tvtest::Cb::FDInterval, 1, 3);
    limits3();
    EXPECT_EQ(tmi().StopLevel, 98);
    EXPECT_EQ(tpi_f().DMin(2), 0.0);
    EXPECT_EQ(tpi_f().DMax(2), 5.0);
  });
}

}  // namespace
}  // namespace presolvetest
