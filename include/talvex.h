/*
 * talvex.h - the exported interface of the Talvex solver library.
 *
 * A host fills a control vector of TVIDEF_Size() signed 32-bit words
 * through the TVIDEF_ setters (sizes, settings, callback addresses), starts
 * one complete solve with TVI_Solve and receives every result through its
 * callbacks. This header compiles as C11 and as C++.
 */
#ifndef TALVEX_H
#define TALVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A callback address as the setters take it: the host casts its routine,
 * written for the C or the Fortran convention, to this type. */
typedef void (*TVI_Routine)(void);

/* ---- Callbacks in the C convention ----------------------------------
 * Scalars in by value, arrays and output scalars by address, texts as
 * NUL-terminated strings, the registered UsrMem pointer last.
 * Every callback returns 0 for success. */
typedef int (*TVI_ReadMatrix_C)(double* lower, double* initial, double* upper,
                                int* var_status, int* row_type, double* rhs,
                                int* row_status, int* col_start, int* row_index,
                                double* value, int* nl_flag, int num_var,
                                int num_con, int num_nz, void* usrmem);
/* Announces the rows that the following FDEval calls will evaluate at x. The list holds num_rows
   entries in the host's numbering. Errors reported through error_count make the solver's wrapper
   set its row count to 0. */
typedef int (*TVI_FDEvalIni_C)(const double* x, const int* rows, int mode,
                               int num_rows, int num_threads, int ignore_error,
                               int* error_count, int num_var, void* usrmem);
/* Evaluates one row: mode 1 asks for the value in g, mode 2 for the Jacobian row in jac. Calls may
   run on several threads at once, so anything reached through usrmem that the routine writes needs
   its own protection. A nonzero return is recorded as a user error. */
typedef int (*TVI_FDEval_C)(const double* x, double* g, double* jac, int row,
                            const int* jac_cols, int mode, int ignore_error,
                            int* error_count, int num_var, int num_jac,
                            int thread, void* usrmem);
/* Closes a series opened by FDEvalIni. It gets neither a point nor rows, so a host that needs them
   here must keep them itself. Its error count is added to the running total. */
typedef int (*TVI_FDEvalEnd_C)(int ignore_error, int* error_count,
                               void* usrmem);
/* Reports how the solve ended. The values arrive as plain numbers, so a host that needs them later
   stores them through usrmem, as square.c does. A nonzero return is recorded as a user error. */
typedef int (*TVI_Status_C)(int model_status, int solver_status,
                            int iterations, double objective, void* usrmem);
/* Hands over the final point. The x_ arrays are indexed by variable up to num_var and the row_
   arrays by constraint up to num_con. They are read-only, and a host should copy what it wants to
   keep. */
typedef int (*TVI_Solution_C)(const double* x_value, const double* x_marginal,
                              const int* x_basis, const int* x_status,
                              const double* row_value,
                              const double* row_marginal, const int* row_basis,
                              const int* row_status, int num_var, int num_con,
                              void* usrmem);
/* The three counts select leading parts of one shared list and are not added up: counts 3, 5 and 1
   come with five lines, of which the first three go to the screen. Counts of -1, -1, -1 carry no
   lines and ask the host to flush its output. */
typedef int (*TVI_Message_C)(int screen_count, int doc_count, int status_count,
                             char** lines, void* usrmem);
/* Called with 10 integers, 4 reals and the current point. Unlike the other results, a nonzero
   return here acts as a request to interrupt the solve. */
typedef int (*TVI_Progress_C)(int num_int, const int* int_info, int num_real,
                              const double* real_info, const double* x,
                              void* usrmem);
/* Works in the reverse direction: the host writes the option's name and its value into the
   addresses given. The three value addresses let one routine serve real, integer and logical
   options, with call_number telling successive calls apart. */
typedef int (*TVI_Option_C)(int call_number, double* real_value,
                            int* int_value, int* logical_value, char* name,
                            void* usrmem);
/* Ties a message to a row, a column or a Jacobian position. The numbers have already been
   converted to the host's numbering, so the host must not shift them again. */
