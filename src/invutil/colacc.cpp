// Column accuracies: the distance within which a column counts as lying on
// a bound, from the tolerances, the Jacobian and the row multipliers.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "invutil/basis_change.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The two rules for the structural columns lo..hi: the feasibility rule
// (objective false) divides r3 by the column's largest magnitude, floored at
// 0.1; the objective rule by its largest |a_ij| max(|u_i|, r1), floored at r2.
void colacc_range(const int32_t* stcl, const int32_t* rnum, const double* jace,
                  const double* usol, double* colacc, int32_t lo, int32_t hi,
                  bool objective, double r1, double r2, double r3) {
  for (int32_t j = lo; j <= hi; ++j) {
    // Starting from the floor keeps the divisor away from zero for an empty or tiny column, and so
    // caps the accuracy at 10 r3 under the feasibility rule and at r3 / r2 under the objective
    // rule.
    double big = objective ? r2 : 0.1;
    for (int32_t k = stcl[j - 1]; k < stcl[j]; ++k) {
      double a = std::fabs(jace[k - 1]);
      // usol is null under the feasibility rule, so it may be read only behind this test.
      if (objective) a *= std::max(std::fabs(usol[rnum[k - 1] - 1]), r1);
      if (a > big) big = a;
    }
    colacc[j - 1] = r3 / big;
  }
}

}  // namespace

void docolacc(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool timed = tmi.DOTIME != 0;
  double t_start = 0.0;
  if (timed) {
    tmi.CallCount[kCntDoColAcc] += 1;
    t_start = tvclck(tmi);
  }
  // The switch for this routine goes into the shared DoParallel flag, which is set to 1 again
  // before returning.
  tmi.DoParallel = tmi.DPCOLA;
  double t_trace = 0.0;
  if (tmi.LOCLMX >= 1) t_trace = tvclck(tmi);

  const int32_t m = tim.NumRow, n = tim.NumCol, tot = tim.TotCol;
  const bool objective = tmi.Opt_Phase >= 1 && tim.Tol_Feas > tmi.RTNWMI;
  double r1 = 0.0, r2 = 0.0, r3 = 0.0;
  if (!objective) {
    // The outer max comes last, so RTNWMI wins even over a smaller Tol_Feas. With Res_AbsMax 2e-6,
    // Tol_Feas 1e-6 and RTNWMI 1e-9, the inner value is 2e-7 and r3 is 2e-8.
    r3 = 0.1 *
         std::max(std::min(0.1 * tim.Res_AbsMax, tim.Tol_Feas), tmi.RTNWMI);
    if (tmi.Opt_Phase >= 1 && tmi.LOCLMX >= 1)
      doc_free(tmi, {"DoColAcc: R3=", r3});
  } else {
    const double t = tmi.Opt_Phase == 1 ? tim.Tol_Feas_Slack : tim.Tol_Feas;
    // Object_Tol cancels in the ratios: r3 / r2 is t and r3 / r1 is 0.1 t. With Object_Tol 1e-6
    // and t 1e-7, r1 is 10, r2 is 1 and r3 is 1e-7, so no column gets an accuracy above 1e-7.
    r1 = tim.Object_Tol / t;
    r2 = 0.1 * r1;
    r3 = 0.1 * tim.Object_Tol;
    if (tmi.LOCLMX >= 1) {
      doc_free(tmi, {"DoColAcc: Object_Tol=", tim.Object_Tol, " Tol_Feas=",
                     tim.Tol_Feas, " and Opt_Phase=", tmi.Opt_Phase});
      if (tmi.Opt_Phase == 1)
        doc_free(tmi,
                 {"DoColAcc: Phase 1: Tol_Feas_Slack=", tim.Tol_Feas_Slack});
      doc_free(tmi, {"DoColAcc: R1=", r1, " and R2=", r2});
      doc_free(tmi, {"DoColAcc: R3=", r3, " and R3/R1=", r3 / r1});
      doc_free(tmi, {"DoColAcc: R3/R2=", r3 / r2,
                     " MaxJacLastEval=", tim.MaxJacLastEval});
    }
  }

  double* colacc = f.ColAcc.at(1);
  // Without rows there are no coefficients to scan, so each column gets the value colacc_range
  // gives an empty one.
  if (m == 0) {
    const double v = objective ? r3 / r2 : r3 / 0.1;
    for (int32_t j = 1; j <= tot; ++j) colacc[j - 1] = v;
  } else {
    const int32_t* stcl = f.Stcl.at(1);
    const int32_t* rnum = f.Rnum.at(1);
    const double* jace = f.Jace.at(1);
    const double* usol = objective ? f.USol.at(1) : nullptr;
    const char* loop = objective ? "DoColAcc_A" : "DoColAcc_C";
    const int32_t nt = tmi.ThreadINz;
    if (tmi.DoParallel != 0 && nt > 1) {
      if (tmi.WRTPAR != 0) printpar(tmi, loop, nt, tim.NumNz);
      // The column blocks of the Jacobian fixed when the model was set up.
      const int32_t* ps = f.JacIC_Start.at(1);
      const int32_t* pe = f.JacIC_End.at(1);
      run_team(
          nt,
          [&](int32_t t) {
            // The parts share only data they read; each writes ColAcc for its own columns, so the
            // blocks must not overlap and together must cover 1..n.
            colacc_range(stcl, rnum, jace, usol, colacc, ps[t], pe[t],
                         objective, r1, r2, r3);
          },
          tim.NumNz);
    } else {
      if (tmi.WRTPAR != 0) doc_free(tmi, {loop, " loop run sequentially"});
      colacc_range(stcl, rnum, jace, usol, colacc, 1, n, objective, r1, r2, r3);
    }
    // The columns after the n structural ones, one per row, are rated as if they held a single
    // coefficient of 1 in that row. The floor r2 is not needed here because r1 is ten times
    // larger.
    if (objective) {
      for (int32_t i = 1; i <= m; ++i)
        colacc[n + i - 1] = r3 / std::max(std::fabs(usol[i - 1]), r1);
    } else {
      for (int32_t i = 1; i <= m; ++i) colacc[n + i - 1] = r3;
    }
  }

  if (timed) tmi.TimeAcc[kTmDoColAcc] += tvclck(tmi) - t_start;
  tmi.DoParallel = 1;
  if (tmi.LOCLMX >= 1)
    doc_fmt(tmi, "('Time in DoColAcc =',f10.3,' seconds.')",
            {tvclck(tmi) - t_trace});
  if (tmi.LOCLMX >= 2) ps_rvec(tmi, tmi.TIM->ColAcc, tot);
}

}  // namespace talvex
