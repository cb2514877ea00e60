// Services the bump driver relies on from the semi-dense and dense phases.
// The list rebuild of the semi-dense switch, the dense-block shape and
// lists, and the delayed updates are complete; the semi-dense search and
// the dense phase are plain versions (smallest count first, immediate
// updates) that give a valid factorization.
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

// Splits the storage of Mmat into a nearly square block: the row count is the rounded square root
// of its size and the column count is the quotient, so rows times columns cannot exceed the size.
// The work lists are indexed by block row or block column, so they are lengthened here when either
// dimension outgrows them.
void define_mmat_rows(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int32_t s = tmi.IIN_F->Mmat.size();
  int32_t r = static_cast<int32_t>(std::sqrt(static_cast<float>(s)) + 0.5f);
  // From 25 on the row count goes to the nearest multiple of 8, halves upward. A size of 900 gives
  // 30, then (30 + 4) & ~7 = 32 rows and 900 / 32 = 28 columns; 25 rows would become 24.
  if (r >= 25) r = (r + 4) & ~7;
  // Keeps the division below defined when Mmat is empty; the shape is then 1 by 0.
  r = std::max(r, 1);
  bs.Mmat_Rows = r;
  bs.Mmat_Cols = s / r;
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Define_Mmat_Rows: New Mmat_Rows=", bs.Mmat_Rows,
                   " and Mmat_Cols=", bs.Mmat_Cols});
  }
  // Max_Mmat is a running maximum, so a later, smaller block does not lower the list length asked
  // for.
  iin.Max_Mmat = std::max({iin.Max_Mmat, bs.Mmat_Rows, bs.Mmat_Cols});
  if (iin.Len_Lists >= iin.Max_Mmat) return;
  if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Define_Mmat_Rows: Insufficient length in Clin, Clol, "
                   "Rlin, Rlol, Lisr, and Lisc."});
  }
  increase_lists(tmi, bs);
}

// Grows the eight work lists by one common amount, so that the single Len_Lists describes them
// together. A failed allocation shows in AllocOK, which the caller has to test before relying on
// the new length.
void increase_lists(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const int32_t l = iin.Len_Lists;
  // Doubles the lists but stops at NumRow, unless Max_Mmat needs more. With l = 100, NumRow = 150
  // and Max_Mmat = 120 the growth is max(min(100, 50), 20) = 50, giving length 150; with NumRow =
  // 1000 it is 100, giving 200.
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
  // Len_Lists moves after the last list has been handled, and not at all on failure, so it does
  // not promise room that some list lacks.
  if (tmi.AllocOK != 0) {
    iin.Len_Lists = ii.Lisc.size();
  } else if (tmi.LOINVL >= 2) {
    doc_free(tmi, {"Failure attempting to increase Clin etc by", n,
                   " elements."});
  }
}

// Turns the sparse-phase lists into plain count lists for the active positions first..NumRow:
// columns leave the Markowitz lists, pending column elements are merged, and rows with a non-zero
// Mrow are refiled by length. A raised stop level returns early with Semi_Dense still false, so
// the switch must then not be taken as done.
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
    // Each pass unlinks the current head of list m, so the loop ends when that list is empty. The
    // column is unlinked under its old key m before it is filed by count, because both kinds of
    // list must not hold it at once.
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
    if (ii.Mrow(r) != 0) {
      remove_row_from_list(tmi, bs, r);
      store_row_in_c_list(tmi, bs, r, lf.Rlen(r));
    }
  }
  // Set last, since shared helpers change meaning with it: RowFile::span, for one, stops counting
  // a row's pending elements once the flag is on.
  bs.Semi_Dense = true;
}

