// Models built from sums of simple terms: each row is a sum of terms
// a*x_j, a*x_j^2, a*x_j*x_k, a*exp(b*x_j), a*sin(b*x_j), a*(x_j-b)^2,
// a*x_j^3, a*log(x_j), a/x_j and a*sqrt(x_j). A column is nonlinear in a
// row when a nonlinear term of the row holds it. Several random models of
// this kind once went wrong in the presolve; they are kept here with the
// helpers that check a delivered solution against the model itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/test_host.h"

namespace termmodel {

// Term kinds: 0 a*x_j, 1 a*x_j^2, 2 a*x_j*x_k, 3 a*exp(b*x_j),
// 4 a*sin(b*x_j), 5 a*(x_j-b)^2, 6 a*x_j^3, 7 a*log(x_j), 8 a/x_j,
// 9 a*sqrt(x_j).
struct Term {
  int type, j, k;
  double a, b;
};

// Columns and rows from 0; row types 0 =, 1 >=, 2 <=, 3 free.
struct TermModel {
  std::vector<double> lo, up, x0;
  std::vector<int> row_type;
  std::vector<double> rhs;
  std::vector<int> tstart;  // terms of row i: tstart[i] .. tstart[i+1]-1
  std::vector<Term> terms;
  int obj_row = -1;  // the objective row, or -1
  int obj_var = -1;  // the objective variable, or -1
  int opt_dir = 0;   // -1 minimise, 1 maximise
  int num_var() const { return static_cast<int>(lo.size()); }
  int num_con() const { return static_cast<int>(row_type.size()); }
};

// Value of term t at x; its derivatives in x_j and x_k into dj, dk.
inline double term_value(const Term& t, const double* x, double& dj,
                         double& dk) {
  const double xj = x[t.j], a = t.a, b = t.b;
  const double xk = t.k >= 0 ? x[t.k] : 0.0;
  dk = 0.0;
  switch (t.type) {
    case 0:
      dj = a;
      return a * xj;
    case 1:
      dj = 2 * a * xj;
      return a * xj * xj;
    case 2:
      dj = a * xk;
      dk = a * xj;
      return a * xj * xk;
    case 3:
      dj = a * b * std::exp(b * xj);
      return a * std::exp(b * xj);
    case 4:
      dj = a * b * std::cos(b * xj);
      return a * std::sin(b * xj);
    case 5:
      dj = 2 * a * (xj - b);
      return a * (xj - b) * (xj - b);
    case 6:
      dj = 3 * a * xj * xj;
      return a * xj * xj * xj;
    case 7:
      dj = a / xj;
      return a * std::log(xj);
    case 8:
      dj = -a / (xj * xj);
      return a / xj;
    default:
      dj = 0.5 * a / std::sqrt(xj);
      return a * std::sqrt(xj);
  }
}

// The rows of s, each a list of terms in order, into s.terms and s.tstart.
inline void set_rows(TermModel& s, const std::vector<std::vector<Term>>& rows) {
  s.terms.clear();
  s.tstart = {0};
  for (const std::vector<Term>& r : rows) {
    s.terms.insert(s.terms.end(), r.begin(), r.end());
    s.tstart.push_back(static_cast<int>(s.terms.size()));
  }
}

inline bool holds(const Term& t, int c) {
  return t.j == c || (t.type == 2 && t.k == c);
}

// Whether column c is nonlinear in row i.
inline bool nonlinear_in(const TermModel& s, int i, int c) {
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q)
    if (s.terms[q].type != 0 && holds(s.terms[q], c)) return true;
  return false;
}

// Row i at x: its value, and the derivatives of the whole row into grad
// (num_var values) when grad is not null. nl_part: the part on nonlinear
// columns only, the part the host's FDEval gives.
inline double row_value(const TermModel& s, int i, const double* x,
                        double* grad, bool nl_part = false) {
  if (grad != nullptr) std::fill(grad, grad + s.num_var(), 0.0);
  double v = 0.0, dj = 0.0, dk = 0.0;
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q) {
    const Term& t = s.terms[q];
    const double tv = term_value(t, x, dj, dk);
    if (!nl_part || t.type != 0 || nonlinear_in(s, i, t.j)) v += tv;
    if (grad != nullptr) {
      grad[t.j] += dj;
      if (t.type == 2) grad[t.k] += dk;
    }
  }
  return v;
}

// Second derivative of term t by x_r and x_c at x (r >= c).
inline double term_second(const Term& t, int r, int c, const double* x) {
  if (t.type == 2) {
    const int hi = std::max(t.j, t.k), lo = std::min(t.j, t.k);
    if (hi != r || lo != c) return 0.0;
    return t.j == t.k ? 2 * t.a : t.a;
  }
  if (t.j != r || r != c) return 0.0;
  const double a = t.a, b = t.b, xj = x[t.j];
  switch (t.type) {
    case 1:
    case 5:
      return 2 * a;
    case 3:
      return a * b * b * std::exp(b * xj);
    case 4:
      return -a * b * b * std::sin(b * xj);
    case 6:
      return 6 * a * xj;
    case 7:
      return -a / (xj * xj);
    case 8:
      return 2 * a / (xj * xj * xj);
    case 9:
      return -0.25 * a / (xj * std::sqrt(xj));
    default:
      return 0.0;
  }
}

// Second derivative of row i by x_r and x_c at x (r >= c).
inline double row_second(const TermModel& s, int i, int r, int c,
                         const double* x) {
  double v = 0.0;
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q)
    v += term_second(s.terms[q], r, c, x);
  return v;
}

// The lower triangle of the Hessian of the Lagrangian, column by column
// (rows from c up): the diagonal of every column nonlinear in some row and
// the pairs of the product terms.
inline void hessian_pattern(const TermModel& s, std::vector<int>& rows,
                            std::vector<int>& cols) {
  const int n = s.num_var();
  std::vector<char> diag(n, 0), pair(static_cast<size_t>(n) * n, 0);
  for (int i = 0; i < s.num_con(); ++i)
    for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q) {
      const Term& t = s.terms[q];
      if (t.type != 0 || nonlinear_in(s, i, t.j)) diag[t.j] = 1;
      if (t.type == 2) {
        diag[t.k] = 1;
        if (t.j != t.k)
          pair[static_cast<size_t>(std::min(t.j, t.k)) * n +
               std::max(t.j, t.k)] = 1;
      }
    }
  rows.clear();
  cols.clear();
  for (int c = 0; c < n; ++c)
    for (int r = c; r < n; ++r)
      if (r == c ? diag[c] != 0 : pair[static_cast<size_t>(c) * n + r] != 0) {
        rows.push_back(r);
        cols.push_back(c);
      }
}

// The model in the host's numbering from `base`: an element per column a
// row holds, nonlinear where a nonlinear term holds it, else the sum of the
// linear coefficients.
inline tvtest::Model build(const TermModel& s, int base) {
  tvtest::Model m;
  m.num_var = s.num_var();
  m.num_con = s.num_con();
  m.lower = s.lo;
  m.initial = s.x0;
  m.upper = s.up;
  m.var_status.assign(s.lo.size(), 0);
  m.row_type = s.row_type;
  m.rhs = s.rhs;
  m.row_status.assign(s.row_type.size(), 0);
  m.col_start = {base};
  for (int c = 0; c < m.num_var; ++c) {
    for (int i = 0; i < m.num_con; ++i) {
      bool in = false;
      double lin = 0.0;
      for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q) {
        if (holds(s.terms[q], c)) in = true;
        if (s.terms[q].type == 0 && s.terms[q].j == c) lin += s.terms[q].a;
      }
      if (!in) continue;
      const bool nl = nonlinear_in(s, i, c);
      m.row_index.push_back(i + base);
      m.value.push_back(nl ? 0.0 : lin);
      m.nl_flag.push_back(nl ? 1 : 0);
    }
    m.col_start.push_back(m.num_nz() + base);
  }
  m.g = [s, base](int row, const double* x) {
    return row_value(s, row - base, x, nullptr, true);
  };
  m.jac = [s, base](int row, const double* x, const int* cols, int ncols,
                    double* jac) {
    std::vector<double> grad(static_cast<size_t>(s.num_var()));
    row_value(s, row - base, x, grad.data());
    for (int k = 0; k < ncols; ++k) jac[cols[k] - base] = grad[cols[k] - base];
  };
  return m;
}

// Set the model, its objective and direction into the host.
inline void load(tvtest::TestHost& h, const TermModel& s) {
  h.set_model(build(s, h.base()));
  if (s.obj_row >= 0) TVIDEF_ObjCon(h.cv(), s.obj_row + h.base());
  if (s.obj_var >= 0) TVIDEF_ObjVar(h.cv(), s.obj_var + h.base());
  if (s.opt_dir != 0) TVIDEF_OptDir(h.cv(), s.opt_dir);
}

// Load the model and solve it, with the presolve or without it (DOPREP 0);
// the return code of the solve.
inline int solve(tvtest::TestHost& h, const TermModel& s, bool presolve) {
  load(h, s);
  if (!presolve) h.set_options({{"DOPREP", 0.0, 0, 0}});
  return h.solve();
}

// The delivered point lies within the bounds and rows of the model, and
// the delivered row values are the rows at that point. Tolerance: the
// solver's feasibility tolerance (1e-7 on scaled rows) with room for the
// scaling, relative to the size of the bound.
inline void expect_feasible(const TermModel& s,
                            const tvtest::SolutionCall& sol) {
  const double tol = 1e-6;
  for (int j = 0; j < s.num_var(); ++j) {
    const double x = sol.x[j];
    if (s.lo[j] > -1e20) {
      EXPECT_GE(x, s.lo[j] - tol * std::max(1.0, std::fabs(s.lo[j])))
          << "column " << j;
    }
    if (s.up[j] < 1e20) {
      EXPECT_LE(x, s.up[j] + tol * std::max(1.0, std::fabs(s.up[j])))
          << "column " << j;
    }
  }
  for (int i = 0; i < s.num_con(); ++i) {
    const double a = row_value(s, i, sol.x.data(), nullptr);
    EXPECT_NEAR(sol.row_value[i], a, tol * std::max(1.0, std::fabs(a)))
        << "row " << i;
    const double r = s.rhs[i], rt = tol * std::max(1.0, std::fabs(r));
    switch (s.row_type[i]) {
      case 0:
        EXPECT_NEAR(a, r, rt) << "row " << i;
        break;
      case 1:
        EXPECT_GE(a, r - rt) << "row " << i;
        break;
      case 2:
        EXPECT_LE(a, r + rt) << "row " << i;
        break;
      default:
        break;
    }
  }
}

// The size of row i at x: max(1, |rhs|, its largest term there).
inline double row_scale(const TermModel& s, int i, const double* x) {
  double size = std::max(1.0, std::fabs(s.rhs[i]));
  double dj = 0.0, dk = 0.0;
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q)
    size = std::max(size, std::fabs(term_value(s.terms[q], x, dj, dk)));
  return size;
}

// The delivered point lies within the bounds, holds every row and has each
// row delivered at its value there. Tolerance: the solver's feasibility
// tolerance (1e-7 on scaled rows) with room for the scaling, relative to
// the bound and to the row's size at the point.
inline void expect_point_holds(const TermModel& s,
                               const tvtest::SolutionCall& sol) {
  const double tol = 1e-6;
  const double* x = sol.x.data();
  for (int j = 0; j < s.num_var(); ++j) {
    if (s.lo[j] > -1e20) {
      EXPECT_GE(x[j], s.lo[j] - tol * std::max(1.0, std::fabs(s.lo[j])))
          << "column " << j;
    }
    if (s.up[j] < 1e20) {
      EXPECT_LE(x[j], s.up[j] + tol * std::max(1.0, std::fabs(s.up[j])))
          << "column " << j;
    }
  }
  for (int i = 0; i < s.num_con(); ++i) {
    const double a = row_value(s, i, x, nullptr);
    const double t = tol * row_scale(s, i, x);
    EXPECT_NEAR(sol.row_value[i], a, t) << "row " << i;
    switch (s.row_type[i]) {
      case 0:
        EXPECT_NEAR(a, s.rhs[i], t) << "row " << i;
        break;
      case 1:
        EXPECT_GE(a, s.rhs[i] - t) << "row " << i;
        break;
      case 2:
        EXPECT_LE(a, s.rhs[i] + t) << "row " << i;
        break;
      default:
        break;
    }
  }
}

// Solve the model in every host setting, with and without the presolve
// (DOPREP 0), and hand each run that returned 0 with one status and one
// solution to check(host, presolve).
inline void solve_every_way(
    const TermModel& s,
    const std::function<void(const tvtest::TestHost&, bool)>& check) {
  for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(tvtest::describe(hs) +
                   (presolve ? ", presolve" : ", no presolve"));
      tvtest::TestHost h(hs.conv, hs.base);
      EXPECT_EQ(solve(h, s, presolve), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      ASSERT_EQ(h.solutions.size(), 1u);
      check(h, presolve);
    }
  }
}

// A model of a table of cases: its name, its builder, and whether a local
// optimum (model status 2) is an answer.
struct NamedModel {
  const char* name;
  TermModel (*model)();
  bool local_ok;
};

// Solve with the presolve or without it and expect return code 0, solver
// status 1, model status 1 (or 2 where a local optimum is an answer) and a
// delivered point that holds the model.
inline void expect_solved(tvtest::TestHost& h, const TermModel& s,
                          bool presolve, bool local_ok) {
  EXPECT_EQ(solve(h, s, presolve), 0);
  ASSERT_EQ(h.statuses.size(), 1u);
  const int ms = h.statuses[0].model_status;
  if (local_ok) {
    EXPECT_TRUE(ms == 1 || ms == 2) << "model status " << ms;
  } else {
    EXPECT_EQ(ms, 1);
  }
  EXPECT_EQ(h.statuses[0].solver_status, 1);
  ASSERT_EQ(h.solutions.size(), 1u);
  expect_point_holds(s, h.solutions[0]);
}

// Solves the model in every host setting, with and without the presolve
// (`label` names the case in the trace): each solve returns 0 and ends
// optimal (1/1) at a point that holds every row; `more` checks the rest.
inline void expect_optimal_point_holds(
    const TermModel& s, const std::string& label,
    const std::function<void(const tvtest::TestHost&)>& more = {}) {
  for (const bool presolve : {true, false}) {
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      SCOPED_TRACE(tvtest::describe(hs) + " " + label +
                   (presolve ? " presolve" : " no presolve"));
      tvtest::TestHost h(hs.conv, hs.base);
      expect_solved(h, s, presolve, false);
      if (::testing::Test::HasFatalFailure()) return;
      if (more) more(h);
    }
  }
}

// The delivered duals meet the optimality conditions of the model: each
// reduced cost is the objective gradient less the row marginals times the
// Jacobian, a column strictly inside its bounds has a zero reduced cost
// and one at a bound the sign that bound allows; an inactive or free row
// has no marginal and an active inequality the sign its type allows. The
// tolerance, 1e-6 relative to the sizes of the terms summed, is the
// solver's optimality tolerance with room for the scaling.
inline void expect_duals_hold(const TermModel& s,
                              const tvtest::SolutionCall& sol) {
  const int n = s.num_var();
  std::vector<double> gf(n, 0.0), sum(n, 0.0), size(n, 0.0), grad(n);
  for (int i = 0; i < s.num_con(); ++i) {
    row_value(s, i, sol.x.data(), grad.data());
    for (int j = 0; j < n; ++j) {
      if (i == s.obj_row) {
        gf[j] += grad[j];
      } else {
        sum[j] += sol.row_marginal[i] * grad[j];
        size[j] += std::fabs(sol.row_marginal[i] * grad[j]);
      }
    }
  }
  if (s.obj_var >= 0) gf[s.obj_var] += 1.0;
  const double tol = 1e-6;
  // Signs at a bound are those of a minimisation of dir times the objective.
  const double dir = s.opt_dir == 1 ? -1.0 : 1.0;
  for (int j = 0; j < n; ++j) {
    const double sc = std::max(1.0, std::fabs(gf[j]) + size[j]);
    EXPECT_NEAR(sol.x_marginal[j], gf[j] - sum[j], tol * sc) << "column " << j;
    const double x = sol.x[j];
    const bool at_lo = s.lo[j] > -1e20 &&
                       x <= s.lo[j] + 1e-7 * std::max(1.0, std::fabs(s.lo[j]));
    const bool at_up = s.up[j] < 1e20 &&
                       x >= s.up[j] - 1e-7 * std::max(1.0, std::fabs(s.up[j]));
    if (!at_lo) {
      EXPECT_LE(dir * sol.x_marginal[j], tol * sc) << "column " << j;
    }
    if (!at_up) {
      EXPECT_GE(dir * sol.x_marginal[j], -tol * sc) << "column " << j;
    }
  }
  for (int i = 0; i < s.num_con(); ++i) {
    if (i == s.obj_row || s.row_type[i] == 0) continue;
    const double pi = sol.row_marginal[i];
    const double a = row_value(s, i, sol.x.data(), nullptr);
    const double sc = std::max(1.0, std::fabs(s.rhs[i]));
    if (s.row_type[i] == 3 || std::fabs(a - s.rhs[i]) > 1e-6 * sc) {
      EXPECT_NEAR(pi, 0.0, tol) << "row " << i;
    } else if (s.row_type[i] == 1) {
      EXPECT_GE(dir * pi, -tol) << "row " << i;
    } else {
      EXPECT_LE(dir * pi, tol) << "row " << i;
    }
  }
}

