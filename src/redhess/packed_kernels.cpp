// Block kernels of the packed reduced-Hessian factor: the parallel parts of
// the forward and backward substitutions and of the row rotations.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "redhess/packed.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Rotation of radius sqrt(a^2 + b^2); a zero radius is no rotation.
inline void givens(double a, double b, double& rad, double& c, double& s) {
  rad = std::sqrt(a * a + b * b);
  if (rad == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  c = a / rad;
  s = b / rad;
}

// Apply the update rotations of rows i0+1..i0+n to columns lo..hi.
void apply_in(double* r, double* v, int32_t i0, int32_t n, const double* c,
              const double* s, int32_t lo, int32_t hi) {
  for (int32_t j = lo; j <= hi; ++j) {
    double* col = r + pk(0, j);
    double vj = v[j];
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t i = i0 + k;
      const double rij = col[i];
      col[i] = c[k] * rij + s[k] * vj;
      vj = s[k] * rij - c[k] * vj;
    }
    v[j] = vj;
  }
}

// Apply the downdate rotations of rows i0+n..i0+1 (stored by row) to
// columns lo..hi.
void apply_out(double* r, double* p, int32_t i0, int32_t n, const double* c,
               const double* s, int32_t lo, int32_t hi) {
  for (int32_t j = lo; j <= hi; ++j) {
    double* col = r + pk(0, j);
    double pj = p[j];
    for (int32_t k = n; k >= 1; --k) {
      const int32_t i = i0 + k;
      const double rij = col[i];
      col[i] = s[k] * pj - c[k] * rij;
      pj = s[k] * rij + c[k] * pj;
    }
    p[j] = pj;
  }
}

// Run body(lo, hi) over `team` contiguous parts of first..last on a team of
// at most `team` threads.
template <class Body>
void columns_parallel(int32_t first, int32_t last, int32_t team, Body body) {
  if (first > last) return;
  team = std::min(team, last - first + 1);
  if (team <= 1 || omp_in_parallel()) {
    body(first, last);
    return;
  }
#pragma omp parallel for num_threads(team) schedule(static)
  for (int32_t p = 0; p < team; ++p) {
    int32_t lo, hi;
    part_range(first, last, team, p, lo, hi);
    body(lo, hi);
  }
}

}  // namespace

int32_t rhes_team(const Talvex_Model_Info& tmi, int64_t work) {
  const int64_t t = std::min<int64_t>(tmi.ThreadS, work / kRhesWorkPerThread);
  return static_cast<int32_t>(std::max<int64_t>(1, t));
}

void rhes_forward_block(Talvex_Model_Info& tmi, const double* r, double* v,
                        int32_t c0, double* part, const char* name) {
  const int64_t work = int64_t{kRhesBlock} * c0;
  const int32_t team = rhes_team(tmi, work);
  if (tmi.WRTPAR) printpar(tmi, name, team, kRhesBlock, work);
  columns_parallel(c0 + 1, c0 + kRhesBlock, team, [&](int32_t lo, int32_t hi) {
    for (int32_t j = lo; j <= hi; ++j) {
      const double* col = r + pk(0, j);
      double s = 0.0;
      for (int32_t i = 1; i <= c0; ++i) s += col[i] * v[i];
      v[j] -= s;
      if (part != nullptr) {
        double d = 0.0;
        for (int32_t i = 1; i <= c0; ++i) d += col[i] * col[i];
        part[j - c0] = d;
      }
    }
  });
}

