// The interval check seen by a host: a derivative interval whose minimum
// exceeds its maximum is reported on its Jacobian element, and the run ends
// through the output with nothing delivered, wherever in the presolve the
// interval was asked for, and whether or not the host asked for the check
// (option LSDEBI): a reversed interval taken as given once let the presolve
// drop a row that the delivered point violated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Model;
using tvtest::TestHost;

// The small model of the test host with x1 nonlinear in both rows:
// x1^2 + x2 >= 1 (first row) and the free objective row x1^2 + x2. The
// interval evaluator answers honestly, except that the derivative
// intervals of the rows chosen by the two flags come back with their ends
// swapped, and with `value_reversed` the value interval of the first row
// comes back with its low end 1 above its high end -1.
Model crossing_model(int base, bool first_crossed, bool objective_crossed,
                     bool value_reversed = false) {
  Model m = tvtest::small_nlp(base);
  m.value[0] = 0.0;
  m.nl_flag[0] = 1;
  m.g = [](int, const double* x) { return x[0] * x[0]; };
  m.jac = [](int, const double* x, const int*, int, double* jac) {
    jac[0] = 2.0 * x[0];
  };
  const bool crossed[2] = {first_crossed, objective_crossed};
  m.interval = [base, crossed, value_reversed](
                   int row, int mode, const double* lo, const double* hi,
                   const int*, int, double* g_lo, double* g_hi, double* jac_lo,
                   double* jac_hi) {
    const double a = lo[0], b = hi[0];
    if (mode == 1) {
      *g_lo = a <= 0.0 && b >= 0.0 ? 0.0 : std::min(a * a, b * b);
      *g_hi = std::max(a * a, b * b);
      if (value_reversed && row == base) {
        *g_lo = 1.0;
        *g_hi = -1.0;
      }
      return;
    }
    jac_lo[0] = 2.0 * a;
    jac_hi[0] = 2.0 * b;
    if (crossed[row - base]) std::swap(jac_lo[0], jac_hi[0]);
  };
  return m;
}

// Solves the host's run and expects the check's end: one ErrMsg report on
// the row and column given (the column one below the base for a row
// report), no internal error, Status(13, 13), no Solution, return 400.
void expect_ended_by_the_check(TestHost& h, int row, int col,
                               const std::string& text) {
  EXPECT_EQ(h.solve(), 400);
  ASSERT_EQ(h.errmsgs.size(), 1u);
  EXPECT_EQ(h.errmsgs[0].row, row);
  EXPECT_EQ(h.errmsgs[0].col, col);
  EXPECT_EQ(h.errmsgs[0].text, text);
  EXPECT_FALSE(tvtest::contains(h.screen, "Fatal System Error"));
  EXPECT_TRUE(h.solutions.empty());
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 13);
  EXPECT_EQ(h.statuses[0].solver_status, 13);
}

// The objective row's intervals are asked for while the presolve records
// the free rows, before its work loop; the first row's inside the loop.
TEST(IntervalCheck, CrossedDerivativeIntervalEndsTheRunWithNothingDelivered) {
  struct Case {
    const char* name;
    bool first_crossed, objective_crossed;
    int reported_row;  // 0 first, 1 objective
  };
  const Case cases[] = {
      {"objective row, recorded before the work loop", false, true, 1},
      {"first row, in the work loop", true, false, 0},
  };
  for (const Case& c : cases) {
    for (const int debug : {1, 0}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(std::string(c.name) + " LSDEBI " + std::to_string(debug) +
                     " " + tvtest::describe(s));
        TestHost h(s.conv, s.base);
        h.set_model(
            crossing_model(s.base, c.first_crossed, c.objective_crossed));
        TVIDEF_ObjCon(h.cv(), s.base + 1);
        TVIDEF_OptDir(h.cv(), -1);  // minimise
        h.enable(Cb::FDInterval);
        h.set_options({{"LSDEBI", 0.0, 0, debug}});
        expect_ended_by_the_check(h, s.base + c.reported_row, s.base,
                                  "Interval evaluation error: minimum "
                                  "derivativee value exceeds maximum value");
      }
    }
  }
}

