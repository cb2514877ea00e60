// The LP-based phase 0: passes of artificials, LP, step search on the true
// residual sum, log line, exits, box update and re-inversion; then the end
// sequence that hands the point to phase 1 or 2.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "maxstep/maxstep.h"
#include "messages/messages.h"
#include "tvffs/lp_phase0.h"
#include "tvffs/phase0.h"
#include "tvffs/tvffs.h"
#include "updtinv/updtinv.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Relative predicted decrease below which a pass counts as slow: the
// single-precision value of -0.05.
constexpr double kSlowRatio = static_cast<double>(-0.05f);
// Consecutive slow passes that end phase 0.
constexpr int32_t kRatioCountLimit = 10;
// Smallest step of the step search.
constexpr double kMinStep = 1e-7;
// Largest trust box, and the size at which phase 0 gives up.
constexpr double kMaxBoundCap = 1000.0;
// Starting at the cap of 1000, 27 halvings of the box reach this size (1000 / 2^27 is about
// 7.5e-6).
constexpr double kMaxBoundEnd = 1e-5;
// Step at or below which a square-system attempt is in doubt.
constexpr double kCnsSmallStep = 0.125;

}  // namespace

// One object serves one call of phase0_new, so the counters and flags of a run end with it. The
// references give direct access to the model; nothing is copied.
LpPhase0::LpPhase0(Talvex_Model_Info& tmi)
    : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F) {}

// Turns an active artificial back into the row's ordinary slack and records how it ended. The two
// signs get mirrored codes: with mode 0 a positive artificial becomes kSlackKeptPos and a negative
// one -kSlackKeptPos. A row without an active artificial returns false with its bounds and the
// count unchanged.
bool LpPhase0::drop_one_artificial(int32_t row, int32_t mode) {
  int32_t& s = f_.SlackStatus(row);
  if (s == kSlackPositive) {
    s = kSlackKeptPos - mode;
  } else if (s == kSlackNegative) {
    s = mode - kSlackKeptPos;
  } else {
    return false;
  }
  --tim_.SlackStatusCount;
  const int32_t j = tim_.NumCol + row;
  // Omin and Omax hold the slack's own bounds; this undoes the one-sided bounds that
  // add_artificials put in their place.
  f_.Xmin(j) = f_.Omin(j);
  f_.Xmax(j) = f_.Omax(j);
  return true;
}

// Lets each slack absorb as much of its row's residual as its bounds allow and sums what is left.
// With XSol 2, Gres 5 and Xmin 0 the wanted value is -3, so the slack stops at 0 and a residual of
// 3 remains. It needs residuals of the current point, so step_search calls it right after
// evaluate().
void LpPhase0::adjustslacks() {
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  const int32_t nvar = tmi_.TUM->NumVar;
  tim_.Res_AbsSum = tim_.Res_AbsMax = 0.0;
  sum_art = sum_reset = sum_rest = 0.0;
  max_art = max_reset = max_rest = 0.0;
  num_inf = 0;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t j = n + i;
    const double t = f_.XSol(j) - f_.Gres(i);
    // The residual is zero or too small to change the slack in floating point. Such a row is
    // skipped whole: its Gres stays as it is and does not enter the sums.
    if (t == f_.XSol(j)) continue;
    if (t > f_.Xmax(j)) {
      f_.Gres(i) = f_.Xmax(j) - t;
      f_.XSol(j) = f_.Xmax(j);
    } else if (t < f_.Xmin(j)) {
      f_.Gres(i) = f_.Xmin(j) - t;
      f_.XSol(j) = f_.Xmin(j);
    } else {
      f_.XSol(j) = t;
      f_.Gres(i) = 0.0;
    }
    // The user-side copy follows the slack at once. Slacks lie after the variables there, in user
    // row order, and Cscl converts from scaled to user units.
    tmi_.TUM_F->Xusr(nvar + i2urow(tmi_, i)) = f_.XSol(j) * f_.Cscl(j);
    const double a = std::fabs(f_.Gres(i));
    tim_.Res_AbsSum += a;
    tim_.Res_AbsMax = std::max(tim_.Res_AbsMax, a);
    // The leftovers are split by how the row's artificial ended. exits() looks at the reset and
    // the remaining rows apart from the kept ones, to tell whether the infeasibility sits in kept
    // rows alone.
    const int32_t s = f_.SlackStatus(i);
    if (s == kSlackKeptPos || s == kSlackKeptNeg) {
      sum_art += a;
      max_art = std::max(max_art, a);
    } else if (s == kSlackResetPos || s == kSlackResetNeg) {
      sum_reset += a;
      max_reset = std::max(max_reset, a);
    } else {
      sum_rest += a;
      max_rest = std::max(max_rest, a);
    }
    if (a > tmi_.RTNWMI) {
      ++num_inf;
      if (tmi_.LOFFS >= 2 && f_.XSol(j) != 0.0)
        doc_free(tmi_, {"Row=", i, " Gres=", f_.Gres(i), " and Xsol=",
                        f_.XSol(j)});
    }
  }
  if (tmi_.LOFFS >= 1) {
    doc_fmt(tmi_,
            "('After AdjustSlacks. Sum of residuals is',1p,e20.10,' at "
            "steplength',1p,e20.10,' NumInf=',I6)",
            {tim_.Res_AbsSum, tim_.StepMax_Column, num_inf});
    doc_fmt(tmi_,
            "('Sum_Art=',1p,e20.10,' Sum_Reset=',e20.10,' and "
            "Sum_Rest=',e20.10)",
            {sum_art, sum_reset, sum_rest});
    doc_fmt(tmi_,
            "('Max_Art=',1p,e20.10,' Max_Reset=',e20.10,' and "
            "Max_Rest=',e20.10)",
            {max_art, max_reset, max_rest});
  }
}

