// Def/Post data: the matrices through which defined and post-triangular
// variables enter each iteration.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Decide whether the Hessian terms through the defined and post-triangular
// variables are used (UseDefP2) and create or refresh the structure of the
// current phase; called after every Hessian evaluation.
void dp2_initialize(Talvex_Model_Info& tmi);
// DPHesV = H DPRWork over the columns of the phase; work grows by the work.
void dphes_vec(Talvex_Model_Info& tmi, int64_t& work);
// result = x'Hx for x = DPRWork at list(1..len) (zero elsewhere); the dense
// kind drops non-Hessian positions from the list (len shrinks). DPRWork is
// zero again at the listed positions on return.
void dphes_diag_sparse(Talvex_Model_Info& tmi, const IView& list, int32_t& len,
                       double& result, int64_t& work);
// Mark the stored Hessian values out of date and leave the path unused
// until the next dp2_initialize.
void dphes_clear(Talvex_Model_Info& tmi);
// Names of the storage kinds 1..3 of the Def/Post Hessian, at kind - 1.
extern const char* const dphestype_text[3];

// Refresh the nonlinear values of the row matrix, and of the column matrix
// of the current phase, from the user Jacobian when they are out of date.
void dpr_update(Talvex_Model_Info& tmi);
void dpc_update(Talvex_Model_Info& tmi);
// The scaled internal step x into DPRWork(1..NumCol) and the first-order
// change of each Def/Post variable i into DPRWork(NumIntCol + i): by rows,
// by columns, or by the cheaper of the two (rows on ties).
void dpr_delx(Talvex_Model_Info& tmi, const RView& x);
void dpc_delx(Talvex_Model_Info& tmi, const RView& x);
void dp_delx(Talvex_Model_Info& tmi, const RView& x);
// True when dp_delx takes the row method.
bool dp_delx_by_rows(const Talvex_Model_Info& tmi);
// The same for the internal columns list(1..len_i) of x (which are set to
// 0); the nonzero Def/Post changes are appended to the list (len_u in
// total; room for len_i + rows). clean: DPRWork is already zero.
void dpr_delx_sparse(Talvex_Model_Info& tmi, const RView& x, const IView& list,
                     int32_t len_i, int32_t& len_u, bool clean,
                     int64_t& work);
// Fold the Def/Post part of g (changed in place) back onto the internal
// columns; the scaled result goes to DPRWork(1..NumCol).
void dpr_eliminate(Talvex_Model_Info& tmi, const RView& g);
// Debug aid: v (user columns) into DPRWork in Def/Post order, printed.
void dppv(Talvex_Model_Info& tmi, const RView& v, std::string_view name);

// Create the Def/Post matrices, or switch them off when memory is short.
void dp_create(Talvex_Model_Info& tmi);

}  // namespace talvex
