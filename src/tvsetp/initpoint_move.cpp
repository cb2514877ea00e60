// One-column movement of the initial-point adjustment: a line search of at
// most ten trials on the residual sum of the column's rows, the move of
// nearly flat monotone one-entry columns, and the back-off after a failed
// derivative evaluation.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/initpoint_internal.h"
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

// Internal error of a column that controls defined variables: the control
// levels of the definitions are not available to the search.
constexpr int kNoControlLevels = 9872;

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

void InitialPoint::residuals(int32_t count) {
  if (count <= 0 || tmi_.Eval_Failed) return;
  int32_t nlnz = 0;
  residual_usr(tmi_, tmi_.TIM_F->Rnto, count, 1, &nlnz);
  NResidr += count;
  NResnlnz += nlnz;
}

void InitialPoint::restorebase(double x0, int32_t col, int32_t count) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  tmi.Eval_Failed = 0;
  f.Basc(col) = 0;
  const double dx = x0 - f.XSol(col);
  f.XSol(col) = x0;
  to_user(col);
  doc_free(tmi, {"Derivative Error. Backtracking to Xini. Xusr=",
            tmi.TUM_F->Xusr(i2ucol(tmi, col))});
  residuals(count);
  if (tmi.StopLevel != 0) return;
  const bool value_error = tmi.Eval_Failed != 0;
  update_rows(col, dx);
  if (!value_error) {
    deriv_usr(tmi, f.Rnto, count);
    NDerivR += count;
    if (tmi.StopLevel != 0) return;
    if (!tmi.Eval_Failed) return;
  }
  // The point was acceptable before: an error there ends the solve with
  // the evaluation-error status ("Func Error No Point").
  tvnmsg(tmi, value_error ? 2818 : 2819, 0.0, 0.0, 0, 0, true, true);
  tmi.Func_Error_Stop = 1;
  tmi.IntStat = 10;
  tmi.raise_stop(94);
}

