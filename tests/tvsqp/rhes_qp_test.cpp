// The reduced-Hessian estimate after an inner SQP step (the secant
// condition of both update forms, the rescale of a diagonal start and its
// limits) and the self-check of the slope and curvature of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../redhess/rhes_fixture.h"
#include "tvsqp/sqp_state.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;
using rhestest::Dense;

class RhesQp : public rhestest::RhesFixture {
 protected:
  // The fixture's factor and vectors, and the work vector Step.
  void make(int32_t ns, int32_t e, uint32_t seed) {
    RhesFixture::make(ns, e, seed);
    deallocate_rvec(tmi(), tim::Step, false);
    allocate_rvec(tmi(), tim::Step, ns + 2);
  }
  // A positive definite H (not the estimate) and Dhes := H Dir.
  void curvature(uint32_t seed) {
    const int32_t ns = m().NumSup;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense a(ns, std::vector<double>(ns));
    for (auto& row : a)
      for (double& x : row) x = u(gen);
    h_.assign(ns, std::vector<double>(ns, 0.0));
    for (int32_t i = 0; i < ns; ++i)
      for (int32_t j = 0; j < ns; ++j) {
        for (int32_t k = 0; k < ns; ++k) h_[i][j] += a[k][i] * a[k][j];
        if (i == j) h_[i][j] += 1.0;
      }
    put(f().Dhes, times(h_, take(f().Dir, ns)));
  }
  Dense h_;
};

TEST_F(RhesQp, NewtonStepMeetsTheSecantConditionAndKeepsTheGradient) {
  for (int32_t ns : {1, 4, 12}) {
    SCOPED_TRACE(ns);
    make(ns, ns, 17u + ns);
    // The Newton direction of the estimate.
    for (int32_t k = 1; k <= ns; ++k) f().Dir(k) = -f().Rgra(k);
    rhes_solve(tmi(), f().Dir);
    double slope = 0.0, max_dir = 0.0;
    for (int32_t k = 1; k <= ns; ++k) {
      slope += f().Dir(k) * f().Rgra(k);
      max_dir = std::max(max_dir, std::fabs(f().Dir(k)));
    }
    m().Slope = slope;
    m().MaxDir = max_dir;
    curvature(5u + ns);
    const std::vector<double> dir = take(f().Dir, ns);
    const std::vector<double> rgra = take(f().Rgra, ns);
    SqpCall call(tmi());
    call.Theta = 0.3;
    call.rhes_update_qp(false);
    ASSERT_EQ(tmi().StopLevel, 0);
    // B+ Dir = H Dir, and neither Dir nor Rgra changed.
    EXPECT_LT(rel_diff(times(dense(), dir), times(h_, dir)), 1e-10);
    EXPECT_EQ(take(f().Dir, ns), dir);
    EXPECT_EQ(take(f().Rgra, ns), rgra);
  }
}

TEST_F(RhesQp, GeneralStepMeetsTheSecantCondition) {
  for (double theta : {1.0, 0.25, 3.0}) {
    SCOPED_TRACE(theta);
    make(6, 4, 99u);  // two superbasics beyond the factor
    curvature(7u);
    const std::vector<double> dir = take(f().Dir, 6);
    SqpCall call(tmi());
    call.Theta = theta;
    call.rhes_update_qp(true);
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(m().ESize_Rhes, 6);
    EXPECT_LT(rel_diff(times(dense(), dir), times(h_, dir)), 1e-10);
    EXPECT_EQ(take(f().Dir, 6), dir);
  }
}

TEST_F(RhesQp, DiagonalStartTakesTheCurvatureScaleWithinLimits) {
  struct Case {
    double curve, slope, want;
  } cases[] = {
      {3.0, -2.0, 2.25},  // (Curve / Slope)^2
      {1e4, -1.0, 1e6},   // large: the upper limit
      {0.0, -1.0, 1e-6},  // no curvature: the lower limit
      {5.0, 0.0, 1e6},    // no slope: the largest scale
      {0.0, 0.0, 2.0},    // nothing observed: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    make(3, 3, 3u);
    m().HesIsDiag = 1;
    m().Slope = c.slope;
    curvature(1u);
    const Dense before = dense();
    SqpCall call(tmi());
    call.Curve = c.curve;
    call.Theta = 0.0;  // no step: the update itself is skipped
    call.rhes_update_qp(true);
    EXPECT_EQ(m().NewDia2, c.want);
    EXPECT_EQ(rel_diff(dense(), before), 0.0);
  }
  // Without the diagonal flag the scale stays.
  make(3, 3, 3u);
  m().Slope = -1.0;
  SqpCall call(tmi());
  call.Curve = 50.0;
  call.rhes_update_qp(true);
  EXPECT_EQ(m().NewDia2, 2.0);
}

