// The LP-based phase 0 through its pieces on small internal models: the
// artificials, the residual-to-slack move, the step search on a row that
// the host evaluates, the box update, the log line, and the LP on a real
// factorization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../constr/internal_fixture.h"
#include "../intusr/intmodel_fixture.h"
#include "../inversion/inversion_fixture.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "tvffs/lp_phase0.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;

namespace {

// ---- the artificials and the residual-to-slack move

// Two rows, one structural column; every slack has true bounds [-1, 2].
class Artificials : public ::testing::Test {
 protected:
  Artificials() : im_(2, {{{1, 1.0}, {2, 1.0}}}) {
    Talvex_Internal_Model_F& f = im_.f();
    for (int i = 1; i <= 2; ++i) {
      const int j = im_.slack(i);
      f.Omin(j) = -1.0;
      f.Omax(j) = 2.0;
    }
  }
  inttest::IntModel im_;
};

struct DropCase {
  int status, mode;
  int want_status;
  bool dropped;
};

TEST_F(Artificials, DroppingAnArtificialGivesTheTrueBoundsBack) {
  const DropCase cases[] = {
      {kSlackPositive, 0, kSlackKeptPos, true},
      {kSlackPositive, 1, kSlackResetPos, true},
      {kSlackNegative, 0, kSlackKeptNeg, true},
      {kSlackNegative, 1, kSlackResetNeg, true},
      {kSlackOriginal, 0, kSlackOriginal, false},
      {kSlackKeptPos, 1, kSlackKeptPos, false},
      {kSlackLarge, 0, kSlackLarge, false},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " mode " + std::to_string(c.mode));
    Talvex_Internal_Model_F& f = im_.f();
    const int j = im_.slack(1);
    f.SlackStatus(1) = c.status;
    f.Xmin(j) = 0.0;
    f.Xmax(j) = 1e15;
    f.XSol(j) = 7.5;
    im_.m().SlackStatusCount = 3;
    LpPhase0 lp(im_.tmi());
    EXPECT_EQ(lp.drop_one_artificial(1, c.mode), c.dropped);
    EXPECT_EQ(f.SlackStatus(1), c.want_status);
    EXPECT_EQ(im_.m().SlackStatusCount, c.dropped ? 2 : 3);
    EXPECT_DOUBLE_EQ(f.Xmin(j), c.dropped ? -1.0 : 0.0);
    EXPECT_DOUBLE_EQ(f.Xmax(j), c.dropped ? 2.0 : 1e15);
    EXPECT_DOUBLE_EQ(f.XSol(j), 7.5);  // the value is not touched
  }
}

TEST(AdjustSlacks, SplitsWhatIsLeftByStatusGroup) {
  // Rows: a kept artificial blocked at its upper bound, a reset artificial
  // blocked below, an original slack that absorbs all, and a row whose
  // residual is too small to change the slack's value.
  inttest::IntModel im(4, {{{1, 1.0}}});
  Talvex_Model_Info& t = im.tmi();
  Talvex_Internal_Model_F& f = im.f();
  struct Row {
    int status;
    double x, lo, hi, res;
    double want_x, want_res;
  };
  const Row rows[] = {
      {kSlackKeptPos, 0.5, 0.0, 1.0, -0.8, 1.0, -0.3},
      {kSlackResetNeg, 0.0, -0.25, 0.0, 0.5, -0.25, 0.25},
      {kSlackOriginal, 0.0, -1.0, 1.0, 0.2, -0.2, 0.0},
      {kSlackOriginal, 1e20, -1e30, 1e30, 1.0, 1e20, 1.0},
  };
  for (int i = 1; i <= 4; ++i) {
    const Row& r = rows[i - 1];
    const int j = im.slack(i);
    f.SlackStatus(i) = r.status;
    f.XSol(j) = r.x;
    f.Xmin(j) = r.lo;
    f.Xmax(j) = r.hi;
    f.Gres(i) = r.res;
    f.Cscl(j) = 2.0;
  }
  t.RTNWMI = 0.1;
  LpPhase0 lp(t);
  lp.adjustslacks();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(f.XSol(im.slack(i)), rows[i - 1].want_x);
    EXPECT_DOUBLE_EQ(f.Gres(i), rows[i - 1].want_res);
    // The user point gets the unscaled slack value.
    EXPECT_DOUBLE_EQ(im.u().Xusr(1 + i), 2.0 * rows[i - 1].want_x);
  }
  // The skipped row counts nowhere and keeps its user value.
  EXPECT_DOUBLE_EQ(f.Gres(4), 1.0);
  EXPECT_DOUBLE_EQ(im.u().Xusr(5), 0.0);
  EXPECT_DOUBLE_EQ(lp.sum_art, 0.3);
  EXPECT_DOUBLE_EQ(lp.max_art, 0.3);
  EXPECT_DOUBLE_EQ(lp.sum_reset, 0.25);
  EXPECT_DOUBLE_EQ(lp.sum_rest, 0.0);
  EXPECT_DOUBLE_EQ(im.m().Res_AbsSum, 0.55);
  EXPECT_DOUBLE_EQ(im.m().Res_AbsMax, 0.3);
  EXPECT_EQ(lp.num_inf, 2);
}

