// The objective of the internal model and its gradient: the distance
// objective of the linear-feasibility model, and the host's objective
// through the post-triangular rows, solved level by level for their pivot
// variables, with the adjoint elimination for the gradient.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "intusr/errreports.h"
#include "intusr/maps.h"
#include "intusr/transfers.h"
#include "lufactor/team.h"
#include "messages/messages.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace evaldetail;

namespace {

constexpr int64_t kWorkPerThread = 32768;  // counted elements per thread


bool usable_pivot(double pivot) { return pivot != 0.0 && std::isfinite(pivot); }

// What post position p is solved for: the pivot variable (a user column,
// or NumVar + row for a slack), its row and the pivot element.
struct PostPivotInfo {
  int32_t v;     // pivot variable
  int32_t r;     // user row
  double pivot;  // its element in row r (1 for a slack)
  bool slack;
};

PostPivotInfo post_pivot(const Talvex_Model_Info& tmi, int32_t p) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t c = tmi.TPI_F->PostPivot(p);
  if (c > tum.NumNz) {
    const int32_t r = c - tum.NumNz;
    return {tum.NumVar + r, r, 1.0, true};
  }
  return {f.Cnum(c), f.Rnum(c), f.RJac(f.JpC2R(c)), false};
}

// The distance of the linear-feasibility model: sum of squared relative
// distances of the point in user units from the reference values.
double distance_objective(const Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  double sum = 0.0;
  if (tim.Obj_Seq != 0) {
    for (int32_t j = 1; j <= tim.NumCol; ++j) {
      const double d = (t.XSol(j) * t.Cscl(j) - t.XIni(j)) / realsize(t.XIni(j));
      sum += d * d;
    }
  } else {
    for (int32_t k = 1; k <= tim.NumObjNz; ++k) {
      const int32_t j = t.ObjColI(k);
      const double d = (t.XSol(j) * t.Cscl(j) - t.XIni(k)) / realsize(t.XIni(k));
      sum += d * d;
    }
  }
  return sum;
}

// Its gradient by list position (or internal column).
void distance_gradient(const Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const bool all = tim.Obj_Seq != 0;
  const int32_t n = all ? tim.NumCol : tim.NumObjNz;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t j = all ? k : t.ObjColI(k);
    const double size = realsize(t.XIni(k));
    const double d = (t.XSol(j) * t.Cscl(j) - t.XIni(k)) / size;
    t.ObjNz(k) = 2.0 * d * t.Cscl(j) / size;
  }
}

// Rounding errors of solved post-triangular values that cannot move a later
// row's allowance, max(RTNWMI, its rounding), by more than this share of
// RTNWMI are not carried.
constexpr double kCarriedErrorFloor = 1e-3;

// The size of row r's terms at the presolved point (XPrep), 0 without it.
double presolved_rowsize(const Talvex_Model_Info& tmi, int32_t r) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  if (!f.XPrep.associated()) return 0.0;
  double size = 0.0;
  for (int32_t p = f.Stlr(r); p < f.Stlr(r + 1); ++p)
    size = std::max(size, std::fabs(f.XPrep(f.Rcnu(p)) * f.RJac(p)));
  return size;
}

// The solution of the post-triangular rows inside object_int: the step
// factor and the critical variable live for one call.
class PostTriangle {
 public:
  PostTriangle(Talvex_Model_Info& tmi, int32_t report, bool delivering)
      : tmi_(tmi), report_(report), delivering_(delivering) {}
  // A pivot was put within its derived bounds.
  bool settled() const { return settled_; }

  // Solve every evaluation level; false when the stop level was raised.
  bool solve_levels();
  // Solve user rows chain(1..n) in this order, each a level of its own, for
  // the pivot its row-wise element pivots(i) gives (0: the row's slack);
  // false when the stop level was raised.
  bool solve_chain(const IView& chain, const IView& pivots);
  double step_factor() const { return step_factor_; }
  int32_t critical_column() const { return crit_col_; }
  int32_t critical_row() const { return crit_row_; }
  double critical_value() const { return crit_value_; }
  // A failed level held a residual of magnitude RTMAXV or more, or a pivot
  // was solved to that magnitude.
  bool overflowed() const { return overflow_; }

