// Evaluation of the internal model: the user point from the internal one
// with the defined variables, the scaled residuals with their slack moves,
// the largest residuals and the scaled Jacobian by rows and by columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "eval_fixture.h"
#include "host/test_host.h"
#include "internal_fixture.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::fixed_row;
using evaltest::free_row;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;

using tvtest::contains;

// ---- trace dumps

bool starts_a_line(const std::vector<std::string>& lines,
                   const std::string& head) {
  // Searching backwards from position 0 can match only at the very start of the line, so this is a
  // prefix test and the rest of the line stays free.
  for (const std::string& l : lines)
    if (l.rfind(head, 0) == 0) return true;
  return false;
}

TEST(UpdateXusr, TraceDumpsThePointTheScalesAndTheUserPoint) {
  Fixture fx(3, {free_row({{1, 1.0}}, {}), free_row({{2, 1.0}}, {})},
             {0.0, 0.0, 0.0});
  // The scales list holds the internal columns first and then the internal rows. Here 2, 4 and 0.5
  // belong to user columns 3, 1 and 2, while 8 and 0.25 belong to the slacks of user rows 2 and 1.
  Layout l;
  l.rows = {2, 1};
  l.cols = {3, 1, 2};
  l.scales = {2.0, 4.0, 0.5, 8.0, 0.25};
  InternalModel im(fx, l);
  const std::vector<double> x = {1.5, -3.0, 10.0, 0.75, 6.0};
  for (int j = 1; j <= 5; ++j) im.t().XSol(j) = x[static_cast<size_t>(j - 1)];
  // The sum of the two levels decides: 1 + 2 lists, 1 + 1 does not.
  im.tmi().LOCON3 = 1;
  im.tmi().LOCON4 = 2;
  talvex::update_xusr(im.tmi());
  talvex::tvnout(im.tmi());
  EXPECT_TRUE(starts_a_line(fx.doc, "TIM%XSol(      1-      4)   "
                                    "1.500000000000000000E+00"));
  // The dump puts four values on a line, so the fifth of the five starts a second line with its
  // own index range.
  EXPECT_TRUE(starts_a_line(fx.doc, "TIM%XSol(      5-      5)   "
                                    "6.000000000000000000E+00"));
  EXPECT_TRUE(starts_a_line(fx.doc, "TIM%Cscl(      1-      4)   "
                                    "2.000000000000000000E+00"));
  // User column 1 is internal column 2, so its value is -3 * 4 = -12. The minus sign takes one of
  // the blanks seen before positive values.
  EXPECT_TRUE(starts_a_line(fx.doc, "TUM%Xusr(      1-      4)  "
                                    "-1.200000000000000000E+01"));

  fx.doc.clear();
  // Without clearing the flag the second call would find the point up to date and do nothing, and
  // the checks for missing dumps would prove nothing.
  im.tmi().XusrCurrent = 0;
  im.tmi().LOCON4 = 1;
  talvex::update_xusr(im.tmi());
  talvex::tvnout(im.tmi());
  EXPECT_TRUE(contains(fx.doc, "Update_Xusr: Updating Xusr"));
  EXPECT_FALSE(starts_a_line(fx.doc, "TIM%XSol("));
  EXPECT_FALSE(starts_a_line(fx.doc, "TUM%Xusr("));
}

// ---- the user point

TEST(UpdateXusr, TranslatesThroughTheOrdersAndScalesOnce) {
  // Internal columns are user columns 3, 1, 2; internal rows user rows 2, 1.
  Fixture fx(3, {free_row({{1, 1.0}}, {}), free_row({{2, 1.0}}, {})},
             {0.0, 0.0, 0.0});
  Layout l;
  l.rows = {2, 1};
  l.cols = {3, 1, 2};
  l.scales = {2.0, 4.0, 0.5, 8.0, 0.25};
  InternalModel im(fx, l);
  // The point has one value for each internal column, then one for each internal row's slack, in
  // the internal orders set above.
  const std::vector<double> x = {1.5, -3.0, 10.0, 0.75, 6.0};
  for (int j = 1; j <= 5; ++j) im.t().XSol(j) = x[static_cast<size_t>(j - 1)];
  talvex::update_xusr(im.tmi());
  EXPECT_EQ(im.tpi().PrimalSequential, 0);
  // A user value is the internal value times its scale: 1.5 * 2 = 3 here, then -3 * 4 = -12 and 10
  // * 0.5 = 5 for the other columns.
  EXPECT_EQ(fx.f().Xusr(3), 3.0);
  EXPECT_EQ(fx.f().Xusr(1), -12.0);
  EXPECT_EQ(fx.f().Xusr(2), 5.0);
  // Slacks follow the three columns in Xusr and are indexed by user row. User row 2 is internal
  // row 1, so its slack is XSol(4) * 8 = 0.75 * 8 = 6.
  EXPECT_EQ(fx.f().Xusr(3 + 2), 6.0);   // slack of user row 2
  EXPECT_EQ(fx.f().Xusr(3 + 1), 1.5);   // slack of user row 1
  EXPECT_EQ(im.tmi().XusrCurrent, 1);
  // While the flag stands the point is not translated again.
  im.t().XSol(1) = 100.0;
  // XSol(1) has changed, but the flag has not been cleared, so the old 3 must remain. Code that
  // moves the internal point has to reset XusrCurrent itself, after which 100 * 2 = 200 comes
  // through.
  talvex::update_xusr(im.tmi());
  EXPECT_EQ(fx.f().Xusr(3), 3.0);
  im.tmi().XusrCurrent = 0;
  talvex::update_xusr(im.tmi());
  EXPECT_EQ(fx.f().Xusr(3), 200.0);
}

