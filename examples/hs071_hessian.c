/*
 * HS071 with the Hessian of the Lagrangian: minimise x1 x4 (x1 + x2 + x3) + x3
 *   subject to x1 x2 x3 x4 >= 25, x1^2 + x2^2 + x3^2 + x4^2 = 40,
 *   1 <= x1..x4 <= 5, from x = (1, 5, 5, 1).
 * Expected: model status 2 (locally optimal), solver status 1, objective
 * 17.0140173, x = (1, 4.7429996, 3.8211500, 1.3794083); row marginals
 * (df/drhs) 0.5522937 and -0.1614686; x1 at its lower bound (basis status 0)
 * with marginal 1.0878712; the objective row's marginal 0; 2DLagrSize and
 * 2DLagrStr called once, 2DLagrVal at least once.
 *
 * The host of examples/hs071.c plus the second derivatives as
 * docs/HOST_GUIDE.md describes them: 2DLagrSize gives the number of
 * elements of the lower triangle (10), 2DLagrStr their rows and columns
 * (sorted by column, rows increasing within a column), 2DLagrVal the
 * values of sum over all rows i (the objective row included) of
 * u[i] times the second derivatives of row i, with the multipliers u as
 * given. It prints what it receives, compares it with the answer above and
 * returns 0 only when they agree.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "talvex.h"

/* What the callbacks received. */
struct result {
  int model_status, solver_status, delivered;
  double objective;
  double x[4], x_marginal[4], row_value[3], row_marginal[3];
  int x_basis[4], row_basis[3];
  int size_calls, str_calls, val_calls;
};

/* Row 0: x1 x2 x3 x4 (>= 25); row 1: sum of squares (= 40); row 2: the
 * free objective row. Every Jacobian entry is nonlinear. */
static int read_matrix(double* lower, double* initial, double* upper,
                       int* var_status, int* row_type, double* rhs,
                       int* row_status, int* col_start, int* row_index,
                       double* value, int* nl_flag, int num_var, int num_con,
                       int num_nz, void* usrmem) {
  static const double start[4] = {1.0, 5.0, 5.0, 1.0};
  int j, i, k = 0;
  (void)num_nz;
  (void)usrmem;
  for (j = 0; j < num_var; ++j) {
    lower[j] = 1.0;
    upper[j] = 5.0;
    initial[j] = start[j];
    var_status[j] = 0;
  }
  row_type[0] = 1; /* >= */
  rhs[0] = 25.0;
  row_type[1] = 0; /* = */
  rhs[1] = 40.0;
  row_type[2] = 3; /* free: the objective */
  rhs[2] = 0.0;
  for (i = 0; i < num_con; ++i) row_status[i] = 0;
  for (j = 0; j < num_var; ++j) { /* column j: rows 0, 1, 2 */
    col_start[j] = k;
    for (i = 0; i < 3; ++i, ++k) {
      row_index[k] = i;
      value[k] = 0.0; /* nonlinear entries: the value is not used */
      nl_flag[k] = 1;
    }
  }
  col_start[num_var] = k;
  return 0;
}

/* Mode 1: the row's value into *g; mode 2: the derivatives of the listed
 * nonlinear columns into jac[column]. */
