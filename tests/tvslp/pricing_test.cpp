// The SLP pricing (which nonbasic columns become superbasic, the possible
// objective changes, ties, small slacks), the single-variable move and the
// other direction rules of an LP iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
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

// A small deterministic generator for the equivalence cases below.
struct Lcg {
  uint64_t s;
  int next(int n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((s >> 33) % static_cast<uint64_t>(n));
  }
};

// Columns with gradients drawn from a few values (so that ties are common),
// points at a bound or inside it, and some absent bounds.
void random_columns(SlpModel& s, int n, uint64_t seed) {
  Lcg r{seed};
  const double grads[] = {0.0, 1.0, -1.0, 2.0, -2.0, 2.5, -2.5, 4.0, -4.0};
  for (int j = 1; j <= n; ++j) {
    s.f().Rgra(j) = grads[r.next(9)];
    const int where = r.next(4);
    s.f().XSol(j) = where == 0 ? 0.0 : where == 1 ? 10.0 : 1.0 + r.next(9);
    if (r.next(10) == 0) s.f().Xmin(j) = -1e15;
    if (r.next(10) == 0) s.f().Xmax(j) = 1e15;
  }
}

// The pricing exactly as the rule states it, on copies of the lists:
// returns NumSup and reorders rgfr/rgra (1-based vectors, element 0 unused).
int reference_pricing(SlpModel& s, std::vector<int>& rgfr,
                      std::vector<double>& rgra, double& max_rgra,
                      double& dobj_tot, int& irg_max) {
  const int n = s.m().NumCol;
  max_rgra = dobj_tot = 0.0;
  irg_max = 0;
  int end = n + 1, k = 1;
  while (k < end) {
    const int j = rgfr[k];
    const double g = rgra[k], x = s.f().XSol(j);
    const bool movable =
        g > 0.0 ? x > s.f().Xmin(j) : (g < 0.0 && x < s.f().Xmax(j));
    if (!movable) {
      std::swap(rgfr[k], rgfr[end - 1]);
      std::swap(rgra[k], rgra[end - 1]);
      --end;
      continue;
    }
    if (std::fabs(g) > max_rgra) {
      max_rgra = std::fabs(g);
      irg_max = k;
    }
    const double bound = g > 0.0 ? s.f().Xmin(j) : s.f().Xmax(j);
    dobj_tot += std::fabs(x - bound) * std::fabs(g);
    ++k;
  }
  return k - 1;
}

TEST(SlpPricing, PartitionAndSumsMatchTheStatedScan) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 5 + static_cast<int>(seed * 7 % 90);
    SlpModel s(0, n);
    random_columns(s, n, seed);
    std::vector<int> rgfr(n + 1);
    std::vector<double> rgra(n + 1);
    for (int k = 1; k <= n; ++k) {
      rgfr[k] = s.f().Rgfr(k);
      rgra[k] = s.f().Rgra(k);
    }
    double max_rgra, dobj_tot;
    int irg_max;
    const int nsup =
        reference_pricing(s, rgfr, rgra, max_rgra, dobj_tot, irg_max);
    SlpCall call(s.t());
    call.checksuperbasics();
    ASSERT_EQ(s.m().NumSup, nsup);
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(s.f().Rgfr(k), rgfr[k]) << k;
      ASSERT_EQ(s.f().Rgra(k), rgra[k]) << k;
    }
    EXPECT_EQ(s.m().MaxRgra, max_rgra);
    EXPECT_EQ(call.DObjTot, dobj_tot);  // summed in the same order
    EXPECT_EQ(call.IrgMax, irg_max);
  }
}

TEST(SlpDirection, NCornerRoundsMatchTheScanOfEveryPosition) {
  // The rounds of MoveNCorner scan only the columns the pricing made
  // superbasic; the stated rule scans every position up to NumCol. Many
  // rounds (N up to 30) over lists with tied gradients and absent bounds
  // must give the same set, order and direction.
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 5 + static_cast<int>(seed * 13 % 80);
    SlpModel s(0, n);
    random_columns(s, n, seed + 1000);
    SlpCall call(s.t());
    call.checksuperbasics();
    if (s.m().NumSup == 0) continue;
    call.Cnt_Super = 2 + static_cast<int>(seed % 59);
    // The reference: the rule over positions i..NumCol on copies.
    std::vector<int> rgfr(n + 1);
    std::vector<double> rgra(n + 1);
    for (int k = 1; k <= n; ++k) {
      rgfr[k] = s.f().Rgfr(k);
      rgra[k] = s.f().Rgra(k);
    }
    std::swap(rgfr[1], rgfr[call.IrgMax]);
    std::swap(rgra[1], rgra[call.IrgMax]);
    int nsup = 1;
    const double level = 0.5 * s.m().MaxRgra;
    const auto bound_of = [&](int j, double g) {
      return g > 0.0 ? s.f().Xmin(j) : s.f().Xmax(j);
    };
    const auto absent = [&](int j, double b) {
      return std::fabs(b) * s.f().Cscl(j) >= s.t().VarLimit;
    };
    const bool first_absent = absent(rgfr[1], bound_of(rgfr[1], rgra[1]));
    for (int i = 2; !first_absent && i <= call.Cnt_Super / 2 && i <= n; ++i) {
      int best = 0;
      double best_g = level;
      for (int p = i; p <= n; ++p) {
        const double g = rgra[p], ag = std::fabs(g);
        const double b = bound_of(rgfr[p], g), x = s.f().XSol(rgfr[p]);
        const bool inside = g > 0.0 ? x > b : x < b;
        if (ag > best_g && inside && !absent(rgfr[p], b)) {
          best = p;
          best_g = ag;
        }
      }
      if (best == 0) break;
      ++nsup;
      std::swap(rgfr[nsup], rgfr[best]);
      std::swap(rgra[nsup], rgra[best]);
    }
    call.move_n_corner();
    ASSERT_EQ(s.m().NumSup, nsup);
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(s.f().Rgfr(k), rgfr[k]) << k;
      ASSERT_EQ(s.f().Rgra(k), rgra[k]) << k;
    }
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
