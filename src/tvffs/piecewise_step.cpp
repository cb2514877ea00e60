// The step of the classic phase 0: a walk along the Newton direction over
// the breakpoints of the linear model of the sum of absolute infeasibilities
// (basic variables stopping at bounds, rows crossing zero), and the swap of
// a large slack when the slack rows make the step useless.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "matrix/solves.h"
#include "tvffs/breakpoints.h"
#include "tvffs/tvffs.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kSqrtEps = 1.4901161193847656e-8;  // 2^-26

double sign_of(double v) { return breakpoint_sign(v, 0.0); }

// The row's share of the slope of the sum, by the sign s of its model.
double contribution(double dgrs, double s) {
  return s > 0.0 ? dgrs : s < 0.0 ? -dgrs : std::abs(dgrs);
}

// Holds the state of one step computation and works directly on the arrays of the model, so
// results are left there rather than returned. An object serves a single run(): the slopes start
// at zero here and run() only adds to them.
class PiecewiseStep {
 public:
  PiecewiseStep(Talvex_Model_Info& tmi, bool same_point)
      : tmi_(tmi),
        tim_(*tmi.TIM),
        f_(*tmi.TIM_F),
        bnd_(*tmi.BND),
        b_(*tmi.BND_F),
        same_point_(same_point),
        square_(tmi.LSSQRS != 0),
        n_(tim_.NumCol),
        m_(tim_.NumRow) {}

  void run();

 private:
  // In the square case every row counts as a residual row, whatever SlackStatus holds.
  bool slack_row(int32_t r) const {
    return !square_ && f_.SlackStatus(r) != 0;
  }
  // Returns a reference, so callers can add to the slope sum the row belongs to: slr_ for slack
  // rows, ssr_ for residual rows.
  double& slope(int32_t r) { return slack_row(r) ? slr_ : ssr_; }
  void line(std::initializer_list<FmtArg> items) {
    free_work(tmi_, items);
    tv2doc(tmi_, 1);
  }
  void line_fmt(const char* format, std::initializer_list<FmtArg> items) {
    fmt_work(tmi_, format, items);
    tv2doc(tmi_, 1);
  }
  void start_bounds();
  void row_event();
  void column_run();
  bool search();  // true: the full step was reached
  void slope_stop();
  void full_step();
  void set_critical();
  void addlargeslack();
  void cleanup();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  Talvex_Bending_Info& bnd_;
  Talvex_Bending_Info_F& b_;
  const bool same_point_;
  const bool square_;
  const int32_t n_, m_;
  double start_ = 0.0;
  // ssr_ and slr_ are the current slopes of the residual rows and of the slack rows. sum0_ is
  // their combined value at step zero, with slr_ counted only when positive, and r_ is the
  // residual sum that all thresholds scale with.
  double ssr_ = 0.0, slr_ = 0.0, sum0_ = 0.0, r_ = 0.0;
  // saved_dir_ keeps the direction of the critical variable, because start_bounds() zeroes its
  // Tangent entry and set_critical() has to put it back.
  double thetao_ = 0.0, dxmax_ = 0.0, max_term_ = 0.0, saved_dir_ = 0.0;
  int32_t ncyclr_ = 0, ncyclc_ = 0, jc_ = 1;
  // Set once a variable met during the walk has a larger |direction| than the one start_bounds()
  // recorded; slope_stop() then does not reset the step to zero.
  bool dxmxnw_ = false;
};

