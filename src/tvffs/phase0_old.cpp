// The classic phase 0: Newton steps on the basic variables with the current
// factors, silent while the rate is good, with basis changes when a basic
// variable blocks the step or progress is poor.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "intusr/errreports.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "invutil/growth.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "maxstep/maxstep.h"
#include "messages/messages.h"
#include "tvffs/phase0.h"
#include "tvffs/tvffs.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// 2 to the power 26. iteration() distrusts the factors when Max_UpCol is at least this many times
// the largest residual: for a residual of 1e-3 the limit is about 67109.
constexpr double kTwo26 = 67108864.0;
// Re-inversions after a NaN before phase 0 gives up on the factorization.
constexpr int kMaxNanReinversions = 5;

// Newton iterations driven by a small state machine: run() follows the Next value that each stage
// returns. Grsl holds the residuals of the last kept point and X1Pt its values, so a bad step can
// be undone. Square mode keeps the basis as it is and answers trouble with shorter steps or new
// factors; general mode exchanges basic variables through tvffsi().
class ClassicPhase0 {
 public:
  explicit ClassicPhase0(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F),
        square_(tmi.LSSQRS != 0) {}
  void run();

 private:
  // kLoop tests the target again, kDirection goes straight to the next iteration, kExit runs
  // exit_block(), and kReturn leaves without it.
  enum class Next { kLoop, kDirection, kExit, kReturn };

  void doc(std::initializer_list<FmtArg> items) {
    free_work(tmi_, items);
    tv2doc(tmi_, 1);
  }
  void doc_fmt(const char* format, std::initializer_list<FmtArg> items) {
    fmt_work(tmi_, format, items);
    tv2doc(tmi_, 1);
  }
  bool stopped() const { return tmi_.StopLevel != 0; }
  bool disc_deriv() const { return tmi_.TUM->TestLarge_Done != 0; }
  double target() const { return square_ ? tmi_.RTNWMI : tim_.Tol_Feas; }
  // After a move the inverse stays valid only if LinCon is nonzero; if the point is unchanged,
  // LSINVN stands.
  void lsinvn_adjust() {
    if (tmi_.LSINVN != 0 && !same_point_) tmi_.LSINVN = tim_.LinCon;
  }

  bool start();
  Next iteration();
  Next after_step();
  bool step();  // false: return at once
  void progress_measures();
  void restore_old_point(bool clear_critical);
  Next next_action();
  Next basis_change();
  Next zero_step_check();
  Next reinversion_branch();
  Next silent();
  Next inversion_step();
  Next end_of_iteration();
  void exit_block();
  void residual_traces(bool first);
  void definebadpoint(int reason);
  void testbadpoint();
  void print_iteration_line(bool print);
  void square_screen_line();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  // Fixed when the object is made; a later change of LSSQRS does not switch the mode in the middle
  // of a run.
  const bool square_;
  bool bad_point_ = false, fast_all_ = false, fast_small_ = false;
  // same_point_ says that the iteration did not move, so a valid inverse stays valid. fall_back_
  // says that the large factors could not be reduced, so a basis change must follow instead of a
  // step.
  bool same_point_ = false, fall_back_ = false;
  // iter_total_ starts at IterCount but also counts silent iterations, which IterCount leaves out.
  // iter_bad_, iter_test_ and iter_inver_ are on the same scale.
  int32_t count_incr_ = 0, iter_total_ = 0, iter_bad_ = 0, iter_test_ = 0;
  int32_t iter_inver_ = 0, cnt_reduce_ = 0, cuts_ = 0;
  double gl_test_ = 0.0, old_sum_ = 0.0, old_slack_ = 0.0, old_max_ = 0.0;
  // The residual sum that must be reached before bad_point_ is cleared; definebadpoint() sets it.
  double res_good_ = std::numeric_limits<double>::max();
  // Product of (1 - step) since the last printed line, from which the combined step length is
  // worked out.
  double exp_red_fac_ = 1.0, iter_clock_ = 0.0;
  bool accepted_ = false;  // the step was kept (for the slow-step count)
};

// The target is tested on kLoop alone. In square mode end_of_iteration() has already made its own
// test and returns kDirection, so the test is not repeated.
void ClassicPhase0::run() {
  if (!start()) return;
  Next next = Next::kLoop;
  for (;;) {
    if (next == Next::kLoop) {
      if (!(tim_.Res_AbsMax > target())) {
        docolacc(tmi_);
        next = Next::kExit;
      } else {
        next = Next::kDirection;
      }
    }
    if (next == Next::kDirection) next = iteration();
    if (next == Next::kReturn) return;
    if (next == Next::kExit) {
      exit_block();
      return;
    }
  }
}

