// Small classic test problems with published optimal values solved through
// TVI_Solve, in both calling conventions and both index bases: the status,
// the objective (1e-6 relative: the optimality tolerances are far tighter)
// and the signs of the marginals. Iteration counts are never pinned.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

using classic::build;
using classic::Entry;
using classic::hs001;
using classic::hs035;
using classic::hs071;
using classic::kInf;
using classic::Problem;
using classic::Row;

// Solve p in the given convention and base; the host is returned for the
// checks.
std::unique_ptr<TestHost> solve(const Problem& p, Conv conv, int base,
                                std::function<void(TestHost&)> more = {}) {
  auto h = std::make_unique<TestHost>(conv, base);
  h->set_model(build(p, base));
  TVIDEF_ObjCon(h->cv(), static_cast<int>(p.rows.size()) - 1 + base);
  TVIDEF_OptDir(h->cv(), p.opt_dir);
  // The classic phase 0 (the LP-based one is built elsewhere).
  h->set_options({{"NEWPHASE0", 0.0, 0, 0}});
  if (more) more(*h);
  h->solve();
  return h;
}

// ---- the problems
// A textbook LP, maximised: 3x + 5y, x <= 4, 2y <= 12, 3x + 2y <= 18.
Problem lp_max() {
  Problem p;
  p.name = "LPMax";
  p.lower = {0, 0};
  p.initial = {0, 0};
  p.upper = {kInf, kInf};
  p.rows = {{2, 4.0, {{0, 1, false}}},
            {2, 12.0, {{1, 2, false}}},
            {2, 18.0, {{0, 3, false}, {1, 2, false}}},
            {3, 0.0, {{0, 3, false}, {1, 5, false}}}};
  p.opt_dir = 1;
  p.objective = 36.0;
  return p;
}

// A degenerate LP: four constraints active at the optimal vertex (1, 0).
Problem lp_degenerate() {
  Problem p;
  p.name = "LPDegenerate";
  p.lower = {0, 0};
  p.initial = {0.2, 0.2};
  p.upper = {kInf, kInf};
  p.rows = {{2, 1.0, {{0, 1, false}, {1, 1, false}}},
            {2, 1.0, {{0, 1, false}}},
            {2, 1.0, {{0, 1, false}, {1, -1, false}}},
            {2, 2.0, {{0, 2, false}, {1, 1, false}}},
            {3, 0.0, {{0, -2, false}, {1, -1, false}}}};
  p.objective = -2.0;
  return p;
}

struct ProblemCase {
  Problem (*make)();
};

class ClassicProblem
    : public ::testing::TestWithParam<std::tuple<ProblemCase, Conv, int>> {};

TEST_P(ClassicProblem, ReachesThePublishedOptimum) {
  const auto& [pc, conv, base] = GetParam();
  const Problem p = pc.make();
  auto h = solve(p, conv, base);
  ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
  const tvtest::StatusCall& s = h->statuses.back();
  EXPECT_EQ(s.solver_status, 1) << TestHost::joined(h->screen);
  EXPECT_TRUE(s.model_status == 1 || s.model_status == 2)
      << s.model_status << "\n"
      << TestHost::joined(h->screen);
  const double tol = 1e-6 * std::max(1.0, std::fabs(p.objective));
  EXPECT_NEAR(s.objective, p.objective, tol) << TestHost::joined(h->screen);
  ASSERT_EQ(h->solutions.size(), 1u);
  const tvtest::SolutionCall& sol = h->solutions.back();
  classic::expect_marginal_signs(p, sol);
}

std::string case_name(
    const ::testing::TestParamInfo<std::tuple<ProblemCase, Conv, int>>& info) {
  const auto& [pc, conv, base] = info.param;
  return std::string(pc.make().name) + (conv == Conv::C ? "_C" : "_Fortran") +
         "_Base" + std::to_string(base);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, ClassicProblem,
    ::testing::Combine(::testing::Values(ProblemCase{hs071}, ProblemCase{hs035},
                                         ProblemCase{hs001},
                                         ProblemCase{lp_max},
                                         ProblemCase{lp_degenerate}),
                       ::testing::Values(Conv::C, Conv::Fortran),
                       ::testing::Values(0, 1)),
    case_name);

// x1 + x2 >= 3 and x1 + x2 <= 1 cannot both hold.
Problem infeasible() {
  Problem p;
  p.name = "Infeasible";
  p.lower = {0, 0};
  p.initial = {0.5, 0.5};
  p.upper = {10, 10};
  p.rows = {{1, 3.0, {{0, 1, false}, {1, 1, false}}},
            {2, 1.0, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 0, true}, {1, 1, false}}}};
  p.g = [](int row, const double* x) { return row == 2 ? x[0] * x[0] : 0.0; };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 2) d[0] = 2 * x[0];
  };
  p.objective = 0.0;
  return p;
}

TEST(NlpSolve, InfeasibleModelEndsInfeasible) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    auto h = solve(infeasible(), conv, 1);
    ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
    const int ms = h->statuses.back().model_status;
    // Infeasible (4) or locally infeasible (5); the solver finished (1).
    EXPECT_TRUE(ms == 4 || ms == 5) << ms << TestHost::joined(h->screen);
    EXPECT_EQ(h->statuses.back().solver_status, 1);
  }
}

