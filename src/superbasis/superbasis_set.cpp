// The superbasic set from one iteration to the next: a fresh set, the
// direction in the superbasic space and the removal of the critical column.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "utilities/output.h"
#include "matrix/vecops.h"
#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "superbasis/superbasis.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Steepest descent over the superbasics: Dir = -Rgra, MaxDir, Slope, and
// MaxRgra = MaxDir.
void steepest(Talvex_Internal_Model& tim, Talvex_Internal_Model_F& f) {
  double maxdir = 0.0, slope = 0.0;
  for (int32_t k = 1; k <= tim.NumSup; ++k) {
    const double g = f.Rgra(k);
    f.Dir(k) = -g;
    maxdir = std::max(maxdir, std::fabs(g));
    // Each term is -g * g, so Slope is never positive: reduced gradients 3 and -4 give Dir -3 and
    // 4, MaxDir 4 and Slope -25. Without superbasics all three results are 0.
    slope += f.Dir(k) * g;
  }
  tim.MaxDir = maxdir;
  tim.Slope = slope;
  tim.MaxRgra = maxdir;
}

void trace_result(Talvex_Model_Info& tmi, const char* who, double cond) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  doc_free(tmi, {who, " NumSup=", tim.NumSup, " MaxDir=", tim.MaxDir,
                 " MaxRgra=", tim.MaxRgra, " Slope=", tim.Slope});
  if (tim.SQP_Mtd == 2 && (tim.Src_Mode == 4 || tim.Src_Mode == 5))
    doc_free(tmi, {"Cond=", cond, " NewDia2=", tim.NewDia2,
                   " Rhes_MinDia=", tim.Rhes_MinDia,
                   " Rhes_MaxDia=", tim.Rhes_MaxDia});
}

}  // namespace

// Works in two passes over all columns: the first finds the largest reduced gradient strictly
// between bounds, the second exchanges the columns above the resulting level to the front of Rgfr.
// The previous set is discarded, but its MaxRgra survives in MaxRgra_Old. In SQP mode with SQP_Mtd
// = 2 a new reduced Hessian is then started, or the method falls back to conjugate gradients.
void superbasis_initialize(Talvex_Model_Info& tmi, double& cond) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool trace_mode = tmi.LORHES >= 1 || tmi.LOCNPT >= 1;
  if (tim.SQP_Mtd == 2) {
    if (tim.Src_Mode == 4) {
      tim.Src_Mode = 3;
      // The step counters are restarted only while the basis is unchanged; with a new basis they
      // keep their values.
      if (!tim.NewBasis) {
        tim.Cnt_MaxStep = 0;
        tim.Cnt_MdlStep = tmi.LIM_MDLSTEP;
      }
      if (trace_mode)
        doc_free(tmi, {"Superbasis_Initialize: switch from quasi Newton to "
                       "steepest descent."});
    } else if (tim.Src_Mode == 5 && trace_mode) {
      doc_free(tmi, {"Superbasis_Initialize in SQP mode."});
    }
  }
  tim.NumSup = 0;
  tim.Rhes_MaxDia = tim.Rhes_MinDia = 1.0;
  const int32_t n = tim.NumCol;
  int32_t* rgfr = f.Rgfr.at(1);
  double* rgra = f.Rgra.at(1);
  // The largest reduced gradient of a column strictly between its bounds.
  auto interior = [&](int32_t j) {
    const double x = f.XSol(j);
    return !atlower(f, j, x) && !atupper(f, j, x);
  };
  double gmax = 0.0;
  for (int32_t k = 1; k <= n; ++k)
    if (interior(rgfr[k - 1])) gmax = std::max(gmax, std::fabs(rgra[k - 1]));
  // The comparison below is strict, so gmax = 0 selects nothing. With gmax = 8 and Tol_IniSuper =
  // 0.1, columns need more than 0.8.
  const double level = gmax * tim.Tol_IniSuper;
  for (int32_t k = 1; k <= n; ++k) {
    if (!interior(rgfr[k - 1]) || !(std::fabs(rgra[k - 1]) > level)) continue;
    // NumSup never passes k, so the exchange leaves the columns still to be scanned where they
    // are.
    swap_irpair(rgfr, rgra, k, ++tim.NumSup);
  }
  tim.MaxDir = 0.0;
  // Saved before the zeroing below; superbasis_add measures the fall of the gradient against it.
  tim.MaxRgra_Old = tim.MaxRgra;
  tim.MaxRgra = 0.0;
  cond = 1.0;
  tim.Rhes_MaxDia = tim.NewDia2 = tim.Rhes_MinDia = 1.0;
  tim.Slope = 0.0;
  if (tim.NumSup > 0) {
    tim.Rhes_Age = 0;
    steepest(tim, f);
  }
  if (tmi.LORHES >= 1) trace_result(tmi, "Superbasis_Initialize:", cond);
  if (tim.Src_Mode != 5 || tim.SQP_Mtd != 2) return;
  tim.Rhes_Age = 0;
  if (tim.NumSup <= tim.Lim_SuperInt) {
    double one = 1.0;
    int32_t fail = 0;
    initreducedhessian(tmi, 0, one, fail);
    if (fail == 0 || tim.NumSup <= tim.Lim_SuperInt) return;
  }
  tim.SQP_Mtd = 3;  // SQP goes on with conjugate gradients
  if (trace_mode)
    doc_free(tmi, {"Superbasis_Initialize: NumSup exceeds Lim_SuperInt. "
                   "Continue without a Reduced Hessian."});
}

