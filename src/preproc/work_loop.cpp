// The presolve's class work loop: the set-up of the row classes, the pass
// table that takes one action per pass, the stall handling that relaxes the
// rules, the square-system variant and the finishing steps.
#include <cmath>
#include <cstdint>
#include <vector>

#include "constr/constr.h"
#include "intusr/errreports.h"
#include "messages/messages.h"
#include "preproc/preproc.h"
#include "preproc/presolve_state.h"
#include "sortpost/sortpost.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Pre-action kinds recorded by the set-up.
constexpr int32_t kFixedColumn = 2, kRedundantRow = 4;
// Row types.
constexpr int32_t kEqual = 0, kNonBnd = 3;
// LargeBoundChange at or below this value ends the relaxation.
constexpr double kSmallestBoundChange = 0.001;
// The part sizes must have changed for the relaxation to go on below it.
constexpr double kStallBoundChange = static_cast<double>(0.02f);

// Polled after calls that may reach host code or report an error; the methods here then return
// early and leave their work as it stands.
bool stop(const Talvex_Model_Info& tmi) { return tmi.StopLevel != 0; }

}  // namespace

// A result of 0 means that there is no objective column. Columns count from 1, so callers may
// compare a column with it directly and 0 matches none of them.
int32_t PresolveState::objectivecolumn() const {
  const Talvex_User_Model& tum = *tmi.TUM;
  return tum.NegDir != 0 && tum.ObjRow == 0 ? tum.ObjCol : 0;
}

// The normal way out is through finishing(), which settles Return_Code and clears In_Presolve. A
// failed createrowstruct(), RootOverflow, and the verdicts tested after endofloop() return before
// it, so the caller then finds In_Presolve still 1 and has to look at the flags instead.
void PresolveState::runpreprocessor() {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  tmi.In_Presolve = 1;
  FirstCritical = 1;
  CnsPostStage = 0;
  RCDLim = 40;
  WLimit = presolve_wlimit(tum.NumCon, tum.NumNz);
  if (tmi.LOTRIA >= 1) {
    doc_free(tmi, {"WLimit = 750 * max(min(NumRow+NumNz,1000),100) =", WLimit});
  }
  const double t0 = tmi.LOTRIA >= 1 ? tvclck(tmi) : 0.0;
  createrowstruct();
  if (stop(tmi) || tmi.AllocOK == 0) return;
  if (tmi.LOTRIA >= 1) {
    doc_free(tmi, {"Time in CreateRowStruct", tvclck(tmi) - t0, "seconds."});
  }
  // A stop while a fixed column is reported or a free row is recorded (the
  // interval check of its derivatives, a failing callback) still settles
  // the return code: the finishing steps set it and end at once.
  if (!fixcolumns() || !freerows()) {
    finishing();
    return;
  }
  // Needs the column counts Ccnt that fixcolumns() fills, and comes after freerows() so that rows
  // already removed are passed over.
  freesingletons();

  LargeBoundChange = 0.25;
  // These sizes are the baseline for the progress test in stallstep(). They are taken after the
  // fixed columns and free rows were reported, so that those removals do not count as progress of
  // the main loop.
  OldPreRow = tpi.NumPreRow;
  OldPreCol = tpi.NumPreCol;
  OldPostRow = tpi.NumPostRow;
  OldPostCol = tpi.NumPostCol;
  IdentPreCol = tpi.NumPreCol;
  UseCounter = 1;
  UniqueOnly = true;

  // This path uses neither mainloop() nor endofloop(): squarevariant() has its own shorter table
  // and its own way to place rows at the end.
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) {
    squarevariant();
    finishing();
    return;
  }
  if (tmi.DOPREP != 0) mainloop();
  if (RootOverflow) return;
  endofloop();
  // In the main loop PreUnique goes off only where a row was solved from
  // its start point: the loop chose a root there.
  const bool chosen_root = tpi.PreUnique == 0 && tmi.TUM->LinearModel == 0;
  // An infeasible outcome on a kept model goes back to the caller unfinished if a chosen root or a
  // rounding step may have caused it. With both flags off the outcome stands, and control falls
  // through to finishing().
  if (ModelKept && tpi_infeasible(tpi.Return_Code) && !stop(tmi)) {
    RootVerdict = chosen_root;
    RoundingVerdict = RoundingStep;
    if (RootVerdict || RoundingVerdict) return;
  } else if (ModelKept && RootUnmet && !stop(tmi)) {
    return;
  } else if (ModelKept && chosen_root && tmi.Eval_Failed == 0 && !stop(tmi)) {
    // The values solved after a root chosen from the start point may take
    // a row past the value limit (the objective at a column a later row
    // solved far out): that point is the presolve's own, and the run
    // goes again without such roots. The rows keep the values they had;
    // a row the host fails there is left to the finishing steps.
    const int32_t count = moved_rows();
    // The check covers just the first count entries of IWorkR, the list that moved_rows() has
    // written; nothing may use that work array in between.
    RootOverflow = own_point(tmi, tmi.TPI_F->IWorkR, count, false, false) ==
                   OwnPoint::kPastLimit;
    if (RootOverflow) return;
  }
  finishing();
}