 private:
  // How a level ends: solved, its evaluation failed, a pivot was unusable,
  // or the stop level was raised.
  enum class LevelEnd { kSolved, kFailed, kUnusable, kStopped };
  // Evaluate the rows of one level at the current point and solve them.
  LevelEnd solve_block(int32_t first, int32_t last);
  // The user row at level position pos, and what it is solved for.
  int32_t row_at(int32_t pos) const { return rows_(offset_ + pos); }
  PostPivotInfo pivot_at(int32_t pos) const;
  // Solve the rows of one level for their pivot variables; false when a
  // pivot is unusable.
  bool solve_level(int32_t first, int32_t last);
  // Whether a residual of the level's rows has magnitude RTMAXV or more.
  bool level_past_limit(int32_t first, int32_t last) const;
  // Solve a level whose residuals at the pivots' start values passed
  // RTMAXV; true when every pivot is usable and took a value within it.
  // Otherwise the pivots are back at their start values.
  bool solve_level_from_far(int32_t first, int32_t last);
  // Move pivot v from `from` to the nearest value within its derived bounds
  // when row r, solved for v at `solved`, holds there within its rounding;
  // true when v moved.
  bool settle_in_derived(int32_t r, int32_t v, double pivot, double from,
                         double solved);
  // Handle a pivot variable that left its bounds.
  void project_on_bound(int32_t r, int32_t v, double& delta, double old_value,
                        double pivot, double bound);

  // The rounding of row r's evaluation, and what the values solved earlier
  // carry into it.
  double row_rounding(int32_t r) const;
  double carried(int32_t r, int32_t skip) const;

  Talvex_Model_Info& tmi_;
  // The rows by position (row_at) and, for a chain, their pivot elements.
  IView rows_;
  int32_t offset_ = 0;
  IView chain_pivots_;
  bool chain_ = false;
  int32_t report_;
  // The point is the one the run delivers: pivots are settled within their
  // derived bounds. Not at the points a search tries, whose objective would
  // stop following the gradient where a pivot is held.
  bool delivering_;
  bool settled_ = false;
  // The rounding error of each pivot variable solved so far.
  std::unordered_map<int32_t, double> solved_error_;
  // The pivots' start values of a level solved from far residuals.
  std::vector<double> start_values_;
  double step_factor_ = 1.0;
  int32_t crit_col_ = 0;
  int32_t crit_row_ = 0;
  double crit_value_ = 0.0;
  bool overflow_ = false;
};

bool PostTriangle::solve_levels() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  rows_ = p.Order2Row;
  offset_ = tpi.LastDefRow;
  chain_ = false;
  clear_post(tmi_);
  for (int32_t level = 1; level <= tpi.NumPLevel; ++level) {
    const int32_t first = p.PLevelSt(level);
    const int32_t last = p.PLevelSt(level + 1) - 1;
    if (last < first) continue;
    const LevelEnd end = solve_block(first, last);
    if (end == LevelEnd::kStopped) return false;
    if (end == LevelEnd::kSolved) continue;
    if (end == LevelEnd::kFailed && sum64({tmi_.LOCON3, tmi_.LOONED}) > 0) {
      doc_free(tmi_, {"Error returned from Residual_Usr in "
                      "Block_of_PostTria at level",
                      level});
    }
    step_factor_ = -1.0;
    break;
  }
  return true;
}

bool PostTriangle::solve_chain(const IView& chain, const IView& pivots) {
  rows_ = chain;
  offset_ = 0;
  chain_pivots_ = pivots;
  chain_ = true;
  for (int32_t pos = 1; pos <= chain.size(); ++pos) {
    // A linear row solved for its slack leaves every other row as it is:
    // one whose terms are small is known to stay within the limit, and is
    // not evaluated (the objective that holds most columns would be, once
    // for every chain that reaches it).
    if (pivots(pos) == 0 && linear_row_within_limit(tmi_, chain(pos)))
      continue;
    const LevelEnd end = solve_block(pos, pos);
    if (end == LevelEnd::kStopped) return false;
    if (end != LevelEnd::kSolved) {
      step_factor_ = -1.0;
      break;
    }
  }
  return true;
}

PostPivotInfo PostTriangle::pivot_at(int32_t pos) const {
  if (!chain_) return post_pivot(tmi_, pos);
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const int32_t r = row_at(pos);
  const int32_t q = chain_pivots_(pos);
  if (q == 0) return {tmi_.TUM->NumVar + r, r, 1.0, true};
  return {f.Rcnu(q), r, f.RJac(q), false};
}

