// The basis inversion driver.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Carry out the basis action named by InvertMode; sets NewBasis and NoBasis
// and may raise the stop level.
void inversion(Talvex_Model_Info& tmi);

}  // namespace talvex
