// Def/Post Hessian: the steps of its creation and its kernels, for the
// module itself and its tests. Phase p is 1 (definitional rows only) or 2
// (all Def/Post rows); Ncols is DPCol1 or DPCol.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Storage kinds of the Def/Post Hessian (DPHes1Type, DPHes2Type).
inline constexpr int32_t kHesSparse = 1;
inline constexpr int32_t kHesSemiSparse = 2;
inline constexpr int32_t kHesDense = 3;

// Build the structure of phase 1 or 2; sets DPHesCreated, or DPHesOff
// without a Hessian or without memory.
void dphes1_create(Talvex_Model_Info& tmi);
void dphes2_create(Talvex_Model_Info& tmi);
// Mark the Hessian variables of the phase in its Vars array, count the
// used entries and choose the storage kind (returned and stored).
int32_t dphes_count(Talvex_Model_Info& tmi, int p);
// Fill the structure of the phase from the user's Hessian lists (arrays of
// the chosen kind allocated); internal errors 33445 and 61111.
void dphes_fill(Talvex_Model_Info& tmi, int p);
// Refresh the values of the current phase from HesVal when not current.
void dphes_update(Talvex_Model_Info& tmi);
// Position of (r, c), r >= c, in a lower triangle of order n packed by
// columns (64 bits: the triangle can outgrow 32-bit positions).
int64_t dphes_packed(int64_t r, int64_t c, int64_t n);

// Kernels over the current phase's structure: y = H x for the sparse and
// semi-sparse kinds and for the dense kind, and x'Hx over a list.
void dphes_vec_int(Talvex_Model_Info& tmi, int p, const RView& x, RView& y,
                   int64_t& work);
void dphes_vecd_int(Talvex_Model_Info& tmi, int p, const RView& x, RView& y,
                    int64_t& work);
double dphes_diag_sparse_int(Talvex_Model_Info& tmi, int p, const RView& x,
                             const IView& list, int32_t len, int64_t& work);
double dphes_diag_sparsed_int(Talvex_Model_Info& tmi, int p, RView& x,
                              const IView& list, int32_t& len, int64_t& work);

}  // namespace talvex
