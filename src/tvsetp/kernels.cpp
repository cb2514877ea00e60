// Kernels of the setup: one Jacobian value, one variable moved to satisfy
// its row, and the objective list of the full model.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "matrix/matrix.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {
constexpr int kJacValMissing = 9557;  // internal error: element not found
constexpr double kExactTol = 8.0 * 2.220446049250313e-16;
}  // namespace

double jacval(Talvex_Model_Info& tmi, int32_t irow, int32_t icol) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (icol > tim.NumCol) return 1.0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t k = f.Stcl(icol); k < f.Stcl(icol + 1); ++k)
    if (f.Rnum(k) == irow) return f.Jace(k);
  free_work(tmi, {"Error in JacVal. Irow=", irow, " and Icol=", icol,
                  " was not found in the Jacobian"});
  tv2doc(tmi, 1);
  tvsyse(tmi, kJacValMissing, true);
  return 1.0;
}

int32_t nonlinear_rows_outside(Talvex_Model_Info& tmi, int32_t col,
                               int32_t first, int32_t last, bool linear) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const IView list = u.HelpI;
  const int32_t uc = i2ucol(tmi, col);
  int32_t count = 0;
  for (int32_t k = u.Stcl(uc); k < u.Stcl(uc + 1); ++k) {
    if (!linear && jt_is_efflin(u.Jact(k))) continue;
    const int32_t r = u.Rnum(k);
    // Definitional rows are evaluated with the defined variables they
    // compute, which follow the column.
    const int32_t pos = tmi.TPI_F->Row2Order(r);
    if (pos > tpi.LastFulRow && pos <= tpi.LastDefRow) continue;
    const int32_t i = u2irow(tmi, r);
    if (i < first || i > last) list(++count) = r;
  }
  return count;
}

bool rows_take_point(Talvex_Model_Info& tmi, int32_t count) {
  if (count <= 0) return true;
  // The rows keep their values at the point only where they take it.
  if (own_point(tmi, tmi.TUM_F->HelpI, count, false, true) ==
      OwnPoint::kWithin)
    return true;
  tmi.Eval_Failed = 1;
  return false;
}

namespace {

// Whether user rows HelpI(1..count) take the value x of internal column col
// (rows_take_point) and, with `post`, the rows set aside after the model
// still stay within the value limit when solved from there, or fail at the
// column's own value as well: the move is then not what makes them fail.
// The column keeps its value; the rows hold their values at x only where
// the move is taken.
bool move_taken(Talvex_Model_Info& tmi, int32_t col, double x, int32_t count,
                bool post) {
  update_xusr(tmi);
  if (tmi.StopLevel != 0) return false;
  const RView xu = tmi.TUM_F->Xusr;
  const int32_t uc = i2ucol(tmi, col);
  const double kept = xu(uc);
  xu(uc) = x * tmi.TIM_F->Cscl(col);
  const IView list = tmi.TUM_F->HelpI;
  if (post && own_point_past_limit(tmi, list, 0, true)) {
    xu(uc) = kept;
    if (!own_point_past_limit(tmi, list, 0, true)) return false;
    xu(uc) = x * tmi.TIM_F->Cscl(col);
  }
  const OwnPoint at_x = own_point(tmi, list, count, false, true);
  xu(uc) = kept;
  return at_x == OwnPoint::kWithin;
}

}  // namespace

bool column_rows_take(Talvex_Model_Info& tmi, int32_t col, double x,
                      int32_t first, int32_t last, bool linear) {
  const RView xsol = tmi.TIM_F->XSol;
  if (x == xsol(col)) return true;
  const int32_t count = nonlinear_rows_outside(tmi, col, first, last, linear);
  // A column linear in every row it is counted in still carries the rows
  // set aside after the model that hold it: a move may solve one of their
  // pivots past LIM_VARIABLE. A column outside them leaves them as they are.
  const bool post = in_post_rows(tmi, col);
  if (count == 0 && !post) return true;
  return move_taken(tmi, col, x, count, post);
}

bool later_rows_take(Talvex_Model_Info& tmi, int32_t col, double x,
                     int32_t last) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (x == f.XSol(col)) return true;
  const IView list = tmi.TUM_F->HelpI;
  int32_t count = 0;
  for (int32_t k = f.Stcl(col); k < f.Stcl(col + 1); ++k)
    if (f.Rnum(k) > last) list(++count) = i2urow(tmi, f.Rnum(k));
  if (count == 0) return true;
  return move_taken(tmi, col, x, count, false);
}

