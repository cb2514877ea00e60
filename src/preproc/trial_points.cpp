// Evaluations of one row for the presolve: at the current point, with one
// variable at a trial value (failures read as a residual of a chosen sign,
// or retried towards a centre point), the saved point of a row and its
// restore, and the log-linear midpoint of two values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "constr/constr.h"
#include "preproc/presolve_state.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Rows evaluated at trial points with errors tolerated: their residuals
// and values and the evaluation flags are put back at the end of scope.
class TrialRows {
 public:
  TrialRows(Talvex_Model_Info& tmi, const std::vector<int32_t>& rows)
      : tmi_(tmi), rows_(rows), ignore_(tmi.IgnoreError),
        failed_(tmi.Eval_Failed) {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    kept_.reserve(2 * rows.size());
    for (const int32_t r : rows) {
      kept_.push_back(u.Gres(r));
      kept_.push_back(u.Fval(r));
    }
    tmi.IgnoreError = 1;
  }
  TrialRows(const TrialRows&) = delete;
  TrialRows& operator=(const TrialRows&) = delete;
  ~TrialRows() {
    Talvex_User_Model_F& u = *tmi_.TUM_F;
    tmi_.IgnoreError = ignore_;
    tmi_.Eval_Failed = failed_;
    size_t k = 0;
    for (const int32_t r : rows_) {
      u.Gres(r) = kept_[k++];
      u.Fval(r) = kept_[k++];
    }
  }

 private:
  Talvex_Model_Info& tmi_;
  const std::vector<int32_t> rows_;
  const int32_t ignore_, failed_;
  std::vector<double> kept_;
};

}  // namespace

bool PresolveState::evalrow(int32_t row, bool& value_ok) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  p.IWorkR(1) = row;
  residual_usr(tmi, p.IWorkR, 1, 1);
  value_ok = false;
  if (tmi.StopLevel != 0) return false;
  if (tmi.Eval_Failed != 0) return true;
  value_ok = true;
  if (tmi.TUM_F->Func(row) != 0) {
    if (tmi.LOTRIA >= 5)
      doc_free(tmi, {"Computing derivatives of row", row - tmi.IndexShift});
    deriv_usr(tmi, p.IWorkR, 1);
    if (tmi.StopLevel != 0) return false;
  }
  return true;
}

void PresolveState::chargeeval(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  p.EstWork(row) += 10 * p.Rcnt(row);
}

void PresolveState::evalbase(int32_t row) {
  if (tmi.LOTRIA >= 5)
    doc_free(tmi,
             {"Computing residual of row", row - tmi.IndexShift, "as base"});
  settlefarrow(row);
  bool value_ok = false;
  if (!evalrow(row, value_ok) || !value_ok) return;
  chargeeval(row);
}

double PresolveState::linearresidual(int32_t row) const {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  double g = u.Fval(row) - u.Rhsv(row) + u.Xusr(tmi.TUM->NumVar + row);
  for (int32_t q = u.Stlr(row); q < u.Stlr(row) + u.Lnlr(row); ++q)
    g += u.RJac(q) * u.Xusr(u.Rcnu(q));
  return g;
}

void PresolveState::settlefarrow(int32_t row) {
  // The host's point has every row below RTMAXV, so a linear row beyond it
  // here lost the cancellation of its large terms to a value the presolve
  // moved (a column taken into a new bound or fixed while another stayed at
  // its far start). Only rows the host does not evaluate are looked at, so
  // the check calls nobody.
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  if (u.Func(row) != 0 || tmi.FVFORALL != 0) return;
  const double g = linearresidual(row);
  if (!residual_past_limit(tmi, row, g) || !std::isfinite(g)) return;
  // Candidates: the free columns of the row, largest term first.
  std::vector<std::pair<double, int32_t>> terms;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = u.Cnum(e);
    const double a = u.RJac(u.JpC2R(e));
    if (p.FixedCol(c) != 0 || a == 0.0) continue;
    terms.emplace_back(-std::abs(a * u.Xusr(c)), e);
  }
  std::sort(terms.begin(), terms.end());
  for (const auto& [size, e] : terms) {
    const int32_t c = u.Cnum(e);
    const double kept = u.Xusr(c);
    double x = kept - g / u.RJac(u.JpC2R(e));
    x = std::min(std::max(x, p.DMin(c)), p.DMax(c));
    if (!(x != kept)) continue;
    u.Xusr(c) = x;
    const double settled = linearresidual(row);
    if (std::isfinite(settled) && !residual_past_limit(tmi, row, settled) &&
        otherrowsfinite(c, row)) {
      if (tmi.LOBNDT >= 2) {
        FmtText line;
        line.text("Equation").i(row - tmi.IndexShift, 8)
            .text(" changes the current value of variable")
            .i(c - tmi.IndexShift, 8).text(" from").e(kept, 18, 10, 1)
            .text(" to").x(7).e(x, 18, 10, 1)
            .put_work(tmi);
        tv2doc(tmi, 1);
      }
      return;
    }
    u.Xusr(c) = kept;
    if (tmi.StopLevel != 0) return;
  }
}

