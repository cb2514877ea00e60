// Helpers shared by the reduced-Hessian routines: the per-routine timer and
// the names of the second-order methods.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

// Counts a call and its elapsed seconds in the root record when DOTIME is on
// or LORHES > 0 (or when the caller's own condition asks for it).
class RhesTimer {
 public:
  RhesTimer(Talvex_Model_Info& tmi, bool on)
      : tmi_(tmi), on_(on), start_(on ? tvclck(tmi) : 0.0) {}
  explicit RhesTimer(Talvex_Model_Info& tmi)
      : RhesTimer(tmi, tmi.DOTIME != 0 || tmi.LORHES > 0) {}
  bool on() const { return on_; }
  // Seconds since the start (0 when the timer is off).
  double elapsed() const { return on_ ? tvclck(tmi_) - start_ : 0.0; }
  // Add a time to slot tm without counting a call.
  void add(int tm, double seconds) const {
    if (on_) tmi_.TimeAcc[tm] += seconds;
  }
  void stop(int cnt, int tm) const {
    if (!on_) return;
    tmi_.CallCount[cnt] += 1;
    tmi_.TimeAcc[tm] += tvclck(tmi_) - start_;
  }

 private:
  Talvex_Model_Info& tmi_;
  bool on_;
  double start_;
};

// Name of second-order method SQP_Mtd (1..4), without trailing blanks.
inline std::string_view mtd_name(int32_t mtd) {
  switch (mtd) {
    case 2:
      return "Estimate of Reduced Hessian";
    case 3:
      return "Standard Conjugate Gradient";
    case 4:
      return "Scaled Conjugate Gradient";
    default:
      return "Unknown";
  }
}

}  // namespace talvex
