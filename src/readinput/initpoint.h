// Initial point: cross reference, first evaluation, acceptance of the input,
// initialized variables, slack adjustment and the first log line.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Finish the model input once the input checks have passed: build the
// row-wise cross reference, evaluate every row at the host's initial point,
// read the Hessian structure, decide whether the input is acceptable (stop
// level 97 when not), list the initialized variables, move the residuals
// into the slacks, write the first log line and call Progress. The caller
// tests the stop level afterwards.
void initial_point(Talvex_Model_Info& tmi);

}  // namespace talvex