// ---- defined variables: a chain of two levels
//
// x1 internal (row 1: x1^2); d1 (column 2) defined by row 2: 2 d1 + x1^2 = 5; d2 (column
// 3) defined by row 3: -d2 + d1^2 = 1; row 4 uses d1 linearly (5 d1) and is
// corrected when d1 moves.
struct Chain {
  // In each row the first list holds the linear terms and the second the squared ones, as column
  // and coefficient. The two defining rows are equalities, so each fixes its variable once the
  // earlier level is known.
  Fixture fx{3,
             {free_row({}, {{1, 1.0}}), fixed_row({{2, 2.0}}, {{1, 1.0}}, 5.0),
              fixed_row({{3, -1.0}}, {{2, 1.0}}, 1.0),
              free_row({{1, 1.0}, {2, 5.0}}, {})},
             {0.0, 0.0, 0.0}};
  // Only rows 1 and 4 and column 1 are internal; rows 2 and 3 and columns 2 and 3 form the
  // definitions. The level list gives the start of each level plus an end mark, so level 1 is
  // definition 1 and level 2 is definition 2.
  InternalModel im{fx, [] {
                     Layout l;
                     l.rows = {1, 4};
                     l.cols = {1};
                     l.def_rows = {2, 3};
                     l.def_cols = {2, 3};
                     l.def_levels = {1, 2, 3};
                     l.model_type = 3;
                     return l;
                   }()};
};

TEST(UpdateDef, SolvesTheLevelsInOrderFromTheStoredInitialValues) {
  Chain c;
  // Row 4 is linear and its residual is corrected by increments. Starting it at zero leaves just
  // the correction to be checked.
  c.fx.f().Gres(4) = 0.0;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.im.tmi().Eval_Failed, 0);
  EXPECT_EQ(c.fx.f().Xusr(2), 2.0);  // (5 - 1) / 2
  EXPECT_EQ(c.fx.f().Xusr(3), 3.0);  // 2^2 - 1
  EXPECT_EQ(c.fx.f().Gres(2), 0.0);
  EXPECT_EQ(c.fx.f().Gres(3), 0.0);
  EXPECT_EQ(c.fx.f().Gres(4), 10.0);  // 5 * the move of d1
  // A new point starts again from the stored values, not from the last.
  c.fx.f().Gres(4) = 0.0;
  // At x1 = 3 the first definition gives (5 - 9) / 2 = -2 and the second 4 - 1 = 3. The correction
  // is 5 * (-2 - 0) = -10; had d1 started from its last value of 2, it would have been -20.
  c.im.set_point({3.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.fx.f().Xusr(2), -2.0);
  EXPECT_EQ(c.fx.f().Xusr(3), 3.0);
  EXPECT_EQ(c.fx.f().Gres(4), -10.0);
}

TEST(UpdateDef, LeavesAVariableWhoseRowAlreadyHolds) {
  Chain c;
  // DefIniStruc is indexed by the place in the definition order, not by user column, so entry 1 is
  // the start value of d1. With it, row 2 gives 2 * 2 + 1 - 5 = 0.
  c.im.p().DefIniStruc(1) = 2.0;  // already the solution at x1 = 1
  c.fx.f().Gres(4) = 0.0;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.fx.f().Xusr(2), 2.0);
  EXPECT_EQ(c.fx.f().Gres(4), 0.0);  // no move, no correction
  EXPECT_EQ(c.fx.f().Xusr(3), 3.0);
}

TEST(UpdateDef, HoldsAVariableAtItsBoundAndClearsItsRow) {
  Chain c;
  // The row asks for d1 = 2, which lies above this bound. At 1.5 row 2 is really off by 3 + 1 - 5
  // = -1, yet its residual is set to zero, and the next level is solved from the bounded value.
  c.fx.f().Xmax(2) = 1.5;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.fx.f().Xusr(2), 1.5);
  EXPECT_EQ(c.fx.f().Gres(2), 0.0);
  EXPECT_EQ(c.fx.f().Xusr(3), 1.25);  // 1.5^2 - 1
}

