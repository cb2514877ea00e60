// Quasi-Newton updates of the reduced-Hessian factor: rank-one update and
// downdate against a dense reference, BFGS and its secant condition, the
// skip and age rules of the update after an iteration, and the SQP entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "redhess/redhess.h"
#include "rhes_fixture.h"

using namespace talvex;
using rhestest::Dense;
using rhestest::RhesFixture;

namespace {

class RhesUpdate : public RhesFixture {
 protected:
  std::vector<double> random_vector(int32_t n, uint32_t seed, double scale) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = scale * u(gen);
    return v;
  }
  static double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  }
};

// R'R + v v' and R'R - v v', serial and blocked, also when the factor must
// first be extended over superbasics beyond it (with sqrt(NewDia2)).
TEST_F(RhesUpdate, RankOneUpdateAndDowndateMatchTheDenseEstimate) {
  struct Case {
    int32_t ns, e;
  };
  for (const Case c : {Case{6, 6}, Case{9, 5}, Case{390, 390}, Case{400, 330}}) {
    SCOPED_TRACE(c.ns);
    make(c.ns, c.e, 81u + c.ns);
    Dense want = dense();
    const std::vector<double> v = random_vector(c.ns, 82, 1.0);
    for (int32_t a = 0; a < c.ns; ++a)
      for (int32_t b = 0; b < c.ns; ++b) want[a][b] += v[a] * v[b];
    put(f().Drgra, v);
    rhes_add(tmi(), f().Drgra);
    EXPECT_EQ(m().ESize_Rhes, c.ns);
    EXPECT_EQ(m().HesIsDiag, 0);
    EXPECT_LT(rel_diff(dense(), want), 1e-13);

    // Small enough to keep the estimate positive definite.
    const std::vector<double> w =
        random_vector(c.ns, 83, 0.5 / std::sqrt(static_cast<double>(c.ns)));
    for (int32_t a = 0; a < c.ns; ++a)
      for (int32_t b = 0; b < c.ns; ++b) want[a][b] -= w[a] * w[b];
    put(f().Drgra, w);
    int32_t fail = -1;
    rhes_sub(tmi(), f().Drgra, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_LT(rel_diff(dense(), want), 1e-12);
  }
}

// A downdate that would make the estimate singular fails and leaves R.
TEST_F(RhesUpdate, DowndateToSingularFailsAndKeepsTheFactor) {
  make(4, 4, 91);
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= j; ++i) r(i, j) = i == j ? 2.0 * j : 0.0;
  // v = R'p with p = (0.6, 0.8, 0, 0): rho = p'p = 1.
  put(f().Drgra, {1.2, 3.2, 0.0, 0.0});
  const std::vector<double> before = take(f().Rhes, 10);
  int32_t fail = 0;
  rhes_sub(tmi(), f().Drgra, fail);
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(take(f().Rhes, 10), before);
  // Just inside: rho slightly below 1 succeeds.
  put(f().Drgra, {1.2, 3.1, 0.0, 0.0});
  rhes_sub(tmi(), f().Drgra, fail);
  EXPECT_EQ(fail, 0);
}

// A row of R that is zero where v is zero too gives a rotation of radius
// zero: it is no rotation, and the update stays exact and finite.
TEST_F(RhesUpdate, ZeroRadiusRotationIsNone) {
  make(3, 3, 95);
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= j; ++i) r(i, j) = 0.0;
  r(1, 1) = 1.0;
  r(1, 3) = 0.5;
  r(3, 3) = 3.0;
  const std::vector<double> v = {0.5, 0.0, 1.0};
  Dense want = dense();
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b) want[a][b] += v[a] * v[b];
  put(f().Drgra, v);
  rhes_add(tmi(), f().Drgra);
  for (int32_t p = 1; p <= 6; ++p) EXPECT_TRUE(std::isfinite(f().Rhes(p))) << p;
  EXPECT_LT(rel_diff(dense(), want), 1e-15);
}

