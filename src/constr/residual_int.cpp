// The user point from the internal point (with the defined variables), the
// scaled internal residuals with their slack moves, and the largest
// residuals.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "constr/row_tolerance.h"
#include "intusr/errreports.h"
#include "intusr/maps.h"
#include "intusr/transfers.h"
#include "matrix/matrix.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace evaldetail;

namespace {


// Seconds the host spent in value series so far.
double host_value_time(const Talvex_Model_Info& tmi) {
  return tmi.TUM->CbTime[kStatFDEvalFnc];
}

// The traces of one defined variable moved by update_def.
void trace_defined_move(Talvex_Model_Info& tmi, int32_t h, int32_t r,
                        int32_t i, double gres, double pivot, double l,
                        double q, double old_value, double new_value) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  doc_free(tmi, {"Adjusting variable", h, " based on row", r, " IrowD=", i,
                 " Gres=", gres});
  doc_free(tmi, {"Pivot=", pivot, " and DXold=", -l});
  // Without clipping the new value equals the full step, so the bound details below are printed
  // only when a bound cut the move short.
  if (new_value == old_value - l) return;
  doc_free(tmi, {"Diff =", l + q, " and Dxnew=", q});
  doc_free(tmi, {"X1st =", old_value - l, " and  Xnew=", new_value});
  doc_free(tmi, {"Xmin =", f.Xmin(h), " and  Xmax=", f.Xmax(h)});
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const double dmin = p.DMin.associated() ? p.DMin(h) : 0.0;
  const double dmax = p.DMax.associated() ? p.DMax(h) : 0.0;
  doc_free(tmi, {"Dmin =", dmin, " and  Dmax=", dmax});
}

}  // namespace

// XusrCurrent guards the rebuild: while it is nonzero the call changes nothing, so code that moves
// XSol has to clear the flag before the user point is needed again.
void update_xusr(Talvex_Model_Info& tmi) {
  const int64_t trace = sum64({tmi.LOCON3, tmi.LOCON4});
  if (trace > 0) {
    fmt_work(tmi,
             tmi.XusrCurrent != 0 ? "(' Update_Xusr: Xusr is Up-to-date')"
                                  : "(' Update_Xusr: Updating Xusr')",
             {});
    tv2doc(tmi, 1);
    if (trace > 2) {
      ps_rvec(tmi, tmi.TIM->XSol, tmi.TIM->TotCol);
      ps_rvec(tmi, tmi.TIM->Cscl, tmi.TIM->TotCol);
    }
  }
  if (tmi.XusrCurrent != 0) return;
  const bool timed = tmi.DOTIME != 0;
  const double t_start = timed ? tvclck(tmi) : 0.0;
  double t_def = 0.0;  // time spent in update_def
  const RView& xusr = tmi.TUM_F->Xusr;
  int64_t work = 0;
  // Structural variables and slacks are filled in before update_def runs, because the defining
  // rows are evaluated at these values.
  i2u_struc_primal(tmi, tmi.TIM_F->XSol, xusr, work);
  i2u_slack_primal(tmi, tmi.TIM_F->XSol, xusr);
  if (trace > 2) pv_rvec(tmi, tmi.TUM->Xusr);
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.NumDef >= 1) {
    clear_def(tmi);
    const double t_def_start = timed ? tvclck(tmi) : 0.0;
    // The view makes positions relative: list(1) is the row at order position LastFulRow + 1, and
    // the level starts passed along count from there.
    const IView list =
        sub_view(tmi.TPI_F->Order2Row, tpi.LastFulRow + 1, tpi.NumDef);
    update_def(tmi, tmi.TPI_F->DCStLevel, tpi.NumDCLevels, list);
    if (timed) t_def = tvclck(tmi) - t_def_start;
  }
  tmi.XusrCurrent = 1;
  if (timed) {
    ++tmi.CallCount[kCntUpdateXusr];
    // update_def books its own time under kTmUpdateDef, so its share is taken out here and not
    // counted twice.
    tmi.TimeAcc[kTmUpdateXusr] += tvclck(tmi) - t_start - t_def;
  }
}