// A stop level, a NaN event or a discontinuous derivative after an
// inversion ends phase 0 at once.
bool LpPhase0::inversion_failed() const {
  return tmi_.StopLevel != 0 || tmi_.NaN_Flag != 0 ||
         tmi_.NaN_Reported != 0 || tmi_.TUM->TestLarge_Done != 0;
}

// Trace help that names the worst row and its share of the total: a residual of 2 in a sum of 8
// prints 25.0%. RTMINA is a floor for the divisor, in case the sum is zero.
void LpPhase0::trace_largest_residual() {
  double largest = 0.0, largest_u = 0.0;
  int32_t row = 0, row_u = 0;
  tverin(tmi_, largest, largest_u, row, row_u);
  if (row == 0) {
    doc_free(tmi_, {"No infeasible rows."});
    return;
  }
  doc_fmt(tmi_,
          "('Largest residual=',1P,E20.10,' in row',I8,' =',0P,F5.1,'%')",
          {largest, row,
           100.0 * largest / std::max(tim_.Res_AbsSum, tmi_.RTMINA)});
  tvjaci(tmi_, row, 0, f_.Tangent);
}

// Prepares the first pass: residuals, a factorization, then a second inversion that looks for a
// better basis, which AttemptCNS skips. False means an inversion failed, and run() then leaves
// without the end sequence.
bool LpPhase0::start() {
  tmi_.Opt_Phase = 0;
  tim_.InvertMode = kInvReinvert;
  tim_.Count_LP_Steps = 0;
  tim_.MaxBound_Defined = 0;
  if (tmi_.LOFFS >= 1) {
    iter_clock_ = tvclck(tmi_);
    doc_free(tmi_, {"Starting Phase0_New. Tol_Feas=", tim_.Tol_Feas,
                    " Tol_Feas_Slack=", tim_.Tol_Feas_Slack});
  }
  sumresid_int(tmi_);
  if (tmi_.LOFFS >= 1)
    doc_fmt(tmi_, "('Initial sum of non-slack residuals=',1P,E20.10)",
            {tim_.Res_AbsSum});
  if (tmi_.LOFFS >= 3) trace_largest_residual();

  if (tmi_.LOFFS >= 1)
    doc_free(tmi_, {"Before first inversion: Res_AbsSum=", tim_.Res_AbsSum});
  // Kept to see whether the inversion itself made the residual sum grow by more than rounding. If
  // so, the mark 'S' goes on the next log line, and log_line() clears it afterwards.
  const double before = tim_.Res_AbsSum;
  tim_.InvertMode = kInvReinvert;
  inversion(tmi_);
  if (inversion_failed()) return false;
  // True while the factors belong to the current point. pass() clears it once the LP has run, a
  // successful reinvert() sets it again, and end_sequence() reads it.
  factors_current = true;
  if (tim_.Res_AbsSum > (1.0 + tmi_.TinyTol) * before) tmi_.Log_Mark = 'S';
  if (tmi_.LOFFS >= 1)
    doc_free(tmi_, {"After  first inversion: Res_AbsSum=", tim_.Res_AbsSum,
                    "  Tol_Feas=", tim_.Tol_Feas, " and Tol_Feas_Slack=",
                    tim_.Tol_Feas_Slack});

  if (tim_.AttemptCNS == 0) {
    // RVIIPV stands in as the pivot tolerance for this one inversion. The old value goes back
    // before the failure test, so that no way out leaves the replacement behind.
    const double keep = tmi_.RVIPIV;
    tmi_.RVIPIV = tmi_.RVIIPV;
    defineincoming(tmi_);
    tim_.InvertMode = kUpdBCLrg;
    inversion(tmi_);
    tmi_.RVIPIV = keep;
    if (inversion_failed()) return false;
  } else if (tmi_.LOFFS >= 1 || tmi_.LOINVL >= 1) {
    doc_free(tmi_, {"AttemptCNS is on and basis improvement is skipped."});
  }
  docolacc(tmi_);
  // Five is also the floor that box_update() applies when it lowers count_max.
  count_max = 5;
  count_bclrg = 0;
  skip_bclrg = false;
  return true;
}

