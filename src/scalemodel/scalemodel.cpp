// Row and column scaling of the internal model: scale factors by one of four
// methods, rounded to powers of two, and the rescale of the iteration state.
#include "scalemodel/scalemodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "lufactor/team.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// cur or cand, whichever is larger; a NaN candidate never wins.
inline double keep_max(double cur, double cand) {
  return cand > cur ? cand : cur;
}
// x clamped into [lo, hi]; a NaN becomes lo.
inline double clamp_factor(double x, double lo, double hi) {
  // Each comparison with a NaN is false, so the negated test catches it; x < lo would let it
  // through to the last return.
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// One call of scalemodel: the borrowed work vectors and the steps.
class ScaleModel {
 public:
  explicit ScaleModel(Talvex_Model_Info& tmi)
      : tmi_(tmi), m_(*tmi.TIM), f_(*tmi.TIM_F) {}

  void run();

 private:
  bool skip();
  bool check_storage();
  bool borrow();
  void give_back();
  void announce();
  void unscaled_jacobian();
  void sizes_from_point();
  void keep_large_slacks();
  void row_sizes();
  void factors_from_sizes();
  void column_factors();
  void geometric_passes();
  void round_factors();
  double rescale_state();
  bool residuals_outlived_factors(double least_row_ratio) const;
  void residual_measures(int32_t changed_rows);
  void rescale_hessian();
  void rescale_jacobian();
  void rescale_objective();
  // True when the row passes may change the factor of row i. Both LSSQRS and SCALE_INFEAS open
  // every row; otherwise only rows with the original slack status take part.
  bool slack_in_row_scaling(int32_t i) const {
    return tmi_.LSSQRS || tmi_.SCALE_INFEAS ||
           f_.SlackStatus(i) == kSlackOriginal;
  }
  bool timed() const { return tmi_.DOTIME || tmi_.LOSCAL > 0; }
  void add_time(int count_slot, int time_slot, double start) {
    tmi_.CallCount[count_slot] += 1;
    tmi_.TimeAcc[time_slot] += tvclck(tmi_) - start;
  }
  void line(std::initializer_list<FmtArg> items) {
    free_work(tmi_, items);
    tv2doc(tmi_, 1);
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& m_;
  Talvex_Internal_Model_F& f_;
  // Set only when tracing is on, and read only under the same condition.
  double start_ = 0.0;
  // Lets give_back be called on any exit path without detaching vectors that were not borrowed.
  bool borrowed_ = false;
};

// The order of the steps matters because OldScale changes its meaning halfway. Up to rescale_state
// it holds the previous factors; after that it holds the ratio of new to previous factor, which
// residual_measures' caller, scale_superbasis and the three last rescale steps rely on. Each exit
// after a successful borrow has to pass through give_back.
void ScaleModel::run() {
  if (skip()) return;
  if (!check_storage()) return;
  const bool trace = tmi_.LOSCAL >= 1 || tmi_.LOINVL >= 1;
  if (trace) start_ = tvclck(tmi_);
  announce();
  if (!borrow()) return;
  const int32_t tot = m_.TotCol;
  // The copy must be made before sizes_from_point sets all factors to 1; keep_large_slacks and
  // rescale_state still need the previous ones.
  for (int32_t j = 1; j <= tot; ++j) f_.OldScale(j) = f_.Cscl(j);
  // The first scaling follows a fresh evaluation of the rows.
  const bool fresh_residuals = tmi_.ScaleFirstPoint != 0;
  // This clears ScaleFirstPoint, which is why the flag is saved in fresh_residuals beforehand.
  unscaled_jacobian();
  sizes_from_point();
  keep_large_slacks();
  if (tmi_.LOSCAL > 1) tvprsc(tmi_, m_.NumNz, f_.AUrmat);
  // Method 0 works from the Jacobian elements alone. The other methods use the sizes of the point,
  // and row_sizes must come before factors_from_sizes, which reads RowSiz.
  if (tmi_.LMSCAL == 0) {
    geometric_passes();
  } else {
    row_sizes();
    factors_from_sizes();
    column_factors();
  }
  if (tmi_.LOSCAL > 2) {
    fmt_work(tmi_, "('The unrounded scale factors:')", {});
    tv2doc(tmi_, 1);
    ps_rvec(tmi_, m_.Cscl, tot);
  }
  round_factors();
  const double least_row_ratio = rescale_state();
  if (!fresh_residuals && residuals_outlived_factors(least_row_ratio)) {
    double ferror = 0.0;
    residual_int(tmi_, 1, 0, ferror);
    if (tmi_.StopLevel != 0) {
      give_back();
      return;
    }
  }
  // Counts rows whose factor really moved. residual_measures uses it to decide whether the earlier
  // best sum of infeasibilities can still be compared with the new one.
  int32_t changed_rows = 0;
  if (m_.SlackStatusCount > 0 && tmi_.SCALE_INFEAS) {
    for (int32_t i = 1; i <= m_.NumRow; ++i)
      if (f_.OldScale(m_.NumCol + i) != 1.0) ++changed_rows;
  }
  residual_measures(changed_rows);
  if (tmi_.StopLevel != 0) {
    give_back();
    return;
  }
  scale_superbasis(tmi_);
  rescale_hessian();
  rescale_jacobian();
  rescale_objective();
  // Taken after rescale_jacobian, so it measures the new scaling. Both stored maxima are at least
  // 1, also for a model without Jacobian elements, where largest is 0.
  const double largest = m_.NumNz > 0 ? absmax(f_.Jace.at(1), m_.NumNz) : 0.0;
  m_.MaxJacLastScaling = largest > 1.0 ? largest : 1.0;
  m_.MaxJacLastEval = m_.MaxJacLastScaling;
  if (tmi_.LOSCAL >= 2) {
    fmt_work(tmi_, "(' Largest scaled Jacobian =',1p,e13.6)", {largest});
    tv2doc(tmi_, 1);
  }
  // Linear constraints keep the same Jacobian and method 0 does not look at the point, so another
  // scaling would have nothing new to work from. The other methods depend on the current values
  // and stay on.
  if (m_.LinCon && tmi_.LMSCAL == 0) {
    fmt_work(tmi_,
             "('The constraints are linear. Turn additional scaling off.')",
             {});
    tv2doc(tmi_, 1);
    tmi_.Scale_Off = 1;
  }
  // These marks belong to quantities of the previous scale and are reset. Zeroing RescaleCount
  // also restarts the count that announce compares with LFSCAL.
  m_.UpdtWeightDefined = 0;
  m_.Rgin_Defined = 0;
  m_.Cnt_X1Row = 0;
  tmi_.RescaleCount = 0;
  give_back();
  if (tmi_.LOSCAL > 1) tvprsc(tmi_, m_.NumNz, f_.Jace);
  if (trace) {
    fmt_work(tmi_, "('Time in ScaleModel:',F8.3,' Seconds')",
             {tvclck(tmi_) - start_});
    tv2doc(tmi_, 1);
  }
}

// Without rows, methods 1 and 2 scale only after a recent reduced Hessian.
bool ScaleModel::skip() {
  if (m_.NumRow > 0) return false;
  // The larger of IterCount - 2 and 2. At iteration 10 the limit is 8, so Itr_2ndDir must be at
  // least 9 to go on; at iteration 3 the limit is 2 and it must be at least 3.
  const int32_t recent = tmi_.IterCount - 2 > 2 ? tmi_.IterCount - 2 : 2;
  if ((tmi_.LMSCAL == 1 || tmi_.LMSCAL == 2) && m_.Itr_2ndDir > recent)
    return false;
  if (tmi_.LOSCAL >= 1 || tmi_.LOINVL >= 1) {
    fmt_work(tmi_, "('Scaling skipped. No real constraints.')", {});
    tv2doc(tmi_, 1);
  }
  return true;
}

// AUrmat holds the values of the factors: scaling may use it only when a
// refactorization follows, and it must hold every Jacobian element.
bool ScaleModel::check_storage() {
  // Tested before anything is borrowed or written, so a failure can return without cleaning up.
  if (f_.AUrmat.size() < m_.NumNz) {
    line({"ScaleModel: AUrmat has", f_.AUrmat.size(),
          " elements but NumNz=", m_.NumNz});
    tvsyse(tmi_, 4601, true);
    return false;
  }
  if (!tmi_.ScaleFirstPoint && !tmi_.Refactor_Pending) {
    line({"ScaleModel called without a refactorization to follow."});
    tvsyse(tmi_, 4602, true);
    return false;
  }
  return true;
}

// OldScale, XUnscale and RowSiz use the storage of Xbase, ColAcc and DelU.
bool ScaleModel::borrow() {
  // Whatever Xbase, ColAcc and DelU held is overwritten from here on, so their old contents cannot
  // be used after a scaling.
  tempuse_rvec(tmi_, m_.Xbase, m_.OldScale, m_.TotCol);
  tempuse_rvec(tmi_, m_.ColAcc, m_.XUnscale, m_.TotCol);
  // A model without rows has no row sizes (and may have no DelU).
  if (m_.NumRow > 0) tempuse_rvec(tmi_, m_.DelU, m_.RowSiz, m_.NumRow);
  // Set before StopLevel is tested, so that give_back also undoes a borrow that succeeded only in
  // part.
  borrowed_ = true;
  f_.OldScale.set(m_.OldScale.Data, m_.OldScale.Length);
  f_.XUnscale.set(m_.XUnscale.Data, m_.XUnscale.Length);
  f_.RowSiz.set(m_.RowSiz.Data, m_.RowSiz.Length);
  if (tmi_.StopLevel != 0) {
    give_back();
    return false;
  }
  return true;
}

// The vectors are only detached, since the storage belongs to the lenders. The loop resets RowSiz
// too when there were no rows and it was not borrowed. The views in f_ are cleared with them so
// that none keeps pointing into lent storage.
void ScaleModel::give_back() {
  if (!borrowed_) return;
  for (Rvec* v : {&m_.OldScale, &m_.XUnscale, &m_.RowSiz}) {
    deinitialize_rvec(tmi_, *v);
    v->Storage = nullptr;
    v->Data = nullptr;
    v->Length = v->AllocLength = v->TotalLength = 0;
    v->NumThread = v->Offset = 0;
  }
  f_.OldScale.clear();
  f_.XUnscale.clear();
  f_.RowSiz.clear();
  borrowed_ = false;
}

void ScaleModel::announce() {
  if (tmi_.LOSCAL < 1 && tmi_.LOINVL < 1) return;
  // The reason is worked out from the counters. With LFSCAL = 20, a call at RescaleCount = 7 came
  // before the regular interval was over, so it is reported as Jacobian growth; at 20 or more it
  // is put down to frequency.
  std::string_view why = "Start scaling based on frequency. Lmscal=";
  if (tmi_.ScaleFirstPoint) {
    why = "Start scaling in first point. Lmscal=";
  } else if (tmi_.RescaleCount < tmi_.LFSCAL) {
    why = "Start scaling based on Jacobian growth. Lmscal=";
  }
  line({why, tmi_.LMSCAL, " SlackStatusCount=", m_.SlackStatusCount});
}

// AUrmat := the unscaled magnitudes of the Jacobian elements.
void ScaleModel::unscaled_jacobian() {
  const int32_t nz = m_.NumNz, ncol = m_.NumCol;
  const int32_t threads = tmi_.ThreadINz >= 2 ? tmi_.ThreadINz : 1;
  const bool first = tmi_.ScaleFirstPoint != 0;
  if (tmi_.WRTPAR) {
    if (threads >= 2) {
      printpar(tmi_, first ? "ScaleModel_A0" : "ScaleModel_A", threads);
    } else {
      line({"ScaleModel_A loop run sequentially"});
    }
  }
  RView au = f_.AUrmat, jace = f_.Jace, cscl = f_.Cscl;
  IView rnum = f_.Rnum, cnum = f_.Cnum;
  // At the first point Jace is taken as it stands, without applying any factors. Clearing the flag
  // makes later calls take the other branch.
  if (first) {
    static_loop(
        threads, 1, nz, [&](int32_t k) { au(k) = std::fabs(jace(k)); }, nz);
    tmi_.ScaleFirstPoint = 0;
  } else {
    static_loop(
        threads, 1, nz,
        [&](int32_t k) {
          // A scaled element is the unscaled one times its column factor and divided by its row
          // factor; this turns that round. With row factor 4 and column factor 2, a stored 3 gives
          // 3 * 4 / 2 = 6.
          au(k) = std::fabs(cscl(ncol + rnum(k)) * jace(k) / cscl(cnum(k)));
        },
        nz);
  }
  if (tmi_.LOSCAL > 2) {
    line({"Initial Jacobian with", nz, " elements:"});
    ps_rvec(tmi_, m_.AUrmat, nz);
  }
}

// Column and slack sizes of the current point; every factor back to 1.
void ScaleModel::sizes_from_point() {
  // XSol * Cscl is the unscaled value, so both loops must finish before the factors are reset.
  // Method 3 uses its own column floor RTMINV and leaves small slack sizes unraised; the other
  // methods raise both kinds to RTMINS.
  const int32_t ncol = m_.NumCol, nrow = m_.NumRow;
  const bool by_point = tmi_.LMSCAL == 3;
  const double col_floor = by_point ? tmi_.RTMINV : tmi_.RTMINS;
  for (int32_t j = 1; j <= ncol; ++j)
    f_.XUnscale(j) = keep_max(col_floor, std::fabs(f_.XSol(j) * f_.Cscl(j)));
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t s = ncol + i;
    const double size = std::fabs(f_.XSol(s) * f_.Cscl(s));
    // size == size fails only for a NaN, which then counts as 0; in the other case keep_max drops
    // it in favour of the floor.
    f_.RowSiz(i) =
        by_point ? (size == size ? size : 0.0) : keep_max(tmi_.RTMINS, size);
  }
  for (int32_t j = 1; j <= m_.TotCol; ++j) f_.Cscl(j) = 1.0;
}

// Rows with a changed slack status keep their slack factor.
void ScaleModel::keep_large_slacks() {
  // Has to run after the reset to 1 and before rescale_state, while OldScale still holds the
  // previous factors. With SCALE_INFEAS on, these rows are scaled like the others and nothing is
  // kept.
  if (m_.SlackStatusCount <= 0 || tmi_.SCALE_INFEAS) return;
  if (tmi_.LOSCAL >= 1 || tmi_.LOINVL >= 1) {
    int32_t n = 0;
    for (int32_t i = 1; i <= m_.NumRow; ++i)
      if (f_.SlackStatus(i) != kSlackOriginal) ++n;
    line({"Keeping scale factors for", n, " large slacks constant."});
  }
  for (int32_t i = 1; i <= m_.NumRow; ++i) {
    if (f_.SlackStatus(i) == kSlackOriginal) continue;
    const int32_t s = m_.NumCol + i;
    f_.Cscl(s) = f_.OldScale(s);
  }
}

// RowSiz(i) := the largest of |rhs|, RowSiz(i) and the row's terms.
void ScaleModel::row_sizes() {
  const double start = timed() ? tvclck(tmi_) : 0.0;
  const int32_t nrow = m_.NumRow;
  const int32_t threads =
      tmi_.DPSCLR && tmi_.ThreadINz >= 2 ? tmi_.ThreadINz : 1;
  if (tmi_.WRTPAR) printpar(tmi_, "ScaleModel_RowSiz", threads);
  tmi_.DoParallel = tmi_.DPSCLR;
  // The user rows' right-hand sides first: the map is not a hot-loop call.
  RView rowsiz = f_.RowSiz, au = f_.AUrmat, xun = f_.XUnscale;
  RView rhsv = tmi_.TUM_F->Rhsv;
  for (int32_t i = 1; i <= nrow; ++i)
    rowsiz(i) = keep_max(rowsiz(i), std::fabs(rhsv(i2urow(tmi_, i))));
  IView stlr = f_.Stlr, rcnu = f_.Rcnu, jp = f_.JpR2C;
  static_loop(
      threads, 1, nrow,
      [&](int32_t i) {
        // Each row writes only its own RowSiz, so rows can run on different threads. The start
        // value already includes the slack and the right-hand side: with slack 4, right-hand side
        // 10 and elements 2 and 0.5 in columns of size 3 and 100, the terms are 6 and 50, and the
        // row size becomes 50.
        double size = rowsiz(i);
        for (int32_t p = stlr(i); p < stlr(i + 1); ++p)
          size = keep_max(size, au(jp(p)) * xun(rcnu(p)));
        rowsiz(i) = size;
      },
      m_.NumNz);
  // DoParallel was narrowed to this loop's own switch and is put back to 1 for the code that
  // follows.
  tmi_.DoParallel = 1;
  if (timed()) add_time(kCntScaleRowSiz, kTmScaleRowSiz, start);
  if (tmi_.LOSCAL >= 3) {
    fmt_work(tmi_, "('The largest terms in each row:')", {});
    tv2doc(tmi_, 1);
    ps_rvec(tmi_, m_.RowSiz, nrow);
    ps_int_name(tmi_, f_.SlackStatus, "TIM%SlackStatus", nrow,
                kSlackStatusNames, kSlackKeptNeg, kSlackLarge);
  }
}

// Row factors from the clamped row sizes; rows with a changed status keep
// theirs unless they take part in row scaling.
void ScaleModel::factors_from_sizes() {
  const int32_t nrow = m_.NumRow, ncol = m_.NumCol;
  for (int32_t i = 1; i <= nrow; ++i)
    f_.RowSiz(i) = clamp_factor(f_.RowSiz(i), tmi_.RTMINS, tmi_.RTMAXS);
  // Records how far the kept factors lie above what their rows would get now. A kept factor of
  // 1024 in a row of size 64 gives 16. Starting at 1, it never reports less than 1, and it is
  // stored even when no row was kept.
  double ratio = 1.0;
  const bool keep =
      !tmi_.LSSQRS && !tmi_.SCALE_INFEAS && m_.SlackStatusCount > 0;
  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t s = ncol + i;
    if (keep && f_.SlackStatus(i) != kSlackOriginal) {
      ratio = keep_max(ratio, f_.Cscl(s) / f_.RowSiz(i));
    } else {
      f_.Cscl(s) = f_.RowSiz(i);
    }
  }
  tmi_.ScaleRun[kSlackScaleRatio] = ratio;
}

