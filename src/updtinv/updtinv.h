// Services of the LU update module used by phase 0 and the inversion driver.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Recompute ColAcc and rebuild Rgfr: every nonbasic structural column below
// NumCol strictly inside its bounds becomes superbasic (front, in column
// order); the other nonbasic columns fill Rgfr from the back.
void defineincoming(Talvex_Model_Info& tmi);

}  // namespace talvex