// Runs passes until one asks to stop. kEnd goes through end_sequence(), which makes the point fit
// for the next phase; kReturn skips it, because a stop or an error has already settled the
// outcome. If tvrslm returns true there is no pass, but the end sequence still runs.
void LpPhase0::run() {
  if (!start()) return;
  if (tvrslm(tmi_)) {
    end_sequence();
    return;
  }
  for (;;) {
    const Next next = pass();
    if (next == Next::kReturn) return;
    if (next == Next::kEnd) break;
  }
  end_sequence();
}

// Turns the slack column of each violated row into an artificial that starts at -Gres, which
// closes the row for the LP. A residual of -3 gives a positive artificial at 3 within [0, big]; a
// residual of 3 gives a negative one at -3 within [-big, 0]. The slack's own bounds come back from
// Omin and Omax in drop_one_artificial().
void LpPhase0::add_artificials() {
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  const bool cns = tim_.AttemptCNS != 0;
  tim_.SlackStatusCount = 0;
  tim_.SumInf = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t j = n + i;
    const double g = f_.Gres(i);
    // Without AttemptCNS, a residual smaller than the column's ColAcc gets no artificial. With it
    // the tolerance is zero, so each nonzero residual counts unless the slack holds its row.
    const double c = cns ? 0.0 : f_.ColAcc(j);
    // A square basis may hold the slacks of inequalities and of a free
    // objective row. Such a slack away from zero holds its row: it gets no
    // artificial and keeps its value, whatever rounding left in the residual.
    const bool holds = cns && f_.XSol(j) != 0.0;
    int32_t status = kSlackOriginal;
    if (holds) {
      status = kSlackOriginal;
    } else if (cns ? g < 0.0 : g <= -c) {
      status = kSlackPositive;
    } else if (cns ? g > 0.0 : g >= c) {
      status = kSlackNegative;
    }
    f_.SlackStatus(i) = status;
    if (status != kSlackOriginal) {
      // The value limit RTMAXV is in user units; dividing by the scale factor gives the same limit
      // for the scaled slack.
      const double big = tmi_.RTMAXV / f_.Cscl(j);
      f_.Xmin(j) = status == kSlackPositive ? 0.0 : -big;
      f_.Xmax(j) = status == kSlackPositive ? big : 0.0;
      ++tim_.SlackStatusCount;
      tim_.SumInf += std::fabs(g);
      if (tmi_.LOFFS >= 2 && f_.XSol(j) != 0.0)
        doc_free(tmi_, {"Add: Row=", i, " Gres=", g, " and Xsol=", f_.XSol(j)});
    }
    // With AttemptCNS, rows that are not held take -Gres even without an artificial, which then
    // sets the slack to zero. Otherwise a row within tolerance keeps its slack value.
    if (status != kSlackOriginal || (cns && !holds)) f_.XSol(j) = -g;
  }
  // The sum over artificials leaves out the held rows, so AttemptCNS starts from the full residual
  // sum instead.
  if (cns) tim_.SumInf = tim_.Res_AbsSum;
  if (tmi_.LOFFS >= 1)
    doc_free(tmi_, {"Add_Artificials: SlackStatusCount=", tim_.SlackStatusCount,
                    " SumInf=", tim_.SumInf});
}

// Ends the LP's view of the rows. The bounds must be restored before the clamp, which works with
// them: an artificial at 3 on a slack fixed at zero ends at 0, and the difference shows up again
// as a residual at the next evaluation.
void LpPhase0::drop_all_artificials() {
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  bool dropped = false;
  for (int32_t i = 1; i <= m; ++i) {
    if (drop_one_artificial(i, 0)) dropped = true;
    const int32_t j = n + i;
    f_.XSol(j) = std::clamp(f_.XSol(j), f_.Xmin(j), f_.Xmax(j));
  }
  if (dropped) turnoff_degeneracy(tmi_);
  if (tmi_.LOFFS >= 1) doc_free(tmi_, {"Drop_All_Artificials"});
}

