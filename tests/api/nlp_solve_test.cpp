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

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

// One Jacobian entry of a row: column (0-based), linear value, nonlinear.
struct Entry {
  int col;
  double value;
  bool nl;
};

// A row: type (0 =, 1 >=, 2 <=, 3 free), right-hand side and entries.
struct Row {
  int type;
  double rhs;
  std::vector<Entry> entries;
};

// A problem in 0-based terms: nonlinear parts g(row, x) and their dense
// gradients grad(row, x, out[num_var]).
struct Problem {
  const char* name;
  std::vector<double> lower, initial, upper;
  std::vector<Row> rows;  // the last row is the objective row
  std::function<double(int, const double*)> g;
  std::function<void(int, const double*, double*)> grad;
  int opt_dir = -1;  // -1 minimise, 1 maximise
  double objective;  // published optimal value
};

constexpr double kInf = 1e30;

Model build(const Problem& p, int base) {
  Model m;
  m.num_var = static_cast<int>(p.lower.size());
  m.num_con = static_cast<int>(p.rows.size());
  m.lower = p.lower;
  m.initial = p.initial;
  m.upper = p.upper;
  m.var_status.assign(m.num_var, 0);
  for (const Row& r : p.rows) {
    m.row_type.push_back(r.type);
    m.rhs.push_back(r.rhs);
    m.row_status.push_back(0);
  }
  m.col_start.push_back(base);
  for (int j = 0; j < m.num_var; ++j) {
    for (int i = 0; i < m.num_con; ++i) {
      for (const Entry& e : p.rows[i].entries) {
        if (e.col != j) continue;
        m.row_index.push_back(i + base);
        m.value.push_back(e.nl ? 0.0 : e.value);
        m.nl_flag.push_back(e.nl ? 1 : 0);
      }
    }
    m.col_start.push_back(static_cast<int>(m.row_index.size()) + base);
  }
  const int n = m.num_var;
  auto g = p.g;
  auto grad = p.grad;
  m.g = [g, base](int row, const double* x) {
    return g ? g(row - base, x) : 0.0;
  };
  m.jac = [grad, base, n](int row, const double* x, const int*, int,
                          double* jac) {
    if (!grad) return;
    std::vector<double> d(n, 0.0);
    grad(row - base, x, d.data());
    for (int j = 0; j < n; ++j)
      if (d[j] != 0.0) jac[j] = d[j];
  };
  return m;
}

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

// Hock-Schittkowski 71: inequality and equality, bounded.
Problem hs071() {
  Problem p;
  p.name = "HS071";
  p.lower = {1, 1, 1, 1};
  p.initial = {1, 5, 5, 1};
  p.upper = {5, 5, 5, 5};
  p.rows = {{1, 25.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}},
            {0, 40.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}},
            {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}}};
  p.g = [](int row, const double* x) {
    if (row == 0) return x[0] * x[1] * x[2] * x[3];
    if (row == 1) return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) {
      d[0] = x[1] * x[2] * x[3];
      d[1] = x[0] * x[2] * x[3];
      d[2] = x[0] * x[1] * x[3];
      d[3] = x[0] * x[1] * x[2];
    } else if (row == 1) {
      for (int j = 0; j < 4; ++j) d[j] = 2.0 * x[j];
    } else {
      d[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
      d[1] = x[0] * x[3];
      d[2] = x[0] * x[3] + 1.0;
      d[3] = x[0] * (x[0] + x[1] + x[2]);
    }
  };
  p.objective = 17.0140173;
  return p;
}

// Hock-Schittkowski 35: convex quadratic, one inequality, lower bounds.
Problem hs035() {
  Problem p;
  p.name = "HS035";
  p.lower = {0, 0, 0};
  p.initial = {0.5, 0.5, 0.5};
  p.upper = {kInf, kInf, kInf};
  p.rows = {{2, 3.0, {{0, 1, false}, {1, 1, false}, {2, 2, false}}},
            {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}}}};
  p.g = [](int row, const double* x) {
    if (row != 1) return 0.0;
    return -8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
           x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row != 1) return;
    d[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    d[1] = -6 + 4 * x[1] + 2 * x[0];
    d[2] = -4 + 2 * x[2] + 2 * x[0];
  };
  p.objective = 1.0 / 9.0 - 9.0;  // the constant 9 is left out of the row
  return p;
}

// Hock-Schittkowski 1: Rosenbrock with a lower bound on x2.
Problem hs001() {
  Problem p;
  p.name = "HS001";
  p.lower = {-kInf, -1.5};
  p.initial = {-2, 1};
  p.upper = {kInf, kInf};
  p.rows = {{3, 0.0, {{0, 0, true}, {1, 0, true}}}};
  p.g = [](int, const double* x) {
    const double a = x[1] - x[0] * x[0];
    return 100 * a * a + (1 - x[0]) * (1 - x[0]);
  };
  p.grad = [](int, const double* x, double* d) {
    const double a = x[1] - x[0] * x[0];
    d[0] = -400 * a * x[0] - 2 * (1 - x[0]);
    d[1] = 200 * a;
  };
  p.objective = 0.0;
  return p;
}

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
  // Marginals of binding inequalities: a row that can only hurt the
  // objective carries a multiplier whose sign follows the row type and the
  // direction; a row not at its bound has none.
  const double dir = p.opt_dir == 1 ? -1.0 : 1.0;
  for (size_t i = 0; i + 1 < p.rows.size(); ++i) {
    const Row& r = p.rows[i];
    const double act = sol.row_value[i];
    const double mu = sol.row_marginal[i];
    if (r.type == 0 || r.type == 3) continue;
    if (std::fabs(act - r.rhs) > 1e-6 * std::max(1.0, std::fabs(r.rhs))) {
      EXPECT_NEAR(mu, 0.0, 1e-7) << p.name << " row " << i;
    } else if (r.type == 1) {
      EXPECT_GE(dir * mu, -1e-7) << p.name << " row " << i;
    } else {
      EXPECT_LE(dir * mu, 1e-7) << p.name << " row " << i;
    }
  }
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
