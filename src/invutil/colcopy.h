// The column copy of U that the LU update and the growth tests read.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Build Cstr, Clen, Ir, Ucmat (pivot first in each column) from the U rows
// and the final dense block, set ColFileUsed, and strip the off-diagonal
// entries of bump-singular columns from both copies.
void createcolumnu(Talvex_Model_Info& tmi);
// Th_Start/Th_End/NumThread: n split into ranges of growing work.
void balancetriar(Talvex_Model_Info& tmi, int32_t n, int32_t threads);

}  // namespace talvex