// After BFGS the new estimate maps the step s = Step Dir onto the change of
// the reduced gradient y, when Dir was the estimate's direction -H^-1 g.
TEST_F(RhesUpdate, BfgsSatisfiesTheSecantCondition) {
  struct Case {
    int32_t ns;
    double step;
    uint32_t seed;
  };
  for (const Case c : {Case{5, 1.0, 1}, Case{60, 0.3, 2}, Case{60, 4.0, 3},
                       Case{390, 0.7, 4}}) {
    SCOPED_TRACE(c.seed);
    make(c.ns, c.ns, 100 + c.seed);
    m().Rhes_Age = 1;
    const std::vector<double> g = random_vector(c.ns, 200 + c.seed, 1.0);
    std::vector<double> dir(c.ns);
    for (int32_t k = 0; k < c.ns; ++k) dir[k] = -g[k];
    put(f().Dir, dir);
    rhes_solve(tmi(), f().Dir);
    dir = take(f().Dir, c.ns);
    std::vector<double> y = random_vector(c.ns, 300 + c.seed, 1.0);
    std::vector<double> s(c.ns);
    for (int32_t k = 0; k < c.ns; ++k) s[k] = c.step * dir[k];
    // Positive curvature along the step.
    const double bend = 1.0 - dot(y, s) / dot(s, s);
    for (int32_t k = 0; k < c.ns; ++k) y[k] += bend * s[k];
    ASSERT_GT(dot(y, s), 0.0);
    double maxdir = 0.0;
    for (double d : dir) maxdir = std::max(maxdir, std::fabs(d));
    m().MaxDir = maxdir;
    put(f().Drgra, y);
    put(f().Rgld, g);
    rhes_bfgs(tmi(), dot(y, dir), dot(g, dir), c.step, f().Drgra, f().Rgld);
    EXPECT_EQ(m().Rhes_Age, 2);
    put(f().Dir, s);
    rhes_mult(tmi(), f().Dir);
    EXPECT_LT(rel_diff(take(f().Dir, c.ns), y), 1e-9);
  }
}

// The update after an iteration without a basis change: too little
// curvature skips it (slope ratio 0.9 outside SQP, 0.99 inside), enough
// applies it.
TEST_F(RhesUpdate, SkipRuleOfTheUpdateAfterAStep) {
  struct Case {
    double ratio;  // GtimesP1 / GtimesP0
    bool in_sqp;
    bool applied;
    int32_t skips;  // Cnt_NoHesUpd after the call
  };
  const Case cases[] = {
      {0.95, false, false, 1},
      {0.995, true, false, 0},  // inside SQP a skip is not counted
      {0.95, true, true, 0},    // inside SQP 0.95 is curvature enough
      {0.5, false, true, 0},
      {0.5, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio + (c.in_sqp ? 10 : 0));
    make(6, 6, 121);
    m().Rhes_Age = 3;
    m().In_SQP = c.in_sqp;
    m().OneDim_OK = 1;
    m().OneDim_Max = 0;
    m().StepOpt = 1.0;
    m().Cnt_BasChng = 0;
    // The direction of the estimate for the old gradient.
    const std::vector<double> g = random_vector(6, 122, 1.0);
    std::vector<double> dir(6);
    for (int32_t k = 0; k < 6; ++k) dir[k] = -g[k];
    put(f().Dir, dir);
    rhes_solve(tmi(), f().Dir);
    dir = take(f().Dir, 6);
    put(f().Rgld, g);
    const double g0 = dot(g, dir);
    m().Slope = g0;
    double maxdir = 0.0;
    for (double d : dir) maxdir = std::max(maxdir, std::fabs(d));
    m().MaxDir = maxdir;
    // Rgra = Rgld + t Dir with (Rgra - Rgld)'Dir = (ratio - 1) g0.
    const double t = (c.ratio - 1.0) * g0 / dot(dir, dir);
    for (int32_t k = 1; k <= 6; ++k) f().Rgra(k) = g[k - 1] + t * dir[k - 1];
    const Dense before = dense();
    rhes_update_std(tmi(), false);
    EXPECT_EQ(m().Cnt_NoHesUpd, c.skips);
    EXPECT_EQ(m().Rhes_Age, c.applied ? 4 : 3);
    EXPECT_EQ(rel_diff(dense(), before) > 1e-12, c.applied);
  }
}

// Two skips in a row after successful line searches rescale the factor; a
// skip after a search that ended at the maximal step does not count.
TEST_F(RhesUpdate, SecondConsecutiveSkipRescales) {
  make(4, 4, 131);
  m().Rhes_Age = 3;
  m().OneDim_OK = 1;
  m().StepOpt = 1.0;
  const Dense h = dense();
  // Rgra = Rgld: no curvature, GtimesP1 = GtimesP0 < 0.
  for (int32_t k = 1; k <= 4; ++k) {
    f().Rgld(k) = f().Rgra(k);
    f().Dir(k) = -f().Rgra(k);
  }
  m().Slope = -1.0;
  m().OneDim_Max = 1;
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().Cnt_NoHesUpd, 0);
  m().OneDim_Max = 0;
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().Cnt_NoHesUpd, 1);
  EXPECT_LT(rel_diff(dense(), h), 1e-15);
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().Cnt_NoHesUpd, 2);
  const Dense g = dense();
  for (int32_t j = 0; j < 4; ++j)
    EXPECT_NEAR(g[j][j], std::sqrt(h[j][j]), 1e-14 * h[j][j]);
}

