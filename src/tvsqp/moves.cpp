// Moves, basis changes and superbasic changes inside the SQP iterations: the
// step along the tangent with the reduced gradient predicted by the quadratic
// model, the basis change that carries that gradient to the new basis without
// an evaluation, and the growth and shrinking of the superbasic set.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "inversion/inversion.h"
#include "lufactor/team.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "redhess/redhess.h"
#include "superbasis/superbasis.h"
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrNoCritical = 2301;
constexpr int kErrNoCritIndx = 77889;
constexpr double kRteps2 = 1.4901161193847656e-8;  // 2^-26
constexpr int32_t kBasic = 2;

// Ask the inversion step for an improved pivot for a basis change of the
// SQP iteration; true when it found a usable pair (Critical_Column,
// Incoming_Column at CritIndx_Super) with its pivot row.
bool improved_pivot_pair(Talvex_Model_Info& tmi);

}  // namespace

void SqpCall::makestep() {
  Talvex_Internal_Model& m = *tmi.TIM;
  Moved = true;
  m.Cnt_MaxStep = 0;
  const int32_t tot = m.TotCol;
  const int32_t threads = loop_threads(tmi, tot);
  if (tmi.WRTPAR != 0) printpar(tmi, "Tvsqp_MakeStep", threads);
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double* const x = f.XSol.base;
  double* const dx = f.Delx.base;
  const double* const t = f.Tangent.base;
  const double theta = Theta;
  // Contiguous parts, the first tot mod T parts one column more; the
  // arrays are 0-based here (element 1 at index 0).
  run_ranges(
      threads, 1, tot,
      [&](int32_t, int32_t first, int32_t last) {
        for (int32_t j = first - 1; j < last; ++j) {
          const double s = theta * t[j];
          dx[j] += s;
          x[j] += s;
        }
      },
      tot);
  // The reduced gradient after the step as the quadratic model predicts
  // it, at every list position.
  const int32_t n = m.NumCol;
  double* const rg = f.Rgra.base;
  const double* const dh = f.Dhes.base;
  for (int32_t k = 0; k < n; ++k) rg[k] += theta * dh[k];
}

namespace {

bool improved_pivot_pair(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The basic structural column of the largest tangent element leaves
  // (with a large tangent the largest element is always a basic one: it
  // exceeds every superbasic's). The search exchanges structural columns
  // only, so any other start has no pair to improve.
  const int32_t c = m.Tang_AbsMaxCol;
  if (m.NumRow < 1 || c < 1 || c > m.NumCol || f.Basc(c) != kBasic) {
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Tvsqp: no basic structural column to improve. "
                     "Basis change skipped. Tang_AbsMaxCol=",
                     c});
    return false;
  }
  m.ImprovRow = 1;
  m.Safe_Leaving = c;
  double pivot = 0.0;
  int32_t count = m.NumSup;
  bool numeric_prob = false;
  improvepiv(tmi, pivot, count, numeric_prob);
  if (tmi.StopLevel != 0) return false;
  const bool usable = !numeric_prob && m.Critical_Column > 0 &&
                      m.Incoming_Column > 0 && m.CritIndx_Super > 0;
  if (!usable && tmi.LOSQP >= 1)
    doc_free(tmi,
             {"Tvsqp: no improved pivot. Basis change skipped. Pivot=", pivot});
  return usable;
}

}  // namespace

