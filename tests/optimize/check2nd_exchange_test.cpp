// The second-order check on a factorized, evaluable model: which
// superbasic enters in place of the basic variable that the curvature of
// the constraint drives to its bound, the basis and second-order terms
// after the exchange, the step it leaves for the line search, and its
// error ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "check2nd_fixture.h"
#include "utilities/tmi.h"

namespace {

using namespace check2ndtest;
using talvex::Talvex_Model_Info;

// Positions of the superbasics that the trace reports as better candidates.
std::vector<int> accepted_positions(const std::vector<std::string>& doc) {
  std::vector<int> out;
  for (const std::string& l : doc) {
    if (l.find(" = column") == std::string::npos) continue;
    const size_t at = l.find("Superbasic");
    if (at != std::string::npos) out.push_back(std::atoi(l.c_str() + at + 10));
  }
  return out;
}

struct ExchangeCase {
  const char* name;
  CheckSetup setup;
  int32_t incoming;           // column that enters in row 1; 0: no exchange
  int32_t leaving_position;   // where y goes in the superbasic list
  std::vector<int> accepted;  // candidates that beat the best step in turn
  double delx_incoming;       // its second-order term c / pivot
  double step_test;
  int32_t sqp_bas_changed;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

CheckSetup setup(double c, std::vector<int32_t> supers,
                 std::vector<CheckSetup::Bound> bounds, int32_t mode = 2) {
  CheckSetup s;
  s.c = c;
  s.supers = std::move(supers);
  s.dir.assign(s.supers.size(), 0.0);
  s.dir[0] = 1.0;  // x moves, the w stay
  s.bounds = std::move(bounds);
  s.src_mode = mode;
  return s;
}

// y = c theta^2 reaches y's upper bound 0.125 at theta = 0.5 for c = 0.5;
// then the tangent dominates and the smallest pivot is 0.05. z's bound
// 0.05 stops w2, which drags z along (z = w2), at theta 0.32 < 0.5.
const ExchangeCase kExchange[] = {
    // w1's pivot 0.01 is too small, w2 is stopped by z, w3 (pivot 0.5)
    // reaches the full step, and then w4 would need twice 0.5.
    {"FirstCandidateReachingTheFullStepEnters",
     setup(0.5, {kX, kW1, kW2, kW3, kW4},
           {{kY, -1.0, 0.125}, {kZ, -10.0, 0.05}}),
     kW3,
     4,
     {4},
     1.0,
     1.0,
     0},
    // w5's pivot 2 is twice w3's: it replaces w3. (c = 0.4 with y's bound
    // 0.1 keeps theta 0.5 and leaves the curvature below the tangent, so
    // that the small pivots are admitted.)
    {"LaterCandidateWithTwiceThePivotReplacesIt",
     setup(0.4, {kX, kW1, kW2, kW3, kW4, kW5},
           {{kY, -1.0, 0.1}, {kZ, -10.0, 0.05}}),
     kW5,
     6,
     {4, 6},
     0.2,
     1.0,
     0},
    // Without z's bound w2 comes first and the others need pivot 2.
    {"CandidateWhoseRowsStayInsideEnters",
     setup(0.5, {kX, kW1, kW2, kW3, kW4}, {{kY, -1.0, 0.125}}),
     kW2,
     3,
     {3},
     0.5,
     1.0,
     0},
    // w3 reaches its own bound 0.64 at theta 0.8: it enters, and in the
    // next pass no superbasic (y back at pivot 2 needs only theta 0.5)
    // beats 0.8, which becomes the first trial step.
    {"CandidateLimitedByItsOwnBoundShortensTheStep",
     setup(0.5, {kX, kW1, kW3}, {{kY, -1.0, 0.125}, {kW3, -10.0, 0.64}}),
     kW3,
     3,
     {3},
     1.0,
     0.8,
     0},
    // c = 2: the curvature dominates and only a pivot of RVIPIV (2) is
    // large enough: w5.
    {"DominantCurvatureTakesOnlyTheLargePivot",
     setup(2.0, {kX, kW1, kW2, kW3, kW4, kW5}, {{kY, -1.0, 0.5}}),
     kW5,
     6,
     {6},
     1.0,
     1.0,
     0},
    // An exchange in SQP mode tells the mode that the basis changed.
    {"ExchangeInSqpModeIsReported",
     setup(0.5, {kX, kW1, kW2, kW3, kW4},
           {{kY, -1.0, 0.125}, {kZ, -10.0, 0.05}}, 5),
     kW3,
     4,
     {4},
     1.0,
     1.0,
     1},
    // No exchange: the whole path stays inside (and the second-order term
    // is measured at x + theta t, not with x at its far bound).
    {"PathInsideTheBoundsKeepsTheBasisAndTakesTheFullStep",
     setup(0.5, {kX, kW1, kW2, kW3, kW4}, {}),
     0,
     0,
     {},
     0.5,
     1.0,
     0},
    // No superbasic with a large enough pivot: the step stops where y
    // meets its bound.
    {"NoUsablePivotShortensTheStepToTheBound",
     setup(0.5, {kX, kW1}, {{kY, -1.0, 0.125}}),
     0,
     0,
     {},
     0.5,
     0.5,
     0},
    {"DominantCurvatureWithSmallPivotsShortensTheStep",
     setup(2.0, {kX, kW1, kW2, kW3, kW4}, {{kY, -1.0, 0.5}}),
     0,
     0,
     {},
     2.0,
     0.5,
     0},
};

class Check2ndExchange : public CheckFixture,
                         public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Check2ndExchange, ChoosesTheSuperbasicAndLeavesAConsistentBasis) {
  const ExchangeCase& c = GetParam();
  run(c.setup);
  const CheckRun& r = run_;
  ASSERT_EQ(r.stop_level, 0) << doc();
  EXPECT_EQ(accepted_positions(check_doc()), c.accepted) << doc();
  EXPECT_EQ(r.critical, 0);
  EXPECT_EQ(r.incoming, 0);
  // The linear ratio test allowed x to reach its bound at 10; the check
  // set the first trial step (bounds are widened by the tolerance 1e-9).
  EXPECT_EQ(r.step_test_before, 10.0);
  EXPECT_NEAR(r.step_test, c.step_test, 1e-8) << doc();
  EXPECT_EQ(r.sqp_bas_changed, c.sqp_bas_changed);
  // The point and the residuals are those before the check.
  EXPECT_EQ(r.xsol, r.xsol_before);
  EXPECT_EQ(r.gres, r.gres_before);
  // The factors describe the basis in Rwcl.
  EXPECT_LT(r.factor_error, 1e-12);
  for (int32_t i = 1; i <= kNumRow; ++i)
    EXPECT_EQ(
        r.basc[static_cast<size_t>(r.rwcl[static_cast<size_t>(i - 1)] - 1)], 2);
  if (c.incoming == 0) {
    EXPECT_EQ(r.rwcl, r.rwcl_before);
    EXPECT_EQ(r.rgfr, r.rgfr_before);
    EXPECT_DOUBLE_EQ(r.delx[kY - 1], c.delx_incoming);
    return;
  }
  // y left row 1 for the entering column's place in the superbasic list;
  // the curvature moved from y to the entering column.
  EXPECT_EQ(r.rwcl[0], c.incoming);
  EXPECT_EQ(r.rwcl[1], kZ);
  EXPECT_EQ(r.num_sup, static_cast<int32_t>(c.setup.supers.size()));
  EXPECT_EQ(r.position_of(kY), c.leaving_position);
  EXPECT_EQ(r.position_of(c.incoming), 0);
  EXPECT_NE(r.basc[kY - 1], 2);
  EXPECT_DOUBLE_EQ(r.delx[static_cast<size_t>(c.incoming - 1)],
                   c.delx_incoming);
  EXPECT_EQ(r.delx[kY - 1], 0.0);
  // z follows w2 (z = w2); otherwise it has no curvature.
  EXPECT_DOUBLE_EQ(r.delx[kZ - 1], c.incoming == kW2 ? c.delx_incoming : 0.0);
  // Dir follows the tangent into the new superbasic order.
  for (int32_t k = 1; k <= r.num_sup; ++k)
    EXPECT_EQ(
        r.dir[static_cast<size_t>(k - 1)],
        r.tangent[static_cast<size_t>(r.rgfr[static_cast<size_t>(k - 1)] - 1)])
        << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, Check2ndExchange,
                         ::testing::ValuesIn(kExchange),
                         [](const ::testing::TestParamInfo<ExchangeCase>& i) {
                           return std::string(i.param.name);
                         });

class Check2ndSqp : public CheckFixture {};

// In SQP mode with the reduced-Hessian estimate, an exchange among the
// estimate's superbasics updates the estimate with NumSup held at
// Fin_NumSup for the update, and the mode hears of the change.
TEST_F(Check2ndSqp, SqpEstimateIsUpdatedAfterTheExchange) {
  CheckSetup s = setup(0.5, {kX, kW1, kW2, kW3, kW4},
                       {{kY, -1.0, 0.125}, {kZ, -10.0, 0.05}}, 5);
  s.sqp_mtd = 2;
  run(s);
  EXPECT_EQ(run_.stop_level, 0) << doc();
  EXPECT_TRUE(check_doc_has("Updating Reduced Hessian. CritIndx_Super="))
      << doc();
  EXPECT_EQ(run_.sqp_bas_changed, 1);
}

// The ends of the check that leave the basis and the point alone.
class Check2ndEnds : public CheckFixture {};

TEST_F(Check2ndEnds, EvaluationErrorAtTheTrialPointRestoresAndSkips) {
  CheckSetup s = setup(0.5, {kX, kW1, kW2, kW3, kW4},
                       {{kY, -1.0, 0.125}, {kZ, -10.0, 0.05}});
  s.last = [](Talvex_Model_Info&, tvtest::TestHost& h) {
    h.eval.value_flag.insert(1);
  };
  run(s);
  const CheckRun& r = run_;
  EXPECT_TRUE(
      check_doc_has("Function evaluation error(s) in Check2ndOrder. "
                    "Skip the checks and restore."))
      << doc();
  EXPECT_FALSE(check_doc_has("reduces ThetaMax"));
  EXPECT_EQ(r.stop_level, 0);
  EXPECT_EQ(r.xsol, r.xsol_before);
  EXPECT_EQ(r.gres, r.gres_before);
  EXPECT_EQ(r.rwcl, r.rwcl_before);
  EXPECT_EQ(r.rgfr, r.rgfr_before);
}

// A basic variable already outside its bounds has no first crossing ahead
// of it: with no slope the root is not a number (95557), moving away from
// the interval it is negative (95556).
TEST_F(Check2ndEnds, BasicVariableOutsideItsBoundsIsAnInternalError) {
  struct Case {
    const char* what;
    int32_t moving;  // superbasic w that moves y linearly; 0: none
    double y;        // y's value, outside [-1, 0.125]
    const char* number;
  };
  const Case cases[] = {
      {"above, no slope", 0, 1.125, "95557"},
      {"below, moving down", kW2, -2.0, "95556"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckSetup s = setup(0.5, {kX, kW2}, {{kY, -1.0, 0.125}});
    if (c.moving != 0) s.dir[1] = 0.1;  // t(y) = -0.1
    const double y = c.y;
    s.last = [y](Talvex_Model_Info& tmi, tvtest::TestHost&) {
      tmi.TIM_F->XSol(kY) = y;
    };
    run(s);
    EXPECT_NE(run_.stop_level, 0);
    EXPECT_TRUE(
        screen_has(std::string("Fatal System Error Number ") + c.number))
        << tvtest::TestHost::joined(host_->screen);
  }
}

}  // namespace
