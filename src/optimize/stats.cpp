// Run statistics after every line search: the class of the search, the
// counters the driver's slow-progress, stall and basis-repair decisions rest
// on, and the statistics block of the documentation file.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "inversion/inversion.h"
#include "optimize/companions.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kFullModel = 3;
constexpr int kLinFeasModel = 1;
constexpr int kModeSLP = 2;
constexpr int kUnbounded = 9;
constexpr int kBasic = 2;
// Marks RVOBJL as holding no limit; it is compared exactly, so it must be assigned from this
// constant and not computed.
constexpr double kUndefined = 1.234e34;
constexpr int32_t kQuickModeOff = 1073741823;  // 2^30 - 1

// Texts of the line-search classes 1..10.
constexpr const char* kLsClassText[11] = {"",
                                          "Good - Bounded",
                                          "Good - Curved",
                                          "Slow - Slow Newton",
                                          "Slow - Bounded Basic",
                                          "Slow - No Convergence",
                                          "No Progress - Degenerate",
                                          "No Progress - Bad Objective",
                                          "No Progress - Bounded Basic",
                                          "No Progress - No Convergence",
                                          "Unknown"};

void doc(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

void doc_fmt(Talvex_Model_Info& tmi, const char* format,
             std::initializer_list<FmtArg> items, int type = 1) {
  fmt_work(tmi, format, items);
  tv2doc(tmi, type);
}

// Keep the user point of a full model as its best feasible point.
void save_best_point(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  // Storage is renewed only when the lengths differ, so repeated improvements reuse the same
  // vector. Saved_Feasible is set after the copy, so a failed allocation does not announce a new
  // point to recover_best in the terminations.
  if (tum.Xbst.Length != tum.Xusr.Length) {
    allocate_rvec(tmi, tum::Xbst, tum.Xusr.Length);
    if (tmi.StopLevel != 0) return;
  }
  cp_rvec(tmi, tum.Xusr, tum.Xbst);
  tmi.TIM->Saved_Feasible = 1;
}

// The order of the tests decides the class: degeneracy wins over everything, then an accepted
// search gives 1 or 2, then a search that moved gives 3 to 5, and the rest give 7 to 9. For
// example, OneDim_OK = 0, StepOpt = 0.5, Max_NwtIt = 0 and DO_Tighten = 1 give class 4. Class 10
// is not returned.
int classify(const Talvex_Internal_Model& tim) {
  if (tim.Degenerate != 0) return 6;
  if (tim.OneDim_OK != 0) return tim.OneDim_Max != 0 ? 1 : 2;
  if (tim.StepOpt > 0.0) {
    if (tim.Max_NwtIt >= 1) return 3;
    return tim.DO_Tighten != 0 ? 4 : 5;
  }
  if (tim.Max_NwtIt < 1 && tim.Slope < 0.0) return tim.DO_Tighten != 0 ? 8 : 9;
  return 7;
}

// The choice of the basis change after a line search without an
// acceptable point.
void failed_search_action(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool trace = tmi.LOCNPT >= 1;
  tim.Cnt_OneDim_OK = 0;
  ++tim.Cnt_OneDim_Bad;
  // Below LFONEB bad searches InvertMode keeps the kInvReinvert that collect_statistics has just
  // set. The same holds for the branches further down that only write a trace line.
  if (tim.Cnt_OneDim_Bad >= tmi.LFONEB) {
    const int32_t c = tim.Critical_Column;
    if (c == 0) {
      tim.InvertMode = kInvBCLrg;
    } else if (tim.DO_Tighten == 0) {
      // Only a basic critical variable can make room for a superbasic.
      if (tim.Cnt_BadLS % 7 == 0 || tim.NumSup == 0 || f.Basc(c) != kBasic) {
        tim.InvertMode = kInvBCLrg;
        tim.Critical_Column = 0;
      } else {
        tim.InvertMode = kInvInLrg;
      }
    } else if (std::fabs(f.XSol(c)) * f.Cscl(c) < 0.9 * tmi.RTMAXV) {
      if (tim.NumSup > 0 && f.Basc(c) == kBasic) {
        tim.InvertMode = kInvInLrgX;
        if (trace)
          doc(tmi, {"InvertMode set to Inv_InLrgX. DO_Tighten=t and tangent "
                    "is OK"});
      } else if (tim.NumSup > 0) {
        if (trace)
          doc(tmi, {"DO_Tighten=t but the critical variable is not basic. "
                    "InvertMode kept at Inv_Reinvert."});
      } else if (trace) {
        doc(tmi, {"DO_Tighten=t but no superbasic variables. InvertMode kept "
                  "at Inv_Reinvert."});
      }
    } else if (trace) {
      doc(tmi, {"DO_Tighten=t but variable is approaching infinity. "
                "InvertMode kept at Inv_Reinvert."});
    }
  }

  // A very large dual of a row whose slack is not basic: let that slack in.
  if (tim.Cnt_BadLS >= (3 * tmi.LFONEB) / 2 && tim.Tol_Feas <= tmi.RTNWMI &&
      tim.Iter_LargeDual + 5 < tmi.IterCount) {
    // The scan finds the largest absolute dual among rows with a nonbasic slack. Testing row == 0
    // accepts the first candidate even when its dual is zero, and ties keep the lowest row.
    double umax = 0.0;
    int32_t row = 0;
    for (int32_t i = 1; i <= tim.NumRow; ++i) {
      if (f.Basc(tim.NumCol + i) == kBasic) continue;
      const double u = std::fabs(f.USol(i));
      if (row == 0 || u > umax) {
        umax = u;
        row = i;
      }
    }
    // A residual of Tol_Feas times this dual estimates the error in the objective. With Tol_Feas =
    // 1e-7 and Object_Tol = 1e-6 the dual must exceed 1000. The choice made here replaces whatever
    // InvertMode was selected above.
    if (row != 0 && tim.Tol_Feas * umax > 100.0 * tim.Object_Tol) {
      tim.DO_Tighten = 0;
      tim.Critical_Column = 0;
      tim.InvertMode = kInvSlackIn;
      tim.Incoming_Column = tim.NumCol + row;
      // Starts the waiting period: after a hit at iteration 20 the test 20 + 5 < IterCount first
      // holds again at iteration 26.
      tim.Iter_LargeDual = tmi.IterCount;
      // Gives the slow-progress count one step back, so the new basis has a chance to help before
      // that limit ends the run.
      tim.Cnt_SlowPrg = std::max(tim.Cnt_SlowPrg - 1, 0);
      if (trace)
        doc(tmi, {"Very Large Dual. The Dual in row", row, " ( = slack",
                  tim.NumCol + row, ") is", f.USol(row)});
    } else if (trace) {
      doc(tmi, {"Checking for Very Large Dual. Umax=", umax, " is OK."});
    }
  }
  if (trace)
    doc_fmt(
        tmi,
        "(' Bad search number',i3,'. Critical_Column=',I7,' InvertMode= ',"
        "A)",
        {tim.Cnt_OneDim_Bad, tim.Critical_Column, invert_name(tim.InvertMode)});
}

// An LP whose line search moved and ended, bit for bit, at the objective
// of one of the two before it went round in a cycle of steps: a basis
// change undone two steps on, back at the same point. Such a search
// counts as stalling, so that the cycle meets the stall limit. Only the
// searches of one phase are compared: a sum of infeasibilities says
// nothing of the point an objective value was taken at.
bool returned_to_point(Talvex_Model_Info& tmi) {
  // Each call with a positive step on a linear model shifts the two remembered values, so call it
  // once per search. Objectives 5, 4, 5 match on the third search, because 5 is then the value
  // before the last.
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.TUM->LinearModel == 0 || tim.StepOpt <= 0.0) return false;
  if (tmi.Obj_End_Phase != tmi.Opt_Phase) {
    tmi.Obj_End_Phase = tmi.Opt_Phase;
    // NaN compares unequal to everything, so the first search of a phase cannot match a value left
    // from the other phase.
    tmi.Obj_End_Last = tmi.Obj_End_Before =
        std::numeric_limits<double>::quiet_NaN();
  }
  const double v = tim.Object_Val;
  const bool again = v == tmi.Obj_End_Last || v == tmi.Obj_End_Before;
  tmi.Obj_End_Before = tmi.Obj_End_Last;
  tmi.Obj_End_Last = v;
  return again;
}

}  // namespace

