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
#include <vector>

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
// With One_NlRow set the prepared list serves the rows outside the
// pre-triangular part; a pre-triangular row clears One_NlRow and gets its
// own list.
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

// ---- evaluation of the internal model
//
// Internal row i is user row Order2Row(NumPreRow + i); user value = internal
// value * Cscl. The caller sets Eval_Context before these and tests the stop
// level and Eval_Failed after them.

// TUM%Xusr (columns, slacks, defined variables) from TIM%XSol unless
// XusrCurrent is set; sets XusrCurrent.
void update_xusr(Talvex_Model_Info& tmi);

// Evaluate the rows list(level_start(L) .. level_start(L+1) - 1) level by
// level, L = 1..num_levels, and move each row's defined variable so that the
// row holds. skip (optional, by list position): nonzero keeps that row's
// variable. nlnz_out, linnz_out (optional, out): element counts of the
// evaluations. A failed level ends the loop with Eval_Failed set.
void update_def(Talvex_Model_Info& tmi, const IView& level_start,
                int32_t num_levels, const IView& list,
                const IView* skip = nullptr, int32_t* nlnz_out = nullptr,
                int32_t* linnz_out = nullptr);

// Internal residuals TIM%Gres of the internal rows with Res_AbsSum and
// Res_AbsMax. all_rows 0: only the nonlinear rows (every LFCON3-th call all
// rows). In phase 1 and 2 residual moves into basic slacks; icol_cr
// (0: none) is not moved. ferror (out): the objective-error estimate
// -sum USol(i) * Gres(i). With OwnTrialPoint 2 (a trial from a point
// within the limit), a trial not point_within_limit fails the evaluation
// (Eval_Failed) as a residual at RTMAXV does.
void residual_int(Talvex_Model_Info& tmi, int32_t all_rows, int32_t icol_cr,
                  double& ferror);

// The value limit at points of the library's own making (value_limit.cpp):
// one rule for every place that moves the point where the host did not.
// Whether user row r, as last evaluated, passes the value limit: its
// residual or its own value less its right-hand side (the residual without
// the slack, which an inequality bounds at the limit) reaches RTMAXV.
bool row_past_limit(const Talvex_Model_Info& tmi, int32_t r);
// The same test of user row r with residual g at the current point.
bool residual_past_limit(const Talvex_Model_Info& tmi, int32_t r, double g);
// Whether user row r, without nonlinear terms, stays below the value limit
// at Xusr for certain, known from the sizes of its terms without
// evaluating it (an evaluation would find row_past_limit false). False
// says nothing: the row must be evaluated.
bool linear_row_within_limit(const Talvex_Model_Info& tmi, int32_t r);
// Whether the current point takes one of user rows list(1..count), as last
// evaluated, past the value limit or, with `post`, the rows set aside after
// the model (the objective among them), solved from the point by their own
// solve (post_rows_evaluate).
bool own_point_past_limit(Talvex_Model_Info& tmi, const IView& list,
                          int32_t count, bool post);
enum class OwnPoint {
  kWithin,     // every row, and with `post` the rows after the model, holds
  kPastLimit,  // a row or the objective passes the value limit
  kFailed,     // the host failed a row below the limit, or a stop came
};
// User rows list(1..count) evaluated at the current point with errors
// tolerated and tested by own_point_past_limit. The evaluation flags are
// put back, and so are the rows' residuals and values, except with `keep`
// when the point is kWithin: the rows then hold their values there.
OwnPoint own_point(Talvex_Model_Info& tmi, const IView& list, int32_t count,
                   bool post, bool keep);

// Whether the internal model's rows of the last evaluation (all of them, or
// with all_rows false the nonlinear ones) and the rows set aside after the
// model stay within the value limit at the current user point
// (own_point_past_limit).
bool point_within_limit(Talvex_Model_Info& tmi, bool all_rows);

// The scaled internal Jacobian TIM%Jace of the nonlinear columns (or rows)
// and MaxJacLastEval (at least 1).
void deriv_int(Talvex_Model_Info& tmi);

