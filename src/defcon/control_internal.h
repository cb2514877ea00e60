// Helpers shared by the control-row and control-column routines.
#pragma once

#include <cstdint>

#include "utilities/records.h"
#include "utilities/tmi.h"
#include "utilities/vectors.h"

namespace talvex::controldetail {

// User row and user column of definition k.
inline int32_t def_row(const Talvex_Model_Info& tmi, int32_t k) {
  return tmi.TPI_F->Order2Row(tmi.TPI->LastFulRow + k);
}
inline int32_t def_col(const Talvex_Model_Info& tmi, int32_t k) {
  return tmi.TPI_F->Order2Col(tmi.TPI->LastFulCol + k);
}

// Value of the pivot of definition k: the first element of its defined
// column.
inline double pivot_value(const Talvex_Model_Info& tmi, int32_t k) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  return f.RJac(f.JpC2R(f.Stcl(def_col(tmi, k))));
}

// Reset the marks of the items listed in IndxSeen(1..NumIndx).
inline void clear_seen_marks(const Talvex_Model_Info& tmi) {
  const IView& pattern = tmi.TPI_F->Pattern;
  const IView& seen = tmi.TPI_F->IndxSeen;
  const int32_t n = tmi.TPI->NumIndx;
  for (int32_t k = 1; k <= n; ++k) pattern(seen(k)) = 0;
}

}  // namespace talvex::controldetail
