// Triangular solves with the L file and the two copies of U, the column and
// row solves with the basis, and the tangent.
#include "matrix/solves.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "invutil/basis_index.h"
#include "lufactor/team.h"
#include "matrix/position_heap.h"
#include "matrix/pricing.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Call count and seconds of one kernel when DOTIME is on.
class KernelTimer {
 public:
  KernelTimer(Talvex_Model_Info& tmi, int count_slot, int time_slot)
      : tmi_(tmi), slot_(time_slot), on_(tmi.DOTIME != 0) {
    if (!on_) return;
    if (count_slot > 0) ++tmi.CallCount[count_slot];
    start_ = tvclck(tmi);
  }
  ~KernelTimer() {
    if (on_) tmi_.TimeAcc[slot_] += tvclck(tmi_) - start_;
  }
  KernelTimer(const KernelTimer&) = delete;
  KernelTimer& operator=(const KernelTimer&) = delete;

 private:
  Talvex_Model_Info& tmi_;
  int slot_;
  bool on_;
  double start_ = 0.0;
};

// The L file as the eta loops read it: counts, the end of the column etas
// (start of the first row eta) and the data pointers (0-based).
struct LEtas {
  int32_t ncol, nrow, cend, used;
  const int32_t* lrow;
  const int32_t* lpiv;
  const int32_t* lsor;
  const int32_t* lstr;
  const double* lmat;
  LEtas(const Talvex_LUFactor& luf, const Talvex_LUFactor_F& lf)
      : ncol(luf.L_Cols),
        nrow(luf.L_Rows),
        cend(luf.L_Cols > 0 ? lf.Lsor(luf.L_Cols + 1) : 1),
        used(luf.LFileUsed),
        lrow(lf.Lrow.base),
        lpiv(lf.Lpiv.base),
        lsor(lf.Lsor.base),
        lstr(lf.Lstr.base),
        lmat(lf.Lmat.base) {}
};

// x(to(p)) -= l(p) * v for p = first..last (1-based x, 0-based arrays),
// each target handed to after(row) once it is written.
template <class After>
inline void eta_scatter(const int32_t* to, const double* l, double* x,
                        int32_t first, int32_t last, double v, After&& after) {
  for (int32_t p = first; p <= last; ++p) {
    const int32_t r = to[p - 1];
    x[r] -= l[p - 1] * v;
    after(r);
  }
}

inline void eta_scatter(const int32_t* to, const double* l, double* x,
                        int32_t first, int32_t last, double v) {
  eta_scatter(to, l, x, first, last, v, [](int32_t) {});
}

// The sum of x(from(p)) * l(p) for p = first..last.
inline double eta_gather(const int32_t* from, const double* l, const double* x,
                         int32_t first, int32_t last) {
  double s = 0.0;
  for (int32_t p = first; p <= last; ++p) s += x[from[p - 1]] * l[p - 1];
  return s;
}

// Every element of positions a..b in turn: x(to(p)) -= l(p) * x(from(p)),
// each target handed to after(row).
template <class After>
inline void eta_sweep_up(const int32_t* to, const int32_t* from,
                         const double* l, double* x, int32_t a, int32_t b,
                         After&& after) {
  for (int32_t p = a; p <= b; ++p) {
    const int32_t r = to[p - 1];
    x[r] -= l[p - 1] * x[from[p - 1]];
    after(r);
  }
}

inline void eta_sweep_up(const int32_t* to, const int32_t* from,
                         const double* l, double* x, int32_t a, int32_t b) {
  eta_sweep_up(to, from, l, x, a, b, [](int32_t) {});
}

// The same from b down to a.
inline void eta_sweep_down(const int32_t* to, const int32_t* from,
                           const double* l, double* x, int32_t a, int32_t b) {
  for (int32_t p = b; p >= a; --p) x[to[p - 1]] -= l[p - 1] * x[from[p - 1]];
}

// Row eta r: x(its last row) -= its sum over x; the row, 0 when empty.
inline int32_t row_eta(const LEtas& l, double* x, int32_t r) {
  const int32_t first = l.lstr[r - 1], last = l.lstr[r] - 1;
  if (first > last) return 0;
  const double s = eta_gather(l.lpiv, l.lmat, x, first, last);
  const int32_t row = l.lrow[last - 1];
  x[row] -= s;
  return row;
}

