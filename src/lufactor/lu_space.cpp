// Room before each pivot: the switch to the dense phase when the rest of
// the bump is dense enough, and room in the L file, the dense block, its
// lists and the row and column files (compressing first, growing only
// when compression does not free enough).
#include <algorithm>
#include <cstdint>

#include "invutil/invutil.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

bool stopped(const Talvex_Model_Info& tmi) { return tmi.StopLevel != 0; }

// A request of `need` elements for array `name` (now `have` long) fits
// 32-bit indexing; a larger one cannot be held: it is reported as a memory
// failure of `routine` and the solve stops. false for a request too large.
bool fits_int32(Talvex_Model_Info& tmi, const char* routine, const char* name,
                int64_t need, int64_t have) {
  if (need <= INT32_MAX) return true;
  insufficientmemory(tmi, routine, name, kRequestIncrease, need - have,
                     kAllocatorFailed);
  if (tmi.StopLevel == 0) tmi.raise_stop(96);
  return false;
}

// Grow the L file to at least need entries.
bool l_room(Talvex_Model_Info& tmi, int64_t need) {
  const int64_t have = tmi.LUF_F->Lmat.size();
  if (have >= need) return true;
  if (!fits_int32(tmi, "Increase_LSpace", "LUF%Lmat", need, have)) return false;
  increase_lspace(tmi, static_cast<int32_t>(need));
  return !stopped(tmi);
}

// Grow the row file (U rows at its top) to at least need entries.
bool u_room(Talvex_Model_Info& tmi, int64_t need) {
  if (!fits_int32(tmi, "Increase_USpace", "LUF%Ic", need, tmi.LUF->RowUSpace))
    return false;
  increase_uspace(tmi, static_cast<int32_t>(need), true);
  return true;
}

// Grow the dense block to at least need elements.
bool mmat_room(Talvex_Model_Info& tmi, BumpState& bs, int64_t need) {
  if (!fits_int32(tmi, "increase_rvec", "IIN%Mmat", need,
                  tmi.IIN_F->Mmat.size()))
    return false;
  increase_mmat(tmi, bs, static_cast<int32_t>(need));
  return true;
}

// The compression and growth of file_room, out of line: almost every pivot
// finds room at once and should not pay for this frame.
[[gnu::noinline]] bool make_file_room(Talvex_Model_Info& tmi, BumpState& bs,
                                      bool rows, int64_t g, double fill,
                                      int64_t& k) {
  Talvex_LUFactor& luf = *tmi.LUF;
  int32_t& used = rows ? luf.RowFileUsed : luf.ColFileUsed;
  double t0 = 0.0;
  if (tmi.LOINVL >= 2) {
    if (rows) {
      doc_free(tmi, {"Before row compression in LU_Space: RowFileUsed=",
                     luf.RowFileUsed, " U_elefirst =", luf.U_elefirst,
                     " and ColASpace=", luf.ColASpace});
    } else {
      doc_free(tmi, {"Before col compression in LU_Space: ColFileUsed=",
                     luf.ColFileUsed, " ColASpace=", luf.ColASpace,
                     " and U_elefirst=", luf.U_elefirst});
    }
    doc_free(tmi, {"MarkBest=", bs.MarkBest, " Piv_Indx=", bs.Piv_Indx,
                   " Rowlft=", bs.Rowlft, " and Factor=", g});
    if (!rows) doc_free(tmi, {"Len_Piv_Row=", bs.Len_Piv_Row});
    t0 = tvclck(tmi);
  }
  const int32_t old = used;
  if (rows) {
    compres_rows(tmi, bs);
  } else {
    compres_cols(tmi, bs);
  }
  if (tmi.LOINVL >= 2) {
    doc_fmt(tmi,
            rows ? "('New RowfileUsed=',I10,' Compression time=',F10.3,"
                   "' Seconds.')"
                 : "('New ColFileUsed=',I10,' Compression time=',F10.3,"
                   "' Seconds.')",
            {used, tvclck(tmi) - t0});
  }
  const int64_t e = static_cast<int64_t>(used + fill + bs.Rowlft);
  if (e > luf.ColASpace ||
      static_cast<float>(used) > 0.6f * static_cast<float>(old)) {
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"Increase_ASpace: High=", e, " ColASpace=", luf.ColASpace});
    }
    if (!fits_int32(tmi, "Increase_ASpace", "IIN%C2rp", e, luf.ColASpace))
      return false;
    increase_aspace(tmi, static_cast<int32_t>(e), true);
    if (tmi.AllocOK == 0) return false;
  }
  const int64_t r =
      static_cast<int64_t>(luf.U_elefirst) - bs.Len_Piv_Row * g;
  if (e >= r || r <= 2 * static_cast<int64_t>(used)) {
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"Increase_Uspace: High=", e, " Low=", r});
    }
    if (!u_room(tmi, e + luf.RowUSpace - r)) return false;
    if (tmi.AllocOK == 0) return false;
  }
  k = std::min(static_cast<int64_t>(luf.U_elefirst) - bs.Len_Piv_Row * g,
               static_cast<int64_t>(luf.ColASpace) - 1);
  return true;
}

// Compress the row file (rows true) or the column file when the room for
// the coming pivots runs into the limit k; grow when compression does not
// free enough. false after a failed growth.
inline bool file_room(Talvex_Model_Info& tmi, BumpState& bs, bool rows,
                      int64_t g, int64_t& k) {
  const Talvex_LUFactor& luf = *tmi.LUF;
  const double fill = static_cast<double>(g) * bs.MarkBest * tmi.RVLUFC;
  const int32_t used = rows ? luf.RowFileUsed : luf.ColFileUsed;
  const double n = used + fill + bs.Rowlft;
  if (n < static_cast<double>(k)) return true;
  return make_file_room(tmi, bs, rows, g, fill, k);
}

}  // namespace

