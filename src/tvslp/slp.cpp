// The SLP iterations: LP iterations on the linearised model inside the
// trust box, each moving one or several superbasics toward a corner of the
// box along the tangent to the first bound, then the whole move handed to
// the iteration driver as its search direction.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "intusr/transfers.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "superbasis/superbasis.h"
#include "utilities/run_stats.h"
#include "tvslp/slp_internal.h"
#include "tvslp/tvslp.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kStopFactor = 0.85;      // share of the aim that ends the LP
constexpr int32_t kTimeTestEvery = 25;    // LP iterations between time tests
constexpr int32_t kHardLimitFactor = 10;  // LP iterations per column at most
constexpr int32_t kMaxRestarts = 3;
constexpr int32_t kMaxSmallSlackMoves = 4;
constexpr int32_t kSuperBeforeNCorner = 6;
constexpr int32_t kMaxInvFail = 3;
constexpr int32_t kBasic = 2;

}  // namespace

SlpCall::SlpCall(Talvex_Model_Info& tmi)
    : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F) {}

int32_t SlpCall::hard_limit() const {
  // MaxSLPIter may exceed ten times the columns of a small model; the hard
  // limit never stops a call before its own iteration limit.
  const int64_t ten = static_cast<int64_t>(kHardLimitFactor) * tim_.TotCol;
  return static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(ten, tim_.MaxSLPIter), INT32_MAX));
}

bool SlpCall::factorize_failed() const {
  return tmi_.StopLevel != 0 || tmi_.NaN_Flag != 0;
}

void SlpCall::lap(int slot) {
  if (!timing_) return;
  const double now = tvclck(tmi_);
  tmi_.TimeAcc[slot] += now - clock_;
  clock_ = now;
}

void SlpCall::slp() {
  timing_ = tmi_.DOTIME != 0;
  const double t_start = tvclck(tmi_);
  clock_ = t_start;

  // Set-up, once per call.
  tim_.Cnt_SLP_Iter = 0;
  status_count0_ = tim_.SlackStatusCount;
  removebadsuperbasicslacks(tmi_);
  if (factorize_failed()) return;
  tim_.UnbndRay = 0;
  SmallSlack_Off = false;
  lap(kTmSlp1);

  for (;;) {
    start();
    if (factorize_failed()) {
      restore_bounds(tmi_);
      tmi_.SLP_Continue = 0;
      return;
    }
    lap(kTmSlp2);
    const LoopEnd end = lp_loop();
    if (end == LoopEnd::kAbort) {
      // No usable move: the driver must not search along this direction.
      restore_bounds(tmi_);
      tmi_.SLP_Continue = 0;
      return;
    }
    const bool restart = after_loop() && end != LoopEnd::kTimeLimit;
    lap(kTmSlpB);
    if (factorize_failed() || !restart) break;
  }
  end_statistics(t_start);
}

// Box, base point, the aim of the LP, a fresh factorization when slack
// statuses are counted, then the pricing and the optimality test.
void SlpCall::start() {
  add_boxbounds(tmi_);
  cps_rvec(tmi_, tim_.XSol, tim_.Xbase, tim_.TotCol);
  tim_.DObject_Max = tmi_.Opt_Phase == 1 ? tim_.Object_Val : DBL_MAX;
  maxrgra_stepped_ = 0.0;
  finish_ = false;
  if (tim_.SlackStatusCount > 0) {
    tim_.InvertMode = kInvReinvert;
    invertandredgrad(tmi_, tim_.NumCol);
    if (factorize_failed()) return;
    docolacc(tmi_);
  }
  checksuperbasics();
  tim_.DObject_Exp = 0.0;
  tmi_.SLP_Continue = 0;
  int32_t optim2 = 0;
  testforoptimal(tmi_, optim1_, optim2);
}

