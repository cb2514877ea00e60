// The model and solver status a host is told when a run ends before or
// without an optimisation: an iteration limit of 0, 1 or below 0, an
// interrupt at the input point, a stop after the presolve, a square flag on
// a model whose presolve found a dependent row, and a singular square
// system. The model status must fit the delivered point: feasible (7) or
// solved (17) only when every row holds there.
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

using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

// min x + y s.t. x + y >= 1 (row 0), x, y in [0, 5] from (start, start); row
// 1 is the objective row.
Model end_status_lp(int base, double start) {
  classic::Problem p;
  p.name = "EndStatusLP";
  p.lower = {0, 0};
  p.initial = {start, start};
  p.upper = {5, 5};
  p.rows = {{1, 1.0, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 1, false}, {1, 1, false}}}};
  p.objective = 1.0;
  return classic::build(p, base);
}

// Declared square without an objective: x fixed at 1; row 0: 2 x = 2 (all
// its variables fixed: a dependent row); row 1: y + z + w = 3, whose
// variables enter no other row (post-triangular), from y = `y0`, z = w = 0.
// Three free variables and two rows: not square.
Model dependent_row_system(int base, double y0) {
  classic::Problem p;
  p.name = "DependentRowSystem";
  p.lower = {1, -10, -10, -10};
  p.initial = {1, y0, 0, 0};
  p.upper = {1, 10, 10, 10};
  p.rows = {{0, 2.0, {{0, 2, false}}},
            {0, 3.0, {{1, 1, false}, {2, 1, false}, {3, 1, false}}}};
  p.objective = 0.0;
  return classic::build(p, base);
}

