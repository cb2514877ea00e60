// Stand-in for the growth tests until they exist: no test is made and the
// basis is never changed, so the driver never repeats a factorization.
#include "invutil/growth.h"

namespace talvex {

void u_growth_factor(Talvex_Model_Info&, int32_t& repeat) { repeat = 0; }

void l_growth_factor(Talvex_Model_Info&, int32_t& repeat) { repeat = 0; }

void reduce_large_factors(Talvex_Model_Info&, int32_t& num_change) {
  num_change = 0;
}

}  // namespace talvex
