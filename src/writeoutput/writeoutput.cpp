// Final status and delivery: the internal status mapped to the model and
// solver status, the internal statuses, reduced gradients and row activities
// prepared for the postsolve, then Status and Solution.
#include "writeoutput/writeoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "constr/row_tolerance.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "intusr/transfers.h"
#include "inversion/inversion.h"
#include "messages/messages.h"
#include "preproc/preproc.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fills.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

constexpr int32_t kUndefined = 26;
constexpr int32_t kMajorErrorNoPoint = 6;
constexpr int32_t kFuncErrorInfeasible = 10;  // evaluation error, point kept
constexpr int32_t kLinFeasInfeasible = 19;
constexpr int32_t kPostTriaUnbounded = 12;
constexpr int32_t kRecoveredBest = 23;
// The stop level of a debugger's finding (wrong derivatives, inconsistent
// second derivatives): the point itself is sound.
constexpr int32_t kDebuggerStop = 95;
// The stop level of an evaluation error that the run could not tolerate.
constexpr int32_t kEvalErrorStop = 94;
// Internal errors of the delivery's own guards.
constexpr int32_t kShortMarkCol = 99981;        // MarkCol cannot hold Esta
constexpr int32_t kIncompleteSolution = 99982;  // a Solution array is short

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The whole run of one writeoutput call: its flags, tolerances and
// objective value live here.
class WriteOutput {
 public:
  explicit WriteOutput(Talvex_Model_Info& tmi) : tmi_(tmi) {}
  void run();

 private:
  void entry_trace();
  bool internal_model_built() const;
  bool user_marginals();
  bool solution_arrays_complete() const;
  void evaluate_pre_rows();
  void pre_row_values();
  void evaluate_left_out_rows();
  void row_tolerance();
  void presolve_decided();
  bool unsolved_row_violated(bool trace);
  // Status table; false for an unexpected internal status.
  bool map_status();
  void dual_test();
  void no_dual() {
    no_dual_ = true;
    has_dual_ = false;
  }
  void dual_tolerance();
  void reduced_gradients();
  void restore_slack_bounds();
  void internal_at_delivered_point();
  void row_activities();
  void column_statuses();
  void nonbasic_status(int32_t k, int32_t j, double d);
  void clear_small(int32_t j, double limit);
  void row_statuses();
  void objective_and_marginals();
  void gradient_at_final_point();
  bool post_rows_solved(double step_factor, int32_t stop_before) const;
  bool gradient_formed(int32_t stop_before) const;
  void send_output();

  Talvex_Model_Info& tmi_;
  bool has_dual_ = false;
  bool no_dual_ = false;
  double row_tol_ = 0.0;
  double dual_tol_ = 0.0;
  double objective_ = 0.0;
  bool esta_borrowed_ = false;
  int32_t entry_stop_ = 0;  // stop level when the output started
  // The objective's gradient and the multipliers of the rows after the
  // model were formed at the final point by gradient_at_final_point.
  bool final_gradient_ = false;
  // The delivered point put a pivot of the rows after the model within its
  // derived bounds: the rows evaluated before that hold its old value.
  bool pivots_settled_ = false;
  // Work1 holds, per row, the largest size of its structural Jacobian
  // elements (formed at the first small multiplier of a status pass).
  bool row_weights_ = false;
  // The output itself raised the stop level.
  bool raised() const { return tmi_.StopLevel != entry_stop_; }
};

