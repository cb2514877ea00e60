// Tolerance tightening: Newton steps on the basic variables that bring the
// current point within a smaller feasibility tolerance and objective-error
// tolerance, with basis changes, cut steps and a return to an earlier
// phase when the point cannot be made feasible.
#include "tighten/tighten.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "constr/row_tolerance.h"
#include "intusr/runstate.h"
#include "intusr/transfers.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "optimize/optimize.h"
#include "redhess/redhess.h"
#include "superbasis/superbasis.h"
#include "tighten/tighten_internal.h"
#include "utilities/numeric.h"
#include "utilities/run_stats.h"
#include "tvffs/phase0.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

constexpr int kNoCriticalColumn = 19;  // a partial step without a blocking column
constexpr int32_t kContextTighten = 7;
constexpr int32_t kContextAfterTighten = 8;
constexpr int32_t kContinue = 22;

// Why the loop gave up.
enum class Reason { kNone, kInversions, kNoIncoming, kSlow };

class Tighten {
 public:
  Tighten(Talvex_Model_Info& tmi, int32_t& restart0, int32_t& restart1)
      : tmi_(tmi),
        tim_(*tmi.TIM),
        f_(*tmi.TIM_F),
        restart0_(restart0),
        restart1_(restart1),
        mxs1_(tmi.LMMXST == 1) {}

  void run();

 private:
  // States of the loop; kReturn: a raised stop level, leave at once.
  enum class State {
    kMeasures, kNewton, kStep, kTest, kAccepted, kZeroStep, kPartialStep,
    kRejected, kSlow, kFactorize, kFactorizeNow, kCut, kFailure,
    kConvergence, kEpilogue, kReturn
  };

  void doc(std::initializer_list<FmtArg> items) { doc_free(tmi_, items); }
  void doc_fmt(const char* format, std::initializer_list<FmtArg> items) {
    talvex::doc_fmt(tmi_, format, items);
  }
  bool stopped() const { return tmi_.StopLevel != 0; }
  bool nan_flag() const { return tmi_.NaN_Flag != 0 || tmi_.NaN_Reported != 0; }

  bool entry();
  void measures();
  void measure_traces();
  double error_estimate(const char* nan_line);
  bool evaluate_all();
  bool restore_rule() const;
  State restore_point(const char* nan_line);
  State error_measures();
  State newton();
  State step();
  State reduction_test();
  State accepted();
  State basis_change(bool zero);
  State no_incoming();
  State rejected();
  State slow();
  State factorize(bool prepare);
  State cut();
  State failure();
  State convergence();
  void epilogue();
  void end_of_call();
  bool phase1_slack_update();
  void lost_feasibility();
  void log_line();
  void force_headers();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  int32_t& restart0_;
  int32_t& restart1_;
  const bool mxs1_;  // exact piecewise-linear step, else the ratio test

  int32_t phase_in_ = 0;
  double clock_in_ = 0.0;
  bool moved_ = false, force_ = false;
  double ferold_ = 0.0, ferror_ = 0.0;
  double old_max_ = 0.0, old_sum_ = 0.0;
  bool infeas_ = false, objbad_ = false;
  int32_t ncon3_ = 0, nbadin_ = 0, noincoming_ = 0, nslack_ = 0;
  int32_t ncut_ = 0, ncuts_ = 0, oldcr_ = 0, bc_attempts_ = 0, log_count_ = 0;
  bool cut_mode_ = false, take_prev_ = false, slow_b_ = false;
  bool bad_point_ = false, lost_ = false;
  bool at_row_tolerance_ = false;  // accepted on the host's row tolerance
  Reason reason_ = Reason::kNone;
  double theta_ = 0.0;     // the step of the current trial
  double delta_ = 0.0;     // the move the blocking variable must make
  bool same_point_ = false;
  bool zero_step_ = false;  // the basis change follows a zero step
  int32_t zero_in_ = 0;     // entering column of that change, until factorized
  bool all_rows_ = false;   // the last evaluation covered every row
  int32_t requested_ = 0;   // InvertMode asked of the factorization
  bool is_update_ = false;  // it is an LU update with room
  // The previous, longer trial of a cut series.
  double prev_max_ = 0.0, prev_ferr_ = 0.0, prev_step_ = 0.0;
  // The current point is a longer trial taken untested, and no step has
  // passed the reduction test since.
  bool untested_start_ = false;
  // The current step was cut back after a failed evaluation.
  bool eval_cut_ = false;
  // The point of entry had every row's own value and the rows set aside
  // after the model within the limit (known after the first evaluation):
  // trials are held to that.
  bool within_limit_ = false, limit_known_ = false;
};

// Entry: the reasons, the immediate returns and the start of the loop.
bool Tighten::entry() {
  restart0_ = 0;
  restart1_ = 0;
  tim_.Tigh_NoMove = 1;
  tim_.Tigh_Same = 1;
  if (tmi_.LOCNPT > 0) {
    if (std::abs(tim_.Object_Acc) > tim_.Object_Tol) {
      doc_fmt("(' The tolerance on the current objective =',1p,e18.10)",
              {tim_.Object_Acc});
      doc_fmt("(' which is greater than the new level =',3x,1p,e18.10)",
              {tim_.Object_Tol});
    }
    if (tim_.Res_AbsMax > tim_.Tol_Feas) {
      doc_fmt("(' The current maximum residual =',8x,1p,e18.10)",
              {tim_.Res_AbsMax});
      doc_fmt("(' is greater than the Newton tolerance =',1p,e18.10)",
              {tim_.Tol_Feas});
    }
    doc({" so Tighten is called to produce a more accurate solution."});
  }
  if (tim_.Tighten_MinTol != 0) {
    if (tmi_.LOCNPT > 0)
      doc({" Tighten is not called. Was called with minimal tolerances in "
           "same point."});
    return false;
  }
  if (tmi_.TRACECNS != 0) {
    if (tmi_.LOCNPT > 0)
      doc({" Tighten is not called. The model is a TraceCNS model."});
    return false;
  }
  phase_in_ = tmi_.Opt_Phase;
  tim_.In_Tighten = 1;
  tmi_.Eval_Context = kContextTighten;
  if (tmi_.LOCNPT > 0 || tmi_.LOTIGH > 0) clock_in_ = tvclck(tmi_);
  tmi_.Opt_Phase = 0;
  if (tim_.Degenerate != 0) {
    moved_ = false;
    turnoff_degeneracy(tmi_);
  } else {
    moved_ = tim_.DO_Tighten == 0;
  }
  force_ = tim_.Tol_Feas <= 10.0 * tmi_.RTNWMI ||
           tim_.Object_Tol <= 10.0 * tim_.DObject_Slow || tim_.DO_Tighten != 0;
  if (force_ && tmi_.LOTIGH > 0) doc({"FORCE turned on in Tighten. Moved=", moved_});
  tim_.UpdtWeightDefined = 0;
  tmi_.LSGRES = 0;
  if (tmi_.LOTIGH > 1) {
    doc_fmt("(' Call of Tighten with Newton tolerance=',1P,E18.10)",
            {tim_.Tol_Feas});
    doc_fmt("('               and objective tolerance=',1P,E18.10)",
            {tim_.Object_Tol});
  }
  return true;
}