// Resets the counters, factorizes and sets the baselines for the progress tests. False means that
// the first inversion failed and phase 0 returns without its exit block.
bool ClassicPhase0::start() {
  if (tmi_.LOFFS >= 1) iter_clock_ = tvclck(tmi_);
  free_work(tmi_, {"Search for a first feasible solution"});
  tv2doc(tmi_, 4);
  tmi_.Opt_Phase = 0;
  tmi_.LogLines = tmi_.LFLOG + 1;
  turnoff_degeneracy(tmi_);
  tim_.NumSup = 0;
  tim_.Critical_Column = 0;
  tim_.Cnt_SlowPrg = 0;
  tim_.Cnt_FFS_Iter = 0;
  tim_.InvertMode = kInvReinvert;
  tmi_.LSINVN = 0;
  iter_bad_ = iter_total_ = tmi_.IterCount;

  tvadjs(tmi_);
  sumresid_int(tmi_);
  inversion(tmi_);
  if (stopped() || tmi_.NaN_Flag != 0 || tmi_.NaN_Reported != 0 ||
      disc_deriv() || tmi_.IntStat == 14)
    return false;
  iter_inver_ = iter_total_;
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  // In general mode each basic slack takes up its row's residual at once, and test_large_slack()
  // then looks at the new value, so the first loop must come before the second. In square mode the
  // residuals stay in Gres.
  if (!square_) {
    for (int32_t i = 1; i <= m; ++i) {
      if (f_.Basc(n + i) != 2) continue;
      f_.XSol(n + i) -= f_.Gres(i);
      f_.Gres(i) = 0.0;
    }
    for (int32_t i = 1; i <= m; ++i) {
      f_.SlackStatus(i) = kSlackOriginal;
      if (f_.Basc(n + i) == 2) test_large_slack(tmi_, i);
    }
  }
  // The slacks may have absorbed residuals, so the sums are taken again before they become
  // baselines.
  sumresid_int(tmi_);
  tim_.Res_SlackSum = tvsin0(tmi_);
  residual_traces(true);
  // From here on Grsl, not Gres, is the right-hand side of the Newton step; after_step() refreshes
  // it once a step has been decided.
  for (int32_t i = 1; i <= m; ++i) f_.Grsl(i) = f_.Gres(i);
  cnt_reduce_ = 0;
  gl_test_ = tim_.Res_AbsSum;
  // The sum saturates, so a very large LFTEST puts the test out of reach instead of overflowing.
  iter_test_ = sum32_sat({iter_total_, tmi_.LFTEST});
  return true;
}

void ClassicPhase0::residual_traces(bool first) {
  if (tmi_.LOFFS < 1) return;
  if (first) {
    doc_fmt("('Initial sum of non-slack residuals=',1P,E20.10)",
            {tim_.Res_AbsSum});
    doc_fmt("(7x,' And sum of slack residuals=',1P,E20.10,', Number=',I7)",
            {tim_.Res_SlackSum, tim_.SlackStatusCount});
  } else {
    doc_fmt("('Sum of non-slack residuals is',1p,e20.10)", {tim_.Res_AbsSum});
    doc_fmt("('And sum of slack residuals is',1p,e20.10,', Number=',I7)",
            {tim_.Res_SlackSum, tim_.SlackStatusCount});
  }
}

// One iteration from the Newton direction to the next basis action.
ClassicPhase0::Next ClassicPhase0::iteration() {
  if (stop_test(tmi_)) return Next::kExit;
  const int32_t m = tim_.NumRow;
  // The negative residual is the right-hand side, so a full step along the resulting Tangent
  // cancels the linearized residuals.
  for (int32_t i = 1; i <= m; ++i) f_.USol(i) = -f_.Grsl(i);
  int64_t ops = 0;
  update_colvec2brow(tmi_, f_.USol.base, f_.Tangent.base, ops);
  if (tmi_.NaN_Flag != 0) return reinversion_branch();
  if (tmi_.NaN_Reported != 0) return Next::kExit;
  {
    // docolacc() runs with a feasibility tolerance of 1e-4 here; the real one returns right after
    // it.
    const double keep = tim_.Tol_Feas;
    tim_.Tol_Feas = 1e-4;
    docolacc(tmi_);
    tim_.Tol_Feas = keep;
  }

  // Large-factor check.
  fall_back_ = false;
  // Large factors next to small residuals would make the step mostly rounding error. Successful
  // reductions are limited to five in a run, since cnt_reduce_ is reset only in start(). If
  // nothing could be changed, the step is skipped and a basis change tried.
  if (!square_ && tim_.Max_UpCol >= tim_.Res_AbsMax * kTwo26 &&
      cnt_reduce_ <= 4) {
    if (sum64({tmi_.LOFFS, tmi_.LOINVL}) > 0)
      doc({"Skip step in Tvffs: Max_UpCol=", tim_.Max_UpCol,
           " and Res_AbsMax=", tim_.Res_AbsMax});
    int32_t changes = 0;
    reduce_large_factors(tmi_, changes);
    if (stopped()) return Next::kReturn;
    if (changes >= 1) {
      ++cnt_reduce_;
      tim_.InvertMode = kInvReinvert;
      lsinvn_adjust();
      return inversion_step();
    }
    fall_back_ = true;
  }

  // Step length.
  if (tmi_.LMMXSF == 1) {
    tvmxs0(tmi_, same_point_);
    if (stopped()) return Next::kReturn;
  } else {
    tmi_.LargeSlack_Swapped = 0;
    tim_.StepMax_Super = 1.0;
    maxstep(tmi_, f_.XSol, 0, 1, 1);
  }
  // After more than nine bad iterations, steps are skipped on even iterations, so odd ones can
  // still move. If the point was last marked bad at 20, iteration 30 skips, 31 tries and 32 skips.
  // Without a critical column nothing could be exchanged, so no step is skipped.
  const bool bad_too_long = bad_point_ && iter_total_ > iter_bad_ + 9 &&
                            tim_.Critical_Column != 0 &&
                            iter_total_ % 2 == 0;
  accepted_ = false;
  cuts_ = 0;
  if (fall_back_) {
    tmi_.Log_Flag_OK = tmi_.Log_Flag_MX = 0;
    if (tmi_.LOFFS >= 1)
      doc_fmt("('Max. change too large. Variable',i8,' is critical.')",
              {tim_.Critical_Column});
    if (bad_too_long) doc({"Skipping test of function value. Bad for too long"});
    same_point_ = true;
    fast_all_ = false;
    tim_.StepMax_Column = 0.0;
  } else {
    tmi_.Log_Flag_OK = 1;
    // The values before the step; the progress tests compare with them and restore_old_point()
    // returns to them.
    old_sum_ = tim_.Res_AbsSum;
    old_slack_ = tim_.Res_SlackSum;
    old_max_ = tim_.Res_AbsMax;
    tmi_.Log_Flag_MX = tim_.Critical_Column != 0 ? 1 : 0;
    if (tmi_.LOFFS >= 1)
      doc_fmt("('Max. steplength',1p,e18.10,' and critical column',i8)",
              {tim_.StepMax_Column, tim_.Critical_Column});
    tim_.NonLin_Jac = 0;
    if (tmi_.Log_Flag_MX != 0) test_unbd_int(tmi_);
    if (bad_too_long) {
      doc({"Skipping test of function value. Bad for too long"});
      same_point_ = true;
      fast_all_ = false;
      tim_.StepMax_Column = 0.0;
    } else if (tim_.StepMax_Column <= 0.0 || tim_.Degenerate != 0) {
      tim_.StepMax_Column = 0.0;
      fast_small_ = same_point_ = fast_all_ = true;
    } else {
      if (!step()) return Next::kReturn;
    }
  }
  return after_step();
}

