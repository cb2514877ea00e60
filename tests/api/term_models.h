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
struct Spec {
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

inline bool holds(const Term& t, int c) {
  return t.j == c || (t.type == 2 && t.k == c);
}

// Whether column c is nonlinear in row i.
inline bool nonlinear_in(const Spec& s, int i, int c) {
  for (int q = s.tstart[i]; q < s.tstart[i + 1]; ++q)
    if (s.terms[q].type != 0 && holds(s.terms[q], c)) return true;
  return false;
}

// Row i at x: its value, and the derivatives of the whole row into grad
// (num_var values) when grad is not null. nl_part: the part on nonlinear
// columns only, the part the host's FDEval gives.
inline double row_value(const Spec& s, int i, const double* x, double* grad,
                        bool nl_part = false) {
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

// The model in the host's numbering from `base`: an element per column a
// row holds, nonlinear where a nonlinear term holds it, else the sum of the
// linear coefficients.
inline tvtest::Model build(const Spec& s, int base) {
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
inline void load(tvtest::TestHost& h, const Spec& s) {
  h.set_model(build(s, h.base()));
  if (s.obj_row >= 0) TVIDEF_ObjCon(h.cv(), s.obj_row + h.base());
  if (s.obj_var >= 0) TVIDEF_ObjVar(h.cv(), s.obj_var + h.base());
  if (s.opt_dir != 0) TVIDEF_OptDir(h.cv(), s.opt_dir);
}

// The delivered point lies within the bounds and rows of the model, and
// the delivered row values are the rows at that point. Tolerance: the
// solver's feasibility tolerance (1e-7 on scaled rows) with room for the
// scaling, relative to the size of the bound.
inline void expect_feasible(const Spec& s, const tvtest::SolutionCall& sol) {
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

// The delivered duals meet the optimality conditions of the model: each
// reduced cost is the objective gradient less the row marginals times the
// Jacobian, a column strictly inside its bounds has a zero reduced cost
// and one at a bound the sign that bound allows; an inactive or free row
// has no marginal and an active inequality the sign its type allows. The
// tolerance, 1e-6 relative to the sizes of the terms summed, is the
// solver's optimality tolerance with room for the scaling.
inline void expect_duals_hold(const Spec& s, const tvtest::SolutionCall& sol) {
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
inline Spec later_round_model() {
  Spec s;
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
inline Spec cubic_row_model() {
  Spec s;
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
inline Spec doubleton_model() {
  Spec s;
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
inline Spec eval_error_model() {
  Spec s;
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
inline Spec lp_duals_model() {
  Spec s;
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
inline Spec forcing_value_model() {
  Spec s;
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

// A model whose doubleton equality would hand a column its own bound back
// through the pivot
inline Spec doubleton_chain_model() {
  Spec s;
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

}  // namespace termmodel
