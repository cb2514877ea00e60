// Def/Post data: the matrices through which defined and post-triangular
// variables enter each iteration.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Prepare the Hessian terms through the defined and post-triangular
// variables after a Hessian evaluation.
void dp2_initialize(Talvex_Model_Info& tmi);
// Directions of the defined and post-triangular variables for the sparse
// internal change z at the columns list(1..len).
void dpr_delx_sparse(Talvex_Model_Info& tmi, const RView& z, const IView& list,
                     int32_t len);
// Their diagonal Hessian term for the last sparse change.
double dphes_diag_sparse(Talvex_Model_Info& tmi);

// The Hessian terms through the defined and post-triangular variables
// along the internal direction t: their directions, the product (into
// TUM%Hv) and its elimination onto the internal columns (into w, TotCol).
void dp_delx(Talvex_Model_Info& tmi, const RView& t, int64_t& work);
void dphes_vec(Talvex_Model_Info& tmi, int64_t& work);
void dpr_eliminate(Talvex_Model_Info& tmi, const RView& w, int64_t& work);

// Mark the stored Hessian values of the defined and post-triangular
// variables out of date.
void dphes_clear(Talvex_Model_Info& tmi);

// Create the Def/Post matrices and Hessian data, or switch them off.
void dp_create(Talvex_Model_Info& tmi);

}  // namespace talvex
