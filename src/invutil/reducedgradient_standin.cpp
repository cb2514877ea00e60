// Stand-in for the multipliers and reduced gradients until the inversion
// driver computes them: the values the last iteration left in Rgra are kept,
// and a NaN among them is flagged as the computation would flag it.
#include "invutil/invutil.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void reducedgradient(Talvex_Model_Info& tmi, int32_t, const RView&, int32_t n,
                     int32_t) {
  const RView& rgra = tmi.TIM_F->Rgra;
  for (int32_t k = 1; k <= n && k <= rgra.size(); ++k)
    if (rgra(k) != rgra(k)) tmi.NaN_Flag = 1;
}

}  // namespace talvex
