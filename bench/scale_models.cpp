// Structured models for the scaling runs of talvex_nlp_bench, each with the
// rows of one block adjacent, as a modelling system writes them (--permute
// numbers them at random):
//   forcing    (--size: blocks) three columns a, b, c in [0, 10] from 1 per
//              block, rows a - b <= 0 and b + c <= 0 (forcing: b = c = 0,
//              then a = 0), objective minimise -sum (a + 2b + 3c);
//   controlnl  (--size: steps T, h = 1/T) states x_0..x_T (x_0 = 1, the
//              others within +-1e15, from 1), controls u_t in [-1, 1] from
//              0, rows x_{t+1} - x_t - h (-x_t - 0.2 x_t^3) - h u_t = 0
//              with the x_t entry nonlinear, objective minimise
//              sum h (x_{t+1} + 0.5 u_t);
//   exprows    (--size: rows) x_i in [-10, 10] from 0, rows exp(x_i) =
//              1 + (i mod 7), a linking row sum x_i <= max(1e6, 4 n),
//              objective minimise sum x_i (the fixed x_i sum to 1.218 n, so
//              a bound of 1e6 leaves the model infeasible beyond 821,100
//              rows; 4 n also leaves room for the 3 n the first linear step
//              aims at);
//   staircase  (--size: periods T) production p_kt in [0, 60] and stock
//              s_kt in [0, 200] of two products, rows per period: balance
//              s_kt - s_k,t-1 - p_kt = -d_kt (s_k,-1 = 50) and capacity
//              p_1t + p_2t <= 80, objective minimise sum (c_t p_1t +
//              1.1 c_t p_2t + 0.2 s_1t + 0.3 s_2t), c_t = 1 + 0.5 sin t,
//              d_1t = 32 + 12 sin 0.7t, d_2t = 33 + 12 cos 0.3t;
//   transport  (--size: rows, about) m = size/3 sources and 2m sinks;
//              source i ships to the eight sinks 2i .. 2i+7 (mod 2m) at
//              cost 1 + k/2 + ((31 i + 17 k) mod 11)/4 per unit (k = 0..7);
//              supply rows sum_k x_ik <= 120 + (37 i mod 50), demand rows
//              (sources first, then sinks) sum x >= 30 + (53 j mod 30);
//              sources i sending to sinks 2i and 2i+1 alone is feasible.
#include <algorithm>
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

double no_g(const Bench&, int, const double*) { return 0.0; }
void no_dg(const Bench&, int, const double*, double*) {}

// ---- controlnl: the dynamics row t carries -(x_t + h (a x_t - 0.2 x_t^3))
// as its nonlinear part, a = -1.
constexpr double kDecay = -1.0;

double controlnl_g(const Bench& b, int row, const double* x) {
  const double y = x[row];
  return -(y + b.h * (kDecay * y - 0.2 * y * y * y));
}
void controlnl_dg(const Bench& b, int row, const double* x, double* jac) {
  const double y = x[row];
  jac[row] = -(1.0 + b.h * (kDecay - 0.6 * y * y));
}
void controlnl_hess(const Bench& b, int row, const double* x,
                    std::vector<HessEntry>& out) {
  if (row == b.obj_row) return;
  out.push_back({row, row, 1.2 * b.h * x[row]});
}

// ---- exprows: row i < n is exp(x_i).
double exprows_g(const Bench&, int row, const double* x) {
  return std::exp(x[row]);
}
void exprows_dg(const Bench&, int row, const double* x, double* jac) {
  jac[row] = std::exp(x[row]);
}
void exprows_hess(const Bench& b, int row, const double* x,
                  std::vector<HessEntry>& out) {
  if (row < b.k) out.push_back({row, row, std::exp(x[row])});
}

// Columns and rows of a linear model: bounds and start of every column,
// every row of type rt with right-hand side 0.
void linear_frame(Bench& b, int n, int m, double lo, double up, double x0) {
  b.n = n;
  b.m = m;
  b.lo.assign(n, lo);
  b.up.assign(n, up);
  b.x0.assign(n, x0);
  b.row_type.assign(m, 0);
  b.rhs.assign(m, 0.0);
  b.cols.assign(n, {});
  b.g = no_g;
  b.dg = no_dg;
}

}  // namespace

void make_forcing(Bench& b, int size) {
  const int n = std::max(1, size);
  linear_frame(b, 3 * n, 2 * n + 1, 0.0, 10.0, 1.0);
  b.obj_row = 2 * n;
  std::fill(b.row_type.begin(), b.row_type.end(), 2);
  b.row_type[b.obj_row] = 3;
  for (int i = 0; i < n; ++i) {
    const int a = 3 * i;
    add_entry(b, a, 2 * i, 1.0, false);
    add_entry(b, a, b.obj_row, -1.0, false);
    add_entry(b, a + 1, 2 * i, -1.0, false);
    add_entry(b, a + 1, 2 * i + 1, 1.0, false);
    add_entry(b, a + 1, b.obj_row, -2.0, false);
    add_entry(b, a + 2, 2 * i + 1, 1.0, false);
    add_entry(b, a + 2, b.obj_row, -3.0, false);
  }
}

