// The presolve entry: the presolve record and its work vectors, the class
// work loop, the settlement of the linear-feasibility models, the reports
// of the removed parts and the final column order.
#include "preproc/preproc.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "constr/constr.h"
#include "messages/messages.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

const char* const tpi_ret_text[9] = {
    "Unknown                 ", "OK                      ",
    "Infeasible              ", "Feasible                ",
    "Infeasible - NoTraceBck ", "Bad CNS - Feasible      ",
    "Bad CNS - InFeasible    ", "Interrupt               ",
    "Function Error          "};

const int8_t tpi_infeas_stop[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};

const char* tpi_ret_name(int32_t code) {
  if (code < -1 || code > 7) return tpi_ret_text[0];
  return tpi_ret_text[code + 1];
}

bool tpi_infeasible(int32_t code) {
  return code >= -1 && code <= 7 && tpi_infeas_stop[code + 1] != 0;
}

namespace {

bool stopped(const Talvex_Model_Info& tmi) {
  return tmi.AllocOK == 0 || tmi.StopLevel > 0;
}

// The user model's vectors and the kept presolve members, with the work
// members that the first evaluations of the loop use.
bool allocate_first(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  const int32_t points = tum.Xusr.Length;
  allocate_rvec(tmi, tum::Hv, n, std::max({tmi.ThreadF, tmi.ThreadC, 1}));
  if (tum.Xmrg.Storage == nullptr) allocate_rvec(tmi, tum::Xmrg, n + m);
  if (tum.Xbst.Storage == nullptr) allocate_rvec(tmi, tum::Xbst, n + m);
  allocate_int(tmi, tpi::Order2Row, m);
  allocate_int(tmi, tpi::Row2Order, m);
  allocate_int(tmi, tpi::Order2Col, n);
  allocate_int(tmi, tpi::Col2Order, n);
  allocate_int(tmi, tpi::PreActionlist, 100);
  allocate_int(tmi, tpi::PreActionIData, 50);
  allocate_rvec(tmi, tpi::PreActionDData, 50);
  allocate_int(tmi, tpi::PstActionList, 100);
  allocate_int(tmi, tpi::PstActionIData, 50);
  allocate_rvec(tmi, tpi::PstActionDData, 50);
  allocate_int(tmi, tpi::RangeIData, 40);
  allocate_rvec(tmi, tpi::RangeDData, 10);
  allocate_int(tmi, tpi::DrvBndRowOrder, m);
  allocate_log(tmi, tpi::FixedCol, n);
  // A stop after the presolve is judged against the rows as the host gave
  // them.
  if (tmi.LSPRES != 0) {
    allocate_int(tmi, tpi::UserRowt, m);
    if (!stopped(tmi))
      for (int32_t i = 1; i <= m; ++i)
        tmi.TPI_F->UserRowt(i) = tmi.TUM_F->Rowt(i);
  }
  for (RvecMember v : {tpi::BasePoint, tpi::BaseJac, tpi::BaseDMin,
                       tpi::BaseDMax, tpi::SolBound})
    allocate_rvec(tmi, v, points);
  allocate_log(tmi, tpi::SolStrong, points);
  if (stopped(tmi)) return false;
  std::fill(tum.Hv.Data, tum.Hv.Data + tum.Hv.TotalLength, 0.0);
  clear_rvec(tmi, tmi.TUM->Xmrg);
  return true;
}

// The remaining work members of the loop.
bool allocate_work(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  for (RvecMember v : {tpi::DMax, tpi::DMin, tpi::GradMax, tpi::GradMin})
    allocate_rvec(tmi, v, n);
  allocate_log(tmi, tpi::StrMax, n);
  allocate_log(tmi, tpi::StrMin, n);
  allocate_int(tmi, tpi::DMinFrom, n);
  allocate_int(tmi, tpi::DMaxFrom, n);
  allocate_int(tmi, tpi::WMinFrom, n);
  allocate_int(tmi, tpi::WMaxFrom, n);
  allocate_int(tmi, tpi::LastUsed, m);
  allocate_int(tmi, tpi::PrevUsed, m);
  allocate_int(tmi, tpi::Strw, m);
  allocate_int(tmi, tpi::Rlnk, tum.NumNz);
  allocate_int(tmi, tpi::Rcnt, m);
  allocate_lint(tmi, tpi::WRcnt, m);
  allocate_int(tmi, tpi::RClass, m);
  allocate_int(tmi, tpi::RowStatus, m);
  allocate_int(tmi, tpi::ColStatus, n);
  allocate_int(tmi, tpi::NextRow, m);
  allocate_int(tmi, tpi::PrevRow, m);
  allocate_int(tmi, tpi::MinInf, m);
  allocate_int(tmi, tpi::MaxInf, m);
  allocate_rvec(tmi, tpi::MinSlck, m);
  allocate_rvec(tmi, tpi::MaxSlck, m);
  allocate_int(tmi, tpi::EstWork, m);
  allocate_int(tmi, tpi::IWorkR, m);
  allocate_log(tmi, tpi::RowMoved, m);
  allocate_rvec(tmi, tpi::RelPivot, m);
  allocate_int(tmi, tpi::Ccnt, n);
  allocate_log(tmi, tpi::Recursive, m);
  // Allocated by the presolve call that needs them.
  deallocate_rvec(tmi, tpi::ValErr, false);
  deallocate_rvec(tmi, tpi::FixErr, false);
  deallocate_rvec(tmi, tpi::DMinErr, false);
  deallocate_rvec(tmi, tpi::DMaxErr, false);
  if (stopped(tmi)) return false;
  if (tmi.Callbacks[kFDInterval] != nullptr) {
    allocate_rvec(tmi, tpi::Jmin, n);
    allocate_rvec(tmi, tpi::Jmax, n);
  }
  return !stopped(tmi);
}

void free_work_vectors(Talvex_Model_Info& tmi) {
  if (tmi.TPI->Jmax.Storage != nullptr) {
    deallocate_rvec(tmi, tpi::Jmax, true);
    deallocate_rvec(tmi, tpi::Jmin, true);
  }
  deallocate_rvec(tmi, tpi::ValErr, false);
  deallocate_rvec(tmi, tpi::FixErr, false);
  deallocate_rvec(tmi, tpi::DMinErr, false);
  deallocate_rvec(tmi, tpi::DMaxErr, false);
  deallocate_lint(tmi, tpi::RcBucketBits, false);
  deallocate_int(tmi, tpi::RcBucket, false);
  deallocate_log(tmi, tpi::Recursive, true);
  deallocate_int(tmi, tpi::Ccnt, true);
  deallocate_rvec(tmi, tpi::RelPivot, true);
  deallocate_log(tmi, tpi::RowMoved, true);
  deallocate_int(tmi, tpi::IWorkR, true);
  deallocate_int(tmi, tpi::EstWork, true);
  deallocate_rvec(tmi, tpi::MaxSlck, true);
  deallocate_rvec(tmi, tpi::MinSlck, true);
  deallocate_int(tmi, tpi::MaxInf, true);
  deallocate_int(tmi, tpi::MinInf, true);
  deallocate_int(tmi, tpi::PrevRow, true);
  deallocate_int(tmi, tpi::NextRow, true);
  deallocate_int(tmi, tpi::ColStatus, true);
  deallocate_int(tmi, tpi::RowStatus, true);
  deallocate_int(tmi, tpi::RClass, true);
  deallocate_lint(tmi, tpi::WRcnt, true);
  deallocate_int(tmi, tpi::Rcnt, true);
  deallocate_int(tmi, tpi::Rlnk, true);
  deallocate_int(tmi, tpi::Strw, true);
  deallocate_rvec(tmi, tpi::GradMin, true);
  deallocate_rvec(tmi, tpi::GradMax, true);
  deallocate_int(tmi, tpi::PrevUsed, true);
  deallocate_int(tmi, tpi::LastUsed, true);
  deallocate_log(tmi, tpi::SolStrong, true);
  for (RvecMember v : {tpi::SolBound, tpi::BaseDMax, tpi::BaseDMin,
                       tpi::BaseJac, tpi::BasePoint})
    deallocate_rvec(tmi, v, true);
  deallocate_log(tmi, tpi::FixedCol, true);
}

// Derived bounds start as the user bounds (a NaN bound counts as finite);
// no row has derived any, and only the objective column has a gradient.
void initial_bounds(Talvex_Model_Info& tmi, const PresolveState& ps) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  const double inf = tmi.RTMAXV;
  for (int32_t j = 1; j <= n; ++j) {
    p.DMax(j) = u.Xmax(j);
    p.StrMax(j) = !(u.Xmax(j) == inf);
    p.DMin(j) = u.Xmin(j);
    p.StrMin(j) = !(u.Xmin(j) == -inf);
    p.DMinFrom(j) = p.DMaxFrom(j) = 0;
    p.WMinFrom(j) = p.WMaxFrom(j) = 0;
    p.GradMax(j) = p.GradMin(j) = 0.0;
    p.FixedCol(j) = 0;
  }
  for (int32_t i = 1; i <= m; ++i) {
    p.LastUsed(i) = p.PrevUsed(i) = 0;
    p.MinInf(i) = p.MaxInf(i) = 0;
    p.EstWork(i) = 0;
    p.MinSlck(i) = p.MaxSlck(i) = inf;
  }
  const int32_t obj = ps.objectivecolumn();
  if (obj >= 1 && obj <= n) {
    p.GradMax(obj) = p.GradMin(obj) = static_cast<double>(tum.NegDir);
  }
}

