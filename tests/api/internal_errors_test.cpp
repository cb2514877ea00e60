// Runs that used to end in an internal error where a host expects a status:
// dumps of absent vectors at high trace levels, evaluation errors in the
// adjustment of the initial point, and the basis exchanges of the remedy
// for repeated large-pivot changes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::contains;
using tvtest::Conv;
using tvtest::Model;
using tvtest::OptionSetting;
using tvtest::TestHost;

// Min x2 subject to x1^2 = 4 and x1 + x2 >= -20, x1 in [0, 10] from 1, x2
// in [-10, 10] from 0: the adjustment of the initial point moves x1
// towards 2. The inequality, slack at the start, keeps x2 in a row of the
// model, so that the presolve does not fix it at its bound as a column of
// the objective row alone. Row 1 also holds x2 with a derivative that is
// always 0, so that the presolve does not solve it for x1 as a row of one
// variable.
Model square_root_model(int base) {
  Model m;
  m.num_var = 2;
  m.num_con = 3;
  m.lower = {0.0, -10.0};
  m.initial = {1.0, 0.0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {0, 3, 1};
  m.rhs = {4.0, 0.0, -20.0};
  m.row_status = {0, 0, 0};
  m.col_start = {base + 0, base + 2, base + 5};
  m.row_index = {base + 0, base + 2, base + 0, base + 1, base + 2};
  m.value = {0.0, 1.0, 0.0, 1.0, 1.0};
  m.nl_flag = {1, 0, 1, 0, 0};
  m.g = [base](int row, const double* x) {
    return row == base ? x[0] * x[0] : 0.0;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    if (row == base) jac[0] = 2.0 * x[0];
  };
  return m;
}

// ---- evaluation errors in the adjustment of the initial point

// Derivatives (and with `values` also function values) fail from the first
// derivative call away from the initial point on; the back-off to the
// initial point meets the error again.
struct AdjustCase {
  const char* name;
  bool values;
  const char* message;
};

class InitialPointAdjustment : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(InitialPointAdjustment, PersistentErrorsEndWithEvaluationStatus) {
  const AdjustCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 0);
    h.set_model(square_root_model(0));
    enable_evaluation(h, false);
    TVIDEF_ObjCon(h.cv(), 1);
    TVIDEF_OptDir(h.cv(), -1);
    auto failing = std::make_shared<bool>(false);
    TestHost* hp = &h;
    const bool values = c.values;
    h.model.jac = [failing, hp, values](int row, const double* x, const int*,
                                        int, double* jac) {
      if (row != 0) return;
      jac[0] = 2.0 * x[0];
      if (x[0] != 1.0) *failing = true;
      if (!*failing) return;
      hp->eval.deriv_flag.insert(0);
      if (values) hp->eval.value_flag.insert(0);
    };
    const int rc = h.solve();
    EXPECT_FALSE(contains(h.doc, "Fatal System Error"));
    EXPECT_FALSE(contains(h.doc, "was not expected in WriteOutput"));
    EXPECT_TRUE(contains(h.screen, c.message));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 6);
    EXPECT_EQ(h.statuses[0].solver_status, 5);
    EXPECT_EQ(rc, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BackOff, InitialPointAdjustment,
    ::testing::Values(
        AdjustCase{"Derivatives", false,
                   "Evaluation error in Derivatives in a point that "
                   "previously was acceptable."},
        AdjustCase{"Values", true,
                   "Function Evaluation error in a point that previously "
                   "was acceptable."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- dumps of vectors a run does not have

struct TraceCase {
  const char* name;
  std::vector<OptionSetting> options;
  const char* line;  // a line the dump writes in place of the vector
};

class TraceDumps : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceDumps, SolvedRunEndsWithoutInternalError) {
  const TraceCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 1);
    h.set_model(tvtest::small_nlp(1));
    TVIDEF_ObjCon(h.cv(), 2);
    TVIDEF_OptDir(h.cv(), -1);
    h.set_options(c.options);
    const int rc = h.solve();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(contains(h.doc, "Fatal System Error"));
    if (c.line != nullptr) {
      EXPECT_TRUE(contains(h.doc, c.line));
    }
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    // x1 = 0.5, x2 = 0.5 (the optimality tolerances are far tighter).
    EXPECT_NEAR(h.solutions[0].x[0], 0.5, 1e-6);
    EXPECT_NEAR(h.solutions[0].x[1], 0.5, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, TraceDumps,
    ::testing::Values(
        // The presolve gives every run its action lists and a post part
        // (the free objective row): these dumps now have their vectors.
        TraceCase{"OutputTrace", {{"LOWRIT", 0.0, 2, 0}}, nullptr},
        TraceCase{"EvaluationTrace", {{"LOCON4", 0.0, 3, 0}}, nullptr},
        TraceCase{"SqpCurvatureCheck",
                  {{"LOSQP", 0.0, 3, 0}, {"LSTSQP", 0.0, 0, 1}},
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the remedy for repeated large-pivot basis changes

// min z with z = 0.305 (x + 3.72)^6 (row 1), x free from 1, z on
// [0, 1e6]: the objective is a variable so that its row, in which the
// large-pivot basis changes happen, stays in the model.
Model sixth_power(int base) {
  Model m;
  m.num_var = 2;
  m.num_con = 1;
  m.lower = {-1e30, 0.0};
  m.initial = {1.0, 0.0};
  m.upper = {1e30, 1e6};
  m.var_status = {0, 0};
  m.row_type = {0};
  m.rhs = {0.0};
  m.row_status = {0};
  m.col_start = {base, base + 1, base + 2};
  m.row_index = {base, base};
  m.value = {0.0, -1.0};
  m.nl_flag = {1, 0};
  m.g = [](int, const double* x) {
    return 0.305 * std::pow(x[0] + 3.72, 6);
  };
  m.jac = [](int, const double* x, const int*, int, double* jac) {
    jac[0] = 6.0 * 0.305 * std::pow(x[0] + 3.72, 5);
  };
  return m;
}

TEST(MaximalBasis, ItsExchangesAreNoInternalError) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 0);
    h.set_model(sixth_power(0));
    TVIDEF_ObjVar(h.cv(), 1);
    TVIDEF_OptDir(h.cv(), -1);
    h.set_options({{"LOCNPT", 0.0, 1, 0}});
    TVIDEF_ItLim(h.cv(), 10);  // the remedy runs after the ninth iteration
    h.solve();
    // The remedy ran and exchanged (its closing reduced gradient follows
    // the exchanges) ...
    EXPECT_TRUE(contains(h.doc, "after MaximalBasis. Count_MaxBas="));
    EXPECT_TRUE(contains(h.doc, "First call after MaximalBasis"))
        << TestHost::joined(h.doc);
    // ... and that reduced gradient saw a basis change, not an update
    // without a column.
    EXPECT_FALSE(contains(h.doc, "Internal Error Number"));
    EXPECT_FALSE(contains(h.screen, "Internal Error Number"));
  }
}

// ---- the product test of the factors (TEST_LUFACTOR)

// min x0 + x1 + x2 over [0, 10]^3 from x = 1, with x0 + x1 + 2 x2 >= 1,
// 2 x0 + x1 + 3 x2 >= 1 and x0 + 3 x1 + 4 x2 >= 1 (rows 0-2) and the
// objective row x0 + x1 + x2 (row 3). Column x2 is x0 + x1 in rows 0-2: the
// first factorization gives a column's place in its bump to a slack. The
// optimum is x = (0, 0, 0.5) with objective 0.5.
Model dependent_columns(int base) {
  Model m;
  m.num_var = 3;
  m.num_con = 4;
  m.lower = {0.0, 0.0, 0.0};
  m.initial = {1.0, 1.0, 1.0};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  m.row_type = {1, 1, 1, 3};
  m.rhs = {1.0, 1.0, 1.0, 0.0};
  m.row_status = {0, 0, 0, 0};
  m.col_start = {base, base + 4, base + 8, base + 12};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) m.row_index.push_back(base + i);
  m.value = {1.0, 2.0, 1.0, 1.0, 1.0, 1.0, 3.0, 1.0, 2.0, 3.0, 4.0, 1.0};
  m.nl_flag.assign(12, 0);
  m.g = [](int, const double*) { return 0.0; };
  m.jac = [](int, const double*, const int*, int, double*) {};
  return m;
}

// The test of every kept factorization passes, and the run ends as it does
// without the test.
TEST(LuFactorSelfTest, SingularBumpPassesAndTheRunEndsAsWithoutIt) {
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    std::vector<std::unique_ptr<TestHost>> runs;
    for (int test : {0, 1}) {
      runs.push_back(std::make_unique<TestHost>(s.conv, s.base));
      TestHost& h = *runs.back();
      h.set_model(dependent_columns(s.base));
      TVIDEF_ObjCon(h.cv(), s.base + 3);
      TVIDEF_OptDir(h.cv(), -1);
      h.set_options({{"LOINVL", 0.0, 3, 0}, {"TEST_LUFACTOR", 0.0, 0, test}});
      EXPECT_EQ(h.solve(), 0);
      EXPECT_FALSE(contains(h.doc, "Fatal System Error"));
      ASSERT_EQ(h.statuses.size(), 1u);
      ASSERT_EQ(h.solutions.size(), 1u);
    }
    const TestHost& off = *runs[0];
    const TestHost& on = *runs[1];
    EXPECT_TRUE(contains(on.doc, "Basis change in Factor_Bump:"));
    const int ends = tvtest::count_lines(on.doc, "End of L*U test: Nerror=");
    EXPECT_GT(ends, 0);
    EXPECT_EQ(
        tvtest::count_lines(on.doc, "End of L*U test: Nerror=           0"),
        ends);
    EXPECT_EQ(off.statuses[0].model_status, 1);
    EXPECT_EQ(on.statuses[0].model_status, off.statuses[0].model_status);
    EXPECT_EQ(on.statuses[0].solver_status, off.statuses[0].solver_status);
    EXPECT_EQ(on.statuses[0].iterations, off.statuses[0].iterations);
    // The test changes no factor: the same point to the last bit.
    EXPECT_EQ(on.solutions[0].x, off.solutions[0].x);
    // The optimum; the tolerance is the solver's optimality tolerance.
    EXPECT_NEAR(on.statuses[0].objective, 0.5, 1e-7);
    EXPECT_NEAR(on.solutions[0].x[2], 0.5, 1e-7);
  }
}

}  // namespace