// Column factors: the clamped sizes of the columns' values.
void ScaleModel::column_factors() {
  // The clamp comes only now, so row_sizes worked with the column sizes before RTMAXS, and for
  // method 3 before RTMINS, limited them.
  const double start = timed() ? tvclck(tmi_) : 0.0;
  const int32_t ncol = m_.NumCol;
  const bool parallel = tmi_.DPSCLJ && tmi_.ThreadINz >= 2;
  const int32_t threads = parallel ? tmi_.ThreadINz : 1;
  if (tmi_.WRTPAR) {
    if (parallel) {
      printpar(tmi_, "ScaleModel_JacMax", threads);
    } else {
      line({"Scalemodel_JacMax run sequentially. Work=", m_.NumNz});
    }
  }
  tmi_.DoParallel = tmi_.DPSCLJ;
  RView cscl = f_.Cscl, xun = f_.XUnscale;
  const double lo = tmi_.RTMINS, hi = tmi_.RTMAXS;
  static_loop(
      threads, 1, ncol,
      [&](int32_t j) { cscl(j) = clamp_factor(xun(j), lo, hi); }, ncol);
  tmi_.DoParallel = 1;
  if (timed()) add_time(kCntScaleJacMax, kTmScaleJacMax, start);
}

// Method 0: alternating column and row passes towards a geometric mean of 1
// of each column's and row's smallest and largest element.
void ScaleModel::geometric_passes() {
  // A column factor multiplies its elements and a row factor divides them, so the two passes use
  // inverse formulas. AUrmat is updated with each factor change, and the next pass starts from the
  // result of the previous one.
  const int32_t nz = m_.NumNz, ncol = m_.NumCol, nrow = m_.NumRow;
  const double tol = tmi_.RTMINJ, lo = tmi_.RTMINS, hi = tmi_.RTMAXS;
  const int32_t threads = loop_threads(tmi_, nz);
  if (tmi_.WRTPAR) printpar(tmi_, "ScaleModel_G", threads);
  RView au = f_.AUrmat, cscl = f_.Cscl;
  IView stcl = f_.Stcl, stlr = f_.Stlr, jp = f_.JpR2C;
  // Tiny elements, and elements that are not numbers, take no part.
  for (int32_t k = 1; k <= nz; ++k)
    if (!(au(k) >= tol)) au(k) = 0.0;
  const double inf = std::numeric_limits<double>::infinity();
  for (int32_t pass = 1;; ++pass) {
    // Infinite start values are neutral: if no factor is touched, they stay as they are and the
    // stopping test is met after the first pass.
    double minfac = inf, maxfac = -inf;
    // Contiguous blocks of columns; the smallest and largest factor changes
    // of the blocks are combined by order-free minimum and maximum.
    run_ranges(
        threads, 1, ncol,
        [&](int32_t, int32_t first, int32_t last) {
          double my_min = inf, my_max = -inf;
          for (int32_t j = first; j <= last; ++j) {
            double mn = inf, mx = 0.0;
            for (int32_t k = stcl(j); k < stcl(j + 1); ++k) {
              const double a = au(k);
              if (a == 0.0) continue;
              if (a < mn) mn = a;
              if (a > mx) mx = a;
            }
            // No element of the column takes part, so the factor stays as it is; going on would
            // divide by a meaningless mean.
            if (mx == 0.0) continue;
            // The row passes can shrink elements below the tolerance after the first filter, so
            // the largest one is kept from falling under it here.
            if (mx < tol) mx = tol;
            // sqrt(mn) sqrt(mx) cannot overflow where sqrt(mn mx) could.
            const double fac =
                clamp_factor(cscl(j) / (std::sqrt(mn) * std::sqrt(mx)), lo, hi);
            // The ratio uses the clamped factor, so the elements follow what was really stored.
            // Elements 1 and 16 with factor 1 have the mean 4; the factor becomes 0.25 and the
            // elements 0.25 and 4, whose product is 1.
            const double r = fac / cscl(j);
            cscl(j) = fac;
            // A column owns a contiguous stretch of elements, so blocks of columns never write the
            // same one.
            for (int32_t k = stcl(j); k < stcl(j + 1); ++k) au(k) *= r;
            if (r < my_min) my_min = r;
            if (r > my_max) my_max = r;
          }
          // Each block reports once at its end, which keeps the shared minimum and maximum out of
          // the inner loops.
          atomic_min(minfac, my_min);
          atomic_max(maxfac, my_max);
        },
        nz);
    if (tmi_.LOSCAL >= 2) {
      fmt_work(tmi_, "('After CS Minfac=',1p,e15.4,' Maxfac=',1p,e15.4)",
               {minfac, maxfac});
      tv2doc(tmi_, 1);
    }
    // Needs the column pass to be complete, because a row reaches through JpR2C into elements of
    // many columns. minfac and maxfac are not reset in between, so they cover both passes.
    run_ranges(
        threads, 1, nrow,
        [&](int32_t, int32_t first, int32_t last) {
          double my_min = inf, my_max = -inf;
          for (int32_t i = first; i <= last; ++i) {
            // A skipped row keeps its factor, yet its elements still count in the column passes.
            if (!slack_in_row_scaling(i)) continue;
            double mn = inf, mx = 0.0;
            for (int32_t p = stlr(i); p < stlr(i + 1); ++p) {
              const double a = au(jp(p));
              if (a == 0.0) continue;
              if (a < mn) mn = a;
              if (a > mx) mx = a;
            }
            if (mx == 0.0) continue;
            if (mx < tol) mx = tol;
            const int32_t s = ncol + i;
            const double g =
                clamp_factor(cscl(s) * (std::sqrt(mn) * std::sqrt(mx)), lo, hi);
            // Old over new, the reverse of the column pass, since this factor divides. Elements
            // 0.25 and 9 have the mean 1.5; a factor of 1 becomes 1.5, and the elements become
            // about 0.167 and 6.
            const double r = cscl(s) / g;
            cscl(s) = g;
            for (int32_t p = stlr(i); p < stlr(i + 1); ++p) au(jp(p)) *= r;
            if (r < my_min) my_min = r;
            if (r > my_max) my_max = r;
          }
          atomic_min(minfac, my_min);
          atomic_max(maxfac, my_max);
        },
        nz);
    if (tmi_.LOSCAL >= 1) {
      fmt_work(tmi_, "('Iter=',i3,' Minfac=',1p,e15.4,' Maxfac=',1p,e15.4)",
               {pass, minfac, maxfac});
      tv2doc(tmi_, 1);
    }
    if (tmi_.LOSCAL >= 2) {
      double mincc = inf, maxcc = 0.0, minrc = inf, maxrc = 0.0;
      // An index of 0 means that no factor was found, as in a model without rows; the listing
      // below skips it.
      int32_t jmin = 0, jmax = 0, imin = 0, imax = 0;
      for (int32_t j = 1; j <= ncol; ++j) {
        if (cscl(j) < mincc) mincc = cscl(j), jmin = j;
        if (cscl(j) > maxcc) maxcc = cscl(j), jmax = j;
      }
      for (int32_t i = 1; i <= nrow; ++i) {
        if (cscl(ncol + i) < minrc) minrc = cscl(ncol + i), imin = i;
        if (cscl(ncol + i) > maxrc) maxrc = cscl(ncol + i), imax = i;
      }
      line({"        MinCC =", mincc, " MaxCC =", maxcc});
      line({"        MinRC =", minrc, " MaxRC =", maxrc});
      if (tmi_.LOSCAL > 2) {
        for (int32_t j : {jmin, jmax}) {
          if (j == 0) continue;
          line({"Column", j, " factor=", cscl(j), " elements:"});
          for (int32_t k = stcl(j); k < stcl(j + 1); ++k)
            line({"   Row", f_.Rnum(k), " value=", au(k)});
        }
        for (int32_t i : {imin, imax}) {
          if (i == 0) continue;
          line({"Row", i, " factor=", cscl(ncol + i), " elements:"});
          for (int32_t p = stlr(i); p < stlr(i + 1); ++p)
            line({"   Column", f_.Rcnu(p), " value=", au(jp(p))});
        }
      }
    }
    // Stops when no factor of either pass changed by much: ratios from 0.8 to 1.3 end the loop,
    // while a smallest ratio of 0.6 calls for another pass. The limit of 100 ends cases that do
    // not settle.
    if (pass >= 100 || (minfac > 0.7 && maxfac < 1.4)) break;
  }
}

