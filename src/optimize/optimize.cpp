// Iteration driver: phase 0, the first factorization and the iterations of
// the reduced-gradient method (optimality test, direction, tightening, line
// search, basis change) as a state machine over named blocks.
#include "optimize/optimize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "constr/constr.h"
#include "constr/row_tolerance.h"
#include "intusr/build.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "messages/messages.h"
#include "optimize/companions.h"
#include "optimize/driver_internal.h"
#include "redhess/negcurve.h"
#include "redhess/redhess.h"
#include "superbasis/superbasis.h"
#include "tighten/tighten.h"
#include "utilities/run_stats.h"
#include "tvffs/phase0.h"
#include "tvnedm/tvnedm.h"
#include "tvslp/tvslp.h"
#include "tvsqp/tvsqp.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

constexpr int kErrUnknownTermination = 99800;
constexpr int32_t kBascBasic = 2;

enum class Block {
  kPhase0,
  kAfterPhase0,
  kFirstFactorization,
  kIterationStart,
  kTolerance,
  kDirection,
  kSearchDirection,
  kLineSearch,
  kOptimality,
  kOptimalityTest,
  kFreshGradient,
  kStepClass,
  kSaveGradient,
  kNoBetterPoint,
  kReduceTolerances,
  kMinimalTolerances,
  kLargePivot,
  kReinversion,
  kReinversionLoop,
  kAfterFactorization,
  kStopped,
  kReturn,
};

// Which tightening call the driver made; each has its own continuation
// when the tightening keeps the point.
enum class TightenCall { kA, kB, kC };

bool finished(int32_t intstat) {
  return intstat >= 1 && intstat <= 26 && stat_done[intstat] != 0;
}

// The largest violation of its true bounds over the slacks still relaxed,
// when each of them is within the unscaled tolerance of the end checks on
// its row (unscaled_residual_tol times the row's size); 0 when one is not.
double relaxed_within_row_tolerance(Talvex_Model_Info& tmi) {
  double largest = 0.0;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    const double v = relaxed_violation(tmi, i);
    if (!within_row_tolerance(tmi, i, v)) return 0.0;
    largest = std::max(largest, v);
  }
  return largest;
}

// Whether a violated row keeps a factor more than 128 times its size at
// the point (the growth that asks for a rescale when the Jacobian grows):
// a factor taken where the row's terms were far larger.
bool violated_row_outgrew_point(Talvex_Model_Info& tmi) {
  constexpr double kRatio = 128.0;
  const Talvex_Internal_Model& m = *tmi.TIM;
  update_xusr(tmi);
  if (tmi.StopLevel != 0) return false;
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    if (relaxed_violation(tmi, i) <= 0.0) continue;
    if (tmi.TIM_F->Cscl(m.NumCol + i) > kRatio * rowsize(tmi, i2urow(tmi, i)))
      return true;
  }
  return false;
}

// Whether a row meets the feasibility tolerance in scaled terms but not
// against the values of its own terms (unscaled_residual_tol times
// rowsize_by_value): a row factor that follows x_j a_ij of a nonlinear
// element far out (a sine of a column at 1e7) lets a scaled residual within
// the tolerance leave the row off by 1e-3.
bool row_off_its_terms(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  update_xusr(tmi);
  if (tmi.StopLevel != 0) return false;
  const double tol = unscaled_residual_tol(tmi);
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    const double res = f.Cscl(m.NumCol + i) * f.Gres(i);
    if (std::abs(res) > tol * rowsize_by_value(tmi, i2urow(tmi, i), res))
      return true;
  }
  return false;
}

// Timer of one driver step, kept only when the trace level asks for it.
class StepTimer {
 public:
  StepTimer(Talvex_Model_Info& tmi, bool on, int count, int time)
      : tmi_(tmi), on_(on), count_(count), time_(time),
        start_(on ? tvclck(tmi) : 0.0) {}
  ~StepTimer() {
    if (!on_) return;
    ++tmi_.CallCount[count_];
    tmi_.TimeAcc[time_] += tvclck(tmi_) - start_;
  }

 private:
  Talvex_Model_Info& tmi_;
  bool on_;
  int count_, time_;
  double start_;
};

class IterationDriver {
 public:
  explicit IterationDriver(Talvex_Model_Info& tmi)
      : tmi_(tmi), m_(*tmi.TIM), f_(*tmi.TIM_F) {}
  void run();

 private:
  // Blocks of the state machine; each returns the block that follows.
  Block entry();
  Block phase0();
  Block after_phase0();
  Block first_factorization();
  Block iteration_start();
  Block tolerance_update();
  Block direction_choice();
  Block search_direction_block();
  Block line_search();
  Block optimality();
  Block optimality_test();
  Block fresh_gradient();
  Block step_classification();
  Block save_gradient();
  Block no_better_point();
  Block reduce_tolerances();
  Block minimal_tolerances();
  Block large_pivot();
  Block reinversion();
  Block reinversion_loop();
  Block after_factorization();
  Block stopped_block();

  // Stop level raised: return; NaN_Many: stopfornan and return; NaN_Met:
  // the block named for it; else kReturn is not taken.
  bool checks(Block& next, Block on_nan);
  Block tighten(TightenCall call);
  Block after_tightening();
  bool stopped() const { return tmi_.StopLevel != 0; }
  bool nan_met() const { return tmi_.NaN_Flag != 0; }
  bool nan_many() const { return tmi_.NaN_Reported != 0; }
  bool disc_deriv() const { return tmi_.TUM->TestLarge_Done != 0; }
  bool linfeas_only() const {
    return m_.Model_Type == 1 && tmi_.LinFeasObj == 1;
  }
  bool dummy_objective() const { return tmi_.TUM->Dummy_Objective != 0; }
  int32_t nonbasic_count() const { return m_.TotCol - m_.NumRow; }
  int64_t eval_calls() const { return tmi_.TUM->CbCalls[kStatFDEvalFnc]; }
  bool trace() const { return tmi_.LOCNPT > 0; }
  void current_residuals(bool with_error);
  // The objective at the first feasible point could not be completed (the
  // solve of the post-triangular rows failed or pushed a variable over a
  // bound): messages 3140 and 1011, IntStat 10 and stop level 94.
  Block objective_incomplete();
  bool rescale_before_infeasible();
  enum class OptimalVerdict { kAccept, kRescale, kTighten };
  OptimalVerdict optimal_verdict();
  void start_sqp();
  void refresh_object_size();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& m_;
  Talvex_Internal_Model_F& f_;
  TightenCall call_ = TightenCall::kA;
  int32_t restart0_ = 0, restart1_ = 0;  // results of the last tightening
  int64_t evals_at_search_ = 0;          // evaluation calls before the search
  int64_t ncall_ = 0;        // evaluation calls of the last line search
  bool no_onedim_ = false;   // reduced gradient recomputed without a search
  bool do_jump_ = false;     // back to the optimality test after one change
  bool scaled_here_ = false;  // the last factorization rescaled at the point
  int32_t row_polishes_ = 0;  // tightenings for rows off their own terms
  int32_t rescaled_for_verdict_ = -1;  // iteration of the last such rescale
  // Iteration at which a phase-2 tightening ended with no superbasic: its
  // reduced gradient holds no objective gradient of the point it ends at.
  int32_t tightened_bare_ = -1;
  bool verdict_tightened_ = false;  // the optimal verdict sent rows to the tightening
  double last_log_time_ = 0.0;
};

void IterationDriver::run() {
  // A change taken back for the tightening names columns of this round's
  // model only.
  tmi_.TakenBack_In = 0;
  tmi_.TakenBack_Crit = 0;
  restore_refused_pivot(tmi_);
  tmi_.Obj_End_Last = tmi_.Obj_End_Before =
      std::numeric_limits<double>::quiet_NaN();
  Block b = entry();
  while (b != Block::kReturn) {
    switch (b) {
      case Block::kPhase0: b = phase0(); break;
      case Block::kAfterPhase0: b = after_phase0(); break;
      case Block::kFirstFactorization: b = first_factorization(); break;
      case Block::kIterationStart: b = iteration_start(); break;
      case Block::kTolerance: b = tolerance_update(); break;
      case Block::kDirection: b = direction_choice(); break;
      case Block::kSearchDirection: b = search_direction_block(); break;
      case Block::kLineSearch: b = line_search(); break;
      case Block::kOptimality: b = optimality(); break;
      case Block::kOptimalityTest: b = optimality_test(); break;
      case Block::kFreshGradient: b = fresh_gradient(); break;
      case Block::kStepClass: b = step_classification(); break;
      case Block::kSaveGradient: b = save_gradient(); break;
      case Block::kNoBetterPoint: b = no_better_point(); break;
      case Block::kReduceTolerances: b = reduce_tolerances(); break;
      case Block::kMinimalTolerances: b = minimal_tolerances(); break;
      case Block::kLargePivot: b = large_pivot(); break;
      case Block::kReinversion: b = reinversion(); break;
      case Block::kReinversionLoop: b = reinversion_loop(); break;
      case Block::kAfterFactorization: b = after_factorization(); break;
      case Block::kStopped: b = stopped_block(); break;
      case Block::kReturn: break;
    }
    // A column held for the rows after the model is held in phase 1 only.
    if (tmi_.Opt_Phase != 1) release_post_hold(tmi_);
  }
  release_post_hold(tmi_);
  restore_refused_pivot(tmi_);
}

