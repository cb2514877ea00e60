// A parallel region of the factorization kernels that is opened only when
// more than one thread is asked for: a region of one thread still costs a
// team start and end, more than a short elimination step.
#pragma once

#include <omp.h>

#include <cstdint>

namespace talvex {

// body(p) for every part p = 0..parts-1, on a team of at most `parts`
// threads; a smaller team (a thread limit, a busy runtime) still does every
// part. One part, or inside an enclosing parallel region of the host: the
// parts in order on the calling thread.
template <class Body>
inline void run_team(int32_t parts, Body body) {
  if (parts <= 1) {
    body(0);
    return;
  }
  if (omp_in_parallel()) {
    for (int32_t p = 0; p < parts; ++p) body(p);
    return;
  }
#pragma omp parallel for num_threads(parts) schedule(static)
  for (int32_t p = 0; p < parts; ++p) body(p);
}

}  // namespace talvex