// Steps 1 to 3: the row models and the basic variables that leave a bound
// at once (they stop there; their rows' slopes change).
void PiecewiseStep::start_bounds() {
  const int32_t nup = tim_.NumNzUpCol;
  for (int32_t r = 1; r <= m_; ++r) {
    b_.Dgrs(r) = 0.0;
    // Written back into Gres itself, so later uses see an exact zero. Such a row starts with slope
    // 0 and sign 0 and adds nothing to the sum.
    if (std::abs(f_.Gres(r)) <= tmi_.RTMINA) f_.Gres(r) = 0.0;
    if (slack_row(r)) {
      b_.Dgrs(r) = f_.Tangent(n_ + r);
      b_.Gbas(r) = f_.XSol(n_ + r);
    } else {
      // The full Newton step removes the residual in the linear model: Gres = 4 gives 4 - 4t,
      // which reaches zero at t = 1.
      b_.Dgrs(r) = -f_.Gres(r);
      b_.Gbas(r) = f_.Gres(r);
    }
  }
  tim_.CritIndx_Basic = 0;
  int32_t count = 0;
  for (int32_t k = 1; k <= nup; ++k) {
    const int32_t r = f_.HelpI(k), nb = f_.Rwcl(r);
    const double x = f_.XSol(nb), d = f_.Tangent(nb);
    // Exact comparison is meant: only a variable sitting precisely on its bound and pointing
    // outward stops here. One strictly inside its bounds is left for the walk in search().
    const bool leaves = (x == f_.Xmin(nb) && x + d < f_.Xmin(nb)) ||
                        (x == f_.Xmax(nb) && x + d > f_.Xmax(nb));
    if (!leaves) continue;
    ++count;
    if (nb > n_) {
      const int32_t q = nb - n_;
      b_.Dgrs(q) += slack_row(q) ? d : -d;
    } else {
      for (int32_t p = f_.Stcl(nb); p < f_.Stcl(nb + 1); ++p) {
        const int32_t q = f_.Rnum(p);
        const double term = f_.Jace(p) * d;
        if (slack_row(q)) {
          // The slack takes over the movement the stopped column no longer supplies, hence the
          // opposite sign to the residual rows. Its Tangent entry must follow Dgrs, since
          // addlargeslack() reads the slack's direction from there.
          b_.Dgrs(q) += term;
          f_.Tangent(n_ + q) = b_.Dgrs(q);
        } else {
          b_.Dgrs(q) -= term;
          // The critical candidate is the variable with the largest single term |Jace * d| in a
          // residual row, so dxmax_ is the direction of that variable and not necessarily the
          // largest direction among those stopped.
          if (std::abs(term) > max_term_) {
            max_term_ = std::abs(term);
            dxmax_ = std::abs(d);
            saved_dir_ = d;
            tim_.CritIndx_Basic = f_.Rotn(r);
            tim_.CritVal_Column = x;
          }
        }
      }
    }
    // Cleared only after the loop over the column, which still uses d for its rows; from here on
    // the variable stays at its bound.
    f_.Tangent(nb) = 0.0;
  }
  if (tmi_.LOSTPM >= 1) {
    line({"Tvmxs0: Number of variables exceeding bounds immediately=", count});
    if (tim_.CritIndx_Basic != 0)
      line({"Dxmax=", dxmax_, " and Max_Term=", max_term_, " in column",
            f_.Cbto(tim_.CritIndx_Basic)});
  }
}

// The row at the top crosses zero: its slope share turns over.
void PiecewiseStep::row_event() {
  const int32_t r = b_.Crir(1);
  ++ncyclr_;
  if (tmi_.LOSTPM >= 2) {
    line({"Critical row=", r, " with Gbas=", b_.Gbas(r)});
    line({"    Dgrs=", b_.Dgrs(r), " and SlackStatus=",
          square_ ? 0 : f_.SlackStatus(r)});
    line({"    Gsgn=", b_.Gsgn(r)});
  }
  // A row moving toward zero contributes -|Dgrs| and afterwards +|Dgrs|, so the change is twice
  // the size. With Gbas = 3 and Dgrs = -6 the share goes from -6 to 6 at t = 0.5, a change of 12.
  slope(r) += 2.0 * std::abs(b_.Dgrs(r));
  pass_top_row(tmi_);
  if (tmi_.LOSTPM >= 1)
    line_fmt("('SSR=',1p,e20.12,' SLR   =',1p,e20.12,' Updt(R). Step=',1p,"
             "e13.6)",
             {ssr_, slr_, thetao_});
}

