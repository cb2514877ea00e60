// Parallel rows seen by a host: two rows that bound one scaled activity from
// both sides become one ranged row, and the solution still carries both
// rows with their values and marginals; an equality tied with a larger
// inequality keeps the model; contradicting equalities end the run as
// infeasible in the presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::TestHost;
using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

struct IdRow {
  std::vector<double> a;  // one coefficient per column, 0: no element
  int type;
  double rhs;
};

// min (x - cx)^2 + (y - cy)^2 (the last row, free, the objective) over
// columns x, y, ... in [lower, 10] from 0, subject to the linear rows.
tvtest::Model linear_rows(int base, const std::vector<IdRow>& rows, double cx,
                          double cy, const std::vector<double>& lower) {
  tvtest::Model m;
  const int n = static_cast<int>(lower.size());
  const int obj = static_cast<int>(rows.size()) + 1;
  m.num_var = n;
  m.num_con = obj;
  m.lower = lower;
  m.initial.assign(n, 0.0);
  m.upper.assign(n, 10.0);
  m.var_status.assign(n, 0);
  for (const IdRow& r : rows) {
    m.row_type.push_back(r.type);
    m.rhs.push_back(r.rhs);
  }
  m.row_type.push_back(3);
  m.rhs.push_back(0.0);
  m.row_status.assign(obj, 0);
  m.col_start = {base};
  for (int c = 0; c < n; ++c) {
    for (int r = 1; r < obj; ++r) {
      const double a = rows[r - 1].a[c];
      if (a == 0.0) continue;
      m.row_index.push_back(base + r - 1);
      m.value.push_back(a);
      m.nl_flag.push_back(0);
    }
    if (c < 2) {
      m.row_index.push_back(base + obj - 1);
      m.value.push_back(0.0);
      m.nl_flag.push_back(1);
    }
    m.col_start.push_back(base + m.num_nz());
  }
  const int objrow = base + obj - 1;
  m.g = [objrow, cx, cy](int row, const double* x) {
    if (row != objrow) return 0.0;
    return (x[0] - cx) * (x[0] - cx) + (x[1] - cy) * (x[1] - cy);
  };
  m.jac = [objrow, cx, cy](int row, const double* x, const int*, int,
                           double* jac) {
    if (row != objrow) return;
    jac[0] = 2.0 * (x[0] - cx);
    jac[1] = 2.0 * (x[1] - cy);
  };
  return m;
}

// Load the model with the objective row minimised, TriOrd and ErrMsg
// recorded and the given options.
void prepare(TestHost& h, const tvtest::Model& m,
             std::vector<tvtest::OptionSetting> opts) {
  h.set_model(m);
  TVIDEF_ObjCon(h.cv(), h.base() + m.num_con - 1);
  TVIDEF_OptDir(h.cv(), -1);
  h.set_options(std::move(opts));
  h.enable(tvtest::Cb::TriOrd);
  h.enable(tvtest::Cb::ErrMsg);
}

// The host rows (from the base) reported as redundant.
std::vector<int> redundant_rows(const TestHost& h) {
  std::vector<int> rows;
  for (const tvtest::TriOrdCall& t : h.triords) {
    if (t.type != 4) continue;
    EXPECT_EQ(t.mode, 1);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.col, h.base() - 1);
    rows.push_back(t.row - h.base() + 1);
  }
  return rows;
}

// 2x + 4y >= 2 and -x - 2y >= -5 hold 0.5 <= 0.5x + y <= 2.5; the optimum
// (0.6, 2.2) lies on the upper side, which the second row gives. The run
// without ranges keeps both rows and is the reference for the duals.
TEST(IdenticalRowsApi, TwoRowsBecomeOneRangeAndBothAreReported) {
  const std::vector<IdRow> rows = {{{2.0, 4.0}, 1, 2.0},
                                   {{-1.0, -2.0}, 1, -5.0}};
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    const tvtest::Model m =
        linear_rows(s.base, rows, 1.0, 3.0, {-10.0, -10.0});
    TestHost with(s.conv, s.base), without(s.conv, s.base);
    prepare(with, m, {});
    prepare(without, m, {{"FLG_RANGE", 0, 0, 0}});
    EXPECT_EQ(with.solve(), 0);
    EXPECT_EQ(without.solve(), 0);
    EXPECT_EQ(redundant_rows(with), std::vector<int>{2});
    EXPECT_TRUE(redundant_rows(without).empty());
    EXPECT_TRUE(with.errmsgs.empty());
    ASSERT_EQ(with.statuses.size(), 1u);
    ASSERT_EQ(without.statuses.size(), 1u);
    EXPECT_EQ(with.statuses[0].model_status,
              without.statuses[0].model_status);
    EXPECT_EQ(with.statuses[0].solver_status, 1);
    ASSERT_EQ(with.solutions.size(), 1u);
    ASSERT_EQ(without.solutions.size(), 1u);
    const tvtest::SolutionCall& a = with.solutions[0];
    const tvtest::SolutionCall& b = without.solutions[0];
    EXPECT_NEAR(a.x[0], 0.6, 1e-6);
    EXPECT_NEAR(a.x[1], 2.2, 1e-6);
    EXPECT_NEAR(a.row_value[0], 10.0, 1e-6);
    EXPECT_NEAR(a.row_value[1], -5.0, 1e-6);
    // The multiplier of the binding side belongs to row 2.
    EXPECT_EQ(a.row_basis[0], 2);
    EXPECT_NEAR(a.row_marginal[0], 0.0, 1e-9);
    EXPECT_NEAR(a.row_marginal[1], 0.8, 1e-6);
    for (int r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      EXPECT_NEAR(a.row_value[r], b.row_value[r], 1e-6);
      EXPECT_NEAR(a.row_marginal[r], b.row_marginal[r], 1e-6);
      EXPECT_EQ(a.row_basis[r], b.row_basis[r]);
    }
  }
}

