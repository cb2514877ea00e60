// Directional second derivatives of the Lagrangian in the user space. The
// method is chosen at every call: the host's whole product (2DDirLagr), its
// rows one by one (2DDir, threaded over blocks of rows), or differences of
// first derivatives from FDEval at a point moved along the direction.
// Threaded loops split their rows into parts of at most ThreadC blocks, each
// accumulating into its own part of TUM%Hv, and add the parts in part order
// after the loop, so a product does not depend on the number of threads.
#include "redhess/dirderiv.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/transfers.h"
#include "matrix/vecops.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kMsgLimit2DDir = 3300;
constexpr int kMsgLimit2DLagr = 3301;
constexpr int kMsg2DDir = 4008;
constexpr int kMsg2DDirLagr = 4011;
constexpr int kMsg2DDirIni = 4013;
constexpr int kMsg2DDirEnd = 4014;
// Work of a 2DDir row and of the difference loops that earns a thread.
constexpr int64_t kWorkPerThread = 32768;
constexpr int64_t kMinDiffWork = 98304;

// Part `part` (1-based) of a split vector as a view of one part's length.
RView rpart(const Rvec& v, int32_t part) {
  RView p;
  p.set(v.Data + static_cast<int64_t>(part - 1) * v.Offset, v.Length);
  return p;
}
IView ipart(const Ivec& v, int32_t part) {
  IView p;
  p.set(v.Data + static_cast<int64_t>(part - 1) * v.Offset, v.Length);
  return p;
}

// v[0]^2 + ... + v[n-1]^2, summed in index order.
double sum_of_squares(const double* v, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s += v[j] * v[j];
  return s;
}

// The stop level as other threads of a loop may be raising it.
int32_t stop_now(Talvex_Model_Info& tmi) {
  return std::atomic_ref<int32_t>(tmi.StopLevel)
      .load(std::memory_order_relaxed);
}

// Every part of a split vector to zero.
void clear_parts(Rvec& v) {
  const int32_t n = v.Data == nullptr ? 0 : v.TotalLength;
  std::fill(v.Data, v.Data + n, 0.0);
}

// Count one failure against `limit`: above it the source is switched off
// and message `number` repeats the limit.
void count_failure(Talvex_Model_Info& tmi, int32_t& count, int32_t limit,
                   int32_t& available, int number) {
  ++count;
  if (count > limit) {
    available = 0;
    tvnmsg(tmi, number, 0.0, 0.0, limit, 0, false, true);
  }
  tmi.TIM->HesVal_OK = 0;
}

// One product of dir_2nd_deriv: the row list, the three methods and the
// bookkeeping shared by them.
class Product {
 public:
  Product(Talvex_Model_Info& tmi, int32_t& nodrv)
      : tmi_(tmi), tum_(*tmi.TUM), f_(*tmi.TUM_F), nodrv_(nodrv) {}

  // false after an early return (stop level, zero step, rejected point).
  bool lagrangian();
  bool rows();
  bool differences();

 private:
  void trace(std::initializer_list<FmtArg> items, int32_t level = 1) {
    if (tmi_.LOSQP >= level) doc_free(tmi_, items);
  }
  double multiplier(int32_t r) const { return f_.Xmrg(tum_.NumVar + r); }
  // The rows with nonlinear elements and a nonzero multiplier into
  // Esta(1..nrow_); nz_: their nonlinear elements.
  void row_list();
  // HelpI(i) := nonlinear elements of the i-th listed row.
  void row_work();
  // Split the list into at most `parts` blocks (equal below 5, else by
  // work); returns the number of blocks.
  int32_t split(int32_t parts, const char* equal_label,
                const char* balance_label);
  bool stopped() const { return tmi_.StopLevel != 0; }
  // One FDEval pass over the list adding sign * (J - J0) * u_r / h to Hv,
  // J0 the stored Jacobian when `one_sided`. false on a stop.
  bool eval_pass(double sign, bool one_sided, double h, int32_t blocks,
                 int32_t& errors);
  // Add the contribution of one evaluated row in jac (a part of JacR) to
  // hv (the same part of Hv) and clear the row's jac entries; false when an
  // entry is not a usable number (counted in errors).
  bool add_row(const RView& jac, const RView& hv, int32_t row, int32_t first,
               int32_t last, double scale, double sign, bool one_sided,
               int32_t& errors);
  // The user point of the internal point clamped to its bounds, with its
  // slacks, defined variables and post-triangular part; false when the
  // post-triangular part cannot take it.
  bool recentre();
  // The row list of the difference method and its split into blocks;
  // returns the number of blocks.
  int32_t difference_rows();

