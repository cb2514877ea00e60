// The class processors of the presolve's work loop: rows without columns,
// the two-term post and limit classes, the untested post and penalty
// candidates and their limit tests, the interval probing stages of the
// nonlinear rows, and the columns left after the loop. Every row a
// processor takes leaves its class, so that each pass of the loop makes
// progress.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0;
constexpr int32_t kProbeMaxCount = 50;  // longer rows are not probed

// A class name without its trailing blanks.
std::string_view class_text(int32_t k) {
  std::string_view s = classname[k - 1];
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int32_t PresolveState::listclass(int32_t k) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  int32_t n = 0;
  for (int32_t r = ClassHead[k]; r > 0; r = p.NextRow(r)) p.IWorkR(++n) = r;
  return n;
}

double PresolveState::current_rowsize(int32_t row) const {
  // A slack keeps the value it took at the start point until its row is
  // solved: where a column that started far out was fixed since, that value
  // is no part of the row, and as its size it would loosen every tolerance
  // of the row by as much.
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t s = tmi.TUM->NumVar + row;
  const double slack =
      std::min(std::max(u.Xusr(s) - u.Gres(row), u.Xmin(s)), u.Xmax(s));
  return rowsize_at(tmi, row, slack);
}

bool PresolveState::preparerow(int32_t row) {
  cleanrow(row);
  evalbase(row);
  if (tmi.StopLevel != 0) return false;
  RowSize = current_rowsize(row);
  if (tmi.LOTRIA > 2) printrow(row, true);
  return tmi.StopLevel == 0;
}

void PresolveState::setaside(int32_t row) {
  reclass(row, kCWLimit);
  removerow(row, true);
}

bool PresolveState::recorded(int32_t row) const {
  const int32_t k = tmi.TPI_F->RClass(row);
  return k == kRRemoved || k == kRemRednd;
}

void PresolveState::processrc0() {
  while (ClassHead[kRC0] != 0) {
    if (infeasible()) return;
    const int32_t r = ClassHead[kRC0];
    if (!preparerow(r)) return;
    Talvex_User_Model_F& u = *tmi.TUM_F;
    const int32_t s = tmi.TUM->NumVar + r;
    // As much of the residual as the slack's bounds allow goes into it.
    const double old = u.Xusr(s);
    u.Xusr(s) = std::min(std::max(old - u.Gres(r), u.Xmin(s)), u.Xmax(s));
    u.Gres(r) += u.Xusr(s) - old;
    const double tol = RowSize * tmi.RTNWTR;
    const double resid = std::abs(u.Gres(r));
    int32_t kind;
    if (tmi.LSSQRS != 0 && u.Rowt(r) == kEqual) {
      // A square model keeps every equation: an empty one is dependent.
      tmi.TUM->Depend_Row = r;
      kind = resid <= tol ? kDependentRow : kInconsistentRow;
    } else if (resid > tol + verdict_error(r, 0)) {
      // Within the error that values solved for before carry into the
      // row, it is not inconsistent.
      kind = kInconsistentRow;
    } else {
      kind = std::abs(u.Xusr(s)) > tol ? kRedundantRow : kDependentRow;
    }
    reportpreorder(kind, r, 0);
    if (tmi.StopLevel != 0) return;
  }
}

void PresolveState::processrc2lneqp() {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t shift = tmi.IndexShift;
  if (tmi.LOTRIA > 1) doc_free(tmi, {"ProcessRC2LnEqP:", CountClass[kRC2LnEqP], "rows"});
  while (ClassHead[kRC2LnEqP] != 0) {
    const int32_t r = ClassHead[kRC2LnEqP];
    // The chain may still hold elements of columns fixed since the row was
    // filed.
    cleanrow(r);
    if (tmi.LOTRIA > 2) printrow(r, false);
    const IView& cnum = tmi.TUM_F->Cnum;
    const int32_t e1 = p.Strw(r);
    const int32_t c1 = cnum(e1), c2 = cnum(p.Rlnk(e1));
    if (p.Ccnt(c1) == 1) {
      reportposteq2(r, c1, c2);
    } else if (p.Ccnt(c2) == 1) {
      reportposteq2(r, c2, c1);
    } else {
      doc_free(tmi, {"*** Error in ProcessRC2LnEqP in row", r - shift,
                     " The intersecting columns do not have CCnt=1"});
      doc_free(tmi, {"Icol1=", c1 - shift, " with Ccnt=", p.Ccnt(c1)});
      doc_free(tmi, {"Icol2=", c2 - shift, " with Ccnt=", p.Ccnt(c2)});
      tvsyse(tmi, kSyserrEq2NoPivot, true);
      return;
    }
    if (tmi.StopLevel != 0) return;
  }
}