// One linearization: artificials, LP, step search, log line, exit tests, box and re-inversion, in
// that order. The log line comes before the exit tests, so a pass that took a step is reported
// even if it is the last one.
LpPhase0::Next LpPhase0::pass() {
  ++count_phase0_iter;
  if (tim_.Res_AbsMax <= tmi_.RTNWMI) return Next::kEnd;
  add_artificials();

  // Two baselines are needed. The LP lowers the sum of artificials, so the slope is measured from
  // sum_inf_ini; the step search judges the true residuals of the rows, so it compares with
  // res_abs_sum_ini.
  sum_inf_ini = tim_.SumInf;
  res_abs_sum_ini = tim_.Res_AbsSum;
  const int32_t tot = tim_.TotCol;
  // Saved after add_artificials(), so the base value of a slack is the start value of its
  // artificial.
  for (int32_t j = 1; j <= tot; ++j) f_.Xbase(j) = f_.XSol(j);
  add_boxbounds(tmi_);
  solvelp();
  factors_current = false;
  if (tmi_.StopLevel != 0 || tmi_.NaN_Flag != 0 || tmi_.NaN_Reported != 0)
    return Next::kReturn;

  // The direction must be taken before drop_all_artificials() clamps the slacks. XSol now lies at
  // Xbase plus the whole Tangent, which is why the step search starts at length 1.
  for (int32_t j = 1; j <= tot; ++j) f_.Tangent(j) = f_.XSol(j) - f_.Xbase(j);
  drop_all_artificials();
  tim_.Critical_Column = 0;
  tim_.StepMax_Column = 1.0;
  // Predicted change of the infeasibility for a full step: if the LP lowers the sum from 8 to 2,
  // the slope is -6. Zero or more means that the LP found no improvement.
  tim_.Slope = tim_.SumInf - sum_inf_ini;
  tmi_.XusrCurrent = 0;
  if (tmi_.LOFFS >= 1) {
    int32_t basic_slacks = 0;
    for (int32_t i = 1; i <= tim_.NumRow; ++i)
      if (f_.Basc(tim_.NumCol + i) == 2) ++basic_slacks;
    doc_free(tmi_, {"Before step. Count_Bas_Slack=", basic_slacks});
    doc_free(tmi_, {"Ini SumInf=", sum_inf_ini, " and slope =", tim_.Slope,
                    ". Ratio=", -tim_.Slope / sum_inf_ini});
  }
  // Counts slow passes in a row. A sum predicted to go from 100 to 97 gives -0.03 and counts as
  // slow; from 100 to 80 gives -0.2 and clears the count. exits() acts on the count.
  if (tim_.Slope / sum_inf_ini > kSlowRatio)
    ++ratio_count;
  else
    ratio_count = 0;

  const StepEnd end = step_search();
  if (end == StepEnd::kReturn) return Next::kReturn;
  if (end == StepEnd::kNoSlope) return Next::kEnd;
  log_line();
  const Next next = exits();
  if (next != Next::kPass) return next;
  if (!box_update()) return Next::kEnd;
  return reinvert() ? Next::kPass : Next::kReturn;
}

// Residuals at the current point; an evaluation error shows in `failed`.
// A trial step also fails where a row's own value reaches RTMAXV: a slack
// bounded at the limit keeps the row's residual finite only until the next
// pass sets that slack aside for an artificial, and then no step is short
// enough. The rows set aside after the model (the objective among them)
// must evaluate too: the passage to the objective evaluates them at the
// point this phase ends at.
void LpPhase0::evaluate(double s, bool& failed) {
  // Only a real trial step ignores evaluation errors, since the caller can answer those with a
  // shorter step. At a step of practically zero there is nothing left to cut, so errors are
  // handled in the normal way. The old setting returns right after the call.
  const int32_t keep = tmi_.IgnoreError;
  const bool trial = s > 3.0 * tmi_.TinyTol;
  if (trial) tmi_.IgnoreError = 1;
  double ferror = 0.0;
  residual_int(tmi_, 1, 0, ferror);
  tmi_.IgnoreError = keep;
  failed = tmi_.Eval_Failed != 0;
  if (!trial || failed || tmi_.StopLevel != 0) return;
  failed = !point_within_limit(tmi_, true);
}

// Structural point := Xbase + s Tangent, within the working bounds.
void LpPhase0::move_structurals(double s) {
  // Only the structural columns move here; adjustslacks() sets the slacks from the residuals that
  // the next evaluation gives.
  for (int32_t j = 1; j <= tim_.NumCol; ++j)
    f_.XSol(j) = std::clamp(f_.Xbase(j) + s * f_.Tangent(j), f_.Xmin(j),
                            f_.Xmax(j));
  tmi_.XusrCurrent = 0;
}

