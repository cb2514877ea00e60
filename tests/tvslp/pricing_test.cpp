// The SLP pricing (which nonbasic columns become superbasic, the possible
// objective changes, ties, small slacks), the single-variable move and the
// other direction rules of an LP iteration.
#include <gtest/gtest.h>

#include <vector>

#include "slp_fixture.h"
#include "tvslp/slp_internal.h"

namespace {

using namespace talvex;
using slptest::SlpModel;

struct PriceCase {
  const char* name;
  std::vector<double> g;    // Rgra by position (column order)
  std::vector<double> x;    // XSol of columns 1..4 (bounds [0, 10])
  int initial_nsup;         // NumSup before the pricing
  std::vector<int> supers;  // superbasics after it, in position order
  std::vector<int> behind;  // the other positions after them
  double max_rgra, dobj_tot, dobj_max;
  int irg_max, irg_obj;  // positions
};

TEST(SlpPricing, MovableColumnsBecomeSuperbasicAndOthersStandBehind) {
  const PriceCase cases[] = {
      {"all gradients zero",
       {0, 0, 0, 0},
       {5, 5, 5, 5},
       3,
       {},
       {2, 3, 4, 1},
       0.0,
       0.0,
       0.0,
       0,
       0},
      // Column 1 heads down from its lower bound: behind, though it was
      // superbasic; a zero gradient never moves.
      {"at the bound it heads for",
       {1, 0, -2, 3},
       {0, 5, 5, 5},
       4,
       {4, 3},
       {2, 1},
       3.0,
       25.0,
       15.0,
       1,
       1},
      // Equal |Rgra| and equal products: the first position wins both.
      {"ties",
       {-2, 2, 1, 0},
       {5, 5, 5, 5},
       0,
       {1, 2, 3},
       {4},
       2.0,
       25.0,
       10.0,
       1,
       1},
      // At its upper bound a negative gradient cannot move; a positive one
      // moves down from there.
      {"upper bound",
       {-1, 1, 0.5, -4},
       {10, 10, 2, 9},
       0,
       {4, 2, 3},
       {1},
       4.0,
       15.0,
       10.0,
       1,
       2},
  };
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlpModel s(0, 4);
    s.gradients(c.g);
    for (int j = 1; j <= 4; ++j)
      s.f().XSol(j) = c.x[static_cast<size_t>(j - 1)];
    s.m().NumSup = c.initial_nsup;
    SlpCall call(s.t());
    call.checksuperbasics();
    EXPECT_EQ(s.superbasics(), c.supers);
    std::vector<int> behind;
    for (int k = s.m().NumSup + 1; k <= 4; ++k) behind.push_back(s.f().Rgfr(k));
    EXPECT_EQ(behind, c.behind);
    EXPECT_EQ(s.m().MaxRgra, c.max_rgra);
    EXPECT_EQ(call.DObjTot, c.dobj_tot);
    EXPECT_EQ(call.DObjMax, c.dobj_max);
    EXPECT_EQ(call.IrgMax, c.irg_max);
    EXPECT_EQ(call.IrgObj, c.irg_obj);
    // Rgra travels with its column.
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(s.f().Rgra(k), c.g[static_cast<size_t>(s.f().Rgfr(k) - 1)]);
    EXPECT_FALSE(call.Unbounded);
  }
}

TEST(SlpPricing, AbsentBoundAheadIsFlaggedByItsScaledMagnitude) {
  // Column 2 heads for an upper bound whose scaled size reaches the
  // threshold of an absent bound; scaled by 0.5 it stays below.
  for (double cscl : {1.0, 0.5}) {
    SlpModel s(0, 2);
    s.gradients({1.0, -1.0});
    s.f().Xmax(2) = 999999985098838.8;
    s.f().Cscl(2) = cscl;
    SlpCall call(s.t());
    call.checksuperbasics();
    EXPECT_EQ(call.Unbounded, cscl == 1.0);
    EXPECT_EQ(s.m().NumSup, 2);
  }
}