void Tighten::measures() {
  infeas_ = tim_.Res_AbsMax > tim_.Tol_Feas;
  objbad_ = std::abs(ferror_) > tim_.Object_Tol &&
            tim_.Res_AbsMax > tmi_.RTNWMI;
}

void Tighten::measure_traces() {
  if (tmi_.LOTIGH <= 1) return;
  doc_fmt("('        Maximum infeasibility=',1P,E18.10,' (Infeas=',L1,')')",
          {tim_.Res_AbsMax, infeas_});
  doc_fmt("(' Estimated error in objective=',1P,E18.10,' (Infeas=',L1,')')",
          {ferror_, infeas_});
}

// obj_error, with the line that names the place when it met a NaN.
double Tighten::error_estimate(const char* nan_line) {
  const double e = obj_error(tmi_);
  if (tmi_.NaN_Flag != 0) doc({nan_line});
  return e;
}

// Every row at the current point; false when the loop cannot go on (the
// caller tests the stop level).
bool Tighten::evaluate_all() {
  double fe = 0.0;
  residual_int(tmi_, 1, 0, fe);
  return !stopped() && !nan_flag();
}

// The old point is better than the trial.
bool Tighten::restore_rule() const {
  if (mxs1_)
    return tim_.Res_AbsSum > old_sum_ ||
           (!infeas_ && std::abs(ferror_) > std::abs(ferold_));
  return (infeas_ && tim_.Res_AbsMax > old_max_) ||
         (objbad_ && std::abs(ferror_) > std::abs(ferold_));
}

// XSol and X1Pt exchanged and the residuals of the old point afresh.
Tighten::State Tighten::restore_point(const char* nan_line) {
  if (tmi_.LOTIGH > 0) doc({"Swapping Xsol and X1Pt"});
  swap_rvec(tim_.XSol, tim_.X1Pt, f_.XSol, f_.X1Pt);
  tmi_.XusrCurrent = 0;
  tim_.StepMax_Column = 0.0;
  if (!evaluate_all()) return stopped() ? State::kReturn : State::kFailure;
  tmi_.LSGRES = 1;
  tvadjb(tmi_, 0);
  sumresid_int(tmi_);
  ferror_ = error_estimate(nan_line);
  return State::kEpilogue;  // means: restored
}

// (E) The error measures at the top of the loop.
Tighten::State Tighten::error_measures() {
  tim_.Incoming_Column = 0;
  ncon3_ = 0;
  if (tmi_.LSGRES == 0) {
    if (!evaluate_all()) return stopped() ? State::kReturn : State::kFailure;
    tmi_.LSGRES = 1;
    if (!limit_known_) {
      within_limit_ = point_within_limit(tmi_, true);
      if (stopped()) return State::kReturn;
      limit_known_ = true;
    }
  }
  tvadjb(tmi_, 0);
  sumresid_int(tmi_);
  ferror_ = error_estimate(
      "Obj_Error encountered NaN at start of OuterLoop in Tighten.");
  const int32_t m = tim_.NumRow;
  for (int32_t i = 1; i <= m; ++i) f_.Grsl(i) = -f_.Gres(i);
  measures();
  measure_traces();
  if (force_ || !moved_ || infeas_ || objbad_) {
    tim_.Tigh_Same = 0;
    force_ = false;
    return State::kNewton;
  }
  return State::kConvergence;
}

// (N) The Newton direction of the basic variables and its step length.
Tighten::State Tighten::newton() {
  const int32_t tot = tim_.TotCol;
  for (int32_t j = 1; j <= tot; ++j) f_.Tangent(j) = 0.0;
  int64_t ops = 0;
  update_colvec2brow(tmi_, f_.Grsl.at(1), f_.Tangent.at(1), ops);
  if (stopped()) return State::kReturn;
  if (tmi_.LOTIGH > 3) tvtidb(tmi_);
  old_max_ = tim_.Res_AbsMax;
  old_sum_ = tim_.Res_AbsSum;
  ferold_ = ferror_;
  {
    const double keep = tim_.Tol_Feas;
    tim_.Tol_Feas = std::max(std::min(keep, 0.1 * old_max_), tmi_.RTNWMI);
    docolacc(tmi_);
    tim_.Tol_Feas = keep;
    if (stopped()) return State::kReturn;
  }
  if (mxs1_) {
    tvmxs1(tmi_);
    if (stopped()) return State::kReturn;
  } else {
    tim_.StepMax_Super = 1.0;
    maxstep(tmi_, f_.XSol, 0, 1, 1);
    if (stopped()) return State::kReturn;
    if (tim_.DegLevel > 1) {
      tim_.DegLevel = 0;
      return State::kMeasures;
    }
  }
  for (int32_t j = 1; j <= tot; ++j) f_.X1Pt(j) = f_.XSol(j);
  theta_ = tim_.StepMax_Column;
  eval_cut_ = false;
  return State::kStep;
}

