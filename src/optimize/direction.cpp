// The full step of an iteration for the current search mode, and the basis
// improvement that exchanges basic variables for better-conditioned ones
// while the direction is kept.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "matrix/solves.h"
#include "maxstep/maxstep.h"
#include "optimize/companions.h"
#include "optimize/secondorder.h"
#include "tvslp/tvslp.h"
#include "tvsqp/tvsqp.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Turns the current Src_Mode into a full step and its ratio test. Modes 3 and 4 go straight to the
// tangent, while SLP and SQP solve a subproblem first, may then exchange basic variables, and
// tighten the tolerances from the new slope. The mode can change on the way, so search_direction
// loops until a mode delivers a direction or asks the caller to restart the iteration. Failures
// travel as flags in tmi, which are tested after the larger calls before their results are used.
constexpr int kModeSLP = 2;
constexpr int kModeSteep = 3;
constexpr int kModeQN = 4;
constexpr int kModeSQP = 5;

void doc(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

// UserInterrupt is not among these flags; the SQP branch tests it separately.
bool interrupted(const Talvex_Model_Info& tmi) {
  return tmi.StopLevel != 0 || tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0;
}

// The basic part of the step for Dir and the ratio test.
void tangent_and_maxstep(Talvex_Model_Info& tmi) {
  docolacc(tmi);
  if (tmi.StopLevel != 0) return;
  int64_t ops = 0;
  find_tangent(tmi, true, ops);
  if (tmi.StopLevel != 0) return;
  maxstep(tmi, tmi.TIM_F->XSol, 1, 1, 0);
}

// After an SLP or SQP subproblem: improve the basis when the statistics ask
// for it, else check second-order conditions.
void post_step_checks(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // Cleared even when neither branch below runs, because search_direction reads the count
  // afterwards to decide whether to solve again.
  tim.Cnt_BasChng = 0;
  if (tim.NumRow > 0 && tim.NumSup > 0 && tim.Slope != 0.0 && tim.LinCon == 0) {
    // A count of 1 is tolerated. With more, the basis is improved and the second-order check is
    // left out for this pass.
    if (tim.Cnt_BadBasis > 1) {
      improvebasis(tmi);
    } else if (tim.SQPNegCurve == 0) {
      check2ndorder(tmi);
    }
  }
}

// The expected decrease never grows and shrinks at most by 1e4 per step;
// the objective tolerance follows it within its floor and current value.
void tolerance_update(Talvex_Internal_Model& tim, double rtobjn) {
  // With DObject_Avrg=10, Slope=-3 gives 3, Slope=-50 keeps 10, and Slope=-1e-6 or a positive
  // slope gives 1e-3.
  tim.DObject_Avrg =
      std::max(std::min(-tim.Slope, tim.DObject_Avrg), 1e-4 * tim.DObject_Avrg);
  // Uses the DObject_Avrg set just above, so the order of the two assignments matters.
  tim.Object_Tol =
      std::max(std::min(std::max(rtobjn * tim.DObject_Avrg, tim.DObject_Slow),
                        tim.Object_Tol),
               tim.Object_TolMin);
}

// SQP failed or went degenerate twice: back to steepest descent.
void sqp_to_steepest(Talvex_Model_Info& tmi, int32_t& restart) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Src_Mode = kModeSteep;
  turnoff_degeneracy(tmi);
  tim.Cnt_MdlStep = 0;
  restart = 1;
}

}  // namespace