// Declared square: x^2 + y = 2 and 2 x^2 + 2 y = `rhs1` on [-10, 10]^2 from
// (x0, x0). The second row is twice the first: the Jacobian is singular at
// every point; rhs1 = 4 makes the system consistent (solved by x = y = 1),
// 5 inconsistent.
Model singular_system(int base, double rhs1, double x0) {
  Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {-10.0, -10.0};
  m.initial = {x0, x0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {0, 0};
  m.rhs = {2.0, rhs1};
  m.row_status = {0, 0};
  m.col_start = {base + 0, base + 2, base + 4};
  m.row_index = {base + 0, base + 1, base + 0, base + 1};
  m.value = {0.0, 0.0, 1.0, 2.0};
  m.nl_flag = {1, 1, 0, 0};
  m.g = [base](int row, const double* x) {
    return (row == base ? 1.0 : 2.0) * x[0] * x[0];
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    jac[0] = (row == base ? 2.0 : 4.0) * x[0];
  };
  return m;
}

std::string end_status_trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr const char* kLimitLine = " ** The iteration limit has been reached.";
constexpr const char* kInterruptLine = " ** User Interrupt.";
constexpr const char* kStopLine = " ** Stop after pre-processing.";
constexpr const char* kSingularPreLine =
    " ** The pre-triangular part of the model is feasible but singular.";
constexpr const char* kStoppedInfeasLine =
    " ** The solution process stopped and the remaining constraints are "
    "infeasible.";
constexpr const char* kPivotLine =
    " ** Error in Square System: Pivot too small.";

// Solve with an option file holding `text` (nullptr: none).
int solve_with_options(TestHost& h, const char* text) {
  std::unique_ptr<tvtest::OptionFile> file;
  if (text != nullptr) {
    file = std::make_unique<tvtest::OptionFile>(text);
    TVIDEF_Optfile(h.cv(), file->path());
  }
  return h.solve();
}

enum class EndModel {
  SmallNlp,
  LpFeasible,
  LpInfeasible,
  DependentViolated,
  DependentHolds,
  SingularConsistent,
  SingularInconsistent,
  SingularAtRoot
};

struct EndCase {
  const char* name;
  EndModel model;
  int itlim;             // -1: the default
  const char* opt_file;  // nullptr: none
  bool interrupt;        // Progress asks to stop at its first call
  int model_status, solver_status, iterations;
  std::vector<const char*> present;  // screen lines, exact
  std::vector<const char*> absent;
  bool pivot_errmsgs;  // ErrMsg names the singular row and column
};

Model end_status_model(EndModel which, int base) {
  switch (which) {
    case EndModel::SmallNlp:
      return tvtest::small_nlp(base);
    case EndModel::LpFeasible:
      return end_status_lp(base, 2.0);
    case EndModel::LpInfeasible:
      return end_status_lp(base, 0.0);
    case EndModel::DependentViolated:
      return dependent_row_system(base, 0.0);
    case EndModel::DependentHolds:
      return dependent_row_system(base, 3.0);
    case EndModel::SingularConsistent:
      return singular_system(base, 4.0, 0.5);
    case EndModel::SingularInconsistent:
      return singular_system(base, 5.0, 0.5);
    case EndModel::SingularAtRoot:
      return singular_system(base, 4.0, 1.0);
  }
  return {};
}

bool end_status_square(EndModel which) {
  return which == EndModel::SingularConsistent ||
         which == EndModel::SingularInconsistent ||
         which == EndModel::SingularAtRoot;
}

bool end_status_has_objective(EndModel which) {
  return which == EndModel::SmallNlp || which == EndModel::LpFeasible ||
         which == EndModel::LpInfeasible;
}

// One case a line: name, model, limit, option file, interrupt, model and
// solver status, iterations, screen lines present and absent, ErrMsg calls.
// clang-format off
const EndCase kEndCases[] = {
    // The iteration limit stops the run before the presolve: the limit is
    // reported (2) with the status of the input point.
    {"IterationLimitZeroAtFeasibleStart", EndModel::SmallNlp, 0, nullptr,
     false, 7, 2, 0, {kLimitLine}, {}, false},
    {"IterationLimitZeroAtInfeasibleStart", EndModel::LpInfeasible, 0, nullptr,
     false, 6, 2, 0, {kLimitLine}, {}, false},
    {"IterationLimitOne", EndModel::SmallNlp, 1, nullptr, false, 7, 2, 1,
     {kLimitLine}, {}, false},
    // The range test raises a negative limit to 0.
    {"NegativeIterationLimitInOptionFile", EndModel::SmallNlp, -1,
     "LIM_ITERATION -5\n", false, 7, 2, 0, {kLimitLine}, {}, false},
    // Progress at the input point asks to stop: a user interrupt (8).
    {"InterruptAtFeasibleInputPoint", EndModel::LpFeasible, -1, nullptr, true,
     7, 8, 0, {kInterruptLine}, {}, false},
    {"InterruptAtInfeasibleInputPoint", EndModel::LpInfeasible, -1, nullptr,
     true, 6, 8, 0, {kInterruptLine}, {}, false},
    {"StopAfterPresolveAtFeasibleStart", EndModel::LpFeasible, -1,
     "LSPRES T\n", false, 7, 2, 0, {kStopLine}, {}, false},
    {"StopAfterPresolveAtInfeasibleStart", EndModel::LpInfeasible, -1,
     "LSPRES T\n", false, 6, 2, 0, {kStopLine}, {}, false},
    // A dependent row under FLG_SQUARE ends the presolve; the
    // post-triangular row it never solved decides: violated, not solved.
    {"SquareFlagDependentRowWithViolatedPostRow", EndModel::DependentViolated,
     -1, "FLG_SQUARE T\n", false, 5, 1, 0,
     {kSingularPreLine, kStoppedInfeasLine}, {}, false},
    {"SquareFlagDependentRowWithPostRowHolding", EndModel::DependentHolds, -1,
     "FLG_SQUARE T\n", false, 17, 1, 0, {kSingularPreLine},
     {kStoppedInfeasLine}, false},
    // The first factorization meets the singular Jacobian: the system ends
    // at its start, unsolved unless the start satisfies every row.
    {"SingularSquareSystemConsistent", EndModel::SingularConsistent, -1,
     nullptr, false, 5, 1, 0, {kPivotLine}, {}, true},
    {"SingularSquareSystemInconsistent", EndModel::SingularInconsistent, -1,
     nullptr, false, 5, 1, 0, {kPivotLine}, {}, true},
    {"SingularSquareSystemStartedAtARoot", EndModel::SingularAtRoot, -1,
     nullptr, false, 17, 1, 0, {kPivotLine}, {}, true},
};
// clang-format on

class RunEndStatus : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndStatus, ModelStatusFitsTheDeliveredPoint) {
  const EndCase& c = GetParam();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    const Model m = end_status_model(c.model, s.base);
    h.set_model(m);
    TVIDEF_ThreadS(h.cv(), 1);
    if (end_status_has_objective(c.model)) {
      TVIDEF_ObjCon(h.cv(), s.base + 1);
      TVIDEF_OptDir(h.cv(), -1);
    }
    if (end_status_square(c.model)) TVIDEF_Square(h.cv(), 1);
    if (c.itlim >= 0) TVIDEF_ItLim(h.cv(), c.itlim);
    if (c.interrupt) {
      h.enable(tvtest::Cb::Progress);
      h.fail(tvtest::Cb::Progress, 1, 1);
    }
    EXPECT_EQ(solve_with_options(h, c.opt_file), 0)
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].model_status, c.model_status)
        << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].solver_status, c.solver_status);
    EXPECT_EQ(h.statuses[0].iterations, c.iterations);
    for (const char* l : c.present)
      EXPECT_EQ(tvtest::count_lines(h.screen, l), 1) << l;
    for (const char* l : c.absent) EXPECT_FALSE(tvtest::contains(h.screen, l));
    ASSERT_EQ(h.solutions.size(), 1u);
    if (c.iterations == 0 && !end_status_square(c.model)) {
      // Nothing moved the point: the start is delivered.
      for (size_t j = 0; j < m.initial.size(); ++j)
        EXPECT_EQ(h.solutions[0].x[j], m.initial[j]) << "column " << j;
    }
    if (c.pivot_errmsgs) {
      // The row, then the column, of the failing pivot; Base - 1 stands in
      // the field that does not apply.
      ASSERT_EQ(h.errmsgs.size(), 2u);
      EXPECT_EQ(h.errmsgs[0].row, s.base);
      EXPECT_EQ(h.errmsgs[0].col, s.base - 1);
      EXPECT_EQ(h.errmsgs[1].row, s.base - 1);
      EXPECT_EQ(h.errmsgs[1].col, s.base);
      for (const tvtest::ErrMsgCall& e : h.errmsgs)
        EXPECT_EQ(end_status_trimmed(e.text), "Pivot too small.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndStatus, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Row `row` (0-based) of a host model at x (host order): the linear
// elements plus the nonlinear part.
double model_row(const Model& m, int base, int row, const double* x) {
  double v = m.g ? m.g(row + base, x) : 0.0;
  for (int j = 0; j < m.num_var; ++j)
    for (int e = m.col_start[j] - base; e < m.col_start[j + 1] - base; ++e)
      if (m.row_index[e] - base == row && m.nl_flag[e] == 0)
        v += m.value[e] * x[j];
  return v;
}

// Largest violation of the host's bounds and rows at x, relative to the
// size of the bound or right-hand side.
double model_violation(const Model& m, int base, const std::vector<double>& x) {
  double worst = 0.0;
  auto rel = [](double v, double b) { return v / std::max(1.0, std::fabs(b)); };
  for (int j = 0; j < m.num_var; ++j) {
    if (m.lower[j] > -1e20)
      worst = std::max(worst, rel(m.lower[j] - x[j], m.lower[j]));
    if (m.upper[j] < 1e20)
      worst = std::max(worst, rel(x[j] - m.upper[j], m.upper[j]));
  }
  for (int i = 0; i < m.num_con; ++i) {
    const double a = model_row(m, base, i, x.data()), r = m.rhs[i];
    const int t = m.row_type[i];
    if (t == 0) worst = std::max(worst, rel(std::fabs(a - r), r));
    if (t == 1) worst = std::max(worst, rel(r - a, r));
    if (t == 2) worst = std::max(worst, rel(a - r, r));
  }
  return worst;
}

// max 2.13 x0 with -1.76 sin(0.849 x1) = 1.5565 and -2.7 x0 = -4.6895, from
// (2.94, -2.01): the presolve solves both rows, moving x0 to 1.7368, and
// leaves the objective row for after the model.
Model moved_objective_model(int base) {
  classic::Problem p;
  p.name = "MovedObjective";
  p.lower = {-0.842, -5.77};
  p.initial = {2.94, -2.01};
  p.upper = {2.94, -1.02};
  p.rows = {{0, 1.5564600882063993, {{1, 0, true}}},
            {0, -4.689473587116181, {{0, -2.7, false}}},
            {3, 0.0, {{0, 2.13, false}}}};
  p.g = [](int row, const double* x) {
    return row == 0 ? -1.76 * std::sin(0.849 * x[1]) : 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) d[1] = -1.76 * 0.849 * std::cos(0.849 * x[1]);
  };
  p.objective = 0.0;
  return classic::build(p, base);
}

// max x1 with x0 + x1 <= 5, x0 in [0, 3], x1 free, from (1, 0): the row's
// dual says it binds, and the presolve makes it an equality solved for x1.
// The start satisfies the row as the host gave it.
Model dual_bound_model(int base) {
  classic::Problem p;
  p.name = "DualBoundRow";
  p.lower = {0, -classic::kInf};
  p.initial = {1, 0};
  p.upper = {3, classic::kInf};
  p.rows = {{2, 5.0, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{1, 1, false}}}};
  p.objective = 0.0;
  return classic::build(p, base);
}

