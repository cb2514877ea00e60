// Growth tests of a fresh factorization: the accumulated growth of the
// back substitution with U and of the forward substitution with L, measured
// in logarithms, and the older large-factor test of the classic phase 0.
// Each test changes the basis (a basic column at the source of the growth
// leaves, the slack of its row enters) and leaves the new factorization to
// the caller.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// U growth along the paths of U; repeat := 1 when the basis was changed.
void u_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat);
// L growth along the column etas of L; at most 5 changes; repeat := 1 when
// the basis was changed (the relative pivot tolerance is raised then).
void l_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat);
// Accumulated factors of U above 2^26; num_change := basis changes made.
void reduce_large_factors(Talvex_Model_Info& tmi, int32_t& num_change);

}  // namespace talvex
