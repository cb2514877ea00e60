// The inversion driver: the basis action named by InvertMode.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Carry out the basis action of TIM%InvertMode; 1 (Inv_Reinvert) is a fresh
// factorization of the basis given by Basc and Rwcl. Sets NewBasis and
// NoBasis; may raise the stop level.
void inversion(Talvex_Model_Info& tmi);

}  // namespace talvex
