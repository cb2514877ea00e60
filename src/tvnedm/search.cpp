// The one-dimensional search: entry and skip tests, the legs with their
// first trial, two-point and three-point stages, the refactorization inside
// the search with its new origin, and the exit bookkeeping.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "intusr/transfers.h"
#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "inversion/inversion.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "utilities/run_stats.h"
#include "tvnedm/onedim.h"
#include "tvnedm/tvnedm.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Raised by entry() when the slope is negative but no superbasic column exists to move along, so
// the call ends before its first leg.
constexpr int kErrNoSuperbasics = 44344;
constexpr int kErrNoCriticalAtMax = 4;
constexpr int kErrCritValNotABound = 152;
constexpr int kErrSpecialThreePoint = 154;
// Tested in refactorize() ahead of MAXINV: a good expected gain lets the search go past MAXINV,
// but not past this cap.
constexpr int32_t kMaxReinversions = 30;  // fixed cap per search
constexpr int32_t kBasic = 2;

// The host's start value of user column uc: its initial value, else 0 on
// its bounds.
double host_start(const Talvex_Model_Info& tmi, int32_t uc) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (u.IsInitialized(uc) != 0) {
    // The initialized columns are listed in increasing order.
    int32_t lo = 1, hi = tmi.TUM->NumInitCols;
    // Binary search over the 1-based list. A column flagged as initialized but absent from the
    // list leaves the loop with lo above hi and gets the default value below.
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (u.InitCols(mid) == uc) return u.InitVals(mid);
      if (u.InitCols(mid) < uc) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  }
  // Zero clipped to the bounds: [-3, 4] gives 0, [2, 5] gives 2 and [-5, -1] gives -1.
  return std::max(u.Xmin(uc), std::min(u.Xmax(uc), 0.0));
}

}  // namespace

// Only references are bound here, so TIM and TIM_F must exist already and outlive the search. The
// search state keeps its in-class defaults until entry() sets it.
OneDimSearch::OneDimSearch(Talvex_Model_Info& tmi)
    : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F) {}

// Compares the gain expected from the next step with half the average gain per leg so far. With
// Object_Base 100, Object_Val 70 and two refactorizations the average is 30 / 3 = 10, so an
// expected change of 6 is good and one of 4 is not. Exp_ObjChange must be set before the call;
// refactorize() uses the result to decide whether MAXINV may be exceeded.
void OneDimSearch::update_good() {
  Good = tim_.Exp_ObjChange > 0.5 * (tim_.Object_Base - tim_.Object_Val) /
                                  static_cast<double>(tim_.Cnt_OndReinv + 1);
}

bool OneDimSearch::nan_met() const { return tmi_.NaN_Flag != 0; }

// Asked after each refactorization. Any one of the three flags means that the search cannot go on
// with the present basis.
bool OneDimSearch::failed_basis() const {
  return tim_.NewBasis != 0 || tim_.NoBasis != 0 ||
         tmi_.TUM->TestLarge_Done != 0;
}

// The hold is applied after run(), when XSol is the accepted point. A search that ended in its
// skip tests has PostHold 0, which makes the last call do nothing.
void tvnedm(Talvex_Model_Info& tmi) {
  OneDimSearch search(tmi);
  search.run();
  search.hold_post_column();
}

// Undoes the bound set by hold_post_column(). Returns the position of the column in the superbasic
// list when it had to join it, otherwise 0. The hold is cleared before anything else, so a second
// call finds nothing to release.
int32_t release_post_hold(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t held = tim.PostHold_Col;
  if (held == 0) return 0;
  tim.PostHold_Col = 0;
  const int32_t j = std::abs(held);
  // The hold can outlast the model it was made for, so the index is checked before it is used on
  // the column arrays.
  if (j > tim.NumCol) return 0;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double scale = f.Cscl(j);
  const double value = tim.PostHold_Value;
  // A bound set anew since (a new model's, a passage's) is left as it is.
  auto give_back = [&](double& b) {
    // The comparison is made in unscaled values, so it still works when the column scale has
    // changed since the hold. The tolerance is relative above 1: for a held value of 1000 it is
    // 1e-9.
    if (std::fabs(b * scale - value) <= 1e-12 * std::max(1.0, std::fabs(value)))
      b = tim.PostHold_Bound / scale;
  };
  // The sign of the held index selects the side: negative for the lower bound, positive for the
  // upper. The working bound and the model bound were both moved and are both given back.
  give_back(held < 0 ? f.Xmin(j) : f.Xmax(j));
  give_back(held < 0 ? f.Omin(j) : f.Omax(j));
  // A nonbasic column held at that bound is at no bound now: it joins the
  // superbasics, after those the reduced Hessian covers.
  const double x = f.XSol(j);
  if (f.Basc(j) == 2 || atlower(f, j, x) || atupper(f, j, x)) return 0;
  // Nonbasic columns are listed in Rgfr after the first NumSup entries. With NumSup 4 and the
  // column at position 9, NumSup becomes 5 and entries 9 and 5 change places; Rgra and Rgld are
  // permuted alike so that their entries stay with their columns.
  for (int32_t k = tim.NumSup + 1; k <= tim.NumCol; ++k) {
    if (f.Rgfr(k) != j) continue;
    ++tim.NumSup;
    swap_irpair(f.Rgfr.base, f.Rgra.base, k, tim.NumSup);
    if (f.Rgld.associated()) swap_inrvec(f.Rgld.base, k, tim.NumSup);
    return tim.NumSup;
  }
  return 0;
}

bool OneDimSearch::post_rows_checked() {
  // The counter is shared by all evaluations, so the calls made here are found as a difference
  // between its two readings.
  const int64_t calls = tmi_.TUM->CbCalls[kStatFDEvalFnc];
  // The rows after the model at the search's point, by the rule of every
  // point the library makes (no other row is listed).
  const bool finite = !own_point_past_limit(tmi_, f_.Rnto, 0, true);
  tim_.PostCheck_Calls += tmi_.TUM->CbCalls[kStatFDEvalFnc] - calls;
  return finite;
}

bool OneDimSearch::note_post_hold() {
  // The column of the rows after the model that moved farthest, against
  // its size, from the leg's origin to the refused point.
  double far = 0.0;
  int32_t col = 0;
  for (int32_t j = 1; j <= tim_.NumCol; ++j) {
    // Values are multiplied by the column scale so that moves of differently scaled columns can be
    // compared. The move is relative only above 1: from 0.5 to 3 counts as 2.5, from 100 to 300 as
    // 2.
    const double from = f_.X1Pt(j) * f_.Cscl(j);
    const double to = f_.XSol(j) * f_.Cscl(j);
    const double d = std::fabs(to - from) / std::max(1.0, std::fabs(from));
    // The row test runs only for a column that beats the present farthest move. On equal moves the
    // lower column index stays.
    if (d > far && in_post_rows(tmi_, j)) {
      far = d;
      col = to < from ? -j : j;
    }
  }
  // Only a point the search took far from the host's start is its own.
  const int32_t j = std::abs(col);
  // The zero test comes first because there is no column 0 to look up when nothing qualified.
  if (j == 0 || !far_move(host_start(tmi_, i2ucol(tmi_, j)),
                          f_.XSol(j) * f_.Cscl(j)))
    return false;
  PostHold = col;
  return true;
}

// Makes the accepted value of the recorded column its new bound on the side it was moving to. It
// acts only in phase 1, only when a column was recorded, and not when the run is stopping.
void OneDimSearch::hold_post_column() {
  if (PostHold == 0 || tmi_.StopLevel != 0 || tmi_.Opt_Phase != 1) return;
  const int32_t j = std::abs(PostHold);
  // One column at most is held at a time, so a hold on another column is released before this one
  // is recorded.
  if (tim_.PostHold_Col != 0 && std::abs(tim_.PostHold_Col) != j)
    release_post_hold(tmi_);
  // The accepted point keeps the rows evaluating: the column may come back
  // from there but not go farther while phase 1 lasts. A column the host
  // started out there keeps its freedom: only a value that phase 1 drove
  // far from the host's start is held.
  const double x = f_.XSol(j);
  // Tested again because the refused point and the accepted point differ: the column may have been
  // far out at the first and still near its start at the second.
  if (!far_move(host_start(tmi_, i2ucol(tmi_, j)), x * f_.Cscl(j))) return;
  double& bound = PostHold < 0 ? f_.Xmin(j) : f_.Xmax(j);
  double& model = PostHold < 0 ? f_.Omin(j) : f_.Omax(j);
  // The bound may only be tightened. With a lower bound of -1e10 and x at -5e6 the bound moves up
  // to -5e6; with x already on its bound nothing changes.
  if (PostHold < 0 ? !(x > bound) : !(x < bound)) return;
  // The model bound is saved only when no hold exists. Repeated searches that tighten the same
  // column therefore keep the bound it had before the first hold, which is the one
  // release_post_hold() has to give back.
  if (tim_.PostHold_Col == 0) {
    tim_.PostHold_Col = PostHold;
    tim_.PostHold_Bound = model * f_.Cscl(j);
  }
  // release_post_hold() recognizes its own bound by this value, so it must be renewed with every
  // tightening.
  tim_.PostHold_Value = x * f_.Cscl(j);
  bound = x;
  model = x;
}

