// Reduced gradients and prices over the internal Jacobian.
#include "matrix/pricing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "lufactor/team.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Thread parts of one pricing call, each result on its own cache line.
constexpr int32_t kMaxParts = 64;
// The 64-byte alignment also rounds the size up to 64, so two threads filling neighbouring entries
// of a parts array never write the same line. The arrays are declared without initial values:
// whoever fills a part must set each field that is read later.
struct alignas(64) PartResult {
  double max_gr;
  double max_price;
  int64_t work;
  int32_t max_pos;
};

// u'a_j of structural column j and its element count.
inline double column_dot(const int32_t* stcl, const int32_t* rnum,
                         const double* jace, const double* u, int32_t j,
                         int32_t& len) {
  // Column starts are 1-based and the end is exclusive. With stcl = {1, 4, 6}, column 2 has first
  // = 4 and end = 6: elements 4 and 5, so len = 2. An empty column has equal starts and gives 0.
  const int32_t first = stcl[j - 1], end = stcl[j];
  double s = 0.0;
  for (int32_t e = first; e < end; ++e) s += u[rnum[e - 1] - 1] * jace[e - 1];
  len = end - first;
  return s;
}

// |v| into a running maximum; a NaN is kept so that the bad-number test
// sees it.
inline void raise_max(double& mx, double v) {
  const double a = std::fabs(v);
  // a != a holds only for a NaN. Once mx is a NaN, a > mx is false for every number, so no later
  // value can displace it.
  if (a > mx || a != a) mx = a;
}

// Atomic maximum of a shared value (a NaN wins).
inline void atomic_max(std::atomic<double>& mx, double v) {
  double cur = mx.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the test is repeated against the value another thread just
  // stored. The cur == cur part ends the loop once a NaN is in place; without it one NaN would go
  // on replacing another.
  while ((v > cur || (v != v && cur == cur)) &&
         !mx.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

// Counts the call on construction and adds the elapsed seconds on destruction. Declared first in
// tvprc2 and tvprc2c, it also covers the work counting and the bad-number test, whichever branch
// is taken.
struct PricingTimer {
  Talvex_Model_Info& tmi;
  double start = 0.0;
  explicit PricingTimer(Talvex_Model_Info& t) : tmi(t) {
    if (tmi.DOTIME) {
      ++tmi.CallCount[kCntTvprc2];
      start = tvclck(tmi);
    }
  }
  ~PricingTimer() {
    if (tmi.DOTIME) tmi.TimeAcc[kTmTvprc2] += tvclck(tmi) - start;
  }
};

int32_t count_bad(const double* v, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i)
    if (tvisnan(v[i])) ++c;
  return c;
}

// The bad-number test of the pricing variants. `grad` and `grad_n` name the
// gradient to count (grad_n = 0: no counts), the texts its report.
struct BadNumberReport {
  const char* caller;
  // u and grad may stay null only while grad_n is 0, since nothing reads them then. tvprc2pack and
  // tvprc1 rely on this and pass just the caller's name.
  const double* u = nullptr;
  const double* grad = nullptr;
  int32_t grad_n = 0;
  const char* grad_count_text = " bad values in Gr";
  const char* u_title = "Row Weights Vector";
  const char* grad_title = "Gradients Vector";
};

// On a good result this costs a single test, because raise_max and atomic_max carry any NaN
// through to max_gr. LOINVL decides only how much is printed; defnan is called at every level.
void bad_number_test(Talvex_Model_Info& tmi, double max_gr,
                     const BadNumberReport& r) {
  if (!tvisnan(max_gr)) return;
  if (tmi.LOINVL > 0) {
    free_work(tmi, {"DefNan called from ", r.caller, ". MaxGr=", max_gr});
    tv2doc(tmi, 1);
    if (r.grad_n > 0) {
      // Rescans the multipliers, the gradient and the Jacobian values separately, so that the
      // report shows which of them holds bad numbers.
      const Talvex_Internal_Model& tim = *tmi.TIM;
      const Talvex_Internal_Model_F& f = *tmi.TIM_F;
      const int32_t nu = count_bad(r.u, tim.NumRow);
      const int32_t ng = count_bad(r.grad, r.grad_n);
      const int32_t nj = count_bad(f.Jace.base, tim.NumNz);
      if (nu > 0) doc_free(tmi, {"There are", nu, " bad values in U"});
      if (ng > 0) doc_free(tmi, {"There are", ng, r.grad_count_text});
      if (nj > 0) doc_free(tmi, {"There are", nj, " bad values in Jace"});
      if (tmi.LOINVL > 1) {
        RView uv, gv;
        uv.set(const_cast<double*>(r.u), tim.NumRow);
        gv.set(const_cast<double*>(r.grad), r.grad_n);
        if (nu > 0) pv_rvecf(tmi, uv, r.u_title, tim.NumRow);
        if (ng > 0) pv_rvecf(tmi, gv, r.grad_title, r.grad_n);
        if (nj > 0) pv_rvec(tmi, tmi.TIM->Jace);
      }
    }
  }
  defnan(tmi);
}

}  // namespace