// A model whose presolve removes rows, solved in more than one round
inline TermModel later_round_model() {
  TermModel s;
  s.lo = {-2.8912589048644426,
          0.0,
          -2.39,
          -1e+30,
          0.0,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1.28,
          -1e+30};
  s.up = {-0.88, 6.1,   1e+30, 0.1400114721324064,
          3.57,  1e+30, 1e+30, 1e+30,
          1e+30, 1e+30, 1e+30, 0.497,
          1e+30};
  s.x0 = {-2.89, 0.0,  -1.59, -0.244, 0.592, 5.52, 0.0,
          4.95,  1.34, 0.0,   5.02,   0.497, 1.95};
  s.row_type = {0, 0, 0, 0, 0, 1, 0, 1, 3};
  s.rhs = {-10.00157694815365,   -2.2299006011048874, 1.1307893496378614,
           2.847521681497063,    -5.397420523523923,  4.668961401214953,
           -0.00636978869039484, 2.7393426532207266,  0.0};
  s.tstart = {0, 2, 4, 6, 8, 10, 12, 14, 15, 16};
  s.terms = {{0, 5, -1, -1.71, 0.0}, {0, 4, -1, 1.11, 0.0},
             {0, 6, -1, 1.0, 0.0},   {0, 5, -1, 1.39, 0.0},
             {0, 7, -1, 1.0, 0.0},   {0, 6, -1, 0.302, 0.0},
             {0, 8, -1, 1.62, 0.0},  {0, 3, -1, 2.46, 0.0},
             {0, 9, -1, 1.0, 0.0},   {2, 0, 2, -0.58, 0.0},
             {0, 2, -1, -2.82, 0.0}, {0, 1, -1, 2.66, 0.0},
             {0, 12, -1, 1.0, 0.0},  {3, 11, -1, -1.55, 0.491},
             {0, 12, -1, 1.0, 0.0},  {0, 10, -1, -0.396, 0.0}};
  s.obj_row = 8;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// A model with a cubic row 0.276 x0^3 = c and a column fixed by the presolve
inline TermModel cubic_row_model() {
  TermModel s;
  s.lo = {-0.07202914535073202,
          3.4376621926652966,
          -3.881452767386535,
          -1e+30,
          0.184,
          -1e+30,
          -1e+30};
  s.up = {1e+30, 3.44, -3.88, 1e+30, 0.18401204058489817, 1e+30, 1e+30};
  s.x0 = {-0.072, 3.44, -3.88, 0.166, 0.184, -1.22, 3.95};
  s.row_type = {0, 0, 0, 3};
  s.rhs = {-0.00010314160075223716, 2.4613258026318063, 0.8906182764309072,
           0.0};
  s.tstart = {0, 1, 3, 4, 7};
  s.terms = {{6, 0, -1, 0.276, 0.0},   {0, 6, -1, 1.0, 0.0},
             {0, 5, -1, 1.33, 0.0},    {0, 4, -1, 4.84, 0.0},
             {5, 1, -1, -3.74, 3.44},  {5, 2, -1, -1.73, -3.88},
             {5, 3, -1, -0.811, 0.166}};
  s.obj_row = 3;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// A linear model with an objective variable and several doubleton equalities
inline TermModel doubleton_model() {
  TermModel s;
  s.lo = {-1e+30,
          0.9569617794733709,
          -0.925,
          -0.242,
          -0.112,
          1.71,
          0.0,
          -3.0521445053099043,
          -0.26,
          -2.55,
          -1e+30,
          -3.75,
          1.8179355667425794,
          -1e+30,
          0.0,
          0.0,
          -1e+30,
          0.0,
          -1.04,
          -0.522,
          2.407966442135911,
          -4.48,
          3.59,
          -4.22,
          -1e+30,
          -1e+30,
          -5.0,
          -1e+30,
          -1.1924920706928068,
          -10.3,
          -2.36,
          0.0,
          -3.72,
          -1e+30,
          2.35,
          -1e+30,
          0.83,
          2.35,
          -1e+30,
          -3.81,
          -2.78,
          -3.2,
          -1e+30,
          -3.44,
          -6.38,
          -2.11,
          -1e+30,
          -1.98,
          1.04,
          2.07,
          -0.11049206261044375,
          0.0,
          0.0,
          -0.5751808801873075,
          -1e+30};
  s.up = {2.34,
          0.957,
          4.63,
          -0.2416826846233091,
          0.575,
          5.06,
          1e+30,
          1.04,
          6.03,
          0.628,
          1e+30,
          0.61,
          8.82,
          1e+30,
          0.0,
          0.939,
          -0.035,
          1e+30,
          1e+30,
          5.07,
          1e+30,
          -0.9746535452129468,
          8.92,
          1e+30,
          1e+30,
          6.33,
          1e+30,
          4.32,
          0.533,
          -3.2973502154961976,
          2.87,
          6.07,
          -3.0,
          2.12,
          7.87,
          0.8872146310266826,
          7.06,
          8.74,
          1e+30,
          1.73,
          5.23,
          1e+30,
          4.83,
          5.86,
          -3.9178507150563897,
          3.79,
          -0.608,
          2.39,
          8.96,
          5.69,
          -0.11,
          7.5,
          3.24,
          -0.575,
          1e+30};
  s.x0 = {-0.289, 0.957, 0.563,  -0.242, -0.0189, 1.71,   0.207, -2.58,
          -0.26,  0.628, 3.36,   -2.86,  1.82,    0.0469, 0.0,   0.0,
          -3.37,  0.0,   -0.035, 2.41,   2.68,    -4.48,  4.16,  0.247,
          -2.11,  2.33,  -2.7,   -1.12,  -1.19,   -3.3,   2.87,  6.07,
          -3.67,  2.12,  4.78,   0.887,  0.83,    3.85,   1.98,  1.73,
          5.23,   0.67,  3.28,   0.626,  -3.92,   0.8,    -1.33, 1.55,
          2.81,   2.07,  -0.11,  0.0,    0.0,     -0.575, 100.0};
  s.row_type = {0, 0, 0, 2, 2, 0, 0, 0, 1};
  s.rhs = {-0.25731456429896005,
           -6.243062936395077,
           -2.9701139352386576,
           33.83774635395722,
           1.7313504688090902,
           9.252025891312174,
           0.0,
           -4.337386406746221,
           -194.9250265626341};
  s.tstart = {0, 1, 3, 6, 7, 9, 12, 13, 14, 60};
  s.terms = {{0, 9, -1, -0.41, 0.0},      {0, 42, -1, -1.72, 0.0},
             {0, 2, -1, -2.15, 0.0},      {0, 42, -1, -0.31, 0.0},
             {0, 45, -1, 0.511, 0.0},     {0, 21, -1, 2.19, 0.0},
             {5, 11, -1, 1.05, 1.93},     {0, 49, -1, 2.99, 0.0},
             {0, 24, -1, 2.64, 0.0},      {0, 45, -1, -0.943, 0.0},
             {0, 11, -1, -0.347, 0.0},    {0, 10, -1, 2.42, 0.0},
             {0, 23, -1, -2.86, 0.0},     {0, 10, -1, -1.32, 0.0},
             {0, 0, -1, -0.0, 0.0},       {0, 1, -1, 0.000104, 0.0},
             {0, 3, -1, -0.00239, 0.0},   {0, 4, -1, -1.27, 0.0},
             {0, 5, -1, -2.17, 0.0},      {0, 6, -1, -0.0, 0.0},
             {0, 7, -1, 0.0127, 0.0},     {0, 8, -1, -0.00013, 0.0},
             {0, 10, -1, 0.0265, 0.0},    {0, 12, -1, 0.00417, 0.0},
             {0, 13, -1, -0.0, 0.0},      {0, 14, -1, -0.0, 0.0},
             {0, 15, -1, -0.0, 0.0},      {0, 16, -1, 0.00257, 0.0},
             {0, 17, -1, -0.0, 0.0},      {0, 18, -1, 0.000106, 0.0},
             {0, 19, -1, 0.0101, 0.0},    {0, 20, -1, 0.313, 0.0},
             {0, 22, -1, -0.00696, 0.0},  {0, 25, -1, -0.0207, 0.0},
             {0, 26, -1, 0.00144, 0.0},   {0, 27, -1, 0.0036, 0.0},
             {0, 28, -1, 0.00598, 0.0},   {0, 29, -1, -0.0137, 0.0},
             {0, 30, -1, 0.0301, 0.0},    {0, 31, -1, 5.02, 0.0},
             {0, 32, -1, -20.7, 0.0},     {0, 33, -1, 0.0235, 0.0},
             {0, 34, -1, 5.36, 0.0},      {0, 35, -1, -0.000468, 0.0},
             {0, 36, -1, -0.00136, 0.0},  {0, 37, -1, -0.00118, 0.0},
             {0, 38, -1, -0.000111, 0.0}, {0, 39, -1, 0.000825, 0.0},
             {0, 40, -1, -1.01, 0.0},     {0, 41, -1, -0.000175, 0.0},
             {0, 43, -1, 0.979, 0.0},     {0, 44, -1, -0.00271, 0.0},
             {0, 46, -1, -0.0346, 0.0},   {0, 47, -1, 0.00433, 0.0},
             {0, 48, -1, -0.011, 0.0},    {0, 50, -1, 0.00375, 0.0},
             {0, 51, -1, -0.0, 0.0},      {0, 52, -1, -0.0, 0.0},
             {5, 53, -1, -2.68, -0.575},  {0, 54, -1, 1.0, 0.0}};
  s.obj_row = -1;
  s.obj_var = 54;
  s.opt_dir = -1;
  return s;
}

// A nonlinear model whose presolve evaluates rows more than ten times
inline TermModel eval_error_model() {
  TermModel s;
  s.lo = {-3.67,
          -2.56,
          -6.84,
          3.41,
          -1e+30,
          0.278,
          0.6318413871263386,
          -1e+30,
          -1e+30,
          -4.92,
          -1.39,
          1.06,
          -3.74,
          -6.28,
          -5.28,
          -3.43,
          3.98,
          -1.05,
          2.6,
          -0.815,
          2.42965441552389,
          -1e+30,
          -7.18,
          -5.0,
          -7.76,
          -1e+30,
          -2.14,
          -2.9,
          0.455,
          -0.25839199773981214,
          -5.15,
          -1e+30,
          -1e+30,
          2.6759500101100997,
          3.1,
          1.48,
          -1e+30,
          -7.71,
          -6.37,
          -1e+30,
          -3.38,
          -4.28,
          -1e+30,
          -1.3600256078757207,
          -1e+30,
          -0.323,
          -5.04,
          0.374,
          -8.04,
          -1e+30,
          0.0,
          -1e+30};
  s.up = {-1.04,
          -0.483,
          1.7,
          3.41335544130596,
          1e+30,
          6.11,
          1e+30,
          1.3031619435673942,
          -1.6062375228494465,
          -1.19,
          5.12,
          2.86,
          1.08,
          -1.57,
          0.0,
          2.45,
          1e+30,
          8.61,
          1e+30,
          1e+30,
          1e+30,
          2.27,
          -2.1,
          2.18,
          -0.4,
          1e+30,
          3.95,
          -0.697,
          6.4,
          -0.258,
          -0.0258,
          1e+30,
          0.762,
          2.68,
          3.1041177641919324,
          8.96,
          5.95,
          4.02,
          -0.608,
          1e+30,
          -1.4855137839903376,
          -0.0189,
          0.936,
          1.97,
          -3.58,
          6.75,
          0.59,
          5.1,
          -0.786,
          0.0,
          0.0,
          1.97};
  s.x0 = {-3.67, -0.483, -3.01,  3.41,    -2.27, 0.278,   0.632, -0.154, -1.61,
          -3.88, 5.12,   2.86,   -3.74,   -1.57, -0.0945, 2.45,  3.98,   3.87,
          2.6,   2.6,    2.43,   1.77,    -2.75, 2.18,    -7.76, 1.7,    3.46,
          -1.24, 2.23,   -0.258, -0.0258, 5.73,  0.762,   2.68,  3.1,    8.96,
          -3.17, 2.79,   -0.608, -7.75,   -1.49, -0.0189, -5.37, -1.36,  -3.58,
          0.179, 0.59,   0.374,  -8.04,   0.0,   0.0,     -4.98};
  s.row_type = {2, 2, 1, 2, 0, 2, 1, 0, 2, 2, 1, 3};
  s.rhs = {-13.632124701102823, -6.008702604155863,  -6.148069052944913,
           17.281286050594908,  -14.745363184556313, 12.527926413669249,
           -4.883089841201591,  11.71395303929541,   11.84253405357512,
           6.657830144969329,   -28.481737025848123, 0.0};
  s.tstart = {0, 3, 7, 10, 12, 17, 20, 21, 27, 31, 37, 40, 52};
  s.terms = {{0, 15, -1, -1.84, 0.0},    {0, 24, -1, 2.81, 0.0},
             {0, 43, -1, 0.672, 0.0},    {0, 49, -1, 2.97, 0.0},
             {0, 36, -1, 2.31, 0.0},     {0, 16, -1, -1.44, 0.0},
             {0, 28, -1, -1.67, 0.0},    {0, 6, -1, -2.56, 0.0},
             {0, 10, -1, -1.16, 0.0},    {0, 47, -1, -2.08, 0.0},
             {0, 33, -1, 2.8, 0.0},      {0, 12, -1, -2.62, 0.0},
             {0, 50, -1, 2.98, 0.0},     {0, 35, -1, 1.14, 0.0},
             {0, 34, -1, -2.6, 0.0},     {0, 44, -1, 2.6, 0.0},
             {0, 11, -1, -1.18, 0.0},    {0, 31, -1, 1.77, 0.0},
             {0, 46, -1, -0.343, 0.0},   {0, 18, -1, 2.47, 0.0},
             {0, 41, -1, 2.63, 0.0},     {0, 5, -1, 1.91, 0.0},
             {0, 8, -1, 2.68, 0.0},      {0, 40, -1, 0.72, 0.0},
             {0, 51, -1, -1.99, 0.0},    {0, 3, -1, 2.27, 0.0},
             {0, 22, -1, -0.413, 0.0},   {0, 17, -1, 2.48, 0.0},
             {0, 0, -1, -0.387, 0.0},    {0, 23, -1, -0.33, 0.0},
             {0, 14, -1, -1.69, 0.0},    {0, 38, -1, 0.436, 0.0},
             {1, 45, -1, 0.285, 0.0},    {5, 20, -1, 1.14, 1.34},
             {0, 13, -1, -2.08, 0.0},    {3, 48, -1, 0.638, 0.174},
             {0, 1, -1, -2.72, 0.0},     {1, 26, -1, -1.75, 0.0},
             {3, 30, -1, -0.746, 0.361}, {5, 19, -1, -1.19, -1.08},
             {5, 7, -1, 1.01, 1.3},      {5, 9, -1, 2.28, -1.19},
             {5, 21, -1, 3.11, 2.27},    {5, 25, -1, 2.19, 3.8},
             {5, 27, -1, 1.69, -0.697},  {0, 29, -1, 1.02, 0.0},
             {0, 32, -1, -2.17, 0.0},    {5, 37, -1, 2.98, -1.97},
             {5, 39, -1, 0.362, -2.8},   {5, 42, -1, 3.67, -2.57},
             {5, 2, -1, 1.0, -1.11},     {5, 4, -1, 1.0, -2.43}};
  s.obj_row = 11;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose presolve removes a singleton inequality on a bounded column
inline TermModel lp_duals_model() {
  TermModel s;
  s.lo = {1.5596548359416973,
          -8.85,
          -1e+30,
          -1e+30,
          -1e+30,
          -3.77,
          -7.09,
          0.0356,
          0.872,
          -4.84,
          3.21,
          -1e+30,
          -9.23,
          -0.8912078392418259,
          -1.51,
          -1.4245186577483162};
  s.up = {6.4,   -3.918701859588144,
          1e+30, 1e+30,
          1e+30, 2.180512178815751,
          2.81,  1.0543226781535155,
          5.62,  4.79,
          8.46,  2.7114118164029843,
          -1.79, 1e+30,
          3.58,  5.73};
  s.x0 = {1.56, -3.92, 0.62, 2.43, -2.39, 2.18,   -2.09, 0.861,
          1.51, -1.7,  3.45, 2.13, -2.91, -0.688, 3.58,  -0.56};
  s.row_type = {2, 1, 1, 2, 0, 3};
  s.rhs = {-6.506284494788124, -4.822634603506911, 1.2863005515743742,
           -0.577740004270932, 0.8494258524339412, 0.0};
  s.tstart = {0, 1, 2, 3, 5, 6, 18};
  s.terms = {{0, 4, -1, 1.97, 0.0},   {0, 3, -1, -0.33, 0.0},
             {0, 6, -1, -1.03, 0.0},  {0, 13, -1, 2.54, 0.0},
             {0, 6, -1, -1.35, 0.0},  {0, 2, -1, 1.67, 0.0},
             {0, 0, -1, 1.29, 0.0},   {0, 1, -1, 0.497, 0.0},
             {0, 5, -1, -4.02, 0.0},  {0, 6, -1, -0.759, 0.0},
             {0, 7, -1, -3.71, 0.0},  {0, 8, -1, 7.38, 0.0},
             {0, 9, -1, -15.1, 0.0},  {0, 10, -1, 3.87, 0.0},
             {0, 11, -1, 7.59, 0.0},  {0, 12, -1, -10.4, 0.0},
             {0, 14, -1, -1.77, 0.0}, {0, 15, -1, 0.678, 0.0}};
  s.obj_row = 5;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// An LP whose equality row forces one column to its own lower bound and another
// to a lower bound implied by a third row
inline TermModel forcing_value_model() {
  TermModel s;
  s.lo = {-1e+30,
          -1.5569999999999999,
          -1e+30,
          -1e+30,
          -5.5730000000000004,
          -2.9319999999999999,
          2.254,
          -1e+30,
          3.1160000000000001,
          -1.377,
          0.48499999999999988,
          -1e+30,
          -1e+30,
          -2.234};
  s.up = {4.2869999999999999,
          -0.2569999999999999,
          2.9260000000000002,
          3.5059999999999998,
          -1.8440000000000001,
          1e+30,
          2.254,
          3.8239999999999998,
          4.8339999999999996,
          3.3170000000000002,
          1e+30,
          6.1760000000000002,
          -3.8639999999999999,
          -1.8700000000000001};
  s.x0 = {3.5169999999999999,
          -1.369,
          1.9039999999999999,
          1.915,
          -4.8220000000000001,
          -1.944,
          2.254,
          0.17899999999999999,
          4.7249999999999996,
          0.21299999999999999,
          3.8879999999999999,
          3.5139999999999998,
          -5.6870000000000003,
          -2.234};
  s.row_type = {0, 1, 0, 2, 1, 0, 1, 2, 0, 2, 0, 2, 3};
  s.rhs = {-2.5472399999999999,
           0.67296600000000006,
           10.598934000000002,
           3.6480600000000005,
           15.079683000000001,
           -0.87593200000000004,
           10.361355999999999,
           4.7187130000000002,
           -5.3107049999999996,
           9.2081069999999983,
           3.5970170000000001,
           -22.555583000000002,
           0};
  s.tstart = {0, 2, 4, 9, 14, 18, 20, 24, 27, 30, 34, 36, 41, 43};
  s.terms = {{0, 10, -1, -0.66000000000000003, 0},
             {0, 9, -1, -2.7749999999999999, 0},
             {0, 2, -1, 2.3380000000000001, 0},
             {0, 2, -1, -0.28000000000000003, 0},
             {0, 4, -1, -0.32600000000000001, 0},
             {0, 0, -1, 0.33600000000000002, 0},
             {0, 10, -1, 2.2999999999999998, 0},
             {0, 13, -1, -0.377, 0},
             {0, 9, -1, 2.5720000000000001, 0},
             {0, 8, -1, 1.6950000000000001, 0},
             {0, 9, -1, -1.7789999999999999, 0},
             {0, 13, -1, 1.274, 0},
             {0, 2, -1, 2.8540000000000001, 0},
             {0, 7, -1, 0.98199999999999998, 0},
             {0, 2, -1, 2.629, 0},
             {0, 4, -1, -2, 0},
             {0, 8, -1, 2.4529999999999998, 0},
             {0, 9, -1, 1.2789999999999999, 0},
             {0, 11, -1, -0.27700000000000002, 0},
             {0, 2, -1, 0.29799999999999999, 0},
             {0, 9, -1, 2.871, 0},
             {0, 6, -1, 2.1150000000000002, 0},
             {0, 10, -1, 2.0419999999999998, 0},
             {0, 7, -1, -1.9399999999999999, 0},
             {0, 0, -1, 1.7410000000000001, 0},
             {0, 8, -1, -1.992, 0},
             {0, 4, -1, -1.516, 0},
             {0, 2, -1, 1.095, 0},
             {0, 2, -1, 1.6180000000000001, 0},
             {0, 12, -1, 1.6040000000000001, 0},
             {0, 3, -1, 0.996, 0},
             {0, 10, -1, 2.4009999999999998, 0},
             {0, 13, -1, -0.23899999999999999, 0},
             {0, 5, -1, 0.80200000000000005, 0},
             {0, 8, -1, 1, 0},
             {0, 2, -1, 1.4710000000000001, 0},
             {0, 4, -1, 2.3069999999999999, 0},
             {0, 3, -1, -2.762, 0},
             {0, 1, -1, -1.627, 0},
             {0, 7, -1, -2.7759999999999998, 0},
             {0, 0, -1, -1.9219999999999999, 0},
             {0, 4, -1, -1.9419999999999999, 0},
             {0, 6, -1, 1.748, 0}};
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}

// An LP whose inequality row forces a column to a lower bound derived from a
// row later solved for a column at a bound implied by a one-column row
inline TermModel forced_to_solved_row_bound_model() {
  TermModel s;
  s.lo = {-2.0760000000000001,
          -1e+30,
          -1e+30,
          2.2799999999999998,
          -1e+30,
          -1e+30,
          3.5,
          -5.0359999999999996,
          3.782,
          -1e+30,
          -1.4459999999999997,
          -1e+30,
          -4.5869999999999997,
          -1e+30,
          -1e+30};
  s.up = {-2.0760000000000001,
          0.17599999999999999,
          6.9859999999999998,
          4.5139999999999993,
          -0.31299999999999994,
          -0.61100000000000021,
          1e+30,
          -2.9990000000000001,
          3.782,
          3.173,
          2.3090000000000002,
          3.4050000000000002,
          -3.8439999999999999,
          2.2060000000000004,
          0.79800000000000004};
  s.x0 = {-2.0760000000000001,
          -0.83999999999999997,
          4.2859999999999996,
          2.5499999999999998,
          -1.3140000000000001,
          -3.653,
          4.2930000000000001,
          -4.1539999999999999,
          3.782,
          1.823,
          2.3090000000000002,
          2.1840000000000002,
          -3.8439999999999999,
          0.38200000000000001,
          -2.6099999999999999};
  s.row_type = {1, 0, 2, 1, 2, 0, 0, 0, 0, 2, 2, 1, 1, 0, 3};
  s.rhs = {1.1913989999999994,
           -11.61687,
           2.9403660000000005,
           8.2290140000000012,
           -1.700237999999999,
           16.829242000000001,
           -0.92693800000000015,
           6.8071039999999998,
           -9.5845509999999994,
           -19.92653,
           3.8671260000000003,
           -7.8030169999999996,
           0.070319999999998828,
           7.5075059999999993,
           0};
  s.tstart = {0, 6, 9, 14, 18, 23, 28, 33, 34, 37, 40, 41, 45, 47, 49, 51};
  s.terms = {{0, 10, -1, -2.871, 0},
             {0, 11, -1, 0.35699999999999998, 0},
             {0, 6, -1, 1.0149999999999999, 0},
             {0, 2, -1, 0.28899999999999998, 0},
             {0, 3, -1, 0.58999999999999997, 0},
             {0, 13, -1, 1.204, 0},
             {0, 6, -1, -1.9970000000000001, 0},
             {0, 12, -1, -0.39500000000000002, 0},
             {0, 8, -1, -1.625, 0},
             {0, 8, -1, -2.242, 0},
             {0, 10, -1, 0.80100000000000005, 0},
             {0, 4, -1, -0.79900000000000004, 0},
             {0, 10, -1, 2.0579999999999998, 0},
             {0, 0, -1, -1.71, 0},
             {0, 7, -1, -2.194, 0},
             {0, 3, -1, 1, 0},
             {0, 1, -1, 2.9399999999999999, 0},
             {0, 1, -1, -0.63200000000000001, 0},
             {0, 11, -1, 0.28199999999999997, 0},
             {0, 1, -1, -0.217, 0},
             {0, 1, -1, -1.875, 0},
             {0, 10, -1, 0.23599999999999999, 0},
             {0, 14, -1, 1.5129999999999999, 0},
             {0, 12, -1, -1.028, 0},
             {0, 2, -1, 1.7569999999999999, 0},
             {0, 14, -1, -2.5459999999999998, 0},
             {0, 0, -1, 0.222, 0},
             {0, 0, -1, -0.23999999999999999, 0},
             {0, 5, -1, 0.085000000000000006, 0},
             {0, 8, -1, 0.69999999999999996, 0},
             {0, 8, -1, -0.81899999999999995, 0},
             {0, 11, -1, -2.3929999999999998, 0},
             {0, 11, -1, 1.603, 0},
             {0, 5, -1, -2.2629999999999999, 0},
             {0, 14, -1, 0.95299999999999996, 0},
             {0, 4, -1, -1.012, 0},
             {0, 9, -1, -2.7410000000000001, 0},
             {0, 0, -1, 1.8799999999999999, 0},
             {0, 9, -1, -2.8140000000000001, 0},
             {0, 9, -1, -2.2360000000000002, 0},
             {0, 4, -1, -2.4460000000000002, 0},
             {0, 4, -1, 2.8220000000000001, 0},
             {0, 9, -1, 0.89500000000000002, 0},
             {0, 2, -1, -2.2610000000000001, 0},
             {0, 4, -1, -1.1359999999999999, 0},
             {0, 14, -1, -2.9569999999999999, 0},
             {0, 7, -1, 2.5499999999999998, 0},
             {0, 4, -1, -1.4259999999999999, 0},
             {0, 3, -1, 2.0600000000000001, 0},
             {0, 7, -1, 1.028, 0},
             {0, 10, -1, 1.3520000000000001, 0}};
  s.obj_row = 14;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose row forces a column to a bound derived from an equality row that
// then holds with all its columns fixed
inline TermModel forced_to_dependent_row_bound_model() {
  TermModel s;
  s.lo = {0.28100000000000003, -3.504, -3.8530000000000002, -1e+30,
          -0.9850000000000001};
  s.up = {0.96899999999999997, 1e+30, -2.6720000000000002, 2.7919999999999998,
          1.143};
  s.x0 = {0.69499999999999995, -0.22, -2.9500000000000002, 0.28799999999999998,
          1.143};
  s.row_type = {0, 1, 0, 0, 3};
  s.rhs = {-5.0276750000000003, -0.05050599999999994, 2.7768120000000001,
           -0.014491999999999727, 0};
  s.tstart = {0, 2, 5, 6, 10, 13};
  s.terms = {
      {0, 3, -1, -2.1669999999999998, 0},  {0, 0, -1, -2.5339999999999998, 0},
      {0, 3, -1, 2.6579999999999999, 0},   {0, 4, -1, -1.6699999999999999, 0},
      {0, 4, -1, -0.19400000000000001, 0}, {0, 1, -1, -2.1659999999999999, 0},
      {0, 1, -1, -1.1599999999999999, 0},  {0, 0, -1, -0.38300000000000001, 0},
      {0, 1, -1, 2.0289999999999999, 0},   {0, 3, -1, 1.2390000000000001, 0},
      {0, 0, -1, -0.76000000000000001, 0}, {0, 2, -1, 0.27200000000000002, 0},
      {0, 4, -1, 0.060999999999999999, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// A model whose doubleton equality would hand a column its own bound back
// through the pivot
inline TermModel doubleton_chain_model() {
  TermModel s;
  s.lo = {-0.66400000000000015, -3.347, -1.5750000000000002, -3.391,
          -0.94499999999999995, -1.05,  -0.34099999999999975};
  s.up = {1e+30,
          1e+30,
          2.6999999999999997,
          -1.5029999999999999,
          0.57300000000000006,
          1e+30,
          2.4790000000000001};
  s.x0 = {3.008,
          -2.2290000000000001,
          1.9490000000000001,
          -3.194,
          0.38700000000000001,
          0.32200000000000001,
          1.9339999999999999};
  s.row_type = {2, 0, 2, 0, 2, 3};
  s.rhs = {10.613612,          -0.58604800000000001,
           3.9030119999999999, -10.28631,
           -4.808916,          0};
  s.tstart = {0, 4, 7, 9, 14, 16, 19};
  s.terms = {{0, 5, -1, 1, 0},
             {0, 2, -1, -1.1619999999999999, 0},
             {0, 2, -1, 2.0339999999999998, 0},
             {0, 6, -1, 2.988, 0},
             {0, 2, -1, 0.113, 0},
             {0, 2, -1, -0.47299999999999998, 0},
             {0, 5, -1, -1.1439999999999999, 0},
             {0, 5, -1, 1.3049999999999999, 0},
             {0, 3, -1, -2.734, 0},
             {0, 1, -1, 1.863, 0},
             {0, 6, -1, -0.88500000000000001, 0},
             {0, 1, -1, 1.425, 0},
             {0, 1, -1, 1.413, 0},
             {0, 0, -1, 1.875, 0},
             {0, 5, -1, 2.7120000000000002, 0},
             {0, 2, -1, -2.5339999999999998, 0},
             {0, 2, -1, -1.0509999999999999, 0},
             {0, 4, -1, 0.14899999999999999, 0},
             {0, 6, -1, 0.16300000000000001, 0}};
  s.obj_row = 5;
  s.opt_dir = 1;
  return s;
}

// An LP whose chain of rows tightens bounds in turn until one row is active
// on a bound it derived itself
inline TermModel own_bound_redundant_model() {
  TermModel s;
  s.lo = {-3.5949999999999998,
          -0.20000000000000001,
          2.8999999999999999,
          -5.7810000000000006,
          -2.948,
          -4.1440000000000001,
          -6.4279999999999999,
          -2.4830000000000001,
          1.006,
          0.33300000000000002};
  s.up = {0.97299999999999986,
          0.193,
          4.6449999999999996,
          1e+30,
          -2.948,
          -1.3449999999999998,
          1e+30,
          1.1320000000000001,
          1.006,
          4.1509999999999998};
  s.x0 = {-1.8380000000000001,
          -0.16,
          2.8999999999999999,
          -3.8170000000000002,
          -2.948,
          -2.1480000000000001,
          -2.081,
          -2.3639999999999999,
          1.006,
          0.46400000000000002};
  s.row_type = {0, 1, 0, 1, 0, 0, 2, 2, 1, 3};
  s.rhs = {-0.6474190000000003, 1.4154910000000005,
           -4.2657560000000005, -9.9333430000000007,
           -5.0016500000000015, 3.9519249999999988,
           -5.7836119999999989, 1.2343000000000004,
           1.1299710000000003,  0};
  s.tstart = {0, 4, 7, 8, 10, 14, 18, 22, 26, 29, 33};
  s.terms = {{0, 3, -1, 1.1140000000000001, 0},
             {0, 7, -1, -0.96999999999999997, 0},
             {0, 3, -1, -0.154, 0},
             {0, 9, -1, 1.827, 0},
             {0, 8, -1, -1.496, 0},
             {0, 7, -1, -1.7050000000000001, 0},
             {0, 3, -1, 0.34399999999999997, 0},
             {0, 4, -1, 1.4470000000000001, 0},
             {0, 3, -1, 1.579, 0},
             {0, 2, -1, -1.347, 0},
             {0, 4, -1, 2.1040000000000001, 0},
             {0, 2, -1, 2.3780000000000001, 0},
             {0, 6, -1, 2.8220000000000001, 0},
             {0, 7, -1, -2.2240000000000002, 0},
             {0, 2, -1, -1.671, 0},
             {0, 1, -1, -1.8560000000000001, 0},
             {0, 5, -1, -1.825, 0},
             {0, 2, -1, 0.69999999999999996, 0},
             {0, 8, -1, 2.032, 0},
             {0, 1, -1, 1.8400000000000001, 0},
             {0, 0, -1, 1.0269999999999999, 0},
             {0, 2, -1, -1.704, 0},
             {0, 8, -1, 2.9540000000000002, 0},
             {0, 8, -1, -0.81399999999999995, 0},
             {0, 1, -1, 0.36499999999999999, 0},
             {0, 0, -1, 1.145, 0},
             {0, 8, -1, 2.4620000000000002, 0},
             {0, 5, -1, -0.375, 0},
             {0, 7, -1, 0.872, 0},
             {0, 0, -1, -0.84499999999999997, 0},
             {0, 1, -1, 1.7010000000000001, 0},
             {0, 2, -1, -0.72899999999999998, 0},
             {0, 7, -1, 0.67900000000000005, 0}};
  s.obj_row = 9;
  s.opt_dir = -1;
  return s;
}

// A random model with a one-variable row -2.33 sin(0.79 x3) = 0.908 that
// the presolve cannot solve from the start: its search runs to the upper
// bound of x3 that row 0 derives (about 15.04), where the row still fails
// and where the solve cannot repair it; from the start (-1.946) it can.
inline TermModel kept_row_start_model() {
  TermModel s;
  s.lo = {-5.851,
          -2.5710000000000002,
          -1.9259999999999999,
          -5.7759999999999998,
          0.10000000000000001,
          -1e+30,
          2.0840000000000001,
          -2.8689999999999998,
          -4.8040000000000003,
          -4.2450000000000001,
          -1e+30,
          0.20299999999999985,
          0.10000000000000001};
  s.up = {1e+30,
          -2.5710000000000002,
          1e+30,
          1e+30,
          3.3860000000000001,
          1.774,
          1e+30,
          1.806,
          -0.98799999999999999,
          0.83299999999999996,
          1.581,
          2.2799999999999998,
          1e+30};
  s.x0 = {-0.98799999999999999,
          -2.5710000000000002,
          0.010999999999999999,
          -1.946,
          1.603,
          0.72199999999999998,
          3.5459999999999998,
          -1.544,
          -3.8610000000000002,
          -1.9930000000000001,
          0.5,
          2.2799999999999998,
          2.9540000000000002};
  s.row_type = {0, 0, 2, 2, 3};
  s.rhs = {14.905582989000003, 0.90797275442362091, 3.5561739999999995,
           8.4337672999999995, 0};
  s.tstart = {0, 4, 5, 6, 9, 22};
  s.terms = {{0, 9, -1, -0.65600000000000003, 0},
             {1, 1, -1, 1.829, 0},
             {0, 7, -1, -2.9529999999999998, 0},
             {0, 3, -1, 0.57799999999999996, 0},
             {4, 3, -1, -2.3300000000000001, 0.79000000000000004},
             {0, 12, -1, 2.4729999999999999, 0},
             {1, 7, -1, 0.95299999999999996, 0},
             {0, 8, -1, -0.73899999999999999, 0},
             {0, 8, -1, -1.2689999999999999, 0},
             {5, 0, -1, 1.671, 2.3399999999999999},
             {0, 1, -1, -0.56799999999999995, 0},
             {5, 2, -1, 0.74299999999999999, 0.61099999999999999},
             {5, 3, -1, 1.3, -0.23100000000000001},
             {5, 4, -1, 0.249, -2.7559999999999998},
             {5, 5, -1, 1.048, -1.3},
             {5, 6, -1, 1.0620000000000001, -0.32400000000000001},
             {5, 7, -1, 0.85799999999999998, -0.57899999999999996},
             {5, 8, -1, 1.0600000000000001, 1.3},
             {5, 9, -1, 1.2969999999999999, -0.93300000000000005},
             {5, 10, -1, 0.53500000000000003, 1.863},
             {0, 11, -1, -0.30099999999999999, 0},
             {5, 12, -1, 0.89100000000000001, -2.4009999999999998}};
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

// An LP whose equality row forces one column to its own lower bound and
// another to a bound derived from a second equality that shares both:
// handing the second column's reduced cost to that row reprices the first,
// whose reduced cost chose the forcing row's multiplier
inline TermModel forced_pair_reprices_chosen_model() {
  TermModel s;
  s.lo = {-0.27400000000000002, -5.7319999999999993, -0.9700000000000002,
          3.1299999999999999};
  s.up = {1e+30, 1e+30, 2.1379999999999999, 3.8519999999999999};
  s.x0 = {2.798, -3.3220000000000001, 1.004, 3.577};
  s.row_type = {0, 2, 2, 0, 3};
  s.rhs = {-3.0254500000000011, 6.1159819999999989, 2.8994759999999999,
           5.1392799999999994, 0};
  s.tstart = {0, 3, 4, 7, 10, 11};
  s.terms = {{0, 0, -1, 0.59499999999999997, 0},
             {0, 0, -1, 1.169, 0},
             {0, 3, -1, -2.3530000000000002, 0},
             {0, 2, -1, 2.7389999999999999, 0},
             {0, 1, -1, 0.34100000000000003, 0},
             {0, 1, -1, -2.8799999999999999, 0},
             {0, 1, -1, 1, 0},
             {0, 0, -1, 1, 0},
             {0, 3, -1, -1.1739999999999999, 0},
             {0, 3, -1, 2.0299999999999998, 0},
             {0, 3, -1, -0.51400000000000001, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// The same coupling of two forced columns through two rows, with a
// greater-or-equal forcing row among inequalities
inline TermModel forced_pair_reprices_chosen_ge_model() {
  TermModel s;
  s.lo = {-2.0939999999999999,
          1.9669999999999999,
          -1e+30,
          -1e+30,
          -2.8500000000000001,
          -4.9279999999999999,
          1.5940000000000001};
  s.up = {1e+30, 3.5169999999999999, 2.8069999999999999, 1.944, 1e+30, 1e+30,
          1e+30};
  s.x0 = {-1.49,
          3.2789999999999999,
          2.1040000000000001,
          0.30599999999999999,
          0.37,
          -1.464,
          2.597};
  s.row_type = {0, 2, 1, 1, 2, 1, 2, 3};
  s.rhs = {-1.265957,
           3.1953619999999994,
           -5.622058,
           -2.5951460000000006,
           -10.427919000000001,
           -3.1823739999999998,
           0.041280000000000344,
           0};
  s.tstart = {0, 1, 3, 5, 7, 9, 10, 11, 12};
  s.terms = {{0, 2, -1, -0.45100000000000001, 0},
             {0, 4, -1, 1.6850000000000001, 0},
             {0, 3, -1, 1.323, 0},
             {0, 4, -1, -2.6280000000000001, 0},
             {0, 6, -1, -2.9169999999999998, 0},
             {0, 4, -1, 2.395, 0},
             {0, 6, -1, -2.1840000000000002, 0},
             {0, 1, -1, -2.1850000000000001, 0},
             {0, 6, -1, -1.7210000000000001, 0},
             {0, 0, -1, 0.621, 0},
             {0, 5, -1, 1.23, 0},
             {0, 1, -1, 0.47999999999999998, 0}};
  s.obj_row = 7;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose inequality row forces a column to a lower bound derived from a
// row that later implies a bound on a third column, which sits at its own
// bound: the forced column's reduced cost belongs to that row
inline TermModel forced_to_implied_row_bound_model() {
  TermModel s;
  s.lo = {-2.1640000000000001, -2.1589999999999998, -6.5650000000000004};
  s.up = {1e+30, 0.68600000000000039, 1e+30};
  s.x0 = {-0.78000000000000003, -2.1589999999999998, -2.9580000000000002};
  s.row_type = {2, 1, 3};
  s.rhs = {-8.6221519999999998, -2.5413660000000009, 0};
  s.tstart = {0, 2, 4, 5};
  s.terms = {{0, 2, -1, 0.77000000000000002, 0},
             {0, 1, -1, 2.6179999999999999, 0},
             {0, 2, -1, 0.86199999999999999, 0},
             {0, 0, -1, -0.36199999999999999, 0},
             {0, 1, -1, 0.78700000000000003, 0}};
  s.obj_row = 2;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// A nonlinear model whose forcing row pushes a column to a bound derived
// from a row solved for a second column, itself at a bound derived from a
// row that implies a bound on a third column at its own bound: the reduced
// cost is handed along the chain
inline TermModel forced_chain_through_implied_row_model() {
  TermModel s;
  s.lo = {0.10000000000000001,
          0.372,
          -0.13200000000000001,
          -1e+30,
          -1e+30,
          0.10000000000000001,
          -0.53499999999999992,
          0.10000000000000001,
          0.86599999999999988,
          3.331};
  s.up = {3.0619999999999998,
          1.8780000000000001,
          -0.13200000000000001,
          7.0570000000000004,
          -1.1720000000000002,
          7.125,
          1e+30,
          0.84600000000000009,
          2.5019999999999998,
          3.331};
  s.x0 = {2.1850000000000001,
          1.7110000000000001,
          -0.13200000000000001,
          3.5830000000000002,
          -3.4849999999999999,
          3.851,
          0.72199999999999998,
          0.67400000000000004,
          1.157,
          3.331};
  s.row_type = {0, 0, 2, 0, 3};
  s.rhs = {0.26260300000000036, 4.7329097203620005, -3.1680221080000006,
           2.7136330000000006, 0};
  s.tstart = {0, 4, 5, 10, 15, 25};
  s.terms = {{0, 2, -1, -2.8900000000000001, 0},
             {0, 4, -1, 1.8169999999999999, 0},
             {0, 6, -1, -1.611, 0},
             {0, 3, -1, 2.4060000000000001, 0},
             {6, 3, -1, 0.13800000000000001, 0},
             {0, 3, -1, -2.52, 0},
             {0, 0, -1, -1.802, 0},
             {2, 3, 2, -1.569, 0},
             {0, 4, -1, -1.2789999999999999, 0},
             {0, 4, -1, -1.7450000000000001, 0},
             {0, 6, -1, 2.2850000000000001, 0},
             {0, 1, -1, -0.54300000000000004, 0},
             {0, 3, -1, 0.95799999999999996, 0},
             {0, 8, -1, -1.302, 0},
             {0, 1, -1, 0.56799999999999995, 0},
             {0, 0, -1, -0.184, 0},
             {0, 1, -1, -0.18099999999999999, 0},
             {0, 2, -1, 1.071, 0},
             {5, 3, -1, 1.0640000000000001, 0.80700000000000005},
             {5, 4, -1, 0.46999999999999997, -2.5379999999999998},
             {5, 5, -1, 1.226, -1.3320000000000001},
             {5, 6, -1, 1.032, -0.0040000000000000001},
             {5, 7, -1, 0.58199999999999996, 2.9750000000000001},
             {5, 8, -1, 1.4790000000000001, 2.8039999999999998},
             {5, 9, -1, 1.524, 1.319}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose two-column equality, placed at the back of the row order,
// derives a bound from a bound of an inequality that in turn relies on the
// equality's own bound: the inequality, binding at the optimum, stays in
// the replay order
inline TermModel back_row_pair_model() {
  TermModel s;
  s.lo = {0.66700000000000004, -3.3519999999999999, -1e+30, -3.855, -1e+30};
  s.up = {1e+30, 1e+30, 3.0619999999999998, 1e+30, -2.2610000000000001};
  s.x0 = {0.97999999999999998, 0.75700000000000001, -0.77200000000000002,
          -3.4460000000000002, -3.7999999999999998};
  s.row_type = {2, 2, 2, 0, 3};
  s.rhs = {9.4019489999999983, 5.7552219999999981, 4.8730500000000001,
           -3.0276270000000003, 0};
  s.tstart = {0, 4, 9, 13, 15, 16};
  s.terms = {{0, 2, -1, 2.5019999999999998, 0},
             {0, 3, -1, -2.7719999999999998, 0},
             {0, 0, -1, -1.395, 0},
             {0, 1, -1, -0.57599999999999996, 0},
             {0, 4, -1, 1.0429999999999999, 0},
             {0, 0, -1, 1.2769999999999999, 0},
             {0, 4, -1, 1.8240000000000001, 0},
             {0, 2, -1, -0.71299999999999997, 0},
             {0, 3, -1, -2.6019999999999999, 0},
             {0, 4, -1, -0.39200000000000002, 0},
             {0, 4, -1, -1.2030000000000001, 0},
             {0, 0, -1, 0.92000000000000004, 0},
             {0, 0, -1, -0.32500000000000001, 0},
             {0, 2, -1, -0.193, 0},
             {0, 0, -1, -1.357, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// An LP of equalities whose derived bounds rest on each other: the row
// whose bound is checked first is left a column at it by the other
inline TermModel bound_rows_checked_twice_model() {
  TermModel s;
  s.lo = {-1e+30, -3.1400000000000001, -1e+30, -1e+30};
  s.up = {1.0920000000000001, 1e+30, 1.2690000000000001, 0.26600000000000001};
  s.x0 = {-0.56299999999999994, -0.44900000000000001, -1.405, -1.984};
  s.row_type = {0, 0, 0, 3};
  s.rhs = {2.8785380000000003, -4.354254000000001, -0.41064100000000003, 0};
  s.tstart = {0, 2, 4, 7, 8};
  s.terms = {{0, 2, -1, -2.3820000000000001, 0},
             {0, 1, -1, 1.0269999999999999, 0},
             {0, 3, -1, 1.431, 0},
             {0, 2, -1, 1.05, 0},
             {0, 3, -1, -1.0680000000000001, 0},
             {0, 0, -1, 0.182, 0},
             {0, 2, -1, 1.629, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 3;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose inequality row forces a column to a bound that a two-column
// post equality passed to it from the column it is solved for: the forced
// column's reduced cost belongs to the post row
inline TermModel forced_to_post_pair_bound_model() {
  TermModel s;
  s.lo = {0.35299999999999998, 1.7510000000000001, 0.40799999999999997,
          -4.1829999999999998, -5.1909999999999998};
  s.up = {1e+30, 1e+30, 1e+30, -0.45100000000000007, -0.084000000000000075};
  s.x0 = {1.952, 3.0680000000000001, 1.875, -2.633, -3.2000000000000002};
  s.row_type = {2, 2, 2, 0, 3};
  s.rhs = {4.5447579999999999, -5.7734629999999996, -1.0396259999999995,
           -6.8209670000000004, 0};
  s.tstart = {0, 2, 4, 6, 8, 9};
  s.terms = {{0, 0, -1, 0.73899999999999999, 0},
             {0, 3, -1, -1.627, 0},
             {0, 4, -1, 2.5960000000000001, 0},
             {0, 3, -1, 0.91100000000000003, 0},
             {0, 1, -1, -0.374, 0},
             {0, 1, -1, -0.253, 0},
             {0, 3, -1, 2.887, 0},
             {0, 2, -1, 1.913, 0},
             {0, 3, -1, -1.784, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// A nonlinear model with a column forced to a bound passed to it by a
// two-column post equality
inline TermModel nonlinear_forced_to_post_pair_bound_model() {
  TermModel s;
  s.lo = {-2.8490000000000002,
          0.51999999999999991,
          -1e+30,
          -2.5659999999999998,
          -2.766,
          3.6840000000000002,
          -1e+30};
  s.up = {1e+30,
          1e+30,
          0.77699999999999991,
          1e+30,
          1e+30,
          5.9470000000000001,
          2.2750000000000004};
  s.x0 = {0.60999999999999999,  1.911,  -0.80700000000000005,
          -0.83699999999999997, -2.766, 4.4199999999999999,
          -1.1100000000000001};
  s.row_type = {0, 0, 0, 3};
  s.rhs = {-1.6575909839999996, -5.9137079999999997, -0.5939709999999998, 0};
  s.tstart = {0, 4, 5, 7, 14};
  s.terms = {{0, 4, -1, 1.018, 0},
             {5, 4, -1, 0.064000000000000001, -1.9530000000000001},
             {0, 5, -1, 1.254, 0},
             {0, 2, -1, 2.9369999999999998, 0},
             {0, 4, -1, 2.1379999999999999, 0},
             {0, 3, -1, 1, 0},
             {0, 2, -1, -1.653, 0},
             {5, 0, -1, 0.35199999999999998, -0.55200000000000005},
             {5, 1, -1, 1.0249999999999999, -2.6139999999999999},
             {5, 2, -1, 1.542, -2.8860000000000001},
             {5, 3, -1, 1.1870000000000001, -0.54800000000000004},
             {5, 4, -1, 1.107, -1.415},
             {0, 5, -1, 1.1639999999999999, 0},
             {5, 6, -1, 1.6140000000000001, -1.155}};
  s.obj_row = 3;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose forcing row pushes a column to a bound derived from a row
// left with all its columns fixed, one of them solved for by a third row:
// the reduced cost handed to the second row reaches the third
inline TermModel forced_to_dependent_row_of_solved_column_model() {
  TermModel s;
  s.lo = {1.575, 3.6600000000000001, -2.3169999999999997, 2.9210000000000003};
  s.up = {4.2359999999999998, 4.3230000000000004, 1e+30, 7.3810000000000002};
  s.x0 = {3.052, 4.2990000000000004, 0.47099999999999997, 3.3660000000000001};
  s.row_type = {0, 0, 1, 0, 3};
  s.rhs = {3.9679830000000003, -12.063064000000001, -4.5927000000000007,
           -1.0457929999999998, 0};
  s.tstart = {0, 3, 5, 7, 10, 11};
  s.terms = {{0, 2, -1, -2.4319999999999999, 0},
             {0, 0, -1, 0.88100000000000001, 0},
             {0, 1, -1, 1.018, 0},
             {0, 3, -1, -2.9540000000000002, 0},
             {0, 2, -1, -1.1579999999999999, 0},
             {0, 0, -1, -2.98, 0},
             {0, 0, -1, 0.064000000000000001, 0},
             {0, 1, -1, 0.68600000000000005, 0},
             {0, 3, -1, -2.1219999999999999, 0},
             {0, 0, -1, 2.9950000000000001, 0},
             {0, 1, -1, -1.8540000000000001, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose forced column hands its reduced cost to a row solved for a
// column whose two derived bounds coincide: the column passes it on at the
// bound its sign points to
inline TermModel forced_chain_to_coinciding_bounds_model() {
  TermModel s;
  s.lo = {-2.3650000000000002, -1e+30, -1e+30, 0.53000000000000025, -1e+30};
  s.up = {-0.63500000000000023, 0.28200000000000003, 4.1070000000000002, 1e+30,
          4.9459999999999997};
  s.x0 = {-2.1440000000000001, -3.399, 2.2789999999999999, 4.8300000000000001,
          2.8809999999999998};
  s.row_type = {1, 2, 2, 0, 1, 3};
  s.rhs = {-3.2775300000000001, 2.1924159999999993, 10.144080000000001,
           8.0086480000000009,  6.0705289999999996, 0};
  s.tstart = {0, 2, 4, 5, 8, 10, 11};
  s.terms = {{0, 3, -1, -1.919, 0},
             {0, 1, -1, -1.627, 0},
             {0, 0, -1, 1.03, 0},
             {0, 1, -1, -2.609, 0},
             {0, 2, -1, 2.895, 0},
             {0, 1, -1, -1.6839999999999999, 0},
             {0, 2, -1, -1.2170000000000001, 0},
             {0, 2, -1, 2.6499999999999999, 0},
             {0, 2, -1, 1.5349999999999999, 0},
             {0, 4, -1, 0.86699999999999999, 0},
             {0, 0, -1, -0.70599999999999996, 0}};
  s.obj_row = 5;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose forcing row pushes a column to a value both of whose bounds
// an equality of the reduced model derived: that row takes the column's
// reduced cost, its other columns staying at their own bounds
inline TermModel forced_to_internal_row_bound_model() {
  TermModel s;
  s.lo = {0.98199999999999998,
          -0.27100000000000002,
          -1e+30,
          -0.20400000000000007,
          -1e+30,
          -1e+30,
          -7.0609999999999999};
  s.up = {2.25,
          1e+30,
          -3.2530000000000001,
          1.7469999999999999,
          -2.2549999999999999,
          0.073999999999999844,
          -3.9929999999999999};
  s.x0 = {1.206,
          0.086999999999999994,
          -4.2300000000000004,
          -0.126,
          -4.1609999999999996,
          -2.1000000000000001,
          -3.9929999999999999};
  s.row_type = {0, 2, 0, 0, 3};
  s.rhs = {4.2786080000000002, 17.223213999999999, -11.491057,
           3.7574999999999998, 0};
  s.tstart = {0, 3, 6, 10, 11, 12};
  s.terms = {{0, 4, -1, -2.5510000000000002, 0},
             {0, 1, -1, 1.119, 0},
             {0, 3, -1, -1.278, 0},
             {0, 5, -1, -2.0659999999999998, 0},
             {0, 6, -1, -1.8700000000000001, 0},
             {0, 4, -1, -1.982, 0},
             {0, 2, -1, 1.359, 0},
             {0, 0, -1, 0.86199999999999999, 0},
             {0, 3, -1, -0.115, 0},
             {0, 6, -1, 2.23, 0},
             {0, 0, -1, 1.6699999999999999, 0},
             {0, 3, -1, 0.61799999999999999, 0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// A model whose two-column post equality passes a column the bound that an
// inequality implies on the pivot, while the equality and another row
// derive bounds on each other (so the record of the post row's bound is
// cleared and the interval kept with the post action restores it): the
// column ends at that bound, and its reduced cost belongs to the post row
// and, through the pivot, to the inequality
inline TermModel post_pair_interval_bound_model() {
  TermModel s;
  s.lo = {-1e+30, -1e+30, -1e+30, -0.755, -1e+30, -1e+30};
  s.up = {1e+30, 1e+30, 2.941, 1e+30, 1e+30, 1e+30};
  s.x0 = {2.789, 0.808, 2.702, 0.662, 1.961, 1.927};
  s.row_type = {1, 0, 2, 0, 3};
  s.rhs = {-6.644079, -12.307169000000002, 5.446342574999999,
           7.0288829999999995, 0.0};
  s.tstart = {0, 1, 4, 6, 8, 9};
  s.terms = {{0, 1, -1, -2.469, 0.0},   {0, 3, -1, 1.706, 0.0},
             {0, 0, -1, -2.176, 0.0},   {0, 2, -1, -2.059, 0.0},
             {0, 5, -1, 1.559, 0.0},    {5, 4, -1, 1.175, 1.115},
             {0, 0, -1, 2.787, 0.0},    {0, 1, -1, -0.262, 0.0},
             {5, 2, -1, -1.019, -2.711}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// A model whose column is fixed where the upper bound an equality derived
// (the equality then solved for a column at its own bound) meets the lower
// bound an inequality implies: the fixed column's reduced cost points to the
// upper bound and belongs to the equality, whose column takes it at its bound
inline TermModel fixed_at_met_bounds_model() {
  TermModel s;
  s.lo = {0.61, -1e+30, -1e+30};
  s.up = {1e+30, 1e+30, 1e+30};
  s.x0 = {2.255, 1.336, 0.709};
  s.row_type = {0, 0, 1, 3};
  s.rhs = {-2.204281, 0.2497042247486594, -2.488896, 0.0};
  s.tstart = {0, 2, 3, 5, 6};
  s.terms = {{0, 0, -1, -1.885, 0.0}, {0, 2, -1, -2.391, 0.0},
             {7, 1, -1, 0.862, 0.0},  {0, 1, -1, -2.061, 0.0},
             {0, 2, -1, 0.6, 0.0},    {5, 2, -1, 1.747, 2.825}};
  s.obj_row = 3;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// As above, the fixed column's reduced cost pointing to the lower bound,
// derived by a row solved for a column later
inline TermModel fixed_at_met_bounds_lower_model() {
  TermModel s;
  s.lo = {-1e+30, -1e+30, 1.566, -1e+30, -1e+30, -2.765};
  s.up = {1.52, 5.765, 1e+30, 3.472, 1e+30, 1e+30};
  s.x0 = {0.159, 1.678, 2.181, 2.885, -1.624, -0.84};
  s.row_type = {0, 1, 0, 1, 3};
  s.rhs = {8.003745, 2.9095799440000016, -2.4724659999999994,
           -7.155111232752997, 0.0};
  s.tstart = {0, 2, 4, 6, 8, 9};
  s.terms = {{0, 5, -1, -1.301, 0.0}, {0, 0, -1, 2.899, 0.0},
             {0, 1, -1, -2.267, 0.0}, {6, 0, -1, 2.443, 0.0},
             {0, 2, -1, 1.117, 0.0},  {0, 1, -1, -1.688, 0.0},
             {6, 1, -1, -1.253, 0.0}, {2, 3, 4, -2.382, 0.0},
             {5, 4, -1, 0.721, 2.006}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose column sits at its lower bound and, 3.4e-10 above, at the
// upper bound a post equality derived for it: the repair of another derived
// bound turns the sign of its reduced cost, and it changes sides as a fixed
// column does (the repair stopping there left the row's multiplier behind)
inline TermModel at_both_close_bounds_model() {
  TermModel s;
  s.lo = {-1e+30, -1e+30, -1e+30, 0.588};
  s.up = {2.364000000395167, 2.108, 0.5900000009916022, 1e+30};
  s.x0 = {2.364, 0.988, 0.5900000009916022, 0.588};
  s.row_type = {1, 0, 3};
  s.rhs = {10.70534, -0.994286, 0.0};
  s.tstart = {0, 3, 5, 6};
  s.terms = {{0, 1, -1, 2.962, 0.0}, {0, 3, -1, 0.793, 0.0},
             {0, 0, -1, 1.69, 0.0},  {0, 3, -1, -2.587, 0.0},
             {0, 2, -1, 0.893, 0.0}, {0, 1, -1, -1.025, 0.0}};
  s.obj_row = 2;
  s.obj_var = -1;
  s.opt_dir = 1;
  return s;
}

// An LP of one equality whose repair of a derived bound meets a column it
// cannot place (one in a range 1e-9 wide, away from both its bounds): the
// row's multiplier still changes with the reduced costs already revised
inline TermModel repair_meets_unplaced_column_model() {
  TermModel s;
  s.lo = {-1e+30, 1.875, -1.9820000004010423};
  s.up = {2.697, 1e+30, -1.9819999994010422};
  s.x0 = {0.715, 2.92, -1.982};
  s.row_type = {0, 3};
  s.rhs = {2.107659, 0.0};
  s.tstart = {0, 3, 4};
  s.terms = {{0, 0, -1, 1.0, 0.0},
             {0, 2, -1, -1.887, 0.0},
             {0, 1, -1, -2.309, 0.0},
             {0, 1, -1, -0.153, 0.0}};
  s.obj_row = 1;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// An LP whose forced column hands its reduced cost to the row solved for a
// column that sits at a bound implied on it by another row, whose undo
// called that row redundant while the column was basic: the implied row
// takes the reduced cost after all
inline TermModel handed_to_own_implied_bound_model() {
  TermModel s;
  s.lo = {-1e+30, -3.848000000720982, -1e+30, -1e+30, -1e+30};
  s.up = {-0.627, -3.8479999997209817, -2.071, 1e+30, 1e+30};
  s.x0 = {-0.627, -3.8479999997209817, -2.47, -1.012, 1.504};
  s.row_type = {2, 1, 1, 2, 3};
  s.rhs = {2.6941260000000002, -1.284644, 6.932284, 8.993364, 0.0};
  s.tstart = {0, 2, 4, 8, 11, 12};
  s.terms = {
      {0, 0, -1, -0.532, 0.0}, {0, 4, -1, 1.982, 0.0},  {0, 4, -1, -2.28, 0.0},
      {0, 3, -1, -1.049, 0.0}, {0, 3, -1, -1.202, 0.0}, {0, 0, -1, 0.226, 0.0},
      {0, 2, -1, 0.49, 0.0},   {0, 1, -1, -1.676, 0.0}, {0, 4, -1, -2.28, 0.0},
      {0, 3, -1, -1.049, 0.0}, {0, 1, -1, -2.671, 0.0}, {0, 3, -1, 0.306, 0.0}};
  s.obj_row = 4;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// Linear models with a third of the coefficients at 1e8-1e10 and bounds at
// +-1e14 that the presolve once called infeasible (or left a post-
// triangular pivot at a bound hit) from rounding alone.

inline TermModel scaled_pair_bound_model() {
  TermModel s;
  s.lo = {-5.867, 1.5029999999999999,  -100000000000000, 0.871,
          -1e+30, -1.6559999999999999, -1e+30,           -3.0590000000000002,
          -3.29,  -3.1629999999999998};
  s.up = {100000000000000,
          1e+30,
          -0.81899999999999995,
          100000000000000,
          2.766,
          -1.6559999999999999,
          -0.042000000000000037,
          -2.3450000000000002,
          -3.0790000000000002,
          100000000000000};
  s.x0 = {-2.6890000000000001,  1.9790000000000001,   -3.9470000000000001,
          2.9910000000000001,   0.081000000000000003, -1.6559999999999999,
          -0.48799999999999999, -2.7389999999999999,  -3.2189999999999999,
          -3.1629999999999998};
  s.row_type = {0, 0, 0, 2, 0, 2, 0, 3};
  s.rhs = {-3144885771.8457508,
           -696908643.52419353,
           -1.3092519999999999,
           3221261425.0400014,
           -1337854151.7163417,
           -9730987302.0810127,
           -0.501,
           0};
  s.tstart = {0, 3, 5, 7, 9, 12, 16, 17, 18};
  s.terms = {{0, 3, -1, 2.9060000000000001, 0},
             {0, 0, -1, -418269595.65821117, 0},
             {0, 2, -1, 1061919510.6710699, 0},
             {0, 4, -1, 2.5089999999999999, 0},
             {0, 0, -1, 278540625.66184795, 0},
             {0, 7, -1, 1.7949999999999999, 0},
             {0, 7, -1, -1.367, 0},
             {0, 9, -1, -1018419673.0646513, 0},
             {0, 6, -1, 0.53500000000000003, 0},
             {0, 2, -1, 1.5920000000000001, 0},
             {0, 5, -1, 807882933.26996136, 0},
             {0, 8, -1, 2.5779999999999998, 0},
             {0, 7, -1, -0.51400000000000001, 0},
             {0, 3, -1, 0.51700000000000002, 0},
             {0, 0, -1, 3889283496.1761341, 0},
             {0, 1, -1, 0.83199999999999996, 0},
             {0, 4, -1, -0.66800000000000004, 0},
             {0, 5, -1, -1.806, 0}};
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

inline TermModel scaled_pair_post_model() {
  TermModel s;
  s.lo = {-100000000000000, 0.752, -1e+30};
  s.up = {-3.5859999999999999, 1.3359999999999999, -3.7010000000000001};
  s.x0 = {-5.1520000000000001, 0.91800000000000004, -5.0880000000000001};
  s.row_type = {1, 0, 3};
  s.rhs = {29512379239.735802, -62983219.504901104, 0};
  s.tstart = {0, 1, 3, 4};
  s.terms = {{0, 2, -1, -7974163534.3787632, 0},
             {0, 1, -1, -83754267.160485506, 0},
             {0, 0, -1, 2.956, 0},
             {0, 1, -1, 1.3700000000000001, 0}};
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

inline TermModel scaled_post_bound_model() {
  TermModel s;
  s.lo = {-100000000000000,
          -2.8710000000000004,
          -100000000000000,
          -0.879,
          -2.5499999999999998,
          -0.84199999999999997,
          -5.165,
          0.35699999999999998,
          -1e+30,
          -6.0289999999999999,
          -3.5430000000000001,
          3.427};
  s.up = {3.1309999999999998,
          0.73999999999999999,
          -1.2769999999999999,
          1e+30,
          0.19000000000000039,
          1e+30,
          -0.77900000000000036,
          100000000000000,
          -0.14399999999999991,
          100000000000000,
          1e+30,
          3.427};
  s.x0 = {3.0369999999999999,
          -0.69899999999999995,
          -1.3180000000000001,
          -0.153,
          -2.5499999999999998,
          -0.36099999999999999,
          -3.6680000000000001,
          0.748,
          -3.4740000000000002,
          -3.802,
          -2.839,
          3.427};
  s.row_type = {2, 1, 2, 0, 1, 0, 2, 1, 3};
  s.rhs = {-0.53531099999999998, 847193924.5274744,  1817337800.3732443,
           -0.81360299999999997, 5.2279020000000003, -2094958276.0349529,
           2268132340.792182,    1813509483.2100005, 0};
  s.tstart = {0, 1, 4, 8, 9, 11, 17, 20, 23, 26};
  s.terms = {{0, 3, -1, 0.60899999999999999, 0},
             {0, 1, -1, 1.488, 0},
             {0, 0, -1, 270582536.77818733, 0},
             {0, 4, -1, -0.78700000000000003, 0},
             {0, 8, -1, -0.38300000000000001, 0},
             {0, 9, -1, -0.55800000000000005, 0},
             {0, 3, -1, -2067506025.2846501, 0},
             {0, 7, -1, -0.30499999999999999, 0},
             {0, 7, -1, -2.2789999999999999, 0},
             {0, 8, -1, -0.46800000000000003, 0},
             {0, 8, -1, -2.0430000000000001, 0},
             {0, 7, -1, -2.2749999999999999, 0},
             {0, 7, -1, -1.8069999999999999, 0},
             {0, 1, -1, 0.79400000000000004, 0},
             {0, 11, -1, -451130065.60384017, 0},
             {0, 1, -1, -741804777.22749639, 0},
             {0, 10, -1, 1.829, 0},
             {0, 2, -1, -2.7549999999999999, 0},
             {0, 0, -1, 724411474.28194916, 0},
             {0, 6, -1, -2.698, 0},
             {0, 4, -1, -332105132.61529368, 0},
             {0, 6, -1, 0.624, 0},
             {0, 5, -1, 1524670973.7063622, 0},
             {0, 4, -1, -0.47799999999999998, 0},
             {0, 6, -1, -0.095000000000000001, 0},
             {0, 11, -1, -1.0720000000000001, 0}};
  s.obj_row = 8;
  s.opt_dir = 1;
  return s;
}

inline TermModel scaled_solved_value_model() {
  TermModel s;
  s.lo = {-4.1029999999999998,
          -2.105,
          -5.2960000000000003,
          -100000000000000,
          0.40799999999999997,
          -100000000000000,
          1.4089999999999998,
          -100000000000000,
          3.169,
          -100000000000000,
          -1e+30,
          -2.8680000000000003,
          -1e+30,
          -1e+30,
          0.77000000000000013,
          -4.0880000000000001};
  s.up = {-1.8249999999999997,
          100000000000000,
          -3.9510000000000001,
          1.0840000000000001,
          0.70099999999999996,
          -1.008,
          100000000000000,
          4.3520000000000003,
          5.5579999999999998,
          2.573,
          -2.282,
          100000000000000,
          1.6850000000000001,
          1.4139999999999999,
          100000000000000,
          1e+30};
  s.x0 = {-4.056,
          -1.8149999999999999,
          -4.7759999999999998,
          -1.0289999999999999,
          0.40799999999999997,
          -1.871,
          3.3069999999999999,
          2.4009999999999998,
          5.1269999999999998,
          2.448,
          -3.3769999999999998,
          -0.42099999999999999,
          0.20999999999999999,
          1.4139999999999999,
          1.7110000000000001,
          -1.9339999999999999};
  s.row_type = {2, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 2, 0, 0, 3};
  s.rhs = {0.48102400000000001, -11437557168.910797, -1338950405.8121896,
           5.3577570000000003,  3.5771550000000003,  9528223529.6788273,
           2611450587.9969273,  883608081.15190804,  0.0097690000000000277,
           -5590294328.1112185, -29724021752.909019, 17946008792.696602,
           -2.6606750000000003, -1.358784,           0};
  s.tstart = {0, 1, 3, 8, 10, 13, 17, 21, 26, 28, 33, 34, 38, 40, 41, 42};
  s.terms = {{0, 5, -1, 0.247, 0},
             {0, 2, -1, 2.1600000000000001, 0},
             {0, 5, -1, 11346782897.199043, 0},
             {0, 10, -1, 2.3900000000000001, 0},
             {0, 11, -1, 992829917.83321917, 0},
             {0, 14, -1, 350699257.98909146, 0},
             {0, 13, -1, -1.6339999999999999, 0},
             {0, 4, -1, 2.601, 0},
             {0, 6, -1, 0.41199999999999998, 0},
             {0, 9, -1, 1.645, 0},
             {0, 11, -1, 1.4650000000000001, 0},
             {0, 1, -1, -2.4820000000000002, 0},
             {0, 11, -1, -0.98999999999999999, 0},
             {0, 2, -1, -2.8769999999999998, 0},
             {0, 14, -1, 5454578442.2966137, 0},
             {0, 4, -1, -1.6160000000000001, 0},
             {0, 4, -1, 479019127.94515377, 0},
             {0, 6, -1, 1.2010000000000001, 0},
             {0, 7, -1, 1893727763.5273569, 0},
             {0, 13, -1, 2.3839999999999999, 0},
             {0, 0, -1, 1.345, 0},
             {0, 11, -1, -248489481.37680468, 0},
             {0, 1, -1, 2.492, 0},
             {0, 3, -1, 1.9179999999999999, 0},
             {0, 3, -1, -0.42399999999999999, 0},
             {0, 10, -1, -174543439.73948747, 0},
             {0, 2, -1, 0.221, 0},
             {0, 12, -1, 0.52400000000000002, 0},
             {0, 8, -1, 153441653.80124149, 0},
             {0, 2, -1, 1585958106.2394884, 0},
             {0, 8, -1, 2.6629999999999998, 0},
             {0, 11, -1, -0.23200000000000001, 0},
             {0, 3, -1, -508758212.33174223, 0},
             {0, 2, -1, 7523164199.6732521, 0},
             {0, 10, -1, 8844343311.3494835, 0},
             {0, 1, -1, -732671135.10524809, 0},
             {0, 12, -1, 0.113, 0},
             {0, 6, -1, 13474552221.689014, 0},
             {0, 13, -1, 1, 0},
             {0, 15, -1, 1.347, 0},
             {0, 5, -1, 1.3480000000000001, 0},
             {0, 4, -1, -0.16300000000000001, 0}};
  s.obj_row = 14;
  s.opt_dir = -1;
  return s;
}

inline TermModel scaled_solved_chain_model() {
  TermModel s;
  s.lo = {-1e+30,
          -2.843,
          -2.8529999999999998,
          2.419,
          -4.2170000000000005,
          0.27800000000000002,
          -2.2930000000000001};
  s.up = {1.3129999999999999,  100000000000000,      1e+30,
          100000000000000,     -0.76600000000000001, 0.27800000000000002,
          -0.33399999999999996};
  s.x0 = {-1.526,
          -2.528,
          0.045999999999999999,
          3.5939999999999999,
          -1.25,
          0.27800000000000002,
          -0.40600000000000003};
  s.row_type = {0, 1, 0, 0, 2, 0, 3};
  s.rhs = {10120554154.589449,
           665062005.53629661,
           1.6375000000000002,
           2353855443.0516601,
           -14871226660.427998,
           -678480767.13257515,
           0};
  s.tstart = {0, 5, 10, 11, 13, 18, 22, 25};
  s.terms = {
      {0, 1, -1, -0.76200000000000001, 0}, {0, 1, -1, 1.462, 0},
      {0, 4, -1, -5354372227.8034229, 0},  {0, 3, -1, 1416944552.1784151, 0},
      {0, 5, -1, -0.41299999999999998, 0}, {0, 5, -1, -0.108, 0},
      {0, 3, -1, 2.5569999999999999, 0},   {0, 5, -1, -2.601, 0},
      {0, 0, -1, -363620558.52814579, 0},  {0, 2, -1, 1.2310000000000001, 0},
      {0, 4, -1, -1.3100000000000001, 0},  {0, 3, -1, 1.748, 0},
      {0, 4, -1, -1883084351.0585983, 0},  {0, 1, -1, -473435355.21372098, 0},
      {0, 0, -1, -0.58599999999999997, 0}, {0, 3, -1, 2.3849999999999998, 0},
      {0, 4, -1, 12854456996.412495, 0},   {0, 5, -1, -2.992, 0},
      {0, 6, -1, 517529186.2295112, 0},    {0, 1, -1, 0.871, 0},
      {0, 5, -1, -2.9609999999999999, 0},  {0, 1, -1, 0.38, 0},
      {0, 4, -1, -1.1519999999999999, 0},  {0, 5, -1, 1.363, 0},
      {0, 6, -1, -0.94399999999999995, 0}};
  s.obj_row = 6;
  s.opt_dir = 1;
  return s;
}

inline TermModel scaled_implied_bound_model() {
  TermModel s;
  s.lo = {-2.302,
          1.0089999999999999,
          -1.212,
          -100000000000000,
          -1e+30,
          -1e+30,
          -1.6430000000000002,
          -2.5899999999999999,
          -100000000000000,
          -6.7119999999999997};
  s.up = {-1.9970000000000001,
          1.0089999999999999,
          -1.212,
          6.835,
          1.577,
          2.915,
          0.81999999999999995,
          1e+30,
          1.8340000000000001,
          -3.077};
  s.x0 = {-2.302,
          1.0089999999999999,
          -1.212,
          2.7989999999999999,
          0.628,
          2.6869999999999998,
          -0.39300000000000002,
          -0.76000000000000001,
          0.47599999999999998,
          -3.419};
  s.row_type = {2, 2, 1, 0, 2, 2, 2, 1, 3};
  s.rhs = {698736438.50829053,
           -3687145854.8406367,
           0.027159999999999851,
           24279270396.798992,
           1.363111,
           -944364560.54348075,
           1285298554.2152457,
           7312988585.5365448,
           0};
  s.tstart = {0, 4, 8, 9, 14, 15, 19, 22, 26, 30};
  s.terms = {{0, 3, -1, -2.1230000000000002, 0},
             {0, 3, -1, -1.3660000000000001, 0},
             {0, 5, -1, 293890712.48662114, 0},
             {0, 0, -1, 68616410.232059613, 0},
             {0, 1, -1, 331131121.48259079, 0},
             {0, 3, -1, -1092436063.8998897, 0},
             {0, 7, -1, 2.6880000000000002, 0},
             {0, 4, -1, 0.45900000000000002, 0},
             {0, 7, -1, -0.624, 0},
             {0, 7, -1, -8960105202.2456226, 0},
             {0, 4, -1, -2.4900000000000002, 0},
             {0, 9, -1, 2.5579999999999998, 0},
             {0, 3, -1, -295607455.99161881, 0},
             {0, 9, -1, -702219363.10876834, 0},
             {0, 9, -1, -0.443, 0},
             {0, 7, -1, -1.8109999999999999, 0},
             {0, 4, -1, -0.46400000000000002, 0},
             {0, 5, -1, -323967261.12324178, 0},
             {0, 9, -1, -0.090999999999999998, 0},
             {0, 3, -1, 1.6499999999999999, 0},
             {0, 2, -1, -606129427.64067924, 0},
             {0, 1, -1, 545757861.09127104, 0},
             {0, 0, -1, 2.6880000000000002, 0},
             {0, 5, -1, 2508743941.4042449, 0},
             {0, 5, -1, 1.1759999999999999, 0},
             {0, 8, -1, 1.2809999999999999, 0},
             {0, 0, -1, -0.58299999999999996, 0},
             {0, 2, -1, 1.2929999999999999, 0},
             {0, 6, -1, 1.9419999999999999, 0},
             {0, 9, -1, 0.99399999999999999, 0}};
  s.obj_row = 8;
  s.opt_dir = -1;
  return s;
}

// An LP whose two equalities share a free column and a column that one of
// them was solved for, sitting at its own upper bound: the free column is
// forced to the bound the other equality derived, and the reduced cost it
// hands to that row reaches the solved column, which keeps it at its bound
// (handed on to its own row it came back to the free column)
inline TermModel free_column_in_solved_pair_model() {
  TermModel s;
  s.lo = {-2.73,
          -0.353,
          -3.9,
          -1e+30,
          -2.362855774987241,
          -1e+30,
          -1e+30,
          -3.7160150837160586};
  s.up = {2.54,  3.96, 1e+30, 3.4418519922285293, 1e+30, 3.64985397259096,
          1e+30, 1.38};
  s.x0 = {-2.73, 3.96, -2.15, 2.44, -2.36, 3.65, -5.39, -1.96};
  s.row_type = {2, 1, 0, 0, 0, 0, 3};
  s.rhs = {-4.11326285633143,
           0.8514620507163881,
           3.648891755003525,
           -5.950024576745494,
           -1.4004684128809237,
           15.297472552649559,
           0.0};
  s.tstart = {0, 2, 4, 5, 7, 9, 11, 12};
  s.terms = {
      {0, 2, -1, -0.953, 0.0}, {0, 0, -1, -1.33, 0.0}, {0, 3, -1, 1.73, 0.0},
      {1, 4, -1, -0.914, 0.0}, {0, 1, -1, 2.49, 0.0},  {0, 6, -1, -1.24, 0.0},
      {0, 5, -1, -2.48, 0.0},  {0, 5, -1, -1.35, 0.0}, {0, 6, -1, -1.41, 0.0},
      {0, 7, -1, -2.38, 0.0},  {0, 6, -1, -2.58, 0.0}, {0, 6, -1, 7.04, 0.0}};
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

// An LP whose forcing row pushes a column to the bound that an equality
// derived, where that equality forced columns of its own and was undone
// first: the reduced cost belongs to the equality, whose forced columns keep
// at their bounds the reduced costs those allow
inline TermModel forced_to_forcing_row_bound_model() {
  TermModel s;
  s.lo = {2.339,
          0.112,
          1.1659999999999999,
          0.089999999999999997,
          -6.0809999999999995,
          0.73899999999999999,
          0.63600000000000012,
          -1.1360000000000001,
          1.581,
          2.5409999999999999,
          -1e+30,
          -4.266,
          -1e+30};
  s.up = {1e+30,
          0.112,
          1e+30,
          1.575,
          -0.60200000000000031,
          1e+30,
          3.0859999999999999,
          1.258,
          1e+30,
          4.7469999999999999,
          -3.9870000000000001,
          1e+30,
          -2.8639999999999999};
  s.x0 = {4.2869999999999999,
          0.112,
          2.5590000000000002,
          0.74099999999999999,
          -3.2810000000000001,
          2.3820000000000001,
          2.5830000000000002,
          0.33700000000000002,
          2.931,
          2.6749999999999998,
          -3.9870000000000001,
          -0.90100000000000002,
          -4.0629999999999997};
  s.row_type = {0, 2, 2, 0, 0, 0, 2, 0, 3};
  s.rhs = {-1.2214990000000006, 0.6692199999999997,  4.3822089999999987,
           12.342369999999999,  0.88449999999999995, 11.627794000000002,
           -3.5098200000000004, 1.5921009999999995,  0};
  s.tstart = {0, 4, 7, 11, 15, 16, 19, 20, 23, 25};
  s.terms = {{0, 0, -1, 2.657, 0},
             {0, 12, -1, -0.46600000000000003, 0},
             {0, 4, -1, 0.81399999999999995, 0},
             {0, 0, -1, -2.6080000000000001, 0},
             {0, 6, -1, 1.139, 0},
             {0, 3, -1, -1.093, 0},
             {0, 0, -1, -1.1000000000000001, 0},
             {0, 0, -1, -0.80500000000000005, 0},
             {0, 6, -1, -0.86599999999999999, 0},
             {0, 9, -1, 2.1339999999999999, 0},
             {0, 2, -1, 1.7689999999999999, 0},
             {0, 8, -1, -0.91200000000000003, 0},
             {0, 5, -1, 2.669, 0},
             {0, 10, -1, -2.9369999999999998, 0},
             {0, 1, -1, 0.91100000000000003, 0},
             {0, 11, -1, -0.5, 0},
             {0, 5, -1, -0.746, 0},
             {0, 8, -1, 0.54900000000000004, 0},
             {0, 10, -1, -2.8370000000000002, 0},
             {0, 8, -1, -2.2200000000000002, 0},
             {0, 8, -1, 0.56000000000000005, 0},
             {0, 7, -1, -2.0750000000000002, 0},
             {0, 4, -1, -1.0109999999999999, 0},
             {0, 3, -1, 1.417, 0},
             {0, 6, -1, -1.0089999999999999, 0}};
  s.obj_row = 8;
  s.opt_dir = 1;
  return s;
}

// An LP with two forcing equalities that share a free column: the one
// undone second pushes it to the lower bound the other derived, and the
// reduced cost it keeps there belongs to that other equality, whose column
// forced to a value sits at a lower bound a third row implied on it, a row
// undone later that takes the reduced cost on from it (stopped there, the
// free column kept its reduced cost)
inline TermModel free_column_beside_pending_implied_bound_model() {
  TermModel s;
  s.lo = {-0.12843882520273908,
          -1e+30,
          1.49,
          -6.41,
          0.0,
          -1e+30,
          1.07,
          -5.46,
          0.0,
          1.27,
          0.393,
          0.0,
          -3.61,
          -1e+30,
          2.52,
          -5.61,
          -1e+30,
          -2.42,
          1.28,
          -6.63,
          -1e+30,
          -3.448094794343323,
          1.8627775003761045};
  s.up = {-0.128,
          -0.970130940692993,
          3.67,
          1e+30,
          1.75,
          8.92,
          8.77,
          2.74,
          0.0,
          5.19,
          7.41,
          0.0,
          3.5119039293273673,
          1e+30,
          2.5242170102938433,
          1.5916830105508248,
          1e+30,
          1e+30,
          6.53,
          2.15,
          1e+30,
          1.37,
          1e+30};
  s.x0 = {-0.128, -1.23, 1.51, -2.62, 0.0,  2.91,  1.69, -1.2,
          0.0,    2.03,  0.56, 0.0,   3.38, 4.67,  2.52, 1.59,
          2.92,   -2.42, 3.14, -2.33, 1.81, -2.59, 1.86};
  s.row_type = {0, 0, 2, 0, 0, 0, 1, 0, 0, 1, 1, 0, 3};
  s.rhs = {-2.190126627906068,
           -6.3902504673985225,
           9.482140609183892,
           1.9266140777707699,
           -2.5833214664031923,
           -0.6690812209795236,
           -11.531701863704964,
           -3.804149351077079,
           -1.0980840807430665,
           -6.0755509221273245,
           -6.894366262329265,
           -10.315310807400412,
           0.0};
  s.tstart = {0, 3, 4, 5, 8, 10, 13, 14, 16, 19, 21, 25, 28, 29};
  s.terms = {{0, 15, -1, 2.23, 0.0},   {0, 22, -1, 1.81, 0.0},
             {0, 13, -1, -2.3, 0.0},   {0, 5, -1, -2.13, 0.0},
             {0, 12, -1, 2.7, 0.0},    {0, 21, -1, 0.544, 0.0},
             {0, 22, -1, 0.977, 0.0},  {0, 7, -1, -1.48, 0.0},
             {0, 10, -1, -0.367, 0.0}, {0, 3, -1, 1.01, 0.0},
             {0, 20, -1, 0.881, 0.0},  {0, 6, -1, -1.92, 0.0},
             {0, 2, -1, 0.28, 0.0},    {0, 13, -1, -1.79, 0.0},
             {0, 4, -1, 0.387, 0.0},   {0, 7, -1, 2.84, 0.0},
             {0, 0, -1, 0.546, 0.0},   {0, 14, -1, -2.77, 0.0},
             {0, 18, -1, 2.78, 0.0},   {0, 19, -1, 2.25, 0.0},
             {0, 11, -1, 2.94, 0.0},   {0, 9, -1, -1.97, 0.0},
             {0, 17, -1, 1.39, 0.0},   {0, 8, -1, -2.35, 0.0},
             {0, 16, -1, 1.15, 0.0},   {0, 1, -1, -0.731, 0.0},
             {0, 13, -1, -0.963, 0.0}, {0, 19, -1, 2.67, 0.0},
             {0, 15, -1, 0.411, 0.0}};
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}

// An LP whose objective column x10 is solved from equality 5 beside the
// free column x0, which forcing equality 3 pushes to the bound row 5
// derived; x10 sits at the lower bound forcing equality 1 derived, and that
// row's free column x11 at the upper bound forcing equality 4 derived. The
// reduced cost x0 hands to row 5 goes on to row 1 and from row 1 to row 4
// (stopped at row 1, whose x11 no bound of its own holds, x10 kept the
// whole objective coefficient 8.57 strictly inside its bounds)
inline TermModel forced_through_two_forcing_rows_model() {
  TermModel s;
  s.lo = {-1e+30,
          -5.91,
          -4.3,
          2.659226595863701,
          -1.367435040136204,
          -1.97,
          2.0264991629793787,
          -1.035615382936891,
          -8.26,
          3.7732817192140287,
          -2.6,
          -1e+30,
          -0.16501429442201765,
          -1.01};
  s.up = {1e+30,
          0.0,
          1.0272356563051046,
          2.659226595863701,
          4.57,
          6.56,
          2.03,
          -1.035615382936891,
          0.763,
          7.64,
          1e+30,
          1e+30,
          1e+30,
          0.18123089203620335};
  s.x0 = {-2.44, -0.371, 0.376, 2.66, -1.37,  6.56,   2.03,
          -1.04, -2.28,  3.77,  2.61, -0.487, -0.165, 0.181};
  s.row_type = {1, 0, 1, 0, 0, 0, 3};
  s.rhs = {-0.05618157653122304,
           3.0845079012227865,
           -0.38403783665924274,
           -2.942440650201491,
           2.922846153297334,
           7.106217030061027,
           0.0};
  set_rows(
      s,
      {{{0, 13, -1, -0.31, 0.0}, {0, 11, -1, 2.76, 0.0}},
       {{0, 12, -1, 2.72, 0.0},
        {0, 10, -1, -1.5, 0.0},
        {0, 9, -1, 1.66, 0.0},
        {0, 11, -1, -1.35, 0.0}},
       {{0, 1, -1, 2.45, 0.0},
        {0, 8, -1, 1.02, 0.0},
        {0, 0, -1, -0.581, 0.0},
        {0, 5, -1, 1.22, 0.0}},
       {{0, 0, -1, 2.31, 0.0}, {0, 2, -1, 1.5, 0.0}},
       {{0, 11, -1, 2.51, 0.0}, {0, 6, -1, 1.86, 0.0}, {0, 4, -1, 0.619, 0.0}},
       {{0, 3, -1, 1.7, 0.0},
        {0, 0, -1, -1.51, 0.0},
        {0, 7, -1, -1.34, 0.0},
        {0, 10, -1, -0.952, 0.0}},
       {{0, 10, -1, 8.57, 0.0}}});
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

// A maximisation whose forcing equality leaves a free column at the upper
// bound a dependent equality derived; handed to that equality, its reduced
// cost reaches a column a pre-triangular row was solved for, at the upper
// bound the nonlinear row 5 implies on it with an interval evaluator: that
// row's undo takes it on (handed to the row solved for it, it repriced
// column 0 at its own upper bound 0 to the wrong sign)
inline TermModel own_bound_beside_pending_implied_bound_model() {
  TermModel s;
  s.lo = {-1.34, -1e+30, -1e+30, -1e+30};
  s.up = {0.0, 3.63, 1e+30, 1e+30};
  s.x0 = {0.0, -3.65, 0.39, 0.0};
  s.row_type = {0, 1, 0, 0, 0, 1, 3};
  s.rhs = {-0.48868532460899683,
           -3.1889982883985346,
           -1.2471423011589373,
           0.0,
           1.6467121646370435,
           -0.2963449897618512,
           0.0};
  s.tstart = {0, 1, 2, 4, 6, 8, 10, 11};
  s.terms = {{0, 3, -1, 1.0, 0.0},      {0, 2, -1, 2.96, 0.0},
             {0, 1, -1, 1.03, 0.0},     {0, 2, -1, -0.475, 0.0},
             {0, 2, -1, 0.909, 0.0},    {0, 0, -1, 0.378, 0.0},
             {0, 0, -1, -2.47, 0.0},    {0, 1, -1, -1.36, 0.0},
             {3, 1, -1, -0.773, 0.306}, {0, 1, -1, -0.196, 0.0},
             {0, 2, -1, 0.432, 0.0}};
  s.obj_row = 6;
  s.opt_dir = 1;
  return s;
}

// x0 + x1 >= rhs0 inside the disc x0^2 + x1^2 <= 1, and x2 = x0^2 with x2
// free and in no other row: a post-triangular equality whose marginal is 0.
// With rhs0 = 5 the solve ends locally infeasible in phase 1, with 1 it
// ends optimal.
inline TermModel post_equality_model(double rhs0) {
  TermModel s;
  s.lo = {-10, -10, -1e30};
  s.up = {10, 10, 1e30};
  s.x0 = {0.5, 0.2, 0};
  s.row_type = {1, 2, 0, 3};
  s.rhs = {rhs0, 1, 0, 0};
  s.tstart = {0, 2, 4, 6, 7};
  s.terms = {{0, 0, -1, 1, 0}, {0, 1, -1, 1, 0}, {1, 0, -1, 1, 0},
             {1, 1, -1, 1, 0}, {0, 2, -1, 1, 0}, {1, 0, -1, -1, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// An honest FDInterval for the rows whose nonlinear part holds only terms
// a*x_j and a*exp(b*x_j), each monotone in its column: value and
// derivative ranges from the ends of the box, widened by 1e-12 relative
// outwards. Other rows keep the library's presets (no answer).
inline void set_monotone_intervals(tvtest::Model& m, const TermModel& s,
                                   int base) {
  m.interval = [s, base](int row, int mode, const double* lo, const double* hi,
                         const int* cols, int ncols, double* g_lo, double* g_hi,
                         double* jac_lo, double* jac_hi) {
    const int i = row - base;
    const double big = HUGE_VAL;
    struct Range {
      double lo, hi;
    };
    auto add = [](Range& r, double a, double b) {
      r.lo += std::min(a, b);
      r.hi += std::max(a, b);
    };
    Range g{0.0, 0.0};
    std::vector<Range> d(static_cast<size_t>(s.num_var()), Range{0.0, 0.0});
    for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q) {
      const Term& t = s.terms[q];
      if (t.type != 0 && t.type != 3) return;
      if (t.type == 0 && !nonlinear_in(s, i, t.j)) continue;
      const double l = lo[t.j] <= -1e15 ? -big : lo[t.j];
      const double h = hi[t.j] >= 1e15 ? big : hi[t.j];
      Range& dj = d[static_cast<size_t>(t.j)];
      if (t.type == 0) {
        add(g, t.a * l, t.a * h);
        add(dj, t.a, t.a);
      } else {
        const double el = std::exp(t.b * l), eh = std::exp(t.b * h);
        add(g, t.a * el, t.a * eh);
        add(dj, t.a * t.b * el, t.a * t.b * eh);
      }
    }
    auto out = [](Range r, double& l, double& h) {
      l = std::isnan(r.lo)
              ? -1e15
              : std::max(r.lo - 1e-12 * (1 + std::fabs(r.lo)), -1e15);
      h = std::isnan(r.hi)
              ? 1e15
              : std::min(r.hi + 1e-12 * (1 + std::fabs(r.hi)), 1e15);
    };
    if (mode == 1) out(g, *g_lo, *g_hi);
    if (mode == 2) {
      for (int k = 0; k < ncols; ++k) {
        const int c = cols[k] - base;
        out(d[static_cast<size_t>(c)], jac_lo[c], jac_hi[c]);
      }
    }
  };
}

// x12 at its upper bound 0.974 and x6 at its lower bound -3.743, tied by
// the equality row 5, -2.617 (x6 + 0.298)^2 - 0.229 x12 = -31.28: row 5
// gives x12 a weak lower bound just below 0.974 after row 2 (inactive at
// the optimum) gave it a strong one far below. The reduced cost of x12 at
// that weak bound belongs to row 5, and through it to x6 at its own bound.
inline TermModel weak_bound_after_strong_model() {
  TermModel s;
  s.lo = {0.10000000000000001,
          0.36899999999999999,
          1.48,
          0.10000000000000001,
          -1e+30,
          0.20499999999999999,
          -3.7429999999999999,
          3.0590000000000002,
          -1.413,
          0.433,
          0.19,
          2.2679999999999998,
          -1e+30};
  s.up = {6.7379999999999995,
          0.76600000000000001,
          2.7489999999999997,
          4.1950000000000003,
          1.615,
          1e+30,
          1e+30,
          1e+30,
          2.8579999999999997,
          1e+30,
          1e+30,
          3.3279999999999998,
          0.97399999999999998};
  s.x0 = {5.6040000000000001,
          0.54200000000000004,
          1.5820000000000001,
          1.2290000000000001,
          0.27800000000000002,
          1.8939999999999999,
          -3.2639999999999998,
          3.9260000000000002,
          -1.351,
          0.433,
          2.089,
          3.1080000000000001,
          -0.32000000000000001};
  s.row_type = {1, 0, 1, 1, 0, 0, 1, 1, 2, 0, 3};
  s.rhs = {-1.606398,
           -6.6563973520000008,
           3.3119300000000003,
           2.0284761413108856,
           16.875098251376322,
           -31.281667424999995,
           10.176932999999998,
           -13.169844291304001,
           4.568632,
           20.950754585999992,
           0};
  s.tstart = {0, 1, 5, 8, 12, 17, 19, 24, 27, 30, 35, 48};
  s.terms = {{0, 9, -1, -0.60599999999999998, 0},
             {0, 8, -1, 1.26, 0},
             {0, 9, -1, 1.048, 0},
             {5, 7, -1, -0.248, 0.31900000000000001},
             {0, 4, -1, -1.5660000000000001, 0},
             {0, 1, -1, -2.4049999999999998, 0},
             {0, 12, -1, 1.9470000000000001, 0},
             {0, 3, -1, 2.2010000000000001, 0},
             {3, 6, -1, -2.7559999999999998, 0.46300000000000002},
             {0, 10, -1, -1.228, 0},
             {0, 11, -1, -1.359, 0},
             {0, 3, -1, 2.448, 0},
             {0, 1, -1, -2.5329999999999999, 0},
             {2, 8, 7, -2.5259999999999998, 0},
             {0, 0, -1, 1.377, 0},
             {0, 9, -1, 1.4039999999999999, 0},
             {3, 10, -1, 2.2440000000000002, 0.021999999999999999},
             {5, 6, -1, -2.617, -0.29799999999999999},
             {0, 12, -1, -0.22900000000000001, 0},
             {0, 11, -1, 2.2429999999999999, 0},
             {0, 2, -1, -0.34799999999999998, 0},
             {0, 7, -1, 1.9370000000000001, 0},
             {0, 12, -1, 2.3700000000000001, 0},
             {0, 6, -1, 1.151, 0},
             {6, 12, -1, -1.371, 0},
             {0, 10, -1, -1.6850000000000001, 0},
             {0, 0, -1, -2.629, 0},
             {0, 10, -1, 0.93000000000000005, 0},
             {0, 1, -1, 1.5569999999999999, 0},
             {0, 12, -1, 2.105, 0},
             {1, 0, -1, 1.1639999999999999, 0},
             {5, 8, -1, 1.298, 1.698},
             {0, 8, -1, 2.5219999999999998, 0},
             {0, 0, -1, -1.129, 0},
             {2, 5, 0, 1.042, 0},
             {5, 0, -1, 1.115, 1.482},
             {5, 1, -1, 0.42899999999999999, 2.573},
             {5, 2, -1, 1.0629999999999999, -0.55100000000000005},
             {0, 3, -1, 1.9119999999999999, 0},
             {5, 4, -1, 1.155, 1.538},
             {5, 5, -1, 0.22800000000000001, 1.2609999999999999},
             {5, 6, -1, 1.748, 2.3849999999999998},
             {5, 7, -1, 1.361, -1.3520000000000001},
             {0, 8, -1, 1.456, 0},
             {5, 9, -1, 0.80200000000000005, 0.57399999999999995},
             {5, 10, -1, 1.0229999999999999, 0.74199999999999999},
             {5, 11, -1, 1.405, 2.089},
             {5, 12, -1, 0.58299999999999996, -1.375}};
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// An honest FDInterval for rows of terms of kinds 0 to 6: value and
// derivative ranges of the row's nonlinear part over the box by interval
// arithmetic on each term, widened by 1e-12 relative outwards; an infinite
// end stays infinite (1e15). Other rows keep the library's presets (no
// answer). With `all_kinds` every row is answered, a term with an
// unbounded range where the box allows one, and the ranges of the sine
// terms are exact. `widen` is the relative widening (0: the exact ranges).
inline void set_term_intervals(tvtest::Model& m, const TermModel& s, int base,
                               bool all_kinds = false, double widen = 1e-12) {
  m.interval = [s, base, all_kinds, widen](
                   int row, int mode, const double* lo, const double* hi,
                   const int* cols, int ncols, double* g_lo, double* g_hi,
                   double* jac_lo, double* jac_hi) {
    const int i = row - base;
    const double big = HUGE_VAL;
    struct Range {
      double lo, hi;
    };
    // Products take 0 for a zero factor even against an infinite end.
    auto mul = [](double a, double b) { return a == 0 || b == 0 ? 0 : a * b; };
    auto times = [&mul](Range x, Range y) {
      const double p[4] = {mul(x.lo, y.lo), mul(x.lo, y.hi), mul(x.hi, y.lo),
                           mul(x.hi, y.hi)};
      return Range{*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
    };
    auto scale = [&times](Range x, double a) { return times(x, Range{a, a}); };
    auto square = [&times](Range x) {
      if (x.lo >= 0 || x.hi <= 0) return times(x, x);
      const double q = std::max(-x.lo, x.hi);
      return Range{0.0, q * q};
    };
    const Range all{-big, big};
    // Range of sin(v + phase) over the interval v.
    auto sine = [](Range v, double phase) {
      if (!(v.hi - v.lo < 2 * M_PI)) return Range{-1.0, 1.0};
      const double a = std::sin(v.lo + phase), b = std::sin(v.hi + phase);
      Range r{std::min(a, b), std::max(a, b)};
      const double lo = v.lo + phase, hi = v.hi + phase;
      if (M_PI / 2 + 2 * M_PI * std::ceil((lo - M_PI / 2) / (2 * M_PI)) <= hi)
        r.hi = 1.0;
      if (-M_PI / 2 + 2 * M_PI * std::ceil((lo + M_PI / 2) / (2 * M_PI)) <= hi)
        r.lo = -1.0;
      return std::isnan(r.lo) || std::isnan(r.hi) ? Range{-1.0, 1.0} : r;
    };
    std::vector<Range> d(static_cast<size_t>(s.num_var()), Range{0.0, 0.0});
    Range g{0.0, 0.0};
    auto add = [](Range& r, Range v) {
      r.lo += v.lo;
      r.hi += v.hi;
    };
    for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q) {
      const Term& t = s.terms[q];
      if (t.type > 6 && !all_kinds) return;
      if (!nonlinear_in(s, i, t.j)) continue;
      auto box = [&](int c) {
        return Range{lo[c] <= -1e15 ? -big : lo[c],
                     hi[c] >= 1e15 ? big : hi[c]};
      };
      const Range x = box(t.j);
      Range& dj = d[static_cast<size_t>(t.j)];
      switch (t.type) {
        case 0:
          add(g, scale(x, t.a));
          add(dj, Range{t.a, t.a});
          break;
        case 1:
          add(g, scale(square(x), t.a));
          add(dj, scale(x, 2 * t.a));
          break;
        case 2: {
          const Range y = box(t.k);
          add(g, scale(times(x, y), t.a));
          add(dj, scale(y, t.a));
          add(d[static_cast<size_t>(t.k)], scale(x, t.a));
          break;
        }
        case 3: {
          const double el = std::exp(t.b * x.lo), eh = std::exp(t.b * x.hi);
          const Range e{std::min(el, eh), std::max(el, eh)};
          add(g, scale(e, t.a));
          add(dj, scale(e, t.a * t.b));
          break;
        }
        case 4:
          if (all_kinds) {
            add(g, scale(sine(scale(x, t.b), 0.0), t.a));
            add(dj, scale(sine(scale(x, t.b), M_PI / 2), t.a * t.b));
          } else {
            add(g, Range{-std::fabs(t.a), std::fabs(t.a)});
            add(dj, Range{-std::fabs(t.a * t.b), std::fabs(t.a * t.b)});
          }
          break;
        case 5: {
          const Range r{x.lo - t.b, x.hi - t.b};
          add(g, scale(square(r), t.a));
          add(dj, scale(r, 2 * t.a));
          break;
        }
        case 6:  // a*x^3, increasing in x for a > 0
          add(g, scale(Range{x.lo * x.lo * x.lo, x.hi * x.hi * x.hi}, t.a));
          add(dj, scale(square(x), 3 * t.a));
          break;
        case 7:  // a*log(x), bounded on x > 0 only
          add(g, x.lo > 0 ? scale(Range{std::log(x.lo), std::log(x.hi)}, t.a)
                          : all);
          add(dj, x.lo > 0 ? scale(Range{1 / x.hi, 1 / x.lo}, t.a) : all);
          break;
        case 8: {  // a/x, bounded on a box without 0
          const bool apart = x.lo > 0 || x.hi < 0;
          const Range x2 = square(x);
          add(g, apart ? scale(Range{1 / x.hi, 1 / x.lo}, t.a) : all);
          add(dj, apart ? scale(Range{1 / x2.hi, 1 / x2.lo}, -t.a) : all);
          break;
        }
        default:  // 9: a*sqrt(x) on x >= 0, its derivative on x > 0
          add(g, scale(Range{std::sqrt(std::max(x.lo, 0.0)),
                             std::sqrt(std::max(x.hi, 0.0))},
                       t.a));
          add(dj, x.lo > 0 ? scale(Range{0.5 / std::sqrt(x.hi),
                                         0.5 / std::sqrt(x.lo)},
                                   t.a)
                           : all);
          break;
      }
    }
    auto out = [widen](Range r, double& l, double& h) {
      l = std::isnan(r.lo)
              ? -1e15
              : std::max(r.lo - widen * (1 + std::fabs(r.lo)), -1e15);
      h = std::isnan(r.hi)
              ? 1e15
              : std::min(r.hi + widen * (1 + std::fabs(r.hi)), 1e15);
    };
    if ((mode & 1) != 0) out(g, *g_lo, *g_hi);
    if ((mode & 2) != 0) {
      for (int k = 0; k < ncols; ++k) {
        const int c = cols[k] - base;
        out(d[static_cast<size_t>(c)], jac_lo[c], jac_hi[c]);
      }
    }
  };
}

// Rows 2-5 tie x3, x4, x6 and x7 in a chain whose derived bounds converge
// on the only feasible values (x4 and x7 at their lower bounds, x3 = 0);
// row 6, x6 and x7 in increasing exponential terms, is active there. Its
// low corner, on x6's converged (still slightly loose) bound, leaves the
// row a room of 1e-9 beyond rounding: forced there, x6 sat 9e-9 off its
// solution, x3 solved from it by row 3 was off by 3e-8, and row 2 emptied
// by them was called inconsistent (model status 4) although x* solves the
// model. Minimising 1.25 x10 (row 7) gives 2.925.
inline TermModel monotone_corner_room_model() {
  TermModel s;
  s.lo = {-1e+30,
          -4.74,
          -1e+30,
          -2.66,
          1.4761880239253635,
          2.5693194116475686,
          -2.79,
          2.860814476553494,
          -2.66,
          -0.0924,
          2.34};
  s.up = {4.36, 1.35, 2.7077271681499493,  1e+30, 1e+30, 4.66,
          3.39, 9.67, -2.6576723497204355, 6.66,  5.53};
  s.x0 = {1.67,   0.474, 2.71,  -2.66, 2.05, 2.71,
          0.0682, 3.23,  -2.66, 0.421, 2.84};
  s.row_type = {1, 0, 0, 0, 2, 0, 2, 3};
  s.rhs = {-1.0628665870774192, -2.9617250240415856,
           3.7495175807704233,  0.9472410365092526,
           -1.8266792729244634, -3.91225245049929,
           9.180840911189694,   0.0};
  s.tstart = {0, 1, 3, 5, 7, 9, 11, 16, 17};
  s.terms = {{0, 9, -1, -0.547, 0.0},  {0, 1, -1, 0.939, 0.0},
             {0, 0, -1, -1.66, 0.0},   {0, 3, -1, -2.01, 0.0},
             {0, 4, -1, 2.54, 0.0},    {0, 6, -1, -2.22, 0.0},
             {0, 3, -1, -0.643, 0.0},  {0, 7, -1, -1.17, 0.0},
             {0, 4, -1, 1.03, 0.0},    {0, 4, -1, 0.373, 0.0},
             {0, 7, -1, -1.56, 0.0},   {0, 5, -1, 2.21, 0.0},
             {3, 7, -1, 0.973, 0.357}, {3, 6, -1, 0.714, 0.178},
             {0, 2, -1, -0.265, 0.0},  {3, 8, -1, 0.312, -0.38},
             {0, 10, -1, 1.25, 0.0}};
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// A model whose reduced model turns its basis singular during the search,
// so that the factorization puts a slack in a bump column's place
inline TermModel singular_bump_model() {
  TermModel s;
  s.lo = {1.4891639971037183,
          -1e+30,
          -1e+30,
          2.26,
          2.501447359431613,
          -1e+30,
          -5.9,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30};
  s.up = {1e+30,
          1e+30,
          1e+30,
          1e+30,
          1e+30,
          0.0,
          1e+30,
          3.83,
          1e+30,
          0.821,
          2.349819544168694,
          -0.237,
          1e+30};
  s.x0 = {1.4891639971037183,
          -2.18,
          2.31,
          3.18,
          3.91,
          0.0,
          -0.325,
          1.63,
          2.61,
          -1.59,
          2.35,
          -6.89,
          0.729};
  s.row_type = {0, 2, 2, 2, 0, 0, 1, 1, 3};
  s.rhs = {-9.600436986057622,
           2.015553509378886,
           0.3969286290014855,
           17.43496570371044,
           15.758702151623979,
           -2.5078702033431957,
           -8.087321455884421,
           0.0,
           0.0};
  s.tstart = {0, 3, 5, 7, 8, 13, 16, 19, 21, 23};
  s.terms = {{0, 2, -1, -2.73, 0.0},
             {0, 6, -1, 1.14, 0.0},
             {0, 1, -1, 0.359, 0.0},
             {0, 12, -1, -0.374, 0.0},
             {0, 1, -1, -0.926, 0.0},
             {0, 8, -1, -0.4780966432749606, 0.0},
             {0, 12, -1, -2.6691890228336423, 0.0},
             {1, 11, -1, 0.304, 0.0},
             {0, 0, -1, -2.29, 0.0},
             {0, 10, -1, 1.8, 0.0},
             {0, 9, -1, -2.26, 0.0},
             {0, 5, -1, -0.2713149883186975, 0.0},
             {0, 7, -1, 2.585308515129035, 0.0},
             {0, 9, -1, 0.9159064854242975, 0.0},
             {0, 8, -1, -0.868293911612674, 0.0},
             {0, 11, -1, 1.9651024724888464, 0.0},
             {0, 4, -1, -0.6319890911252889, 0.0},
             {0, 3, -1, -0.8499420115152958, 0.0},
             {0, 11, -1, 2.943972810898587, 0.0},
             {1, 12, -1, -0.26786277243337214, 0.0},
             {1, 5, -1, -1.6532518596609518, 0.0},
             {0, 2, -1, 0.4769293957181602, 0.0},
             {5, 8, -1, 1.8073786144355206, 0.0}};
  s.obj_row = 8;
  s.obj_var = -1;
  s.opt_dir = -1;
  return s;
}

// Row 7, -2.44 x4 - 2.69 x0 + 1.12 x3^2 <= -8.68 with x0 solved at
// 3.2267 by row 8, gives x4 a weak lower bound of about -4e-11 (its
// interval is rounded outwards); on that bound its upper limit stays within
// the tolerance, and the row was removed as redundant on a bound that only
// it gave. Row 6 then handed the bound on to x3, which the objective
// (maximise 0.656 x3) wants large; weak, the bound did not hold in the
// solve, and x3 = 0.01 broke row 7 by 3.3e-4 relative under model status
// 2. The optimum is 0, at x3 = 0.
inline TermModel weak_bound_redundant_row_model() {
  TermModel s;
  s.lo = {1.98,
          -6.53,
          -0.8521583178726271,
          -1e+30,
          -1e+30,
          -1e+30,
          -1.0811421778392054,
          -12.2,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30,
          -1e+30};
  s.up = {7.7,   3.99,  -0.852, 1e+30, 1e+30, 3.59, -1.0811421778392054,
          1e+30, 1e+30, 1e+30,  1e+30, 1e+30, 1e+30};
  s.x0 = {5.74, -4.49,  -0.852, -3.39,  0.749, 3.59, -1.08,
          -5.9, -0.686, 2.11,   -0.774, 2.27,  0.0};
  s.row_type = {0, 0, 2, 2, 1, 1, 0, 2, 0, 0, 3};
  s.rhs = {3.000488099421894,
           3.4195847780401687,
           4.144359793868522,
           1.334007420173143,
           0.0,
           -2.1970112836780604,
           0.5427333732752812,
           -8.67995226262305,
           7.06657823611319,
           6.675790800250034,
           0.0};
  s.tstart = {0, 2, 5, 6, 7, 8, 10, 13, 16, 17, 18, 19};
  s.terms = {
      {1, 3, -1, -0.512, 0.0}, {0, 9, -1, 1.44, 0.0},   {0, 12, -1, 1.0, 0.0},
      {0, 11, -1, 1.38, 0.0},  {0, 10, -1, 0.646, 0.0}, {0, 7, -1, -1.41, 0.0},
      {0, 8, -1, -1.06, 0.0},  {0, 3, -1, 1.86, 0.0},   {0, 2, -1, 2.77, 0.0},
      {0, 5, -1, 1.19, 0.0},   {0, 6, -1, -0.502, 0.0}, {0, 4, -1, 2.66, 0.0},
      {0, 3, -1, 0.299, 0.0},  {0, 4, -1, -2.44, 0.0},  {0, 0, -1, -2.69, 0.0},
      {1, 3, -1, 1.12, 0.0},   {0, 0, -1, 2.19, 0.0},   {0, 1, -1, -3.56, 0.0},
      {0, 3, -1, 0.656, 0.0}};
  s.obj_row = 10;
  s.opt_dir = 1;
  return s;
}

// Linear models with coefficients of 1e8-1e10 beside coefficients near 1 and
// bounds at +-1e14 whose start values (of the penalty and minimax columns,
// or of the initial-point adjustment) once took a row past LIM_VARIABLE.

// A minimax column whose start value took two slacks of its group past
// their infinite bounds.
inline TermModel scaled_minimax_slack_model() {
  TermModel s;
  s.lo = {-3.6200000000000001,
          -6.2509999999999994,
          -100000000000000,
          -1e+30,
          -100000000000000,
          -1e+30,
          0.10899999999999999,
          -2.8340000000000001,
          -100000000000000,
          -4.194,
          -0.20999999999999999,
          -1e+30,
          -2.343,
          3.5539999999999998,
          2.2220000000000004,
          -1e+30};
  s.up = {1e+30,
          -3.3079999999999998,
          2.1549999999999998,
          0.11799999999999999,
          3.2450000000000001,
          1.1580000000000001,
          5.5579999999999998,
          -0.92400000000000004,
          0.38600000000000001,
          1.5609999999999999,
          1e+30,
          3.7690000000000001,
          1e+30,
          1e+30,
          5.8460000000000001,
          -0.54999999999999982};
  s.x0 = {0.049000000000000002, -3.3079999999999998,
          1.2190000000000001,   -0.38500000000000001,
          -1.1419999999999999,  -0.94899999999999995,
          4.5650000000000004,   -1.911,
          0.34000000000000002,  -1.292,
          -0.20999999999999999, 1.599,
          -0.23599999999999999, 3.8460000000000001,
          4.7469999999999999,   -0.60799999999999998};
  s.row_type = {1, 2, 1, 0, 2, 2, 1, 2, 2, 2, 3};
  s.rhs = {1.7057899999999999,
           138029351.17028207,
           -12899024967.639074,
           -0.0099439999999999529,
           -2.897777,
           44073210.019042425,
           4.4841800000000003,
           1.618498,
           12912733721.703962,
           12796149496.59796,
           0};
  set_rows(s, {
                  {{0, 11, -1, 1.841, 0}},
                  {{0, 13, -1, 2.6749999999999998, 0},
                   {0, 7, -1, -2.839, 0},
                   {0, 0, -1, -116578833.6487298, 0}},
                  {{0, 5, -1, 0.16, 0},
                   {0, 7, -1, 16377689844.880104, 0},
                   {0, 9, -1, -2472032029.9607372, 0},
                   {0, 4, -1, -5062344572.0347834, 0}},
                  {{0, 3, -1, -2.5430000000000001, 0},
                   {0, 4, -1, -1.5600000000000001, 0},
                   {0, 10, -1, 1.0549999999999999, 0}},
                  {{0, 6, -1, -0.95699999999999996, 0}},
                  {{0, 8, -1, 114179281.20888969, 0},
                   {0, 13, -1, -0.251, 0},
                   {0, 6, -1, 2.5649999999999999, 0}},
                  {{0, 13, -1, 2.0950000000000002, 0},
                   {0, 15, -1, 0.65300000000000002, 0}},
                  {{0, 2, -1, 1, 0}, {0, 3, -1, 1.911, 0}},
                  {{0, 11, -1, 10851036734.565742, 0},
                   {0, 11, -1, 1.5649999999999999, 0},
                   {0, 0, -1, -0.246, 0},
                   {0, 1, -1, -1.377, 0}},
                  {{0, 13, -1, 499899873.25802517, 0},
                   {0, 12, -1, -3638593798.1155653, 0},
                   {0, 2, -1, 12087381449.529367, 0},
                   {0, 6, -1, -0.86699999999999999, 0},
                   {0, 7, -1, 1.5269999999999999, 0}},
                  {{0, 1, -1, 1.984, 0},
                   {0, 9, -1, -1.5509999999999999, 0},
                   {0, 14, -1, -1.153, 0}},
              });
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// A minimax column whose start value took a penalty row outside its group
// past LIM_VARIABLE.
inline TermModel scaled_minimax_column_model() {
  TermModel s;
  s.lo = {-0.27900000000000014,
          -1e+30,
          -0.59499999999999975,
          -1e+30,
          -1e+30,
          2.4990000000000001,
          -0.318,
          -1e+30};
  s.up = {100000000000000,    -1.1120000000000001, 5.9960000000000004, -0.078,
          1.5169999999999999, 2.4990000000000001,  100000000000000,    4.202};
  s.x0 = {0.438,
          -1.5800000000000001,
          3.371,
          -0.60199999999999998,
          1.4870000000000001,
          2.4990000000000001,
          0.27100000000000002,
          1.8779999999999999};
  s.row_type = {0, 2, 0, 1, 1, 1, 2, 3};
  s.rhs = {236462622.13299263,  -962781497.31349277,
           -4950192699.7073221, 355063268.87619847,
           1056558002.1593286,  -1.430958,
           -27594652327.247383, 0};
  set_rows(s, {
                  {{0, 7, -1, 614188628.91686392, 0}},
                  {{0, 3, -1, 0.39800000000000002, 0},
                   {0, 4, -1, -634661501.49864793, 0}},
                  {{0, 5, -1, -2.5819999999999999, 0},
                   {0, 7, -1, -12857643350.094265, 0},
                   {0, 5, -1, -1.3879999999999999, 0}},
                  {{0, 7, -1, -0.57299999999999995, 0},
                   {0, 4, -1, -202866328.63502219, 0},
                   {0, 0, -1, 386253782.49658054, 0}},
                  {{0, 0, -1, 0.33500000000000002, 0},
                   {0, 2, -1, -1.1599999999999999, 0},
                   {0, 4, -1, -1.119, 0},
                   {0, 6, -1, -3322509460.0158224, 0}},
                  {{0, 4, -1, -0.082000000000000003, 0},
                   {0, 0, -1, -0.079000000000000001, 0}},
                  {{0, 2, -1, -9876396681.6595211, 0},
                   {0, 1, -1, 0.51500000000000001, 0}},
                  {{0, 5, -1, -0.83099999999999996, 0}},
              });
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// A penalty row's deviation column whose start value took another penalty
// row past LIM_VARIABLE.
inline TermModel scaled_penalty_column_model() {
  TermModel s;
  s.lo = {1.6940000000000002,
          -3.4380000000000002,
          -4.3319999999999999,
          -1e+30,
          0.17599999999999993,
          -1.3900000000000001,
          -0.21799999999999997,
          3.0600000000000001,
          -1e+30,
          2.0880000000000001,
          -0.20399999999999999,
          -1e+30,
          -5.5880000000000001,
          -1e+30};
  s.up = {1e+30,
          1e+30,
          -3.4209999999999998,
          -0.16100000000000003,
          4.8529999999999998,
          100000000000000,
          1e+30,
          3.0600000000000001,
          3.4279999999999999,
          2.0880000000000001,
          100000000000000,
          1.3470000000000002,
          100000000000000,
          4.2949999999999999};
  s.x0 = {2.0550000000000002,
          -3.339,
          -4.1779999999999999,
          -1.409,
          2.1629999999999998,
          2.7810000000000001,
          3.427,
          3.0600000000000001,
          3.4279999999999999,
          2.0880000000000001,
          -0.001,
          -2.0910000000000002,
          -2.6459999999999999,
          0.11600000000000001};
  s.row_type = {0, 2, 3};
  s.rhs = {786727349.18107891, -3549405469.9657307, 0};
  set_rows(s, {
                  {{0, 6, -1, -0.92500000000000004, 0},
                   {0, 0, -1, 0.34599999999999997, 0},
                   {0, 1, -1, -0.41199999999999998, 0},
                   {0, 1, -1, -228832853.91052294, 0},
                   {0, 9, -1, -2.573, 0},
                   {0, 2, -1, 1.325, 0},
                   {0, 3, -1, 0.69699999999999995, 0},
                   {0, 8, -1, 1.958, 0},
                   {0, 10, -1, 0.96399999999999997, 0},
                   {0, 13, -1, 0.88200000000000001, 0}},
                  {{0, 5, -1, 0.78900000000000003, 0},
                   {0, 1, -1, 1.8520000000000001, 0},
                   {0, 0, -1, -1123229577.7617185, 0},
                   {0, 7, -1, 1.0169999999999999, 0},
                   {0, 11, -1, 1.4950000000000001, 0},
                   {0, 12, -1, 0.89300000000000002, 0}},
                  {{0, 4, -1, -0.025000000000000001, 0}},
              });
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// A column that the initial-point adjustment of the model without penalty
// rows moved far enough to take a penalty row past LIM_VARIABLE.
inline TermModel scaled_unseen_row_model() {
  TermModel s;
  s.lo = {-1e+30,           2.0350000000000001, -1.0409999999999999,
          -1e+30,           -100000000000000,   -1e+30,
          -100000000000000, -1.1599999999999999};
  s.up = {-3.7450000000000001,
          5.2379999999999995,
          0.055999999999999939,
          4.4000000000000004,
          2.6589999999999998,
          3.1879999999999997,
          4.319,
          100000000000000};
  s.x0 = {-3.8029999999999999,
          3.9119999999999999,
          -0.318,
          2.1840000000000002,
          -1.22,
          1.1559999999999999,
          3.96,
          0.037999999999999999};
  s.row_type = {1, 2, 1, 2, 2, 3};
  s.rhs = {-9911175751.7227421, -70218095650.528641, 168138973.67591691,
           -3.0387379999999999, 1009807543.7569082,  0};
  set_rows(s, {
                  {{0, 6, -1, -0.43099999999999999, 0},
                   {0, 2, -1, -715598185.92285192, 0},
                   {0, 5, -1, -9130189027.3155937, 0},
                   {0, 6, -1, -0.90500000000000003, 0}},
                  {{0, 6, -1, -17731842334.901684, 0}, {0, 0, -1, 1.153, 0}},
                  {{0, 5, -1, -0.64100000000000001, 0},
                   {0, 4, -1, -1.1140000000000001, 0},
                   {0, 1, -1, 82623573.537664831, 0},
                   {0, 4, -1, 2.835, 0},
                   {0, 3, -1, 0.90000000000000002, 0}},
                  {{0, 5, -1, -1.9630000000000001, 0},
                   {0, 7, -1, 2.0489999999999999, 0},
                   {0, 7, -1, -2.1469999999999998, 0},
                   {0, 1, -1, -0.434, 0}},
                  {{0, 3, -1, 0.996, 0},
                   {0, 7, -1, -870523740.63200712, 0},
                   {0, 3, -1, 2.5390000000000001, 0}},
                  {{0, 1, -1, -0.66800000000000004, 0}},
              });
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

// A post-triangular pivot beyond its bound by the rounding of its row at the
// presolved point, where the row's terms were three times those at the end:
// the other column sits on a bound the presolve loosened by that rounding.
inline TermModel scaled_presolved_point_model() {
  TermModel s;
  s.lo = {1.125,
          -2.3799999999999999,
          -0.35599999999999998,
          -1.8860000000000001,
          -2.8489999999999998,
          -1e+30,
          -100000000000000,
          -100000000000000,
          1.508};
  s.up = {1e+30,
          100000000000000,
          2.222,
          -0.55800000000000005,
          -2.5299999999999998,
          5.0600000000000005,
          -2.0310000000000001,
          0.38100000000000001,
          1e+30};
  s.x0 = {1.5920000000000001,
          -0.496,
          0.69899999999999995,
          -1.738,
          -2.71,
          0.52800000000000002,
          -3.1560000000000001,
          0.17999999999999999,
          3.6349999999999998};
  s.row_type = {0, 0, 1, 1, 0, 1, 3};
  s.rhs = {-24062361503.35973,
           -1189652015.3443453,
           1259643045.858809,
           31979568211.131725,
           -10594554839.630968,
           0.61809700000000012,
           0};
  s.tstart = {0, 5, 8, 13, 18, 21, 24, 25};
  s.terms = {{0, 8, -1, -11885427613.386786, 0},
             {0, 0, -1, -1.575, 0},
             {0, 6, -1, -1259817355.7197251, 0},
             {0, 4, -1, -244595758.30349344, 0},
             {0, 7, -1, 1.823, 0},
             {0, 6, -1, 585746928.43980074, 0},
             {0, 0, -1, -1.006, 0},
             {0, 1, -1, 1.0720000000000001, 0},
             {0, 8, -1, -2.6070000000000002, 0},
             {0, 1, -1, -0.39100000000000001, 0},
             {0, 1, -1, -529261785.07510507, 0},
             {0, 6, -1, -0.13600000000000001, 0},
             {0, 4, -1, -0.80400000000000005, 0},
             {0, 8, -1, -514317995.01571018, 0},
             {0, 7, -1, -15880810988.721706, 0},
             {0, 7, -1, -11589675065.818066, 0},
             {0, 0, -1, 1321295634.1865766, 0},
             {0, 2, -1, -0.97899999999999998, 0},
             {0, 3, -1, -1.2589999999999999, 0},
             {0, 3, -1, 18986657413.968456, 0},
             {0, 4, -1, 1.2450000000000001, 0},
             {0, 0, -1, -2.04, 0},
             {0, 6, -1, -0.40699999999999997, 0},
             {0, 5, -1, 0.88, 0},
             {0, 2, -1, 0.45000000000000001, 0}};
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

// A post-triangular value solved from a row with terms of 1e9 over a pivot
// near 1 and used with a coefficient of 6e9 in a later post-triangular row:
// its rounding takes that row's pivot far past its bound.
inline TermModel scaled_post_chain_model() {
  TermModel s;
  s.lo = {-100000000000000,    -3.8679999999999999, -100000000000000,
          -1.1719999999999999, -3.3040000000000003, -100000000000000,
          -3.8860000000000001, 0.73299999999999998, -100000000000000,
          -100000000000000,    -100000000000000,    1.776,
          -2.8879999999999999};
  s.up = {2.202,
          1.6340000000000003,
          5.0350000000000001,
          1e+30,
          -1.367,
          0.6399999999999999,
          100000000000000,
          0.73299999999999998,
          3.468,
          6.2439999999999998,
          1.9700000000000002,
          1.776,
          0.65000000000000002};
  s.x0 = {0.58399999999999996,
          -0.58599999999999997,
          2.0910000000000002,
          0.45300000000000001,
          -3.1680000000000001,
          -3.125,
          -2.5059999999999998,
          0.73299999999999998,
          2.7090000000000001,
          3.581,
          -1.9630000000000001,
          1.776,
          -0.215};
  s.row_type = {0, 0, 2, 2, 0, 0, 0, 2, 1, 0, 3};
  s.rhs = {3.899181,
           -12.666508,
           3.1346399999999996,
           -65570993.313170068,
           5658784262.3250656,
           -3.5578079999999996,
           2587699655.8387222,
           921250654.39067161,
           5037939375.2943468,
           -230131154.36187673,
           0};
  s.tstart = {0, 1, 6, 7, 9, 12, 15, 20, 22, 26, 28, 31};
  s.terms = {{0, 9, -1, 1.639, 0},
             {0, 5, -1, 1.575, 0},
             {0, 7, -1, -2.544, 0},
             {0, 11, -1, -1.9710000000000001, 0},
             {0, 0, -1, 1.45, 0},
             {0, 8, -1, -2.371, 0},
             {0, 11, -1, 1.7649999999999999, 0},
             {0, 9, -1, -27562419.268591035, 0},
             {0, 10, -1, -2.8079999999999998, 0},
             {0, 1, -1, -1.274, 0},
             {0, 0, -1, 2.1890000000000001, 0},
             {0, 5, -1, -3156042530.2611957, 0},
             {0, 0, -1, 1.663, 0},
             {0, 9, -1, -2.6099999999999999, 0},
             {0, 11, -1, -0.56899999999999995, 0},
             {0, 0, -1, 2.5179999999999998, 0},
             {0, 1, -1, -9729900067.7938194, 0},
             {0, 9, -1, -408644026.98427898, 0},
             {0, 6, -1, -1.712, 0},
             {0, 1, -1, 3655047194.352088, 0},
             {0, 6, -1, -0.5, 0},
             {0, 11, -1, 518722214.21603131, 0},
             {0, 4, -1, 4456562483.9750242, 0},
             {0, 5, -1, -6942057927.7919941, 0},
             {0, 8, -1, -407125060.41300625, 0},
             {0, 3, -1, 1.2370000000000001, 0},
             {0, 9, -1, -96734410.312884286, 0},
             {0, 2, -1, 2.3250000000000002, 0},
             {0, 1, -1, -0.17299999999999999, 0},
             {0, 11, -1, -0.060999999999999999, 0},
             {0, 12, -1, 1.613, 0}};
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// A penalty row whose column cannot move far enough without taking another
// row past LIM_VARIABLE: its start keeps a residual of 2e9 for phase 0.
inline TermModel scaled_penalty_residual_model() {
  TermModel s;
  s.lo = {-3.165,
          -100000000000000,
          -1e+30,
          -1e+30,
          -100000000000000,
          -100000000000000,
          -100000000000000,
          -2.3759999999999999,
          -0.11899999999999999,
          2.161,
          1.1599999999999999,
          -1e+30};
  s.up = {100000000000000,
          4.3179999999999996,
          -0.94999999999999996,
          2.1179999999999999,
          3.2869999999999999,
          -0.23000000000000004,
          -2.3010000000000002,
          100000000000000,
          1e+30,
          100000000000000,
          1e+30,
          1.1020000000000001};
  s.x0 = {-1.377,
          1.7050000000000001,
          -1.1459999999999999,
          1.966,
          2.9889999999999999,
          -2.4119999999999999,
          -5.5380000000000003,
          -2.044,
          -0.11899999999999999,
          4.0890000000000004,
          1.1599999999999999,
          0.35299999999999998};
  s.row_type = {1, 1, 2, 1, 1, 3};
  s.rhs = {-48588371432.518578, 0.3818709999999999, 8.2494619999999994,
           -12902910619.056458, 2027991516.5520523, 0};
  s.tstart = {0, 4, 6, 9, 15, 19, 20};
  s.terms = {{0, 7, -1, 1.6439999999999999, 0},
             {0, 3, -1, -24714329317.972462, 0},
             {0, 6, -1, -2.5470000000000002, 0},
             {0, 1, -1, 1.7030000000000001, 0},
             {0, 0, -1, 2.004, 0},
             {0, 8, -1, -1.905, 0},
             {0, 11, -1, -0.13600000000000001, 0},
             {0, 3, -1, 2.1930000000000001, 0},
             {0, 11, -1, 2.048, 0},
             {0, 7, -1, 2.0870000000000002, 0},
             {0, 2, -1, -4794961479.8611689, 0},
             {0, 11, -1, -4684936590.0009022, 0},
             {0, 3, -1, -1983754232.4393029, 0},
             {0, 4, -1, -2808719664.3998709, 0},
             {0, 10, -1, 0.98399999999999999, 0},
             {0, 7, -1, -1417412380.513622, 0},
             {0, 11, -1, -1.155, 0},
             {0, 5, -1, 1174309812.5650051, 0},
             {0, 9, -1, 1.633, 0},
             {0, 0, -1, 1, 0}};
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

// A solve of a term model with default options and `options`, or with the
// presolve off too; with `interval`, an honest FDInterval answers for its
// rows.
struct TermRun {
  TermRun(const tvtest::HostSetting& s, const TermModel& model_def, bool prep,
          bool interval, std::vector<tvtest::OptionSetting> options = {})
      : h(s.conv, s.base) {
    load(h, model_def);
    if (interval) {
      set_term_intervals(h.model, model_def, s.base);
      h.enable(tvtest::Cb::FDInterval);
    }
    if (!prep) options.push_back({"DOPREP", 0.0, 0, 0});
    if (!options.empty()) h.set_options(options);
    TVIDEF_ThreadS(h.cv(), 1);
    rc = h.solve();
  }
  tvtest::TestHost h;
  int rc = 0;
};

// A feasible model of 9 columns and 27 rows (not convex), minimising row
// 26. Row 18, -1.5686 (x8 - 0.8221)^2 = -8.61e-5, holds x8 alone and has
// two roots inside its bounds, 0.8147 (where the model is feasible) and
// 0.8295. Solved from the start point the presolve took 0.8295, and a
// later row (9) then had no solution within the bounds derived from it:
// the run ended with model status 5 after 0 iterations. Without the
// presolve the solve ends locally optimal at 6.2503.
inline TermModel two_root_row_model() {
  TermModel s;
  s.lo = {-3.005413096645914,  -4.722239105214346,   0.7714728971994147,
          -2.1847146406430666, 0.024859586940870315, -4.397722638410809,
          0.07021894883420776, -2.49059383455647,    -2.9119455405462906};
  s.up = {3.2420982789571364, -0.4414649870720747, 5.477260479413026,
          2.0131091235028493, 6.16122661262782,    1.3905649736545629,
          2.459710374240087,  1.419590598624224,   4.24188135427484};
  s.x0 = {0.9861346062955989,  -1.113559409230668,  2.7219544203215085,
          -1.2571292708040327, 2.3441132560865485,  -1.7657298854295935,
          0.3748938396117828,  -0.6000556526516949, 1.0991526143067212};
  s.row_type = {2, 1, 1, 2, 2, 0, 1, 1, 1, 0, 1, 1, 2, 0,
                2, 2, 0, 1, 0, 2, 0, 1, 2, 1, 1, 0, 3};
  s.rhs = {2.038262189059158,      -1.700539400722314,  4.971802475139767,
           1.1960343942895002,     -5.960701824537149,  -2.9444897121195077,
           -0.014235999372605779,  -4.12151435713563,   0.3149335835769293,
           15.82854254607383,      3.43567129429842,    1.5409130785467204,
           -0.12270544316658771,   3.4645455421320364,  2.7549543305359343,
           -0.3650552642488243,    -20.65629174819882,  -8.58276167363751,
           -8.609646936897935e-05, 0.45332636146975425, -0.08325448241149988,
           -3.854770894554578,     4.583620072063557,   -8.70385727830584,
           -3.7066353892301853,    -8.644749938827013,  0.0};
  s.tstart = {0,  2,  6,  11, 13, 15, 19, 23, 24, 25, 31, 35, 37, 40,
              45, 47, 50, 55, 60, 61, 64, 65, 68, 73, 78, 80, 82, 89};
  s.terms = {{3, 1, -1, -0.5145431440500654, 0.11308172976962323},
             {5, 0, -1, 1.0590636943291938, 1.4339583908787823},
             {2, 2, 1, 1.0695517172397897, 0.0},
             {5, 8, -1, 1.873985530050171, 2.397202151928223},
             {6, 1, -1, 0.06785205437709478, 0.0},
             {1, 0, -1, -0.2958912218928099, 0.0},
             {0, 5, -1, -1.9025010685740313, 0.0},
             {1, 1, -1, 1.2211213269032961, 0.0},
             {4, 3, -1, -0.8263034315383879, 0.45814109416485427},
             {0, 7, -1, 0.5088811777963136, 0.0},
             {5, 8, -1, 0.10412098366892773, -1.45239419789427},
             {6, 6, -1, -0.3716895930056955, 0.0},
             {6, 0, -1, 0.47978497689994987, 0.0},
             {9, 6, -1, 0.7332938751227962, 0.0},
             {0, 4, -1, -2.9760779443517955, 0.0},
             {0, 4, -1, -1.6810152430606562, 0.0},
             {1, 3, -1, -0.8562374868329689, 0.0},
             {0, 0, -1, 2.2290195061832994, 0.0},
             {7, 6, -1, 1.1025942980518932, 0.0},
             {0, 7, -1, -0.6426122259960021, 0.0},
             {0, 1, -1, 1.426916463530833, 0.0},
             {0, 8, -1, 0.6034770234293063, 0.0},
             {5, 5, -1, 1.4308661101066267, 0.09683586302178604},
             {4, 3, -1, 1.528619469553383, 1.465520200626232},
             {0, 1, -1, -0.62930938031613, 0.0},
             {5, 3, -1, 0.8523924214045782, 2.9194184763481417},
             {5, 0, -1, -0.7751917445929827, 0.5598652811182907},
             {1, 7, -1, -1.672533556245015, 0.0},
             {0, 2, -1, 2.49568910092159, 0.0},
             {4, 6, -1, 0.6467452014839442, 0.42016031430892575},
             {0, 5, -1, 2.1588673037838904, 0.0},
             {2, 7, 8, -0.8200938721317498, 0.0},
             {0, 5, -1, -2.9702531453736722, 0.0},
             {0, 8, -1, -1.9800106206479682, 0.0},
             {0, 4, -1, 0.3107305831681861, 0.0},
             {5, 6, -1, 0.47489882053473376, -2.223134161259005},
             {0, 1, -1, 2.1552688096694617, 0.0},
             {0, 0, -1, 2.7800242940413713, 0.0},
             {0, 7, -1, 1.7804661698608857, 0.0},
             {1, 3, -1, -1.6732783755280791, 0.0},
             {5, 0, -1, 1.070179250118326, 2.168449053292573},
             {2, 1, 0, -1.3979326876051155, 0.0},
             {3, 4, -1, -0.84053856168227, -0.4826753167254054},
             {3, 8, -1, 0.6039051484748587, -0.6578619084777083},
             {4, 2, -1, 0.2953261869773504, 0.5494643951682718},
             {0, 0, -1, 1.7657103603744948, 0.0},
             {1, 7, -1, 0.3596175225435847, 0.0},
             {0, 6, -1, 0.46425582811628446, 0.0},
             {1, 1, -1, -0.5117335662763934, 0.0},
             {5, 0, -1, -0.21047671134105794, -1.4304674102146586},
             {7, 2, -1, -1.1261631375523353, 0.0},
             {1, 7, -1, 0.8563706121631892, 0.0},
             {5, 8, -1, -1.9513183578138087, -2.502263974656736},
             {2, 3, 4, -0.3310898103469898, 0.0},
             {4, 4, -1, 0.9880974761079204, 0.9058615401214127},
             {1, 7, -1, -1.3220206709006137, 0.0},
             {2, 3, 5, 0.6273149285167156, 0.0},
             {2, 6, 5, -0.24481811624198507, 0.0},
             {2, 5, 6, 1.389616849032498, 0.0},
             {0, 2, -1, -2.951535785142635, 0.0},
             {5, 8, -1, -1.568565466054635, 0.8220949332122247},
             {5, 5, -1, -0.24360571148817992, -2.045096737907919},
             {0, 8, -1, -0.8368212672581583, 0.0},
             {1, 3, -1, 1.2655723340867817, 0.0},
             {6, 6, -1, -0.29280432306503174, 0.0},
             {1, 0, -1, -1.7050913955007947, 0.0},
             {0, 1, -1, 1.2283141216056868, 0.0},
             {3, 4, -1, -0.8835044172536001, -0.5389076604646897},
             {7, 6, -1, 1.9401820391314204, 0.0},
             {0, 3, -1, 0.3049743389390261, 0.0},
             {4, 2, -1, -0.8254305439450575, 1.6136886215665562},
             {0, 8, -1, 2.1217152487167357, 0.0},
             {4, 7, -1, -1.9422768967238773, 1.2842351725512084},
             {5, 8, -1, -0.8921838220358989, 1.5141235749338042},
             {0, 3, -1, 0.3474309285350167, 0.0},
             {1, 4, -1, -1.890033627600535, 0.0},
             {0, 6, -1, 2.77678034359814, 0.0},
             {2, 5, 8, -0.36440962933895116, 0.0},
             {5, 7, -1, -0.2674300264435109, 1.7934468639523367},
             {2, 8, 7, -0.4262430267149151, 0.0},
             {4, 5, -1, -1.3409838373061695, 1.6382815792122123},
             {1, 2, -1, -1.3247055692958394, 0.0},
             {4, 1, -1, -0.8210625135030354, 1.9570496998583662},
             {0, 4, -1, -0.8129066416128412, 0.0},
             {0, 8, -1, -1.7876115025026356, 0.0},
             {0, 3, -1, 0.9598213319322038, 0.0},
             {0, 0, -1, 0.42221379168821926, 0.0},
             {5, 5, -1, -1.0713640120454715, -1.6094039458050966},
             {1, 2, -1, 1.311880946146119, 0.0}};
  s.obj_row = 26;
  s.opt_dir = -1;
  return s;
}

// An LP with coefficients of 1e8-1e10 beside ones: x8 is fixed at its
// bound by row 1, x5 solved from row 7 (terms of 7e9 over a pivot of 1.9)
// and row 5 (1.1e8 x5 + 2.288 x7 + 2.255 x10) is left with two columns. The
// error x5 carries, times 1.1e8, is far beyond the rounding of row 5: the
// bounds transferred through it crossed x7's other bound.
inline TermModel scaled_transfer_model() {
  TermModel s;
  s.lo = {-0.05799999999999983,
          -100000000000000.0,
          -0.6070000000000002,
          -3.21,
          3.043,
          -1e+30,
          -3.3009999999999997,
          -3.664,
          -1e+30,
          -6.256,
          -1.438};
  s.up = {2.266,
          -0.355,
          100000000000000.0,
          100000000000000.0,
          1e+30,
          6.75,
          100000000000000.0,
          1.733,
          -3.416,
          0.14900000000000002,
          2.614};
  s.x0 = {1.608,  -2.541, 2.061,  -2.235, 4.607, 1.349, 100.01764269074258,
          -1.515, -3.672, -3.718, -0.138};
  s.row_type = {1, 1, 0, 1, 2, 0, 0, 0, 0, 0, 3};
  s.rhs = {5675003455.761784,
           -11.587072,
           -1036092585.1739458,
           -11589826924.930832,
           7.828066,
           357934917.90569717,
           4056143275.2932367,
           7139073424.603303,
           16842651036.775883,
           -169322423.94264236,
           0.0};
  s.tstart = {0, 4, 6, 7, 8, 12, 16, 21, 24, 25, 31, 32};
  s.terms = {{0, 6, -1, -3980303888.843874, 0.0},
             {0, 4, -1, 2.849, 0.0},
             {0, 5, -1, -0.772, 0.0},
             {0, 9, -1, -1426951484.4191337, 0.0},
             {0, 8, -1, 2.416, 0.0},
             {0, 8, -1, 0.976, 0.0},
             {0, 2, -1, -502713529.9242823, 0.0},
             {0, 2, -1, -5623399769.495794, 0.0},
             {0, 10, -1, -1.932, 0.0},
             {0, 4, -1, -0.747, 0.0},
             {0, 8, -1, -1.709, 0.0},
             {0, 3, -1, -2.561, 0.0},
             {0, 5, -1, 111228997.42314455, 0.0},
             {0, 7, -1, 2.288, 0.0},
             {0, 5, -1, 1.067, 0.0},
             {0, 10, -1, 2.255, 0.0},
             {0, 9, -1, -1.323, 0.0},
             {0, 8, -1, -0.458, 0.0},
             {0, 6, -1, 445311507.6205829, 0.0},
             {0, 10, -1, -14374399.483333336, 0.0},
             {0, 10, -1, 5622915302.444358, 0.0},
             {0, 8, -1, -1135375274.8644316, 0.0},
             {0, 8, -1, -954517415.6426553, 0.0},
             {0, 5, -1, -1.917, 0.0},
             {0, 0, -1, 10474285470.631767, 0.0},
             {0, 9, -1, -2.332, 0.0},
             {0, 2, -1, -2.815, 0.0},
             {0, 7, -1, 411976721.2065167, 0.0},
             {0, 2, -1, 2.857, 0.0},
             {0, 5, -1, 1.928, 0.0},
             {0, 1, -1, 1.965, 0.0},
             {0, 0, -1, 1.91, 0.0}};
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// The same LP with row 5's right-hand side raised by 1e9: x5 would have to
// pass its upper bound 6.75 by far more than any rounding. Infeasible.
inline TermModel scaled_transfer_infeasible_model() {
  TermModel s = scaled_transfer_model();
  s.rhs[5] += 1e9;
  return s;
}

// x0 has the range [-2.261, -2.2609999999] from row 1, narrower than
// TOL_FIXED; x3 is solved from row 2 through a coefficient of 1.4e10 on
// x0, and row 0 takes x3 with a coefficient of 5.4e9. Fixed at the
// derived end of its range, x0 sends x3 to its bound and row 0 out of
// reach; only the user's end holds every row.
inline TermModel scaled_near_fixed_model() {
  TermModel s;
  s.lo = {-2.2610000000000001, -0.37299999999999978, -1e+30,
          -3.7909999999999999};
  s.up = {1e+30, 100000000000000.0, 0.53900000000000003, -1.929};
  s.x0 = {-1.4530000000000001, 4.4240000000000004, -1.0780000000000001, -3.456};
  s.row_type = {0, 1, 0, 3};
  s.rhs = {-11980675482.195881, 31690268820.409611, -32219364893.556702, 0.0};
  s.tstart = {0, 4, 5, 8, 9};
  s.terms = {{0, 1, -1, 1.3169999999999999, 0.0},
             {0, 3, -1, 5391843150.0137939, 0.0},
             {0, 0, -1, 2.887, 0.0},
             {0, 2, -1, -1.579, 0.0},
             {0, 0, -1, -14016041053.414688, 0.0},
             {0, 0, -1, 14250050815.35001, 0.0},
             {0, 0, -1, 2.3730000000000002, 0.0},
             {0, 3, -1, -2.3919999999999999, 0.0},
             {0, 0, -1, 1.0, 0.0}};
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// x6 is solved from row 3, which cancels terms of 2.8e9 (an error of
// 3e-7), x9 from x6 through row 2; row 1 then holds only fixed and solved
// columns, and its residual of 7e-7 lies within the error they carry.
inline TermModel scaled_empty_row_model() {
  TermModel s;
  s.lo = {3.4769999999999999,
          -100000000000000.0,
          -1.175,
          -1e+30,
          -0.020999999999999908,
          -7.3070000000000004,
          0.50400000000000023,
          -5.5999999999999996,
          -0.86299999999999999,
          -1e+30};
  s.up = {1e+30,
          -1.143,
          1e+30,
          -0.55400000000000005,
          100000000000000.0,
          -0.17200000000000015,
          100000000000000.0,
          100000000000000.0,
          -0.86299999999999999,
          -1.6499999999999999};
  s.x0 = {3.4769999999999999,   -1.23,
          0.35499999999999998,  -2.2869999999999999,
          2.8919999999999999,   -2.1840000000000002,
          2.4369999999999998,   -4.1639999999999997,
          -0.86299999999999999, -2.2000000000000002};
  s.row_type = {1, 0, 0, 0, 0, 1, 1, 2, 0, 3};
  s.rhs = {2.0658240000000001,
           -1.6638499999999992,
           2.9762700000000004,
           -2841776511.9390221,
           1.327089,
           -1429660309.5334103,
           -527203010.27992147,
           394038856.64137608,
           4035816999.916378,
           0.0};
  s.tstart = {0, 5, 8, 10, 13, 16, 21, 26, 28, 30, 32};
  s.terms = {{0, 4, -1, 0.17199999999999999, 0.0},
             {0, 5, -1, 1.331, 0.0},
             {0, 6, -1, 1.4990000000000001, 0.0},
             {0, 8, -1, -0.082000000000000003, 0.0},
             {0, 1, -1, -2.4950000000000001, 0.0},
             {0, 2, -1, -2.6699999999999999, 0.0},
             {0, 6, -1, 1.28, 0.0},
             {0, 9, -1, 2.2879999999999998, 0.0},
             {0, 9, -1, 1.351, 0.0},
             {0, 6, -1, 2.1779999999999999, 0.0},
             {0, 8, -1, 3292904422.7755427, 0.0},
             {0, 8, -1, -0.45700000000000002, 0.0},
             {0, 6, -1, 1.8919999999999999, 0.0},
             {0, 8, -1, -2.9670000000000001, 0.0},
             {0, 8, -1, -0.22500000000000001, 0.0},
             {0, 1, -1, 1.2490000000000001, 0.0},
             {0, 9, -1, 0.377, 0.0},
             {0, 9, -1, 46913873.375724725, 0.0},
             {0, 2, -1, -2773760737.6833944, 0.0},
             {0, 9, -1, 0.090999999999999998, 0.0},
             {0, 2, -1, -1035401002.2919989, 0.0},
             {0, 3, -1, 951630013.79832566, 0.0},
             {0, 3, -1, -0.436, 0.0},
             {0, 0, -1, 0.66700000000000004, 0.0},
             {0, 7, -1, -2.6280000000000001, 0.0},
             {0, 6, -1, 1.976, 0.0},
             {0, 2, -1, -394456456.52733344, 0.0},
             {0, 5, -1, -150910115.10047457, 0.0},
             {0, 5, -1, -1140383441.8045549, 0.0},
             {0, 5, -1, 0.17799999999999999, 0.0},
             {0, 5, -1, 0.17399999999999999, 0.0},
             {0, 8, -1, -1.3320000000000001, 0.0}};
  s.obj_row = 9;
  s.opt_dir = -1;
  return s;
}

// x2 is solved from a row that cancels terms of 2.4e10; row 2 gives x3
// a lower bound from x2 through coefficients of 1.3e9, and the equality
// row 0 needs x3 just below that bound, within the error x2 carries.
inline TermModel scaled_carried_bound_model() {
  TermModel s;
  s.lo = {-0.40899999999999997, -2.5790000000000002, -100000000000000.0,
          -100000000000000.0};
  s.up = {-0.40899999999999997, -2.5790000000000002, 5.7509999999999994,
          3.4020000000000001};
  s.x0 = {-0.40899999999999997, -2.5790000000000002, 1.8340000000000001,
          2.9060000000000001};
  s.row_type = {0, 0, 2, 3};
  s.rhs = {185588129.88635811, 23705842617.476948, -961598720.89007771, 0.0};
  s.tstart = {0, 3, 6, 10, 11};
  s.terms = {{0, 0, -1, 1.774, 0.0},
             {0, 2, -1, 0.85899999999999999, 0.0},
             {0, 3, -1, 64913651.180979058, 0.0},
             {0, 0, -1, -0.25600000000000001, 0.0},
             {0, 1, -1, -9191873835.1940498, 0.0},
             {0, 2, -1, -1.637, 0.0},
             {0, 0, -1, 1.4039999999999999, 0.0},
             {0, 3, -1, -1364878995.7107201, 0.0},
             {0, 0, -1, 1.425, 0.0},
             {0, 2, -1, 1339676687.4259372, 0.0},
             {0, 0, -1, 1.0, 0.0}};
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// A scaled LP whose first presolve run fixes a column at one end of a
// near-point range and then finds a row's limit infeasible by less than
// its derived bounds' room: the row may not simply be kept there, since
// only the second run, which allows for the rounding, solves the model.
inline TermModel scaled_kept_limit_rerun_model() {
  TermModel s;
  s.lo = {-1.712,
          -100000000000000.0,
          0.61499999999999999,
          -0.47899999999999998,
          -1e+30,
          2.3620000000000001,
          1.6379999999999999,
          -6.3220000000000001,
          -6.016,
          -100000000000000.0,
          -1e+30,
          -1e+30,
          -3.089,
          -3.7919999999999998,
          -7.1539999999999999};
  s.up = {1e+30,
          1.3139999999999998,
          1.1869999999999998,
          1e+30,
          -1.8640000000000001,
          100000000000000.0,
          1.6379999999999999,
          0.16999999999999993,
          100000000000000.0,
          -3.7930000000000001,
          5.0590000000000002,
          -0.23000000000000001,
          1e+30,
          -3.48,
          100000000000000.0};
  s.x0 = {1.5109999999999999,
          -0.80000000000000004,
          1.022,
          1.9430000000000001,
          -1.8640000000000001,
          2.3620000000000001,
          1.6379999999999999,
          -3.7050000000000001,
          -1.0329999999999999,
          -4.0,
          1.8260000000000001,
          -1.2450000000000001,
          -2.754,
          -3.4950000000000001,
          -3.9409999999999998};
  s.row_type = {2, 1, 2, 1, 2, 0, 2, 2, 0, 0, 0, 1, 0, 3};
  s.rhs = {890834979.25825417, -0.99104500000000006,
           14337426981.119608, 1784743540.8450115,
           7.5593860000000008, 1.5109999999999999,
           6.8273879999999991, 38844075082.722794,
           16551130939.210104, -740074272.03969574,
           1202051430.558253,  -2596521554.0229535,
           3.3810729999999998, 0.0};
  s.tstart = {0, 4, 5, 9, 10, 14, 15, 19, 20, 22, 27, 32, 34, 37, 39};
  s.terms = {{0, 6, -1, 2.6179999999999999, 0.0},
             {0, 8, -1, -1014025333.3403703, 0.0},
             {0, 0, -1, -1123740372.7615812, 0.0},
             {0, 5, -1, 0.81699999999999995, 0.0},
             {0, 7, -1, -0.251, 0.0},
             {0, 9, -1, -5980585743.7178764, 0.0},
             {0, 4, -1, 2.9910000000000001, 0.0},
             {0, 11, -1, 147272478.52236125, 0.0},
             {0, 8, -1, 3741105882.7205367, 0.0},
             {0, 0, -1, 1181167134.9073539, 0.0},
             {0, 10, -1, -0.10000000000000001, 0.0},
             {0, 4, -1, -2.7080000000000002, 0.0},
             {0, 6, -1, 1.7829999999999999, 0.0},
             {0, 3, -1, -0.86399999999999999, 0.0},
             {0, 0, -1, 1.0, 0.0},
             {0, 13, -1, -0.41799999999999998, 0.0},
             {0, 6, -1, 2.8359999999999999, 0.0},
             {0, 11, -1, 0.35099999999999998, 0.0},
             {0, 2, -1, 1.3140000000000001, 0.0},
             {0, 13, -1, -11162090540.476091, 0.0},
             {0, 8, -1, -6483012510.697197, 0.0},
             {0, 11, -1, 2.6080000000000001, 0.0},
             {0, 13, -1, 212665019.33727697, 0.0},
             {0, 4, -1, -0.90400000000000003, 0.0},
             {0, 7, -1, 0.93400000000000005, 0.0},
             {0, 6, -1, -1.877, 0.0},
             {0, 1, -1, 0.72199999999999998, 0.0},
             {0, 7, -1, -1.3520000000000001, 0.0},
             {0, 6, -1, -0.33700000000000002, 0.0},
             {0, 8, -1, 2.3330000000000002, 0.0},
             {0, 8, -1, -1.8240000000000001, 0.0},
             {0, 6, -1, 733853130.28118205, 0.0},
             {0, 13, -1, 746126882.20500672, 0.0},
             {0, 7, -1, 1.0660000000000001, 0.0},
             {0, 14, -1, -0.73199999999999998, 0.0},
             {0, 12, -1, -1.7509999999999999, 0.0},
             {0, 0, -1, -2.863, 0.0},
             {0, 7, -1, 0.46700000000000003, 0.0},
             {0, 13, -1, 1.4019999999999999, 0.0}};
  s.obj_row = 13;
  s.opt_dir = -1;
  return s;
}

// Scaled LPs with a row that, once its other columns are fixed, holds one
// column x with a coefficient near 1 beside terms of ~1e9: it holds at
// x's start within its feasibility tolerance, which leaves x free over its
// whole range, but its exact root carries a rounding error that a row
// with a coefficient of ~1e9 on x cannot take (an equality here, a
// one-sided row with bounded columns in the next). Both are feasible, at
// x on its bound.
inline TermModel scaled_loose_row_model() {
  TermModel s;
  s.lo = {0.17000000000000001, -2.3170000000000002, -2.0749999999999997, -100000000000000.0, -100000000000000.0, -1.081, -4.5259999999999998, -3.2529999999999997, -1.4490000000000001, -2.7829999999999999, -1.282, -100000000000000.0, 2.7799999999999998, 0.58400000000000007, 0.040000000000000001};
  s.up = {0.17000000000000001, -2.3170000000000002, 1e+30, 1.522, 2.2720000000000002, 0.61599999999999999, -2.2330000000000001, 100000000000000.0, -1.4490000000000001, 1e+30, 0.81000000000000005, -2.278, 1e+30, 100000000000000.0, 0.092999999999999999};
  s.x0 = {0.17000000000000001, -2.3170000000000002, -0.48699999999999999, 0.47299999999999998, -2.206, 0.54200000000000004, -2.891, 1.522, -1.4490000000000001, -1.0669999999999999, -0.16800000000000001, -4.6580000000000004, 2.7799999999999998, 2.77, 0.085999999999999993};
  s.row_type = {0, 1, 1, 0, 0, 0, 3};
  s.rhs = {-1.148596, 3914359696.2701912, -10530347106.812531, 63584740.636915691, -1435100242.5283763, 6.7957609999999997, 0.0};
  s.tstart = {0, 2, 6, 11, 15, 17, 18, 21};
  s.terms = {{0, 9, -1, -0.47199999999999998, 0},
             {0, 4, -1, 1.0049999999999999, 0},
             {0, 3, -1, -459926405.60940444, 0},
             {0, 8, -1, 0.998, 0},
             {0, 13, -1, 2.3849999999999998, 0},
             {0, 2, -1, -2823970431.3226542, 0},
             {0, 11, -1, 2874873001.5482974, 0},
             {0, 6, -1, -1.0720000000000001, 0},
             {0, 10, -1, 351759403.48836935, 0},
             {0, 11, -1, -0.92500000000000004, 0},
             {0, 12, -1, 0.83199999999999996, 0},
             {0, 8, -1, -1.3480000000000001, 0},
             {0, 5, -1, -0.45100000000000001, 0},
             {0, 14, -1, 1589618487.2885423, 0},
             {0, 7, -1, 1.7390000000000001, 0},
             {0, 8, -1, 990407344.7875613, 0},
             {0, 14, -1, 1.72, 0},
             {0, 1, -1, -2.9329999999999998, 0},
             {0, 0, -1, -0.753, 0},
             {0, 6, -1, 1.7729999999999999, 0},
             {0, 10, -1, -1.728, 0}};
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

inline TermModel scaled_loose_row_inequality_model() {
  TermModel s;
  s.lo = {1.1339999999999999, 1.387, -0.50800000000000001, -3.9590000000000001, -1e+30, 3.1579999999999999, -100000000000000.0, -3.4770000000000003};
  s.up = {100000000000000.0, 1e+30, -0.50800000000000001, -1.7320000000000002, 5.9649999999999999, 6.0679999999999996, -2.508, 1e+30};
  s.x0 = {3.5409999999999999, 2.6699999999999999, -0.50800000000000001, -3.8809999999999998, 2.5720000000000001, 3.4460000000000002, -2.508, -0.71899999999999997};
  s.row_type = {2, 2, 0, 0, 2, 1, 3};
  s.rhs = {4.3347769999999999, -11.27543, 0.56589599999999995, -11931805870.666136, 6.7138, -346897668.1045621, 0.0};
  s.tstart = {0, 2, 4, 5, 9, 14, 16, 18};
  s.terms = {{0, 2, -1, -2.0950000000000002, 0},
             {0, 7, -1, -0.67700000000000005, 0},
             {0, 5, -1, -1.095, 0},
             {0, 4, -1, -2.1400000000000001, 0},
             {0, 1, -1, 0.40799999999999997, 0},
             {0, 1, -1, -8602599760.2819138, 0},
             {0, 1, -1, 0.80100000000000005, 0},
             {0, 6, -1, 1.583, 0},
             {0, 6, -1, 0.11799999999999999, 0},
             {0, 7, -1, -0.31, 0},
             {0, 5, -1, -0.098000000000000004, 0},
             {0, 1, -1, -1.2569999999999999, 0},
             {0, 1, -1, 1.415, 0},
             {0, 5, -1, 1.966, 0},
             {0, 0, -1, -1.758, 0},
             {0, 6, -1, 138316453.12457499, 0},
             {0, 3, -1, -1.2210000000000001, 0},
             {0, 5, -1, -1.218, 0}};
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

// As above, but the row with the large coefficient on x can take any
// change of x (one of its columns has an infinite bound on the side that
// needs it), while x enters a chain of two-column equalities with pivots
// of ~1e9 that the presolve solves after the optimisation.
inline TermModel scaled_loose_row_absorbed_model() {
  TermModel s;
  s.lo = {-6.3170000000000002, -0.92900000000000005, -1e+30, -3.641, -100000000000000.0, -3.3940000000000001, -1e+30, -3.0469999999999997, 1.54, 2.0149999999999997, -100000000000000.0};
  s.up = {100000000000000.0, 1e+30, 0.79700000000000004, -3.641, -1.516, 0.629, 5.742, -1.6359999999999999, 4.742, 3.847, -2.2719999999999998};
  s.x0 = {-5.6139999999999999, 0.105, -0.746, -3.641, -3.2050000000000001, -1.7689999999999999, 2.0139999999999998, -1.6359999999999999, 2.1949999999999998, 3.3940000000000001, -4.0579999999999998};
  s.row_type = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 3};
  s.rhs = {2058549091.1786044, -4.5294040000000004, -1795288612.1053123, -4692971998.5200872, -1.3365690000000001, 1022358934.9178923, -1650564372.8391087, 6.1531439999999993, -5.4328430000000001, 2641548338.8205848, 0.0};
  s.tstart = {0, 4, 5, 9, 14, 15, 20, 22, 23, 24, 26, 29};
  s.terms = {{0, 3, -1, -565380140.53547084, 0},
             {0, 7, -1, -2.3170000000000002, 0},
             {0, 6, -1, -2.9399999999999999, 0},
             {0, 5, -1, -0.66100000000000003, 0},
             {0, 3, -1, 1.244, 0},
             {0, 7, -1, 1211291535.5529108, 0},
             {0, 2, -1, 233857399.72447246, 0},
             {0, 8, -1, -2.6320000000000001, 0},
             {0, 6, -1, -0.48099999999999998, 0},
             {0, 2, -1, -5888296079.7445221, 0},
             {0, 4, -1, 2.6629999999999998, 0},
             {0, 3, -1, 1.6000000000000001, 0},
             {0, 3, -1, 1, 0},
             {0, 6, -1, -2.8799999999999999, 0},
             {0, 2, -1, -1.677, 0},
             {0, 2, -1, 1282759017.6348321, 0},
             {0, 5, -1, 2.6760000000000002, 0},
             {0, 5, -1, 2.3420000000000001, 0},
             {0, 5, -1, -2.5720000000000001, 0},
             {0, 5, -1, -1.323, 0},
             {0, 5, -1, 867348593.52119219, 0},
             {0, 1, -1, -0.68000000000000005, 0},
             {0, 0, -1, -1.633, 0},
             {0, 6, -1, -2.8730000000000002, 0},
             {0, 8, -1, 1051571792.5118506, 0},
             {0, 10, -1, 1.7470000000000001, 0},
             {0, 7, -1, 1.617, 0},
             {0, 8, -1, 1.5920000000000001, 0},
             {0, 9, -1, 0.51200000000000001, 0}};
  s.obj_row = 10;
  s.opt_dir = 1;
  return s;
}

}  // namespace termmodel
