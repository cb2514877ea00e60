// The column copy of U: count, room, starts, the dense block (threaded over
// triangular ranges), the sparse rows, and the removal of the entries that
// bump-singular columns left in earlier U rows.
#include "invutil/colcopy.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "invutil/invutil.h"
#include "lufactor/team.h"
#include "utilities/output.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void balancetriar(Talvex_Model_Info& tmi, int32_t n, int32_t threads) {
  const int64_t by_work = static_cast<int64_t>(n) * (n + 1) / 65536;
  const int32_t nt = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(threads, by_work)));
  tmi.NumThread = nt;
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  th_start(1) = 1;
  for (int32_t t = 1; t <= nt - 1; ++t) {
    th_end(t) = static_cast<int32_t>(
        std::sqrt(static_cast<double>(t) / static_cast<double>(nt)) * n);
    th_start(t + 1) = th_end(t) + 1;
  }
  th_end(nt) = n;
  if (tmi.WRTPAR != 0) {
    doc_free(tmi, {"BalanceTriaR: NumThread=", nt, " and Len=", n});
    pv_int(tmi, IView{th_start.base, nt}, " TMI%Th_Start");
    pv_int(tmi, IView{th_end.base, nt}, " TMI%Th_End  ");
  }
}

namespace {

// Copy of one dense column: dense index i of a block of order d whose last
// pivot position is m; q is the column's first slot. Returns the number of
// its off-pivot entries of magnitude at most tiny.
inline int64_t copy_dense_column(int32_t i, int32_t d, int32_t m, int32_t q,
                                 const int32_t* rnto, const int32_t* rstr,
                                 const double* au, int32_t* ir, double* uc,
                                 double tiny) {
  const int64_t s = rstr[rnto[m - i] - 1];  // row of dense index i
  int64_t at = s;                           // element (k, i), k = i first
  int64_t small = 0;
  for (int32_t k = i; k <= d; ++k) {
    if (k > i) at += k;
    const double v = au[at - 1];
    ir[q + (k - i) - 1] = rnto[m - k];
    uc[q + (k - i) - 1] = v;
    small += (k > i && !(std::fabs(v) > tiny)) ? 1 : 0;
  }
  return small;
}

class ColumnCopy {
 public:
  explicit ColumnCopy(Talvex_Model_Info& tmi)
      : tmi_(tmi), luf_(*tmi.LUF), tim_(*tmi.TIM) {}
  void run();

 private:
  void time_line(int part) {
    if (tmi_.LOINVL < 3) return;
    const double now = tvclck(tmi_);
    doc_fmt(tmi_, "('Time in CreateColumnU part ',I1,':',F10.3,' seconds.')",
            {part, now - mark_});
    mark_ = now;
  }
  // Returns the number of small off-pivot entries of the block.
  int64_t copy_dense_block(int32_t d);
  void strip_singular_columns();

