// Creation and destruction of the root record.
#include "utilities/tmi.h"

#include <cstring>
#include <new>

#include "options/option_table.h"
#include "utilities/records.h"

namespace talvex {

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

TmiOutputState::TmiOutputState() {
  std::memset(Buffer, ' ', sizeof Buffer);
  std::memset(WorkLine, ' ', sizeof WorkLine);
}

namespace {

// Create one record into its handle; false when no storage is available.
template <class T>
bool create(T*& handle) {
  handle = new (std::nothrow) T();
  return handle != nullptr;
}

template <class T>
void destroy(T*& handle) {
  delete handle;
  handle = nullptr;
}

}  // namespace

void tmi_allocate(Talvex_Model_Info*& tmi, int& status) {
  status = 5020;
  tmi = new (std::nothrow) Talvex_Model_Info();
  if (tmi == nullptr) return;
  status = 0;
  Talvex_Model_Info& t = *tmi;
  if (!create(t.TCI)) {
    status = 5020;
    return;
  }
  t.TCI->NumEntries = 0;
  if (!create(t.TUM) || !create(t.TIM) || !create(t.TPI) || !create(t.LUF) ||
      !create(t.IIN) || !create(t.TDP) || !create(t.BND) ||
      !create(t.TUM_F) || !create(t.TIM_F) || !create(t.LUF_F) ||
      !create(t.IIN_F) || !create(t.TPI_F) || !create(t.TDP_F) ||
      !create(t.BND_F)) {
    status = 5020;
    return;
  }
  // Cross defaults, set once every record exists.
  t.TUM->HesType = 1;
  t.TUM->ModSta = 13;
  t.TUM->SolSta = 13;
  t.TIM->Model_Type = 4;
  t.TIM->MaxJacLastEval = 1.0;
  t.TIM->MaxJacLastScaling = 1.0;
  t.IIN->MarkLow = 99;
  t.IIN->MarkHigh = 100;
  t.IIN->MarkBad = 101;
}

void tci_deallocate(Talvex_Model_Info& tmi) { destroy(tmi.TCI); }

void tmi_deallocate(Talvex_Model_Info*& tmi, int& status) {
  if (tmi == nullptr) return;
  status = 0;
  Talvex_Model_Info& t = *tmi;
  destroy(t.TUM);
  tci_deallocate(t);
  destroy(t.TPI);
  destroy(t.BND);
  destroy(t.LUF);
  destroy(t.IIN);
  destroy(t.TDP);
  destroy(t.TIM);
  destroy(t.TUM_F);
  destroy(t.TIM_F);
  destroy(t.LUF_F);
  destroy(t.IIN_F);
  destroy(t.TPI_F);
  destroy(t.TDP_F);
  destroy(t.BND_F);
  delete tmi;
  tmi = nullptr;
}

}  // namespace talvex
