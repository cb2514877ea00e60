// The second-derivative debugger: the host's Hessian of the Lagrangian
// (2DLagrVal) and its directional second derivatives (2DDir or 2DDirLagr)
// compared, row by row, with difference quotients of its own first
// derivatives from FDEval. Every way out leaves the point, the row
// multipliers, the marks and the Hessian structure as they were found.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/transfers.h"
#include "matrix/vecops.h"
#include "messages/messages.h"
#include "redhess/dirderiv.h"
#include "tvsqp/sqp_internal.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Message numbers of the checks below. The evaluation and Hessian callback failures, the two kinds
// of found error and the largest error have one each.
constexpr int kMsgLimitDbg = 2802;
constexpr int kMsgEvalError = 2806;
constexpr int kMsgHessianError = 2807;
constexpr int kMsgLargestError = 2808;
constexpr int kMsgDirError = 2809;
constexpr int kMsg2DLagrVal = 4033;
constexpr int32_t kStopFound = 95;
// An evaluation-error stop at a point that is not feasible (phase 0 or 1)
// and at a feasible one; both deliver the point.
constexpr int32_t kFuncErrorInfeasible = 10;
constexpr int32_t kFuncErrorFeasible = 11;

// Shared by both kinds of check; it takes the variable in the host's numbering, the value before
// and after the perturbation, and the step.
constexpr std::string_view kPerturbing =
    "('Perturbing variable',i6,' from',1p,e18.10,' to',1p,e18.10,' Dx=',1p,"
    "e15.7)";

// One check of the whole model, either of the Hessian of the Lagrangian (lagr_ true) or of
// directional second derivatives. run() walks the rows, lagr_pass() or dir_pass() checks one row,
// derivatives() supplies first derivatives at the current Xusr, and summary() turns the collected
// flags into messages and a stop. The object holds the state that has to survive from row to row,
// so it serves a single run().
class SecondDebugger {
 public:
  // When both directional callbacks are registered the messages name 2DDirLagr; dir_pass() tests
  // the same pointer.
  SecondDebugger(Talvex_Model_Info& tmi, bool lagr)
      : tmi_(tmi),
        tum_(*tmi.TUM),
        f_(*tmi.TUM_F),
        lagr_(lagr),
        name_(tmi.Callbacks[k2DDirLagr] != nullptr ? "2DDirLagr" : "2DDir") {}

  void run();

 private:
  // How a pass over one row ended.
  enum class Pass { kDone, kAgain, kSummary, kEnd };

  // Both passes use first_, last_, n_ and host_row_ as set by make_jcnm, and may ask for a repeat
  // with kAgain only on an undetailed first pass.
  Pass lagr_pass(int32_t r, int32_t pass);
  Pass dir_pass(int32_t r, int32_t pass);
  // FDEvalIni, FDEval in derivative mode into `jac`, FDEvalEnd for row r
  // (Jcnm prepared); false when the check must end (an error count, or a
  // stop request from a callback).
  bool derivatives(int32_t r, double* jac);
  // The structure entries from the host's numbering and back.
  void shift_structure(int32_t by);
  // For printing only: internal arrays stay in the model's own numbering.
  int32_t host(int32_t i) const { return i - tmi_.IndexShift; }
  void summary();
  // After a failed evaluation: the summary for an error count, nothing more
  // after a stop request.
  Pass stopped() const { return ended_by_eval_ ? Pass::kSummary : Pass::kEnd; }

  Talvex_Model_Info& tmi_;
  Talvex_User_Model& tum_;
  Talvex_User_Model_F& f_;
  const bool lagr_;
  const char* name_;
  // StopLevel as found on entry. Callbacks are judged by a change from this value, not by nonzero,
  // so a level that was already set does not end the check.
  int32_t entry_stop_ = 0;
  int eval_errors_ = 0;  // error count that ended the check
  bool ended_by_eval_ = false;
  // row_error_ is cleared for each row, whereas struct_error_ stays set once raised; any_error_
  // gathers both over the rows.
  bool any_error_ = false, struct_error_ = false;
  // Largest |difference| / scale seen in any compared entry, comparable directly with RT2DRV.
  double max_rel_ = 0.0;
  // The row in process.
  int32_t first_ = 0, last_ = 0, n_ = 0, host_row_ = 0;
  bool detail_ = false, row_error_ = false;
};

// Must be called in pairs with opposite signs. With by = -1 the entry (3,5) becomes (2,4), and by
// = 1 brings it back.
void SecondDebugger::shift_structure(int32_t by) {
  for (int32_t k = 1; k <= tum_.NumHess; ++k) {
    f_.HesRow(k) += by;
    f_.HesCol(k) += by;
  }
}

