// The choice of a basis change: the entering superbasic for a leaving basic
// column (pivot row, ratio test against the predicted change, pivot size and
// distance to the bounds, slack fallback), the leaving column for an entering
// slack, and the caller's own pairs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "inversion/inversion_internal.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "maxstep/maxstep.h"
#include "updtinv/updtinv.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kBasic = 2;
// 0.01 rounded to single precision: the accepted distance of the ratio of
// the actual to the predicted change from 1.
constexpr double kRatioTol = static_cast<double>(0.01f);
constexpr double kRteps2 = 1.4901161193847656e-8;  // 2^-26

class BasisChoice {
 public:
  explicit BasisChoice(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), mode_(tmi.TIM->InvertMode) {}

  ChoiceResult run() {
    if (inv_sbin[mode_]) return superbasic_entering();
    if (inv_baschok[mode_]) return callers_pair();
    if (mode_ == kInvSlackIn) return slack_in();
    return callers_pivot_row();
  }

 private:
  ChoiceResult superbasic_entering();
  ChoiceResult callers_pair();
  ChoiceResult slack_in();
  ChoiceResult callers_pivot_row();
  bool ratio_accepted(double oldpiv);
  bool slack_outweighs(double pivot) const;
  ChoiceResult slack_fallback(double oldpiv);
  ChoiceResult record(double pivot);
  ChoiceResult give_up() {
    drop_request(tmi_);
    return ChoiceResult::kGivenUp;
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  const int32_t mode_;
};

ChoiceResult BasisChoice::record(double pivot) {
  recordbasischange(tmi_, tim_.Incoming_Column, tim_.Critical_Column);
  if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  tmi_.Pivot_Last = pivot;
  return ChoiceResult::kRecorded;
}

ChoiceResult BasisChoice::superbasic_entering() {
  Talvex_Internal_Model& tim = tim_;
  const char* name = invert_name(mode_);
  if (tim.NumSup == 0 && tim.In_Tighten == 0) {
    doc_free(tmi_, {"InvertMode=", name, " but no superbasics and In_Tighten=",
                    tim.In_Tighten != 0});
    tvsyse(tmi_, 1, false);
    return give_up();
  }
  if (tim.Critical_Column == 0) {
    doc_free(tmi_, {"InvertMode=", name, " but no critical variable."});
    tvsyse(tmi_, 2, false);
    return give_up();
  }
  const int32_t crit = tim.Critical_Column;
  if (tmi_.TIM_F->Basc(crit) != kBasic) {
    doc_free(tmi_, {"InvertMode=", name, " and critical column=", crit,
                    " is superbasic"});
    tvsyse(tmi_, 1234, true);
    return ChoiceResult::kFatal;
  }

  // The pivot row: UpdtWeight is minus the row of the basis inverse of the
  // leaving column, X1Row(j) its element in the updated column of j.
  const double oldpiv = tmi_.TIM_F->Tangent(crit);
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    f.X1Row(crit) = -1.0;
    int64_t ops = 0;
    rowmultipliers(tmi_, f.X1Row.base, f.UpdtWeight.base, f.Work1.base, crit,
                   ops);
    if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  }
  tim.UpdtWeightDefined = 1;
  const int32_t ncand = tim.In_Tighten != 0 ? tim.NumCol : tim.NumSup;
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    if (tim.Price_ByRow != 0) {
      tvprc4(tmi_, f.X1Row.base, f.UpdtWeight.base);
      tim.Cnt_X1Row = tim.NumCol;
    } else {
      tvprc1(tmi_, f.X1Row.base, f.UpdtWeight.base, 1, ncand);
      tim.Cnt_X1Row = ncand;
    }
  }
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  if (tmi_.LOINVL > 0)
    doc_fmt(tmi_, "('Critical column',I9,' leaves the basis. Value=',1P,E15.7)",
            {crit, f.XSol(crit)});
  if (tmi_.LOINVL > 4) {
    doc_free(tmi_, {"The updated row:"});
    pv_rvec(tmi_, tim.X1Row);
  }
  if (tmi_.LOINVL > 5) ps_int(tmi_, f.Rgfr, "TIM_F%Rgfr", ncand);

  tim.Incoming_Column = 0;
  tim.CritIndx_Super = 0;
  if ((mode_ == kUpdInSBSp || mode_ == kUpdInSBNp || mode_ == kInvInLrgX) &&
      !ratio_accepted(oldpiv))
    return give_up();

  // The entering column: above the pivot threshold the distance to the
  // bounds decides, below it the pivot size.
  const double threshold = tim.Degenerate != 0 ? 0.1 : 1.0;
  double best = 0.0, best_dist = 0.0;
  for (int32_t k = 1; k <= ncand; ++k) {
    const int32_t j = f.Rgfr(k);
    const double x = f.XSol(j);
    if (tim.In_Tighten != 0 && (atlower(f, j, x) || atupper(f, j, x))) continue;
    const double p = std::fabs(f.X1Row(j));
    const double d = std::min(x - f.Xmin(j), f.Xmax(j) - x);
    const bool take =
        p > threshold && best > threshold ? d > best_dist : p > best;
    if (take) {
      tim.Incoming_Column = j;
      tim.CritIndx_Super = k;
      best = p;
      best_dist = d;
    }
  }
  if (tmi_.LOINVL > 0) {
    if (tim.Incoming_Column > 0)
      doc_fmt(tmi_,
              "('Column',I9,' is a basis candidate.':' Pivot=',1p,e15.7:' "
              "Value=',1p,e15.7)",
              {tim.Incoming_Column, best, f.XSol(tim.Incoming_Column)});
    else
      doc_free(tmi_, {"No immediate basis candidate."});
  }

  if (mode_ == kInvInLrg) {
    if (best > tmi_.RVIPIV) {
      tim.Cnt_OneDim_Bad = std::max(0, tim.Cnt_OneDim_Bad - 1);
      if (best > tmi_.RTPIVA) return record(best);
      return slack_fallback(oldpiv);
    }
    if (tmi_.Opt_Phase != 0) tim.DO_Tighten = 1;
    tim.Inv_BCLrg_Fail = 1;
    return give_up();
  }
  // A change made by a fresh factorization after a stalled restoration
  // (Inv_InLrgX) or in a nonlinear model (Inv_InSB_Sp) does not take a
  // superbasic on a near-singular pivot, one that the crash basis would not
  // take either against the best nonbasic slack: such a pivot is a
  // derivative vanishing at the point, the new basis would be nearly
  // singular and the next restoration would stall on it again. Any pivot of
  // ordinary size keeps the choice by distance to the bounds.
  const bool guarded = mode_ == kInvInLrgX ||
                       (mode_ == kInvInSBSp && tmi_.TUM->LinearModel == 0);
  if (best > tmi_.RTPIVA && !(guarded && slack_outweighs(best))) {
    if (best > tmi_.RVIPIV)
      tim.Cnt_OneDim_Bad = std::max(0, tim.Cnt_OneDim_Bad - 1);
    return record(best);
  }
  return slack_fallback(oldpiv);
}

