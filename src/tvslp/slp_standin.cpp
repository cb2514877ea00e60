// Stand-in for the SLP search mode while it is not built: the mode counts as
// switched off. Its per-model set-up switches the mode off for the model, as
// the option that disables it would, so the driver never enters it; the
// routines that only run inside the mode are internal errors.
#include "tvslp/tvslp.h"

#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void slp_setup(Talvex_Model_Info& tmi) { tmi.LSESLP = 0; }

// A disabled mode: the simple log frequency, the mode stays, the SLP and SQP
// requests are cleared.
void switch2slp(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LSESLP != 0) {
    tvsyse(tmi, 9811, true);
    return;
  }
  tim.Log_Freq = tmi.LFILOG;
  tim.SLP2SQP = 0;
  tim.SQP_Dir = 0;
}

void after_slp(Talvex_Model_Info& tmi) { tvsyse(tmi, 9812, true); }

void tvslp(Talvex_Model_Info& tmi) { tvsyse(tmi, 9813, true); }

}  // namespace talvex