PostTriangle::LevelEnd PostTriangle::solve_block(int32_t first,
                                                 int32_t last) {
  const IView rows = sub_view(rows_, offset_ + first, last - first + 1);
  // The rows are evaluated with their pivots at start values of the
  // library's choosing, which need not be near the values that solve
  // them: a residual past RTMAXV there fails the level only when the
  // solved pivots pass it too. Rows the host fails keep these zeros.
  for (int32_t i = 1; i <= rows.size(); ++i) tmi_.TUM_F->Gres(rows(i)) = 0.0;
  const int32_t kept_own = tmi_.OwnTrialPoint;
  tmi_.OwnTrialPoint = 1;
  residual_usr(tmi_, rows, rows.size(), 1);
  tmi_.OwnTrialPoint = kept_own;
  if (tmi_.StopLevel != 0) return LevelEnd::kStopped;
  if (tmi_.Eval_Failed != 0 && level_past_limit(first, last)) {
    tmi_.Eval_Failed = 0;
    if (solve_level_from_far(first, last)) return LevelEnd::kSolved;
    // The level fails: its rows at the start values get the reaction of
    // the evaluation the caller asked for.
    residual_usr(tmi_, rows, rows.size(), 1);
    if (tmi_.StopLevel != 0) return LevelEnd::kStopped;
    tmi_.Eval_Failed = 1;
  }
  if (tmi_.Eval_Failed != 0) {
    for (int32_t pos = first; pos <= last; ++pos)
      if (std::fabs(tmi_.TUM_F->Gres(row_at(pos))) >= tmi_.RTMAXV)
        overflow_ = true;
    return LevelEnd::kFailed;
  }
  if (!solve_level(first, last)) return LevelEnd::kUnusable;
  if (tmi_.StopLevel != 0) return LevelEnd::kStopped;
  return LevelEnd::kSolved;
}

bool PostTriangle::level_past_limit(int32_t first, int32_t last) const {
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  for (int32_t pos = first; pos <= last; ++pos)
    if (std::fabs(f.Gres(row_at(pos))) >= tmi_.RTMAXV) return true;
  return false;
}

bool PostTriangle::solve_level_from_far(int32_t first, int32_t last) {
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  start_values_.clear();
  for (int32_t pos = first; pos <= last; ++pos) {
    const PostPivotInfo piv = pivot_at(pos);
    if (!usable_pivot(piv.pivot)) return false;
    start_values_.push_back(f.Xusr(piv.v));
  }
  solve_level(first, last);
  bool within = true;
  // A pivot kept at its start value by a bound leaves its row's residual.
  for (int32_t pos = first; pos <= last && within; ++pos)
    within = std::fabs(f.Xusr(pivot_at(pos).v)) < tmi_.RTMAXV &&
             std::fabs(f.Gres(row_at(pos))) < tmi_.RTMAXV;
  if (within) return true;
  for (int32_t pos = first; pos <= last; ++pos)
    f.Xusr(pivot_at(pos).v) = start_values_[pos - first];
  return false;
}

