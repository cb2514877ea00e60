// Stand-in for the one-variable monotone solve of the presolve, until the
// processors of the one-variable monotone rows are in place: the solve from
// the current point towards the root over the derived bounds, with retried
// evaluations and the bracket narrowed by the interval solve.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void PresolveState::critrc1mono(int32_t& row, int32_t& col, int32_t& pos,
                                double& sign, bool& AtMin, bool& AtMax,
                                bool& Skipped, double& X, double& G) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  double x = u.Xusr(col);
  X = x;
  G = u.Gres(row);
  double g = sign * G, j = sign * u.RJac(pos);
  // With a large row the tolerances wait for residuals of size one.
  bool deferred = RowSize > 1.0;
  double Eps = deferred ? 0.0 : tmi.MachEps * RowSize;
  double EpsTr = deferred ? 0.0 : tmi.RTNWTR * RowSize;
  AtMin = AtMax = Skipped = false;
  bool retried = false;
  double failed = 0.0, factor = 1.0;
  tmi.IgnoreError = 1;
  if (tmi.LOBNDT >= 5)
    doc_free(tmi, {"CritRc1Mono row", row - tmi.IndexShift, "col",
                   col - tmi.IndexShift, "x=", x, "g=", g, "j=", j});
  if (std::abs(g) <= Eps) {
    tmi.IgnoreError = 0;
    return;
  }
  const bool down = g > 0.0;
  const double b = down ? p.DMin(col) : p.DMax(col);
  while (x != b) {
    double xt = retried ? center(b, failed) : b;
    // Newton's prediction crossing zero before xt limits the step.
    const double pred = g + (xt - x) * j;
    if (down && pred < 0.0) xt = std::max(xt, x - factor * g / j);
    if (!down && pred > 0.0) xt = std::min(xt, x - factor * g / j);
    X = xt;
    factor *= 1.5;
    eval1(row, col, x, X, 0, retried, failed, factor, Skipped);
    if (tmi.StopLevel != 0 || Skipped) break;
    G = u.Gres(row);
    const double gX = sign * G, jX = sign * u.RJac(pos);
    if (tmi.LOBNDT >= 5) doc_free(tmi, {"x=", X, "g=", gX, "j=", jX});
    if (std::abs(gX) <= Eps) break;
    if (down ? gX > 0.0 : gX <= 0.0) {
      x = X;
      g = gX;
      j = jX;
      continue;
    }
    // The root lies between x and X; the interval solve wants f < 0 at
    // its first end.
    double X1 = down ? X : x, X2 = down ? x : X;
    double G1 = down ? gX : g, G2 = down ? g : gX;
    double J1 = down ? jX : j, J2 = down ? j : jX;
    double Xnew = X, Gnew = G;
    const bool ok = solveininterval(row, col, pos, sign, X1, X2, G1, G2, J1,
                                    J2, deferred, Eps, EpsTr, 0.0, Xnew, Gnew);
    X = Xnew;
    G = Gnew;
    if (!ok && tmi.StopLevel == 0) Skipped = true;
    tmi.IgnoreError = 0;
    return;
  }
  if (x == b && !Skipped && tmi.StopLevel == 0 && !(std::abs(g) <= Eps)) {
    if (down) {
      AtMin = true;
    } else {
      AtMax = true;
    }
  }
  tmi.IgnoreError = 0;
}

}  // namespace talvex
