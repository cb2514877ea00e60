// The slack update between phase-1 iterations and its debug listing.
#include <cmath>
#include <cstdint>

#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "invutil/basis_change.h"
#include "inversion/inversion.h"
#include "utilities/output.h"
#include "optimize/optimize.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The reset of row i's status, with its trace lines.
void reset_row(Talvex_Model_Info& tmi, int32_t i, bool trace, bool upper) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The caller must pass a row whose status is not kSlackOriginal, because the status and
  // SlackStatusCount change as a pair here. A second reset of the same row would lower the count
  // once too often, and tvupsl takes a count of zero as the sign to start phase 2.
  f.SlackStatus(i) = kSlackOriginal;
  --m.SlackStatusCount;
  if (!trace) return;
  const int32_t c = m.NumCol + i;
  doc_free(tmi, {"SlackStatusCount reduced to", m.SlackStatusCount, " Icol=",
                 c, " Xsol=", f.XSol(c), upper ? " Xmax=" : " Xmin=",
                 upper ? f.Xmax(c) : f.Xmin(c)});
  doc_free(tmi, {"   Clmx=", f.Cscl(c), " Tol_Feas_Slack=", m.Tol_Feas_Slack,
                 " Gres=", f.Gres(i)});
  doc_free(tmi, {"   Tol_Feas=", m.Tol_Feas, " U=", f.USol(i),
                 " Error=", f.USol(i) * f.Gres(i)});
  doc_free(tmi, {"Tvupsl: Slack", c, " in row", i,
                 f.Basc(c) == 0 || f.Basc(c) == 1
                     ? " reaches its bound. Is Nonbasic."
                     : " reaches its bound. Remains basic."});
}

}  // namespace

// Walks the rows whose status is not original and gives each slack that is back within
// Tol_Feas_Slack of its range its true bounds Omin and Omax again. If LSGRES is then zero the
// objective is rebuilt, and once no such row is left phase 2 is started.
void tvupsl(Talvex_Model_Info& tmi, int32_t& stop) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool trace = tmi.LOSLP > 0 || tmi.LORHES > 0;
  const int32_t initial = m.SlackStatusCount;
  if (trace) {
    doc_free(tmi, {"Tvupsl: Tol_Feas=", m.Tol_Feas, " Tol_Feas_Slack=",
                   m.Tol_Feas_Slack});
    doc_free(tmi, {"SlackStatusCount (initial)=", initial});
  }
  const double t = m.Tol_Feas_Slack;
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    const int32_t s = f.SlackStatus(i);
    if (s == kSlackOriginal) continue;
    const int32_t c = m.NumCol + i;
    // A reference, so the snapping to a bound below writes straight into XSol.
    double& x = f.XSol(c);
    const double lo = f.Omin(c), hi = f.Omax(c);
    switch (s) {
      case kSlackPositive:
        // The negated comparison also leaves the row alone when x is NaN. With hi = 10 and t =
        // 0.001, x = 10.0005 passes and is snapped to 10, while x = 10.01 keeps its status.
        if (!(x <= hi + t)) continue;
        f.Xmax(c) = hi;
        f.Xmin(c) = lo;
        if (x > hi) {
          x = hi;
          // Moving x makes the objective parts out of date; the zero sends control through the
          // recomputation after the loop.
          tmi.LSGRES = 0;
        }
        reset_row(tmi, i, trace, true);
        break;
      case kSlackNegative:
        if (!(x >= lo - t)) continue;
        f.Xmax(c) = hi;
        f.Xmin(c) = lo;
        if (x < lo) {
          x = lo;
          tmi.LSGRES = 0;
        }
        reset_row(tmi, i, trace, false);
        break;
      case kSlackNegBasic:
      case kSlackPosBasic:
        // The slack is outside by more than the tolerance, so it becomes an infeasible slack
        // bounded by the side it violates. With lo = 0 and x = -5 its working range runs from
        // -RTMAXV / Cscl up to 0. The row stays counted in SlackStatusCount.
        if (x < lo - t) {
          f.SlackStatus(i) = kSlackNegative;
          f.Xmax(c) = lo;
          f.Xmin(c) = -tmi.RTMAXV / f.Cscl(c);
          continue;
        }
        if (x > hi + t) {
          f.SlackStatus(i) = kSlackPositive;
          f.Xmin(c) = hi;
          f.Xmax(c) = tmi.RTMAXV / f.Cscl(c);
          continue;
        }
        f.Xmin(c) = lo;
        f.Xmax(c) = hi;
        if (x < lo || x > hi) {
          x = x < lo ? lo : hi;
          tmi.LSGRES = 0;
        }
        reset_row(tmi, i, trace, x >= hi);
        break;
      // Any other status is dropped without touching the bounds or the value.
      default:
        reset_row(tmi, i, trace, true);
        break;
    }
  }
  if (tmi.LSGRES == 0) {
    m.Obj_Part = sumlargeres(tmi);
    if (tmi.StopLevel != 0) return;
    const double e = obj_error(tmi);
    if (tmi.NaN_Flag != 0 && trace)
      doc_free(tmi, {"Obj_Error encountered NaN in Tvupsl."});
    // std::fmax returns its other argument when one is NaN, so a NaN error term, like a negative
    // one, adds nothing and the objective falls back to Obj_Part.
    m.Object_Val = m.Obj_Part + std::fmax(0.0, e);
    tmi.XusrCurrent = 0;
  }
  if (trace)
    doc_free(tmi, {"SlackStatusCount (final  )=", m.SlackStatusCount,
                   " Reduction=", initial - m.SlackStatusCount});
  if (m.SlackStatusCount != 0) return;
  m.Restart_Hes = 1;
  start_phase2(tmi, stop);
  if (tmi.StopLevel != 0 || stop != 0) return;
  // The range test must come first, since it keeps IntStat within the entries of stat_done used
  // here.
  if (tmi.IntStat >= 1 && tmi.IntStat <= 26 && stat_done[tmi.IntStat] != 0)
    return;
  if (m.Model_Type == 1 && tmi.LinFeasObj == 1) return;
  // The line-search state starts afresh for phase 2.
  m.Cnt_OneDim_Bad = m.Cnt_ItrReinv = m.Critical_Column = m.Cnt_MdlStep = 0;
  m.Cnt_BasChng = 2;
  turnoff_degeneracy(tmi);
  m.OneDim_OK = 1;
  m.OneDim_Max = 0;
  tmi.Inv_FromOneDim = 0;
  m.InvertMode = kInvReinvert;
  m.Tigh_NoMove = 0;
}

