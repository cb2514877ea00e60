// Growth of the factor storage, the room test of the LU update and the
// row-start helper. Growth routines at least double the smallest array they
// manage and bring RowUSpace, ColASpace and ColUSpace up to date; a failure
// clears AllocOK (the caller tests it) and changes no space count.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Grow the L file (Lmat, Lrow, Lpiv) to at least n entries.
void increase_lspace(Talvex_Model_Info& tmi, int32_t n);
// Grow Ir and Ucmat to at least n; copy false: old contents may be lost.
void increase_coluspace(Talvex_Model_Info& tmi, int32_t n, bool copy);
// Grow the column file (Ir, C2rp, R2cp) to at least n, keeping contents.
// files_only (inside a factorization): keep only the column file
// 1..ColFileUsed and the row-file pointers 1..RowFileUsed; the free room
// behind them is not copied.
void increase_aspace(Talvex_Model_Info& tmi, int32_t n,
                     bool files_only = false);
// Grow the row file (AUrmat, Ic) to at least n, keeping contents; the U
// rows move to the new top with U_elefirst, U_triafirst and their Rstr.
// files_only: keep only the column-file values, the row file and the U
// rows; the free room between them is not copied.
void increase_uspace(Talvex_Model_Info& tmi, int32_t n,
                     bool files_only = false);
// true when one more LU update fits into the factor storage.
bool lu_update_space(Talvex_Model_Info& tmi);
// starts(i) = starts2(i) = first + sum of lengths(1..i-1), i = 1..m.
void len2start(const IView& lengths, IView& starts, IView& starts2, int32_t m,
               int32_t first);

}  // namespace talvex
