// The column copy of U after a fresh factorization.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Build Cstr, Clen, Ir and Ucmat from the U rows, set ColFileUsed and strip
// the off-diagonal U entries of the bump-singular columns from both copies.
void createcolumnu(Talvex_Model_Info& tmi);

}  // namespace talvex