bool SecondDebugger::derivatives(int32_t r, double* jac) {
  int err = 0;
  bool refused = false;
  if (tmi_.Callbacks[kFDEvalIni] != nullptr) {
    // The set-up call is told of exactly one row, r. The count goes by reference, and a callback
    // that sets it to 0 has refused the row.
    f_.Esta(1) = r;
    int one = 1;
    callf_fdevalini(tmi_, f_.Esta.at(1), one, 2, 1, err);
    if (tmi_.StopLevel != entry_stop_) return false;
    refused = one == 0;
  }
  tvnout(tmi_);
  // A refused row skips FDEval, but FDEvalEnd is still called when registered, so it stays paired
  // with FDEvalIni.
  if (!refused) {
    double g = 0.0;
    callf_fdeval(tmi_, g, jac, host_row_, tum_.Jcnm.Data, 2, err, n_, 0);
    if (tmi_.StopLevel != entry_stop_) return false;
    ++tum_.CbCalls[kStatFDEvalDrv];
  }
  if (tmi_.Callbacks[kFDEvalEnd] != nullptr) {
    callf_fdevalend(tmi_, err);
    if (tmi_.StopLevel != entry_stop_) return false;
  }
  if (err == 0 && !refused) return true;
  // A refusal may come with err still 0, so it is counted as one error.
  eval_errors_ = std::max(err, 1);
  ended_by_eval_ = true;
  return false;
}