// The row copy of U as the transposed solves read it (0-based pointers).
struct URows {
  const int32_t* rnto;
  const int32_t* cnto;
  const int32_t* rstr;
  const int32_t* rlen;
  const int32_t* ic;
  const double* au;
  URows(const Talvex_Internal_Model_F& f, const Talvex_LUFactor_F& lf)
      : rnto(f.Rnto.base),
        cnto(f.Cnto.base),
        rstr(lf.Rstr.base),
        rlen(lf.Rlen.base),
        ic(lf.Ic.base),
        au(f.AUrmat.base) {}
};

// The row of U at pivot position k in y := U^-T w (1-based y, w): y(r) :=
// w(c) / its diagonal and w less y(r) times the row's other elements,
// after(column) for each; returns the row's length, 0 when w(c) is zero.
template <class After>
inline int32_t u_row_solve(const URows& u, double* yv, double* wv, int32_t k,
                           After&& after) {
  const int32_t r = u.rnto[k - 1];
  const double v = wv[u.cnto[k - 1]];
  if (v == 0.0) {
    yv[r] = 0.0;
    return 0;
  }
  const int32_t s = u.rstr[r - 1], len = u.rlen[r - 1];
  const double yr = v / u.au[s - 1];
  yv[r] = yr;
  eta_scatter(u.ic, u.au, wv, s + 1, s + len - 1, yr, after);
  return len;
}

// x := L^-1 x (1-based x), after(row) for every row an applied element
// writes: a row never handed over keeps its value.
template <class After>
void forward_l(const LEtas& l, double* xv, int64_t& ops, After&& after) {
  if (2 * static_cast<int64_t>(l.ncol) < l.cend) {
    for (int32_t e = 1; e <= l.ncol; ++e) {
      const int32_t first = l.lsor[e - 1], last = l.lsor[e] - 1;
      if (first > last) continue;
      const double v = xv[l.lpiv[first - 1]];
      if (v == 0.0) continue;
      eta_scatter(l.lrow, l.lmat, xv, first, last, v, after);
      ops += last - first + 1;
    }
  } else {
    eta_sweep_up(l.lrow, l.lpiv, l.lmat, xv, 1, l.cend - 1, after);
    ops += l.cend - 1;
  }
  if (l.nrow <= 0) return;
  if (5 * static_cast<int64_t>(l.nrow) < l.used - l.cend + 1) {
    for (int32_t r = 1; r <= l.nrow; ++r) {
      const int32_t row = row_eta(l, xv, r);
      if (row != 0) after(row);
    }
  } else {
    eta_sweep_up(l.lrow, l.lpiv, l.lmat, xv, l.cend, l.used, after);
  }
  ops += l.used - l.cend + 1;
}

// The column copy of U as the back substitution reads it (0-based
// pointers), with the running results of one solve.
struct UBack {
  const int32_t* rnto;
  const int32_t* cnto;
  const int32_t* cstr;
  const int32_t* clen;
  const int32_t* ir;
  const double* uc;
  int32_t* nzl;      // HelpI: the nonzero rows in the order found
  int32_t nnz = 0;   // their number
  double big = 0.0;  // the largest |x(r)|, a NaN never raising it
  bool nan_seen = false;
  int64_t work = 0;
  UBack(const Talvex_Internal_Model_F& f, const Talvex_LUFactor_F& lf)
      : rnto(f.Rnto.base),
        cnto(f.Cnto.base),
        cstr(lf.Cstr.base),
        clen(lf.Clen.base),
        ir(lf.Ir.base),
        uc(lf.Ucmat.base),
        nzl(f.HelpI.base) {}

  // Pivot position k of x := U^-1 x (1-based x): a zero is stored as an
  // exact zero; else x(r) is divided by its pivot and its column applied,
  // after(row) for each row reached.
  template <class After>
  void step(double* xv, int32_t k, After&& after) {
    const int32_t r = rnto[k - 1];
    if (xv[r] == 0.0) {
      xv[r] = 0.0;
      return;
    }
    const int32_t c = cnto[k - 1];
    const int32_t s = cstr[c - 1], len = clen[c - 1];
    const double v = xv[r] / uc[s - 1];
    xv[r] = v;
    // A value is final once divided; a NaN never raises the maximum.
    const double a = std::fabs(v);
    if (a > big)
      big = a;
    else if (std::isnan(a))
      nan_seen = true;
    nzl[nnz++] = r;
    eta_scatter(ir, uc, xv, s + 1, s + len - 1, v, after);
    work += len;
  }
};

