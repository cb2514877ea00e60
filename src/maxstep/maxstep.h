// The ratio test of the reduced-gradient iteration with its degeneracy
// breaking, and the trust box of the linear subproblems with the pivot
// tolerance of degenerate steps. All run on the calling thread and allocate
// nothing.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Largest step from the point x (by internal column) along Dir (superbasics,
// do_super) and Tangent (basic columns of the HelpI rows, do_basic) at which
// no variable leaves its working bounds; unit_step proposes at most a unit
// step. Results: StepMax_Super, CritIndx_Super, CritCol_Super,
// CritVal_Super, StepMax_Column, Critical_Column, CritVal_Column,
// CritIndx_Basic, StepTest and the degeneracy state.
void maxstep(Talvex_Model_Info& tmi, const RView& x, int32_t do_super,
             int32_t do_basic, int32_t unit_step);

// MaxBound := max(0.01, max |Tangent(j)| / w(j)) * factor over the
// structural columns; MaxBound_Defined := on.
void initializemaxbound(Talvex_Model_Info& tmi, double factor);
// target_step (out) := min(4, max(0.25, 0.175 / RateRelMax)); the box is
// rescaled by it (capped at TOL_BOXSIZE_LIN) unless SQP_Dir is on.
void update_maxbound(Talvex_Model_Info& tmi, double& target_step);
// Working bounds of the structural columns := the box around XSol, cut at
// the true bounds Omin, Omax; nothing without a defined box.
void add_boxbounds(Talvex_Model_Info& tmi);
// Working bounds of the structural columns := the true bounds; nothing
// without a defined box.
void restore_bounds(Talvex_Model_Info& tmi);
// Basic slacks with status Positive or Negative become PosBasic or NegBasic
// and lose the bound on their far side.
void mark_basic_artificials(Talvex_Model_Info& tmi);
// Restart degeneracy mode with Tol_Piv_Deg := tol.
void adjust_tol_piv_deg(Talvex_Model_Info& tmi, double tol);

}  // namespace talvex
