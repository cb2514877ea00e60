// Derivative series of the user rows: column lists, sequential and threaded
// calls, bad elements and their reactions, and the change measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "eval_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::free_row;
using evaltest::RowDef;

// Three rows over four columns: row i = w x(i)^2 + w x(i+1)^2 (+ x4 linear).
std::vector<RowDef> three_rows() {
  std::vector<RowDef> rows;
  // With i = 3 the row holds column 4 twice, once as a linear term and once as a nonlinear one,
  // and each has its own position. Each row takes three positions, so rows 1, 2 and 3 start at 1,
  // 4 and 7.
  for (int i = 1; i <= 3; ++i)
    rows.push_back(free_row({{4, 1.0}}, {{i, 1.0}, {i + 1, 2.0}}));
  return rows;
}

// Row-order position of the k-th nonlinear element (1-based) of row i.
int nl_pos(Fixture& fx, int i, int k) {
  // The fixture stores a row's linear terms before its nonlinear ones, so the linear count is
  // skipped first. For row 2 and k = 2 this is 4 + 1 + 2 - 1 = 6. The result indexes RJac and
  // Rcnu, not JacR, which is indexed by column.
  return fx.f().Stlr(i) + fx.f().Lnlr(i) + k - 1;
}

TEST(DerivUsr, GathersTheHostsDerivativesIntoRowOrder) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  fx.deriv();
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);
  // Position 4 is the x4 term of row 2, whose coefficient 1.0 was stored when the model was built.
  // The host never returns it, so a series that overwrote the whole row would lose it.
  EXPECT_EQ(fx.f().RJac(fx.f().Stlr(2)), 1.0);     // linear coefficient kept
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 1)), 4.0);   // 2 x2
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 2)), 12.0);  // 2 * 2 x3
  // One derivative call is counted for each of the three nonlinear rows.
  EXPECT_EQ(fx.tum().CbCalls[talvex::kStatFDEvalDrv], 3);
  for (const evaltest::Call& c : fx.calls) EXPECT_TRUE(c.clean);
}

// What make_jcnm must deliver for row 2, whose nonlinear columns are 2 and 3 in 1-based numbering.
// A host with base 0 sees columns 1 and 2 and row 1.
struct JcnmCase {
  int base;
  std::vector<int> cols;  // column list of row 2 as the host sees it
  int host_row;
};

class ColumnList : public ::testing::TestWithParam<JcnmCase> {};

TEST_P(ColumnList, IsInTheHostsNumbering) {
  const JcnmCase& c = GetParam();
  // Two threads are asked for so that the column list has two parts. The last argument of
  // make_jcnm below picks the second, which shows that the list is written to the part named and
  // not simply to the start of the storage.
  Fixture fx(4, three_rows(), {1.0, 1.0, 1.0, 1.0}, 2, c.base);
  int32_t first = 0, last = 0, n = 0, host_row = 0;
  talvex::make_jcnm(fx.tmi(), 2, first, last, n, host_row, 2);
  // The range returned stays in the model's own 1-based row order, positions 5 and 6, whatever the
  // host's base is. Only the column list and the row number are shifted.
  EXPECT_EQ(first, nl_pos(fx, 2, 1));
  EXPECT_EQ(last, nl_pos(fx, 2, 2));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(host_row, c.host_row);
  const talvex::Ivec& v = fx.tum().Jcnm;
  EXPECT_EQ(v.Data[v.Offset], c.cols[0]);  // part 2
  EXPECT_EQ(v.Data[v.Offset + 1], c.cols[1]);
}

INSTANTIATE_TEST_SUITE_P(Bases, ColumnList,
                         ::testing::Values(JcnmCase{0, {1, 2}, 1},
                                           JcnmCase{1, {2, 3}, 2}));

