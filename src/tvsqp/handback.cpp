// The hand-back of an SQP call: the point goes back to where the call
// began and the total move becomes the tangent of the driver's line search,
// with the superbasic set tidied, the ratio test along the move, and the
// slope and curvature of the move for the update after the step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "invutil/basis_change.h"
#include "lufactor/team.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "maxstep/maxstep.h"
#include "redhess/delrgra.h"
#include "redhess/redhess.h"
#include "tvsqp/sqp_internal.h"
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kMoveNegligible = 2.220446049250313e-16;  // 2^-52

// Length of Reason without its trailing blanks.
std::string_view trimmed(const char* text) {
  std::string_view s(text);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Dir(i) := Tangent(Rgfr(i)) over the superbasics; the largest |Rgra(i)|,
// at least 0. Contiguous blocks, one per thread, the first n mod t threads
// one position more.
double gather_direction(Talvex_Model_Info& tmi, int32_t n) {
  const int32_t threads = loop_threads(tmi, n);
  if (tmi.WRTPAR != 0) printpar(tmi, "Tvsqp_A", threads);
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double* const dir = f.Dir.base;
  const double* const tang = f.Tangent.base;
  const double* const rgra = f.Rgra.base;
  const int32_t* const rgfr = f.Rgfr.base;
  // The largest |Rgra| of each part, kept by an order-free maximum.
  double maxrgra = 0.0;
  run_ranges(
      threads, 1, n,
      [&](int32_t, int32_t first, int32_t last) {
        double mine = 0.0;
        for (int32_t i = first - 1; i < last; ++i) {
          dir[i] = tang[rgfr[i] - 1];
          mine = std::max(mine, std::fabs(rgra[i]));
        }
        atomic_max(maxrgra, mine);
      },
      n);
  return maxrgra;
}

}  // namespace

