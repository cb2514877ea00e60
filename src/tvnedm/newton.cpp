// Newton restoration of feasibility at a trial step of the one-dimensional
// search, its rate test and the rate-based refactorization decision.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "constr/row_tolerance.h"
#include "intusr/runstate.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "tvnedm/onedim.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// All texts are padded to 15 characters; a changed one should keep that width so that printed
// columns stay aligned.
const char* const kNewtonReturnText[7] = {
    "Undefined      ", "Converged      ", "Iteration Limit", "Residuals Slow ",
    "Error term Slow", "Eval Error     ", "Step Cut twice "};

namespace {

constexpr int kErrCriticalValue = 12366;
constexpr int kErrAtBoundNoCritical = 12367;
constexpr int32_t kBasic = 2;
constexpr int32_t kMaxStepLengths = 5;
constexpr double kWidenedStep = 1.0099999904632568;  // 1.01 in single precision

// Called only for a search that did not converge; a code without its own case gets the text of the
// double cut.
const char* failure_line(int32_t code) {
  switch (code) {
    case kNwtIterLimit:
      return "Newton failed - The iteration count was exceeded";
    case kNwtResidualSlow:
      return "Newton failed - The residual convergence is too slow";
    case kNwtErrorSlow:
      return "Newton failed - The error convergence is too slow";
    case kNwtEvalError:
      return " Newton failed - Function Evaluation Error.";
    default:
      return " Newton failed - Large Steplength cut twice.";
  }
}

// Every relaxed slack is back within the feasibility tolerance of its
// bounds: the slack update after the search passes to phase 2 there.
bool phase1_ends(const Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  // With LSSQRS set the slack test is skipped and the point never counts as the end of phase 1.
  if (tmi.LSSQRS != 0) return false;
  for (int32_t i = 1; i <= m.NumRow; ++i)
    if (relaxed_violation(tmi, i) > m.Tol_Feas_Slack) return false;
  return true;
}

}  // namespace

// Judges whether convergence is too slow to continue; on true, ReturnType holds kind. CRat_Act
// keeps the worst ratio seen at the current step length, so one bad iteration still counts after
// better ones. The caller floors prev at its tolerance, which keeps a tiny earlier value from
// blowing up the ratio.
bool OneDimSearch::ratetest(double cur, double prev, double target,
                            int32_t kind) {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  const double rate = cur / prev;
  CRat_Act = std::max(CRat_Act, rate);
  if (tmi_.LONEWT > 0)
    doc_free(tmi_, {kind == kNwtResidualSlow ? "Residuals: CurRate =" :
                                               "Error:     CurRate =",
                    rate, " CRat_Act=", CRat_Act, " AtBound=", AtBound,
                    " and SuperAtBound=", SuperAtBound});
  if (CRat_Act <= CratB_Limit) return false;
  // The CNS trace tolerates the slowest rate. At a bound a fixed 0.66 applies, because the limit
  // from newton_start can be much stricter.
  double limit = tmi_.TRACECNS != 0          ? 0.8
                 : AtBound || SuperAtBound ? 0.66
                                           : CRat_Limit;
  const int32_t left = NewtonLimit - tim.Cnt_NwtIt_Cur;
  // Callers pass cur above target, so the power is below 1. With target/cur = 0.25 and left = 7 it
  // is 0.25^0.25, about 0.71, which relaxes a limit of 0.66; with left = 3 it is 0.5 and changes
  // nothing there. A negative left is skipped since the exponent would divide by zero or change
  // sign.
  if (left >= 0) {
    // The rate that still reaches the target in the remaining iterations.
    limit = std::max(limit, std::pow(target / cur, 2.0 / static_cast<double>(left + 1)));
  }
  if (!(CRat_Act > limit)) return false;
  ReturnType = kind;
  return true;
}