void WriteOutput::run() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  // A presolve that decided the run may have stopped it already (iteration
  // limit, interrupt, evaluation errors): only a stop raised here ends the
  // output.
  entry_stop_ = tmi.StopLevel;
  if (tmi.LOWRIT >= 1) entry_trace();
  if (!user_marginals()) return;
  if (tpi.NumPreRow > 0) {
    evaluate_pre_rows();
    if (raised()) return;
  }
  row_tolerance();
  if (tpi.Return_Code != 0) {
    presolve_decided();
    return;
  }
  if (tmi.IntStat == kUndefined) {
    tvnmsg(tmi, 3011, 0.0, 0.0, 0, 0, true, true);
    tmi.raise_stop(tmi.Syserr);
    return;
  }
  if (tmi.IntStat == kMajorErrorNoPoint) return;
  if (!internal_model_built()) {
    doc_free(tmi, {"WriteOutput: no internal model was built; "
                   "nothing is delivered."});
    return;
  }

  // Esta takes over the storage of MarkCol; it must cover every column.
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.IIN_F->MarkCol.size() < tim.TotCol) {
    doc_free(tmi, {"WriteOutput: MarkCol has", tmi.IIN_F->MarkCol.size(),
                   " entries, TotCol=", tim.TotCol});
    tvsyse(tmi, kShortMarkCol, true);
    return;
  }
  reuse_int(tmi, iin::MarkCol, tim::Esta);
  esta_borrowed_ = true;

  if (map_status()) {
    if (tmi.LOWRIT >= 1) {
      doc_fmt(tmi, "('The initial value of ModSta=',A)",
              {mst_text(tmi.TUM->ModSta)});
      doc_fmt(tmi, "('The initial value of SolSta=',A)",
              {sst_text(tmi.TUM->SolSta)});
    }
    if (tmi.UserInterrupt != 0 && tmi.TUM->SolSta == 2) tmi.TUM->SolSta = 8;
    dual_tolerance();
    if (tmi.LOWRIT >= 1) {
      doc_free(tmi, {"Linear=", tim.Linear != 0, " PreUnique=",
                     tpi.PreUnique != 0, " LinCon=", tim.LinCon != 0,
                     " PostRLinear=", tpi.PostRLinear != 0});
      doc_fmt(tmi,
              "('The updated value of ModSta=',A,' HasDual=',L2,' and "
              "NoDual=',L2)",
              {mst_text(tmi.TUM->ModSta), has_dual_, no_dual_});
    }
    define_int(tmi, tmi.TIM_F->Esta, 0);
    gradient_at_final_point();
    reduced_gradients();
    if (tmi.StopLevel >= 100) return;
  }
  restore_slack_bounds();
  internal_at_delivered_point();
  row_activities();
  column_statuses();
  row_statuses();
  objective_and_marginals();
  if (tmi.StopLevel >= 100) return;
  if (pivots_settled_ && tpi.NumPreRow > 0) {
    pre_row_values();
    if (raised()) return;
  }
  const int32_t before_rows = tmi.StopLevel;
  evaluate_left_out_rows();
  if (tmi.StopLevel != before_rows) return;
  // The postsolve may put columns on the bounds a derived bound rests on:
  // the objective follows them (a zero change leaves it as it is, -0 too).
  const double objective_change = int2user(tmi, has_dual_);
  if (objective_change != 0.0) objective_ += objective_change;
  if (tmi.StopLevel >= 100) return;
  postsolve_reports(tmi);
  // The borrowed storage goes back before the internal records are freed.
  reuse_int(tmi, tim::Esta, iin::MarkCol);
  esta_borrowed_ = false;
  send_output();
}

// The user marginals are written from here on; they start at 0.
bool WriteOutput::user_marginals() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t nvc = tum.NumVar + tum.NumCon;
  if (tum.Xmrg.Storage != nullptr && tmi.TUM_F->Xmrg.size() >= nvc) return true;
  if (tum.Xmrg.Storage != nullptr) deallocate_rvec(tmi, tum::Xmrg, false);
  allocate_rvec(tmi, tum::Xmrg, std::max(nvc, 1));
  if (raised()) return false;
  const RView& x = tmi.TUM_F->Xmrg;
  for (int32_t k = 1; k <= x.size(); ++k) x(k) = 0.0;
  return true;
}

// Every array handed to Solution covers its variables and rows.
bool WriteOutput::solution_arrays_complete() const {
  const Talvex_User_Model& tum = *tmi_.TUM;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t nvc = tum.NumVar + tum.NumCon;
  return u.Xusr.size() >= nvc && u.Xmrg.size() >= nvc && u.Basc.size() >= nvc &&
         u.Esta.size() >= nvc && u.Gres.size() >= tum.NumCon;
}

// The internal point, bounds, statuses and row vectors that the output
// reads; a run that never set up a model has none of them.
bool WriteOutput::internal_model_built() const {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t tot = tim.TotCol;
  const int32_t nrow = tim.NumRow;
  const int32_t ncol = tim.NumCol;
  // The presolve may place every row and column: an empty internal model
  // is still a built one, known by its column starts.
  if (tot != ncol + nrow || f.Stcl.size() < ncol + 1) return false;
  for (const RView* v :
       {&f.XSol, &f.Xmin, &f.Xmax, &f.Omin, &f.Omax, &f.Cscl, &f.Rgre})
    if (v->size() < tot) return false;
  if (f.Basc.size() < tot) return false;
  if (nrow > 0 && (f.Gres.size() < nrow || f.Work2.size() < nrow)) return false;
  if (ncol > 0 && f.Rgra.size() < ncol) return false;
  // A square system has no slack statuses and no nonbasic list.
  if (tmi_.LSSQRS != 0) return true;
  if (nrow > 0 && f.SlackStatus.size() < nrow) return false;
  if (ncol > 0 && f.Rgfr.size() < ncol) return false;
  return true;
}

void WriteOutput::entry_trace() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t s = tmi.IntStat;
  const std::string_view name =
      s >= 1 && s <= 26 ? trimmed(stat_text[s]) : std::string_view("?");
  fmt_work(tmi,
           "('On entry to WriteOutput. IntStat=',A,' Opt_Phase=',I4,"
           "' TPI%Return_Code=',A)",
           {name, tmi.Opt_Phase, trimmed(tpi_ret_name(tpi.Return_Code))});
  tv2doc(tmi, 1);
  if (tmi.LOWRIT >= 4) {
    memorydump(tmi, tmi.LOWRIT);
  } else if (tmi.LOWRIT >= 2 && tpi.Return_Code == 0) {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    pv_rvecf(tmi, f.Gres, "TIM%Gres", std::min(tmi.TIM->NumRow, f.Gres.size()));
    pv_rvecf(tmi, f.XSol, "TIM%XSol", f.XSol.size());
    pv_rvecf(tmi, f.Cscl, "TIM%Cscl", f.Cscl.size());
  }
}

