// talvex_presolve_check: random well-posed models built around a known
// feasible point, each solved with the presolve on and with DOPREP off.
// The tool checks what each solve delivers against its own model: the
// status (a feasible model must never be called infeasible), the point
// (within bounds and rows), the derivative requests (only columns that are
// nonlinear in the row asked for) and the duals (the optimality conditions
// of the whole model). It prints one line of key=value counts, and one
// line per finding with the seed that rebuilds the model.
//
//   talvex_presolve_check [first_seed] [count] [kind]
//     kind: mixed (default), linear or nonlinear; scaled (linear models
//     with some coefficients of 1e8 to 1e10 and some infinite bounds at
//     +-1e14) or narrow (linear models with some columns, and some rows
//     with a twin of the opposite sense, in ranges 1e-9 wide); "show"
//     prints the model of first_seed and both solves. The suffix
//     "+interval" (mixed+interval, linear+interval, ...) makes the host
//     register FDInterval: value and derivative ranges of a row's
//     nonlinear part over the box, by interval arithmetic on the terms,
//     rounded outwards so that they always hold the true ranges. The
//     suffix "+far" (or "+far3") starts some columns with an infinite
//     bound 1e2 to 1e9 (or 1e2 to 1e3) from x* on their open side, as
//     hosts do with a default start or a previous solve's point; suffixes
//     combine (mixed+far3+interval).
//   talvex_presolve_check SEED 1 show [option_file [kind]]
//   With TALVEX_CHECK_EACH=1 in the environment it also prints one "each"
//   line per model: both solves' return codes, statuses, iterations and
//   violations.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "talvex.h"

