// Stand-in for the inversion driver until it is merged: a fresh
// factorization (InvertMode 1) evaluates the Jacobian at the current point
// and factorizes the basis named by Basc and Rwcl; any other action is
// internal error 9873, since no LU update is available here.
#include "constr/constr.h"
#include "inversion/inversion.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void inversion(Talvex_Model_Info& tmi) {
  constexpr int kErrActionMissing = 9873;
  if (tmi.TIM->InvertMode != 1) {
    tvsyse(tmi, kErrActionMissing, true);
    return;
  }
  update_xusr(tmi);
  deriv_int(tmi);
  if (tmi.StopLevel != 0 || tmi.NaN_Flag != 0) return;
  lufactor(tmi);
}

}  // namespace talvex
