// Models with definitional rows shared by the end-to-end tests: n rows
// y_i - x_i^2 = 0 with y_i free and in the linking rows y_i + y_(i+1) <= 3,
// x_i in [0, 1], minimising sum(y_i - x_i). Optimum: x_i = 0.5, y_i = 0.25,
// objective -0.25 n.
#pragma once

#include "classic_problems.h"

namespace classic {

// Columns x_0..x_(n-1), then y_0..y_(n-1); rows: the n definitions, the
// n - 1 linking rows, the objective row.
// chain: row i also holds -0.5 y_(i-1), so the definitions form one chain
// of n evaluated in sequence. dense: every linking row also holds 0.1 y_0.
// wide: y_0 is the sum of all x_j^2.
inline Problem squares(int n, bool chain = false, bool dense = false,
                       bool wide = false) {
  Problem p;
  p.name = "Squares";
  for (int i = 0; i < n; ++i) {
    p.lower.push_back(0.0);
    p.initial.push_back(0.9);
    p.upper.push_back(1.0);
  }
  for (int i = 0; i < n; ++i) {
    p.lower.push_back(-kInf);
    p.initial.push_back(0.0);
    p.upper.push_back(kInf);
  }
  for (int i = 0; i < n; ++i) {
    p.rows.push_back({0, 0.0, {{i, 0.0, true}, {n + i, 1.0, false}}});
    if (chain && i >= 1) p.rows.back().entries.push_back({n + i - 1, -0.5, false});
  }
  if (wide)
    for (int j = 1; j < n; ++j) p.rows[0].entries.push_back({j, 0.0, true});
  for (int i = 0; i + 1 < n; ++i)
    p.rows.push_back({2, 3.0, {{n + i, 1.0, false}, {n + i + 1, 1.0, false}}});
  if (dense)
    for (int i = 1; i + 1 < n; ++i) p.rows[n + i].entries.push_back({n, 0.1, false});
  Row obj{3, 0.0, {}};
  for (int i = 0; i < n; ++i) obj.entries.push_back({i, -1.0, false});
  for (int i = 0; i < n; ++i) obj.entries.push_back({n + i, 1.0, false});
  p.rows.push_back(obj);
  // Row r's squares are those of x_r, or of every x_j in a wide row 0.
  auto in_row = [n, wide](int row, int j) { return row == j || (wide && row == 0 && j < n); };
  p.g = [n, in_row](int row, const double* x) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      if (in_row(row, j)) s -= x[j] * x[j];
    return s;
  };
  p.grad = [n, in_row](int row, const double* x, double* d) {
    for (int j = 0; j < n; ++j)
      if (in_row(row, j)) d[j] = -2.0 * x[j];
  };
  p.hess = [in_row](int row, int i, int j, const double*) {
    return i == j && in_row(row, j) ? -2.0 : 0.0;
  };
  // A wide y_0 adds x_j^2 to the cost of every x_j: x_j = 0.25 but x_0.
  p.objective = wide ? -0.25 - 0.125 * (n - 1) : -0.25 * n;
  return p;
}

}  // namespace classic

