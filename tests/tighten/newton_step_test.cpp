// The exact Newton step of the tightening, the absorption of residuals into
// basic slacks, on small hand-built models and against a brute-force walk
// over the piecewise-linear sum of residuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../tvffs/step_fixture.h"
#include "tighten/tighten_internal.h"
#include "utilities/tmi.h"

using namespace talvex;
using steptest::Column;
using steptest::StepModel;

namespace {

// Two rows, column j basic in row j with entry 1 (the Newton change of
// column j is -Gres(j)); each case sets the point, bounds and residuals.
struct StepCase {
  const char* name;
  double x1, x2;      // point
  double lo1, hi1;    // bounds of column 1
  double lo2, hi2;    // bounds of column 2
  double g1, g2;      // residuals
  double want_step;
  int want_critical;  // column
  double want_edres;
  double want_tan1, want_tan2;  // Tangent afterwards
};

void run_case(const StepCase& c) {
  SCOPED_TRACE(c.name);
  StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
  Talvex_Internal_Model_F& f = sm.f();
  f.XSol(1) = c.x1;
  f.XSol(2) = c.x2;
  f.Xmin(1) = c.lo1;
  f.Xmax(1) = c.hi1;
  f.Xmin(2) = c.lo2;
  f.Xmax(2) = c.hi2;
  f.Gres(1) = c.g1;
  f.Gres(2) = c.g2;
  f.Tangent(1) = -c.g1;
  f.Tangent(2) = -c.g2;
  sm.m().Res_AbsSum = std::abs(c.g1) + std::abs(c.g2);
  tvmxs1(sm.tmi());
  EXPECT_EQ(sm.tmi().StopLevel, 0);
  EXPECT_DOUBLE_EQ(sm.m().StepMax_Column, c.want_step);
  EXPECT_EQ(sm.m().Critical_Column, c.want_critical);
  EXPECT_EQ(sm.m().CritIndx_Basic, c.want_critical);  // position = column
  EXPECT_NEAR(sm.m().EDRes_AbsSum, c.want_edres, 1e-12);
  EXPECT_DOUBLE_EQ(f.Tangent(1), c.want_tan1);
  EXPECT_DOUBLE_EQ(f.Tangent(2), c.want_tan2);
}

}  // namespace

TEST(ExactStep, TableOfSteps) {
  const StepCase cases[] = {
      // Nothing meets a bound and no row passes zero: the full step, and the
      // model predicts the whole residual sum away.
      {"PureNewton", 1, 1, -10, 10, -10, 10, 1.0, 2.0, 1.0, 0, -3.0, -1.0,
       -2.0},
      // Column 1 sits on its lower bound and its change points below it: it
      // is held. Only row 2 (|g2| = 0.1 of a sum of 2.1) falls, too slowly:
      // step 0, column 1 critical with its change restored.
      {"HeldVariableGivesZeroStep", 0, 1, 0, 10, -10, 10, 2.0, 0.1, 0.0, 1,
       0.0, -2.0, -0.1},
      // Column 1 stops at 0.995 of the step and the sum stops falling
      // there; so close to the full step the walk takes it: no critical
      // column.
      {"StopAt0995RoundsToFull", 1, 1, -0.99, 10, -10, 10, 2.0, 0.05, 1.0, 0,
       0.995 * -2.05, -2.0, -0.05},
      // Column 1 stops at 0.25 with 3/4 of its row left; the other row is
      // small: the slope turns flat there.
      {"ShortStepKeepsCritical", 1, 1, 0.5, 10, -10, 10, 2.0, 0.05, 0.25, 1,
       -0.5125, -2.0, -0.05},
  };
  for (const StepCase& c : cases) run_case(c);
}

