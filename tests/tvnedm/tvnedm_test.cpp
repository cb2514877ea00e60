// The one-dimensional search on a parabola with a known minimiser, its skip
// tests and exits, the Newton restoration's codes and rate test, and the
// step rules at their boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "search_fixture.h"
#include "utilities/output.h"
#include "tvnedm/onedim.h"
#include "tvnedm/tvnedm.h"

namespace {

using nedmtest::ParabolaModel;

// Matches only lines of fx.doc that hold "Error Number" and end with the given text. Leading
// blanks in the argument are part of the match: "     4" fits a number 4 padded with blanks but
// not 44344, which a bare "4" would also accept.
bool has_error(ParabolaModel& p, const std::string& number) {
  // tvnout has to run before doc is searched, since the messages are looked up in what the model
  // has put out.
  talvex::tvnout(p.im.tmi());
  for (const std::string& l : p.fx.doc)
    if (l.find("Error Number") != std::string::npos &&
        l.size() >= number.size() &&
        l.compare(l.size() - number.size(), number.size(), number) == 0)
      return true;
  return false;
}

// f(x) = x^2 - 2x from x = 0 along +1: slope -2, minimiser at the step 1.
struct ParabolaCase {
  // Becomes the last part of the gtest name, so it must be unique within the suite and hold
  // letters and digits only.
  std::string name;
  double step_test, step_max;
  double upper;  // upper bound of x
  double step_opt;
  int one_dim_max;
  // Column expected in Critical_Column at the end: 1 is x itself, 0 means that no column limits
  // the accepted step.
  int critical;
  int trials;  // restored points, one per stage visited
};
// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ParabolaCase& c, std::ostream* os) { *os << c.name; }

class ParabolaSearch : public ::testing::TestWithParam<ParabolaCase> {};

// x starts at 0 and moves by 1 per unit step, so step and x are the same number and step_opt
// serves as the expected value of both.
TEST_P(ParabolaSearch, AcceptsTheStepTheModelPredicts) {
  const ParabolaCase& c = GetParam();
  ParabolaModel p(1.0, -2.0, 0.0);
  auto& m = p.im.tim();
  auto& f = p.im.t();
  p.propose(c.step_test, c.step_max);
  // 100 is the bound the fixture sets, so only a smaller value makes x the limiting column. The
  // bound then has to be entered consistently: in both bound arrays, as the superbasic limit and
  // as the critical column, each with the same value because the step equals x.
  if (c.upper < 100.0) {
    f.Xmax(1) = f.Omax(1) = c.upper;
    m.StepMax_Super = c.upper;
    m.CritCol_Super = 1;
    m.CritVal_Super = c.upper;
    m.Critical_Column = 1;
    m.CritVal_Column = c.upper;
  }
  p.search();
  // Objective at the expected step: 1 gives 1 - 2 = -1, and the bounded step 0.5 gives 0.25 - 1 =
  // -0.75.
  const double fopt = c.step_opt * c.step_opt - 2.0 * c.step_opt;
  // The parabola is fitted to exact values: only rounding separates the
  // accepted step from the minimiser.
  EXPECT_NEAR(m.StepOpt, c.step_opt, 1e-12);
  EXPECT_NEAR(p.x(), c.step_opt, 1e-12);
  EXPECT_NEAR(m.Object_Val, fopt, 1e-12);
  EXPECT_NEAR(m.Object_Comp, fopt, 1e-12);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(m.OneDim_Max, c.one_dim_max);
  EXPECT_EQ(m.Critical_Column, c.critical);
  // Each trial point must be restored exactly once and without a failure, so the count of
  // converged restorations is the number of trials.
  EXPECT_EQ(m.Cnt_NwtConv, c.trials);
  EXPECT_EQ(m.Cnt_NwtFail, 0);
  EXPECT_EQ(m.In_OneDim, 0);
  // Compared exactly: the slope the fixture set, 2 * 1 * 0 - 2, must be handed back as it was.
  EXPECT_EQ(m.Slope, -2.0);
  EXPECT_EQ(f.ColAcc(1), 1e-9);  // widened only while the search runs
  EXPECT_EQ(p.im.tmi().StopLevel, 0);
}

// Overshoot: f(3) = 3, and the parabola with value 0 and slope -2 at 0 through that point has
// curvature term (3 + 6) / 9 = 1, so its vertex is 2 / (2 * 1) = 1 and the second trial hits it.
// Short trial: the vertex lies at ten times the first step, and three points are expected on the
// way. Bound: the step ends at 0.5 although the vertex is at 1, so OneDim_Max is 1 and column 1
// stays critical.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, ParabolaSearch,
    ::testing::Values(
        ParabolaCase{"FirstTrialAtTheVertexIsAccepted", 1.0, 2.0, 100.0, 1.0,
                     0, 0, 1},
        ParabolaCase{"OvershootInterpolatesBackToTheVertex", 3.0, 6.0, 100.0,
                     1.0, 0, 0, 2},
        ParabolaCase{"ShortTrialExtrapolatesThroughThreePoints", 0.1, 0.2,
                     100.0, 1.0, 0, 0, 3},
        ParabolaCase{"SuperbasicBoundEndsTheSearchOnTheBound", 0.5, 0.5, 0.5,
                     0.5, 1, 1, 1}),
    [](const ::testing::TestParamInfo<ParabolaCase>& i) {
      return i.param.name;
    });

