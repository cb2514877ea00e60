// Last step of the marginals of an optimal run: a reduced cost that the
// undo of the presolve left on a column between its bounds, or a multiplier
// left on a row that does not bind (or with the sign of the other side), is
// moved along the binding rows until every entry it touches satisfies the
// optimality conditions against the host's bounds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fill_internal.h"
#include "writeoutput/fills.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

// Depth of a chain of rows, moves tried for one defect, the entries one
// repair may change, and the elements the repairs of a run may visit, rows
// and columns alike (per element and row of the model, beyond a fixed
// allowance): bounded so that the repair costs at most a few passes over
// the model.
constexpr int32_t kMaxDepth = 12;
constexpr int32_t kMaxMoves = 5000;
constexpr int32_t kLogSize = 4096;
constexpr int64_t kWorkPerElement = 20;
constexpr int64_t kWorkAllowance = 1000000;
// A reduced cost within ten times the optimality tolerance of the sizes of
// its terms holds.
constexpr double kToleranceFactor = 10.0;

// Entry k is column k (k <= NumVar) or the slack of row k - NumVar. A row
// move adds delta to the row's multiplier and takes delta * a out of the
// marginal of each of its columns: the slack stands in the row with
// coefficient 1 and its reduced cost is the negated row marginal, so every
// entry is tested as a column is.
class DualRepair {
 public:
  explicit DualRepair(Talvex_Model_Info& tmi)
      : tmi_(tmi),
        u_(*tmi.TUM_F),
        nvar_(tmi.TUM->NumVar),
        ncon_(tmi.TUM->NumCon),
        obj_row_(tmi.TUM->ObjRow),
        obj_var_(tmi.TUM->ObjRow == 0 ? tmi.TUM->ObjCol : 0),
        tol_(kToleranceFactor * tmi.RTREDG),
        row_tol_(std::max(removed_row_tolerance(tmi), tmi.RTBND1)),
        work_left_(kWorkAllowance +
                   kWorkPerElement * (static_cast<int64_t>(tmi.TUM->NumNz) +
                                      tmi.TUM->NumCon)) {}

  ~DualRepair();
  void run();

 private:

  double reduced(int32_t k) const {
    return k <= nvar_ ? u_.Xmrg(k) : -u_.Xmrg(k);
  }
  int32_t host_type(int32_t r) const;
  bool index_ranges();
  bool allocate_log();
  // Element visits of the walks, charged against the run's bound.
  void charge(int32_t elements) const { work_left_ -= elements + 1; }
  void at_bounds(int32_t k, bool& fixed, bool& at_lo, bool& at_up) const;
  bool holds(int32_t k) const;
  void place(int32_t k, double& x, double& lo, double& up, double& tol) const;
  double term_size(int32_t k) const;
  bool move(int32_t r, double delta);
  void rollback(int32_t mark);
  bool in_chain(int32_t r) const;
  bool settle_row(int32_t r, int32_t depth);
  bool fix(int32_t k, int32_t depth);
  void statuses(int32_t from);

  Talvex_Model_Info& tmi_;
  const Talvex_User_Model_F& u_;
  const int32_t nvar_, ncon_, obj_row_;
  const int32_t obj_var_;  // the objective variable (0: a row objective)
  const double tol_, row_tol_;
  // The changed entries and their marginals before the change, in the
  // order of the changes (TPI RepairLogEntry, RepairLogValue).
  int32_t nlog_ = 0;
  std::array<int32_t, kMaxDepth + 1> chain_{};
  int32_t depth_ = 0;
  int32_t moves_ = 0;
  mutable int64_t work_left_;  // also charged by the tests of an entry
  bool ranges_ = false;  // RangeOfRow is allocated
  bool log_ = false;     // the log is allocated
};

