// What a host sees of the presolve's one-variable linear rows through
// TVI_Solve: the TriOrd report of every recorded action, the messages and
// the critical set of an infeasible model, a failing TriOrd, a square
// system solved in the pre-triangular part and the solution mapped back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/test_host.h"
#include "linear_models.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::contains;
using tvtest::Conv;
using tvtest::TestHost;
using tvtest::TriOrdCall;

using tvtest::Element;
using tvtest::expect_call;
using tvtest::linear_model;
using tvtest::of_mode;

// The recorded calls, one per line, for failure messages.
std::string calls(const TestHost& h) {
  std::string out;
  for (const TriOrdCall& c : h.triords)
    out += "(" + std::to_string(c.mode) + ", " + std::to_string(c.type) +
           ", " + std::to_string(c.status) + ", " + std::to_string(c.row) +
           ", " + std::to_string(c.col) + ", " + std::to_string(c.inf_bnd) +
           ", " + std::to_string(c.value) + ", " + std::to_string(c.resid) +
           ")\n";
  return out;
}

bool seen(const TestHost& h, const std::string& text) {
  return contains(h.screen, text) || contains(h.doc, text);
}

using Host = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

// 2x = 4: solved in the pre-triangular part, reported, x = 2 delivered.
TEST(PresolveTriOrdApi, SolvedRowIsReportedAndMappedBack) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, 1, {{0, 0, 2.0}}, {0}, {4.0}));
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.triords.size(), 1u);
    expect_call(h.triords[0], 1, 1, 0, k.base, k.base, 0, 2.0, 0.0);
    EXPECT_TRUE(contains(h.screen, "    The pre-triangular part of the model "
                                   "has 1 constraints and variables."));
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_DOUBLE_EQ(h.solutions[0].x[0], 2.0);
  }
}

// x = 20 on [0, 10]: the row and its critical set are reported, the
// infeasibility messages are given and every row and column is delivered.
TEST(PresolveTriOrdApi, InfeasibleRowGivesItsMessagesAndCriticalSet) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, 1, {{0, 0, 1.0}}, {0}, {20.0}));
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.errmsgs.size(), 1u);
    EXPECT_EQ(h.errmsgs[0].row, k.base);
    EXPECT_EQ(h.errmsgs[0].text,
              "Constraint infeasible -- critical variable at bound.");
    const std::vector<TriOrdCall> actions = of_mode(h, false);
    const std::vector<TriOrdCall> set = of_mode(h, true);
    ASSERT_EQ(actions.size(), 1u);
    expect_call(actions[0], 1, 13, 1, k.base, k.base, 0, 10.0, 10.0);
    ASSERT_EQ(set.size(), 1u);
    expect_call(set[0], -2, 13, 1, k.base, k.base, 0, 10.0, 10.0);
    EXPECT_TRUE(seen(h, "    be solved because the critical variable is at "
                        "a bound."));
    EXPECT_TRUE(seen(h, "    Residual="));
    EXPECT_FALSE(seen(h, "    Tol_Feas_Tria = x.xx"));
    EXPECT_TRUE(seen(h, " ** Infeasible solution. The Preprocessor has "
                        "determined that the model"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 4);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& s = h.solutions[0];
    EXPECT_EQ(s.x.size(), 1u);
    EXPECT_EQ(s.x_marginal.size(), 1u);
    EXPECT_EQ(s.x_basis.size(), 1u);
    EXPECT_EQ(s.row_value.size(), 1u);
    EXPECT_EQ(s.row_marginal.size(), 1u);
    EXPECT_EQ(s.row_basis.size(), 1u);
    EXPECT_DOUBLE_EQ(s.x[0], 10.0);
  }
}

// With LIM_PRE_MSG = 1 the critical set is counted, not listed.
TEST(PresolveTriOrdApi, LimPreMsgOneCountsTheCriticalSetInstead) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, 1, {{0, 0, 1.0}}, {0}, {20.0}));
    h.enable(Cb::TriOrd);
    h.set_options({{"LIM_PRE_MSG", 0.0, 1, 0}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(seen(h, "    has 1 elements and is therefore not displayed."));
    EXPECT_TRUE(of_mode(h, true).empty());
  }
}

