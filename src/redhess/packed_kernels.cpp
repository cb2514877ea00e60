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

inline constexpr int32_t kRhesChunk = 256;  // rows of one chunk of sums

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

// Rotations q = 0..count-1 (row row(q), cosine c[q], sine s[q]) applied in
// order to the four columns col[0..3] with their entries v4 of v: four
// independent chains, each column's operations in row order.
template <class Row>
inline void rotate4(double* const col[4], double v4[4], int32_t count, Row row,
                    const double* c, const double* s) {
  double v0 = v4[0], v1 = v4[1], v2 = v4[2], v3 = v4[3];
  double *c0 = col[0], *c1 = col[1], *c2 = col[2], *c3 = col[3];
  for (int32_t q = 0; q < count; ++q) {
    const int32_t i = row(q);
    const double ck = c[q], sk = s[q];
    const double r0 = c0[i], r1 = c1[i], r2 = c2[i], r3 = c3[i];
    c0[i] = ck * r0 + sk * v0;
    c1[i] = ck * r1 + sk * v1;
    c2[i] = ck * r2 + sk * v2;
    c3[i] = ck * r3 + sk * v3;
    v0 = sk * r0 - ck * v0;
    v1 = sk * r1 - ck * v1;
    v2 = sk * r2 - ck * v2;
    v3 = sk * r3 - ck * v3;
  }
  v4[0] = v0;
  v4[1] = v1;
  v4[2] = v2;
  v4[3] = v3;
}

// The same rotations applied to one column with its entry vj of v.
template <class Row>
inline void rotate1(double* col, double& vj, int32_t count, Row row,
                    const double* c, const double* s) {
  for (int32_t q = 0; q < count; ++q) {
    const int32_t i = row(q);
    const double rij = col[i];
    col[i] = c[q] * rij + s[q] * vj;
    vj = s[q] * rij - c[q] * vj;
  }
}

// Apply the update rotations of rows i0+1..i0+n to columns lo..hi; four
// columns at a time, each in row order (independent chains).
void apply_in(double* r, double* v, int32_t i0, int32_t n, const double* c,
              const double* s, int32_t lo, int32_t hi) {
  // Row k of the block is rotation k - 1 of the arrays from c[1], s[1].
  const auto block_row = [i0](int32_t q) { return i0 + 1 + q; };
  int32_t j = lo;
  for (; j + 3 <= hi; j += 4) {
    double* const col[4] = {r + pk(0, j), r + pk(0, j + 1), r + pk(0, j + 2),
                            r + pk(0, j + 3)};
    rotate4(col, v + j, n, block_row, c + 1, s + 1);
  }
  for (; j <= hi; ++j) rotate1(r + pk(0, j), v[j], n, block_row, c + 1, s + 1);
}

