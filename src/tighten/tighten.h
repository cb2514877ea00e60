// Tolerance tightening: Newton steps that bring the residuals down to a
// smaller feasibility tolerance.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Tighten the feasibility and objective tolerances. restart0: restart from
// phase 0 with the bounds rebuilt; restart1: the phase changed, rebuild the
// bounds and refactorize. Neither set and IntStat 22: the point meets the
// tolerances (Tigh_NoMove, Tigh_BasChng tell whether it moved).
void decreasetolerances(Talvex_Model_Info& tmi, int32_t& restart0,
                        int32_t& restart1);

}  // namespace talvex
