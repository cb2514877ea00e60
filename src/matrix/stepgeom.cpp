// Step geometry on the internal point.
#include "matrix/stepgeom.h"

#include <algorithm>
#include <cmath>

#include "utilities/output.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// 1e-12 as a single-precision value: the tolerance of the weight sums.
constexpr double kWeightTol = 9.999999960041972e-13;

// Both pointers are zero-based while columns are numbered from 1, so column j is at index j - 1,
// as in the loops below.
struct Bounds {
  const double* lo;
  const double* up;
  // The lower bound is applied first and the upper bound last, so the upper one wins if they ever
  // cross. A NaN passes through unchanged because both comparisons with it are false.
  double clamp(int32_t j, double v) const {
    return std::min(std::max(v, lo[j - 1]), up[j - 1]);
  }
};

Bounds bounds(const Talvex_Internal_Model_F& f) {
  return {f.Xmin.base, f.Xmax.base};
}

// Overwrites one column with its stored value, so rounding in the step just taken cannot leave it
// slightly off. Column number 0 means there is none. It must run after the moves, which would
// otherwise change the value again.
void set_critical(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Critical_Column != 0)
    tmi.TIM_F->XSol(tim.Critical_Column) = tim.CritVal_Column;
}

}  // namespace

// x0 is indexed by column but d by position in the superbasic list Rgfr, unlike the tangents of
// the basic routines, which are indexed by column.
void extrapolate_super(Talvex_Model_Info& tmi, const double* x0,
                       const double* d, double t, bool snap) {
  tmi.XusrCurrent = 0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const double* acc = f.ColAcc.base;
  const int32_t* rgfr = f.Rgfr.base;
  const int32_t nsup = tmi.TIM->NumSup;
  if (snap && t == 1.0) {
    for (int32_t k = 1; k <= nsup; ++k) {
      const int32_t j = rgfr[k - 1];
      const double v = x0[j - 1] + d[k - 1];
      // Only the bound the variable moves towards is tested. With upper bound 10, accuracy 0.0008
      // and d > 0, the tolerance is 0.0001, so v = 9.99995 becomes exactly 10. An overshoot gives
      // a negative gap and lands on the bound too. A zero d takes the lower-bound branch.
      const double tol = acc[j - 1] / 8.0;
      if (d[k - 1] > 0.0)
        x[j - 1] = b.up[j - 1] - v <= tol ? b.up[j - 1] : v;
      else
        x[j - 1] = v - b.lo[j - 1] <= tol ? b.lo[j - 1] : v;
    }
    return;
  }
  for (int32_t k = 1; k <= nsup; ++k) {
    const int32_t j = rgfr[k - 1];
    const double step = t == 1.0 ? d[k - 1] : t * d[k - 1];
    x[j - 1] = b.clamp(j, x0[j - 1] + step);
  }
}

void extrapolate_basic(Talvex_Model_Info& tmi, const double* x0,
                       const double* tan, double t) {
  tmi.XusrCurrent = 0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const int32_t* cbto = f.Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k];
    x[j - 1] = b.clamp(j, x0[j - 1] + t * tan[j - 1]);
  }
}

void interpolate_basic(Talvex_Model_Info& tmi, const double* x1,
                       const double* x2, double t1, double t2) {
  const double t = tmi.TIM->StepLen;
  // Linear weights for StepLen between the points at t1 and t2: t1 = 1, t2 = 3, t = 1.5 give 0.75
  // and 0.25, while t = 4 gives -0.5 and 1.5, an extrapolation. Equal t1 and t2 make the sum NaN,
  // which the test below rejects before XSol is written.
  const double fac1 = (t2 - t) / (t2 - t1), fac2 = (t - t1) / (t2 - t1);
  const double sum = fac1 + fac2;
  // Written so that NaN weights fail the test too.
  if (!(std::fabs(sum - 1.0) <=
        std::max(std::fabs(fac1), std::fabs(fac2)) * kWeightTol)) {
    doc_free(tmi, {"Interpolate_Basic: Fac1=", fac1, " Fac2=", fac2});
    doc_free(tmi, {"Interpolate_Basic: Sum=", sum, " Error=", sum - 1.0});
    tvsyse(tmi, 10002, true);
    return;
  }
  tmi.XusrCurrent = 0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const int32_t* cbto = f.Cbto.base;
  // With two positive weights summing to 1 the result lies between the two points, so clamping is
  // skipped; this relies on x1 and x2 being within bounds themselves.
  const bool inside = fac1 > 0.0 && fac2 > 0.0;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k];
    const double v = fac1 * x1[j - 1] + fac2 * x2[j - 1];
    x[j - 1] = inside ? v : b.clamp(j, v);
  }
}

