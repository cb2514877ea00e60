// The search for a direction of negative curvature at a point that passes
// the optimality test. The nearly stationary nonbasic columns form a trial
// superbasis (free columns first, then candidates at a bound); a shifted
// power iteration on EMax I - H, whose products are reduced Hessian
// products, estimates the most negative curvature. A clearly negative
// estimate becomes a scaled direction for the next line search.
#include "redhess/negcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/transfers.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "maxstep/maxstep.h"
#include "redhess/delrgra.h"
#include "redhess/hessian.h"
#include "redhess/redhess.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kSqpMode = 5;
constexpr int32_t kMaxCycles = 20;
constexpr int32_t kMaxIterations = 200;
constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52
// 0.98 as a single-precision constant.
constexpr double kIncreaseFactor = static_cast<double>(0.98f);

double two_norm(const RView& v, int32_t n) {
  double s = 0.0;
  for (int32_t k = 1; k <= n; ++k) s += v(k) * v(k);
  return std::sqrt(s);
}

// A NaN entry loses the comparison and leaves m unchanged, and n = 0 gives 0.
double abs_max(const RView& v, int32_t n) {
  double m = 0.0;
  for (int32_t k = 1; k <= n; ++k) m = std::max(m, std::fabs(v(k)));
  return m;
}

// One call of negativecurvature with the state its stages share.
class NegCurveSearch {
 public:
  // Only references are bound here. dirok_ aliases Rgld, so storing a start direction overwrites
  // what Rgld held.
  explicit NegCurveSearch(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F), dirok_(f_.Rgld) {}

  void run();

 private:
  // Stage 3 nulls both callbacks, which makes this false for as long as it runs.
  bool has_directional() const {
    return tmi_.UseDir2D != 0 && (tmi_.Callbacks[k2DDirLagr] != nullptr ||
                                  tmi_.Callbacks[k2DDir] != nullptr);
  }
  // Moves position k to the end of the superbasic prefix, swapping Rgfr and Rgra together so that
  // each gradient stays with its column. With NumSup = 2 and k = 5, positions 3 and 5 change
  // places. In a forward scan the displaced entry has already been examined, so no candidate is
  // missed.
  void add_candidate(int32_t k) {
    ++tim_.NumSup;
    std::swap(f_.Rgfr(k), f_.Rgfr(tim_.NumSup));
    std::swap(f_.Rgra(k), f_.Rgra(tim_.NumSup));
  }
  void initialize_hess(int32_t first, int32_t last);
  void negiterate(int32_t stage);
  // One cycle of the power iteration; false when the search is over.
  bool cycle(int32_t stage, int32_t limit, int32_t budget);
  void random_start();
  void register_direction(double eest);
  bool stopping() const { return tmi_.StopLevel != 0 || out_of_time_; }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  // The start direction by superbasic position, on the storage of Rgld.
  RView& dirok_;
  bool start_ = false;        // dirok_ holds a start direction
  bool out_of_time_ = false;  // the time limit passed during the samples
  bool hess_ready_ = false;   // the Hessian was prepared in this call
  // The shift of the iteration. It only grows and is carried over from cycle to cycle and from
  // stage to stage.
  double emax_ = 1.0;
  // Least estimate over all cycles and stages. The huge start value keeps stage 3 from running
  // when no estimate was obtained.
  double eming_ = 1.7976931348623157e308;
  int32_t total_ = 0;         // iterations over all cycles of a stage
  int64_t work_ = 0;
};