// Is the pivot near-singular next to the pivot row's elements at the
// nonbasic slacks: below the initial factorization's relative pivot
// tolerance (RTIPVR, 1e-3 by default) times the largest of them? The
// running relative tolerance is no measure here: it is raised up to 0.9
// after unstable factorizations and would refuse sound pivots.
bool BasisChoice::slack_outweighs(double pivot) const {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  double largest = 0.0;
  for (int32_t i = 1; i <= tim_.NumRow; ++i)
    if (f.Basc(tim_.NumCol + i) != kBasic)
      largest = std::max(largest, std::fabs(f.UpdtWeight(i)));
  return pivot < tmi_.RTIPVR * largest;
}

// Compare the change of the leaving variable that the pivot row predicts
// for the direction with the one the step produced.
bool BasisChoice::ratio_accepted(double oldpiv) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const Talvex_Internal_Model& tim = tim_;
  double newpiv = 0.0;
  for (int32_t i = 1; i <= tim.NumSup; ++i)
    newpiv -= f.X1Row(f.Rgfr(i)) * f.Dir(i);
  const double ratio =
      std::fabs(oldpiv) <= 0.01 * std::fabs(newpiv) ? 100.0 : newpiv / oldpiv;
  if (tmi_.LOINVL > 0) {
    doc_free(tmi_,
             {"Critical_Column=", tim.Critical_Column, " Oldpiv=", oldpiv});
    doc_free(tmi_, {"Newpiv=", newpiv, " Ratio=", ratio});
  }
  const bool close = std::fabs(ratio - 1.0) <= kRatioTol;
  if (close) return true;
  if (mode_ == kInvInLrgX && tim.Cnt_OndReinv > 0 && std::fabs(ratio) > 0.01) {
    if (tmi_.LOINVL > 0)
      doc_free(tmi_, {"Poor Ratio accepted due to reinversions."});
    return true;
  }
  if (mode_ == kUpdInSBSp &&
      (tim.Degenerate != 0 ||
       f.Xmin(tim.Critical_Column) == f.Xmax(tim.Critical_Column))) {
    adjust_tol_piv_deg(tmi_, 2.0 * std::fabs(oldpiv));
    return false;
  }
  if (tim.StepOpt <= 0.0) {
    if (tmi_.LOINVL > 0)
      doc_free(tmi_, {"Warning **** Critical_Column=", tim.Critical_Column});
    return true;
  }
  return false;
}