// Entry steps 1 to 13; false when the search ends before its legs.
bool OneDimSearch::entry() {
  // exit_steps() takes the time difference under the same condition, so a start time exists
  // whenever it is needed.
  if (sum64({tmi_.LOCNPT, tmi_.LOONED}) > 0) clock_start_ = tvclck(tmi_);
  tim_.Cnt_NwtConv = tim_.Cnt_NwtFail = tim_.Max_NwtIt = 0;
  tim_.Cnt_NwtIt_Tot = tim_.Cnt_OndReinv = tim_.Cnt_CNSStall = 0;
  tim_.DO_Tighten = 0;
  tmi_.Inv_FromOneDim = 0;
  tim_.StepOpt = 0.0;
  tim_.OneDim_OK = 1;
  tim_.RateRelMax = 0.01;
  tim_.NumSup_OneDim = tim_.NumSup;
  Critical_Tighten_Col = Cnt_CutStall = NwtItAcc = 0;
  PostCut = StepCutOnce = false;
  const int32_t dense = tmi_.LUF != nullptr ? tmi_.LUF->Dense_Size : 0;
  // A dense part of 12000 gives 1.5; sizes up to 8000 give 1 and from 16000 on give 2. At 1.5 the
  // rate target below becomes 0.3 and the limit 0.4125, so a costlier factorization is kept for
  // longer steps.
  SizeFactor = std::clamp(static_cast<double>(dense) / 8000.0, 1.0, 2.0);
  if (tmi_.TRACECNS != 0) {
    NewtonLimit = 100;
    tim_.Tol_Feas = tmi_.RTNWMA;
    CratA_Target = 0.7;
    CratB_Limit = 0.8;
  } else {
    NewtonLimit = tmi_.LFNWIT;
    CratA_Target = 0.2 * SizeFactor;
    CratB_Limit = 0.275 * SizeFactor;
  }
  // Zero says that the factorization at hand belongs to the starting point. Otherwise -0.1 is
  // used, a step no accepted point can have, so that basis_reuse() does not match it with StepOpt
  // 0.
  StepInvert = tmi_.LSINVN != 0 ? 0.0 : -0.1;
  tim_.Object_Acc = obj_error(tmi_);
  // Within the search the objective carries its error estimate. exit_steps() subtracts it again to
  // recover Object_Comp.
  tim_.Object_Val = tim_.Object_Comp + tim_.Object_Acc;

  // Skip tests: no step is taken.
  bool skip = true;
  // The tests are ordered: degeneracy and a critical column with no room end the call as stopped
  // by a bound (OneDim_Max 1), a slope that is not negative ends it with OneDim_Max 0. Later code
  // divides by -Slope and takes its square root, which relies on the slope test made here.
  if (tim_.Degenerate != 0) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"Skipping Tvnedm. Degenerate=.true., NumDegIter=",
                      tim_.NumDegIter});
    tim_.OneDim_Max = 1;
  } else if (tim_.Critical_Column != 0 && tim_.StepMax_Column == 0.0) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"Skipping Tvnedm. Critical variable at bound."});
    tim_.OneDim_Max = 1;
  } else if (tim_.Slope >= 0.0) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_,
               {"Skipping Tvnedm. Initial slope non-negative=", tim_.Slope});
    tim_.OneDim_Max = 0;
  } else if (tim_.NumSup < 1) {
    doc_free(tmi_, {"Tvnedm called with NumSup=", tim_.NumSup, " and Slope=",
                    tim_.Slope});
    tvsyse(tmi_, kErrNoSuperbasics, true);
    return false;
  } else {
    skip = false;
  }
  // A skipped search leaves before In_OneDim is set and ColAcc is scaled, so exit_steps() is not
  // needed. Only the reuse flag of the factorization has to be settled.
  if (skip) {
    if (tmi_.TRACECNS != 0) tracelog();
    basis_reuse();
    return false;
  }

  // Special search and the smallest step.
  if (tim_.NegCurveDir != 0 || tmi_.TRACECNS != 0) {
    tmi_.LSONDS = 0;
  } else if (tim_.Lim_SpcLin < tmi_.IterCount || tim_.Src_Mode == 2) {
    // Half of LFNICR, held between 1 and 3: 5 gives 2, while 0 or 1 still gives 1. That many slow
    // iterations, or a slope smaller than the objective's own error or tolerance, turn the special
    // search on.
    const int32_t n = std::clamp(tmi_.LFNICR / 2, 1, 3);
    tmi_.LSONDS =
        tim_.Cnt_SlowPrg >= n ||
        -tim_.Slope < std::max(std::fabs(tim_.Object_Acc), tim_.Object_Tol);
  } else {
    tmi_.LSONDS = 1;
  }
  // The smallest step is where the linear prediction changes the objective by a tenth of
  // Object_Tol: a tolerance of 1e-6 and a slope of -0.01 give 1e-5. In the other cases leg_start()
  // sets it.
  if (tmi_.LSONDS != 0 || tim_.Model_Type == 1) {
    StepMin = tim_.Model_Type == 1 && tim_.Src_Mode == 5 && tmi_.LSONDS == 0
                  ? 0.1
                  : 0.1 * tim_.Object_Tol / (-tim_.Slope);
  }

  tim_.In_OneDim = 1;
  Interp = Cnt_NwtFailStep = 0;
  tim_.RateOpt = 0.01;
  OldSlope = tim_.Slope;
  StepBase = 0.0;
  Epslim = std::max(0.1 * tim_.Tol_Feas, tmi_.RTNWMI);
  IntervalFactor = 1.2;
  Force = tim_.Object_Tol <= 2.0 * tim_.DObject_Slow ? 1 : 0;

  if (tmi_.LSONDS != 0) {
    MAXINV = tmi_.LFRINQ;
  } else if (tim_.Src_Mode == 2) {
    MAXINV = tmi_.LFRINL;
  } else if (tim_.Src_Mode == 5) {
    MAXINV = tmi_.LFRIN2;
  } else if (tim_.Src_Mode == 3) {
    // Poor line searches raise the limit from LFRINS towards the largest of the three options.
    // With LFRINQ 2, LFRINS 5, LFRINL 10 and Cnt_BadLS 7 it becomes min(10, max(5, 7)) = 7.
    MAXINV = std::min(std::max({tmi_.LFRINQ, tmi_.LFRINS, tmi_.LFRINL}),
                      std::max(tmi_.LFRINS, tim_.Cnt_BadLS));
  } else {
    MAXINV = tmi_.LFRINQ;
  }
  // AlphaI is the largest growth factor from one step to the next and stays fixed. Alpha starts
  // equal to it and is lowered after failed restorations, so that later extensions are more
  // cautious.
  AlphaI = tmi_.RVSTLM;
  if (tim_.LinCon != 0 && tim_.NumRow > 0 &&
      (tim_.Src_Mode != 5 || tim_.SQP_StepMark == 0))
    AlphaI *= 100.0;
  Alpha = AlphaI;

  if (tmi_.LOONED > 0) {
    doc_fmt(tmi_, "('Start of Tvnedm. Objective=',1p,e20.12)",
            {tim_.Object_Val});
    doc_fmt(tmi_, "(22X,          'Slope=',1p,e18.10)", {tim_.Slope});
    doc_fmt(tmi_, "(12X,'Target Accuracy=',1p,e18.10)", {tim_.Object_Tol});
    doc_fmt(tmi_, "(12X,'Object Accuracy=',1p,e18.10)", {tim_.Object_Acc});
    doc_free(tmi_, {"LKITER=", tmi_.IterCount, " Lim_SpcLin=", tim_.Lim_SpcLin,
                    "Cnt_SlowPrg=", tim_.Cnt_SlowPrg, " LFNICR=", tmi_.LFNICR,
                    " MAXINV=", MAXINV});
    doc_free(tmi_, {"Src_Mode=", tim_.Src_Mode, " LSONDS=", tmi_.LSONDS != 0});
  }

  // The column tolerances are widened for the length of the search; exit_steps() multiplies by
  // 0.125 to undo exactly this.
  scalemc(f_.ColAcc.base, 8.0, tim_.TotCol);
  StepAbsMax = tim_.CritCol_Super != 0
                   ? tim_.StepMax_Super
                   : tmi_.RTMAXV * tmi_.RTMAXS / std::sqrt(-tim_.Slope);
  // Used as sqrt(StepObjMax * t), the geometric mean of the limit and the present step, which
  // slows growth as steps get long. A limit of 64 allows 8 from t = 1 and 16 from t = 4.
  StepObjMax = 16.0 * StepAbsMax * tmi_.RVSTLM;
  MinStepRetries = 0;
  RejStep = FObjRej = 0.0;
  FirstLeg = true;
  CnsObjective = tim_.Object_Val;
  // Phase 1 does not see the rows set aside after the model: a column that
  // shows its size only there (a penalty column, a basic column driven by
  // another) can be driven where the objective passes the value limit,
  // after which phase 1 cannot end. Where those rows evaluate at the
  // origin, the search keeps them so, as the start of the penalty columns
  // does, and the column that would take them past is held after it.
  PostAtOrigin = false;
  PostHold = 0;
  if (tmi_.Opt_Phase == 1 && tmi_.TPI->NumPostRow >= 1) {
    update_xusr(tmi_);
    if (tmi_.StopLevel != 0) return false;
    PostAtOrigin = post_rows_checked();
  }
  return true;
}

