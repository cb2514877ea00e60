// Bending of a steepest-descent direction (which superbasics bend, that the
// bent ones reach their bounds a hair before the critical one, when no
// bending is tried) and the count of SQP problems.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../superbasis/sb_fixture.h"
#include "maxstep/maxstep.h"
#include "tvsqp/sqp_state.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

// Four superbasics at 5 within [0, 10], no bound tolerance. Column 1 runs
// down at speed 1 and is critical at step 5 (bound 1 with xmin1 = 1: step
// 4); at twice that step column 2 reaches 10 exactly, column 3 stays inside
// and column 4 passes 0.
struct Bend : sbtest::SbModel {
  explicit Bend(double xmin1 = 0.0) : SbModel(1, 5) {
    m().NumSup = 4;
    for (int j = 1; j <= m().TotCol; ++j) {
      f().ColAcc(j) = 0.0;
      f().Cscl(j) = 1.0;
    }
    f().Xmin(1) = xmin1;
    const double step = 5.0 - xmin1;
    f().Dir(1) = -1.0;
    f().Dir(2) = 5.0 / (2.0 * step);
    f().Dir(3) = -0.4 * 5.0 / step;
    f().Dir(4) = -0.6 * 10.0 / (2.0 * step);
    m().MaxDir = 1.0;
  }
  std::vector<double> dir() {
    return std::vector<double>(f().Dir.at(1), f().Dir.at(1) + 4);
  }
};

TEST(TryBending, BoundsWithinTwiceTheStepLimitBend) {
  Bend b;
  SqpCall call(b.t());
  call.trybending();
  ASSERT_EQ(b.t().StopLevel, 0);
  EXPECT_EQ(b.m().CritIndx_Super, 1);
  EXPECT_EQ(b.m().StepMax_Super, 5.0);
  EXPECT_TRUE(call.BendTried);
  EXPECT_TRUE(call.DidBend);
  EXPECT_EQ(call.BendCount, 2);
  const double t = 1.0 + 2.0 * 2.220446049250313e-16;
  // Column 2 hits 10 exactly at twice the limit: the comparison includes
  // equality.
  EXPECT_EQ(b.dir(), (std::vector<double>{-1.0, t * (10.0 - 5.0) / 5.0, -0.4,
                                          t * (0.0 - 5.0) / 5.0}));
  // The bent superbasics now stop first, a hair before the critical one.
  maxstep(b.t(), b.f().XSol, 1, 0, 0);
  EXPECT_NE(b.m().CritIndx_Super, 1);
  EXPECT_LT(b.m().StepMax_Super, 5.0);
  EXPECT_GT(b.m().StepMax_Super, 5.0 * (1.0 - 1e-14));
}

// No bending: the critical superbasic's bound is out of reach in user
// units, or no superbasic limits the step, or the step limit is zero, or
// there is a single superbasic. The direction stays and BendTried is
// clear.
TEST(TryBending, NoBendingWithoutAUsableCriticalSuperbasic) {
  struct Case {
    const char* name;
    double cscl1;
    bool still;    // no superbasic moves
    bool at_bound;
    int32_t numsup;
    bool tried;
  };
  const Case cases[] = {
      {"bound at BigBound in user units", 999999985098838.8, false, false, 4,
       false},
      {"bound just below BigBound", 9.9e14, false, false, 4, true},
      {"no superbasic moves", 1.0, true, false, 4, false},
      {"zero step", 1.0, false, true, 4, false},
      {"one superbasic", 1.0, false, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bend b(1.0);
    b.f().Cscl(1) = c.cscl1;
    b.m().NumSup = c.numsup;
    if (c.still)
      for (int i = 1; i <= 4; ++i) b.f().Dir(i) = 0.0;
    if (c.at_bound) b.f().XSol(1) = 1.0;
    const std::vector<double> before = b.dir();
    SqpCall call(b.t());
    call.trybending();
    ASSERT_EQ(b.t().StopLevel, 0);
    EXPECT_EQ(call.BendTried, c.tried);
    EXPECT_EQ(call.DidBend, c.tried);
    if (!c.tried) {
      EXPECT_EQ(b.dir(), before);
      EXPECT_EQ(call.BendCount, 0);
    }
  }
}

// LFSQPP 2: the third counted problem forces the large-pivot search and
// resets the count; LFSQPP 0: every one does.
TEST(IncreaseCntProb, ForcesTheLargePivotSearchPastTheLimit) {
  struct Case {
    int32_t lfsqpp;
    std::vector<int32_t> counts;
    std::vector<bool> forced;
  };
  const Case cases[] = {
      {2, {1, 2, 0, 1}, {false, false, true, false}},
      {0, {0, 0}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lfsqpp);
    sbtest::SbModel s(1, 2);
    s.t().LFSQPP = c.lfsqpp;
    s.t().LIM_ITRREINV = 2000;
    s.t().LOSQP = 1;
    s.m().Cnt_SQP_Prob = 0;
    SqpCall call(s.t());
    for (size_t k = 0; k < c.counts.size(); ++k) {
      s.m().Cnt_ItrReinv = 5;
      call.increase_cnt_prob();
      EXPECT_EQ(s.m().Cnt_SQP_Prob, c.counts[k]) << k;
      EXPECT_EQ(s.m().Cnt_ItrReinv, c.forced[k] ? 2000 : 5) << k;
    }
    int forced = 0;
    for (bool f : c.forced) forced += f ? 1 : 0;
    EXPECT_EQ(s.im.count_containing("Cnt_SQP_Prob exceeds Lfsqpp limit. Set "
                                    "Cnt_ItrReinv to Lim_ItrReinv"),
              forced);
    EXPECT_EQ(s.im.count_containing("Cnt_SQP_Prob incremented to"),
              static_cast<int>(c.counts.size()) - forced);
  }
}

}  // namespace
