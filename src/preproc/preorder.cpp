// Recording of the presolve's pre-actions: the list, the pre parts of the
// orders, the counters, the reports to the host's TriOrd and, when an
// action ends the presolve as infeasible or singular, the messages and the
// critical set of the actions that led to it.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "callbacks/callbacks.h"
#include "intusr/actions.h"
#include "intusr/errreports.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "preproc/preproc.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// +1 or -1 for a value at or beyond the infinite threshold, else 0.
int32_t infinite_side(const Talvex_Model_Info& tmi, double value) {
  if (value >= tmi.InfThresh) return 1;
  if (value <= -tmi.InfThresh) return -1;
  return 0;
}

// The text reported on the row of an infeasible action.
std::string_view infeasible_text(const Talvex_Model_Info& tmi, int32_t kind,
                                 int32_t col) {
  switch (kind) {
    case PresolveState::kPreTriaInfeasB:
      // Of these kinds, only this one reads col; the texts of the others depend on the kind alone.
      return std::abs(tmi.TUM_F->Xusr(col)) > tmi.InfThresh
                 ? "Constraint infeasible -- critical variable at infinite "
                   "bound."
                 : "Constraint infeasible -- critical variable at bound.";
    case PresolveState::kPreTriaInfeasL:
      return "Constraint infeasible -- infeasibility has local minumum.";
    case PresolveState::kForcingInfeas:
      return "Constraint infeasible due to bounds.";
    case PresolveState::kInconsistentRow:
      return "Constraint is inconsistent.";
    default:
      return "Constraint has no solution within derived bounds.";
  }
}

// Cursors into the pre parts of the orders and the integer data, walked
// forwards from 1 (step 1) or backwards from the counts (step -1).
struct ActionCursor {
  int32_t row, col, idata, step;
};

// Row and column of an action of `kind` at the cursors, which move on: the
// row 0 and the column 0 where the kind has none; for the implied-bound
// kinds the column is their integer datum.
void take_action(const Talvex_Preproc_Info_F& p, int32_t kind,
                 ActionCursor& at, int32_t& row, int32_t& col) {
  row = 0;
  col = 0;
  // The action list holds kinds only, so rows and columns are recovered by counting. Each action
  // between the start and the wanted one has to pass through here, interesting or not, or the
  // cursors would point at another action's row or column.
  if (removesrow[kind] != 0) {
    row = p.Order2Row(at.row);
    at.row += at.step;
  }
  if (removescol[kind] != 0) {
    col = p.Order2Col(at.col);
    at.col += at.step;
  } else if (kind >= PresolveState::kImpliedLower &&
             kind <= PresolveState::kImpliedRange) {
    // An implied bound does not remove its column, so the column is missing from Order2Col.
    // preorder_effects stored it with addpreidata instead.
    col = p.PreActionIData(at.idata);
    at.idata += at.step;
  }
}

}  // namespace

bool PresolveState::infeasible() const {
  const int32_t code = tmi.TPI->Return_Code;
  // The table starts at code -1, so code -1 reads entry 0 and code 7 entry 8. Codes outside that
  // range count as not infeasible.
  return code >= -1 && code <= 7 && tpi_infeas_stop[code + 1] != 0;
}

void PresolveState::placeprerow(int32_t row) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  // The count is raised first because positions start at 1. markbackward later starts its row
  // cursor from this same count.
  tpi.NumPreRow += 1;
  placerow(row, tpi.NumPreRow);
  reclass(row, kRRemoved);
  removerow(row, false);
}

