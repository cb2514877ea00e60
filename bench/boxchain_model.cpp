// Box chain: a chained Rosenbrock block of the first K = 400 variables
// under upper bounds, followed by n - K variables held at their lower bound
// by their own convex terms:
//   min sum_{i<K-1} 100 (x(i+1) - x(i)^2)^2 + (1 - x(i))^2
//       + sum_{j>=K} (x(j) + 1)^2.
// The SQP steps of the block stop at the first bound, so hundreds of
// iterations pass with a few hundred superbasics, and the solution has most
// variables at a bound; the rest makes the work of each iteration outside
// the superbasics visible as n grows.
#include <algorithm>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

// Variables of the Rosenbrock block: its superbasics stay below the cap of
// the dense reduced Hessian.
constexpr int kChain = 400;

int chain_length(const Bench& b) { return std::min(b.n, b.k); }

double boxchain_g(const Bench& b, int, const double* x) {
  const int kc = chain_length(b);
  double s = 0.0;
  for (int i = 0; i + 1 < kc; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    s += 100.0 * a * a + (1.0 - x[i]) * (1.0 - x[i]);
  }
  for (int j = kc; j < b.n; ++j) s += (x[j] + 1.0) * (x[j] + 1.0);
  return s;
}

void boxchain_dg(const Bench& b, int, const double* x, double* jac) {
  const int kc = chain_length(b);
  for (int i = 0; i < kc; ++i) jac[i] = 0.0;
  for (int i = 0; i + 1 < kc; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    jac[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
    jac[i + 1] += 200.0 * a;
  }
  for (int j = kc; j < b.n; ++j) jac[j] = 2.0 * (x[j] + 1.0);
}

}  // namespace

void make_boxchain(Bench& b, int size) {
  b.n = std::max(2, size);
  b.k = kChain;
  const int kc = chain_length(b);
  b.m = 1;
  // The block: every third variable at most 0.7, the others at most 2,
  // starting at those upper bounds; the rest in [0, 1] from 0.
  b.lo.assign(b.n, 0.0);
  b.up.assign(b.n, 1.0);
  b.x0.assign(b.n, 0.0);
  for (int i = 0; i < kc; ++i) {
    b.lo[i] = -2.0;
    b.up[i] = i % 3 == 0 ? 0.7 : 2.0;
    b.x0[i] = b.up[i];
  }
  b.row_type = {3};
  b.rhs = {0.0};
  b.cols.assign(b.n, {});
  for (int j = 0; j < b.n; ++j) b.cols[j].push_back({0, 0.0, true});
  b.obj_row = 0;
  b.g = boxchain_g;
  b.dg = boxchain_dg;
}

}  // namespace talvex_bench