TEST(SlpPricing, SmallSlacksAreCountedInPhase1Only) {
  // Columns 3 and 4 of the list are the slacks 5 and 6; their distance to
  // the bound they head for decides whether they count as small.
  struct Case {
    const char* name;
    int phase;
    double d5, d6;  // distances of the slacks to their lower bound
    int count;
    double sum;  // kept when the count is dropped
    bool off;    // counting is off for the rest of the call
  };
  const Case cases[] = {
      {"two small", 1, 1e-4, 2e-4, 2, 3e-4, false},
      {"one small is not counted", 1, 1e-4, 0.5, 0, 1e-4, true},
      {"below the slack tolerance", 1, 1e-9, 1e-4, 0, 1e-4, true},
      {"phase 2", 2, 1e-4, 2e-4, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlpModel s(2, 4);
    s.t().Opt_Phase = c.phase;
    s.m().Tol_Feas_Slack = 1e-7;
    s.m().Tol_Feas_Max_P1 = 1e-3;
    s.f().Rgfr(3) = 5;
    s.f().Rgfr(4) = 6;
    s.gradients({0.0, 0.0, 1.0, 1.0});
    s.f().XSol(5) = c.d5;
    s.f().XSol(6) = c.d6;
    SlpCall call(s.t());
    call.checksuperbasics();
    EXPECT_EQ(s.m().NumSup, 2);
    EXPECT_EQ(call.Cnt_SmallSlacks, c.count);
    EXPECT_DOUBLE_EQ(call.Sum_SmallSlacks, c.sum);
    EXPECT_EQ(call.SmallSlack_Off, c.off);
    // Once off, later pricings of the call count none.
    s.f().XSol(5) = 1e-4;
    s.f().XSol(6) = 2e-4;
    call.checksuperbasics();
    EXPECT_EQ(call.Cnt_SmallSlacks, c.off ? 0 : 2);
  }
}

TEST(SlpPricing, PricingClearsTheSmallSlackMark) {
  SlpModel s(0, 1);
  s.gradients({1.0});
  SlpCall call(s.t());
  call.Did_SmallSlack = true;
  call.checksuperbasics();
  EXPECT_FALSE(call.Did_SmallSlack);
}

TEST(SlpMove1Var, ChoosesByTheLargestChangeUnlessItsGradientIsSmall) {
  // Column 1: |Rgra| 4 at distance 1 (change 4); column 2 at distance 5 (or
  // 10 from x = 0 heading up) with the gradient of the case.
  struct Case {
    const char* name;
    double g2, x2;
    int chosen;
    double dir, slope;
    int by_change, by_gradient;
  };
  const Case cases[] = {
      {"exactly half the largest gradient", 2.0, 5.0, 2, -1.0, -2.0, 1, 0},
      {"below half", -1.9, 0.0, 1, -1.0, -4.0, 0, 1},
      {"largest gradient is the largest change", 0.5, 5.0, 1, -1.0, -4.0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlpModel s(0, 2);
    s.gradients({4.0, c.g2});
    s.f().XSol(1) = 1.0;
    s.f().XSol(2) = c.x2;
    SlpCall call(s.t());
    call.checksuperbasics();
    call.move1var();
    EXPECT_EQ(s.m().NumSup, 1);
    EXPECT_EQ(s.f().Rgfr(1), c.chosen);
    EXPECT_EQ(s.f().Rgra(1), c.chosen == 1 ? 4.0 : c.g2);
    EXPECT_EQ(s.f().Dir(1), c.dir);
    EXPECT_EQ(s.m().Slope, c.slope);
    EXPECT_EQ(s.m().MaxDir, 1.0);
    EXPECT_EQ(call.Cnt_MaxDobj, c.by_change);
    EXPECT_EQ(call.Cnt_MaxRgra, c.by_gradient);
  }
}

TEST(SlpMove1Var, NegativeGradientMovesUp) {
  SlpModel s(0, 2);
  s.gradients({0.5, -3.0});
  SlpCall call(s.t());
  call.checksuperbasics();
  call.move1var();
  EXPECT_EQ(s.f().Rgfr(1), 2);
  EXPECT_EQ(s.f().Dir(1), 1.0);
  EXPECT_EQ(s.m().Slope, -3.0);
  // The column it displaced keeps its gradient.
  EXPECT_EQ(s.f().Rgfr(2), 1);
  EXPECT_EQ(s.f().Rgra(2), 0.5);
}

}  // namespace

namespace {

TEST(SlpDirection, SmallSlacksMoveToTheBoundTheyHeadFor) {
  // List: column 1 (far from its bound), slack 5 (1e-4 above its lower
  // bound, heading down), slack 6 (2e-4 below its upper bound, heading up),
  // slack 7 (0.5 above its lower bound).
  SlpModel s(3, 4);
  s.t().Opt_Phase = 1;
  s.m().Tol_Feas_Slack = 1e-7;
  s.m().Tol_Feas_Max_P1 = 1e-3;
  s.f().Rgfr(2) = 5;
  s.f().Rgfr(3) = 6;
  s.f().Rgfr(4) = 7;
  s.gradients({1.0, 1.0, -1.0, 1.0});
  s.f().XSol(5) = 1e-4;
  s.f().XSol(6) = 10.0 - 2e-4;
  s.f().XSol(7) = 0.5;
  SlpCall call(s.t());
  call.checksuperbasics();
  ASSERT_EQ(s.m().NumSup, 4);
  ASSERT_EQ(call.Cnt_SmallSlacks, 2);
  call.move_small_slacks();
  EXPECT_EQ(s.superbasics(), (std::vector<int>{6, 5}));
  // Scaled so that the longest move is 1.
  EXPECT_DOUBLE_EQ(s.f().Dir(1), 1.0);
  EXPECT_NEAR(s.f().Dir(2), -0.5, 1e-9);
  EXPECT_NEAR(s.m().Slope, -1.5, 1e-9);
  EXPECT_EQ(s.m().MaxDir, 1.0);
  EXPECT_TRUE(call.Did_SmallSlack);
  // The others stand behind with their gradients.
  EXPECT_EQ(s.f().Rgfr(3), 1);
  EXPECT_EQ(s.f().Rgra(3), 1.0);
  EXPECT_EQ(s.f().Rgfr(4), 7);
}

TEST(SlpDirection, NCornerMovesTheLargestGradientsToTheirCorners) {
  // Gradients 4, -3, 2.5, 1, 0 at x = 5 in [0, 10]; after six LP
  // iterations ended at a superbasic's bound, N = 3.
  struct Case {
    const char* name;
    double x1, x2, x3;
    double xmin1, xmax2;
    std::vector<int> set;
    std::vector<double> dir;
    double slope, maxdir;
  };
  const Case cases[] = {
      {"three corners", 5, 5, 5, 0, 10, {1, 2, 3}, {-5, 5, -5}, -47.5, 5.0},
      {"scaled to a longest move of 1",
       0.5,
       9.8,
       0.25,
       0,
       10,
       {1, 2, 3},
       {-1, 0.4, -0.5},
       -6.45,
       1.0},
      // A candidate heading for an absent bound is passed over.
      {"absent bound of a candidate",
       5,
       5,
       5,
       0,
       1e15,
       {1, 3},
       {-5, -5},
       -32.5,
       5.0},
      // The first one heading for an absent bound: steepest descent alone.
      {"absent bound of the first", 5, 5, 5, -1e15, 10, {1}, {-4}, -16.0, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlpModel s(0, 5);
    s.gradients({4.0, -3.0, 2.5, 1.0, 0.0});
    s.f().XSol(1) = c.x1;
    s.f().XSol(2) = c.x2;
    s.f().XSol(3) = c.x3;
    s.f().Xmin(1) = c.xmin1;
    s.f().Xmax(2) = c.xmax2;
    SlpCall call(s.t());
    call.checksuperbasics();
    call.Cnt_Super = 6;
    call.move_n_corner();
    EXPECT_EQ(s.superbasics(), c.set);
    for (size_t k = 0; k < c.dir.size(); ++k)
      EXPECT_NEAR(s.f().Dir(static_cast<int>(k + 1)), c.dir[k], 1e-12) << k;
    EXPECT_NEAR(s.m().Slope, c.slope, 1e-12);
    EXPECT_EQ(s.m().MaxDir, c.maxdir);
  }
}

TEST(SlpDirection, CornerMoveTakesEveryMovableColumnToItsBound) {
  SlpModel s(0, 3);
  s.gradients({2.0, -1.0, 0.0});
  s.f().XSol(1) = 4.0;
  SlpCall call(s.t());
  call.checksuperbasics();
  call.move_to_corner();
  EXPECT_EQ(s.superbasics(), (std::vector<int>{1, 2}));
  EXPECT_EQ(s.f().Dir(1), -4.0);
  EXPECT_EQ(s.f().Dir(2), 5.0);
  EXPECT_EQ(s.m().MaxDir, 5.0);
  EXPECT_EQ(s.m().Slope, -13.0);  // -(2 * 4 + 1 * 5)
}

}  // namespace