// The steps depend on their order. The class sets Cnt_BadLS, which failed_search_action reads; the
// stall and slow-progress counts must be current before the feasibility tolerance may be loosened;
// and InvertMode is reset before a repair is chosen. The function changes the counters that steer
// later iterations, so it is not a mere report.
void collect_statistics(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOCNPT >= 1;
  const bool phase2 = tmi.Opt_Phase == 2;

  // 1. Classify the line search.
  tim.LS_Class = classify(tim);
  if (tim.LS_Class <= 2) {
    tim.Cnt_BadLS = 0;
  } else {
    ++tim.Cnt_BadLS;
  }

  // 2. Stalling classes. Every search that moved is remembered, whatever
  // its class; classes 7 to 9 take no step and leave the record as it is.
  const bool returned = returned_to_point(tmi);
  const bool stalling = (tim.LS_Class >= 7 && tim.LS_Class <= 9) || returned;
  if (stalling) {
    // A search that neither stalls nor moves, such as a degenerate one with zero step, leaves the
    // count unchanged.
    ++tim.StallCountIter;
  } else if (tim.StepOpt > 0.0) {
    tim.StallCountIter = 0;
  }

  // 3. Best values.
  const bool zero_critical = tim.OneDim_OK != 0 && tim.OneDim_Max != 0 &&
                             tim.Critical_Column != 0 &&
                             tim.StepMax_Column == 0.0;
  // In phase 2 a new value must beat the best by more than the objective's own error, and must be
  // worse by more than that error to count against the run. Values inside the band change nothing.
  const double acc = std::fabs(tim.Object_Acc);
  if (!phase2 && tim.Object_Val < tim.Best_Sinf) {
    tim.StallCountBest = 0;
    // The stored best is lowered by Object_TolMin, so that tiny gains do not pass as progress.
    // With a value of 100 and a tolerance of 0.01 the record is 99.99, and a following 99.995
    // counts as no improvement.
    tim.Best_Sinf = tim.Object_Val - tim.Object_TolMin;
  } else if (phase2 && tim.Object_Val + acc < tim.Best_Obj) {
    tim.StallCountBest = 0;
    tim.Best_Obj = tim.Object_Val - tim.Object_TolMin;
    if (tim.Model_Type == kFullModel) {
      save_best_point(tmi);
      if (tmi.StopLevel != 0) return;
    }
  } else if ((phase2 ? tim.Object_Val - acc > tim.Best_Obj
                     : tim.Object_Val > tim.Best_Sinf) &&
             tim.Degenerate == 0 && !zero_critical) {
    ++tim.StallCountBest;
    // Every tenth search without a new best cuts the feasibility tolerance to a tenth, but not
    // below RTNWMI, in case inaccurate constraints are what hides the progress.
    if (tim.StallCountBest % 10 == 0 && tim.NumRow > 0)
      tim.Tol_Feas = std::max(0.1 * tim.Tol_Feas, tmi.RTNWMI);
    if (trace)
      doc(tmi, {"StallCountBest increased to", tim.StallCountBest,
                " Tol_Feas=", tim.Tol_Feas});
  }

  // 4. Slow progress.
  if (tim.OneDim_Max == 0 && !zero_critical) {
    // DObject_Last is positive for a decrease. Searches that ended at the maximal step are left
    // out of this count altogether, since their small change may come from the bound and not from
    // convergence.
    if (tim.DObject_Last > tim.Object_TolMin) {
      if (tim.Cnt_SlowPrg > 0 && sum64({tmi.LOCNPT, tmi.LORHES}) >= 1)
        doc(tmi, {"Cnt_SlowPrg reset to zero because of change in objective"});
      tim.Cnt_SlowPrg = 0;
    } else {
      ++tim.Cnt_SlowPrg;
      if (sum64({tmi.LOCNPT, tmi.LORHES}) >= 1)
        doc(tmi, {"Cnt_SlowPrg increased to", tim.Cnt_SlowPrg});
    }
  }

  // 5. Nonlinearity of the objective along a step to the maximal step.
  if (tim.OneDim_Max != 0 && tim.StepOpt > 0.0) {
    if (!phase2 && tim.LinCon != 0) {
      tim.NonLin_Jac = 0;
    } else {
      // For a linear objective DObject_Last equals minus lin, so their sum measures curvature.
      // With step 2 and slope -5, lin is -10; a decrease of 9 leaves 1, an Object_Tol of 1 takes
      // off 0.1, and 0.9 / 10 = 0.09 is compared with RVNLMX.
      const double lin = tim.StepOpt * tim.Slope;
      tim.NonLin_Jac =
          (std::fabs(tim.DObject_Last + lin) - 0.1 * tim.Object_Tol) /
                      std::fabs(lin) >
                  tmi.RVNLMX
              ? 1
              : 0;
    }
  }

  // 6. Basis action for the next inversion.
  tim.InvertMode = kInvReinvert;
  if (tmi.IntStat != kUnbounded) {
    if (tim.OneDim_OK == 0 && tim.NewBasis == 0) {
      failed_search_action(tmi);
    } else if (tim.OneDim_OK == 0) {
      // The search failed right after a new basis could not be made, so no basis change is
      // requested through the critical column. Capping Cnt_ItrReinv at LIM_ITRREINV - 2 keeps it
      // at least two short of its limit.
      tim.Critical_Column = 0;
      tmi.Inv_FromOneDim = 0;
      tim.NoBasis = 1;
      tim.Cnt_ItrReinv = std::min(tim.Cnt_ItrReinv, tmi.LIM_ITRREINV - 2);
      if (trace) doc(tmi, {"Bad linesearch with reinversion failure."});
    } else {
      // Bad searches are forgotten one at a time, whereas a single failure clears Cnt_OneDim_OK at
      // once. Alternating good and bad searches therefore never build up the run of good ones
      // needed to loosen the tolerance.
      tim.Cnt_OneDim_Bad = std::max(tim.Cnt_OneDim_Bad - 1, 0);
      ++tim.Cnt_OneDim_OK;
      if (tim.Cnt_OneDim_OK >= tmi.LFONEW && tim.StepOpt > 0.0 &&
          (tim.Lim_SpcLin < tmi.IterCount || tim.Src_Mode == kModeSLP)) {
        // Integer division and clamping give 1 for LFNICR = 1, 2 for 4 and 3 for 20, so even a
        // large iteration limit permits few slow steps here.
        const int32_t m = std::clamp(tmi.LFNICR / 2, 1, 3);
        if (tim.Cnt_SlowPrg < m &&
            tim.StallCountBest + tim.StallCountIter < 1 && tim.NumRow > 0) {
          // The tolerance is loosened only while the expected or achieved gain is clearly larger
          // than the noise: in phase 2 the slope must beat Object_Tol, in phase 1 the last
          // decrease must beat Tol_Feas. It at most doubles and stays within Tol_Feas_Max_Cur.
          const bool steady = phase2 ? -tim.Slope > tim.Object_Tol
                                     : tim.Tol_Feas < tim.DObject_Last;
          if (steady)
            tim.Tol_Feas = std::min(2.0 * tim.Tol_Feas, tim.Tol_Feas_Max_Cur);
        }
      }
    }
  }

  // 7. Short steps, demand for basis improvement, zero steps.
  if (tim.OneDim_Max != 0 && tim.StepOpt <= 0.95) {
    // Cnt_Short and Cnt_BadBasis move by one within 0 to 3, so one odd search does not flip a
    // decision and a long bad spell is forgotten after three good searches.
    tim.Cnt_Short = std::min(tim.Cnt_Short + 1, 3);
  } else {
    tim.Cnt_Short = std::max(tim.Cnt_Short - 1, 0);
  }
  if (tim.OneDim_OK == 0 || tim.Cnt_OndReinv > 2) {
    tim.Cnt_BadBasis = std::min(tim.Cnt_BadBasis + 1, 3);
  } else {
    tim.Cnt_BadBasis = std::max(tim.Cnt_BadBasis - 1, 0);
  }
  if (tim.StepOpt > 0.0) restore_refused_pivot(tmi);
  if (tim.StepOpt == 0.0 && tim.Degenerate == 0) {
    ++tim.Cnt_StepZero;
  } else {
    tim.Cnt_StepZero = 0;
  }
  if (trace)
    doc(tmi, {"Cnt_Short=", tim.Cnt_Short, " Cnt_BadBasis=", tim.Cnt_BadBasis,
              " Cnt_StepZero=", tim.Cnt_StepZero});

  // 8. Quick mode ends once the objective passes its limit.
  if (phase2 && tmi.RVOBJL != kUndefined) {
    // ObjDir turns the user's limit into the sense of the internal objective, which is minimised.
    // With a limit of 50 and ObjDir = -1 the test is against -50, and an internal value of -60 has
    // passed it.
    const double limit = static_cast<double>(tim.ObjDir) * tmi.RVOBJL;
    doc(tmi, {"Test for turning Quick-Mode off. Internal Objective=",
              tim.Object_Val, " and Limit=", limit});
    if (tim.Object_Val <= limit) {
      // Removing the limit also keeps this block from running again.
      tmi.RVOBJL = kUndefined;
      tmi.LFMXP4 = kQuickModeOff;
      doc(tmi, {"Quick-Mode Turned Off"});
    }
  }
}