SlpCall::LoopEnd SlpCall::lp_loop() {
  const int32_t tot = tim_.TotCol;
  const int32_t hard = hard_limit();
  const int32_t deg_limit = std::max(2 * tmi_.LFDEGI, tot);
  for (;;) {
    if (tim_.Cnt_SLP_Iter > hard) {
      doc_free(tmi_, {"Too many SLP iterations."});
      tvsyse(tmi_, kErrSlpTooManyIter, true);
      return LoopEnd::kAbort;
    }
    if ((tim_.Cnt_SLP_Iter + Cnt_Deg) % kTimeTestEvery == 0 && tvrslm(tmi_))
      return LoopEnd::kTimeLimit;
    // Optimal on the subspace, or nothing can move inside the box.
    if (optim1_ != 0 || tim_.NumSup == 0) return LoopEnd::kDone;
    lap(kTmSlp3);

    direction();
    lap(kTmSlp4);
    int64_t ops = 0;
    find_tangent(tmi_, false, ops);
    if (factorize_failed()) return LoopEnd::kAbort;
    lap(kTmSlp5);
    maxstep(tmi_, f_.XSol, 1, 1, 0);
    lap(kTmSlp6);
    if (tim_.NumDegIter >= deg_limit) {
      doc_free(tmi_, {"Finish SLP due to degeneracy."});
      finish_ = true;
    }
    const int32_t crit = tim_.Critical_Column;
    const bool proper = !(tim_.StepMax_Column <= 0.0 || tim_.Degenerate != 0);
    if (!proper) {
      // Degenerate step: nothing moves.
      ++Cnt_Deg;
      const bool at_limit = tim_.Cnt_SLP_Iter > 0 &&
                            Cnt_Deg / 10 + tim_.Cnt_SLP_Iter >= tim_.MaxSLPIter;
      if (crit != 0) {
        f_.XSol(crit) = tim_.CritVal_Column;
        if (at_limit) finish_ = true;
      } else {
        if (at_limit || finish_) return LoopEnd::kDone;
        doc_free(tmi_, {"No critical column. Error."});
        tvsyse(tmi_, kErrSlpNoCritical, true);
        return LoopEnd::kAbort;
      }
      if (tmi_.LOSLP >= 2)
        doc_free(tmi_, {"SLP: degenerate step on column", crit});
    } else {
      const bool marked = finish_;
      double step = tim_.StepMax_Column;
      if (tim_.UnbndRay != 0) {
        // No bound ahead: a step of the size of the recent objective
        // changes, and the call ends.
        step = -tim_.DObject_Avrg / tim_.Slope;
        finish_ = true;
      }
      Moved = true;
      Cnt_InvFail = 0;
      tmi_.SLP_Continue = 1;
      adjust_allvar(tmi_, step);
      restore_refused_pivot(tmi_);
      if (Did_SmallSlack && crit != 0 && f_.Basc(crit) != kBasic)
        SmallSlack_Off = true;
      tim_.Cnt_SLP_Iter += 1;
      tim_.DObject_Exp += tim_.Slope * step;
      if (tmi_.LOSLP >= 2)
        doc_free(tmi_, {"SLP: step=", step, " critical column=", crit,
                        " DObject_Exp=", tim_.DObject_Exp,
                        " DObject_Max=", tim_.DObject_Max});
      if (!marked && !finish_) {
        const double f =
            kStopFactor - 2.0 * tim_.Cnt_SLP_Iter / static_cast<double>(tot);
        const double exp = std::fabs(tim_.DObject_Exp);
        if ((tmi_.Opt_Phase == 1 && exp >= f * tim_.Object_Val) ||
            exp >= f * tim_.DObject_Max)
          finish_ = true;
        if (tim_.Cnt_SLP_Iter >= tim_.MaxSLPIter) finish_ = true;
      }
      if (finish_ && crit == 0) {
        lap(kTmSlp7);
        return LoopEnd::kDone;
      }
    }
    lap(kTmSlp7);

    bool failed = false;
    if (!basis_change(failed)) return LoopEnd::kAbort;
    if (failed && Cnt_InvFail > kMaxInvFail) {
      tim_.NewBasis = 0;
      return LoopEnd::kDone;
    }
    lap(kTmSlp9);
    if (finish_) return LoopEnd::kDone;

    checksuperbasics();
    if (tmi_.Opt_Phase == 1 && proper)
      maxrgra_stepped_ = std::max(maxrgra_stepped_, tim_.MaxRgra);
    int32_t optim2 = 0;
    testforoptimal(tmi_, optim1_, optim2);
    lap(kTmSlp0);
    if (optim1_ != 0 || DObjMax < -0.01 * tim_.DObject_Exp) {
      if (tim_.SlackStatusCount != status_count0_) {
        Moved = true;
        tmi_.SLP_Continue = 1;
      }
      if (optim1_ != 0) request_scaling(tmi_);
      if (tmi_.LOSLP >= 1)
        doc_free(tmi_, {"SLP: optimal on the subspace. DObjMax=", DObjMax,
                        " DObject_Exp=", tim_.DObject_Exp});
      return LoopEnd::kDone;
    }
  }
}