// The results of a back substitution: the counts, Max_UpCol, and the NaN
// reaction on a bad maximum.
void close_back_substitution(Talvex_Model_Info& tmi, const UBack& u, double* x,
                             int64_t& ops) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  ops += u.work;
  tim.NumNzUpCol = u.nnz;
  // A huge maximum is reported as it stands, a NaN only below it.
  tim.Max_UpCol = u.nan_seen && !tvisnan(u.big) ? std::nan("") : u.big;
  if (!tvisnan(tim.Max_UpCol)) return;
  if (tmi.LOINVL > 0)
    doc_free(tmi, {"DefNan called from Tvsuxy. Max_UpCol=", tim.Max_UpCol});
  if (tmi.LOINVL > 1) {
    RView xs;
    xs.set(x, tim.NumRow);
    pv_rvecf(tmi, xs, "RHS vector", tim.NumRow);
  }
  defnan(tmi);
}

}  // namespace

void tvslx(Talvex_Model_Info& tmi, double* x, int64_t& ops) {
  KernelTimer timer(tmi, kCntTvslx, kTmTvslx);
  forward_l(LEtas(*tmi.LUF, *tmi.LUF_F), x - 1, ops, [](int32_t) {});
}

void tvsxl(Talvex_Model_Info& tmi, double* y, int64_t& ops) {
  KernelTimer timer(tmi, kCntTvsxl, kTmTvsxl);
  const LEtas l(*tmi.LUF, *tmi.LUF_F);
  double* yv = y - 1;
  if (l.nrow > 0) {
    if (l.used - l.cend < 5 * static_cast<int64_t>(l.nrow)) {
      eta_sweep_down(l.lpiv, l.lrow, l.lmat, yv, l.cend, l.used);
      ops += l.used - l.cend + 1;
    } else {
      for (int32_t r = l.nrow; r >= 1; --r) {
        const int32_t first = l.lstr[r - 1], last = l.lstr[r] - 1;
        if (first > last) continue;
        const double v = yv[l.lrow[first - 1]];
        if (v == 0.0) continue;
        eta_scatter(l.lpiv, l.lmat, yv, first, last, v);
        ops += last - first + 1;
      }
    }
  }
  if (4 * static_cast<int64_t>(l.ncol) < l.cend) {
    for (int32_t e = l.ncol; e >= 1; --e) {
      const int32_t first = l.lsor[e - 1], last = l.lsor[e] - 1;
      if (first > last) continue;
      yv[l.lpiv[first - 1]] -= eta_gather(l.lrow, l.lmat, yv, first, last);
      ops += last - first + 1;
    }
  } else {
    eta_sweep_down(l.lpiv, l.lrow, l.lmat, yv, 1, l.cend - 1);
    ops += l.cend - 1;
  }
}

void tvsuxy(Talvex_Model_Info& tmi, double* x, int64_t& ops) {
  UBack u(*tmi.TIM_F, *tmi.LUF_F);
  {
    KernelTimer timer(tmi, kCntTvsuxy, kTmTvsuxy);
    double* xv = x - 1;
    for (int32_t k = tmi.TIM->NumRow; k >= 1; --k)
      u.step(xv, k, [](int32_t) {});
  }
  close_back_substitution(tmi, u, x, ops);
}

void tvsxuy(Talvex_Model_Info& tmi, double* y, double* w, int64_t& ops) {
  KernelTimer timer(tmi, kCntTvsxuy, kTmTvsxuy);
  const URows u(*tmi.TIM_F, *tmi.LUF_F);
  const int32_t m = tmi.TIM->NumRow;
  double* yv = y - 1;
  double* wv = w - 1;
  int64_t work = 0;
  for (int32_t k = 1; k <= m; ++k)
    work += u_row_solve(u, yv, wv, k, [](int32_t) {});
  ops += work;
}

