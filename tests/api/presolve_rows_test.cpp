// What a host sees of the presolve's class processors through TVI_Solve:
// rows left without columns, forcing rows of several columns, two-term
// equalities placed after the model, and the square-model outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "linear_models.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;
using tvtest::TriOrdCall;
using tvtest::contains;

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
    EXPECT_TRUE(contains(h.screen, "    be solved because there are no "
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
  for (const Case& c :
       {Case{1.0, 3, 5, " ** The pre-triangular part of the model is "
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

}  // namespace