// The basis change for the critical column: an LU update when it is basic,
// else it only leaves the superbasics. failed: the factorization reported
// more than one change. False when the call must end at once.
bool SlpCall::basis_change(bool& failed) {
  const int32_t crit = tim_.Critical_Column;
  int32_t ir = 0;
  if (f_.Basc(crit) == kBasic) {
    ++Cnt_BasChange;
    tim_.InvertMode = kUpdInSBSp;
    lap(kTmSlp7);
    invertandredgrad(tmi_, tim_.NumCol);
    lap(kTmSlp8);
    if (factorize_failed()) return false;
    if (tim_.Cnt_BasChng > 1) {
      failed = true;
      ++Cnt_InvFail;
      if (tmi_.LOSLP >= 1)
        doc_free(tmi_, {"SLP: inversion failure", Cnt_InvFail,
                        " Cnt_BasChng=", tim_.Cnt_BasChng});
      return true;
    }
    if (tim_.InvertMode != kInvReinvert) superbasis_delete(tmi_, ir);
  } else {
    ++Cnt_Super;
    tim_.Cnt_BasChng = 0;
    tim_.InvertMode = kInvSkip;
    superbasis_delete(tmi_, ir);
  }
  return true;
}

// The direction of one LP iteration: the first rule that applies.
void SlpCall::direction() {
  const char* rule;
  if (tim_.DegenMtd != 0) {
    move1var();
    rule = "Move1Var (degenerate)";
  } else if (DObjTot - tim_.DObject_Exp <= tim_.DObject_Max) {
    tim_.DObject_Max = DObjTot - tim_.DObject_Exp;
    if (Unbounded) {
      move1var();
      rule = "Move1Var (absent bound)";
    } else {
      move_to_corner();
      rule = "Move2Corner";
    }
  } else if (Cnt_SmallSlacks > 1 && Cnt_Small < kMaxSmallSlackMoves) {
    ++Cnt_Small;
    move_small_slacks();
    rule = "Move_SmallSlacks";
  } else if (Cnt_Super < kSuperBeforeNCorner || tim_.Degenerate != 0) {
    move1var();
    rule = "Move1Var";
  } else {
    move_n_corner();
    rule = "MoveNCorner";
  }
  if (tmi_.LOSLP >= 2)
    doc_free(tmi_, {"SLP direction: ", rule, " NumSup=", tim_.NumSup,
                    " Slope=", tim_.Slope, " MaxDir=", tim_.MaxDir});
}

// Every superbasic to the corner of the box it heads for.
void SlpCall::move_to_corner() {
  double maxdir = 0.0;
  for (int32_t k = 1; k <= tim_.NumSup; ++k) {
    const int32_t j = f_.Rgfr(k);
    const double d = target_bound(j, f_.Rgra(k)) - f_.XSol(j);
    f_.Dir(k) = d;
    maxdir = std::max(maxdir, std::fabs(d));
  }
  tim_.MaxDir = maxdir;
  tim_.Slope = -DObjTot;
  ++Cnt_2Corner;
}

// The slacks close to the bound they head for move there together.
void SlpCall::move_small_slacks() {
  const int32_t nsup = tim_.NumSup, ncol = tim_.NumCol;
  const double near = tim_.Tol_Feas_Max_P1;
  int32_t chosen = 0;
  double maxdir = 0.0, slope = 0.0;
  int32_t k = nsup;
  for (int32_t exam = 0; exam < nsup; ++exam) {
    const int32_t j = f_.Rgfr(k);
    const double bound = target_bound(j, f_.Rgra(k));
    if (j > ncol && std::fabs(bound - f_.XSol(j)) <= near) {
      ++chosen;
      swap_irpair(f_.Rgfr.base, f_.Rgra.base, k, chosen);
      const double d = bound - f_.XSol(j);
      f_.Dir(chosen) = d;
      maxdir = std::max(maxdir, std::fabs(d));
      slope += f_.Rgra(chosen) * d;
      // Position k now holds the column that stood at `chosen`.
    } else {
      --k;
    }
  }
  tim_.NumSup = chosen;
  if (chosen > 0 && maxdir > 0.0) {
    for (int32_t p = 1; p <= chosen; ++p) f_.Dir(p) /= maxdir;
    slope /= maxdir;
  }
  tim_.MaxDir = 1.0;
  tim_.Slope = slope;
  Did_SmallSlack = true;
}

