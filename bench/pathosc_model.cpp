// Oscillator with path rows: positions p(0..N), velocities v(0..N), then
// ten controls u in [-100, 100] held piecewise constant. Rows 2t, 2t+1 (t < N):
//   p(t+1) - p(t) - h v(t) = 0,
//   v(t+1) - v(t) - h (u - w^2 p(t) - 0.1 p(t)^3) = 0,
// then, for the last four fifths of the horizon, one path row
//   p(t) + 0.05 v(t) <= 0.7
// per step, then the objective h sum (p^2 + 0.01 u^2). p(0) = 1 and
// v(0) = 0 are fixed. The free oscillation breaks the path rows at every
// peak, and only the controls can mend them: phase 0 leaves thousands of
// rows infeasible and phase 1 brings their slacks in by LU updates.
#include <algorithm>
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

constexpr int kControls = 10;
constexpr double kOmega2 = 9.0 * M_PI * M_PI;

struct Layout {
  int steps, first_path, vel, ctl, obj;
};

Layout layout(const Bench& b) {
  Layout l;
  l.steps = b.k;
  l.first_path = l.steps / 5;
  l.vel = l.steps + 1;
  l.ctl = 2 * l.vel;
  l.obj = b.m - 1;
  return l;
}

int pathosc_control(const Layout& l, int t) {
  return l.ctl + static_cast<int>((static_cast<long>(t) * kControls) / l.steps);
}

double pathosc_g(const Bench& b, int row, const double* x) {
  const Layout l = layout(b);
  if (row < 2 * l.steps) {
    const int t = row / 2;
    const double p = x[t], v = x[l.vel + t];
    if (row % 2 == 0) return -p - b.h * v;
    return -v -
           b.h * (x[pathosc_control(l, t)] - kOmega2 * p - 0.1 * p * p * p);
  }
  double s = 0.0;
  for (int t = 0; t < l.steps; ++t) {
    const double u = x[pathosc_control(l, t)];
    s += b.h * (x[t] * x[t] + 0.01 * u * u);
  }
  return s;
}

void pathosc_dg(const Bench& b, int row, const double* x, double* jac) {
  const Layout l = layout(b);
  if (row < 2 * l.steps) {
    const int t = row / 2;
    const double p = x[t];
    if (row % 2 == 0) {
      jac[t] = -1.0;
      jac[l.vel + t] = -b.h;
    } else {
      jac[t] = b.h * (kOmega2 + 0.3 * p * p);
      jac[l.vel + t] = -1.0;
      jac[pathosc_control(l, t)] = -b.h;
    }
    return;
  }
  for (int j = 0; j < b.n; ++j) jac[j] = 0.0;
  for (int t = 0; t < l.steps; ++t) {
    const int c = pathosc_control(l, t);
    jac[t] += 2.0 * b.h * x[t];
    jac[c] += 0.02 * b.h * x[c];
  }
}

// Interval sums: a + b of two intervals, with an end beyond +-inf left
// open (the preset of the library stands for it).
struct Range {
  double lo, hi;
};
Range add(Range a, Range b) { return {a.lo + b.lo, a.hi + b.hi}; }
Range scale(double s, Range a) {
  return s >= 0.0 ? Range{s * a.lo, s * a.hi} : Range{s * a.hi, s * a.lo};
}
void put(Range r, double inf, double* lo, double* hi) {
  if (r.lo > -inf) *lo = r.lo;
  if (r.hi < inf) *hi = r.hi;
}

