// The LU update driver: the first-update clean-up of small factor entries,
// the leaving position, the spike through L, the new U column in both
// copies, the diagonal case and the bump, the write-back and the exit.
#include <algorithm>
#include <cmath>

#include "invutil/basis_index.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "updtinv/update_state.h"
#include "updtinv/updtinv.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void UpdateInverse::trace(int level, std::initializer_list<FmtArg> items) {
  if (tmi_.LOUPDT <= level) return;
  doc_free(tmi_, items);
}

void UpdateInverse::trace_fmt(int level, std::string_view format,
                              std::initializer_list<FmtArg> items) {
  if (tmi_.LOUPDT <= level) return;
  doc_fmt(tmi_, format, items);
}

void UpdateInverse::time_line() {
  if (tmi_.LOUPDT <= 0) return;
  const double now = tvclck(tmi_);
  doc_fmt(tmi_, "('Time Spend:',F12.3,' Seconds')", {now - t_last_});
  t_last_ = now;
}

// Off-pivot entries of U at most RTMINA leave both copies. Each row drops
// its entries from the last to the second, the last one taking the place of
// the one removed. A column loses its entries in increasing row order, as
// when the rows are visited one by one, but column by column: the position
// of a row in the column is read from a map (HelpZ by row) instead of
// searched for. The two copies hold the same values, so the column copy
// finds the entries the rows removed; WorkZ (zero here, cleared after the
// clean-up) counts them by column, and only those columns are visited.
// When the column copy, made after the factorization with the same
// tolerance, found no such entry, U is not searched.
void UpdateInverse::removezerosfromu() {
  const double tiny = tmi_.RTMINA;
  Talvex_LUFactor& luf = *tmi_.LUF;
  const bool clean = luf.U_clean != 0 && luf.U_clean_tol == tiny;
  luf.U_clean = 0;  // U changes from here on
  const int32_t removed = clean ? 0 : remove_small_u(tiny);
  if (tmi_.StopLevel != 0) return;
  luf.U_numele -= removed;
  if (sum64({tmi_.LOUPDT, tmi_.LOINVL}) > 0) {
    doc_fmt(tmi_, "('Removing small elements from U. Number removed=',i10)",
            {removed});
    doc_fmt(tmi_, "('New number of elements in U=',i10)", {luf.U_numele});
  }
}

int32_t UpdateInverse::remove_small_u(double tiny) {
  const int32_t m = tmi_.TIM->NumRow;
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  int32_t* rstr = lf.Rstr.base;
  int32_t* rlen = lf.Rlen.base;
  int32_t* ic = lf.Ic.base;
  double* au = tmi_.TIM_F->AUrmat.base;
  int32_t* cstr = lf.Cstr.base;
  int32_t* clen = lf.Clen.base;
  int32_t* ir = lf.Ir.base;
  double* uc = lf.Ucmat.base;
  double* per_col = tmi_.TIM_F->WorkZ.base - 1;
  int32_t removed = 0;
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t s = rstr[r - 1];
    for (int32_t q = s + rlen[r - 1] - 1; q >= s + 1; --q) {
      if (std::fabs(au[q - 1]) > tiny) continue;
      const int32_t last = s + rlen[r - 1] - 1;
      per_col[ic[q - 1]] += 1.0;
      ic[q - 1] = ic[last - 1];
      au[q - 1] = au[last - 1];
      ic[last - 1] = 0;
      --rlen[r - 1];
      ++removed;
    }
  }
  int32_t* pos = tmi_.TIM_F->HelpZ.base - 1;  // by row, zero outside
  int32_t* rows = tmi_.TIM_F->HelpI.base;
  for (int32_t c = 1; c <= m && removed > 0; ++c) {
    if (per_col[c] == 0.0) continue;
    const int32_t cs = cstr[c - 1];
    int32_t k = 0;
    for (int32_t q = cs + 1; q < cs + clen[c - 1]; ++q)
      if (std::fabs(uc[q - 1]) <= tiny) rows[k++] = ir[q - 1];
    if (k != per_col[c]) {
      doc_free(tmi_, {"Rows removed from column", c, " in the row file=",
                      static_cast<int32_t>(per_col[c]),
                      " in the column copy=", k});
      tvsyse(tmi_, 80, true);
      return removed;
    }
    per_col[c] = 0.0;
    std::sort(rows, rows + k);
    for (int32_t q = cs; q < cs + clen[c - 1]; ++q) pos[ir[q - 1]] = q;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t r = rows[t];
      const int32_t cend = cs + clen[c - 1] - 1;
      const int32_t at = pos[r];
      --clen[c - 1];
      if (at != cend) {
        ir[at - 1] = ir[cend - 1];
        uc[at - 1] = uc[cend - 1];
        pos[ir[at - 1]] = at;
      }
      ir[cend - 1] = 0;
      pos[r] = 0;
    }
    for (int32_t q = cs; q < cs + clen[c - 1]; ++q) pos[ir[q - 1]] = 0;
  }
  return removed;
}