TEST(UpdateDef, SkipListAndCountsAreHonoured) {
  Chain c;
  c.im.set_point({1.0});
  c.im.tmi().XusrCurrent = 1;  // Xusr is taken as it stands
  // Skip marks go by position in the row list, so the 1 leaves out row 2 and its variable d1, and
  // the 0 lets row 3 be solved.
  std::vector<int32_t> skip = {1, 0};
  talvex::IView skip_view;
  skip_view.set(skip.data(), 2);
  // Both counts start at -1 so that a value left unwritten would show. They come back as 2 even
  // though one of the two listed rows is skipped.
  int32_t nl = -1, lin = -1;
  talvex::Talvex_Preproc_Info_F& p = c.im.p();
  talvex::IView list;
  // Order2Row holds the two internal rows first, so the defining rows 2 and 3 start at position 3.
  list.set(&p.Order2Row(3), 2);
  c.fx.f().Xusr(1) = 1.0;
  talvex::update_def(c.im.tmi(), p.DCStLevel, 2, list, &skip_view, &nl, &lin);
  EXPECT_EQ(c.fx.f().Xusr(2), 0.0);   // skipped
  EXPECT_EQ(c.fx.f().Xusr(3), -1.0);  // 0^2 - 1
  EXPECT_EQ(nl, 2);
  EXPECT_EQ(lin, 2);
}

class UnusablePivot : public ::testing::TestWithParam<double> {};

// A failed pivot at level 1 has to end the whole pass, because d2 would otherwise be computed from
// a d1 that was never solved. One error is reported, with the row, column and element position of
// the pivot.
TEST_P(UnusablePivot, IsAnEvaluationErrorAndNothingMoves) {
  Chain c;
  // A limit of 10 leaves room for this one error, so the evaluation fails but the model goes on.
  c.im.tmi().LFEERR = 10;
  c.fx.f().RJac(c.fx.f().Stlr(2)) = GetParam();  // d1's element in row 2
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.im.tmi().Eval_Failed, 1);
  EXPECT_EQ(c.fx.f().Xusr(2), 0.0);
  EXPECT_EQ(c.fx.f().Xusr(3), 0.0);  // the later level is not solved
  EXPECT_EQ(c.im.tmi().EvalErrCount, 1);
  ASSERT_EQ(c.fx.errmsgs.size(), 1u);
  EXPECT_EQ(c.fx.errmsgs[0].row, 2);
  EXPECT_EQ(c.fx.errmsgs[0].col, 2);
  EXPECT_EQ(c.fx.errmsgs[0].pos, c.im.element(2, 2));
  EXPECT_EQ(c.fx.errmsgs[0].text.rfind("Pivot of a defined variable", 0), 0u);
  // The flag is set even after a failure, so callers must look at Eval_Failed and not take the
  // flag as proof of a usable point.
  EXPECT_EQ(c.im.tmi().XusrCurrent, 1);
}

// NaN needs its own case because it compares unequal to zero, so a plain test for a zero pivot
// would let it through.
INSTANTIATE_TEST_SUITE_P(ZeroOrNaN, UnusablePivot,
                         ::testing::Values(0.0, std::numeric_limits<double>::quiet_NaN()));

TEST(UpdateDef, UnusablePivotBeyondTheErrorLimitStopsTheModel) {
  Chain c;
  // With a limit of 0 the first evaluation error is already too many, and the failure becomes a
  // stop of the model instead of a point that can be retried.
  c.im.tmi().LFEERR = 0;
  c.fx.f().RJac(c.fx.f().Stlr(2)) = 0.0;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.im.tmi().StopLevel, 94);
  EXPECT_EQ(c.im.tmi().IntStat, 10);
  EXPECT_EQ(c.fx.shown(2800, 0.0, 0.0, 1, 0), 1);
}

// ---- internal residuals
//
// Row 1: x1^2 + x2 = 1 (nonlinear), row 2: 2 x2 = 3 (linear); at x = (2, 1)
// the user residuals are 4 and -1; the slack scales are 2 and 4.
struct Two {
  // Row 1 gives 4 + 1 - 1 = 4 and row 2 gives 2 - 3 = -1. Dividing by the row scales 2 and 4 makes
  // the internal residuals 2 and -0.25.
  Fixture fx{2,
             {free_row({{2, 1.0}}, {{1, 1.0}}, 1.0),
              free_row({{2, 2.0}}, {}, 3.0)},
             {2.0, 1.0}};
  InternalModel im{fx, [] {
                     Layout l;
                     l.rows = {1, 2};
                     l.cols = {1, 2};
                     l.scales = {1.0, 1.0, 2.0, 4.0};
                     return l;
                   }()};
};

