// Bending of steepest-descent directions, so that superbasics close to
// their bounds stop there together with the critical superbasic, and the
// count of SQP calls in numerical trouble.
#include <cmath>
#include <cstdint>

#include "utilities/output.h"
#include "maxstep/maxstep.h"
#include "tvsqp/sqp_state.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void SqpCall::trybending() {
  Talvex_Internal_Model& m = *tmi.TIM;
  // A single superbasic has nothing to stop together with.
  if (m.NumSup < 2) return;
  maxstep(tmi, tmi.TIM_F->XSol, 1, 0, 0);
  if (tmi.StopLevel != 0) return;
  const int32_t losqp = tmi.LOSQP;
  if (losqp >= 1)
    doc_free(tmi, {"TryBending: CritIndx_Super=", m.CritIndx_Super,
                   " StepMax_Super=", m.StepMax_Super});
  const double smax = m.StepMax_Super;
  const int32_t crit = m.CritCol_Super;
  if (!(smax > 0.0) || m.CritIndx_Super == 0 || crit < 1) return;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // A bound out of reach in user units: nothing to stop at together.
  if (std::fabs(m.CritVal_Super * f.Cscl(crit)) >= tmi.VarLimit) return;
  BendTried = true;

  const double u = BendFactor * smax;
  const double t = 1.0 + 2.0 * tmi.MachEps;
  const int32_t ns = m.NumSup;
  for (int32_t i = 1; i <= ns; ++i) {
    const int32_t c = f.Rgfr(i);
    if (c == crit) continue;
    const double x = f.XSol(c);
    const double a = x + u * f.Dir(i);
    double bound;
    if (a >= f.Xmax(c)) {
      bound = f.Xmax(c);
    } else if (a <= f.Xmin(c)) {
      bound = f.Xmin(c);
    } else {
      continue;
    }
    const double old = f.Dir(i);
    f.Dir(i) = t * (bound - x) / smax;
    DidBend = true;
    ++BendCount;
    if (losqp >= 1)
      doc_free(tmi, {"TryBending: position", i, " column", c, " Dir from",
                     old, " to", f.Dir(i)});
  }
  if (losqp >= 1 && BendCount >= 1)
    doc_free(tmi, {"TryBending: superbasics bent=", BendCount});
}

void SqpCall::increase_cnt_prob() {
  Talvex_Internal_Model& m = *tmi.TIM;
  ++m.Cnt_SQP_Prob;
  if (m.Cnt_SQP_Prob > tmi.LFSQPP) {
    m.Cnt_SQP_Prob = 0;
    m.Cnt_ItrReinv = tmi.LIM_ITRREINV;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Cnt_SQP_Prob exceeds Lfsqpp limit. Set Cnt_ItrReinv to "
                     "Lim_ItrReinv"});
  } else if (tmi.LOSQP >= 1) {
    doc_free(tmi, {"Cnt_SQP_Prob incremented to", m.Cnt_SQP_Prob});
  }
}

}  // namespace talvex