// Zero multipliers and empty column etas leave the L file. With eta_of_row
// the same pass records where the column eta of each pivot row starts in
// the compacted file (0: none), for the spikes of the updates until the
// next factorization; false when two etas share a pivot row (the index is
// then unusable).
bool UpdateInverse::remove_small_l(int32_t* eta_of_row) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  int32_t* lsor = lf.Lsor.base;
  int32_t* lrow = lf.Lrow.base;
  int32_t* lpiv = lf.Lpiv.base;
  double* lmat = lf.Lmat.base;
  const double drop = ldrop_;
  int32_t w = 1;  // next kept position
  const int32_t ncol = luf.L_Cols;
  // Entries before the first small one stay where they are: up to there
  // the etas are only measured, not copied. The factorization counted the
  // small ones with the same tolerance: with none, L is not searched.
  int32_t first_small = lsor[ncol];
  const bool clean = luf.L_small == 0 && luf.L_small_tol == drop;
  luf.L_small_tol = 0.0;  // L changes from here on
  for (int32_t q = lsor[0]; q < lsor[ncol] && !clean; ++q) {
    if (!(std::fabs(lmat[q - 1]) > drop)) {
      first_small = q;
      break;
    }
  }
  int32_t* ev = eta_of_row != nullptr ? eta_of_row - 1 : nullptr;
  if (ev != nullptr) std::fill(eta_of_row, eta_of_row + tmi_.TIM->NumRow, 0);
  bool unique = true;
  bool some_empty = false;
  int32_t begin = lsor[0];
  const bool drops = first_small < lsor[ncol];
  if (!drops) {
    // Nothing to drop: the starts stay, only empty etas and the index are
    // looked for.
    for (int32_t j = 1; j <= ncol; ++j) {
      const int32_t end = lsor[j];
      if (end == begin) {
        some_empty = true;
      } else if (ev != nullptr) {
        const int32_t piv = lpiv[begin - 1];
        unique = unique && ev[piv] == 0;
        ev[piv] = begin;
      }
      begin = end;
    }
    w = ncol > 0 ? lsor[ncol] : 1;
  }
  for (int32_t j = 1; j <= ncol && drops; ++j) {
    const int32_t end = lsor[j];
    const int32_t w0 = w;
    if (end <= first_small) {
      w = end;  // w == begin here: nothing dropped yet
    } else {
      // Every entry is copied to w; only the kept ones advance it, so the
      // loop has no branch on the values (w never passes q).
      for (int32_t q = begin; q < end; ++q) {
        const double v = lmat[q - 1];
        lmat[w - 1] = v;
        lrow[w - 1] = lrow[q - 1];
        lpiv[w - 1] = lpiv[q - 1];
        w += std::fabs(v) > drop ? 1 : 0;
      }
    }
    begin = end;
    lsor[j] = w;
    if (w == w0) {
      some_empty = true;
    } else if (ev != nullptr) {
      unique = unique && ev[lpiv[w0 - 1]] == 0;
      ev[lpiv[w0 - 1]] = w0;
    }
  }
  const int32_t dropped = luf.LFileUsed + 1 - w;
  if (some_empty) remove_empty_etas();
  luf.L_empty = 0;
  luf.LFileUsed -= dropped;
  // The first row eta starts right behind the column etas.
  lf.Lstr(1) = luf.LFileUsed + 1;
  if (sum64({tmi_.LOUPDT, tmi_.LOINVL}) > 0) {
    doc_fmt(tmi_, "('Removing small elements from L. Number removed=',i10)",
            {dropped});
    doc_fmt(tmi_, "('New number of columns  in L=',I10)", {luf.L_Cols});
    doc_fmt(tmi_, "('New number of elements in L=',I10)", {luf.LFileUsed});
  }
  return ev != nullptr && unique;
}