// User residuals and Jacobian of the pre-triangular rows at the final point.
void WriteOutput::evaluate_pre_rows() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t n = tmi.TPI->NumPreRow;
  pre_row_values();
  if (raised()) return;
  IView list;
  list.set(tmi.TPI_F->Order2Row.at(1), n);
  deriv_usr(tmi, list, n);
  // After a solve, a derivative the run cannot use at the final point (too
  // large, failed) ends the run as an evaluation error at that point: the
  // status table maps the internal status the series set, without
  // marginals. Only a stop above it (a failed callback) ends the output.
  if (tmi.TPI->Return_Code == 0 && tmi.StopLevel == kEvalErrorStop &&
      tmi.IntStat == kFuncErrorInfeasible)
    entry_stop_ = tmi.StopLevel;
}

// User residuals of the pre-triangular rows at the final point.
void WriteOutput::pre_row_values() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t n = tmi.TPI->NumPreRow;
  IView list;
  list.set(tmi.TPI_F->Order2Row.at(1), n);
  residual_usr(tmi, list, n, 1);
}

// User residuals of the full model's rows that the internal model left out
// (the penalty rows after a model without them) at the final point: the
// postsolve turns them into row activities.
void WriteOutput::evaluate_left_out_rows() {
  Talvex_Model_Info& tmi = tmi_;
  int32_t first = 0, last = 0;
  left_out_rows(tmi, first, last);
  if (first > last) return;
  const int32_t n = last - first + 1;
  IView list;
  list.set(tmi.TPI_F->Order2Row.at(first), n);
  residual_usr(tmi, list, n, 1);
}

void WriteOutput::row_tolerance() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.TPI->Return_Code != 0) {
    row_tol_ = tmi.RTNWMA;
    return;
  }
  if (tmi.Opt_Phase <= 1) {
    row_tol_ =
        std::max(std::min(0.1 * tmi.TIM->Res_AbsMax, tmi.RTNWMA), tmi.RTNWMI);
  } else {
    row_tol_ = tmi.TIM->Tol_Feas;
  }
}

// The presolve decided the whole model: its remaining rows are evaluated,
// the rows it left unsolved are tested, and the presolve output is
// delivered.
void WriteOutput::presolve_decided() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t first = tpi.NumPreRow + 1;
  const int32_t last = tum.NumCon - tpi.NumPostRow;
  const int32_t n = std::max(0, last - first + 1);
  if (n > 0) {
    IView list;
    list.set(tmi.TPI_F->Order2Row.at(first), n);
    residual_usr(tmi, list, n, 1);
    if (raised()) return;
    deriv_usr(tmi, list, n);
    if (raised()) return;
  }
  // A singular square system (4) and a stopped presolve (6) leave the rows
  // after the pre-triangular part unsolved, the post-triangular ones among
  // them: whether the point satisfies them decides the model status.
  bool violated = false;
  bool all_rows_evaluated = false;
  if (tpi.Return_Code == 4 || tpi.Return_Code == 6) {
    const int32_t post = tum.NumCon - std::max(last, tpi.NumPreRow);
    if (post > 0) {
      IView list;
      list.set(tmi.TPI_F->Order2Row.at(tum.NumCon - post + 1), post);
      residual_usr(tmi, list, post, 1);
      if (raised()) return;
    }
    all_rows_evaluated = true;
    violated = unsolved_row_violated(tpi.Return_Code == 4);
    if (violated && tpi.Return_Code == 4)
      tvnmsg(tmi, 2134, 0.0, 0.0, 0, 0, true, true);
  }
  // No internal model was built: the objective comes from the user point.
  // An objective row's value is the negated value of its slack, which the
  // presolve left as it found it when the row is post-triangular: where
  // every row was evaluated at the delivered point, the row's residual less
  // its slack gives the value there.
  if (tum.NegDir != 0) {
    const double x = tmi.TUM_F->Xusr(tum.ObjCol);
    if (tum.ObjRow == 0)
      objective_ = x;
    else
      objective_ = all_rows_evaluated ? tmi.TUM_F->Gres(tum.ObjRow) - x : -x;
  }
  preproc_output(tmi, violated);
  send_output();
}

