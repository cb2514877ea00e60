// The change of the reduced gradient along the current direction: w = H t
// for the full-space direction t in Tangent, from the linear-feasibility
// diagonal, the Def/Post Hessian terms, the stored Hessian of the
// Lagrangian or the directional second derivatives, reduced to the listed
// nonbasic positions as w_j - u'a_j with B'u = w_B.
#include "redhess/delrgra.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "defpost/defpost.h"
#include "intusr/transfers.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "messages/messages.h"
#include "redhess/dirderiv.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrHesType = 95111;
constexpr int kErrSlpMode = 22987;
constexpr int kMsgSelfTest = 2813;
constexpr int32_t kSlpMode = 2;
// Element errors after which the column-by-column comparison stops.
constexpr int32_t kMaxElementErrors = 21;

// Timing of one kernel step: only when DOTIME or LORHES asks for it.
class StepTimer {
 public:
  // With on false the clock is never read. A count_slot of 0 means that the step is timed but its
  // calls are not counted.
  StepTimer(Talvex_Model_Info& tmi, bool on, int time_slot, int count_slot)
      : tmi_(tmi), on_(on), time_slot_(time_slot), count_slot_(count_slot),
        t0_(on ? tvclck(tmi) : 0.0) {}
  // Runs on every way out of the enclosing scope, so a step that ends in an early return is still
  // booked. Timers nest: the time of an inner step is also part of the slot of the timer around
  // it.
  ~StepTimer() {
    if (!on_) return;
    tmi_.TimeAcc[time_slot_] += tvclck(tmi_) - t0_;
    if (count_slot_ > 0) ++tmi_.CallCount[count_slot_];
  }
  // A copy would book the same interval twice when both objects end.
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  Talvex_Model_Info& tmi_;
  bool on_;
  int time_slot_;
  int count_slot_;
  double t0_;
};

// Position of (i, k), i >= k, in a lower triangle of order n packed by
// columns (1-based).
inline int64_t packed_pos(int64_t i, int64_t k, int64_t n) {
  // Columns 1..k-1 hold n, n-1, ... elements, which the first two terms add up. For n = 4, element
  // (3,2) is at 1*4 - 0 + 2 = 6, after four elements of column 1 and (2,2). The 64-bit arguments
  // keep (k-1)*n from overflowing for large blocks.
  return (k - 1) * n - (k - 1) * (k - 2) / 2 + (i - k + 1);
}

// Hv(f..f+n-1) := the dense block (packed lower triangle) times d.
void dense_packed_product(Talvex_Model_Info& tmi, const double* packed,
                          const double* d, double* hv) {
  // Each pass of the loop writes only its own element of hv, so the threads need no locking.
  // Variables outside the block are not touched and keep the zeros set by hes_vect.
  const Talvex_User_Model& tum = *tmi.TUM;
  const int64_t n = tum.HesDenDim;
  const int64_t f = tum.HesDenFirst;
  const int32_t threads = loop_threads(tmi, tum.NumHess);
  if (tmi.WRTPAR) printpar(tmi, "Superbasis_A", threads, tum.NumHess);
  // Arrays are 0-based here: element 1 of a view sits at index 0.
#pragma omp parallel for num_threads(threads) schedule(guided) \
    if (threads > 1 && !omp_in_parallel())
  for (int64_t i = 1; i <= n; ++i) {
    double s = 0.0;
    // Left of the diagonal the element (i, k) is stored as such. From the diagonal on, the next
    // loop reads (k, i) instead, which is equal by symmetry. With f = 3, k = 1 addresses d[2], the
    // third variable.
    for (int64_t k = 1; k < i; ++k) {
      s += packed[packed_pos(i, k, n) - 1] * d[f + k - 2];
    }
    for (int64_t k = i; k <= n; ++k) {
      s += packed[packed_pos(k, i, n) - 1] * d[f + k - 2];
    }
    hv[f + i - 2] = s;
  }
}

}  // namespace