// For x >= 0 the true objective x^2 + 2x is never below 0, so no trial can beat the believed -1.
// The search has to give up with step 0, put x back and keep the believed objective.
TEST(Tvnedm, ObjectiveRisingEvenAtTheMinimalStepTakesNoStep) {
  // f(x) = x^2 + 2x, but the caller believes the objective is -1 and the
  // slope -2: every restored point is worse than the start.
  ParabolaModel p(1.0, 2.0, 0.0);
  auto& m = p.im.tim();
  // The fixture computed the slope 2 from a = 2. It is overwritten with a negative one because a
  // slope that is not negative ends the search before a trial, as SkipTests checks.
  m.Slope = -2.0;
  m.Object_Comp = m.Object_Base = -1.0;
  p.propose(1.0, 2.0);
  p.search();
  EXPECT_EQ(m.StepOpt, 0.0);
  EXPECT_EQ(p.x(), 0.0);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(m.OneDim_Max, 0);
  EXPECT_EQ(m.Object_Val, -1.0);
  // The restorations themselves succeed; it is the objective that rejects the points, so several
  // shorter steps are tried before the search ends.
  EXPECT_GT(m.Cnt_NwtConv, 3);
  EXPECT_EQ(p.im.t().ColAcc(1), 1e-9);
}

