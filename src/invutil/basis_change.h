// Basis bookkeeping shared by the factorization, the inversion driver and
// phase 0: the record of one basis change, the degenerate-column list and
// the column accuracies. All run on the calling thread; docolacc opens its
// own parallel region.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Basc(incoming) := 2, Basc(leaving) := 0, after the checks 987..984 (the
// first failing one is a fatal internal error and changes nothing); keeps
// the degenerate-column list in step while degeneracy breaking is on.
void recordbasischange(Talvex_Model_Info& tmi, int32_t incoming,
                       int32_t leaving);

// Column j at point x: a listed column (search on) that left its bounds is
// removed, an unlisted one at a bound is appended (factor 0 when
// zero_bound, else 1 + a draw of the shared generator).
void testdegenerate(Talvex_Model_Info& tmi, const RView& x, int32_t j,
                    bool search, bool zero_bound);

// Leave degeneracy-breaking mode and empty the list; Tol_Piv_Deg is kept
// only when the last factorization changed the basis.
void turnoff_degeneracy(Talvex_Model_Info& tmi);

// Recompute ColAcc for every column from the tolerances, the Jacobian and,
// in phases 1 and 2 above the smallest feasibility tolerance, USol.
void docolacc(Talvex_Model_Info& tmi);

}  // namespace talvex
