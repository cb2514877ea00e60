// Defined variables. The detection is not in place yet: no row is taken as
// a definition, so the model keeps every row and column the presolve left,
// no internal row or column is a control row or column, and the eliminated
// Jacobian is never asked for.
#include "defcon/defcon.h"

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// A control row or column exists only when definitions were found; without
// them such a request is an internal inconsistency.
void no_control_lists(Talvex_Model_Info& tmi, const char* routine) {
  free_work(tmi, {routine, ": called without defined variables."});
  tv2doc(tmi, 2);
  tvsyse(tmi, 12001, true);
}

}  // namespace

void defcon(Talvex_Model_Info& tmi) { (void)tmi; }

void updateconrowval(Talvex_Model_Info& tmi, int32_t index, int32_t user_row) {
  (void)index;
  (void)user_row;
  no_control_lists(tmi, "UpdateConRowVal");
}

void updateconcolval(Talvex_Model_Info& tmi, int32_t index, int32_t user_col,
                     int64_t offset) {
  (void)index;
  (void)user_col;
  (void)offset;
  no_control_lists(tmi, "UpdateConColVal");
}

}  // namespace talvex