void ScaleModel::round_factors() {
  // Multiplying or dividing by a power of two changes only the exponent, so short of overflow or
  // underflow the rescaling adds no rounding error. A kept factor that is already a power of two
  // passes through unchanged.
  for (int32_t j = 1; j <= m_.TotCol; ++j) f_.Cscl(j) = pow2_floor(f_.Cscl(j));
  if (tmi_.LOSCAL > 2) {
    fmt_work(tmi_, "('The rounded scale factors:')", {});
    tv2doc(tmi_, 1);
    ps_rvec(tmi_, m_.Cscl, m_.TotCol);
  }
}

// OldScale := the change ratio of each factor; the point, the bounds, the
// multipliers and the residuals follow it. The least ratio of a row factor.
double ScaleModel::rescale_state() {
  const int32_t tot = m_.TotCol, ncol = m_.NumCol;
  // Value times factor must stay the same. When a factor goes from 2 to 16, rho is 8 and a value
  // of 24 becomes 3, as 24 * 2 = 3 * 16. The ratio replaces the previous factor, which is lost
  // from here on.
  for (int32_t j = 1; j <= tot; ++j) {
    const double rho = f_.Cscl(j) / f_.OldScale(j);
    f_.OldScale(j) = rho;
    if (rho == 1.0) continue;
    f_.Xmin(j) /= rho;
    f_.Xmax(j) /= rho;
    f_.XSol(j) /= rho;
    f_.Omin(j) /= rho;
    f_.Omax(j) /= rho;
  }
  // Starts at 1, so rows whose factor grew or stayed do not show; only a drop gives a smaller
  // result.
  double least = 1.0;
  for (int32_t i = 1; i <= m_.NumRow; ++i) {
    const double rho = f_.OldScale(ncol + i);
    least = std::min(least, rho);
    if (rho == 1.0) continue;
    // Multipliers move against the residuals, which keeps the product of the two unchanged by the
    // scaling.
    f_.USol(i) *= rho;
    f_.Gres(i) /= rho;
    f_.Grsl(i) /= rho;
  }
  return least;
}

