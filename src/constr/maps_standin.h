// Stand-in of the transfers between the user and the internal model that
// the internal evaluation needs, until the mapping module provides them.
// Same names and meaning as there.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// xusr(user column of j) := xsol(j) * Cscl(j) for every internal column j;
// work += NumCol.
void i2u_struc_primal(Talvex_Model_Info& tmi, const RView& xsol,
                      const RView& xusr, int64_t& work);
// xusr(NumVar + user row of i) := xsol(NumCol + i) * Cscl(NumCol + i).
void i2u_slack_primal(Talvex_Model_Info& tmi, const RView& xsol,
                      const RView& xusr);
// Put the stored initial values of the defined variables and of their
// rows' slacks back into Xusr.
void clear_def(Talvex_Model_Info& tmi);
// The same for the post-triangular columns and rows.
void clear_post(Talvex_Model_Info& tmi);
// Remove the defined variables from g (user columns) by back substitution
// through their definitional rows; work += the lengths of the rows used.
void eliminatedefdual(Talvex_Model_Info& tmi, const RView& g, int64_t& work);

}  // namespace talvex
