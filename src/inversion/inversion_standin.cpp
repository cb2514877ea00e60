// Stand-in of the inversion driver until the driver itself is built: a
// fresh factorization (InvertMode 1) through lufactor, without the rescaling
// the driver adds; any other basis action is an internal error.
#include "inversion/inversion.h"

#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void inversion(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.InvertMode != 1) {
    free_work(tmi, {"Inversion: basis action", tim.InvertMode,
                    " is not available."});
    tv2doc(tmi, 1);
    tvsyse(tmi, 9873, true);
    return;
  }
  lufactor(tmi);
  if (tmi.StopLevel != 0) return;
  tim.NewBasis = 1;
}

}  // namespace talvex
