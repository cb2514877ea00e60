// Derivative series of the user rows: FDEval in derivative mode on one or
// several threads, the column lists handed to the host, the reactions to bad
// derivative elements and the measurement of discontinuous derivatives.
#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "constr/eval_internal.h"
#include "intusr/errreports.h"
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
constexpr double kLargeDerivative = 1e30;  // a derivative this large is bad

// Reactions to a failed derivative series, by evaluation context.
constexpr Reaction kDerivErrors[] = {
    {1, 96, 2812, 8, 97},  {2, 93, 2817, 0, 94},  {4, 93, 2824, 10, 94},
    {5, 93, 2825, 10, 94}, {0, 93, 3068, 10, 94},
};
// Reactions to a derivative element of magnitude 1e30 or more.
constexpr Reaction kLargeDerivs[] = {
    {1, 96, 2016, 8, 97},  {2, 93, 2817, 0, 94},  {4, 93, 2824, 10, 94},
    {5, 93, 2825, 10, 94}, {0, 93, 2005, 10, 94},
};
// Reactions to a NaN derivative element in the contexts that stop at once.
constexpr Reaction kNaNDerivs[] = {
    {1, 96, 2016, 8, 97},
    {2, 93, 2817, 0, 94},
    {4, 93, 2824, 10, 94},
    {5, 93, 2825, 10, 94},
};
constexpr int kNumReactions = 5;
constexpr int kNumNaNReactions = 4;

// Counts of one derivative series (or of one thread's share of it).
struct DerivCounts {
  int32_t err = 0;     // rows whose error flag was set, plus FDEvalIni/End
  int32_t gbad = 0;    // function-value arguments that came back bad
  int32_t dnan = 0;    // derivative elements that fail the NaN test
  int32_t dlarge = 0;  // derivative elements of magnitude 1e30 or more
};

IView int_part(const Ivec& v, int32_t part) {
  IView p;
  p.set(v.Data + static_cast<int64_t>(part - 1) * v.Offset, v.Length);
  return p;
}

// Copy the row's derivatives from the dense row into RJac, counting bad
// elements; with `measure` keep the largest change in the user model.
void gather(Talvex_Model_Info& tmi, int32_t row, int32_t first, int32_t last,
            const RView& jac, bool measure, DerivCounts& c) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  for (int32_t p = first; p <= last; ++p) {
    const double v = jac(f.Rcnu(p));
    if (measure) {
      const double diff = f.RJac(p) - v;
      const double d = diff < 0.0 ? -diff : diff;
      if (d > tum.MaxDiffJac) {
        tum.MaxDiffJac = d;
        tum.DiffRow = row;
        tum.DiffCol = f.Rcnu(p);
      }
    }
    f.RJac(p) = v;
    if (tvisnan(v)) {
      ++c.dnan;
    } else if ((v < 0.0 ? -v : v) >= kLargeDerivative) {
      ++c.dlarge;
    }
  }
}

// Set the dense row back to zero at the row's nonlinear columns, so that
// the next row handed to the host starts clean.
void clear_row(const Talvex_User_Model_F& f, int32_t first, int32_t last,
               const RView& jac) {
  for (int32_t p = first; p <= last; ++p) jac(f.Rcnu(p)) = 0.0;
}

// Sequential derivative calls over EvalList(1..k). Returns false when the
// stop level was raised above `entry`.
bool deriv_sequential(Talvex_Model_Info& tmi, int32_t k, int32_t entry,
                      DerivCounts& c) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const RView jac = real_part(tum.JacR, 1);
  const IView cols = int_part(tum.Jcnm, 1);
  const bool measure = tum.Do_TestLarge != 0;
  const bool ignore = tmi.IgnoreError == 1;
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t row = f.Esta(i);
    int32_t first = 0, last = 0, n = 0, host_row = 0;
    make_jcnm(tmi, row, first, last, n, host_row, 1);
    double g = 1.0;
    int flag = 0;
    callf_fdeval(tmi, g, jac.at(1), host_row, cols.at(1), 2, flag, n, 0);
    if (tmi.StopLevel != entry) return false;
    if (tvisnan(g)) ++c.gbad;
    if (flag != 0) {
      ++c.err;
      clear_row(f, first, last, jac);
      break;
    }
    if (ignore && c.gbad + c.err + c.dnan > 0) {
      clear_row(f, first, last, jac);
      break;
    }
    gather(tmi, row, first, last, jac, measure, c);
    clear_row(f, first, last, jac);
    if (ignore && c.gbad + c.err + c.dnan > 0) break;
  }
  return true;
}

// Threaded derivative calls: EvalList(1..k) in t contiguous parts, each
// done on one thread with that thread's part of Jcnm and JacR. Every row is
// called.
void fdeval_deriv(Talvex_Model_Info& tmi, int32_t k, int32_t t, int32_t entry,
                  DerivCounts& c) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const bool ignore = tmi.IgnoreError == 1;
  DerivCounts total;