bool IterationDriver::checks(Block& next, Block on_nan) {
  if (stopped()) {
    next = Block::kReturn;
    return true;
  }
  if (nan_many()) {
    stopfornan(tmi_);
    next = Block::kReturn;
    return true;
  }
  if (nan_met()) {
    next = on_nan;
    return true;
  }
  return false;
}

// Residuals and objective current at the point; with_error also the
// estimate of the objective error the residuals cause.
void IterationDriver::current_residuals(bool with_error) {
  if (tmi_.LSGRES == 0) {
    tmi_.Eval_Context = 7;
    double ferror = 0.0;
    residual_int(tmi_, 1, 0, ferror);
    if (stopped()) return;
    if (tmi_.Opt_Phase == 2) {
      double c = 0.0;
      m_.Object_Val = object_int(tmi_, c, 0);
      if (stopped()) return;
    }
    if (with_error) m_.Object_Acc = ferror;
    tmi_.LSGRES = 1;
    tmi_.Eval_Context = 8;
    return;
  }
  sumresid_int(tmi_);
  if (!with_error) return;
  m_.Object_Acc = obj_error(tmi_);
  if (nan_met())
    doc_free(tmi_, {"Obj_Error encountered NaN at Start of Iteration loop."});
}

Block IterationDriver::objective_incomplete() {
  tvnmsg(tmi_, 3140, 0.0, 0.0, 0, 0, true, true);
  tvnmsg(tmi_, 1011, 0.0, 0.0, 0, 0, false, true);
  tmi_.Func_Error_Stop = 1;
  tmi_.IntStat = 10;
  tmi_.raise_stop(94);
  return Block::kReturn;
}

// The SQP mode where the driver starts it itself; a model that has the mode
// switched off goes on in steepest descent.
void IterationDriver::start_sqp() {
  if (tmi_.LSESQP == 0) {
    switch2steep(tmi_);
    return;
  }
  m_.StepOpt = 1.0;
  initializesqp(tmi_);
}

// The objective scale and the tolerances that follow it.
void IterationDriver::refresh_object_size() {
  m_.DObject_Slow = tmi_.RTOBJR * m_.Object_Size;
  m_.Object_TolMin =
      m_.Object_Size *
      (tmi_.Opt_Phase == 2 ? m_.Object_Tol_Fac_P2 : m_.Object_Tol_Fac_P1);
}

Block IterationDriver::entry() {
  tvclck(tmi_);
  testbounds(tmi_, "On Entry to TALVEX");
  if (stopped()) return Block::kReturn;
  m_.Restart_Hes = 1;
  m_.New_Rgra_OK = 0;
  m_.Old_Rgra_OK = 0;
  tmi_.IterLimitReported = 0;
  tmi_.TimeLimitReported = 0;
  if (tmi_.LOOPTC > 0) {
    doc_free(tmi_, {"The content of core on entry to TALVEX:"});
    memorydump(tmi_, tmi_.LOOPTC > 2 ? 2 : 1);
  }
  slp_setup(tmi_);
  sqp_setup(tmi_);
  if (stopped()) return Block::kReturn;
  if (trace()) doc_free(tmi_, {"Starting TALVEX. Model_Type=", m_.Model_Type});
  if (tmi_.IntStat == 20) {
    tmi_.IntStat = 22;
    tmi_.Opt_Phase = 1;
    if (tmi_.LOFFS > 0 || trace())
      doc_free(tmi_, {"Starting TALVEX and skipping TVFFS. Lsinvn=",
                      tmi_.LSINVN != 0, " SlackStatusCount=",
                      m_.SlackStatusCount});
    return Block::kAfterPhase0;
  }
  request_scaling(tmi_);
  m_.Tol_Feas_Max_Cur = m_.Tol_Feas_Max_P2 = m_.Tol_Feas_Max_P1 = tmi_.RTNWMA;
  return Block::kPhase0;
}

Block IterationDriver::phase0() {
  if (restart0_ != 0) u2i_bounds(tmi_, tmi_.RTBNDP, 1);
  m_.Src_Mode = 1;
  {
    StepTimer t(tmi_, sum64({tmi_.LOCNPT, tmi_.LOFFS}) > 0, kCntTvffs,
                kTmTvffs);
    tvffs(tmi_);
  }
  if (trace() || tmi_.LOFFS > 0)
    doc_free(tmi_, {"Back from TVFFS to TALVEX. Lsinvn=", tmi_.LSINVN != 0,
                    " SlackStatusCount=", m_.SlackStatusCount});
  if (nan_met() || nan_many()) {
    stopfornan(tmi_);
    return Block::kReturn;
  }
  if (disc_deriv()) {
    discontderiv(tmi_);
    return Block::kReturn;
  }
  if (stopped() || tmi_.Func_Error_Stop != 0) return Block::kReturn;
  return Block::kAfterPhase0;
}

Block IterationDriver::after_phase0() {
  // The first reduced gradient after phase 0 keeps phase 0's basis when
  // its factors are current, else factorizes it afresh: no exchange that
  // phase 0 left pending is carried out.
  m_.First_After_FFS = 1;
  drop_request(tmi_);
  if (stopped()) return Block::kReturn;
  // The model without penalties only has to be feasible.
  if (m_.Model_Type == 2 && (m_.SlackStatusCount == 0 || tmi_.IntStat == 1)) {
    m_.Cnt_BasChng = 0;
    initializergfr(tmi_);
    clears_rvec(tmi_, m_.USol, m_.NumRow);
    if (tmi_.IntStat != 1) tmi_.IntStat = 20;
    return Block::kReturn;
  }
  if (tmi_.IntStat == 9) {
    finalsolution(tmi_);
    return Block::kReturn;
  }
  if (tmi_.Opt_Phase == 0) {
    // An interrupt in phase 0 ends as every other interrupt does.
    if (tmi_.IntStat == 1) return Block::kStopped;
    if (finished(tmi_.IntStat)) return Block::kReturn;
    // Phase 0 handed over without classifying the slacks (linear
    // constraints, or large slacks left): phase 1 starts from its point.
    init_phase1(tmi_);
    if (stopped()) return Block::kReturn;
  }
  if (finished(tmi_.IntStat)) return Block::kReturn;
  if (tmi_.LSSQRS != 0) {
    // Feasible linear rows of a square system do not solve the system: the
    // full model still has to be solved after them.
    tmi_.IntStat = m_.Model_Type == 1 ? 18 : 13;
    tmi_.Opt_Phase = 2;
    return Block::kReturn;
  }
  m_.Tm_Phase0End = tvclck(tmi_);
  if (tmi_.LOOPTC > 0) {
    doc_free(tmi_, {"The content of core after exit from Ffs:"});
    memorydump(tmi_, tmi_.LOOPTC > 2 ? 2 : 1);
  }
  tmi_.LSGRES = 1;
  m_.Cnt_SlowPrg = m_.Cnt_NoOnedm = m_.Cnt_OneDim_Bad = m_.Cnt_OneDim_OK = 0;
  m_.Cnt_BadBasis = m_.Cnt_Short = m_.Cnt_MaxStep = m_.Cnt_BCLrg = 0;
  if (m_.Cnt_Phase0 <= 1 && tmi_.LSESLP != 0) {
    if ((m_.NoBounds != 0 && m_.SlackStatusCount == 0) || m_.NumRow == 0) {
      start_sqp();
      if (trace())
        doc_free(tmi_, {"After FFS: Start with SQP. NoBounds=",
                        m_.NoBounds != 0, " and NumRow=", m_.NumRow});
    } else {
      switch2slp(tmi_);
      if (trace()) doc_free(tmi_, {"After FFS: Start default with SLP"});
    }
  } else {
    switch2steep(tmi_);
  }
  if (stopped()) return Block::kReturn;
  m_.New_Rgra_OK = 0;
  tmi_.IntStat = 22;
  tmi_.Inv_FromOneDim = 0;
  if (m_.SlackStatusCount > 0) {
    clear_rvec(tmi_, tmi_.TUM->Xmrg);
    return Block::kFirstFactorization;
  }
  double complete = 0.0;
  m_.Object_Val = object_int(tmi_, complete, 0);
  if (stopped()) return Block::kReturn;
  if (complete < 1.0 || tmi_.Func_Error_Stop != 0 || tmi_.Eval_Failed != 0)
    return objective_incomplete();
  dobject_int(tmi_);
  if (stopped()) return Block::kReturn;
  if (disc_deriv()) {
    discontderiv(tmi_);
    return Block::kReturn;
  }
  return Block::kFirstFactorization;
}

