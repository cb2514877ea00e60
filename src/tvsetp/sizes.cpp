// Size-dependent defaults and array lengths of the internal model.
#include "tvsetp/sizes.h"

#include <algorithm>
#include <cmath>

namespace talvex {

// Computes default limits, array lengths and distance targets from model dimensions, without
// touching shared state. The basis-change default must be settled before lstr_length is called,
// because that length depends on it.
int32_t lfnupd_default(int32_t num_row) {
  const float p = std::pow(static_cast<float>(num_row), 0.333f);
  return std::max(10 * static_cast<int32_t>(p), int32_t{100});
}

// Widening before the multiplication keeps large row counts from overflowing.
int64_t lstr_length(int32_t num_row, int32_t lfnupd, bool square) {
  if (square) return 1;
  return std::min(2 * int64_t{num_row}, 5 * int64_t{lfnupd});
}

int64_t dense_bound(int32_t dns_col, int32_t num_row, int32_t num_nz) {
  const double a = static_cast<double>(dns_col) * num_row;
  const double b = static_cast<double>(num_row) + num_nz;
  return static_cast<int64_t>(std::min(a, b));
}

int64_t lfile_length(int32_t num_nz, int32_t num_col, int32_t num_row) {
  // With no more nonzeros than columns the length is still 1 before the cap.
  int64_t s2 = std::max(int64_t{num_nz} - num_col, int64_t{1});
  if (num_row < 32000) {
    const int32_t sq = (num_row + 1) * (num_row + 1);  // fits below 32000
    s2 = static_cast<int64_t>(
        std::min(static_cast<double>(s2), static_cast<double>(sq) * 1.2 * 0.5));
  }
  return s2;
}

int64_t rhes_length(int32_t cap) { return int64_t{cap} * (cap + 1) / 2; }

SuperLimits super_limits(int32_t lim_redhess, double peak_bytes,
                         int32_t tot_col) {
  // A limit of 0 or more is used for both values without capping at tot_col.
  if (lim_redhess >= 0) return {lim_redhess, lim_redhess};
  // At 800,000,000 bytes the two roots are 5000 and 10000; the floors 500 and 2000 serve small
  // runs.
  const double a = std::max(std::sqrt(0.25 * peak_bytes * 0.125), 500.0);
  const double b = std::max(std::sqrt(peak_bytes * 0.125), 2000.0);
  return {static_cast<int32_t>(std::min(static_cast<double>(tot_col),
                                        std::trunc(a))),
          static_cast<int32_t>(std::min(static_cast<double>(tot_col),
                                        std::trunc(b)))};
}

int32_t thread_inz(int32_t threads, int32_t num_nz) {
  // Integer division gives 100000 nonzeros at most 3 threads.
  return std::max(1, std::min(threads, num_nz / 32768));
}

double away_from_bounds_target(double lo, double up, double big,
                               double tol_scale) {
  // The floor of 1 gives a nonzero distance even for a bound at 0.
  auto r = [](double v) { return std::max(1.0, std::abs(v)); };
  if (lo <= -tol_scale) {
    if (up >= big) return 1.0;
    if (up >= 0.0) return -r(up);
    return up - r(up);
  }
  if (lo < 0.0) return up < big ? (lo + up) / 2 : r(lo);
  // A lower bound of 3 without a finite upper bound gives 6; bounds 2 and 10 give the midpoint 6.
  return up < big ? (lo + up) / 2 : lo + r(lo);
}

}  // namespace talvex