// ---- the exits of the LP

TEST(LpExits, PartialStepThresholdsGrowWithThePartialSteps) {
  struct Case {
    int part, count_max, tot_col;
    double sum_inf, tstep1;  // SumInf_Ini = 1
    int want;
  };
  const Case cases[] = {
      // One partial step with CountMax 5: 0.58 and 0.18.
      {1, 5, 10, 0.58, 0.5, 1},
      {1, 5, 10, 0.59, 0.5, 0},
      {1, 5, 10, 0.59, 0.17, 2},
      {1, 5, 10, 0.59, 0.18, 0},
      // Two partial steps: 0.66 and 0.26.
      {2, 5, 10, 0.66, 0.5, 1},
      {2, 5, 10, 0.67, 0.25, 2},
      // Fewer columns than CountMax bound the count: f = 0.4 / 2.
      {1, 5, 2, 0.7, 0.5, 1},
      {1, 5, 2, 0.71, 0.29, 2},
      {1, 5, 2, 0.71, 0.31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " " + std::to_string(c.tot_col) +
                 " " + std::to_string(c.sum_inf) + " " +
                 std::to_string(c.tstep1));
    EXPECT_EQ(lp_partial_step_exit(c.part, c.count_max, c.tot_col, c.sum_inf,
                                   1.0, c.tstep1),
              c.want);
  }
}

TEST(LpExits, RelativeStopIsMoreLenientInTheFirstPasses) {
  // 0.7 * 2 / 10 + 0.05 = 0.19, times 3, 2, 1, 1.
  const double base = 0.7 * 2 / 10 + 0.05;
  EXPECT_DOUBLE_EQ(lp_stopping_factor(2, 10, 1), 3.0 * base);
  EXPECT_DOUBLE_EQ(lp_stopping_factor(2, 10, 2), 2.0 * base);
  EXPECT_DOUBLE_EQ(lp_stopping_factor(2, 10, 3), base);
  EXPECT_DOUBLE_EQ(lp_stopping_factor(2, 10, 7), base);
}

// ---- the exits of a pass