// The host writes only nonzero derivatives: the row it is handed must not
// hold the previous row's values. Row 2's derivative in x2 is 0 (weight 0),
// so it would inherit row 1's derivative of x2.
TEST(DerivUsr, SequentialRowsReachTheHostClean) {
  const std::vector<RowDef> rows = {free_row({}, {{1, 1.0}, {2, 2.0}}),
                                    free_row({}, {{2, 0.0}, {3, 2.0}})};
  // At this point row 1 gives 2 * 2 * 2 = 8 in x2, and that is the value that would leak into row
  // 2. Row 2 gives 2 * 2 * 3 = 12 in x3.
  Fixture fx(3, rows, {1.0, 2.0, 3.0});
  fx.deriv();
  for (const evaltest::Call& c : fx.calls) EXPECT_TRUE(c.clean) << c.row;
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 1, 2)), 8.0);
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 1)), 0.0);
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 2)), 12.0);
  // The dense row must also be zero after the last row, or the first row of the next series would
  // start with old values.
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.f().JacR(j), 0.0);
}

TEST(DerivUsr, SequentialSeriesStopsAtTheFirstFlaggedRow) {
  // IgnoreError makes no difference to where a sequential series ends: row 3 is not called in
  // either case.
  for (int ignore : {0, 1}) {
    Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
    fx.deriv_flag = {2};
    fx.tmi().IgnoreError = ignore;
    fx.deriv();
    EXPECT_EQ(fx.rows_called(2), (std::vector<int>{1, 2})) << ignore;
    EXPECT_EQ(fx.tmi().Eval_Failed, 1);
    // The host did write 2 * 2 = 4 into the dense row before raising its error count. The 0 left
    // by the setup shows that the values of a flagged row are dropped.
    EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 1)), 0.0);  // not gathered
  }
}

TEST(DerivUsr, OneNonlinearRowKeepsItsPreparedListAfterAValueSeries) {
  const std::vector<RowDef> rows = {free_row({{1, 1.0}}, {}),
                                    free_row({}, {{2, 1.0}, {3, 1.0}})};
  Fixture fx(3, rows, {1.0, 2.0, 3.0});
  // Prepared once, as the setup does for a single nonlinear row.
  int32_t first = 0, last = 0, n = 0, host_row = 0;
  talvex::make_jcnm(fx.tmi(), 2, first, last, n, host_row, 1);
  // From here the series may rely on the list prepared above. A value series that used the list's
  // storage for something else would hand the host wrong columns in the next derivative series, so
  // value and derivative series alternate twice.
  fx.tum().One_NlRow = 1;
  fx.residual();
  fx.deriv();
  fx.residual();
  fx.deriv();
  int derivative_calls = 0;
  for (const evaltest::Call& c : fx.calls) {
    if (c.mode != 2) continue;
    ++derivative_calls;
    EXPECT_EQ(c.cols, (std::vector<int>{2, 3}));
  }
  // Without this count the checks in the loop would also pass if no derivative call had been made.
  EXPECT_EQ(derivative_calls, 2);
  EXPECT_EQ(fx.f().RJac(nl_pos(fx, 2, 2)), 6.0);
}

// ---- bad derivative elements

struct DerivReactionCase {
  // One failing derivative series: the stage it runs in, the kind of fault, and the message,
  // status, stop level and return code that must follow.
  const char* name;
  int context;
  int fault;  // 0 flag, 1 bad function-value argument, 2 NaN element
  int message;
  int int_stat;
  int stop_after;
  int return_code;
};

class DerivReaction : public ::testing::TestWithParam<DerivReactionCase> {};

TEST_P(DerivReaction, FailedSeriesStopsInEveryContext) {
  const DerivReactionCase& c = GetParam();
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  talvex::Talvex_Model_Info& tmi = fx.tmi();
  tmi.Eval_Context = c.context;
  // A start value that differs from the statuses set by the reactions. A case that expects 26,
  // such as Presolve, thereby checks that the status is left alone.
  tmi.IntStat = 26;
  tmi.LFEERR = 100;  // derivative errors are not counted against it
  if (c.fault == 0) fx.deriv_flag = {3};
  // The derivatives themselves are good here; only the value argument, which a derivative call has
  // no need to set, comes back as NaN. That alone must fail the series.
  if (c.fault == 1) fx.deriv_bad_g = {3};
  if (c.fault == 2) fx.deriv_nan = {3};
  fx.deriv();
  EXPECT_EQ(tmi.Eval_Failed, 1);
  EXPECT_EQ(tmi.Func_Error_Stop, 1);
  EXPECT_EQ(tmi.IntStat, c.int_stat);
  EXPECT_EQ(tmi.StopLevel, c.stop_after);
  EXPECT_EQ(tmi.TPI->Return_Code, c.return_code);
  EXPECT_EQ(tmi.EvalErrCount, 0);
  EXPECT_EQ(fx.shown(c.message), 1);
}

