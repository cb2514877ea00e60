// Stand-in while the Def/Post Hessian data are not built: they are never
// switched on (dp_create leaves them off), so the only word to clear is the
// flag that would put their phase-2 Hessian terms in use.
#include "defpost/defpost.h"

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void dphes_clear(Talvex_Model_Info& tmi) {
  if (tmi.TDP != nullptr) tmi.TDP->UseDefP2 = 0;
}

}  // namespace talvex
