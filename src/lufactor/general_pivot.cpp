// The general elimination step: the pivot row and column are gathered into
// a dense block, pivoted there, and the block is extended by further pivots
// whose rows and columns add little to it; updates are delayed and applied
// in batches of 64. Then the U rows and L columns are written and the block
// remainder is merged into the active submatrix with its fill-in.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "lufactor/lufactor.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The lean path for one-pivot blocks, and how often it ran, per thread (a
// test switches it off to compare with the general path).
thread_local bool lean_step_on = true;
thread_local int64_t lean_steps_taken = 0;

// Threads of a region over n items with w units of work: at most one per
// 32768 units, at least 1.
int32_t region_threads(const Talvex_Model_Info& tmi, int64_t n, int64_t w) {
  if (tmi.ThreadS <= 1) return 1;
  return static_cast<int32_t>(std::max<int64_t>(
      1, std::min<int64_t>({static_cast<int64_t>(tmi.ThreadS), n, w / 32768})));
}

// Run body(item) for items first..last (inclusive) in nt contiguous parts
// on a team of at most nt threads.
template <class Body>
void run_region(Talvex_Model_Info& tmi, const char* name, int32_t nt,
                int64_t work, int32_t first, int32_t last, Body body) {
  if (last < first) return;
  if (tmi.WRTPAR != 0) printpar(tmi, name, nt);
  // One thread: no region at all (opening one costs more than most steps).
  static_loop(nt, first, last, body, work);
}

// The block's lists and the line starts and lengths on raw 1-based
// pointers. None of these arrays grows within a step (the lists are sized
// before it, the line arrays per basis row or column).
struct BlockLists {
  int32_t* lisr;
  int32_t* lisc;
  int32_t* indr;
  int32_t* indc;
  int32_t* rlol;
  int32_t* rlin;
  int32_t* clol;
  int32_t* clin;
  int32_t* lngr;
  int32_t* lngc;
  const int32_t* mrow;
  const int32_t* mact;
  int32_t* rstr;
  int32_t* rlen;
  int32_t* cstr;
  int32_t* clen;
  BlockLists(const Talvex_Internal_Invers_F& ii, const Talvex_LUFactor_F& lf)
      : lisr(ii.Lisr.base - 1),
        lisc(ii.Lisc.base - 1),
        indr(ii.Indr.base - 1),
        indc(ii.Indc.base - 1),
        rlol(ii.Rlol.base - 1),
        rlin(ii.Rlin.base - 1),
        clol(ii.Clol.base - 1),
        clin(ii.Clin.base - 1),
        lngr(ii.Lngr.base - 1),
        lngc(ii.Lngc.base - 1),
        mrow(ii.Mrow.base - 1),
        mact(ii.Mact.base - 1),
        rstr(lf.Rstr.base - 1),
        rlen(lf.Rlen.base - 1),
        cstr(lf.Cstr.base - 1),
        clen(lf.Clen.base - 1) {}
};

// The state of one call: the block and its bookkeeping.
class GeneralStep {
 public:
  GeneralStep(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t mr,
              int32_t mc)
      : tmi_(tmi),
        bs_(bs),
        lf_(*tmi.LUF_F),
        ii_(*tmi.IIN_F),
        w_(w),
        mr_(mr),
        mc_(mc) {}

  void run();

 private:
  double& W(int32_t i, int32_t j) {
    return w_[(i - 1) + static_cast<int64_t>(j - 1) * mr_];
  }
  bool stopped() const { return tmi_.StopLevel != 0; }
  void gather();
  bool extend(int32_t& rowmax);
  bool store();
  void merge();

  Talvex_Model_Info& tmi_;
  BumpState& bs_;
  const Talvex_LUFactor_F& lf_;
  const Talvex_Internal_Invers_F& ii_;
  double* w_;
  int32_t mr_;
  int32_t mc_;
  int32_t lr0_ = 0;         // pivot row length at entry
  int32_t lc0_ = 0;         // pivot column length at entry
  int32_t k_ = 1;           // current block pivot
  int32_t k0_ = 0;          // last batch update
  int32_t rows_added_ = 0;  // rows added by extension
  int32_t cols_added_ = 0;  // columns added by extension
  int64_t acc_rows_ = 0;    // sum over accepted rows of their length + 1
  int64_t acc_cols_ = 0;    // sum over accepted columns of their length - 1
  double rowmax_ = 0.0;     // largest magnitude of the current pivot row
  bool lean_ = false;       // one pivot only: the update needs no batching
};

