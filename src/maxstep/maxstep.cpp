// The ratio test: the largest step along the superbasic direction and the
// tangent of the basic variables, the degenerate-step check and the breaking
// of degeneracy with perturbed bound distances at stacked levels.
#include "maxstep/maxstep.h"

#include <algorithm>
#include <cmath>

#include "intusr/runstate.h"
#include "intusr/transfers.h"
#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Finds how far the point can move before a column reaches a bound, and which column stops it. A
// RatioTest serves one maxstep call: run tests the superbasic columns along Dir, then the basic
// ones along Tangent, by the ordinary test or, while Degenerate is set, through degenerate_test,
// which turns to perturbed distances after too many degenerate iterations. Results and degeneracy
// state stay in the model between calls, so a call depends on earlier ones. A test of the basic
// part alone can read StepMax_Super and CritCol_Super, so outside phase 0 they must already be
// current.
constexpr int32_t kBasic = 2;
constexpr int32_t kDegLevels = 10;  // capacity of DegStack
// Internal-error numbers of the ratio test.
constexpr int kErrLevelOverflow = 15;
constexpr int kErrNotCritical = 78901;
constexpr int kErrCriticalNotBasic = 78902;
constexpr int32_t kUpdInSBSp = 3;  // InvertMode: LU update, superbasic enters

// One ratio test: the point, the requested parts and the pivot threshold of
// the basic test, shared by the steps below.
class RatioTest {
 public:
  RatioTest(Talvex_Model_Info& tmi, const RView& x, bool do_super,
            bool do_basic, bool unit_step)
      : tmi_(tmi),
        tim_(*tmi.TIM),
        f_(*tmi.TIM_F),
        x_(x),
        do_super_(do_super),
        do_basic_(do_basic),
        unit_step_(unit_step) {}

  void run();

 private:
  void superbasic_test();
  void initial_bound();
  void basic_test();
  void classify();
  void unbounded_direction();
  void degenerate_test();
  bool perturbed_step();
  bool raise_level(int32_t p, bool& restart);
  double expected_step_one(double step) const;

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  // Held by reference, so the view must outlive the test.
  const RView& x_;
  bool do_super_, do_basic_, unit_step_;
  // Smallest |Tangent| a basic column needs to be able to block. It is set from the current
  // Max_UpCol before each test, because the threshold is relative to the size of the column.
  double minpiv_ = 0.0;
  // Largest |Tangent| met among the columns that passed minpiv_; the final pivot is judged against
  // it.
  double max_ = 0.0;
};

// Column j moving by d per unit step: true when it blocks the step s (its
// room plus its tolerance is reached first); s becomes the blocking step and
// b the bound it reaches.
inline bool blocks(const Talvex_Internal_Model_F& f, const RView& x, int32_t j,
                   double d, double& s, double& b) {
  double bound, room;
  if (d < 0.0) {
    bound = f.Xmin(j);
    room = x(j) - bound;
  } else {
    bound = f.Xmax(j);
    room = bound - x(j);
  }
  const double ad = std::fabs(d);
  // Multiplying instead of dividing leaves the division to columns that do block. With x = 3, Xmin
  // = 1, ColAcc = 0.01, d = -0.5 and s = 10, 5 > 2.01 holds, so s becomes 4.02 and b = 1; the
  // caller later recomputes the exact step (1 - 3) / -0.5 = 4. Callers screen out small d before
  // coming here.
  if (!(ad * s > room + f.ColAcc(j))) return false;
  s = (room + f.ColAcc(j)) / ad;
  b = bound;
  return true;
}

void RatioTest::run() {
  if (do_super_) {
    superbasic_test();
    // At a zero step no basic column can shorten the move further, so the superbasic result
    // becomes the column result and the basic test is skipped.
    if (tim_.StepMax_Super == 0.0) {
      tim_.StepMax_Column = 0.0;
      tim_.CritVal_Column = tim_.CritVal_Super;
      tim_.Critical_Column = tim_.CritCol_Super;
      if (tmi_.LOSTPM >= 1)
        doc_free(tmi_, {"MaxStep: superbasic", tim_.CritCol_Super,
                        " blocks a zero step."});
      return;
    }
  }
  if (!do_basic_) return;
  // Degenerate was left by an earlier call; it decides whether this one counts towards the limit
  // that starts perturbation.
  if (tim_.Degenerate == 0) {
    minpiv_ = tmi_.RTPIVS * tim_.Max_UpCol;
    basic_test();
  } else {
    degenerate_test();
  }
}