// Whether a row after the pre-triangular part lies beyond its limits by more
// than rowsize times TOL_FEAS_MIN at the user point (a NaN counts as beyond).
// The residual is measured with the slack at its nearest bound: the slacks
// of the post-triangular rows were never adjusted. A run stopped after the
// presolve kept the host's row types: its rows are measured against them,
// not against the equalities and ranges the presolve made of some, and the
// second row of each range (set aside as redundant) is measured too. With
// `trace` each row tested goes to the documentation file.
bool WriteOutput::unsolved_row_violated(bool trace) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const bool host_types =
      tpi.Return_Code == 6 && p.UserRowt.size() >= tum.NumCon;
  auto violated = [&](int32_t pos, int32_t row) {
    const int32_t k = tum.NumVar + row;
    double lo = u.Xmin(k), up = u.Xmax(k);
    if (host_types) {
      constexpr double kInf = std::numeric_limits<double>::infinity();
      const int32_t type = p.UserRowt(row);
      lo = type == 1 || type == 3 ? -kInf : 0.0;
      up = type == 2 || type == 3 ? kInf : 0.0;
    }
    const double res = residual_at_limits(u.Xusr(k) - u.Gres(row), lo, up);
    const double size = rowsize(tmi, row);
    if (trace)
      doc_free(tmi, {"Order=", pos, ", IrowU=", row, " RowSz=", size,
                     ", Gres=", res});
    return !(std::fabs(res) <= size * tmi.RTNWMI);
  };
  for (int32_t pos = tpi.NumPreRow + 1; pos <= tum.NumCon; ++pos)
    if (violated(pos, p.Order2Row(pos))) return true;
  if (host_types)
    for (int32_t r = 1; r <= tpi.NumRange; ++r) {
      const int32_t second = p.RangeIData(4 * r - 2);
      if (violated(p.Row2Order(second), second)) return true;
    }
  return false;
}

bool WriteOutput::map_status() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t phase = tmi.Opt_Phase;
  const bool square = tmi.LSSQRS != 0;
  const bool unique_lin = tpi.PreUnique != 0 && tim.LinCon != 0;
  auto set = [&](int32_t sol, int32_t mod) {
    tum.SolSta = sol;
    tum.ModSta = mod;
  };
  const int32_t p2_7_else_6 = phase == 2 ? 7 : 6;
  switch (tmi.IntStat) {
    case 1:
      set(tmi.IterLimitReported != 0 ? 2
          : tmi.UserInterrupt != 0   ? 8
                                     : 3,
          p2_7_else_6);
      if (phase == 0) {
        no_dual();
      } else {
        dual_test();
      }
      break;
    case 2:
      set(4, square ? 5 : p2_7_else_6);
      if (square) {
        no_dual();
      } else {
        dual_test();
      }
      break;
    case 3:
    case 4:
      set(1, phase == 2 ? 2 : 5);
      dual_test();
      break;
    case 5:
      set(4, p2_7_else_6);
      dual_test();
      break;
    case 7:
      set(11, p2_7_else_6);
      no_dual();
      break;
    case 8:
    case 25:
      set(9, 13);
      no_dual();
      break;
    case 9:
      set(1, phase == 2 ? 3 : 5);
      dual_test();
      break;
    // Quick mode stopping in phase 1 leaves a point that is not feasible;
    // its stop in phase 2 leaves a feasible one.
    case 10:
    case 16:
      set(5, 6);
      no_dual();
      break;
    case 11:
    case 17:
      set(5, 7);
      no_dual();
      break;
    case 12:
    case 21:
      set(1, 5);
      dual_test();
      break;
    case 13:
      set(1, unique_lin ? 15 : 16);
      no_dual();
      break;
    case 14: {
      // A model declared square whose counts differ is not a square
      // system: nothing was solved, whatever its residuals.
      if (tmi.SquareCountError != 0) {
        set(9, 13);
        no_dual();
        break;
      }
      const bool bad = !(tim.Res_AbsMax <= tim.Tol_Feas);
      set(1, bad ? 5 : 17);
      no_dual();
      break;
    }
    case 15:
      set(1, unique_lin ? 4 : 5);
      no_dual();
      break;
    case 19:
      set(1, tpi.PreUnique != 0 ? 4 : 5);
      dual_test();
      break;
    case 22:
      set(2, p2_7_else_6);
      no_dual();
      break;
    case 23:
      set(4, 7);
      no_dual();
      break;
    case 24:
      set(1, 2);
      no_dual();
      break;
    default: {
      const int32_t s = tmi.IntStat;
      const bool normal_end = s == 18 || s == 20;
      if (normal_end) {
        doc_free(tmi,
                 {"Define Status: Internal Model Status", trimmed(stat_text[s]),
                  " was not expected in WriteOutput routine"});
      } else {
        doc_free(tmi, {"Define Status: Internal Model Status", s,
                       " was not expected in WriteOutput routine"});
      }
      tvsyse(tmi, normal_end ? 99991 : 99990, true);
      has_dual_ = no_dual_ = false;
      define_int(tmi, tmi.TIM_F->Esta, 0);
      return false;
    }
  }
  return true;
}

