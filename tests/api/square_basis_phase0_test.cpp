// Feasible models whose moving variables (columns and inequality slacks) are
// exactly as many as the rows, so that the LP-based phase 0 starts from the
// square basis: more rows than variables, several of them active at the only
// feasible points. Phase 0 must find those points; a run that claims the
// model infeasible tells the host something false.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "api/classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

// A linear model in the shared problem form: bounds, start and rows (the
// last row is the objective row), no nonlinear parts.
using classic::Entry;
using classic::Problem;
using classic::Row;

// A row with one coefficient per variable (zero: no entry).
Row dense_row(int type, double rhs, const std::vector<double>& a) {
  Row r{type, rhs, {}};
  for (size_t j = 0; j < a.size(); ++j)
    if (a[j] != 0.0) r.entries.push_back({static_cast<int>(j), a[j], false});
  return r;
}

// The delivered point satisfies its bounds and every row within `tol`
// relative to the row's right-hand side.
::testing::AssertionResult feasible(const Problem& lp,
                                    const std::vector<double>& x, double tol) {
  for (size_t j = 0; j < x.size(); ++j)
    if (x[j] < lp.lower[j] - tol || x[j] > lp.upper[j] + tol)
      return ::testing::AssertionFailure() << "x" << j << " = " << x[j];
  for (size_t i = 0; i + 1 < lp.rows.size(); ++i) {
    const Row& r = lp.rows[i];
    double ax = 0.0;
    for (const Entry& e : r.entries) ax += e.value * x[e.col];
    const double t = tol * std::max(1.0, std::fabs(r.rhs));
    const bool ok = r.type == 0   ? std::fabs(ax - r.rhs) <= t
                    : r.type == 1 ? ax >= r.rhs - t
                    : r.type == 2 ? ax <= r.rhs + t
                                  : true;
    if (!ok)
      return ::testing::AssertionFailure()
             << "row " << i << ": " << ax << " against " << r.rhs;
  }
  return ::testing::AssertionSuccess();
}

struct SquareOutcome {
  int model = -1, solver = -1;
  std::vector<double> x;
};

SquareOutcome solve_phase0(const Problem& lp, Conv conv, int base) {
  TestHost h(conv, base);
  h.set_model(classic::build(lp, base));
  TVIDEF_ObjCon(h.cv(), base + static_cast<int>(lp.rows.size()) - 1);
  if (lp.opt_dir == 1) TVIDEF_OptDir(h.cv(), 1);
  h.solve();
  SquareOutcome o;
  if (!h.statuses.empty()) {
    o.model = h.statuses.back().model_status;
    o.solver = h.statuses.back().solver_status;
  }
  if (!h.solutions.empty()) o.x = h.solutions.back().x;
  return o;
}

// One variable, seven rows; at the only feasible point x = 1.0392392 the
// equality and three inequalities hold with equality. The slacks of the
// satisfied inequalities at the start are away from zero.
Problem seven_rows() {
  const double a = 1.0392392;
  Problem lp;
  lp.lower = {-4.36};
  lp.initial = {0.3245};
  lp.upper = {3.83};
  const int type[] = {0, 1, 1, 2, 1, 2, 3};
  const double rhs[] = {a, 2.0 * a, -a, 3.0 * a, -2.0, 3.0, 0.0};
  const double coef[] = {1.0, 2.0, -1.0, 3.0, 1.0, 1.0, 1.0};
  for (int i = 0; i < 7; ++i)
    lp.rows.push_back(dense_row(type[i], rhs[i], {coef[i]}));
  return lp;
}

// One variable, x = -0.22439255191573826 the only feasible point (the
// equality and three inequalities active there). The first step of phase 0
// stops where the lower inequality is reached; after the rescaling the
// residual of the inactive upper one is a rounding error of 1e-16, not a
// violation, and its slack must keep its value.
Problem rounding_residual() {
  Problem lp;
  lp.lower = {-3.7060454958906242};
  lp.initial = {-2.2213559607540958};
  lp.upper = {4.9105027350368546};
  const double xs = -0.22439255191573826;
  const int type[] = {1, 1, 2, 0, 2, 2, 3};
  const double rhs[] = {0.60585989017249331,
                        -3.281734666316555,
                        1.2868357232721164,
                        0.29171031749045973,
                        xs,
                        xs,
                        0.0};
  const double coef[] = {-2.7, 3.6, 1.0, -1.3, 1.0, 1.0, -3.8};
  for (int i = 0; i < 7; ++i)
    lp.rows.push_back(dense_row(type[i], rhs[i], {coef[i]}));
  return lp;
}

