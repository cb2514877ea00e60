// The Newton steps of the tolerance tightening: the exact step along the
// breakpoints of the sum of absolute residuals, the absorption of residuals
// into basic slacks and the trace dump of the worst rows.
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "tighten/tighten_internal.h"
#include "tvffs/breakpoints.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// An internal error: the step ends short of 1 without a variable to blame.
constexpr int kNoCandidate = 9882;

class ExactStep {
 public:
  explicit ExactStep(Talvex_Model_Info& tmi)
      : tmi_(tmi),
        tim_(*tmi.TIM),
        f_(*tmi.TIM_F),
        b_(*tmi.BND_F),
        n_(tim_.NumCol),
        m_(tim_.NumRow) {}

  void run();

 private:
  void line(std::initializer_list<FmtArg> items) { doc_free(tmi_, items); }
  void held_variables();
  bool walk();  // true: the full step ended the walk
  void column_event(double step);
  void set_critical();
  void full_step();
  void terminate();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  Talvex_Bending_Info_F& b_;
  const int32_t n_, m_;
  double start_ = 0.0;
  double r0_ = 0.0;         // Res_AbsSum at entry
  double slope_ = 0.0;      // slope of the sum along the step
  double dxmax_ = 0.0;      // largest change of a variable that met a bound
  double cand_dir_ = 0.0;   // the change of that variable
  double prev_ = 0.0;       // the previous breakpoint
  int32_t jc_ = 1;          // next column breakpoint
  int32_t ncyclr_ = 0, ncyclc_ = 0;
  bool found_ = false;      // a candidate was met on the way
};

// Basic variables on a bound whose change points outside it stay there:
// their terms leave the row slopes; the largest change is the candidate.
void ExactStep::held_variables() {
  const int32_t nup = tim_.NumNzUpCol;
  int32_t count = 0;
  for (int32_t k = 1; k <= nup; ++k) {
    const int32_t r = f_.HelpI(k), c = f_.Rwcl(r);
    const double x = f_.XSol(c), d = f_.Tangent(c);
    if (!((x == f_.Xmin(c) && x + d < f_.Xmin(c)) ||
          (x == f_.Xmax(c) && x + d > f_.Xmax(c))))
      continue;
    ++count;
    if (c > n_) {
      b_.Dgrs(c - n_) -= d;
    } else {
      for (int32_t p = f_.Stcl(c); p < f_.Stcl(c + 1); ++p)
        b_.Dgrs(f_.Rnum(p)) -= d * f_.Jace(p);
    }
    if (std::abs(d) > dxmax_) {
      dxmax_ = std::abs(d);
      cand_dir_ = d;
      tim_.CritIndx_Basic = f_.Rotn(r);
      tim_.CritVal_Column = x;
    }
    f_.Tangent(c) = 0.0;
  }
  if (tmi_.LOSTPM > 0) {
    line({"Tvmxs1: Number of variables exceeding bounds immediately", count});
    if (tim_.CritIndx_Basic != 0)
      line({"Dxmax=", dxmax_, " in column", f_.Cbto(tim_.CritIndx_Basic)});
  }
}

// The group of column breakpoints at `step`: each variable stops at its
// bound and bends the models of its rows; then the rows are re-keyed.
void ExactStep::column_event(double step) {
  const int32_t j0 = jc_;
  auto rows = [&](int32_t c, auto&& fn) {
    if (c > n_) {
      fn(c - n_, 1.0);
      return;
    }
    for (int32_t p = f_.Stcl(c); p < f_.Stcl(c + 1); ++p)
      fn(f_.Rnum(p), f_.Jace(p));
  };
  const int32_t count = tmi_.BND->LKTHEC;
  do {
    const int32_t pos = b_.Cric(jc_), c = f_.Cbto(pos);
    const double d = f_.Tangent(c);
    if (std::abs(d) > dxmax_) {
      dxmax_ = std::abs(d);
      cand_dir_ = d;
      tim_.CritIndx_Basic = pos;
      tim_.CritVal_Column = d < 0.0 ? f_.Xmin(c) : f_.Xmax(c);
      found_ = true;
    }
    rows(c, [&](int32_t q, double a) {
      slope_ += bend_row(tmi_, q, a, d, step);
    });
    ++ncyclc_;
    ++jc_;
  } while (jc_ <= count && b_.Thec(jc_) == step);
  for (int32_t j = j0; j < jc_; ++j)
    rows(f_.Cbto(b_.Cric(j)), [&](int32_t q, double) { rekey_row(tmi_, q); });
}

// Events in order of their step until the slope of the sum is no longer
// clearly negative (false) or the full step is reached (true).
bool ExactStep::walk() {
  const int32_t count = tmi_.BND->LKTHEC;
  const double stop = -0.05 * r0_;
  for (;;) {
    if (tmi_.LOSTPM > 0 && m_ > 0) check_row_heap(tmi_);
    const double tc = jc_ <= count ? b_.Thec(jc_) : 1.0;
    const double tr = m_ > 0 ? b_.Ther(1) : kNoCrossing;
    if (tc <= tr) {
      tim_.StepMax_Column = tc;
      tim_.EDRes_AbsSum += (tc - prev_) * slope_;
      prev_ = tc;
      if (jc_ > count) return true;
      column_event(tc);
    } else if (!(tr <= kNoCrossing)) {
      // Only a breakpoint that is not a number sorts above 2.
      if (tmi_.LOSTPM > 0) line({"Stop: Emax changes sign."});
      tim_.EDRes_AbsSum += (tr - prev_) * slope_;
      tim_.EDRes_AbsSum -= (tr - kNoCrossing) * slope_;
      return true;
    } else {
      tim_.StepMax_Column = tr;
      tim_.EDRes_AbsSum += (tr - prev_) * slope_;
      prev_ = tr;
      ++ncyclr_;
      slope_ += 2.0 * std::abs(b_.Dgrs(b_.Crir(1)));
      pass_top_row(tmi_);
    }
    if (slope_ >= stop) return false;
  }
}