// Hv := H Delx from the stored Hessian in its storage form; work grows by
// the elements handled. An unsupported form is internal error 95111.
void hes_vect(Talvex_Model_Info& tmi, int64_t& work) {
  // Delx must hold the direction in user space before the call. All NumVar elements of Hv are
  // overwritten.
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  const int32_t nv = tum.NumVar;
  double* hv = uf.Hv.base;
  const double* d = uf.Delx.base;
  // Needed because the storage forms below either add into hv or write only the variables that
  // they cover.
  std::fill(hv, hv + nv, 0.0);
  switch (tum.HesType) {
    case 1: {
      const int32_t nh = tum.NumHess;
      const int32_t* row = uf.HesRow.base;
      const int32_t* col = uf.HesCol.base;
      const double* val = uf.HesVal.base;
      // Few elements per variable: one pass over the triplets is enough. With nv = 1000 this
      // covers up to 4000 elements; above that the column starts are used. The product is formed
      // in 64 bits so that it cannot overflow.
      if (nh <= 4 * int64_t{nv}) {
        for (int32_t k = 0; k < nh; ++k) {
          const int32_t i = row[k] - 1, j = col[k] - 1;
          const double h = val[k];
          if (i == j) {
            hv[j] += h * d[j];
          } else {
            // Only one of (i, j) and (j, i) is stored, so an off-diagonal element acts twice. A
            // value 2 at (3,1) with d = (1,0,5) adds 10 to hv(1) and 2 to hv(3). A diagonal
            // element must act once, hence the separate branch.
            hv[j] += h * d[i];
            hv[i] += h * d[j];
          }
        }
      } else {
        // Column by column: the column's own entry is summed in a register.
        const int32_t* stc = uf.HesStc.base;
        for (int32_t j = 1; j <= nv; ++j) {
          int32_t p = stc[j - 1];
          const int32_t end = stc[j];
          const double dj = d[j - 1];
          double s = 0.0;
          // The diagonal is looked for only at the start of the column, so the elements must be
          // sorted with it first. Further down, the loop below would count it twice.
          if (p < end && row[p - 1] == j) {
            s = val[p - 1] * dj;
            ++p;
          }
          for (; p < end; ++p) {
            const int32_t i = row[p - 1] - 1;
            const double h = val[p - 1];
            s += h * d[i];
            hv[i] += h * dj;
          }
          // Added, not assigned: earlier columns may already have put their symmetric
          // contributions into this element.
          hv[j - 1] += s;
        }
      }
      work += nh;
      return;
    }
    case 2: {
      const int32_t* col = uf.HesCol.base;
      const double* val = uf.HesVal.base;
      for (int32_t k = 0; k < tum.NumHess; ++k) {
        const int32_t j = col[k] - 1;
        // A plain assignment, which relies on at most one diagonal element for each variable; a
        // second one would replace the first.
        hv[j] = val[k] * d[j];
      }
      work += tum.NumHess;
      return;
    }
    case 3:
    case 4:
      // Both forms hold the same packed lower triangle and differ only in the array that carries
      // it.
      dense_packed_product(tmi, tum.HesType == 3 ? uf.HesVal.base : uf.HesDen.base,
                           d, hv);
      work += int64_t{tum.HesDenDim} * tum.HesDenDim;
      return;
    case 6: {
      const int64_t n = tum.HesDenDim;
      const int64_t f = tum.HesDenFirst;
      const double* full = uf.HesDen2.base;
      const int32_t threads = loop_threads(tmi, n * n);
      if (tmi.WRTPAR) printpar(tmi, "Superbasis_B", threads, n * n);
#pragma omp parallel for num_threads(threads) schedule(static) \
    if (threads > 1 && !omp_in_parallel())
      for (int64_t i = 1; i <= n; ++i) {
        // Both triangles are stored here, so row i is n consecutive values from (i-1)*n and needs
        // no packed index.
        const double* r = full + (i - 1) * n;
        double s = 0.0;
        for (int64_t k = 1; k <= n; ++k) s += r[k - 1] * d[f + k - 2];
        hv[f + i - 2] = s;
      }
      work += n * n;
      return;
    }
    case 7: {
      const int32_t nd = tum.NumHesD;
      const int32_t* idx = uf.HesIndxD.base;
      const double* rd = uf.HesValRD.base;
      const int32_t threads = loop_threads(tmi, nd);
      if (tmi.WRTPAR) printpar(tmi, "Superbasis_C", threads, nd);
#pragma omp parallel for num_threads(threads) schedule(static) \
    if (threads > 1 && !omp_in_parallel())
      for (int32_t k = 0; k < nd; ++k) {
        const int32_t i = idx[k] - 1;
        // The diagonal part assigns and must come before the off-diagonal loop, whose additions it
        // would otherwise wipe out. The off-diagonal loop stays serial because two of its elements
        // can update the same entry of hv.
        hv[i] = rd[k] * d[i];
      }
      const int32_t* row = uf.HesRowO.base;
      const int32_t* col = uf.HesColO.base;
      const double* ro = uf.HesValRO.base;
      for (int32_t k = 0; k < tum.NumHesO; ++k) {
        const int32_t i = row[k] - 1, j = col[k] - 1;
        hv[j] += ro[k] * d[i];
        hv[i] += ro[k] * d[j];
      }
      work += int64_t{nd} + tum.NumHesO;
      return;
    }
    case 8:
      dphes_vec(tmi, work);
      return;
    default:
      doc_free(tmi, {"HesType=", tum.HesType, " is not implemented in DelRgra"});
      tvsyse(tmi, kErrHesType, true);
      return;
  }
}

