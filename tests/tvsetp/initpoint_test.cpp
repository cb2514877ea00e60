// The initial-point adjustment: slope estimates and work limits, the heap,
// slack absorption, the whole adjustment on a small linear model, the moves
// of flat monotone columns, and the start values of penalty and minimax
// variables.
#include "tvsetp/initpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../constr/internal_fixture.h"
#include "intusr/runstate.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;
using talvex::InitialPoint;

constexpr double kInf = 1e15;

RowDef row(std::vector<std::pair<int, double>> linear, double rhs,
           double slack_lo, double slack_hi) {
  RowDef r;
  r.rhs = rhs;
  r.linear = std::move(linear);
  r.slack_lo = slack_lo;
  r.slack_hi = slack_hi;
  return r;
}

Layout all_internal(int n, int m) {
  Layout l;
  for (int i = 1; i <= m; ++i) l.rows.push_back(i);
  for (int j = 1; j <= n; ++j) l.cols.push_back(j);
  return l;
}

// A model whose every row and column is internal, with identity row orders,
// nonbasic columns and the residuals of the start point.
struct Model {
  Model(int n, std::vector<RowDef> rows, std::vector<double> x)
      : m(static_cast<int>(rows.size())),
        fx(n, std::move(rows), std::move(x)),
        im(fx, all_internal(n, m)) {
    using namespace talvex;
    Talvex_Model_Info& t = fx.tmi();
    allocate_int(t, tim::Rwcl, m);
    allocate_int(t, tim::Rotn, m);
    // The crash's settled-row marks, all clear before the adjustment.
    allocate_log(t, iin::Clok, m);
    define_log(t, t.IIN_F->Clok, 0);
    // Rescaling works on the value array of the factor files and borrows
    // idle iteration vectors.
    allocate_rvec(t, tim::AUrmat, std::max(1, tim().NumNz));
    allocate_rvec(t, tim::Xbase, tim().TotCol);
    allocate_rvec(t, tim::ColAcc, tim().TotCol);
    allocate_rvec(t, tim::DelU, m);
    allocate_rvec(t, tim::Omin, tim().TotCol);
    allocate_rvec(t, tim::Omax, tim().TotCol);
    allocate_rvec(t, tim::Grsl, m);
    allocate_int(t, tim::Cnum, std::max(1, tim().NumNz));
    for (int j = 1; j <= tim().NumCol; ++j)
      for (int k = f().Stcl(j); k < f().Stcl(j + 1); ++k) f().Cnum(k) = j;
    for (int i = 1; i <= m; ++i) {
      f().Rnto(i) = f().Rotn(i) = i;
      f().Rwcl(i) = 0;
    }
    t.Eval_Context = 3;
    talvex::tvclcki(t);  // the time limit counts from here
    refresh();
  }
  // Internal residuals from the user point.
  void refresh() {
    fx.residual();
    for (int i = 1; i <= m; ++i) f().Gres(i) = fx.f().Gres(i);
    talvex::sumresid_int(tmi());
  }
  talvex::Talvex_Model_Info& tmi() { return fx.tmi(); }
  talvex::Talvex_Internal_Model& tim() { return *fx.tmi().TIM; }
  talvex::Talvex_Internal_Model_F& f() { return *fx.tmi().TIM_F; }
  bool has_line(const std::string& text) {
    talvex::tvnout(tmi());
    for (const std::string& l : fx.doc)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  int m;
  Fixture fx;
  InternalModel im;
};

// ---- slope estimates

// One structural column with entries in two rows; the slack of row 2 can
// be made its slack-acting column.
struct SlopeCase {
  const char* name;
  double x, lo, hi;      // the column
  double j1, j2;         // its entries in rows 1 and 2
  double g1, g2;         // the residuals
  int old_rows;          // rows of the model solved before (protected)
  int slack2;            // +1 / -1: row 2's slack acts as +c / -c
  double slack_x, slack_lo, slack_hi;
  double xslope, xstep;  // expected results
  int dir;               // expected MoveDir (7: left alone)
  double est;            // expected EstDelObj
};

std::ostream& operator<<(std::ostream& os, const SlopeCase& c) {
  return os << c.name;
}

class SlopeTest : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(SlopeTest, DirectionStepAndExpectedDecrease) {
  const SlopeCase& c = GetParam();
  Model md(1, {row({{1, 1.0}}, 0.0, 0.0, 0.0), row({{1, 1.0}}, 0.0, 0.0, 0.0)},
           {0.0});
  auto& f = md.f();
  f.XSol(1) = c.x;
  f.Xmin(1) = c.lo;
  f.Xmax(1) = c.hi;
  f.Jace(1) = c.j1;
  f.Jace(2) = c.j2;
  f.Gres(1) = c.g1;
  f.Gres(2) = c.g2;
  f.XSol(3) = c.slack_x;
  f.Xmin(3) = c.slack_lo;
  f.Xmax(3) = c.slack_hi;
  f.Basc(1) = 4;
  md.tim().OldRow = c.old_rows;
  InitialPoint ip(md.tmi());
  ASSERT_TRUE(ip.start());
  f.MoveDir(1) = 7;
  if (c.slack2 != 0) {
    f.SlackColumn(2) = c.slack2 * 3;
    f.SlackEntry(2) = md.tim().NumNz + 2;
  }
  ip.dsinf_col(1);
  EXPECT_DOUBLE_EQ(f.Xslope(1), c.xslope);
  EXPECT_DOUBLE_EQ(f.Xstep(1), c.xstep);
  EXPECT_EQ(f.MoveDir(1), c.dir);
  EXPECT_DOUBLE_EQ(f.EstDelObj(1), c.est);
  EXPECT_EQ(ip.Num_DSinf, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlopeTest,
    ::testing::Values(
        // Row 1 violated and helped, row 2 satisfied, protected, no slack.
        SlopeCase{"ProtectedSatisfiedRowRejects", 0, 0, 10, 1, 1, -2, 0, 2, 0,
                  0, 0, 0, 0.0, 0.0, 7, 0.0},
        // Both rows reach zero before the bound: the nearer one wins.
        SlopeCase{"NearestZeroOfARowEndsTheStep", 0, 0, 10, 1, 2, -2, -3, 0,
                  0, 0, 0, 0, -3.0, 1.5, 1, -4.5},
        // |g| equal to the tolerance is violated (else the slope is +1).
        SlopeCase{"ResidualAtToleranceCountsAsViolated", 0, 0, 10, 1, 0, -1e-7,
                  0, 0, 0, 0, 0, 0, -1.0, 1e-7, 1, -1e-7},
        // Up increases row 1; down decides.
        SlopeCase{"InteriorColumnMovesDownWhenUpDoesNotHelp", 5, 0, 10, 1, 0,
                  2, 0, 0, 0, 0, 0, 0, -1.0, 2.0, 2, -2.0},
        // Up and down cancel: nothing, MoveDir left alone.
        SlopeCase{"NeitherDirectionHelps", 5, 0, 10, 1, -1, 2, 2, 0, 0, 0, 0,
                  0, 0.0, 0.0, 7, 0.0},
        // A decrease smaller than the tolerance is not counted.
        SlopeCase{"TooSmallADecreaseIsNotCounted", 0, 0, 5e-6, 0.01, 0, -1, 0,
                  0, 0, 0, 0, 0, -0.01, 5e-6, 1, 0.0},
        // Row 2's slack (+c, moving up raises the row) absorbs one unit.
        SlopeCase{"SlackActingColumnLimitsTheStepByItsRoom", 0, 0, 10, 1, 1,
                  -5, 0, 0, 1, 0, -1, 3, -1.0, 1.0, 1, -1.0},
        // The same slack as -c takes up nothing in this direction.
        SlopeCase{"SlackActingColumnOfTheOtherSignIsIgnored", 0, 0, 10, 1, 1,
                  -5, 0, 0, -1, 0, -1, 3, -1.0, 5.0, 1, -5.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialPointSlopes, ASlackColumnIsAnInternalError) {
  Model md(1, {row({{1, 1.0}}, 0.0, 0.0, 0.0)}, {0.0});
  InitialPoint ip(md.tmi());
  ASSERT_TRUE(ip.start());
  ip.change_up(2);
  EXPECT_TRUE(md.has_line("Change_UP called with a slack -- not updated yet."));
  EXPECT_EQ(md.tmi().Syserr, 200);
}

// ---- work limits

struct StopCase {
  const char* name;
  int dsinf, move, resid, deriv;
  long long nlnz;
  bool linear;
  double lfaipn;
  int hist;  // LFAIPH, with the ring {newest 1, oldest 5} and mean 3
  bool stop;
  const char* text;  // start of the trace line, or null
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) {
  return os << c.name;
}

class CheckStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CheckStop, LimitsGrowWithTheProgressFactor) {
  const StopCase& c = GetParam();
  // TotCol 3, NumCol 1, two user rows.
  Model md(1, {row({{1, 1.0}}, 0.0, 0.0, 0.0), row({{1, 1.0}}, 0.0, 0.0, 0.0)},
           {0.0});
  auto& t = md.tmi();
  t.LOINIP = 2;
  t.LFAIPN = c.lfaipn;
  t.LFAIPH = c.hist;
  md.tim().Linear = c.linear;
  md.tim().NumNlNz = 2;
  InitialPoint ip(t);
  ASSERT_TRUE(ip.start());
  if (c.hist > 0) {
    md.f().Res_History(1) = 1.0;
    md.f().Res_History(2) = 5.0;
    ip.HistoryLast = 2;
    ip.HistorySum = 9.0;
  }
  ip.Num_DSinf = c.dsinf;
  ip.Num_Move = c.move;
  ip.NResidr = c.resid;
  ip.NDerivR = c.deriv;
  ip.NResnlnz = c.nlnz;
  EXPECT_EQ(ip.check_stop(), c.stop);
  if (c.text != nullptr) {
    EXPECT_TRUE(md.has_line(c.text)) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckStop,
    ::testing::Values(
        // Factor 2 without a history: 2 * 10 * TotCol = 60.
        StopCase{"SearchWorkAtTheLimit", 60, 1, 0, 0, 0, false, 0, 0, false,
                 nullptr},
        StopCase{"SearchWorkAboveTheLimit", 61, 1, 0, 0, 0, false, 0, 0, true,
                 "Exit search loop. Too much search work. Num_DSinf="},
        // Moves count only for a linear model: 2 * 1 * NumCol = 2.
        StopCase{"MovesOfALinearModel", 0, 3, 0, 0, 0, true, 0, 0, true,
                 "Exit search loop. Too much search work. Num_Move="},
        StopCase{"MovesOfANonlinearModelAreFree", 0, 3, 0, 0, 0, false, 0, 0,
                 false, nullptr},
        // 2 * 50 * 2 user rows = 200.
        StopCase{"RowEvaluations", 0, 1, 150, 51, 0, false, 0, 0, true,
                 "Exit search loop. Too much residual work. NResidr="},
        StopCase{"NonlinearNonzerosOnlyWhenAsked", 0, 1, 0, 0, 1000, false, 0,
                 0, false, nullptr},
        StopCase{"NonlinearNonzeros", 0, 1, 0, 0, 5, false, 1.0, 0, true,
                 "Exit search loop. Too much nonlinear nonzeros evaluated."},
        // Decrease (5 - 1) / 3: factor 1 + sqrt(4/3), limit 64.6.
        StopCase{"HistoryRaisesTheLimit", 64, 1, 0, 0, 0, false, 0, 2, false,
                 "Res_AbsSum_Improvement ="},
        StopCase{"HistoryLimitExceeded", 65, 1, 0, 0, 0, false, 0, 2, true,
                 "Exit search loop. Too much search work. Num_DSinf="}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- heap and slack absorption

TEST(InitialPointHeap, RootHoldsTheBestEstimateAndEqualKeysSink) {
  Model md(5, {row({{1, 1.0}}, 0.0, 0.0, 0.0)}, {0, 0, 0, 0, 0});
  InitialPoint ip(md.tmi());
  ASSERT_TRUE(ip.start());
  auto& f = md.f();
  const double keys[] = {0.0, -2.0, -1.0, -5.0, -5.0};
  for (int j = 1; j <= 5; ++j) f.EstDelObj(j) = keys[j - 1];
  ip.Heap_Trust = -1e300;
  ip.initialize_heap();
  EXPECT_EQ(f.EstDelObj(f.ColHeap(1)), -5.0);
  for (int i = 2; i <= 5; ++i)
    EXPECT_LE(f.EstDelObj(f.ColHeap(i / 2)), f.EstDelObj(f.ColHeap(i)));
  EXPECT_DOUBLE_EQ(ip.Heap_Trust, -0.5);
  // A root whose key equals its children's sinks below them.
  for (int j = 1; j <= 5; ++j) {
    f.EstDelObj(j) = -1.0;
    f.ColHeap(j) = j;
  }
  ip.min_heap_adjust(1);
  EXPECT_EQ(f.ColHeap(1), 2);
  EXPECT_EQ(f.ColHeap(2), 4);
  EXPECT_EQ(f.ColHeap(4), 1);
}

struct SlackCase {
  const char* name;
  double g, s, lo, hi;   // residual, slack value and bounds
  double s_after, g_after;
  int moves;
};

TEST(InitialPointSlack, OwnSlackAbsorbsTheResidualWithinItsBounds) {
  const SlackCase cases[] = {
      {"DownToTheTarget", 2.0, 5.0, 0.0, 10.0, 3.0, 0.0, 1},
      {"DownCutAtTheBound", 7.0, 5.0, 0.0, 10.0, 0.0, 2.0, 1},
      {"AlreadyAtTheBound", 7.0, 0.0, 0.0, 10.0, 0.0, 7.0, 0},
      {"UpToTheTarget", -4.0, 5.0, 0.0, 10.0, 9.0, 0.0, 1},
      {"UpCutAtTheBound", -8.0, 5.0, 0.0, 10.0, 10.0, -3.0, 1},
  };
  for (const SlackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model md(1, {row({{1, 1.0}}, 0.0, 0.0, 0.0)}, {0.0});
    auto& f = md.f();
    InitialPoint ip(md.tmi());
    ASSERT_TRUE(ip.start());
    f.SlackColumn(1) = 2;
    f.SlackEntry(1) = md.tim().NumNz + 1;
    f.Gres(1) = c.g;
    f.XSol(2) = c.s;
    f.Xmin(2) = c.lo;
    f.Xmax(2) = c.hi;
    // Without the column's own move the residual would be g - (s - lo).
    EXPECT_DOUBLE_EQ(ip.remove_slack(1), c.g + (c.lo - c.s));
    ip.adjust_slack(1);
    EXPECT_DOUBLE_EQ(f.XSol(2), c.s_after);
    EXPECT_DOUBLE_EQ(f.Gres(1), c.g_after);
    EXPECT_EQ(ip.Num_Move, c.moves);
    if (c.moves > 0) {
      EXPECT_DOUBLE_EQ(md.fx.f().Xusr(2), c.s_after);
    }
  }
}

// ---- the whole adjustment

// x1 + x2 = 4 (row 1), x1 - x2 + s2 with s2 >= 0 (row 2, one-sided), both
// columns in [0, 10] from 0. Moving x1 up would need s2 below 0, so x2 goes
// up to 4 and s2 takes up row 2, ending basic strictly inside its bounds.
struct TwoRowModel : Model {
  TwoRowModel()
      : Model(2,
              {row({{1, 1.0}, {2, 1.0}}, 4.0, 0.0, 0.0),
               row({{1, 1.0}, {2, -1.0}}, 0.0, 0.0, kInf)},
              {0.0, 0.0}) {
    for (int j = 1; j <= 2; ++j) {
      f().Xmin(j) = 0.0;
      f().Xmax(j) = 10.0;
    }
    tim().NoBounds = 0;
  }
};

TEST(AdjustInitialPoint, MovesOneColumnAndSelectsTheAbsorbingSlack) {
  TwoRowModel md;
  md.tmi().LOINIP = 1;
  ASSERT_DOUBLE_EQ(md.tim().Res_AbsSum, 4.0);
  int32_t selected = 0;
  bool moved = false;
  talvex::adjustinitialpoint(md.tmi(), selected, moved);
  ASSERT_EQ(md.tmi().StopLevel, 0);
  auto& f = md.f();
  EXPECT_TRUE(moved);
  // The residual sum halved: the model was rescaled, so compare unscaled.
  EXPECT_TRUE(md.has_line("Res_AbsSum after scaling"));
  EXPECT_DOUBLE_EQ(f.XSol(1) * f.Cscl(1), 0.0);
  EXPECT_DOUBLE_EQ(f.XSol(2) * f.Cscl(2), 4.0);
  EXPECT_DOUBLE_EQ(f.XSol(4) * f.Cscl(4), 4.0);  // the slack of row 2
  EXPECT_DOUBLE_EQ(f.Gres(1), 0.0);
  EXPECT_DOUBLE_EQ(f.Gres(2), 0.0);
  // The user point follows, and agrees with the host's residuals.
  EXPECT_DOUBLE_EQ(md.fx.f().Xusr(2), 4.0);
  EXPECT_DOUBLE_EQ(md.fx.f().Xusr(4), 4.0);
  md.refresh();
  EXPECT_DOUBLE_EQ(md.tim().Res_AbsSum, 0.0);
  // Row 2 is settled with its slack, and marked so for the crash; no column
  // is left changeable.
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(f.Rwcl(2), 4);
  EXPECT_EQ(md.tmi().IIN_F->Clok(1), 0);
  EXPECT_EQ(md.tmi().IIN_F->Clok(2), 1);
  EXPECT_EQ(f.Basc(4), 2);
  EXPECT_EQ(f.Basc(1), 0);
  EXPECT_EQ(f.Basc(2), 0);
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(f.Rnto(i), i);
  EXPECT_TRUE(md.has_line("After Define_Inequalities. Num_Slack="));
  EXPECT_EQ(md.tmi().IgnoreError, 0);
}

// The two rows above and a penalty row 100 x2 + x3 = 0 (row 3, taken by
// x3), which the adjustment does not see. With VarLimitLow 200, x2 moves at
// most 2, where its element in row 3 reaches the limit, and x1 takes the
// rest of row 1 (s2 stays at its bound 0); x2 keeps its bounds.
TEST(AdjustInitialPoint, MovesStopBeforeAnUnseenRowPassesTheLimit) {
  Model md(3,
           {row({{1, 1.0}, {2, 1.0}}, 4.0, 0.0, 0.0),
            row({{1, 1.0}, {2, -1.0}}, 0.0, 0.0, kInf),
            row({{2, 100.0}, {3, 1.0}}, 0.0, 0.0, 0.0)},
           {0.0, 0.0, 0.0});
  auto& f = md.f();
  for (int j = 1; j <= 2; ++j) {
    f.Xmin(j) = 0.0;
    f.Xmax(j) = 10.0;
  }
  md.tim().NoBounds = 0;
  md.tim().NumPenRow = 1;
  md.tim().NumPenCol = 1;
  md.tmi().VarLimitLow = 200.0;
  int32_t selected = 0;
  bool moved = false;
  talvex::adjustinitialpoint(md.tmi(), selected, moved);
  ASSERT_EQ(md.tmi().StopLevel, 0);
  EXPECT_TRUE(moved);
  // Unscaled: the adjustment may rescale the model.
  EXPECT_DOUBLE_EQ(f.XSol(1) * f.Cscl(1), 2.0);
  EXPECT_DOUBLE_EQ(f.XSol(2) * f.Cscl(2), 2.0);
  EXPECT_DOUBLE_EQ(f.Xmin(2) * f.Cscl(2), 0.0);
  EXPECT_DOUBLE_EQ(f.Xmax(2) * f.Cscl(2), 10.0);
  EXPECT_DOUBLE_EQ(md.fx.f().Xusr(1), 2.0);
  EXPECT_DOUBLE_EQ(md.fx.f().Xusr(2), 2.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), 0.0);
  EXPECT_DOUBLE_EQ(f.Gres(2), 0.0);
}

TEST(AdjustInitialPoint, LeavesThePointAloneWhenThereIsNothingToDo) {
  struct Case {
    const char* name;
    void (*prepare)(TwoRowModel&);
  };
  const Case cases[] = {
      {"SmallResiduals",
       [](TwoRowModel& m) { m.tim().Res_AbsMax = m.tmi().RTNWMI; }},
      {"OptionOff", [](TwoRowModel& m) { m.tmi().LSEAIP = 0; }},
      {"NoBounds", [](TwoRowModel& m) { m.tim().NoBounds = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoRowModel md;
    c.prepare(md);
    int32_t selected = 3;
    bool moved = true;
    talvex::adjustinitialpoint(md.tmi(), selected, moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(selected, 3);
    EXPECT_DOUBLE_EQ(md.f().XSol(2), 0.0);
    EXPECT_DOUBLE_EQ(md.f().Gres(1), -4.0);
    EXPECT_FALSE(md.has_line("After Define_Inequalities"));
  }
}

TEST(AdjustInitialPoint, RotnMustBeTheIdentity) {
  TwoRowModel md;
  md.f().Rotn(1) = 2;
  md.f().Rotn(2) = 1;
  int32_t selected = 0;
  bool moved = false;
  talvex::adjustinitialpoint(md.tmi(), selected, moved);
  EXPECT_TRUE(md.has_line("AdjustInitialPoint: Rotn is not an identity."));
  EXPECT_EQ(md.tmi().Syserr, 200);
  EXPECT_DOUBLE_EQ(md.f().XSol(2), 0.0);
}

// Columns with one nearly flat monotone entry are moved before the search;
// columns with two entries or a steep entry are not.
TEST(InitialPointMonotone, OnlyFlatOneEntryColumnsMove) {
  Model md(3,
           {row({{1, 1.0}, {3, 1.0}}, 1.0, 0.0, 0.0),
            row({{2, 1.0}, {3, 1.0}}, 1.0, 0.0, 0.0)},
           {0.0, 0.0, 0.0});
  auto& f = md.f();
  for (int k = 1; k <= md.tim().NumNz; ++k) f.Jact(k) = 7;  // Incr
  f.Jace(1) = 1e-12;  // column 1: one flat entry
  f.Jace(2) = 1.0;    // column 2: one steep entry
  InitialPoint ip(md.tmi());
  ASSERT_TRUE(ip.start());
  md.tmi().IgnoreError = 1;
  ip.monotone();
  EXPECT_EQ(f.MoveCount(1), 1);
  EXPECT_EQ(f.MoveDir(1), 1);  // increasing entry, negative residual: up
  EXPECT_EQ(f.MoveCount(2), 0);
  EXPECT_EQ(f.MoveCount(3), 0);
  EXPECT_DOUBLE_EQ(f.XSol(2), 0.0);
  EXPECT_DOUBLE_EQ(f.XSol(3), 0.0);
}

// x1 = 1 from 0 in an equality row: the first trial lands on the row's
// zero, a breakpoint with no residual left, and is taken at once.
TEST(InitialPointMove, FirstTrialOnAZeroResidualIsAccepted) {
  Model md(1, {row({{1, 1.0}}, 1.0, 0.0, 0.0)}, {0.0});
  auto& f = md.f();
  f.Xmin(1) = 0.0;
  f.Xmax(1) = 10.0;
  ASSERT_DOUBLE_EQ(f.Gres(1), -1.0);
  InitialPoint ip(md.tmi());
  ASSERT_TRUE(ip.start());
  ip.enter();
  f.Basc(1) = 4;
  ip.dsinf_col(1);
  ASSERT_EQ(f.MoveDir(1), 1);
  ASSERT_DOUBLE_EQ(f.Xstep(1), 1.0);
  EXPECT_FALSE(ip.movement(1));
  EXPECT_EQ(ip.Num_Move, 1);  // one trial point
  EXPECT_DOUBLE_EQ(f.XSol(1), 1.0);
  EXPECT_DOUBLE_EQ(md.fx.f().Xusr(1), 1.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), 0.0);
  EXPECT_EQ(f.RowStamp(1), ip.Num_MoveCalls);  // the row changed
  EXPECT_EQ(f.Xstep(1), -1.0);
  // A moved column's estimate is stale only through its rows' stamps.
  EXPECT_FALSE(ip.coluptodate(1, 0));
  f.ColStamp(1) = ip.Num_MoveCalls;
  EXPECT_TRUE(ip.coluptodate(1, 0));
}

// ---- evaluation errors during a move

// x1^2 = 4 from x1 = 1 (residual -3, slope 2), moved up by 1.5 at most.
struct ErrorCase {
  const char* name;
  bool value_errors;        // every value evaluation fails
  bool deriv_errors;        // every derivative evaluation fails
  bool value_error_at_one;  // values fail at x1 = 1 only
  int message;              // 0: none; 2818 or 2819 and stop level 94
};

TEST(InitialPointMove, EvaluationErrorsCutTheStepOrBackTrack) {
  const ErrorCase cases[] = {
      {"ValueErrorsAtEveryTrialReturnToTheStart", true, false, false, 0},
      {"DerivativeErrorsAtStartAndMovedPoint", false, true, false, 2819},
      {"ValueErrorWhenBackAtTheStart", false, true, true, 2818},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    RowDef r = row({}, 4.0, 0.0, 0.0);
    r.nonlinear = {{1, 1.0}};
    Model md(1, {r}, {1.0});
    auto& f = md.f();
    f.Xmin(1) = 0.0;
    f.Xmax(1) = 10.0;
    f.Jace(1) = 2.0;
    ASSERT_DOUBLE_EQ(f.Gres(1), -3.0);
    md.fx.hook = [c](int, int mode, const double* x, double*, double*,
                     int* err) {
      if (mode == 1 && (c.value_errors || (c.value_error_at_one && x[0] == 1.0)))
        *err = 1;
      if (mode != 1 && c.deriv_errors) *err = 1;
    };
    InitialPoint ip(md.tmi());
    ASSERT_TRUE(ip.start());
    ip.enter();
    f.Basc(1) = 4;
    f.MoveDir(1) = 1;
    f.Xslope(1) = -2.0;
    f.Xstep(1) = 1.5;
    ip.movement(1);
    EXPECT_DOUBLE_EQ(f.XSol(1), 1.0);
    EXPECT_DOUBLE_EQ(md.fx.f().Xusr(1), 1.0);
    EXPECT_EQ(f.MoveCount(1), 1);
    if (c.message == 0) {
      EXPECT_EQ(md.tmi().StopLevel, 0);
      EXPECT_EQ(f.Basc(1), 4);
      EXPECT_EQ(f.Xstep(1), -1.0);
      EXPECT_FALSE(md.has_line("Derivative Error."));
    } else {
      EXPECT_EQ(md.tmi().StopLevel, 94);
      EXPECT_EQ(md.tmi().Func_Error_Stop, 1);
      EXPECT_EQ(f.Basc(1), 0);
      EXPECT_TRUE(md.has_line(
          "Derivative Error. Backtracking to Xini. Xusr="));
      EXPECT_TRUE(md.has_line(
          c.message == 2818
              ? " ** Fatal Error. Function Evaluation error in a point that "
                "previously was acceptable."
              : " ** Fatal Error. Evaluation error in Derivatives in a point "
                "that previously was acceptable."));
    }
  }
}

// ---- penalty and minimax start values

// Row 1: x1 = 1. Penalty rows after it; the penalty columns after x1.
struct PenaltyModel : Model {
  PenaltyModel(int n, std::vector<RowDef> rows, std::vector<double> x,
               std::vector<int32_t> actions, std::vector<int32_t> idata,
               int pen_cols)
      : Model(n, std::move(rows), std::move(x)) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t na = static_cast<int32_t>(actions.size());
    allocate_int(t, tpi::PstActionList, na);
    allocate_int(t, tpi::PstActionIData, std::max<int32_t>(1, idata.size()));
    for (int32_t a = 1; a <= na; ++a)
      t.TPI_F->PstActionList(a) = actions[a - 1];
    for (size_t k = 0; k < idata.size(); ++k)
      t.TPI_F->PstActionIData(static_cast<int32_t>(k + 1)) = idata[k];
    t.TPI->TotPostAction = na;
    t.TPI->NumPostAction = 0;
    tim().NumPenRow = m - 1;
    tim().NumPenCol = pen_cols;
    for (int j = 2; j <= n; ++j) f().Xmin(j) = 0.0;
  }
};

TEST(AdjustPenalties, PenaltyRowTakesTheDeviationThatStaysInItsBounds) {
  // x1 + p1 - p2 = rhs with x1 = 1: p1 takes up a positive rest, p2 a
  // negative one.
  for (double rhs : {5.0, -5.0}) {
    SCOPED_TRACE(rhs);
    PenaltyModel md(3,
                    {row({{1, 1.0}}, 1.0, 0.0, 0.0),
                     row({{1, 1.0}, {2, 1.0}, {3, -1.0}}, rhs, 0.0, 0.0)},
                    {1.0, 0.0, 0.0}, {5}, {}, 2);
    md.f().Gres(2) = 99.0;  // stale: the step evaluates the penalty rows
    talvex::adjust_penalty_rows(md.tmi());
    ASSERT_EQ(md.tmi().StopLevel, 0);
    auto& f = md.f();
    const int basic = rhs > 0 ? 2 : 3, other = rhs > 0 ? 3 : 2;
    const double value = rhs > 0 ? rhs - 1.0 : 1.0 - rhs;
    EXPECT_DOUBLE_EQ(f.XSol(basic), value);
    EXPECT_DOUBLE_EQ(f.XSol(other), 0.0);
    EXPECT_EQ(f.Basc(basic), 2);
    EXPECT_EQ(f.Basc(other), 0);
    EXPECT_EQ(f.Basc(5), 0);  // the row's slack
    EXPECT_EQ(f.Rwcl(2), basic);
    EXPECT_DOUBLE_EQ(f.Gres(2), 0.0);
    EXPECT_DOUBLE_EQ(md.fx.f().Xusr(basic), value);
  }
}

// A minimax group of rows 2 and 3 bounding z (column 2) from below:
// row r is -z + a_r + s_r with s_r >= 0, so z must reach max a_r.
struct MinimaxCase {
  const char* name;
  double a2, a3, zlo;
  double z;      // z afterwards
  int crit;      // row made basic for z (0: none)
  double s2, s3;  // slack values afterwards
};

TEST(AdjustPenalties, MinimaxGroupFollowsItsCriticalRow) {
  const MinimaxCase cases[] = {
      {"LargestValueWins", 2.0, 3.0, 0.0, 3.0, 3, 1.0, 0.0},
      {"FirstOfEqualValuesWins", 3.0, 3.0, 0.0, 3.0, 2, 0.0, 0.0},
      {"NoRowAboveTheBound", 2.0, 3.0, 5.0, 5.0, 0, 3.0, 2.0},
  };
  for (const MinimaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Actions: row 2 is the MiniMaxUp2 member, row 3 the MiniMaxUp head
    // with group size 1.
    PenaltyModel md(2,
                    {row({{1, 1.0}}, 1.0, 0.0, 0.0),
                     row({{2, -1.0}}, -c.a2, 0.0, kInf),
                     row({{2, -1.0}}, -c.a3, 0.0, kInf)},
                    {1.0, 0.0}, {7, 8}, {1}, 1);
    auto& f = md.f();
    f.Xmin(2) = c.zlo;
    talvex::adjust_penalty_rows(md.tmi());
    ASSERT_EQ(md.tmi().StopLevel, 0);
    EXPECT_DOUBLE_EQ(f.XSol(2), c.z);
    EXPECT_DOUBLE_EQ(md.fx.f().Xusr(2), c.z);
    EXPECT_DOUBLE_EQ(f.XSol(4), c.s2);
    EXPECT_DOUBLE_EQ(f.XSol(5), c.s3);
    EXPECT_DOUBLE_EQ(f.Gres(2), 0.0);
    EXPECT_DOUBLE_EQ(f.Gres(3), 0.0);
    if (c.crit == 0) {
      EXPECT_EQ(f.Basc(2), 0);
      EXPECT_EQ(f.Rwcl(2), 4);
      EXPECT_EQ(f.Rwcl(3), 5);
    } else {
      EXPECT_EQ(f.Basc(2), 2);
      EXPECT_EQ(f.Rwcl(c.crit), 2);
      EXPECT_EQ(f.Basc(2 + c.crit), 0);
    }
    // The point is consistent: the host's residuals agree.
    md.refresh();
    EXPECT_NEAR(md.tim().Res_AbsSum, 0.0, 1e-12);
  }
}

// A group row whose slack cannot take the whole move keeps the rest as its
// residual; a move that would take a slack of the group past VarLimitLow
// (user units) is not made: z stays, basic in no row of the group, and the
// slacks take their rows. Rows as above: row r is a_r - z + s_r with s_r in
// [0, hi_r].
struct MinimaxRestCase {
  const char* name;
  double a2, a3, hi2, limit;
  double z;       // z afterwards
  int crit;       // row made basic for z (0: none)
  double s2, s3;  // slack values afterwards
  double g2, g3;  // residuals afterwards
};

TEST(AdjustPenalties, MinimaxSlacksKeepWhatTheyCannotTake) {
  const MinimaxRestCase cases[] = {
      {"SlackBoundLeavesTheRest", 2.0, 3.0, 0.5, kInf, 3.0, 3, 0.5, 0.0, -0.5,
       0.0},
      {"SlackLimitLeavesTheColumn", -1.0, 1.0, kInf, 1.5, 0.0, 0, 1.0, 0.0, 0.0,
       1.0},
  };
  for (const MinimaxRestCase& c : cases) {
    SCOPED_TRACE(c.name);
    PenaltyModel md(
        2,
        {row({{1, 1.0}}, 1.0, 0.0, 0.0), row({{2, -1.0}}, -c.a2, 0.0, c.hi2),
         row({{2, -1.0}}, -c.a3, 0.0, kInf)},
        {1.0, 0.0}, {7, 8}, {1}, 1);
    auto& f = md.f();
    md.tmi().VarLimitLow = c.limit;
    talvex::adjust_penalty_rows(md.tmi());
    ASSERT_EQ(md.tmi().StopLevel, 0);
    EXPECT_DOUBLE_EQ(f.XSol(2), c.z);
    EXPECT_DOUBLE_EQ(f.XSol(4), c.s2);
    EXPECT_DOUBLE_EQ(f.XSol(5), c.s3);
    EXPECT_DOUBLE_EQ(f.Gres(2), c.g2);
    EXPECT_DOUBLE_EQ(f.Gres(3), c.g3);
    EXPECT_EQ(f.Basc(2), c.crit == 0 ? 0 : 2);
    EXPECT_EQ(f.Rwcl(2), c.crit == 2 ? 2 : 4);
    EXPECT_EQ(f.Rwcl(3), c.crit == 3 ? 2 : 5);
    // The point is consistent: the host's residuals agree.
    md.refresh();
    EXPECT_DOUBLE_EQ(f.Gres(2), c.g2);
    EXPECT_DOUBLE_EQ(f.Gres(3), c.g3);
  }
}

// x2 = 5 (row 2) and 10 x2 - x3 = 0 (row 3), both penalty rows taken by x2
// and x3 from 0. With VarLimitLow 25, x2 stops at 2.5, where row 3 reaches
// the limit: row 2 keeps the rest of its residual with its slack basic, and
// x3 then takes row 3 up to the limit.
TEST(AdjustPenalties, PenaltyColumnStopsBeforeAnotherRowPassesTheLimit) {
  PenaltyModel md(
      3,
      {row({{1, 1.0}}, 1.0, 0.0, 0.0), row({{2, 1.0}}, 5.0, 0.0, 0.0),
       row({{2, 10.0}, {3, -1.0}}, 0.0, 0.0, 0.0)},
      {1.0, 0.0, 0.0}, {1, 1}, {}, 2);
  md.tmi().VarLimitLow = 25.0;
  talvex::adjust_penalty_rows(md.tmi());
  ASSERT_EQ(md.tmi().StopLevel, 0);
  auto& f = md.f();
  EXPECT_DOUBLE_EQ(f.XSol(2), 2.5);
  EXPECT_DOUBLE_EQ(f.Gres(2), -2.5);
  EXPECT_EQ(f.Rwcl(2), 5);  // the slack of row 2
  EXPECT_DOUBLE_EQ(f.XSol(3), 25.0);
  EXPECT_DOUBLE_EQ(f.Gres(3), 0.0);
  EXPECT_EQ(f.Rwcl(3), 3);
  md.refresh();
  EXPECT_DOUBLE_EQ(f.Gres(2), -2.5);
  EXPECT_DOUBLE_EQ(f.Gres(3), 0.0);
}

// z (column 2) also enters row 1, outside its group: the next penalty row
// refreshes from row 1, so row 1 shows the host's residual of the new z.
TEST(AdjustPenalties, RowsOutsideAGroupAreRefreshedAtTheNextAction) {
  PenaltyModel md(3,
                  {row({{1, 1.0}, {2, 1.0}}, 1.0, 0.0, 0.0),
                   row({{2, -1.0}}, -2.0, 0.0, kInf),
                   row({{2, -1.0}}, -3.0, 0.0, kInf),
                   row({{3, 1.0}}, 2.0, 0.0, 0.0)},
                  {1.0, 0.0, 0.0}, {1, 7, 8}, {1}, 2);
  auto& f = md.f();
  talvex::adjust_penalty_rows(md.tmi());
  ASSERT_EQ(md.tmi().StopLevel, 0);
  EXPECT_DOUBLE_EQ(f.XSol(2), 3.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), 3.0);  // 1 + 3 - 1
  EXPECT_DOUBLE_EQ(f.XSol(3), 2.0);
  EXPECT_EQ(f.Rwcl(4), 3);
  EXPECT_DOUBLE_EQ(f.Gres(4), 0.0);
}

TEST(AdjustPenalties, UnexpectedActionIsAnInternalError) {
  PenaltyModel md(2,
                  {row({{1, 1.0}}, 1.0, 0.0, 0.0),
                   row({{2, 1.0}}, 1.0, 0.0, 0.0)},
                  {1.0, 0.0}, {3}, {}, 1);
  talvex::adjust_penalty_rows(md.tmi());
  EXPECT_TRUE(
      md.has_line("Fatal Error. Unexpected PostActionType in Adjust_Penalties="));
  EXPECT_EQ(md.tmi().Syserr, 200);
}

}  // namespace
