// Step rules of the one-dimensional search: the bound along the predicted
// path of the basic variables, the special step choice from the slope at a
// refactorized point, the stopping test, the bookkeeping of a better point
// and its bound status, the unbounded-variable test and the trace lines.
#include <algorithm>
#include <cmath>

#include "intusr/transfers.h"
#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "inversion/inversion.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "constr/constr.h"
#include "tvnedm/onedim.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrCase1Step1 = 1313;
constexpr int kErrCase2Steps = 1314;
// Scales the rounding estimates e0 and e1 in maxstep_oned, where a computed slope has to exceed
// them before it can make a variable critical.
constexpr double kRoundoff = 4.0 * 2.220446049250313e-16;  // 4 x 2^-52

// First h in (0, hmax] with b h + a h^2 = d (d > 0, the distance to the
// bound in the direction of motion); 0 when the path does not get there.
double first_crossing(double a, double b, double d, double hmax) {
  // The root is taken as 2d / (b + sqrt(disc)) rather than with 2a in the denominator, so a
  // straight path (a = 0) needs no separate case: b = 0.5, d = 1 gives disc = 0.25, den = 1 and h
  // = 2 = d / b.
  const double disc = b * b + 4.0 * a * d;
  if (disc < 0.0) return 0.0;  // a concave path peaks before the bound
  double h;
  if (std::fabs(b) <= 1.0) {
    const double den = b + std::sqrt(disc);
    if (!(den > 0.0)) return 0.0;
    h = 2.0 * d / den;
  } else {
    const double den = b * (1.0 + std::sqrt(1.0 + 4.0 * a * d / (b * b)));
    if (!(den > 0.0)) return 0.0;
    h = 2.0 * d / den;
  }
  // A crossing beyond hmax counts as none, so callers need only test for h <= 0.
  return h > 0.0 && h <= hmax ? h : 0.0;
}

}  // namespace

