// Values, marginals and statuses of the rows and columns that the presolve
// took out of the model, the output of a run that the presolve decided, and
// the diagnostic reports written after the postsolve. Everything works on
// the user model in the host's numbering (entry NumVar + r is row r).
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Right-hand side of the user row at internal row i.
double rhsv_int(const Talvex_Model_Info& tmi, int32_t i);

// Basis status of entry k (column, or NumVar + r) from the sign of its
// marginal; a row entry before phase 2 is superbasic (3).
void define_basc_for_slack(Talvex_Model_Info& tmi, int32_t k);

// Objective term of user column c in its reduced cost: -(objective sense)
// for the objective variable in phase 2, else 0.
double define_objective_in_u(const Talvex_Model_Info& tmi, int32_t c);

// Row value of user row r with entry k = NumVar + r; a residual above
// rowsize(r) * tol marks the row infeasible and basic.
void define_post_row_data(Talvex_Model_Info& tmi, int32_t r, int32_t k,
                          double tol);

// The residual of a row whose slack gives residual 0 at `wanted`, with the
// slack moved to the nearest point of its limits [lo, up] (0 when `wanted`
// lies within them; a NaN stays NaN).
double residual_at_limits(double wanted, double lo, double up);

// Row value, unit marginal and infeasible status of an infeasible row.
void tria_infeas(Talvex_Model_Info& tmi, int32_t r, int32_t k);

// Take u times row r out of the marginals of its columns other than c.
void repricerow(Talvex_Model_Info& tmi, int32_t r, int32_t c, double u);

// Basis statuses of the post-triangular rows and columns.
void posttria_ini(Talvex_Model_Info& tmi);

// Row values and statuses of the post-triangular part.
void posttria_fill(Talvex_Model_Info& tmi);

// Positions first..last of the row order that belong to the full model but
// not to the internal model now held (the penalty rows after a model
// without them); first > last when there are none.
void left_out_rows(const Talvex_Model_Info& tmi, int32_t& first, int32_t& last);

// Row values of the rows left out of the internal model: the activity at
// the final point, from their residuals evaluated there.
void left_out_rows_fill(Talvex_Model_Info& tmi);

// Marginals of the columns of the trailing FixedDual pre-actions.
void fixeddual_fill(Talvex_Model_Info& tmi);

// Undo the pre-actions from the last to the first, then the range records.
void pretria_fill(Talvex_Model_Info& tmi);

// Statuses of the definitional rows and defined variables.
void defcon_fill(Talvex_Model_Info& tmi);

// Statuses, row values and (where the presolve kept enough) marginals of a
// run that the presolve ended; rows_violated: a row after the pre-triangular
// part is violated at the point (tested for return codes 4 and 6 only).
void preproc_output(Talvex_Model_Info& tmi, bool rows_violated);

// The optional reports after the postsolve: largest residuals (LFLERR),
// fixed columns and equality rows not at "Lower" (LSPFBS), superbasics
// (LSPSBS).
void postsolve_reports(Talvex_Model_Info& tmi);

}  // namespace talvex