// Every column breakpoint at the current step: the variable stops at its
// bound and bends the models of its rows; then the rows are re-keyed.
void PiecewiseStep::column_run() {
  const double step = tim_.StepMax_Column;
  const int32_t j0 = jc_;
  // Applies fn to each row of a column with its coefficient; a slack has a single row, with
  // coefficient 1, and no entries in Stcl.
  auto touch = [&](int32_t nb, auto&& fn) {
    if (nb > n_) {
      fn(nb - n_, 1.0);
      return;
    }
    for (int32_t p = f_.Stcl(nb); p < f_.Stcl(nb + 1); ++p)
      fn(f_.Rnum(p), f_.Jace(p));
  };
  do {
    if (jc_ > j0 && tmi_.LOSTPM >= 2)
      line({"Same steplength is critical again."});
    ++ncyclc_;
    const int32_t p = b_.Cric(jc_), nb = f_.Cbto(p);
    const double d = f_.Tangent(nb);
    // A variable with a larger direction replaces the current critical one, including a candidate
    // from start_bounds(). The sign of d tells which bound it hits: lower for negative, upper
    // otherwise.
    if (std::abs(d) > dxmax_) {
      saved_dir_ = d;
      dxmxnw_ = true;
      tim_.CritIndx_Basic = p;
      tim_.CritVal_Column = d < 0.0 ? f_.Xmin(nb) : f_.Xmax(nb);
      dxmax_ = std::abs(d);
    }
    ++jc_;
    if (tmi_.LOSTPM >= 2) {
      line({"Removing the influence from col", nb, " with xsol=", f_.XSol(nb)});
      if (nb > n_)
        line({"  Tangent=", d, " and 1 element (slack)."});
      else
        line({"  Tangent=", d, " and", f_.Stcl(nb + 1) - f_.Stcl(nb),
              " elements."});
    }
    touch(nb, [&](int32_t q, double jac) {
      if (tmi_.LOSTPM >= 2) {
        line({"Irow=", q, " Before: Jac=", jac});
        line({"Gbas =", b_.Gbas(q), " Dgrs =", b_.Dgrs(q)});
        line({"Ddgrs=", -jac * d, " Ndgrs=", b_.Dgrs(q) - jac * d});
        line({"Gsgn =", b_.Gsgn(q)});
      }
      // bend_row returns the change in the row's slope share, which goes to the sum that the row
      // belongs to.
      slope(q) += bend_row(tmi_, q, jac, d, step);
      if (tmi_.LOSTPM >= 2) {
        line({"Gbas=", b_.Gbas(q), " Dgrs =", b_.Dgrs(q)});
        line({"SSR =", ssr_, " SLR  =", slr_});
      }
    });
    if (tmi_.LOSTPM >= 1)
      line_fmt("('SSR=',1p,e20.12,' SLR   =',1p,e20.12,' Updt(C). Step=',1p,"
               "e13.6)",
               {ssr_, slr_, thetao_});
  } while (jc_ <= bnd_.LKTHEC && b_.Thec(jc_) == step);
  // Re-keying waits until every column of this step has been applied, because one row may be bent
  // by several of them and its next crossing depends on the final slope.
  for (int32_t j = j0; j < jc_; ++j)
    touch(f_.Cbto(b_.Cric(j)), [&](int32_t q, double) { rekey_row(tmi_, q); });
}

// Passes over the breakpoints until the slope of the sum is no longer
// clearly negative (false) or the full step is reached (true).
bool PiecewiseStep::search() {
  column_breakpoints(tmi_);
  build_row_heap(tmi_, 0.0);
  thetao_ = 0.0;
  tim_.EDRes_AbsSum = 0.0;
  jc_ = 1;
  ncyclr_ = ncyclc_ = 0;
  dxmxnw_ = false;
  // The walk ends before the slope reaches zero: for r_ = 100 it stops once the slope is -0.5 or
  // higher in the square case, and -5 or higher otherwise.
  const double stop = square_ ? -0.005 * r_ : -0.05 * r_;
  for (;;) {
    if (tmi_.LOSTPM >= 2)
      line({"Starting new loop. Thetao=", thetao_, " Ther=",
            bnd_.LKTHER >= 1 ? b_.Ther(1) : kNoCrossing, " LKTHER=",
            bnd_.LKTHER});
    if (tmi_.LOSTPM >= 1) check_row_heap(tmi_);
    // With no column breakpoint left the candidate is the full step 1.0. A row is taken only when
    // strictly earlier, so a tie goes to the column or to the full step; a lone row with Gres = 4
    // crosses at 1 and the walk simply ends there.
    double theta = jc_ <= bnd_.LKTHEC ? b_.Thec(jc_) : 1.0;
    const bool row = bnd_.LKTHER >= 1 && b_.Ther(1) < theta;
    if (row) theta = b_.Ther(1);
    const double prev = thetao_;
    tim_.StepMax_Column = theta;
    // Integrates the predicted change piece by piece, so it must use the slope valid before this
    // breakpoint is applied. A slope of -10 up to 0.5 gives -5. Only residual rows count here.
    tim_.EDRes_AbsSum += (theta - thetao_) * ssr_;
    thetao_ = theta;
    if (tmi_.LOSTPM >= 2) {
      line({"Jcrc=", jc_, " Jcrr=", row ? 1 : 0, " Theta=", theta});
      line({"Incremental step", theta - prev, " and EDRes_AbsSum=",
            tim_.EDRes_AbsSum});
    }
    if (row) {
      row_event();
    } else if (jc_ > bnd_.LKTHEC) {
      return true;
    } else {
      column_run();
    }
    // Slack rows can only make this test stricter, as a negative slr_ counts as zero. The negated
    // comparison also ends the walk if a slope has become NaN.
    if (!(ssr_ + std::max(slr_, 0.0) < stop)) return false;
  }
}