static int fdeval(const double* x, double* g, double* jac, int row,
                  const int* jac_cols, int mode, int ignore_error,
                  int* error_count, int num_var, int num_jac, int thread,
                  void* usrmem) {
  double d[4];
  int k;
  (void)ignore_error;
  (void)error_count;
  (void)num_var;
  (void)thread;
  (void)usrmem;
  if (row == 0) {
    if (mode == 1) *g = x[0] * x[1] * x[2] * x[3];
    d[0] = x[1] * x[2] * x[3];
    d[1] = x[0] * x[2] * x[3];
    d[2] = x[0] * x[1] * x[3];
    d[3] = x[0] * x[1] * x[2];
  } else if (row == 1) {
    if (mode == 1) *g = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    for (k = 0; k < 4; ++k) d[k] = 2.0 * x[k];
  } else {
    if (mode == 1) *g = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    d[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    d[1] = x[0] * x[3];
    d[2] = x[0] * x[3] + 1.0;
    d[3] = x[0] * (x[0] + x[1] + x[2]);
  }
  if (mode == 2)
    for (k = 0; k < num_jac; ++k) jac[jac_cols[k]] = d[jac_cols[k]];
  return 0;
}

/* Second derivative of the nonlinear part of row `row` with respect to
 * x[i] and x[j]. */
static double row_hessian(int row, int i, int j, const double* x) {
  int k, t;
  double v;
  if (i < j) {
    t = i;
    i = j;
    j = t;
  }
  if (row == 0) { /* x1 x2 x3 x4: the product of the two other variables */
    if (i == j) return 0.0;
    v = 1.0;
    for (k = 0; k < 4; ++k)
      if (k != i && k != j) v *= x[k];
    return v;
  }
  if (row == 1) return i == j ? 2.0 : 0.0; /* sum of squares */
  /* the objective x1 x4 (x1 + x2 + x3) + x3 */
  if (i == 0 && j == 0) return 2.0 * x[3];
  if (i == 3 && j == 0) return 2.0 * x[0] + x[1] + x[2];
  if (j == 0) return i == 3 ? 0.0 : x[3]; /* (2,1), (3,1) */
  if (i == 3) return x[0];                /* (4,2), (4,3) */
  return 0.0;
}

/* The number of elements of the lower triangle: all 10 of a 4 x 4 matrix.
 * max_mem > 0 is the most the solver will take; 0 means no limit. */
static int lagr_size(int* nodrv, int num_var, int num_con, int* num_hess,
                     int max_mem, void* usrmem) {
  struct result* r = (struct result*)usrmem;
  (void)num_var;
  (void)num_con;
  ++r->size_calls;
  *num_hess = 10;
  *nodrv = max_mem > 0 && max_mem < 10; /* too large: go on without it */
  return 0;
}

/* Rows and columns of the lower triangle, column by column, rows
 * increasing within a column (0-based: the index base of the host). */
static int lagr_str(int* hess_row, int* hess_col, int* nodrv, int num_var,
                    int num_con, int num_hess, void* usrmem) {
  struct result* r = (struct result*)usrmem;
  int i, j, k = 0;
  (void)num_con;
  (void)num_hess;
  ++r->str_calls;
  for (j = 0; j < num_var; ++j)
    for (i = j; i < num_var; ++i, ++k) {
      hess_row[k] = i;
      hess_col[k] = j;
    }
  *nodrv = 0;
  return 0;
}

/* Values at x: sum over every row of u[row] times its second derivatives. */
static int lagr_val(const double* x, const double* u, const int* hess_row,
                    const int* hess_col, double* hess_val, int* nodrv,
                    int num_var, int num_con, int num_hess, void* usrmem) {
  struct result* r = (struct result*)usrmem;
  int k, i;
  (void)num_var;
  ++r->val_calls;
  for (k = 0; k < num_hess; ++k) {
    hess_val[k] = 0.0;
    for (i = 0; i < num_con; ++i)
      hess_val[k] += u[i] * row_hessian(i, hess_row[k], hess_col[k], x);
  }
  *nodrv = 0;
  return 0;
}

static int status(int model_status, int solver_status, int iterations,
                  double objective, void* usrmem) {
  struct result* r = (struct result*)usrmem;
  r->model_status = model_status;
  r->solver_status = solver_status;
  r->objective = objective;
  printf(
      "[hs071_hessian] status: model %d, solver %d, %d iterations, objective "
      "%.7f\n",
      model_status, solver_status, iterations, objective);
  return 0;
}

static int solution(const double* x, const double* xm, const int* xb,
                    const int* xs, const double* g, const double* gm,
                    const int* gb, const int* gs, int num_var, int num_con,
                    void* usrmem) {
  struct result* r = (struct result*)usrmem;
  int j;
  (void)xs;
  (void)gs;
  for (j = 0; j < num_var; ++j) {
    r->x[j] = x[j];
    r->x_marginal[j] = xm[j];
    r->x_basis[j] = xb[j];
    printf("[hs071_hessian] x%d = %.7f  marginal %.7f  basis %d\n", j + 1, x[j],
           xm[j], xb[j]);
  }
  for (j = 0; j < num_con; ++j) {
    r->row_value[j] = g[j];
    r->row_marginal[j] = gm[j];
    r->row_basis[j] = gb[j];
    printf("[hs071_hessian] row %d = %.7f  marginal %.7f  basis %d\n", j + 1,
           g[j], gm[j], gb[j]);
  }
  r->delivered = 1;
  return 0;
}

/* The solver's log: lines 0..screen-1 of each hand-over go to the screen. */
static int message(int screen, int doc, int stat, char** lines, void* usrmem) {
  int k;
  (void)doc;
  (void)stat;
  (void)usrmem;
  for (k = 0; k < screen; ++k) printf("%s\n", lines[k]);
  return 0;
}

static int errmsg(int row, int col, int pos, const char* text, void* usrmem) {
  (void)usrmem;
  printf("[hs071_hessian] input error at row %d, column %d, position %d: %s\n",
         row, col, pos, text);
  return 0;
}

/* Prints one comparison and counts a disagreement. */
static int check(const char* what, double got, double want, double tol) {
  int ok = fabs(got - want) <= tol;
  printf("[hs071_hessian] %-22s %14.7f  expected %14.7f  %s\n", what, got, want,
         ok ? "ok" : "DIFFERS");
  return ok ? 0 : 1;
}

int main(void) {
  static const double x_star[4] = {1.0, 4.7429996, 3.8211500, 1.3794083};
  struct result r;
  int* cv = NULL;
  int rc, bad = 0, j;
  /* Typed pointers first: a callback with a wrong signature fails here. */
  TVI_ReadMatrix_C read_matrix_cb = read_matrix;
  TVI_FDEval_C fdeval_cb = fdeval;
  TVI_Status_C status_cb = status;
  TVI_Solution_C solution_cb = solution;
  TVI_Message_C message_cb = message;
  TVI_ErrMsg_C errmsg_cb = errmsg;
  TVI_2DLagrSize_C lagr_size_cb = lagr_size;
  TVI_2DLagrStr_C lagr_str_cb = lagr_str;
  TVI_2DLagrVal_C lagr_val_cb = lagr_val;

  memset(&r, 0, sizeof r);
  if (TVI_Create(&cv) != 0) return 1; /* base 0, C convention */
  TVIDEF_NumVar(cv, 4);
  TVIDEF_NumCon(cv, 3);
  TVIDEF_NumNz(cv, 12);
  TVIDEF_NumNlNz(cv, 12);
  TVIDEF_ObjCon(cv, 2);
  TVIDEF_OptDir(cv, -1);
  TVIDEF_ReadMatrix(cv, (TVI_Routine)read_matrix_cb);
  TVIDEF_FDEval(cv, (TVI_Routine)fdeval_cb);
  TVIDEF_Status(cv, (TVI_Routine)status_cb);
  TVIDEF_Solution(cv, (TVI_Routine)solution_cb);
  TVIDEF_Message(cv, (TVI_Routine)message_cb);
  TVIDEF_ErrMsg(cv, (TVI_Routine)errmsg_cb);
  TVIDEF_2DLagrSize(cv, (TVI_Routine)lagr_size_cb);
  TVIDEF_2DLagrStr(cv, (TVI_Routine)lagr_str_cb);
  TVIDEF_2DLagrVal(cv, (TVI_Routine)lagr_val_cb);
  TVIDEF_UsrMem(cv, &r);
  rc = TVI_Solve(cv);
  TVI_Free(&cv);

  printf("[hs071_hessian] TVI_Solve returned %d\n", rc);
  if (rc != 0 || !r.delivered) return 1;
  bad += r.model_status != 2 || r.solver_status != 1;
  bad += check("objective", r.objective, 17.0140173, 1e-6);
  for (j = 0; j < 4; ++j) bad += check("x", r.x[j], x_star[j], 1e-5);
  bad += check("row 1 marginal", r.row_marginal[0], 0.5522937, 1e-5);
  bad += check("row 2 marginal", r.row_marginal[1], -0.1614686, 1e-5);
  bad += check("objective row marginal", r.row_marginal[2], 0.0, 0.0);
  bad += check("x1 marginal", r.x_marginal[0], 1.0878712, 1e-5);
  bad += r.x_basis[0] != 0; /* at its lower bound */
  printf("[hs071_hessian] 2DLagrSize %d, 2DLagrStr %d, 2DLagrVal %d calls\n",
         r.size_calls, r.str_calls, r.val_calls);
  bad += r.size_calls != 1 || r.str_calls != 1 || r.val_calls < 1;
  printf("[hs071_hessian] %s\n",
         bad ? "the solution DIFFERS from the expected answer"
             : "the solution agrees with the expected answer");
  return bad ? 1 : 0;
}
