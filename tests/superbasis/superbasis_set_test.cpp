// The superbasic set from one iteration to the next and the optimality
// test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "redhess/redhess.h"
#include "sb_fixture.h"
#include "superbasis/superbasis.h"
#include "utilities/fmt.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using sbtest::SbModel;

TEST(SuperbasisInitialize, InteriorColumnsAboveTheFraction) {
  struct Case {
    double frac;
    std::vector<int> want;
  };
  // Column 1 sits on its bound; column 6 has a zero reduced gradient.
  const Case cases[] = {
      {0.0, {2, 3, 4, 5}},
      {0.0625, {3, 5}},  // 16 / 16 = 1: a gradient of 1 is not above
      {0.5, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frac);
    SbModel s(2, 6);
    s.f().XSol(1) = 10.0;
    s.gradients({-50.0, 1.0, -16.0, 0.5, 3.0, 0.0});
    s.m().Tol_IniSuper = c.frac;
    s.m().MaxRgra = 7.0;
    s.m().Rhes_Age = 5;
    double cond = 0.0;
    superbasis_initialize(s.t(), cond);
    EXPECT_EQ(s.superbasics(), c.want);
    EXPECT_EQ(cond, 1.0);
    EXPECT_EQ(s.m().MaxRgra_Old, 7.0);
    EXPECT_EQ(s.m().Rhes_Age, 0);
    double maxg = 0.0, slope = 0.0;
    for (int k = 1; k <= s.m().NumSup; ++k) {
      EXPECT_EQ(s.f().Dir(k), -s.f().Rgra(k));
      maxg = std::max(maxg, std::fabs(s.f().Rgra(k)));
      slope -= s.f().Rgra(k) * s.f().Rgra(k);
    }
    EXPECT_EQ(s.m().MaxRgra, maxg);
    EXPECT_EQ(s.m().MaxDir, maxg);
    EXPECT_EQ(s.m().Slope, slope);
    EXPECT_EQ(s.m().NewDia2, 1.0);
  }
}

TEST(SuperbasisInitialize, ModesOfTheEstimate) {
  // Quasi-Newton falls back to steepest descent.
  SbModel a(2, 4);
  a.m().Src_Mode = 4;
  a.m().SQP_Mtd = 2;
  a.m().Cnt_MaxStep = 7;
  a.gradients({1.0, 2.0, 0.0, 0.0});
  double cond = 0.0;
  superbasis_initialize(a.t(), cond);
  EXPECT_EQ(a.m().Src_Mode, 3);
  EXPECT_EQ(a.m().Cnt_MaxStep, 0);
  EXPECT_EQ(a.m().Cnt_MdlStep, a.t().LIM_MDLSTEP);

  // SQP restarts the estimate at the identity over the new set.
  SbModel b(2, 4);
  b.m().Src_Mode = 5;
  b.m().SQP_Mtd = 2;
  b.m().ESize_Rhes = 0;
  b.gradients({1.0, 2.0, 3.0, 0.0});
  superbasis_initialize(b.t(), cond);
  EXPECT_EQ(b.m().NumSup, 3);
  EXPECT_EQ(b.m().SQP_Mtd, 2);
  EXPECT_EQ(b.m().HesIsDiag, 1);
  EXPECT_EQ(b.m().NewDia2, 1.0);
  EXPECT_EQ(b.m().Rhes_Age, 2);

  // ... unless there are more superbasics than the estimate may hold.
  SbModel c(2, 4);
  c.m().Src_Mode = 5;
  c.m().SQP_Mtd = 2;
  c.m().Lim_SuperInt = 2;
  c.gradients({1.0, 2.0, 3.0, 0.0});
  superbasis_initialize(c.t(), cond);
  EXPECT_EQ(c.m().SQP_Mtd, 3);
}