typedef int (*TVI_ErrMsg_C)(int row, int col, int position, const char* text,
                            void* usrmem);
typedef int (*TVI_TriOrd_C)(int mode, int type, int status, int row, int col,
                            int infbnd, double value, double resid,
                            void* usrmem);
/* Interval version of FDEval: for one row it returns lower and upper bounds on the value and on
   the derivatives while the variables range between x_low and x_high. The infinity argument gives
   the number to use for an unbounded side. */
typedef int (*TVI_FDInterval_C)(const double* x_low, const double* x_high,
                                double* g_low, double* g_high, double* jac_low,
                                double* jac_high, int row, const int* jac_cols,
                                int mode, double infinity, int num_var,
                                int num_jac, void* usrmem);
/* Opens a series of directional second derivatives along dx for the listed rows. The host signals
   through nodrv that it cannot supply them, so the flag is an address even in the C convention. */
typedef int (*TVI_2DDirIni_C)(const double* x, const double* dx,
                              const int* rows, int num_rows, int num_threads,
                              int new_point, int* nodrv, int num_var,
                              void* usrmem);
/* Computes for one row the product of its second-derivative matrix and dx, written to the array
   d2g. For x^2 + y^2 and dx = (1, 0) that product is (2, 0). */
typedef int (*TVI_2DDir_C)(const double* x, const double* dx, double* d2g,
                           int row, const int* jac_cols, int* nodrv,
                           int num_var, int list_size, int thread,
                           void* usrmem);
/* Both parameters are already addresses, so the C and Fortran forms coincide and one type covers
   both. */
typedef int (*TVI_2DDirEnd_C)(int* nodrv, void* usrmem);
/* Same product as 2DDir, but for the Lagrangian, in which the rows are combined with the weights
   in u. One call therefore replaces a series over rows, and no row number is passed. */
typedef int (*TVI_2DDirLagr_C)(const double* x, const double* dx,
                               const double* u, double* d2l, int new_point,
                               int* status_word, int num_var, int num_con,
                               void* usrmem);
/* First of three steps for an explicit Hessian: size, structure, values. num_hess is both input
   and output, and the count left in it fixes the length of the arrays in the two later steps. */
typedef int (*TVI_2DLagrSize_C)(int* nodrv, int num_var, int num_con,
                                int* num_hess, int max_mem, void* usrmem);
/* Fills num_hess pairs of row and column. The order chosen here is binding, because the values are
   later matched to these pairs by position. */
typedef int (*TVI_2DLagrStr_C)(int* hess_row, int* hess_col, int* nodrv,
                               int num_var, int num_con, int num_hess,
                               void* usrmem);
/* Writes hess_val[k] for the pair hess_row[k], hess_col[k]. The pairs are read-only here: the
   structure is settled once and only the numbers change with x and u. */
typedef int (*TVI_2DLagrVal_C)(const double* x, const double* u,
                               const int* hess_row, const int* hess_col,
                               double* hess_val, int* nodrv, int num_var,
                               int num_con, int num_hess, void* usrmem);

/* ---- Callbacks in the Fortran convention ----------------------------
 * Every argument by address in the same order; UsrMem is the registered
 * pointer itself; texts are blank-padded with their lengths appended as
 * 64-bit values after all other arguments. */
typedef int (*TVI_ReadMatrix_F)(double* lower, double* initial, double* upper,
                                int* var_status, int* row_type, double* rhs,
                                int* row_status, int* col_start, int* row_index,
                                double* value, int* nl_flag,
                                const int* num_var, const int* num_con,
                                const int* num_nz, void* usrmem);
/* Inputs such as mode arrive as addresses of constants and must be read through the pointer;
   error_count stays writable, as in the C form. */
typedef int (*TVI_FDEvalIni_F)(const double* x, const int* rows,
                               const int* mode, const int* num_rows,
                               const int* num_threads, const int* ignore_error,
                               int* error_count, const int* num_var,
                               void* usrmem);
/* Even row and thread are addresses here. A routine written for the C form would take such an
   address for the number itself, and the cast to TVI_Routine hides the mismatch from the compiler. */
