// Stand-ins for presolve operations whose own builds are not in place yet.
// Each does the least its contract asks and never claims a reduction it has
// not made: a class processor files the rows of its class in Keep (they
// stay in the model), the searches for identical and minimax rows find
// nothing, and the recorders record, place and fix without telling the
// host through TriOrd.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "preproc/standin_presolve5.h"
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
constexpr int kSyserrPreKind = 99999;
constexpr int kSyserrPostKind = 10011;

// Pre-action kinds that remove a row (by kind 1..18).
constexpr int8_t kRemovesRow[19] = {0, 1, 0, 1, 1, 1, 1, 1, 0, 0,
                                    0, 1, 1, 1, 1, 1, 1, 1, 0};

}  // namespace

// -- Class processors: the rows of the class are kept as they are.

void PresolveState::processrc0() { int32_t n = 0; renameclass(kRC0, kKeep, n); }
void PresolveState::processrc1ln() {
  int32_t n = 0;
  renameclass(kRC1Ln, kKeep, n);
}
void PresolveState::processrc1mo() {
  int32_t n = 0;
  renameclass(kRC1Mo, kKeep, n);
}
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

// -- Searches that find nothing yet.

void PresolveState::identicalconstraints() {}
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

// -- Dual and gradient intervals.

void PresolveState::findduals(int32_t row, int32_t col, double& umin,
                              double& umax) {
  const double inf = tmi.RTMAXV;
  const int32_t n = tmi.TUM->NumVar;
  umin = umax = 0.0;
  if (col > n) return;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double gmin = p.GradMin(col), gmax = p.GradMax(col);
  if (gmin == -inf && gmax == inf) {
    umin = -inf;
    umax = inf;
    return;
  }
  double j = 0.0;
  bool found = false;
  for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1) && !found; ++q) {
    if (u.Rcnu(q) == col) {
      j = u.RJac(q);
      found = true;
    }
  }
  if (!found) {
    doc_free(tmi, {"Error in the search for the pivot."});
    tvsyse(tmi, 39001, true);
    return;
  }
  const auto cap = [inf](double v) { return std::min(inf, v); };
  if (j > 0.0) {
    umin = gmax == inf ? -inf : -cap(gmax / j);
    umax = gmin == -inf ? inf : cap(-gmin / j);
  } else {
    umin = gmin == -inf ? -inf : -cap(gmin / j);
    umax = gmax == inf ? inf : cap(-gmax / j);
  }
}

// Without the derivative ranges of the monotone terms, every column with a
// nonlinear element gets an unbounded interval: wider than the exact one,
// never narrower.
void PresolveState::updategrad(int32_t row, int32_t pivot, double umin,
                               double umax) {
  if (umin == 0.0 && umax == 0.0) return;
  const double inf = tmi.RTMAXV;
  const int32_t n = tmi.TUM->NumVar;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const bool unbounded = umin <= -inf && umax >= inf;
  const auto add = [inf](double g, double d, double sign) {
    if (g == sign * inf || d == sign * inf) return sign * inf;
    if (g == -sign * inf || d == -sign * inf) return -sign * inf;
    return std::max(-inf, std::min(inf, g + d));
  };
  for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) {
    const int32_t c = u.Rcnu(q);
    if (c == pivot || c > n) continue;
    const int32_t e = u.JpR2C(q);
    if (unbounded || !jt_is_efflin(u.Jact(e))) {
      p.GradMin(c) = -inf;
      p.GradMax(c) = inf;
      continue;
    }
    const double j = u.RJac(q);
    double lo = 0.0, hi = 0.0;
    const auto times = [inf, j](double v) {
      if (v <= -inf) return j > 0.0 ? -inf : j < 0.0 ? inf : 0.0;
      if (v >= inf) return j > 0.0 ? inf : j < 0.0 ? -inf : 0.0;
      return v * j;
    };
    lo = std::min(times(umin), times(umax));
    hi = std::max(times(umin), times(umax));
    p.GradMin(c) = add(p.GradMin(c), lo, -1.0);
    p.GradMax(c) = add(p.GradMax(c), hi, 1.0);
  }
  if (pivot >= 1 && pivot <= n) p.GradMin(pivot) = p.GradMax(pivot) = 0.0;
}

