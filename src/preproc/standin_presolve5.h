// Stand-in for the ordering of the post part until its module is built.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Order the recorded post actions (non-binding rows, the objective row, the
// post-triangular rows by evaluation level), set the post counts, the
// pivots and the level starts.
void sortposttria(Talvex_Model_Info& tmi);

}  // namespace talvex
