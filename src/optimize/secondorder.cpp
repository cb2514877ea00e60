// The second-order check of a subproblem's step.
#include "optimize/secondorder.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void check2ndorder(Talvex_Model_Info& tmi) { tvsyse(tmi, 95193, true); }

void solveqpmod(Talvex_Model_Info& tmi, double /*theta_max*/, double /*xs*/,
                double /*hi*/, double /*a*/, double /*b*/, double& theta_new,
                double /*lo*/, int32_t /*col*/) {
  theta_new = 0.0;
  tvsyse(tmi, 95194, true);
}

}  // namespace talvex