// A kept residual carries the rounding of the terms it was formed from,
// relative to the row's old factor. When a factor falls by more than 2^20,
// that rounding can pass the feasibility tolerance at the new one (a column
// moved from 1e11 to 0.01 leaves 1e-3 in a row of size 10), so the rows are
// evaluated afresh at the point instead.
bool ScaleModel::residuals_outlived_factors(double least_row_ratio) const {
  // A factor falling from 2^30 to 2^9 gives 2^-21 and triggers the evaluation; a fall to 2^10
  // gives exactly the limit and does not.
  constexpr double kLeastRatio = 0x1p-20;
  return tmi_.Opt_Phase >= 0 && least_row_ratio < kLeastRatio;
}

void ScaleModel::residual_measures(int32_t changed_rows) {
  const bool phase0 = tmi_.Opt_Phase == 0;
  auto report = [&](std::string_view when) {
    if (tmi_.LOSCAL < 1) return;
    if (phase0) {
      fmt_work(tmi_,
               "(A,' scaling. Res_AbsSum=',1p,e13.6,' Res_AbsMax=',1p,e13.6,"
               "' and SmallSlackSum=',1p,e13.6)",
               {when, m_.Res_AbsSum, m_.Res_AbsMax, m_.SmallSlackSum});
    } else {
      fmt_work(tmi_,
               "(A,' scaling. Res_AbsSum=',1p,e13.6,' Res_AbsMax=',1p,e13.6,"
               "' and Object_Val=',1p,e13.6)",
               {when, m_.Res_AbsSum, m_.Res_AbsMax, m_.Object_Val});
    }
    tv2doc(tmi_, 1);
  };
  report("Before");
  // The sums reported before the scaling were formed from residuals in the old scale, so they are
  // formed again from the rescaled ones.
  sumresid_int(tmi_);
  if (phase0) {
    m_.SmallSlackSum = tvsin0(tmi_);
  } else if (tmi_.Opt_Phase == 1) {
    m_.Res_SlackSum = sumlargeres(tmi_);
    // Leaves before the failed sum can reach Object_Val; run tests StopLevel again and gives the
    // work vectors back.
    if (tmi_.StopLevel != 0) return;
    m_.Object_Val = m_.Res_SlackSum;
    m_.Object_Size = realsize(m_.Object_Val);
    // Once row factors have changed, the earlier best sum is in another scale and may be out of
    // reach, so the current sum takes its place and the stall count starts again.
    if (changed_rows > 0) {
      if (m_.Object_Val > m_.Best_Sinf) tmi_.Log_Mark = 'S';
      m_.Best_Sinf = m_.Object_Val;
      // The mark only moves up: with a sum of 50 and a mark of 40 it becomes 49, while a mark of
      // 60 stays.
      m_.Safe_Sinf = keep_max(m_.Safe_Sinf, 0.98 * m_.Object_Val);
      m_.Old_Rgra_OK = 0;
      m_.StallCountBest = 0;
    }
  }
  report("After ");
}

