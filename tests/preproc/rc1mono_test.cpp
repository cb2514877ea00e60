// Rows with one monotone term: the outcome of the one-dimensional solve by
// row type and direction, flat solutions that only give weak bounds,
// failing evaluations, and the weak-bound search that finds no edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "record_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;

struct MonoRowCase {
  const char* name;
  int32_t type, jact;
  std::function<double(double)> f, df;
  double rhs;
  double x0, slack0;   // start of the column and of the slack
  double defined_from;  // the host fails below it
  std::vector<int32_t> actions;
  int32_t row_class;    // afterwards (RRemoved when recorded)
  double x;             // the column afterwards
  double dmin, dmax;    // its derived bounds afterwards
  double tol;           // on x, dmin and dmax
};

// Row 1: f(x) (rhs, type) in column 1 on [-5, 5], filed in RC1Mo.
class RC1Mo : public RecordFixture,
              public ::testing::WithParamInterface<MonoRowCase> {};

TEST_P(RC1Mo, TurnsTheSolveIntoItsAction) {
  const MonoRowCase& c = GetParam();
  UserModel u = columns(1, {{{1, c.jact, 1.0}}});
  u.xmin[0] = -5.0;
  u.xmax[0] = 5.0;
  u.xusr[0] = c.x0;
  u.xmin[1] = c.type == kGreatr ? -kInf : 0.0;
  u.xmax[1] = c.type == kLess ? kInf : 0.0;
  u.xusr[1] = c.slack0;
  HostRow r = one_var(1, c.f, c.df);
  const double from = c.defined_from;
  r.defined = [from](const double* x) { return x[0] >= from; };
  record_begin(u, {c.type}, {c.rhs}, true, {r});
  tpi().Return_Code = -1;
  ps().reclass(1, talvex::kRC1Mo);

  ps().processrc1mo();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tmi().IgnoreError, 0);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(actions(), c.actions);
  EXPECT_EQ(tpi_f().RClass(1), c.row_class);
  EXPECT_NEAR(tum_f().Xusr(1), c.x, c.tol);
  EXPECT_NEAR(tpi_f().DMin(1), c.dmin, c.tol);
  EXPECT_NEAR(tpi_f().DMax(1), c.dmax, c.tol);
  // The slack stays out and the residual matches the column's value.
  if (c.row_class == talvex::kRemRednd) return;
  EXPECT_EQ(tum_f().Xusr(2), 0.0);
  EXPECT_NEAR(tum_f().Gres(1), c.f(tum_f().Xusr(1)) - c.rhs, 1e-7);
}

const auto kExp = [](double x) { return std::exp(x); };
const auto kExpNeg = [](double x) { return std::exp(-x); };
const auto kDExpNeg = [](double x) { return -std::exp(-x); };
const auto kFlat = [](double x) { return 1e-6 * x; };
const auto kDFlat = [](double) { return 1e-6; };
const auto kLine = [](double x) { return x - 2.0; };
const auto kDLine = [](double) { return 1.0; };
const double kLn2 = std::log(2.0);
constexpr int32_t kPre = PresolveState::kPretriangular,
                  kRed = PresolveState::kRedundantRow,
                  kLow = PresolveState::kImpliedLower,
                  kUp = PresolveState::kImpliedUpper,
                  kInfB = PresolveState::kPreTriaInfeasB;
constexpr int32_t kDecrT = kDecr;

