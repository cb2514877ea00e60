// Ordering of the post part of the presolve: the penalty part apart from
// the post part, evaluation levels, pivots and linear-dependence levels.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Internal errors of the ordering.
inline constexpr int kSyserrPostKindPass1 = 10010;
inline constexpr int kSyserrPostKindPass2 = 10011;
inline constexpr int kSyserrPostKindPass3 = 10013;
inline constexpr int kSyserrPostColCount = 55401;
inline constexpr int kSyserrPostActionCount = 55402;
inline constexpr int kSyserrPostPivotMissing = 55403;

// Reorder the post-actions recorded by the presolve and the tail of the row
// and column orders: NonBinding rows, the PostObj row and the plain
// post-triangular rows form the post part (sorted into evaluation levels),
// the penalty and minimax actions and the post-triangular actions tied to
// them the penalty part in front of it. Sets the counts and level starts of
// both parts, PostPivot (each pivot element moved to the front of its
// column), NumPostNZ, NumPostDP and the linearity flags PostRLinear and
// PostVarLinear (which the caller sets true first). Col2Order is left stale.
void sortposttria(Talvex_Model_Info& tmi);

// NumPostDP, the post-triangular rows that join the Def/Post rows: the last
// of the first NumPostTria post positions whose pivot column has nonlinear
// elements (TUM Vari), 0 when none. Called by sortposttria.
void countpostdp(Talvex_Model_Info& tmi);

}  // namespace talvex