// Takes the step with its cuts; false when phase 0 must return at once.
bool ClassicPhase0::step() {
  const int32_t tot = tim_.TotCol;
  // adjust_basic() changes XSol in place, so each cut must start from this copy.
  for (int32_t j = 1; j <= tot; ++j) f_.X1Pt(j) = f_.XSol(j);
  cuts_ = 0;
  for (;;) {
    for (;;) {
      adjust_basic(tmi_, f_.Tangent.base, tim_.StepMax_Column);
      same_point_ = false;
      // The blocking variable is set to the exact critical value, since the computed step may miss
      // it by rounding. A cut clears the flag, because the shorter step no longer reaches that
      // value.
      if (tmi_.Log_Flag_MX != 0)
        f_.XSol(tim_.Critical_Column) = tim_.CritVal_Column;
      tmi_.XusrCurrent = 0;
      const int32_t keep = tmi_.IgnoreError;
      // Evaluation errors are ignored for steps above 0.01 only, which are worth cutting quietly.
      if (tim_.StepMax_Column > 0.01) tmi_.IgnoreError = 1;
      double ferror = 0.0;
      residual_int(tmi_, 1, 0, ferror);
      tmi_.IgnoreError = keep;
      if (stopped()) return false;
      if (tmi_.Eval_Failed == 0) break;
      if (tim_.StepMax_Column <= tmi_.TinyTol) {
        phase0_evaluation_fatal(tmi_);
        return false;
      }
      tim_.StepMax_Column *= 0.5;
      if (tmi_.LMMXSF == 1) tim_.EDRes_AbsSum *= 0.5;
      tmi_.Log_Flag_MX = 0;
      tmi_.IntStat = 22;
      tim_.Critical_Column = 0;
      if (tmi_.LOFFS >= 1)
        doc_fmt("('Function Evaluation Error. Cut steplength to',1P,E15.6)",
                {tim_.StepMax_Column});
      for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.X1Pt(j);
      tmi_.XusrCurrent = 0;
      tmi_.Eval_Failed = 0;
    }
    tvadjs(tmi_);
    sumresid_int(tmi_);
    tim_.Res_SlackSum = tvsin0(tmi_);
    residual_traces(false);
    progress_measures();

    const double old = old_sum_, now = tim_.Res_AbsSum;
    const double e = tim_.EDRes_AbsSum;
    if (square_) {
      if (fast_all_) {
        accepted_ = true;
        return true;
      }
      // The prediction e is negative, so this asks for a quarter of it: from 10 with e = -8 the
      // sum must come down to 8, give or take RTNWMI.
      if (now <= old + e / 4.0 + tmi_.RTNWMI) {
        if (tmi_.LOFFS >= 1)
          doc({"Convergence was not fast but point was accepted."});
        accepted_ = true;
        return true;
      }
      // With old factors the direction itself may be poor, so a shorter step proves little. The
      // point goes back and next_action() inverts, because fast_all_ is false.
      if (tmi_.LSINVN == 0) {
        if (tmi_.LOFFS >= 1)
          doc({"Bad point and bad inverse. Restore the old point."});
        restore_old_point(false);
        return true;
      }
      // Cut the step by quadratic interpolation and take it again.
      const double s = tim_.StepMax_Column;
      // A parabola through the old sum, the predicted slope and the new sum gives the next step.
      // From 10 with e = -10 and step 1, a new sum of 15 gives ahat 15 and a step of 0.33; a sum
      // of 60 would give 0.08, which is raised to a factor of 0.2. The factor stays between 0.2
      // and 0.75.
      const double ahat = (now - (old + e)) / (s * s);
      const double newstep = -e / (2.0 * ahat * s);
      double factor = newstep / s;
      if (factor <= 0.2) factor = 0.2;
      if (factor >= 0.75) factor = 0.75;
      if (tmi_.LOFFS >= 2) {
        doc({"Res_AbsSum=", now, " EDRes_AbsSum=", e, " Old_Res_AbsSum=", old});
        doc({"AHAT=", ahat, " Newstep=", newstep, " Factor=", factor});
        doc({"Estimate=", e * newstep / s + old + newstep * newstep * ahat});
      }
      tim_.StepMax_Column = s * factor;
      if (tmi_.LMMXSF == 1) tim_.EDRes_AbsSum = factor * e;
      tmi_.Log_Flag_MX = 0;
      // Counts interpolation cuts alone; cuts after evaluation errors are left out. after_step()
      // treats more than five as a sign of slow progress.
      ++cuts_;
      tmi_.IntStat = 22;
      tim_.Critical_Column = 0;
      if (tmi_.LOFFS >= 1)
        doc_fmt("('High second order terms. Cut steplength to',1P,E15.6)",
                {tim_.StepMax_Column});
      for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.X1Pt(j);
      tmi_.XusrCurrent = 0;
      continue;
    }

    // General acceptance.
    if (fast_all_) {
      if (tim_.StepMax_Column > tmi_.TinyTol) {
        // How far the actual decrease is from the predicted one: from 10 to 4 with e = -8 gives
        // |0.75 - 1| = 0.25. Above RVNLMX the Jacobian has changed too much, and basis_change()
        // then does not switch to the cheaper update mode.
        const double measure = std::abs((old - now) / (-e) - 1.0);
        tim_.NonLin_Jac = measure > tmi_.RVNLMX ? 1 : 0;
        if (sum64({tmi_.LOFFS, tmi_.LOINVL}) > 0)
          doc({tim_.NonLin_Jac != 0
                   ? "Nonlinearity measure NonLin_Jac is true. Must update "
                     "the Jacobian."
                   : "Nonlinearity measure NonLin_Jac is false. Can keep old "
                     "Jacobian."});
      }
      accepted_ = true;
      return true;
    }
    bool found = false;
    // A variable is blamed for the bad step only if the inverse was current; with old factors, the
    // factors may be the cause.
    if (tmi_.LSINVN != 0 &&
        !(tmi_.LMMXSF == 1 && tim_.Critical_Column != 0)) {
      const bool too_long = bad_point_ && iter_total_ > iter_bad_ + 9;
      const int32_t n = tim_.NumCol, m = tim_.NumRow;
      tim_.Critical_Column = 0;
      tim_.CritIndx_Basic = 0;
      // The non-slack residuals went wrong, so the search looks at the row with the largest
      // residual and picks the basic variable that moves most in it. Columns with a nonzero Vari
      // weigh ten times as much.
      if (!fast_small_) {
        double max_inf = 0.0;
        int32_t r = 0;
        for (int32_t i = 1; i <= m; ++i)
          if (r == 0 || std::abs(f_.Grsl(i)) > max_inf) {
            max_inf = std::abs(f_.Grsl(i));
            r = i;
          }
        // One row carries at least a tenth of the sum, for instance 5 out of 50, and the search is
        // left out.
        if (max_inf >= 0.1 * old) {
          doc({"Skipping search for Critical variable. MaxInf=", max_inf,
               " > 0.1*Old_Res_AbsSum=", old});
        } else if (too_long) {
          doc({"Skipping search for Critical variable. Bad for too long"});
        } else {
          double best = 0.0;
          for (int32_t p = f_.Stlr(r); p < f_.Stlr(r + 1); ++p) {
            const int32_t c = f_.Rcnu(p);
            if (f_.Basc(c) != 2) continue;
            double v = std::abs(f_.Tangent(c));
            if (c <= n && f_.Vari(c) != 0) v *= 10.0;
            if (v > best) {
              best = v;
              tim_.Critical_Column = c;
            }
          }
          if (tmi_.LOFFS >= 1 && tim_.Critical_Column != 0)
            doc_fmt("('Critical row',I7,' Variable',i7,' leaves the basis. "
                    "Dxmax=',1p,E15.8)",
                    {r, tim_.Critical_Column, best});
        }
      } else if (too_long) {
        doc({"Skipping search for Critical variable. Bad for too long"});
      } else {
        // The slack residuals went wrong, so each basic structural column is scored by how much
        // its own move would enlarge the residuals of rows marked kSlackLarge. With Gres 2, a
        // change of 3 scores 3 and a change of -1 scores -1. Only a positive total can win.
        double best = 0.0;
        for (int32_t pos = 1; pos <= m; ++pos) {
          const int32_t c = f_.Cbto(pos);
          if (c < 1 || c > n) continue;
          double s = 0.0;
          for (int32_t p = f_.Stcl(c); p < f_.Stcl(c + 1); ++p) {
            const int32_t q = f_.Rnum(p);
            if (f_.SlackStatus(q) != kSlackLarge) continue;
            s += std::abs(f_.Jace(p) * f_.Tangent(c) + f_.Gres(q)) -
                 std::abs(f_.Gres(q));
          }
          if (s > best) {
            best = s;
            tim_.Critical_Column = c;
          }
        }
        if (tmi_.LOFFS >= 1 && tim_.Critical_Column != 0)
          doc_fmt("('Variable',i7,' leaves the basis. DGresMax=',1p,E15.8)",
                  {tim_.Critical_Column, best});
      }
      definebadpoint(1);
      found = tim_.Critical_Column != 0;
    }
    // The point is kept if neither the total nor the non-slack sum has grown. Otherwise it goes
    // back, but a critical column found above survives for the basis change.
    if (now + tim_.Res_SlackSum <= old + old_slack_ && now <= old) {
      if (tmi_.LOFFS >= 1) doc({"Keep the new point."});
      accepted_ = true;
      return true;
    }
    if (tmi_.LOFFS >= 1) doc({"Restore the old point."});
    restore_old_point(!found);
    return true;
  }
}

