// Perturbation of one variable of the user point.
#include "intusr/perturb.h"

#include <algorithm>

#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void perturbxusr(Talvex_Model_Info& tmi, int32_t c, double& x, double& step) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  x = f.Xusr(c);
  const double h = tmi.SqrtEps * realsize(x);
  const double up = f.Xmax(c);
  const double lo = f.Xmin(c);
  double moved = x + h;
  // With x = up = 1 and lo = 0 there is no room above, so the point moves down to 1 - h.
  if (moved > up) moved = up - x > x - lo ? up : std::max(x - h, lo);
  f.Xusr(c) = moved;
  // Taken from the stored value, so a move cut short at a bound gives its real length.
  step = moved - x;
}

}  // namespace talvex