// Pivot row into block row 1, pivot column into block column 1.
void GeneralStep::gather() {
  BumpState& bs = bs_;
  const RView& a = tmi_.TIM_F->AUrmat;
  bs.Count_Gen_Calls += 1;
  lr0_ = bs.Len_Piv_Row;
  lc0_ = bs.Len_Piv_Col;
  move_pivot_col(tmi_, bs);
  remove_row_from_position(tmi_, bs, bs.Piv_Row);
  // Raw pointers: the removals below move elements inside the files but
  // grow nothing.
  const BlockLists l(ii_, lf_);
  const double* av = a.base - 1;
  const int32_t* ic = lf_.Ic.base - 1;
  const int32_t* ir = lf_.Ir.base - 1;
  const int32_t* r2cp = ii_.R2cp.base - 1;
  const int32_t* clok = ii_.Clok.base - 1;
  const int32_t b0 = l.rstr[bs.Piv_Row];
  for (int32_t j = 1; j <= bs.Len_Piv_Row; ++j) {
    const int32_t b = b0 + j - 1;
    const int32_t c = ic[b];
    const int32_t len = l.clen[c];
    const double x = av[r2cp[b]];
    W(1, j) = x;
    rowmax_ = std::max(rowmax_, std::fabs(x));
    l.lisc[j] = c;
    l.indc[c] = j;
    l.clol[j] = len;
    l.clin[j] = len;
    l.lngc[j] = long_col(tmi_, bs, c) ? 1 : 0;
    bs.Col_Struct_Work += len;
    if (j > 1 && clok[c] != 0) clear_clok(tmi_, bs, c, len);
    remove_ele_from_col(tmi_, bs, b);
  }
  remove_col_from_position(tmi_, bs, bs.Piv_Col);
  const int32_t prow_len = l.rlen[bs.Piv_Row];
  l.lisr[1] = bs.Piv_Row;
  l.indr[bs.Piv_Row] = 1;
  l.rlol[1] = prow_len;
  l.rlin[1] = prow_len;
  l.lngr[1] = 0;
  const int32_t g0 = l.cstr[bs.Piv_Col];
  for (int32_t j = 2; j <= bs.Len_Piv_Col; ++j) {
    const int32_t g = g0 + j - 2;
    const int32_t r = ir[g];
    const int32_t len = l.rlen[r];
    W(j, 1) = av[g];
    l.lisr[j] = r;
    l.indr[r] = j;
    l.rlol[j] = len;
    l.rlin[j] = len;
    l.lngr[j] = long_row(tmi_, bs, r) ? 1 : 0;
    bs.Row_Struct_Work += len;
    remove_ele_from_row(tmi_, bs, g);
  }
  lf_.Clen(bs.Piv_Col) = 0;
  // A one-pivot block writes its interior whole when it updates it.
  if (lean_) return;
  // Zero the interior, one run of block columns per thread.
  const int32_t lr = bs.Len_Piv_Row;
  const int32_t lc = bs.Len_Piv_Col;
  const int64_t work = static_cast<int64_t>(lc - 1) * (lr - 1);
  const int32_t nt = region_threads(tmi_, lr - 1, work);
  run_region(tmi_, "Inversion_FactorBump_B", nt, work, 2, lr, [&](int32_t j) {
    for (int32_t i = 2; i <= lc; ++i) W(i, j) = 0.0;
  });
}