// Returns true when the factors should be renewed before the next trial step, and otherwise may
// shorten StepNew. It assumes that the rate grows in proportion to the distance from StepInvert.
// With StepInvert 0, t 1, CratA_Target 0.5 and r 0.2, reach is 2.5; for Alpha 4 that beats sqrt(4)
// = 2, so StepNew is capped at 2.5 and the factors are kept.
bool OneDimSearch::reinvert_from_rate() {
  const double r = CRat_Act;
  const double t = tim_.StepTest;
  // Below a rate of 0.01 the quotient CratA_Target / r would be huge, so the plain growth factor
  // Alpha is used instead.
  const double reach = r <= 0.01 ? t * Alpha
                                 : StepInvert + std::max(1.1, CratA_Target / r) *
                                                    (t - StepInvert);
  if (reach > std::sqrt(Alpha) * t) {
    StepNew = std::min(StepNew, reach);
    return false;
  }
  const double ratio = (StepNew - StepInvert) / (t - StepInvert);
  // The rate is extrapolated to StepNew: r = 0.4 at distance 1 predicts 1.6 at distance 4, which
  // is over a target of 0.5 and calls for new factors.
  if (ratio > 1.05 && r * ratio > CratA_Target) return true;
  // After a failed Newton step new factors are worth having, unless StepInvert already is the
  // tested step.
  return Cnt_NwtFailStep > 0 && StepInvert != t;
}

// Drives the restoration: each pass of the loop is one step length, iterated in newton_step_length
// and, once converged, judged by newton_accept. obj and err are written only when that ends with
// kNwtConverged, so a caller must look at ReturnType or Newton_OK first.
void OneDimSearch::newton(double& obj, double& err) {
  newton_start();
  for (;;) {
    // Cuts made by newton_cut_move and by newton_accept draw on the same allowance, which keeps
    // the two from shortening the step forever.
    if (nc_.num_step > kMaxStepLengths) {
      ReturnType = kNwtIterLimit;
      break;
    }
    // False means that StopLevel was raised. Leaving here skips newton_finish, so Newton_OK, the
    // counters and the entry step are not updated.
    if (!newton_step_length()) return;
    if (ReturnType != kNwtUndefined) break;
    // Neither converged nor failed: a bound cut the step noticeably, and the iteration starts over
    // at the new StepTest.
    if (!nc_.converged) {
      nc_.num_step += 1;
      continue;
    }
    const NewtonAccept accept = newton_accept(obj, err);
    if (accept == NewtonAccept::kStopped) return;
    if (accept == NewtonAccept::kRetry) continue;
    break;
  }
  newton_finish(obj, err);
}

void OneDimSearch::newton_start() {
  Talvex_Internal_Model& tim = tim_;
  nc_ = NewtonCall{};
  ReturnType = kNwtUndefined;
  // The comparison is exact, so it holds only when the caller took StepTest from StepMax_Column
  // itself; a recomputed step that differs in the last bit is not seen as being at the bound.
  AtBound = tim.Critical_Column != 0 && tim.StepTest == tim.StepMax_Column;
  SuperAtBound = tim.StepTest == tim.StepMax_Super;
  // Both entry values are put back by newton_finish when the search fails.
  nc_.entry_step = tim.StepTest;
  nc_.entry_col_step = tim.StepMax_Column;
  nc_.timed = tmi_.LONEWT > 0;
  nc_.start = nc_.timed ? tvclck(tmi_) : 0.0;
  if (nc_.timed)
    doc_fmt(tmi_,
            "('Newton called with AtBound=',l2,' SuperAtBound=',L2,' "
            "Force=',I2,' and Step=',1P,E12.4)",
            {AtBound, SuperAtBound, Force, tim.StepTest + StepBase});
  CRat_Limit = Force > 0 ? 0.66 : 0.1 * SizeFactor;
  Reinverted = false;
  if (tmi_.LONEWT > 1) {
    doc_fmt(tmi_, "('Newton: Target tolerance on objective:',1p,e20.10)",
            {tim.Object_Tol});
    doc_fmt(tmi_, "(7X,'Max. absolute residual per row:',1p,e20.10)",
            {tim.Tol_Feas});
  }
  if (tmi_.LONEWT > 4) {
    doc_free(tmi_, {" Initial X-values:"});
    pv_rvecf(tmi_, f_.XSol, "TIM%XSol", tim.TotCol);
  }
}

