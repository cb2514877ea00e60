// The terminations of a model: each sets the final IntStat, writes the final
// log line and the numbered messages that say why the model ended, and
// restores the best feasible point of a full model that ended infeasible.
#include <cmath>

#include "intusr/errreports.h"
#include "messages/messages.h"
#include "optimize/companions.h"
#include "superbasis/superbasis.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kLinFeasModel = 1;
constexpr int kNoPenModel = 2;
constexpr int kFullModel = 3;

// Numbered message with both reals and integers given.
void msg(Talvex_Model_Info& tmi, int n, double r1 = 0.0, double r2 = 0.0,
         int i1 = 0, bool to_screen = true, bool flush = true) {
  tvnmsg(tmi, n, r1, r2, i1, 0, to_screen, flush);
}

// The final log line of the model and the statistics of its last search.
void final_line(Talvex_Model_Info& tmi) {
  // The clock is read only when the log is on; otherwise zero is passed.
  double last = tmi.LOCNPT > 0 ? tvclck(tmi) : 0.0;
  print_iterationlog(tmi, true, last);
  // Collecting comes first because printing uses its results. collect_statistics also tests
  // IntStat, so callers set a provisional status before calling this function.
  collect_statistics(tmi);
  print_statistics(tmi);
}

// A full model that ends infeasible after it had been feasible goes back to
// its best feasible point: IntStat 23, phase 2, Xusr := Xbst and message n.
bool recover_best(Talvex_Model_Info& tmi, int n) {
  // On true the status and the message are final, so a caller must not overwrite IntStat
  // afterwards. On false nothing has been changed and the caller has to report the infeasible end
  // itself.
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Model_Type != kFullModel || tmi.Opt_Phase > 1 ||
      tim.Saved_Feasible == 0)
    return false;
  tmi.IntStat = 23;
  tmi.Opt_Phase = 2;
  Talvex_User_Model& tum = *tmi.TUM;
  cp_rvec(tmi, tum.Xbst, tum.Xusr);
  msg(tmi, n);
  return true;
}

// The remaining infeasibility is large against the feasibility tolerance.
bool clearly_infeasible(const Talvex_Internal_Model& tim) {
  // In phase 1 Object_Val is the sum of infeasibilities. Four infeasible rows with a tolerance of
  // 0.001 allow 0.004; a sum of 0.5 is clearly more, while 0.003 could be the effect of tolerances
  // alone.
  return static_cast<double>(tim.SlackStatusCount) * tim.Tol_Feas_Max_Cur <
         tim.Object_Val;
}

// The unbounded report of finalsolution.
void unbounded_report(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_User_Model& tum = *tmi.TUM;
  // The index counts variables first and then rows: with NumVar = 10, index 12 is row 2. An index
  // below 1 produces neither report.
  const int32_t k = tum.Unbnd_Index;
  if (k > tum.NumVar) {
    reportrowerror_usr(tmi, k - tum.NumVar, "The slack has reached 'infinity'");
  } else if (k >= 1) {
    reportcolumnerror_usr(tmi, k, "The variable has reached 'infinity'");
  }
  if (tmi.StopLevel != 0) return;
  if (tmi.Opt_Phase <= 1) {
    msg(tmi, 2113, tmi.RTMAXV, 0.0, 0, true, false);
    // The phase 1 status depends on the model type; a full model keeps the 9 or 12 it came with.
    if (tim.Model_Type == kLinFeasModel) tmi.IntStat = 19;
    if (tim.Model_Type == kNoPenModel) tmi.IntStat = 21;
  } else {
    msg(tmi, 2114, tmi.RTMAXV, 0.0, 0, true, false);
  }
  msg(tmi, 1004, 0.0, 0.0, 0, false, true);
  // Phase 2 ends without the listing of rows with small Jacobian elements.
  if (tmi.Opt_Phase <= 1) tvfins(tmi);
}

// A nonzero Lshesi counts as optimal whatever the size of the largest reduced gradient.
bool rgra_optimal(const Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  return tim.MaxRgra <= tim.Stol_Opt || tmi.Lshesi != 0;
}

