// The search for the definitional block: a greedy triangularisation of the
// core equality rows on their implied-free elements, with rows and columns
// kept in doubly linked lists by their count of active partners, and the
// placing of the block found after the full model.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "defcon/defeq2.h"
#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Internal errors of inconsistent counts.
constexpr int kSyserrRowSingletonCount = 88100;
constexpr int kSyserrRowSingletonNoPivot = 87654;
constexpr int kSyserrRowPivotLeftCandidates = 32343;
constexpr int kSyserrColSingletonCount = 88101;
constexpr int kSyserrColSingletonNoPivot = 87653;
constexpr int kSyserrColPivotLeftCandidates = 32344;

// Hiding adds no storage: 2 becomes 12 and 9 becomes 13, and the way back is unique, so the search
// can cross out candidates directly in Jact and restore_types() can undo it.
constexpr int32_t kImpFre = 2, kNimpFr = 9, kHImpFr = 12, kHNImpF = 13;
// A user-initialised column is a less attractive pivot.
constexpr double kInitialisedWeight = 0.2;

// Hidden types fail this test, which is how a hidden element drops out of all later counts and
// pivot searches.
bool is_imfr(int32_t t) { return t == kImpFre || t == kNimpFr; }

// The hidden form of an implied-free type; other types unchanged.
int32_t hidden(int32_t t) {
  return t == kImpFre ? kHImpFr : t == kNimpFr ? kHNImpF : t;
}
// The implied-free form of a hidden type; other types unchanged.
int32_t unhidden(int32_t t) {
  return t == kHImpFr ? kImpFre : t == kHNImpF ? kNimpFr : t;
}

// Take item off the list of its count (count(item) >= 1) and set the
// count to 0; nothing for a count of 0.
void unlink(const IView& count, const IView& next, const IView& prev,
            const IView& head, int32_t item) {
  // The count doubles as the number of the list the item is on, so it must still be the old value
  // here: a first item has no predecessor, and only head(c) can be corrected for it.
  const int32_t c = count(item);
  if (c == 0) return;
  count(item) = 0;
  const int32_t n = next(item), p = prev(item);
  if (p != 0) {
    next(p) = n;
  } else {
    head(c) = n;
  }
  if (n != 0) prev(n) = p;
}

// Link item at the head of list c; its count is not set.
void link_head(const IView& next, const IView& prev, const IView& head,
               int32_t item, int32_t c) {
  // The item must already be off its former list, since its links are overwritten without a look
  // at the old neighbours.
  const int32_t first = head(c);
  next(item) = first;
  if (first != 0) prev(first) = item;
  head(c) = item;
  prev(item) = 0;
}

// Work vectors of the search, in the order they are freed.
constexpr IntMember kWorkArrays[] = {
    tpi::PrevCol,  tpi::NextCol,    tpi::StColCount, tpi::PrevRow,
    tpi::NextRow,  tpi::StRowCount, tpi::NumNzCol,   tpi::NumImfrCol,
    tpi::NumNzRow, tpi::NumImfrRow};

// The block search over the driver's records. Rows and columns are user
// numbers; an element is a column-wise index (Stcl, Rnum, Jact) or a
// row-wise position (Stlr, Rcnu, RJac).
class BlockSearch {
 public:
  BlockSearch(Talvex_Model_Info& tmi, int32_t num_def_min)
      : tmi_(tmi), u_(*tmi.TUM_F), NumDefMin(num_def_min) {}
  void run();

 private:
  // -- count lists
  // Take the row off its count list and set its count to 0.
  void clearnumnzrow(int32_t row);
  void clearnumnzcol(int32_t col);
  // Link the column at the head of list c (c >= 1); the count is not set.
  void storenumnzcol(int32_t col, int32_t c);
  // One active column fewer in the row: relinked one list lower.
  void reducenumnzrow(int32_t row);
  // One active row fewer in the column: relinked one list lower.
  void reducenumnzcol(int32_t col);
  // The row leaves the lists; its columns other than col lose it.
  void clearrow(int32_t row, int32_t col);

