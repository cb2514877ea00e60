// Solution delivery. The status mapping, the postsolve and the solution
// arrays are not in place yet, so nothing is delivered: ModSta and SolSta keep
// their values and no callback is called; the run driver then reports those
// statuses through its Status fallback. An undefined internal status is
// reported as such.
#include "writeoutput/writeoutput.h"

#include "messages/messages.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kIntStatUndefined = 26;

}  // namespace

void writeoutput_(Talvex_Model_Info& tmi) {
  if (tmi.IntStat == kIntStatUndefined) {
    tvnmsg(tmi, 3011, 0.0, 0.0, 0, 0, true, true);
  }
}

}  // namespace talvex