// min x0 + 2 x1 + 3 x2 with the twin rows x0 + x1 + x2 <= 1 + 1e-9 and
// x0 + x1 + x2 >= 1 on [0, 1]^3: the presolve keeps one of them as the
// equality at the middle of the two and sets the other aside. The start
// (x0, 0.25, 0.25) puts the sum at x0 + 0.5.
Model twin_rows_model(int base, double x0) {
  classic::Problem p;
  p.name = "TwinRows";
  p.lower = {0, 0, 0};
  p.initial = {x0, 0.25, 0.25};
  p.upper = {1, 1, 1};
  const std::vector<classic::Entry> sum = {
      {0, 1, false}, {1, 1, false}, {2, 1, false}};
  p.rows = {{2, 1.0 + 1e-9, sum},
            {1, 1.0, sum},
            {3, 0.0, {{0, 1, false}, {1, 2, false}, {2, 3, false}}}};
  p.objective = 0.0;
  return classic::build(p, base);
}

struct PresolveStopCase {
  const char* name;
  std::function<Model(int base)> model;
  int obj_row;  // 0-based
  int opt_dir;
  int model_status;
};

const PresolveStopCase kPresolveStopCases[] = {
    {"PresolveMovedTheObjectiveColumn", moved_objective_model, 2, 1, 7},
    {"RowTheDualsMadeAnEqualityHolds", dual_bound_model, 1, 1, 7},
    {"StartBetweenTwinRows", [](int b) { return twin_rows_model(b, 0.5); }, 2,
     -1, 7},
    {"StartBelowTwinRows", [](int b) { return twin_rows_model(b, 0.4); }, 2, -1,
     6},
    {"StartAboveTwinRows", [](int b) { return twin_rows_model(b, 0.6); }, 2, -1,
     6},
};

