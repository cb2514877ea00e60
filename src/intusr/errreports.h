// Reports on single rows, columns and Jacobian elements of the user model,
// and on rows and columns of the internal model, to the host's ErrMsg
// callback.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Characters of the text handed to ErrMsg (blank-padded).
inline constexpr int kErrTextWidth = 80;

// Each routine takes user indices (1-based) and a text of at most 80
// characters (a longer one is cut, a shorter one blank-padded), and calls
// ErrMsg through its checked wrapper; a failing ErrMsg raises the stop level
// (the caller tests it). Fields that do not apply are passed as 0.

// Report on user row `row`: (row, 0, 0).
void reportrowerror_usr(Talvex_Model_Info& tmi, int32_t row,
                        std::string_view text);
// Report on user column `col`: (0, col, 0).
void reportcolumnerror_usr(Talvex_Model_Info& tmi, int32_t col,
                           std::string_view text);
// Report on the Jacobian element of user column `col` and row `row`:
// (row, col, k), k its position in the column-wise Jacobian (Stcl, Rnum),
// 0 when column col has no element in row row.
void reportjacobianerror_usr(Talvex_Model_Info& tmi, int32_t col, int32_t row,
                             std::string_view text);

// Report on the Jacobian element at position k of user column `col` whose
// row is not a row of the model: (0, col, k); col 0 when not known.
void reportelementerror_usr(Talvex_Model_Info& tmi, int32_t col, int32_t k,
                            std::string_view text);
// Report on internal row i: (user row of i, 0, 0).
void reportrowerror_int(Talvex_Model_Info& tmi, int32_t i,
                        std::string_view text);
// Report on internal column j: (0, user column of j, 0); a slack column
// NumCol + i is passed as NumVar + the user row of i.
void reportcolumnerror_int(Talvex_Model_Info& tmi, int32_t j,
                           std::string_view text);

}  // namespace talvex