namespace {

// Terms: 0 a*x_j, 1 a*x_j^2, 2 a*x_j*x_k, 3 a*exp(b*x_j), 4 a*sin(b*x_j),
// 5 a*(x_j-b)^2, 6 a*x_j^3, 7 a*log(x_j), 8 a/x_j, 9 a*sqrt(x_j).
struct Term {
  int type, j, k;
  double a, b;
};

struct Model {
  int n = 0, m = 0;
  std::vector<double> lo, up, x0, xstar;
  std::vector<int> row_type;  // 0 =, 1 >=, 2 <=, 3 free
  std::vector<double> rhs;
  std::vector<std::vector<Term>> rows;
  int obj_row = -1;
  int opt_dir = -1;  // -1 minimise, 1 maximise
  bool linear = true;
  // Jacobian pattern, column-wise.
  std::vector<int> col_start, row_index, nl_flag;
  std::vector<double> value;
  std::vector<std::vector<char>> nl;  // nl[i][j]: j nonlinear in row i
};

double term_value(const Term& t, const double* x, double& dj, double& dk) {
  const double xj = x[t.j], a = t.a, b = t.b;
  const double xk = t.k >= 0 ? x[t.k] : 0.0;
  dk = 0.0;
  switch (t.type) {
    case 0:
      dj = a;
      return a * xj;
    case 1:
      dj = 2 * a * xj;
      return a * xj * xj;
    case 2:
      dj = a * xk;
      dk = a * xj;
      return a * xj * xk;
    case 3:
      dj = a * b * std::exp(b * xj);
      return a * std::exp(b * xj);
    case 4:
      dj = a * b * std::cos(b * xj);
      return a * std::sin(b * xj);
    case 5:
      dj = 2 * a * (xj - b);
      return a * (xj - b) * (xj - b);
    case 6:
      dj = 3 * a * xj * xj;
      return a * xj * xj * xj;
    case 7:
      dj = a / xj;
      return a * std::log(xj);
    case 8:
      dj = -a / (xj * xj);
      return a / xj;
    default:
      dj = 0.5 * a / std::sqrt(xj);
      return a * std::sqrt(xj);
  }
}

// Row i at x; nl_part: only the terms on nonlinear columns (what FDEval
// gives); grad (n values, may be null): derivatives of the whole row.
double row_value(const Model& md, int i, const double* x, double* grad,
                 bool nl_part) {
  if (grad != nullptr) std::fill(grad, grad + md.n, 0.0);
  double v = 0.0, dj = 0.0, dk = 0.0;
  for (const Term& t : md.rows[static_cast<size_t>(i)]) {
    const double tv = term_value(t, x, dj, dk);
    if (!nl_part || md.nl[static_cast<size_t>(i)][static_cast<size_t>(t.j)])
      v += tv;
    if (grad != nullptr) {
      grad[t.j] += dj;
      if (t.type == 2) grad[t.k] += dk;
    }
  }
  return v;
}

double uniform(std::mt19937_64& r, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(r);
}
int pick(std::mt19937_64& r, int a, int b) {
  return std::uniform_int_distribution<int>(a, b)(r);
}
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Model kinds.
enum Kind { kMixed, kLinear, kNonlinear, kScaled, kNarrow };

// A random model around x*: bounds hold x*, every row holds at x* (an
// equality through it, an inequality through it or with room), and the
// objective row is a sum of convex squares plus linear terms on bounded
// columns, so that an optimum exists. The scaled and narrow kinds are the
// linear model of the seed with their changes drawn from a second stream;
// far_exp > 0 moves some starts out along open sides, drawn from a third
// stream, by up to 10^far_exp.
Model make_model(uint64_t seed, int kind, int far_exp) {
  std::mt19937_64 r(seed);
  std::mt19937_64 r2(seed ^ 0x5eedf00dULL);
  Model md;
  md.linear = kind != kNonlinear && (kind != kMixed || pick(r, 0, 1) == 0);
  md.n = pick(r, 3, 16);
  md.m = pick(r, 2, std::max(2, md.n - 1));
  const int n = md.n;
  md.xstar.resize(static_cast<size_t>(n));
  md.lo.resize(static_cast<size_t>(n));
  md.up.resize(static_cast<size_t>(n));
  md.x0.resize(static_cast<size_t>(n));
  std::vector<char> positive(static_cast<size_t>(n), 0);
  for (int j = 0; j < n; ++j) {
    const size_t u = static_cast<size_t>(j);
    positive[u] = !md.linear && pick(r, 0, 3) == 0;
    double xs = round3(positive[u] ? uniform(r, 0.5, 4.0) : uniform(r, -4, 4));
    md.xstar[u] = xs;
    const int b = pick(r, 0, 9);
    double lo = -1e30, up = 1e30;
    if (b <= 5) lo = xs - (pick(r, 0, 2) == 0 ? 0.0 : round3(uniform(r, 0, 4)));
    if (b >= 3) up = xs + (pick(r, 0, 2) == 0 ? 0.0 : round3(uniform(r, 0, 4)));
    if (b == 9 && pick(r, 0, 1) == 0) lo = up = xs;  // fixed
    if (positive[u]) lo = std::max(lo, 0.1);
    md.lo[u] = lo;
    md.up[u] = up;
    const double a = std::max(lo, xs - 2.0), z = std::min(up, xs + 2.0);
    md.x0[u] = pick(r, 0, 4) == 0 ? xs : round3(uniform(r, a, z));
    md.x0[u] = std::min(std::max(md.x0[u], lo), up);
    if (kind == kNarrow && pick(r2, 0, 3) == 0) {
      // A range 1e-9 wide around x*.
      md.lo[u] = xs - uniform(r2, 0.0, 1.0) * 1e-9;
      md.up[u] = md.lo[u] + 1e-9;
      md.x0[u] = std::min(std::max(md.x0[u], md.lo[u]), md.up[u]);
    }
  }
  md.m += 1;  // the objective row last
  md.obj_row = md.m - 1;
  md.opt_dir = pick(r, 0, 3) == 0 ? 1 : -1;
  md.rows.resize(static_cast<size_t>(md.m));
  md.row_type.resize(static_cast<size_t>(md.m));
  md.rhs.resize(static_cast<size_t>(md.m));
  for (int i = 0; i + 1 < md.m; ++i) {
    std::vector<Term>& row = md.rows[static_cast<size_t>(i)];
    const int len = pick(r, 1, std::min(n, 5));
    for (int q = 0; q < len; ++q) {
      const int j = pick(r, 0, n - 1);
      Term t{0, j, -1, round3(uniform(r, -3, 3)), 0.0};
      if (std::abs(t.a) < 0.05) t.a = 1.0;
      if (kind == kScaled && pick(r2, 0, 2) == 0)
        t.a *= std::pow(10.0, round3(uniform(r2, 8.0, 10.0)));
      if (!md.linear && pick(r, 0, 2) == 0) {
        t.type =
            positive[static_cast<size_t>(j)] ? pick(r, 1, 9) : pick(r, 1, 6);
        if (t.type == 2) t.k = pick(r, 0, n - 1);
        if (t.type == 2 && t.k == t.j) t.type = 1;
        if (t.type == 3) t.b = round3(uniform(r, -0.5, 0.5));
        if (t.type == 4) t.b = round3(uniform(r, 0.2, 1.5));
        if (t.type == 5) t.b = round3(uniform(r, -2, 2));
      }
      row.push_back(t);
    }
    md.row_type[static_cast<size_t>(i)] = pick(r, 0, 2);
  }
  // Objective: squares on some columns (convex for a minimisation, or
  // concave for a maximisation), linear terms on columns with both bounds.
  std::vector<Term>& obj = md.rows.back();
  const double s = md.opt_dir == -1 ? 1.0 : -1.0;
  for (int j = 0; j < n; ++j) {
    const size_t u = static_cast<size_t>(j);
    const bool bounded = md.lo[u] > -1e20 && md.up[u] < 1e20;
    if (bounded && pick(r, 0, 1) == 0) {
      obj.push_back({0, j, -1, round3(uniform(r, -2, 2)), 0.0});
    } else if (!md.linear || !bounded) {
      if (md.linear) {
        // A linear model keeps a free column out of the objective.
        continue;
      }
      obj.push_back({5, j, -1, s * round3(uniform(r, 0.2, 2)),
                     round3(uniform(r, -3, 3))});
    }
  }
  if (obj.empty()) obj.push_back({0, 0, -1, 1.0, 0.0});
  // Large finite bounds in place of some infinite ones, after the
  // objective took the columns with infinite bounds as free.
  for (int j = 0; j < n && kind == kScaled; ++j) {
    const size_t u = static_cast<size_t>(j);
    if (md.lo[u] < -1e20 && pick(r2, 0, 1) == 0) md.lo[u] = -1e14;
    if (md.up[u] > 1e20 && pick(r2, 0, 1) == 0) md.up[u] = 1e14;
  }
  // Far starts: a column open on one side or both may start 1e2 to
  // 10^far_exp from x* on an open side.
  std::mt19937_64 r3(seed ^ 0xfa5fa5ULL);
  for (int j = 0; j < n && far_exp > 0; ++j) {
    const size_t u = static_cast<size_t>(j);
    const bool lo_open = md.lo[u] < -1e13, up_open = md.up[u] > 1e13;
    if (!lo_open && !up_open) continue;
    if (pick(r3, 0, 1) == 0) continue;
    const double d = std::pow(10.0, uniform(r3, 2.0, far_exp));
    const bool upper = lo_open && up_open ? pick(r3, 0, 1) == 0 : up_open;
    md.x0[u] = upper ? md.xstar[u] + d : md.xstar[u] - d;
  }
  md.row_type.back() = 3;
  // A column no row holds goes into a random constraint row.
  std::vector<char> held(static_cast<size_t>(n), 0);
  for (const std::vector<Term>& row : md.rows)
    for (const Term& t : row) {
      held[static_cast<size_t>(t.j)] = 1;
      if (t.type == 2) held[static_cast<size_t>(t.k)] = 1;
    }
  for (int j = 0; j < n; ++j)
    if (!held[static_cast<size_t>(j)])
      md.rows[static_cast<size_t>(pick(r, 0, md.m - 2))].push_back(
          {0, j, -1, round3(uniform(r, 0.5, 2)), 0.0});
  // Narrow models: some inequalities get a twin of the opposite sense, the
  // two a range 1e-9 wide around the row's value at x*.
  std::vector<int> twin_of(static_cast<size_t>(md.m), -1);
  if (kind == kNarrow) {
    const int m0 = md.m - 1;
    for (int i = 0; i < m0; ++i) {
      const int t = md.row_type[static_cast<size_t>(i)];
      if (t == 0 || pick(r2, 0, 3) != 0) continue;
      md.rows.insert(md.rows.end() - 1, md.rows[static_cast<size_t>(i)]);
      md.row_type.insert(md.row_type.end() - 1, 3 - t);
      twin_of.insert(twin_of.end() - 1, i);
      md.m += 1;
    }
    md.rhs.resize(static_cast<size_t>(md.m));
    md.obj_row = md.m - 1;
  }
  // Nonlinear columns and right-hand sides at x*.
  md.nl.assign(static_cast<size_t>(md.m),
               std::vector<char>(static_cast<size_t>(n), 0));
  for (int i = 0; i < md.m; ++i)
    for (const Term& t : md.rows[static_cast<size_t>(i)])
      if (t.type != 0) {
        md.nl[static_cast<size_t>(i)][static_cast<size_t>(t.j)] = 1;
        if (t.type == 2)
          md.nl[static_cast<size_t>(i)][static_cast<size_t>(t.k)] = 1;
      }
  for (int i = 0; i + 1 < md.m; ++i) {
    const double a = row_value(md, i, md.xstar.data(), nullptr, false);
    const double room = pick(r, 0, 1) == 0 ? 0.0 : round3(uniform(r, 0, 2));
    const int t = md.row_type[static_cast<size_t>(i)];
    md.rhs[static_cast<size_t>(i)] = t == 0 ? a : t == 1 ? a - room : a + room;
  }
  for (int i = 0; i + 1 < md.m; ++i) {
    const int o = twin_of[static_cast<size_t>(i)];
    if (o < 0) continue;
    const size_t u = static_cast<size_t>(o);
    const double a = row_value(md, o, md.xstar.data(), nullptr, false);
    const double w = uniform(r2, 0.0, 1.0) * 1e-9;
    md.rhs[u] = md.row_type[u] == 1 ? a - w : a + w;
    md.rhs[static_cast<size_t>(i)] =
        md.row_type[u] == 1 ? md.rhs[u] + 1e-9 : md.rhs[u] - 1e-9;
  }
  // Column-wise pattern: an element per (row, column) held, nonlinear
  // where a nonlinear term holds the column, else the summed coefficient.
  md.col_start.push_back(0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < md.m; ++i) {
      bool in = false;
      double lin = 0.0;
      for (const Term& t : md.rows[static_cast<size_t>(i)]) {
        if (t.j == j || (t.type == 2 && t.k == j)) in = true;
        if (t.type == 0 && t.j == j) lin += t.a;
      }
      if (!in) continue;
      const bool nl =
          md.nl[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0;
      md.row_index.push_back(i);
      md.nl_flag.push_back(nl ? 1 : 0);
      md.value.push_back(nl ? 0.0 : lin);
    }
    md.col_start.push_back(static_cast<int>(md.row_index.size()));
  }
  return md;
}

// Interval arithmetic for FDInterval, rounded outwards: every result
// holds the exact range of its operation over the operands' intervals.
struct Iv {
  double lo, hi;
};

constexpr double kHuge = HUGE_VAL;

// One step outwards unless the operation was exact (err = 0); the library
// functions (exp, log, sin, cos, sqrt) are within 1 ulp: two steps.
double down(double v, int ulps) {
  for (int k = 0; k < ulps; ++k) v = std::nextafter(v, -kHuge);
  return v;
}
double up(double v, int ulps) {
  for (int k = 0; k < ulps; ++k) v = std::nextafter(v, kHuge);
  return v;
}
Iv widen(double lo, double hi, int ulps) {
  if (std::isnan(lo) || std::isnan(hi)) return {-kHuge, kHuge};
  return {down(lo, ulps), up(hi, ulps)};
}
Iv point(double v) { return {v, v}; }
// a*b rounded down or up: exact when the fused remainder is zero. A zero
// factor gives 0 even against an infinite end.
double mul_round(double a, double b, bool upward) {
  if (a == 0.0 || b == 0.0) return 0.0;
  const double p = a * b;
  if (std::isinf(p)) return p;
  const double r = std::fma(a, b, -p);
  if (r == 0.0) return p;
  return upward ? (r > 0.0 ? up(p, 1) : p) : (r < 0.0 ? down(p, 1) : p);
}
double add_round(double a, double b, bool upward) {
  const double s = a + b;
  if (std::isinf(s) || std::isnan(s)) return s;
  const double bb = s - a;
  const double r = (a - (s - bb)) + (b - bb);  // exact a + b - s
  if (r == 0.0) return s;
  return upward ? (r > 0.0 ? up(s, 1) : s) : (r < 0.0 ? down(s, 1) : s);
}
Iv operator+(Iv x, Iv y) {
  return {add_round(x.lo, y.lo, false), add_round(x.hi, y.hi, true)};
}
Iv operator*(Iv x, Iv y) {
  const double a[4][2] = {
      {x.lo, y.lo}, {x.lo, y.hi}, {x.hi, y.lo}, {x.hi, y.hi}};
  Iv r{kHuge, -kHuge};
  for (const auto& q : a) {
    r.lo = std::min(r.lo, mul_round(q[0], q[1], false));
    r.hi = std::max(r.hi, mul_round(q[0], q[1], true));
  }
  return r;
}
Iv scale(Iv x, double a) { return point(a) * x; }
Iv square(Iv x) {
  if (x.lo >= 0.0) return x * x;
  if (x.hi <= 0.0) return Iv{-x.hi, -x.lo} * Iv{-x.hi, -x.lo};
  const double m = std::max(-x.lo, x.hi);
  return {0.0, mul_round(m, m, true)};
}
Iv cube(Iv x) {  // increasing
  const Iv s = square(point(x.lo)), t = square(point(x.hi));
  return {(s * point(x.lo)).lo, (t * point(x.hi)).hi};
}
Iv iexp(Iv x) { return widen(std::exp(x.lo), std::exp(x.hi), 2); }
Iv ilog(Iv x) {  // x.lo > 0
  return widen(std::log(x.lo), std::log(x.hi), 2);
}
Iv isqrt(Iv x) {
  return widen(std::sqrt(std::max(x.lo, 0.0)), std::sqrt(x.hi), 2);
}
Iv recip(Iv x) {  // 1/x with 0 outside x
  if (!(x.lo > 0.0 || x.hi < 0.0)) return {-kHuge, kHuge};
  return widen(1.0 / x.hi, 1.0 / x.lo, 1);
}
Iv isin(Iv x) {
  const double pi = 3.14159265358979323846;
  if (!(x.hi - x.lo < 6.0)) return {-1.0, 1.0};
  Iv r = widen(std::min(std::sin(x.lo), std::sin(x.hi)),
               std::max(std::sin(x.lo), std::sin(x.hi)), 2);
  // A peak or trough inside (the test is widened to stay on the safe side).
  const double k1 = std::ceil((x.lo - pi / 2) / (2 * pi) - 1e-9);
  if (pi / 2 + 2 * pi * k1 <= x.hi + 1e-9) r.hi = 1.0;
  const double k2 = std::ceil((x.lo + pi / 2) / (2 * pi) - 1e-9);
  if (-pi / 2 + 2 * pi * k2 <= x.hi + 1e-9) r.lo = -1.0;
  r.lo = std::max(r.lo, -1.0);
  r.hi = std::min(r.hi, 1.0);
  return r;
}
Iv icos(Iv x) {
  const double pi = 3.14159265358979323846;
  if (!(x.hi - x.lo < 6.0)) return {-1.0, 1.0};
  Iv r = widen(std::min(std::cos(x.lo), std::cos(x.hi)),
               std::max(std::cos(x.lo), std::cos(x.hi)), 2);
  const double k1 = std::ceil(x.lo / (2 * pi) - 1e-9);
  if (2 * pi * k1 <= x.hi + 1e-9) r.hi = 1.0;
  const double k2 = std::ceil((x.lo - pi) / (2 * pi) - 1e-9);
  if (pi + 2 * pi * k2 <= x.hi + 1e-9) r.lo = -1.0;
  r.lo = std::max(r.lo, -1.0);
  r.hi = std::min(r.hi, 1.0);
  return r;
}

// Range of term t over the box X, and of its derivatives by x_j (dj) and
// by x_k (dk, type 2 only).
Iv term_range(const Term& t, const std::vector<Iv>& X, Iv& dj, Iv& dk) {
  const Iv x = X[static_cast<size_t>(t.j)];
  const double a = t.a, b = t.b;
  dk = point(0.0);
  switch (t.type) {
    case 0:
      dj = point(a);
      return scale(x, a);
    case 1:
      dj = scale(x, 2 * a);
      return scale(square(x), a);
    case 2: {
      const Iv xk = X[static_cast<size_t>(t.k)];
      dj = scale(xk, a);
      dk = scale(x, a);
      return scale(x * xk, a);
    }
    case 3: {
      const Iv e = iexp(scale(x, b));
      dj = scale(scale(e, b), a);
      return scale(e, a);
    }
    case 4: {
      const Iv bx = scale(x, b);
      dj = scale(scale(icos(bx), b), a);
      return scale(isin(bx), a);
    }
    case 5: {
      const Iv d = x + point(-b);
      dj = scale(d, 2 * a);
      return scale(square(d), a);
    }
    case 6:
      dj = scale(scale(square(x), a), 3.0);
      return scale(cube(x), a);
    case 7:
      if (!(x.lo > 0.0)) {
        dj = {-kHuge, kHuge};
        return {-kHuge, kHuge};
      }
      dj = scale(recip(x), a);
      return scale(ilog(x), a);
    case 8:
      dj = scale(recip(square(x)), -a);
      return scale(recip(x), a);
    default: {
      const Iv s = isqrt(x);
      dj = x.lo > 0.0 ? scale(recip(s), 0.5 * a) : Iv{-kHuge, kHuge};
      return scale(s, a);
    }
  }
}

// What one solve delivered and what the callbacks saw.
struct Run {
  const Model* md = nullptr;
  int rc = 0, model_status = 0, solver_status = 0;
  int iterations = 0;  // as Status reports them
  bool delivered = false;
  bool presolve_infeasible = false;  // the presolve's own claim
  std::vector<double> x, xm, rv, rm;
  long bad_requests = 0;  // FDEval asked for a column not nonlinear in the row
  std::map<int, int> critical;  // kinds of the critical set (TriOrd)
  int last_action = 0;          // the kind of the last action TriOrd reported
  // Reductions TriOrd reported that the known feasible point breaks (a
  // column fixed or solved away from it, a derived bound that cuts it off),
  // the first of them, and whether the next report is a range's upper end.
  int xstar_off = 0, first_off_kind = 0, first_off_col = -1;
  bool range_upper = false;
  bool echo = false;      // print the documentation lines
  bool interval = false;  // FDInterval registered
};

int cb_read(double* lo, double* x0, double* up, int* vs, int* rt, double* rhs,
            int* rs, int* cs, int* ri, double* v, int* f, int, int, int,
            void* u) {
  const Model& md = *static_cast<Run*>(u)->md;
  for (int j = 0; j < md.n; ++j) {
    const size_t s = static_cast<size_t>(j);
    lo[j] = md.lo[s];
    up[j] = md.up[s];
    x0[j] = md.x0[s];
    vs[j] = 0;
  }
  for (int j = 0; j <= md.n; ++j) cs[j] = md.col_start[static_cast<size_t>(j)];
  for (int i = 0; i < md.m; ++i) {
    rt[i] = md.row_type[static_cast<size_t>(i)];
    rhs[i] = md.rhs[static_cast<size_t>(i)];
    rs[i] = 0;
  }
  for (size_t e = 0; e < md.row_index.size(); ++e) {
    ri[e] = md.row_index[e];
    v[e] = md.value[e];
    f[e] = md.nl_flag[e];
  }
  return 0;
}

int cb_fdeval(const double* x, double* g, double* jac, int row, const int* cols,
              int mode, int, int*, int, int nj, int, void* u) {
  Run& run = *static_cast<Run*>(u);
  const Model& md = *run.md;
  std::vector<double> grad(static_cast<size_t>(md.n));
  const double v = row_value(md, row, x, grad.data(), true);
  if (mode & 1) *g = v;
  if (mode & 2) {
    for (int k = 0; k < nj; ++k) {
      const int c = cols[k];
      if (c < 0 || c >= md.n ||
          !md.nl[static_cast<size_t>(row)][static_cast<size_t>(c)]) {
        ++run.bad_requests;  // single-threaded solves: no race
        continue;
      }
      jac[c] = grad[static_cast<size_t>(c)];
    }
  }
  return 0;
}

int cb_status(int ms, int ss, int it, double, void* u) {
  Run& run = *static_cast<Run*>(u);
  run.model_status = ms;
  run.solver_status = ss;
  run.iterations = it;
  return 0;
}

int cb_solution(const double* x, const double* xm, const int*, const int*,
                const double* rv, const double* rm, const int*, const int*,
                int nv, int nc, void* u) {
  Run& run = *static_cast<Run*>(u);
  run.delivered = true;
  run.x.assign(x, x + nv);
  run.xm.assign(xm, xm + nv);
  run.rv.assign(rv, rv + nc);
  run.rm.assign(rm, rm + nc);
  return 0;
}

int cb_message(int s, int d, int k, char** lines, void* u) {
  Run& run = *static_cast<Run*>(u);
  const int count = std::max({s, d, k});
  for (int q = 0; q < count; ++q) {
    if (run.echo && lines[q][0] != 0) std::printf("| %s\n", lines[q]);
    if (std::strstr(lines[q], "Preprocessor has determined that the model") !=
        nullptr)
      run.presolve_infeasible = true;
  }
  return 0;
}

int cb_errmsg(int, int, int, const char*, void*) { return 0; }

// FDInterval: mode bit 1 the range of the row's nonlinear part (what FDEval
// gives) over the box [xl, xh], bit 2 the ranges of its derivatives by the
// listed columns; ends at or beyond inf are infinite.
int cb_fdinterval(const double* xl, const double* xh, double* gl, double* gh,
                  double* jl, double* jh, int row, const int* cols, int mode,
                  double inf, int, int nj, void* u) {
  const Model& md = *static_cast<Run*>(u)->md;
  std::vector<Iv> X(static_cast<size_t>(md.n));
  std::vector<Iv> D(static_cast<size_t>(md.n), point(0.0));
  for (int j = 0; j < md.n; ++j)
    X[static_cast<size_t>(j)] = {xl[j] <= -inf ? -kHuge : xl[j],
                                 xh[j] >= inf ? kHuge : xh[j]};
  const size_t r = static_cast<size_t>(row);
  Iv g = point(0.0);
  for (const Term& t : md.rows[r]) {
    if (!md.nl[r][static_cast<size_t>(t.j)]) continue;
    Iv dj{}, dk{};
    g = g + term_range(t, X, dj, dk);
    D[static_cast<size_t>(t.j)] = D[static_cast<size_t>(t.j)] + dj;
    if (t.type == 2)
      D[static_cast<size_t>(t.k)] = D[static_cast<size_t>(t.k)] + dk;
  }
  const auto out = [inf](Iv v, double& lo, double& hi) {
    lo = std::isnan(v.lo) || v.lo <= -inf ? -inf : v.lo;
    hi = std::isnan(v.hi) || v.hi >= inf ? inf : v.hi;
  };
  if (mode & 1) out(g, *gl, *gh);
  if (mode & 2)
    for (int k = 0; k < nj; ++k)
      out(D[static_cast<size_t>(cols[k])], jl[cols[k]], jh[cols[k]]);
  return 0;
}

// Does pre-action `type` on column `col` with TriOrd value `v` cut off the
// known feasible point? Values of fixed or solved columns (kinds 1, 2,
// 8-12, 18) and the bounds of kinds 5-7 are compared, relative to 1e-6.
bool breaks_xstar(Run& run, int type, int col, double v) {
  const Model& md = *run.md;
  if (col < 0 || col >= md.n) return false;
  const double xs = md.xstar[static_cast<size_t>(col)];
  const double tol = 1e-6 * std::max(1.0, std::abs(xs));
  bool upper = type == 6;
  if (type == 7) {  // a range comes as its lower, then its upper end
    upper = run.range_upper;
    run.range_upper = !run.range_upper;
  }
  if (type >= 5 && type <= 7) return upper ? xs > v + tol : xs < v - tol;
  const bool value_kind =
      type == 1 || type == 2 || (type >= 8 && type <= 12) || type == 18;
  return value_kind && std::abs(v - xs) > tol;
}

int cb_triord(int mode, int type, int, int, int col, int, double v, double,
              void* u) {
  Run& run = *static_cast<Run*>(u);
  if (mode == 2 || mode == -2) {
    ++run.critical[type];
  } else {
    run.last_action = type;
    if (breaks_xstar(run, type, col, v) && run.xstar_off++ == 0) {
      run.first_off_kind = type;
      run.first_off_col = col;
    }
  }
  return 0;
}

Run solve(const Model& md, bool prep, const std::string& optfile, bool interval,
          const char* show_options = nullptr) {
  Run run;
  run.md = &md;
  run.interval = interval;
  run.echo = show_options != nullptr;
  int* cv = nullptr;
  TVI_Create(&cv);
  int nz = static_cast<int>(md.row_index.size()), nlnz = 0;
  for (int f : md.nl_flag) nlnz += f;
  TVIDEF_NumVar(cv, md.n);
  TVIDEF_NumCon(cv, md.m);
  TVIDEF_NumNz(cv, nz);
  TVIDEF_NumNlNz(cv, nlnz);
  TVIDEF_ObjCon(cv, md.obj_row);
  TVIDEF_OptDir(cv, md.opt_dir);
  TVIDEF_ThreadS(cv, 1);
  TVIDEF_UsrMem(cv, &run);
  TVIDEF_ReadMatrix(cv, reinterpret_cast<TVI_Routine>(&cb_read));
  TVIDEF_FDEval(cv, reinterpret_cast<TVI_Routine>(&cb_fdeval));
  TVIDEF_Status(cv, reinterpret_cast<TVI_Routine>(&cb_status));
  TVIDEF_Solution(cv, reinterpret_cast<TVI_Routine>(&cb_solution));
  TVIDEF_Message(cv, reinterpret_cast<TVI_Routine>(&cb_message));
  TVIDEF_ErrMsg(cv, reinterpret_cast<TVI_Routine>(&cb_errmsg));
  TVIDEF_TriOrd(cv, reinterpret_cast<TVI_Routine>(&cb_triord));
  if (interval)
    TVIDEF_FDInterval(cv, reinterpret_cast<TVI_Routine>(&cb_fdinterval));
  if (!prep) TVIDEF_Optfile(cv, optfile.c_str());
  if (prep && show_options != nullptr && show_options[0] != 0)
    TVIDEF_Optfile(cv, show_options);
  run.rc = TVI_Solve(cv);
  TVI_Free(&cv);
  return run;
}

// Largest violation of bounds and rows at the delivered point, relative to
// a bound's size and to a row's size (its right-hand side or its largest
// term at the point).
double infeasibility(const Model& md, const std::vector<double>& x) {
  double worst = 0.0;
  for (int j = 0; j < md.n; ++j) {
    const size_t u = static_cast<size_t>(j);
    if (md.lo[u] > -1e20)
      worst = std::max(worst,
                       (md.lo[u] - x[u]) / std::max(1.0, std::abs(md.lo[u])));
    if (md.up[u] < 1e20)
      worst = std::max(worst,
                       (x[u] - md.up[u]) / std::max(1.0, std::abs(md.up[u])));
  }
  for (int i = 0; i < md.m; ++i) {
    const size_t u = static_cast<size_t>(i);
    const double a = row_value(md, i, x.data(), nullptr, false);
    // A row is measured by its size at the point: terms of 1e8 that cancel
    // leave rounding, not a violation.
    double sc = std::max(1.0, std::abs(md.rhs[u]));
    double dj = 0.0, dk = 0.0;
    for (const Term& t : md.rows[u])
      sc = std::max(sc, std::abs(term_value(t, x.data(), dj, dk)));
    const int t = md.row_type[u];
    if (t == 0) worst = std::max(worst, std::abs(a - md.rhs[u]) / sc);
    if (t == 1) worst = std::max(worst, (md.rhs[u] - a) / sc);
    if (t == 2) worst = std::max(worst, (a - md.rhs[u]) / sc);
  }
  return worst;
}

// Largest violation of the optimality conditions by the delivered duals,
// relative to the sizes of the terms summed (0 when they hold exactly).
double dual_error(const Model& md, const Run& run) {
  const int n = md.n;
  std::vector<double> gf(static_cast<size_t>(n), 0.0), sum(gf), size(gf),
      grad(gf);
  for (int i = 0; i < md.m; ++i) {
    row_value(md, i, run.x.data(), grad.data(), false);
    for (size_t j = 0; j < grad.size(); ++j) {
      if (i == md.obj_row) {
        gf[j] += grad[j];
      } else {
        sum[j] += run.rm[static_cast<size_t>(i)] * grad[j];
        size[j] += std::abs(run.rm[static_cast<size_t>(i)] * grad[j]);
      }
    }
  }
  const double dir = md.opt_dir == 1 ? -1.0 : 1.0;
  double worst = 0.0;
  for (size_t j = 0; j < gf.size(); ++j) {
    const double sc = std::max(1.0, std::abs(gf[j]) + size[j]);
    worst = std::max(worst, std::abs(run.xm[j] - (gf[j] - sum[j])) / sc);
    const double x = run.x[j];
    const bool at_lo = md.lo[j] > -1e20 &&
                       x <= md.lo[j] + 1e-7 * std::max(1.0, std::abs(md.lo[j]));
    const bool at_up = md.up[j] < 1e20 &&
                       x >= md.up[j] - 1e-7 * std::max(1.0, std::abs(md.up[j]));
    if (!at_lo) worst = std::max(worst, dir * run.xm[j] / sc);
    if (!at_up) worst = std::max(worst, -dir * run.xm[j] / sc);
  }
  for (int i = 0; i < md.m; ++i) {
    const size_t u = static_cast<size_t>(i);
    if (i == md.obj_row || md.row_type[u] == 0) continue;
    const double pi = run.rm[u];
    const double a = row_value(md, i, run.x.data(), nullptr, false);
    const double sc = std::max(1.0, std::abs(md.rhs[u]));
    if (md.row_type[u] == 3 || std::abs(a - md.rhs[u]) > 1e-6 * sc) {
      worst = std::max(worst, std::abs(pi));
    } else if (md.row_type[u] == 1) {
      worst = std::max(worst, -dir * pi);
    } else {
      worst = std::max(worst, dir * pi);
    }
  }
  return worst;
}

bool solved(int ms) { return ms == 1 || ms == 2; }
bool infeasible(int ms) { return ms == 4 || ms == 5; }

// Action kinds as TriOrd numbers them.
const char* kind_name(int k) {
  static const char* const kNames[] = {"?",
                                       "Pretriangular",
                                       "FixedColumn",
                                       "DependentRow",
                                       "RedundantRow",
                                       "ImpliedLower",
                                       "ImpliedUpper",
                                       "ImpliedRange",
                                       "ForcedLower",
                                       "ForcedUpper",
                                       "ForcedValue",
                                       "ForcingLower",
                                       "ForcingUpper",
                                       "PreTriaInfeasB",
                                       "PreTriaInfeasL",
                                       "ForcingInfeas",
                                       "InconsistentRow",
                                       "WForcingInfeas",
                                       "FixedDual"};
  return k >= 1 && k <= 18 ? kNames[k] : "?";
}

}  // namespace