// On return restart=1 sends the driver back to the start of the iteration, and 0 lets it go on to
// the line search. Early returns on a flag also leave restart at 0, so the caller must test the
// flags first.
void search_direction(Talvex_Model_Info& tmi, int32_t& restart) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  restart = 0;
  tim.SQP_Dir = 0;
  for (;;) {
    switch (tim.Src_Mode) {
      case kModeSteep:
      case kModeQN:
        tangent_and_maxstep(tmi);
        return;
      case kModeSLP: {
        tvslp(tmi);
        if (interrupted(tmi)) return;
        if (tmi.SLP_Continue <= 0) {
          switch2steep(tmi);
          restart = 1;
          return;
        }
        post_step_checks(tmi);
        if (interrupted(tmi)) return;
        // One exchange or none keeps the direction; after more, the subproblem is solved again on
        // the new basis.
        if (tim.Cnt_BasChng > 1) continue;
        tolerance_update(tim, tmi.RTOBJN);
        if (tmi.LOSLP >= 1)
          doc(tmi, {"New tolerances after Tvslp: Dobject_Avrg=",
                    tim.DObject_Avrg, " Object_Tol=", tim.Object_Tol});
        return;
      }
      case kModeSQP: {
        // Without a current reduced gradient no QP is solved. The plain tangent serves instead,
        // and SQP_Dir stays 0 so that the driver does not treat the step as an SQP step.
        if (tmi.LSINVN == 0) {
          if (tmi.LOSQP >= 1)
            doc(tmi, {"Src_Mode=Sequential QP but reduced gradient is not up "
                      "to date."});
          tim.Same_Subspace = 0;
          tim.SQP_Mtd = 3;
          tangent_and_maxstep(tmi);
          return;
        }
        int32_t failed = 0;
        int32_t optimal = 0;
        int32_t to_slp = 0;
        tvsqp(tmi, failed, optimal, to_slp);
        if (interrupted(tmi) || tmi.UserInterrupt != 0) return;
        // The three results are tested in a fixed order: a request for SLP wins over optimal, and
        // optimal over failed.
        if (to_slp != 0) {
          if (tmi.LOSQP >= 1) doc(tmi, {"ToSLP defined in Tvsqp."});
          switch2slp(tmi);
          if (tmi.StopLevel != 0) return;
          continue;
        }
        if (optimal != 0) {
          if (tmi.LOSQP >= 1)
            doc(tmi, {"Optimal from Tvsqp. Add superbasics."});
          restart = 1;
          // Zero makes the driver's next iteration take superbasis_direction instead of
          // superbasis_initialize before it adds superbasics.
          tim.Init_Superbasis = 0;
          return;
        }
        if (failed != 0) {
          if (tmi.LOSQP >= 1)
            doc(tmi, {"Failure in Tvsqp. Restart using steepest descend"});
          sqp_to_steepest(tmi, restart);
          return;
        }
        post_step_checks(tmi);
        if (interrupted(tmi)) return;
        if (tim.Cnt_BasChng > 1) continue;
        // A direction is also rejected when its critical column allows no step or when the
        // objective would rise along it. The first rejection solves again, the second in a row
        // gives up SQP.
        if (tim.Degenerate != 0 ||
            (tim.Critical_Column != 0 && tim.StepMax_Column == 0.0) ||
            tim.Slope > 0.0) {
          ++tim.Cnt_SQP_Deg;
          if (tmi.LOSQP >= 1)
            doc(tmi, {"Failure in Tvsqp. Solution direction was degenerate. "
                      "Cnt_SQP_Deg=",
                      tim.Cnt_SQP_Deg});
          if (tim.Cnt_SQP_Deg > 1) {
            sqp_to_steepest(tmi, restart);
            return;
          }
          // Method 3 works without the reduced Hessian, so the repeated solve is no longer bound
          // by Lim_SuperInt.
          if (tim.SQP_Mtd == 2 && tim.NumSup > tim.Lim_SuperInt) {
            tim.SQP_Mtd = 3;
            if (tmi.LOSQP >= 1)
              doc(tmi, {"Too many superbasics after degeneracy in Tvsqp. "
                        "Reduced Hessian turned off"});
          }
          continue;
        }
        tim.Cnt_SQP_Deg = 0;
        tolerance_update(tim, tmi.RTOBJN);
        if (sum64({tmi.LOSQP, tmi.LOSLP}) >= 1)
          doc(tmi, {"New tolerances after Tvsqp: Dobject_Avrg=",
                    tim.DObject_Avrg, " Object_Tol=", tim.Object_Tol});
        // Set only here, after every rejection test. The iteration log and the driver's SQP
        // follow-up after the line search depend on it.
        tim.SQP_Dir = 1;
        return;
      }
      default:
        return;
    }
  }
}

// Keeps the step in the space of all columns while the basis under it changes. Xbase serves as the
// store, so its former content is lost.
void improvebasis(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LOCNPT >= 1) doc(tmi, {"Starting ImproveBasis. NumSup=", tim.NumSup});
  // All TotCol columns are saved, since the refactorization may change which of them are basic.
  cps_rvec(tmi, tim.Tangent, tim.Xbase, tim.TotCol);
  tim.InvertMode = kUpdBCLrg;
  invertandredgrad(tmi, tim.NumCol);
  if (tmi.StopLevel != 0) return;
  if (tmi.NaN_Reported != 0) {
    stopfornan(tmi);
    return;
  }
  if (tmi.NaN_Flag != 0) return;
  if (tmi.TUM->TestLarge_Done != 0) {
    discontderiv(tmi);
    return;
  }
  cps_rvec(tmi, tim.Xbase, tim.Tangent, tim.TotCol);
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // Position i may now belong to another column: if an exchange puts column 4 where column 7 was,
  // Dir(i) must take Tangent(4).
  for (int32_t i = 1; i <= tim.NumSup; ++i) f.Dir(i) = f.Tangent(f.Rgfr(i));
  // Without exchanges the earlier ratio test still stands, and Cnt_BadBasis is not lowered.
  if (tim.NumLargePiv == 0) {
    if (tmi.LOCNPT >= 1)
      doc(tmi, {"Leaving ImproveBasis without any  basis changes. "
                "Cnt_BadBasis=",
                tim.Cnt_BadBasis, " and NumSup=", tim.NumSup});
    return;
  }
  // A count of 2 becomes 1, which no longer triggers an improvement in post_step_checks.
  tim.Cnt_BadBasis = std::max(tim.Cnt_BadBasis - 1, 0);
  if (tmi.LOCNPT >= 1)
    doc(tmi, {"At the end of ImproveBasis after ", tim.NumLargePiv,
              " basis changes. Cnt_BadBasis=", tim.Cnt_BadBasis,
              ", NumSup=", tim.NumSup});
  // Every row takes part in the ratio test.
  tim.NumNzUpCol = tim.NumRow;
  double upmax = 0.0;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    // The identity list names each row, matching NumNzUpCol=NumRow.
    f.HelpI(i) = i;
    upmax = std::max(upmax, std::fabs(f.Tangent(f.Rwcl(i))));
  }
  tim.Max_UpCol = upmax;
  // The old step limits and critical column belong to the basis before the exchanges, so the ratio
  // test is repeated.
  maxstep(tmi, f.XSol, 1, 1, 1);
  if (tmi.LOCNPT >= 1) {
    doc(tmi, {"After MaxStep: StepMax_Super=", tim.StepMax_Super,
              " StepMax_Column=", tim.StepMax_Column,
              " Critical_Column=", tim.Critical_Column});
    doc(tmi, {"StepTest=", tim.StepTest});
  }
}

}  // namespace talvex
