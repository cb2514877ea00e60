// Index maps between the host's numbering (user model) and the internal
// model of the model type set up now, and the section of a row or column
// in the presolve order. Constant-time lookups: no tests, no messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Internal column of user column c; <= 0: pre-triangular, > NumCol: after
// the internal section. No range test.
inline int32_t u2icol(const Talvex_Model_Info& tmi, int32_t c) {
  return tmi.TPI_F->Col2Order(c) - tmi.TPI->NumPreCol;
}
// Internal row of user row r; <= 0: pre-triangular, > NumRow: after the
// internal section. No range test.
inline int32_t u2irow(const Talvex_Model_Info& tmi, int32_t r) {
  return tmi.TPI_F->Row2Order(r) - tmi.TPI->NumPreRow;
}
// User row of internal row i (1..NumRow).
inline int32_t i2urow(const Talvex_Model_Info& tmi, int32_t i) {
  return tmi.TPI_F->Order2Row(i + tmi.TPI->NumPreRow);
}
// User index of internal column j (1..TotCol): a user column for a
// structural column, NumVar + the user row for the slack of an internal row.
inline int32_t i2ucol(const Talvex_Model_Info& tmi, int32_t j) {
  const int32_t ncol = tmi.TIM->NumCol;
  if (j <= ncol) return tmi.TPI_F->Order2Col(j + tmi.TPI->NumPreCol);
  return tmi.TUM->NumVar + i2urow(tmi, j - ncol);
}

// Section text (8 characters) of user row r: "PreTria ", "Internal",
// "Defined ", "PostTria" or "Unknown ", by its position in the row order.
std::string_view rowtype(const Talvex_Model_Info& tmi, int32_t r);
// The same for user column c in the column order.
std::string_view coltype(const Talvex_Model_Info& tmi, int32_t c);

}  // namespace talvex
