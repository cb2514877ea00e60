// Bounds derived from the activity limits of a row: the bound table with
// its clipping and room, strength, implied free columns of equalities,
// the infinite case, penalty pairs, infeasible and redundant rows, and the
// room and counts kept for rows still to be tested.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "limits_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;

// ---- the bound table: x + y - 10, x in [0, 4], y in [0, 20]

struct LinearBoundCase {
  const char* name;
  int32_t rowt;
  std::vector<Term> terms;
  double rhs;
  bool untested;  // the row is in RCnLnUt
  double x_min, x_max, y_min, y_max;
  std::vector<int32_t> types;
  bool post;
  int32_t free1;
  double min_slck, max_slck;  // stored for an untested row
  int32_t min_inf, max_inf;   // the row's counts afterwards
};

class BoundTable : public LimitsFixture,
                   public ::testing::WithParamInterface<LinearBoundCase> {};

TEST_P(BoundTable, DeriveClipAndKeepTheRoom) {
  const LinearBoundCase& c = GetParam();
  limits_begin(c.terms, c.rowt, c.rhs);
  if (c.untested) ps().reclass(1, talvex::kRCnLnUt);
  const LimitsOut lo = limits(1);
  ASSERT_FALSE(lo.removed);
  const LinOut o = linlimits();
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_FALSE(o.redundant);
  EXPECT_EQ(tpi_f().DMin(1), c.x_min);
  EXPECT_EQ(tpi_f().DMax(1), c.x_max);
  EXPECT_EQ(tpi_f().DMin(2), c.y_min);
  EXPECT_EQ(tpi_f().DMax(2), c.y_max);
  EXPECT_EQ(types(), c.types);
  EXPECT_EQ(o.post, c.post);
  EXPECT_EQ(o.free1, c.free1);
  EXPECT_EQ(o.pos1, 0);
  EXPECT_EQ(o.neg, 0);
  EXPECT_EQ(tpi_f().MinSlck(1), c.untested ? c.min_slck : kInf);
  EXPECT_EQ(tpi_f().MaxSlck(1), c.untested ? c.max_slck : kInf);
  EXPECT_EQ(tpi_f().MinInf(1), c.min_inf);
  EXPECT_EQ(tpi_f().MaxInf(1), c.max_inf);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, BoundTable,
    ::testing::Values(
        // y is bounded to [6, 10] inside its own bounds: implied free; x's
        // interval [-10, 10] is clipped to [0, 4], with room 10 and 6.
        LinearBoundCase{"EqualImpliesYFree", kEq, {{1, 0, 4, 2}, {1, 0, 20, 5}},
                  10, false, 0, 4, 6, 10, {kLinear, kImpFre}, true, 2, 0, 0,
                  0, 0},
        // The slack opens the upper limit: y is offered 10, the slack's
        // bound 10 becomes the upper room and the upper count drops.
        LinearBoundCase{"LessBoundsYAbove", kLe, {{1, 0, 4, 2}, {1, 0, 20, 5}}, 10,
                  true, 0, 4, 0, 10, {kLinear, kLinear}, false, 0, 0, 10, 0,
                  0},
        // The same row turned over.
        LinearBoundCase{"GreatrBoundsYAbove", kGe, {{-1, 0, 4, 2}, {-1, 0, 20, 5}},
                  -10, true, 0, 4, 0, 10, {kLinear, kLinear}, false, 0, 10, 0,
                  0, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LimitsFixture, StrengthIgnoresTheColumnsOwnWeakBound) {
  // x + y - 10 with x in [0, 20] on a weak lower bound, y in [0, 20]:
  // both are bounded above by 10 from the lower limit, which holds x's
  // weak bound: y's new bound is weak (stored loosened), x's is strong.
  limits_begin({{1, 0, 20, 2}, {1, 0, 20, 5}}, kEq, 10.0);
  tpi_f().StrMin(1) = 0;
  limits(1);
  linlimits();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tpi_f().DMax(1), 10.0);
  EXPECT_NE(tpi_f().StrMax(1), 0);
  EXPECT_EQ(tpi_f().DMaxFrom(1), 1);
  EXPECT_EQ(tpi_f().DMax(2), 10.0 + 10.0 * tmi().SqrtEps);
  EXPECT_EQ(tpi_f().StrMax(2), 0);
  EXPECT_EQ(tpi_f().DMaxFrom(2), 0);
}

// ---- the only infinite term of a limit cannot reach zero
//
// Row 1: 1e-9 c + y + 1e7 with c unbounded below (at most 5) and y in
// [0, 1]: c would have to lie at or below -1e16.

struct InfiniteCase {
  const char* name;
  double rtmaxv;
  bool weak_y;
  int32_t kind, return_code;
  int32_t col;     // column reported with the action
  int32_t infbnd;  // as TriOrd hears it
};

class InfiniteBound : public LimitsFixture,
                      public ::testing::WithParamInterface<InfiniteCase> {};

TEST_P(InfiniteBound, PutsTheColumnAtInfinityAndReportsTheRow) {
  const InfiniteCase& c = GetParam();
  const double inf_thresh = tmi().InfThresh;
  limits_begin({{1e-9, -c.rtmaxv, 5, 0}, {1, 0, 1, 0}}, kEq, -1e7);
  tmi().RTMAXV = c.rtmaxv;
  if (c.weak_y) tpi_f().StrMin(2) = 0;
  const LimitsOut lo = limits(1);
  ASSERT_FALSE(lo.removed);
  const LinOut o = linlimits();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), std::vector<int32_t>{c.kind});
  EXPECT_EQ(tpi().Return_Code, c.return_code);
  EXPECT_EQ(tum_f().Xusr(1), -c.rtmaxv);
  EXPECT_EQ(tum_f().Gres(1), 1e7 - c.rtmaxv * 1e-9);
  EXPECT_FALSE(o.post);
  EXPECT_EQ(tmi().InfThresh, inf_thresh);
  const std::vector<TriCall> reported = calls_of(false);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].type, c.kind);
  EXPECT_EQ(reported[0].col, c.col);
  EXPECT_EQ(reported[0].infbnd, c.infbnd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, InfiniteBound,
    ::testing::Values(
        InfiniteCase{"StrongDerivation", 1e15, false,
                     PresolveState::kPreTriaInfeasB, 1, 1, -1},
        InfiniteCase{"WeakDerivation", 1e15, true,
                     PresolveState::kWForcingInfeas, 3, 0, 0},
        // The infinity threshold of the reports stays where the root
        // record fixed it.
        InfiniteCase{"SmallerInfinityIsNotFlaggedInfinite", 1e12, false,
                     PresolveState::kPreTriaInfeasB, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- both limits infinite through one column each
//
// Row 1: a1 n + a2 p + z - rhs with n at most 0 (unbounded below), p at
// least 0 (unbounded above), z in [0, 1]; or a Greatr row over p and z.

struct PairCase {
  const char* name;
  int32_t rowt;
  std::vector<Term> terms;
  std::vector<int32_t> ccnt;
  double rhs;
  bool fun_open;  // no nonlinear range: both limits unusable
  bool post;
  int32_t free1, pos1, neg;  // -1: the slack
  std::vector<int32_t> types;
};

class PenaltyPairs : public LimitsFixture,
                     public ::testing::WithParamInterface<PairCase> {};

TEST_P(PenaltyPairs, TypeThePairOrTheImpliedFreeColumn) {
  const PairCase& c = GetParam();
  limits_begin(c.terms, c.rowt, c.rhs);
  for (size_t j = 0; j < c.ccnt.size(); ++j)
    tpi_f().Ccnt(static_cast<int32_t>(j + 1)) = c.ccnt[j];
  const LimitsOut lo = limits(1);
  ASSERT_FALSE(lo.removed);
  if (c.fun_open) {
    ps().FunMin = -kInf;
    ps().FunMax = kInf;
  }
  const std::vector<double> dmin{tpi_f().DMin(1), tpi_f().DMin(2)};
  const std::vector<double> dmax{tpi_f().DMax(1), tpi_f().DMax(2)};
  const LinOut o = linlimits();
  const int32_t slack = tmi().TUM->NumVar + 1;
  auto col = [slack](int32_t k) { return k == -1 ? slack : k; };
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(o.post, c.post);
  EXPECT_EQ(o.free1, col(c.free1));
  EXPECT_EQ(o.pos1, col(c.pos1));
  EXPECT_EQ(o.neg, col(c.neg));
  EXPECT_EQ(types(), c.types);
  // None of these rows moves a bound.
  EXPECT_EQ((std::vector<double>{tpi_f().DMin(1), tpi_f().DMin(2)}), dmin);
  EXPECT_EQ((std::vector<double>{tpi_f().DMax(1), tpi_f().DMax(2)}), dmax);
}

const std::vector<Term> kPair{{1, -kInf, 0}, {2, 0, kInf}, {1, 0, 1}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PenaltyPairs,
    ::testing::Values(
        PairCase{"PenaltyPair", kEq, kPair, {}, 0.5, false, true, 0, 2, 1,
                 {kNegPen, kPosPen, kLinear}},
        PairCase{"PivotsTooSmall", kEq,
                 {{1e-11, -kInf, 0}, {2, 0, kInf}, {1, 0, 1}}, {}, 0.5, false,
                 false, 0, 0, 0, {kNegPen, kPosPen, kLinear}},
        // n's bound from the lower limit is its own upper bound 0.
        PairCase{"ImpliedFreeColumnOfThePair", kEq, kPair, {}, 0.0, false,
                 true, 1, 0, 0, {kImpFre, kPosPen, kLinear}},
        PairCase{"SlackPairsWithAColumn", kGe, {{2, 0, kInf}, {1, 0, 1}},
                 {2, 1}, 0.5, false, true, 0, 0, -1, {kPosPen, kLinear}},
        PairCase{"NoUseIsOnlyAPostCandidate", kEq, kPair, {}, 0.0, true, true,
                 0, 0, 0, {kNegPen, kPosPen, kLinear}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- infeasible rows

TEST_F(LimitsFixture, FiniteLimitOnTheWrongSideIsAWeakInfeasibility) {
  struct Case {
    double rhs;
    const char* line;
  };
  // x + y + 1e-11 z over [0, 1] each: the tiny term keeps complimits from
  // deciding.
  for (const Case c :
       {Case{-1.0,
             "TestLinLimits in row       1: LhsMinVal=  1.000000000000E+00 "
             "is positive: Infeasible."},
        Case{3.0,
             "TestLinLimits in row       1: LhsMaxVal= -9.999999999900E-01 "
             "is negative: Infeasible."}}) {
    SCOPED_TRACE(c.rhs);
    TearDown();
    SetUp();
    forget_lines();
    limits_begin({{1, 0, 1}, {1, 0, 1}, {1e-11, 0, 1}}, kEq, c.rhs);
    tmi().LOTRIA = 1;
    ASSERT_TRUE(limits(1).small);
    linlimits();
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(actions(), std::vector<int32_t>{PresolveState::kWForcingInfeas});
    EXPECT_EQ(tpi().Return_Code, 3);
    EXPECT_EQ(count(c.line), 1);
    EXPECT_EQ(count("RowSize=    1.0000000000E+00 and tolerance=    "
                    "1.0000000000E-08"),
              1);
  }
}

// A limit just above zero, within the row's tolerance, bounds each column
// slightly beyond its other bound: the column is held at that bound.
TEST_F(LimitsFixture, BoundWithinTheRowToleranceBeyondTheOtherBoundIsHeldThere) {
  // x + y + 1e-11 z = 1 - 5e-7 with x, y in [0.5, 1]; RowSize 100.
  limits_begin({{1, 0.5, 1, 0.75}, {1, 0.5, 1, 0.75}, {1e-11, 0, 1}}, kEq,
               1.0 - 5e-7);
  ps().RowSize = 100.0;
  ASSERT_TRUE(limits(1).small);
  const LinOut o = linlimits();
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_FALSE(o.post);
  for (int32_t c = 1; c <= 2; ++c) {
    EXPECT_EQ(tpi_f().DMin(c), 0.5);
    EXPECT_EQ(tpi_f().DMax(c), 0.5);
  }
}

// A bound tightened between complimits and testlinlimits (as the bound
// transfer of a two-variable equality does) can leave a row that no longer
// holds: reported infeasible, not an internal error.
TEST_F(LimitsFixture, BoundTightenedBetweenTheCallsGivesAnInfeasibleRow) {
  // c + y = 0, c at most 10 and unbounded below, y in [0, 1]; then c >= 5.
  limits_begin({{1, -kInf, 10}, {1, 0, 1}}, kEq, 0.0);
  ASSERT_FALSE(limits(1).removed);
  double bound = 5.0;
  bool changed = false;
  ps().testnewmin(1, 1, bound, true, 0.0, changed);
  ASSERT_TRUE(changed);
  linlimits();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), std::vector<int32_t>{PresolveState::kWForcingInfeas});
  EXPECT_EQ(tpi().Return_Code, 3);
}

// Rows over bounds at and near the infinity, with the infinite bounds made
// finite between the two calls or not, never meet a finite limit resting
// on an infinite bound.
TEST_F(LimitsFixture, LimitsNearInfinityEndInAClearOutcome) {
  const double big = 0.999e15;
  const std::pair<double, double> boxes[] = {
      {0, big}, {-big, 0}, {-kInf, 5}, {-5, kInf}};
  for (const int32_t rowt : {kEq, kGe, kLe}) {
    for (const double a1 : {1.0, -1.0}) {
      for (const double a2 : {1.0, -3.0}) {
        for (const auto& b1 : boxes) {
          for (const auto& b2 : boxes) {
            for (const bool tighten : {false, true}) {
              SCOPED_TRACE(testing::Message()
                           << rowt << " " << a1 << " " << a2 << " ["
                           << b1.first << "," << b1.second << "] ["
                           << b2.first << "," << b2.second << "] "
                           << tighten);
              TearDown();
              SetUp();
              limits_begin({{a1, b1.first, b1.second}, {a2, b2.first, b2.second}},
                           rowt, 1.0);
              tpi_f().Ccnt(1) = tpi_f().Ccnt(2) = 2;
              const LimitsOut lo = limits(1);
              ASSERT_TRUE(no_syserr());
              if (lo.removed) continue;
              bool changed = false;
              for (int32_t c = 1; c <= 2 && tighten; ++c) {
                double b = -1e14;
                if (tpi_f().DMin(c) == -kInf)
                  ps().testnewmin(1, c, b, true, 0.0, changed);
                b = 1e14;
                if (tpi_f().DMax(c) == kInf)
                  ps().testnewmax(1, c, b, true, 0.0, changed);
              }
              linlimits();
              ASSERT_TRUE(no_syserr());
              EXPECT_EQ(tmi().StopLevel, 0);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace presolvetest