// The model of one seed and what both solves delivered, for a reader.
void show(const Model& md, const Run& on, const Run& off) {
  static const char* const kType[] = {"=", ">=", "<=", "free"};
  for (int j = 0; j < md.n; ++j) {
    const size_t u = static_cast<size_t>(j);
    std::printf("x%d in [%.17g, %.17g] start %.17g x* %.17g\n", j, md.lo[u],
                md.up[u], md.x0[u], md.xstar[u]);
  }
  for (int i = 0; i < md.m; ++i) {
    std::printf("row %d:", i);
    for (const Term& t : md.rows[static_cast<size_t>(i)])
      std::printf(" [type %d x%d%s a %.17g b %.17g]", t.type, t.j,
                  t.type == 2 ? (" x" + std::to_string(t.k)).c_str() : "", t.a,
                  t.b);
    std::printf(" %s %.17g%s\n", kType[md.row_type[static_cast<size_t>(i)]],
                md.rhs[static_cast<size_t>(i)],
                i == md.obj_row
                    ? (md.opt_dir == 1 ? " (maximise)" : " (minimise)")
                    : "");
  }
  for (const Run* run : {&on, &off}) {
    std::printf("%s: rc %d status %d/%d\n",
                run == &on ? "presolve" : "no presolve", run->rc,
                run->model_status, run->solver_status);
    if (!run->delivered) continue;
    std::vector<double> grad(static_cast<size_t>(md.n)), d(grad.size(), 0.0);
    for (int i = 0; i < md.m; ++i) {
      row_value(md, i, run->x.data(), grad.data(), false);
      for (size_t j = 0; j < grad.size(); ++j)
        d[j] += (i == md.obj_row ? 1.0 : -run->rm[static_cast<size_t>(i)]) *
                grad[j];
    }
    for (size_t j = 0; j < d.size(); ++j)
      std::printf("  x%zu = %.10g marginal %.10g gradient-less-rows %.10g\n", j,
                  run->x[j], run->xm[j], d[j]);
    for (int i = 0; i < md.m; ++i)
      std::printf("  row %d = %.10g marginal %.10g\n", i,
                  run->rv[static_cast<size_t>(i)],
                  run->rm[static_cast<size_t>(i)]);
  }
}

