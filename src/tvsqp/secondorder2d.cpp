// The second-order set-up of an SQP call: the multipliers and second
// derivatives of the current point, and the choice of the method that
// solves the quadratic subproblem (the reduced-Hessian estimate, or plain
// or diagonally scaled conjugate gradients by a work model).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "intusr/transfers.h"
#include "redhess/hessian.h"
#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Relative_Log_Std when the spread of the change of Hdia could not be
// formed (one superbasic, or no reuse since the previous Hdia): the next
// reuse test then computes a new Hdia. A spread is never negative.
constexpr double kSpreadUnknown = -1.0;

constexpr double kTinyDiagonal = static_cast<double>(1e-5f);

}  // namespace

SqpCall::SqpCall(Talvex_Model_Info& root) : tmi(root) {}

void SqpCall::initialize_2d() {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  NewDir = 0;
  Init2D = true;
  // The host's Hessian of the Lagrangian sees the current multipliers.
  i2u_dual(tmi, f.USol, tmi.TUM_F->Xmrg);
  if (tmi.StopLevel != 0) return;
  if (m.Model_Type == 1) {
    // The distance objective has the diagonal Hessian 2 (Cscl / size)^2.
    if (m.Obj_Seq != 0) {
      for (int32_t j = 1; j <= m.NumCol; ++j) {
        const double s = f.Cscl(j) / realsize(f.XIni(j));
        f.HesDia(j) = 2.0 * s * s;
      }
    } else {
      for (int32_t k = 1; k <= m.NumObjNz; ++k) {
        const double s = f.Cscl(f.ObjColI(k)) / realsize(f.XIni(k));
        f.HesDia(k) = 2.0 * s * s;
      }
    }
  } else if ((m.SecondOrderOK != 0 || tmi.TESTLG != 0) && tmi.Has_2DLagr != 0) {
    int32_t nodrv = 0;
    compute_hessian(tmi, nodrv);
    if (tmi.StopLevel != 0) return;
    // The products of this call may take the stored Hessian from now on.
    m.HesVal_OK = nodrv == 0 ? 1 : 0;
    if (nodrv != 0) {
      m.SecondOrderOK = 0;
      if (tmi.LOSQP >= 1)
        doc_free(tmi, {tmi.UseDir2D != 0
                           ? "Hessian failed: directional second derivatives "
                             "serve instead."
                           : "Hessian failed: perturbations of the Jacobian "
                             "serve instead."});
    }
  }
  // Any method but the estimate first tries to restart the estimate.
  if (m.SQP_Mtd != 2 && m.NumSup <= m.Lim_SuperInt) {
    double unit = 1.0;
    int32_t fail = 0;
    initreducedhessian(tmi, 0, unit, fail);
    if (tmi.StopLevel != 0) return;
    if (fail == 0) m.SQP_Mtd = 2;
  }
  if (m.SQP_Mtd == 2 && reduced_hessian_method()) return;
  if (tmi.StopLevel != 0) return;
  choose_cg_method();
}

// Extend the estimate over the new superbasics with the exact diagonal and
// take its Newton direction. false (SQP_Mtd := 3) when the factor storage
// cannot grow.
bool SqpCall::reduced_hessian_method() {
  Talvex_Internal_Model& m = *tmi.TIM;
  const int32_t ns = m.NumSup, e = m.ESize_Rhes;
  if (m.SecondOrderOK == 0 || ns <= e) return true;
  if (e == 0) m.Rhes_MaxDia = 0.0;
  if (ns > m.Rhes_Cap) {
    int32_t fail = 0;
    increasereducedhessian(tmi, ns, fail);
    if (fail != 0) {
      m.SQP_Mtd = 3;
      return false;
    }
  }
  clearp_rvec(tmi, m.Rhes, static_cast<int32_t>(pk(0, e + 1) + 1),
              static_cast<int32_t>(pk(ns, ns)));
  Work2D = 0;
  for (int32_t k = e + 1; k <= ns; ++k) {
    const double d = rhes_diag(tmi, tmi.TIM_F->Rgfr(k), k > e + 1, Work2D);
    if (tmi.StopLevel != 0) return true;
    double& r = tmi.TIM_F->Rhes(pk(k, k));
    if (d > 0.0) {
      r = std::sqrt(d);
      m.Rhes_MaxDia = std::max(m.Rhes_MaxDia, r);
    } else {
      r = 0.0;
    }
  }
  const int32_t added = ns - e;
  if (m.HasCostHdia == 0) {
    m.AvrgCostHdia = static_cast<double>(Work2D) / added;
    m.HasCostHdia = 1;
  } else {
    const float first =
        0.4f * static_cast<float>(Work2D) / static_cast<float>(added);
    m.AvrgCostHdia = static_cast<double>(first) + 0.95 * m.AvrgCostHdia;
  }
  const double floor = kTinyDiagonal * std::max(1.0, m.Rhes_MaxDia);
  const RView rh = tmi.TIM_F->Rhes;
  for (int32_t k = e + 1; k <= ns; ++k) {
    double& r = rh(pk(k, k));
    if (r < floor) r = floor;
    m.Rhes_MinDia = std::min(m.Rhes_MinDia, r);
  }
  m.ESize_Rhes = ns;
  if (tmi.LOSQP >= 1)
    doc_free(tmi, {"Reduced Hessian extended to", ns, " superbasics. MaxDia=",
                   m.Rhes_MaxDia, " MinDia=", m.Rhes_MinDia});
  if (Use_Steep) return true;
  const RView dir = tmi.TIM_F->Dir;
  const RView rgra = tmi.TIM_F->Rgra;
  for (int32_t k = 1; k <= ns; ++k) dir(k) = -rgra(k);
  rhes_solve(tmi, dir);
  if (tmi.StopLevel != 0) return true;
  double max_dir = 0.0, slope = 0.0;
  for (int32_t k = 1; k <= ns; ++k) {
    max_dir = std::max(max_dir, std::fabs(dir(k)));
    slope += dir(k) * rgra(k);
  }
  m.MaxDir = max_dir;
  m.Slope = slope;
  NewDir = 1;
  return true;
}

