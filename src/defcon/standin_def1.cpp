// Stand-ins for the pruning stages of the definition search that are not in
// place yet (long paths, dense parts): they keep
// the block unchanged or drop it, and never claim a computed point or a
// count they did not make.

#include "defcon/defcon_state.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Flag every definition not yet flagged.
void flag_all(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const LogView removed = tmi.TPI_F->DefRemoved;
  for (int32_t i = 1; i <= tpi.NumDef; ++i) {
    if (removed(i)) continue;
    removed(i) = 1;
    tpi.NumRemoved += 1;
  }
}

}  // namespace

void DefconState::removelongpaths() {}

// Reached only when the fill estimate asked for pruning: the whole block
// goes, which ends the loop.
void DefconState::removedenseparts() { flag_all(tmi_); }

}  // namespace talvex
