// Small classic test problems with published optimal values, for the
// end-to-end solves through TVI_Solve: the model in the host's numbering,
// its nonlinear parts, their gradients and second derivatives.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/test_host.h"

namespace classic {

using tvtest::Model;

// One Jacobian entry of a row: column (0-based), linear value, nonlinear.
struct Entry {
  int col;
  double value;
  bool nl;
};

// A row: type (0 =, 1 >=, 2 <=, 3 free), right-hand side and entries.
struct Row {
  int type;
  double rhs;
  std::vector<Entry> entries;
};

// A problem in 0-based terms: nonlinear parts g(row, x), their dense
// gradients grad(row, x, out[num_var]) and second derivatives
// hess(row, i, j, x).
struct Problem {
  const char* name;
  std::vector<double> lower, initial, upper;
  std::vector<Row> rows;  // the last row is the objective row
  std::function<double(int, const double*)> g;
  std::function<void(int, const double*, double*)> grad;
  std::function<double(int, int, int, const double*)> hess;
  int opt_dir = -1;  // -1 minimise, 1 maximise
  double objective;  // published optimal value
};

constexpr double kInf = 1e30;

inline Model build(const Problem& p, int base) {
  Model m;
  m.num_var = static_cast<int>(p.lower.size());
  m.num_con = static_cast<int>(p.rows.size());
  m.lower = p.lower;
  m.initial = p.initial;
  m.upper = p.upper;
  m.var_status.assign(m.num_var, 0);
  for (const Row& r : p.rows) {
    m.row_type.push_back(r.type);
    m.rhs.push_back(r.rhs);
    m.row_status.push_back(0);
  }
  m.col_start.push_back(base);
  for (int j = 0; j < m.num_var; ++j) {
    for (int i = 0; i < m.num_con; ++i) {
      for (const Entry& e : p.rows[i].entries) {
        if (e.col != j) continue;
        m.row_index.push_back(i + base);
        m.value.push_back(e.nl ? 0.0 : e.value);
        m.nl_flag.push_back(e.nl ? 1 : 0);
      }
    }
    m.col_start.push_back(static_cast<int>(m.row_index.size()) + base);
  }
  const int n = m.num_var;
  auto g = p.g;
  auto grad = p.grad;
  m.g = [g, base](int row, const double* x) {
    return g ? g(row - base, x) : 0.0;
  };
  m.jac = [grad, base, n](int row, const double* x, const int*, int,
                          double* jac) {
    if (!grad) return;
    std::vector<double> d(n, 0.0);
    grad(row - base, x, d.data());
    for (int j = 0; j < n; ++j)
      if (d[j] != 0.0) jac[j] = d[j];
  };
  auto hess = p.hess;
  m.hess = [hess, base](int row, int i, int j, const double* x) {
    return hess ? hess(row - base, i - base, j - base, x) : 0.0;
  };
  return m;
}



// Hock-Schittkowski 71: inequality and equality, bounded.
inline Problem hs071() {
  Problem p;
  p.name = "HS071";
  p.lower = {1, 1, 1, 1};
  p.initial = {1, 5, 5, 1};
  p.upper = {5, 5, 5, 5};
  p.rows = {{1, 25.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}},
            {0, 40.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}},
            {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}}};
  p.g = [](int row, const double* x) {
    if (row == 0) return x[0] * x[1] * x[2] * x[3];
    if (row == 1) return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) {
      d[0] = x[1] * x[2] * x[3];
      d[1] = x[0] * x[2] * x[3];
      d[2] = x[0] * x[1] * x[3];
      d[3] = x[0] * x[1] * x[2];
    } else if (row == 1) {
      for (int j = 0; j < 4; ++j) d[j] = 2.0 * x[j];
    } else {
      d[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
      d[1] = x[0] * x[3];
      d[2] = x[0] * x[3] + 1.0;
      d[3] = x[0] * (x[0] + x[1] + x[2]);
    }
  };
  p.hess = [](int row, int i, int j, const double* x) {
    if (i > j) std::swap(i, j);
    if (row == 0) {
      if (i == j) return 0.0;
      double v = 1.0;
      for (int k = 0; k < 4; ++k)
        if (k != i && k != j) v *= x[k];
      return v;
    }
    if (row == 1) return i == j ? 2.0 : 0.0;
    if (i == 0 && j == 0) return 2.0 * x[3];
    if (i == 0 && j == 3) return 2.0 * x[0] + x[1] + x[2];
    if (i == 0) return x[3];
    if (j == 3 && i < 3) return x[0];
    return 0.0;
  };
  p.objective = 17.0140173;
  return p;
}

