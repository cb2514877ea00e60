// The presolve's post-action recorder: rows whose treatment waits until
// after the solve (post-triangular equalities, rows that never bind, the
// objective row, penalty rows and two-term equalities whose pivot bounds
// pass to the other column) are appended to the post-action list, their
// columns placed in the post part of the column order and their dual
// intervals passed into the gradient intervals of the columns that stay.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/actions.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2, kNonBnd = 3,
                  kRange = 4;

// The active element of `col` in the row list of `row`, 0 when none.
int32_t row_element(const Talvex_Model_Info& tmi, int32_t row, int32_t col) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& cnum = tmi.TUM_F->Cnum;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e))
    if (cnum(e) == col) return e;
  return 0;
}

}  // namespace

void PresolveState::placepostcol(int32_t col) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t pos = tmi.TUM->NumVar - tpi.NumPostCol;
  p.Order2Col(pos) = col;
  p.Col2Order(col) = pos;
  tpi.NumPostCol += 1;
}

void PresolveState::posttrace(int32_t kind, int32_t row, int32_t col1,
                              int32_t col2) {
  if (tmi.LOTRIA < 1 && tmi.LOBNDT < 1) return;
  const int32_t shift = tmi.IndexShift;
  const int32_t n = tmi.TUM->NumVar;
  // Columns past the variables are slacks: shown by their row.
  auto shown = [&](int32_t c) { return c > n ? c - n - shift : c - shift; };
  if (col2 != 0) {
    fmt_work(tmi, "('PostAct(',I6,') ',A,' Row=',I8,' Col=',I8,' Col2=',I8)",
             {tmi.TPI->NumPostAction + 1, postaction_text[kind], row - shift,
              shown(col1), shown(col2)});
  } else if (col1 != 0) {
    fmt_work(tmi, "('PostAct(',I6,') ',A,' Row=',I8,' Col=',I8)",
             {tmi.TPI->NumPostAction + 1, postaction_text[kind], row - shift,
              shown(col1)});
  } else {
    fmt_work(tmi, "('PostAct(',I6,') ',A,' Row=',I8)",
             {tmi.TPI->NumPostAction + 1, postaction_text[kind], row - shift});
  }
  tv2doc(tmi, 1);
}

bool PresolveState::keeppivotrows(int32_t row, int32_t col) {
  // Solved for col at the start, the row would make the rows placed after
  // the model overflow where the solve first evaluates them: it stays in
  // the model, where the solve moves col only with its other rows.
  if (postpivotfinite(row, col)) return true;
  if (tmi.StopLevel != 0) return false;
  if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1)
    doc_free(tmi, {"Row", row - tmi.IndexShift,
                   "is kept: solved for column", col - tmi.IndexShift,
                   "it makes a later row fail to evaluate"});
  reclass(row, kKeep);
  return false;
}

void PresolveState::recordnonbinding(int32_t row) {
  posttrace(kNonBinding, row, 0, 0);
  addpostaction(kNonBinding);
  tmi.TPI->NumNonBinding += 1;
  removepostrow(row);
}

