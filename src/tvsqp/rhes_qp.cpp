// The reduced-Hessian estimate after an inner SQP step, taught the exact
// curvature of the step, and the self-check of the slope and curvature of
// the quadratic model.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/transfers.h"
#include "utilities/output.h"
#include "redhess/hessian.h"
#include "redhess/redhess.h"
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/listing.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrPrediction = 95340;
constexpr int kErrSlopeAt0 = 95345;
constexpr double kDiagMin = 1e-6, kDiagMax = 1e6;
constexpr int32_t kHesNoPre = 7;  // the split storage of the Hessian

}  // namespace

void SqpCall::rhes_update_qp(bool use_steep) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ns = m.NumSup;
  const int32_t lorhes = tmi.LORHES;
  if (m.HesIsDiag != 0) {
    // The diagonal start takes the scale of the observed curvature; a
    // zero slope with a nonzero curvature is the largest scale, and 0/0
    // tells nothing.
    if (m.Slope != 0.0) {
      const double q = Curve / m.Slope;
      m.NewDia2 = std::clamp(q * q, kDiagMin, kDiagMax);
    } else if (Curve != 0.0) {
      m.NewDia2 = kDiagMax;
    }
  }
  const RView dhes = f.Dhes, dir = f.Dir, drgra = f.Drgra, step = f.Step;
  if (!use_steep) {
    // Newton direction of the estimate: R'R Dir = -Rgra, so the update
    // with y = Dhes and g = Rgra meets the secant condition along Dir. The
    // update scales its vectors in place: Rgra goes in as a copy.
    double ytp = 0.0;
    for (int32_t k = 1; k <= ns; ++k) {
      drgra(k) = dhes(k);
      ytp += dhes(k) * dir(k);
      step(k) = f.Rgra(k);
    }
    const double gtp0 = m.Slope;
    if (lorhes >= 1)
      doc_free(tmi, {"Rhes_Update_QP: YtimesP=", ytp, " Slope0=", gtp0,
                     " Slope1=", gtp0 + ytp, " Theta=", Theta,
                     " NewDia2=", m.NewDia2});
    rhes_bfgs(tmi, ytp, gtp0, 1.0, drgra, step);
    return;
  }
  // Any other direction: the general BFGS form with s = Theta Dir and
  // y = Theta Dhes.
  double smax = 0.0, ymax = 0.0, sy = 0.0;
  for (int32_t k = 1; k <= ns; ++k) {
    const double s = Theta * dir(k);
    step(k) = s;
    drgra(k) = s;
    smax = std::max(smax, std::fabs(s));
    ymax = std::max(ymax, std::fabs(dhes(k)));
    sy += s * dhes(k);
  }
  sy *= Theta;
  if (!(sy > Theta * smax * tmi.TinyTol * ymax)) {
    if (lorhes >= 1)
      doc_free(tmi, {"Rhes_Update_QP: update skipped. sy=", sy,
                     " Theta=", Theta, " NewDia2=", m.NewDia2});
    return;
  }
  rhes_mult(tmi, step);
  double sbs = 0.0;
  for (int32_t k = 1; k <= ns; ++k) sbs += drgra(k) * step(k);
  if (!(sbs > 0.0)) {
    // A singular estimate along s: no downdate can be formed.
    if (lorhes >= 1)
      doc_free(tmi, {"Rhes_Update_QP: update skipped. sBs=", sbs});
    return;
  }
  const double ys = Theta / std::sqrt(sy), bs = 1.0 / std::sqrt(sbs);
  for (int32_t k = 1; k <= ns; ++k) {
    drgra(k) = dhes(k) * ys;
    step(k) *= bs;
  }
  rhes_add(tmi, drgra);
  int32_t fail = 0;
  rhes_sub(tmi, step, fail);
  if (lorhes >= 1)
    doc_free(tmi, {"Rhes_Update_QP: sy=", sy, " sBs=", sbs, " Theta=", Theta,
                   " NewDia2=", m.NewDia2,
                   fail == 0 ? " Downdate done." : " Downdate failed."});
}