TEST(LpPassExits, FeasibleNewtonAndSlowPassesEndPhase0InOrder) {
  using Next = LpPhase0::Next;
  struct Case {
    const char* name;
    int32_t iter, itlim;
    double res_max;  // RTNWMI is 1e-6
    bool newton;
    double max_reset, max_rest;
    int32_t ratio_count;
    Next want;
    int32_t want_intstat;
  };
  const Case cases[] = {
      {"go on", 5, 100, 1e-3, false, 0.0, 0.0, 9, Next::kPass, 22},
      {"iteration limit", 5, 5, 1e-3, false, 0.0, 0.0, 0, Next::kEnd, 1},
      {"feasible", 5, 100, 0.99e-6, false, 0.0, 0.0, 0, Next::kEnd, 22},
      {"feasible is strict", 5, 100, 1e-6, false, 0.0, 0.0, 0, Next::kPass,
       22},
      // Only the kept artificials are left after a full Newton step.
      {"Newton infeasible", 5, 100, 1e-3, true, 0.9e-6, 0.5e-6, 0, Next::kEnd,
       22},
      {"Newton with a large rest", 5, 100, 1e-3, true, 0.0, 2e-6, 0,
       Next::kPass, 22},
      {"small rest without Newton", 5, 100, 1e-3, false, 0.0, 0.0, 0,
       Next::kPass, 22},
      {"ten slow passes", 5, 100, 1e-3, false, 0.0, 0.0, 10, Next::kEnd, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inttest::IntModel im(1, {{{1, 1.0}}});
    Talvex_Model_Info& t = im.tmi();
    t.RTNWMI = 1e-6;
    t.IterCount = c.iter;
    t.LFITER = c.itlim;
    t.IntStat = 22;
    tvclcki(t);  // the time limit is measured from here
    im.m().Res_AbsMax = c.res_max;
    LpPhase0 lp(t);
    lp.did_stop_after_newton = c.newton;
    lp.max_reset = c.max_reset;
    lp.max_rest = c.max_rest;
    lp.max_art = 1.0;
    lp.ratio_count = c.ratio_count;
    EXPECT_EQ(lp.exits(), c.want);
    EXPECT_EQ(t.IntStat, c.want_intstat);
  }
}

// ---- box update and inversion decision

class BoxUpdate : public ::testing::Test {
 protected:
  // Column 1 and the slack of row 2 basic, column 2 nonbasic at its lower
  // bound, the slack of row 1 nonbasic at its (fixed) bounds.
  BoxUpdate() : im_(2, {{{1, 1.0}}, {{2, 1.0}}}), lp_(im_.tmi()) {
    Talvex_Model_Info& t = im_.tmi();
    allocate_int(t, tim::Vari, 2);
    allocate_rvec(t, tim::Tangent, 4);
    Talvex_Internal_Model_F& f = im_.f();
    for (int j = 1; j <= 4; ++j) {
      f.Xmin(j) = f.Omin(j) = j <= 2 ? 0.0 : 0.0;
      f.Xmax(j) = f.Omax(j) = j <= 2 ? 10.0 : 0.0;
      f.XSol(j) = 0.0;
      f.Basc(j) = 0;
      f.Tangent(j) = 0.0;
    }
    f.Basc(1) = f.Basc(4) = 2;
    f.XSol(1) = 3.0;
    f.Vari(1) = f.Vari(2) = 1;
    f.Tangent(1) = 0.5;
    im_.m().Slope = -1.0;
    lp_.res_abs_sum_ini = 1.0;
    lp_.sum_inf_ini = 1.0;
    lp_.count_max = 8;
    lp_.count_lp_used = 10;
    lp_.ratio_count = 4;
  }
  void box(double size) {
    im_.m().MaxBound = size;
    im_.m().MaxBound_Defined = 1;
  }
  // A full step that left the residual sum at r.
  bool full_step(double r) {
    im_.m().StepMax_Column = 1.0;
    im_.m().Res_AbsSum = r;
    return lp_.box_update();
  }
  inttest::IntModel im_;
  LpPhase0 lp_;
};

TEST_F(BoxUpdate, FullStepAdaptsTheBoxToTheAchievedDecrease) {
  struct Case {
    const char* name;
    double r, slope;
    double want_box;  // from a box of 1
    int want_ratio, want_count_max;
  };
  // CountMax 8, Count_LP_Used 10: the fast cases raise it to
  // max(8, min(12, 12)) = 12; the slow case lowers it to max(5, 5).
  const Case cases[] = {
      {"VeryFastAbsolute", 0.1, -0.5, 4.0, 0, 12},
      {"VeryFastRelative", 0.12, -0.9, 4.0, 0, 12},
      {"Good", 0.25, -1.0, 2.0, 0, 8},
      {"Modest", 0.6, -1.0, 1.0, 4, 8},
      {"Slow", 0.61, -1.0, 0.5, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box(1.0);
    im_.m().Slope = c.slope;
    lp_.count_max = 8;
    lp_.ratio_count = 4;
    EXPECT_TRUE(full_step(c.r));
    EXPECT_DOUBLE_EQ(im_.m().MaxBound, c.want_box);
    EXPECT_EQ(lp_.ratio_count, c.want_ratio);
    EXPECT_EQ(lp_.count_max, c.want_count_max);
    EXPECT_EQ(im_.m().InvertMode, kInvReinvert);
    EXPECT_TRUE(lp_.do_inversion);
  }
}

TEST_F(BoxUpdate, BoxIsCappedAt1000AndPhase0EndsBelow1e5) {
  box(400.0);
  EXPECT_TRUE(full_step(0.05));
  EXPECT_DOUBLE_EQ(im_.m().MaxBound, 1000.0);
  box(2.5e-5);
  EXPECT_TRUE(full_step(0.9));  // slow: halved to 1.25e-5
  EXPECT_DOUBLE_EQ(im_.m().MaxBound, 1.25e-5);
  EXPECT_FALSE(full_step(0.9));  // 6.25e-6
}

TEST_F(BoxUpdate, WithoutABoxOnlySlowProgressCreatesOne) {
  EXPECT_TRUE(full_step(0.05));
  EXPECT_EQ(im_.m().MaxBound_Defined, 0);
  EXPECT_TRUE(full_step(0.9));
  // The box from the tangent: max(0.01, 0.5 * (1 + 1)) times the step 1.
  EXPECT_EQ(im_.m().MaxBound_Defined, 1);
  EXPECT_DOUBLE_EQ(im_.m().MaxBound, 1.0);
}

TEST_F(BoxUpdate, ReducedStepTriesTheLargePivotPassTwiceBeforeTheBox) {
  Talvex_Internal_Model& m = im_.m();
  Talvex_Internal_Model_F& f = im_.f();
  f.XSol(2) = 4.0;  // strictly inside its bounds
  box(1.0);
  m.StepMax_Column = 0.25;
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_TRUE(lp_.box_update());
    EXPECT_EQ(m.InvertMode, kInvBCLrg);
    EXPECT_EQ(m.NumSup, 1);
    EXPECT_EQ(f.Rgfr(1), 2);
    EXPECT_EQ(lp_.count_bclrg, pass);
  }
  // Only the third pass shrank the box: times min(sqrt(0.25), 0.5).
  EXPECT_DOUBLE_EQ(m.MaxBound, 0.5);
  EXPECT_TRUE(lp_.skip_bclrg);
  // CountMax: 8 -> 5 -> 5 -> 5.
  EXPECT_EQ(lp_.count_max, 5);
  // Once skipped, a reduced step goes straight to the box.
  EXPECT_TRUE(lp_.box_update());
  EXPECT_EQ(m.InvertMode, kInvReinvert);
  EXPECT_DOUBLE_EQ(m.MaxBound, 0.25);
}

TEST_F(BoxUpdate, ReducedStepWithoutInteriorColumnsStartsTheBox) {
  Talvex_Internal_Model& m = im_.m();
  m.StepMax_Column = 0.5;
  EXPECT_TRUE(lp_.box_update());
  EXPECT_EQ(m.InvertMode, kInvReinvert);
  EXPECT_EQ(m.MaxBound_Defined, 1);
  EXPECT_DOUBLE_EQ(m.MaxBound, 0.5);  // max(0.01, 1.0) * 0.5
  EXPECT_TRUE(lp_.skip_bclrg);
}

TEST_F(BoxUpdate, SquareAttemptKeepsOrDropsTheInversion) {
  Talvex_Internal_Model& m = im_.m();
  m.AttemptCNS = 1;
  // A small step after a pass without inversion: keep trying.
  lp_.do_inversion = false;
  m.StepMax_Column = 0.125;
  EXPECT_TRUE(lp_.box_update());
  EXPECT_EQ(m.AttemptCNS, 1);
  EXPECT_TRUE(lp_.do_inversion);
  EXPECT_EQ(m.MaxBound_Defined, 0);
  // The same after a pass that did invert: the attempt ends, a box starts.
  EXPECT_TRUE(lp_.box_update());
  EXPECT_EQ(m.AttemptCNS, 0);
  EXPECT_EQ(m.MaxBound_Defined, 1);

  // A nearly full predicted decrease that came true skips the inversion.
  struct Case {
    double step, succes;
    int since;
    bool want_inversion;
  };
  const Case cases[] = {
      {1.0, 0.95, 10, false},
      {1.0, 0.85, 10, true},
      {1.0, 0.95, 11, true},
      {0.99, 0.95, 0, true},  // (Slope/SumInf_Ini) s = -0.99
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.succes));
    m.AttemptCNS = 1;
    m.MaxBound_Defined = 0;
    m.StepMax_Column = c.step;
    lp_.succes = c.succes;
    lp_.count_since_inversion = c.since;
    EXPECT_TRUE(lp_.box_update());
    EXPECT_EQ(lp_.do_inversion, c.want_inversion);
    EXPECT_EQ(m.AttemptCNS, 1);
  }
}