// Records one action in a fixed order: list entry, row placement, trace, effects, host call, then
// messages and critical set. Later stages depend on the earlier ones, and a failure in the effects
// or in the host call skips all that follow.
void PresolveState::reportpreorder(int32_t kind, int32_t row, int32_t col) {
  if (kind < 1 || kind > kNumPreActionKinds) {
    doc_free(tmi, {"In ReportPreOrder with PreActionType=", kind,
                   "-- Not recognized."});
    tvsyse(tmi, kSyserrPreOrder, true);
    return;
  }
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  // A column forced to a derived bound that is not its own bound is
  // recorded as fixed at a value; the host still hears the kind given.
  int32_t recorded = kind;
  if (kind == kForcedLower || kind == kForcedUpper) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    // The gap compares the model's bound with the current derived one. Within RTBNDT they count as
    // the same bound and the forced kind is kept in the list.
    const double gap = kind == kForcedLower ? u.Xmin(col) - p.DMin(col)
                                            : u.Xmax(col) - p.DMax(col);
    if (std::abs(gap) > tmi.RTBNDT) recorded = kForcedValue;
  }
  addpreaction(recorded);
  if (removesrow[recorded] != 0) placeprerow(row);
  // The trace must precede the effects, which set the residual of a solved row to zero; traced
  // afterwards, a pretriangular row would show 0.
  if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1)
    preorder_trace(tpi.NumPreAction, recorded, row, col);
  // The effects receive the kind given, not the recorded one, because they still need to know
  // which derived bound supplies the value and which bound source to keep.
  if (!preorder_effects(kind, row, col)) return;

  if (tmi.Callbacks[kTriOrd] != nullptr) {
    // Only variables of the model may be reported as columns here, so a slack is a system error.
    if (col > tmi.TUM->NumVar) {
      doc_free(tmi, {"In ReportPreOrder with PreActionType=",
                     preaction_text[kind], " Column is a slack=",
                     col - tmi.IndexShift});
      tvsyse(tmi, kSyserrPreOrder, true);
      return;
    }
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    const int32_t status = infeasible() ? 1 : 0;
    const bool bound_kind = kind >= kImpliedLower && kind <= kImpliedRange;
    double value = 0.0;
    if (col != 0) {
      // A range is reported in two calls, the lower bound here and the upper bound in the second
      // call below. Other kinds report the column's value.
      value = kind == kImpliedLower || kind == kImpliedRange ? p.DMin(col)
              : kind == kImpliedUpper                         ? p.DMax(col)
                                                              : u.Xusr(col);
    }
    const int32_t infbnd = bound_kind ? 0 : infinite_side(tmi, value);
    const double resid = status == 1 && row != 0 ? std::abs(u.Gres(row)) : 0.0;
    calltriord(1, kind, status, row, col, infbnd, value, resid);
    if (kind == kImpliedRange)
      calltriord(1, kind, status, row, col, 0, tmi.TPI_F->DMax(col), resid);
    // A failing TriOrd ends the record here: no messages, no critical set.
    if (tmi.StopLevel != 0) return;
  }

  if (infeasible()) {
    // The return code outlives the action that set it, so an ordinary action recorded while the
    // code still says infeasible ends here as an error.
    if (kind < kPreTriaInfeasB || kind > kWForcingInfeas) {
      doc_free(tmi, {"In ReportPreOrder with PreActionType=", kind,
                     "-- Not allowed for infeasible models."});
      tvsyse(tmi, kSyserrPreOrder, true);
      return;
    }
    infeasible_messages(kind, row, col);
    // Code 3 is set by kWForcingInfeas and gets messages but no critical set.
    if (tpi.Return_Code != 3) markcritical();
  } else if (tpi.Return_Code == 4) {
    tvnmsg(tmi, 2030, 0.0, 0.0, 0, 0, true, true);
    markcritical();
  }
}

