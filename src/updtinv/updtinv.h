// The LU update after one basis change, the consistency test of the two
// copies of U, and the phase-0 incoming candidates.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Recompute ColAcc and rebuild Rgfr: every nonbasic structural column below
// NumCol strictly inside its bounds becomes superbasic (front, in column
// order); the other nonbasic columns fill Rgfr from the back.
void defineincoming(Talvex_Model_Info& tmi);

// Check that the row file and the column copy of U hold the same entries
// with the same values; every fault is written, then fatal internal error
// 99999. Changes nothing.
void update_test(Talvex_Model_Info& tmi);

// Replace basic column `leaving` by `incoming` in the factors L U: the spike
// becomes the U column of the leaving position, the coupled bump is reduced
// and eliminated with L row etas. fail: 0 done, 1 refused; a fatal internal
// error shows in the stop level. A refused update is not undone: Rwcl and
// Cbto may already name `incoming`, and U and L may be half changed, so the
// factors are unusable and the caller must factorize the new basis afresh
// (from Basc) before any solve with them.
void update_inverse(Talvex_Model_Info& tmi, int32_t incoming, int32_t leaving,
                    int32_t& fail);

// The smallest pivot an LU update accepts on the present factors:
// max(RTPIVA, sqrt(Min_Pivot * RTPIVA)).
double update_pivot_limit(const Talvex_Model_Info& tmi);

}  // namespace talvex