// A reversed value interval of the first row, met in the work loop, ends
// the run as a crossed derivative interval does, whatever the presolve's
// trace level (at 5 every pass opens with a check of the bound types, which
// meets the stop first) and whatever LSDEBI says.
TEST(IntervalCheck, ReversedValueIntervalEndsTheRunAtEveryTraceLevel) {
  for (const int lotria : {3, 5}) {
    for (const int debug : {1, 0}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE("LOTRIA " + std::to_string(lotria) + " LSDEBI " +
                     std::to_string(debug) + " " + tvtest::describe(s));
        TestHost h(s.conv, s.base);
        h.set_model(crossing_model(s.base, false, false, true));
        TVIDEF_ObjCon(h.cv(), s.base + 1);
        TVIDEF_OptDir(h.cv(), -1);  // minimise
        h.enable(Cb::FDInterval);
        h.set_options({{"LSDEBI", 0.0, 0, debug},
                       {"LOTRIA", static_cast<double>(lotria), lotria, 0}});
        expect_ended_by_the_check(h, s.base, s.base - 1,
                                  "Interval evaluation error: minimum "
                                  "function value exceeds maximum function "
                                  "value");
      }
    }
  }
}

// The first row's value interval (or, with `derivative`, its derivative
// interval) answered as [lo, hi] whatever the box; every other answer is
// honest. The model is crossing_model's.
Model answering_model(int base, bool derivative, double lo, double hi) {
  Model m = crossing_model(base, false, false);
  m.interval = [base, derivative, lo, hi](int row, int mode, const double* x_lo,
                                          const double* x_hi, const int*, int,
                                          double* g_lo, double* g_hi,
                                          double* jac_lo, double* jac_hi) {
    const double a = x_lo[0], b = x_hi[0];
    if (mode == 1) {
      *g_lo = a <= 0.0 && b >= 0.0 ? 0.0 : std::min(a * a, b * b);
      *g_hi = std::max(a * a, b * b);
      if (!derivative && row == base) {
        *g_lo = lo;
        *g_hi = hi;
      }
      return;
    }
    jac_lo[0] = 2.0 * a;
    jac_hi[0] = 2.0 * b;
    if (derivative && row == base) {
      jac_lo[0] = lo;
      jac_hi[0] = hi;
    }
  };
  return m;
}

// Without LSDEBI a pair whose low end exceeds its high end is refused
// unless its low end is at or below -infinity or its high end at or above
// +infinity (1e15): such an end means no bound on its side. An end beyond
// the infinity on the other side is a bound like any other. With LSDEBI
// every such pair is refused.
TEST(IntervalCheck, ReversedPairIsRefusedUnlessAnEndMeansNoBoundOnItsSide) {
  struct Case {
    double lo, hi;
    bool refused_without_option;
  };
  const Case cases[] = {
      {5.0, -1e15, true},  {5.0, -6e29, true},    {1e15, 3.0, true},
      {2e15, 5.0, true},   {1e16, -1e16, true},   {-1e15, -6e29, false},
      {1e16, 1e15, false}, {-1e15, -2e15, false},
  };
  for (const Case& c : cases) {
    for (const bool derivative : {false, true}) {
      for (const int debug : {0, 1}) {
        for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
          SCOPED_TRACE("[" + std::to_string(c.lo) + ", " +
                       std::to_string(c.hi) + "] " +
                       (derivative ? "derivative" : "value") + " LSDEBI " +
                       std::to_string(debug) + " " + tvtest::describe(s));
          TestHost h(s.conv, s.base);
          h.set_model(answering_model(s.base, derivative, c.lo, c.hi));
          TVIDEF_ObjCon(h.cv(), s.base + 1);
          TVIDEF_OptDir(h.cv(), -1);  // minimise
          h.enable(Cb::FDInterval);
          h.set_options({{"LSDEBI", 0.0, 0, debug}});
          if (c.refused_without_option || debug == 1) {
            expect_ended_by_the_check(
                h, s.base, derivative ? s.base : s.base - 1,
                derivative ? "Interval evaluation error: minimum derivativee "
                             "value exceeds maximum value"
                           : "Interval evaluation error: minimum function "
                             "value exceeds maximum function value");
            continue;
          }
          // Taken as given.
          EXPECT_EQ(h.solve(), 0);
          for (const tvtest::ErrMsgCall& e : h.errmsgs)
            EXPECT_EQ(e.text.find("Interval evaluation error"),
                      std::string::npos);
          ASSERT_EQ(h.statuses.size(), 1u);
          // The row's nonlinear part at most -6e29 (or -2e15): row 1,
          // x1^2 + x2 >= 1 with x2 <= 10, cannot hold.
          if (!derivative && c.lo <= -1e15) {
            EXPECT_EQ(h.statuses[0].model_status, 4);
          }
        }
      }
    }
  }
}

}  // namespace
