// Kernels of the piecewise-linear Newton steps (the phase-0 step and the
// exact step of the tightening): the sorted column breakpoints, the heap of
// row breakpoints with its position index in HelpI, the bending of a row's
// model when a basic variable stops at a bound, and the absorption of a
// row residual into its slack. They work on the bending record.
#pragma once

#include <cmath>
#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Key of a row whose model does not cross zero before the full step.
inline constexpr double kNoCrossing = 2.0;

// Sign of a row model: +1, -1 or 0; `nan_sign` for a value that is not a
// number.
inline double breakpoint_sign(double v, double nan_sign) {
  return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : std::isnan(v) ? nan_sign : 0.0;
}

// Thec/Cric(1..LKTHEC): the steps at which the basic variables of the rows
// HelpI(1..NumNzUpCol) reach a bound along Tangent, with their basis
// positions, sorted increasingly by heapsort (ties in the order it gives).
void column_breakpoints(Talvex_Model_Info& tmi);

// Ther/Crir(1..LKTHER) as a min-heap: first the rows (in basis order) whose
// model Gbas + t Dgrs crosses zero before t = 1, keyed by the crossing,
// then the others with key 2; Gsgn := the signs of Gbas (nan_sign for a
// NaN); HelpI(row) := the row's heap position.
void build_row_heap(Talvex_Model_Info& tmi, double nan_sign);

// Self-checks of the heap and of HelpI: a documentation line per fault.
void check_row_heap(Talvex_Model_Info& tmi);

// The top row of the heap crosses zero: its sign turns over and it gets
// key 2. Returns the row.
int32_t pass_top_row(Talvex_Model_Info& tmi);

// Basic column nb (a slack for nb > NumCol) stops at the step `step` after
// moving at rate d: row q (coefficient a) loses the term a d from its slope
// and keeps its sign at `step`. Returns the change of the slope share of
// the row in the sum of absolute residuals.
double bend_row(Talvex_Model_Info& tmi, int32_t q, double a, double d,
                double step);

// Row q's new key after bend_row (a zero sign takes the sign of its slope
// first), and the heap repaired at its position.
void rekey_row(Talvex_Model_Info& tmi, int32_t q);

// Move residual r of a row into its slack x within [lo, hi]; the slack
// enters the row with coefficient +1. Nothing when x - r rounds to x.
inline void absorb_residual(double& x, double& r, double lo, double hi) {
  const double d = x - r;
  if (d == x) return;
  if (r < 0.0) {
    if (d <= hi) {
      x = d;
      r = 0.0;
    } else {
      r = r + hi - x;
      x = hi;
    }
  } else if (d >= lo) {
    x = d;
    r = 0.0;
  } else {
    r = r + lo - x;
    x = lo;
  }
}

}  // namespace talvex
