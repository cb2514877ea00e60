// Value series of the user rows: host calls, residual forms, error counting
// and the reactions of each evaluation context, on one thread and on four.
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

// Three rows over three columns: row i has the nonlinear term x(i)^2 and
// the linear term 2 x(3); rhs 1.
std::vector<RowDef> three_rows_on_x3() {
  std::vector<RowDef> rows;
  for (int i = 1; i <= 3; ++i)
    rows.push_back(free_row({{3, 2.0}}, {{i, 1.0}}, 1.0));
  return rows;
}

// ---- what a failed value series does in each context

struct ReactionCase {
  const char* name;
  int context;
  int opt_phase;
  int stop_before;
  int func_error_stop_before;
  int lfeerr;
  bool too_large;  // a residual reaches RTMAXV instead of an error flag
  int message;     // expected message, 0: none
  int i1, i2;      // its integer arguments
  int int_stat;    // IntStat after (starts at 26)
  int stop_after;
  int func_error_stop_after;
  int return_code;  // presolve Return_Code after (starts at 0)
  int eval_err_count;
};

class ValueReaction : public ::testing::TestWithParam<ReactionCase> {};

TEST_P(ValueReaction, GivesTheContextsMessageStatusAndStopLevel) {
  const ReactionCase& c = GetParam();
  Fixture fx(3, three_rows_on_x3(), {1.0, 1.0, 1.0});
  talvex::Talvex_Model_Info& tmi = fx.tmi();
  tmi.Eval_Context = c.context;
  tmi.Opt_Phase = c.opt_phase;
  tmi.StopLevel = c.stop_before;
  tmi.Func_Error_Stop = c.func_error_stop_before;
  tmi.LFEERR = c.lfeerr;
  tmi.IntStat = 26;
  tmi.TPI->Return_Code = 0;
  if (c.too_large) {
    tmi.RTMAXV = 5.0;  // row 2's residual 16 - 1 + 2 is too large
    fx.f().Xusr(2) = 4.0;
  } else {
    fx.value_flag = {fx.host_row(2)};
  }
  fx.residual();
  EXPECT_EQ(tmi.Eval_Failed, 1);
  EXPECT_EQ(tmi.IntStat, c.int_stat);
  EXPECT_EQ(tmi.StopLevel, c.stop_after);
  EXPECT_EQ(tmi.Func_Error_Stop, c.func_error_stop_after);
  EXPECT_EQ(tmi.TPI->Return_Code, c.return_code);
  EXPECT_EQ(tmi.EvalErrCount, c.eval_err_count);
  // Each context message family: exactly the expected one appears.
  for (int m : {2811, 2814, 2815, 2816, 2820, 2821, 2822, 2823, 3038, 3039}) {
    EXPECT_EQ(fx.shown(m), m == c.message ? 1 : 0) << "message " << m;
  }
  if (c.message == 2800) {
    EXPECT_EQ(fx.shown(2800, 0, 0, c.i1, c.i2), 1);
  } else {
    EXPECT_EQ(fx.shown(2800, 0, 0, 1, 0) + fx.shown(2800, 0, 0, 0, -1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, ValueReaction,
    ::testing::Values(
        // name, ctx, phase, stop, fes, lfeerr, large, msg, i1, i2, intstat,
        // stop after, fes after, return code, error count
        ReactionCase{"InitialPoint", 1, 0, 0, 0, 0, false, 2811, 0, 0, 8, 97, 1,
                     0, 1},
        ReactionCase{"InitialPointAlreadyStopped", 1, 0, 97, 0, 0, false, 0, 0,
                     0, 26, 97, 0, 0, 1},
        ReactionCase{"Presolve", 2, 0, 0, 0, 0, false, 2815, 0, 0, 26, 94, 1, 7,
                     1},
        ReactionCase{"PresolveAlreadyStopped", 2, 0, 94, 0, 0, false, 0, 0, 0,
                     26, 94, 0, 0, 1},
        ReactionCase{"EndOfLinFeas", 4, 0, 0, 0, 0, false, 2820, 0, 0, 10, 94,
                     1, 0, 1},
        ReactionCase{"EndOfNoPen", 5, 0, 0, 0, 0, false, 2821, 0, 0, 10, 94, 1,
                     0, 1},
        ReactionCase{"TighteningPhase2", 7, 2, 0, 0, 0, false, 3038, 0, 0, 10,
                     94, 1, 0, 1},
        ReactionCase{"TighteningEarlier", 7, 1, 0, 0, 0, false, 3039, 0, 0, 10,
                     94, 1, 0, 1},
        ReactionCase{"SetupOverLimit", 3, 0, 0, 0, 0, false, 2800, 1, 0, 10, 94,
                     1, 0, 1},
        ReactionCase{"ObjectiveOverLimit", 6, 0, 0, 0, 0, false, 2800, 1, 0, 10,
                     94, 1, 0, 1},
        ReactionCase{"OptimizeTolerated", 8, 0, 0, 0, 1, false, 0, 0, 0, 26, 0,
                     0, 0, 1},
        ReactionCase{"OptimizeAlreadyFatal", 8, 0, 0, 1, 0, false, 0, 0, 0, 26,
                     0, 1, 0, 1},
        ReactionCase{"LargeInitialPoint", 1, 0, 0, 0, 0, true, 2814, 0, 0, 8,
                     97, 1, 0, 0},
        ReactionCase{"LargePresolve", 2, 0, 0, 0, 0, true, 2816, 0, 0, 26, 94,
                     1, 7, 0},
        ReactionCase{"LargeEndOfLinFeas", 4, 0, 0, 0, 0, true, 2822, 0, 0, 10,
                     94, 1, 0, 0},
        ReactionCase{"LargeEndOfNoPen", 5, 0, 0, 0, 0, true, 2823, 0, 0, 10, 94,
                     1, 0, 0},
        ReactionCase{"LargeTightening", 7, 2, 0, 0, 0, true, 3038, 0, 0, 10, 94,
                     1, 0, 0},
        ReactionCase{"LargeOptimizeOverLimit", 8, 0, 0, 0, 0, true, 2800, 0, -1,
                     10, 94, 1, 0, 1},
        ReactionCase{"LargeOptimizeTolerated", 8, 0, 0, 0, 1, true, 0, 0, 0, 26,
                     0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- host calls and counts

TEST(ResidualUsr, EmptyListClearsFailureAndStartsNoSeries) {
  Fixture fx(3, three_rows_on_x3(), {1.0, 1.0, 1.0});
  fx.tmi().Eval_Failed = 1;
  fx.residual(std::vector<int32_t>{});
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);
  EXPECT_EQ(fx.tum().Cnt_FuncSeries, 0);
  EXPECT_TRUE(fx.calls.empty());
}

TEST(ResidualUsr, LinearRowsAloneCallNoHost) {
  std::vector<RowDef> rows(2);
  rows[0].rhs = 3.0;
  rows[0].linear = {{1, 2.0}, {2, -1.0}};
  rows[1].rhs = -1.0;
  rows[1].linear = {{2, 4.0}};
  Fixture fx(2, rows, {5.0, 0.5});
  fx.series(true);
  fx.f().Xusr(3) = 0.25;  // slack of row 1
  fx.f().Fval(1) = 9.0;   // stale value, must become 0
  fx.residual();
  EXPECT_TRUE(fx.calls.empty());
  EXPECT_TRUE(fx.ini_rows.empty());
  EXPECT_EQ(fx.end_calls, 0);
  EXPECT_EQ(fx.f().Fval(1), 0.0);
  EXPECT_EQ(fx.f().Gres(1), -3.0 + 0.25 + (10.0 - 0.5));
  EXPECT_EQ(fx.f().Gres(2), 1.0 + 2.0);
  fx.residual(0);  // only rows with nonlinear terms get a residual
  EXPECT_EQ(fx.f().Gres(1), 0.0);
  EXPECT_EQ(fx.f().Gres(2), 0.0);
}

// A row of 20,000 linear terms x(j) = 0.1: summed one by one its residual
// is off by some 3,000 units in the last place, the same way at every
// nearby point, which is what a line search late in a solve compares.
TEST(ResidualUsr, LongLinearRowIsSummedToTheLastPlaces) {
  const int n = 20000;
  std::vector<RowDef> rows(1);
  for (int j = 1; j <= n; ++j) rows[0].linear.push_back({j, 1.0});
  Fixture fx(n, rows, std::vector<double>(static_cast<size_t>(n), 0.1));
  fx.series(true);
  fx.residual();
  // n times the double nearest 0.1, exact in long double, then rounded.
  const double want = static_cast<double>(static_cast<long double>(n) *
                                          static_cast<long double>(0.1));
  const double ulp = std::nextafter(want, 1e300) - want;
  EXPECT_LE(std::fabs(fx.f().Gres(1) - want), 2.0 * ulp)
      << "residual " << fx.f().Gres(1) << " against " << want;
}

// FVINCLIN: the host includes the linear terms; FVFORALL: every row goes
// to the host. Residual of a nonlinear row (x1^2 + 2 x3 - 1 + slack) and of
// a linear row (3 x2 - 2 + slack) at x = (2, 1, 0.5), slacks 0.125.
struct FormCase {
  const char* name;
  int all_rows, fvinclin, fvforall;
  double nl_res, lin_res;
  int host_rows;  // rows passed to FDEval
};

class ResidualForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(ResidualForm, AddsLinearTermsOnlyWhereTheLibraryOwesThem) {
  const FormCase& c = GetParam();
  std::vector<RowDef> rows(2);
  rows[0].rhs = 1.0;
  rows[0].linear = {{3, 2.0}};
  rows[0].nonlinear = {{1, 1.0}};
  rows[1].rhs = 2.0;
  rows[1].linear = {{2, 3.0}};
  Fixture fx(3, rows, {2.0, 1.0, 0.5});
  fx.tmi().FVINCLIN = c.fvinclin;
  fx.tmi().FVFORALL = c.fvforall;
  fx.f().Xusr(4) = 0.125;
  fx.f().Xusr(5) = 0.125;
  fx.residual(c.all_rows);
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);
  EXPECT_EQ(static_cast<int>(fx.calls.size()), c.host_rows);
  EXPECT_EQ(fx.f().Gres(1), c.nl_res);
  EXPECT_EQ(fx.f().Gres(2), c.lin_res);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ResidualForm,
    ::testing::Values(
        FormCase{"B", 1, 1, 0, 4.0 - 1.0 + 0.125, 0.0 - 2.0 + 0.125 + 3.0, 1},
        FormCase{"BForAll", 1, 1, 1, 4.0 - 1.0 + 0.125, 0.0 - 2.0 + 0.125, 2},
        FormCase{"C", 1, 0, 0, 4.0 - 1.0 + 0.125 + 1.0, 0.0 - 2.0 + 0.125 + 3.0,
                 1},
        FormCase{"D", 0, 0, 0, 4.0 - 1.0 + 0.125 + 1.0, 0.0, 1},
        FormCase{"E", 0, 1, 0, 4.0 - 1.0 + 0.125, 0.0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResidualUsr, FDEvalIniErrorCancelsEveryCallAndFailsTheSeries) {
  Fixture fx(3, three_rows_on_x3(), {1.0, 1.0, 1.0});
  fx.series(true);
  fx.ini_errors = 3;
  fx.tmi().Eval_Context = 8;
  fx.tmi().LFEERR = 0;
  fx.residual();
  EXPECT_TRUE(fx.calls.empty());
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  EXPECT_EQ(fx.shown(2800, 0, 0, 3, 0), 1);  // I1: the host's count
  ASSERT_EQ(fx.ini_rows.size(), 1u);
  EXPECT_EQ(fx.ini_rows[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fx.ini_modes[0], 1);
}

TEST(ResidualUsr, SeriesIsBracketedAndRowsGoInHostNumbering) {
  Fixture fx(3, three_rows_on_x3(), {1.0, 2.0, 3.0}, 1, 0);
  fx.series(true);
  fx.residual();
  ASSERT_EQ(fx.ini_rows.size(), 1u);
  EXPECT_EQ(fx.ini_rows[0], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(fx.ini_threads[0], 1);
  EXPECT_EQ(fx.end_calls, 1);
  EXPECT_EQ(fx.rows_called(1), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(fx.f().Fval(2), 4.0);
  EXPECT_EQ(fx.f().Gres(3), 9.0 - 1.0 + 6.0);
  EXPECT_EQ(fx.tum().Cnt_FuncSeries, 1);
  EXPECT_EQ(fx.tum().CbCalls[talvex::kStatFDEvalFnc], 3);
}

TEST(ResidualUsr, FDEvalEndErrorsFailTheSeries) {
  Fixture fx(3, three_rows_on_x3(), {1.0, 1.0, 1.0});
  fx.series(true);
  fx.end_errors = 2;
  fx.tmi().Eval_Context = 1;
  fx.residual();
  EXPECT_EQ(fx.calls.size(), 3u);
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  EXPECT_EQ(fx.tmi().StopLevel, 97);
}

// Ten rows, the host's flag set in row 3, one thread.
TEST(ResidualUsr, IgnoreErrorEndsTheSequentialSeriesAtTheFirstError) {
  const std::vector<RowDef> rows(10, free_row({}, {{1, 1.0}}));
  for (int ignore : {1, 0}) {
    Fixture fx(1, rows, {1.0});
    fx.value_flag = {3, 7};
    fx.tmi().IgnoreError = ignore;
    fx.tmi().LFEERR = 0;
    fx.residual();
    EXPECT_EQ(fx.tmi().Eval_Failed, 1);
    if (ignore == 1) {
      EXPECT_EQ(fx.rows_called(1), (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(fx.tmi().StopLevel, 0);  // nothing reported or counted
      EXPECT_EQ(fx.tmi().EvalErrCount, 0);
    } else {
      EXPECT_EQ(fx.rows_called(1).size(), 10u);
      EXPECT_EQ(fx.shown(2800, 0, 0, 2, 0), 1);  // two rows set the flag
    }
  }
}

TEST(ResidualUsr, NaNValuesAreReportedOnlyWhenNoFlagWasSet) {
  for (bool with_flag : {false, true}) {
    Fixture fx(3, three_rows_on_x3(), {1.0, 1.0, 1.0});
    fx.value_nan = {2};
    if (with_flag) fx.value_flag = {3};
    fx.tmi().Eval_Context = 1;
    fx.residual();
    EXPECT_EQ(fx.tmi().StopLevel, 97);
    if (with_flag) {
      EXPECT_TRUE(fx.errmsgs.empty());
    } else {
      ASSERT_EQ(fx.errmsgs.size(), 1u);
      EXPECT_EQ(fx.errmsgs[0].row, 2);
      EXPECT_EQ(fx.errmsgs[0].col, 0);
      EXPECT_EQ(fx.errmsgs[0].text, "Function value was NaN");
    }
  }
}

TEST(ResidualUsr, TooLargeReportsStopAtLimMsgLarge) {
  std::vector<RowDef> rows;
  for (int i = 1; i <= 5; ++i)
    rows.push_back(free_row({{1, 0.0}}, {}, -100.0 * i));  // residual 100 i
  Fixture fx(1, rows, {0.0});
  fx.tmi().RTMAXV = 100.0;
  fx.tmi().LFEMSG = 2;
  fx.tmi().Eval_Context = 8;
  fx.tmi().LFEERR = 5;
  fx.residual();
  EXPECT_EQ(fx.tmi().Eval_Failed, 1);
  ASSERT_EQ(fx.errmsgs.size(), 2u);
  EXPECT_EQ(fx.errmsgs[0].row, 1);  // exactly RTMAXV counts as too large
  EXPECT_EQ(fx.errmsgs[0].text, "Constraint error too large = 100.00000");
  EXPECT_EQ(fx.errmsgs[1].row, 2);
  EXPECT_EQ(fx.shown(2013, 0, 0, 2, 0), 1);
  EXPECT_EQ(fx.tum().ErrMsgCount, 3);
  EXPECT_EQ(fx.tmi().StopLevel, 0);  // tolerated under LFEERR
}

TEST(ResidualUsr, NaNResidualIsNotTooLarge) {
  Fixture fx(1, {free_row({{1, 1.0}}, {})},
             {std::numeric_limits<double>::quiet_NaN()});
  fx.residual();
  EXPECT_TRUE(std::isnan(fx.f().Gres(1)));
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);
}

TEST(ResidualUsr, TooLargeResidualsAreNotJudgedWhileWritingOutput) {
  Fixture fx(3, three_rows_on_x3(), {1.0, 100.0, 1.0});
  fx.tmi().RTMAXV = 10.0;
  fx.tmi().Writing_Output = 1;
  fx.tmi().Eval_Context = 1;
  fx.residual();
  EXPECT_EQ(fx.tmi().Eval_Failed, 0);
  EXPECT_EQ(fx.tmi().StopLevel, 0);
}

// ---- one thread against four on a large model

struct ThreadRun {
  std::vector<double> fval, gres;
  std::set<int> threads;
  int eval_failed, stop;
  size_t calls;
  std::vector<evaltest::ErrMsg> errmsgs;
  int shown_flags_only;
  int announced;  // threads announced to FDEvalIni
};

ThreadRun run_values(int threads, std::set<int> flags, std::set<int> nans) {
  Fixture fx(2000, evaltest::large_rows(), evaltest::large_point(), threads);
  fx.series(true);
  fx.value_flag = std::move(flags);
  fx.value_nan = std::move(nans);
  fx.tmi().Eval_Context = 8;
  fx.tmi().LFEERR = 0;
  fx.residual();
  ThreadRun r;
  for (int i = 1; i <= fx.m(); ++i) {
    r.fval.push_back(fx.f().Fval(i));
    r.gres.push_back(fx.f().Gres(i));
  }
  for (const evaltest::Call& c : fx.calls) r.threads.insert(c.thread);
  r.eval_failed = fx.tmi().Eval_Failed;
  r.stop = fx.tmi().StopLevel;
  r.calls = fx.calls.size();
  r.announced = fx.ini_threads.empty() ? 0 : fx.ini_threads[0];
  r.errmsgs = fx.errmsgs;
  r.shown_flags_only = fx.shown(2800, 0, 0, 3, 0);
  return r;
}

TEST(ResidualUsrThreads, FourThreadsGiveTheValuesOfOne) {
  const ThreadRun one = run_values(1, {}, {});
  const ThreadRun four = run_values(4, {}, {});
  // Dynamic chunks: every call on a thread of the team, not every thread
  // necessarily busy.
  EXPECT_EQ(one.threads, (std::set<int>{0}));
  EXPECT_EQ(one.announced, 1);
  EXPECT_EQ(four.announced, 4);
  EXPECT_LE(*four.threads.rbegin(), 3);
  EXPECT_EQ(one.eval_failed, 0);
  EXPECT_EQ(four.eval_failed, 0);
  EXPECT_EQ(one.fval, four.fval);  // bit for bit
  EXPECT_EQ(one.gres, four.gres);
}

TEST(ResidualUsrThreads, FailingRowsAreCountedOnOneThreadAndOnFour) {
  for (int threads : {1, 4}) {
    const ThreadRun r = run_values(threads, {5, 77, 300}, {});
    EXPECT_EQ(r.calls, 400u) << threads;
    EXPECT_EQ(r.eval_failed, 1) << threads;
    EXPECT_EQ(r.stop, 94) << threads;
    EXPECT_EQ(r.shown_flags_only, 1) << threads;
  }
}

TEST(ResidualUsrThreads, NaNRowsAreReportedOnOneThreadAndOnFour) {
  for (int threads : {1, 4}) {
    const ThreadRun r = run_values(threads, {}, {10, 200});
    EXPECT_EQ(r.eval_failed, 1) << threads;
    ASSERT_EQ(r.errmsgs.size(), 2u) << threads;
    EXPECT_EQ(r.errmsgs[0].row, 10);
    EXPECT_EQ(r.errmsgs[1].row, 200);
    EXPECT_EQ(r.errmsgs[1].text, "Function value was NaN");
  }
  // A threaded series counts every NaN; one thread only notes that there
  // was one.
  Fixture fx1(2000, evaltest::large_rows(), evaltest::large_point(), 1);
  fx1.value_nan = {10, 200};
  fx1.tmi().LFEERR = 0;
  fx1.residual();
  EXPECT_EQ(fx1.shown(2800, 0, 0, 0, 1), 1);
  Fixture fx4(2000, evaltest::large_rows(), evaltest::large_point(), 4);
  fx4.value_nan = {10, 200};
  fx4.tmi().LFEERR = 0;
  fx4.residual();
  EXPECT_EQ(fx4.shown(2800, 0, 0, 0, 2), 1);
}

// Threads keep about 32768 units of work each (five per nonlinear element
// for values, ten per element for derivatives) and at least eight rows.
struct WorkCase {
  int rows, per_row;
  int value_threads, deriv_threads;
};

class ThreadCount : public ::testing::TestWithParam<WorkCase> {};

TEST_P(ThreadCount, FollowsTheWorkOfTheSeries) {
  const WorkCase& c = GetParam();
  Fixture fx(2000, evaltest::large_rows(c.rows, c.per_row),
             evaltest::large_point(), 4);
  fx.series(true);
  int32_t nlnz = 0, linnz = 0;
  std::vector<int32_t> rows = fx.all();
  talvex::IView v;
  v.set(rows.data(), c.rows);
  talvex::residual_usr(fx.tmi(), v, c.rows, 1, &nlnz, &linnz);
  fx.deriv();
  EXPECT_EQ(nlnz, c.rows * c.per_row);
  EXPECT_EQ(linnz, c.rows * 4);
  ASSERT_EQ(fx.ini_threads.size(), 2u);
  EXPECT_EQ(fx.ini_threads[0], c.value_threads);
  EXPECT_EQ(fx.ini_threads[1], c.deriv_threads);
  std::set<int> deriv_threads;
  for (const evaltest::Call& call : fx.calls)
    if (call.mode == 2) deriv_threads.insert(call.thread);
  EXPECT_EQ(static_cast<int>(deriv_threads.size()), c.deriv_threads);
}

INSTANTIATE_TEST_SUITE_P(Work, ThreadCount,
                         ::testing::Values(WorkCase{400, 70, 4, 4},
                                           WorkCase{200, 70, 2, 4},
                                           WorkCase{16, 1000, 2, 2},
                                           WorkCase{7, 1800, 1, 1},
                                           WorkCase{100, 20, 1, 1}));

// ---- slack adjustment

struct SlackCase {
  const char* name;
  double gres, slack, lo, up;
  double gres_after, slack_after;
};

class SlackAdjust : public ::testing::TestWithParam<SlackCase> {};

TEST_P(SlackAdjust, SlackTakesWhatItsBoundsAllow) {
  const SlackCase& c = GetParam();
  std::vector<RowDef> rows(1);
  rows[0].linear = {{1, 1.0}};
  rows[0].slack_lo = c.lo;
  rows[0].slack_hi = c.up;
  Fixture fx(1, rows, {0.0});
  fx.f().Gres(1) = c.gres;
  fx.f().Xusr(2) = c.slack;
  std::vector<int32_t> list{1};
  talvex::IView v;
  v.set(list.data(), 1);
  talvex::adjustslack_usr(fx.tmi(), v, 1);
  EXPECT_EQ(fx.f().Gres(1), c.gres_after);
  EXPECT_EQ(fx.f().Xusr(2), c.slack_after);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SlackAdjust,
    ::testing::Values(SlackCase{"Inside", 3.0, 1.0, -10.0, 10.0, 0.0, -2.0},
                      SlackCase{"AboveUpper", -5.0, 1.0, -10.0, 2.0, -4.0, 2.0},
                      SlackCase{"BelowLower", 5.0, 0.0, -1.0, 1.0, 4.0, -1.0},
                      SlackCase{"EqualityRow", 2.5, 0.0, 0.0, 0.0, 2.5, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
