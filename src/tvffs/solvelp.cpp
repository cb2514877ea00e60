// The LP of one pass of the LP-based phase 0: a reduced-gradient method on
// the current factors whose superbasics are the nonbasic artificial slacks.
// Every iteration moves them all toward zero together (the Newton
// direction); a blocking basic variable leaves the basis for a superbasic.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "maxstep/maxstep.h"
#include "superbasis/superbasis.h"
#include "tvffs/lp_phase0.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Internal errors of the LP.
constexpr int kErrNewtonLeftSupers = 96969;
constexpr int kErrSecondFullStep = 93313;
constexpr int kErrArtificialStill = 6669;
constexpr int kErrCriticalNotBasic = 66975;
constexpr int kErrNoArtificialLeft = 6666;

// Ratio-test step below which a square-system attempt becomes an LP.
constexpr double kCnsStepMin = 0.125;

}  // namespace

// Decides after a partial step whether the LP may stop: 1 when the infeasibilities have fallen
// enough, 2 when little of the distance is left, 0 to go on. Both thresholds loosen as partial
// steps accumulate. With count_newton_part 5, count_max 20 and tot_col 100, f is 0.1, so the LP
// stops at 60 percent of the initial sum or with tstep1 below 0.2.
int32_t lp_partial_step_exit(int32_t count_newton_part, int32_t count_max,
                             int32_t tot_col, double sum_inf,
                             double sum_inf_ini, double tstep1) {
  const double f = 0.4 * count_newton_part / std::min(count_max, tot_col);
  if (sum_inf <= (f + 0.5) * sum_inf_ini) return 1;
  if (tstep1 < f + 0.1) return 2;
  return 0;
}

// The tolerated share of the initial infeasibility grows with the iterations spent and is more
// generous in early passes: times 3 in pass 1, times 2 in pass 2, times 1 from pass 3 on.
// Iteration 10 of 100 columns in pass 1 gives (0.07 + 0.05) * 3 = 0.36.
double lp_stopping_factor(int32_t lp_iter, int32_t tot_col, int32_t pass) {
  return (0.7 * lp_iter / tot_col + 0.05) * std::max(1, 4 - pass);
}

void LpPhase0::solvelp() {
  const bool trace = tmi_.LOFFS >= 1;
  const double clock0 = trace ? tvclck(tmi_) : 0.0;
  // In_LP is on exactly while the LP runs, whichever way it is left.
  struct InLp {
    Talvex_Internal_Model& tim;
    explicit InLp(Talvex_Internal_Model& t) : tim(t) { tim.In_LP = 1; }
    ~InLp() { tim.In_LP = 0; }
  } in_lp(tim_);
  turnoff_degeneracy(tmi_);
  count_newton_full = count_newton_part = count_newton_degn = 0;
  initcandidatelist(tmi_);
  tim_.Count_LP_Iter = 0;
  // Fraction of the original distance to zero that is still to go; lp_step multiplies it by 1 -
  // step.
  tstep1_ = 1.0;
  lp_iter_ = 1;
  // False makes the first pricing compute a full reduced gradient instead of reusing USol.
  basis_unchanged_ = false;
  if (tim_.TotCol >= 1) {
    for (LpNext next = LpNext::kGoOn; next != LpNext::kEndLp;) {
      next = lp_iteration();
      // An error leaves without lp_exit, so did_stop_after_newton keeps its former value and XSol
      // is not projected on the bounds; the guard above still clears In_LP.
      if (next == LpNext::kReturn) return;
    }
  }
  lp_exit(clock0);
}

// Caps the LP at TotCol iterations, those given up in pricing included. With TotCol 3 the counter
// goes from 1 to 2 and 3, and the next call ends the LP.
LpPhase0::LpNext LpPhase0::lp_next_iteration() {
  return ++lp_iter_ <= tim_.TotCol ? LpNext::kNextIteration : LpNext::kEndLp;
}

LpPhase0::LpNext LpPhase0::lp_iteration() {
  ++tim_.Count_LP_Iter;
  if (tmi_.LOFFS >= 1)
    doc_free(tmi_, {"Starting LP iteration", tim_.Count_LP_Iter,
                    ". SlackStatusCount=", tim_.SlackStatusCount,
                    " and SumInf=", tim_.SumInf});
  // Rebuilt in each iteration, since lp_direction swaps entries and lowers NumSup, and a basis
  // change or a dropped artificial alters who belongs in front.
  lp_superbasic_list();
  bool priced = true;
  LpNext next = lp_pricing(priced);
  if (next != LpNext::kGoOn) return next;
  next = lp_direction(priced);
  if (next != LpNext::kGoOn) return next;
  lp_ratio_test();
  next = lp_step();
  if (next != LpNext::kGoOn) return next;
  return lp_basis_change();
}

