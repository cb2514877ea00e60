// Growth of the factor storage (L file, column file, column copy of U, row
// file with the U rows at its top), the room test of the LU update and the
// row-start helper.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "invutil/invutil.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// A trace line of the growth routines (documentation file, LOINVL >= 2).
void trace(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  if (tmi.LOINVL < 2) return;
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

// Target length max(2 m, n), raised to a multiple of `align`; a target
// beyond 2^31 - 1 saturates at the largest multiple of `align` below it.
// Returns 0, after reporting a memory failure for `name`, when the
// saturated target cannot grow the smallest array m.
int32_t growth_target(Talvex_Model_Info& tmi, int64_t m, int64_t n,
                      int64_t align, const char* routine, const char* name) {
  int64_t t = std::max(2 * m, n);
  t = (t + align - 1) / align * align;
  if (t > kMaxInt32) {
    t = kMaxInt32 / align * align;
    if (t <= m || t < n) {
      if (tmi.AllocOK != 0)
        insufficientmemory(tmi, routine, name, kRequestIncrease,
                           std::max(2 * m, n) - m, kAllocatorFailed);
      return 0;
    }
  }
  return static_cast<int32_t>(t);
}

// Grow an array to t elements when it is shorter.
void grow_to(Talvex_Model_Info& tmi, IntMember m, int32_t t, bool keep = true) {
  const int32_t n = member_slot(tmi, m).view->n;
  if (n < t) increase_int(tmi, m, t - n, keep);
}

void grow_to(Talvex_Model_Info& tmi, RvecMember m, int32_t t,
             bool keep = true) {
  const int32_t n = member_slot(tmi, m).view->n;
  if (n < t) increase_rvec(tmi, m, t - n, keep);
}

// Grow an array to t elements when it is shorter, keeping the parts k.
void grow_to(Talvex_Model_Info& tmi, IntMember m, int32_t t,
             const GrowKeep& k) {
  const int32_t n = member_slot(tmi, m).view->n;
  if (n < t) increase_int_kept(tmi, m, t - n, k);
}

void grow_to(Talvex_Model_Info& tmi, RvecMember m, int32_t t,
             const GrowKeep& k) {
  const int32_t n = member_slot(tmi, m).view->n;
  if (n < t) increase_rvec_kept(tmi, m, t - n, k);
}

// ColASpace and ColUSpace from the present lengths.
void set_column_spaces(Talvex_Model_Info& tmi) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  tmi.LUF->ColASpace = std::min({lf.Ir.n, wf.R2cp.n, wf.C2rp.n});
  tmi.LUF->ColUSpace = std::min(lf.Ir.n, lf.Ucmat.n);
}

}  // namespace

void increase_lspace(Talvex_Model_Info& tmi, int32_t n) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  trace(tmi,
        {"Increasing structure for L-factor Lmat, Lrow, and Lpiv to at least",
         n});
  trace(tmi, {"Original length Lmat=", lf.Lmat.n});
  const int32_t t =
      growth_target(tmi, lf.Lmat.n, n, 1, "Increase_LSpace", "LUF%Lmat");
  if (t > 0) {
    grow_to(tmi, luf::Lmat, t);
    grow_to(tmi, luf::Lrow, t);
    grow_to(tmi, luf::Lpiv, t);
  }
  if (tmi.AllocOK == 0) {
    trace(tmi, {"Failure when attempting to increase Lmat, Lrow, and Lpiv"});
    return;
  }
  trace(tmi, {"Adjusted length of Lmat, Lrow, and Lpiv=", lf.Lmat.n});
}

void increase_coluspace(Talvex_Model_Info& tmi, int32_t n, bool copy) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  trace(tmi, {"Increasing Column structure for U-factor Ir and Ucmat to at "
              "least",
              n, " Copy=", copy});
  trace(tmi, {"Original length Ir=", lf.Ir.n, " and Ucmat=", lf.Ucmat.n});
  const int32_t t = growth_target(tmi, std::min(lf.Ir.n, lf.Ucmat.n), n, 1,
                                  "Increase_ColUSpace", "LUF%Ir");
  if (t > 0) {
    grow_to(tmi, luf::Ir, t, copy);
    grow_to(tmi, luf::Ucmat, t, copy);
  }
  if (tmi.AllocOK == 0) {
    trace(tmi, {"Failure when attempting to increase Ir and Ucmat"});
    return;
  }
  set_column_spaces(tmi);
  trace(tmi, {"Adjusted length Ir=", lf.Ir.n, " and Ucmat=", lf.Ucmat.n});
  trace(tmi, {"ColASpace=", lu.ColASpace, " and ColUSpace=", lu.ColUSpace});
}

