// The SQP call: its entry, the restarts of the subspace, the inner
// iterations that minimise the quadratic model over the superbasics, and the
// termination tests. The hand-back to the iteration driver is handback.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "constr/constr.h"
#include "defpost/defpost.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "redhess/delrgra.h"
#include "redhess/redhess.h"
#include "redhess/redhess_internal.h"
#include "superbasis/superbasis.h"
#include "tvsqp/sqp_internal.h"
#include "tvsqp/sqp_state.h"
#include "tvsqp/tvsqp.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrLinFeasPhase1 = 80001;
constexpr int kErrSteepMethod = 24456;
constexpr int kErrDegenerate = 75541;
constexpr int32_t kBasic = 2;
constexpr double kRteps2 = 1.4901161193847656e-8;  // 2^-26
constexpr int32_t kMaxDegenerate = 100;
// 0.95 as the infeasibility test has it, in single precision.
constexpr double kInfeasReduced = static_cast<double>(0.95f);

// Adds the elapsed time of one stage of the call to its accumulator; reads
// the clock only with DOTIME.
class StageTime {
 public:
  StageTime(Talvex_Model_Info& tmi, int slot)
      : tmi_(tmi), slot_(slot), on_(tmi.DOTIME != 0) {
    if (on_) start_ = tvclck(tmi);
  }
  // The destructor books the time, so a stage that ends in an early return is counted like any
  // other. Copying is deleted below because a second object with the same start would add the same
  // interval twice.
  ~StageTime() {
    if (on_) tmi_.TimeAcc[slot_] += tvclck(tmi_) - start_;
  }
  StageTime(const StageTime&) = delete;
  StageTime& operator=(const StageTime&) = delete;

 private:
  Talvex_Model_Info& tmi_;
  int slot_;
  bool on_;
  double start_ = 0.0;
};

// Keeps at most 133 characters and cuts longer text. strncpy writes no terminator when the text
// fills the space it is given, so the last byte is set by hand.
void set_reason(char (&reason)[134], const char* text) {
  std::strncpy(reason, text, sizeof reason - 1);
  reason[sizeof reason - 1] = '\0';
}

}  // namespace

// ---- tvsqp

void tvsqp(Talvex_Model_Info& tmi, int32_t& failure, int32_t& optimal_sub,
           int32_t& to_slp) {
  // The three results are cleared before anything can return, so a stop during the copy below
  // still leaves the caller defined values.
  failure = 0;
  optimal_sub = 0;
  to_slp = 0;
  const bool timed = sum64({tmi.LOCNPT, tmi.LOSQP}) > 0;
  const double start = timed ? tvclck(tmi) : 0.0;
  Talvex_Internal_Model& m = *tmi.TIM;
  m.In_SQP = 1;
  const Talvex_User_Model& tum = *tmi.TUM;
  cps_rvec(tmi, tum.Xusr, tmi.TUM->XBase, tum.NumVar);
  if (tmi.StopLevel != 0) return;
  SqpCall call(tmi);
  call.sqp();
  failure = call.Failure;
  optimal_sub = call.OptimalSub;
  to_slp = call.ToSLP;
  // After a failure the start point is put back whole.
  if (failure == 1 || tmi.NaN_Flag != 0)
    cps_rvec(tmi, m.Xbase, m.XSol, m.TotCol);
  clear_dropvar(tmi);
  m.In_SQP = 0;
  if (timed) {
    tmi.CallCount[kCntSqp] += 1;
    tmi.TimeAcc[kTmSqp] += tvclck(tmi) - start;
  }
}

// ---- the call

void SqpCall::sqp() {
  if (!entry()) return;
  // Only kHandBack reaches hand_back(). kReturn leaves directly, and so does a restart that
  // returns false, which means either a stop or a subspace already optimal, with OptimalSub then
  // set to 1. A kRestart keeps the call's own counters, since entry() is not run again.
  for (;;) {
    if (!restart()) return;
    Next next = Next::kIterate;
    while (next == Next::kIterate) {
      next = inner_iteration();
      if (next != Next::kIterate) break;
      // An iteration that left the point where the subspace started
      // restarts it; any other runs the termination tests.
      if (!Moved) {
        next = Next::kRestart;
        break;
      }
      StageTime st(tmi, kTmSqpC);
      if (termination_tests()) next = Next::kHandBack;
    }
    if (next == Next::kRestart) continue;
    if (next == Next::kHandBack) hand_back();
    return;
  }
}

// A stop, a NaN, a failure or a request for SLP ends the call at once.
bool SqpCall::must_return() const {
  // ToSLP becomes 1 in compute_hdia when no diagonal element is positive, so this test has to
  // follow initialize_2d before its direction is used. Failure and ToSLP are what tvsqp passes
  // back to its caller.
  return tmi.StopLevel != 0 || tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 ||
         Failure != 0 || ToSLP != 0;
}

// ---- entry

