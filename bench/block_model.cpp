// Blocks of three mutually defined variables (--model block, --size N, N/3
// blocks): z(0..3B-1) free and x(0..3B-1) in [-1, 1], all from 0; row 3b+i
// of block b defines z(a), a = 3b + (i+1) mod 3, through the other two z
// of its block:
//   z(a) - 0.2 sin(z(c)) - 0.2 sin(z(e)) - x(a) = 0,
// and the objective sum (z - 0.3)^2 + 0.1 x^2. No row alone defines its
// variable: each block is solved as a whole.
#include <algorithm>
#include <cmath>

#include "nlp_models.h"

namespace talvex_bench {
namespace {

// The variable that row r defines, and the two others of its block.
int block_defined(int r) { return 3 * (r / 3) + (r % 3 + 1) % 3; }
int block_other(int r, int q) {
  return 3 * (r / 3) + (block_defined(r) % 3 + 1 + q) % 3;
}

double block_g(const Bench& b, int row, const double* x) {
  const int nz = b.k;
  if (row < nz)
    return -0.2 * (std::sin(x[block_other(row, 0)]) +
                   std::sin(x[block_other(row, 1)]));
  double s = 0.0;
  for (int j = 0; j < nz; ++j) {
    const double d = x[j] - 0.3;
    s += d * d + 0.1 * x[nz + j] * x[nz + j];
  }
  return s;
}

void block_dg(const Bench& b, int row, const double* x, double* jac) {
  const int nz = b.k;
  if (row < nz) {
    for (int q = 0; q < 2; ++q) {
      const int c = block_other(row, q);
      jac[c] = -0.2 * std::cos(x[c]);
    }
    return;
  }
  for (int j = 0; j < nz; ++j) {
    jac[j] = 2.0 * (x[j] - 0.3);
    jac[nz + j] = 0.2 * x[nz + j];
  }
}

void block_hess(const Bench& b, int row, const double* x,
                std::vector<HessEntry>& out) {
  const int nz = b.k;
  if (row < nz) {
    for (int q = 0; q < 2; ++q) {
      const int c = block_other(row, q);
      out.push_back({c, c, 0.2 * std::sin(x[c])});
    }
    return;
  }
  for (int j = 0; j < nz; ++j) out.push_back({j, j, 2.0});
  for (int j = 0; j < nz; ++j) out.push_back({nz + j, nz + j, 0.2});
}

}  // namespace

void make_block(Bench& b, int size) {
  const int nz = 3 * std::max(1, size / 3);
  b.k = nz;
  start_model(b, 2 * nz, nz + 1, nz);
  for (int j = nz; j < b.n; ++j) {
    b.lo[j] = -1.0;
    b.up[j] = 1.0;
  }
  for (int r = 0; r < nz; ++r) {
    const int a = block_defined(r);
    add_entry(b, a, r, 1.0, false);
    add_entry(b, nz + a, r, -1.0, false);
    for (int q = 0; q < 2; ++q) add_entry(b, block_other(r, q), r, 0.0, true);
  }
  for (int j = 0; j < b.n; ++j) add_entry(b, j, b.obj_row, 0.0, true);
  sort_columns(b);
  b.g = block_g;
  b.dg = block_dg;
  b.hess = block_hess;
}

}  // namespace talvex_bench