TEST_F(RhesQp, NegativeCurvatureSkipsTheUpdate) {
  make(3, 3, 8u);
  for (int32_t k = 1; k <= 3; ++k) f().Dhes(k) = -f().Dir(k);
  const Dense before = dense();
  SqpCall call(tmi());
  call.Theta = 1.0;
  call.rhes_update_qp(true);
  EXPECT_EQ(rel_diff(dense(), before), 0.0);
}

// ---- the self-check of a step

class TestCurve : public memtest::RootFixture {
 protected:
  // Two structural columns and one slack; the linear-feasibility objective
  // with HesDia (2, 6); Rgfr lists columns 2, 1 with Rgld (3, -1).
  void SetUp() override {
    memtest::RootFixture::SetUp();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    m.NumCol = 2;
    m.NumRow = 1;
    m.TotCol = 3;
    m.Model_Type = 1;
    m.Obj_Seq = 1;
    m.NumObjNz = 2;
    for (RvecMember v :
         {tim::XSol, tim::Xbase, tim::Tangent, tim::Xmin, tim::Xmax, tim::Delx})
      allocate_rvec(t, v, 3);
    for (RvecMember v : {tim::HesDia, tim::Rgld}) allocate_rvec(t, v, 2);
    allocate_int(t, tim::Rgfr, 2);
    allocate_int(t, tim::Basc, 3);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    f.HesDia(1) = 2.0;
    f.HesDia(2) = 6.0;
    f.Rgfr(1) = 2;
    f.Rgfr(2) = 1;
    f.Rgld(1) = 3.0;
    f.Rgld(2) = -1.0;
    // d = (0.5, -1, 0.25): slope 3 (-1) + (-1) 0.5 = -3.5, curvature
    // 2 0.25 + 6 1 = 6.5, predicted change -3.5 + 3.25 = -0.25.
    const double d[3] = {0.5, -1.0, 0.25};
    for (int32_t j = 1; j <= 3; ++j) {
      f.Delx(j) = d[j - 1];
      f.Xbase(j) = 1.0;
      f.XSol(j) = 1.0 + d[j - 1];
      f.Xmin(j) = -5.0;
      f.Xmax(j) = 5.0;
    }
    f.Basc(3) = 2;
    m.DObject_Exp = -0.25;
    m.Object_Size = 1.0;
    t.LSTSQP = 1;
    t.LOSQP = 1;
  }
  bool line_with(const std::string& text) {
    for (const std::string& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(TestCurve, ConsistentStepPassesQuietly) {
  SqpCall call(tmi());
  call.test_curve(tmi().TIM_F->Delx, -3.5, true);
  EXPECT_TRUE(no_syserr());
  EXPECT_FALSE(line_with("Test_curve"));
}

TEST_F(TestCurve, InconsistenciesRaiseTheirErrors) {
  struct Case {
    const char* name;
    double exp_change, slope_at0;
    int32_t lstsqp, losqp;
    int error;  // 0: none
    const char* text;
  } cases[] = {
      {"prediction", -0.2, -3.5, 1, 1, 95340, "Test_curve: ****ERROR???"},
      {"start slope", -0.25, -3.6, 1, 1, 95345, "not equal to Slope1. Diff="},
      {"without the test option", -0.2, -3.6, 0, 1, 0, nullptr},
      {"without the trace", -0.2, -3.6, 1, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines_.all.clear();
    SetUp();
    tmi().TIM->DObject_Exp = c.exp_change;
    tmi().LSTSQP = c.lstsqp;
    tmi().LOSQP = c.losqp;
    SqpCall call(tmi());
    call.test_curve(tmi().TIM_F->Delx, c.slope_at0, false);
    if (c.error != 0) {
      EXPECT_TRUE(syserr(c.error));
      EXPECT_TRUE(line_with(c.text));
    } else {
      EXPECT_TRUE(no_syserr());
      EXPECT_EQ(tmi().StopLevel, 0);
    }
  }
}

// Slopes near zero that differ only by rounding are consistent: the
// comparison has the objective's rounding level as its floor. A difference
// above that floor is still an error.
TEST_F(TestCurve, SlopesNearZeroAreComparedAtTheObjectivesRoundingLevel) {
  struct Case {
    double slope_at0;
    bool error;
  } cases[] = {{-3.5e-16 + 6.7e-18, false}, {-3.5e-16, false}, {1e-9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slope_at0);
    TearDown();
    lines_.all.clear();
    SetUp();
    // Rgld a 1e16th of the fixture's: Slope1 = -3.5e-16, the same curvature.
    tmi().TIM_F->Rgld(1) = 3e-16;
    tmi().TIM_F->Rgld(2) = -1e-16;
    tmi().TIM->DObject_Exp = -3.5e-16 + 3.25;
    SqpCall call(tmi());
    call.test_curve(tmi().TIM_F->Delx, c.slope_at0, false);
    EXPECT_EQ(syserr(95345), c.error);
    EXPECT_FALSE(syserr(95340));
  }
}

TEST_F(TestCurve, StepCheckListsColumnsThatMovedOtherwise) {
  tmi().TIM_F->XSol(3) = 2.0;  // moved by 1, the step says 0.25
  SqpCall call(tmi());
  call.test_curve(tmi().TIM_F->Delx, -3.5, true);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(line_with("Test_curve: column"));
  EXPECT_TRUE(line_with("Basic"));
  EXPECT_TRUE(line_with("Xmin="));
  // Without the step check nothing is listed.
  forget_lines();
  call.test_curve(tmi().TIM_F->Delx, -3.5, false);
  EXPECT_FALSE(line_with("Test_curve: column"));
}

// The Hessian of the Lagrangian in user units: d scaled by Cscl (column 1
// by 2) gives dx = (1, -1); H = [[3, -1], [-1, 2]] gives 2 (-1)(1)(-1) +
// 3 + 2 = 7, and QDiag 0.5 adds 0.5 (0.25 + 1) over the structural columns.
TEST_F(TestCurve, CurvatureFromTheHessianInBothStorageForms) {
  struct Case {
    int32_t hes_type;
    int32_t second;
    double exp_change;
    int error;
  } cases[] = {
      {1, 1, -3.5 + 0.5 * 7.625, 0},
      {7, 1, -3.5 + 0.5 * 7.625, 0},
      {1, 1, -3.5, 95340},  // the Hessian is counted
      {7, 1, -3.5, 95340},
      {1, 0, -3.5, 0},  // no second derivatives: slope alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hes_type) + " " + std::to_string(c.error));
    TearDown();
    lines_.all.clear();
    SetUp();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    m.Model_Type = 2;
    m.SecondOrderOK = c.second;
    m.QDiag = 0.5;
    m.DObject_Exp = c.exp_change;
    identity_orders(1, 2);
    allocate_rvec(t, tim::Cscl, 3);
    define_rvec(t, m.Cscl, 1.0);
    t.TIM_F->Cscl(1) = 2.0;
    Talvex_User_Model& tum = *t.TUM;
    Talvex_User_Model_F& u = *t.TUM_F;
    tum.NumVar = 2;
    tum.NumCon = 1;
    allocate_rvec(t, tum::Delx, 2);
    tum.HesType = c.hes_type;
    if (c.hes_type == 7) {
      tum.NumHesD = 2;
      tum.NumHesO = 1;
      allocate_int(t, tum::HesIndxD, 2);
      allocate_rvec(t, tum::HesValRD, 2);
      allocate_int(t, tum::HesRowO, 1);
      allocate_int(t, tum::HesColO, 1);
      allocate_rvec(t, tum::HesValRO, 1);
      u.HesIndxD(1) = 1;
      u.HesIndxD(2) = 2;
      u.HesValRD(1) = 3.0;
      u.HesValRD(2) = 2.0;
      u.HesRowO(1) = 2;
      u.HesColO(1) = 1;
      u.HesValRO(1) = -1.0;
    } else {
      tum.NumHess = 3;
      allocate_int(t, tum::HesRow, 3);
      allocate_int(t, tum::HesCol, 3);
      allocate_rvec(t, tum::HesVal, 3);
      const int32_t row[3] = {1, 2, 2}, col[3] = {1, 1, 2};
      const double val[3] = {3.0, -1.0, 2.0};
      for (int32_t k = 1; k <= 3; ++k) {
        u.HesRow(k) = row[k - 1];
        u.HesCol(k) = col[k - 1];
        u.HesVal(k) = val[k - 1];
      }
    }
    SqpCall call(t);
    call.test_curve(t.TIM_F->Delx, -3.5, false);
    if (c.error != 0) {
      EXPECT_TRUE(syserr(c.error));
    } else {
      EXPECT_TRUE(no_syserr());
    }
  }
}

}  // namespace