// Duals are given unless phase 1 ended with a column at a derived bound
// whose source row still has a shifted slack.
void WriteOutput::dual_test() {
  Talvex_Model_Info& tmi = tmi_;
  no_dual_ = false;
  has_dual_ = true;
  if (tmi.Opt_Phase != 1) return;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t nrow = tmi.TIM->NumRow;
  auto shifted = [&](int32_t from) {
    if (from == 0) return false;
    const int32_t r = u2irow(tmi, from);
    return r >= 1 && r <= nrow && f.SlackStatus(r) != 0;
  };
  for (int32_t i = 1; i <= tmi.TUM->NumVar; ++i) {
    const bool at_min =
        shifted(pf.DMinFrom(i)) && isclose(u.Xusr(i), pf.DMin(i), tmi.RTBNDT);
    const bool at_max =
        shifted(pf.DMaxFrom(i)) && isclose(u.Xusr(i), pf.DMax(i), tmi.RTBNDT);
    if (at_min || at_max) {
      no_dual();
      return;
    }
  }
}

void WriteOutput::dual_tolerance() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const bool user_linear = tum.NumNlNz == 0;
  if (tum.ModSta == 2 || tum.ModSta == 5) {
    dual_tol_ = std::max(2.0 * tim.MaxRgra, tim.Stol_Opt);
    if (tum.ModSta == 2 &&
        (user_linear ||
         (tpi.PreUnique != 0 && tim.LinCon != 0 && tim.LinObj != 0) ||
         tmi.ISCONVEX != 0)) {
      tum.ModSta = 1;
    } else if (tum.ModSta == 5 && tmi.LSSQRS == 0 &&
               (user_linear || (tpi.PreUnique != 0 && tim.LinCon != 0) ||
                tmi.ISCONVEX != 0)) {
      tum.ModSta = 4;
    }
    return;
  }
  if (tim.DObject_Slow < std::abs(tim.Object_Acc)) {
    dual_tol_ = 0.0;
    return;
  }
  // The factor is computed in single precision and kept finite.
  const float growth =
      std::min(std::sqrt(std::exp2(static_cast<float>(tim.Cnt_NoOnedm))),
               static_cast<float>(tmi.InfBound));
  dual_tol_ =
      std::max(tim.DObject_Slow * std::sqrt(tim.Rhes_MinDia), tim.Stol_Opt) *
      static_cast<double>(growth);
}

// The objective's gradient through the rows after the model, taken again
// at the final point of an optimal run before the reduced gradients: the
// solve may have moved after it last took derivatives there, and the
// multipliers delivered must be those of the delivered point. A run that
// stopped (a limit, an interrupt) makes no further evaluation. A failed
// evaluation is reported and counted as any evaluation of the final point
// is: the marginals then come from the gradient the solve formed last, and
// the host is told. The rows keep the values the solve left, and the
// evaluation flags are put back so that no later step takes the point for
// one that failed.
void WriteOutput::gradient_at_final_point() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t ms = tmi.TUM->ModSta;
  if (!has_dual_ || (ms != 1 && ms != 2) || tmi.Opt_Phase != 2 ||
      tmi.StopLevel != 0 ||
      tmi.IntStat == kRecoveredBest || tmi.IntStat == kLinFeasInfeasible ||
      tmi.TUM->NegDir == 0 || tmi.TPI->NumPostRow == 0 ||
      tmi.TPI->PostRLinear != 0 || tmi.LSSQRS != 0)
    return;
  PostRowsKept kept(tmi);
  double step_factor = 1.0;
  object_int(tmi, step_factor, 0, &pivots_settled_);
  if (post_rows_solved(step_factor, 0)) {
    tmi.TIM->ObjGradFixed = 0;
    dobject_int(tmi);
    final_gradient_ = gradient_formed(0);
  } else {
    kept.values_back();
  }
  kept.flags_back();
}

// Whether the last solve of the rows after the model reached every level
// without a failed evaluation and without raising the stop level above
// stop_before.
bool WriteOutput::post_rows_solved(double step_factor,
                                   int32_t stop_before) const {
  return step_factor >= 0.0 && tmi_.Eval_Failed == 0 &&
         tmi_.StopLevel <= stop_before;
}

// Whether the derivatives just taken at the point formed a gradient: no
// failed evaluation and no stop raised above stop_before.
bool WriteOutput::gradient_formed(int32_t stop_before) const {
  return tmi_.StopLevel <= stop_before && tmi_.Eval_Failed == 0 &&
         tmi_.Func_Error_Stop == 0;
}

void WriteOutput::reduced_gradients() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (!has_dual_ || tmi.IntStat == kLinFeasInfeasible) return;
  initializergfr(tmi);
  if (tim.NoBasis == 0 && tim.NumCol > 0) {
    double slope = 0.0;
    reducedgradient(tmi, 1, slope, tim.NumCol, 0);
    if (tmi.NaN_Flag != 0) has_dual_ = false;
  }
}

void WriteOutput::restore_slack_bounds() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.Opt_Phase > 1 || tmi.LSSQRS != 0) return;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (tmi.LOWRIT >= 1) {
    doc_fmt(tmi,
            "('Before restoring original Xmin and Xmax on slacks. "
            "SlackStatusCount=',i5)",
            {tim.SlackStatusCount});
  }
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    if (f.SlackStatus(i) == 0) continue;
    const int32_t s = tim.NumCol + i;
    f.Xmin(s) = f.Omin(s);
    f.Xmax(s) = f.Omax(s);
  }
  if (tmi.LOWRIT >= 1)
    doc_free(tmi, {"After restoring original Xmin and Xmax."});
  if (tmi.LOWRIT >= 2) {
    pv_rvecf(tmi, f.Xmin, "TIM%Xmin", tim.TotCol);
    pv_rvecf(tmi, f.Xmax, "TIM%Xmax", tim.TotCol);
  }
}