// Which linear-feasibility models the run driver may skip: a remaining
// linear part that is feasible at the initial point needs none of them.
void settle_linear_feasibility(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  const int32_t last = m - tpi.NumPostRow - tpi.NumPenRow;
  bool nonlinear = false, linear = false, infeasible = false;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t pos = p.Row2Order(i);
    if (pos <= tpi.NumPreRow || pos > last) continue;
    if (u.Func(i) != 0) {
      nonlinear = true;
    } else {
      linear = true;
      if (std::abs(u.Gres(i)) > rowsize(tmi, i) * tmi.RTNWMI) infeasible = true;
    }
    if (infeasible && nonlinear && linear) break;
  }
  if (!infeasible) {
    // The compared columns are those no action has placed: the middle part
    // of the model. Their initial value, clipped into the derived bounds,
    // must still be their value.
    const auto initial = [&](int32_t j, int32_t& next) {
      double v = 0.0;
      if (u.IsInitialized(j) != 0) v = u.InitVals(++next);
      return std::max(p.DMin(j), std::min(p.DMax(j), v));
    };
    const auto matches = [&](int32_t j, double v) {
      return std::abs(u.Xusr(j) - v) <= tmi.RTBND1;
    };
    bool all_init = true;
    for (int32_t k = 1; k <= tum.NumInitCols; ++k) {
      const int32_t j = u.InitCols(k);
      if (p.Col2Order(j) != 0) continue;
      const double v = std::max(p.DMin(j), std::min(p.DMax(j), u.InitVals(k)));
      if (!matches(j, v)) {
        all_init = false;
        break;
      }
    }
    bool all_match = true;
    int32_t next = 0;
    for (int32_t j = 1; j <= n; ++j) {
      const double v = initial(j, next);
      if (p.Col2Order(j) != 0) continue;
      if (!matches(j, v)) {
        all_match = false;
        break;
      }
    }
    tmi.LinFeasSolved[1] = 1;
    if (all_init) tmi.LinFeasSolved[2] = 1;
    if (all_match) tmi.LinFeasSolved[3] = 1;
  }
  if (tmi.LOTRIA > 0) {
    doc_free(tmi, {"NonLinearConstr=", nonlinear, " LinearConstr=", linear,
                   " InfeasibleLinear=", infeasible});
    const int32_t* s = tmi.LinFeasSolved;
    doc_free(tmi, {"LinFeasSolved(0:4)=", s[0], s[1], s[2], s[3], s[4]});
  }
  if (!nonlinear || !linear || tmi.LSSQRS != 0 || tmi.TRACECNS != 0) {
    tmi.LinFeasSolved[0] = 0;
    for (int32_t k = 1; k <= 4; ++k) tmi.LinFeasSolved[k] = 1;
    tmi.LMETHOD = 1;
  }
}

