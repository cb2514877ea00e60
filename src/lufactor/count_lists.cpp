// Count lists and Markowitz lists of the bump: filing and unfiling rows and
// columns, column maxima, exact and lazy Markowitz counts, refiling after a
// pivot and the enlargement of the Markowitz lists. Also the start values
// of the shared bump state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_trace.h"
#include "utilities/memory.h"

namespace talvex {

using namespace bumpdetail;

namespace {

// Also the least relative size that counts beside a column maximum: col_max sets Clmin from it.
constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52

// The smallest prime at least q (q odd), by trial division with odd
// divisors; candidates up to 8 are taken as they are.
int64_t odd_prime_from(int64_t q) {
  // The result for q up to 8 rests on q being odd: 3, 5 and 7 are prime already.
  if (q <= 8) return q;
  // Steps of 2 keep c odd, so even divisors need no test. From q = 15 the loop drops 15 at d = 3,
  // then takes 17, because 5 * 5 is already above 17.
  for (int64_t c = q;; c += 2) {
    bool prime = true;
    for (int64_t d = 3; d * d <= c; d += 2) {
      if (c % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return c;
  }
}

}  // namespace

// Must run after NumTria is known and before any filing: the whole state is reset first, then the
// bump is sized as the rows left after the triangle. With 100 rows and NumTria 60, Rowlft is 40
// and the first pivot position is 61. Mark_Accept falls towards 1 as LFDLIM grows; an LFDLIM of 4
// gives 1.25.
void bump_state_start(Talvex_Model_Info& tmi, BumpState& bs) {
  bs = BumpState{};
  const int32_t rows = tmi.TIM->NumRow;
  const int32_t tria = tmi.LUF->NumTria;
  bs.Rowlft = rows - tria;
  bs.Bump_Rows = rows - tria;
  bs.Piv_Indx = tria + 1;
  bs.L_Droptol = std::max(tmi.RTMINA, kEps52);
  bs.MIN_CC_List = tmi.IIN_F->Stcc.n;
  bs.MIN_RC_List = tmi.IIN_F->Stcr.n;
  bs.Min_M_InList = tmi.IIN->MarkBad;
  bs.Mark_Accept = 1.0 + 1.0 / static_cast<double>(tmi.LFDLIM);
  bs.MaxDecC = rows;
  bs.MaxDecR = rows;
  bs.Last_Check_Indx = bs.Piv_Indx;
  tmi.IIN->MarkHigh = 0;
  tmi.IIN->RowFill = 0;
  tmi.LUF->LFileIni = tmi.LUF->LFileUsed;
  tmi.TIM->Max_UFac = 1.0;
}

// ---- filing

// ---- unfiling

// ---- column maxima and Markowitz counts

void col_max(Talvex_Model_Info& tmi, BumpState& bs, int32_t j) {
  // Clok(j) = 1 marks the maximum as known, which spares the scans below a second pass. Clmin(j)
  // can only rise here, so a smaller new maximum does not lower it. An empty column gets Clmx 0.
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t start = tmi.LUF_F->Cstr(j);
  const int32_t len = tmi.LUF_F->Clen(j);
  const double* a = tmi.TIM_F->AUrmat.base;
  wf.Clok(j) = 1;
  bs.Num_Clmx += 1;
  bs.Ele_Clmx += len;
  double big = 0.0;
  for (int32_t p = start; p < start + len; ++p)
    big = std::max(big, std::fabs(a[p - 1]));
  wf.Clmx(j) = big;
  wf.Clmin(j) = std::max(wf.Clmin(j), big * kEps52);
}

// Gives two counts for column j: m from the shortest row with an element large enough to be a
// pivot, low from the shortest row whatever its element size. With 4 elements, a small one in a
// row of 3 and a large one in a row of 5, low comes from (3, 2) and m from (3, 4).
void scan_col_for_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                    int32_t& m, int32_t& low) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  if (wf.Clok(j) == 0) col_max(tmi, bs, j);
  const int32_t len = tmi.LUF_F->Clen(j);
  bs.Num_Scan_Col += 1;
  bs.Ele_Scan_Col += len;
  if (len <= 1) {
    m = 0;
    low = 0;
    return;
  }
  const double t = std::max(tmi.TIM->Tol_Piv_Rel * wf.Clmx(j), tmi.RTPIVA);
  const int32_t start = tmi.LUF_F->Cstr(j);
  const int32_t* ir = tmi.LUF_F->Ir.base;
  const int32_t* rlen = tmi.LUF_F->Rlen.base;
  const double* a = tmi.TIM_F->AUrmat.base;
  int32_t r_elig = bs.Rowlft + 1;
  int32_t r_min = bs.Rowlft + 1;
  for (int32_t p = start; p < start + len; ++p) {
    const int32_t rl = rlen[ir[p - 1] - 1];
    r_min = std::min(r_min, rl);
    // The length is compared first, so the magnitude is looked at only where it could improve the
    // result. An element equal to t is not eligible.
    if (rl < r_elig && std::fabs(a[p - 1]) > t) r_elig = rl;
  }
  low = mark_product(tmi, len - 1, r_min - 1);
  // A row with a single element makes the count 0 even when that element fails the size test.
  m = r_min <= 1 ? 0 : mark_product(tmi, len - 1, r_elig - 1);
}

// Here c is the column count less one, so the loop over start..start+c covers c + 1 elements. r
// comes back as NumRow + 1 when no element passes the size test.
void scan_col_for_rmin(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                       int32_t c, int32_t& r) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  if (wf.Clok(j) == 0) col_max(tmi, bs, j);
  bs.Num_Scan_Col += 1;
  bs.Ele_Scan_Col += c + 1;
  const double t = std::max(tmi.TIM->Tol_Piv_Rel * wf.Clmx(j), tmi.RTPIVA);
  const int32_t start = tmi.LUF_F->Cstr(j);
  const int32_t* ir = tmi.LUF_F->Ir.base;
  const int32_t* rlen = tmi.LUF_F->Rlen.base;
  const double* a = tmi.TIM_F->AUrmat.base;
  r = tmi.TIM->NumRow + 1;
  for (int32_t p = start; p <= start + c; ++p) {
    const int32_t rl = rlen[ir[p - 1] - 1];
    if (rl < r && std::fabs(a[p - 1]) > t) r = rl;
  }
}

