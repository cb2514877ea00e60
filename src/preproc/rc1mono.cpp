// Rows with one remaining column whose term is monotone in it: the row is
// solved for the column by a safeguarded one-dimensional search, and the
// outcome becomes a pre-triangular row, an implied bound, a redundant or
// an infeasible row; a solution with too flat a derivative gives weak
// bounds on either side instead.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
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

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2;
// Halvings of the first step after which findweakbound gives up: the
// residual at the solution itself is then not below the tolerance.
constexpr int32_t kMaxHalvings = 60;

}  // namespace

void PresolveState::processrc1mo() {
  if (tmi.LOTRIA >= 2) doc_free(tmi, {"Start processing RC1Mo rows."});
  const int32_t shift = tmi.IndexShift;
  while (ClassHead[kRC1Mo] != 0) {
    int32_t row = ClassHead[kRC1Mo];
    if (infeasible()) return;
    cleanrow(row);
    Talvex_User_Model_F& u = *tmi.TUM_F;
    const int32_t e = tmi.TPI_F->Strw(row);
    const int32_t t = u.Jact(e);
    // A monotone row is solved for its column alone: its slack leaves the
    // residual before the row is evaluated. Taken out afterwards, a large
    // slack (one set at a far start that the presolve has since moved)
    // cancels the row's own residual and swamps its size.
    if (!jt_is_efflin(t)) u.Xusr(tmi.TUM->NumVar + row) = 0.0;
    evalbase(row);
    if (tmi.StopLevel != 0) return;
    RowSize = rowsize(tmi, row);
    if (tmi.LOTRIA >= 3) printrow(row, true);
    if (tmi.StopLevel != 0) return;
    int32_t col = u.Cnum(e);
    int32_t pos = u.JpC2R(e);
    double sign;
    if (jt_is_efflin(t)) {
      reclass(row, kRC1Ln);
      continue;
    } else if (t == kJtIncr) {
      sign = 1.0;
    } else if (t == kJtDecr) {
      sign = -1.0;
    } else {
      doc_free(tmi, {"Monotonicity assumed in row", row - shift, " but Jact=",
                     (t >= 0 && t < kNumJacTypes) ? jt_name[t] : "?"});
      tvsyse(tmi, kSyserrMonoElementType, true);
      return;
    }
    const double x0 = u.Xusr(col), g0 = u.Gres(row);

    bool AtMin = false, AtMax = false, Skipped = false;
    double X = 0.0, G = 0.0;
    critrc1mono(row, col, pos, sign, AtMin, AtMax, Skipped, X, G);
    if (tmi.StopLevel != 0) continue;
    if (Skipped) {
      tmi.Eval_Failed = 0;
      reclass(row, kKeep);
      u.Xusr(col) = x0;
      u.Gres(row) = g0;
      continue;
    }
    rc1modecide(row, col, pos, sign, AtMin, AtMax, X, G, x0, g0);
  }
}

void PresolveState::rc1modecide(int32_t row, int32_t col, int32_t pos,
                                double sign, bool AtMin, bool AtMax, double X,
                                double G, double x0, double g0) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const double T = tmi.RTNWTR * RowSize;
  const double J = u.RJac(pos);
  const bool flat = sign > 0.0 ? J < tmi.RTPIVT : J > -tmi.RTPIVT;
  const int32_t type = u.Rowt(row);
  auto restore = [&]() {
    u.Xusr(col) = x0;
    u.Gres(row) = g0;
  };
  if (type == kEqual) {
    if ((AtMin || AtMax) && std::fabs(G) > T) {
      reportpreorder(kPreTriaInfeasB, row, col);
    } else if (flat) {
      findweakbound(row, col, X, 1.0);
      if (tmi.StopLevel != 0) return;
      findweakbound(row, col, X, -1.0);
      if (tmi.StopLevel != 0) return;
      reclass(row, kKeep);
    } else {
      reportpreorder(kPretriangular, row, col);
    }
    return;
  }
  if (type != kGreatr && type != kLess) {
    doc_free(tmi, {sign > 0.0 ? "Unexpected rowtype in SolveRc1Incr ="
                              : "Unexpected rowtype in SolveRc1Dccr =",
                   type});
    tvsyse(tmi, sign > 0.0 ? kSyserrIncrRowType : kSyserrDecrRowType, true);
    return;
  }
  // An increasing >= row and a decreasing <= row bound x from below; the
  // other two bound it from above.
  const bool lower = (type == kGreatr) == (sign > 0.0);
  const bool redundant_end = lower ? AtMin : AtMax;
  const bool infeasible_end = lower ? AtMax : AtMin;
  if (redundant_end) {
    // The row holds over the whole range: the search's end, where it is a
    // bound that stands for infinity, is no value for the column.
    if (rowatinfinity(row)) restore();
    reportpreorder(kRedundantRow, row, 0);
    return;
  }
  if (infeasible_end && std::fabs(G) > T) {
    reportpreorder(kPreTriaInfeasB, row, col);
    return;
  }
  if (flat) {
    findweakbound(row, col, X, lower ? -1.0 : 1.0);
    if (tmi.StopLevel != 0) return;
    if (lower ? x0 >= p.DMin(col) : p.DMax(col) >= x0) restore();
    reclass(row, kKeep);
    return;
  }
  if (lower ? x0 >= X : X >= x0) restore();
  bool changed = false;
  double bound = X;
  if (lower) {
    testnewmin(row, col, bound, true, 0.0, changed);
  } else {
    testnewmax(row, col, bound, true, 0.0, changed);
  }
  if (tmi.StopLevel != 0) return;
  reportpreorder(lower ? kImpliedLower : kImpliedUpper, row, col);
  if (tmi.StopLevel != 0) return;
  fiximplied(col);
}

