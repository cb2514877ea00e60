// The reduced-Hessian estimate of the quasi-Newton and SQP modes.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Quasi-Newton update of the reduced-Hessian factor; with after_change and
// Cnt_BasChng = 1 the factor is first projected for the single basis change.
void rhes_update_std(Talvex_Model_Info& tmi, bool after_change);

}  // namespace talvex