// Models each basic variable as x + b h + a h^2, with h measured from StepTest, and finds the
// smallest h at which one reaches a bound. Case 1 fits the curve to X1Pt and the tangent at step
// 0, case 2 to the two earlier points. Sets StepMax_Column and the critical fields, and may lower
// StepNew but never raises it.
void OneDimSearch::maxstep_oned(int32_t path_case) {
  const bool trace = tmi_.LOSTPM >= 1;
  const double start = trace ? tvclck(tmi_) : 0.0;
  const double st = tim_.StepTest;
  if (trace) {
    if (path_case == 1)
      doc_fmt(tmi_, "('MaxStep_Oned case 1: X corresponds to steplength',1P,E20.10)",
              {st + StepBase});
    else
      doc_fmt(tmi_, "('MaxStep_Oned case 2: X corresponds to steplength',1P,E20.10)",
              {st + StepBase});
    doc_free(tmi_, {"X1Pt corresponds to steplength", Step1 + StepBase});
    if (path_case == 1)
      doc_free(tmi_, {"and the Tangent is defined at", StepBase});
    else
      doc_free(tmi_, {"and X2Pt corresponds to steplength", Step2 + StepBase});
    doc_free(tmi_, {"Proposed steplength=", StepNew + StepBase});
  }
  // Looks 1% past the proposal so that a bound just beyond it is still noticed: StepNew = 2 and st
  // = 1 give h0 = 1.02.
  const double h0 = 1.01 * StepNew - st;
  double hmax = h0;
  if (trace) doc_free(tmi_, {"and initial upper bound on the increment=", h0});
  tim_.CritIndx_Basic = 0;
  bool search_basics = true;
  // The superbasic limit, when it lies within the proposal, becomes the starting hmax that basics
  // have to beat. CritIndx_Basic stays 0 unless a basic variable takes over.
  if (tim_.StepMax_Super <= StepNew) {
    hmax = tim_.StepMax_Super - st;
    tim_.Critical_Column = tim_.CritCol_Super;
    tim_.CritVal_Column = tim_.CritVal_Super;
    if (tmi_.LOSTPM > 1) {
      doc_fmt(tmi_, "('Variable',I7,' is critical (superbasic)')",
              {tim_.CritCol_Super});
      doc_free(tmi_, {"increment=", hmax});
    }
    // No positive increment is left for a basic variable to undercut, so the loop is skipped and
    // the superbasic stays critical.
    if (hmax <= 0.0) search_basics = false;
  } else {
    tim_.Critical_Column = 0;
  }
  // The case 1 formulas use st itself as the distance from X1Pt, which holds only if that point is
  // at step 0.
  if (path_case == 1 && Step1 != 0.0) {
    doc_free(tmi_, {"Step1 is not zero with case 1"});
    tvsyse(tmi_, kErrCase1Step1, true);
    return;
  }
  // The three steps must differ, because the divided differences below divide by u1, u2 and u1 -
  // u2.
  if (path_case == 2 && (Step1 == Step2 || Step1 == st || Step2 == st)) {
    doc_free(tmi_, {"Step1,2,3=", Step1, Step2, st});
    tvsyse(tmi_, kErrCase2Steps, true);
    return;
  }
  // Case 2 in increments from StepTest: the other two stored points.
  const double u1 = Step1 - st, u2 = Step2 - st;
  for (int32_t i = 1; search_basics && i <= tim_.NumRow; ++i) {
    const int32_t j = f_.Cbto(i);
    const double x = f_.XSol(j);
    // tvneds stores ColAcc enlarged by 8 after a refactorization; the division gets back the
    // unscaled tolerance.
    const double acc = f_.ColAcc(j) / 8.0;
    const double x1 = f_.X1Pt(j);
    double a, b, e0, e1;
    if (path_case == 1) {
      // Fits value and tangent at step 0 and the value at st. With x1 = 1, tangent 1, st = 2 and x
      // = 7, a = (6 - 2) / 4 = 1 and b = 6 - 1 = 5, the slope at st. A move within tolerance is
      // too small to give a curvature, so the tangent alone is used.
      if (std::fabs(x - x1) > 8.0 * acc) {
        a = (x - x1 - f_.Tangent(j) * st) / (st * st);
        b = 2.0 * (x - x1) / st - f_.Tangent(j);
      } else {
        a = 0.0;
        b = f_.Tangent(j);
      }
      // e1 and e0 estimate the size of the terms that cancel in a and b; the slope test below uses
      // them to discard pure rounding noise.
      e1 = (std::fabs(x) + std::fabs(x1) + std::fabs(f_.Tangent(j) * st)) /
           (st * st);
      e0 = 2.0 * e1 * st;
    } else {
      const double x2 = f_.X2Pt(j);
      // All three values agree within tolerance, so the variable is taken as constant and cannot
      // become critical.
      if (std::fabs(x1 - x) <= acc && std::fabs(x2 - x) <= acc &&
          std::fabs(x1 - x2) <= acc)
        continue;
      // Second-order divided difference through the three points. With u1 = -1, u2 = -2, x = 4, x1
      // = 1 and x2 = 0, a = (3 - 2) / 1 = 1 and b = 3 + 1 = 4.
      a = ((x1 - x) / u1 - (x2 - x) / u2) / (u1 - u2);
      b = (x1 - x) / u1 - a * u1;
      e1 = std::fabs(x1) / std::fabs(u1 * (u1 - u2)) +
           std::fabs(x2) / std::fabs(u2 * (u2 - u1)) +
           std::fabs(x) / std::fabs(u1 * u2);
      e0 = 2.0 * e1 * std::max(std::fabs(u1), std::fabs(u2));
    }
    const double pred = x + b * hmax + a * hmax * hmax;
    // Only the value at the current hmax is checked, so the test gets tighter each time an earlier
    // variable has shortened hmax.
    if (pred >= f_.Xmin(j) && pred <= f_.Xmax(j)) continue;
    if (path_case == 2 && a != 0.0) {
      // A path that turns between the oldest point and hmax is left alone.
      const double turn = -b / (2.0 * a);
      if (turn > u2 && turn < hmax) continue;
    }
    const bool up = pred > f_.Xmax(j);
    const double bound = up ? f_.Xmax(j) : f_.Xmin(j);
    // The bound is moved outwards by acc, which leaves a positive distance for a variable sitting
    // exactly on it. For a lower bound the path is mirrored by negating a and b, so first_crossing
    // always sees upward motion.
    const double d = up ? bound + acc - x : x - (bound - acc);
    const double h = up ? first_crossing(a, b, d, hmax)
                        : first_crossing(-a, -b, d, hmax);
    if (h <= 0.0) continue;
    // A tie replaces a superbasic critical variable but not a basic one (Basc 2).
    if (h == hmax && tim_.Critical_Column != 0 &&
        f_.Basc(tim_.Critical_Column) == 2)
      continue;  // an equal increment keeps the earlier variable
    // The larger of the slopes at h = 0 and h = h0 must stand clear of the rounding estimate, or
    // the crossing is ignored.
    const double slope = std::max(std::fabs(b + 2.0 * a * h0), std::fabs(b));
    if (!(slope > kRoundoff * (e0 + hmax * e1))) continue;
    hmax = h;
    tim_.Critical_Column = j;
    tim_.CritIndx_Basic = i;
    tim_.CritVal_Column = bound;
    if (tmi_.LOSTPM > 1) {
      doc_fmt(tmi_, "('Variable',I7,' is critical. X=',1p,e20.10)", {j, x});
      doc_free(tmi_, {"Critical bound=", bound, " Clmx=", acc});
      doc_free(tmi_, {"X1Pt=", x1, "Tangent=", f_.Tangent(j)});
      doc_free(tmi_, {"New increment=", h, "and B=", b, "A=", a});
    }
  }
  // When the bound limits the step, StepNew takes this very value; store_improved_point later
  // compares the two for exact equality. If nothing limited it, StepMax_Column lies about 1%
  // beyond StepNew.
  tim_.StepMax_Column = st + hmax;
  StepNew = std::min(StepNew, tim_.StepMax_Column);
  if (trace) {
    doc_fmt(tmi_, "('The final upper bound =',25x,1P,E20.10)",
            {tim_.StepMax_Column + StepBase});
    doc_fmt(tmi_, "('Time in MaxStep_Oned =',f10.3,' seconds.')",
            {tvclck(tmi_) - start});
  }
}