// Try to add pivot k+1 to the block; true when one was accepted.
bool GeneralStep::extend(int32_t& /*unused*/) {
  BumpState& bs = bs_;
  const RView& a = tmi_.TIM_F->AUrmat;
  const int32_t k = k_;
  const int32_t lr = bs.Len_Piv_Row;
  const int32_t lc = bs.Len_Piv_Col;
  const int32_t rcmax = std::min(
      lc + std::min(lc0_ / 5 + 1, k - rows_added_ + lc0_ / 5), mr_ - 1);
  const int32_t rrmax = std::min(
      lr + std::min(lr0_ / 5 + 1, k - cols_added_ + lr0_ / 5), mc_ - 1);
  // No row can be accepted unless the block may gain a column; the trial
  // column then also lies beyond the block's columns.
  if (rrmax < lr) return false;
  int32_t col_tries = 0;
  for (int32_t j = k + 1; j <= lr; ++j) col_tries += ii_.Clin(j) <= rcmax;
  if (col_tries == 0) return false;
  bs.Count_ClmaxOK += 1;
  int32_t row_budget = 0;
  for (int32_t i = k + 1; i <= lc; ++i) row_budget += ii_.Rlin(i) <= rrmax;
  if (row_budget == 0) return false;
  bs.Count_RlmaxOK += 1;
  while (true) {
    // Choose the column of the smallest expected length.
    int32_t jc = 0;
    for (int32_t j = k + 1; j <= lr; ++j) {
      if (ii_.Lngc(j) != 0 || ii_.Clin(j) >= rcmax + 1) continue;
      if (jc == 0 || ii_.Clin(j) < ii_.Clin(jc)) jc = j;
    }
    if (jc == 0) return false;
    // Measure it: its rows outside the block.
    bs.Count_CountExtRow += 1;
    const int32_t c = ii_.Lisc(jc);
    const int32_t cs = lf_.Cstr(c);
    const int32_t ce = cs + lf_.Clen(c);
    int32_t outside = 0;
    for (int32_t p = cs; p < ce; ++p) outside += ii_.Indr(lf_.Ir(p)) == 0;
    ii_.Clin(jc) = lc + outside;
    --col_tries;
    if (ii_.Clin(jc) > rcmax) {
      if (col_tries <= 0) return false;
      continue;
    }
    // Expand it in the trial column and bring it up to date.
    bs.Count_ExtractCol += 1;
    for (int32_t i = 1; i <= lc; ++i) W(i, mc_) = W(i, jc);
    int32_t n = lc;
    double appended_max = 0.0;
    for (int32_t p = cs; p < ce; ++p) {
      const int32_t i = ii_.Indr(lf_.Ir(p));
      if (i >= 1) {
        W(i, mc_) += a(p);
      } else {
        ++n;
        W(n, mc_) = a(p);
        appended_max = std::max(appended_max, std::fabs(a(p)));
      }
    }
    if (n != ii_.Clin(jc)) {
      doc_free(tmi_, {"Expected length of column", c, " = internal", jc,
                      " was", ii_.Clin(jc)});
      doc_free(tmi_, {"Expanded length was", n});
      tvsyse(tmi_, 2012, true);
      return false;
    }
    const double colmax = std::max(
        update_lcol(tmi_, w_, mr_, k, k0_, mc_, lc), appended_max);
    // Choose the row: eligible by the threshold, shortest expected length,
    // then the larger element.
    const double t = std::max(tmi_.TIM->Tol_Piv_Rel * colmax, tmi_.RTPIVA);
    int32_t ir = 0;
    while (true) {
      ir = 0;
      for (int32_t i = k + 1; i <= lc; ++i) {
        if (ii_.Lngr(i) != 0 || ii_.Rlin(i) >= rrmax + 1) continue;
        const double v = std::fabs(W(i, mc_));
        if (v < t) continue;
        if (ir == 0 || ii_.Rlin(i) < ii_.Rlin(ir) ||
            (ii_.Rlin(i) == ii_.Rlin(ir) && v > std::fabs(W(ir, mc_)))) {
          ir = i;
        }
      }
      if (ir == 0) break;
      bs.Count_CountExtCol += 1;
      const int32_t r = ii_.Lisr(ir);
      const int32_t rs = lf_.Rstr(r);
      const int32_t re = rs + lf_.Rlen(r);
      int32_t e = 0;
      for (int32_t q = rs; q < re; ++q) e += ii_.Indc(lf_.Ic(q)) == 0;
      ii_.Rlin(ir) = lr + e;
      if (ii_.Rlin(ir) <= rrmax) {
        if (tmi_.LOINVL >= 3) {
          doc_fmt(tmi_,
                  "('Acceptable Pivot no',i5,' Found. Indx=',I7,' Row=',I7,"
                  "' Col=',I7)",
                  {k + 1, bs.Piv_Indx + 1, r, c});
          doc_free(tmi_, {"    Internal row=", ir, " with Rlen=", ii_.Rlin(ir),
                          " Extra=", e});
          doc_free(tmi_, {"    Internal col=", jc, " with Clen=", ii_.Clin(jc),
                          " Extra=", outside});
        }
        break;
      }
      // Rejected: one unit of the row budget is spent.
      if (row_budget <= 1) return false;
      --row_budget;
    }
    if (ir == 0) {
      ii_.Clin(jc) = rcmax + 1;
      if (col_tries <= 0) return false;
      continue;
    }
    bs.Count_AcceptCol += 1;
    // Take in the accepted column: its rows outside the block join it and
    // every element leaves its row.
    int32_t nrow = lc;
    for (int32_t p = cs; p < ce; ++p) {
      const int32_t row = lf_.Ir(p);
      if (ii_.Indr(row) == 0) {
        ++nrow;
        ii_.Lisr(nrow) = row;
        ii_.Indr(row) = nrow;
        ii_.Rlol(nrow) = lf_.Rlen(row);
        ii_.Rlin(nrow) = lf_.Rlen(row);
        ii_.Lngr(nrow) = long_row(tmi_, bs, row) ? 1 : 0;
        for (int32_t j = 1; j <= lr; ++j) W(nrow, j) = 0.0;
      }
    }
    acc_cols_ += lf_.Clen(c) - 1;
    for (int32_t p = cs; p < ce; ++p) remove_ele_from_row(tmi_, bs, p);
    lf_.Clen(c) = 0;
    rows_added_ += nrow - lc;
    bs.Len_Piv_Col = nrow;
    // Column jc to position k+1, then the trial column into it.
    const int32_t kk = k + 1;
    if (jc != kk) {
      std::swap(ii_.Lisc(jc), ii_.Lisc(kk));
      ii_.Indc(ii_.Lisc(jc)) = jc;
      ii_.Indc(ii_.Lisc(kk)) = kk;
      std::swap(ii_.Clol(jc), ii_.Clol(kk));
      std::swap(ii_.Clin(jc), ii_.Clin(kk));
      std::swap(ii_.Lngc(jc), ii_.Lngc(kk));
      for (int32_t i = 1; i <= nrow; ++i) std::swap(W(i, jc), W(i, kk));
    }
    for (int32_t i = 1; i <= nrow; ++i) W(i, kk) = W(i, mc_);
    // Row ir to position k+1.
    if (ir != kk) {
      std::swap(ii_.Lisr(ir), ii_.Lisr(kk));
      ii_.Indr(ii_.Lisr(ir)) = ir;
      ii_.Indr(ii_.Lisr(kk)) = kk;
      std::swap(ii_.Rlol(ir), ii_.Rlol(kk));
      std::swap(ii_.Rlin(ir), ii_.Rlin(kk));
      std::swap(ii_.Lngr(ir), ii_.Lngr(kk));
      for (int32_t j = 1; j <= lr; ++j) std::swap(W(ir, j), W(kk, j));
    }
    // Take in the accepted row: its columns outside the block join it and
    // every element leaves its column.
    const int32_t r = ii_.Lisr(kk);
    const int32_t rs = lf_.Rstr(r);
    const int32_t rl = lf_.Rlen(r);
    int32_t m = lr;
    for (int32_t q = rs; q < rs + rl; ++q) {
      const int32_t c2 = lf_.Ic(q);
      const double v = a(ii_.R2cp(q));
      if (ii_.Indc(c2) >= 1) {
        W(kk, ii_.Indc(c2)) += v;
      } else {
        ++m;
        ii_.Lisc(m) = c2;
        ii_.Indc(c2) = m;
        ii_.Clol(m) = lf_.Clen(c2);
        ii_.Clin(m) = lf_.Clen(c2);
        if (ii_.Clok(c2) != 0) clear_clok(tmi_, bs, c2, lf_.Clen(c2));
        ii_.Lngc(m) = long_col(tmi_, bs, c2) ? 1 : 0;
        for (int32_t i = 1; i <= nrow; ++i) W(i, m) = 0.0;
        W(kk, m) = v;
      }
      remove_ele_from_col(tmi_, bs, q);
    }
    acc_rows_ += rl + 1;
    cols_added_ += m - lr;
    bs.Len_Piv_Row = m;
    // Row k+1 up to date; pivot k is finished.
    rowmax_ = update_urow(tmi_, w_, mr_, k, k0_, m);
    update_perm(tmi_, bs);
    bs.Piv_Indx += 1;
    k_ = kk;
    bs.Piv_Row = ii_.Lisr(kk);
    bs.Piv_Col = ii_.Lisc(kk);
    remove_row_from_position(tmi_, bs, bs.Piv_Row);
    remove_col_from_position(tmi_, bs, bs.Piv_Col);
    remove_row_from_list(tmi_, bs, bs.Piv_Row);
    remove_col_from_list(tmi_, bs, bs.Piv_Col);
    return !stopped();
  }
}

