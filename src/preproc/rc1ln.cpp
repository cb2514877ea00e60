// Rows with one linear term a x left: an equality is solved for x, an
// inequality becomes an implied bound or range on x, or is redundant, or
// proves the model infeasible. One row per column goes ahead in a call.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kGreatr = 1, kLess = 2, kRange = 4;

// The coefficient of element e at the current point.
double coefficient(const Talvex_User_Model_F& u, int32_t e) {
  return u.RJac(u.JpC2R(e));
}

}  // namespace

int32_t PresolveState::takerc1ln(const char* when) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  int32_t n = 0;
  for (int32_t r = ClassHead[kRC1Ln]; r != 0; r = p.NextRow(r))
    p.IWorkR(++n) = r;
  if (tmi.LOTRIA >= 2) {
    doc_free(tmi, {"ProcessRC1Ln:", n, "rows in RC1Ln", when});
  }
  return n;
}

void PresolveState::processrc1ln() {
  int32_t n = takerc1ln("before removing overlaps");
  // evalbase evaluates through the one-row list IWorkR(1): the first row
  // of the class list is put back after each evaluation.
  const int32_t first = n >= 1 ? tmi.TPI_F->IWorkR(1) : 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t row = tmi.TPI_F->IWorkR(k);
    evalbase(row);
    tmi.TPI_F->IWorkR(1) = first;
    if (tmi.StopLevel != 0) return;
    cleanrow(row);
  }
  if (n != 1) rc1lnoverlaps(n);
  if (tmi.StopLevel != 0) return;
  n = takerc1ln("after removing overlaps");
  const int32_t head = n >= 1 ? tmi.TPI_F->IWorkR(1) : 0;

  bool repeat = true;
  while (repeat) {
    repeat = false;
    for (int32_t k = 1; k <= n; ++k) {
      if (infeasible()) return;
      const int32_t row = tmi.TPI_F->IWorkR(k);
      if (tmi.TPI_F->RClass(row) != kRC1Ln) continue;
      RowSize = rowsize(tmi, row);
      if (tmi.LOTRIA >= 3) printrow(row, true);
      const Talvex_User_Model_F& u = *tmi.TUM_F;
      const int32_t e = tmi.TPI_F->Strw(row);
      // A pivot this small is never divided by, whatever the row type.
      if (std::abs(coefficient(u, e)) < tmi.RTPIVA) {
        if (tmi.LOTRIA >= 1)
          doc_free(tmi, {"Row", row - tmi.IndexShift,
                         "is removed from consideration: the pivot",
                         coefficient(u, e), "is too small."});
        reclass(row, kKeep);
        continue;
      }
      const int32_t type = u.Rowt(row);
      if (type == kGreatr || type == kLess || type == kRange) {
        rc1lninequality(row, e);
      } else if (rc1lnequality(row, e)) {
        repeat = true;
        // After so large a step the updated residual is little more than
        // the rounding of the terms where the step began: the next pass
        // steps from the row's value at the new point. Where that cannot
        // be evaluated the updated residual stands.
        Talvex_User_Model_F& w = *tmi.TUM_F;
        const double updated = w.Gres(row);
        const int32_t failed = tmi.Eval_Failed;
        bool value_ok = false;
        const bool go_on = evalrow(row, value_ok);
        tmi.TPI_F->IWorkR(1) = head;
        if (!go_on) return;
        if (value_ok) {
          chargeeval(row);
        } else {
          tmi.Eval_Failed = failed;
          w.Gres(row) = updated;
        }
      }
      if (tmi.StopLevel != 0) return;
    }
  }
  // The rows that lost their column are tried again at the next call.
  while (ClassHead[kRC1LnBad] != 0) reclass(ClassHead[kRC1LnBad], kRC1Ln);
}