class PresolveStop : public ::testing::TestWithParam<PresolveStopCase> {};

// The stop is judged by the rows as the host gave them, not by what the
// presolve made of them, and Status reports the objective of the point
// Solution delivers.
TEST_P(PresolveStop, StatusAndObjectiveFitTheDeliveredPoint) {
  const PresolveStopCase& c = GetParam();
  tvtest::OptionFile file("LSPRES T\n");
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    const Model m = c.model(s.base);
    h.set_model(m);
    TVIDEF_ThreadS(h.cv(), 1);
    TVIDEF_ObjCon(h.cv(), s.base + c.obj_row);
    TVIDEF_OptDir(h.cv(), c.opt_dir);
    TVIDEF_Optfile(h.cv(), file.path());
    EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
    EXPECT_EQ(tvtest::count_lines(h.screen, kStopLine), 1);
    ASSERT_EQ(h.statuses.size(), 1u);
    ASSERT_EQ(h.solutions.size(), 1u);
    const std::vector<double>& x = h.solutions[0].x;
    EXPECT_EQ(h.statuses[0].model_status, c.model_status)
        << "violation " << model_violation(m, s.base, x);
    EXPECT_EQ(h.statuses[0].solver_status, 2);
    // Where the status calls the point feasible the host finds it so, and
    // where it does not the host finds a row broken (by 0.1 here).
    if (c.model_status == 7) {
      EXPECT_LE(model_violation(m, s.base, x), 1e-9);
    } else {
      EXPECT_GE(model_violation(m, s.base, x), 0.05);
    }
    // The same arithmetic on the same point, up to rounding.
    const double f = model_row(m, s.base, c.obj_row, x.data());
    EXPECT_NEAR(h.statuses[0].objective, f,
                1e-12 * std::max(1.0, std::fabs(f)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PresolveStop,
                         ::testing::ValuesIn(kPresolveStopCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// x0^2 + x1^2 <= 1 and x0 + x1 >= 3 cannot both hold: quick mode stops in
// phase 1, at a point that breaks a row.
classic::Problem disc_and_half_plane() {
  classic::Problem p;
  p.name = "DiscAndHalfPlane";
  p.lower = {-10, -10};
  p.initial = {0, 0};
  p.upper = {10, 10};
  p.rows = {{2, 1.0, {{0, 0, true}, {1, 0, true}}},
            {1, 3.0, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 1, false}}}};
  p.g = [](int row, const double* x) {
    return row == 0 ? x[0] * x[0] + x[1] * x[1] : 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row != 0) return;
    d[0] = 2 * x[0];
    d[1] = 2 * x[1];
  };
  p.objective = 0.0;
  return p;
}

// The feasible ball and saddle: quick mode stops in phase 2 after its
// interior steps.
classic::Problem feasible_ball_and_saddle() {
  return classic::ball_and_saddle(0.5);
}

// A quick-mode stop gives solver status 5 and a model status that fits the
// point: 6 where phase 1 found no feasible point (the host finds a row
// broken), 7 where phase 2 stopped at a feasible one (every row holds).
struct QuickModeCase {
  const char* name;
  classic::Problem (*problem)();
  const char* line;
  int model_status;
};

const QuickModeCase kQuickModeCases[] = {
    {"InPhaseOneReportsAnInfeasiblePoint", disc_and_half_plane,
     " ** Quick Mode Termination - Infeasible.", 6},
    {"InPhaseTwoReportsAFeasiblePoint", feasible_ball_and_saddle,
     " ** Quick Mode Termination - Feasible.", 7},
};

class QuickModeStop : public ::testing::TestWithParam<QuickModeCase> {};

TEST_P(QuickModeStop, StatusFitsThePoint) {
  const QuickModeCase& c = GetParam();
  tvtest::OptionFile file("LSNOP2 T\nLSESLP F\nLFMXP4 1\n");
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    const classic::Problem p = c.problem();
    TestHost h(s.conv, s.base);
    const Model m = classic::build(p, s.base);
    h.set_model(m);
    TVIDEF_ThreadS(h.cv(), 1);
    TVIDEF_ObjCon(h.cv(), s.base + static_cast<int>(p.rows.size()) - 1);
    TVIDEF_OptDir(h.cv(), -1);
    TVIDEF_Optfile(h.cv(), file.path());
    EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
    EXPECT_EQ(tvtest::count_lines(h.screen, c.line), 1)
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u);
    ASSERT_EQ(h.solutions.size(), 1u);
    const double violation = model_violation(m, s.base, h.solutions[0].x);
    if (c.model_status == 7) {
      EXPECT_LE(violation, 1e-9);
    } else {
      EXPECT_GE(violation, 0.05);
    }
    EXPECT_EQ(h.statuses[0].model_status, c.model_status);
    EXPECT_EQ(h.statuses[0].solver_status, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuickModeStop,
                         ::testing::ValuesIn(kQuickModeCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// min 100 (x2 - x1^2)^2 + (1 - x1)^2 + (x3 - 1)^2 s.t. the sphere
// x1^2 + x2^2 + x3^2 = 3, every variable free, from (-1.2, 1, 0): equality
// rows only and no bound.
classic::Problem sphere_rosenbrock() {
  classic::Problem p;
  p.name = "SphereRosenbrock";
  p.lower = {-1e15, -1e15, -1e15};
  p.initial = {-1.2, 1.0, 0.0};
  p.upper = {1e15, 1e15, 1e15};
  p.rows = {{0, 3.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}}},
            {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}}}};
  p.g = [](int row, const double* x) {
    if (row == 0) return x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    const double a = x[1] - x[0] * x[0];
    return 100 * a * a + (1 - x[0]) * (1 - x[0]) + (x[2] - 1) * (x[2] - 1);
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) {
      for (int j = 0; j < 3; ++j) d[j] = 2 * x[j];
      return;
    }
    const double a = x[1] - x[0] * x[0];
    d[0] = -400 * a * x[0] - 2 * (1 - x[0]);
    d[1] = 200 * a;
    d[2] = 2 * (x[2] - 1);
  };
  p.objective = 0.0;
  return p;
}