// The superbasic of the largest gradient and up to N - 1 others with large
// gradients move to their corners (steepest descent on the first alone
// when its bound is absent).
void SlpCall::move_n_corner() {
  const int32_t n = Cnt_Super / 2, ncol = tim_.NumCol;
  ++Cnt_NCorner;
  int32_t* rgfr = f_.Rgfr.base;
  double* rgra = f_.Rgra.base;
  const int32_t movable = tim_.NumSup;  // as the pricing left it
  swap_irpair(rgfr, rgra, 1, IrgMax);
  tim_.NumSup = 1;
  const int32_t j1 = f_.Rgfr(1);
  const double g1 = f_.Rgra(1);
  if (absent_bound(j1, target_bound(j1, g1))) {
    f_.Dir(1) = -g1;
    tim_.MaxDir = std::fabs(g1);
    tim_.Slope = -g1 * g1;
    return;
  }
  // Each round takes, among positions i..NumCol, the largest |Rgra| above
  // the level whose column lies strictly inside the bound it moves toward.
  // The pricing just left exactly those columns at positions 1..movable
  // (a column behind them has a zero gradient or stands at that bound), and
  // the exchanges below stay inside that range: the rounds scan it alone.
  const double level = 0.5 * tim_.MaxRgra;
  const double* xsol = f_.XSol.base;
  for (int32_t i = 2; i <= n && i <= ncol; ++i) {
    int32_t best = 0;
    double best_g = level;
    for (int32_t p = i; p <= movable; ++p) {
      const double g = rgra[p - 1];
      const double ag = std::fabs(g);
      if (!(ag > best_g)) continue;
      const int32_t j = rgfr[p - 1];
      const double bound = target_bound(j, g);
      const double x = xsol[j - 1];
      const bool inside = g > 0.0 ? x > bound : x < bound;
      if (!inside || absent_bound(j, bound)) continue;
      best = p;
      best_g = ag;
    }
    if (best == 0) break;
    tim_.NumSup += 1;
    swap_irpair(rgfr, rgra, tim_.NumSup, best);
  }
  double maxdir = 0.0, slope = 0.0;
  for (int32_t k = 1; k <= tim_.NumSup; ++k) {
    const int32_t j = f_.Rgfr(k);
    const double d = target_bound(j, f_.Rgra(k)) - f_.XSol(j);
    f_.Dir(k) = d;
    maxdir = std::max(maxdir, std::fabs(d));
    slope += f_.Rgra(k) * d;
  }
  if (maxdir < 1.0 && maxdir > 0.0) {
    for (int32_t k = 1; k <= tim_.NumSup; ++k) f_.Dir(k) /= maxdir;
    slope /= maxdir;
    maxdir = 1.0;
  }
  tim_.MaxDir = maxdir;
  tim_.Slope = slope;
}