// TriOrd fails on its first call: the stop it raises ends the presolve
// after that action (the other row is not reached), and the solve ends with
// the host's value negated and nothing delivered.
TEST(PresolveTriOrdApi, FailingTriOrdEndsTheSolveWithItsValue) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    // 2x = 4 and 3y = 3.
    h.set_model(linear_model(k.base, 2, {{0, 0, 2.0}, {1, 1, 3.0}}, {0, 0},
                             {4.0, 3.0}));
    h.enable(Cb::TriOrd);
    h.fail(Cb::TriOrd, 1, 5);
    EXPECT_EQ(h.solve(), -5);
    EXPECT_EQ(h.triords.size(), 1u) << calls(h);
    EXPECT_TRUE(seen(h, " ** Fatal Error ** TriOrd routine returned Error=5"));
    EXPECT_TRUE(h.solutions.empty());
  }
}

// x <= 100 on [0, 10] is redundant: reported without a column (Base - 1);
// x is then empty and fixed at its value, reported without a row.
TEST(PresolveTriOrdApi, LooserUpperBoundIsARedundantRowWithoutColumn) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, 1, {{0, 0, 1.0}}, {2}, {100.0}));
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.triords.size(), 2u) << calls(h);
    expect_call(h.triords[0], 1, 4, 0, k.base, k.base - 1, 0, 0.0, 0.0);
    expect_call(h.triords[1], 1, 2, 0, k.base - 1, k.base, 0, 0.0, 0.0);
  }
}

// x + y = 3 and x = 1 as a square system: x, then y, solved in the
// pre-triangular part.
TEST(PresolveTriOrdApi, SquareSystemSolvedInThePreTriangularPart) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, 2,
                             {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}}, {0, 0},
                             {3.0, 1.0}));
    TVIDEF_Square(h.cv(), 1);
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.triords.size(), 2u);
    expect_call(h.triords[0], 1, 1, 0, k.base + 1, k.base, 0, 1.0, 0.0);
    expect_call(h.triords[1], 1, 1, 0, k.base, k.base + 1, 0, 2.0, 0.0);
    EXPECT_TRUE(seen(h, " ** Feasible solution to a square system."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 15);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_DOUBLE_EQ(h.solutions[0].x[0], 1.0);
    EXPECT_DOUBLE_EQ(h.solutions[0].x[1], 2.0);
  }
}

// A coefficient too small to pivot on (zero or below the absolute pivot
// tolerance) is never divided by: the Greater row a x >= -1 is never solved
// for x nor turned into a bound of x. It holds for every x in [0, 10], so
// it may only be dropped as redundant (without a column), and the column
// may only be fixed (a zero element leaves it empty).
TEST(PresolveTriOrdApi, TooSmallCoefficientInAGreaterRowStaysInTheModel) {
  for (const double a : {0.0, 1e-12}) {
    for (const Host& k : kHostSettings) {
      SCOPED_TRACE(describe(k) + " a = " + std::to_string(a));
      TestHost h(k.conv, k.base);
      h.set_model(linear_model(k.base, 1, {{0, 0, a}}, {1}, {-1.0}));
      h.enable(Cb::TriOrd);
      h.solve();
      for (const TriOrdCall& c : h.triords) {
        if (c.type == 4) {
          EXPECT_EQ(c.row, k.base) << calls(h);
          EXPECT_EQ(c.col, k.base - 1) << calls(h);
        } else {
          EXPECT_EQ(c.row, k.base - 1) << calls(h);
          EXPECT_EQ(c.type, 2) << calls(h);
        }
      }
      EXPECT_TRUE(h.errmsgs.empty());
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_EQ(h.solutions[0].row_value.size(), 1u);
    }
  }
}

}  // namespace

