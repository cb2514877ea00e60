// Stand-in for the reduced-Hessian update until the reduced Hessian exists:
// no factor is kept, so the estimate restarts as its diagonal.
#include "redhess/redhess.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void rhes_update_std(Talvex_Model_Info& tmi, bool) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.ESize_Rhes = 0;
  tim.Rhes_Age = 0;
  tim.HesIsDiag = 1;
}

}  // namespace talvex