void RatioTest::superbasic_test() {
  // The starting step is large but finite, and stands when no column blocks. MaxDir must be
  // nonzero.
  tim_.StepMax_Super = 2.0 * tmi_.RTMAXV * tmi_.RTMAXS / tim_.MaxDir;
  tim_.CritIndx_Super = 0;
  double s = tim_.StepMax_Super;
  const double tiny = tmi_.RTMINA;
  for (int32_t i = 1; i <= tim_.NumSup; ++i) {
    const double d = f_.Dir(i);
    if (std::fabs(d) < tiny) continue;
    // Each hit shortens s, so the last index recorded belongs to the smallest tolerant ratio.
    if (blocks(f_, x_, f_.Rgfr(i), d, s, tim_.CritVal_Super))
      tim_.CritIndx_Super = i;
  }
  if (tim_.CritIndx_Super != 0) {
    tim_.CritCol_Super = f_.Rgfr(tim_.CritIndx_Super);
    // The tolerance only decides who blocks; the step reaches the bound.
    tim_.StepMax_Super = (tim_.CritVal_Super - x_(tim_.CritCol_Super)) /
                         f_.Dir(tim_.CritIndx_Super);
  } else {
    // CritVal_Super is not reset here, so it has a meaning only together with a nonzero
    // CritCol_Super.
    tim_.CritCol_Super = 0;
  }
  if (tmi_.LOSTPM >= 1)
    doc_free(tmi_, {"MaxStep_Super: StepMax_Super=", tim_.StepMax_Super,
                    " CritCol_Super=", tim_.CritCol_Super});
}

// The expected step replaced by 1 when it lies within the window RVSTLM.
double RatioTest::expected_step_one(double step) const {
  // The window runs from 1/RVSTLM to RVSTLM. If RVSTLM were 4, steps from 0.25 to 4 would become
  // 1, while 0.2 and 5 would stay.
  if (step <= tmi_.RVSTLM && tmi_.RVSTLM * step >= 1.0) return 1.0;
  return step;
}

// Sets the longest step the basic columns are tested against, and a provisional critical column
// that basic_test may replace. In the branches that set StepTest, the trial step, the range is
// often twice that step, so that a bound lying somewhat beyond it is still found.
void RatioTest::initial_bound() {
  tim_.CritIndx_Basic = 0;
  if (tmi_.Opt_Phase == 0) {
    tim_.Critical_Column = 0;
    if (tim_.In_LP != 0 && do_super_) {
      tim_.StepMax_Column = tim_.StepMax_Super;
      tim_.Critical_Column = tim_.CritCol_Super;
      tim_.CritVal_Column = tim_.CritVal_Super;
    } else {
      // The full Newton step of phase 0.
      tim_.StepMax_Column = 1.0;
      // Overwrites any earlier superbasic result, so that classify finds no superbasic blocker for
      // this step.
      tim_.StepMax_Super = tmi_.RTMAXV;
      tim_.CritIndx_Super = 0;
      tim_.CritCol_Super = 0;
    }
    return;
  }
  if (do_super_) {
    tim_.StepMax_Column = tim_.StepMax_Super;
    tim_.Critical_Column = tim_.CritCol_Super;
    tim_.CritVal_Column = tim_.CritVal_Super;
  } else {
    tim_.StepMax_Column = tmi_.RTMAXV;
    tim_.Critical_Column = 0;
  }
  const int32_t mdl_limit = std::min(tmi_.LIM_MDLSTEP, tim_.NumSup);
  if (unit_step_) {
    tim_.StepTest = std::min(1.0, tim_.StepMax_Super);
    tim_.StepMax_Column = 2.0 * tim_.StepTest;
  } else if (tim_.In_OneDim != 0) {
    // StepTest is an input here: the running line search must have set it before the call.
    tim_.StepMax_Column = 2.0 * tim_.StepTest;
  } else if (tim_.In_SQP != 0 || tim_.In_LP != 0 ||
             ((tim_.Src_Mode == 2 || tim_.Src_Mode == 3) &&
              tim_.Cnt_MdlStep <= mdl_limit)) {
    tim_.StepMax_Column = tim_.StepMax_Super;
    tim_.StepTest = tim_.StepMax_Column;
  } else {
    // Without the unit step, t is where the linear model changes the objective by -DObject_Avrg:
    // with DObject_Avrg = 3 and Slope = -6, t = 0.5. Slope must be nonzero.
    double t = tim_.Rhes_Age >= tim_.NumSup / 2 ? 1.0
                                                : -tim_.DObject_Avrg / tim_.Slope;
    // Keeps the trial step at least as long as the one whose linear change equals Object_Tol.
    t = std::max(t, -tim_.Object_Tol / tim_.Slope);
    t = expected_step_one(t);
    t = std::min(t, tim_.StepMax_Super);
    tim_.StepTest = t;
    tim_.StepMax_Column = 2.0 * t;
    tim_.Critical_Column = 0;
  }
  // The range may not pass the superbasic bound. With StepMax_Super = 0.6 and a unit step,
  // StepTest is 0.6 and the doubled range 1.2 is cut back to 0.6, which makes the superbasic
  // column critical. With StepMax_Super = 5 the range is 2 and no column is critical yet.
  if (tim_.StepMax_Column >= tim_.StepMax_Super) {
    tim_.StepMax_Column = tim_.StepMax_Super;
    tim_.Critical_Column = tim_.CritCol_Super;
    tim_.CritVal_Column = tim_.CritVal_Super;
  } else {
    tim_.Critical_Column = 0;
  }
}