void PresolveState::rc1lnoverlaps(int32_t n) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  // Col2Order serves as the claim of a column: the row that holds it.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t r = p.IWorkR(k);
    const int32_t e = p.Strw(r);
    const int32_t c = u.Cnum(e);
    const int32_t holder = p.Col2Order(c);
    if (holder == 0) {
      p.Col2Order(c) = r;
      p.RelPivot(r) = 0.0;
      continue;
    }
    const double pivot = std::abs(coefficient(u, e)) / rowsize(tmi, r);
    if (p.RelPivot(holder) == 0.0)
      p.RelPivot(holder) =
          std::abs(coefficient(u, p.Strw(holder))) / rowsize(tmi, holder);
    const bool takes = pivot > p.RelPivot(holder);
    if (tmi.LOTRIA >= 3)
      doc_free(tmi,
               {"Rows", holder - shift, "and", r - shift, "overlap in column",
                c - shift, "relative pivots", p.RelPivot(holder), pivot,
                takes ? "the second wins" : "the first wins"});
    if (takes) {
      p.Col2Order(c) = r;
      p.RelPivot(r) = pivot;
    }
  }
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t r = p.IWorkR(k);
    const int32_t c = u.Cnum(p.Strw(r));
    if (p.Col2Order(c) == r) {
      p.Col2Order(c) = 0;
    } else {
      reclass(r, kRC1LnBad);
    }
  }
}

void PresolveState::rc1lninequality(int32_t row, int32_t e) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t c = u.Cnum(e);
  const int32_t slack = tmi.TUM->NumVar + row;
  const double a = coefficient(u, e);
  const double m = tmi.RTMAXV;
  // The row holds for x = -(o + s)/a with the slack s within its bounds.
  const double o = u.Gres(row) - a * u.Xusr(c) - u.Xusr(slack);
  const double smin = u.Xmin(slack), smax = u.Xmax(slack);
  double lo, up;
  if (a > 0.0) {
    up = smin == -m ? m : -(o + smin) / a;
    lo = smax == m ? -m : -(o + smax) / a;
  } else {
    lo = smin == -m ? -m : -(o + smin) / a;
    up = smax == m ? m : -(o + smax) / a;
  }
  // o was evaluated over the whole row: each finite bound allows for its
  // rounding, measured where the bound is used (x there, the slack at the
  // bound that gives it), not at a start far out. Loosened, the bounds
  // still hold wherever the row does.
  const double o_err = rhs_error(row, a * u.Xusr(c), u.Xusr(slack));
  const double s_lo = a > 0.0 ? smax : smin, s_up = a > 0.0 ? smin : smax;
  // The values solved for before carry their error into o as well.
  const double carried = verdict_error(row, c) / std::fabs(a);
  if (lo > -m) {
    double err = (o_err + tmi.MachEps * std::fabs(a * lo)) / std::fabs(a);
    if (!transfer_at_use(row, slack, 1.0, s_lo, c, a, lo, err)) return;
    carryintobound(lo, carried, err);
    loosen(lo, err, false);
  }
  if (up < m) {
    double err = (o_err + tmi.MachEps * std::fabs(a * up)) / std::fabs(a);
    if (!transfer_at_use(row, slack, 1.0, s_up, c, a, up, err)) return;
    carryintobound(up, carried, err);
    loosen(up, err, true);
  }
  if (tmi.LOTRIA >= 3) {
    const int32_t shift = tmi.IndexShift;
    doc_free(tmi, {"Row", row - shift, "col", c - shift, "a=", a,
                   "Gres=", u.Gres(row), "x=", u.Xusr(c), "s=", u.Xusr(slack)});
    doc_free(tmi, {"Slack bounds", smin, smax, "o=", o, "Lo=", lo, "Up=", up,
                   "DMin=", p.DMin(c), "DMax=", p.DMax(c)});
  }

  // Infeasible: x is put at the bound nearest the row's solutions. A row
  // that holds within its feasibility tolerance at that bound is not
  // infeasible (as for an equality): the bound is implied instead. The
  // tolerance is measured on the row as it stands, not on a slack value
  // left from a start where a column since fixed was far out.
  const double tol = tmi.RTNWTR * current_rowsize(row);
  const double past_min = smaller(up, p.DMin(c), tmi.RTBNDT)
                              ? std::fabs(a) * (p.DMin(c) - up)
                              : 0.0;
  const double past_max = greater(lo, p.DMax(c), tmi.RTBNDT)
                              ? std::fabs(a) * (lo - p.DMax(c))
                              : 0.0;
  const bool below = past_min > tol, above = past_max > tol;
  // Within the error that values solved for before carry into o the row
  // may hold: it stays for the solve, which sees the whole model.
  if ((below || above) &&
      std::max(past_min, past_max) <= tol + verdict_error(row, c)) {
    reclass(row, kKeep);
    return;
  }
  if (below || above) {
    const double bound = below ? p.DMin(c) : p.DMax(c);
    if (below ? u.Xusr(c) > bound : bound > u.Xusr(c)) {
      u.Gres(row) += a * (bound - u.Xusr(c));
      u.Xusr(c) = bound;
    }
    reportpreorder(kPreTriaInfeasB, row, c);
    return;
  }

  const bool lower = lo > -m && greatereq(lo, p.DMin(c), tmi.TinyTol);
  const bool upper = up < m && smallereq(up, p.DMax(c), tmi.TinyTol);
  bool changed = false;
  if (lower && upper) {
    doc_fmt(tmi, "('A range is turned into ImpliedRange.')", {});
  }
  if (lower) {
    double bound = std::min(lo, p.DMax(c));
    testnewmin(row, c, bound, true, 0.0, changed);
    if (tmi.StopLevel != 0) return;
  }
  if (upper) {
    double bound = std::max(up, tmi.TPI_F->DMin(c));
    testnewmax(row, c, bound, true, 0.0, changed);
    if (tmi.StopLevel != 0) return;
  }
  if (!lower && !upper) {
    reportpreorder(kRedundantRow, row, 0);
    return;
  }
  reportpreorder(lower && upper ? kImpliedRange
                 : lower        ? kImpliedLower
                                : kImpliedUpper,
                 row, c);
  if (tmi.StopLevel != 0) return;
  fiximplied(c);
}

