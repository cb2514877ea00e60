// Mode switching between steepest descent, quasi-Newton, SLP and SQP, and
// the stopping rules of quick mode.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "intusr/runstate.h"
#include "optimize/companions.h"
#include "redhess/redhess.h"
#include "tvslp/tvslp.h"
#include "tvsqp/tvsqp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Decides after a basis change whether the next iteration keeps its search mode. mode_switch_test
// dispatches on Src_Mode: steepest descent and quasi-Newton are judged by their runs of
// bound-limited and interior steps, SLP and SQP by request flags set beforehand. In quick mode it
// can instead end the run by setting IntStat and stop. switch2steep is also called directly by the
// direction code and the driver when another mode has to be abandoned.
constexpr int kModePhase0 = 1;
constexpr int kModeSLP = 2;
constexpr int kModeSteep = 3;
constexpr int kModeQN = 4;
constexpr int kModeSQP = 5;
constexpr int kQuickInfeasible = 16;
constexpr int kQuickFeasible = 17;
constexpr double kTwoPowMinus26 = 1.4901161193847656e-8;

void doc(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

// Steepest descent: to SLP after bound steps in a row, to quasi-Newton
// after interior steps in a row; quick mode stops here.
void from_steepest(Talvex_Model_Info& tmi, int32_t& stop) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // This branch returns whether or not the switch happens, so a run of bound steps rules out
  // quasi-Newton in the same call.
  if (tim.Cnt_MaxStep >= tmi.LIM_MAXSTEP && tmi.LSESLP != 0) {
    if (sum64({tmi.LOSLP, tmi.LOCNPT}) >= 1)
      doc(tmi, {"Lim_MaxStep exceeded. Test for going to SLP. New_Rgra_OK=",
                tim.New_Rgra_OK != 0});
    if (tim.New_Rgra_OK != 0) {
      if (tim.OneDim_OK != 0) switch2slp(tmi);
    } else {
      // The next basis change refactorizes and gives a fresh gradient.
      tim.Cnt_InvUpd = tmi.LFNUPD;
      if (sum64({tmi.LOSLP, tmi.LOCNPT}) >= 1)
        doc(tmi, {"No SLP this time. Cnt_InvUpd updated to Lfnupd"});
    }
    return;
  }
  // A failed line search blocks the switch until more than two have gone wrong. Both the old and
  // the new reduced gradient must be current.
  if (tim.Cnt_MdlStep < tmi.LIM_MDLSTEP || tim.Cnt_BasChng != 0 ||
      tim.Linear != 0 || !(tim.OneDim_OK != 0 || tim.Cnt_OneDim_Bad > 2) ||
      tim.Old_Rgra_OK == 0 || tim.New_Rgra_OK == 0)
    return;
  if (tmi.LSNOP2 != 0) {
    if (tmi.Opt_Phase <= 1) {
      tmi.IntStat = kQuickInfeasible;
      stop = 1;
      return;
    }
    // Phase 2 gets LFMXP4 further interior steps before quick mode ends, while phase 1 ends at
    // once. The sum is taken in 64 bits because the limits could overflow 32.
    if (static_cast<int64_t>(tim.Cnt_MdlStep) >=
        static_cast<int64_t>(tmi.LIM_MDLSTEP) + tmi.LFMXP4) {
      tmi.IntStat = kQuickFeasible;
      stop = 1;
      return;
    }
  }
  // The required step falls by a factor of four for each interior step beyond the limit: with a
  // limit of 4 and a count of 6 it is 2^-26/16, about 9.3e-10. A steep slope helps to meet it. The
  // negated comparison also refuses a NaN.
  if (!(tmi.LSONDS != 0 && tim.StepOpt > 0.0)) {
    const double need =
        std::pow(0.25, tim.Cnt_MdlStep - tmi.LIM_MDLSTEP) * kTwoPowMinus26;
    if (!(std::max(1.0, -tim.Slope) * tim.StepOpt > need)) {
      tim.Lim_SpcLin = special_linesearch_end(tmi);
      if (tmi.LORHES >= 1)
        doc(tmi, {"Step too small to switch to Quasi Newton. Turning Special "
                  "Linesearch on."});
      return;
    }
  }
  const bool trace = tmi.LORHES >= 1 || tmi.LOCNPT >= 1;
  const char* kNoHessian =
      "(' Switch from Steepest Descent without a Hessian. Time', F10.3,1X,A)";
  // The mode still becomes quasi-Newton, but with method 3, which keeps no reduced Hessian.
  if (tim.NumSup > tim.Lim_SuperInt) {
    tim.SQP_Mtd = 3;
    if (trace) {
      fmt_work(tmi, kNoHessian, {tvclck(tmi), "Seconds"});
      tv2doc(tmi, 1);
    }
  } else {
    if (trace) {
      fmt_work(tmi,
               "(' Switch from Steepest Descent to Quasi Newton. Time', "
               "F10.3,1X,A)",
               {tvclck(tmi), "Seconds"});
      tv2doc(tmi, 1);
    }
    tim.SQP_Mtd = 2;
    double step_scale = tim.StepOpt;
    int32_t fail = 0;
    initreducedhessian(tmi, 0, step_scale, fail);
    if (tmi.StopLevel != 0) return;
    // Tested again in case the initialization changed either number.
    if (tim.NumSup > tim.Lim_SuperInt) {
      tim.SQP_Mtd = 3;
      if (trace) {
        fmt_work(tmi, kNoHessian, {tvclck(tmi), "Seconds"});
        tv2doc(tmi, 1);
      }
    }
  }
  // Set last, so a stop during the initialization leaves the mode at steepest descent.
  tim.Src_Mode = kModeQN;
}