void RatioTest::basic_test() {
  if (tim_.Degenerate != 0) minpiv_ = std::max(minpiv_, tim_.Tol_Piv_Deg);
  max_ = 0.0;
  // At most two passes. The second calls initial_bound again because the first has overwritten the
  // step, the critical column and its bound value.
  for (bool restarted = false;; restarted = true) {
    initial_bound();
    if (tmi_.LOSTPM >= 1)
      doc_free(tmi_, {"MaxStep_Basic: Minpiv=", minpiv_, " Max_UpCol=",
                      tim_.Max_UpCol, " StepMax=", tim_.StepMax_Column,
                      " Critical=", tim_.Critical_Column});
    // A range of zero or less cannot be shortened, so the rows are not scanned; classify still
    // runs on the provisional result.
    if (tim_.StepMax_Column <= 0.0) break;
    double s = tim_.StepMax_Column;
    const int32_t nrows = tim_.NumNzUpCol;
    // Only the rows listed in HelpI are visited, so the list must cover every basic column whose
    // tangent can block.
    for (int32_t n = nrows; n >= 1; --n) {
      const int32_t k = f_.HelpI(n);
      const int32_t j = f_.Rwcl(k);
      const double d = f_.Tangent(j);
      const double ad = std::fabs(d);
      if (!(ad > minpiv_)) continue;
      // Taken over all columns that pass the threshold, blocking or not, so the pivot is compared
      // with the whole column.
      max_ = std::max(max_, ad);
      if (blocks(f_, x_, j, d, s, tim_.CritVal_Column)) {
        tim_.Critical_Column = j;
        tim_.CritIndx_Basic = f_.Rotn(k);
        if (tmi_.LOSTPM >= 2)
          doc_fmt(tmi_, "('Variable',i7,' with value=',1P,E18.10,' (Basic)')",
                  {j, x_(j)});
      }
    }
    tim_.StepMax_Column = s;
    const int32_t c = tim_.Critical_Column;
    // A blocking variable with a tiny tangent is a poor pivot: test again
    // with the threshold raised to it; no candidate of the second pass can
    // fail this way.
    if (!restarted && c != 0 && f_.Basc(c) == kBasic &&
        std::fabs(f_.Tangent(c)) <= tmi_.RTPIVS * max_) {
      if (tmi_.LOSTPM >= 1)
        doc_free(tmi_, {"MaxStep_Basic: pivot of column", c,
                        " too small. Restart with Minpiv=",
                        tmi_.RTPIVS * max_});
      tim_.Critical_Column = 0;
      minpiv_ = tmi_.RTPIVS * max_;
      continue;
    }
    // As in the superbasic test, the tolerance is dropped and the step reaches the bound itself. A
    // superbasic critical column keeps the step it already has.
    if (c != 0 && f_.Basc(c) == kBasic)
      tim_.StepMax_Column = (tim_.CritVal_Column - x_(c)) / f_.Tangent(c);
    break;
  }
  if (tmi_.LOSTPM >= 1)
    doc_free(tmi_, {"MaxStep_Basic: final StepMax_Column=", tim_.StepMax_Column,
                    " Critical_Column=", tim_.Critical_Column,
                    " rows tested=", tim_.NumNzUpCol});
  classify();
}

