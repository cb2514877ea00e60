// Stand-ins for the pruning stages of the definition search that are not in
// place yet (push, pull, growth factors): they keep the block unchanged and
// never claim a computed point or a count they did not make.

#include "defcon/defcon_state.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void DefconState::definedvariablepush() {}

void DefconState::definedvariablepull() {}

void DefconState::defgrowthfactor() {}

}  // namespace talvex