namespace {

// The reduced gradients of list positions from..to: v = g_j - u'a_j (a
// slack: g_j - u_i) into out(j) (in place, g == out) or out(k) (packed),
// with the largest |v|, the largest superbasic price and its position, and
// the elements read.
template <bool kPacked>
void price_range(Talvex_Model_Info& tmi, const double* g, const double* u,
                 double* out, int32_t from, int32_t to, double& max_gr,
                 double& max_price, int32_t& max_pos, int64_t& work) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ncol = tim.NumCol, nsup = tim.NumSup;
  const int32_t* rgfr = f.Rgfr.base;
  const int32_t* stcl = f.Stcl.base;
  const int32_t* rnum = f.Rnum.base;
  const double* jace = f.Jace.base;
  double mg = 0.0, mp = 0.0;
  int32_t pos = 0;
  int64_t w = 0;
  for (int32_t k = from; k <= to; ++k) {
    const int32_t j = rgfr[k - 1];
    // Packed results go by list position, the others by column. With k = 3 and rgfr[2] = 17, the
    // packed form writes out[2] and the in-place form out[16].
    double& o = out[kPacked ? k - 1 : j - 1];
    // The slack of row i is column ncol + i with a single unit element, so u'a_j is just u_i: with
    // ncol = 100, j = 103 reads u[2]. Slacks leave the loop here, so max_gr, max_price and work
    // cover structural columns only.
    if (j > ncol) {
      o = g[j - 1] - u[j - ncol - 1];
      continue;
    }
    int32_t len;
    const double price = -column_dot(stcl, rnum, jace, u, j, len);
    // In place, g and out are the same array, so g_j is read before it is overwritten. A column
    // listed twice would have u'a_j subtracted twice; the list must name each column once.
    const double v = g[j - 1] + price;
    o = v;
    w += len;
    raise_max(mg, v);
    // The superbasics are the first nsup list positions. The strict comparison keeps the earliest
    // position on a tie, and pos stays 0 when no superbasic has a nonzero price.
    if (std::fabs(price) > mp && k <= nsup) {
      mp = std::fabs(price);
      pos = k;
    }
  }
  max_gr = mg;
  max_price = mp;
  max_pos = pos;
  work = w;
}

}  // namespace

// Passes rg as both input and output, which selects the in-place form; the element count is
// dropped.
void tvprc2_seq(Talvex_Model_Info& tmi, double* rg, const double* u,
                int32_t from, int32_t to, double& max_gr, double& max_price,
                int32_t& max_pos) {
  int64_t work = 0;
  price_range<false>(tmi, rg, u, rg, from, to, max_gr, max_price, max_pos,
                     work);
}

void tvprc2c_seq(Talvex_Model_Info& tmi, const double* g, const double* u,
                 double* rgp, int32_t from, int32_t to, double& max_gr,
                 double& max_price, int32_t& max_pos, int64_t& work) {
  price_range<true>(tmi, g, u, rgp, from, to, max_gr, max_price, max_pos, work);
}