// No superbasic with a usable pivot: the nonbasic slack with the largest
// element in the row of the basis inverse enters.
ChoiceResult BasisChoice::slack_fallback(double oldpiv) {
  Talvex_Internal_Model& tim = tim_;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  double limit = tmi_.RTPIVA;
  tim.Incoming_Column = 0;
  tim.CritIndx_Super = 0;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = tim.NumCol + i;
    if (f.Basc(s) == kBasic) continue;
    const double w = std::fabs(f.UpdtWeight(i));
    if (w > limit) {
      tim.Incoming_Column = s;
      f.X1Row(s) = -f.UpdtWeight(i);
      limit = w;
    }
  }
  if (tmi_.LOINVL > 0)
    doc_free(tmi_, {"Basis change not perfect. NewBasis set to .true."});
  tim.NewBasis = 1;
  tim.AttemptCNS = 0;
  const int32_t in = tim.Incoming_Column;
  if (mode_ == kUpdInSBSp) {
    note_refused_change(tmi_);
    if (in == 0) {
      adjust_tol_piv_deg(tmi_, 2.0 * std::fabs(oldpiv));
      return give_up();
    }
    if (f.Xmin(in) == f.Xmax(in))
      adjust_tol_piv_deg(tmi_,
                         2.0 * std::max(std::fabs(oldpiv), tim.Tol_Piv_Deg));
  } else if (in == 0) {
    if (tmi_.Opt_Phase != 0) {
      const bool settled =
          std::fabs(tim.Object_Acc) < tim.Object_AccLim &&
          std::max(tim.StallCountIter, tim.StallCountBest) > 3 &&
          tim.Res_AbsMax < tmi_.RTNWMI;
      if (!settled) tim.DO_Tighten = 1;
      tim.Tol_Feas =
          std::max({0.01 * tim.Tol_Feas, 0.5 * tim.Res_AbsMax, tmi_.RTNWMI});
    }
    return give_up();
  }
  if (tmi_.LOINVL > 0)
    doc_fmt(tmi_,
            "('Column',I9,' is a basis candidate.':' Pivot=',1p,e15.7:' "
            "Value=',1p,e15.7)",
            {in, limit, f.XSol(in)});
  return record(limit);
}

