// Defined variables. The detection is not in place yet: no row is taken as
// a definition, so the model keeps every row and column the presolve left.
#include "defcon/defcon.h"

#include "utilities/tmi.h"

namespace talvex {

void defcon(Talvex_Model_Info& tmi) { (void)tmi; }

}  // namespace talvex