// Minimise `p` (its last row the objective) on `h` in quick mode without
// SLP, with the further options given.
void set_up_quick_mode(TestHost& h, const classic::Problem& p, const Model& m,
                       int base, std::vector<tvtest::OptionSetting> more) {
  h.set_model(m);
  TVIDEF_ObjCon(h.cv(), base + static_cast<int>(p.rows.size()) - 1);
  TVIDEF_OptDir(h.cv(), -1);
  std::vector<tvtest::OptionSetting> options = {{"LSNOP2", 0.0, 0, 1},
                                                {"LSESLP", 0.0, 0, 0}};
  options.insert(options.end(), more.begin(), more.end());
  h.set_options(std::move(options));
}

// Phase 2 of a model left without rows by the presolve (HS001: the
// objective row and bounds), or with equality rows only and no bound,
// starts in SQP whatever LSESLP says: the quick-mode stop in phase 2 comes
// only with LSESQP F as well.
TEST(QuickModeApi, WithoutRowsOrBoundsNeedsTheSqpModeOffToo) {
  struct Case {
    const char* name;
    classic::Problem (*problem)();
  };
  const Case cases[] = {{"no rows left", classic::hs001},
                        {"equalities, no bounds", sphere_rosenbrock}};
  const char* line = " ** Quick Mode Termination - Feasible.";
  for (const Case& c : cases) {
    for (const int sqp : {1, 0}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(std::string(c.name) + " LSESQP " + std::to_string(sqp) +
                     " " + tvtest::describe(s));
        const classic::Problem p = c.problem();
        TestHost h(s.conv, s.base);
        const Model m = classic::build(p, s.base);
        set_up_quick_mode(h, p, m, s.base,
                          {{"LSESQP", 0.0, 0, sqp}, {"LFMXP4", 0.0, 3, 0}});
        EXPECT_EQ(h.solve(), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        ASSERT_EQ(h.solutions.size(), 1u);
        EXPECT_LE(model_violation(m, s.base, h.solutions[0].x), 1e-6);
        if (sqp == 1) {
          EXPECT_EQ(tvtest::count_lines(h.screen, line), 0)
              << TestHost::joined(h.screen);
          EXPECT_EQ(h.statuses[0].model_status, 2);
          EXPECT_EQ(h.statuses[0].solver_status, 1);
          // Tolerance: the optimality tolerance of the solve, squared.
          EXPECT_NEAR(h.statuses[0].objective, p.objective, 1e-8);
        } else {
          EXPECT_EQ(tvtest::count_lines(h.screen, line), 1)
              << TestHost::joined(h.screen);
          EXPECT_EQ(h.statuses[0].model_status, 7);
          EXPECT_EQ(h.statuses[0].solver_status, 5);
        }
      }
    }
  }
}