// Applies the counters, values and return codes of one action. A false return tells reportpreorder
// to stop before the host call and the messages; the list entry made earlier stays.
bool PresolveState::preorder_effects(int32_t kind, int32_t row, int32_t col) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const bool square = tmi.LSSQRS != 0;
  switch (kind) {
    case kPretriangular:
      if (col > tmi.TUM->NumVar) {
        doc_free(tmi, {"In ReportPreOrder with PreActionType=PreTriangular "
                       "and Icol=Slack -- Error"});
        tvsyse(tmi, kSyserrPreOrder, true);
        return false;
      }
      tpi.NumPreSolved += 1;
      u.Gres(row) = 0.0;
      // Xusr must already hold the solved value, since it is what the column is removed with.
      removeprecol(col, u.Xusr(col));
      break;
    case kFixedColumn:
    case kFixedDual:
      tpi.NumFixCol += 1;
      if (kind == kFixedDual) tpi.NumFixedDual += 1;
      removeprecol(col, u.Xusr(col));
      break;
    case kDependentRow:
      tpi.NumRemRow += 1;
      if (square) tpi.Return_Code = 4;
      break;
    case kRedundantRow:
      tpi.NumRemRow += 1;
      u.Gres(row) = 0.0;
      // placeprerow runs earlier and classes the rows it places as kRRemoved, so this call has to
      // come later for the redundant class to stand.
      reclass(row, kRemRednd);
      break;
    case kImpliedLower:
    case kImpliedUpper:
    case kImpliedRange:
      tpi.NumImplBnd += kind == kImpliedRange ? 2 : 1;
      // take_action reads this entry back, so each implied-bound action must store exactly one
      // column, a range included.
      addpreidata(col);
      if (kind != kImpliedUpper) {
        // A range stores two values, lower before upper, and a single bound stores one. The
        // recorded bound no longer refers to a source row, so its From entries are cleared.
        addpreddata(tmi.TPI_F->DMin(col));
        tmi.TPI_F->DMinFrom(col) = tmi.TPI_F->WMinFrom(col) = 0;
      }
      if (kind != kImpliedLower) {
        addpreddata(tmi.TPI_F->DMax(col));
        tmi.TPI_F->DMaxFrom(col) = tmi.TPI_F->WMaxFrom(col) = 0;
      }
      break;
    case kForcedLower:
    case kForcedUpper:
    case kForcedValue: {
      tpi.NumFixCol += 1;
      // For the first two kinds the value comes from the derived bound and not from Xusr. A caller
      // giving kForcedValue must have set Xusr beforehand.
      const double v = kind == kForcedLower   ? p.DMin(col)
                       : kind == kForcedUpper ? p.DMax(col)
                                              : u.Xusr(col);
      removeprecol(col, v);
      // A column forced to a bound derived from a row keeps that row, so
      // that the postsolve can hand the row the column's reduced cost.
      if (kind != kForcedLower)
        tmi.TPI_F->DMinFrom(col) = tmi.TPI_F->WMinFrom(col) = 0;
      if (kind != kForcedUpper)
        tmi.TPI_F->DMaxFrom(col) = tmi.TPI_F->WMaxFrom(col) = 0;
      break;
    }
    case kForcingLower:
    case kForcingUpper:
      // The columns forced by this row must have been recorded directly before it: markbackward
      // finds them by scanning back from the forcing row.
      u.Gres(row) = 0.0;
      break;
    default: {  // the infeasible kinds
      // The stop level may already be above zero, so only a rise during the report counts as a
      // failure.
      const int32_t before = tmi.StopLevel;
      reportrowerror_usr(tmi, row, infeasible_text(tmi, kind, col));
      if (tmi.StopLevel > before) return false;
      if (kind == kForcingInfeas) {
        // Code 3 from an earlier kWForcingInfeas is kept and not overwritten by 1.
        if (tpi.Return_Code != 3) tpi.Return_Code = 1;
      } else if (kind == kInconsistentRow) {
        // In a square system an inconsistent row gets its own code 5; otherwise it counts as
        // ordinary infeasibility.
        tpi.Return_Code = square ? 5 : 1;
      } else if (kind == kWForcingInfeas) {
        tpi.Return_Code = 3;
      } else {
        tpi.Return_Code = 1;
        // Only the two pretriangular kinds arrive here. They have a critical column, which is
        // removed at its current value.
        removeprecol(col, tmi.TUM_F->Xusr(col));
      }
    }
  }
  return true;
}