// The stage decides the reaction more than the fault does: a flag and a NaN element at the initial
// point both end with status 8 and stop level 97, though with different messages. Presolve alone
// sets a return code, 7.
INSTANTIATE_TEST_SUITE_P(
    Contexts, DerivReaction,
    ::testing::Values(DerivReactionCase{"InitialPoint", 1, 0, 2812, 8, 97, 0},
                      DerivReactionCase{"Presolve", 2, 0, 2817, 26, 94, 7},
                      DerivReactionCase{"EndOfLinFeas", 4, 0, 2824, 10, 94, 0},
                      DerivReactionCase{"EndOfNoPen", 5, 1, 2825, 10, 94, 0},
                      DerivReactionCase{"Setup", 3, 1, 3068, 10, 94, 0},
                      DerivReactionCase{"Optimize", 8, 0, 3068, 10, 94, 0},
                      DerivReactionCase{"InitialPointNaN", 1, 2, 2016, 8, 97,
                                        0},
                      DerivReactionCase{"OptimizeNaN", 8, 2, 3068, 10, 94, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DerivUsr, NaNElementIsReportedAndClearedInTheIteration) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  // The host puts the NaN in the column of the row's first nonlinear term. For row 2 that is
  // column 2, hence the row and column expected in the report.
  fx.deriv_nan = {2};
  fx.tmi().Eval_Context = 8;
  fx.deriv();
  EXPECT_EQ(fx.tmi().NaN_Jac_Seen, 1);
  ASSERT_EQ(fx.errmsgs.size(), 1u);
  EXPECT_EQ(fx.errmsgs[0].row, 2);
  EXPECT_EQ(fx.errmsgs[0].col, 2);
  EXPECT_EQ(fx.errmsgs[0].text,
            "Jacobian element returned as very large or NaN");
  EXPECT_EQ(fx.shown(3068), 1);
}

// One direct call of reportnanjacobian, with the state before it and the reaction expected. At
// most one of reported and named is true; both give one error message, but only reported also
// clears the element.
struct NaNReactionCase {
  const char* name;
  int context, stop_before, ignore;
  int message;  // 0: none
  int int_stat, stop_after;
  bool reported;  // the element is reported and cleared
  bool named;     // the element is only named: the stage stops on it
};

class NaNReaction : public ::testing::TestWithParam<NaNReactionCase> {};

TEST_P(NaNReaction, DependsOnContextAndStopLevel) {
  const NaNReactionCase& c = GetParam();
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  talvex::Talvex_Model_Info& tmi = fx.tmi();
  tmi.Eval_Context = c.context;
  tmi.StopLevel = c.stop_before;
  tmi.IgnoreError = c.ignore;
  tmi.IntStat = 26;
  // Position 1 + 1 + 2 - 1 = 3, which is column 2 of row 1.
  const int pos = nl_pos(fx, 1, 2);
  // A marker in the dense row at the element's column: it turns to 0 if the element is cleared and
  // stays 5 if it is not.
  fx.f().JacR(2) = 5.0;
  talvex::reportnanjacobian(tmi, 1, pos);
  EXPECT_EQ(tmi.IntStat, c.int_stat);
  EXPECT_EQ(tmi.StopLevel, c.stop_after);
  // With errors ignored, the NaN is recorded as a failed evaluation. Otherwise this routine only
  // notes that a NaN was seen and leaves Eval_Failed at 0.
  EXPECT_EQ(tmi.NaN_Jac_Seen, c.ignore == 1 ? 0 : 1);
  EXPECT_EQ(tmi.Eval_Failed, c.ignore == 1 ? 1 : 0);
  EXPECT_EQ(fx.errmsgs.size(), c.reported || c.named ? 1u : 0u);
  EXPECT_EQ(fx.f().JacR(2), c.reported ? 0.0 : 5.0);
  // Each message is checked, so a case also fails if the message of another stage appears. With
  // message 0 none of them may be shown.
  for (int m : {2016, 2817, 2824, 2825, 2015})
    EXPECT_EQ(fx.shown(m), m == c.message ? 1 : 0) << m;
}

// In the optimizing context the stop level matters: at 0 the element is reported and cleared, at
// 93 nothing is written, and at 94 message 2015 comes with status 10. At the initial point an
// earlier stop of 97 keeps the routine silent.
INSTANTIATE_TEST_SUITE_P(
    Contexts, NaNReaction,
    ::testing::Values(
        NaNReactionCase{"IgnoreError", 8, 0, 1, 0, 26, 0, false, false},
        NaNReactionCase{"InitialPoint", 1, 0, 0, 2016, 8, 97, false, true},
        NaNReactionCase{"InitialPointStopped", 1, 97, 0, 0, 26, 97, false,
                        false},
        NaNReactionCase{"Presolve", 2, 0, 0, 2817, 26, 94, false, true},
        NaNReactionCase{"EndOfLinFeas", 4, 0, 0, 2824, 10, 94, false, true},
        NaNReactionCase{"EndOfNoPen", 5, 0, 0, 2825, 10, 94, false, true},
        NaNReactionCase{"OptimizeRunning", 8, 0, 0, 0, 26, 0, true, false},
        NaNReactionCase{"OptimizeStopped", 8, 94, 0, 2015, 10, 94, false,
                        false},
        NaNReactionCase{"OptimizeMildStop", 8, 93, 0, 0, 26, 93, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LargeCase {
  const char* name;
  double value;  // the element the host returns
  bool nan;      // counts as NaN
  bool large;    // counts as too large
};

class LargeElement : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeElement, IsClassedByMagnitude) {
  const LargeCase& c = GetParam();
  // The row is x^2, so its derivative at value / 2 is the value itself. Halving and doubling are
  // exact in binary, so the limits 1e30 and 1e100 are hit exactly.
  Fixture fx(1, {free_row({}, {{1, 1.0}})}, {c.value / 2.0});
  fx.tmi().Eval_Context = 8;
  fx.deriv();
  EXPECT_EQ(fx.tmi().Eval_Failed, c.nan ? 1 : 0);
  EXPECT_EQ(fx.tmi().NaN_Jac_Seen, c.nan ? 1 : 0);
  EXPECT_EQ(fx.tmi().Large_Jac_Seen, c.large ? 1 : 0);
  EXPECT_EQ(fx.tmi().Func_Error_Stop, c.nan || c.large ? 1 : 0);
  EXPECT_EQ(fx.tmi().StopLevel, c.nan || c.large ? 94 : 0);
}

// Both limits belong to the upper class: 1e30 is already too large, and 1e100 already counts as
// NaN and no longer as large. The negative case shows that the sign is disregarded.
INSTANTIATE_TEST_SUITE_P(
    Magnitudes, LargeElement,
    ::testing::Values(LargeCase{"Below", 9.9e29, false, false},
                      LargeCase{"Exactly1e30", 1e30, false, true},
                      LargeCase{"Negative", -1e31, false, true},
                      LargeCase{"Exactly1e100", 1e100, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DerivUsr, OnlyTheFirstLargeElementIsReported) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  // Rows 1 and 3 both return 1e30 in their first nonlinear column, yet a single report is
  // expected, for row 1.
  fx.deriv_large = {1, 3};
  fx.tmi().Eval_Context = 8;
  fx.deriv();
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);  // a large element alone is no failure
  EXPECT_EQ(fx.tmi().StopLevel, 94);
  EXPECT_EQ(fx.tmi().IntStat, 10);
  ASSERT_EQ(fx.errmsgs.size(), 1u);
  EXPECT_EQ(fx.errmsgs[0].row, 1);
  EXPECT_EQ(fx.errmsgs[0].col, 1);
  EXPECT_EQ(fx.errmsgs[0].text, "Jacobian element too large = 1.00000000E+30");
  // The numbered message takes the value and the row-order position, here 1 + 1 + 1 - 1 = 2, not
  // the column.
  EXPECT_EQ(fx.shown(2005, 1e30, 0, nl_pos(fx, 1, 1), 0), 1);
}

TEST(DerivUsr, LargeElementAtTheInitialPointGivesItsOwnMessage) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  fx.deriv_large = {2};
  fx.tmi().Eval_Context = 1;
  fx.deriv();
  EXPECT_EQ(fx.tmi().StopLevel, 97);
  EXPECT_EQ(fx.tmi().IntStat, 8);
  EXPECT_EQ(fx.shown(2016), 1);
  EXPECT_EQ(fx.errmsgs.size(), 1u);
}

TEST(DerivUsr, IgnoreErrorReportsNothing) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  fx.deriv_nan = {1};
  fx.tmi().IgnoreError = 1;
  fx.tmi().Eval_Context = 1;
  fx.deriv();
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  EXPECT_EQ(fx.tmi().StopLevel, 0);
  EXPECT_EQ(fx.tmi().Func_Error_Stop, 0);
  EXPECT_TRUE(fx.errmsgs.empty());
  // Ignoring errors silences the reports and the stop, but the NaN in row 1 still ends the
  // sequential series before row 2.
  EXPECT_EQ(fx.rows_called(2), (std::vector<int>{1}));
}

TEST(DerivUsr, LinearRowsAloneCallNothingAndKeepTheLastResult) {
  std::vector<RowDef> rows(1);
  rows[0].linear = {{1, 1.0}};
  Fixture fx(1, rows, {1.0});
  // The callbacks that open and close a series are registered, so the empty ini_rows below shows
  // that they were skipped and not just absent.
  fx.series(true);
  // Set beforehand to show that a series with nothing to call leaves the earlier result as it was.
  // The series is still counted.
  fx.tmi().Eval_Failed = 1;
  fx.deriv();
  EXPECT_TRUE(fx.calls.empty());
  EXPECT_TRUE(fx.ini_rows.empty());
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  EXPECT_EQ(fx.tum().Cnt_FuncSeries, 1);
}

// ---- one thread against four on a large model

struct DerivRun {
  // Results copied out of a run, because the fixture and its model are freed when run_derivs
  // returns.
  std::vector<double> rjac;
  std::set<int> threads;
  std::vector<int> rows;
  bool all_clean = true;
  int eval_failed = 0, stop = 0;
};

DerivRun run_derivs(int threads, std::set<int> flags, bool twice = false) {
  Fixture fx(2000, evaltest::large_rows(), evaltest::large_point(), threads);
  fx.deriv_flag = std::move(flags);
  fx.deriv();
  if (twice) {
    // Move the point: columns that were 0 now hold values and vice versa.
    for (int j = 1; j <= 2000; ++j)
      fx.f().Xusr(j) = j % 5 == 1 ? 0.0 : fx.f().Xusr(j) + 1.0;
    // Columns 5, 10 and so on now give nonzero derivatives, while columns 1, 6 and so on give none
    // and are left unwritten. Anything left over from the first series would therefore show up in
    // the Jacobian or as a row that is not clean.
    fx.deriv();
  }
  DerivRun r;
  for (int p = 1; p <= fx.tum().NumNz; ++p) r.rjac.push_back(fx.f().RJac(p));
  // With several threads the calls are recorded in the order they finish, so callers may compare
  // sets and counts but not the order of rows.
  for (const evaltest::Call& c : fx.calls) {
    r.threads.insert(c.thread);
    r.rows.push_back(c.row);
    r.all_clean = r.all_clean && c.clean;
  }
  r.eval_failed = fx.tmi().Eval_Failed;
  r.stop = fx.tmi().StopLevel;
  return r;
}

TEST(DerivUsrThreads, FourThreadsGiveTheJacobianOfOne) {
  const DerivRun one = run_derivs(1, {}, true);
  const DerivRun four = run_derivs(4, {}, true);
  EXPECT_EQ(one.threads, (std::set<int>{0}));
  // Threads are numbered from 0, and each of the four must have served at least one row; otherwise
  // the comparison would say little about threading.
  EXPECT_EQ(four.threads, (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(one.all_clean);
  EXPECT_TRUE(four.all_clean);
  EXPECT_EQ(one.rjac, four.rjac);  // bit for bit
}

TEST(DerivUsrThreads, ThreadedSeriesCallsEveryRowDespiteErrors) {
  const DerivRun one = run_derivs(1, {50, 300});
  const DerivRun four = run_derivs(4, {50, 300});
  EXPECT_EQ(one.rows.size(), 50u);  // stops at the first flagged row
  // A threaded series does not break off at a flagged row: all 400 rows are called, yet failure
  // and stop level match the sequential run.
  EXPECT_EQ(four.rows.size(), 400u);
  for (const DerivRun* r : {&one, &four}) {
    EXPECT_EQ(r->eval_failed, 1);
    EXPECT_EQ(r->stop, 94);
  }
}

// ---- change measurement

struct TestLargeCase {
  const char* name;
  int in_presolve, done, iter, ignore;
  int stall_iter, cnt_slow;
  double qdiag;
  int expect;
};

class InitTestLarge : public ::testing::TestWithParam<TestLargeCase> {};

TEST_P(InitTestLarge, MeasuresOnlyWhenTheIterationStruggles) {
  const TestLargeCase& c = GetParam();
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  talvex::Talvex_Model_Info& tmi = fx.tmi();
  tmi.In_Presolve = c.in_presolve;
  fx.tum().TestLarge_Done = static_cast<int8_t>(c.done);
  tmi.IterCount = c.iter;
  tmi.IgnoreError = c.ignore;
  tmi.LFSTAL = 100;  // threshold min(50, 10) = 10
  tmi.LFNICR = 8;    // threshold min(4, 10) = 4
  tmi.TIM->StallCountIter = c.stall_iter;
  tmi.TIM->Cnt_SlowPrg = c.cnt_slow;
  tmi.TIM->QDiag = c.qdiag;
  // Both fields start opposite to what is checked: the switch must be turned off when no
  // measurement is due, and the old maximum of 7 must be cleared when one is.
  fx.tum().Do_TestLarge = 1;
  fx.tum().MaxDiffJac = 7.0;
  talvex::init_testlarge(tmi);
  EXPECT_EQ(fx.tum().Do_TestLarge, c.expect);
  if (c.expect == 1) {
    EXPECT_EQ(fx.tum().MaxDiffJac, 0.0);
  }
}

// Calm sits just short of all three triggers: 9 below 10, 3 below 4, and QDiag at 1e7, which is
// not enough while 1.5e7 is. The last four cases meet every trigger and are each held back by one
// condition: presolve, already done, iteration 0 or ignored errors.
INSTANTIATE_TEST_SUITE_P(
    Conditions, InitTestLarge,
    ::testing::Values(TestLargeCase{"Calm", 0, 0, 5, 0, 9, 3, 1e7, 0},
                      TestLargeCase{"Stalled", 0, 0, 5, 0, 10, 0, 0.0, 1},
                      TestLargeCase{"Slow", 0, 0, 5, 0, 0, 4, 0.0, 1},
                      TestLargeCase{"Curved", 0, 0, 5, 0, 0, 0, 1.5e7, 1},
                      TestLargeCase{"Presolve", 1, 0, 5, 0, 10, 4, 1e8, 0},
                      TestLargeCase{"Done", 0, 1, 5, 0, 10, 4, 1e8, 0},
                      TestLargeCase{"FirstIteration", 0, 0, 0, 0, 10, 4, 1e8,
                                    0},
                      TestLargeCase{"IgnoreError", 0, 0, 5, 1, 10, 4, 1e8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UseTestLarge, SameJumpingElementThreeTimesIsDiscontinuous) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0}, 4);
  talvex::Talvex_User_Model& tum = fx.tum();
  // A first series fills the Jacobian, so that the later ones have old values to be measured
  // against.
  fx.deriv();
  std::vector<double> save(4, 0.0);
  talvex::RView save_vec;
  save_vec.set(save.data(), 4);
  int32_t saved_row = 0, saved_col = 0, same = 0;
  // Each measured series: the host's derivative of x3 in row 2 jumps while
  // x3 moves by 1e-12.
  for (int round = 1; round <= 4; ++round) {
    fx.f().Xusr(3) += 1e-12;
    tum.Do_TestLarge = 1;
    tum.MaxDiffJac = 0.0;
    tum.DiffRow = tum.DiffCol = 0;
    // The planted number stands for the value of the previous series. The next series gathers
    // about 2 * 2 * 3 = 12 there, a jump of about 13 or 988, while the other elements change
    // hardly or not at all.
    fx.f().RJac(nl_pos(fx, 2, 2)) = round % 2 == 1 ? -1.0 : 1.0e3;
    fx.deriv();
    EXPECT_EQ(tum.DiffRow, 2);
    EXPECT_EQ(tum.DiffCol, 3);
    talvex::use_testlarge(fx.tmi(), saved_row, saved_col, same, save_vec,
                          false);
    if (round < 4) {
      // The first round only stores the element, as the saved row starts at 0. Each later round
      // that finds the same element adds one, giving 0, 1, 2 and then 3, at which the
      // discontinuity is declared.
      EXPECT_EQ(same, round - 1);
      EXPECT_EQ(tum.TestLarge_Done, 0);
    }
  }
  EXPECT_EQ(same, 3);
  EXPECT_EQ(tum.TestLarge_Done, 1);
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  EXPECT_EQ(fx.tmi().Func_Error_Stop, 1);
  ASSERT_EQ(fx.errmsgs.size(), 1u);
  EXPECT_EQ(fx.errmsgs[0].text,
            "The derivative is discontinuous causing slow convergence");
  EXPECT_EQ(fx.errmsgs[0].row, 2);
  EXPECT_EQ(fx.errmsgs[0].col, 3);
}

TEST(UseTestLarge, NothingMeasuredResetsTheCount) {
  Fixture fx(4, three_rows(), {1.0, 2.0, 3.0, 4.0});
  std::vector<double> save(4, 0.0);
  talvex::RView save_vec;
  save_vec.set(save.data(), 4);
  int32_t saved_row = 2, saved_col = 3, same = 2;
  // No series has been run, so there is no jump to compare. The call returns 0 and leaves the
  // saved row and column untouched.
  EXPECT_EQ(talvex::use_testlarge(fx.tmi(), saved_row, saved_col, same,
                                  save_vec, true),
            0);
  EXPECT_EQ(saved_row, 2);
  EXPECT_EQ(saved_col, 3);
}

}  // namespace

namespace {

// Matches only at the start of a line, so leading blanks in the prefix count. The open end lets
// the timing lines match whatever time they show.
bool has_prefix(const std::vector<std::string>& lines, const std::string& p) {
  for (const std::string& l : lines)
    if (l.rfind(p, 0) == 0) return true;
  return false;
}

TEST(SeriesTrace, AnnouncesParallelLoopsAndCalls) {
  Fixture fx(2000, evaltest::large_rows(), evaltest::large_point(), 4);
  fx.tmi().WRTPAR = 1;
  fx.tmi().LOCON3 = 1;
  fx.tmi().LOCON4 = 1;
  fx.residual();
  fx.deriv();
  // Pending output is flushed to the host's message routine first; the lines in doc are complete
  // only after that.
  talvex::tvnout(fx.tmi());
  const std::vector<std::string>& d = fx.doc;
  EXPECT_TRUE(has_prefix(d,
                         " Residual_Usr called with size(List)=    400 "
                         "and IgnoreError=  0"));
  // The work figure equals 400 rows times 70 nonlinear terms, 28000.
  EXPECT_TRUE(has_prefix(d,
                         "Parallel loop: Residual_Usr_A with  4 threads. "
                         "Length=       400 Work=     28000"));
  EXPECT_TRUE(has_prefix(d, " Time in Residual_Usr:"));
  EXPECT_TRUE(has_prefix(d, " Deriv_Usr called. Size(List)=    400"));
  // Here the work equals 400 * 74 = 29600, with the four linear terms of each row included.
  EXPECT_TRUE(has_prefix(d,
                         "Parallel loop: FDEval_Deriv with  4 threads. "
                         "Length=       400 Work=     29600"));
  EXPECT_TRUE(has_prefix(d, " Time in Deriv_Usr:"));
}

}  // namespace
