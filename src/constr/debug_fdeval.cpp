// The function and derivative debugger: the host's derivatives against
// one-sided differences, continuity and differentiability around the point,
// derivatives outside a row's pattern and dependencies the pattern misses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "intusr/errreports.h"
#include "intusr/transfers.h"
#include "messages/messages.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kDebugStop = 95;
constexpr int kPoints = 11;  // points of the detailed test

// State of one debugger call; the steps of a row are its member functions.
class FdevalDebugger {
 public:
  explicit FdevalDebugger(Talvex_Model_Info& tmi)
      : tmi_(tmi),
        tum_(*tmi.TUM),
        f_(*tmi.TUM_F),
        entry_(tmi.StopLevel),
        undef_(tmi.UndefinedValue),
        eps_(tmi.SqrtEps) {
    jac_.set(tum_.JacR.Data, tum_.NumVar);
    cols_.set(tum_.Jcnm.Data, tum_.Jcnm.Length);
  }

  void run(const IView& list, int32_t count);

 private:
  enum class Eval { kOk, kError, kStop };

  // One evaluation of the current row in mode 1 (value) or 2 (value and
  // derivatives into jac_).
  Eval evaluate(int mode, double& g);
  // Value of the current row; false when the list ends (error or stop).
  bool value(double& g);
  // An error report on (column, current row): message 1100 first, count.
  // False when the report raised the stop level.
  bool report(int32_t col, std::string_view text);
  // Testing ends once the error count passes LFDERR.
  bool over_limit() const { return errors_ > tmi_.LFDERR; }
  bool fixed(int32_t c) const { return f_.Xmin(c) == f_.Xmax(c); }

  bool test_row(int32_t r);
  bool values_and_derivatives();
  bool linear_coefficients();
  bool one_sided();
  bool wrong_derivative(int32_t c, double x, double h, double g1, double a);
  bool all_detailed();
  bool extra_derivatives();
  bool hidden_dependencies();
  bool restore_one_by_one(double g2);
  void restore_point(int32_t from);
  // Verdict 1 when a discontinuity was reported; false when the list ends.
  bool detailed_test(int32_t c, int& verdict);
  bool continuity(int32_t c, const double* X, const double* G, const double* D,
                  int& verdict);
  bool differentiability(int32_t c, const double* X, const double* G,
                         const double* D, int& verdict);
  void finish();

  void doc(const FmtText& t, int type = 1) {
    t.put_work(tmi_);
    tv2doc(tmi_, type);
  }
  int32_t host_col(int32_t c) const { return c - tmi_.IndexShift; }

  Talvex_Model_Info& tmi_;
  Talvex_User_Model& tum_;
  Talvex_User_Model_F& f_;
  const int32_t entry_;  // stop level at entry; a raise ends the call
  const double undef_;
  const double eps_;
  RView jac_;  // first part of JacR: the dense row, also the saved point
  IView cols_;
  bool stopped_ = false;  // a callback failed: return without messages
  int32_t errors_ = 0;    // findings reported (E)
  int32_t warnings_ = 0;  // zero derivatives outside a pattern (W)
  int32_t eval_errors_ = 0;
  // The current row.
  int32_t r_ = 0, host_row_ = 0, first_ = 0, last_ = 0, n_ = 0;
  int32_t from_ = 0;  // first position tested: the row's start with FVINCLIN
  double g0_ = 0.0;
  double width_ = 0.0;        // distance of two points of the detailed test
  bool row_heading_ = false;  // the row's report heading has been written
};

FdevalDebugger::Eval FdevalDebugger::evaluate(int mode, double& g) {
  int err = 0;
  bool refused = false;
  if (tmi_.Callbacks[kFDEvalIni] != nullptr) {
    f_.Esta(1) = r_;
    int one = 1;
    callf_fdevalini(tmi_, f_.Esta.at(1), one, mode, 1, err);
    if (tmi_.StopLevel != entry_) return Eval::kStop;
    refused = one == 0;
  }
  tvnout(tmi_);
  if (!refused) {
    callf_fdeval(tmi_, g, jac_.at(1), host_row_, cols_.at(1), mode, err, n_, 0);
    if (tmi_.StopLevel != entry_) return Eval::kStop;
  }
  if (tmi_.Callbacks[kFDEvalEnd] != nullptr) {
    callf_fdevalend(tmi_, err);
    if (tmi_.StopLevel != entry_) return Eval::kStop;
  }
  if (mode == 1) {
    ++tum_.CbCalls[kStatFDEvalFnc];
  } else {
    ++tum_.CbCalls[kStatFDEvalDrv];
  }
  return err != 0 || refused || tvisnan(g) ? Eval::kError : Eval::kOk;
}