#pragma omp parallel num_threads(t)
  {
    const int32_t tid = omp_get_thread_num();
    const RView jac = real_part(tum.JacR, tid + 1);
    const IView cols = int_part(tum.Jcnm, tid + 1);
#pragma omp for schedule(static)
    for (int32_t part = 0; part < t; ++part) {
      int32_t first_i = 0, last_i = -1;
      part_range(1, k, t, part, first_i, last_i);
      DerivCounts mine;
      for (int32_t i = first_i; i <= last_i; ++i) {
        const int32_t row = f.Esta(i);
        int32_t first = 0, last = 0, n = 0, host_row = 0;
        make_jcnm(tmi, row, first, last, n, host_row, tid + 1);
        double g = 1.0;
        int flag = 0;
        callf_fdeval(tmi, g, jac.at(1), host_row, cols.at(1), 2, flag, n, tid);
        const bool take = stop_level_now(tmi.StopLevel) == entry;
        if (take) {
          if (tvisnan(g)) ++mine.gbad;
          if (flag != 0) ++mine.err;
          // After an error in this part no row of it is gathered; with
          // IgnoreError none after a bad value either.
          if (mine.err == 0 && !(ignore && mine.dnan + mine.gbad != 0)) {
            gather(tmi, row, first, last, jac, false, mine);
          }
        }
        clear_row(f, first, last, jac);
      }
#pragma omp critical(talvex_deriv_counts)
      {
        total.err += mine.err;
        total.gbad += mine.gbad;
        total.dnan += mine.dnan;
        total.dlarge += mine.dlarge;
      }
    }
  }
  c.err += total.err;
  c.gbad += total.gbad;
  c.dnan += total.dnan;
  c.dlarge += total.dlarge;
}

// Reaction to one derivative element of magnitude 1e30 or more.
void large_derivative(Talvex_Model_Info& tmi, int32_t row, int32_t pos) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  tmi.Func_Error_Stop = 1;
  tmi.Large_Jac_Seen = 1;
  const Reaction* r =
      find_reaction(kLargeDerivs, kNumReactions, tmi.Eval_Context);
  const bool position = r->message == 2005;
  if (!apply_reaction(tmi, *r, position ? kLargeDerivative : 0.0,
                      position ? pos : 0)) {
    return;
  }
  if (next_report(tmi) != ReportTurn::kSend) return;
  char text[kErrTextWidth];
  large_value_text("Jacobian element too large = ", f.RJac(pos), text);
  reportjacobianerror_usr(tmi, f.Rcnu(pos), row,
                          std::string_view(text, kErrTextWidth));
}

// Step through the nonlinear elements of EvalList(1..k) that are NaN (or,
// when there are none, too large) and react to each. A failing ErrMsg ends
// the scan.
void bad_elements(Talvex_Model_Info& tmi, int32_t k, const DerivCounts& c) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t row = f.Esta(i);
    const int32_t first = f.Stlr(row) + f.Lnlr(row);
    for (int32_t p = first; p < f.Stlr(row + 1); ++p) {
      const double v = f.RJac(p);
      if (c.dnan > 0) {
        if (tvisnan(v)) reportnanjacobian(tmi, row, p);
      } else if ((v < 0.0 ? -v : v) >= kLargeDerivative) {
        large_derivative(tmi, row, p);
      }
      if (tmi.StopLevel >= 98) return;
    }
  }
}

// Whether user row `row` lies in the presolve's pre-triangular part.
bool in_pre_part(const Talvex_Model_Info& tmi, int32_t row) {
  return tmi.TPI_F->Row2Order.associated() &&
         tmi.TPI_F->Row2Order(row) <= tmi.TPI->NumPreRow;
}

}  // namespace

void make_jcnm(Talvex_Model_Info& tmi, int32_t row, int32_t& first_nl,
               int32_t& last_nl, int32_t& n, int32_t& host_row, int32_t part) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  first_nl = f.Stlr(row) + f.Lnlr(row);
  last_nl = f.Stlr(row + 1) - 1;
  host_row = row - tmi.IndexShift;
  if (tum.One_NlRow != 0) {
    if (!in_pre_part(tmi, row)) {
      n = last_nl - first_nl + 1;
      return;
    }
    // A pre-triangular row overwrites the prepared list of the single
    // nonlinear row: from here on every row gets its own list.
    tmi.TUM->One_NlRow = 0;
  }
  n = 0;
  if (last_nl < first_nl) return;
  const IView cols = int_part(tum.Jcnm, part);
  const int32_t count = last_nl - first_nl + 1;
  for (int32_t j = 1; j <= count; ++j)
    cols(j) = f.Rcnu(first_nl + j - 1) - tmi.IndexShift;
  n = count;
}

