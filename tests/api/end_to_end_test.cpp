// Whole solves with the presolve and the defined variables on and off:
// every model of the table is solved with each combination of FLG_PREP,
// FLG_NODEFC and NODEFP2, and each run must end in the status class of the
// run without presolve and definitions, at its objective, with every row
// feasible in the delivered point. Iteration counts are never compared:
// the reductions change the path, not the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "definition_models.h"
#include "host/square_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::OptionSetting;
using tvtest::TestHost;
using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Model statuses that mean the same outcome for a host: solved (optimal,
// locally optimal, a solved system), infeasible, unbounded, intermediate.
int status_class(int model_status) {
  switch (model_status) {
    case 1: case 2: case 15: case 16: case 17: return 1;
    case 4: case 5: case 19: return 4;
    case 3: case 18: return 3;
    case 6: case 7: return 6;
    default: return 100 + model_status;
  }
}

// Row activities of `m` at x: the linear elements plus the nonlinear part.
std::vector<double> activities(const Model& m, const std::vector<double>& x) {
  const int base = m.col_start[0];
  std::vector<double> a(static_cast<size_t>(m.num_con), 0.0);
  for (int j = 0; j < m.num_var; ++j)
    for (int k = m.col_start[static_cast<size_t>(j)] - base;
         k < m.col_start[static_cast<size_t>(j) + 1] - base; ++k)
      if (m.nl_flag[static_cast<size_t>(k)] == 0)
        a[static_cast<size_t>(m.row_index[static_cast<size_t>(k)] - base)] +=
            m.value[static_cast<size_t>(k)] * x[static_cast<size_t>(j)];
  for (int i = 0; i < m.num_con; ++i)
    if (m.g) a[static_cast<size_t>(i)] += m.g(i + base, x.data());
  return a;
}

// The Jacobian of `m` at x, dense by row (host rows and columns from 0).
std::vector<std::vector<double>> jacobian(const Model& m,
                                          const std::vector<double>& x) {
  const int base = m.col_start[0];
  const size_t n = static_cast<size_t>(m.num_var);
  std::vector<std::vector<double>> jac(static_cast<size_t>(m.num_con),
                                       std::vector<double>(n, 0.0));
  for (size_t j = 0; j < n; ++j)
    for (int k = m.col_start[j] - base; k < m.col_start[j + 1] - base; ++k) {
      const size_t i = static_cast<size_t>(m.row_index[static_cast<size_t>(k)] - base);
      if (m.nl_flag[static_cast<size_t>(k)] == 0) {
        jac[i][j] += m.value[static_cast<size_t>(k)];
      } else if (m.jac) {
        std::vector<double> d(n, 0.0);
        const int col = static_cast<int>(j) + base;
        m.jac(static_cast<int>(i) + base, x.data(), &col, 1, d.data());
        jac[i][j] += d[j];
      }
    }
  return jac;
}

// Every row of `m` within its type at the delivered point; the tolerance
// is the solver's feasibility tolerance (1e-7 on scaled rows) with room
// for the scaling of these small rows.
void expect_rows_feasible(const Model& m, const std::vector<double>& x) {
  const std::vector<double> a = activities(m, x);
  for (size_t i = 0; i < a.size(); ++i) {
    const double r = m.rhs[i];
    const double tol = 1e-6 * std::max(1.0, std::fabs(r));
    switch (m.row_type[i]) {
      case 0: EXPECT_NEAR(a[i], r, tol) << "row " << i; break;
      case 1: EXPECT_GE(a[i], r - tol) << "row " << i; break;
      case 2: EXPECT_LE(a[i], r + tol) << "row " << i; break;
      default: break;
    }
  }
}

// The delivered duals of a minimisation satisfy the optimality conditions
// of the whole host model: each reduced cost is the objective gradient less
// the row marginals times the Jacobian, a column or row strictly inside its
// bounds has none, and one at a bound has the sign that bound allows. The
// tolerance is the solver's optimality tolerance scaled for these rows.
void expect_optimality_conditions(const Model& m, int obj_row, int opt_dir,
                                  const tvtest::SolutionCall& sol) {
  const auto jac = jacobian(m, sol.x);
  const double tol = 1e-6;
  // Signs at a bound are those of a minimisation of dir times the objective.
  const double dir = opt_dir == 1 ? -1.0 : 1.0;
  for (size_t j = 0; j < sol.x.size(); ++j) {
    double d = jac[static_cast<size_t>(obj_row)][j];
    for (size_t i = 0; i < jac.size(); ++i)
      if (static_cast<int>(i) != obj_row) d -= sol.row_marginal[i] * jac[i][j];
    EXPECT_NEAR(sol.x_marginal[j], d, tol) << "column " << j;
    const bool at_lower = sol.x[j] <= m.lower[j] + tol;
    const bool at_upper = sol.x[j] >= m.upper[j] - tol;
    if (!at_lower) {
      EXPECT_LE(dir * sol.x_marginal[j], tol) << "column " << j;
    }
    if (!at_upper) {
      EXPECT_GE(dir * sol.x_marginal[j], -tol) << "column " << j;
    }
  }
  const std::vector<double> a = activities(m, sol.x);
  for (size_t i = 0; i < a.size(); ++i) {
    if (static_cast<int>(i) == obj_row || m.row_type[i] == 0) continue;
    const double pi = sol.row_marginal[i];
    if (std::fabs(a[i] - m.rhs[i]) > tol || m.row_type[i] == 3) {
      EXPECT_NEAR(pi, 0.0, tol) << "row " << i;
    } else if (m.row_type[i] == 1) {
      EXPECT_GE(dir * pi, -tol) << "row " << i;
    } else {
      EXPECT_LE(dir * pi, tol) << "row " << i;
    }
  }
}

// One model of the table.
struct Case {
  const char* name;
  std::function<Model(int base)> model;
  int obj_row;       // 0-based objective row; -1: none
  bool square;       // solved as a square system
  double objective;  // the known optimum, kNone when not known
  int opt_dir = -1;  // -1 minimise, 1 maximise
  bool second = false;  // directional second derivatives registered
  bool defined = false;  // a block of definitions is found
  std::vector<OptionSetting> options = {};  // for every solve of the case
};

Case classic_case(const char* name, classic::Problem (*p)()) {
  const classic::Problem problem = p();
  return {name, [p](int base) { return classic::build(p(), base); },
          static_cast<int>(problem.rows.size()) - 1, false, problem.objective,
          problem.opt_dir};
}

// Columns given by their elements (0-based row, value, nonlinear).
struct El {
  int row;
  double value;
  bool nl;
};

Model from_columns(int base, const std::vector<std::vector<El>>& cols,
                   std::vector<double> lower, std::vector<double> start,
                   std::vector<double> upper, std::vector<int> types,
                   std::vector<double> rhs) {
  Model m;
  m.num_var = static_cast<int>(cols.size());
  m.num_con = static_cast<int>(types.size());
  m.lower = std::move(lower);
  m.initial = std::move(start);
  m.upper = std::move(upper);
  m.var_status.assign(cols.size(), 0);
  m.row_type = std::move(types);
  m.rhs = std::move(rhs);
  m.row_status.assign(m.row_type.size(), 0);
  m.col_start = {base};
  for (const auto& col : cols) {
    for (const El& e : col) {
      m.row_index.push_back(base + e.row);
      m.value.push_back(e.nl ? 0.0 : e.value);
      m.nl_flag.push_back(e.nl ? 1 : 0);
    }
    m.col_start.push_back(base + m.num_nz());
  }
  m.g = [](int, const double*) { return 0.0; };
  m.jac = [](int, const double*, const int*, int, double*) {};
  return m;
}

// Nonlinear parts given on 0-based rows and a dense gradient.
void set_nonlinear(Model& m, int base,
                   std::function<double(int, const double*)> g,
                   std::function<void(int, const double*, double*)> grad) {
  m.g = [g, base](int row, const double* x) { return g(row - base, x); };
  const size_t n = static_cast<size_t>(m.num_var);
  m.jac = [grad, base, n](int row, const double* x, const int*, int,
                          double* jac) {
    std::vector<double> d(n, 0.0);
    grad(row - base, x, d.data());
    for (size_t j = 0; j < n; ++j)
      if (d[j] != 0.0) jac[j] = d[j];
  };
}

constexpr double kFree = 1e30;

// x + y = 3 and x = 1 as a square system: the presolve solves it alone.
Model square_pair(int base) {
  return from_columns(base, {{{0, 1, false}, {1, 1, false}}, {{0, 1, false}}},
                      {0, 0}, {0, 0}, {10, 10}, {0, 0}, {3, 1});
}

// x = 20 with x in [0, 10]: infeasible in its one-variable row.
Model bound_infeasible(int base) {
  return from_columns(base, {{{0, 1, false}}}, {0}, {0}, {10}, {0}, {20});
}

// x + y = 1 and 2x + 2y = 3: two contradicting equalities.
Model contradicting_rows(int base) {
  return from_columns(base, {{{0, 1, false}, {1, 2, false}},
                             {{0, 1, false}, {1, 2, false}}},
                      {0, 0}, {0, 0}, {10, 10}, {0, 0}, {1, 3});
}

// Columns x, y, w, z; rows: x = 3 (row 0), y - exp(x) - w = 0 (row 1, y
// free and in no other row), w + z >= 3 (row 2), and the objective row
// (w - 1)^2 + z^2 (row 3). x is pre-triangular, row 1 post-triangular;
// the optimum is w = 2, z = 1, y = exp(3) + 2, objective 2.
Model triangular_parts(int base) {
  Model m = from_columns(
      base,
      {{{0, 1, false}, {1, 0, true}},
       {{1, 1, false}},
       {{1, -1, false}, {2, 1, false}, {3, 0, true}},
       {{2, 1, false}, {3, 0, true}}},
      {-10, -kFree, -10, -10}, {0, 0, 0, 0}, {10, kFree, 10, 10},
      {0, 0, 1, 3}, {3, 0, 3, 0});
  set_nonlinear(
      m, base,
      [](int row, const double* x) {
        if (row == 1) return -std::exp(x[0]);
        if (row == 3) return (x[2] - 1) * (x[2] - 1) + x[3] * x[3];
        return 0.0;
      },
      [](int row, const double* x, double* d) {
        if (row == 1) d[0] = -std::exp(x[0]);
        if (row == 3) {
          d[2] = 2 * (x[2] - 1);
          d[3] = 2 * x[3];
        }
      });
  return m;
}

// min z over z >= x^2 and z >= (x - 2)^2 (rows 0 and 1), the objective row
// z (row 2): a minimax group; optimum x = z = 1.
Model minimax(int base) {
  Model m = from_columns(base,
                         {{{0, 0, true}, {1, 0, true}},
                          {{0, 1, false}, {1, 1, false}, {2, 1, false}}},
                         {-5, -kFree}, {3, 0}, {5, kFree}, {1, 1, 3},
                         {0, 0, 0});
  set_nonlinear(
      m, base,
      [](int row, const double* x) {
        const double d = row == 0 ? x[0] : x[0] - 2;
        return row < 2 ? -d * d : 0.0;
      },
      [](int row, const double* x, double* d) {
        if (row < 2) d[0] = -2 * (row == 0 ? x[0] : x[0] - 2);
      });
  return m;
}

// x + y <= 0 with x, y in [0, 5] forces both to 0; w - x >= 0.5 and the
// objective row (w - 1)^2 + x^2 + y. Optimum x = y = 0, w = 1, 0.
Model forcing_row(int base) {
  Model m = from_columns(base,
                         {{{0, 1, false}, {1, -1, false}, {2, 0, true}},
                          {{0, 1, false}, {2, 1, false}},
                          {{1, 1, false}, {2, 0, true}}},
                         {0, 0, -5}, {1, 1, 0}, {5, 5, 5}, {2, 1, 3},
                         {0, 0.5, 0});
  set_nonlinear(
      m, base,
      [](int row, const double* x) {
        return row == 2 ? (x[2] - 1) * (x[2] - 1) + x[0] * x[0] : 0.0;
      },
      [](int row, const double* x, double* d) {
        if (row != 2) return;
        d[0] = 2 * x[0];
        d[2] = 2 * (x[2] - 1);
      });
  return m;
}

// x + 2y >= 2 and -2x - 4y >= -10 are one row 2 <= x + 2y <= 5; the
// objective row (x - 3)^2 + (y - 3)^2 ends on its upper side at
// (2.2, 1.4), 3.2.
Model identical_rows(int base) {
  Model m = from_columns(base,
                         {{{0, 1, false}, {1, -2, false}, {2, 0, true}},
                          {{0, 2, false}, {1, -4, false}, {2, 0, true}}},
                         {0, 0}, {0, 0}, {10, 10}, {1, 1, 3}, {2, -10, 0});
  set_nonlinear(
      m, base,
      [](int row, const double* x) {
        return row == 2 ? (x[0] - 3) * (x[0] - 3) + (x[1] - 3) * (x[1] - 3)
                        : 0.0;
      },
      [](int row, const double* x, double* d) {
        if (row != 2) return;
        d[0] = 2 * (x[0] - 3);
        d[1] = 2 * (x[1] - 3);
      });
  return m;
}

// An optimal control over n steps: states y_0..y_n (y_0 fixed at 1, the
// others free), controls u_0..u_(n-1) in [-1, 1];
// y_(t+1) = y_t + h (u_t - y_t^3) (row t), y_1 + ... + y_n <= n (row n,
// which keeps the last state from making the chain post-triangular) and
// the objective row h sum(y_t^2 + u_t^2). The states are candidates for
// definitions.
classic::Problem control(int n) {
  const double h = 1.0 / n;
  classic::Problem p;
  p.name = "Control";
  for (int t = 0; t <= n; ++t) {
    p.lower.push_back(t == 0 ? 1.0 : -classic::kInf);
    p.initial.push_back(1.0);
    p.upper.push_back(t == 0 ? 1.0 : classic::kInf);
  }
  for (int t = 0; t < n; ++t) {
    p.lower.push_back(-1.0);
    p.initial.push_back(0.0);
    p.upper.push_back(1.0);
  }
  for (int t = 0; t < n; ++t)
    p.rows.push_back(
        {0, 0.0, {{t, 0.0, true}, {t + 1, 1.0, false}, {n + 1 + t, -h, false}}});
  classic::Row sum{2, static_cast<double>(n), {}};
  for (int t = 1; t <= n; ++t) sum.entries.push_back({t, 1.0, false});
  p.rows.push_back(sum);
  classic::Row obj{3, 0.0, {}};
  for (int j = 0; j <= 2 * n; ++j) obj.entries.push_back({j, 0.0, true});
  p.rows.push_back(obj);
  p.g = [n, h](int row, const double* x) {
    if (row < n) return -x[row] + h * x[row] * x[row] * x[row];
    if (row == n) return 0.0;
    double f = 0.0;
    for (int j = 0; j <= 2 * n; ++j) f += h * x[j] * x[j];
    return f;
  };
  p.grad = [n, h](int row, const double* x, double* d) {
    if (row < n) {
      d[row] = -1.0 + 3.0 * h * x[row] * x[row];
      return;
    }
    if (row == n) return;
    for (int j = 0; j <= 2 * n; ++j) d[j] = 2.0 * h * x[j];
  };
  p.hess = [n, h](int row, int i, int j, const double* x) {
    if (i != j) return 0.0;
    if (row < n) return i == row ? 6.0 * h * x[row] : 0.0;
    return row == n ? 0.0 : 2.0 * h;
  };
  p.objective = kNone;
  return p;
}

// The five-definition model with bounds on the defined variables, through
// the host's interval evaluator: the presolve derives y_i in [0, 1], drops
// the linking rows as redundant and solves the definitions after the model
// (post-triangular) instead.
Model five_definitions_bounded(int base) {
  classic::Problem p = classic::squares(5);
  for (size_t i = 5; i < 10; ++i) {
    p.lower[i] = -10.0;
    p.upper[i] = 10.0;
  }
  Model m = classic::build(p, base);
  m.interval = [base](int row, int mode, const double* lo, const double* hi,
                      const int*, int, double* g_lo, double* g_hi,
                      double* jac_lo, double* jac_hi) {
    const int i = row - base;
    if (i >= 5) return;
    const double a = lo[i], b = hi[i];
    if (mode == 1) {
      // -x^2 over [a, b].
      const double big = std::max(a * a, b * b);
      const double small = a <= 0.0 && b >= 0.0 ? 0.0 : std::min(a * a, b * b);
      *g_lo = -big;
      *g_hi = -small;
    } else {
      jac_lo[i] = -2.0 * b;
      jac_hi[i] = -2.0 * a;
    }
  };
  return m;
}

// The five-definition model maximising the negated objective.
classic::Problem five_definitions_maximised() {
  classic::Problem p = classic::squares(5);
  for (classic::Entry& e : p.rows.back().entries) e.value = -e.value;
  p.opt_dir = 1;
  p.objective = 1.25;
  return p;
}

const Case kCases[] = {
    {"SquarePair", square_pair, -1, true, kNone},
    {"BoundInfeasible", bound_infeasible, -1, false, kNone},
    {"ContradictingRows", contradicting_rows, -1, false, kNone},
    {"TriangularParts", triangular_parts, 3, false, 2.0},
    {"FiveDefinitions",
     [](int base) { return classic::build(classic::squares(5), base); }, 9,
     false, -1.25, -1, false, true},
    {"Minimax", minimax, 2, false, 1.0},
    {"ForcingRow", forcing_row, 2, false, 0.0},
    {"IdenticalRows", identical_rows, 2, false, 3.2},
    classic_case("HS071", classic::hs071),
    classic_case("HS035", classic::hs035),
    classic_case("HS001", classic::hs001),
    classic_case("Hyperbola", classic::hyperbola),
    {"FiveDefinitionsMaximised",
     [](int base) { return classic::build(five_definitions_maximised(), base); },
     9, false, 1.25, 1, false, true},
    {"FiveDefinitionsBounded",
     five_definitions_bounded, 9, false, -1.25},
    {"FiveDefinitionsLinearMethod3",
     [](int base) { return classic::build(classic::squares(5), base); }, 9,
     false, -1.25, -1, false, true, {{"LIN_METHOD", 0.0, 3, 0}}},
    {"ControlLinearMethod2",
     [](int base) { return classic::build(control(12), base); }, 13, false,
     kNone, -1, false, true, {{"LIN_METHOD", 0.0, 2, 0}}},
    {"FiveDefinitionsSecondOrder",
     [](int base) { return classic::build(classic::squares(5), base); }, 9,
     false, -1.25, -1, true, true},
    {"ControlSecondOrder",
     [](int base) { return classic::build(control(12), base); }, 13, false,
     kNone, -1, true, true},
    {"HS071SecondOrder",
     [](int base) { return classic::build(classic::hs071(), base); }, 2,
     false, 17.0140173, -1, true},
    {"CircleLine", [](int base) { return tvtest::circle_line(base, 3, 0.5); },
     -1, true, kNone},
    {"Banded", [](int base) { return tvtest::banded(base, 8); }, -1, true,
     kNone},
    {"Ring", tvtest::ring, -1, true, kNone},
};

// One combination of the three switches.
struct Switches {
  bool prep, nodefc, nodefp2;
};

std::string describe(const Switches& s) {
  return std::string("FLG_PREP=") + (s.prep ? "1" : "0") +
         " FLG_NODEFC=" + (s.nodefc ? "1" : "0") +
         " NODEFP2=" + (s.nodefp2 ? "1" : "0");
}

struct SolvedCase {
  std::unique_ptr<TestHost> host;
  Model model;
};

SolvedCase solve(const Case& c, const Setting& s, const Switches& sw) {
  SolvedCase r{std::make_unique<TestHost>(s.conv, s.base), c.model(s.base)};
  TestHost& h = *r.host;
  h.set_model(r.model);
  if (r.model.interval) h.enable(Cb::FDInterval);
  if (c.square) {
    TVIDEF_Square(h.cv(), 1);
  } else if (c.obj_row >= 0) {
    TVIDEF_ObjCon(h.cv(), s.base + c.obj_row);
    TVIDEF_OptDir(h.cv(), c.opt_dir);
  }
  if (c.second) tvtest::enable_second(h, true, true, false);
  std::vector<OptionSetting> options = {
      {"FLG_PREP", 0.0, 0, sw.prep ? 1 : 0},
      {"FLG_NODEFC", 0.0, 0, sw.nodefc ? 1 : 0},
      {"NODEFP2", 0.0, 0, sw.nodefp2 ? 1 : 0}};
  options.insert(options.end(), c.options.begin(), c.options.end());
  h.set_options(options);
  EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
  return r;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, EverySwitchGivesTheAnswerOfThePlainSolve) {
  const Case& c = GetParam();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    const SolvedCase plain = solve(c, s, {false, true, true});
    ASSERT_EQ(plain.host->statuses.size(), 1u);
    const tvtest::StatusCall& ref = plain.host->statuses[0];
    const int cls = status_class(ref.model_status);
    if (!std::isnan(c.objective) && cls == 1) {
      EXPECT_NEAR(ref.objective, c.objective,
                  1e-6 * std::max(1.0, std::fabs(c.objective)));
    }
    for (int k = 0; k < 8; ++k) {
          const Switches sw{(k & 4) != 0, (k & 2) != 0, (k & 1) != 0};
          SCOPED_TRACE(describe(sw));
          const SolvedCase run = solve(c, s, sw);
          TestHost& h = *run.host;
          ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
          const tvtest::StatusCall& st = h.statuses[0];
          EXPECT_EQ(status_class(st.model_status), cls)
              << "model status " << st.model_status << " against "
              << ref.model_status << "\n" << TestHost::joined(h.screen);
          EXPECT_EQ(st.solver_status, ref.solver_status);
          // Definitions are found only among the elements the presolve's
          // work loop has typed implied free.
          if (c.defined) {
            EXPECT_EQ(tvtest::count_lines(
                          h.screen,
                          "definitional constraints and defined variables."),
                      sw.prep && !sw.nodefc ? 1 : 0);
          }
          ASSERT_EQ(h.solutions.size(), 1u);
          if (cls != 1) continue;
          if (c.obj_row >= 0) {
            EXPECT_NEAR(st.objective, ref.objective,
                        1e-6 * std::max(1.0, std::fabs(ref.objective)));
          }
          expect_rows_feasible(run.model, h.solutions[0].x);
          if (c.obj_row >= 0) {
            expect_optimality_conditions(run.model, c.obj_row, c.opt_dir,
                                         h.solutions[0]);
          }
        }
  }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Models, EndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// x = 3 leaves as the pre-triangular part and y's row, solved for the free
// column y after the model, with the objective row as the post-triangular
// part; y comes back as exp(3) + w and the duals of the whole model hold.
TEST(EndToEndParts, TriangularPartsAreReportedAndTheDualsHold) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    const SolvedCase run = solve(kCases[3], s, {true, false, false});
    TestHost& h = *run.host;
    EXPECT_TRUE(tvtest::contains(
        h.screen,
        "    The pre-triangular part of the model has 1 constraints and "
        "variables."))
        << TestHost::joined(h.screen);
    EXPECT_TRUE(tvtest::contains(
        h.screen,
        "    The post-triangular part of the model has 2 constraints and 1 "
        "variables."))
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    // y is computed from its row: exact up to the row tolerance.
    EXPECT_NEAR(sol.x[1], std::exp(3.0) + sol.x[2], 1e-8 * std::exp(3.0));
    EXPECT_NEAR(sol.x[2], 2.0, 1e-5);
    expect_optimality_conditions(run.model, 3, -1, sol);
  }
}