  // -- steps
  bool core_row(int32_t r) const;
  bool core_col(int32_t c) const;
  // Hide the implied-free elements outside core equality rows and columns.
  void hide_candidates();
  // Candidate counts per row and column, the active counts and their
  // largest values.
  void count();
  void link_lists();
  // Row singletons, column singletons; false after an internal error.
  bool row_singletons();
  bool col_singletons();
  // Drop columns of the row with the smallest count above 1 until a
  // singleton appears; false when the search is over.
  bool unstick();
  // The column leaves the active structure with its candidate elements.
  void drop_column(int32_t m);
  // Pre-pivots use pos 1, 2, ... and post-pivots MaxDef, MaxDef - 1, ..., so both kinds share the
  // same arrays. They can't meet, because each pair uses up one candidate row and one candidate
  // column and MaxDef is the smaller of the two totals.
  void record(int32_t pos, int32_t row, int32_t col, int32_t pivot_ele,
              bool post);
  void place_block();
  void place_side(IView order, IView back, const IView& defs, int32_t first,
                  int32_t last);
  void finish();
  // Every hidden type back to its implied-free form.
  void restore_types();
  void syserr(int number) { tvsyse(tmi_, number, true); }
  void views();
  int32_t loop_threads_nz() const {
    return loop_threads(tmi_, tmi_.TUM->NumNz);
  }
  // An initialised column with element 5.0 counts as 1.0 and so loses to an uninitialised one with
  // 2.0. The weight affects only the choice of pivot, not the stored Jacobian value.
  double scaled(double a, int32_t col) const {
    return u_.IsInitialized(col) != 0 ? a * kInitialisedWeight : a;
  }

  Talvex_Model_Info& tmi_;
  const Talvex_User_Model_F& u_;
  const int32_t NumDefMin;
  // Two counts are kept per row and column. The imfr counts hold the candidate elements left; the
  // nz counts hold all elements whose partner column or row still has a candidate, and these
  // decide the list an item is on.
  IView imfr_row_, imfr_col_, nz_row_, nz_col_, st_row_, next_row_, prev_row_,
      st_col_, next_col_, prev_col_;
  int32_t MaxDef = 0, NumPreDefFound = 0, NumPostDefFound = 0;
  int32_t MaxRowCount = 0, MaxColCount = 0;
  int32_t cand_rows_ = 0, cand_cols_ = 0, pivots_ = 0;
};

// Called once after the count vectors are allocated and again after the list vectors, because the
// members are copies of the views in the record and would otherwise miss the later allocations.
void BlockSearch::views() {
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  imfr_row_ = f.NumImfrRow;
  imfr_col_ = f.NumImfrCol;
  nz_row_ = f.NumNzRow;
  nz_col_ = f.NumNzCol;
  st_row_ = f.StRowCount;
  next_row_ = f.NextRow;
  prev_row_ = f.PrevRow;
  st_col_ = f.StColCount;
  next_col_ = f.NextCol;
  prev_col_ = f.PrevCol;
}

void BlockSearch::clearnumnzrow(int32_t row) {
  unlink(nz_row_, next_row_, prev_row_, st_row_, row);
}

void BlockSearch::clearnumnzcol(int32_t col) {
  unlink(nz_col_, next_col_, prev_col_, st_col_, col);
}

void BlockSearch::storenumnzcol(int32_t col, int32_t c) {
  if (c >= 1) link_head(next_col_, prev_col_, st_col_, col, c);
}

// The count is saved first because unlinking sets it to 0. The row must have a count of at least
// 1; from 0 it would become -1. At 1 the row ends up on no list.
void BlockSearch::reducenumnzrow(int32_t row) {
  const int32_t c = nz_row_(row);
  clearnumnzrow(row);
  nz_row_(row) = c - 1;
  if (c - 1 >= 1) link_head(next_row_, prev_row_, st_row_, row, c - 1);
}

void BlockSearch::reducenumnzcol(int32_t col) {
  const int32_t c = nz_col_(col);
  clearnumnzcol(col);
  nz_col_(col) = c - 1;
  storenumnzcol(col, c - 1);
}

// Used when the row has no candidate left, so it can no longer define anything and its columns
// need not count it. The column col is left out because the caller takes it off the lists itself.
void BlockSearch::clearrow(int32_t row, int32_t col) {
  clearnumnzrow(row);
  for (int32_t p = u_.Stlr(row); p < u_.Stlr(row + 1); ++p) {
    const int32_t m = u_.Rcnu(p);
    if (m != col && nz_col_(m) != 0) reducenumnzcol(m);
  }
}

// Positions are measured from the end without NumDef, which is right because the search starts
// with an empty block. With NumCon=100, NumPreRow=5, NumPostRow=10 and NumPenRow=3, positions 6 to
// 87 qualify.
bool BlockSearch::core_row(int32_t r) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t pos = tmi_.TPI_F->Row2Order(r);
  return pos > tpi.NumPreRow &&
         pos <= tmi_.TUM->NumCon - tpi.NumPostRow - tpi.NumPenRow;
}

bool BlockSearch::core_col(int32_t c) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t pos = tmi_.TPI_F->Col2Order(c);
  return pos > tpi.NumPreCol &&
         pos <= tmi_.TUM->NumVar - tpi.NumPostCol - tpi.NumPenCol;
}

