// The piecewise-linear step of the classic phase 0 on small hand-built
// models with hand-computed breakpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "step_fixture.h"
#include "../lufactor/lu_fixture.h"
#include "lufactor/lufactor.h"
#include "tvffs/tvffs.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using inttest::Column;
using inttest::IntModel;
using steptest::StepModel;

namespace {

struct Expect {
  double step;
  int critical, position;
  double crit_val, edres;
  double crit_dir;  // Tangent of the critical column afterwards
};

void expect_step(StepModel& sm, const Expect& e) {
  const Talvex_Internal_Model& m = sm.m();
  EXPECT_DOUBLE_EQ(m.StepMax_Column, e.step);
  EXPECT_EQ(m.Critical_Column, e.critical);
  EXPECT_EQ(m.CritIndx_Basic, e.position);
  EXPECT_DOUBLE_EQ(m.EDRes_AbsSum, e.edres);
  if (e.critical != 0) {
    EXPECT_DOUBLE_EQ(m.CritVal_Column, e.crit_val);
    EXPECT_DOUBLE_EQ(sm.f().Tangent(e.critical), e.crit_dir);
  }
  EXPECT_EQ(sm.tmi().LargeSlack_Swapped, 0);
}

}  // namespace

// Square model, column j basic in row j with entry 1: the Newton direction
// of column j is -Gres(j).
TEST(PiecewiseStep, SquareModelWalksColumnBreakpoints) {
  struct Case {
    const char* name;
    double gres1, gres2, lo1;  // residuals, lower bound of column 1
    Expect want;
  };
  const Case cases[] = {
      // Nothing stops, no row crosses zero: the full step removes all of R.
      {"FullStepWithoutCritical", 1.0, 2.0, -10.0, {1.0, 0, 0, 0, -3.0, 0}},
      // Column 1 stops at 0.5 after a quarter of the step (ratio
      // (0.5 - 1) / -2); row 1 is then flat, the slope -1 carries on to the
      // full step with a decrease of 0.75 + 0.75 < 75 % of R: column 1
      // stays the critical variable.
      {"BoundStopsOneColumn", 2.0, 1.0, 0.5, {1.0, 1, 1, 0.5, -1.5, -2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
    sm.tmi().LSSQRS = 1;
    Talvex_Internal_Model_F& f = sm.f();
    f.Gres(1) = c.gres1;
    f.Gres(2) = c.gres2;
    f.XSol(1) = f.XSol(2) = 1.0;
    f.Xmin(1) = c.lo1;
    f.Tangent(1) = -c.gres1;
    f.Tangent(2) = -c.gres2;
    sm.m().Res_AbsSum = c.gres1 + c.gres2;
    tvmxs0(sm.tmi(), false);
    expect_step(sm, c.want);
  }
}

TEST(PiecewiseStep, SlopeTurnsPositiveWhereAStoppedColumnBendsASharedRow) {
  // Column 1 in rows 1 and 2, column 2 in row 2; residuals (2, 1) give the
  // direction (-2, 1). Column 1 stops at its bound 0.5 at step 0.25: row 1
  // turns flat and row 2 rises (slope +1): the walk stops there.
  StepModel sm(2, {{{1, 1.0}, {2, 1.0}}, {{2, 1.0}}}, {1, 2});
  sm.tmi().LSSQRS = 1;
  Talvex_Internal_Model_F& f = sm.f();
  f.Gres(1) = 2.0;
  f.Gres(2) = 1.0;
  f.XSol(1) = f.XSol(2) = 1.0;
  f.Xmin(1) = 0.5;
  f.Tangent(1) = -2.0;
  f.Tangent(2) = 1.0;
  sm.m().Res_AbsSum = 3.0;
  tvmxs0(sm.tmi(), false);
  expect_step(sm, {0.25, 1, 1, 0.5, -0.75, -2.0});
  // The bent model of row 2: value 0.5 at the step, slope +1.
  EXPECT_DOUBLE_EQ(sm.tmi().BND_F->Gbas(2), 0.5);
  EXPECT_DOUBLE_EQ(sm.tmi().BND_F->Dgrs(2), 1.0);
}

TEST(PiecewiseStep, AVariableLeavingItsBoundAtOnceCanStillBeCritical) {
  // Column 1 sits on its lower bound 0 and points down: it stops at once
  // (direction 0), row 1 stays at its residual. The full step removes 2 of
  // R = 3, short of 75 %: column 1 is critical with its direction back.
  StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
  sm.tmi().LSSQRS = 1;
  Talvex_Internal_Model_F& f = sm.f();
  f.Gres(1) = 1.0;
  f.Gres(2) = 2.0;
  f.XSol(1) = 0.0;
  f.Xmin(1) = 0.0;
  f.XSol(2) = 1.0;
  f.Tangent(1) = -1.0;
  f.Tangent(2) = -2.0;
  sm.m().Res_AbsSum = 3.0;
  tvmxs0(sm.tmi(), false);
  expect_step(sm, {1.0, 1, 1, 0.0, -2.0, -1.0});
}

TEST(PiecewiseStep, SlackRowCrossingZeroEndsTheWalk) {
  // Not square: row 2's infeasibility is carried by its large slack (basic
  // in row 2) at -0.5, moving up by 1 per unit step: it crosses zero at 0.5,
  // its slope share turns from -1 to +1 and the sum stops falling.
  StepModel sm(2, {{{1, 1.0}, {2, 1.0}}}, {1, 3});
  Talvex_Internal_Model_F& f = sm.f();
  f.SlackStatus(2) = 5;
  f.Gres(1) = 1.0;
  f.Gres(2) = 0.0;
  f.XSol(1) = 1.0;
  f.XSol(3) = -0.5;
  f.Tangent(1) = -1.0;
  f.Tangent(3) = 1.0;
  sm.m().Res_AbsSum = 1.5;
  tvmxs0(sm.tmi(), false);
  expect_step(sm, {0.5, 0, 0, 0.0, -0.5, 0.0});
  EXPECT_EQ(sm.tmi().BND_F->Gsgn(2), 1.0);
}

TEST(PiecewiseStep, TiesAtOneRatioArePassedTogetherAndBeforeRows) {
  // Columns 1 and 2 both stop at step 0.5 (bounds 0.5 from 1 with direction
  // -1); column 1, met first, keeps the critical place on the equal
  // direction. Both rows are flat afterwards and the slope is 0: stop at 0.5.
  StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
  sm.tmi().LSSQRS = 1;
  Talvex_Internal_Model_F& f = sm.f();
  for (int j : {1, 2}) {
    f.Gres(j) = 1.0;
    f.XSol(j) = 1.0;
    f.Xmin(j) = 0.5;
    f.Tangent(j) = -1.0;
  }
  sm.m().Res_AbsSum = 2.0;
  sm.tmi().LOSTPM = 2;
  tvmxs0(sm.tmi(), false);
  expect_step(sm, {0.5, 1, 1, 0.5, -1.0, -1.0});
  EXPECT_EQ(sm.im().count_containing("Same steplength is critical again."), 1);
  EXPECT_EQ(sm.im().count_containing("rror"), 0);  // the heap checks pass
}

TEST(PiecewiseStep, NoSearchWhenTheSlopeIsTooFlat) {
  // Not square, no slack rows: a residual row already at 0 contributes
  // |Dgrs| = 0 and the other row only 10 % of R... the decrease -0.2 is
  // above -0.25 R: no walk, step 0 and no critical variable.
  StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
  Talvex_Internal_Model_F& f = sm.f();
  f.Gres(1) = 0.2;
  f.Gres(2) = 1e-30;  // below TOL_ZERO: stored as 0
  f.XSol(1) = f.XSol(2) = 1.0;
  f.Tangent(1) = -0.2;
  sm.m().Res_AbsSum = 1.0;
  sm.m().EDRes_AbsSum = 7.0;  // kept: the search does not run
  tvmxs0(sm.tmi(), false);
  expect_step(sm, {0.0, 0, 0, 0.0, 7.0, 0.0});
  EXPECT_EQ(f.Gres(2), 0.0);
}

namespace {

// A factorized basis for the large-slack swap: the factors as the
// factorization leaves them plus the column copy of U the solves read.
class SwapTest : public lutest::LuFixture {
 protected:
  void factorize(const lutest::BasisModel& b) {
    build(b);
    Talvex_Model_Info& t = tmi();
    lufactor(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    const int32_t m = t.TIM->NumRow, tot = t.TIM->TotCol;
    build_column_copy();
    allocate_int(t, tim::Heap, m + 1);
    allocate_rvec(t, tim::Work2, m);
    for (RvecMember v : {tim::Tangent, tim::X1Row, tim::Cscl})
      allocate_rvec(t, v, tot);
    for (RvecMember v : {tim::USol, tim::Grsl}) allocate_rvec(t, v, m);
    allocate_int(t, tim::SlackStatus, m);
    allocate_int(t, tim::Func, m);
    for (RvecMember v : {bnd::Gbas, bnd::Dgrs, bnd::Gsgn, bnd::Thec, bnd::Ther})
      allocate_rvec(t, v, m);
    allocate_int(t, bnd::Cric, m);
    allocate_int(t, bnd::Crir, m);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= tot; ++j) {
      f.Tangent(j) = f.X1Row(j) = 0.0;
      f.Cscl(j) = 1.0;
    }
    for (int32_t i = 1; i <= m; ++i) {
      f.USol(i) = f.Grsl(i) = f.Work2(i) = 0.0;
      f.SlackStatus(i) = 0;
      f.Func(i) = 0;
    }
    clear_rvec(t, t.TIM->Work1);
    // Every basic variable has a direction.
    for (int32_t i = 1; i <= m; ++i) f.HelpI(i) = i;
    t.TIM->NumNzUpCol = m;
  }
};

}  // namespace

TEST_F(SwapTest, SlackRowsSpoilingTheSlopeBringInALargeSlack) {
  // Column 1 (rows 1 and 2) is basic in row 1, the large slack of row 2 in
  // row 2. Residual 1 in row 1 gives the direction -1 for column 1 and +1
  // for the slack, which sits at 0.5 and moves away from 0: the slack rows
  // raise the slope (SLR = 1 > SSR = -1), so no walk is made. The residual
  // of row 1 drives the slack: row 1's slack becomes a large slack and
  // enters; column 1 (pivot 1) is to leave.
  for (bool same_point : {false, true}) {
    SCOPED_TRACE(same_point);
    factorize({2, {{{1, 1.0}, {2, 1.0}}}, {1}, {2}});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model_F& f = *t.TIM_F;
    f.SlackStatus(2) = 5;
    t.TIM->SlackStatusCount = 1;
    f.Gres(1) = 1.0;
    f.XSol(1) = 1.0;
    f.XSol(3) = 0.5;
    f.Tangent(1) = -1.0;
    f.Tangent(3) = 1.0;
    t.TIM->Res_AbsSum = 1.5;
    tvmxs0(t, same_point);
    EXPECT_EQ(t.TIM->StepMax_Column, 0.0);
    EXPECT_EQ(t.TIM->Incoming_Column, 2);
    EXPECT_EQ(t.TIM->InvertMode, same_point ? 7 : 4);
    EXPECT_EQ(t.TIM->Critical_Column, 1);
    EXPECT_EQ(f.Cbto(t.TIM->CritIndx_Basic), 1);
    EXPECT_DOUBLE_EQ(t.Pivot_Last, 1.0);
    EXPECT_DOUBLE_EQ(f.Tangent(1), 1.0);
    EXPECT_EQ(t.LargeSlack_Swapped, 1);
    // Row 1's residual moved into its new large slack.
    EXPECT_EQ(f.SlackStatus(1), 5);
    EXPECT_EQ(f.Gres(1), 0.0);
    EXPECT_DOUBLE_EQ(f.XSol(2), -1.0);
    TearDown();
    SetUp();
  }
}

TEST_F(SwapTest, NoResidualRowDrivingTheSlackGivesAZeroStep) {
  // All-slack basis: the multipliers of row 2's slack vanish in row 1, so
  // no residual row drives it: a zero step, nothing swapped.
  factorize({2, {{{1, 1.0}, {2, 1.0}}}, {}, {1, 2}});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.SlackStatus(2) = 5;
  f.Gres(1) = 1.0;
  f.XSol(3) = 0.5;
  f.Tangent(2) = -1.0;
  f.Tangent(3) = 1.0;
  t.TIM->Res_AbsSum = 1.5;
  tvmxs0(t, false);
  EXPECT_EQ(t.TIM->StepMax_Column, 0.0);
  EXPECT_EQ(t.TIM->Incoming_Column, 0);
  EXPECT_EQ(t.TIM->Critical_Column, 0);
  EXPECT_EQ(t.TIM->CritIndx_Basic, 0);
  EXPECT_EQ(t.LargeSlack_Swapped, 0);
  EXPECT_EQ(f.SlackStatus(1), 0);
  EXPECT_EQ(t.StopLevel, 0);
}