void update_var(Talvex_Model_Info& tmi, int32_t irow, int32_t icol,
                int32_t& nextrow, double lo, double hi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double a = jacval(tmi, irow, icol);
  const double x = f.XSol(icol);
  const double t = x - f.Gres(irow) / a;
  const double xn = std::min(std::max(t, std::max(f.Xmin(icol), lo)),
                             std::min(f.Xmax(icol), hi));
  if (xn == x) {
    f.Basc(icol) = 2;
    f.Rwcl(irow) = icol;
    return;
  }
  const bool exact = std::abs(xn - t) <= kExactTol;
  if (tmi.LOINIM >= 1) {
    const int32_t u = i2ucol(tmi, icol);
    const int32_t r = i2urow(tmi, irow);
    if (exact)
      free_work(tmi, {"Variable", u, " changed from", x, " to", xn,
                      " and marked basic in row", r});
    else
      free_work(tmi, {"Variable", u, " changed from", x, " to", xn,
                      " and slack marked basic in row", r});
    tv2doc(tmi, 1);
  }
  if (exact) {
    f.Gres(irow) = 0.0;
    f.Basc(icol) = 2;
    f.Rwcl(irow) = icol;
  } else {
    f.Gres(irow) += a * (xn - x);
    f.Basc(tim.NumCol + irow) = 2;
    f.Rwcl(irow) = tim.NumCol + irow;
  }
  tmi.TUM_F->Xusr(i2ucol(tmi, icol)) = xn * f.Cscl(icol);
  f.XSol(icol) = xn;
  if (icol <= tim.NumCol) {
    for (int32_t k = f.Stcl(icol); k < f.Stcl(icol + 1); ++k) {
      const int32_t r = f.Rnum(k);
      if (r > irow && r < nextrow) nextrow = r;
    }
  }
}

void def_object(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  RView xmrg = uf.Xmrg;
  for (int32_t c = 1; c <= tum.NumVar + tum.NumCon; ++c) xmrg(c) = 0.0;
  auto no_objective = [&] {
    tim.NumObjNz = 0;
    tim.Obj_Linear = 1;
    tim.Obj_Seq = 0;
  };
  // No objective comes as direction 0 (with column 1 as a placeholder).
  if (tum.NegDir == 0) return no_objective();
  const int32_t c = tum.ObjCol;
  if (c > tum.NumVar) {
    const int32_t i = u2irow(tmi, c - tum.NumVar);
    if (i >= 1 && i <= tim.NumRow) {
      tim.NumObjNz = 1;
      tim.Obj_Linear = 1;
      tim.Obj_Seq = 0;
      f.ObjColI(1) = tim.NumCol + i;
      f.ObjColU(1) = c;
      f.ObjNz(1) = -static_cast<double>(tim.ObjDir);
      return;
    }
  } else if (pf.Col2Order(c) <= tpi.NumPreCol) {
    return no_objective();
  }

  // Marks: 1 the objective depends on the column linearly, 2 nonlinearly,
  // spread back through the post-triangular rows and the definitions.
  xmrg(c) = 1.0;
  const IView stlr = uf.Stlr, rcnu = uf.Rcnu, jpr2c = uf.JpR2C;
  const IView cnum = uf.Cnum, jact = uf.Jact;
  auto spread = [&](int32_t row, int32_t p) {
    const double mp = xmrg(p);
    if (mp == 0.0) return;
    for (int32_t k = stlr(row); k < stlr(row + 1); ++k) {
      const int32_t q = rcnu(k);
      if (jt_is_efflin(jact(jpr2c(k))))
        xmrg(q) = std::max(xmrg(q), mp);
      else
        xmrg(q) = 2.0;
    }
  };
  for (int32_t k = tpi.NumPostRow; k >= 1; --k) {
    const int32_t row = pf.Order2Row(tum.NumCon - tpi.NumPostRow + k);
    const int32_t piv = pf.PostPivot(k);
    const int32_t p = piv > tum.NumNz ? tum.NumVar + (piv - tum.NumNz)
                                      : cnum(piv);
    spread(row, p);
  }
  for (int32_t d = tpi.NumDef; d >= 1; --d)
    spread(pf.Order2Row(tpi.LastFulRow + d), pf.Order2Col(tpi.LastFulCol + d));

  if (tim.NumCol == 0) {
    tim.NumObjNz = 0;
    tim.Obj_Seq = 0;
    tim.Obj_Linear = 0;
    for (int32_t j = 1; j <= tum.NumVar + tum.NumCon; ++j) xmrg(j) = 0.0;
    return;
  }
  int32_t lin = 0, nonlin = 0;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    const double m = xmrg(pf.Order2Col(tpi.NumPreCol + j));
    if (m == 1.0) ++lin;
    if (m == 2.0) {
      ++nonlin;
      ++f.Vari(j);
    }
  }
  tim.NumObjNz = lin + nonlin;
  tim.Obj_Seq = (tim.NumCol + 1) / 2 < tim.NumObjNz ? 1 : 0;
  if (tim.Obj_Seq) {
    tim.NumObjNz = tim.NumCol;
    for (int32_t j = 1; j <= tim.NumCol; ++j) f.ObjNz(j) = 0.0;
  } else {
    int32_t k = 0;
    for (int32_t j = 1; j <= tim.NumCol; ++j) {
      const int32_t u = pf.Order2Col(tpi.NumPreCol + j);
      if (xmrg(u) == 0.0) continue;
      ++k;
      f.ObjColI(k) = j;
      f.ObjColU(k) = u;
    }
  }
  if (nonlin == 0 && lin > 0) {
    for (int32_t j = 1; j <= tim.TotCol; ++j) f.Cscl(j) = 1.0;
    for (int32_t j = 1; j <= tum.NumVar + tum.NumCon; ++j) xmrg(j) = 0.0;
    dobject_int(tmi);
    tim.Obj_Linear = 1;
  } else {
    tim.Obj_Linear = 0;
  }
  for (int32_t j = 1; j <= tum.NumVar + tum.NumCon; ++j) xmrg(j) = 0.0;
}

}  // namespace talvex