// Decides how the search goes on from StepTest. A worse objective shortens the step without
// refactorizing; otherwise the basis is refactorized and the new slope decides between stopping,
// moving forward and moving back. The caller's improved flag is read and updated.
int32_t OneDimSearch::tvneds(double fobj3, double alpha, double old_slope,
                             int32_t maxinv, bool& improved) {
  const bool trace = tmi_.LOONED > 0;
  const double st = tim_.StepTest;
  if (fobj3 > tim_.Object_Val + tim_.Object_Tol) {
    if (improved && std::min(StepAbsMax, StepObjMax) + StepBase <=
                        (StepBase + StepMin) * IntervalFactor) {
      if (trace)
        doc_free(tmi_, {"Return Optimal because better solution found and "
                        "Interval is small (<20%)"});
      return kNedsStop;
    }
    // Backs off by alpha, but not below the geometric mean of StepMin and st. With st = 4, alpha =
    // 2 and StepMin = 2.25 the candidates are 2 and 3, so the new step is 3.
    StepNew = std::max(st / alpha, std::sqrt(StepMin * st));
    if (trace) doc_free(tmi_, {"Factor =", StepNew / st, " and new step=", StepNew});
    // The failed step becomes the upper end of the bracket, and the critical variable found for it
    // no longer applies to a shorter step.
    StepObjMax = st;
    tim_.Critical_Column = 0;
    return kNedsBack;
  }
  // Refactorize at StepTest and look at the slope there.
  tim_.Cnt_OndReinv += 1;
  tim_.InvertMode = 1;
  tmi_.LSINVN = 0;
  tmi_.Inv_FromOneDim = 1;
  if (trace)
    doc_free(tmi_, {"TVNEDS: Reinversion number", tim_.Cnt_OndReinv,
                    " at steplength", st + StepBase});
  inversion(tmi_);
  if (tmi_.StopLevel != 0 || tmi_.NaN_Flag != 0) return kNedsFailed;
  tmi_.Inv_FromOneDim = 0;
  if (failed_basis()) {
    if (trace)
      doc_free(tmi_, {"TVNEDS Fails because inversion returns NewBasis=",
                      tim_.NewBasis != 0, ", NoBasis=", tim_.NoBasis != 0,
                      " and FoundDisCont=", tmi_.TUM->TestLarge_Done != 0});
    return kNedsFailed;
  }
  docolacc(tmi_);
  // Must follow docolacc, which the scaling builds on. test_maxopt uses the enlarged tolerance,
  // while maxstep_oned divides the 8 out again.
  scalemc(f_.ColAcc.base, 8.0, tim_.TotCol);
  Reinverted = true;
  CRat_Act = 0.0;
  // The difference needs the previous StepInvert, so it is taken before the overwrite.
  dStepInvert = st - StepInvert;
  StepInvert = st;
  double g = 0.0;
  reducedgradient(tmi_, 0, g, tim_.NumSup, 0);
  if (tmi_.StopLevel != 0) return kNedsFailed;
  if (trace) {
    doc_free(tmi_, {"Old slope=", tim_.Slope, " New slope=", g});
    doc_free(tmi_, {"Opt Obj  =", tim_.Object_Val, " New obj  =", fobj3});
  }
  if (tmi_.NaN_Flag != 0) return kNedsFailed;
  // With old_slope = -10, a slope of -2 or +2 is accepted and ends the search, -5 is accepted but
  // the search goes on, and +5 is not accepted.
  const bool small_slope = std::fabs(g) <= 0.3 * std::fabs(old_slope);
  if (g < 0.0 || small_slope) {
    // Reads StepOpt before store_improved_point overwrites it with StepTest.
    if (!improved) StepMin = tim_.StepOpt / alpha;
    store_improved_point();
    improved = true;
    if (small_slope) {
      if (trace)
        doc_free(tmi_, {"Return Optimal because Slope is smaller (<30%)"});
      return kNedsStop;
    }
  }
  if (improved) {
    if (StepObjMax + StepBase <= (StepMin + StepBase) * IntervalFactor) {
      if (trace)
        doc_free(tmi_, {"Return Optimal because better solution found and "
                        "Interval is small (<20%)"});
      return kNedsStop;
    }
    // Even a step enlarged by alpha would stay within a fifth of StepBase; the search stops with
    // OneDim_OK cleared, although an improved point is held.
    if (st * alpha <= 0.2 * StepBase) {
      tim_.OneDim_OK = 0;
      if (trace) {
        doc_free(tmi_, {"Return Failure from inversion"});
        doc_free(tmi_, {"StepTest=", st, "StepBase=", StepBase, "Alpha  =",
                        alpha});
      }
      return kNedsStop;
    }
    if (tim_.Cnt_OndReinv > maxinv) {
      if (trace)
        doc_free(tmi_, {"Return Optimal because better solution found and too "
                        "many steps and TIM%StepTest=",
                        st + StepBase});
      return kNedsStop;
    }
  }
  double factor = alpha;
  // Slope is negative here in a descent. If a straight line through the old and new slopes reaches
  // zero before alpha times st, its zero sets the factor: Slope = -10, g = -2, alpha = 2 gives
  // 1.25, and g = 10 gives 0.5. The floor 1 / AlphaI^2 limits the cut.
  if (((factor - 1.0) / factor) * tim_.Slope < g)
    factor = std::max(1.0 / (AlphaI * AlphaI), tim_.Slope / (tim_.Slope - g));
  if (PostCut) factor = std::min(factor, 1.25);
  if (trace) doc_free(tmi_, {"Factor =", factor, " and TIM%StepTest=", st});
  // Growth is refused only when st already sits at StepObjMax to within 1e-5 relative; a shrinking
  // factor goes through regardless.
  if (factor < 1.0 || std::fabs(st - StepObjMax) >= 1e-5 * StepObjMax) {
    if (!improved)
      StepNew = std::min({factor * st, StepAbsMax, std::sqrt(StepObjMax * st)});
    else
      StepNew = std::max(std::min({StepObjMax, StepAbsMax, factor * st}),
                         std::sqrt(StepMin * st));
    // The limits above may have changed the step, so the factor is recomputed before it decides
    // the direction.
    factor = StepNew / st;
    // A step that grows by nearly the full alpha takes back its count, so it does not use up the
    // maxinv allowance.
    if (factor > 0.99 * alpha) tim_.Cnt_OndReinv -= 1;
    if (trace) doc_free(tmi_, {"Factor =", factor, " and step=", StepNew});
    if (factor > 1.0) {
      // The next slope comparison and bracket start from this point.
      tim_.Slope = g;
      StepMin = st;
      return kNedsForward;
    }
    if (!improved) {
      StepObjMax = st;
      tim_.Critical_Column = 0;
      return kNedsBack;
    }
    if (trace)
      doc_free(tmi_, {"Return Optimal because better solution found and "
                      "trying to backtrack"});
    return kNedsStop;
  }
  if (trace)
    doc_free(tmi_, {"Return Optimal because Step = Max and tries to increase "
                    "and step=",
                    StepNew});
  return kNedsStop;
}

