// Final status mapping and delivery of status and solution to the host.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Map the end of the solve to ModSta and SolSta and deliver them with the
// solution (Status, then Solution); Delivered := 1 when Solution returned 0.
void writeoutput_(Talvex_Model_Info& tmi);

}  // namespace talvex
