// Consistency check: every internal column and slack within its bounds.
#include "intusr/runstate.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {


void testbounds(Talvex_Model_Info& tmi, std::string_view caller) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& p = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const int32_t num_var = tmi.TUM->NumVar;
  bool error = false;
  for (int32_t j = 1; j <= m.NumCol; ++j) {
    const double x = f.XSol(j);
    const bool above = x > f.Xmax(j);
    // A value equal to a bound passes, as no tolerance is applied.
    if (!above && !(x < f.Xmin(j))) continue;
    error = true;
    if (above) {
      doc_free(tmi,
               {"Bound Error: IcolI=", j, " Xsol=", x, " Xmax=", f.Xmax(j)});
    } else {
      doc_free(tmi,
               {"Bound Error: IcolI=", j, " Xsol=", x, " Xmin=", f.Xmin(j)});
    }
    // The user index is needed to print the host's own value and bounds next to the internal ones.
    // Those are in user units, so they differ from the internal figures by the column scale.
    const int32_t uc = pf.Order2Col(p.NumPreCol + j);
    doc_free(tmi, {"             IcolU=", uc, " Xusr=", u.Xusr(uc),
                   " Xmin=", u.Xmin(uc)});
    doc_free(tmi, {"             IcolU=", uc, " Xusr=", u.Xusr(uc),
                   " Xmax=", u.Xmax(uc)});
  }
  for (int32_t r = 1; r <= m.NumRow; ++r) {
    // The slack of row r follows the NumCol structural columns in XSol, Xmin, Xmax and Basc.
    const int32_t s = m.NumCol + r;
    const double x = f.XSol(s);
    const bool above = x > f.Xmax(s);
    if (!above && !(x < f.Xmin(s))) continue;
    error = true;
    // User slacks are stored behind the user variables: with NumVar = 10, user row 3 has its slack
    // at 13. Subtracting num_var in the lines below prints the row number 3 again.
    const int32_t us = num_var + pf.Order2Row(p.NumPreRow + r);
    if (above) {
      doc_free(tmi,
               {"Slack Error: IrowI=", r, " Xsol=", x, " Xmax=", f.Xmax(s)});
    } else {
      doc_free(tmi,
               {"Slack Error: IrowI=", r, " Xsol=", x, " Xmin=", f.Xmin(s)});
    }
    // Basc is printed as a yes or no for basic (status 2), not as the status code.
    doc_free(tmi, {"             Gres=", f.Gres(r), " Basc=", f.Basc(s) == 2});
    if (above) {
      doc_free(tmi, {"             IrowU=", us - num_var, " Xusr=", u.Xusr(us),
                     " Xmax=", u.Xmax(us)});
    } else {
      doc_free(tmi, {"             IrowU=", us - num_var, " Xusr=", u.Xusr(us),
                     " Xmin=", u.Xmin(us)});
    }
  }
  // The error is raised once, after both loops, so that the listing holds every violation and not
  // just the first.
  if (error) {
    doc_free(tmi, {"TestBounds was called from ", caller});
    tvsyse(tmi, 88776, true);
  } else if (tmi.LOCNPT >= 1 || tmi.LOSQP >= 1) {
    doc_free(tmi, {"TestBounds from ", caller, " Passed."});
  }
}

}  // namespace talvex
