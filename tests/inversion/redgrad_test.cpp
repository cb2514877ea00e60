// Multipliers and reduced gradients against a dense reference: the full
// computation, the single-basic-column and phase-1 gradients, the slope, the
// rank-one correction over a sequence of basis changes, the classification
// of the change, and the removal of bad superbasic slacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "inversion/inversion.h"
#include "inversion_fixture.h"
#include "matrix/solves.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using invtest::BasisModel;
using invtest::Element;
using invtest::random_model;
using namespace talvex;

class RedGrad : public invtest::InvFixture {
 protected:
  static constexpr int32_t kRows = 6, kExtra = 8, kSupers = 5;

  void model(uint32_t seed) {
    std::vector<int32_t> supers;
    for (int32_t k = 1; k <= kSupers; ++k) supers.push_back(kRows + k);
    reset(random_model(kRows, kExtra, seed, false), supers);
  }

  // The objective gradient g (by column) as the list of all structural
  // columns.
  std::vector<double> objective(uint32_t seed) {
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    factortest::Rand r(seed * 7 + 3);
    std::vector<double> g(tim.TotCol, 0.0);
    tim.Obj_Seq = 1;
    tim.NumObjNz = tim.NumCol;
    for (int32_t j = 1; j <= tim.NumCol; ++j) {
      g[j - 1] = r.signed_value();
      t.TIM_F->ObjNz(j) = g[j - 1];
    }
    return g;
  }

  // USol and Rgra(1..NumCol) agree with the dense reference within tol.
  void expect_reference(const std::vector<double>& g, double tol) {
    const Talvex_Internal_Model& tim = *tmi().TIM;
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    std::vector<double> u, rg;
    dense_reduced_gradient(g, tim.NumCol, u, rg);
    for (int32_t i = 1; i <= tim.NumRow; ++i)
      EXPECT_NEAR(f.USol(i), u[i - 1], tol) << "row " << i;
    for (int32_t k = 1; k <= tim.NumCol; ++k)
      EXPECT_NEAR(f.Rgra(k), rg[k - 1], tol)
          << "position " << k << " column " << f.Rgfr(k);
  }
};

TEST_F(RedGrad, MultipliersAndReducedGradientsMatchTheDenseReference) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    model(seed);
    const std::vector<double> g = objective(seed);
    double slope = -1.0;
    reducedgradient(tmi(), 1, slope, tmi().TIM->NumCol, 0);
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    EXPECT_EQ(slope, 0.0);
    expect_reference(g, 1e-10);
  }
}

TEST_F(RedGrad, SlopeAlongTheDirectionMatchesTheReducedGradients) {
  model(3);
  const std::vector<double> g = objective(3);
  Talvex_Internal_Model_F& f = *tmi().TIM_F;
  const double dir[kSupers] = {1.0, -2.0, 0.0, 0.5, 3.0};
  for (int32_t i = 1; i <= kSupers; ++i) f.Dir(i) = dir[i - 1];
  double slope = 0.0;
  reducedgradient(tmi(), 0, slope, tmi().TIM->NumCol, 0);
  std::vector<double> u, rg;
  dense_reduced_gradient(g, tmi().TIM->NumCol, u, rg);
  double want = 0.0;
  for (int32_t i = 1; i <= kSupers; ++i) want += rg[i - 1] * dir[i - 1];
  EXPECT_NEAR(slope, want, 1e-10);
}

TEST_F(RedGrad, GradientOnNonbasicColumnsOnlyNeedsNoSolve) {
  // Either pricing variant gives the gradient itself; a stale Rgra is
  // overwritten.
  for (int32_t residual : {0, 1}) {
    model(2);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    tim.Obj_Seq = 0;
    tim.NumObjNz = 2;
    f.ObjColI(1) = kRows + 2;
    f.ObjNz(1) = 1.5;
    f.ObjColI(2) = kRows + 4;
    f.ObjNz(2) = -0.5;
    for (int32_t k = 1; k <= tim.NumCol; ++k) f.Rgra(k) = 99.0;
    for (int32_t i = 1; i <= kRows; ++i) f.USol(i) = 99.0;
    double slope = 0.0;
    reducedgradient(t, 1, slope, tim.NumCol, residual);
    for (int32_t i = 1; i <= kRows; ++i) EXPECT_EQ(f.USol(i), 0.0);
    for (int32_t k = 1; k <= tim.NumCol; ++k) {
      const int32_t j = f.Rgfr(k);
      EXPECT_EQ(f.Rgra(k), j == kRows + 2   ? 1.5
                           : j == kRows + 4 ? -0.5
                                            : 0.0)
          << residual << " " << j;
    }
  }
}

