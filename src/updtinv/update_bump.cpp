// The bump of an LU update: the positions coupled to the leaving row (forward
// pass) and to the spike (backward pass), the shift to upper Hessenberg form
// and the column and row singletons stripped off its ends.
#include <algorithm>
#include <cmath>

#include "matrix/position_heap.h"
#include "updtinv/update_state.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

double UpdateInverse::row_max_off_first(int32_t r) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const double* au = tmi_.TIM_F->AUrmat.base;
  const int32_t s = lf.Rstr(r), len = lf.Rlen(r);
  double big = 0.0;
  for (int32_t q = s + 1; q < s + len; ++q)
    big = std::max(big, std::fabs(au[q - 1]));
  return big;
}

bool UpdateInverse::row_entry_to_front(int32_t r, int32_t c) {
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  double* au = tmi_.TIM_F->AUrmat.base;
  int32_t* ic = lf.Ic.base;
  const int32_t s = lf.Rstr(r), len = lf.Rlen(r);
  for (int32_t q = s; q < s + len; ++q) {
    if (ic[q - 1] != c) continue;
    std::swap(ic[q - 1], ic[s - 1]);
    std::swap(au[q - 1], au[s - 1]);
    return true;
  }
  return false;
}

bool UpdateInverse::column_entry_to_front(int32_t c, int32_t r) {
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  int32_t* ir = lf.Ir.base;
  double* uc = lf.Ucmat.base;
  const int32_t s = lf.Cstr(c), len = lf.Clen(c);
  for (int32_t q = s; q < s + len; ++q) {
    if (ir[q - 1] != r) continue;
    std::swap(ir[q - 1], ir[s - 1]);
    std::swap(uc[q - 1], uc[s - 1]);
    return true;
  }
  return false;
}

namespace {

// The pivot order of the bump (Rnto, Cnto, Cbto and their inverses) and the
// items set aside by a pass (HelpI, Cpnx, Cppr: column, row, variable).
struct BumpOrder {
  int32_t* rnto;
  int32_t* cnto;
  int32_t* rotn;
  int32_t* cotn;
  int32_t* cbto;
  int32_t* colpos;  // the position index of cbto
  int32_t* item_col;
  int32_t* item_row;
  int32_t* item_var;
  int32_t items = 0;

  BumpOrder(Talvex_Internal_Model_F& f, Talvex_Internal_Invers_F& g)
      : rnto(f.Rnto.base),
        cnto(f.Cnto.base),
        rotn(f.Rotn.base),
        cotn(f.Cotn.base),
        cbto(f.Cbto.base),
        colpos(f.ColPos.base),
        item_col(f.HelpI.base),
        item_row(g.Cpnx.base),
        item_var(g.Cppr.base) {}

  // Row r, column c and variable v at position p.
  void put(int32_t p, int32_t r, int32_t c, int32_t v) {
    rnto[p - 1] = r;
    cnto[p - 1] = c;
    cbto[p - 1] = v;
    if (colpos != nullptr) colpos[v - 1] = p;
    rotn[r - 1] = p;
    cotn[c - 1] = p;
  }
  // Position p is set aside as the next item.
  void set_aside(int32_t p) {
    item_col[items] = cnto[p - 1];
    item_row[items] = rnto[p - 1];
    item_var[items] = cbto[p - 1];
    ++items;
  }
  // The items back at positions from, from + step, ... in the order set
  // aside.
  void put_items(int32_t from, int32_t step) {
    for (int32_t k = 0; k < items; ++k)
      put(from + step * k, item_row[k], item_col[k], item_var[k]);
  }
};

}  // namespace

// Positions L0+1..E not reached from the leaving row move in front of the
// reached ones; the leaving row and the spike column head the bump.
void UpdateInverse::forward_pass(int32_t e) {
  first_ = bump_forward_pass(*tmi_.TIM_F, *tmi_.IIN_F, *tmi_.LUF_F, l0_, e, r0_,
                             spike_);
  trace(0, {"The number of singular columns =", first_ - l0_});
  time_line();
}