// Counts are stored relative to the range: position from goes to HelpI(1), so with from = 5,
// position 7 goes to HelpI(3). run_parts and find_tangent hand this array on to balancethreads, so
// nothing may overwrite HelpI in between.
void sbwork(Talvex_Model_Info& tmi, int32_t from, int32_t to, int64_t& work) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = to - from + 1;
  const int32_t threads = loop_threads(tmi, n);
  if (tmi.WRTPAR) {
    doc_free(tmi,
             {"Calling SBWork. From=", from, " To=", to, " Threads=", threads});
    printpar(tmi, "SBWork", threads);
  }
  const int32_t ncol = tim.NumCol;
  const int32_t* rgfr = f.Rgfr.base;
  const int32_t* stcl = f.Stcl.base;
  int32_t* out = tmi.TUM_F->HelpI.base;
  auto count = [&](int32_t k) {
    const int32_t j = rgfr[k - 1];
    // A slack counts 1 although no Jacobian element is read for it, so a stretch of slacks still
    // has weight when the list is divided.
    const int32_t c = j > ncol ? 1 : stcl[j] - stcl[j - 1];
    out[k - from] = c;
    return c;
  };
  // Contiguous parts; their counts are an integer sum (any order).
  std::atomic<int64_t> total{0};
  run_ranges(
      threads, from, to,
      [&](int32_t, int32_t lo, int32_t hi) {
        // Summed locally and added once per part, which keeps the threads off the shared counter
        // inside the loop.
        int64_t mine = 0;
        for (int32_t k = lo; k <= hi; ++k) mine += count(k);
        total.fetch_add(mine, std::memory_order_relaxed);
      },
      n);
  work = total.load();
}

namespace {

// The threaded reduced gradient of tvprc2 and tvprc2c: balanced parts of the
// listed positions, ThreadC of them at most, run on at most ThreadS threads.
// kernel(part range from, to, result) prices one part.
template <class Kernel>
void run_parts(Talvex_Model_Info& tmi, int32_t from, int32_t n, int64_t counted,
               const char* balance_name, const char* loop_name,
               int32_t threads_cap, PartResult* parts, Kernel kernel) {
  // Needs the counts sbwork left in HelpI for the same range. The division is then taken from
  // NumThread, Th_Start and Th_End.
  balancethreads(tmi, n, counted, tmi.TUM_F->HelpI,
                 std::min(tmi.ThreadC, kMaxParts), balance_name);
  const int32_t np = std::min(tmi.NumThread, kMaxParts);
  // There may be more parts than threads: a cap of 4 with 6 parts runs 6 parts on 4 threads. The
  // lower bound of 1 covers a cap of zero.
  const int32_t threads = std::max(1, std::min(threads_cap, np));
  if (tmi.WRTPAR) printpar(tmi, loop_name, threads);
  const IView start = thread_array_view(tmi, tmi.Th_Start);
  const IView end = thread_array_view(tmi, tmi.Th_End);
  static_loop(
      threads, 1, np,
      [&](int32_t t) {
        // Part bounds are 1-based within the list and are shifted to real positions: with from =
        // 11, a part 1..5 prices positions 11..15.
        kernel(from + start(t) - 1, from + end(t) - 1, parts[t - 1]);
      },
      counted);
  // The callers pass NumThread to combine_parts as the number of filled parts, so it must match np
  // and not exceed the array.
  tmi.NumThread = np;
}

// Combine the parts in part order: the first strictly larger price wins.
void combine_parts(Talvex_Model_Info& tmi, const PartResult* parts, int32_t np,
                   double& max_gr, int64_t& work) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  double mp = 0.0, mg = 0.0;
  int32_t pos = 0;
  int64_t w = 0;
  for (int32_t t = 0; t < np; ++t) {
    // Same tie rule as price_range: with part maxima 2.0, 5.0 and 5.0, the position comes from the
    // second part.
    if (parts[t].max_price > mp) {
      mp = parts[t].max_price;
      pos = parts[t].max_pos;
    }
    raise_max(mg, parts[t].max_gr);
    w += parts[t].work;
  }
  tim.UJacInfNorm = mp;
  tim.UJacInfPos = pos;
  max_gr = mg;
  work = w;
}

}  // namespace