void tvslxs(Talvex_Model_Info& tmi, double* x, int32_t* list, int32_t* mark,
            int32_t& count, const int32_t* eta_of_row) {
  KernelTimer timer(tmi, kCntTvslxs, kTmTvslxs);
  const LEtas l(*tmi.LUF, *tmi.LUF_F);
  const int32_t ncol = l.ncol;
  double* xv = x - 1;
  int32_t* mk = mark - 1;
  int32_t* ls = list - 1;
  // The column eta on file positions first..last, skipped when its pivot
  // row holds no value; the rows it reaches first are marked, listed and
  // handed to on_new_row.
  auto apply_at = [&](int32_t first, int32_t last, auto&& on_new_row) {
    if (first > last) return;
    const int32_t piv = l.lpiv[first - 1];
    if (mk[piv] == 0) return;
    const double v = xv[piv];
    if (v == 0.0) return;
    eta_scatter(l.lrow, l.lmat, xv, first, last, v, [&](int32_t r) {
      if (mk[r] == 0) {
        mk[r] = 1;
        ls[++count] = r;
        on_new_row(r);
      }
    });
  };
  int32_t e = 1;  // the walk over all etas goes on from here
  if (eta_of_row != nullptr && ncol > 0 &&
      tmi.TIM_F->Heap.size() >= static_cast<int64_t>(ncol)) {
    // Only the etas whose pivot row is marked, in their order: a heap of
    // the file positions where they start, fed from the index of pivot
    // rows. An index entry counts only where the file confirms it, so
    // entries of etas gone are harmless. An eta before the one applied is
    // passed already (the walk would skip it as well). Positions do not
    // move when empty etas leave the list of starts.
    const int32_t* ev = eta_of_row - 1;
    const int32_t lo = l.lsor[0], end = l.cend;
    auto start_of = [&](int32_t r) {
      const int32_t q = ev[r];
      return q >= lo && q < end && l.lpiv[q - 1] == r ? q : 0;
    };
    PositionHeap heap{tmi.TIM_F->Heap.base - 1, 0};
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t q = start_of(ls[k]);
      if (q != 0) heap.push(q);
    }
    e = ncol + 1;
    while (heap.h > 0) {
      // Many etas pending among those left (counted at the mean length):
      // the walk visits them at less cost.
      if (16 * static_cast<int64_t>(heap.h) * (end - lo) >
          static_cast<int64_t>(end - heap.a[1]) * ncol) {
        e = static_cast<int32_t>(
            std::upper_bound(l.lsor, l.lsor + ncol, heap.a[1]) - l.lsor);
        break;
      }
      const int32_t cur = heap.pop();
      const int32_t piv = l.lpiv[cur - 1];
      int32_t last = cur;
      while (last + 1 < end && l.lpiv[last] == piv) ++last;
      apply_at(cur, last, [&](int32_t r) {
        const int32_t q = start_of(r);
        if (q > cur) heap.push(q);
      });
    }
  }
  for (; e <= ncol; ++e) apply_at(l.lsor[e - 1], l.lsor[e] - 1, [](int32_t) {});
  for (int32_t r = 1; r <= l.nrow; ++r) {
    const int32_t row = row_eta(l, xv, r);
    if (row != 0 && mk[row] == 0 && xv[row] != 0.0) {
      mk[row] = 1;
      ls[++count] = row;
    }
  }
}

void tvsxuy_sp(Talvex_Model_Info& tmi, double* y, double* w, int32_t start) {
  KernelTimer timer(tmi, kCntTvsxuySp, kTmTvsxuySp);
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const URows u(f, *tmi.LUF_F);
  const int32_t m = tmi.TIM->NumRow;
  const int32_t* cnto = u.cnto;
  const int32_t* cotn = f.Cotn.base;
  int32_t* mark = f.HelpZ.base - 1;
  double* yv = y - 1;
  double* wv = w - 1;
  PositionHeap heap{f.Heap.base - 1, 0};
  int32_t k = 1;
  bool dense = false;
  if (start >= 1) {
    k = start;
  } else {
    const int32_t n = -start;
    if (n >= 3 && 10 * static_cast<int64_t>(n) > m) {
      dense = true;
    } else {
      heap.h = n;
      // The caller's positions are marked so that no path reaches them again.
      for (int32_t q = 1; q <= n; ++q) mark[cnto[heap.a[q] - 1]] = 1;
      for (int32_t q = n / 2; q >= 1; --q) heap.sift_down(q);
      k = heap.pop();
    }
  }
  while (!dense) {
    if (10 * static_cast<int64_t>(heap.h) > m + 1 - k) {
      dense = true;
      break;
    }
    const int32_t r = u.rnto[k - 1];
    if (m + 1 - k < 10 * static_cast<int64_t>(u.rlen[r - 1])) {
      dense = true;
      break;
    }
    mark[cnto[k - 1]] = 0;
    u_row_solve(u, yv, wv, k, [&](int32_t cc) {
      if (mark[cc] == 0) {
        mark[cc] = 1;
        heap.push(cotn[cc - 1]);
      }
    });
    if (heap.h == 0) return;
    k = heap.pop();
  }
  for (; k <= m; ++k) {
    mark[cnto[k - 1]] = 0;
    u_row_solve(u, yv, wv, k, [](int32_t) {});
  }
}