TEST_F(RedGrad, SingleBasicGradientColumnUsesOneRowOfTheInverse) {
  model(4);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  tim.Obj_Seq = 0;
  tim.NumObjNz = 2;
  t.TIM_F->ObjColI(1) = 3;  // basic
  t.TIM_F->ObjNz(1) = 2.5;
  t.TIM_F->ObjColI(2) = kRows + 1;  // superbasic
  t.TIM_F->ObjNz(2) = 1.0;
  std::vector<double> g(tim.TotCol, 0.0);
  g[2] = 2.5;
  g[kRows] = 1.0;
  bool nonbasis = true;
  int32_t icolcr = 0;
  gradient(t, nonbasis, icolcr);
  EXPECT_FALSE(nonbasis);
  EXPECT_EQ(icolcr, 3);
  double slope = 0.0;
  reducedgradient(t, 1, slope, tim.NumCol, 0);
  expect_reference(g, 1e-10);
}

TEST_F(RedGrad, PhaseOneGradientFollowsTheSlackStatuses) {
  // Basis: structural columns 1-5 and the slack of row 6.
  BasisModel b = random_model(kRows, kExtra, 6, false);
  b.basic_columns = {1, 2, 3, 4, 5};
  b.basic_slacks = {6};
  reset(b, {kRows + 1, kRows + 2});
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  const int32_t n = tim.NumCol;
  tim.SlackStatusCount = 2;
  f.SlackStatus(6) = 2;   // basic, above its bound
  f.SlackStatus(2) = -1;  // nonbasic, below its bound
  f.SlackStatus(3) = 3;   // reset: no gradient
  std::vector<double> g(tim.TotCol, 0.0);
  g[n + 6 - 1] = 1.0;
  g[n + 2 - 1] = -1.0;
  bool nonbasis = true;
  int32_t icolcr = 0;
  gradient(t, nonbasis, icolcr);
  EXPECT_EQ(icolcr, n + 6);
  double slope = 0.0;
  reducedgradient(t, 1, slope, n, 0);
  expect_reference(g, 1e-10);
}

// Superbasic exchanges through invertandredgrad: each uses the rank-one
// correction, and the result equals the dense reference of the new basis
// and a full recomputation.
TEST_F(RedGrad, RankOneCorrectionEqualsAFullRecomputation) {
  model(5);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  const std::vector<double> g = objective(5);
  double slope = 0.0;
  reducedgradient(t, 1, slope, tim.NumCol, 0);
  for (int32_t change = 1; change <= 3; ++change) {
    SCOPED_TRACE(change);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    // Move superbasic 1 alone; the basic column that moves most leaves.
    for (int32_t i = 1; i <= tim.NumSup; ++i) f.Dir(i) = i == 1 ? 1.0 : 0.0;
    int64_t ops = 0;
    find_tangent(t, true, ops);
    int32_t leaving = 0;
    for (int32_t i = 1; i <= kRows; ++i) {
      const int32_t c = f.Rwcl(i);
      if (leaving == 0 ||
          std::fabs(f.Tangent(c)) > std::fabs(f.Tangent(leaving)))
        leaving = c;
    }
    tim.InvertMode = kUpdInSBNp;
    tim.Critical_Column = leaving;
    invertandredgrad(t, tim.NumCol);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_EQ(tim.Cnt_BasChng, 1);
    EXPECT_NE(f.Basc(leaving), 2);
    expect_reference(g, 1e-9);
    // The leaving column's reduced gradient stands in the entering one's
    // place of the list.
    EXPECT_EQ(f.Rgfr(tim.CritIndx_Super), leaving);
    std::vector<double> corrected(f.Rgra.at(1), f.Rgra.at(1) + tim.NumCol);
    reducedgradient(t, 1, slope, tim.NumCol, 0);
    for (int32_t k = 1; k <= tim.NumCol; ++k)
      EXPECT_NEAR(corrected[k - 1], t.TIM_F->Rgra(k), 1e-9) << k;
  }
}

TEST_F(RedGrad, InconsistentChangesFallBackToAFullComputation) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t incoming;
    int32_t critical;
    bool hide_incoming;  // remove the entering column from Rgfr
    int32_t syserr;
  };
  const Case cases[] = {
      {"NoChangeButAnIncomingColumn", kInvReinvert, kRows + 1, 0, false, 1010},
      {"IncomingNotListed", kUpdBCOKSp, kRows + 7, 2, true, 1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model(7);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    const std::vector<double> g = objective(7);
    if (c.hide_incoming)
      for (int32_t k = 1; k <= tim.NumCol; ++k)
        if (f.Rgfr(k) == c.incoming) f.Rgfr(k) = kRows + 8;
    t.LSINVN = 1;
    tim.InvertMode = c.mode;
    tim.Incoming_Column = c.incoming;
    tim.Critical_Column = c.critical;
    invertandredgrad(t, tim.NumCol);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    char text[64];
    std::snprintf(text, sizeof text, " **** Non-Fatal Internal Error Number%6d",
                  c.syserr);
    EXPECT_TRUE(has_doc(text)) << dump();
    EXPECT_EQ(tim.Cnt_BasChng, 2);
    expect_reference(g, 1e-9);
  }
}

