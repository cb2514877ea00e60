// Solves with the LU factors of the basis and the tangent of the basic
// variables. Vectors are passed as pointers to their element 1; those by row
// have NumRow entries, those by U column index NumRow entries, those by
// column TotCol entries. `ops` counts the factor elements applied (a
// statistic only).
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// x := L^-1 x (column etas, then the row etas of the updates).
void tvslx(Talvex_Model_Info& tmi, double* x, int64_t& ops);
// x := L^-1 x for a sparse x whose nonzero rows are marked in mark and listed
// in list(1..count); rows that become nonzero are marked and appended.
// eta_of_row (by row, or null): the file position of the first entry of the
// column eta pivoted in each row that has one; an entry counts only where
// the L file confirms it, so other rows may hold anything. Only the column
// etas reached are then visited, in their order (uses Heap); the result is
// the same.
void tvslxs(Talvex_Model_Info& tmi, double* x, int32_t* list, int32_t* mark,
            int32_t& count, const int32_t* eta_of_row = nullptr);
// y := L^-T y (the etas in reverse order).
void tvsxl(Talvex_Model_Info& tmi, double* y, int64_t& ops);
// x := U^-1 x over the column copy of U; sets Max_UpCol and the nonzero rows
// NumNzUpCol, HelpI(1..NumNzUpCol) (decreasing pivot position).
void tvsuxy(Talvex_Model_Info& tmi, double* x, int64_t& ops);
// y := U^-T w over the row copy of U; w (by U column index) is overwritten.
void tvsxuy(Talvex_Model_Info& tmi, double* y, double* w, int64_t& ops);
// tvsxuy for a w with few nonzeros. start >= 1: the first pivot position;
// start = -n: the caller put n positions in Heap. y and w must be clear
// outside the positions reached; HelpZ is zero on entry and on return.
void tvsxuy_sp(Talvex_Model_Info& tmi, double* y, double* w, int32_t start);

// x := B^-1 x.
void update_colvec(Talvex_Model_Info& tmi, double* x, int64_t& ops);
// x := B^-1 a_j (a_j the unit vector of its row for a slack); x is cleared
// first unless `cleared`.
void update_column(Talvex_Model_Info& tmi, int32_t j, double* x, bool cleared,
                   int64_t& ops);
// update_colvec(x), then z(Rwcl(i)) := x(i) for every row.
void update_colvec2brow(Talvex_Model_Info& tmi, double* x, double* z,
                        int64_t& ops);
// icolcr = 0: B^T u = c_B; icolcr > 0: u = c(icolcr) times the row of B^-1
// of the basic column icolcr (not basic: fatal internal error 1006). w is a
// work vector by U column index.
void rowmultipliers(Talvex_Model_Info& tmi, const double* c, double* u,
                    double* w, int32_t icolcr, int64_t& ops);
// Tangent for the current Dir: Dir on the superbasics, -B^-1 (sum of a_j d)
// on the basic columns. allv clears the whole tangent first.
void find_tangent(Talvex_Model_Info& tmi, bool allv, int64_t& ops);
// Check J * Tangent = 0 over the rows; trace lines only.
void test_tangent(Talvex_Model_Info& tmi);
// Write the slope of the objective along Tangent (a trace line only).
void test_slope(Talvex_Model_Info& tmi);

}  // namespace talvex