// Puts back the point, the residuals and the sums together, since they must describe the same
// point. The step becomes zero and same_point_ true, so a valid inverse can be used further.
void ClassicPhase0::restore_old_point(bool clear_critical) {
  const int32_t tot = tim_.TotCol, m = tim_.NumRow;
  for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.X1Pt(j);
  tmi_.XusrCurrent = 0;
  for (int32_t i = 1; i <= m; ++i) f_.Gres(i) = f_.Grsl(i);
  update_xusr(tmi_);
  if (bad_point_) res_good_ = tmi_.RTGLRD * old_sum_;
  same_point_ = true;
  tmi_.Log_Flag_MX = 0;
  if (clear_critical) tim_.Critical_Column = 0;
  tmi_.Log_Flag_OK = 0;
  tmi_.IntStat = 22;
  tim_.StepMax_Column = 0.0;
  tim_.Res_SlackSum = old_slack_;
  tim_.Res_AbsSum = old_sum_;
  tim_.Res_AbsMax = old_max_;
}

// Judges the step just taken: fast_small_ looks at the non-slack sum alone, fast_all_ also at the
// total with the slacks. The sums in the model must already belong to the new point.
void ClassicPhase0::progress_measures() {
  const double old = old_sum_, now = tim_.Res_AbsSum;
  const double old_sl = old_slack_, new_sl = tim_.Res_SlackSum;
  // To first order, a Newton step removes its own fraction of the residuals: step 0.5 from a sum
  // of 8 predicts -4.
  if (tmi_.LMMXSF == 0) tim_.EDRes_AbsSum = -tim_.StepMax_Column * old;
  const double e = tim_.EDRes_AbsSum;
  // The small allowance lasts until count_incr_ reaches LFINCR, so tiny increases cannot be
  // accepted without end.
  const double tmin = count_incr_ < tmi_.LFINCR ? tmi_.RTNWMI : 0.0;
  auto short_step = [&] {
    fast_small_ = false;
    if (tmi_.LOFFS >= 1) {
      doc({"Res_AbsSum=  ", now, " StepMax_Column=", tim_.StepMax_Column});
      doc({"Old_Res_AbsSum+..=", old + e / 4.0 + tmi_.RTNWMI,
           " RTEPS0=", tmi_.TinyTol});
    }
    fast_all_ = false;
    request_scaling(tmi_);
  };
  auto no_total_reduction = [&] {
    if (now + new_sl >= old + old_sl) {
      if (tmi_.LOFFS >= 1)
        doc({"FastAllRes is true but no reduction in Sinf. Count_Incr "
             "increased to",
             count_incr_ + 1});
      testbadpoint();
    }
  };
  bool total = true;
  if (tim_.StepMax_Column <= tmi_.TinyTol) {
    fast_small_ = true;
    fast_all_ = true;
    // Must come after fast_all_ is set, because testbadpoint() can clear it again.
    no_total_reduction();
    total = false;
  } else if (now > old + e / 4.0 + tmin) {
    short_step();
    total = false;
  } else {
    fast_small_ = true;
    // The sum passes only thanks to the allowance. With a current inverse that counts as too slow;
    // with an old one it is let through but counted.
    if (now > old + e / 4.0) {
      if (tmi_.LSINVN != 0) {
        short_step();
        total = false;
      } else {
        if (tmi_.LOFFS >= 1)
          doc({"FastSmallRes is true but slow reduction in Res_AbsSum. "
               "Count_Incr increased to",
               count_incr_ + 1});
        testbadpoint();
      }
    }
  }
  if (total) {
    if (now + new_sl <= old + old_sl + tmin) {
      fast_all_ = true;
      no_total_reduction();
    } else {
      fast_all_ = false;
    }
  }
  if (tmi_.LOFFS >= 1)
    doc({"FastAllRes=", fast_all_, " LSINVN=", tmi_.LSINVN != 0,
         " FastSmallRes=", fast_small_, " BadPoint=", bad_point_});
}