// Column etas without entries leave the list of starts.
void UpdateInverse::remove_empty_etas() {
  Talvex_LUFactor& luf = *tmi_.LUF;
  int32_t* lsor = tmi_.LUF_F->Lsor.base;
  const int32_t ncol = luf.L_Cols;
  luf.L_empty = 0;  // none are left
  int32_t j = 1;
  while (j <= ncol && lsor[j] != lsor[j - 1]) ++j;
  if (j > ncol) return;
  const int32_t end = lsor[ncol];
  int32_t kept = j - 1;
  for (; j <= ncol; ++j) {
    if (lsor[j] == lsor[j - 1]) continue;
    lsor[kept] = lsor[j - 1];
    ++kept;
  }
  lsor[kept] = end;
  luf.L_Cols = kept;
}

void UpdateInverse::first_update_cleanup() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  if (tmi_.LKDUMM > 0) {
    update_test(tmi_);
    if (tmi_.StopLevel != 0) return;
  }
  removezerosfromu();
  if (tmi_.StopLevel != 0) return;
  const bool index_room =
      tmi_.LUF_F->Leta.size() >= tim.NumRow && tim.NumRow > 0;
  Talvex_LUFactor& luf = *tmi_.LUF;
  if (luf.L_small == 0 && luf.L_small_tol == ldrop_ &&
      sum64({tmi_.LOUPDT, tmi_.LOINVL}) == 0) {
    // No multiplier to drop and nothing to print: L changes only where an
    // eta is empty, which moves no entry, so the index of pivot rows that
    // the factorization filled stays. The empty etas, which the
    // factorization counted, leave the list of starts after the spike's L
    // solve (a refused update pays no other pass over L).
    luf.L_small_tol = 0.0;
    tmi_.LUF_F->Lstr(1) = luf.LFileUsed + 1;
    l_pending_ = luf.L_empty != 0;
    if (!index_room) luf.Leta_Ok = 0;
  } else {
    luf.Leta_Ok =
        remove_small_l(index_room ? tmi_.LUF_F->Leta.base : nullptr) ? 1 : 0;
  }
  if (tmi_.LKDUMM > 0) {
    update_test(tmi_);
    if (tmi_.StopLevel != 0) return;
  }
  // WorkZ is clear again: remove_small_u resets every count it made.
  if (tmi_.LOUPDT > 0) {
    const double now = tvclck(tmi_);
    doc_fmt(tmi_, "('Time in RemoveZerosfromU/L:',f8.3,' Seconds')",
            {now - t_last_});
    t_last_ = now;
  }
  tim.Updated = 1;
}

bool UpdateInverse::find_leaving_position() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim.NumRow;
  const int32_t hint = tim.CritIndx_Basic;
  if (hint >= 1 && hint <= m && f.Cbto(hint) == leaving_) {
    l0_ = hint;
    r0_ = f.Rnto(hint);
  } else {
    const int32_t r = basis_row_of(tmi_, leaving_);
    if (r == 0) {
      doc_free(tmi_, {"Leaving column", leaving_, " is not basic."});
      tvsyse(tmi_, 71, false);
      return false;
    }
    r0_ = r;
    l0_ = f.Rotn(r);
    tim.CritIndx_Basic = l0_;
  }
  spike_ = f.Cnto(l0_);
  index_put(f.Rwcl, f.ColRow, r0_, incoming_);
  index_put(f.Cbto, f.ColPos, l0_, incoming_);
  return true;
}