// Write the U rows and the L columns of the block's k pivots.
bool GeneralStep::store() {
  BumpState& bs = bs_;
  Talvex_LUFactor& luf = *tmi_.LUF;
  Talvex_Internal_Inversion& iin = *tmi_.IIN;
  const int32_t k = k_;
  const int32_t lr = bs.Len_Piv_Row;
  const int32_t lc = bs.Len_Piv_Col;
  if (lean_) {
    // One pivot, nothing batched: the interior is its rank-one update of a
    // zero block, 0 - l u as the batched update forms it.
    const double* l = &W(1, 1);
    for (int32_t j = 2; j <= lr; ++j) {
      const double u = W(1, j);
      double* cj = &W(1, j);
      for (int32_t i = 1; i < lc; ++i) cj[i] = 0.0 - l[i] * u;
    }
    block_u_growth(tmi_, bs, w_, mr_, 1);
  } else {
    final_updt(tmi_, bs, w_, mr_, k, k0_);
  }
  if (stopped()) return false;
  const int64_t nuele = static_cast<int64_t>(k) * (2 * static_cast<int64_t>(lr) - k + 1) / 2;
  auto in_the_way = [&] {
    return static_cast<int64_t>(std::max(luf.RowFileUsed, luf.ColFileUsed)) >=
           luf.U_elefirst - nuele;
  };
  if (in_the_way()) {
    if (tmi_.LOINVL >= 1) {
      doc_free(tmi_, {"Insufficient space before writing to U-file in "
                      "General_Pivot"});
      doc_free(tmi_, {"U_Elefirst=", luf.U_elefirst, " NUEle=", nuele,
                      " Next U_Elefirst=", luf.U_elefirst - nuele});
      doc_free(tmi_, {"RowFileUsed=", luf.RowFileUsed, " ColFileUsed=",
                      luf.ColFileUsed});
    }
    if (luf.RowFileUsed >= luf.U_elefirst - nuele) compres_rows(tmi_, bs);
    if (luf.ColFileUsed >= luf.U_elefirst - nuele) compres_cols(tmi_, bs);
    if (in_the_way()) {
      const int64_t shortfall =
          std::max(luf.RowFileUsed, luf.ColFileUsed) - (luf.U_elefirst - nuele) + 1;
      increase_uspace(tmi_, static_cast<int32_t>(luf.RowUSpace + shortfall));
      if (stopped() || tmi_.AllocOK == 0) return false;
    }
  }
  // U rows: the first pivot's row lies highest.
  for (int32_t p = 1; p <= k; ++p) {
    const int32_t r = ii_.Lisr(p);
    lf_.Rlen(r) = lr - p + 1;
    luf.U_elefirst -= lr - p + 1;
    lf_.Rstr(r) = luf.U_elefirst;
  }
  {
    const IView ic = lf_.Ic;
    const RView a = tmi_.TIM_F->AUrmat;
    const int64_t work = static_cast<int64_t>(lr) * k;
    const int32_t nt = region_threads(tmi_, k, work);
    // The block and the column list on locals: the stores below are ints
    // and doubles that could otherwise alias the step's own members.
    const double* w = w_;
    const int64_t ld = mr_;
    const int32_t* lisc = ii_.Lisc.base - 1;
    run_region(tmi_, "Inversion_FactorBump_E", nt, work, 1, k, [&](int32_t p) {
      const int32_t s = lf_.Rstr(ii_.Lisr(p));
      const double* wrow = w + (p - 1);
      for (int32_t q = p; q <= lr; ++q) {
        ic(s + q - p) = lisc[q];
        a(s + q - p) = wrow[(q - 1) * ld];
      }
    });
  }
  iin.RowFill += static_cast<int32_t>(nuele - lr0_ - acc_rows_);
  if (k >= 2) bs.U_In_Blocks += nuele;
  // L columns, zero multipliers kept in place.
  const int32_t l0 = luf.L_Cols;
  int64_t lwritten = 0;
  for (int32_t p = 1; p <= k; ++p) {
    luf.LFileUsed += lc - p;
    lwritten += lc - p;
    lf_.Lsor(l0 + p + 1) = luf.LFileUsed + 1;
  }
  if (lf_.Lmat.size() < luf.LFileUsed) {
    increase_lspace(tmi_, luf.LFileUsed);
    if (stopped() || tmi_.AllocOK == 0) return false;
  }
  {
    const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const double drop = bs.L_Droptol;
    const int64_t work = static_cast<int64_t>(lc) * k;
    const int32_t nt = region_threads(tmi_, k, work);
    // One thread adds its counts plainly; a team adds them atomically.
    std::atomic<int64_t> small{0};
    int64_t small_one = 0;
    const bool leta_on = lf.Leta.size() >= tmi_.TIM->NumRow;
    run_region(tmi_, "Inversion_FactorBump_F", nt, work, 1, k, [&](int32_t p) {
      int32_t pos = lf.Lsor(l0 + p);
      const int32_t piv = ii_.Lisr(p);
      // Where the eta starts, by pivot row, for the sparse solves of updates.
      if (p < lc && leta_on) lf.Leta(piv) = pos;
      int64_t mine = 0;
      double* wcol = w_ + (p - 1) * static_cast<int64_t>(mr_) - 1;
      const int32_t* lisr = ii_.Lisr.base - 1;
      for (int32_t i = p + 1; i <= lc; ++i, ++pos) {
        double x = wcol[i];
        if (std::fabs(x) <= drop) {
          x = 0.0;
          wcol[i] = 0.0;
        }
        lf.Lrow(pos) = lisr[i];
        lf.Lpiv(pos) = piv;
        lf.Lmat(pos) = x;
        mine += std::fabs(x) > drop ? 0 : 1;
      }
      if (nt == 1) {
        small_one += mine;
      } else {
        small += mine;
      }
    });
    luf.L_small += static_cast<int32_t>(small.load() + small_one);
  }
  luf.L_Cols += k - 1 + (k < lc ? 1 : 0);
  iin.RowFill += static_cast<int32_t>(lwritten - (lc0_ - 1) - acc_cols_);
  if (k >= 2) bs.L_In_Blocks += lwritten;
  return true;
}