void update_colvec(Talvex_Model_Info& tmi, double* x, int64_t& ops) {
  tvslx(tmi, x, ops);
  tvsuxy(tmi, x, ops);
}

namespace {

// x(1..NumRow) := 0.
void clear_rows(const Talvex_Model_Info& tmi, double* x) {
  const int32_t m = tmi.TIM->NumRow;
  for (int32_t i = 0; i < m; ++i) x[i] = 0.0;
}

// Column j into a cleared x: the unit vector of a slack, else its Jacobian;
// at(row) for each row loaded.
template <class At>
void load_column(const Talvex_Model_Info& tmi, int32_t j, double* x, At&& at) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (j > tim.NumCol) {
    x[j - tim.NumCol - 1] = 1.0;
    at(j - tim.NumCol);
    return;
  }
  const int32_t* rnum = f.Rnum.base;
  const double* jace = f.Jace.base;
  for (int32_t e = f.Stcl(j); e < f.Stcl(j + 1); ++e) {
    x[rnum[e - 1] - 1] = jace[e - 1];
    at(rnum[e - 1]);
  }
}

void load_column(const Talvex_Model_Info& tmi, int32_t j, double* x) {
  load_column(tmi, j, x, [](int32_t) {});
}

// The pivot positions a column solve still has to visit, largest first:
// a max-heap of negated positions over Heap, repeats allowed (they leave
// it one after another). Past its budget it gives up, and the solve visits
// every position.
class PendingPositions {
 public:
  PendingPositions(const Talvex_Internal_Model_F& f, int32_t budget)
      : heap_{f.Heap.base - 1, 0}, rotn_(f.Rotn.base), budget_(budget) {}

  void add_row(int32_t r) {
    if (heap_.h >= budget_) {
      dense_ = true;
      return;
    }
    heap_.push(-rotn_[r - 1]);
  }
  bool dense() const { return dense_; }

  // x := U^-1 x visiting the pending positions and those they reach, in
  // decreasing order; every other entry of x is an exact zero on entry.
  // The rest is done by the dense loop once the pending positions are
  // many against those left.
  void back_substitute(UBack& u, double* xv, int32_t capacity) {
    int32_t last = 0;
    while (heap_.h > 0) {
      const int32_t k = -heap_.pop();
      if (k == last) continue;
      last = k;
      const int32_t len = u.clen[u.cnto[k - 1] - 1];
      if (10 * static_cast<int64_t>(heap_.h) > k ||
          static_cast<int64_t>(heap_.h) + len > capacity) {
        for (int32_t q = k; q >= 1; --q) u.step(xv, q, [](int32_t) {});
        return;
      }
      u.step(xv, k, [&](int32_t t) { heap_.push(-rotn_[t - 1]); });
    }
  }

 private:
  PositionHeap heap_;
  const int32_t* rotn_;
  int32_t budget_;
  bool dense_ = false;
};

}  // namespace

void update_column(Talvex_Model_Info& tmi, int32_t j, double* x, bool cleared,
                   int64_t& ops) {
  if (!cleared) clear_rows(tmi, x);
  const int32_t m = tmi.TIM->NumRow;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (f.Heap.size() < static_cast<int64_t>(m) || m < 10) {
    load_column(tmi, j, x);
    update_colvec(tmi, x, ops);
    return;
  }
  // The column and the etas it meets reach few rows: the U solve visits
  // only the positions reached, in the order of the full loop, so the
  // result is the same to the bit. The rows listed are those loaded and
  // those an L element wrote; every other row holds the exact zero of the
  // clear, which the full loop would only store again.
  PendingPositions pending(f, m / 10);
  load_column(tmi, j, x, [&](int32_t r) { pending.add_row(r); });
  {
    KernelTimer timer(tmi, kCntTvslx, kTmTvslx);
    forward_l(LEtas(*tmi.LUF, *tmi.LUF_F), x - 1, ops,
              [&](int32_t r) { pending.add_row(r); });
  }
  if (pending.dense()) {
    tvsuxy(tmi, x, ops);
    return;
  }
  UBack u(*tmi.TIM_F, *tmi.LUF_F);
  {
    KernelTimer timer(tmi, kCntTvsuxy, kTmTvsuxy);
    pending.back_substitute(u, x - 1, static_cast<int32_t>(f.Heap.size()));
  }
  close_back_substitution(tmi, u, x, ops);
}