// A maximised LP whose start leaves a residual in the objective row that
// the adjustment of individual variables cannot remove; the LP-based
// phase 0 (the default) then reaches a feasible point that is already
// optimal: x = (0, -1, (1.0227338 + 0.06) / 0.73, -10). The objective the
// host is told and the objective row's value are those of that point.
TEST(NlpSolve, LpOptimumAfterPhaseZeroDeliversTheObjectiveOfItsPoint) {
  Problem p;
  p.name = "LpAfterAdjust";
  p.lower = {0, -1, 0, -10};
  p.initial = {-1.68, -1, 4.53, -10};
  p.upper = {kInf, 3, kInf, 10};
  p.rows = {{0, 1.0227338, {{1, 0.06, false}, {2, 0.73, false}}},
            {2, -0.45, {{1, 0.3, false}, {2, -0.54, false}}},
            {3, 0.0,
             {{0, -0.95, false},
              {1, -0.66, false},
              {2, 0.51, false},
              {3, -0.02, false}}}};
  p.opt_dir = 1;
  const double x2 = (1.0227338 + 0.06) / 0.73;
  const double optimum = 0.66 + 0.51 * x2 + 0.2;
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
                   std::to_string(base));
      TestHost h(conv, base);
      h.set_model(build(p, base));
      TVIDEF_ObjCon(h.cv(), 2 + base);
      TVIDEF_OptDir(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, 1);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h.solutions[0];
      double at_x = 0.0;
      for (const Entry& e : p.rows[2].entries) at_x += e.value * sol.x[e.col];
      // An LP vertex: the values agree up to rounding.
      EXPECT_NEAR(at_x, optimum, 1e-12);
      EXPECT_NEAR(h.statuses[0].objective, at_x, 1e-12);
      EXPECT_NEAR(sol.row_value[2], at_x, 1e-12);
    }
  }
}

// HS071 with sum x^2 = 3 on [1, 5]^4 cannot hold (the sum is at least 4):
// the solve ends infeasible, and every row value the host receives is the
// row's activity at the delivered point, the violated row 2 included.
TEST(NlpSolve, InfeasibleSolutionDeliversTheRowActivitiesOfItsPoint) {
  Problem p = hs071();
  p.rows[1].rhs = 3.0;
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
                   std::to_string(base));
      auto h = solve(p, conv, base);
      ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
      const int ms = h->statuses.back().model_status;
      EXPECT_TRUE(ms == 4 || ms == 5) << ms << TestHost::joined(h->screen);
      ASSERT_EQ(h->solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h->solutions.back();
      ASSERT_EQ(sol.row_value.size(), 3u);
      const double* x = sol.x.data();
      // The rows are evaluated by the library at this very point; only
      // rounding of the scaled activity separates the two values.
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sol.row_value[i], p.g(i, x),
                    1e-12 * std::max(1.0, std::fabs(p.g(i, x))))
            << "row " << i;
      EXPECT_GE(sol.row_value[1], 4.0);
    }
  }
}

// A model without rows: minimise the objective variable x in [1, 2] from
// x = 1.5. The solve runs without a factorization to speak of and ends at
// the lower bound.
TEST(NlpSolve, ModelWithoutRowsMinimisesItsObjectiveVariable) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
                   std::to_string(base));
      Model m;
      m.num_var = 1;
      m.num_con = 0;
      m.lower = {1.0};
      m.initial = {1.5};
      m.upper = {2.0};
      m.var_status = {0};
      m.col_start = {base, base};
      TestHost h(conv, base);
      h.set_model(m);
      TVIDEF_ObjVar(h.cv(), base);
      TVIDEF_OptDir(h.cv(), -1);
      EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, 1);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_EQ(h.statuses[0].objective, 1.0);
      ASSERT_EQ(h.solutions.size(), 1u);
      ASSERT_EQ(h.solutions[0].x.size(), 1u);
      EXPECT_EQ(h.solutions[0].x[0], 1.0);
      EXPECT_TRUE(h.solutions[0].row_value.empty());
    }
  }
}

TEST(NlpSolve, IterationLimitStopsWithSolverStatusTwo) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    auto h = solve(hs001(), conv, 0,
                   [](TestHost& host) { TVIDEF_ItLim(host.cv(), 3); });
    ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
    EXPECT_EQ(h->statuses.back().solver_status, 2)
        << TestHost::joined(h->screen);
    EXPECT_LE(h->statuses.back().iterations, 3);
  }
}

// Progress asks to stop at its third line: the solve ends interrupted.
TEST(NlpSolve, ProgressInterruptStopsWithSolverStatusEight) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    auto h = solve(hs001(), conv, 1, [](TestHost& host) {
      tvtest::enable_evaluation(host, false);
      host.fail(Cb::Progress, 3, 1);
    });
    ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
    EXPECT_EQ(h->statuses.back().solver_status, 8)
        << TestHost::joined(h->screen);
  }
}

// Every line of the iteration table in phase 2 carries the user's sign of
// the objective: a maximisation shows the growing user objective.
TEST(NlpSolve, IterationLogShowsTheUserObjectiveOfAMaximisation) {
  auto h = solve(lp_max(), Conv::C, 1);
  const std::string header =
      "    Iter Phase   Ninf     Objective     RGmax      NSB   Step  InItr MX "
      "OK";
  bool seen_header = false;
  bool seen_final = false;
  for (const std::string& line : h->doc) {
    if (line == header) seen_header = true;
    if (!seen_header || line.size() < 38 || line == header) continue;
    const double v = std::strtod(line.substr(20, 18).c_str(), nullptr);
    if (std::fabs(v - 36.0) < 1e-6) seen_final = true;
    EXPECT_GE(v, -1e-9) << line;
  }
  EXPECT_TRUE(seen_header) << TestHost::joined(h->doc);
  EXPECT_TRUE(seen_final) << TestHost::joined(h->doc);
}

}  // namespace
