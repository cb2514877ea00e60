// Post actions seen by a host: minimax groups, rows turned into equalities
// by the sign of their dual, penalty rows (solved after the model without
// them) and two-term equalities leave the model during the presolve and
// come back in the delivered solution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Model;
using tvtest::TestHost;
using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

// Columns given by their elements (row, value, nonlinear), host numbering
// from `base`.
struct PostEl {
  int row;
  double value;
  int nl;
};

Model build(int base, const std::vector<std::vector<PostEl>>& cols,
            std::vector<double> lower, std::vector<double> upper,
            std::vector<double> start, std::vector<int> row_type,
            std::vector<double> rhs) {
  Model m;
  m.num_var = static_cast<int>(cols.size());
  m.num_con = static_cast<int>(row_type.size());
  m.lower = std::move(lower);
  m.upper = std::move(upper);
  m.initial = std::move(start);
  m.var_status.assign(static_cast<size_t>(m.num_var), 0);
  m.row_type = std::move(row_type);
  m.rhs = std::move(rhs);
  m.row_status.assign(static_cast<size_t>(m.num_con), 0);
  m.col_start = {base};
  for (const auto& col : cols) {
    for (const PostEl& e : col) {
      m.row_index.push_back(base + e.row - 1);
      m.value.push_back(e.value);
      m.nl_flag.push_back(e.nl);
    }
    m.col_start.push_back(base + m.num_nz());
  }
  return m;
}

// min z with z - x^2 >= 0 and z - (x - 2)^2 >= 0, z free, x in [-5, 5]:
// z is a minimax column of both rows; the optimum is x = 1, z = 1.
Model minimax_model(int base) {
  Model m = build(base, {{{1, 1.0, 0}, {2, 1.0, 0}}, {{1, 0.0, 1}, {2, 0.0, 1}}},
                  {-1e30, -5.0}, {1e30, 5.0}, {0.0, 3.0}, {1, 1}, {0.0, 0.0});
  m.g = [base](int row, const double* x) {
    const double d = row == base ? x[1] : x[1] - 2.0;
    return -d * d;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    const double d = row == base ? x[1] : x[1] - 2.0;
    jac[1] = -2.0 * d;
  };
  return m;
}

TEST(PostActionsApi, MinimaxGroupIsReportedAndSolved) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(minimax_model(s.base));
    TVIDEF_ObjVar(h.cv(), s.base);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(tvtest::contains(
        h.screen,
        "    There are 2 penalty and minimax constraints with 1 variables."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    // Tolerance: the solve's optimality and feasibility tolerances.
    EXPECT_NEAR(sol.x[0], 1.0, 1e-5);
    EXPECT_NEAR(sol.x[1], 1.0, 1e-5);
    const double z = sol.x[0], x = sol.x[1];
    EXPECT_GE(z - x * x, -1e-7);
    EXPECT_GE(z - (x - 2.0) * (x - 2.0), -1e-7);
    EXPECT_NEAR(sol.row_value[0], z - x * x, 1e-7);
    EXPECT_NEAR(sol.row_value[1], z - (x - 2.0) * (x - 2.0), 1e-7);
  }
}

// min z + y (row 3) with z - y - x^2 >= 0, y - (x - 1)^2 >= 0 and
// z - (x - 1)^2 >= -1, y >= 0, z free, x in [-5, 5]. Row 1 holds y back
// until z's group (rows 1 and 4) takes it; the next scan finds y with row 2.
// Row 4 keeps z out of a single row, where the presolve would record row 1
// with z as its pivot before any minimax scan; it is slack at the optimum
// x = 2/3, y = 1/9, z = 5/9.
Model two_scan_model(int base) {
  Model m = build(base,
                  {{{1, -1.0, 0}, {2, 1.0, 0}, {3, 1.0, 0}},
                   {{1, 1.0, 0}, {3, 1.0, 0}, {4, 1.0, 0}},
                   {{1, 0.0, 1}, {2, 0.0, 1}, {4, 0.0, 1}}},
                  {0.0, -1e30, -5.0}, {1e30, 1e30, 5.0}, {0.0, 0.0, 3.0},
                  {1, 1, 3, 1}, {0.0, 0.0, 0.0, -1.0});
  m.g = [base](int row, const double* x) {
    if (row == base + 2) return 0.0;
    const double d = row == base ? x[2] : x[2] - 1.0;
    return -d * d;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row == base + 2) return;
    const double d = row == base ? x[2] : x[2] - 1.0;
    jac[2] = -2.0 * d;
  };
  return m;
}

