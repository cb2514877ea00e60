// Post actions seen by a host: minimax groups and rows turned into
// equalities by the sign of their dual leave the model during the presolve
// and come back in the delivered solution.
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
struct El {
  int row;
  double value;
  int nl;
};

Model build(int base, const std::vector<std::vector<El>>& cols,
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
    for (const El& e : col) {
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

}  // namespace