// The host's type of row r: a row the presolve combined with an identical
// one into a range keeps its own type in the range record (its slack
// bounds are those of the range); -1 for a row no move may change (the
// objective row, a host range so combined).
int32_t DualRepair::host_type(int32_t r) const {
  if (r == obj_row_) return -1;
  if (ranges_) {
    const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
    const int32_t k = p.RangeOfRow(r);
    if (k > 0 && p.RangeIData(4 * k - 3) == r) {
      const int32_t code = p.RangeIData(4 * k - 1);
      return code == 4 ? -1 : code;
    }
  }
  return u_.Rowt(r);
}

// The range record of each row that the identical-row reduction combined.
bool DualRepair::index_ranges() {
  const int32_t num = tmi_.TPI->NumRange;
  if (num == 0) return true;
  allocate_int(tmi_, tpi::RangeOfRow, std::max(ncon_, 1));
  if (tmi_.StopLevel != 0) return false;
  ranges_ = true;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  for (int32_t r = 1; r <= ncon_; ++r) p.RangeOfRow(r) = 0;
  for (int32_t k = 1; k <= num; ++k) {
    p.RangeOfRow(p.RangeIData(4 * k - 3)) = k;
    p.RangeOfRow(p.RangeIData(4 * k - 2)) = k;
  }
  return true;
}

// The log of one repair, allocated once for the run at its first defect.
bool DualRepair::allocate_log() {
  if (log_) return true;
  allocate_int(tmi_, tpi::RepairLogEntry, kLogSize);
  if (tmi_.StopLevel != 0) return false;
  allocate_rvec(tmi_, tpi::RepairLogValue, kLogSize);
  log_ = true;  // freed with the entries even when this one failed
  return tmi_.StopLevel == 0;
}

DualRepair::~DualRepair() {
  if (ranges_) deallocate_int(tmi_, tpi::RangeOfRow, false);
  if (log_) {
    deallocate_int(tmi_, tpi::RepairLogEntry, false);
    deallocate_rvec(tmi_, tpi::RepairLogValue, false);
  }
}

// Value, bounds and closeness tolerance of entry k: a slack's value is the
// right-hand side less the row value, its bounds those of the host's row
// type, close to a limit within the larger of the row and the bound
// tolerance times the row's size (a row the presolve turned into a bound
// binds where the bound, loosened by its rounding, does).
void DualRepair::place(int32_t k, double& x, double& lo, double& up,
                       double& tol) const {
  lo = u_.Xmin(k);
  up = u_.Xmax(k);
  if (k <= nvar_) {
    x = u_.Xusr(k);
    tol = tmi_.RTBND1;
    return;
  }
  const int32_t r = k - nvar_;
  x = u_.Rhsv(r) - u_.Gres(r);
  charge(u_.Stlr(r + 1) - u_.Stlr(r));
  tol = row_tol_ * rowsize_at(tmi_, r, x);
  const double inf = tmi_.RTMAXV;
  switch (host_type(r)) {
    case 0: lo = up = 0.0; break;
    case 1: lo = -inf; up = 0.0; break;
    case 2: lo = 0.0; up = inf; break;
    case 3: lo = -inf; up = inf; break;
    default: break;
  }
}

// The scale a reduced cost is measured against: its objective term and the
// row terms it is the sum of (at least 1).
double DualRepair::term_size(int32_t k) const {
  if (k > nvar_) return std::max(1.0, std::fabs(u_.Xmrg(k)));
  charge(u_.Stcl(k + 1) - u_.Stcl(k));
  double s = std::fabs(define_objective_in_u(tmi_, k));
  for (int32_t e = u_.Stcl(k); e < u_.Stcl(k + 1); ++e)
    s += std::fabs(u_.RJac(u_.JpC2R(e)) * u_.Xmrg(nvar_ + u_.Rnum(e)));
  return std::max(1.0, s);
}

// Whether entry k is fixed, at its lower and at its upper bound.
void DualRepair::at_bounds(int32_t k, bool& fixed, bool& at_lo,
                           bool& at_up) const {
  double x = 0.0, lo = 0.0, up = 0.0, tol = 0.0;
  place(k, x, lo, up, tol);
  fixed = lo == up;
  at_lo = k <= nvar_ ? isclose(x, lo, tol) : std::fabs(x - lo) <= tol;
  at_up = k <= nvar_ ? isclose(x, up, tol) : std::fabs(x - up) <= tol;
}