// Iterates at one step length. True means finished with it: converged, ReturnType set, or the step
// cut by at least a tenth. False is left for a raised StopLevel.
bool OneDimSearch::newton_step_length() {
  Talvex_Internal_Model& tim = tim_;
  if (tmi_.LONEWT > 1)
    doc_free(tmi_, {"Starting NewStep loop with NumStep=", nc_.num_step});
  // Example: with Obj_IgnoreLevel 1e-6 the left side is 1e-3, so an expected change of 0.5 at
  // thetaf 1 sets the flag.
  tmi_.IgnoreError =
      1000.0 * tim.Obj_IgnoreLevel < std::fabs(tim.Exp_ObjChange) * nc_.thetaf;
  CRat_Act = 0.0;
  // Selects the mode of the first residual evaluation. Mode 1 is taken at bounds, in force mode,
  // under tight tolerances and for steps well beyond the largest one evaluated that way, which
  // StepMaxLin remembers. After a failure newton_finish sets StepMaxLin to 0, so the next positive
  // step qualifies again.
  bool lin = nc_.force_lin || AtBound || SuperAtBound || Force > 0 ||
             tim.StepTest > 1.01 * AlphaI * StepMaxLin ||
             tim.Tol_Feas <= 100.0 * tmi_.RTNWMI;
  if (lin) StepMaxLin = std::max(tim.StepTest, StepMaxLin);
  // Good for one step length only; newton_accept sets it again after a cut.
  nc_.force_lin = false;
  tim.Cnt_NwtIt_Cur = 0;
  for (;;) {
    residual_int(tmi_, lin ? 1 : 0, tim.Critical_Column, nc_.ferr);
    if (tmi_.StopLevel != 0) return false;
    if (tmi_.Eval_Failed != 0) {
      ReturnType = kNwtEvalError;
      return true;
    }
    // Without rows there is no residual to correct and no basic variable to move.
    if (tim.NumRow == 0) {
      nc_.converged = true;
      return true;
    }
    const double res = tim.Res_AbsMax;
    const double aerr = std::fabs(nc_.ferr);
    if (newton_test(res, aerr)) return true;
    if (tmi_.StopLevel != 0) return false;

    // Newton correction from the residuals with the current factors.
    int64_t ops = 0;
    update_colvec(tmi_, f_.Gres.base, ops);
    if (tim.Max_UpCol > 10.0) tmi_.IgnoreError = 1;
    if (tmi_.LONEWT > 4)
      doc_fmt(tmi_,
              "('The Change vector GRES and its',i7,' nonzeros in "
              "HelpI:')",
              {tim.NumNzUpCol});
    double crit_new = 0.0;
    newton_ratio_test(crit_new);
    const int32_t c = newton_bound(crit_new);
    // Later iterations use mode 1 only under a far tighter tolerance than the first one. With
    // RTNWMI at 1e-6 the first evaluation asks for Tol_Feas up to 1e-4, the following ones for
    // 1e-9.
    lin = tim.Tol_Feas <= 0.001 * tmi_.RTNWMI;
    if (nc_.cut_twice) {
      ReturnType = kNwtCutTwice;
      return true;
    }
    // Floored at the tolerances because ratetest divides by them: a previous value far below
    // tolerance would make the next ratio meaningless.
    nc_.prev_err = std::max(tim.Object_Tol, aerr);
    nc_.prev_res = std::max(tim.Tol_Feas, res);
    // newton_bound stores exactly 1.0 when nothing is critical, so the whole correction is applied
    // and the step length stays.
    if (nc_.thetaf == 1.0) {
      newton_full_move(c);
      continue;
    }
    lin = true;
    newton_cut_move(c);
    // A factor of 0.95 is small enough to keep iterating here in mode 1, while 0.85 returns and
    // counts as a new step length. AtBound is set by then, so mode 1 is also chosen there.
    if (std::fabs(nc_.thetaf - 1.0) >= 0.1) return true;
  }
}

