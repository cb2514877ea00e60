// Stand-in for the initial-point adjustment: it moves nothing and selects no
// row, as the adjustment does when it is switched off.
#include "tvsetp/initpoint.h"

namespace talvex {

void adjustinitialpoint(Talvex_Model_Info& /*tmi*/, int32_t& /*selected*/,
                        bool& moved) {
  moved = false;
}

}  // namespace talvex