// Needs StepNew and Exp_ObjChange to be set for the accepted point. With Maxopt set only the
// expected-change test can end the search; otherwise a narrow bracket can too.
bool OneDimSearch::stoptest() {
  // A search ending on a bound passes the expected-change test only with a
  // step between 0.95 and sqrt(Alpha) times the accepted one.
  const double far = std::sqrt(Alpha) * tim_.StepOpt;
  if (Maxopt && (StepNew <= 0.95 * tim_.StepOpt || StepNew > far))
    return false;
  if (Maxopt || StepNew <= far) {
    const double change = tim_.Object_Base - tim_.Object_Val;
    bool stop;
    if (tmi_.Opt_Phase == 1) {
      // In phase 1 the expected gain is capped at the objective itself, and the capped value is
      // kept in tim_. The reference is floored at Object_Tol, so it does not vanish as the
      // objective nears zero.
      tim_.Exp_ObjChange = std::min(tim_.Exp_ObjChange, tim_.Object_Val);
      const double ref =
          std::max(std::min(change, tim_.Object_Val), tim_.Object_Tol);
      stop = tim_.Exp_ObjChange <= tmi_.RTONED * ref;
    } else {
      stop = tim_.Exp_ObjChange <= tmi_.RTONED * change;
    }
    if (stop) {
      // Set only by the expected-change test; a stop on the narrow bracket leaves OneDim_OK as it
      // was.
      tim_.OneDim_OK = 1;
      return true;
    }
    if (Maxopt) return false;
  }
  // The remaining bracket is narrow.
  return StepObjMax <= (1.0 + tmi_.RTONED) * StepMin;
}