// Sorts the result into three cases: no blocking column, no finite bound, or a blocker whose step
// may be degenerate. In the first two, and for a blocker that is not degenerate,
// turnoff_degeneracy is called.
void RatioTest::classify() {
  const int32_t c = tim_.Critical_Column;
  bool blocked;
  if (tim_.In_SQP != 0 || (tim_.In_LP != 0 && tim_.MaxBound_Defined != 0)) {
    blocked = c != 0;
    if (!blocked) {
      turnoff_degeneracy(tmi_);
      return;
    }
  } else {
    // With c = 0 a superbasic bound may still lie beyond the tested range. Its value is used then,
    // so a direction that meets a finite bound later is not taken as unbounded.
    double v;
    if (c != 0)
      v = std::fabs(tim_.CritVal_Column) * f_.Cscl(c);
    else if (tim_.CritCol_Super != 0)
      v = std::fabs(tim_.CritVal_Super) * f_.Cscl(tim_.CritCol_Super);
    else
      v = tmi_.RTMAXV;
    // A bound whose scaled value reaches VarLimit counts as infinite. Phase 0 does not enter the
    // unbounded case, whatever the value.
    if (v < tmi_.VarLimit || tmi_.Opt_Phase == 0) {
      if (c == 0) {
        turnoff_degeneracy(tmi_);
        return;
      }
    } else {
      unbounded_direction();
      return;
    }
  }
  // A blocking column: is the step degenerate?
  tim_.StepTest = tim_.StepMax_Column;
  // A blocking superbasic column does not start degeneracy handling; only a basic one can.
  if (f_.Basc(c) != kBasic) {
    turnoff_degeneracy(tmi_);
    return;
  }
  const double dist = std::fabs(x_(c) - tim_.CritVal_Column);
  // Degenerate means within ColAcc of the bound and also at a step of at most 0.1. With Tangent =
  // 0.0005 and ColAcc = 0.0001 the limit is 0.00005, so a distance of 0.00008, a step of 0.16, is
  // an ordinary step.
  if (dist > std::min(0.1 * std::fabs(f_.Tangent(c)), f_.ColAcc(c))) {
    turnoff_degeneracy(tmi_);
    return;
  }
  if (x_(c) != tim_.CritVal_Column) {
    // Columns after NumCol belong to rows: with NumCol = 10, column 13 gives row 3, and a result
    // below 1 means an ordinary column.
    const int32_t row = c - tim_.NumCol;
    if (row >= 1 && tmi_.Opt_Phase == 0 &&
        (tmi_.LSSQRS != 0 || tmi_.NEWPHASE0 == 0) &&
        f_.SlackStatus(row) != kSlackOriginal) {
      reset_slackstatus(tmi_, row);
      if (tmi_.LOSTPM >= 1)
        doc_free(tmi_, {"In MaxStep_Basic: Critical slack in row", row,
                        " removed from SlackStatus. SlackStatusCount=",
                        tim_.SlackStatusCount});
    }
    adjustcritical(tmi_);
  }
  tim_.StepMax_Column = 0.0;
  if (tmi_.LOSTPM >= 1)
    doc_free(tmi_, {"MaxStep_Basic: degenerate step on column", c});
  if (f_.Xmin(c) == f_.Xmax(c)) return;  // fixed: degeneracy state kept
  // Stays set after the call, so the next basic test goes through degenerate_test and is counted.
  tim_.Degenerate = 1;
}