void BlockSearch::hide_candidates() {
  const int32_t n = tmi_.TUM->NumVar;
  const int32_t threads = loop_threads_nz();
  if (tmi_.WRTPAR != 0)
    printpar(tmi_, "Preproc_Def_Jact", threads, tmi_.TUM->NumNz);
  const Talvex_User_Model_F& u = u_;
  // The ranges are split by column and each element lies in one column, so the threads write to
  // separate entries of Jact.
  run_ranges(threads, 1, n, [&](int32_t, int32_t lo, int32_t hi) {
    for (int32_t j = lo; j <= hi; ++j) {
      const bool core = core_col(j);
      for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e) {
        if (!is_imfr(u.Jact(e))) continue;
        const int32_t r = u.Rnum(e);
        if (!core || !core_row(r) || u.Rowt(r) != 0)
          u.Jact(e) = hidden(u.Jact(e));
      }
    }
  });
}

// Works in two stages, since the active counts of one side depend on finished candidate counts of
// the other. When there is nothing to search, the totals stay 0, which makes MaxDef 0 in run().
void BlockSearch::count() {
  const int32_t n = tmi_.TUM->NumVar, m = tmi_.TUM->NumCon;
  const int32_t threads = loop_threads_nz();
  const Talvex_User_Model_F& u = u_;
  const IView imfr_row = imfr_row_, imfr_col = imfr_col_, nz_row = nz_row_,
              nz_col = nz_col_;
  if (tmi_.NODEFC != 0) {
    for (IView v : {imfr_row, imfr_col, nz_row, nz_col}) clear_int(tmi_, v);
    return;
  }
  auto announce = [&](const char* name) {
    if (tmi_.WRTPAR != 0) printpar(tmi_, name, threads, tmi_.TUM->NumNz);
  };

  int32_t total = 0;
  announce("Defcon_Imfr_Col");
  run_ranges(threads, 1, n, [&](int32_t, int32_t lo, int32_t hi) {
    int32_t sum = 0;
    for (int32_t j = lo; j <= hi; ++j) {
      int32_t c = 0;
      for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e)
        if (is_imfr(u.Jact(e))) ++c;
      imfr_col(j) = c;
      sum += c;
    }
    std::atomic_ref<int32_t>(total).fetch_add(sum);
  });
  announce("Defcon_Imfr_Row");
  run_ranges(threads, 1, m, [&](int32_t, int32_t lo, int32_t hi) {
    for (int32_t i = lo; i <= hi; ++i) {
      int32_t c = 0;
      for (int32_t p = u.Stlr(i); p < u.Stlr(i + 1); ++p)
        if (is_imfr(u.Jact(u.JpR2C(p)))) ++c;
      imfr_row(i) = c;
    }
  });
  // Both candidate vectors are already zero here, so only the active counts need clearing.
  if (total < 1) {
    clear_int(tmi_, nz_col_);
    clear_int(tmi_, nz_row_);
    return;
  }

  int32_t cols = 0, pivots = 0, max_col = 0;
  announce("Defcon_NumNzCol");
  run_ranges(threads, 1, n, [&](int32_t, int32_t lo, int32_t hi) {
    int32_t my_cols = 0, my_pivots = 0, my_max = 0;
    for (int32_t j = lo; j <= hi; ++j) {
      // An element counts when its row has any candidate, even if the element itself is none. A
      // column with elements in rows holding 0, 1, 0 and 2 candidates gets the count 2. Columns
      // without candidates of their own get 0 and are never linked.
      int32_t c = 0;
      if (imfr_col(j) >= 1) {
        for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e)
          if (imfr_row(u.Rnum(e)) > 0) ++c;
        ++my_cols;
        my_pivots += imfr_col(j);
        my_max = std::max(my_max, c);
      }
      nz_col(j) = c;
    }
    std::atomic_ref<int32_t>(cols).fetch_add(my_cols);
    std::atomic_ref<int32_t>(pivots).fetch_add(my_pivots);
    atomic_max_int(max_col, my_max);
  });
  int32_t rows = 0, max_row = 0;
  announce("Defcon_NumNzRow");
  run_ranges(threads, 1, m, [&](int32_t, int32_t lo, int32_t hi) {
    int32_t my_rows = 0, my_max = 0;
    for (int32_t i = lo; i <= hi; ++i) {
      int32_t c = 0;
      if (imfr_row(i) != 0) {
        for (int32_t p = u.Stlr(i); p < u.Stlr(i + 1); ++p)
          if (imfr_col(u.Rcnu(p)) > 0) ++c;
        ++my_rows;
        my_max = std::max(my_max, c);
      }
      nz_row(i) = c;
    }
    std::atomic_ref<int32_t>(rows).fetch_add(my_rows);
    atomic_max_int(max_row, my_max);
  });
  cand_rows_ = rows;
  cand_cols_ = cols;
  pivots_ = pivots;
  MaxRowCount = max_row;
  MaxColCount = max_col;
}