// The sizes of the removed parts and the outcome, to the screen.
void report_parts(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  bool issued = false;
  if (tpi.NumPreRow + tpi.NumPreCol > 0) {
    tvnmsg(tmi, 3206, 0.0, 0.0, tpi.NumPreRow, tpi.NumPreCol, true, true);
    issued = true;
  }
  if (tpi.NumPostRow + tpi.NumPostCol > 0) {
    tvnmsg(tmi, 3207, issued ? 1.0 : 0.0, 0.0, tpi.NumPostRow, tpi.NumPostCol,
           true, true);
    issued = true;
  }
  if (tpi.NumPenRow + tpi.NumPenCol > 0) {
    tvnmsg(tmi, 3208, issued ? 1.0 : 0.0, 0.0, tpi.NumPenRow, tpi.NumPenCol,
           true, true);
  }
  if (tpi_infeasible(tpi.Return_Code)) {
    tvnmsg(tmi, 2129, 0.0, 0.0, 0, 0, true, true);
  } else if (tpi.Return_Code == 4) {
    tvnmsg(tmi, 2130, 0.0, 0.0, 0, 0, true, true);
  } else if (tpi.Return_Code == 2) {
    tvnmsg(tmi, 2131, 0.0, 0.0, 0, 0, true, true);
  }
}

