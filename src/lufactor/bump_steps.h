// The bump factorization: its driver, the pivot search of the sparse phase,
// the pivot size test, the elimination steps, the room control before each
// pivot and the statistics. Everything runs on the shared bump state
// (bump_state.h) and the factor files of the model records; the only
// parallel regions are inside general_pivot and update_amat.
#pragma once

#include <cstdint>

#include "lufactor/bump_state.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// ---- pivot search of the sparse phase

// Choose Piv_Row, Piv_Col and MarkBest; the pivot column leaves its list.
void select_pivot(Talvex_Model_Info& tmi, BumpState& bs);
// Scan the Markowitz lists m1..m2 for an acceptable pivot.
bool test_mcount(Talvex_Model_Info& tmi, BumpState& bs, int32_t m1,
                 int32_t m2);
// Raise MarkHigh to n with the length criteria that follow from it.
void increase_markhigh(Talvex_Model_Info& tmi, BumpState& bs, int32_t n);

// ---- pivot size test

// Test one pivot: below RTPIVA it becomes 1.0 and counts as singular
// (Sing_Flag); otherwise Min_Pivot, Max_UFac and Large_Ufac follow it. umax is
// the largest magnitude of the pivot row (0 for a singleton); the time spent
// on the trace line is subtracted from the accumulators t1 and t2 when given.
void test_pivot(Talvex_Model_Info& tmi, BumpState& bs, double umax,
                double& pivot, double* t1 = nullptr, double* t2 = nullptr);

// ---- helpers shared by the steps

// Keep the largest magnitude of column c after one element changed to
// new_mag from old_mag (or was added): a new maximum raises Clmx and Clmin,
// a change near the maximum makes it unknown (clength: count before the
// step).
void track_col_max(Talvex_Model_Info& tmi, BumpState& bs, int32_t c,
                   double new_mag, double old_mag, int32_t clength);
// A singular pivot: drop the L columns written since l_cols (with their
// entries from the element balance), list the pivot column in HelpZ and let
// the slack of the pivot row take its place. `header` starts the trace.
void replace_by_slack(Talvex_Model_Info& tmi, BumpState& bs, int32_t l_cols,
                      const char* header);

// ---- statistics

// After every sparse pivot (final false): progress trace and the semi-dense
// test; once at the end (final true): the totals.
void inversion_statistics(Talvex_Model_Info& tmi, BumpState& bs, bool final);
// The closing statistics of the bump.
void final_stats(Talvex_Model_Info& tmi, BumpState& bs);

// ---- elimination steps

// Pivot column of two elements: one row gets a multiple of the pivot row.
void piv_2_by_p(Talvex_Model_Info& tmi, BumpState& bs);
// Pivot row of two elements: one column gets a multiple of the pivot column.
void piv_p_by_2(Talvex_Model_Info& tmi, BumpState& bs);
// Shape mr x mc of the general step's block for the pivot in bs: the
// standing shape when it holds twice the pivot row and column, else one
// that fills Mmat; grows the block lists. false after an internal error or a
// failed growth.
bool assign_mmat(Talvex_Model_Info& tmi, BumpState& bs, int32_t& mr,
                 int32_t& mc);
// General step in the dense block w (mr rows, mc columns, column major); may
// take further pivots (block extension); the last one stays in Piv_Row and
// Piv_Col for the driver.
void general_pivot(Talvex_Model_Info& tmi, BumpState& bs, double* w,
                   int32_t mr, int32_t mc);
// The general step's lean path for blocks of one pivot, on by default; off,
// every block takes the batched path. Per thread, as is the count of steps
// that took it.
void set_lean_general_step(bool on);
int64_t lean_general_steps();

// ---- merge of the block remainder into the active submatrix

// Apply the block amounts W(first.., first..) that meet existing elements;
// leave the fill counts in Rlin and Clin.
void update_amat(Talvex_Model_Info& tmi, BumpState& bs, int32_t first,
                 int32_t last_row, int32_t last_col, int32_t mr, int32_t mc,
                 double* w);
