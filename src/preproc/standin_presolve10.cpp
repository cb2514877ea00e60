// Stand-ins for presolve operations whose own builds are not in place yet.
// The two-term post recorders leave their row in the model (class Keep):
// the bound transfer that makes the delay safe is not built here, and the
// row stays a valid part of the model.
#include <cstdint>

#include "preproc/presolve_state.h"

namespace talvex {

void PresolveState::reportposteq2(int32_t row, int32_t, int32_t) {
  reclass(row, kKeep);
}

void PresolveState::reportpostmo2(int32_t row, int32_t, int32_t) {
  reclass(row, kKeep);
}

}  // namespace talvex