// Lists in IWorkR(1..result) the rows whose value may differ from the one at the saved start: rows
// with an element in a changed column, and rows whose own slack changed. RowMoved marks the rows
// already listed, so a row met through several columns is entered once and the list cannot outgrow
// NumCon.
int32_t PresolveState::moved_rows() {
  // The other rows hold the values the host's start gave them.
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const RView start = p.SavedXusr;
  const int32_t n = tmi.TUM->NumVar, m = tmi.TUM->NumCon;
  define_log(tmi, tmi.TPI_F->RowMoved, 0);
  int32_t count = 0;
  auto add = [&](int32_t r) {
    if (p.RowMoved(r) == 0) p.IWorkR(++count) = r;
    p.RowMoved(r) = 1;
  };
  for (int32_t j = 1; j <= n; ++j) {
    // The comparison is exact, without a tolerance, and a NaN on either side counts as a change.
    if (u.Xusr(j) == start(j)) continue;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e) add(u.Rnum(e));
  }
  // The slack of row r is stored behind the columns at n + r: with 3 columns, row 2 has its slack
  // at position 5.
  for (int32_t r = 1; r <= m; ++r)
    if (u.Xusr(n + r) != start(n + r)) add(r);
  return count;
}

// DOPREP is read again after each pass, so an action that clears it ends the loop even though the
// pass asked for another one.
void PresolveState::mainloop() {
  for (;;) {
    const PassEnd end = mainpass();
    if (end == PassEnd::kLeave || tmi.DOPREP == 0) return;
  }
}

// Fills Ccnt and reports three kinds of columns as fixed: equal bounds, no elements, and bounds
// that are equal within RTBNDT. Returns false as soon as a stop is raised, with the later columns
// neither counted nor tested.
bool PresolveState::fixcolumns() {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumVar;
  const int32_t obj = objectivecolumn();
  int32_t near_fixed = 0;
  for (int32_t j = 1; j <= n; ++j) {
    // Elements of a column lie from Stcl(j) up to but not including Stcl(j + 1): starts of 9 and
    // 12 give the 3 elements 9, 10 and 11.
    p.Ccnt(j) = u.Stcl(j + 1) - u.Stcl(j);
    // Exact equality is tested first, so such a column gives no message. It also comes before the
    // exemption for an empty objective column, which is therefore still reported as fixed when its
    // bounds are equal.
    if (p.DMin(j) == p.DMax(j)) {
      reportpreorder(kFixedColumn, 0, j);
      if (stop(tmi)) return false;
    } else if (p.Ccnt(j) == 0) {
      // An empty objective variable stays: it carries the objective.
      if (j != obj) reportpreorder(kFixedColumn, 0, j);
      if (stop(tmi)) return false;
    } else if (isclose(p.DMin(j), p.DMax(j), tmi.RTBNDT)) {
      // The two heading messages are given once, at the first nearly fixed column.
      if (near_fixed == 0) {
        tvnmsg(tmi, 3009, tmi.RTBNDT, 0.0, 0, 0, true, false);
        tvnmsg(tmi, 3010, 0.0, 0.0, 0, 0, false, true);
      }
      ++near_fixed;
      // Only the first 10 columns are named, to keep the output short; the 11th and later ones are
      // fixed all the same.
      if (near_fixed <= 10) {
        reportcolumnerror_usr(
            tmi, j,
            "Variable considered fixed at the initial value projected on the "
            "bounds.");
      }
      if (stop(tmi)) return false;
      reportpreorder(kFixedColumn, 0, j);
      if (stop(tmi)) return false;
    }
  }
  return true;
}

