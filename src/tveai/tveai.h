// Solve entry: one complete solve on a control vector.
#pragma once

#include <cstdint>

#include "utilities/solve_counters.h"

namespace talvex {

// Run one solve; the result is the control vector's return code (word 32)
// and its peak memory (words 68-69).
void tveai(int32_t* cntvec);
// Test hook: tveai with the fail_at-th storage request after the creation
// of the root record refused as if the system had no memory (0: none).
// Returns the number of storage requests the solve made after creation.
int64_t tveai_failing_at(int32_t* cntvec, int64_t fail_at);
// A tick counter of the run clock: count, rate (ticks per second) and the
// largest count before it wraps to 0.
using ClockTicks = void (*)(void* data, int32_t& count, int32_t& rate,
                            int32_t& max);
// Test hook: tveai with the run clock read from `clock` (given `data`).
void tveai_with_clock(int32_t* cntvec, ClockTicks clock, void* data);
// Benchmark hook: tveai that hands back the counts of the solve.
void tveai_counting(int32_t* cntvec, SolveCounters& counts);
// Memory limit in bytes for a limit in megabytes (0, negative or NaN: none).
int64_t heap_limit_bytes(double max_heap_mb);
// Iterations between log lines for a model of this size: ordinary
// iterations (FRQ_LOG_SIMPLE) and SLP/SQP iterations (FRQ_LOG_SLPSQP).
void log_frequencies(int64_t num_var, int64_t num_con, int32_t& simple,
                     int32_t& slpsqp);
// LFSLIM for a model of num_con rows: max(num_con / 2, 16) when num_con is
// below twice the current value, else the current value.
int32_t lfslim_for(int64_t num_con, int32_t lfslim);
// out := a / b, computed at run time (0/0 gives a quiet NaN); returns out.
double makenan(double& out, const double& a, const double& b);

}  // namespace talvex
