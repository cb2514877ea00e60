// Perturbation of one variable of the user point for a finite difference.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Move TUM%Xusr(c) by 2^-26 max(1, |x|) upwards, or, when that passes the
// upper bound, to the bound with more room (the upper bound itself, or
// downwards but not below the lower bound). Out: x the old value, step the
// signed change. The caller puts x back.
void perturbxusr(Talvex_Model_Info& tmi, int32_t c, double& x, double& step);

}  // namespace talvex
