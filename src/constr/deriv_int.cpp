// The scaled internal Jacobian from the host's derivatives: by columns in
// two threaded passes, or row by row.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "defcon/control.h"
#include "intusr/maps.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace evaldetail;

namespace {

// Divisor for the thread count in both passes: integer division, so 100000 nonzeros with ThreadS =
// 8 give 3 threads, and anything below 65536 stays on one.
constexpr int32_t kWorkPerThread = 32768;  // elements or columns per thread
constexpr int32_t kColumnChunk = 16;       // control columns per chunk

// Pass A: the nonlinear columns that are not control columns, from the
// user Jacobian; static blocks of consecutive columns.
void columns_from_user(Talvex_Model_Info& tmi, double& max_jac) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const RView& rjac = tmi.TUM_F->RJac;
  const int32_t num_col = tim.NumCol;
  // Pass B sets this flag to 1 whatever DPDRVI says, so the value set here holds only until
  // control_columns starts.
  tmi.DoParallel = tmi.DPDRVI;
  const int32_t threads =
      tmi.DPDRVI != 0
          ? std::max(1, std::min(tmi.ThreadS, tim.NumNz / kWorkPerThread))
          : 1;
  if (tmi.WRTPAR != 0) printpar(tmi, "Deriv_Int_ByCol_A", threads);
  const bool timed = tmi.DOTIME != 0;
  const double t_start = timed ? tvclck(tmi) : 0.0;
  // Without control columns ConColIndx may have no storage, so the association is tested before
  // the array is indexed.
  const bool has_control = t.ConColIndx.associated();
  // Contiguous blocks of columns, one per thread.
  run_ranges(
      threads, 1, num_col,
      [&](int32_t, int32_t lo, int32_t hi) {
        // Each block keeps its own maximum and merges it once at the end, so the threads do not
        // contend for max_jac at each element.
        double my_max = 0.0;
        for (int32_t j = lo; j <= hi; ++j) {
          // Skipped columns keep their present Jace values here; the control columns among them
          // are left to pass B.
          if (t.Vari(j) == 0 || (has_control && t.ConColIndx(j) != 0)) continue;
          const double scale = t.Cscl(j);
          for (int32_t k = t.Stcl(j); k < t.Stcl(j + 1); ++k) {
            // Cscl holds the column scales first and the row scales from NumCol + 1 on. A
            // derivative of 6 with column scale 2 and row scale 4 is stored as 6 * 2 / 4 = 3.
            const double v =
                rjac(t.Jac_Int2Usr(k)) * scale / t.Cscl(num_col + t.Rnum(k));
            t.Jace(k) = v;
            // The running maximum must stay the first argument: a NaN in v then compares false and
            // leaves my_max unchanged.
            my_max = std::max(my_max, std::abs(v));
          }
        }
        atomic_max(max_jac, my_max);
      },
      tim.NumNz);
  if (timed) {
    ++tmi.CallCount[kCntDerivIntByColA];
    tmi.TimeAcc[kTmDerivIntByColA] += tvclck(tmi) - t_start;
  }
}

