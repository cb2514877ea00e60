// The matching of the crash: candidate buckets, the cheap test (a free row
// directly) and the expensive test (a free row through an augmenting path
// of row reassignments), the slack completion.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "tvsetp/crash.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/listing.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kRowsWithoutColumn = 66100;  // slack completion left a row
constexpr int kShortWorkStorage = 66101;   // borrowed storage too short
constexpr int kColumnLostItsRow = 65412;   // one entry left, row not held
constexpr int kNewColumnLostRow = 65413;   // the new column does not hold it

}  // namespace

int32_t crash_bucket(double v, int32_t num_dist) {
  if (!(v >= 1.0)) return 1;
  if (v >= static_cast<double>(num_dist)) return num_dist;
  return static_cast<int32_t>(v);
}

int32_t crash_num_dist(double rtbnd1, double rtipva, int32_t max_col_len) {
  const double a = std::trunc(std::log(100.0 / rtbnd1) + 9.0);
  const double d = a + max_col_len + 6.0 + std::log(100.0 / rtipva);
  // Small enough for an int; at least the at-bound classes 1, 2 and 4.
  if (!(d >= 4.0)) return 4;
  return static_cast<int32_t>(std::min(d, 2.0e9));
}

void CrashBasis::settle(int32_t r, int32_t c) {
  tmi_.TIM_F->Rwcl(r) = c;
  settled_row_(r) = 1;
  ++settled_;
}

void CrashBasis::restore_visited(int32_t nvisited) {
  IView rwcl = tmi_.TIM_F->Rwcl;
  for (int32_t k = 1; k <= nvisited; ++k) {
    const int32_t r = visited_(k);
    if (rwcl(r) < 0) rwcl(r) = -rwcl(r);
  }
}

// Counts of rows and columns and of the infeasible rows, at LOINIB >= 1.
void CrashBasis::statistics() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  doc_free(tmi_, {"Number of rows=", tim.NumRow});
  doc_free(tmi_, {"Number of columns=", tim.NumCol});
  doc_free(tmi_, {"Triangular row/cols=", selected_});
  int32_t ndef = 0;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    if (f.Basc(j) != 0) continue;
    const double x = f.XSol(j);
    if (x == 0.0 || (x == f.Xmin(j) && f.Xmin(j) > 0.0) ||
        (x == f.Xmax(j) && f.Xmax(j) < 0.0))
      ++ndef;
  }
  doc_free(tmi_, {"Default columns=", ndef});
  auto infeasible = [&](double t) {
    int32_t k = 0;
    for (int32_t i = 1; i <= tim.NumRow; ++i)
      if (std::abs(f.Gres(i)) > t) ++k;
    return k;
  };
  for (double t : {tmi_.RTNWMI, 100.0 * tmi_.RTNWMI, 10000.0 * tmi_.RTNWMI})
    doc_free(tmi_, {"Infeasible rows=", infeasible(t), " with tolerance", t});
  sumresid_int(tmi_);
  const double t = 0.1 * tim.Res_AbsSum / std::max(tim.NumRow, int32_t{1});
  doc_free(tmi_, {"Infeasible rows > 0.1* average=", infeasible(t),
                  " Tolerance=", t});
  doc_free(tmi_, {"Infeasible rows > 0.01*average=", infeasible(t / 10.0),
                  " Tolerance=", t / 10.0});
}

// First pass: implied-free columns and slacks ahead, short columns before
// long ones; each bucket in increasing column order.
void CrashBasis::quality_simple() {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  IView head = f.PtrStart, next = f.PtrNext;
  define_int(tmi_, head, 0);
  define_int(tmi_, next, 0);
  for (int32_t j = tim.TotCol; j >= 1; --j) {
    if (f.Basc(j) == 2 || basi_(j) == 0) continue;
    const int32_t len = j > tim.NumCol ? 1 : f.Stcl(j + 1) - f.Stcl(j);
    const int32_t idist =
        crash_bucket(static_cast<double>(num_dist_) - len, num_dist_);
    next(j) = head(idist);
    head(idist) = j;
    if (tmi_.LOINIB >= 3)
      doc_fmt(tmi_, "('Icol=',I8,' Idist=',I5)", {j, idist});
  }
  if (tmi_.LOINIB >= 3) {
    doc_free(tmi_, {"At the end of Quality_Simple"});
    pv_int(tmi_, head, "TIM%PtrStart");
    pv_int(tmi_, next, "TIM%PtrNext");
  }
}