void lu_space(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int32_t lpr = bs.Len_Piv_Row;
  const int32_t lpc = bs.Len_Piv_Col;
  const int64_t nele = static_cast<int64_t>(iin.Bump_Nz) + iin.RowFill -
                       (static_cast<int64_t>(luf.U_triafirst) - luf.U_elefirst) -
                       (static_cast<int64_t>(luf.LFileUsed) - luf.LFileIni);
  // The dense decision.
  float density = 0.0f;
  bool dense = false;
  if (bs.Dense_On) {
    dense = true;
  } else if (lpr > 2 && lpc > 2) {
    density = static_cast<float>(nele) / static_cast<float>(bs.Rowlft) /
              static_cast<float>(bs.Rowlft);
    if (bs.Rowlft < tmi.LFSLIM) {
      dense = bs.Rowlft >= 8 && density > 0.99f;
    } else {
      dense = density > tmi.RVDLIM * tmi.ThreadFactor;
    }
  }
  bs.Dense_Flag = dense;
  if (dense) {
    if (!bs.Semi_Dense) {
      switch_to_semidense(tmi, bs, bs.Piv_Indx);
      bs.Semi_Dense_Indx = bs.Piv_Indx;
      if (stopped(tmi)) return;
    }
    iin.Max_Mmat = std::max({iin.Max_Mmat, lpr, lpc});
    const int64_t rl = bs.Rowlft;
    tmi.IIN->MarkHigh = static_cast<int32_t>(std::min<int64_t>(rl * rl, INT32_MAX));
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"LU_Space: Dense. Nele=", nele, " Rowlft=", bs.Rowlft,
                     " Density=", density});
      doc_free(tmi, {"LU_Space: LFileUsed=", luf.LFileUsed, " size(Lmat)=",
                     tmi.LUF_F->Lmat.size(), " Needed=", rl * (rl - 1) / 2});
    }
    if (!l_room(tmi, rl * (rl - 1) / 2 + luf.LFileUsed)) return;
    const int64_t need_u = rl * (rl + 1) / 2 + luf.RowFileUsed;
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"LU_Space: RowFileUsed=", luf.RowFileUsed, " Needed=",
                     need_u, " RowUspace=", luf.RowUSpace});
    }
    if (luf.RowUSpace < need_u) {
      if (!u_room(tmi, need_u) || stopped(tmi)) return;
    }
    const int64_t d = 8 * ((rl + 7) / 8);
    bs.Ld = static_cast<int32_t>(d);
    if (tmi.IIN_F->Mmat.size() < d * d) {
      if (!mmat_room(tmi, bs, d * d) || stopped(tmi)) return;
    }
    iin.Max_Mmat = std::max(iin.Max_Mmat, bs.Ld);
  } else {
    const int64_t g = std::min(bs.Rowlft, 5);
    iin.Max_Mmat = std::max({iin.Max_Mmat, lpr, lpc});
    if (!l_room(tmi, lpc * g + luf.LFileUsed)) return;
    if (lpr >= 2 && lpc >= 2) {
      const int64_t need =
          std::min<int64_t>(lpr + g + 7, bs.Rowlft + 7) *
          std::min<int64_t>(lpc + g + 7, bs.Rowlft + 7);
      if (tmi.IIN_F->Mmat.size() < need) {
        if (tmi.LOINVL >= 2) {
          doc_free(tmi, {"LU_Space: Mmat-Space needed=", need});
          doc_free(tmi, {"Len_Piv_Row=", lpr, ", Len_Piv_Col=", lpc,
                         ", Factor=", g, ", Rowlft=", bs.Rowlft});
        }
        if (!mmat_room(tmi, bs, need) || stopped(tmi)) return;
      }
      iin.Max_Mmat = std::max<int32_t>(
          iin.Max_Mmat,
          static_cast<int32_t>(std::min<int64_t>(g + std::max(lpr, lpc) + 1, bs.Rowlft)));
    }
    int64_t k = std::min(static_cast<int64_t>(luf.U_elefirst) - lpr * g,
                         static_cast<int64_t>(luf.ColASpace) - 1);
    if (!file_room(tmi, bs, true, g, k)) return;
    if (!file_room(tmi, bs, false, g, k)) return;
  }
  if (iin.Len_Lists < iin.Max_Mmat) {
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"LU_Space: Insufficient length in Clin, Clol, Rlin, Rlol, "
                     "Lisr, and Lisc."});
    }
    increase_lists(tmi, bs);
  }
}

void increase_mmat(Talvex_Model_Info& tmi, BumpState& bs, int32_t n) {
  const int32_t m = tmi.IIN_F->Mmat.size();
  const int32_t by = std::max(n - m, m);
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Increasing Mmat and Ucmat by", by});
    doc_free(tmi, {"Original length=", m, " and new length=", m + by});
  }
  increase_rvec(tmi, iin::Mmat, by);
  if (tmi.AllocOK == 0) {
    if (tmi.LOINVL >= 2) {
      doc_free(tmi, {"Failure attempting to increase Mmat and Ucmat by", by,
                     " elements."});
    }
    return;
  }
  tmi.LUF->ColUSpace = std::min(tmi.LUF_F->Ir.size(), tmi.IIN_F->Mmat.size());
  define_mmat_rows(tmi, bs);
}

}  // namespace talvex
