// Rows at their corner (--model corner, --size N blocks): a(i), b(i) in
// [0, 1] from 0.5, row i
//   1e5 exp(a(i)) + b(i) <= 1e5,
// and the objective minimise -sum (a(i) + b(i)). Each row's low corner
// (a = b = 0) lies exactly at its bound, so it is the only feasible point
// and the optimum (objective 0). With --interval 1 (the rows' exact
// intervals, widened by 1e-15 relative) the presolve sees every row
// monotone and can force it at its corner, leaving nothing to solve; a row
// left in the model is solved for, at several times the cost. The rows'
// size (1e5) puts their rounding error above the fixing tolerance of b.
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

constexpr double kRowScale = 1e5;

double corner_g(const Bench& b, int row, const double* x) {
  if (row >= b.k) return 0.0;
  return kRowScale * std::exp(x[2 * row]);
}

void corner_dg(const Bench& b, int row, const double* x, double* jac) {
  if (row < b.k) jac[2 * row] = kRowScale * std::exp(x[2 * row]);
}

// Both the value and the derivative are kRowScale exp(a), increasing in a.
void corner_interval(const Bench& b, int row, int mode, const double* lo,
                     const double* hi, double inf, double* g_lo, double* g_hi,
                     double* jac_lo, double* jac_hi) {
  const int r = b.mrow(row);
  if (r >= b.k) {
    if (mode == 1) *g_lo = *g_hi = 0.0;
    return;
  }
  const int a = 2 * r;
  double l = kRowScale * std::exp(lo[a]);
  const bool top = hi[a] < inf;
  double h = top ? kRowScale * std::exp(hi[a]) : 0.0;
  l -= 1e-15 * l;
  h += 1e-15 * h;
  if (mode == 1) {
    *g_lo = l;
    if (top) *g_hi = h;
  } else {
    jac_lo[a] = l;
    if (top) jac_hi[a] = h;
  }
}

}  // namespace

void make_corner(Bench& b, int size) {
  const int blocks = size < 1 ? 1 : size;
  b.k = blocks;
  b.n = 2 * blocks;
  b.m = blocks + 1;
  b.obj_row = blocks;
  b.lo.assign(b.n, 0.0);
  b.up.assign(b.n, 1.0);
  b.x0.assign(b.n, 0.5);
  b.row_type.assign(b.m, 2);
  b.rhs.assign(b.m, kRowScale);
  b.row_type[b.obj_row] = 3;
  b.rhs[b.obj_row] = 0.0;
  b.cols.assign(b.n, {});
  for (int i = 0; i < blocks; ++i) {
    b.cols[2 * i] = {{i, 0.0, true}, {b.obj_row, -1.0, false}};
    b.cols[2 * i + 1] = {{i, 1.0, false}, {b.obj_row, -1.0, false}};
  }
  b.g = corner_g;
  b.dg = corner_dg;
  b.interval = corner_interval;
}

}  // namespace talvex_bench