void BlockSearch::link_lists() {
  const int32_t n = tmi_.TUM->NumVar, m = tmi_.TUM->NumCon;
  clear_int(tmi_, st_row_);
  clear_int(tmi_, st_col_);
  // Each item is put at the head, so a list starts in falling order of number: rows 3 and 7 with
  // count 2 are met as 7, 3. This settles which of several equal items is tried first.
  for (int32_t i = 1; i <= m; ++i) {
    next_row_(i) = prev_row_(i) = 0;
    if (nz_row_(i) >= 1)
      link_head(next_row_, prev_row_, st_row_, i, nz_row_(i));
  }
  for (int32_t j = 1; j <= n; ++j) {
    next_col_(j) = prev_col_(j) = 0;
    storenumnzcol(j, nz_col_(j));
  }
}

void BlockSearch::record(int32_t pos, int32_t row, int32_t col,
                         int32_t pivot_ele, bool post) {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  tpi.NumDef += 1;
  f.DefRows(pos) = row;
  f.DefCols(pos) = col;
  // The pair test on the final pair: a better pivot may have replaced the
  // row or column first met.
  const Eq2Test t = checkdefeq2(tmi_, row, col);
  // DefEQ2 holds a running number from 1 when the pair test succeeds and the test's own result,
  // below 1, otherwise. The sign and size of an entry therefore tell the two cases apart.
  if (t.IsEQ2 >= 1) {
    tpi.NumDefEQ2 += 1;
    f.DefEQ2(pos) = tpi.NumDefEQ2;
    recorddefeq2(tmi_, t.other_col, col, pivot_ele, t.other_ele);
  } else {
    f.DefEQ2(pos) = t.IsEQ2;
  }
  if (tmi_.LODEFC >= 2 || tmi_.LOTRIA >= 1) {
    doc_fmt(tmi_,
            post ? "('Jace(',I8,',',I8,') =',1P,E18.8,' (C). Implied free "
                   "post-pivot no',I8,'. IsEQ2=',I3,', Residual=',1P,E18.8)"
                 : "('Jace(',I8,',',I8,') =',1P,E18.8,' (C). Implied free  "
                   "pre-pivot no',I8,'. IsEQ2=',I3,', Residual=',1P,E18.8)",
            {row, col, std::fabs(u_.RJac(u_.JpC2R(pivot_ele))),
             post ? NumPostDefFound : NumPreDefFound, t.IsEQ2, u_.Gres(row)});
  }
}