// Apply the downdate rotations of rows i0+n..i0+1 (stored by row) to
// columns lo..hi; four columns at a time, each in row order.
void apply_out(double* r, double* p, int32_t i0, int32_t n, const double* c,
               const double* s, int32_t lo, int32_t hi) {
  int32_t j = lo;
  for (; j + 3 <= hi; j += 4) {
    double* c0 = r + pk(0, j);
    double* c1 = r + pk(0, j + 1);
    double* c2 = r + pk(0, j + 2);
    double* c3 = r + pk(0, j + 3);
    double p0 = p[j], p1 = p[j + 1], p2 = p[j + 2], p3 = p[j + 3];
    for (int32_t k = n; k >= 1; --k) {
      const int32_t i = i0 + k;
      const double ck = c[k], sk = s[k];
      const double r0 = c0[i], r1 = c1[i], r2 = c2[i], r3 = c3[i];
      c0[i] = sk * p0 - ck * r0;
      c1[i] = sk * p1 - ck * r1;
      c2[i] = sk * p2 - ck * r2;
      c3[i] = sk * p3 - ck * r3;
      p0 = sk * r0 + ck * p0;
      p1 = sk * r1 + ck * p1;
      p2 = sk * r2 + ck * p2;
      p3 = sk * r3 + ck * p3;
    }
    p[j] = p0;
    p[j + 1] = p1;
    p[j + 2] = p2;
    p[j + 3] = p3;
  }
  for (; j <= hi; ++j) {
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
    int32_t j = lo;
    // Four columns at a time: independent sums, each in row order.
    for (; j + 3 <= hi; j += 4) {
      const double* const col[4] = {r + pk(0, j), r + pk(0, j + 1),
                                    r + pk(0, j + 2), r + pk(0, j + 3)};
      double s4[4], d4[4] = {0.0, 0.0, 0.0, 0.0};
      rhes_dot4(col, v, 1, c0 + 1, s4, part != nullptr ? d4 : nullptr);
      for (int32_t q = 0; q < 4; ++q) {
        if (part != nullptr) part[j + q - c0] = d4[q];
        v[j + q] -= s4[q];
      }
    }
    for (; j <= hi; ++j) {
      const double* col = r + pk(0, j);
      double s = 0.0;
      if (part != nullptr) {
        double d = 0.0;
        for (int32_t i = 1; i <= c0; ++i) {
          s += col[i] * v[i];
          d += col[i] * col[i];
        }
        part[j - c0] = d;
      } else {
        for (int32_t i = 1; i <= c0; ++i) s += col[i] * v[i];
      }
      v[j] -= s;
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
      // Rows in chunks, the sums of a chunk gathered column by column: every
      // row's sum still adds its terms in column order.
      double sum[kRhesChunk];
      for (int32_t c0 = lo; c0 <= hi; c0 += kRhesChunk) {
        const int32_t n = std::min(kRhesChunk, hi - c0 + 1);
        for (int32_t k = 0; k < n; ++k) sum[k] = 0.0;
        for (int32_t j = s; j < s + kRhesBlock; ++j) {
          const double* col = r + pk(c0, j);
          const double vj = v[j];
          for (int32_t k = 0; k < n; ++k) sum[k] += col[k] * vj;
        }
        for (int32_t k = 0; k < n; ++k) v[c0 + k] -= sum[k];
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
  // The serial rows by columns: column j takes the rotations of the rows
  // above it in row order, then gives the rotation of row j. Rows skipped
  // stay out of the list. Four columns at a time take the rotations of the
  // rows above the first of them jointly.
  const int32_t t0 = kRhesBlock * m;
  int32_t row[kRhesBlockedFrom];
  double ct[kRhesBlockedFrom], st[kRhesBlockedFrom];
  int32_t rows = 0;
  const auto list_row = [&row](int32_t q) { return row[q]; };
  // Rotations q0..q1-1 of the list to column j with v_j in vj.
  auto take = [&](double* col, double& vj, int32_t q0, int32_t q1) {
    rotate1(col, vj, q1 - q0, [&](int32_t q) { return row[q0 + q]; }, ct + q0,
            st + q0);
  };
  for (int32_t j = t0 + 1; j <= e; j += 4) {
    const int32_t nj = std::min(4, e - j + 1);
    const int32_t before = rows;
    double* col[4];
    double vq[4];
    for (int32_t q = 0; q < nj; ++q) {
      col[q] = r + pk(0, j + q);
      vq[q] = v[j + q];
    }
    if (nj == 4) {
      rotate4(col, vq, before, list_row, ct, st);
    } else {
      for (int32_t q = 0; q < nj; ++q) take(col[q], vq[q], 0, before);
    }
    for (int32_t q = 0; q < nj; ++q) {
      double vj = vq[q];
      take(col[q], vj, before, rows);
      const int32_t jq = j + q;
      v[jq] = vj;
      double rad, cj, sj;
      givens(col[q][jq], vj, rad, cj, sj);
      if (rad == 0.0 || std::fabs(sj) <= tiny) continue;
      col[q][jq] = rad;
      row[rows] = jq;
      ct[rows] = cj;
      st[rows] = sj;
      ++rows;
    }
  }
}

void rhes_rotate_out(Talvex_Model_Info& tmi, double* r, double* p, int32_t e,
                     double rho) {
  const int32_t m = rhes_blocks(e);
  const int32_t t0 = kRhesBlock * m;
  double u = 1.0 - rho;
  double alpha = std::sqrt(u);
  // The rotation of row i uses p_i before any rotation touches it (rows
  // below i change only p_{i+1..e}) and the running radius: all of one
  // group of rows can be formed before it is applied.
  auto rotation = [&](int32_t i, double& ci, double& si) {
    const double b = p[i];
    u += b * b;
    const double d = std::sqrt(u);
    ci = alpha / d;
    si = b / d;
    alpha = d;
  };
  // Rows hi..lo (rotations c[i - lo], s[i - lo]) applied to column j from
  // row min(j, hi) down to row `stop`, bottom row first; p_j is zero at
  // row j.
  auto apply = [&](int32_t j, int32_t lo, int32_t hi, int32_t stop,
                   const double* c, const double* s) {
    double* col = r + pk(0, j);
    double pj = p[j];
    int32_t top = hi;
    if (j <= hi) {
      top = j - 1;
      const double rjj = col[j];
      const double cj = c[j - lo], sj = s[j - lo];
      col[j] = sj * 0.0 - cj * rjj;
      pj = sj * rjj + cj * 0.0;
    }
    for (int32_t i = top; i >= stop; --i) {
      const double rij = col[i];
      col[i] = s[i - lo] * pj - c[i - lo] * rij;
      pj = s[i - lo] * rij + c[i - lo] * pj;
    }
    p[j] = pj;
  };
  // Columns lo..hi of the group's own triangle: each column down to the
  // first of its group of four alone, the rest of the four jointly.
  auto triangle = [&](int32_t lo, int32_t hi, const double* c,
                      const double* s) {
    int32_t j = lo;
    for (; j + 3 <= hi; j += 4) {
      for (int32_t q = 0; q < 4; ++q) apply(j + q, lo, hi, j, c, s);
      if (j == lo) continue;
      apply_out(r, p, lo - 1, j - lo, c - 1, s - 1, j, j + 3);
    }
    for (; j <= hi; ++j) apply(j, lo, hi, lo, c, s);
  };
  {
    double c[kRhesBlockedFrom + 1], s[kRhesBlockedFrom + 1];
    for (int32_t i = e; i > t0; --i) rotation(i, c[i - t0], s[i - t0]);
    triangle(t0 + 1, e, c + 1, s + 1);
  }
  double c[kRhesBlock + 1], s[kRhesBlock + 1];
  for (int32_t b = m - 1; b >= 0; --b) {
    const int32_t i0 = b * kRhesBlock;
    const int32_t last = i0 + kRhesBlock;
    for (int32_t k = kRhesBlock; k >= 1; --k) rotation(i0 + k, c[k], s[k]);
    triangle(i0 + 1, last, c + 1, s + 1);
    const int64_t work = int64_t{kRhesBlock} * (e - last);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_C", team, e - last, work);
    columns_parallel(last + 1, e, team, [&](int32_t lo, int32_t hi) {
      apply_out(r, p, i0, kRhesBlock, c, s, lo, hi);
    });
  }
}

}  // namespace talvex
