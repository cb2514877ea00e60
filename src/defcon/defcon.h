// Definitional constraints and their defined variables.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Find the definitional constraints among the rows the presolve left and
// record them with their levels and control rows and columns.
void defcon(Talvex_Model_Info& tmi);

}  // namespace talvex
