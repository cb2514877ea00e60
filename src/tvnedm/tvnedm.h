// The one-dimensional search of the reduced-gradient iteration.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Search along the current direction from XSol with Newton restoration of
// the basic variables; results in StepOpt, XSol, OneDim_OK, OneDim_Max, the
// critical column, LSINVN, DO_Tighten and the Newton statistics.
void tvnedm(Talvex_Model_Info& tmi);
// Give back the bound of the column phase 1 held for the rows after the
// model (PostHold_Col), where that bound is still the held one; the
// column's place among the superbasics when it joined them, else 0.
int32_t release_post_hold(Talvex_Model_Info& tmi);

}  // namespace talvex