// Turns the basis position into a column number and restores the direction that start_bounds() may
// have cleared. Position 0 means that no variable is critical.
void PiecewiseStep::set_critical() {
  if (tim_.CritIndx_Basic == 0) {
    tim_.Critical_Column = 0;
    return;
  }
  tim_.Critical_Column = f_.Cbto(tim_.CritIndx_Basic);
  f_.Tangent(tim_.Critical_Column) = saved_dir_;
}

void PiecewiseStep::full_step() {
  tim_.StepMax_Column = 1.0;
  // When the model predicts that at least 75% of the residual sum disappears, no critical variable
  // is reported. For r_ = 10 that means a predicted change of -7.5 or lower.
  if (tim_.EDRes_AbsSum <= -0.75 * r_) {
    tim_.CritIndx_Basic = 0;
    tim_.Critical_Column = 0;
  } else {
    set_critical();
  }
  if (tmi_.LOSTPM >= 1)
    line({"At exit from Tvmxs0. Critical_Column=", tim_.Critical_Column,
          " CritIndx_Basic=", tim_.CritIndx_Basic, " and StepMax_Column=",
          tim_.StepMax_Column});
}

void PiecewiseStep::slope_stop() {
  const bool trace = tmi_.LOSTPM >= 1;
  if (trace) line({"SSR =", ssr_, " SLR=", slr_, " Updated(F)."});
  // The slopes afresh from the signs and slopes of the rows.
  ssr_ = slr_ = 0.0;
  double sumsr = 0.0;
  for (int32_t r = 1; r <= m_; ++r) {
    slope(r) += contribution(b_.Dgrs(r), b_.Gsgn(r));
    if (!slack_row(r)) sumsr += std::abs(b_.Gbas(r));
  }
  if (trace) line({"SSR =", ssr_, " SLR=", slr_, " Computed."});
  // Both values are normally negative, so the maximum is the more cautious prediction. With ssr_ =
  // -9 and slr_ = 1, sum0_ is -8; a step of 0.5 gives -4 against an integrated -4.5, and -4 is
  // kept.
  tim_.EDRes_AbsSum =
      std::max(sum0_ * tim_.StepMax_Column, tim_.EDRes_AbsSum);
  // The step is dropped only if the predicted gain is negligible relative to r_, no larger
  // direction turned up in the walk, and the slack slope does not dominate.
  if (!dxmxnw_ && tim_.EDRes_AbsSum > -kSqrtEps * r_ &&
      slr_ <= std::max(0.05 * r_, ssr_)) {
    tim_.StepMax_Column = 0.0;
    if (trace) line({"StepMax_Column reset to zero."});
  }
  // A step this close to 1 is treated like the full one: with a good prediction it is rounded up
  // to 1 and the critical variable dropped, otherwise the step stays as found and the variable is
  // reported.
  if (tim_.StepMax_Column >= 0.99) {
    if (tim_.EDRes_AbsSum > -0.75 * r_) {
      set_critical();
    } else {
      tim_.CritIndx_Basic = 0;
      tim_.Critical_Column = 0;
      tim_.StepMax_Column = 1.0;
    }
    if (trace)
      line({"At exit from Tvmxs0. Critical_Column=", tim_.Critical_Column,
            " CritIndx_Basic=", tim_.CritIndx_Basic, " and StepMax_Column=",
            tim_.StepMax_Column});
    return;
  }
  set_critical();
  if (!trace) return;
  if (tim_.Critical_Column == 0) line({"No critical variable"});
  line({"Res_AbsSum=", r_, " Sumsr=", sumsr, " Change=", sumsr - r_,
        " EDRes_AbsSum=", tim_.EDRes_AbsSum});
  line({"At exit from Tvmxs0. Critical_Column=", tim_.Critical_Column,
        " CritIndx_Basic=", tim_.CritIndx_Basic, " Dxmax=", dxmax_});
  line({"Dxmxnw=", dxmxnw_, " and StepMax_Column=", tim_.StepMax_Column});
  line({"Ncyclr=", ncyclr_, " Ncyclc=", ncyclc_});
}

