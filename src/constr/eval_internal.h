// Helpers shared by the value and derivative series of the user rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

namespace evaldetail {

// The stop level as another thread may just have raised it.
inline int32_t stop_level_now(int32_t& stop_level) {
  return std::atomic_ref<int32_t>(stop_level).load(std::memory_order_relaxed);
}

// A NaN fails every comparison, itself included.
inline bool is_nan(double x) { return x != x; }

// One row of a reaction table: what a failed evaluation does in one
// evaluation context.
struct Reaction {
  int32_t context;   // Eval_Context; 0 stands for every other context
  int32_t bound;     // nothing happens when the stop level is above it
  int32_t message;   // numbered message; 3038 means 3038 in phase 2, else 3039
  int32_t int_stat;  // new IntStat; 0 leaves it
  int32_t stop;      // stop level raised to
};

// The row of `table` (n rows) for the current Eval_Context: its own row,
// else the row of context 0, else null.
const Reaction* find_reaction(const Reaction* table, int n, int32_t context);

// Apply a reaction unless the stop level is above its bound: the message
// (r1, i1 as its arguments, to the screen, flushed as asked), IntStat, the
// stop level, and in the presolve context the presolve's Return_Code 7.
// Returns false when it was passed over.
bool apply_reaction(Talvex_Model_Info& tmi, const Reaction& r, double r1 = 0.0,
                    int32_t i1 = 0, bool flush = true);

// The reaction of the evaluation context to a failed value series (err
// rows with their error flag, nan NaN values); the caller has counted the
// series in EvalErrCount.
void value_reaction(Talvex_Model_Info& tmi, int32_t err, int32_t nan);

// Part `part` (1-based) of a split vector as a view of one part's length.
inline RView real_part(const Rvec& v, int32_t part) {
  RView p;
  p.set(v.Data + static_cast<int64_t>(part - 1) * v.Offset, v.Length);
  return p;
}

// What to do with one more report of the current kind: kSend while
// ErrMsgCount (raised here) is at most LFEMSG; kCutOff when the count before
// the increment was LFEMSG (message 2013 has then been given); else kSkip.
enum class ReportTurn { kSend, kCutOff, kSkip };
ReportTurn next_report(Talvex_Model_Info& tmi);

// "<lead>" followed by |value| with 8 significant digits.
void large_value_text(std::string_view lead, double value, char* text80);

// The evaluation list: the listed rows with nonlinear elements (or every
// listed row when all is true) in list order into TUM%Esta(1..k); returns k.
int32_t build_eval_list(Talvex_Model_Info& tmi, const IView& list,
                        int32_t count, bool all);

// Trace dumps of a series: the row list under the name "RowList", and the
// listed rows' elements of a user-row vector (Fval, Gres).
void dump_row_list(Talvex_Model_Info& tmi, const IView& list, int32_t count);
void dump_listed(Talvex_Model_Info& tmi, const Rvec& v, const IView& list,
                 int32_t count);
// A text line to the documentation file, line type `type` (2: blank first).
void doc_text(Talvex_Model_Info& tmi, const char* text, int type = 1);

}  // namespace evaldetail
}  // namespace talvex
