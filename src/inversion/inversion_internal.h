// Steps of the inversion driver shared by its source files.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// How the choice of a basis change ended.
enum class ChoiceResult {
  kRecorded,  // recordbasischange was called; Pivot_Last holds the pivot
  kGivenUp,   // InvertMode := Inv_Reinvert, both columns 0
  kFatal,     // a fatal internal error was reported
};

// Turn the request in InvertMode into one recorded basis change or give it
// up (the choice stage of every pass that changes the basis at once).
ChoiceResult choose_basis_change(Talvex_Model_Info& tmi);

// After an LU update refused the change of Upd_InSB_Sp in a model with
// nonlinear rows: when, on a zero step (StepMax_Column <= 0), a superbasic
// entered for a fixed or degenerate basic column on a pivot at or below the
// update's smallest acceptable pivot, restore both statuses, turn to degeneracy mode (pivot
// tolerance twice the leaving column's Tangent) and give the request up
// (Inv_Reinvert). True when the change was taken back.
bool take_back_refused_change(Talvex_Model_Info& tmi);

// Count a zero-step change of Upd_InSB_Sp in a linear model whose entering
// superbasic the choice or the LU update refused on its pivot. Refusals that
// repeat with no step that moved are a cycle of basis changes: every
// kRefusedCycle of them lower the absolute pivot tolerance RTPIVA a
// hundredfold (down to MachEps) until the next step that moves.
void note_refused_change(Talvex_Model_Info& tmi);

// The two lines of a recorded change: the leaving column with its value and
// the candidate with its pivot and value (or "No immediate basis
// candidate." when there is none). Written at LOINVL > 0.
void trace_change(Talvex_Model_Info& tmi, double pivot);

}  // namespace talvex
