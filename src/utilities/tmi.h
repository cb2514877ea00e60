// The root record of one solve, Talvex_Model_Info, and its lifecycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "options/option_vars.h"
#include "utilities/memory_state.h"
#include "utilities/output_state.h"
#include "utilities/solve_counters.h"

namespace talvex {

struct Talvex_Compiler_Info;
struct Talvex_User_Model;
struct Talvex_Internal_Model;
struct Talvex_Preproc_Info;
struct Talvex_LUFactor;
struct Talvex_Internal_Inversion;
struct Talvex_DefPost_Data;
struct Talvex_Bending_Info;
struct Talvex_User_Model_F;
struct Talvex_Internal_Model_F;
struct Talvex_LUFactor_F;
struct Talvex_Internal_Invers_F;
struct Talvex_Preproc_Info_F;
struct Talvex_DefPost_Data_F;
struct Talvex_Bending_Info_F;

// The host's callbacks in the order of their control-vector words.
enum Callback : int {
  kReadMatrix,
  kFDEvalIni,
  kFDEval,
  kFDEvalEnd,
  kStatus,
  kSolution,
  kMessage,
  kProgress,
  kOption,
  kErrMsg,
  kTriOrd,
  kFDInterval,
  k2DDirIni,
  k2DDir,
  k2DDirEnd,
  k2DDirLagr,
  k2DLagrSize,
  k2DLagrStr,
  k2DLagrVal,
  kNumCallbacks
};

using HostRoutine = void (*)();

inline constexpr int32_t kSizeLimit = 1073741823;  // 2^30 - 1
inline constexpr int kNumTimeAcc = 97;
inline constexpr int kNumCallCount = 41;

// Talvex_Model_Info: options (TmiOptions), output channel and memory
// statistics come from their module blocks; the rest is declared here.
struct Talvex_Model_Info : TmiOptions, TmiOutputState, TmiMemoryState {
  // ---- internal constants
  double InfBound = 1e30;
  double MachEps = 2.220446049250313e-16;
  double TinyTol = 3.000212345375522e-13;
  double SqrtEps = 1.4901161193847656e-8;
  double UndefinedValue = 1.234e34;
  double VarLimitLow = 9.9e14;
  double VarLimit = 999999985098838.8;
  // The presolve's threshold of an infinite value, 1e15 (1 - 2^-26); it
  // does not follow later changes of RTMAXV.
  double InfThresh = 999999985098838.8;
  double NearOne = 0.9999999999997;
  double GrowthFloor = 67108864.0;
  double MaxReal = 1.7976931348623157e308;
  double ScaleRun[4] = {0.0, 0.0, 1.0,
                        0.0};  // run reals of the iteration and scaling
  double SqpRun[2] = {0.0, 0.0};
  double RunReals[4] = {0.0, 0.0, 0.0, 0.0};
  double ScreenTimeMark = 0.0;  // elapsed time last shown by the screen header
  double LogTimeMark = 0.0;     // elapsed time last shown by the log header
  double TimeAcc[kNumTimeAcc + 1] = {};  // 1-based per-routine timers
  SolveCounters Counts;                  // counts of the solve for benchmarks

  // ---- run words
  int32_t Opt_Phase = 0;
  int32_t SelectWord = -1;
  int32_t IntStat = 26;
  int32_t Err2DCount = 0;
  int32_t IterCount = 0;
  int32_t LogLines = 21;
  int32_t NaN_Count = 0;
  int32_t RescaleCount = 0;
  int32_t RandomSeed = 12345;
  int32_t ScreenLines = 11;
  int32_t IniStat = -1;
  int32_t OptFileUnit = 31;
  int32_t CallCount[kNumCallCount + 1] = {};

