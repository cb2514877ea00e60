// talvex_nlp_bench: solve one scalable model written in code through the C
// interface and print one line of key=value fields:
//   model n m status iterations fevals time_s objective max_resid parts
//   point_hash, then the counts that explain the time: iterations by
//   phase, LU updates and their refusals by reason, factorizations, CG
//   steps and difference products
// where status is "<model status>/<solver status>".
//
// Models (--model): bratu (the 2-D Bratu system on a k x k grid, square),
// banded (a banded nonlinear system, square), rosenbrock (chained
// Rosenbrock with bounds), control (an optimal-control problem with ten
// controls), oscillator (optimal control of a nonlinear oscillator),
// rosenbound (most variables end at a bound after hundreds of SQP
// iterations), minsurf (minimal surface: thousands of superbasics, CG
// steps), pathosc (oscillator control with path rows), boxchain (hundreds
// of SQP iterations, most variables at a bound), freeosc (pathosc started
// from its free oscillation: phase 1 makes thousands of LU updates),
// torsion (elastic-plastic torsion: bounds active on the plastic region),
// and the models of defined variables local, linchain, nlchain, ocp and
// block (--size: the number of definitions or steps; see their files),
// and corner (--size: blocks of two columns whose row lies at its corner,
// forced by the presolve with --interval 1; see its file).
// --hessian gives the solve the host's Hessian of the Lagrangian (models
// that have one: minsurf, torsion and the five of defined variables).
// --size sets the number of variables (about), --threads the thread
// counts of the solve, --parts the number of loop parts (ThreadC,
// default: the thread count). point_hash (FNV-1a of the delivered values
// and marginals) shows whether two runs gave bit-identical results.
// --option NAME=VALUE (repeatable) hands an option to the solve through the
// Option callback; the sizes the presolve and the definitions removed, as
// their messages gave them, end the line (pre_*, post_*, penalty_*, defs).
// --doc FILE writes the documentation lines of the solve (the traces that
// options such as LODEFC ask for) to FILE. --interval 1 registers the
// model's FDInterval evaluator (bratu, pathosc and corner have one; freeosc
// shares pathosc's); presolve_s is the presolve's own time as its trace
// gives it (with --option LOINIB=1), -1 without. --cpu-clock runs the
// solve's clock on the process's CPU time, so that the phase times of the
// traces are CPU seconds on a shared machine (the counts after point_hash
// are then 0).
// --rows re-evaluates every row at the delivered point in the bench's own
// arithmetic and adds to the end of the line row_resid (the largest violation
// of a row, equality or inequality), row_objective (the objective row there)
// and row_mult_resid (the sum over the constraint rows of the delivered row
// marginal times the row's value less its right-hand side): the first-order
// share of the objective that the rows' residuals account for.
// kkt_ok, kkt_viol, kkt_dual, kkt_sign: the optimality conditions at the
// delivered point (see check_kkt), on every line.
// The structured models forcing, controlnl, exprows, staircase and
// transport are in scale_models.cpp; postrows (--size rows set aside after
// the model, with feasibility iterations first) is in postrows_model.cpp.
// --permute numbers the rows of any model
// at random; --scale N1,N2,... solves each size with the presolve and with
// DOPREP 0 (see scale); --write-mps FILE writes a linear model in free MPS
// for talvex_clp_bench and does not solve it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nlp_models.h"
#include "talvex.h"
#include "tveai/tveai.h"

namespace {

using talvex_bench::Bench;
using talvex_bench::Entry;
using talvex_bench::HessEntry;
using talvex_bench::kInf;

// ---- 2-D Bratu: 4u - sum of neighbours - h^2 lambda exp(u) = 0.
constexpr double kLambda = 6.0;

double bratu_g(const Bench& b, int row, const double* x) {
  return 4.0 * x[row] - b.h * b.h * kLambda * std::exp(x[row]);
}
void bratu_dg(const Bench& b, int row, const double* x, double* jac) {
  jac[row] = 4.0 - b.h * b.h * kLambda * std::exp(x[row]);
}

// Over a box: 4u - c exp(u) lies in [4 lo - c exp(hi), 4 hi - c exp(lo)]
// and its derivative in [4 - c exp(hi), 4 - c exp(lo)]; an infinite end
// stays open.
void bratu_interval(const Bench& b, int row, int mode, const double* lo,
                    const double* hi, double inf, double* g_lo, double* g_hi,
                    double* jac_lo, double* jac_hi) {
  const double c = b.h * b.h * kLambda;
  const double l = lo[row], u = hi[row];
  const double e_lo = l > -inf ? std::exp(l) : 0.0;
  const bool top = u < inf;
  const double e_hi = top ? std::exp(u) : 0.0;
  if (mode == 1) {
    if (l > -inf && top) *g_lo = 4.0 * l - c * e_hi;
    if (u < inf) *g_hi = 4.0 * u - c * e_lo;
  } else {
    if (top) jac_lo[row] = 4.0 - c * e_hi;
    jac_hi[row] = 4.0 - c * e_lo;
  }
}

void make_bratu(Bench& b, int size) {
  const int k = std::max(2, static_cast<int>(std::sqrt(double(size))));
  b.k = k;
  b.h = 1.0 / (k + 1);
  b.n = b.m = k * k;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  b.x0.assign(b.n, 0.0);
  b.row_type.assign(b.m, 0);
  b.rhs.assign(b.m, 0.0);
  b.cols.assign(b.n, {});
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      const int c = i * k + j;
      auto& col = b.cols[c];
      if (i > 0) col.push_back({c - k, -1.0, false});
      if (j > 0) col.push_back({c - 1, -1.0, false});
      col.push_back({c, 0.0, true});
      if (j + 1 < k) col.push_back({c + 1, -1.0, false});
      if (i + 1 < k) col.push_back({c + k, -1.0, false});
    }
  }
  b.g = bratu_g;
  b.dg = bratu_dg;
  b.interval = bratu_interval;
}

// ---- Banded: x_i (2 + 5 x_i^2) + 1 - sum_{j in band, j != i} x_j (1 + x_j).
constexpr int kBandLow = 5, kBandUp = 1;

