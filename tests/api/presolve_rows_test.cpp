// What a host sees of the presolve's class processors through TVI_Solve:
// rows left without columns, forcing rows of several columns, two-term
// equalities placed after the model, and the square-model outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "linear_models.h"
#include "talvex.h"

namespace {

using tvtest::contains;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;
using tvtest::TriOrdCall;

using tvtest::Element;
using tvtest::expect_call;
using tvtest::linear_model;
using tvtest::of_mode;
using tvtest::Var;

using Host = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

const char* const kInfeasible =
    " ** Infeasible solution. The Preprocessor has determined that the model";

// x fixed at 1; x >= 5 is left without columns and cannot hold.
TEST(PresolveRowsApi, RowLeftWithoutColumnsIsInconsistent) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, {{1, 1, 1}}, {{0, 0, 1.0}}, {1}, {5.0}));
    h.enable(tvtest::Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    const std::vector<TriOrdCall> mode1 = of_mode(h, false);
    ASSERT_EQ(mode1.size(), 2u);
    expect_call(mode1[0], 1, 2, 0, k.base - 1, k.base, 0, 1.0, 0.0);
    expect_call(mode1[1], 1, 16, 1, k.base, k.base - 1, 0, 0.0, 4.0);
    ASSERT_EQ(h.errmsgs.size(), 1u);
    EXPECT_EQ(h.errmsgs[0].row, k.base);
    EXPECT_EQ(h.errmsgs[0].text, "Constraint is inconsistent.");
    EXPECT_TRUE(contains(h.screen,
                         "    be solved because there are no "
                         "non-fixed variables left."));
    EXPECT_TRUE(contains(h.doc, "    Residual="));
    const std::vector<TriOrdCall> set = of_mode(h, true);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].mode, -2);
    EXPECT_EQ(set[0].type, 2);
    EXPECT_EQ(set[1].mode, 2);
    EXPECT_EQ(set[1].type, 16);
    EXPECT_TRUE(contains(h.screen, kInfeasible));
  }
}

TEST(PresolveRowsApi, RowLeftWithoutColumnsThatHoldsIsRedundant) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, {{1, 1, 1}}, {{0, 0, 1.0}}, {2}, {5.0}));
    h.enable(tvtest::Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.triords.size(), 2u);
    EXPECT_EQ(h.triords[0].type, 2);
    expect_call(h.triords[1], 1, 4, 0, k.base, k.base - 1, 0, 0.0, 0.0);
    EXPECT_FALSE(contains(h.screen, kInfeasible));
    EXPECT_TRUE(h.errmsgs.empty());
  }
}

// x + y <= 0 over [0, 5]^2 forces both to 0.
TEST(PresolveRowsApi, ForcingRowOfTwoColumnsFixesBoth) {
  for (const Host& k : kHostSettings) {
    SCOPED_TRACE(describe(k));
    TestHost h(k.conv, k.base);
    h.set_model(linear_model(k.base, {{0, 1, 5}, {0, 2, 5}},
                             {{0, 0, 1.0}, {0, 1, 1.0}}, {2}, {0.0}));
    h.enable(tvtest::Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.triords.size(), 3u);
    expect_call(h.triords[0], 1, 8, 0, k.base - 1, k.base + 1, 0, 0.0, 0.0);
    expect_call(h.triords[1], 1, 8, 0, k.base - 1, k.base, 0, 0.0, 0.0);
    expect_call(h.triords[2], 1, 11, 0, k.base, k.base - 1, 0, 0.0, 0.0);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_EQ(h.solutions[0].x, (std::vector<double>{0.0, 0.0}));
  }
}

// Square: x fixed at 1, y free in [0, 10] from 0; row 1 x = rhs is left
// without columns, row 2 y = 2. The dependent row ends the presolve before
// row 2 is solved: its start violates row 2, so the system is not solved (5).
TEST(PresolveRowsApi, SquareModelWithAnEmptyEquation) {
  struct Case {
    double rhs;
    int kind, model_status;
    const char* message;
  };
  for (const Case& c : {Case{1.0, 3, 5,
                             " ** The pre-triangular part of the model is "
                             "feasible but singular."},
                        Case{2.0, 16, 4, kInfeasible}}) {
    for (const Host& k : kHostSettings) {
      SCOPED_TRACE(describe(k));
      TestHost h(k.conv, k.base);
      h.set_model(linear_model(k.base, {{1, 1, 1}, {0, 0, 10}},
                               {{0, 0, 1.0}, {1, 1, 1.0}}, {0, 0},
                               {c.rhs, 2.0}));
      TVIDEF_Square(h.cv(), 1);
      h.enable(tvtest::Cb::TriOrd);
      EXPECT_EQ(h.solve(), 0);
      bool recorded = false;
      for (const TriOrdCall& t : of_mode(h, false))
        recorded = recorded || (t.type == c.kind && t.row == k.base);
      EXPECT_TRUE(recorded);
      EXPECT_TRUE(contains(h.screen, c.message));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, c.model_status);
    }
  }
}