  // ---- run flags
  int32_t UseDir2D = 0;    // 2DDir or 2DDirLagr registered
  int32_t Delivered = 0;   // Solution accepted the solution
  int32_t Has_2DLagr = 0;  // Hessian of the Lagrangian available
  int32_t Cnt_Err_2DDir = 0;   // failed directional second derivatives
  int32_t Cnt_Err_2DLagr = 0;  // failed Hessian evaluations
  int32_t NewPt_2D = 1;        // NEWPT of 2DDirIni and 2DDirLagr
  int32_t Track_Hes_Norm = 0;  // products raise TIM%Hes_Norm
  double Rvisqn = 0.0;  // |Rgra|^2 over the superbasics at the last SQP restart
  double Rvesqn = 0.0;  // the same at the end of the last SQP call
  int32_t NaN_Flag = 0;
  int32_t NaN_Reported = 0;
  int32_t OneDimReinv = 0;
  int32_t UserBasis = 0;      // IniStat > 0
  int32_t UserInterrupt = 0;  // Progress asked to stop
  int32_t StopReported = 0;
  int32_t IterLimitReported = 0;
  int32_t SquareCountError = 0;  // a square system's counts differ
  int32_t TimeLimitReported = 0;
  int32_t XusrCurrent = 0;
  int32_t DoParallel = 1;
  int32_t InFindTangent = 0;
  int32_t Lshesi = 0;  // the optimality test decided on the Hessian norm

  // ---- host block
  HostRoutine Callbacks[kNumCallbacks] = {};
  void* UsrMem = nullptr;

  // ---- clock and threads
  double ClockStart = 0.0;
  double ClockWrap = 0.0;
  int32_t Count_Old = 0;
  int32_t Count_Acc = 0;
  int32_t ThreadS = 1, ThreadF = 0, Thread2D = 0, ThreadC = 1;
  int32_t NumThread = 0;
  double ThreadFactor = 1.0;
  int32_t ThreadArrayLength = 0;  // elements of each per-thread array
  int32_t* Th_Start = nullptr;
  int32_t* Th_End = nullptr;
  int32_t* Th_Work3 = nullptr;
  int32_t ThreadINz = 0;
  int32_t* Th_Work4 = nullptr;
  int32_t* Th_Work5 = nullptr;

  // ---- handles
  Talvex_Compiler_Info* TCI = nullptr;
  Talvex_User_Model* TUM = nullptr;
  Talvex_Preproc_Info* TPI = nullptr;
  Talvex_LUFactor* LUF = nullptr;
  Talvex_Internal_Inversion* IIN = nullptr;
  Talvex_DefPost_Data* TDP = nullptr;
  Talvex_Bending_Info* BND = nullptr;
  Talvex_Internal_Model* TIM = nullptr;
  Talvex_User_Model_F* TUM_F = nullptr;
  Talvex_Internal_Model_F* TIM_F = nullptr;
  Talvex_LUFactor_F* LUF_F = nullptr;
  Talvex_Internal_Invers_F* IIN_F = nullptr;
  Talvex_Preproc_Info_F* TPI_F = nullptr;
  Talvex_DefPost_Data_F* TDP_F = nullptr;
  Talvex_Bending_Info_F* BND_F = nullptr;

  // ---- run status
  int32_t StopLevel = 0;
  int32_t Syserr = 0;
  int32_t AdviceGiven = 0;  // tvsyse has written its advice block
  int32_t Usrerr = 0;       // last recorded callback result
  int32_t StdOut = 0;
  int32_t Eval_Failed = 0;
  int32_t Func_Error_Stop = 0;
  int32_t IgnoreError = 0;
  // Set by a caller that evaluates at a trial point of its own choosing:
  // residuals at or past RTMAXV fail the series (Eval_Failed) with no report
  // and no reaction, and the caller takes the trial as a failed step.
  int32_t OwnTrialPoint = 0;
  int32_t EvalErrCount = 0;
  int32_t Eval_Context = 9;
  int32_t PrintStart = 0, RealWidth = 26, IntWidth = 8, LogWidth = 2,
          LIntWidth = 8;
  int32_t IndexBase0 = 0;  // host numbers from 0
  int32_t IndexShift = 0;  // 1 - Base
  int32_t CallConv = 0;    // 0 C, nonzero Fortran
  int32_t RunStarted = 0;  // tverun has been entered