// -- Pre-action recording, without the TriOrd reports and without the
// infeasible outcomes.

void PresolveState::reportpreorder(int32_t kind, int32_t row, int32_t col) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  if (kind < 1 || kind > 18 || (kind >= 13 && kind <= 17) ||
      (col > n && kind != 3 && kind != 4)) {
    doc_free(tmi, {"In ReportPreOrder with PreActionType=", kind,
                   " -- Not recognized."});
    tvsyse(tmi, kSyserrPreKind, true);
    return;
  }
  if (tpi.NumPreAction >= tmi.TPI_F->PreActionlist.size())
    double_int(tmi, tpi::PreActionlist);
  int32_t at = 0;
  if (tmi.StopLevel == 0 || tpi.NumPreAction < tmi.TPI_F->PreActionlist.size()) {
    at = ++tpi.NumPreAction;
    tmi.TPI_F->PreActionlist(at) = kind;
  }
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (kRemovesRow[kind] != 0) {
    tpi.NumPreRow += 1;
    const int32_t pos = tpi.NumPreRow;
    const int32_t other = p.Order2Row(pos);
    if (other != row) {
      const int32_t old = p.Row2Order(row);
      p.Order2Row(pos) = row;
      p.Row2Order(row) = pos;
      p.Order2Row(old) = other;
      p.Row2Order(other) = old;
    }
    reclass(row, kRRemoved);
    removerow(row, false);
  }
  switch (kind) {
    case 1:
      u.Gres(row) = 0.0;
      removeprecol(col, u.Xusr(col));
      break;
    case 2: case 18:
      removeprecol(col, u.Xusr(col));
      break;
    case 3:
      if (tmi.LSSQRS != 0) tpi.Return_Code = 4;
      break;
    case 4:
      u.Gres(row) = 0.0;
      reclass(row, kRemRednd);
      break;
    case 5:
      addpreidata(col);
      addpreddata(p.DMin(col));
      p.DMinFrom(col) = 0;
      break;
    case 6:
      addpreidata(col);
      addpreddata(p.DMax(col));
      p.DMaxFrom(col) = 0;
      break;
    case 7:
      addpreidata(col);
      addpreddata(p.DMin(col));
      addpreddata(p.DMax(col));
      p.DMinFrom(col) = p.DMaxFrom(col) = 0;
      break;
    case 8: case 9: {
      const bool lower = kind == 8;
      const double v = lower ? p.DMin(col) : p.DMax(col);
      const double own = lower ? u.Xmin(col) : u.Xmax(col);
      if (std::abs(own - v) > tmi.RTBNDT && at != 0)
        tmi.TPI_F->PreActionlist(at) = 10;
      p.DMinFrom(col) = p.DMaxFrom(col) = 0;
      removeprecol(col, v);
      break;
    }
    case 10:
      p.DMinFrom(col) = p.DMaxFrom(col) = 0;
      removeprecol(col, u.Xusr(col));
      break;
    case 11: case 12:
      u.Gres(row) = 0.0;
      break;
    default:
      break;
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

// -- Ordering of the post part, for the kinds the built recorders make:
// non-binding rows, the objective row and single-pivot post-triangular rows.

namespace {

bool isrowlinear(const Talvex_Model_Info& tmi, int32_t row) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (u.Func(row) == 0) return true;
  for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) {
    const int32_t c = u.Rcnu(q);
    if (c <= tmi.TUM->NumVar && !(u.Xmin(c) == u.Xmax(c)) &&
        !jt_is_efflin(u.Jact(u.JpR2C(q))))
      return false;
  }
  return true;
}

}  // namespace

