// Superbasic-set services: the per-iteration superbasic set, the selection
// of new superbasics with its drop list, the optimality test and the
// candidate list of the SLP pricing.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// ---- the superbasic set of an iteration

// A fresh superbasic set: the interior nonbasics whose |Rgra| exceeds
// Tol_IniSuper times the largest, with the steepest-descent direction;
// cond := 1.
void superbasis_initialize(Talvex_Model_Info& tmi, double& cond);
// Dir, MaxDir, MaxRgra, Slope for the current mode (steepest descent or the
// reduced-Hessian solve); cond: a lower estimate of the condition of the
// reduced Hessian (1 in steepest descent, 0 without superbasics).
void superbasis_direction(Talvex_Model_Info& tmi, double& cond);
// Once per iteration: decide whether new superbasics are selected and at
// which level (Reset, Optimality, Standard or Skipped); keeps Rgra_Lim.
void superbasis_add(Talvex_Model_Info& tmi);
// Remove Critical_Column from the superbasic set and the factor. ir: 0 when
// it was not superbasic (or there is none), else where the removed column
// now stands (the old NumSup), or its position when the tightening left it.
void superbasis_delete(Talvex_Model_Info& tmi, int32_t& ir);

// ---- the selection and its drop list

// How many new superbasics a selection takes (n) and how many its heap
// holds (cap), by the model, the phase, the mode and LFMXNS.
void superbasis_counts(const Talvex_Model_Info& tmi, int32_t& n,
                       int32_t& cap);
// Select new superbasics whose |Rgra| exceeds level (raised as the heap
// fills); no_cutoff: keep candidates below RTSFC1 times the best as well.
// Appends them to the superbasics with a direction scaled by NewDia2.
void superbasis_select(Talvex_Model_Info& tmi, double& level, bool no_cutoff);
// Sift entry i down in the min-heap RgAdd(1..n) with IrAdd.
void min_heap_adjust(Talvex_Model_Info& tmi, int32_t i, int32_t n);
// Mark column j as recently dropped (once) and list it in DropList.
void markindropvar(Talvex_Model_Info& tmi, int32_t j);
// Unmark every listed column and empty the drop list.
void clear_dropvar(Talvex_Model_Info& tmi);

// ---- the optimality test

// Optim1: the superbasic reduced gradient is small (or lost in the Hessian
// norm after stalls); Optim2: also small by slow progress and an aged
// estimate. Sets Stol_Opt for the phase and Lshesi.
void testforoptimal(Talvex_Model_Info& tmi, int32_t& optim1, int32_t& optim2);

// ---- the candidate list

// Empty list: NumCandidates := 0, Lim_Candidates := min(NumCol,
// max(2 NumRow, 2000)), no list in use.
void initcandidatelist(Talvex_Model_Info& tmi);
// Cand_Level := max(MaxRgra / 2, Stol_Opt); move the first qualifying
// nonbasics (in position order, up to Lim_Candidates) to the positions after
// the superbasics in Rgfr/Rgra. Threaded over equal ranges; the result does
// not depend on the thread count.
void createcandidatelist(Talvex_Model_Info& tmi);
// With no superbasics: keep the candidates that still qualify and make the
// one with the largest |Rgra| the single superbasic.
void selectfromcandidatelist(Talvex_Model_Info& tmi);

}  // namespace talvex
