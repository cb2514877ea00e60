// The Hessian of the Lagrangian, evaluated once by the host's 2DLagrVal and
// reused: its working storage forms, the curvature of a null-space
// direction that moves one nonbasic column (rhes_diag) and that of the
// linear-feasibility objective.
#include "redhess/hessian.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "defpost/defpost.h"
#include "intusr/transfers.h"
#include "matrix/solves.h"
#include "messages/messages.h"
#include "redhess/dirderiv.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kMsg2DLagrVal = 4033;
constexpr int kErrHesType = 95112;
// Storage forms of the Hessian.
constexpr int32_t kHesDenseI = 4;
constexpr int32_t kHesDenseD2 = 6;
constexpr int32_t kHesNoPre = 7;

// The element lines of the Hessian under `heading`.
void print_hessian(Talvex_Model_Info& tmi, const char* heading) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  doc_free(tmi, {heading});
  for (int32_t k = 1; k <= tum.NumHess; ++k) {
    doc_fmt(tmi, "('I=',I6,' Row=',I6,' Col=',I6,' Hess=',1p,e17.10)",
            {k, f.HesRow(k), f.HesCol(k), f.HesVal(k)});
  }
}

// Add `delta` to every Hessian row and column index (host numbering).
void shift_structure(Talvex_Model_Info& tmi, int32_t delta) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  for (int32_t k = 1; k <= tmi.TUM->NumHess; ++k) {
    f.HesRow(k) += delta;
    f.HesCol(k) += delta;
  }
}

}  // namespace

void compute_hessian(Talvex_Model_Info& tmi, int32_t& nodrv) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  if (tmi.LOSQP >= 1) doc_free(tmi, {"Computing the Hessian of the Lagrangian."});
  const double t0 = tvclck(tmi);
  nodrv = 0;
  clear_rvec(tmi, tum.HesVal);
  const bool shift = tmi.IndexBase0 != 0;
  if (shift) shift_structure(tmi, -1);
  tvnout(tmi);
  int nd = 0;
  int result = 0;
  call_2dlagrval_(tmi.Callbacks[k2DLagrVal], tmi.CallConv, tum.Xusr.Data,
                  tum.Xmrg.Data + tum.NumVar, f.HesRow.base, f.HesCol.base,
                  tum.HesVal.Data, nd, tum.NumVar, tum.NumCon, tum.NumHess,
                  result, tmi.UsrMem);
  // The structure is 1-based again on every way out.
  if (shift) shift_structure(tmi, 1);
  const double t_call = tvclck(tmi) - t0;
  if (result != 0) {
    tvnmsg(tmi, kMsg2DLagrVal, 0.0, 0.0, result, 0, true, true);
    tmi.raise_stop(98);
    tmi.Usrerr = result;
    return;
  }
  tum.CbTime[kStat2DLagrVal] += t_call;
  ++tum.CbCalls[kStat2DLagrVal];
  if (tmi.LOHESS == 1 || tmi.LOHESS >= 3) {
    print_hessian(tmi, "The Unscaled Hessian of the Lagrangian:");
    doc_free(tmi, {"The Hessian is based on these duals:"});
    pp_rvec(tmi, tum.Xmrg, tum.NumVar, tum.NumCon);
  }
  if (nd == 0) {
    int32_t bad = 0;
    for (int32_t k = 1; k <= tum.NumHess; ++k) bad += tvisnan(f.HesVal(k)) ? 1 : 0;
    nodrv = bad;
    if (bad != 0 && tmi.LOSQP >= 1) {
      doc_free(tmi, {"Some Hessian values were NaN. Turn 2nd derivatives off."});
    }
  } else {
    nodrv = nd;
  }
  if (nodrv == 0) {
    if (tmi.LOHESS >= 2) print_hessian(tmi, "The Hessian of the Lagrangian:");
    if (tmi.TDP->DPActive != 0) {
      dp2_initialize(tmi);
      if (tmi.StopLevel != 0) return;
    }
    if (tmi.TDP->UseDefP2 == 0) {
      extend_hessian(tmi);
      if (tmi.StopLevel != 0) return;
    }
    if (tmi.LOSQP >= 1) {
      doc_fmt(tmi, "('Hessian computed. Time=',F10.3,' seconds.')", {t_call});
    }
    tmi.TIM->Hes_Iter = tmi.IterCount;
    return;
  }
  increase_cnt_err_2dlagr(tmi);
  if (tmi.LOSQP >= 1) {
    doc_free(tmi, {tmi.UseDir2D != 0
                       ? "Could not compute the Hessian. Continue using 2Drv."
                       : "Could not compute the Hessian. Fail without 2Drv."});
  }
}