typedef int (*TVI_FDEval_F)(const double* x, double* g, double* jac,
                            const int* row, const int* jac_cols,
                            const int* mode, const int* ignore_error,
                            int* error_count, const int* num_var,
                            const int* num_jac, const int* thread,
                            void* usrmem);
typedef int (*TVI_FDEvalEnd_F)(const int* ignore_error, int* error_count,
                               void* usrmem);
typedef int (*TVI_Status_F)(const int* model_status, const int* solver_status,
                            const int* iterations, const double* objective,
                            void* usrmem);
typedef int (*TVI_Solution_F)(const double* x_value, const double* x_marginal,
                              const int* x_basis, const int* x_status,
                              const double* row_value,
                              const double* row_marginal, const int* row_basis,
                              const int* row_status, const int* num_var,
                              const int* num_con, void* usrmem);
typedef int (*TVI_Message_F)(const int* screen_count, const int* doc_count,
                             const int* status_count, const int* lengths,
                             void* usrmem, const char* lines,
                             int64_t line_length);
typedef int (*TVI_Progress_F)(const int* num_int, const int* int_info,
                              const int* num_real, const double* real_info,
                              const double* x, void* usrmem);
/* The name buffer follows usrmem and has room for name_length characters. The host pads it with
   blanks instead of ending it with a NUL, and a longer name is cut. */
typedef int (*TVI_Option_F)(const int* call_number, double* real_value,
                            int* int_value, int* logical_value, void* usrmem,
                            char* name, int64_t name_length);
/* Carries two lengths: text_length counts the significant characters, while text_size is the full
   padded width of 80. Print only the first text_length characters, since no NUL marks the end. */
typedef int (*TVI_ErrMsg_F)(const int* row, const int* col,
                            const int* position, const int* text_length,
                            void* usrmem, const char* text,
                            int64_t text_size);
typedef int (*TVI_TriOrd_F)(const int* mode, const int* type,
                            const int* status, const int* row, const int* col,
                            const int* infbnd, const double* value,
                            const double* resid, void* usrmem);
typedef int (*TVI_FDInterval_F)(const double* x_low, const double* x_high,
                                double* g_low, double* g_high, double* jac_low,
                                double* jac_high, const int* row,
                                const int* jac_cols, const int* mode,
                                const double* infinity, const int* num_var,
                                const int* num_jac, void* usrmem);
typedef int (*TVI_2DDirIni_F)(const double* x, const double* dx,
                              const int* rows, const int* num_rows,
                              const int* num_threads, const int* new_point,
                              int* nodrv, const int* num_var, void* usrmem);
typedef int (*TVI_2DDir_F)(const double* x, const double* dx, double* d2g,
                           const int* row, const int* jac_cols, int* nodrv,
                           const int* num_var, const int* list_size,
                           const int* thread, void* usrmem);
typedef TVI_2DDirEnd_C TVI_2DDirEnd_F; /* one form for both conventions */
typedef int (*TVI_2DDirLagr_F)(const double* x, const double* dx,
                               const double* u, double* d2l,
                               const int* new_point, int* status_word,
                               const int* num_var, const int* num_con,
                               void* usrmem);
typedef int (*TVI_2DLagrSize_F)(int* nodrv, const int* num_var,
                                const int* num_con, int* num_hess,
                                const int* max_mem, void* usrmem);
typedef int (*TVI_2DLagrStr_F)(int* hess_row, int* hess_col, int* nodrv,
                               const int* num_var, const int* num_con,
                               const int* num_hess, void* usrmem);
typedef int (*TVI_2DLagrVal_F)(const double* x, const double* u,
                               const int* hess_row, const int* hess_col,
                               double* hess_val, int* nodrv,
                               const int* num_var, const int* num_con,
                               const int* num_hess, void* usrmem);

/* ---- Lifecycle -------------------------------------------------------- */
/* A null control vector counts as one with broken guards: every routine
 * that takes one returns 1 (TVIGET_MaxHeapUsed 1.0, TVIGET_MaxThreads -1). */
