// Pivot search of the semi-dense phase: count lists only, smallest
// Markowitz count that passes the threshold, with lazily corrected lower
// bounds per row and per column, a list of ten candidates carried between
// pivots and an early stop within a factor 1.2 of the best count still
// possible.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kNoCount = 2147483647;
constexpr int32_t kNoBound = 1073741823;  // 2^30 - 1

// Search bound of an incumbent count m: m itself up to 100, else m / 1.2
// in single precision, truncated.
inline int32_t bound_of(int32_t m) {
  if (m <= 100) return m;
  return static_cast<int32_t>(static_cast<float>(m) / 1.2f);
}

void insert_candidate(BumpState& bs, int32_t m, int32_t c) {
  for (int32_t k = 0; k < bs.Num_Cand; ++k) {
    if (bs.Cand_C[k] == c) {
      bs.Cand_M[k] = m;
      return;
    }
  }
  if (bs.Num_Cand < 10) {
    bs.Cand_M[bs.Num_Cand] = m;
    bs.Cand_C[bs.Num_Cand] = c;
    ++bs.Num_Cand;
    return;
  }
  int32_t worst = 0;
  for (int32_t k = 1; k < bs.Num_Cand; ++k) {
    if (bs.Cand_M[k] > bs.Cand_M[worst]) worst = k;
  }
  if (bs.Cand_M[worst] > m) {
    bs.Cand_M[worst] = m;
    bs.Cand_C[worst] = c;
  }
}

void drop_candidate(BumpState& bs, int32_t k) {
  --bs.Num_Cand;
  bs.Cand_M[k] = bs.Cand_M[bs.Num_Cand];
  bs.Cand_C[k] = bs.Cand_C[bs.Num_Cand];
}

// The windows of the count decreases move by the last pivot; returns the
// new pivot counter.
int32_t shift_windows(BumpState& bs) {
  for (int32_t d = 15; d >= 1; --d) {
    bs.SD_Win_R[d] = bs.SD_Win_R[d - 1] + bs.MaxDecR;
    bs.SD_Win_C[d] = bs.SD_Win_C[d - 1] + bs.MaxDecC;
  }
  bs.SD_Win_R[0] = bs.MaxDecR;
  bs.SD_Win_C[0] = bs.MaxDecC;
  bs.MaxDecR = 0;
  bs.MaxDecC = 0;
  return ++bs.SD_Count;
}

// A column or row singleton is the pivot at once; false when none is left.
bool take_singleton(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  if (ii.Stcc(1) != 0) {
    bs.Piv_Col = ii.Stcc(1);
    bs.Piv_Row = lf.Ir(lf.Cstr(bs.Piv_Col));
    remove_col_from_c_head(tmi, bs, bs.Piv_Col, 1);
    ii.Mlow(bs.Piv_Col) = 0;
    bs.MarkBest = 0;
    return true;
  }
  bs.MIN_CC_List = std::max(bs.MIN_CC_List, 2);
  if (ii.Stcr(1) != 0) {
    bs.Piv_Row = ii.Stcr(1);
    bs.Piv_Col = lf.Ic(lf.Rstr(bs.Piv_Row));
    remove_col_from_list(tmi, bs, bs.Piv_Col);
    bs.MarkBest = 0;
    return true;
  }
  return false;
}

// The incumbent from the candidate list (columns pivoted meanwhile leave
// it, stale counts are rescanned); returns the search bound.
int32_t incumbent_from_candidates(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  for (int32_t k = 0; k < bs.Num_Cand;) {
    if (tf.Cotn(bs.Cand_C[k]) < bs.Piv_Indx) {
      drop_candidate(bs, k);
    } else {
      ++k;
    }
  }
  int32_t B = kNoBound;
  bs.MarkBest = kNoBound;
  bs.Piv_Col = 0;
  int32_t last_scanned = 0;
  for (;;) {
    int32_t best = -1;
    for (int32_t k = 0; k < bs.Num_Cand; ++k) {
      if (bs.Cand_M[k] == kNoCount) continue;
      if (best < 0 || bs.Cand_M[k] < bs.Cand_M[best]) best = k;
    }
    if (best < 0) break;
    const int32_t c = bs.Cand_C[best];
    int32_t r = 0;
    if (c != last_scanned) {
      scan_col_for_rmin(tmi, bs, c, lf.Clen(c) - 1, r);
      last_scanned = c;
      if (r >= n) {
        drop_candidate(bs, best);
        continue;
      }
      const int32_t m = (r - 1) * (lf.Clen(c) - 1);
      if (m != bs.Cand_M[best]) {
        bs.Cand_M[best] = m;
        continue;
      }
    }
    bs.MarkBest = bs.Cand_M[best];
    bs.Piv_Col = c;
    B = bound_of(bs.MarkBest);
    break;
  }
  return B;
}