// (S) Move the basic variables by theta_ and measure the new point.
Tighten::State Tighten::step() {
  tim_.StepMax_Column = theta_;
  if (tmi_.LOTIGH > 1)
    doc_fmt("(' The maximal steplength=',1P,E18.10,' Critical variable=',I7)",
            {theta_, tim_.Critical_Column});
  if (mxs1_ ? theta_ <= 0.0 : theta_ <= tmi_.TinyTol) return State::kZeroStep;
  if (tmi_.LOTIGH > 0) doc({"Changing Xsol, StepMax_Column=", theta_});
  adjust_basic(tmi_, f_.Tangent.at(1), theta_);
  tmi_.XusrCurrent = 0;
  const int32_t m = tim_.NumRow;
  bool all = mxs1_ || theta_ >= 0.99 || ncon3_ > 2;
  if (all) {
    ncon3_ = 0;
  } else {
    ++ncon3_;
    for (int32_t i = 1; i <= m; ++i) f_.Grsl(i) = f_.Gres(i);
    all = ncut_ >= 1 || tim_.Tol_Feas <= 1000.0 * tmi_.RTNWMI;
  }
  // A row past RTMAXV at this trial is a failed step, not the host's
  // error: the step is cut back from the last point below. From a point
  // within the limit, so is a row's own value or an objective past it.
  double fe = 0.0;
  tmi_.OwnTrialPoint = within_limit_ ? 2 : 1;
  residual_int(tmi_, all ? 1 : 0, tim_.Critical_Column, fe);
  tmi_.OwnTrialPoint = 0;
  if (stopped()) return State::kReturn;
  if (nan_flag() || tmi_.Func_Error_Stop != 0) return State::kFailure;
  if (tmi_.Eval_Failed != 0) {
    doc({"EvalError is on after computing residuals"});
    const int32_t tot = tim_.TotCol;
    for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.X1Pt(j);
    tmi_.XusrCurrent = 0;
    // The failed evaluation cleared the sums; the residuals are still those
    // of the point just restored. The loop goes on, or gives up, from there.
    sumresid_int(tmi_);
    if (++ncut_ > 25) {
      reason_ = Reason::kSlow;
      return State::kFailure;
    }
    tim_.Critical_Column = 0;
    theta_ *= 0.75;
    eval_cut_ = true;
    return State::kStep;
  }
  if (!all) {
    // Linear rows follow the Newton model without an evaluation.
    const double factor = 1.0 - theta_;
    for (int32_t i = 1; i <= m; ++i)
      if (f_.Func(i) == 0) f_.Gres(i) = f_.Grsl(i) * factor;
    if (tmi_.LOTIGH > 0)
      doc({"Residual_Int has been called with lin=.false. Factor=", factor,
           " and ncon3=", ncon3_});
  }
  all_rows_ = all;
  tmi_.LSGRES = all ? 1 : 0;
  tvadjb(tmi_, tim_.Critical_Column);
  sumresid_int(tmi_);
  ferror_ = error_estimate("Obj_Error encountered NaN after move in Tighten.");
  for (int32_t i = 1; i <= m; ++i) f_.Grsl(i) = -f_.Gres(i);
  measures();
  measure_traces();
  if (tmi_.LOTIGH > 3) tvtidb(tmi_);
  if (take_prev_) {
    if (tmi_.LOTIGH > 0) doc({"Accepting previous point without test."});
    if (ncuts_ > 25) {
      reason_ = Reason::kSlow;
      return State::kFailure;
    }
    take_prev_ = false;
    untested_start_ = true;
    return State::kMeasures;
  }
  return theta_ > tmi_.SqrtEps ? State::kTest : State::kAccepted;
}

// (T) Is the reduction good enough?
Tighten::State Tighten::reduction_test() {
  bool reject = false;
  if (mxs1_) {
    if (tmi_.LOTIGH > 0) {
      doc({"Before Reduction test. Old_Res_AbsSum=", old_sum_,
           " Res_AbsSum=", tim_.Res_AbsSum});
      doc({"EDRes_AbsSum=", tim_.EDRes_AbsSum, " Moved=", moved_});
    }
    reject = tim_.Res_AbsSum > old_sum_ + 0.25 * tim_.EDRes_AbsSum;
  } else {
    if (tmi_.LOTIGH > 0) {
      doc({"Before Reduction test. Old_Res_AbsMax=", old_max_,
           " Res_AbsMax=", tim_.Res_AbsMax});
      doc({"RTNWMI=", tmi_.RTNWMI});
    }
    reject = tim_.Res_AbsMax > std::max(std::min(old_max_, tmi_.RTNWMI),
                                        old_max_ * (1.0 - theta_ / 3.0));
  }
  if (!infeas_) {
    if (moved_ && !objbad_) {
      tmi_.LSINVN = 0;
      return State::kConvergence;
    }
    if (tmi_.LOTIGH > 0)
      doc({"Before Reduction test. Ferold=", ferold_, " Ferror=", ferror_});
    const double share = mxs1_ ? theta_ / 2.0 : theta_ / 3.0;
    if (objbad_ && std::abs(ferror_) > std::abs(ferold_) * (1.0 - share))
      reject = true;
  }
  const double actual =
      mxs1_ ? old_sum_ - tim_.Res_AbsSum : old_max_ - tim_.Res_AbsMax;
  const double predicted = mxs1_ ? -tim_.EDRes_AbsSum : old_max_ * theta_;
  tim_.NonLin_Jac = actual < (1.0 - tmi_.RVNLMX) * predicted ||
                    actual > (1.0 + tmi_.RVNLMX) * predicted;
  return reject ? State::kRejected : State::kAccepted;
}