Block IterationDriver::first_factorization() {
  for (;;) {
    {
      StepTimer t(tmi_, trace(), kCntInversions, kTmInversions);
      invertandredgrad(tmi_, nonbasic_count());
    }
    Block next = Block::kReturn;
    if (checks(next, Block::kFirstFactorization)) {
      if (next == Block::kReturn) return next;
      continue;
    }
    if (disc_deriv()) {
      discontderiv(tmi_);
      return Block::kReturn;
    }
    m_.Old_Rgra_OK = m_.New_Rgra_OK;
    m_.New_Rgra_OK = tmi_.LSINVN;
    if (m_.SlackStatusCount == 0) {
      int32_t r = 0;
      start_phase2(tmi_, r);
      if (stopped() || finished(tmi_.IntStat) || linfeas_only())
        return Block::kReturn;
      if (r != 0) return objective_incomplete();
      if (dummy_objective()) {
        finalsolution(tmi_);
        return Block::kReturn;
      }
    } else {
      init_phase1(tmi_);
      if (stopped()) return Block::kReturn;
      m_.StallCountBest = 0;
      m_.Best_Sinf = m_.Object_Val;
      initializergfr(tmi_);
      int32_t r = 0;
      tvupsl(tmi_, r);
      if (stopped() || finished(tmi_.IntStat)) return Block::kReturn;
      if (r != 0) return objective_incomplete();
      if (m_.SlackStatusCount == 0) {
        if (linfeas_only()) return Block::kReturn;
        if (dummy_objective()) {
          finalsolution(tmi_);
          return Block::kReturn;
        }
      }
    }
    if (nan_many()) {
      stopfornan(tmi_);
      return Block::kReturn;
    }
    if (nan_met()) continue;
    m_.Init_Superbasis = 1;
    return Block::kIterationStart;
  }
}

Block IterationDriver::iteration_start() {
  m_.Tigh_BasChng = 0;
  if (stop_test(tmi_)) return Block::kStopped;
  {
    StepTimer t(tmi_, trace(), kCntSuperbasis, kTmSuperbasis);
    double cond = 0.0;
    if (m_.Init_Superbasis == 0) {
      superbasis_direction(tmi_, cond);
      m_.Init_Superbasis = 1;
    } else {
      docolacc(tmi_);
      superbasis_initialize(tmi_, cond);
      if (stopped()) return Block::kReturn;
      m_.Restart_Hes = 0;
      m_.Rgra_Lim = m_.Rgra_Lim_Save;
    }
    if (stopped()) return Block::kReturn;
    superbasis_add(tmi_);
    if (stopped()) return Block::kReturn;
  }
  m_.Incoming_Column = 0;
  if (tmi_.Opt_Phase == 1) {
    if (m_.Object_Val < m_.Safe_Sinf) {
      m_.Tol_Feas_Max_P1 = m_.Tol_Feas_Max_P2;
      tmi_.DegRestart_OK = 1;
    }
  } else if (m_.Object_Val < m_.Safe_Obj) {
    m_.Tol_Feas_Max_P2 = tmi_.RTNWMA;
    tmi_.DegRestart_OK = 1;
  }
  current_residuals(true);
  if (stopped()) return Block::kReturn;
  if (nan_many()) {
    stopfornan(tmi_);
    return Block::kReturn;
  }
  if (m_.Res_AbsMax <= tmi_.RTNWMI) m_.Object_Acc = 0.0;
  return Block::kTolerance;
}

Block IterationDriver::tolerance_update() {
  int32_t optim1 = 1, optim2 = 1;
  if (m_.NumSup > 0) {
    const bool phase2 = tmi_.Opt_Phase == 2;
    if (phase2)
      m_.DObject_Avrg = std::max(0.1 * m_.DObject_Avrg,
                                 std::min(-m_.Slope, m_.DObject_Avrg));
    const bool safe = phase2 ? m_.Object_Val < m_.Safe_Obj
                             : m_.Object_Val < m_.Safe_Sinf;
    if ((m_.Src_Mode == 2 || m_.Src_Mode == 3) && m_.Cnt_NoOnedm == 0 && safe)
      m_.Object_Tol *= 2.0;
    m_.Object_Tol = std::max(
        m_.Object_TolMin,
        std::min(m_.Object_Tol,
                 std::max(tmi_.RTOBJN * m_.DObject_Avrg, m_.DObject_Slow)));
    if (trace()) {
      doc_free(tmi_, {"Before adjusting for Object_Tol-A."});
      doc_free(tmi_, {"The predicted change in objective in next iteration is",
                      m_.DObject_Avrg});
      doc_free(tmi_, {"and the objective tolerance is therefore set to",
                      m_.Object_Tol});
    }
    if (driver_doubles.optimality != nullptr)
      driver_doubles.optimality(tmi_, optim1, optim2);
    else
      testforoptimal(tmi_, optim1, optim2);
    if (stopped()) return Block::kReturn;
  }
  if (optim2 == 0) {
    m_.Lkslop = 0;
    return optim1 != 0 ? Block::kOptimality : Block::kDirection;
  }
  if (m_.DObject_Slow < -m_.Slope) {
    m_.Lkslop = 0;
    if (optim1 == 0) return Block::kDirection;
  } else {
    ++m_.Lkslop;
    if (optim1 == 0 &&
        m_.Lkslop <= std::max(m_.NumSup / 10 + 1, tmi_.LFSLOP))
      return Block::kDirection;
  }
  return Block::kOptimality;
}

Block IterationDriver::direction_choice() {
  if (m_.NegCurveDir != 0) return Block::kLineSearch;
  if ((std::abs(m_.Object_Acc) <= m_.Object_Tol &&
       m_.Res_AbsMax <= m_.Tol_Feas && m_.DO_Tighten == 0) ||
      m_.Degenerate != 0 || m_.Tighten_MinTol != 0)
    return Block::kSearchDirection;
  if (m_.DO_Tighten != 0 && m_.NumRow > 0)
    m_.Tol_Feas = std::max(tmi_.RTNWMI,
                           0.5 * std::max(m_.Tol_Feas, m_.Res_AbsMax));
  return tighten(TightenCall::kB);
}

Block IterationDriver::search_direction_block() {
  int32_t restart = 0;
  search_direction(tmi_, restart);
  if (stopped()) return Block::kReturn;
  if (tmi_.UserInterrupt != 0) {
    tmi_.IntStat = 1;
    return Block::kStopped;
  }
  Block next = Block::kReturn;
  if (checks(next, Block::kReinversion)) return next;
  return restart == 0 ? Block::kLineSearch : Block::kIterationStart;
}

Block IterationDriver::tighten(TightenCall call) {
  static const char* const kTraces[] = {"Calling Tighten from A",
                                        "Calling Tighten from B",
                                        "Calling Tighten from C"};
  call_ = call;
  if (trace() || tmi_.LOTIGH > 0)
    doc_free(tmi_, {kTraces[static_cast<int>(call)]});
  if (driver_doubles.tighten != nullptr)
    driver_doubles.tighten(tmi_, restart0_, restart1_);
  else
    decreasetolerances(tmi_, restart0_, restart1_);
  return after_tightening();
}