// One run of residual_int on the model above: the phase and the state of row 1's slack going in,
// and the internal and user results coming out.
struct ResidualCase {
  const char* name;
  int phase;
  bool basic1;        // slack of row 1 basic
  double lo1, hi1;    // its internal bounds
  // Internal index of the critical column, 0 for none. With two columns, 3 is the slack of row 1.
  int icol_cr;
  double gres1, gres2;  // internal residuals after
  double xsol3;         // internal slack of row 1 after
  double user_gres1;
  // The sum and the largest of the absolute internal residuals after the slack moves, and the
  // error estimate, which is minus the sum of residual times USol.
  double sum, max, ferror;
};

class ResidualInt : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(ResidualInt, TranslatesAndMovesResidualIntoBasicSlacks) {
  const ResidualCase& k = GetParam();
  Two m;
  talvex::Talvex_Model_Info& tmi = m.im.tmi();
  tmi.Opt_Phase = k.phase;
  tmi.LFCON3 = 5;
  // Index 3 is the slack of row 1, after the two columns, and the value 2 marks it as basic.
  m.im.t().Basc(3) = k.basic1 ? 2 : 0;
  m.im.t().Xmin(3) = k.lo1;
  m.im.t().Xmax(3) = k.hi1;
  // These multipliers make the estimate checkable by hand: residuals 2 and -0.25 give -(2 * 1 -
  // 0.25 * 2) = -1.5.
  m.im.t().USol(1) = 1.0;
  m.im.t().USol(2) = 2.0;
  // An unlikely start value shows that ferror is written in every case, including phase 0, where
  // it must become 0.
  double ferror = -99.0;
  talvex::residual_int(tmi, 1, k.icol_cr, ferror);
  EXPECT_EQ(tmi.Eval_Failed, 0);
  EXPECT_EQ(m.im.t().Gres(1), k.gres1);
  EXPECT_EQ(m.im.t().Gres(2), k.gres2);
  EXPECT_EQ(m.im.t().XSol(3), k.xsol3);
  EXPECT_EQ(m.fx.f().Gres(1), k.user_gres1);
  EXPECT_EQ(m.im.tim().Res_AbsSum, k.sum);
  EXPECT_EQ(m.im.tim().Res_AbsMax, k.max);
  EXPECT_EQ(ferror, k.ferror);
  EXPECT_EQ(m.im.t().Basc(3), k.basic1 ? 2 : 0);
  // A move of the internal slack must also reach the user slack, multiplied by the row scale 2;
  // otherwise the two points would disagree. A move of -2 gives a user slack of -4.
  if (k.phase == 1 && k.basic1 && k.icol_cr == 0) {
    EXPECT_EQ(m.fx.f().Xusr(2 + 1), 2.0 * k.xsol3);
  }
}

// In the bounded case the slack would have to go from 0 to -2 to absorb the residual 2, but stops
// at -0.5. That leaves 1.5 internally, 1.5 * 2 = 3 in the user row, a sum of 1.5 + 0.25 = 1.75 and
// an estimate of -(1.5 - 0.5) = -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResidualInt,
    ::testing::Values(
        ResidualCase{"PhaseZeroOnlyScales", 0, true, -1e15, 1e15, 0, 2.0,
                     -0.25, 0.0, 4.0, 0.0, 0.0, 0.0},
        ResidualCase{"NonbasicSlacksKeepTheResidual", 1, false, -1e15, 1e15, 0,
                     2.0, -0.25, 0.0, 4.0, 2.25, 2.0, -1.5},
        ResidualCase{"BasicSlackWithRoomTakesItAll", 1, true, -1e15, 1e15, 0,
                     0.0, -0.25, -2.0, 0.0, 0.25, 0.25, 0.5},
        ResidualCase{"BasicSlackAtItsBoundKeepsTheRest", 1, true, -0.5, 0.5, 0,
                     1.5, -0.25, -0.5, 3.0, 1.75, 1.5, -1.0},
        ResidualCase{"CriticalSlackIsNotMoved", 1, true, -1e15, 1e15, 3, 2.0,
                     -0.25, 0.0, 4.0, 2.25, 2.0, -1.5},
        // The setup's closing step: the user slack absorbs the residual and
        // the internal slack takes its value unscaled.
        ResidualCase{"SetupTakesUserSlacksUnscaled", -1, false, -1e15, 1e15, 0,
                     0.0, 0.0, -4.0, 0.0, 0.0, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<ResidualCase>& i) {
      return std::string(i.param.name);
    });

