// The time limit through a replaced run clock: every evaluation of the model
// advances the clock by 10 ms, so the limit passes at a known evaluation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "host/test_host.h"
#include "talvex.h"
#include "tveai/tveai.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

constexpr int kVars = 20;
constexpr double kSecondsPerEvaluation = 0.010;

void clock_ticks(void* data, int32_t& count, int32_t& rate, int32_t& max) {
  count = 10 * static_cast<std::atomic<int>*>(data)->load();
  rate = 1000;
  max = INT32_MAX;
}

// min sum (x_j^2 - 1)^2 from near the local minimum x = 1: after the last
// iteration the optimality test samples every direction for negative
// curvature (one gradient each) and finds none.
tvtest::Model wells(std::atomic<int>& evaluations) {
  tvtest::Model m;
  m.num_var = kVars;
  m.num_con = 1;
  m.lower.assign(kVars, -10.0);
  m.upper.assign(kVars, 10.0);
  m.initial.assign(kVars, 1.2);
  m.var_status.assign(kVars, 0);
  m.row_type = {3};
  m.rhs = {0.0};
  m.row_status = {0};
  for (int j = 0; j < kVars; ++j) {
    m.col_start.push_back(j);
    m.row_index.push_back(0);
    m.value.push_back(0.0);
    m.nl_flag.push_back(1);
  }
  m.col_start.push_back(kVars);
  m.g = [&evaluations](int, const double* x) {
    ++evaluations;
    double s = 0.0;
    for (int j = 0; j < kVars; ++j) s += (x[j] * x[j] - 1) * (x[j] * x[j] - 1);
    return s;
  };
  m.jac = [&evaluations](int, const double* x, const int*, int, double* jac) {
    ++evaluations;
    for (int j = 0; j < kVars; ++j) jac[j] = 4.0 * x[j] * (x[j] * x[j] - 1);
  };
  return m;
}

// One solve on the evaluation clock with the time limit `limit`; returns
// the number of evaluations it made.
int solve(TestHost& h, double limit) {
  std::atomic<int> evaluations{0};
  h.set_model(wells(evaluations));
  TVIDEF_ObjCon(h.cv(), 0);
  TVIDEF_OptDir(h.cv(), -1);
  TVIDEF_ResLim(h.cv(), limit);
  talvex::tveai_with_clock(h.cv(), &clock_ticks, &evaluations);
  return evaluations.load();
}

}  // namespace

// A limit that passes late in the run, where the optimality test samples
// for negative curvature: the run ends a few evaluations after it with the
// time-limit message and status, not with a claim of optimality after the
// whole test.
TEST(TimeLimitApi, NegativeCurvatureSamplesStopAtTheTimeLimit) {
  TestHost free_run(Conv::C, 0);
  const int total = solve(free_run, 1e9);
  ASSERT_EQ(free_run.statuses.size(), 1u) << TestHost::joined(free_run.screen);
  EXPECT_EQ(free_run.statuses[0].solver_status, 1);
  for (int percent : {60, 75, 90}) {
    const int at = total * percent / 100;
    SCOPED_TRACE("limit at evaluation " + std::to_string(at) + " of " +
                 std::to_string(total));
    TestHost h(Conv::C, 0);
    const int made = solve(h, kSecondsPerEvaluation * at + 0.005);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_TRUE(
        tvtest::contains(h.screen, " ** The time limit has been reached."))
        << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].solver_status, 3);
    EXPECT_LE(made, at + 3);
  }
}