Block IterationDriver::after_tightening() {
  Block next = Block::kReturn;
  if (checks(next, Block::kTolerance)) return next;
  if (finished(tmi_.IntStat)) return Block::kReturn;
  // Only an objective whose gradient moves with the point (rows after the
  // model that are not all linear) can be judged on an old one.
  if (tmi_.Opt_Phase == 2 && m_.NumSup == 0 && restart0_ == 0 &&
      restart1_ == 0 && tmi_.TPI->NumPostRow > 0 &&
      tmi_.TPI->PostRLinear == 0)
    tightened_bare_ = tmi_.IterCount;
  if (restart0_ != 0) return Block::kPhase0;
  if (restart1_ != 0) {
    u2i_bounds(tmi_, tmi_.RTBNDP, 1);
    if (stopped()) return Block::kReturn;
    return Block::kReinversionLoop;
  }
  if (m_.SlackStatusCount == 0 && dummy_objective()) {
    finalsolution(tmi_);
    return Block::kReturn;
  }
  if (tmi_.IntStat != 22) return Block::kStopped;
  if (m_.Tigh_NoMove == 0 || m_.Tigh_BasChng != 0)
    return Block::kIterationStart;
  switch (call_) {
    case TightenCall::kA: {
      // The point was kept: the tolerances it meets become the current ones.
      if (m_.NumRow > 0) m_.Tol_Feas = std::max(tmi_.RTNWMI, m_.Res_AbsMax);
      m_.Object_Tol = std::max(std::abs(m_.Object_Acc), m_.DObject_Slow);
      if (trace()) doc_free(tmi_, {"Before adjusting for Object_Tol-C."});
      if (m_.Tigh_Same != 0) return Block::kOptimality;
      tmi_.LSINVN = 0;
      return Block::kFreshGradient;
    }
    case TightenCall::kB:
      return Block::kSearchDirection;
    case TightenCall::kC:
      break;
  }
  const bool force = 10.0 * m_.DObject_Slow >= m_.Object_Tol ||
                     m_.Tol_Feas <= 10.0 * tmi_.RTNWMI;
  if (trace())
    doc_free(tmi_, {"LSINVN=", tmi_.LSINVN != 0, " and Force=", force});
  if (tmi_.LSINVN == 0 && !force) return Block::kReinversion;
  ++m_.Cnt_NoOnedm;
  if (trace())
    doc_free(tmi_, {"Cnt_NoOnedm at jump=", m_.Cnt_NoOnedm, " NumSup=",
                    m_.NumSup});
  if (m_.Cnt_NoOnedm > 1) {
    if (m_.Src_Mode == 4 || m_.Src_Mode == 5) rhes_scale(tmi_);
    return Block::kLargePivot;
  }
  if (stop_test(tmi_)) return Block::kStopped;
  return Block::kIterationStart;
}

Block IterationDriver::line_search() {
  for (;;) {
    m_.Object_Base = m_.Object_Val;
    // The search starts from the computed objective; the phase passage,
    // the tightening and the slack update set Object_Val without it.
    m_.Object_Comp = m_.Object_Val - m_.Object_Acc;
    evals_at_search_ = eval_calls();
    m_.PostCheck_Calls = 0;
    docolacc(tmi_);
    {
      StepTimer t(tmi_, trace(), kCntTvnedm, kTmTvnedm);
      if (driver_doubles.line_search != nullptr)
        driver_doubles.line_search(tmi_);
      else
        tvnedm(tmi_);
    }
    Block next = Block::kReturn;
    if (checks(next, Block::kReinversion)) return next;
    if (m_.NegCurveDir != 0) {
      evalnegcurve(tmi_);
    } else if (m_.Src_Mode == 2) {
      after_slp(tmi_);
    } else if (m_.SQP_Dir != 0) {
      if (m_.Degenerate != 0 &&
          !(tmi_.Opt_Phase == 2 && m_.NoBounds != 0)) {
        if (trace())
          doc_free(tmi_, {"Switch to SLP after SQP: Degenerate=",
                          m_.Degenerate != 0});
        switch2slp(tmi_);
      } else {
        after_sqp1(tmi_);
      }
    }
    if (stopped()) return Block::kReturn;
    m_.NegCurveDir = 0;
    if (m_.NoBasis != 0) tmi_.LSINVN = 0;
    if (tmi_.Opt_Phase == 1) {
      int32_t r = 0;
      tvupsl(tmi_, r);
      if (checks(next, Block::kTolerance)) return next;
      if (finished(tmi_.IntStat)) return Block::kReturn;
      if (r != 0) return objective_incomplete();
      if (tmi_.Opt_Phase == 2) {
        if (tmi_.IntStat == 9 || dummy_objective()) {
          finalsolution(tmi_);
          return Block::kReturn;
        }
        if (linfeas_only()) return Block::kReturn;
        tmi_.LSINVN = 0;
        return Block::kReinversion;
      }
    }
    m_.DObject_Last = std::abs(m_.Object_Base - m_.Object_Val);
    m_.Object_Size = realsize(m_.Object_Val);
    // The solves of the rows after the model that only check the search's
    // points are not the search's cost.
    ncall_ = eval_calls() - evals_at_search_ - m_.PostCheck_Calls;
    refresh_object_size();
    if (tmi_.IntStat == 9) {
      finalsolution(tmi_);
      return Block::kReturn;
    }
    if (tmi_.IntStat == 2) {
      slowconvergence(tmi_);
      return Block::kReturn;
    }
    const int32_t log_freq = std::max(m_.Log_Freq, 1);
    print_iterationlog(tmi_, tmi_.IterCount % log_freq == 0, last_log_time_);
    if (stopped()) return Block::kReturn;
    collect_statistics(tmi_);
    print_statistics(tmi_);
    if (stopped()) return Block::kReturn;
    if (stop_test(tmi_)) return Block::kStopped;
    do_jump_ = false;
    if (disc_deriv()) {
      discontderiv(tmi_);
      return Block::kReturn;
    }
    if (m_.Cnt_SlowPrg >= tmi_.LFNICR) {
      slowconvergence(tmi_);
      return Block::kReturn;
    }
    if (m_.StallCountBest + m_.StallCountIter + m_.Cnt_StepZero >=
        tmi_.LFSTAL) {
      mintolnochng(tmi_);
      return Block::kReturn;
    }
    if (m_.SQP_Dir != 0 && m_.HasDir2 != 0) {
      int32_t again = 0;
      evaldir2(tmi_, again);
      if (again != 0 && !stopped()) continue;
      if (checks(next, Block::kTolerance)) return next;
      if (disc_deriv()) {
        discontderiv(tmi_);
        return Block::kReturn;
      }
    }
    return Block::kStepClass;
  }
}

Block IterationDriver::optimality() {
  bool minimal = std::abs(m_.Object_Acc) <= m_.DObject_Slow ||
                 m_.Res_AbsMax <= tmi_.RTNWMI || m_.Tighten_MinTol != 0;
  // Residuals that stand at the row tolerance are as small as this point's
  // rows get (the tightening takes them as converged); tightening again
  // would only take back the basis change that made the point optimal.
  if (!minimal) {
    minimal = phase2_at_row_tolerance(tmi_, m_.Object_Acc);
    if (stopped()) return Block::kReturn;
  }
  if (minimal) {
    scaled_here_ = tmi_.RescaleCount == 0;
    request_scaling(tmi_);
    const OptimalVerdict v = optimal_verdict();
    if (stopped()) return Block::kReturn;
    if (v == OptimalVerdict::kRescale) return Block::kFreshGradient;
    // When every row holds in scaled terms but one does not against its
    // own terms, Newton steps at the smallest tolerance come first, a few
    // times a round at most.
    constexpr int32_t kMaxRowPolishes = 3;
    if (tmi_.Opt_Phase == 2 && m_.NumRow > 0 &&
        m_.Res_AbsMax <= m_.Tol_Feas && row_polishes_ < kMaxRowPolishes) {
      const bool off = row_off_its_terms(tmi_);
      if (stopped()) return Block::kReturn;
      if (off) {
        ++row_polishes_;
        m_.Tol_Feas = tmi_.RTNWMI;
        return tighten(TightenCall::kA);
      }
    }
    if (v == OptimalVerdict::kAccept) {
      // The tightening restored the rows with the objective's gradient of
      // the point it left: the verdict takes fresh gradients.
      if (verdict_tightened_) tmi_.LSINVN = 0;
      verdict_tightened_ = false;
      return Block::kOptimalityTest;
    }
    verdict_tightened_ = true;
  }
  // Tightening call A: optimal within tolerances that are not minimal.
  if (m_.NumRow > 0) m_.Tol_Feas = std::max(0.1 * m_.Tol_Feas, tmi_.RTNWMI);
  const double floor = std::max(m_.DObject_Slow, m_.Object_TolMin);
  const double product = m_.Object_Acc * m_.DObject_Slow;
  m_.Object_Tol =
      product < 0.0
          ? floor
          : std::max(floor, std::min(tmi_.RTOBJD * std::abs(m_.Object_Acc),
                                     std::sqrt(product)));
  if (trace()) {
    doc_free(tmi_, {"Before adjusting for Object_Tol-B."});
    doc_free(tmi_, {" The solution satisfies the optimality conditions, but"});
    doc_free(tmi_, {" the tolerances are not minimal."});
  }
  return tighten(TightenCall::kA);
}