// Tries the full step first and halves it until the residual sum falls by at least a quarter of
// the prediction. It also stops when a shorter step does worse than an earlier one, or when the
// step has become very small. kReturn means a stop or a fatal evaluation error; kNoSlope means
// that no step was tried.
LpPhase0::StepEnd LpPhase0::step_search() {
  // A reference, so that each cut also reaches the log line and box_update() through the model.
  double& s = tim_.StepMax_Column;
  sum_inf_best = sum_inf_ini;
  step_best = 0.0;
  tmi_.Log_Flag_MX = 1;
  const bool trace = tmi_.LOFFS >= 1;
  for (;;) {
    if (trace) doc_free(tmi_, {"Starting Steplength loop. StepMax_Column=", s});
    // Besides ending a pass without progress, this test keeps Slope nonzero for the division that
    // gives succes.
    if (tim_.Slope >= 0.0) {
      if (trace)
        doc_free(tmi_,
                 {"No slope and therefore no step. Exit phase 0 infeasible"});
      tmi_.Log_Flag_MX = 0;
      return StepEnd::kNoSlope;
    }
    bool failed = false;
    evaluate(s, failed);
    if (tmi_.StopLevel != 0) return StepEnd::kReturn;
    if (failed) {
      if (s <= tmi_.TinyTol) {
        phase0_evaluation_fatal(tmi_);
        return StepEnd::kReturn;
      }
      tmi_.Log_Flag_MX = 0;
      s *= 0.5;
      tmi_.IntStat = 22;
      if (trace)
        doc_fmt(tmi_, "('Function Evaluation Error. Cut steplength to',1P,E15.6)",
                {s});
      // The midpoint is the point of the halved step: with Xbase 2 and Tangent 4, step 0.5 gives
      // 4, and the average 3 is the point at step 0.25.
      for (int32_t j = 1; j <= tim_.NumCol; ++j)
        f_.XSol(j) = 0.5 * (f_.Xbase(j) + f_.XSol(j));
      tmi_.XusrCurrent = 0;
      continue;
    }
    adjustslacks();
    // Actual change over predicted change. A sum that falls from 10 to 7 with slope -4 and step 1
    // gives 0.75; box_update() wants at least 0.9 before it lets the factors stand.
    succes = (tim_.Res_AbsSum - res_abs_sum_ini) / (tim_.Slope * s);
    if (trace) {
      doc_fmt(tmi_,
              "('New SumInf=',1p,e20.10,' and target=',e20.10,'. "
              "Ratio=',e20.10)",
              {tim_.Res_AbsSum, res_abs_sum_ini + tim_.Slope * s,
               (sum_inf_ini - tim_.Res_AbsSum) / sum_inf_ini});
      doc_fmt(tmi_, "('Lim SumInf=',1p,e20.10,' at step=',e20.10)",
              {res_abs_sum_ini + 0.25 * tim_.Slope * s, s});
      doc_fmt(tmi_, "('Succes=',1p,e20.10,' and Res_AbsMax=',e20.10)",
              {succes, tim_.Res_AbsMax});
    }
    if (tim_.Res_AbsSum < sum_inf_best) {
      sum_inf_best = tim_.Res_AbsSum;
      step_best = s;
      if (trace) doc_fmt(tmi_, "('Best SumInf so far')", {});
    } else if (tim_.Res_AbsSum > sum_inf_best && step_best > 0.0) {
      if (trace)
        doc_fmt(tmi_,
                "('SumInf increases with reduced step. Using "
                "StepBest=',1p,e20.10)",
                {step_best});
      s = step_best;
      move_structurals(s);
      evaluate(s, failed);
      if (tmi_.StopLevel != 0) return StepEnd::kReturn;
      adjustslacks();
      break;
    }
    // Sufficient decrease, scaled with the step: from a sum of 10 with slope -8, a full step must
    // reach 8 and a half step 9.
    if (tim_.Res_AbsSum <= res_abs_sum_ini + 0.25 * tim_.Slope * s) {
      if (trace) doc_fmt(tmi_, "('Acceptable step. Exit loop')", {});
      step_best = s;
      break;
    }
    // If no evaluation fails, a full step can be halved 24 times: 2^-23 is still above 1e-7, 2^-24
    // is not.
    if (s > kMinStep) {
      tmi_.Log_Flag_MX = 0;
      s *= 0.5;
      tmi_.IntStat = 22;
      if (trace)
        doc_fmt(tmi_, "('SumInf increases. Cut steplength to',1P,E15.6)", {s});
      move_structurals(s);
      continue;
    }
    if (trace)
      doc_fmt(tmi_, "('SumInf does not decrease after very small step.')", {});
    break;
  }
  tim_.SumInf = sum_inf_best;
  // Each cut clears Log_Flag_MX, so both flags show success only for a full step that went through
  // at the first attempt.
  tmi_.Log_Flag_OK = tmi_.Log_Flag_MX;
  // The point has moved, so the inverse counts as out of date.
  tmi_.LSINVN = 0;
  if (trace) {
    if (tim_.MaxBound_Defined != 0)
      doc_fmt(tmi_,
              "('Out of steplength loop. Steplength=',1p,e20.10,' and input "
              "MaxBound=',e20.10)",
              {s, tim_.MaxBound});
    else
      doc_fmt(tmi_, "('Out of steplength loop. Steplength=',1p,e20.10,e20.10)",
              {s});
  }
  return StepEnd::kAccepted;
}

// Reports the pass. The counter goes up before the line is written, the Log_ fields and StepOpt
// are filled before the progress callback runs, and the mark is cleared after both.
void LpPhase0::log_line() {
  increment_iter(tmi_);
  logheader(tmi_);
  const bool screen = tmi_.IterCount % tmi_.LFILOS == 0;
  if (screen) screenheader(tmi_);
  const char mark[4] = {' ', ' ', tmi_.Log_Mark, '\0'};
  const int32_t inner = count_newton_part + count_newton_full;
  fmt_work(tmi_, "(I8,A3,I1,8X,1P,E18.10,16X,1P,E8.1,I6,L2,L3)",
           {tmi_.IterCount, mark, tmi_.Opt_Phase, tim_.Res_AbsSum,
            tim_.StepMax_Column, inner, tmi_.Log_Flag_MX != 0,
            tmi_.Log_Flag_OK != 0});
  if (screen)
    tv2sdoc(tmi_, 1);
  else
    tv2doc(tmi_, 1);
  tmi_.Log_Ninf = 0;
  tmi_.Log_Res_AbsSum = tim_.Res_AbsSum;
  tmi_.Log_Res_SlackSum = 0.0;
  tmi_.Log_InItr_Phase0 = tim_.Count_LP_Iter;
  tim_.StepOpt = tim_.StepMax_Column;
  callf_progress(tmi_);
  tmi_.Log_Mark = ' ';
  if (tmi_.LOFFS >= 1) {
    const double now = tvclck(tmi_);
    doc_fmt(tmi_, "('Iteration time:',f10.3,' Seconds')", {now - iter_clock_});
    iter_clock_ = now;
  }
}