// Checks row r against 2DLagrVal by elimination. Each Hessian value that has been compared is set
// to zero, and so is its difference quotient. Whatever is still nonzero afterwards is a structural
// mismatch: a quotient without a declared entry, or a declared value without a counterpart in the
// row.
SecondDebugger::Pass SecondDebugger::lagr_pass(int32_t r, int32_t pass) {
  const int32_t nv = tum_.NumVar;
  const IView helpz = f_.HelpZ, rcnu = f_.Rcnu, stc = f_.HesStc;
  const IView hrow = f_.HesRow, hcol = f_.HesCol;
  const RView hval = f_.HesVal, jac = f_.JacR, newrow = f_.NewRow,
              jacnum = f_.JacNum;
  const auto unmark = [&] {
    // Clears only the row's own marks, so the cost follows the row length; every return after the
    // marking has to call it.
    for (int32_t p = first_; p <= last_; ++p) helpz(rcnu(p)) = 0;
  };
  make_jcnm(tmi_, r, first_, last_, n_, host_row_, 1);
  for (int32_t p = first_; p <= last_; ++p) helpz(rcnu(p)) = 1;
  if (!derivatives(r, tum_.JacR.Data)) {
    unmark();
    return stopped();
  }
  if (detail_)
    doc_fmt(tmi_, "(A,I7)", {"Checking 2DLagrVal for constraint", host_row_});
  const bool shift = tmi_.IndexBase0 != 0;
  // The host reads the structure arrays directly, so with index base 0 they are lowered for the
  // call and raised again before any result is tested. An early return in between would leave them
  // shifted.
  if (shift) shift_structure(-1);
  // All other row multipliers are zero, so a multiplier of 1 here makes the Hessian of the
  // Lagrangian that of row r alone.
  f_.Xmrg(nv + r) = 1.0;
  tvnout(tmi_);
  int nodrv = 0, result = 0;
  // The row multipliers follow the NumVar variable entries in Xmrg, hence the offset nv.
  call_2dlagrval_(tmi_.Callbacks[k2DLagrVal], tmi_.CallConv, tum_.Xusr.Data,
                  tum_.Xmrg.Data + nv, f_.HesRow.base, f_.HesCol.base,
                  tum_.HesVal.Data, nodrv, tum_.NumVar, tum_.NumCon,
                  tum_.NumHess, result, tmi_.UsrMem);
  f_.Xmrg(nv + r) = 0.0;
  if (shift) shift_structure(1);
  ++tum_.CbCalls[kStat2DLagrVal];
  if (result != 0) {
    tvnmsg(tmi_, kMsg2DLagrVal, 0.0, 0.0, result, host_row_, true, true);
    tmi_.raise_stop(98);
    tmi_.Usrerr = result;
    unmark();
    return Pass::kEnd;
  }
  const bool bad = nodrv == 0 && countnan(hval.at(1), tum_.NumHess) > 0;
  if (nodrv != 0 || bad) {
    if (bad)
      doc_fmt(tmi_, "(A)",
              {"Some Hessian values were NaN. 2nd Derivatives cannot "
               "be tested."});
    doc_fmt(tmi_, "(A,I7)",
            {"2D Debugger stopped. 2nd Derivatives not defined for constraint",
             host_row_});
    unmark();
    return Pass::kEnd;
  }
  // The scale of the row: its Hessian entries and first derivatives.
  double scale = 1.0;
  // The scale is never below 1, so tiny rows are judged absolutely. With a Hessian entry 2.5 and a
  // first derivative 4.0 the scale is 4, and the tolerance is 4 * RT2DRV.
  for (int32_t p = first_; p <= last_; ++p) {
    const int32_t c = rcnu(p);
    for (int32_t k = stc(c); k < stc(c + 1); ++k)
      scale = std::max(scale, std::fabs(hval(k)));
    scale = std::max(scale, std::fabs(jac(c)));
  }
  const double tol = tmi_.RT2DRV * scale;
  for (int32_t p = first_; p <= last_; ++p) {
    const int32_t c = rcnu(p);
    bool towards_row = false;
    for (int32_t k = stc(c); k < stc(c + 1); ++k)
      towards_row = towards_row || helpz(hrow(k)) != 0;
    // Columns without a declared entry towards the row, without an internal column, or with equal
    // bounds are not perturbed. Their values are zeroed so that the final sweep does not report
    // them.
    if (!towards_row || u2icol(tmi_, c) < 1 || f_.Xmin(c) == f_.Xmax(c)) {
      for (int32_t k = stc(c); k < stc(c + 1); ++k) hval(k) = 0.0;
      continue;
    }
    double old = 0.0, dx = 0.0;
    perturbxusr(tmi_, c, old, dx);
    if (detail_) {
      doc_fmt(tmi_, kPerturbing, {host(c), old, f_.Xusr(c), dx});
      doc_fmt(tmi_, "(A)",
              {"  Index    Row    Col     Hessian             "
               "Approximation       Difference        OK"});
    }
    const bool ok = derivatives(r, tum_.NewRow.Data);
    // The point is restored before the result is looked at, so a failed evaluation cannot leave
    // the variable perturbed.
    f_.Xusr(c) = old;
    if (!ok) {
      unmark();
      return stopped();
    }
    // The Hessian is symmetric, so quotients are formed only from position p on. A derivative
    // going from 4.0 to 4.00002 with dx = 0.00001 gives 2.0; against a Hessian value of 2.5 and
    // scale 4 the relative error is 0.125.
    for (int32_t q = p; q <= last_; ++q) {
      const int32_t d = rcnu(q);
      jacnum(d) = (newrow(d) - jac(d)) / dx;
    }
    for (int32_t k = stc(c); k < stc(c + 1); ++k) {
      const int32_t i = hrow(k);
      if (helpz(i) == 0) continue;
      const double diff = std::fabs(hval(k) - jacnum(i));
      const bool wrong = diff > tol;
      if (wrong) row_error_ = true;
      max_rel_ = std::max(max_rel_, diff / scale);
      if (detail_)
        doc_fmt(tmi_, "(3i7,1p,3e20.10,2X,A)",
                {k, host(i), host(c), hval(k), jacnum(i), hval(k) - jacnum(i),
                 wrong ? "*Error*" : " OK"});
      // Both sides are consumed here; the two leftover searches below depend on it.
      jacnum(i) = 0.0;
      hval(k) = 0.0;
    }
    for (int32_t q = p; q <= last_; ++q) {
      const int32_t d = rcnu(q);
      // An exact zero test suffices: a first derivative that did not change gives a quotient of
      // exactly zero.
      if (jacnum(d) == 0.0) continue;
      doc_fmt(tmi_, "(A,I7)",
              {"*** Undeclared Second derivative in constraint", host_row_});
      doc_fmt(tmi_, "(A,I7,A,I7)",
              {"    Hessian Row=", host(d), " Hessian Column=", host(c)});
      struct_error_ = true;
      jacnum(d) = 0.0;
    }
  }
  // A wrong value found without detailed output repeats the row once with it, so the table is
  // printed only for rows that need it.
  if (row_error_ && !detail_ && pass == 1) {
    // The structure entries not yet consumed are formed again.
    for (int32_t k = 1; k <= tum_.NumHess; ++k) hval(k) = 0.0;
    unmark();
    return Pass::kAgain;
  }
  bool heading = false;
  for (int32_t k = 1; k <= tum_.NumHess; ++k) {
    if (hval(k) == 0.0) continue;
    if (!heading) {
      doc_fmt(tmi_, "(A)",
              {"*** Second derivative declared but no change in first "
               "derivatives."});
      heading = true;
    }
    doc_fmt(tmi_, "(A,I7,A,I7,A,I7)",
            {"    Constraint", host_row_, "    Hessian Row=", host(hrow(k)),
             " Hessian Column=", host(hcol(k))});
    struct_error_ = true;
    hval(k) = 0.0;
  }
  unmark();
  return Pass::kDone;
}