// Changes no model data: it lists each row with a special status, and a normal row only when its
// residual exceeds the threshold below.
void printlargeres(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  doc_free(tmi, {"PrintLargeRes with SlackStatusCount=", m.SlackStatusCount});
  // The single-precision 1e-7.
  const double small = static_cast<double>(1e-7f);
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    const int32_t s = f.SlackStatus(i);
    const int32_t c = m.NumCol + i;
    const double g = f.Gres(i), x = f.XSol(c);
    const int32_t urow = i2urow(tmi, i);
    auto fields = [&](const char* head) {
      doc_free(tmi, {head, i, " (Urow=", urow, ") Gres=", g, " Xsol=", x});
    };
    if (s == kSlackNegative || s == kSlackPositive) {
      fields(s == kSlackNegative ? "SS_Negative: IRow=" : "SS_Positive: IRow=");
      // The starred lines mark broken expectations: a row with one of the four special statuses
      // should have zero Gres, and an infeasible slack should not lie beyond the opposite bound.
      if (g != 0.0) doc_free(tmi, {"**** Gres expected to be zero"});
      if (s == kSlackNegative && x > f.Omax(c))
        doc_free(tmi, {"**** Xsol(Slack) not expected to be above Omax"});
      if (s == kSlackPositive && x < f.Omin(c))
        doc_free(tmi, {"**** Xsol(Slack) not expected to be below Omin"});
    } else if (s == kSlackNegBasic || s == kSlackPosBasic) {
      doc_free(tmi, {ss_text(s), " IRow=", i, " (Urow=", urow, ") Gres=", g,
                     " Xsol=", x});
      if (g != 0.0) doc_free(tmi, {"**** Gres expected to be zero"});
    } else if (std::fabs(g) > small) {
      fields("SS_Normal  : IRow=");
    }
  }
}

}  // namespace talvex
