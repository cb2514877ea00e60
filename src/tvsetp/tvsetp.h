// Setup of the internal model for one model type, and its setdown.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Allocate the internal model and the factorization work data once per solve.
void tim_initialize(Talvex_Model_Info& tmi);
// Build the internal model of type TIM%Model_Type (1 linear feasibility,
// 2 without penalty rows, 3 full); IntStat := 22 for types 1 and 2.
void setup(Talvex_Model_Info& tmi);
// End the current sub-model: the status of a linear-feasibility model,
// PrvMd_Type := Model_Type, Model_Type := 4.
void setdown(Talvex_Model_Info& tmi);
// Heading and one statistics line per evaluation-callback use, to the
// documentation lines.
void functimers(Talvex_Model_Info& tmi);

}  // namespace talvex
