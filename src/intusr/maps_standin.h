// Stand-in for the index maps until they are merged.
#pragma once

#include <cstdint>

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// User row of internal row i.
inline int32_t i2urow(Talvex_Model_Info& tmi, int32_t i) {
  return tmi.TPI_F->Order2Row(i + tmi.TPI->NumPreRow);
}
// User column of internal column j; NumVar + user row for a slack.
inline int32_t i2ucol(Talvex_Model_Info& tmi, int32_t j) {
  const int32_t n = tmi.TIM->NumCol;
  if (j <= n) return tmi.TPI_F->Order2Col(j + tmi.TPI->NumPreCol);
  return tmi.TUM->NumVar + i2urow(tmi, j - n);
}

}  // namespace talvex