int TVIDEF_Size(void);
/* Takes the address of the host's pointer so that it can store the new vector there. Nonzero means
   failure, and the vector must then not be used. Pair each successful call with TVI_Free. */
int TVI_Create(int** cntvec);
int TVI_Free(int** cntvec);
int TVI_Finalize(void);
/* Takes the vector itself, not the address of a pointer, so the caller must already own storage of
   TVIDEF_Size() words. */
int TVIDEF_Ini(int* cntvec);
int TVIDEF_IniFort(int* cntvec);

/* ---- Integer setters: 0 ok, 1 broken guards, 2 value refused ---------- */
int TVIDEF_NumVar(int* cntvec, int value);
int TVIDEF_NumCon(int* cntvec, int value);
/* Counts every Jacobian entry, linear and nonlinear, and must agree with the last column start
   that ReadMatrix writes. */
int TVIDEF_NumNz(int* cntvec, int value);
/* Counts only the entries flagged in nl_flag, a subset of those in TVIDEF_NumNz. The system in
   square.c has 4 entries, 2 of them nonlinear. */
int TVIDEF_NumNlNz(int* cntvec, int value);
int TVIDEF_NumHess(int* cntvec, int value);
int TVIDEF_OptDir(int* cntvec, int value);
int TVIDEF_ObjCon(int* cntvec, int row);
int TVIDEF_ObjVar(int* cntvec, int var);
int TVIDEF_Base(int* cntvec, int value);
int TVIDEF_C(int* cntvec);
int TVIDEF_Fortran(int* cntvec);
int TVIDEF_ItLim(int* cntvec, int value);
int TVIDEF_ErrLim(int* cntvec, int value);
int TVIDEF_IniStat(int* cntvec, int value);
int TVIDEF_FVincLin(int* cntvec, int value);
int TVIDEF_FVforAll(int* cntvec, int value);
int TVIDEF_DebugFV(int* cntvec, int value);
int TVIDEF_MaxSup(int* cntvec, int value);
/* Used with value 1 for a system with as many equations as variables and no objective, as in
   square.c, where both counts are 2. */
int TVIDEF_Square(int* cntvec, int value);
int TVIDEF_EmptyRow(int* cntvec, int value);
int TVIDEF_EmptyCol(int* cntvec, int value);
int TVIDEF_Debug2D(int* cntvec, int value);
int TVIDEF_OptOrder(int* cntvec, int value);
int TVIDEF_DisCont(int* cntvec, int value);
int TVIDEF_StdOut(int* cntvec, int value);
int TVIDEF_ClearM(int* cntvec, int value);
int TVIDEF_ThreadS(int* cntvec, int value);
int TVIDEF_ThreadF(int* cntvec, int value);
int TVIDEF_Thread2D(int* cntvec, int value);
int TVIDEF_ThreadC(int* cntvec, int value);

/* ---- Real setters: value < 0 is refused; NaN and +inf are stored ------ */
int TVIDEF_ResLim(int* cntvec, double value);
/* The test is value < 0, so -1.0 and minus infinity are refused while -0.0 passes. NaN passes too,
   because every ordered comparison with it is false. */
int TVIDEF_HessFac(int* cntvec, double value);
int TVIDEF_ZeroNoise(int* cntvec, double value);
int TVIDEF_MaxHeap(int* cntvec, double value);

/* ---- Callback setters: a null routine unregisters the callback -------- */
int TVIDEF_ReadMatrix(int* cntvec, TVI_Routine routine);
/* The cast to TVI_Routine erases the parameter list, so the compiler cannot check a registration.
   The routine must have exactly the type listed above for its callback and for the convention in
   use, or its arguments are misread. */
