// The SLP search mode: linear programs over the superbasic space inside a
// trust box.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Per-model set-up of the SLP mode.
void slp_setup(Talvex_Model_Info& tmi);
// Enter the SLP mode when it is enabled, else keep the mode.
void switch2slp(Talvex_Model_Info& tmi);
// Bookkeeping after the line search that followed an SLP call.
void after_slp(Talvex_Model_Info& tmi);
// One SLP call: the direction, tangent, ratio-test members, Slope and
// SLP_Continue (1 when there is a move to search along, 0 when SLP gives
// up) for the driver.
void tvslp(Talvex_Model_Info& tmi);
// The LP iterations of one SLP call inside the trust box (tvslp without the
// In_LP and SLP2SQP bookkeeping).
void slp(Talvex_Model_Info& tmi);

}  // namespace talvex
