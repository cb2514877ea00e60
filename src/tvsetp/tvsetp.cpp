// Setup and setdown of the sub-models, and the callback statistics lines.
// The internal model itself is not built yet: tim_initialize allocates
// nothing and setup builds nothing, so the iteration driver that follows
// finds no model to work on and says so in its status. The status rules of
// setup and setdown are in place.
#include "tvsetp/tvsetp.h"

#include <algorithm>
#include <cstdint>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kIllegalModelType = 10300;  // internal error: unknown model type

}  // namespace

void tim_initialize(Talvex_Model_Info& tmi) { (void)tmi; }

void setup(Talvex_Model_Info& tmi) {
  const int32_t type = tmi.TIM->Model_Type;
  switch (type) {
    case 1:
    case 2:
      tmi.IntStat = 22;
      break;
    case 3:
      break;
    default:
      free_work(tmi, {"Setup called with an illegal Model_Type=", type});
      tv2doc(tmi, 1);
      tvsyse(tmi, kIllegalModelType, true);
      break;
  }
}

void setdown(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Model_Type == 1 && tmi.IntStat != 18) {
    // The linear-feasibility model failed: no later round builds one.
    if (tmi.IntStat == 3 || tmi.IntStat == 4) tmi.IntStat = 19;
    std::fill(tmi.LinFeasSolved, tmi.LinFeasSolved + 5, 1);
  }
  tmi.TIM->PrvMd_Type = tim.Model_Type;
  tim.Model_Type = 4;
}

void functimers(Talvex_Model_Info& tmi) {
  // In the order of CbStat.
  static constexpr const char* kLabels[kNumCbStats] = {
      "FDEval-Fnc", "FDEval-Drv", "2DDir     ", "2DDirLagr ",
      "2DLagrVal ", "Intval-Fnc", "Intval-Drv"};
  const Talvex_User_Model& tum = *tmi.TUM;
  free_work(tmi, {"Statistics for the evaluation callbacks:"});
  tv2doc(tmi, 1);
  for (int k = 0; k < kNumCbStats; ++k) {
    const int64_t calls = tum.CbCalls[k];
    const double time = tum.CbTime[k];
    const double per_call =
        time / static_cast<double>(std::max<int64_t>(calls, 1));
    fmt_work(tmi,
             "(' Statistics for ',A,' Calls:',I12,' Time:',F11.3,' T/C:',1p,"
             "E14.4)",
             {kLabels[k], calls, time, per_call});
    tv2doc(tmi, 1);
  }
}

}  // namespace talvex
