// One-column movement of the initial-point adjustment: a line search of at
// most ten trials on the residual sum of the column's rows, the move of
// nearly flat monotone one-entry columns, and the back-off after a failed
// derivative evaluation.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "defcon/control.h"
#include "intusr/maps.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/initpoint_internal.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kTypeIncr = 7, kTypeDecr = 8;
constexpr int kMaxTrials = 10;
// Single-precision constants of the decrease and breakpoint tests.
constexpr double kBreakShare = static_cast<double>(0.9f);
constexpr double kBoundShare = static_cast<double>(0.99f);

// A trial this many times the size of the point away from the movement's
// start has the rows set aside after the model solved.
constexpr double kFarPostMove = 10.0;

bool far_beyond(double from, double to) {
  return std::fabs(to - from) > kFarPostMove * std::max(1.0, std::fabs(from));
}

// Defined variables collected for the moved column (TPI ColList, DefList).
int32_t level_defs(const Talvex_Model_Info& tmi) {
  return tmi.TPI_F->CCStLevel(tmi.TPI->NumCCLevels + 1) - 1;
}

}  // namespace

int32_t InitialPoint::nonlinear_rows(int32_t col) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const IView list = f.Rnto;
  int32_t count = 0;
  for (int32_t k = f.Stcl(col); k < f.Stcl(col + 1); ++k) {
    const int32_t r = f.Rnum(k);
    if (r <= nrow && !jt_is_efflin(f.Jact(k))) list(++count) = i2urow(tmi_, r);
  }
  return count;
}

double InitialPoint::update_rows(int32_t col, double dx) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const RView ugres = tmi_.TUM_F->Gres;
  double sum = 0.0;
  for (int32_t k = f.Stcl(col); k < f.Stcl(col + 1); ++k) {
    const int32_t r = f.Rnum(k);
    if (r > nrow) continue;
    if (!jt_is_efflin(f.Jact(k)))
      f.Gres(r) = ugres(i2urow(tmi_, r)) / f.Cscl(tim.NumCol + r);
    else
      f.Gres(r) += dx * f.Jace(k);
    adjust_slack(r);
    sum += std::fabs(f.Gres(r));
  }
  return sum;
}

void InitialPoint::residuals(int32_t count, bool control) {
  if (control) {
    const Talvex_Preproc_Info& tpi = *tmi_.TPI;
    const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
    int32_t nlnz = 0;
    update_def(tmi_, p.CCStLevel, tpi.NumCCLevels, p.DefList, nullptr, &nlnz);
    NResidr += level_defs(tmi_);
    NResnlnz += nlnz;
    if (tmi_.StopLevel != 0) return;
  }
  if (count <= 0 || tmi_.Eval_Failed) return;
  int32_t nlnz = 0;
  residual_usr(tmi_, tmi_.TIM_F->Rnto, count, 1, &nlnz);
  NResidr += count;
  NResnlnz += nlnz;
}

void InitialPoint::restorebase(double x0, int32_t col, bool control,
                               int32_t count) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (control) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    for (int32_t k = 1; k <= level_defs(tmi); ++k)
      tmi.TUM_F->Xusr(p.ColList(k)) = p.DefVals(k);
  }
  tmi.Eval_Failed = 0;
  f.Basc(col) = 0;
  const double dx = x0 - f.XSol(col);
  f.XSol(col) = x0;
  to_user(col);
  doc_free(tmi, {"Derivative Error. Backtracking to Xini. Xusr=",
                 tmi.TUM_F->Xusr(i2ucol(tmi, col))});
  residuals(count, control);
  if (tmi.StopLevel != 0) return;
  const bool value_error = tmi.Eval_Failed != 0;
  update_rows(col, dx);
  if (!value_error) {
    deriv_usr(tmi, f.Rnto, count);
    NDerivR += count;
    if (tmi.StopLevel != 0) return;
    if (control && !tmi.Eval_Failed) {
      // The definitional rows may hold derivatives of the point left: the
      // eliminated entries are taken from them.
      const int32_t n = level_defs(tmi);
      deriv_usr(tmi, tmi.TPI_F->DefList, n);
      NDerivR += n;
      if (tmi.StopLevel != 0) return;
    }
    if (!tmi.Eval_Failed) return;
  }
  // The point was acceptable before: an error there ends the solve with
  // the evaluation-error status ("Func Error No Point").
  tvnmsg(tmi, value_error ? 2818 : 2819, 0.0, 0.0, 0, 0, true, true);
  tmi.Func_Error_Stop = 1;
  tmi.IntStat = 10;
  tmi.raise_stop(94);
}