Block IterationDriver::optimality_test() {
  // The tightening's closing factorization runs outside phase 2 and takes
  // the Jacobian at the point it ends at with the objective's gradient of
  // the point it started from. No verdict rests on that: the gradient is
  // taken afresh once first.
  if (tightened_bare_ == tmi_.IterCount) {
    tightened_bare_ = -1;
    tmi_.LSINVN = 0;
  }
  if (tmi_.LSINVN == 0) return Block::kFreshGradient;
  if (m_.StopNegCurve == 0) {
    if (trace())
      doc_free(tmi_, {"Objective seems optimal. Test for negative curvature."});
    negativecurvature(tmi_);
    if (stopped()) return Block::kReturn;
    if (m_.NegCurveDir != 0) return Block::kLineSearch;
  } else if (trace()) {
    doc_free(tmi_, {"Objective seems optimal and negative curvature has been "
                    "turned off."});
  }
  // The test for negative curvature ends its samples when time is up; the
  // point is then not known to be optimal.
  if (tvrslm(tmi_) && stop_test(tmi_)) return Block::kStopped;
  if (tmi_.Opt_Phase == 1) {
    if (trace()) {
      doc_free(tmi_, {"Phase 1 is optimal. Going to test for Relaxed "
                      "Feasibility."});
      doc_free(tmi_, {"Tol_Feas_Slack=", m_.Tol_Feas_Slack, " and Tol_Feas=",
                      m_.Tol_Feas});
    }
    if (m_.Model_Type != 1) {
      m_.Tol_Feas_Slack = m_.Tol_Feas;
      // The residuals left by the last Newton step can account for the
      // whole infeasibility: when correcting them (the objective error)
      // takes the sum of the relaxed violations to within Tol_Feas, the
      // model is not shown infeasible, and the test accepts those slacks.
      // A violation taken as the tolerance is rounded up by one unit: the
      // slack test adds the tolerance back to the bound, and a violation
      // measured as a difference may round below the sum that the row
      // that set it needs.
      auto accepting = [](double v) { return std::nextafter(v, HUGE_VAL); };
      const double part = sumlargeres(tmi_);
      const double err = obj_error(tmi_);
      if (part > m_.Tol_Feas_Slack && part + err <= m_.Tol_Feas)
        m_.Tol_Feas_Slack = accepting(part);
      // Violations that the row tolerance of the end checks accepts in
      // the host's units do not show the model infeasible either: a row
      // scaled down by a large coefficient keeps a scaled violation above
      // Tol_Feas that is a rounding-size excess on the row's own terms.
      // Twice a model at most: when the tightening of phase 2 keeps losing
      // that point, phase 1 ends as it stands.
      const double host =
          m_.Relaxed_Host_Tol >= 2 ? 0.0 : relaxed_within_row_tolerance(tmi_);
      if (host > m_.Tol_Feas_Slack) {
        m_.Tol_Feas_Slack = accepting(host);
        ++m_.Relaxed_Host_Tol;
      }
      if (trace())
        doc_free(tmi_, {"Relaxed violations=", part, " Obj_Error=", err,
                        " Tol_Feas_Slack=", m_.Tol_Feas_Slack});
    }
    int32_t r = 0;
    tvupsl(tmi_, r);
    Block next = Block::kReturn;
    if (checks(next, Block::kTolerance)) return next;
    if (finished(tmi_.IntStat)) return Block::kReturn;
    if (r != 0) return objective_incomplete();
    m_.Tol_Feas_Slack = tmi_.RTNWMI;
    if (tmi_.Opt_Phase == 2) {
      if (linfeas_only()) return Block::kReturn;
      if (dummy_objective()) {
        finalsolution(tmi_);
        return Block::kReturn;
      }
      tmi_.LSINVN = 0;
      return Block::kReinversion;
    }
    if (rescale_before_infeasible()) return Block::kFreshGradient;
    // No verdict while a column is held for the rows after the model: the
    // held bound is not the model's. The column is given back whole and
    // priced as any column free to move is: a reduced gradient beyond the
    // optimality tolerance says the infeasibility still falls along it,
    // where the rows after the model allow no further move. The run ends
    // as stalled at minimal tolerances, not as a point whose reduced
    // gradient is within its tolerance.
    if (m_.PostHold_Col != 0) {
      const int32_t k = release_post_hold(tmi_);
      if (trace())
        doc_free(tmi_, {"Phase 1 infeasible with a held column: released "
                        "before the verdict."});
      if (k != 0 && std::fabs(f_.Rgra(k)) > m_.Stol_Opt) {
        mintolnochng(tmi_);
        return Block::kReturn;
      }
    }
  }
  tmi_.IntStat = m_.NumSup > 0 ? 3 : 4;
  finalsolution(tmi_);
  return Block::kReturn;
}

// Phase 1 is not called infeasible on row factors taken at another point:
// a row scaled where its terms were huge keeps a factor that makes a
// violation of its own size look like rounding, and the reduced gradient
// of the sum of infeasibilities vanishes with it. When a violated row
// shows such a factor, the rescaling asked for at the optimality test is
// carried out by a fresh factorization, once at an iteration, and the
// phase goes on from the new scaling.
bool IterationDriver::rescale_before_infeasible() {
  if (scaled_here_ || tmi_.Scale_Off != 0 ||
      rescaled_for_verdict_ == tmi_.IterCount)
    return false;
  if (!violated_row_outgrew_point(tmi_)) return false;
  rescaled_for_verdict_ = tmi_.IterCount;
  if (trace())
    doc_free(tmi_, {"Phase 1 seems infeasible on old scale factors. "
                    "Rescale before the verdict."});
  tmi_.LSINVN = 0;
  return true;
}

// Phase 2 is not called optimal at a point whose rows fail the row
// tolerance of the end checks: row factors taken far from the point (a
// huge Jacobian element at a distant start) let a violation of the row's
// own size pass as rounding. The model is first rescaled at the point by a
// fresh factorization, once at an iteration; a violation that then exceeds
// Tol_Feas goes to the tightening, which restores the rows.
IterationDriver::OptimalVerdict IterationDriver::optimal_verdict() {
  if (tmi_.Opt_Phase != 2 || m_.NumRow == 0 ||
      residuals_within_row_tolerance(tmi_) || stopped())
    return OptimalVerdict::kAccept;
  if (!scaled_here_ && tmi_.Scale_Off == 0 &&
      rescaled_for_verdict_ != tmi_.IterCount) {
    rescaled_for_verdict_ = tmi_.IterCount;
    if (trace())
      doc_free(tmi_, {"Rows fail their tolerance on old scale factors. "
                      "Rescale before the verdict."});
    tmi_.LSINVN = 0;
    return OptimalVerdict::kRescale;
  }
  return m_.Res_AbsMax > m_.Tol_Feas ? OptimalVerdict::kTighten
                                     : OptimalVerdict::kAccept;
}

Block IterationDriver::fresh_gradient() {
  if (m_.NegCurveDir != 0) return Block::kLineSearch;
  m_.InvertMode = kInvReinvert;
  no_onedim_ = true;
  if (trace()) doc_free(tmi_, {" Compute a new reduced gradient."});
  m_.Critical_Column = 0;
  m_.OneDim_OK = 1;
  m_.OneDim_Max = 0;
  m_.StepOpt = 0.0;
  m_.Object_Base = m_.Object_Val;
  m_.Cnt_OndReinv = 0;
  evals_at_search_ = eval_calls();
  return Block::kReinversion;
}

