// Stand-in for the LU update until it exists: every update is reported as
// failed, so the inversion driver factorizes the new basis afresh; the
// consistency test of the two copies of U has nothing to check.
#include "updtinv/updtinv.h"

namespace talvex {

void update_inverse(Talvex_Model_Info&, int32_t, int32_t, int32_t& fail) {
  fail = 1;
}

void update_test(Talvex_Model_Info&) {}

}  // namespace talvex
