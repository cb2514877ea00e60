// Entering and leaving the SLP mode: the per-model reset, the switch into
// SLP and the adaptation of the trust box, the iteration limit and the mode
// requests after each SLP step and its line search.
#include <algorithm>
#include <cmath>

#include "utilities/output.h"
#include "maxstep/maxstep.h"
#include "tvslp/tvslp.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kTargetRate = 0.175;  // wanted Newton rate per unit step
constexpr double kMinTarget = 0.25;
constexpr double kMaxTarget = 2.0;
constexpr double kFullStep = 0.999;  // a step this long counts as full
constexpr int32_t kMinSlpIter = 10;
constexpr int32_t kMaxSlpIter = 1000;
constexpr int32_t kEntrySlpIter = 25;
constexpr double kSmallBox = 0.1;  // a box below this half-width is small
// Full SLP steps in a row that a small box that does not grow may hold
// before SLP hands over to SQP.
constexpr int32_t kLimSlpFull = 3;
// Relative gap between the achieved and the linearly predicted objective
// change within which a step counts as predicted (0.01 in single precision).
constexpr double kPredictedGap = 0.009999999776482582;

}  // namespace

void slp_setup(Talvex_Model_Info& tmi) {
  tmi.TIM->Cnt_SLP_Iter = 0;
  tmi.TIM->In_LP = 0;
}

void switch2slp(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LSESLP != 0) {
    if (tmi.LORHES > 0 || tmi.LOCNPT > 0)
      doc_free(tmi, {"Switch from ", search_mode_text(tim.Src_Mode), " to SLP."});
    tim.Src_Mode = 2;
    tim.MaxSLPIter = kEntrySlpIter;
    tim.Log_Freq = tmi.LFILOS;
    tim.Mode_Entry_Flag = 1;
    tim.MaxBound_Defined = 0;
  } else {
    tim.Log_Freq = tmi.LFILOG;
  }
  tim.SLP2SQP = 0;
  tim.Cnt_SLP_Full = 0;
  tim.SQP_Dir = 0;
  tim.ESize_Rhes = 0;
}