// No column may be its own neighbour in the column lists (debug check).
void list_check(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  for (int32_t j = 1; j <= tmi.TIM->NumRow; ++j) {
    if (ii.Prvc(j) == j) doc_free(tmi, {"IIN_F%Prvc(", j, ")=", j});
    if (ii.Nxtc(j) == j) doc_free(tmi, {"IIN_F%Nxtc(", j, ")=", j});
  }
}

// Merge the remainder into the active submatrix, store the fill-in and
// refile the rows and columns of the block.
void GeneralStep::merge() {
  BumpState& bs = bs_;
  Talvex_Internal_Inversion& iin = *tmi_.IIN;
  const int32_t k = k_;
  const int32_t lr = bs.Len_Piv_Row;
  const int32_t lc = bs.Len_Piv_Col;
  const int32_t nrow = tmi_.TIM->NumRow;
  const double undef = tmi_.UndefinedValue;
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi_, {"Before Update_Amat"});
    list_check(tmi_);
  }
  update_amat(tmi_, bs, k + 1, lc, lr, mr_, mc_, w_);
  int64_t newele = 0;
  for (int32_t j = k + 1; j <= lr; ++j) newele += ii_.Clin(j);
  iin.RowFill += static_cast<int32_t>(newele);
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi_, {"After Update_Amat. Newele=", newele});
    list_check(tmi_);
  }
  // The block's lists and the line arrays on raw pointers: nothing below
  // grows them (room is made inside the files).
  const BlockLists l(ii_, lf_);
  if (newele >= 1) {
    for (int32_t i = k + 1; i <= lc; ++i) {
      if (l.rlin[i] < 1) continue;
      make_row_space(tmi_, bs, l.lisr[i], l.rlin[i]);
      if (tmi_.AllocOK == 0 || stopped()) return;
    }
    for (int32_t i = k + 1; i <= lc; ++i) {
      if (l.rlin[i] >= 1) l.rlen[l.lisr[i]] -= l.rlin[i];
    }
    for (int32_t j = k + 1; j <= lr; ++j) {
      if (l.clin[j] < 1) continue;
      make_col_space(tmi_, bs, l.lisc[j], l.clin[j]);
      if (tmi_.AllocOK == 0 || stopped()) return;
    }
    for (int32_t j = k + 1; j <= lr; ++j) {
      if (l.clin[j] >= 1) l.clen[l.lisc[j]] -= l.clin[j];
    }
    const RView a = tmi_.TIM_F->AUrmat;
    const bool squeeze = bs.DO_Squeeze;
    const bool semi = bs.Semi_Dense;
    for (int32_t j = k + 1; j <= lr; ++j) {
      if (l.clin[j] < 1) continue;
      const int32_t c = l.lisc[j];
      const double clmin = ii_.Clmin(c);
      const bool long_col = l.lngc[j] != 0;
      const double* wj = &W(1, j) - 1;
      for (int32_t i = k + 1; i <= lc; ++i) {
        const double x = wj[i];
        if (x == undef) continue;
        // Small amounts are rare: their test goes before the diagonal's.
        if (squeeze && std::fabs(x) <= clmin && i != j) {
          iin.RowFill -= 1;
          continue;
        }
        const int32_t r = l.lisr[i];
        if (semi) {
          const int32_t g = l.cstr[c] + l.clen[c];
          const int32_t h = l.rstr[r] + l.rlen[r];
          lf_.Ir(g) = r;
          a(g) = x;
          lf_.Ic(h) = c;
          ii_.C2rp(g) = h;
          ii_.R2cp(h) = g;
          l.rlen[r] += 1;
          l.clen[c] += 1;
        } else {
          const bool regular = !(long_col && l.lngr[i] != 0);
          store_ele_in_both(tmi_, bs, r, c, x, regular);
          if (stopped()) return;
        }
      }
    }
    if (bs.Dump_Pivot) [[unlikely]] {
      doc_free(tmi_, {"After testing space. Newele=", newele});
      list_check(tmi_);
    }
  }
  // Rows to the count lists of their new lengths. No list operation reads
  // Indr or Indc: they are cleared on the way, and the smallest row count
  // is taken as the rows are refiled (a trace needs it before).
  int32_t rlmin = nrow + 1;
  if (bs.Dump_Pivot) [[unlikely]] {
    for (int32_t i = k + 1; i <= lc; ++i)
      rlmin = std::min(rlmin, l.rlen[l.lisr[i]]);
    doc_line(tmi_, "Moving rows to proper r-lists. Rlmin=", rlmin);
  }
  for (int32_t i = 1; i <= k; ++i) l.indr[l.lisr[i]] = 0;
  for (int32_t j = 1; j <= k; ++j) l.indc[l.lisc[j]] = 0;
  bool some_scanned_row = false;
  for (int32_t i = k + 1; i <= lc; ++i) {
    const int32_t r = l.lisr[i];
    const int32_t len = l.rlen[r];
    rlmin = std::min(rlmin, len);
    l.indr[r] = 0;
    const bool changed = len != l.rlol[i];
    if (l.mrow[r] == 0) {
      if (changed) {
        move_row_to_c_list(tmi_, bs, r, len);
        if (bs.Dump_Pivot) [[unlikely]] {
          doc_free(tmi_, {"Moving row", r, " from R-list", ii_.Rlol(i), " to",
                          len});
        }
      }
    } else if (bs.Semi_Dense && changed) {
      move_row_to_c_list(tmi_, bs, r, len);
    } else if (l.mrow[r] == 1 && len >= bs.Length_Lim) {
      move_row_to_c_list(tmi_, bs, r, len);
      if (bs.Dump_Pivot) [[unlikely]] {
        doc_free(tmi_, {"Moving row", r, " from M-list to R-list", len});
      }
    }
    if (stopped()) return;
  }
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi_, {"Before Update_Col_Info."});
    list_check(tmi_);
  }
  for (int32_t j = k + 1; j <= lr; ++j) {
    l.indc[l.lisc[j]] = 0;
    update_col_info(tmi_, bs, l.lisc[j], l.clol[j], rlmin);
    if (stopped()) return;
  }
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi_, "After Update_Col_Info.");
  for (int32_t i = k + 1; i <= lc; ++i) {
    // Refiling row i changes no other row's list.
    update_row_info(tmi_, bs, l.lisr[i], l.rlol[i], l.rlin[i], 0);
    if (stopped()) return;
    some_scanned_row |= l.mrow[l.lisr[i]] != 0;
  }
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi_, "After Update_Row_Info.");
  // Markowitz lower bounds for count-listed columns met by scanned rows.
  if (!bs.Semi_Dense) {
    bool some_counted_col = false;
    for (int32_t j = k + 1; j <= lr; ++j) {
      some_counted_col |= l.mact[l.lisc[j]] == 0;
    }
    const int32_t h = std::min(bs.MIN_RC_List, rlmin);
    if (some_scanned_row && some_counted_col && h >= 1) {
      for (int32_t j = k + 1; j <= lr; ++j) {
        const int32_t c = ii_.Lisc(j);
        if (ii_.Mact(c) != 0) continue;
        const int64_t v = static_cast<int64_t>(h - 1) * (lf_.Clen(c) - 1);
        if (v < 1) continue;
        int32_t key = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
        const int32_t low = key;
        remove_col_from_list(tmi_, bs, c);
        store_col_in_m_list(tmi_, bs, c, key);
        if (stopped()) return;
        ii_.Mlow(c) = low;
      }
    }
  }
  // Lisr and Lisc hold the remaining rows and columns from position k+1.
  compres_after_piv(tmi_, bs, k + 1, lc, k + 1, lr);
  if (stopped() || !bs.Dump_Pivot) return;
  bumpdetail::check_indices_clean(tmi_, "GENERAL_PIVOT: ", 2008);
}

