// The pivot order of the factorization: the claim of one position by a
// pivot and the check that the four permutation arrays agree.
#include "utilities/output.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrPermutation = 110;

// Swap `item` into position x of the pair (nto: position -> item, otn:
// item -> position); the item that held x takes item's old position.
inline void claim(const IView& nto, const IView& otn, int32_t x, int32_t item) {
  const int32_t other = nto(x);
  if (other == item) return;
  const int32_t p = otn(item);
  otn(other) = p;
  otn(item) = x;
  nto(p) = other;
  nto(x) = item;
}

// Check one pair; false after reporting the first fault.
bool check_pair(Talvex_Model_Info& tmi, const IView& otn, const IView& nto,
                bool rows, int32_t indx) {
  const int32_t n = tmi.TIM->NumRow;
  const int32_t blkstr = tmi.LUF->NumTria + 1;
  const char* otn_name = rows ? "TIM_F%Rotn" : "TIM_F%Cotn";
  const char* nto_name = rows ? "TIM_F%Rnto" : "TIM_F%Cnto";
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t p = otn(i);
    if (p < 1 || p > n) {
      doc_free(tmi, {rows ? "Row permuation out of range. TIM_F%Rotn("
                          : "Col permuation out of range. TIM_F%Cotn(",
                     i, ")=", p});
      doc_free(tmi, {"Blkstr=", blkstr, " Blkend=", n});
      ps_int(tmi, otn, otn_name, n);
      tvsyse(tmi, kErrPermutation, true);
      return false;
    }
    if (nto(p) != i) {
      doc_free(tmi, {rows ? "Inconsistent row permutation in row"
                          : "Inconsistent column permutation in column",
                     i, " Indx=", indx});
      doc_free(tmi, {"Blkstr=", blkstr, " Blkend=", n,
                     rows ? " Rotn=" : " Cotn=", p,
                     rows ? " Rnto=" : " Cnto=", nto(p)});
      ps_int(tmi, otn, otn_name, n);
      ps_int(tmi, nto, nto_name, n);
      tvsyse(tmi, kErrPermutation, true);
      return false;
    }
  }
  return true;
}

}  // namespace

void update_perm(Talvex_Model_Info& tmi, const BumpState& bs) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  claim(f.Rnto, f.Rotn, bs.Piv_Indx, bs.Piv_Row);
  claim(f.Cnto, f.Cotn, bs.Piv_Indx, bs.Piv_Col);
}

void test_permutations(Talvex_Model_Info& tmi, const BumpState&,
                       int32_t indx) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (!check_pair(tmi, f.Rotn, f.Rnto, true, indx)) return;
  check_pair(tmi, f.Cotn, f.Cnto, false, indx);
}

}  // namespace talvex
