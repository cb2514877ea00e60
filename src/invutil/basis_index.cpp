// Inverse position indexes of Rwcl and Cbto.
#include "invutil/basis_index.h"

#include <cstdio>
#include <cstdlib>

#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void index_rebuild(const IView& list, const IView& index, int32_t n) {
  const int32_t size = index.size();
  for (int32_t k = n; k >= 1; --k) {
    const int32_t v = list(k);
    if (v >= 1 && v <= size) index(v) = k;
  }
}

int32_t index_find(const IView& list, const IView& index, int32_t n,
                   int32_t v) {
  int32_t k = 0;
  if (v >= 1 && v <= index.size()) {
    const int32_t at = index(v);
    if (at >= 1 && at <= n && list(at) == v) k = at;
  } else {
    k = int_lookup(list, 1, n, v);
  }
#ifdef TALVEX_CHECKS
  // A writer of the list that bypassed the index shows here.
  const int32_t searched = int_lookup(list, 1, n, v);
  if (k != searched) {
    std::fprintf(stderr,
                 "talvex: position index gives %d for value %d where the "
                 "list holds it first at %d\n",
                 k, v, searched);
    std::abort();
  }
#endif
  return k;
}

namespace {

// The indexes true for the lists as they stand.
void basis_index_ready(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.ColIndexOK != 0) return;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  index_rebuild(f.Rwcl, f.ColRow, tim.NumRow);
  index_rebuild(f.Cbto, f.ColPos, tim.NumRow);
  tim.ColIndexOK = 1;
}

}  // namespace

void basis_index_stale(Talvex_Model_Info& tmi) { tmi.TIM->ColIndexOK = 0; }

int32_t basis_row_of(Talvex_Model_Info& tmi, int32_t col) {
  basis_index_ready(tmi);
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  return index_find(f.Rwcl, f.ColRow, tmi.TIM->NumRow, col);
}

int32_t basis_pos_of(Talvex_Model_Info& tmi, int32_t col) {
  basis_index_ready(tmi);
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  return index_find(f.Cbto, f.ColPos, tmi.TIM->NumRow, col);
}

}  // namespace talvex