void after_slp(Talvex_Model_Info& tmi) {
  if (tmi.TRACECNS != 0) return;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOSLP >= 1 || tmi.LOCNPT >= 1;
  const double s = tim.StepOpt;
  const bool ok = tim.OneDim_OK != 0;
  tim.SLP2Steep = 0;
  tim.DObject_Last = std::fabs(tim.Object_Base - tim.Object_Val);

  // Repeated short steps in a small box: SLP makes no headway.
  const bool small_box = tim.MaxBound_Defined != 0 && tim.MaxBound < kSmallBox;
  if (!ok && s < 0.01 && small_box) {
    tim.Cnt_SLP_Short += 1;
    if (tim.Cnt_SLP_Short > 2) {
      doc_free(tmi, {"Cnt_SLP_Short=", tim.Cnt_SLP_Short,
                     " Force switch to Steepest Descend"});
      tim.SLP2Steep = 1;
      return;
    }
  } else {
    tim.Cnt_SLP_Short = 0;
  }

  // Target step factor from the Newton rate; a rate of 0 gives infinity,
  // which the clamp turns into the largest factor.
  double t = kTargetRate / tim.RateRelMax;
  t = std::min(std::max(t, kMinTarget), kMaxTarget);
  if (trace)
    doc_free(tmi, {"After_SLP: target rate=", kTargetRate,
                   " RateRelMax=", tim.RateRelMax, " target step=", t,
                   " MaxBound=", tim.MaxBound});
  // Correction by the line search.
  auto by_step = [&](double target) {
    return s >= kFullStep ? std::max(target, std::min(s, kMaxTarget))
                          : std::min(target, std::max(s, 0.5));
  };
  if (!ok) {
    t = std::max(0.5 * by_step(t), kMinTarget);
  } else {
    if (tim.OneDim_Max != 0) t = by_step(t);
    if (tim.Cnt_OndReinv > 0) t = std::max(0.5 * t, kMinTarget);
  }
  if (trace) doc_free(tmi, {"After_SLP: corrected target step=", t});

  if (tim.UnbndRay != 0) {
    tim.SLP2SQP = 1;
    if (trace) doc_free(tmi, {"After_SLP: unbounded ray. SLP2SQP set."});
    return;
  }

  // The box.
  if (tim.MaxBound_Defined != 0)
    tim.MaxBound = std::min(tim.MaxBound * t, tmi.RTBOXL);
  else if (s < kFullStep)
    initializemaxbound(tmi, 1.0);

  // The iteration limit.
  int32_t m = tim.MaxSLPIter;
  if (s >= kFullStep && ok) {
    if (t > 1.0) m = static_cast<int32_t>(m * std::sqrt(t));
  } else if (s >= 0.1) {
    m = std::min(std::max(m / 2, kEntrySlpIter), (3 * m) / 2);
  } else {
    m = std::max(static_cast<int32_t>(m * std::max(std::sqrt(s), 0.1)),
                 kMinSlpIter);
  }
  tim.MaxSLPIter = std::min(m, kMaxSlpIter);
  if (trace)
    doc_free(tmi, {"After_SLP: MaxBound=", tim.MaxBound,
                   " MaxSLPIter=", tim.MaxSLPIter});

  // The linear-feasibility model in phase 1 stays in SLP.
  if (tim.Model_Type == 1 && tmi.Opt_Phase == 1) return;

  // Switch to SQP by the shape of the line search.
  const bool interior = ok && tim.OneDim_Max == 0;
  double test_from = 1.0;  // the nonlinearity test runs for S above this
  if (interior && t > 1.0 && s < 0.01) {
    tim.SLP2SQP = 1;
    if (trace) doc_free(tmi, {"After_SLP: good but small step. SLP2SQP set."});
    test_from = -1.0;  // decided
  } else if (interior && ((t > 1.0 && s >= 0.01) || (t > 0.5 && t <= 1.0))) {
    test_from = 0.0;
  }
  if (test_from >= 0.0 && s > test_from) {
    // Predicted linear change against the achieved one.
    const double nonlin = std::fabs(tim.Slope * s) - tim.DObject_Last;
    const double curve = std::max(nonlin, 0.0) / (s * s);
    const double ts = std::max(s, t);
    const double deviation = curve * ts * ts;
    const double expectation = std::fabs(ts * tim.Slope);
    const double f = std::min(std::max(0.6 - 0.1 * ts, 0.4), 0.5);
    if (trace)
      doc_free(tmi, {"After_SLP: NonLin=", nonlin, " Deviation=", deviation,
                     " Expectation=", expectation, " Factor=", f});
    if (deviation > f * expectation) {
      tim.SLP2SQP = 1;
      if (trace) doc_free(tmi, {"After_SLP: nonlinear model. SLP2SQP set."});
    }
  }
  // A full step in a small box that does not grow, with the objective
  // changing as the linear model predicted: SLP advances by the box alone
  // and its box cannot grow, while the linear model is right along the whole
  // step. Some such steps in a row hand over to SQP, whose step the box
  // does not bound. A step past the full one whose restoration was slow
  // (the line search not accepted) neither counts nor breaks the series:
  // such steps came between the predicted ones every other iteration, and
  // the box stayed as small for thousands of iterations.
  const double predicted = std::fabs(tim.Slope * s);
  const bool full_in_box = s >= kFullStep && small_box && t <= 1.0;
  if (full_in_box && predicted > 0.0 &&
      std::fabs(tim.DObject_Last / predicted - 1.0) <= kPredictedGap) {
    tim.Cnt_SLP_Full += 1;
    if (tim.Cnt_SLP_Full >= kLimSlpFull) {
      tim.SLP2SQP = 1;
      if (trace)
        doc_free(tmi, {"After_SLP: Cnt_SLP_Full=", tim.Cnt_SLP_Full,
                       " full steps in a box that does not grow. SLP2SQP set."});
    }
  } else if (ok || !full_in_box) {
    tim.Cnt_SLP_Full = 0;
  }
  if (tim.Cnt_OneDim_Bad >= 10) {
    tim.SLP2SQP = 1;
    if (trace) doc_free(tmi, {"After_SLP: poor line searches. SLP2SQP set."});
  }
}

}  // namespace talvex