// Free rows bind nothing, so they are removed as redundant. The objective row is the exception:
// its value is still wanted, so it goes to the end of the order with its own slack, NumVar + i, as
// pivot.
bool PresolveState::freerows() {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t i = 1; i <= tum.NumCon; ++i) {
    if (u.Rowt(i) != kNonBnd) continue;
    if (i == tum.ObjRow) {
      reportpostorder(i, tum.NumVar + i, 0, 0);
    } else {
      reportpreorder(kRedundantRow, i, 0);
    }
    if (stop(tmi)) return false;
  }
  return true;
}

// Looks for a column with one remaining element that can be solved from an equality row. The
// element must be linear, larger than RTPIVA in size, and belong to a column without bounds; the
// row then waits in kRCNPostU.
void PresolveState::freesingletons() {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumVar;
  const double inf = tmi.RTMAXV;
  for (int32_t j = 1; j <= n; ++j) {
    if (p.Ccnt(j) != 1) continue;
    for (SharedIndex = u.Stcl(j); SharedIndex < u.Stcl(j + 1); ++SharedIndex) {
      const int32_t e = SharedIndex;
      const int32_t r = u.Rnum(e);
      // Elements in removed rows and in rows with at most one variable are passed over and the
      // scan goes on, while a remaining row that is no equality ends the search for this column.
      if (p.RClass(r) == kRRemoved || p.Rcnt(r) <= 1) continue;
      if (u.Rowt(r) != kEqual) break;
      if (u.Jact(e) == kJtLinear && std::abs(u.RJac(u.JpC2R(e))) > tmi.RTPIVA &&
          u.Xmin(j) == -inf && u.Xmax(j) == inf) {
        reclass(r, kRCNPostU);
        u.Jact(e) = kJtImpFre;
      }
    }
  }
}