// Chooses Piv_Row, Piv_Col and MarkBest for the semi-dense phase. Singletons come first because
// their Markowitz count is 0; otherwise count lists are searched by increasing column length, with
// a fallback when no element is eligible. On success the pivot column has been taken off its list,
// while the pivot row is still linked.
void select_pivot_d(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t n = tmi.TIM->NumRow;
  bs.MaxDecC = 0;
  bs.MaxDecR = 0;
  if (ii.Stcc(1) != 0) {
    bs.Piv_Col = ii.Stcc(1);
    // A column of count 1 has its sole element at Cstr, so the row is read directly without a
    // magnitude test.
    bs.Piv_Row = lf.Ir(lf.Cstr(bs.Piv_Col));
    remove_col_from_c_head(tmi, bs, bs.Piv_Col, 1);
    ii.Mlow(bs.Piv_Col) = 0;
    bs.MarkBest = 0;
    return;
  }
  if (ii.Stcr(1) != 0) {
    bs.Piv_Row = ii.Stcr(1);
    bs.Piv_Col = lf.Ic(lf.Rstr(bs.Piv_Row));
    remove_col_from_list(tmi, bs, bs.Piv_Col);
    bs.MarkBest = 0;
    return;
  }
  // Smallest Markowitz count over the columns by increasing count.
  int64_t best = INT64_MAX;
  bs.Piv_Col = 0;
  for (int32_t j = 2; j <= bs.Rowlft; ++j) {
    // (j - 1)(j - 1) is the count of a pivot whose row is as long as its column. With best = 4 the
    // search stops before the columns of count 3.
    if (static_cast<int64_t>(j - 1) * (j - 1) >= best) break;
    for (int32_t c = ii.Stcc(j); c != 0; c = ii.Nxtc(c)) {
      int32_t r = 0;
      // Passing j - 1 makes the scan cover the j positions from Cstr(c) on. A result of NumRow + 1
      // means that the column has no eligible element, hence the skip below.
      scan_col_for_rmin(tmi, bs, c, j - 1, r);
      if (r > n) continue;
      const int64_t m = static_cast<int64_t>(r - 1) * (j - 1);
      // The strict comparison keeps the first column found among equal counts.
      if (m < best) {
        best = m;
        bs.Piv_Col = c;
      }
    }
  }
  if (bs.Piv_Col == 0) {
    // No eligible element: the first non-empty column, its first row.
    for (int32_t pos = bs.Piv_Indx; pos <= n && bs.Piv_Col == 0; ++pos) {
      const int32_t c = tmi.TIM_F->Cnto(pos);
      if (lf.Clen(c) >= 1) bs.Piv_Col = c;
    }
    if (bs.Piv_Col == 0) {
      doc_free(tmi, {"Out at the end of the loop in Select_Pivot_D. Rowlft=",
                     bs.Rowlft, " Piv_Indx=", bs.Piv_Indx});
      tvsyse(tmi, 69, true);
      return;
    }
    bs.Piv_Row = lf.Ir(lf.Cstr(bs.Piv_Col));
    // The product is formed in 64 bits and capped, because two long lines can exceed the 32-bit
    // range of MarkBest.
    bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(lf.Clen(bs.Piv_Col) - 1) *
            (lf.Rlen(bs.Piv_Row) - 1),
        INT32_MAX));
    remove_col_from_list(tmi, bs, bs.Piv_Col);
    return;
  }
  bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
  // The row of the wanted length with the largest eligible element.
  const int32_t c = bs.Piv_Col;
  const int32_t clen = lf.Clen(c);
  // An element must reach both the relative bound, a fraction of the column maximum, and the
  // absolute bound RTPIVA. This has to accept the element that the scan counted, or no row is
  // found and error 2004 follows.
  double t = std::max(ii.Clmx(c) * tmi.TIM->Tol_Piv_Rel, tmi.RTPIVA);
  // Recovers the row length from best = (r - 1)(clen - 1): best = 6 with clen = 4 gives 6 / 3 + 1
  // = 3. The divisor is at least 1 because the search starts at columns of count 2.
  const int32_t want = static_cast<int32_t>(best / (clen - 1)) + 1;
  bs.Piv_Row = 0;
  for (int32_t p = lf.Cstr(c); p < lf.Cstr(c) + clen; ++p) {
    const int32_t r = lf.Ir(p);
    if (lf.Rlen(r) == want && std::fabs(a(p)) >= t) {
      bs.Piv_Row = r;
      // Raising the threshold to the accepted magnitude makes the loop end on the largest
      // candidate; on a tie the later position wins.
      t = std::fabs(a(p));
    }
  }
  if (bs.Piv_Row == 0) {
    doc_free(tmi, {"Error after Scan_Col_for_Rmin. Icol=", c});
    tvsyse(tmi, 2004, true);
    return;
  }
  remove_col_from_list(tmi, bs, c);
}

