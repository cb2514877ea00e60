// Stand-in for the LU update until it exists: every update is reported as
// refused, so the inversion driver factorizes the new basis afresh.
#include "updtinv/updtinv.h"

namespace talvex {

void update_inverse(Talvex_Model_Info&, int32_t, int32_t, int32_t& fail) {
  fail = 1;
}

}  // namespace talvex
