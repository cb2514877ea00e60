// Value series of the user rows: FDEval in value mode, the row residuals,
// the reactions to failed and too large evaluations, and the slack
// adjustment.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "intusr/errreports.h"
#include "lufactor/team.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace evaldetail;

namespace {

constexpr int32_t kWorkPerThread = 32768;  // counted work units per thread
constexpr int32_t kValueChunk = 16;        // rows per dynamic chunk

// Reactions to a failed value series, by evaluation context.
constexpr Reaction kValueErrors[] = {
    {1, 96, 2811, 8, 97},  {2, 93, 2815, 0, 94},  {4, 93, 2820, 10, 94},
    {5, 93, 2821, 10, 94}, {7, 93, 3038, 10, 94},
};
// Reactions to residuals of magnitude RTMAXV or more, by evaluation context.
constexpr Reaction kLargeResiduals[] = {
    {1, 96, 2814, 8, 97},  {2, 93, 2816, 0, 94},  {4, 93, 2822, 10, 94},
    {5, 93, 2823, 10, 94}, {7, 93, 3038, 10, 94},
};
constexpr int kNumReactions = 5;

// Trace levels that ask for the tolerated-error lines.
bool trace_tolerated(const Talvex_Model_Info& tmi) {
  return sum64({tmi.LOCON3, tmi.LOFFS, tmi.LONEWT}) > 0;
}

// Counts of one value series.
struct ValueCounts {
  int32_t err = 0;    // rows whose error flag was set, plus FDEvalIni/End
  int32_t flags = 0;  // rows whose error flag was set
  int32_t nan = 0;    // NaN function values
  bool threaded = false;
};

// Call FDEval in value mode for EvalList(1..k) on t threads (dynamic chunks
// of 16 rows). Returns false when the stop level was raised above `entry`.
bool value_calls(Talvex_Model_Info& tmi, int32_t k, int32_t t, int32_t entry,
                 ValueCounts& c) {
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  double* jac = f.JacR.at(1);
  const int* cols = f.Jcnm.at(1);
  if (t > 1) {
    c.threaded = true;
    int32_t err = 0, nan = 0;
#pragma omp parallel num_threads(t)
    {
      int32_t my_err = 0, my_nan = 0;
      const int thread = omp_get_thread_num();
#pragma omp for schedule(nonmonotonic : dynamic, kValueChunk)
      for (int32_t i = 1; i <= k; ++i) {
        const int32_t row = f.Esta(i);
        int flag = 0;
        callf_fdeval(tmi, f.Fval(row), jac, row - shift, cols, 1, flag, 1,
                     thread);
        // After a stop request the remaining rows are called, not counted.
        if (stop_level_now(tmi.StopLevel) == entry) {
          if (flag != 0) ++my_err;
          if (is_nan(f.Fval(row))) ++my_nan;
        }
      }
#pragma omp atomic
      err += my_err;
#pragma omp atomic
      nan += my_nan;
    }
    c.err += err;
    c.flags += err;
    c.nan += nan;
    return tmi.StopLevel == entry;
  }
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t row = f.Esta(i);
    int flag = 0;
    callf_fdeval(tmi, f.Fval(row), jac, row - shift, cols, 1, flag, 1, 0);
    if (tmi.StopLevel != entry) return false;
    if (flag != 0) {
      ++c.err;
      ++c.flags;
    }
    if (is_nan(f.Fval(row))) c.nan = 1;
    if (tmi.IgnoreError == 1 && c.nan + c.err > 0) break;
  }
  return true;
}

// A failed value series: NaN reports and the reaction of the context.
void value_errors(Talvex_Model_Info& tmi, const IView& list, int32_t count,
                  const ValueCounts& c) {
  if (tmi.IgnoreError != 0) return;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  ++tmi.EvalErrCount;
  if (c.nan > 0 && (c.threaded || c.flags == 0)) {
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t row = list(i);
      if (!is_nan(f.Fval(row))) continue;
      const ReportTurn turn = next_report(tmi);
      if (turn == ReportTurn::kSend) {
        const int32_t before = tmi.StopLevel;
        reportrowerror_usr(tmi, row, "Function value was NaN");
        if (tmi.StopLevel != before) return;
      } else {
        break;
      }
    }
  }
  value_reaction(tmi, c.err, c.nan);
}