// Takes the objective from the members FObj3 and OAcc3, so these and XSol must already belong to
// StepTest.
void OneDimSearch::store_improved_point() {
  tim_.Object_Val = FObj3;
  tim_.Object_Acc = OAcc3;
  tim_.StepOpt = tim_.StepTest;
  tmi_.LSINVN = 0;
  Improved = true;
  // The copy's vector is taken on first use where the set-up did not.
  if (tmi_.TIM->XOptPt.Length < tim_.TotCol)
    allocate_rvec(tmi_, tim::XOptPt, tim_.TotCol);
  // If the allocation failed, the step and objective are still recorded but XOptPt is not; OptKept
  // tells the two situations apart.
  OptKept = tmi_.AllocOK != 0;
  if (OptKept) copy_basic(tmi_, f_.XSol.base, f_.XOptPt.base);
  // After a refactorization CRat_Act is 0, so the floor makes RateOpt 0.01.
  tim_.RateOpt = std::max(0.01, CRat_Act);
  tim_.RateRelMax = std::max(tim_.RateRelMax, CRat_Act / tim_.StepOpt);
  if (tmi_.LOONED > 1) {
    doc_free(tmi_, {"Improved point. Obj=", tim_.Object_Val, " Step=",
                    tim_.StepOpt + StepBase});
    doc_free(tmi_, {"RateRel=", CRat_Act / tim_.StepOpt, " RateRelMax=",
                    tim_.RateRelMax});
  }
  // Only a step exactly at the computed maximum can have ended on a bound. Any other step clears
  // the bound status left by an earlier point.
  if (tim_.StepOpt == tim_.StepMax_Column) {
    test_maxopt();
  } else {
    Maxopt = false;
    Icolop = Icindx = 0;
  }
}

