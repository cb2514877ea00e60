// Definitional constraints and their defined variables.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Find the definitional constraints among the rows the presolve left and
// record them with their levels and control rows and columns.
void defcon(Talvex_Model_Info& tmi);

// Row `index` of the control rows (user row `user_row`) of the eliminated
// Jacobian into TPI%UpdtCon by internal column.
void updateconrowval(Talvex_Model_Info& tmi, int32_t index, int32_t user_row);
// Control column `index` (user column `user_col`) of the eliminated Jacobian
// into TPI%UpdtCon by internal row, from element offset + 1 (the calling
// thread's part). May be called concurrently on different parts.
void updateconcolval(Talvex_Model_Info& tmi, int32_t index, int32_t user_col,
                     int64_t offset);

}  // namespace talvex