bool PresolveState::otherrowsfinite(int32_t col, int32_t row) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  std::vector<int32_t> rows;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e)
    if (u.Rnum(e) != row) rows.push_back(u.Rnum(e));
  if (rows.empty()) return true;
  // The rows keep the values of their last evaluation, as after any other
  // move of a value.
  IView list;
  list.set(rows.data(), static_cast<int32_t>(rows.size()));
  return own_point(tmi, list, list.n, false, false) == OwnPoint::kWithin;
}

void PresolveState::savepoint(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t m = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    ++m;
    p.BasePoint(m) = u.Xusr(u.Cnum(e));
    p.BaseJac(m) = u.RJac(u.JpC2R(e));
  }
}

void PresolveState::restorepoint(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  bool clipped = false;
  int32_t m = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    ++m;
    const int32_t c = u.Cnum(e);
    const double saved = p.BasePoint(m);
    // Bounds tightened since the save move the value inside them.
    double x = saved;
    if (!(x >= p.DMin(c))) x = p.DMin(c);
    if (x > p.DMax(c)) x = p.DMax(c);
    u.Xusr(c) = x;
    u.RJac(u.JpC2R(e)) = p.BaseJac(m);
    if (x != saved) clipped = true;
  }
  if (clipped) evalbase(row);
}

bool PresolveState::rowatinfinity(int32_t row) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e))
    if (std::fabs(u.Xusr(u.Cnum(e))) >= tmi.RTMAXV) return true;
  return false;
}

OwnPoint PresolveState::columnrows(int32_t j, bool keep) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // The column's own stretch of the row numbers: IWorkR is not free here,
  // the row processors walk their class lists there.
  const int32_t count = u.Stcl(j + 1) - u.Stcl(j);
  return own_point(tmi, sub_view(u.Rnum, u.Stcl(j), count), count, false, keep);
}

bool PresolveState::columnrowsfinite(int32_t j) {
  // The rows hold their values at the point only where they take it.
  return columnrows(j, true) == OwnPoint::kWithin;
}

bool PresolveState::postpivotfinite(int32_t row, int32_t col) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t m = tmi.TUM->NumCon;
  double pivot = 0.0;
  // The rows of col placed after the model, evaluated once col is solved.
  std::vector<int32_t> rows;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t r = u.Rnum(e);
    if (r == row) {
      pivot = u.RJac(u.JpC2R(e));
    } else if (p.Row2Order(r) > m - tpi.NumPostRow) {
      rows.push_back(r);
    }
  }
  if (!(std::abs(pivot) >= tmi.RTPIVA)) return true;
  const double kept_x = u.Xusr(col);
  rows.push_back(row);
  const TrialRows trial(tmi, rows);
  rows.pop_back();
  int32_t one = row;
  IView list;
  list.set(&one, 1);
  residual_usr(tmi, list, 1, 1);
  bool finite = true;
  const double solved = u.Xusr(col) - u.Gres(row) / pivot;
  // A value past col's own bounds is not taken by the solve.
  // Only a move beyond the size of the point (a column solved at a far
  // start) is evaluated: the rows placed after the model, among them the
  // objective that holds most columns, would otherwise be evaluated once
  // for every post row, a cost that grows with the square of the model.
  const bool far = far_move(u.Xusr(col), solved);
  const bool evaluated = tmi.StopLevel == 0 && tmi.Eval_Failed == 0;
  if (evaluated && ((solved <= -tmi.RTMAXV && u.Xmin(col) <= -tmi.RTMAXV) ||
                    (solved >= tmi.RTMAXV && u.Xmax(col) >= tmi.RTMAXV))) {
    // Solved past LIM_VARIABLE on a side its bound leaves open, col has no
    // value there: the model's other columns get no bound that keeps it
    // within the limit, so the row stays in the model.
    finite = false;
  } else if (far && evaluated && !rows.empty() &&
             solved >= u.Xmin(col) && solved <= u.Xmax(col)) {
    finite = postchainfinite(col, solved, rows);
  }
  u.Xusr(col) = kept_x;
  return finite;
}

int32_t PresolveState::postrowpivot(int32_t row) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  const int32_t kind = p.PstActionList(tmi.TUM->NumCon + 1 - p.Row2Order(row));
  if (kind != kPostTria && kind != kPostEQ2) return 0;
  // A row's pivot is placed after the model together with it; any other
  // column of the row placed there belongs to a row placed later, at a
  // lower position.
  int32_t pivot = 0, highest = n - tmi.TPI->NumPostCol;
  for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) {
    const int32_t c = u.Rcnu(q);
    if (c >= 1 && c <= n && p.Col2Order(c) > highest) {
      highest = p.Col2Order(c);
      pivot = q;
    }
  }
  return pivot;
}