void update_colvec2brow(Talvex_Model_Info& tmi, double* x, double* z,
                        int64_t& ops) {
  update_colvec(tmi, x, ops);
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t* rwcl = f.Rwcl.base;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) z[rwcl[i - 1] - 1] = x[i - 1];
}

void rowmultipliers(Talvex_Model_Info& tmi, const double* c, double* u,
                    double* w, int32_t icolcr, int64_t& ops) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t m = tim.NumRow;
  const int32_t* cbto = f.Cbto.base;
  const int32_t* cnto = f.Cnto.base;
  if (icolcr == 0) {
    double norm = 0.0;
    for (int32_t k = 1; k <= m; ++k) {
      const double v = c[cbto[k - 1] - 1];
      w[cnto[k - 1] - 1] = v;
      norm += std::fabs(v);
    }
    tim.CBas1Norm = norm;
    tvsxuy(tmi, u, w, ops);
  } else {
    int32_t pos = tim.IcolcrPos;
    if (pos < 1 || pos > m || cbto[pos - 1] != icolcr) {
      pos = basis_pos_of(tmi, icolcr);
      if (pos == 0) {
        doc_free(tmi, {"RowMultipliers with Icolcr=", icolcr,
                       " not found in Cbto."});
        tvsyse(tmi, 1006, true);
        return;
      }
      tim.IcolcrPos = pos;
    }
    for (int32_t i = 0; i < m; ++i) {
      u[i] = 0.0;
      w[i] = 0.0;
    }
    w[cnto[pos - 1] - 1] = c[icolcr - 1];
    tim.CBas1Norm = std::fabs(c[icolcr - 1]);
    tvsxuy_sp(tmi, u, w, pos);
  }
  tvsxl(tmi, u, ops);
}

namespace {

// Work2 -= a_j d for one superbasic column; returns the elements used.
inline int64_t add_column(const Talvex_Internal_Model& tim,
                          const Talvex_Internal_Model_F& f, int32_t j, double d,
                          double* rhs) {
  if (j > tim.NumCol) {
    rhs[j - tim.NumCol - 1] -= d;
    return 0;
  }
  const int32_t* rnum = f.Rnum.base;
  const double* jace = f.Jace.base;
  const int32_t first = f.Stcl(j), end = f.Stcl(j + 1);
  for (int32_t e = first; e < end; ++e) rhs[rnum[e - 1] - 1] -= jace[e - 1] * d;
  return end - first;
}

}  // namespace

