/*
 * Demo host: minimise x1^2 + x2 subject to x1 + x2 >= 1, -10 <= x1, x2 <= 10;
 * the answer is x1 = 0.5, x2 = 0.5, objective 0.75.
 *
 * It sets the model up through the C interface (row 1 is the constraint,
 * row 2 the free objective row x1^2 + x2), solves it from x = (1, 1) and
 * prints the screen lines, the status and the solution it receives, then
 * the answer in the form of the line above.
 */
#include <stdio.h>
#include <string.h>

#include "talvex.h"

/* The answer the solve delivered: x1, x2 and the objective. */
struct answer {
  int delivered;
  double x[2];
  double objective;
};

static int read_matrix(double* lower, double* initial, double* upper,
                       int* var_status, int* row_type, double* rhs,
                       int* row_status, int* col_start, int* row_index,
                       double* value, int* nl_flag, int num_var, int num_con,
                       int num_nz, void* usrmem) {
  int j;
  (void)usrmem;
  (void)num_nz;
  for (j = 0; j < num_var; ++j) {
    lower[j] = -10.0;
    upper[j] = 10.0;
    initial[j] = 1.0;
    var_status[j] = 0;
  }
  row_type[0] = 1; /* >= */
  rhs[0] = 1.0;
  row_type[1] = 3; /* free objective row */
  rhs[1] = 0.0;
  for (j = 0; j < num_con; ++j) row_status[j] = 0;
  /* column 1: rows 1 and 2 (nonlinear in row 2); column 2: rows 1 and 2 */
  col_start[0] = 0;
  col_start[1] = 2;
  col_start[2] = 4;
  row_index[0] = 0; value[0] = 1.0; nl_flag[0] = 0;
  row_index[1] = 1; value[1] = 0.0; nl_flag[1] = 1;
  row_index[2] = 0; value[2] = 1.0; nl_flag[2] = 0;
  row_index[3] = 1; value[3] = 1.0; nl_flag[3] = 0;
  return 0;
}

static int fdeval(const double* x, double* g, double* jac, int row,
                  const int* jac_cols, int mode, int ignore_error,
                  int* error_count, int num_var, int num_jac, int thread,
                  void* usrmem) {
  (void)jac_cols; (void)ignore_error; (void)error_count; (void)num_var;
  (void)thread; (void)usrmem;
  if (row != 1) return 0;
  if (mode & 1) *g = x[0] * x[0];
  if (mode & 2) jac[0] = 2.0 * x[0];
  if (mode == 1) {
    printf("[fdeval] row %d at x = (%g, %g): value %g\n", row + 1, x[0], x[1],
           *g);
  } else {
    printf("[fdeval] row %d at x = (%g, %g): %d derivative(s), d/dx1 = %g\n",
           row + 1, x[0], x[1], num_jac, jac[0]);
  }
  return 0;
}

static int progress(int num_int, const int* int_info, int num_real,
                    const double* real_info, const double* x, void* usrmem) {
  (void)num_int; (void)num_real; (void)usrmem;
  printf("[progress] iteration %d, phase %d, sum of absolute residuals %g "
         "at x = (%g, %g)\n", int_info[0], int_info[1], real_info[0], x[0],
         x[1]);
  return 0;
}

static int status(int model_status, int solver_status, int iterations,
                  double objective, void* usrmem) {
  ((struct answer*)usrmem)->objective = objective;
  printf("[status] model status %d, solver status %d, %d iterations, "
         "objective %g\n", model_status, solver_status, iterations, objective);
  return 0;
}

static int solution(const double* x, const double* xm, const int* xb,
                    const int* xs, const double* g, const double* gm,
                    const int* gb, const int* gs, int num_var, int num_con,
                    void* usrmem) {
  int j;
  struct answer* a = (struct answer*)usrmem;
  (void)xm; (void)xb; (void)xs; (void)gm; (void)gb; (void)gs;
  a->delivered = 1;
  a->x[0] = x[0];
  a->x[1] = x[1];
  for (j = 0; j < num_var; ++j) printf("[solution] x%d = %g\n", j + 1, x[j]);
  for (j = 0; j < num_con; ++j) printf("[solution] row %d = %g\n", j + 1, g[j]);
  return 0;
}

/* Lines 1..screen of each hand-over are meant for the screen. */
static int message(int screen, int doc, int stat, char** lines, void* usrmem) {
  int k;
  (void)doc; (void)stat; (void)usrmem;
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
  struct answer a = {0, {0.0, 0.0}, 0.0};
  if (TVI_Create(&cv) != 0) {
    fprintf(stderr, "could not create a control vector\n");
    return 1;
  }
  TVIDEF_NumVar(cv, 2);
  TVIDEF_NumCon(cv, 2);
  TVIDEF_NumNz(cv, 4);
  TVIDEF_NumNlNz(cv, 1);
  TVIDEF_OptDir(cv, -1);
  TVIDEF_ObjCon(cv, 1);
  TVIDEF_ReadMatrix(cv, (TVI_Routine)read_matrix);
  TVIDEF_FDEval(cv, (TVI_Routine)fdeval);
  TVIDEF_Status(cv, (TVI_Routine)status);
  TVIDEF_Solution(cv, (TVI_Routine)solution);
  TVIDEF_Message(cv, (TVI_Routine)message);
  TVIDEF_ErrMsg(cv, (TVI_Routine)errmsg);
  TVIDEF_Progress(cv, (TVI_Routine)progress);
  TVIDEF_UsrMem(cv, &a);
  rc = TVI_Solve(cv);
  printf("[demo] TVI_Solve returned %d; peak memory %.3f MB\n", rc,
         TVIGET_MaxHeapUsed(cv));
  TVI_Free(&cv);
  if (!a.delivered) {
    printf("[demo] no solution was delivered\n");
    return 1;
  }
  printf("x1 = %.4f, x2 = %.4f, objective %.4f\n", a.x[0], a.x[1],
         a.objective);
  return 0;
}