// The order of the branches is the priority. After one action the loop starts again at the top, so
// rows that an action moves to an earlier class are handled before later classes get a turn. A
// branch must empty or shrink its class, or set its done flag; otherwise the next pass selects the
// same branch again.
PresolveState::PassEnd PresolveState::mainpass() {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tmi.LOTRIA > 2) writestartclass("Start of a presolve pass");
  if (tmi.LOTRIA > 4) {
    // A stop the traced checks meet ends the loop as the pass's first test
    // would: the finishing steps still settle the return code.
    testboundtypes();
    if (stop(tmi)) return PassEnd::kLeave;
    pv_int(tmi, tmi.TPI_F->EstWork, "TPI%EstWork");
  }
  const auto any = [&](int32_t k) { return ClassHead[k] != 0; };
  if (tpi_infeasible(tpi.Return_Code) || stop(tmi) || RootOverflow)
    return PassEnd::kLeave;
  if (any(kRC0)) {
    processrc0();
  } else if (any(kRC1Ln)) {
    processrc1ln();
  } else if (any(kRC1Mo)) {
    processrc1mo();
  } else if (any(kRC1Uk)) {
    processrc1uk();
  } else if (any(kRCnUk)) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    // The successor is read before reclass(), because the row then joins the list of another class
    // and its link no longer leads through this one.
    for (int32_t r = ClassHead[kRCnUk]; r != 0;) {
      const int32_t next = p.NextRow(r);
      cleanrow(r);
      reclass(r, isrownl(r) ? kRCnNlUt : kRCnLnUt);
      r = next;
    }
  } else if (!IdentDone) {
    identicalconstraints();
    // Stored after the search, so that columns fixed by the search itself do not count as a reason
    // for the second search in stallstep().
    IdentPreCol = tpi.NumPreCol;
    IdentDone = true;
  } else if (!EasyDone) {
    EasyImplFree();
    EasyDone = true;
  } else if (any(kRCLPostU)) {
    processrcpu(kRCLPostU, kRCLPostN);
  } else if (any(kRCLPenU)) {
    processrcpu(kRCLPenU, kRCLPenB);
  } else if (any(kRCMPostU)) {
    processrcpu(kRCMPostU, kRCMPostN);
  } else if (any(kRCMPenU)) {
    processrcpu(kRCMPenU, kRCMPenB);
  } else if (any(kRCNPostU)) {
    processrcpu(kRCNPostU, kRCNPostN);
  } else if (any(kRCNPenU)) {
    processrcpu(kRCNPenU, kRCNPenB);
  } else if (!SizeDone) {
    // Set before the test, so the guard is evaluated once. When it fails, this pass ends without
    // other work and the next one goes on to the branches below.
    SizeDone = true;
    if (sizeguard()) {
      if (tmi.LOTRIA > 2) doc_free(tmi, {"Presolve loop left: square remainder."});
      return PassEnd::kLeave;
    }
  } else if (any(kRC2LnEqP)) {
    processrc2lneqp();
  } else if (any(kRC2LnMoP)) {
    ProcessRC2LnMoP();
  } else if (any(kRCDefU)) {
    ProcessRCDefU();
  } else if (any(kRC2LnEqU)) {
    ProcessRC2LnEqU();
  } else if (any(kRC2LnMoU)) {
    ProcessRC2LnMoU();
  } else if (any(kRC1Nl)) {
    processrc1nl();
  } else if (!UniqueOnly && !NoChosenRoots && any(kRC1NlTe)) {
    // UniqueOnly starts as true, so this class waits until a first stall has switched it off.
    // While the condition is false, rows in the class do not block the branches that follow.
    processrc1nlte();
  } else if (any(kRCnLnUt)) {
    processrcnlnut();
  } else if (!MinimaxDone) {
    findminimax();
    MinimaxDone = true;
  } else if (any(kRCLPostN)) {
    ProcessRCLPostN();
  } else if (any(kRCnMoUt)) {
    processrcnmout();
  } else if (any(kRCnNlUt)) {
    processrcnnlut();
  } else if (any(kRCMPostN)) {
    processrcmpostn();
  } else if (any(kRCnNlTe)) {
    processrcnnlte();
  } else if (any(kRCNPostN)) {
    processrcnpostn();
  } else if (any(kRCnNlT2)) {
    processrcnnlt2_3(kRCnNlT2);
  } else if (any(kRCnNlT3)) {
    processrcnnlt2_3(kRCnNlT3);
  } else if (!stallstep()) {
    // No class had work and stallstep() found no rule left to loosen, so a further pass would
    // change nothing.
    if (tmi.LOTRIA > 2) doc_free(tmi, {"Presolve loop left: nothing to relax."});
    return PassEnd::kLeave;
  }
  return PassEnd::kNext;
}

// Similar to freesingletons(), but for columns with any number of elements, and judged by the
// derived bounds DMin and DMax instead of the model bounds. A column may be marked in several
// rows.
void PresolveState::EasyImplFree() {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumVar;
  const double inf = tmi.RTMAXV;
  int32_t marked = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (p.FixedCol(j) != 0) continue;
    if (!(p.DMin(j) == -inf && p.DMax(j) == inf)) continue;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e) {
      const int32_t r = u.Rnum(e);
      const int32_t k = p.RClass(r);
      if (k == kRRemoved || k == kRemRednd) continue;
      if (u.Rowt(r) != kEqual || p.Rcnt(r) <= 1) continue;
      if (u.Jact(e) != kJtLinear) continue;
      // Written as a negated comparison so that a NaN coefficient is skipped as well as one that
      // is too small for a pivot.
      if (!(std::abs(u.RJac(u.JpC2R(e))) > tmi.RTPIVA)) continue;
      u.Jact(e) = kJtImpFre;
      ++marked;
      // The target class follows from the row's present class: linear first, then monotone, then
      // the general one. Classes count from 1 and the tables from 0, hence k - 1.
      const int32_t to = linrow[k - 1] != 0    ? kRCLPostU
                         : monorow[k - 1] != 0 ? kRCMPostU
                                               : kRCNPostU;
      if (k != to) reclass(r, to);
    }
  }
  if (tmi.LOTRIA > 1) doc_free(tmi, {"EasyImplFree marked", marked, "elements."});
}