// The slack rows spoil the slope: the residual row that drives the worst
// slack row's slack gets a large slack, brought into the basis when it is
// not basic yet.
void PiecewiseStep::addlargeslack() {
  const bool trace = tmi_.LOFFS >= 1 || tmi_.LOSTPM >= 1;
  int32_t worst = 0;
  double cmax = 0.0, slrmax = 0.0;
  for (int32_t r = 1; r <= m_; ++r) {
    if (!slack_row(r)) continue;
    const double t = f_.Tangent(n_ + r);
    // Only a positive share qualifies, that is a slack whose absolute value grows along the
    // direction; the largest one wins.
    const double c = contribution(t, sign_of(b_.Gbas(r)));
    if (c > cmax) {
      cmax = c;
      worst = r;
    }
  }
  if (worst == 0) {
    tim_.Critical_Column = 0;
    return;
  }
  const int32_t s = n_ + worst;
  slrmax = std::abs(f_.Tangent(s));
  tim_.CritIndx_Basic = f_.Rotn(worst);
  if (tmi_.LOSTPM >= 1) {
    line({"Bad slope due to slacks."});
    line({"Slrmax=", slrmax, " for column", s});
    line({"Basic=", f_.Basc(s), " row=", worst, " and slack=", s, " Rwcl=",
          f_.Rwcl(worst)});
    line({"Tangent=", f_.Tangent(s), " and Xsol=", f_.XSol(s)});
    line({"Dgrs=", b_.Dgrs(worst), " and Gbas=", b_.Gbas(worst)});
  }
  int64_t ops = 0;
  f_.X1Row(s) = -1.0;
  rowmultipliers(tmi_, f_.X1Row.at(1), f_.USol.at(1), f_.Work1.at(1), s, ops);
  if (tmi_.StopLevel != 0) return;
  tim_.Incoming_Column = 0;
  double errorm = 0.0, sg = 0.0, ss = 0.0, se = 0.0;
  for (int32_t i = 1; i <= m_; ++i) {
    if (slack_row(i)) continue;
    // The multiplier times the residual measures how strongly row i acts on the chosen slack.
    // Products 2, -5 and 3 select the second row, since the size counts and not the sign.
    const double e = f_.USol(i) * f_.Gres(i);
    sg += std::abs(f_.Gres(i));
    ss += e;
    se += std::abs(e);
    if (std::abs(e) > errorm) {
      errorm = std::abs(e);
      tim_.Incoming_Column = n_ + i;
    }
  }
  if (tmi_.LOSTPM >= 1) {
    line({"Errorm=", errorm, " and Incoming_Column=", tim_.Incoming_Column});
    if (tim_.Incoming_Column == 0)
      line({"Basic=NotDefined, Sg=", sg, " se=", se});
    else
      line({"Basic=", f_.Basc(tim_.Incoming_Column), " Sg=", sg, " se=", se});
    line({"Ss=", ss, " Slrmax=", slrmax});
  }
  // No residual row drives the slack: a zero step without a basis change.
  if (tim_.Incoming_Column == 0) {
    tim_.Critical_Column = 0;
    tim_.CritIndx_Basic = 0;
    return;
  }
  const int32_t q = tim_.Incoming_Column - n_;
  const double resid = std::abs(f_.Gres(q));
  def_large_slack(tmi_, q);
  // The slack is already basic, so marking it as large is enough. LargeSlack_Swapped keeps the 0
  // set by run().
  if (f_.Basc(tim_.Incoming_Column) == 2) {
    if (trace)
      line_fmt("('Column',i6,' (Slack in row',I6,') becomes a large slack. No "
               "basis change.')",
               {tim_.Incoming_Column, q});
    tim_.Critical_Column = 0;
    tim_.Incoming_Column = 0;
    return;
  }
  tim_.InvertMode = same_point_ ? 7 : 4;
  update_column(tmi_, tim_.Incoming_Column, f_.USol.at(1), false, ops);
  if (tmi_.StopLevel != 0) return;
  // The leaving variable is the basic structural column with the largest |u| in the updated
  // incoming column, the first one on a tie. Tangent is overwritten with u for each of these
  // columns, so it no longer holds their Newton direction.
  tmi_.Pivot_Last = 0.0;
  tim_.Critical_Column = 0;
  for (int32_t k = 1; k <= m_; ++k) {
    const int32_t nb = f_.Cbto(k);
    if (nb > n_ || f_.Basc(nb) != 2) continue;
    const double u = f_.USol(f_.Rnto(k));
    f_.Tangent(nb) = u;
    if (std::abs(u) > tmi_.Pivot_Last) {
      tim_.CritIndx_Basic = k;
      tim_.Critical_Column = nb;
      tmi_.Pivot_Last = std::abs(u);
    }
  }
  // Reached only after both solves have finished without raising StopLevel.
  tmi_.LargeSlack_Swapped = 1;
  if (trace) {
    line_fmt("('Column',I8,' (Slack in row',I8,') replaces',I8,' in the "
             "basis.')",
             {tim_.Incoming_Column, q, tim_.Critical_Column});
    line_fmt("('Pivot=',1p,e15.8,' Residual=',1p,e15.8,' nonlin=',l1)",
             {tmi_.Pivot_Last, resid, f_.Func(q) != 0});
  }
}