// Second pass: columns far from their bounds, short, linear and with a
// large entry in a row still unsettled go first; implied-free ones at the top.
void CrashBasis::quality_heuristic() {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  IView head = f.PtrStart, next = f.PtrNext;
  define_int(tmi_, head, 0);
  define_int(tmi_, next, 0);
  const int32_t h = num_dist_;
  const double bnd = tmi_.RTBND1, piv = tmi_.RTIPVA;
  const bool trace = tmi_.LOINIB >= 3;
  for (int32_t j = tim.TotCol; j >= 1; --j) {
    if (f.Basc(j) == 2 || basi_(j) == 0) continue;
    const bool slack = j > tim.NumCol;
    int32_t idist = h;
    if (f.NumImpFr(j) <= 0) {
      double x = f.XSol(j);
      if (slack) x -= f.Gres(j - tim.NumCol);
      const double dx =
          std::min({std::abs(x - f.Xmin(j)), std::abs(f.Xmax(j) - x), 100.0});
      if (dx <= bnd) {
        idist = slack ? 1 : f.Vari(j) > 0 ? 2 : 4;
        idist = std::min(idist, h);
        if (trace)
          doc_fmt(tmi_, "('Icol, idist, dx, x=',2I8,1P,2E15.4)",
                  {j, idist, dx, x});
      } else {
        const double k0 = std::trunc(std::log(dx / bnd) + 4.0);
        double k = 0.0, maxjac = 0.25;
        if (slack) {
          k = std::max(1.0, std::trunc(k0 / 2.0));
        } else {
          const int32_t lo = f.Stcl(j), hi = f.Stcl(j + 1) - 1;
          k = std::trunc(k0 / std::log(hi - lo + 2.5)) +
              (f.Vari(j) == 0 ? 1.0 : 0.0);
          k = std::max(1.0, k);
          maxjac = piv;
          for (int32_t p = lo; p <= hi; ++p)
            if (settled_row_(f.Rnum(p)) == 0)
              maxjac = std::max(maxjac, std::abs(f.Jace(p)));
        }
        const double add = std::log(maxjac / piv);
        idist = crash_bucket(std::trunc(k + add), h);
        if (trace) {
          doc_fmt(tmi_, "('Icol, idist, dx, x=',2I8,1P,2E15.4)",
                  {j, static_cast<int32_t>(k), dx, x});
          doc_fmt(tmi_, "('Icol, Idist, Maxjac, Add=',2i8,1p,2e15.4)",
                  {j, idist, maxjac, add});
        }
      }
    }
    next(j) = head(idist);
    head(idist) = j;
  }
  if (trace) {
    doc_free(tmi_, {"At the end of Quality_Heuristic"});
    pv_int(tmi_, head, "TIM%PtrStart");
    pv_int(tmi_, next, "TIM%PtrNext");
  }
}

// A slack takes its row when the row is free; a structural column takes the
// first free row where its entry reaches PivMin and keeps every usable entry
// as a later pivot candidate.
bool CrashBasis::cheap_test(int32_t c) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  IView rwcl = f.Rwcl;
  if (c > tim.NumCol) {
    const int32_t r = c - tim.NumCol;
    if (rwcl(r) != 0) return false;
    settle(r, c);
    return true;
  }
  const IView rnum = f.Rnum;
  const RView jace = f.Jace;
  const int32_t lo = f.Stcl(c), hi = f.Stcl(c + 1) - 1;
  const double pm = pivmin_(c);
  int32_t row = 0;
  for (int32_t p = lo; p <= hi && row == 0; ++p)
    if (rwcl(rnum(p)) == 0 && std::abs(jace(p)) >= pm) row = rnum(p);
  if (row == 0) return false;
  rwcl(row) = c;
  const int32_t base = list_end_;
  int32_t n = 0;
  for (int32_t p = lo; p <= hi; ++p) {
    const int32_t r = rnum(p);
    if (settled_row_(r) == 0 && rwcl(r) >= 0 && std::abs(jace(p)) >= pm)
      acc_(base + ++n) = r;
  }
  start_(c) = base + 1;
  count_(c) = n;
  list_end_ += n;
  accepted_ += n;
  rejected_ += (hi - lo + 1) - n;
  if (n == 1) settle(row, c);
  return true;
}