// The old U column of the spike column leaves the row file.
bool UpdateInverse::remove_old_u_column() {
  Talvex_LUFactor& luf = *tmi_.LUF;
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t c = spike_;
  const int32_t cs = lf.Cstr(c), len = lf.Clen(c);
  luf.U_numele -= len;
  for (int32_t k = cs; k < cs + len; ++k) {
    const int32_t r = lf.Ir(k);
    lf.Ir(k) = 0;
    const int32_t s = lf.Rstr(r);
    const int32_t last = s + lf.Rlen(r) - 1;
    const int32_t at = int_lookup(lf.Ic, s, last, c);
    if (at == 0) {
      doc_free(tmi_, {"Jstr=", cs, " Jend=", cs + len - 1});
      doc_free(tmi_, {"Istr=", s, " Iend=", last, " Len=", lf.Rlen(r)});
      doc_free(tmi_, {"I   =", k, " Irow=", r});
      pp_int(tmi_, lf.Ic, "LUF_F%Ic", s - 1, lf.Rlen(r));
      tvsyse(tmi_, 72, false);
      return false;
    }
    lf.Rlen(r) -= 1;
    if (at != last) {
      lf.Ic(at) = lf.Ic(last);
      f.AUrmat(at) = f.AUrmat(last);
    }
    lf.Ic(last) = 0;
  }
  lf.Clen(c) = 0;
  return true;
}

bool UpdateInverse::work_vectors_clean() {
  const int32_t m = tmi_.TIM->NumRow;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  bool clean = true;
  for (int32_t i = 1; i <= m; ++i) {
    if (f.WorkZ(i) == 0.0 && f.HelpZ(i) == 0) continue;
    doc_free(tmi_,
             {"1: TIM_F%WorkZ(", i, ") =", f.WorkZ(i), " HelpZ=", f.HelpZ(i)});
    clean = false;
  }
  return clean;
}

// The incoming column into WorkZ (rows listed in HelpI, marked in HelpZ),
// then L applied to it; returns the count of listed rows.
int32_t UpdateInverse::form_spike() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  double* w = f.WorkZ.base;
  int32_t* list = f.HelpI.base;
  int32_t* mark = f.HelpZ.base;
  int32_t count = 0;
  auto put = [&](int32_t r, double v) {
    if (mark[r - 1] == 0) {
      mark[r - 1] = 1;
      list[count++] = r;
    }
    w[r - 1] += v;
  };
  if (incoming_ > tim.NumCol) {
    put(incoming_ - tim.NumCol, 1.0);
  } else {
    const double tiny = tmi_.RTMINA;
    const int32_t* rnum = f.Rnum.base;
    const double* jace = f.Jace.base;
    for (int32_t e = f.Stcl(incoming_); e < f.Stcl(incoming_ + 1); ++e)
      if (std::fabs(jace[e - 1]) > tiny) put(rnum[e - 1], jace[e - 1]);
  }
  const Talvex_LUFactor& luf = *tmi_.LUF;
  tvslxs(tmi_, w, list, mark, count,
         luf.Leta_Ok == 1 ? tmi_.LUF_F->Leta.base : nullptr);
  if (l_pending_) {
    remove_empty_etas();
    l_pending_ = false;
  }
  trace(0, {"Updating the incoming column, Length=", count});
  time_line();
  if (tmi_.LOUPDT > 1) {
    doc_free(tmi_, {"The structure of the updated spike in compressed form:"});
    ps_int(tmi_, f.HelpI, "TIM_F%HelpI", count);
  }
  return count;
}