// Evaluates the Hessian on the first call only, then samples the reduced diagonal at positions
// first..last to build a start direction. Positions below first stay zero, so the second stage
// starts along the newly added columns alone.
void NegCurveSearch::initialize_hess(int32_t first, int32_t last) {
  Talvex_User_Model& tum = *tmi_.TUM;
  if (!hess_ready_) {
    hess_ready_ = true;
    // compute_hessian reads its multipliers from Xmrg, so the duals must be transferred before it
    // runs.
    i2u_dual(tmi_, f_.USol, tmi_.TUM_F->Xmrg);
    tim_.HesVal_OK = tmi_.Has_2DLagr != 0 ? 1 : 0;
    if (tmi_.LONEGC >= 1) {
      doc_free(tmi_, {"Initializing Hessian. Has_2DLagr=", tmi_.Has_2DLagr != 0});
    }
    if (tmi_.LONEGC >= 3) {
      pp_rvec(tmi_, tum.Xmrg, tum.NumVar, tum.NumCon);
      pv_rvec(tmi_, tim_.USol);
    }
    if (tmi_.Has_2DLagr != 0) {
      int32_t nodrv = 0;
      compute_hessian(tmi_, nodrv);
      if (tmi_.LONEGC >= 1) {
        doc_free(tmi_, {"After Compute_Hessian. Nodrv=", nodrv});
      }
      if (nodrv != 0) tim_.HesVal_OK = 0;
      // Differences are the last resort, used when the Hessian failed and no directional callback
      // can replace it.
      tim_.NegCurve_FD = tim_.HesVal_OK == 0 && !has_directional() ? 1 : 0;
    }
  }
  start_ = false;
  // Leaving here with start_ false makes the next cycle begin from a random direction.
  if (tim_.HesVal_OK == 0 || last > tim_.Lim_SuperInt || stopping()) return;
  for (int32_t k = 1; k <= last; ++k) dirok_(k) = 0.0;
  // The first rhes_diag call clears its work vector over all columns. Each call zeroes what it
  // used, so later calls can skip that cost.
  bool clean = false;
  for (int32_t k = first; k <= last; ++k) {
    const int32_t c = f_.Rgfr(k);
    const double e = rhes_diag(tmi_, c, clean, work_);
    clean = true;
    if (stopping()) return;
    // Written as a negation so that a NaN curvature is skipped too.
    if (!(e < 0.0)) continue;
    if (tmi_.LONEGC >= 1) {
      doc_free(tmi_, {"Superbasic=", k, " has Rhes_Diag=", e,
                      " Rgra=", f_.Rgra(k)});
      doc_free(tmi_, {"Xsol=", f_.XSol(c), " Xmin=", f_.Xmin(c),
                      " Xmax=", f_.Xmax(c)});
    }
    // The entry's size is the curvature's magnitude, so strongly negative columns dominate the
    // start. With e = -2, a column at its lower bound gets +2 and one at its upper bound -2. A
    // free column moves against the sign of its reduced gradient, and upward when that is zero.
    if (f_.XSol(c) == f_.Xmin(c)) {
      dirok_(k) = -e;  // up from the lower bound
    } else if (f_.XSol(c) == f_.Xmax(c) || f_.Rgra(k) > 0.0) {
      dirok_(k) = e;  // down
    } else {
      dirok_(k) = -e;
    }
    start_ = true;
  }
}

// Draws each entry between the column's distances to its bounds, cut to [-1, 1]. A column at its
// lower bound 0 with upper bound 0.4 has the interval [0, 0.4], and r = 0.5 gives 0.2.
void NegCurveSearch::random_start() {
  for (int32_t k = 1; k <= tim_.NumSup; ++k) {
    const int32_t j = f_.Rgfr(k);
    const double lo = std::max(f_.Xmin(j) - f_.XSol(j), -1.0);
    const double hi = std::min(f_.Xmax(j) - f_.XSol(j), 1.0);
    const double r = tvrndx(tmi_);
    f_.Dir(k) = lo + r * (hi - lo);
  }
}

// Needs eest < 0 and a unit-length Dir. The scaling turns the curvature along Dir into fact^2 *
// eest = -100 acc, whatever the size of eest. With acc = 1e-6 and eest = -1, fact is 0.01 and
// Slope becomes -1e-5.
void NegCurveSearch::register_direction(double eest) {
  const double acc = std::max(std::fabs(tim_.Object_Acc), tim_.Object_Tol);
  const double fact = 10.0 * std::sqrt(acc / (-eest));
  if (tmi_.LONEGC >= 1) {
    doc_free(tmi_, {"RegisterNegCurve. NumDegIter=", tim_.NumDegIter,
                    " DirFact=", fact});
  }
  for (int32_t k = 1; k <= tim_.NumSup; ++k) f_.Dir(k) *= fact;
  // Tangent belongs to the same direction as Dir and must take the same factor.
  for (int32_t j = 1; j <= tim_.TotCol; ++j) f_.Tangent(j) *= fact;
  tim_.NegCurveDir = 1;
  tim_.Slope = -10.0 * acc;
  tim_.MaxDir = abs_max(f_.Dir, tim_.NumSup);
  turnoff_degeneracy(tmi_);
  maxstep(tmi_, f_.XSol, 1, 1, 1);
}