// The line search of one column: its rows at the base point, the defined
// variables it controls, the trials, the return to the best point and the
// derivatives at the point accepted.
class InitialPoint::Move {
 public:
  Move(InitialPoint& ip, int32_t col)
      : ip_(ip),
        tmi_(ip.tmi_),
        f_(*ip.tmi_.TIM_F),
        col_(col),
        first_(f_.Stcl(col)),
        last_(f_.Stcl(col + 1) - 1) {}
  // The whole search; DidBad.
  bool run();

 private:
  enum class Next { kTrial, kEnd, kStop };
  // Residual sum, slack-free residuals and GresIni of the column's rows,
  // and the list of its nonlinear rows.
  void base_rows();
  // Whether the rows set aside after the model refuse trial value x.
  bool post_rows_refuse(double x);
  // A trial of the column failed its rows before.
  bool met_limit() const {
    const std::vector<char>& met = ip_.met_limit_;
    return static_cast<size_t>(col_) < met.size() && met[col_] != 0;
  }
  // The defined variables the column controls, in levels, with their user
  // values saved for restorebase.
  void save_control_levels();
  // Step, bound and expected change of the search.
  void start_search();
  // One trial at the current Step; what follows.
  Next trial(int number);
  // The nearest breakpoint met between the base and the trial.
  void breakpoints(double& step_est, double& break_res) const;
  // A trial without enough decrease: the next, shorter step.
  Next shorter(double x, double sinf_alt, double step_est);
  // A trial with enough decrease: accept it or try a longer step.
  Next longer(int number, double x, double sinf_alt, double step_est,
              double break_res);
  // The column back to the best value met; false on a stop.
  bool back_to_best();
  // Row stamps and derivatives at the accepted point; false on a stop.
  bool accept();
  // deriv_usr of the listed rows, with restorebase after an error; false
  // on a stop.
  bool derivatives(const IView& list, int32_t count);

  InitialPoint& ip_;
  Talvex_Model_Info& tmi_;
  const Talvex_Internal_Model_F& f_;
  const int32_t col_, first_, last_;
  int32_t count_ = 0;     // nonlinear rows listed in Rnto
  int32_t unseen_ = 0;    // nonlinear rows it does not count, in TUM HelpI
  bool control_ = false;  // the column controls defined variables
  bool post_ = false;     // rows set aside after the model hold the column
  int32_t start_past_ = -1;  // those rows past the limit at the start (-1: unknown)
  int32_t num_defs_ = 0;  // defined variables of its levels
  double x0_ = 0.0, d_ = 0.0, exp_change_ = 0.0, step_bnd_ = 0.0;
  double step_ = 1.0, step_lim_ = 0.0, step_prev_ = 0.0, step_accepted_ = 0.0;
  double step_best_ = 0.0, sinf_base_ = 0.0, sinf_best_ = 0.0;
  double base_ = 0.0, best_ = 0.0, prev_ = 0.0;
  bool last_ok_ = false, quadratic_ = false, did_bad_ = false;
};

void InitialPoint::Move::base_rows() {
  for (int32_t k = first_; k <= last_; ++k) {
    const int32_t r = f_.Rnum(k);
    if (r > ip_.nrow) continue;
    sinf_base_ += std::fabs(f_.Gres(r));
    f_.GresFree(r) = ip_.remove_slack(r);
    f_.GresIni(r) = f_.Gres(r);
  }
  count_ = ip_.nonlinear_rows(col_);
  unseen_ = nonlinear_rows_outside(tmi_, col_, 1, ip_.nrow);
  post_ = in_post_rows(tmi_, col_);
  start_past_ = -1;
}

bool InitialPoint::Move::post_rows_refuse(double x) {
  // The rows set aside after the model that hold the column, the objective
  // among them, are solved from the trials of a column whose rows failed
  // at a trial before, in this movement or an earlier one (such a column
  // is driven where values overflow), and from a trial that moves the
  // column by more than ten times the size of the point (a row slope near
  // zero asks for such a step, and the rows outside the count may grow by
  // orders of magnitude on it). Solving all of those rows at every trial
  // of every movement costs the square of the model.
  const double scale = f_.Cscl(col_);
  if (!post_ || !(met_limit() || far_beyond(x0_ * scale, x * scale)))
    return false;
  if (!own_point_past_limit(tmi_, f_.Rnto, 0, true)) return false;
  // Where they pass the limit at the start already, the move is not what
  // takes them there.
  if (start_past_ < 0) {
    const RView xu = tmi_.TUM_F->Xusr;
    const int32_t uc = i2ucol(tmi_, col_);
    xu(uc) = x0_ * scale;
    start_past_ = own_point_past_limit(tmi_, f_.Rnto, 0, true) ? 1 : 0;
    xu(uc) = x * scale;
  }
  return start_past_ == 0;
}