// Slow-step count, bad-point bookkeeping and the next basis action.
ClassicPhase0::Next ClassicPhase0::after_step() {
  const bool many_cuts = cuts_ > 5;
  // More than five cuts mark slow progress; an accepted step must also be no longer than 1e-4. Any
  // other iteration clears the count, so Cnt_SlowPrg counts consecutive ones.
  if (accepted_ ? many_cuts && tim_.StepMax_Column <= 1e-4 : many_cuts) {
    ++tim_.Cnt_SlowPrg;
    tim_.Update_No = 1;
  } else {
    tim_.Cnt_SlowPrg = 0;
  }

  const double now = tim_.Res_AbsSum;
  if (tmi_.IntStat == 9) return square_ ? Next::kExit : Next::kReturn;
  if (bad_point_) {
    bad_point_ = now > res_good_;
    if (!bad_point_) {
      if (tmi_.LOFFS >= 1)
        doc({"Good Progress: BadPoint reset to .false. and Count_Incr to 0"});
      count_incr_ = 0;
    }
  }
  // A long-range check every LFTEST iterations: the sum must have fallen to RTGLSL times its value
  // at the last check, which catches progress that looks fine step by step.
  if (iter_total_ == iter_test_) {
    if (tmi_.LOFFS >= 1) {
      doc({"Iter_Total=Iter_Test. Res_AbsSum=", now, ", Gl_Test=", gl_test_});
      doc({"  RTGLSL=", tmi_.RTGLSL, ", and BadPoint=", bad_point_});
    }
    if (now > tmi_.RTGLSL * gl_test_) definebadpoint(2);
    gl_test_ = now;
    iter_test_ = sum32_sat({iter_total_, tmi_.LFTEST});
  }
  if (tim_.NumDegIter > std::min(tim_.NumRow, 20)) definebadpoint(3);
  // The decision is made and the searches that needed the old residuals are done, so Grsl can move
  // on. After a restore this copies the same values.
  for (int32_t i = 1; i <= tim_.NumRow; ++i) f_.Grsl(i) = f_.Gres(i);
  return next_action();
}