// Residuals of rows whose magnitude reached RTMAXV: reports and the
// reaction of the context. Returns false when a report raised the stop
// level.
bool large_residuals(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  tmi.Eval_Failed = 1;
  if (tmi.IgnoreError != 0 || tmi.OwnTrialPoint != 0) return true;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t row = list(i);
    const double g = f.Gres(row);
    if (!((g < 0.0 ? -g : g) >= tmi.RTMAXV)) continue;
    const ReportTurn turn = next_report(tmi);
    if (turn != ReportTurn::kSend) break;
    char text[kErrTextWidth];
    large_value_text("Constraint error too large = ", g, text);
    const int32_t before = tmi.StopLevel;
    reportrowerror_usr(tmi, row, std::string_view(text, kErrTextWidth));
    if (tmi.StopLevel != before) return false;
  }
  const int32_t context = tmi.Eval_Context;
  if (const Reaction* r =
          find_reaction(kLargeResiduals, kNumReactions, context)) {
    if (apply_reaction(tmi, *r)) tmi.Func_Error_Stop = 1;
    return true;
  }
  ++tmi.EvalErrCount;
  if (tmi.EvalErrCount > tmi.LFEERR) {
    if (tmi.Func_Error_Stop == 0) {
      tmi.Func_Error_Stop = 1;
      tmi.raise_stop(94);
      tvnmsg(tmi, 2800, 0.0, 0.0, 0, -1, true, false);
      tvnmsg(tmi, 1004, 0.0, 0.0, 0, 0, false, true);
      tmi.IntStat = 10;
    }
  } else if (trace_tolerated(tmi)) {
    doc_text(tmi, " Overflow during function evaluations.");
  }
  return true;
}

// The residual variants, by all_rows and FVINCLIN.
enum class ResidualForm { kB, kC, kD, kE };

// Rows with more linear terms than this sum them with compensation.
constexpr int32_t kPlainSumTerms = 16;

// The linear terms of a row, elements p0 .. p0+len-1. A plain sum of many
// terms of one sign loses up to one unit in the last place per term, the
// same way at neighbouring points: on an objective row of 10^5 terms that
// is 10^-8 and more, which the line search at the end of a solve takes for
// a change of the objective. A long row carries each addition's rounding
// along (Neumaier's compensated sum), so its error stays within a few units
// in the last place whatever its length; short rows keep the plain sum.
double linear_terms(const Talvex_User_Model_F& f, int32_t p0, int32_t len) {
  double sum = 0.0;
  if (len <= kPlainSumTerms) {
    for (int32_t p = p0; p < p0 + len; ++p)
      sum += f.RJac(p) * f.Xusr(f.Rcnu(p));
    return sum;
  }
  double carry = 0.0;
  for (int32_t p = p0; p < p0 + len; ++p) {
    const double term = f.RJac(p) * f.Xusr(f.Rcnu(p));
    const double next = sum + term;
    carry += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term
                                               : (term - next) + sum;
    sum = next;
  }
  return sum + carry;
}