// (A) An accepted step.
Tighten::State Tighten::accepted() {
  tmi_.LSINVN = 0;
  untested_start_ = false;
  if (theta_ < 1.0) {
    if (!moved_) {
      if (theta_ >= 0.5)
        moved_ = true;
      else if (theta_ > 0.001 && !infeas_)
        moved_ = !objbad_;
    }
    if (cut_mode_) {
      if (tmi_.LOTIGH > 0) {
        doc({"Before Mcut tests. Ncuts=", ncuts_, " Mcuts=", 25});
        doc({"Oldcr=", oldcr_, " StepMax_Column=", theta_});
      }
      if (ncuts_ > 50) {
        reason_ = Reason::kSlow;
        return State::kFailure;
      }
      if (ncut_ >= 1) {
        if ((oldcr_ == 0 && ncuts_ <= 25) || ncut_ <= 2 || theta_ > 0.03) {
          if (tmi_.LOTIGH > 0)
            doc({"Cuting succesful. Reinvert. Oldcr=", oldcr_, " Ncut=", ncut_,
                 " Ncuts=", ncuts_, " Mcuts=", 25});
          if (oldcr_ == 0) {
            tim_.InvertMode = kInvBCLrg;
            slow_b_ = false;
          } else {
            tim_.InvertMode = kInvInLrg;
            tim_.Critical_Column = oldcr_;
          }
          ncuts_ += ncut_;
          ncut_ = 0;
          return State::kFactorize;
        }
        reason_ = Reason::kSlow;
        return State::kFailure;
      }
    }
    // A step cut back after failed evaluations is not held by a basic
    // variable: none leaves the basis, and the step counts as a full one
    // with its cuts.
    if (!(eval_cut_ && tim_.Critical_Column == 0)) return State::kPartialStep;
    ncuts_ += ncut_;
    ncut_ = 0;
  }
  if (ncuts_ > 25) {
    reason_ = Reason::kSlow;
    return State::kFailure;
  }
  if (moved_) return State::kNewton;
  moved_ = true;
  return State::kMeasures;
}

// (K) The blocking variable leaves the basis; zero: after a zero step.
Tighten::State Tighten::basis_change(bool zero) {
  zero_step_ = zero;
  if (tim_.Critical_Column == 0) {
    doc({"Tighten: a step limited by a basic variable without a critical "
         "column."});
    tvsyse(tmi_, kNoCriticalColumn, true);
    return State::kReturn;
  }
  if (zero) {
    tim_.StepMax_Column = 0.0;
    theta_ = 0.0;
    adjustcritical(tmi_);
    delta_ = -f_.Tangent(tim_.Critical_Column);
    same_point_ = true;
  } else {
    delta_ = -(1.0 - theta_) * f_.Tangent(tim_.Critical_Column);
    same_point_ = false;
  }
  // tvffsi leaves its pivot-row multipliers in USol: let them land in the
  // scratch copy so that the multipliers survive.
  swap_rvec(tim_.USol, tim_.Grsl, f_.USol, f_.Grsl);
  tvffsi(tmi_, true, true, same_point_, bad_point_, false, delta_);
  swap_rvec(tim_.USol, tim_.Grsl, f_.USol, f_.Grsl);
  if (stopped()) return State::kReturn;
  if (tim_.Incoming_Column > 0) {
    zero_in_ = zero ? tim_.Incoming_Column : 0;
    return State::kFactorize;
  }
  return no_incoming();
}

// (K) No column can enter for the blocking variable.
Tighten::State Tighten::no_incoming() {
  if (tmi_.LSINVN == 0) {
    ++noincoming_;
    tim_.InvertMode = kInvReinvert;
    tim_.Critical_Column = 0;
    tim_.CritIndx_Basic = 0;
    if (noincoming_ > 5) {
      reason_ = Reason::kNoIncoming;
      return State::kFailure;
    }
    return State::kFactorizeNow;
  }
  ++nbadin_;
  if (tmi_.LOTIGH > 0) doc({"Increasing Nbadin to", nbadin_});
  if (nbadin_ > 5 || (zero_step_ && mxs1_)) {
    reason_ = Reason::kNoIncoming;
    return State::kFailure;
  }
  if (zero_step_) {
    adjust_tol_piv_deg(tmi_, 2.0 * std::abs(delta_));
    return State::kMeasures;
  }
  if (tim_.Tol_Feas < old_max_) {
    reason_ = Reason::kNoIncoming;
    return State::kFailure;
  }
  return State::kSlow;
}

// (R) A rejected step.
Tighten::State Tighten::rejected() {
  if (tmi_.LOTIGH > 0) doc({"After BCLoop: LSINVN=", tmi_.LSINVN != 0});
  if (tmi_.LSINVN == 0) {
    if (restore_rule()) {
      tim_.NumSup = 0;
      const State s =
          restore_point("Obj_Error encountered NaN after BCLoop in Tighten.");
      if (s != State::kEpilogue) return s;
    } else if (tmi_.LOTIGH > 0) {
      doc({"Using the new point for inversion."});
    }
    tim_.InvertMode = kInvReinvert;
    return State::kFactorizeNow;
  }
  return cut_mode_ ? State::kCut : State::kSlow;
}