bool PostTriangle::solve_level(int32_t first, int32_t last) {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const int32_t num_var = tmi_.TUM->NumVar;
  const int32_t last_def = offset_;
  for (int32_t pos = first; pos <= last; ++pos) {
    const int32_t r = row_at(pos);
    if (f.Gres(r) == 0.0) continue;
    const PostPivotInfo piv = pivot_at(pos);
    if (!usable_pivot(piv.pivot)) {
      // The row cannot be solved for its variable: a failed evaluation.
      tmi_.Eval_Failed = 1;
      if (report_ != 0 && next_report(tmi_) == ReportTurn::kSend) {
        reportjacobianerror_usr(tmi_, piv.v, r,
                                "Pivot of a post-triangular variable is zero "
                                "or NaN");
      }
      return false;
    }
    const double old_value = f.Xusr(piv.v);
    const PostStep step =
        post_pivot_step(tmi_, old_value, f.Gres(r), piv.pivot);
    double delta = -step.change;
    f.Gres(r) = 0.0;
    f.Xusr(piv.v) = step.value;
    if (step.past_limit) overflow_ = true;
    if (f.Xusr(piv.v) > f.Xmax(piv.v)) {
      project_on_bound(r, piv.v, delta, old_value, piv.pivot, f.Xmax(piv.v));
    } else if (f.Xusr(piv.v) < f.Xmin(piv.v)) {
      project_on_bound(r, piv.v, delta, old_value, piv.pivot, f.Xmin(piv.v));
    } else if (delivering_ &&
               settle_in_derived(r, piv.v, piv.pivot, step.value, step.value)) {
      delta = f.Xusr(piv.v) - old_value;
      settled_ = true;
    }
    if (piv.v > num_var) continue;
    // Later rows of the level that use v follow its move.
    double largest = 0.0;
    for (int32_t k = f.Stcl(piv.v); k < f.Stcl(piv.v + 1); ++k) {
      const int32_t row = f.Rnum(k);
      const int32_t q = p.Row2Order(row) - last_def;
      const double a = f.RJac(f.JpC2R(k));
      largest = std::max(largest, std::fabs(a));
      if (!chain_ && q > pos && q <= last) f.Gres(row) += a * delta;
    }
    // v's rounding error is kept only where it can weigh in a later row's
    // allowance; on rows of ordinary size nothing is kept and the solve of
    // the rows stores and looks up nothing.
    const double err =
        (row_rounding(r) + carried(r, piv.v)) / std::abs(piv.pivot);
    if (err * largest > kCarriedErrorFloor * tmi_.RTNWMI)
      solved_error_[piv.v] = err;
  }
  return true;
}

double PostTriangle::row_rounding(int32_t r) const {
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const int32_t terms = f.Stlr(r + 1) - f.Stlr(r) + 2;
  const double size = std::max(rowsize(tmi_, r), presolved_rowsize(tmi_, r));
  return 4.0 * terms * terms * tmi_.MachEps * size;
}

double PostTriangle::carried(int32_t r, int32_t skip) const {
  if (solved_error_.empty()) return 0.0;
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  double err = 0.0;
  for (int32_t q = f.Stlr(r); q < f.Stlr(r + 1); ++q) {
    const int32_t c = f.Rcnu(q);
    if (c == skip) continue;
    const auto it = solved_error_.find(c);
    if (it != solved_error_.end()) err += std::abs(f.RJac(q)) * it->second;
  }
  return err;
}

void PostTriangle::project_on_bound(int32_t r, int32_t v, double& delta,
                                    double old_value, double pivot,
                                    double bound) {
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const double rest = (bound - f.Xusr(v)) * pivot;
  if (report_ != 0) f.Gres(r) = rest;
  // A row with large terms leaves a residual far above RTNWMI from rounding
  // alone, in its own evaluation and in the bounds the presolve derived
  // through it: a pivot within that rounding of its bound is on the bound.
  // The presolve measured that rounding at its own point (XPrep), where the
  // row's terms may have been larger than they are now.
  // Values solved before from rows with large terms carry their rounding
  // into this row.
  const double rounding = row_rounding(r) + carried(r, v);
  // A residual within the row's feasibility measure leaves a row the
  // solution reports as holding. The pivot's bound rests on the rows of
  // the model, which hold within their own tolerance, and through a chain
  // of rows with small elements that tolerance grows: the measure is that
  // of the triangular rows, TOL_FEAS_TRIA times the row's size.
  const double feasible = tmi_.RTNWTR * rowsize(tmi_, r);
  if (std::abs(rest) > std::max({tmi_.RTNWMI, rounding, feasible})) {
    const double fraction = (bound - old_value) / delta;
    if (step_factor_ > fraction) {
      step_factor_ = fraction;
      crit_col_ = v;
      crit_row_ = r;
      crit_value_ = f.Xusr(v);
    }
    if (report_ != 0) {
      f.Xusr(v) = bound;
      delta = bound - old_value;
    } else {
      // v keeps its old value, and the row its residual there: a row value
      // delivered from it is the row's value at the point.
      f.Gres(r) = -delta * pivot;
      f.Xusr(v) = old_value;
      delta = 0.0;
    }
  } else {
    // The row holds within its rounding anywhere between the solved value
    // and the bound: where that range reaches into the column's derived
    // bounds, v takes the nearest value there.
    const double solved = f.Xusr(v);
    f.Xusr(v) = bound;
    settle_in_derived(r, v, pivot, bound, solved);
    f.Gres(r) = 0.0;
  }
}