void PiecewiseStep::cleanup() {
  if (tmi_.LOSTPM < 1) return;
  line({"Leaving Tvmxs0. Step=", tim_.StepMax_Column, " Critical_Column=",
        tim_.Critical_Column});
  line_fmt("('Time in Tvmxs0:',F8.3,' Seconds')", {tvclck(tmi_) - start_});
}

void PiecewiseStep::run() {
  if (tmi_.LOSTPM >= 1) start_ = tvclck(tmi_);
  tmi_.LargeSlack_Swapped = 0;
  bnd_.LKTHER = m_;
  r_ = tim_.Res_AbsSum;
  // Must come before the slopes are summed, as it fills Dgrs and Gbas and already accounts for the
  // variables that stop at step zero.
  start_bounds();
  for (int32_t r = 1; r <= m_; ++r)
    slope(r) += contribution(b_.Dgrs(r), sign_of(b_.Gbas(r)));
  sum0_ = ssr_ + std::max(slr_, 0.0);
  if (tmi_.LOSTPM >= 1) {
    line_fmt("('SSR=',1p,e20.12,' SLR   =',1p,e20.12)", {ssr_, slr_});
    line_fmt("('Sum=',1p,e20.12,' Res_AbsSum=',1p,e20.12,' =',0p,f6.1,'%')",
             {sum0_, r_, r_ != 0.0 ? 100.0 * sum0_ / r_ : 0.0});
  }
  // Without any stopped variable the residual slope is about -r_. For r_ = 100 the walk needs a
  // starting slope of -1 or lower in the square case, and -25 or lower otherwise.
  const bool go = square_ ? sum0_ <= -0.01 * r_ : sum0_ <= -0.25 * r_;
  if (!go) {
    tim_.StepMax_Column = 0.0;
    // A useless slope is blamed on the slack rows only if their slope exceeds both 5% of r_ and
    // the residual slope; otherwise the zero step is returned with the critical variable from
    // start_bounds().
    if (!square_ && slr_ > std::max(0.05 * r_, ssr_))
      addlargeslack();
    else
      set_critical();
  } else if (search()) {
    full_step();
  } else {
    slope_stop();
  }
  cleanup();
}

}  // namespace

// The caller finds the outcome in the model: StepMax_Column, Critical_Column and CritIndx_Basic,
// and for a basis change also Incoming_Column and LargeSlack_Swapped. StopLevel has to be checked,
// since a failed solve ends the work early.
void tvmxs0(Talvex_Model_Info& tmi, bool same_point) {
  PiecewiseStep step(tmi, same_point);
  step.run();
}

}  // namespace talvex
