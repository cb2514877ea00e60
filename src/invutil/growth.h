// The growth tests of a fresh factorization and the large-factor reduction.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Test the growth of U; repeat := 1 when the basis was changed and must be
// factorized again.
void u_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat);
// Test the growth of L; repeat := 1 as for U.
void l_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat);
// Replace basic columns with large factors; num_change counts the changes.
void reduce_large_factors(Talvex_Model_Info& tmi, int32_t& num_change);

}  // namespace talvex
