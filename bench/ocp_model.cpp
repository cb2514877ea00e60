// Oscillator control by symplectic Euler with path rows (--model ocp,
// --size N, h = 10/N): positions p(0..N), velocities v(0..N), controls
// u(0..N-1) in [-1, 1], all from 0 but p(0) = 1 and v(0) = 0 fixed; rows
// (t < N)
//   v(t+1) - v(t) + h (p(t) + 0.1 p(t)^3 - u(t)) = 0,
//   p(t+1) - p(t) - h v(t+1) = 0,
// then p(t)^2 + u(t)^2 <= 2 for 0 < t < N, and the objective
// h sum_{t>=1} (p(t)^2 + v(t)^2) + h sum_{t<N} u(t)^2. The states follow
// from the controls; the path rows keep them out of the post-triangular
// part.
#include <algorithm>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

struct OcpLayout {
  int steps, vel, ctl, path, obj;
};

OcpLayout ocp_layout(const Bench& b) {
  const int n = b.k;
  return {n, n + 1, 2 * (n + 1), 2 * n - 1, b.obj_row};
}

double ocp_g(const Bench& b, int row, const double* x) {
  const OcpLayout l = ocp_layout(b);
  const double h = b.h;
  if (row < 2 * l.steps) {
    if (row % 2 == 1) return 0.0;
    const double p = x[row / 2];
    return h * (p + 0.1 * p * p * p);
  }
  if (row < l.obj) {
    const int t = row - l.path;
    return x[t] * x[t] + x[l.ctl + t] * x[l.ctl + t];
  }
  double s = 0.0;
  for (int t = 1; t <= l.steps; ++t)
    s += h * (x[t] * x[t] + x[l.vel + t] * x[l.vel + t]);
  for (int t = 0; t < l.steps; ++t) s += h * x[l.ctl + t] * x[l.ctl + t];
  return s;
}

void ocp_dg(const Bench& b, int row, const double* x, double* jac) {
  const OcpLayout l = ocp_layout(b);
  const double h = b.h;
  if (row < 2 * l.steps) {
    if (row % 2 == 1) return;
    const double p = x[row / 2];
    jac[row / 2] = h * (1.0 + 0.3 * p * p);
    return;
  }
  if (row < l.obj) {
    const int t = row - l.path;
    jac[t] = 2.0 * x[t];
    jac[l.ctl + t] = 2.0 * x[l.ctl + t];
    return;
  }
  for (int t = 1; t <= l.steps; ++t) {
    jac[t] = 2.0 * h * x[t];
    jac[l.vel + t] = 2.0 * h * x[l.vel + t];
  }
  for (int t = 0; t < l.steps; ++t) jac[l.ctl + t] = 2.0 * h * x[l.ctl + t];
}

void ocp_hess(const Bench& b, int row, const double* x,
              std::vector<HessEntry>& out) {
  const OcpLayout l = ocp_layout(b);
  const double h = b.h;
  if (row < 2 * l.steps) {
    if (row % 2 == 0) out.push_back({row / 2, row / 2, 0.6 * h * x[row / 2]});
    return;
  }
  if (row < l.obj) {
    const int t = row - l.path;
    out.push_back({t, t, 2.0});
    out.push_back({l.ctl + t, l.ctl + t, 2.0});
    return;
  }
  for (int t = 1; t <= l.steps; ++t) {
    out.push_back({t, t, 2.0 * h});
    out.push_back({l.vel + t, l.vel + t, 2.0 * h});
  }
  for (int t = 0; t < l.steps; ++t)
    out.push_back({l.ctl + t, l.ctl + t, 2.0 * h});
}

}  // namespace

void make_ocp(Bench& b, int size) {
  const int n = std::max(2, size);
  b.k = n;
  b.h = 10.0 / n;
  start_model(b, 3 * n + 2, 3 * n, 3 * n - 1);
  const OcpLayout l = ocp_layout(b);
  b.lo[0] = b.up[0] = 1.0;
  b.lo[l.vel] = b.up[l.vel] = 0.0;
  for (int t = 0; t < n; ++t) {
    b.lo[l.ctl + t] = -1.0;
    b.up[l.ctl + t] = 1.0;
  }
  b.x0[0] = 1.0;
  for (int r = l.path; r < l.obj; ++r) {
    b.row_type[r] = 2;
    b.rhs[r] = 2.0;
  }
  const double h = b.h;
  for (int t = 0; t <= n; ++t) {
    const int p = t, v = l.vel + t;
    if (t >= 1) {
      add_entry(b, p, 2 * t - 1, 1.0, false);
      add_entry(b, v, 2 * t - 2, 1.0, false);
      add_entry(b, v, 2 * t - 1, -h, false);
      add_entry(b, p, l.obj, 0.0, true);
      add_entry(b, v, l.obj, 0.0, true);
    }
    if (t < n) {
      add_entry(b, p, 2 * t, 0.0, true);
      add_entry(b, p, 2 * t + 1, -1.0, false);
      add_entry(b, v, 2 * t, -1.0, false);
      const int u = l.ctl + t;
      add_entry(b, u, 2 * t, -h, false);
      add_entry(b, u, l.obj, 0.0, true);
      if (t >= 1) {
        add_entry(b, p, l.path + t, 0.0, true);
        add_entry(b, u, l.path + t, 0.0, true);
      }
    }
  }
  sort_columns(b);
  b.g = ocp_g;
  b.dg = ocp_dg;
  b.hess = ocp_hess;
}

}  // namespace talvex_bench