void extend_hessian(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  switch (tum.HesType) {
    case 1:
    case 2:
    case 3:
      return;  // the products read HesVal directly
    case kHesDenseI: {
      // The block's lower triangle packed by columns.
      const int32_t first = tum.HesDenFirst;
      const int64_t n = tum.HesDenDim;
      int32_t col = 0;
      int64_t offset = 0;  // position before column col's diagonal
      for (int32_t k = 1; k <= tum.NumHess; ++k) {
        const int32_t j = f.HesCol(k) - first + 1;
        const int32_t i = f.HesRow(k) - first + 1;
        if (j != col) {
          col = j;
          offset = (j - 1) * n - int64_t{j - 1} * (j - 2) / 2;
        }
        f.HesDen(offset + (i - j + 1)) = f.HesVal(k);
      }
      return;
    }
    case kHesDenseD2: {
      // The full symmetric block from the packed lower triangle.
      const int64_t n = tum.HesDenDim;
      const int32_t threads = loop_threads(tmi, n * n);
      if (tmi.WRTPAR) printpar(tmi, "Superbasis_G", threads, n * n);
      const double* packed = f.HesDen.base;
      double* full = f.HesDen2.base;
#pragma omp parallel for num_threads(threads) schedule(guided) \
    if (threads > 1 && !omp_in_parallel())
      for (int64_t j = 1; j <= n; ++j) {
        const int64_t start = (j - 1) * n - (j - 1) * (j - 2) / 2;
        for (int64_t i = j; i <= n; ++i) {
          full[(j - 1) * n + i - 1] = packed[start + (i - j)];
        }
        for (int64_t i = 1; i < j; ++i) {
          const int64_t s = (i - 1) * n - (i - 1) * (i - 2) / 2;
          full[(j - 1) * n + i - 1] = packed[s + (j - i)];
        }
      }
      return;
    }
    case kHesNoPre: {
      const int32_t nd = tum.NumHesD;
      const int32_t no = tum.NumHesO;
      const double* val = f.HesVal.base;
      const int32_t* map_d = f.HesMapD.base;
      const int32_t* map_o = f.HesMapO.base;
      double* rd = f.HesValRD.base;
      double* ro = f.HesValRO.base;
      const int32_t td = loop_threads(tmi, nd);
      if (tmi.WRTPAR) printpar(tmi, "Superbasis_H", td, nd);
#pragma omp parallel for num_threads(td) schedule(static) \
    if (td > 1 && !omp_in_parallel())
      for (int32_t k = 0; k < nd; ++k) rd[k] = val[map_d[k] - 1];
      const int32_t to = loop_threads(tmi, no);
      if (tmi.WRTPAR) printpar(tmi, "Superbasis_I", to, no);
#pragma omp parallel for num_threads(to) schedule(static) \
    if (to > 1 && !omp_in_parallel())
      for (int32_t k = 0; k < no; ++k) ro[k] = val[map_o[k] - 1];
      return;
    }
    default:
      doc_free(tmi, {"HesType=", tum.HesType,
                     " is not implemented in Extend_Hessian"});
      tvsyse(tmi, kErrHesType, true);
      return;
  }
}

double linfeascurve(const Talvex_Internal_Model& tim,
                    const Talvex_Internal_Model_F& f, const RView& z) {
  double e = 0.0;
  for (int32_t k = 1; k <= tim.NumObjNz; ++k) {
    const int32_t j = tim.Obj_Seq ? k : f.ObjColI(k);
    e += f.HesDia(k) * z(j) * z(j);
  }
  return e;
}