// Conjugate gradients, scaled by the exact diagonal when the iterations it
// is expected to save are worth the work of the diagonal.
void SqpCall::choose_cg_method() {
  Talvex_Internal_Model& m = *tmi.TIM;
  if (m.SecondOrderOK == 0) {
    m.SQP_Mtd = 3;
    return;
  }
  const int32_t ns = m.NumSup;
  const double last = m.Cnt_SQP_IterLast;
  if (m.SQP_Mtd == 4 && m.Cnt_UsedHdia < tmi.LFHDIA &&
      OldBasisReduction > 0.75) {
    // Reuse test of the present diagonal.
    ++m.Cnt_UsedHdia;
    const double cost = ns * m.AvrgCostHdia;
    bool renew = false;
    double save = 0.1 * last;
    if (m.HasOldHdia != 0) {
      renew = m.Relative_Log_Std < 0.0;  // no spread: a new diagonal
      save = last * m.Relative_Log_Std * m.Cnt_UsedHdia;
    }
    const double saving = save * m.AvrgCostDelRgra;
    if (tmi.LOSQP >= 1)
      doc_free(tmi, {"Reuse test of Hdia: Save_Iter=", save,
                     " Saving_SCG=", saving, " Cost_SCG=", cost});
    if (!renew && saving * OldBasisReduction <= cost) return;
    compute_hdia();
    return;
  }
  // Iterations that scaling is expected to save. A flat diagonal
  // (Hdia_Speedup 0) saves nothing in method 3: CG whenever there were
  // iterations, and nothing to save without them.
  const double speedup = m.Hdia_Speedup;
  bool cg_certain = false;
  double save = 0.0;
  if (m.SQP_Mtd == 3) {
    if (LastSQPBad) return;
    if (speedup > 0.0) {
      save = last * (speedup - 1.0) / speedup;
    } else {
      cg_certain = last > 0.0;
    }
  } else {
    save = last * (speedup - 1.0);
  }
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_LUFactor& luf = *tmi.LUF;
  const double factors = static_cast<double>(luf.LFileIni) + luf.U_numini;
  const double defpost =
      static_cast<double>(tpi.NumTriaNz) + tpi.NumInNz + tpi.NumPostNZ;
  if (m.HasCostDelRgra == 0) {
    const double per_col =
        m.NumCol > 0 ? static_cast<double>(m.NumNz) / m.NumCol : 0.0;
    m.AvrgCostDelRgra =
        2.0 * per_col * ns + 2.0 * factors +
        2.0 * (static_cast<double>(tpi.NumTriaNz) + tpi.NumInNz) +
        2.0 * tpi.NumPostNZ + tum.NumHess;
  }
  const double saving = save * m.AvrgCostDelRgra;
  if (m.HasCostHdia == 0) {
    // Estimated from the model until one diagonal has been measured.
    const double dense =
        m.NumRow > 0 && m.NumCol > 0
            ? static_cast<double>(m.NumNz) / m.NumCol / m.NumRow
            : 0.0;
    const double solves =
        2.0 * (static_cast<double>(luf.LFileIni) + 2.0 * luf.U_numini) * dense;
    const double int_cols = dense * m.NumRow + 1.0 + solves;
    const int32_t eliminated = tpi.NumDef + tpi.NumPostRow;
    const double hes_rows =
        eliminated > 0 ? int_cols * (1.0 + defpost / eliminated) : int_cols;
    const double nv = tum.NumVar;
    double p = defpost;
    if (tmi.TDP->UseDefP2 != 0) p = nv > 0 ? defpost * int_cols / nv : 0.0;
    m.AvrgCostHdia = (nv > 0 ? tum.NumHess * hes_rows / nv : 0.0) + p + solves;
  }
  // No calls to spread the diagonal over: it is never worth its work.
  const bool never = tmi.LFHDIA <= 0;
  const double cost = never ? 0.0 : ns * m.AvrgCostHdia / tmi.LFHDIA;
  if (tmi.LOSQP >= 1)
    doc_free(tmi,
             {"SQP method choice: Save_Iter=", save, " Saving_SCG=", saving,
              " Cost_SCG=", cost, " OldBasisReduction=", OldBasisReduction});
  if (cg_certain || never || saving * OldBasisReduction <= cost) {
    if (m.SQP_Mtd == 4) {
      const RView dir = tmi.TIM_F->Dir;
      const RView rgra = tmi.TIM_F->Rgra;
      for (int32_t k = 1; k <= ns; ++k) dir(k) = -rgra(k);
      NewDir = 1;
    }
    m.SQP_Mtd = 3;
    m.HdiaDefined = 0;
    return;
  }
  m.SQP_Mtd = 4;
  compute_hdia();
}