void finalsolution_phase1(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // Tried before any infeasibility message, since a restored point makes those messages untrue.
  if (recover_best(tmi, 2171)) return;
  // Also serves as the flush argument of the messages below. When the infeasibility is small,
  // message 1006 follows and does the flushing, so the two belong together.
  const bool f = clearly_infeasible(tim);
  const int type = tim.Model_Type;
  if (tmi.IntStat == 9 || tmi.IntStat == 12) {
    unbounded_report(tmi);
    return;
  }
  if (tmi.IntStat == 4) {
    if (type == kLinFeasModel) {
      msg(tmi, 2111, 0.0, 0.0, 0, true, f);
      tmi.IntStat = 19;
    } else {
      msg(tmi, 2109, 0.0, 0.0, 0, true, f);
      if (type == kNoPenModel) tmi.IntStat = 21;
    }
  } else if (rgra_optimal(tmi)) {
    if (type == kLinFeasModel) {
      msg(tmi, 2111, 0.0, 0.0, 0, true, f);
      tmi.IntStat = 19;
    } else {
      msg(tmi, 2117, 0.0, 0.0, 0, true, f);
      if (type == kNoPenModel) tmi.IntStat = 21;
    }
  } else {
    msg(tmi, 2121, 0.0, 0.0, 0, true, f);
    if (type == kLinFeasModel) tmi.IntStat = 19;
    if (type == kNoPenModel) tmi.IntStat = 21;
  }
  if (!f) msg(tmi, 1006, tmi.RTNWMI, 0.0, 0, false, true);
  tvfins(tmi);
}

// Trace mode: the first structural column that is not basic has reached
// its bound.
void report_traced_bound(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // Stops at the first hit; if every structural column is basic, nothing is reported.
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    if (f.Basc(j) == 2) continue;
    reportcolumnerror_int(tmi, j, "The variable has reached its bound");
    return;
  }
}

void finalsolution_phase2(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const int type = tim.Model_Type;
  const bool trace = tmi.TRACECNS != 0;
  if (tmi.IntStat == 4) {
    if (type == kFullModel) {
      if (trace) {
        msg(tmi, 2148);
        report_traced_bound(tmi);
      } else {
        msg(tmi, 2110);
      }
    } else if (type == kLinFeasModel) {
      // The other sub-model type keeps its IntStat and gets no message, as its end is not the end
      // of the whole model.
      tmi.IntStat = 18;
    }
    return;
  }
  if (tmi.IntStat == 9 || tmi.IntStat == 12) {
    unbounded_report(tmi);
    return;
  }
  if (rgra_optimal(tmi)) {
    if (type == kFullModel) msg(tmi, trace ? 2149 : 2118);
  } else if (type == kFullModel) {
    msg(tmi, 2122);
  }
  if (type == kLinFeasModel) tmi.IntStat = 18;
}

}  // namespace

void finalsolution(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  // With IntStat already 9 the scan is skipped, so the Unbnd_Index set earlier survives. Otherwise
  // the first entry at or beyond VarLimit in either direction decides, and IntStat 9 then selects
  // the unbounded report in both phases.
  if (tmi.IntStat != 9) {
    // Unboundedness scan over the user point, variables then rows.
    const Talvex_User_Model_F& uf = *tmi.TUM_F;
    const int32_t n = uf.Xusr.size();
    for (int32_t k = 1; k <= n; ++k) {
      if (std::fabs(uf.Xusr(k)) >= tmi.VarLimit) {
        tum.Unbnd_Index = k;
        tmi.IntStat = 9;
        if (tmi.LOCNPT > 0) {
          free_work(tmi, {"Talvex: User-Variable", k, " is unbounded."});
          tv2doc(tmi, 1);
        }
        break;
      }
    }
  }
  // Phase 0 leaves after the scan, so it can still return IntStat 9 but writes no log line or
  // message.
  if (tmi.Opt_Phase == 0) return;
  double last = tmi.LOCNPT > 0 ? tvclck(tmi) : 0.0;
  print_iterationlog(tmi, true, last);
  if (tmi.Opt_Phase == 1) {
    finalsolution_phase1(tmi);
  } else {
    finalsolution_phase2(tmi);
  }
}

namespace {

// The final log line written under IntStat 3, then the optimality test the
// end messages rest on (optim1, optim2 out); false when the test raised the
// stop level.
bool final_line_and_optimality(Talvex_Model_Info& tmi, int32_t& optim1,
                               int32_t& optim2) {
  tmi.IntStat = 3;
  final_line(tmi);
  optim1 = 0;
  optim2 = 0;
  testforoptimal(tmi, optim1, optim2);
  // On false the caller must return at once: optim1 and optim2 are then not to be used.
  return tmi.StopLevel == 0;
}

}  // namespace

void stopfornan(Talvex_Model_Info& tmi) {
  tmi.IntStat = 3;
  final_line(tmi);
  // Set after the final log line, which is written under 3, and before recover_best, which may
  // replace it with 23.
  tmi.IntStat = 7;
  if (tmi.Opt_Phase == 2) {
    msg(tmi, 2107);
  } else if (!recover_best(tmi, 2173)) {
    msg(tmi, 2108);
  }
  tvfins(tmi);
}

