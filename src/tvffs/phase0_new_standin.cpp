// Stand-in for the LP-based phase 0 until it is built: it cannot run, and
// says so as an internal error.
#include "tvffs/phase0.h"
#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void phase0_new(Talvex_Model_Info& tmi) { tvsyse(tmi, 9801, true); }

}  // namespace talvex
