// Two-variable definitions: the pair test and its record, the membership
// test of a defined column, and the back-solving that keeps a user's value
// of a defined variable by moving the other variable of its row instead.
#include "defcon/defeq2.h"

#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "defcon/defcon_state.h"
#include "intusr/maps.h"
#include "matrix/matrix.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

Eq2Test checkdefeq2(const Talvex_Model_Info& tmi, int32_t row, int32_t col) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  Eq2Test t;
  int32_t count = 0;
  for (int32_t p = u.Stlr(row); p < u.Stlr(row + 1); ++p) {
    const int32_t c = u.Rcnu(p);
    if (c == col) {
      t.pivot_pos = p;
    } else if (u2icol(tmi, c) >= 1) {
      ++count;
      t.other_col = c;
      t.other_ele = u.JpR2C(p);
    }
  }
  if (count != 1) {
    t.IsEQ2 = 0;
  } else if (f.DMin(col) == -tmi.RTMAXV && f.DMax(col) == tmi.RTMAXV) {
    t.IsEQ2 = -1;
  } else {
    const bool derived =
        f.DMinFrom(t.other_col) == row || f.DMaxFrom(t.other_col) == row;
    t.IsEQ2 = derived ? 1 : -1;
  }
  return t;
}

void recorddefeq2(Talvex_Model_Info& tmi, int32_t other_col,
                  int32_t defined_col, int32_t pivot_ele, int32_t other_ele) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.LenDefEQ2IData + 3 >= tmi.TPI_F->DefEQ2IData.n) {
    double_int(tmi, tpi::DefEQ2IData);
    if (tmi.StopLevel > 0) return;
  }
  const IView data = tmi.TPI_F->DefEQ2IData;
  const IView c2r = tmi.TUM_F->JpC2R;
  const int32_t k = tpi.LenDefEQ2IData;
  data(k + 1) = other_col;
  data(k + 2) = defined_col;
  data(k + 3) = c2r(pivot_ele);
  data(k + 4) = c2r(other_ele);
  tpi.LenDefEQ2IData = k + 4;
}

bool isdefincontrol(const Talvex_Model_Info& tmi, int32_t k) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t q = f.Order2Col(tpi.LastFulCol + k);
  for (int32_t e = u.Stcl(q); e < u.Stcl(q + 1); ++e) {
    const int32_t d = f.Row2Order(u.Rnum(e)) - tpi.LastFulRow;
    if (d <= 0) return true;
    if (d <= tpi.NumDef && f.DefRemoved(d) != 0) return true;
  }
  return false;
}

namespace {

// The defined variable of definition d (block position) when user column
// w is one, else 0.
int32_t definition_of_col(const Talvex_Model_Info& tmi, int32_t w) {
  const int32_t d = tmi.TPI_F->Col2Order(w) - tmi.TPI->LastFulCol;
  return d >= 1 && d <= tmi.TPI->NumDef ? d : 0;
}

// Move user column m so that user row r holds, with `alpha` the value of
// m's element in r, clipped to m's bounds; the residual of r follows the
// move, and m counts as initialised from now on. Returns the move.
double solve_for(Talvex_Model_Info& tmi, int32_t r, int32_t m, double alpha) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double old_value = u.Xusr(m);
  const double new_value =
      std::max(std::min(old_value - u.Gres(r) / alpha, u.Xmax(m)), u.Xmin(m));
  u.Xusr(m) = new_value;
  const double delta = new_value - old_value;
  u.Gres(r) += alpha * delta;
  u.IsInitialized(m) = 1;
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"Changing Colstay=", m, " from", old_value, " to", new_value,
                   ". New residual in row", r, " =", u.Gres(r)});
  }
  return delta;
}

}  // namespace