void find_tangent(Talvex_Model_Info& tmi, bool allv, int64_t& ops) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const double t0 = tvclck(tmi);
  tmi.InFindTangent = 1;
  const int32_t m = tim.NumRow, tot = tim.TotCol, nsup = tim.NumSup;
  if (tmi.LOTANG > 1) {
    doc_fmt(tmi, "('On Entry to Find_Tangent. Number of Superbasics=',I5)",
            {nsup});
    pv_rvecf(tmi, tmi.TIM_F->Dir, "Dir", nsup);
  }
  {
    KernelTimer timer(tmi, 0, kTmTan1);
    double* tan = tmi.TIM_F->Tangent.base;
    if (allv) {
      if (tmi.LOTANG > 1)
        doc_free(tmi,
                 {"Allv = true: clear Tangent completely in Find_Tangent"});
      for (int32_t j = 0; j < tot; ++j) tan[j] = 0.0;
    } else if (tim.Degenerate) {
      if (tim.NumDegVar <= tot / 3) {
        if (tmi.LOTANG > 1)
          doc_free(tmi, {"Degenerate: Doing a short Tangent clear in "
                         "Find_Tangent. NumDegVar=",
                         tim.NumDegVar});
        const int32_t* deg = tmi.TIM_F->DegCol.base;
        for (int32_t k = 0; k < tim.NumDegVar; ++k)
          tan[std::abs(deg[k]) - 1] = 0.0;
      } else {
        if (tmi.LOTANG > 1)
          doc_free(tmi, {"Degenerate: Doing a complete Tangent clear in "
                         "Find_Tangent. NumDegVar=",
                         tim.NumDegVar});
        for (int32_t j = 0; j < tot; ++j) tan[j] = 0.0;
      }
    } else if (tmi.LOTANG > 1) {
      doc_free(tmi, {"Tangent is not cleared in Find_Tangent."});
    }
  }
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (nsup == 1 && !tmi.OneDimReinv && !tim.In_OneDim) {
    const int32_t j = f.Rgfr(1);
    {
      // update_column with the timers of its parts.
      KernelTimer timer(tmi, 0, kTmTan2);
      double* x = f.Work2.base;
      {
        KernelTimer part(tmi, 0, kTmTan2a);
        clear_rows(tmi, x);
      }
      {
        KernelTimer part(tmi, 0, kTmTan2b);
        load_column(tmi, j, x);
      }
      KernelTimer solve(tmi, 0, kTmTan2c);
      {
        KernelTimer part(tmi, 0, kTmTan2d);
        tvslx(tmi, x, ops);
      }
      KernelTimer part(tmi, 0, kTmTan2e);
      tvsuxy(tmi, x, ops);
    }
    if (tmi.LOTANG > 1) {
      doc_free(tmi, {"The Updated Superbasic Column. Index=Rowno"});
      pv_rvecf(tmi, f.Work2, "Work2", m);
    }
    KernelTimer timer(tmi, 0, kTmTan3);
    const double d = f.Dir(1);
    double* tan = f.Tangent.base;
    const double* x = f.Work2.base;
    const int32_t* rwcl = f.Rwcl.base;
    tan[j - 1] = d;
    for (int32_t i = 0; i < m; ++i) tan[rwcl[i] - 1] = -x[i] * d;
    tim.Max_UpCol = std::fabs(d) * tim.Max_UpCol;
    if (tmi.LOTANG > 1) doc_free(tmi, {"Max_UpCol updated to", tim.Max_UpCol});
  } else if (m == 0) {
    KernelTimer timer(tmi, 0, kTmTan4);
    for (int32_t k = 1; k <= nsup; ++k) f.Tangent(f.Rgfr(k)) = f.Dir(k);
    if (tmi.LOTANG > 1)
      doc_free(tmi,
               {"No constraints. Copied Dir to superbasic part of Tangent"});
  } else {
    clear_rvec(tmi, tim.Work2);
    const int64_t w =
        static_cast<int64_t>(static_cast<double>(tim.NumNz) * nsup /
                             static_cast<double>(std::max(tim.NumCol, 1)));
    bool threaded = tmi.ThreadC >= 2 && w > 65536;
    int64_t counted = 0;
    if (threaded) {
      {
        KernelTimer timer(tmi, 0, kTmTan5);
        sbwork(tmi, 1, nsup, counted);
        if (counted <= std::max<int64_t>(3LL * m * tmi.ThreadC, 98304)) {
          threaded = false;
          if (tmi.WRTPAR)
            doc_free(tmi, {"Find_Tangent_A: Parallel turned off after SBWork"});
        } else {
          balancethreads(tmi, nsup, counted, tmi.TUM_F->HelpI, tmi.ThreadC,
                         "Find_Tangent");
        }
      }
      if (threaded) {
        KernelTimer timer(tmi, 0, kTmTan6);
        const int32_t parts = std::min(tmi.NumThread, tim.Work2.NumThread);
        const int32_t threads = std::max(1, std::min(tmi.ThreadS, parts));
        // Only the threaded sum writes parts 2..parts; clear just those.
        clearthreadparts(tim.Work2, f.Work2, parts);
        if (tmi.WRTPAR) printpar(tmi, "Find_Tangent_A", threads);
        const IView start = thread_array_view(tmi, tmi.Th_Start);
        const IView end = thread_array_view(tmi, tmi.Th_End);
        double* base = f.Work2.base;
        const int64_t offset = tim.Work2.Offset;
        const double* dir = f.Dir.base;
        const int32_t* rgfr = f.Rgfr.base;
        // The operation counts of the parts are an integer sum (any order).
        std::atomic<int64_t> total{0};
        const Talvex_Internal_Model& ctim = tim;
        const Talvex_Internal_Model_F& cf = f;
        double* tan = f.Tangent.base;
        static_loop(
            threads, 1, parts,
            [&](int32_t p) {
              double* rhs = base + (p - 1) * offset;
              int64_t mine = 0;
              for (int32_t k = start(p); k <= end(p); ++k) {
                const int32_t j = rgfr[k - 1];
                const double d = dir[k - 1];
                tan[j - 1] = d;
                if (d != 0.0) mine += add_column(ctim, cf, j, d, rhs);
              }
              total.fetch_add(mine, std::memory_order_relaxed);
            },
            counted);
        combinethreads(tmi, tim.Work2, f.Work2, parts);
        ops += static_cast<int64_t>(tmi.NumThread) * m + total.load();
      }
    }
    if (!threaded) {
      KernelTimer timer(tmi, 0, kTmTan7);
      double* rhs = f.Work2.base;
      double* tan = f.Tangent.base;
      const double* dir = f.Dir.base;
      const int32_t* rgfr = f.Rgfr.base;
      int64_t total = 0;
      for (int32_t k = 1; k <= nsup; ++k) {
        const int32_t j = rgfr[k - 1];
        const double d = dir[k - 1];
        tan[j - 1] = d;
        if (d != 0.0) total += add_column(tim, f, j, d, rhs);
      }
      ops += total;
    }
    if (tmi.LOTANG > 2) {
      doc_free(tmi, {" First order changes in constraints from superbasics"});
      pv_rvecf(tmi, f.Work2, "Work2", m);
      if (tmi.LOTANG > 3) {
        pv_rvecf(tmi, f.Dir, "Dir", nsup);
        pp_int(tmi, f.Rgfr, "TIM_F%Rgfr", 0, nsup);
      }
    }
    tmi.InFindTangent = 0;
    KernelTimer timer(tmi, 0, kTmTan8);
    update_colvec(tmi, f.Work2.base, ops);
    double* tan = f.Tangent.base;
    const double* x = f.Work2.base;
    const int32_t* rwcl = f.Rwcl.base;
    for (int32_t i = 0; i < m; ++i) tan[rwcl[i] - 1] = x[i];
  }
  if (tmi.LOTANG > 1) {
    doc_free(tmi, {" The tangent vector is"});
    pv_rvecf(tmi, f.Tangent, "Tangent", tot);
  }
  if (tmi.LOTANG > 0)
    doc_fmt(tmi, "('Time in Find_Tangent =',F10.3,' Seconds')",
            {tvclck(tmi) - t0});
  if (tmi.TEST_LUFACTOR || tmi.TEST_UPDATE) test_tangent(tmi);
  tmi.InFindTangent = 0;
}