void InitialPoint::Move::save_control_levels() {
  updatecontrollevels(tmi_, i2ucol(tmi_, col_));
  if (tmi_.StopLevel != 0) return;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  num_defs_ = level_defs(tmi_);
  for (int32_t k = 1; k <= num_defs_; ++k)
    p.DefVals(k) = tmi_.TUM_F->Xusr(p.ColList(k));
}

void InitialPoint::Move::start_search() {
  x0_ = f_.XSol(col_);
  const int32_t dir = f_.MoveDir(col_);
  const double xstep = f_.Xstep(col_);
  d_ = dir == 1 ? xstep : -xstep;
  exp_change_ = f_.Xslope(col_) * xstep;
  const double dist = dir == 1 ? f_.Xmax(col_) - x0_ : x0_ - f_.Xmin(col_);
  step_bnd_ = dist > 2.01 * xstep ? 2.01 : dist / xstep;
  step_lim_ = step_bnd_;
  sinf_best_ = sinf_base_;
  base_ = best_ = prev_ = x0_;
  if (tmi_.LOINIP >= 3) {
    doc_free(tmi_, {"Movement called with Icol=", col_,
                    " (IcolU=", i2ucol(tmi_, col_),
                    "). Direction=", dir == 1 ? "Up  " : "Down", " Affects",
                    count_, " nonlinear rows."});
    doc_free(tmi_, {"XSlope=", f_.Xslope(col_), " and XStep=", xstep,
                    " MoveCount=", f_.MoveCount(col_)});
    doc_free(tmi_, {"Exp_Change=", exp_change_});
  }
}

void InitialPoint::Move::breakpoints(double& step_est,
                                     double& break_res) const {
  const double tol = tmi_.RTNWMA;
  for (int32_t k = first_; k <= last_; ++k) {
    const int32_t r = f_.Rnum(k);
    if (r > ip_.nrow) continue;
    const double rs = ip_.remove_slack(r);
    const double g0 = f_.GresFree(r);
    if (!(std::fabs(g0) > tol)) continue;
    if (!(std::fabs(rs) < kBreakShare * std::fabs(g0) || g0 * rs < 0.0))
      continue;
    const double at = step_ * g0 / (g0 - rs);
    if (at < step_est) {
      step_est = at;
      break_res = std::fabs(rs);
    }
  }
}

InitialPoint::Move::Next InitialPoint::Move::trial(int number) {
  const int trace = tmi_.LOINIP;
  const double x =
      std::min(std::max(base_ + d_ * step_, f_.Xmin(col_)), f_.Xmax(col_));
  f_.XSol(col_) = x;
  ip_.to_user(col_);
  double step_est = 2.0 * step_lim_;
  double break_res = tmi_.RTNWMA;
  last_ok_ = false;
  ++ip_.Num_Move;
  if (count_ > 0) {
    ip_.residuals(count_, control_);
    if (ip_.stopped()) return Next::kStop;
    // A row's residual counts its slack, which may sit at the bound that
    // stands for infinity: the row's own value has to stay in range too.
    if (!tmi_.Eval_Failed &&
        own_point_past_limit(tmi_, f_.Rnto, count_, false))
      tmi_.Eval_Failed = 1;
  }
  // The rows the search does not count still have to take the trial: one
  // that fails there, or passes LIM_VARIABLE (a nonlinear term the column's
  // move limit cannot foresee), fails the trial as a row it counts would.
  if (unseen_ > 0 && !tmi_.Eval_Failed) {
    // Listed again: the slack moves of the previous trial use the list too.
    nonlinear_rows_outside(tmi_, col_, 1, ip_.nrow);
    rows_take_point(tmi_, unseen_);
    if (ip_.stopped()) return Next::kStop;
  }
  if (!tmi_.Eval_Failed && post_rows_refuse(x)) tmi_.Eval_Failed = 1;
  if (tmi_.Eval_Failed) {
    std::vector<char>& met = ip_.met_limit_;
    if (met.size() <= static_cast<size_t>(col_))
      met.resize(static_cast<size_t>(col_) + 1, 0);
    met[col_] = 1;
    if (trace >= 3)
      doc_free(tmi_, {"Function evaluation error. Step cut to", 0.25 * step_});
    tmi_.Eval_Failed = 0;
    if (0.25 * step_ <= std::max(0.1 * step_accepted_, 0.0001))
      return Next::kEnd;
    step_lim_ = step_;
    step_ *= 0.25;
    return Next::kTrial;
  }
  const double sinf_alt = ip_.update_rows(col_, x - prev_);
  breakpoints(step_est, break_res);
  if (trace >= 3)
    doc_free(tmi_, {"Step=", step_, " Sinf_Base=", sinf_base_,
                    " Sinf_Alt=", sinf_alt});
  if (sinf_alt < sinf_best_) {
    last_ok_ = true;
    step_best_ = step_accepted_ + step_;
    best_ = x;
    sinf_best_ = sinf_alt;
    if (trace >= 3)
      doc_free(tmi_, {"Best step so far: StepBase=", step_best_,
                      " and Sinf_Best=", sinf_best_});
  }
  if (sinf_alt > sinf_base_ + 0.5 * exp_change_ * step_)
    return shorter(x, sinf_alt, step_est);
  return longer(number, x, sinf_alt, step_est, break_res);
}