// Factorizes the remaining Rowlft rows and columns as a dense block in w, stored by columns with
// leading dimension ld. The active elements are gathered into w and the files emptied, then each
// pivot step eliminates at once and writes its U row and L column. Lisr and Lisc map block indices
// to matrix rows and columns and need at least Rowlft entries.
void dense_pivot(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                 int32_t /*ld2*/) {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  const RView& a = tf.AUrmat;
  const int32_t n = bs.Rowlft;
  const int32_t first = bs.Piv_Indx;
  auto W = [&](int32_t i, int32_t j) -> double& {
    return w[(i - 1) + static_cast<int64_t>(j - 1) * ld];
  };
  if (tmi.LOINVL >= 1) {
    doc_free(tmi, {"Final Dense Block has", n, " Rows and Columns."});
  }
  luf.Dense_Size = n;
  // The element balance ends at zero: every active element is in U or L.
  auto settle = [&] {
    const Talvex_Internal_Inversion& iin = *tmi.IIN;
    // What is left after taking the U and L entries from Bump_Nz + RowFill is charged to RowFill.
    // With Bump_Nz = 10, RowFill = 2, 9 entries in U and 6 in L, left is -3 and RowFill becomes 5,
    // so 10 + 5 = 9 + 6. The early exits settle too.
    const int64_t left = static_cast<int64_t>(iin.Bump_Nz) + iin.RowFill -
                         (static_cast<int64_t>(luf.U_triafirst) - luf.U_elefirst) -
                         (static_cast<int64_t>(luf.LFileUsed) - luf.LFileIni);
    tmi.IIN->RowFill -= static_cast<int32_t>(left);
  };
  // Copy the active rows and columns into the block and empty the files.
  for (int32_t t = 1; t <= n; ++t) {
    const int32_t r = tf.Rnto(first + t - 1);
    const int32_t c = tf.Cnto(first + t - 1);
    ii.Lisr(t) = r;
    // Indr is the inverse of Lisr during the gathering: it turns a matrix row into its block row.
    ii.Indr(r) = t;
    ii.Lisc(t) = c;
    for (int32_t i = 1; i <= n; ++i) W(i, t) = 0.0;
  }
  for (int32_t t = 1; t <= n; ++t) {
    const int32_t c = ii.Lisc(t);
    for (int32_t p = lf.Cstr(c); p < lf.Cstr(c) + lf.Clen(c); ++p) {
      W(ii.Indr(lf.Ir(p)), t) += a(p);
    }
    // Pending elements lie right behind the regular ones. Adding instead of assigning sums entries
    // that share a row.
    for (int32_t p = lf.Cstr(c) + lf.Clen(c);
         p < lf.Cstr(c) + lf.Clen(c) + ii.Mcex(c); ++p) {
      W(ii.Indr(lf.Ir(p)), t) += a(p);
    }
  }
  for (int32_t t = 1; t <= n; ++t) {
    const int32_t r = ii.Lisr(t);
    const int32_t c = ii.Lisc(t);
    // Indr has to be zero again for later users, as check_indices_clean demands.
    ii.Indr(r) = 0;
    remove_row_from_list(tmi, bs, r);
    remove_col_from_list(tmi, bs, c);
    remove_row_from_position(tmi, bs, r);
    remove_col_from_position(tmi, bs, c);
    lf.Clen(c) = 0;
    lf.Rlen(r) = 0;
    ii.Mcex(c) = 0;
    ii.Mrex(r) = 0;
  }
  for (int32_t k = 1; k <= n; ++k) {
    // Partial pivoting in column k: the first row of largest magnitude.
    int32_t ip = k;
    for (int32_t i = k + 1; i <= n; ++i) {
      if (std::fabs(W(i, k)) > std::fabs(W(ip, k))) ip = i;
    }
    if (ip != k) {
      // Lisr must follow the swap of the block rows, because it names the matrix row when the U
      // row and the multipliers are written out.
      std::swap(ii.Lisr(ip), ii.Lisr(k));
      for (int32_t j = 1; j <= n; ++j) std::swap(W(ip, j), W(k, j));
    }
    bs.Piv_Row = ii.Lisr(k);
    bs.Piv_Col = ii.Lisc(k);
    bs.Len_Piv_Row = n - k + 1;
    bs.Len_Piv_Col = n - k + 1;
    bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(n - k) * (n - k), INT32_MAX));
    double umax = 0.0;
    for (int32_t j = k + 1; j <= n; ++j) umax = std::max(umax, std::fabs(W(k, j)));
    double piv = W(k, k);
    test_pivot(tmi, bs, umax, piv);
    if (tmi.StopLevel != 0) return settle();
    // The value held after test_pivot is the one stored in U and used as divisor.
    W(k, k) = piv;
    bs.Count_Dense += 1;
    // Column k has to hold multipliers before the update below, which subtracts multiplier times U
    // element from the rest of the block.
    for (int32_t i = k + 1; i <= n; ++i) W(i, k) /= piv;
    for (int32_t j = k + 1; j <= n; ++j) {
      const double u = W(k, j);
      for (int32_t i = k + 1; i <= n; ++i) W(i, j) -= W(i, k) * u;
    }
    // U row and L column of pivot k.
    luf.U_elefirst -= n - k + 1;
    lf.Rstr(bs.Piv_Row) = luf.U_elefirst;
    lf.Rlen(bs.Piv_Row) = n - k + 1;
    for (int32_t j = k; j <= n; ++j) {
      lf.Ic(luf.U_elefirst + j - k) = ii.Lisc(j);
      a(luf.U_elefirst + j - k) = W(k, j);
    }
    bs.U_In_Blocks += n - k + 1;
    const int32_t l_cols0 = luf.L_Cols;
    if (k < n) {
      for (int32_t i = k + 1; i <= n; ++i) {
        const int32_t pos = ++luf.LFileUsed;
        double x = W(i, k);
        // A small multiplier is stored as 0 but keeps its entry, so the L column still has n - k
        // entries. The block update above has already used the full value.
        if (std::fabs(x) <= bs.L_Droptol) x = 0.0;
        lf.Lrow(pos) = ii.Lisr(i);
        lf.Lpiv(pos) = bs.Piv_Row;
        lf.Lmat(pos) = x;
      }
      luf.L_Cols += 1;
      // The start of the next L column also marks the end of this one, so it is written as soon as
      // the column is complete.
      lf.Lsor(luf.L_Cols + 1) = luf.LFileUsed + 1;
      bs.L_In_Blocks += n - k;
    }
    // The last pivot leaves before the permutation update, with Piv_Indx equal to NumRow.
    if (k == n) return settle();
    if (bs.Sing_Flag) {
      if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0 || tim.In_OneDim != 0) {
        return settle();
      }
      replace_by_slack(tmi, bs, l_cols0,
                       "Basis change in Factor_Bump/Dense_Pivot:");
      if (tmi.StopLevel != 0) return settle();
    }
    update_perm(tmi, bs);
    bs.Piv_Indx += 1;
  }
}

