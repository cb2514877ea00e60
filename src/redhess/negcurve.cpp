// The search for a direction of negative curvature.
#include "redhess/negcurve.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void negativecurvature(Talvex_Model_Info& tmi) { tvsyse(tmi, 95191, true); }

void evalnegcurve(Talvex_Model_Info& tmi) { tvsyse(tmi, 95192, true); }

}  // namespace talvex
