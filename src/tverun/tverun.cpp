// Run driver: the stages of one solve from the Option callback to the last
// flush, the rounds of sub-models with the square-model and no-penalty tests,
// the run timers, and the Status fallback when nothing was delivered.
#include "tverun/tverun.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "callbacks/callbacks.h"
#include "defcon/defcon.h"
#include "defpost/defpost.h"
#include "optimize/optimize.h"
#include "options/options.h"
#include "preproc/preproc.h"
#include "readinput/readinput.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/writeoutput.h"

namespace talvex {

namespace {

constexpr int32_t kMaxRounds = 5;
constexpr int32_t kLinMethods = 3;
constexpr int32_t kSimpleLoopMin = 262144;  // reported by the thread report
constexpr int32_t kOtherLoopMin = 32768;

// LinFeasObj by LIN_METHOD m (1..3, varying fastest) and round r (1..5):
// element (m, r) is entry 3 (r - 1) + m.
constexpr int32_t kLinModType[kLinMethods * kMaxRounds] = {
    0, 1, 2,  // round 1
    2, 2, 3,  // round 2
    3, 3, 4,  // round 3
    4, 4, 5,  // round 4
    5, 5, 5,  // round 5
};

constexpr RunStages kDefaultStages = {
    calloptions, readinput, test_crcells, preproc, defcon,      tim_initialize,
    dp_create,   setup,     optimize,    setdown, writeoutput_};

// The stage clock: each reading starts a stage; adding the elapsed time to a
// timer makes the reading the start of the next stage.
class StageClock {
 public:
  explicit StageClock(Talvex_Model_Info& tmi) : tmi_(tmi) {}
  void start() { start_ = tvclck(tmi_); }
  void add_to(double& timer) {
    const double now = tvclck(tmi_);
    timer += now - start_;
    start_ = now;
  }

 private:
  Talvex_Model_Info& tmi_;
  double start_ = 0.0;
};

enum class Next { kOutput, kEnd };             // where the stages lead
enum class RoundEnd { kNext, kOutput, kEnd };  // where a round leads

class RunDriver {
 public:
  RunDriver(Talvex_Model_Info& tmi, const RunStages& stages)
      : tmi_(tmi), st_(stages), clock_(tmi) {}
  void run();

 private:
  Next stages();
  Next rounds();
  RoundEnd round(int32_t r, int32_t method);
  bool output();
  void end_of_run();
  void switch_off_callbacks();
  int32_t lin_method();
  void testcns();
  void testnopen();
  bool setup_model();
  void optimize_model();
  void clock_line(const char* text);

  Talvex_Model_Info& tmi_;
  const RunStages& st_;
  StageClock clock_;
};


// "<text>", clock, " seconds." under LOCNPT.
void RunDriver::clock_line(const char* text) {
  if (tmi_.LOCNPT >= 1) doc_free(tmi_, {text, tvclck(tmi_), " seconds."});
}

// Setup of the sub-model named by Model_Type, timed as setup; false when
// the run must end.
bool RunDriver::setup_model() {
  st_.setup(tmi_);
  clock_line("Time after Setup=");
  clock_.add_to(tmi_.TmSetup);
  return tmi_.StopLevel < 96;
}

// Optimisation of the model just set up, in its own memory area and
// evaluation context; the caller times it and tests the stop level.
void RunDriver::optimize_model() {
  tmi_.MemoryArea = 4;
  tmi_.Eval_Context = 8;
  st_.optimize(tmi_);
}

void RunDriver::run() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.ThreadS > 1 && tmi.WRTPAR != 0) {
    doc_free(tmi_, {"Multiple threads are used for simple loops larger than",
              kSimpleLoopMin});
    doc_free(tmi_, {"Multiple threads are used for other loops larger than ",
              kOtherLoopMin});
  }
  st_.calloptions(tmi);
  if (tmi.StopLevel > 0) return;
  switch_off_callbacks();
  if (stages() == Next::kOutput && !output()) return;
  end_of_run();
}

