// The Hessian of the Lagrangian from the host's 2DLagrVal: its evaluation
// at the current point, the working storage of its storage form, the
// diagonal element of the reduced Hessian for one nonbasic column, and the
// curvature of the linear-feasibility objective.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model;
struct Talvex_Internal_Model_F;

// TUM%HesVal := the Hessian at TUM%Xusr for the multipliers in TUM%Xmrg
// (from NumVar+1) and the working storage of HesType filled; nodrv (out)
// nonzero on a failure, which is counted against LIM_ERR_HESSIAN.
void compute_hessian(Talvex_Model_Info& tmi, int32_t& nodrv);
// Fill the working storage of TUM%HesType from TUM%HesVal.
void extend_hessian(Talvex_Model_Info& tmi);
// z'Hz + QDiag |z|^2 for the direction z that moves nonbasic column c by
// one unit and the basic variables along. clean: X1Row is zero on entry
// (else it is cleared over TotCol). work (in/out) counts operations.
double rhes_diag(Talvex_Model_Info& tmi, int32_t c, bool clean,
                 int64_t& work);
// Sum of HesDia(k) z(j_k)^2 over the objective list of the
// linear-feasibility model (j_k = ObjColI(k), or k when Obj_Seq).
double linfeascurve(const Talvex_Internal_Model& tim,
                    const Talvex_Internal_Model_F& f, const RView& z);

}  // namespace talvex