void discontderiv(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  int32_t optim1 = 0;
  int32_t optim2 = 0;
  if (!final_line_and_optimality(tmi, optim1, optim2)) return;
  if (tmi.Opt_Phase == 2 && tim.Model_Type == kFullModel) {
    msg(tmi, 3069, 0.0, 0.0, 0, true, false);
    tmi.IntStat = 11;
  } else if (!recover_best(tmi, 2172)) {
    // Reached also in phase 2 by a model that is not full, because recover_best refuses such
    // models.
    msg(tmi, 3070, 0.0, 0.0, 0, true, false);
    tmi.IntStat = 10;
  }
  // Sent after either outcome, recovered or not, and it completes the message above, which was
  // left unflushed.
  msg(tmi, 3072, tmi.TUM->MaxDiffVar, tmi.TUM->MaxDiffJac);
  tvfins(tmi);
}

void mintolnochng(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  tmi.IntStat = 5;
  final_line(tmi);
  bool recovered = false;
  if (tmi.Opt_Phase <= 1) {
    recovered = recover_best(tmi, 2171);
    if (!recovered) {
      const bool large = clearly_infeasible(tim);
      msg(tmi, 2105, 0.0, 0.0, 0, true, large);
      if (!large) msg(tmi, 1006, tmi.RTNWMI, 0.0, 0, false, true);
    }
  } else {
    msg(tmi, 2106);
  }
  // Repeated so that 5 is the final status whatever the calls since the first assignment did; a
  // recovered model keeps its 23.
  if (!recovered) tmi.IntStat = 5;
  tvfins(tmi);
}

void slowconvergence(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  int32_t optim1 = 0;
  int32_t optim2 = 0;
  if (!final_line_and_optimality(tmi, optim1, optim2)) return;
  // Judges the reduced gradient against the size of the Jacobian. With a largest element of 1000
  // and Stol_Opt = 1e-6 the threshold is 0.001, so a MaxRgra of 0.0005 is negligible and the end
  // is reported with status 3 instead of 2.
  const bool negligible = tim.MaxJacLastEval * tim.Stol_Opt > tim.MaxRgra;
  if (tmi.TRACECNS != 0) {
    msg(tmi, 2150, tmi.TUM->Trace_Target);
    tmi.IntStat = 3;
  } else if (tmi.Opt_Phase <= 1) {
    if (!recover_best(tmi, 2171)) {
      msg(tmi, 2102, tim.Object_TolMin, 0.0, tmi.LFNICR);
      tmi.IntStat = negligible ? 3 : 2;
    }
  } else if (tim.Model_Type == kFullModel) {
    if (optim1 != 0 || optim2 != 0 || negligible) {
      msg(tmi, 2100, tim.Object_TolMin, 0.0, tmi.LFNICR);
      tmi.IntStat = 3;
    } else {
      msg(tmi, 2101, tim.Object_TolMin, 0.0, tmi.LFNICR);
      tmi.IntStat = 2;
    }
  } else {
    if (tmi.LOCNPT > 0) {
      free_work(tmi, {"Sub-Model stops due to slow convergence"});
      tv2doc(tmi, 1);
    }
    if (tim.Model_Type == kLinFeasModel) tmi.IntStat = 18;
  }
  tvfins(tmi);
}

// Lists rows whose slack is at or outside a working bound while no Jacobian element exceeds
// RTPIVA, since such rows can hardly be influenced by the variables.
void tvfins(Talvex_Model_Info& tmi) {
  // Earlier rounds stay silent; the listing waits until Cnt_Rounds has reached NROUNDS.
  if (tmi.Cnt_Rounds < tmi.NROUNDS) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double tol = tmi.RTPIVA;
  const bool infeasible_phase = tmi.Opt_Phase <= 1 && tmi.LSSQRS == 0;
  bool listed = false;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    if (f.Func(i) == 0) continue;
    const int32_t s = tim.NumCol + i;
    const double x = f.XSol(s);
    if (x > f.Xmin(s) && x < f.Xmax(s)) continue;
    double big = 0.0;
    // Stlr gives the half-open range of the row's elements, and JpR2C maps each to its place in
    // Jace. A row without elements keeps big at zero.
    for (int32_t p = f.Stlr(i); p < f.Stlr(i + 1); ++p) {
      const double a = std::fabs(f.Jace(f.JpR2C(p)));
      if (a > big) big = a;
    }
    if (big > tol) continue;
    // The heading is written just once, before the first row found, so a model without such rows
    // prints nothing.
    if (!listed) {
      msg(tmi, 3004, tol, 0.0, 0, false, true);
      listed = true;
    }
    // A nonzero slack status means infeasible only in phase 1 with LSSQRS zero; in other cases the
    // neutral text is used.
    if (infeasible_phase && f.SlackStatus(i) != 0) {
      reportrowerror_int(tmi, i,
                         "Infeasible row with only small Jacobian elements.");
    } else {
      reportrowerror_int(tmi, i,
                         "All Jacobian elements in the row are very small.");
    }
    if (tmi.StopLevel != 0) return;
  }
}

}  // namespace talvex