bool FdevalDebugger::value(double& g) {
  g = 0.0;
  switch (evaluate(1, g)) {
    case Eval::kOk:
      return true;
    case Eval::kError:
      ++eval_errors_;
      return false;
    case Eval::kStop:
      break;
  }
  stopped_ = true;
  return false;
}

bool FdevalDebugger::report(int32_t col, std::string_view text) {
  if (errors_ == 0) tvnmsg(tmi_, 1100, 0.0, 0.0, 0, 0, false, true);
  ++errors_;
  reportjacobianerror_usr(tmi_, col, r_, text);
  if (tmi_.StopLevel != entry_) {
    stopped_ = true;
    return false;
  }
  return true;
}

void FdevalDebugger::run(const IView& list, int32_t count) {
  if (tmi_.LSDNLP != 0) {
    free_work(tmi_, {"Aborting the Function and Derivative Debugger -- "
                     "Potentially discontinuous model."});
    tv2doc(tmi_, 2);
    return;
  }
  if (tmi_.IgnoreError != 0) {
    free_work(tmi_, {"Skipping the Function and Derivative Debugger -- "
                     "IgnoreError is turned on."});
    tv2doc(tmi_, 2);
    return;
  }
  free_work(tmi_, {"Calling the Function and Derivative Debugger. Size(List)=",
                   count});
  tv2doc(tmi_, 2);
  if (count <= 0) return;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t r = list(i);
    if (f_.Func(r) <= 0) continue;
    if (!test_row(r)) break;
  }
  // The derivative series hand the host a dense row that is zero.
  for (int32_t j = 1; j <= jac_.n; ++j) jac_(j) = 0.0;
  if (stopped_) return;
  finish();
}

void FdevalDebugger::finish() {
  if (errors_ > tmi_.LFDERR) tvnmsg(tmi_, 2802, 0.0, 0.0, 0, 0, false, true);
  if (errors_ >= 1) {
    tvnmsg(tmi_, 2801, 0.0, 0.0, 0, 0, true, true);
  } else if (eval_errors_ > 0) {
    tvnmsg(tmi_, 2805, 0.0, 0.0, 0, 0, false, true);
  } else {
    free_work(tmi_, {"FDEval debugger did not find any errors."});
    tv2doc(tmi_, 1);
    return;
  }
  tmi_.raise_stop(kDebugStop);
  tmi_.IntStat = tmi_.Opt_Phase == 2 ? 11 : 10;
}

// One row; false when the list ends (an evaluation error, a failed
// callback or too many errors).
bool FdevalDebugger::test_row(int32_t r) {
  r_ = r;
  row_heading_ = false;
  make_jcnm(tmi_, r, first_, last_, n_, host_row_, 1);
  from_ = tmi_.FVINCLIN != 0 ? f_.Stlr(r) : first_;
  if (!value(g0_)) return false;
  if (!values_and_derivatives()) return false;
  if (!linear_coefficients() || over_limit()) return false;
  if (!one_sided() || over_limit()) return false;
  if (errors_ == 0 && tmi_.LMDEBG > 0 && !all_detailed()) return false;
  if (!extra_derivatives() || over_limit()) return false;
  return hidden_dependencies() && !over_limit();
}

// Value and derivatives of the row into the dense row, every other entry
// left undefined; a bad value or derivative ends the list.
bool FdevalDebugger::values_and_derivatives() {
  for (int32_t j = 1; j <= jac_.n; ++j) jac_(j) = undef_;
  double g = g0_;
  const Eval e = evaluate(2, g);
  if (e == Eval::kStop) {
    stopped_ = true;
    return false;
  }
  bool bad = e == Eval::kError;
  for (int32_t p = first_; p <= last_; ++p) {
    if (!tvisnan(jac_(f_.Rcnu(p)))) continue;
    reportnanjacobian(tmi_, r_, p);
    if (tmi_.StopLevel >= 98) {
      stopped_ = true;
      return false;
    }
    bad = true;
  }
  if (bad) ++eval_errors_;
  return !bad;
}