// HS001 with both variables in [-5, 5]: every steepest-descent step can
// meet a finite bound.
classic::Problem boxed_hs001() {
  classic::Problem p = classic::hs001();
  p.name = "BoxedHS001";
  p.lower = {-5.0, -5.0};
  p.upper = {5.0, 5.0};
  return p;
}

// The phase-2 stop of quick mode comes when the count of interior steps
// reaches LIM_MDLSTEP + LFMXP4. A steepest-descent step that meets no
// finite bound raises the count to LIM_MDLSTEP at once, so HS001 (its first
// step goes up in x2, which has no upper bound) stops after LFMXP4
// iterations whatever LIM_MDLSTEP is; in the box the count is the number of
// interior steps. The iteration count is what the option sets, hence
// asserted exactly.
TEST(QuickModeApi, PhaseTwoStopCountsFromTheStepThatMeetsNoBound) {
  struct Case {
    const char* name;
    classic::Problem (*problem)();
    bool adds_mdlstep;  // the stop comes after LIM_MDLSTEP + LFMXP4 steps
  };
  const Case cases[] = {{"no finite bound ahead", classic::hs001, false},
                        {"box", boxed_hs001, true}};
  const int lfmxp4 = 3;
  for (const Case& c : cases) {
    for (const int mdlstep : {1, 2, 5}) {
      for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
        SCOPED_TRACE(std::string(c.name) + " LIM_MDLSTEP " +
                     std::to_string(mdlstep) + " " + tvtest::describe(s));
        const classic::Problem p = c.problem();
        TestHost h(s.conv, s.base);
        const Model m = classic::build(p, s.base);
        set_up_quick_mode(h, p, m, s.base,
                          {{"LSESQP", 0.0, 0, 0},
                           {"LIM_MDLSTEP", 0.0, mdlstep, 0},
                           {"LFMXP4", 0.0, lfmxp4, 0}});
        EXPECT_EQ(h.solve(), 0);
        EXPECT_EQ(tvtest::count_lines(h.screen,
                                      " ** Quick Mode Termination - Feasible."),
                  1)
            << TestHost::joined(h.screen);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].model_status, 7);
        EXPECT_EQ(h.statuses[0].solver_status, 5);
        EXPECT_EQ(h.statuses[0].iterations,
                  c.adds_mdlstep ? mdlstep + lfmxp4 : lfmxp4);
      }
    }
  }
}