// Two column breakpoints at the same step are one event; the larger change
// is the candidate (the first on equal changes).
TEST(ExactStep, TiedBreakpointsTakeTheLargerChange) {
  struct Tie {
    double g1, g2;
    int want;
  };
  for (const Tie& t : {Tie{2.0, 4.0, 2}, Tie{4.0, 2.0, 1}}) {
    StepModel sm(3, {{{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}}, {1, 2, 3});
    Talvex_Internal_Model_F& f = sm.f();
    // Both columns stop a quarter of the way: bounds at x - g/4.
    f.XSol(1) = f.XSol(2) = f.XSol(3) = 1.0;
    f.Xmin(1) = 1.0 - t.g1 / 4;
    f.Xmin(2) = 1.0 - t.g2 / 4;
    f.Xmin(3) = -10.0;
    f.Xmax(1) = f.Xmax(2) = f.Xmax(3) = 10.0;
    f.Gres(1) = t.g1;
    f.Gres(2) = t.g2;
    f.Gres(3) = 0.1;
    for (int j = 1; j <= 3; ++j) f.Tangent(j) = -f.Gres(j);
    sm.m().Res_AbsSum = t.g1 + t.g2 + 0.1;
    tvmxs1(sm.tmi());
    EXPECT_DOUBLE_EQ(sm.m().StepMax_Column, 0.25);
    EXPECT_EQ(sm.m().Critical_Column, t.want);
    EXPECT_DOUBLE_EQ(sm.m().CritVal_Column, f.Xmin(t.want));
  }
}

// A step that falls short without any variable to blame (the residual sum
// handed over does not match the residuals) is an internal error, not a
// step limited by column 0.
TEST(ExactStep, ShortStepWithoutCandidateIsAnInternalError) {
  StepModel sm(2, {{{1, 1.0}}, {{2, 1.0}}}, {1, 2});
  Talvex_Internal_Model_F& f = sm.f();
  f.XSol(1) = f.XSol(2) = 1.0;
  f.Xmin(1) = f.Xmin(2) = -10.0;
  f.Xmax(1) = f.Xmax(2) = 10.0;
  f.Gres(1) = f.Gres(2) = 1.0;
  f.Tangent(1) = f.Tangent(2) = -1.0;
  sm.m().Res_AbsSum = 100.0;
  tvmxs1(sm.tmi());
  EXPECT_EQ(sm.m().StepMax_Column, 0.0);
  EXPECT_EQ(sm.m().Critical_Column, 0);
  EXPECT_EQ(sm.tmi().Syserr, 200);
  EXPECT_NE(sm.tmi().StopLevel, 0);
}

namespace {

// A tiny deterministic generator, enough to vary the models.
struct Lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Sum of |row residuals| at step t, where the basic variables move by
// t Tangent clipped to their bounds.
double model_sum(StepModel& sm, const std::vector<double>& g, double t) {
  Talvex_Internal_Model_F& f = sm.f();
  const int m = sm.m().NumRow;
  std::vector<double> r(g);
  for (int j = 1; j <= m; ++j) {
    const double x = f.XSol(j);
    const double moved =
        std::clamp(x + t * f.Tangent(j), f.Xmin(j), f.Xmax(j)) - x;
    for (int p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
      r[static_cast<size_t>(f.Rnum(p) - 1)] += f.Jace(p) * moved;
  }
  double s = 0.0;
  for (double v : r) s += std::abs(v);
  return s;
}

}  // namespace

// Lower-triangular bases with random bounds: the step where the exact walk
// stops is the first kink of the true piecewise-linear sum after which the
// sum falls by less than 5 % of its start per unit step, and the predicted
// change is the true change up to it.
TEST(ExactStep, AgreesWithBruteForceWalk) {
  Lcg rng{7};
  int checked_short = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int m = 4;
    std::vector<Column> cols;
    for (int j = 1; j <= m; ++j) {
      Column c{{j, 1.0 + rng.next()}};
      for (int i = j + 1; i <= m; ++i)
        if (rng.next() < 0.5) c.push_back({i, rng.next() - 0.5});
      cols.push_back(c);
    }
    StepModel sm(m, cols, {1, 2, 3, 4});
    Talvex_Internal_Model_F& f = sm.f();
    // Tangent first, residuals so that B Tangent = -Gres.
    std::vector<double> g(static_cast<size_t>(m), 0.0);
    for (int j = 1; j <= m; ++j) {
      f.XSol(j) = 0.0;
      f.Tangent(j) = 2.0 * rng.next() - 1.0;
      const double reach = 0.2 + rng.next();  // a bound before x+d or not
      f.Xmin(j) = f.Tangent(j) < 0 ? -reach * -f.Tangent(j) : -10.0;
      f.Xmax(j) = f.Tangent(j) > 0 ? reach * f.Tangent(j) : 10.0;
      for (int p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
        g[static_cast<size_t>(f.Rnum(p) - 1)] -= f.Jace(p) * f.Tangent(j);
    }
    double r0 = 0.0;
    for (int i = 1; i <= m; ++i) {
      f.Gres(i) = g[static_cast<size_t>(i - 1)];
      r0 += std::abs(f.Gres(i));
    }
    sm.m().Res_AbsSum = r0;
    const std::vector<double> tan0(f.Tangent.at(1), f.Tangent.at(1) + m);
    tvmxs1(sm.tmi());
    ASSERT_EQ(sm.tmi().StopLevel, 0);
    const double step = sm.m().StepMax_Column;
    for (int j = 1; j <= m; ++j) f.Tangent(j) = tan0[static_cast<size_t>(j - 1)];

    // Kinks of the true sum on a fine grid: slopes between grid points.
    const int n = 5000;
    const double h = 1.0 / n, stop = -0.05 * r0;
    double brute = 1.0;
    for (int k = 0; k < n; ++k) {
      const double t = k * h;
      const double s = (model_sum(sm, g, t + h) - model_sum(sm, g, t)) / h;
      if (s >= stop) {
        brute = t;
        break;
      }
    }
    SCOPED_TRACE(trial);
    if (brute >= 0.99 - h) {
      EXPECT_DOUBLE_EQ(step, 1.0);
      continue;
    }
    EXPECT_NEAR(step, brute, 2 * h);
    EXPECT_NEAR(sm.m().EDRes_AbsSum,
                model_sum(sm, g, step) - model_sum(sm, g, 0.0), 1e-9);
    EXPECT_NE(sm.m().Critical_Column, 0);
    ++checked_short;
  }
  EXPECT_GT(checked_short, 5);  // the models do exercise short steps
}

// Basic slacks take their rows' residuals within their bounds; the
// protected column and nonbasic slacks keep theirs.
TEST(BasicSlackAbsorption, TableOfRows) {
  struct Row {
    const char* name;
    int basc;
    double x, lo, hi, r;
    double want_x, want_r;
  };
  const Row rows[] = {
      {"NegativeResidualFits", 2, 1.0, 0.0, 5.0, -2.0, 3.0, 0.0},
      // At the upper bound: the slack stays and the residual keeps the room
      // it could not use (none here).
      {"AtUpperBound", 2, 5.0, 0.0, 5.0, -2.0, 5.0, -2.0},
      {"UpperBoundCutsTheMove", 2, 4.0, 0.0, 5.0, -2.0, 5.0, -1.0},
      {"PositiveResidualFits", 2, 3.0, 0.0, 5.0, 2.0, 1.0, 0.0},
      {"LowerBoundCutsTheMove", 2, 1.0, 0.0, 5.0, 3.0, 0.0, 2.0},
      {"NonbasicSlackUntouched", 0, 1.0, 0.0, 5.0, 3.0, 1.0, 3.0},
      {"NegligibleResidual", 2, 1e20, -1e30, 1e30, 1.0, 1e20, 1.0},
  };
  const int m = static_cast<int>(std::size(rows));
  std::vector<Column> cols(static_cast<size_t>(m), Column{});
  for (int i = 1; i <= m; ++i) cols[static_cast<size_t>(i - 1)] = {{i, 1.0}};
  StepModel sm(m, cols, std::vector<int>(static_cast<size_t>(m), 1));
  Talvex_Internal_Model_F& f = sm.f();
  const int n = sm.m().NumCol;
  for (int i = 1; i <= m; ++i) {
    const Row& r = rows[i - 1];
    f.Basc(n + i) = r.basc;
    f.XSol(n + i) = r.x;
    f.Xmin(n + i) = r.lo;
    f.Xmax(n + i) = r.hi;
    f.Gres(i) = r.r;
  }
  tvadjb(sm.tmi(), 0);
  for (int i = 1; i <= m; ++i) {
    SCOPED_TRACE(rows[i - 1].name);
    EXPECT_DOUBLE_EQ(f.XSol(n + i), rows[i - 1].want_x);
    EXPECT_DOUBLE_EQ(f.Gres(i), rows[i - 1].want_r);
  }
  // The protected slack keeps its residual and its status.
  f.Gres(1) = -2.0;
  f.XSol(n + 1) = 1.0;
  tvadjb(sm.tmi(), n + 1);
  EXPECT_DOUBLE_EQ(f.XSol(n + 1), 1.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), -2.0);
  EXPECT_EQ(f.Basc(n + 1), 2);
}