// Chooses between going on with the old factors, inverting and changing the basis. A bad step with
// an old inverse leads to new factors first, because a basis exchange should not rest on them.
ClassicPhase0::Next ClassicPhase0::next_action() {
  if (tmi_.LargeSlack_Swapped != 0) return reinversion_branch();
  if (fall_back_) return basis_change();
  if (!fast_all_) {
    if (tmi_.LSINVN == 0) {
      tim_.InvertMode = kInvReinvert;
      tmi_.LSINVN = 0;
      return inversion_step();
    }
    return square_ ? zero_step_check() : basis_change();
  }
  // Only a full step that no variable blocked says anything about the Newton rate.
  if (!(tim_.StepMax_Column == 1.0 && tim_.Critical_Column == 0)) {
    if (tim_.Res_AbsMax < tmi_.RTNWMI) return Next::kExit;
    return basis_change();
  }
  // Rate test.
  const double old = old_sum_, now = tim_.Res_AbsSum;
  if (tmi_.LOFFS >= 1) {
    doc({"Rate test. Rate=", now / old, " Distance=", tmi_.RTNWMI / now});
    doc({"and Iter=", std::log(tmi_.RTNWMI / now) / std::log(now / old)});
    doc({"Iter_Total=", iter_total_, " and Iter_Inver=", iter_inver_});
  }
  if (square_ && tim_.Res_AbsMax >= tmi_.RTNWMI) return silent();
  const bool t1 = tim_.Res_AbsMax < tmi_.RTNWMI;
  // The second stop test accepts residuals well below Tol_Feas when even a current inverse reduces
  // them by less than 70% per step.
  const bool t2 = tim_.Res_AbsMax < 0.01 * tim_.Tol_Feas &&
                  now > static_cast<double>(0.3f) * old && tmi_.LSINVN != 0;
  if (t1 || t2) {
    if (tmi_.LOFFS >= 1) {
      doc({"Alt. stoptest: T1=", t1, " T2=", t2});
      doc({"Alt. stoptest: Res_AbsSum=", now, " Old_Res_AbsSum=", old});
    }
    return Next::kExit;
  }
  // The factors are too new for a rate estimate, so at least one more silent step is taken.
  if (iter_inver_ + 1 >= iter_total_) return silent();
  // Estimated iterations left at the present rate: going from 0.1 to 0.01 with a goal of 1e-8
  // leaves 6. Inversion pays off once that reaches the larger of 10 and log2 of the row count,
  // about 20 for a million rows.
  const double r = std::log(tmi_.RTNWMI / now) / std::log(now / old);
  const double t = std::fmax(
      static_cast<double>(std::log2(static_cast<float>(tim_.NumRow))), 10.0);
  if (r < t) return silent();
  tim_.InvertMode = kInvReinvert;
  lsinvn_adjust();
  return inversion_step();
}

// Square mode does not exchange columns: it inverts if the factors are old, otherwise it looks for
// a blocking variable. In general mode tvffsi() does the exchange, and InvertMode as it leaves it
// decides how the factors follow.
ClassicPhase0::Next ClassicPhase0::basis_change() {
  if (square_) {
    if (tmi_.LSINVN != 0) return zero_step_check();
    tim_.InvertMode = kInvReinvert;
    tmi_.LSINVN = 0;
    return inversion_step();
  }
  const double dxb =
      tim_.Critical_Column != 0 ? -f_.Tangent(tim_.Critical_Column) : 0.0;
  const double start = tmi_.LOFFS >= 1 ? tvclck(tmi_) : 0.0;
  tvffsi(tmi_, fast_all_, fast_small_, same_point_, bad_point_, true, dxb);
  if (tmi_.LOFFS >= 1)
    doc_fmt("('Time in Tvffsi:',f8.3,' Seconds')", {tvclck(tmi_) - start});
  if (stopped()) return Next::kReturn;
  if (tmi_.NaN_Flag != 0) return reinversion_branch();
  if (tmi_.NaN_Reported != 0) return Next::kExit;
  if (tim_.InvertMode == kInvBCOKNp) {
    if (tim_.NonLin_Jac == 0) tim_.InvertMode = kUpdBCOKNp;
    lsinvn_adjust();
    return inversion_step();
  }
  return reinversion_branch();
}

