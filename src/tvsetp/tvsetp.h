// Setup of the internal model for one model type, and its setdown.
#pragma once

#include <cmath>
#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Size the internal model for the largest model type and allocate its
// arrays, the factorization work arrays and the factor files once per solve;
// resolve LFNUPD, LFSQPL and the superbasic limits; save the presolved
// point; start values of the defined and post-triangular variables; the
// single-nonlinear-row column list.
void tim_initialize(Talvex_Model_Info& tmi);
// Build the internal model of type TIM%Model_Type (1 linear feasibility,
// 2 without penalty rows, 3 full): sizes, rim, body, objective, row copy and
// first evaluation, degeneracy arrays, tolerances, crash or carried basis.
void setup(Talvex_Model_Info& tmi);
// Identity row orders, row-wise Jacobian, first residuals and Jacobian,
// the thread blocks of the internal Jacobian.
void setup_terminate(Talvex_Model_Info& tmi);
// Degeneracy arrays sized for the model type; degeneracy handling off.
void initdegeneracy(Talvex_Model_Info& tmi);
// End the current sub-model: the status of a linear-feasibility model, its
// solution in XLinFeas, PrvMd_Type, OldRow/OldCol, the user basis statuses.
void setdown(Talvex_Model_Info& tmi);
// Header and one statistics line per evaluation-callback use, to the
// documentation lines.
void functimers(Talvex_Model_Info& tmi);

// Setup kernels.
// Internal Jacobian element (irow, icol); 1.0 for a slack; a missing
// element is internal error 9557 (result 1.0).
double jacval(Talvex_Model_Info& tmi, int32_t irow, int32_t icol);
// Newton move of column icol, clamped to its bounds and to [lo, hi], to
// satisfy row irow; icol or the row's slack becomes basic in irow. nextrow
// (in/out) is lowered to the first later row whose residual the move changed.
void update_var(Talvex_Model_Info& tmi, int32_t irow, int32_t icol,
                int32_t& nextrow, double lo = -HUGE_VAL, double hi = HUGE_VAL);
// The user rows in which internal column col is nonlinear, except those of
// internal rows first..last and the definitional rows, into the user
// model's HelpI; their number. linear: the rows in which it is linear too.
int32_t nonlinear_rows_outside(Talvex_Model_Info& tmi, int32_t col,
                               int32_t first, int32_t last,
                               bool linear = false);
// Whether user rows HelpI(1..count) evaluate at the user point without an
// error and within LIM_VARIABLE, with and without their slacks; errors are
// expected, not reported.
bool rows_take_point(Talvex_Model_Info& tmi, int32_t count);
// Whether the user rows of nonlinear_rows_outside(col, first, last, linear)
// take the value x of internal column col (rows_take_point) and the rows
// set aside after the model still evaluate when solved from there, unless
// they failed before the move; the column keeps its value, and the rows
// are evaluated there again after a failure.
// HelpI is overwritten.
bool column_rows_take(Talvex_Model_Info& tmi, int32_t col, double x,
                      int32_t first, int32_t last, bool linear = false);
// Whether the user rows of the internal rows after `last` that hold
// internal column col take its value x (rows_take_point); the column keeps
// its value. HelpI is overwritten.
bool later_rows_take(Talvex_Model_Info& tmi, int32_t col, double x,
                     int32_t last);
// The objective list of the full model from the user objective.
void def_object(Talvex_Model_Info& tmi);

// The crash basis of the model type (InitBas set by the caller).
void initial_basis(Talvex_Model_Info& tmi);

}  // namespace talvex
