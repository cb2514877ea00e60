// The search for a direction of negative curvature at a point that seems
// optimal.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Look for a direction of negative curvature; the outcome is NegCurveDir
// with the members it leaves.
void negativecurvature(Talvex_Model_Info& tmi);
// Bookkeeping after a line search along a negative-curvature direction.
void evalnegcurve(Talvex_Model_Info& tmi);

}  // namespace talvex