void tvprc2(Talvex_Model_Info& tmi, double* rg, const double* u, int32_t from,
            int32_t to) {
  PricingTimer timer(tmi);
  Talvex_Internal_Model& tim = *tmi.TIM;
  tmi.DoParallel = tmi.DPPRC2;
  const int32_t n = to - from + 1;
  // Estimated elements to read, from the mean column length with one element per slack. NumRow =
  // 20000, NumNz = 480000 and TotCol = 100000 give 5 per column; n = 40000 gives w = 200000 and w
  // / 32768 = 6.
  const int64_t w = static_cast<int64_t>(
      static_cast<float>(tim.NumRow + tim.NumNz) /
      static_cast<float>(std::max(tim.TotCol, 1)) * static_cast<float>(n));
  const int64_t t = std::min<int64_t>(tmi.ThreadC, w / 32768);
  double max_gr = 0.0;
  bool done = false;
  if (t > 2 && tmi.DPPRC2) {
    int64_t counted = 0;
    sbwork(tmi, from, to, counted);
    // The estimate only decides whether an exact count is worth making; the count itself decides
    // on threading, since the listed columns may be much shorter than the mean.
    if (counted > 65536) {
      PartResult parts[kMaxParts];
      run_parts(tmi, from, n, counted, "Tvprc2", "Tvprc2", tmi.ThreadS, parts,
                [&](int32_t a, int32_t b, PartResult& r) {
                  tvprc2_seq(tmi, rg, u, a, b, r.max_gr, r.max_price,
                             r.max_pos);
                  // combine_parts sums this field, so it must be set even though the total is
                  // ignored here.
                  r.work = 0;
                });
      int64_t unused;
      combine_parts(tmi, parts, tmi.NumThread, max_gr, unused);
      done = true;
    } else if (tmi.WRTPAR) {
      doc_free(tmi, {"Tvprc2: Parallel turned off after SBWork"});
    }
  }
  if (!done)
    tvprc2_seq(tmi, rg, u, from, to, max_gr, tim.UJacInfNorm, tim.UJacInfPos);
  bad_number_test(tmi, max_gr,
                  {"Tvprc2", u, rg, tim.TotCol, " bad values in Gr",
                   "Row Weights Vector", "Gradients Vector"});
  tmi.DoParallel = 1;
}

void tvprc2c(Talvex_Model_Info& tmi, const double* g, const double* u,
             double* rgp, int32_t from, int32_t to, int64_t& work_total) {
  PricingTimer timer(tmi);
  Talvex_Internal_Model& tim = *tmi.TIM;
  tmi.DoParallel = tmi.DPPRC2;
  const int32_t n = to - from + 1;
  // Unlike tvprc2, the estimate leaves the slacks out, threading is tried from t = 2, and t rather
  // than ThreadS caps the threads.
  const int64_t w = static_cast<int64_t>(
      static_cast<float>(tim.NumNz) /
      static_cast<float>(std::max(tim.NumCol, 1)) * static_cast<float>(n));
  const int64_t t = std::min<int64_t>(tmi.ThreadC, w / 32768);
  double max_gr = 0.0;
  bool done = false;
  if (t > 1 && tmi.DPPRC2) {
    if (tmi.WRTPAR) doc_free(tmi, {"Expected work before SBWork=", w});
    int64_t counted = 0;
    sbwork(tmi, from, to, counted);
    if (tmi.WRTPAR) doc_free(tmi, {"Counted work after SBWork=", counted});
    if (counted > 65536) {
      PartResult parts[kMaxParts];
      run_parts(tmi, from, n, counted, "TvPrc2C", "Tvprc2C",
                static_cast<int32_t>(t), parts,
                [&](int32_t a, int32_t b, PartResult& r) {
                  tvprc2c_seq(tmi, g, u, rgp, a, b, r.max_gr, r.max_price,
                              r.max_pos, r.work);
                });
      int64_t work = 0;
      combine_parts(tmi, parts, tmi.NumThread, max_gr, work);
      // Added to the caller's running total, which must be initialised before the first call.
      work_total += work;
      done = true;
    } else if (tmi.WRTPAR) {
      doc_free(tmi, {"Tvprc2C: Parallel turned off after SBWork"});
    }
  }
  if (!done) {
    int64_t work = 0;
    tvprc2c_seq(tmi, g, u, rgp, from, to, max_gr, tim.UJacInfNorm,
                tim.UJacInfPos, work);
    work_total += work;
  }
  bad_number_test(tmi, max_gr,
                  {"Tvprc2C", u, g, tim.TotCol, " bad values in Gr",
                   "Row Weights Vector", "Gradients Vector"});
  tmi.DoParallel = 1;
}