bool PostTriangle::settle_in_derived(int32_t r, int32_t v, double pivot,
                                     double from, double solved) {
  // A bound implied by a one-column row the presolve removed, or passed on
  // through a two-column row, lives only in the derived bounds. A row with
  // large terms over a small pivot can solve v past them by its rounding
  // alone, and a later row that divides by a small pivot again turns that
  // into a value far past the bounds it was derived from.
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  if (v > tmi_.TUM->NumVar || v > p.DMin.size() || v > p.DMax.size())
    return false;
  const double lower = std::max(f.Xmin(v), p.DMin(v));
  const double upper = std::min(f.Xmax(v), p.DMax(v));
  const double inside = std::min(std::max(from, lower), upper);
  if (inside == f.Xusr(v)) return false;
  const double rounding = row_rounding(r) + carried(r, v);
  if (std::abs((inside - solved) * pivot) > std::max(tmi_.RTNWMI, rounding))
    return false;
  f.Xusr(v) = inside;
  return true;
}

// Padded 80-character texts of the reports on the critical variable.
void report_critical(Talvex_Model_Info& tmi, int32_t col,
                     const char* slack_text, const char* column_text) {
  const int32_t num_var = tmi.TUM->NumVar;
  if (col > num_var) {
    reportrowerror_usr(tmi, col - num_var, slack_text);
  } else {
    reportcolumnerror_usr(tmi, col, column_text);
  }
}

// One elimination step of the backward pass at post position p.
void eliminate_step(const Talvex_Model_Info& tmi, const PostPivotInfo& piv) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const double lambda = f.Xmrg(piv.v);
  if (lambda == 0.0) return;
  const double mu = lambda / piv.pivot;
  for (int32_t q = f.Stlr(piv.r); q < f.Stlr(piv.r + 1); ++q)
    f.Xmrg(f.Rcnu(q)) -= f.RJac(q) * mu;
  if (piv.slack) {
    f.Xmrg(piv.v) = -mu;
  } else {
    f.Xmrg(tmi.TUM->NumVar + piv.r) -= mu;
    f.Xmrg(piv.v) = 0.0;
  }
}

// The backward pass over one elimination level, threaded when the level
// carries enough work.
void eliminate_level(Talvex_Model_Info& tmi, int32_t level) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t first = p.PLevelLSt(level);
  const int32_t last = p.PLevelLSt(level + 1) - 1;
  if (last < first) return;
  const int32_t n = last - first + 1;
  int64_t work = 0;
  for (int32_t pos = first; pos <= last; ++pos) {
    const PostPivotInfo piv = post_pivot(tmi, pos);
    const int32_t len = piv.slack ? 0 : f.Stlr(piv.r + 1) - f.Stlr(piv.r);
    f.HelpI(pos - first + 1) = len;
    work += len;
  }
  if (tmi.WRTPAR != 0) {
    doc_free(tmi, {"At level=", level, " L1=", first, " L2=", last,
                   ", NumNz=", work});
  }
  const int64_t per_col = work / std::max(1, tmi.TIM->NumCol) / 2;
  const int64_t want = std::max<int64_t>(
      1, std::min({static_cast<int64_t>(tmi.ThreadC), static_cast<int64_t>(n),
                   work / kWorkPerThread, per_col}));
  const int32_t parts =
      static_cast<int32_t>(std::min<int64_t>(want, tum.JacR.NumThread));
  balancethreads(tmi, n, work, sub_view(f.HelpI, 1, n), parts, "DObject_Int");
  const int32_t blocks = tmi.NumThread;
  if (blocks < 2) {
    for (int32_t pos = first; pos <= last; ++pos)
      eliminate_step(tmi, post_pivot(tmi, pos));
    return;
  }
  const int32_t team = std::max(1, std::min(tmi.ThreadS, blocks));
  if (tmi.WRTPAR != 0) printpar(tmi, "DObject_Int_A", team);
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  double* jac_r = tum.JacR.Data;
  const int64_t stride = tum.JacR.Offset;
  // Each block accumulates its rows' contributions into its own part of
  // JacR; Xmrg is only read inside the region.
  static_loop(team, 1, blocks, [&](int32_t b) {
    double* part = jac_r + stride * (b - 1) - 1;
    for (int32_t k = th_start(b); k <= th_end(b); ++k) {
      const PostPivotInfo piv = post_pivot(tmi, first + k - 1);
      const double lambda = f.Xmrg(piv.v);
      if (lambda == 0.0) continue;
      const double mu = lambda / piv.pivot;
      for (int32_t q = f.Stlr(piv.r); q < f.Stlr(piv.r + 1); ++q)
        part[f.Rcnu(q)] -= f.RJac(q) * mu;
    }
  });
  combinethreads(tmi, tum.JacR, f.JacR, blocks);
  // The closing of each step uses the value of its pivot before the level's
  // updates; an element pivot ends at 0 whatever the level added to it.
  const int32_t num_var = tum.NumVar;
  for (int32_t pos = first; pos <= last; ++pos) {
    const PostPivotInfo piv = post_pivot(tmi, pos);
    const double lambda = f.Xmrg(piv.v);
    if (piv.slack) {
      f.Xmrg(piv.v) = -(lambda / piv.pivot);
    } else {
      if (lambda != 0.0) f.Xmrg(num_var + piv.r) -= lambda / piv.pivot;
      f.Xmrg(piv.v) = 0.0;
      f.JacR(piv.v) = 0.0;
    }
  }
  for (int32_t j = 1; j <= num_var; ++j) {
    f.Xmrg(j) += f.JacR(j);
    f.JacR(j) = 0.0;
  }
}