// Depth-first search for an augmenting path from column c: a free row ends
// it, a row held by another column continues in that column's entries.
// Rows of a failed search can never lie on an augmenting path again (rows
// once held stay held, and the columns holding them keep their entries), so
// they are marked dead and later searches pass them by.
bool CrashBasis::expensive_test(int32_t c) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  IView rwcl = f.Rwcl;
  const IView rnum = f.Rnum;
  const RView jace = f.Jace;
  const int32_t ncol = tim.NumCol;
  const int32_t lo = f.Stcl(c), hi = f.Stcl(c + 1) - 1;
  const double pm = pivmin_(c);
  const int32_t base = list_end_ + 1;
  int32_t n = 0;
  for (int32_t p = lo; p <= hi; ++p) {
    const int32_t r = rnum(p);
    if (settled_row_(r) == 0 && rwcl(r) >= 0 && std::abs(jace(p)) >= pm)
      acc_(base + n++) = r;
  }
  if (n == 0) return false;
  const int32_t usable = n;
  start_(c) = base;
  count_(c) = n;
  // Entries of column cc occupy acc_(first(cc) .. last(cc)); slacks and
  // columns without a list have none.
  auto first = [&](int32_t cc) { return cc <= ncol ? start_(cc) : 1; };
  auto last = [&](int32_t cc) {
    return cc <= ncol ? start_(cc) + count_(cc) - 1 : 0;
  };
  int32_t cc = c, q = base, depth = 0, nvis = 0;
  for (;;) {
    if (q > last(cc)) {
      if (depth == 0) {
        restore_visited(nvis);
        for (int32_t k = 1; k <= nvis; ++k) dead_(visited_(k)) = 1;
        return false;
      }
      cc = stack_col_(depth);
      q = stack_pos_(depth) + 1;
      --depth;
      continue;
    }
    tested_ += 1.0;
    const int32_t r = acc_(q);
    if (settled_row_(r) != 0) {
      // Drop the entry; the last one takes its place and is examined next.
      acc_(q) = acc_(last(cc));
      --count_(cc);
      if (cc != c && count_(cc) == 1) {
        const int32_t r1 = acc_(start_(cc));
        if (std::abs(rwcl(r1)) != cc) {
          doc_free(tmi_, {"Only one element left in column", cc,
                          " with Irow=", r1, " but Rwcl(Irow)=", rwcl(r1)});
          restore_visited(nvis);
          tvsyse(tmi_, kColumnLostItsRow, true);
          return false;
        }
        settle(r1, cc);
      }
      continue;
    }
    const int32_t w = rwcl(r);
    if (w == 0) {
      // Augment: r goes to cc, each stacked entry's row to its column.
      restore_visited(nvis);
      rwcl(r) = cc;
      for (int32_t d = depth; d >= 1; --d)
        rwcl(acc_(stack_pos_(d))) = stack_col_(d);
      break;
    }
    if (w < 0 || dead_(r) != 0) {
      ++q;
      continue;
    }
    rwcl(r) = -w;
    visited_(++nvis) = r;
    ++depth;
    stack_col_(depth) = cc;
    stack_pos_(depth) = q;
    cc = w;
    q = first(w);
  }
  const int32_t kept = count_(c);
  list_end_ = start_(c) + kept - 1;
  accepted_ += kept;
  rejected_ += (hi - lo + 1) - usable;
  if (kept == 1) {
    const int32_t r1 = acc_(start_(c));
    if (rwcl(r1) != c) {
      doc_free(tmi_, {"Only one element left in the new column", c,
                      " with Irow=", r1, " but Rwcl(Irow)=", rwcl(r1)});
      doc_free(tmi_, {"The original column with PivMin=", pm});
      for (int32_t p = lo; p <= hi; ++p) {
        const int32_t rr = rnum(p);
        doc_free(tmi_, {"Irow=", rr, " PostRow=", settled_row_(rr) != 0,
                        " Rwcl=", rwcl(rr), " Jace=", jace(p),
                        " Large=", std::abs(jace(p)) >= pm});
      }
      tvsyse(tmi_, kNewColumnLostRow, true);
      return false;
    }
    settle(r1, c);
  }
  return tmi_.StopLevel == 0;
}