// Residuals of list(1..count) in t2 contiguous parts on the thread team;
// returns the number of residuals of magnitude RTMAXV or more.
int32_t compute_residuals(Talvex_Model_Info& tmi, const IView& list,
                          int32_t count, ResidualForm form, int32_t t2) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  const bool for_all = tmi.FVFORALL != 0;
  const double limit = tmi.RTMAXV;
  // Each part counts its own large residuals (an integer sum: any order).
  std::atomic<int32_t> large{0};
  const int32_t parts = std::max(t2, 1);
  run_ranges(
      parts, 1, count,
      [&](int32_t, int32_t first, int32_t last) {
        int32_t my_large = 0;
        for (int32_t i = first; i <= last; ++i) {
          const int32_t row = list(i);
          const bool nonlinear = f.Func(row) != 0;
          double g = 0.0;
          if (nonlinear || form == ResidualForm::kB ||
              form == ResidualForm::kC) {
            const double s = f.Xusr(n + row);
            const bool with_linear =
                form == ResidualForm::kC || form == ResidualForm::kD ||
                (form == ResidualForm::kB && !for_all && !nonlinear);
            g = f.Fval(row) - f.Rhsv(row) + s;
            if (with_linear) g = g + linear_terms(f, f.Stlr(row), f.Lnlr(row));
          }
          f.Gres(row) = g;
          if ((g < 0.0 ? -g : g) >= limit) ++my_large;
        }
        large.fetch_add(my_large, std::memory_order_relaxed);
      },
      count);
  return large.load();
}

}  // namespace

void evaldetail::value_reaction(Talvex_Model_Info& tmi, int32_t err,
                                int32_t nan) {
  const int32_t context = tmi.Eval_Context;
  if (const Reaction* r = find_reaction(kValueErrors, kNumReactions, context)) {
    if (apply_reaction(tmi, *r)) tmi.Func_Error_Stop = 1;
    return;
  }
  // Setup, objective and optimisation (and any context without a reaction
  // of its own) tolerate LFEERR failed series.
  if (tmi.EvalErrCount > tmi.LFEERR) {
    if (tmi.Func_Error_Stop == 0) {
      tvnmsg(tmi, 2800, 0.0, 0.0, err, nan, true, true);
      tmi.IntStat = 10;
      tmi.raise_stop(94);
      tmi.Func_Error_Stop = 1;
    }
  } else if (trace_tolerated(tmi)) {
    doc_text(tmi, err > 0 ? " Error(s) during function evaluations."
                          : " Error(s) during function evaluations. "
                            "Overflow or NaN returned");
  }
}