// The order matters: a stop request comes first, then feasibility, then the two signs of
// infeasibility. Each hit gives kEnd, so the end sequence still runs.
LpPhase0::Next LpPhase0::exits() {
  const bool trace = tmi_.LOFFS >= 1;
  if (stop_test(tmi_)) return Next::kEnd;
  if (tim_.Res_AbsMax < tmi_.RTNWMI) {
    if (trace) {
      doc_free(tmi_,
               {"Largest residual less than Rtnwmi. Exit Phase 0 feasible."});
      doc_free(tmi_, {"Res_AbsMax=", tim_.Res_AbsMax});
    }
    return Next::kEnd;
  }
  const double newton_left = std::max(max_reset, max_rest);
  if (trace)
    doc_free(tmi_, {"Data for exit phase 0 infeasible: DidStopAfterNewton=",
                    did_stop_after_newton, " Max(Max_Reset,Max_Rest)=",
                    newton_left});
  // Rows outside the kept artificials are satisfied, so the remaining infeasibility lies in rows
  // whose artificial the LP could not remove.
  if (did_stop_after_newton && newton_left < tmi_.RTNWMI) {
    if (trace)
      doc_free(tmi_, {"Largest Newton residual less than Rtnwmi. Exit Phase 0 "
                      "infeasible."});
    return Next::kEnd;
  }
  if (ratio_count >= kRatioCountLimit) {
    if (trace)
      doc_free(tmi_, {"RatioCount exceeds RatioCountLimit. Exit Phase 0 "
                      "infeasible."});
    return Next::kEnd;
  }
  return Next::kPass;
}

