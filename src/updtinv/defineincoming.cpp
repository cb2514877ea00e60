// Phase-0 incoming candidates: the interior nonbasic columns as superbasics.
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "updtinv/updtinv.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Fills Rgfr from both ends: interior columns from 1 upwards, counted by NumSup, and the other
// nonbasic ones from NumCol downwards, hence in reverse order. With NumCol = 6, columns 2 and 4 at
// a bound and 3 interior, Rgfr(6) = 2, Rgfr(5) = 4 and Rgfr(1) = 3.
void defineincoming(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  tim.NumSup = 0;
  int32_t back = tim.NumCol;
  docolacc(tmi);
  const bool trace = tmi.LOFFS > 0 && tmi.LOINIB > 0;
  for (int32_t i = 1; i <= tim.TotCol; ++i) {
    if (f.Basc(i) == 2) continue;
    // From NumCol on, columns go to the back without a look at their value.
    if (i >= tim.NumCol) {
      f.Rgfr(back--) = i;
      continue;
    }
    const double x = f.XSol(i);
    if (trace) {
      doc_free(tmi, {"Nonbasic", i, " with Xsol=", x});
      doc_free(tmi, {"   with Xmin=", f.Xmin(i), " and Xmax=", f.Xmax(i)});
    }
    if (atlower(f, i, x) || atupper(f, i, x)) {
      f.Rgfr(back--) = i;
    } else {
      tim.NumSup += 1;
      f.Rgfr(tim.NumSup) = i;
      if (trace) doc_free(tmi, {"   selected as superbasic", tim.NumSup});
    }
  }
  if (tmi.LOFFS > 0 || tmi.LOINIB > 0 || tmi.LOINVL > 0)
    doc_free(tmi, {"DefineIncoming has defined", tim.NumSup,
                   " potential incoming variables."});
}

}  // namespace talvex