// Fills Rgfr from both ends; with exactly NumCol nonbasic variables the two parts meet without
// overlap. For 3 columns and 2 rows with 1, 3 and 5 nonbasic and 5 an artificial, Rgfr becomes 5,
// 3, 1 and NumSup is 1.
void LpPhase0::lp_superbasic_list() {
  // The artificials in front, the other nonbasic columns from the back.
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  int32_t& nsup = tim_.NumSup;
  nsup = 0;
  int32_t back = n;
  for (int32_t j = 1; j <= n; ++j)
    if (f_.Basc(j) != 2) f_.Rgfr(back--) = j;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t j = n + i;
    if (f_.Basc(j) == 2) continue;
    const int32_t s = f_.SlackStatus(i);
    if (s == kSlackPositive || s == kSlackNegative)
      f_.Rgfr(++nsup) = j;
    else
      f_.Rgfr(back--) = j;
  }
  if (tmi_.LOFFS >= 1) doc_free(tmi_, {"SlackSuperBasic: NumSup=", nsup});
}

LpPhase0::LpNext LpPhase0::lp_pricing(bool& priced) {
  // The objective is the sum of the artificials.
  const int32_t nsup = tim_.NumSup;
  priced = true;
  if (!basis_unchanged_) {
    double slope = 0.0;
    reducedgradient(tmi_, 1, slope, nsup, 0);
    if (tmi_.NaN_Reported != 0) return LpNext::kReturn;
    // The flag is cleared and this iteration abandoned before anything moved; basis_unchanged_ is
    // still false, so the next one computes the gradient again.
    if (tmi_.NaN_Flag != 0) {
      tmi_.NaN_Flag = 0;
      return lp_next_iteration();
    }
  } else if (nsup >= 1) {
    // With the same basis as at the last pricing, USol is reused and only the superbasics in
    // positions 1 to nsup are priced.
    tvprc2pack(tmi_, f_.Rgra.base, f_.USol.base, 1, nsup);
  } else {
    priced = false;
  }
  return LpNext::kGoOn;
}

LpPhase0::LpNext LpPhase0::lp_direction(bool priced) {
  const bool trace = tmi_.LOFFS >= 1;
  int32_t& nsup = tim_.NumSup;
  tim_.MaxDir = tim_.MaxRgra = tim_.Slope = 0.0;
  if (priced) {
    // Runs downward because a rejected entry is swapped with the last superbasic, which at that
    // point has already been handled.
    for (int32_t k = nsup; k >= 1; --k) {
      const double x = f_.XSol(f_.Rgfr(k));
      if (f_.Rgra(k) * x < 0.0) {
        // Moving toward zero would raise the objective: not a superbasic.
        f_.Dir(k) = 0.0;
        std::swap(f_.Rgfr(k), f_.Rgfr(nsup));
        std::swap(f_.Rgra(k), f_.Rgra(nsup));
        std::swap(f_.Dir(k), f_.Dir(nsup));
        --nsup;
      } else {
        f_.Dir(k) = -x;
        tim_.MaxDir = std::max(tim_.MaxDir, std::fabs(x));
        tim_.MaxRgra = std::max(tim_.MaxRgra, std::fabs(f_.Rgra(k)));
        // Each kept term is -x times a gradient whose product with x is not negative, so Slope can
        // only be zero or below.
        tim_.Slope += f_.Dir(k) * f_.Rgra(k);
      }
    }
    if (trace)
      doc_free(tmi_, {"AdjustedNewtonStep: NumSup=", nsup, " MaxRgra=",
                      tim_.MaxRgra, " Slope=", tim_.Slope});
  }
  if (nsup == 0) {
    tim_.MaxDir = tim_.MaxRgra = tim_.Slope = 0.0;
    if (trace) doc_free(tmi_, {"No superbasics left"});
    return LpNext::kEndLp;
  }
  if (trace)
    doc_free(tmi_, {"Slope=", tim_.Slope, " and SumInf=", tim_.SumInf});
  // A full step ends the loop through lp_drop_superbasic_artificials, so arriving here with one
  // counted means the control flow is broken.
  if (count_newton_full > 0) {
    if (trace)
      doc_free(tmi_, {"We did have a full Newton step, but there are "
                      "still superbasics left."});
    tvsyse(tmi_, kErrNewtonLeftSupers, true);
    return LpNext::kReturn;
  }
  return LpNext::kGoOn;
}

