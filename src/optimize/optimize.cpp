// Iteration driver. The iterations are not in place yet: no point is found,
// and the run ends with the status that says so ("Major Error No Point"),
// for which nothing is delivered to the host.
#include "optimize/optimize.h"

#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kMajorErrorNoPoint = 6;

}  // namespace

void optimize(Talvex_Model_Info& tmi) {
  tmi.IntStat = kMajorErrorNoPoint;
  tmi.Opt_Phase = 0;
}

}  // namespace talvex
