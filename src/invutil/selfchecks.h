// Consistency tests of the basis factors against the basis, run by the
// inversion driver under the options TEST_LUFACTOR and TEST_UPDATE. Both
// write to the documentation file only, change no factor, and end the solve
// with a fatal internal error when the factors are wrong.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// L times every column of U must give its basis column (error 222).
// Uses Work1 and Work2; Work2 is clear again when every position passes.
void lueqb(Talvex_Model_Info& tmi);
// The pivots of U (error 119), the basis list against the column statuses
// (error 109), and one solve and one transposed solve per pivot position
// (error 121). Uses Work1 and Work2.
void test_lufactor(Talvex_Model_Info& tmi);

}  // namespace talvex
