// Second-order information end to end through TVI_Solve: a saddle point
// that only the negative-curvature search leaves, the same optimum
// whether the host gives Hessian values, directional second derivatives
// only, or nothing beyond first derivatives, and a step along a curved
// constraint on which the second-order check exchanges a superbasic for
// the basic variable that the curvature drives to its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "talvex.h"
#include "host/second_source.h"
#include "host/test_host.h"

namespace {

using tvtest::Conv;
using tvtest::Source;
using tvtest::use_source;
using tvtest::Model;
using tvtest::TestHost;

struct SourceCase {
  const char* name;
  Source source;
  Conv conv;
  int base;
};

// min x^2 - y^2 over [-1, 1]^2 from (0.5, 0): y starts on the ridge, where
// its reduced gradient is zero; the optimum is x = 0, y = +-1, value -1.
// One free objective row holding both variables nonlinearly.
Model saddle(int base) {
  Model m;
  m.num_var = 2;
  m.num_con = 1;
  m.lower = {-1.0, -1.0};
  m.initial = {0.5, 0.0};
  m.upper = {1.0, 1.0};
  m.var_status = {0, 0};
  m.row_type = {3};
  m.rhs = {0.0};
  m.row_status = {0};
  m.col_start = {base, base + 1, base + 2};
  m.row_index = {base, base};
  m.value = {0.0, 0.0};
  m.nl_flag = {1, 1};
  m.g = [](int, const double* x) { return x[0] * x[0] - x[1] * x[1]; };
  m.jac = [base](int, const double* x, const int* cols, int n, double* jac) {
    for (int k = 0; k < n; ++k) {
      const int c = cols[k] - base;
      jac[c] = c == 0 ? 2.0 * x[0] : -2.0 * x[1];
    }
  };
  m.hess = [base](int, int i, int j, const double*) {
    if (i != j) return 0.0;
    return i == base ? 2.0 : -2.0;
  };
  return m;
}

class SaddleSolve : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SaddleSolve, NegativeCurvatureLeavesTheSaddle) {
  const SourceCase& c = GetParam();
  TestHost h(c.conv, c.base);
  h.set_model(saddle(c.base));
  TVIDEF_ObjCon(h.cv(), c.base);
  TVIDEF_OptDir(h.cv(), -1);
  use_source(h, c.source, 2);
  // The classic phase 0 (the LP-based one is built elsewhere).
  h.set_options({{"NEWPHASE0", 0.0, 0, 0}});
  const int rc = h.solve();
  ASSERT_FALSE(h.statuses.empty()) << rc << TestHost::joined(h.doc);
  ASSERT_FALSE(h.solutions.empty())
      << h.statuses.back().model_status << TestHost::joined(h.doc);
  const tvtest::StatusCall& st = h.statuses.back();
  EXPECT_EQ(st.model_status, 2) << TestHost::joined(h.doc);
  EXPECT_NEAR(st.objective, -1.0, 1e-6);
  const std::vector<double>& x = h.solutions.back().x;
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 0.0, 1e-4);
  EXPECT_NEAR(std::fabs(x[1]), 1.0, 1e-9);
  if (c.source == Source::Values) {
    EXPECT_GT(h.second.val_calls, 0);
    EXPECT_EQ(h.second.lagr_calls, 0);
  }
  if (c.source == Source::Directional) {
    EXPECT_GT(h.second.lagr_calls, 0);
  }
  if (c.source == Source::Rows) {
    EXPECT_FALSE(h.second.dir_rows.empty());
  }
}