// The scaled Jace entries of internal row internal_row (user row user_row);
// max_jac (in/out) := max(max_jac, |each value written|).
void copyrow(Talvex_Model_Info& tmi, int32_t internal_row, int32_t user_row,
             double& max_jac);

// copyrow for each listed user row of the internal model that has
// nonlinear elements.
void deriv_usr2int(Talvex_Model_Info& tmi, const IView& list, int32_t count);

// Documentation printout of user row user_row with its elements.
void jac_usr(Talvex_Model_Info& tmi, int32_t user_row);
// Printout of internal row internal_row (0: none) with the change that a
// step of step_length along the tangent is expected to make.
void tvjac2(Talvex_Model_Info& tmi, int32_t internal_row, double step_length);
// Printout of internal row internal_row (0: none) with the change of a
// Newton step: ifdx 1 the step dx (by internal column), other nonzero values
// the residuals of the rows of the basic columns, 0 none.
void tvjaci(Talvex_Model_Info& tmi, int32_t internal_row, int32_t ifdx,
            const RView& dx);

// The largest |Gres(i)| and |Gres(i) * USol(i)| over the internal rows with
// their rows (0 when all are zero; ties keep the first row).
void tverin(Talvex_Model_Info& tmi, double& max_res, double& max_res_u,
            int32_t& row_res, int32_t& row_res_u);

// ---- objective of the internal model

// The objective of the current model type. Types 2 and 3 solve the
// post-triangular rows into Xusr. step_factor (out): 1, the fraction of the
// last move a bound allowed, or -1 after a failed evaluation. report
// nonzero: report failures and bound hits and put pivot variables on their
// bounds. settled given: the point is the one the run delivers; a pivot
// solved past its derived bounds by its row's rounding is put within them,
// and *settled is set when one moved.
double object_int(Talvex_Model_Info& tmi, double& step_factor, int32_t report,
                  bool* settled = nullptr);

// The objective value read from the user point (the objective column, with
// the sign of the direction, turned for an objective row).
double objective_value(const Talvex_Model_Info& tmi);

// What a solve of the rows after the model writes, kept at construction:
// the pivot columns, the rows' slacks, residuals and function values, and
// the evaluation flags (IgnoreError, Eval_Failed, Eval_Context). A solve
// whose values must not stay (a failed evaluation, a trial) is undone by
// values_back; flags_back gives the evaluation flags their kept values.
class PostRowsKept {
 public:
  explicit PostRowsKept(Talvex_Model_Info& tmi);
  void values_back();
  void flags_back();

 private:
  Talvex_Model_Info& tmi_;
  std::vector<double> values_;
  int32_t ignore_error_;
  int32_t eval_failed_;
  int32_t eval_context_;
};

// Whether the post-triangular rows, solved at the current user point, keep
// every residual and every solved pivot below RTMAXV (a failure the host
// reports is the host's and not judged here), asked at a point the solver
// chose itself. Nothing is reported or counted and the user point is left
// as it was.
bool post_rows_evaluate(Talvex_Model_Info& tmi);
// The same solve over user rows chain(1..n), taken in this order as levels
// of one row, each solved for the variable of its row-wise element
// pivots(i) (0: its slack): whether a residual or a solved value passes
// RTMAXV. The rows' residuals and the solved values are left as solved and
// the evaluation flags as the solve left them: the caller puts them back.
bool post_chain_past_limit(Talvex_Model_Info& tmi, const IView& chain,
                           const IView& pivots);

// One step of the solve of a row set aside after the model for its pivot
// variable, from its value old_value where the row's residual is g and the
// pivot's element `pivot`: the new value, the change taken off, and whether
// the value reaches RTMAXV (no finite value there, whatever the bounds).
// The post-triangular solve and the presolve's check of the rows it places
// there both take it.
struct PostStep {
  double value;
  double change;
  bool past_limit;
};
PostStep post_pivot_step(const Talvex_Model_Info& tmi, double old_value,
                         double g, double pivot);

// Whether internal column col lies in a row set aside after the model.
bool in_post_rows(const Talvex_Model_Info& tmi, int32_t col);

// The objective gradient TIM%ObjNz with respect to the internal columns.
void dobject_int(Talvex_Model_Info& tmi);

}  // namespace talvex