  Talvex_Model_Info& tmi_;
  Talvex_User_Model& tum_;
  Talvex_User_Model_F& f_;
  int32_t& nodrv_;
  int32_t nrow_ = 0;
  int64_t nz_ = 0;
  double dx_norm2_ = -1.0;

 public:
  // |Delx|^2 as the difference method summed it, -1 before it ran.
  double dx_norm2() const { return dx_norm2_; }
};

void Product::row_list() {
  nrow_ = 0;
  nz_ = 0;
  for (int32_t r = 1; r <= tum_.NumCon; ++r) {
    // A multiplier that is not a number counts as nonzero.
    if (f_.Func(r) == 0 || multiplier(r) == 0.0) continue;
    f_.Esta(++nrow_) = r;
    nz_ += f_.Stlr(r + 1) - f_.Stlr(r) - f_.Lnlr(r);
  }
}

void Product::row_work() {
  for (int32_t i = 1; i <= nrow_; ++i) {
    const int32_t r = f_.Esta(i);
    f_.HelpI(i) = f_.Stlr(r + 1) - f_.Stlr(r) - f_.Lnlr(r);
  }
}

int32_t Product::split(int32_t parts, const char* equal_label,
                       const char* balance_label) {
  if (parts <= 4) {
    equalthread(tmi_, nrow_, parts, equal_label);
    trace({"Using Equalthread with T=", parts});
    return parts;
  }
  row_work();
  balancethreads(tmi_, nrow_, nz_, f_.HelpI, parts, balance_label);
  trace({"Using Balancethreads with T=", tmi_.NumThread});
  return tmi_.NumThread;
}

bool Product::lagrangian() {
  const double t0 = tvclck(tmi_);
  clear_parts(tum_.Hv);
  ++tum_.CbCalls[kStat2DDirLagr];
  int nd = 0;
  int result = 0;
  call_2ddirlagr_(tmi_.Callbacks[k2DDirLagr], tmi_.CallConv, tum_.Xusr.Data,
                  tum_.Delx.Data, tum_.Xmrg.Data + tum_.NumVar, tum_.Hv.Data,
                  tmi_.NewPt_2D, nd, tum_.NumVar, tum_.NumCon, result,
                  tmi_.UsrMem);
  if (result != 0) {
    tvnmsg(tmi_, kMsg2DDirLagr, 0.0, 0.0, result, 0, true, true);
    tmi_.raise_stop(98);
    tmi_.Usrerr = result;
    return false;
  }
  if (nd != 0) {
    trace({"2DDirLagr returned NoDrv=", nd});
    nodrv_ = nd;
    increase_cnt_err_2ddir(tmi_);
  } else {
    int32_t bad = 0;
    for (int32_t j = 1; j <= tum_.NumVar; ++j) bad += tvisnan(f_.Hv(j)) ? 1 : 0;
    nodrv_ = bad;
    if (bad != 0) {
      trace({"2DDirLagr returned NaN."});
      increase_cnt_err_2ddir(tmi_);
    }
  }
  tum_.CbTime[kStat2DDirLagr] += tvclck(tmi_) - t0;
  return true;
}