void deriv_usr(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const bool trace = tmi.LOCON4 > 0;
  const bool dump = tmi.LOCON4 > 2;
  const double t_start = trace ? tvclck(tmi) : 0.0;
  if (trace) {
    fmt_work(tmi, "(' Deriv_Usr called. Size(List)=',I7)", {count});
    tv2doc(tmi, 1);
    if (dump) dump_row_list(tmi, list, count);
  }
  if (count <= 0) return;
  if (dump) {
    doc_text(tmi, "User variables passed to FDEval_Deriv:", 2);
    ps_rvec(tmi, tum.Xusr, tum.NumVar);
  }

  ++tum.Cnt_FuncSeries;
  // A stop requested while the series runs ends it.
  const int32_t entry = tmi.StopLevel;
  const double t_user = tvclck(tmi);
  int32_t k = build_eval_list(tmi, list, count, false);
  int64_t nz = 0;
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t row = f.Esta(i);
    nz += f.Stlr(row + 1) - f.Stlr(row);
  }

  if (k > 0) {
    // Pre-triangular rows give up the single nonlinear row's prepared
    // column list here, before any thread builds a list of its own.
    if (tum.One_NlRow != 0) {
      for (int32_t i = 1; i <= k; ++i)
        if (in_pre_part(tmi, f.Esta(i))) tum.One_NlRow = 0;
    }
    int32_t t = 1;
    if (tum.Do_TestLarge == 0) {
      t = static_cast<int32_t>(std::max<int64_t>(
          1,
          std::min<int64_t>({tmi.ThreadF, (10 * nz) / kWorkPerThread, k / 8})));
      // Never more threads than the column lists and rows have parts.
      t = std::max(1, std::min({t, tum.JacR.NumThread, tum.Jcnm.NumThread}));
    }
    DerivCounts c;
    if (tmi.Callbacks[kFDEvalIni] != nullptr) {
      callf_fdevalini(tmi, f.Esta.at(1), k, 2, t, c.err);
      if (tmi.StopLevel != entry) return;
    }
    tum.CbCalls[kStatFDEvalDrv] += k;
    tvnout(tmi);
    if (t > 1) {
      if (tmi.WRTPAR != 0) printpar(tmi, "FDEval_Deriv", t, k, nz);
      fdeval_deriv(tmi, k, t, entry, c);
      if (tmi.StopLevel != entry) return;
    } else {
      if (tmi.WRTPAR != 0 && nz > 65535) {
        free_work(tmi, {"Starting sequential FDEval_Deriv with ListSize", k,
                        " and ListNz=", static_cast<int32_t>(nz)});
        tv2doc(tmi, 1);
      }
      if (!deriv_sequential(tmi, k, entry, c)) return;
    }
    if (tmi.Callbacks[kFDEvalEnd] != nullptr) {
      callf_fdevalend(tmi, c.err);
      if (tmi.StopLevel != entry) return;
    }
    if (tmi.IgnoreError != 1 && (c.dnan > 0 || c.dlarge > 0)) {
      bad_elements(tmi, k, c);
    }
    tum.CbTime[kStatFDEvalDrv] += tvclck(tmi) - t_user;
    tmi.Eval_Failed = (c.gbad + c.err + c.dnan != 0) ? 1 : 0;
    if (tmi.Eval_Failed != 0 && tmi.IgnoreError == 0) {
      tmi.Func_Error_Stop = 1;
      apply_reaction(
          tmi, *find_reaction(kDerivErrors, kNumReactions, tmi.Eval_Context));
    }
  }
  if (dump) {
    doc_text(tmi, " The User Jacobian after calling derivatives -- row-wise.");
    pv_rvec(tmi, tum.RJac);
  }
  if (tmi.StopLevel != 0 || tmi.Eval_Failed != 0 || tmi.Func_Error_Stop != 0)
    return;

  // The derivative debugger: -1 once, 1 at every series, n > 1 at the
  // iterations that are positive multiples of n.
  const int32_t debug = tmi.LKDEBG;
  if (debug != 0 && tmi.In_Presolve == 0) {
    const bool now = tmi.IterCount == 0
                         ? debug <= 1
                         : debug < 0 || tmi.IterCount % debug == 0;
    if (now) {
      debug_fdeval(tmi, list, count);
      if (tmi.StopLevel != 0) return;
      tmi.LKDEBG = std::max(tmi.LKDEBG, 0);
    }
  }

  dp_clear(tmi);
  if (dump) {
    doc_text(tmi,
             " The Unscaled User-Jacobian after updating (all elements up to "
             "date -- row-vise).");
    pv_rvec(tmi, tum.RJac);
  }
  if (trace) {
    fmt_work(tmi, "(' Time in Deriv_Usr:',f8.3,' Seconds')",
             {tvclck(tmi) - t_start});
    tv2doc(tmi, 1);
  }
}

