// The passage to phase 2 and the maximal basis.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/build.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "matrix/solves.h"
#include "optimize/companions.h"
#include "optimize/optimize.h"
#include "redhess/redhess.h"
#include "tvnedm/tvnedm.h"
#include "tvslp/tvslp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Carries the solve from feasibility to optimisation and, separately, loads a fresh basis with
// columns that lie well inside their bounds. start_phase2 values the objective at the current
// point, scales the phase-2 tolerances by its size, then chooses the first mode and leaves a
// reduced gradient to match. maximalbasis refactorizes, scans the nonbasic columns once and passes
// each exchange through inversion, so a later column is judged against the basis already changed.
// Failures travel through flags on the shared model record, which is why the flags are tested
// after the calls that can set them.
constexpr int32_t kBascBasic = 2;

// The reduced gradient of every nonbasic column after a new first mode.
void fresh_reduced_gradient(Talvex_Model_Info& tmi) {
  // The call needs somewhere to put the slope, but its value is dropped here. The count TotCol -
  // NumRow covers the whole nonbasic set.
  double slope = 0.0;
  reducedgradient(tmi, 1, slope, tmi.TIM->TotCol - tmi.TIM->NumRow, 0);
  tmi.LSINVN = 1;
}

// One announcement line on the screen and in the documentation file, after
// a blank line.
void announce(Talvex_Model_Info& tmi, const char* text, bool with_value,
              double w) {
  if (with_value) {
    fmt_work(tmi, "(A,1P,G21.12)", {text, w});
  } else {
    fmt_work(tmi, "(A)", {text});
  }
  tv2sdoc(tmi, 2);
}

}  // namespace