// (W) Slow progress with fresh factors.
Tighten::State Tighten::slow() {
  if (tmi_.LOTIGH > 0) {
    doc({"Slow with LSINVN .true. Old_Res_AbsMax=", old_max_, " RTNWMI=",
         tmi_.RTNWMI});
    doc({"     Tol_Feas=", tim_.Tol_Feas, " Critical_Column=",
         tim_.Critical_Column});
  }
  if (restore_rule()) {
    const State s = restore_point(
        "Obj_Error encountered NaN after restoring previous point in "
        "Tighten.");
    if (s != State::kEpilogue) return s;
    ncon3_ = 0;
    ferror_ = ferold_;
    measures();
    if (tmi_.LOTIGH > 1) {
      doc({" The previous point was restored."});
      measure_traces();
    }
  }
  // A slack enters for the row with the largest dual-weighted residual.
  if (nslack_ < 5) {
    const int32_t m = tim_.NumRow, n = tim_.NumCol;
    const double dfmax = tim_.Object_Tol;
    double best = dfmax;
    int32_t irowcr = 0;
    for (int32_t i = 1; i <= m; ++i) {
      const double e = std::abs(f_.USol(i) * f_.Gres(i));
      if (e > best) {
        best = e;
        irowcr = i;
      }
    }
    if (tmi_.LOTIGH > 2) {
      doc({"Trying to remove large duals. Nslack=", nslack_});
      doc({"Irowcr=", irowcr, " and Dfmax=", dfmax});
      if (irowcr != 0) doc({"Basc(", n + irowcr, ")=", f_.Basc(n + irowcr)});
    }
    if (irowcr != 0 && f_.Basc(n + irowcr) != 2) {
      tim_.Incoming_Column = n + irowcr;
      int64_t ops = 0;
      update_column(tmi_, tim_.Incoming_Column, f_.UpdtCol.at(1), false, ops);
      if (stopped()) return State::kReturn;
      double nmax = 0.0;
      for (int32_t i = 1; i <= m; ++i)
        nmax = std::max(nmax, std::abs(f_.UpdtCol(i)));
      const double threshold =
          nmax <= 1.0 ? std::max(0.9 * nmax, tmi_.RTPIVA) : std::sqrt(nmax);
      double dxmax = 0.0;
      int32_t leaving = 0;
      for (int32_t k = 1; k <= m; ++k) {
        const double piv = std::abs(f_.UpdtCol(f_.Rnto(k)));
        if (!(piv > threshold)) continue;
        const int32_t c = f_.Cbto(k);
        if (std::abs(f_.Tangent(c)) > dxmax) {
          dxmax = std::abs(f_.Tangent(c));
          leaving = k;
          tmi_.Pivot_Last = piv;
        }
      }
      if (leaving != 0) {
        tim_.Critical_Column = f_.Cbto(leaving);
        tim_.CritIndx_Basic = leaving;
      }
      if (tmi_.LOTIGH > 2) {
        doc({"Incoming_Column=", tim_.Incoming_Column, " Critical_Column=",
             leaving != 0 ? tim_.Critical_Column : 0, " maxpiv=", threshold});
        doc({"Dxmax=", dxmax, " and RVFPIV=", tmi_.Pivot_Last});
      }
      if (leaving != 0) {
        tim_.UpdtWeightDefined = 0;
        ++nslack_;
        tim_.CritIndx_Super = 0;
        tim_.InvertMode = kUpdBCOKSp;
        moved_ = false;
        turnoff_degeneracy(tmi_);
        return State::kFactorize;
      }
      tim_.Incoming_Column = 0;
    }
  }
  if (old_max_ > tmi_.RTNWMI && slow_b_) {
    if (tmi_.LOTIGH > 0) doc({"Slow convergence B"});
    const double cut = 1.0 - theta_ / 4.0;
    if (!infeas_ && !objbad_) return State::kConvergence;
    if ((!infeas_ && objbad_ && std::abs(ferror_) > cut * std::abs(ferold_) &&
         tim_.Res_AbsMax > old_max_) ||
        (infeas_ && tim_.Res_AbsMax > cut * old_max_ &&
         tim_.Res_AbsMax > old_max_)) {
      reason_ = Reason::kSlow;
      return State::kFailure;
    }
    tmi_.LSINVN = 0;
    tim_.InvertMode = kInvReinvert;
    return State::kNewton;
  }
  tim_.InvertMode = kInvBCLrg;
  return State::kFactorize;
}

// (F) The factorization; prepare: a requested change (F1) first.
Tighten::State Tighten::factorize(bool prepare) {
  is_update_ = false;
  if (prepare) {
    const int32_t mode = tim_.InvertMode;
    is_update_ = mode >= 1 && mode <= kNumInvertActions && inv_update[mode] &&
                 tim_.Incoming_Column > 0 && lu_update_space(tmi_);
    if (mode == kInvBCLrg) {
      bad_point_ = true;
      if (tmi_.LOTIGH > 0) doc({"BadPoint turned on."});
    }
  }
  requested_ = tim_.InvertMode;
  const int32_t zero_in = prepare ? zero_in_ : 0;
  zero_in_ = 0;
  tmi_.Inv_FromOneDim = 0;
  // Every nonbasic is priced: after an exchange the driver offers new
  // superbasics (or claims optimality) from these reduced gradients.
  invertandredgrad(tmi_, tim_.NumCol);
  if (stopped()) return State::kReturn;
  if (nan_flag() || tmi_.TUM->TestLarge_Done != 0) return State::kFailure;
  if (tim_.InvertMode == kInvBCLrg) tim_.Cnt_ItrReinv = 0;
  tim_.UpdtWeightDefined = 0;
  if (tim_.NumLargePiv > 0) {
    tim_.NumSup = 0;
    tim_.Tigh_BasChng = 1;
  }
  if (tim_.NewBasis != 0 || tim_.Cnt_BasChng > 1) {
    tim_.Tigh_NoMove = 0;
    increment_iter(tmi_);
    callf_progress(tmi_);
    if (stopped()) return State::kReturn;
    ++nbadin_;
    if (tmi_.LOTIGH > 0)
      doc({"Inversion failure. NewBasis=", tim_.NewBasis != 0,
           " Cnt_BasChng=", tim_.Cnt_BasChng, " Nbadin=", nbadin_});
    if (nbadin_ > 5) {
      reason_ = Reason::kInversions;
      return State::kFailure;
    }
  }
  if (tim_.Cnt_BasChng == 1) {
    if (tim_.Src_Mode == 4 || tim_.Src_Mode == 5)
      rhes_update_std(tmi_, tim_.Old_Rgra_OK != 0 ? tim_.New_Rgra_OK == 0
                                                  : true);
    if (stopped()) return State::kReturn;
    int32_t ir = 0;
    superbasis_delete(tmi_, ir);
    if (stopped()) return State::kReturn;
    tim_.Tigh_BasChng = 1;
  }
  if (!is_update_) {
    if (log_count_ < 5) {
      ++log_count_;
    } else {
      log_line();
      if (stopped()) return State::kReturn;
      log_count_ = 0;
    }
  }
  if (stop_test(tmi_)) return State::kFailure;
  // The LU update refused the change after a zero step and the inversion
  // took it back: no column could enter.
  if (zero_in > 0 && f_.Basc(zero_in) != 2) return no_incoming();
  if (requested_ != kInvBCLrg) return State::kMeasures;
  slow_b_ = tim_.Cnt_BasChng == 0;
  if (tim_.Cnt_BasChng != 0) {
    nbadin_ = std::max(nbadin_ - 1, 0);
    ++bc_attempts_;
    if (bc_attempts_ <= 5) ncuts_ = 0;
    if (bc_attempts_ <= 2) return State::kMeasures;
  }
  if (!cut_mode_) {
    cut_mode_ = true;
    if (tmi_.LOTIGH > 0) {
      doc({"** We will now try to cut the step."});
      doc({"LSGRES=", tmi_.LSGRES != 0});
    }
  }
  return State::kMeasures;
}

