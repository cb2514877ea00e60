// Activity limits of the linear part of a nonlinear row, and bounds on the
// monotone columns of a row from solves at its low and high corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "trial_fixture.h"

namespace presolvetest {
namespace {

using namespace talvex;

// ---- complimitsnl

struct LinTerm {
  double a, lo, up;
};

struct LimitsCase {
  const char* name;
  std::vector<LinTerm> terms;  // linear columns in column order
  int32_t rowt;
  double rhs, slack_lo, slack_hi;
  int32_t min_inf, max_inf;
  double lhs_min, lhs_max;  // NaN: not asserted
};

// Row 1: the linear terms, then a free nonlinear column that the limits do
// not see.
class Limits : public TrialFixture,
               public ::testing::WithParamInterface<LimitsCase> {};

TEST_P(Limits, SumsTheLinearTermsOverTheDerivedBounds) {
  const LimitsCase& c = GetParam();
  const int32_t n = static_cast<int32_t>(c.terms.size()) + 1;
  UserModel u(n, 1);
  for (int32_t j = 0; j + 1 < n; ++j) {
    u.cols[j] = {{1, kLinear, c.terms[j].a}};
    u.xmin[j] = c.terms[j].lo;
    u.xmax[j] = c.terms[j].up;
  }
  u.cols[n - 1] = {{1, kNonLin, 1.0}};
  u.xmin[n] = c.slack_lo;
  u.xmax[n] = c.slack_hi;
  begin(u, {HostRow{}}, {c.rhs}, {c.rowt});
  ps().complimitsnl(1);
  EXPECT_EQ(tpi_f().MinInf(1), c.min_inf);
  EXPECT_EQ(tpi_f().MaxInf(1), c.max_inf);
  if (!std::isnan(c.lhs_min)) {
    EXPECT_DOUBLE_EQ(ps().LhsMinVal, c.lhs_min);
  }
  if (!std::isnan(c.lhs_max)) {
    EXPECT_DOUBLE_EQ(ps().LhsMaxVal, c.lhs_max);
  }
  EXPECT_TRUE(no_syserr());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(
        // 2x + 3y, x in [0, 10], y free: one infinite contribution on each
        // side, whichever comes first.
        LimitsCase{"FreeColumnLast", {{2, 0, 10}, {3, -kInf, kInf}}, 0, 0, 0,
                   0, 1, 1, kNaN, kNaN},
        LimitsCase{"FreeColumnFirst", {{3, -kInf, kInf}, {2, 0, 10}}, 0, 0, 0,
                   0, 1, 1, 0, 0},
        LimitsCase{"EqualDifference", {{1, 0, 5}, {-1, 0, 5}}, 0, 0, 0, 0, 0,
                   0, -5, 5},
        LimitsCase{"LessOpensTheTop", {{1, 0, 5}, {-1, 0, 5}}, 2, 2, 0, 0, 0,
                   1, -7, 3},
        LimitsCase{"GreatrOpensTheBottom", {{1, 0, 5}}, 1, 2, 0, 0, 1, 0, -2,
                   3},
        LimitsCase{"RangeSlack", {{1, 0, 5}}, 4, 1, -3, 2, 0, 0, -4, 6},
        LimitsCase{"UpperOnly", {{2, -kInf, 4}, {-1, -kInf, 4}}, 0, 0, 0, 0, 1,
                   1, -4, 8},
        LimitsCase{"LowerOnly", {{2, -1, kInf}, {-1, -1, kInf}}, 0, 0, 0, 0, 1,
                   1, -2, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TrialFixture, LimitsOfAnUnknownRowTypeAreAnInternalError) {
  begin(columns(1, {{{1, kLinear, 1.0}}}), {HostRow{}}, {0.0}, {3});
  ps().complimitsnl(1);
  EXPECT_TRUE(syserr(8882));
  bool seen = false;
  for (const std::string& l : lines())
    seen = seen || l.find("Unknown RowType=") != std::string::npos;
  EXPECT_TRUE(seen);
}

// ---- testnllimits
//
// Row 1 (Equal, rhs 1): y^3 - z^3 + 2 w with y in [-2, 2] (Incr), z in
// [0, 1] (Decr), w in [0, 1] (linear); point (1.5, 0.5, 0.5). Low corner
// (-2, 1, 0): y^3 - 2 = 0 gives y <= 2^(1/3); z has no root. High corner
// (y at its upper bound, 0, 1): y^3 + 1 = 0 gives y >= -1, a weak bound
// (stored loosened) since z's derivative is 0 there; z has no root.

struct NlCase {
  const char* name;
  int32_t min_inf, max_inf;
  double fun_min;          // FunMin (FunMax is 2)
  double undefined_below;  // the host fails for y <= it
  bool weak_z;             // z's upper bound is weak
  double dmin_y, dmax_y;
  bool strong_max_y;
  int32_t corner_calls;  // value calls at the low corner (-2, 1, 0)
  int32_t uncharged;     // failed corner evaluations (not charged)
};

class NlLimits : public TrialFixture,
                 public ::testing::WithParamInterface<NlCase> {};

TEST_P(NlLimits, BoundsTheMonotoneColumnsFromTheCorners) {
  const NlCase& c = GetParam();
  UserModel u =
      columns(1, {{{1, kIncr, 1.0}}, {{1, kDecr, -1.0}}, {{1, kLinear, 2.0}}});
  u.xmin = {-2.0, 0.0, 0.0, 0.0};
  u.xmax = {2.0, 1.0, 1.0, 0.0};
  u.xusr = {1.5, 0.5, 0.5, 0.25};
  HostRow r;
  r.value = [](const double* x) {
    return x[0] * x[0] * x[0] - x[1] * x[1] * x[1];
  };
  r.deriv = [](const double* x, double* jac) {
    jac[0] = 3.0 * x[0] * x[0];
    jac[1] = -3.0 * x[1] * x[1];
  };
  const double below = c.undefined_below;
  r.defined = [below](const double* x) { return x[0] > below; };
  begin(u, {r}, {1.0});
  evaluate_all();
  if (c.weak_z) tpi_f().StrMax(2) = 0;
  tpi_f().MinInf(1) = c.min_inf;
  tpi_f().MaxInf(1) = c.max_inf;
  ps().FunMin = c.fun_min;
  ps().FunMax = 2.0;

  ps().testnllimits(1);
  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(no_syserr());

  const double tol = 1e-9;
  EXPECT_NEAR(tpi_f().DMin(1), c.dmin_y, tol);
  EXPECT_NEAR(tpi_f().DMax(1), c.dmax_y, tol);
  EXPECT_EQ(tpi_f().StrMax(1) != 0, c.strong_max_y);
  // The lower bound of y, when derived, is weak: no strength, no row.
  EXPECT_EQ(tpi_f().StrMin(1) != 0, c.dmin_y == -2.0);
  EXPECT_EQ(tpi_f().DMinFrom(1), 0);
  if (c.dmax_y < 2.0) {
    EXPECT_EQ(tpi_f().DMaxFrom(1), c.strong_max_y ? 1 : 0);
  }
  // z keeps its bounds: its solves find no root.
  EXPECT_EQ(tpi_f().DMin(2), 0.0);
  EXPECT_EQ(tpi_f().DMax(2), 1.0);

  int32_t at_corner = 0;
  for (const HostCall& h : calls)
    if (h.mode == 1 && h.x[0] == -2.0 && h.x[1] == 1.0 && h.x[2] == 0.0)
      ++at_corner;
  EXPECT_EQ(at_corner, c.corner_calls);

  // The point is back, moved only into the new bounds; the slack is 0.
  const double y = std::min(std::max(1.5, tpi_f().DMin(1)), tpi_f().DMax(1));
  EXPECT_EQ(tum_f().Xusr(1), y);
  EXPECT_EQ(tum_f().Xusr(2), 0.5);
  EXPECT_EQ(tum_f().Xusr(3), 0.5);
  EXPECT_EQ(tum_f().Xusr(4), c.min_inf >= 1 && c.max_inf >= 1 ? 0.25 : 0.0);
  if (y != 1.5) {
    EXPECT_NEAR(tum_f().Gres(1), y * y * y - 0.125 + 1.0 - 1.0, 1e-12);
    EXPECT_NEAR(rjac(1, 1), 3.0 * y * y, 1e-12);
  }
  EXPECT_EQ(rjac(1, 2), -0.75);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(tmi().IgnoreError, 0);
  EXPECT_EQ(tpi_f().EstWork(1),
            (value_calls() - c.uncharged) * 10 * tpi_f().Rcnt(1));
}

const double kCbrt2 = std::cbrt(2.0);
const double kWeakCbrt2 = kCbrt2 + 1.4901161193847656e-8 * kCbrt2;
const double kWeakMinus1 = -1.0 - 1.4901161193847656e-8;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, NlLimits,
    ::testing::Values(
        NlCase{"BothCorners", 0, 0, -10.0, -10.0, false, kWeakMinus1, kCbrt2, true, 1,
               0},
        NlCase{"LowCornerOnly", 0, 2, -10.0, -10.0, false, -2.0, kCbrt2, true,
               1, 0},
        NlCase{"HighCornerOnly", 2, 0, -10.0, -10.0, false, kWeakMinus1, 2.0, true, 0,
               0},
        NlCase{"NothingToDo", 1, 1, -10.0, -10.0, false, -2.0, 2.0, true, 0,
               0},
        // Not evaluated at the corner: the solves start from -RTMAXV.
        NlCase{"UnboundedFunMin", 0, 2, -1e15, -10.0, false, -2.0, kCbrt2,
               true, 0, 0},
        // A corner the host cannot evaluate reads as unbounded.
        NlCase{"FailingLowCorner", 0, 2, -10.0, -1.9, false, -2.0, kCbrt2,
               true, 1, 1},
        // z on a weak upper bound at the low corner: y's bound is weak and
        // stored loosened.
        NlCase{"WeakNeighbour", 0, 2, -10.0, -10.0, true, -2.0, kWeakCbrt2,
               false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct CornerErrorCase {
  const char* name;
  int32_t min_inf, max_inf;
  int number;
  const char* line;
};

class CornerError : public TrialFixture,
                    public ::testing::WithParamInterface<CornerErrorCase> {};

TEST_P(CornerError, AnElementNeitherLinearNorMonotoneIsAnInternalError) {
  const CornerErrorCase& c = GetParam();
  begin(columns(1, {{{1, kIncr, 1.0}}, {{1, kNonLin, 1.0}}}), {HostRow{}});
  tpi_f().MinInf(1) = c.min_inf;
  tpi_f().MaxInf(1) = c.max_inf;
  ps().testnllimits(1);
  EXPECT_TRUE(syserr(c.number));
  bool seen = false;
  for (const std::string& l : lines())
    seen = seen || l.find(c.line) != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CornerError,
    ::testing::Values(CornerErrorCase{"Low", 0, 1, 8877,
                                      "Unexpected JT_type in LowCornerPoint ="},
                      CornerErrorCase{
                          "High", 1, 0, 8876,
                          "Unexpected JT_type in HighCornerPoint ="}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace presolvetest