// Callbacks that the options switch off count as never registered.
void RunDriver::switch_off_callbacks() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.DOHESS == 0) {
    tmi.Has_2DLagr = 0;
    tmi.TUM->NumHess = 0;
    tmi.Callbacks[k2DLagrSize] = nullptr;
    tmi.Callbacks[k2DLagrStr] = nullptr;
    tmi.Callbacks[k2DLagrVal] = nullptr;
  }
  if (tmi.DO2DIR == 0) {
    tmi.UseDir2D = 0;
    tmi.Callbacks[k2DDirIni] = nullptr;
    tmi.Callbacks[k2DDir] = nullptr;
    tmi.Callbacks[k2DDirEnd] = nullptr;
    tmi.Callbacks[k2DDirLagr] = nullptr;
  }
  if (tmi.DOINTV == 0) tmi.Callbacks[kFDInterval] = nullptr;
}

// Model input, presolve, square-model test, defined variables, internal
// model and Def/Post data, then the rounds.
Next RunDriver::stages() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Internal_Model& tim = *tmi.TIM;

  clock_.start();
  tmi.MemoryArea = 1;
  tmi.Eval_Context = 1;
  tim.Model_Type = 4;
  st_.readinput(tmi);
  if (tmi.StopLevel > 0) return Next::kEnd;
  st_.test_crcells(tmi);
  if (tmi.StopLevel > 0) return Next::kEnd;
  clock_.add_to(tmi.TmReadInput);

  tim.Model_Type = 4;
  tmi.TIM->PrvMd_Type = 4;
  tmi.TIM->FeasibleFound = 0;
  clock_.start();
  tmi.MemoryArea = 2;
  tmi.Eval_Context = 2;
  st_.preproc(tmi);
  if (tmi.LOCNPT >= 1) {
    doc_free(
        tmi_, {"Time after Preproc       =", tvclck(tmi),
         " seconds. TPI%Return_Code=", tpi_ret_name(tmi.TPI->Return_Code)});
  }
  const int32_t s = tmi.StopLevel;
  if (s >= 96) return Next::kEnd;
  if (s == 94 || s == 95) tmi.IntStat = 10;
  if (s == 94 || s == 95 || tmi.TPI->Return_Code != 0) {
    // The presolve decided the model: its time ends where the output starts.
    clock_.add_to(tmi.TmPreproc);
    return Next::kOutput;
  }

  testcns();
  st_.defcon(tmi);
  clock_line("Time after DefCon        =");
  clock_.add_to(tmi.TmPreproc);
  if (tmi.StopLevel >= 96) return Next::kEnd;

  tmi.MemoryArea = 3;
  tmi.Eval_Context = 3;
  st_.tim_initialize(tmi);
  clock_line("Time after TIM_Initialize=");
  if (tmi.StopLevel >= 96) return Next::kEnd;

  tmi.MemoryMode = 2;
  st_.dp_create(tmi);
  tmi.MemoryMode = 1;
  if (tmi.StopLevel >= 96) return Next::kEnd;
  clock_.add_to(tmi.TmSetup);
  return rounds();
}

// LIN_METHOD selects a column of the round table; a value outside 1..3 is
// kept to the nearest method, and the documentation file says so.
int32_t RunDriver::lin_method() {
  const int32_t given = tmi_.LMETHOD;
  const int32_t used = std::clamp(given, 1, kLinMethods);
  if (used != given) {
    doc_free(tmi_, {"LIN_METHOD=", given, "is outside 1 to 3; LIN_METHOD=", used,
              "is used."});
  }
  return used;
}

Next RunDriver::rounds() {
  const int32_t method = lin_method();
  tmi_.Cnt_Rounds = 0;
  for (int32_t r = 1; r <= kMaxRounds; ++r) {
    const RoundEnd end = round(r, method);
    if (end == RoundEnd::kOutput) return Next::kOutput;
    if (end == RoundEnd::kEnd) return Next::kEnd;
  }
  return Next::kOutput;
}