TEST(SaddleSolveOptions, WithoutTheSearchTheSaddleIsKept) {
  TestHost h(Conv::C, 0);
  h.set_model(saddle(0));
  TVIDEF_ObjCon(h.cv(), 0);
  TVIDEF_OptDir(h.cv(), -1);
  h.set_options({{"NEWPHASE0", 0.0, 0, 0}, {"DONEGCURVE", 0.0, 0, 0}});
  h.solve();
  ASSERT_FALSE(h.solutions.empty());
  EXPECT_NEAR(h.solutions.back().x[1], 0.0, 1e-12);
  EXPECT_NEAR(h.statuses.back().objective, 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SaddleSolve,
    ::testing::Values(SourceCase{"values_c0", Source::Values, Conv::C, 0},
                      SourceCase{"values_f1", Source::Values, Conv::Fortran, 1},
                      SourceCase{"directional_c1", Source::Directional, Conv::C, 1},
                      SourceCase{"rows_f0", Source::Rows, Conv::Fortran, 0},
                      SourceCase{"none_c0", Source::None, Conv::C, 0},
                      SourceCase{"none_f1", Source::None, Conv::Fortran, 1}),
    [](const ::testing::TestParamInfo<SourceCase>& i) {
      return std::string(i.param.name);
    });

// min f = -x1 - 3 x2 with y = x1^2 + x2^2 <= 1, from (0.1, 0.2): the
// optimum is (1, 3) / sqrt 10 on the circle, f = -sqrt 10. y is basic and
// reaches its bound early along the curved path of a step; a superbasic
// takes its place. The objective is the variable f (column 4, on [-5, 5]) of the
// equality row 2, so that its row stays in the model as the exchanges
// need (a free objective row would be solved after the model). x2 lies in
// [-4, 4], inside the [-5, 5] that row 2 implies from the bounds of x1 and
// f, so the presolve derives no bound; with x2 on [-5, 5] the solve starts
// from another basis and its first step does not meet y's bound.
Model curved_circle(int base) {
  Model m;
  m.num_var = 4;
  m.num_con = 2;
  m.lower = {-10.0, -4.0, -10.0, -5.0};
  m.initial = {0.1, 0.2, 0.05, -0.7};
  m.upper = {10.0, 4.0, 1.0, 5.0};
  m.var_status = {0, 0, 0, 0};
  m.row_type = {0, 0};
  m.rhs = {0.0, 0.0};
  m.col_start = {base, base + 2, base + 4, base + 5, base + 6};
  m.row_status = {0, 0};
  m.row_index = {base, base + 1, base, base + 1, base, base + 1};
  m.value = {0.0, -1.0, 0.0, -3.0, 1.0, -1.0};
  m.nl_flag = {1, 0, 1, 0, 0, 0};
  m.g = [base](int row, const double* x) {
    return row == base ? -(x[0] * x[0] + x[1] * x[1]) : 0.0;
  };
  m.jac = [base](int row, const double* x, const int* cols, int n,
                 double* jac) {
    if (row != base) return;
    for (int k = 0; k < n; ++k) {
      const int c = cols[k] - base;
      if (c < 2) jac[c] = -2.0 * x[c];
    }
  };
  return m;
}

struct ConvCase {
  const char* name;
  Conv conv;
  int base;
};

class CurvedStepSolve : public ::testing::TestWithParam<ConvCase> {};

TEST_P(CurvedStepSolve, SecondOrderCheckExchangesAndTheOptimumIsReached) {
  const ConvCase& c = GetParam();
  TestHost h(c.conv, c.base);
  h.set_model(curved_circle(c.base));
  TVIDEF_ObjVar(h.cv(), c.base + 3);
  TVIDEF_OptDir(h.cv(), -1);
  h.set_options({{"LOCNPT", 0.0, 2, 0}});
  h.solve();
  ASSERT_FALSE(h.statuses.empty()) << TestHost::joined(h.doc);
  ASSERT_FALSE(h.solutions.empty());
  const tvtest::StatusCall& st = h.statuses.back();
  EXPECT_EQ(st.model_status, 2);
  EXPECT_EQ(st.solver_status, 1);
  EXPECT_NEAR(st.objective, -std::sqrt(10.0), 1e-6);
  const std::vector<double>& x = h.solutions.back().x;
  EXPECT_NEAR(x[0], 1.0 / std::sqrt(10.0), 1e-5);
  EXPECT_NEAR(x[1], 3.0 / std::sqrt(10.0), 1e-5);
  EXPECT_NEAR(x[2], 1.0, 1e-6);
  // The check made an exchange on the way.
  bool exchanged = false, after = false;
  for (const std::string& l : h.doc) {
    exchanged =
        exchanged || l.find("Best incoming superbasic is") != std::string::npos;
    after = after || l.find(
                         "At the end of Check2ndOrder after basis "
                         "changes.") != std::string::npos;
    EXPECT_EQ(l.find("Fatal System Error"), std::string::npos) << l;
  }
  EXPECT_TRUE(exchanged) << TestHost::joined(h.doc);
  EXPECT_TRUE(after);
}

INSTANTIATE_TEST_SUITE_P(Conventions, CurvedStepSolve,
                         ::testing::Values(ConvCase{"c0", Conv::C, 0},
                                           ConvCase{"c1", Conv::C, 1},
                                           ConvCase{"f0", Conv::Fortran, 0},
                                           ConvCase{"f1", Conv::Fortran, 1}),
                         [](const ::testing::TestParamInfo<ConvCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