void PresolveState::ProcessRC2LnMoP() {
  const int32_t shift = tmi.IndexShift;
  if (tmi.LOTRIA > 1) doc_free(tmi, {"ProcessRC2LnMoP:", CountClass[kRC2LnMoP], "rows"});
  while (ClassHead[kRC2LnMoP] != 0) {
    const int32_t r = ClassHead[kRC2LnMoP];
    if (!preparerow(r)) return;
    bool immediate = false;
    int32_t lin = 0, mono = 0;
    if (!isrowlnmo2(r, immediate, lin, mono)) {
      doc_free(tmi, {"*** Error in ProcessRC2LnMoP in row", r - shift,
                     " IsRowLnMo2 returned .false."});
      tvsyse(tmi, kSyserrMo2Shape, true);
      return;
    }
    if (!immediate) {
      doc_free(tmi, {"*** Error in ProcessRC2LnMoP in row", r - shift,
                     " IsRowLnMo2 returned .true. but immediate is .false."});
      tvsyse(tmi, kSyserrMo2NotImmediate, true);
      return;
    }
    reportpostmo2(r, lin, mono);
    if (tmi.StopLevel != 0) return;
  }
}

void PresolveState::ProcessRCDefU() {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = listclass(kRCDefU);
  const int32_t first = n >= 1 ? p.IWorkR(1) : 0;
  if (tmi.LOTRIA > 1) doc_free(tmi, {"ProcessRCDefU:", n, "rows"});
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t row = k == 1 ? first : p.IWorkR(k);
    if (p.RClass(row) != kRCDefU) continue;
    cleanrow(row);
    bool ok = false;
    int32_t col = 0, col2 = 0, col3 = 0;
    testpost(row, ok, col, col2, col3);
    if (tmi.StopLevel != 0) return;
    if (ok) {
      // The row stays in the model where it is; only the class work ends.
      reclass(row, kRRemoved);
      removerow(row, true);
    } else if (p.EstWork(row) > WLimit) {
      setaside(row);
    } else {
      reclass(row, kRCDefT);
    }
  }
}

void PresolveState::ProcessRC2LnEqU() { twovarlimits(kRC2LnEqU); }

void PresolveState::ProcessRC2LnMoU() { twovarlimits(kRC2LnMoU); }

void PresolveState::twovarlimits(int32_t k) {
  const int32_t shift = tmi.IndexShift;
  const bool mono = k == kRC2LnMoU;
  const char* name = mono ? "ProcessRC2LnMoU for row=" : "ProcessRC2LnEqU for row=";
  if (tmi.LOTRIA > 1) {
    doc_free(tmi, {mono ? "ProcessRC2LnMoU:" : "ProcessRC2LnEqU:",
                   CountClass[k], "rows"});
  }
  while (ClassHead[k] != 0 && !infeasible()) {
    const int32_t r = ClassHead[k];
    if (!preparerow(r)) return;
    bool immediate = false, removed = false, redundant = false, small = false;
    int32_t free1 = 0, pos1 = 0, neg = 0;
    complimits(r, mono ? 2 : 1, immediate, free1, pos1, neg, removed,
               redundant, small);
    if (tmi.StopLevel != 0) return;
    if (immediate || small) {
      doc_free(tmi, {name, r - shift, ": Complimits returned Immediate=",
                     immediate, " Removed=", removed, " and HasSmallPiv=",
                     small});
      tvsyse(tmi, kSyserrEq2Limits, true);
      return;
    }
    if (removed) continue;
    bool post = false;
    testlinlimits(r, post, free1, pos1, neg, redundant);
    if (tmi.StopLevel != 0) return;
    if (mono && redundant) {
      doc_free(tmi, {name, r - shift, ": TestLinLimits returned Redundant=",
                     redundant});
      tvsyse(tmi, kSyserrMo2Redundant, true);
      return;
    }
    if (recorded(r)) continue;
    if (mono) {
      // Bounds from the monotone term.
      testnllimits(r);
      if (tmi.StopLevel != 0) return;
    }
    reclass(r, mono ? kRC2LnMoT : kRC2LnEqT);
  }
}

