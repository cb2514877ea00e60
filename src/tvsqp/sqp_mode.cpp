// The SQP mode as the iteration driver sees it between SQP calls: the
// per-model reset, the entry from quasi-Newton, the bookkeeping after the
// line search of an SQP step (the diagonal curvature scale QDiag, the
// superbasics that ended at a bound, the switches to CG and SLP), the norm
// test after the following factorization, and the choice of the saved
// negative-curvature direction as the next search direction.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "inversion/inversion.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "redhess/redhess.h"
#include "utilities/run_stats.h"
#include "tvsqp/tvsqp.h"
#include "utilities/clock.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kModeSQP = 5;
constexpr int32_t kMethodEstimate = 2;
constexpr int32_t kMethodCG = 3;
constexpr int32_t kMethodScaledCG = 4;
constexpr int32_t kStatusUnbounded = 9;
constexpr int32_t kMaxGood1Step = 16;

// The medium rule for steps in (0.25, 2): a step of exactly 1 allows the
// stronger reduction.
double medium_rule(double s, double q, double n) {
  if (s == 1.0) return std::max(q / 16.0, std::min(n, 0.6 * q));
  return std::max(q / 4.0, std::min(n, 4.0 * q));
}

// The step was short: the model curvature was too small.
double short_rule(double q, double n) {
  if (q == 0.0) return n / 2.0;
  return std::min(8.0 * q, std::max(1.5 * q, n));
}

// The step was long: the model curvature was too large.
double long_rule(double q, double n) {
  return std::max(q / 8.0, std::min(n, 0.6 * q));
}

// The curvature the line search saw along the last step and the QDiag that
// would explain it; without a usable tangent norm (only slacks moved, or the
// call could not measure its move) the step carries no curvature
// information and QDiag is kept.
void curvature_rule(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const double s = tim.StepOpt;
  const double q = tim.QDiag;
  double n = q;
  if (s > 1e-4) {
    const double curve2 =
        -2.0 * (tim.DObject_Last + s * tim.Slope) / (s * s);
    const double curve1 = -tim.Slope / s;
    if (tim.OneDim_OK == 0 || tim.OneDim_Max != 0 ||
        (s == 1.0 && curve2 >= 0.0)) {
      tim.Curve_Seen = curve2;
    } else if (curve1 >= 0.0 && curve2 >= 0.0) {
      tim.Curve_Seen = (curve1 + curve2) / 2.0;
    } else {
      tim.Curve_Seen = std::max(curve1, curve2);
    }
    const double h = tim.Curve_Hess < 0.0 ? tim.Curve_Hess / 2.0 : tim.Curve_Hess;
    if (tim.Norm_Tang > 0.0 && std::isfinite(tim.Norm_Tang)) {
      n = (tim.Curve_Seen - h) / tim.Norm_Tang;
    } else if (tmi.LOSQP >= 1) {
      doc_free(tmi, {"No curvature information for this step. Norm_Tang=",
                     tim.Norm_Tang});
    }
  }
  double next = q;
  bool same = true;
  if (tim.OneDim_Max != 0) {
    next = q / 2.0;
  } else if (tim.OneDim_OK == 0) {
    if (s >= 2.0) {
      next = long_rule(q, n);
    } else if (s >= 1.0) {
      next = medium_rule(s, q, n);
    } else if (s > 0.0) {
      next = short_rule(q, n);
      same = false;
    } else {
      next = std::max(2.0 * q, 0.01);
      same = false;
    }
  } else if (s >= 2.0) {
    next = long_rule(q, n);
  } else if (s > 0.25) {
    next = medium_rule(s, q, n);
  } else if (s > 1e-4) {
    next = short_rule(q, n);
    same = false;
  } else {
    next = std::max(2.0 * q, 0.01);
    same = false;
  }
  if (tmi.LOSQP >= 1)
    doc_free(tmi, {"QDiag update: StepOpt=", s, " Curve_Seen=", tim.Curve_Seen,
                   " Curve_Hess=", tim.Curve_Hess, " New_Qdiag=", n,
                   " QDiag=", q, " ->", next});
  tim.QDiag = next;
  if (!same) tim.Same_Subspace = 0;
}

// Superbasics that the SQP call moved to a bound leave the superbasic set.
void remove_bounded_superbasics(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool trace = sum64({tmi.LOSQP, tmi.LORHES, tmi.LOCNPT}) >= 1;
  const bool list = tmi.LOSQP >= 2 || tmi.LORHES >= 2 || tmi.LOCNPT >= 2;
  const int32_t before = tim.NumSup;
  for (int32_t p = tim.NumSup; p > tim.Fin_NumSup; --p) {
    const int32_t j = f.Rgfr(p);
    if (j == tim.Critical_Column) {
      tim.Critical_Column = 0;
      tim.InvertMode = kInvReinvert;
    }
    const double x = f.XSol(j);
    if (!atlower(f, j, x) && !atupper(f, j, x)) continue;
    if (list) doc_free(tmi, {"Superbasic at bound removed: position=", p,
                             " column=", j, " XSol=", x});
    const int32_t last = tim.NumSup;
    swap_irpair(f.Rgfr.at(1), f.Rgra.at(1), p, last);
    if (tim.SQP_Mtd == kMethodScaledCG) swap_inrvec(f.Hdia.at(1), p, last);
    --tim.NumSup;
  }
  if (trace && before != tim.NumSup)
    doc_free(tmi, {"After SQP: NumSup reduced from", before, " to",
                   tim.NumSup, " Fin_NumSup=", tim.Fin_NumSup});
}

}  // namespace