// The columns of count j against the bound B (lowered as better counts
// are found) at pivot counter s; true when the search can stop.
bool search_columns(Talvex_Model_Info& tmi, BumpState& bs, int32_t j, int32_t s,
                    int32_t& B) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  const int64_t j1 = j - 1;
  for (int32_t c = ii.Stcc(j); c != 0;) {
    const int32_t next = ii.Nxtc(c);
    if (ii.Mact(c) <= n) {
      // A bound recorded at counter t is lowered by the row decreases of
      // the last s - t pivots (at most 16); a value above s is no bound.
      const int32_t age = s - ii.Mact(c);
      const bool bounded = age >= 0;
      const int32_t d = age <= 0 ? 0 : bs.SD_Win_R[std::min(age, 16) - 1];
      if (bounded && (B - 1) / j1 + 1 < ii.Mlow(c) - d) {
        ii.Mact(c) = s;
        ii.Mlow(c) = ii.Mlow(c) - d;
      } else {
        int32_t r = 0;
        scan_col_for_rmin(tmi, bs, c, j - 1, r);
        if (r > n) {
          ii.Mact(c) = n + 1;
        } else {
          const int64_t m = (r - 1) * j1;
          if (m <= j1 * j1) {
            bs.MarkBest = static_cast<int32_t>(m);
            bs.Piv_Col = c;
            return true;
          }
          if (m < bs.MarkBest) {
            bs.MarkBest = static_cast<int32_t>(m);
            bs.Piv_Col = c;
            insert_candidate(bs, bs.MarkBest, c);
            B = bound_of(bs.MarkBest);
            if (ii.Stcc(j) != c) {
              remove_col_from_list(tmi, bs, c);
              store_col_in_c_list(tmi, bs, c, j);
            }
          } else if (m == bs.MarkBest) {
            insert_candidate(bs, bs.MarkBest, c);
          }
          ii.Mact(c) = s;
          ii.Mlow(c) = r;
        }
      }
    }
    c = next;
  }
  return j1 * j >= B;
}

// The rows of count j against the bound B at pivot counter s; true when
// the search can stop.
bool search_rows(Talvex_Model_Info& tmi, BumpState& bs, int32_t j, int32_t s,
                 int32_t& B) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t n = tmi.TIM->NumRow;
  const double tol = tmi.TIM->Tol_Piv_Rel;
  const int64_t j1 = j - 1;
  bool found = false;
  for (int32_t r = ii.Stcr(j); r != 0 && !found;) {
    const int32_t next = ii.Nxtr(r);
    if (ii.Mrex(r) >= n) {
      // A row without an eligible column rests for 8 pivots.
      if (s - ii.Mrow(r) >= 8) ii.Mrex(r) = 0;
      r = next;
      continue;
    }
    // The row's bound on its smallest column count, lowered by the column
    // decreases since it was recorded.
    const int32_t rage = s - ii.Mrow(r);
    const int32_t dr = rage <= 0 ? 0 : bs.SD_Win_C[std::min(rage, 16) - 1];
    if ((B - 1) / j1 + 1 < ii.Mrex(r) - dr) {
      ii.Mrow(r) = s;
      ii.Mrex(r) = ii.Mrex(r) - dr;
      r = next;
      continue;
    }
    int32_t cmin = n;
    const int32_t p0 = lf.Rstr(r);
    for (int32_t p = p0; p < p0 + lf.Rlen(r); ++p) {
      const int32_t c = lf.Ic(p);
      // The value lives in the column file behind a cross pointer: it is
      // read only for columns whose count can still compete.
      int64_t m = 0;
      if (ii.Clok(c) != 0) {
        m = static_cast<int64_t>(lf.Clen(c) - 1) * j1;
        if (m > bs.MarkBest) continue;
        const double v = a(ii.R2cp(p));
        if (std::fabs(v) < std::max(tol * ii.Clmx(c), tmi.RTPIVA)) continue;
        if (m == bs.MarkBest) {
          insert_candidate(bs, bs.MarkBest, c);
          continue;
        }
      } else {
        if (lf.Clen(c) > (B - 1) / j1 + 1) {
          cmin = std::min(cmin, lf.Clen(c));
          continue;
        }
        col_max(tmi, bs, c);
        const double v = a(ii.R2cp(p));
        if (std::fabs(v) < std::max(tol * ii.Clmx(c), tmi.RTPIVA)) continue;
        m = static_cast<int64_t>(lf.Clen(c) - 1) * j1;
      }
      bs.MarkBest = static_cast<int32_t>(m);
      bs.Piv_Col = c;
      insert_candidate(bs, bs.MarkBest, c);
      B = bound_of(bs.MarkBest);
      if (j1 * j >= B) {
        found = true;
        break;
      }
      ii.Mact(c) = s;
      ii.Mlow(c) = j;
      cmin = std::min(cmin, lf.Clen(c));
      if (ii.Stcr(j) != r) {
        remove_row_from_list(tmi, bs, r);
        store_row_in_c_list(tmi, bs, r, j);
      }
    }
    if (!found) {
      ii.Mrow(r) = s;
      ii.Mrex(r) = cmin;
    }
    r = next;
  }
  return found;
}