// Takes rows with one active column. That column becomes defined by the row, leaves the structure,
// and may turn further rows into singletons, so the loop reads the list head afresh each time
// until list 1 is empty.
bool BlockSearch::row_singletons() {
  const RView rowsize = tmi_.TPI_F->RowSize;
  while (st_row_(1) != 0) {
    const int32_t k = st_row_(1);
    // A row on a list has a candidate, and the column of a candidate is active. With one active
    // column the row must therefore have exactly one candidate; any other number means that the
    // counts and lists have drifted apart.
    if (imfr_row_(k) != 1) {
      doc_free(tmi_, {"StRowCount(1)=", k, " has NumImFrRow=", imfr_row_(k)});
      syserr(kSyserrRowSingletonCount);
      return false;
    }
    int32_t pivot = 0;
    for (int32_t p = u_.Stlr(k); p < u_.Stlr(k + 1) && pivot == 0; ++p)
      if (is_imfr(u_.Jact(u_.JpR2C(p)))) pivot = u_.JpR2C(p);
    if (pivot == 0) {
      doc_free(tmi_, {"Did not find an element with JT_Imfr true"});
      syserr(kSyserrRowSingletonNoPivot);
      return false;
    }
    const int32_t h = u_.Cnum(pivot);
    double p = std::fabs(u_.RJac(u_.JpC2R(pivot)));
    int32_t s = k, s_ele = pivot;
    if (tmi_.LODEFC >= 3)
      doc_free(tmi_, {"Row singleton", k, " with pivot in column", h, " =", p});
    if (tmi_.LODEFC >= 4) {
      for (int32_t q = u_.Stlr(k); q < u_.Stlr(k + 1); ++q) {
        const int32_t c = u_.Rcnu(q);
        const bool pre = tmi_.TPI_F->Col2Order(c) <= tmi_.TPI->NumPreCol;
        doc_free(tmi_, {"  Column", c, " ",
                        jt_name[std::clamp(u_.Jact(u_.JpR2C(q)), 0, 14)],
                        " PreTria=", pre, " DMin=", tmi_.TPI_F->DMin(c),
                        " DMax=", tmi_.TPI_F->DMax(c)});
      }
    }
    for (int32_t e = u_.Stcl(h); e < u_.Stcl(h + 1); ++e) {
      const int32_t r = u_.Rnum(e);
      // Rows without candidates are on no list and no longer counted, so they must not be reduced.
      if (imfr_row_(r) == 0) continue;
      reducenumnzrow(r);
      if (!is_imfr(u_.Jact(e))) continue;
      u_.Jact(e) = hidden(u_.Jact(e));
      // The active count has just been lowered but the candidate count not yet, so 0 and 1
      // together mean that this row too had h as its only active column. The test would fail if
      // the decrement came first.
      if (e != pivot && nz_row_(r) == 0 && imfr_row_(r) == 1) {
        // Another row singleton on h: the larger scaled pivot wins.
        const double a = std::fabs(u_.RJac(u_.JpC2R(e)));
        // All rivals share column h, so only the row sizes matter. An element 4 in a row of size 8
        // gives 0.5 and doesn't replace a 3 in a row of size 4, which gives 0.75.
        if (a / rowsize(r) > p / rowsize(s)) {
          if (tmi_.LODEFC >= 3)
            doc_free(tmi_, {"Found better implied free pivot in row", r, " =",
                            a, " instead of row", s, " =", p});
          s = r;
          s_ele = e;
          p = a;
        } else if (tmi_.LODEFC >= 3) {
          doc_free(tmi_,
                   {"Found alternative implied free pivot in row", r, " =", a});
        }
      }
      imfr_row_(r) -= 1;
      if (imfr_row_(r) == 0) clearrow(r, h);
    }
    imfr_col_(h) = 0;
    clearnumnzcol(h);
    if (imfr_row_(s) != 0) {
      doc_free(tmi_, {"We have selected row", s,
                      " as a definitional constraint, but NumImfrRow=",
                      imfr_row_(s)});
      syserr(kSyserrRowPivotLeftCandidates);
      return false;
    }
    // The counter is raised before the call because record() prints it and its value is also the
    // position.
    ++NumPreDefFound;
    record(NumPreDefFound, s, h, s_ele, false);
    if (tmi_.StopLevel > 0) return false;
  }
  return true;
}

// The mirror image of row_singletons(): the column has one active row, which is used up as its
// definition. Removing the row can leave new column singletons, and columns that lose their last
// candidate can leave new row singletons, which run() then picks up.
bool BlockSearch::col_singletons() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  while (tpi.NumDef != MaxDef && st_col_(1) != 0) {
    const int32_t j = st_col_(1);
    if (imfr_col_(j) != 1) {
      doc_free(tmi_, {"StColCount(1)=", j, " has NumImFrCol=", imfr_col_(j)});
      syserr(kSyserrColSingletonCount);
      return false;
    }
    int32_t pivot = 0;
    for (int32_t e = u_.Stcl(j); e < u_.Stcl(j + 1) && pivot == 0; ++e)
      if (is_imfr(u_.Jact(e)) && imfr_row_(u_.Rnum(e)) != 0) pivot = e;
    if (pivot == 0) {
      doc_free(tmi_, {"Did not find an Implied Free element"});
      syserr(kSyserrColSingletonNoPivot);
      return false;
    }
    const int32_t t = u_.Rnum(pivot);
    double p = std::fabs(u_.RJac(u_.JpC2R(pivot)));
    double q = scaled(p, j);
    int32_t v = j, v_ele = pivot;
    if (tmi_.LODEFC >= 3)
      doc_free(tmi_, {"Column singleton", j, " with pivot in row", t, " =", p});
    // The row is taken out before its columns are visited, so that nothing below finds it on a
    // list. The visit covers column j as well, which loses its only active row and its only
    // candidate there.
    imfr_row_(t) = 0;
    clearnumnzrow(t);
    for (int32_t pos = u_.Stlr(t); pos < u_.Stlr(t + 1); ++pos) {
      const int32_t m = u_.Rcnu(pos);
      if (imfr_col_(m) == 0) continue;
      reducenumnzcol(m);
      const int32_t e = u_.JpR2C(pos);
      if (!is_imfr(u_.Jact(e))) continue;
      u_.Jact(e) = hidden(u_.Jact(e));
      if (e != pivot && nz_col_(m) == 0 && imfr_col_(m) == 1) {
        // Another column singleton on t: the larger scaled pivot wins.
        const double a = std::fabs(u_.RJac(pos));
        const double b = scaled(a, m);
        // The rivals lie in the same row, so the row size would divide both sides and is left out.
        // The columns differ instead, hence the weight for initialised ones.
        if (b > q) {
          if (tmi_.LODEFC >= 3)
            doc_free(tmi_,
                     {"Found better implied free pivot in col", m, " =", b,
                      " instead of col", v, " =", q, " (both scaled)"});
          v = m;
          v_ele = e;
          p = a;
          q = b;
        } else if (tmi_.LODEFC >= 3) {
          doc_free(tmi_,
                   {"Found alternative implied free pivot in col", m, " =", b});
        }
      }
      imfr_col_(m) -= 1;
      // A column with no candidate left can't be defined any more, so it stops counting in its
      // other active rows. Row t is passed over because its count is already 0.
      if (imfr_col_(m) == 0) {
        clearnumnzcol(m);
        for (int32_t k = u_.Stcl(m); k < u_.Stcl(m + 1); ++k) {
          const int32_t r = u_.Rnum(k);
          if (r != t && nz_row_(r) != 0) reducenumnzrow(r);
        }
      }
    }
    if (imfr_row_(t) != 0) {
      doc_free(tmi_, {"We have selected row", t,
                      " as a definitional constraint, but NumImfrRow=",
                      imfr_row_(t)});
      syserr(kSyserrColPivotLeftCandidates);
      return false;
    }
    ++NumPostDefFound;
    // Post-pivots are stored backwards: with MaxDef=5 the first goes to 5 and the second to 4. The
    // column found first occurs in no row still active, so placing it last keeps its column out of
    // the rows ahead of it.
    record(MaxDef - NumPostDefFound + 1, t, v, v_ele, true);
    if (tmi_.StopLevel > 0) return false;
  }
  return true;
}