namespace classic {

// A linear chain of definitions with path rows: controls u_1..u_n in
// [-2, 2] and states y_1..y_n free, all from 0 (columns u then y); rows
// y_t - 0.9 y_(t-1) - 0.1 u_t = 0 (y_0 = 1, so the first has right-hand
// side 0.9), the path rows y_t^2 <= 4, and the objective
// sum (y_t - 1)^2 + 0.01 u_t^2. The path rows keep the states out of the
// post-triangular part: the definition search, not the presolve, takes
// them. The Hessian of every row is diagonal. With `post`, a free z
// (column 2n) follows the last state through the post-triangular row
// z - y_n^2 = 0 and the objective adds (z - 2)^2: a post-triangular row
// whose column is nonlinear in the objective.
inline Problem linear_chain(int n, bool post = false) {
  Problem p;
  p.name = "LinChain";
  const int nv = 2 * n + (post ? 1 : 0);
  p.lower.assign(nv, -kInf);
  p.upper.assign(nv, kInf);
  p.initial.assign(nv, 0.0);
  for (int t = 0; t < n; ++t) {
    p.lower[t] = -2.0;
    p.upper[t] = 2.0;
  }
  for (int t = 0; t < n; ++t) {
    Row r{0, t == 0 ? 0.9 : 0.0, {{n + t, 1.0, false}, {t, -0.1, false}}};
    if (t > 0) r.entries.push_back({n + t - 1, -0.9, false});
    p.rows.push_back(r);
  }
  for (int t = 0; t < n; ++t) p.rows.push_back({2, 4.0, {{n + t, 0.0, true}}});
  // Row 2n with `post`: z - y_n^2 = 0.
  if (post)
    p.rows.push_back({0, 0.0, {{2 * n, 1.0, false}, {2 * n - 1, 0.0, true}}});
  Row obj{3, 0.0, {}};
  for (int j = 0; j < nv; ++j) obj.entries.push_back({j, 0.0, true});
  p.rows.push_back(obj);
  const int objrow = static_cast<int>(p.rows.size()) - 1;
  p.g = [n, objrow](int row, const double* x) {
    if (row < n) return 0.0;
    if (row < 2 * n) return x[row] * x[row];
    if (row < objrow) return -x[2 * n - 1] * x[2 * n - 1];
    double s = 0.0;
    for (int t = 0; t < n; ++t)
      s += (x[n + t] - 1.0) * (x[n + t] - 1.0) + 0.01 * x[t] * x[t];
    if (objrow > 2 * n) s += (x[2 * n] - 2.0) * (x[2 * n] - 2.0);
    return s;
  };
  p.grad = [n, objrow](int row, const double* x, double* d) {
    if (row < n) return;
    if (row < 2 * n) {
      d[row] = 2.0 * x[row];
      return;
    }
    if (row < objrow) {
      d[2 * n - 1] = -2.0 * x[2 * n - 1];
      return;
    }
    for (int t = 0; t < n; ++t) {
      d[t] = 0.02 * x[t];
      d[n + t] = 2.0 * (x[n + t] - 1.0);
    }
    if (objrow > 2 * n) d[2 * n] = 2.0 * (x[2 * n] - 2.0);
  };
  p.hess = [n, objrow](int row, int i, int j, const double*) {
    if (i != j || row < n) return 0.0;
    if (row < 2 * n) return i == row ? 2.0 : 0.0;
    if (row < objrow) return i == 2 * n - 1 ? -2.0 : 0.0;
    return i < n ? 0.02 : 2.0;
  };
  p.objective = 0.0;  // compared between solves
  return p;
}

// A nonlinear chain with path rows, h = 1/n: controls u_0..u_(n-1) in
// [-1, 1] and states y_1..y_n free, all from 0 (columns u then y); y_0 = 1;
// rows y_t - y_(t-1) + h y_(t-1)^3 - h u_(t-1) = 0, the path rows
// y_t^2 + 0.25 u_(t-1)^2 <= 2, and the objective
// h sum (y_t^2 + u_(t-1)^2) + (y_n - 0.3)^2. The Hessian of every row is
// diagonal.
inline Problem nonlinear_chain(int n) {
  Problem p;
  p.name = "NlChain";
  const double h = 1.0 / n;
  p.lower.assign(2 * n, -kInf);
  p.upper.assign(2 * n, kInf);
  p.initial.assign(2 * n, 0.0);
  for (int t = 0; t < n; ++t) {
    p.lower[t] = -1.0;
    p.upper[t] = 1.0;
  }
  // Row t (0-based) defines y_(t+1), column n + t; y_0 = 1 makes the first
  // row linear with right-hand side 1 - h.
  for (int t = 0; t < n; ++t) {
    Row r{0, t == 0 ? 1.0 - h : 0.0, {{n + t, 1.0, false}, {t, -h, false}}};
    if (t > 0) r.entries.push_back({n + t - 1, 0.0, true});
    p.rows.push_back(r);
  }
  for (int t = 0; t < n; ++t)
    p.rows.push_back({2, 2.0, {{t, 0.0, true}, {n + t, 0.0, true}}});
  Row obj{3, 0.0, {}};
  for (int j = 0; j < 2 * n; ++j) obj.entries.push_back({j, 0.0, true});
  p.rows.push_back(obj);
  p.g = [n, h](int row, const double* x) {
    if (row < n) {
      if (row == 0) return 0.0;
      const double y = x[n + row - 1];
      return -y + h * y * y * y;
    }
    if (row < 2 * n) {
      const int t = row - n;
      return x[n + t] * x[n + t] + 0.25 * x[t] * x[t];
    }
    double s = 0.0;
    for (int t = 0; t < n; ++t) s += h * (x[n + t] * x[n + t] + x[t] * x[t]);
    const double e = x[2 * n - 1] - 0.3;
    return s + e * e;
  };
  p.grad = [n, h](int row, const double* x, double* d) {
    if (row < n) {
      if (row == 0) return;
      const double y = x[n + row - 1];
      d[n + row - 1] = -1.0 + 3.0 * h * y * y;
      return;
    }
    if (row < 2 * n) {
      const int t = row - n;
      d[n + t] = 2.0 * x[n + t];
      d[t] = 0.5 * x[t];
      return;
    }
    for (int t = 0; t < n; ++t) {
      d[t] = 2.0 * h * x[t];
      d[n + t] = 2.0 * h * x[n + t];
    }
    d[2 * n - 1] += 2.0 * (x[2 * n - 1] - 0.3);
  };
  p.hess = [n, h](int row, int i, int j, const double* x) {
    if (i != j) return 0.0;
    if (row < n) return row > 0 && i == n + row - 1 ? 6.0 * h * x[i] : 0.0;
    if (row < 2 * n) {
      const int t = row - n;
      return i == n + t ? 2.0 : i == t ? 0.5 : 0.0;
    }
    return 2.0 * h + (i == 2 * n - 1 ? 2.0 : 0.0);
  };
  p.objective = 0.0;  // compared between solves
  return p;
}

}  // namespace classic
