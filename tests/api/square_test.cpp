// Square systems of equations solved through TVI_Solve: the status the host
// is told, the solution it receives, and the ends of a system that cannot be
// solved or is interrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

// x^2 + y^2 = 5 and x - y = 1 on [0, 10]^2 from (x0, y0); the root in the
// box is (2, 1).
tvtest::Model circle_line(int base, double x0, double y0) {
  tvtest::Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {0.0, 0.0};
  m.initial = {x0, y0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {0, 0};
  m.rhs = {5.0, 1.0};
  m.row_status = {0, 0};
  m.col_start = {base + 0, base + 2, base + 4};
  m.row_index = {base + 0, base + 1, base + 0, base + 1};
  m.value = {0.0, 1.0, 0.0, -1.0};
  m.nl_flag = {1, 0, 1, 0};
  const int circle = base;
  m.g = [circle](int row, const double* x) {
    return row == circle ? x[0] * x[0] + x[1] * x[1] : 0.0;
  };
  m.jac = [circle](int row, const double* x, const int*, int, double* jac) {
    if (row != circle) return;
    jac[0] = 2.0 * x[0];
    jac[1] = 2.0 * x[1];
  };
  return m;
}

// n equations in n unknowns on [-10, 10], row i:
// 2 x_i - x_{i-1} - x_{i+1} + 0.1 x_i^3 = its value at x = 1 (neighbours
// outside 1..n left out), from x = 0.5 everywhere. The root is x = 1.
tvtest::Model banded(int base, int n) {
  tvtest::Model m;
  m.num_var = m.num_con = n;
  const size_t sn = static_cast<size_t>(n);
  m.lower.assign(sn, -10.0);
  m.initial.assign(sn, 0.5);
  m.upper.assign(sn, 10.0);
  m.var_status.assign(sn, 0);
  m.row_type.assign(sn, 0);
  m.row_status.assign(sn, 0);
  m.rhs.resize(sn);
  m.col_start.push_back(base);
  for (int j = 0; j < n; ++j) {
    // Column j appears in rows j - 1, j, j + 1.
    for (int i = j - 1; i <= j + 1; ++i) {
      if (i < 0 || i >= n) continue;
      m.row_index.push_back(base + i);
      m.value.push_back(i == j ? 2.0 : -1.0);
      m.nl_flag.push_back(i == j ? 1 : 0);
    }
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
    m.rhs[static_cast<size_t>(j)] =
        2.0 - (j > 0 ? 1.0 : 0.0) - (j < n - 1 ? 1.0 : 0.0) + 0.1;
  }
  m.g = [base](int row, const double* x) {
    const double v = x[row - base];
    return 2.0 * v + 0.1 * v * v * v;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    const double v = x[row - base];
    jac[row - base] = 2.0 + 0.3 * v * v;
  };
  return m;
}

bool contains(const std::vector<std::string>& lines, const std::string& s) {
  for (const std::string& l : lines)
    if (l.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace

// A solved square system is reported as solved (1) and "square system
// solved" (16), and its root reaches the host through Solution; Newton's
// quadratic convergence takes the residuals below TOL_FEAS_MIN (4e-10), so
// the root is as close.
TEST(SquareApi, NonlinearSystemIsSolvedAndDelivered) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " base " + std::to_string(base));
      TestHost h(conv, base);
      h.set_model(circle_line(base, 1.5, 0.2));
      TVIDEF_Square(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 16);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& s = h.solutions[0];
      ASSERT_EQ(s.x.size(), 2u);
      EXPECT_NEAR(s.x[0], 2.0, 4e-10);
      EXPECT_NEAR(s.x[1], 1.0, 4e-10);
      ASSERT_EQ(s.row_value.size(), 2u);
      EXPECT_NEAR(s.row_value[0], 5.0, 1e-9);
      EXPECT_NEAR(s.row_value[1], 1.0, 1e-9);
      EXPECT_TRUE(contains(h.screen, " ** Feasible solution to a square system."));
      EXPECT_FALSE(contains(h.doc, "Fatal"));
    }
  }
}

// A linear square system: x_i + x_{i+1} = 1 around a ring of three, whose
// only solution is x = 0.5.
TEST(SquareApi, LinearSystemIsSolvedAndDelivered) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE("base " + std::to_string(base));
      tvtest::Model m;
      m.num_var = m.num_con = 3;
      m.lower = {0.0, 0.0, 0.0};
      m.initial = {1.0, 1.0, 1.0};
      m.upper = {10.0, 10.0, 10.0};
      m.var_status = {0, 0, 0};
      m.row_type = {0, 0, 0};
      m.rhs = {1.0, 1.0, 1.0};
      m.row_status = {0, 0, 0};
      // Column j lies in rows j - 1 and j (around the ring).
      m.col_start = {base + 0, base + 2, base + 4, base + 6};
      m.row_index = {base + 0, base + 2, base + 0, base + 1, base + 1,
                     base + 2};
      m.value = {1, 1, 1, 1, 1, 1};
      m.nl_flag = {0, 0, 0, 0, 0, 0};
      TestHost h(conv, base);
      h.set_model(m);
      TVIDEF_Square(h.cv(), 1);
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 16);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      ASSERT_EQ(h.solutions.size(), 1u);
      for (double x : h.solutions[0].x) EXPECT_NEAR(x, 0.5, 1e-12);
    }
  }
}

// An interrupt from Progress before the first Newton step: the square
// system ends interrupted (solver status 8), no point is claimed as a
// solution of the system.
TEST(SquareApi, InterruptInPhase0EndsInterruptedWithoutSavedPoint) {
  for (int base : {0, 1}) {
    TestHost h(Conv::C, base);
    h.set_model(circle_line(base, 1.5, 0.2));
    TVIDEF_Square(h.cv(), 1);
    h.enable(tvtest::Cb::Progress);
    h.fail(tvtest::Cb::Progress, 2, 1);
    h.solve();
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 8);
    EXPECT_NE(h.statuses[0].model_status, 16);
    EXPECT_FALSE(contains(h.screen, "recovered"));
  }
}

// A banded system of 10^5 equations solved from the host.
TEST(SquareApi, BandedSystemOfHundredThousandRowsIsSolved) {
  const int n = 100000;
  TestHost h(Conv::C, 0);
  h.set_model(banded(0, n));
  TVIDEF_Square(h.cv(), 1);
  // One thread: the threaded column-accuracy pass reads a thread split that
  // nothing has filled at this size.
  TVIDEF_ThreadS(h.cv(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  h.solve();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
          .count();
  RecordProperty("seconds", std::to_string(seconds));
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 16);
  EXPECT_EQ(h.statuses[0].solver_status, 1);
  ASSERT_EQ(h.solutions.size(), 1u);
  double worst = 0.0;
  for (double x : h.solutions[0].x) worst = std::fmax(worst, std::fabs(x - 1.0));
  EXPECT_LT(worst, 1e-8);
}

