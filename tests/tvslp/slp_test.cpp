// The SLP iterations on bound-constrained linear objectives (no rows, so
// Rgra is the objective gradient and the reduced gradient never changes):
// the optimal start, the moves to the corner of the trust box, the
// single-variable moves up to the iteration limit, the unbounded ray and
// the hand-over of the combined move to the line search.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "slp_fixture.h"
#include "utilities/run_stats.h"
#include "tvslp/slp_internal.h"
#include "tvslp/tvslp.h"

namespace {

using namespace talvex;
using slptest::SlpModel;

TEST(SlpCall, OptimalStartMovesNothingAndFallsBackToSteepestDescent) {
  // Zero gradients, or gradients below the optimality tolerance 1e-6.
  for (double g : {0.0, 1e-8}) {
    SCOPED_TRACE(g);
    SlpModel s(0, 3);
    s.gradients({g, -g, g});
    s.t().SLP_Continue = 5;
    tvslp(s.t());
    EXPECT_EQ(s.t().StopLevel, 0);
    EXPECT_EQ(s.t().SLP_Continue, 0);
    EXPECT_EQ(s.m().Src_Mode, 3);
    EXPECT_EQ(s.m().Cnt_MaxStep, 0);
    EXPECT_EQ(s.m().Rhes_MinDia, 1.0);
    EXPECT_EQ(s.m().Rhes_MaxDia, 1.0);
    EXPECT_EQ(s.m().Cnt_SLP_Iter, 0);
    EXPECT_EQ(s.m().NumSup, 0);
    EXPECT_EQ(s.m().In_LP, 0);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(s.f().XSol(j), 5.0);
  }
}

TEST(SlpCall, FirstMoveInPhase2GoesToTheCornerOfTheBox) {
  // Gradients (1, -2, 0) at x = 5 in [0, 10]: columns 1 and 2 head for
  // opposite bounds. With MaxBound 0.2 a linear column's box has half-width
  // 0.2 * 10 (the linear-column factor), without a box the corner is the
  // true bound.
  struct Case {
    bool box;
    double h;  // distance each column moves
  };
  for (const Case c : {Case{true, 2.0}, Case{false, 5.0}}) {
    SCOPED_TRACE(c.box);
    SlpModel s(0, 3);
    s.m().MaxBound_Defined = c.box;
    s.m().MaxBound = 0.2;
    s.gradients({1.0, -2.0, 0.0});
    tvslp(s.t());
    ASSERT_EQ(s.t().StopLevel, 0);
    EXPECT_EQ(s.t().SLP_Continue, 1);
    EXPECT_EQ(s.m().Src_Mode, 2);
    EXPECT_EQ(s.m().Cnt_SLP_Iter, 1);
    // The move is the direction and the tangent; the point stays where the
    // call started and the true bounds are back in force.
    EXPECT_EQ(s.superbasic_set(), (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(s.dir_of(1), -c.h);
    EXPECT_DOUBLE_EQ(s.dir_of(2), c.h);
    EXPECT_DOUBLE_EQ(s.f().Tangent(1), -c.h);
    EXPECT_DOUBLE_EQ(s.f().Tangent(2), c.h);
    EXPECT_EQ(s.f().Tangent(3), 0.0);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(s.f().XSol(j), 5.0);
      EXPECT_EQ(s.f().Xmin(j), 0.0);
      EXPECT_EQ(s.f().Xmax(j), 10.0);
    }
    EXPECT_DOUBLE_EQ(s.m().MaxDir, c.h);
    EXPECT_EQ(s.m().MaxRgra, 2.0);
    // The slope is the expected change; the step along the move is 1.
    EXPECT_DOUBLE_EQ(s.m().Slope, -3.0 * c.h);
    EXPECT_DOUBLE_EQ(s.m().DObject_Exp, -3.0 * c.h);
    // Inside the box the combined move could go further and the step is
    // cut to 1; at the true bounds both columns reach them at step 1.
    EXPECT_EQ(s.m().StepTest, 1.0);
    EXPECT_EQ(s.m().Critical_Column != 0, !c.box);
    EXPECT_EQ(s.m().DObject_Avrg, 2.0);  // min(2 * 1, 3h)
    EXPECT_DOUBLE_EQ(s.m().Object_Tol, 2.0 * s.t().RTOBJN);
    EXPECT_EQ(s.m().In_LP, 0);
  }
}

// Columns 1..3 head for their lower bound 0 with gradients 3, 2, 1;
// column 4 heads for an absent upper bound with the small gradient -0.1;
// 36 more columns have no gradient (they keep the stopping share of the
// expected change, 0.85 - 2 iterations / 40 columns, positive). Every LP
// iteration moves one column: the one of the largest gradient while the
// absent bound's change comes from a gradient below half of it.
SlpModel* ladder(int phase, int max_iter) {
  auto* s = new SlpModel(0, 40);
  std::vector<double> g(40, 0.0);
  g[0] = 3.0;
  g[1] = 2.0;
  g[2] = 1.0;
  g[3] = -0.1;
  s->gradients(g);
  s->f().Xmax(4) = s->f().Omax(4) = 1e15;
  s->t().Opt_Phase = phase;
  s->m().Object_Val = 10.0;  // the sum of infeasibilities in phase 1
  s->m().MaxSLPIter = max_iter;
  return s;
}

TEST(SlpCall, IterationLimitAndPhase1AimEndTheLpIterations) {
  struct Case {
    const char* name;
    int phase, max_iter;
    std::vector<int> moved;
    bool ray;
  };
  const Case cases[] = {
      {"limit 1", 2, 1, {1}, false},
      {"limit 2", 2, 2, {1, 2}, false},
      {"limit 3", 2, 3, {1, 2, 3}, false},
      // The last column has no bound ahead: one step of -DObject_Avrg/Slope.
      {"no limit reached", 2, 25, {1, 2, 3, 4}, true},
      // A reduction of 15 reaches 0.85 of the infeasibility 10 at once.
      {"phase 1", 1, 25, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SlpModel> s(ladder(c.phase, c.max_iter));
    tvslp(s->t());
    ASSERT_EQ(s->t().StopLevel, 0);
    EXPECT_EQ(s->m().Cnt_SLP_Iter, static_cast<int>(c.moved.size()));
    EXPECT_EQ(s->superbasic_set(), c.moved);
    for (int j : c.moved) EXPECT_DOUBLE_EQ(s->dir_of(j), j == 4 ? 10.0 : -5.0);
    EXPECT_EQ(s->m().UnbndRay != 0, c.ray);
    EXPECT_EQ(s->t().SLP_Continue, 1);
    double expected = 0.0;
    for (int j : c.moved) expected += j == 4 ? -1.0 : -5.0 * (4 - j);
    EXPECT_DOUBLE_EQ(s->m().DObject_Exp, expected);
  }
}

TEST(SlpCall, UnboundedRayTakesOneStepAndThenAsksForSqp) {
  SlpModel s(0, 2);
  s.gradients({-2.0, 0.0});
  s.f().Xmax(1) = s.f().Omax(1) = 1e15;
  s.m().DObject_Avrg = 1.0;
  tvslp(s.t());
  ASSERT_EQ(s.t().StopLevel, 0);
  EXPECT_EQ(s.m().Cnt_SLP_Iter, 1);
  EXPECT_EQ(s.m().UnbndRay, 1);
  EXPECT_EQ(s.t().SLP_Continue, 1);
  // -DObject_Avrg / Slope = 0.5 along the unit direction.
  EXPECT_EQ(s.superbasic_set(), std::vector<int>{1});
  EXPECT_DOUBLE_EQ(s.f().Tangent(1), 0.5);
  EXPECT_DOUBLE_EQ(s.m().Slope, -1.0);
  EXPECT_EQ(s.m().SLP2SQP, 0);  // requests go out after the line search
  // A full step that achieved the predicted change: only the ray asks
  // for SQP.
  s.m().OneDim_OK = 1;
  s.m().StepOpt = 1.0;
  s.m().RateRelMax = 0.175;
  s.m().Object_Base = 1.0;
  s.m().Object_Val = 0.0;
  after_slp(s.t());
  EXPECT_EQ(s.m().SLP2SQP, 1);
}

// A ratio test that allows no step and names no blocking column leaves
// the LP iterations nothing to do before they have moved: an internal error.
// The real ratio test does so only with a zero variable-step limit, which
// the options never allow; the fixture sets it on the root record.
TEST(SlpCall, ZeroStepWithoutCriticalColumnIsAnInternalError) {
  for (bool box : {false, true}) {
    SCOPED_TRACE(box);
    SlpModel s(0, 3);
    s.gradients({1.0, -2.0, 0.0});
    s.m().MaxBound_Defined = box;
    s.m().MaxBound = 0.2;
    s.t().RTMAXV = 0.0;
    tvslp(s.t());
    EXPECT_NE(s.t().StopLevel, 0);
    EXPECT_EQ(s.count_containing("No critical column. Error."), 1);
    EXPECT_EQ(s.count_containing("System Error Number 95432"), 1);
    // Nothing moved, the driver gets no direction and the true bounds are
    // back in force.
    EXPECT_EQ(s.t().SLP_Continue, 0);
    EXPECT_EQ(s.m().Cnt_SLP_Iter, 0);
    EXPECT_EQ(s.m().In_LP, 0);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(s.f().XSol(j), 5.0);
      EXPECT_EQ(s.f().Xmin(j), 0.0);
      EXPECT_EQ(s.f().Xmax(j), 10.0);
    }
  }
}

TEST(SlpCall, TraceShowsTheDirectionRulesAndTheStatistics) {
  std::unique_ptr<SlpModel> s(ladder(2, 25));
  s->t().LOSLP = 2;
  tvslp(s->t());
  EXPECT_EQ(s->count_containing("SLP direction: Move1Var"), 4);
  EXPECT_EQ(s->count_containing("SLP statistics: LP iterations="), 1);
  EXPECT_EQ(s->t().CallCount[kCntSlp], 1);
}

}  // namespace