// Pass B: the control columns, through the eliminated Jacobian; each
// thread works in its own part of UpdtCon.
void control_columns(Talvex_Model_Info& tmi, double& max_jac) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t num_con_col = tpi.NumConCol;
  tmi.DoParallel = 1;
  if (num_con_col < 1) return;
  const int32_t num_col = tim.NumCol;
  const int32_t threads =
      std::max(1, std::min(tmi.ThreadS, num_con_col / kWorkPerThread));
  if (tmi.WRTPAR != 0) printpar(tmi, "Deriv_Int_ByCol_B", threads);
  const IView& con_col_no = tmi.TUM_F->ConColNo;
  // This is a raw zero-based pointer, unlike the one-based views, hence the "- 1" when a row's
  // cell is addressed below.
  double* updt = tpi.UpdtCon.Data;
  const int64_t stride = tpi.UpdtCon.Offset;
  // First control column met without its stored structure (0: none).
  std::atomic<int32_t> unbuilt{0};
  run_chunks(threads, 1, num_con_col, kColumnChunk,
             [&](int32_t part, int32_t lo, int32_t hi) {
               // Each part works in its own part of UpdtCon.
               const int64_t offset = stride * part;
               double my_max = 0.0;
               for (int32_t i = lo; i <= hi; ++i) {
                 const int32_t c = con_col_no(i);
                 const int32_t w = u2icol(tmi, c);
                 // An index above NumCol means that the user column has no column in the internal
                 // model, so there is nothing to store.
                 if (w > num_col) continue;
                 if (!updateconcolval(tmi, i, c, offset)) {
                   // Keeps the smallest failing index. A failed exchange reloads `seen`, so the
                   // test is repeated against the newer value: if 40 is stored and another thread
                   // brings 7, 7 wins, while a later 12 changes nothing. The other columns are
                   // still processed, so the reported index does not depend on thread timing.
                   int32_t seen = unbuilt.load();
                   while ((seen == 0 || i < seen) &&
                          !unbuilt.compare_exchange_weak(seen, i)) {
                   }
                   continue;
                 }
                 const double scale = t.Cscl(w);
                 for (int32_t k = t.Stcl(w); k < t.Stcl(w + 1); ++k) {
                   const int32_t r = t.Rnum(k);
                   double& cell = updt[offset + r - 1];
                   const double v = cell * scale / t.Cscl(num_col + r);
                   // The cell is cleared as soon as it is read, because the next column handled in
                   // this part uses the same work space and would otherwise pick up leftovers.
                   cell = 0.0;
                   t.Jace(k) = v;
                   my_max = std::max(my_max, std::abs(v));
                 }
               }
               atomic_max(max_jac, my_max);
             });
  // Reported once, after the threaded loop, rather than from inside the threads.
  if (unbuilt.load() != 0) report_unbuilt_control_column(tmi, unbuilt.load());
}

// The discontinuity test of the constraints after a measured series.
void test_constraint_jump(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  // The save vector is allocated on first use and kept for later calls. It needs one entry per
  // nonlinear element of the measured row, so the longest row bounds its length.
  if (tum.SaveVecCon.Storage == nullptr) {
    allocate_rvec(tmi, tum::SaveVecCon, std::max(1, tum.MaxRowLen));
    if (tmi.StopLevel != 0 || f.SaveVecCon.base == nullptr) return;
  }
  // The saved row, column and count live in the user model because the test compares successive
  // measurements. Its return value is not needed: a detected discontinuity is signalled through
  // Eval_Failed and Func_Error_Stop.
  use_testlarge(tmi, tum.SavedRowCon, tum.SavedColCon, tum.SameJacCountCon,
                f.SaveVecCon, false);
}

// `start` is an earlier tvclck reading, and `format` must take exactly one real value, the elapsed
// seconds.
void trace_time(Talvex_Model_Info& tmi, const char* format, double start) {
  fmt_work(tmi, format, {tvclck(tmi) - start});
  tv2doc(tmi, 1);
}

}  // namespace