// x free, y in [0, inf), z in [-1, inf); row 0: x - 0.985 y z = -0.754;
// row 1, the objective row: y (minimised). Started at y = 0 and a large z,
// row 0 has a Jacobian element -0.985 z at a column at zero, and its scale
// factor follows that element, not the row's terms.
Model hidden_row_model(int base, double x0, double z0) {
  Model m;
  m.num_var = 3;
  m.num_con = 2;
  m.lower = {-1e30, 0.0, -1.0};
  m.initial = {x0, 0.0, z0};
  m.upper = {1e30, 1e30, 1e30};
  m.var_status = {0, 0, 0};
  m.row_type = {0, 3};
  m.rhs = {-0.754, 0.0};
  m.row_status = {0, 0};
  m.col_start = {base + 0, base + 1, base + 3, base + 4};
  m.row_index = {base + 0, base + 0, base + 1, base + 0};
  m.value = {1.0, 0.0, 1.0, 0.0};
  m.nl_flag = {0, 1, 0, 1};
  m.g = [base](int row, const double* x) {
    return row == base ? -0.985 * x[1] * x[2] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row != base) return;
    jac[1] = -0.985 * x[2];
    jac[2] = -0.985 * x[1];
  };
  return m;
}

struct HiddenRowCase {
  const char* name;
  const char* opt_file;  // nullptr: none
  double x0, z0;
  int model_status, solver_status;
};

class HiddenRow : public ::testing::TestWithParam<HiddenRowCase> {};

// Whatever its scale factor, a row is delivered with its value at the
// delivered point, and a point is reported feasible only when the row holds
// there; otherwise the row is reported infeasible.
TEST_P(HiddenRow, RowValueIsItsActivityAndAFeasibleStatusMeansItHolds) {
  const HiddenRowCase& c = GetParam();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(hidden_row_model(s.base, c.x0, c.z0));
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(solve_with_options(h, c.opt_file), 0)
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].model_status, c.model_status);
    EXPECT_EQ(h.statuses[0].solver_status, c.solver_status);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    const double activity = sol.x[0] - 0.985 * sol.x[1] * sol.x[2];
    // The activity is formed from the delivered point the same way the
    // library forms it; 1e-9 covers the rounding of the scaled transfer.
    EXPECT_NEAR(sol.row_value[0], activity, 1e-9);
    const bool holds = std::abs(activity + 0.754) <= 1e-6;
    const int ms = h.statuses[0].model_status;
    const bool feasible = ms == 1 || ms == 2 || ms == 7;
    EXPECT_TRUE(!feasible || holds) << "row 0 = " << activity;
    EXPECT_EQ(sol.row_status[0], holds ? 0 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenRow,
    ::testing::Values(
        // Row 0 starts violated by 0.846 under a scale factor of 2^32:
        // its scaled residual is within the tolerance, the solve stops.
        HiddenRowCase{"LargeScaleWithoutPresolve", "DOPREP 0\n", -1.6, 6e14, 6,
                      4},
        // With a moderate z the row's scale factor follows its terms and
        // the solve puts x on -0.754.
        HiddenRowCase{"ModerateScaleWithoutPresolve", "DOPREP 0\n", -1.6, 10.0,
                      2, 1},
        // The presolve solves row 0 for its free column x.
        HiddenRowCase{"LargeScaleWithPresolve", nullptr, -1.6, 6e14, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