// LFCON3 sets how often a call restricted to the nonlinear rows is widened to all rows. A call
// that asks for all rows restarts the count.
TEST(ResidualInt, EveryThirdRestrictedCallEvaluatesAllRows) {
  Two m;
  talvex::Talvex_Model_Info& tmi = m.im.tmi();
  tmi.LFCON3 = 3;
  double ferror = 0.0;
  // The linear row 2 gets its residual only when all rows are evaluated.
  std::vector<int> all_rows_arg = {0, 0, 0, 0, 1, 0, 0, 0};
  // Calls 1 and 2 are restricted and call 3 is widened. Call 5 asks for all rows and restarts the
  // count, so the next widened call is 8; without the restart it would be 7.
  std::vector<bool> linear_evaluated = {false, false, true, false,
                                        true,  false, false, true};
  for (size_t k = 0; k < all_rows_arg.size(); ++k) {
    // The marker 123 shows that a restricted call does not leave the linear row's old residual in
    // place but sets it to zero.
    m.im.t().Gres(2) = 123.0;
    talvex::residual_int(tmi, all_rows_arg[k], 0, ferror);
    EXPECT_EQ(m.im.t().Gres(2), linear_evaluated[k] ? -0.25 : 0.0)
        << "call " << k + 1;
  }
  // With a period of 1 no call stays restricted.
  tmi.LFCON3 = 1;
  talvex::residual_int(tmi, 0, 0, ferror);
  EXPECT_EQ(m.im.t().Gres(2), -0.25);
}

TEST(ResidualInt, NoRowsGivesZeroesWithoutEvaluating) {
  Fixture fx(2, {free_row({}, {{1, 1.0}}, 1.0)}, {2.0, 1.0});
  // The layout names no rows, so the model has columns but nothing to evaluate. Old totals must
  // still be cleared, or a caller would read residuals from an earlier state.
  Layout l;
  l.cols = {1, 2};
  InternalModel im(fx, l);
  im.tim().Res_AbsSum = 5.0;
  double ferror = 7.0;
  talvex::residual_int(im.tmi(), 1, 0, ferror);
  EXPECT_EQ(ferror, 0.0);
  EXPECT_EQ(im.tim().Res_AbsSum, 0.0);
  EXPECT_TRUE(fx.calls.empty());
}

TEST(ResidualInt, FailedEvaluationKeepsTheLastResiduals) {
  Two m;
  talvex::Talvex_Model_Info& tmi = m.im.tmi();
  tmi.Opt_Phase = 1;
  tmi.LFEERR = 10;
  double ferror = 0.0;
  talvex::residual_int(tmi, 1, 0, ferror);
  // The first call has left good residuals behind; now the host reports an error from its value
  // evaluation.
  m.fx.value_flag = {1};
  tmi.XusrCurrent = 0;
  talvex::residual_int(tmi, 1, 0, ferror);
  EXPECT_EQ(tmi.Eval_Failed, 1);
  EXPECT_EQ(m.im.t().Gres(1), 2.0);
  // The totals read zero although Gres(1) still holds 2, so zero totals mean a feasible point only
  // when Eval_Failed is 0.
  EXPECT_EQ(m.im.tim().Res_AbsSum, 0.0);
  EXPECT_EQ(m.im.tim().Res_AbsMax, 0.0);
}

TEST(ResidualInt, UndefinedErrorEstimateCallsTheNaNReaction) {
  Two m;
  talvex::Talvex_Model_Info& tmi = m.im.tmi();
  tmi.Opt_Phase = 1;
  tmi.LOINVL = 1;
  // The multiplier enters the estimate alone, so a NaN here spoils ferror but leaves the residuals
  // themselves intact.
  m.im.t().USol(1) = std::numeric_limits<double>::quiet_NaN();
  double ferror = 0.0;
  talvex::residual_int(tmi, 1, 0, ferror);
  EXPECT_TRUE(std::isnan(ferror));
  EXPECT_EQ(m.im.t().Gres(2), -0.25);  // the residuals are still formed
  talvex::tvnout(tmi);
  EXPECT_TRUE(contains(m.fx.doc, "DefNan called from Residual_Int. Ferror="));
  EXPECT_EQ(m.fx.shown(2160), 1);
}

TEST(UpdateDef, TimersCountWithoutTheHostsTime) {
  Chain c;
  c.im.tmi().DOTIME = 1;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  EXPECT_EQ(c.im.tmi().CallCount[talvex::kCntUpdateXusr], 1);
  EXPECT_EQ(c.im.tmi().CallCount[talvex::kCntUpdateDef], 1);
  talvex::update_xusr(c.im.tmi());  // up to date: not counted
  EXPECT_EQ(c.im.tmi().CallCount[talvex::kCntUpdateXusr], 1);
}

// ---- the largest residuals

TEST(Tverin, FindsTheFirstOfTheLargestAndRowZeroForNone) {
  Fixture fx(1, {free_row({{1, 1.0}}, {}), free_row({{1, 1.0}}, {}),
                 free_row({{1, 1.0}}, {})},
             {0.0});
  Layout l;
  l.rows = {1, 2, 3};
  l.cols = {1};
  InternalModel im(fx, l);
  // Rows 2 and 3 tie at an absolute residual of 3, and the first one wins. Weighted by USol the
  // sizes are 0, 3 and 6, so the second search ends at row 3.
  const double g[] = {0.0, -3.0, 3.0}, u[] = {5.0, 1.0, 2.0};
  for (int i = 1; i <= 3; ++i) {
    im.t().Gres(i) = g[i - 1];
    im.t().USol(i) = u[i - 1];
  }
  double mr = 0.0, mu = 0.0;
  int32_t rr = -1, ru = -1;
  talvex::tverin(im.tmi(), mr, mu, rr, ru);
  EXPECT_EQ(mr, 3.0);
  EXPECT_EQ(rr, 2);
  EXPECT_EQ(mu, 6.0);
  EXPECT_EQ(ru, 3);
  // With all residuals at zero no row exceeds the starting maximum, and row 0 is returned. Callers
  // must test for it before using it as an index.
  for (int i = 1; i <= 3; ++i) im.t().Gres(i) = 0.0;
  talvex::tverin(im.tmi(), mr, mu, rr, ru);
  EXPECT_EQ(mr, 0.0);
  EXPECT_EQ(mu, 0.0);
  EXPECT_EQ(rr, 0);
  EXPECT_EQ(ru, 0);
}

