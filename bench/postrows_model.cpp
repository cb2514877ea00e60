// Many rows set aside after the model (--model postrows, --size N): columns
// x(i) in [-5, 5] from 0.1 and free y(i) from 0, i < N, and rows
//   x(i)^2 + x(i+1)^2 >= 1                   (i < N - 1)
//   y(i) - exp(0.1 x(i)) - 0.05 x(i)^2 = 0   (i < N)
// with the objective minimise sum y(i). Each y(i) appears only in its own
// row and the objective, so the presolve sets those N rows and the
// objective aside after the model and solves them for y(i) at every point
// the solver evaluates. The start violates every x row: the run has
// feasibility iterations before the optimizing ones, and each of its
// stages solves the rows set aside.
#include <algorithm>
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

constexpr double kRate = 0.1;
constexpr double kWeight = 0.05;

double postrows_g(const Bench& b, int row, const double* x) {
  const int n = b.k;
  if (row < n - 1) return x[row] * x[row] + x[row + 1] * x[row + 1];
  if (row < 2 * n - 1) {
    const double v = x[row - (n - 1)];
    return -std::exp(kRate * v) - kWeight * v * v;
  }
  return 0.0;
}

void postrows_dg(const Bench& b, int row, const double* x, double* jac) {
  const int n = b.k;
  if (row < n - 1) {
    jac[row] = 2.0 * x[row];
    jac[row + 1] = 2.0 * x[row + 1];
  } else if (row < 2 * n - 1) {
    const int i = row - (n - 1);
    jac[i] = -kRate * std::exp(kRate * x[i]) - 2.0 * kWeight * x[i];
  }
}

}  // namespace

void make_postrows(Bench& b, int size) {
  const int n = std::max(2, size);
  b.k = n;
  start_model(b, 2 * n, 2 * n, 2 * n - 1);
  for (int i = 0; i < n; ++i) {
    b.lo[i] = -5.0;
    b.up[i] = 5.0;
    b.x0[i] = 0.1;
  }
  for (int i = 0; i < n - 1; ++i) {
    b.row_type[i] = 1;
    b.rhs[i] = 1.0;
  }
  for (int i = 0; i < n; ++i) {
    // x(i): nonlinear in its own x row, the x row before and its y row;
    // y(i): linear in its y row and the objective.
    if (i >= 1) add_entry(b, i, i - 1, 0.0, true);
    if (i < n - 1) add_entry(b, i, i, 0.0, true);
    add_entry(b, i, n - 1 + i, 0.0, true);
    add_entry(b, n + i, n - 1 + i, 1.0, false);
    add_entry(b, n + i, b.obj_row, 1.0, false);
  }
  sort_columns(b);
  b.g = postrows_g;
  b.dg = postrows_dg;
}

}  // namespace talvex_bench