// Solves the definitions level by level: one residual_usr call evaluates a level's rows at the
// values set by earlier levels, then each defined variable takes one Newton step, clipped to its
// bounds. level_start needs num_levels + 1 entries, since a level ends just before the next one
// starts.
void update_def(Talvex_Model_Info& tmi, const IView& level_start,
                int32_t num_levels, const IView& list, const IView* skip,
                int32_t* nlnz_out, int32_t* linnz_out) {
  if (nlnz_out != nullptr) *nlnz_out = 0;
  if (linnz_out != nullptr) *linnz_out = 0;
  if (num_levels < 1) return;
  const int32_t first = level_start(1);
  if (sum64({tmi.LOCON3, tmi.LOCON4}) > 0) {
    doc_free(tmi, {"Update_Def called. NumLevel=", num_levels, " NumRow=",
                   level_start(num_levels + 1) - first});
  }
  const bool timed = tmi.DOTIME != 0;
  const double t_start = timed ? tvclck(tmi) : 0.0;
  const double host_start = timed ? host_value_time(tmi) : 0.0;
  const bool detail = tmi.LODEFC > 3;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t num_var = tmi.TUM->NumVar;
  for (int32_t level = 1; level <= num_levels; ++level) {
    const int32_t t = level_start(level);
    const int32_t e = level_start(level + 1) - 1;
    if (e < t) continue;
    if (detail) {
      doc_free(tmi, {"Update_Def at level", level,
                     ": Calling Residual_Usr from indx=", t, " to", e});
    }
    int32_t nlnz = 0, linnz = 0;
    // All rows are asked for (the 1), because a restricted evaluation can leave linear rows at
    // zero residual and their defined variables would then never move.
    residual_usr(tmi, sub_view(list, t, e - t + 1), e - t + 1, 1, &nlnz,
                 &linnz);
    if (tmi.StopLevel != 0) return;
    if (nlnz_out != nullptr) *nlnz_out += nlnz;
    if (linnz_out != nullptr) *linnz_out += linnz;
    // The break, unlike the return for a stop, still reaches the time accounting; later levels are
    // not solved from failed values.
    if (tmi.Eval_Failed != 0) break;
    for (int32_t pos = t; pos <= e; ++pos) {
      const int32_t r = list(pos);
      const double gres = f.Gres(r);
      // skip is indexed by position in list, not by row number. A zero residual means the variable
      // already satisfies its definition.
      if (gres == 0.0 || (skip != nullptr && (*skip)(pos) != 0)) continue;
      // Defining rows and defined columns are paired by order: with LastFulRow 10 and LastFulCol
      // 7, a row at position 13 gives i = 3 and the column at position 10.
      const int32_t i = p.Row2Order(r) - tpi.LastFulRow;
      const int32_t h = p.Order2Col(tpi.LastFulCol + i);
      if (h > num_var) {
        doc_free(tmi, {"Defined variable in row", r, " is", h,
                       " which is a slack."});
        tvsyse(tmi, 678, true);
        return;
      }
      const int32_t head = f.Stcl(h);
      // The pivot must be the first element of the column of h; JpC2R turns that column position
      // into the row-wise position RJac uses.
      const double pivot = f.RJac(f.JpC2R(head));
      // Written as a negated test so that zero, infinity and NaN all land here before the
      // division.
      if (!(pivot != 0.0 && std::isfinite(pivot))) {
        // The definition cannot be solved: an evaluation error of this row,
        // and the remaining defined variables keep their initial values.
        if (tmi.IgnoreError == 0) {
          // Counted before value_reaction, which compares EvalErrCount with LFEERR to decide
          // whether another failure is tolerated.
          ++tmi.EvalErrCount;
          if (next_report(tmi) == ReportTurn::kSend) {
            const int32_t before = tmi.StopLevel;
            reportjacobianerror_usr(
                tmi, h, r, "Pivot of a defined variable is zero or NaN");
            if (tmi.StopLevel != before) return;
          }
          value_reaction(tmi, 1, 0);
        }
        tmi.Eval_Failed = 1;
        return;
      }
      // With gres 6, pivot 2 and old value 5 the step l is 3 and the target 2; a lower bound of 4
      // stops it there, so the real move q is -1.
      const double l = gres / pivot;
      const double old_value = f.Xusr(h);
      double new_value = old_value - l;
      if (new_value > f.Xmax(h)) new_value = f.Xmax(h);
      if (new_value < f.Xmin(h)) new_value = f.Xmin(h);
      const double q = new_value - old_value;
      f.Xusr(h) = new_value;
      if (detail) {
        trace_defined_move(tmi, h, r, i, gres, pivot, l, q, old_value,
                           new_value);
        // (l + q) * pivot is the residual a clipped step leaves in the row: in the example above
        // (3 - 1) * 2 = 4.
        if (std::abs((l + q) * pivot) > tmi.RTNWMI) {
          doc_free(tmi, {"Problem in Update_Def. Defined variable exceeds "
                         "its bounds."});
          tvsyse(tmi, 91919, true);
          return;
        }
      }
      f.Gres(r) = 0.0;
      // Rows of later levels that use h linearly follow its move.
      const int32_t end = tmi.TUM_F->DefColEnd(i);
      for (int32_t k = head + 1; k <= end; ++k) {
        // The real move q is used, not the full step, so clipping carries over: a coefficient of 3
        // and q = -1 lower the residual by 3. Elements that are not effectively linear are left
        // out, as a coefficient times the move would not give their change.
        if (jt_is_efflin(f.Jact(k))) f.Gres(f.Rnum(k)) += f.RJac(f.JpC2R(k)) * q;
      }
    }
  }
  if (timed) {
    ++tmi.CallCount[kCntUpdateDef];
    tmi.TimeAcc[kTmUpdateDef] += tvclck(tmi) - t_start -
                                 (host_value_time(tmi) - host_start);
  }
}