// The spike becomes the U column of the spike column: in place when it fits
// the old room, else below ColFileUsed. Keeps the rows listed in HelpI.
bool UpdateInverse::store_spike_column(int32_t count) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  const double tiny = tmi_.RTMINA;
  int32_t n = 0;
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    double* w = f.WorkZ.base;
    int32_t* list = f.HelpI.base;
    int32_t* mark = f.HelpZ.base;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t r = list[k];
      mark[r - 1] = 0;
      if (std::fabs(w[r - 1]) > tiny)
        list[n++] = r;
      else
        w[r - 1] = 0.0;
    }
  }
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const int32_t c = spike_;
  int32_t start = lf.Cstr(c);
  if (n > old_clen_) {
    if (luf.ColFileUsed <= n) {
      int32_t failed = 0;
      update_compresscolumn(n, failed);
      if (failed != 0) {
        mem_fail_ = true;
        return false;
      }
    }
    start = luf.ColFileUsed - n;
    luf.ColFileUsed = start;
    lf.Cstr(c) = start;
    // Filled downwards from the old ColFileUsed - 1 in list order.
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t r = f.HelpI(k);
      lf.Ir(start + n - k) = r;
      lf.Ucmat(start + n - k) = f.WorkZ(r);
    }
  } else {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t r = f.HelpI(k);
      lf.Ir(start + k - 1) = r;
      lf.Ucmat(start + k - 1) = f.WorkZ(r);
    }
  }
  lf.Clen(c) = n;
  luf.U_numele += n;
  return true;
}

// Every spike entry joins its row in the row file, behind the row when the
// next position is free, else with the row moved below RowFileUsed.
bool UpdateInverse::store_spike_in_rows(int32_t n, int32_t& last,
                                        double& ratio) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  const int32_t c = spike_;
  last = 0;
  ratio = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    const int32_t r = f.HelpI(k);
    const double v = f.WorkZ(r);
    last = std::max(last, f.Rotn(r));
    if (r != r0_) ratio = std::max(ratio, std::fabs(v / f.AUrmat(lf.Rstr(r))));
    int32_t len = lf.Rlen(r);
    int32_t behind = lf.Rstr(r) + len;
    if (!(behind <= luf.RowUSpace && lf.Ic(behind) == 0)) {
      int32_t start = luf.RowFileUsed - len - 1;
      if (start < 1) {
        update_compressrow(len + 1);
        start = luf.RowFileUsed - len - 1;
        if (start < 1) {
          trace(0, {"Insufficient memory to move row up front."});
          mem_fail_ = true;
          return false;
        }
      }
      Talvex_LUFactor_F& lg = *tmi_.LUF_F;
      Talvex_Internal_Model_F& g = *tmi_.TIM_F;
      const int32_t old = lg.Rstr(r);
      for (int32_t q = 0; q < len; ++q) {
        lg.Ic(start + q) = lg.Ic(old + q);
        g.AUrmat(start + q) = g.AUrmat(old + q);
        lg.Ic(old + q) = 0;
      }
      lg.Rstr(r) = start;
      luf.RowFileUsed = start;
      behind = start + len;
    }
    Talvex_LUFactor_F& lh = *tmi_.LUF_F;
    Talvex_Internal_Model_F& h = *tmi_.TIM_F;
    lh.Ic(behind) = c;
    h.AUrmat(behind) = v;
    lh.Rlen(r) = len + 1;
    h.WorkZ(r) = 0.0;
  }
  return true;
}

// The spike ends in the leaving position: its entry in the leaving row is
// the new pivot.
void UpdateInverse::diagonal_spike() {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  if (!column_entry_to_front(spike_, r0_)) {
    doc_free(tmi_, {"Leaving row", r0_, " not found in spike column", spike_});
    tvsyse(tmi_, 84, true);
    return;
  }
  if (!row_entry_to_front(r0_, spike_)) {
    doc_free(tmi_, {"Spike column", spike_, " not found in leaving row", r0_});
    tvsyse(tmi_, 73, true);
    return;
  }
  const double pivot = f.AUrmat(lf.Rstr(r0_));
  if (std::fabs(pivot) <= pivmin_) {
    trace(0, {"Diagonal spike singular."});
    trace(0, {"Singular column", spike_, " in row", r0_});
    trace(0, {"Pivot=", pivot});
    piv_fail_ = true;
    return;
  }
  const double big = row_max_off_first(r0_);
  if (big > std::fabs(pivot) * uumax_) {
    trace_fmt(0, "('Position 4: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
              {big, std::fabs(pivot)});
    u_fail_ = true;
    return;
  }
  trace(0, {"Spike ends on the Diagonal"});
}