// Whether entry k satisfies its sign condition: 0 between its bounds, not
// negative at its lower bound only, not positive at its upper bound only,
// anything when fixed.
bool DualRepair::holds(int32_t k) const {
  if (k == obj_var_ || (k > nvar_ && host_type(k - nvar_) < 0)) return true;
  bool fixed = false, at_lo = false, at_up = false;
  at_bounds(k, fixed, at_lo, at_up);
  if (fixed || (at_lo && at_up)) return true;
  const double d = reduced(k);
  const double eps = tol_ * term_size(k);
  if (at_lo) return d >= -eps;
  if (at_up) return d <= eps;
  return std::fabs(d) <= eps;
}

// Row move with every changed marginal saved first; false (and nothing
// changed) when the log cannot hold the row or the row holds the objective
// variable (its multiplier defines the objective).
bool DualRepair::move(int32_t r, double delta) {
  const int32_t first = u_.Stlr(r), last = u_.Stlr(r + 1) - 1;
  if (nlog_ + (last - first + 2) > kLogSize || work_left_ <= 0) return false;
  charge(last - first + 1);
  for (int32_t e = first; obj_var_ > 0 && e <= last; ++e)
    if (u_.Rcnu(e) == obj_var_) return false;
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  auto save = [&](int32_t k) {
    ++nlog_;
    p.RepairLogEntry(nlog_) = k;
    p.RepairLogValue(nlog_) = u_.Xmrg(k);
  };
  save(nvar_ + r);
  u_.Xmrg(nvar_ + r) += delta;
  for (int32_t e = first; e <= last; ++e) {
    const int32_t c = u_.Rcnu(e);
    save(c);
    u_.Xmrg(c) -= delta * u_.RJac(e);
  }
  ++moves_;
  return true;
}

void DualRepair::rollback(int32_t mark) {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  for (; nlog_ > mark; --nlog_)
    u_.Xmrg(p.RepairLogEntry(nlog_)) = p.RepairLogValue(nlog_);
}

bool DualRepair::in_chain(int32_t r) const {
  for (int32_t d = 0; d < depth_; ++d)
    if (chain_[static_cast<size_t>(d)] == r) return true;
  return false;
}

// After a move on row r: its slack must hold, and every column of the row
// that no longer holds is repaired in turn through other rows.
bool DualRepair::settle_row(int32_t r, int32_t depth) {
  if (!holds(nvar_ + r)) return false;
  chain_[static_cast<size_t>(depth_++)] = r;
  bool ok = true;
  for (int32_t e = u_.Stlr(r); ok && e < u_.Stlr(r + 1); ++e) {
    const int32_t c = u_.Rcnu(e);
    if (!holds(c)) ok = fix(c, depth + 1);
  }
  --depth_;
  return ok;
}