// Brings the user point up to date, evaluates the rows there and divides each residual by its
// row's scale factor. Only in phases above 0 does it also move basic slacks and set ferror and the
// residual sums; elsewhere these stay at zero.
void residual_int(Talvex_Model_Info& tmi, int32_t all_rows, int32_t icol_cr,
                  double& ferror) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOCON3 > 0;
  const double t_start = trace ? tvclck(tmi) : 0.0;
  if (trace) {
    fmt_work(tmi, "(' Residual_Int called. lin =',L2,' IcolCr=',I7)",
             {all_rows != 0, icol_cr});
    tv2doc(tmi, 1);
  }
  tim.Res_AbsSum = 0.0;
  tim.Res_AbsMax = 0.0;
  tmi.Eval_Failed = 0;
  ferror = 0.0;
  if (tim.NumRow == 0) return;
  // Every LFCON3-th restricted call evaluates all rows.
  int32_t all = all_rows;
  if (all_rows != 0) {
    // A full evaluation restarts the count, so with LFCON3 = 10 it takes ten restricted calls in a
    // row before the linear rows are refreshed.
    tim.Cnt_NlOnly = 0;
  } else if (++tim.Cnt_NlOnly >= tmi.LFCON3) {
    tim.Cnt_NlOnly = 0;
    all = 1;
    if (trace) {
      fmt_work(tmi, "(' Lin changed to',L2)", {true});
      tv2doc(tmi, 1);
    }
  }
  update_xusr(tmi);
  if (tmi.StopLevel != 0) return;
  const int32_t num_row = tim.NumRow;
  // Internal row i is user row rows(i); the first NumPreRow rows of the order are not part of the
  // internal model.
  const IView rows =
      sub_view(tmi.TPI_F->Order2Row, tmi.TPI->NumPreRow + 1, num_row);
  residual_usr(tmi, rows, num_row, all);
  if (tmi.StopLevel != 0) return;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t num_col = tim.NumCol;
  const int32_t num_var = tmi.TUM->NumVar;
  if (tmi.Opt_Phase == -1) {
    // Closing step of the setup: the user slacks absorb what they can and
    // the internal slacks take their values unscaled.
    adjustslack_usr(tmi, rows, num_row);
    // Must follow adjustslack_usr, which writes these user slacks. The slack of user row r sits at
    // NumVar + r, that of internal row i at NumCol + i.
    for (int32_t i = 1; i <= num_row; ++i)
      t.XSol(num_col + i) = f.Xusr(num_var + rows(i));
  }
  if (tmi.Eval_Failed != 0) return;
  // A trial of a caller whose start was within the limit fails where it is
  // not (see point_within_limit).
  if (tmi.OwnTrialPoint > 1 && !point_within_limit(tmi, all != 0)) {
    tmi.Eval_Failed = 1;
    return;
  }
  if (tmi.Opt_Phase <= 0) {
    for (int32_t i = 1; i <= num_row; ++i)
      t.Gres(i) = f.Gres(rows(i)) / t.Cscl(num_col + i);
  } else {
    // The residual moves into basic slacks as far as their bounds allow;
    // the critical column keeps its value during the move.
    int32_t saved_basc = 0;
    if (icol_cr != 0) {
      saved_basc = t.Basc(icol_cr);
      // Zero fails the basic test (== 2) below, so a critical column that is a slack stays put.
      // The saved value must be restored on every path out of this block.
      t.Basc(icol_cr) = 0;
    }
    double sum = 0.0, largest = 0.0, fe = 0.0;
    for (int32_t i = 1; i <= num_row; ++i) {
      const int32_t r = rows(i);
      const int32_t s = num_col + i;
      double j = f.Gres(r) / t.Cscl(s);
      if (j == 0.0) {
        t.Gres(i) = 0.0;
        continue;
      }
      if (t.Basc(s) == 2) {
        // The slack enters its row with coefficient +1, so y is the value that removes the
        // residual. With XSol 2, j = 5 and lower bound 0, y is -3, v becomes 0 and a residual of 3
        // remains.
        const double y = t.XSol(s) - j;
        double v = y;
        if (v > t.Xmax(s)) v = t.Xmax(s);
        if (v < t.Xmin(s)) v = t.Xmin(s);
        j = v - y;
        t.XSol(s) = v;
        // Slack and residual are written back in user units, keeping the user point in step with
        // XSol while XusrCurrent stays set.
        f.Xusr(num_var + r) = v * t.Cscl(s);
        f.Gres(r) = t.Cscl(s) * j;
      }
      const double a = std::abs(j);
      sum += a;
      if (a > largest) largest = a;
      // Uses the residual left after the slack move, so a fully absorbed row adds nothing; USol 2
      // with j = 3 contributes -6.
      fe -= t.USol(i) * j;
      t.Gres(i) = j;
    }
    if (icol_cr != 0) t.Basc(icol_cr) = saved_basc;
    tim.Res_AbsSum = sum;
    tim.Res_AbsMax = largest;
    ferror = fe;
  }
  // A NaN residual never wins the comparison for the largest one, but it does carry through the
  // sum into ferror, where it is caught.
  if (tvisnan(ferror)) {
    if (tmi.LOINVL > 0) doc_free(tmi, {"DefNan called from Residual_Int. Ferror=", ferror});
    defnan(tmi);
  }
  if (tmi.LOCON3 > 2) {
    doc_free(tmi, {"After translating to internal model."});
    pv_rvec(tmi, tmi.TIM->Gres);
  }
  if (trace) {
    fmt_work(tmi, "(' Time in Residual_Int:',f8.3,' Seconds')",
             {tvclck(tmi) - t_start});
    tv2doc(tmi, 1);
  }
}