// The third point is the current XSol, which is overwritten in place, so the caller must have it
// there beforehand, and a repeated call would blend the result again.
void interpolate3_basic(Talvex_Model_Info& tmi, const double* x1,
                        const double* x2, double f1, double f2, double f3) {
  const double sum = f1 + f2 + f3;
  if (!(std::fabs(sum - 1.0) <=
        std::max({std::fabs(f1), std::fabs(f2), std::fabs(f3)}) * kWeightTol)) {
    doc_free(tmi, {"Interpolate3_Basic: F1=", f1, " F2=", f2, " F3=", f3});
    doc_free(tmi, {"Interpolate3_Basic: Sum=", sum, " Error=", sum - 1.0});
    tvsyse(tmi, 10003, true);
    return;
  }
  tmi.XusrCurrent = 0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const int32_t* cbto = f.Cbto.base;
  const bool inside = f1 > 0.0 && f2 > 0.0 && f3 > 0.0;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k];
    const double v = f1 * x1[j - 1] + f2 * x2[j - 1] + f3 * x[j - 1];
    x[j - 1] = inside ? v : b.clamp(j, v);
  }
}

void interpolate2t_basic(Talvex_Model_Info& tmi, const double* x0,
                         const double* tan, double t2) {
  tmi.XusrCurrent = 0;
  const double c = tmi.TIM->StepLen;
  // Evaluates at StepLen the quadratic that starts in x0 with slope tan and passes through the
  // current XSol at t2, which must not be zero. For t2 = 2 and StepLen 1, v = 0.25 and w = 0.5; x0
  // = 0, tan = 1 and XSol = 4 then give 1.5.
  const double u = c / t2, v = u * u, w = (1.0 - u) * c;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const int32_t* cbto = f.Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k];
    x[j - 1] = b.clamp(j, (1.0 - v) * x0[j - 1] + w * tan[j - 1] + v * x[j - 1]);
  }
}

void adjust_basic(Talvex_Model_Info& tmi, const double* d, double s) {
  tmi.XusrCurrent = 0;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  const int32_t* cbto = f.Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k];
    x[j - 1] = b.clamp(j, x[j - 1] + s * d[j - 1]);
  }
  set_critical(tmi);
}

// Moves basic and superbasic columns along Tangent without clamping, so values can end outside
// their bounds.
void adjust_allvar(Talvex_Model_Info& tmi, double s) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double* x = f.XSol.base;
  const double* tan = f.Tangent.base;
  auto move = [&](int32_t j) {
    x[j - 1] = s == 1.0 ? x[j - 1] + tan[j - 1] : x[j - 1] + s * tan[j - 1];
  };
  const int32_t m = tim.NumRow;
  // When few rows are nonzero, only the basic columns of the rows listed in HelpI are moved. The
  // list must therefore still belong to the solve behind Tangent, since a nonzero entry outside it
  // would be missed. For m = 10 the limit is 7, and from there on all basics are visited.
  if (tim.NumNzUpCol >= (3 * m) / 4) {
    const int32_t* cbto = f.Cbto.base;
    for (int32_t k = 0; k < m; ++k) move(cbto[k]);
  } else {
    const int32_t* rows = f.HelpI.base;
    const int32_t* rwcl = f.Rwcl.base;
    for (int32_t q = tim.NumNzUpCol; q >= 1; --q) move(rwcl[rows[q - 1] - 1]);
  }
  const int32_t* rgfr = f.Rgfr.base;
  for (int32_t k = 0; k < tim.NumSup; ++k) move(rgfr[k]);
  set_critical(tmi);
}

void projectxsolonbounds(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Bounds b = bounds(f);
  double* x = f.XSol.base;
  for (int32_t j = 1; j <= tmi.TIM->TotCol; ++j) x[j - 1] = b.clamp(j, x[j - 1]);
}

void tangentfrompoints(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double* x = f.XSol.base;
  double* tan = f.Tangent.base;
  const double* base = f.Xbase.base;
  for (int32_t j = 0; j < tmi.TIM->TotCol; ++j) {
    // The difference must be taken before XSol is reset to Xbase. Afterwards a step of 1 along
    // Tangent leads back to the former point, apart from rounding.
    tan[j] = x[j] - base[j];
    x[j] = base[j];
  }
}

void copy_basic(Talvex_Model_Info& tmi, const double* from, double* to) {
  const int32_t* cbto = tmi.TIM_F->Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k)
    to[cbto[k] - 1] = from[cbto[k] - 1];
}

void swap_basic(Talvex_Model_Info& tmi, double* x, double* y) {
  const int32_t* cbto = tmi.TIM_F->Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k)
    std::swap(x[cbto[k] - 1], y[cbto[k] - 1]);
}

// Rotates the basic entries: x receives y, y receives z and z receives the old x. Entries of
// nonbasic columns stay as they are.
void swap3_basic(Talvex_Model_Info& tmi, double* x, double* y, double* z) {
  const int32_t* cbto = tmi.TIM_F->Cbto.base;
  for (int32_t k = 0; k < tmi.TIM->NumRow; ++k) {
    const int32_t j = cbto[k] - 1;
    const double t = x[j];
    x[j] = y[j];
    y[j] = z[j];
    z[j] = t;
  }
}

}  // namespace talvex
