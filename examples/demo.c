/*
 * Demo host: minimise x1^2 + x2 subject to x1 + x2 >= 1, -10 <= x1, x2 <= 10;
 * the answer is x1 = 0.5, x2 = 0.5, objective 0.75.
 *
 * It sets the model up through the C interface (row 1 is the constraint,
 * row 2 the free objective row x1^2 + x2) and solves it from x = (1, 1).
 * It prints the model and the expected answer, then the solver's log (each
 * line behind "  | "), then what its own callbacks saw, and finally compares
 * the delivered answer with the expected one; it returns 0 when they agree.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "talvex.h"

/* What the callbacks saw: the answer the solve delivered and counts of the
 * evaluation and progress calls, printed apart from the solver's log. */
struct answer {
  int delivered;
  int model_status, solver_status, iterations;
  double x[2];
  double row[2];
  double objective;
  int value_calls, derivative_calls, progress_calls;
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
  struct answer* a = (struct answer*)usrmem;
  (void)jac_cols; (void)ignore_error; (void)error_count; (void)num_var;
  (void)num_jac; (void)thread;
  if (row != 1) return 0;
  /* Evaluations run on one thread (ThreadF 1): no lock needed. */
  if (mode == 1) {
    *g = x[0] * x[0];
    ++a->value_calls;
  } else {
    jac[0] = 2.0 * x[0];
    ++a->derivative_calls;
  }
  return 0;
}

static int progress(int num_int, const int* int_info, int num_real,
                    const double* real_info, const double* x, void* usrmem) {
  (void)num_int; (void)num_real; (void)int_info; (void)real_info; (void)x;
  ++((struct answer*)usrmem)->progress_calls;
  return 0;
}

static int status(int model_status, int solver_status, int iterations,
                  double objective, void* usrmem) {
  struct answer* a = (struct answer*)usrmem;
  a->model_status = model_status;
  a->solver_status = solver_status;
  a->iterations = iterations;
  a->objective = objective;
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
  for (j = 0; j < num_var && j < 2; ++j) a->x[j] = x[j];
  for (j = 0; j < num_con && j < 2; ++j) a->row[j] = g[j];
  return 0;
}

/* Lines 1..screen of each hand-over are meant for the screen. */
static int message(int screen, int doc, int stat, char** lines, void* usrmem) {
  int k;
  (void)doc; (void)stat; (void)usrmem;
  for (k = 0; k < screen; ++k) printf("  | %s\n", lines[k]);
  return 0;
}

static int errmsg(int row, int col, int pos, const char* text, void* usrmem) {
  (void)usrmem;
  printf("[errmsg] row %d col %d position %d: %s\n", row, col, pos, text);
  return 0;
}

int main(void) {
  int* cv = NULL;
  int rc, agree;
  struct answer a;
  /* Typed pointers first: a callback with a wrong signature fails here. */
  TVI_ReadMatrix_C read_matrix_cb = read_matrix;
  TVI_FDEval_C fdeval_cb = fdeval;
  TVI_Status_C status_cb = status;
  TVI_Solution_C solution_cb = solution;
  TVI_Message_C message_cb = message;
  TVI_ErrMsg_C errmsg_cb = errmsg;
  TVI_Progress_C progress_cb = progress;

  memset(&a, 0, sizeof a);
  printf("Model:    minimise x1^2 + x2\n"
         "          subject to x1 + x2 >= 1, -10 <= x1, x2 <= 10, "
         "from x = (1, 1)\n"
         "Expected: x1 = 0.5, x2 = 0.5, objective 0.75 "
         "(model status 2, solver status 1)\n\nSolver log:\n");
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
  TVIDEF_ReadMatrix(cv, (TVI_Routine)read_matrix_cb);
  TVIDEF_FDEval(cv, (TVI_Routine)fdeval_cb);
  TVIDEF_Status(cv, (TVI_Routine)status_cb);
  TVIDEF_Solution(cv, (TVI_Routine)solution_cb);
  TVIDEF_Message(cv, (TVI_Routine)message_cb);
  TVIDEF_ErrMsg(cv, (TVI_Routine)errmsg_cb);
  TVIDEF_Progress(cv, (TVI_Routine)progress_cb);
  TVIDEF_ThreadF(cv, 1); /* evaluations on one thread: plain counters */
  TVIDEF_UsrMem(cv, &a);
  rc = TVI_Solve(cv);
  printf("\nThe host's callbacks saw: %d value and %d derivative evaluations "
         "of the nonlinear row, %d progress reports\n", a.value_calls,
         a.derivative_calls, a.progress_calls);
  printf("TVI_Solve returned %d; peak memory %.3f MB\n", rc,
         TVIGET_MaxHeapUsed(cv));
  TVI_Free(&cv);
  if (!a.delivered) {
    printf("No solution was delivered.\n");
    return 1;
  }
  printf("Delivered: x1 = %.4f, x2 = %.4f, objective %.4f "
         "(model status %d, solver status %d, %d iterations); "
         "row 1 = %.4f\n", a.x[0], a.x[1], a.objective, a.model_status,
         a.solver_status, a.iterations, a.row[0]);
  agree = rc == 0 && a.model_status == 2 && a.solver_status == 1 &&
          fabs(a.x[0] - 0.5) < 1e-6 && fabs(a.x[1] - 0.5) < 1e-6 &&
          fabs(a.objective - 0.75) < 1e-6;
  printf("The delivered answer %s the expected one.\n",
         agree ? "agrees with" : "DIFFERS from");
  return agree ? 0 : 1;
}