// ---- refiling after a pivot

void rescan_row_for_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                      int32_t e, int32_t skip_e, int32_t skip_c) {
  // Only lowers keys and bounds: columns of row i whose count with this row is no better stay
  // where they are. e is the row count less one, and skip_e shortens the scan; e = 4 with skip_e =
  // 1 visits 4 elements.
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Rescan_row_for_m: Row=", i, " Ncnt=", e, " SKIPE=", skip_e,
             " SkipC=", skip_c);
  bs.Num_Rescan += 1;
  bs.Ele_Rescan += e - skip_e + 1;
  const int32_t start = lf.Rstr(i);
  const double tol = tmi.TIM->Tol_Piv_Rel;
  for (int32_t p = start; p <= start + e - skip_e; ++p) {
    const int32_t k = lf.Ic(p);
    if (k < 1 || k == skip_c || wf.Mact(k) < 1 || lf.Clen(k) < 2) continue;
    const int32_t wk = mark_product(tmi, lf.Clen(k) - 1, e);
    // Without a known maximum there is no tolerance to test against, so the column is filed by the
    // count alone, and only when that beats its bound.
    if (wf.Clok(k) == 0) {
      if (wk < wf.Mlow(k)) {
        wf.Mlow(k) = wk;
        remove_col_from_list(tmi, bs, k);
        int32_t key = wk;
        store_col_in_m_list(tmi, bs, k, key);
      }
    } else if (wk < wf.Mact(k)) {
      const double a = std::fabs(tmi.TIM_F->AUrmat(wf.R2cp(p)));
      if (a > std::max(tol * wf.Clmx(k), wf.Clmin(k))) {
        remove_col_from_list(tmi, bs, k);
        int32_t key = wk;
        store_col_in_m_list(tmi, bs, k, key);
        wf.Mlow(k) = std::min(key, wf.Mlow(k));
      } else {
        // Too small to be a pivot, the element cannot move the column to another list, but the
        // shorter row still lowers the bound.
        wf.Mlow(k) = std::min(wk, wf.Mlow(k));
      }
    }
  }
}