// ---- the internal Jacobian

// Row 1: x1^2 + 3 x2, row 2: 2 x2^2; x = (3, 5); column scales 2 and 0.5,
// row scales 4 and 8.
struct Scaled {
  // At this point the user derivatives are 2 * 3 = 6 and 3 in row 1, and 2 * 2 * 5 = 20 in row 2.
  Fixture fx{2,
             {free_row({{2, 3.0}}, {{1, 1.0}}), free_row({}, {{2, 2.0}})},
             {3.0, 5.0}};
  InternalModel im{fx, [] {
                     Layout l;
                     l.rows = {1, 2};
                     l.cols = {1, 2};
                     l.scales = {2.0, 0.5, 4.0, 8.0};
                     return l;
                   }()};
  // Looks up an internal element by walking column j from Stcl(j) up to the start of the next
  // column. A missing element gives NaN, which equals nothing, so an EXPECT_EQ on it fails instead
  // of passing by chance.
  double jace(int i, int j) {
    for (int k = im.t().Stcl(j); k < im.t().Stcl(j + 1); ++k)
      if (im.t().Rnum(k) == i) return im.t().Jace(k);
    return std::nan("");
  }
};

class DerivIntBy : public ::testing::TestWithParam<int> {};

// Both update orders have to give the same elements. An internal element is the user derivative
// times the column scale, divided by the row scale.
TEST_P(DerivIntBy, ScalesTheHostsDerivatives) {
  Scaled s;
  s.im.tpi().UpdateByCol = static_cast<int8_t>(GetParam());
  talvex::deriv_int(s.im.tmi());
  EXPECT_EQ(s.jace(1, 1), 3.0);    // 6 * 2 / 4
  EXPECT_EQ(s.jace(1, 2), 0.375);  // 3 * 0.5 / 4, left from the setup
  EXPECT_EQ(s.jace(2, 2), 1.25);   // 20 * 0.5 / 8
  EXPECT_EQ(s.im.tim().MaxJacLastEval, 3.0);
  // Small elements leave the largest element at 1.
  s.fx.f().Xusr(1) = 0.1;
  // The scaled elements are now 0.2 * 2 / 4 = 0.1, the constant 0.375 and 0.4 * 0.5 / 8 = 0.025.
  // All are below 1, so the reported maximum is the floor of 1.
  s.fx.f().Xusr(2) = 0.1;
  talvex::deriv_int(s.im.tmi());
  EXPECT_EQ(s.im.tim().MaxJacLastEval, 1.0);
}

INSTANTIATE_TEST_SUITE_P(RowsAndColumns, DerivIntBy, ::testing::Values(0, 1));

TEST(DerivInt, LinearModelEvaluatesNothing) {
  Scaled s;
  s.im.tim().IntLinear = 1;
  // The marker 7 must survive, which shows that the call returns without touching the last
  // maximum.
  s.im.tim().MaxJacLastEval = 7.0;
  talvex::deriv_int(s.im.tmi());
  EXPECT_TRUE(s.fx.calls.empty());
  EXPECT_EQ(s.im.tim().MaxJacLastEval, 7.0);
  EXPECT_EQ(s.jace(1, 1), 0.0);
}

TEST(DerivInt, ModelWithoutPenaltiesEvaluatesDefinitionsInASecondSeries) {
  Chain c;
  // Makes the fixture record the row list of each evaluation series in ini_rows.
  c.fx.series(true);
  c.im.tim().Model_Type = 2;
  c.im.set_point({1.0});
  talvex::update_xusr(c.im.tmi());
  // Solving the definitions evaluates rows too, so the record is cleared to leave just the series
  // started by deriv_int.
  c.fx.ini_rows.clear();
  talvex::deriv_int(c.im.tmi());
  ASSERT_EQ(c.fx.ini_rows.size(), 2u);
  // Row 4 is linear and appears in no list, since its derivatives are constant. Type 2 takes the
  // internal row 1 and the defining rows 2 and 3 apart; type 3 below takes them together.
  EXPECT_EQ(c.fx.ini_rows[0], std::vector<int>({1}));
  EXPECT_EQ(c.fx.ini_rows[1], std::vector<int>({2, 3}));
  c.fx.ini_rows.clear();
  c.im.tim().Model_Type = 3;
  talvex::deriv_int(c.im.tmi());
  ASSERT_EQ(c.fx.ini_rows.size(), 1u);
  EXPECT_EQ(c.fx.ini_rows[0], std::vector<int>({1, 2, 3}));
}

