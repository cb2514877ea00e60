// Reset of the iteration state before a model type, the rebuild of the
// nonbasic list, and element search and swap in the user Jacobian.
#include <limits>
#include <utility>

#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/dumps.h"
#include "utilities/listing.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void initsubmodeltolerances(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  const double big = std::numeric_limits<double>::max();
  // The working tolerances go back to their run-wide start values, so nothing tightened or relaxed
  // for the last model type carries over.
  m.Tol_Feas = tmi.RTNWMI;
  m.Tol_Feas_Slack = tmi.RTNWMI;
  m.Tol_Feas_Max_Cur = tmi.RTNWMA;
  m.Tol_Feas_Max_P1 = tmi.RTNWMA;
  m.Tol_Feas_Max_P2 = tmi.RTNWMA;
  m.Tol_Piv_Rel = tmi.RTPIVR;
  m.Object_Size = 1.0;
  for (double* w : {&m.Res_AbsSum, &m.Res_AbsMax, &m.Max_UFac, &m.Max_UpCol,
                    &m.Object_Acc, &m.DObject_Slow, &m.Best_Obj, &m.Best_Sinf,
                    &m.Safe_Obj, &m.Safe_Sinf, &m.Rhes_MaxDia})
    *w = big;
  for (double* w :
       {&m.Object_Val, &m.Object_Tol, &m.Object_Base, &m.DObject_Avrg,
        &m.DObject_Last, &m.DObject_Exp, &m.EDRes_AbsSum, &m.Hes_Norm,
        &m.Rhes_MinDia, &m.Tol_Piv_Deg, &m.Slope, &m.StepOpt, &m.StepTest,
        &m.StepMax_Column, &m.StepMax_Super, &m.CritVal_Column, &m.MaxRgra_Old})
    *w = 0.0;
  for (int32_t* w : {&m.NumSup,          &m.ESize_Rhes,      &m.Rhes_Age,
                     &m.Critical_Column, &m.Incoming_Column, &m.CritIndx_Super,
                     &m.CritIndx_Basic,  &m.Cnt_BasChng,     &m.Cnt_SlowPrg,
                     &m.Cnt_NoOnedm,     &m.Cnt_NoHesUpd,    &m.Cnt_MaxStep,
                     &m.Cnt_Good1Step,   &m.Cnt_NwtIt_Cur,   &m.Cnt_Rgin,
                     &m.Cnt_BCLrg,       &m.Cnt_NegCurve,    &m.StallCountIter,
                     &m.StallCountBest,  &m.Cnt_X1Row,       &m.Itr_Hessian,
                     &m.Piv_Countdown})
    *w = 0;
  m.Relaxed_Host_Tol = 0;
  m.Lost_At_Row_Tol = 0;
  m.Lost_Object = 0.0;
  m.InvertMode = 1;  // Inv_Reinvert
  m.SQP_Mtd = 3;
  m.NonLin_Jac = 1;
  m.OneDim_OK = 1;
  m.NoBasis = 1;
  for (int8_t* w : {&m.LastResidOK, &m.Rgin_Defined, &m.Uin_Defined,
                    &m.In_OneDim, &m.OneDim_Max, &m.Inv_BCLrg_Fail,
                    &m.Large_Ufac, &m.UpdtWeightDefined, &m.Old_Rgra_OK})
    *w = 0;
  m.Itr_2ndDir = -5;
  m.Lim_SpcLin = -tmi.LFNOUI;
  tmi.Log_Mark = ' ';
  // A discontinuity found in the last model's derivatives ended that model;
  // the new one tests its own.
  tmi.TUM->TestLarge_Done = 0;
}

void initializergfr(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (tmi.LOREDG >= 2) {
    fmt_work(tmi, "('Basc on entry to InitializeRgfr:')", {});
    tv2doc(tmi, 1);
    ps_int_name(tmi, f.Basc, "TIM%Basc", m.TotCol, kBasisStatusNames, 0, 4);
  }
  // Counting comes first, so that a list too short is found before Basc or Rgfr is changed.
  int32_t n = 0;
  for (int32_t j = 1; j <= m.TotCol; ++j)
    if (f.Basc(j) != 2) ++n;
  // More nonbasic columns than the list holds means the basis lost columns.
  if (n > f.Rgfr.size()) {
    free_work(tmi, {"InitializeRgfr: nonbasic columns=", n,
                    " exceed the length of Rgfr=", f.Rgfr.size()});
    tv2doc(tmi, 1);
    tvsyse(tmi, 4603, true);
    return;
  }
  n = 0;
  // Slacks are included, as the loop runs to TotCol. Statuses 2, 0, 2, 1 give Rgfr = 2, 4, and
  // column 4 drops from status 1 to 0.
  for (int32_t j = 1; j <= m.TotCol; ++j) {
    if (f.Basc(j) == 2) continue;
    f.Basc(j) = 0;
    f.Rgfr(++n) = j;
  }
  // No column is left between its bounds by status, so the superbasic count and the size that goes
  // with it must be cleared together with the list.
  m.NumSup = 0;
  m.ESize_Rhes = 0;
  m.Rhes_DiaScale = 1.0;
  if (tmi.LOREDG >= 1) {
    fmt_work(tmi, "('InitializeRgfr: Rgfr recreated.')", {});
    tv2doc(tmi, 1);
  }
}

void test_unbd_int(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  const int32_t j = m.Critical_Column;
  // Critical_Column is 0 after initsubmodeltolerances, which means there is no column to test.
  if (j < 1 || j > m.TotCol) return;
  const double size =
      m.CritVal_Column < 0.0 ? -m.CritVal_Column : m.CritVal_Column;
  // Internal values are user values divided by Cscl, so multiplying returns to user units before
  // the comparison with VarLimit. A size of 100 with Cscl = 10 is tested as 1000.
  if (size * tmi.TIM_F->Cscl(j) >= tmi.VarLimit) {
    tmi.IntStat = 9;  // Unbounded
    // For a slack this is NumVar + its user row, so the index can exceed NumVar.
    tmi.TUM->Unbnd_Index = i2ucol(tmi, j);
  }
}

int32_t findjac(Talvex_Model_Info& tmi, int32_t r, int32_t c) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  // A linear search of row r alone; Stlr(r + 1) is one past its last element. The result is a
  // row-wise position, and JpR2C(p) turns it into the column-wise one.
  for (int32_t p = f.Stlr(r); p < f.Stlr(r + 1); ++p)
    if (f.Rcnu(p) == c) return p;
  return -1;
}

void permutejacele(Talvex_Model_Info& tmi, int32_t k1, int32_t k2) {
  if (k1 == k2) return;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  // Stcl is not touched, so k1 and k2 must belong to the same column; otherwise the elements would
  // change column.
  std::swap(f.Rnum(k1), f.Rnum(k2));
  std::swap(f.Jact(k1), f.Jact(k2));
  std::swap(f.JpC2R(k1), f.JpC2R(k2));
  // These two lines need JpC2R already swapped. With JpC2R(3) = 10 and JpC2R(5) = 12 before the
  // call, swapping 3 and 5 leaves JpC2R(3) = 12, so JpR2C(12) becomes 3 and JpR2C(10) becomes 5.
  f.JpR2C(f.JpC2R(k1)) = k1;
  f.JpR2C(f.JpC2R(k2)) = k2;
}

}  // namespace talvex
