// The LP-based phase 0: each pass puts artificial slacks on the rows with
// too large a residual, solves an LP on the linearised constraints that
// drives the artificials to zero inside a trust box, searches a step along
// the LP's change of the point on the true residual sum, and adapts the box
// and the LP's work limit to the achieved decrease. Runs on the calling
// thread; the working values of one call live in the class.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model;
struct Talvex_Internal_Model_F;

class LpPhase0 {
 public:
  explicit LpPhase0(Talvex_Model_Info& tmi);

  // The whole method: start, passes, end sequence.
  void run();

  // The LP of one pass: reduced-gradient steps that move the superbasic
  // artificials (SlackStatus +-1) toward zero together, with basis changes
  // when a basic variable blocks. Reads sum_inf_ini, count_max and
  // count_phase0_iter; sets the four counts.
  void solvelp();

  // Move each row's residual into its slack as far as the slack's bounds
  // allow; Res_AbsSum, Res_AbsMax and the sums and maxima of what is left by
  // status group.
  void adjustslacks();

  // Give the slack of `row` its true bounds back when it is an artificial
  // (status +-1 becomes +-4 for mode 0, +-3 for mode 1); true when it was.
  bool drop_one_artificial(int32_t row, int32_t mode);

  // How a pass's step search ended.
  enum class StepEnd { kAccepted, kNoSlope, kReturn };
  // Step-length search along Tangent from Xbase, starting at the LP's
  // point (StepMax_Column 1.0); halving on evaluation errors and on too
  // little decrease, down to 1e-7; the best step met is kept.
  StepEnd step_search();

  // Box update after a pass with step StepMax_Column: InvertMode and
  // do_inversion for the re-inversion, MaxBound, count_max, ratio_count.
  // False when the box has shrunk to 1e-5 and phase 0 must end.
  bool box_update();

  // The line of the iteration log for the pass, Progress, Log_Mark reset.
  void log_line();

  // What follows a pass.
  enum class Next { kPass, kEnd, kReturn };
  // The exits after a pass's log line, in order: the stop test, feasible,
  // infeasible after a full Newton step that left only small residuals, and
  // ten slow passes in a row. kEnd: the end sequence is next.
  Next exits();

  // Hand-over to phase 1 or 2: the box removed, the slack statuses rebuilt
  // from the final point (phase-1 artificials where a slack cannot absorb
  // its row's residual within Tol_Feas_Slack), the objective of a feasible
  // point, and the factors at the final point.
  void end_sequence();

  // ---- working values of one call (public for the tests of the pieces)
  double sum_inf_ini = 0.0;      // SumInf when the LP starts
  double res_abs_sum_ini = 0.0;  // Res_AbsSum at the start of the pass
  double sum_inf_best = 0.0, step_best = 0.0;
  double succes = 0.0;  // achieved over predicted decrease
  double sum_art = 0.0, sum_reset = 0.0, sum_rest = 0.0;
  double max_art = 0.0, max_reset = 0.0, max_rest = 0.0;
  int32_t num_inf = 0;  // rows left with a residual above RTNWMI
  int32_t ratio_count = 0;
  int32_t count_max = 5;
  int32_t count_newton_full = 0, count_newton_part = 0, count_newton_degn = 0;
  int32_t count_lp_used = 0;
  int32_t count_phase0_iter = 0;
  int32_t count_since_inversion = 0;
  int32_t count_bclrg = 0;
  bool do_inversion = true;
  bool skip_bclrg = false;
  bool did_stop_after_newton = false;
  // The factors belong to the current structural point (no step since the
  // last inversion).
  bool factors_current = false;

 private:
  // How one step of an LP iteration ends: go on with the next step, start
  // the next iteration, end the LP (its exit follows) or return at once.
  enum class LpNext { kGoOn, kNextIteration, kEndLp, kReturn };
  LpNext lp_iteration();
  // The iteration counter advanced: the next iteration, or the end of the
  // LP after TotCol iterations.
  LpNext lp_next_iteration();
  // The nonbasic artificials first in Rgfr (the superbasics), the other
  // nonbasic columns from the back.
  void lp_superbasic_list();
  // Reduced gradients of the superbasics; priced false when there was
  // nothing to price.
  LpNext lp_pricing(bool& priced);
  // Every artificial toward zero: Dir, MaxDir, MaxRgra, Slope; artificials
  // whose move would raise the sum leave the superbasics.
  LpNext lp_direction(bool priced);
  // Tangent and ratio test of the basic variables.
  void lp_ratio_test();
  // The move along the direction and the exits after a partial step.
  LpNext lp_step();
  // After a full step: every superbasic artificial gets its bounds back.
  LpNext lp_drop_superbasic_artificials();
  // A blocking basic variable leaves for a superbasic.
  LpNext lp_basis_change();
  // Counts, projection on the bounds and the closing trace.
  void lp_exit(double clock0);

  bool start();
  Next pass();
  void add_artificials();
  void drop_all_artificials();
  bool reinvert();
  bool inversion_failed() const;
  void evaluate(double s, bool& failed);
  void move_structurals(double s);
  void trace_largest_residual();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  double iter_clock_ = 0.0;
  // The LP of one pass: what is left of the Newton step, the iteration
  // counter, and whether the basis is the one last priced.
  double tstep1_ = 1.0;
  int32_t lp_iter_ = 1;
  bool basis_unchanged_ = false;
};

// The early exits of the phase-0 LP after a partial step: the LP ends when
// the artificials fell to (f + 0.5) of their start or the remaining part of
// the Newton step fell below f + 0.1, f = 0.4 partial steps / min(count_max,
// tot_col). 0: go on, 1: sufficiently reduced, 2: accumulated step large.
int32_t lp_partial_step_exit(int32_t count_newton_part, int32_t count_max,
                             int32_t tot_col, double sum_inf,
                             double sum_inf_ini, double tstep1);

// Whether the end of phase 0 keeps the factors of a square-system attempt
// instead of factorizing at the final point: only when few passes went by
// without a re-inversion (or there is no objective) and the factors were
// made at the final point.
bool lp_end_keeps_factors(bool attempt_cns, int32_t count_since_inversion,
                          int32_t num_obj_nz, bool factors_current);

// Stopping factor of the LP after a basis change: (0.7 iter / tot_col +
// 0.05) max(1, 4 - pass).
double lp_stopping_factor(int32_t lp_iter, int32_t tot_col, int32_t pass);

}  // namespace talvex