TEST(PostActionsApi, ColumnFreedByAMinimaxGroupIsFoundInTheNextScan) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(two_scan_model(s.base));
    TVIDEF_ObjCon(h.cv(), s.base + 2);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(tvtest::contains(
        h.screen,
        "    There are 3 penalty and minimax constraints with 2 variables."));
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    // Tolerance: the solve's optimality and feasibility tolerances.
    EXPECT_NEAR(sol.x[2], 2.0 / 3.0, 1e-5);
    EXPECT_NEAR(sol.x[0], 1.0 / 9.0, 1e-5);
    EXPECT_NEAR(sol.x[1], 5.0 / 9.0, 1e-5);
    const double y = sol.x[0], z = sol.x[1], x = sol.x[2];
    EXPECT_GE(z - y - x * x, -1e-7);
    EXPECT_GE(y - (x - 1.0) * (x - 1.0), -1e-7);
    EXPECT_GE(z - (x - 1.0) * (x - 1.0), -1.0 - 1e-7);
  }
}

// ---- Whole models whose rows the presolve delays, solved with and without
// the presolve. Row numbers below are 1-based; the objective is a row
// (obj_row) or a variable (obj_var), 0 for none.

struct DelayedCase {
  const char* name;
  Model (*model)(int base);
  int obj_row, obj_var, dir;
  std::vector<const char*> screen;  // lines the presolved solve shows
  std::vector<double> x;            // the optimum
};

// min z with x + y - z <= 0 and x^2 + y^2 <= 2 on [-5, 5]^2, z free: z's
// dual is 1, so row 1 becomes an equality and is solved for z after the
// model. The optimum is x = y = -1, z = -2, with row 1 binding.
Model less_turned_equal(int base) {
  Model m = build(base,
                  {{{1, 1.0, 0}, {2, 0.0, 1}},
                   {{1, 1.0, 0}, {2, 0.0, 1}},
                   {{1, -1.0, 0}}},
                  {-5.0, -5.0, -1e30}, {5.0, 5.0, 1e30}, {0.5, 0.3, 5.0},
                  {2, 2}, {0.0, 2.0});
  m.g = [base](int row, const double* x) {
    return row == base + 1 ? x[0] * x[0] + x[1] * x[1] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row != base + 1) return;
    jac[0] = 2.0 * x[0];
    jac[1] = 2.0 * x[1];
  };
  return m;
}

// Row 2 is x1 x2 (its nonlinear part; columns 1 and 2).
Model with_product_row(Model m, int base) {
  m.g = [base](int row, const double* x) {
    return row == base + 1 ? x[0] * x[1] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row != base + 1) return;
    jac[0] = x[1];
    jac[1] = x[0];
  };
  return m;
}

// x1 x2 = 4 on [0.1, 10]^2 (row 2) keeps x1 + x2 >= 4, so row 1,
// x1 + x2 + p - n = 3 with p, n >= 0 and min p + n (row 3), is met only
// through its penalty columns: x1 = x2 = 2, p = 0, n = 1. Row 2 is violated
// at the start, so the model without row 1 is solved first.
Model penalty_pair(int base) {
  return with_product_row(
      build(base,
            {{{1, 1.0, 0}, {2, 0.0, 1}},
             {{1, 1.0, 0}, {2, 0.0, 1}},
             {{1, 1.0, 0}, {3, 1.0, 0}},
             {{1, -1.0, 0}, {3, 1.0, 0}}},
            {0.1, 0.1, 0.0, 0.0}, {10.0, 10.0, 1e30, 1e30},
            {1.0, 1.0, 0.0, 0.0}, {0, 0, 3}, {3.0, 4.0, 0.0}),
      base);
}

// The same with row 1 a Less row x1 + x2 - n <= 3 and min n: the pair is
// n and the row's slack. x1 = x2 = 2, n = 1.
Model penalty_with_slack(int base) {
  return with_product_row(
      build(base,
            {{{1, 1.0, 0}, {2, 0.0, 1}},
             {{1, 1.0, 0}, {2, 0.0, 1}},
             {{1, -1.0, 0}, {3, 1.0, 0}}},
            {0.1, 0.1, 0.0}, {10.0, 10.0, 1e30}, {1.0, 1.0, 0.0},
            {2, 0, 3}, {3.0, 4.0, 0.0}),
      base);
}

// max y + w (row 3) with y - 2x = 1, y in [0, 4], and x^2 + w^2 <= 10:
// row 1 is solved for y after the model and hands y <= 4 to x as x <= 1.5,
// which binds: x = 1.5, y = 4, w = sqrt(7.75).
Model two_term_equality(int base) {
  Model m = build(base,
                  {{{1, -2.0, 0}, {2, 0.0, 1}},
                   {{1, 1.0, 0}, {3, 1.0, 0}},
                   {{2, 0.0, 1}, {3, 1.0, 0}}},
                  {-10.0, 0.0, -10.0}, {10.0, 4.0, 10.0}, {0.0, 1.0, 1.0},
                  {0, 2, 3}, {1.0, 10.0, 0.0});
  m.g = [base](int row, const double* x) {
    return row == base + 1 ? x[0] * x[0] + x[2] * x[2] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row != base + 1) return;
    jac[0] = 2.0 * x[0];
    jac[2] = 2.0 * x[2];
  };
  return m;
}