// Repair entry k: its reduced cost goes to 0 through one row of it (a slack
// through its own row), tried in turn until one whose consequences can all
// be repaired is found; everything is put back where none is.
bool DualRepair::fix(int32_t k, int32_t depth) {
  if (depth > kMaxDepth || moves_ >= kMaxMoves) return false;
  const double d = reduced(k);
  if (!std::isfinite(d)) return false;
  if (k > nvar_) {
    const int32_t r = k - nvar_;
    if (in_chain(r) || host_type(r) < 0) return false;
    const int32_t mark = nlog_;
    if (!move(r, -u_.Xmrg(k))) return false;
    if (settle_row(r, depth)) return true;
    rollback(mark);
    return false;
  }
  double amax = 0.0;
  charge(u_.Stcl(k + 1) - u_.Stcl(k));
  for (int32_t e = u_.Stcl(k); e < u_.Stcl(k + 1); ++e)
    amax = std::max(amax, std::fabs(u_.RJac(u_.JpC2R(e))));
  // First the rows where the move leaves nothing to repair, then the others.
  for (int32_t pass = 0; pass < 2; ++pass) {
    charge(u_.Stcl(k + 1) - u_.Stcl(k));
    for (int32_t e = u_.Stcl(k); e < u_.Stcl(k + 1); ++e) {
      const int32_t r = u_.Rnum(e);
      const double a = u_.RJac(u_.JpC2R(e));
      if (host_type(r) < 0 || in_chain(r) || !(std::fabs(a) > 1e-8 * amax))
        continue;
      const int32_t mark = nlog_;
      if (!move(r, d / a)) continue;
      bool clean = holds(nvar_ + r);
      for (int32_t f = u_.Stlr(r); clean && f < u_.Stlr(r + 1); ++f)
        clean = holds(u_.Rcnu(f));
      if (clean) return true;
      if (pass == 1 && settle_row(r, depth)) return true;
      rollback(mark);
      if (moves_ >= kMaxMoves) return false;
    }
  }
  return false;
}

// Statuses of the entries a repair changed, from their new marginals: a
// column between its bounds with no reduced cost is basic (superbasic when
// it was one already), one at a bound takes that bound's status, a row
// takes the status its marginal gives and is basic when it has none and
// does not bind.
void DualRepair::statuses(int32_t from) {
  for (int32_t n = from + 1; n <= nlog_; ++n) {
    const int32_t k = tmi_.TPI_F->RepairLogEntry(n);
    bool fixed = false, at_lo = false, at_up = false;
    at_bounds(k, fixed, at_lo, at_up);
    const double d = reduced(k);
    const double eps = tol_ * term_size(k);
    int32_t& b = u_.Basc(k);
    if (fixed && k > nvar_) {
      // An equality row lies at its limits whatever its marginal.
      b = u_.Xmrg(k) < 0.0 ? 1 : 0;
    } else if (fixed) {
      define_basc_for_slack(tmi_, k);
    } else if (at_lo && d > eps) {
      b = k <= nvar_ ? 0 : 1;
    } else if (at_up && d < -eps) {
      b = k <= nvar_ ? 1 : 0;
    } else if (std::fabs(d) <= eps && !at_lo && !at_up) {
      if (b != 3 || k > nvar_) b = 2;
    }
  }
}

void DualRepair::run() {
  if (!index_ranges()) return;
  if (tmi_.LOWRIT >= 1)
    doc_free(tmi_, {"Dual repair: NumVar=", nvar_, " NumCon=", ncon_});
  int32_t repaired = 0, failed = 0;
  for (int32_t k = 1; k <= nvar_ + ncon_ && work_left_ > 0; ++k) {
    if (holds(k)) continue;
    if (!allocate_log()) return;
    nlog_ = 0;
    depth_ = 0;
    moves_ = 0;
    if (fix(k, 0)) {
      ++repaired;
      statuses(0);
      if (tmi_.LOWRIT >= 2)
        doc_free(tmi_, {"Dual repair: entry", k, " repaired with", nlog_,
                        " marginals changed."});
    } else {
      rollback(0);
      ++failed;
      if (tmi_.LOWRIT >= 2)
        doc_free(tmi_, {"Dual repair: entry", k, " left as it is."});
    }
  }
  if (tmi_.LOWRIT >= 1)
    doc_free(tmi_, {"Dual repair: repaired=", repaired, " left=", failed});
}

}  // namespace

void repair_duals(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tum.NegDir == 0 || tmi.Opt_Phase != 2) return;
  // Only the marginals the presolve's undo formed: a run whose presolve
  // took nothing out and derived no bound delivers the solve's own.
  if (tpi.NumPreAction == 0 && tpi.NumPostAction == 0 &&
      tpi.NumRowOrder == 0 && tpi.NumRange == 0)
    return;
  if (tum.ModSta != 1 && tum.ModSta != 2) return;
  if (tmi.StopLevel != 0) return;
  DualRepair(tmi).run();
}

}  // namespace talvex