// ---- the end sequence

TEST(LpEndSequence, SlacksThatCannotAbsorbTheirResidualBecomeArtificials) {
  // A linear model: the sequence stops after the slack reset.
  inttest::IntModel im(4, {{{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}});
  Talvex_Model_Info& t = im.tmi();
  Talvex_Internal_Model& m = im.m();
  Talvex_Internal_Model_F& f = im.f();
  t.TUM->LinearModel = 1;
  t.RTMAXV = 1e15;
  m.Tol_Feas_Slack = 1e-6;
  t.XusrCurrent = 1;  // the residuals below belong to the current point
  struct Row {
    double x, res;  // slack bounds [0, 1]
    int want_status;
    double want_x, want_res, want_lo, want_hi;
  };
  const Row rows[] = {
      {0.5, 0.2, kSlackOriginal, 0.3, 0.0, 0.0, 1.0},
      // Below the lower bound within the tolerance: clamped, the rest stays.
      {0.0, 5e-7, kSlackOriginal, 0.0, 5e-7, 0.0, 1.0},
      {0.0, 0.5, kSlackNegative, -0.5, 0.0, -1e15, 0.0},
      {1.0, -0.5, kSlackPositive, 1.5, 0.0, 1.0, 1e15},
  };
  for (int i = 1; i <= 4; ++i) {
    const int j = im.slack(i);
    f.XSol(j) = rows[i - 1].x;
    f.Gres(i) = rows[i - 1].res;
    f.Xmin(j) = f.Omin(j) = 0.0;
    f.Xmax(j) = f.Omax(j) = 1.0;
    f.SlackStatus(i) = kSlackKeptPos;
  }
  // A box on the structural column goes.
  f.Omin(1) = -5.0;
  f.Omax(1) = 5.0;
  f.Xmin(1) = 0.5;
  f.Xmax(1) = 1.5;
  f.XSol(1) = 1.0;
  m.MaxBound_Defined = 1;
  m.MaxBound = 0.5;
  m.Critical_Column = 2;
  m.InvertMode = kInvBCLrg;
  LpPhase0 lp(t);
  lp.end_sequence();
  ASSERT_EQ(t.StopLevel, 0);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i - 1];
    const int j = im.slack(i);
    EXPECT_EQ(f.SlackStatus(i), r.want_status);
    EXPECT_DOUBLE_EQ(f.XSol(j), r.want_x);
    EXPECT_DOUBLE_EQ(f.Gres(i), r.want_res);
    EXPECT_DOUBLE_EQ(f.Xmin(j), r.want_lo);
    EXPECT_DOUBLE_EQ(f.Xmax(j), r.want_hi);
  }
  EXPECT_EQ(m.SlackStatusCount, 2);
  EXPECT_DOUBLE_EQ(f.Xmin(1), -5.0);
  EXPECT_DOUBLE_EQ(f.Xmax(1), 5.0);
  EXPECT_EQ(m.MaxBound_Defined, 0);
  EXPECT_EQ(t.Opt_Phase, 1);
  EXPECT_EQ(m.InvertMode, kInvReinvert);
  EXPECT_EQ(m.Critical_Column, 0);
  EXPECT_EQ(m.Incoming_Column, 0);
}