// The packed reduced-Hessian factor follows the superbasics' new scale.
void ScaleModel::rescale_hessian() {
  if (m_.Src_Mode != 4 && m_.Src_Mode != 5) return;
  if (m_.SQP_Mtd != 2 || m_.Rhes_Age <= 1) return;
  if (tmi_.LOSCAL >= 1)
    line({"ScaleModel: Scaling Hessian. Esize_Rhes=", m_.ESize_Rhes});
  // 64 bits are needed because the packed length is n(n+1)/2, which passes the 32-bit range at
  // 65536 superbasics.
  int64_t pos = 0;
  // The triangle is stored column by column: column 1 is element 1, column 2 elements 2 and 3,
  // column 3 elements 4 to 6. Scaling column l of a factor R by its ratio scales entry (i, j) of
  // R'R by both ratios, as the change of variables requires.
  for (int32_t l = 1; l <= m_.ESize_Rhes; ++l) {
    const double rho = f_.OldScale(f_.Rgfr(l));
    for (int32_t e = 1; e <= l; ++e) f_.Rhes(++pos) *= rho;
  }
}

void ScaleModel::rescale_jacobian() {
  const double start = timed() ? tvclck(tmi_) : 0.0;
  const int32_t nz = m_.NumNz, ncol = m_.NumCol;
  const bool parallel = tmi_.DPSCLL && tmi_.ThreadINz >= 2;
  const int32_t threads = parallel ? tmi_.ThreadINz : 1;
  if (tmi_.WRTPAR) {
    if (parallel) {
      printpar(tmi_, "ScaleModel_L", threads);
    } else {
      line({"Scalemodel_L run sequentuially, work=", nz});
    }
  }
  tmi_.DoParallel = tmi_.DPSCLL;
  RView jace = f_.Jace, rho = f_.OldScale;
  IView rnum = f_.Rnum, cnum = f_.Cnum;
  static_loop(
      threads, 1, nz,
      [&](int32_t k) {
        // Only the change is applied, so Jace goes from the previous scale to the new one
        // directly. If the column factor goes from 2 to 8 and the row factor from 4 to 8, the
        // ratios are 4 and 2, and a stored 3 becomes 6.
        jace(k) = jace(k) * rho(cnum(k)) / rho(ncol + rnum(k));
      },
      nz);
  tmi_.DoParallel = 1;
  if (timed()) add_time(kCntScaleL, kTmScaleL, start);
}

void ScaleModel::rescale_objective() {
  // The objective elements have no row factor here, so the column ratio alone applies. With
  // Obj_Seq set, element l belongs to column l; otherwise ObjColI gives the column.
  if (m_.Model_Type != 1 && m_.Model_Type != 3) return;
  for (int32_t l = 1; l <= m_.NumObjNz; ++l)
    f_.ObjNz(l) *= f_.OldScale(m_.Obj_Seq ? l : f_.ObjColI(l));
}

}  // namespace

// The largest power of two not above a positive f. frexp writes f as a fraction in [0.5, 1) times
// 2^e, so 2^(e-1) is the answer: 10 is 0.625 * 2^4 and gives 8, 8 is 0.5 * 2^4 and stays 8, and
// 0.3 gives 0.25. A zero has e = 0 and gives 0.5.
double pow2_floor(double f) {
  int e = 0;
  (void)std::frexp(f, &e);
  return std::ldexp(1.0, e - 1);
}

// Each call builds its own ScaleModel, so the borrow mark and the start time do not carry over to
// the next one.
void scalemodel(Talvex_Model_Info& tmi) {
  ScaleModel run(tmi);
  run.run();
}

}  // namespace talvex