void PresolveState::processrcpu(int32_t in_class, int32_t out_class) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = listclass(in_class);
  const int32_t first = n >= 1 ? p.IWorkR(1) : 0;
  if (tmi.LOTRIA > 1) {
    doc_free(tmi, {"ProcessRCPU from", class_text(in_class), "to",
                   class_text(out_class), ":", n, "rows"});
  }
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t row = k == 1 ? first : p.IWorkR(k);
    if (p.RClass(row) != in_class) continue;
    cleanrow(row);
    bool ok = false;
    int32_t col = 0, col2 = 0, col3 = 0;
    testpost(row, ok, col, col2, col3);
    if (tmi.StopLevel != 0) return;
    if (ok) {
      reportpostorder(row, col, col2, col3);
      if (tmi.StopLevel != 0) return;
    } else if (p.EstWork(row) > WLimit) {
      setaside(row);
    } else {
      reclass(row, out_class);
    }
  }
}

void PresolveState::ProcessRCLPostN() { limitspostn(kRCLPostN, 1, kRCLPostB); }

void PresolveState::processrcmpostn() { limitspostn(kRCMPostN, 2, kRCMPostB); }

void PresolveState::processrcnpostn() { limitspostn(kRCNPostN, 3, kRCNPostB); }

void PresolveState::limitspostn(int32_t k, int32_t caseno, int32_t success) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = listclass(k);
  const int32_t first = n >= 1 ? p.IWorkR(1) : 0;
  if (tmi.LOTRIA > 1) doc_free(tmi, {"Process", class_text(k), ":", n, "rows"});
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t r = i == 1 ? first : p.IWorkR(i);
    if (p.RClass(r) != k) continue;
    if (!preparerow(r)) return;
    bool immediate = false, removed = false, redundant = false, small = false;
    int32_t free1 = 0, pos1 = 0, neg = 0;
    complimits(r, caseno, immediate, free1, pos1, neg, removed, redundant,
               small);
    if (tmi.StopLevel != 0) return;
    if (removed || redundant) continue;
    if (immediate && caseno != 1) {
      // The monotone and interval limits are not computed for a row that
      // can be placed now: place it.
      reportpostorder(r, free1, pos1, neg);
      if (tmi.StopLevel != 0) return;
      continue;
    }
    if (k == kRCNPostN && FunMin == FunMax && isrownl(r)) {
      bool all_const = false, all_mono = false;
      testrowmono(r, all_const, all_mono);
      if (tmi.StopLevel != 0) return;
      if (all_const) {
        // Linear over the box after all: back to the linear classes.
        reclass(r, p.Rcnt(r) == 1 ? kRC1Ln : kRCnLnUt);
        continue;
      }
    }
    bool post = false;
    testlinlimits(r, post, free1, pos1, neg, redundant);
    if (tmi.StopLevel != 0) return;
    if (redundant) continue;
    if (p.RClass(r) == kRRemoved) return;
    if (recorded(r)) continue;
    if (p.EstWork(r) > WLimit) {
      setaside(r);
    } else {
      reclass(r, success);
    }
  }
}

void PresolveState::processrcnnlt2_3(int32_t nl_type) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (tmi.LOTRIA > 1) doc_free(tmi, {"ProcessRCnNlT2_3:", class_text(nl_type)});
  if (tmi.Callbacks[kFDInterval] == nullptr) {
    int32_t moved = 0;
    renameclass(nl_type, kRCnNlT4, moved);
    return;
  }
  int32_t first = 0, mincnt = 0, lim = 0;
  getrcmin(nl_type, first, mincnt, lim);
  if (first == 0) return;
  if (mincnt <= 0) lim = 1;
  for (int32_t row = first; row != 0;) {
    const int32_t next = p.NextRow(row);
    if (infeasible()) return;
    if (p.Rcnt(row) > lim) {
      row = next;
      continue;
    }
    if (p.EstWork(row) > WLimit && !recorded(row)) {
      if (tmi.LOTRIA > 2) {
        doc_free(tmi, {"Row", row - tmi.IndexShift, "EstWork=", p.EstWork(row),
                       "WLimit=", WLimit});
      }
      setaside(row);
      row = next;
      continue;
    }
    if (p.RClass(row) != nl_type) return;
    if (p.Rcnt(row) > kProbeMaxCount) {
      reclass(row, kRCnNlT4);
    } else {
      RowSize = rowsize(tmi, row);
      if (tmi.LOTRIA > 2) printrow(row, true);
      complimitsnl(row);
      if (tmi.StopLevel != 0) return;
      bool infeas = false, changed = false;
      nllimits(row, nl_type == kRCnNlT2, infeas, changed);
      if (tmi.StopLevel != 0) return;
      if (infeas) {
        tmi.TPI->Return_Code = 1;
        return;
      }
      reclass(row, nl_type == kRCnNlT2 ? kRCnNlT3 : kRCnNlT4);
    }
    row = next;
  }
}

