// Independent nonlinear definitions (--model local, --size N): variables
// x(0..N-1) in [0, 1] from 0.5 and y(0..N-1) free from 0; rows
//   y(i) - x(i)^2 - 0.5 x(i+1) = 0          (the last without x(i+1)),
//   y(i) + y(i+1) <= 3,
// and the objective sum (y(i) - x(i)) + 0.1 sum (y(i) - 0.2)^2. Each row
// defines its y; the linking rows keep them out of the post-triangular
// part, so that the detection, not the presolve, takes them.
#include <algorithm>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

double local_g(const Bench& b, int row, const double* x) {
  const int n = b.k;
  if (row < n) return -x[row] * x[row];
  if (row != b.obj_row) return 0.0;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = x[n + i] - 0.2;
    s += x[n + i] + 0.1 * d * d;
  }
  return s;
}

void local_dg(const Bench& b, int row, const double* x, double* jac) {
  const int n = b.k;
  if (row < n) {
    jac[row] = -2.0 * x[row];
    return;
  }
  if (row != b.obj_row) return;
  for (int i = 0; i < n; ++i) jac[n + i] = 1.0 + 0.2 * (x[n + i] - 0.2);
}

void local_hess(const Bench& b, int row, const double*,
                std::vector<HessEntry>& out) {
  const int n = b.k;
  if (row < n) {
    out.push_back({row, row, -2.0});
  } else if (row == b.obj_row) {
    for (int i = 0; i < n; ++i) out.push_back({n + i, n + i, 0.2});
  }
}

}  // namespace

void make_local(Bench& b, int size) {
  const int n = std::max(2, size);
  b.k = n;
  start_model(b, 2 * n, 2 * n, 2 * n - 1);
  for (int i = 0; i < n; ++i) {
    b.lo[i] = 0.0;
    b.up[i] = 1.0;
    b.x0[i] = 0.5;
  }
  for (int i = 0; i + 1 < n; ++i) {
    b.row_type[n + i] = 2;
    b.rhs[n + i] = 3.0;
  }
  for (int i = 0; i < n; ++i) {
    add_entry(b, i, i, 0.0, true);
    if (i >= 1) add_entry(b, i, i - 1, -0.5, false);
    add_entry(b, i, b.obj_row, -1.0, false);
    add_entry(b, n + i, i, 1.0, false);
    if (i >= 1) add_entry(b, n + i, n + i - 1, 1.0, false);
    if (i + 1 < n) add_entry(b, n + i, n + i, 1.0, false);
    add_entry(b, n + i, b.obj_row, 0.0, true);
  }
  sort_columns(b);
  b.g = local_g;
  b.dg = local_dg;
  b.hess = local_hess;
}

}  // namespace talvex_bench
