// The one-dimensional solve of a row that is monotone in one variable: the
// bracket from the two ends of the variable's derived bounds, then
// safeguarded Newton steps from both ends with log-linear bisection.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Iterations after which a bracket that has not converged is given up.
// The bracket shrinks by at least 1 % per iteration, so a converging solve
// ends long before.
constexpr int32_t kSolveIterationLimit = 10000;

// A slope floored at `floor`; a NaN slope gives the floor.
double floored(double j, double floor) { return j > floor ? j : floor; }

}  // namespace

// Finds where the row's residual is zero along col alone. On entry Xusr(col), Gres(row) and
// RJac(el) must describe the same start point. Multiplying by Sign makes the row increasing, so
// the start's sign tells which end of the interval it must be at, and only the far end needs
// evaluating.
void PresolveState::solvemono(int32_t row, int32_t col, int32_t el, double Sign,
                              bool& noRoot, double& x, double& G) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t shift = tmi.IndexShift;
  const double x0 = u.Xusr(col);
  const double lo = p.DMin(col), hi = p.DMax(col);
  G = u.Gres(row);
  x = x0;
  const double start = Sign * G;
  const double J0 = Sign * u.RJac(el);
  if (tmi.LOTRIA >= 5) {
    doc_free(tmi, {"SolveMono for row", row - shift, "column", col - shift,
                   "Sign=", Sign});
    doc_free(tmi, {"Gini=", start, "Jini=", J0, "Xini=", x0});
    doc_free(tmi, {"Interval=", lo, hi});
  }
  bool first = true;
  double Eps = 0.0, EpsTr = 0.0;
  // Stays true through each early return below; only solveininterval can turn it false.
  noRoot = true;
  tmi.IgnoreError = 1;
  // Written so that a NaN residual leaves here as well as a zero one.
  if (!(start < 0.0 || start > 0.0)) return;

  double X1 = lo, X2 = hi, G1, G2, J1, J2, ErrorSign;
  if (start < 0.0) {
    // A start that is not at the end its sign asks for is left alone: no
    // bound is derived from it.
    if (x0 != lo) {
      doc_free(tmi, {"*** SolveMono with Gini=", start, ". Xmin=", lo,
                     " and Xini=", x0});
      return;
    }
    // ErrorSign is in the row's own sign, hence the factor Sign. With a finite start, Sign *
    // ErrorSign is +1, the side opposite the start; with a start at -RTMAXV it is -1, the start's
    // own side. For Sign = -1 and start = -5 it is -1.
    ErrorSign = start <= -tmi.RTMAXV ? -Sign : Sign;
    x = hi;
    eval2(row, col, ErrorSign, x);
    if (tmi.StopLevel != 0) return;
    G = u.Gres(row);
    const double W = Sign * G;
    // A root exactly at hi also counts as none, as it would not tighten the bound.
    if (!(W > 0.0)) {
      if (tmi.LOTRIA >= 5)
        doc_free(tmi, {"Function remains negative in complete interval."});
      return;
    }
    // The ends are ordered so that G1 < 0 < G2, which solveininterval relies on. J0 belongs to the
    // start; the far end's slope is read after eval2.
    G1 = start;
    J1 = J0;
    G2 = W;
    J2 = Sign * u.RJac(el);
  } else {
    if (x0 != hi) {
      doc_free(tmi, {"*** Solve mono with Gini=", start, ". Xmax=", hi,
                     " and Xini=", x0});
      return;
    }
    // Mirror of the case above: a finite positive start gives Sign * ErrorSign = -1.
    ErrorSign = start >= tmi.RTMAXV ? Sign : -Sign;
    x = lo;
    eval2(row, col, ErrorSign, x);
    if (tmi.StopLevel != 0) return;
    G = u.Gres(row);
    const double W = Sign * G;
    if (!(W < 0.0)) {
      if (tmi.LOTRIA >= 5)
        doc_free(tmi, {"Function remains positive in complete interval."});
      return;
    }
    G1 = W;
    J1 = Sign * u.RJac(el);
    G2 = start;
    J2 = J0;
  }
  noRoot = !solveininterval(row, col, el, Sign, X1, X2, G1, G2, J1, J2, first,
                            Eps, EpsTr, ErrorSign, x, G);
}