// Decides what the latest residuals mean. True ends this step length, with either nc_.converged or
// a failure code set; false asks for another correction, unless StopLevel was raised.
bool OneDimSearch::newton_test(double res, double aerr) {
  Talvex_Internal_Model& tim = tim_;
  // Reference values from the first evaluation of the whole call, floored at the tolerances; a
  // restart at another step length is measured against them.
  if (nc_.num_step == 1 && tim.Cnt_NwtIt_Cur == 0) {
    nc_.init_err = std::max(aerr, tim.Object_Tol);
    nc_.init_res = std::max(res, tim.Tol_Feas);
    if (tmi_.LONEWT > 0) {
      doc_free(tmi_, {"Initial Tolerance=", tim.Tol_Feas,
                      " and Error=", tim.Object_Tol});
      doc_free(tmi_, {"Initial Residuals=", res, " and Error=", aerr});
    }
  }
  if (tmi_.LONEWT > 1 && tim.Cnt_NwtIt_Cur == 0) {
    const char* label = nc_.num_step == 1 ? "Initial" : "       ";
    doc_fmt(tmi_, "(A7,' sum of absolute residuals=',1p,e20.10)",
            {label, tim.Res_AbsSum});
    doc_fmt(tmi_, "(A7,' maximal residual=',1p,e29.10,' Feas=',L2)",
            {label, res, res <= tim.Tol_Feas});
    doc_fmt(tmi_,
            "('and estimated error in objective:' ,1p,e21.10,' Feas=',L2)",
            {nc_.ferr, aerr <= tim.Object_Tol});
  }
  // At least one iteration in force mode at every step length. Residuals
  // that stand at the row tolerance (phase2_at_row_tolerance) are not
  // corrected for the small objective error they carry: a Newton step
  // toward it only drives a basic variable into its bound.
  if (!(Force > 0 && tim.Cnt_NwtIt_Cur == 0) && res <= tim.Tol_Feas &&
      (!(aerr > tim.Object_Tol &&
         (res > tmi_.RTNWMI || tim.Object_Tol < 10.0 * tim.DObject_Slow)) ||
       phase2_at_row_tolerance(tmi_, aerr))) {
    // An objective error above Object_Tol is accepted when the residuals are already down to
    // RTNWMI and Object_Tol is at least 10 times DObject_Slow.
    nc_.converged = true;
    return true;
  }
  if (tmi_.StopLevel != 0) return false;
  // Counted before the correction is computed, so 1 stands for the first correction at this step
  // length.
  tim.Cnt_NwtIt_Cur += 1;
  // Passing NewtonLimit is not enough to fail: the rate must be poor and the residual above the
  // largest tolerated value as well. At a bound this limit does not apply, and ratetest is what
  // stops a slow iteration.
  if (!AtBound && !SuperAtBound && tim.Cnt_NwtIt_Cur > NewtonLimit &&
      CRat_Act >= CratB_Limit && res > tim.Tol_Feas_Max_Cur) {
    ReturnType = kNwtIterLimit;
    return true;
  }
  if (tim.Cnt_NwtIt_Cur == 1) {
    if (tmi_.LONEWT > 0)
      doc_free(tmi_, {"First iteration for this step. NumStep=", nc_.num_step});
    // The shortened step ought to start closer to feasibility than the first one. With an initial
    // residual of 0.01, a restart at 0.016 exceeds 0.015 and gives up; CRat_Act then becomes at
    // least 1.6 if RTNWMI is below 0.01, which reinvert_from_rate sees as a bad rate.
    if (nc_.num_step >= 2 &&
        (res > 1.5 * nc_.init_res || aerr > 1.5 * nc_.init_err)) {
      if (tmi_.LONEWT > 0)
        doc_free(tmi_, {"Bad starting point after changing the steplength. "
                        "Return slow convergence."});
      CRat_Act = std::max({CRat_Act, res / std::max(nc_.init_res, tmi_.RTNWMI),
                           aerr / std::max(nc_.init_err, tim.Object_Tol)});
      ReturnType = kNwtResidualSlow;
      return true;
    }
  } else if (res > tim.Tol_Feas) {
    // The residual rate is judged first; the error rate matters only once the residuals are within
    // tolerance.
    if (ratetest(res, nc_.prev_res, tim.Tol_Feas, kNwtResidualSlow))
      return true;
  } else if (res <= tmi_.RTNWMI || aerr <= tim.Object_Tol) {
    // From the second iteration on either condition is enough, whereas the test further up also
    // weighs Object_Tol against DObject_Slow.
    nc_.converged = true;
    return true;
  } else if (ratetest(aerr, nc_.prev_err, tim.Object_Tol, kNwtErrorSlow)) {
    return true;
  }
  return false;
}