bool InitialPoint::movement(int32_t col) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  bool did_bad = false;
  ++Num_MoveCalls;
  if (col > tim.NumCol) {
    doc_free(tmi, {"Movement called with a slack, icol=", col, " -- illegal."});
    tvsyse(tmi, 99999, true);
    return false;
  }
  ++f.MoveCount(col);
  const int trace = tmi.LOINIP;
  const double tol = tmi.RTNWMA;
  const int32_t first = f.Stcl(col), last = f.Stcl(col + 1) - 1;

  double sinf_base = 0.0;
  for (int32_t k = first; k <= last; ++k) {
    const int32_t r = f.Rnum(k);
    if (r > nrow) continue;
    sinf_base += std::fabs(f.Gres(r));
    f.GresFree(r) = remove_slack(r);
    f.GresIni(r) = f.Gres(r);
  }
  const int32_t count = nonlinear_rows(col);
  if (count > 0 && f.ConColIndx.associated() && f.ConColIndx(col) != 0) {
    doc_free(tmi, {"Movement: column", col, " controls defined variables."});
    tvsyse(tmi, kNoControlLevels, true);
    return false;
  }

  const double x0 = f.XSol(col);
  const int32_t dir = f.MoveDir(col);
  const double xstep = f.Xstep(col);
  const double d = dir == 1 ? xstep : -xstep;
  const double exp_change = f.Xslope(col) * xstep;
  const double dist = dir == 1 ? f.Xmax(col) - x0 : x0 - f.Xmin(col);
  const double step_bnd = dist > 2.01 * xstep ? 2.01 : dist / xstep;
  double step = 1.0, step_lim = step_bnd, step_prev = 0.0, step_accepted = 0.0;
  double step_best = 0.0, sinf_best = sinf_base;
  double base = x0, best = x0, prev = x0;
  bool last_ok = false, quadratic = false;
  if (trace >= 3) {
    doc_free(tmi, {"Movement called with Icol=", col, " (IcolU=", i2ucol(tmi, col),
              "). Direction=", dir == 1 ? "Up  " : "Down", " Affects", count,
              " nonlinear rows."});
    doc_free(tmi, {"XSlope=", f.Xslope(col), " and XStep=", xstep,
              " MoveCount=", f.MoveCount(col)});
    doc_free(tmi, {"Exp_Change=", exp_change});
  }

  for (int trial = 1; trial <= kMaxTrials; ++trial) {
    const double x =
        std::min(std::max(base + d * step, f.Xmin(col)), f.Xmax(col));
    f.XSol(col) = x;
    to_user(col);
    double step_est = 2.0 * step_lim;
    double break_res = tol;
    last_ok = false;
    ++Num_Move;
    if (count > 0) {
      residuals(count);
      if (stopped()) return did_bad;
    }
    if (tmi.Eval_Failed) {
      if (trace >= 3)
        doc_free(tmi, {"Function evaluation error. Step cut to", 0.25 * step});
      tmi.Eval_Failed = 0;
      if (0.25 * step <= std::max(0.1 * step_accepted, 0.0001)) break;
      step_lim = step;
      step *= 0.25;
      continue;
    }
    const double sinf_alt = update_rows(col, x - prev);
    for (int32_t k = first; k <= last; ++k) {
      const int32_t r = f.Rnum(k);
      if (r > nrow) continue;
      const double rs = remove_slack(r);
      const double g0 = f.GresFree(r);
      if (!(std::fabs(g0) > tol)) continue;
      if (!(std::fabs(rs) < kBreakShare * std::fabs(g0) || g0 * rs < 0.0))
        continue;
      const double at = step * g0 / (g0 - rs);
      if (at < step_est) {
        step_est = at;
        break_res = std::fabs(rs);
      }
    }
    if (trace >= 3)
      doc_free(tmi, {"Step=", step, " Sinf_Base=", sinf_base, " Sinf_Alt=",
                sinf_alt});
    if (sinf_alt < sinf_best) {
      last_ok = true;
      step_best = step_accepted + step;
      best = x;
      sinf_best = sinf_alt;
      if (trace >= 3)
        doc_free(tmi, {"Best step so far: StepBase=", step_best, " and Sinf_Best=",
                  sinf_best});
    }
    double next = 0.0;
    if (sinf_alt > sinf_base + 0.5 * exp_change * step) {
      // Not enough decrease: a shorter step.
      if (step_prev == 0.0 && step <= step_est) {
        const double a =
            (sinf_alt - sinf_base - exp_change * step) / (step * step);
        next = std::max(0.01 * step, -exp_change / (2.0 * a));
        quadratic = true;
      } else if (step_prev == 0.0) {
        next = std::max(0.25 * step, step_est);
      } else {
        const double s = std::sqrt(step_prev * step);
        next = (s > step_est || step <= step_est) ? s : step_est;
      }
      if (trace >= 3)
        doc_free(tmi, {"BAD:  Attempting a new step", next, " based on StepEst=",
                  step_est});
      did_bad = true;
      prev = x;
      if (next <= std::max(0.1 * step_accepted, 0.0001)) break;
      step_lim = step;
      step = next;
      continue;
    }
    // Enough decrease.
    const int32_t user_col = i2ucol(tmi, col);
    if (break_res <= tmi.RTNWMI) {
      if (trace >= 3)
        doc_free(tmi, {"Column", user_col, " changed with step", step,
                  " and residual is very small."});
      step_accepted += step;
      prev = x;
      break;
    }
    if (step >= kBoundShare * step_bnd) {
      if (trace >= 3)
        doc_free(tmi, {"Column", user_col, " changed with step", step,
                  " = StepBnd. Point accepted"});
      step_accepted += step;
      prev = x;
      break;
    }
    if (quadratic) {
      if (trace >= 3)
        doc_free(tmi, {"GOOD: Column", user_col, " changed with step", step,
                  ". Stop after using quadratic model."});
      prev = x;
      break;
    }
    if (step_prev == 0.0) {
      next = std::min(std::max(0.25 * step, step_est),
                      std::sqrt(step_lim * step));
    } else {
      const double s = std::sqrt(step_prev * step);
      next = s > step_est ? s : std::min(std::sqrt(step_lim * step), step_est);
    }
    if (trace >= 3)
      doc_free(tmi, {"GOOD: Attempting a new step", next, " based on StepEst=",
                step_est});
    bool rebased = false;
    if (next > step) {
      step_prev = step;
      if (break_res >= tol) {
        // No nearer breakpoint: the search starts again from x.
        for (int32_t k = first; k <= last; ++k) {
          const int32_t r = f.Rnum(k);
          if (r <= nrow) f.GresFree(r) = remove_slack(r);
        }
        next -= step;
        step_accepted += step;
        sinf_base = sinf_alt;
        step_prev = 0.0;
        step_lim -= step;
        base = x;
        rebased = true;
        if (trace >= 3)
          doc_free(tmi, {"Solution rebased to StepAccepted=", step_accepted});
      }
    } else {
      step_lim = step;
    }
    prev = x;
    if (trial == kMaxTrials) {
      if (trace >= 3)
        doc_free(tmi, {"Maxiter: Column", user_col, " changed with step", next,
                  " = StepBnd. Point accepted"});
      if (!rebased) step_accepted += step;
      break;
    }
    step = next;
  }
  if (trace >= 3)
    doc_free(tmi, {"After movement loop. LastOK=", last_ok, " DidBad=", did_bad});

  if (!last_ok) {
    // Back to the best point met (the start when none was better).
    f.XSol(col) = best;
    to_user(col);
    if (count > 0) {
      tmi.Eval_Failed = 0;
      residuals(count);
      if (stopped()) return did_bad;
    }
    update_rows(col, best - prev);
    prev = best;
    if (trace >= 3) {
      if (step_best <= 0.0)
        doc_free(tmi, {"Recompute Residuals. Column", col,
                  " changed back to original value."});
      else
        doc_free(tmi, {"Recompute Residuals. Column", col,
                  " changed back to StepBest=", step_best});
      doc_free(tmi, {"Xsol=", f.XSol(col), " Delx=", best - x0});
    }
  }

  if (step_accepted > 0.0) {
    for (int32_t k = first; k <= last; ++k) {
      const int32_t r = f.Rnum(k);
      if (r > nrow) continue;
      const double gi = f.GresIni(r), g = f.Gres(r);
      if (std::fabs(gi) <= tol || (gi > 0.0 && g <= 0.5 * gi) ||
          (gi < 0.0 && g >= 0.5 * gi))
        f.RowStamp(r) = Num_MoveCalls;
    }
    if (count > 0) {
      deriv_usr(tmi, f.Rnto, count);
      NDerivR += count;
      if (stopped()) return did_bad;
      if (tmi.Eval_Failed) {
        restorebase(x0, col, count);
        if (stopped()) return did_bad;
      }
      deriv_usr2int(tmi, f.Rnto, count);
    }
  }
  f.Xstep(col) = -1.0;
  return did_bad;
}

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
    const bool up = (type == kTypeIncr && g < 0.0) ||
                    (type == kTypeDecr && g > 0.0);
    const double dist = up ? f.Xmax(j) - f.XSol(j) : f.XSol(j) - f.Xmin(j);
    if (!(dist > 0.0)) continue;
    f.MoveDir(j) = up ? 1 : 2;
    f.Xslope(j) = tmi.RTPIVA;
    f.Xstep(j) = std::min(dist, 1.0);
    movement(j);
  }
}

}  // namespace talvex