void sortposttria(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t m = tum.NumCon, n = tum.NumVar, nz = tum.NumNz;
  const int32_t total = tpi.NumPostAction;
  tpi.TotPostAction = total;
  if (total == 0) return;
  allocate_int(tmi, tpi::TempPostAction, total);
  allocate_int(tmi, tpi::TempOrder2Row, total);
  allocate_int(tmi, tpi::TempOrder2Col, std::max(1, tpi.NumPostCol));
  if (tmi.StopLevel >= 96) return;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  // The first column of each action, from the back of the column order.
  const auto row_of = [&](int32_t i) { return p.Order2Row(m + 1 - i); };
  int32_t moved = 0, cols = 0;
  const auto move = [&](int32_t i) {
    ++moved;
    p.TempPostAction(moved) = p.PstActionList(i);
    p.TempOrder2Row(moved) = row_of(i);
  };
  int32_t obj = 0;
  for (int32_t i = 1; i <= total; ++i) {
    const int32_t kind = p.PstActionList(i);
    if (kind == kNonBinding) {
      move(i);
    } else if (kind == kPostObj) {
      obj = i;
    } else if (kind != kPostTria) {
      doc_free(tmi, {"Post action kind", kind, " at", i,
                     " cannot be ordered yet."});
      tvsyse(tmi, kSyserrPostKind, true);
      return;
    }
  }
  if (obj != 0) {
    if (!isrowlinear(tmi, row_of(obj))) tpi.PostRLinear = 0;
    move(obj);
  }
  const int32_t before_tria = moved;
  int32_t at = n;
  for (int32_t i = 1; i <= total; ++i) {
    if (p.PstActionList(i) != kPostTria) continue;
    const int32_t c = p.Order2Col(at--);
    move(i);
    p.TempOrder2Col(++cols) = c;
    if (!isrowlinear(tmi, row_of(i))) tpi.PostRLinear = 0;
    if (u.Vari(c) != 0) tpi.PostVarLinear = 0;
  }
  tpi.NumPostRow = moved;
  tpi.NumPostCol = cols;
  tpi.NumPostTria = moved - before_tria;
  tpi.NumPenRow = tpi.NumPenCol = 0;
  const auto write_back = [&](int32_t row_end, int32_t list_first) {
    for (int32_t t = 1; t <= moved; ++t) {
      const int32_t r = p.TempOrder2Row(t);
      p.Order2Row(row_end + 1 - t) = r;
      p.Row2Order(r) = row_end + 1 - t;
      p.PstActionList(list_first + t - 1) = p.TempPostAction(t);
    }
    for (int32_t t = 1; t <= cols; ++t) p.Order2Col(n + 1 - t) = p.TempOrder2Col(t);
  };
  write_back(m, 1);
  tpi.NumPostAction = total;

  const int32_t post = tpi.NumPostRow, tria = tpi.NumPostTria;
  tpi.NumPLevel = 1;
  tpi.LastDefRow = m - post;
  tpi.LastDefCol = n - tpi.NumPostCol;
  allocate_int(tmi, tpi::PLevel, post);
  if (tmi.StopLevel >= 96) return;
  Talvex_Preproc_Info_F& q = *tmi.TPI_F;
  for (int32_t k = 1; k <= post; ++k) q.PLevel(k) = 1;
  if (tum.LinearModel == 0 && tria > 0) {
    // Evaluation levels: a row rises above every row whose pivot column it
    // uses nonlinearly.
    for (int32_t i = 1; i <= tria; ++i) {
      const int32_t c = q.Order2Col(tpi.LastDefCol + i);
      const int32_t w = q.Order2Row(tpi.LastDefRow + i);
      for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
        const int32_t y = u.Rnum(e);
        const int32_t k = q.Row2Order(y) - tpi.LastDefRow;
        if (y == w || k < 1) continue;
        if (jt_is_linear(u.Jact(e))) {
          q.PLevel(k) = std::max(q.PLevel(k), q.PLevel(i));
        } else {
          q.PLevel(k) = std::max(q.PLevel(k), q.PLevel(i) + 1);
          tpi.NumPLevel = std::max(tpi.NumPLevel, q.PLevel(k));
        }
      }
    }
  }
  allocate_int(tmi, tpi::PLevelSt, tpi.NumPLevel + 1);
  if (tmi.StopLevel >= 96) return;
  Talvex_Preproc_Info_F& r = *tmi.TPI_F;
  if (tpi.NumPLevel > 1) {
    // Sort the plain block by level, the highest level at the back.
    const int32_t q0 = tpi.NumPostAction - tria;
    moved = cols = 0;
    for (int32_t level = tpi.NumPLevel; level >= 1; --level) {
      r.PLevelSt(level + 1) = tpi.NumPostCol + 1 - moved;
      for (int32_t j = q0 + 1; j <= tpi.NumPostAction; ++j) {
        if (r.PLevel(post + 1 - j) != level) continue;
        ++moved;
        r.TempPostAction(moved) = r.PstActionList(j);
        r.TempOrder2Row(moved) = r.Order2Row(m + 1 - j);
        r.TempOrder2Col(++cols) = r.Order2Col(n + q0 + 1 - j);
      }
    }
    for (int32_t t = 1; t <= moved; ++t) {
      const int32_t row = r.TempOrder2Row(t);
      r.Order2Row(m - q0 + 1 - t) = row;
      r.Row2Order(row) = m - q0 + 1 - t;
      r.Order2Col(n + 1 - t) = r.TempOrder2Col(t);
      r.PstActionList(q0 + t) = r.TempPostAction(t);
    }
  }
  r.PLevelSt(1) = 1;
  r.PLevelSt(tpi.NumPLevel + 1) = post + 1;
  deallocate_int(tmi, tpi::TempOrder2Col, true);
  deallocate_int(tmi, tpi::TempOrder2Row, true);
  deallocate_int(tmi, tpi::TempPostAction, true);

  // Pivots: the pivot element goes first in its column.
  allocate_int(tmi, tpi::PostPivot, post);
  if (tmi.StopLevel >= 96) return;
  for (int32_t k = 1; k <= tria; ++k) {
    const Talvex_Preproc_Info_F& s = *tmi.TPI_F;
    const int32_t c = s.Order2Col(tpi.LastDefCol + k);
    const int32_t w = s.Order2Row(tpi.LastDefRow + k);
    for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
      if (u.Rnum(e) != w) continue;
      permutejacele(tmi, e, u.Stcl(c));
      break;
    }
    s.PostPivot(k) = u.Stcl(c);
  }
  const Talvex_Preproc_Info_F& s = *tmi.TPI_F;
  for (int32_t k = tria + 1; k <= post; ++k)
    s.PostPivot(k) = nz + s.Order2Row(tpi.LastDefRow + k);
  // Elimination levels.
  for (int32_t k = 1; k <= post; ++k) s.PLevel(k) = 1;
  tpi.NumPlevelL = 1;
  tpi.NumPostNZ = 0;
  tpi.NumPostDef = 0;
  for (int32_t k = 1; k <= tria; ++k) {
    const int32_t e0 = s.PostPivot(k);
    const int32_t row = u.Rnum(e0), c = u.Cnum(e0);
    tpi.NumPostNZ += u.Stlr(row + 1) - u.Stlr(row);
    if (u.Vari(c) > 0) tpi.NumPostDef = k;
    if (k >= 2) s.PLevel(k) = std::max(s.PLevel(k - 1), s.PLevel(k));
    tpi.NumPlevelL = std::max(tpi.NumPlevelL, s.PLevel(k));
    for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
      const int32_t y = u.Rnum(e);
      const int32_t k2 = s.Row2Order(y) - tpi.LastDefRow;
      if (y == row || k2 < 1) continue;
      s.PLevel(k2) = std::max(s.PLevel(k2), s.PLevel(k) + 1);
      tpi.NumPlevelL = std::max(tpi.NumPlevelL, s.PLevel(k2));
    }
  }
  for (int32_t k = tria + 1; k <= post; ++k) {
    const int32_t row = s.PostPivot(k) - nz;
    tpi.NumPostNZ += u.Stlr(row + 1) - u.Stlr(row);
    s.PLevel(k) = tpi.NumPlevelL;
  }
  allocate_int(tmi, tpi::PLevelLSt, tpi.NumPlevelL + 1);
  if (tmi.StopLevel >= 96) return;
  const Talvex_Preproc_Info_F& v = *tmi.TPI_F;
  v.PLevelLSt(1) = 1;
  int32_t counter = 1;
  for (int32_t l = 1; l <= post; ++l) {
    if (v.PLevel(l) > counter) v.PLevelLSt(++counter) = l;
  }
  v.PLevelLSt(counter + 1) = post + 1;
  deallocate_int(tmi, tpi::PLevel, true);
}

}  // namespace talvex