void UpdateInverse::bump_write_back(int32_t from, int32_t to) {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const Talvex_Internal_Invers_F& g = *tmi_.IIN_F;
  for (int32_t p = from; p <= to; ++p) {
    const int32_t r = f.Rnto(p), c = f.Cnto(p);
    f.Rotn(r) = p;
    f.Cotn(c) = p;
    index_put(f.Cbto, f.ColPos, p, g.Cppr(c));
    index_put(f.Rwcl, f.ColRow, r, f.Cbto(p));
  }
}

// After a refusal WorkZ and HelpZ hold what the step that refused left:
// where that is known only those entries are cleared, else all of them.
void UpdateInverse::clear_work_after_failure() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  if (left_ == Left::unknown) {
    clears_rvec(tmi_, tim.WorkZ, tim.NumRow + 1);
    clears_int(tmi_, f.HelpZ, tim.NumRow + 1);
    return;
  }
  int32_t* mark = f.HelpZ.base;
  double* w = f.WorkZ.base;
  if (left_ == Left::bump) {
    for (int32_t p = first_; p <= last_; ++p) {
      mark[f.Rnto(p) - 1] = 0;
      mark[f.Cnto(p) - 1] = 0;
    }
  }
  const int32_t* list = f.HelpI.base;
  for (int32_t k = 0; k < left_listed_; ++k) {
    mark[list[k] - 1] = 0;
    w[list[k] - 1] = 0.0;
  }
}

void UpdateInverse::cleanup() {
  if (l_pending_) {
    remove_empty_etas();
    l_pending_ = false;
  }
  if (fail_ != 0) {
    clear_work_after_failure();
  } else if (tmi_.LKDUMM > 0) {
    update_test(tmi_);
  }
  if (tmi_.LOUPDT > 0) {
    const Talvex_LUFactor& luf = *tmi_.LUF;
    const float growth =
        (static_cast<float>(static_cast<int64_t>(luf.U_numele) +
                            luf.LFileUsed) /
             static_cast<float>(static_cast<int64_t>(luf.U_numini) +
                                luf.LFileIni) -
         1.0f) *
        100.0f;
    doc_fmt(tmi_,
            "('End of Update_Inverse. LFileUsed=',i10,' and U_numele=',i10,'  "
            "and % Growth=',F5.1)",
            {luf.LFileUsed, luf.U_numele, static_cast<double>(growth)});
    time_line();
  }
}

