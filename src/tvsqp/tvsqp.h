// The SQP search mode as the iteration driver sees it.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Per-model set-up of the SQP mode.
void sqp_setup(Talvex_Model_Info& tmi);
// Hand over from quasi-Newton to SQP when it is enabled, else keep the mode.
void switch2sqp(Talvex_Model_Info& tmi);
// One SQP call in the superbasic space; the results are failure,
// optimal_sub and to_slp.
void tvsqp(Talvex_Model_Info& tmi, int32_t& failure, int32_t& optimal_sub,
           int32_t& to_slp);
// Bookkeeping after the line search that followed an SQP call.
void after_sqp1(Talvex_Model_Info& tmi);
// Bookkeeping after the factorization that followed that line search.
void after_sqp2(Talvex_Model_Info& tmi);
// use := 1 when Dir now holds the saved second direction and the driver
// searches along it again.
void evaldir2(Talvex_Model_Info& tmi, int32_t& use);

}  // namespace talvex
