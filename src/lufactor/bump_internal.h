// Helpers shared by the files of the bump services: documentation lines,
// the internal-error exit and the clamping of Markowitz counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "lufactor/bump_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex::bumpdetail {


// A fatal internal error of the factorization.
inline void fail(Talvex_Model_Info& tmi, int number) {
  tvsyse(tmi, number, true);
}

// A Markowitz count or bound computed in 64 bits: counts from MarkLarge up
// share one list, so they are kept at MarkLarge (and never reach the marker
// of a column without an eligible element).
inline int32_t clamp_key(const Talvex_Model_Info& tmi, int64_t v) {
  return static_cast<int32_t>(
      std::min<int64_t>(v, static_cast<int64_t>(tmi.IIN->MarkLarge)));
}

// (a - 1)(b - 1)-style products in 64 bits, clamped as above.
inline int32_t mark_product(const Talvex_Model_Info& tmi, int64_t a,
                            int64_t b) {
  return clamp_key(tmi, a * b);
}

// Capacity of the active files: positions below the U rows and inside the
// column file.
inline int32_t active_capacity(const Talvex_Model_Info& tmi) {
  return std::min(tmi.LUF->U_elefirst - 1, tmi.LUF->ColASpace);
}

}  // namespace talvex::bumpdetail

namespace talvex::bumpdetail {

// Move one element of the column file from position a to b (index, value
// and cross pointers).
inline void move_col_ele(Talvex_Model_Info& tmi, int32_t a, int32_t b) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  RView& amat = tmi.TIM_F->AUrmat;
  lf.Ir(b) = lf.Ir(a);
  amat(b) = amat(a);
  wf.C2rp(b) = wf.C2rp(a);
  wf.R2cp(wf.C2rp(b)) = b;
}

// Move one element of the row file from position a to b.
inline void move_row_ele(Talvex_Model_Info& tmi, int32_t a, int32_t b) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  lf.Ic(b) = lf.Ic(a);
  wf.R2cp(b) = wf.R2cp(a);
  wf.C2rp(wf.R2cp(b)) = b;
}

}  // namespace talvex::bumpdetail
