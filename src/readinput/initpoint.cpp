// Initial point: the second half of the model input. Builds the row-wise
// cross reference and the evaluation work arrays, evaluates every row at the
// host's initial point, decides whether the input as a whole is acceptable,
// lists the initialized variables, moves the residuals into the slacks and
// writes the first line of the iteration log.
#include "readinput/initpoint.h"

#include <algorithm>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "readinput/input_internal.h"
#include "readinput/readinput.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int64_t kMaxInt32 = 2147483647;

// The cross reference and the work arrays of the evaluation. false when an
// allocation failed.
bool build_work_arrays(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  const int64_t stlr_len = int64_t{m} * std::max(tmi.ThreadC, 1) + 1;
  if (stlr_len > kMaxInt32) {
    insufficientmemory(tmi, "Initial_Point", member_info(tum::Stlr).name,
                       kRequestAllocate, stlr_len, kAllocatorFailed);
    return false;
  }
  allocate_int(tmi, tum::Stlr, static_cast<int32_t>(stlr_len));
  allocate_int(tmi, tum::Lnlr, m);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return false;
  tum_transpose(tmi);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return false;
  // From here on RJac alone holds the constant coefficients.
  deallocate_rvec(tmi, tum::Jace, true);

  const int32_t parts =
      std::max({tmi.ThreadF, tmi.Thread2D, tmi.ThreadC, int32_t{1}});
  allocate_ivec(tmi, tum::Jcnm, std::max(tum.MaxRowLen, 1), parts);
  allocate_rvec(tmi, tum::JacR, n, parts);
  allocate_int(tmi, tum::Esta, n + m);
  allocate_rvec(tmi, tum::Gres, m);
  allocate_rvec(tmi, tum::Fval, m);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return false;
  // Every part of the dense derivative row starts at zero; the series keep
  // it so.
  for (int32_t i = 1; i <= tum.JacR.TotalLength; ++i) f.JacR(i) = 0.0;
  return true;
}

// The variables whose initial value differs from 0 projected on their
// bounds (a NaN counts as different); returns their number.
int32_t mark_initialized(Talvex_Model_Info& tmi) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  int32_t count = 0;
  for (int32_t j = 1; j <= tmi.TUM->NumVar; ++j) {
    const double p = std::min(std::max(f.Xmin(j), 0.0), f.Xmax(j));
    const bool differs = !(f.Xusr(j) == p);
    f.IsInitialized(j) = differs ? 1 : 0;
    if (differs) ++count;
  }
  return count;
}

}  // namespace

void initial_point(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  inputdetail::StepClock timer(tmi, tmi.LOREDI >= 1 || tmi.LOCNPT >= 1);

  if (!build_work_arrays(tmi)) return;

  // Evaluation of every row at the host's point.
  tum.ErrMsgCount = 0;
  for (int32_t i = 1; i <= m; ++i) f.HelpI(i) = i;
  clear_rvec(tmi, tum.Fval);
  residual_usr(tmi, f.HelpI, m, 1);
  if (tmi.StopLevel != 0) return;
  deriv_usr(tmi, f.HelpI, m);
  if (tmi.StopLevel != 0) return;
  tum.ErrMsgCount = 0;
  timer.line("Time after residuals and derivs.    =");

  int structure_error = 0, num_nl_vars = 0;
  make_hessian(tmi, structure_error, num_nl_vars);
  timer.line("Time after Make_Hessian             =");
  if (tmi.StopLevel != 0) return;

  // The input is acceptable when no check found a fault that waited for
  // the evaluation.
  const bool acceptable = tmi.NaN_Jac_Seen == 0 && tmi.Large_Jac_Seen == 0 &&
                          tmi.Undef_Jac_Seen == 0 && structure_error == 0 &&
                          tmi.Basis_Error == 0;
  if (acceptable) {
    tvnmsg(tmi, 3200, 0.0, 0.0, 0, 0, true, tmi.Has_2DLagr == 0);
    if (tmi.Has_2DLagr != 0) {
      tvnmsg(tmi, 3201, 0.0, 0.0, num_nl_vars, tum.NumHesDiag, true, true);
      tum.SqpHesLimit = 10;
    }
  } else {
    tmi.raise_stop(97);
  }

  tum.NumInitCols = mark_initialized(tmi);
  allocate_int(tmi, tum::InitCols, tum.NumInitCols);
  allocate_rvec(tmi, tum::InitVals, tum.NumInitCols);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return;
  int32_t k = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (f.IsInitialized(j) == 0) continue;
    ++k;
    f.InitCols(k) = j;
    f.InitVals(k) = f.Xusr(j);
  }

  adjustslack_usr(tmi, f.HelpI, m);
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const double g = f.Gres(i);
    sum += g < 0.0 ? -g : g;
  }
  tmi.TIM->Res_AbsSum = sum;
  tmi.Log_Res_AbsSum = sum;

  // The first line of the iteration log, then Progress.
  logheader(tmi);
  screenheader(tmi);
  fmt_work(tmi, "(I8,I4,8X,1P,E18.10,' (Input point)')",
           {tmi.IterCount, tmi.Opt_Phase, sum});
  tv2sdoc(tmi, 1);
  callf_progress(tmi);

  if (tmi.LOREDI >= 2) {
    free_work(tmi, {" Content of core at exit from to ReadInput."});
    tv2doc(tmi, 1);
    memorydump(tmi, 1);
  }
  timer.line("Time after Final operations         =");
}

}  // namespace talvex