void sqp_setup(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Cnt_SQP_IterAvr = 9;
  tim.Cnt_SQP_Basch = 0;
  tim.Cnt_SQP_Iter = 0;
  tim.Cnt_SQP_IterLast = 0;
  tim.Cnt_SQP_Prob = 0;
  tim.In_SQP = 0;
  tim.SQP_NormOK = 0;
  tim.SQP_Start = 0;
  tim.SQP_Dir = 0;
  tim.Fin_NumSup = 0;
  tim.SkipNormTest = 0;
  tim.SQPNegCurve = 0;
  // No SQP step of this model has measured its tangent yet.
  tim.Norm_Tang = 0.0;
}

void switch2sqp(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Hdia_Len = 0;
  // The linear-feasibility model minimises its sum of infeasibilities over
  // linear rows in phase 1: SQP serves only its distance objective in
  // phase 2, so quasi-Newton stays the mode there.
  const bool linfeas_phase1 = tim.Model_Type == 1 && tmi.Opt_Phase == 1;
  if (tmi.LSESQP != 0 && tmi.LFMXP4 > 1000 && !linfeas_phase1) {
    if (sum64({tmi.LORHES, tmi.LOCNPT, tmi.LOSQP}) >= 1)
      doc_fmt(tmi, "(' Switch from Quasi Newton to SQP. Time',F10.3,1X,A)",
              {tvclck(tmi), "Seconds"});
    sqpparms(tmi);
    return;
  }
  tim.Log_Freq = tmi.LFILOG;
}

void after_sqp1(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Same_Subspace = 1;
  tim.DObject_Last = std::fabs(tim.Object_Base - tim.Object_Val);
  tim.Cnt_SQP_IterLast = tim.Cnt_SQP_Iter;
  const bool ok = tim.SQPNegCurve == 0 && tim.NegCurveDir == 0;
  const double lim = 0.1 * tim.Object_Size;
  if (tim.DObject_Last > lim) {
    if (tim.OneDim_OK == 0) tim.OneDim_OK = 1;
    tim.QDiag /= 4.0;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Large objective change ", tim.DObject_Last,
                     ": QDiag reduced to", tim.QDiag});
  } else if (!ok) {
    tim.QDiag /= 4.0;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Negative curvature step: QDiag reduced to", tim.QDiag});
  } else {
    curvature_rule(tmi);
  }
  // The tangent norm belongs to this step only; a later step whose call
  // cannot measure its move must not reuse it.
  tim.Norm_Tang = 0.0;
  if (tim.Src_Mode == kModeSQP && tim.QDiag < 1e-6) tim.QDiag = 0.0;
  if (tmi.IntStat == kStatusUnbounded) return;

  remove_bounded_superbasics(tmi);
  if (tim.SQP_Mtd == kMethodEstimate && tim.NumSup > tim.Lim_SuperInt) {
    tim.SQP_Mtd = kMethodCG;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"After SQP: NumSup=", tim.NumSup, " > Lim_SuperInt=",
                     tim.Lim_SuperInt, ". Switch to conjugate gradients."});
  } else if (tim.SQP_Mtd == kMethodScaledCG) {
    tim.Hdia_Len = tim.Fin_NumSup;
  }
  if (tim.DObject_Last > tim.DObject_Slow) tim.Lkslop = 0;

  // Smoothed inner iterations per call, in whole iterations.
  const int32_t avr = static_cast<int32_t>(tim.Cnt_SQP_IterAvr);
  tim.Cnt_SQP_IterAvr = (tim.Cnt_SQP_Iter + 2 * avr) / 3;
  const int32_t new_avr = static_cast<int32_t>(tim.Cnt_SQP_IterAvr);
  const double s = tim.StepOpt;
  if (tim.OneDim_OK != 0 && s == 1.0 && tim.NumCur == 0 &&
      tim.Cnt_OndReinv == 0 && tim.DObject_Last > -0.95 * tim.Slope &&
      (tim.SQPNegCurve == 0 || tim.Cnt_SQP_Iter > new_avr / 2)) {
    tim.SQP2SLP = 1;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Almost linear behaviour after SQP: SQP2SLP set. "
                     "DObject_Last=",
                     tim.DObject_Last, " Slope=", tim.Slope});
  }
  if (tim.OneDim_Max != 0 && tim.Critical_Column != 0) {
    tim.Same_Subspace = 0;
    if (tim.SQP_Mtd == kMethodScaledCG) tim.SQP_Mtd = kMethodCG;
  }
  if (s == 1.0 && tim.Cnt_NwtConv == 1 && tim.Cnt_NwtFail == 0) {
    tim.Cnt_Good1Step = std::min(tim.Cnt_Good1Step + 1, kMaxGood1Step);
  } else {
    tim.Cnt_Good1Step /= 2;
  }
  if (sum64({tmi.LOSQP, tmi.LORHES, tmi.LOCNPT}) >= 1)
    doc_free(tmi, {"After SQP: Cnt_SQP_Iter=", tim.Cnt_SQP_Iter,
                   " Cnt_SQP_IterAvr=", new_avr, " Cnt_Good1Step=",
                   tim.Cnt_Good1Step, " QDiag=", tim.QDiag});
}