void DefconState::backtrackeq2() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (tpi.NumDef == 0) return;
  const int trace = tmi.LODEFC;
  // Effectively linear element at column-wise position e.
  auto linear = [&](int32_t e) { return jt_is_efflin(u.Jact(e)); };
  auto def_row_of = [&](int32_t d) { return f.Order2Row(tpi.LastFulRow + d); };

  bool changed = false;
  for (int32_t n = tpi.NumDef; n >= 1; --n) {
    const int32_t e = def_row_of(n);
    const int32_t h = f.Order2Col(tpi.LastFulCol + n);
    if (!(std::fabs(u.Gres(e)) > tmi.RTNWMA) || u.IsInitialized(h) == 0)
      continue;
    if (trace >= 3) {
      doc_free(tmi, {"Backsolve loop: Indx=", n, " Row=", e, " Col=", h,
                     " Residual=", u.Gres(e)});
    }
    const Eq2Test t = checkdefeq2(tmi, e, h);
    if (t.IsEQ2 == 0) continue;
    const int32_t m = t.other_col;
    if (trace >= 3) {
      doc_free(tmi, {"ColStay=", m, " with Jact=",
                     jt_name[std::clamp(u.Jact(t.other_ele), 0, 14)]});
    }
    if (u.IsInitialized(m) != 0 || !linear(t.other_ele)) continue;

    // Every link of the chain behind m must be a two-variable row whose
    // other variable is free to move and enters linearly.
    if (trace >= 3) doc_free(tmi, {"Backtrack loop 1"});
    bool chain_ok = true;
    for (int32_t w = m, d = definition_of_col(tmi, w); d != 0;
         d = definition_of_col(tmi, w)) {
      const Eq2Test link = checkdefeq2(tmi, def_row_of(d), w);
      if (link.IsEQ2 == 0) {
        if (trace >= 3) doc_free(tmi, {"Not EQ2 - stop"});
        chain_ok = false;
      } else if (u.IsInitialized(link.other_col) != 0) {
        if (trace >= 3)
          doc_free(tmi,
                   {"ColStayI=", link.other_col, " was initialized - stop"});
        chain_ok = false;
      } else if (!linear(link.other_ele)) {
        if (trace >= 3)
          doc_free(tmi, {"ColStayI=", link.other_col, " bad. Stop"});
        chain_ok = false;
      }
      if (!chain_ok) break;
      if (trace >= 3)
        doc_free(tmi, {"ColStayI=", link.other_col,
                       " OK. Continue backtrack loop 1."});
      w = link.other_col;
    }
    if (!chain_ok) continue;

    // Solve row e for m, then each definition of the chain for its other
    // variable after the move of its defined one.
    double delta = solve_for(tmi, e, m, u.RJac(u.JpC2R(t.other_ele)));
    if (trace >= 3) doc_free(tmi, {"Backtrack loop 2"});
    for (int32_t w = m, d = definition_of_col(tmi, w); d != 0;
         d = definition_of_col(tmi, w)) {
      const int32_t r = def_row_of(d);
      const Eq2Test link = checkdefeq2(tmi, r, w);
      u.Gres(r) += delta * u.RJac(link.pivot_pos);
      delta =
          solve_for(tmi, r, link.other_col, u.RJac(u.JpC2R(link.other_ele)));
      w = link.other_col;
    }
    changed = true;
  }

  if (!changed) {
    if (trace >= 1) doc_free(tmi, {"BacktrackEQ2 with no EQ2Change"});
    return;
  }
  // The moves were linear estimates: evaluate the rows at the new point.
  tmi.IgnoreError = 1;
  const int32_t first = tpi.NumPreRow + 1,
                count = tmi.TUM->NumCon - tpi.NumPreRow;
  const IView rows = order_slice(f.Order2Row, first, count);
  if (trace >= 3)
    doc_free(tmi, {"Calling Residual_Usr from", first, " to", tmi.TUM->NumCon});
  residual_usr(tmi, rows, count, 1);
  if (tmi.StopLevel > 0) return;
  const bool failed = tmi.Eval_Failed != 0;
  adjustslack_usr(tmi, rows, count);
  if (!failed) {
    const double s = intsinf();
    if (trace >= 1) {
      doc_free(tmi, {"BacktrackEQ2 after EQ2Change: OldSinf=", OldSinf,
                     " and NewSinf=", s});
    }
    if (s <= std::max(OldSinf, tmi.RTNWMA) * tmi.RTNWGRW2) {
      // A later rejection must come back to this point, not the start.
      keep_accepted_point(s);
      tmi.IgnoreError = 0;
      return;
    }
  }
  if (trace >= 1)
    doc_free(tmi, {"BacktrackEQ2 after EQ2Change: Initial point restored."});
  cps_rvec(tmi, tpi.OldGres, tmi.TUM->Gres, tmi.TUM->NumCon);
  cps_rvec(tmi, tmi.TUM->XBase, tmi.TUM->Xusr, tmi.TUM->NumVar);
  tmi.Eval_Failed = 0;
  tmi.IgnoreError = 0;
}

}  // namespace talvex
