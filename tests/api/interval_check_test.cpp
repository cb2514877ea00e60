// The interval check seen by a host: a derivative interval whose minimum
// exceeds its maximum is reported on its Jacobian element, and the run ends
// through the output with nothing delivered, wherever in the presolve the
// interval was asked for.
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

// x1^2 + x2 >= 1 (first row) and the free objective row (x1 - 0.5)^2 + 2 x2,
// minimised,
// x1, x2 in [-10, 10] from 1; x1 is the nonlinear column of both rows. The
// interval evaluator answers honestly, except that the derivative
// intervals of the rows chosen by the two flags come back with their ends
// swapped.
Model crossing_model(int base, bool first_crossed, bool objective_crossed) {
  Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {-10.0, -10.0};
  m.initial = {1.0, 1.0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {1, 3};
  m.rhs = {1.0, 0.0};
  m.row_status = {0, 0};
  m.col_start = {base, base + 2, base + 4};
  m.row_index = {base, base + 1, base, base + 1};
  m.value = {0.0, 0.0, 1.0, 2.0};
  m.nl_flag = {1, 1, 0, 0};
  const double shift[2] = {0.0, 0.5};
  m.g = [base, shift](int row, const double* x) {
    const double d = x[0] - shift[row - base];
    return d * d;
  };
  m.jac = [base, shift](int row, const double* x, const int*, int,
                        double* jac) {
    jac[0] = 2.0 * (x[0] - shift[row - base]);
  };
  const bool crossed[2] = {first_crossed, objective_crossed};
  m.interval = [base, shift, crossed](int row, int mode, const double* lo,
                                      const double* hi, const int*, int,
                                      double* g_lo, double* g_hi,
                                      double* jac_lo, double* jac_hi) {
    const double a = lo[0] - shift[row - base], b = hi[0] - shift[row - base];
    if (mode == 1) {
      *g_lo = a <= 0.0 && b >= 0.0 ? 0.0 : std::min(a * a, b * b);
      *g_hi = std::max(a * a, b * b);
      return;
    }
    jac_lo[0] = 2.0 * a;
    jac_hi[0] = 2.0 * b;
    if (crossed[row - base]) std::swap(jac_lo[0], jac_hi[0]);
  };
  return m;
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
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s));
      TestHost h(s.conv, s.base);
      h.set_model(crossing_model(s.base, c.first_crossed, c.objective_crossed));
      TVIDEF_ObjCon(h.cv(), s.base + 1);
      TVIDEF_OptDir(h.cv(), -1);
      h.enable(Cb::FDInterval);
      h.set_options({{"LSDEBI", 0.0, 0, 1}});
      EXPECT_EQ(h.solve(), 400);
      ASSERT_EQ(h.errmsgs.size(), 1u);
      EXPECT_EQ(h.errmsgs[0].row, s.base + c.reported_row);
      EXPECT_EQ(h.errmsgs[0].col, s.base);
      EXPECT_EQ(h.errmsgs[0].text,
                "Interval evaluation error: minimum derivativee value exceeds "
                "maximum value");
      EXPECT_FALSE(tvtest::contains(h.screen, "Fatal System Error"));
      EXPECT_TRUE(h.solutions.empty());
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 13);
      EXPECT_EQ(h.statuses[0].solver_status, 13);
    }
  }
}

}  // namespace