// Each stage returns the next one. A leg runs from its start through the first trial to the
// two-point stage, then to three-point steps or a refactorization, and a new origin begins the
// next leg. kExit goes through exit_steps(), which installs the best point and restores the
// settings; kReturn leaves at once and is for a stopping run.
void OneDimSearch::run() {
  if (!entry()) return;
  Stage stage = Stage::kLegStart;
  for (;;) {
    switch (stage) {
      case Stage::kLegStart:
        stage = leg_start();
        break;
      case Stage::kFirstTrial:
        stage = first_trial();
        break;
      case Stage::kTwoPoint:
        stage = two_point();
        break;
      case Stage::kBoundAlongPath:
        // May lower StepNew to StepMax_Column; continuation() then recognizes the bound by the
        // equality of the two.
        maxstep_oned(1);
        stage = tmi_.StopLevel != 0 ? Stage::kReturn : Stage::kContinuation;
        break;
      case Stage::kContinuation:
        stage = continuation();
        break;
      case Stage::kStopTest:
        stage = stoptest() ? Stage::kExit : Stage::kMoveForward;
        break;
      case Stage::kMoveForward:
        stage = move_forward();
        break;
      case Stage::kThreePoint:
        stage = three_point();
        break;
      case Stage::kRefactorize:
        stage = refactorize();
        break;
      case Stage::kNewOrigin:
        stage = new_origin();
        break;
      case Stage::kExit:
        exit_steps();
        return;
      case Stage::kReturn:
        return;
    }
  }
}

// Starts a leg at the point in XSol, which becomes step 0 and is saved in X1Pt. Later copies into
// X1Pt replace only basic values, so its superbasic entries stay those of the origin for the whole
// leg and extrapolate_super() can start from them at any time.
OneDimSearch::Stage OneDimSearch::leg_start() {
  cps_rvec(tmi_, tim_.XSol, tim_.X1Pt, tim_.TotCol);
  Step1 = 0.0;
  FObj1 = tim_.Object_Val;
  OAcc1 = tim_.Object_Acc;
  tim_.LastResidOK = 0;
  tim_.StepOpt = 0.0;
  OptKept = false;
  MovedToInterp = false;
  if (tmi_.LSONDS == 0 && !Improved && tim_.Model_Type != 1)
    StepMin = 0.1 * tim_.Object_Tol / (-tim_.Slope);
  // When even the smallest useful step is above 0.1, trial steps near 1 say little about the
  // slope. A tolerance of 1e-4 with a slope of -1e-5 gives StepMin 1, and the special search takes
  // over.
  if ((tim_.Src_Mode == 4 || tim_.Src_Mode == 5) && StepBase == 0.0 &&
      StepMin > 0.1 && tim_.NumRow >= 1 && tim_.Model_Type != 1) {
    tmi_.LSONDS = 1;
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"StepMin=", StepMin, " Object_Tol=", tim_.Object_Tol,
                      " Slope=", tim_.Slope, "StepBase=", StepBase,
                      " LSONDS=", true});
  }
  Step2 = StepAbsMax;
  if (tmi_.LSONDS == 0) {
    // A normal trial is at least ten smallest steps long. Without a critical column the column
    // limit is moved out to twice that length; with one, the trial stops at its bound.
    const double x = 10.0 * StepMin;
    if (tim_.StepTest < x) {
      if (tim_.Critical_Column == 0) {
        tim_.StepTest = x;
        tim_.StepMax_Column = 2.0 * x;
      } else {
        tim_.StepTest = std::min(x, tim_.StepMax_Column);
      }
    }
  } else {
    if (!Improved) {
      // The special search may go far below the normal smallest step. The reduction is repeated at
      // each leg until a point has been improved.
      StepMin *= 1e-7;
      if (StepMin >= 0.1) StepMin = 0.1;
    }
    if (StepBase == 0.0) {
      // The natural first step is 1. A bound at 1.03 is taken as the step, so that it is reached
      // and not just missed; a bound at 1.2 leaves the step at 1 and one at 0.4 shortens it to
      // 0.4.
      const double m = std::min(tim_.StepMax_Column, tim_.StepMax_Super);
      tim_.StepTest = m <= 1.05 ? m : 1.0;
    }
    if (tim_.Critical_Column != 0 && tim_.StepMax_Column > tim_.StepTest)
      tim_.Critical_Column = 0;
  }
  if (tim_.Cnt_OndReinv >= 1 && dStepInvert > 0.0) {
    // Scales the last distance between refactorizations by target over observed rate. A distance
    // of 0.5 with target 0.2 and RateOpt 0.4 proposes 0.25. It can only shorten the step.
    const double from_rate = dStepInvert * CratA_Target / tim_.RateOpt;
    tim_.StepTest = std::min({from_rate, tim_.StepTest, tim_.StepMax_Super});
    if (tmi_.LOONED > 0) {
      doc_free(tmi_, {"Testing step after reinversion. dStepInvert=",
                      dStepInvert, " RateOpt=", tim_.RateOpt});
      doc_free(tmi_, {"Proposed step=", tim_.StepTest + StepBase,
                      " From rate=", from_rate});
    }
  }
  // A step short of the column limit reaches no bound, so no column may be forced onto one in
  // restore_trial().
  if (tim_.StepTest < tim_.StepMax_Column) tim_.Critical_Column = 0;
  tim_.Exp_ObjChange = -tim_.Slope * tim_.StepTest;
  update_good();
  StepNew = tim_.StepTest;
  if (tmi_.LOONED > 1) print_expchng();
  // Predicts the basic variables along the tangent as the starting point of Newton. The
  // superbasics follow in restore_trial().
  extrapolate_basic(tmi_, f_.X1Pt.base, f_.Tangent.base, tim_.StepTest);
  return Stage::kFirstTrial;
}

// The superbasics at StepTest, the critical column on its bound and the
// Newton restoration there (FObj3, OAcc3 on success); false when the search
// ends, with the stage to end in.
bool OneDimSearch::restore_trial(bool snap, Stage& end) {
  extrapolate_super(tmi_, f_.X1Pt.base, f_.Dir.base, tim_.StepTest, snap);
  adjustcritical(tmi_);
  double obj = 0.0, err = 0.0;
  newton(obj, err);
  if (tmi_.StopLevel != 0) {
    end = Stage::kReturn;
    return false;
  }
  if (nan_met() || tmi_.IntStat == 9) {
    end = Stage::kExit;
    return false;
  }
  // After a failed restoration FObj3 and OAcc3 keep the values of an earlier trial, so callers
  // must look at Newton_OK before using them.
  if (Newton_OK) {
    FObj3 = obj;
    OAcc3 = err;
  }
  return true;
}