// Buckets from the highest down: first the cheap test over the bucket,
// then the expensive test over its structural columns still nonbasic.
void CrashBasis::addcolloop() {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const IView head = f.PtrStart, next = f.PtrNext;
  const bool trace = tmi_.LOINIB >= 2;
  for (int32_t idist = num_dist_; idist >= 1; --idist) {
    if (trace && head(idist) != 0)
      doc_fmt(tmi_, "('Starting with idist=',I7)", {idist});
    for (int32_t c = head(idist); c != 0; c = next(c)) {
      if (!cheap_test(c)) {
        if (trace)
          doc_fmt(tmi_, "('Column ',I7,' rejected in first pass')", {c});
        continue;
      }
      f.Basc(c) = 2;
      ++selected_;
      if (trace)
        doc_fmt(tmi_, "('Column ',I7,' selected as number',I7,' (cheap)')",
                {c, selected_});
      if (selected_ == tim.NumRow) return;
    }
    for (int32_t c = head(idist); c != 0; c = next(c)) {
      if (c > tim.NumCol || f.Basc(c) == 2) continue;
      if (expensive_test(c)) {
        f.Basc(c) = 2;
        ++selected_;
        if (trace)
          doc_fmt(tmi_,
                  "('Column ',I7,' selected as number',I7,' (expensive)')",
                  {c, selected_});
        if (selected_ == tim.NumRow) return;
      } else if (trace && tmi_.StopLevel == 0) {
        doc_fmt(tmi_, "('Column ',I7,' rejected in second pass')", {c});
      }
      if (tmi_.StopLevel != 0) return;
    }
  }
}