bool Product::rows() {
  const double t0 = tvclck(tmi_);
  row_list();
  trace({"2DDir will be called with ListSize=", nrow_});
  int32_t nrow = nrow_;
  callf_2ddirini(tmi_, f_.Esta.at(1), nrow, nodrv_);
  if (stopped()) return false;
  nrow_ = nrow;
  tvnout(tmi_);
  clear_parts(tum_.Hv);

  const int32_t team = std::max(tmi_.Thread2D, 1);
  int64_t t =
      std::min<int64_t>({tmi_.ThreadC, nrow_ / 8, (20 * nz_) / kWorkPerThread});
  t = std::min<int64_t>(
      {t, tum_.Hv.NumThread, tum_.JacR.NumThread, tum_.Jcnm.NumThread});
  if (t <= 1) {
    if (tmi_.WRTPAR) doc_free(tmi_, {"2DDir executing sequentially"});
    const RView jac = rpart(tum_.JacR, 1);
    for (int32_t i = 1; i <= nrow_; ++i) {
      const int32_t r = f_.Esta(i);
      int32_t nd = 0, first = 0, last = 0;
      callf_2ddir(tmi_, 1, r, nd, first, last, 0);
      if (stopped()) return false;
      if (nd != 0) {
        trace({"2DDir returned Nodrv=", nd});
        nodrv_ = nd;
        break;
      }
      const double u = multiplier(r);
      for (int32_t k = first; k <= last; ++k) {
        const int32_t c = f_.Rcnu(k);
        f_.Hv(c) += jac(c) * u;
      }
    }
  } else {
    const int32_t blocks =
        split(static_cast<int32_t>(t), "Dir_2nd_Deriv", "Dir_2nd_Deriv_A");
    const int32_t threads = std::min(blocks, team);
    if (tmi_.WRTPAR) printpar(tmi_, "Superbasis_D", threads, nrow_, nz_);
    const int32_t* th_start = tmi_.Th_Start;
    const int32_t* th_end = tmi_.Th_End;
    int32_t nodrv_sum = 0;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int32_t b = 1; b <= blocks; ++b) {
      const RView jac = rpart(tum_.JacR, b);
      const RView hv = rpart(tum_.Hv, b);
      const int32_t thread = omp_get_thread_num();
      int32_t mine = 0;
      for (int32_t i = th_start[b - 1]; i <= th_end[b - 1]; ++i) {
        // After a failure or a stop no further row is handed out.
        if (mine != 0 || stop_now(tmi_) != 0) break;
        const int32_t r = f_.Esta(i);
        int32_t nd = 0, first = 0, last = 0;
        callf_2ddir(tmi_, b, r, nd, first, last, thread);
        const bool take = nd == 0 && stop_now(tmi_) == 0;
        mine = nd;
        const double u = multiplier(r);
        for (int32_t k = first; k <= last; ++k) {
          const int32_t c = f_.Rcnu(k);
          if (take) hv(c) += jac(c) * u;
          jac(c) = 0.0;
        }
      }
#pragma omp atomic
      nodrv_sum += mine;
    }
    if (stopped()) return false;
    nodrv_ += nodrv_sum;
    combinethreads(tmi_, tum_.Hv, f_.Hv, blocks);
    if (nodrv_ != 0) trace({"2DDir returned Nodrv=", nodrv_});
  }
  callf_2ddirend(tmi_, nrow_, nodrv_);
  if (stopped()) return false;
  if (nodrv_ != 0) increase_cnt_err_2ddir(tmi_);
  tum_.CbTime[kStat2DDir] += tvclck(tmi_) - t0;
  return true;
}

inline bool Product::add_row(const RView& jac, const RView& hv, int32_t row,
                             int32_t first, int32_t last, double scale,
                             double sign, bool one_sided, int32_t& errors) {
  const double s = multiplier(row) * scale;
  bool ok = true;
  for (int32_t k = first; k <= last; ++k) {
    const int32_t c = f_.Rcnu(k);
    const double v = jac(c);
    jac(c) = 0.0;
    if (!ok) continue;
    if (tvisnan(v)) {
      ++errors;
      ok = false;
      continue;
    }
    hv(c) += sign * (one_sided ? v - f_.RJac(k) : v) * s;
  }
  return ok;
}