// Shortens the step until Newton restores the point, then sorts the result by objective. Each
// retry predicts the basic values again from X1Pt, so nothing of a failed attempt is carried over.
OneDimSearch::Stage OneDimSearch::first_trial() {
  for (;;) {
    Stage end;
    if (!restore_trial(true, end)) return end;
    if (Newton_OK) break;
    tim_.Critical_Column = 0;
    // Keeps later steps of this leg below the length that has just failed.
    tim_.StepMax_Column = 0.99 * tim_.StepTest;
    if (Improved && MovedToInterp) {
      if (tmi_.LOONED > 0)
        doc_free(tmi_, {"Newton did not converge but we have a larger step "
                        "already. Quit."});
      tim_.OneDim_OK = 0;
      return Stage::kExit;
    }
    // Shortens the step in proportion to target over observed rate, but not below the geometric
    // mean of StepMin and the step. With step 1, target 0.2, rate 0.8 and StepMin 1e-4 the choices
    // are 0.25 and 0.01, giving 0.25. The floor of 0.01 keeps a tiny or zero rate from spoiling
    // the division.
    const double r = std::max(0.01, CRat_Act);
    StepNew = std::max(CratA_Target * tim_.StepTest / r,
                       std::sqrt(StepMin * tim_.StepTest));
    if (tmi_.LOONED > 0) {
      doc_free(tmi_, {"StepTest   =", tim_.StepTest + StepBase, " StepMin =",
                      StepMin});
      doc_free(tmi_, {"CratA_Target=", CratA_Target, " CRat_Act=", CRat_Act});
      doc_free(tmi_, {"T1=", std::sqrt(tim_.StepTest * StepMin), " T2=",
                      tim_.StepTest * CratA_Target / r});
      doc_free(tmi_, {"StepNew=", StepNew + StepBase});
    }
    // The shorter of StepNew and StepTest / AlphaI is used, so a retry is cut by at least the
    // factor AlphaI before the floor at StepMin applies.
    if (StepNew < tim_.StepTest / AlphaI) {
      tim_.StepTest = StepNew;
      if (tmi_.LOONED > 0) doc_free(tmi_, {"Choosing StepNew"});
    } else {
      tim_.StepTest /= AlphaI;
      Alpha = std::sqrt(AlphaI);
      if (tmi_.LOONED > 0)
        doc_free(tmi_, {"Choosing Old Step / Alphai for AlphaI=", AlphaI,
                        tim_.StepTest + StepBase});
    }
    tim_.Exp_ObjChange = -tim_.Slope * tim_.StepTest;
    update_good();
    if (tmi_.LOONED > 1) print_expchng();
    // A step that fell at most about one cut below StepMin is raised to StepMin for a last try; a
    // shorter one counts as a failure at the smallest step.
    if (tim_.StepTest >= 1.0099999904632568 * StepMin / AlphaI) {
      tim_.StepTest = std::max(StepMin, tim_.StepTest);
    } else {
      // Below the smallest step: a few retries only at minimal tolerances.
      MinStepRetries += 1;
      // The counter is raised first, so three retries are allowed and the fourth failure ends the
      // search.
      if (tim_.Tighten_MinTol == 0 || StepBase != 0.0 || MinStepRetries >= 4) {
        tim_.OneDim_OK = 0;
        return Stage::kExit;
      }
    }
    extrapolate_basic(tmi_, f_.X1Pt.base, f_.Tangent.base, tim_.StepTest);
  }

  const double t = tim_.StepTest;
  if (tmi_.LSONDS == 0) {
    // One hundredth of the linear prediction is enough to accept. With Object_Val 10, slope -2 and
    // step 0.5 the trial must be below 9.99.
    if (FObj3 < tim_.Object_Val + 0.01 * tim_.Slope * t) {
      store_improved_point();
      if (tmi_.Opt_Phase == 1 && tim_.Object_Val <= tim_.Object_Tol)
        return Stage::kExit;
      return Stage::kTwoPoint;
    }
    if (StepMin < t) return Stage::kTwoPoint;
    // With slope -1, a trial of 5 at step 0.1 and a rejected step of 2, the limit is 5 - 0.95 =
    // 4.05, so a rejected value of 4 qualifies. The reference is then set to 5.1, which makes the
    // trial lie on the line with the given slope.
    if (tim_.StepOpt == 0.0 && RejStep > 0.0 &&
        FObjRej < FObj3 + 0.5 * tim_.Slope * (RejStep - t)) {
      // The objective reference moves: the rejected longer step was better
      // than a straight line through this point predicts.
      tim_.Object_Val = tim_.Object_Base = FObj3 - tim_.Slope * t;
      if (tmi_.LOONED > 0) doc_free(tmi_, {"New Object_Val=", tim_.Object_Val});
      StepAbsMax = tmi_.RTMAXV * tmi_.RTMAXS / std::sqrt(-tim_.Slope);
      store_improved_point();
      return Stage::kTwoPoint;
    }
    // A rise within the tolerance is accepted as the new point, but the search still reports no
    // success.
    if (FObj3 < tim_.Object_Val + tim_.Object_Tol) {
      store_improved_point();
      tim_.OneDim_OK = 0;
      return Stage::kExit;
    }
    if (tmi_.LOONED > 0)
      doc_free(tmi_,
               {" Objective increases for minimal steplength. Tvnedm fails."});
    Maxopt = false;
    return Stage::kExit;
  }
  // In the special search, a step that stopped at the column limit without a real rise is judged
  // below. Other steps go to the two-point stage unless they are below 1e-5 of StepMin.
  if (FObj3 >= tim_.Object_Val + tim_.Object_Tol ||
      t != tim_.StepMax_Column) {
    if (t >= 1e-5 * StepMin) return Stage::kTwoPoint;
    store_improved_point();
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }
  // At the bound, half of the predicted decrease is enough, as is a prediction no larger than the
  // tolerance. If neither holds, the point is stored but the search goes on in normal mode.
  const double d = tim_.Slope * t;
  if (FObj3 <= tim_.Object_Val + 0.5 * d || std::fabs(d) <= tim_.Object_Tol) {
    store_improved_point();
    tim_.OneDim_OK = tim_.StepTest >= 1e-5 * StepMin ? 1 : 0;
    return Stage::kExit;
  }
  store_improved_point();
  copy_basic(tmi_, f_.XSol.base, f_.X2Pt.base);
  tmi_.LSONDS = 0;
  return Stage::kTwoPoint;
}

