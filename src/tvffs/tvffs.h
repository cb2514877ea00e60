// Phase 0: the search for a first feasible point.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Step length of one Newton step of the classic phase 0 along Tangent by a
// walk over the breakpoints of the piecewise-linear sum of infeasibilities:
// StepMax_Column, Critical_Column, CritIndx_Basic, CritVal_Column and
// EDRes_AbsSum. Reads HelpI(1..NumNzUpCol), the rows of the basis solve;
// uses the step vectors of the bending record. When the slack rows spoil
// the slope it turns a residual row's slack into a large slack instead and,
// when that slack is nonbasic, asks for it to enter (InvertMode 7 when
// same_point, else 4; LargeSlack_Swapped).
void tvmxs0(Talvex_Model_Info& tmi, bool same_point);

// An evaluation error at the smallest phase-0 step: message 3036,
// Func_Error_Stop, IntStat 10 ("Func Error No Point"), stop level 94.
void phase0_evaluation_fatal(Talvex_Model_Info& tmi);
// The objective failed to evaluate at the feasible end of phase 0:
// messages 3140 and 1011, IntStat 10, Func_Error_Stop, stop level 94.
void phase0_objective_failed(Talvex_Model_Info& tmi);

}  // namespace talvex