// The dynamics rows over a box; the objective row is left open.
void pathosc_interval(const Bench& b, int row, int mode, const double* lo,
                      const double* hi, double inf, double* g_lo, double* g_hi,
                      double* jac_lo, double* jac_hi) {
  const Layout l = layout(b);
  if (row >= 2 * l.steps) return;
  const int t = row / 2, v = l.vel + t;
  const Range p{lo[t], hi[t]}, vel{lo[v], hi[v]};
  if (row % 2 == 0) {
    if (mode == 1) put(add(scale(-1.0, p), scale(-b.h, vel)), inf, g_lo, g_hi);
    if (mode == 2) {
      put({-1.0, -1.0}, inf, &jac_lo[t], &jac_hi[t]);
      put({-b.h, -b.h}, inf, &jac_lo[v], &jac_hi[v]);
    }
    return;
  }
  const int c = pathosc_control(l, t);
  const Range u{lo[c], hi[c]};
  // p^3 is increasing; p^2 has its least value at 0 when 0 lies inside.
  const Range p3{p.lo * p.lo * p.lo, p.hi * p.hi * p.hi};
  const double sq_hi = std::max(p.lo * p.lo, p.hi * p.hi);
  const double sq_lo =
      p.lo <= 0.0 && p.hi >= 0.0 ? 0.0 : std::min(p.lo * p.lo, p.hi * p.hi);
  if (mode == 1) {
    Range g = add(scale(-1.0, vel), scale(-b.h, u));
    g = add(g, scale(b.h * kOmega2, p));
    g = add(g, scale(0.1 * b.h, p3));
    put(g, inf, g_lo, g_hi);
  } else {
    put({b.h * (kOmega2 + 0.3 * sq_lo), b.h * (kOmega2 + 0.3 * sq_hi)}, inf,
        &jac_lo[t], &jac_hi[t]);
    put({-1.0, -1.0}, inf, &jac_lo[v], &jac_hi[v]);
    put({-b.h, -b.h}, inf, &jac_lo[c], &jac_hi[c]);
  }
}

}  // namespace

void make_pathosc(Bench& b, int size) {
  // 2 (N + 1) + 10 variables and 2N + 4N/5 + 1 rows.
  const int steps = std::max(20, (size - 12) / 2);
  b.k = steps;
  b.h = 10.0 / steps;
  b.n = 2 * (steps + 1) + kControls;
  const int first_path = steps / 5;
  const int npath = steps + 1 - first_path;
  b.m = 2 * steps + npath + 1;
  const Layout l = layout(b);
  constexpr double bound = 0.7, cvel = 0.05, cmax = 100.0, box = 10.0;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  // The states lie in a wide box; bounded, they are not taken out of the
  // model as defined variables.
  for (int j = 0; j < l.ctl; ++j) {
    b.lo[j] = -box;
    b.up[j] = box;
  }
  b.lo[0] = b.up[0] = 1.0;
  b.lo[l.vel] = b.up[l.vel] = 0.0;
  for (int j = l.ctl; j < b.n; ++j) {
    b.lo[j] = -cmax;
    b.up[j] = cmax;
  }
  b.x0.assign(b.n, 0.0);
  b.x0[0] = 1.0;
  b.row_type.assign(b.m, 0);
  b.rhs.assign(b.m, 0.0);
  for (int r = 2 * steps; r < l.obj; ++r) {
    b.row_type[r] = 2;
    b.rhs[r] = bound;
  }
  b.row_type[l.obj] = 3;
  b.obj_row = l.obj;
  b.cols.assign(b.n, {});
  for (int t = 0; t <= steps; ++t) {
    auto& p = b.cols[t];
    auto& v = b.cols[l.vel + t];
    if (t >= 1) {
      p.push_back({2 * (t - 1), 1.0, false});
      v.push_back({2 * (t - 1) + 1, 1.0, false});
    }
    if (t < steps) {
      p.push_back({2 * t, 0.0, true});
      p.push_back({2 * t + 1, 0.0, true});
      v.push_back({2 * t, 0.0, true});
      v.push_back({2 * t + 1, 0.0, true});
    }
    if (t >= first_path) {
      const int r = 2 * steps + (t - first_path);
      p.push_back({r, 1.0, false});
      v.push_back({r, cvel, false});
    }
    if (t < steps) p.push_back({l.obj, 0.0, true});
  }
  for (int c = 0; c < kControls; ++c) {
    const int j = l.ctl + c;
    for (int t = 0; t < steps; ++t)
      if (pathosc_control(l, t) == j)
        b.cols[j].push_back({2 * t + 1, 0.0, true});
    b.cols[j].push_back({l.obj, 0.0, true});
  }
  b.g = pathosc_g;
  b.interval = pathosc_interval;
  b.dg = pathosc_dg;
}

}  // namespace talvex_bench
