// Def/Post data: the matrices through which defined and post-triangular
// variables enter each iteration.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Create the Def/Post matrices and Hessian data, or switch them off.
void dp_create(Talvex_Model_Info& tmi);

}  // namespace talvex