// One round: the linear-feasibility model of the round's variant, the model
// without penalty rows when testnopen asks for it, and the full model.
RoundEnd RunDriver::round(int32_t r, int32_t method) {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Internal_Model& tim = *tmi.TIM;

  tmi.StopLevel = 0;
  tmi.Eval_Failed = 0;
  tmi.Func_Error_Stop = 0;
  tmi.LinFeasObj = linmodtype(method, r);
  if (tmi.LOSETP >= 1) {
    doc_free(tmi_, {"Before Setup: Round=", r, " and LinFeasObj=", tmi.LinFeasObj});
    const int32_t* used = tmi.LinFeasSolved;
    doc_free(
        tmi_, {"LinFeasSolved(0:Max)=", used[0], used[1], used[2], used[3], used[4]});
  }
  if (tmi.LinFeasObj > 4) return RoundEnd::kOutput;
  if (tmi.LinFeasSolved[tmi.LinFeasObj] != 0) return RoundEnd::kNext;
  ++tmi.Cnt_Rounds;
  if (tmi.Cnt_Rounds > tmi.NROUNDS) return RoundEnd::kOutput;
  tmi.LinFeasSolved[tmi.LinFeasObj] = 1;
  clock_.start();

  // Linear-feasibility model; its setup keeps the memory area and the
  // evaluation context of the stage before.
  if (tmi.LinFeasObj == 0) {
    tmi.IntStat = 18;
  } else {
    tim.Model_Type = 1;
    if (!setup_model()) return RoundEnd::kEnd;
    optimize_model();
    if (tmi.StopLevel >= 96) return RoundEnd::kEnd;
    clock_.add_to(tmi.TmOptimize);
    st_.setdown(tmi);
    tmi.LinFeasDone = 1;
    clock_.add_to(tmi.TmSetup);
  }

  testnopen();
  if (tmi.LOSETP >= 1) doc_free(tmi_, {"Before Setup: DefNoPen=", tmi.DefNoPen != 0});

  if (tmi.DefNoPen != 0) {
    tim.Model_Type = 2;
    tmi.MemoryArea = 3;
    tmi.Eval_Context = 3;
    if (!setup_model()) return RoundEnd::kEnd;
    optimize_model();
    clock_.add_to(tmi.TmOptimize);
    if (tmi.StopLevel >= 97) return RoundEnd::kEnd;
    st_.setdown(tmi);
    clock_.add_to(tmi.TmSetup);
    if (tmi.IntStat != 20 && tmi.IntStat != 1 && tmi.Cnt_Rounds < tmi.NROUNDS &&
        r <= 4 && tmi.ISCONVEX == 0) {
      return RoundEnd::kNext;
    }
  }

  tim.Model_Type = 3;
  tmi.MemoryArea = 3;
  tmi.Eval_Context = 3;
  if (!setup_model()) return RoundEnd::kEnd;
  if (tmi.IntStat == 18 || tmi.IntStat == 20) {
    optimize_model();
    clock_.add_to(tmi.TmOptimize);
    if (tmi.StopLevel >= 97) return RoundEnd::kEnd;
  } else {
    // Set up but not optimised: the model before it did not end feasible.
    // A phase 2 reached there holds for that model's rows only, not for the
    // full model's: its point counts as one not yet feasible.
    if (tmi.Opt_Phase == 2) tmi.Opt_Phase = 0;
    std::fill(tmi.WorkLine, tmi.WorkLine + kLineWidth, ' ');
    tv2sdoc(tmi, 1);
  }

  // A full model stuck at a local minimum of the infeasibilities asks for
  // another round.
  const bool stuck_in_phase1 =
      tmi.Opt_Phase == 1 && tmi.IntStat >= 2 && tmi.IntStat <= 5;
  if (stuck_in_phase1 && tmi.Cnt_Rounds < tmi.NROUNDS && tmi.ISCONVEX == 0 &&
      tmi.TIM->FeasibleFound == 0) {
    return RoundEnd::kNext;
  }
  return RoundEnd::kOutput;
}

// The output; false when a callback failed during it (the run then ends
// without report, fallback or flush).
bool RunDriver::output() {
  Talvex_Model_Info& tmi = tmi_;
  tmi.Writing_Output = 1;
  st_.writeoutput(tmi);
  tmi.Writing_Output = 0;
  clock_.add_to(tmi.TmWriteOutput);
  if (tmi.Usrerr != 0) return false;
  if (tmi.LOCORP >= 1) memstat(tmi);
  return true;
}

// Report, the Status fallback when nothing was delivered, last flush.
void RunDriver::end_of_run() {
  Talvex_Model_Info& tmi = tmi_;
  end_of_run_report(tmi);
  if (tmi.Delivered == 0 && tmi.Callbacks[kStatus] != nullptr) {
    // An earlier callback error wins over an error of this call.
    const int32_t saved = tmi.Usrerr;
    tmi.Usrerr = 0;
    callf_status(tmi, tmi.TUM->ModSta, tmi.TUM->SolSta, 0.0);
    if (saved != 0) tmi.Usrerr = saved;
  }
  tvnout(tmi);
}