void PresolveState::calltriord(int32_t mode, int32_t type, int32_t status,
                               int32_t row, int32_t col, int32_t infbnd,
                               double value, double resid) {
  tvnout(tmi);
  // The host's numbering; a missing row or column (0) arrives as Base - 1.
  const int host_row = row - tmi.IndexShift;
  const int host_col = col - tmi.IndexShift;
  const int result =
      call_triord_(tmi.Callbacks[kTriOrd], tmi.CallConv, mode, type, status,
                   host_row, host_col, infbnd, value, resid, tmi.Usrerr,
                   tmi.UsrMem);
  if (result != 0) {
    // Any nonzero result from the host becomes a stop at level 98, which the callers detect
    // through StopLevel.
    tvnmsg(tmi, 4019, 0.0, 0.0, result, 0, true, true);
    tmi.raise_stop(98);
  }
}

void PresolveState::infeasible_messages(int32_t kind, int32_t row,
                                        int32_t col) {
  switch (kind) {
    case kPreTriaInfeasB:
      if (std::abs(tmi.TUM_F->Xusr(col)) < tmi.InfThresh) {
        tvnmsg(tmi, 2002, 0.0, 0.0, 0, 0, true, true);
      } else {
        tvnmsg(tmi, 2011, tmi.RTMAXV, 0.0, 0, 0, true, false);
        tvnmsg(tmi, 1004, 0.0, 0.0, 0, 0, false, true);
      }
      break;
    case kPreTriaInfeasL:
      tvnmsg(tmi, 2021, 0.0, 0.0, 0, 0, true, true);
      break;
    case kForcingInfeas:
      tvnmsg(tmi, 2022, 0.0, 0.0, 0, 0, true, true);
      break;
    case kInconsistentRow:
      tvnmsg(tmi, 2004, 0.0, 0.0, 0, 0, true, true);
      break;
    default:
      tvnmsg(tmi, 2026, 0.0, 0.0, 0, 0, true, true);
  }
  // The row's residual is read here, so the effects leave it unchanged for the infeasible kinds.
  const double resid = std::abs(tmi.TUM_F->Gres(row));
  // The last argument is true on the final call of the pair: this one when resid reaches RTNWMA,
  // otherwise the 1003 that follows.
  tvnmsg(tmi, 1002, resid, tmi.RTNWTR, 0, 0, false, resid >= tmi.RTNWMA);
  if (tmi.RTNWMA > resid) tvnmsg(tmi, 1003, 0.0, 0.0, 0, 0, false, true);
}

void PresolveState::preorder_trace(int32_t n, int32_t kind, int32_t row,
                                   int32_t col) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  fmt_work(tmi, "('Pretria(',I6,') ',A,' Row=',I8,' Col=',I8)",
           {n, preaction_text[kind], row - shift, col - shift});
  tv2doc(tmi, 1);
  switch (kind) {
    case kPretriangular:
    case kPreTriaInfeasB:
    case kPreTriaInfeasL: {
      double pivot = 0.0;
      bool linear = false;
      // RJac is indexed by row position and Jact by element, so the type goes through JpR2C. If
      // the column is not found in the row, the pivot stays 0 and linear false.
      for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) {
        if (u.Rcnu(q) != col) continue;
        pivot = u.RJac(q);
        linear = jt_is_efflin(u.Jact(u.JpR2C(q)));
      }
      fmt_work(tmi,
               "('Pretria(',I6,') Value=',1P,E15.7,' Residual=',E15.7,"
               "' Pivot=',E15.7,' Linear=',L2)",
               {n, u.Xusr(col), u.Gres(row), pivot, linear});
      tv2doc(tmi, 1);
      // The size test is relative to RowSize, so the same pivot can be small in one row and
      // acceptable in another.
      if (kind == kPreTriaInfeasL &&
          std::abs(pivot) <= tmi.RTPIVT * RowSize) {
        fmt_work(tmi, "('Pretria(',I6,') The pivot is small: the row may "
                      "have a solution away from this point.')", {n});
        tv2doc(tmi, 1);
      }
      // This case has printed its own lines; the tv2doc after the switch serves the cases that
      // only format one.
      return;
    }
    case kImpliedLower:
    case kImpliedUpper:
    case kImpliedRange:
      fmt_work(tmi, "('Pretria(',I6,') Lower bound=',1P,E15.7,"
                    "' Upper bound=',E15.7)",
               {n, p.DMin(col), p.DMax(col)});
      break;
    case kFixedColumn:
    case kForcedLower:
    case kForcedUpper:
    case kForcedValue:
    case kFixedDual:
      fmt_work(tmi, "('Pretria(',I6,') Value=',1P,E15.7,' Bounds=',2E15.7)",
               {n, u.Xusr(col), p.DMin(col), p.DMax(col)});
      break;
    default:
      fmt_work(tmi, "('Pretria(',I6,') Residual=',1P,E15.7)",
               {n, u.Gres(row)});
  }
  tv2doc(tmi, 1);
  if ((kind == kDependentRow && tmi.LSSQRS != 0) ||
      kind == kInconsistentRow) {
    fmt_work(tmi, "('Pretria(',I6,') All variables of the row have been "
                  "determined by earlier rows.')", {n});
    tv2doc(tmi, 1);
  }
}