void SqpCall::hand_back() {
  const bool timed = tmi.DOTIME != 0;
  const double start = timed ? tvclck(tmi) : 0.0;
  Talvex_Internal_Model& m = *tmi.TIM;
  if (tmi.LOSQP >= 1) {
    doc_free(tmi, {"SQP final point. Iter=", m.Cnt_SQP_Iter,
                   " Reason: ", trimmed(Reason)});
    doc_free(tmi, {"Numbnd=",         Numbnd,
                   " NumCur=",        m.NumCur,
                   " BADDEG=",        BADDEG,
                   " Basch=",         m.Cnt_SQP_Basch,
                   " Numdrp=",        Numdrp,
                   " NumAdd=",        NumAdd,
                   " Critical=",      m.Critical_Column,
                   " Moved=",         Moved,
                   " Nnorm=",         Nnorm,
                   " Norm_Grow_Max=", Norm_Grow_Max});
    if (tmi.LOSQP >= 3) {
      const Talvex_Internal_Model_F& g = *tmi.TIM_F;
      for (int32_t j = 1; j <= m.NumSup; ++j)
        doc_free(tmi,
                 {"Superbasic", j, " Column=", g.Rgfr(j), " Rgra=", g.Rgra(j)});
    }
  }
  // The measured work of one reduced-Hessian product.
  if (Cnt_DelRgra > 0) {
    const double w = static_cast<double>(Work2D) / Cnt_DelRgra;
    if (m.HasCostDelRgra == 0) {
      m.HasCostDelRgra = 1;
      m.AvrgCostDelRgra = w;
    } else {
      m.AvrgCostDelRgra = 0.95 * m.AvrgCostDelRgra + 0.05 * w;
    }
  }
  if (Norm_Grow_Max > 100000.0 && m.Cnt_SQP_Iter > NumSupStart / 5)
    increase_cnt_prob();
  tmi.Rvesqn = Nnorm;
  tmi.Rvisqn = Nnorm0;
  cps_rvec(tmi, m.Rgld, m.Rgra, m.NumCol);

  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  {
    const IView rgfr = f.Rgfr;
    const RView xsol = f.XSol, xbase = f.Xbase;
    // Superbasics that did not move leave the set; the positions the
    // reduced-Hessian factor covers stay.
    const int32_t k0 = m.SQP_Mtd == 2 ? std::min(m.ESize_Rhes, m.NumSup) : 0;
    if (m.NumSup != k0 && m.NoBounds == 0) {
      int32_t n = m.NumSup;
      for (int32_t j = m.NumSup; j >= k0 + 1; --j) {
        const int32_t col = rgfr(j);
        if (xsol(col) == xbase(col)) {
          swap_irpair(rgfr.base, f.Rgra.base, j, n);
          swap_inrvec(f.Rgld.base, j, n);
          --n;
        }
      }
      m.NumSup = n;
    }
    m.Fin_NumSup = m.NumSup;
    // Nonbasic columns that moved during the call join again.
    for (int32_t j = m.NumSup + 1; j <= m.NumCol; ++j) {
      const int32_t col = rgfr(j);
      if (xsol(col) != xbase(col)) {
        ++m.NumSup;
        swap_irpair(rgfr.base, f.Rgra.base, j, m.NumSup);
        swap_inrvec(f.Rgld.base, j, m.NumSup);
      }
    }
  }
  // The point goes back; the tangent holds the move.
  if (twonorm2(f.Delx.at(1), m.TotCol) > kMoveNegligible) {
    projectxsolonbounds(tmi);
    tangentfrompoints(tmi);
  } else {
    cps_rvec(tmi, m.Delx, m.Tangent, m.TotCol);
    cps_rvec(tmi, m.Xbase, m.XSol, m.TotCol);
  }
  const int32_t ns = m.NumSup;
  m.MaxRgra = gather_direction(tmi, ns);
  {
    double maxdir = 0.0, slope = 0.0;
    twovecprod(f.Dir.at(1), f.Rgra.at(1), maxdir, slope, ns);
    m.MaxDir = maxdir;
    m.Slope = slope;
  }
  int64_t ops = 0;
  find_tangent(tmi, true, ops);
  if (tmi.StopLevel != 0) return;
  turnoff_degeneracy(tmi);
  maxstep(tmi, f.XSol, 1, 1, 1);
  if (tmi.StopLevel != 0) return;
  if (m.StepTest <= 1.01) {
    // A move that the ratio test cuts to a small part of itself: the
    // estimate does not know the curvature there.
    if (m.StepTest <= 0.5 && m.Critical_Column != 0 &&
        m.StepMax_Column < 0.01 && m.SQP_Mtd == 2) {
      const int32_t hold = m.NumSup;
      m.NumSup = m.Fin_NumSup;
      double scale = 1.0;
      int32_t fail = 0;
      initreducedhessian(tmi, 0, scale, fail);
      m.NumSup = hold;
      if (tmi.StopLevel != 0) return;
    }
  } else {
    m.Critical_Column = 0;
    m.StepTest = 1.0;
  }
  // DObject_Slow is the objective change the driver regards as small.
  if (std::fabs(m.DObject_Exp) < m.DObject_Slow && m.Cnt_SQP_Iter <= m.NumSup &&
      m.Critical_Column == 0 && m.Model_Type != 1) {
    m.Lim_SpcLin = special_linesearch_end(tmi);
    if (tmi.LOSQP >= 1) doc_free(tmi, {"Turning Special Linesearch on."});
  }
  int32_t nodrgr = 0;
  delrgra(tmi, nodrgr, m.NumCol, Work2D);
  if (tmi.StopLevel != 0) return;
  if (nodrgr == 0) {
    double curve = 0.0;
    curveslope(tmi, curve, m.NumSup);
    Curve = curve;
    m.Curve_Tot = curve;
    m.Slope_Ini = m.Slope;
    const Talvex_Internal_Model_F& g = *tmi.TIM_F;
    m.Norm_Tang = twonorm2(g.Tangent.at(1), m.NumCol);
    m.Curve_QDia = m.Norm_Tang * m.QDiag;
    m.Curve_Hess = curve - m.Curve_QDia;
    // The accumulated step, not Tangent: the projection onto the bounds
    // may have shortened the handed-back move.
    test_curve(tmi.TIM_F->Delx, SlopeAt0, false);
    if (tmi.StopLevel != 0) return;
  }
  m.In_SQP = 0;
  if (timed) tmi.TimeAcc[kTmSqpD] += tvclck(tmi) - start;
}

}  // namespace talvex