struct SkipCase {
  std::string name;
  double slope;
  int degenerate;
  // Used as a flag: nonzero makes column 2, the basic slack, critical with a largest step of 0.
  int critical_at_bound;
  int one_dim_max;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkipTests : public ::testing::TestWithParam<SkipCase> {};

// Each reason to skip must leave the point, the tolerance and LSINVN as the fixture set them and
// still report OneDim_OK = 1, so a skipped search counts as a normal end.
TEST_P(SkipTests, NoStepAndTheBasisIsKept) {
  const SkipCase& c = GetParam();
  ParabolaModel p(1.0, -2.0, 0.0);
  auto& m = p.im.tim();
  p.propose(1.0, 2.0);
  m.Slope = c.slope;
  m.Degenerate = c.degenerate;
  // Has to follow propose(), which sets StepMax_Column to 2 and would overwrite the zero limit.
  if (c.critical_at_bound != 0) {
    m.Critical_Column = 2;
    m.StepMax_Column = 0.0;
  }
  p.search();
  EXPECT_EQ(m.StepOpt, 0.0);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(m.OneDim_Max, c.one_dim_max);
  EXPECT_EQ(p.im.tmi().LSINVN, 1);
  EXPECT_EQ(p.x(), 0.0);
  EXPECT_EQ(p.im.t().ColAcc(1), 1e-9);
  EXPECT_TRUE(p.fx.calls.empty());  // nothing was evaluated
}

// OneDim_Max tells the skips apart: 0 when the slope gives no descent, 1 when the step is blocked
// by degeneracy or by a column already at its bound.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, SkipTests,
    ::testing::Values(SkipCase{"NonNegativeSlope", 0.0, 0, 0, 0},
                      SkipCase{"DegenerateStep", -2.0, 1, 0, 1},
                      SkipCase{"CriticalColumnAtItsBound", -2.0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<SkipCase>& i) { return i.param.name; });

TEST(Tvnedm, StepAtTheColumnLimitWithoutAColumnEndsThroughTheExit) {
  // The superbasic limit 1 without its column: the proposed step equals the
  // column limit but no column is named. The report is not fatal and the
  // search still restores its tolerances, its slope and its flags.
  ParabolaModel p(1.0, -2.0, 0.0);
  auto& m = p.im.tim();
  // Equal to the proposed trial step 1 and below the column limit 2 of the proposal, so the
  // superbasic limit is the one that binds.
  m.StepMax_Super = 1.0;
  m.CritCol_Super = 0;
  p.propose(1.0, 2.0);
  p.search();
  EXPECT_TRUE(has_error(p, "     4"));
  EXPECT_EQ(p.im.tmi().StopLevel, 0);
  EXPECT_EQ(m.StepOpt, 1.0);
  EXPECT_EQ(m.In_OneDim, 0);
  EXPECT_EQ(m.Slope, -2.0);
  EXPECT_EQ(p.im.t().ColAcc(1), 1e-9);
  EXPECT_EQ(p.im.tmi().IgnoreError, 0);
}

// Unlike the missing column in the test above, an empty superbasic set is fatal: StopLevel must
// become nonzero.
TEST(Tvnedm, NoSuperbasicIsAnInternalError) {
  ParabolaModel p(1.0, -2.0, 0.0);
  p.im.tim().NumSup = 0;
  p.propose(1.0, 2.0);
  p.search();
  EXPECT_TRUE(has_error(p, "44344"));
  EXPECT_NE(p.im.tmi().StopLevel, 0);
}

// ---- Newton restoration

class NewtonAtAStep : public ::testing::Test {
 protected:
  // Sets by hand what newton() needs when it is called without the surrounding search: the trial
  // step, the extrapolation factors, the rate limit and the start point.
  NewtonAtAStep() : s(p.im.tmi()) {
    p.propose(0.5, 2.0);
    p.im.tmi().LFEERR = 10;
    s.AlphaI = s.Alpha = 4.0;
    s.CratB_Limit = 0.275;
    auto& f = p.im.t();
    // The start point has to be saved in X1Pt before XSol(1) is moved to the trial value; the
    // other order would lose x = 0.
    f.X1Pt(1) = f.XSol(1);
    f.X1Pt(2) = f.XSol(2);
    f.XSol(1) = 0.5;  // the superbasic at the trial step
    p.im.tmi().XusrCurrent = 0;
  }
  // Declared before s because members are constructed in this order and s is built from the
  // model's tmi().
  ParabolaModel p{1.0, -2.0, 0.0};
  talvex::OneDimSearch s;
};

// The slack of the free row is basic and takes up any row value, so the residual is already zero
// at x = 0.5. The objective 0.25 - 1 = -0.75 is exact in binary, which allows the exact
// comparison.
TEST_F(NewtonAtAStep, FeasiblePointConvergesWithoutAnIteration) {
  double obj = 0.0, err = 1.0;
  s.newton(obj, err);
  auto& m = p.im.tim();
  EXPECT_EQ(s.ReturnType, talvex::kNwtConverged);
  EXPECT_TRUE(s.Newton_OK);
  EXPECT_EQ(m.Cnt_NwtIt_Cur, 0);
  EXPECT_EQ(m.Cnt_NwtConv, 1);
  EXPECT_EQ(obj, -0.75);
  EXPECT_EQ(err, 0.0);
  EXPECT_EQ(s.StepLastNewton, 0.5);
  // The trailing blanks belong to the expected text.
  EXPECT_EQ(std::string(talvex::kNewtonReturnText[s.ReturnType]),
            "Converged      ");
}

// A flagged evaluation is an ordinary failure: it is counted in Cnt_NwtFail, the step and its
// limit go back to the entry values 0.5 and 2, and StopLevel stays 0.
TEST_F(NewtonAtAStep, EvaluationErrorFailsAndRestoresTheEntryStep) {
  p.fx.value_flag = {1};
  // The 7s are markers: obj still holding 7 afterwards shows that newton() did not write it.
  double obj = 7.0, err = 7.0;
  s.newton(obj, err);
  auto& m = p.im.tim();
  EXPECT_EQ(s.ReturnType, talvex::kNwtEvalError);
  EXPECT_FALSE(s.Newton_OK);
  EXPECT_EQ(obj, 7.0);  // not set on failure
  EXPECT_EQ(m.StepTest, 0.5);
  EXPECT_EQ(m.StepMax_Column, 2.0);
  EXPECT_EQ(s.StepMaxLin, 0.0);
  EXPECT_EQ(m.Cnt_NwtFail, 1);
  EXPECT_EQ(p.im.tmi().StopLevel, 0);
}

// The trial step equals the column's largest step, so x should sit on the critical value; it is
// 0.5 and not 0.6. This contradiction is reported as a fatal error and leaves no return code,
// unlike a failed evaluation.
TEST_F(NewtonAtAStep, CriticalColumnOffItsValueStopsWithoutConverging) {
  auto& m = p.im.tim();
  m.Critical_Column = 1;
  m.StepMax_Column = 0.5;  // the trial step is the column's limit
  m.CritVal_Column = 0.6;
  double obj = 7.0, err = 7.0;
  s.newton(obj, err);
  EXPECT_TRUE(has_error(p, "12366"));
  EXPECT_NE(p.im.tmi().StopLevel, 0);
  EXPECT_EQ(s.ReturnType, talvex::kNwtUndefined);
  EXPECT_FALSE(s.Newton_OK);
  EXPECT_EQ(m.Cnt_NwtConv, 0);
  EXPECT_EQ(obj, 7.0);
}

struct RateCase {
  std::string name;
  // Errors of the current and the previous iteration and the error to be reached; the rate under
  // test is cur / prev.
  double cur, prev, target;
  // Code that ReturnType receives when the rate is judged too slow, 3 or 4 in the cases.
  int kind;
  int iteration;  // Cnt_NwtIt_Cur, with the limit 10
  bool at_bound;
  int tracecns;
  bool slow;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RateTest : public ::testing::TestWithParam<RateCase> {};

// A rate above the limit is still accepted if the iterations left can reach the target with it.
// The exponents quoted in the cases, 2 at iteration 10 and 0.2 at iteration 1, both equal 2 / (11
// - iteration).
TEST_P(RateTest, SlowOnlyAboveTheLimitAndTheRateThatStillReachesTheTarget) {
  const RateCase& c = GetParam();
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  p.im.tmi().TRACECNS = c.tracecns;
  // Cases with iteration 11 are past this limit, so only the fixed rate limits decide them. The
  // rates 0.27 and 0.28 lie just on either side of 0.275.
  s.NewtonLimit = 10;
  s.CratB_Limit = 0.275;
  s.CRat_Limit = 0.1;
  s.AtBound = c.at_bound;
  p.im.tim().Cnt_NwtIt_Cur = c.iteration;
  EXPECT_EQ(s.ratetest(c.cur, c.prev, c.target, c.kind), c.slow);
  // The rate is stored whatever the verdict; reinvert_from_rate() takes it from CRat_Act.
  EXPECT_EQ(s.CRat_Act, c.cur / c.prev);
  // ReturnType must stay undefined when the rate is acceptable, so a caller can tell that no
  // failure was recorded.
  EXPECT_EQ(s.ReturnType, c.slow ? c.kind : talvex::kNwtUndefined);
}

INSTANTIATE_TEST_SUITE_P(
    Tvnedm, RateTest,
    ::testing::Values(
        RateCase{"BelowTheStartLimitNeverSlow", 0.27, 1.0, 1e-3, 3, 11, false,
                 0, false},
        // Iteration 10 of 10: exponent 2, (1e-3/0.5)^2 is below 0.1.
        RateCase{"LastIterationUsesExponentTwo", 0.5, 1.0, 1e-3, 3, 10, false,
                 0, true},
        // Iteration 1 of 10: (1e-3/0.28)^0.2 = 0.32 allows the rate 0.28.
        RateCase{"EarlyIterationMayBeSlowerAndReachTheTarget", 0.28, 1.0, 1e-3,
                 3, 1, false, 0, false},
        RateCase{"ErrorTermSetsKindFour", 0.5, 1.0, 1e-3, 4, 11, false, 0,
                 true},
        RateCase{"AtABoundTheLimitIs066", 0.6, 1.0, 1e-3, 3, 11, true, 0,
                 false},
        RateCase{"AtABoundAbove066IsSlow", 0.7, 1.0, 1e-3, 3, 11, true, 0,
                 true},
        RateCase{"SquareTraceAllows08", 0.75, 1.0, 1e-3, 3, 11, false, 1,
                 false}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return i.param.name; });

// The flag is the expected return value, and step_new_after is the expected StepNew, which the
// call may shorten.
struct ReinvertCase {
  std::string name;
  double rate, step_new;
  int fail_steps;
  bool refactorize;
  double step_new_after;
};
void PrintTo(const ReinvertCase& c, std::ostream* os) { *os << c.name; }

class ReinvertFromRate : public ::testing::TestWithParam<ReinvertCase> {};

// With the factors from step 0 and the last trial at 1, the target rate 0.2 divided by the
// measured one is 20, 4 and 0.4 for the rates 0.01, 0.05 and 0.5. The first two leave room for a
// longer step on the same factors, the last does not.
TEST_P(ReinvertFromRate, PredictsTheReachableStep) {
  const ReinvertCase& c = GetParam();
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  p.im.tim().StepTest = 1.0;
  s.StepInvert = 0.0;
  s.Alpha = 4.0;
  s.CratA_Target = 0.2;
  s.CRat_Act = c.rate;
  s.StepNew = c.step_new;
  s.Cnt_NwtFailStep = c.fail_steps;
  EXPECT_EQ(s.reinvert_from_rate(), c.refactorize);
  EXPECT_EQ(s.StepNew, c.step_new_after);
}

// Only the first case changes the step: 10 is cut to Alpha times the trial step, 4 * 1 = 4. When a
// refactorization is asked for, StepNew is left alone. The two cases at 1.02 differ only in the
// earlier failure, which alone turns the answer for so near a step.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, ReinvertFromRate,
    ::testing::Values(
        ReinvertCase{"FastRateCapsAtTheFullExtrapolation", 0.01, 10.0, 0,
                     false, 4.0},
        ReinvertCase{"ModerateRateReachesFarEnough", 0.05, 1.5, 0, false, 1.5},
        ReinvertCase{"SlowRateAtALongerStepRefactorizes", 0.5, 3.0, 0, true,
                     3.0},
        ReinvertCase{"NearStepAfterAFailureRefactorizes", 0.5, 1.02, 1, true,
                     1.02},
        ReinvertCase{"NearStepWithoutAFailureGoesOn", 0.5, 1.02, 0, false,
                     1.02}),
    [](const ::testing::TestParamInfo<ReinvertCase>& i) {
      return i.param.name;
    });

// ---- step rules

struct StopCase {
  std::string name;
  int phase;
  bool maxopt;
  double step_new;      // StepOpt is 1, Alpha 4
  double exp_change;    // Object_Base 10, Object_Val 1
  double step_obj_max;  // StepMin is 1
  bool stop;
  // Expected flag after the call. A stop by the bracket leaves it 0, while a stop by the expected
  // change sets it to 1.
  int one_dim_ok;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

// In phase 2 the expected change is measured against the change so far, 10 - 1 = 9: 1.8, a fifth
// of it, stops and 1.9 goes on. In phase 1 it is measured against the remaining 1, so 0.2 stops
// and 0.3 goes on.
TEST_P(StopTest, DecidesByExpectationAndBracket) {
  const StopCase& c = GetParam();
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  auto& m = p.im.tim();
  p.im.tmi().Opt_Phase = c.phase;
  m.StepOpt = 1.0;
  m.Object_Base = 10.0;
  m.Object_Val = 1.0;
  m.Object_Tol = 1e-6;
  m.Exp_ObjChange = c.exp_change;
  // Cleared first, so a 1 afterwards can only come from stoptest().
  m.OneDim_OK = 0;
  s.Alpha = 4.0;
  s.Maxopt = c.maxopt;
  s.StepNew = c.step_new;
  s.StepMin = 1.0;
  s.StepObjMax = c.step_obj_max;
  EXPECT_EQ(s.stoptest(), c.stop);
  EXPECT_EQ(m.OneDim_OK, c.one_dim_ok);
}

// The bracket case has an expected change of 100 and stops only because StepMin 1 and StepObjMax
// 1.2 are close together. With the best point on a bound the bracket must not decide: there it has
// zero width, 1 to 1, and the search still goes on at 1.5.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, StopTest,
    ::testing::Values(
        StopCase{"Phase2SmallExpectation", 2, false, 1.5, 1.8, 100.0, true, 1},
        StopCase{"Phase2LargeExpectation", 2, false, 1.5, 1.9, 100.0, false,
                 0},
        // Phase 1: the reference is the remaining infeasibility 1, not the
        // change 9 so far.
        StopCase{"Phase1ReferenceIsTheRemainingInfeasibility", 1, false, 1.5,
                 0.3, 100.0, false, 0},
        StopCase{"Phase1BelowTheRemainingInfeasibility", 1, false, 1.5, 0.2,
                 100.0, true, 1},
        StopCase{"LargeExtrapolationSkipsTheExpectation", 2, false, 2.5, 0.0,
                 100.0, false, 0},
        StopCase{"NarrowBracketStops", 2, false, 2.5, 100.0, 1.2, true, 0},
        StopCase{"OnABoundBetweenTheWindowLimits", 2, true, 1.0, 1.0, 1.0,
                 true, 1},
        StopCase{"OnABoundBelowTheWindow", 2, true, 0.95, 0.0, 1.0, false, 0},
        StopCase{"OnABoundNeverByTheBracket", 2, true, 1.5, 100.0, 1.0, false,
                 0}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return i.param.name; });

class StepBound : public ::testing::Test {
 protected:
  // Describes the basic slack, column 2, by two points of its path: 0 at the step 0 and 1 at the
  // step 1. Each test adds the slope at 0 and a bound, and maxstep_oned() looks for a crossing
  // between the step 1 and the proposed step 2.
  StepBound() : s(p.im.tmi()) {
    auto& f = p.im.t();
    auto& m = p.im.tim();
    m.StepTest = 1.0;
    m.StepMax_Super = 1e10;
    s.Step1 = 0.0;
    s.StepNew = 2.0;
    f.XSol(2) = 1.0;
    f.X1Pt(2) = 0.0;
    f.ColAcc(2) = 8e-9;  // a bound tolerance of 1e-9 along the path
  }
  ParabolaModel p{1.0, -2.0, 0.0};
  talvex::OneDimSearch s;
};

TEST_F(StepBound, NoBasicReachesABound) {
  p.im.t().Tangent(2) = 1.0;
  s.maxstep_oned(1);
  EXPECT_EQ(p.im.tim().Critical_Column, 0);
  // Without a crossing the limit is set 1 percent beyond the new step, 1.01 * 2 = 2.02, so the
  // next trial does not count as being at a column limit.
  EXPECT_DOUBLE_EQ(p.im.tim().StepMax_Column, 2.02);
  EXPECT_EQ(s.StepNew, 2.0);
}

// The critical value is the bound itself, 1.5; only the step includes the tolerance.
// CritIndx_Basic is the basis position of the slack, row 1.
TEST_F(StepBound, StraightPathStopsAtTheUpperBoundPlusTolerance) {
  p.im.t().Tangent(2) = 1.0;  // x = 1 + h: the path through 0 and 1 is straight
  p.im.t().Xmax(2) = 1.5;
  s.maxstep_oned(1);
  EXPECT_EQ(p.im.tim().Critical_Column, 2);
  EXPECT_EQ(p.im.tim().CritIndx_Basic, 1);
  EXPECT_EQ(p.im.tim().CritVal_Column, 1.5);
  EXPECT_NEAR(s.StepNew, 1.5 + 1e-9, 1e-15);
  EXPECT_EQ(p.im.tim().StepMax_Column, s.StepNew);
}

TEST_F(StepBound, CurvedPathStopsWhereTheParabolaCrossesTheLowerBound) {
  // Value 0 at 0, slope 2 there and 1 at the step 1: x = 1 - h^2 beyond it.
  p.im.t().Tangent(2) = 2.0;
  p.im.t().Xmin(2) = 0.5;
  s.maxstep_oned(1);
  EXPECT_EQ(p.im.tim().Critical_Column, 2);
  EXPECT_EQ(p.im.tim().CritVal_Column, 0.5);
  // In terms of the step s the path is 2s - s^2, which is back at 0 for the proposed s = 2. It
  // falls through 0.5 less the tolerance at about 1.7071, so the step is shortened to that.
  EXPECT_NEAR(s.StepNew, 1.0 + std::sqrt(0.5 + 1e-9), 1e-12);
}

// With one stored point the path starts at the step 0, so Step1 = 0.5 is rejected. With two, the
// steps must differ, because a parabola needs three distinct abscissas. The second check uses its
// own model, so its message cannot be mixed up with the first.
TEST_F(StepBound, InconsistentStoredStepsAreInternalErrors) {
  s.Step1 = 0.5;
  s.maxstep_oned(1);
  EXPECT_TRUE(has_error(p, "1313"));
  ParabolaModel q(1.0, -2.0, 0.0);
  talvex::OneDimSearch t(q.im.tmi());
  q.im.tim().StepTest = 1.0;
  t.Step1 = 0.5;
  t.Step2 = 0.5;
  t.StepNew = 2.0;
  t.maxstep_oned(2);
  EXPECT_TRUE(has_error(q, "1314"));
}

TEST(SpecialStep, WorsePointBacksOffByTheExtrapolationFactor) {
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  auto& m = p.im.tim();
  m.StepTest = 2.0;
  m.Object_Val = 0.0;
  m.Critical_Column = 2;
  s.StepMin = 0.01;
  s.StepAbsMax = s.StepObjMax = 100.0;
  s.IntervalFactor = 1.2;
  bool improved = false;
  EXPECT_EQ(s.tvneds(1.0, 4.0, -2.0, 10, improved), talvex::kNedsBack);
  // The trial step 2 divided by the extrapolation factor 4.
  EXPECT_EQ(s.StepNew, 0.5);
  // The failed step becomes the new upper end of the interval, and the critical column is dropped
  // because the shorter step no longer reaches its limit.
  EXPECT_EQ(s.StepObjMax, 2.0);
  EXPECT_EQ(m.Critical_Column, 0);
  // With a better point stored and a narrow interval the search stops.
  improved = true;
  // The interval from 0.01 to 0.0115 has the ratio 1.15, below the IntervalFactor 1.2, so there is
  // no room left for another trial.
  s.StepObjMax = s.StepAbsMax = 0.0115;
  EXPECT_EQ(s.tvneds(1.0, 4.0, -2.0, 10, improved), talvex::kNedsStop);
}

TEST(BetterPoint, OnTheColumnBoundMarksTheBoundAndPutsTheColumnOnIt) {
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  auto& m = p.im.tim();
  auto& f = p.im.t();
  // Equality of these two steps is what marks the point as lying on the column's bound; the second
  // half of the test breaks it with the step 0.25.
  m.StepTest = m.StepMax_Column = 0.5;
  m.Critical_Column = 1;
  m.CritVal_Column = 0.5;
  // 0 because the critical column is the superbasic x and holds no position in the basis.
  m.CritIndx_Basic = 0;
  f.XSol(1) = 0.5 + 0.5e-9;  // within ColAcc of the bound
  s.FObj3 = -0.75;
  s.OAcc3 = 1e-12;
  s.CRat_Act = 0.2;
  s.store_improved_point();
  EXPECT_EQ(m.Object_Val, -0.75);
  EXPECT_EQ(m.Object_Acc, 1e-12);
  EXPECT_EQ(m.StepOpt, 0.5);
  EXPECT_EQ(m.RateOpt, 0.2);
  // The rate per unit of step, 0.2 / 0.5.
  EXPECT_EQ(m.RateRelMax, 0.4);
  EXPECT_TRUE(s.Maxopt);
  EXPECT_EQ(s.Icolop, 1);
  EXPECT_EQ(s.Bndop, 0.5);
  // Exactly the bound: the excess of half a tolerance must not stay in the stored point.
  EXPECT_EQ(f.XSol(1), 0.5);
  // Off the bound: no bound status.
  m.StepTest = 0.25;
  // The second call must clear what the first one set, or the bound status of an older point would
  // survive a better one inside the bounds.
  s.store_improved_point();
  EXPECT_FALSE(s.Maxopt);
  EXPECT_EQ(s.Icolop, 0);
}

TEST(UnboundedVariable, FirstUserValueAtTheHugeBoundCounts) {
  ParabolaModel p(1.0, -2.0, 0.0);
  talvex::OneDimSearch s(p.im.tmi());
  auto& m = p.im.tim();
  m.StepTest = 3.0;
  // Just below the huge bound: bounded.
  p.im.t().XSol(1) = 999999985098838.6;
  p.im.tmi().XusrCurrent = 0;
  s.tvnedm_testunbnd();
  EXPECT_EQ(p.im.tmi().IntStat, 26);
  p.im.t().XSol(1) = 999999985098838.8;
  p.im.tmi().XusrCurrent = 0;
  s.tvnedm_testunbnd();
  EXPECT_EQ(p.im.tmi().IntStat, 9);
  EXPECT_EQ(p.im.tmi().TUM->Unbnd_Index, 1);
  EXPECT_EQ(m.StepOpt, 3.0);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(m.OneDim_Max, 0);
  EXPECT_EQ(p.im.tmi().LSINVN, 1);
}

}  // namespace

