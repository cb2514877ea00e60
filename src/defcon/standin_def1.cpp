// Stand-ins for the stages of the definition search that are not in place
// yet. The block search finds no definition, so a run never holds one;
// for a block placed otherwise they keep it unchanged or drop it, and never
// claim a computed point, a count or a classification they did not make.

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

// No definition is searched for.
void DefconState::finddefblock() { tmi_.TPI->NumDef = 0; }

// No two-variable definition is recorded, so there is nothing to solve back.
void DefconState::backtrackeq2() {}

// The defined variables are not computed: a block is never accepted and the
// point stays the last accepted one.
void DefconState::computedefinedvariables(bool& Accepted) {
  Accepted = tmi_.TPI->NumDef == 0;
}

// Without computed values every definition counts as too inaccurate.
void DefconState::RemoveInf() { flag_all(tmi_); }

void DefconState::definedvariablepush() {}

void DefconState::definedvariablepull() {}

void DefconState::defgrowthfactor() {}

void DefconState::removelongpaths() {}

// Reached only when the fill estimate asked for pruning: the whole block
// goes, which ends the loop.
void DefconState::removedenseparts() { flag_all(tmi_); }

}  // namespace talvex
