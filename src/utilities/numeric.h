// Numeric helpers shared by every algorithmic part, and the thread split of
// parallel loops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model_F;

// The scale of a tolerant comparison: max(1, |x|); 1 for a NaN.
inline double realsize(double x) {
  const double a = x < 0.0 ? -x : x;
  return a > 1.0 ? a : 1.0;
}
// |a - b| <= tol * max(1, |b|). Every comparison is false for a NaN.
inline bool isclose(double a, double b, double tol) {
  const double d = a - b;
  return (d < 0.0 ? -d : d) <= tol * realsize(b);
}
// a <= b + tol * max(1, |b|)
inline bool smallereq(double a, double b, double tol) {
  return a <= b + tol * realsize(b);
}
// a < b - tol * max(1, |b|)
inline bool smaller(double a, double b, double tol) {
  return a < b - tol * realsize(b);
}
// a >= b - tol * max(1, |b|)
inline bool greatereq(double a, double b, double tol) {
  return a >= b - tol * realsize(b);
}
// a > b + tol * max(1, |b|)
inline bool greater(double a, double b, double tol) {
  return a > b + tol * realsize(b);
}
// True for a NaN and for a magnitude of at least 1e100 (infinities too).
inline bool tvisnan(double x) { return x != x || x >= 1e100 || x <= -1e100; }

// Next pseudo-random number in [0, 1): RandomSeed := (1027 RandomSeed + 25)
// mod 2^20, returned as RandomSeed * 2^-20.
float tvrndx(Talvex_Model_Info& tmi);
// Magnitude of user row i (1-based): the largest of RTMINS, |Rhsv(i)|, the
// row's slack in Xusr and |Xusr(col) * RJac(p)| over the row's elements.
// Needs the row-wise Jacobian of the user model.
double rowsize(Talvex_Model_Info& tmi, int32_t i);
// rowsize with the row's slack taken at the value `slack`.
double rowsize_at(Talvex_Model_Info& tmi, int32_t i, double slack);
// Size of user row i by the values of its terms: rowsize with the nonlinear
// elements taken by the value of their sum (from the row's unscaled
// `residual` at the host point) in place of x_j a_ij.
double rowsize_by_value(Talvex_Model_Info& tmi, int32_t i, double residual);
// A value moved from `from` to `to` by more than max(1, |from|), the size of
// the point: the moves whose rows the checks of the library's own points
// evaluate (checking every move would cost the square of the model).
bool far_move(double from, double to);
// x >= Xmax(j) - ColAcc(j) for internal column j.
bool atupper(const Talvex_Internal_Model_F& tim, int32_t j, double x);
// x <= Xmin(j) + ColAcc(j) for internal column j.
bool atlower(const Talvex_Internal_Model_F& tim, int32_t j, double x);
// Have the model rescaled at the next test: the rescale counter := LFSCAL.
void request_scaling(Talvex_Model_Info& tmi);
// First position k in from..to with a(k) == value; 0 when none or from > to.
int32_t int_lookup(const IView& a, int32_t from, int32_t to, int32_t value);
// Sum of 32-bit words (trace levels without a range) in 64 bits, so that
// no sum of them overflows.
inline int64_t sum64(std::initializer_list<int32_t> words) {
  int64_t s = 0;
  for (int32_t w : words) s += w;
  return s;
}
// Sum of 32-bit words in 64 bits, held to the int32 range: a count plus a
// limit of up to 2^30-1 never wraps.
inline int32_t sum32_sat(std::initializer_list<int32_t> words) {
  const int64_t s = sum64(words);
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(s);
}
// Last iteration of the special line search started now: the iteration
// count + LFNOUI - 1.
int32_t special_linesearch_end(const Talvex_Model_Info& tmi);
// Reaction to a NaN met by pricing, solves, reduced gradient or residuals:
// messages 2160/2161, raised pivot tolerances, lowered scale floor, a reset
// of the iteration state and a request to rescale.
void defnan(Talvex_Model_Info& tmi);

// After a threaded loop in which part t of v accumulated thread t's share:
// part 1 := the sum of parts 1..k, added in part order, and parts 2..k := 0.
// Nothing happens for k <= 1; k is limited to v's number of parts.
void combinethreads(Talvex_Model_Info& tmi, Rvec& v, RView& view, int32_t k);
// Parts 2..k of v := 0 before a threaded loop accumulates into them; k is
// limited to v's number of parts.
void clearthreadparts(Rvec& v, RView& view, int32_t k);
// Split indices 1..n into at most m contiguous blocks of about equal counted
// work (work(i) >= 0, total their sum): block t is Th_Start[t]..Th_End[t],
// t = 1..NumThread. Every block but the last carries at least 32768 units
// beyond the previous limit, so small loops get one block. m is limited to
// the per-thread arrays; a mismatching total is internal error 8001.
void balancethreads(Talvex_Model_Info& tmi, int32_t n, int64_t total,
                    const IView& work, int32_t m, std::string_view caller);

}  // namespace talvex