// Sets up the next pass from how this one went: the inversion mode, whether to invert at all, the
// trust box MaxBound and count_max. False means that the box has shrunk to its lower limit and
// phase 0 should end.
bool LpPhase0::box_update() {
  const bool trace = tmi_.LOFFS >= 1;
  // Tells whether the previous pass ended with new factors. A small step with older factors is
  // blamed on the factors first, so AttemptCNS gets one more try after an inversion; only a small
  // step with new factors turns it off.
  const bool old_do_inversion = do_inversion;
  do_inversion = true;
  tim_.InvertMode = kInvReinvert;
  const double s = tim_.StepMax_Column;
  if (tim_.AttemptCNS == 0) {
    if (s != 1.0) {
      bool box = true;
      if (!skip_bclrg) {
        // Columns strictly between their bounds become the superbasics of
        // the large-pivot search.
        const int32_t tot = tim_.TotCol;
        // Rgfr is filled from both ends: superbasics from 1 upwards, columns at a bound from
        // NumCol downwards. With NumRow columns in the basis, exactly NumCol are left, so the two
        // parts meet without overlap.
        int32_t back = tim_.NumCol;
        tim_.NumSup = 0;
        for (int32_t j = 1; j <= tot; ++j) {
          if (f_.Basc(j) == 2) continue;
          const double x = f_.XSol(j);
          if (x != f_.Xmin(j) && x != f_.Xmax(j))
            f_.Rgfr(++tim_.NumSup) = j;
          else
            f_.Rgfr(back--) = j;
        }
        if (tim_.NumSup > 0) {
          // The first two large-pivot searches replace the box update. The third runs together
          // with it, and skip_bclrg then stops further searches.
          ++count_bclrg;
          tim_.InvertMode = kInvBCLrg;
          if (count_bclrg <= 2) {
            box = false;
            if (trace)
              doc_free(tmi_, {"Box_Update: InvertMode == Inv_BCLrg -- "
                              "skipping Maxbound logic"});
          }
        }
      }
      if (box) {
        if (tim_.MaxBound_Defined == 0) {
          initializemaxbound(tmi_, s);
          if (trace)
            doc_free(tmi_, {"Box_Update: Slow progress with reduced step. "
                            "Initializes MaxBound=",
                            tim_.MaxBound});
        } else {
          if (trace)
            doc_free(tmi_, {"StepMax_Column=", s, " and old MaxBound=",
                            tim_.MaxBound});
          // At least a halving, and more for short steps: step 0.25 gives factor 0.5, step 0.01
          // gives 0.1.
          tim_.MaxBound *= std::min(std::sqrt(s), 0.5);
          if (trace)
            doc_free(tmi_, {"Box_Update: Slow progress with reduced step. "
                            "Updates MaxBound=",
                            tim_.MaxBound});
        }
        skip_bclrg = true;
      }
      // A third off in integer arithmetic, but not below 5: 12 becomes 8, then 5.
      count_max = std::max(5, (2 * count_max) / 3);
    } else {
      const double r = tim_.Res_AbsSum, r0 = res_abs_sum_ini;
      const bool has_box = tim_.MaxBound_Defined != 0;
      struct Case {
        double target;  // progress at or below it falls in the case
        double factor;  // of MaxBound
        const char* text;
      };
      // Tested in order, first match wins. With r0 = 10 and slope -8 the targets are 1, 2.8, 4 and
      // 6.8: a sum of 3.5 counts as good progress and doubles the box, while 7 matches nothing and
      // halves it.
      const Case cases[] = {
          {0.1 * r0, 4.0, "Box_Update: Very fast absolute convergence."},
          {r0 + 0.9 * tim_.Slope, 4.0,
           "Box_Update: Very fast relative convergence."},
          {r0 + 0.75 * tim_.Slope, 2.0, "Box_Update: Good progress."},
          {r0 + 0.4 * tim_.Slope, 1.0,
           "Box_Update: modest progress with full step."},
      };
      int32_t k = 0;
      while (k < 4 && !(r <= cases[k].target)) ++k;
      if (k < 4) {
        if (trace) doc_free(tmi_, {"Gl_Test=", r0, " Target=", cases[k].target});
        tim_.MaxBound *= has_box ? cases[k].factor : 1.0;
        if (trace) {
          if (!has_box)
            doc_free(tmi_, {cases[k].text, " Continue without a box"});
          else if (k == 3)
            doc_free(tmi_, {cases[k].text, " Continue with MaxBound=",
                            tim_.MaxBound});
          else
            doc_free(tmi_, {cases[k].text, " MaxBound=", tim_.MaxBound});
        }
        if (k <= 2) ratio_count = 0;
        // Raised by at most half, towards 6/5 of the LP iterations used, and not lowered: with
        // count_max 10 and 10 used it becomes 12.
        if (k <= 1)
          count_max = std::max(
              count_max, std::min((6 * count_lp_used) / 5, (3 * count_max) / 2));
      } else {
        if (has_box) {
          tim_.MaxBound *= 0.5;
          if (trace)
            doc_free(tmi_, {"Box_Update: Slow progress with full step. "
                            "MaxBound=",
                            tim_.MaxBound});
        } else {
          initializemaxbound(tmi_, s);
        }
        count_max = std::max(5, (2 * count_max) / 3);
      }
    }
  } else if (s <= kCnsSmallStep && !old_do_inversion) {
    if (trace)
      doc_free(tmi_,
               {"Small step but old basis. Keep AttemptCNS and perform "
                "inversion."});
  } else if (s <= kCnsSmallStep) {
    if (trace)
      doc_free(tmi_, {"Step too small. AttemptCNS turned off and "
                      "InitializeMaxBound called."});
    tim_.AttemptCNS = 0;
    initializemaxbound(tmi_, s);
  } else {
    // The factors may serve another pass only if the step was predicted to remove 99.9% of the
    // infeasibility, at least 90% of that came true, and no more than 10 passes have gone by since
    // the last inversion.
    if ((tim_.Slope / sum_inf_ini) * s <= -0.999 && succes >= 0.9 &&
        count_since_inversion <= 10)
      do_inversion = false;
    if (trace)
      doc_free(tmi_, {"Continue with AttemptCNS turned on. DoInversion=",
                      do_inversion});
  }

  if (tim_.MaxBound_Defined != 0) {
    tim_.MaxBound = std::min(tim_.MaxBound, kMaxBoundCap);
    if (trace) doc_free(tmi_, {"MaxBound=", tim_.MaxBound});
    if (tim_.MaxBound <= kMaxBoundEnd) return false;
  }
  return true;
}

// The re-inversion that closes a pass (with a rescaling), or the count of
// passes without one. False when phase 0 must return at once.
bool LpPhase0::reinvert() {
  if (do_inversion) {
    request_scaling(tmi_);
    tmi_.LSINVN = 0;
    const double before = tim_.Res_AbsSum;
    // Cleared first, so that a nonzero value afterwards comes from this inversion; it then
    // switches off further large-pivot searches.
    tim_.Inv_BCLrg_Fail = 0;
    inversion(tmi_);
    if (inversion_failed() || tmi_.Func_Error_Stop != 0) return false;
    factors_current = true;
    docolacc(tmi_);
    count_since_inversion = 0;
    if (tim_.Inv_BCLrg_Fail != 0) skip_bclrg = true;
    if (tim_.Res_AbsSum > (1.0 + tmi_.TinyTol) * before) tmi_.Log_Mark = 'S';
  } else {
    ++count_since_inversion;
  }
  if (tmi_.LOFFS >= 1)
    doc_fmt(tmi_, "('After  ScaleModel: Res_AbsSum=',1p,e18.10,' Ratiocount=',I7)",
            {tim_.Res_AbsSum, ratio_count});
  return true;
}