  // Raise the stop level; a milder request never lowers it. Atomic: threads
  // of an evaluation loop raise it and read it (evaldetail::stop_level_now)
  // while others run.
  void raise_stop(int32_t level) {
    std::atomic_ref<int32_t> stop(StopLevel);
    int32_t now = stop.load(std::memory_order_relaxed);
    while (level > now &&
           !stop.compare_exchange_weak(now, level, std::memory_order_relaxed)) {
    }
  }

  // ---- fields of the callback layer, output channel and clock
  // Tick counter of the run clock: count, rate (ticks per second) and the
  // largest count before it wraps to 0. Null: the platform's monotonic clock.
  void (*ClockSource)(void* data, int32_t& count, int32_t& rate,
                      int32_t& max) = nullptr;
  void* ClockSourceData = nullptr;  // handed to ClockSource
  // Values of the last iteration-log line, reported through Progress.
  int32_t Log_Ninf = 0;           // "Ninf": number of infeasible rows
  int32_t Log_Flag_MX = 0;        // "MX": last step limited by a variable
  int32_t Log_Flag_OK = 0;        // "OK": last step taken and kept
  int32_t Log_InItr_Phase0 = 0;   // "InItr" in search mode 1 (phase-0 LP)
  int32_t Log_InItr_SLP = 0;      // "InItr" in search mode 2 (SLP)
  int32_t Log_InItr_SQP = 0;      // "InItr" in search mode 5 (SQP)
  char Log_Mark = ' ';            // one-character marker of the log line
  double Log_Res_AbsSum = 0.0;    // sum of absolute internal residuals
  double Log_Res_SlackSum = 0.0;  // second phase-0 sum (large-slack violations)
  double Log_RGmax = 0.0;         // "RGmax": largest reduced gradient
  double Log_ObjSign = 0.0;       // sign applied to Object_Val in the log

  // ---- fields of the run driver
  int32_t Writing_Output = 0;     // 1 while writeoutput_ runs
  int32_t LinFeasObj = 0;         // objective variant of the current round
  int32_t LinFeasSolved[5] = {};  // variants 0..4 already used
  int32_t Cnt_Rounds = 0;         // rounds executed so far
  int32_t DefNoPen = 0;     // the round solves the model without penalties
  int32_t LinFeasDone = 0;  // a linear-feasibility model was set down
  // Run timers in seconds, printed by the end-of-run report.
  double TmReadInput = 0.0;   // model input and range test
  double TmReadMatrix = 0.0;  // the ReadMatrix callback alone
  double TmPreproc = 0.0;     // presolve, square-model test, definitions
  double TmSetup = 0.0;       // internal model, Def/Post data, setups, setdowns
  double TmOptimize = 0.0;    // every optimisation
  double TmWriteOutput = 0.0;  // the output

  // ---- fields of the evaluation of user rows
  int32_t In_Presolve = 0;     // the presolve is running
  int32_t NaN_Jac_Seen = 0;    // a NaN Jacobian element has been reported
  int32_t Large_Jac_Seen = 0;  // a Jacobian element >= 1e30 has been reported
  // Faults the input checks record for the decision after the initial
  // evaluation: a constant Jacobian value never set, an illegal basis status.
  int32_t Undef_Jac_Seen = 0;
  int32_t Basis_Error = 0;

  // ---- fields of the internal model build and the transfers
  int32_t SetupSeen[4] = {};  // model type 1..3 has been set up in this solve
  int32_t LSGRES = 0;         // the internal residuals belong to the point
  int32_t LSINVN = 0;         // the Jacobian and factors belong to the point

