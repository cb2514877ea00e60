// The update after exactly one basis change: the pivot row of the entering
// superbasic and the carry-over of the estimate into the new superbasic
// space, H := T'HT with T the identity whose row c is the pivot row, or a
// restart when the carry-over is not possible or not worth it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "rhes_fixture.h"
#include "slack_basis.h"

using namespace talvex;
using rhestest::Dense;

namespace {

// Row 1 elements of the structural columns 1..5 (column 4 has none there,
// so its pivot is zero).
constexpr double kRow1[] = {0.5, -1.25, 2.0, 0.0, -0.5};

class Projection : public slacktest::SlackBasis {
 protected:
  void SetUp() override {
    slacktest::SlackBasis::SetUp();
    make(3, {{{1, kRow1[0]}, {2, 1.0}},
             {{1, kRow1[1]}},
             {{1, kRow1[2]}, {3, 0.5}},
             {{2, 1.0}},
             {{1, kRow1[4]}}});
    Talvex_Internal_Model& m = *tmi().TIM;
    allocate_rvec(tmi(), tim::Rhes, static_cast<int32_t>(pk(5, 5)));
    m.NumSup = 5;
    m.Rhes_Cap = 5;
    m.Src_Mode = 4;
    m.SQP_Mtd = 2;
    m.Rhes_Age = 5;
    m.NewDia2 = 1.0;
    m.Cnt_BasChng = 1;
    // The slack of row 1 entered the basis; B^-1 row for it is e_1.
    m.Incoming_Column = m.NumCol + 1;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t j = 1; j <= 5; ++j)
      for (int32_t i = 1; i <= j; ++i)
        tmi().TIM_F->Rhes(pk(i, j)) = i == j ? 1.5 + 0.5 * u(gen) : 0.3 * u(gen);
    m.ESize_Rhes = 5;
  }
  // T'HT over the first e positions: T = I with row c := the pivot row p,
  // p_k = -a_{1k} and p_c - 1 on the diagonal.
  Dense projected(const Dense& h, int32_t c, int32_t e) {
    std::vector<double> p(e);
    for (int32_t k = 0; k < e; ++k) p[k] = -kRow1[k];
    p[c - 1] -= 1.0;
    Dense t(e, std::vector<double>(e, 0.0));
    for (int32_t k = 0; k < e; ++k) t[k][k] = 1.0;
    for (int32_t k = 0; k < e; ++k) t[c - 1][k] += p[k];
    Dense out(e, std::vector<double>(e, 0.0));
    for (int32_t a = 0; a < e; ++a)
      for (int32_t b = 0; b < e; ++b)
        for (int32_t i = 0; i < e; ++i)
          for (int32_t j = 0; j < e; ++j)
            out[a][b] += t[i][a] * h[i][j] * t[j][b];
    return out;
  }
  Talvex_Internal_Model& m() { return *tmi().TIM; }
};

}  // namespace

class ProjectionAt : public Projection,
                     public ::testing::WithParamInterface<int32_t> {};

TEST_P(ProjectionAt, EstimateFollowsTheBasisChange) {
  const int32_t c = GetParam();
  m().CritIndx_Super = c;
  const Dense want = projected(rhestest::estimate(tmi()), c, 5);
  rhes_update_std(tmi(), true);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(m().Cnt_BasChng, 1);
  EXPECT_EQ(m().UpdtWeightDefined, 1);
  EXPECT_EQ(tmi().TIM_F->PivRow(2), c == 2 ? 0.25 : 1.25);  // by position
  EXPECT_LT(rhestest::rel_diff(rhestest::estimate(tmi()), want), 1e-13);
  EXPECT_EQ(m().Rhes_Age, 4);  // one unit of age per basis change
}

// The first position (a row update alone), one inside and the last.
INSTANTIATE_TEST_SUITE_P(Positions, ProjectionAt, ::testing::Values(1, 3, 5));

TEST_F(Projection, EnteringBeyondTheFactorLeavesIt) {
  m().ESize_Rhes = 4;
  m().CritIndx_Super = 5;
  const Dense before = rhestest::estimate(tmi());
  rhes_update_std(tmi(), true);
  EXPECT_EQ(rhestest::estimate(tmi()), before);
  EXPECT_EQ(m().Rhes_Age, 4);
}

TEST_F(Projection, RestartsInsteadOfTheCarryOver) {
  // A zero pivot cannot carry the estimate over: identity, age 2.
  m().CritIndx_Super = 4;
  rhes_update_std(tmi(), true);
  EXPECT_EQ(m().Cnt_BasChng, 2);
  EXPECT_EQ(m().ESize_Rhes, 0);
  EXPECT_EQ(m().NewDia2, 1.0);
  EXPECT_EQ(m().Rhes_Age, 2);
}

TEST_F(Projection, YoungEstimateBecomesAScaledIdentity) {
  // Age 1 in quasi-Newton mode: sqrt(GeoDia) on the diagonal, age 0.
  m().CritIndx_Super = 2;
  m().Rhes_Age = 1;
  m().Rhes_GeoDia = 4.0;
  rhes_update_std(tmi(), true);
  const Dense h = rhestest::estimate(tmi());
  for (int32_t a = 0; a < 5; ++a)
    for (int32_t b = 0; b < 5; ++b) EXPECT_EQ(h[a][b], a == b ? 4.0 : 0.0);
  EXPECT_EQ(m().Rhes_Age, 0);
  EXPECT_EQ(m().ESize_Rhes, 5);
}

TEST_F(Projection, MissingIncomingColumnIsAnInternalError) {
  m().CritIndx_Super = 2;
  m().Incoming_Column = 0;
  rhes_update_std(tmi(), true);
  EXPECT_TRUE(syserr(1009));
}
