// Creation and destruction of the root record.
#include "utilities/tmi.h"

#include <cstring>
#include <new>

#include "options/option_table.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"

namespace talvex {

// IntStat and stat_done in the header share this index, so an entry moved or inserted here must
// move there too. A new record has IntStat 26 and so reads "Undefined".
const char* const stat_text[27] = {
    "Undefined               ",  // index 0 is not an IntStat
    "Interrupt               ", "Slow Progress           ",
    "Optimal Reduced Gradient", "Optimal No Superbasics  ",
    "Stalled                 ", "Major Error No Point    ",
    "Major Error With Point  ", "Input Point             ",
    "Unbounded               ", "Func Error No Point     ",
    "Func Error with Point   ", "Post-triangle Unbounded ",
    "CNS Feasible            ", "CNS Singular            ",
    "CNS Post-Tria Infeas    ", "Quick Mode Infeasible   ",
    "Quick Mode Feasible     ", "LinFeas model solved    ",
    "LinFeas model infeasible", "NoPen model feasible    ",
    "NoPen model infeasible  ", "Continue                ",
    "Recovered previous sol. ", "TraceCNS at optimum     ",
    "TraceCNS: Setup Error   ", "Undefined               "};

// Both buffers start as blanks, not zeros. sizeof covers them whole only while they are arrays;
// for a pointer it would give the pointer's own size.
TmiOutputState::TmiOutputState() {
  std::memset(Buffer, ' ', sizeof Buffer);
  std::memset(WorkLine, ' ', sizeof WorkLine);
}

void tmi_allocate(Talvex_Model_Info*& tmi, int& status) {
  // Set before the allocation, so the early return below reports 5020 with tmi null.
  status = 5020;
  tmi = new (std::nothrow) Talvex_Model_Info();
  if (tmi == nullptr) return;
  tmi_create_records(*tmi, status);
}

void tci_deallocate(Talvex_Model_Info& tmi) {
  delete tmi.TCI;
  // With the handle null, a second call deletes nothing.
  tmi.TCI = nullptr;
}

void tmi_deallocate(Talvex_Model_Info*& tmi, int& status) {
  // A null tmi returns before status is written: the caller's old value stays.
  if (tmi == nullptr) return;
  status = 0;
  Talvex_Model_Info& t = *tmi;
  tum_deallocate(t, status);
  tci_deallocate(t);
  tpi_deallocate(t, status);
  bnd_deallocate(t, status);
  luf_deallocate(t, status);
  iin_deallocate(t, status);
  tdp_deallocate(t, status);
  tim_deallocate(t, status);
  tmi_free_companions(t);
  // Everything the root record owns is counted, the per-thread arrays too:
  // free those before the balance check.
  thread_arrays_free_all(t);
  if (t.LOCORP > 0) {
    fmt_work(t, "('After  Executing TIM_Deallocate:')", {});
    tv2doc(t, 1);
    memorydump(t, 1);
  }
  // Has to follow every release above, since a block still counted would show as an imbalance and
  // raise error 9999.
  if (!memory_all_free(t)) {
    fmt_work(t,
             "('** Fatal Error ** Memory statistics not in balance after "
             "executing TMI_Deallocate:')",
             {});
    tv2doc(t, 1);
    memorydump(t, 1);
    tvsyse(t, 9999, true);
  }
  // The closing dump would die with the record: hand it over.
  if (t.LOCORP > 0) tvnout(t);
  delete tmi;
  // Clears the caller's pointer, so a repeated call stops at the null test; t dangles from the
  // delete on.
  tmi = nullptr;
}

}  // namespace talvex