// The same start from the square basis in a nonlinear model: two variables
// fixed by two linear equalities, a concave row and a linear row inactive at
// the start, a bound row active at the solution, a concave objective that
// is maximised.
Problem concave_rows() {
  Problem p;
  p.lower = {-3.8736408416132981, -4.9524327120707126};
  p.initial = {1.1898341339183993, 0.32533837118876985};
  p.upper = {2.6695143582553627, 6.459567857013921};
  p.rows = {{1, -3.0, {{1, 0.0, true}}},
            {2, 4.8944481275684453, {{0, -2.9, false}, {1, 0.4, false}}},
            {0, 3.3025384565196356, {{0, -2.1, false}, {1, 0.9, false}}},
            {0, 0.29687132722167053, {{0, 1.8, false}, {1, 1.4, false}}},
            {2, -2.448596121739353, {{1, -1.7, false}}},
            {3, 0.0, {{0, 0.0, true}, {1, 0.0, true}}}};
  p.g = [](int row, const double* x) {
    if (row == 0) return -(0.5 * x[1] * x[1] + 0.3 * std::exp(0.5 * x[1]));
    if (row == 5)
      return -0.5 * x[0] * x[0] - std::exp(-x[1]) - 2.7 * x[0] - 1.3 * x[1];
    return 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) d[1] = -(x[1] + 0.15 * std::exp(0.5 * x[1]));
    if (row == 5) {
      d[0] = -x[0] - 2.7;
      d[1] = std::exp(-x[1]) - 1.3;
    }
  };
  p.opt_dir = 1;
  return p;
}

// n variables, as many equalities, and inequalities of which about half are
// active at the feasible point x*; the objective row is random. The
// equalities make the columns and the inequality slacks a square basis.
Problem random_square_basis(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 1 + static_cast<int>(rng() % 3);
  const int ineq = 1 + static_cast<int>(rng() % (2 * n + 2));
  Problem lp;
  std::vector<double> xs(n);
  for (int j = 0; j < n; ++j) {
    xs[j] = 3.0 * u(rng);
    lp.lower.push_back(xs[j] - 1.0 - 4.0 * (u(rng) + 1.0));
    lp.upper.push_back(xs[j] + 1.0 + 4.0 * (u(rng) + 1.0));
    lp.initial.push_back(lp.lower[j] +
                         (lp.upper[j] - lp.lower[j]) * (u(rng) + 1.0) / 2.0);
  }
  // A row through x* (active) or away from it by at least 0.5; the first
  // row touches every column.
  auto row_at = [&](int type, bool active, bool full) {
    std::vector<double> a(n, 0.0);
    double ax = 0.0;
    for (int j = 0; j < n; ++j) {
      if (!full && rng() % 3 == 0) continue;
      a[j] = std::round(u(rng) * 40.0) / 10.0;
      if (a[j] == 0.0) a[j] = 1.0;
      ax += a[j] * xs[j];
    }
    if (ax == 0.0 && a[0] == 0.0) {
      a[0] = 1.0;
      ax = xs[0];
    }
    double rhs = ax;
    if (!active) rhs += (type == 1 ? -1.0 : 1.0) * (0.5 + u(rng) + 1.0);
    return dense_row(type, type == 3 ? 0.0 : rhs, a);
  };
  for (int e = 0; e < n; ++e) lp.rows.push_back(row_at(0, true, e == 0));
  for (int k = 0; k < ineq; ++k)
    lp.rows.push_back(
        row_at(1 + static_cast<int>(rng() % 2), rng() % 2 == 0, false));
  lp.rows.push_back(row_at(3, true, false));
  return lp;
}