// Works in two stages: markbackward marks what led to the last action, then two forward passes
// over the list count the critical actions and report them. Xmrg holds columns at 1 to nvar and
// rows at nvar + row.
void PresolveState::markcritical() {
  Talvex_User_Model& tum = *tmi.TUM;
  // The marks live in Xmrg: it must hold its own storage here.
  if (tum.Xmrg.Storage == nullptr) {
    doc_free(tmi, {"In MarkCritical TUM%Xmrg is lent to another vector."});
    tvsyse(tmi, kSyserrPreOrder, true);
    return;
  }
  clear_rvec(tmi, tum.Xmrg);
  // Without a host callback nobody receives the set, so the marks are only cleared.
  if (tmi.Callbacks[kTriOrd] == nullptr) return;
  if (!markbackward()) return;

  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t nvar = tum.NumVar;
  const int32_t last = tpi.NumPreAction;
  // An action is critical when its row, or without a row its column, is
  // marked.
  auto critical = [&](int32_t row, int32_t col) {
    const RView& xmrg = tmi.TUM_F->Xmrg;
    // An action with a row is judged by the row alone, even when it also has a column.
    return row != 0 ? xmrg(nvar + row) != 0.0 : col != 0 && xmrg(col) != 0.0;
  };
  int32_t count = 0;
  ActionCursor at{1, 1, 1, 1};
  for (int32_t n = 1; n <= last; ++n) {
    int32_t row, col;
    // The cursors must advance over uncritical actions too, so this comes before the test.
    take_action(*tmi.TPI_F, tmi.TPI_F->PreActionlist(n), at, row, col);
    if (critical(row, col)) ++count;
  }
  // The count is needed before the first report: a set of LFTMSG or more is announced by its size
  // only, with no part of it sent to the host.
  if (count >= tmi.LFTMSG) {
    tvnmsg(tmi, 2024, 0.0, 0.0, count, 0, false, true);
    clear_rvec(tmi, tum.Xmrg);
    return;
  }
  at = {1, 1, 1, 1};
  const int32_t before = tmi.StopLevel;
  for (int32_t n = 1; n <= last; ++n) {
    const int32_t kind = tmi.TPI_F->PreActionlist(n);
    int32_t row, col;
    take_action(*tmi.TPI_F, kind, at, row, col);
    if (!critical(row, col)) continue;
    Talvex_User_Model_F& u = *tmi.TUM_F;
    // The first critical report carries mode -2 and later ones 2. The flag is a member, so a
    // second critical set does not start with -2 again unless it is set anew.
    const int32_t mode = FirstCritical != 0 ? -2 : 2;
    FirstCritical = 0;
    const bool is_last = n == last;
    // An action without a column reports the value of its row's slack.
    const double value = col != 0 ? u.Xusr(col) : u.Xusr(nvar + row);
    // Only the last action, the one that ended the presolve, carries an infinite side, a residual
    // and status 1; those before it report zeros.
    const int32_t infbnd = is_last ? infinite_side(tmi, value) : 0;
    const double resid = is_last && row != 0 ? std::abs(u.Gres(row)) : 0.0;
    calltriord(mode, kind, is_last ? 1 : 0, row, col, infbnd, value, resid);
    // A failing TriOrd ends the reports.
    if (tmi.StopLevel > before) break;
    // Earlier rows of the set get a zero residual, while the last row keeps its own.
    if (!is_last && row != 0) tmi.TUM_F->Gres(row) = 0.0;
  }
  clear_rvec(tmi, tum.Xmrg);
}