void reportnanjacobian(Talvex_Model_Info& tmi, int32_t row, int32_t pos) {
  if (tmi.IgnoreError == 1) {
    tmi.Eval_Failed = 1;
    return;
  }
  tmi.Func_Error_Stop = 1;
  tmi.NaN_Jac_Seen = 1;
  const int32_t context = tmi.Eval_Context;
  if (const Reaction* r =
          find_reaction(kNaNDerivs, kNumNaNReactions, context)) {
    // The element that stops the stage is named to the host.
    if (apply_reaction(tmi, *r) && next_report(tmi) == ReportTurn::kSend) {
      reportjacobianerror_usr(tmi, tmi.TUM_F->Rcnu(pos), row,
                              "Jacobian element returned as very large or NaN");
    }
    return;
  }
  if (tmi.StopLevel > 93) {
    tvnmsg(tmi, 2015, 0.0, 0.0, 0, 0, true, false);
    tmi.IntStat = 10;
    return;
  }
  if (tmi.StopLevel != 0) return;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  real_part(tmi.TUM->JacR, 1)(f.Rcnu(pos)) = 0.0;
  if (next_report(tmi) != ReportTurn::kSend) return;
  reportjacobianerror_usr(tmi, f.Rcnu(pos), row,
                          "Jacobian element returned as very large or NaN");
}

void init_testlarge(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  tum.Do_TestLarge = 0;
  if (tmi.In_Presolve != 0 || tum.TestLarge_Done != 0 || tmi.IterCount == 0 ||
      tmi.IgnoreError == 1) {
    return;
  }
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const bool stalled = std::max(tim.StallCountIter, tim.StallCountBest) >=
                       std::min(tmi.LFSTAL / 2, 10);
  const bool slow = tim.Cnt_SlowPrg >= std::min(tmi.LFNICR / 2, 10);
  if (stalled || slow || tim.QDiag > 1e7) {
    tum.Do_TestLarge = 1;
    tum.MaxDiffJac = 0.0;
    tum.DiffRow = 0;
    tum.DiffCol = 0;
  }
}

int32_t use_testlarge(Talvex_Model_Info& tmi, int32_t& saved_row,
                      int32_t& saved_col, int32_t& same_count,
                      const RView& save_vec, bool is_objective) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const bool trace = tmi.LOCON4 > 0;
  // The measured row's nonlinear positions; none when nothing was measured.
  int32_t first = 1, last = 0;
  if (tum.DiffRow >= 1) {
    int32_t n = 0, host_row = 0;
    make_jcnm(tmi, tum.DiffRow, first, last, n, host_row, 1);
  }
  auto largest_line = [&] {
    free_work(tmi, {"Largest change in Derivative=", tum.MaxDiffJac,
                    " in row=", tum.DiffRow, " and column", tum.DiffCol});
    tv2doc(tmi, 1);
  };
  const char* counter = is_objective ? "SameJacCountObj" : "SameJacCountCon";
  if (saved_col > 0 && saved_col == tum.DiffCol && saved_row == tum.DiffRow) {
    ++same_count;
    double change = 0.0;
    for (int32_t p = first; p <= last; ++p) {
      const double d = save_vec(p - first + 1) - f.Xusr(f.Rcnu(p));
      change = std::max(change, d < 0.0 ? -d : d);
    }
    tum.MaxDiffVar = change;
    if (trace) {
      largest_line();
      free_work(tmi, {"with largest change in a variable=", tum.MaxDiffVar, " ",
                      counter, " incremented to", same_count});
      tv2doc(tmi, 1);
    }
    if (same_count > 2 && tum.MaxDiffJac > 1e10 * tum.MaxDiffVar) {
      ++tum.ErrMsgCount;
      reportjacobianerror_usr(
          tmi, tum.DiffCol, tum.DiffRow,
          "The derivative is discontinuous causing slow convergence");
      tmi.Eval_Failed = 1;
      tmi.Func_Error_Stop = 1;
      tum.TestLarge_Done = 1;
      return same_count;
    }
  } else {
    if (trace) {
      largest_line();
      free_work(tmi, {counter, " reset to 0"});
      tv2doc(tmi, 1);
    }
    same_count = 0;
  }
  if (tum.DiffCol > 0) {
    if (trace) {
      free_work(tmi, {"TestLargeChange: DiffRow=", tum.DiffRow, " and DiffCol=",
                      tum.DiffCol, " with MaxDiffJac=", tum.MaxDiffJac});
      tv2doc(tmi, 1);
    }
    saved_col = tum.DiffCol;
    saved_row = tum.DiffRow;
    for (int32_t p = first; p <= last; ++p)
      save_vec(p - first + 1) = f.Xusr(f.Rcnu(p));
  }
  return same_count;
}

}  // namespace talvex