// Finds the largest fraction of the way from X1Pt to the corrected point that keeps the variables
// within bounds, and names the one that blocks. With base value 2, corrected value 6 and upper
// bound 5, the move is 4 and thetaf falls to 3/4, apart from the ColAcc margin.
void OneDimSearch::newton_ratio_test(double& crit_new) {
  Talvex_Internal_Model& tim = tim_;
  Talvex_Internal_Model_F& f = f_;
  // The superbasic bound first.
  double thetaf = tim.StepMax_Super / tim.StepTest;
  // Starting at 1.1 instead of 1 also catches basic variables that would hit a bound just beyond
  // the full step. A superbasic bound further out than that is ignored.
  if (thetaf > 1.1 || tim.CritCol_Super == 0) {
    thetaf = 1.1;
    tim.Critical_Column = 0;
  } else {
    tim.CritVal_Column = tim.CritVal_Super;
    tim.Critical_Column = tim.CritCol_Super;
  }
  tim.CritIndx_Basic = 0;
  if (tmi_.LONEWT > 2)
    doc_free(tmi_, {"Newton_Step: Initial Thetaf=", thetaf,
                    " and Critical_Column=", tim.Critical_Column});
  double crit_delta = 0.0;
  const double tolpiv = tmi_.RTPIVN;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t j = f.Cbto(i);
    // delta covers the whole move since the base point, not just this correction, since a cut
    // shortens the whole step. Gres is indexed by row, hence the detour over Rnto.
    const double v = f.XSol(j) - f.Gres(f.Rnto(i));
    const double x1 = f.X1Pt(j);
    const double delta = v - x1;
    const double ad = std::fabs(delta);
    // A slack that barely moved, or any move under the pivot tolerance, is passed over: dividing
    // by such a delta would give an unreliable fraction.
    if (!(j <= tim.NumCol || ad > Epslim)) continue;
    if (!(ad > std::max(tolpiv, f.ColAcc(j)))) continue;
    // The choice is made against bounds widened by ColAcc, so tiny overshoots do not block.
    // CritVal_Column below still takes the true bound.
    const double limit =
        delta > 0.0 ? f.Xmax(j) + f.ColAcc(j) : f.Xmin(j) - f.ColAcc(j);
    const double scaled = thetaf * delta + x1;
    const bool passes = delta > 0.0 ? scaled >= limit : scaled <= limit;
    if (!passes) continue;
    // In an exact tie the variable with the larger move is kept, as it is the better pivot.
    if (scaled == limit && ad <= std::fabs(crit_delta)) {
      if (tmi_.LONEWT > 2)
        doc_fmt(tmi_,
                "('Column',i7,' exactly at bound. Is skipped since "
                "Dx=',1p,e11.4,' is less than Dxcr=',1p,e11.4)",
                {j, ad, std::fabs(crit_delta)});
      continue;
    }
    thetaf = (limit - x1) / delta;
    tim.Critical_Column = j;
    tim.CritIndx_Basic = i;
    tim.CritVal_Column = delta > 0.0 ? f.Xmax(j) : f.Xmin(j);
    // Set for a basic variable only; newton_bound does not read it when the critical column is
    // superbasic.
    crit_new = v;
    crit_delta = delta;
    if (tmi_.LONEWT > 2) {
      doc_fmt(tmi_, "('Column',i7,' with base value',1p,e18.10)", {j, x1});
      doc_fmt(tmi_, "(10x,'reduces the step to',1p,e18.10,' Indx=',i7)",
              {thetaf, i});
    }
  }
  nc_.thetaf = thetaf;
}

// Turns the result of the ratio test into the final fraction and the bound flags, and returns the
// critical column or 0.
int32_t OneDimSearch::newton_bound(double crit_new) {
  Talvex_Internal_Model& tim = tim_;
  const int32_t c = tim.Critical_Column;
  if (c == 0) {
    SuperAtBound = false;
    AtBound = false;
    nc_.thetaf = 1.0;
    // Slightly beyond StepTest, so the maximal step no longer coincides with the tested one.
    tim.StepMax_Column = kWidenedStep * tim.StepTest;
    if (tmi_.LONEWT > 2) doc_free(tmi_, {"AtBound changed to FALSE."});
  } else {
    AtBound = true;
    // Recomputed with the true bound in place of the widened one: for base 2, corrected value 6,
    // bound 5 and a margin of 0.01, the test found 0.7525 and this gives 0.75. A superbasic keeps
    // the ratio of the steps.
    if (f_.Basc(c) == kBasic)
      nc_.thetaf = (tim.CritVal_Column - f_.X1Pt(c)) / (crit_new - f_.X1Pt(c));
    if (nc_.thetaf < tmi_.RVSTLN) {
      // A large cut of the step: the second one in a search gives up.
      nc_.cut_twice = StepCutOnce;
      StepCutOnce = true;
      nc_.thetaf = tmi_.RVSTLN;
    }
  }
  if (tmi_.LONEWT > 2)
    doc_free(tmi_, {"After Newton_Step: AtBound=", AtBound,
                    " and Critical_Column=", c, " Thetaf=", nc_.thetaf});
  return c;
}

