// The iteration driver's decisions that tests reach without running a
// model (the classification of a finished line search, the interrupt end),
// and the doubles through which tests script its state machine.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// The variable that limited the step.
enum class CriticalKind { kNone, kBasic, kSuperbasic };

// Where the driver goes after the classification.
enum class StepNext {
  kSaveGradient,      // keep the reduced gradient, then the basis change
  kReinversion,       // the statistics' basis-change choice is kept
  kNoBetterPoint,     // an interior search without a better point
  kDeleteSuperbasic,  // a superbasic reached its bound with a zero step
};

// What the classification reads of the search and the driver's state.
struct StepFacts {
  int32_t invert_mode = 1;     // first choice left by the statistics
  int32_t cnt_onedim_bad = 0;  // unsuccessful line searches
  bool do_tighten = false;     // the search asked for tighter tolerances
  bool onedim_max = false;     // the search stopped at the maximal step
  bool onedim_ok = true;       // the search found an acceptable point
  double step = 0.0;           // StepOpt
  int32_t phase = 2;
  int32_t src_mode = 3;
  CriticalKind critical = CriticalKind::kNone;
  int32_t num_sup = 0;
  bool lsinvn = false;
  int64_t ncall = 0;           // evaluation calls of the search
  bool nonlin_jac = false;
  int32_t rhes_age = 0;
  int32_t cnt_maxstep = 0;     // Cnt_MaxStep before this step is counted
  int32_t lim_maxstep = 4;
  int32_t cnt_invupd = 0;
  int32_t lfnupd = 0;
};

struct StepDecision {
  StepNext next = StepNext::kSaveGradient;
  int32_t invert_mode = 1;      // the basis-change action chosen
  bool good_interior = false;   // an interior step that improved the point
  bool max_step = false;        // the step counts as bound-limited
  const char* trace = nullptr;  // the decision's trace line, if any
};

// Classify a finished line search and choose the basis-change action.
StepDecision classify_step(const StepFacts& s);

// The end of an interrupted model: IntStat 23 with the best feasible point
// restored (message 2170) for the full model before phase 2 with a saved
// point; otherwise IntStat stays 1.
void interrupted(Talvex_Model_Info& tmi);

// Replacements of three calls of the driver, for tests that script its
// state machine: the line search, the tightening and the optimality test,
// with the signatures of the real routines. Every pointer is null in a
// normal run and the driver then makes the real call.
struct DriverDoubles {
  void (*line_search)(Talvex_Model_Info& tmi) = nullptr;
  void (*tighten)(Talvex_Model_Info& tmi, int32_t& restart0,
                  int32_t& restart1) = nullptr;
  void (*optimality)(Talvex_Model_Info& tmi, int32_t& optim1,
                     int32_t& optim2) = nullptr;
};
extern DriverDoubles driver_doubles;

}  // namespace talvex