// Zero every part of JacR (the derivative series leaves host values in it).
void clear_all_parts(Rvec& v) {
  std::fill(v.Data, v.Data + v.TotalLength, 0.0);
}

}  // namespace

double object_int(Talvex_Model_Info& tmi, double& step_factor, int32_t report,
                  bool* settled) {
  step_factor = 1.0;
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Model_Type == 1) return distance_objective(tmi);
  const int32_t kept_context = tmi.Eval_Context;
  const double kept_sum = tim.Res_AbsSum;
  const double kept_max = tim.Res_AbsMax;
  const int32_t kept_failed = tmi.Eval_Failed;
  tmi.Eval_Failed = 0;
  if (tmi.Eval_Context != 7) tmi.Eval_Context = 6;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.Return_Code == 0 && tim.NumRow == 0 && tim.NumCol >= 1)
    update_xusr(tmi);
  PostTriangle post(tmi, report, settled != nullptr);
  bool reached_end = tmi.StopLevel == 0;
  if (reached_end && tpi.NumPostRow >= 1) reached_end = post.solve_levels();
  step_factor = post.step_factor();
  if (settled != nullptr && post.settled()) *settled = true;
  if (reached_end && tmi.StopLevel == 0) {
    const bool square = tmi.LSSQRS != 0;
    if (step_factor < 0.0) {
      if (report != 0 && tmi.Func_Error_Stop == 0) {
        tmi.IntStat = 10;
        if (kept_failed == 0) {
          tvnmsg(tmi, 3040, 0.0, 0.0, 0, 0, true, false);
          tvnmsg(tmi, 1011, 0.0, 0.0, 0, 0, false, true);
        }
        tmi.Eval_Failed = 1;
        tmi.Func_Error_Stop = 1;
        tmi.raise_stop(94);
        return 0.0;
      }
    } else if (step_factor < 1.0 && !square) {
      if (report != 0) {
        tmi.IntStat = 12;
        const int32_t before = tmi.StopLevel;
        report_critical(tmi, post.critical_column(),
                        "Free slack becomes too large",
                        "Free variable becomes too large");
        if (tmi.StopLevel != before) return 0.0;
        tvnmsg(tmi, 2125, tmi.RTMAXV, post.critical_value(), 0, 0, true,
               false);
        tvnmsg(tmi, 1004, 0.0, 0.0, 0, 0, false, true);
      }
    } else if (step_factor < 1.0) {
      tmi.IntStat = 15;
      tim.Res_AbsMax = std::abs(tmi.TUM_F->Gres(post.critical_row()));
      tvnmsg(tmi, 2139, 0.0, 0.0, 0, 0, true, true);
      const int32_t before = tmi.StopLevel;
      report_critical(tmi, post.critical_column(),
                      "The slack tries to exceed its bound.",
                      "The variable tries to exceed its bound.");
      if (tmi.StopLevel != before) return 0.0;
    } else {
      tim.Res_AbsSum = kept_sum;
      tim.Res_AbsMax = kept_max;
    }
  }
  const double value = objective_value(tmi);
  tmi.Eval_Context = kept_context;
  return value;
}