// True when the rows left in the middle match the variables that can still move, and there are
// more than 500 of them. Example: 1000 rows less 200 at the front and 100 at the end leave 700;
// 900 columns less 150 and 100 leave 650, and 50 slacks with room to move make 700, so the loop is
// left.
bool PresolveState::sizeguard() const {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.NumPenRow != 0 || tpi.NumPenCol != 0) return false;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t m = tum.NumCon, n = tum.NumVar;
  const int32_t rows = m - tpi.NumPreRow - tpi.NumPostRow;
  int32_t moving = n - tpi.NumPreCol - tpi.NumPostCol;
  // Order2Row holds the rows placed first at its front and those placed last at its end, so the
  // positions between are the remaining rows: 201 to 900 in the example above.
  for (int32_t pos = tpi.NumPreRow + 1; pos <= m - tpi.NumPostRow; ++pos) {
    const int32_t slack = n + p.Order2Row(pos);
    // A NaN bound counts as different.
    if (!(u.Xmin(slack) == u.Xmax(slack))) ++moving;
  }
  return rows == moving && moving > 500;
}

// Called when no class has work. The stages are tried in a fixed order, one per call, and true
// asks for another pass so that the table can use the loosened rule before the next stage is
// tried.
bool PresolveState::stallstep() {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const bool traced = tmi.LOTRIA > 0 || tmi.LOBNDT > 0;
  if (UniqueOnly) {
    UniqueOnly = false;
    if (tmi.LOTRIA > 2) doc_free(tmi, {"Stall: UniqueOnly turned off."});
    return true;
  }
  if (!Ident2Done) {
    // Rows can become identical only after columns dropped out of them, so the second search is
    // worth its cost just when columns were fixed since the first. The stage counts as done either
    // way.
    const bool again = tpi.NumPreCol > IdentPreCol;
    if (traced) {
      doc_free(tmi, {again ? "Stall: second search for identical rows."
                           : "Stall: no new fixed column; no second search "
                             "for identical rows."});
    }
    if (again) identicalconstraints();
    Ident2Done = true;
    return true;
  }
  // This stage has no done flag: as long as the class holds rows, each stall comes here and the
  // bound relaxation below has to wait.
  if (ClassHead[kRCDense] != 0) {
    updatercdlim();
    return true;
  }
  if (LargeBoundChange <= kSmallestBoundChange) return false;
  // From 0.25 the values are 0.0625, 0.015625, 0.00390625 and about 0.00098. The last is below
  // kSmallestBoundChange, so the next stall that gets here leaves the loop: four reductions at
  // most.
  LargeBoundChange *= 0.25;
  const bool same = tpi.NumPreRow == OldPreRow && tpi.NumPreCol == OldPreCol &&
                    tpi.NumPostRow == OldPostRow && tpi.NumPostCol == OldPostCol;
  // The step to 0.0625 is allowed without progress. From 0.015625 on, which is below 0.02, one of
  // the four sizes must have changed since they were last stored.
  if (same && LargeBoundChange <= kStallBoundChange) {
    if (traced) {
      doc_free(tmi, {"Stall: no progress and LargeBoundChange=",
                     LargeBoundChange});
    }
    return false;
  }
  int32_t changes = 0;
  // mainpass() has no branch for the classes renamed from here, so their rows rest until a smaller
  // LargeBoundChange makes another try worthwhile. The renaming puts them back into classes that
  // the table does handle.
  renameclass(kRC1NlSc, kRC1Uk, changes);
  renameclass(kRCnMoSc, kRCnMoUt, changes);
  renameclass(kRCnNlSc, kRCnNlUt, changes);
  renameclass(kRCnLnSc, kRCnLnUt, changes);
  renameclass(kRCLPostB, kRCLPostN, changes);
  renameclass(kRCMPostB, kRCMPostN, changes);
  renameclass(kRCNPostB, kRCNPostN, changes);
  if (traced) {
    doc_free(tmi, {"Stall: LargeBoundChange=", LargeBoundChange, " Changes=",
                   changes});
    doc_free(tmi, {"Old sizes:", OldPreRow, OldPreCol, OldPostRow, OldPostCol,
                   " New sizes:", tpi.NumPreRow, tpi.NumPreCol, tpi.NumPostRow,
                   tpi.NumPostCol});
  }
  // With no row brought back, the smaller limit has nothing to act on, even if the sizes have
  // changed.
  if (changes == 0) return false;
  if (!same) {
    OldPreRow = tpi.NumPreRow;
    OldPreCol = tpi.NumPreCol;
    OldPostRow = tpi.NumPostRow;
    OldPostCol = tpi.NumPostCol;
    return true;
  }
  return LargeBoundChange > kStallBoundChange;
}