void PresolveState::removeemptycolumns() {
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) return;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar;
  // The objective variable carries the objective: it is never fixed here.
  const int32_t obj = tum.NegDir != 0 && tum.ObjRow == 0 ? tum.ObjCol : 0;
  const auto all_pre = [&](int32_t j) {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e)
      if (p.Row2Order(u.Rnum(e)) > tmi.TPI->NumPreRow) return false;
    return true;
  };
  for (int32_t j = 1; j <= n; ++j) {
    if (tmi.TPI_F->Col2Order(j) != 0 || j == obj || !all_pre(j)) continue;
    reportpreorder(kFixedColumn, 0, j);
    if (tmi.StopLevel != 0) return;
  }
  for (int32_t j = 1; j <= n; ++j) {
    if (tmi.TPI_F->Col2Order(j) != 0 || j == obj) continue;
    if (all_pre(j)) {
      doc_free(tmi, {"RemoveEmptyColumns second loop. Icol=", j - tmi.IndexShift,
                     " has PreTria=.true."});
      tvsyse(tmi, kSyserrEmptyColumnPre, true);
      return;
    }
    if (!postonlycolumn(j)) return;
  }
}

bool PresolveState::postonlycolumn(int32_t j) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const int32_t last_mid = tmi.TUM->NumCon - tpi.NumPostRow;
  for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1); ++e) {
    const int32_t pos = p.Row2Order(u.Rnum(e));
    if (pos > tpi.NumPreRow && pos <= last_mid) return true;
  }
  // Only post rows hold the column: its value matters through the
  // objective alone, whose derivative lies in [GradMin, GradMax].
  const double gmin = p.GradMin(j), gmax = p.GradMax(j);
  if (tmi.LOTRIA > 2) {
    doc_free(tmi, {"Column", j - shift, "only in post rows: GradMin=", gmin,
                   "GradMax=", gmax});
  }
  if (gmin == 0.0 && gmax == 0.0) {
    reportpreorder(kFixedDual, 0, j);
    return tmi.StopLevel == 0;
  }
  bool lower;
  if (gmin > 0.0 || (gmin == 0.0 && gmax != 0.0)) {
    lower = true;
  } else if (gmax > 0.0 || std::isnan(gmax)) {
    return true;  // the sign of the derivative is open: the column stays
  } else {
    lower = false;
  }
  const double bound = lower ? p.DMin(j) : p.DMax(j);
  if (lower ? bound <= -tmi.RTMAXV : bound >= tmi.RTMAXV) {
    doc_free(tmi, {"** If the model is feasible it should also be unbounded."});
    return true;
  }
  if ((lower ? p.StrMin(j) : p.StrMax(j)) == 0) {
    // A weak bound may cut off the optimum: the column stays free.
    doc_free(tmi, {"A column", j - shift,
                   " only appears in the post-triangle, but the bound is not "
                   "strong."});
    return true;
  }
  // Fixed only where its rows stay finite at the bound: a bound far out
  // can take a row past the value limit before the post-triangular
  // columns are solved. The column then stays in the model at its value.
  const double kept = u.Xusr(j);
  u.Xusr(j) = bound;
  if (!columnrowsfinite(j)) {
    u.Xusr(j) = kept;
    return tmi.StopLevel == 0;
  }
  reportpreorder(kFixedDual, 0, j);
  return tmi.StopLevel == 0;
}

}  // namespace talvex
