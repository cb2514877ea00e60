// A linear chain of definitions with path rows (--model linchain, --size
// N): controls u(1..N) in [-2, 2] and states y(1..N) free, all from 0;
// rows
//   y(t) - 0.9 y(t-1) - 0.1 u(t) = 0     (y(0) = 1: the first reads
//                                          y(1) - 0.1 u(1) = 0.9),
//   y(t)^2 <= 4,
// and the objective sum (y(t) - 1)^2 + 0.01 u(t)^2. The path rows keep the
// states out of the post-triangular part.
#include <algorithm>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

double linchain_g(const Bench& b, int row, const double* x) {
  const int n = b.k;
  if (row < n) return 0.0;
  if (row < 2 * n) return x[row] * x[row];
  double s = 0.0;
  for (int t = 0; t < n; ++t) {
    const double d = x[n + t] - 1.0;
    s += d * d + 0.01 * x[t] * x[t];
  }
  return s;
}

void linchain_dg(const Bench& b, int row, const double* x, double* jac) {
  const int n = b.k;
  if (row < n) return;
  if (row < 2 * n) {
    jac[row] = 2.0 * x[row];
    return;
  }
  for (int t = 0; t < n; ++t) {
    jac[n + t] = 2.0 * (x[n + t] - 1.0);
    jac[t] = 0.02 * x[t];
  }
}

void linchain_hess(const Bench& b, int row, const double*,
                   std::vector<HessEntry>& out) {
  const int n = b.k;
  if (row < n) return;
  if (row < 2 * n) {
    out.push_back({row, row, 2.0});
    return;
  }
  for (int t = 0; t < n; ++t) {
    out.push_back({t, t, 0.02});
    out.push_back({n + t, n + t, 2.0});
  }
}

}  // namespace

void make_linchain(Bench& b, int size) {
  const int n = std::max(2, size);
  b.k = n;
  start_model(b, 2 * n, 2 * n + 1, 2 * n);
  for (int t = 0; t < n; ++t) {
    b.lo[t] = -2.0;
    b.up[t] = 2.0;
  }
  b.rhs[0] = 0.9;
  for (int t = 0; t < n; ++t) {
    b.row_type[n + t] = 2;
    b.rhs[n + t] = 4.0;
  }
  for (int t = 0; t < n; ++t) {
    add_entry(b, t, t, -0.1, false);
    add_entry(b, t, b.obj_row, 0.0, true);
    add_entry(b, n + t, t, 1.0, false);
    if (t + 1 < n) add_entry(b, n + t, t + 1, -0.9, false);
    add_entry(b, n + t, n + t, 0.0, true);
    add_entry(b, n + t, b.obj_row, 0.0, true);
  }
  sort_columns(b);
  b.g = linchain_g;
  b.dg = linchain_dg;
  b.hess = linchain_hess;
}

}  // namespace talvex_bench
