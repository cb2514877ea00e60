// Iteration driver: phase 0 and the reduced-gradient iterations.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Optimise the internal model that setup built; leaves IntStat and Opt_Phase.
void optimize(Talvex_Model_Info& tmi);

}  // namespace talvex