Block IterationDriver::step_classification() {
  const Talvex_User_Model& tum = *tmi_.TUM;
  if (tmi_.TRACECNS != 0 && tum.ObjCol >= 1 &&
      tmi_.TUM_F->Xusr(tum.ObjCol) == tum.Trace_Target) {
    tmi_.IntStat = 24;
    return Block::kStopped;
  }
  StepFacts s;
  s.invert_mode = m_.InvertMode;
  s.cnt_onedim_bad = m_.Cnt_OneDim_Bad;
  s.do_tighten = m_.DO_Tighten != 0;
  s.onedim_max = m_.OneDim_Max != 0;
  s.onedim_ok = m_.OneDim_OK != 0;
  s.step = m_.StepOpt;
  s.phase = tmi_.Opt_Phase;
  s.src_mode = m_.Src_Mode;
  const int32_t crit = m_.Critical_Column;
  s.critical = crit < 1 ? CriticalKind::kNone
               : f_.Basc(crit) == kBascBasic ? CriticalKind::kBasic
                                             : CriticalKind::kSuperbasic;
  s.num_sup = m_.NumSup;
  s.lsinvn = tmi_.LSINVN != 0;
  s.ncall = ncall_;
  s.nonlin_jac = m_.NonLin_Jac != 0;
  s.rhes_age = m_.Rhes_Age;
  s.cnt_maxstep = m_.Cnt_MaxStep;
  s.lim_maxstep = tmi_.LIM_MAXSTEP;
  s.cnt_invupd = m_.Cnt_InvUpd;
  s.lfnupd = tmi_.LFNUPD;
  const StepDecision d = classify_step(s);
  if (d.next == StepNext::kReinversion) return Block::kReinversion;
  if (!s.onedim_max) {
    if (d.max_step) {
      ++m_.Cnt_MaxStep;
      m_.Cnt_MdlStep = 0;
    } else if (s.onedim_ok) {
      m_.Cnt_MaxStep = 0;
    }
  } else {
    m_.Cnt_MdlStep = 0;
    if (d.max_step) ++m_.Cnt_MaxStep;
  }
  if (d.next == StepNext::kNoBetterPoint) return Block::kNoBetterPoint;
  if (d.good_interior) {
    tmi_.LSINVN = 0;
    m_.Cnt_NoOnedm = 0;
    ++m_.Cnt_MdlStep;
    m_.DObject_Avrg += tmi_.RTDOBW * (m_.DObject_Last - m_.DObject_Avrg);
    return Block::kSaveGradient;
  }
  if (d.next == StepNext::kDeleteSuperbasic) {
    // A superbasic reached its bound with a zero step.
    m_.Cnt_BasChng = 0;
    if (stop_test(tmi_)) return Block::kStopped;
    if (tmi_.LSINVN == 0) {
      m_.InvertMode = kInvReinvert;
      return Block::kSaveGradient;
    }
    if (tmi_.LOCNPT > 1)
      doc_free(tmi_, {"Superbasic was critical and step=0"});
    int32_t ir = 0;
    superbasis_delete(tmi_, ir);
    if (stopped()) return Block::kReturn;
    m_.Init_Superbasis = 0;
    return Block::kIterationStart;
  }
  m_.InvertMode = d.invert_mode;
  if (s.onedim_max && s.step > 0.0) {
    tmi_.LSINVN = 0;
    m_.Cnt_NoOnedm = 0;
    if (trace()) {
      doc_free(tmi_, {"Testing reuse of basis. OneDim_OK=", s.onedim_ok,
                      " Rhes_Age=", m_.Rhes_Age});
      doc_free(tmi_, {"  Ncall=", static_cast<int64_t>(ncall_),
                      " and NonLin_Jac=", s.nonlin_jac});
      if (d.trace != nullptr) doc_free(tmi_, {d.trace});
    }
    m_.DObject_Avrg =
        std::max(m_.DObject_Avrg,
                 m_.DObject_Avrg +
                     tmi_.RTDOBW * (m_.DObject_Last - m_.DObject_Avrg));
  }
  return Block::kSaveGradient;
}

Block IterationDriver::save_gradient() {
  if (m_.New_Rgra_OK != 0) {
    if (tmi_.LORHES > 0)
      doc_free(tmi_, {"Saving Old Reduced Gradient with NumSup=", m_.NumSup});
    if (m_.NumSup > 0) cps_rvec(tmi_, m_.Rgra, m_.Rgld, m_.NumSup);
  }
  no_onedim_ = false;
  return Block::kReinversion;
}

Block IterationDriver::no_better_point() {
  if (trace())
    doc_free(tmi_, {"The onedimensional search did not produce a better "
                    "solution. LSINVN=",
                    tmi_.LSINVN != 0});
  if (tmi_.LSINVN == 0) {
    if (trace())
      doc_free(tmi_, {" The reduced gradient does not correspond to the base "
                      "point: Recompute it."});
    m_.InvertMode = kInvReinvert;
    m_.Incoming_Column = 0;
    return Block::kReinversion;
  }
  current_residuals(false);
  if (stopped()) return Block::kReturn;
  if (trace()) {
    const bool force = 10.0 * m_.DObject_Slow >= m_.Object_Tol ||
                       m_.Tol_Feas <= 10.0 * tmi_.RTNWMI;
    doc_free(tmi_, {"Before reducing tolerances: Object_Tol=", m_.Object_Tol,
                    " Tol_Feas=", m_.Tol_Feas, " LSINVN=", tmi_.LSINVN != 0,
                    " Tigh_Same=", m_.Tigh_Same != 0});
    doc_free(tmi_, {"DObject_Slow=", m_.DObject_Slow, " RTNWMI=", tmi_.RTNWMI,
                    " Force=", force, " Res_AbsMax=", m_.Res_AbsMax,
                    " Inv_BCLrg_Fail=", m_.Inv_BCLrg_Fail != 0});
  }
  if (m_.Tighten_MinTol != 0 ||
      (m_.Object_Tol <= m_.DObject_Slow &&
       std::max(m_.Tol_Feas, m_.Res_AbsMax) <= tmi_.RTNWMI))
    return Block::kMinimalTolerances;
  return Block::kReduceTolerances;
}

Block IterationDriver::reduce_tolerances() {
  m_.Lim_SpcLin =
      m_.NewBasis != 0 ? tmi_.IterCount - 2 : special_linesearch_end(tmi_);
  m_.DObject_Avrg *= tmi_.RTOBJD;
  if (m_.NumRow > 0) m_.Tol_Feas = std::max(0.1 * m_.Tol_Feas, tmi_.RTNWMI);
  m_.Object_Tol = std::max({tmi_.RTOBJD * m_.Object_Tol, m_.DObject_Slow,
                            m_.Object_TolMin});
  if (trace()) {
    doc_free(tmi_, {"Before adjusting for Object_Tol-D."});
    doc_free(tmi_, {"The tolerance on the objective is decreased to",
                    m_.Object_Tol});
    doc_free(tmi_, {"and the Newton tolerance to", m_.Tol_Feas});
    doc_free(tmi_, {" Tighten is called."});
  }
  if (m_.Src_Mode == 2 && m_.SLP2SQP != 0) {
    if (trace())
      doc_free(tmi_, {"Ready to switch to SQP. Do not call Tighten."});
    if (m_.StepOpt > 0.0) tmi_.LSINVN = 0;
    return Block::kSaveGradient;
  }
  if (m_.NewBasis != 0 || m_.Tighten_MinTol != 0) {
    tmi_.LSINVN = 0;
    return Block::kReinversion;
  }
  return tighten(TightenCall::kC);
}

Block IterationDriver::minimal_tolerances() {
  if (m_.InvertMode == kInvSlackIn) return Block::kReinversion;
  if (m_.Src_Mode == 2) {
    switch2steep(tmi_);
    return stopped() ? Block::kReturn : Block::kIterationStart;
  }
  if (m_.OneDim_OK != 0) {
    if (tmi_.IterCount <= m_.Lim_SpcLin && m_.NewBasis == 0) {
      mintolnochng(tmi_);
      return Block::kReturn;
    }
    if (trace() || tmi_.LORHES > 0)
      doc_free(tmi_, {"Tolerance are minimal. Turn special linesearch on."});
    return Block::kReduceTolerances;
  }
  if (m_.Inv_BCLrg_Fail != 0 &&
      m_.Cnt_OneDim_Bad > (3 * tmi_.LFONEB) / 2) {
    mintolnochng(tmi_);
    return Block::kReturn;
  }
  return Block::kLargePivot;
}

