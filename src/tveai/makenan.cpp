// A NaN made at run time, kept in its own file so no compiler folds it.
#include "tveai/tveai.h"

namespace talvex {

double makenan(double& out, const double& a, const double& b) {
  out = a / b;
  return out;
}

}  // namespace talvex