// Refreshes Jace in a fixed order: bring the user point up to date, have deriv_usr fill RJac, then
// scale RJac into internal storage. The copying steps read whatever RJac holds, so they cannot be
// moved ahead of the derivative calls.
void deriv_int(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOCON4 > 0 || tmi.LOINVL > 0;
  const double t_start = trace ? tvclck(tmi) : 0.0;
  if (trace) {
    fmt_work(tmi, "(' Deriv_Int called.')", {});
    tv2doc(tmi, 1);
  }
  // For a linear internal model, Jace and MaxJacLastEval stay as they are and the host is not
  // called.
  if (tim.IntLinear != 0) return;
  if (tmi.XusrCurrent == 0) update_xusr(tmi);
  // Must come before deriv_usr: it decides whether the series is measured, and the change can only
  // be taken while old elements in RJac are being overwritten. A measured series also runs on one
  // thread.
  init_testlarge(tmi);
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const IView& order = tmi.TPI_F->Order2Row;
  const int32_t pre = tpi.NumPreRow;
  const double t_usr = trace ? tvclck(tmi) : 0.0;
  // Two series are needed here because the second block starts after LastFulRow instead of
  // directly after the first. In the other case one list covers both: with NumPreRow = 3, NumRow =
  // 10 and NumDef = 2 it is order positions 4 to 15.
  if (tim.Model_Type == 2 && tpi.NumDef > 0) {
    deriv_usr(tmi, sub_view(order, pre + 1, tim.NumRow), tim.NumRow);
    deriv_usr(tmi, sub_view(order, tpi.LastFulRow + 1, tpi.NumDef), tpi.NumDef);
  } else {
    const int32_t n = tim.NumRow + tpi.NumDef;
    deriv_usr(tmi, sub_view(order, pre + 1, n), n);
  }
  if (trace) trace_time(tmi, "(' Time in Deriv_Usr:',f8.3,' Seconds')", t_usr);
  // DiffRow stays 0 when no element changed, and then there is nothing to compare.
  if (tmi.TUM->Do_TestLarge != 0 && tmi.TUM->DiffRow > 0)
    test_constraint_jump(tmi);
  // Starting at 1 makes 1 the lower bound of MaxJacLastEval, even when all scaled elements are
  // smaller.
  double max_jac = 1.0;
  if (tpi.UpdateByCol != 0) {
    columns_from_user(tmi, max_jac);
    control_columns(tmi, max_jac);
  } else {
    const IView& func = tmi.TIM_F->Func;
    for (int32_t i = 1; i <= tim.NumRow; ++i)
      if (func(i) != 0) copyrow(tmi, i, i2urow(tmi, i), max_jac);
  }
  tmi.TIM->MaxJacLastEval = max_jac;
  if (tmi.LOCON4 > 2) {
    free_work(tmi, {" The Internal Scaled Jacobian -- column-vise."});
    tv2doc(tmi, 1);
    pv_rvec(tmi, tmi.TIM->Jace);
  }
  if (trace)
    trace_time(tmi, "(' Time in Deriv_Int:',f8.3,' Seconds')", t_start);
}

// Scales one row into the column-wise Jace, using JpR2C to turn row positions into column
// positions. `max_jac` is both input and output and can only grow. Control rows go through the
// shared UpdtCon work row, so such calls must not overlap.
void copyrow(Talvex_Model_Info& tmi, int32_t internal_row, int32_t user_row,
             double& max_jac) {
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const int32_t i = internal_row;
  const double row_scale = t.Cscl(tmi.TIM->NumCol + i);
  const int32_t first = t.Stlr(i), last = t.Stlr(i + 1) - 1;
  double largest = max_jac;
  if (t.ConRowIndx.associated() && t.ConRowIndx(i) != 0) {
    updateconrowval(tmi, t.ConRowIndx(i), user_row);
    const RView& updt = tmi.TPI_F->UpdtCon;
    for (int32_t p = first; p <= last; ++p) {
      const int32_t c = t.Rcnu(p);
      const double v = t.Cscl(c) * updt(c) / row_scale;
      // Leaves the work row zero at this row's columns for the next control row.
      updt(c) = 0.0;
      t.Jace(t.JpR2C(p)) = v;
      largest = std::max(largest, std::abs(v));
    }
  } else {
    const RView& rjac = tmi.TUM_F->RJac;
    for (int32_t p = first; p <= last; ++p) {
      const int32_t k = t.JpR2C(p);
      const double v = rjac(t.Jac_Int2Usr(k)) * t.Cscl(t.Rcnu(p)) / row_scale;
      t.Jace(k) = v;
      largest = std::max(largest, std::abs(v));
    }
  }
  max_jac = largest;
}

// Copies only the listed user rows from RJac, without calling the host, so their derivatives must
// already be current. The maximum is local and dropped: a partial update leaves MaxJacLastEval
// alone.
void deriv_usr2int(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  const IView& func = tmi.TIM_F->Func;
  double max_jac = 1.0;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t r = list(k);
    const int32_t i = u2irow(tmi, r);
    if (func(i) != 0) copyrow(tmi, i, r, max_jac);
  }
}

}  // namespace talvex
