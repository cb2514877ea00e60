// The pricing of the SLP iterations and the single-variable move.
#include <cmath>

#include "utilities/output.h"
#include "matrix/vecops.h"
#include "tvslp/slp_internal.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Partitions Rgfr and Rgra in place in a single pass and resets the pricing results first, so
// direction() and the rules it picks read values from the latest pass only.
void SlpCall::checksuperbasics() {
  DObjTot = 0.0;
  DObjMax = 0.0;
  IrgMax = 0;
  IrgObj = 0;
  RgObj = 0.0;
  Unbounded = false;
  Did_SmallSlack = false;
  Cnt_SmallSlacks = 0;
  Sum_SmallSlacks = 0.0;
  const bool count_small = tmi_.Opt_Phase == 1 && !SmallSlack_Off;
  const int32_t ncol = tim_.NumCol;
  const double tol_lo = tim_.Tol_Feas_Slack, tol_hi = tim_.Tol_Feas_Max_P1;
  const double var_limit = tmi_.VarLimit;
  // One pass over every nonbasic position: data pointers read once.
  int32_t* rgfr = f_.Rgfr.base;
  double* rgra = f_.Rgra.base;
  const double* xsol = f_.XSol.base;
  const double* xmin = f_.Xmin.base;
  const double* xmax = f_.Xmax.base;
  const double* cscl = f_.Cscl.base;
  double max_rgra = 0.0;
  // Positions from end to NumCol hold rejected columns; the scan stops when k meets end, so k - 1
  // is then the number of movable ones.
  int32_t end = ncol + 1;
  int32_t k = 1;
  while (k < end) {
    const int32_t j = rgfr[k - 1];
    const double g = rgra[k - 1];
    const double x = xsol[j - 1];
    // The comparisons are strict: a column already at the bound it heads for is rejected, as is
    // one with a zero gradient.
    const bool movable =
        g > 0.0 ? x > xmin[j - 1] : (g < 0.0 && x < xmax[j - 1]);
    if (!movable) {
      // Behind the movable columns; the column swapped in is examined next.
      swap_irpair(rgfr, rgra, k, end - 1);
      --end;
      continue;
    }
    const double ag = std::fabs(g);
    if (ag > max_rgra) {
      max_rgra = ag;
      // The stored position stays valid because later swaps only touch positions beyond it.
      IrgMax = k;
    }
    const double bound = g > 0.0 ? xmin[j - 1] : xmax[j - 1];
    const double dist = std::fabs(x - bound);
    const double p = dist * ag;
    DObjTot += p;
    if (p > DObjMax) {
      DObjMax = p;
      IrgObj = k;
      RgObj = ag;
    }
    // Makes direction() choose move1var over move_to_corner, which would need a finite corner for
    // every column.
    if (std::fabs(bound) * cscl[j - 1] >= var_limit) Unbounded = true;
    if (count_small && j > ncol && dist > tol_lo && dist <= tol_hi) {
      ++Cnt_SmallSlacks;
      Sum_SmallSlacks += dist;
    }
    ++k;
  }
  tim_.MaxRgra = max_rgra;
  tim_.NumSup = k - 1;
  if (Cnt_SmallSlacks < 2) {
    // A single small slack is not worth a move of its own; stop counting.
    Cnt_SmallSlacks = 0;
    // This holds for the rest of the call, restarts included, since slp() clears the flag only
    // once.
    SmallSlack_Off = true;
  }
  if (tmi_.LOSLP >= 1) {
    const bool phase1 = tmi_.Opt_Phase == 1;
    doc_free(tmi_, {"CheckSuperbasics: NumSup=", tim_.NumSup, " MaxRgra=",
                    tim_.MaxRgra, " DObjTot=", DObjTot, " DObjMax=", DObjMax});
    if (IrgObj > 0)
      doc_free(tmi_, {"Largest change from column", f_.Rgfr(IrgObj),
                      " with Rgra=", f_.Rgra(IrgObj)});
    if (phase1)
      doc_free(tmi_, {"Small slacks:", Cnt_SmallSlacks,
                      " with distance sum=", Sum_SmallSlacks});
  }
}

void SlpCall::move1var() {
  int32_t pos;
  // With MaxRgra 8, an RgObj of 4 picks the largest change, while 3 picks the largest gradient. At
  // least one movable column is required, otherwise both positions are 0.
  if (0.5 * tim_.MaxRgra <= RgObj) {
    pos = IrgObj;
    ++Cnt_MaxDobj;
  } else {
    pos = IrgMax;
    ++Cnt_MaxRgra;
  }
  if (pos != 1) swap_irpair(f_.Rgfr.base, f_.Rgra.base, 1, pos);
  tim_.NumSup = 1;
  const double g = f_.Rgra(1);
  // The step runs against the gradient: g = -3 gives direction 1 and slope -3.
  f_.Dir(1) = g < 0.0 ? 1.0 : -1.0;
  tim_.Slope = -std::fabs(g);
  tim_.MaxDir = 1.0;
  if (tmi_.LOSLP >= 1)
    doc_free(tmi_, {"Move1Var: column", f_.Rgfr(1), " with Rgra=", g,
                    pos == IrgObj ? " (largest change)" : " (largest Rgra)"});
}

}  // namespace talvex
