// Local routines of the tolerance tightening.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Exact length of the Newton step of the basic variables along Tangent:
// the minimum of the piecewise-linear model of the sum of absolute row
// residuals, where basic variables stop at their bounds. Reads Gres,
// Tangent and the solve's rows HelpI(1..NumNzUpCol); sets StepMax_Column
// (0..1), Critical_Column, CritIndx_Basic, CritVal_Column and EDRes_AbsSum;
// zeroes Tangent of variables held at a bound (except the critical one).
void tvmxs1(Talvex_Model_Info& tmi);

// Move every basic slack but the column `protect` (0: none) so that its
// row's residual becomes 0, within the slack's bounds.
void tvadjb(Talvex_Model_Info& tmi, int32_t protect);

// Trace dump of the rows with the largest residual and the largest
// dual-weighted residual, with their Newton changes.
void tvtidb(Talvex_Model_Info& tmi);

}  // namespace talvex
