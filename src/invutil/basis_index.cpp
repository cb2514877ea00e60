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

constexpr int32_t kRowIndexOK = 1;  // bits of ColIndexOK
constexpr int32_t kPosIndexOK = 2;

// The index of one list true for the list as it stands: rebuilt on the first
// look-up after the factorization, so that a list never looked up costs
// nothing.
void make_ready(Talvex_Model_Info& tmi, const IView& list, const IView& index,
                int32_t bit) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if ((tim.ColIndexOK & bit) != 0) return;
  index_rebuild(list, index, tim.NumRow);
  tim.ColIndexOK |= bit;
}

}  // namespace

void basis_index_stale(Talvex_Model_Info& tmi) { tmi.TIM->ColIndexOK = 0; }

int32_t basis_row_of(Talvex_Model_Info& tmi, int32_t col) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  make_ready(tmi, f.Rwcl, f.ColRow, kRowIndexOK);
  return index_find(f.Rwcl, f.ColRow, tmi.TIM->NumRow, col);
}

int32_t basis_pos_of(Talvex_Model_Info& tmi, int32_t col) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  make_ready(tmi, f.Cbto, f.ColPos, kPosIndexOK);
  return index_find(f.Cbto, f.ColPos, tmi.TIM->NumRow, col);
}

}  // namespace talvex
