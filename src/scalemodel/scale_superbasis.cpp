// Rescale of the reduced gradients and the superbasic direction after a
// change of the scale factors.
#include <cmath>

#include "lufactor/team.h"
#include "matrix/vecops.h"
#include "scalemodel/scalemodel.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Two results 8 reals apart are 64 bytes apart, so threads that write them do not contend for the
// same cache line.
constexpr int32_t kSlot = 8;  // reals of one 64-byte slot
// Superbasics needed per range: 65535 of them give one range and stay sequential, 65536 give two
// if ThreadC allows it.
constexpr int64_t kPerThread = 32768;

void trace_slope(Talvex_Model_Info& tmi, std::string_view which) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  free_work(tmi, {which, m.Slope, " MaxDir=", m.MaxDir});
  tv2doc(tmi, 1);
  free_work(tmi, {"    MaxRgra=", m.MaxRgra});
  tv2doc(tmi, 1);
}

}  // namespace

// Rgra must already carry the new scale, because the slope is summed from it here. Results build
// up in locals and are stored once at the end; an empty range stores three zeros. A NaN is passed
// over by both maxima but does reach the slope.
void scaledir_seq(Talvex_Internal_Model_F& f, int32_t first, int32_t last,
                  const IView& rgfr, double& slope, double& max_dir,
                  double& max_rgra) {
  RView dir = f.Dir, rgra = f.Rgra, rho = f.OldScale;
  double s = 0.0, md = 0.0, mr = 0.0;
  for (int32_t k = first; k <= last; ++k) {
    const double d = rho(rgfr(k)) * dir(k);
    dir(k) = d;
    s += d * rgra(k);
    const double ad = std::fabs(d), ar = std::fabs(rgra(k));
    if (ad > md) md = ad;
    if (ar > mr) mr = ar;
  }
  slope = s;
  max_dir = md;
  max_rgra = mr;
}

void scale_superbasis(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (tmi.Opt_Phase == 0 || m.Scale_Sup_Off) return;
  const IView rgfr = f.Rgfr;
  // OldScale holds change ratios by now, not old factors. A variable divided by rho needs its
  // derivative multiplied by rho: at rho = 4 a value of 8 became 2 and a gradient of 3 becomes 12,
  // so their product stays 24.
  for (int32_t k = 1; k <= m.NumCol; ++k) {
    const double rho = f.OldScale(rgfr(k));
    f.Rgra(k) *= rho;
    f.Rgld(k) *= rho;
  }
  if (tmi.LOSCAL >= 1) trace_slope(tmi, "Old Slope=");
  const int32_t nsup = m.NumSup;
  const int64_t by_size = nsup / kPerThread;
  const int32_t ranges =
      static_cast<int32_t>(by_size < tmi.ThreadC ? by_size : tmi.ThreadC);
  if (ranges < 2) {
    if (tmi.WRTPAR) {
      free_work(tmi, {"Sequential ScaleDir called directly"});
      tv2doc(tmi, 1);
    }
    scaledir_seq(f, 1, nsup, rgfr, m.Slope, m.MaxDir, m.MaxRgra);
  } else {
    // Partial results per range in 64-byte slots, combined in range order:
    // slopes in slots 1..T, MaxDir in T+1..2T, MaxRgra in 2T+1..3T.
    equalthread(tmi, nsup, ranges, "Scale_Superbasis");
    // With 3 ranges this asks for 72 reals; range 2 then uses elements 16, 40 and 64, and range 3
    // ends exactly at 72.
    allocate_rvec(tmi, tim::SupScalePart, 3 * kSlot * ranges);
    if (tmi.AllocOK) {
      const RView part = f.SupScalePart;
      const int32_t threads = loop_threads(tmi, nsup);
      if (tmi.WRTPAR) printpar(tmi, "Scale_Superbasis_B", threads);
      const IView start = thread_array_view(tmi, tmi.Th_Start);
      const IView end = thread_array_view(tmi, tmi.Th_End);
      static_loop(
          threads, 1, ranges,
          [&](int32_t r) {
            scaledir_seq(f, start(r), end(r), rgfr, part(kSlot * r),
                         part(kSlot * (ranges + r)),
                         part(kSlot * (2 * ranges + r)));
          },
          nsup);
      // Summing in range order makes the rounding of the slope independent of which thread
      // finishes first.
      double slope = 0.0, max_dir = 0.0, max_rgra = 0.0;
      for (int32_t r = 1; r <= ranges; ++r) {
        slope += part(kSlot * r);
        if (part(kSlot * (ranges + r)) > max_dir)
          max_dir = part(kSlot * (ranges + r));
        if (part(kSlot * (2 * ranges + r)) > max_rgra)
          max_rgra = part(kSlot * (2 * ranges + r));
      }
      m.Slope = slope;
      m.MaxDir = max_dir;
      m.MaxRgra = max_rgra;
    }
    // Also reached when the allocation failed; the StopLevel test then leaves before the trace.
    deallocate_rvec(tmi, tim::SupScalePart, false);
    if (tmi.StopLevel != 0) return;
  }
  if (tmi.LOSCAL >= 1) trace_slope(tmi, "New Slope=");
}

}  // namespace talvex