// Must be called even when nothing is to be printed, since the first part adjusts MaxSLPIter and
// SLP2Steep before the trace test. It expects collect_statistics to have run, because it prints
// the class and counters set there.
void print_statistics(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = sum64({tmi.LOCNPT, tmi.LOSTAT, tmi.LORHES}) >= 1;

  // 1. Phase 1 of the linear-feasibility model badly approximated by its
  // linearisation.
  if (tim.StepOpt > 0.0 && tim.Model_Type == kLinFeasModel &&
      tmi.Opt_Phase <= 1) {
    // The actual decrease over the one predicted by the slope; 1 means a perfect linear model.
    // With step 1, slope -10 and a decrease of 9.5 the ratio is 0.95, which is off by more than
    // 0.01.
    const double ratio = -tim.DObject_Last / (tim.StepOpt * tim.Slope);
    if (std::fabs(ratio - 1.0) > static_cast<double>(0.01f)) {
      // Successive bad approximations halve the limit, for example 100, 50, 25; at 25 or less the
      // search is switched to steepest descent instead.
      if (tim.MaxSLPIter > 25) {
        tim.MaxSLPIter /= 2;
        if (trace)
          doc(tmi, {"**** Bad approximation in phase 1 in Linear Feasibility "
                    "Model. MaxSLPIter reduced to",
                    tim.MaxSLPIter});
      } else {
        tim.SLP2Steep = 1;
        if (trace)
          doc(tmi, {"**** Bad approximation in phase 1 in Linear Feasibility "
                    "Model. Force Steepest Descend."});
      }
    }
  }
  if (!trace) return;

  // 2. The statistics block.
  const int mode = std::clamp(tim.Src_Mode, 1, 5);
  const int cls = std::clamp(tim.LS_Class, 1, 10);
  doc_fmt(tmi, "(' Statistics for Iteration no',I6)", {tmi.IterCount}, 2);
  doc_fmt(tmi, "(' Optimization mode: ',A,' - ',A)",
          {tmi.Opt_Phase == 2 ? "Feasible" : "Infeasible", search_mode_text(mode)});
  doc_fmt(tmi, "(' Classification of Linesearch: ',A)", {kLsClassText[cls]});
  doc_fmt(tmi, "(' Objective at end'    ,1p,e20.12,'  Change in Obj',1p,e18.8)",
          {tim.Object_Val, tim.DObject_Last});
  doc_fmt(tmi, "(' Steplength'          ,1p,e26.6 ,'  Slope',        1p,e26.6)",
          {tim.StepOpt, tim.Slope});
  if (tim.StepOpt > 0.0) {
    const double lin = tim.StepOpt * tim.Slope;
    doc_fmt(tmi,
            "(' lin(dObj)=Step*Slope',1p,e16.6 ,'  dObj/lin(dObj)',1p,e17.6)",
            {lin, -tim.DObject_Last / lin});
  }
  doc_fmt(tmi, "(' Newton tolerance'    ,1p,e20.6 ,'  Obj tolerance',1p,e18.6)",
          {tim.Tol_Feas, tim.Object_Tol});
  doc_fmt(tmi, "(' Maximum residual'    ,1p,e20.6 ,'  Obj error'    ,1p,e22.6)",
          {tim.Res_AbsMax, tim.Object_Acc});
  doc_fmt(
      tmi, "(' Linesearch Steps:',i3,' good + ',i3,' bad =',i3,' total.')",
      {tim.Cnt_NwtConv, tim.Cnt_NwtFail, tim.Cnt_NwtConv + tim.Cnt_NwtFail});
  doc_fmt(tmi, "(' Total Newton Iterations:',i5,' Reinversions:',i3)",
          {tim.Cnt_NwtIt_Tot, tim.Cnt_OndReinv});
  if (tim.Cnt_BadLS >= 1)
    doc_fmt(tmi, "(' Consecutive bad linesearches:',i4)", {tim.Cnt_BadLS});
  if (tim.StallCountIter >= 1)
    doc_fmt(tmi, "(' Consecutive stalled linesearches:',i4)",
            {tim.StallCountIter});
  const double now = tvclck(tmi);
  doc_fmt(tmi, "(' Iteration time:',f10.3,' Seconds')", {now - tim.Iter_Time},
          3);
  // Kept so that the next block reports the time from this point on.
  tim.Iter_Time = now;
}

}  // namespace talvex