// Applies the correction to the basic variables at an unchanged step. The upper limit is raised to
// at least Xmin because std::clamp is undefined when its bounds are reversed.
void OneDimSearch::newton_full_move(int32_t c) {
  Talvex_Internal_Model_F& f = f_;
  for (int32_t i = 1; i <= tim_.NumRow; ++i) {
    const int32_t j = f.Cbto(i);
    f.XSol(j) = std::clamp(f.XSol(j) - f.Gres(f.Rnto(i)), f.Xmin(j),
                           std::max(f.Xmin(j), f.Xmax(j)));
  }
  // Stored last and exactly, since newton_accept compares the critical value without a tolerance
  // and rounding would raise an internal error.
  if (c != 0) f.XSol(c) = tim_.CritVal_Column;
  tmi_.XusrCurrent = 0;
}

void OneDimSearch::newton_cut_move(int32_t c) {
  Talvex_Internal_Model& tim = tim_;
  Talvex_Internal_Model_F& f = f_;
  const double thetaf = nc_.thetaf;
  // Every variable moves the same fraction from Step1.
  tim.StepTest = Step1 + (tim.StepTest - Step1) * thetaf;
  if (tmi_.LONEWT > 1) {
    doc_fmt(tmi_, "('Steplength change factor=',1p,e18.8)", {thetaf});
    doc_fmt(tmi_, "('          New steplength=',1p,e20.10)",
            {tim.StepTest + StepBase});
    if (c != 0)
      doc_fmt(tmi_, "('Critical column=',i7,' with value=',1p,e20.10)",
              {c, tim.CritVal_Column});
    else
      doc_free(tmi_, {"No Critical column."});
  }
  // Must follow the update of StepTest: the superbasics are placed anew from X1Pt along Dir, while
  // the basics are interpolated below.
  extrapolate_super(tmi_, f.X1Pt.base, f.Dir.base, tim.StepTest, false);
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t j = f.Cbto(i);
    const double v = f.XSol(j) - f.Gres(f.Rnto(i));
    f.XSol(j) = std::clamp(f.X1Pt(j) + thetaf * (v - f.X1Pt(j)), f.Xmin(j),
                           std::max(f.Xmin(j), f.Xmax(j)));
  }
  if (c != 0) f.XSol(c) = tim.CritVal_Column;
  tmi_.XusrCurrent = 0;
}