namespace {

// Dhes(1..count) := w(j) - u'a_j for j = Rgfr(k), with B'u = w_B.
void delrgra_end(Talvex_Model_Info& tmi, const RView& w, int32_t count,
                 int64_t& work, bool timed) {
  StepTimer timer(tmi, timed, kTmHPrice, 0);
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // Adds QDiag times the identity on the columns 1..NumCol, before the reduction so that the basic
  // part of w includes it too. The caller's w is changed in place.
  if (tim.QDiag != 0.0) {
    const double q = tim.QDiag;
    for (int32_t j = 1; j <= tim.NumCol; ++j) w(j) += q * f.Tangent(j);
    work += tim.NumCol;
  }
  // Without rows there is no basis to eliminate, and the reduced product is simply w at the listed
  // positions.
  if (tim.NumRow < 1) {
    for (int32_t k = 1; k <= count; ++k) f.Dhes(k) = w(f.Rgfr(k));
    work += tim.NumSup;
    return;
  }
  // Positions above NumCol carry no second-order term. They are cleared because w may hold old
  // values there that the solve with the basis could pick up.
  for (int32_t i = tim.NumCol + 1; i <= tim.TotCol; ++i) w(i) = 0.0;
  rowmultipliers(tmi, w.at(1), f.DelU.at(1), f.Work1.at(1), 0, work);
  if (tmi.StopLevel != 0) return;
  tvprc2c(tmi, w.at(1), f.DelU.at(1), f.Dhes.at(1), 1, count, work);
  // The first test also guards the division. With UJacInfNorm = 30, CBas1Norm = 2 and RVIPIV = 10,
  // 30 >= 20 holds and the ratio becomes 15.
  if (tim.CBas1Norm > 0.0 && tim.UJacInfNorm >= tim.CBas1Norm * tmi.RVIPIV) {
    tim.Piv_SafeImproved = 1;
    tim.Piv_SafeRatio = tim.UJacInfNorm / tim.CBas1Norm;
    if (sum64({tmi.LOSQP, tmi.LORHES}) >= 1) {
      doc_free(tmi, {"Safe improving pivot for superbasic", tim.UJacInfPos,
                     " at least", tim.Piv_SafeRatio});
    }
  }
}

// Compare the stored-Hessian product (NewRow) with the directional one (Hv)
// at the scale m; on a disagreement compare column by column, then end the
// solve with message 2813. Returns false when the test failed.
bool self_test(Talvex_Model_Info& tmi, double m, int32_t& nodrgr) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  // Absolute for small scales and relative above 1: m = 0.2 gives about 1.5e-8, m = 100 about
  // 1.5e-6.
  const double tol = std::max(1.0, m) * 1.4901161193847656e-08;  // 2^-26
  bool differ = false;
  for (int32_t j = 1; j <= tum.NumVar; ++j) {
    const double diff = std::fabs(uf.NewRow(j) - uf.Hv(j));
    if (!(diff > tol)) continue;
    if (!differ) {
      doc_free(tmi, {" **** Error(s) comparing H*Dir with U*DJac in a direction used by SQP:"});
      doc_fmt(tmi, "('      Max abs(H*Dir) =',1p,e12.4,' and Tol=',1p,e12.4)",
              {m, tol});
      doc_free(tmi, {"Column        H*Dir            U*Djac       Abs-Error"});
      differ = true;
    }
    doc_fmt(tmi, "(I6,1p,E18.10,E18.10,E12.4)",
            {j, uf.NewRow(j), uf.Hv(j), diff});
  }
  if (!differ) {
    doc_free(tmi, {"TESTLG test has been passed"});
    return true;
  }
  Talvex_Internal_Model& tim = *tmi.TIM;
  doc_free(tmi, {"Starting point:"});
  pv_rvec(tmi, tum.Xusr);
  doc_free(tmi, {"Tangent = Direction of change"});
  pv_rvec(tmi, tim.Tangent);
  doc_free(tmi, {"NewRow = Lagrangian * Tangent"});
  pv_rvec(tmi, tum.NewRow);
  doc_free(tmi, {"Hv = U*dJac."});
  pv_rvecf(tmi, uf.Hv, "Hv", tum.NumVar);
  doc_free(tmi, {"Comparing 2DLagrVal with 2DDir column by column:"});
  int32_t errors = 0;
  // The limit is tested between columns only, so the column that reaches it is still printed in
  // full.
  for (int32_t j = 1; j <= tum.NumVar && errors < kMaxElementErrors; ++j) {
    if (uf.Vari(j) == 0) continue;
    // A unit vector as direction makes Hv column j of the Hessian. This destroys the original
    // Delx, which is acceptable because every path from here returns false.
    for (int32_t v = 1; v <= tum.NumVar; ++v) uf.Delx(v) = 0.0;
    uf.Delx(j) = 1.0;
    int32_t nodrv = 0;
    dir_2nd_deriv(tmi, nodrv);
    // Without a product there is nothing to compare; nodrgr reports it and message 2813 is not
    // issued.
    if (nodrv != 0 || tmi.StopLevel != 0) {
      nodrgr = 1;
      return false;
    }
    uf.Delx(j) = 0.0;
    doc_free(tmi, {"Direction for 2DDir has a +1 in coordinate", j});
    doc_free(tmi, {"Relevant Hessian elements:"});
    for (int32_t k = 1; k <= tum.NumHess; ++k) {
      const int32_t i = uf.HesRow(k), c = uf.HesCol(k);
      double other;
      // A stored element belongs to column j when either index is j, and it is compared with Hv at
      // the other index. For j = 3, element (5,3) is checked against Hv(5) and (3,1) against
      // Hv(1). A wrong off-diagonal element can thus count once from each of its two columns.
      if (i == j) {
        other = uf.Hv(c);
      } else if (c == j) {
        other = uf.Hv(i);
      } else {
        continue;
      }
      const bool bad = std::fabs(uf.HesVal(k) - other) > tol;
      if (bad) ++errors;
      doc_fmt(tmi,
              "('I=',I6,' Irow=',i6,' Icol=',i6,' HesVal=',1p,e18.8,' "
              "2DDir=',1p,e18.8,A)",
              {k, i, c, uf.HesVal(k), other, bad ? "  ** Error" : "     OK  "});
    }
  }
  tvnmsg(tmi, kMsgSelfTest, 0.0, 0.0, 0, 0, true, true);
  nodrgr = 1;
  tmi.raise_stop(95);
  tmi.IntStat = tmi.Opt_Phase == 2 ? 11 : 10;
  return false;
}

}  // namespace

