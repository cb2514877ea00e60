// The optimality test in the space of the superbasic variables.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "utilities/output.h"
#include "superbasis/superbasis.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Decides whether the current superbasic set has been minimized far enough, and refreshes the
// tolerance used for that. The largest reduced gradient, damped after failed line searches, is
// compared with a Stol_Opt chosen by phase. If that fails, a stalled run may still pass when the
// gradient is below the rounding level of the Hessian. The second, weaker answer starts from the
// first and can only add a pass, through slow progress. superbasis_add acts on the weaker one and
// goes on to use the Stol_Opt stored here.
void testforoptimal(Talvex_Model_Info& tmi, int32_t& optim1, int32_t& optim2) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace2 = tmi.LORHES > 1 || tmi.LOCNPT > 1;
  // Each line search without a better point lowers the test quantity by
  // sqrt(2); the power is taken in single precision and overflows to
  // infinity from 128 failures on, which makes Dirtst 0.
  double dirtst = tim.MaxRgra;
  if (tim.Cnt_NoOnedm > 0) {
    const float power = std::ldexp(1.0f, std::min(tim.Cnt_NoOnedm, 1000));
    // Four failures give a power of 16, so MaxRgra = 8 is tested as 2.
    dirtst = tim.MaxRgra / static_cast<double>(std::sqrt(power));
  }
  if (trace2)
    doc_free(tmi, {"DirTst=", dirtst, " based on MaxRgra=", tim.MaxRgra,
                   " and Cnt_NoOnedm=", tim.Cnt_NoOnedm});

  const double eps = tmi.MachEps;
  switch (tmi.Opt_Phase) {
    case 0:
      tim.Stol_Opt = tim.Utol_OptInf;
      // Once a feasible point has been seen, the tolerance may not be looser than RTNWMI.
      if (tim.HasBeenFeasible) tim.Stol_Opt = std::min(tim.Stol_Opt, tmi.RTNWMI);
      if (tmi.LOFFS > 0)
        doc_fmt(tmi,
                "('Phase 0 optimality scaling. Stol_Opt is',1p,e13.6,' based "
                "on Utol_OptInf',1p,e13.6,' and HasBeenFeasible=',L2)",
                {tim.Stol_Opt, tim.Utol_OptInf, tim.HasBeenFeasible != 0});
      break;
    case 1: {
      const double scale = tmi.ScaleRun[kSlackScaleRatio];
      tim.Stol_Opt = tim.Utol_OptInf / scale;
      if (tim.HasBeenFeasible) tim.Stol_Opt = std::min(tim.Stol_Opt, tmi.RTNWMI);
      if (trace2)
        doc_fmt(tmi,
                "('Phase 1 optimality scaling. Stol_Opt is',1p,e13.6,' based "
                "on Utol_OptInf',1p,e13.6,' and Rvp1sc=',1p,e13.6)",
                {tim.Stol_Opt, tim.Utol_OptInf, scale});
      break;
    }
    default:
      // The tolerance grows with the objective's rounding error but stays at or below 0.01. With
      // eps = 2.2e-16, an Object_Size of 1e15 gives 0.22, which is cut to 0.01.
      tim.Stol_Opt =
          std::min(std::max(tim.Object_Size * eps, tim.Utol_OptFea), 0.01);
      if (trace2) {
        doc_fmt(tmi,
                "('Phase 2 optimality scaling. Stol_Opt is',1p,e13.6,' based "
                "on Utol_OptFea=',1p,e13.6)",
                {tim.Stol_Opt, tim.Utol_OptFea});
        doc_fmt(tmi, "(23x,'and Object_Size=',1p,e13.6)", {tim.Object_Size});
      }
      break;
  }

  // Cleared on each call, so a value of 1 always stems from this call's own noise test.
  tmi.Lshesi = 0;
  bool opt1 = dirtst <= tim.Stol_Opt;
  // Second-order information at most three iterations old, and a reduced
  // gradient lost in the rounding of the Hessian's size.
  const bool fresh =
      std::max(tim.Itr_2ndDir, tim.Itr_Hessian) >= tmi.IterCount - 3;
  const bool in_noise = dirtst <= 10.0 * eps * tim.Hes_Norm;
  if (!opt1) {
    const int32_t stalls = std::max(tim.StallCountIter, tim.StallCountBest);
    // The stall count needed is half of LFSTAL but at most 10: LFSTAL = 12 asks for 6, LFSTAL = 50
    // for 10.
    if (stalls >= std::min(tmi.LFSTAL / 2, 10) && fresh && in_noise) {
      opt1 = true;
      tmi.Lshesi = 1;
      if (tmi.LORHES > 0 || tmi.LOCNPT > 1) {
        doc_free(tmi, {"TestForOptimal: OPTIM1 defined as .true. based on "
                       "the Hessian norm. Dirtst=",
                       dirtst});
        doc_free(tmi, {"and Hes_Norm=", tim.Hes_Norm});
      }
    }
  }

  bool opt2 = opt1;
  // superbasis_add applies the same LFNICR - 2 limit by itself, so the two places should change
  // together.
  const bool slow = tim.Cnt_SlowPrg >= tmi.LFNICR - 2 ||
                    (tim.DObject_Slow >= tim.Object_Tol &&
                     tim.Tol_Feas <= tmi.RTNWMI);
  // An estimate younger than half the number of superbasics is not used for this decision.
  if (slow && tim.Rhes_Age > tim.NumSup / 2 && !opt1) {
    if (dirtst <= std::sqrt(tim.Rhes_MinDia) * tim.DObject_Slow) {
      opt2 = true;
    } else if (tim.Src_Mode == 4 || tim.Src_Mode == 5) {
      // Slope is negative along a descent direction, so -Slope is the first-order decrease per
      // unit step.
      opt2 = tim.DObject_Slow > -tim.Slope;
    }
  }

  if (trace2 || (tmi.LOFFS > 1 && tmi.Opt_Phase == 0)) {
    doc_free(tmi, {"In TestForOptimal. Cnt_SlowPrg=", tim.Cnt_SlowPrg,
                   " LFNICR=", tmi.LFNICR, " DObject_Slow=", tim.DObject_Slow});
    doc_free(tmi, {"Tol_Feas=", tim.Tol_Feas, " RTNWMI=", tmi.RTNWMI,
                   " Rhes_Age=", tim.Rhes_Age});
    doc_free(tmi, {"NumSup=", tim.NumSup, " Rhes_MinDia=", tim.Rhes_MinDia,
                   " Dirtst=", dirtst});
    doc_free(tmi, {"Slope=", tim.Slope, " Stol_Opt=", tim.Stol_Opt});
    doc_free(tmi, {"Optim1=", opt1, " Optim2=", opt2, " LFSLOP=", tmi.LFSLOP});
  }

  // Only the flag changes here; both answers are already settled.
  if (opt2 && !opt1 && fresh && in_noise) {
    tmi.Lshesi = 1;
    if (tmi.LORHES > 0)
      doc_free(tmi, {"TestForOptimal: Optim2 = t: Lshesi turned on based on "
                     "the Hessian norm. Hes_Norm=",
                     tim.Hes_Norm});
  }
  optim1 = opt1 ? 1 : 0;
  optim2 = opt2 ? 1 : 0;
}

}  // namespace talvex
