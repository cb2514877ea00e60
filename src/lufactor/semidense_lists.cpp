// Services the bump driver relies on from the semi-dense phase: the list
// rebuild of the semi-dense switch and the dense-block shape and lists.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "invutil/basis_change.h"
#include "lufactor/bump_trace.h"
#include "lufactor/lufactor.h"
#include "intusr/errreports.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "matrix/vecops.h"
#include "utilities/memory.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Shapes the size of Mmat into a nearly square block whose rows times columns never exceed that
// size; the remainder stays unused. An empty Mmat gives one row and no columns.
void define_mmat_rows(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int32_t s = tmi.IIN_F->Mmat.size();
  int32_t r = static_cast<int32_t>(std::sqrt(static_cast<float>(s)) + 0.5f);
  // From 25 up, the row count goes to the nearest multiple of 8, halves upward: size 900 gives 30,
  // then 34 & ~7 = 32 rows and 900 / 32 = 28 columns.
  if (r >= 25) r = (r + 4) & ~7;
  r = std::max(r, 1);
  bs.Mmat_Rows = r;
  bs.Mmat_Cols = s / r;
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Define_Mmat_Rows: New Mmat_Rows=", bs.Mmat_Rows,
                   " and Mmat_Cols=", bs.Mmat_Cols});
  }
  // Max_Mmat never shrinks here, so the lists stay long enough for either dimension of earlier
  // shapes too.
  iin.Max_Mmat = std::max({iin.Max_Mmat, bs.Mmat_Rows, bs.Mmat_Cols});
  if (iin.Len_Lists >= iin.Max_Mmat) return;
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Define_Mmat_Rows: Insufficient length in Clin, Clol, "
                   "Rlin, Rlol, Lisr, and Lisc."});
  }
  increase_lists(tmi, bs);
}

void increase_lists(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const int32_t l = iin.Len_Lists;
  // Doubles the lists but stops at NumRow, unless Max_Mmat needs more. With l=100, NumRow=150 and
  // Max_Mmat=120 the increase is max(50, 20) = 50.
  const int32_t n = std::max(std::min(l, tmi.TIM->NumRow - l), iin.Max_Mmat - l);
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Increasing Clin, Clol, Lngc, Rlin, Rlol, Lngr, Lisr, and "
                   "Lisc by", n});
    doc_free(tmi, {"Original length=", ii.Clol.size(), " and new length=",
                   ii.Clol.size() + n});
    doc_free(tmi, {"RowLft=", bs.Rowlft, " and Max_Mmat=", iin.Max_Mmat});
    if (tmi.ThreadS >= 2) {
      doc_free(tmi, {"Extra factor for Rlin to handle threads=", tmi.ThreadS});
    }
  }
  increase_ivec(tmi, iin::Rlin, n);
  increase_int(tmi, iin::Rlol, n);
  increase_log(tmi, iin::Lngr, n);
  increase_int(tmi, iin::Lisr, n);
  increase_int(tmi, iin::Lisc, n);
  increase_ivec(tmi, iin::Clin, n);
  increase_int(tmi, iin::Clol, n);
  increase_log(tmi, iin::Lngc, n);
  // On failure Len_Lists keeps its old value, so the next define_mmat_rows call still sees the
  // shortage and tries again.
  if (tmi.AllocOK != 0) {
    iin.Len_Lists = ii.Lisc.size();
  } else if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Failure attempting to increase Clin etc by", n,
                   " elements."});
  }
}

// Moves the remaining columns and rows into the count lists, the only lists select_pivot_d
// searches. The argument first is a pivot position, mapped through Cnto and Rnto.
void switch_to_semidense(Talvex_Model_Info& tmi, BumpState& bs,
                         int32_t first) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tmi.TIM->NumRow;
  if (tmi.LOINVL >= 1) {
    doc_free(tmi, {"Switching to semi-dense mode. Indx=", bs.Piv_Indx,
                   " Rows left=", bs.Rowlft});
  }
  for (int32_t m = tmi.IIN->MarkBad; m >= 1; --m) {
    // The head is read afresh on each turn, as the removal changes it.
    while (ii.Stmc(m) != 0) {
      const int32_t c = ii.Stmc(m);
      remove_col_from_m_head(tmi, bs, c, m);
      store_col_in_c_list(tmi, bs, c, lf.Clen(c));
      if (tmi.StopLevel != 0) return;
    }
  }
  for (int32_t j = first; j <= n; ++j) {
    const int32_t c = tf.Cnto(j);
    if (ii.Mcex(c) != 0) compres_uncompressed_col(tmi, bs, c);
    if (tmi.StopLevel != 0) return;
  }
  for (int32_t i = first; i <= n; ++i) {
    const int32_t r = tf.Rnto(i);
    // This test must come before the semi-dense search, where search_rows stores pivot counters in
    // Mrow.
    if (ii.Mrow(r) != 0) {
      remove_row_from_list(tmi, bs, r);
      store_row_in_c_list(tmi, bs, r, lf.Rlen(r));
    }
  }
  // Set last, so a stop in the loops above returns without switching the mode.
  bs.Semi_Dense = true;
}

}  // namespace talvex