// Hands the point over: restores the bounds, lets the slacks take up the residuals, marks the
// slacks that are truly out of bounds, evaluates the objective if there are none, and makes sure
// that factors exist. The early returns leave the remaining steps out on a stop, an error or a
// linear model.
void LpPhase0::end_sequence() {
  init_phase1(tmi_);
  // The box of this phase 0 ends here.
  restore_bounds(tmi_);
  tim_.MaxBound_Defined = 0;
  if (tmi_.IntStat == 9) return;

  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  // The slacks take the residuals of the final point: after a move that
  // was not evaluated (XSol ahead of Xusr) the residuals are those of an
  // earlier point, and a slack would be left inconsistent with its row.
  if (tmi_.XusrCurrent == 0) {
    bool failed = false;
    evaluate(0.0, failed);
    if (tmi_.StopLevel != 0) return;
  }
  const bool dumps = tmi_.LOFFS >= 4;
  if (dumps) {
    doc_free(tmi_, {"Before resetting bounds on slacks. SlackStatusCount=",
                    tim_.SlackStatusCount});
    pv_int_name(tmi_, f_.SlackStatus, "SlackStatus", kSlackStatusNames, -4, 5);
  }
  tim_.SlackStatusCount = 0;
  const double tol = tim_.Tol_Feas_Slack;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t j = n + i;
    f_.SlackStatus(i) = kSlackOriginal;
    // The slack takes the whole residual, so its row holds exactly; a violation now shows as a
    // slack outside its bounds.
    f_.XSol(j) -= f_.Gres(i);
    f_.Gres(i) = 0.0;
    const double big = tmi_.RTMAXV / f_.Cscl(j);
    if (f_.XSol(j) < f_.Xmin(j)) {
      // Within tolerance the slack is put on its bound and the tiny rest goes back into Gres:
      // -1e-9 with Xmin 0 gives slack 0 and residual 1e-9.
      if (!smaller(f_.XSol(j), f_.Xmin(j), tol)) {
        f_.Gres(i) = f_.Xmin(j) - f_.XSol(j);
        f_.XSol(j) = f_.Xmin(j);
      } else {
        f_.SlackStatus(i) = kSlackNegative;
        // The violated bound becomes the far end of the new range: a slack of -2 with bounds [0,
        // 5] gets [-big, 0]. Xmax must take the old Xmin before that is overwritten; the other
        // side mirrors this.
        f_.Xmax(j) = f_.Xmin(j);
        f_.Xmin(j) = -big;
        ++tim_.SlackStatusCount;
      }
    } else if (f_.XSol(j) > f_.Xmax(j)) {
      if (!greater(f_.XSol(j), f_.Xmax(j), tol)) {
        f_.Gres(i) = f_.Xmax(j) - f_.XSol(j);
        f_.XSol(j) = f_.Xmax(j);
      } else {
        f_.SlackStatus(i) = kSlackPositive;
        f_.Xmin(j) = f_.Xmax(j);
        f_.Xmax(j) = big;
        ++tim_.SlackStatusCount;
      }
    }
  }
  if (dumps) {
    doc_free(tmi_, {"After resetting bounds on slacks. SlackStatusCount=",
                    tim_.SlackStatusCount});
    pv_int_name(tmi_, f_.SlackStatus, "SlackStatus", kSlackStatusNames, -4, 5);
    pv_rvecf(tmi_, f_.XSol, "XSol", tim_.TotCol);
  }
  tim_.InvertMode = kInvReinvert;
  tim_.Critical_Column = 0;
  tim_.Incoming_Column = 0;
  if (tmi_.TUM->LinearModel != 0) return;

  tmi_.LSINVN = 0;
  if (tim_.SlackStatusCount == 0 && tim_.Model_Type != 2) {
    tmi_.Opt_Phase = 2;
    double status = 0.0;
    object_int(tmi_, status, 0);
    if (tmi_.StopLevel != 0) return;
    if (tmi_.Func_Error_Stop != 0 || tmi_.Eval_Failed != 0) {
      phase0_objective_failed(tmi_);
      return;
    }
  }
  tim_.Cnt_BasChng = 0;
  // box_update() may have rearranged Rgfr for its large-pivot search, so the nonbasic list is
  // built afresh.
  initializergfr(tmi_);
  if (lp_end_keeps_factors(tim_.AttemptCNS != 0, count_since_inversion,
                           tim_.NumObjNz, factors_current)) {
    // LSINVN was cleared above; this declares the kept factors valid, so no inversion is done.
    tmi_.LSINVN = 1;
    return;
  }
  tim_.InvertMode = kInvReinvert;
  inversion(tmi_);
}

// With AttemptCNS on and current factors, 5 passes since the last inversion are too many if the
// objective has nonzeros, but do not matter if NumObjNz is zero.
bool lp_end_keeps_factors(bool attempt_cns, int32_t count_since_inversion,
                          int32_t num_obj_nz, bool factors_current) {
  // Factors made before the last step would describe an old Jacobian.
  return attempt_cns && (count_since_inversion <= 3 || num_obj_nz == 0) &&
         factors_current;
}

void phase0_new(Talvex_Model_Info& tmi) { LpPhase0(tmi).run(); }

}  // namespace talvex
