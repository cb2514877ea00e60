// Run statistics.
#include "optimize/companions.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void collect_statistics(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9852, true);
}

void print_statistics(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9853, true);
}

}  // namespace talvex