// Judges a point whose residuals have converged. It either takes the point, reports a failed
// evaluation, or shortens the step and asks for another restoration.
OneDimSearch::NewtonAccept OneDimSearch::newton_accept(double& obj,
                                                       double& err) {
  Talvex_Internal_Model& tim = tim_;
  Talvex_Internal_Model_F& f = f_;
  if (AtBound) {
    const int32_t c = tim.Critical_Column;
    if (c == 0) {
      doc_free(tmi_, {"Atbound is true but there is no critical column."});
      tvsyse(tmi_, kErrAtBoundNoCritical, true);
      return NewtonAccept::kStopped;
    }
    // The move routines copy CritVal_Column into XSol, so any difference means that the
    // bookkeeping of the critical column went wrong.
    if (f.XSol(c) != tim.CritVal_Column) {
      doc_free(tmi_, {"The critical column did not have the critical value. "
                      "Critical_Column=",
                      c, " and CritVal_Column=", tim.CritVal_Column});
      tvsyse(tmi_, kErrCriticalValue, true);
      return NewtonAccept::kStopped;
    }
  }
  // The objective of the restored point.
  const double ferr = nc_.ferr;
  if (tmi_.Opt_Phase == 1) {
    // The rows set aside after the model are evaluated at the passage to
    // the objective: a point that ends phase 1 where they cannot be is a
    // failed evaluation, and so is one that loses them on the way where
    // the search keeps them (PostAtOrigin): phase 1 could not end beyond.
    // Without penalty rows the point must also have taken a column of
    // those rows far from the host's start: smaller moves do not drive
    // them past the limit for good.
    const bool ends = phase1_ends(tmi_);
    if ((PostAtOrigin || ends) && !post_rows_checked()) {
      // note_post_hold is called only while PostAtOrigin holds, so a point that merely ends phase
      // 1 does not touch its record.
      const bool own = PostAtOrigin && note_post_hold();
      if (ends || tim.NumPenRow > 0 || own) {
        ReturnType = kNwtEvalError;
        return NewtonAccept::kDone;
      }
    }
    // In phase 1 the objective is a sum of infeasibilities; adding the error estimate could push
    // it below zero, hence the floor.
    obj = std::max(0.0, ferr + sumlargeres(tmi_));
    err = ferr;
    ReturnType = kNwtConverged;
    return NewtonAccept::kDone;
  }
  double theta = 1.0;
  // object_int can lower theta from 1 to the share of the step that keeps post-triangular
  // variables within bounds; a negative value is treated as an evaluation error.
  const double value = object_int(tmi_, theta, 0);
  if (tmi_.StopLevel != 0) return NewtonAccept::kStopped;
  if (theta >= 1.0) {
    err = ferr;
    obj = value + ferr;
    ReturnType = kNwtConverged;
    return NewtonAccept::kDone;
  }
  if (theta < 0.0) {
    if (tmi_.LONEWT > 0 || tmi_.LOONED > 0)
      doc_free(tmi_, {"Theta negative after Object_Int: Theta=", theta,
                      " ThetaI=", nc_.entry_step,
                      "  and ThetaM=", nc_.entry_col_step});
    ReturnType = kNwtEvalError;
    return NewtonAccept::kDone;
  }
  // A post-triangular variable leaves its bounds: cut the step back and
  // restore again (the restoration counts as a new step length).
  const double factor = tmi_.TUM->LinearModel != 0
                            ? std::max(theta, 1e-5)
                            : std::max(0.95 * theta, 0.01);
  // The factor keeps a margin for a nonlinear model: theta 0.5 cuts to 0.475, while a linear one
  // uses 0.5 itself. The floors of 0.01 and 1e-5 prevent the step from collapsing onto Step1.
  // PostCut makes newton_finish run the unboundedness test after success.
  PostCut = true;
  IntervalFactor = 1.01;
  StepObjMax = std::min(StepObjMax, tim.StepTest);
  if (tmi_.LONEWT > 0) {
    doc_free(tmi_,
             {"Post-triangular variable exceeded a bound. Theta=", theta});
    doc_free(tmi_, {"Cut-back factor=", factor,
                    " and new max step=", StepObjMax + StepBase});
  }
  // The shorter step no longer reaches the former bound. Leaving AtBound on would make the next
  // acceptance look for a critical column that is gone.
  tim.Critical_Column = 0;
  tim.CritIndx_Basic = 0;
  AtBound = false;
  if (tim.Src_Mode == 2 || tim.Src_Mode == 3)
    tim.Cnt_MdlStep = std::max(tim.Cnt_MdlStep, tmi_.LIM_MDLSTEP);
  tim.StepTest = Step1 + (tim.StepTest - Step1) * factor;
  extrapolate_super(tmi_, f.X1Pt.base, f.Dir.base, tim.StepTest, false);
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t j = f.Cbto(i);
    // XSol already holds restored values here, so they are interpolated directly without Gres,
    // unlike in newton_cut_move.
    f.XSol(j) = std::clamp(f.X1Pt(j) + factor * (f.XSol(j) - f.X1Pt(j)),
                           f.Xmin(j), std::max(f.Xmin(j), f.Xmax(j)));
  }
  tmi_.XusrCurrent = 0;
  // Restore at the shorter step with a full evaluation.
  nc_.converged = false;
  nc_.force_lin = true;
  nc_.num_step += 1;
  return NewtonAccept::kRetry;
}

