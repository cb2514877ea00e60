// Crash basis. For now the all-slack basis: every slack is basic in its row
// and every structural column nonbasic at the status the rim gave it.
#include <cstdint>

#include "tvsetp/tvsetp.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void initial_basis(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    // Basic, superbasic and unknown columns start at a bound.
    if (f.Basc(j) != 0 && f.Basc(j) != 1) f.Basc(j) = 0;
  }
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    f.Basc(tim.NumCol + i) = 2;
    f.Rwcl(i) = tim.NumCol + i;
  }
}

}  // namespace talvex
