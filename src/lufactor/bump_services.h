// Services of the bump factorization that work on the factor files and the
// work lists: the start of the shared state, the count and Markowitz lists,
// single-element moves, room and compression, and the self-checks of files
// and lists. All run on the factorization's thread, outside parallel
// regions, and take the root record and the shared bump state. An
// inconsistency is a fatal internal error (tvsyse); the caller tests the
// stop level. A failed growth clears AllocOK; the caller tests it.
//
// Rows and columns are 1..NumRow (columns are basis-list indices); file
// positions are 1-based. See bump_state.h for the shared variables.
#pragma once

#include <cstdint>

#include "lufactor/bump_state.h"

namespace talvex {

struct Talvex_Model_Info;

// ---- shared state

// Set the shared state to its start values for a bump after NumTria
// triangular pivots (column maxima are the driver's).
void bump_state_start(Talvex_Model_Info& tmi, BumpState& bs);

// ---- count lists and Markowitz lists

// Compute Clmx(j), set Clok(j), raise Clmin(j).
void col_max(Talvex_Model_Info& tmi, BumpState& bs, int32_t j);
// Exact Markowitz count m and its lower bound low of column j.
void scan_col_for_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                    int32_t& m, int32_t& low);
// Smallest count r of a row with an eligible element among positions
// Cstr(j)..Cstr(j)+c of column j; NumRow + 1 when none.
void scan_col_for_rmin(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                       int32_t c, int32_t& r);
// Lower the Markowitz counts of the columns of scanned row i, e = Rlen - 1.
void rescan_row_for_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                      int32_t e, int32_t skip_e, int32_t skip_c);
// Enlarge the Markowitz lists to a larger prime MarkBad (at least MarkHigh).
void increase_stmc(Talvex_Model_Info& tmi, BumpState& bs);

// ---- element moves

// Remove the regular element at column-file position p from both files.
void remove_ele_from_both(Talvex_Model_Info& tmi, BumpState& bs, int32_t p);
// Unlink row i from the row file order.
void remove_row_from_position(Talvex_Model_Info& tmi, BumpState& bs, int32_t i);
// Unlink column j from the column file order.
void remove_col_from_position(Talvex_Model_Info& tmi, BumpState& bs, int32_t j);
// Bring the pivot element to the front of the pivot row.
void move_pivot_col(Talvex_Model_Info& tmi, BumpState& bs);
// Move the pivot row to the U rows; returns its largest magnitude.
double move_to_u(Talvex_Model_Info& tmi, BumpState& bs);
// Move the pivot column's multipliers to the L file; returns the one
// multiplier when Len_Piv_Col = 2, else 0.
double move_to_l(Talvex_Model_Info& tmi, BumpState& bs, double pivot);
// Merge the pending elements of row i (sum duplicates, drop small ones).
void compres_uncompressed_row(Talvex_Model_Info& tmi, BumpState& bs, int32_t i);
// Merge the pending elements of column j (sum duplicates, drop small ones).
void compres_uncompressed_col(Talvex_Model_Info& tmi, BumpState& bs, int32_t j);

// ---- room and compression

// Compress the row file / the column file in file order.
void compres_rows(Talvex_Model_Info& tmi, BumpState& bs);
void compres_cols(Talvex_Model_Info& tmi, BumpState& bs);
// Move row i / column j to the end of its file with room for e more.
void row_to_top(Talvex_Model_Info& tmi, BumpState& bs, int32_t i, int32_t e);
void col_to_top(Talvex_Model_Info& tmi, BumpState& bs, int32_t j, int32_t e);
// Merge short rows Lisr(r1..r2) and columns Lisc(c1..c2) after a pivot.
void compres_after_piv(Talvex_Model_Info& tmi, BumpState& bs, int32_t r1,
                       int32_t r2, int32_t c1, int32_t c2);
// Merge the pending elements of all count-listed rows and columns of
// counts s..Length_Lim-1.
void do_extra_compression(Talvex_Model_Info& tmi, BumpState& bs, int32_t s);

// ---- self-checks of the files (debug; only read the storage)

// Ranges, cross pointers, pending elements and counts of the active part;
// mode 1 during the pivot steps, 2 at the start of the bump.
void test_row_col_structure(Talvex_Model_Info& tmi, BumpState& bs,
                            int32_t mode);
// The two file-order chains and the ends of the files.
void test_position(Talvex_Model_Info& tmi, BumpState& bs);

// ---- self-checks of the chains and lists (debug; HelpI is the mark array)

// Rlen and Clen of the active rows and columns are not negative.
void Test_Length_Counts(Talvex_Model_Info& tmi, BumpState& bs);
// No active row or column runs into its successor in file order.
void test_length_lists(Talvex_Model_Info& tmi, BumpState& bs, int32_t piv_indx);
// Count-listed rows and columns shorter than Length_Lim hold no pending
// elements.
void Test_Mrex_Mcex(Talvex_Model_Info& tmi, BumpState& bs);
// No valid column maximum exceeds the column's largest magnitude.
void test_clmx(Talvex_Model_Info& tmi, BumpState& bs);
// Every active row and column is in exactly one consistent list.
void test_markowitz_lists(Talvex_Model_Info& tmi, BumpState& bs);
// Markowitz keys and bounds agree with the column counts.
void test_markowitz_counts(Talvex_Model_Info& tmi, BumpState& bs);

}  // namespace talvex

// The per-element services, defined inline.
#include "lufactor/bump_inline.h"
