/* The public header from plain C11: every exported routine is called once
 * on a fresh control vector and the basic results are checked. */
#include <stdio.h>

#include "talvex.h"

/* Calls the exported routines of talvex.h from a C translation unit, so the header must compile as
   C and the symbols must link without C++ name mangling. One control vector is created, given
   accepted values by every setter, queried, then handed one refused value before the solve, and
   freed at the end. That refusal must stay behind the check that no range error is recorded,
   because the error persists and decides what TVI_Solve returns. Failed checks are counted in a
   shared counter, which becomes the exit status. */
static int failures = 0;

/* The do/while (0) makes the macro one statement, so it can stand in an unbraced if. A failed
   check is printed and counted but does not stop the run. The condition is evaluated once, which
   matters because the calls under test are made inside it; #cond only turns it into text. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static int dummy(void) { return 0; }

int main(void) {
  int* cv = NULL;
  int major, minor, patch;
  /* Any function serves as the callback, as the setters only store its address and the one solve
     below is refused before a callback could run. */
  TVI_Routine r = (TVI_Routine)dummy;
  CHECK(TVIDEF_Size() == 174);
  CHECK(TVI_Create(&cv) == 0 && cv != NULL);
  CHECK(TVIDEF_Ini(cv) == 0);
  /* Selects base 1 and the Fortran convention; the TVIDEF_Base and TVIDEF_C calls below set both
     back to 0. */
  CHECK(TVIDEF_IniFort(cv) == 0);
  CHECK(TVIDEF_NumVar(cv, 1) == 0);
  CHECK(TVIDEF_NumCon(cv, 1) == 0);
  CHECK(TVIDEF_NumNz(cv, 1) == 0);
  CHECK(TVIDEF_NumNlNz(cv, 0) == 0);
  CHECK(TVIDEF_NumHess(cv, 0) == 0);
  CHECK(TVIDEF_OptDir(cv, 1) == 0);
  CHECK(TVIDEF_ObjCon(cv, 0) == 0);
  CHECK(TVIDEF_ObjVar(cv, 0) == 0);
  CHECK(TVIDEF_Base(cv, 0) == 0);
  CHECK(TVIDEF_Fortran(cv) == 0);
  CHECK(TVIDEF_C(cv) == 0);
  CHECK(TVIDEF_ItLim(cv, 10) == 0);
  CHECK(TVIDEF_ErrLim(cv, 0) == 0);
  CHECK(TVIDEF_IniStat(cv, 0) == 0);
  CHECK(TVIDEF_FVincLin(cv, 0) == 0);
  CHECK(TVIDEF_FVforAll(cv, 0) == 0);
  CHECK(TVIDEF_DebugFV(cv, 0) == 0);
  CHECK(TVIDEF_MaxSup(cv, -1) == 0);
  CHECK(TVIDEF_Square(cv, 0) == 0);
  CHECK(TVIDEF_EmptyRow(cv, 0) == 0);
  CHECK(TVIDEF_EmptyCol(cv, 0) == 0);
  CHECK(TVIDEF_Debug2D(cv, 0) == 0);
  CHECK(TVIDEF_OptOrder(cv, 0) == 0);
  CHECK(TVIDEF_DisCont(cv, 0) == 0);
  CHECK(TVIDEF_StdOut(cv, 0) == 0);
  CHECK(TVIDEF_ClearM(cv, 0) == 0);
  CHECK(TVIDEF_ThreadS(cv, 1) == 0);
  CHECK(TVIDEF_ThreadF(cv, 0) == 0);
  CHECK(TVIDEF_Thread2D(cv, 0) == 0);
  CHECK(TVIDEF_ThreadC(cv, 0) == 0);
  CHECK(TVIDEF_ResLim(cv, 10.0) == 0);
  CHECK(TVIDEF_HessFac(cv, 0.0) == 0);
  CHECK(TVIDEF_ZeroNoise(cv, 0.0) == 0);
  CHECK(TVIDEF_MaxHeap(cv, 0.0) == 0);
  /* The lower-case twin with the trailing underscore runs only if the first call returned 0, so
     one failure message stands for the pair. */
  CHECK(TVIDEF_ReadMatrix(cv, r) == 0 && tvidef_readmatrix_(cv, r) == 0);
  CHECK(TVIDEF_FDEvalIni(cv, r) == 0 && tvidef_fdevalini_(cv, r) == 0);
  CHECK(TVIDEF_FDEval(cv, r) == 0 && tvidef_fdeval_(cv, r) == 0);
  CHECK(TVIDEF_FDEvalEnd(cv, r) == 0 && tvidef_fdevalend_(cv, r) == 0);
  CHECK(TVIDEF_Status(cv, r) == 0 && tvidef_status_(cv, r) == 0);
  CHECK(TVIDEF_Solution(cv, r) == 0 && tvidef_solution_(cv, r) == 0);
  CHECK(TVIDEF_Message(cv, r) == 0 && tvidef_message_(cv, r) == 0);
  CHECK(TVIDEF_Progress(cv, r) == 0 && tvidef_progress_(cv, r) == 0);
  CHECK(TVIDEF_Option(cv, r) == 0 && tvidef_option_(cv, r) == 0);
  CHECK(TVIDEF_ErrMsg(cv, r) == 0 && tvidef_errmsg_(cv, r) == 0);
  CHECK(TVIDEF_TriOrd(cv, r) == 0 && tvidef_triord_(cv, r) == 0);
  CHECK(TVIDEF_FDInterval(cv, r) == 0 && tvidef_fdinterval_(cv, r) == 0);
  CHECK(TVIDEF_2DDirIni(cv, r) == 0 && tvidef_2ddirini_(cv, r) == 0);
  CHECK(TVIDEF_2DDir(cv, r) == 0 && tvidef_2ddir_(cv, r) == 0);
  CHECK(TVIDEF_2DDirEnd(cv, r) == 0 && tvidef_2ddirend_(cv, r) == 0);
  CHECK(TVIDEF_2DDirLagr(cv, r) == 0 && tvidef_2ddirlagr_(cv, r) == 0);
  CHECK(TVIDEF_2DLagrSize(cv, r) == 0 && tvidef_2dlagrsize_(cv, r) == 0);
  CHECK(TVIDEF_2DLagrStr(cv, r) == 0 && tvidef_2dlagrstr_(cv, r) == 0);
  CHECK(TVIDEF_2DLagrVal(cv, r) == 0 && tvidef_2dlagrval_(cv, r) == 0);
  CHECK(TVIDEF_UsrMem(cv, NULL) == 0 && tvidef_usrmem_(cv, NULL) == 0);
  CHECK(TVIDEF_Optfile(cv, "") == 0 && tvidef_optfile_(cv, "x", 1) == 0);
  /* Has to come before the refused TVIDEF_OptDir below, after which this would no longer be 0. */
  CHECK(TVIGET_RangeErrors(cv) == 0);
  CHECK(TVIGET_MaxHeapUsed(cv) == 0.0);
  CHECK(TVIGET_MaxThreads(cv) >= 1);
  CHECK(TVIGET_Version(&major, &minor, &patch) == 0);
  CHECK(major == 4 && minor == 39 && patch == 3);
  /* A refused value makes the solve return 2 without calling anything. */
  CHECK(TVIDEF_OptDir(cv, 3) == 2);
  CHECK(TVI_Solve(cv) == 2);
  /* TVI_Free takes the address of the pointer so that it can reset it to null. */
  CHECK(TVI_Free(&cv) == 0 && cv == NULL);
  CHECK(TVI_Finalize() == 0);
  if (failures == 0) printf("1 passed, 0 failed\n");
  return failures == 0 ? 0 : 1;
}