// Only the reached positions are visited, in increasing order from a heap;
// the runs between them move as blocks, their rows, columns and variables
// told their new positions. Once the reached positions are a large share
// of those left, a scan of the flags visits the rest at less cost.
int32_t bump_forward_pass(Talvex_Internal_Model_F& f,
                          Talvex_Internal_Invers_F& g,
                          const Talvex_LUFactor_F& lf, int32_t l0, int32_t e,
                          int32_t r0, int32_t spike) {
  int32_t* flag = f.HelpZ.base;  // by position, up to e + 1
  BumpOrder o(f, g);
  const int32_t* cotn = o.cotn;
  const int32_t* ic = lf.Ic.base;
  const int32_t* rstr = lf.Rstr.base;
  const int32_t* rlen = lf.Rlen.base;
  PositionHeap heap{f.Heap.base - 1, 0};
  int32_t at = l0;  // the last position visited
  bool scan = false;
  // Flag the positions of the columns of row r's entries from its first + 1;
  // those still ahead enter the heap once (unless the flags are scanned).
  auto reach = [&](int32_t r, int32_t first) {
    const int32_t s = rstr[r - 1];
    for (int32_t q = s + first; q < s + rlen[r - 1]; ++q) {
      const int32_t p = std::min(cotn[ic[q - 1] - 1], e + 1);
      if (!scan && flag[p - 1] == 0 && p > at && p <= e) heap.push(p);
      flag[p - 1] = 1;
    }
  };
  o.item_col[0] = spike;
  o.item_row[0] = r0;
  o.item_var[0] = o.cbto[l0 - 1];
  o.items = 1;
  reach(r0, 0);
  int32_t next = l0;
  // Positions from..to, not reached, move to next... (a lower position:
  // copying upwards is safe).
  auto shift = [&](int32_t from, int32_t to) {
    const int32_t d = from - next;
    for (int32_t p = next; p <= to - d; ++p) {
      const int32_t r = o.rnto[p + d - 1], c = o.cnto[p + d - 1];
      o.rnto[p - 1] = r;
      o.cnto[p - 1] = c;
      o.rotn[r - 1] = p;
      o.cotn[c - 1] = p;
    }
    for (int32_t p = next; p <= to - d; ++p) {
      const int32_t v = o.cbto[p + d - 1];
      o.cbto[p - 1] = v;
      if (o.colpos != nullptr) o.colpos[v - 1] = p;
    }
    next += std::max(to - from + 1, 0);
  };
  auto visit = [&](int32_t p) {
    at = p;
    flag[p - 1] = 0;
    o.set_aside(p);
    reach(o.rnto[p - 1], 1);
  };
  while (heap.h > 0 && 4 * static_cast<int64_t>(heap.h) <= e - at) {
    const int32_t p = heap.pop();
    shift(at + 1, p - 1);
    visit(p);
  }
  scan = heap.h > 0;
  if (scan) {
    for (int32_t p = at + 1; p <= e; ++p) {
      if (flag[p - 1] == 0)
        shift(p, p);
      else
        visit(p);
    }
  } else {
    shift(at + 1, e);
  }
  flag[l0 - 1] = 0;
  flag[e] = 0;
  o.put_items(next, 1);
  return next;
}

// Positions first+1..E whose rows do not reach the spike move behind the
// bump; last becomes the highest position that remains.
void UpdateInverse::backward_pass(int32_t e) {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  int32_t* flag = f.HelpZ.base;
  BumpOrder o(f, *tmi_.IIN_F);
  const int32_t* rotn = o.rotn;
  const int32_t* ir = lf.Ir.base;
  const int32_t* cstr = lf.Cstr.base;
  const int32_t* clen = lf.Clen.base;
  const int32_t first = first_;
  {
    const int32_t s = cstr[spike_ - 1];
    for (int32_t q = s; q < s + clen[spike_ - 1]; ++q)
      flag[std::max(rotn[ir[q - 1] - 1], first) - 1] = 1;
  }
  int32_t next = e;
  for (int32_t p = e; p >= first + 1; --p) {
    const int32_t c = o.cnto[p - 1];
    if (flag[p - 1] == 0) {
      o.put(next, o.rnto[p - 1], c, o.cbto[p - 1]);
      --next;
      continue;
    }
    flag[p - 1] = 0;
    o.set_aside(p);
    const int32_t s = cstr[c - 1];
    for (int32_t q = s + 1; q < s + clen[c - 1]; ++q)
      flag[std::max(rotn[ir[q - 1] - 1], first) - 1] = 1;
  }
  flag[first - 1] = 0;
  trace(0, {"The number of singular rows    =", e - next});
  last_ = next;
  o.put_items(next, -1);
  time_line();
}

// Model columns travel with their U columns; the U columns move one place
// down and the spike becomes the last column: upper Hessenberg form.
void UpdateInverse::hessenberg_shift() {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  Talvex_Internal_Invers_F& g = *tmi_.IIN_F;
  for (int32_t p = first_; p <= last_; ++p) g.Cppr(f.Cnto(p)) = f.Cbto(p);
  for (int32_t p = first_; p < last_; ++p) f.Cnto(p) = f.Cnto(p + 1);
  f.Cnto(last_) = spike_;
}

int32_t UpdateInverse::count_flagged(const IView& idx, int32_t start,
                                     int32_t len, int32_t& found) {
  const int32_t* flag = tmi_.TIM_F->HelpZ.base;
  int32_t count = 0;
  for (int32_t q = start; q < start + len; ++q) {
    if (flag[idx(q) - 1] == 0) continue;
    ++count;
    found = idx(q);
  }
  return count;
}

