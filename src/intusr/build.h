// Build of the internal model of one model type (TIM%Model_Type 1, 2, 3)
// from the user model and the presolve record, in this order: u2i_size,
// u2i_rim, allocation of the Jacobian vectors by the setup, u2i_body.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Sizes of the model type, the Jacobian element counts per internal column
// turned into column starts Stcl, the sequential flags, the set-up message.
// An unknown model type is internal error 9871.
void u2i_size(Talvex_Model_Info& tmi);
// Bounds, start point, basis statuses and unit scale factors of every
// internal column and slack, row residuals and NoBounds.
void u2i_rim(Talvex_Model_Info& tmi);
// The column-wise internal Jacobian (Rnum, Cnum, Jact, Jace, Jac_Int2Usr)
// and the counts Func, Vari, NumImpFr. Needs Stcl and NumNz of u2i_size.
void u2i_body(Talvex_Model_Info& tmi);
// Structural column bounds from the derived bounds, relaxed by relaxation
// where no row derived them, tightened by the pre- and post-actions and
// the two-variable definitions. scaled != 0: divided by Cscl into both
// Xmin/Xmax and Omin/Omax; else copied unscaled into Omin/Omax.
void u2i_bounds(Talvex_Model_Info& tmi, double relaxation, int32_t scaled);

}  // namespace talvex
