// The Option callback protocol: the host hands options over one at a time.
#include <cstring>
#include <string_view>

#include "callbacks/callbacks.h"
#include "messages/messages.h"
#include "options/option_internal.h"
#include "options/option_table.h"
#include "options/options.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kMaxUnknownNames = 20;  // the 20th unknown name ends the protocol

// " ** Option name "<name>" is unknown." as the only pending line, for all
// three destinations, handed over at once.
void report_unknown(Talvex_Model_Info& tmi, std::string_view name) {
  if (tmi.ScreenCount != 0 || tmi.DocCount != 0 || tmi.StatusCount != 0)
    tvnout(tmi);
  if (tmi.ScreenCount != 0 || tmi.DocCount != 0 || tmi.StatusCount != 0)
    return;  // the host no longer takes lines
  FmtText t;
  t.text(" ** Option name \"").text(name).text("\" is unknown.");
  t.put(tmi.Buffer[0], kLineWidth);
  tmi.ScreenCount = 1;
  tmi.DocCount = 1;
  tmi.StatusCount = 1;
  tvnout(tmi);
}

}  // namespace

void calloptions(Talvex_Model_Info& tmi) {
  const HostRoutine routine = tmi.Callbacks[kOption];
  if (routine == nullptr) return;
  // Call numbers start at the host's index base.
  int call_number = -tmi.IndexShift;
  int unknown = 0;
  for (;;) {
    ++call_number;
    tvnout(tmi);
    if (tmi.StopLevel > 0) return;
    double real_value = tmi.UndefinedValue;
    int int_value = 2147483647;
    int log_value = 0;
    char name[kOptionNameLength];
    std::memset(name, ' ', sizeof name);
    call_option_(routine, tmi.CallConv, call_number, real_value, int_value,
                 log_value, tmi.Usrerr, tmi.UsrMem, name, kOptionNameLength);
    if (tmi.Usrerr != 0) {
      tvnmsg(tmi, 4018, 0.0, 0.0, tmi.Usrerr, 0, true, true);
      tmi.raise_stop(98);
      return;
    }
    char key[kOptionNameLength];
    option_key(std::string_view(name, kOptionNameLength), key);
    std::string_view trimmed(key, kOptionNameLength);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    if (trimmed.empty()) return;
    const Option_info* entry =
        tmi.TCI != nullptr ? find_option(*tmi.TCI, trimmed) : nullptr;
    if (entry == nullptr) {
      report_unknown(tmi, trimmed);
      if (++unknown == kMaxUnknownNames) return;
      continue;
    }
    if (entry->type == kOptReal && entry->real_var != nullptr &&
        refuse_real_option(tmi, option_name(*entry), real_value,
                           *entry->real_var)) {
      continue;
    }
    if (!set_option(*entry, real_value, int_value, log_value)) {
      report_bad_cell_type(tmi, entry->type, " in SetCell", 9874);
      return;
    }
    printcell(tmi, 0, "SET", option_name(*entry), int_value, real_value,
              log_value, entry->type);
  }
}

}  // namespace talvex
