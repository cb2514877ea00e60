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

}  // namespace