// 10x + 10y >= 10 ties x + y = 1 on its lower side with the larger row: the
// equality stays and carries the whole multiplier, the inequality is
// dropped. The optimum is (-0.5, 1.5).
TEST(IdenticalRowsApi, EqualityTiedWithALargerInequalityIsKept) {
  const std::vector<IdRow> rows = {{{10.0, 10.0}, 1, 10.0},
                                   {{1.0, 1.0}, 0, 1.0}};
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    prepare(h, linear_rows(s.base, rows, 1.0, 3.0, {-10.0, -10.0}), {});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_EQ(redundant_rows(h), std::vector<int>{1});
    EXPECT_TRUE(h.errmsgs.empty());
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& a = h.solutions[0];
    EXPECT_NEAR(a.x[0], -0.5, 1e-6);
    EXPECT_NEAR(a.x[1], 1.5, 1e-6);
    EXPECT_NEAR(a.row_value[0], 10.0, 1e-6);
    EXPECT_NEAR(a.row_value[1], 1.0, 1e-6);
    EXPECT_EQ(a.row_basis[0], 2);
    EXPECT_EQ(a.row_marginal[0], 0.0);
    EXPECT_NEAR(std::abs(a.row_marginal[1]), 3.0, 1e-6);
  }
}

TEST(IdenticalRowsApi, ContradictingEqualitiesAreInfeasibleInThePresolve) {
  const std::vector<IdRow> rows = {{{1.0, 1.0}, 0, 1.0}, {{2.0, 2.0}, 0, 3.0}};
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    prepare(h, linear_rows(s.base, rows, 1.0, 3.0, {-10.0, -10.0}), {});
    EXPECT_EQ(h.solve(), 0);
    // IdRow 2 gives the larger lower side, row 1 the smaller upper one.
    char line[120];
    std::snprintf(line, sizeof line,
                  " The constraints%12d and%12d are inconsistent. Model is "
                  "infeasible.",
                  s.base + 1, s.base);
    EXPECT_TRUE(tvtest::contains(h.doc, line)) << line;
    EXPECT_TRUE(tvtest::contains(
        h.screen,
        " ** Infeasible solution. The Preprocessor has determined that the "
        "model"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 4);
    for (const tvtest::TriOrdCall& t : h.triords)
      EXPECT_FALSE(t.type >= 13 && t.type <= 17) << t.type;
    EXPECT_TRUE(h.errmsgs.empty());
  }
}

// Rows that become parallel, or lose elements, once the forcing row
// u + v <= 0 fixes u and v at 0: x + y + u >= 1 and 2x + 2y + 2v >= 4, and
// x + u >= -5, which keeps a single element. Whichever searches run, no
// internal error comes of it and the optimum (1, 1) on x + y >= 2 stays.
TEST(IdenticalRowsApi, RowsChangedAfterTheFirstSearchKeepTheOptimum) {
  const std::vector<IdRow> rows = {{{1.0, 1.0, 1.0, 0.0}, 1, 1.0},
                                   {{2.0, 2.0, 0.0, 2.0}, 1, 4.0},
                                   {{0.0, 0.0, 1.0, 1.0}, 2, 0.0},
                                   {{1.0, 0.0, 1.0, 0.0}, 1, -5.0}};
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    prepare(h,
            linear_rows(s.base, rows, -1.0, -1.0, {-10.0, -10.0, 0.0, 0.0}),
            {});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(h.errmsgs.empty());
    EXPECT_FALSE(tvtest::contains(h.doc, "Internal Error"));
    EXPECT_FALSE(tvtest::contains(h.doc, "System Error"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& a = h.solutions[0];
    EXPECT_NEAR(a.x[0], 1.0, 1e-6);
    EXPECT_NEAR(a.x[1], 1.0, 1e-6);
    EXPECT_NEAR(a.row_value[1], 4.0, 1e-6);
    EXPECT_NEAR(std::abs(a.row_marginal[1]), 2.0, 1e-6);
  }
}

}  // namespace