bool PresolveState::postchainfinite(int32_t col, double x,
                                    const std::vector<int32_t>& rows) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // The rows to evaluate, in the order of their positions: those of col,
  // and those of every column a row among them is solved for. A row is
  // solved before the rows placed ahead of it, which hold its pivot.
  std::vector<int32_t> chain;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> next;
  for (const int32_t r : rows) next.push(p.Row2Order(r));
  int32_t last = 0;
  while (!next.empty()) {
    const int32_t pos = next.top();
    next.pop();
    if (pos == last) continue;
    last = pos;
    const int32_t r = p.Order2Row(pos);
    chain.push_back(r);
    const int32_t q = postrowpivot(r);
    if (q == 0) continue;
    const int32_t c = u.Rcnu(q);
    for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
      const int32_t later = p.Row2Order(u.Rnum(e));
      if (later > pos) next.push(later);
    }
  }
  // Each row solved for its pivot (0: its slack) as the solve of the rows
  // after the model does it, whose values are put back afterwards.
  std::vector<int32_t> pivots;
  std::vector<std::pair<int32_t, double>> kept;
  pivots.reserve(chain.size());
  kept.reserve(chain.size());
  for (const int32_t r : chain) {
    const int32_t q = postrowpivot(r);
    pivots.push_back(q);
    const int32_t v = q == 0 ? tmi.TUM->NumVar + r : u.Rcnu(q);
    kept.emplace_back(v, u.Xusr(v));
  }
  const TrialRows trial(tmi, chain);
  u.Xusr(col) = x;
  IView rows_view, pivots_view;
  rows_view.set(chain.data(), static_cast<int32_t>(chain.size()));
  pivots_view.set(pivots.data(), static_cast<int32_t>(pivots.size()));
  const bool finite = !post_chain_past_limit(tmi, rows_view, pivots_view);
  for (auto k = kept.rbegin(); k != kept.rend(); ++k)
    u.Xusr(k->first) = k->second;
  return finite;
}

void PresolveState::eval2(int32_t row, int32_t col, double ErrorSign,
                          double x) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  u.Xusr(col) = x;
  bool value_ok = false;
  if (!evalrow(row, value_ok)) return;
  // A NaN residual that the evaluation let through is a failure as well.
  if (std::isnan(u.Gres(row))) tmi.Eval_Failed = 1;
  if (tmi.Eval_Failed != 0 && ErrorSign != 0.0) {
    u.Gres(row) = ErrorSign * tmi.RTMAXV;
    tmi.Eval_Failed = 0;
  }
  chargeeval(row);
}

bool PresolveState::trialrow(int32_t row, bool own, bool& value_ok) {
  // A value past the limit at a trial value the search chose is a failed
  // try, retried closer to the start; the host's own errors are reported.
  const int32_t kept = tmi.OwnTrialPoint;
  if (own) tmi.OwnTrialPoint = 1;
  const bool go_on = evalrow(row, value_ok);
  tmi.OwnTrialPoint = kept;
  return go_on;
}

void PresolveState::eval1(int32_t row, int32_t col, double xc, double& x,
                          int32_t noRetry, bool& moved, double& prevX,
                          double& factor, bool& error) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  error = false;
  bool value_ok = false;
  if (noRetry != 0) {
    u.Xusr(col) = x;
    if (!trialrow(row, x != xc, value_ok)) return;
    error = tmi.Eval_Failed != 0;
    chargeeval(row);
    return;
  }
  for (int32_t failed = 0;;) {
    u.Xusr(col) = x;
    if (!trialrow(row, x != xc, value_ok)) return;
    if (tmi.Eval_Failed == 0) break;
    if (++failed == 3) {
      error = true;
      break;
    }
    moved = true;
    prevX = x;
    x = center(x, xc);
    factor = std::max(factor / 4.0, 1.0);
    if (tmi.LOBNDT >= 6)
      doc_free(tmi, {"Evaluation failed at", prevX, "retrying at", x});
    // A retry this close to the centre would not tell more than the centre
    // itself: give up with the failure (Xusr(col) still holds prevX).
    if (std::fabs(x - xc) <= tmi.RTBNDT * std::max(1.0, std::fabs(xc))) {
      error = true;
      break;
    }
    tmi.Eval_Failed = 0;
  }
  chargeeval(row);
}

double PresolveState::center(double a, double b) {
  if (a >= -1.0 && a <= 1.0 && b >= -1.0 && b <= 1.0) return (a + b) / 2.0;
  return fromcentrescale((centrescale(a) + centrescale(b)) / 2.0);
}

}  // namespace talvex