bool Product::eval_pass(double sign, bool one_sided, double h, int32_t blocks,
                        int32_t& errors) {
  tvnout(tmi_);
  int32_t n = nrow_;
  if (tmi_.Callbacks[kFDEvalIni] != nullptr) {
    callf_fdevalini(tmi_, f_.Esta.at(1), n, 2, std::max(tmi_.ThreadF, 1),
                    errors);
    if (stopped()) return false;
  }
  tum_.CbCalls[kStatFDEvalDrv] += n;
  const double scale = 1.0 / h;
  if (blocks <= 1) {
    const RView jac = rpart(tum_.JacR, 1);
    const RView hv = rpart(tum_.Hv, 1);
    const IView cols = ipart(tum_.Jcnm, 1);
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t r = f_.Esta(i);
      int32_t first = 0, last = 0, nc = 0, host_row = 0;
      make_jcnm(tmi_, r, first, last, nc, host_row, 1);
      double g = 1.0;
      callf_fdeval(tmi_, g, jac.at(1), host_row, cols.at(1), 2, errors, nc, 0);
      if (stopped()) return false;
      if (tvisnan(g)) ++errors;
      if (errors != 0) {
        for (int32_t k = first; k <= last; ++k) jac(f_.Rcnu(k)) = 0.0;
        break;
      }
      add_row(jac, hv, r, first, last, scale, sign, one_sided, errors);
    }
  } else {
    const int32_t threads = std::min(blocks, std::max(tmi_.ThreadF, 1));
    const int32_t* th_start = tmi_.Th_Start;
    const int32_t* th_end = tmi_.Th_End;
    int32_t error_sum = 0;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int32_t b = 1; b <= blocks; ++b) {
      const RView jac = rpart(tum_.JacR, b);
      const RView hv = rpart(tum_.Hv, b);
      const IView cols = ipart(tum_.Jcnm, b);
      const int32_t thread = omp_get_thread_num();
      int32_t mine = 0;
      for (int32_t i = th_start[b - 1]; i <= th_end[b - 1]; ++i) {
        if (stop_now(tmi_) != 0) break;
        const int32_t r = f_.Esta(i);
        int32_t first = 0, last = 0, nc = 0, host_row = 0;
        make_jcnm(tmi_, r, first, last, nc, host_row, b);
        double g = 1.0;
        callf_fdeval(tmi_, g, jac.at(1), host_row, cols.at(1), 2, mine, nc,
                     thread);
        if (tvisnan(g)) ++mine;
        // A failing block adds nothing more; its rows are still evaluated.
        if (mine != 0 || stop_now(tmi_) != 0) {
          for (int32_t k = first; k <= last; ++k) jac(f_.Rcnu(k)) = 0.0;
          continue;
        }
        if (!add_row(jac, hv, r, first, last, scale, sign, one_sided, mine)) {
          mine = 1;
        }
      }
#pragma omp atomic
      error_sum += mine;
    }
    if (stopped()) return false;
    errors += error_sum;
  }
  if (tmi_.Callbacks[kFDEvalEnd] != nullptr && n >= 1) {
    callf_fdevalend(tmi_, errors);
    if (stopped()) return false;
  }
  if (errors != 0) nodrv_ = 1;
  return true;
}

bool Product::recentre() {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& tf = *tmi_.TIM_F;
  const bool timed = tmi_.DOTIME != 0;
  const double t0 = timed ? tvclck(tmi_) : 0.0;
  for (int32_t i = 1; i <= tim.NumCol; ++i) {
    const double x = std::max(std::min(tf.XSol(i), tf.Xmax(i)), tf.Xmin(i));
    f_.Xusr(i2ucol(tmi_, i)) = x * tf.Cscl(i);
  }
  i2u_slack_primal(tmi_, tf.XSol, f_.Xusr);
  // The internal point may lie far along the search's own model (a step of
  // the SQP mode): a row that fails there, or whose value passes
  // LIM_VARIABLE, leaves this product without second-order information and
  // is no evaluation error of the solve.
  const int32_t kept_ignore = tmi_.IgnoreError;
  tmi_.IgnoreError = 1;
  bool usable = true;
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (tpi.NumDef >= 1) {
    IView list;
    list.set(tmi_.TPI_F->Order2Row.at(tpi.LastFulRow + 1), tpi.NumDef);
    update_def(tmi_, tmi_.TPI_F->DCStLevel, tpi.NumDCLevels, list);
    usable = tmi_.Eval_Failed == 0;
  }
  double step = 1.0;
  if (usable && !stopped()) {
    object_int(tmi_, step, 0);
    usable = step == 1.0 && tmi_.Eval_Failed == 0;
  }
  tmi_.IgnoreError = kept_ignore;
  if (stopped()) return false;
  if (timed) {
    ++tmi_.CallCount[kCntInternal2User];
    tmi_.TimeAcc[kTmInternal2User] += tvclck(tmi_) - t0;
  }
  return usable;
}

int32_t Product::difference_rows() {
  row_list();
  // The parts come from ThreadC alone, the team from ThreadF: a product
  // is the same for any team size.
  const int32_t t = tmi_.ThreadC;
  if (t < 2 || nrow_ <= 2 * t || tmi_.TIM->NumNz <= kMinDiffWork) return 1;
  row_work();
  if (nz_ <= std::max<int64_t>(int64_t{3} * nrow_ * t, kMinDiffWork)) {
    if (tmi_.WRTPAR) {
      doc_free(tmi_, {"Superbasis_E: Parallel turned off after counting work"});
    }
    return 1;
  }
  const int32_t parts = std::min(
      {t, tum_.Hv.NumThread, tum_.JacR.NumThread, tum_.Jcnm.NumThread});
  balancethreads(tmi_, nrow_, nz_, f_.HelpI, parts, "Dir_2nd_Deriv_B");
  return tmi_.NumThread;
}