bool UpdateInverse::singleton_pivot_ok(int32_t r, int32_t c, bool by_column) {
  const double pivot = tmi_.TIM_F->AUrmat(tmi_.LUF_F->Rstr(r));
  if (std::fabs(pivot) <= pivmin_) {
    trace(0, {"Hessenberg switch singular."});
    if (by_column)
      trace(0, {"Singular column", c, " in row", r});
    else
      trace(0, {"Singular row", r, " in column", c});
    trace(0, {"Pivot=", pivot});
    piv_fail_ = true;
    return false;
  }
  const double big = row_max_off_first(r);
  if (big > std::fabs(pivot) * uumax_) {
    trace_fmt(0,
              by_column
                  ? "('Position 2: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)"
                  : "('Position 6: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
              {big, std::fabs(pivot)});
    u_fail_ = true;
    return false;
  }
  return true;
}

bool UpdateInverse::next_singleton(int32_t p, bool by_column, int32_t k,
                                   int32_t& r, int32_t& c) {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  int32_t found = 0;
  if (by_column) {
    c = f.Cnto(p);
    if (count_flagged(lf.Ir, lf.Cstr(c), lf.Clen(c), found) != 1) return false;
    r = found;
  } else {
    r = f.Rnto(p);
    if (count_flagged(lf.Ic, lf.Rstr(r), lf.Rlen(r), found) != 1) return false;
    c = found;
  }
  f.HelpI(k) = c;
  tmi_.IIN_F->Cpnx(k) = r;
  f.HelpZ(found) = 0;
  return true;
}

void UpdateInverse::singleton_missing(int32_t c, int32_t r, const char* copy,
                                      int32_t start, int32_t len,
                                      const IView* dump, int number) {
  doc_free(tmi_, {"Singular column", c, " not found in row", r, copy});
  if (start > 0)
    doc_free(tmi_, {"Istr=", start, " and Iend=", start + len - 1});
  if (dump != nullptr) pp_int(tmi_, *dump, "LUF_F%Ic", start - 1, len);
  tvsyse(tmi_, number, true);
}

void UpdateInverse::place_singletons(int32_t k, bool at_front) {
  if (k <= 0) return;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const Talvex_Internal_Invers_F& g = *tmi_.IIN_F;
  if (at_front) {
    for (int32_t p = last_ - k; p >= first_; --p) {
      f.Rnto(p + k) = f.Rnto(p);
      f.Cnto(p + k) = f.Cnto(p);
    }
    for (int32_t j = 1; j <= k; ++j) {
      f.Cnto(first_ + j - 1) = f.HelpI(j);
      f.Rnto(first_ + j - 1) = g.Cpnx(j);
    }
    first_ += k;
  } else {
    for (int32_t p = first_ + k; p <= last_; ++p) {
      f.Rnto(p - k) = f.Rnto(p);
      f.Cnto(p - k) = f.Cnto(p);
    }
    for (int32_t j = 1; j <= k; ++j) {
      f.Cnto(last_ - j + 1) = f.HelpI(j);
      f.Rnto(last_ - j + 1) = g.Cpnx(j);
    }
    last_ -= k;
  }
}

void UpdateInverse::update_columnbumpsingleton() {
  if (first_ > last_) return;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  for (int32_t p = first_; p <= last_; ++p) f.HelpZ(f.Rnto(p)) = 1;
  int32_t k = 0;
  for (int32_t p = last_; p >= first_; --p) {
    int32_t row = 0, c = 0;
    if (!next_singleton(p, true, k + 1, row, c)) break;
    ++k;
    const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    if (!column_entry_to_front(c, row)) {
      singleton_missing(c, row, " in column copy.", lf.Cstr(c), lf.Clen(c),
                        nullptr, 84);
      return;
    }
    if (!row_entry_to_front(row, c)) {
      singleton_missing(c, row, " in row copy.", 0, 0, nullptr, 73);
      return;
    }
    if (!singleton_pivot_ok(row, c, true)) return;
  }
  // The singletons go to the front in the order found; the rest keeps its
  // order behind them.
  place_singletons(k, true);
  trace(0, {"Number of Hessenberg single col=", k});
}

void UpdateInverse::update_rowbumpsingleton() {
  if (last_ <= first_) return;
  int32_t k = 0;
  for (int32_t p = first_; p <= last_ - 1; ++p) {
    int32_t r = 0, col = 0;
    if (!next_singleton(p, false, k + 1, r, col)) break;
    ++k;
    const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    if (!row_entry_to_front(r, col)) {
      singleton_missing(col, r, " in row structure.", lf.Rstr(r), lf.Rlen(r),
                        &lf.Ic, 83);
      return;
    }
    if (!singleton_pivot_ok(r, col, false)) return;
    if (!column_entry_to_front(col, r)) {
      singleton_missing(col, r, " in column structure.", lf.Cstr(col),
                        lf.Clen(col), nullptr, 85);
      return;
    }
  }
  // The singletons go to the end, the first found last; the rest moves up.
  place_singletons(k, false);
  trace(0, {"Number of Hessenberg single row=", k});
}

}  // namespace talvex