// A run that went back to its best feasible point delivers that point
// (Xusr), while the internal point and its residuals are still those of the
// last iterate. The internal point is put at the delivered one and its rows
// are evaluated there, so that the row activities are the rows at the point
// delivered. The point was evaluated when it was saved; an error there
// now is tolerated.
void WriteOutput::internal_at_delivered_point() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.IntStat != kRecoveredBest) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  // Only a model whose maps, user point and row data cover it can be
  // evaluated.
  const int32_t ncon = tmi.TUM->NumCon;
  if (u.Xusr.size() < tmi.TUM->NumVar + ncon || u.Func.size() < ncon ||
      u.Esta.size() < ncon || p.Order2Row.size() < tpi.NumPreRow + tim.NumRow ||
      (tpi.PrimalSequential == 0 &&
       p.Order2Col.size() < tpi.NumPreCol + tim.NumCol))
    return;
  u2i_struc_primal(tmi, f.XSol, u.Xusr);
  const int32_t nvar = tmi.TUM->NumVar;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = tim.NumCol + i;
    f.XSol(s) = u.Xusr(nvar + i2urow(tmi, i)) / f.Cscl(s);
  }
  tmi.XusrCurrent = 1;
  const int32_t kept_ignore = tmi.IgnoreError;
  tmi.IgnoreError = 1;
  double ferror = 0.0;
  residual_int(tmi, 1, 0, ferror);
  tmi.IgnoreError = kept_ignore;
}

void WriteOutput::row_activities() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = tim.NumCol + i;
    f.Work2(i) = rhsv_int(tmi, i) / f.Cscl(s) - f.XSol(s) + f.Gres(i);
  }
}

void WriteOutput::column_statuses() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t ncol = tim.NumCol;
  const int32_t tot = tim.TotCol;
  const bool linfeas = tmi.IntStat == kLinFeasInfeasible;
  for (int32_t j = 1; j <= tot; ++j) f.Rgre(j) = 0.0;
  if (no_dual_) {
    for (int32_t j = 1; j <= tot; ++j) f.Basc(j) = 3;
  } else {
    for (int32_t j = 1; j <= tot; ++j)
      if (f.Basc(j) != 2) f.Basc(j) = 0;
    if (linfeas) {
      for (int32_t j = tpi.NumLinCol + 1; j <= ncol; ++j) f.Basc(j) = 3;
      for (int32_t i = tpi.NumLinRow + 1; i <= tim.NumRow; ++i)
        f.Basc(ncol + i) = 3;
    }
    if (tmi.Opt_Phase == 0) {
      for (int32_t j = 1; j <= tot; ++j) {
        const bool free_below = lower_unbounded(tmi, j);
        const double room =
            tmi.RTBND1 * std::max(std::abs(f.Xmin(j)), f.Cscl(j));
        if (free_below || f.XSol(j) > f.Xmin(j) + room) f.Basc(j) = 1;
      }
    } else {
      if (tmi.LOWRIT >= 2)
        doc_free(tmi, {"Checking nonbasics. NumSup=", tim.NumSup});
      row_weights_ = false;
      const int32_t n = linfeas ? tpi.NumLinCol : ncol;
      for (int32_t k = 1; k <= n; ++k) {
        int32_t j = f.Rgfr(k);
        if (linfeas && j > tpi.NumLinCol) j = ncol + j - tpi.NumLinCol;
        nonbasic_status(k, j, f.Rgra(k));
      }
      for (int32_t i = 1; i <= tim.NumRow; ++i) {
        const int32_t j = ncol + i;
        f.Rgre(j) = -f.Rgre(j);
        if (f.Basc(j) == 0) {
          f.Basc(j) = 1;
        } else if (f.Basc(j) == 1) {
          f.Basc(j) = 0;
        }
      }
    }
  }
  if (tmi.LSSQRS != 0) {
    for (int32_t j = 1; j <= tot; ++j)
      f.Basc(j) = f.Xmin(j) != f.Xmax(j) ? 2 : 0;
    for (int32_t j = 1; j <= ncol; ++j) f.Rgre(j) = 0.0;
  }
}

// Clears the reduced gradient of column j, below limit, as noise. A
// slack's is its row's multiplier, which each column of the row carries
// times its Jacobian element, and the columns' reduced gradients were formed
// with it: it is cleared only where no such product reaches the limit, so
// that a row with large elements keeps the multiplier its columns' reduced
// gradients hold.
void WriteOutput::clear_small(int32_t j, double limit) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t ncol = tim.NumCol;
  if (j > ncol && f.Rgre(j) != 0.0) {
    if (!row_weights_) {
      for (int32_t i = 1; i <= tim.NumRow; ++i) f.Work1(i) = 0.0;
      for (int32_t e = f.Stcl(1); e < f.Stcl(ncol + 1); ++e) {
        double& w = f.Work1(f.Rnum(e));
        w = std::max(w, std::abs(f.Jace(e)));
      }
      row_weights_ = true;
    }
    if (!(std::abs(f.Rgre(j)) * f.Work1(j - ncol) < limit)) return;
  }
  f.Rgre(j) = 0.0;
}

