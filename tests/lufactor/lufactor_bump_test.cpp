// The bump factorization under the factorization entry: growth of U ends a
// bump early and the entry restarts it with a larger pivot tolerance.
#include <gtest/gtest.h>

#include <string>

#include "lu_fixture.h"
#include "lufactor/lufactor.h"

namespace lutest {
namespace {

class EntryBump : public LuFixture {};

// A basis without singletons whose pivots grow U by a factor of 50.
BasisModel growing_basis() {
  BasisModel b;
  b.m = 3;
  b.columns = {{{1, 1.0}, {2, 0.9}},
               {{1, 50.0}, {2, 1.0}, {3, 1.0}},
               {{2, 1.0}, {3, 1.0}}};
  b.basic_columns = {1, 2, 3};
  return b;
}

TEST_F(EntryBump, LargeGrowthRestartsUntilTheToleranceReachesItsTop) {
  build(growing_basis());
  talvex::Talvex_Model_Info& t = tmi();
  t.LOINVL = 1;
  t.TIM->Tol_Piv_Rel = 0.05;
  // A tiny Jacobian reference makes every factorization grow too much.
  t.TIM->MaxJacLastScaling = 1e-16;
  talvex::lufactor(t);
  EXPECT_EQ(t.StopLevel, 0);
  EXPECT_EQ(t.TIM->NoBasis, 0);
  // 0.05 -> 0.1 -> 0.2 -> 0.4 -> 0.8 -> 0.9: five interrupted bumps.
  int interrupts = 0;
  int restarts = 0;
  for (const std::string& l : lines()) {
    interrupts += l == " Interrupting Factor_Bump to increase Tol_Piv_Rel.";
    restarts += l == " Restarting inversion with new tolerance.";
  }
  EXPECT_EQ(interrupts, 5);
  EXPECT_EQ(restarts, 5);
  EXPECT_EQ(t.TIM->Tol_Piv_Rel, 0.9);
  EXPECT_EQ(t.TIM->Large_Ufac, 1);
  // The last bump ran to its end: every row is a U row.
  for (int32_t r = 1; r <= 3; ++r) {
    EXPECT_GE(t.LUF_F->Rstr(r), t.LUF->U_elefirst) << r;
  }
}

TEST_F(EntryBump, CalmBumpFactorizesWithoutRestart) {
  build(growing_basis());
  talvex::Talvex_Model_Info& t = tmi();
  t.LOINVL = 1;
  t.TIM->Tol_Piv_Rel = 0.05;
  t.TIM->MaxJacLastScaling = 1.0;
  talvex::lufactor(t);
  EXPECT_EQ(t.StopLevel, 0);
  EXPECT_FALSE(has_line(" Restarting inversion with new tolerance."));
  EXPECT_EQ(t.TIM->Large_Ufac, 0);
  EXPECT_EQ(t.TIM->Num_Sing, 0);
}

}  // namespace
}  // namespace lutest