// Hock-Schittkowski 35: convex quadratic, one inequality, lower bounds.
inline Problem hs035() {
  Problem p;
  p.name = "HS035";
  p.lower = {0, 0, 0};
  p.initial = {0.5, 0.5, 0.5};
  p.upper = {kInf, kInf, kInf};
  p.rows = {{2, 3.0, {{0, 1, false}, {1, 1, false}, {2, 2, false}}},
            {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}}}};
  p.g = [](int row, const double* x) {
    if (row != 1) return 0.0;
    return -8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
           x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row != 1) return;
    d[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    d[1] = -6 + 4 * x[1] + 2 * x[0];
    d[2] = -4 + 2 * x[2] + 2 * x[0];
  };
  p.hess = [](int row, int i, int j, const double*) {
    if (row != 1) return 0.0;
    static const double h[3][3] = {{4, 2, 2}, {2, 4, 0}, {2, 0, 2}};
    return h[i][j];
  };
  p.objective = 1.0 / 9.0 - 9.0;  // the constant 9 is left out of the row
  return p;
}

// Hock-Schittkowski 1: Rosenbrock with a lower bound on x2.
inline Problem hs001() {
  Problem p;
  p.name = "HS001";
  p.lower = {-kInf, -1.5};
  p.initial = {-2, 1};
  p.upper = {kInf, kInf};
  p.rows = {{3, 0.0, {{0, 0, true}, {1, 0, true}}}};
  p.g = [](int, const double* x) {
    const double a = x[1] - x[0] * x[0];
    return 100 * a * a + (1 - x[0]) * (1 - x[0]);
  };
  p.grad = [](int, const double* x, double* d) {
    const double a = x[1] - x[0] * x[0];
    d[0] = -400 * a * x[0] - 2 * (1 - x[0]);
    d[1] = 200 * a;
  };
  p.hess = [](int, int i, int j, const double* x) {
    if (i == 0 && j == 0) return 1200 * x[0] * x[0] - 400 * x[1] + 2;
    if (i == 1 && j == 1) return 200.0;
    return -400 * x[0];
  };
  p.objective = 0.0;
  return p;
}


// Marginals of binding inequalities: a row that can only hurt the
// objective carries a multiplier whose sign follows the row type and the
// direction; a row not at its bound has none.
inline void expect_marginal_signs(const Problem& p,
                                  const tvtest::SolutionCall& sol) {
  const double dir = p.opt_dir == 1 ? -1.0 : 1.0;
  for (size_t i = 0; i + 1 < p.rows.size(); ++i) {
    const Row& r = p.rows[i];
    const double act = sol.row_value[i];
    const double mu = sol.row_marginal[i];
    if (r.type == 0 || r.type == 3) continue;
    if (std::fabs(act - r.rhs) > 1e-6 * std::max(1.0, std::fabs(r.rhs))) {
      EXPECT_NEAR(mu, 0.0, 1e-7) << p.name << " row " << i;
    } else if (r.type == 1) {
      EXPECT_GE(dir * mu, -1e-7) << p.name << " row " << i;
    } else {
      EXPECT_LE(dir * mu, 1e-7) << p.name << " row " << i;
    }
  }
}

// A nonlinear constraint with a linear objective: min x1 + x2 s.t.
// x1 x2 >= 4, 0.5 <= x <= 10; optimum 4 at (2, 2).
inline Problem hyperbola() {
  Problem p;
  p.name = "Hyperbola";
  p.lower = {0.5, 0.5};
  p.initial = {5, 1};
  p.upper = {10, 10};
  p.rows = {{1, 4.0, {{0, 0, true}, {1, 0, true}}},
            {3, 0.0, {{0, 1, false}, {1, 1, false}}}};
  p.g = [](int row, const double* x) { return row == 0 ? x[0] * x[1] : 0.0; };
  p.grad = [](int row, const double* x, double* d) {
    if (row != 0) return;
    d[0] = x[1];
    d[1] = x[0];
  };
  p.objective = 4.0;
  return p;
}

// min x0 + 2 x1 + 3 x2 (row 2) over the ball x0^2 + x1^2 + x2^2 <= 1 (row 0)
// with x0 x1 + x2 >= `rhs1` (row 1), x in [-3, 3]^3 from (2, -2, 2):
// feasible for rhs1 = 0.5, infeasible for rhs1 = 2. `d0` is the factor of
// x0 in the derivative of row 0 by x0 that the gradient returns (2: right).
inline Problem ball_and_saddle(double rhs1, double d0 = 2.0) {
  Problem p;
  p.name = "BallAndSaddle";
  p.lower = {-3, -3, -3};
  p.initial = {2, -2, 2};
  p.upper = {3, 3, 3};
  p.rows = {{2, 1.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}}},
            {1, rhs1, {{0, 0, true}, {1, 0, true}, {2, 1, false}}},
            {3, 0.0, {{0, 1, false}, {1, 2, false}, {2, 3, false}}}};
  p.g = [](int row, const double* x) {
    if (row == 0) return x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    return row == 1 ? x[0] * x[1] : 0.0;
  };
  p.grad = [d0](int row, const double* x, double* d) {
    if (row == 0) {
      d[0] = d0 * x[0];
      d[1] = 2 * x[1];
      d[2] = 2 * x[2];
    } else if (row == 1) {
      d[0] = x[1];
      d[1] = x[0];
    }
  };
  p.objective = 0.0;
  return p;
}

}  // namespace classic