void PresolveState::reportpostorder(int32_t row, int32_t col, int32_t col2,
                                    int32_t col3) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar;
  double lo = 0.0, hi = 0.0;

  if (col <= 0) {
    // A penalty pair: two columns, or one column and the row's slack.
    const bool two = col2 <= n;
    if (two) {
      placepostcol(col2);
      tpi.NumPenCol += 1;
    }
    int32_t kind = kPenaltySRow;
    if (col3 <= n) {
      placepostcol(col3);
      tpi.NumPenCol += 1;
      if (two) kind = kPenaltyRow;
    }
    double lo3 = 0.0, hi3 = 0.0;
    findduals(row, col2, lo, hi);
    if (tmi.StopLevel != 0) return;
    findduals(row, col3, lo3, hi3);
    if (tmi.StopLevel != 0) return;
    posttrace(kind, row, col2, col3);
    addpostaction(kind);
    tpi.NumPenRow += 1;
    updategrad(row, 0, std::min(lo, lo3), std::max(hi, hi3));
    if (tmi.StopLevel != 0) return;
    removepostrow(row);
    return;
  }

  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t slack = n + row;
  for (;;) {
    const int32_t t = u.Rowt(row);
    if (t == kEqual) {
      if (col > n) {
        recordnonbinding(row);
        return;
      }
      if (tmi.TPI_F->ColStatus(col) > 0) {
        // The pivot lies in a row parked in the model: this row stays too.
        removerow(row, true);
        reclass(row, kRRemoved);
        return;
      }
      if (!keeppivotrows(row, col)) return;
      findduals(row, col, lo, hi);
      if (tmi.StopLevel != 0) return;
      posttrace(kPostTria, row, col, 0);
      addpostaction(kPostTria);
      placepostcol(col);
      tpi.NumPostTria += 1;
      updategrad(row, col, lo, hi);
      if (tmi.StopLevel != 0) return;
      removepostrow(row);
      return;
    }
    if (t == kNonBnd) {
      if (row != tum.ObjRow) {
        recordnonbinding(row);
        return;
      }
      posttrace(kPostObj, row, 0, 0);
      addpostaction(kPostObj);
      tpi.NumPostTria += 1;
      const double s = static_cast<double>(tum.NegDir);
      updategrad(row, tum.ObjCol, s, s);
      if (tmi.StopLevel != 0) return;
      removepostrow(row);
      return;
    }
    if (t != kGreatr && t != kLess && t != kRange) {
      // No other row type reaches the presolve's classes; such a row is
      // left in the model.
      reclass(row, kKeep);
      return;
    }
    if (col > n) {
      recordnonbinding(row);
      return;
    }
    findduals(row, col, lo, hi);
    if (tmi.StopLevel != 0) return;
    // The sign of the dual says the row binds: fixing the slack at 0 turns
    // it into an equality, which is then solved for the pivot.
    const bool to_equal =
        (t == kLess && lo >= 0.0) || (t == kGreatr && hi <= 0.0);
    if (to_equal) {
      if (t == kLess) {
        u.Xmax(slack) = 0.0;
      } else {
        u.Xmin(slack) = 0.0;
      }
      u.Xusr(slack) = 0.0;
      u.Rowt(row) = kEqual;
      if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1)
        doc_free(tmi, {"Row type in row", row - tmi.IndexShift,
                       t == kLess
                           ? " changed from Less to Equal based on duals."
                           : " changed from Greater to Equal based on duals."});
      continue;
    }
    posttrace(kPenaltySRow, row, col, 0);
    placepostcol(col);
    tpi.NumPenCol += 1;
    addpostaction(kPenaltySRow);
    tpi.NumPenRow += 1;
    // The slack's own dual interval is [0, 0]: the row's is the hull.
    updategrad(row, 0, std::min(lo, 0.0), std::max(hi, 0.0));
    if (tmi.StopLevel != 0) return;
    removepostrow(row);
    return;
  }
}

void PresolveState::reportposteq2(int32_t row, int32_t colA, int32_t colB) {
  evalbase(row);
  if (tmi.StopLevel != 0) return;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  const int32_t eA = row_element(tmi, row, colA);
  const int32_t eB = row_element(tmi, row, colB);
  const double JA = eA != 0 ? u.RJac(u.JpC2R(eA)) : 0.0;
  const double JB = eB != 0 ? u.RJac(u.JpC2R(eB)) : 0.0;
  // The transferred bounds divide by JB: a row without a usable JB is not
  // delayed.
  if (!(std::abs(JB) >= tmi.RTPIVA)) {
    reclass(row, kKeep);
    return;
  }
  const double xA = u.Xusr(colA), xB = u.Xusr(colB);
  const double R = JB * xB - u.Gres(row) + JA * xA;
  const double ratio = JA / JB;
  double A = p.DMax(colA) >= inf ? (ratio < 0.0 ? inf : -inf)
                                 : (R - JA * p.DMax(colA)) / JB;
  double B = p.DMin(colA) <= -inf ? (ratio >= 0.0 ? inf : -inf)
                                  : (R - JA * p.DMin(colA)) / JB;
  // R carries the rounding error of the row's evaluation, which is large
  // where the row cancels large terms; each bound allows for it.
  const double errR = rhs_error(row, JA * xA, JB * xB) / std::abs(JB);
  double errA =
      errR + 2.0 * tmi.MachEps * (std::abs(ratio * p.DMax(colA)) + std::abs(A));
  double errB =
      errR + 2.0 * tmi.MachEps * (std::abs(ratio * p.DMin(colA)) + std::abs(B));
  // Each bound is used with colA at its bound: its allowance is the
  // rounding there, not that of a start far out.
  if (!transfer_at_use(row, colA, JA, p.DMax(colA), colB, JB, A, errA) ||
      !transfer_at_use(row, colA, JA, p.DMin(colA), colB, JB, B, errB))
    return;
  reportpostcommon(row, colB, colA, A, B, ratio > 0.0, errA, errB);
}

