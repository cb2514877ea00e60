// Stand-ins for presolve operations whose own builds are not in place yet.
// Each does the least its contract asks and claims no reduction it has not
// made: the post recorder records single pivots and penalty pairs without a
// trace and without turning inequalities into equalities; the two-term
// recorders leave their row in the model (class Keep), since the bound
// transfer that makes the delay safe is not built here.
#include <algorithm>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0, kNonBnd = 3;
// Post-action kinds.
constexpr int32_t kPostTria = 1, kNonBinding = 2, kPostObj = 3,
                  kPenaltyRow = 5, kPenaltySRow = 6;

}  // namespace

void PresolveState::reportpostorder(int32_t row, int32_t col, int32_t col2,
                                    int32_t col3) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar;
  const auto place = [&](int32_t c) {
    Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    const int32_t pos = n - tpi.NumPostCol;
    p.Order2Col(pos) = c;
    p.Col2Order(c) = pos;
    tpi.NumPostCol += 1;
  };
  double lo = 0.0, hi = 0.0;
  if (col <= 0) {
    // A penalty pair: a slack partner gives the dual interval [0, 0].
    int32_t kind = kPenaltySRow;
    if (col2 <= n) {
      place(col2);
      tpi.NumPenCol += 1;
    }
    if (col3 <= n) {
      place(col3);
      tpi.NumPenCol += 1;
      if (col2 <= n) kind = kPenaltyRow;
    }
    addpostaction(kind);
    tpi.NumPenRow += 1;
    double lo3 = 0.0, hi3 = 0.0;
    findduals(row, col2, lo, hi);
    findduals(row, col3, lo3, hi3);
    if (tmi.StopLevel != 0) return;
    updategrad(row, 0, std::min(lo, lo3), std::max(hi, hi3));
    removepostrow(row);
    return;
  }
  const int32_t type = tmi.TUM_F->Rowt(row);
  if (type == kNonBnd && row == tum.ObjRow) {
    addpostaction(kPostObj);
    tpi.NumPostTria += 1;
    const double s = static_cast<double>(tum.NegDir);
    updategrad(row, tum.ObjCol, s, s);
    removepostrow(row);
    return;
  }
  if (col > n || type == kNonBnd) {
    addpostaction(kNonBinding);
    removepostrow(row);
    return;
  }
  if (type != kEqual) {
    // The inequality cases are left to the full recorder.
    reclass(row, kKeep);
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
  if (tmi.StopLevel != 0) return;
  updategrad(row, col, lo, hi);
  removepostrow(row);
}

void PresolveState::reportposteq2(int32_t row, int32_t, int32_t) {
  reclass(row, kKeep);
}

void PresolveState::reportpostmo2(int32_t row, int32_t, int32_t) {
  reclass(row, kKeep);
}

}  // namespace talvex