void SqpCall::dobasischange() {
  Talvex_Internal_Model& m = *tmi.TIM;
  if (!BasisChange) {
    if (!improved_pivot_pair(tmi)) return;
    m.InvertMode = kUpdInOK;
  } else {
    m.InvertMode = kUpdInSBSp;
  }
  ++m.Cnt_SQP_Basch;
  Iter_LastChange = m.Cnt_SQP_Iter;

  // The inversion recomputes the reduced gradient into Rgra: lend it the
  // storage of Rgld, so that the model's gradient survives, and take the
  // storage back afterwards. Views are taken from the companion after
  // each exchange, never kept across it.
  swap_rvec(m.Rgra, m.Rgld, tmi.TIM_F->Rgra, tmi.TIM_F->Rgld);
  invertandredgrad(tmi, m.NumCol);
  swap_rvec(m.Rgra, m.Rgld, tmi.TIM_F->Rgra, tmi.TIM_F->Rgld);
  if (tmi.StopLevel != 0 || tmi.NaN_Flag != 0 || tmi.NaN_Reported != 0 ||
      tmi.TUM->TestLarge_Done != 0)
    return;
  if (m.Cnt_BasChng != 1) {
    if (tmi.LOSQP >= 1)
      doc_free(tmi,
               {"Tvsqp: basis change failed. Cnt_BasChng=", m.Cnt_BasChng});
    Failure = 1;
    return;
  }

  const int32_t n = m.NumCol, ns = m.NumSup;
  const int32_t in = m.Incoming_Column, crit = m.Critical_Column;
  if (m.UpdtWeightDefined == 0 && in > 0 && crit > 0) {
    // The pivot row of the change from the row of the entering column in
    // the new basis, scaled back to the row of the leaving column in the
    // old one.
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    f.X1Row(in) = -1.0;
    int64_t ops = 0;
    rowmultipliers(tmi, f.X1Row.base, f.UpdtWeight.base, f.Work1.base, in, ops);
    Work2D += ops;
    if (tmi.StopLevel != 0) return;
    Talvex_Internal_Model_F& g = *tmi.TIM_F;
    tvprc1(tmi, g.X1Row.base, g.UpdtWeight.base, 1, n);
    const double p = g.X1Row(crit);
    for (int32_t k = 1; k <= n; ++k) g.X1Row(g.Rgfr(k)) /= p;
    g.X1Row(in) = 1.0 / p;
    m.UpdtWeightDefined = 1;
    m.Rgin_Defined = 0;
  }

  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t kc = m.CritIndx_Super;
  if (in > 0 && kc > 0) {
    // The model's reduced gradient carried to the new basis; the leaving
    // column takes the entering column's position.
    const double pivot = f.X1Row(in);
    const double w = -f.Rgra(kc) / pivot;
    if (tmi.LOREDG >= 1)
      doc_free(tmi, {"Tvsqp basis change: Weight=", w, " Pivot=", pivot});
    if (m.Rgin_Defined != 0) {
      for (int32_t q = 1; q <= m.Cnt_Rgin; ++q) {
        const int32_t k = f.Rgin(q);
        f.Rgra(k) += w * f.X1Row(f.Rgfr(k));
      }
    } else {
      for (int32_t k = 1; k <= n; ++k) f.Rgra(k) += w * f.X1Row(f.Rgfr(k));
    }
    f.Rgra(kc) = w;

    // Superbasics whose direction the change touches lose their scaled
    // curvature in the scaled CG, and the CG basis shrinks by their share.
    if (m.SQP_Mtd == 3 || m.SQP_Mtd == 4) {
      const double t = std::fabs(pivot) * kRteps2;
      int32_t c = 0;
      for (int32_t k = 1; k <= ns; ++k) {
        if (!(std::fabs(f.X1Row(f.Rgfr(k))) > t)) continue;
        ++c;
        if (m.SQP_Mtd == 4) f.Hdia(k) = m.Hdia_Avrg;
      }
      if (ns > 0)
        m.BasisReduction *=
            1.0 - static_cast<double>(c) / static_cast<double>(ns);
      if (tmi.LOSQP > 1)
        doc_free(tmi, {"Tvsqp basis change: superbasics touched=", c,
                       " BasisReduction=", m.BasisReduction});
    }
  }
  m.Rgin_Defined = 0;
  m.Cnt_X1Row = 0;
  m.Uin_Defined = 0;

  if (m.Critical_Column == 0) {
    doc_free(tmi, {"Tvsqp: Error- Critical_Column = 0 after basis change."});
    tvsyse(tmi, kErrNoCritical, true);
    return;
  }

  double s2 = 0.0, mx = 0.0;
  for (int32_t k = 1; k <= ns; ++k) {
    const double v = f.Rgld(k);
    s2 += v * v;
    mx = std::max(mx, std::fabs(v));
  }
  Nnorm0 = s2;
  Rmax = mx;

  if (m.SQP_Mtd == 2) {
    rhes_update_std(tmi, true);
    if (tmi.StopLevel != 0) return;
    if (m.Cnt_BasChng != 1) BasisChange = false;
  }
  if (BasisChange) {
    DropSuperbasic = true;
  } else if (m.SQP_Mtd != 2) {
    Use_Steep = true;
  }
  m.Incoming_Column = 0;
}

void SqpCall::addsuperbasics() {
  if (!Moved) return;
  Talvex_Internal_Model& m = *tmi.TIM;
  {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    double mx = 0.0;
    for (int32_t k = 1; k <= m.NumSup; ++k)
      mx = std::max(mx, std::fabs(f.Rgra(k)));
    m.MaxRgra = mx;
  }
  if (Waiting) {
    // After a wait the selection resets its level: its reference is set
    // well above the present largest reduced gradient.
    m.MaxRgra_Old = 20.0 * m.MaxRgra;
    Waiting = false;
  }
  const int32_t hold = m.NumSup;
  superbasis_add(tmi);
  if (tmi.StopLevel != 0 || m.NumSup <= hold) return;
  NumAdd += m.NumSup - hold;
  NumSupMax = std::max(NumSupMax, m.NumSup);
  AddedSup = true;
  if (m.SQP_Mtd != 2) Use_Steep = true;
  if (tmi.LOSQP >= 1 && tmi.LSTSQP != 0) {
    test_curve(tmi.TIM_F->Delx, SlopeAt0, true);
    if (tmi.StopLevel != 0) return;
  }
  if (m.SQP_Mtd == 4) {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    for (int32_t k = hold + 1; k <= m.NumSup; ++k) f.Hdia(k) = m.Hdia_Avrg;
  }
}

void SqpCall::drop_superbasic(bool keep) {
  Talvex_Internal_Model& m = *tmi.TIM;
  if (m.CritIndx_Super < 1) {
    doc_free(tmi, {"CritIndx_Super=", m.CritIndx_Super});
    tvsyse(tmi, kErrNoCritIndx, true);
    return;
  }
  const int32_t j = tmi.TIM_F->Rgfr(m.CritIndx_Super);
  Iter_LastChange = m.Cnt_SQP_Iter;
  tmi.TIM_F->Tangent(j) = 0.0;
  int32_t ir = m.CritIndx_Super;
  rhes_delcol(tmi, ir, true);
  if (tmi.StopLevel != 0) return;
  Use_Steep = m.SQP_Mtd != 2;
  m.Same_Subspace = 0;
  if (!keep) markindropvar(tmi, j);
}

}  // namespace talvex
