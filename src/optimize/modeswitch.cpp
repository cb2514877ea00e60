// Mode switching.
#include "optimize/companions.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void mode_switch_test(Talvex_Model_Info& tmi, int32_t& stop) {
  stop = 0;
  tvsyse(tmi, 9850, true);
}

void switch2steep(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9851, true);
}

}  // namespace talvex