// No column passed: the first non-empty one in pivot order, its first row,
// without a threshold test.
void first_nonempty_column(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  for (int32_t pos = bs.Piv_Indx; pos <= n && bs.Piv_Col == 0; ++pos) {
    const int32_t c = tf.Cnto(pos);
    if (lf.Clen(c) >= 1) bs.Piv_Col = c;
  }
  if (bs.Piv_Col == 0) {
    doc_free(tmi, {"Out at the end of the loop in Select_Pivot_D. Rowlft=",
                   bs.Rowlft, " Piv_Indx=", bs.Piv_Indx});
    doc_free(tmi, {"MIN_CC_List=", bs.MIN_CC_List,
                   " and MIN_RC_List=", bs.MIN_RC_List});
    for (int32_t pos = bs.Piv_Indx; pos <= n; ++pos) {
      const int32_t r = tf.Rnto(pos);
      const int32_t c = tf.Cnto(pos);
      doc_fmt(tmi,
              "('Indx=',i7,' Irow=',i7,' Rlen=',i6,' Icol=',I7,' Clen=',I6)",
              {pos, r, lf.Rlen(r), c, lf.Clen(c)});
    }
    tvsyse(tmi, 69, true);
    return;
  }
  bs.Piv_Row = lf.Ir(lf.Cstr(bs.Piv_Col));
  bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(
      static_cast<int64_t>(lf.Clen(bs.Piv_Col) - 1) * (lf.Rlen(bs.Piv_Row) - 1),
      INT32_MAX));
  remove_col_from_list(tmi, bs, bs.Piv_Col);
}

// The row of the pivot column with the wanted length and the largest
// element; the last of equal ones.
void pivot_row(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t c = bs.Piv_Col;
  const int32_t clen = lf.Clen(c);
  double t = std::max(ii.Clmx(c) * tmi.TIM->Tol_Piv_Rel, tmi.RTPIVA);
  const int32_t want = bs.MarkBest / (clen - 1) + 1;
  bs.Piv_Row = 0;
  for (int32_t p = lf.Cstr(c); p < lf.Cstr(c) + clen; ++p) {
    const int32_t r = lf.Ir(p);
    if (lf.Rlen(r) == want && std::fabs(a(p)) >= t) {
      bs.Piv_Row = r;
      t = std::fabs(a(p));
    }
  }
  if (bs.Piv_Row == 0) {
    doc_free(tmi, {"Error after Scan_Col_for_Rmin. Icol=", c});
    doc_free(tmi, {"Bmin=", t, " Clmx=", ii.Clmx(c)});
    doc_free(tmi, {"Rmin=", want, " Cnt1=", clen - 1, " and Clen=", clen});
    doc_free(tmi, {"Cstr=", lf.Cstr(c)});
    for (int32_t p = lf.Cstr(c); p < lf.Cstr(c) + clen; ++p) {
      doc_free(tmi, {"Irow=", lf.Ir(p), " RLEN=", lf.Rlen(lf.Ir(p)),
                     " Amat=", a(p)});
    }
    tvsyse(tmi, 2004, true);
    return;
  }
  remove_col_from_list(tmi, bs, c);
}

}  // namespace

void select_pivot_d(Talvex_Model_Info& tmi, BumpState& bs) {
  const int32_t s = shift_windows(bs);
  if (take_singleton(tmi, bs)) return;
  int32_t B = incumbent_from_candidates(tmi, bs);
  // Search by increasing count, columns before rows of each count.
  for (int32_t j = 2; j <= bs.Rowlft; ++j) {
    const int64_t j1 = j - 1;
    if (j1 * j1 >= B) break;
    if (search_columns(tmi, bs, j, s, B)) break;
    if (search_rows(tmi, bs, j, s, B)) break;
  }
  if (bs.Piv_Col == 0) {
    first_nonempty_column(tmi, bs);
    return;
  }
  pivot_row(tmi, bs);
}

}  // namespace talvex