// In steepest descent a superbasic exactly on the bound that its move faces
// leaves the set (it stays just behind it); one within ColAcc stays.
TEST(SuperbasisDirection, SteepestDescentDropsBlockedSuperbasics) {
  SbModel s(2, 5);
  s.m().NumSup = 4;
  s.gradients({2.0, 0.0, -1.0, 0.5, 9.0});
  s.f().XSol(1) = 1e-10;  // within ColAcc of 0 but not on it
  s.f().XSol(2) = 0.0;    // on its lower bound, zero gradient: faces Xmin
  s.f().XSol(3) = 10.0;   // negative gradient faces the upper bound
  s.m().MaxRgra = 4.0;
  double cond = 0.0;
  superbasis_direction(s.t(), cond);
  EXPECT_EQ(s.superbasics(), (std::vector<int>{1, 4}));
  EXPECT_EQ(s.f().Rgfr(5), 5);  // the nonbasic behind keeps its place
  EXPECT_EQ(cond, 1.0);
  EXPECT_EQ(s.m().MaxRgra_Old, 4.0);
  EXPECT_EQ(s.m().MaxRgra, 2.0);
  EXPECT_EQ(s.m().MaxDir, 2.0);
  EXPECT_EQ(s.m().Slope, -4.25);
  EXPECT_EQ(s.f().Dir(1), -2.0);
  EXPECT_EQ(s.f().Dir(2), -0.5);

  // Under degeneracy nobody is dropped.
  SbModel d(2, 5);
  d.m().NumSup = 4;
  d.m().Degenerate = 1;
  d.f().XSol(2) = 0.0;
  d.gradients({2.0, 0.0, -1.0, 0.5, 9.0});
  superbasis_direction(d.t(), cond);
  EXPECT_EQ(d.m().NumSup, 4);
}

// The quasi-Newton direction solves R'R d = -g; cond is the squared ratio
// of the extreme diagonal elements of R.
TEST(SuperbasisDirection, ReducedHessianDirection) {
  SbModel s(2, 4);
  s.m().Src_Mode = 4;
  s.m().SQP_Mtd = 2;
  s.m().NumSup = 3;
  s.m().ESize_Rhes = 2;
  // R = [2 1; 0 -4]: R'R = [4 2; 2 17].
  s.f().Rhes(1) = 2.0;
  s.f().Rhes(2) = 1.0;
  s.f().Rhes(3) = -4.0;
  s.gradients({2.0, -1.0, 3.0, 0.0});
  double cond = 0.0;
  superbasis_direction(s.t(), cond);
  EXPECT_EQ(cond, 4.0);
  // Solve [4 2; 2 17] d = (-2, 1): d = (-36/64, 8/64) ...
  const double det = 4.0 * 17.0 - 4.0;
  EXPECT_NEAR(s.f().Dir(1), (-2.0 * 17.0 - 2.0 * 1.0) / det, 1e-15);
  EXPECT_NEAR(s.f().Dir(2), (4.0 * 1.0 + 2.0 * 2.0) / det, 1e-15);
  // ... and beyond the factor the new implicit diagonal, the mean of 4, 17.
  EXPECT_NEAR(s.f().Dir(3), -3.0 / std::sqrt(4.0 * 17.0), 1e-15);
  EXPECT_EQ(s.m().MaxRgra, 3.0);
  double slope = 0.0, maxdir = 0.0;
  for (int k = 1; k <= 3; ++k) {
    slope += s.f().Dir(k) * s.f().Rgra(k);
    maxdir = std::max(maxdir, std::fabs(s.f().Dir(k)));
  }
  EXPECT_DOUBLE_EQ(s.m().Slope, slope);
  EXPECT_DOUBLE_EQ(s.m().MaxDir, maxdir);

  // Without superbasics: nothing but the reset statistics, cond 0.
  SbModel e(2, 4);
  e.m().Src_Mode = 4;
  e.m().SQP_Mtd = 2;
  superbasis_direction(e.t(), cond);
  EXPECT_EQ(cond, 0.0);
  EXPECT_EQ(e.m().Slope, 0.0);
}