void LpPhase0::lp_ratio_test() {
  const bool trace = tmi_.LOFFS >= 1;
  // Only the basic variables: a unit step takes every artificial exactly
  // to zero.
  tim_.CritIndx_Super = 0;
  tim_.StepMax_Super = 1.0;
  int64_t ops = 0;
  find_tangent(tmi_, true, ops);
  maxstep(tmi_, f_.XSol, 0, 1, 1);
  if (trace)
    doc_free(tmi_, {"StepMax_Column=", tim_.StepMax_Column,
                    " Critical_Column=", tim_.Critical_Column,
                    " and Slope=", tim_.Slope});
  // Turning the attempt off here also changes lp_step, which would otherwise end the LP after its
  // first real step. A step of 0.1 turns it off, 0.125 does not.
  if (tim_.AttemptCNS != 0 && tim_.StepMax_Column < kCnsStepMin) {
    if (trace)
      doc_free(tmi_, {"Step inside SolveLP was too small. AttemptCNS "
                      "turned off."});
    tim_.AttemptCNS = 0;
  }
}

LpPhase0::LpNext LpPhase0::lp_step() {
  const bool trace = tmi_.LOFFS >= 1;
  const double step = tim_.StepMax_Column;
  // Written as a negation so that a NaN step also counts as no move. The iteration still goes on
  // to lp_basis_change, where the blocking variable can leave the basis.
  if (!(step > 0.0 && tim_.Degenerate == 0)) {
    // Nothing moves: a degenerate iteration.
    ++count_newton_degn;
    // Ten degenerate iterations weigh as much as one partial step: 2 partial and 35 degenerate
    // ones count as 5. The exit needs at least one partial step, so a purely degenerate start does
    // not end the LP here.
    count_lp_used = count_newton_part + count_newton_degn / 10;
    if (count_newton_part > 0 && count_max <= count_lp_used) {
      if (trace)
        doc_free(tmi_, {"Exit LP loop after partial Newton Step and many "
                        "degenerate iterations."});
      return LpNext::kEndLp;
    }
    return LpNext::kGoOn;
  }
  if (trace)
    doc_free(tmi_, {"Before Adjust_AllVar with step", step, " SumInf=",
                    tim_.SumInf, " Critical_Column=", tim_.Critical_Column,
                    " and CritVal_Column=", tim_.CritVal_Column});
  adjust_allvar(tmi_, step);
  ++tim_.Count_LP_Steps;
  // Steps of 0.5 and then 0.2 leave 0.5 * 0.8 = 0.4 of the way.
  tstep1_ *= 1.0 - step;
  // Updated from the slope rather than summed again; the trace below compares it with a fresh sum
  // to show any drift.
  tim_.SumInf += tim_.Slope * step;
  if (trace) {
    doc_free(tmi_, {"After  Adjust_AllVar with step", step, " SumInf=",
                    tim_.SumInf, " Change=", tim_.Slope * step});
    const double computed = sumlargeres(tmi_);
    doc_free(tmi_, {"Computed OBJ=", computed, ", diff=",
                    tim_.SumInf - computed, " and TStep1=", tstep1_});
  }
  if (tim_.AttemptCNS != 0) return LpNext::kEndLp;
  // lp_ratio_test set the limit to exactly 1.0, so this comparison needs no tolerance. At a full
  // step the moving artificials are at zero and no basis change follows.
  if (step == 1.0) return lp_drop_superbasic_artificials();
  ++count_newton_part;
  const int32_t end =
      lp_partial_step_exit(count_newton_part, count_max, tim_.TotCol,
                           tim_.SumInf, sum_inf_ini, tstep1_);
  if (end == 1) {
    if (trace)
      doc_free(tmi_, {"Exit LP loop after partial Newton Step and "
                      "sufficiently reduced residuals."});
    return LpNext::kEndLp;
  }
  if (end == 2) {
    if (trace) doc_free(tmi_, {"Exit LP loop with accumulated step large."});
    return LpNext::kEndLp;
  }
  return LpNext::kGoOn;
}

// Turns the artificials that the full step brought to zero into ordinary slacks. A second full
// step in one LP is an internal error, since the first one has to end the loop.
LpPhase0::LpNext LpPhase0::lp_drop_superbasic_artificials() {
  const bool trace = tmi_.LOFFS >= 1;
  const int32_t n = tim_.NumCol, nsup = tim_.NumSup;
  ++count_newton_full;
  if (count_newton_full != 1) {
    if (trace)
      doc_free(tmi_, {"Count_Newton_Full=", count_newton_full,
                      " was expected to be 1"});
    tvsyse(tmi_, kErrSecondFullStep, true);
    return LpNext::kReturn;
  }
  if (trace) doc_free(tmi_, {"Drop_Superbasic_Artificials with NumSup=", nsup});
  bool dropped = false;
  for (int32_t k = 1; k <= nsup; ++k) {
    const int32_t j = f_.Rgfr(k);
    // lp_direction moves rejected entries behind NumSup, so a zero direction within the list means
    // the step did not bring this artificial to zero from elsewhere.
    if (f_.Dir(k) == 0.0) {
      if (trace)
        doc_free(tmi_, {"Drop_Superbasic_Artificials. Row", j - n,
                        " was not moving."});
      tvsyse(tmi_, kErrArtificialStill, true);
      return LpNext::kReturn;
    }
    if (j <= n) {
      if (trace)
        doc_free(tmi_, {"Superbasic", k, " = Column", j, " is not a slack."});
      continue;
    }
    if (drop_one_artificial(j - n, 1)) dropped = true;
  }
  if (dropped) turnoff_degeneracy(tmi_);
  if (trace) doc_free(tmi_, {"Exit LP loop after full Newton Step."});
  return LpNext::kEndLp;
}