void after_sqp2(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double nnorm = 0.0;
  for (int32_t k = 1; k <= tim.NumSup; ++k) nnorm += f.Rgra(k) * f.Rgra(k);
  tmi.Track_Hes_Norm = 0;
  tim.SQP_NormOK = 0;
  if (tim.NumSup != tim.Fin_NumSup || tim.SkipNormTest != 0) {
    tim.SkipNormTest = 0;
    return;
  }
  const double fr = std::sqrt(tmi.RT2NRM) * tmi.Rvisqn;
  if (tmi.Rvesqn < fr &&
      nnorm > std::max(std::sqrt(tmi.Rvesqn * tmi.Rvisqn), fr)) {
    tim.Same_Subspace = 0;
    tmi.Track_Hes_Norm = 1;
    tim.Cnt_Good1Step /= 2;
    if (tim.HesEval_Iter >= tmi.IterCount - 1) {
      const Talvex_User_Model& tum = *tmi.TUM;
      tim.Hes_Norm = absmax(tum.HesVal.Data, tum.NumHess);
    }
    // Otherwise, with Hes_Norm_Iter >= IterCount - 1, Hes_Norm keeps what
    // the directional products accumulated since the call reset it.
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Norm test failed after SQP: Nnorm=", nnorm,
                     " Rvesqn=", tmi.Rvesqn, " Rvisqn=", tmi.Rvisqn,
                     " Hes_Norm=", tim.Hes_Norm});
    return;
  }
  tim.SQP_NormOK = 1;
  tim.Same_Subspace = 1;
}

void evaldir2(Talvex_Model_Info& tmi, int32_t& use) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  tim.HasDir2 = 0;
  use = 0;
  const bool trace = tmi.LOSQP >= 1;
  if (tim.OneDim_OK == 0 || tim.OneDim_Max != 0 || tim.StepOpt != 1.0 ||
      tim.Cnt_OndReinv != 0 || tim.NumSup != tim.NumSup2) {
    if (trace)
      doc_free(tmi, {"Dir2 rejected: the line search was not perfect or the "
                     "subspace changed. StepOpt=",
                     tim.StepOpt, " NumSup=", tim.NumSup, " NumSup2=",
                     tim.NumSup2});
    return;
  }
  tim.InvertMode = kInvReinvert;
  {
    const bool timed = tmi.LOCNPT >= 1;
    const double start = timed ? tvclck(tmi) : 0.0;
    invertandredgrad(tmi, tim.NumCol);
    if (timed) {
      ++tmi.CallCount[kCntInversions];
      tmi.TimeAcc[kTmInversions] += tvclck(tmi) - start;
    }
  }
  if (tmi.StopLevel != 0) return;
  if (tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 ||
      tmi.TUM->TestLarge_Done != 0 || tim.Cnt_BasChng != 0) {
    if (trace)
      doc_free(tmi, {"Dir2 rejected after the factorization. Cnt_BasChng=",
                     tim.Cnt_BasChng});
    return;
  }
  double maxdir = 0.0, maxrgra = 0.0, slope = 0.0;
  for (int32_t k = 1; k <= tim.NumSup; ++k) {
    const double d = f.Dir2(k);
    f.Dir(k) = d;
    maxdir = std::max(maxdir, std::fabs(d));
    maxrgra = std::max(maxrgra, std::fabs(f.Rgra(k)));
    slope += d * f.Rgra(k);
  }
  tim.MaxDir = maxdir;
  tim.MaxRgra = maxrgra;
  tim.Slope = slope;
  if (slope > 0.25 * tim.Slope2) {
    if (trace)
      doc_free(tmi, {"Dir2 rejected: Slope=", slope, " Slope2=", tim.Slope2});
    return;
  }
  int64_t ops = 0;
  find_tangent(tmi, true, ops);
  if (tmi.StopLevel != 0) return;
  maxstep(tmi, f.XSol, 1, 1, 0);
  if (tmi.StopLevel != 0) return;
  if (tim.StepMax_Column <= 0.0) {
    if (trace)
      doc_free(tmi, {"Dir2 rejected: StepMax_Column=", tim.StepMax_Column});
    return;
  }
  tim.Cnt_SQP_Iter = 1;
  use = 1;
  if (trace)
    doc_free(tmi, {"Searching along Dir2. Slope=", slope, " StepMax_Column=",
                   tim.StepMax_Column});
}

}  // namespace talvex