namespace {

// Prices of list positions from..to on `threads` threads: -u'a_j, or for the
// slack of row i slack_value(i), into out(j) or (packed) out(k); returns the
// largest |value| for the bad-number test.
template <bool kPacked, class SlackValue>
double price_list(Talvex_Model_Info& tmi, int32_t threads, double* out,
                  const double* u, int32_t from, int32_t to,
                  SlackValue slack_value) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ncol = tmi.TIM->NumCol;
  const int32_t* rgfr = f.Rgfr.base;
  const int32_t* stcl = f.Stcl.base;
  const int32_t* rnum = f.Rnum.base;
  const double* jace = f.Jace.base;
  std::atomic<double> max_gr{0.0};
  auto price = [&](int32_t k, double& mine) {
    const int32_t j = rgfr[k - 1];
    double v;
    if (j > ncol) {
      v = slack_value(j - ncol);
    } else {
      int32_t len;
      v = -column_dot(stcl, rnum, jace, u, j, len);
    }
    out[kPacked ? k - 1 : j - 1] = v;
    raise_max(mine, v);
  };
  // Below every |v|, so the first value of a chunk always replaces it. The shared maximum starts
  // at 0, which is also the result for an empty list.
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  // Columns differ in length: chunks taken as threads become free, about
  // eight per thread. One thread prices in place.
  const int32_t n = to - from + 1;
  // With n = 4000 on 4 threads a chunk is 4000 / 32 = 125 positions; with n = 300 the quotient 9
  // is raised to 16.
  const int32_t chunk = std::max(16, n / (8 * std::max(threads, 1)));
  run_chunks(
      threads, from, to, chunk,
      [&](int32_t, int32_t lo, int32_t hi) {
        double mine = kNone;
        for (int32_t k = lo; k <= hi; ++k) price(k, mine);
        atomic_max(max_gr, mine);
      },
      n);
  return max_gr.load();
}

}  // namespace

void tvprc2pack(Talvex_Model_Info& tmi, double* rgp, const double* u,
                int32_t from, int32_t to) {
  const int32_t threads =
      (tmi.ThreadS >= 2 && to - from > 100) ? tmi.ThreadS : 1;
  if (threads > 1 && tmi.WRTPAR) printpar(tmi, "Tvprc2Pack", threads);
  // A slack's gradient is the sign of its infeasibility.
  const int32_t* status = tmi.TIM_F->SlackStatus.base;
  // Structural columns have no gradient term here, so their entry is just -u'a_j. For a slack with
  // status 2 and u_i = 0.25 the entry is 1 - 0.25 = 0.75.
  const double max_gr =
      price_list<true>(tmi, threads, rgp, u, from, to, [=](int32_t i) {
        const int32_t s = status[i - 1];
        const double grad = (s == 1 || s == 2)     ? 1.0
                            : (s == -1 || s == -2) ? -1.0
                                                   : 0.0;
        return grad - u[i - 1];
      });
  bad_number_test(tmi, max_gr, {"Tvprc2Pack"});
}

// Entries of p for columns not in the listed range keep their old values.
void tvprc1(Talvex_Model_Info& tmi, double* p, const double* u, int32_t from,
            int32_t to) {
  const int32_t threads = loop_threads(tmi, to - from + 1);
  if (tmi.WRTPAR) printpar(tmi, "Tvprc1", threads);
  const double max_gr = price_list<false>(tmi, threads, p, u, from, to,
                                          [=](int32_t i) { return -u[i - 1]; });
  bad_number_test(tmi, max_gr, {"Tvprc1"});
}