void PresolveState::reportpostmo2(int32_t row, int32_t colA, int32_t colB) {
  evalbase(row);
  if (tmi.StopLevel != 0) return;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  const int32_t eA = row_element(tmi, row, colA);
  const int32_t eB = row_element(tmi, row, colB);
  const double JA = eA != 0 ? u.RJac(u.JpC2R(eA)) : 0.0;
  const int32_t type = eB != 0 ? u.Jact(eB) : -1;
  if (type != kJtIncr && type != kJtDecr) {
    doc_free(tmi, {"ReportPostMo2: Monotonicity assumed in row",
                   row - tmi.IndexShift, " and col=", colB - tmi.IndexShift,
                   " but Jact=",
                   type >= 0 && type < kNumJacTypes ? jt_name[type] : "?"});
    tvsyse(tmi, kSyserrPostMonoType, true);
    return;
  }
  int32_t posB = u.JpC2R(eB);
  const double xA0 = u.Xusr(colA), xB0 = u.Xusr(colB), g0 = u.Gres(row);
  const double jB0 = u.RJac(posB);
  double sigma = type == kJtIncr ? 1.0 : -1.0;
  // Where colB goes when colA runs off to +infinity: sigma * row grows
  // with colB, and with colA when sigma * JA > 0, so colB must fall then.
  const double up_end = sigma * JA > 0.0 ? -inf : inf;

  auto restore = [&]() {
    u.Xusr(colA) = xA0;
    u.Xusr(colB) = xB0;
    u.Gres(row) = g0;
    u.RJac(posB) = jB0;
  };
  // The value of colB that meets the row with colA at `bound`; false when
  // the solve was given up or the stop level raised.
  auto transfer = [&](double bound, double& value) {
    u.Xusr(colA) = bound;
    u.Xusr(colB) = xB0;
    u.RJac(posB) = jB0;
    u.Gres(row) = g0 + (bound - xA0) * JA;
    int32_t r = row, c = colB;
    bool at_min = false, at_max = false, skipped = false;
    double X = xB0, G = g0;
    critrc1mono(r, c, posB, sigma, at_min, at_max, skipped, X, G);
    if (tmi.StopLevel != 0) return false;
    // A solve given up on evaluation errors leaves X at a failed point.
    if (skipped) {
      tmi.Eval_Failed = 0;
      return false;
    }
    if (std::abs(G) <= tmi.RTNWTR * RowSize) {
      value = X;
    } else if (at_min) {
      value = -inf;
    } else if (at_max) {
      value = inf;
    } else {
      value = X;
    }
    return true;
  };

  double A = 0.0, B = 0.0;
  bool ok = true;
  if (p.DMax(colA) >= inf) {
    A = up_end;
  } else {
    ok = transfer(p.DMax(colA), A);
  }
  if (ok) {
    if (p.DMin(colA) <= -inf) {
      B = -up_end;
    } else {
      ok = transfer(p.DMin(colA), B);
    }
  }
  restore();
  if (tmi.StopLevel != 0) return;
  if (!ok) {
    reclass(row, kKeep);
    return;
  }
  reportpostcommon(row, colB, colA, A, B, up_end < 0.0);
}