// The moved columns become the superbasics with the move as direction, and
// the driver gets the tangent, the slope and a final ratio test; true when
// the final step is zero and a restart is allowed.
bool SlpCall::after_loop() {
  restore_bounds(tmi_);
  if (tmi_.Opt_Phase == 1) mark_basic_artificials(tmi_);

  tim_.NumSup = 0;
  tim_.MaxDir = 0.0;
  tim_.MaxRgra = tmi_.Opt_Phase == 1 ? maxrgra_stepped_ : 0.0;
  int32_t* rgfr = f_.Rgfr.base;
  double* rgra = f_.Rgra.base;
  for (int32_t k = 1; k <= tim_.NumCol; ++k) {
    const int32_t j = f_.Rgfr(k);
    const double d = f_.XSol(j) - f_.Xbase(j);
    if (d == 0.0) continue;
    tim_.NumSup += 1;
    swap_irpair(rgfr, rgra, k, tim_.NumSup);
    f_.Dir(tim_.NumSup) = d;
    tim_.MaxDir = std::max(tim_.MaxDir, std::fabs(d));
    tim_.MaxRgra = std::max(tim_.MaxRgra, std::fabs(f_.Rgra(tim_.NumSup)));
  }

  if (tim_.NumSup == 0 || !Moved) {
    // Nothing to search along: steepest descent takes over.
    tmi_.SLP_Continue = 0;
    tim_.Src_Mode = 3;
    tim_.Cnt_MaxStep = 0;
    tim_.Rhes_MinDia = 1.0;
    tim_.Rhes_MaxDia = 1.0;
    if (tmi_.LOSLP >= 1)
      doc_free(tmi_, {"SLP: no move. Back to steepest descent."});
    return false;
  }

  tim_.Incoming_Column = 0;
  docolacc(tmi_);
  projectxsolonbounds(tmi_);
  tangentfrompoints(tmi_);
  // Every row takes part in the ratio test along the combined move.
  const int32_t m = tim_.NumRow;
  double big = 0.0;
  for (int32_t k = 1; k <= m; ++k) {
    f_.HelpI(k) = f_.Rnto(k);
    big = std::max(big, std::fabs(f_.Tangent(f_.Cbto(k))));
  }
  tim_.NumNzUpCol = m;
  tim_.Max_UpCol = big;
  turnoff_degeneracy(tmi_);
  tim_.StepMax_Column = 1.0;
  tim_.Slope = tim_.DObject_Exp;
  tim_.DObject_Avrg = std::min(2.0 * tim_.DObject_Avrg, -tim_.DObject_Exp);
  tim_.Object_Tol =
      std::max(tim_.DObject_Avrg * tmi_.RTOBJN, tim_.DObject_Slow);
  maxstep(tmi_, f_.XSol, 1, 1, 0);
  if (tim_.StepTest > 1.0) {
    tim_.StepTest = 1.0;
    tim_.Critical_Column = 0;
  }
  tim_.Incoming_Column = 0;
  if (tmi_.LOSLP >= 1)
    doc_free(tmi_, {"SLP: move over", tim_.NumSup, " columns. Slope=",
                    tim_.Slope, " StepTest=", tim_.StepTest});

  if (tim_.StepTest > 0.0 || Cnt_Restart >= kMaxRestarts) return false;
  // A zero step along the combined move: start again from a fresh basis.
  ++Cnt_Restart;
  if (tmi_.LOSLP >= 1)
    doc_free(tmi_, {"SLP: zero final step. Restart", Cnt_Restart});
  tim_.InvertMode = kInvReinvert;
  invertandredgrad(tmi_, tim_.NumCol);
  if (factorize_failed()) return false;
  docolacc(tmi_);
  double cond = 0.0;
  superbasis_initialize(tmi_, cond);
  Moved = false;
  tim_.Rgra_Lim = tim_.Rgra_Lim_Save;
  return true;
}

void SlpCall::end_statistics(double t_start) {
  if (tmi_.LOSLP <= 0 && tmi_.LOCNPT <= 0) return;
  const double dt = tvclck(tmi_) - t_start;
  tmi_.CallCount[kCntSlp] += 1;
  tmi_.TimeAcc[kTmSlp] += dt;
  if (tmi_.LOSLP >= 1) {
    doc_free(tmi_,
             {"SLP statistics: LP iterations=", tim_.Cnt_SLP_Iter,
              " degenerate=", Cnt_Deg, " to a nonbasic bound=", Cnt_Super});
    doc_free(tmi_, {"Move2Corner=", Cnt_2Corner, " MoveNCorner=", Cnt_NCorner,
                    " Move_SmallSlacks=", Cnt_Small, " Move1Var by Rgra=",
                    Cnt_MaxRgra, " by change=", Cnt_MaxDobj});
    doc_free(tmi_, {"Basis changes=", Cnt_BasChange, " restarts=", Cnt_Restart,
                    " time=", dt});
  }
}

void slp(Talvex_Model_Info& tmi) {
  SlpCall call(tmi);
  call.slp();
}

void tvslp(Talvex_Model_Info& tmi) {
  tmi.TIM->In_LP = 1;
  slp(tmi);
  tmi.TIM->SLP2SQP = 0;
  tmi.TIM->In_LP = 0;
}

}  // namespace talvex
