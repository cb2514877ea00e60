// Size-dependent defaults and array lengths of the internal model, computed
// in 64 bits so that a size that cannot be held is found before allocation.
#pragma once

#include <cstdint>

namespace talvex {

// Default basis changes between factorizations: max(10 trunc(NumRow^0.333),
// 100), the power taken in single precision.
int32_t lfnupd_default(int32_t num_row);
// Length of the L-file start vector Lstr: min(2 NumRow, 5 LFNUPD), 1 for a
// square system.
int64_t lstr_length(int32_t num_row, int32_t lfnupd, bool square);
// Start length of Ic and Ir: trunc(min(DnsCol NumRow, NumRow + NumNz)).
int64_t dense_bound(int32_t dns_col, int32_t num_row, int32_t num_nz);
// Start length of the L file: max(NumNz - NumCol, 1), capped below 32000 rows
// by 0.6 (NumRow + 1)^2.
int64_t lfile_length(int32_t num_nz, int32_t num_col, int32_t num_row);
// Packed reduced-Hessian length for cap superbasics: cap (cap + 1) / 2.
int64_t rhes_length(int32_t cap);
// Superbasic limits from LIM_REDHESS and the peak bytes held so far.
struct SuperLimits {
  int32_t internal;  // Lim_SuperInt
  int32_t max;       // Lim_SuperMax
};
SuperLimits super_limits(int32_t lim_redhess, double peak_bytes,
                         int32_t tot_col);
// Threads of the loops over the internal Jacobian: max(1, min(threads,
// NumNz / 32768)).
int32_t thread_inz(int32_t threads, int32_t num_nz);
// Target of a column of the "away from bounds" distance objective.
double away_from_bounds_target(double lo, double up, double big,
                               double tol_scale);

}  // namespace talvex