void GeneralStep::run() {
  BumpState& bs = bs_;
  // A block whose first pivot leaves a Markowitz count of at most 32 takes
  // no further pivot (the extension below needs more than 32, or more than
  // ten pivots); up to 8 rows, the batched update would take the plain
  // loops of a one-pivot update too.
  lean_ = lean_step_on && !bs.Semi_Dense && bs.Len_Piv_Col <= 8 &&
          static_cast<int64_t>(bs.Len_Piv_Col - 1) * (bs.Len_Piv_Row - 1) <= 32;
  lean_steps_taken += lean_ ? 1 : 0;
  gather();
  if (stopped()) return;
  int32_t unused = 0;
  while (true) {
    // Test pivot k and form its multipliers.
    const int32_t k = k_;
    bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(bs.Len_Piv_Col - k) * (bs.Len_Piv_Row - k),
        INT32_MAX));
    double piv = W(k, k);
    test_pivot(tmi_, bs, rowmax_, piv);
    if (stopped()) return;
    W(k, k) = piv;
    bs.Count_Gen += 1;
    double* wk = &W(1, k) - 1;
    const int32_t lc = bs.Len_Piv_Col;
    for (int32_t i = k + 1; i <= lc; ++i) wk[i] /= piv;
    if (k == k0_ + 64) inter_updt(tmi_, bs, w_, mr_, k, k0_);
    // A singular pivot ends the block: the driver replaces its column.
    if (bs.Sing_Flag) break;
    if (!(bs.MarkBest > 32 || k + 1 > 10) || k + 1 > bs.Len_Piv_Row) break;
    if (!extend(unused)) break;
  }
  if (stopped()) return;
  if (!store()) return;
  merge();
}

}  // namespace

void set_lean_general_step(bool on) { lean_step_on = on; }

int64_t lean_general_steps() { return lean_steps_taken; }

void general_pivot(Talvex_Model_Info& tmi, BumpState& bs, double* w,
                   int32_t mr, int32_t mc) {
  GeneralStep step(tmi, bs, w, mr, mc);
  step.run();
}

}  // namespace talvex