int32_t UpdateInverse::run() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  if (tmi_.LOUPDT > 0) t_last_ = tvclck(tmi_);
  ldrop_ = std::max(tmi_.RTMINA, 0x1p-52);
  // 2. The first update after a factorization cleans small entries once.
  if (tim.Updated == 0) {
    first_update_cleanup();
    if (tmi_.StopLevel != 0) return 1;
  }
  // 3. Limits of this update.
  tim.Cnt_InvUpd += 1;
  fail_ = 0;
  pivmin_ = update_pivot_limit(tmi_);
  uumax_ = std::max(2.0 * tim.Max_UFac, 67108864.0);
  auto failed = [&]() {
    fail_ = 1;
    if (tmi_.LOUPDT > 0 || tmi_.LOINVL > 0) {
      if (mem_fail_)
        doc_free(tmi_, {"Failure in Update_Inverse. Insufficient memory."});
      else if (u_fail_)
        doc_free(tmi_, {"Failure in Update_Inverse. U-factor too large."});
      else if (piv_fail_)
        doc_free(tmi_, {"Failure in Update_Inverse. Pivot too small."});
    }
    SolveCounters& counts = tmi_.Counts;
    if (mem_fail_)
      ++counts.refused_memory;
    else if (u_fail_)
      ++counts.refused_growth;
    else if (piv_fail_)
      ++counts.refused_pivot;
    else
      ++counts.refused_other;
    cleanup();
    return fail_;
  };
  // 4. The leaving position.
  if (!find_leaving_position()) return failed();
  if (tmi_.LOUPDT > 0) {
    doc_free(tmi_, {"Entering Update_Inverse. Irowcr=", r0_, " and icolcr=",
                    spike_, " LFileUsed=", tmi_.LUF->LFileUsed});
    doc_free(tmi_, {"IndxCr=", l0_, " Pivmin=", pivmin_, " Uumax=", uumax_});
    time_line();
  }
  if (tmi_.LKDUMM > 0) {
    update_test(tmi_);
    if (tmi_.StopLevel != 0) return 1;
  }
  // 5. The old U column leaves the row file.
  old_clen_ = tmi_.LUF_F->Clen(spike_);
  if (!remove_old_u_column()) return failed();
  // 6. Work vectors must be clean.
  if (tmi_.LKDUMM > 0 && !work_vectors_clean()) {
    // Fatal, and the result stays as set above: the caller reads the stop
    // level first.
    tvsyse(tmi_, 100, true);
    return fail_;
  }
  // 7. - 9. The spike into both copies of U.
  const int32_t count = form_spike();
  if (!store_spike_column(count)) return failed();
  const int32_t n = tmi_.LUF_F->Clen(spike_);
  int32_t last = 0;
  double ratio = 0.0;
  if (!store_spike_in_rows(n, last, ratio)) return failed();
  left_ = Left::nothing;  // the spike's rows are clear again
  // 10. - 11. Growth and emptiness of the spike.
  trace(0, {"Spike from", l0_, " to", last, " with", n, " nonzeros out of",
            last - l0_ + 1});
  time_line();
  if (ratio > uumax_) {
    trace_fmt(0, "('Position 1: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
              {ratio, 1.0});
    u_fail_ = true;
    return failed();
  }
  if (last < l0_) {
    piv_fail_ = true;
    return failed();
  }
  if (last == l0_) {
    // 12. No bump: the diagonal entry is the pivot.
    diagonal_spike();
    if (tmi_.StopLevel != 0) return 1;
    if (u_fail_ || piv_fail_) return failed();
    cleanup();
    return 0;
  }
  // 13. The bump: coupled positions, Hessenberg form, singletons.
  forward_pass(last);
  backward_pass(last);
  const int32_t from = first_, to = last_;
  hessenberg_shift();
  left_ = Left::bump;  // flags on the bump's rows, then on its columns
  update_columnbumpsingleton();
  if (tmi_.StopLevel != 0) return 1;
  if (u_fail_ || piv_fail_) return failed();
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    for (int32_t p = first_; p <= last_; ++p) f.HelpZ(f.Rnto(p)) = 0;
    for (int32_t p = first_; p <= last_; ++p) f.HelpZ(f.Cnto(p)) = 1;
  }
  update_rowbumpsingleton();
  if (tmi_.StopLevel != 0) return 1;
  if (u_fail_ || piv_fail_) return failed();
  time_line();
  trace(0, {"Number of rows/columns in bump =", last_ - first_ + 1});
  if (first_ <= last_) {
    update_elimination();
    if (tmi_.StopLevel != 0) return 1;
    if (mem_fail_ || u_fail_ || piv_fail_) return failed();
    time_line();
  }
  // 14. The positions of the bump get their final orders.
  bump_write_back(from, to);
  cleanup();
  return 0;
}

void update_inverse(Talvex_Model_Info& tmi, int32_t incoming, int32_t leaving,
                    int32_t& fail) {
  UpdateInverse update(tmi, incoming, leaving);
  fail = update.run();
  if (fail == 0 && tmi.StopLevel == 0) ++tmi.Counts.lu_updates;
}

double update_pivot_limit(const Talvex_Model_Info& tmi) {
  return std::max(tmi.RTPIVA, std::sqrt(tmi.TIM->Min_Pivot * tmi.RTPIVA));
}

}  // namespace talvex
