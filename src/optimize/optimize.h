// Iteration driver: phase 0 and the reduced-gradient iterations, the phase
// passage, the maximal basis and the slack update between iterations.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Optimise the internal model that setup built; leaves IntStat, Opt_Phase
// and the stop level for the caller.
void optimize(Talvex_Model_Info& tmi);

// The passage to phase 2 once no slack status is left: phase-2 objective
// and tolerances, the first feasible point saved, the first phase-2 mode.
// stop := 1 when the objective could not be evaluated at the new point.
void start_phase2(Talvex_Model_Info& tmi, int32_t& stop);

// From a fresh factorization, bring into the basis by LU updates every
// interior nonbasic column with a large enough entry in a basic position;
// the number of changes is left in Count_MaxBas.
void maximalbasis(Talvex_Model_Info& tmi);

// Give the slacks back within Tol_Feas_Slack of their true bounds those
// bounds and status Original, re-relax basic artificials that left them,
// and pass to phase 2 when no status is left (stop: start_phase2's result).
void tvupsl(Talvex_Model_Info& tmi, int32_t& stop);

// Debug listing of the slack statuses with their residuals.
void printlargeres(Talvex_Model_Info& tmi);

}  // namespace talvex