// Returns true when this start is exhausted and another may be tried, false once a direction is
// registered, time is up or a stop was raised.
bool NegCurveSearch::cycle(int32_t stage, int32_t limit, int32_t budget) {
  const int32_t ns = tim_.NumSup;
  RView& dir = f_.Dir;
  if (start_) {
    for (int32_t k = 1; k <= ns; ++k) dir(k) = dirok_(k);
    if (tmi_.LONEGC >= 1) doc_free(tmi_, {"GotDir."});
    if (tmi_.LONEGC >= 2) pv_rvecf(tmi_, dir, "Dir", ns);
    start_ = false;
  } else {
    random_start();
  }
  double norm = two_norm(dir, ns);
  if (norm == 0.0) {
    ++total_;  // a start without a direction still uses up the budget
    return true;
  }
  // Unit length makes the product dir'H dir below a curvature estimate that needs no further
  // division.
  for (int32_t k = 1; k <= ns; ++k) dir(k) /= norm;
  tim_.MaxDir = abs_max(dir, ns);
  int32_t negatives = 0;
  int32_t increases = 0;
  double eminl = 1.7976931348623157e308;
  for (int32_t inner = 1; inner <= limit && total_ < budget; ++inner) {
    // Each sample costs evaluations: the samples end when time is up.
    if (tvrslm(tmi_)) {
      out_of_time_ = true;
      return false;
    }
    ++total_;
    find_tangent(tmi_, true, work_);
    if (stopping()) return false;
    if (tim_.NegCurve_FD != 0) {
      maxstep(tmi_, f_.XSol, 1, 1, 1);
      turnoff_degeneracy(tmi_);
    }
    if (tmi_.LONEGC >= 3) {
      doc_free(tmi_, {"NegCurve Iter", total_, "/", inner, " Direction="});
      pv_rvecf(tmi_, dir, "Dir", ns);
      doc_free(tmi_, {" Tangent="});
      pv_rvec(tmi_, tim_.Tangent);
    }
    int32_t nodrgr = 0;
    delrgra(tmi_, nodrgr, ns, work_);
    if (stopping()) return false;
    if (tmi_.LONEGC >= 3) {
      doc_free(tmi_, {"After DelRgra. Nodrgr=", nodrgr, " H*Direction="});
      pv_rvecf(tmi_, f_.Dhes, "Dhes", ns);
    }
    // A failed product ends only this cycle. Its iteration is already counted, so repeated
    // failures still use up the budget.
    if (nodrgr != 0) return true;
    double eest = 0.0;
    for (int32_t k = 1; k <= ns; ++k) eest += f_.Dhes(k) * dir(k);
    const double dhesmax = abs_max(f_.Dhes, ns);
    if (tmi_.LONEGC >= 1) {
      doc_free(tmi_, {"NegCurve Iter", total_, "/", inner, " Eest=", eest,
                      " and DHesMax=", dhesmax});
    }
    // H*dir is practically zero, so the iteration would only reproduce the same direction.
    if (dhesmax < kEps52) {
      eming_ = std::min(eming_, dhesmax);
      return true;
    }
    if (eest < -tim_.Stol_Opt) {
      ++negatives;
      // A weak negative estimate must be confirmed by the next iteration unless there is only one
      // superbasic. With ns = 5, -0.01 waits for a second one in a row, while -0.5 is accepted at
      // once.
      if (negatives >= std::min(ns, 2) || eest < -0.3) {
        register_direction(eest);
        return false;
      }
    } else {
      negatives = 0;
    }
    // The shift must exceed the largest curvature for the most negative one to dominate. An
    // estimate of 3 gives EMax = 6: components of curvature 3 are then multiplied by 3, those of
    // curvature -1 by 7.
    if (2.0 * eest > emax_) {
      emax_ = 2.0 * eest;
      increases = 0;
    }
    // A positive estimate must fall about 2% below the cycle's best to count as progress. With
    // eminl = 1, 0.99 counts as an increase and 0.97 resets the counter. The fifth increase in a
    // row ends the cycle.
    if (eest >= kIncreaseFactor * eminl - std::max(emax_, 1.0) * tmi_.TinyTol) {
      ++increases;
      if (tmi_.LONEGC >= 1) doc_free(tmi_, {"Increases=", increases});
      if (increases > 4) return true;
    } else {
      increases = 0;
    }
    eminl = std::min(eminl, eest);
    eming_ = std::min(eming_, eest);
    if (tmi_.LONEGC >= 1) {
      doc_free(tmi_, {"EminL=", eminl, " EminG=", eming_, " EMax=", emax_});
    }
    for (int32_t k = 1; k <= ns; ++k) dir(k) = emax_ * dir(k) - f_.Dhes(k);
    // From stage 2 on, columns may sit at a bound, so the step is cut to the room left. At lower
    // bound 0 with upper bound 5, an entry of -3 becomes 0.
    if (stage >= 2) {
      for (int32_t k = 1; k <= ns; ++k) {
        const int32_t j = f_.Rgfr(k);
        const double lo = std::max(f_.Xmin(j) - f_.XSol(j), -100.0);
        const double hi = std::min(f_.Xmax(j) - f_.XSol(j), 100.0);
        dir(k) = std::clamp(dir(k), lo, hi);
      }
    }
    if (tmi_.LONEGC >= 3) {
      doc_free(tmi_, {"Before normalization"});
      pv_rvecf(tmi_, dir, "Dir", ns);
    }
    norm = two_norm(dir, ns);
    // Clamping can remove every component, and a new start is then needed.
    if (norm == 0.0) return true;
    for (int32_t k = 1; k <= ns; ++k) dir(k) /= norm;
    tim_.MaxDir = abs_max(dir, ns);
    if (tmi_.LONEGC >= 3) {
      doc_free(tmi_, {"After normalization with DirNorm=", norm});
      pv_rvecf(tmi_, dir, "Dir", ns);
    }
  }
  return true;
}

