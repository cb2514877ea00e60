// Services of the LU update module used by phase 0 and the inversion driver.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Recompute ColAcc and rebuild Rgfr: every nonbasic structural column below
// NumCol strictly inside its bounds becomes superbasic (front, in column
// order); the other nonbasic columns fill Rgfr from the back.
void defineincoming(Talvex_Model_Info& tmi);

// Replace basic column `leaving` by `incoming` in the factors; fail := 1
// when the update could not be made (the caller factorizes afresh).
void update_inverse(Talvex_Model_Info& tmi, int32_t incoming, int32_t leaving,
                    int32_t& fail);
// Check that the row and column copies of U agree.
void update_test(Talvex_Model_Info& tmi);

}  // namespace talvex
