// The ratio test and its degenerate pivot tolerance.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Restart degeneracy-breaking mode with Tol_Piv_Deg := tol.
void adjust_tol_piv_deg(Talvex_Model_Info& tmi, double tol);

}  // namespace talvex