// Square-model test: attempt the model left by the presolve as a square
// system when exactly as many variables can move as rows remain.
void RunDriver::testcns() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& tum_f = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& tpi_f = *tmi.TPI_F;
  auto& cns = tmi.TIM->AttemptCNS;
  cns = 0;
  const int32_t pen_row = tmi.TPI->NumPenRow, pen_col = tmi.TPI->NumPenCol;
  if (tmi.LOSETP >= 1) {
    doc_free(tmi_, {"TestCNS: Lssqrs=", tmi.LSSQRS != 0,
              ", TraceCNS=", tmi.TRACECNS != 0, " NumPenRow=", pen_row,
              " NumPenCol=", pen_col});
  }
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0 || pen_row != 0 || pen_col != 0)
    return;

  const int32_t n = tum.NumVar, m = tum.NumCon;
  const int32_t pre_col = tmi.TPI->NumPreCol,
                last_col = n - tmi.TPI->NumPostCol;
  const int32_t pre_row = tmi.TPI->NumPreRow, post_row = tmi.TPI->NumPostRow;
  const int32_t last_row = m - post_row;
  int32_t moving = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t c = tpi_f.Col2Order(j);
    if (c > pre_col && c <= last_col) ++moving;
  }
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t p = tpi_f.Row2Order(i);
    if (p <= pre_row || p > last_row) continue;
    // A NaN bound counts as different.
    if (!(tum_f.Xmin(n + i) == tum_f.Xmax(n + i))) ++moving;
  }
  cns = (moving == m - pre_row - post_row) ? 1 : 0;
  if (tmi.LOSETP >= 1) {
    doc_free(tmi_, {"MovingVar=", moving, " NumRow=", tmi.TIM->NumRow});
    doc_free(tmi_, {"AttemptCNS=", cns != 0});
  }
}

// No-penalty test: the first rule that holds decides DefNoPen.
void RunDriver::testnopen() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t m = tmi.TUM->NumCon;
  const int32_t pre = tmi.TPI->NumPreRow, post = tmi.TPI->NumPostRow;
  const int32_t pen = tmi.TPI->NumPenRow;
  bool on = false;
  const char* why;
  if (tmi.DONOPEN == 0) {
    why = "DoNoPen turned off => DefNoPen turned off.";
  } else if (tmi.LSSQRS != 0) {
    why = "Square model => DefNoPen turned off.";
  } else if (tmi.TRACECNS != 0) {
    why = "TraceCNS model => DefNoPen turned off.";
  } else if (tmi.IntStat != 18) {
    why = "Linear Feasibility model not solved => DefNoPen turned off.";
  } else if (pen == 0) {
    why = "No Penalty rows => DefNoPen turned off.";
  } else if (tmi.UserBasis != 0) {
    why = "User has supplied existing basis => DefNoPen turned off.";
  } else if (static_cast<double>(pen) <=
             tmi.RTNOPN * static_cast<double>(m - pre - post)) {
    why = "Very few penalty rows => DefNoPen turned off.";
  } else if (pen + pre + post == m) {
    why = "Nothing left if penalties are removed => DefNoPen turned off.";
  } else {
    // Rows of the model without penalty rows, in user order, up to the
    // first one outside its tolerance.
    const Talvex_Preproc_Info_F& tpi_f = *tmi.TPI_F;
    const Talvex_User_Model_F& tum_f = *tmi.TUM_F;
    const int32_t last = m - post - pen;
    for (int32_t i = 1; i <= m && !on; ++i) {
      const int32_t p = tpi_f.Row2Order(i);
      if (p <= pre || p > last) continue;
      on = std::fabs(tum_f.Gres(i)) > rowsize(tmi, i) * tmi.RTNWMI;
    }
    why = on ? "Infeasibilities in non-penalty rows => DefNoPen turned on."
             : "No infeasible non-penalty rows => DefNoPen turned off.";
  }
  tmi.DefNoPen = on ? 1 : 0;
  if (tmi.LOSETP >= 1) doc_free(tmi_, {why});
}

}  // namespace

const RunStages& default_run_stages() { return kDefaultStages; }

int32_t linmodtype(int32_t m, int32_t r) {
  m = std::clamp(m, 1, kLinMethods);
  r = std::clamp(r, 1, kMaxRounds);
  return kLinModType[kLinMethods * (r - 1) + m - 1];
}

void tverun(Talvex_Model_Info& tmi) { tverun(tmi, kDefaultStages); }

void tverun(Talvex_Model_Info& tmi, const RunStages& stages) {
  RunDriver driver(tmi, stages);
  driver.run();
}

}  // namespace talvex