// Uses a short table of the empty and one-variable classes, then places rows at the end: first
// FindCnsPost(), then the rows waiting in kRCNPostU. The second part also runs when DOPREP is 0
// and the table is skipped.
void PresolveState::squarevariant() {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tmi.DOPREP != 0) {
    while (tmi.DOPREP != 0) {
      if (tpi_infeasible(tpi.Return_Code) || tpi.Return_Code == 4 || stop(tmi))
        break;
      if (tmi.LOTRIA > 4) writestartclass("Square-system pass");
      if (ClassHead[kRC0] != 0) {
        processrc0();
      } else if (ClassHead[kRC1Ln] != 0) {
        processrc1ln();
      } else if (ClassHead[kRC1Mo] != 0) {
        processrc1mo();
      } else if (ClassHead[kRC1Uk] != 0) {
        processrc1uk();
      } else if (ClassHead[kRC1Nl] != 0) {
        // One-variable nonlinear rows are solved here without waiting for a stall, so the
        // uniqueness rule is switched off first and PreUnique no longer claims that the solved
        // values are the only ones.
        UniqueOnly = false;
        tpi.PreUnique = 0;
        processrc1nl();
      } else {
        break;
      }
    }
  }
  if (tmi.LOTRIA > 2) doc_free(tmi, {"PreUnique=", tpi.PreUnique != 0});
  CnsPostStage = 1;
  if (stop(tmi) || tpi_infeasible(tpi.Return_Code)) return;
  FindCnsPost();
  if (stop(tmi)) return;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  while (ClassHead[kRCNPostU] != 0) {
    // The head is read anew each time. Either branch at the end must take the row out of this
    // class, or the loop would meet the same row forever.
    const int32_t row = ClassHead[kRCNPostU];
    cleanrow(row);
    evalbase(row);
    if (stop(tmi)) return;
    RowSize = rowsize(tmi, row);
    if (tmi.LOTRIA > 2) printrow(row, true);
    if (stop(tmi)) return;
    int32_t pivot = 0;
    // The pivot is the first linear element whose column has a count of 1, so that no other
    // remaining row needs that column.
    for (int32_t e = p.Strw(row); e != 0 && pivot == 0; e = p.Rlnk(e)) {
      if (u.Jact(e) == kJtLinear && p.Ccnt(u.Cnum(e)) == 1) pivot = u.Cnum(e);
    }
    if (pivot != 0) {
      reportpostorder(row, pivot, 0, 0);
      if (stop(tmi)) return;
    } else {
      reclass(row, kRCNPostN);
    }
  }
}

// Places rows at the end of the order in two sweeps: rows that are no equalities take their own
// slack as pivot, then single-element columns take the row they occur in. Positions are looked up
// again for each row, since reportpostorder() changes the order during the sweeps.
void PresolveState::FindCnsPost() {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t m = tum.NumCon, n = tum.NumVar;
  // Only rows still in the model: a row placed before (the objective row)
  // is not recorded a second time.
  const auto in_middle = [&](int32_t row) {
    const int32_t pos = p.Row2Order(row);
    return pos > tpi.NumPreRow && pos <= m - tpi.NumPostRow;
  };
  for (int32_t i = 1; i <= m; ++i) {
    if (in_middle(i) && u.Rowt(i) != kEqual) {
      reportpostorder(i, n + i, 0, 0);
      if (stop(tmi)) return;
    }
  }
  // With TRACECNS off the value is 0, which no column equals, so the objective column is then
  // treated like the others.
  const int32_t obj = tmi.TRACECNS != 0 ? objectivecolumn() : 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (p.Col2Order(j) != 0 || p.Ccnt(j) != 1 || j == obj) continue;
    int32_t count = 0;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e) {
      const int32_t r = u.Rnum(e);
      if (!in_middle(r)) continue;
      ++count;
      if (u.Jact(e) == kJtLinear || u.Jact(e) == kJtImpFre) {
        reportpostorder(r, j, 0, 0);
        if (stop(tmi)) return;
      }
    }
    // A column with a count of 1 can meet at most one remaining row. A second one means that the
    // counts and the row order disagree, which is reported as a system error.
    if (count > 1) {
      doc_free(tmi, {"FindCnsPost: Icol=", j, " with Ccnt=1: Saw Count=",
                     count});
      tvsyse(tmi, kSyserrCnsPostCount, true);
      return;
    }
  }
}