TEST(SuperbasisDelete, CriticalColumnLeavesTheSet) {
  struct Case {
    const char* name;
    int critical;
    bool tighten;
    double x;  // point of the critical column
    int basc;
    int ir, numsup, cnt_baschng;
    bool basic_line;
  };
  const Case cases[] = {
      {"none", 0, false, 5.0, 0, 0, 3, 0, false},
      {"superbasic", 2, false, 5.0, 3, 3, 2, 0, false},
      {"tighten at bound", 2, true, 10.0, 3, 3, 2, 0, false},
      {"tighten inside", 2, true, 5.0, 3, 2, 3, 0, false},
      {"basic", 5, false, 5.0, 2, 0, 3, 2, true},
      {"nonbasic", 5, false, 5.0, 0, 0, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SbModel s(2, 6);
    s.m().NumSup = 3;
    s.m().Critical_Column = c.critical;
    s.m().In_Tighten = c.tighten;
    if (c.critical > 0) {
      s.f().XSol(c.critical) = c.x;
      s.f().Basc(c.critical) = c.basc;
    }
    int32_t ir = -7;
    superbasis_delete(s.t(), ir);
    EXPECT_EQ(ir, c.ir);
    EXPECT_EQ(s.m().NumSup, c.numsup);
    EXPECT_EQ(s.m().Cnt_BasChng, c.cnt_baschng);
    std::string want(free_fmt({"Superbasis_Delete: Critical variable=", 5,
                               " is basic."})
                         .view());
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(s.im.has_line(want), c.basic_line);
    if (c.numsup == 2) {
      EXPECT_EQ(s.f().Rgfr(3), 2);
    }
  }
}

namespace {

struct OptCase {
  const char* name;
  int phase;
  double maxrgra;
  int no_onedm;
  double utol_fea, utol_inf, object_size, rvp1sc;
  bool feasible;
  // slow-progress inputs
  int slowprg, rhes_age, numsup, mode;
  double dobj_slow, slope, min_dia;
  // expected
  double stol;
  int optim1, optim2;
};

}  // namespace

TEST(TestForOptimal, ToleranceByPhaseAndTheVerdicts) {
  const OptCase cases[] = {
      // Equality counts: 1e-6 / sqrt(2^2) = 5e-7 = Stol_Opt.
      {"equal", 2, 1e-6, 2, 5e-7, 1e-5, 1.0, 1.0, false, 0, 0, 1, 3, 0, 0, 1,
       5e-7, 1, 1},
      {"above", 2, 1.1e-6, 2, 5e-7, 1e-5, 1.0, 1.0, false, 0, 0, 1, 3, 0, 0, 1,
       5e-7, 0, 0},
      {"cap", 2, 1.0, 0, 0.05, 1e-5, 1.0, 1.0, false, 0, 0, 1, 3, 0, 0, 1,
       0.01, 0, 0},
      {"large objective", 2, 1.0, 0, 1e-7, 1e-5, 1e15, 1.0, false, 0, 0, 1, 3,
       0, 0, 1, 0.01, 0, 0},
      {"phase 1", 1, 1.0, 0, 1e-7, 1e-5, 1.0, 100.0, false, 0, 0, 1, 3, 0, 0,
       1, 1e-7, 0, 0},
      {"phase 1 feasible", 1, 1.0, 0, 1e-7, 1e-5, 1.0, 100.0, true, 0, 0, 1, 3,
       0, 0, 1, 4e-10, 0, 0},
      {"phase 0", 0, 1.0, 0, 1e-7, 1e-5, 1.0, 100.0, false, 0, 0, 1, 3, 0, 0,
       1, 1e-5, 0, 0},
      // 200 failed line searches: 2^200 overflows in single precision.
      {"overflow", 2, 1e6, 200, 1e-7, 1e-5, 1.0, 1.0, false, 0, 0, 1, 3, 0, 0,
       1, 1e-7, 1, 1},
      // Slow progress with an aged estimate: small enough against
      // sqrt(Rhes_MinDia) * DObject_Slow.
      {"slow small", 2, 1e-3, 0, 1e-7, 1e-5, 1.0, 1.0, false, 18, 6, 10, 3,
       1e-3, -1.0, 4.0, 1e-7, 0, 1},
      // Age 5 with 10 superbasics is not above half: the rule is off.
      {"young", 2, 1e-3, 0, 1e-7, 1e-5, 1.0, 1.0, false, 18, 5, 10, 3, 1e-3,
       -1.0, 4.0, 1e-7, 0, 0},
      // Too large in steepest descent: Optim2 stays false ...
      {"steepest", 2, 1.0, 0, 1e-7, 1e-5, 1.0, 1.0, false, 18, 6, 10, 3, 1e-3,
       -1e-4, 4.0, 1e-7, 0, 0},
      // ... in quasi-Newton the expected decrease decides.
      {"qn", 2, 1.0, 0, 1e-7, 1e-5, 1.0, 1.0, false, 18, 6, 10, 4, 1e-3, -1e-4,
       4.0, 1e-7, 0, 1},
      {"qn large slope", 2, 1.0, 0, 1e-7, 1e-5, 1.0, 1.0, false, 18, 6, 10, 4,
       1e-3, -1.0, 4.0, 1e-7, 0, 0},
  };
  for (const OptCase& c : cases) {
    SCOPED_TRACE(c.name);
    SbModel s(2, 4);
    Talvex_Internal_Model& m = s.m();
    s.t().Opt_Phase = c.phase;
    s.t().ScaleRun[kSlackScaleRatio] = c.rvp1sc;
    m.MaxRgra = c.maxrgra;
    m.Cnt_NoOnedm = c.no_onedm;
    m.Utol_OptFea = c.utol_fea;
    m.Utol_OptInf = c.utol_inf;
    m.Object_Size = c.object_size;
    m.HasBeenFeasible = c.feasible;
    m.Cnt_SlowPrg = c.slowprg;
    m.Rhes_Age = c.rhes_age;
    m.NumSup = c.numsup;
    m.Src_Mode = c.mode;
    m.DObject_Slow = c.dobj_slow;
    m.Object_Tol = 1.0;  // only the slow count opens the slow rule
    m.Slope = c.slope;
    m.Rhes_MinDia = c.min_dia;
    m.Itr_2ndDir = m.Itr_Hessian = -100;
    int32_t o1 = -1, o2 = -1;
    testforoptimal(s.t(), o1, o2);
    EXPECT_NEAR(m.Stol_Opt, c.stol, 1e-12 * c.stol);
    EXPECT_EQ(o1, c.optim1);
    EXPECT_EQ(o2, c.optim2);
    EXPECT_EQ(s.t().Lshesi, 0);
  }
}

// After stalls, with second-order information at most three iterations
// old, a reduced gradient lost in the rounding of the Hessian norm counts
// as optimal.
TEST(TestForOptimal, HessianNormRule) {
  struct Case {
    int stalls, itr_2nd;
    double hes_norm;
    int optim1, lshesi;
  };
  const Case cases[] = {
      {10, 47, 1e12, 1, 1},
      {9, 47, 1e12, 0, 0},   // too few stalls
      {10, 46, 1e12, 0, 0},  // second-order information too old
      {10, 47, 1e9, 0, 0},   // gradient above 10 eps |H|
  };
  for (const Case& c : cases) {
    SbModel s(2, 4);
    Talvex_Internal_Model& m = s.m();
    s.t().Opt_Phase = 2;
    s.t().IterCount = 50;
    m.MaxRgra = 1e-5;
    m.Utol_OptFea = 1e-7;
    m.Object_Size = 1.0;
    m.StallCountIter = c.stalls;
    m.Itr_2ndDir = c.itr_2nd;
    m.Itr_Hessian = 0;
    m.Hes_Norm = c.hes_norm;
    int32_t o1 = -1, o2 = -1;
    testforoptimal(s.t(), o1, o2);
    EXPECT_EQ(o1, c.optim1) << c.stalls << " " << c.itr_2nd;
    EXPECT_EQ(o2, c.optim1);
    EXPECT_EQ(s.t().Lshesi, c.lshesi);
  }
}