bool SqpCall::entry() {
  StageTime st(tmi, kTmSqp1);
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (m.Model_Type == 1 && tmi.Opt_Phase == 1) {
    doc_free(tmi,
             {"** Error ** SQP method applied to LinFeas model in phase 1"});
    tvsyse(tmi, kErrLinFeasPhase1, true);
    return false;
  }
  m.SQP_Start = 0;
  if (tmi.LOSQP >= 1) {
    if (m.SQP_Mtd == 2) {
      doc_free(tmi, {"Start of SQP. NumSup=", m.NumSup, " Method: ",
                     mtd_name(m.SQP_Mtd), " ESize_Rhes=", m.ESize_Rhes,
                     " HesIsDiag=", m.HesIsDiag != 0});
    } else if (m.SQP_Mtd == 4) {
      doc_free(tmi, {"Start of SQP. NumSup=", m.NumSup,
                     " Method: ", mtd_name(m.SQP_Mtd), " Hdia_Len=", m.Hdia_Len,
                     " Cnt_UsedHdia=", m.Cnt_UsedHdia});
    } else {
      doc_free(tmi, {"Start of SQP. NumSup=", m.NumSup,
                     " Method: ", mtd_name(m.SQP_Mtd)});
    }
  }
  // New superbasics take the average scale.
  if (m.SQP_Mtd == 4) {
    const RView hdia = f.Hdia;
    // Hdia_Avrg is the geometric mean formed in compute_hdia: elements 1 and 100 give 10. It is
    // positive because each element was raised to a positive floor first, which matters as the
    // scaled direction divides by these entries.
    for (int32_t i = m.Hdia_Len + 1; i <= m.NumSup; ++i) hdia(i) = m.Hdia_Avrg;
    m.Hdia_Len = m.NumSup;
  }
  tmi.NewPt_2D = 1;
  // Both values describe the previous call and must be read before the resets below. LastSQPBad
  // makes choose_cg_method stay with method 3 without weighing costs, and OldBasisReduction
  // multiplies the saving that a scaled method is expected to give.
  LastSQPBad = m.SQPNegCurve != 0;
  OldBasisReduction = m.BasisReduction;
  m.SQP2SLP = 0;
  m.HasDir2 = 0;
  m.NegCurveStep = 0;
  Work2D = 0;
  StepShort = false;
  BendFactor = 2.0;
  m.SQPNegCurve = 0;
  m.BasisReduction = 1.0;
  set_reason(Reason, "* Unknown *");
  Failure = 0;
  OptimalSub = 0;
  ToSLP = 0;
  // Stored second derivatives belong to an earlier point: the products
  // use them again only after this call's own evaluation.
  dphes_clear(tmi);
  // Set to 1 again only in initialize_2d, after a Hessian evaluation without failures.
  m.HesVal_OK = 0;
  if (tmi.ATHOME != 0) testbounds(tmi, "Start of SQP");
  if (tmi.StopLevel != 0) return false;
  if (tmi.Track_Hes_Norm != 0) {
    m.Hes_Norm = 0.0;
    m.Hes_Norm_Iter = tmi.IterCount;
  }
  if (tmi.LKDEB2 != 0) run_debugger();
  if (tmi.StopLevel != 0) return false;

  m.In_SQP = 1;
  removebadsuperbasicslacks(tmi);
  if (tmi.StopLevel != 0) return false;
  Numbnd = 0;
  Numdrp = 0;
  NumAdd = 0;
  BADDEG = 0;
  m.NumCur = 0;
  SkipAdd = 0;
  NumWait = 0;
  AddedSup = false;
  Waiting = false;
  OnormI = twonorm2(f.Rgra.at(1), m.NumSup);
  Onorm = OnormI;
  // Xbase holds the start of the whole call and is not renewed at a restart. tvsqp copies it back
  // after a failure, and test_curve compares XSol - Xbase with Delx, so Delx has to start from
  // zero at this same point.
  cps_rvec(tmi, m.XSol, m.Xbase, m.TotCol);
  clears_rvec(tmi, m.Delx, m.TotCol);
  clears_rvec(tmi, m.X1Row, m.TotCol);
  // Methods other than 2 start from the negative reduced gradient. Method 2 does so at every fifth
  // value of IterCount, such as 15; at 12 it takes the direction already in Dir, so Dir must be
  // valid on entry. restart() can still force the steep start after degenerate iterations.
  Use_Steep = m.SQP_Mtd != 2 || tmi.IterCount % 5 == 0;
  // Chooses where curvature comes from. The distance objective of Model_Type 1 has a known
  // diagonal Hessian. When directional derivatives are also on offer, the full Hessian is taken if
  // calls are long on average (an average of 12 iterations against a limit of 10) or if recent
  // progress is slow. A failed evaluation in initialize_2d can still set this back to 0.
  if (m.Model_Type == 1) {
    m.SecondOrderOK = 1;
  } else if (tmi.Has_2DLagr == 0) {
    m.SecondOrderOK = 0;
  } else if (tmi.UseDir2D == 0 ||
             m.Cnt_SQP_IterAvr >= static_cast<double>(tmi.TUM->SqpHesLimit)) {
    m.SecondOrderOK = 1;
  } else {
    // DObject_Slow is the objective change the driver regards as small.
    m.SecondOrderOK = m.DObject_Slow >= m.DObject_Avrg ? 1 : 0;
  }
  turnoff_degeneracy(tmi);
  // Makes inner_iteration run initialize_2d after the first ratio test that allows a positive
  // step.
  Init2D = false;
  Cnt_DelRgra = 0;
  return tmi.StopLevel == 0;
}

