// Presolve of the user model.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Names of the presolve results, Return_Code -1..7 at index code + 1,
// 24 characters each, blank-padded.
extern const char* const tpi_ret_text[9];

// By presolve result -1..7 at index code + 1: 1 for the infeasible
// outcomes (codes 1, 3 and 5).
extern const int8_t tpi_infeas_stop[9];

// Presolve result `code` is an infeasible outcome (1, 3 or 5).
bool tpi_infeasible(int32_t code);

// Name of presolve result `code`; "Unknown" for a code outside -1..7.
const char* tpi_ret_name(int32_t code);

// Presolve the user model: fill the row and column orders and the sizes of
// their parts, and set Return_Code (0: the iterative solve must follow).
void preproc(Talvex_Model_Info& tmi);

}  // namespace talvex