void superbasis_direction(Talvex_Model_Info& tmi, double& cond) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  tim.MaxDir = 0.0;
  tim.MaxRgra_Old = tim.MaxRgra;
  tim.MaxRgra = 0.0;
  tim.Rhes_MinDia = tim.Rhes_MaxDia = tim.NewDia2 = 1.0;
  tim.Slope = 0.0;
  cond = 0.0;
  // With an empty set the zeros above stand as the result, and superbasis_add then decides on a
  // reset or, for a degenerate model, does so when its gradient test holds.
  if (tim.NumSup == 0) return;
  const bool steep_mode = tim.Src_Mode == 2 || tim.Src_Mode == 3;
  if (steep_mode && !tim.Degenerate) {
    // Superbasics sitting exactly on the bound their steepest-descent move
    // faces leave the set; they stay right behind it in Rgfr.
    int32_t* rgfr = f.Rgfr.at(1);
    double* rgra = f.Rgra.at(1);
    int32_t dropped = 0;
    // Running downwards means the column exchanged into k has already been examined. With A, B, C,
    // D superbasic and B and D at their bounds, D stays at 4, B trades places with C, and NumSup
    // becomes 2.
    for (int32_t k = tim.NumSup; k >= 1; --k) {
      const int32_t j = rgfr[k - 1];
      // A negative reduced gradient moves the column up, so Xmax is the bound it faces. The
      // equality is exact, without the tolerance atlower and atupper may allow, so a column merely
      // close to its bound stays in the set.
      const double bound = rgra[k - 1] < 0.0 ? f.Xmax(j) : f.Xmin(j);
      if (f.XSol(j) != bound) continue;
      if (tmi.LORHES >= 1)
        doc_free(tmi, {"Superbasis_Direction: superbasic", j,
                       " at its bound is dropped."});
      swap_irpair(rgfr, rgra, k, tim.NumSup - dropped);
      ++dropped;
    }
    tim.NumSup -= dropped;
  }
  if (steep_mode || tim.SQP_Mtd != 2) {
    steepest(tim, f);
    cond = 1.0;
  } else {
    // Dir first serves as the right-hand side and is then overwritten by the solve, so the largest
    // gradient is collected here from Rgra.
    double maxrg = 0.0;
    for (int32_t k = 1; k <= tim.NumSup; ++k) {
      f.Dir(k) = -f.Rgra(k);
      maxrg = std::max(maxrg, std::fabs(f.Rgra(k)));
    }
    tim.MaxRgra = maxrg;
    cond = 1.0;
    const int32_t e = tim.ESize_Rhes;
    if (e > 0) {
      const double* r = f.Rhes.at(0);
      double dmin = std::fabs(r[pk(1, 1)]), dmax = dmin;
      for (int32_t i = 2; i <= e; ++i) {
        const double d = std::fabs(r[pk(i, i)]);
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
      }
      // The factor enters the reduced Hessian twice, hence the square: diagonals between 0.5 and 4
      // give a ratio of 8 and cond = 64.
      cond = (dmax / dmin) * (dmax / dmin);
    }
    rhes_solve(tmi, f.Dir);
    double maxdir = 0.0, slope = 0.0;
    // Dir now holds the solution, so MaxDir and Slope can be formed only after the solve, Slope
    // with the unchanged Rgra.
    for (int32_t k = 1; k <= tim.NumSup; ++k) {
      maxdir = std::max(maxdir, std::fabs(f.Dir(k)));
      slope += f.Dir(k) * f.Rgra(k);
    }
    tim.MaxDir = maxdir;
    tim.Slope = slope;
  }
  if (tmi.LORHES >= 1) trace_result(tmi, "Superbasis_Direction:", cond);
}

void superbasis_delete(Talvex_Model_Info& tmi, int32_t& ir) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  ir = 0;
  const int32_t col = tim.Critical_Column;
  if (col == 0) return;
  // Only the first NumSup positions are searched, so a column standing among the nonbasics counts
  // as not found.
  ir = int_lookup(f.Rgfr, 1, tim.NumSup, col);
  if (ir > 0) {
    const double x = f.XSol(col);
    // While tightening, a critical column lying on neither bound stays superbasic; ir then reports
    // its position and the factor is left alone.
    if (tim.In_Tighten && x != f.Xmin(col) && x != f.Xmax(col)) return;
    rhes_delcol(tmi, ir, tim.In_SQP != 0);
    if (tmi.LORHES >= 1)
      doc_free(tmi, {"Superbasis_Delete: column", col,
                     " left the superbasis. NumSup=", tim.NumSup});
    return;
  }
  if (f.Basc(col) == 2)
    doc_free(tmi, {"Superbasis_Delete: Critical variable=", col, " is basic."});
  // Reached only when the critical column was not among the superbasics; both superbasic exits
  // above leave Cnt_BasChng untouched.
  tim.Cnt_BasChng = 2;
}

}  // namespace talvex