void from_quasi_newton(Talvex_Model_Info& tmi, int32_t& stop) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // Bound steps send the search back only while the Hessian has gained little else. With
  // NumSup=10, LFMXQN=5 and 5 bound steps, an age of 9 switches (4 <= 5) and an age of 12 does not
  // (7 > 5).
  if (tim.Cnt_MaxStep >= std::min(tmi.LFMXQN, tim.NumSup) &&
      tim.Rhes_Age - tim.Cnt_MaxStep <= tim.NumSup / 2) {
    switch2steep(tmi);
  } else if (tim.Cnt_MdlStep >= tmi.LIM_MDLSTEP) {
    switch2sqp(tmi);
  }
  if (tmi.StopLevel != 0) return;
  // Comes after the switches because switch2steep zeroes Cnt_MdlStep, which normally keeps the run
  // going.
  if (tmi.Opt_Phase == 2 && tmi.LSNOP2 != 0 &&
      static_cast<int64_t>(tim.Cnt_MdlStep) >=
          static_cast<int64_t>(tmi.LFMXP4) + tmi.LIM_MDLSTEP) {
    tmi.IntStat = kQuickFeasible;
    stop = 1;
  }
}

}  // namespace

// When stop is 1, IntStat is already 16 or 17, and the driver turns it into the closing message.
void mode_switch_test(Talvex_Model_Info& tmi, int32_t& stop) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  stop = 0;
  if (tmi.LOCNPT >= 1) {
    doc(tmi, {"Before testing mode switch: Current Mode=",
              search_mode_text(tim.Src_Mode), "Lim_MaxStep=",
              tmi.LIM_MAXSTEP, " and Lim_MdlStep=", tmi.LIM_MDLSTEP});
    doc(tmi, {"Cnt_MaxStep=", tim.Cnt_MaxStep,
              " and Cnt_MdlStep=", tim.Cnt_MdlStep});
  }
  switch (tim.Src_Mode) {
    case kModeSteep:
      from_steepest(tmi, stop);
      break;
    case kModeQN:
      from_quasi_newton(tmi, stop);
      break;
    case kModeSLP:
      // SLP2SQP wins when both requests are set.
      if (tim.SLP2SQP != 0) {
        if (tmi.LOSLP >= 1 || tmi.LOSQP >= 1)
          doc(tmi, {"Action based on SLP2SQP. NumSup=", tim.NumSup,
                    " StepOpt=", tim.StepOpt});
        initializesqp(tmi);
      } else if (tim.SLP2Steep != 0) {
        if (tmi.LOSLP >= 1 || tmi.LOSQP >= 1)
          doc(tmi, {"Action based on SLP2Steep"});
        switch2steep(tmi);
      }
      break;
    case kModeSQP:
      if (tim.SQP2SLP != 0) {
        // In phase 2 without bounds the request for SLP is ignored and SQP goes on.
        if (tmi.Opt_Phase == 2 && tim.NoBounds != 0) {
          if (tmi.LOSLP >= 1 || tmi.LOSQP >= 1)
            doc(tmi, {"SQP2SLP turned on but not used. Opt_Phase=",
                      tmi.Opt_Phase, " NoBounds=", tim.NoBounds != 0});
        } else {
          if (tmi.LOSLP >= 1 || tmi.LOSQP >= 1)
            doc(tmi, {"Action based on SQP2SLP"});
          switch2slp(tmi);
        }
      }
      break;
    case kModePhase0:
    default:
      break;
  }
}

void switch2steep(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // Must come before Src_Mode is overwritten, since the text depends on the mode being left.
  if (tmi.LORHES >= 1 || tmi.LOCNPT >= 1)
    doc(tmi, {tim.Src_Mode == kModeSLP
                  ? " Switch from SLP to Steepest Descent."
                  : " Switch from Quasi Newton to Steepest Descent."});
  tim.Src_Mode = kModeSteep;
  // The step limits in from_steepest count runs within this mode, so both counters start at zero.
  tim.Cnt_MaxStep = 0;
  tim.Cnt_MdlStep = 0;
  tim.ESize_Rhes = 0;
  tim.Rhes_MinDia = 1.0;
  tim.Rhes_MaxDia = 1.0;
  tim.Log_Freq = tmi.LFILOG;
  tim.Mode_Entry_Flag = tim.LinCon;
  if (tmi.Opt_Phase != 1) return;
  // Refresh the phase-1 objective and its tolerances.
  tim.Obj_Part = sumlargeres(tmi);
  const double e = obj_error(tmi);
  if (tmi.NaN_Flag != 0)
    doc(tmi, {"Obj_Error encountered NaN in SwitchSQP2Steep."});
  // A negative error estimate adds nothing, and neither does a NaN, because std::max returns its
  // first argument when the comparison fails. With Obj_Part=3, e=0.5 gives 3.5 and e=-0.2 gives 3.
  tim.Object_Val = std::max(0.0, e) + tim.Obj_Part;
  tim.DObject_Avrg = std::max(tim.Object_Val, tim.DObject_Avrg);
  // The previous Object_Tol is not part of the formula, so the tolerance may rise here, unlike in
  // the updates after SLP and SQP.
  tim.Object_Tol =
      std::max(std::min(tim.DObject_Slow * tim.Tol_Feas / tmi.RTNWMI,
                        tmi.RTOBJN * tim.DObject_Avrg),
               tim.Object_TolMin);
}

}  // namespace talvex