// The recorded candidate limits the step; its change is restored.
void ExactStep::set_critical() {
  if (tim_.CritIndx_Basic == 0) {
    line({"Tvmxs1: a short step without a critical variable. Step=",
          tim_.StepMax_Column});
    tim_.Critical_Column = 0;
    tvsyse(tmi_, kNoCandidate, true);
    return;
  }
  tim_.Critical_Column = f_.Cbto(tim_.CritIndx_Basic);
  f_.Tangent(tim_.Critical_Column) = cand_dir_;
}

void ExactStep::full_step() {
  tim_.StepMax_Column = 1.0;
  tim_.Critical_Column = 0;
  tim_.CritIndx_Basic = 0;
}

void ExactStep::terminate() {
  if (tmi_.LOSTPM < 1) return;
  line({"Leaving Tvmxs1. Step=", tim_.StepMax_Column, " Critical_Column=",
        tim_.Critical_Column});
  doc_fmt(tmi_, "('Time in Tvmxs1:',F8.3,' Seconds')", {tvclck(tmi_) - start_});
  line({"EDRes_AbsSum=", tim_.EDRes_AbsSum});
  line({"Ncyclr=", ncyclr_, " Ncyclc=", ncyclc_});
}

void ExactStep::run() {
  if (tmi_.LOSTPM > 0) start_ = tvclck(tmi_);
  r0_ = tim_.Res_AbsSum;
  tim_.CritIndx_Basic = 0;
  tim_.EDRes_AbsSum = 0.0;
  for (int32_t i = 1; i <= m_; ++i) {
    b_.Gbas(i) = f_.Gres(i);
    b_.Dgrs(i) = -f_.Gres(i);
  }
  held_variables();
  double ssr = 0.0;
  for (int32_t i = 1; i <= m_; ++i) {
    const double g = b_.Gbas(i), d = b_.Dgrs(i);
    ssr += g > 0.0 ? d : g < 0.0 ? -d : std::abs(d);
  }
  if (tmi_.LOSTPM > 0) {
    doc_fmt(tmi_, "('SSR =',1p,e20.12,' Res_AbsSum=',1p,e20.12)", {ssr, r0_});
  }
  if (ssr > -0.25 * r0_) {
    // The direction without the held variables is too poor.
    tim_.StepMax_Column = 0.0;
    set_critical();
    terminate();
    return;
  }
  column_breakpoints(tmi_);
  tmi_.BND->LKTHER = m_;
  build_row_heap(tmi_, -1.0);
  slope_ = ssr;
  if (walk()) {
    full_step();
  } else if (found_ || tim_.EDRes_AbsSum <= -tmi_.SqrtEps * r0_) {
    if (tim_.StepMax_Column >= 0.99)
      full_step();
    else
      set_critical();
  } else {
    // The predicted decrease is negligible.
    tim_.StepMax_Column = 0.0;
    if (tmi_.LOSTPM > 0) line({"StepMax_Column reset to to zero."});
    set_critical();
  }
  terminate();
}

}  // namespace

void tvmxs1(Talvex_Model_Info& tmi) { ExactStep(tmi).run(); }

void tvadjb(Talvex_Model_Info& tmi, int32_t protect) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tim.NumCol;
  const int32_t saved = protect != 0 ? f.Basc(protect) : 0;
  if (protect != 0) f.Basc(protect) = 0;
  bool moved = false;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = n + i;
    if (f.Basc(s) != 2) continue;
    const double x = f.XSol(s);
    absorb_residual(f.XSol(s), f.Gres(i), f.Xmin(s), f.Xmax(s));
    moved = moved || f.XSol(s) != x;
  }
  if (protect != 0) f.Basc(protect) = saved;
  // The host-numbered copy of the point no longer matches it.
  if (moved) tmi.XusrCurrent = 0;
}

void tvtidb(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double max_res = 0.0, max_err = 0.0;
  int32_t row_res = 0, row_err = 0;
  tverin(tmi, max_res, max_err, row_res, row_err);
  auto doc = [&](const char* format, std::initializer_list<FmtArg> items) {
    doc_fmt(tmi, format, items);
  };
  doc("(' Maximum infeasibility=',1p,e18.10,' in row',I7)", {max_res, row_res});
  doc("(' Maximum error        =',1p,e18.10,' in row',I7)", {max_err, row_err});
  const double g = row_err != 0 ? f.Gres(row_err) : 0.0;
  const double u = row_err != 0 ? f.USol(row_err) : 0.0;
  doc("(' Infeasibility        =',1p,e18.10,' u=',1p,e18.10)", {g, u});
  tvjaci(tmi, row_res, 1, f.Tangent);
  if (row_err != row_res) tvjaci(tmi, row_err, 1, f.Tangent);
  if (tmi.LOTIGH >= 5) {
    doc_free(tmi, {" The vector of residuals:"});
    ps_rvec(tmi, tmi.TIM->Gres, tmi.TIM->NumRow);
  }
}

}  // namespace talvex