void make_controlnl(Bench& b, int size) {
  const int steps = std::max(2, size);
  b.k = steps;
  b.h = 1.0 / steps;
  b.n = 2 * steps + 1;
  b.m = steps + 1;
  b.obj_row = steps;
  b.lo.assign(b.n, -1e15);
  b.up.assign(b.n, 1e15);
  b.lo[0] = b.up[0] = 1.0;
  b.x0.assign(b.n, 1.0);
  for (int t = 0; t < steps; ++t) {
    b.lo[steps + 1 + t] = -1.0;
    b.up[steps + 1 + t] = 1.0;
    b.x0[steps + 1 + t] = 0.0;
  }
  b.row_type.assign(b.m, 0);
  b.row_type[b.obj_row] = 3;
  b.rhs.assign(b.m, 0.0);
  b.cols.assign(b.n, {});
  for (int t = 0; t < steps; ++t) {
    add_entry(b, t + 1, t, 1.0, false);
    add_entry(b, t, t, 0.0, true);
    add_entry(b, steps + 1 + t, t, -b.h, false);
    add_entry(b, t + 1, b.obj_row, b.h, false);
    add_entry(b, steps + 1 + t, b.obj_row, 0.5 * b.h, false);
  }
  sort_columns(b);
  b.g = controlnl_g;
  b.dg = controlnl_dg;
  b.hess = controlnl_hess;
}

void make_exprows(Bench& b, int size) {
  const int n = std::max(1, size);
  b.k = n;
  linear_frame(b, n, n + 2, -10.0, 10.0, 0.0);
  b.obj_row = n + 1;
  for (int i = 0; i < n; ++i) b.rhs[i] = 1.0 + (i % 7);
  b.row_type[n] = 2;
  b.rhs[n] = std::max(1e6, 4.0 * n);
  b.row_type[b.obj_row] = 3;
  for (int i = 0; i < n; ++i) {
    add_entry(b, i, i, 0.0, true);
    add_entry(b, i, n, 1.0, false);
    add_entry(b, i, b.obj_row, 1.0, false);
  }
  b.g = exprows_g;
  b.dg = exprows_dg;
  b.hess = exprows_hess;
}

void make_staircase(Bench& b, int size) {
  const int periods = std::max(1, size);
  linear_frame(b, 4 * periods, 3 * periods + 1, 0.0, 60.0, 0.0);
  b.obj_row = 3 * periods;
  b.row_type[b.obj_row] = 3;
  for (int t = 0; t < periods; ++t) {
    const int p1 = 4 * t, p2 = p1 + 1, s1 = p1 + 2, s2 = p1 + 3;
    b.up[s1] = b.up[s2] = 200.0;
    const double d1 = 32 + 12 * std::sin(0.7 * t);
    const double d2 = 33 + 12 * std::cos(0.3 * t);
    const int r = 3 * t;
    b.rhs[r] = t > 0 ? -d1 : 50 - d1;
    b.rhs[r + 1] = t > 0 ? -d2 : 50 - d2;
    b.row_type[r + 2] = 2;
    b.rhs[r + 2] = 80.0;
    add_entry(b, s1, r, 1.0, false);
    add_entry(b, p1, r, -1.0, false);
    if (t > 0) add_entry(b, s1 - 4, r, -1.0, false);
    add_entry(b, s2, r + 1, 1.0, false);
    add_entry(b, p2, r + 1, -1.0, false);
    if (t > 0) add_entry(b, s2 - 4, r + 1, -1.0, false);
    add_entry(b, p1, r + 2, 1.0, false);
    add_entry(b, p2, r + 2, 1.0, false);
    const double c = 1 + 0.5 * std::sin(static_cast<double>(t));
    add_entry(b, p1, b.obj_row, c, false);
    add_entry(b, p2, b.obj_row, 1.1 * c, false);
    add_entry(b, s1, b.obj_row, 0.2, false);
    add_entry(b, s2, b.obj_row, 0.3, false);
  }
  sort_columns(b);
}

void make_transport(Bench& b, int size) {
  constexpr int kArcs = 8;
  const int sources = std::max(4, size / 3), sinks = 2 * sources;
  linear_frame(b, kArcs * sources, sources + sinks + 1, 0.0, kInf, 0.0);
  b.obj_row = sources + sinks;
  b.row_type[b.obj_row] = 3;
  for (int i = 0; i < sources; ++i) {
    b.row_type[i] = 2;
    b.rhs[i] = 120 + (37L * i) % 50;
  }
  for (int j = 0; j < sinks; ++j) {
    b.row_type[sources + j] = 1;
    b.rhs[sources + j] = 30 + (53L * j) % 30;
  }
  for (int i = 0; i < sources; ++i)
    for (int k = 0; k < kArcs; ++k) {
      const int col = kArcs * i + k;
      add_entry(b, col, i, 1.0, false);
      add_entry(b, col, sources + (2 * i + k) % sinks, 1.0, false);
      add_entry(b, col, b.obj_row,
                1 + 0.5 * k + ((31L * i + 17 * k) % 11) / 4.0, false);
    }
  sort_columns(b);
}

}  // namespace talvex_bench
