// The reduced-Hessian estimate R'R of the quasi-Newton and SQP modes: a
// packed upper-triangular factor R over superbasic positions 1..ESize_Rhes
// (element (i, j) at j(j-1)/2 + i, computed in 64 bits) and the implicit
// diagonal NewDia2 beyond it; its solves, products, column removal, growth,
// resets, quasi-Newton updates and the entry into the SQP mode. Vectors are
// indexed by superbasic position (the order of Rgfr).
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// ---- the factor

// v := (R'R)^-1 v on 1..E, v_j / NewDia2 beyond; refreshes Rhes_MaxDia,
// Rhes_MinDia, Rhes_GeoDia and NewDia2. A zero diagonal element of R resets
// the estimate to the identity first.
void rhes_solve(Talvex_Model_Info& tmi, const RView& v);
// v := R'R v on 1..E, NewDia2 v_j beyond.
void rhes_mult(Talvex_Model_Info& tmi, const RView& v);
// Each diagonal element of R'R replaced by its square root (SQP_Mtd 2 only).
void rhes_scale(Talvex_Model_Info& tmi);
// Remove superbasic position ir from the factor and the superbasic part of
// Rgfr/Rgra/Dir (full: also Rgld, Dhes and, for SQP_Mtd 4, Hdia); on return
// ir = the old NumSup, where the removed column now stands.
void rhes_delcol(Talvex_Model_Info& tmi, int32_t& ir, bool full);
// Grow the storage of Rhes to hold at least need superbasics; fail 1 when it
// cannot (Lim_SuperInt is then lowered to Rhes_Cap and message 3310 issued).
void increasereducedhessian(Talvex_Model_Info& tmi, int32_t need,
                            int32_t& fail);
// Columns from+1..NumSup of R zero with diagonal diag (growing the storage
// first; on failure SQP_Mtd := 3). ESize_Rhes is not changed.
void definereducedhessian(Talvex_Model_Info& tmi, int32_t from, double diag);
// Reset the estimate to a diagonal from superbasic from+1 on, scaled by the
// last step step_scale (set to 1 when the direction absorbed it).
void initreducedhessian(Talvex_Model_Info& tmi, int32_t from,
                        double& step_scale, int32_t& fail);
// Print the factor to the documentation file.
void tvprth(Talvex_Model_Info& tmi);

// ---- quasi-Newton updates

// R'R := R'R + v v' on positions 1..NumSup; v is destroyed.
void rhes_add(Talvex_Model_Info& tmi, const RView& v);
// R'R := R'R - v v'; fail 1 (R unchanged) when it would lose definiteness.
void rhes_sub(Talvex_Model_Info& tmi, const RView& v, int32_t& fail);
// BFGS update for a step of length step along Dir: an update with y and a
// downdate with g, each with its skip test; y and g are scaled in place.
void rhes_bfgs(Talvex_Model_Info& tmi, double y_times_p, double g_times_p0,
               double step, const RView& y, const RView& g);
// The update after an iteration: projection after one basis change, reset
// after more, BFGS unless no_bfgs, the age rules.
void rhes_update_std(Talvex_Model_Info& tmi, bool no_bfgs);
// Enter the SQP mode from quasi-Newton (restart of the estimate).
void initializesqp(Talvex_Model_Info& tmi);
// The SQP entry settings alone.
void sqpparms(Talvex_Model_Info& tmi);

}  // namespace talvex