// Checks row r one Hessian column at a time: a difference quotient of the row's first derivatives
// against the product of the Hessian with a unit direction. The row multiplier set here is cleared
// by run(), whichever way the pass ends.
SecondDebugger::Pass SecondDebugger::dir_pass(int32_t r, int32_t pass) {
  const int32_t nv = tum_.NumVar;
  const IView rcnu = f_.Rcnu;
  const RView base = f_.JacBase, newrow = f_.NewRow, jacnum = f_.JacNum,
              delx = f_.Delx;
  RView hv;
  hv.set(tum_.Hv.Data, nv);
  make_jcnm(tmi_, r, first_, last_, n_, host_row_, 1);
  if (!derivatives(r, tum_.JacBase.Data)) return stopped();
  f_.Xmrg(nv + r) = 1.0;
  if (detail_)
    doc_fmt(tmi_, "(A,A,A,I7)",
            {"Checking ", name_, " for constraint", host_row_});
  for (int32_t p = first_; p <= last_; ++p) {
    const int32_t c = rcnu(p);
    if (f_.Xmin(c) == f_.Xmax(c)) continue;
    double old = 0.0, dx = 0.0;
    perturbxusr(tmi_, c, old, dx);
    if (tmi_.Callbacks[k2DDirLagr] == nullptr) {
      // The bounds go to scratch variables, because first_ and last_ are the limits of the loop in
      // progress.
      int32_t a = 0, b = 0;
      make_jcnm(tmi_, r, a, b, n_, host_row_, 1);
    }
    if (detail_) {
      doc_fmt(tmi_, kPerturbing, {host(c), old, f_.Xusr(c), dx});
      doc_fmt(tmi_, "(A,A,A)",
              {"    Row    Col      ", name_,
               "           Approximation       Difference       OK"});
    }
    const bool ok = derivatives(r, tum_.NewRow.Data);
    f_.Xusr(c) = old;
    if (!ok) return stopped();
    // Here the scale comes from the quotients of this column only. Quotients 2 and -8 give scale
    // 8, so a returned -7.6 against -8 is a relative error of 0.05.
    double scale = 1.0;
    for (int32_t q = first_; q <= last_; ++q) {
      const int32_t d = rcnu(q);
      jacnum(d) = (newrow(d) - base(d)) / dx;
      scale = std::max(scale, std::fabs(jacnum(d)));
    }
    // With Delx the unit vector of c, the directional derivative in Hv is column c of the row's
    // Hessian. Xusr(c) is already back at its old value, so it is taken at the unperturbed point.
    delx(c) = 1.0;
    int32_t nodrv = 0;
    dir_2nd_deriv(tmi_, nodrv);
    delx(c) = 0.0;
    if (nodrv != 0 || tmi_.StopLevel != entry_stop_) {
      // JacNum must be zero again before leaving, as it is after a completed comparison.
      for (int32_t q = first_; q <= last_; ++q) jacnum(rcnu(q)) = 0.0;
      return tmi_.StopLevel != entry_stop_ ? Pass::kEnd : Pass::kSummary;
    }
    const double tol = tmi_.RT2DRV * scale;
    for (int32_t q = first_; q <= last_; ++q) {
      const int32_t d = rcnu(q);
      const double diff = std::fabs(jacnum(d) - hv(d));
      const bool wrong = diff > tol;
      if (wrong) row_error_ = true;
      max_rel_ = std::max(max_rel_, diff / scale);
      if (detail_)
        doc_fmt(tmi_, "(2i7,1p,3e20.10,2X,A)",
                {host(d), host(c), hv(d), jacnum(d), hv(d) - jacnum(d),
                 wrong ? "*Error*" : " OK"});
      jacnum(d) = 0.0;
      hv(d) = 0.0;
    }
    // Entries belonging to the row were cleared above, so a nonzero left in Hv is for a variable
    // outside the constraint. It counts as a row error too, which brings on the detailed repeat.
    for (int32_t v = 1; v <= nv; ++v) {
      if (hv(v) == 0.0) continue;
      struct_error_ = true;
      row_error_ = true;
      if (detail_) {
        doc_fmt(tmi_, "(A,A,A,I6,A,I6)",
                {"*** Error in ", name_, " for constraint", host_row_,
                 " when perturbing", host(c)});
        doc_fmt(tmi_, "(4x,A,A,1p,e13.6)",
                {name_, " returns a nonzero value of", hv(v)});
        doc_fmt(tmi_, "(A,I6,A)",
                {"    for variable", host(v),
                 ", but this variable does not appear in the constraint."});
      }
      hv(v) = 0.0;
    }
  }
  if (row_error_ && !detail_ && pass == 1) return Pass::kAgain;
  return Pass::kDone;
}

