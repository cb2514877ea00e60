// The exclusion of degenerate candidates in the SQP mode: a candidate whose
// step is blocked at once by a basic variable on a bound is not selected,
// unless every tested candidate is degenerate (then the best one alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../redhess/slack_basis.h"
#include "superbasis/superbasis.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;

namespace {

class ExcludeDegenerate : public slacktest::SlackBasis {
 protected:
  // Three rows; the slack of row 1 sits on its lower bound. Column 1 and
  // column 4 (elements in row 1, positive) are blocked when they increase;
  // columns 2 (row 2) and 3 (row 1, negative) are not.
  void SetUp() override {
    slacktest::SlackBasis::SetUp();
    make(3, {{{1, 1.0}}, {{2, 1.0}}, {{1, -1.0}}, {{1, 2.0}}, {{3, 1.0}}});
    Talvex_Internal_Model& m = *tmi().TIM;
    tmi().TIM_F->XSol(m.NumCol + 1) = -10.0;
    m.Src_Mode = 5;
    m.SQP_Mtd = 3;
    m.NumDegIter = 1;
  }
  std::vector<int> select(const std::vector<double>& g) {
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    for (size_t k = 0; k < g.size(); ++k) f.Rgra(static_cast<int>(k + 1)) = g[k];
    double level = 0.0;
    superbasis_select(tmi(), level, true);
    std::vector<int> out;
    for (int k = 1; k <= tmi().TIM->NumSup; ++k) out.push_back(f.Rgfr(k));
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(ExcludeDegenerate, AllDegenerateGivesTheBestAlone) {
  // Negative gradients: every candidate increases.
  EXPECT_EQ(select({-3.0, 0.0, 0.0, -2.0, 0.0}), std::vector<int>{1});
}

TEST_F(ExcludeDegenerate, NonDegenerateOnesReplaceADegenerateBest) {
  // The best (column 1) is degenerate; 2 and 3 add up to more than it.
  EXPECT_EQ(select({-3.0, -2.0, -1.5, 0.0, 0.0}), (std::vector<int>{2, 3}));
}

TEST_F(ExcludeDegenerate, NonDegenerateBestKeepsTheOtherGoodOnes) {
  // Column 2 is the best and free; column 1 is degenerate, column 3 free.
  EXPECT_EQ(select({-3.0, -5.0, -1.0, 0.0, 0.0}), (std::vector<int>{2, 3}));
}

TEST_F(ExcludeDegenerate, DirectionOfTheMoveDecides) {
  // Decreasing column 1 lets the slack of row 1 rise off its bound.
  EXPECT_EQ(select({3.0, 0.0, 0.0, 2.0, -1.0}), (std::vector<int>{1, 4, 5}));
}

TEST_F(ExcludeDegenerate, OnlyInTheSqpModeAfterDegenerateSteps) {
  tmi().TIM->NumDegIter = 0;
  EXPECT_EQ(select({-3.0, -2.0, -1.5, 0.0, 0.0}), (std::vector<int>{1, 2, 3}));
}
