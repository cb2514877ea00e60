// Stand-in for the degenerate pivot tolerance of the ratio test until the
// ratio test exists: the degeneracy lists are emptied and the mode restarts
// with the new tolerance.
#include "invutil/basis_change.h"
#include "maxstep/maxstep.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void adjust_tol_piv_deg(Talvex_Model_Info& tmi, double tol) {
  turnoff_degeneracy(tmi);
  tmi.TIM->Degenerate = 1;
  tmi.TIM->Tol_Piv_Deg = tol;
}

}  // namespace talvex