// Iterations with the presolve against those without it: a model whose
// solve with the presolve takes more than ten times the iterations (and
// more than 100) is a finding; the summary gives how many there were and
// the largest ratios both ways (with over without the presolve, and
// without over with) with their seeds.
class IterationRatios {
 public:
  void add(uint64_t seed, const char* type, const Run& on, const Run& off) {
    const double ratio =
        static_cast<double>(on.iterations) / std::max(1, off.iterations);
    if (ratio > 10.0 && on.iterations > 100) {
      ++slow_;
      std::printf(
          "finding=iterations seed=%llu model=%s iterations=%d "
          "off_iterations=%d ratio=%.4g status=%d off_status=%d\n",
          static_cast<unsigned long long>(seed), type, on.iterations,
          off.iterations, ratio, on.model_status, off.model_status);
    }
    on_total_ += on.iterations;
    off_total_ += off.iterations;
    keep(top_, ratio, seed);
    keep(top_off_,
         static_cast<double>(off.iterations) / std::max(1, on.iterations),
         seed);
  }
  // " iterations=... off_iterations=... slow_iterations=...
  // top_iteration_ratios=ratio@seed,... top_off_iteration_ratios=..."
  std::string summary() const {
    return " iterations=" + std::to_string(on_total_) +
           " off_iterations=" + std::to_string(off_total_) +
           " slow_iterations=" + std::to_string(slow_) +
           " top_iteration_ratios=" + list(top_) +
           " top_off_iteration_ratios=" + list(top_off_);
  }