// No finite bound blocks the step (phases 1 and 2).
void RatioTest::unbounded_direction() {
  if (tim_.In_OneDim != 0) {
    tim_.Critical_Column = 0;
  } else if (tim_.In_LP != 0 && tim_.MaxBound_Defined == 0) {
    tim_.UnbndRay = 1;
    tim_.Critical_Column = 0;
  } else {
    // The linear model reaches zero at this step: a value of 6 with slope -3 gives 2. It is used
    // in phase 1 only if the column step is longer than that.
    const double to_zero = -tim_.Object_Val / tim_.Slope;
    if (tmi_.Opt_Phase == 1 && tim_.StepMax_Column > to_zero) {
      // The step that takes the linearised infeasibility to zero.
      tim_.StepTest = to_zero;
    } else if (tim_.Src_Mode != 5) {
      double t = std::max(-tim_.DObject_Avrg / tim_.Slope,
                          -tim_.Object_Tol / tim_.Slope);
      if (tim_.Src_Mode == 4) t = expected_step_one(t);
      tim_.StepTest = std::min(t, tim_.StepMax_Column);
    }
    // initial_bound accepts model steps while the count is at most min(LIM_MDLSTEP, NumSup); this
    // raises the count to at least that limit.
    if (tim_.Src_Mode == 3)
      tim_.Cnt_MdlStep = std::max(tim_.Cnt_MdlStep, tmi_.LIM_MDLSTEP);
    tim_.Critical_Column = 0;
  }
  if (tmi_.LOSTPM >= 1)
    doc_free(tmi_, {"MaxStep_Basic: no finite bound. StepTest=", tim_.StepTest});
  turnoff_degeneracy(tmi_);
}

void RatioTest::degenerate_test() {
  tim_.NumDegIter += 1;
  for (;;) {
    // Degenerate steps allowed before perturbation starts: NumRow capped by LFDEGI but not below
    // 5. With LFDEGI = 100, 200 rows give 100 and 3 rows give 5; a negative curvature direction
    // gets only 2.
    const int32_t limit =
        tim_.NegCurveDir != 0
            ? 2
            : std::max(5, std::min(tim_.NumRow, tmi_.LFDEGI));
    if (tim_.NumDegIter <= limit) {
      minpiv_ = tmi_.RTPIVS * tim_.Max_UpCol;
      basic_test();
      const int32_t c = tim_.Critical_Column;
      if (tim_.Degenerate != 0 && c != 0 && f_.Xmin(c) == f_.Xmax(c) &&
          tim_.NewBasis == 0) {
        // Degenerate steps on fixed variables do not count.
        if (tim_.NumDegIter > 1)
          tim_.NumDegIter -= 1;
        else
          turnoff_degeneracy(tmi_);
      }
      return;
    }
    // The perturbed problem is built once, when DegenMtd is still 0. Later calls go on with the
    // stored distances and levels, which is why perturbed_step updates them after each step.
    if (tim_.DegenMtd == 0) {
      tim_.DegLevel = 1;
      tim_.DegStart = 1;
      f_.DegStack(1) = 1;
      tim_.NumDegVar = 0;
      tim_.DegenMtd = 1;
      if (tmi_.LODEGI >= 1)
        doc_free(tmi_, {"MaxStep_Degenerate. Starting degeneracy breaking."});
      for (int32_t p = 1; p <= tim_.NumRow; ++p)
        testdegenerate(tmi_, x_, f_.Cbto(p), false, false);
      if (tmi_.Opt_Phase >= 1)
        for (int32_t i = 1; i <= tim_.NumSup; ++i)
          testdegenerate(tmi_, x_, f_.Rgfr(i), false, true);
      if (tmi_.LODEGI >= 1)
        doc_free(tmi_, {"MaxStep_Degenerate. Degenerate variables:",
                        tim_.NumDegVar});
    }
    minpiv_ = std::max(tmi_.RTPIVS * tim_.Max_UpCol, tim_.Tol_Piv_Deg);
    // A stack overflow restarts degeneracy handling with the ordinary test.
    if (!perturbed_step()) return;
  }
}