// The second-derivative debugger on its schedule: a negative LKDEB2 asks
// for one run, a positive k for every k-th occasion on which second
// derivatives are available.
void SqpCall::run_debugger() {
  Talvex_Internal_Model& m = *tmi.TIM;
  const bool lagr = tmi.Has_2DLagr != 0;
  const bool dir = tmi.UseDir2D != 0;
  if (!lagr && !dir) return;
  // With LKDEB2 = 3 the runs come at counts 0, 3 and 6, and occasions that are not due are counted
  // too. LKDEB2 must not be zero here because of the remainder; entry() calls this method only
  // when it is nonzero.
  const bool due = tmi.LKDEB2 < 0 || m.Cnt_Debug2D % tmi.LKDEB2 == 0;
  ++m.Cnt_Debug2D;
  if (!due) return;
  int32_t level1 = 0, level2 = 0;
  if (lagr) {
    debug_2dlagr(tmi);
    level1 = tmi.StopLevel;
    // The stop level is saved and cleared so that the second debugger still runs after a stop
    // raised by the first. The larger of the two levels is put back at the end, and a negative
    // LKDEB2 becomes 0 so that its single run is not repeated.
    tmi.StopLevel = 0;
  }
  if (dir) {
    debug_2ddir(tmi);
    level2 = tmi.StopLevel;
    tmi.StopLevel = 0;
  }
  tmi.LKDEB2 = std::max(tmi.LKDEB2, 0);
  tmi.StopLevel = std::max(level1, level2);
  if (tmi.StopLevel != 0) return;
  dobject_int(tmi);
}

// ---- restart of the subspace

bool SqpCall::restart() {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  NumSupStart = m.NumSup;
  m.Cnt_SQP_Basch = 0;
  m.Cnt_SQP_Iter = 0;
  m.Same_Subspace = 1;
  Moved = false;
  BasisChange = false;
  SlopeAt0 = 0.0;
  SlopeMax = 0.0;
  NumSupMax = m.NumSup;
  twoinfnorm(f.Rgra.at(1), m.NumSup, Nnorm0, Rmax);
  // OnormI is the norm at entry, so after several restarts the 1% test measures the progress of
  // the whole call and not of the last subspace.
  if (Nnorm0 < 0.01 * OnormI || Rmax <= m.Stol_Opt) {
    OptimalSub = 1;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"SQP: optimal on the subspace at a restart. Nnorm0=",
                     Nnorm0, " Rmax=", Rmax});
    return false;
  }
  const double scale = m.Model_Type == 1 ? 0.01 : 1.0;
  // Rmax is above Stol_Opt here, so the quotient is below 1. With Stol_Opt 1e-6 and Rmax 1e-4 the
  // root is 0.1, or 0.01 for Model_Type 1. termination_tests squares the factor, so 0.1 asks for a
  // norm of 0.01 Nnorm0.
  FactorMin = std::min(0.6, std::sqrt(scale * m.Stol_Opt / Rmax));
  // Rgld keeps the reduced gradient of the subspace start while Rgra follows the moves.
  // choose_step and test_curve both take the slope at the start from it, so its order must match
  // that of the superbasics.
  cps_rvec(tmi, m.Rgra, m.Rgld, m.NumCol);
  docolacc(tmi);
  m.DObject_Exp = 0.0;
  if (m.NumDegIter > 0) {
    Use_Steep = true;
    if (m.SQP_Mtd == 4) m.SQP_Mtd = 3;
  }
  if (tmi.LOSQP >= 1) trace_restart();
  {
    StageTime st(tmi, kTmSqp2);
    addsuperbasics();
  }
  return tmi.StopLevel == 0;
}

void SqpCall::trace_restart() {
  const Talvex_Internal_Model& m = *tmi.TIM;
  doc_free(tmi, {"SQP restart: NumSup=", m.NumSup, " Nnorm0=", Nnorm0,
                 " Rmax=", Rmax, " OnormI=", OnormI, " FactorMin=", FactorMin});
  doc_free(tmi, {"Object_Tol=", m.Object_Tol, " DObject_Slow=", m.DObject_Slow,
                 " DObject_Avrg=", m.DObject_Avrg});
  if (m.Model_Type == 1) {
    doc_free(tmi, {"Using the Hessian of the Lagrangian for linear "
                   "feasibility model"});
  } else if (m.SecondOrderOK == 0) {
    doc_free(tmi, {tmi.UseDir2D != 0 ? "Using Directional Second Derivatives."
                                     : "Using perturbations of the Jacobian."});
    if (tmi.TESTLG != 0)
      doc_free(tmi,
               {"The Hessian of the Lagrangian is computed for testing only."});
  } else {
    doc_free(tmi, {"Using the Hessian of the Lagrangian"});
  }
  doc_free(tmi, {"Method: ", mtd_name(m.SQP_Mtd)});
  if (Use_Steep) doc_free(tmi, {"Starting with Steepest Descend Direction."});
}