INSTANTIATE_TEST_SUITE_P(
    Table, RC1Mo,
    ::testing::Values(
        MonoRowCase{"EqualIncrSolved", kEqual, kIncr, kExp, kExp, 2.0, 0.0,
                    0.0, -kInf, {kPre}, talvex::kRRemoved, kLn2, kLn2, kLn2,
                    1e-8},
        MonoRowCase{"EqualDecrSolved", kEqual, kDecrT, kExpNeg, kDExpNeg, 2.0,
                    3.0, 0.0, -kInf, {kPre}, talvex::kRRemoved, -kLn2, -kLn2,
                    -kLn2, 1e-8},
        MonoRowCase{"EqualBeyondBound", kEqual, kIncr, kExp, kExp, 1000.0,
                    0.0, 0.0, -kInf, {kInfB}, talvex::kRRemoved, 5.0, 5.0,
                    5.0, 1e-12},
        // Redundant: the column stays at the search's end, a finite bound.
        MonoRowCase{"GreatrHoldsAtLowerBound", kGreatr, kIncr, kExp, kExp,
                    0.001, 0.0, 0.0, -kInf, {kRed}, talvex::kRemRednd, -5.0,
                    -5.0, 5.0, 1e-12},
        MonoRowCase{"GreatrIncrLowerBound", kGreatr, kIncr, kExp, kExp, 2.0,
                    0.0, 0.0, -kInf, {kLow}, talvex::kRRemoved, kLn2, kLn2,
                    5.0, 1e-8},
        MonoRowCase{"GreatrFailsAtUpperBound", kGreatr, kIncr, kExp, kExp,
                    1000.0, 0.0, 0.0, -kInf, {kInfB}, talvex::kRRemoved, 5.0,
                    5.0, 5.0, 1e-12},
        // The slack's value is moved into the residual, the start restored.
        MonoRowCase{"LessIncrUpperBoundStartRestored", kLess, kIncr, kExp,
                    kExp, 2.0, 0.0, 0.5, -kInf, {kUp}, talvex::kRRemoved, 0.0,
                    -5.0, kLn2, 1e-8},
        MonoRowCase{"LessDecrLowerBound", kLess, kDecrT, kExpNeg, kDExpNeg,
                    2.0, 0.0, 0.0, -kInf, {kLow}, talvex::kRRemoved, 0.0,
                    -kLn2, 5.0, 1e-8},
        MonoRowCase{"LessDecrHoldsAtLowerBound", kLess, kDecrT, kExpNeg,
                    kDExpNeg, 200.0, -1.0, 0.0, -kInf, {kRed},
                    talvex::kRemRednd, -5.0, -5.0, 5.0, 1e-12},
        // A slope of 1e-6 at the solution: weak bounds at the first
        // doubling of the step 1e-3 where the residual reaches 1e-8, the
        // row kept at the solution.
        MonoRowCase{"EqualFlatWeakBounds", kEqual, kIncr, kFlat, kDFlat, 0.0,
                    1.0, 0.0, -kInf, {}, talvex::kKeep, 0.0, -0.016, 0.016,
                    1e-6},
        // Every trial below the start fails: the row is kept at its start.
        MonoRowCase{"FailingEvaluationsKeepTheRow", kEqual, kIncr, kLine,
                    kDLine, 0.0, 3.0, 0.0, 3.0, {}, talvex::kKeep, 3.0, -5.0,
                    5.0, 0.0}),
    [](const ::testing::TestParamInfo<MonoRowCase>& i) {
      return std::string(i.param.name);
    });

// x^3 = 0 from -0.6: the Newton steps bracket the root, but the host
// fails on (-0.04, 0) where the bracket is narrowed. The solve gives up
// and the row is kept at its start, never a fatal error.
TEST_F(RC1Mo, FailureInsideTheBracketKeepsTheRow) {
  UserModel u = columns(1, {{{1, kIncr, 1.0}}});
  u.xmin[0] = -5.0;
  u.xmax[0] = 5.0;
  u.xusr[0] = -0.6;
  u.xmin[1] = u.xmax[1] = 0.0;
  HostRow r = one_var(
      1, [](double x) { return x * x * x; },
      [](double x) { return 3.0 * x * x; });
  r.defined = [](const double* x) { return !(x[0] > -0.04 && x[0] < 0.0); };
  record_begin(u, {kEqual}, {0.0}, true, {r});
  tpi().Return_Code = -1;
  ps().reclass(1, talvex::kRC1Mo);
  ps().processrc1mo();
  const std::vector<double> t = value_points(1);
  ASSERT_FALSE(t.empty());
  EXPECT_GT(t.back(), -0.04);  // the last trial fell into the hole
  EXPECT_LT(t.back(), 0.0);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tmi().IgnoreError, 0);
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(tpi_f().RClass(1), talvex::kKeep);
  EXPECT_EQ(tum_f().Xusr(1), -0.6);
  EXPECT_NEAR(tum_f().Gres(1), -0.216, 1e-15);
}

// A residual at the solution itself above the tolerance: the halvings of
// the first step end without a bound, the point and residual as found.
TEST_F(RC1Mo, WeakBoundSearchGivesUpAfterSixtyHalvings) {
  UserModel u = columns(1, {{{1, kIncr, 1.0}}});
  u.xmin[0] = -5.0;
  u.xmax[0] = 5.0;
  u.xusr[0] = 0.0;
  u.xmin[1] = u.xmax[1] = 0.0;
  record_begin(u, {kEqual}, {0.0}, true,
               {one_var(1, [](double x) { return 1e-6 * x + 1.0; }, kDFlat)});
  ps().RowSize = 1.0;
  int32_t row = 1, col = 1;
  double X = 0.0;
  const double g = tum_f().Gres(1);
  ps().findweakbound(row, col, X, 1.0);
  EXPECT_EQ(value_calls(), 61);
  EXPECT_EQ(tpi_f().DMax(1), 5.0);
  EXPECT_EQ(tum_f().Xusr(1), 0.0);
  EXPECT_EQ(tum_f().Gres(1), g);
  EXPECT_EQ(tmi().StopLevel, 0);
}

}  // namespace
}  // namespace presolvetest