// Closes both outcomes of the search. After a failure the step data return to their entry values,
// but XSol stays where the last iteration left it.
void OneDimSearch::newton_finish(double obj, double err) {
  Talvex_Internal_Model& tim = tim_;
  Talvex_Internal_Model_F& f = f_;
  if (ReturnType == kNwtConverged) {
    Newton_OK = true;
    if (tmi_.LONEWT > 0) {
      doc_fmt(tmi_, "(' Computed objective value',1p,e20.10)", {obj - err});
      doc_fmt(tmi_, "(10X,'Estimated error',1p,e20.10)", {err});
      doc_fmt(tmi_, "(6X,'Estimated objective',1p,e20.10)", {obj});
    }
    tim.Max_NwtIt = std::max(tim.Max_NwtIt, tim.Cnt_NwtIt_Cur);
    tim.Cnt_NwtConv += 1;
  } else {
    if (tmi_.LONEWT > 0) {
      doc_free(tmi_, {failure_line(ReturnType)});
      if (ReturnType == kNwtResidualSlow &&
          tim.Res_AbsMax <= 10.0 * tim.Tol_Feas && tim.Tol_Feas == tmi_.RTNWMI)
        doc_free(tmi_, {"Minimum tolerance perhaps too small."});
    }
    Newton_OK = false;
    tim.StepTest = nc_.entry_step;
    tim.StepMax_Column = nc_.entry_col_step;
    StepMaxLin = 0.0;
    tim.Cnt_NwtFail += 1;
    const int32_t c = tim.Critical_Column;
    // Counts failures in which the step had been cut hard because of a basic variable. The third
    // one asks for the bounds of that column to be tightened and sets CRat_Act to 10, far above
    // any limit used here. A failure without such a cut starts the count again.
    if (StepCutOnce && c != 0 && f.Basc(c) == kBasic) {
      Cnt_CutStall += 1;
      if (Cnt_CutStall > 2) {
        Critical_Tighten_Col = c;
        tim.DO_Tighten = 1;
        CRat_Act = 10.0;
        if (tmi_.LOONED > 0)
          doc_free(tmi_, {"StallCountNewton: DO_Tighten changed to .true. "
                          "Critical_Tighten_Col=",
                          c});
      }
    } else if (!StepCutOnce) {
      Cnt_CutStall = 0;
    }
  }
  // Cnt_NwtIt_Cur is reset at every step length, so this adds the iterations of the last one.
  NwtItAcc += tim.Cnt_NwtIt_Cur;
  tim.Cnt_NwtIt_Tot += tim.Cnt_NwtIt_Cur;
  if (nc_.timed) {
    doc_fmt(tmi_, "('Time in Newton:',f8.3,' Seconds')",
            {tvclck(tmi_) - nc_.start});
    doc_free(tmi_, {"End of Newton. CRat_Act=", CRat_Act, " Cnt_NwtIt_Cur=",
                    tim.Cnt_NwtIt_Cur});
  }
  tim.LastResidOK = tim.Cnt_NlOnly == 0 ? 1 : 0;
  // Taken after the restore above, so a failed search records its entry step and not a shortened
  // one.
  StepLastNewton = tim.StepTest;
  if (tmi_.LOONED > 0) {
    if (Newton_OK)
      doc_fmt(tmi_, "('Objective=',1p,e20.12,' step=',1p,e16.8,' incr=',1p,e16.8)",
              {obj, tim.StepTest + StepBase, tim.StepTest - Step1});
    else
      doc_fmt(tmi_,
              "('Objective= Not Converged',7x,'step=',1p,e16.8,' incr=',1p,e16.8)",
              {tim.StepTest + StepBase, tim.StepTest - Step1});
    doc_fmt(tmi_, "(27X,'Min step=',1p,e16.8,' CRat_Act=',1p,e10.2)",
            {StepMin + StepBase, CRat_Act});
    doc_fmt(tmi_, "(27X,'Max step=',1p,e16.8,' Iterations=',I8)",
            {tim.StepMax_Column + StepBase, tim.Cnt_NwtIt_Cur});
    doc_fmt(tmi_, "(28X,'Abs max=',1p,e16.8)", {StepAbsMax + StepBase});
    doc_fmt(tmi_, "(28X,'Obj max=',1p,e16.8)", {StepObjMax + StepBase});
    if (Newton_OK && tmi_.LOONED >= 3)
      pv_rvecf(tmi_, f.XSol, "TIM%XSol", tim.TotCol);
  }
  // Comes last, when StepTest and the counters are final, and only for a point that was accepted.
  if (Newton_OK && PostCut) tvnedm_testunbnd();
}

}  // namespace talvex
