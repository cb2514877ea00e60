// Helpers shared by the fills of the removed rows and columns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"

namespace talvex {

struct Talvex_Model_Info;

// One formatted line to the documentation file.
void doc_line(Talvex_Model_Info& tmi, std::string_view format,
              std::initializer_list<FmtArg> items);

// A pre-action of this kind owns the next row of the pre-triangular part.
inline bool preaction_owns_row(int32_t kind) {
  return kind == 1 || (kind >= 3 && kind <= 7) || (kind >= 11 && kind <= 17);
}
// A pre-action of this kind owns the next column of the pre-triangular part.
inline bool preaction_owns_col(int32_t kind) {
  return kind == 1 || kind == 2 || (kind >= 8 && kind <= 10) || kind == 13 ||
         kind == 14 || kind == 18;
}

// Value of the Jacobian element of user row r in user column c; `found` is
// false (and the value 0) when column c has no element in row r.
double row_col_element(const Talvex_Model_Info& tmi, int32_t r, int32_t c,
                       bool& found);

// Sum of a(i, c) * Xmrg(NumVar + i) over the rows i of column c other than
// row `skip` (0: every row).
double column_row_sum(const Talvex_Model_Info& tmi, int32_t c, int32_t skip);

// Row tolerance of the removed rows: TOL_FEAS_MIN before phase 2, else the
// current feasibility tolerance.
double removed_row_tolerance(const Talvex_Model_Info& tmi);

// The user-model vectors listed at the higher trace levels of the fills.
void dump_user_vectors(Talvex_Model_Info& tmi);

}  // namespace talvex
