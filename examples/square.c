/*
 * Square system: x^2 + y^2 = 5 and x - y = 1 with 0 <= x, y <= 10, solved
 * from (1.5, 0.2); the answer is x = 2, y = 1 (model status 16, solver
 * status 1).
 *
 * The host declares the system square, gives no objective, and prints the
 * status and the solution it receives.
 */
#include <stdio.h>

#include "talvex.h"

/* The solution the solve delivered. */
struct answer {
  int delivered;
  int model_status, solver_status;
  double x[2];
};

/* Fills the whole model through the caller's arrays. The Jacobian goes in column by column with
   rows counted from 0, so the row called 1 in the comments is index 0 here. */
static int read_matrix(double* lower, double* initial, double* upper,
                       int* var_status, int* row_type, double* rhs,
                       int* row_status, int* col_start, int* row_index,
                       double* value, int* nl_flag, int num_var, int num_con,
                       int num_nz, void* usrmem) {
  int j;
  (void)num_var; (void)num_con; (void)num_nz; (void)usrmem;
  for (j = 0; j < 2; ++j) {
    lower[j] = 0.0;
    upper[j] = 10.0;
    var_status[j] = 0;
    row_type[j] = 0; /* = */
    row_status[j] = 0;
  }
  initial[0] = 1.5;
  initial[1] = 0.2;
  rhs[0] = 5.0;
  rhs[1] = 1.0;
  /* column x: rows 1 (nonlinear) and 2; column y: rows 1 (nonlinear) and 2 */
  col_start[0] = 0;
  /* Column j owns entries col_start[j] up to col_start[j+1] - 1: x has 0 and 1, y has 2 and 3. The
     closing start, 4, must equal the count given to TVIDEF_NumNz. */
  col_start[1] = 2;
  col_start[2] = 4;
  /* A flag of 1 marks an entry whose derivative varies and comes from fdeval, so 0.0 is only a
     placeholder. The two flagged entries match TVIDEF_NumNlNz. */
  row_index[0] = 0; value[0] = 0.0; nl_flag[0] = 1;
  row_index[1] = 1; value[1] = 1.0; nl_flag[1] = 0;
  row_index[2] = 0; value[2] = 0.0; nl_flag[2] = 1;
  row_index[3] = 1; value[3] = -1.0; nl_flag[3] = 0;
  return 0;
}

/* The nonlinear part of row 1, x^2 + y^2, and its derivatives. */
static int fdeval(const double* x, double* g, double* jac, int row,
                  const int* jac_cols, int mode, int ignore_error,
                  int* error_count, int num_var, int num_jac, int thread,
                  void* usrmem) {
  (void)jac_cols; (void)ignore_error; (void)error_count; (void)num_var;
  (void)num_jac; (void)thread; (void)usrmem;
  /* Row index 1, x - y, is fully described by its constant coefficients 1 and -1. */
  if (row != 0) return 0;
  /* The mode is tested bit by bit, so 3 would ask for value and derivatives together. At the
     starting point the value is 2.25 + 0.04 = 2.29. */
  if (mode & 1) *g = x[0] * x[0] + x[1] * x[1];
  if (mode & 2) {
    /* Derivatives are stored by variable number, not by position in jac_cols; at (1.5, 0.2) they
       are 3.0 and 0.4. */
    jac[0] = 2.0 * x[0];
    jac[1] = 2.0 * x[1];
  }
  return 0;
}

static int status(int model_status, int solver_status, int iterations,
                  double objective, void* usrmem) {
  struct answer* a = (struct answer*)usrmem;
  (void)objective;
  a->model_status = model_status;
  a->solver_status = solver_status;
  printf("[status] model status %d, solver status %d, %d iterations\n",
         model_status, solver_status, iterations);
  return 0;
}

static int solution(const double* x, const double* xm, const int* xb,
                    const int* xs, const double* g, const double* gm,
                    const int* gb, const int* gs, int num_var, int num_con,
                    void* usrmem) {
  struct answer* a = (struct answer*)usrmem;
  (void)xm; (void)xb; (void)xs; (void)g; (void)gm; (void)gb; (void)gs;
  (void)num_var; (void)num_con;
  /* The flag lets main tell a delivered point from the zeros it started with. The values are
     copied because main prints them after the solve has returned. */
  a->delivered = 1;
  a->x[0] = x[0];
  a->x[1] = x[1];
  return 0;
}

static int message(int screen, int doc, int stat, char** lines, void* usrmem) {
  int k;
  (void)doc; (void)stat; (void)usrmem;
  /* A negative count, as in a flush request, prints nothing. */
  for (k = 0; k < screen; ++k) printf("%s\n", lines[k]);
  return 0;
}

static int errmsg(int row, int col, int pos, const char* text, void* usrmem) {
  (void)usrmem;
  printf("[errmsg] row %d col %d position %d: %s\n", row, col, pos, text);
  return 0;
}

int main(void) {
  int* cv = NULL;
  int rc;
  struct answer a = {0, 0, 0, {0.0, 0.0}};
  if (TVI_Create(&cv) != 0) {
    fprintf(stderr, "could not create a control vector\n");
    return 1;
  }
  TVIDEF_NumVar(cv, 2);
  TVIDEF_NumCon(cv, 2);
  TVIDEF_NumNz(cv, 4);
  TVIDEF_NumNlNz(cv, 2);
  TVIDEF_Square(cv, 1);
  TVIDEF_ReadMatrix(cv, (TVI_Routine)read_matrix);
  TVIDEF_FDEval(cv, (TVI_Routine)fdeval);
  TVIDEF_Status(cv, (TVI_Routine)status);
  TVIDEF_Solution(cv, (TVI_Routine)solution);
  TVIDEF_Message(cv, (TVI_Routine)message);
  TVIDEF_ErrMsg(cv, (TVI_Routine)errmsg);
  /* The struct lives on main's stack, outside the control vector, so it outlasts the solve and can
     still be read after TVI_Free. */
  TVIDEF_UsrMem(cv, &a);
  rc = TVI_Solve(cv);
  TVI_Free(&cv);
  if (!a.delivered) {
    printf("[square] TVI_Solve returned %d; no solution was delivered\n", rc);
    return 1;
  }
  printf("x = %.6f, y = %.6f\n", a.x[0], a.x[1]);
  return a.model_status == 16 && a.solver_status == 1 ? 0 : 1;
}