double banded_g(const Bench& b, int row, const double* x) {
  double s = x[row] * (2.0 + 5.0 * x[row] * x[row]) + 1.0;
  for (int j = std::max(0, row - kBandLow);
       j <= std::min(b.n - 1, row + kBandUp); ++j)
    if (j != row) s -= x[j] * (1.0 + x[j]);
  return s;
}
void banded_dg(const Bench& b, int row, const double* x, double* jac) {
  for (int j = std::max(0, row - kBandLow);
       j <= std::min(b.n - 1, row + kBandUp); ++j)
    jac[j] = j == row ? 2.0 + 15.0 * x[j] * x[j] : -(1.0 + 2.0 * x[j]);
}

void make_banded(Bench& b, int size) {
  b.n = b.m = std::max(7, size);
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  b.x0.assign(b.n, -1.0);
  b.row_type.assign(b.m, 0);
  b.rhs.assign(b.m, 0.0);
  b.cols.assign(b.n, {});
  for (int j = 0; j < b.n; ++j)
    for (int i = std::max(0, j - kBandUp); i <= std::min(b.m - 1, j + kBandLow);
         ++i)
      b.cols[j].push_back({i, 0.0, true});
  b.g = banded_g;
  b.dg = banded_dg;
}

// ---- Chained Rosenbrock, every third variable at most 0.5.
double rosen_g(const Bench& b, int, const double* x) {
  double s = 0.0;
  for (int i = 0; i + 1 < b.n; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    s += 100.0 * a * a + (1.0 - x[i]) * (1.0 - x[i]);
  }
  return s;
}
void rosen_dg(const Bench& b, int, const double* x, double* jac) {
  for (int i = 0; i < b.n; ++i) jac[i] = 0.0;
  for (int i = 0; i + 1 < b.n; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    jac[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
    jac[i + 1] += 200.0 * a;
  }
}

void make_rosenbrock(Bench& b, int size) {
  b.n = std::max(2, size);
  b.m = 1;
  b.lo.assign(b.n, -2.0);
  b.up.assign(b.n, 2.0);
  for (int i = 0; i < b.n; i += 3) b.up[i] = 0.5;
  b.x0.assign(b.n, -1.2);
  for (int i = 1; i < b.n; i += 2) b.x0[i] = 1.0;
  b.row_type = {3};
  b.rhs = {0.0};
  b.cols.assign(b.n, {});
  for (int j = 0; j < b.n; ++j) b.cols[j].push_back({0, 0.0, true});
  b.obj_row = 0;
  b.g = rosen_g;
  b.dg = rosen_dg;
}

// ---- Optimal control: y(t+1) = y(t) + h (u(k(t)) - y(t)^3), y(0) = 1,
// minimise h sum (y(t)^2 + u(k(t))^2) over N steps with ten controls held
// piecewise constant. Variables: y(0..N), then u(1..10). Rows: N dynamics
// rows, then the objective row.
int control_of(const Bench& b, int t) {
  const int steps = b.m - 1;
  return b.n - b.k + static_cast<int>((static_cast<long>(t) * b.k) / steps);
}

double control_g(const Bench& b, int row, const double* x) {
  const int steps = b.m - 1;
  if (row < steps) return -b.h * (x[control_of(b, row)] - std::pow(x[row], 3));
  double s = 0.0;
  for (int t = 0; t < steps; ++t) {
    const double u = x[control_of(b, t)];
    s += b.h * (x[t] * x[t] + u * u);
  }
  return s;
}
void control_dg(const Bench& b, int row, const double* x, double* jac) {
  const int steps = b.m - 1;
  if (row < steps) {
    jac[row] = 3.0 * b.h * x[row] * x[row];
    jac[control_of(b, row)] = -b.h;
    return;
  }
  for (int j = 0; j < b.n; ++j) jac[j] = 0.0;
  for (int t = 0; t < steps; ++t) {
    jac[t] += 2.0 * b.h * x[t];
    jac[control_of(b, t)] += 2.0 * b.h * x[control_of(b, t)];
  }
}

void make_control(Bench& b, int size) {
  const int steps = std::max(10, size - 11);
  b.k = 10;
  b.h = 1.0 / steps;
  b.n = steps + 1 + b.k;
  b.m = steps + 1;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  b.lo[0] = b.up[0] = 1.0;
  for (int j = steps + 1; j < b.n; ++j) {
    b.lo[j] = -1.0;
    b.up[j] = 1.0;
  }
  b.x0.assign(b.n, 0.0);
  b.x0[0] = 1.0;
  b.row_type.assign(b.m, 0);
  b.row_type[steps] = 3;
  b.rhs.assign(b.m, 0.0);
  b.obj_row = steps;
  b.cols.assign(b.n, {});
  // Dynamics row t: y(t+1) - y(t) - h (u - y(t)^3) = 0; the -y(t) is part
  // of the nonlinear element of y(t).
  for (int t = 0; t <= steps; ++t) {
    if (t >= 1) b.cols[t].push_back({t - 1, 1.0, false});
    if (t < steps) {
      b.cols[t].push_back({t, 0.0, true});
      b.cols[t].push_back({steps, 0.0, true});
    }
  }
  for (int c = 0; c < b.k; ++c) {
    const int j = steps + 1 + c;
    for (int t = 0; t < steps; ++t)
      if (control_of(b, t) == j) b.cols[j].push_back({t, 0.0, true});
    b.cols[j].push_back({steps, 0.0, true});
  }
  b.g = control_g;
  b.dg = control_dg;
}

// The dynamics rows carry -y(t) inside their nonlinear part.
double control_g_full(const Bench& b, int row, const double* x) {
  const int steps = b.m - 1;
  return row < steps ? control_g(b, row, x) - x[row] : control_g(b, row, x);
}
void control_dg_full(const Bench& b, int row, const double* x, double* jac) {
  control_dg(b, row, x, jac);
  if (row < b.m - 1) jac[row] -= 1.0;
}

// ---- Oscillator control: positions p(0..N), velocities v(0..N), then ten
// controls u held piecewise constant. Rows 2t, 2t+1 (t < N):
//   p(t+1) - p(t) - h v(t) = 0,
//   v(t+1) - v(t) - h (u - w^2 p(t) - 0.1 p(t)^3) = 0,
// then the objective h sum (p^2 + 0.01 u^2). p(0) = 1 and v(0) = 0 are fixed;
// after the first fifth of the horizon |p| <= 0.9, which the free
// oscillation breaks at every peak: phase 0 leaves thousands of rows
// infeasible and phase 1 brings their slacks in by LU updates.
constexpr double kOmega2 = 9.0 * M_PI * M_PI;

int osc_control(const Bench& b, int t) {
  const int steps = (b.m - 1) / 2;
  return b.n - b.k + static_cast<int>((static_cast<long>(t) * b.k) / steps);
}

double osc_g(const Bench& b, int row, const double* x) {
  const int steps = (b.m - 1) / 2;
  if (row < 2 * steps) {
    const int t = row / 2;
    const double p = x[t], v = x[steps + 1 + t];
    if (row % 2 == 0) return -p - b.h * v;
    return -v - b.h * (x[osc_control(b, t)] - kOmega2 * p - 0.1 * p * p * p);
  }
  double s = 0.0;
  for (int t = 0; t < steps; ++t) {
    const double u = x[osc_control(b, t)];
    s += b.h * (x[t] * x[t] + 0.01 * u * u);
  }
  return s;
}
void osc_dg(const Bench& b, int row, const double* x, double* jac) {
  const int steps = (b.m - 1) / 2;
  if (row < 2 * steps) {
    const int t = row / 2;
    const double p = x[t];
    if (row % 2 == 0) {
      jac[t] = -1.0;
      jac[steps + 1 + t] = -b.h;
    } else {
      jac[t] = b.h * (kOmega2 + 0.3 * p * p);
      jac[steps + 1 + t] = -1.0;
      jac[osc_control(b, t)] = -b.h;
    }
    return;
  }
  for (int j = 0; j < b.n; ++j) jac[j] = 0.0;
  for (int t = 0; t < steps; ++t) {
    const int c = osc_control(b, t);
    jac[t] += 2.0 * b.h * x[t];
    jac[c] += 0.02 * b.h * x[c];
  }
}

void make_oscillator(Bench& b, int size) {
  const int steps = std::max(20, (size - 12) / 2);
  b.k = 10;
  b.h = 10.0 / steps;
  b.n = 2 * (steps + 1) + b.k;
  b.m = 2 * steps + 1;
  const int vel = steps + 1;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  for (int t = steps / 5; t <= steps; ++t) {
    b.lo[t] = -0.9;
    b.up[t] = 0.9;
  }
  b.lo[0] = b.up[0] = 1.0;
  b.lo[vel] = b.up[vel] = 0.0;
  for (int j = 2 * vel; j < b.n; ++j) {
    b.lo[j] = -100.0;
    b.up[j] = 100.0;
  }
  b.x0.assign(b.n, 0.0);
  b.x0[0] = 1.0;
  b.row_type.assign(b.m, 0);
  b.row_type[2 * steps] = 3;
  b.rhs.assign(b.m, 0.0);
  b.obj_row = 2 * steps;
  b.cols.assign(b.n, {});
  for (int t = 0; t <= steps; ++t) {
    auto& p = b.cols[t];
    auto& v = b.cols[vel + t];
    if (t >= 1) {
      p.push_back({2 * (t - 1), 1.0, false});
      v.push_back({2 * (t - 1) + 1, 1.0, false});
    }
    if (t < steps) {
      p.push_back({2 * t, 0.0, true});
      p.push_back({2 * t + 1, 0.0, true});
      v.push_back({2 * t, 0.0, true});
      v.push_back({2 * t + 1, 0.0, true});
      p.push_back({2 * steps, 0.0, true});
    }
  }
  for (int c = 0; c < b.k; ++c) {
    const int j = 2 * vel + c;
    for (int t = 0; t < steps; ++t)
      if (osc_control(b, t) == j) b.cols[j].push_back({2 * t + 1, 0.0, true});
    b.cols[j].push_back({2 * steps, 0.0, true});
  }
  b.g = osc_g;
  b.dg = osc_dg;
}

// ---- Bound-constrained chained Rosenbrock: every variable at most 0.4,
// so most of them end at their bound after hundreds of SQP iterations
// that each stop at the first bound.
void make_rosenbound(Bench& b, int size) {
  make_rosenbrock(b, size);
  for (int i = 0; i < b.n; ++i) b.up[i] = 0.4;
  b.x0.assign(b.n, -1.2);
}

// ---- Minimal surface over the unit square on a k x k interior grid with
// fixed boundary values: an objective of thousands of superbasics that the
// conjugate-gradient steps solve with difference Hessian-vector products.
double minsurf_edge(const Bench& b, int i, int j) {
  const double x = i * b.h, y = j * b.h;
  return 1.0 + 0.5 * std::sin(2.0 * M_PI * x) * std::cos(M_PI * y);
}

// Value at grid point (i, j), 0..k+1, the boundary from minsurf_edge.
double minsurf_at(const Bench& b, const double* x, int i, int j) {
  if (i == 0 || j == 0 || i == b.k + 1 || j == b.k + 1)
    return minsurf_edge(b, i, j);
  return x[(i - 1) * b.k + (j - 1)];
}

// Area of the surface: cells (i, j), 0 <= i, j <= k, each two triangles
// approximated by the slopes toward the east and north neighbours.
void minsurf_area(const Bench& b, const double* x, double* value,
                  double* grad) {
  const int k = b.k;
  const double inv = 1.0 / b.h;
  double s = 0.0;
  if (grad != nullptr)
    for (int j = 0; j < b.n; ++j) grad[j] = 0.0;
  for (int i = 0; i <= k; ++i) {
    for (int j = 0; j <= k; ++j) {
      const double u = minsurf_at(b, x, i, j);
      const double dx = (minsurf_at(b, x, i + 1, j) - u) * inv;
      const double dy = (minsurf_at(b, x, i, j + 1) - u) * inv;
      const double r = std::sqrt(1.0 + dx * dx + dy * dy);
      s += b.h * b.h * r;
      if (grad == nullptr) continue;
      const double gx = b.h * dx / r, gy = b.h * dy / r;
      auto add = [&](int a, int c, double d) {
        if (a >= 1 && c >= 1 && a <= k && c <= k)
          grad[(a - 1) * k + (c - 1)] += d;
      };
      add(i + 1, j, gx);
      add(i, j + 1, gy);
      add(i, j, -gx - gy);
    }
  }
  if (value != nullptr) *value = s;
}

double minsurf_g(const Bench& b, int, const double* x) {
  double s = 0.0;
  minsurf_area(b, x, &s, nullptr);
  return s;
}
void minsurf_dg(const Bench& b, int, const double* x, double* jac) {
  minsurf_area(b, x, nullptr, jac);
}

// The Hessian of the area: cell (i, j) with corner a = (i, j) and its
// neighbours b = (i+1, j), c = (i, j+1) adds the second derivatives of
// h sqrt(h^2 + p^2 + q^2), p = u(b) - u(a), q = u(c) - u(a), for the
// corners inside the grid; one element per corner pair and cell.
void minsurf_hess(const Bench& b, int, const double* x,
                  std::vector<HessEntry>& out) {
  const int k = b.k;
  auto add = [&](int ia, int ja, int ib, int jb, double d) {
    if (ia < 1 || ja < 1 || ia > k || ja > k || ib < 1 || jb < 1 || ib > k ||
        jb > k)
      return;
    const int r = (ia - 1) * k + (ja - 1), c = (ib - 1) * k + (jb - 1);
    out.push_back({std::max(r, c), std::min(r, c), d});
  };
  for (int i = 0; i <= k; ++i) {
    for (int j = 0; j <= k; ++j) {
      const double ua = minsurf_at(b, x, i, j);
      const double p = minsurf_at(b, x, i + 1, j) - ua;
      const double q = minsurf_at(b, x, i, j + 1) - ua;
      const double r = std::sqrt(b.h * b.h + p * p + q * q);
      const double r3 = r * r * r;
      const double hpp = b.h * (b.h * b.h + q * q) / r3;
      const double hqq = b.h * (b.h * b.h + p * p) / r3;
      const double hpq = -b.h * p * q / r3;
      add(i, j, i, j, hpp + hqq + 2.0 * hpq);
      add(i + 1, j, i + 1, j, hpp);
      add(i, j + 1, i, j + 1, hqq);
      add(i + 1, j, i, j, -hpp - hpq);
      add(i, j + 1, i, j, -hqq - hpq);
      add(i + 1, j, i, j + 1, hpq);
    }
  }
}

void make_minsurf(Bench& b, int size) {
  const int k = std::max(2, static_cast<int>(std::sqrt(double(size))));
  b.k = k;
  b.h = 1.0 / (k + 1);
  b.n = k * k;
  b.m = 1;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  b.x0.assign(b.n, 1.0);
  b.row_type = {3};
  b.rhs = {0.0};
  b.cols.assign(b.n, {});
  for (int j = 0; j < b.n; ++j) b.cols[j].push_back({0, 0.0, true});
  b.obj_row = 0;
  b.g = minsurf_g;
  b.dg = minsurf_dg;
  b.hess = minsurf_hess;
}

// ---- callbacks
int read_matrix(double* lower, double* initial, double* upper, int* vs, int* rt,
                double* rhs, int* rs, int* cs, int* ri, double* val, int* nl,
                int, int, int, void* usr) {
  const Bench& b = *static_cast<Bench*>(usr);
  int p = 0;
  for (int j = 0; j < b.n; ++j) {
    lower[j] = b.lo[j];
    initial[j] = b.x0[j];
    upper[j] = b.up[j];
    vs[j] = 0;
    cs[j] = p;
    for (const Entry& e : b.cols[j]) {
      ri[p] = e.row;
      val[p] = e.nl ? 0.0 : e.value;
      nl[p] = e.nl ? 1 : 0;
      ++p;
    }
  }
  cs[b.n] = p;
  for (int i = 0; i < b.m; ++i) {
    rt[i] = b.row_type[i];
    rhs[i] = b.rhs[i];
    rs[i] = 0;
  }
  return 0;
}

int fdeval(const double* x, double* g, double* jac, int row, const int*,
           int mode, int, int*, int, int, int thread, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  ++b.fevals[thread % Bench::kCountSlots].n;
  if (mode & 1) *g = b.g(b, b.mrow(row), x);
  if (mode & 2) b.dg(b, b.mrow(row), x, jac);
  return 0;
}

int status(int ms, int ss, int it, double obj, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  b.model_status = ms;
  b.solver_status = ss;
  b.iterations = it;
  b.objective = obj;
  return 0;
}

// FNV-1a over the bytes of n doubles, continuing from h.
uint64_t fnv1a(uint64_t h, const double* v, int n) {
  const auto* p = reinterpret_cast<const unsigned char*>(v);
  for (size_t i = 0; i < sizeof(double) * static_cast<size_t>(n); ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

// How far a row of the given type with value less right-hand side d lies
// outside its bound (not positive when it is inside).
double violation(int row_type, double d) {
  switch (row_type) {
    case 0:
      return std::fabs(d);
    case 1:
      return -d;
    case 2:
      return d;
    default:
      return 0.0;
  }
}

// The rows at x as the bench computes them: the linear elements plus the
// nonlinear part (rows without nonlinear elements have none).
void check_rows(Bench& b, const double* x, const double* gm) {
  std::vector<double> act(b.m, 0.0);
  std::vector<char> nonlinear(b.m, 0);
  for (int j = 0; j < b.n; ++j)
    for (const Entry& e : b.cols[j]) {
      if (e.nl)
        nonlinear[e.row] = 1;
      else
        act[e.row] += e.value * x[j];
    }
  double worst = 0.0, dot = 0.0;
  for (int i = 0; i < b.m; ++i) {
    if (nonlinear[i]) act[i] += b.g(b, b.mrow(i), x);
    if (i == b.obj_row) continue;
    const double d = act[i] - b.rhs[i];
    worst = std::max(worst, violation(b.row_type[i], d));
    if (b.row_type[i] <= 2) dot += gm[i] * d;
  }
  b.row_resid = worst;
  b.row_mult_resid = dot;
  b.row_objective = b.obj_row >= 0 ? act[b.obj_row] : 0.0;
}

// The optimality conditions at the delivered point x with reduced costs xm
// and row marginals gm (a minimisation: the objective row's multiplier is
// -1): row and bound violations, the error of each reduced cost against
// c - A'pi with the Jacobian evaluated at x, and the marginals of the wrong
// sign (a <= row with a positive one, a >= row with a negative one, an
// inactive inequality or a column off its lower (upper) bound with a
// positive (negative) one); each relative to 1 + the magnitude it concerns.
void check_kkt(Bench& b, const double* x, const double* xm, const double* gm) {
  std::vector<int> start(b.m + 1, 0);
  for (const auto& col : b.cols)
    for (const Entry& e : col) ++start[e.row + 1];
  for (int i = 0; i < b.m; ++i) start[i + 1] += start[i];
  std::vector<int> pos(start.begin(), start.end() - 1), col_of(start[b.m]);
  std::vector<const Entry*> entry(start[b.m]);
  for (int j = 0; j < b.n; ++j)
    for (const Entry& e : b.cols[j]) {
      col_of[pos[e.row]] = j;
      entry[pos[e.row]++] = &e;
    }
  std::vector<double> jac(b.n, 0.0), dd(b.n, 0.0);
  double viol = 0.0, dual = 0.0, sign = 0.0;
  for (int i = 0; i < b.m; ++i) {
    bool nonlinear = false;
    double act = 0.0;
    for (int q = start[i]; q < start[i + 1]; ++q) {
      if (entry[q]->nl)
        nonlinear = true;
      else
        act += entry[q]->value * x[col_of[q]];
    }
    if (nonlinear) {
      act += b.g(b, b.mrow(i), x);
      b.dg(b, b.mrow(i), x, jac.data());
    }
    const double pi = i == b.obj_row ? -1.0 : gm[i];
    for (int q = start[i]; q < start[i + 1]; ++q) {
      const double a = entry[q]->nl ? jac[col_of[q]] : entry[q]->value;
      dd[col_of[q]] -= pi * a;
    }
    if (i == b.obj_row || b.row_type[i] == 3) continue;
    const double sc = 1.0 + std::fabs(b.rhs[i]);
    viol = std::max(viol, violation(b.row_type[i], act - b.rhs[i]) / sc);
    const double tol = 1e-6 * (1.0 + std::fabs(pi));
    const bool active = std::fabs(act - b.rhs[i]) <= 1e-6 * sc;
    if (b.row_type[i] == 2 && pi > tol) sign = std::max(sign, pi);
    if (b.row_type[i] == 1 && pi < -tol) sign = std::max(sign, -pi);
    if (b.row_type[i] != 0 && !active && std::fabs(pi) > tol)
      sign = std::max(sign, std::fabs(pi));
  }
  for (int j = 0; j < b.n; ++j) {
    dual = std::max(dual, std::fabs(dd[j] - xm[j]) / (1.0 + std::fabs(dd[j])));
    const double v = std::max(b.lo[j] - x[j], x[j] - b.up[j]);
    viol = std::max(viol, v / (1.0 + std::fabs(x[j])));
    const double tol = 1e-6 * (1.0 + std::fabs(dd[j]));
    const bool at_lo = x[j] <= b.lo[j] + 1e-7 * (1.0 + std::fabs(b.lo[j]));
    const bool at_up = x[j] >= b.up[j] - 1e-7 * (1.0 + std::fabs(b.up[j]));
    if (!at_lo && dd[j] > tol) sign = std::max(sign, dd[j]);
    if (!at_up && dd[j] < -tol) sign = std::max(sign, -dd[j]);
  }
  b.kkt_viol = viol;
  b.kkt_dual = dual;
  b.kkt_sign = sign;
}

int solution(const double* x, const double* xm, const int*, const int*,
             const double* g, const double* gm, const int*, const int*,
             int num_var, int num_con, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  // Values and marginals of variables and rows: equal hashes of two runs
  // mean bit-identical results.
  uint64_t h = 14695981039346656037ull;
  h = fnv1a(h, x, num_var);
  h = fnv1a(h, xm, num_var);
  h = fnv1a(h, g, num_con);
  h = fnv1a(h, gm, num_con);
  b.point_hash = h;
  double r = 0.0;
  for (int i = 0; i < num_con; ++i)
    r = std::max(r, violation(b.row_type[i], g[i] - b.rhs[i]));
  b.max_resid = r;
  if (b.check_rows) check_rows(b, x, gm);
  check_kkt(b, x, xm, gm);
  return 0;
}

// Rows and columns of a "... part of the model has R constraints and C
// variables." line (or "R constraints and variables.").
bool part_sizes(const char* line, const char* part, int& rows, int& cols) {
  const char* p = std::strstr(line, part);
  if (p == nullptr) return false;
  p += std::strlen(part);
  if (std::sscanf(p, " %d constraints and %d variables", &rows, &cols) == 2)
    return true;
  if (std::sscanf(p, " %d constraints and variables", &rows) == 1) {
    cols = rows;
    return true;
  }
  return false;
}

// Where --doc sends the documentation lines; none without it.
std::FILE* doc_file = nullptr;

int message(int screen, int doc, int, char** lines, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  for (int k = 0; k < std::max(screen, doc); ++k) {
    const char* l = lines[k];
    if (doc_file != nullptr && k < doc) std::fprintf(doc_file, "%s\n", l);
    double t = 0.0;
    if (const char* q = std::strstr(l, "Time in the presolve ");
        q != nullptr && q == std::strstr(l, "Time in the presolve") &&
        std::sscanf(q + 20, "%lf", &t) == 1)
      b.presolve_s = t;
    if (part_sizes(l, "The pre-triangular part of the model has", b.pre_rows,
                   b.pre_cols) ||
        part_sizes(l, "The post-triangular part of the model has", b.post_rows,
                   b.post_cols))
      continue;
    int r = 0, c = 0;
    if (std::sscanf(l, " There are %d penalty and minimax constraints with %d",
                    &r, &c) == 2) {
      b.penalty_rows = r;
      b.penalty_cols = c;
    } else if (std::strstr(l, "definitional constraints") != nullptr &&
               std::sscanf(l, " There are %d", &r) == 1) {
      b.defs = r;
    }
  }
  return 0;
}

// Hands the --option settings over one by one; a blank name ends them. The
// value goes into every cell: the solver reads the one of the option's type.
int option(int, double* rv, int* iv, int* lv, char* name, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  if (b.next_option >= b.options.size()) {
    name[0] = '\0';
    return 0;
  }
  const auto& [key, value] = b.options[b.next_option++];
  *rv = std::atof(value.c_str());
  *iv = std::atoi(value.c_str());
  *lv = *iv != 0 ? 1 : 0;
  std::snprintf(name, 32, "%s", key.c_str());
  return 0;
}
int errmsg(int, int, int, const char*, void*) { return 0; }

int fdinterval(const double* lo, const double* hi, double* g_lo, double* g_hi,
               double* jac_lo, double* jac_hi, int row, const int*, int mode,
               double inf, int, int, void* usr) {
  const Bench& b = *static_cast<Bench*>(usr);
  b.interval(b, row, mode, lo, hi, inf, g_lo, g_hi, jac_lo, jac_hi);
  return 0;
}

// The run clock on the process's CPU time, in ticks of 0.1 ms.
void cpu_ticks(void*, int32_t& count, int32_t& rate, int32_t& max) {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  const int64_t ticks = int64_t{ts.tv_sec} * 10000 + ts.tv_nsec / 100000;
  max = INT32_MAX;
  rate = 10000;
  count = static_cast<int32_t>(ticks % (int64_t{INT32_MAX} + 1));
}

int usage() {
  std::fprintf(
      stderr,
      "usage: talvex_nlp_bench --model bratu|banded|rosenbrock|"
      "control|oscillator|rosenbound|minsurf|pathosc|boxchain|freeosc|"
      "torsion|local|linchain|nlchain|ocp|block|corner|forcing|controlnl|"
      "exprows|staircase|transport|postrows "
      "[--size N] [--threads T] [--parts P] [--option NAME=VALUE]... "
      "[--interval 0|1] [--doc FILE] [--hessian] [--cpu-clock] [--rows] "
      "[--permute] [--write-mps FILE] [--scale N1,N2,... "
      "[--max-seconds S]]\n");
  return 2;
}

// Fills b with the model of the given name and size; false for an unknown
// name.
bool make_model(const std::string& model, Bench& b, int size) {
  using MakeFn = void (*)(Bench&, int);
  static const std::pair<const char*, MakeFn> kModels[] = {
      {"bratu", make_bratu},
      {"banded", make_banded},
      {"rosenbrock", make_rosenbrock},
      {"control", make_control},
      {"oscillator", make_oscillator},
      {"rosenbound", make_rosenbound},
      {"minsurf", make_minsurf},
      {"pathosc", talvex_bench::make_pathosc},
      {"boxchain", talvex_bench::make_boxchain},
      {"freeosc", talvex_bench::make_freeosc},
      {"torsion", talvex_bench::make_torsion},
      {"local", talvex_bench::make_local},
      {"linchain", talvex_bench::make_linchain},
      {"nlchain", talvex_bench::make_nlchain},
      {"ocp", talvex_bench::make_ocp},
      {"block", talvex_bench::make_block},
      {"corner", talvex_bench::make_corner},
      {"forcing", talvex_bench::make_forcing},
      {"controlnl", talvex_bench::make_controlnl},
      {"exprows", talvex_bench::make_exprows},
      {"staircase", talvex_bench::make_staircase},
      {"transport", talvex_bench::make_transport},
      {"postrows", talvex_bench::make_postrows},
  };
  for (const auto& [name, make] : kModels) {
    if (model != name) continue;
    b.name = model;
    make(b, size);
    if (model == "control") {
      b.g = control_g_full;
      b.dg = control_dg_full;
    }
    return true;
  }
  return false;
}

// --permute: the rows other than the objective numbered at random (a fixed
// seed, so that every run sees the same model), the objective row last.
void permute_rows(Bench& b) {
  std::vector<int> idx;
  for (int i = 0; i < b.m; ++i)
    if (i != b.obj_row) idx.push_back(i);
  uint64_t seed = 12345;
  for (int i = static_cast<int>(idx.size()) - 1; i > 0; --i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int j = static_cast<int>((seed >> 33) % static_cast<uint64_t>(i + 1));
    std::swap(idx[i], idx[j]);
  }
  std::vector<int> to_host(b.m);
  for (size_t i = 0; i < idx.size(); ++i) to_host[idx[i]] = static_cast<int>(i);
  if (b.obj_row >= 0) to_host[b.obj_row] = b.m - 1;
  std::vector<int> row_type(b.m);
  std::vector<double> rhs(b.m);
  b.model_row.assign(b.m, 0);
  for (int i = 0; i < b.m; ++i) {
    row_type[to_host[i]] = b.row_type[i];
    rhs[to_host[i]] = b.rhs[i];
    b.model_row[to_host[i]] = i;
  }
  b.row_type = std::move(row_type);
  b.rhs = std::move(rhs);
  if (b.obj_row >= 0) b.obj_row = b.m - 1;
  for (auto& col : b.cols)
    for (Entry& e : col) e.row = to_host[e.row];
  talvex_bench::sort_columns(b);
}

// --write-mps: a linear model in free MPS (rows R<i>, columns C<j> as the
// solve numbers them, the objective row first among the N rows, minimised).
bool write_mps(const Bench& b, const char* path) {
  for (const auto& col : b.cols)
    for (const Entry& e : col)
      if (e.nl) {
        std::fprintf(stderr, "--write-mps: %s has nonlinear rows\n",
                     b.name.c_str());
        return false;
      }
  if (b.obj_row < 0) {
    std::fprintf(stderr, "--write-mps: %s has no objective\n", b.name.c_str());
    return false;
  }
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::perror(path);
    return false;
  }
  constexpr double kMpsInf = 1e20;
  std::fprintf(out, "NAME %s\nROWS\n N R%d\n", b.name.c_str(), b.obj_row);
  static const char kType[] = {'E', 'G', 'L', 'N'};
  for (int i = 0; i < b.m; ++i)
    if (i != b.obj_row) std::fprintf(out, " %c R%d\n", kType[b.row_type[i]], i);
  std::fprintf(out, "COLUMNS\n");
  for (int j = 0; j < b.n; ++j)
    for (const Entry& e : b.cols[j])
      std::fprintf(out, " C%d R%d %.17g\n", j, e.row, e.value);
  std::fprintf(out, "RHS\n");
  for (int i = 0; i < b.m; ++i)
    if (i != b.obj_row && b.row_type[i] != 3 && b.rhs[i] != 0.0)
      std::fprintf(out, " RHS R%d %.17g\n", i, b.rhs[i]);
  std::fprintf(out, "BOUNDS\n");
  for (int j = 0; j < b.n; ++j) {
    const double lo = b.lo[j], up = b.up[j];
    const bool no_lo = lo <= -kMpsInf, no_up = up >= kMpsInf;
    if (lo == up) {
      std::fprintf(out, " FX BND C%d %.17g\n", j, lo);
    } else if (no_lo && no_up) {
      std::fprintf(out, " FR BND C%d\n", j);
    } else {
      if (no_lo)
        std::fprintf(out, " MI BND C%d\n", j);
      else if (lo != 0.0 || up < 0.0)
        std::fprintf(out, " LO BND C%d %.17g\n", j, lo);
      if (!no_up) std::fprintf(out, " UP BND C%d %.17g\n", j, up);
    }
  }
  std::fprintf(out, "ENDATA\n");
  const bool ok = std::fclose(out) == 0;
  if (!ok) std::perror(path);
  return ok;
}

// How a solve is run: the options of the command line.
struct Settings {
  int threads = 1, parts = 0;
  bool hessian = false, interval = false, cpu_clock = false, rows = false;
  bool permute = false;
  std::vector<std::pair<std::string, std::string>> options;
};

// The process's CPU time in seconds.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) +
         1e-9 * static_cast<double>(ts.tv_nsec);
}

// Solves b (results into b, the counts into counts); the wall time in
// seconds, or -1 when the solve could not be set up. cpu: the process's CPU
// seconds during the solve (with one thread, less changed by a loaded
// machine than the wall time).
double solve(Bench& b, const Settings& s, talvex::SolveCounters& counts,
             double& cpu) {
  b.options = s.options;
  b.check_rows = s.rows;
  int nz = 0, nlnz = 0;
  for (const auto& col : b.cols) {
    nz += static_cast<int>(col.size());
    for (const Entry& e : col) nlnz += e.nl ? 1 : 0;
  }
  int* cv = nullptr;
  if (TVI_Create(&cv) != 0) return -1.0;
  TVIDEF_NumVar(cv, b.n);
  TVIDEF_NumCon(cv, b.m);
  TVIDEF_NumNz(cv, nz);
  TVIDEF_NumNlNz(cv, nlnz);
  if (b.obj_row >= 0) {
    TVIDEF_ObjCon(cv, b.obj_row);
    TVIDEF_OptDir(cv, -1);
  } else {
    TVIDEF_Square(cv, 1);
  }
  TVIDEF_ThreadS(cv, s.threads);
  TVIDEF_ThreadF(cv, s.threads);
  TVIDEF_ThreadC(cv, s.parts > 0 ? s.parts : s.threads);
  TVIDEF_ReadMatrix(cv, reinterpret_cast<TVI_Routine>(read_matrix));
  TVIDEF_FDEval(cv, reinterpret_cast<TVI_Routine>(fdeval));
  TVIDEF_Status(cv, reinterpret_cast<TVI_Routine>(status));
  TVIDEF_Solution(cv, reinterpret_cast<TVI_Routine>(solution));
  TVIDEF_Message(cv, reinterpret_cast<TVI_Routine>(message));
  TVIDEF_ErrMsg(cv, reinterpret_cast<TVI_Routine>(errmsg));
  if (!b.options.empty())
    TVIDEF_Option(cv, reinterpret_cast<TVI_Routine>(option));
  if (s.interval && b.interval != nullptr)
    TVIDEF_FDInterval(cv, reinterpret_cast<TVI_Routine>(fdinterval));
  TVIDEF_UsrMem(cv, &b);
  if (s.hessian && !talvex_bench::enable_hessian(b, cv)) {
    TVI_Free(&cv);
    return -1.0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  if (s.cpu_clock) {
    talvex::tveai_with_clock(cv, &cpu_ticks, nullptr);
  } else {
    talvex::tveai_counting(cv, counts);
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
          .count();
  cpu = cpu_seconds() - c0;
  TVI_Free(&cv);
  return secs;
}

// The optimality conditions hold to 1e-6 at a delivered point.
bool kkt_ok(const Bench& b) {
  return b.kkt_viol >= 0.0 && b.kkt_viol <= 1e-6 && b.kkt_dual <= 1e-6 &&
         b.kkt_sign <= 1e-6;
}

// --scale: each size solved with the presolve (and the --option settings)
// and again with DOPREP 0; one line per size with both times (wall and CPU)
// and the exponent log(t2/t1)/log(n2/n1) of the CPU times from the last
// size each side ran. A side whose CPU time, extrapolated from its last run
// with at least a linear growth, exceeds max_seconds is skipped; a solve
// that grows faster than that is stopped by the time limit RVTIME at twice
// max_seconds (unless --option sets it) and shows it in its status.
int scale(const std::string& model, const std::vector<int>& sizes,
          const Settings& settings, double max_seconds) {
  struct Side {
    const char* name;
    bool presolve;
    double last_t = -1.0, last_exp = 1.0;
    int last_n = 0;
  };
  Side sides[2] = {{"on", true}, {"off", false}};
  for (const int size : sizes) {
    std::printf("scale model=%s size=%d permuted=%d", model.c_str(), size,
                settings.permute ? 1 : 0);
    double t[2] = {-1.0, -1.0};
    for (int k = 0; k < 2; ++k) {
      Side& side = sides[k];
      if (side.last_n > 0) {
        const double predicted =
            side.last_t *
            std::pow(double(size) / side.last_n, std::max(1.0, side.last_exp));
        if (predicted > max_seconds) {
          std::printf(" %s_s=skipped %s_predicted_s=%.0f", side.name, side.name,
                      predicted);
          continue;
        }
      }
      auto b = std::make_unique<Bench>();
      make_model(model, *b, size);
      if (settings.permute) permute_rows(*b);
      Settings s = settings;
      if (!side.presolve) s.options.emplace_back("DOPREP", "0");
      const bool limited =
          std::any_of(s.options.begin(), s.options.end(), [](const auto& o) {
            return o.first == "RVTIME" || o.first == "LIM_TIME";
          });
      if (!limited)
        s.options.emplace_back("RVTIME", std::to_string(2.0 * max_seconds));
      talvex::SolveCounters counts;
      double wall = solve(*b, s, counts, t[k]);
      if (wall < 0.0) return 1;
      if (k == 0) std::printf(" n=%d m=%d", b->n, b->m);
      std::printf(
          " %s_s=%.3f %s_cpu_s=%.3f %s_status=%d/%d %s_iterations=%d "
          "%s_objective=%.12g %s_kkt_ok=%d %s_kkt=%.1e/%.1e/%.1e",
          side.name, wall, side.name, t[k], side.name, b->model_status,
          b->solver_status, side.name, b->iterations, side.name, b->objective,
          side.name, kkt_ok(*b) ? 1 : 0, side.name, b->kkt_viol, b->kkt_dual,
          b->kkt_sign);
    }
    for (int k = 0; k < 2; ++k) {
      Side& side = sides[k];
      if (t[k] < 0.0) {
        std::printf(" exp_%s=-", side.name);
        continue;
      }
      if (side.last_n > 0 && side.last_n != size) {
        side.last_exp =
            std::log(t[k] / side.last_t) / std::log(double(size) / side.last_n);
        std::printf(" exp_%s=%.2f", side.name, side.last_exp);
      } else {
        std::printf(" exp_%s=-", side.name);
      }
      side.last_t = t[k];
      side.last_n = size;
    }
    if (t[0] > 0.0 && t[1] > 0.0)
      std::printf(" on_over_off_cpu=%.2f", t[0] / t[1]);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string model, mps_file;
  int size = 10000;
  Settings settings;
  std::vector<int> scale_sizes;
  double max_seconds = 120.0;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // The switches without a value.
    static const std::pair<const char*, bool Settings::*> kSwitches[] = {
        {"--hessian", &Settings::hessian},
        {"--cpu-clock", &Settings::cpu_clock},
        {"--rows", &Settings::rows},
        {"--permute", &Settings::permute}};
    bool is_switch = false;
    for (const auto& [name, member] : kSwitches) {
      if (arg == name) {
        settings.*member = true;
        is_switch = true;
      }
    }
    if (is_switch) continue;
    if (a + 1 >= argc) return usage();
    if (arg == "--model") {
      model = argv[++a];
    } else if (arg == "--size") {
      size = std::atoi(argv[++a]);
    } else if (arg == "--threads") {
      settings.threads = std::atoi(argv[++a]);
    } else if (arg == "--parts") {
      settings.parts = std::atoi(argv[++a]);
    } else if (arg == "--option") {
      const std::string o = argv[++a];
      const size_t eq = o.find('=');
      if (eq == std::string::npos || eq == 0) return usage();
      settings.options.emplace_back(o.substr(0, eq), o.substr(eq + 1));
    } else if (arg == "--interval") {
      settings.interval = std::atoi(argv[++a]) != 0;
    } else if (arg == "--doc") {
      if (doc_file != nullptr) std::fclose(doc_file);
      doc_file = std::fopen(argv[++a], "w");
      if (doc_file == nullptr) {
        std::perror(argv[a]);
        return 2;
      }
    } else if (arg == "--write-mps") {
      mps_file = argv[++a];
    } else if (arg == "--scale") {
      const char* p = argv[++a];
      for (char* end = nullptr;; p = end + 1) {
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 1) return usage();
        scale_sizes.push_back(static_cast<int>(v));
        if (*end != ',') break;
      }
    } else if (arg == "--max-seconds") {
      max_seconds = std::atof(argv[++a]);
    } else {
      return usage();
    }
  }
  if (settings.threads < 1 || settings.threads > Bench::kCountSlots)
    return usage();
  auto owned = std::make_unique<Bench>();
  Bench& b = *owned;
  if (!make_model(model, b, size)) return usage();
  if (!scale_sizes.empty())
    return scale(model, scale_sizes, settings, max_seconds);
  if (settings.permute) permute_rows(b);
  if (!mps_file.empty()) {
    if (!write_mps(b, mps_file.c_str())) return 1;
    std::printf("model=%s n=%d m=%d mps=%s\n", b.name.c_str(), b.n, b.m,
                mps_file.c_str());
    return 0;
  }
  talvex::SolveCounters counts;
  double cpu = 0.0;
  const double secs = solve(b, settings, counts, cpu);
  if (secs < 0.0) return usage();
  const int parts = settings.parts > 0 ? settings.parts : settings.threads;
  const auto ll = [](int64_t v) { return static_cast<long long>(v); };
  std::printf(
      "model=%s n=%d m=%d status=%d/%d iterations=%d fevals=%ld time_s=%.3f "
      "objective=%.17g max_resid=%.3g parts=%d point_hash=%016llx "
      "it_phase0=%lld it_phase1=%lld it_phase2=%lld it_phase3=%lld "
      "lu_updates=%lld refused_memory=%lld refused_growth=%lld "
      "refused_pivot=%lld refused_other=%lld factorizations=%lld "
      "cg_steps=%lld diff_products=%lld pre_rows=%d pre_cols=%d "
      "post_rows=%d post_cols=%d penalty_rows=%d penalty_cols=%d defs=%d "
      "interval=%d presolve_s=%.3f permuted=%d kkt_ok=%d kkt_viol=%.2g "
      "kkt_dual=%.2g kkt_sign=%.2g cpu_s=%.3f",
      b.name.c_str(), b.n, b.m, b.model_status, b.solver_status, b.iterations,
      b.total_fevals(), secs, b.objective, b.max_resid, parts,
      static_cast<unsigned long long>(b.point_hash), ll(counts.iterations[0]),
      ll(counts.iterations[1]), ll(counts.iterations[2]),
      ll(counts.iterations[3]), ll(counts.lu_updates),
      ll(counts.refused_memory), ll(counts.refused_growth),
      ll(counts.refused_pivot), ll(counts.refused_other),
      ll(counts.factorizations), ll(counts.cg_steps),
      ll(counts.difference_products), b.pre_rows, b.pre_cols, b.post_rows,
      b.post_cols, b.penalty_rows, b.penalty_cols, b.defs,
      settings.interval && b.interval != nullptr ? 1 : 0, b.presolve_s,
      settings.permute ? 1 : 0, kkt_ok(b) ? 1 : 0, b.kkt_viol, b.kkt_dual,
      b.kkt_sign, cpu);
  if (settings.rows)
    std::printf(" row_resid=%.3g row_objective=%.17g row_mult_resid=%.6g",
                b.row_resid, b.row_objective, b.row_mult_resid);
  std::printf("\n");
  if (doc_file != nullptr) std::fclose(doc_file);
  return 0;
}