// The ratio test over the current level with the perturbed distances; true
// when the level stack overflowed and degeneracy handling starts again.
bool RatioTest::perturbed_step() {
  for (;;) {
    tim_.StepMax_Column = tmi_.RTMAXV * tmi_.RTMAXS / minpiv_;
    double maxpiv = 0.0;
    tim_.Critical_Column = 0;
    tim_.CritIndx_Basic = 0;
    int32_t p = 0;
    const bool old_phase0 = tmi_.Opt_Phase == 0 && tmi_.NEWPHASE0 == 0;
    for (int32_t i = tim_.DegStart; i <= tim_.NumDegVar; ++i) {
      const int32_t h = f_.DegCol(i);
      const int32_t j = h < 0 ? -h : h;
      // The sign of DegCol tells the bound: positive for the upper, negative for the lower. t is
      // thus the rate at which the distance shrinks: entry -7 with Tangent(7) = -0.4 gives t =
      // 0.4, and a distance of 1.2 is used up at step 3.
      const double t = h > 0 ? f_.Tangent(j) : -f_.Tangent(j);
      if (!(t > minpiv_)) continue;
      if (old_phase0) {
        const double full = x_(j) + f_.Tangent(j);
        if (atlower(f_, j, full) && atupper(f_, j, full)) continue;
      }
      maxpiv = std::max(maxpiv, t);
      if (t * tim_.StepMax_Column > f_.DegBnd(i)) {
        tim_.StepMax_Column = f_.DegBnd(i) / t;
        if (f_.Basc(j) == kBasic) {
          tim_.Critical_Column = j;
          p = i;
        } else {
          // Only a basic column is recorded as critical. If another entry has the smallest ratio,
          // the c == 0 branch below takes over.
          tim_.Critical_Column = 0;
        }
      }
    }
    if (tmi_.LODEGI >= 2)
      doc_free(tmi_, {"MaxStep_Degenerate: level", tim_.DegLevel, " step=",
                      tim_.StepMax_Column, " critical=", tim_.Critical_Column,
                      " MaxPiv=", maxpiv});
    const int32_t c = tim_.Critical_Column;
    if (c == 0) {
      if (tim_.DegLevel > 1) {
        // The entries of this level had zero distance in the level below, so zero is put back
        // before that level is tested again with its larger range.
        for (int32_t i = tim_.DegStart; i <= tim_.NumDegVar; ++i)
          f_.DegBnd(i) = 0.0;
        tim_.DegLevel -= 1;
        tim_.DegStart = f_.DegStack(tim_.DegLevel);
        if (tmi_.LODEGI >= 1)
          doc_free(tmi_, {"Degeneracy level reduced to", tim_.DegLevel});
        continue;
      }
      if (tmi_.LODEGI >= 1)
        doc_free(tmi_, {"Break through in MaxStep_Degenerate."});
      // Nothing blocks at level 1, so the direction leaves the degenerate point. The ordinary test
      // now finds the real step from the true bounds.
      minpiv_ = tmi_.RTPIVS * tim_.Max_UpCol;
      basic_test();
      turnoff_degeneracy(tmi_);
      return false;
    }
    if (tim_.StepMax_Column > 0.0) {
      // A step in the perturbed problem: every distance of the level shrinks.
      for (int32_t i = tim_.DegStart; i <= tim_.NumDegVar; ++i) {
        const int32_t h = f_.DegCol(i);
        const int32_t j = h < 0 ? -h : h;
        const double t = h > 0 ? f_.Tangent(j) : -f_.Tangent(j);
        // Unlike the ratio loop, this takes both signs of t: entries moving away from their bound
        // gain distance. At step 3, a distance of 1.5 with t = 0.4 falls to 0.3, and one of 1 with
        // t = -0.2 grows to 1.6.
        if (!(std::fabs(t) > minpiv_)) continue;
        const double old = f_.DegBnd(i);
        const double diff = old - t * tim_.StepMax_Column;
        f_.DegBnd(i) = std::max(0.0, diff);
        // A distance clearly below zero means that another entry should have blocked first. Small
        // negative values are rounding and were already set to zero above.
        if (i != p && diff < -tmi_.TinyTol * realsize(old)) {
          doc_free(tmi_, {"**** This was NOT the critical variable. Column", j,
                          " distance", diff});
          tvsyse(tmi_, kErrNotCritical, true);
          return false;
        }
      }
      // The perturbed distances only chose the column; it leaves at its true bound, on the side
      // its tangent points to.
      tim_.CritVal_Column = f_.Tangent(c) < 0.0 ? f_.Xmin(c) : f_.Xmax(c);
      adjustcritical(tmi_);
      tim_.OneDim_Max = 1;
      tim_.OneDim_OK = 1;
      tim_.StepOpt = 0.0;
      // The perturbed step is not applied to the real point: the real step is zero and only the
      // basis changes.
      tim_.StepMax_Column = 0.0;
      tim_.InvertMode = kUpdInSBSp;
      if (tmi_.LODEGI >= 1)
        doc_free(tmi_, {"MaxStep_Degenerate: perturbed step. Column", c,
                        " leaves at level", tim_.DegLevel});
      return false;
    }
    bool restart = false;
    if (!raise_level(p, restart)) return restart;
  }
}