// Runs cycles until they have spent a common budget of two iterations per superbasic, at most 200:
// 30 superbasics get 60.
void NegCurveSearch::negiterate(int32_t stage) {
  const int32_t ns = tim_.NumSup;
  if (tmi_.LONEGC >= 1) {
    if (stage == 1) {
      doc_free(tmi_, {"NegIterate with", ns, " free superbasics."});
    } else if (stage == 2) {
      doc_free(tmi_, {"NegIterate with", ns,
                      " superbasics including those at bounds."});
    } else {
      doc_free(tmi_, {"NegIterate with all potential superbasics =", ns,
                      " and perturbations."});
    }
  }
  const int32_t budget = std::min(2 * ns, kMaxIterations);
  const int32_t limit = std::max(budget, 3);
  for (int32_t j = 1; j <= tim_.NumCol; ++j) f_.Dir(j) = 0.0;
  total_ = 0;
  for (int32_t c = 1; c <= kMaxCycles && total_ < budget; ++c) {
    if (!cycle(stage, limit, budget)) break;
  }
  if (tmi_.LONEGC >= 1) {
    doc_free(tmi_, {"NegCurve: Total number of iterations=", total_});
  }
}

// Tries free columns, then adds those at a bound, then repeats with differences. After a success
// NumSup keeps the trial count, because Dir is indexed by those positions.
void NegCurveSearch::run() {
  Talvex_User_Model& tum = *tmi_.TUM;
  tim_.ESize_Rhes = 0;
  tim_.Rhes_Age = 0;
  // rhes_diag adds QDiag |z|^2 to its result, which would hide negative curvature if it were not
  // zero.
  tim_.QDiag = 0.0;
  if (tmi_.LONEGC >= 1) {
    const int32_t mode = tim_.Src_Mode;
    doc_free(tmi_, {"Enter NegCurve: Src_Mode=",
                    search_mode_text(mode)});
  }
  if (tim_.Src_Mode != kSqpMode) {
    initializesqp(tmi_);
    if (stopping()) return;
  }
  // The base point of the directional derivatives.
  const Talvex_User_Model_F& uf = *tmi_.TUM_F;
  for (int32_t j = 1; j <= tum.NumVar; ++j) uf.XBase(j) = uf.Xusr(j);
  if (tmi_.LONEGC >= 1) {
    doc_free(tmi_, {"NegCurve: Original Superbasis with", tim_.NumSup,
                    " superbasics"});
  }
  const int32_t saved = tim_.NumSup;
  tim_.NegCurve_FD = tmi_.Has_2DLagr == 0 && !has_directional() ? 1 : 0;
  tim_.NumSup = 0;

  const double stol = tim_.Stol_Opt;
  for (int32_t k = 1; k <= tim_.NumCol; ++k) {
    const int32_t j = f_.Rgfr(k);
    if (std::fabs(f_.Rgra(k)) <= stol && f_.Xmin(j) < f_.XSol(j) &&
        f_.XSol(j) < f_.Xmax(j))
      add_candidate(k);
  }
  const int32_t n1 = tim_.NumSup;
  if (tmi_.LONEGC >= 1) {
    doc_free(tmi_, {"NegCurve: First superbasis with", n1,
                    " free superbasics selected with Stol_Opt=", stol});
  }
  if (n1 > 0) {
    initialize_hess(1, n1);
    negiterate(1);
    if (out_of_time_) tim_.NumSup = saved;
    if (tim_.NegCurveDir != 0 || stopping()) return;
  }
  for (int32_t k = n1 + 1; k <= tim_.NumCol; ++k) {
    const int32_t j = f_.Rgfr(k);
    // Fixed columns, with equal bounds, cannot move and are left out.
    if (std::fabs(f_.Rgra(k)) <= stol && f_.Xmin(j) < f_.Xmax(j))
      add_candidate(k);
  }
  const int32_t n2 = tim_.NumSup;
  if (tmi_.LONEGC >= 1) {
    doc_free(tmi_, {"NegCurve: Superbasis including candidates at bound has",
                    n2, " superbasics"});
  }
  if (n2 > n1) {
    initialize_hess(n1 + 1, n2);
    negiterate(2);
    if (out_of_time_) tim_.NumSup = saved;
    if (tim_.NegCurveDir != 0 || stopping()) return;
  }
  if (n2 == 0) return;
  // Worth trying only if exact products were used and the least estimate is close to zero or
  // below: with EMax = 4, under 4e-6.
  if (tim_.NegCurve_FD == 0 && eming_ < 1e-6 * emax_) {
    // Perturbations: every product from differences with the larger
    // difference constant.
    const int8_t hesval_ok = tim_.HesVal_OK;
    const HostRoutine lagr = tmi_.Callbacks[k2DDirLagr];
    const HostRoutine rows = tmi_.Callbacks[k2DDir];
    tim_.HesVal_OK = 0;
    tmi_.Callbacks[k2DDirLagr] = nullptr;
    tmi_.Callbacks[k2DDir] = nullptr;
    tim_.NegCurve_FD = 1;
    negiterate(3);
    // The saved state goes back before any return, as the callbacks belong to the model and are
    // used outside this search.
    tim_.HesVal_OK = hesval_ok;
    tmi_.Callbacks[k2DDirLagr] = lagr;
    tmi_.Callbacks[k2DDir] = rows;
    tim_.NegCurve_FD = 0;
    if (tim_.NegCurveDir != 0) return;
  }
  tim_.NumSup = saved;
}

}  // namespace