// A random model: m rows over n columns, a few linear and nonlinear terms
// each, random scales.
std::vector<RowDef> random_rows(int m, int n, int per_row, unsigned seed) {
  std::vector<RowDef> rows;
  // A small generator with unsigned wraparound gives the same model for the same seed on every
  // run, which the comparisons between separately built models depend on.
  unsigned s = seed;
  auto next = [&s] {
    s = s * 1103515245u + 12345u;
    return (s >> 8) & 0xffffu;
  };
  for (int i = 0; i < m; ++i) {
    RowDef r = free_row({}, {}, 0.0);
    std::vector<int> used;
    for (int k = 0; k < per_row; ++k) {
      int c = 1 + static_cast<int>(next() % static_cast<unsigned>(n));
      // A column that is already taken moves on to the next one, with n wrapping to 1, so no row
      // holds a column twice. The search ends only if per_row is at most n.
      while (std::find(used.begin(), used.end(), c) != used.end())
        c = c % n + 1;
      used.push_back(c);
      // Coefficients run from 0.25 to 4.1875 in steps of 1/16 and are exact in binary.
      const double a = 0.25 + (next() % 64) / 16.0;
      if (next() % 3 == 0) {
        r.linear.push_back({c, a});
      } else {
        r.nonlinear.push_back({c, a});
      }
    }
    rows.push_back(r);
  }
  return rows;
}

Layout random_layout(int m, int n, unsigned seed) {
  Layout l;
  for (int i = 1; i <= m; ++i) l.rows.push_back(i);
  for (int j = 1; j <= n; ++j) l.cols.push_back(j);
  unsigned s = seed;
  for (int k = 0; k < m + n; ++k) {
    s = s * 69069u + 1u;
    // Each scale is a whole number from 1 to 7 times a power of two from 1/16 to 16. Factors such
    // as 3 make the scaling round, so a different order of operations could show up in an exact
    // comparison.
    l.scales.push_back(std::ldexp(1.0 + (s >> 20) % 7, static_cast<int>((s >> 12) % 9) - 4));
  }
  return l;
}

std::vector<double> random_point(int n) {
  std::vector<double> x;
  // The values mix signs and include an exact zero: column 12 gives 0.5 + 1.5 - 2 = 0, so some
  // nonlinear derivatives vanish.
  for (int j = 1; j <= n; ++j) x.push_back(0.5 + 0.125 * (j % 13) - (j % 4 == 0 ? 2.0 : 0.0));
  return x;
}

// Builds a fresh model from the seed, runs one derivative pass and returns the internal Jacobian
// in storage order. Results can be compared element by element only when seed, sizes and per_row
// agree, because these fix the structure.
std::vector<double> jace_after(int by_col, int threads, unsigned seed, int m,
                               int n, int per_row, double* max_jac = nullptr,
                               bool* threaded = nullptr) {
  Fixture fx(n, random_rows(m, n, per_row, seed), random_point(n), threads);
  InternalModel im(fx, random_layout(m, n, seed));
  im.tpi().UpdateByCol = static_cast<int8_t>(by_col);
  im.tmi().DPDRVI = 1;
  im.tmi().WRTPAR = 1;
  talvex::deriv_int(im.tmi());
  EXPECT_EQ(im.tmi().StopLevel, 0);
  std::vector<double> out;
  for (int k = 1; k <= im.tim().NumNz; ++k) out.push_back(im.t().Jace(k));
  if (max_jac != nullptr) *max_jac = im.tim().MaxJacLastEval;
  if (threaded != nullptr) {
    // The choice of the threaded column pass is read from its name in the documentation lines, so
    // those are written out before the search.
    talvex::tvnout(im.tmi());
    *threaded = false;
    for (const std::string& line : fx.doc)
      if (line.find("Deriv_Int_ByCol_A") != std::string::npos) *threaded = true;
  }
  return out;
}

TEST(DerivInt, RowsAndColumnsGiveTheSameJacobianOnRandomModels) {
  for (unsigned seed : {1u, 7u, 42u}) {
    double by_row_max = 0.0, by_col_max = 0.0;
    const std::vector<double> by_row = jace_after(0, 1, seed, 30, 20, 5, &by_row_max);
    const std::vector<double> by_col = jace_after(1, 1, seed, 30, 20, 5, &by_col_max);
    // The comparison is exact, without a tolerance: both passes must scale each element with the
    // same rounding.
    EXPECT_EQ(by_row, by_col) << "seed " << seed;
    EXPECT_EQ(by_row_max, by_col_max);
    EXPECT_GE(by_row_max, 1.0);
  }
}

