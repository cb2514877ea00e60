// Search direction and basis improvement.
#include "optimize/companions.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void search_direction(Talvex_Model_Info& tmi, int32_t& restart) {
  restart = 0;
  tvsyse(tmi, 9848, true);
}

void improvebasis(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9849, true);
}

}  // namespace talvex