void PresolveState::critrc1mono(int32_t& row, int32_t& col, int32_t& pos,
                                double& sign, bool& AtMin, bool& AtMax,
                                bool& Skipped, double& X, double& G) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  double x = u.Xusr(col);
  X = x;
  G = u.Gres(row);
  double g = sign * G, j = sign * u.RJac(pos);
  bool first = RowSize > 1.0;
  double Eps = first ? 0.0 : tmi.MachEps * RowSize;
  double EpsTr = first ? 0.0 : tmi.RTNWTR * RowSize;
  AtMin = AtMax = Skipped = false;
  bool moved = false;
  double failedX = 0.0, Factor = 1.0;
  tmi.IgnoreError = 1;
  if (tmi.LOBNDT >= 5)
    doc_free(tmi, {"CritRc1Mono row", row - tmi.IndexShift, "col",
                   col - tmi.IndexShift, "x=", x, "g=", g, "j=", j});
  auto done = [&]() { tmi.IgnoreError = 0; };
  if (std::fabs(g) <= Eps) return done();
  const bool down = g > 0.0;
  const double b = down ? p.DMin(col) : p.DMax(col);
  for (;;) {
    if (x == b) {
      (down ? AtMin : AtMax) = true;
      return done();
    }
    double xt = moved ? center(b, failedX) : b;
    const double pred = g + (xt - x) * j;
    if (down && pred < 0.0) xt = std::max(xt, x - Factor * g / j);
    if (!down && pred > 0.0) xt = std::min(xt, x - Factor * g / j);
    X = xt;
    Factor *= 1.5;
    eval1(row, col, x, X, 0, moved, failedX, Factor, Skipped);
    if (tmi.StopLevel != 0 || Skipped) return done();
    G = u.Gres(row);
    const double gX = sign * G, jX = sign * u.RJac(pos);
    if (tmi.LOBNDT >= 5) doc_free(tmi, {"x=", X, "g=", gX, "j=", jX});
    if (std::fabs(gX) <= Eps) return done();
    if (down ? gX > 0.0 : gX <= 0.0) {
      x = X;
      g = gX;
      j = jX;
      continue;
    }
    // Bracketed between x and X; the lower end of the bracket has f < 0.
    double X1 = down ? X : x, X2 = down ? x : X;
    double G1 = down ? gX : g, G2 = down ? g : gX;
    double J1 = down ? jX : j, J2 = down ? j : jX;
    double Xnew = X, Gnew = G;
    const bool ok = solveininterval(row, col, pos, sign, X1, X2, G1, G2, J1,
                                    J2, first, Eps, EpsTr, 0.0, Xnew, Gnew);
    X = Xnew;
    G = Gnew;
    // A bracket that could not be narrowed leaves the row unsolved.
    if (!ok && tmi.StopLevel == 0) Skipped = true;
    return done();
  }
}

void PresolveState::findweakbound(int32_t& row, int32_t& col, double& X,
                                  double dir) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const double T = tmi.RTNWTR * RowSize;
  const double r = dir > 0.0 ? p.DMax(col) - X : X - p.DMin(col);
  double t = std::min(T / tmi.RTPIVT, r);
  const double kept = u.Gres(row);
  auto evaluate = [&](double step) {
    u.Xusr(col) = X + dir * step;
    Talvex_Preproc_Info_F& pw = *tmi.TPI_F;
    pw.IWorkR(1) = row;
    residual_usr(tmi, pw.IWorkR, 1, 1);
    if (tmi.Eval_Failed != 0) {
      u.Gres(row) = tmi.RTMAXV;
      tmi.Eval_Failed = 0;
    }
    chargeeval(row);
    return tmi.StopLevel == 0;
  };
  auto finish = [&]() {
    u.Xusr(col) = X;
    u.Gres(row) = kept;
  };
  if (!evaluate(t)) return finish();
  bool firststep = true;
  while (std::fabs(u.Gres(row)) < T) {
    if (t >= r) {
      if (tmi.LOBNDT >= 6)
        doc_free(tmi, {"FindWeakBound did not find a tighter weak bound for "
                       "variable",
                       col - tmi.IndexShift, "in constraint",
                       row - tmi.IndexShift});
      return finish();
    }
    t = std::min(2.0 * t, r);
    firststep = false;
    if (!evaluate(t)) return finish();
  }
  double B = X + dir * t;
  if (firststep) {
    int32_t halvings = 0;
    while (std::fabs(u.Gres(row)) >= T) {
      if (++halvings > kMaxHalvings) return finish();
      t /= 2.0;
      if (!evaluate(t)) return finish();
    }
    B = X + dir * 2.0 * t;
  }
  finish();
  bool changed = false;
  if (dir > 0.0) {
    testnewmax(row, col, B, false, X, changed);
  } else {
    testnewmin(row, col, B, false, X, changed);
  }
}

}  // namespace talvex