// The large-pivot basis change.
Block IterationDriver::large_pivot() {
  do_jump_ = false;
  m_.InvertMode = kInvBCLrg;
  return Block::kReinversion;
}

Block IterationDriver::reinversion() {
  if (restart1_ != 0) {
    u2i_bounds(tmi_, tmi_.RTBNDP, 1);
    if (stopped()) return Block::kReturn;
  }
  return Block::kReinversionLoop;
}

Block IterationDriver::reinversion_loop() {
  for (;;) {
    if (trace()) {
      doc_free(tmi_, {"Start ActInv Loop: Cnt_ItrReinv=", m_.Cnt_ItrReinv,
                      ", Lim_ItrReinv=", tmi_.LIM_ITRREINV, " InvertMode=",
                      invert_name(m_.InvertMode)});
      doc_free(tmi_, {"  Critical_Column=", m_.Critical_Column,
                      ", OneDim_Max=", m_.OneDim_Max != 0});
    }
    if (m_.InvertMode == kInvSkip) {
      m_.Cnt_BasChng = 0;
      return Block::kAfterFactorization;
    }
    if (m_.InvertMode == kInvReinvert) {
      const int32_t crit = m_.Critical_Column;
      bool keep = false;  // the choice is settled (step 6 follows)
      if (m_.OneDim_Max == 0) ++m_.Cnt_ItrReinv;
      if (m_.DO_Tighten != 0 && crit >= 1) {
        keep = true;
        if (std::abs(f_.XSol(crit)) * f_.Cscl(crit) < 0.9 * tmi_.RTMAXV) {
          if (m_.NumSup > 0 && f_.Basc(crit) == kBascBasic) {
            m_.InvertMode = kInvInLrgX;
            if (trace())
              doc_free(tmi_, {"InvertMode set to Inv_InLrgX. We have a "
                              "tangent and DO_Tighten=t"});
          } else if (m_.NumSup > 0) {
            // A superbasic critical variable has no basic position for a
            // superbasic to take.
            if (trace())
              doc_free(tmi_, {"DO_Tighten=t but the critical variable is "
                              "not basic. InvertMode kept as Inv_Reinvert."});
          } else if (trace()) {
            doc_free(tmi_, {"DO_Tighten=t but no superbasics. InvertMode "
                            "kept as Inv_Reinvert."});
          }
        } else if (trace()) {
          doc_free(tmi_, {"DO_Tighten=t but variable is approaching "
                          "infinity. InvertMode kept as Inv_Reinvert."});
        }
      } else if (m_.OneDim_Max != 0 && crit >= 1) {
        keep = true;
      }
      if (!keep) {
        if (m_.OneDim_Max != 0) ++m_.Cnt_ItrReinv;
        if (m_.OneDim_OK == 0) {
          m_.InvertMode = kInvBCLrg;
          if (trace())
            doc_free(tmi_, {"InvertMode set to Inv_BCLrg. OneDim_OK=false"});
        } else if (m_.Cnt_ItrReinv < tmi_.LIM_ITRREINV) {
          if (trace()) doc_free(tmi_, {"InvertMode kept as Inv_Reinvert"});
        } else {
          m_.InvertMode = kInvBCLrg;
          if (trace())
            doc_free(tmi_, {"InvertMode set to Inv_BCLrg. Cnt_ItrReinv=",
                            m_.Cnt_ItrReinv});
        }
        m_.Critical_Column = 0;
      }
    }
    if (m_.InvertMode == kInvBCLrg || m_.InvertMode == kUpdBCLrg) {
      if (m_.InvertMode == kInvBCLrg && tmi_.LSINVN != 0)
        m_.InvertMode = kUpdBCLrg;
      ++m_.Cnt_BCLrg;
      if (trace()) doc_free(tmi_, {"Cnt_BCLrg increased to", m_.Cnt_BCLrg});
      if (m_.Cnt_BCLrg > 3 && m_.NoBasis == 0 && tmi_.TRACECNS == 0) {
        {
          StepTimer t(tmi_, trace(), kCntMaximalBas, kTmMaximalBas);
          maximalbasis(tmi_);
        }
        if (stopped() || nan_met() || nan_many() || disc_deriv())
          return Block::kReturn;
        if (trace())
          doc_free(tmi_, {"Cnt_BCLrg reset to 0 after MaximalBasis. "
                          "Count_MaxBas=",
                          m_.Count_MaxBas});
        m_.Cnt_BCLrg = 0;
        if (m_.Count_MaxBas > 0) {
          // The new basis is taken as it stands.
          double slope = 0.0;
          if (m_.Src_Mode == 5) {
            initializergfr(tmi_);
            initializesqp(tmi_);
            reducedgradient(tmi_, 1, slope, nonbasic_count(), 0);
            tmi_.LSINVN = 1;
          } else if (m_.Src_Mode == 4) {
            switch2steep(tmi_);
            m_.Cnt_MdlStep = tmi_.LIM_MDLSTEP;
          } else if (m_.Src_Mode == 2) {
            initializergfr(tmi_);
            reducedgradient(tmi_, 1, slope, nonbasic_count(), 0);
          } else {
            switch2steep(tmi_);
          }
          if (stopped()) return Block::kReturn;
          if (nan_many()) {
            stopfornan(tmi_);
            return Block::kReturn;
          }
          if (nan_met()) continue;
          return Block::kIterationStart;
        }
      }
    } else {
      if (m_.Cnt_BCLrg > 0 && trace())
        doc_free(tmi_, {"Cnt_BCLrg reset to 0 because InvertMode <> "
                        "Inv_BCLrg"});
      m_.Cnt_BCLrg = 0;
    }
    if (m_.InvertMode != kInvBCLrg) tmi_.Inv_FromOneDim = 0;
    const int32_t action = m_.InvertMode;
    {
      StepTimer t(tmi_, trace(), kCntInversions, kTmInversions);
      invertandredgrad(tmi_, nonbasic_count());
    }
    if (stopped()) return Block::kReturn;
    if (nan_many()) {
      stopfornan(tmi_);
      return Block::kReturn;
    }
    if (nan_met()) continue;
    if (disc_deriv()) {
      discontderiv(tmi_);
      return Block::kReturn;
    }
    tmi_.Inv_FromOneDim = 0;
    switch (action) {
      case kUpdBCOKNp:
        tmi_.LSINVN = 0;
        break;
      case kUpdInSBSp:
      case kUpdBCOKSp:
      case kUpdBCOKEx:
      case kUpdInSBNp:
        break;
      default:
        tmi_.LSINVN = 1;
        if (action == kInvBCLrg) {
          m_.Cnt_SlowPrg = std::max(0, m_.Cnt_SlowPrg - 1);
          if (sum64({tmi_.LOCNPT, tmi_.LORHES}) > 0)
            doc_free(tmi_, {"InvertMode = Inv_BCLrg gave basis change: "
                            "Cnt_SlowPrg decreased to",
                            m_.Cnt_SlowPrg});
        }
        break;
    }
    return Block::kAfterFactorization;
  }
}