// Square, x, y, z in [-10, 10] from (0.5, yz, yz): row 1 x = 1 (or x^3 = 1),
// row 2 x^2 = rhs, row 3 y + z = 2. The presolve solves row 1 for x when it
// is linear, or nonlinear with an interval evaluator that shows it
// monotone; row 2 is then dependent. Otherwise the Newton solve meets the
// singular Jacobian at the start point, where x^3 = 1 does not hold.
Model square_dependent(int base, bool cubic, bool interval, double rhs2,
                       double yz) {
  Model m;
  m.num_var = 3;
  m.num_con = 3;
  m.lower = {-10.0, -10.0, -10.0};
  m.initial = {0.5, yz, yz};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  m.row_type = {0, 0, 0};
  m.rhs = {1.0, rhs2, 2.0};
  m.row_status = {0, 0, 0};
  m.col_start = {base, base + 2, base + 3, base + 4};
  m.row_index = {base, base + 1, base + 2, base + 2};
  m.value = {cubic ? 0.0 : 1.0, 0.0, 1.0, 1.0};
  m.nl_flag = {cubic ? 1 : 0, 1, 0, 0};
  m.g = [base](int row, const double* x) {
    return row == base ? x[0] * x[0] * x[0] : x[0] * x[0];
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    jac[0] = row == base ? 3.0 * x[0] * x[0] : 2.0 * x[0];
  };
  if (interval) {
    m.interval = [base](int row, int mode, const double* lo, const double* hi,
                        const int*, int, double* g_lo, double* g_hi,
                        double* jac_lo, double* jac_hi) {
      const double a = lo[0], b = hi[0];
      const double sq_lo = a <= 0.0 && b >= 0.0 ? 0.0 : std::min(a * a, b * b);
      const double sq_hi = std::max(a * a, b * b);
      if (row == base) {
        if (mode == 1) {
          *g_lo = a * a * a;
          *g_hi = b * b * b;
        } else {
          jac_lo[0] = 3.0 * sq_lo;
          jac_hi[0] = 3.0 * sq_hi;
        }
      } else if (mode == 1) {
        *g_lo = sq_lo;
        *g_hi = sq_hi;
      } else {
        jac_lo[0] = 2.0 * a;
        jac_hi[0] = 2.0 * b;
      }
    };
  }
  return m;
}

// What a square run reports when the presolve ends it, against a run that
// the Newton solve ends: statuses, messages, basis statuses, and row
// statuses (2 for a row violated at the delivered point, 1 for a dependent
// row that holds).
TEST(PresolveRowsApi, SquareDependentEquationAfterAOneVariableRow) {
  struct Case {
    const char* name;
    bool cubic, interval;
    double rhs2, yz;
    int model_status;
    const char* message;
    std::vector<int> x_basis, row_status;
  };
  const char* const kSingular =
      " ** The pre-triangular part of the model is feasible but singular.";
  const Case cases[] = {
      {"x = 1", false, false, 1.0, 1.0, 17, kSingular, {2, 2, 3}, {0, 1, 0}},
      {"x^3 = 1 with intervals",
       true,
       true,
       1.0,
       1.0,
       17,
       kSingular,
       {2, 2, 3},
       {0, 1, 0}},
      {"x^3 = 1 without intervals",
       true,
       false,
       1.0,
       1.0,
       5,
       " ** Error in Square System: Pivot too small.",
       {2, 2, 2},
       {2, 2, 0}},
      {"x = 1, x^2 = 2",
       false,
       false,
       2.0,
       1.0,
       4,
       kInfeasible,
       {2, 3, 3},
       {0, 2, 0}},
      {"x = 1, y + z = 2 violated",
       false,
       false,
       1.0,
       0.5,
       5,
       " ** The solution process stopped and the remaining constraints are "
       "infeasible.",
       {2, 2, 3},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    for (const Host& k : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + describe(k));
      TestHost h(k.conv, k.base);
      h.set_model(square_dependent(k.base, c.cubic, c.interval, c.rhs2, c.yz));
      TVIDEF_Square(h.cv(), 1);
      if (c.interval) h.enable(tvtest::Cb::FDInterval);
      EXPECT_EQ(h.solve(), 0);
      EXPECT_TRUE(contains(h.screen, c.message));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, c.model_status);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_EQ(h.statuses[0].iterations, 0);
      if (c.model_status == 4) {
        ASSERT_EQ(h.errmsgs.size(), 1u);
        EXPECT_EQ(h.errmsgs[0].row, k.base + 1);
        EXPECT_EQ(h.errmsgs[0].text, "Constraint is inconsistent.");
      }
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_EQ(h.solutions[0].x_basis, c.x_basis);
      EXPECT_EQ(h.solutions[0].row_status, c.row_status);
      EXPECT_EQ(h.solutions[0].x_marginal, (std::vector<double>{0, 0, 0}));
    }
  }
}

}  // namespace