  // ---- fields of the scaling (RescaleCount counts the factorizations since
  // the last scaling; ScaleRun[kSlackScaleRatio] is the largest ratio of a
  // kept slack factor to its row size, 1.0 at creation)
  int32_t ScaleFirstPoint = 0;   // a model type was set up and not yet scaled
  int32_t Scale_Off = 0;         // further rescaling is turned off
  // The caller refactorizes the basis after scaling (scaling overwrites the
  // values of the factors); set by the inversion driver around its call.
  int32_t Refactor_Pending = 0;

  // ---- fields of the set-up of a model type
  int32_t Same1and2 = 0;  // linear-feasibility objectives 1 and 2 coincide
  int32_t Same2and3 = 0;  // linear-feasibility objectives 2 and 3 coincide

  // ---- fields of the basis inversion
  double Pivot_Last = 0.0;  // pivot of the last recorded basis change
  // The change (entering, leaving column) the inversion last took back for
  // the tightening in this model round (cleared when a round starts).
  int32_t TakenBack_In = 0;
  int32_t TakenBack_Crit = 0;
  // Zero-step superbasic changes of a linear model refused on their pivot
  // since the last step that moved, and the absolute pivot tolerance RTPIVA
  // held before the cycle rule lowered it (0: not lowered).
  int32_t Refused_Count = 0;
  double RTPIVA_Saved = 0.0;
  // The objective at the end of the last two line searches of an LP that
  // moved in phase Obj_End_Phase (NaN: none yet); one that ends on either
  // again is a stall.
  double Obj_End_Last = std::numeric_limits<double>::quiet_NaN();
  double Obj_End_Before = std::numeric_limits<double>::quiet_NaN();
  int32_t Obj_End_Phase = -1;
  // ---- fields of the phase-0 step
  // the phase-0 step asked for a basis change that brings in a large slack
  int32_t LargeSlack_Swapped = 0;
  // ---- fields of the ratio test and the line search
  // The objective has passed its safe value: a degeneracy stack overflow
  // may restart degeneracy breaking without an internal error.
  int32_t DegRestart_OK = 0;
  int32_t LSONDS = 0;          // the special search of the line search is on
  int32_t Inv_FromOneDim = 0;  // a factorization asked for by the line search
  // Changes of basic variables below it are not tested against their bounds
  // in the Newton restoration (the default absolute pivot tolerance).
  double RTPIVN = 1e-10;
  // ---- fields of the superbasic set
  int32_t Phase_SB_Reset = -1;  // Opt_Phase at the last reset of the selection
  // ---- fields of the driver's companions
  // positive when the last SLP call left a step for the line search
  int32_t SLP_Continue = 0;

};

// Index of the slack scale ratio in ScaleRun.
inline constexpr int kSlackScaleRatio = 2;

// Status names indexed by IntStat 1..26, 24 characters, blank-padded.
extern const char* const stat_text[27];
// 1 where IntStat 1..26 means the model is finished (2, 12, 14, 15, 20,
// 23, 24, 25); index 0 unused.
inline constexpr int32_t stat_done[27] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1,
                                          1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0};

// Name of search mode 1..5 (Src_Mode); "Unknown" for any other value.
inline const char* search_mode_text(int32_t mode) {
  constexpr const char* kNames[6] = {"Unknown",          "FFS-Phase 0",
                                     "Sequential LP",    "Steepest Descend",
                                     "Quasi-Newton",     "Sequential QP"};
  return mode >= 1 && mode <= 5 ? kNames[mode] : kNames[0];
}

// Create the root record with all defaults and every model record.
// status: 0, or 5020 when storage for a record is not available.
void tmi_allocate(Talvex_Model_Info*& tmi, int& status);
// Free everything the root record owns and the record itself.
void tmi_deallocate(Talvex_Model_Info*& tmi, int& status);
// Free the option table record and empty its handle.
void tci_deallocate(Talvex_Model_Info& tmi);

}  // namespace talvex
