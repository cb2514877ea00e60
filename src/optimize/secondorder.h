// Second-order check after an SLP or SQP subproblem.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Check second-order conditions at the subproblem's end; results in
// StepTest, Critical_Column, Incoming_Column, the basis, Dir and the
// ratio-test members.
void check2ndorder(Talvex_Model_Info& tmi);
// First theta > 0 at which xs + b theta + a theta^2 leaves [lo, hi] within
// (0, theta_max], else the largest double; col labels the trace.
void solveqpmod(Talvex_Model_Info& tmi, double theta_max, double xs,
                double hi, double a, double b, double& theta_new, double lo,
                int32_t col);

}  // namespace talvex