// With FVINCLIN the linear elements come back from the host too: each must
// be the constant coefficient, which then stands in the dense row.
bool FdevalDebugger::linear_coefficients() {
  if (tmi_.FVINCLIN == 0) return true;
  for (int32_t p = f_.Stlr(r_); p < first_; ++p) {
    const int32_t c = f_.Rcnu(p);
    if (jac_(c) != undef_ && std::fabs(jac_(c) - f_.RJac(p)) > eps_) {
      if (!report(c,
                  "Constraint linear, but derivative was not the linear "
                  "coefficient.")) {
        return false;
      }
      if (over_limit()) return true;
    }
    jac_(c) = f_.RJac(p);
  }
  return true;
}

// Each element against a one-sided difference; a suspicious one gets the
// detailed test, and when that finds no discontinuity the derivative
// itself is reported.
bool FdevalDebugger::one_sided() {
  for (int32_t p = from_; p <= last_; ++p) {
    const int32_t c = f_.Rcnu(p);
    if (fixed(c)) {
      jac_(c) = undef_;
      continue;
    }
    double x = 0.0, h = 0.0, g1 = 0.0;
    perturbxusr(tmi_, c, x, h);
    const bool ok = value(g1);
    f_.Xusr(c) = x;
    if (!ok) return false;
    const double J = jac_(c);
    if (J == undef_) {
      if (!report(c,
                  "Constraint should depend on variable, but the "
                  "derivative was not defined.")) {
        return false;
      }
      if (over_limit()) return true;
    } else {
      const double tol = std::max(h * h * tmi_.RTMXJ2, tmi_.TinyTol);
      const double a = (g1 - g0_) / h;
      if (std::fabs(h * J + g0_ - g1) > tol * realsize(g0_) &&
          std::fabs(J - a) > 10.0 * eps_ * std::fabs(J)) {
        int verdict = 0;
        if (!detailed_test(c, verdict)) return false;
        if (over_limit()) return true;
        if (verdict == 0 && !wrong_derivative(c, x, h, g1, a)) return false;
      }
    }
    jac_(c) = undef_;
  }
  return true;
}

bool FdevalDebugger::wrong_derivative(int32_t c, double x, double h, double g1,
                                      double a) {
  const double J = jac_(c);
  if (!row_heading_) {
    row_heading_ = true;
    doc(fmt("('Testing the derivatives in Constraint',I6,' Function "
            "value=',1p,e15.8)",
            {host_row_, g0_}),
        2);
  }
  doc(FmtText().text(" **** The following derivative may be wrong:"), 2);
  doc(
      fmt("('Variable',i5,': Xbas=',1p,e15.8,' Gold=',1p,e18.10,' "
          "Deriv=',1p,e16.8)",
          {host_col(c), x, g0_, J}));
  doc(fmt("(15x, 'Dx=',1p,e17.8,' Gnew=',1p,e18.10,' Approx=',1p,e15.8)",
          {h, g1, a}));
  char computed[20], approx[20];
  int32_t lc = 0, la = 0;
  real2char(J, computed, 15, 7, lc, 20);
  real2char(a, approx, 15, 7, la, 20);
  FmtText text;
  text.text("Derivative Error: Computed = ")
      .text(std::string_view(computed, static_cast<size_t>(std::max(lc, 0))))
      .text(" and Approx = ")
      .text(std::string_view(approx, static_cast<size_t>(std::max(la, 0))));
  return report(c, text.view());
}

bool FdevalDebugger::all_detailed() {
  for (int32_t p = first_; p <= last_; ++p) {
    const int32_t c = f_.Rcnu(p);
    if (fixed(c)) continue;
    int verdict = 0;
    if (!detailed_test(c, verdict)) return false;
    if (over_limit()) return true;
  }
  return true;
}