  Talvex_Model_Info& tmi_;
  Talvex_LUFactor& luf_;
  Talvex_Internal_Model& tim_;
  double mark_ = 0.0;
};

void ColumnCopy::run() {
  if (tmi_.LOINVL >= 3) mark_ = tvclck(tmi_);
  const int32_t m = tim_.NumRow;
  const int32_t d = luf_.Dense_Size;
  // 1. Count the entries of every column.
  int64_t fill = 0;
  {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    int32_t* clen = lf.Clen.base;
    const int32_t* ic = lf.Ic.base;
    const int32_t* rstr = lf.Rstr.base;
    const int32_t* rlen = lf.Rlen.base;
    const int32_t* rnto = f.Rnto.base;
    for (int32_t j = 0; j < m; ++j) clen[j] = 0;
    for (int32_t p = 1; p <= m - d; ++p) {
      const int32_t r = rnto[p - 1];
      const int32_t s = rstr[r - 1], len = rlen[r - 1];
      fill += len;
      for (int32_t e = s; e < s + len; ++e) ++clen[ic[e - 1] - 1];
    }
    if (d > 0) {
      fill += static_cast<int64_t>(d) * (d + 1) / 2;
      const int32_t* cnto = f.Cnto.base;
      for (int32_t i = 1; i <= d; ++i) clen[cnto[m - d + i - 1] - 1] += i;
    }
  }
  time_line(1);
  // 2. Room: the copy fills the top of the column file exactly.
  if (luf_.ColUSpace < fill) {
    increase_coluspace(tmi_, static_cast<int32_t>(fill), false);
    if (tmi_.StopLevel != 0) return;
  }
  time_line(2);
  // 3. Starts, also the running slot of every column in HelpI.
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  luf_.ColFileUsed = static_cast<int32_t>(luf_.ColUSpace + 1 - fill);
  {
    int32_t c = luf_.ColFileUsed;
    for (int32_t j = 1; j <= m; ++j) {
      lf.Cstr(j) = c;
      f.HelpI(j) = c;
      c += lf.Clen(j);
    }
  }
  time_line(3);
  // 4. Only zeros below the copy and below the U rows.
  // The bounds are read once: a stored int could alias the files, and the
  // clears would then run element by element instead of as block fills.
  {
    const int32_t ir_end = std::max(luf_.ColFileUsed - 1, 0);
    const int32_t ic_end = std::max(luf_.U_elefirst - 1, 0);
    std::fill(lf.Ir.base, lf.Ir.base + ir_end, 0);
    std::fill(lf.Ic.base, lf.Ic.base + ic_end, 0);
  }
  time_line(4);
  // 5. The dense block, pivot first in each of its columns.
  // The copy reads every U value once, so it also counts the off-pivot
  // entries the first update would drop: with none it skips its search.
  const double tiny = tmi_.RTMINA;
  int64_t small = d > 0 ? copy_dense_block(d) : 0;
  // 6. The sparse rows in decreasing pivot position.
  {
    const int32_t* rnto = f.Rnto.base;
    const int32_t* rstr = lf.Rstr.base;
    const int32_t* rlen = lf.Rlen.base;
    const int32_t* ic = lf.Ic.base;
    const double* au = f.AUrmat.base;
    int32_t* next = f.HelpI.base;
    int32_t* ir = lf.Ir.base;
    double* uc = lf.Ucmat.base;
    for (int32_t p = m - d; p >= 1; --p) {
      const int32_t r = rnto[p - 1];
      const int32_t s = rstr[r - 1], len = rlen[r - 1];
      for (int32_t e = s; e < s + len; ++e) {
        const int32_t c = ic[e - 1];
        const int32_t q = next[c - 1]++;
        const double v = au[e - 1];
        ir[q - 1] = r;
        uc[q - 1] = v;
        small += (e > s && !(std::fabs(v) > tiny)) ? 1 : 0;
      }
    }
  }
  luf_.U_clean = small == 0 ? 1 : 0;
  luf_.U_clean_tol = tiny;
  time_line(5);
  // 7. Columns that gave way to slacks in the bump.
  if (tim_.Num_Sing > tim_.Num_SingTria) strip_singular_columns();
}

int64_t ColumnCopy::copy_dense_block(int32_t d) {
  const int32_t m = tim_.NumRow;
  int32_t nt = 1;
  if (tmi_.ThreadS > 1) {
    balancetriar(tmi_, d, tmi_.ThreadS);
    nt = tmi_.NumThread;
    if (tmi_.WRTPAR != 0) {
      if (nt > 1)
        printpar(tmi_, "Inversion_CreateColumn", nt);
      else
        doc_free(tmi_, {"Inversion_CreateColumn: Parallel turned off after "
                        "BalanceTriaR"});
    }
  }
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t* rnto = f.Rnto.base;
  const int32_t* cnto = f.Cnto.base;
  const int32_t* rstr = lf.Rstr.base;
  const double* au = f.AUrmat.base;
  int32_t* next = f.HelpI.base;
  int32_t* ir = lf.Ir.base;
  double* uc = lf.Ucmat.base;
  const double tiny = tmi_.RTMINA;
  int64_t small = 0;
  if (nt >= 2) {
    const IView th_start = thread_array_view(tmi_, tmi_.Th_Start);
    const IView th_end = thread_array_view(tmi_, tmi_.Th_End);
    // Each range is one part; its columns start at their own slots, so
    // the parts write disjoint parts of Ir and Ucmat.
    std::atomic<int64_t> total{0};
    run_team(nt, [&](int32_t p) {
      int64_t mine = 0;
      for (int32_t i = th_start(p + 1); i <= th_end(p + 1); ++i) {
        const int32_t c = cnto[m - i];
        mine += copy_dense_column(i, d, m, next[c - 1], rnto, rstr, au, ir,
                                  uc, tiny);
      }
      total.fetch_add(mine, std::memory_order_relaxed);
    });
    small = total.load();
  } else {
    for (int32_t i = 1; i <= d; ++i) {
      const int32_t c = cnto[m - i];
      small += copy_dense_column(i, d, m, next[c - 1], rnto, rstr, au, ir, uc,
                                 tiny);
    }
  }
  for (int32_t i = 1; i <= d; ++i) next[cnto[m - i] - 1] += d - i + 1;
  return small;
}

void ColumnCopy::strip_singular_columns() {
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  Talvex_Internal_Inversion& iin = *tmi_.IIN;
  if (tmi_.LOINVL >= 3) {
    doc_fmt(tmi_,
            "(' Initial Fill=',I10,', Tria-singular columns=',I6,' Total "
            "singular columns=',I6)",
            {iin.RowFill, tim_.Num_SingTria, tim_.Num_Sing});
    pp_int(tmi_, f.HelpZ, "TIM_F%HelpZ", tim_.Num_SingTria,
           tim_.Num_Sing - tim_.Num_SingTria);
  }
  for (int32_t k = tim_.Num_SingTria + 1; k <= tim_.Num_Sing; ++k) {
    const int32_t u = f.HelpZ(k);
    f.HelpZ(k) = 0;
    const int32_t len = lf.Clen(u);
    if (len > 1) {
      const int32_t cs = lf.Cstr(u);
      for (int32_t q = cs + 1; q <= cs + len - 1; ++q) {
        const int32_t g = lf.Ir(q);
        lf.Ir(q) = 0;
        const int32_t s = lf.Rstr(g);
        const int32_t rl = lf.Rlen(g) - 1;
        lf.Rlen(g) = rl;
        // The pivot at s is never the entry of a replaced column.
        const int32_t at = rl >= 1 ? int_lookup(lf.Ic, s + 1, s + rl, u) : 0;
        const int32_t last = s + rl;
        if (at == 0) {
          doc_free(tmi_, {"Did not find element. Rstr=", s, " and Rlen=", rl});
          for (int32_t j = s; j <= last; ++j)
            doc_free(tmi_, {"J=", j, " and Ic=", lf.Ic(j)});
          tvsyse(tmi_, 153, true);
          return;
        }
        lf.Ic(at) = lf.Ic(last);
        f.AUrmat(at) = f.AUrmat(last);
        lf.Ic(last) = 0;
      }
      iin.RowFill -= len - 1;
      luf_.U_numele -= len - 1;
    }
    lf.Clen(u) = 1;
  }
  if (tmi_.LOINVL >= 1)
    doc_fmt(tmi_,
            "(' Fill reduced to',i10,' after removal of',i7,' singular "
            "columns.')",
            {iin.RowFill, tim_.Num_Sing});
}

}  // namespace

void createcolumnu(Talvex_Model_Info& tmi) {
  ColumnCopy copy(tmi);
  copy.run();
}

}  // namespace talvex
