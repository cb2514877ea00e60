// What a solve claims under options that change its course: a stop in the
// linear-feasibility round, a square flag on a model that is not square, a
// stop after the presolve, logical values written as digits in the option
// file, a long initial-point history and a negative LU check tolerance. The
// statuses must not claim a feasible or solved point that is not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::OptionSetting;
using tvtest::TestHost;

// x + y = 1 (linear), x^2 - 0.4 x + y^2 <= 0.29 (nonlinear), minimise x,
// from (5, 5) in [-10, 10]^2: the feasible points have x in [0.3, 0.7] and
// the optimum is x = 0.3, y = 0.7.
classic::Problem claims_nonlinear_row() {
  classic::Problem p;
  p.name = "LinearThenNonlinear";
  p.lower = {-10, -10};
  p.initial = {5, 5};
  p.upper = {10, 10};
  p.rows = {{0, 1.0, {{0, 1, false}, {1, 1, false}}},
            {2, 0.29, {{0, 0, true}, {1, 0, true}}},
            {3, 0.0, {{0, 1, false}}}};
  p.g = [](int row, const double* x) {
    return row == 1 ? x[0] * x[0] - 0.4 * x[0] + x[1] * x[1] : 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row != 1) return;
    d[0] = 2 * x[0] - 0.4;
    d[1] = 2 * x[1];
  };
  p.objective = 0.3;
  return p;
}

// min x + y s.t. x + y >= `rhs`, x, y in [0, 5] from `start`: two variables
// and one constraint besides the objective row (not square).
classic::Problem claims_small_lp(double rhs, double start) {
  classic::Problem p;
  p.name = "SmallLP";
  p.lower = {0, 0};
  p.initial = {start, start};
  p.upper = {5, 5};
  p.rows = {{1, rhs, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 1, false}, {1, 1, false}}}};
  p.objective = rhs;
  return p;
}

// x_i + 0.1 (x_{i+1}^2 + x_{i+5}^2) = 1 for i = 0..11 (indices mod 12):
// no row or column has a single entry, so the basis is one sparse bump;
// solved as a square system.
constexpr int kClaimsCycle = 12;
int claims_next(int i, int k) { return (i + k) % kClaimsCycle; }
tvtest::Model claims_cyclic_system() {
  classic::Problem p;
  p.name = "CyclicSquare";
  p.lower.assign(kClaimsCycle, -10.0);
  p.initial.assign(kClaimsCycle, 1.0);
  p.upper.assign(kClaimsCycle, 10.0);
  for (int i = 0; i < kClaimsCycle; ++i)
    p.rows.push_back({0,
                      1.0,
                      {{i, 0.0, true},
                       {claims_next(i, 1), 0.0, true},
                       {claims_next(i, 5), 0.0, true}}});
  p.g = [](int row, const double* x) {
    const double a = x[claims_next(row, 1)], b = x[claims_next(row, 5)];
    return x[row] + 0.1 * (a * a + b * b);
  };
  p.grad = [](int row, const double* x, double* d) {
    d[row] = 1.0;
    d[claims_next(row, 1)] = 0.2 * x[claims_next(row, 1)];
    d[claims_next(row, 5)] = 0.2 * x[claims_next(row, 5)];
  };
  return classic::build(p, 0);
}

// A host in `conv` with base 0 solving p (last row the objective).
void claims_prepare(TestHost& h, const classic::Problem& p) {
  h.set_model(classic::build(p, 0));
  TVIDEF_ObjCon(h.cv(), static_cast<int>(p.rows.size()) - 1);
  TVIDEF_OptDir(h.cv(), p.opt_dir);
  TVIDEF_ThreadS(h.cv(), 1);
}

double claims_row1(const std::vector<double>& x) {
  return x[0] * x[0] - 0.4 * x[0] + x[1] * x[1];
}

}  // namespace

// An iteration limit reached in the linear-feasibility round leaves a point
// that satisfies the linear rows only: the solve stops there, and the
// status must not say feasible (7) when the nonlinear row is violated.
TEST(OptionClaimsApi, StopInLinearFeasibilityRoundIsNotClaimedFeasible) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int method : {1, 2, 3, 4, 15}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " LIN_METHOD " + std::to_string(method));
      TestHost h(conv, 0);
      claims_prepare(h, claims_nonlinear_row());
      TVIDEF_ItLim(h.cv(), 1);
      h.set_options({OptionSetting{"LIN_METHOD", 0.0, method, 0}});
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_EQ(h.statuses[0].solver_status, 2);
      const int ms = h.statuses[0].model_status;
      const std::vector<double>& x = h.solutions[0].x;
      // Tolerance: far above the feasibility tolerance 1e-7 of the run.
      if (claims_row1(x) > 0.29 + 1e-6) {
        EXPECT_EQ(ms, 6) << "x = " << x[0] << ", " << x[1];
      } else {
        EXPECT_TRUE(ms == 6 || ms == 7) << ms;
      }
    }
  }
}

