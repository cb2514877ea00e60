// The initial point at the end of the model input: what the user model
// holds after readinput (initialized variables, slacks, work arrays) and
// when the input is refused after the initial evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/test_host.h"
#include "input_fixture.h"
#include "readinput/readinput.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using inputtest::InputFixture;

// One free row x1 + x2 + x3 (linear) and one equality row x1^2 - x2 = 1.
tvtest::Model three_vars(std::vector<double> lower, std::vector<double> x0,
                         std::vector<double> upper) {
  tvtest::Model m;
  m.num_var = 3;
  m.num_con = 2;
  m.lower = std::move(lower);
  m.initial = std::move(x0);
  m.upper = std::move(upper);
  m.var_status = {0, 0, 0};
  m.row_type = {3, 0};
  m.rhs = {0.0, 1.0};
  m.row_status = {0, 0};
  m.col_start = {1, 3, 5, 6};
  m.row_index = {1, 2, 1, 2, 1};
  m.value = {1.0, 0.0, 1.0, -1.0, 1.0};
  m.nl_flag = {0, 1, 0, 0, 0};
  m.g = [](int row, const double* x) { return row == 2 ? x[0] * x[0] : 0.0; };
  m.jac = [](int row, const double* x, const int*, int, double* jac) {
    if (row == 2) jac[0] = 2.0 * x[0];
  };
  return m;
}

struct InitCase {
  const char* name;
  double lower, x0, upper;  // variable 1
  bool initialized;
};

class Initialized : public ::testing::TestWithParam<InitCase> {};