namespace {

using nedmtest::CurvedModel;

// Newton restoration at the trial step 0.5 of the curved model: x = 0.5,
// y predicted along the tangent (0) unless a case puts it elsewhere.
struct NewtonCase {
  std::string name;
  double y_start;
  int force;
  // Sets StepCutOnce, as if an earlier iteration had already shortened the step.
  bool cut_once_before;
  double y_upper;
  int code;
  int iterations;     // Cnt_NwtIt_Cur at the end
  double step_after;  // StepTest after the call
};
void PrintTo(const NewtonCase& c, std::ostream* os) { *os << c.name; }

class NewtonCodes : public ::testing::TestWithParam<NewtonCase> {};

TEST_P(NewtonCodes, ReturnCodeIterationsAndStep) {
  const NewtonCase& c = GetParam();
  CurvedModel p;
  talvex::OneDimSearch s(p.im.tmi());
  auto& m = p.im.tim();
  auto& f = p.im.t();
  // The start point is saved before x and y are moved; a shortened step is measured from it.
  for (int j = 1; j <= 4; ++j) f.X1Pt(j) = f.XSol(j);
  m.StepTest = 0.5;
  m.StepMax_Column = 1.0;
  f.XSol(1) = 0.5;
  f.XSol(2) = c.y_start;
  f.Xmax(2) = c.y_upper;
  p.im.tmi().XusrCurrent = 0;
  s.AlphaI = s.Alpha = 4.0;
  s.CratB_Limit = 0.275;
  s.Force = c.force;
  s.StepCutOnce = c.cut_once_before;
  s.Epslim = 1e-9;
  // 99 marks the outputs as unwritten; a failing case must leave it in obj.
  double obj = 99.0, err = 99.0;
  s.newton(obj, err);
  EXPECT_EQ(s.ReturnType, c.code);
  EXPECT_EQ(m.Cnt_NwtIt_Cur, c.iterations);
  EXPECT_NEAR(m.StepTest, c.step_after, 1e-15);
  if (c.code == talvex::kNwtConverged) {
    // The restored point lies on y = x^2; the objective is x^2 - 2x.
    const double t = m.StepTest;
    // Uses the step after the call, because newton() may have cut it: at 0.33 y must be 0.1089 and
    // the objective -0.5511.
    EXPECT_NEAR(p.y(), t * t, 1e-10);
    EXPECT_NEAR(obj, t * t - 2.0 * t, 1e-10);
  } else {
    EXPECT_FALSE(s.Newton_OK);
    EXPECT_EQ(obj, 99.0);
  }
  EXPECT_EQ(p.im.tmi().StopLevel, 0);
}

// At x = 0.5 and y = 0 the residual y - x^2 is -0.25. It is linear in y with the coefficient 1, so
// one correction gives y = 0.25 exactly. With the upper bound 0.16 only 0.16 / 0.25 = 0.64 of it
// fits; the factor 0.66 shortens the step to 0.5 * 0.66 = 0.33. If the step was cut before, the
// same cut fails and the step stays 0.5.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, NewtonCodes,
    ::testing::Values(
        NewtonCase{"OneCorrectionRestoresTheConstraint", 0.0, 0, false, 100.0,
                   1, 1, 0.5},
        NewtonCase{"FeasiblePointNeedsNoIteration", 0.25, 0, false, 100.0, 1,
                   0, 0.5},
        NewtonCase{"ForceMakesOneIterationAtAFeasiblePoint", 0.25, 1, false,
                   100.0, 1, 1, 0.5},
        // y would pass 0.16: the factor 0.64 is raised to 0.66.
        NewtonCase{"LargeCutIsRaisedToTheSmallestFactor", 0.0, 0, false, 0.16,
                   1, 1, 0.33},
        NewtonCase{"SecondLargeCutFailsWithCodeSix", 0.0, 0, true, 0.16, 6, 1,
                   0.5}),
    [](const ::testing::TestParamInfo<NewtonCase>& i) { return i.param.name; });