// Blocked at zero distance even with perturbed distances: the entries at
// zero distance form a new level with fresh random distances. false: stop,
// after an internal error or, with restart set, after a stack overflow.
bool RatioTest::raise_level(int32_t p, bool& restart) {
  const int32_t c = tim_.Critical_Column;
  if (f_.Basc(c) != kBasic) {
    doc_free(tmi_, {"The Critical variable in MaxStep_Degenerate was "
                    "superbasic"});
    tvsyse(tmi_, kErrCriticalNotBasic, true);
    return false;
  }
  // Makes the blocking entry exactly zero, so the new level holds at least this one.
  f_.DegBnd(p) = 0.0;
  int32_t k = tim_.NumDegVar;
  int32_t zero_basic = 0, zero_nonbasic = 0;
  // Gathers the zero entries at the end of the list, with k as the last place not yet taken. From
  // distances (0, 0.7, 0, 0.3) the scan leaves (0.3, 0.7, r, r) and k = 2, so the new level starts
  // at 3. Going downwards means the entry swapped into place i has already been examined.
  for (int32_t i = tim_.NumDegVar; i >= tim_.DegStart; --i) {
    if (f_.DegBnd(i) > 0.0) continue;
    const int32_t h = f_.DegCol(i);
    if (f_.Basc(h < 0 ? -h : h) == kBasic)
      ++zero_basic;
    else
      ++zero_nonbasic;
    swap_intv(f_.DegCol.base, i, k);
    // The distance is moved rather than exchanged, because place k receives a new random value
    // that breaks the ties among the zeros.
    f_.DegBnd(i) = f_.DegBnd(k);
    f_.DegBnd(k) = static_cast<double>(1.0f + tvrndx(tmi_));
    k -= 1;
  }
  tim_.DegLevel += 1;
  if (tmi_.LODEGI >= 1)
    doc_free(tmi_, {"MaxStep_Degenerate: level raised to", tim_.DegLevel,
                    " zero distances: basic", zero_basic, " nonbasic",
                    zero_nonbasic});
  // Must come before DegStack is written, since the level may now exceed its capacity.
  if (tim_.DegLevel > kDegLevels) {
    doc_free(tmi_,
             {"Degeneracy level too high. Restarting degeneracy breaking."});
    if (tmi_.DegRestart_OK == 0) tvsyse(tmi_, kErrLevelOverflow, true);
    // Uses up the permission to restart; another overflow while it is 0 raises the internal error.
    tmi_.DegRestart_OK = 0;
    turnoff_degeneracy(tmi_);
    restart = true;
    return false;
  }
  tim_.DegStart = k + 1;
  f_.DegStack(tim_.DegLevel) = tim_.DegStart;
  return true;
}

}  // namespace

// The flags are true for any nonzero value. Results are returned through the model, mainly
// StepMax_Column, Critical_Column, CritVal_Column and StepTest.
void maxstep(Talvex_Model_Info& tmi, const RView& x, int32_t do_super,
             int32_t do_basic, int32_t unit_step) {
  const bool timed = tmi.LOSTPM >= 1;
  const double start = timed ? tvclck(tmi) : 0.0;
  RatioTest test(tmi, x, do_super != 0, do_basic != 0, unit_step != 0);
  test.run();
  if (timed)
    doc_free(tmi, {"Time in MaxStep =", tvclck(tmi) - start, " seconds."});
}

}  // namespace talvex
