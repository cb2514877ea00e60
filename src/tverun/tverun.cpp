// Run driver. The stages of a solve are not in place yet: the driver
// delivers nothing, so every solve that gets here ends with return code 400.
#include "tverun/tverun.h"

#include "utilities/tmi.h"

namespace talvex {

void tverun(Talvex_Model_Info& tmi) { (void)tmi; }

}  // namespace talvex
