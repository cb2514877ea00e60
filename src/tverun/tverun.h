// Run driver: everything between the solve entry's checks and its finalization.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Drive the stages of one solve and deliver status and solution.
void tverun(Talvex_Model_Info& tmi);

}  // namespace talvex