// ---- the log line

struct Recorder {
  std::vector<std::string> screen, doc;
  std::vector<std::vector<int>> progress;
  static int message(int s, int d, int, char** lines, void* u) {
    auto& r = *static_cast<Recorder*>(u);
    for (int k = 0; k < std::max(s, d); ++k) {
      std::string l = lines[k];
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (k < s) r.screen.push_back(l);
      if (k < d) r.doc.push_back(l);
    }
    return 0;
  }
  static int progress_cb(int n, const int* ints, int, const double*,
                         const double*, void* u) {
    static_cast<Recorder*>(u)->progress.emplace_back(ints, ints + n);
    return 0;
  }
  void attach(Talvex_Model_Info& t) {
    t.Callbacks[kMessage] = reinterpret_cast<HostRoutine>(&message);
    t.Callbacks[kProgress] = reinterpret_cast<HostRoutine>(&progress_cb);
    t.UsrMem = this;
  }
  bool has(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
};

TEST(LpLogLine, FormatAndScreenCopyEveryLfilosLines) {
  inttest::IntModel im(1, {{{1, 1.0}}});
  Talvex_Model_Info& t = im.tmi();
  Recorder rec;
  rec.attach(t);
  t.LFILOS = 3;
  t.LFLOG = 1000;
  t.LFSUMM = 1000;
  t.IterCount = 1;
  t.Opt_Phase = 0;
  im.m().Src_Mode = 1;
  im.m().Count_LP_Iter = 7;
  LpPhase0 lp(t);
  lp.count_newton_part = 2;
  lp.count_newton_full = 1;
  t.Log_Flag_MX = 0;
  t.Log_Flag_OK = 1;
  t.Log_Mark = 'S';
  im.m().Res_AbsSum = 0.125;
  im.m().StepMax_Column = 0.5;
  lp.log_line();  // iteration 2: documentation only
  t.Log_Flag_MX = 1;
  lp.log_line();  // iteration 3: screen as well
  tvnout(t);
  const std::string second =
      "       2  S0          1.2500000000E-01                 5.0E-01     3 F  T";
  const std::string third =
      "       3   0          1.2500000000E-01                 5.0E-01     3 T  T";
  EXPECT_TRUE(rec.has(rec.doc, second));
  EXPECT_FALSE(rec.has(rec.screen, second));
  EXPECT_TRUE(rec.has(rec.doc, third));
  EXPECT_TRUE(rec.has(rec.screen, third));
  EXPECT_EQ(t.IterCount, 3);
  EXPECT_EQ(t.Log_Mark, ' ');
  EXPECT_DOUBLE_EQ(im.m().StepOpt, 0.5);
  // Progress reports the LP iteration as the inner count.
  ASSERT_EQ(rec.progress.size(), 2u);
  EXPECT_EQ(rec.progress[1][0], 3);
  EXPECT_EQ(rec.progress[1][8], 7);
}

// ---- step search on a row evaluated by the host

// One equality row x^2 = 1 (its slack fixed at 0); the step goes from
// Xbase along Tangent.
class StepSearch : public ::testing::Test {
 protected:
  StepSearch()
      : fx_(1, {row()}, {0.0}), im_(fx_, layout()), lp_(im_.tmi()) {
    Talvex_Model_Info& t = im_.tmi();
    allocate_rvec(t, tim::Xbase, 2);
    allocate_rvec(t, tim::ColAcc, 2);
    Talvex_Internal_Model_F& f = im_.t();
    f.Xmin(1) = -100.0;
    f.Xmax(1) = 100.0;
    f.Basc(1) = 2;
    t.Opt_Phase = 0;
    t.IntStat = 26;
    t.RTNWMI = 1e-9;
  }
  // Start at x0 (residual sum |x0^2 - 1|) and move by d per unit step;
  // the LP predicted the change `slope`.
  LpPhase0::StepEnd search(double x0, double d, double slope) {
    Talvex_Internal_Model& m = im_.tim();
    Talvex_Internal_Model_F& f = im_.t();
    f.Xbase(1) = x0;
    f.Xbase(2) = 0.0;
    f.Tangent(1) = d;
    f.Tangent(2) = 0.0;
    f.XSol(1) = x0 + d;
    f.XSol(2) = 0.0;
    im_.tmi().XusrCurrent = 0;
    m.Slope = slope;
    m.StepMax_Column = 1.0;
    lp_.sum_inf_ini = lp_.res_abs_sum_ini = std::fabs(x0 * x0 - 1.0);
    return lp_.step_search();
  }
  static evaltest::RowDef row() {
    evaltest::RowDef r;
    r.rhs = 1.0;
    r.nonlinear = {{1, 1.0}};
    return r;
  }
  static evaltest::Layout layout() {
    evaltest::Layout l;
    l.rows = {1};
    l.cols = {1};
    return l;
  }
  evaltest::Fixture fx_;
  evaltest::InternalModel im_;
  LpPhase0 lp_;
};

TEST_F(StepSearch, FullStepThatReducesEnoughIsTaken) {
  EXPECT_EQ(search(0.5, 0.5, -0.75), LpPhase0::StepEnd::kAccepted);
  EXPECT_DOUBLE_EQ(im_.tim().StepMax_Column, 1.0);
  EXPECT_DOUBLE_EQ(im_.t().XSol(1), 1.0);
  EXPECT_NEAR(im_.tim().Res_AbsSum, 0.0, 1e-15);
  EXPECT_EQ(im_.tmi().Log_Flag_MX, 1);
  EXPECT_EQ(im_.tmi().Log_Flag_OK, 1);
  EXPECT_EQ(im_.tmi().IntStat, 26);
}

TEST_F(StepSearch, HalvingStopsBelow1e7WithTheLastPointTried) {
  // Moving away from the root only raises the sum: 24 halvings reach
  // 2^-24 < 1e-7, and that point stays.
  EXPECT_EQ(search(2.0, 1.0, -3.0), LpPhase0::StepEnd::kAccepted);
  const double s = std::ldexp(1.0, -24);
  EXPECT_DOUBLE_EQ(im_.tim().StepMax_Column, s);
  EXPECT_DOUBLE_EQ(im_.t().XSol(1), 2.0 + s);
  EXPECT_EQ(im_.tmi().Log_Flag_MX, 0);
  EXPECT_EQ(im_.tmi().Log_Flag_OK, 0);
  EXPECT_EQ(im_.tmi().IntStat, 22);
  EXPECT_DOUBLE_EQ(im_.tim().SumInf, 3.0);  // no better sum was met
  EXPECT_EQ(im_.tmi().LSINVN, 0);
}

TEST_F(StepSearch, WorseSumAtASmallerStepReturnsToTheBestStep) {
  // From 0 by 3: step 1 (x = 3) and 0.5 (1.5) are worse than 1; 0.25
  // (0.75, sum 0.4375) is better but short of the predicted 100; 0.125
  // (sum 0.859375) is worse again, so the search goes back to 0.25.
  EXPECT_EQ(search(0.0, 3.0, -100.0), LpPhase0::StepEnd::kAccepted);
  EXPECT_DOUBLE_EQ(im_.tim().StepMax_Column, 0.25);
  EXPECT_DOUBLE_EQ(im_.t().XSol(1), 0.75);
  EXPECT_DOUBLE_EQ(im_.tim().Res_AbsSum, 0.4375);
  EXPECT_DOUBLE_EQ(im_.tim().SumInf, 0.4375);
  EXPECT_EQ(im_.tmi().Log_Flag_OK, 0);
}

TEST_F(StepSearch, NoPredictedDecreaseMeansNoStep) {
  EXPECT_EQ(search(0.5, 0.5, 0.0), LpPhase0::StepEnd::kNoSlope);
  EXPECT_EQ(im_.tmi().Log_Flag_MX, 0);
  EXPECT_TRUE(fx_.calls.empty());
}

TEST_F(StepSearch, EvaluationErrorsHalveTowardTheBase) {
  // The host fails above x = 0.9: from 0.5 by 1, the steps 1 and 0.5 fail,
  // 0.25 is evaluated at 0.75.
  fx_.hook = [](int, int mode, const double* x, double*, double*, int* err) {
    if (mode == 1 && x[0] > 0.9) *err = 1;
  };
  EXPECT_EQ(search(0.5, 1.0, -0.75), LpPhase0::StepEnd::kAccepted);
  EXPECT_DOUBLE_EQ(im_.tim().StepMax_Column, 0.25);
  EXPECT_DOUBLE_EQ(im_.t().XSol(1), 0.75);
  EXPECT_EQ(im_.tmi().IntStat, 22);
  EXPECT_EQ(im_.tmi().StopLevel, 0);
}

TEST_F(StepSearch, EvaluationErrorAtTheSmallestStepIsFatal) {
  // Errors are reported, not ignored, from 3 RTEPS0 down; the error limit
  // leaves the end to the step search.
  im_.tmi().LFEERR = 1000;
  fx_.hook = [](int, int mode, const double*, double*, double*, int* err) {
    if (mode == 1) *err = 1;
  };
  EXPECT_EQ(search(0.5, 1.0, -0.75), LpPhase0::StepEnd::kReturn);
  EXPECT_EQ(im_.tmi().IntStat, 10);
  EXPECT_GE(im_.tmi().StopLevel, 94);
  EXPECT_EQ(im_.tmi().Func_Error_Stop, 1);
  EXPECT_LE(im_.tim().StepMax_Column, im_.tmi().TinyTol);
  EXPECT_EQ(fx_.shown(3036), 1);
}

// ---- the LP on a real factorization

// Rows with structural columns and a basis; the slacks' true bounds are
// [0, 0] (equality rows). Artificials are put on by the test.
class SolveLp : public invtest::InvFixture {
 protected:
  void build(const invtest::BasisModel& b) {
    setup(b, {});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    const int32_t tot = m.TotCol;
    for (RvecMember v : {tim::Omin, tim::Omax, tim::Cscl})
      allocate_rvec(t, v, tot);
    for (int32_t j = 1; j <= tot; ++j) {
      if (j > m.NumCol) f.Xmin(j) = f.Xmax(j) = 0.0;
      f.Omin(j) = f.Xmin(j);
      f.Omax(j) = f.Xmax(j);
      f.Cscl(j) = 1.0;
      f.ColAcc(j) = 1e-9;
    }
    m.SlackStatusCount = 0;
    m.SumInf = 0.0;
    m.AttemptCNS = 0;
    m.Count_LP_Steps = 0;
  }
  // The slack of `row` becomes an artificial holding `value`.
  void artificial(int32_t row, double value, int32_t status) {
    Talvex_Internal_Model& m = *tmi().TIM;
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    const int32_t j = m.NumCol + row;
    f.SlackStatus(row) = status;
    f.Xmin(j) = status == kSlackPositive ? 0.0 : -1e15;
    f.Xmax(j) = status == kSlackPositive ? 1e15 : 0.0;
    f.XSol(j) = value;
    ++m.SlackStatusCount;
    m.SumInf += std::fabs(value);
  }
  void solve(LpPhase0& lp) {
    lp.sum_inf_ini = tmi().TIM->SumInf;
    lp.count_max = 5;
    lp.count_phase0_iter = 1;
    lp.solvelp();
  }
  // One row: column 1 basic, column 2 fixed at 0; the artificial 0.6 and
  // column 1 free to move by `room` either way.
  void one_row(double room) {
    invtest::BasisModel b;
    b.m = 1;
    b.columns = {{{1, 1.0}}, {{1, 1.0}}};
    b.basic_columns = {1};
    build(b);
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    f.Xmin(1) = f.Omin(1) = -room;
    f.Xmax(1) = f.Omax(1) = room;
    f.Xmin(2) = f.Xmax(2) = f.Omin(2) = f.Omax(2) = 0.0;
    artificial(1, 0.6, kSlackPositive);
  }
  Talvex_Internal_Model& m() { return *tmi().TIM; }
  Talvex_Internal_Model_F& f() { return *tmi().TIM_F; }
};

TEST_F(SolveLp, FullNewtonStepOnTheFirstIterationEndsTheLp) {
  one_row(10.0);
  LpPhase0 lp(tmi());
  solve(lp);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(lp.count_newton_full, 1);
  EXPECT_TRUE(lp.did_stop_after_newton);
  EXPECT_EQ(lp.count_lp_used, 1);
  EXPECT_EQ(m().Count_LP_Iter, 1);
  EXPECT_EQ(m().Count_LP_Steps, 1);
  // The artificial reached zero and has its true bounds back.
  EXPECT_EQ(f().SlackStatus(1), kSlackResetPos);
  EXPECT_EQ(m().SlackStatusCount, 0);
  EXPECT_DOUBLE_EQ(f().XSol(3), 0.0);
  EXPECT_DOUBLE_EQ(f().Xmax(3), 0.0);
  EXPECT_NEAR(m().SumInf, 0.0, 1e-15);
  // The basic column took the whole residual.
  EXPECT_DOUBLE_EQ(std::fabs(f().XSol(1)), 0.6);
  EXPECT_EQ(m().In_LP, 0);
}

TEST_F(SolveLp, BlockedStepChangesTheBasisThenTheRelativeSumDecides) {
  // Column 1 blocks at a quarter of the step: 0.45 is left, more than
  // 0.6 (0.5 + 0.4 / 3) and the remaining step 0.75 is not below 0.233,
  // so column 1 leaves and the artificial enters the basis. The stopping
  // factor (0.7 / 3 + 0.05) = 0.283 is tripled in the first pass (0.45 <=
  // 0.85 x 0.6: the LP ends) and single from the third (the LP goes on and
  // finds no superbasic left).
  struct Case {
    int pass, lp_iters, num_sup;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{3, 2, 0}}) {
    SCOPED_TRACE(c.pass);
    memtest::RootFixture::TearDown();
    memtest::RootFixture::SetUp();
    one_row(0.15);
    LpPhase0 lp(tmi());
    lp.sum_inf_ini = m().SumInf;
    lp.count_phase0_iter = c.pass;
    lp.solvelp();
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    EXPECT_EQ(lp.count_newton_part, 1);
    EXPECT_EQ(lp.count_newton_full, 0);
    EXPECT_EQ(m().Count_LP_Iter, c.lp_iters);
    EXPECT_DOUBLE_EQ(m().SumInf, 0.45);
    EXPECT_EQ(f().Basc(3), 2);
    EXPECT_NE(f().Basc(1), 2);
    EXPECT_DOUBLE_EQ(std::fabs(f().XSol(1)), 0.15);
    EXPECT_EQ(f().SlackStatus(1), kSlackPositive);
    EXPECT_EQ(m().NumSup, c.num_sup);
    // The leaving column took the entering one's place in the list.
    if (c.num_sup == 1) {
      EXPECT_EQ(f().Rgfr(1), 1);
    }
  }
}