bool PresolveState::markbackward() {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t nvar = tmi.TUM->NumVar;
  const int32_t last = tpi.NumPreAction;
  if (last < 1) return true;
  // Starting from the counts with step -1 makes take_action return the last action first,
  // mirroring the forward walk from 1.
  ActionCursor at{tpi.NumPreRow, tpi.NumPreCol, tpi.NumPreIData, -1};
  int32_t row, col;
  take_action(p, p.PreActionlist(last), at, row, col);
  // The last row is the seed: without its marks no earlier action would be found critical.
  if (row != 0) markrowinxmrg(row);

  // Going backwards lets marks made for a later action decide on earlier ones in a single pass, as
  // an action builds on those recorded before it.
  for (int32_t n = last - 1; n >= 1; --n) {
    const int32_t kind = p.PreActionlist(n);
    if (kind < 1 || kind > kNumPreActionKinds || kind == kWForcingInfeas) {
      doc_free(tmi, {"Pretriangular PreActionType=", kind,
                     "was not recognized in Backscan loop"});
      tvsyse(tmi, kSyserrPreOrder, true);
      return false;
    }
    // The infeasible kinds end the presolve, so they may stand only as the last action, which was
    // taken before the loop.
    if (kind >= kPreTriaInfeasB && kind <= kInconsistentRow) {
      doc_free(tmi, {"Pretriangular PreActionType=", preaction_text[kind],
                     " should not be used in Backscan loop"});
      tvsyse(tmi, kSyserrPreOrder, true);
      return false;
    }
    // The column cursor before this action: the forced columns of a
    // forcing row are the ones at and below it.
    const int32_t col_cursor = at.col;
    take_action(p, kind, at, row, col);
    const RView& xmrg = tmi.TUM_F->Xmrg;
    const int32_t slack = nvar + row;
    switch (kind) {
      case kImpliedLower:
      case kImpliedUpper:
      case kImpliedRange: {
        // The bound is used only when the column ends at it.
        const double x = tmi.TUM_F->Xusr(col);
        // The comparison is exact on purpose: a column resting strictly between its bounds did not
        // need the bound, so its row is not part of the cause. A range counts when either end is
        // reached.
        const bool at_lower = x == p.DMin(col), at_upper = x == p.DMax(col);
        const bool used = kind == kImpliedLower   ? at_lower
                          : kind == kImpliedUpper ? at_upper
                                                  : at_lower || at_upper;
        if (used && xmrg(col) != 0.0) markrowinxmrg(row);
        break;
      }
      case kForcingLower:
      case kForcingUpper: {
        bool forced_marked = false;
        int32_t c = col_cursor;
        // The scan uses its own cursor c and leaves at alone, because the outer loop visits the
        // same forced actions next. With the forcing row as action 9, forced columns as 8 and 7
        // and the column cursor at 5, it reads Order2Col at 5 and 4 and stops at action 6.
        for (int32_t m = n - 1; m >= 1; --m) {
          const int32_t fk = p.PreActionlist(m);
          if (fk < kForcedLower || fk > kForcedValue) break;
          if (xmrg(p.Order2Col(c--)) != 0.0) forced_marked = true;
        }
        if (forced_marked) {
          // One marked forced column makes the forcing row critical, since that row fixed the
          // column; its slack is marked as well.
          xmrg(slack) = 1.0;
          markrowinxmrg(row);
        } else if (xmrg(slack) != 0.0) {
          markrowinxmrg(row);
        }
        break;
      }
      default: {
        // A row-only action stands on its slack.
        const int32_t c = col != 0 ? col : slack;
        // The row matters only if the column it determined is already marked. Actions without a
        // row, such as a fixed column, have nothing further to trace.
        if (row != 0 && xmrg(c) != 0.0) markrowinxmrg(row);
      }
    }
  }
  return true;
}

}  // namespace talvex
