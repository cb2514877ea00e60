// Entry into phase 0: the bookkeeping both methods share and the choice of
// method.
#include <cstdint>

#include "callbacks/callbacks.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "messages/messages.h"
#include "tvffs/phase0.h"
#include "tvffs/tvffs.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void tvffs(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  sumresid_int(tmi);
  if (tmi.IntStat == 9) {
    init_phase1(tmi);
    return;
  }
  logheader(tmi);
  if (tmi.IterCount > 0) {
    increment_iter(tmi);
    const char mark[4] = {' ', ' ', tmi.Log_Mark, '\0'};
    fmt_work(tmi, "(I8,A3,I1,8X,1P,E18.10)",
             {tmi.IterCount, mark, tmi.Opt_Phase, tim.Res_AbsSum});
    if (tmi.IterCount % tmi.LFILOG != 0) {
      tv2doc(tmi, 1);
    } else {
      screenheader(tmi);
      tv2sdoc(tmi, 1);
    }
  }
  tim.StepOpt = 0.0;
  callf_progress(tmi);
  tmi.Log_Mark = ' ';
  if (stop_test(tmi)) return;
  if (tmi.LSPRES != 0) {
    fmt_work(tmi, "(A)", {" ** Stop after pre-processing."});
    tv2sdoc(tmi, 4);
    return;
  }
  tim.SlackStatusCount = 0;
  if (tmi.LSSQRS == 0) clears_int(tmi, f.SlackStatus, tim.NumRow);
  ++tim.Cnt_Phase0;

  if (tmi.TRACECNS != 0) {
    tmi.LSSQRS = 1;
    phase0_old(tmi);
  } else if (tmi.LSSQRS != 0 || tmi.NEWPHASE0 == 0) {
    phase0_old(tmi);
  } else {
    phase0_new(tmi);
  }

  if (tmi.TRACECNS != 0) {
    tmi.LSSQRS = 0;
    Talvex_User_Model& tum = *tmi.TUM;
    // Only an objective variable has saved trace bounds: an objective row
    // (ObjCol past the variables) or no direction was refused by the crash.
    const int32_t c = tum.ObjCol;
    if (tum.ObjRow == 0 && tum.NegDir != 0 && c >= 1 && c <= tum.NumVar) {
      tmi.TUM_F->Xmin(c) = tum.Trace_Xmin;
      tmi.TUM_F->Xmax(c) = tum.Trace_Xmax;
      const int32_t j = u2icol(tmi, c);
      if (j >= 1 && j <= tim.NumCol) {
        f.Xmin(j) = tum.Trace_Xmin / f.Cscl(j);
        f.Xmax(j) = tum.Trace_Xmax / f.Cscl(j);
      }
    }
    if (tmi.IterCount > 0) tmi.LSINVN = 0;
    // The square-mode exit leaves the nonbasic list alone, but the trace
    // goes on to the phases that price it: rebuild it for the full model.
    initializergfr(tmi);
  }
}

void phase0_evaluation_fatal(Talvex_Model_Info& tmi) {
  tvnmsg(tmi, 3036, 0.0, 0.0, 0, 0, true, true);
  tmi.Func_Error_Stop = 1;
  tmi.IntStat = 10;
  tmi.raise_stop(94);
}

void phase0_objective_failed(Talvex_Model_Info& tmi) {
  tmi.IntStat = 10;
  tvnmsg(tmi, 3140, 0.0, 0.0, 0, 0, true, false);
  tvnmsg(tmi, 1011, 0.0, 0.0, 0, 0, false, true);
  tmi.Func_Error_Stop = 1;
  tmi.raise_stop(94);
}

}  // namespace talvex
