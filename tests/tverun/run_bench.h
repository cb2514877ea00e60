// A bench for the run driver: a root record with recording Message and
// Status callbacks, a clock that only the stages move, and scripted stages
// that record their calls and leave the statuses a case asks for.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "talvex.h"
#include "tverun/tverun.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace tvrun {

// What one optimisation leaves behind.
struct Outcome {
  int intstat = 3;
  int phase = 2;
  int stop = 0;                 // stop level raised by the call
  bool feasible_found = false;  // the full model reached phase 2 once
};

// Root-record words a stage saw when it was called.
struct Seen {
  std::string stage;
  int memory_area, memory_mode, eval_context, eval_failed, func_error_stop,
      writing_output, stop_level;
};

struct StatusCall {
  int model_status, solver_status, iterations;
  double objective;
};

class Bench {
 public:
  // A root record for a model of n variables and m rows, default options.
  Bench(int n = 4, int m = 4);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }
  // Run the driver with the scripted stages.
  void run();
  // The stages: scripted doubles of every entry point.
  talvex::RunStages stages() const;

  // ---- script
  // Presolve result and the sizes of the parts of the orders (the orders
  // are the identity).
  int return_code = 0;
  int pre_row = 0, pre_col = 0, post_row = 0, post_col = 0, pen_row = 0,
      pen_col = 0;
  // Bounds of the rows' slacks (default: equality rows, lower = upper = 0),
  // row residuals and right-hand sides, by user row 1..m.
  std::vector<double> row_lower, row_upper, gres, rhs;
  // Outcomes of the optimisations in call order; when exhausted, {3, 2}.
  std::deque<Outcome> outcomes;
  // Stop level raised by the first call of a stage (by its trace name).
  std::map<std::string, int> stop_at;
  // Extra work of a stage (by its trace name), run before it returns.
  std::map<std::string, std::function<void(talvex::Talvex_Model_Info&)>> hook;
  // Seconds the clock moves during each call of a stage (by trace name).
  std::map<std::string, int> seconds;
  void* extra = nullptr;   // data of further callbacks a test registers
  int status_result = 0;   // what the Status callback returns
  int message_result = 0;  // what the Message callback returns

  // ---- records
  std::vector<std::string> trace;  // stage calls, e.g. "setup1/v2", "opt3"
  std::vector<Seen> seen;
  std::vector<std::string> doc, screen;  // lines without trailing blanks
  std::vector<StatusCall> statuses;
  int flushes = 0;    // Message calls
  int32_t ticks = 0;  // the clock, in milliseconds

  // The trace from the first round stage on, joined with blanks.
  std::string rounds() const;
  // The whole trace joined with blanks.
  std::string joined() const;
  bool has_doc(const std::string& line) const;
  // Index of the first documentation line equal to `line`, or -1.
  int doc_index(const std::string& line) const;

  // Used by the doubles: record the call, run its hook, raise its stop
  // level and move the clock.
  void stage(const std::string& name);

 private:
  talvex::Talvex_Model_Info* tmi_ = nullptr;
};

// ---- implementation (header-only: the test binary is built from the
// *_test.cpp files alone)