// A variable counts as initialized when its value after the input differs
// from 0 projected on its bounds.
TEST_P(Initialized, ComparesWithZeroProjectedOnTheBounds) {
  const InitCase& c = GetParam();
  InputFixture b;
  b.load(three_vars({c.lower, -10.0, 0.0}, {c.x0, 0.0, 0.0},
                    {c.upper, 10.0, 0.0}));
  talvex::readinput(b.tmi());
  ASSERT_EQ(b.tmi().StopLevel, 0);
  EXPECT_EQ(b.f().IsInitialized(1), c.initialized ? 1 : 0);
  EXPECT_EQ(b.f().IsInitialized(2), 0);
  EXPECT_EQ(b.tum().NumInitCols, c.initialized ? 1 : 0);
  if (c.initialized) {
    EXPECT_EQ(b.f().InitCols(1), 1);
    EXPECT_EQ(b.f().InitVals(1), c.x0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Initialized,
    ::testing::Values(InitCase{"AtItsLowerBound", 2.0, 2.0, 5.0, false},
                      InitCase{"ZeroInsideBounds", -1.0, 0.0, 1.0, false},
                      InitCase{"InsideBounds", -1.0, 0.5, 1.0, true},
                      InitCase{"AtUpperBoundBelowZero", -5.0, -2.0, -2.0,
                               false},
                      InitCase{"InsideBoundsAboveZero", 1.0, 3.0, 5.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialPoint, ListsInitializedVariablesInIncreasingOrder) {
  InputFixture b;
  b.load(three_vars({-5.0, -5.0, -5.0}, {1.5, 0.0, -2.0}, {5.0, 5.0, 5.0}));
  talvex::readinput(b.tmi());
  ASSERT_EQ(b.tmi().StopLevel, 0);
  ASSERT_EQ(b.tum().NumInitCols, 2);
  EXPECT_EQ(b.f().InitCols(1), 1);
  EXPECT_EQ(b.f().InitCols(2), 3);
  EXPECT_EQ(b.f().InitVals(1), 1.5);
  EXPECT_EQ(b.f().InitVals(2), -2.0);
}

TEST(InitialPoint, SlacksTakeTheResidualsTheirBoundsAllow) {
  // x = (3, 1, 2): row 1 (free) has residual 6, row 2 (equality) 9 - 1 - 1.
  InputFixture b;
  b.load(three_vars({-5.0, -5.0, -5.0}, {3.0, 1.0, 2.0}, {5.0, 5.0, 5.0}));
  talvex::readinput(b.tmi());
  ASSERT_EQ(b.tmi().StopLevel, 0);
  const int n = 3;
  EXPECT_EQ(b.f().Xusr(n + 1), -6.0);
  EXPECT_EQ(b.f().Gres(1), 0.0);
  EXPECT_EQ(b.f().Xusr(n + 2), 0.0);
  EXPECT_EQ(b.f().Gres(2), 7.0);
  EXPECT_EQ(b.tmi().TIM->Res_AbsSum, 7.0);
  EXPECT_EQ(b.f().Fval(2), 9.0);
  EXPECT_EQ(b.f().RJac(b.f().Stlr(2) + b.f().Lnlr(2)), 6.0);
  EXPECT_EQ(b.progress_calls, 1);
  EXPECT_EQ(b.tmi().IntStat, 8);
}

TEST(InitialPoint, KeepsRowValuesOnlyAndCleanWorkRows) {
  InputFixture b;
  b.load(three_vars({-5.0, -5.0, -5.0}, {3.0, 1.0, 2.0}, {5.0, 5.0, 5.0}));
  b.tmi().ThreadF = b.tmi().ThreadC = 2;
  talvex::readinput(b.tmi());
  ASSERT_EQ(b.tmi().StopLevel, 0);
  EXPECT_FALSE(b.f().Jace.associated());  // RJac holds the coefficients
  EXPECT_EQ(b.tum().JacR.NumThread, 2);
  EXPECT_EQ(b.tum().Jcnm.NumThread, 2);
  for (int32_t k = 1; k <= b.tum().JacR.TotalLength; ++k)
    EXPECT_EQ(b.f().JacR(k), 0.0) << k;
  EXPECT_EQ(b.f().Stlr.n, 2 * 2 + 1) << "one block of rows per thread";
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(b.f().HelpI(i), i);
}

// Faults the input checks leave to the initial evaluation: the model is
// still evaluated, then refused with stop level 97.
struct RefusalCase {
  const char* name;
  bool undefined_value;  // a linear coefficient is never set
  int var_status;        // with IniStat 1: 7 is illegal
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ComesAfterTheEvaluation) {
  const RefusalCase& c = GetParam();
  // x3 = 0, so the unset coefficient of x3 leaves the residual finite.
  tvtest::Model m =
      three_vars({-5.0, -5.0, -5.0}, {1.0, 1.0, 0.0}, {5.0, 5.0, 5.0});
  if (c.undefined_value) m.value.pop_back();  // the last element stays unset
  m.var_status = {c.var_status, 0, 0};
  InputFixture b;
  b.load(m);
  b.tmi().IniStat = 1;
  talvex::readinput(b.tmi());
  EXPECT_EQ(b.tmi().StopLevel, 97);
  EXPECT_EQ(b.fdeval_calls, 2);  // values and derivatives of row 2
  EXPECT_EQ(b.progress_calls, 0);
  EXPECT_EQ(b.tum().NumInitCols, 2);  // counted before the stop
  EXPECT_EQ(b.f().Xusr(3 + 1), 0.0);  // no slack moved
  for (const std::string& l : b.all_lines())
    EXPECT_EQ(l.find("(Input point)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Refusal,
    ::testing::Values(RefusalCase{"UndefinedValue", true, 0},
                      RefusalCase{"IllegalStatus", false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialPoint, ModelWithoutRowsHasZeroResidualSum) {
  tvtest::Model m;
  m.num_var = 2;
  m.lower = {-1.0, -1.0};
  m.initial = {0.5, 0.0};
  m.upper = {1.0, 1.0};
  m.var_status = {0, 0};
  m.col_start = {1, 1, 1};
  InputFixture b;
  b.load(m);
  b.tmi().LSAZCL = 1;
  talvex::readinput(b.tmi());
  ASSERT_EQ(b.tmi().StopLevel, 0);
  EXPECT_EQ(b.fdeval_calls, 0);
  EXPECT_EQ(b.tmi().TIM->Res_AbsSum, 0.0);
  EXPECT_EQ(b.tum().NumInitCols, 1);
  EXPECT_EQ(b.progress_calls, 1);
}

}  // namespace