// Reads the scaled residuals already stored in Gres and evaluates nothing. The plain and the
// USol-weighted maximum may pick different rows: residuals 0.5 and -0.2 with USol 1 and 10 give
// row 1 and row 2. Ties keep the first row, and row 0 means no nonzero value was found.
void tverin(Talvex_Model_Info& tmi, double& max_res, double& max_res_u,
            int32_t& row_res, int32_t& row_res_u) {
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  max_res = 0.0;
  max_res_u = 0.0;
  row_res = 0;
  row_res_u = 0;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    const double g = std::abs(t.Gres(i));
    if (g > max_res) {
      max_res = g;
      row_res = i;
    }
    const double gu = std::abs(t.Gres(i) * t.USol(i));
    if (gu > max_res_u) {
      max_res_u = gu;
      row_res_u = i;
    }
  }
}

double unscaled_residual_tol(const Talvex_Model_Info& tmi) {
  // With RTNWMI 1e-9 and RTNWMA 1e-7 the first term wins and the result is 1e-6.
  return std::max(1000.0 * tmi.RTNWMI, tmi.RTNWMA);
}

// Expects a magnitude: only the upper side is tested, so a negative value would pass. A NaN fails
// the comparison and counts as outside.
bool within_row_tolerance(Talvex_Model_Info& tmi, int32_t i, double scaled) {
  const double v = tmi.TIM_F->Cscl(tmi.TIM->NumCol + i) * scaled;
  return v <= unscaled_residual_tol(tmi) * rowsize(tmi, i2urow(tmi, i));
}

bool residuals_within_row_tolerance(Talvex_Model_Info& tmi) {
  // Only the point is refreshed, for the row sizes; the residuals are those last stored in Gres. A
  // model without rows returns true.
  update_xusr(tmi);
  if (tmi.StopLevel != 0) return false;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i)
    if (!within_row_tolerance(tmi, i, std::fabs(f.Gres(i)))) return false;
  return true;
}

bool rows_stop_at_row_tolerance(const Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  return m.Relaxed_Host_Tol >= 2 || m.Lost_At_Row_Tol >= 2;
}

bool phase2_at_row_tolerance(Talvex_Model_Info& tmi, double objerr) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  // The cheap tests come first, so the loop over the rows, with its possible update of the user
  // point, runs only when all of them hold.
  return rows_stop_at_row_tolerance(tmi) && tmi.Opt_Phase == 2 &&
         m.NumRow > 0 &&
         m.Res_AbsMax > tmi.RTNWMI &&
         std::fabs(objerr) <= unscaled_residual_tol(tmi) * m.Object_Size &&
         residuals_within_row_tolerance(tmi);
}

}  // namespace talvex
