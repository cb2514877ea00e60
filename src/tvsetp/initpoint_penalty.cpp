// Start values of the penalty and minimax variables of a full model: every
// penalty row gets a basic variable that satisfies it, then the residuals
// are counted and the basis is factorized once.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "intusr/actions.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/initpoint_internal.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {


namespace {

constexpr int kUnexpectedAction = 9555;

// The kind name without its trailing blanks.
std::string_view trimmed_kind(int32_t kind) {
  std::string_view s =
      kind >= 1 && kind <= kNumPostActionKinds ? postaction_text[kind] : "";
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

class PenaltyStart {
 public:
  explicit PenaltyStart(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F) {}

  void run();
  // The count of the residuals, the first factorization, the result line.
  void factorize();

 private:
  bool refresh();
  // Column col made basic in row `row` by update_var; a zero element
  // cannot move it, and the row's slack stays basic instead.
  void move_column(int32_t row, int32_t col);
  // The share t in [0, 1] of a move delta of column col that keeps the
  // start values admissible: the column, the residuals of its rows other
  // than skip, and the slacks of its rows low..high, which take their rows'
  // changes, stay within VarLimitLow in user units.
  double admissible(int32_t col, double delta, int32_t skip, int32_t low,
                    int32_t high) const;
  // Whether every user row in which column col is nonlinear takes the
  // value x of the column, evaluating without an error and within
  // LIM_VARIABLE: a nonlinear term can pass the limit where the linear
  // test above sees no danger. The column keeps its value.
  bool rows_take(int32_t col, double x);
  void penalty_pair(int32_t row, int32_t col1, int32_t col2);
  void minimax(int32_t kind, int32_t row, int32_t col, int32_t m);
  void make_slack_basic(int32_t row) {
    f_.Basc(tim_.NumCol + row) = 2;
    f_.Rwcl(row) = tim_.NumCol + row;
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  int32_t from_ = 0;
};

bool PenaltyStart::refresh() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t count = tim_.NumRow - from_ + 1;
  if (tmi.LOINIM >= 1) doc_free(tmi, {"Call Update_Residuals with Ifrom=", from_});
  // The user rows of the stale rows, in row order, from position From.
  IView list;
  list.set(f_.Rnto.at(from_), count);
  // Only a stop raised by the evaluations ends the step: an internal error
  // of an earlier action lets the remaining actions run.
  const int32_t level = tmi.StopLevel;
  // The initial-point adjustment may have moved columns that defined
  // variables follow (the user point is then stale): the rows are
  // evaluated where the internal point is.
  update_xusr(tmi);
  if (tmi.StopLevel > level) return false;
  residual_usr(tmi, list, count, 1);
  if (tmi.StopLevel > level) return false;
  const RView ugres = tmi.TUM_F->Gres;
  for (int32_t k = from_; k <= tim_.NumRow; ++k)
    f_.Gres(k) = ugres(f_.Rnto(k)) / f_.Cscl(tim_.NumCol + k);
  deriv_usr(tmi, list, count);
  if (tmi.StopLevel > level) return false;
  deriv_usr2int(tmi, list, count);
  if (tmi.StopLevel > level) return false;
  from_ = tim_.NumRow + 1;
  return true;
}

// Largest t in [0, 1] that keeps q0 + t dq inside [lo, hi] (0 when q0 is
// beyond the end it moves to).
double share_inside(double q0, double dq, double lo, double hi) {
  if (dq == 0.0) return 1.0;
  const double room = (dq > 0.0 ? hi - q0 : lo - q0) / dq;
  return std::min(1.0, std::max(0.0, room));
}

double PenaltyStart::admissible(int32_t col, double delta, int32_t skip,
                                int32_t low, int32_t high) const {
  const double limit = tmi_.VarLimitLow;
  const double l = limit / f_.Cscl(col);
  double t = share_inside(f_.XSol(col), delta, std::max(f_.Xmin(col), -l),
                          std::min(f_.Xmax(col), l));
  for (int32_t k = f_.Stcl(col); k < f_.Stcl(col + 1); ++k) {
    const int32_t r = f_.Rnum(k);
    if (r == skip) continue;
    const int32_t s = tim_.NumCol + r;
    const double ls = limit / f_.Cscl(s);
    const double dq = delta * f_.Jace(k);
    if (r >= low && r <= high) {
      // The slack becomes XSol(s) - q (clamped to its bounds).
      const double x = f_.XSol(s);
      t = std::min(t, share_inside(f_.Gres(r), dq, x - ls, x + ls));
    } else {
      t = std::min(t, share_inside(f_.Gres(r), dq, -ls, ls));
    }
  }
  return t;
}

bool PenaltyStart::rows_take(int32_t col, double x) {
  return column_rows_take(tmi_, col, x, 1, 0, true);
}

void PenaltyStart::move_column(int32_t row, int32_t col) {
  const double a = jacval(tmi_, row, col);
  if (a == 0.0) {
    if (col <= tim_.NumCol) f_.Basc(col) = 0;
    make_slack_basic(row);
    return;
  }
  if (col > tim_.NumCol) {
    update_var(tmi_, row, col, from_);
    return;
  }
  // The move stops where it would take one of the column's other rows past
  // LIM_VARIABLE, as it stops at a bound.
  const double x = f_.XSol(col);
  const double target =
      std::min(std::max(x - f_.Gres(row) / a, f_.Xmin(col)), f_.Xmax(col));
  double stop = x + admissible(col, target - x, row, 1, 0) * (target - x);
  if (!rows_take(col, stop)) stop = x;
  update_var(tmi_, row, col, from_, std::min(x, stop), std::max(x, stop));
}

void PenaltyStart::penalty_pair(int32_t row, int32_t col1, int32_t col2) {
  const double jac = jacval(tmi_, row, col1);
  const double x =
      jac == 0.0 ? f_.Xmax(col1) + 1.0 : f_.XSol(col1) - f_.Gres(row) / jac;
  // The first deviation column takes the row unless it would leave its
  // bounds, or take another row past LIM_VARIABLE (or cannot move it at
  // all).
  if (jac == 0.0 || x < f_.Xmin(col1) || x > f_.Xmax(col1) ||
      admissible(col1, x - f_.XSol(col1), row, 1, 0) < 1.0 ||
      !rows_take(col1, x)) {
    move_column(row, col2);
    f_.Basc(col1) = 0;
  } else {
    move_column(row, col1);
    f_.Basc(col2) = 0;
  }
}

void PenaltyStart::minimax(int32_t kind, int32_t row, int32_t col, int32_t m) {
  Talvex_Model_Info& tmi = tmi_;
  const bool up = kind == 7;
  const int32_t low = row - m;
  double best = up ? f_.Xmin(col) : f_.Xmax(col);
  int32_t crit = 0;
  for (int32_t k = f_.Stcl(col); k < f_.Stcl(col + 1); ++k) {
    const int32_t r = f_.Rnum(k);
    if (r < low || r > row || f_.Jace(k) == 0.0) continue;
    const double v = f_.XSol(col) - f_.Gres(r) / f_.Jace(k);
    if (up ? v > best : v < best) {
      best = v;
      crit = r;
    }
  }
  const bool finite =
      up ? !lower_unbounded(tmi, col) : !upper_unbounded(tmi, col);
  // Without a critical row the column goes to its start bound, and stays
  // where it is when that bound is infinite: the rows follow its real move.
  if (crit == 0 && !finite) best = f_.XSol(col);
  // A move that would take a row or a slack of the group past LIM_VARIABLE
  // is not made: the column stays where it is, basic in no row, and the
  // group's slacks take their rows (the critical row keeps its residual).
  if (admissible(col, best - f_.XSol(col), 0, low, row) < 1.0 ||
      !rows_take(col, best)) {
    best = f_.XSol(col);
    crit = 0;
  }
  const double delta = best - f_.XSol(col);
  if (tmi.LOINIM >= 2) {
    doc_free(tmi, {"Updating variable", i2ucol(tmi, col), " with Delx=", delta,
              " to Xbnd=", best});
    doc_free(tmi, {"Critical Internal Row=", crit, " and User row=",
              crit > 0 ? i2urow(tmi, crit) : 0});
  }
  for (int32_t k = f_.Stcl(col); k < f_.Stcl(col + 1); ++k) {
    const int32_t r = f_.Rnum(k);
    if (r < low || r > row) {
      from_ = std::min(from_, r);
      continue;
    }
    const int32_t s = tim_.NumCol + r;
    const double g_old = f_.Gres(r), s_old = f_.XSol(s);
    // The slack takes the row's change within its bounds; the part beyond
    // them (a row moved past LIM_VARIABLE) stays a residual, so that the
    // slack, the residual and the host's row agree.
    const double want = s_old - (g_old + delta * f_.Jace(k));
    f_.XSol(s) = std::max(f_.Xmin(s), std::min(f_.Xmax(s), want));
    f_.Gres(r) = f_.XSol(s) - want;
    tmi.TUM_F->Xusr(i2ucol(tmi, s)) = f_.XSol(s) * f_.Cscl(s);
    if (tmi.LOINIM >= 2) {
      doc_free(tmi, {"Irow=", r, " Gres(old)=", g_old,
                     " and Gres(New)=", f_.Gres(r)});
      doc_free(tmi, {"Slack(old)=", s_old, " and slack(new)", f_.XSol(s)});
    }
    f_.Basc(s) = 2;
    f_.Rwcl(r) = s;
  }
  if (crit == 0) {
    // The rows were updated as if the variable stood at its start bound:
    // put it there.
    if (delta != 0.0) {
      f_.XSol(col) = best;
      tmi.TUM_F->Xusr(i2ucol(tmi, col)) = best * f_.Cscl(col);
    }
    f_.Basc(col) = 0;
    if (tmi.LOINIM >= 1) doc_free(tmi, {"Variable", col, " marked NonBasic"});
    return;
  }
  f_.XSol(col) = best;
  tmi.TUM_F->Xusr(i2ucol(tmi, col)) = best * f_.Cscl(col);
  f_.Basc(col) = 2;
  f_.Basc(tim_.NumCol + crit) = 0;
  f_.Rwcl(crit) = col;
  f_.Gres(crit) = 0.0;
}

void PenaltyStart::run() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const bool timing = tmi.LOINVL >= 1 || tmi.LOTRIA >= 1;
  const double start = timing ? tvclck(tmi) : 0.0;
  const int32_t first_row = tim_.NumRow - tim_.NumPenRow + 1;
  // The user row of every internal row: a minimax variable can make rows
  // before the penalty part stale, and the refresh evaluates from there.
  for (int32_t i = 1; i <= tim_.NumRow; ++i) f_.Rnto(i) = i2urow(tmi, i);
  if (tmi.StopLevel != 0) return;

  int32_t row = first_row - 1;
  int32_t col = tim_.NumCol - tim_.NumPenCol;
  from_ = row + 1;
  if (tmi.LOINIM >= 1) {
    doc_free(tmi, {"Adjust_Penalties: Internal rows from=", row + 1, " to=",
              tim_.NumRow});
    doc_free(tmi, {"               internal columns from=", col + 1, " to=",
              tim_.NumCol, " are processed"});
  }
  // Integer data of the penalty actions, read from their end backwards.
  int32_t idata = 0;
  for (int32_t a = 1; a <= tpi.TotPostAction; ++a) {
    const int32_t kind = pf.PstActionList(a);
    if (kind >= 1 && kind <= kNumPostActionKinds) idata += numpostidata[kind];
  }
  for (int32_t a = tpi.TotPostAction; a > tpi.NumPostAction; --a) {
    const int32_t kind = pf.PstActionList(a);
    ++row;
    if (from_ <= row && !refresh()) return;
    const int32_t ni =
        kind >= 1 && kind <= kNumPostActionKinds ? numpostidata[kind] : 0;
    if (tmi.LOINIM >= 1)
      doc_free(tmi, {"PostAction=", trimmed_kind(kind), " User row=",
                i2urow(tmi, row), " User column=",
                col < tim_.NumCol ? i2ucol(tmi, col + 1) : 0});
    switch (kind) {
      case 1:
      case 4:
        ++col;
        f_.Basc(tim_.NumCol + row) = 0;
        move_column(row, col);
        break;
      case 5:
      case 6: {
        const int32_t col1 = col + 1;
        const int32_t col2 = kind == 5 ? col + 2 : tim_.NumCol + row;
        col += kind == 5 ? 2 : 1;
        f_.Basc(tim_.NumCol + row) = 0;
        penalty_pair(row, col1, col2);
        break;
      }
      case 7:
      case 9:
        ++col;
        minimax(kind, row, col, pf.PstActionIData(idata - ni + 1));
        break;
      case 8:
      case 10:
        break;
      default:
        doc_free(tmi, {"Fatal Error. Unexpected PostActionType in "
                  "Adjust_Penalties=",
                  kind});
        tvsyse(tmi, kUnexpectedAction, true);
        break;
    }
    idata -= ni;
  }
  if (timing)
    doc_fmt(tmi, "('Time in Adjust_Penalties:',f8.3,1x,'Seconds')",
                       {tvclck(tmi) - start});
}

void PenaltyStart::factorize() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.StopLevel != 0) return;
  sumresid_int(tmi);
  screenheader(tmi);
  initializergfr(tmi);
  tim_.InvertMode = 1;
  inversion(tmi);
  fmt_work(tmi, "(20X,1P,E18.10,' (After adjusting penalty variables)')",
           {tim_.Res_AbsSum});
  tv2sdoc(tmi, 1);
}

}  // namespace

void adjust_penalty_rows(Talvex_Model_Info& tmi) {
  if (tmi.TIM->NumPenRow <= 0) return;
  PenaltyStart(tmi).run();
}

void adjust_penalties(Talvex_Model_Info& tmi) {
  if (tmi.TIM->NumPenRow <= 0) return;
  PenaltyStart step(tmi);
  step.run();
  step.factorize();
  // A move stopped before the limit leaves its row a residual: beyond the
  // largest feasibility tolerance the point is not feasible, and phase 0 is
  // not skipped.
  if (tmi.StopLevel == 0 && tmi.IntStat == 20 &&
      tmi.TIM->Res_AbsMax > tmi.RTNWMA)
    tmi.IntStat = 18;
}

}  // namespace talvex