// The column must still be active. It is taken off the lists first, and the rows then lose it one
// by one; a row whose only candidate was in this column goes as well, which can reduce further
// columns.
void BlockSearch::drop_column(int32_t m) {
  imfr_col_(m) = 0;
  clearnumnzcol(m);
  for (int32_t e = u_.Stcl(m); e < u_.Stcl(m + 1); ++e) {
    const int32_t r = u_.Rnum(e);
    if (imfr_row_(r) == 0) continue;
    reducenumnzrow(r);
    if (!is_imfr(u_.Jact(e))) continue;
    u_.Jact(e) = hidden(u_.Jact(e));
    imfr_row_(r) -= 1;
    if (imfr_row_(r) == 0) clearrow(r, m);
  }
}

// Called when no singleton is left. The row with the fewest active columns is chosen, because a
// row with count c becomes a singleton after c - 1 drops; with count 3 at most two columns are
// given up. A singleton anywhere ends the dropping, not just one in this row.
bool BlockSearch::unstick() {
  if (tmi_.TPI->NumDef == MaxDef || MaxRowCount < 2) return false;
  int32_t c = 2;
  while (c <= MaxRowCount && st_row_(c) == 0) ++c;
  if (c > MaxRowCount) return false;
  const int32_t r = st_row_(c);
  if (tmi_.LODEFC >= 3)
    doc_free(tmi_, {"Select row", r, " with Count=", c,
                    " for next definitional constraint."});
  while (st_row_(1) == 0 && st_col_(1) == 0) {
    // A column whose element is not a candidate goes first, else the
    // smallest scaled candidate.
    int32_t drop = 0;
    double smallest = DBL_MAX;
    for (int32_t p = u_.Stlr(r); p < u_.Stlr(r + 1); ++p) {
      const int32_t m = u_.Rcnu(p);
      if (nz_col_(m) == 0) continue;
      // Dropping a column that can't be the pivot here costs this row no candidate. Once only
      // candidates remain, giving up the smallest each time leaves the largest scaled one as
      // pivot.
      if (!is_imfr(u_.Jact(u_.JpR2C(p)))) {
        drop = m;
        break;
      }
      const double a = scaled(std::fabs(u_.RJac(p)), m);
      if (a < smallest) {
        smallest = a;
        drop = m;
      }
    }
    // Without an active column the row cannot become a singleton.
    if (drop == 0) return false;
    if (tmi_.LODEFC >= 3) doc_free(tmi_, {"Drop column", drop, " of row", r});
    drop_column(drop);
  }
  return true;
}