// Move what the slacks can take of the residuals of every row before the
// post part.
void adjust_slacks(Talvex_Model_Info& tmi) {
  const int32_t count = tmi.TUM->NumCon - tmi.TPI->NumPostRow;
  adjustslack_usr(tmi, tmi.TPI_F->Order2Row, count);
}

// The outcome of a run of the work loop, cleared before each run.
void clear_outcome(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  tpi.NumFixedDual = 0;
  tpi.Return_Code = -1;
  tpi.NumPreAction = tpi.NumPostAction = 0;
  tpi.NumPreRow = tpi.NumPreCol = 0;
  tpi.NumPostRow = tpi.NumPostCol = tpi.NumPostTria = 0;
  tpi.NumPenRow = tpi.NumPenCol = 0;
  tpi.NumPreIData = tpi.NumPreDData = 0;
  tpi.NumPostIData = tpi.NumPostDData = 0;
  tpi.PreUnique = 1;
  tpi.PostRLinear = 1;
  tpi.PostVarLinear = 1;
}

// Whether the work loop runs its main loop, the only place where a verdict
// can rest on a root chosen from the start point (a nonlinear model) or on
// rounding in a column fixed or bounded there: the entry then keeps the
// user model to run the loop again.
bool main_loop_runs(const Talvex_Model_Info& tmi) {
  return tmi.DOPREP != 0 && tmi.LSSQRS == 0 && tmi.TRACECNS == 0;
}

// Copies what the work loop changes of the user model, but for what an
// evaluation at the point gives again (residuals, nonlinear values and
// derivatives), into the Saved members of TPI (save) or back.
void copy_user_model(Talvex_Model_Info& tmi, bool save) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const auto copy = [&](auto& user, auto& kept, auto cp) {
    if (save) {
      cp(tmi, user, kept);
    } else {
      cp(tmi, kept, user);
    }
  };
  copy(tum.Xusr, tpi.SavedXusr, cp_rvec);
  copy(tum.Xmin, tpi.SavedXmin, cp_rvec);
  copy(tum.Xmax, tpi.SavedXmax, cp_rvec);
  copy(u.Rowt, p.SavedRowt, cp_int);
  copy(u.Jact, p.SavedJact, cp_int);
}

bool keep_user_model(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const std::pair<RvecMember, const Rvec*> reals[] = {
      {tpi::SavedXusr, &tum.Xusr},
      {tpi::SavedXmin, &tum.Xmin},
      {tpi::SavedXmax, &tum.Xmax}};
  for (const auto& [kept, user] : reals) allocate_rvec(tmi, kept, user->Length);
  allocate_int(tmi, tpi::SavedRowt, tmi.TUM_F->Rowt.size());
  allocate_int(tmi, tpi::SavedJact, tmi.TUM_F->Jact.size());
  if (stopped(tmi)) return false;
  copy_user_model(tmi, true);
  return true;
}

void free_kept_model(Talvex_Model_Info& tmi) {
  for (RvecMember v : {tpi::SavedXusr, tpi::SavedXmin, tpi::SavedXmax})
    deallocate_rvec(tmi, v, false);
  deallocate_int(tmi, tpi::SavedRowt, false);
  deallocate_int(tmi, tpi::SavedJact, false);
}