InitialPoint::Move::Next InitialPoint::Move::shorter(double x, double sinf_alt,
                                                     double step_est) {
  double next = 0.0;
  if (step_prev_ == 0.0 && step_ <= step_est) {
    const double a =
        (sinf_alt - sinf_base_ - exp_change_ * step_) / (step_ * step_);
    next = std::max(0.01 * step_, -exp_change_ / (2.0 * a));
    quadratic_ = true;
  } else if (step_prev_ == 0.0) {
    next = std::max(0.25 * step_, step_est);
  } else {
    const double s = std::sqrt(step_prev_ * step_);
    next = (s > step_est || step_ <= step_est) ? s : step_est;
  }
  if (tmi_.LOINIP >= 3)
    doc_free(tmi_, {"BAD:  Attempting a new step", next,
                    " based on StepEst=", step_est});
  did_bad_ = true;
  prev_ = x;
  if (next <= std::max(0.1 * step_accepted_, 0.0001)) return Next::kEnd;
  step_lim_ = step_;
  step_ = next;
  return Next::kTrial;
}

InitialPoint::Move::Next InitialPoint::Move::longer(int number, double x,
                                                    double sinf_alt,
                                                    double step_est,
                                                    double break_res) {
  const int trace = tmi_.LOINIP;
  const int32_t user_col = i2ucol(tmi_, col_);
  if (break_res <= tmi_.RTNWMI) {
    if (trace >= 3)
      doc_free(tmi_, {"Column", user_col, " changed with step", step_,
                      " and residual is very small."});
    step_accepted_ += step_;
    prev_ = x;
    return Next::kEnd;
  }
  if (step_ >= kBoundShare * step_bnd_) {
    if (trace >= 3)
      doc_free(tmi_, {"Column", user_col, " changed with step", step_,
                      " = StepBnd. Point accepted"});
    step_accepted_ += step_;
    prev_ = x;
    return Next::kEnd;
  }
  if (quadratic_) {
    if (trace >= 3)
      doc_free(tmi_, {"GOOD: Column", user_col, " changed with step", step_,
                      ". Stop after using quadratic model."});
    prev_ = x;
    return Next::kEnd;
  }
  double next = 0.0;
  if (step_prev_ == 0.0) {
    next = std::min(std::max(0.25 * step_, step_est),
                    std::sqrt(step_lim_ * step_));
  } else {
    const double s = std::sqrt(step_prev_ * step_);
    next = s > step_est ? s : std::min(std::sqrt(step_lim_ * step_), step_est);
  }
  if (trace >= 3)
    doc_free(tmi_, {"GOOD: Attempting a new step", next,
                    " based on StepEst=", step_est});
  bool rebased = false;
  if (next > step_) {
    step_prev_ = step_;
    if (break_res >= tmi_.RTNWMA) {
      // No nearer breakpoint: the search starts again from x.
      for (int32_t k = first_; k <= last_; ++k) {
        const int32_t r = f_.Rnum(k);
        if (r <= ip_.nrow) f_.GresFree(r) = ip_.remove_slack(r);
      }
      next -= step_;
      step_accepted_ += step_;
      sinf_base_ = sinf_alt;
      step_prev_ = 0.0;
      step_lim_ -= step_;
      base_ = x;
      rebased = true;
      if (trace >= 3)
        doc_free(tmi_, {"Solution rebased to StepAccepted=", step_accepted_});
    }
  } else {
    step_lim_ = step_;
  }
  prev_ = x;
  if (number == kMaxTrials) {
    if (trace >= 3)
      doc_free(tmi_, {"Maxiter: Column", user_col, " changed with step", next,
                      " = StepBnd. Point accepted"});
    if (!rebased) step_accepted_ += step_;
    return Next::kEnd;
  }
  step_ = next;
  return Next::kTrial;
}