ChoiceResult BasisChoice::callers_pair() {
  recordbasischange(tmi_, tim_.Incoming_Column, tim_.Critical_Column);
  if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  trace_change(tmi_, tmi_.Pivot_Last);
  return ChoiceResult::kRecorded;
}

// The leaving column for an entering slack: the structural basic column
// with the largest element in the slack's updated column.
ChoiceResult BasisChoice::slack_in() {
  Talvex_Internal_Model& tim = tim_;
  {
    int64_t ops = 0;
    update_column(tmi_, tim.Incoming_Column, tmi_.TIM_F->UpdtCol.base, false,
                  ops);
    if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  }
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  tim.Critical_Column = 0;
  double limit = tim.Tol_Piv_Rel * std::max(1.0, kRteps2 * tim.Max_UpCol);
  for (int32_t q = 1; q <= tim.NumNzUpCol; ++q) {
    const int32_t r = f.HelpI(q);
    const int32_t c = f.Rwcl(r);
    if (c <= tim.NumCol && std::fabs(f.UpdtCol(r)) > limit) {
      tim.Critical_Column = c;
      tim.CritIndx_Basic = f.Rotn(r);
      limit = std::fabs(f.UpdtCol(r));
    }
  }
  if (tim.Critical_Column == 0) return give_up();
  tmi_.Pivot_Last = limit;
  recordbasischange(tmi_, tim.Incoming_Column, tim.Critical_Column);
  if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  trace_change(tmi_, limit);
  return ChoiceResult::kRecorded;
}

ChoiceResult BasisChoice::callers_pivot_row() {
  tim_.UpdtWeightDefined = 1;
  tmi_.Pivot_Last = tmi_.TIM_F->X1Row(tim_.Incoming_Column);
  recordbasischange(tmi_, tim_.Incoming_Column, tim_.Critical_Column);
  if (tmi_.StopLevel != 0) return ChoiceResult::kFatal;
  trace_change(tmi_, tmi_.Pivot_Last);
  return ChoiceResult::kRecorded;
}

}  // namespace

void drop_request(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.InvertMode = kInvReinvert;
  tim.Critical_Column = 0;
  tim.Incoming_Column = 0;
  if (tmi.LOINVL > 0)
    doc_fmt(tmi, "('InvertMode is changed to ',A)",
            {invert_text[kInvReinvert]});
}

void trace_change(Talvex_Model_Info& tmi, double pivot) {
  if (tmi.LOINVL <= 0) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t crit = tim.Critical_Column, in = tim.Incoming_Column;
  doc_fmt(tmi, "('Critical column',I9,' leaves the basis. Value=',1P,E15.7)",
          {crit, crit >= 1 && crit <= tim.TotCol ? f.XSol(crit) : 0.0});
  if (in < 1) {
    doc_free(tmi, {"No immediate basis candidate."});
    return;
  }
  doc_fmt(tmi,
          "('Column',I9,' is a basis candidate.':' Pivot=',1p,e15.7:' "
          "Value=',1p,e15.7)",
          {in, pivot, f.XSol(in)});
}

ChoiceResult choose_basis_change(Talvex_Model_Info& tmi) {
  return BasisChoice(tmi).run();
}