// ---- enlarging the Markowitz lists

void increase_stmc(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Inversion& w = *tmi.IIN;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t s = wf.Stmc.n;
  // Grows by half, in 64 bits so that 3 * s cannot overflow. A length of 100 gives 150, made odd
  // as 151, which is prime.
  int64_t q = std::max<int64_t>(3 * static_cast<int64_t>(s) / 2, w.MarkHigh);
  if (q % 2 == 0) q += 1;
  const int64_t prime = odd_prime_from(q);
  if (prime > std::numeric_limits<int32_t>::max()) {
    insufficientmemory(tmi, "Increase_Stmc", "IIN%Stmc", kRequestIncrease,
                       prime - s, kAllocatorFailed);
    return;
  }
  const int32_t old_bad = w.MarkBad;
  const int32_t new_bad = static_cast<int32_t>(prime);
  const int32_t n = new_bad - old_bad;
  if (n >= 1) {
    if (tmi.LOINVL >= 2) {
      doc_line(tmi, "Increasing Stmc by", n);
      doc_line(tmi, "Original length=", s, " and new length=", new_bad);
    }
    increase_int(tmi, iin::Stmc, n);
    // Returning before MarkBad changes leaves the old keys matching the old lists.
    if (tmi.AllocOK == 0) {
      if (tmi.LOINVL >= 2)
        doc_line(tmi, "Failure attempting to increase Stmc by", n,
                 " elements.");
      return;
    }
  }
  w.MarkBad = new_bad;
  w.MarkLarge = new_bad - 1;
  w.MarkMax = new_bad - 2;
  for (int32_t m = old_bad + 1; m <= new_bad; ++m) wf.Stmc(m) = 0;
  // The list of columns without an eligible element keeps its role.
  const int32_t bad_head = wf.Stmc(old_bad);
  wf.Stmc(new_bad) = bad_head;
  wf.Stmc(old_bad) = 0;
  // The head of a list holds its negated key as back link, so it must follow the list to the new
  // key, as must Mact of each member.
  if (bad_head != 0) wf.Prvc(bad_head) = -new_bad;
  for (int32_t j = bad_head; j != 0; j = wf.Nxtc(j)) wf.Mact(j) = new_bad;
  // The old large-count list is sorted into the new keys.
  int32_t j = wf.Stmc(old_bad - 1);
  // Emptied before the walk, because old_bad - 1 is now an ordinary key and a column may be filed
  // there again.
  wf.Stmc(old_bad - 1) = 0;
  while (j != 0) {
    // Read before j is filed, since filing relinks it.
    const int32_t next = wf.Nxtc(j);
    bs.Count_Mark_Col -= 1;
    const int32_t len = tmi.LUF_F->Clen(j);
    if (len < 2) {
      store_col_in_c_list(tmi, bs, j, len);
      wf.Mact(j) = 0;
      wf.Mlow(j) = 0;
    } else {
      int32_t m = 0;
      int32_t low = 0;
      scan_col_for_m(tmi, bs, j, m, low);
      store_col_in_m_list(tmi, bs, j, m);
      wf.Mlow(j) = low;
    }
    if (tmi.StopLevel != 0) return;
    j = next;
  }
}

}  // namespace talvex
