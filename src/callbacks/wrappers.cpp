// Checked wrappers: flush, fill arguments from the root record, shift
// indices to the host's base and turn a nonzero result into a stop.
#include "callbacks/callbacks.h"
#include "messages/messages.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrMsgWidth = 80;

// The user model's current point TUM%Xusr (element 1); null before the
// model input has sized it.
const double* user_point(const Talvex_Model_Info& tmi) {
  return tmi.TUM->Xusr.Data;
}

// Report a failing callback: message `number` with its result, to the
// screen and flushed.
void report_failure(Talvex_Model_Info& tmi, int number, int result) {
  tvnmsg(tmi, number, 0.0, 0.0, result, 0, true, true);
}

}  // namespace

void callf_fdeval(Talvex_Model_Info& tmi, double& g, double* jac, int row,
                  const int* jac_cols, int mode, int& error_count, int num_jac,
                  int thread) {
  // No flush: this wrapper may run on several threads at once.
  int result = 0;
  call_fdeval_(tmi.Callbacks[kFDEval], tmi.CallConv, user_point(tmi), g, jac,
               row, jac_cols, mode, tmi.IgnoreError, error_count,
               tmi.TUM->NumVar, num_jac, result, thread, tmi.UsrMem);
  if (result != 0) {
    // One thread at a time uses the message buffer, Usrerr and the stop
    // level. The section has the library's own name: the host's Message runs
    // inside it and may enter the host's own (unnamed) critical sections.
#pragma omp critical(talvex_fdeval_failure)
    {
      report_failure(tmi, 4003, result);
      tmi.raise_stop(98);
      tmi.Usrerr = result;
    }
  }
}

void callf_fdevalini(Talvex_Model_Info& tmi, int* rows, int& num_rows, int mode,
                     int num_threads, int& error_count) {
  const bool shift = tmi.IndexBase0 != 0;
  const int n = num_rows;
  if (shift) {
    for (int k = 0; k < n; ++k) rows[k] -= 1;
  }
  tvnout(tmi);
  call_fdevalini_(tmi.Callbacks[kFDEvalIni], tmi.CallConv, user_point(tmi),
                  rows, mode, num_rows, num_threads, tmi.IgnoreError,
                  error_count, tmi.TUM->NumVar, tmi.Usrerr, tmi.UsrMem);
  if (shift) {
    for (int k = 0; k < n; ++k) rows[k] += 1;
  }
  // The caller evaluates no rows in a series the host refused.
  if (error_count != 0) num_rows = 0;
  if (tmi.Usrerr != 0) {
    report_failure(tmi, 4004, tmi.Usrerr);
    tmi.raise_stop(98);
  }
}

int callf_fdevalend(Talvex_Model_Info& tmi, int& error_count) {
  tvnout(tmi);
  int count = 0;
  call_fdevalend_(tmi.Callbacks[kFDEvalEnd], tmi.CallConv, tmi.IgnoreError,
                  count, tmi.Usrerr, tmi.UsrMem);
  if (tmi.Usrerr != 0) {
    report_failure(tmi, 4006, tmi.Usrerr);
    tmi.raise_stop(98);
  }
  error_count += count;
  return count;
}

void callf_status(Talvex_Model_Info& tmi, int model_status, int solver_status,
                  double objective) {
  tvnout(tmi);
  call_status_(tmi.Callbacks[kStatus], tmi.CallConv, model_status,
               solver_status, tmi.IterCount, objective, tmi.Usrerr, tmi.UsrMem);
  // A failing Status is reported; the stop level stays as it is.
  if (tmi.Usrerr != 0) report_failure(tmi, 4009, tmi.Usrerr);
}

void callf_errmsg(Talvex_Model_Info& tmi, int row, int col, int position,
                  const char* text80) {
  tvnout(tmi);
  int length = kErrMsgWidth;
  while (length > 1 && text80[length - 1] == ' ') --length;
  const int host_row = row - tmi.IndexShift;
  const int host_col = col - tmi.IndexShift;
  const int host_position = position - tmi.IndexShift;
  call_errmsg_(tmi.Callbacks[kErrMsg], tmi.CallConv, host_row, host_col,
               host_position, length, tmi.Usrerr, tmi.UsrMem, text80,
               kErrMsgWidth);
  if (tmi.Usrerr != 0) {
    report_failure(tmi, 4012, tmi.Usrerr);
    tmi.raise_stop(98);
  }
}

void callf_progress(Talvex_Model_Info& tmi) {
  if (tmi.Callbacks[kProgress] == nullptr) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  int ints[10] = {};
  double reals[4] = {};
  ints[0] = tmi.IterCount;
  ints[1] = tmi.Opt_Phase;
  if (tim.Model_Type == 4) {
    // No internal model set up yet.
    ints[7] = 1;
    reals[0] = tmi.Log_Res_AbsSum;
  } else {
    ints[2] = tim.Model_Type;
    ints[3] = tim.Src_Mode;
    ints[4] = tmi.Log_Ninf;
    ints[5] = tim.NumSup;
    ints[6] = tmi.Log_Flag_MX != 0 ? 1 : 0;
    ints[7] = tmi.Log_Flag_OK != 0 ? 1 : 0;
    switch (tim.Src_Mode) {
      case 1:
        ints[8] = tmi.Log_InItr_Phase0;
        break;
      case 2:
        ints[8] = tmi.Log_InItr_SLP;
        break;
      case 5:
        ints[8] = tmi.Log_InItr_SQP;
        break;
      default:
        ints[8] = 0;
        break;
    }
    ints[9] = (tmi.Log_Mark != ' ' && tmi.Log_Mark != '\0') ? 1 : 0;
    if (tmi.Opt_Phase == 0) {
      reals[0] = tmi.Log_Res_AbsSum + tmi.Log_Res_SlackSum;
    } else if (tmi.Opt_Phase == 1) {
      reals[0] = tim.Object_Val;
    }
    if (tmi.Opt_Phase == 2) reals[1] = tim.Object_Val * tmi.Log_ObjSign;
    reals[2] = tmi.Log_RGmax;
    reals[3] = tim.StepOpt;
  }
  tvnout(tmi);
  int result = 0;
  call_progress_(tmi.Callbacks[kProgress], tmi.CallConv, 10, ints, 4, reals,
                 user_point(tmi), result, tmi.UsrMem);
  // The stop test turns the request into a stop with its message.
  if (result != 0) tmi.UserInterrupt = 1;
}

}  // namespace talvex