// The tightening's log line after every sixth factorization.
void Tighten::log_line() {
  increment_iter(tmi_);
  tvadjb(tmi_, 0);
  sumresid_int(tmi_);
  const double e2 = phase_in_ == 1 ? sumlargeres(tmi_) : 0.0;
  logheader(tmi_);
  const char mark = tmi_.Log_Mark;
  fmt_work(tmi_, "(I8,A3,I1,8x,1p,e18.10,15x,1p,e9.1)",
           {tmi_.IterCount, std::string_view(&mark, 1), 0,
            tim_.Res_AbsSum + e2, tim_.StepMax_Column});
  const int32_t freq = std::max(tmi_.LFILOG, 1);
  if (tmi_.IterCount % freq == 0)
    tv2sdoc(tmi_, 1);
  else
    tv2doc(tmi_, 1);
  callf_progress(tmi_);
  tmi_.Log_Mark = ' ';
}

// (Q) Cut the rejected step by a quadratic model of the largest residual.
Tighten::State Tighten::cut() {
  if (tmi_.LOTIGH > 0) doc({"Cuting. Ncut=", ncut_, " Accumulated=", ncuts_});
  const int32_t tot = tim_.TotCol;
  for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.X1Pt(j);
  tmi_.XusrCurrent = 0;
  if (ncut_ > 9) {
    tmi_.LSGRES = 0;
    reason_ = Reason::kSlow;
    return State::kFailure;
  }
  const double r0 = old_max_, r1 = tim_.Res_AbsMax;
  // The cut trial lies between the longer one and the start. The longer
  // trial is taken after all, untested, where it is the better of the two.
  // Where it is the worse, it is taken from a series that started at a
  // point that passed the reduction test, and from a series that started at
  // a trial so taken only while its largest residual stays within
  // TOL_FEAS_MAX: a chain of such acceptances, each series starting where
  // the last one ended, walks the point away from feasibility.
  const double loss_limit = tmi_.RTNWMA;
  auto between = [](double x, double a, double b) {
    return std::min(a, b) < x && x < std::max(a, b);
  };
  auto take_longer = [&](double cut, double longer, double start,
                         double longer_res) {
    return between(cut, longer, start) &&
           (longer < cut || !untested_start_ || longer_res <= loss_limit);
  };
  if (ncut_ >= 1) {
    if (tmi_.LOTIGH > 0) doc({"Testing old point"});
    const bool by_res = take_longer(r1, prev_max_, r0, prev_max_);
    const bool by_obj = !infeas_ && take_longer(std::abs(ferror_), prev_ferr_,
                                                std::abs(ferold_), prev_max_);
    if (by_res || by_obj) {
      if (tmi_.LOTIGH > 0)
        doc({by_res ? "Old point accepted - Infeasibility"
                    : "Old point accepted - Obj error"});
      theta_ = prev_step_;
      tim_.Critical_Column = ncut_ == 1 ? oldcr_ : 0;
      ncuts_ += ncut_;
      ncut_ = 0;
      take_prev_ = true;
      return State::kStep;
    }
  }
  prev_max_ = r1;
  prev_ferr_ = std::abs(ferror_);
  prev_step_ = theta_;
  ++ncut_;
  if (ncut_ == 1) oldcr_ = tim_.Critical_Column;
  const double a = (r1 - (1.0 - theta_) * r0) / (theta_ * theta_);
  double thopt = 0.5 * std::min(theta_, r0 / a);
  const double fopt = a * thopt * thopt + (1.0 - thopt) * r0;
  if (tmi_.LOTIGH > 0) doc({"A=", a, " Thopt=", thopt, " Fopt=", fopt});
  thopt = std::max(thopt, 0.25 * theta_);
  if (mxs1_) tim_.EDRes_AbsSum *= thopt / theta_;
  theta_ = thopt;
  tim_.Critical_Column = 0;
  return State::kStep;
}