// Status, reduced gradient and optimality mark of the k-th nonbasic column.
void WriteOutput::nonbasic_status(int32_t k, int32_t j, double d) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const double t = dual_tol_;
  const double ad = std::abs(d);
  f.Rgre(j) = d;
  auto free_column = [&] {
    f.Basc(j) = 3;
    if (ad >= t) {
      f.Esta(j) = 1;
    } else if (ad < 0.01 * t) {
      clear_small(j, 0.01 * t);
    }
  };
  if (k <= tmi_.TIM->NumSup) {
    free_column();
    return;
  }
  const double x = f.XSol(j);
  if (atlower(f, j, x)) {
    if (ad < t) {
      clear_small(j, t);
      f.Basc(j) = 0;
    } else if (atupper(f, j, x) && d < 0.0) {
      f.Basc(j) = 1;
    } else {
      f.Basc(j) = 0;
      if (d < -t) f.Esta(j) = 1;
    }
  } else if (atupper(f, j, x)) {
    f.Basc(j) = 1;
    if (ad < t) {
      clear_small(j, t);
    } else if (d > t) {
      f.Esta(j) = 1;
    }
  } else {
    free_column();
  }
}

void WriteOutput::row_statuses() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t ncol = tim.NumCol;
  const double r = row_tol_;
  const bool square = tmi.LSSQRS != 0;
  const double unscaled_tol = unscaled_residual_tol(tmi);
  const bool phase0_test = tmi.Opt_Phase == 0 || tmi.Eval_Failed != 0 ||
                           (tmi.Opt_Phase == 1 && square);
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t sl = ncol + i;
    const double s = f.XSol(sl) - f.Gres(i);
    bool mark = false;
    if (phase0_test) {
      mark = s > f.Xmax(sl) + r || s < f.Xmin(sl) - r;
    } else if (tmi.IntStat == kPostTriaUnbounded) {
      f.XSol(sl) = s;
      f.Gres(i) = 0.0;
      mark = std::abs(s) >= r;
    } else if (tmi.Opt_Phase == 1) {
      mark = f.SlackStatus(i) != 0 &&
             std::max(std::abs(f.Gres(i)), std::abs(f.XSol(sl))) >= r;
    }
    if (mark) {
      f.Esta(sl) = 2;
      if (f.Basc(sl) != 2) f.Basc(sl) = 3;
    }
    // An infeasible row keeps its activity at the delivered point: moving
    // it onto its bound would hide the violation from the host. Only noise
    // is cleared: an activity that a large row scale factor makes small in
    // scaled units is the row's value all the same.
    if (std::abs(f.Work2(i)) < r &&
        std::abs(f.Cscl(sl) * f.Work2(i)) <= unscaled_tol)
      f.Work2(i) = 0.0;
  }
}

void WriteOutput::objective_and_marginals() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvc = tum.NumVar + tum.NumCon;
  if (tmi.LSSQRS != 0) {
    objective_ = 0.0;
    for (int32_t k = 1; k <= nvc; ++k) u.Xmrg(k) = 0.0;
    return;
  }
  double step_factor = 1.0;
  // A debugger that found a wrong derivative at a later iteration stopped
  // the run at a sound point: the objective and the rows after the model
  // are evaluated there as at any other stop, not left at an older point.
  // An evaluation-error stop came from a point the run tried, not from the
  // delivered one: the rows after the model are evaluated at the delivered
  // point too (their last values belong to the failed point), tolerating an
  // error there as the stop already reported it. Where the rows after the
  // model cannot be evaluated there, they keep the values they had: those
  // of the failed evaluation are no values of the point.
  const int32_t kept_stop = tmi.StopLevel;
  const int32_t kept_ignore = tmi.IgnoreError;
  if (kept_stop == kDebuggerStop) tmi.StopLevel = 0;
  if (kept_stop == kEvalErrorStop) {
    tmi.StopLevel = 0;
    tmi.IgnoreError = 1;
  }
  const int32_t stop_before = tmi.StopLevel;
  PostRowsKept kept(tmi);
  objective_ = object_int(tmi, step_factor, 0, &pivots_settled_) * tum.NegDir;
  const bool solved = post_rows_solved(step_factor, stop_before);
  if (!solved) {
    kept.values_back();
    kept.flags_back();
    objective_ = objective_value(tmi) * tum.NegDir;
  }
  tmi.IgnoreError = kept_ignore;
  tmi.StopLevel = std::max(tmi.StopLevel, kept_stop);
  if (tmi.StopLevel >= 100 || tmi.Opt_Phase != 2) return;
  Talvex_Internal_Model& tim = *tmi.TIM;
  // The multipliers of the rows after the model formed at this point stay
  // when they cannot be formed again (the rows' values or derivatives
  // failed there).
  if (solved || !final_gradient_ || !has_dual_) {
    std::vector<double> formed;
    if (final_gradient_ && has_dual_)
      formed.assign(u.Xmrg.at(1), u.Xmrg.at(1) + nvc);
    for (int32_t k = 1; k <= nvc; ++k) u.Xmrg(k) = 0.0;
    if (!has_dual_) return;
    tim.ObjGradFixed = 0;
    const int32_t stop_at_gradient = tmi.StopLevel;
    dobject_int(tmi);
    if (tmi.StopLevel >= 100) return;
    if (!gradient_formed(stop_at_gradient) && !formed.empty())
      for (int32_t k = 1; k <= nvc; ++k) u.Xmrg(k) = formed[k - 1];
  }
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& uu = *tmi.TUM_F;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = tim.NumCol + i;
    uu.Xmrg(tum.NumVar + i2urow(tmi, i)) = -f.Rgre(s) / f.Cscl(s);
  }
  dual_def(tmi, uu.Xmrg);
}

