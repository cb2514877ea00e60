// Square systems of equations solved through TVI_Solve: the status the host
// is told, the solution it receives, and the ends of a system that cannot be
// solved or is interrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "host/square_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

using tvtest::banded;
using tvtest::circle_line;

using tvtest::contains;

// circle_line reported solved (16, 1) with its root (2, 1) and its rows at
// 5 and 1 within row_tol; Newton's quadratic convergence takes the residuals
// below TOL_FEAS_MIN (4e-10), so the root is as close.
void expect_circle_line_solved(const TestHost& h, double row_tol) {
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 16);
  EXPECT_EQ(h.statuses[0].solver_status, 1);
  ASSERT_EQ(h.solutions.size(), 1u);
  const tvtest::SolutionCall& s = h.solutions[0];
  ASSERT_EQ(s.x.size(), 2u);
  EXPECT_NEAR(s.x[0], 2.0, 4e-10);
  EXPECT_NEAR(s.x[1], 1.0, 4e-10);
  ASSERT_EQ(s.row_value.size(), 2u);
  EXPECT_NEAR(s.row_value[0], 5.0, row_tol);
  EXPECT_NEAR(s.row_value[1], 1.0, row_tol);
}

}  // namespace

// A solved square system is reported as solved (1) and "square system
// solved" (16), and its root reaches the host through Solution; Newton's
// quadratic convergence takes the residuals below TOL_FEAS_MIN (4e-10).
TEST(SquareApi, NonlinearSystemIsSolvedAndDelivered) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " base " + std::to_string(base));
      TestHost h(conv, base);
      h.set_model(circle_line(base, 1.5, 0.2));
      TVIDEF_Square(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      expect_circle_line_solved(h, 1e-9);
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
      const tvtest::Model m = tvtest::ring(base);
      TestHost h(conv, base);
      h.set_model(m);
      TVIDEF_Square(h.cv(), 1);
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u);
      // Linear, and the presolve kept its solution unique: solved unique.
      EXPECT_EQ(h.statuses[0].model_status, 15);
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

// x^2 + y^2 = -1 has no root: the system ends unsolved (model status 5) and
// the host receives the rows' activities at the delivered point, not their
// right-hand sides.
TEST(SquareApi, UnsolvedSystemDeliversTheRowActivitiesOfItsPoint) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " base " + std::to_string(base));
      tvtest::Model m = circle_line(base, 1.5, 0.2);
      m.rhs[0] = -1.0;
      TestHost h(conv, base);
      h.set_model(m);
      TVIDEF_Square(h.cv(), 1);
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, 5);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& s = h.solutions[0];
      ASSERT_EQ(s.row_value.size(), 2u);
      const double x = s.x[0], y = s.x[1];
      // Only the rounding of the scaled activity separates the values.
      EXPECT_NEAR(s.row_value[0], x * x + y * y, 1e-12 * (1 + x * x + y * y));
      EXPECT_NEAR(s.row_value[1], x - y, 1e-12 * (1 + std::fabs(x - y)));
      EXPECT_GT(s.row_value[0], 0.0);
    }
  }
}

// LIN_METHOD 2 and 3 start with a linear-feasibility round; a square system
// builds no such model (its linear rows alone cannot take a square basis)
// and is solved whole, as with LIN_METHOD 1.
TEST(SquareApi, LinearFeasibilityRoundDoesNotSolveTheSystem) {
  for (int method : {2, 3}) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      SCOPED_TRACE("LIN_METHOD " + std::to_string(method) +
                   (conv == Conv::C ? " C" : " Fortran"));
      TestHost h(conv, 1);
      h.set_model(circle_line(1, 1.5, 0.2));
      TVIDEF_Square(h.cv(), 1);
      h.set_options({{"LMETHOD", 0.0, method, 0}});
      EXPECT_EQ(h.solve(), 0);
      EXPECT_EQ(tvtest::count_lines(h.screen, "linear feasibility model"), 0);
      expect_circle_line_solved(h, 1e-9);
      EXPECT_EQ(tvtest::count_lines(h.screen,
                                    " ** Feasible solution to a square system."),
                1);
    }
  }
}