void residual_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count,
                  int32_t all_rows, int32_t* nlnz_out, int32_t* linnz_out) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const bool trace = tmi.LOCON3 > 0;
  const bool dump = tmi.LOCON3 > 2;
  const double t_start = trace ? tvclck(tmi) : 0.0;
  if (trace) {
    fmt_work(tmi,
             "(' Residual_Usr called with size(List)=',I7,' and "
             "IgnoreError=',I3)",
             {count, tmi.IgnoreError});
    tv2doc(tmi, 2);
    if (dump) dump_row_list(tmi, list, count);
  }
  tmi.Eval_Failed = 0;
  if (count <= 0) return;
  if (dump) {
    doc_text(tmi, "User variables passed to Residual_Usr, incl slacks:", 2);
    pv_rvec(tmi, tum.Xusr);
  }
  // A stop requested while the series runs ends it.
  const int32_t entry = tmi.StopLevel;

  ++tum.Cnt_FuncSeries;
  const double t_user = tvclck(tmi);
  double user_seconds = 0.0;

  // The evaluation list with its work counts.
  const bool for_all = tmi.FVFORALL != 0;
  const int32_t k_list = build_eval_list(tmi, list, count, for_all);
  int64_t nlnz = 0, linnz = 0;
  for (int32_t i = 1; i <= k_list; ++i) {
    const int32_t row = f.Esta(i);
    nlnz += f.Stlr(row + 1) - f.Stlr(row) - f.Lnlr(row);
  }
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t row = list(i);
    linnz += f.Lnlr(row);
    if (!for_all && f.Func(row) == 0) f.Fval(row) = 0.0;
  }
  if (nlnz_out != nullptr) *nlnz_out = static_cast<int32_t>(nlnz);
  if (linnz_out != nullptr) *linnz_out = static_cast<int32_t>(linnz);

  if (k_list > 0) {
    int32_t k = k_list;
    const int32_t t = static_cast<int32_t>(std::max<int64_t>(
        1,
        std::min<int64_t>({tmi.ThreadF, k / 8, (5 * nlnz) / kWorkPerThread})));
    ValueCounts c;
    if (tmi.Callbacks[kFDEvalIni] != nullptr) {
      callf_fdevalini(tmi, f.Esta.at(1), k, 1, t, c.err);
      if (tmi.StopLevel != entry) return;
    }
    // A prepared single-row column list keeps its first entry.
    if (tum.One_NlRow == 0) f.Jcnm(1) = 0;
    tum.CbCalls[kStatFDEvalFnc] += k;
    tvnout(tmi);
    if (t > 1 && tmi.WRTPAR != 0) printpar(tmi, "Residual_Usr_A", t, k, nlnz);
    if (t <= 1 && tmi.WRTPAR != 0 && nlnz > 65535) {
      free_work(tmi, {"Sequential FDEval_Func. Listsize=", k,
                      " and NumNlNz=", static_cast<int32_t>(nlnz)});
      tv2doc(tmi, 1);
    }
    if (!value_calls(tmi, k, t, entry, c)) return;
    if (tmi.Callbacks[kFDEvalEnd] != nullptr) {
      callf_fdevalend(tmi, c.err);
      if (tmi.StopLevel != entry) return;
    }
    user_seconds = tvclck(tmi) - t_user;
    tum.CbTime[kStatFDEvalFnc] += user_seconds;
    if (c.nan + c.err != 0) {
      tmi.Eval_Failed = 1;
      value_errors(tmi, list, count, c);
      if (dump) dump_listed(tmi, tum.Fval, list, count);
      return;
    }
  }

  if (dump) dump_listed(tmi, tum.Fval, list, count);

  // Residuals over the whole list.
  const bool inclin = tmi.FVINCLIN != 0;
  ResidualForm form = ResidualForm::kC;
  if (all_rows != 0) {
    form = inclin ? ResidualForm::kB : ResidualForm::kC;
  } else {
    form = inclin ? ResidualForm::kE : ResidualForm::kD;
  }
  const int64_t work = (all_rows == 0 && inclin) ? count : linnz;
  const int32_t t2 = static_cast<int32_t>(std::max<int64_t>(
      1, std::min<int64_t>(tmi.ThreadS, work / kWorkPerThread)));
  if (t2 > 1 && tmi.WRTPAR != 0) {
    static constexpr const char* kNames[] = {
        "Residual_Usr_B", "Residual_Usr_C", "Residual_Usr_D", "Residual_Usr_E"};
    printpar(tmi, kNames[static_cast<int>(form)], t2, count);
  }
  const int32_t large = compute_residuals(tmi, list, count, form, t2);
  if (large > 0 && tmi.Writing_Output == 0) {
    if (!large_residuals(tmi, list, count)) return;
  }

  if (dump) {
    doc_text(tmi, " Nonlinear terms + rhs + constant Jacobian terms:");
    dump_listed(tmi, tum.Gres, list, count);
  }
  if (trace) {
    fmt_work(tmi,
             "(' Time in Residual_Usr:',f8.3,' Seconds of which User:',f8.3,"
             "' Seconds')",
             {tvclck(tmi) - t_start, user_seconds});
    tv2doc(tmi, 1);
  }
}

void adjustslack_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t i = list(k);
    const double g = f.Gres(i);
    const double s = f.Xusr(n + i);
    const double lo = f.Xmin(n + i);
    const double up = f.Xmax(n + i);
    const double d = s - g;
    if (up < d) {
      f.Gres(i) = up - s + g;
      f.Xusr(n + i) = up;
    } else if (d < lo) {
      f.Gres(i) = lo - s + g;
      f.Xusr(n + i) = lo;
    } else {
      f.Xusr(n + i) = d;
      f.Gres(i) = 0.0;
    }
  }
}

}  // namespace talvex