// Fits a parabola through the start value, the start slope and the trial. With start 10, slope -4
// and a trial of 8 at step 1, nomi is -4 and denorm2 is 2 * (2 - 4) = -4, so the vertex is at 1. A
// denorm2 of zero or more means the curve does not bend upwards and has no minimum.
OneDimSearch::Stage OneDimSearch::two_point() {
  const double t = tim_.StepTest;
  const double nomi = tim_.Slope * t * t;
  const double denorm2 = 2.0 * ((FObj1 - FObj3) + tim_.Slope * t);
  const bool has_min = denorm2 < 0.0;
  const double vertex = has_min ? nomi / denorm2 : 0.0;
  // The tangent only estimates where a bound is met, so the limit gets a ten per cent margin. A
  // step that comes near it is checked along the predicted path.
  tim_.StepMax_Column *= 0.9;
  const double step_alpha =
      std::min({Alpha * t, StepAbsMax, std::sqrt(StepObjMax * t)});
  StepNew = step_alpha;

  // Since denorm2 is negative, the product test means that the vertex is below 0.04 * t. Such a
  // vertex says that the trial overshot by far, provided the predicted change is larger than the
  // tolerance.
  const bool near_start = FirstLeg && has_min && nomi > 0.04 * t * denorm2 &&
                          -tim_.Slope * t > tim_.Object_Tol;
  const bool worse =
      !near_start && FObj3 > tim_.Object_Val + tim_.Object_Tol;
  // After an overshoot or a worse objective the special step is used only when a better point
  // exists already; otherwise the step is interpolated below.
  const bool special = (near_start || worse)
                           ? (tmi_.LSONDS != 0 && Improved)
                           : tmi_.LSONDS != 0;
  if (special) {
    const int32_t r = tvneds(FObj3, Alpha, OldSlope, MAXINV, Improved);
    if (tmi_.StopLevel != 0) return Stage::kReturn;
    if (nan_met()) return Stage::kExit;
    // With no usable basis left, the trial is kept if it is better than the stored point, and the
    // search ends either way.
    if (r == kNedsFailed && failed_basis()) {
      if (FObj3 < tim_.Object_Val) {
        store_improved_point();
        if (tmi_.StopLevel != 0) return Stage::kReturn;
      }
      return Stage::kExit;
    }
    if (r == kNedsStop) return Stage::kExit;
    if (r == kNedsForward) return Stage::kBoundAlongPath;
    if (r == kNedsBack) {
      // The step just tried becomes the upper limit, and Step2 names it for the interpolation
      // between the origin and the values in XSol.
      StepObjMax = tim_.StepTest;
      FirstLeg = false;
      MovedToInterp = true;
      tim_.Exp_ObjChange = -tim_.Slope * t;
      tim_.StepTest = StepNew;
      Step2 = StepObjMax;
      tim_.StepLen = tim_.StepTest;
      interpolate2t_basic(tmi_, f_.X1Pt.base, f_.Tangent.base, Step2);
      return Stage::kFirstTrial;
    }
    // The special step failed.
    StepMin = 0.1 * tim_.Object_Tol / (-tim_.Slope);
    if (tmi_.LOONED > 0) {
      doc_free(tmi_, {"Tvneds failed. FObj3=", FObj3, "     Object_Val=",
                      tim_.Object_Val});
      doc_free(tmi_, {"           StepTest=", tim_.StepTest + StepBase,
                      " and StepMin=", StepMin});
    }
    // Goes back to the origin when a better point is stored, or when the trial is no better and
    // longer than StepMin. With StepTest 0, exit_steps() rebuilds the stored point if StepOpt is
    // not 0 and otherwise keeps the origin.
    if (tim_.StepOpt != 0.0 ||
        (FObj3 >= tim_.Object_Val && StepMin < tim_.StepTest)) {
      cps_rvec(tmi_, tim_.X1Pt, tim_.XSol, tim_.TotCol);
      tmi_.XusrCurrent = 0;
      tim_.StepTest = 0.0;
    } else {
      store_improved_point();
      if (tmi_.StopLevel != 0) return Stage::kReturn;
    }
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }

  // The step is extended, or set to a vertex near or beyond the trial, unless the vertex is
  // clearly below both the trial and the reduced column limit.
  if (!(has_min && vertex < step_alpha && vertex < t &&
        vertex < 0.9 * tim_.StepMax_Column)) {
    StepNew = has_min && vertex < step_alpha ? vertex : step_alpha;
    return Stage::kBoundAlongPath;
  }
  tim_.DO_Tighten = 0;
  tim_.Critical_Column = 0;
  // Keeps the interpolated step from collapsing towards the origin. With t = 1 and StepMin 1e-8
  // the last term is min(0.01, 1e-3), so a vertex at 1e-5 is raised to 1e-3.
  StepNew = std::max({vertex, 1e-4 * t,
                      std::min(0.01 * t, std::sqrt(100.0 * StepMin * t))});
  if (tmi_.LOONED > 1) {
    doc_fmt(tmi_, "('     Suggested steplength=',1p,e18.10)",
            {StepNew + StepBase});
    doc_fmt(tmi_, "('  Abs. minimal steplength=',1p,e18.10)",
            {StepMin + StepBase});
  }
  // The trial made enough progress to stay as a point of the parabola, although the next step is
  // shorter.
  if (FObj3 < FObj1 + 0.01 * tim_.Slope * t) return Stage::kContinuation;
  // The step t was too long: try the interpolated one from the start.
  StepObjMax = t;
  RejStep = t;
  FObjRej = FObj3;
  if (tim_.Tol_Feas <= 10.0 * tmi_.RTNWMI ||
      tim_.Object_Tol <= 10.0 * tim_.DObject_Slow)
    Force = 1;
  FirstLeg = false;
  MovedToInterp = true;
  tim_.Exp_ObjChange = -tim_.Slope * t;
  tim_.StepTest = StepNew;
  Step2 = StepObjMax;
  tim_.StepLen = tim_.StepTest;
  interpolate2t_basic(tmi_, f_.X1Pt.base, f_.Tangent.base, Step2);
  return Stage::kFirstTrial;
}

OneDimSearch::Stage OneDimSearch::continuation() {
  const double t = tim_.StepTest;
  // The decrease the parabola predicts from t to StepNew. With start 10, slope -4, 8.5 at t = 0.5
  // and StepNew 1, the terms are 3 * 1.5 = 4.5 and -8 * 0.5 = -4, which leaves 0.5: the fall from
  // 8.5 to 8.
  tim_.Exp_ObjChange =
      ((StepNew + t) * (StepNew - t) / (t * t)) * (FObj1 - FObj3) +
      (tim_.Slope * StepNew / t) * (StepNew - t);
  update_good();
  if (tmi_.LOONED > 1) print_expchng();
  if (StepNew == tim_.StepMax_Column) {
    const int32_t c = tim_.Critical_Column;
    if (c == 0) {
      // A column bound ends the step but no column is named: report it and
      // end the search through its exit, which restores its own settings.
      tvsyse(tmi_, kErrNoCriticalAtMax, false);
      return Stage::kExit;
    }
    // The critical value is expected to be a copy of one of the column's bounds, so the comparison
    // is exact.
    if (tim_.CritVal_Column != f_.Xmin(c) && tim_.CritVal_Column != f_.Xmax(c)) {
      tvsyse(tmi_, kErrCritValNotABound, true);
      return Stage::kReturn;
    }
    // The bound counts as reached when the column is within its tolerance of it or when the rest
    // of the step is negligible. Otherwise one more move is made to land on it.
    if (std::fabs(f_.XSol(c) - tim_.CritVal_Column) <= f_.ColAcc(c) ||
        StepNew - tim_.StepTest <= StepNew * tmi_.TinyTol) {
      test_maxopt();
      return after_bound_test();
    }
    if (tmi_.LSONDS != 0) return Stage::kRefactorize;
    test_maxopt();
    return Stage::kMoveForward;
  }
  // The next step would not pass the best point, so the bound data of that point stay as they are.
  if (StepNew <= tim_.StepOpt) return after_bound_test();
  Maxopt = false;
  Icindx = 0;
  return tmi_.LSONDS != 0 ? Stage::kRefactorize : Stage::kStopTest;
}

OneDimSearch::Stage OneDimSearch::after_bound_test() {
  if (tmi_.LSONDS == 0) return Stage::kStopTest;
  return Maxopt ? Stage::kExit : Stage::kRefactorize;
}

OneDimSearch::Stage OneDimSearch::move_forward() {
  // Must come before the points are shifted: refactorize() works at StepTest, which is still the
  // restored point in XSol here.
  if (reinvert_from_rate()) return Stage::kRefactorize;
  Step2 = Step1;
  FObj2 = FObj1;
  OAcc2 = OAcc1;
  Step1 = tim_.StepTest;
  FObj1 = FObj3;
  OAcc1 = OAcc3;
  tim_.StepTest = StepNew;
  // The quadratic through the start value with the tangent as slope and the
  // restored value at Step1.
  copy_basic(tmi_, f_.X1Pt.base, f_.X2Pt.base);
  // X1Pt has to be copied to X2Pt first, or the start values would be lost. After the shift the
  // start is in X2Pt and the restored point in X1Pt, which is why the interpolation below starts
  // from X2Pt.
  copy_basic(tmi_, f_.XSol.base, f_.X1Pt.base);
  tim_.StepLen = tim_.StepTest;
  interpolate2t_basic(tmi_, f_.X2Pt.base, f_.Tangent.base, Step1);
  return Stage::kThreePoint;
}

OneDimSearch::Stage OneDimSearch::reduce_three_point() {
  // Shrinks the distance from the factorization point, not from the origin, because that distance
  // governs the rate. With StepInvert 0, step 2, target 0.2 and rate 0.8 this gives 0.5; a best
  // step of 0.5 raises it to sqrt(0.5 * 2) = 1.
  tim_.StepTest = std::max(StepInvert + (tim_.StepTest - StepInvert) *
                                            CratA_Target /
                                            std::max(0.5, CRat_Act),
                           std::sqrt(tim_.StepOpt * tim_.StepTest));
  // Growth is now limited to about the ratio that is being tried, but not below the fourth root of
  // AlphaI: 16 gives at least 2.
  Alpha = std::max(tim_.StepTest / Step1, std::pow(AlphaI, 0.25));
  tim_.StepLen = tim_.StepTest;
  interpolate_basic(tmi_, f_.X1Pt.base, f_.X2Pt.base, Step1, Step2);
  return Stage::kThreePoint;
}

