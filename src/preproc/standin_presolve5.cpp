// Stand-ins for presolve operations whose own builds are not in place yet.
// Each does the least its contract asks and never claims a reduction it has
// not made: a class processor files the rows of its class in Keep (they
// stay in the model), the search for minimax rows finds nothing, and the
// post recorder records, places and fixes without a
// trace.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2, kNonBnd = 3, kRange = 4;
// Post-action kinds.
constexpr int32_t kPostTria = 1, kNonBinding = 2, kPostObj = 3,
                  kPenaltyRow = 5, kPenaltySRow = 6;

}  // namespace

// -- Class processors: the rows of the class are kept as they are.

void PresolveState::processrc0() { int32_t n = 0; renameclass(kRC0, kKeep, n); }
void PresolveState::processrc1nl() {
  int32_t n = 0;
  renameclass(kRC1Nl, kKeep, n);
}
void PresolveState::processrc1nlte() {
  int32_t n = 0;
  renameclass(kRC1NlTe, kKeep, n);
}
void PresolveState::processrc2lneqp() {
  int32_t n = 0;
  renameclass(kRC2LnEqP, kKeep, n);
}
void PresolveState::ProcessRC2LnMoP() {
  int32_t n = 0;
  renameclass(kRC2LnMoP, kKeep, n);
}
void PresolveState::ProcessRCDefU() {
  int32_t n = 0;
  renameclass(kRCDefU, kKeep, n);
}
void PresolveState::ProcessRC2LnEqU() {
  int32_t n = 0;
  renameclass(kRC2LnEqU, kKeep, n);
}
void PresolveState::ProcessRC2LnMoU() {
  int32_t n = 0;
  renameclass(kRC2LnMoU, kKeep, n);
}
void PresolveState::processrcpu(int32_t in_class, int32_t) {
  int32_t n = 0;
  renameclass(in_class, kKeep, n);
}
void PresolveState::ProcessRCLPostN() {
  int32_t n = 0;
  renameclass(kRCLPostN, kKeep, n);
}
void PresolveState::processrcmpostn() {
  int32_t n = 0;
  renameclass(kRCMPostN, kKeep, n);
}
void PresolveState::processrcnpostn() {
  int32_t n = 0;
  renameclass(kRCNPostN, kKeep, n);
}
void PresolveState::processrcnnlt2_3(int32_t nl_type) {
  int32_t n = 0;
  renameclass(nl_type, kKeep, n);
}
void PresolveState::processrcnlnut() {
  int32_t n = 0;
  renameclass(kRCnLnUt, kKeep, n);
}
void PresolveState::processrcnmout() {
  int32_t n = 0;
  renameclass(kRCnMoUt, kKeep, n);
}
void PresolveState::processrcnnlut() {
  int32_t n = 0;
  renameclass(kRCnNlUt, kKeep, n);
}
void PresolveState::processrcnnlte() {
  int32_t n = 0;
  renameclass(kRCnNlTe, kKeep, n);
}

// -- A search that finds nothing yet.

void PresolveState::findminimax() {}

// Only the first pass: unordered columns (not the objective variable) whose
// rows are all pre-triangular, or that have none, are fixed. Columns held
// only by post rows stay in the model.
void PresolveState::removeemptycolumns() {
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) return;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  const int32_t obj = objectivecolumn();
  for (int32_t j = 1; j <= n; ++j) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    if (p.Col2Order(j) != 0 || j == obj) continue;
    bool all_pre = true;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1) && all_pre; ++e)
      all_pre = p.Row2Order(u.Rnum(e)) <= tmi.TPI->NumPreRow;
    if (all_pre) reportpreorder(2, 0, j);
    if (tmi.StopLevel != 0) return;
  }
}

// -- Post-action recording, without the trace.

void PresolveState::reportpostorder(int32_t row, int32_t col, int32_t col2,
                                    int32_t col3) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tum.NumVar;
  const auto place = [&](int32_t c) {
    Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    const int32_t pos = n - tpi.NumPostCol;
    p.Order2Col(pos) = c;
    p.Col2Order(c) = pos;
    tpi.NumPostCol += 1;
  };
  const auto non_binding = [&] {
    addpostaction(kNonBinding);
    removepostrow(row);
  };
  double lo = 0.0, hi = 0.0;
  if (col <= 0) {
    bool two = false;
    if (col2 <= n) {
      place(col2);
      tpi.NumPenCol += 1;
      two = true;
    }
    int32_t kind = kPenaltySRow;
    if (col3 <= n) {
      place(col3);
      tpi.NumPenCol += 1;
      if (two) kind = kPenaltyRow;
    }
    addpostaction(kind);
    tpi.NumPenRow += 1;
    double lo3 = 0.0, hi3 = 0.0;
    findduals(row, col2, lo, hi);
    findduals(row, col3, lo3, hi3);
    if (tmi.StopLevel >= 99) return;
    updategrad(row, 0, std::min(lo, lo3), std::max(hi, hi3));
    removepostrow(row);
    return;
  }
  const int32_t slack = n + row;
  for (;;) {
    const int32_t t = u.Rowt(row);
    if (t == kEqual) {
      if (col > n) {
        non_binding();
        return;
      }
      if (tmi.TPI_F->ColStatus(col) > 0) {
        removerow(row, true);
        reclass(row, kRRemoved);
        return;
      }
      addpostaction(kPostTria);
      place(col);
      tpi.NumPostTria += 1;
      findduals(row, col, lo, hi);
      if (tmi.StopLevel >= 99) return;
      updategrad(row, col, lo, hi);
      removepostrow(row);
      return;
    }
    if (t == kNonBnd) {
      if (row == tum.ObjRow) {
        addpostaction(kPostObj);
        tpi.NumPostTria += 1;
        const double s = static_cast<double>(tum.NegDir);
        updategrad(row, tum.ObjCol, s, s);
        removepostrow(row);
      } else {
        non_binding();
      }
      return;
    }
    if (t != kGreatr && t != kLess && t != kRange) {
      doc_free(tmi, {"ReportPostOrder: row", row, " has row type", t});
      tvsyse(tmi, kSyserrPostActionKind, true);
      return;
    }
    if (col > n) {
      non_binding();
      return;
    }
    findduals(row, col, lo, hi);
    if (tmi.StopLevel >= 99) return;
    if (t == kLess && lo >= 0.0) {
      u.Xmax(slack) = 0.0;
      u.Xusr(slack) = 0.0;
      u.Rowt(row) = kEqual;
      continue;
    }
    if (t == kGreatr && hi <= 0.0) {
      u.Xmin(slack) = 0.0;
      u.Xusr(slack) = 0.0;
      u.Rowt(row) = kEqual;
      continue;
    }
    place(col);
    tpi.NumPenCol += 1;
    addpostaction(kPenaltySRow);
    tpi.NumPenRow += 1;
    updategrad(row, 0, std::min(lo, 0.0), std::max(hi, 0.0));
    removepostrow(row);
    return;
  }
}

}  // namespace talvex
