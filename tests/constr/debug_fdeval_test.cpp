// The derivative debugger through its header: when the derivative series
// calls it, a jump told from a wrong derivative, the limit on reports, the
// linear coefficients of rows whose values include them, and the point left
// as it was found after an evaluation error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constr/constr.h"
#include "eval_fixture.h"
#include "host/test_host.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::free_row;

using tvtest::contains;

std::vector<std::string> texts(const Fixture& fx) {
  std::vector<std::string> out;
  for (const evaltest::ErrMsg& e : fx.errmsgs) {
    std::string t = e.text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
  }
  return out;
}

void debug(Fixture& fx) {
  std::vector<int32_t> rows = fx.all();
  talvex::IView list;
  list.set(rows.data(), static_cast<int32_t>(rows.size()));
  talvex::debug_fdeval(fx.tmi(), list, static_cast<int32_t>(rows.size()));
  talvex::tvnout(fx.tmi());
}

// ---- when the derivative series calls the debugger

struct Schedule {
  int lkdebg, iteration, in_presolve;
  bool runs;
  int after;  // LKDEBG afterwards
};

class DebuggerSchedule : public ::testing::TestWithParam<Schedule> {};

TEST_P(DebuggerSchedule, RunsAtTheIterationsTheOptionNames) {
  const Schedule& s = GetParam();
  Fixture fx(2, {free_row({}, {{1, 1.0}}), free_row({}, {{2, 2.0}})},
             {3.0, 1.0});
  fx.tmi().LKDEBG = s.lkdebg;
  fx.tmi().IterCount = s.iteration;
  fx.tmi().In_Presolve = s.in_presolve;
  fx.deriv();
  talvex::tvnout(fx.tmi());
  EXPECT_EQ(contains(fx.doc, "Calling the Function and Derivative Debugger"),
            s.runs);
  EXPECT_EQ(contains(fx.doc, "FDEval debugger did not find any errors."),
            s.runs);
  EXPECT_EQ(fx.tmi().LKDEBG, s.after);
  EXPECT_EQ(fx.tmi().StopLevel, 0);
  EXPECT_TRUE(fx.errmsgs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, DebuggerSchedule,
    ::testing::Values(Schedule{-1, 0, 0, true, 0}, Schedule{-1, 4, 0, true, 0},
                      Schedule{1, 0, 0, true, 1}, Schedule{1, 3, 0, true, 1},
                      Schedule{2, 0, 0, false, 2}, Schedule{5, 0, 0, false, 5},
                      Schedule{5, 10, 0, true, 5}, Schedule{5, 7, 0, false, 5},
                      Schedule{1, 0, 1, false, 1},
                      Schedule{0, 0, 0, false, 0}));

// The next series hands the host a clean dense row again.
TEST(Debugger, DenseRowIsZeroAgainAfterwards) {
  Fixture fx(2, {free_row({}, {{1, 1.0}}), free_row({}, {{2, 2.0}})},
             {3.0, 1.0});
  fx.tmi().LKDEBG = 1;
  fx.deriv();
  EXPECT_EQ(fx.f().JacR(1), 0.0);
  EXPECT_EQ(fx.f().JacR(2), 0.0);
  fx.tmi().LKDEBG = 0;
  fx.calls.clear();
  fx.deriv();
  ASSERT_EQ(fx.rows_called(2).size(), 2u);
  for (const evaltest::Call& c : fx.calls) EXPECT_TRUE(c.clean);
}

// ---- findings

// A jump within the detailed test's interval is a discontinuity of the
// function, not a wrong derivative.
TEST(Debugger, JumpIsReportedAsDiscontinuity) {
  Fixture fx(1, {free_row({}, {{1, 1.0}})}, {3.0});
  fx.hook = [](int, int mode, const double* x, double* g, double* jac, int*) {
    if (mode == 1) *g = x[0] + (x[0] > 3.0 + 1e-8 ? 1.0 : 0.0);
    if (mode == 2) jac[0] = 1.0;
  };
  debug(fx);
  EXPECT_EQ(texts(fx),
            (std::vector<std::string>{"The function is not continuous."}));
  EXPECT_TRUE(contains(fx.doc,
                       "Continuity test for variable       1 in "
                       "constraint       1"));
  EXPECT_GT(fx.shown(1100), 0);
  EXPECT_FALSE(contains(fx.doc, "may be wrong"));
  EXPECT_EQ(fx.tmi().StopLevel, 95);
  EXPECT_EQ(fx.tmi().IntStat, 10);
}

// With LFDERR 1 the second error ends the testing: message 2802, and the
// third wrong derivative is never looked at.
TEST(Debugger, StopsTestingAfterTooManyErrors) {
  Fixture fx(3,
             {free_row({}, {{1, 1.0}}), free_row({}, {{2, 1.0}}),
              free_row({}, {{3, 1.0}})},
             {3.0, 3.0, 3.0});
  fx.hook = [](int row, int mode, const double* x, double*, double* jac, int*) {
    if (mode == 2) jac[row - 1] = 3.0 * x[row - 1];
  };
  fx.tmi().LFDERR = 1;
  debug(fx);
  ASSERT_EQ(fx.errmsgs.size(), 2u);
  EXPECT_EQ(fx.errmsgs[1].row, 2);
  EXPECT_EQ(texts(fx)[1].rfind("Derivative Error: Computed = 9.000000", 0), 0u);
  EXPECT_EQ(fx.shown(2802), 1);
  EXPECT_EQ(fx.shown(2801), 1);
  EXPECT_EQ(fx.rows_called(2), (std::vector<int>{1, 2}));
}

// Values that include the linear terms must return the linear coefficients
// as derivatives; in phase 2 the stop names a point.
TEST(Debugger, LinearCoefficientChecked) {
  Fixture fx(2, {free_row({{2, 2.0}}, {{1, 1.0}})}, {3.0, 1.0});
  fx.tmi().FVINCLIN = 1;
  fx.tmi().Opt_Phase = 2;
  fx.hook = [](int, int mode, const double* x, double* g, double* jac, int*) {
    if (mode == 1) *g = x[0] * x[0] + 2.0 * x[1];
    if (mode == 2) jac[1] = 2.5;
  };
  debug(fx);
  EXPECT_EQ(texts(fx), (std::vector<std::string>{
                           "Constraint linear, but derivative was not the "
                           "linear coefficient."}));
  EXPECT_EQ(fx.errmsgs[0].col, 2);
  EXPECT_EQ(fx.tmi().StopLevel, 95);
  EXPECT_EQ(fx.tmi().IntStat, 11);
}

// An evaluation error while a variable is perturbed ends the debugger with
// message 2805; the perturbed variable, and the variables moved by the
// dependency test, are put back.
TEST(Debugger, EvaluationErrorLeavesThePointAsFound) {
  for (int failing_call : {2, 4, 5}) {
    SCOPED_TRACE(failing_call);
    Fixture fx(3, {free_row({}, {{1, 1.0}})}, {3.0, 1.0, -2.0});
    int calls = 0;
    // Value calls: 1 the point, 2 the one-sided step, 3.. the detailed
    // test when the derivative is wrong, else the dependency test.
    fx.hook = [&calls, failing_call](int, int mode, const double* x, double* g,
                                     double* jac, int* err) {
      if (mode == 1) {
        *g = x[0] * x[0] + (failing_call == 5 ? x[1] : 0.0);
        if (++calls == failing_call) *err = 1;
      }
      if (mode == 2) jac[0] = failing_call == 4 ? 7.0 : 2.0 * x[0];
    };
    debug(fx);
    EXPECT_EQ(fx.f().Xusr(1), 3.0);
    EXPECT_EQ(fx.f().Xusr(2), 1.0);
    EXPECT_EQ(fx.f().Xusr(3), -2.0);
    EXPECT_EQ(fx.shown(2805), 1);
    EXPECT_EQ(fx.tmi().StopLevel, 95);
    EXPECT_EQ(fx.tmi().IntStat, 10);
  }
}

// A model marked discontinuous, or a series that ignores errors, is not
// tested at all.
TEST(Debugger, SwitchedOffByDiscontinuityOrIgnoredErrors) {
  for (int which : {0, 1}) {
    Fixture fx(1, {free_row({}, {{1, 1.0}})}, {3.0});
    if (which == 0) fx.tmi().LSDNLP = 1;
    if (which == 1) fx.tmi().IgnoreError = 1;
    fx.hook = [](int, int mode, const double*, double*, double* jac, int*) {
      if (mode == 2) jac[0] = 100.0;
    };
    debug(fx);
    EXPECT_TRUE(fx.calls.empty());
    EXPECT_TRUE(contains(fx.doc, which == 0 ? "Aborting the Function"
                                            : "Skipping the Function"));
    EXPECT_EQ(fx.tmi().StopLevel, 0);
  }
}

}  // namespace