// Used when trials beyond Step1 keep failing. It returns to Step1 and factorizes there, whereas
// refactorize() works at the point in XSol.
OneDimSearch::Stage OneDimSearch::refactorize_at_step1() {
  tim_.InvertMode = 1;
  tmi_.LSINVN = 0;
  tmi_.Inv_FromOneDim = 1;
  Maxopt = false;
  Cnt_NwtFailStep = 0;
  if (tim_.Cnt_OndReinv >= MAXINV || tim_.DO_Tighten != 0) {
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }
  tim_.Cnt_OndReinv += 1;
  // Basic values come from X1Pt, but its superbasics are still those of the origin and must be
  // moved along Dir to Step1.
  copy_basic(tmi_, f_.X1Pt.base, f_.XSol.base);
  extrapolate_super(tmi_, f_.X1Pt.base, f_.Dir.base, Step1, false);
  update_xusr(tmi_);
  if (tmi_.LOONED > 0)
    doc_free(tmi_, {"Reinversion number", tim_.Cnt_OndReinv, " at steplength",
                    Step1 + StepBase});
  if (tmi_.TRACECNS != 0) {
    if (stop_test(tmi_)) {
      tim_.OneDim_OK = tim_.OneDim_Max = 0;
      return Stage::kExit;
    }
    tracelog();
  }
  inversion(tmi_);
  if (tmi_.StopLevel != 0) return Stage::kReturn;
  if (nan_met()) return Stage::kExit;
  if (failed_basis()) {
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }
  Reinverted = true;
  // The distance must be taken before StepInvert is overwritten. StepNew keeps the step that
  // failed, to be tried again from the new origin.
  dStepInvert = Step1 - StepInvert;
  StepInvert = Step1;
  StepNew = tim_.StepTest;
  return Stage::kNewOrigin;
}

OneDimSearch::Stage OneDimSearch::three_point() {
  for (;;) {
    Stage end;
    if (!restore_trial(false, end)) return end;
    if (Newton_OK) break;
    if (tmi_.Eval_Failed != 0) {
      tmi_.Eval_Failed = 0;
      // A failed evaluation is forgiven when it is the first failure of the series; after another
      // failure it ends the search.
      if (Cnt_NwtFailStep > 0) {
        tim_.OneDim_OK = 0;
        return Stage::kExit;
      }
    }
    if (tim_.StepTest < Step1) {
      tim_.OneDim_OK = 0;
      return Stage::kExit;
    }
    tim_.Critical_Column = 0;
    Cnt_NwtFailStep += 1;
    if (Cnt_NwtFailStep >= 3 && tim_.StepTest == StepInvert) {
      tim_.OneDim_OK = 0;
      return Stage::kExit;
    }
    // After a second failure a factorization at Step1 helps only if the present one was made
    // elsewhere. Otherwise the step is shortened once more.
    if (Cnt_NwtFailStep >= 2 && Step1 != StepInvert)
      return refactorize_at_step1();
    reduce_three_point();
  }

  if (tmi_.LSONDS != 0) {
    tvsyse(tmi_, kErrSpecialThreePoint, true);
    return Stage::kReturn;
  }
  if (FObj3 < tim_.Object_Val) {
    store_improved_point();
    if (tmi_.StopLevel != 0) return Stage::kReturn;
    if (tmi_.Opt_Phase == 1 && tim_.Object_Val <= tim_.Object_Tol)
      return Stage::kExit;
  }
  // A point before the best one that is worse than the base value shows that the objective is not
  // a single valley here. Raising Lim_SpcLin makes entry() choose the special search in coming
  // iterations.
  if (tim_.StepTest < tim_.StepOpt && FObj3 > tim_.Object_Base) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"Poor objective between initial and optimal points. "
                      "Turn special on"});
    tim_.Lim_SpcLin = special_linesearch_end(tmi_);
    return Stage::kExit;
  }
  tim_.StepMax_Column *= 0.9;

  // Order the points: Step2 < Step1 < StepTest is not required, but the
  // newest point is never the smallest and Step1 is not below Step2.
  if (tim_.StepTest < Step1) {
    std::swap(tim_.StepTest, Step1);
    std::swap(FObj3, FObj1);
    std::swap(OAcc3, OAcc1);
    swap_basic(tmi_, f_.XSol.base, f_.X1Pt.base);
    // Only the basic values were swapped, so the superbasics in XSol must be set again for the
    // exchanged StepTest.
    extrapolate_super(tmi_, f_.X1Pt.base, f_.Dir.base, tim_.StepTest, false);
  }
  if (Step1 < Step2) {
    std::swap(Step1, Step2);
    std::swap(FObj1, FObj2);
    std::swap(OAcc1, OAcc2);
    swap_basic(tmi_, f_.X1Pt.base, f_.X2Pt.base);
  }
  const int32_t c = tim_.Critical_Column;
  if (c > 0 && Maxopt && f_.Basc(c) == kBasic) return Stage::kExit;

  const double st = tim_.StepTest;
  const double q1 = Step2 - st, q2 = Step1 - Step2, q3 = st - Step1;
  const double q = q1 * q2 * q3;
  // Two equal steps leave no parabola and would put a zero into the divisions below.
  if (q == 0.0) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"Step1=", Step1 + StepBase, " Step2=", Step2 + StepBase,
                      " and StepTest=", st + StepBase});
    return Stage::kExit;
  }
  const double p1 = q1 * FObj1, p2 = q3 * FObj2, p3 = q2 * FObj3;
  const double s = p1 + p2 + p3;
  double step_tmin, step_alpha;
  // Without an accepted step the new one may fall to 0.9 of the smallest nonzero step. With one,
  // it stays between a floor tied to StepMin and the growth limit from the best step.
  if (tim_.StepOpt == 0.0) {
    if (Step1 == 0.0)
      step_tmin = 0.9 * std::min(Step2, st);
    else if (Step2 == 0.0)
      step_tmin = 0.9 * std::min(Step1, st);
    else
      step_tmin = 0.9 * std::min(Step1, Step2);
    const double m = std::max({Step1, Step2, st});
    step_alpha = std::min({Alpha * m, StepAbsMax, std::sqrt(StepObjMax * m)});
  } else {
    const double so = tim_.StepOpt;
    step_alpha = std::min({Alpha * so, StepAbsMax, std::sqrt(StepObjMax * so)});
    step_tmin = std::min(std::max(StepMin, std::sqrt(so * StepMin)), 0.9 * so);
  }
  tim_.Critical_Column = 0;
  // The sum is positive when the parabola bends upwards; the relative threshold keeps rounding
  // from passing for curvature. For 4, 1 and 4 at steps 0, 1 and 4 the sum is 12, denorm2 is -24
  // and nomi is -48, so the minimum is at 2.
  if (s > tmi_.TinyTol * (std::fabs(p1) + std::fabs(p2) + std::fabs(p3))) {
    const double denorm2 = -2.0 * s;
    const double nomi =
        -((Step1 + Step2) * p3 + (Step2 + st) * p1 + (st + Step1) * p2);
    if (tmi_.LOONED > 1) {
      doc_fmt(tmi_,
              "('Parabola data: Denorm2=',1p,e15.8,' and Nomi  =',e15.8)",
              {denorm2, nomi});
      doc_fmt(tmi_,
              "('StepAlpha=',e15.8,' StepTMin=',e15.8,' and StepBase=',e15.8)",
              {step_alpha, step_tmin, StepBase});
    }
    // The inner maximum is needed because std::clamp requires its upper limit not to be below the
    // lower one, and the growth limit can be smaller than step_tmin.
    StepNew = std::clamp(nomi / denorm2, step_tmin,
                         std::max(step_tmin, step_alpha));
  } else {
    if (tmi_.LOONED > 1) {
      doc_fmt(tmi_, "('Parabola too flat: Fobj1=',1p,e15.8,' Step1=',e15.8)",
              {FObj1, Step1});
      doc_fmt(tmi_, "(19X,'Fobj2=',1p,e15.8,' Step2=',e15.8)", {FObj2, Step2});
      doc_fmt(tmi_, "(19X,'FObj3=',1p,e15.8,' StepTest=',e15.8)", {FObj3, st});
    }
    // With no curvature, a best point in the middle is final. Otherwise the step grows if the
    // farthest value is below the nearest, or falls to the lower limit at most twice in a search.
    if (tim_.StepOpt == Step1) return Stage::kExit;
    if (FObj3 < FObj2) {
      StepNew = step_alpha;
    } else {
      Interp += 1;
      if (tmi_.LOONED > 0) doc_free(tmi_, {"Interp increased to", Interp});
      if (Interp > 2) return Stage::kExit;
      StepNew = step_tmin;
    }
  }
  if (StepNew > tim_.StepMax_Column) {
    maxstep_oned(2);
    if (tmi_.StopLevel != 0) return Stage::kReturn;
  }
  // Expected decrease: the objective minus the parabola at StepNew.
  {
    // Lagrange weights of the three points, which add up to 1. For 4, 1 and 4 at steps 0, 1 and 4
    // and StepNew 2 they are l1 = 4/3, l2 = -1/2 and l3 = 1/6, giving the parabola's value 0.
    const double sn = StepNew;
    const double l1 = (sn - Step2) * (sn - st) / ((Step1 - Step2) * (Step1 - st));
    const double l2 = (sn - Step1) * (sn - st) / ((Step2 - Step1) * (Step2 - st));
    const double l3 = (sn - Step1) * (sn - Step2) / ((st - Step1) * (st - Step2));
    tim_.Exp_ObjChange = tim_.Object_Val - (l1 * FObj1 + l2 * FObj2 + l3 * FObj3);
  }
  update_good();
  if (tmi_.LOONED > 1) print_expchng();
  const int32_t cc = tim_.Critical_Column;
  const bool at_bound =
      cc != 0 && std::fabs(StepNew - tim_.StepMax_Column) <=
                     tim_.StepMax_Column * tmi_.TinyTol;
  // A step that ends at a bound not yet reached is not offered to the stop test: the search moves
  // on to reach that bound first.
  if (!at_bound) {
    if (stoptest()) return Stage::kExit;
  } else if (std::fabs(f_.XSol(cc) - tim_.CritVal_Column) <= f_.ColAcc(cc) ||
             StepNew - st <= StepNew * tmi_.TinyTol) {
    test_maxopt();
    if (stoptest()) return Stage::kExit;
  }
  if (reinvert_from_rate()) return Stage::kRefactorize;
  // Move on: the third point of the interpolation is the one in XSol.
  double s3 = st;
  if (StepNew > Step1) {
    StepMin = std::max(StepMin, Step2);
    // The three points rotate: the trial becomes Step1, the old Step1 becomes Step2 and the old
    // Step2 goes into the trial's place as third point. Steps, objectives, errors and basic values
    // must all turn the same way.
    const double old2 = Step2, of2 = FObj2, oa2 = OAcc2;
    Step2 = Step1;
    FObj2 = FObj1;
    OAcc2 = OAcc1;
    Step1 = st;
    FObj1 = FObj3;
    OAcc1 = OAcc3;
    tim_.StepTest = old2;
    FObj3 = of2;
    OAcc3 = oa2;
    swap3_basic(tmi_, f_.X2Pt.base, f_.X1Pt.base, f_.XSol.base);
    s3 = old2;
  } else {
    StepObjMax = st;
  }
  tim_.StepTest = StepNew;
  {
    const double sn = StepNew;
    // StepTest already holds the new step, so the third point's own step has to come from s3.
    const double w1 = (sn - Step2) * (sn - s3) / ((Step1 - Step2) * (Step1 - s3));
    const double w2 = (sn - Step1) * (sn - s3) / ((Step2 - Step1) * (Step2 - s3));
    const double w3 = (sn - Step1) * (sn - Step2) / ((s3 - Step1) * (s3 - Step2));
    interpolate3_basic(tmi_, f_.X1Pt.base, f_.X2Pt.base, w1, w2, w3);
    if (tmi_.StopLevel != 0) return Stage::kReturn;
  }
  return Stage::kThreePoint;
}

