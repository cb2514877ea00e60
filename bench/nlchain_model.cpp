// A nonlinear chain of definitions with path rows (--model nlchain, --size
// N, h = 1/N): states y(1..N) free and controls u(0..N-1) in [-1, 1], all
// from 0, y(0) = 1; rows
//   y(t) - y(t-1) + h y(t-1)^3 - h u(t-1) = 0   (the first reads
//                                                y(1) - h u(0) = 1 - h),
//   y(t)^2 + 0.25 u(t-1)^2 <= 2,
// and the objective h sum (y(t)^2 + u(t-1)^2) + (y(N) - 0.3)^2.
// Variables: y(t) at t - 1, u(t) at N + t. Rows: the dynamics of y(t) at
// t - 1, its path row at N + t - 1, the objective at 2N.
#include <algorithm>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

double nlchain_g(const Bench& b, int row, const double* x) {
  const int n = b.k;
  const double h = b.h;
  if (row < n) {
    if (row == 0) return 0.0;
    const double y = x[row - 1];
    return -y + h * y * y * y;
  }
  if (row < 2 * n) {
    const int r = row - n;
    return x[r] * x[r] + 0.25 * x[n + r] * x[n + r];
  }
  double s = 0.0;
  for (int r = 0; r < n; ++r) s += h * (x[r] * x[r] + x[n + r] * x[n + r]);
  const double d = x[n - 1] - 0.3;
  return s + d * d;
}

void nlchain_dg(const Bench& b, int row, const double* x, double* jac) {
  const int n = b.k;
  const double h = b.h;
  if (row < n) {
    if (row == 0) return;
    const double y = x[row - 1];
    jac[row - 1] = -1.0 + 3.0 * h * y * y;
    return;
  }
  if (row < 2 * n) {
    const int r = row - n;
    jac[r] = 2.0 * x[r];
    jac[n + r] = 0.5 * x[n + r];
    return;
  }
  for (int r = 0; r < n; ++r) {
    jac[r] = 2.0 * h * x[r];
    jac[n + r] = 2.0 * h * x[n + r];
  }
  jac[n - 1] += 2.0 * (x[n - 1] - 0.3);
}

void nlchain_hess(const Bench& b, int row, const double* x,
                  std::vector<HessEntry>& out) {
  const int n = b.k;
  const double h = b.h;
  if (row < n) {
    if (row > 0) out.push_back({row - 1, row - 1, 6.0 * h * x[row - 1]});
    return;
  }
  if (row < 2 * n) {
    const int r = row - n;
    out.push_back({r, r, 2.0});
    out.push_back({n + r, n + r, 0.5});
    return;
  }
  for (int r = 0; r < n; ++r) {
    out.push_back({r, r, 2.0 * h + (r == n - 1 ? 2.0 : 0.0)});
    out.push_back({n + r, n + r, 2.0 * h});
  }
}

}  // namespace

void make_nlchain(Bench& b, int size) {
  const int n = std::max(2, size);
  b.k = n;
  b.h = 1.0 / n;
  start_model(b, 2 * n, 2 * n + 1, 2 * n);
  for (int r = 0; r < n; ++r) {
    b.lo[n + r] = -1.0;
    b.up[n + r] = 1.0;
  }
  b.rhs[0] = 1.0 - b.h;
  for (int r = 0; r < n; ++r) {
    b.row_type[n + r] = 2;
    b.rhs[n + r] = 2.0;
  }
  for (int r = 0; r < n; ++r) {
    add_entry(b, r, r, 1.0, false);
    if (r + 1 < n) add_entry(b, r, r + 1, 0.0, true);
    add_entry(b, r, n + r, 0.0, true);
    add_entry(b, r, b.obj_row, 0.0, true);
    add_entry(b, n + r, r, -b.h, false);
    add_entry(b, n + r, n + r, 0.0, true);
    add_entry(b, n + r, b.obj_row, 0.0, true);
  }
  sort_columns(b);
  b.g = nlchain_g;
  b.dg = nlchain_dg;
  b.hess = nlchain_hess;
}

}  // namespace talvex_bench