namespace {

// Columns: x1 in [-10, 10] in rows 1, 2 (nonlinear) and 3; x2 fixed at 2
// in row 1; x3 in [0, 5] in no row; x4 in [lo4, 5] from 3 only in the
// objective row, linear with coefficient 2; x5 in [0, 5] from 2 only in
// the free row 3; x6 in [-3, 5] from 1 only in the objective row,
// nonlinear. Rows: 1: x1 + x2 >= 1; 2 the objective row x1^2 + 2 x4 + x6^2;
// 3: the free row x1 + x5.
tvtest::Model prep_off_model(int base, double lo4) {
  tvtest::Model m;
  m.num_var = 6;
  m.num_con = 3;
  m.lower = {-10, 2, 0, lo4, 0, -3};
  m.initial = {1, 2, 1, 3, 2, 1};
  m.upper = {10, 2, 5, 5, 5, 5};
  m.var_status.assign(6, 0);
  m.row_type = {1, 3, 3};
  m.rhs = {1, 0, 0};
  m.row_status = {0, 0, 0};
  m.col_start = {base,     base + 3, base + 4, base + 4,
                 base + 5, base + 6, base + 7};
  m.row_index = {base, base + 1, base + 2, base, base + 1, base + 2, base + 1};
  m.value = {1, 0, 1, 1, 2, 1, 0};
  m.nl_flag = {0, 1, 0, 0, 0, 0, 1};
  m.g = [base](int row, const double* x) {
    return row == base + 1 ? x[0] * x[0] + x[5] * x[5] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row != base + 1) return;
    jac[0] = 2.0 * x[0];
    jac[5] = 2.0 * x[5];
  };
  return m;
}

}  // namespace

// Without the presolve (DOPREP 0) the solve still takes out the fixed and
// the empty columns, every free row (the objective row after the
// optimisation, any other as redundant), the columns left only in removed
// rows at their values, and the columns only in the objective row whose
// objective derivative has one sign, at the bound it pushes them to
// (FixedDual; with no direction at their start values, a nonlinear term
// then too); a column pushed to an infinite bound stays.
TEST(PresolveTriOrdApi, WithoutThePresolveFreeRowsAndObjectiveColumnsGoToo) {
  struct Case {
    const char* name;
    int dir;
    double lo4;
    std::vector<std::pair<int, double>> fixed_dual;  // column (0-based), value
    int pre_cols;
  };
  const Case cases[] = {
      {"minimise", -1, 1.0, {{3, 1.0}}, 4},
      {"maximise", 1, 1.0, {{3, 5.0}}, 4},
      {"minimise, x4 unbounded below", -1, -1e15, {}, 3},
      {"no direction", 0, 1.0, {{3, 3.0}, {5, 1.0}}, 5},
  };
  for (const Case& c : cases) {
    for (const Host& k : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + describe(k));
      TestHost h(k.conv, k.base);
      h.set_model(prep_off_model(k.base, c.lo4));
      TVIDEF_ObjCon(h.cv(), k.base + 1);
      TVIDEF_OptDir(h.cv(), c.dir);
      TVIDEF_EmptyCol(h.cv(), 1);
      h.enable(Cb::TriOrd);
      h.set_options({{"DOPREP", 0.0, 0, 0}});
      EXPECT_EQ(h.solve(), 0);
      const int none = k.base - 1;
      ASSERT_EQ(h.triords.size(), 4 + c.fixed_dual.size()) << calls(h);
      expect_call(h.triords[0], 1, 2, 0, none, k.base + 1, 0, 2.0, 0.0);
      expect_call(h.triords[1], 1, 2, 0, none, k.base + 2, 0, 1.0, 0.0);
      expect_call(h.triords[2], 1, 4, 0, k.base + 2, none, 0, 0.0, 0.0);
      expect_call(h.triords[3], 1, 2, 0, none, k.base + 4, 0, 2.0, 0.0);
      for (size_t i = 0; i < c.fixed_dual.size(); ++i)
        expect_call(h.triords[4 + i], 1, 18, 0, none,
                    k.base + c.fixed_dual[i].first, 0, c.fixed_dual[i].second,
                    0.0);
      EXPECT_TRUE(contains(h.screen,
                           "    The pre-triangular part of the model has 1 "
                           "constraints and " +
                               std::to_string(c.pre_cols) + " variables."))
          << TestHost::joined(h.screen);
      EXPECT_TRUE(contains(h.screen,
                           "    The post-triangular part of the "
                           "model has 1 constraints and 0 "
                           "variables."));
      ASSERT_EQ(h.solutions.size(), 1u);
      for (const auto& [col, value] : c.fixed_dual)
        EXPECT_EQ(h.solutions[0].x[static_cast<size_t>(col)], value);
    }
  }
}