OneDimSearch::Stage OneDimSearch::refactorize() {
  // The factorization was already renewed at this point, so only the change of origin remains.
  if (Reinverted) return Stage::kNewOrigin;
  Maxopt = false;
  Icindx = 0;
  tim_.InvertMode = 1;
  tmi_.LSINVN = 0;
  tmi_.Inv_FromOneDim = 1;
  if (tim_.Cnt_OndReinv >= kMaxReinversions) {
    if (tmi_.LOONED > 0)
      doc_free(tmi_, {"Terminating without reinversion. Reinversion count "
                      "exceeded"});
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }
  // Below MAXINV only a pending tightening ends the search. From MAXINV on, the expected gain must
  // also be good.
  if (tim_.Cnt_OndReinv < MAXINV) {
    if (tim_.DO_Tighten != 0) {
      if (tmi_.LOONED > 0)
        doc_free(tmi_, {"Terminating without reinversion. DO_Tighten is "
                        "turned on."});
      tim_.OneDim_OK = 0;
      return Stage::kExit;
    }
  } else if (!Good || tim_.DO_Tighten != 0) {
    if (tmi_.LOONED > 0) {
      doc_free(tmi_, {"Terminating without reinversion. Reinversion count "
                      "exceeded"});
      if (tim_.DO_Tighten != 0)
        doc_free(tmi_, {"Terminating without reinversion. DO_Tighten is "
                        "turned on."});
    }
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  } else if (tmi_.LOONED > 0) {
    doc_free(tmi_, {"Ignoring reinversion count because of good expectations."});
  }
  tim_.Cnt_OndReinv += 1;
  tim_.Cnt_ItrReinv = tmi_.LIM_ITRREINV;
  if (tmi_.LOONED > 0)
    doc_free(tmi_, {"Reinversion number", tim_.Cnt_OndReinv, " at steplength",
                    tim_.StepTest + StepBase});
  if (tmi_.TRACECNS != 0) {
    if (stop_test(tmi_)) {
      tim_.OneDim_OK = tim_.OneDim_Max = 0;
      return Stage::kExit;
    }
    tracelog();
    // Two small changes in a row are tolerated and the third ends the run; a larger change resets
    // the count.
    if (std::fabs(tim_.Object_Val - CnsObjective) > tmi_.TUM->CNS_Progress) {
      tim_.Cnt_CNSStall = 0;
    } else {
      tim_.Cnt_CNSStall += 1;
      if (tim_.Cnt_CNSStall > 2) {
        tmi_.IntStat = 2;
        tim_.OneDim_OK = tim_.OneDim_Max = 0;
        return Stage::kExit;
      }
    }
    CnsObjective = tim_.Object_Val;
  }
  Cnt_NwtFailStep = 0;
  inversion(tmi_);
  if (tmi_.StopLevel != 0) return Stage::kReturn;
  if (nan_met()) return Stage::kExit;
  if (failed_basis()) {
    tim_.OneDim_OK = 0;
    return Stage::kExit;
  }
  dStepInvert = tim_.StepTest - StepInvert;
  // The next step reaches at least 1.1 times the last distance, and more when the rate was good.
  // With distance 0.5 and target 0.2, a rate of 0.1 allows 1.0 ahead and a rate of 0.4 allows
  // 0.55.
  StepNew = std::min(StepNew, tim_.StepTest + std::max(1.1, CratA_Target /
                                                              std::max(0.01, CRat_Act)) *
                                                  dStepInvert);
  Reinverted = true;
  StepInvert = tim_.StepTest;
  return Stage::kNewOrigin;
}

// Every step is measured from the refactorization point from now on.
void OneDimSearch::shift_origin() {
  // A position in the search is StepBase plus the local step, and the shift keeps that sum. With
  // StepBase 0.5, StepInvert 0.3 and StepNew 0.7 the result is 0.8 and 0.4, still 1.2 together.
  // dStepInvert is a distance and does not change.
  const double d = StepInvert;
  StepBase += d;
  for (double* v : {&StepAbsMax, &tim_.StepMax_Super, &tim_.StepMax_Column,
                    &tim_.StepOpt, &tim_.StepTest, &Step1, &Step2, &StepObjMax,
                    &StepMaxLin, &StepLastNewton, &StepNew, &StepMin})
    *v -= d;
  // The subtraction can make the smallest step negative, so a tenth of the total distance covered
  // serves as a floor.
  StepMin = std::max(StepMin, 0.1 * StepBase);
  if (tmi_.LOONED > 0) {
    doc_free(tmi_, {"StepBase revised to", StepBase, " using StepInvert=", d});
    doc_free(tmi_, {"StepMax_Super  =", tim_.StepMax_Super});
    doc_free(tmi_, {"StepMax_Column =", tim_.StepMax_Column});
    doc_free(tmi_, {"StepOpt        =", tim_.StepOpt});
    doc_free(tmi_, {"StepTest       =", tim_.StepTest});
    doc_free(tmi_, {"Step1          =", Step1});
    doc_free(tmi_, {"Step2          =", Step2});
    doc_free(tmi_, {"StepAbsMax     =", StepAbsMax});
    doc_free(tmi_, {"StepObjMax     =", StepObjMax});
    doc_free(tmi_, {"StepMaxLin     =", StepMaxLin});
    doc_free(tmi_, {"StepLastNewton =", StepLastNewton});
    doc_free(tmi_, {"StepNew        =", StepNew});
    doc_free(tmi_, {"StepMin        =", StepMin});
  }
  StepInvert = 0.0;
}

