// The column copy of U, built after every fresh factorization for the LU
// update and the growth tests, and the thread ranges of its dense part.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Build Cstr, Clen, Ir and Ucmat from the U rows (pivot first, then the
// rows of decreasing pivot position), set ColFileUsed to the first position
// of the copy and strip the off-diagonal entries of bump-singular columns
// (listed in HelpZ) from both copies. HelpI ends holding the end + 1 of
// every column. Grows the column file when it is short.
void createcolumnu(Talvex_Model_Info& tmi);

// NumThread := max(1, min(threads, n (n+1) / 65536)) and the ranges
// Th_Start/Th_End of 1..n with boundaries at sqrt(t / NumThread) n.
void balancetriar(Talvex_Model_Info& tmi, int32_t n, int32_t threads);

}  // namespace talvex