TEST_F(RhesUpdate, ResetsAndFallbacks) {
  // One basis change whose entering column was not superbasic: identity.
  make(5, 5, 141);
  m().Rhes_Age = 4;
  m().Cnt_BasChng = 1;
  m().CritIndx_Super = 0;
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().Cnt_BasChng, 2);
  EXPECT_EQ(m().ESize_Rhes, 0);
  EXPECT_EQ(m().NewDia2, 1.0);
  EXPECT_EQ(m().Rhes_Age, 2);
  EXPECT_EQ(m().HesIsDiag, 1);

  // Too many superbasics for an estimate: conjugate gradients.
  make(5, 5, 142);
  m().Lim_SuperInt = 4;
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().SQP_Mtd, 3);

  // An estimate without updates in quasi-Newton mode gives way to steepest
  // descent; the middle-step counter follows the slope at the step's end.
  struct Age0 {
    bool good_search;
    int32_t mdl;
  };
  for (const Age0 c : {Age0{true, 2}, Age0{false, 0}}) {
    make(5, 5, 143);
    m().Rhes_Age = 0;
    m().Cnt_MaxStep = 9;
    m().OneDim_OK = c.good_search;
    m().Slope = -1.0;
    rhes_update_std(tmi(), true);  // GtimesP1 = GtimesP0: still steep
    EXPECT_EQ(m().Src_Mode, 3);
    EXPECT_EQ(m().Cnt_MaxStep, 0);
    EXPECT_EQ(m().Cnt_MdlStep, c.mdl);
    EXPECT_EQ(m().Rhes_MinDia, 1.0);
    EXPECT_EQ(m().Rhes_MaxDia, 1.0);
  }

  // A factor whose diagonal exploded is rescaled instead of updated.
  make(3, 3, 144);
  m().Rhes_Age = 2;
  m().Rhes_MaxDia = 1e31;
  m().OneDim_OK = 1;
  m().StepOpt = 1.0;
  for (int32_t k = 1; k <= 3; ++k) {
    f().Rgld(k) = 1.0;
    f().Dir(k) = -1.0;
    f().Rgra(k) = 0.0;  // GtimesP1 = 0 > 0.9 GtimesP0: no skip
  }
  m().Slope = -3.0;
  m().MaxDir = 1.0;
  const Dense h = dense();
  rhes_update_std(tmi(), false);
  EXPECT_EQ(m().Rhes_Age, 2);
  const Dense g = dense();
  for (int32_t j = 0; j < 3; ++j)
    EXPECT_NEAR(g[j][j], std::sqrt(h[j][j]), 1e-14 * h[j][j]);
}

TEST_F(RhesUpdate, EnteringTheSqpMode) {
  struct Case {
    int32_t ns, limit;
    double step_in, step_out;
    int32_t mtd, e_after;
  };
  const Case cases[] = {
      {5, 5, 4.0, 1.0, 2, 0},   // restart from the accepted step
      {5, 5, 1e-4, 1e-4, 2, 0}, // out of [0.001, 1000]: kept
      {6, 5, 4.0, 4.0, 3, 6},   // too many superbasics: no restart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns * 10 + c.limit);
    make(c.ns, c.ns, 151);
    m().Lim_SuperInt = c.limit;
    m().StepOpt = c.step_in;
    m().Src_Mode = 4;
    m().Piv_Improved = m().Piv_SafeImproved = 1;
    tmi().LFILOS = 7;
    initializesqp(tmi());
    EXPECT_EQ(m().SQP_Mtd, c.mtd);
    EXPECT_EQ(m().StepOpt, c.step_out);
    EXPECT_EQ(m().ESize_Rhes, c.e_after);
    EXPECT_EQ(m().Src_Mode, 5);
    EXPECT_EQ(m().Log_Freq, 7);
    EXPECT_EQ(m().SQP_Start, 1);
    EXPECT_EQ(m().Mode_Entry_Flag, 1);
    EXPECT_EQ(m().Same_Subspace, 1);
    EXPECT_EQ(m().Piv_Improved, 0);
    EXPECT_EQ(m().Piv_SafeImproved, 0);
  }
}

}  // namespace
