// Solve entry: one complete solve on a control vector.
#pragma once

#include <cstdint>

namespace talvex {

// Run one solve; the result is the control vector's return code (word 32)
// and its peak memory (words 68-69).
void tveai(int32_t* cntvec);
// Memory limit in bytes for a limit in megabytes (0, negative or NaN: none).
int64_t heap_limit_bytes(double max_heap_mb);
// out := a / b, computed at run time (0/0 gives a quiet NaN); returns out.
double makenan(double& out, const double& a, const double& b);

}  // namespace talvex