void SqpCall::compute_hdia() {
  Talvex_Internal_Model& m = *tmi.TIM;
  const int32_t ns = m.NumSup;
  if (m.HdiaDefined == 0) define_rvec(tmi, m.Hdia, 1.0);
  m.HasOldHdia = m.HdiaDefined;
  Work2D = 0;
  if (tmi.LOSQP >= 1) Start2D = tvclck(tmi);
  const RView hdia = tmi.TIM_F->Hdia;
  // Spread of the change ln(new / old) over the superbasics.
  double sum = 0.0, sum2 = 0.0;
  bool spread_known = m.HasOldHdia != 0 && ns > 1;
  for (int32_t k = 1; k <= ns; ++k) {
    const double h0 = hdia(k);
    const double h = rhes_diag(tmi, tmi.TIM_F->Rgfr(k), k > 1, Work2D);
    if (tmi.StopLevel != 0) return;
    hdia(k) = h;
    if (m.HasOldHdia != 0) {
      if (!(h0 > 0.0)) {
        spread_known = false;
        continue;
      }
      const double lr = std::log(std::max(h / h0, 1e-10));
      sum += lr;
      sum2 += lr * lr;
    }
  }
  double spread = 0.0;
  if (spread_known) {
    const double mean = sum / ns;
    const double var = (sum2 - 2.0 * sum * mean + mean * mean * ns) / (ns - 1);
    spread = std::sqrt(std::max(var, 0.0));
  }
  m.Hdia_Len = ns;
  if (ns > 0) {
    const double w = static_cast<double>(Work2D) / ns;
    if (m.HasCostHdia == 0) {
      m.AvrgCostHdia = w;
      m.HasCostHdia = 1;
    } else {
      m.AvrgCostHdia = 0.95 * m.AvrgCostHdia + 0.05 * w;
    }
  }
  double hmax = -std::numeric_limits<double>::max();
  double hmin = std::numeric_limits<double>::max();
  for (int32_t k = 1; k <= ns; ++k) {
    hmax = std::max(hmax, hdia(k));
    hmin = std::min(hmin, hdia(k));
  }
  m.Hdia_Max = hmax;
  m.Hdia_Min = hmin;
  if (!(hmax > 0.0)) {
    doc_free(tmi, {"Only negative diagonals. Toslp true."});
    ToSLP = 1;
    return;
  }
  m.Hdia_Max = std::max(1.0, hmax);
  m.Hdia_Floor = 1e-10 * m.Hdia_Max;
  m.Hdia_Min = m.Hdia_Max;
  const RView dir = tmi.TIM_F->Dir;
  const RView rgra = tmi.TIM_F->Rgra;
  double slope = 0.0, sumlog = 0.0, sumlog2 = 0.0;
  for (int32_t k = 1; k <= ns; ++k) {
    if (tmi.LOSQP > 2 && !(hdia(k) > 0.0))
      doc_free(tmi, {"Hdia(", k, ")=", hdia(k), " raised to", m.Hdia_Floor});
    const double h = std::max(hdia(k), m.Hdia_Floor);
    hdia(k) = h;
    dir(k) = -rgra(k) / h;
    slope += dir(k) * rgra(k);
    m.Hdia_Min = std::min(m.Hdia_Min, h);
    const double lh = std::log(h);
    sumlog += lh;
    sumlog2 += lh * lh;
  }
  m.Slope = slope;
  m.HdiaDefined = 1;
  NewDir = 1;
  m.Hdia_Avrg = std::exp(sumlog / ns);
  if (m.HasOldHdia != 0)
    m.Relative_Log_Std = spread_known && m.Cnt_UsedHdia > 0
                             ? spread / m.Cnt_UsedHdia
                             : kSpreadUnknown;
  m.Hdia_Speedup = std::log10(m.Hdia_Max / m.Hdia_Min);
  m.Cnt_UsedHdia = 0;
  if (tmi.LOSQP >= 1) {
    const double sd =
        std::sqrt(std::max(sumlog2 / ns - (sumlog / ns) * (sumlog / ns), 0.0));
    doc_free(tmi, {"Hdia computed for", ns, " superbasics: Max=", m.Hdia_Max,
                   " Min=", m.Hdia_Min, " Avrg=", m.Hdia_Avrg});
    doc_free(tmi, {"    Log spread=", sd, " Speedup=", m.Hdia_Speedup,
                   " Time=", tvclck(tmi) - Start2D});
  }
}

}  // namespace talvex