// A superbasic slack whose value and reduced gradient have the wrong
// relation enters the basis only with a pivot above 0.01.
TEST_F(RedGrad, BadSuperbasicSlackEntersOnlyWithAUsablePivot) {
  for (double diag : {200.0, 50.0}) {
    SCOPED_TRACE(diag);
    BasisModel b;
    b.m = 2;
    b.columns = {{{1, diag}}, {{2, 1.0}}, {{1, 1.0}, {2, 1.0}}};
    b.basic_columns = {1, 2};
    reset(b, {4, 3});  // the slack of row 1 first, then column 3
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model_F& f = *t.TIM_F;
    f.XSol(4) = 1.0;
    f.Rgra(1) = -1.0;  // x * rg <= 0
    f.Rgra(2) = 1.0;
    removebadsuperbasicslacks(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_EQ(f.Basc(4) == 2, diag == 50.0);
    EXPECT_EQ(f.Basc(1) == 2, diag == 200.0);
    EXPECT_EQ(t.TIM->Critical_Column, 0);
    EXPECT_EQ(t.TIM->Incoming_Column, 0);
  }
}

// Many bad superbasic slacks, exchanged one after another: the exchanges,
// the final basis, multipliers and reduced gradients are the same, bit for
// bit, whether every exchange is priced in full (as with the reduced-
// gradient traces on) or the pricing waits for the last one; both agree
// with the dense reference of the final basis. The gradient is an
// objective over all structural columns, one basic column alone (the
// single-column multipliers, then none when it leaves), or the phase-1
// signs of infeasible slacks (slacks that enter carry the gradient).
TEST_F(RedGrad, BadSlackExchangesGiveWhatPricingEachExchangeGives) {
  enum class Grad { kAllColumns, kOneBasicColumn, kPhaseOne };
  struct Outcome {
    std::vector<int32_t> basc, rgfr;
    std::vector<double> rgra, usol;
    int32_t entered = 0;
  };
  // The slacks of all rows and two structural columns are superbasic; the
  // slacks lie at +-0.5, so about half of them start bad.
  auto run = [&](uint32_t seed, Grad grad, int32_t loredg) {
    std::vector<int32_t> supers;
    for (int32_t i = 1; i <= kRows; ++i) supers.push_back(kRows + kExtra + i);
    supers.push_back(kRows + 1);
    supers.push_back(kRows + 2);
    reset(random_model(kRows, kExtra, seed, false), supers);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    std::vector<double> g(tim.TotCol, 0.0);
    factortest::Rand r(seed * 11 + 1);
    if (grad == Grad::kAllColumns) {
      g = objective(seed);
    } else if (grad == Grad::kOneBasicColumn) {
      tim.Obj_Seq = 0;
      tim.NumObjNz = 1;
      f.ObjColI(1) = 1 + r.below(kRows);
      f.ObjNz(1) = 2.0;
      g[f.ObjColI(1) - 1] = 2.0;
    } else {
      tim.SlackStatusCount = 0;
      for (int32_t i = 1; i <= kRows; ++i) {
        f.SlackStatus(i) = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : -1);
        g[tim.NumCol + i - 1] = f.SlackStatus(i);
        if (f.SlackStatus(i) != 0) ++tim.SlackStatusCount;
      }
    }
    for (int32_t i = 1; i <= kRows; ++i)
      f.XSol(tim.NumCol + i) = (r.next() & 1) ? 0.5 : -0.5;
    double slope = 0.0;
    reducedgradient(t, 1, slope, tim.NumCol, 0);
    t.LOREDG = loredg;
    removebadsuperbasicslacks(t);
    EXPECT_EQ(t.StopLevel, 0) << dump();
    t.LOREDG = 0;
    expect_reference(g, 1e-9);
    Outcome o;
    const Talvex_Internal_Model_F& h = *t.TIM_F;
    for (int32_t j = 1; j <= tim.TotCol; ++j) o.basc.push_back(h.Basc(j));
    for (int32_t k = 1; k <= tim.NumCol; ++k) {
      o.rgfr.push_back(h.Rgfr(k));
      o.rgra.push_back(h.Rgra(k));
    }
    for (int32_t i = 1; i <= kRows; ++i) {
      o.usol.push_back(h.USol(i));
      if (h.Basc(tim.NumCol + i) == 2) ++o.entered;
    }
    return o;
  };
  int32_t most_entered = 0;
  for (Grad grad : {Grad::kAllColumns, Grad::kOneBasicColumn, Grad::kPhaseOne})
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "gradient " << static_cast<int>(grad)
                                      << " seed " << seed);
      const Outcome each = run(seed, grad, 1);
      const Outcome once = run(seed, grad, 0);
      EXPECT_EQ(once.basc, each.basc);
      EXPECT_EQ(once.rgfr, each.rgfr);
      EXPECT_EQ(once.rgra, each.rgra);  // exact: the same arithmetic
      EXPECT_EQ(once.usol, each.usol);
      most_entered = std::max(most_entered, once.entered);
    }
  EXPECT_GE(most_entered, 3);  // the cases exchange several slacks in a row
}

}  // namespace