// Moves the chosen items to the end of first to last and closes the gaps they leave. The others
// keep their order, so the penalty part stays last in the full model, directly before the block.
void BlockSearch::place_side(IView order, IView back, const IView& defs,
                             int32_t first, int32_t last) {
  // Positions start at 1, so a 0 in the inverse order can mark the chosen items without extra
  // storage. The appending at the end gives them real positions again.
  for (int32_t k = 1; k <= NumPreDefFound; ++k) back(defs(k)) = 0;
  for (int32_t k = MaxDef - NumPostDefFound + 1; k <= MaxDef; ++k)
    back(defs(k)) = 0;
  // With positions 4 to 9 and the items at 5 and 8 chosen, the other four close up to 4 to 7 and
  // the chosen ones follow at 8 and 9. As next never passes pos, no unread entry is overwritten.
  int32_t next = first;
  for (int32_t pos = first; pos <= last; ++pos) {
    const int32_t item = order(pos);
    if (back(item) == 0) continue;
    order(next) = item;
    back(item) = next++;
  }
  auto append = [&](int32_t k) {
    order(next) = defs(k);
    back(defs(k)) = next++;
  };
  for (int32_t k = 1; k <= NumPreDefFound; ++k) append(k);
  for (int32_t k = MaxDef - NumPostDefFound + 1; k <= MaxDef; ++k) append(k);
}

void BlockSearch::place_block() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  place_side(f.Order2Row, f.Row2Order, f.DefRows, tpi.NumPreRow + 1,
             tmi_.TUM->NumCon - tpi.NumPostRow);
  place_side(f.Order2Col, f.Col2Order, f.DefCols, tpi.NumPreCol + 1,
             tmi_.TUM->NumVar - tpi.NumPostCol);
  // Closes the gap between the two kinds so that DefEQ2 runs parallel to the block. With MaxDef=5,
  // two pre-pivots and two post-pivots, entries 4 and 5 move to 3 and 4. The upward copy is right
  // because the target is never behind the source.
  for (int32_t j = 1; j <= NumPostDefFound; ++j)
    f.DefEQ2(NumPreDefFound + j) = f.DefEQ2(MaxDef - NumPostDefFound + j);
}

void BlockSearch::restore_types() {
  const int32_t nz = tmi_.TUM->NumNz;
  const int32_t threads = loop_threads_nz();
  if (tmi_.WRTPAR != 0) printpar(tmi_, "Preproc_Def_Jact", threads, nz);
  const IView jact = u_.Jact;
  run_ranges(threads, 1, nz, [&](int32_t, int32_t lo, int32_t hi) {
    for (int32_t e = lo; e <= hi; ++e) jact(e) = unhidden(jact(e));
  });
}

// Runs for an empty block too, so the work vectors are freed and the types restored in either
// case. The work vectors go first, before the new allocations.
void BlockSearch::finish() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  for (IntMember a : kWorkArrays) deallocate_int(tmi_, a, true);
  // The structures the later stages fill, sized for the block found.
  const int32_t n = tpi.NumDef;
  const int32_t len = std::max(tpi.NumDefRow, tpi.NumDefCol);
  // One entry more than the number of definitions, because a level start vector also stores the
  // end of its last level, as FindDefOrder() does in DCStLevel.
  for (IntMember a : {tpi::DCStLevel, tpi::CCStLevel, tpi::CCLevel})
    allocate_int(tmi_, a, n + 1);
  for (IntMember a : {tpi::DefList, tpi::ColList, tum::DefColEnd})
    allocate_int(tmi_, a, n);
  for (IntMember a : {tpi::IndxStack, tpi::EleStack})
    allocate_int(tmi_, a, control_stack_length(n));
  allocate_rvec(tmi_, tpi::DefVals, n);
  allocate_int(tmi_, tpi::Pattern, len);
  allocate_int(tmi_, tpi::IndxSeen, len);
  allocate_log(tmi_, tpi::BadIndx, len);
  allocate_rvec(tmi_, tpi::UpdtCon, len, tmi_.ThreadC);
  if (tmi_.StopLevel > 0) return;
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  clear_int(tmi_, f.Pattern);
  define_log(tmi_, f.BadIndx, 0);
  // Every thread's part starts clear.
  std::fill(tpi.UpdtCon.Data, tpi.UpdtCon.Data + tpi.UpdtCon.TotalLength, 0.0);
  restore_types();
}