PostStep post_pivot_step(const Talvex_Model_Info& tmi, double old_value,
                         double g, double pivot) {
  const double d = g / pivot;
  const double value = old_value - d;
  // A pivot solved to LIM_VARIABLE or beyond has no finite value: the row
  // cannot be solved at this point, whatever bound the pivot has.
  return {value, d, std::fabs(value) >= tmi.RTMAXV};
}

bool in_post_rows(const Talvex_Model_Info& tmi, int32_t col) {
  if (tmi.TPI->NumPostRow < 1) return false;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t first_post = tmi.TUM->NumCon - tmi.TPI->NumPostRow;
  const int32_t uc = i2ucol(tmi, col);
  for (int32_t k = u.Stcl(uc); k < u.Stcl(uc + 1); ++k)
    if (tmi.TPI_F->Row2Order(u.Rnum(k)) > first_post) return true;
  return false;
}

// The objective value read from the user point.
double objective_value(const Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  if (tum.NegDir == 0) return 0.0;
  const double sign = tum.ObjRow != 0 ? -tum.NegDir : tum.NegDir;
  return sign * tmi.TUM_F->Xusr(tum.ObjCol);
}

PostRowsKept::PostRowsKept(Talvex_Model_Info& tmi)
    : tmi_(tmi),
      ignore_error_(tmi.IgnoreError),
      eval_failed_(tmi.Eval_Failed),
      eval_context_(tmi.Eval_Context) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t num_var = tmi.TUM->NumVar;
  values_.reserve(static_cast<size_t>(std::max(0, tpi.NumPostCol)) +
                  3 * static_cast<size_t>(std::max(0, tpi.NumPostRow)));
  for (int32_t q = 1; q <= tpi.NumPostCol; ++q)
    values_.push_back(f.Xusr(p.Order2Col(tpi.LastDefCol + q)));
  for (int32_t q = 1; q <= tpi.NumPostRow; ++q) {
    const int32_t r = p.Order2Row(tpi.LastDefRow + q);
    values_.push_back(f.Xusr(num_var + r));
    values_.push_back(f.Gres(r));
    values_.push_back(f.Fval(r));
  }
}

void PostRowsKept::values_back() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& f = *tmi_.TUM_F;
  const int32_t num_var = tmi_.TUM->NumVar;
  size_t k = 0;
  for (int32_t q = 1; q <= tpi.NumPostCol; ++q)
    f.Xusr(p.Order2Col(tpi.LastDefCol + q)) = values_[k++];
  for (int32_t q = 1; q <= tpi.NumPostRow; ++q) {
    const int32_t r = p.Order2Row(tpi.LastDefRow + q);
    f.Xusr(num_var + r) = values_[k++];
    f.Gres(r) = values_[k++];
    f.Fval(r) = values_[k++];
  }
}

void PostRowsKept::flags_back() {
  tmi_.IgnoreError = ignore_error_;
  tmi_.Eval_Failed = eval_failed_;
  tmi_.Eval_Context = eval_context_;
}

bool post_rows_evaluate(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (tpi.NumPostRow < 1 || tmi.TIM->Model_Type == 1 || tmi.StopLevel != 0)
    return true;
  // The solve writes the post columns, slacks and rows: they are put back.
  PostRowsKept kept(tmi);
  // A level whose values the host failed keeps these zeros.
  for (int32_t q = 1; q <= tpi.NumPostRow; ++q)
    tmi.TUM_F->Gres(p.Order2Row(tpi.LastDefRow + q)) = 0.0;
  tmi.IgnoreError = 1;
  tmi.Eval_Failed = 0;
  if (tmi.Eval_Context != 7) tmi.Eval_Context = 6;
  PostTriangle post(tmi, 0, false);
  post.solve_levels();
  const bool finite = !post.overflowed();
  kept.flags_back();
  kept.values_back();
  return finite;
}

bool post_chain_past_limit(Talvex_Model_Info& tmi, const IView& chain,
                           const IView& pivots) {
  PostTriangle post(tmi, 0, false);
  post.solve_chain(chain, pivots);
  return post.overflowed();
}