void CrashBasis::select_basis() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim.NumRow, n = tim.NumCol, tot = tim.TotCol;
  num_dist_ = crash_num_dist(tmi_.RTBND1, tmi_.RTIPVA, tim.DnsCol);
  allocate_int(tmi_, tim::PtrStart, num_dist_);
  allocate_int(tmi_, tim::PtrNext, tot);
  if (tmi_.AllocOK == 0 || tmi_.StopLevel != 0) {
    deallocate_int(tmi_, tim::PtrStart, false);
    deallocate_int(tmi_, tim::PtrNext, false);
    return;
  }
  Talvex_Internal_Invers_F& inv = *tmi_.IIN_F;
  pivmin_ = f.Rgra;
  acc_ = tmi_.LUF_F->Ir;
  start_ = f.Rgin;
  count_ = f.FMPSups;
  stack_col_ = inv.Nxtc;
  stack_pos_ = inv.Prvc;
  visited_ = inv.Nxtr;
  dead_ = inv.Prvr;
  // Every basic structural column but one holds at most its whole column.
  const int64_t entries =
      std::min(int64_t{tim.NumNz}, int64_t{m} * std::max(tim.DnsCol, 1));
  if (pivmin_.size() < n || start_.size() < n || count_.size() < n ||
      acc_.size() < entries || stack_col_.size() < m || stack_pos_.size() < m ||
      visited_.size() < m || dead_.size() < m) {
    doc_free(tmi_, {"SelectBasis: work storage too short. NumRow=", m,
                    " NumCol=", n, " NumNz=", tim.NumNz});
    tvsyse(tmi_, kShortWorkStorage, true);
    free_work();
    return;
  }
  for (int32_t j = 1; j <= n; ++j) {
    double big = 0.0;
    for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
      big = std::max(big, std::abs(f.Jace(p)));
    pivmin_(j) = std::max(tmi_.RTIPVR * big, tmi_.RTIPVA);
    start_(j) = 1;
    count_(j) = 0;
  }
  for (int32_t i = 1; i <= m; ++i) dead_(i) = 0;
  list_end_ = 0;
  if (tmi_.LOINIB >= 1) statistics();

  // First pass: candidates in Basi.
  bool match = true;
  if (tmi_.UserBasis != 0) {
    if (tmi_.LOINIB >= 2)
      doc_free(tmi_,
               {"Pre-select previous basics and columns with Implied Free "
                "pivots. Already Selected=",
                selected_});
    for (int32_t j = 1; j <= tot; ++j) {
      if (basi_(j) == 0) {
        basi_(j) = f.NumImpFr(j) > 0 ? 1 : 0;
      } else {
        basi_(j) = 1;
        if (j <= n) pivmin_(j) = tmi_.RTPIVA;
      }
    }
  } else if (tmi_.LSLACK == 0) {
    if (tmi_.LOINIB >= 2)
      doc_free(tmi_, {"Pre-select columns with Implied Free pivots. Already "
                      "selected=",
                      selected_});
    for (int32_t j = 1; j <= tot; ++j) basi_(j) = f.NumImpFr(j) > 0 ? 1 : 0;
  } else {
    match = false;
  }
  if (match) {
    quality_simple();
    addcolloop();
    if (selected_ < m && tmi_.StopLevel == 0) {
      if (tmi_.LOINIB >= 2)
        doc_free(tmi_, {"Second Pass: Pre-select non-fixed variables. Already "
                        "selected=",
                        selected_});
      for (int32_t j = 1; j <= tot; ++j)
        basi_(j) = basi_(j) == 0 && !(f.Xmin(j) == f.Xmax(j)) ? 1 : 0;
      quality_heuristic();
      addcolloop();
    }
  }

  // Every row still without a column gets its slack.
  for (int32_t i = 1; i <= m; ++i) {
    if (f.Rwcl(i) != 0) continue;
    f.Rwcl(i) = n + i;
    f.Basc(n + i) = 2;
    ++selected_;
  }
  if (selected_ < m && tmi_.StopLevel == 0) {
    doc_free(tmi_, {"SelectBasis after filling with slacks. Selected=",
                    selected_, " and NumRow=", m});
    tvsyse(tmi_, kRowsWithoutColumn, true);
  }
  if (tmi_.LOINIB >= 1) {
    doc_free(tmi_,
             {"Number of accepted nonzeros in selected columns=", accepted_});
    doc_free(tmi_,
             {"Number of rejected nonzeros in selected columns=", rejected_});
    doc_free(tmi_,
             {"Number of nonzeros tested in the search        =", tested_});
    doc_free(tmi_,
             {"Number of posttriangular rows                  =", settled_});
    if (tmi_.LOINIB >= 2)
      pv_int_name(tmi_, f.Basc, "Basc", kBasisStatusNames, 0, 4);
  }
  free_work();
}

// The bucket lists go; the borrowed arrays are handed back cleared.
void CrashBasis::free_work() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  deallocate_int(tmi_, tim::PtrStart, false);
  deallocate_int(tmi_, tim::PtrNext, false);
  for (int32_t j = 1; j <= std::min(tim.NumCol, pivmin_.size()); ++j)
    pivmin_(j) = 0.0;
  for (IView* v :
       {&basi_, &start_, &count_, &stack_col_, &stack_pos_, &visited_, &dead_})
    if (v->associated()) define_int(tmi_, *v, 0);
  if (settled_row_.associated()) define_log(tmi_, settled_row_, 0);
  const int32_t used = std::min(list_end_ + tim.DnsCol, acc_.size());
  for (int32_t k = 1; k <= used; ++k) acc_(k) = 0;
}

}  // namespace talvex