bool Product::differences() {
  ++tmi_.Counts.difference_products;
  const double t0 = tvclck(tmi_);
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const int32_t nv = tum_.NumVar;
  const double norm2 = sum_of_squares(f_.Delx.at(1), nv);
  dx_norm2_ = norm2;
  const double rms = nv > 0 ? std::sqrt(norm2 / nv) : 0.0;
  const double c = tim.NegCurve_FD ? 1e-3 : 1e-5;
  // A zero direction takes the whole step of the ratio test.
  const double h =
      rms > 0.0 ? std::min(c / rms, tim.StepMax_Column) : tim.StepMax_Column;
  if (!(h > 0.0)) {
    nodrv_ = 1;
    trace({"Exit Dir_2nd_Deriv. Nodrv = 1 due to zero step."});
    return false;
  }
  int32_t blocks = difference_rows();

  // Move along the direction; the first variable that leaves its box is
  // put on the bound it crossed.
  const int32_t out = perturb_in_box(f_.Xusr.at(1), f_.Delx.at(1),
                                     f_.Xmin.at(1), f_.Xmax.at(1), nv, h);

  int32_t errors = 0;
  bool done = true;
  clear_parts(tum_.Hv);
  if (out == 0 || tim.NegCurve_FD) {
    done = eval_pass(1.0, true, h, blocks, errors);
  } else {
    trace({"Perturbed point is outside bounds for variable", out,
           ". Perturb around new Xusr"},
          2);
    if (!recentre()) {
      nodrv_ = 1;
      trace(
          {"Exit Dir_2nd_Deriv. Nodrv = 1 due to limited step in "
           "Post-triangle."});
      done = false;
    } else {
      // The re-centring evaluates rows through the same work lists (the
      // row list, the work counts and the block bounds): build them again.
      blocks = difference_rows();
      done = eval_pass(-1.0, false, h, blocks, errors);
      if (done) {
        for (int32_t j = 1; j <= nv; ++j) {
          const double x = f_.Xusr(j) + h * f_.Delx(j);
          f_.Xusr(j) = std::max(std::min(x, f_.Xmax(j)), f_.Xmin(j));
        }
        done = eval_pass(1.0, false, h, blocks, errors);
      }
    }
  }
  if (done && blocks > 1) combinethreads(tmi_, tum_.Hv, f_.Hv, blocks);
  // The point is restored on every way out.
  if (nv > 0) std::copy_n(f_.XBase.at(1), nv, f_.Xusr.at(1));
  if (errors != 0) nodrv_ = 1;
  tum_.CbTime[kStatFDEvalDrv] += tvclck(tmi_) - t0;
  return done;
}

}  // namespace

int32_t perturb_in_box(double* x, const double* dx, const double* lo,
                       const double* hi, int32_t n, double h) {
  int32_t j = 0;
  // Until the first variable outside its box: move and test.
  for (; j < n; ++j) {
    const double v = x[j] + h * dx[j];
    if (v > hi[j]) {
      x[j] = hi[j];
      break;
    }
    if (v < lo[j]) {
      x[j] = lo[j];
      break;
    }
    x[j] = v;
  }
  if (j == n) return 0;
  // After it: move only.
  for (int32_t k = j + 1; k < n; ++k) x[k] += h * dx[k];
  return j + 1;
}

void increase_cnt_err_2ddir(Talvex_Model_Info& tmi) {
  count_failure(tmi, tmi.Cnt_Err_2DDir, tmi.LF2DRV, tmi.UseDir2D,
                kMsgLimit2DDir);
}

void increase_cnt_err_2dlagr(Talvex_Model_Info& tmi) {
  count_failure(tmi, tmi.Cnt_Err_2DLagr, tmi.LFHSOK, tmi.Has_2DLagr,
                kMsgLimit2DLagr);
}

