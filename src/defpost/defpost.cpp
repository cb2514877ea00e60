// Def/Post data. The matrices are not in place yet: with no defined and no
// post-triangular variables to carry there is nothing to create, and the
// Def/Post data stay switched off.
#include "defpost/defpost.h"

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void dp_create(Talvex_Model_Info& tmi) { tmi.TDP->DPActive = 0; }

}  // namespace talvex