void WriteOutput::send_output() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model& tum = *tmi.TUM;
  if (tmi.LOWRIT >= 1) {
    doc_free(tmi, {"Status Values from WriteOutput:"});
    doc_fmt(tmi, "('Model Status    =',A,' Solver Status=',A)",
            {mst_text(tum.ModSta), sst_text(tum.SolSta)});
    doc_fmt(tmi, "('Iteration Count =',I10,' Objective Value=',1p,e20.12)",
            {tmi.IterCount, objective_});
    if (tmi.EvalErrCount != 0) {
      doc_fmt(tmi, "('Number of evaluation errors =',I10,' and limit=',I10)",
              {tmi.EvalErrCount, tmi.LFEERR});
    }
  }
  callf_status(tmi, tum.ModSta, tum.SolSta, objective_);
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tum.NumVar;
  if (tum.Depend_Row >= 1 && u.Esta(nvar + tum.Depend_Row) != 2) {
    u.Esta(nvar + tum.Depend_Row) = 1;
    if (tum.Depend_Col >= 1) u.Esta(tum.Depend_Col) = 1;
  }
  // In phase 2 the objective row has no marginal in either sense; a free
  // objective row that the presolve placed after the model carries the
  // objective's own derivative until here.
  if (tmi.Opt_Phase == 2) {
    if (tum.NegDir == -1)
      for (int32_t k = 1; k <= nvar + tum.NumCon; ++k) u.Xmrg(k) = -u.Xmrg(k);
    if (tum.ObjRow != 0) u.Xmrg(nvar + tum.ObjRow) = 0.0;
  }
  if (tmi.LOWRIT >= 2) {
    doc_free(tmi, {"Solution Values from WriteOutput -- User model"});
    pv_rvecf(tmi, u.Xusr, "TUM%Xusr", u.Xusr.size());
    pv_rvecf(tmi, u.Gres, "TUM%Gres", u.Gres.size());
    pv_rvecf(tmi, u.Xmrg, "TUM%Xmrg", u.Xmrg.size());
    pv_int(tmi, u.Basc, "TUM%Basc");
    pv_int(tmi, u.Esta, "TUM%Esta");
  }
  int status = 0;
  tci_deallocate(tmi);
  bnd_deallocate(tmi, status);
  luf_deallocate(tmi, status);
  iin_deallocate(tmi, status);
  tim_deallocate(tmi, status);
  deallocate_int(tmi, tum::Jact, false);
  deallocate_int(tmi, tum::Rnum, false);
  deallocate_int(tmi, tum::Cnum, false);
  deallocate_rvec(tmi, tum::RJac, false);
  tvnout(tmi);
  if (!solution_arrays_complete()) {
    doc_free(tmi, {"WriteOutput: the user solution is incomplete."});
    tvsyse(tmi, kIncompleteSolution, true);
    return;
  }
  // A failure of Status is kept: a later success must not hide it.
  int result = 0;
  const Talvex_User_Model_F& v = *tmi.TUM_F;
  call_solution_(tmi.Callbacks[kSolution], tmi.CallConv, v.Xusr.at(1),
                 v.Xmrg.at(1), v.Basc.at(1), v.Esta.at(1), v.Gres.at(1),
                 v.Xmrg.at(nvar + 1), v.Basc.at(nvar + 1), v.Esta.at(nvar + 1),
                 nvar, tum.NumCon, result, tmi.UsrMem);
  if (result == 0) {
    tmi.Delivered = 1;
  } else {
    tvnmsg(tmi, 4010, 0.0, 0.0, result, 0, true, true);
    if (tmi.Usrerr == 0) tmi.Usrerr = result;
  }
}

}  // namespace

void writeoutput_(Talvex_Model_Info& tmi) {
  WriteOutput output(tmi);
  output.run();
}

}  // namespace talvex