void PresolveState::reportpostcommon(int32_t row, int32_t col1, int32_t col2,
                                     double A, double B, bool falling,
                                     double errA, double errB) {
  if (!keeppivotrows(row, col2)) return;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  double lower = B, upper = A, err_lower = errB, err_upper = errA;
  bool str_lower = p.StrMin(col2) != 0, str_upper = p.StrMax(col2) != 0;
  if (A < B) {
    lower = A;
    upper = B;
    err_lower = errA;
    err_upper = errB;
    str_lower = p.StrMax(col2) != 0;
    str_upper = p.StrMin(col2) != 0;
  }
  // Finite bounds allow for their rounding error; loosened, they still
  // hold wherever the row does, so they keep their strength.
  if (std::abs(lower) < inf) loosen(lower, err_lower, false);
  if (std::abs(upper) < inf) loosen(upper, err_upper, true);
  // The bounds are offered without tolerance: one past the other bound of
  // col1 (the row cannot be met within the bounds, or rounding) would be
  // an internal error. Such a row stays in the model for the solve.
  if (!(lower <= p.DMax(col1)) || !(upper >= p.DMin(col1))) {
    if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1)
      doc_free(tmi, {"Row", row - tmi.IndexShift,
                     "is kept: its bounds for column", col1 - tmi.IndexShift,
                     "cross the derived bounds", p.DMin(col1), p.DMax(col1)});
    reclass(row, kKeep);
    return;
  }
  // A bound of col2 that this row derived came from a bound of col1: it
  // goes back to col1 as that bound again, up to rounding, and would make
  // this row the source of col1's bound in place of the row that gave it.
  // Equal ends (col2's range maps to one value of col1) follow the
  // direction of the row: each bound of col1 comes from the bound of col2
  // that produces it.
  const bool swap = A < B || (A == B && falling);
  const int32_t lower_from = swap ? p.DMaxFrom(col2) : p.DMinFrom(col2);
  const int32_t upper_from = swap ? p.DMinFrom(col2) : p.DMaxFrom(col2);
  bool changed = false;
  if (lower_from != row) {
    testnewmin(row, col1, lower, str_lower, 0.0, changed, true);
    if (tmi.StopLevel != 0) return;
  }
  if (upper_from != row) {
    testnewmax(row, col1, upper, str_upper, 0.0, changed, true);
    if (tmi.StopLevel != 0) return;
  }

  if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1) {
    const int32_t shift = tmi.IndexShift;
    posttrace(kPostEQ2, row, col2, col1);
    doc_free(tmi, {"Column", col1 - shift, "receives the bounds of pivot",
                   col2 - shift});
    if (p.DMin(col1) > u.Xmin(col1))
      doc_free(tmi, {"New lower bound", p.DMin(col1), "on column",
                     col1 - shift});
    if (p.DMax(col1) < u.Xmax(col1))
      doc_free(tmi, {"New upper bound", p.DMax(col1), "on column",
                     col1 - shift});
  }
  // The bounds kept with the action are those this row produced or that a
  // row removed as redundant produced; any other is replayed elsewhere.
  auto own = [&](int32_t from) {
    return from == row || (from > 0 && p.RClass(from) == kRemRednd);
  };
  const double l1 = own(p.DMinFrom(col1)) ? p.DMin(col1) : -inf;
  const double u1 = own(p.DMaxFrom(col1)) ? p.DMax(col1) : inf;
  addpostaction(kPostEQ2);
  addpostidata(col1);
  addpostidata(col2);
  addpostddata(l1);
  addpostddata(u1);
  placepostcol(col2);
  tpi.NumPostTria += 1;
  double lo = 0.0, hi = 0.0;
  findduals(row, col2, lo, hi);
  if (tmi.StopLevel != 0) return;
  updategrad(row, col2, lo, hi);
  if (tmi.StopLevel != 0) return;
  removepostrow(row);
}

}  // namespace talvex
