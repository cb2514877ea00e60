// A parallel region of the factorization kernels, run on the library's own
// team (utilities/thread_team.h): the kernels open many short regions, and
// the team's idle threads sleep between them instead of holding cores.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "utilities/parts.h"
#include "utilities/thread_team.h"

namespace talvex {

// body(p) for every part p = 0..parts-1, on at most `parts` threads (fewer
// under a thread limit of the runtime, or when the team is busy). Any
// thread may run any part, so a body must depend on its part number only.
// `work`, when known (>= 0), is the region's total work: a small region
// runs on the team only while its threads are awake (team_run). The parts
// run in order on the calling thread when there is one part, inside an
// enclosing parallel region of the host, on a team thread, or when the team
// does not take them; the results are the same.
template <class Body>
inline void run_team(int32_t parts, Body body, int64_t work = -1) {
  if (parts <= 1) {
    body(0);
    return;
  }
  if (!omp_in_parallel()) {
    const int32_t threads = std::min(parts, omp_get_thread_limit());
    const TeamPart part = [](void* ctx, int32_t p) {
      (*static_cast<Body*>(ctx))(p);
    };
    if (team_run(parts, threads, part, &body, work < 0 ? -1 : work / parts)) {
      return;
    }
  }
  for (int32_t p = 0; p < parts; ++p) body(p);
}

// body(r) for r = 1..n in `parts` contiguous parts (run_team).
template <class Body>
inline void run_rows(int32_t parts, int32_t n, Body body) {
  run_team(parts, [&](int32_t p) {
    int32_t lo = 0, hi = -1;
    part_range(1, n, std::max(parts, 1), p, lo, hi);
    for (int32_t r = lo; r <= hi; ++r) body(r);
  });
}

}  // namespace talvex