// Shrinks the bracket [X1, X2] until a trial point is accepted, replacing one end per iteration so
// that G1 < 0 < G2 still holds. False means a stop, a failed evaluation or the iteration limit;
// Xnew is then just the last trial.
bool PresolveState::solveininterval(int32_t row, int32_t col, int32_t el,
                                    double Sign, double& X1, double& X2,
                                    double& G1, double& G2, double& J1,
                                    double& J2, bool& first, double& Eps,
                                    double& EpsTr, double ErrorSign,
                                    double& Xnew, double& Gnew) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const double eps = tmi.MachEps;
  const int32_t trace = tmi.LOBNDT;
  auto converged = [&](const char* kind) {
    if (trace >= 5) doc_free(tmi, {"SolveInInterval converged:", kind});
    return true;
  };
  if (trace >= 5) {
    doc_free(tmi, {"SolveInInterval for row", row - shift, "column",
                   col - shift, "Sign=", Sign, "ErrorSign=", ErrorSign});
    doc_free(tmi, {"X1=", X1, "G1=", G1, "J1=", J1});
    doc_free(tmi, {"X2=", X2, "G2=", G2, "J2=", J2});
  }
  // Counts over the whole solve; it is not reset when an iteration misses the test.
  int32_t tight = 0;
  for (int32_t iteration = 1;; ++iteration) {
    if (iteration > kSolveIterationLimit) {
      doc_free(tmi, {"SolveInInterval gives up after", kSolveIterationLimit,
                     "iterations for row", row - shift, "column", col - shift});
      return false;
    }
    // Newton points from both ends.
    const double d1 = G1 / floored(J1, tmi.RTPIVA);
    const double Z = X1 - d1;
    const double d2 = G2 / floored(J2, tmi.RTPIVA);
    const double Y = X2 - d2;
    // Until both residuals are within 1, Eps and EpsTr stay 0, so only an exact zero passes the
    // residual tests. They are set once.
    if (first && std::fabs(G1) <= 1.0 && std::fabs(G2) <= 1.0) {
      const double rs = rowsize(tmi, row);
      RowSize = rs;
      Eps = eps * rs;
      EpsTr = tmi.RTNWTR * rs;
      first = false;
      if (trace >= 5)
        doc_free(tmi, {"Eps is now defined as=", Eps, " and EpsTr=", EpsTr});
    }

    // The trial point.
    const double w = X2 - X1;
    const double h = 2.0 * eps * std::max(1.0, std::fabs(X2));
    double xn;
    int32_t CaseNo;
    // One residual dwarfs the other, so the root is sought near the small end: G1 = -5000 and G2 =
    // 2 give 5000 > 2000, and the trial goes between the middle and X2.
    if (-G1 > 1000.0 * std::max(1.0, G2)) {
      CaseNo = 1;
      xn = center(X2, center(X1, X2));
    } else if (G2 > 1000.0 * std::max(1.0, -G1)) {
      CaseNo = 2;
      xn = center(X1, center(X1, X2));
    } else if (Z > X2 && Y < X1) {
      CaseNo = 3;
      xn = center(X1, X2);
    } else if (Z > X2) {
      CaseNo = 4;
      const double dd = std::max(0.2 * w, h);
      // Only Y is usable. The step goes 10 % past it to try to land on the root's other side, at
      // least dd from both ends. With X1 = 0, X2 = 10, G2 = 4, J2 = 1: Y = 6, dd = 2, trial 5.6.
      xn = std::min(X2 - dd, std::max(Y - 0.1 * d2, X1 + dd));
    } else if (Y < X1) {
      CaseNo = 5;
      const double dd = std::max(0.2 * w, h);
      xn = std::max(std::min(Z - 0.1 * d1, X2 - dd), X1 + dd);
    } else {
      CaseNo = 6;
      const double dd = std::max(0.01 * w, h);
      // Both Newton points are inside, so a margin of 1 % of the width is enough here, against 20
      // % above.
      xn = std::min(std::max(center(Z, Y), X1 + dd), X2 - dd);
    }
    Xnew = xn;
    if (trace >= 7)
      doc_free(tmi, {"CaseNo=", CaseNo, "Z=", Z, "Y=", Y, "Xnew=", xn});

    eval2(row, col, ErrorSign, xn);
    if (tmi.StopLevel != 0) return false;
    // A failure that no sign turns into a residual goes back to the caller.
    if (tmi.Eval_Failed != 0) {
      if (trace >= 5)
        doc_free(tmi, {"SolveInInterval: evaluation error at", xn});
      return false;
    }
    Gnew = u.Gres(row);
    const double Gn = Sign * Gnew;
    const double Jn = Sign * u.RJac(el);
    if (trace >= 5) doc_free(tmi, {"Trial X=", xn, "G=", Gn, "J=", Jn});
    if (std::fabs(Gn) <= Eps) return converged("small residual");

    // A zero residual has already returned, so the sign alone decides which end moves.
    if (Gn > 0.0) {
      X2 = xn;
      G2 = Gn;
      J2 = Jn;
    } else {
      X1 = xn;
      G1 = Gn;
      J1 = Jn;
    }
    const double dist = std::fabs(X1 - X2);
    const double scale = std::max(1.0, std::fabs(X2));
    if (trace >= 6) {
      doc_free(tmi, {"Bracket", X1, X2, "width=", dist,
                     "tolerance=", tmi.TinyTol * scale});
    }
    // Close in both x and residual, but not yet accepted: the fifth such iteration ends the solve,
    // the earlier ones go on refining.
    if (dist <= tmi.RTBNDT * scale && std::fabs(Gn) <= EpsTr) {
      if (++tight >= 5) return converged("iteration");
      continue;
    }
    // No residual is asked for here, so a row that jumps across zero still ends with a root.
    if (dist <= tmi.TinyTol * scale) return converged("x-distance");
  }
}

}  // namespace talvex