// A superbasic brought in on a zero step for a fixed (or degenerate) basic
// column, on a pivot that the LU update refused as too small, would come
// back through the fresh factorization on that same pivot: a nearly
// singular basis whose huge multipliers stall every restoration, while the
// next degenerate step asks for the same change again (a column whose row
// derivative vanishes at the point swaps in and out for thousands of
// iterations). The change is taken back, as the choice gives up such a
// change whose pivot row fails: degeneracy mode, with twice the leaving
// column's change along the direction as its pivot tolerance, lets the
// next ratio test step past the fixed column. Only where rows are
// nonlinear: in an LP no derivative vanishes, and the change stands.
// The tightening's change for a variable that blocked a zero Newton step at
// a point that already meets the feasibility tolerance is taken back the
// same way: factorized, its near-singular basis stalls every later
// restoration; the tightening then goes on as when no column can enter
// (degeneracy mode, or its count of failed changes). A later superbasic
// change on a zero step that asks for that same change again is taken back
// whatever its pivot: the update refused it, and factorized it leaves the
// same stall.
bool take_back_refused_change(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t in = tim.Incoming_Column, crit = tim.Critical_Column;
  if (tmi.TUM->LinearModel != 0 || in < 1 || crit < 1) return false;
  if (tim.StepMax_Column > 0.0) return false;
  const bool tightening = tim.InvertMode == kUpdBCOKSp && tim.In_Tighten != 0;
  // A tightening that must still reduce the residuals needs its change.
  if (tightening && !(tim.Res_AbsMax <= tim.Tol_Feas)) return false;
  if (!tightening) {
    if (tim.InvertMode != kUpdInSBSp || tim.CritIndx_Super < 1 ||
        tim.CritIndx_Super > tim.NumSup)
      return false;
    if (tim.Degenerate == 0 && f.Xmin(crit) != f.Xmax(crit)) return false;
    const bool again =
        in == tmi.TakenBack_In && crit == tmi.TakenBack_Crit;
    if (!again && std::fabs(tmi.Pivot_Last) > update_pivot_limit(tmi))
      return false;
  }
  if (tmi.LOINVL > 0)
    doc_free(tmi, {"Refused change taken back. Incoming_Column=", in,
                   " Critical_Column=", crit, " Pivot=", tmi.Pivot_Last});
  // Nonbasic columns of the internal model, superbasics among them, all
  // have the status recordbasischange gives a leaving column.
  f.Basc(in) = 0;
  f.Basc(crit) = kBasic;
  if (tightening) {
    tmi.TakenBack_In = in;
    tmi.TakenBack_Crit = crit;
  } else {
    adjust_tol_piv_deg(tmi, 2.0 * std::fabs(f.Tangent(crit)));
  }
  drop_request(tmi);
  return true;
}

// In an LP a superbasic whose column is tiny next to the rest of its rows
// (a badly scaled model) meets every blocking row on a pivot below the
// absolute tolerance: the choice takes a slack instead, or the update
// refuses the pivot and the factorization puts a slack in its place. The
// new slack sits at its bound and blocks the same direction at a zero step,
// and the next refusal brings the first slack back: two bases alternate
// without end, as each factorization that changed the basis also turns the
// degeneracy count off. The pivots are sound for the column's size; after
// kRefusedCycle refusals with no step that moved in between the tolerance
// is lowered so that the column can enter. A step that moves gives the
// tolerance back and clears the count (restore_refused_pivot).
void note_refused_change(Talvex_Model_Info& tmi) {
  constexpr int32_t kRefusedCycle = 20;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.TUM->LinearModel == 0 || tim.InvertMode != kUpdInSBSp ||
      tim.StepMax_Column > 0.0)
    return;
  if (++tmi.Refused_Count < kRefusedCycle) return;
  tmi.Refused_Count = 0;
  const double lowered = std::max(tmi.MachEps, 0.01 * tmi.RTPIVA);
  if (!(lowered < tmi.RTPIVA)) return;
  if (tmi.RTPIVA_Saved == 0.0) tmi.RTPIVA_Saved = tmi.RTPIVA;
  tmi.RTPIVA = lowered;
  if (tmi.LOINVL > 0 || tmi.LODEGI > 0)
    doc_free(tmi, {"Refused basis changes repeat without a step. "
                   "Absolute pivot tolerance lowered to",
                   tmi.RTPIVA});
}

void restore_refused_pivot(Talvex_Model_Info& tmi) {
  if (tmi.RTPIVA_Saved != 0.0) tmi.RTPIVA = tmi.RTPIVA_Saved;
  tmi.RTPIVA_Saved = 0.0;
  tmi.Refused_Count = 0;
}

}  // namespace talvex