// (X) The loop gives up.
Tighten::State Tighten::failure() {
  const bool rows = tim_.NumRow > 0;
  if (tim_.Res_AbsMax <= tmi_.RTNWMI) {
    if (sum64({tmi_.LOTIGH, tmi_.LOCNPT}) > 0)
      doc({"Feasible but slow convergence."});
    if (!moved_ && tim_.DO_Tighten != 0) {
      tim_.Lim_SpcLin = special_linesearch_end(tmi_);
      if (tmi_.LOCNPT > 0 || tmi_.LORHES > 0)
        doc({"Turning Special Linesearch on from tighten."});
    }
    if (rows) tim_.Tol_Feas *= 2.0;
    return State::kConvergence;
  }
  // Phase 1 of this model has ended twice on the host's row tolerance,
  // the second time after phase 2 had lost that point once, or phase 2
  // loses a point within it again at the objective value of its first
  // loss (phase 0 took the point back as it was): its rows do not come
  // closer than that (a range of 1e-9 beside a column fixed at its start).
  // Residuals within that tolerance are then the accuracy of the point,
  // not a loss of it, and this is as tight as it gets here.
  if (rows && phase_in_ == 2) {
    const bool within = residuals_within_row_tolerance(tmi_);
    if (stopped()) return State::kReturn;
    if (within && tim_.Lost_At_Row_Tol == 1 &&
        std::fabs(tim_.Object_Val - tim_.Lost_Object) <=
            tmi_.RTNWMI * tim_.Object_Size)
      tim_.Lost_At_Row_Tol = 2;
    if (within && rows_stop_at_row_tolerance(tmi_)) {
      if (sum64({tmi_.LOTIGH, tmi_.LOCNPT}) > 0)
        doc({"Residuals within the row tolerance of phase 1."});
      tim_.Tol_Feas = std::max(tim_.Tol_Feas, tim_.Res_AbsMax);
      at_row_tolerance_ = true;
      return State::kConvergence;
    }
    if (within) {
      tim_.Lost_At_Row_Tol = 1;
      tim_.Lost_Object = tim_.Object_Val;
    }
  }
  if (rows)
    tim_.Tol_Feas =
        std::max(std::min(tim_.Tol_Feas, 0.5 * old_max_), tmi_.RTNWMI);
  if (tmi_.LOTIGH > 1) {
    switch (reason_) {
      case Reason::kInversions:
        doc({" Several inversions have failed."});
        break;
      case Reason::kNoIncoming:
        doc({" An inversion is needed, but there is no suitable incoming "
             "variable."});
        break;
      case Reason::kSlow:
        doc_fmt("(' Failure - convergence too slow.')", {});
        break;
      case Reason::kNone:
        break;
    }
    doc_fmt("(' Switch to phase-1 with Tol_Feas=',1P,E18.10)",
            {tim_.Tol_Feas});
  }
  lost_ = true;
  increment_iter(tmi_);
  return State::kEpilogue;
}

// (Y) The point meets the tolerances: the objective afresh.
Tighten::State Tighten::convergence() {
  tim_.Object_Acc = ferror_;
  if (phase_in_ == 1) {
    tim_.Obj_Part = sumlargeres(tmi_);
    tim_.Object_Val = std::max(0.0, tim_.Object_Acc) + tim_.Obj_Part;
    tim_.DObject_Avrg = tim_.Object_Val;
  } else {
    // The objective is read from the host-numbered point: bring it up to
    // date with the slacks the residuals moved.
    update_xusr(tmi_);
    if (stopped()) return State::kReturn;
    double step_factor = 1.0;
    tim_.Obj_Part = object_int(tmi_, step_factor, 0);
    if (stopped()) return State::kReturn;
    tim_.Object_Val = tim_.Obj_Part + tim_.Object_Acc;
  }
  tim_.Object_Size = std::max(1.0, std::abs(tim_.Object_Val));
  tim_.DObject_Slow = tmi_.RTOBJR * tim_.Object_Size;
  tim_.Object_TolMin = tim_.Object_Size * (phase_in_ == 1
                                               ? tim_.Object_Tol_Fac_P1
                                               : tim_.Object_Tol_Fac_P2);
  if (tmi_.LOTIGH > 1) {
    doc_fmt("(' Tighten converged. Objective=',1P,E20.12)", {tim_.Object_Val});
    doc_fmt("('               Error Estimate=',1P,E20.12)", {ferror_});
  }
  turnoff_degeneracy(tmi_);
  return State::kEpilogue;
}

void Tighten::force_headers() {
  tmi_.LogLines = tmi_.LFLOG + 1;
  tmi_.ScreenLines = tmi_.LFSUMM + 1;
}

// (Z) Fresh factors, the phase back, the nonbasic list and the statistics.
void Tighten::epilogue() {
  bool skip = false;
  if (tmi_.LSINVN == 0) {
    tim_.InvertMode = kInvReinvert;
    tim_.Critical_Column = 0;
    tim_.CritIndx_Basic = 0;
    tmi_.Inv_FromOneDim = 0;
    invertandredgrad(tmi_, tim_.NumCol);
    if (stopped()) return;
    // The phase comes back before anything else, so that a discontinuity
    // found here is not taken for a loss of feasibility.
    skip = nan_flag() || tmi_.TUM->TestLarge_Done != 0;
    if (skip) tmi_.Opt_Phase = phase_in_;
  }
  if (!skip) {
    tim_.OneDim_Max = 0;
    if (tmi_.LOTIGH > 0)
      doc_fmt("(' Time in Tighten:',f8.3,' Seconds')",
              {tvclck(tmi_) - clock_in_});
    tim_.New_Rgra_OK = tmi_.LSINVN != 0 ? 1 : 0;
    tmi_.Opt_Phase = phase_in_;
    if (tmi_.LOTIGH > 0)
      doc({"End of Tighten: NumSup=", tim_.NumSup, " LSGRES=",
           tmi_.LSGRES != 0, " LSINVN=", tmi_.LSINVN != 0});
    docolacc(tmi_);
    if (stopped()) return;
    if (tim_.NumSup == 0) {
      // The nonbasic list in its standard order, the reduced gradients
      // carried along.
      const int32_t nnb =
          std::min(tim_.TotCol - tim_.NumRow, f_.Rgra.size());
      expand(f_.Rgra.at(1), f_.Rgre.at(1), f_.Rgfr.at(1), nnb);
      initializergfr(tmi_);
      if (stopped()) return;
      compress(f_.Rgra.at(1), f_.Rgre.at(1), f_.Rgfr.at(1), nnb);
      tim_.Tigh_NoMove = 0;
      increment_iter(tmi_);
      callf_progress(tmi_);
      if (stopped()) return;
    }
  }
  if (tmi_.LOCNPT > 0) {
    ++tmi_.CallCount[kCntTighten];
    tmi_.TimeAcc[kTmTighten] += tvclck(tmi_) - clock_in_;
  }
  if (nan_flag() || tmi_.IntStat != kContinue) return;
  tmi_.Eval_Context = kContextAfterTighten;
  tim_.In_Tighten = 0;
  tim_.DO_Tighten = 0;
  if (lost_)
    lost_feasibility();
  else
    end_of_call();
}