void start_phase2(Talvex_Model_Info& tmi, int32_t& stop) {
  Talvex_Internal_Model& m = *tmi.TIM;
  // Cleared before the early returns, so stop = 0 does not by itself mean that phase 2 began; the
  // caller also has to look at StopLevel and IntStat.
  stop = 0;
  release_post_hold(tmi);
  if (m.Model_Type == 2) {
    tmi.IntStat = 20;
    return;
  }
  const bool full = m.Model_Type == 3;
  const bool linfeas = m.Model_Type == 1;
  if (full) {
    // The bounds are converted with RTBNDP as it was on entry; the halved value serves only later
    // uses.
    u2i_bounds(tmi, tmi.RTBNDP, 1);
    if (tmi.StopLevel != 0) return;
    tmi.RTBNDP *= 0.5;
  }
  double complete = 0.0;
  const double v = object_int(tmi, complete, 0);
  if (tmi.StopLevel != 0) return;
  // An incomplete evaluation leaves before Opt_Phase, the saved point and the tolerances are
  // touched.
  if (complete != 1.0) {
    stop = 1;
    return;
  }
  dobject_int(tmi);
  if (tmi.StopLevel != 0 || tmi.TUM->TestLarge_Done != 0) return;

  tmi.Opt_Phase = 2;
  if (full) {
    // The best point has the user point's shape; it is made at the first
    // passage.
    Talvex_User_Model& tum = *tmi.TUM;
    if (tum.Xbst.Storage == nullptr) {
      allocate_rvec(tmi, tum::Xbst, tum.Xusr.Length);
      if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return;
    }
    // A later passage keeps the point already held in Xbst; only the first one copies Xusr.
    if (m.Saved_Feasible == 0) cp_rvec(tmi, tum.Xusr, tum.Xbst);
    m.Saved_Feasible = 1;
    m.FeasibleFound = 1;
  }
  m.Obj_Part = m.Object_Val = v;
  m.StallCountBest = m.Cnt_MaxStep = m.Cnt_SlowPrg = 0;
  m.Object_Size = realsize(v);
  m.Best_Obj = v;
  m.Tol_Feas_Max_Cur = m.Tol_Feas_Max_P2;
  m.DObject_Avrg = tmi.RTOBJF * m.Object_Size;
  m.DObject_Slow = tmi.RTOBJR * m.Object_Size;
  // Without rows the ratio Tol_Feas / RTNWMI below becomes 1, so feasibility has no influence on
  // Object_Tol.
  if (m.NumRow == 0) m.Tol_Feas = tmi.RTNWMI;
  m.Object_TolMin = m.Object_Tol_Fac_P2 * m.Object_Size;
  // The smaller of the two progress measures counts, but never less than Object_TolMin. With
  // measures 1e-4 and 1e-5 and a minimum of 1e-6 the result is 1e-5; if the second were 1e-8 it
  // would be 1e-6.
  m.Object_Tol = std::max(
      m.Object_TolMin, std::min(tmi.RTOBJN * m.DObject_Avrg,
                                m.DObject_Slow * m.Tol_Feas / tmi.RTNWMI));
  // A large objective raises the tolerance above Utol_OptFea, up to 0.01. With MachEps 1e-16,
  // Object_Size 1e12 and Utol_OptFea 1e-7 the result is 1e-4.
  m.Stol_Opt = std::min(
      0.01, std::max(tmi.MachEps * m.Object_Size, m.Utol_OptFea));

  const bool dummy = tmi.TUM->Dummy_Objective != 0;
  const bool trace = tmi.LOCNPT > 0;
  // The SQP start; a model with the mode switched off goes on in steepest
  // descent.
  auto sqp_start = [&] {
    initializergfr(tmi);
    if (tmi.LSESQP == 0) {
      switch2steep(tmi);
      return;
    }
    m.StepOpt = 1.0;
    initializesqp(tmi);
  };
  if (linfeas) {
    // With LinFeasObj equal to 1 neither a mode nor a gradient is set up, because the function
    // ends after the announcement with IntStat 18.
    if (tmi.LinFeasObj != 1) {
      sqp_start();
      if (tmi.StopLevel != 0) return;
      fresh_reduced_gradient(tmi);
    }
  } else if (!dummy) {
    if (m.NoBounds == 0 && m.NumRow > 0) {
      if (trace) doc_free(tmi, {"Start_Phase2 with default SLP"});
      switch2slp(tmi);
      initializergfr(tmi);
    } else {
      if (trace)
        doc_free(tmi, {"Start_Phase2 with SQP: NoBounds=", m.NoBounds != 0,
                       " and NumRow=", m.NumRow});
      sqp_start();
    }
    if (tmi.StopLevel != 0) return;
    fresh_reduced_gradient(tmi);
  } else {
    // A dummy objective has nothing to price, so the gradient, USol and MaxRgra are zeroed instead
    // of computed, and IntStat becomes 3 below.
    initializergfr(tmi);
    clear_rvec(tmi, m.Rgra);
    clear_rvec(tmi, m.USol);
    m.MaxRgra = 0.0;
  }
  if (tmi.StopLevel != 0) return;
  request_scaling(tmi);

  const double w = static_cast<double>(m.ObjDir) * v;
  if (linfeas && tmi.LinFeasObj == 1) {
    announce(tmi, " ** Linear constraints feasible.", false, 0.0);
    tmi.IntStat = 18;
  } else if (linfeas) {
    announce(tmi, " ** Linear constraints feasible. Distance =", true, w);
  } else if (tmi.TRACECNS != 0) {
    announce(tmi, " ** Starting TraceCNS from Objective =", true, w);
  } else {
    announce(tmi, " ** Feasible solution. Value of objective =", true, w);
  }
  tmi.ScreenLines = tmi.LFSUMM + 1;
  if (linfeas && tmi.LinFeasObj == 1) return;
  if (linfeas) {
    doc_free(tmi, {"Search for an minimal distance solution."});
  } else if (!dummy) {
    doc_free(tmi, {"Search for an optimal solution."});
  } else {
    tmi.IntStat = 3;
  }
  tmi.LogLines = tmi.LFLOG + 1;
}