// FLG_SQUARE on a model with more variables than rows: message 2136, and
// the statuses of a model that was not accepted (13, 9), not "solved";
// the solve still reaches its output: the start point is delivered and the
// return code is 0, as the host guide says.
TEST(OptionClaimsApi, SquareFlagOnModelThatIsNotSquareIsNotSolved) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 0);
    claims_prepare(h, claims_small_lp(2.0, 0.0));
    h.set_options({OptionSetting{"FLG_SQUARE", 0.0, 0, 1}});
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_EQ(h.solutions[0].x, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(tvtest::contains(h.screen,
                                 " ** Error in Square System: The number of "
                                 "non-fixed variables (4)"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_EQ(h.statuses[0].solver_status, 9);
  }
}

// LSPRES stops after the presolve without deciding the model: at the
// feasible start the point is feasible, model status 7 (not 4, proven
// infeasible) with solver status 2.
TEST(OptionClaimsApi, StopAfterPresolveIsNotClaimedInfeasible) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 0);
    claims_prepare(h, claims_small_lp(1.0, 2.0));
    h.set_options({OptionSetting{"LSPRES", 0.0, 0, 1}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(tvtest::contains(h.screen, " ** Stop after pre-processing."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 7);
    EXPECT_EQ(h.statuses[0].solver_status, 2);
  }
}

// "DOPREP 0" and "FLG_PREP 1" in the option file are assigned as the
// Option callback's 0 and 1 are, not taken for option names.
TEST(OptionClaimsApi, LogicalDigitInOptionFileIsAssigned) {
  struct Case {
    const char* line;
    const char* echo;
  };
  const Case cases[] = {
      {"DOPREP 0\n", "  ***  Line    1  (SET)     DOPREP = FALSE"},
      {"FLG_PREP 1\n", "  ***  Line    1  (SET)     FLG_PREP = TRUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost h(Conv::C, 0);
    claims_prepare(h, claims_small_lp(1.0, 2.0));
    tvtest::OptionFile file(c.line);
    TVIDEF_Optfile(h.cv(), file.path());
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(tvtest::contains(h.doc, c.echo)) << TestHost::joined(h.doc);
    EXPECT_FALSE(tvtest::contains(h.doc, "Unknown Option"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
  }
}

// The initial-point history at the top of its range (2^30 - 1 values) is
// sized by the records the search makes: the solve fits in 64 MB.
TEST(OptionClaimsApi, LongestInitialPointHistoryFitsASmallHeap) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 0);
    const classic::Problem p = classic::hs071();
    claims_prepare(h, p);
    TVIDEF_MaxHeap(h.cv(), 64.0);
    h.set_options({OptionSetting{"LFAIPH", 0.0, 1073741823, 0}});
    EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    // Tolerance: the optimum is converged to about 1e-8 relative.
    EXPECT_NEAR(h.statuses[0].objective, p.objective, 1e-6);
    EXPECT_LT(TVIGET_MaxHeapUsed(h.cv()), 64.0);
  }
}

// The factorization self-checks with a negative tolerance (RTLUPS has no
// range) pass a correct factorization of a sparse bump: the system is
// solved, with no internal error.
TEST(OptionClaimsApi, NegativeLuCheckToleranceDoesNotFailCorrectFactors) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 0);
    h.set_model(claims_cyclic_system());
    TVIDEF_Square(h.cv(), 1);
    TVIDEF_ThreadS(h.cv(), 1);
    h.set_options({OptionSetting{"LKDUM1", 0.0, 1, 0},
                   OptionSetting{"LKDUMP", 0.0, 5, 0},
                   OptionSetting{"RTLUPS", -1e300, 0, 0}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(tvtest::contains(h.doc, "Fatal System Error"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 16);
    ASSERT_EQ(h.solutions.size(), 1u);
    // Tolerance: the residuals of a solved system are below 1e-9.
    const std::vector<double>& x = h.solutions[0].x;
    for (int i = 0; i < kClaimsCycle; ++i) {
      const double a = x[claims_next(i, 1)], b = x[claims_next(i, 5)];
      EXPECT_NEAR(x[i] + 0.1 * (a * a + b * b), 1.0, 1e-8) << "row " << i;
    }
  }
}

// A Status callback that fails does not stop the delivery: Solution is
// called, and the solve returns the negated result of Status.
TEST(OptionClaimsApi, FailingStatusStillDeliversAndReturnsItsResult) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 0);
    claims_prepare(h, claims_small_lp(1.0, 2.0));
    h.fail(tvtest::Cb::Status, 1, 3);
    EXPECT_EQ(h.solve(), -3);
    EXPECT_TRUE(tvtest::contains(
        h.screen, " ** Fatal Error ** Status routine returned Error=3"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    // Tolerance: the LP optimum x + y = 1 is exact up to rounding.
    EXPECT_NEAR(h.solutions[0].x[0] + h.solutions[0].x[1], 1.0, 1e-9);
  }
}