// (Z5) The point meets the tolerances.
void Tighten::end_of_call() {
  tim_.Tighten_MinTol =
      tim_.Tol_Feas <= tmi_.RTNWMI || at_row_tolerance_ ? 1 : 0;
  if (tmi_.LOCNPT > 0 && tim_.Tigh_Same == 0)
    doc({" Tighten produced a new and more accurate solution."});
  if (tmi_.Opt_Phase == 1) {
    if (!phase1_slack_update()) return;
  }
  tim_.InvertMode = kInvReinvert;
  if (tim_.Tigh_NoMove != 0 && tmi_.LOCNPT > 0) {
    doc({tim_.Tigh_Same == 0 ? " A different solution was found."
                             : " The old solution satisfied the stricter "
                               "criteria."});
    doc_fmt("(' Tolerance on objective =',1p,e18.10)", {tim_.Object_Acc});
  }
}

// Phase 1: the slack update may find the point feasible and move on to
// phase 2. False: the call ends here.
bool Tighten::phase1_slack_update() {
  int32_t stop = lost_ ? 1 : 0;
  tvupsl(tmi_, stop);
  if (stopped() || stop != 0) return false;
  const int32_t st = tmi_.IntStat;
  if (st >= 1 && st <= 26 && stat_done[st] != 0) return false;
  if (tmi_.Opt_Phase == 2) {
    restart1_ = 1;
    if (tmi_.TUM_F->Xmrg.associated()) clear_rvec(tmi_, tmi_.TUM->Xmrg);
    return false;
  }
  return true;
}

// (Z6) Feasibility was lost: relaxed slacks back to their bounds and a
// restart from phase 0.
void Tighten::lost_feasibility() {
  if (tim_.SlackStatusCount > 0) {
    const int32_t m = tim_.NumRow, n = tim_.NumCol;
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t st = f_.SlackStatus(i);
      if (st == kSlackOriginal) continue;
      const int32_t s = n + i;
      if (st >= kSlackNegBasic && st <= kSlackPosBasic) {
        f_.Xmin(s) = f_.Omin(s);
        f_.Xmax(s) = f_.Omax(s);
      }
      // A slack outside its bounds goes onto the violated one; its row's
      // residual takes the move.
      const double x = f_.XSol(s);
      const double y = std::min(std::max(x, f_.Xmin(s)), f_.Xmax(s));
      if (y != x) {
        f_.XSol(s) = y;
        f_.Gres(i) += y - x;
      }
      f_.SlackStatus(i) = kSlackOriginal;
    }
    tim_.SlackStatusCount = 0;
    initializergfr(tmi_);
    if (stopped()) return;
  }
  if (tmi_.LOCNPT > 0) {
    doc({" Tighten did not converge."});
    doc({" Restart the procedure from a new first feasible solution."});
  }
  if (phase_in_ == 2) {
    tim_.Tol_Feas_Max_P2 = tim_.Tol_Feas;
    tim_.Safe_Obj =
        std::min(tim_.Safe_Obj, tim_.Object_Val - 0.02 * tim_.Object_Size);
    free_work(tmi_, {""});
    tv2sdoc(tmi_, 1);
    free_work(tmi_, {" ** Loss of feasibility while tightening tolerances - "
                     "Return to phase 0."});
    tv2sdoc(tmi_, 1);
    force_headers();
  } else if (phase_in_ == 1) {
    tim_.Tol_Feas_Max_P1 = tim_.Tol_Feas;
    tim_.Safe_Sinf = std::min(tim_.Safe_Sinf, 0.98 * tim_.Object_Val);
    if (sum64({tmi_.LORHES, tmi_.LOCNPT, tmi_.LOTIGH}) > 0)
      doc({"Safe_Sinf redefined as", tim_.Safe_Sinf, ". Tol_Feas_Max_P1=",
           tim_.Tol_Feas_Max_P1});
  }
  restart0_ = 1;
  tmi_.Opt_Phase = 0;
}

void Tighten::run() {
  if (!entry()) return;
  State s = State::kMeasures;
  while (s != State::kEpilogue && s != State::kReturn) {
    switch (s) {
      case State::kMeasures: s = error_measures(); break;
      case State::kNewton: s = newton(); break;
      case State::kStep: s = step(); break;
      case State::kTest: s = reduction_test(); break;
      case State::kAccepted: s = accepted(); break;
      case State::kZeroStep: s = basis_change(true); break;
      case State::kPartialStep: s = basis_change(false); break;
      case State::kRejected: s = rejected(); break;
      case State::kSlow: s = slow(); break;
      case State::kFactorize: s = factorize(true); break;
      case State::kFactorizeNow: s = factorize(false); break;
      case State::kCut: s = cut(); break;
      case State::kFailure: s = failure(); break;
      case State::kConvergence: s = convergence(); break;
      case State::kEpilogue:
      case State::kReturn: break;
    }
  }
  if (s == State::kEpilogue) epilogue();
  // Whatever way the call ends (a stop, a NaN, a status other than
  // Continue), the phase of the iteration and the loop flag are left as the
  // driver expects them: a restart from phase 0 keeps phase 0, and a passage
  // to phase 2 made by the phase-1 slack update stays even when a stop
  // follows it; only the loop's own phase 0 goes back to the entry phase.
  if (restart0_ == 0 && tmi_.Opt_Phase == 0) tmi_.Opt_Phase = phase_in_;
  tim_.In_Tighten = 0;
}

}  // namespace

void decreasetolerances(Talvex_Model_Info& tmi, int32_t& restart0,
                        int32_t& restart1) {
  Tighten(tmi, restart0, restart1).run();
}

}  // namespace talvex
