// Kernels on the packed upper-triangular factor R: element (i, j), i <= j,
// at r[pk(i, j)] with r pointing one before element 1; vectors v[1..E].
// From order 320 on the column work runs in blocks of 64 columns behind a
// serial leading part, with parallel loops whose every column (or row) is
// computed by one thread in a fixed order: the results do not depend on the
// thread count, and the blocked path runs the same way on one thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

inline constexpr int32_t kRhesBlock = 64;         // columns of one block
inline constexpr int32_t kRhesBlockedFrom = 320;  // smallest blocked order
inline constexpr int64_t kRhesWorkPerThread = 32768;

// Position of element (i, j) in the packed factor.
inline int64_t pk(int64_t i, int64_t j) { return j * (j - 1) / 2 + i; }

// Blocks of the blocked paths: m blocks behind h leading columns (m = 0,
// h = e below order 320).
inline int32_t rhes_blocks(int32_t e) {
  if (e < kRhesBlockedFrom) return 0;
  return (e - 256) / kRhesBlock;
}

// Team size of a block loop doing `work` units: max(1, min(threads,
// work / 32768)).
int32_t rhes_team(const Talvex_Model_Info& tmi, int64_t work);

// The forward part of one block c0+1..c0+64: v_j -= sum_{i<=c0} R_ij v_i and
// part[j-c0] := sum_{i<=c0} R_ij^2 (when part is not null), in parallel
// over the block's columns. Reported as `name` under WRTPAR.
void rhes_forward_block(Talvex_Model_Info& tmi, const double* r, double* v,
                        int32_t c0, double* part, const char* name);

// Forward substitution R'y = v over columns 1..e (y overwrites v). After
// column j is final, visit(j, d_j) is called in column order; d_j = the
// diagonal element of R'R, sum_{i<=j} R_ij^2 (computed only with want_diag,
// else 0). A zero R_jj must be excluded by the caller.
template <class Visit>
void rhes_forward(Talvex_Model_Info& tmi, const double* r, double* v,
                  int32_t e, bool want_diag, const char* name, Visit visit) {
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  for (int32_t j = 1; j <= h; ++j) {
    const double* col = r + pk(0, j);
    double s = 0.0, d = 0.0;
    if (want_diag) {
      for (int32_t i = 1; i < j; ++i) {
        s += col[i] * v[i];
        d += col[i] * col[i];
      }
      d += col[j] * col[j];
    } else {
      for (int32_t i = 1; i < j; ++i) s += col[i] * v[i];
    }
    v[j] = (v[j] - s) / col[j];
    visit(j, d);
  }
  double part[kRhesBlock + 1];
  for (int32_t c0 = h; c0 < e; c0 += kRhesBlock) {
    rhes_forward_block(tmi, r, v, c0, want_diag ? part : nullptr, name);
    for (int32_t j = c0 + 1; j <= c0 + kRhesBlock; ++j) {
      const double* col = r + pk(0, j);
      double s = 0.0, d = want_diag ? part[j - c0] : 0.0;
      if (want_diag) {
        for (int32_t i = c0 + 1; i < j; ++i) {
          s += col[i] * v[i];
          d += col[i] * col[i];
        }
        d += col[j] * col[j];
      } else {
        for (int32_t i = c0 + 1; i < j; ++i) s += col[i] * v[i];
      }
      v[j] = (v[j] - s) / col[j];
      visit(j, d);
    }
  }
}

// Backward substitution R x = y over 1..e (x overwrites v).
void rhes_backward(Talvex_Model_Info& tmi, const double* r, double* v,
                   int32_t e);

// Rank-one update R'R + v v' by rotations of rows 1..e against v (v is
// destroyed); rows of the serial part whose sine is at most tiny are not
// rotated, and a rotation of radius zero is none.
void rhes_rotate_in(Talvex_Model_Info& tmi, double* r, double* v, int32_t e,
                    double tiny);
// Rank-one downdate of R by p, the solution of R'p = v with rho = p'p < 1:
// rotations of rows e..1 with alpha = sqrt(1 - rho); p is destroyed.
void rhes_rotate_out(Talvex_Model_Info& tmi, double* r, double* p, int32_t e,
                     double rho);

}  // namespace talvex