void negativecurvature(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // A skipped call returns before changing anything, so NegCurveDir keeps its earlier value.
  if (tim.Model_Type == 1 || tmi.TUM->LinearModel != 0 ||
      tmi.DONEGCURVE == 0 || tmi.TUM->TestLarge_Done != 0)
    return;
  const bool timed = tmi.LOCNPT >= 1;
  const double t0 = timed ? tvclck(tmi) : 0.0;
  NegCurveSearch search(tmi);
  search.run();
  // The search can end with difference mode still on, so it is switched off here for every
  // outcome.
  tim.NegCurve_FD = 0;
  if (timed) {
    ++tmi.CallCount[kCntNegCurve];
    tmi.TimeAcc[kTmNegCurve] += tvclck(tmi) - t0;
  }
}

// The sixth line search in a row without a positive step sets StopNegCurve. A positive step
// restarts the count but does not clear that flag.
void evalnegcurve(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.StepOpt <= 0.0) {
    ++tim.Cnt_NegCurve;
    if (tim.Cnt_NegCurve > 5) tim.StopNegCurve = 1;
  } else {
    tim.Cnt_NegCurve = 0;
  }
  if (tmi.LONEGC >= 1) {
    doc_free(tmi, {"After EvalNegCurve: StopNegCurve=", tim.StopNegCurve != 0,
                   " Cnt_NegCurve=", tim.Cnt_NegCurve,
                   " NumDegIter=", tim.NumDegIter});
  }
}

}  // namespace talvex