double update_lcol(Talvex_Model_Info& /*tmi*/, double* w, int32_t ld,
                   int32_t klast, int32_t npused, int32_t j, int32_t nrows) {
  auto at = [&](int32_t i, int32_t jj) -> double& {
    return w[(i - 1) + static_cast<int64_t>(jj - 1) * ld];
  };
  double amax = 0.0;
  for (int32_t i = klast + 1; i <= nrows; ++i) {
    double x = at(i, j);
    for (int32_t p = npused + 1; p <= klast; ++p) x -= at(i, p) * at(p, j);
    at(i, j) = x;
    amax = std::max(amax, std::fabs(x));
  }
  return amax;
}

// The row counterpart of update_lcol: applies the same delayed pivots to row klast + 1. It starts
// right of the diagonal, which update_lcol covers when called for column klast + 1, so the
// returned maximum leaves the pivot itself out.
double update_urow(Talvex_Model_Info& /*tmi*/, double* w, int32_t ld,
                   int32_t klast, int32_t npused, int32_t ncols) {
  auto at = [&](int32_t i, int32_t jj) -> double& {
    return w[(i - 1) + static_cast<int64_t>(jj - 1) * ld];
  };
  const int32_t r = klast + 1;
  double umax = 0.0;
  for (int32_t j = r + 1; j <= ncols; ++j) {
    double x = at(r, j);
    for (int32_t p = npused + 1; p <= klast; ++p) x -= at(r, p) * at(p, j);
    at(r, j) = x;
    umax = std::max(umax, std::fabs(x));
  }
  return umax;
}

