// Trampolines to the host's callbacks and the checked wrappers around them.
//
// A trampoline calls one registered host routine in the convention chosen by
// `conv` (0: C, scalars by value and texts NUL-terminated; any other value:
// Fortran, every argument by address and text lengths appended as 64-bit
// values). Scalars are taken by reference, arrays by pointer. Row, column and
// position numbers must already be in the host's numbering; the trampolines
// never look at the values. Each stores the host's result in `result` and
// returns it. The routine must be registered (not null).
#pragma once

#include <cstdint>

#include "utilities/tmi.h"

namespace talvex {

// ---- trampolines -----------------------------------------------------------

// ReadMatrix: bounds, point, statuses, row types, rhs, Jacobian (all out).
int call_readmatrix_(HostRoutine routine, int conv, double* lower,
                     double* initial, double* upper, int* var_status,
                     int* row_type, double* rhs, int* row_status,
                     int* col_start, int* row_index, double* value,
                     int* nl_flag, const int& num_var, const int& num_con,
                     const int& num_nz, int& result, void* usrmem);
// FDEvalIni: announce a series over `num_rows` rows of `rows`.
int call_fdevalini_(HostRoutine routine, int conv, const double* x,
                    const int* rows, const int& mode, const int& num_rows,
                    const int& num_threads, const int& ignore_error,
                    int& error_count, const int& num_var, int& result,
                    void* usrmem);
// FDEval: value (mode 1) or Jacobian row (mode 2) of one row.
int call_fdeval_(HostRoutine routine, int conv, const double* x, double& g,
                 double* jac, const int& row, const int* jac_cols,
                 const int& mode, const int& ignore_error, int& error_count,
                 const int& num_var, const int& num_jac, int& result,
                 const int& thread, void* usrmem);
// FDEvalEnd: close a series.
int call_fdevalend_(HostRoutine routine, int conv, const int& ignore_error,
                    int& error_count, int& result, void* usrmem);
// Status: model and solver status, iterations, objective.
int call_status_(HostRoutine routine, int conv, const int& model_status,
                 const int& solver_status, const int& iterations,
                 const double& objective, int& result, void* usrmem);
// Solution: the eight solution arrays, NumVar and NumCon.
int call_solution_(HostRoutine routine, int conv, const double* x_value,
                   const double* x_marginal, const int* x_basis,
                   const int* x_status, const double* row_value,
                   const double* row_marginal, const int* row_basis,
                   const int* row_status, const int& num_var,
                   const int& num_con, int& result, void* usrmem);
// Message: counts S, D, N, trimmed `lengths` of max(S, D, N) lines, and the
// lines themselves, `line_length` (133) characters each, one after another.
// At most kBufferLines lines are handed over. Counts -1, -1, -1: flush request.
int call_message_(HostRoutine routine, int conv, const int& screen_count,
                  const int& doc_count, const int& status_count,
                  const int* lengths, int& result, void* usrmem,
                  const char* lines, int64_t line_length);
// Progress: 10 ints, 4 reals and the current point.
int call_progress_(HostRoutine routine, int conv, const int& num_int,
                   const int* int_info, const int& num_real,
                   const double* real_info, const double* x, int& result,
                   void* usrmem);
// Option: the host fills the values and the name (out: `name_length`
// characters, blank-padded; a longer name is cut).
int call_option_(HostRoutine routine, int conv, const int& call_number,
                 double& real_value, int& int_value, int& logical_value,
                 int& result, void* usrmem, char* name, int64_t name_length);
// ErrMsg: row, column, position and a text of `text_length` significant
// characters out of `text_size` (80).
int call_errmsg_(HostRoutine routine, int conv, const int& row, const int& col,
                 const int& position, const int& text_length, int& result,
                 void* usrmem, const char* text, int64_t text_size);
// TriOrd: six ints and two reals.
int call_triord_(HostRoutine routine, int conv, const int& mode,
                 const int& type, const int& status, const int& row,
                 const int& col, const int& extra, const double& value1,
                 const double& value2, int& result, void* usrmem);
// FDInterval: interval value and derivative bounds of one row.
int call_fdinterval_(HostRoutine routine, int conv, const double* x_low,
                     const double* x_high, double& g_low, double& g_high,
                     double* jac_low, double* jac_high, const int& row,
                     const int* jac_cols, const int& mode,
                     const double& infinity, const int& num_var,
                     const int& num_jac, int& result, void* usrmem);
// 2DDirIni: announce a series of directional second derivatives over the
// rows of `rows` (host numbering).
int call_2ddirini_(HostRoutine routine, int conv, const double* x,
                   const double* dx, const int* rows, const int& num_rows,
                   const int& num_threads, const int& new_point, int& nodrv,
                   const int& num_var, int& result, void* usrmem);
// 2DDir: directional second derivative of one row.
int call_2ddir_(HostRoutine routine, int conv, const double* x,
                const double* dx, double* d2g, const int& row,
                const int* jac_cols, int& nodrv, const int& num_var,
                const int& list_size, int& result, const int& thread,
                void* usrmem);
// 2DDirEnd: one form for both conventions; `ignored` stands in the flag's
// place.
int call_2ddirend_(HostRoutine routine, int ignored, int& nodrv, int& result,
                   void* usrmem);
// 2DDirLagr: directional second derivative of the Lagrangian.
int call_2ddirlagr_(HostRoutine routine, int conv, const double* x,
                    const double* dx, const double* u, double* d2l,
                    const int& new_point, int& status_word, const int& num_var,
                    const int& num_con, int& result, void* usrmem);
// 2DLagrSize: number of Hessian nonzeros (in/out).
int call_2dlagrsize_(HostRoutine routine, int conv, int& nodrv,
                     const int& num_var, const int& num_con, int& num_hess,
                     const int& max_mem, int& result, void* usrmem);
// 2DLagrStr: Hessian structure (out).
int call_2dlagrstr_(HostRoutine routine, int conv, int* hess_row, int* hess_col,
                    int& nodrv, const int& num_var, const int& num_con,
                    const int& num_hess, int& result, void* usrmem);
// 2DLagrVal: Hessian values (out).
int call_2dlagrval_(HostRoutine routine, int conv, const double* x,
                    const double* u, const int* hess_row, const int* hess_col,
                    double* hess_val, int& nodrv, const int& num_var,
                    const int& num_con, const int& num_hess, int& result,
                    void* usrmem);

// ---- checked wrappers ------------------------------------------------------

// FDEval for one row at TUM%Xusr; no flush (may run on several threads); a
// nonzero result gives message 4003, Usrerr and stop level 98 in a critical
// section.
void callf_fdeval(Talvex_Model_Info& tmi, double& g, double* jac, int row,
                  const int* jac_cols, int mode, int& error_count, int num_jac,
                  int thread);
// FDEvalIni over rows[0 .. num_rows-1] (internal 1-based numbers, shifted for
// the call and restored); num_rows := 0 when the host reports errors.
void callf_fdevalini(Talvex_Model_Info& tmi, int* rows, int& num_rows, int mode,
                     int num_threads, int& error_count);
// FDEvalEnd; adds the host's error count to error_count and returns it.
int callf_fdevalend(Talvex_Model_Info& tmi, int& error_count);
// Call Status with the model and solver status, the iteration count and the
// objective value; a nonzero result is recorded in Usrerr with message 4009.
void callf_status(Talvex_Model_Info& tmi, int model_status, int solver_status,
                  double objective);
// ErrMsg about internal 1-based row, column, position (0: not applicable)
// with an 80-character text.
void callf_errmsg(Talvex_Model_Info& tmi, int row, int col, int position,
                  const char* text80);
// Progress with the iteration-log values; a nonzero result sets
// UserInterrupt.
void callf_progress(Talvex_Model_Info& tmi);

}  // namespace talvex
