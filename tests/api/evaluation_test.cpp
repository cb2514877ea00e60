// What a host sees of the evaluation at its initial point: the FDEval
// series with FDEvalIni/FDEvalEnd, the first log line and Progress, the
// reactions to failing rows, on one thread and on four, in both calling
// conventions and both index bases.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "callbacks/host_log.h"
#include "host/test_host.h"
#include "messages/messages.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

// The nonblank lines of numbered message `number` as the catalogue writes
// them for a user model with `num_hess` Hessian elements.
std::vector<std::string> numbered_lines(int number, int i1 = 0, int i2 = 0,
                                        int num_hess = 0) {
  cbtest::Root root;
  root->TUM->NumHess = num_hess;
  talvex::tvnmsg(*root, number, 0.0, 0.0, i1, i2, true, true);
  std::vector<std::string> out;
  for (std::string l : root.log.doc_lines()) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// True when `want` appears as consecutive nonblank lines of `lines`.
bool contains(const std::vector<std::string>& lines,
              const std::vector<std::string>& want) {
  std::vector<std::string> have;
  for (const std::string& l : lines)
    if (!l.empty()) have.push_back(l);
  if (want.empty() || want.size() > have.size()) return false;
  for (size_t k = 0; k + want.size() <= have.size(); ++k)
    if (std::equal(want.begin(), want.end(), have.begin() + k)) return true;
  return false;
}

using tvtest::contains;

// 400 equality rows over 2000 columns, enough work for four threads: row i
// (0-based) is the sum of w x(c)^2 over 70 columns in 1..1800 plus four
// linear terms in 1801..2000. Every fifth column is 0 at the initial point,
// and the host writes only nonzero derivatives.
int nl_col(int i, int j) { return 1 + (i * 131 + j * 29) % 1800; }
int lin_col(int i, int j) { return 1801 + (i + 50 * j) % 200; }
double weight(int i, int j) { return 1.0 + (i + j) % 3; }

Model large_model(int base) {
  constexpr int n = 2000, m = 400;
  Model md;
  md.num_var = n;
  md.num_con = m;
  for (int c = 1; c <= n; ++c) {
    md.lower.push_back(-10.0);
    md.upper.push_back(10.0);
    md.initial.push_back(c % 5 == 0 ? 0.0 : 0.5 + 0.25 * (c % 7));
    md.var_status.push_back(0);
  }
  for (int i = 0; i < m; ++i) {
    md.row_type.push_back(0);
    md.rhs.push_back(0.25 * (i % 9));
    md.row_status.push_back(0);
  }
  // Column-wise elements, rows in increasing order within a column.
  std::vector<std::vector<std::pair<int, double>>> cols(n + 1);
  std::vector<std::vector<int>> nl(n + 1);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < 70; ++j) cols[nl_col(i, j)].push_back({i, -1.0});
    for (int j = 0; j < 4; ++j)
      cols[lin_col(i, j)].push_back({i, 1.0 + 0.5 * j});
  }
  for (int c = 1; c <= n; ++c) {
    md.col_start.push_back(base + static_cast<int>(md.row_index.size()));
    for (const auto& [i, v] : cols[c]) {
      md.row_index.push_back(base + i);
      md.value.push_back(v < 0.0 ? 0.0 : v);
      md.nl_flag.push_back(v < 0.0 ? 1 : 0);
    }
  }
  md.col_start.push_back(base + static_cast<int>(md.row_index.size()));
  md.g = [base](int row, const double* x) {
    const int i = row - base;
    double s = 0.0;
    for (int j = 0; j < 70; ++j) {
      const double xc = x[nl_col(i, j) - 1];
      s += weight(i, j) * xc * xc;
    }
    return s;
  };
  md.jac = [base](int row, const double* x, const int*, int, double* jac) {
    const int i = row - base;
    for (int j = 0; j < 70; ++j) {
      const int c = nl_col(i, j);
      const double d = 2.0 * weight(i, j) * x[c - 1];
      if (d != 0.0) jac[c - 1] = d;
    }
  };
  return md;
}

// The shared two-variable model with its second row an equality
// x1^2 + x2 = 0, so that the input point keeps a residual.
Model equality_nlp(int base) {
  Model m = tvtest::small_nlp(base);
  m.row_type = {1, 0};
  return m;
}

void set_threads(TestHost& h, int threads) {
  TVIDEF_ThreadS(h.cv(), threads);
  TVIDEF_ThreadF(h.cv(), threads);
  TVIDEF_ThreadC(h.cv(), threads);
}

// ---- the first log line and Progress

struct EvalHostCase {
  Conv conv;
  int base;
};

class InputPoint : public ::testing::TestWithParam<EvalHostCase> {};