// Takes one of three routes to the full-space product w, by model type and Def/Post use, and
// leaves the reduction to delrgra_end. When a step raises the stop level, the routine can return
// with nodrgr still 0 and Dhes not formed, so a caller has to test both.
void delrgra(Talvex_Model_Info& tmi, int32_t& nodrgr, int32_t count,
             int64_t& work) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  nodrgr = 0;
  tim.Piv_SafeImproved = 0;
  const bool timed = tmi.DOTIME != 0 || tmi.LORHES >= 1;
  StepTimer whole(tmi, timed, kTmDelRgra, kCntDelRgra);

  if (tim.Model_Type == 1) {
    RView& w = f.X1Row;
    for (int32_t j = 1; j <= tim.TotCol; ++j) w(j) = 0.0;
    for (int32_t k = 1; k <= tim.NumObjNz; ++k) {
      // HesDia runs along the objective nonzeros, not the columns. With Obj_Seq off and ObjColI(2)
      // = 7, w(7) becomes HesDia(2) * Tangent(7).
      const int32_t j = tim.Obj_Seq ? k : f.ObjColI(k);
      w(j) = f.HesDia(k) * f.Tangent(j);
    }
    delrgra_end(tmi, w, count, work, timed);
    return;
  }
  if (tim.Src_Mode == kSlpMode) {
    doc_free(tmi, {"DelRgra called in SLP mode."});
    tvsyse(tmi, kErrSlpMode, true);
    return;
  }
  if (tmi.TDP->UseDefP2 != 0 && tim.NegCurve_FD == 0) {
    {
      // The braces end each timer before the next step starts, so the steps are booked separately.
      StepTimer t(tmi, timed, kTmI2UDel, 0);
      dp_delx(tmi, f.Tangent);
    }
    if (tmi.StopLevel != 0) return;
    {
      StepTimer t(tmi, timed, kTmHesVect, kCntHesVect);
      dphes_vec(tmi, work);
    }
    if (tmi.StopLevel != 0) return;
    {
      StepTimer t(tmi, timed, kTmU2IHV, 0);
      dpr_eliminate(tmi, tmi.TDP_F->DPHesV);
    }
    if (tmi.StopLevel != 0) return;
    delrgra_end(tmi, tmi.TDP_F->DPRWork, count, work, timed);
    return;
  }

  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  {
    StepTimer t(tmi, timed, kTmI2UDel, 0);
    // Both product methods below read the direction from Delx, so this translation has to come
    // first.
    i2udelx_dense(tmi, f.Tangent, work);
  }
  const bool testlg = tmi.TESTLG != 0;
  double scale = 0.0;
  if (tim.HesVal_OK != 0 || testlg) {
    {
      StepTimer t(tmi, timed, kTmHesVect, kCntHesVect);
      hes_vect(tmi, work);
    }
    if (tmi.StopLevel != 0) return;
    if (testlg) {
      double curve = 0.0;
      for (int32_t j = 1; j <= tum.NumVar; ++j) {
        // The directional product is written to the same Hv, so the stored-Hessian product is
        // saved here for self_test.
        uf.NewRow(j) = uf.Hv(j);
        curve += uf.Delx(j) * uf.Hv(j);
      }
      if (tmi.LOSQP >= 1) doc_free(tmi, {"Curve in DelRgra=", curve});
      for (int32_t k = 1; k <= tum.NumHess; ++k) {
        const double h = std::fabs(uf.HesVal(k));
        // The scale is the largest single term of the product, not its largest sum, since sums can
        // cancel. An element of 1e4 with Delx values 2 and 0.5 gives 2e4.
        scale = std::max({scale, h * std::fabs(uf.Delx(uf.HesRow(k))),
                          h * std::fabs(uf.Delx(uf.HesCol(k)))});
      }
    }
  }
  if (tim.HesVal_OK == 0 || testlg) {
    int32_t nodrv = 0;
    {
      StepTimer t(tmi, timed, kTmDir2ndDrv, kCntDir2ndDrv);
      dir_2nd_deriv(tmi, nodrv);
    }
    // A callback error raises the stop level: the product is not usable.
    if (nodrv != 0 || tmi.StopLevel != 0) {
      nodrgr = 1;
      return;
    }
  }
  // After a passed test Hv holds the directional product, and that is the one reduced below.
  if (testlg && !self_test(tmi, scale, nodrgr)) return;
  {
    StepTimer t(tmi, timed, kTmU2IHV, 0);
    u2i_hv(tmi, uf.Hv, f.X1Row, work);
  }
  delrgra_end(tmi, f.X1Row, count, work, timed);
}

}  // namespace talvex