namespace {

// banded(6) (root x = 1) with a seventh column fixed at 2 and a seventh
// row of the given type and right-hand side over x1, x7 and, with
// `two_free`, x2: 6 + 1 non-fixed variables (the row's slack) for 7 rows.
tvtest::Model banded_with_inequality(int base, int type, double rhs,
                                     bool two_free) {
  const tvtest::Model b = banded(base, 6);
  tvtest::Model m = b;
  m.num_var = m.num_con = 7;
  m.lower.push_back(2.0);
  m.initial.push_back(2.0);
  m.upper.push_back(2.0);
  m.var_status.push_back(0);
  m.row_type.push_back(type);
  m.rhs.push_back(rhs);
  m.row_status.push_back(0);
  m.col_start = {base};
  m.row_index.clear();
  m.value.clear();
  m.nl_flag.clear();
  for (int j = 0; j < 7; ++j) {
    if (j < 6) {
      for (int k = b.col_start[j] - base; k < b.col_start[j + 1] - base; ++k) {
        m.row_index.push_back(b.row_index[k]);
        m.value.push_back(b.value[k]);
        m.nl_flag.push_back(b.nl_flag[k]);
      }
    }
    if (j == 0 || j == 6 || (two_free && j == 1)) {
      m.row_index.push_back(base + 6);
      m.value.push_back(1.0);
      m.nl_flag.push_back(0);
    }
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
  }
  return m;
}

}  // namespace

// An inequality row in a square system is not refused: its slack is one of
// the unknowns (the count takes it), and the system is solved as equations
// with the slack within its bound. Where the inequality holds at the root of
// the equations the system is solved (16); where it does not, the solve does
// not look for another root: model status 5 after the square-system error of
// the slack, or of the variable whose bound the presolve made of the row.
TEST(SquareApi, InequalityRowIsSolvedWithItsSlackAsAnUnknown) {
  const std::string post =
      " ** Error in Square System: A post-triangular variable tries to "
      "exceed its bound.";
  const std::string bound =
      " ** Error in Square System: A variable tries to exceed its bound.";
  struct Case {
    const char* name;
    int type;
    double rhs;
    bool two_free, presolve;
    int model_status;
    const std::string* error;  // null: solved
  };
  const Case cases[] = {
      {"<= holds", 2, 5.0, true, true, 16, nullptr},
      {"<= holds, no presolve", 2, 5.0, true, false, 16, nullptr},
      {">= holds", 1, 3.0, true, true, 16, nullptr},
      {">= fails", 1, 5.0, true, true, 5, &post},
      {">= fails, no presolve", 1, 5.0, true, false, 5, &post},
      {"<= fails", 2, 3.0, true, true, 5, &post},
      {"one variable, >= fails", 1, 5.0, false, true, 5, &bound},
      {"one variable, >= fails, no presolve", 1, 5.0, false, false, 5, &post},
  };
  for (const Case& c : cases) {
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s));
      TestHost h(s.conv, s.base);
      h.set_model(banded_with_inequality(s.base, c.type, c.rhs, c.two_free));
      TVIDEF_Square(h.cv(), 1);
      if (!c.presolve) h.set_options({{"DOPREP", 0.0, 0, 0}});
      EXPECT_EQ(h.solve(), 0);
      EXPECT_FALSE(contains(h.screen, "The number of non-fixed variables"));
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, c.model_status);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h.solutions[0];
      const double row7 = sol.x[0] + (c.two_free ? sol.x[1] : 0.0) + 2.0;
      if (c.error == nullptr) {
        EXPECT_FALSE(contains(h.screen, " ** Error in Square System"));
        // Newton's residuals end below TOL_FEAS_MIN (4e-10).
        for (double x : std::vector<double>(sol.x.begin(), sol.x.begin() + 6))
          EXPECT_NEAR(x, 1.0, 1e-8);
        EXPECT_NEAR(sol.row_value[6], row7, 1e-12);
        EXPECT_EQ(sol.row_status[6], 0);
        continue;
      }
      EXPECT_EQ(tvtest::count_lines(h.screen, *c.error), 1)
          << TestHost::joined(h.screen);
      ASSERT_EQ(h.errmsgs.size(), 1u);
      if (c.error == &post) {
        // The slack of the seventh row, at the root of the equations.
        EXPECT_EQ(h.errmsgs[0].row, s.base + 6);
        EXPECT_EQ(h.errmsgs[0].col, s.base - 1);
        EXPECT_EQ(h.errmsgs[0].text, "The slack tries to exceed its bound.");
        EXPECT_NEAR(sol.x[0], 1.0, 1e-8);
        EXPECT_EQ(sol.row_status[6], 2);
      } else {
        // x1, which the row bounds below by 3.
        EXPECT_EQ(h.errmsgs[0].row, s.base - 1);
        EXPECT_EQ(h.errmsgs[0].col, s.base);
        EXPECT_EQ(h.errmsgs[0].text, "The variable tries to exceed its bound.");
      }
    }
  }
}
