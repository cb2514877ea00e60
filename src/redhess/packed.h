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

// Columns in one pass of the sums and rotations: their eight chains run
// side by side in vector lanes.
inline constexpr int32_t kRhesLanes = 8;

// Sums over rows from..to-1 of the nj (at most 8) columns j..j+nj-1, each in
// row order: s[q] := sum R_i,j+q v_i, and when sq is not null
// sq[q] += sum R_i,j+q^2.
void rhes_dots(const double* r, const double* v, int32_t j, int32_t nj,
               int32_t from, int32_t to, double* s, double* sq);

// Vector lanes of the kernels: 4 where the processor has AVX2, else 2; the
// results are the same bits at either width. lanes 2 or 4 fixes the width
// (4 only where the processor has it), 0 chooses by the processor; returns
// the width in use.
int32_t rhes_use_width(int32_t lanes);

// Columns lo..hi of the forward substitution with the sums over rows
// from..j-1 (rows above `from` already done); d starts at d0[j - lo]
// (0 when d0 is null). Eight columns at a time take the rows above the
// first of them jointly, every sum still in row order.
template <class Visit>
void rhes_forward_columns(const double* r, double* v, int32_t lo, int32_t hi,
                          int32_t from, bool want_diag, const double* d0,
                          Visit& visit) {
  for (int32_t j = lo; j <= hi; j += kRhesLanes) {
    const int32_t nj = hi - j + 1 < kRhesLanes ? hi - j + 1 : kRhesLanes;
    double s[kRhesLanes], d[kRhesLanes];
    for (int32_t q = 0; q < nj; ++q)
      d[q] = d0 != nullptr ? d0[j + q - lo] : 0.0;
    rhes_dots(r, v, j, nj, from, j, s, want_diag ? d : nullptr);
    for (int32_t q = 0; q < nj; ++q) {
      const int32_t jq = j + q;
      const double* c = r + pk(0, jq);
      double sq = s[q], dq = d[q];
      for (int32_t i = j; i < jq; ++i) {
        sq += c[i] * v[i];
        if (want_diag) dq += c[i] * c[i];
      }
      if (want_diag) dq += c[jq] * c[jq];
      v[jq] = (v[jq] - sq) / c[jq];
      visit(jq, want_diag ? dq : 0.0);
    }
  }
}

// Forward substitution R'y = v over columns 1..e (y overwrites v). After
// column j is final, visit(j, d_j) is called in column order; d_j = the
// diagonal element of R'R, sum_{i<=j} R_ij^2 (computed only with want_diag,
// else 0). A zero R_jj must be excluded by the caller.
template <class Visit>
void rhes_forward(Talvex_Model_Info& tmi, const double* r, double* v, int32_t e,
                  bool want_diag, const char* name, Visit visit) {
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  rhes_forward_columns(r, v, 1, h, 1, want_diag, nullptr, visit);
  double part[kRhesBlock + 1];
  for (int32_t c0 = h; c0 < e; c0 += kRhesBlock) {
    rhes_forward_block(tmi, r, v, c0, want_diag ? part : nullptr, name);
    rhes_forward_columns(r, v, c0 + 1, c0 + kRhesBlock, c0 + 1, want_diag,
                         want_diag ? part + 1 : nullptr, visit);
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

// The rotations of the projection after a basis change: rows c..1 of R
// against w (column c of R on entry, zero beyond c; w_i is read at row i
// and the row's own column starts from zero), (w_j, R_ij) :=
// (q w_j + s R_ij, s w_j - q R_ij) for j >= i, rows whose |s| is at most
// tiny (or whose radius is still zero) not rotated. Returns the last radius.
double rhes_rotate_proj(double* r, double* w, int32_t c, int32_t e,
                        double tiny);

}  // namespace talvex