void dobject_int(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Model_Type == 1) {
    distance_gradient(tmi);
    return;
  }
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  init_testlarge(tmi);
  tmi.Eval_Context = 6;
  const int32_t num_post = tpi.NumPostRow;
  deriv_usr(tmi, sub_view(p.Order2Row, tum.NumCon - num_post + 1, num_post),
            num_post);
  if (tmi.StopLevel != 0 || tmi.Eval_Failed != 0 || tmi.Func_Error_Stop != 0)
    return;
  const bool timed = tmi.LORHES > 0;
  const double t_start = timed ? tvclck(tmi) : 0.0;
  if (tum.Do_TestLarge != 0 && tum.DiffRow > 0) {
    if (tum.SaveVecObj.Storage == nullptr) {
      allocate_rvec(tmi, tum::SaveVecObj, std::max(1, tum.MaxRowLen));
      if (tmi.StopLevel != 0) return;
    }
    use_testlarge(tmi, tum.SavedRowObj, tum.SavedColObj, tum.SameJacCountObj,
                  f.SaveVecObj, true);
  }
  tmi.Eval_Context = 8;
  if (tum.NegDir == 0 || tim.ObjGradFixed != 0) return;
  // The new derivatives must allow the elimination: an unusable pivot is a
  // failed derivative evaluation and no gradient is formed.
  for (int32_t pos = 1; pos <= num_post; ++pos) {
    const PostPivotInfo piv = post_pivot(tmi, pos);
    if (usable_pivot(piv.pivot)) continue;
    tmi.Eval_Failed = 1;
    if (next_report(tmi) == ReportTurn::kSend) {
      reportjacobianerror_usr(tmi, piv.v, piv.r,
                              "Pivot of a post-triangular variable is zero "
                              "or NaN");
    }
    return;
  }
  const int32_t num_var = tum.NumVar;
  if (num_post < (num_var + tum.NumCon) / 5) {
    for (int32_t pos = 1; pos <= num_post; ++pos) {
      const PostPivotInfo piv = post_pivot(tmi, pos);
      f.Xmrg(num_var + piv.r) = 0.0;
      if (!piv.slack) f.Xmrg(piv.v) = 0.0;
    }
  } else {
    clear_rvec(tmi, tum.Xmrg);
  }
  f.Xmrg(tum.ObjCol) = tum.ObjRow != 0 ? -tum.NegDir : tum.NegDir;
  const bool sequential = tmi.ThreadC < 2 || num_post <= 10 * tpi.NumPlevelL ||
                          tpi.NumPostNZ <= 10 * num_var;
  if (sequential) {
    if (tmi.WRTPAR != 0) {
      doc_free(tmi, {"Running Dobject_Int loop sequentially. NumPostRow=",
                     num_post});
    }
    for (int32_t pos = num_post; pos >= 1; --pos)
      eliminate_step(tmi, post_pivot(tmi, pos));
  } else {
    if (tmi.WRTPAR != 0) doc_free(tmi, {"Running Dobject_Int loop in parallel."});
    clear_all_parts(tum.JacR);
    for (int32_t level = tpi.NumPlevelL; level >= 1; --level)
      eliminate_level(tmi, level);
  }
  if (tpi.NumDef > 0) {
    int64_t work = 0;
    eliminatedefdual(tmi, f.Xmrg, work);
  }
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const bool in_order = tpi.PrimalSequential != 0;
  const int32_t pre = tpi.NumPreCol;
  if (tim.Obj_Seq == 0) {
    for (int32_t k = 1; k <= tim.NumObjNz; ++k) {
      const int32_t j = t.ObjColI(k);
      // Sequential columns say nothing of the rows: the slack of an
      // objective row is always found through its user number.
      const int32_t u = in_order && j <= tim.NumCol ? pre + j : t.ObjColU(k);
      t.ObjNz(k) = t.Cscl(j) * f.Xmrg(u);
      f.Xmrg(u) = 0.0;
    }
  } else {
    for (int32_t j = 1; j <= tim.NumCol; ++j) {
      const int32_t u = in_order ? pre + j : p.Order2Col(pre + j);
      t.ObjNz(j) = f.Xmrg(u) * t.Cscl(j);
      f.Xmrg(u) = 0.0;
    }
  }
  if (timed) {
    ++tmi.CallCount[kCntDObjec];
    tmi.TimeAcc[kTmDObjec] += tvclck(tmi) - t_start;
  }
}

}  // namespace talvex
