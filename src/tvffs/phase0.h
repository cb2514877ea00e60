// Phase 0: the entry, the classic Newton method and its basis changes.
// Everything runs on the calling thread of the solve.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Entry into phase 0 for one model round: residual sums, the opening log
// line of a later round, Progress, the stop test, the stop after the
// presolve, and the choice of method. Results: the point, the basis,
// IntStat, Opt_Phase and LSINVN as the method leaves them.
void tvffs(Talvex_Model_Info& tmi);

// The classic phase 0: Newton steps on the basic variables with the
// current factors until the largest residual is within the tolerance
// (TOL_FEAS_MIN for a square system, Tol_Feas otherwise), with basis
// changes when a basic variable blocks the step or progress is poor.
void phase0_old(Talvex_Model_Info& tmi);

// The LP-based phase 0.
void phase0_new(Talvex_Model_Info& tmi);

// Move each row residual into the row's slack as far as its bounds allow;
// the slack that is the current Critical_Column is left alone.
void tvadjs(Talvex_Model_Info& tmi);

// Choose the next basis change of phase 0 (or, with phase0 false, of the
// tolerance-tightening loop): a nonbasic column to replace the blocking
// Critical_Column; failing that, in phase 0, the slack of a badly violated
// row enters as a large slack. Records the change in Critical_Column,
// Incoming_Column, CritIndx_Basic, Pivot_Last and InvertMode; the factors
// are not touched. dxb: the move the critical column must make.
void tvffsi(Talvex_Model_Info& tmi, bool fast_all_res, bool fast_small_res,
            bool same_point, bool bad_point, bool phase0, double dxb);

}  // namespace talvex
