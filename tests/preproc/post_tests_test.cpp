// Post-row tests of the presolve and its interval arithmetic: the column a
// post row is solved for, linear-monotone equalities, dual intervals, the
// product of intervals and the gradient intervals a post row passes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interval_fixture.h"
#include "utilities/records.h"

namespace presolvetest {
namespace {

using namespace talvex;

// Each test runs with this infinity, so an end at plus or minus 1e10 in a table stands for "no
// bound" and is compared exactly. A finite operand must stay well below it.
constexpr double kPostInf = 1e10;  // RTMAXV of these tests
// In the cases below, a column of type kNegPen fills the negative role of a row and one of type
// kNPosPn the positive role.
constexpr int32_t kNegPen = 4, kNPosPn = 10;

class PostTests : public IntervalFixture {
 protected:
  // Starts the presolve on the model with the given row types. RTMAXV is set after the start, so
  // that the value used by the later calls is the one the tables are written for.
  void start_rows(const UserModel& u, std::vector<int32_t> rowt) {
    start_with_host(u, kHostKinds[0], true, std::move(rowt));
    tmi().RTMAXV = kPostInf;
  }
};

// ---- the column a post row is solved for

struct Col {
  // The type and value go into the model as column elements. The three flags are written over the
  // started state by the test: into IsInitialized, into Vari, and as a gradient interval of [-1,
  // 1] instead of [0, 0].
  int32_t type;
  double value;
  bool initialized, nonlinear, wide_gradient;
};

// One row with three columns, and the column expected in each role. A 0 in free, pos or neg means
// that no column was found for it; ok needs either a free column or both a positive and a negative
// one.
struct PostCase {
  const char* name;
  int32_t row_type;
  Col c1, c2, c3;  // row 1 holds all three; column 3 also lies in row 2
  bool ok;
  int32_t free, pos, neg;  // -1: the row's slack
};

class TestPost : public PostTests,
                 public ::testing::WithParamInterface<PostCase> {};

// Sets up row 1 from the case and asks testpost for its columns. The flags are written after the
// start, so that they come from the case alone.
TEST_P(TestPost, PicksTheBestColumnOfEachRole) {
  const PostCase& c = GetParam();
  const Col cols[3] = {c.c1, c.c2, c.c3};
  start_rows(columns(2, {{{1, c.c1.type, c.c1.value}},
                         {{1, c.c2.type, c.c2.value}},
                         {{1, c.c3.type, c.c3.value}, {2, kLinear, 1.0}}}),
             {c.row_type, 0});
  for (int32_t j = 1; j <= 3; ++j) {
    const Col& k = cols[j - 1];
    tum_f().IsInitialized(j) = k.initialized ? 1 : 0;
    tum_f().Vari(j) = k.nonlinear ? 1 : 0;
    tpi_f().GradMin(j) = k.wide_gradient ? -1.0 : 0.0;
    tpi_f().GradMax(j) = k.wide_gradient ? 1.0 : 0.0;
  }
  // The outputs start at values no case expects: ok at the opposite of the answer and the roles at
  // -9. An output that testpost forgets to write therefore fails the test, even where the expected
  // role is 0.
  bool ok = !c.ok;
  int32_t free = -9, pos = -9, neg = -9;
  ps().testpost(1, ok, free, pos, neg);
  // Slacks are numbered after the structural columns, so with three columns the slack of row 1 is
  // column 4. A change in the number of columns must change this 3 too.
  auto col = [&](int32_t k) { return k == -1 ? 3 + 1 : k; };
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(free, col(c.free));
  EXPECT_EQ(pos, col(c.pos));
  EXPECT_EQ(neg, col(c.neg));
  EXPECT_TRUE(no_syserr());
}

// A filler: a plain linear column is chosen for no role in these cases, so the result depends on
// the other columns.
constexpr Col kLin{kLinear, 1.0, true, false, false};

// The slack of a type 2 row is preset as the positive column, and that of a type 1 row as the
// negative one. A preset slack is kept even when a column could take the role, as
// LessRowWithOnlyAPositivePenalty shows: pos stays the slack and, with no negative column, the row
// fails. In HigherScoreWins column 2 has at least 4 points for not being initialized against at
// most 2 + 1 for column 1, so the value 9 does not matter. Values decide only between equal
// scores, and by magnitude: -3 beats 2.
INSTANTIATE_TEST_SUITE_P(
    Table, TestPost,
    ::testing::Values(
        PostCase{"LessRowSlackServesAsPositive", 2,
                 {kNegPen, 1.0, true, false, false}, kLin, kLin, true, 0, -1,
                 1},
        PostCase{"LessRowWithOnlyAPositivePenalty", 2,
                 {kPosPen, 1.0, false, false, true}, kLin, kLin, false, 0, -1,
                 0},
        PostCase{"GreaterRowSlackServesAsNegative", 1,
                 {kNPosPn, 1.0, true, true, false}, kLin, kLin, true, 0, 1,
                 -1},
        PostCase{"EqualRowWithBothPenalties", 0,
                 {kPosPen, 1.0, true, false, false},
                 {kNegPen, 1.0, true, false, false}, kLin, true, 0, 1, 2},
        PostCase{"RangeRowHasNoSlackPreset", 4,
                 {kPosPen, 1.0, true, false, false}, kLin, kLin, false, 0, 1,
                 0},
        // Scores: not initialized 4, linear column 2, gradient known 1.
        PostCase{"HigherScoreWins", 0, {kImpFre, 9.0, true, false, true},
                 {kNimpFr, 1.0, false, true, false}, kLin, true, 2, 0, 0},
        PostCase{"KnownGradientAddsOne", 0, {kImpFre, 1.0, true, true, true},
                 {kNimpFr, 9.0, true, true, false}, kLin, true, 1, 0, 0},
        PostCase{"EqualScoreTakesTheLargerValue", 0,
                 {kImpFre, -3.0, false, false, false},
                 {kNimpFr, 2.0, false, false, false}, kLin, true, 1, 0, 0},
        // Equal |value|: the column met first, the higher one.
        PostCase{"EqualValueKeepsTheFirstMet", 0,
                 {kImpFre, 2.0, false, false, false},
                 {kNimpFr, -2.0, false, false, false}, kLin, true, 2, 0, 0},
        PostCase{"ColumnOfTwoRowsNeverQualifies", 0, kLin, kLin,
                 {kImpFre, 5.0, false, false, false}, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PostCase>& i) {
      // GoogleTest accepts only letters and digits in these names and requires them to be unique
      // within the table.
      return std::string(i.param.name);
    });

// Row type 3 has no rule for choosing a column, so testpost must report it instead of returning a
// choice.
TEST_F(PostTests, FreeRowTypeIsAnInternalError) {
  start_rows(columns(1, {{{1, kImpFre, 1.0}}}), {3});
  bool ok = true;
  int32_t free = 0, pos = 0, neg = 0;
  ps().testpost(1, ok, free, pos, neg);
  EXPECT_TRUE(tvtest::contains(host_lines(), "Unknown RowType="));
  EXPECT_EQ(tmi().Syserr, 200);
  // The two blanks are part of the match: the number is padded on the left, as the five-digit
  // numbers with one blank show.
  EXPECT_TRUE(tvtest::contains(host_lines(), "Fatal System Error Number  8884"));
}

// ---- linear-monotone equalities

struct LnMoCase {
  const char* name;
  int32_t row_type;
  int32_t t1, t2;    // types of columns 1 and 2 in row 1
  double v1;         // value of column 1
  bool shared;       // column 1 also lies in row 2
  // immediate holds only when the linear column lies in no other row. On a rejected row it is
  // false and both lin and mono are 0.
  bool result, immediate;
  int32_t lin, mono;
};

class LinearMonotone : public PostTests,
                       public ::testing::WithParamInterface<LnMoCase> {};

// The column 3 element keeps row 2 from being empty when column 1 is not shared. As the outputs
// start at the opposite flag and at -1, a rejected row must also have its outputs written.
TEST_P(LinearMonotone, NeedsOneLinearAndOneMonotoneElement) {
  const LnMoCase& c = GetParam();
  std::vector<Elem> col1 = {{1, c.t1, c.v1}};
  if (c.shared) col1.push_back({2, kLinear, 1.0});
  start_rows(columns(2, {col1, {{1, c.t2, 1.0}}, {{2, kLinear, 1.0}}}),
             {c.row_type, 0});
  bool immediate = !c.immediate;
  int32_t lin = -1, mono = -1;
  EXPECT_EQ(ps().isrowlnmo2(1, immediate, lin, mono), c.result);
  EXPECT_EQ(immediate, c.immediate);
  EXPECT_EQ(lin, c.lin);
  EXPECT_EQ(mono, c.mono);
}

// A constant element serves as the linear one, and the order of the two columns does not matter:
// lin and mono are then 2 and 1. The value v1 belongs to column 1 whatever its role; 1e-12 is too
// small for a pivot, so a pair of otherwise fitting types is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LinearMonotone,
    ::testing::Values(
        LnMoCase{"LinearAndIncreasing", 0, kLinear, kJtIncr, 2.0, false, true,
                 true, 1, 2},
        LnMoCase{"LinearColumnInAnotherRow", 0, kLinear, kJtIncr, 2.0, true,
                 true, false, 1, 2},
        LnMoCase{"ConstantAndDecreasing", 0, kConst, kJtDecr, -2.0, false,
                 true, true, 1, 2},
        LnMoCase{"MonotoneFirstInTheList", 0, kJtDecr, kLinear, 2.0, false,
                 true, true, 2, 1},
        LnMoCase{"LinearValueBelowPivotTolerance", 0, kLinear, kJtIncr, 1e-12,
                 false, false, false, 0, 0},
        LnMoCase{"TwoLinear", 0, kLinear, kLinear, 2.0, false, false, false, 0,
                 0},
        LnMoCase{"NotMonotone", 0, kLinear, kNonLin, 2.0, false, false, false,
                 0, 0},
        LnMoCase{"NotAnEquality", 1, kLinear, kJtIncr, 2.0, false, false,
                 false, 0, 0}),
    [](const ::testing::TestParamInfo<LnMoCase>& i) {
      return std::string(i.param.name);
    });

// The first two columns alone would qualify, so it is the third element that must cause the
// refusal. immediate starts as true to show that it is cleared.
TEST_F(PostTests, ThreeElementsAreNoLinearMonotoneEquality) {
  start_rows(columns(1, {{{1, kLinear, 2.0}},
                         {{1, kJtIncr, 1.0}},
                         {{1, kLinear, 1.0}}}),
             {0});
  bool immediate = true;
  int32_t lin = 0, mono = 0;
  EXPECT_FALSE(ps().isrowlnmo2(1, immediate, lin, mono));
  EXPECT_FALSE(immediate);
}

// ---- dual intervals

struct DualCase {
  const char* name;
  // The dual y makes the pivot's gradient vanish, g + pivot * y = 0, so y = -g / pivot and a
  // positive pivot swaps the ends of the interval.
  double pivot;         // value of column 1 in row 1
  double g, h;          // gradient interval of column 1
  int32_t col;          // the pivot column (3: the slack of row 1)
  double lo, hi;
};

class FindDuals : public PostTests,
                  public ::testing::WithParamInterface<DualCase> {};

// With gradient [1, 3], pivot 2 gives [-3/2, -1/2] and pivot -2 gives [1/2, 3/2]. The start value
// 7 is no expected result, so both ends must be written.
TEST_P(FindDuals, DividesTheGradientByMinusThePivot) {
  const DualCase& c = GetParam();
  start_rows(columns(1, {{{1, kLinear, c.pivot}}, {{1, kLinear, 1.0}}}), {0});
  tpi_f().GradMin(1) = c.g;
  tpi_f().GradMax(1) = c.h;
  double lo = 7.0, hi = 7.0;
  ps().findduals(1, c.col, lo, hi);
  EXPECT_EQ(lo, c.lo);
  EXPECT_EQ(hi, c.hi);
}

// An infinite gradient end gives an infinite dual end, not one divided by the pivot: [1, INF] with
// pivot 2 gives [-INF, -0.5]. A zero pivot gives no bound at all, even for the gradient [0, 0].
// The slack as pivot gives the dual [0, 0] whatever the gradient of column 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FindDuals,
    ::testing::Values(DualCase{"NegativePivot", -2.0, 1.0, 3.0, 1, 0.5, 1.5},
                      DualCase{"PositivePivot", 2.0, 1.0, 3.0, 1, -1.5, -0.5},
                      DualCase{"NoGradientInformation", 2.0, -kPostInf,
                               kPostInf, 1, -kPostInf, kPostInf},
                      DualCase{"InfiniteUpperGradient", 2.0, 1.0, kPostInf, 1,
                               -kPostInf, -0.5},
                      DualCase{"InfiniteLowerGradientNegativePivot", -2.0,
                               -kPostInf, 3.0, 1, -kPostInf, 1.5},
                      DualCase{"TinyPivotIsClipped", 1e-12, 1.0, 3.0, 1,
                               -kPostInf, -1e12},
                      DualCase{"ZeroPivotBoundsNothing", 0.0, 0.0, 0.0, 1,
                               -kPostInf, kPostInf},
                      DualCase{"SlackColumn", 2.0, 1.0, 3.0, 3, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<DualCase>& i) {
      return std::string(i.param.name);
    });

// Column 2 is a structural column that lies in row 2 only, so the search through row 1 cannot find
// it and the slack case does not apply.
TEST_F(PostTests, PivotOutsideTheRowIsAnInternalError) {
  start_rows(columns(2, {{{1, kLinear, 1.0}}, {{2, kLinear, 1.0}}}), {0, 0});
  tpi_f().GradMin(2) = 0.0;
  tpi_f().GradMax(2) = 1.0;
  double lo = 0.0, hi = 0.0;
  ps().findduals(1, 2, lo, hi);
  EXPECT_TRUE(tvtest::contains(host_lines(),
                               " Error in the search for the pivot."));
  EXPECT_TRUE(tvtest::contains(host_lines(), "Fatal System Error Number 39001"));
}

// ---- products of intervals

struct ProductCase {
  const char* name;
  // The factors are [a, b] and [c, e].
  double a, b, c, e;
  double lo, hi;
};

class MultIntervals : public PostTests,
                      public ::testing::WithParamInterface<ProductCase> {};

// The factors are passed as arguments; the small model is started only to have the presolve with
// its infinity in place.
TEST_P(MultIntervals, ContainsTheExactProduct) {
  const ProductCase& c = GetParam();
  start_rows(columns(1, {{{1, kLinear, 1.0}}}), {0});
  double lo = 0.0, hi = 0.0;
  ps().multintervals(lo, hi, c.a, c.b, c.c, c.e);
  EXPECT_EQ(lo, c.lo);
  EXPECT_EQ(hi, c.hi);
}

constexpr double I = kPostInf;

// An infinite end is a marker and not a number to multiply: [-INF, 2] x [1, 3] gives [-INF, 6].
// Some answers are wider than the exact product, such as [1, INF] x [3, INF] giving [-INF, INF].
// They still contain it, but they are compared exactly, so tightening the arithmetic means
// changing these cases.
INSTANTIATE_TEST_SUITE_P(
    Table, MultIntervals,
    ::testing::Values(
        ProductCase{"Finite", 2, 2, 2, 3, 4, 6},
        ProductCase{"FiniteMixedSigns", -1, 2, -3, 4, -6, 8},
        ProductCase{"PointTimesUnboundedAbove", 2, 2, 2, I, -I, I},
        ProductCase{"NegativePointTimesEverything", -3, -3, -I, I, -3 * I, I},
        ProductCase{"UnboundedBelowTimesBothSigns", -I, 1, -1, 2, -I, I},
        ProductCase{"EverythingTimesPositive", -I, I, 1, 2, -I, I},
        ProductCase{"UnboundedBelowTimesPositive", -I, 2, 1, 3, -I, 6},
        ProductCase{"TwoUnboundedBelow", -I, -2, -I, -1, 2, I},
        ProductCase{"UnboundedBelowTimesUnboundedAbove", -I, -2, 1, I, -I, -2},
        ProductCase{"PositiveTimesUnboundedBelow", 1, 2, -I, 3, -I, 6},
        ProductCase{"UnboundedAboveTimesNegativeUnbounded", 1, I, -I, -1, -I,
                    -1},
        ProductCase{"UnboundedAboveTimesUnboundedBelow", 1, I, -I, 2, -I, I},
        ProductCase{"UnboundedAboveTimesUnboundedAbove", 1, I, 3, I, -I, I},
        ProductCase{"UnboundedAboveTimesBothSigns", 1, I, -1, I, -I, I},
        ProductCase{"UnboundedAboveTimesPositive", 1, I, 2, 3, 2, I},
        ProductCase{"UnboundedAboveTimesMixed", 1, I, -2, 3, -I, I},
        ProductCase{"UnboundedAboveTimesNegative", 1, I, -3, -2, -I, -2}),
    [](const ::testing::TestParamInfo<ProductCase>& i) {
      return std::string(i.param.name);
    });

// ---- gradient intervals

// Row 1: column 1 (pivot, value 2), column 2 linear (value 3), column 3
// nonlinear, column 4 nonlinear; column 4 also in row 2.
UserModel gradient_model() {
  // The nonlinear elements have value 0, so a finite change of their gradients must come from the
  // derivative intervals and not from the stored values.
  return columns(2, {{{1, kLinear, 2.0}},
                     {{1, kLinear, 3.0}},
                     {{1, kNonLin, 0.0}},
                     {{1, kNonLin, 0.0}, {2, kLinear, 1.0}}});
}

// A dual of [0, 0] adds nothing to any column. Even the pivot keeps its gradient [-1, 2], while
// the other duals below reset it to [0, 0].
TEST_F(PostTests, ZeroDualChangesNothing) {
  start_rows(gradient_model(), {0, 0});
  for (int32_t j = 1; j <= 4; ++j) {
    tpi_f().GradMin(j) = -1.0;
    tpi_f().GradMax(j) = 2.0;
  }
  ps().updategrad(1, 1, 0.0, 0.0);
  for (int32_t j = 1; j <= 4; ++j) {
    EXPECT_EQ(tpi_f().GradMin(j), -1.0);
    EXPECT_EQ(tpi_f().GradMax(j), 2.0);
  }
  // The host is not asked for derivative intervals when the dual is zero.
  EXPECT_TRUE(host->intervals.empty());
}

// With nothing known about the dual, every other column of the row loses its bounds, the linear
// one included. The derivatives could not improve that, so none are requested.
TEST_F(PostTests, UnboundedDualLeavesNoGradientInformation) {
  start_rows(gradient_model(), {0, 0});
  // Starting from 1 makes both outcomes visible: the pivot must fall to 0 and the others must
  // become unbounded.
  for (int32_t j = 1; j <= 4; ++j) tpi_f().GradMin(j) = tpi_f().GradMax(j) = 1.0;
  ps().updategrad(1, 1, -kPostInf, kPostInf);
  EXPECT_EQ(tpi_f().GradMin(1), 0.0);
  EXPECT_EQ(tpi_f().GradMax(1), 0.0);
  for (int32_t j = 2; j <= 4; ++j) {
    EXPECT_EQ(tpi_f().GradMin(j), -kPostInf);
    EXPECT_EQ(tpi_f().GradMax(j), kPostInf);
  }
  EXPECT_TRUE(host->intervals.empty());
}

TEST_F(PostTests, DualIntervalWidensTheGradientsOfTheOtherColumns) {
  start_rows(gradient_model(), {0, 0});
  for (int32_t j = 1; j <= 4; ++j) tpi_f().GradMin(j) = tpi_f().GradMax(j) = 1.0;
  // Column 2's gradient lies near the infinity: its sums are clipped.
  tpi_f().GradMin(2) = -0.9 * kPostInf;
  tpi_f().GradMax(2) = 0.9 * kPostInf;
  // The row is nonlinear: column 3 becomes Incr on [1, 2]; column 4 takes
  // either sign and keeps its type.
  derivative[3] = {1.0, 2.0};
  derivative[4] = {-1.0, 1.0};
  ps().updategrad(1, 1, 0.1 * kPostInf, 0.2 * kPostInf);
  // A single interval evaluation serves the whole row, though two of its columns are nonlinear.
  ASSERT_EQ(host->intervals.size(), 1u);
  // Column 3 has its only element in row 1, so its first position is that element. The new type
  // follows from the derivative being positive throughout [1, 2].
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(3)), kJtIncr);
  // The pivot's gradient is set to 0 because the dual is chosen to cancel it.
  EXPECT_EQ(tpi_f().GradMin(1), 0.0);
  EXPECT_EQ(tpi_f().GradMax(1), 0.0);
  // 3 x [0.1, 0.2] INF added and clipped to the infinity.
  EXPECT_DOUBLE_EQ(tpi_f().GradMin(2), -0.6 * kPostInf);
  // The upper end would be 0.9 + 3 x 0.2 = 1.5 INF. The clipped value is the infinity itself and
  // is compared exactly; the sums only up to rounding.
  EXPECT_EQ(tpi_f().GradMax(2), kPostInf);
  // [1, 2] x [0.1, 0.2] INF added.
  EXPECT_DOUBLE_EQ(tpi_f().GradMin(3), 1.0 + 0.1 * kPostInf);
  EXPECT_DOUBLE_EQ(tpi_f().GradMax(3), 1.0 + 0.4 * kPostInf);
  // The plain product would be [-0.2, 0.2] INF, but a column that stays NonLin ends up without any
  // bound on its gradient.
  EXPECT_EQ(tpi_f().GradMin(4), -kPostInf);
  EXPECT_EQ(tpi_f().GradMax(4), kPostInf);
}

}  // namespace
}  // namespace presolvetest