void SqpCall::test_curve(const RView& d, double slope_at0, bool check_step) {
  if (tmi.LSTSQP == 0) return;
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double curve = 0.0;
  if (m.Model_Type == 1) {
    curve = linfeascurve(m, f, d);
  } else if (m.SecondOrderOK != 0) {
    double sq = 0.0;
    for (int32_t j = 1; j <= m.NumCol; ++j) sq += d(j) * d(j);
    const double cq = m.QDiag * sq;
    if (m.QDiag != 0.0)
      doc_free(tmi, {"Test_curve: Sum of squares=", sq, " QDiag=", m.QDiag});
    int64_t work = 0;
    i2udelx_dense(tmi, d, work);
    if (tmi.StopLevel != 0) return;
    const Talvex_User_Model& tum = *tmi.TUM;
    const Talvex_User_Model_F& uf = *tmi.TUM_F;
    const RView dx = uf.Delx;
    double curved = cq, curveo = 0.0;
    if (tum.HesType == kHesNoPre) {
      for (int32_t k = 1; k <= tum.NumHesD; ++k) {
        const double v = dx(uf.HesIndxD(k));
        curved += uf.HesValRD(k) * v * v;
      }
      for (int32_t k = 1; k <= tum.NumHesO; ++k)
        curveo += uf.HesValRO(k) * dx(uf.HesRowO(k)) * dx(uf.HesColO(k));
    } else {
      for (int32_t k = 1; k <= tum.NumHess; ++k) {
        const int32_t i = uf.HesRow(k), j = uf.HesCol(k);
        const double h = uf.HesVal(k) * dx(i) * dx(j);
        if (i == j) {
          curved += h;
        } else {
          curveo += h;
        }
      }
    }
    curve = 2.0 * curveo + curved;
  }
  double slope1 = 0.0;
  for (int32_t k = 1; k <= m.NumCol; ++k) slope1 += d(f.Rgfr(k)) * f.Rgld(k);
  // Without second derivatives the curvature along d is unknown here (the
  // expected change comes from the reduced-Hessian estimate): no prediction
  // to compare.
  const bool curve_known = m.Model_Type == 1 || m.SecondOrderOK != 0;
  if (tmi.LOSQP >= 1) {
    const double pred = slope1 + 0.5 * curve;
    if (curve_known && std::fabs(m.DObject_Exp - pred) >
                           std::max(tmi.TinyTol * m.Object_Size,
                                    1e-5 * std::fabs(m.DObject_Exp))) {
      doc_free(tmi,
               {"Test_curve: ****ERROR??? DObject_Exp=", m.DObject_Exp,
                " Predicted=", pred, " Slope1=", slope1, " Curve=", curve});
      tvsyse(tmi, kErrPrediction, true);
      return;
    }
    // The slopes are objective changes along d: a difference below the
    // rounding level of the objective is no inconsistency, however small
    // the slopes themselves.
    if (std::fabs(slope1 - slope_at0) >
        std::max(tmi.TinyTol * m.Object_Size, 1e-5 * std::fabs(slope1))) {
      doc_free(tmi, {"SlopeAt0 =", slope_at0,
                     " not equal to Slope1. Diff=", slope1 - slope_at0});
      tvsyse(tmi, kErrSlopeAt0, true);
      return;
    }
  }
  if (!check_step) return;
  for (int32_t j = 1; j <= m.TotCol; ++j) {
    const double moved = f.XSol(j) - f.Xbase(j);
    const double diff = d(j) - moved;
    if (!(std::fabs(diff) > 1e-7)) continue;
    doc_free(tmi, {"Test_curve: column", j, " Step=", d(j), " Diff=", diff,
                   " Status=", basname(f.Basc(j))});
    doc_free(tmi, {"    XSol=", f.XSol(j), " Xbase=", f.Xbase(j),
                   " Tangent=", f.Tangent(j)});
    doc_free(tmi, {"    Xmin=", f.Xmin(j), " Xmax=", f.Xmax(j)});
  }
}

}  // namespace talvex
