// Stand-in for the column copy of U until the threaded one exists: the same
// copy, built on the calling thread in two passes (count, then scatter).
#include <cstdint>

#include "invutil/colcopy.h"
#include "invutil/invutil.h"
#include "lufactor/lu_trace.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void balancetriar(Talvex_Model_Info& tmi, int32_t, int32_t) {
  tmi.NumThread = 1;
}

void createcolumnu(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_LUFactor& luf = *tmi.LUF;
  const int32_t m = tim.NumRow;
  const int32_t d = luf.Dense_Size;
  {
    Talvex_LUFactor_F& lf = *tmi.LUF_F;
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    for (int32_t j = 1; j <= m; ++j) lf.Clen(j) = 0;
    int64_t fill = 0;
    for (int32_t p = 1; p <= m - d; ++p) {
      const int32_t r = f.Rnto(p);
      fill += lf.Rlen(r);
      for (int32_t e = lf.Rstr(r); e < lf.Rstr(r) + lf.Rlen(r); ++e)
        ++lf.Clen(lf.Ic(e));
    }
    if (d > 0) {
      fill += int64_t{d} * (d + 1) / 2;
      for (int32_t i = 1; i <= d; ++i) lf.Clen(f.Cnto(m - d + i)) += i;
    }
    if (luf.ColUSpace < fill) {
      increase_coluspace(tmi, static_cast<int32_t>(fill), false);
      if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return;
    }
    luf.ColFileUsed = luf.ColUSpace + 1 - static_cast<int32_t>(fill);
  }
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int32_t c = luf.ColFileUsed;
  for (int32_t j = 1; j <= m; ++j) {
    lf.Cstr(j) = c;
    f.HelpI(j) = c;
    c += lf.Clen(j);
  }
  for (int32_t q = 1; q < luf.ColFileUsed; ++q) lf.Ir(q) = 0;
  for (int32_t q = 1; q < luf.U_elefirst; ++q) lf.Ic(q) = 0;
  // Dense block: dense index i is pivot position m + 1 - i.
  for (int32_t i = 1; i <= d; ++i) {
    const int32_t col = f.Cnto(m + 1 - i);
    const int32_t q = f.HelpI(col);
    const int32_t s = lf.Rstr(f.Rnto(m + 1 - i));
    int32_t at = s;
    for (int32_t k = i; k <= d; ++k) {
      if (k > i) at += k;
      lf.Ir(q + k - i) = f.Rnto(m + 1 - k);
      lf.Ucmat(q + k - i) = f.AUrmat(at);
    }
    f.HelpI(col) = q + d - i + 1;
  }
  for (int32_t p = m - d; p >= 1; --p) {
    const int32_t r = f.Rnto(p);
    for (int32_t e = lf.Rstr(r); e < lf.Rstr(r) + lf.Rlen(r); ++e) {
      const int32_t col = lf.Ic(e);
      lf.Ir(f.HelpI(col)) = r;
      lf.Ucmat(f.HelpI(col)) = f.AUrmat(e);
      ++f.HelpI(col);
    }
  }
  if (tim.Num_Sing <= tim.Num_SingTria) return;
  for (int32_t s = tim.Num_SingTria + 1; s <= tim.Num_Sing; ++s) {
    const int32_t u = f.HelpZ(s);
    f.HelpZ(s) = 0;
    const int32_t len = lf.Clen(u);
    for (int32_t q = lf.Cstr(u) + 1; q < lf.Cstr(u) + len; ++q) {
      const int32_t g = lf.Ir(q);
      lf.Ir(q) = 0;
      const int32_t rlen = --lf.Rlen(g);
      const int32_t first = lf.Rstr(g);
      int32_t found = 0;
      for (int32_t e = first + 1; e <= first + rlen; ++e)
        if (lf.Ic(e) == u) found = e;
      if (found == 0) {
        doc_free(tmi, {"Did not find element. Rstr=", first, " and Rlen=",
                       rlen});
        for (int32_t e = first; e <= first + rlen; ++e)
          doc_free(tmi, {"J=", e, " and Ic=", lf.Ic(e)});
        tvsyse(tmi, 153, true);
        return;
      }
      lf.Ic(found) = lf.Ic(first + rlen);
      f.AUrmat(found) = f.AUrmat(first + rlen);
      lf.Ic(first + rlen) = 0;
    }
    if (len > 1) {
      tmi.IIN->RowFill -= len - 1;
      luf.U_numele -= len - 1;
    }
    lf.Clen(u) = 1;
  }
  if (tmi.LOINVL >= 1)
    doc_fmt(tmi,
            "(' Fill reduced to',i10,' after removal of',i7,' singular "
            "columns.')",
            {tmi.IIN->RowFill, tim.Num_Sing});
}

}  // namespace talvex