TEST_P(InputPoint, LogLineAndProgressShowTheResidualSum) {
  const EvalHostCase& c = GetParam();
  TestHost h(c.conv, c.base);
  h.set_model(equality_nlp(c.base));
  enable_evaluation(h, true);
  // No iterations: the presolve stops the run at once and the output
  // evaluates the rows again at the input point.
  TVIDEF_ItLim(h.cv(), 0);
  h.solve();
  // Row 2 is x1^2 + x2 = 0 at x = (1, 1); row 1's residual goes into its
  // slack.
  const std::string line =
      "       0   0          2.0000000000E+00 (Input point)";
  EXPECT_TRUE(contains(h.doc, {line}));
  EXPECT_TRUE(contains(h.screen, {line}));
  ASSERT_EQ(h.eval.progress.size(), 1u);
  const tvtest::ProgressCall& p = h.eval.progress[0];
  EXPECT_EQ(p.ints, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(p.reals, (std::vector<double>{2.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(p.x, (std::vector<double>{1.0, 1.0}));
  // Both series are bracketed; only the nonlinear row goes to the host. The
  // output evaluates the same two series again.
  ASSERT_EQ(h.eval.ini.size(), 4u);
  EXPECT_EQ(h.eval.ini[0].rows, (std::vector<int>{c.base + 1}));
  for (size_t k = 0; k < h.eval.ini.size(); ++k)
    EXPECT_EQ(h.eval.ini[k].mode, k % 2 == 0 ? 1 : 2) << k;
  EXPECT_EQ(h.eval.ini[1].num_threads, 1);
  EXPECT_EQ(h.eval.end_calls, 4);
  EXPECT_EQ(h.eval.rows(1), (std::vector<int>(2, c.base + 1)));
  EXPECT_EQ(h.eval.rows(2), (std::vector<int>(2, c.base + 1)));
  ASSERT_EQ(h.eval.fdeval.size(), 4u);
  EXPECT_EQ(h.eval.fdeval[1].cols, (std::vector<int>{c.base}));
  EXPECT_EQ(h.eval.fdeval[1].num_jac, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, InputPoint,
    ::testing::Values(EvalHostCase{Conv::C, 0}, EvalHostCase{Conv::C, 1},
                      EvalHostCase{Conv::Fortran, 0},
                      EvalHostCase{Conv::Fortran, 1}),
    [](const auto& info) {
      return std::string(info.param.conv == Conv::C ? "C" : "Fortran") +
             "Base" + std::to_string(info.param.base);
    });

// The model summary (3200) and, with the Hessian of the Lagrangian in use,
// its summary (3201) in the same hand-over.
class HessianSummary : public ::testing::TestWithParam<bool> {};

TEST_P(HessianSummary, FollowsTheModelSummaryOnlyWithTheHessian) {
  const bool with_hessian = GetParam();
  TestHost h(Conv::C, 1);
  h.set_model(tvtest::small_nlp(1));
  enable_evaluation(h, false);
  if (with_hessian) {
    enable_hessian(h, true);
    h.hessian.size = 1;  // d2/dx1^2 of row 2
    h.hessian.rows = {1};
    h.hessian.cols = {1};
  }
  TVIDEF_ItLim(h.cv(), 0);
  h.solve();
  // Group the documentation lines by Message call.
  size_t at = 0;
  int groups = 0;
  for (const tvtest::MessageCall& mc : h.message_calls) {
    const size_t d = static_cast<size_t>(std::max(mc.doc, 0));
    std::vector<std::string> group(h.doc.begin() + static_cast<long>(at),
                                   h.doc.begin() + static_cast<long>(at + d));
    at += d;
    if (!contains(group, "The user model has")) continue;
    ++groups;
    EXPECT_EQ(contains(group, numbered_lines(3201, 1, 1, 1)), with_hessian);
  }
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(contains(h.doc, "The Hessian of the Lagrangian"), with_hessian);
  // No iterations: the presolve stops the run after the input point.
  EXPECT_EQ(h.eval.progress.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OnOff, HessianSummary, ::testing::Bool());

// ---- failing rows at the initial point, one thread and four

struct FaultCase {
  const char* name;
  int threads;
  std::set<int> value_flag, value_nan, deriv_flag, deriv_nan;
  int message;
  bool derivatives_called;
};

class InitialFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InitialFaults, StopTheInputWithTheInitialPointMessage) {
  const FaultCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 0);
    h.set_model(large_model(0));
    enable_evaluation(h, true);
    set_threads(h, c.threads);
    h.eval.value_flag = c.value_flag;
    h.eval.value_nan = c.value_nan;
    h.eval.deriv_flag = c.deriv_flag;
    h.eval.deriv_nan = c.deriv_nan;
    const int rc = h.solve();
    EXPECT_EQ(rc, 400);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_TRUE(contains(h.screen, numbered_lines(c.message)));
    EXPECT_EQ(h.eval.rows(1).size(), 400u);  // every row's value is asked for
    EXPECT_EQ(!h.eval.rows(2).empty(), c.derivatives_called);
    EXPECT_TRUE(h.eval.progress.empty());
    EXPECT_FALSE(contains(h.doc, "(Input point)"));
    // The series runs on the threads announced to FDEvalIni (values take
    // dynamic chunks, so not every thread need get one).
    const int expect_threads = std::min(c.threads, omp_get_max_threads());
    ASSERT_FALSE(h.eval.ini.empty());
    EXPECT_EQ(h.eval.ini[0].num_threads, expect_threads);
    EXPECT_LT(*h.eval.threads().rbegin(), expect_threads);
    EXPECT_EQ(h.eval.same_number_at_once, 0);
    if (c.derivatives_called) {
      EXPECT_EQ(h.eval.ini.back().num_threads, expect_threads);
      EXPECT_EQ(static_cast<int>(h.eval.threads().size()), expect_threads);
      // Derivatives: thread t evaluates the t-th contiguous block of the
      // listed rows, in order.
      std::vector<std::vector<int>> by_thread(expect_threads);
      for (const tvtest::FDEvalCall& call : h.eval.fdeval)
        if (call.mode == 2) by_thread[call.thread].push_back(call.row);
      const std::vector<int> listed = h.eval.rows(2);
      std::vector<int> sorted = listed;
      std::sort(sorted.begin(), sorted.end());
      std::vector<int> joined;
      for (const std::vector<int>& rows : by_thread) {
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        joined.insert(joined.end(), rows.begin(), rows.end());
      }
      EXPECT_EQ(joined, sorted);
    }
    // A NaN value is reported on its row, in the host's numbering.
    std::vector<int> reported;
    for (const tvtest::ErrMsgCall& e : h.errmsgs)
      if (e.text == "Function value was NaN") reported.push_back(e.row);
    EXPECT_EQ(reported,
              std::vector<int>(c.value_nan.begin(), c.value_nan.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, InitialFaults,
    ::testing::Values(
        FaultCase{"FlagsOneThread", 1, {5, 77, 300}, {}, {}, {}, 2811, false},
        FaultCase{"FlagsFourThreads", 4, {5, 77, 300}, {}, {}, {}, 2811, false},
        FaultCase{"NaNOneThread", 1, {}, {10, 200}, {}, {}, 2811, false},
        FaultCase{"NaNFourThreads", 4, {}, {10, 200}, {}, {}, 2811, false},
        FaultCase{"DerivFlagOneThread", 1, {}, {}, {123}, {}, 2812, true},
        FaultCase{"DerivFlagFourThreads", 4, {}, {}, {123}, {}, 2812, true},
        FaultCase{"DerivNaNOneThread", 1, {}, {}, {}, {42}, 2016, true},
        FaultCase{"DerivNaNFourThreads", 4, {}, {}, {}, {42}, 2016, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialPointThreads, FourThreadsGiveTheInputPointOfOne) {
  std::vector<double> sums;
  for (int threads : {1, 4}) {
    TestHost h(Conv::C, 1);
    h.set_model(large_model(1));
    enable_evaluation(h, false);
    set_threads(h, threads);
    TVIDEF_ItLim(h.cv(), 0);
    h.solve();
    // The presolve stops the run after the input point (no iterations).
    ASSERT_EQ(h.eval.progress.size(), 1u) << threads;
    sums.push_back(h.eval.progress[0].reals[0]);
    // 400 calls at the input point and as many at the setup's first point.
    EXPECT_EQ(h.eval.rows(1).size(), 800u);
    EXPECT_EQ(h.eval.rows(2).size(), 800u);
    for (const tvtest::FDEvalCall& call : h.eval.fdeval)
      EXPECT_TRUE(call.clean) << "row " << call.row;
  }
  EXPECT_GT(sums[0], 0.0);
  EXPECT_EQ(sums[0], sums[1]);  // bit for bit
}

}  // namespace

// ---- failing evaluation callbacks

struct CallbackFailure {
  const char* name;
  tvtest::Cb cb;
  int call;     // the failing call
  int threads;  // evaluation threads
  int message;  // the numbered message of the failure
};

class FailingCallback : public ::testing::TestWithParam<CallbackFailure> {};

// A failing callback ends the solve with -result as its return code and its
// message, in both conventions; the host's Message takes its own unnamed
// critical section (a failing FDEval is reported from the evaluation
// threads, and must not hold one of the library's then).
TEST_P(FailingCallback, EndsTheSolveWithMinusItsResult) {
  const CallbackFailure& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 1);
    h.set_model(large_model(1));
    enable_evaluation(h, true);
    set_threads(h, c.threads);
    h.message_in_critical = true;
    h.fail(c.cb, c.call, 7);
    const int rc = h.solve();
    EXPECT_EQ(rc, -7) << c.name;
    EXPECT_TRUE(contains(h.screen, numbered_lines(c.message, 7))) << c.name;
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_TRUE(h.eval.progress.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, FailingCallback,
    ::testing::Values(
        CallbackFailure{"FDEvalOneThread", tvtest::Cb::FDEval, 5, 1, 4003},
        CallbackFailure{"FDEvalFourThreads", tvtest::Cb::FDEval, 5, 4, 4003},
        CallbackFailure{"FDEvalDerivatives", tvtest::Cb::FDEval, 450, 4, 4003},
        CallbackFailure{"FDEvalIni", tvtest::Cb::FDEvalIni, 1, 4, 4004},
        CallbackFailure{"FDEvalEnd", tvtest::Cb::FDEvalEnd, 1, 1, 4006}),
    [](const auto& info) { return std::string(info.param.name); });