void PresolveState::carryintobound(double bound, double carried,
                                   double& err) {
  if (carried <= err || !rounding_counts(bound, carried)) return;
  RoundingStep = true;
  if (Careful) err += carried;
}

void PresolveState::fiximplied(int32_t col) {
  if (tmi.LSSQRS != 0) return;
  const double lo = tmi.TPI_F->DMin(col), up = tmi.TPI_F->DMax(col);
  if (!isclose(lo, up, tmi.RTBNDT)) return;
  if (lo != up) {
    if (Careful) return;
    RoundingStep = true;
  }
  reportpreorder(kFixedColumn, 0, col);
}

bool PresolveState::rc1lnequality(int32_t row, int32_t e) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t c = u.Cnum(e);
  const double a = coefficient(u, e);
  const double resid = u.Gres(row), x = u.Xusr(c);
  // One Newton step, kept within the derived bounds.
  const double next = std::min(std::max(x - resid / a, p.DMin(c)), p.DMax(c));
  u.Gres(row) = resid + a * (next - x);
  u.Xusr(c) = next;
  const double g = std::abs(u.Gres(row));
  const double tol = tmi.RTNWTR * RowSize;
  if (tmi.LOTRIA >= 3)
    doc_free(tmi, {"Row", row - tmi.IndexShift, "Newton step from", x, "to",
                   next, "residual", resid, "to", u.Gres(row)});
  // A large residual cut by more than a factor 100 is stepped again in the
  // next pass.
  if (g < 0.01 * std::abs(resid) && std::abs(resid) > 1e5 * tol) return true;
  if (g <= tol) {
    // x inherits the row's rounding and the error that values solved for
    // before carry into it.
    const int32_t len = u.Stlr(row + 1) - u.Stlr(row) + 2;
    const double own =
        len * tmi.MachEps *
        (std::abs(resid) + std::abs(u.Fval(row)) + len * RowSize);
    if (!p.ValErr.associated()) {
      allocate_rvec(tmi, tpi::ValErr, tmi.TUM->NumVar);
      if (tmi.AllocOK == 0) return false;
      clear_rvec(tmi, tmi.TPI->ValErr);
    }
    if (c <= tmi.TUM->NumVar) {
      const double err = (own + carried_error(row, c)) / std::abs(a);
      // Fixed at a value whose rounding another row cannot take up, x
      // stays free in the model with its row, where the solve finds a
      // point that meets both rows within their tolerances.
      if (error_breaks_row(row, c, err)) {
        reclass(row, kKeep);
        return false;
      }
      p.ValErr(c) = err;
    }
    carry_fixing(c, fixing_error(row, c) / std::abs(a));
    if (tmi.AllocOK == 0) return false;
    reportpreorder(kPretriangular, row, c);
  } else if (g <= tol + verdict_error(row, c)) {
    // The row may hold within the error carried into it: it stays for the
    // solve, which sees the whole model, with x back where the step began.
    u.Gres(row) = resid;
    u.Xusr(c) = x;
    reclass(row, kKeep);
  } else {
    reportpreorder(kPreTriaInfeasB, row, c);
  }
  return false;
}

}  // namespace talvex
