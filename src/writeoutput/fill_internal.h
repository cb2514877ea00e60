// Helpers shared by the fills of the removed rows and columns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"

namespace talvex {

struct Talvex_Model_Info;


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
