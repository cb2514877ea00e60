// The LU factorization of the basis: the entry `lufactor`, the triangular
// pre-pass and its pieces, the pivot order and the self-checks of a running
// bump factorization.
//
// Layout of the factors after a successful factorization (what the solves,
// the growth tests, the column copy of U and the LU update read):
//  1. U is stored by rows at the top of the row file, one row per pivot
//     position, from LUF%U_elefirst to LUF%RowUSpace: row i of the basis owns
//     Rstr(i) .. Rstr(i)+Rlen(i)-1 of Ic (column) and TIM%AUrmat (value).
//     The first entry of every U row is its pivot; the others belong to
//     columns pivoted later. Ic names a column by its basis-list index k
//     (its place in the basis list when the factorization started);
//     Cotn(k) is its pivot position. U_numele = U_numini =
//     RowUSpace - U_elefirst + 1 and RowFileUsed = U_elefirst.
//  2. The L file holds LFileUsed entries, all column etas (L_Cols of them,
//     eta c at Lsor(c) .. Lsor(c+1)-1, Lsor(1) = 1) in pivot order, the
//     pre-triangular ones first. Entry e means x(Lrow(e)) -= Lmat(e) *
//     x(Lpiv(e)) when L^-1 is applied; all entries of one eta share Lpiv.
//     Multipliers of magnitude at most max(RTMINA, 2^-52) are exact zeros.
//     L_Rows = 0, LFileIni = LFileUsed and Lstr(1) = LFileUsed + 1, the start
//     of the first row eta an LU update appends.
//  3. TIM%Cbto lists the basic columns by pivot position, Rwcl(i) names the
//     basic column of row i; Rnto/Rotn (rows) and Cnto/Cotn (basis-list
//     indices) hold the pivot order: position p pivots row Rnto(p) and the
//     column that had basis-list index Cnto(p), now Cbto(p).
//  4. Min_Pivot, Max_UFac, Large_Ufac, Num_Sing, Num_SingTria, NewBasis,
//     NoBasis and Tol_Piv_Rel describe the result; the last Dense_Size pivot
//     positions form the dense block of U.
//  5. A bump column that was singular and gave way to the slack of its row
//     (its basis-list index listed in HelpZ(Num_SingTria+1 .. Num_Sing))
//     keeps its entries in the U rows of earlier positions until the column
//     copy of U is built; a triangular column replaced in the pre-pass has
//     no such entries.
#pragma once

#include <cstdint>

#include "lufactor/bump_state.h"

namespace talvex {

struct Talvex_Model_Info;

// Factorize the basis given by Basc afresh, adapt Tol_Piv_Rel and leave the
// factors in the layout above; failures show in the stop level, IntStat 14
// or NoBasis.
void lufactor(Talvex_Model_Info& tmi);

// n := n or n + 1, whichever is odd, then raised by 2 until it is prime
// (values up to 8 are only made odd).
void up2prime(int32_t& n);

// A too small pivot in internal row `row` of internal column `col` of a
// square system or trace run: message 2140 or 2145, ErrMsg on the row and
// the column, IntStat 14 and the dependent row and column of the user model.
void reportsmallsquarepivot(Talvex_Model_Info& tmi, int32_t row, int32_t col);

// Factorize the bump that the triangular pre-pass left (positions
// NumTria + 1 .. NumRow).
void factor_bump(Talvex_Model_Info& tmi);

// Lower Clen of every column of row r's pattern; a column whose count
// becomes 1 is appended to queue(n + 1) and n raised.
void removerowfromcolstruct(Talvex_Model_Info& tmi, int32_t r, int32_t& n,
                            int32_t* queue);

// ---- pivot order

// Move Piv_Row and Piv_Col to position Piv_Indx of Rnto/Rotn and Cnto/Cotn.
void update_perm(Talvex_Model_Info& tmi, const BumpState& bs);
// Check that Rnto/Rotn and Cnto/Cotn are inverse permutations of 1..NumRow;
// the first fault is fatal internal error 110. indx is only printed.
void test_permutations(Talvex_Model_Info& tmi, const BumpState& bs,
                       int32_t indx);

// ---- self-checks of a running bump factorization

// L times (finished U rows + active part) must reproduce every basis
// column; a difference is fatal internal error 515. Overwrites Work1.
void test_lueqb(Talvex_Model_Info& tmi, const BumpState& bs);
// The battery of checks at the start of a pivot step, by the LKDUM*
// options; a failed check is a fatal internal error. HelpI is the checks'
// mark array and must be zero.
void inversion_tests(Talvex_Model_Info& tmi, BumpState& bs);
// Header spacing and Last_Test of the checks, once per bump.
void start_check_schedule(const Talvex_Model_Info& tmi, BumpState& bs);
// The schedule of the pivot steps: true when the checks are due at this
// step (checks active, LKDUMM, LKDUM1 and Last_Test).
bool inversion_tests_due(const Talvex_Model_Info& tmi, const BumpState& bs);
// Run inversion_tests with a cleared mark array of its own, set Last_Test
// and Dump_Pivot. The caller tests the stop level afterwards.
void run_inversion_tests(Talvex_Model_Info& tmi, BumpState& bs);

}  // namespace talvex
