// Vector kernels over raw pointers and the equal split of a loop range.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Sum and largest of |v_i|, i = 1..n (v points at element 1); both 0 for
// n < 1. Summed in increasing index order.
void oneinfnorm(const double* v, int32_t n, double& sum, double& max);
// Largest |v_i|, 0 for n < 1.
double absmax(const double* v, int32_t n);
// Split 1..len into `parts` contiguous ranges in Th_Start/Th_End: range t
// ends at floor(t len / parts) (one range 1..len for parts <= 1). NumThread
// is not changed. Writes the "EqualThread from" line when WRTPAR is on.
void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name);

}  // namespace talvex
