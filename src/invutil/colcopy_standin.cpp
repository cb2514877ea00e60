// Stand-in for the column copy of U until the LU update module brings its
// own: a sequential count-and-scatter copy of the U rows (the dense block's
// rows carry their column numbers in the row file like every other row) and
// the removal of the bump-singular columns, without the threaded dense copy
// and its timing lines.
#include <cstdint>

#include "invutil/colcopy.h"
#include "invutil/invutil.h"
#include "lufactor/lu_trace.h"
#include "utilities/dumps.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Remove the entries of column u after its pivot from the column copy and
// from the U rows; false after internal error 153.
bool strip_column(Talvex_Model_Info& tmi, int32_t u) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t s = lf.Cstr(u), len = lf.Clen(u);
  for (int32_t q = s + 1; q < s + len; ++q) {
    const int32_t g = lf.Ir(q);
    lf.Ir(q) = 0;
    const int32_t first = lf.Rstr(g);
    const int32_t last = first + lf.Rlen(g) - 1;
    lf.Rlen(g) -= 1;
    int32_t found = 0;
    for (int32_t e = first + 1; e <= first + lf.Rlen(g); ++e)
      if (lf.Ic(e) == u) {
        found = e;
        break;
      }
    if (found == 0) {
      doc_free(tmi, {"Did not find element. Rstr=", first, " and Rlen=",
                     lf.Rlen(g)});
      for (int32_t e = first; e <= last; ++e)
        doc_free(tmi, {"J=", e, " and Ic=", lf.Ic(e)});
      tvsyse(tmi, 153, true);
      return false;
    }
    lf.Ic(found) = lf.Ic(last);
    f.AUrmat(found) = f.AUrmat(last);
    lf.Ic(last) = 0;
  }
  return true;
}

}  // namespace

void createcolumnu(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int32_t m = tim.NumRow;
  // Count.
  {
    Talvex_LUFactor_F& lf = *tmi.LUF_F;
    int32_t* clen = lf.Clen.base;
    const int32_t* rstr = lf.Rstr.base;
    const int32_t* rlen = lf.Rlen.base;
    const int32_t* ic = lf.Ic.base;
    for (int32_t j = 0; j < m; ++j) clen[j] = 0;
    for (int32_t r = 1; r <= m; ++r) {
      const int32_t s = rstr[r - 1];
      for (int32_t e = s; e < s + rlen[r - 1]; ++e) ++clen[ic[e - 1] - 1];
    }
  }
  int64_t fill = 0;
  for (int32_t j = 1; j <= m; ++j) fill += tmi.LUF_F->Clen(j);
  // Room.
  if (luf.ColUSpace < fill) {
    increase_coluspace(tmi, static_cast<int32_t>(fill), false);
    if (tmi.StopLevel != 0) return;
  }
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // Starts; HelpI holds the next free place of every column.
  luf.ColFileUsed = static_cast<int32_t>(luf.ColUSpace + 1 - fill);
  int32_t* cstr = lf.Cstr.base;
  int32_t* next = f.HelpI.base;
  const int32_t* clen = lf.Clen.base;
  int32_t c = luf.ColFileUsed;
  for (int32_t j = 0; j < m; ++j) {
    cstr[j] = next[j] = c;
    c += clen[j];
  }
  // Clear below the copy and below the U rows.
  int32_t* ir = lf.Ir.base;
  int32_t* ic = lf.Ic.base;
  for (int32_t q = 0; q < luf.ColFileUsed - 1; ++q) ir[q] = 0;
  for (int32_t q = 0; q < luf.U_elefirst - 1; ++q) ic[q] = 0;
  // Scatter the rows by decreasing pivot position: every column gets its
  // pivot first, then its other entries by decreasing position.
  double* uc = lf.Ucmat.base;
  const double* au = f.AUrmat.base;
  const int32_t* rnto = f.Rnto.base;
  const int32_t* rstr = lf.Rstr.base;
  const int32_t* rlen = lf.Rlen.base;
  for (int32_t p = m; p >= 1; --p) {
    const int32_t r = rnto[p - 1];
    const int32_t s = rstr[r - 1];
    for (int32_t e = s; e < s + rlen[r - 1]; ++e) {
      const int32_t col = ic[e - 1];
      const int32_t q = next[col - 1]++;
      ir[q - 1] = r;
      uc[q - 1] = au[e - 1];
    }
  }
  // Strip the bump-singular columns.
  if (tim.Num_Sing <= tim.Num_SingTria) return;
  if (tmi.LOINVL >= 3) {
    doc_fmt(tmi,
            "(' Initial Fill=',I10,', Tria-singular columns=',I6,' Total "
            "singular columns=',I6)",
            {iin.RowFill, tim.Num_SingTria, tim.Num_Sing});
    pp_int(tmi, f.HelpZ, "TIM_F%HelpZ", tim.Num_SingTria,
           tim.Num_Sing - tim.Num_SingTria);
  }
  for (int32_t k = tim.Num_SingTria + 1; k <= tim.Num_Sing; ++k) {
    const int32_t u = f.HelpZ(k);
    f.HelpZ(k) = 0;
    if (lf.Clen(u) > 1) {
      if (!strip_column(tmi, u)) return;
      iin.RowFill -= lf.Clen(u) - 1;
      luf.U_numele -= lf.Clen(u) - 1;
      lf.Clen(u) = 1;
    }
  }
  if (tmi.LOINVL >= 1)
    doc_fmt(tmi,
            "(' Fill reduced to',i10,' after removal of',i7,' singular "
            "columns.')",
            {iin.RowFill, tim.Num_Sing});
}

}  // namespace talvex