bool InitialPoint::Move::back_to_best() {
  f_.XSol(col_) = best_;
  ip_.to_user(col_);
  if (count_ > 0) {
    tmi_.Eval_Failed = 0;
    ip_.residuals(count_, control_);
    if (ip_.stopped()) return false;
  }
  ip_.update_rows(col_, best_ - prev_);
  prev_ = best_;
  if (tmi_.LOINIP >= 3) {
    if (step_best_ <= 0.0)
      doc_free(tmi_, {"Recompute Residuals. Column", col_,
                      " changed back to original value."});
    else
      doc_free(tmi_, {"Recompute Residuals. Column", col_,
                      " changed back to StepBest=", step_best_});
    doc_free(tmi_, {"Xsol=", f_.XSol(col_), " Delx=", best_ - x0_});
  }
  return true;
}

bool InitialPoint::Move::derivatives(const IView& list, int32_t count) {
  deriv_usr(tmi_, list, count);
  ip_.NDerivR += count;
  if (ip_.stopped()) return false;
  if (tmi_.Eval_Failed) {
    ip_.restorebase(x0_, col_, control_, count_);
    if (ip_.stopped()) return false;
  }
  return true;
}

bool InitialPoint::Move::accept() {
  const double tol = tmi_.RTNWMA;
  for (int32_t k = first_; k <= last_; ++k) {
    const int32_t r = f_.Rnum(k);
    if (r > ip_.nrow) continue;
    const double gi = f_.GresIni(r), g = f_.Gres(r);
    if (std::fabs(gi) <= tol || (gi > 0.0 && g <= 0.5 * gi) ||
        (gi < 0.0 && g >= 0.5 * gi))
      f_.RowStamp(r) = ip_.Num_MoveCalls;
  }
  if (count_ == 0) return true;
  if (!derivatives(f_.Rnto, count_)) return false;
  // The eliminated entries of the column need the derivatives of the
  // definitional rows it reaches.
  if (control_ && !derivatives(tmi_.TPI_F->DefList, num_defs_)) return false;
  deriv_usr2int(tmi_, f_.Rnto, count_);
  return true;
}

bool InitialPoint::Move::run() {
  ++ip_.Num_MoveCalls;
  if (col_ > tmi_.TIM->NumCol) {
    doc_free(tmi_,
             {"Movement called with a slack, icol=", col_, " -- illegal."});
    tvsyse(tmi_, 99999, true);
    return false;
  }
  ++f_.MoveCount(col_);
  base_rows();
  control_ =
      count_ > 0 && f_.ConColIndx.associated() && f_.ConColIndx(col_) != 0;
  if (control_) {
    save_control_levels();
    if (tmi_.StopLevel != 0) return false;
  }
  start_search();
  for (int number = 1; number <= kMaxTrials; ++number) {
    const Next next = trial(number);
    if (next == Next::kStop) return did_bad_;
    if (next == Next::kEnd) break;
  }
  if (tmi_.LOINIP >= 3)
    doc_free(tmi_,
             {"After movement loop. LastOK=", last_ok_, " DidBad=", did_bad_});
  if (!last_ok_ && !back_to_best()) return did_bad_;
  if (step_accepted_ > 0.0 && !accept()) return did_bad_;
  f_.Xstep(col_) = -1.0;
  return did_bad_;
}

bool InitialPoint::movement(int32_t col) { return Move(*this, col).run(); }

void InitialPoint::monotone() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t j = 1; j <= tim.NumCol && !stopped(); ++j) {
    const int32_t k = f.Stcl(j);
    if (f.Stcl(j + 1) - k != 1) continue;
    const int32_t r = f.Rnum(k), type = f.Jact(k);
    const double g = f.Gres(r);
    if (!(std::fabs(g) > tmi.RTNWMA) || !(std::fabs(f.Jace(k)) < tmi.RTPIVA) ||
        (type != kTypeIncr && type != kTypeDecr))
      continue;
    const bool up =
        (type == kTypeIncr && g < 0.0) || (type == kTypeDecr && g > 0.0);
    const double dist = up ? f.Xmax(j) - f.XSol(j) : f.XSol(j) - f.Xmin(j);
    if (!(dist > 0.0)) continue;
    f.MoveDir(j) = up ? 1 : 2;
    f.Xslope(j) = tmi.RTPIVA;
    f.Xstep(j) = std::min(dist, 1.0);
    movement(j);
  }
}

}  // namespace talvex
