// A parallel region of the factorization kernels, run on the library's own
// team (utilities/thread_team.h): the kernels open many short regions, and
// the team's idle threads sleep between them instead of holding cores.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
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

// body(p, lo, hi) for the p-th (0-based) of `parts` contiguous ranges lo..hi
// of first..last (part_range), on the team as run_team.
template <class Body>
inline void run_ranges(int32_t parts, int32_t first, int32_t last, Body body,
                       int64_t work = -1) {
  run_team(
      parts,
      [&](int32_t p) {
        int32_t lo = 0, hi = -1;
        part_range(first, last, std::max(parts, 1), p, lo, hi);
        body(p, lo, hi);
      },
      work);
}

// body(i) for i = first..last in `threads` contiguous ranges, as a static
// schedule splits them (run_team); in place on the caller with one thread.
template <class Body>
inline void static_loop(int32_t threads, int32_t first, int32_t last, Body body,
                        int64_t work = -1) {
  if (threads <= 1) {
    for (int32_t i = first; i <= last; ++i) body(i);
    return;
  }
  run_ranges(
      threads, first, last,
      [&](int32_t, int32_t lo, int32_t hi) {
        for (int32_t i = lo; i <= hi; ++i) body(i);
      },
      work);
}

// shared := max(shared, value), safe against concurrent writers; a NaN
// value leaves shared as it is. The result does not depend on the order of
// the writers.
inline void atomic_max(double& shared, double value) {
  std::atomic_ref<double> cell(shared);
  double seen = cell.load(std::memory_order_relaxed);
  while (value > seen &&
         !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// shared := min(shared, value), as atomic_max.
inline void atomic_min(double& shared, double value) {
  std::atomic_ref<double> cell(shared);
  double seen = cell.load(std::memory_order_relaxed);
  while (value < seen &&
         !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// shared := max(shared, value) for integers, safe against concurrent
// writers.
inline void atomic_max_int(int32_t& shared, int32_t value) {
  std::atomic_ref<int32_t> cell(shared);
  int32_t seen = cell.load(std::memory_order_relaxed);
  while (value > seen &&
         !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// body(p, lo, hi) for chunks lo..hi of `chunk` indices of first..last,
// taken in turn by `parts` parts as each part becomes free (a dynamic
// schedule); p is the part that runs the chunk: no two parts run at once
// under one number. A part that starts late takes only what is left. `work`
// as for run_team.
template <class Body>
inline void run_chunks(int32_t parts, int32_t first, int32_t last,
                       int32_t chunk, Body body, int64_t work = -1) {
  std::atomic<int64_t> next{first};
  run_team(
      parts,
      [&](int32_t p) {
        for (;;) {
          const int64_t lo = next.fetch_add(chunk, std::memory_order_relaxed);
          if (lo > last) return;
          body(p, static_cast<int32_t>(lo),
               static_cast<int32_t>(std::min<int64_t>(last, lo + chunk - 1)));
        }
      },
      work);
}

}  // namespace talvex