TEST(DerivInt, ColumnPassIsBitIdenticalOnOneAndFourThreads) {
  // 1400 rows of 100 elements: 140000 elements, enough for four threads.
  double max1 = 0.0, max4 = 0.0;
  // Both flags start at the opposite of the expected result, so a helper that failed to set them
  // would be noticed.
  bool threaded1 = true, threaded4 = false;
  // The first run has one thread and the second four, on the same seed. Checking the flags as well
  // makes sure that the serial and threaded paths are really what is compared.
  const std::vector<double> one = jace_after(1, 1, 3u, 1400, 2000, 100, &max1, &threaded1);
  const std::vector<double> four = jace_after(1, 4, 3u, 1400, 2000, 100, &max4, &threaded4);
  EXPECT_FALSE(threaded1);
  EXPECT_TRUE(threaded4);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_TRUE(one == four);
  EXPECT_EQ(max1, max4);
}

// ---- printouts

TEST(Tvjaci, AllZeroChangesGiveARatioOfZero) {
  Scaled s;
  s.im.t().Basc(1) = 2;
  // One change for each of the two columns and two slacks. With all of them zero the absolute sum
  // is zero as well, and the printed ratio must be 0 and not the NaN of 0 / 0.
  std::vector<double> dx(4, 0.0);
  talvex::RView dxv;
  dxv.set(dx.data(), 4);
  talvex::tvjaci(s.im.tmi(), 1, 1, dxv);
  talvex::tvnout(s.im.tmi());
  EXPECT_TRUE(contains(s.fx.doc, "TvjacI with Ifdx="));
  EXPECT_TRUE(contains(
      s.fx.doc,
      "Absolute sum   =    0.00000000E+00 Exp./Abss=    0.00000000E+00"));
  EXPECT_TRUE(contains(s.fx.doc, "Information about user row       1."));
  // The basic column's line carries its change, bound room and scale.
  EXPECT_TRUE(contains(s.fx.doc,
                       "       1       1 B  N  0.00000000E+00  "
                       "1.500000000000E+00  0.00000000E+00  "
                       "0.00000000E+00  2.00000000E+00"));
}

TEST(JacUsr, NamesTheSectionOfEachColumn) {
  Chain c;
  // The second field of a line is the internal number for an internal column and a word for the
  // others. Row 4's slack is number 7 because it follows the three columns: 3 + 4.
  talvex::jac_usr(c.im.tmi(), 4);  // x1 internal, d1 defined, then the slack
  talvex::tvnout(c.im.tmi());
  EXPECT_TRUE(contains(c.fx.doc, "Information about user row       4."));
  EXPECT_TRUE(contains(c.fx.doc, "       1       1  L  1.000000000000E+00"));
  EXPECT_TRUE(contains(c.fx.doc, "       2   Def    L  5.000000000000E+00"));
  EXPECT_TRUE(contains(c.fx.doc, "       7  Slack   L  1.000000000000E+00"));
}

TEST(Tvjac2, NoRowGivesOneLine) {
  Scaled s;
  // Row 0 means that there is no row, as tverin returns it, and must not be used to look up
  // elements.
  talvex::tvjac2(s.im.tmi(), 0, 1.0);
  talvex::tvnout(s.im.tmi());
  ASSERT_EQ(s.fx.doc.size(), 1u);
  EXPECT_EQ(s.fx.doc[0], " Information about row with no critical row");
}

TEST(InternalTrace, ResidualsAndJacobianAreDumpedAboveLevelTwo) {
  Two s;
  double ferror = 0.0;
  // Level 2 is the highest that gives no residual dump, so running 2 and then 3 pins the threshold
  // from both sides.
  s.im.tmi().LOCON3 = 2;
  talvex::residual_int(s.im.tmi(), 1, 0, ferror);
  talvex::tvnout(s.im.tmi());
  EXPECT_FALSE(starts_a_line(s.fx.doc, "TIM%Gres("));
  s.im.tmi().LOCON3 = 3;
  talvex::residual_int(s.im.tmi(), 1, 0, ferror);
  talvex::tvnout(s.im.tmi());
  EXPECT_TRUE(contains(s.fx.doc, "After translating to internal model."));
  EXPECT_TRUE(starts_a_line(s.fx.doc, "TIM%Gres(      1-      2) "));

  // Turning the value level off shows that the Jacobian dump depends on the derivative level
  // alone.
  s.im.tmi().LOCON3 = 0;
  s.im.tmi().LOCON4 = 3;
  talvex::deriv_int(s.im.tmi());
  talvex::tvnout(s.im.tmi());
  EXPECT_TRUE(
      contains(s.fx.doc, " The Internal Scaled Jacobian -- column-vise."));
  EXPECT_TRUE(starts_a_line(s.fx.doc, "TIM%Jace(      1-"));
}

}  // namespace