// Split column positions first..last of Lisc into at most max_thread ranges
// of about equal column work, ends on multiples of 16; sets NumThread,
// Th_Start and Th_End of the root record.
void balancethreadi(Talvex_Model_Info& tmi, int32_t first, int32_t last,
                    int64_t work, const IView& lisc, const IView& clen,
                    const LogView& lngc, bool short_only, int32_t max_thread);

// ---- room before each pivot

// Decide the dense switch and make room for the coming step.
void lu_space(Talvex_Model_Info& tmi, BumpState& bs);
// Grow Mmat to at least n elements (at least doubling).
void increase_mmat(Talvex_Model_Info& tmi, BumpState& bs, int32_t n);

// ---- services of the semi-dense and dense phases
// Shape of the general step's block from the length of Mmat.
void define_mmat_rows(Talvex_Model_Info& tmi, BumpState& bs);
// Grow the eight lists of the dense block to cover Max_Mmat.
void increase_lists(Talvex_Model_Info& tmi, BumpState& bs);
// Empty the Markowitz lists and pending elements; set Semi_Dense.
void switch_to_semidense(Talvex_Model_Info& tmi, BumpState& bs,
                         int32_t first);
// Pivot search of the semi-dense phase (count lists only).
void select_pivot_d(Talvex_Model_Info& tmi, BumpState& bs);
// Factorize the remaining Rowlft x Rowlft bump as one dense block.
void dense_pivot(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                 int32_t ld2);
// Delayed updates of the dense block (leading dimension ld): the pending
// pivots npused+1..klast applied to column j over rows klast+1..nrows; the
// largest magnitude there is returned.
double update_lcol(Talvex_Model_Info& tmi, double* w, int32_t ld,
                   int32_t klast, int32_t npused, int32_t j, int32_t nrows);
// The same, with the first row of that largest magnitude in ipiv (klast+1
// when all are 0).
double update_lcol(Talvex_Model_Info& tmi, double* w, int32_t ld,
                   int32_t klast, int32_t npused, int32_t j, int32_t nrows,
                   int32_t& ipiv);
// The same for row klast+1 over columns klast+2..ncols.
double update_urow(Talvex_Model_Info& tmi, double* w, int32_t ld,
                   int32_t klast, int32_t npused, int32_t ncols);
// Storage of the packed multipliers of the blocked update (IIN%Mpack),
// allocated once; false after a failed allocation.
bool dense_pack_room(Talvex_Model_Info& tmi);
// Pending pivots p0+1..p0+np of the block w (leading dimension ld) applied
// to rows i0+1..i1 and columns j0+1..j1, every element receiving its
// subtractions in increasing pivot order: the packed kernel (pack holds
// 256 x 64 elements; columns over up to `threads` threads) and the plain
// loops that blocks of a few rows take. Both give the same bits.
void blocked_update(double* w, int64_t ld, int32_t p0, int32_t np, int32_t i0,
                    int32_t i1, int32_t j0, int32_t j1, int32_t threads,
                    double* pack);
void small_update(double* w, int64_t ld, int32_t p0, int32_t np, int32_t i0,
                  int32_t i1, int32_t j0, int32_t j1);
// The pending pivots npused+1..k applied to the whole block interior.
void inter_updt(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                int32_t k, int32_t& npused);
// The remaining pending pivots applied to the interior; growth of U.
void final_updt(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                int32_t npiv, int32_t& npused);
// The growth of the block's U rows 1..npiv after their last update
// (Max_UFac, Large_Ufac), with the block's listing at LOINVL >= 5.
void block_u_growth(Talvex_Model_Info& tmi, const BumpState& bs, double* w,
                    int32_t ld, int32_t npiv);
// Listing of the block (Len_Piv_Col rows, Len_Piv_Row columns).
void write_mmat(Talvex_Model_Info& tmi, const BumpState& bs, double* w,
                int32_t ld);
// Split the rows 1..len of a triangle over up to `threads` threads with
// about equal elements each: NumThread, Th_Start, Th_End (NumThread 1: no
// split).
void balancetria(Talvex_Model_Info& tmi, int32_t len, int32_t threads);

}  // namespace talvex