void callf_2ddirini(Talvex_Model_Info& tmi, int32_t* rows, int32_t& nrow,
                    int32_t& nodrv) {
  if (tmi.Callbacks[k2DDirIni] == nullptr) return;
  const bool shift = tmi.IndexBase0 != 0;
  const int32_t n = nrow;
  if (shift) {
    for (int32_t k = 0; k < n; ++k) rows[k] -= 1;
  }
  tvnout(tmi);
  tmi.TUM->CbCalls[kStat2DDir] += nrow;
  int nd = 0;
  int result = 0;
  call_2ddirini_(tmi.Callbacks[k2DDirIni], tmi.CallConv, tmi.TUM->Xusr.Data,
                 tmi.TUM->Delx.Data, rows, nrow, std::max(tmi.Thread2D, 1),
                 tmi.NewPt_2D, nd, tmi.TUM->NumVar, result, tmi.UsrMem);
  if (shift) {
    for (int32_t k = 0; k < n; ++k) rows[k] += 1;
  }
  if (result != 0) {
    tvnmsg(tmi, kMsg2DDirIni, 0.0, 0.0, result, 0, true, true);
    tmi.raise_stop(98);
    tmi.Usrerr = result;
    return;
  }
  if (nd != 0) {
    if (tmi.LOSQP >= 1) doc_free(tmi, {"2DDirIni failed."});
    nodrv = nd;
    nrow = 0;
  }
}

void callf_2ddir(Talvex_Model_Info& tmi, int32_t part, int32_t row,
                 int32_t& nodrv, int32_t& first, int32_t& last,
                 int32_t thread) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  int32_t n = 0, host_row = 0;
  make_jcnm(tmi, row, first, last, n, host_row, part);
  const RView d2g = rpart(tum.JacR, part);
  for (int32_t k = first; k <= last; ++k) d2g(f.Rcnu(k)) = 0.0;
  int nd = 0;
  int result = 0;
  call_2ddir_(tmi.Callbacks[k2DDir], tmi.CallConv, tum.Xusr.Data, tum.Delx.Data,
              d2g.at(1), host_row, ipart(tum.Jcnm, part).at(1), nd, tum.NumVar,
              n, result, thread, tmi.UsrMem);
  if (result != 0) {
    // The section has the library's own name: Message runs inside it.
#pragma omp critical(talvex_2ddir_failure)
    {
      tvnmsg(tmi, kMsg2DDir, 0.0, 0.0, result, 0, true, true);
      tmi.raise_stop(98);
      tmi.Usrerr = result;
    }
    return;
  }
  nodrv = nd;
  if (nd != 0) return;
  for (int32_t k = first; k <= last; ++k) {
    if (tvisnan(d2g(f.Rcnu(k)))) {
      nodrv = 1;
      return;
    }
  }
}

void callf_2ddirend(Talvex_Model_Info& tmi, int32_t nrow, int32_t& nodrv) {
  if (tmi.Callbacks[k2DDirEnd] == nullptr || nrow <= 0 || nodrv != 0) return;
  tvnout(tmi);
  int flag = 0;
  int result = 0;
  call_2ddirend_(tmi.Callbacks[k2DDirEnd], tmi.CallConv, flag, result,
                 tmi.UsrMem);
  if (result != 0) {
    tvnmsg(tmi, kMsg2DDirEnd, 0.0, 0.0, result, 0, true, true);
    tmi.raise_stop(98);
    tmi.Usrerr = result;
    return;
  }
  if (flag != 0 && tmi.LOSQP >= 1) doc_free(tmi, {"2DDirEnd failed."});
  nodrv = flag;
}

void dir_2nd_deriv(Talvex_Model_Info& tmi, int32_t& nodrv) {
  const double t0 = tvclck(tmi);
  tvnout(tmi);
  nodrv = 0;
  Product p(tmi, nodrv);
  bool done = false;
  if (tmi.UseDir2D != 0 && tmi.Callbacks[k2DDirLagr] != nullptr) {
    done = p.lagrangian();
  } else if (tmi.UseDir2D != 0 && tmi.Callbacks[k2DDir] != nullptr) {
    done = p.rows();
  } else {
    done = p.differences();
  }
  if (!done) return;
  tmi.NewPt_2D = 2;
  if (tmi.Track_Hes_Norm != 0) {
    const Talvex_User_Model_F& f = *tmi.TUM_F;
    const int32_t nv = tmi.TUM->NumVar;
    // The difference method has summed |Delx|^2 in the same order already.
    const double hv2 = sum_of_squares(f.Hv.at(1), nv);
    const double dx2 =
        p.dx_norm2() >= 0.0 ? p.dx_norm2() : sum_of_squares(f.Delx.at(1), nv);
    // A zero direction says nothing about the norm.
    if (dx2 > 0.0) tmi.TIM->Hes_Norm = std::max(tmi.TIM->Hes_Norm, hv2 / dx2);
  }
  if (tmi.LORHES >= 1) {
    doc_fmt(tmi, "('Time in Dir_2nd_Deriv = ',f10.3,' seconds.')",
            {tvclck(tmi) - t0});
  }
}

}  // namespace talvex