 private:
  using Top = std::vector<std::pair<double, uint64_t>>;
  static void keep(Top& top, double ratio, uint64_t seed) {
    top.push_back({ratio, seed});
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    if (top.size() > kTop) top.resize(kTop);
  }
  static std::string list(const Top& top) {
    std::string out;
    char buf[64];
    for (const auto& [ratio, seed] : top) {
      std::snprintf(buf, sizeof buf, "%s%.4g@%llu", out.empty() ? "" : ",",
                    ratio, static_cast<unsigned long long>(seed));
      out += buf;
    }
    return out.empty() ? "-" : out;
  }
  static constexpr size_t kTop = 5;
  long slow_ = 0, on_total_ = 0, off_total_ = 0;
  Top top_, top_off_;
};

int main(int argc, char** argv) {
  const uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const long count = argc > 2 ? std::atol(argv[2]) : 100;
  // Suffixes on the kind: "+interval" registers FDInterval, "+far" and
  // "+far3" start some columns far out.
  bool interval = false;
  int far_exp = 0;
  auto strip = [&interval, &far_exp](std::string k) {
    for (;;) {
      const size_t plus = k.rfind('+');
      if (plus == std::string::npos || plus == 0) return k;
      const std::string suffix = k.substr(plus + 1);
      if (suffix == "interval") {
        interval = true;
      } else if (suffix == "far") {
        far_exp = 9;
      } else if (suffix == "far3") {
        far_exp = 3;
      } else {
        return k;
      }
      k.resize(plus);
    }
  };
  const std::string kind_arg = strip(argc > 3 ? argv[3] : "mixed");
  auto kind_of = [](const std::string& k) {
    return k == "linear"      ? kLinear
           : k == "nonlinear" ? kNonlinear
           : k == "scaled"    ? kScaled
           : k == "narrow"    ? kNarrow
                              : kMixed;
  };
  const int kind = kind_of(kind_arg);
  const std::string optfile =
      "/tmp/talvex_presolve_check_" + std::to_string(getpid()) + ".opt";
  if (FILE* f = std::fopen(optfile.c_str(), "w")) {
    std::fputs("DOPREP F\n", f);
    std::fclose(f);
  }
  if (kind_arg == "show") {
    // talvex_presolve_check SEED 1 show: the model of SEED (built as in a
    // mixed run, or of the kind that may follow the option file) and both
    // solves.
    const int show_kind = argc > 5 ? kind_of(strip(argv[5])) : kMixed;
    const Model md = make_model(first, show_kind, far_exp);
    // An option file for the solve with the presolve (traces) may follow.
    const char* opt = argc > 4 ? argv[4] : "";
    show(md, solve(md, true, optfile, interval, opt),
         solve(md, false, optfile, interval));
    std::remove(optfile.c_str());
    return 0;
  }
  long models = 0, nonlinear = 0, both_solved = 0;
  long false_infeasible = 0, false_infeasible_nl = 0, presolve_claims = 0;
  long infeasible_without = 0, bad_request_models = 0, bad_requests = 0;
  long infeasible_with = 0;
  long duals_broken = 0, duals_broken_both = 0, point_broken = 0;
  long point_broken_off = 0;
  long return_errors = 0, status_differs = 0, false_infeasible_xstar_off = 0;
  IterationRatios ratios;
  const char* each_env = std::getenv("TALVEX_CHECK_EACH");
  const bool each = each_env != nullptr && each_env[0] == '1';
  for (long q = 0; q < count; ++q) {
    const uint64_t seed = first + static_cast<uint64_t>(q);
    const Model md = make_model(seed, kind, far_exp);
    ++models;
    if (!md.linear) ++nonlinear;
    const Run on = solve(md, true, optfile, interval);
    const Run off = solve(md, false, optfile, interval);
    const char* type = md.linear ? "linear" : "nonlinear";
    ratios.add(seed, type, on, off);
    // TALVEX_CHECK_EACH=1: one line per model, so that two builds can be
    // compared seed by seed.
    if (each) {
      std::printf(
          "each seed=%llu model=%s rc=%d status=%d/%d it=%d viol=%.3g "
          "claim=%d off_rc=%d off_status=%d/%d off_it=%d off_viol=%.3g\n",
          static_cast<unsigned long long>(seed), type, on.rc, on.model_status,
          on.solver_status, on.iterations,
          on.delivered ? infeasibility(md, on.x) : -1.0,
          on.presolve_infeasible ? 1 : 0, off.rc, off.model_status,
          off.solver_status, off.iterations,
          off.delivered ? infeasibility(md, off.x) : -1.0);
    }
    if (on.rc != 0 || !on.delivered) {
      ++return_errors;
      std::printf("finding=return seed=%llu model=%s rc=%d off_rc=%d\n",
                  static_cast<unsigned long long>(seed), type, on.rc, off.rc);
    }
    if (infeasible(off.model_status)) ++infeasible_without;
    if (infeasible(on.model_status)) ++infeasible_with;
    if (on.presolve_infeasible) ++presolve_claims;
    // One line for a model the presolve's solve ends infeasible: what the
    // presolve reported and which of its reductions cut x* off.
    const auto report = [&](const char* finding) {
      std::string set;
      for (const auto& [k, c] : on.critical)
        set += std::string(set.empty() ? "" : ",") + kind_name(k);
      const std::string first_off =
          on.xstar_off == 0 ? std::string("-")
                            : std::string(kind_name(on.first_off_kind)) + ":x" +
                                  std::to_string(on.first_off_col);
      std::printf(
          "finding=%s seed=%llu model=%s status=%d/%d presolve=%d "
          "off_status=%d last_action=%s critical=%s xstar_off=%d "
          "first_off=%s\n",
          finding, static_cast<unsigned long long>(seed), type,
          on.model_status, on.solver_status, on.presolve_infeasible ? 1 : 0,
          off.model_status, kind_name(on.last_action),
          set.empty() ? "-" : set.c_str(), on.xstar_off, first_off.c_str());
    };
    if (infeasible(on.model_status) && !infeasible(off.model_status)) {
      ++false_infeasible;
      if (!md.linear) ++false_infeasible_nl;
      report("infeasible");
      if (on.xstar_off > 0) ++false_infeasible_xstar_off;
    } else if (on.presolve_infeasible) {
      // Called infeasible by the presolve where the solve without it fails
      // too: the model is still feasible at x*.
      report("claim");
    } else if (solved(on.model_status) != solved(off.model_status)) {
      ++status_differs;
      std::printf("finding=status seed=%llu model=%s status=%d off_status=%d\n",
                  static_cast<unsigned long long>(seed), type, on.model_status,
                  off.model_status);
    }
    if (on.bad_requests > 0) {
      ++bad_request_models;
      bad_requests += on.bad_requests;
      std::printf("finding=request seed=%llu model=%s requests=%ld\n",
                  static_cast<unsigned long long>(seed), type, on.bad_requests);
    }
    if (on.delivered && solved(on.model_status) &&
        infeasibility(md, on.x) > 1e-5) {
      ++point_broken;
      std::printf("finding=point seed=%llu model=%s violation=%.3g\n",
                  static_cast<unsigned long long>(seed), type,
                  infeasibility(md, on.x));
    }
    if (off.delivered && solved(off.model_status) &&
        infeasibility(md, off.x) > 1e-5) {
      ++point_broken_off;
      std::printf("finding=point_without_presolve seed=%llu model=%s "
                  "violation=%.3g\n",
                  static_cast<unsigned long long>(seed), type,
                  infeasibility(md, off.x));
    }
    if (on.delivered && off.delivered && solved(on.model_status) &&
        solved(off.model_status)) {
      ++both_solved;
      const double e_on = dual_error(md, on), e_off = dual_error(md, off);
      if (e_on > 1e-6 && e_off <= 1e-6) {
        ++duals_broken;
        std::printf("finding=duals seed=%llu model=%s error=%.3g off=%.3g\n",
                    static_cast<unsigned long long>(seed), type, e_on, e_off);
      } else if (e_on > 1e-6) {
        ++duals_broken_both;
      }
    }
  }
  std::remove(optfile.c_str());
  std::printf(
      "first_seed=%llu models=%ld nonlinear=%ld false_infeasible=%ld "
      "false_infeasible_nonlinear=%ld false_infeasible_xstar_off=%ld "
      "presolve_infeasible_claims=%ld infeasible_with_presolve=%ld "
      "infeasible_without_presolve=%ld status_differs=%ld "
      "bad_request_models=%ld "
      "bad_requests=%ld both_solved=%ld duals_broken=%ld "
      "duals_broken_both_ways=%ld point_broken=%ld "
      "point_broken_without_presolve=%ld return_errors=%ld%s%s",
      static_cast<unsigned long long>(first), models, nonlinear,
      false_infeasible, false_infeasible_nl, false_infeasible_xstar_off,
      presolve_claims, infeasible_with, infeasible_without, status_differs,
      bad_request_models, bad_requests, both_solved, duals_broken,
      duals_broken_both, point_broken, point_broken_off, return_errors,
      interval ? " interval=1" : "",
      far_exp > 0 ? (" far=" + std::to_string(far_exp)).c_str() : "");
  std::printf("%s\n", ratios.summary().c_str());
  return 0;
}
