// Tolerance tightening: Newton steps that bring the residuals down to a
// smaller feasibility tolerance.
#include "tighten/tighten.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

// First body: the tightening is not in place yet, so a call is an internal
// error rather than a silent acceptance.
void decreasetolerances(Talvex_Model_Info& tmi, int32_t& restart0,
                        int32_t& restart1) {
  restart0 = 0;
  restart1 = 0;
  tvsyse(tmi, 9881, true);
}

}  // namespace talvex