// Reached in square mode with a valid inverse. A positive step earns new factors at the new point.
// A zero step means that a variable at its bound blocks all movement, so the variable or slack is
// reported and phase 0 ends with IntStat 14.
ClassicPhase0::Next ClassicPhase0::zero_step_check() {
  if (tim_.StepMax_Column > 0.0) {
    tim_.InvertMode = kInvReinvert;
    tmi_.LSINVN = 0;
    return inversion_step();
  }
  const int32_t c = tim_.Critical_Column, n = tim_.NumCol;
  doc({"Critical variable ", c, " at bound"});
  tvnmsg(tmi_, 2138, 0.0, 0.0, 0, 0, true, true);
  // Columns past NumCol are slacks, so c - n is the row to report. With no critical column only
  // the general message appears.
  if (c > n)
    reportrowerror_int(tmi_, c - n, "The slack tries to exceed its bound.");
  else if (c >= 1)
    reportcolumnerror_int(tmi_, c, "The variable tries to exceed its bound.");
  if (tmi_.StopLevel == 0) tmi_.IntStat = 14;
  return Next::kReturn;
}

// InvertMode 0 means that no inversion is asked for; the iteration is then closed as a silent one.
ClassicPhase0::Next ClassicPhase0::reinversion_branch() {
  lsinvn_adjust();
  if (tim_.InvertMode == 0) {
    tim_.Update_Done = 1;
    print_iteration_line(false);
    return end_of_iteration();
  }
  return inversion_step();
}

// Goes on with the existing factors for another Newton step. LSINVN is cleared because those
// factors belong to an earlier point, and later tests must know it.
ClassicPhase0::Next ClassicPhase0::silent() {
  tmi_.LSINVN = 0;
  print_iteration_line(false);
  return Next::kLoop;
}

// Inverts, repeats at most five times while NaN_Flag stays set, then logs and closes the
// iteration. A sixth bad result gives up through the exit block; stops and errors return at once.
ClassicPhase0::Next ClassicPhase0::inversion_step() {
  auto must_return = [&] {
    return stopped() || tmi_.IntStat == 14 || tmi_.Func_Error_Stop != 0 ||
           disc_deriv();
  };
  inversion(tmi_);
  if (must_return()) return Next::kReturn;
  iter_inver_ = iter_total_;
  // A NaN raised the tolerances; re-invert a bounded number of times.
  for (int k = 0; tmi_.NaN_Flag != 0 && tmi_.NaN_Reported == 0; ++k) {
    if (k == kMaxNanReinversions) return Next::kExit;
    inversion(tmi_);
    if (must_return()) return Next::kReturn;
  }
  if (tmi_.NaN_Reported != 0) return Next::kExit;
  print_iteration_line(tim_.Update_Done == 0);
  return end_of_iteration();
}

// Measures the point again, since the inversion or basis change may have altered slacks and
// statuses. General mode returns to the looser Tol_Feas test in run(); square mode has just RTNWMI
// to meet.
ClassicPhase0::Next ClassicPhase0::end_of_iteration() {
  tvadjs(tmi_);
  tim_.Res_SlackSum = tvsin0(tmi_);
  sumresid_int(tmi_);
  residual_traces(false);
  if (tmi_.LOFFS >= 1) {
    doc({"Stoptest Tvffs. Res_AbsMax=", tim_.Res_AbsMax,
         " Critical_Column=", tim_.Critical_Column});
    doc({"Tol_Feas=", tim_.Tol_Feas, " RTNWMI=", tmi_.RTNWMI,
         " LSINVN=", tmi_.LSINVN != 0});
  }
  if (square_) {
    if (tim_.Cnt_SlowPrg >= tmi_.LFNICR) {
      tmi_.IntStat = 2;
      return Next::kExit;
    }
    if (tim_.Res_AbsMax <= tmi_.RTNWMI) return Next::kExit;
    return Next::kDirection;
  }
  if (tim_.Res_AbsMax <= tmi_.RTNWMI) return Next::kExit;
  return Next::kLoop;
}

// When IterCount is a multiple of LFILOG the normal log line has already gone to the screen, so
// nothing is written twice.
void ClassicPhase0::square_screen_line() {
  if (tmi_.IterCount % tmi_.LFILOG == 0) return;
  screenheader(tmi_);
  fmt_work(tmi_, "(I8,12X,1P,E18.10)", {tmi_.IterCount, tim_.Res_AbsSum});
  tv2scr(tmi_, 1);
}