// ---- one inner iteration

SqpCall::Next SqpCall::inner_iteration() {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The count is zero after a restart, so the limit is tested at the start of each subspace and
  // then at 25, 50 and so on. The test comes before any work of the iteration, and the point
  // reached so far is handed back.
  if (m.Cnt_SQP_Iter % 25 == 0 && tvrslm(tmi)) {
    set_reason(Reason, "Time Limit");
    return Next::kHandBack;
  }
  DidBend = false;
  BendTried = false;
  ++m.Cnt_SQP_Iter;
  DropCount = 0;
  BendCount = 0;
  const int32_t ns = m.NumSup;
  if (Use_Steep) {
    if (m.SQP_Mtd == 2 || m.SQP_Mtd == 3) {
      cp_rvecminus(f.Rgra.at(1), f.Dir.at(1), ns);
    } else if (m.SQP_Mtd == 4) {
      cp_rvecminusunscale(f.Rgra.at(1), f.Dir.at(1), f.Hdia.at(1), ns);
    } else {
      doc_free(tmi, {"SQP: Use_Steep true is inconsistent with SQP_Mtd=",
                     mtd_name(m.SQP_Mtd)});
      tvsyse(tmi, kErrSteepMethod, true);
      return Next::kReturn;
    }
    // StepShort comes from the previous step in choose_step: a bound stopped it at less than a
    // tenth of the way to the model minimiser. Bending applies to the steep direction only, and
    // BendTried then changes the call of maxstep below.
    if (StepShort && m.StepMax_Super > 0.0 && ns > 1 && m.CritCol_Super > 0)
      trybending();
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  {
    const RView dir = f.Dir;
    // After drops the tail of Dir can still hold values of superbasics that are gone. With 10 at
    // the restart and 8 now, entries 9 and 10 are cleared; without drops the loop does nothing.
    for (int32_t i = m.NumSup + 1; i <= NumSupStart; ++i) dir(i) = 0.0;
  }
  {
    StageTime st(tmi, kTmSqp3);
    m.Dir_AbsSum = 0.0;
    if (m.NumRow > 0) {
      double sum = 0.0, mx = 0.0;
      oneinfnorm(f.Dir.at(1), m.NumSup, sum, mx);
      m.Dir_AbsSum = sum;
    }
    find_tangent(tmi, true, Work2D);
    if (tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 || tmi.StopLevel != 0)
      return Next::kReturn;
    m.LargeTangent = 0;
    if (m.NumRow > 0) {
      int32_t pos = 1;
      m.Tang_AbsMax = findabsmax(f.Tangent.at(1), m.NumCol, pos);
      m.Tang_AbsMaxCol = pos;
      // The largest tangent component is compared with the sum of |Dir|. With RVIPIV 1000 and a
      // sum of 2, a component above 2000 sets the flag, and finish_iteration then calls
      // dobasischange even though no variable reached a bound.
      if (m.Tang_AbsMax > tmi.RVIPIV * m.Dir_AbsSum) {
        m.LargeTangent = 1;
        m.Tang_Ratio = m.Tang_AbsMax / m.Dir_AbsSum;
      }
    }
  }
  {
    StageTime st(tmi, kTmSqp4);
    maxstep(tmi, f.XSol, BendTried ? 0 : 1, 1, 0);
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  // No move is possible along Dir. A superbasic at its bound is dropped, a basic one after an
  // earlier move gives a basis change, and a basic one before any move goes to degenerate_restart.
  // Theta is zero, so finish_iteration is entered behind the move.
  if (m.StepMax_Column <= 0.0) {
    Theta = 0.0;
    if (m.Critical_Column < 1) {
      doc_free(tmi, {"TVSQP: Degenerate iteration. Critical=",
                     m.Critical_Column, " Should have been positive."});
      tvsyse(tmi, kErrDegenerate, true);
      return Next::kReturn;
    }
    if (f.Basc(m.Critical_Column) != kBasic) {
      DropSuperbasic = true;
      return finish_iteration(Resume::kDrops);
    }
    // Cleared in entry() but not at a restart, so the count runs through all subspaces of the
    // call. It also raises the basis change limit in termination_tests by one for each step
    // counted.
    if (AddedSup) ++BADDEG;
    if (BADDEG > kMaxDegenerate) {
      set_reason(Reason, "Too many degenerate iterations.");
      m.Src_Mode = 3;
      m.Cnt_MaxStep = 0;
      m.Cnt_MdlStep = 0;
      m.Rhes_MinDia = 1.0;
      m.Rhes_MaxDia = 1.0;
      if (tmi.LOCNPT >= 1 || tmi.LOSQP >= 1)
        doc_free(tmi, {"Switch to Steepest Descend in SQP after no move due "
                       "to degeneracy."});
      return Next::kHandBack;
    }
    if (Moved) {
      ++Numbnd;
      BasisChange = true;
      return finish_iteration(Resume::kBasisChange);
    }
    return degenerate_restart();
  }
  // The second-order set-up runs once per call in the ordinary case.
  ++Cnt_DelRgra;
  // The set-up waits for a direction with a positive step, so a degenerate first step costs no
  // second derivatives. If it replaces Dir (NewDir set), the tangent and the step length belong to
  // the old direction and both must be computed again before choose_step.
  if (!Init2D) {
    {
      StageTime st(tmi, kTmSqp6);
      initialize_2d();
    }
    if (must_return()) return Next::kReturn;
    Work2D = 0;
    Cnt_DelRgra = 0;
    Init2D = NewDir != 0;
    if (NewDir == 0) {
      Cnt_DelRgra = 1;
    } else {
      find_tangent(tmi, true, Work2D);
      if (tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 || tmi.StopLevel != 0)
        return Next::kReturn;
      maxstep(tmi, f.XSol, 1, 1, 0);
      if (tmi.StopLevel != 0) return Next::kReturn;
      if (m.StepMax_Column > 0.0) {
        Cnt_DelRgra = 1;
      } else {
        Theta = 0.0;
        if (m.Critical_Column >= 1 && f.Basc(m.Critical_Column) != kBasic) {
          DropSuperbasic = true;
          return finish_iteration(Resume::kDrops);
        }
        ++Numbnd;
        BasisChange = true;
        return finish_iteration(Resume::kBasisChange);
      }
    }
  }
  return choose_step();
}

// A degenerate first step with a basic critical variable: a basis change by
// reinversion, then a restart of the subspace.
SqpCall::Next SqpCall::degenerate_restart() {
  StageTime st(tmi, kTmSqp5);
  Talvex_Internal_Model& m = *tmi.TIM;
  // The mode has to be set before the inversion that reads it. After exactly one basis change the
  // superbasis is updated, with the estimate adjusted before the critical superbasic is deleted;
  // any other count rebuilds it from the start.
  m.InvertMode = kUpdInSBSp;
  invertandredgrad(tmi, m.NumCol);
  if (tmi.StopLevel != 0 || tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0)
    return Next::kReturn;
  m.UpdtWeightDefined = 0;
  m.Cnt_X1Row = 0;
  m.Rgin_Defined = 0;
  m.Uin_Defined = 0;
  double cond = 0.0;
  if (m.Cnt_BasChng == 1) {
    if (m.SQP_Mtd == 2) rhes_update_std(tmi, true);
    if (tmi.StopLevel != 0) return Next::kReturn;
    superbasis_delete(tmi, m.CritIndx_Super);
    if (tmi.StopLevel != 0) return Next::kReturn;
    superbasis_direction(tmi, cond);
  } else {
    superbasis_initialize(tmi, cond);
  }
  if (tmi.StopLevel != 0) return Next::kReturn;
  // The selection counts the degenerate steps of this call.
  const int32_t numdeg = m.NumDegIter;
  m.NumDegIter = BADDEG;
  m.Rgra_Lim = m.Rgra_Lim_Save;
  superbasis_add(tmi);
  // Put back before the failure test, so that an early return does not leave the borrowed count
  // behind.
  m.NumDegIter = numdeg;
  if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return Next::kReturn;
  m.Incoming_Column = 0;
  if (m.SQP_Mtd == 4) m.SQP_Mtd = 3;
  return Next::kRestart;
}

// The step along Dir: to the minimiser of the model, to the first bound, or
// one of the three endings on negative curvature or an unbounded direction.
SqpCall::Next SqpCall::choose_step() {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  {
    StageTime st(tmi, kTmSqp6);
    int32_t nodrgr = 0;
    delrgra(tmi, nodrgr, m.NumCol, Work2D);
    NODRGR = nodrgr != 0;
    if (tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 || tmi.StopLevel != 0)
      return Next::kReturn;
  }
  // Without a move there is nothing to keep, and Failure makes tvsqp restore the start point.
  // After a move the progress is kept and handed back.
  if (NODRGR) {
    set_reason(Reason, "DelRgra returned NODRGR = .true. at C");
    if (!Moved) {
      Failure = 1;
      return Next::kReturn;
    }
    Nnorm = Onorm;
    return Next::kHandBack;
  }
  StageTime st(tmi, kTmSqp7);
  const int32_t ns = m.NumSup;
  double slope = 0.0;
  threevecprod(f.Rgra.at(1), f.Dhes.at(1), f.Dir.at(1), Onorm, slope, Curve,
               ns);
  m.Slope = slope;
  SlopeInc = scalarprod(f.Rgld.at(1), f.Dir.at(1), ns);
  // Sonorm, like Onorm above, must be taken before the move changes Rgra: finish_iteration divides
  // the new norm by it to get Beta.
  if (m.SQP_Mtd == 4) Sonorm = twonorm2scale(f.Rgra.at(1), f.Hdia.at(1), ns);
  const double big_m = m.StepMax_Column;
  DropSuperbasic = false;
  BasisChange = false;
  StepShort = false;
  // The model along Dir is slope t + Curve t^2 / 2, and this is its derivative at the longest
  // step. With slope -4, Curve 2 and big_m 5 it is 6, so the minimiser lies inside: Theta = 2 and
  // Delobj = -4. For a descent direction a positive value also implies a positive Curve, so the
  // division is defined.
  if (slope + big_m * Curve > 0.0) {
    m.Critical_Column = 0;
    Hesupd = true;
    Theta = -slope / Curve;
    Delobj = 0.5 * Theta * slope;
    ++m.NumCur;
  } else {
    const int32_t crit = m.Critical_Column;
    const double bound =
        crit == 0 ? tmi.RTMAXV : std::fabs(m.CritVal_Column) * f.Cscl(crit);
    // Tests whether negative curvature outweighs the slope over the longest step. With slope -1
    // and big_m 10, Curve -0.5 is serious (-1 > -2.5) and Curve -0.1 is not (-1 < -0.5).
    const bool serious = slope > 0.5 * big_m * Curve;
    enum { kToBound, kEndI, kEndII, kEndIII } kind = kToBound;
    if (m.NoBounds == 0) {
      if (serious) {
        kind = Moved ? kEndI : kEndIII;
      } else if (crit == 0 || bound >= tmi.VarLimit) {
        // No column limits the step (a lowered RTMAXV must not turn that
        // into a step to a bound): nothing is in reach.
        kind = Moved ? kEndII : kEndIII;
      }
    } else if (Moved) {
      kind = serious ? kEndI : kEndII;
    } else {
      kind = kEndIII;
    }
    if (kind == kToBound) {
      Theta = big_m;
      // The estimate learns from a step to a bound only if the minimiser lies within ten such
      // steps. With slope -4 and big_m 1, Curve 1 puts it at 4 and allows the update; Curve 0.2
      // puts it at 20 and marks the step short instead.
      Hesupd = 10.0 * big_m * Curve + slope > 0.0;
      StepShort = 10.0 * big_m * Curve + slope < 0.0;
      Delobj = 0.5 * big_m * big_m * Curve + big_m * slope;
      ++Numbnd;
      // crit is a real column here, since crit == 0 was sent to one of the endings above.
      if (f.Basc(crit) == kBasic) {
        BasisChange = true;
      } else {
        DropSuperbasic = true;
      }
    } else {
      // A small step that changes the objective by a noticeable amount.
      const double target =
          std::max({kRteps2 / m.MaxDir, 0.001 * m.Object_Size,
                    10.0 * std::fabs(m.Object_Acc),
                    std::max(10.0 * m.Object_Tol, m.DObject_Avrg)});
      // The step whose linear change equals the target, cut at the longest step: slope -4 and
      // target 0.02 give 0.005.
      const double small = std::min(big_m, -target / slope);
      if (kind == kEndI) {
        // The point stays where it is, so no objective change is booked. The scaled direction is
        // stored in Dir2, and Slope2 is scaled by the same Theta to match it.
        Delobj = 0.0;
        Theta = small;
        const RView dir = f.Dir, dir2 = f.Dir2;
        for (int32_t i = 1; i <= ns; ++i) dir2(i) = Theta * dir(i);
        m.NumSup2 = ns;
        m.HasDir2 = 1;
        m.Slope2 = slope * Theta;
        set_reason(Reason,
                   "Has moved, next direction has serious negative curvature.");
      } else if (kind == kEndII) {
        Delobj = 0.0;
        m.Cnt_ItrReinv = tmi.LIM_ITRREINV;
        set_reason(Reason,
                   "Has moved, next step outside feasible area and NoBounds "
                   "on.");
      } else {
        Theta = small;
        m.Rhes_Age = 0;
        m.HesIsDiag = 1;
        m.NegCurveStep = 1;
        Delobj = Theta * slope + 0.5 * Theta * Theta * Curve;
        m.DObject_Exp += Delobj;
        // The small step is a move too: the start slope along the total
        // move follows it, as after an accepted step.
        SlopeAt0 += Theta * SlopeInc;
        if (m.NoBounds != 0) {
          m.Cnt_ItrReinv = tmi.LIM_ITRREINV;
          set_reason(Reason,
                     "Direction outside feasible region and NoBounds on.");
        } else {
          set_reason(Reason,
                     "Direction with serious negative curvature from root.");
        }
        makestep();
      }
      m.Critical_Column = 0;
      Hesupd = false;
      // The next call reads this in entry() as LastSQPBad.
      m.SQPNegCurve = 1;
      return Next::kHandBack;
    }
  }
  // The slope that the start point has along the total move must stay
  // well negative.
  const double s = Theta * SlopeInc + SlopeAt0;
  // A model minimiser behind the start (a direction that does not descend)
  // is no move: the call ends as when the start slope would not fall.
  if (s > 0.75 * SlopeMax || !(Theta > 0.0)) {
    set_reason(Reason, "SlopeAt0 was becoming too small.");
    return Next::kHandBack;
  }
  SlopeMax = std::min(SlopeMax, s);
  m.DObject_Exp += Delobj;
  SlopeAt0 = s;
  if (m.SQP_Mtd == 2 && Hesupd) {
    StageTime su(tmi, kTmSqp8);
    // Must run before the move, because the Newton form of the update needs the Rgra from which
    // Dir was solved, and before Use_Steep is cleared, because that flag selects the form.
    rhes_update_qp(Use_Steep);
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  Use_Steep = false;
  Init2D = true;
  return finish_iteration(Resume::kStepChoice);
}

// The move, the basis change, the drops, the offer of superbasics, the norms
// and the next direction, entered at the move or later.
SqpCall::Next SqpCall::finish_iteration(Resume from) {
  Talvex_Internal_Model& m = *tmi.TIM;
  if (from == Resume::kStepChoice) {
    StageTime st(tmi, kTmSqp9);
    if (Theta > 0.0) makestep();
    test_curve(tmi.TIM_F->Delx, SlopeAt0, true);
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  if (from != Resume::kDrops) {
    StageTime st(tmi, kTmSqp0);
    const bool other = !BasisChange && !DropSuperbasic &&
                       (m.LargeTangent != 0 || m.Piv_SafeImproved != 0);
    if (BasisChange || other) {
      dobasischange();
      if (tmi.StopLevel != 0 || Failure != 0 || tmi.NaN_Flag != 0 ||
          tmi.NaN_Reported != 0)
        return Next::kReturn;
      // The start slope along the total move does not depend on which columns are basic, so the
      // same SlopeAt0 must come out again with the new superbasics.
      test_curve(tmi.TIM_F->Delx, SlopeAt0, true);
      if (tmi.StopLevel != 0) return Next::kReturn;
    }
  }
  if (DropSuperbasic) {
    StageTime st(tmi, kTmSqp0);
    const int32_t crit = m.Critical_Column;
    // Runs downwards so that removing position j leaves the positions still to be visited valid.
    // Other superbasics that reached a bound go first and the critical one last; its position is
    // looked up again because the earlier drops may have moved it.
    for (int32_t j = m.NumSup; j >= 1; --j) {
      const Talvex_Internal_Model_F& f = *tmi.TIM_F;
      const int32_t col = f.Rgfr(j);
      if (col == crit) continue;
      if (f.XSol(col) <= f.Xmin(col) || f.XSol(col) >= f.Xmax(col)) {
        m.CritIndx_Super = j;
        drop_superbasic(m.Degenerate != 0);
        if (tmi.StopLevel != 0) return Next::kReturn;
        ++DropCount;
      }
    }
    Numdrp += DropCount;
    if (DropCount > 0)
      m.CritIndx_Super = int_lookup(tmi.TIM_F->Rgfr, 1, m.NumSup, crit);
    drop_superbasic(false);
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  // The conjugate-gradient methods offer superbasics every fourth
  // iteration, after a drop, or after a wait of the norm test.
  if ((m.SQP_Mtd == 3 || m.SQP_Mtd == 4) && !DropSuperbasic && SkipAdd <= 2) {
    // Otherwise superbasics are offered, except when termination_tests is about to end the call
    // for 25 iterations without a Hessian; columns added then would not be used.
    ++SkipAdd;
  } else if (!(tmi.Has_2DLagr != 0 && m.SecondOrderOK == 0 &&
               m.Cnt_SQP_Iter >= 25)) {
    StageTime st(tmi, kTmSqp2);
    addsuperbasics();
    if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return Next::kReturn;
    SkipAdd = 0;
  }
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ns = m.NumSup;
  {
    StageTime st(tmi, kTmSqpA);
    twoinfnorm(f.Rgra.at(1), ns, Nnorm, Rmax);
    Grow = Nnorm / Onorm;
    if (Theta < m.StepMax_Column) Norm_Grow_Max = std::max(Norm_Grow_Max, Grow);
  }
  StageTime st(tmi, kTmSqpB);
  if (m.SQP_Mtd == 3) {
    if (DidBend) {
      Use_Steep = true;
      Beta = 0.0;
    } else {
      // The ratio of new to old gradient norm, so 1 after 4 gives 0.25; zero restarts from the
      // steepest descent direction. A dropped superbasic forces zero because the old direction
      // belongs to a larger subspace. Use_Steep can still be set here when a zero step bypassed
      // the end of choose_step.
      Beta = DropSuperbasic || Use_Steep ? 0.0 : Nnorm / Onorm;
    }
    ++tmi.Counts.cg_steps;
    cgloop(tmi, Beta);
  } else if (m.SQP_Mtd == 4) {
    if (DidBend) Use_Steep = true;
    Snnorm = twonorm2scale(f.Rgra.at(1), f.Hdia.at(1), ns);
    Beta = DropSuperbasic || Use_Steep ? 0.0 : Snnorm / Sonorm;
    ++tmi.Counts.cg_steps;
    scgloop(tmi, Beta);
  } else if (m.HesIsDiag != 0) {
    Use_Steep = true;
  } else {
    double cond = 0.0;
    superbasis_direction(tmi, cond);
    if (tmi.StopLevel != 0) return Next::kReturn;
  }
  return Next::kIterate;
}

// ---- termination tests

bool SqpCall::termination_tests() {
  Talvex_Internal_Model& m = *tmi.TIM;
  // With an infeasibility of 10, a predicted change of -9.6 is enough, as 9.5 <= 9.6.
  if (tmi.Opt_Phase == 1 &&
      kInfeasReduced * m.Object_Val <= std::fabs(m.DObject_Exp)) {
    set_reason(Reason, "Final. Infeasibilities reduced 95%");
    return true;
  }
  const double f2 = 0.01 * std::max(1, m.NumCur);
  double factor = 0.02;
  if (m.NumCur != 0) {
    const double k = m.Same_Subspace != 0 ? 2.0 : 3.0;
    // Grows with the iterations, so the demand loosens as work accumulates: with 100 columns, k =
    // 2 and 25 iterations it is about 0.67. f2 usually binds earlier, with 0.05 after five
    // interior steps.
    factor = 1.0 - 0.5 * m.NumCol / (m.NumCol + k * m.Cnt_SQP_Iter);
  }
  double f1 = std::max(FactorMin, std::min(f2, factor));
  if (m.Model_Type == 1) f1 *= 0.2;
  if (m.Same_Subspace != 0) f1 = std::min(f1, 0.1);
  // Good first steps tighten the test, by a factor of five at most. With f1 = 0.05 and a count of
  // 4, f3 is 0.025 and Normlim is 0.000625 Nnorm0.
  const double f3 = f1 / (1.0 + 0.25 * std::min(m.Cnt_Good1Step, 16));
  Normlim = f3 * f3 * Nnorm0;
  Waiting = false;
  if (tmi.LOSQP >= 2)
    doc_free(tmi, {"Iter=", m.Cnt_SQP_Iter, " Nnorm=", Nnorm,
                   " Normlim=", Normlim, " Factor1=", FactorMin,
                   " Factor2=", f2, " Factor3=", f3, " Factor=", factor});
  if (Rmax <= 0.9 * m.Stol_Opt) {
    request_scaling(tmi);
    set_reason(Reason, "Optimal on subspace (Rmax small).");
    return true;
  }
  // Integer arithmetic: at most 7 superbasics give a limit of 10, and iteration 11 ends the call.
  if (m.Cnt_SQP_Iter > 3 * NumSupMax / 2) {
    if (m.SQP_Mtd == 2 || NumSupMax <= m.Lim_SuperInt ||
        NumSupMax > m.Lim_SuperMax) {
      // Many iterations right after a change of the subspace are explained
      // by the change.
      if (m.Cnt_SQP_Iter > Iter_LastChange + NumSupStart) increase_cnt_prob();
    } else {
      // Raising this limit lets initialize_2d try the reduced-Hessian estimate for subspaces of
      // this size later on.
      m.Lim_SuperInt = m.Lim_SuperMax;
    }
    set_reason(Reason, "Iteration count exceeds 1.5*superbasic count");
    return true;
  }
  if (Nnorm <= Normlim) {
    const int32_t waits = std::min(m.NumSup / 3, 25);
    // A small norm is not accepted too early. With 30 superbasics more than 10 iterations are
    // needed at first, and each wait lowers that by 2, so the delay is bounded. SkipAdd = 3 makes
    // the next iteration offer superbasics meanwhile.
    if (m.Cnt_SQP_Iter > waits - 2 * NumWait) {
      set_reason(Reason, m.Same_Subspace != 0 ? "Same Subspace and Nnorm small"
                                              : "New Subspace and Nnorm small");
      return true;
    }
    ++NumWait;
    Waiting = true;
    SkipAdd = 3;
  }
  if (sum64({BADDEG, tmi.LFSQPL}) <= m.Cnt_SQP_Basch) {
    set_reason(Reason, "Basis change limit exceeded.");
    return true;
  }
  if (tmi.Has_2DLagr != 0 && m.SecondOrderOK == 0 && m.Cnt_SQP_Iter >= 25) {
    set_reason(Reason, "No Hessian and many iterations.");
    return true;
  }
  return false;
}

}  // namespace talvex
