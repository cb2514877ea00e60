// Evaluation of user rows: function values and nonlinear derivatives of the
// host's rows through FDEval, with error counting, the reactions of the
// evaluation context, slack adjustment and the discontinuity measurement.
//
// Row lists hold user rows (1-based, internal numbering) in list(1..count).
// The caller sets Eval_Context (and IgnoreError where it expects errors)
// before a series and tests Eval_Failed and the stop level after it; a raised
// stop level means the caller must unwind.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Function values of the listed rows into TUM%Fval and their residuals
// value - rhs + slack (+ linear terms) into TUM%Gres. all_rows 0: only rows
// with nonlinear elements get a residual, the others 0. Sets Eval_Failed.
// nlnz_out, linnz_out (optional, out): nonlinear elements of the evaluated
// rows and linear elements of all listed rows.
void residual_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count,
                  int32_t all_rows, int32_t* nlnz_out = nullptr,
                  int32_t* linnz_out = nullptr);

// Nonlinear Jacobian elements of the listed rows that have them into
// TUM%RJac. Sets Eval_Failed when at least one row was evaluated.
void deriv_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count);

// Column list (host numbering) of user row `row` into part `part` (1-based)
// of TUM%Jcnm. Out: first_nl, last_nl (row-order positions of the row's
// nonlinear elements), n (their number), host_row (row in host numbering).
// With One_NlRow set the prepared list is left alone.
void make_jcnm(Talvex_Model_Info& tmi, int32_t row, int32_t& first_nl,
               int32_t& last_nl, int32_t& n, int32_t& host_row, int32_t part);

// Move as much of each listed row's residual into its slack as the slack
// bounds allow (TUM%Xusr at NumVar + i, TUM%Gres).
void adjustslack_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count);

// Reaction to a NaN derivative element of user row `row` at row-order
// position `pos`.
void reportnanjacobian(Talvex_Model_Info& tmi, int32_t row, int32_t pos);

// Check the host's values and derivatives of the listed rows against finite
// differences, the rows' patterns and hidden dependencies; findings go to
// ErrMsg and the documentation file, and an error raises the stop level to
// 95 (IntStat 10, or 11 in phase 2). Xusr is left as it was found.
void debug_fdeval(Talvex_Model_Info& tmi, const IView& list, int32_t count);

// Decide before a derivative series of the internal model whether it
// measures the largest change of a nonlinear element (TUM%Do_TestLarge).
void init_testlarge(Talvex_Model_Info& tmi);

// Discontinuity test after a measured series. saved_row, saved_col,
// same_count and save_vec (at least the longest nonlinear part of a row)
// are kept by the caller from one call to the next, one set for the
// objective and one for the constraints. Returns same_count.
int32_t use_testlarge(Talvex_Model_Info& tmi, int32_t& saved_row,
                      int32_t& saved_col, int32_t& same_count,
                      const RView& save_vec, bool is_objective);

}  // namespace talvex