// A run the presolve ends with LSPRES delivers statuses and row values but
// no marginals, with solver status 2 and the model status of the point it
// stopped at: 7 when every row holds there, else 6.
struct StopCase {
  const char* name;
  int model;  // position in kCases
  bool needs_processors;
  int model_status;
};

class StopAfterPresolve : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAfterPresolve, DeliversStatusesWithoutMarginals) {
  const StopCase& c = GetParam();
  if (c.needs_processors)
    GTEST_SKIP() << "the forcing row is kept while the class processors "
                    "are stand-ins";
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    const Case& model = kCases[c.model];
    TestHost h(s.conv, s.base);
    const Model m = model.model(s.base);
    h.set_model(m);
    TVIDEF_ObjCon(h.cv(), s.base + model.obj_row);
    TVIDEF_OptDir(h.cv(), -1);
    h.set_options({{"LSPRES", 0.0, 0, 1}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(tvtest::contains(h.doc, "Fatal System Error"))
        << TestHost::joined(h.doc);
    ASSERT_EQ(h.statuses.size(), 1u);
    // Stopped, not decided: infeasibility is not claimed, feasibility only
    // where the point has it.
    EXPECT_EQ(h.statuses[0].model_status, c.model_status);
    EXPECT_EQ(h.statuses[0].solver_status, 2);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    for (double v : sol.x_marginal) EXPECT_EQ(v, 0.0);
    for (double v : sol.row_marginal) EXPECT_EQ(v, 0.0);
    // Every row value is the row's activity at the delivered point.
    const std::vector<double> a = activities(m, sol.x);
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(sol.row_value[i], a[i], 1e-9 * std::max(1.0, std::fabs(a[i])))
          << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, StopAfterPresolve,
    // The forcing row's start (1, 1, 0) satisfies x - y <= 0 and
    // x + z >= 0.5; the other two starts violate a row.
    ::testing::Values(StopCase{"TriangularParts", 3, false, 6},
                      StopCase{"ForcingRow", 6, false, 7},
                      StopCase{"IdenticalRows", 7, false, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// The presolve's actions, the part messages and the solution are the same
// on one thread and on four.
TEST(EndToEndThreads, OneAndFourThreadsReportAndDeliverTheSame) {
  const Case cases[] = {
      kCases[3], kCases[4], kCases[5], kCases[6], kCases[7],
      {"ThirtyDefinitions",
       [](int base) { return classic::build(classic::squares(30), base); }, 59,
       false, -7.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestHost> run[2];
    for (int k = 0; k < 2; ++k) {
      const int threads = k == 0 ? 1 : 4;
      run[k] = std::make_unique<TestHost>(Conv::C, 0);
      TestHost& h = *run[k];
      h.set_model(c.model(0));
      TVIDEF_ObjCon(h.cv(), c.obj_row);
      TVIDEF_OptDir(h.cv(), -1);
      TVIDEF_ThreadS(h.cv(), threads);
      TVIDEF_ThreadF(h.cv(), threads);
      TVIDEF_ThreadC(h.cv(), threads);
      h.enable(Cb::TriOrd);
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.solutions.size(), 1u);
    }
    const TestHost& a = *run[0];
    const TestHost& b = *run[1];
    ASSERT_EQ(a.triords.size(), b.triords.size());
    for (size_t i = 0; i < a.triords.size(); ++i) {
      const tvtest::TriOrdCall& x = a.triords[i];
      const tvtest::TriOrdCall& y = b.triords[i];
      EXPECT_TRUE(x.mode == y.mode && x.type == y.type &&
                  x.status == y.status && x.row == y.row && x.col == y.col &&
                  x.inf_bnd == y.inf_bnd && x.value == y.value &&
                  x.resid == y.resid)
          << "TriOrd call " << i;
    }
    const auto part_lines = [](const TestHost& h) {
      std::vector<std::string> out;
      for (const std::string& l : h.screen)
        if (l.find("-triangular part of the model has") != std::string::npos ||
            l.find("penalty and minimax constraints") != std::string::npos ||
            l.find("definitional constraints and defined") !=
                std::string::npos)
          out.push_back(l);
      return out;
    };
    EXPECT_EQ(part_lines(a), part_lines(b));
    EXPECT_FALSE(part_lines(a).empty());
    const tvtest::SolutionCall& p = a.solutions[0];
    const tvtest::SolutionCall& q = b.solutions[0];
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.x_marginal, q.x_marginal);
    EXPECT_EQ(p.row_value, q.row_value);
    EXPECT_EQ(p.row_marginal, q.row_marginal);
    EXPECT_EQ(p.x_basis, q.x_basis);
    EXPECT_EQ(p.row_basis, q.row_basis);
  }
}

}  // namespace