void rhes_backward(Talvex_Model_Info& tmi, const double* r, double* v,
                   int32_t e) {
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  for (int32_t s = e - kRhesBlock + 1; s > h; s -= kRhesBlock) {
    for (int32_t j = s + kRhesBlock - 1; j >= s; --j) {
      const double* col = r + pk(0, j);
      v[j] /= col[j];
      const double vj = v[j];
      for (int32_t i = s; i < j; ++i) v[i] -= col[i] * vj;
    }
    const int64_t work = int64_t{kRhesBlock} * (s - 2);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_E", team, s - 1, work);
    columns_parallel(1, s - 1, team, [&](int32_t lo, int32_t hi) {
      for (int32_t i = lo; i <= hi; ++i) {
        double sum = 0.0;
        for (int32_t j = s; j < s + kRhesBlock; ++j) sum += r[pk(i, j)] * v[j];
        v[i] -= sum;
      }
    });
  }
  for (int32_t j = h; j >= 1; --j) {
    const double* col = r + pk(0, j);
    v[j] /= col[j];
    const double vj = v[j];
    for (int32_t i = 1; i < j; ++i) v[i] -= col[i] * vj;
  }
}

void rhes_rotate_in(Talvex_Model_Info& tmi, double* r, double* v, int32_t e,
                    double tiny) {
  const int32_t m = rhes_blocks(e);
  double c[kRhesBlock + 1], s[kRhesBlock + 1];
  for (int32_t b = 0; b < m; ++b) {
    const int32_t i0 = b * kRhesBlock;
    const int32_t last = i0 + kRhesBlock;
    for (int32_t k = 1; k <= kRhesBlock; ++k) {
      const int32_t i = i0 + k;
      double rad;
      // A zero radius gives c = 1, s = 0: the row stays, v only changes
      // sign, in the block's columns and the ones to its right alike.
      givens(r[pk(i, i)], v[i], rad, c[k], s[k]);
      r[pk(i, i)] = rad;
      for (int32_t j = i + 1; j <= last; ++j) {
        const double rij = r[pk(i, j)];
        r[pk(i, j)] = c[k] * rij + s[k] * v[j];
        v[j] = s[k] * rij - c[k] * v[j];
      }
    }
    const int64_t work = int64_t{kRhesBlock} * (e - last);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_A", team, e - last, work);
    columns_parallel(last + 1, e, team, [&](int32_t lo, int32_t hi) {
      apply_in(r, v, i0, kRhesBlock, c, s, lo, hi);
    });
  }
  for (int32_t i = kRhesBlock * m + 1; i <= e; ++i) {
    double rad, ci, si;
    givens(r[pk(i, i)], v[i], rad, ci, si);
    if (rad == 0.0 || std::fabs(si) <= tiny) continue;
    r[pk(i, i)] = rad;
    for (int32_t j = i + 1; j <= e; ++j) {
      const double rij = r[pk(i, j)];
      r[pk(i, j)] = ci * rij + si * v[j];
      v[j] = si * rij - ci * v[j];
    }
  }
}

void rhes_rotate_out(Talvex_Model_Info& tmi, double* r, double* p, int32_t e,
                     double rho) {
  const int32_t m = rhes_blocks(e);
  double u = 1.0 - rho;
  double alpha = std::sqrt(u);
  // One downdate rotation of row i over columns i..last.
  auto row = [&](int32_t i, int32_t last, double& ci, double& si) {
    const double b = p[i];
    p[i] = 0.0;
    u += b * b;
    const double d = std::sqrt(u);
    ci = alpha / d;
    si = b / d;
    for (int32_t j = i; j <= last; ++j) {
      const double rij = r[pk(i, j)];
      r[pk(i, j)] = si * p[j] - ci * rij;
      p[j] = si * rij + ci * p[j];
    }
    alpha = d;
  };
  for (int32_t i = e; i > kRhesBlock * m; --i) {
    double ci, si;
    row(i, e, ci, si);
  }
  double c[kRhesBlock + 1], s[kRhesBlock + 1];
  for (int32_t b = m - 1; b >= 0; --b) {
    const int32_t i0 = b * kRhesBlock;
    const int32_t last = i0 + kRhesBlock;
    for (int32_t k = kRhesBlock; k >= 1; --k) row(i0 + k, last, c[k], s[k]);
    const int64_t work = int64_t{kRhesBlock} * (e - last);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_C", team, e - last, work);
    columns_parallel(last + 1, e, team, [&](int32_t lo, int32_t hi) {
      apply_out(r, p, i0, kRhesBlock, c, s, lo, hi);
    });
  }
}

}  // namespace talvex
