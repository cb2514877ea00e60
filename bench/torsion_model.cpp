// Elastic-plastic torsion of a bar with a square cross-section on a k x k
// interior grid (boundary values 0, step h = 1/(k+1)):
//   min 0.5 sum over grid edges (v(a) - v(b))^2 - c h^2 sum v
//   subject to |v(i, j)| <= h min(i, j, k+1-i, k+1-j),
// with c = 5. A convex quadratic whose upper bounds are active on the
// plastic region along the edges of the square: many superbasics and many
// bound changes, each iteration's work in conjugate-gradient steps. The
// Hessian of the Lagrangian (the five-point Laplacian times the
// objective's multiplier) is there for --hessian.
#include <algorithm>
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

constexpr double kTorsionC = 5.0;

// Variable of interior grid point (i, j), 1 <= i, j <= k.
int torsion_var(const Bench& b, int i, int j) { return (i - 1) * b.k + j - 1; }

// Value at grid point (i, j), 0..k+1: 0 on the boundary.
double torsion_at(const Bench& b, const double* x, int i, int j) {
  if (i == 0 || j == 0 || i == b.k + 1 || j == b.k + 1) return 0.0;
  return x[torsion_var(b, i, j)];
}

double torsion_g(const Bench& b, int, const double* x) {
  const int k = b.k;
  const double lin = kTorsionC * b.h * b.h;
  double s = 0.0;
  for (int i = 0; i <= k; ++i) {
    for (int j = 0; j <= k; ++j) {
      const double u = torsion_at(b, x, i, j);
      // The edges toward the south and east neighbours; edges along the
      // boundary join two zeros.
      if (j >= 1) {
        const double d = torsion_at(b, x, i + 1, j) - u;
        s += 0.5 * d * d;
      }
      if (i >= 1) {
        const double d = torsion_at(b, x, i, j + 1) - u;
        s += 0.5 * d * d;
      }
      if (i >= 1 && j >= 1) s -= lin * u;
    }
  }
  return s;
}

void torsion_dg(const Bench& b, int, const double* x, double* jac) {
  const int k = b.k;
  const double lin = kTorsionC * b.h * b.h;
  for (int i = 1; i <= k; ++i)
    for (int j = 1; j <= k; ++j)
      jac[torsion_var(b, i, j)] =
          4.0 * torsion_at(b, x, i, j) - torsion_at(b, x, i - 1, j) -
          torsion_at(b, x, i + 1, j) - torsion_at(b, x, i, j - 1) -
          torsion_at(b, x, i, j + 1) - lin;
}

// The lower triangle of the objective's Hessian, the five-point Laplacian:
// the diagonal, the east neighbour (+1) and the south neighbour (+k).
void torsion_hess(const Bench& b, int, const double*,
                  std::vector<HessEntry>& out) {
  const int k = b.k;
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      const int v = torsion_var(b, i, j);
      out.push_back({v, v, 4.0});
      if (j < k) out.push_back({v + 1, v, -1.0});
      if (i < k) out.push_back({v + k, v, -1.0});
    }
  }
}

}  // namespace

void make_torsion(Bench& b, int size) {
  const int k = std::max(2, static_cast<int>(std::sqrt(double(size))));
  b.k = k;
  b.h = 1.0 / (k + 1);
  b.n = k * k;
  b.m = 1;
  b.lo.assign(b.n, 0.0);
  b.up.assign(b.n, 0.0);
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      const double d =
          b.h * std::min(std::min(i, j), std::min(k + 1 - i, k + 1 - j));
      b.lo[torsion_var(b, i, j)] = -d;
      b.up[torsion_var(b, i, j)] = d;
    }
  }
  b.x0.assign(b.n, 0.0);
  b.row_type = {3};
  b.rhs = {0.0};
  b.cols.assign(b.n, {});
  for (int j = 0; j < b.n; ++j) b.cols[j].push_back({0, 0.0, true});
  b.obj_row = 0;
  b.g = torsion_g;
  b.dg = torsion_dg;
  b.hess = torsion_hess;
}

}  // namespace talvex_bench