namespace {

// Pending pivots npused+1..k applied to the block interior beyond k.
void trailing_update(const BumpState& bs, double* w, int32_t ld, int32_t k,
                     int32_t npused) {
  auto at = [&](int32_t i, int32_t j) -> double& {
    return w[(i - 1) + static_cast<int64_t>(j - 1) * ld];
  };
  for (int32_t j = k + 1; j <= bs.Len_Piv_Row; ++j) {
    for (int32_t i = k + 1; i <= bs.Len_Piv_Col; ++i) {
      double x = at(i, j);
      // Entries right of and below pivot k still lack exactly these products; when npused equals k
      // the loop is empty and the block stays unchanged.
      for (int32_t p = npused + 1; p <= k; ++p) x -= at(i, p) * at(p, j);
      at(i, j) = x;
    }
  }
}

}  // namespace

// Applies the delayed pivots to the interior in the middle of a block step. Moving npused up to k
// is what keeps later updates from subtracting the same pivots twice.
void inter_updt(Talvex_Model_Info& /*tmi*/, BumpState& bs, double* w,
                int32_t ld, int32_t k, int32_t& npused) {
  trailing_update(bs, w, ld, k, npused);
  npused = k;
}

// Finishes a block step: applies the last delayed pivots, then measures the growth of each U row
// as its largest off-diagonal magnitude over its pivot. Up to 63 pivots may be pending on entry;
// 64 or more is internal error 2018.
void final_updt(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                int32_t npiv, int32_t& npused) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (npiv - npused >= 64) {
    doc_free(tmi, {"Final_Updt: Error in Npused and Npiv."});
    doc_free(tmi, {"Npused=", npused, " and Npiv=", npiv});
    tvsyse(tmi, 2018, true);
    return;
  }
  trailing_update(bs, w, ld, npiv, npused);
  npused = npiv;
  auto at = [&](int32_t i, int32_t j) -> double& {
    return w[(i - 1) + static_cast<int64_t>(j - 1) * ld];
  };
  for (int32_t k = 1; k <= npiv; ++k) {
    double u = 0.0;
    for (int32_t j = k + 1; j <= bs.Len_Piv_Row; ++j) {
      u = std::max(u, std::fabs(at(k, j)));
    }
    const double piv = std::fabs(at(k, k));
    tim.Max_UFac = std::max(tim.Max_UFac, u / piv);
    // The flag is raised once and not cleared here, so the message appears at the first crossing
    // of the limit, which scales with MaxJacLastScaling.
    if (tim.Large_Ufac == 0 && tim.Max_UFac > 1.1e15 * tim.MaxJacLastScaling) {
      tim.Large_Ufac = 1;
      if (tmi.LOINVL >= 1) {
        doc_free(tmi, {"Large_Ufac set to .true. in Final_Updt. Umax=", u,
                       " and Pivot=", piv});
      }
    }
  }
}

}  // namespace talvex
