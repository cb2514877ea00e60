// The trust box of the linear subproblems (size, impose, remove), the far
// bounds of basic artificial slacks and the pivot tolerance of degeneracy
// mode.
#include <algorithm>
#include <cmath>

#include "intusr/runstate.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "maxstep/maxstep.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Reached once RateRelMax falls to 0.04375 or below, since 0.175 / 0.04375 = 4.
constexpr double kMaxFactor = 4.0;  // largest growth of the box per step

// Weight of structural column j: 1/(nonlinear entries + 1), TOL_BOX_LINFAC
// for a linear column.
inline double box_weight(const Talvex_Model_Info& tmi,
                         const Talvex_Internal_Model_F& f, int32_t j) {
  // A column with Vari = 3 gets weight 0.25, so its box is a quarter as wide as MaxBound.
  const int32_t v = f.Vari(j);
  return v > 0 ? 1.0 / static_cast<double>(v + 1) : tmi.RTBOXF;
}

}  // namespace

void initializemaxbound(Talvex_Model_Info& tmi, double factor) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The starting value 0.01 is a floor: with an all-zero Tangent the box still has a positive size
  // for a positive factor.
  double big = 0.01;
  // Dividing by the weight undoes the multiplication in add_boxbounds. A Tangent of 2 with weight
  // 0.25 asks for 8, and with factor 1 add_boxbounds turns that back into a half-width of 2,
  // before its NumImpFr reduction.
  for (int32_t j = 1; j <= tim.NumCol; ++j)
    big = std::max(big, std::fabs(f.Tangent(j)) / box_weight(tmi, f, j));
  tim.MaxBound = big * factor;
  // From here on add_boxbounds and restore_bounds act; both return early while this is 0.
  tim.MaxBound_Defined = 1;
  if (sum64({tmi.LOSLP, tmi.LOFFS}) >= 1)
    doc_free(tmi, {"InitializeMaxBound: MaxBound=", tim.MaxBound,
                   " Factor=", factor});
}

void update_maxbound(Talvex_Model_Info& tmi, double& target_step) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOCNPT >= 1 || tmi.LOSLP >= 1 || tmi.LOSQP >= 1;
  const double old = tim.MaxBound;
  if (trace) {
    doc_free(tmi, {"After_SLP/SQP. Old MaxBound=", old});
    doc_free(tmi, {"Object_val  =", tim.Object_Val, " and Object_Base=",
                   tim.Object_Base});
    doc_free(tmi, {"DObject_Last=", tim.DObject_Last, " Expected       =",
                   std::fabs(tim.DObject_Exp) * tim.StepOpt});
    doc_free(tmi, {"RateRelMax  =", tim.RateRelMax, " (original)"});
  }
  // RateRelMax = 0.35 gives 0.5 and halves the box, 0.175 keeps it, and 0.7 or more stops at 0.25.
  target_step = std::min(kMaxFactor, std::max(0.25, 0.175 / tim.RateRelMax));
  if (trace)
    doc_free(tmi, {"After_SLP/SQP. Target_Step=", target_step,
                   " and MaxFactor=", kMaxFactor});
  // With SQP_Dir on the caller still gets target_step, but MaxBound stays as it was.
  if (tim.SQP_Dir == 0)
    tim.MaxBound = std::min(target_step * tim.MaxBound, tmi.RTBOXL);
  if (trace && tim.MaxBound != old)
    doc_free(tmi, {"After_SLP/SQP. New MaxBound=", tim.MaxBound});
}

void add_boxbounds(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int64_t level = sum64({tmi.LOSLP, tmi.LOFFS});
  if (tim.MaxBound_Defined == 0) {
    if (level >= 1)
      doc_free(tmi, {"Add_BoxBounds with undefined MaxBound. Using original "
                     "bounds"});
    return;
  }
  if (level >= 1) doc_free(tmi, {"Add_BoxBounds with MaxBound=", tim.MaxBound});
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    double h = tim.MaxBound * box_weight(tmi, f, j);
    // This comes on top of the weight, so a linear column with NumImpFr > 0 is scaled by RTBOXF
    // twice.
    if (f.NumImpFr(j) > 0) h *= tmi.RTBOXF;
    // Cutting at Omin and Omax rather than at the current Xmin and Xmax keeps repeated calls from
    // narrowing the bounds cumulatively as XSol moves.
    f.Xmin(j) = std::max(f.XSol(j) - h, f.Omin(j));
    f.Xmax(j) = std::min(f.XSol(j) + h, f.Omax(j));
  }
  if (tmi.LOSLP > 3 || tmi.LOFFS > 3) {
    doc_free(tmi, {"The New bounds:"});
    pv_rvecf(tmi, f.Xmin, "TIM%Xmin", tim.NumCol);
    pv_rvecf(tmi, f.XSol, "TIM%XSol", tim.NumCol);
    pv_rvecf(tmi, f.Xmax, "TIM%Xmax", tim.NumCol);
  }
}

void restore_bounds(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (tim.MaxBound_Defined == 0) return;
  // Slack columns lie beyond NumCol, so the far bounds opened by mark_basic_artificials survive
  // this loop.
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    f.Xmin(j) = f.Omin(j);
    f.Xmax(j) = f.Omax(j);
  }
}

void mark_basic_artificials(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    // The slack of row i is internal column NumCol + i, while SlackStatus is indexed by the row
    // itself.
    const int32_t c = tim.NumCol + i;
    if (f.Basc(c) != 2) continue;
    if (f.SlackStatus(i) == kSlackPositive) {
      // The new status matches neither branch, so a repeated call leaves this slack alone.
      f.SlackStatus(i) = kSlackPosBasic;
      f.Xmin(c) = -tmi.RTMAXV / f.Cscl(c);
    } else if (f.SlackStatus(i) == kSlackNegative) {
      f.SlackStatus(i) = kSlackNegBasic;
      f.Xmax(c) = tmi.RTMAXV / f.Cscl(c);
    }
  }
}

void adjust_tol_piv_deg(Talvex_Model_Info& tmi, double tol) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  turnoff_degeneracy(tmi);
  // Set after turnoff_degeneracy, so the mode ends up on whatever that call leaves in the flag.
  tim.Degenerate = 1;
  tim.Tol_Piv_Deg = tol;
  if (tmi.LOTIGH >= 1 || tmi.LODEGI >= 1)
    doc_free(tmi, {"Update Tol_Piv_Deg to=", tol});
}

}  // namespace talvex