// A run whose verdict of infeasibility rested on a root chosen from the
// start point (root) or on rounding (RoundingVerdict), whose rows passed
// the value limit after such a root (overflow), or in which a later
// one-variable row found no root after one (RootUnmet), is undone: the user
// model as the presolve found it, with its rows evaluated there again, the
// orders and the outcome as at entry. The actions already reported stand
// for the host; the message says they are withdrawn. False when the
// evaluation stopped the run.
bool undo_loop(Talvex_Model_Info& tmi, const PresolveState& ps) {
  const bool root = ps.rests_on_root();
  fmt_work(tmi, "(A)",
           {ps.RootOverflow ? " ** A row passes the value limit after a root "
                              "chosen for a one-variable equation:"
            : ps.RootUnmet  ? " ** A one-variable row has no root from its "
                              "start after a root chosen for another:"
            : root          ? " ** The verdict rests on a root chosen for a "
                              "one-variable equation:"
                            : " ** The verdict may rest on rounding in a "
                              "variable the presolve fixed or bounded:"});
  tv2sdoc(tmi, 1);
  fmt_work(tmi, "(A)",
           {root ? "    the presolve runs again and chooses no such root."
                 : "    the presolve runs again and allows for that "
                   "rounding."});
  tv2sdoc(tmi, 1);
  copy_user_model(tmi, false);
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  clear_outcome(tmi);
  tpi.NumPreSolved = tpi.NumImplBnd = tpi.NumRemRow = tpi.NumFixCol = 0;
  tpi.NumRange = tpi.NumNonBinding = 0;
  ident_int(tmi, p.Order2Row);
  ident_int(tmi, p.Row2Order);
  clear_int(tmi, p.Order2Col);
  clear_int(tmi, p.Col2Order);
  clear_rvec(tmi, tmi.TUM->Xmrg);
  deallocate_rvec(tmi, tpi::ValErr, false);
  deallocate_rvec(tmi, tpi::FixErr, false);
  deallocate_rvec(tmi, tpi::DMinErr, false);
  deallocate_rvec(tmi, tpi::DMaxErr, false);
  tmi.Opt_Phase = 0;
  const int32_t m = tmi.TUM->NumCon;
  residual_usr(tmi, p.Order2Row, m, 1);
  if (tmi.StopLevel == 0) deriv_usr(tmi, p.Order2Row, m);
  return tmi.StopLevel == 0;
}

void elapsed_line(Talvex_Model_Info& tmi, const char* what, double since) {
  doc_free(tmi, {what, tvclck(tmi) - since, "seconds."});
}

}  // namespace