// Three variables fixed by four consistent linear equalities with generic
// coefficients (the fourth a combination of two others), a convex row also
// active at the only feasible point x*, and a convex objective that is
// minimised, from a random start. Phase 0 ends with a relaxed slack whose
// small violation is only the image of the residuals left by its last
// Newton step.
Problem overdetermined_convex(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 3;
  Problem p;
  std::vector<double> xs(n), c(n);
  for (int j = 0; j < n; ++j) {
    xs[j] = 3.0 * u(rng);
    c[j] = 3.0 * u(rng);
    p.lower.push_back(xs[j] - 2.0 - 4.0 * (u(rng) + 1.0));
    p.upper.push_back(xs[j] + 2.0 + 4.0 * (u(rng) + 1.0));
    p.initial.push_back(p.lower[j] +
                        (p.upper[j] - p.lower[j]) * (u(rng) + 1.0) / 2.0);
  }
  std::vector<std::vector<double>> a(4, std::vector<double>(n));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = 2.0 * u(rng);
  const double c0 = 1.5 * u(rng), c1 = 1.5 * u(rng);
  for (int j = 0; j < n; ++j) a[3][j] = c0 * a[0][j] + c1 * a[1][j];
  for (int i = 0; i < 4; ++i) {
    double rhs = 0.0;
    for (int j = 0; j < n; ++j) rhs += a[i][j] * xs[j];
    p.rows.push_back(dense_row(0, rhs, a[i]));
  }
  // sum (x_j - x*_j)^2 + x_0 <= x*_0, active at x*
  Row conv{2, xs[0], {}};
  for (int j = 0; j < n; ++j) conv.entries.push_back({j, 0.0, true});
  p.rows.push_back(conv);
  Row obj{3, 0.0, {}};
  for (int j = 0; j < n; ++j) obj.entries.push_back({j, 0.0, true});
  p.rows.push_back(obj);
  p.g = [xs, c](int row, const double* x) {
    double s = 0.0;
    if (row == 4) {
      for (int j = 0; j < 3; ++j) s += (x[j] - xs[j]) * (x[j] - xs[j]);
      return s + x[0];
    }
    if (row == 5) {
      for (int j = 0; j < 3; ++j)
        s += (j + 1.0) * (x[j] - c[j]) * (x[j] - c[j]) + std::exp(0.3 * x[j]);
      return s;
    }
    return 0.0;
  };
  p.grad = [xs, c](int row, const double* x, double* d) {
    for (int j = 0; j < 3; ++j) {
      if (row == 4) d[j] = 2.0 * (x[j] - xs[j]) + (j == 0 ? 1.0 : 0.0);
      if (row == 5)
        d[j] = 2.0 * (j + 1.0) * (x[j] - c[j]) + 0.3 * std::exp(0.3 * x[j]);
    }
  };
  p.opt_dir = -1;
  return p;
}

struct SquareHostCase {
  Conv conv;
  int base;
};

class SquareBasisPhase0 : public ::testing::TestWithParam<SquareHostCase> {};

TEST_P(SquareBasisPhase0, FindsTheFeasiblePointOfTheSmallCases) {
  const SquareHostCase hc = GetParam();
  struct Case {
    const char* name;
    Problem lp;
    std::vector<double> x;  // the only feasible point
    int model;              // 1 optimal (LP), 2 locally optimal (NLP)
  };
  const Case cases[] = {
      {"SevenRows", seven_rows(), {1.0392392}, 1},
      {"RoundingResidual", rounding_residual(), {-0.22439255191573826}, 1},
      {"ConcaveRows",
       concave_rows(),
       {-0.9553442203131548, 1.4403506598466782},
       2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SquareOutcome o = solve_phase0(c.lp, hc.conv, hc.base);
    EXPECT_EQ(o.model, c.model);
    EXPECT_EQ(o.solver, 1);  // normal completion
    ASSERT_EQ(o.x.size(), c.x.size());
    // The rows are met to the feasibility tolerance of the scaled model.
    for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(o.x[j], c.x[j], 1e-8);
  }
}

TEST_P(SquareBasisPhase0, RandomFeasibleModelsAreNotReportedInfeasible) {
  const SquareHostCase hc = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const Problem lp = random_square_basis(seed);
    const SquareOutcome o = solve_phase0(lp, hc.conv, hc.base);
    // Feasible and bounded: optimal (1); never infeasible (4, 5).
    EXPECT_EQ(o.model, 1);
    EXPECT_TRUE(feasible(lp, o.x, 1e-7));
  }
}

TEST_P(SquareBasisPhase0, OverdeterminedConvexModelsAreNotReportedInfeasible) {
  const SquareHostCase hc = GetParam();
  // Seed 85 ended locally infeasible (model status 5) with its rows met
  // to about 1e-9.
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    const Problem p = overdetermined_convex(seed);
    const SquareOutcome o = solve_phase0(p, hc.conv, hc.base);
    EXPECT_EQ(o.model, 2);  // locally optimal, never infeasible (4, 5)
    EXPECT_EQ(o.solver, 1);
    ASSERT_EQ(o.x.size(), 3u);
    // The linear rows hold to the tolerance of the scaled model.
    Problem linear = p;
    linear.rows.erase(linear.rows.begin() + 4);
    EXPECT_TRUE(feasible(linear, o.x, 1e-8));
  }
}

INSTANTIATE_TEST_SUITE_P(Conventions, SquareBasisPhase0,
                         ::testing::Values(SquareHostCase{Conv::C, 0},
                                           SquareHostCase{Conv::Fortran, 1}),
                         [](const auto& info) {
                           return std::string(info.param.conv == Conv::C
                                                  ? "C"
                                                  : "Fortran") +
                                  "Base" + std::to_string(info.param.base);
                         });

}  // namespace