const DelayedCase kDelayedCases[] = {
    {"LessRowTurnedEqual", less_turned_equal, 0, 3, -1,
     {"    The post-triangular part of the model has 1 constraints and "
      "variables."},
     {-1.0, -1.0, -2.0}},
    {"PenaltyRow", penalty_pair, 3, 0, -1,
     {"    There are 1 penalty and minimax constraints with 2 variables.",
      "    Reduced model without penalty components has 1 constraints and",
      "    Previous model terminated and penalty components are added back "
      "in."},
     {2.0, 2.0, 0.0, 1.0}},
    {"PenaltySRow", penalty_with_slack, 3, 0, -1,
     {"    There are 1 penalty and minimax constraints with 1 variables.",
      "    Reduced model without penalty components has 1 constraints and",
      "    Previous model terminated and penalty components are added back "
      "in."},
     {2.0, 2.0, 1.0}},
    {"PostEq2", two_term_equality, 3, 0, 1,
     {"    The post-triangular part of the model has 2 constraints and 1 "
      "variables."},
     {1.5, 4.0, std::sqrt(7.75)}},
};

void solve_case(TestHost& h, const DelayedCase& c, int base, bool presolve) {
  h.set_model(c.model(base));
  if (c.obj_row != 0) TVIDEF_ObjCon(h.cv(), base + c.obj_row - 1);
  if (c.obj_var != 0) TVIDEF_ObjVar(h.cv(), base + c.obj_var - 1);
  TVIDEF_OptDir(h.cv(), c.dir);
  if (presolve)
    h.set_options({{"LOTRIA", 0.0, 1, 0}});
  else
    h.set_options({{"DOPREP", 0.0, 0, 0}});
  EXPECT_EQ(h.solve(), 0);
}

class DelayedRowsSolve : public ::testing::TestWithParam<DelayedCase> {};

// The delayed rows come back in the delivered solution as the solve without
// the presolve delivers them: values, marginals and row statuses.
TEST_P(DelayedRowsSolve, DeliversWhatTheUnreducedModelDelivers) {
  const DelayedCase& c = GetParam();
  TestHost plain(tvtest::Conv::C, 0);
  solve_case(plain, c, 0, false);
  ASSERT_EQ(plain.solutions.size(), 1u);
  const tvtest::SolutionCall& ref = plain.solutions[0];
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    solve_case(h, c, s.base, true);
    for (const char* line : c.screen)
      EXPECT_TRUE(tvtest::contains(h.screen, line)) << line;
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    // Tolerances: the solve's optimality and feasibility tolerances.
    for (size_t j = 0; j < c.x.size(); ++j) {
      EXPECT_NEAR(sol.x[j], c.x[j], 1e-5) << "column " << j + 1;
      EXPECT_NEAR(sol.x_marginal[j], ref.x_marginal[j], 1e-5)
          << "column " << j + 1;
      EXPECT_EQ(sol.x_status[j], 0) << "column " << j + 1;
    }
    for (size_t i = 0; i < ref.row_value.size(); ++i) {
      EXPECT_NEAR(sol.row_value[i], ref.row_value[i], 1e-6) << "row " << i + 1;
      EXPECT_NEAR(sol.row_marginal[i], ref.row_marginal[i], 1e-5)
          << "row " << i + 1;
      EXPECT_EQ(sol.row_basis[i], ref.row_basis[i]) << "row " << i + 1;
      EXPECT_EQ(sol.row_status[i], 0) << "row " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DelayedRowsSolve,
                         ::testing::ValuesIn(kDelayedCases),
                         [](const ::testing::TestParamInfo<DelayedCase>& i) {
                           return std::string(i.param.name);
                         });

// The Less row whose dual is positive is delivered binding: at its
// right-hand side, at its limit, with the dual as marginal.
TEST(PostActionsApi, LessRowTurnedEqualIsDeliveredBinding) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    solve_case(h, kDelayedCases[0], s.base, true);
    EXPECT_TRUE(tvtest::contains(
        h.doc, " Row type in row           " + std::to_string(s.base) +
                   "  changed from Less to Equal based on duals."));
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    EXPECT_NEAR(sol.row_value[0], 0.0, 1e-7);
    EXPECT_EQ(sol.row_basis[0], 1);
    EXPECT_NEAR(sol.row_marginal[0], -1.0, 1e-6);
  }
}

}  // namespace