// Square mode finishes here when the system is solved, or when IntStat is 1 or 2: it evaluates the
// objective and leaves LSINVN set. Otherwise the common ending prepares phase 1 or 2: objective if
// feasible, nonbasic list, then factors at the final point.
void ClassicPhase0::exit_block() {
  if (square_) {
    if (tmi_.IntStat != 1) {
      init_phase1(tmi_);
      print_iteration_line(true);
    }
    if (tmi_.IntStat == 9) return;
    double status = 0.0;
    if (tim_.Res_AbsMax <= tmi_.RTNWMI) {
      square_screen_line();
      object_int(tmi_, status, 1);
      if (stopped()) return;
      tmi_.LSINVN = 1;
      // Feasible linear rows alone do not solve the system.
      if (status == 1.0 && tim_.Model_Type != 1)
        tvnmsg(tmi_, 2131, 0.0, 0.0, 0, 0, true, true);
      return;
    }
    if (tmi_.IntStat == 1 || tmi_.IntStat == 2) {
      if (tmi_.IntStat == 2) square_screen_line();
      object_int(tmi_, status, 1);
      if (stopped()) return;
      tmi_.LSINVN = 1;
      if (tmi_.IntStat == 2) tvnmsg(tmi_, 2133, 0.0, 0.0, 0, 0, true, true);
      return;
    }
  }
  if (tmi_.IntStat == 9 || tim_.LinCon != 0) return;
  tmi_.LSINVN = 0;
  tim_.InvertMode = kInvReinvert;
  // No basis change is pending after the final factorization: a column
  // chosen by the last step's pivot search would make the driver's first
  // factorization look like an exchange that never happened.
  tim_.Critical_Column = 0;
  tim_.Incoming_Column = 0;
  // Phase 2 only for a point that is feasible (an interrupt can end the
  // loop early).
  if (tim_.SlackStatusCount == 0 && tim_.Model_Type != 2 &&
      tim_.Res_AbsMax <= tim_.Tol_Feas) {
    tmi_.Opt_Phase = 2;
    double status = 0.0;
    object_int(tmi_, status, 0);
    if (stopped()) return;
    if (tmi_.Func_Error_Stop != 0 || tmi_.Eval_Failed != 0) {
      phase0_objective_failed(tmi_);
      return;
    }
  }
  tim_.Cnt_BasChng = 0;
  initializergfr(tmi_);
  inversion(tmi_);
}

// Marks the point as bad for reason 1 to 4, the index into the trace texts. The text appears only
// when the state changes, but iter_bad_ and res_good_ are renewed on each call, so the "bad for
// too long" count starts again.
void ClassicPhase0::definebadpoint(int reason) {
  if (!bad_point_) {
    bad_point_ = true;
    if (tmi_.LOFFS >= 1) {
      static const char* const kReason[] = {
          "Slow Progress with .not. FastAllRes: BadPoint set to .true.",
          "Slow Progress: BadPoint set to .true.",
          "Degeneracy: BadPoint set to .true.",
          "Count_Incr exceeds Lfincr: BadPoint set to .true."};
      doc({kReason[reason - 1]});
    }
  }
  iter_bad_ = iter_total_;
  res_good_ = tmi_.RTGLRD * old_sum_;
}

// Counts an iteration with too little gain. Reaching LFINCR exactly makes the point bad and takes
// back the fast verdict; after_step() sets the counter to zero once progress is good again.
void ClassicPhase0::testbadpoint() {
  ++count_incr_;
  if (tmi_.LOFFS >= 1)
    doc({"FastSmallRes is true but slow reduction in Res_AbsSum. Count_Incr "
         "increased to",
         count_incr_});
  if (count_incr_ == tmi_.LFINCR) {
    fast_all_ = false;
    definebadpoint(4);
  }
}

// Closes an iteration. A silent one raises iter_total_ but not IterCount; the next printed line
// covers it. Two steps of 0.5 leave 0.25 of the predicted residual, so the printed step is 0.75.
void ClassicPhase0::print_iteration_line(bool print) {
  ++iter_total_;
  exp_red_fac_ *= 1.0 - tim_.StepMax_Column;
  ++tim_.Cnt_FFS_Iter;
  if (print) {
    increment_iter(tmi_);
    tim_.StepOpt = 1.0 - exp_red_fac_;
    logheader(tmi_);
    const char mark[4] = {' ', ' ', tmi_.Log_Mark, '\0'};
    fmt_work(tmi_, "(I8,A3,I1,I8,1P,E18.10,16X,1P,E8.1,I6,L2,L3)",
             {tmi_.IterCount, mark, tmi_.Opt_Phase, tim_.SlackStatusCount,
              tim_.Res_AbsSum + tim_.Res_SlackSum, tim_.StepOpt,
              tim_.Cnt_FFS_Iter, tmi_.Log_Flag_MX != 0,
              tmi_.Log_Flag_OK != 0});
    // Filled before the progress callback runs; the silent count and the product restart
    // afterwards.
    tmi_.Log_Ninf = tim_.SlackStatusCount;
    tmi_.Log_Res_AbsSum = tim_.Res_AbsSum;
    tmi_.Log_Res_SlackSum = tim_.Res_SlackSum;
    tmi_.Log_InItr_Phase0 = tim_.Cnt_FFS_Iter;
    if (tmi_.IterCount % tmi_.LFILOG != 0) {
      tv2doc(tmi_, 1);
    } else {
      screenheader(tmi_);
      tv2sdoc(tmi_, 1);
    }
    callf_progress(tmi_);
    tmi_.Log_Mark = ' ';
    tim_.Cnt_FFS_Iter = 0;
    exp_red_fac_ = 1.0;
  } else if (tmi_.LOFFS >= 1) {
    doc({"Silent iteration: Cnt_FFS_Iter=", tim_.Cnt_FFS_Iter,
         " Exp_Red_Fac=", exp_red_fac_, " Step=", 1.0 - exp_red_fac_});
  }
  if (tmi_.LOFFS >= 1) {
    const double now = tvclck(tmi_);
    doc_fmt("('Iteration time:',f10.3,' Seconds')", {now - iter_clock_});
    iter_clock_ = now;
  }
}

}  // namespace

void phase0_old(Talvex_Model_Info& tmi) { ClassicPhase0(tmi).run(); }

}  // namespace talvex
