// The iteration driver's companions: the iteration log, the terminations,
// the search direction and basis improvement, the mode switching and the
// run statistics. They act on the driver's state in the records.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// ---- iteration log

// Count the iteration and write its log line (to the screen as well when
// write_now), then report progress to the host; last_time: clock value of
// the previous call (in/out).
void print_iterationlog(Talvex_Model_Info& tmi, bool write_now,
                        double& last_time);

// ---- terminations (each sets the final IntStat and its messages)

// Optimal, unbounded or locally infeasible end.
void finalsolution(Talvex_Model_Info& tmi);
// NaN values kept coming after the repairs.
void stopfornan(Talvex_Model_Info& tmi);
// A discontinuous derivative was found.
void discontderiv(Talvex_Model_Info& tmi);
// Minimal tolerances and no change of the objective, or stalling.
void mintolnochng(Talvex_Model_Info& tmi);
// Slow progress.
void slowconvergence(Talvex_Model_Info& tmi);
// Check the final point for rows whose Jacobian became negligible.
void tvfins(Talvex_Model_Info& tmi);

// ---- search direction and basis improvement

// The full step of this iteration for the current mode; restart := 1 when
// the driver is to start the next iteration without a line search.
void search_direction(Talvex_Model_Info& tmi, int32_t& restart);
// Replace basic variables by better-conditioned ones, keeping the direction.
void improvebasis(Talvex_Model_Info& tmi);

// ---- mode switching

// Once per iteration after the basis change: change the search mode when
// the step counts ask for it; stop := 1 when quick mode ends the run
// (IntStat 16 or 17).
void mode_switch_test(Talvex_Model_Info& tmi, int32_t& stop);
// Back to steepest descent from any mode.
void switch2steep(Talvex_Model_Info& tmi);

// ---- run statistics

// Classify the line search (LS_Class) and keep the counters the driver's
// decisions rest on.
void collect_statistics(Talvex_Model_Info& tmi);
// The linearisation test of the linear-feasibility model and the
// statistics block of the documentation file.
void print_statistics(Talvex_Model_Info& tmi);

}  // namespace talvex
