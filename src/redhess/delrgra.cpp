// The change of the reduced gradient along the current direction.
#include "redhess/delrgra.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void delrgra(Talvex_Model_Info& tmi, int32_t& nodrgr, int32_t /*count*/,
             int64_t& /*work*/) {
  nodrgr = 1;
  tvsyse(tmi, 95190, true);  // not yet available
}

}  // namespace talvex