// Derivatives the host wrote outside the row's pattern: nonzero ones are
// errors, zeros only warnings.
bool FdevalDebugger::extra_derivatives() {
  const int32_t nv = tum_.NumVar;
  for (int32_t j = 1; j <= nv; ++j) {
    if (jac_(j) == undef_ || jac_(j) == 0.0) continue;
    if (!report(j, "Error: Derivative was defined, but should not exist."))
      return false;
    if (over_limit()) return true;
  }
  for (int32_t j = 1; j <= nv; ++j) {
    if (jac_(j) != 0.0) continue;
    if (warnings_ == 0) tvnmsg(tmi_, 1101, 0.0, 0.0, 0, 0, false, true);
    if (warnings_ + 1 <= tmi_.LFDERR) {
      reportjacobianerror_usr(
          tmi_, j, r_,
          "Warning: Derivative was defined as zero, but should not exist.");
      if (tmi_.StopLevel != entry_) {
        stopped_ = true;
        return false;
      }
    }
    ++warnings_;
  }
  return true;
}

// Put back the saved point (held in the dense row) from variable `from` on.
void FdevalDebugger::restore_point(int32_t from) {
  for (int32_t j = from; j <= tum_.NumVar; ++j) f_.Xusr(j) = jac_(j);
}

// Move every variable a little at random, keep the row's own columns: a
// changed value means the row depends on a variable outside its pattern.
bool FdevalDebugger::hidden_dependencies() {
  const int32_t nv = tum_.NumVar;
  for (int32_t j = 1; j <= nv; ++j) jac_(j) = f_.Xusr(j);
  for (int32_t j = 1; j <= nv; ++j) {
    const double x = f_.Xusr(j);
    const double s = realsize(x);
    const double lo = std::max(x - 0.01 * s, f_.Xmin(j));
    const double hi = std::min(x + 0.01 * s, f_.Xmax(j));
    const double u = tvrndx(tmi_);
    f_.Xusr(j) = lo + u * (hi - lo);
  }
  for (int32_t p = from_; p <= last_; ++p) {
    const int32_t c = f_.Rcnu(p);
    f_.Xusr(c) = jac_(c);
  }
  double g2 = 0.0;
  if (!value(g2)) {
    restore_point(1);
    return false;
  }
  if (g2 == g0_) {
    restore_point(1);
    return true;
  }
  return restore_one_by_one(g2);
}

bool FdevalDebugger::restore_one_by_one(double g2) {
  const int32_t nv = tum_.NumVar;
  for (int32_t j = 1; j <= nv; ++j) {
    const double moved = f_.Xusr(j);
    const double saved = jac_(j);
    const double step = std::fabs(moved - saved);
    f_.Xusr(j) = saved;
    double g3 = 0.0;
    if (!value(g3)) {
      restore_point(j + 1);
      return false;
    }
    const double diff = std::fabs(g3 - g2);
    const double rel = diff / std::max({1.0, step, std::fabs(g3)});
    if (g3 != g2 && rel > tmi_.RTZERN) {
      if (!report(j,
                  "Error: Dependency exists, but was not defined in "
                  "Jacobian.")) {
        restore_point(j + 1);
        return false;
      }
      if (tmi_.LOCON3 > 1) {
        doc(fmt("('Perturbing variable',i6,' in row',i6,' by',1p,e15.7)",
                {host_col(j), host_row_, step}));
        doc(fmt("('The variable changes from:',1p,e20.12,' to',1p,e20.12)",
                {moved, saved}));
        doc(fmt("('The function changes from:',1p,e20.12,' to',1p,e20.12)",
                {g2, g3}));
        doc(
            fmt("('Absolute Difference=',1p,e15.7,' and Relative "
                "Difference=',1p,e15.7)",
                {diff, rel}));
      }
      if (over_limit()) {
        restore_point(j + 1);
        return true;
      }
    }
    g2 = g3;
  }
  return true;
}

// Eleven values of the row across a small interval around Xusr(c): a jump
// in the values or a kink in the slopes is reported as a discontinuity.
bool FdevalDebugger::detailed_test(int32_t c, int& verdict) {
  verdict = 0;
  const double x = f_.Xusr(c);
  const double w = 10.0 * eps_ * realsize(x) / 2.0;
  const double lo = std::max(x - w, f_.Xmin(c));
  const double hi = std::min(x + w, f_.Xmax(c));
  const double d = (hi - lo) / 10.0;
  width_ = d;
  double X[kPoints + 1], G[kPoints + 1], D[kPoints];
  X[1] = lo;
  for (int k = 2; k <= kPoints; ++k) X[k] = X[k - 1] + d;
  for (int k = 1; k <= kPoints; ++k) {
    f_.Xusr(c) = X[k];
    if (!value(G[k])) {
      f_.Xusr(c) = x;
      return false;
    }
  }
  f_.Xusr(c) = x;
  for (int k = 1; k < kPoints; ++k) D[k] = G[k + 1] - G[k];
  if (!continuity(c, X, G, D, verdict)) return false;
  if (verdict != 0) return true;
  return differentiability(c, X, G, D, verdict);
}