TEST_F(SolveLp, PartialStepThatReducesEnoughEndsTheLp) {
  // Blocked at half the step: 0.3 <= 0.6 * 0.6333.
  one_row(0.3);
  LpPhase0 lp(tmi());
  solve(lp);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(lp.count_newton_part, 1);
  EXPECT_EQ(m().Count_LP_Iter, 1);
  EXPECT_DOUBLE_EQ(m().SumInf, 0.3);
  EXPECT_EQ(f().Basc(1), 2);  // no basis change
}

TEST_F(SolveLp, SuperbasicThatWouldRaiseTheSumLeavesTheDirection) {
  // A positive artificial below zero: its reduced gradient 1 times its
  // value is negative, so nothing moves.
  one_row(10.0);
  f().XSol(3) = -0.6;
  LpPhase0 lp(tmi());
  solve(lp);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(m().Count_LP_Iter, 1);
  EXPECT_EQ(m().Count_LP_Steps, 0);
  EXPECT_EQ(lp.count_lp_used, 0);
  EXPECT_DOUBLE_EQ(f().XSol(1), 0.0);
  EXPECT_DOUBLE_EQ(m().Slope, 0.0);
}

TEST_F(SolveLp, SquareAttemptTakesOneStepUnlessItIsTooSmall) {
  struct Case {
    double room;  // step = room / 0.6
    int attempt_after, lp_iters;
  };
  const Case cases[] = {{0.09, 1, 1}, {0.06, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    memtest::RootFixture::TearDown();
    memtest::RootFixture::SetUp();
    one_row(c.room);
    m().AttemptCNS = 1;
    LpPhase0 lp(tmi());
    solve(lp);
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    EXPECT_EQ(m().AttemptCNS, c.attempt_after);
    EXPECT_EQ(m().Count_LP_Iter, c.lp_iters);
    EXPECT_EQ(m().Count_LP_Steps, 1);
    EXPECT_DOUBLE_EQ(std::fabs(f().XSol(1)), c.room);
  }
}

TEST_F(SolveLp, DegenerateIterationsAloneDoNotEndTheLp) {
  // Column 1 is fixed: the step is zero, the iteration degenerate; column 1
  // leaves and the artificial enters.
  one_row(0.0);
  LpPhase0 lp(tmi());
  solve(lp);
  ASSERT_EQ(tmi().StopLevel, 0) << dump();
  EXPECT_EQ(lp.count_newton_degn, 1);
  EXPECT_EQ(lp.count_lp_used, 0);
  EXPECT_EQ(m().Count_LP_Steps, 0);
  EXPECT_EQ(m().Count_LP_Iter, 2);
  EXPECT_EQ(f().Basc(3), 2);
}

TEST_F(SolveLp, ArtificialThatDoesNotMoveInAFullStepIsAnInternalError) {
  invtest::BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1.0}}, {{2, 1.0}}};
  b.basic_columns = {1, 2};
  build(b);
  artificial(1, 0.5, kSlackPositive);
  artificial(2, 0.0, kSlackPositive);
  LpPhase0 lp(tmi());
  solve(lp);
  EXPECT_TRUE(has_line(memtest::syserr_line(6669)));
  EXPECT_NE(tmi().StopLevel, 0);
  EXPECT_EQ(m().In_LP, 0);
}

}  // namespace


// A square-system attempt keeps its factors at the end only while few passes
// went by without a re-inversion (or there is no objective) and the factors
// were made at the final point; after a step they describe an old point.
TEST(LpEndSequence, SquareAttemptKeepsOnlyFactorsOfTheFinalPoint) {
  struct Case {
    bool attempt;
    int32_t since, obj_nz;
    bool current, want_kept;
  };
  const Case cases[] = {
      {true, 3, 1, true, true},    // few passes without re-inversion
      {true, 4, 1, true, false},   // too many: refactorize
      {true, 9, 0, true, true},    // no objective: any count
      {true, 0, 1, false, false},  // a step since the factors were made
      {true, 9, 0, false, false},
      {false, 0, 0, true, false},  // an ordinary LP phase 0 always refactorizes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.attempt << " " << c.since << " "
                                      << c.obj_nz << " " << c.current);
    EXPECT_EQ(lp_end_keeps_factors(c.attempt, c.since, c.obj_nz, c.current),
              c.want_kept);
  }
}
