// The path-constrained oscillator of pathosc_model.cpp started from its free
// oscillation: the controls at 0 and the states simulated through the
// dynamics rows, so that every dynamics row holds at the start and every
// path row near a peak of the oscillation is violated. Ten controls meet
// thousands of violated path rows, and lowering one peak raises others
// through the shared states: the LP of phase 0 drops the artificials whose
// reduced gradient opposes their move, and phase 0 ends with thousands of
// rows infeasible. Phase 1 mends them in SLP steps that each end, with one
// LU update, where a basic variable meets a bound.
#include "nlp_models.h"

namespace talvex_bench {

void make_freeosc(Bench& b, int size) {
  make_pathosc(b, size);
  // Row 2t reads p(t+1) + g = 0 and row 2t+1 reads v(t+1) + g = 0, where g
  // depends on step t only: each row gives the next state.
  const int steps = b.k, vel = steps + 1;
  for (int t = 0; t < steps; ++t) {
    const double p = -b.g(b, 2 * t, b.x0.data());
    const double v = -b.g(b, 2 * t + 1, b.x0.data());
    b.x0[t + 1] = p;
    b.x0[vel + t + 1] = v;
  }
}

}  // namespace talvex_bench