void tvprc2res(Talvex_Model_Info& tmi, const double* g, double* rgp,
               const double* u) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ncol = tim.NumCol;
  int32_t* basc = f.Basc.base;
  int32_t* rgfr = f.Rgfr.base;
  const int32_t* stcl = f.Stcl.base;
  const int32_t* rnum = f.Rnum.base;
  const double* jace = f.Jace.base;
  double max_gr = 0.0;
  int32_t count = 0;
  // Structural column j, when not basic: listed at position pos with its
  // reduced gradient, which raises mx.
  auto take = [&](int32_t j, int64_t& pos, double& mx) {
    // Status 2 marks a basic column; any other status is reset to 0. That reset never changes the
    // outcome of this test, so the counting pass and the filling pass below agree.
    if (basc[j - 1] == 2) return;
    basc[j - 1] = 0;
    rgfr[pos] = j;
    int32_t len;
    const double v = g[j - 1] - column_dot(stcl, rnum, jace, u, j, len);
    rgp[pos++] = v;
    raise_max(mx, v);
  };
  const int32_t t = loop_threads(tmi, ncol);
  if (t <= 1) {
    int64_t pos = 0;
    for (int32_t j = 1; j <= ncol; ++j) take(j, pos, max_gr);
    count = static_cast<int32_t>(pos);
  } else {
    // At most kMaxParts parts, each with its own result.
    const int32_t np = std::min(t, kMaxParts);
    equalthread(tmi, ncol, np, "TvPrc2Res");
    const IView start = thread_array_view(tmi, tmi.Th_Start);
    const IView end = thread_array_view(tmi, tmi.Th_End);
    PartResult parts[kMaxParts];
    if (tmi.WRTPAR) printpar(tmi, "Tvprc2Res_A", np);
    static_loop(
        np, 1, np,
        [&](int32_t p) {
          // First of two passes: count each part's nonbasic columns, so that the second pass can
          // write to Rgfr and RgP without overlap and in the same column order as the sequential
          // loop.
          int32_t c = 0;
          for (int32_t j = start(p); j <= end(p); ++j)
            if (basc[j - 1] != 2) ++c;
          parts[p - 1].work = c;
        },
        ncol);
    int64_t first = 0;
    // Turns the counts into 0-based starting slots, reusing the work field: counts 3, 0, 2 become
    // 0, 3, 3, with a total of 5.
    for (int32_t p = 0; p < np; ++p) {
      const int64_t c = parts[p].work;
      parts[p].work = first;
      first += c;
    }
    if (tmi.WRTPAR) printpar(tmi, "Tvprc2Res_B", np);
    std::atomic<double> shared_max{0.0};
    static_loop(
        np, 1, np,
        [&](int32_t p) {
          int64_t q = parts[p - 1].work;
          double mine = 0.0;
          for (int32_t j = start(p); j <= end(p); ++j) take(j, q, mine);
          atomic_max(shared_max, mine);
        },
        ncol);
    max_gr = shared_max.load();
    count = static_cast<int32_t>(first);
  }
  // Slacks follow all structural columns in the list, continuing at slot count.
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t c = ncol + i;
    if (basc[c - 1] == 2) continue;
    basc[c - 1] = 0;
    rgfr[count] = c;
    const double v = g[c - 1] - u[i - 1];
    rgp[count++] = v;
    raise_max(max_gr, v);
  }
  bad_number_test(tmi, max_gr,
                  {"Tvprc2Res", u, g, ncol, " bad values in Rgre",
                   "Row Multipler Vector", "Obj Coeffs Vector"});
}

void tvprc4(Talvex_Model_Info& tmi, double* rg, const double* u) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ncol = tim.NumCol, m = tim.NumRow;
  for (int32_t j = 0; j < tim.TotCol; ++j) rg[j] = 0.0;
  // Uin lists the rows with nonzero u in increasing order, and NumUin is their number. A NaN
  // compares unequal to zero, so its row is listed too and reaches the result.
  tim.UinValid = 1;
  int32_t nu = 0;
  int32_t* uin = f.Uin.base;
  for (int32_t i = 1; i <= m; ++i) {
    rg[ncol + i - 1] = -u[i - 1];
    if (u[i - 1] != 0.0) uin[nu++] = i;
  }
  tim.NumUin = nu;
  const int32_t* stlr = f.Stlr.base;
  const int32_t* rcnu = f.Rcnu.base;
  const int32_t* jpr2c = f.JpR2C.base;
  const double* jace = f.Jace.base;
  // Only rows with a nonzero multiplier are read. JpR2C leads from a row position to the element
  // in the column-wise Jace, so no row copy of the values is needed. With u_2 = 2 and the value 3
  // in row 2, column 5, rg[4] falls by 6.
  for (int32_t q = 0; q < nu; ++q) {
    const int32_t i = uin[q];
    const double ui = u[i - 1];
    for (int32_t p = stlr[i - 1]; p < stlr[i]; ++p)
      rg[rcnu[p - 1] - 1] -= jace[jpr2c[p - 1] - 1] * ui;
  }
}

}  // namespace talvex