void maximalbasis(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  const double t0 = tvclck(tmi);
  auto must_return = [&] {
    return tmi.StopLevel != 0 || tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 ||
           tmi.TUM->TestLarge_Done != 0;
  };
  tmi.Inv_FromOneDim = 0;
  m.InvertMode = kInvReinvert;
  inversion(tmi);
  if (must_return()) return;
  initializergfr(tmi);
  m.Count_MaxBas = 0;
  int32_t tries = 0;
  // Work2 is cleared whole by the first column update.
  bool cleared = false;
  for (int32_t j = 1; j <= m.TotCol; ++j) {
    // Looked up anew for each column, and again as g after a basis change, so no reference is used
    // across inversion.
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    if (f.Basc(j) != 0) continue;
    const double x = f.XSol(j);
    // The nearer bound decides: x = 5 with bounds 0 and 5 has distance 0 and is skipped, however
    // far the other bound is.
    if (std::min(x - f.Xmin(j), f.Xmax(j) - x) <= tmi.RTBND1 * realsize(x))
      continue;
    ++tries;
    int64_t ops = 0;
    update_column(tmi, j, f.Work2.base, cleared, ops);
    if (tmi.StopLevel != 0) return;
    m.Critical_Column = 0;
    // With Tol_Piv_Rel 0.1 and Max_UpCol 50 an entry must exceed 5; with Max_UpCol 8 the floor of
    // 1.25 applies. t then rises with each hit, so the largest eligible entry wins.
    double t = std::max(1.25, m.Tol_Piv_Rel * m.Max_UpCol);
    const int32_t count = m.NumNzUpCol;
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t r = f.HelpI(k);
      const double v = std::fabs(f.Work2(r));
      if (v > t && f.Basc(f.Rwcl(r)) == kBascBasic) {
        m.Critical_Column = f.Rwcl(r);
        m.CritIndx_Basic = f.Rotn(r);
        t = v;
      }
    }
    if (m.Critical_Column == 0) {
      // A short column is zeroed through its index list, a long one is left for the next update to
      // clear. With 300 rows, 80 entries are zeroed here and 100 are not.
      if (count < m.NumRow / 3) {
        for (int32_t k = 1; k <= count; ++k) f.Work2(f.HelpI(k)) = 0.0;
        cleared = true;
      } else {
        cleared = false;
      }
      continue;
    }
    m.InvertMode = kUpdBCOKSp;
    ++m.Count_MaxBas;
    m.Tol_Piv_Rel = tmi.RTPIVR;
    m.Incoming_Column = j;
    tmi.Pivot_Last = t;
    // Copied before inversion because the column number is still needed after the call to repair
    // the nonbasic list.
    const int32_t leaving = m.Critical_Column;
    inversion(tmi);
    cleared = false;
    if (must_return()) return;
    if (m.NoBasis != 0) {
      initializergfr(tmi);
      return;
    }
    // The leaving column takes the entering one's place among the nonbasics.
    Talvex_Internal_Model_F& g = *tmi.TIM_F;
    const int32_t n = std::min(m.NumCol, m.TotCol - m.NumRow);
    int32_t pos = 0;
    for (int32_t k = 1; k <= n && pos == 0; ++k)
      if (g.Rgfr(k) == j) pos = k;
    // If j is not in the searched part of Rgfr, the list is rebuilt whole; otherwise one slot is
    // patched and the order of the rest is kept.
    if (pos == 0) {
      initializergfr(tmi);
    } else {
      g.Rgfr(pos) = leaving;
    }
  }
  m.Critical_Column = m.Incoming_Column = 0;
  if (m.Count_MaxBas > 0) {
    m.First_After_MaxBas = 1;
    invertandredgrad(tmi, m.TotCol - m.NumRow);
  }
  if (tmi.LOINVL > 0) {
    doc_fmt(tmi,
            "('Time in MaximalBasis:',f8.3,1x,a,'. Updated columns =',i6)",
            {tvclck(tmi) - t0, "Seconds", tries});
    doc_fmt(tmi, "(39x,'Basis Changes   =',i6)", {m.Count_MaxBas});
  }
}

}  // namespace talvex