double rhes_diag(Talvex_Model_Info& tmi, int32_t c, bool clean,
                 int64_t& work) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  RView& z = f.X1Row;
  RView& col = f.Work2;
  IView& list = f.HelpI;
  update_column(tmi, c, col.at(1), false, work);
  if (!clean) {
    for (int32_t j = 1; j <= tim.TotCol; ++j) z(j) = 0.0;
  }
  // The rows of the updated column become the basic columns they move,
  // from the last listed row to the first; tiny entries and basic slacks
  // (no curvature) leave the list, the current last entry taking their
  // place.
  const int32_t listed = tim.NumNzUpCol;
  int32_t len = listed;
  for (int32_t q = listed; q >= 1; --q) {
    const int32_t r = list(q);
    const double v = col(r);
    col(r) = 0.0;
    const int32_t b = f.Rwcl(r);
    if (std::fabs(v) <= tmi.TinyTol || b > tim.NumCol) {
      list(q) = list(len);
      --len;
      continue;
    }
    z(b) = v;
    list(q) = b;
  }
  if (c <= tim.NumCol) {
    z(c) = -1.0;
    list(++len) = c;
  }

  double e = 0.0;
  if (tim.Model_Type == 1) {
    e = linfeascurve(tim, f, z);
  } else {
    double q = 0.0;
    if (tim.QDiag != 0.0) {
      for (int32_t k = 1; k <= len; ++k) q += z(list(k)) * z(list(k));
      q *= tim.QDiag;
    }
    if (tmi.TDP->UseDefP2 != 0) {
      // The step takes z out of X1Row (its entries become 0) and lists the
      // Def/Post changes after the columns; the quadratic form clears
      // DPRWork again and may shorten the list, so only the list is left
      // to clear, over every place it used. DPRWork is clean only within a
      // series of these calls (a Hessian product leaves it full): the
      // first call of a series clears it.
      int32_t len_u = 0;
      dpr_delx_sparse(tmi, z, list, len, len_u, clean, work);
      if (tmi.StopLevel != 0) return 0.0;
      const int32_t used = len_u;
      double term = 0.0;
      dphes_diag_sparse(tmi, list, len_u, term, work);
      if (tmi.StopLevel != 0) return 0.0;
      e = q + term;
      len = 0;
      for (int32_t k = 1; k <= used; ++k) list(k) = 0;
    } else {
      const bool timed = tmi.DOTIME != 0;
      const double t0 = timed ? tvclck(tmi) : 0.0;
      const Talvex_User_Model& tum = *tmi.TUM;
      const Talvex_User_Model_F& uf = *tmi.TUM_F;
      int32_t ulen = 0;
      i2udelx_sparse(tmi, z, work, list, len, uf.HelpI, ulen);
      if (timed) {
        ++tmi.CallCount[kCntInternal2User];
        tmi.TimeAcc[kTmInternal2User] += tvclck(tmi) - t0;
      }
      double diag = 0.0, off = 0.0;
      for (int32_t k = 1; k <= ulen; ++k) {
        const int32_t v = uf.HelpI(k);
        if (v > tum.NumVar) continue;
        const double kv = uf.Delx(v);
        int32_t p = uf.HesStc(v);
        const int32_t end = uf.HesStc(v + 1);
        if (p < end && uf.HesRow(p) == v) {
          diag += kv * kv * uf.HesVal(p);
          ++p;
        }
        double s = 0.0;
        for (; p < end; ++p) s += uf.Delx(uf.HesRow(p)) * uf.HesVal(p);
        off += kv * s;
        work += end - uf.HesStc(v);
      }
      e = q + diag + 2.0 * off;
      for (int32_t k = 1; k <= ulen; ++k) uf.Delx(uf.HelpI(k)) = 0.0;
    }
  }
  for (int32_t k = 1; k <= len; ++k) z(list(k)) = 0.0;
  for (int32_t k = 1; k <= std::max(len, listed); ++k) list(k) = 0;
  if (sum64({tmi.LOSQP, tmi.LODEFP, tmi.LORHES}) >= 2) {
    doc_free(tmi, {"Rhes_Diag(", c, ")=", e});
  }
  return e;
}

}  // namespace talvex
