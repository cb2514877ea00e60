// A small team of library-owned threads for the short parallel regions of
// the factorization. Between regions its threads spin only briefly and then
// sleep on a condition variable, so idle threads leave the cores to other
// work on a busy machine. Parts are claimed one at a time by whichever
// thread is free, the calling thread included: a thread that is slow to
// wake costs no more than the parts it does not take.
#pragma once

#include <cstdint>

namespace talvex {

using TeamPart = void (*)(void* ctx, int32_t part);

// Work (element operations) each part of a region must have before it is
// worth waking sleeping team threads: a sleeping thread takes some 30-200 us
// to take its first part on a busy machine, about this many operations of
// the factorization kernels. Threads still polling after the last region
// take a part within a microsecond, so smaller parts go to those alone.
inline constexpr int64_t kWakePartWork = 131072;

// part(ctx, p) once for every p = 0..parts-1, on the calling thread and at
// most threads - 1 team threads. `part_work` is the work of one part, when
// known (>= 0). False, with nothing done, when the team does not take the
// call: it is running another region, the caller is one of its threads, or
// part_work is below kWakePartWork and every team thread sleeps; the caller
// then does the parts itself.
bool team_run(int32_t parts, int32_t threads, TeamPart part, void* ctx,
              int64_t part_work = -1);

// True on a thread of the team.
bool in_team_thread();

// True while the calling thread runs a part of a region that the team took
// (on the caller or a team thread): other parts may run at the same time.
bool in_team_region();

// Regions the team has run since the process started.
int64_t team_regions();

// For tests of the choice above: with `awake`, keeps the idle team threads
// polling and returns once none of them sleeps; without, lets them sleep
// and returns once all of them do. Not to be called during a region.
void team_settle(bool awake);

}  // namespace talvex