void PresolveState::endofloop() {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (tmi.LOTRIA > 0) countidents();
  if (tmi.LOTRIA > 2) {
    for (int32_t r = 1; r <= tmi.TUM->NumCon; ++r)
      doc_free(tmi, {"RClass(", r, ")=", classname[p.RClass(r) - 1]});
  }
  if (tpi_infeasible(tpi.Return_Code) || stop(tmi)) return;
  // Two-variable equalities that stay: their linear elements are implied
  // free.
  for (int32_t k : {kRC2LnEqT, kRC2LnMoT}) {
    // Following NextRow directly is allowed here because the loop changes element types and leaves
    // the class lists as they are.
    for (int32_t r = ClassHead[k]; r != 0; r = p.NextRow(r)) {
      for (int32_t e = p.Strw(r); e != 0; e = p.Rlnk(e))
        if (u.Jact(e) == kJtLinear) u.Jact(e) = kJtImpFre;
    }
  }
  cleardrvcycles();
  const int32_t obj = objectivecolumn();
  if (obj >= 1 && obj <= tmi.TUM->NumVar && p.FixedCol(obj) != 0) {
    tmi.TUM->Dummy_Objective = 1;
    if (tmi.LOTRIA > 0) doc_free(tmi, {"The objective variable is fixed."});
  }
}

// The return code is settled before the first stop test, so a stopped run also gets one. A failed
// evaluation gives 7 whatever was there before, the open value -1 becomes 0, and other codes are
// kept.
void PresolveState::finishing() {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  if (tmi.Eval_Failed != 0) {
    tpi.Return_Code = 7;
  } else if (tpi.Return_Code == -1) {
    tpi.Return_Code = 0;
  }
  if (stop(tmi)) return;
  if (tmi.LOTRIA > 5) {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    for (int32_t j = 1; j <= tum.NumVar; ++j) {
      doc_free(tmi, {"Col", j, "Xmin=", u.Xmin(j), "Xmax=", u.Xmax(j),
                     "DMin=", p.DMin(j), "From", p.DMinFrom(j), "DMax=",
                     p.DMax(j), "From", p.DMaxFrom(j), "StrMin=",
                     p.StrMin(j) != 0, "StrMax=", p.StrMax(j) != 0,
                     "Fixed=", p.FixedCol(j) != 0});
    }
  }
  if (ZeroElements != 0) {
    removejt_zero();
    if (stop(tmi)) return;
  }
  sortposttria(tmi);
  if (stop(tmi)) return;
  if (tpi.Return_Code == 0) {
    removeemptycolumns();
    if (stop(tmi)) return;
    // Tested again because removeemptycolumns() may have set another code. Code 2 needs a square
    // system with all rows solved at the front, for example 40 rows with NumPreRow 40 and
    // NumPostRow 0.
    if (tpi.Return_Code == 0 && tmi.LSSQRS != 0 && tpi.NumPostRow == 0 &&
        tum.NumCon == tpi.NumPreRow) {
      tpi.Return_Code = 2;
    }
  }
  // The final evaluation of every row. After an infeasible outcome the
  // point may lie anywhere in the derived bounds: evaluation errors are
  // tolerated and do not change the outcome.
  const bool infeasible = tpi_infeasible(tpi.Return_Code);
  if (infeasible) tmi.IgnoreError = 1;
  const IView all = tmi.TPI_F->Order2Row;
  residual_usr(tmi, all, tum.NumCon, 1);
  if (!stop(tmi)) deriv_usr(tmi, all, tum.NumCon);
  // Restored even after a stop if it was set above, so that the tolerance for evaluation errors
  // does not outlast this evaluation.
  if (!stop(tmi) || infeasible) tmi.IgnoreError = 0;
  if (!stop(tmi) && !infeasible && tmi.Eval_Failed != 0) {
    fmt_work(tmi, "(A)",
             {"EvalError is true after the final function evaluation in "
              "PreProc."});
    tv2doc(tmi, 1);
    tvsyse(tmi, kSyserrFinalEvalError, true);
  }
  // Reached just when no step above returned early; after such a stop the flag stays at 1.
  tmi.In_Presolve = 0;
}

}  // namespace talvex