Block IterationDriver::after_factorization() {
  if (m_.SQP_Dir != 0) {
    after_sqp2(tmi_);
    if (stopped()) return Block::kReturn;
  }
  const int32_t changes = m_.Cnt_BasChng;
  if (m_.DO_Tighten != 0) {
    if (m_.Tighten_MinTol != 0) {
      m_.DO_Tighten = 0;
    } else if (changes == 1 &&
               (m_.Cnt_OneDim_Bad < 5 || tvrndx(tmi_) <= 0.5f)) {
      // Without a recorded critical variable there is no bound to test; the
      // request stays.
      const int32_t crit = m_.Critical_Column;
      const bool at_bound = crit >= 1 && (f_.XSol(crit) == f_.Xmin(crit) ||
                                          f_.XSol(crit) == f_.Xmax(crit));
      if (at_bound) {
        m_.DO_Tighten = 0;
        if (trace()) doc_free(tmi_, {"DO_Tighten turned off after basischange."});
      } else if (trace()) {
        doc_free(tmi_, {"DO_Tighten remains true. Critical not at bound."});
      }
    }
  }
  if (m_.Cnt_NoOnedm > 0 && m_.InvertMode == kInvReinvert && changes == 1 &&
      (m_.Src_Mode == 2 || m_.Src_Mode == 3))
    do_jump_ = true;
  m_.Old_Rgra_OK = m_.New_Rgra_OK;
  m_.New_Rgra_OK = tmi_.LSINVN;
  if (trace() || tmi_.LORHES > 0)
    doc_free(tmi_, {"InvertAndRedGrad was called and there were", changes,
                    "basis changes."});
  if (stop_test(tmi_)) return Block::kStopped;
  if (trace())
    doc_free(tmi_, {"DoJump=", do_jump_, " No_OneDim=", no_onedim_,
                    " Cnt_NoOnedm=", m_.Cnt_NoOnedm, " OneDim_Max=",
                    m_.OneDim_Max != 0});
  if (do_jump_) {
    if (m_.Src_Mode == 2) {
      if (m_.Cnt_MdlStep >= tmi_.LIM_MDLSTEP) switch2steep(tmi_);
      return stopped() ? Block::kReturn : Block::kIterationStart;
    }
    return Block::kTolerance;
  }
  m_.Cnt_NoOnedm = 0;
  if (tmi_.Opt_Phase == 1) {
    if (trace())
      doc_free(tmi_, {"Number of elements in SlackStatus=",
                      m_.SlackStatusCount});
    if (changes > 0) {
      m_.Obj_Part = sumlargeres(tmi_);
      if (stopped()) return Block::kReturn;
      const double e = obj_error(tmi_);
      if (nan_many()) {
        stopfornan(tmi_);
        return Block::kReturn;
      }
      if (nan_met())
        doc_free(tmi_, {"Obj_Error encountered NaN at Opt_Phase == 1."});
      m_.Object_Val = m_.Obj_Part + std::max(0.0, e);
      m_.Object_Size = realsize(m_.Object_Val);
      if (m_.OneDim_Max != 0) m_.DObject_Avrg = m_.Object_Val;
    }
    if (changes > 0 || m_.SlackStatusCount == 0) refresh_object_size();
  }
  if (tmi_.LORHES > 0) {
    doc_free(tmi_, {"Restart_Hes=", m_.Restart_Hes != 0, " No_OneDim=",
                    no_onedim_, " OneDim_OK=", m_.OneDim_OK != 0,
                    " Old_Rgra_OK=", m_.Old_Rgra_OK != 0});
    doc_free(tmi_, {"New_Rgra_OK=", m_.New_Rgra_OK != 0, " Cnt_BasChng=",
                    changes, " Cnt_MaxStep=", m_.Cnt_MaxStep,
                    " Cnt_MdlStep=", m_.Cnt_MdlStep});
    doc_free(tmi_, {"Src_Mode=", m_.Src_Mode, " OneDim_Max=",
                    m_.OneDim_Max != 0, " NumSup=", m_.NumSup, " LFMXQN=",
                    tmi_.LFMXQN, " Rhes_Age=", m_.Rhes_Age});
  }
  if (m_.Restart_Hes != 0) return Block::kIterationStart;
  if (no_onedim_) {
    if (!(changes > 0 || m_.Src_Mode == 2)) m_.Init_Superbasis = 0;
    return Block::kIterationStart;
  }
  int32_t stop = 0;
  mode_switch_test(tmi_, stop);
  if (stopped()) return Block::kReturn;
  if (stop != 0) return Block::kStopped;
  if (tmi_.AllocOK == 0) return Block::kReturn;
  if ((m_.Src_Mode == 4 || m_.Src_Mode == 5) && changes <= 1 &&
      m_.SQPNegCurve == 0) {
    StepTimer t(tmi_, trace(), kCntRhesUpdt, kTmRhesUpdt);
    rhes_update_std(tmi_, !(m_.Old_Rgra_OK != 0 && m_.New_Rgra_OK != 0));
  }
  if (stopped()) return Block::kReturn;
  if (tmi_.LOCNPT > 1) {
    doc_free(tmi_, {"End of Iteration loop. OneDim_Max=", m_.OneDim_Max != 0,
                    " and Cnt_BasChng=", changes});
    doc_free(tmi_, {"InvertMode=", invert_name(m_.InvertMode),
                    " Critical_Column=", m_.Critical_Column});
  }
  if (m_.OneDim_Max != 0) {
    if (changes > 1) return Block::kIterationStart;
    int32_t ir = 0;
    superbasis_delete(tmi_, ir);
    if (stopped()) return Block::kReturn;
  }
  if (changes <= 1 && m_.Src_Mode != 2) m_.Init_Superbasis = 0;
  return Block::kIterationStart;
}

Block IterationDriver::stopped_block() {
  switch (tmi_.IntStat) {
    case 17:
      tvnmsg(tmi_, 2904, 0.0, 0.0, 0, 0, true, true);
      break;
    case 16:
      tvnmsg(tmi_, 2903, 0.0, 0.0, 0, 0, true, true);
      break;
    case 1:
      interrupted(tmi_);
      break;
    case 24:
      tvnmsg(tmi_, 2147, 0.0, 0.0, 0, 0, true, true);
      break;
    default:
      doc_free(tmi_, {"**** Fatal Error **** Unknown termination code. "
                      "IntStat=",
                      tmi_.IntStat});
      tvsyse(tmi_, kErrUnknownTermination, true);
      break;
  }
  return Block::kReturn;
}

}  // namespace

// A step that limited the search, by the kind of its critical variable.
StepDecision classify_step(const StepFacts& s) {
  StepDecision d;
  d.invert_mode = s.invert_mode;
  if (s.invert_mode != kInvReinvert &&
      (s.cnt_onedim_bad % 2 == 0 || s.do_tighten)) {
    d.next = StepNext::kReinversion;
    return d;
  }
  if (!s.onedim_max) {
    const bool slp_full = s.phase == 1 && s.src_mode == 2 && s.step >= 0.99;
    if (slp_full) {
      d.max_step = true;
    } else if (!(s.step > 0.0)) {
      d.next = StepNext::kNoBetterPoint;
      return d;
    }
    d.good_interior = true;
    d.next = StepNext::kSaveGradient;
    return d;
  }
  d.next = StepNext::kSaveGradient;
  if (!(s.step > 0.0)) {
    switch (s.critical) {
      case CriticalKind::kNone:
        d.invert_mode = kInvReinvert;
        break;
      case CriticalKind::kBasic:
        d.invert_mode = s.num_sup > 0 ? kUpdInSBSp : kInvReinvert;
        break;
      case CriticalKind::kSuperbasic:
        d.next = StepNext::kDeleteSuperbasic;
        break;
    }
    return d;
  }
  d.max_step = true;
  const bool reusable = s.onedim_ok && s.ncall <= 5 && !s.nonlin_jac &&
                        s.src_mode != 2 && s.src_mode != 5;
  if (s.critical == CriticalKind::kNone || s.num_sup == 0) {
    d.invert_mode = kInvReinvert;
  } else if (s.critical == CriticalKind::kBasic) {
    d.invert_mode = reusable && (s.src_mode == 3 || s.rhes_age <= 4)
                        ? kUpdInSBNp
                        : kInvInSBSp;
  } else if (reusable) {
    // In 64 bits: LIM_MAXSTEP may be as large as 2^30-1.
    if (s.src_mode == 3 &&
        s.cnt_maxstep + int64_t{1} >= 3 * int64_t{s.lim_maxstep}) {
      d.invert_mode = kInvReinvert;
      d.trace = "Superbasic critical but too many max step iterations. "
                "InvertMode=Inv_Reinvert";
    } else if (s.src_mode == 3 || s.rhes_age <= 4) {
      if (s.cnt_invupd >= s.lfnupd) {
        d.invert_mode = kInvReinvert;
        d.trace = "Cnt_InvUpd is high. InvertMode=Inv_Reinvert";
      } else {
        d.invert_mode = kInvSkip;
        d.trace = "Superbasic critical. Going to set InvertMode to Inv_Skip";
      }
    }
  }
  return d;
}

// The interrupt end: the full model interrupted before phase 2 with a
// feasible point saved delivers that point.
void interrupted(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Model_Type != 3 || tmi.Opt_Phase > 1 || tim.Saved_Feasible == 0)
    return;
  tmi.IntStat = 23;
  tmi.Opt_Phase = 2;
  cp_rvec(tmi, tmi.TUM->Xbst, tmi.TUM->Xusr);
  tmi.XusrCurrent = 0;
  tvnmsg(tmi, 2170, 0.0, 0.0, 0, 0, true, true);
}

DriverDoubles driver_doubles;

void optimize(Talvex_Model_Info& tmi) { IterationDriver(tmi).run(); }

}  // namespace talvex