void BlockSearch::run() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t n = tmi.TUM->NumVar, m = tmi.TUM->NumCon;
  tpi.NumDef = 0;
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"FindDefBlock: NumPreRow=", tpi.NumPreRow, " NumPostRow=",
                   tpi.NumPostRow, " NumPenRow=", tpi.NumPenRow});
    doc_free(tmi, {"FindDefBlock: NumPreCol=", tpi.NumPreCol, " NumPostCol=",
                   tpi.NumPostCol, " NumPenCol=", tpi.NumPenCol});
  }
  for (IntMember a : {tpi::NumImfrRow, tpi::NumNzRow}) allocate_int(tmi, a, m);
  for (IntMember a : {tpi::NumImfrCol, tpi::NumNzCol}) allocate_int(tmi, a, n);
  if (tmi.StopLevel > 0) return;
  views();
  hide_candidates();
  count();
  if (tmi.LODEFC >= 1) {
    doc_free(tmi, {"Candidate rows=", cand_rows_, " columns=", cand_cols_,
                   " pivots=", pivots_});
  }
  if (tmi.LODEFC >= 4) {
    const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
    pv_int(tmi, f.NumImfrRow, "TPI%NumImfrRow");
    pv_int(tmi, f.NumImfrCol, "TPI%NumImfrCol");
    pv_int(tmi, f.NumNzRow, "TPI%NumNzRow");
    pv_int(tmi, f.NumNzCol, "TPI%NumNzCol");
  }

  // Each definition uses one row and one column, so 40 candidate rows and 25 candidate columns
  // allow at most 25 definitions.
  MaxDef = std::min(cand_rows_, cand_cols_);
  if (tmi.LODEFC >= 1) {
    doc_free(tmi, {"MaxDef=", MaxDef, " and NumDefMin=", NumDefMin});
    doc_free(tmi,
             {"MaxRowCount=", MaxRowCount, " and MaxColCount=", MaxColCount});
  }
  // Setting MaxDef to 0 skips the search but not the rest: the vectors are still allocated, now
  // with length 0 for the definitions, and finish() still runs with NumDef=0.
  if (MaxDef < NumDefMin) {
    if (tmi.LODEFC >= 1) {
      doc_free(tmi, {"MaxDef=", MaxDef, " is smaller than NumDefMin=",
                     NumDefMin, " so definitional constraints are not used"});
    }
    MaxDef = 0;
  }

  for (IntMember a : {tpi::DefRows, tpi::DefCols, tpi::DefEQ2})
    allocate_int(tmi, a, MaxDef);
  allocate_int(tmi, tpi::DefEQ2IData, 50);
  // The length is at least 1 because the search reads entry 1 of both head vectors without asking
  // whether any list exists.
  allocate_int(tmi, tpi::StRowCount, std::max(MaxRowCount, 1));
  allocate_int(tmi, tpi::StColCount, std::max(MaxColCount, 1));
  for (IntMember a : {tpi::NextRow, tpi::PrevRow}) allocate_int(tmi, a, m);
  for (IntMember a : {tpi::NextCol, tpi::PrevCol}) allocate_int(tmi, a, n);
  if (tmi.StopLevel > 0) return;
  views();
  tpi.NumDefEQ2 = 0;
  tpi.LenDefEQ2IData = 0;

  if (MaxDef >= 1) {
    link_lists();
    // Row singletons are exhausted before column singletons are tried, and new row singletons send
    // the loop back to the start. Only when neither kind is left are columns given up, so the
    // structure is reduced no more than needed to go on.
    while (true) {
      if (!row_singletons()) return;
      if (tmi.LODEFC >= 3)
        doc_free(tmi, {"After row singletons: NumDef=", tpi.NumDef});
      if (!col_singletons()) return;
      if (tmi.LODEFC >= 3)
        doc_free(tmi, {"After column singletons: NumDef=", tpi.NumDef});
      if (st_row_(1) != 0) continue;
      if (!unstick()) break;
    }
    if (tmi.LODEFC >= 2) {
      doc_free(tmi, {"NumPreDef=", NumPreDefFound,
                     " NumPostDef=", NumPostDefFound, " MaxDef=", MaxDef});
    }
  }
  // Only the orders and DefEQ2 are changed here, not the sizes. defsizes() has to follow with the
  // new NumDef before LastFulRow and LastFulCol mark the start of this block.
  if (tpi.NumDef >= 1) place_block();
  if (tmi.LODEFC >= 1) {
    doc_free(tmi, {"FindDefBlock: NumDef=", tpi.NumDef, " NumPreDef=",
                   NumPreDefFound, " NumPostDef=", NumPostDefFound});
  }
  if (tmi.LODEFC >= 3) {
    const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
    pv_int(tmi, f.Order2Row, "TPI%Order2Row");
    pv_int(tmi, f.Row2Order, "TPI%Row2Order");
    pv_int(tmi, f.Order2Col, "TPI%Order2Col");
    pv_int(tmi, f.Col2Order, "TPI%Col2Order");
  }
  finish();
}

}  // namespace

void DefconState::finddefblock() {
  timing("initialization in DefCon");
  // The search object is temporary, so its counters start from zero at every call; the results
  // live on in the records behind tmi_.
  BlockSearch(tmi_, NumDefMin).run();
}

}  // namespace talvex
