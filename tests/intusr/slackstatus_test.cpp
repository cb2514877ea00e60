// Slack operations and the count of changed slacks, the residual and
// infeasibility sums, and the start of phase 1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "intmodel_fixture.h"
#include "intusr/runstate.h"

namespace {

using inttest::IntModel;

// Two rows over two columns; row i has its slack at column 2 + i.
IntModel two_rows() { return IntModel(2, {{{1, 1.0}}, {{2, 1.0}}}); }

// Set row 1's status and the count that goes with it: one for every
// status that the count includes.
void set_status(IntModel& fx, int status) {
  fx.f().SlackStatus(1) = status;
  // Statuses 0, 3, 4, -3 and -4 stay outside the count. The operations adjust the count relative
  // to the status they find, so a start whose count disagrees with its status would make the
  // expected results meaningless.
  const bool counted =
      status == -2 || status == -1 || status == 1 || status == 2 || status == 5;
  fx.m().SlackStatusCount = counted ? 1 : 0;
}

// ---- every slack operation from every status keeps the count

enum class Op { kReset, kLarge };

struct SlackOpCase {
  int status_before;
  Op op;
  int status_after;
  // This is the count for the whole model, but row 2 stays at status 0, so it can only be 0 or 1.
  int count_after;
};

class SlackOperation : public ::testing::TestWithParam<SlackOpCase> {};

TEST_P(SlackOperation, KeepsTheCountOfChangedSlacks) {
  const SlackOpCase& c = GetParam();
  IntModel fx = two_rows();
  set_status(fx, c.status_before);
  const int s = fx.slack(1);
  // The nominal bounds Omin and Omax differ from the working bounds Xmin and Xmax, so a reset that
  // failed to copy them back would show.
  fx.f().Omin(s) = -2.0;
  fx.f().Omax(s) = 3.0;
  fx.f().Xmin(s) = -9.0;
  fx.f().Xmax(s) = 9.0;
  fx.f().Cscl(s) = 4.0;
  fx.f().XSol(s) = 1.5;
  fx.f().Gres(1) = 0.25;
  fx.f().Grsl(1) = 0.5;
  if (c.op == Op::kReset) {
    talvex::reset_slackstatus(fx.tmi(), 1);
    EXPECT_EQ(fx.f().Xmin(s), -2.0);
    EXPECT_EQ(fx.f().Xmax(s), 3.0);
  } else {
    talvex::def_large_slack(fx.tmi(), 1);
    // The large bounds are 1e15 in user units, divided by the slack's scale of 4 to give internal
    // units.
    EXPECT_EQ(fx.f().Xmin(s), -1e15 / 4.0);
    EXPECT_EQ(fx.f().Xmax(s), 1e15 / 4.0);
    EXPECT_EQ(fx.f().XSol(s), 1.25);  // the residual moved into the slack
    EXPECT_EQ(fx.f().Gres(1), 0.0);
    EXPECT_EQ(fx.f().Grsl(1), 0.0);
    EXPECT_EQ(fx.f().Cscl(s), 4.0);
  }
  EXPECT_EQ(fx.f().SlackStatus(1), c.status_after);
  EXPECT_EQ(fx.m().SlackStatusCount, c.count_after);
  EXPECT_EQ(fx.f().SlackStatus(2), 0);
}

// A slack that is already large keeps the count at 1 when it is made large again; adding one
// without looking at the old status would give 2. Likewise a reset from -3, 3, -4 or 4 must not
// subtract, since these were not counted.
INSTANTIATE_TEST_SUITE_P(
    EveryStatus, SlackOperation,
    ::testing::Values(
        SlackOpCase{-4, Op::kReset, 0, 0}, SlackOpCase{-3, Op::kReset, 0, 0},
        SlackOpCase{-2, Op::kReset, 0, 0}, SlackOpCase{-1, Op::kReset, 0, 0},
        SlackOpCase{0, Op::kReset, 0, 0}, SlackOpCase{1, Op::kReset, 0, 0},
        SlackOpCase{2, Op::kReset, 0, 0}, SlackOpCase{3, Op::kReset, 0, 0},
        SlackOpCase{4, Op::kReset, 0, 0}, SlackOpCase{5, Op::kReset, 0, 0},
        SlackOpCase{-4, Op::kLarge, 5, 1}, SlackOpCase{-3, Op::kLarge, 5, 1},
        SlackOpCase{-1, Op::kLarge, 5, 1}, SlackOpCase{0, Op::kLarge, 5, 1},
        SlackOpCase{2, Op::kLarge, 5, 1}, SlackOpCase{4, Op::kLarge, 5, 1},
        SlackOpCase{5, Op::kLarge, 5, 1}));

// The first reset takes the count from 2 to 1. The second finds status 0 and must leave it there,
// because row 2 still has a counted status.
TEST(SlackOperation, ResetAfterResetDoesNotDriftTheCount) {
  IntModel fx = two_rows();
  fx.f().SlackStatus(1) = 1;
  fx.f().SlackStatus(2) = -1;
  fx.m().SlackStatusCount = 2;
  talvex::reset_slackstatus(fx.tmi(), 1);
  talvex::reset_slackstatus(fx.tmi(), 1);
  EXPECT_EQ(fx.m().SlackStatusCount, 1);
  // The count still matches the statuses: no internal error 12.
  talvex::sumlargeres(fx.tmi());
  EXPECT_EQ(fx.tmi().StopLevel, 0);
}

// ---- the phase-0 test of a slack that entered the basis

struct LargeSlackCase {
  const char* name;
  int phase;
  // When either this flag or a phase other than 0 is set in these cases, the slack is left as it
  // is even though it lies outside its bounds.
  int newphase0;
  // slack value; bounds [-1, 2], Tol_Feas_Slack 1e-3 (values exact in binary)
  double x;
  double x_after;
  double gres_after;
  int status_after;
};

class TestLargeSlack : public ::testing::TestWithParam<LargeSlackCase> {};

// A slack within tolerance of its bound is put on the bound, and Gres becomes the bound minus the
// old value, replacing the 0.5. A larger excess goes the way of def_large_slack: the residual
// moves into the slack and the status becomes 5.
TEST_P(TestLargeSlack, RepairsSmallExcessOrMakesALargeSlack) {
  const LargeSlackCase& c = GetParam();
  IntModel fx = two_rows();
  const int s = fx.slack(1);
  fx.tmi().Opt_Phase = c.phase;
  fx.tmi().NEWPHASE0 = c.newphase0;
  fx.m().Tol_Feas_Slack = 1e-3;
  fx.f().Xmin(s) = -1.0;
  fx.f().Xmax(s) = 2.0;
  fx.f().XSol(s) = c.x;
  fx.f().Gres(1) = 0.5;
  talvex::test_large_slack(fx.tmi(), 1);
  EXPECT_EQ(fx.f().XSol(s), c.x_after);
  EXPECT_EQ(fx.f().Gres(1), c.gres_after);
  EXPECT_EQ(fx.f().SlackStatus(1), c.status_after);
  EXPECT_EQ(fx.m().SlackStatusCount, c.status_after == 5 ? 1 : 0);
}

// In FarAbove the result 2.0 is not the upper bound being applied but 2.5 minus the residual 0.5;
// FarBelow shows the same rule with -3 - 0.5 = -3.5. JustAbove exceeds its bound by about 0.00098,
// less than the allowed 0.002.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestLargeSlack,
    ::testing::Values(
        LargeSlackCase{"Inside", 0, 0, 1.0, 1.0, 0.5, 0},
        // 2 + max(2, 1) * 1e-3 = 2.002: just inside the tolerance.
        LargeSlackCase{"JustAbove", 0, 0, 2.0 + 0x1p-10, 2.0, -0x1p-10, 0},
        LargeSlackCase{"FarAbove", 0, 0, 2.5, 2.0, 0.0, 5},
        // -1 - max(1, 1) * 1e-3 = -1.001.
        LargeSlackCase{"JustBelow", 0, 0, -1.0 - 0x1p-11, -1.0, 0x1p-11, 0},
        LargeSlackCase{"FarBelow", 0, 0, -3.0, -3.5, 0.0, 5},
        LargeSlackCase{"Phase1", 1, 0, 2.5, 2.5, 0.5, 0},
        LargeSlackCase{"NewPhase0", 0, 1, 2.5, 2.5, 0.5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sums

TEST(SlackSums, SumLargeResMeasuresThePhase1Statuses) {
  IntModel fx(4, {{{1, 1.0}}});
  // Nominal bounds [0, 1] for every slack.
  for (int i = 1; i <= 4; ++i) {
    fx.f().Omin(fx.slack(i)) = 0.0;
    fx.f().Omax(fx.slack(i)) = 1.0;
  }
  // Each value violates one nominal bound: -0.5 and -2 lie below 0, while 3 and 1.25 lie above 1.
  // The four statuses are the ones this sum counts.
  const int statuses[4] = {-1, 1, -2, 2};
  const double values[4] = {-0.5, 3.0, 1.25, -2.0};
  for (int i = 1; i <= 4; ++i) {
    fx.f().SlackStatus(i) = statuses[i - 1];
    fx.f().XSol(fx.slack(i)) = values[i - 1];
  }
  fx.m().SlackStatusCount = 4;
  // 0.5 + 2 + 0.25 + 2
  EXPECT_DOUBLE_EQ(talvex::sumlargeres(fx.tmi()), 4.75);
  EXPECT_EQ(fx.tmi().StopLevel, 0);
  // With LSSQRS set the sum is 0 although the statuses and slack values are unchanged.
  fx.tmi().LSSQRS = 1;
  EXPECT_EQ(talvex::sumlargeres(fx.tmi()), 0.0);
}

// SlackStatusCount includes status 5 but sumlargeres does not count it, so the sum can be called
// only once no large slack is left. Here the stored count is 2 and the recount finds 1.
TEST(SlackSums, CountMismatchIsInternalError12) {
  IntModel fx = two_rows();
  fx.f().SlackStatus(1) = 1;
  fx.f().SlackStatus(2) = 5;  // a large slack is not a phase-1 status
  fx.m().SlackStatusCount = 2;
  talvex::sumlargeres(fx.tmi());
  EXPECT_GE(fx.tmi().StopLevel, 99);
  EXPECT_TRUE(
      fx.has_line("In SumLargeRes. SlackStatusCount=     2 and "
                  "nslck=     1"));
  EXPECT_EQ(fx.count_containing("Fatal System Error Number    12"), 1);
}

TEST(SlackSums, Tvsin0MeasuresEveryChangedSlackAgainstItsNominalBounds) {
  IntModel fx(3, {{{1, 1.0}}});
  for (int i = 1; i <= 3; ++i) {
    fx.f().Omin(fx.slack(i)) = 0.0;
    fx.f().Omax(fx.slack(i)) = 1.0;
  }
  fx.f().SlackStatus(1) = 5;
  fx.f().XSol(fx.slack(1)) = 4.0;  // 3 above
  fx.f().SlackStatus(2) = -3;
  fx.f().XSol(fx.slack(2)) = -0.5;  // 0.5 below
  fx.f().SlackStatus(3) = 0;
  fx.f().XSol(fx.slack(3)) = 9.0;  // status 0: not measured
  // Only status 5 belongs to the count; -3 is outside it but is still measured, so the sum is 3 +
  // 0.5.
  fx.m().SlackStatusCount = 1;
  EXPECT_DOUBLE_EQ(talvex::tvsin0(fx.tmi()), 3.5);
  // A zero count ends the call with 0 before any slack matters, even though rows 1 and 2 still
  // hold violated slacks.
  fx.m().SlackStatusCount = 0;
  EXPECT_EQ(talvex::tvsin0(fx.tmi()), 0.0);
}

// Both results use absolute values: 2 + 0.5 + 1 = 3.5, and the maximum comes from the negative
// entry.
TEST(SlackSums, ResidualSumAndMaximum) {
  IntModel fx(3, {{{1, 1.0}}});
  fx.f().Gres(1) = -2.0;
  fx.f().Gres(2) = 0.5;
  fx.f().Gres(3) = 1.0;
  talvex::sumresid_int(fx.tmi());
  EXPECT_EQ(fx.m().Res_AbsSum, 3.5);
  EXPECT_EQ(fx.m().Res_AbsMax, 2.0);
  IntModel none(0, {{}});
  // The stale 7.0 shows that a model without rows still has both results written, as 0.
  none.m().Res_AbsSum = none.m().Res_AbsMax = 7.0;
  talvex::sumresid_int(none.tmi());
  EXPECT_EQ(none.m().Res_AbsSum, 0.0);
  EXPECT_EQ(none.m().Res_AbsMax, 0.0);
}

// The error is minus the sum of residual times multiplier: -(2 * 3 - 1 * 0.5) = -5.5. One NaN
// multiplier spoils the whole sum, so the result is replaced by 1e10 and NaN_Count goes up by one.
TEST(SlackSums, ObjectiveErrorAndItsNanReplacement) {
  IntModel fx = two_rows();
  fx.f().Gres(1) = 2.0;
  fx.f().USol(1) = 3.0;
  fx.f().Gres(2) = -1.0;
  fx.f().USol(2) = 0.5;
  EXPECT_DOUBLE_EQ(talvex::obj_error(fx.tmi()), -5.5);
  fx.f().USol(2) = std::numeric_limits<double>::quiet_NaN();
  fx.tmi().LOINVL = 1;
  const int nan_before = fx.tmi().NaN_Count;
  EXPECT_EQ(talvex::obj_error(fx.tmi()), 1e10);
  EXPECT_EQ(fx.tmi().NaN_Count, nan_before + 1);
  EXPECT_EQ(fx.count_containing("DefNan called from Obj_Error. Ferror="), 1);
}

// ---- phase 1

TEST(InitPhase1, ReclassifiesChangedSlacksAndSetsThePhase1Objective) {
  // Three columns and three slacks, all slacks starting as large ones. Phase 1 compares each slack
  // with its nominal bounds, gives it a one-sided range on the side it violates, or restores it if
  // it is inside. Only then can the objective be summed, since sumlargeres rejects status 5.
  IntModel fx(3, {{{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}});
  talvex::Talvex_Internal_Model_F& f = fx.f();
  for (int i = 1; i <= 3; ++i) {
    f.Omin(fx.slack(i)) = 0.0;
    f.Omax(fx.slack(i)) = 1.0;
    f.Cscl(fx.slack(i)) = 2.0;
    f.SlackStatus(i) = 5;
    // Slack 1 keeps this superbasic status until the call, which must turn it into a nonbasic
    // column at lower and leave NumSup at 0.
    f.Basc(fx.slack(i)) = 3;
  }
  f.XSol(fx.slack(1)) = 1.5;   // above: Positive
  f.XSol(fx.slack(2)) = -0.5;  // below: Negative
  f.XSol(fx.slack(3)) = 0.5;   // inside: Original
  f.Basc(fx.slack(2)) = 2;     // stays basic
  f.Basc(fx.slack(3)) = 2;
  f.Gres(1) = 1.0;
  fx.m().SlackStatusCount = 3;
  fx.m().Utol_OptInf = 1e-5;
  fx.m().Tol_Feas = fx.tmi().RTNWMI;
  fx.tmi().ScaleRun[talvex::kSlackScaleRatio] = 4.0;
  fx.f().Basc(2) = 2;  // column 2 basic: nonbasic are 1, 3 and two slacks
  talvex::init_phase1(fx.tmi());
  EXPECT_EQ(f.SlackStatus(1), 1);
  EXPECT_EQ(f.SlackStatus(2), -1);
  EXPECT_EQ(f.SlackStatus(3), 0);
  EXPECT_EQ(fx.m().SlackStatusCount, 2);
  // Slack 1 is above its nominal upper bound 1, so that bound becomes its lower limit and the
  // range opens upward to 1e15 in user units, halved by the scale 2. Slack 2 mirrors this below 0.
  EXPECT_EQ(f.Xmin(fx.slack(1)), 1.0);
  EXPECT_EQ(f.Xmax(fx.slack(1)), 1e15 / 2.0);
  EXPECT_EQ(f.Xmax(fx.slack(2)), 0.0);
  EXPECT_EQ(f.Xmin(fx.slack(2)), -1e15 / 2.0);
  EXPECT_EQ(f.Basc(fx.slack(2)), 2);
  EXPECT_EQ(fx.tmi().Opt_Phase, 1);
  // 0.5 + 0.5 of slack infeasibility and 1 of residual
  EXPECT_DOUBLE_EQ(fx.m().Object_Val, 2.0);
  EXPECT_DOUBLE_EQ(fx.m().Object_Size, 2.0);
  EXPECT_DOUBLE_EQ(fx.m().DObject_Slow, fx.tmi().RTOBJR * 2.0);
  // The optimality tolerance is divided by the slack scale ratio: 1e-5 / 4.
  EXPECT_DOUBLE_EQ(fx.m().Stol_Opt, 2.5e-6);
  EXPECT_EQ(fx.m().NumSup, 0);
  // Rgfr: every nonbasic column in order, all at Lower.
  const int want[3] = {1, 3, 4};
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(f.Rgfr(k), want[k - 1]);
  EXPECT_EQ(f.Basc(1), 0);
  EXPECT_EQ(f.Basc(fx.slack(1)), 0);
}

}  // namespace