void OneDimSearch::test_maxopt() {
  const int32_t c = tim_.Critical_Column;
  if (c == 0) {
    Maxopt = false;
    Icolop = Icindx = 0;
    return;
  }
  // Reaching the maximal step was only a prediction; the variable counts as being on its bound if
  // its actual value agrees within ColAcc.
  Maxopt = std::fabs(f_.XSol(c) - tim_.CritVal_Column) <= f_.ColAcc(c);
  if (!Maxopt) {
    Icolop = Icindx = 0;
    return;
  }
  Bndop = tim_.CritVal_Column;
  Icolop = c;
  // Zero when the critical variable is a superbasic rather than a basic one.
  Icindx = tim_.CritIndx_Basic;
  adjustcritical(tmi_);
}

// Status 9 marks an unbounded model. If it is already set, the scan is skipped and Unbnd_Index
// kept; either way the search is then closed as successful at StepTest.
void OneDimSearch::tvnedm_testunbnd() {
  if (tmi_.IntStat != 9) {
    // Refreshes Xusr before the scan reads it.
    update_xusr(tmi_);
    const Talvex_User_Model& um = *tmi_.TUM;
    const RView& xusr = tmi_.TUM_F->Xusr;
    // Covers variables and constraints together, cut to the length of Xusr; the first entry to
    // reach VarLimit is reported.
    const int32_t n = std::min(um.NumVar + um.NumCon, xusr.size());
    for (int32_t j = 1; j <= n; ++j) {
      if (std::fabs(xusr(j)) >= tmi_.VarLimit) {
        tmi_.IntStat = 9;
        tmi_.TUM->Unbnd_Index = j;
        break;
      }
    }
  }
  if (tmi_.IntStat != 9) return;
  if (tmi_.LOONED > 0)
    doc_free(tmi_, {"Tvnedm: User-Variable", tmi_.TUM->Unbnd_Index,
                    " is unbounded."});
  tmi_.LSINVN = 1;
  tim_.OneDim_OK = 1;
  tim_.OneDim_Max = 0;
  tim_.StepOpt = tim_.StepTest;
}

void OneDimSearch::print_expchng() {
  doc_fmt(tmi_,
          "('Expected change=',1p,e20.10,' Change so far=',e20.10,' Good=',L2)",
          {tim_.Exp_ObjChange, tim_.Object_Base - tim_.Object_Val, Good});
  // Steps are held relative to StepBase, which is added back for printing.
  doc_fmt(tmi_, "('    Suggested steplength=',1p,e18.10)", {StepNew + StepBase});
  doc_fmt(tmi_, "('      Maximal steplength=',1p,e18.10)",
          {tim_.StepMax_Column + StepBase});
  const int32_t c = tim_.Critical_Column;
  if (c == 0) return;
  if (f_.Basc(c) == 2)
    doc_fmt(tmi_, "('Basic variable',i7,' is close to a bound.')", {c});
  else
    doc_fmt(tmi_, "('Nonbasic variable',i7,' is close to a bound.')", {c});
}

void OneDimSearch::tracelog() {
  // No iterations since the last line means nothing to log; the reset at the end starts the next
  // count.
  if (NwtItAcc == 0) return;
  CNSLogCount += 1;
  logheader(tmi_);
  const int32_t freq = std::max(tim_.Log_Freq, 1);
  const bool screen = CNSLogCount % freq == 0;
  if (screen) screenheader(tmi_);
  fmt_work(tmi_, "(20X,1p,e18.10,I30)",
           {tim_.Object_Val * static_cast<double>(tim_.ObjDir), NwtItAcc});
  if (screen)
    tv2sdoc(tmi_, 1);
  else
    tv2doc(tmi_, 1);
  NwtItAcc = 0;
}

}  // namespace talvex
