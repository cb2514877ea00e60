// Index of the positions of rows in the long columns of the column file of
// U: open-addressed slots of three integers (column, row, position), column
// 0 marking a free slot, the number of slots a power of two. An entry only
// says where a row was: every answer is checked against the file, so
// entries made stale by moves are harmless.
#pragma once

#include <cstdint>

namespace talvex {

// Position of row r in column c (file positions start..start+len-1 of the
// row indices ir, 1-based) from the index; 0 when the index holds none that
// the file confirms.
int32_t colidx_find(const int32_t* slots, int32_t nslots, const int32_t* ir,
                    int32_t c, int32_t r, int32_t start, int32_t len);
// The slot of column c and row r, null when the index has none.
int32_t* colidx_slot(int32_t* slots, int32_t nslots, int32_t c, int32_t r);
// Record row r of column c at position q, replacing the entry of the same
// column and row; 1 when a new slot was taken, 0 otherwise. The caller keeps
// at least one slot free.
int32_t colidx_put(int32_t* slots, int32_t nslots, int32_t c, int32_t r,
                   int32_t q);

}  // namespace talvex
