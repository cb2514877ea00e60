// Diagnostics of the presolve: the consistency check of the derived bounds
// and the statistics of two-variable linear equalities.
#include <cmath>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Checks for each column the chain Xmin <= DMin <= Xusr <= DMax <= Xmax, one link per test and
// without a tolerance. The tests are independent, so one bad column can print several messages.
void PresolveState::testboundtypes() {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  bool error = false;
  // Exact comparisons: a NaN fails none of them.
  for (int32_t c = 1; c <= tmi.TUM->NumVar; ++c) {
    // Messages give the column number less IndexShift; the arrays are read with the unshifted c.
    const int32_t hc = c - shift;
    const double xmin = u.Xmin(c), xmax = u.Xmax(c), x = u.Xusr(c);
    const double dmin = p.DMin(c), dmax = p.DMax(c);
    if (xmin > dmin) {
      doc_free(tmi, {"**** Bound Error in col=", hc, " Xmin=", xmin,
                     " and Dmin=", dmin});
      error = true;
    }
    if (dmax > xmax) {
      doc_free(tmi, {"**** Bound Error in col=", hc, " Xmax=", xmax,
                     " and Dmax=", dmax});
      error = true;
    }
    if (dmin > dmax) {
      doc_free(tmi, {"**** Bound Error in col=", hc, " Dmin=", dmin,
                     " and Dmax=", dmax});
      error = true;
    }
    if (x > dmax) {
      doc_free(tmi, {"**** Bound Value in col=", hc, " Xusr=", x,
                     " and Dmax=", dmax});
      error = true;
    }
    if (dmin > x) {
      doc_free(tmi, {"**** Bound Value in col=", hc, " Xusr=", x,
                     " and Dmin=", dmin});
      error = true;
    }
  }
  // Raised once after the loop, so that all the offending columns are listed first.
  if (error) tvsyse(tmi, kSyserrBoundTypes, true);
}

// Tallies rows from their stored coefficients and residuals and prints the totals; Gres must
// already match the current point.
void PresolveState::countidents() {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // By kind 1..3: rows, violated rows, sum of the residuals.
  int32_t count[4] = {}, bad[4] = {};
  double sinf[4] = {};
  for (int32_t r = 1; r <= tmi.TUM->NumCon; ++r) {
    const int32_t g = u.Stlr(r);
    // The length test must precede the reads at g + 1: in a one-entry row that position lies past
    // the row's end.
    if (p.RClass(r) == kRRemoved || u.Func(r) != 0 || u.Rowt(r) != 0 ||
        u.Stlr(r + 1) != g + 2 || p.FixedCol(u.Rcnu(g)) != 0 ||
        p.FixedCol(u.Rcnu(g + 1)) != 0)
      continue;
    const double a = u.RJac(g), b = u.RJac(g + 1);
    // Both signs count: x - y = 3 and -x + y = -3 pass, while 2x - 2y = 0 does not.
    const bool unit_pair = (a == 1.0 && b == -1.0) || (a == -1.0 && b == 1.0);
    const double res = std::abs(u.Gres(r));
    const bool violated = res > tmi.RTNWTR;
    auto add = [&](int kind) {
      count[kind] += 1;
      if (violated) bad[kind] += 1;
      // Residuals within the tolerance are summed too, so Sinf can be positive with no row counted
      // as infeasible.
      sinf[kind] += res;
    };
    if (unit_pair) add(u.Rhsv(r) == 0.0 ? 1 : 2);
    // Kind 3 takes every row that got here: x - y = 0 counts under 1 and 3, x + y = 4 under 3
    // alone.
    add(3);
  }
  const char* const form[4] = {"", " constraints of type x(i) = x(j)",
                               " constraints of type x(i) = x(j) + Const",
                               " constraints of type a*x(i)+b*x(j) = Const"};
  for (int kind = 1; kind <= 3; ++kind) {
    doc_free(tmi, {"The model has", count[kind], form[kind]});
    doc_free(tmi, {"  of which", bad[kind], " are infeasible. Sinf=",
                   sinf[kind]});
  }
  doc_free(tmi, {"  (this includes the simpler equations above)"});
  doc_free(tmi, {""});
}

}  // namespace talvex
