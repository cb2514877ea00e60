// Models with linear constraints that the classic phase 0 leaves: the
// driver takes over in phase 1 or phase 2 and always optimises a feasible
// model to the end, in both conventions and both bases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

struct HandOverCase {
  const char* name;
  std::vector<double> lower, initial, upper;
  // Linear rows: type (0 =, 1 >=, 2 <=), rhs and dense coefficients; the
  // objective row (free, nonlinear in every column) comes last.
  std::vector<int> type;
  std::vector<double> rhs;
  std::vector<std::vector<double>> a;
  std::function<double(const double*)> f;
  std::function<void(const double*, double*)> grad;
  double objective;
  std::vector<double> x;  // the optimal point
};

tvtest::Model build(const HandOverCase& c, int base) {
  tvtest::Model m;
  const int n = static_cast<int>(c.lower.size());
  const int rows = static_cast<int>(c.type.size());
  m.num_var = n;
  m.num_con = rows + 1;
  m.lower = c.lower;
  m.initial = c.initial;
  m.upper = c.upper;
  m.var_status.assign(static_cast<size_t>(n), 0);
  m.row_type = c.type;
  m.row_type.push_back(3);
  m.rhs = c.rhs;
  m.rhs.push_back(0.0);
  m.row_status.assign(static_cast<size_t>(rows + 1), 0);
  for (int j = 0; j < n; ++j) {
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
    for (int i = 0; i < rows; ++i) {
      const double v = c.a[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (v == 0.0) continue;
      m.row_index.push_back(base + i);
      m.value.push_back(v);
      m.nl_flag.push_back(0);
    }
    m.row_index.push_back(base + rows);
    m.value.push_back(0.0);
    m.nl_flag.push_back(1);
  }
  m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
  const int obj = base + rows;
  auto f = c.f;
  auto grad = c.grad;
  m.g = [obj, f](int row, const double* x) {
    return row == obj ? f(x) : 0.0;
  };
  m.jac = [obj, grad, n](int row, const double* x, const int*, int,
                         double* jac) {
    if (row != obj) return;
    std::vector<double> d(static_cast<size_t>(n), 0.0);
    grad(x, d.data());
    for (int j = 0; j < n; ++j) jac[j] = d[static_cast<size_t>(j)];
  };
  return m;
}

const HandOverCase kHandOverCases[] = {
    // Infeasible start; optimum on the first row: (1, 1), value 2.
    {"QuadraticFromInfeasibleStart",
     {-10, -10},
     {5, 5},
     {10, 10},
     {2, 1},
     {2.0, -1.0},
     {{1, 1}, {1, -1}},
     [](const double* x) {
       return (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2);
     },
     [](const double* x, double* d) {
       d[0] = 2 * (x[0] - 2);
       d[1] = 2 * (x[1] - 2);
     },
     2.0,
     {1.0, 1.0}},
    // The lower row is violated at the start; the optimum is the vertex
    // where the two upper rows meet, (1.6, 1.2), both multipliers positive.
    {"NearlyLinearFromInfeasibleStart",
     {0, 0},
     {0, 0},
     {10, 10},
     {2, 2, 1},
     {4.0, 6.0, 1.0},
     {{1, 2}, {3, 1}, {1, 1}},
     [](const double* x) { return -x[0] - x[1] + 0.01 * x[0] * x[0]; },
     [](const double* x, double* d) {
       d[0] = -1 + 0.02 * x[0];
       d[1] = -1;
     },
     -1.6 - 1.2 + 0.01 * 1.6 * 1.6,
     {1.6, 1.2}},
};

// Solve c in both conventions and bases: optimal, its value and point.
void expect_optimised(const HandOverCase& c) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " base " + std::to_string(base));
      TestHost h(conv, base);
      h.set_model(build(c, base));
      TVIDEF_ObjCon(h.cv(), base + static_cast<int>(c.type.size()));
      TVIDEF_OptDir(h.cv(), -1);
      h.set_options({{"NEWPHASE0", 0.0, 0, 0}});
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      const tvtest::StatusCall& st = h.statuses[0];
      EXPECT_EQ(st.solver_status, 1) << TestHost::joined(h.screen);
      EXPECT_TRUE(st.model_status == 1 || st.model_status == 2)
          << st.model_status << TestHost::joined(h.screen);
      EXPECT_NEAR(st.objective, c.objective,
                  1e-6 * std::max(1.0, std::fabs(c.objective)))
          << TestHost::joined(h.screen);
      ASSERT_EQ(h.solutions.size(), 1u);
      for (size_t j = 0; j < c.x.size(); ++j)
        EXPECT_NEAR(h.solutions[0].x[j], c.x[j], 1e-5) << j;
    }
  }
}

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, FeasibleModelIsOptimised) { expect_optimised(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, HandOver, ::testing::ValuesIn(kHandOverCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The equality row holds at the start, the inequality does not; the
// optimum (2, 1) is a vertex, value 0.5*4 + 1 = 3, reached by phase 0 and
// never moved by a line search: the objective read from the objective
// row's slack must be the one of the delivered point.
TEST(HandOverVertex, EqualityAndInequalityActive) {
  const HandOverCase c = {"EqualityHoldsAtTheStart",
     {0, 0},
     {3, 0},
     {10, 10},
     {0, 1},
     {3.0, 1.0},
     {{1, 1}, {0, 1}},
     [](const double* x) { return 0.5 * x[0] * x[0] + x[1] * x[1]; },
     [](const double* x, double* d) {
       d[0] = x[0];
       d[1] = 2 * x[1];
     },
     3.0,
     {2.0, 1.0}};
  expect_optimised(c);
}

// The first line search of phase 2 starts from the objective of the point
// the passage to phase 2 announced, not from a value left over from an
// earlier search: min (x1-1)^2 + (x2-2)^2, x1 + x2 <= 100, from the
// feasible start (0, 0), objective 5.
TEST(FirstLineSearch, StartsFromTheObjectiveOfThePhase2Point) {
  const HandOverCase c = {"FeasibleStart",
                          {-10, -10},
                          {0, 0},
                          {10, 10},
                          {2},
                          {100.0},
                          {{1, 1}},
                          [](const double* x) {
                            return (x[0] - 1) * (x[0] - 1) +
                                   (x[1] - 2) * (x[1] - 2);
                          },
                          [](const double* x, double* d) {
                            d[0] = 2 * (x[0] - 1);
                            d[1] = 2 * (x[1] - 2);
                          },
                          0.0,
                          {1.0, 2.0}};
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 1);
    h.set_model(build(c, 1));
    TVIDEF_ObjCon(h.cv(), 2);
    TVIDEF_OptDir(h.cv(), -1);
    h.set_options({{"NEWPHASE0", 0.0, 0, 0}, {"LOONED", 0.0, 1, 0}});
    h.solve();
    const std::string start = "Start of Tvnedm. Objective=";
    double first = -1.0;
    for (const std::string& l : h.doc) {
      const size_t at = l.find(start);
      if (at == std::string::npos) continue;
      first = std::stod(l.substr(at + start.size()));
      break;
    }
    EXPECT_NEAR(first, 5.0, 1e-12) << TestHost::joined(h.doc);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_NEAR(h.statuses[0].objective, 0.0, 1e-9);
  }
}

}  // namespace