void test_tangent(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t m = tim.NumRow;
  double* rhs = f.Work2.base;
  const double* tan = f.Tangent.base;
  for (int32_t i = 0; i < m; ++i) rhs[i] = 0.0;
  double dirmax = 0.0;
  auto add = [&](int32_t j) {
    const double t = tan[j - 1];
    dirmax = std::max(dirmax, std::fabs(t));
    add_column(tim, f, j, t, rhs);
  };
  for (int32_t k = 1; k <= tim.NumSup; ++k) add(f.Rgfr(k));
  for (int32_t i = 1; i <= m; ++i) add(f.Rwcl(i));
  const double row_tol = dirmax * tmi.TinyTol;
  doc_free(tmi, {"Test_Tangent: Testing Jac*Dir = 0. Dirmax=", dirmax,
                 " Row_Tol=", row_tol});
  for (int32_t i = 1; i <= m; ++i)
    if (std::fabs(rhs[i - 1]) > row_tol)
      doc_free(tmi, {"Test_Tangent: Residual large in row", i, " (indx=",
                     f.Rotn(i), "):", rhs[i - 1], " Dirmax=", dirmax});
}

void test_slope(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double s = 0.0;
  for (int32_t k = 1; k <= tim.NumObjNz; ++k)
    s += f.ObjNz(k) * f.Tangent(tim.Obj_Seq ? k : f.ObjColI(k));
  doc_free(tmi, {"Test_Slope computed Slope=", s});
}

}  // namespace talvex