void preproc(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  PresolveState ps(tmi);
  const bool timed = tmi.LOINVL > 0 || tmi.LOTRIA > 0 || tmi.LOINIB > 0;
  if (timed) ps.EntryClock = tvclck(tmi);
  if (tmi.LOREDI > 1) {
    doc_free(tmi, {"Memory use at entry to the presolve:"});
    memorydump(tmi, 1);
  }
  clear_outcome(tmi);
  if (!allocate_first(tmi)) return;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  ident_int(tmi, p.Order2Row);
  ident_int(tmi, p.Row2Order);
  clear_int(tmi, p.Order2Col);
  clear_int(tmi, p.Col2Order);
  tmi.Opt_Phase = 0;
  // No iteration allowed, or an interrupt pending: the presolve stops before
  // it starts, and the run ends as interrupted at the input point.
  if (tmi.LFITER == 0) {
    tvnmsg(tmi, 2901, 0.0, 0.0, 0, 0, true, true);
    tpi.Return_Code = 6;
    tmi.raise_stop(93);
    return;
  }
  if (tmi.UserInterrupt != 0) {
    tvnmsg(tmi, 2902, 0.0, 0.0, 0, 0, true, true);
    tpi.Return_Code = 6;
    tmi.raise_stop(93);
    return;
  }
  if (!allocate_work(tmi)) return;
  initial_bounds(tmi, ps);
  ps.ModelKept = main_loop_runs(tmi);
  if (ps.ModelKept && !keep_user_model(tmi)) return;
  if (tmi.LOTRIA > 3) {
    doc_free(tmi, {"Bounds and values of the user columns on input:"});
    for (int32_t j = 1; j <= n; ++j) {
      const Talvex_User_Model_F& u = *tmi.TUM_F;
      doc_free(tmi, {"Col", j, "Xmin=", u.Xmin(j), "Xusr=", u.Xusr(j),
                     "Xmax=", u.Xmax(j)});
    }
  }
  if (timed) elapsed_line(tmi, "Time before the presolve loop", ps.EntryClock);
  const double loop_start = timed ? tvclck(tmi) : 0.0;
  ps.runpreprocessor();
  // One more run, without roots chosen from the start point or allowing for
  // the rounding of the steps that may have led to it, after a verdict that
  // rested on them.
  std::optional<PresolveState> again;
  const bool root = ps.rests_on_root();
  if (root || ps.RoundingVerdict) {
    if (undo_loop(tmi, ps)) {
      again.emplace(tmi);
      again->EntryClock = ps.EntryClock;
      again->NoChosenRoots = root;
      again->Careful = ps.RoundingVerdict;
      initial_bounds(tmi, *again);
      again->runpreprocessor();
    } else if (tpi.Return_Code == -1) {
      tpi.Return_Code = 7;  // the evaluation at the start point failed
    }
  }
  PresolveState& run = again ? *again : ps;
  if (ps.ModelKept) free_kept_model(tmi);
  if (timed) elapsed_line(tmi, "Time in the presolve loop", loop_start);
  if (tmi.LOTRIA > 3) doc_free(tmi, {"End of the presolve loop."});

  if (tmi.StopLevel > 95) return;
  free_work_vectors(tmi);
  allocate_rvec(tmi, tum::XBase, n);
  settle_linear_feasibility(tmi);
  if (tmi.StopLevel >= 96) return;
  if (tpi.Return_Code == -1) {
    fmt_work(tmi, "(A)",
             {"The preprocessor did not return a proper return code."});
    tv2doc(tmi, 4);
    tvsyse(tmi, kSyserrNoReturnCode, true);
  }
  if (tmi.LOTRIA > 0 || tmi.LOINIB > 0) {
    doc_free(tmi, {"NumPreRow=", tpi.NumPreRow, " NumPreCol=", tpi.NumPreCol,
                   " NumPostRow=", tpi.NumPostRow, " NumPostCol=",
                   tpi.NumPostCol, " NumPenRow=", tpi.NumPenRow,
                   " NumPenCol=", tpi.NumPenCol});
    doc_free(tmi, {"Remaining rows=",
                   m - tpi.NumPreRow - tpi.NumPostRow - tpi.NumPenRow,
                   " Remaining columns=",
                   n - tpi.NumPreCol - tpi.NumPostCol - tpi.NumPenCol});
  }
  tmi.LogLines += 1;
  report_parts(tmi);
  if (tmi.StopLevel < 96) {
    if (tmi.StopLevel != 94) {
      tmi.LSINVN = 1;
      adjust_slacks(tmi);
      if (tmi.LSPRES != 0 && tpi.Return_Code == 0) {
        tpi.Return_Code = 6;
        fmt_work(tmi, "(A)", {" ** Stop after pre-processing."});
        tv2sdoc(tmi, 4);
      }
    }
    run.CreateColMaps();
    adjust_slacks(tmi);
  }
  if (tmi.LOTRIA > 5) {
    pv_int(tmi, p.Order2Row, "TPI%Order2Row");
    pv_int(tmi, p.Row2Order, "TPI%Row2Order");
    pv_int(tmi, p.Order2Col, "TPI%Order2Col");
    pv_int(tmi, p.Col2Order, "TPI%Col2Order");
  }
  if (timed) elapsed_line(tmi, "Time in the presolve", run.EntryClock);
}

void PresolveState::CreateColMaps() {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumVar;
  clear_int(tmi, p.Col2Order);
  // A position left at 0 was never filled: the work loop stopped (an
  // evaluation error, an interrupt) before the post part was sorted, and
  // the penalty columns still count in both parts.
  const auto keep = [&](int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k)
      if (p.Order2Col(k) != 0) p.Col2Order(p.Order2Col(k)) = k;
  };
  keep(1, tpi.NumPreCol);
  keep(n - tpi.NumPostCol + 1, n);
  keep(n - tpi.NumPostCol - tpi.NumPenCol + 1, n - tpi.NumPostCol);
  int32_t pos = tpi.NumPreCol;
  for (int32_t j = 1; j <= n; ++j) {
    if (p.Col2Order(j) != 0) continue;
    ++pos;
    p.Order2Col(pos) = j;
    p.Col2Order(j) = pos;
  }
}

}  // namespace talvex
