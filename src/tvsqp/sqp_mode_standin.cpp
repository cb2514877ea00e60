// Stand-in for the updates after an SQP step while the SQP mode is not
// built: they only run inside the mode, which the per-model set-up keeps
// off, so reaching one is an internal error.
#include "tvsqp/tvsqp.h"

#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void after_sqp1(Talvex_Model_Info& tmi) { tvsyse(tmi, 9823, true); }

void after_sqp2(Talvex_Model_Info& tmi) { tvsyse(tmi, 9824, true); }

void evaldir2(Talvex_Model_Info& tmi, int32_t& use) {
  use = 0;
  tvsyse(tmi, 9825, true);
}

}  // namespace talvex