OneDimSearch::Stage OneDimSearch::new_origin() {
  // The tolerances are computed anew, so the search's factor of 8 is applied again for
  // exit_steps() to remove.
  docolacc(tmi_);
  scalemc(f_.ColAcc.base, 8.0, tim_.TotCol);
  shift_origin();
  FirstLeg = false;
  if (tmi_.LSONDS == 0) {
    double g = 0.0;
    reducedgradient(tmi_, 0, g, tim_.NumSup, 0);
    if (tmi_.StopLevel != 0) return Stage::kReturn;
    if (tmi_.LOONED > 0) {
      doc_free(tmi_, {"Restarting - new slope=", g});
      doc_free(tmi_, {"             old slope=", OldSlope});
    }
    if (nan_met()) return Stage::kExit;
    // Going on needs a slope at least 0.3 times as steep as at entry. From -10, a new slope of -2
    // ends the search and -5 continues it. Setting StepTest to StepOpt makes exit_steps() leave
    // XSol as it is.
    if (g >= 0.3 * OldSlope) {
      tim_.StepTest = tim_.StepOpt;
      return Stage::kExit;
    }
    tim_.Slope = g;
  } else if (tmi_.LOONED > 0) {
    doc_free(tmi_, {" StepNew=", StepNew, " StepTest=", tim_.StepTest,
                    " StepInvert =", StepInvert});
    doc_free(tmi_, {" StepMin=", StepMin, " StepBase=", StepBase,
                    " dStepInvert=", dStepInvert});
  }
  tim_.StepTest = StepNew;
  int64_t ops = 0;
  // The tangent comes from the new factorization, and maxstep() derives the column limit from it,
  // so this order is fixed.
  find_tangent(tmi_, true, ops);
  maxstep(tmi_, f_.XSol, 1, 1, 0);
  if (tmi_.StopLevel != 0) return Stage::kReturn;
  if (tim_.Degenerate != 0 || tim_.StepMax_Column <= 0.0) {
    tim_.StepTest = tim_.StepOpt;
    test_maxopt();
    return Stage::kExit;
  }
  return Stage::kLegStart;
}

void OneDimSearch::basis_reuse() {
  if (nan_met()) {
    tmi_.LSINVN = 0;
    tim_.NoBasis = 1;
  } else {
    // The factorization can be kept only if it was made at the accepted point. The equality is
    // meaningful because both steps are measured from the same origin at each call.
    tmi_.LSINVN = tim_.StepOpt == StepInvert && tim_.NewBasis == 0 &&
                  tim_.NoBasis == 0;
  }
  if (tmi_.LOONED > 1) doc_free(tmi_, {"Basis reuse: Lsinvn=", tmi_.LSINVN != 0});
  if (tim_.StepOpt > 0.0) tim_.Tighten_MinTol = 0;
}

void OneDimSearch::exit_steps() {
  if (tmi_.TRACECNS != 0) tracelog();
  // The residuals can be reused only if the last restoration was at the accepted step. This is
  // tested before StepBase is added to StepOpt below, since StepLastNewton stays a local step.
  tmi_.LSGRES = tim_.LastResidOK != 0 && tim_.StepOpt == StepLastNewton;
  tim_.Slope = OldSlope;
  if (tmi_.LOONED > 0) {
    doc_free(tmi_, {"At Exit: StepOpt   =", tim_.StepOpt, " Step1=", Step1,
                    " Step2=", Step2, " StepTest=", tim_.StepTest});
    doc_free(tmi_, {" StepBase=", StepBase, " StepInvert=", StepInvert,
                    " StepLastNewton=", StepLastNewton, " LastResidOK=",
                    tim_.LastResidOK != 0, " LSGRES=", tmi_.LSGRES != 0});
    doc_free(tmi_, {" Maxopt=", Maxopt, " Icolop=", Icolop, " Icindx=", Icindx,
                    " Bndop=", Bndop});
  }
  if (tim_.StepOpt != tim_.StepTest) {
    extrapolate_super(tmi_, f_.X1Pt.base, f_.Dir.base, tim_.StepOpt, false);
    // The basic values of the best point are in X1Pt when it is Step1, in XOptPt when its copy was
    // kept there, and otherwise in X2Pt.
    const double* basic = tim_.StepOpt == Step1 ? f_.X1Pt.base
                          : OptKept             ? f_.XOptPt.base
                                                : f_.X2Pt.base;
    copy_basic(tmi_, basic, f_.XSol.base);
    update_xusr(tmi_);
  }
  // Replaces the bound data of the last trial by those stored for the accepted point, so that
  // adjustcritical() below acts on the right column.
  tim_.CritVal_Column = Bndop;
  tim_.OneDim_Max = Maxopt ? 1 : 0;
  tim_.Critical_Column = Icolop;
  tim_.Object_Comp = tim_.Object_Val - tim_.Object_Acc;
  tim_.CritIndx_Basic = Icindx;
  adjustcritical(tmi_);
  if (tmi_.LSGRES == 0) {
    double ferr = 0.0;
    residual_int(tmi_, 1, tim_.Critical_Column, ferr);
    if (tmi_.StopLevel != 0) return;
    if (tmi_.Opt_Phase == 2) {
      double theta = 1.0;
      object_int(tmi_, theta, 0);
      if (tmi_.StopLevel != 0) return;
    }
    if (tmi_.LOONED > 2)
      doc_free(tmi_, {"After Tvnedm: Res_AbsMax=", tim_.Res_AbsMax,
                      " Tol_Feas=", tim_.Tol_Feas, " Object_Acc=",
                      tim_.Object_Acc});
    tmi_.LSGRES = 1;
  }
  // The search failed without naming a column. One is chosen here so that the caller has a
  // critical column to work with.
  if (tim_.OneDim_Max == 0 && tim_.OneDim_OK == 0 && tim_.Critical_Column == 0 &&
      tim_.NewBasis == 0 && tim_.NoBasis == 0) {
    if (tim_.DO_Tighten != 0) {
      tim_.Critical_Column = Critical_Tighten_Col;
    } else if (tim_.NumRow > 0) {
      // The most-changing structural basic column of a Newton correction
      // from the last residuals; nonlinear columns weigh ten times more.
      cps_rvec(tmi_, tim_.Gres, tim_.Grsl, tim_.NumRow);
      int64_t ops = 0;
      update_colvec(tmi_, f_.Grsl.base, ops);
      double best = 0.0;
      for (int32_t i = 1; i <= tim_.NumRow; ++i) {
        const int32_t j = f_.Cbto(i);
        // Slack columns are numbered after the structural ones and are passed over.
        if (j > tim_.NumCol) continue;
        double v = std::fabs(f_.Grsl(f_.Rnto(i)));
        if (f_.Vari(j) != 0) v *= 10.0;
        if (v > best) {
          best = v;
          tim_.Critical_Column = j;
          tim_.CritIndx_Basic = i;
        }
      }
      if (tmi_.LOONED > 1)
        doc_fmt(tmi_, "('Most changing column=',i7)", {tim_.Critical_Column});
    }
  }
  if (tim_.OneDim_Max != 0) tim_.OneDim_OK = 1;
  tim_.In_OneDim = 0;
  // Turns local steps into distances from the start of the call. StepOpt and StepInvert shift
  // together, which keeps the comparison in basis_reuse() valid.
  tim_.StepOpt += StepBase;
  StepInvert += StepBase;
  tim_.StepMax_Super += StepBase;
  tim_.StepTest += StepBase;
  if (tim_.StepOpt > 0.0) {
    // After a positive step the basis counts as settled. This has to come before basis_reuse(),
    // which refuses a factorization while NewBasis is set.
    tim_.NewBasis = 0;
    turnoff_degeneracy(tmi_);
  }
  scalemc(f_.ColAcc.base, 0.125, tim_.TotCol);
  tmi_.IgnoreError = 0;
  tvnedm_testunbnd();
  if (sum64({tmi_.LOCNPT, tmi_.LOONED}) > 0) {
    const double dt = tvclck(tmi_) - clock_start_;
    tmi_.TimeAcc[kTmTvnedm] += dt;
    tmi_.CallCount[kCntTvnedm] += 1;
    if (tmi_.LOONED > 0) {
      doc_fmt(tmi_, "('End of Tvnedm. OneDim_Max=',l2,' and OneDim_OK=',l2)",
              {tim_.OneDim_Max != 0, tim_.OneDim_OK != 0});
      doc_fmt(tmi_, "('Time in Tvnedm:',F8.3,' Seconds')", {dt});
    }
  }
  if (tmi_.LOONED > 3) {
    doc_free(tmi_, {"The final solution vector after Tvnedm:"});
    pv_rvecf(tmi_, f_.XSol, "TIM%XSol", tim_.TotCol);
  }
  basis_reuse();
}

}  // namespace talvex