void increase_aspace(Talvex_Model_Info& tmi, int32_t n, bool files_only) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  trace(tmi, {"Increasing Inversion Column structure Ir, C2rp, and R2cp."});
  trace(tmi, {"Original length Ir=", lf.Ir.n, " C2rp=", wf.C2rp.n,
              " and R2cp=", wf.R2cp.n});
  trace(tmi, {"Size(UCmat)", lf.Ucmat.n});
  const int32_t t =
      growth_target(tmi, std::min({lf.Ir.n, wf.C2rp.n, wf.R2cp.n}), n, 1,
                    "Increase_ASpace", "IIN%C2rp");
  if (t > 0 && files_only) {
    // C2rp follows the column file, R2cp the row file.
    grow_to(tmi, luf::Ir, t, GrowKeep{lu.ColFileUsed});
    grow_to(tmi, iin::C2rp, t, GrowKeep{lu.ColFileUsed});
    grow_to(tmi, iin::R2cp, t, GrowKeep{lu.RowFileUsed});
  } else if (t > 0) {
    grow_to(tmi, luf::Ir, t);
    grow_to(tmi, iin::C2rp, t);
    grow_to(tmi, iin::R2cp, t);
  }
  if (tmi.AllocOK == 0) {
    trace(tmi, {"Failure when attempting to increase Ir, C2rp, and R2cp"});
    return;
  }
  set_column_spaces(tmi);
  trace(tmi, {"Adjusted length Ir=", lf.Ir.n, " C2rp=", wf.C2rp.n,
              " and R2cp=", wf.R2cp.n});
  trace(tmi, {"ColASpace=", lu.ColASpace, " and ColUSpace=", lu.ColUSpace});
}

void increase_uspace(Talvex_Model_Info& tmi, int32_t n, bool files_only) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  RView& amat_v = tmi.TIM_F->AUrmat;
  const int32_t old_space = lu.RowUSpace;
  const int32_t first = lu.U_elefirst;
  trace(tmi, {"Increasing Aurmat and Ic."});
  trace(tmi, {"Original length of Aurmat=", amat_v.n, " and Ic=", lf.Ic.n});
  const int32_t t = growth_target(tmi, std::min(amat_v.n, lf.Ic.n), n, 8,
                                  "Increase_USpace", "LUF%Ic");
  // The U rows go to the new top; the free room opens below them. With
  // files_only a growth that copies puts them there at once and leaves
  // the free room out; otherwise they move after the growth.
  const int32_t d = t > 0 ? std::min(std::max(amat_v.n, t), std::max(lf.Ic.n, t)) -
                                old_space
                          : 0;
  bool amat_moved = false;
  bool ic_moved = false;
  if (t > 0 && files_only) {
    const int32_t amat_n = amat_v.n;
    const int32_t ic_n = lf.Ic.n;
    grow_to(tmi, tim::AUrmat, t,
            GrowKeep{std::min(lu.ColFileUsed, first - 1), first, old_space, d});
    grow_to(tmi, luf::Ic, t,
            GrowKeep{std::min(lu.RowFileUsed, first - 1), first, old_space, d});
    amat_moved = amat_n < t;
    ic_moved = ic_n < t;
  } else if (t > 0) {
    grow_to(tmi, tim::AUrmat, t);
    grow_to(tmi, luf::Ic, t);
  }
  if (tmi.AllocOK == 0) {
    trace(tmi, {"Failure when attempting to increase Amat and Ic."});
    return;
  }
  lu.RowUSpace = std::min(amat_v.n, lf.Ic.n);
  trace(tmi, {"Adjusted length of Aurmat=", amat_v.n, " and Ic=", lf.Ic.n,
              " RowUSpace=", lu.RowUSpace});
  if (d == 0) return;
  if (old_space >= first) {
    if (!amat_moved) move_up_rvec(tmi, tim::AUrmat, first, old_space, d);
    if (!ic_moved) move_up_int(tmi, luf::Ic, first, old_space, d);
  }
  const int32_t rows = std::min(tmi.TIM->NumRow, lf.Rstr.n);
  int32_t* rstr = lf.Rstr.base;
  for (int32_t i = 0; i < rows; ++i) {
    if (rstr[i] >= first) rstr[i] += d;
  }
  lu.U_elefirst = first + d;
  lu.U_triafirst += d;
}

bool lu_update_space(Talvex_Model_Info& tmi) {
  const Talvex_LUFactor& lu = *tmi.LUF;
  const int64_t rows = tmi.TIM->NumRow;
  const int64_t l_used = lu.LFileUsed;
  const int64_t u_used = lu.U_numele;
  if (l_used + rows > tmi.LUF_F->Lmat.n) return false;
  if (u_used + rows > tmi.TIM_F->AUrmat.n) return false;
  if (l_used + u_used > 2 * (static_cast<int64_t>(lu.U_numini) + lu.LFileIni))
    return false;
  return tmi.TIM->Cnt_InvUpd < tmi.LFNUPD;
}

void len2start(const IView& lengths, IView& starts, IView& starts2, int32_t m,
               int32_t first) {
  int64_t pos = first;
  for (int32_t i = 1; i <= m; ++i) {
    starts(i) = static_cast<int32_t>(pos);
    starts2(i) = static_cast<int32_t>(pos);
    pos += lengths(i);
  }
}

}  // namespace talvex
