// The iteration log: one line per iteration of phases 1 and 2, to the
// documentation file and at the log frequency to the screen, then the
// host's progress report.
#include "callbacks/callbacks.h"
#include "optimize/companions.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Formats one iteration's line, choosing the layout by phase and by whether the step came from SLP
// or SQP, whose inner iterations get a column. The same values are then stored in tmi for the
// progress callback, and the one-line state is reset last. The driver calls it after the line
// search and before it collects statistics.
constexpr int kContinue = 22;
constexpr int kModeSLP = 2;
constexpr int kModeSteep = 3;

// The four line formats: phase 1 or 2, with or without the InItr column.
constexpr const char* kPhase1InItr =
    "(I8,A3,I1,I8,1P,E18.10,1P,E8.1,I8,1P,E8.1,I6,L2,L3)";
// 6X takes the width of the I6 field, which keeps the two flags in the same columns.
constexpr const char* kPhase1 =
    "(I8,A3,I1,I8,1P,E18.10,1P,E8.1,I8,1P,E8.1,6X,L2,L3)";
// 8X replaces the infeasibility count, so item lists for the phase 2 formats must leave out ninf.
constexpr const char* kPhase2InItr =
    "(I8,A3,I1,8X,1P,E18.10,1P,E8.1,I8,1P,E8.1,I6,L2,L3)";
constexpr const char* kPhase2 =
    "(I8,A3,I1,8X,1P,E18.10,1P,E8.1,I8,1P,E8.1,6X,L2,L3)";

}  // namespace

void print_iterationlog(Talvex_Model_Info& tmi, bool write_now,
                        double& last_time) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool phase2 = tmi.Opt_Phase == 2;
  // With ObjDir=-1 an internal value of -5 is logged as 5; the phase 1 sum keeps its sign.
  const double sign = phase2 ? static_cast<double>(tim.ObjDir) : 1.0;
  const double v = tim.Object_Val * sign;

  increment_iter(tmi);
  // SLP and steepest descent give 1 in phase 1 and 3 in phase 2; the other modes give 2 and 4.
  const int phase = (tim.Src_Mode == kModeSLP || tim.Src_Mode == kModeSteep)
                        ? 2 * tmi.Opt_Phase - 1
                        : 2 * tmi.Opt_Phase;

  logheader(tmi);
  if (write_now) screenheader(tmi);

  // A null mark becomes a blank, since it would end the string one character short of the A3
  // field.
  const char mark[4] = {' ', ' ', tmi.Log_Mark == '\0' ? ' ' : tmi.Log_Mark,
                        '\0'};
  const int ninf = tim.SlackStatusCount;
  bool mx = tim.OneDim_Max != 0;
  const bool ok = tim.OneDim_OK != 0;
  int initr = 0;
  // The shorter item lists leave out the step and flags, and show NumSup instead of the count used
  // by the search.
  if (tmi.IntStat != kContinue) {
    // Final line of a model: ends after the superbasic count.
    if (phase2) {
      fmt_work(tmi, kPhase2,
               {tmi.IterCount, mark, phase, v, tim.MaxRgra, tim.NumSup});
    } else {
      fmt_work(tmi, kPhase1,
               {tmi.IterCount, mark, phase, ninf, v, tim.MaxRgra, tim.NumSup});
    }
  } else if (tim.Src_Mode == kModeSLP) {
    initr = tim.Cnt_SLP_Iter;
    // A full SLP step in phase 1 counts as a maximal step, with the same 0.99 limit as in
    // classify_step. Only the logged flag changes, not OneDim_Max.
    if (!phase2 && tim.StepOpt >= 0.99) mx = true;
    if (phase2) {
      fmt_work(tmi, kPhase2InItr,
               {tmi.IterCount, mark, phase, v, tim.MaxRgra, tim.NumSup_OneDim,
                tim.StepOpt, initr, mx, ok});
    } else {
      fmt_work(tmi, kPhase1InItr,
               {tmi.IterCount, mark, phase, ninf, v, tim.MaxRgra,
                tim.NumSup_OneDim, tim.StepOpt, initr, mx, ok});
    }
  } else if (tim.SQP_Dir != 0) {
    initr = tim.Cnt_SQP_Iter;
    if (phase2) {
      fmt_work(tmi, kPhase2InItr,
               {tmi.IterCount, mark, phase, v, tim.MaxRgra, tim.NumSup_OneDim,
                tim.StepOpt, initr, mx, ok});
    } else {
      fmt_work(tmi, kPhase1InItr,
               {tmi.IterCount, mark, phase, ninf, v, tim.MaxRgra,
                tim.NumSup_OneDim, tim.StepOpt, initr, mx, ok});
    }
  } else if (phase2) {
    fmt_work(tmi, kPhase2,
             {tmi.IterCount, mark, phase, v, tim.MaxRgra, tim.NumSup_OneDim,
              tim.StepOpt, mx, ok});
  } else {
    fmt_work(tmi, kPhase1,
             {tmi.IterCount, mark, phase, ninf, v, tim.MaxRgra,
              tim.NumSup_OneDim, tim.StepOpt, mx, ok});
  }
  if (write_now) {
    tv2sdoc(tmi, 1);
  } else {
    tv2doc(tmi, 1);
  }

  // The values of this line for the host's progress report.
  tmi.Log_Ninf = phase2 ? 0 : ninf;
  tmi.Log_Flag_MX = mx ? 1 : 0;
  tmi.Log_Flag_OK = ok ? 1 : 0;
  tmi.Log_RGmax = tim.MaxRgra;
  tmi.Log_ObjSign = sign;
  // On a final line initr is still 0, so that is what the host gets.
  if (tim.Src_Mode == kModeSLP) tmi.Log_InItr_SLP = initr;
  if (tim.SQP_Dir != 0) tmi.Log_InItr_SQP = initr;
  callf_progress(tmi);

  // Cleared only after the callback, so that the mark and the SLP count belong to a single line.
  tmi.Log_Mark = ' ';
  tim.Cnt_SLP_Iter = 0;

  // last_time moves only while this trace is on.
  if (tmi.LOCNPT > 0) {
    const double now = tvclck(tmi);
    fmt_work(tmi, "('Iteration time:',f10.3,' Seconds')", {now - last_time});
    tv2doc(tmi, 2);
    last_time = now;
  }
}

}  // namespace talvex