bool FdevalDebugger::continuity(int32_t c, const double* X, const double* G,
                                const double* D, int& verdict) {
  int best = 0;
  double best_v = 0.0, best_m = 0.0;
  for (int i = 1; i <= 10; ++i) {
    double m = 0.0;
    for (int k = 1; k <= 10; ++k)
      if (k != i) m += D[k];
    m /= 9.0;
    double v = 0.0;
    for (int k = 1; k <= 10; ++k)
      if (k != i) v += (D[k] - m) * (D[k] - m);
    if (best == 0 || v < best_v) {
      best = i;
      best_v = v;
      best_m = m;
    }
  }
  const double sigma = std::sqrt(best_v / 8.0);
  const double jump = D[best] - best_m;
  if (!(std::fabs(jump) > std::max(100.0 * sigma, 10.0 * tmi_.RTNWMI)))
    return true;
  doc(fmt("('Continuity test for variable',i8,' in constraint',i8)",
          {host_col(c), host_row_}),
      4);
  for (int k = 1; k <= kPoints; ++k)
    doc(fmt("('Obs.',i3,': X=',1p,e20.12,' and G=',1p,e20.12)",
            {k, X[k], G[k]}));
  doc(FmtText());
  if (!report(c, "The function is not continuous.")) return false;
  tvnmsg(tmi_, 2803, jump, 0.0, 0, 0, false, true);
  tvnmsg(tmi_, 2810, X[best], X[best + 1], 0, 0, false, true);
  verdict = 1;
  return true;
}

bool FdevalDebugger::differentiability(int32_t c, const double* X,
                                       const double* G, const double* D,
                                       int& verdict) {
  int best = 0;
  double best_ratio = 1.0, best_gap = 0.0, best_sigma = 0.0;
  for (int t = 3; t <= 8; ++t) {
    double ml = 0.0, mr = 0.0;
    for (int k = 1; k < t; ++k) ml += D[k];
    for (int k = t + 1; k <= 10; ++k) mr += D[k];
    ml /= t - 1;
    mr /= 10 - t;
    double ss = 0.0;
    for (int k = 1; k < t; ++k) ss += (D[k] - ml) * (D[k] - ml);
    for (int k = t + 1; k <= 10; ++k) ss += (D[k] - mr) * (D[k] - mr);
    const double sigma = std::sqrt(ss / 8.0);
    const double ratio = std::fabs(ml - mr) / sigma;
    if (ratio > best_ratio) {
      best = t;
      best_ratio = ratio;
      best_gap = ml - mr;
      best_sigma = sigma;
    }
  }
  if (best == 0 || std::fabs(best_gap) <= 1000.0 * best_sigma) return true;
  doc(fmt("('Differentiability test for variable',i8,' in constraint',i8)",
          {host_col(c), host_row_}),
      2);
  doc(fmt("('Obs.',i3,': X=',1p,e20.12,', G=',1p,e20.10)", {1, X[1], G[1]}), 2);
  for (int k = 2; k <= kPoints; ++k)
    doc(
        fmt("('Obs.',i3,': X=',1p,e20.12,', G=',1p,e20.10,' and "
            "DG=',1p,e20.12)",
            {k, X[k], G[k], D[k - 1]}));
  doc(FmtText());
  if (!report(c, "The derivative is not continuous.")) return false;
  tvnmsg(tmi_, 2804, best_gap / width_, 0.0, 0, 0, false, true);
  tvnmsg(tmi_, 2810, X[best], X[best + 1], 0, 0, false, true);
  verdict = 1;
  return true;
}

}  // namespace

void debug_fdeval(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  FdevalDebugger(tmi).run(list, count);
}

}  // namespace talvex