struct CurvedCase {
  std::string name;
  double step_test, step_max;
  int trials;
};
void PrintTo(const CurvedCase& c, std::ostream* os) { *os << c.name; }

class CurvedSearch : public ::testing::TestWithParam<CurvedCase> {};

// The tangent of y is 0 at the start, so the predicted y stays 0 and each trial needs a real
// Newton correction before its objective can be used.
TEST_P(CurvedSearch, RestoresEveryTrialAndFindsTheMinimiser) {
  const CurvedCase& c = GetParam();
  CurvedModel p;
  auto& m = p.im.tim();
  m.StepTest = c.step_test;
  m.StepMax_Column = c.step_max;
  talvex::tvnedm(p.im.tmi());
  // Restored to 1e-10 in the residual: the accepted point is that close to
  // the curve and the objective parabola's vertex.
  EXPECT_NEAR(m.StepOpt, 1.0, 1e-9);
  EXPECT_NEAR(p.x(), 1.0, 1e-9);
  EXPECT_NEAR(p.y(), 1.0, 1e-9);
  EXPECT_NEAR(m.Object_Val, -1.0, 1e-9);
  EXPECT_EQ(m.Cnt_NwtConv, c.trials);
  EXPECT_EQ(m.OneDim_OK, 1);
  EXPECT_EQ(p.im.tmi().StopLevel, 0);
}

// On the curve the objective is again t^2 - 2t, so these proposals take as many trials, 1 and 3,
// as the same ones do in ParabolaSearch.
INSTANTIATE_TEST_SUITE_P(
    Tvnedm, CurvedSearch,
    ::testing::Values(CurvedCase{"UnitTrial", 1.0, 2.0, 1},
                      CurvedCase{"ShortTrial", 0.1, 0.2, 3}),
    [](const ::testing::TestParamInfo<CurvedCase>& i) { return i.param.name; });

}  // namespace