LpPhase0::LpNext LpPhase0::lp_basis_change() {
  const bool trace = tmi_.LOFFS >= 1;
  const int32_t n = tim_.NumCol;
  const int32_t c = tim_.Critical_Column;
  // Nothing blocked, so the factors stay valid and the next pricing can take the short way.
  if (c == 0) {
    basis_unchanged_ = true;
    return lp_next_iteration();
  }
  // The blocking variable is a slack of row c - n, which may be an artificial that reached zero.
  // If it was the last one, the LP ends before any pivot and c stays basic.
  if (c > n) {
    if (drop_one_artificial(c - n, 1)) turnoff_degeneracy(tmi_);
    if (tim_.SlackStatusCount == 0) return LpNext::kEndLp;
  }
  if (f_.Basc(c) != 2) {
    doc_free(tmi_, {"Phase0_New: Critical variable was superbasic. This "
                    "should not happen"});
    tvsyse(tmi_, kErrCriticalNotBasic, true);
    return LpNext::kReturn;
  }
  if (trace)
    doc_free(tmi_, {"Critical variable", c,
                    " was basic. Perform a basis change"});
  tim_.Incoming_Column = 0;
  if (trace)
    doc_free(tmi_, {"Search for incoming among superbasic. NumSup=",
                    tim_.NumSup});
  tim_.InvertMode = kUpdInSBSp;
  inversion(tmi_);
  if (inversion_failed()) return LpNext::kReturn;

  if (tvrslm(tmi_)) {
    if (trace)
      doc_free(tmi_, {"Time limit has been reached inside SolveLP in "
                      "Phase0_new."});
    return LpNext::kEndLp;
  }
  // lp_ratio_test reset CritIndx_Super to 0, so a nonzero value names the superbasic position
  // chosen since then. The leaving variable takes that position, and only after such an exchange
  // is the relative stop tested.
  if (tim_.NewBasis == 0 && tim_.CritIndx_Super != 0) {
    f_.Rgfr(tim_.CritIndx_Super) = c;
    if (tim_.SlackStatusCount == 0) {
      if (trace) {
        doc_free(tmi_, {"Exit LP loop. SlackStatusCount = 0"});
        doc_free(tmi_, {"We should have stopped before."});
      }
      tvsyse(tmi_, kErrNoArtificialLeft, true);
      return LpNext::kReturn;
    }
    const double factor =
        lp_stopping_factor(lp_iter_, tim_.TotCol, count_phase0_iter);
    if (trace)
      doc_free(tmi_, {"LP Iter", tim_.Count_LP_Iter, " Stopping factor=",
                      factor, " and ratio=", tim_.SumInf / sum_inf_ini});
    if (tim_.SumInf <= factor * sum_inf_ini) {
      if (trace) doc_free(tmi_, {"Exit LP loop with relatively small SumInf."});
      return LpNext::kEndLp;
    }
  }
  // The basis may have changed, so USol no longer fits and the gradient is computed afresh.
  basis_unchanged_ = false;
  return lp_next_iteration();
}

// Sums up the work for the caller with the same one-tenth weight for degenerate iterations as in
// lp_step, plus the full step. clock0 holds a real time only when tracing is on, which is also the
// only case that uses it.
void LpPhase0::lp_exit(double clock0) {
  count_lp_used = count_newton_part + count_newton_full + count_newton_degn / 10;
  did_stop_after_newton = count_newton_full == 1;
  projectxsolonbounds(tmi_);
  if (tmi_.LOFFS >= 1) {
    doc_free(tmi_, {"Solved LP model in new Phase 0. Number of iterations=",
                    tim_.Count_LP_Iter, " SlackStatusCount=",
                    tim_.SlackStatusCount});
    doc_free(tmi_, {"Count_Newton_Full =", count_newton_full, " CountMax=",
                    count_max});
    doc_free(tmi_, {"Count_Newton_Part =", count_newton_part});
    doc_free(tmi_, {"Count_Newton_Degn =", count_newton_degn});
    doc_free(tmi_, {"SolveLP time:", tvclck(tmi_) - clock0});
  }
}

}  // namespace talvex