void SecondDebugger::run() {
  entry_stop_ = tmi_.StopLevel;
  const int32_t nv = tum_.NumVar;
  if (lagr_) {
    doc_fmt(tmi_, "(A)",
            {"Calling the 2nd Derivative Debugger for 2DLagrVal."});
  } else {
    doc_fmt(tmi_, "(A,A)", {"Calling the 2nd Derivative Debugger for ", name_});
  }
  // Both kinds of check rely on zero multipliers outside the row in process; work vectors that are
  // consumed by zeroing must likewise start at zero.
  for (int32_t r = 1; r <= tum_.NumCon; ++r) f_.Xmrg(nv + r) = 0.0;
  if (lagr_) {
    for (int32_t k = 1; k <= tum_.NumHess; ++k) f_.HesVal(k) = 0.0;
    for (int32_t j = 1; j <= nv; ++j) f_.HelpZ(j) = 0;
  } else {
    for (int32_t j = 1; j <= nv; ++j) {
      f_.JacNum(j) = 0.0;
      f_.Delx(j) = 0.0;
    }
  }
  for (int32_t r = 1; r <= tum_.NumCon; ++r) {
    if (f_.Func(r) == 0) continue;
    const int32_t ir = u2irow(tmi_, r);
    // Rows without a counterpart among the internal model's rows are passed over.
    if (ir < 1 || ir > tmi_.TIM->NumRow) continue;
    row_error_ = false;
    Pass how = Pass::kDone;
    for (int32_t pass = 1; pass <= 2; ++pass) {
      // With LODEB2 equal to 1 the first pass is already detailed, so no second one is requested.
      detail_ = tmi_.LODEB2 == 1 || pass == 2;
      how = lagr_ ? lagr_pass(r, pass) : dir_pass(r, pass);
      if (how != Pass::kAgain) break;
    }
    // Done before the outcome is examined, so that the return and the break below also leave the
    // multiplier at zero.
    f_.Xmrg(nv + r) = 0.0;
    if (how == Pass::kEnd) return;
    if (how == Pass::kSummary) break;
    any_error_ = any_error_ || row_error_ || struct_error_;
  }
  summary();
}

void SecondDebugger::summary() {
  // A row that ended the loop early skipped the accumulation in run(), so its flags are added
  // here.
  any_error_ = any_error_ || row_error_ || struct_error_;
  // 2806, 2802 and 2808 go to the documentation file only.
  if (ended_by_eval_) tvnmsg(tmi_, kMsgEvalError, 0.0, 0.0, 0, 0, false, true);
  if (eval_errors_ >= tmi_.LFDERR)
    tvnmsg(tmi_, kMsgLimitDbg, 0.0, 0.0, 0, 0, false, true);
  if (any_error_) {
    tmi_.raise_stop(kStopFound);
    tmi_.IntStat =
        tmi_.Opt_Phase == 2 ? kFuncErrorFeasible : kFuncErrorInfeasible;
    tvnmsg(tmi_, lagr_ ? kMsgHessianError : kMsgDirError, 0.0, 0.0, 0, 0, true,
           true);
    // The largest relative error describes wrong values only, so it is left out once a structural
    // error was seen.
    if (!struct_error_)
      tvnmsg(tmi_, kMsgLargestError, max_rel_, tmi_.RT2DRV, 0, 0, false, true);
    return;
  }
  doc_fmt(tmi_, "(A)", {""});
  if (lagr_) {
    doc_fmt(tmi_, "(A)",
            {"No Errors were found in the 2nd derivatives from "
             "2DLagrVal."});
  } else {
    doc_fmt(tmi_, "(A,A)",
            {"No Errors were found in the 2nd derivatives from ", name_});
  }
}

}  // namespace

// A fresh object per call, so error flags, the largest error and the entry stop level never carry
// over.
void debug_2dlagr(Talvex_Model_Info& tmi) { SecondDebugger(tmi, true).run(); }

void debug_2ddir(Talvex_Model_Info& tmi) { SecondDebugger(tmi, false).run(); }

}  // namespace talvex
