// A parallel region of the factorization kernels that is opened only when
// more than one thread is asked for: a region of one thread still costs a
// team start and end, more than a short elimination step.
#pragma once

#include <omp.h>

#include <cstdint>

namespace talvex {

// body(t) for t = 0..threads-1, each on its own thread of one region; one
// thread: body(0) on the calling thread.
template <class Body>
inline void run_team(int32_t threads, Body body) {
  if (threads <= 1) {
    body(0);
    return;
  }
#pragma omp parallel num_threads(threads)
  body(static_cast<int32_t>(omp_get_thread_num()));
}

}  // namespace talvex
