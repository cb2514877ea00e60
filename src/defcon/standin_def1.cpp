// Stand-ins for the stages of the definition search that are not in place
// yet. The block search finds no definition, so a run never holds one;
// for a block placed otherwise they keep it unchanged or drop it, and never
// claim a computed point, a count or a classification they did not make.
#include <algorithm>

#include "defcon/defcon_state.h"
#include "utilities/clock.h"
#include "utilities/output.h"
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

// Elements k of line `line` (start(line) .. start(line + 1) - 1) whose
// other index other(k) lies at an order position after `first` and up to
// `last`.
int32_t count_within(const IView& start, const IView& other,
                     const IView& to_order, int32_t line, int32_t first,
                     int32_t last) {
  int32_t n = 0;
  for (int32_t k = start(line); k < start(line + 1); ++k) {
    const int32_t pos = to_order(other(k));
    if (pos > first && pos <= last) ++n;
  }
  return n;
}

// The control detection cannot classify a block with definitions.
void no_control_detection(Talvex_Model_Info& tmi, const char* routine) {
  doc_free(tmi, {"** Systems Error ** ", routine, ": no control detection for",
                 tmi.TPI->NumDef, " definitions."});
  tvsyse(tmi, kSyserrNoControlDetection, true);
}

}  // namespace

void DefconState::definedvariablepush() {}

void DefconState::definedvariablepull() {}

void DefconState::defgrowthfactor() {}

// Without definitions every full-model column and row is independent: the
// counts of the independent part only.
void DefconState::findcontrols() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (tpi.NumDef > 0) {
    no_control_detection(tmi_, "FindControls");
    return;
  }
  tpi.NumConCol = 0;
  tpi.NumConRow = 0;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  for (int32_t w = 1; w <= tpi.NumFulCol; ++w) {
    const int32_t nz = count_within(u.Stcl, u.Rnum, f.Row2Order,
                                    f.Order2Col(tpi.NumPreCol + w),
                                    tpi.NumPreRow, tpi.LastFulRow);
    NumNzIv += nz;
    DnsColIv = std::max(DnsColIv, nz);
  }
  for (int32_t j = 1; j <= tpi.NumFulRow; ++j) {
    NumNzIC += count_within(u.Stlr, u.Rcnu, f.Col2Order,
                            f.Order2Row(tpi.NumPreRow + j), tpi.NumPreCol,
                            tpi.LastDefCol);
  }
}

// Without definitions there is no fill to estimate.
void DefconState::determinefill() {
  if (tmi_.TPI->NumDef > 0) no_control_detection(tmi_, "DetermineFill");
}

void DefconState::removelongpaths() {}

// Reached only when the fill estimate asked for pruning: the whole block
// goes, which ends the loop.
void DefconState::removedenseparts() { flag_all(tmi_); }

// Without definitions the eliminated Jacobian is formed column-wise.
void DefconState::roworcolupdt() { tmi_.TPI->UpdateByCol = 1; }

// No row is classified as linear: the linear-feasibility model stays empty.
void DefconState::definelinearity() {
  tmi_.TPI->NumLinRow = 0;
  tmi_.TPI->NumLinCol = 0;
}

}  // namespace talvex