int TVIDEF_FDEvalIni(int* cntvec, TVI_Routine routine);
int TVIDEF_FDEval(int* cntvec, TVI_Routine routine);
int TVIDEF_FDEvalEnd(int* cntvec, TVI_Routine routine);
int TVIDEF_Status(int* cntvec, TVI_Routine routine);
int TVIDEF_Solution(int* cntvec, TVI_Routine routine);
int TVIDEF_Message(int* cntvec, TVI_Routine routine);
int TVIDEF_Progress(int* cntvec, TVI_Routine routine);
int TVIDEF_Option(int* cntvec, TVI_Routine routine);
int TVIDEF_ErrMsg(int* cntvec, TVI_Routine routine);
int TVIDEF_TriOrd(int* cntvec, TVI_Routine routine);
int TVIDEF_FDInterval(int* cntvec, TVI_Routine routine);
int TVIDEF_2DDirIni(int* cntvec, TVI_Routine routine);
int TVIDEF_2DDir(int* cntvec, TVI_Routine routine);
int TVIDEF_2DDirEnd(int* cntvec, TVI_Routine routine);
int TVIDEF_2DDirLagr(int* cntvec, TVI_Routine routine);
int TVIDEF_2DLagrSize(int* cntvec, TVI_Routine routine);
int TVIDEF_2DLagrStr(int* cntvec, TVI_Routine routine);
int TVIDEF_2DLagrVal(int* cntvec, TVI_Routine routine);
/* Stores a data pointer that is handed back unchanged to each callback. The object behind it must
   stay alive until TVI_Solve returns, and its type is known only to the host. */
int TVIDEF_UsrMem(int* cntvec, void* usrmem);

/* Lower-case twins for hosts that call in the Fortran convention. */
int tvidef_readmatrix_(int* cntvec, TVI_Routine routine);
/* The trailing underscore and lower case follow the external names that common Fortran compilers
   generate. No length or extra address is needed, since the vector and the routine are already
   passed by address. */
int tvidef_fdevalini_(int* cntvec, TVI_Routine routine);
int tvidef_fdeval_(int* cntvec, TVI_Routine routine);
int tvidef_fdevalend_(int* cntvec, TVI_Routine routine);
int tvidef_status_(int* cntvec, TVI_Routine routine);
int tvidef_solution_(int* cntvec, TVI_Routine routine);
int tvidef_message_(int* cntvec, TVI_Routine routine);
int tvidef_progress_(int* cntvec, TVI_Routine routine);
int tvidef_option_(int* cntvec, TVI_Routine routine);
int tvidef_errmsg_(int* cntvec, TVI_Routine routine);
int tvidef_triord_(int* cntvec, TVI_Routine routine);
int tvidef_fdinterval_(int* cntvec, TVI_Routine routine);
int tvidef_2ddirini_(int* cntvec, TVI_Routine routine);
int tvidef_2ddir_(int* cntvec, TVI_Routine routine);
int tvidef_2ddirend_(int* cntvec, TVI_Routine routine);
int tvidef_2ddirlagr_(int* cntvec, TVI_Routine routine);
int tvidef_2dlagrsize_(int* cntvec, TVI_Routine routine);
int tvidef_2dlagrstr_(int* cntvec, TVI_Routine routine);
int tvidef_2dlagrval_(int* cntvec, TVI_Routine routine);
/* A Fortran caller passes its variable by reference, so what is registered is the address of that
   variable, which must outlive the solve. */
int tvidef_usrmem_(int* cntvec, void* usrmem);

/* ---- Option file ------------------------------------------------------ */
/* name: `length` characters, not terminated; at most 256 are kept. */
int tvidef_optfile_(int* cntvec, const char* name, int64_t length);
/* name: NUL-terminated (null = empty); trailing blanks are dropped. */
int TVIDEF_Optfile(int* cntvec, const char* name);

/* ---- Getters ----------------------------------------------------------- */
int TVIGET_RangeErrors(const int* cntvec);
double TVIGET_MaxHeapUsed(const int* cntvec);
int TVIGET_MaxThreads(const int* cntvec);
/* Needs no control vector, so a host can check the library before creating one. The three parts
   come back through the pointers. */
int TVIGET_Version(int* major, int* minor, int* patch);

/* ---- Solve --------------------------------------------------------------
 * Returns 0 when the solution was delivered, 1 for a broken control vector,
 * 2 when a setter refused a value, otherwise the solve's return code. */
int TVI_Solve(int* cntvec);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_H */