namespace detail {

inline Bench& bench(talvex::Talvex_Model_Info& tmi) {
  return *static_cast<Bench*>(tmi.UsrMem);
}

inline std::string trimmed(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

inline int message_cb(int s, int d, int n, char** lines, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  (void)n;
  ++b.flushes;
  for (int k = 0; k < d; ++k) b.doc.push_back(trimmed(lines[k]));
  for (int k = 0; k < s; ++k) b.screen.push_back(trimmed(lines[k]));
  return b.message_result;
}

inline int status_cb(int ms, int ss, int it, double obj, void* usr) {
  Bench& b = *static_cast<Bench*>(usr);
  b.statuses.push_back({ms, ss, it, obj});
  return b.status_result;
}

inline void clock_source(void* data, int32_t& count, int32_t& rate,
                         int32_t& max) {
  count = static_cast<Bench*>(data)->ticks;
  rate = 1000;
  max = INT32_MAX;
}

inline void d_options(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("options");
}
inline void d_range(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("range");
}
inline void d_defcon(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("defcon");
}
inline void d_timinit(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("timinit");
}
inline void d_dpcreate(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("dpcreate");
}
inline void d_output(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("output");
}

// The model input: IntStat 8 and the user-model vectors the driver reads.
inline void d_input(talvex::Talvex_Model_Info& tmi) {
  using namespace talvex;
  Bench& b = bench(tmi);
  tmi.IntStat = 8;
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int n = tum.NumVar, m = tum.NumCon;
  allocate_rvec(tmi, tum::Xmin, n + m);
  allocate_rvec(tmi, tum::Xmax, n + m);
  allocate_rvec(tmi, tum::Xusr, n + m);
  allocate_rvec(tmi, tum::Rhsv, m);
  allocate_rvec(tmi, tum::Gres, m);
  allocate_int(tmi, tum::Stlr, m + 1);
  for (int j = 1; j <= n + m; ++j) {
    f.Xmin(j) = -1.0;
    f.Xmax(j) = 1.0;
    f.Xusr(j) = 0.0;
  }
  for (int i = 1; i <= m; ++i) {
    const size_t k = static_cast<size_t>(i - 1);
    f.Xmin(n + i) = k < b.row_lower.size() ? b.row_lower[k] : 0.0;
    f.Xmax(n + i) = k < b.row_upper.size() ? b.row_upper[k] : 0.0;
    f.Gres(i) = k < b.gres.size() ? b.gres[k] : 0.0;
    f.Rhsv(i) = k < b.rhs.size() ? b.rhs[k] : 0.0;
  }
  for (int i = 1; i <= m + 1; ++i) f.Stlr(i) = 1;  // rows without elements
  b.stage("input");
}

// The presolve: identity orders with the scripted part sizes.
inline void d_presolve(talvex::Talvex_Model_Info& tmi) {
  using namespace talvex;
  Bench& b = bench(tmi);
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const int n = tmi.TUM->NumVar, m = tmi.TUM->NumCon;
  allocate_int(tmi, tpi::Row2Order, m);
  allocate_int(tmi, tpi::Col2Order, n);
  for (int i = 1; i <= m; ++i) f.Row2Order(i) = i;
  for (int j = 1; j <= n; ++j) f.Col2Order(j) = j;
  tmi.TPI->NumPreRow = b.pre_row;
  tmi.TPI->NumPreCol = b.pre_col;
  tmi.TPI->NumPostRow = b.post_row;
  tmi.TPI->NumPostCol = b.post_col;
  tmi.TPI->NumPenRow = b.pen_row;
  tmi.TPI->NumPenCol = b.pen_col;
  tpi.Return_Code = b.return_code;
  b.stage("presolve");
}

// A setup that builds nothing (the bench has no model): the status rules of
// the real one, recorded with the model type (and the linear-feasibility
// variant of type 1). An illegal type goes to the real setup.
inline void d_setup(talvex::Talvex_Model_Info& tmi) {
  const int type = tmi.TIM->Model_Type;
  std::string name = "setup" + std::to_string(type);
  if (type == 1) name += "/v" + std::to_string(tmi.LinFeasObj);
  bench(tmi).stage(name);
  if (type == 1 || type == 2)
    tmi.IntStat = 22;
  else if (type != 3)
    talvex::setup(tmi);
}

inline void d_optimize(talvex::Talvex_Model_Info& tmi) {
  Bench& b = bench(tmi);
  b.stage("opt" + std::to_string(tmi.TIM->Model_Type));
  Outcome o;
  if (!b.outcomes.empty()) {
    o = b.outcomes.front();
    b.outcomes.pop_front();
  }
  tmi.IntStat = o.intstat;
  tmi.Opt_Phase = o.phase;
  if (o.feasible_found) tmi.TIM->FeasibleFound = 1;
  tmi.raise_stop(o.stop);
}

// The real setdown, recorded with the model type it ends.
inline void d_setdown(talvex::Talvex_Model_Info& tmi) {
  bench(tmi).stage("setdown" + std::to_string(tmi.TIM->Model_Type));
  talvex::setdown(tmi);
}

}  // namespace detail

inline Bench::Bench(int n, int m) {
  using namespace talvex;
  int status = 0;
  tmi_allocate(tmi_, status);
  Talvex_Model_Info& t = *tmi_;
  t.Callbacks[kMessage] = reinterpret_cast<HostRoutine>(&detail::message_cb);
  t.Callbacks[kStatus] = reinterpret_cast<HostRoutine>(&detail::status_cb);
  t.UsrMem = this;
  t.CallConv = 0;
  t.IndexShift = 0;
  t.TUM->NumVar = n;
  t.TUM->NumCon = m;
  t.TUM->NumVarCon = n + m;
  t.ClockSource = &detail::clock_source;
  t.ClockSourceData = this;
  tvclcki(t);
}

inline Bench::~Bench() {
  int status = 0;
  talvex::tmi_deallocate(tmi_, status);
}

inline talvex::RunStages Bench::stages() const {
  using namespace detail;
  return {d_options,  d_input, d_range,    d_presolve, d_defcon, d_timinit,
          d_dpcreate, d_setup, d_optimize, d_setdown,  d_output};
}

inline void Bench::run() { talvex::tverun(*tmi_, stages()); }

inline void Bench::stage(const std::string& name) {
  talvex::Talvex_Model_Info& t = *tmi_;
  trace.push_back(name);
  seen.push_back({name, t.MemoryArea, t.MemoryMode, t.Eval_Context,
                  t.Eval_Failed, t.Func_Error_Stop, t.Writing_Output,
                  t.StopLevel});
  auto h = hook.find(name);
  if (h != hook.end()) h->second(t);
  auto s = stop_at.find(name);
  if (s != stop_at.end()) {
    t.raise_stop(s->second);
    stop_at.erase(s);
  }
  auto c = seconds.find(name);
  if (c != seconds.end()) ticks += 1000 * c->second;
}

inline std::string Bench::joined() const {
  std::string s;
  for (const std::string& t : trace) s += (s.empty() ? "" : " ") + t;
  return s;
}

inline std::string Bench::rounds() const {
  std::string s;
  bool on = false;
  for (const std::string& t : trace) {
    if (on) s += (s.empty() ? "" : " ") + t;
    if (t == "dpcreate") on = true;
  }
  return s;
}

inline int Bench::doc_index(const std::string& line) const {
  for (size_t k = 0; k < doc.size(); ++k)
    if (doc[k] == line) return static_cast<int>(k);
  return -1;
}

inline bool Bench::has_doc(const std::string& line) const {
  return doc_index(line) >= 0;
}

}  // namespace tvrun
