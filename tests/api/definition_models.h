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
