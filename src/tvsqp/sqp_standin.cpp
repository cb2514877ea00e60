// Stand-in for the SQP search mode while it is not built: the mode counts as
// switched off. Its per-model set-up switches the mode off for the model, as
// the option that disables it would, so the driver never enters it; the
// routines that only run inside the mode are internal errors.
#include "tvsqp/tvsqp.h"

#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// The search for negative curvature continues in the SQP mode, so it is
// switched off with it.
void sqp_setup(Talvex_Model_Info& tmi) {
  tmi.LSESQP = 0;
  tmi.TIM->StopNegCurve = 1;
}

// A disabled mode: the simple log frequency and the mode stays.
void switch2sqp(Talvex_Model_Info& tmi) {
  if (tmi.LSESQP != 0) {
    tvsyse(tmi, 9821, true);
    return;
  }
  tmi.TIM->Log_Freq = tmi.LFILOG;
}

}  // namespace talvex
