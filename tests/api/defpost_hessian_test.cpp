// The Hessian of the Lagrangian through the defined variables, seen by a
// host: a model whose definitions y_i = x_i^2 carry the curvature into a
// nonlinear objective, solved in the SQP mode with the host's Hessian
// values (its whole lower triangle, or only its nonzero diagonal), reaches
// the same optimum with the Def/Post Hessian in use and with it switched
// off (NODEFP2), in both calling conventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "host/second_source.h"
#include "host/test_host.h"
#include "talvex.h"
#include "tveai/tveai.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

// Columns x_0..x_(n-1) in [0, 1] from 0.9, then y_0..y_(n-1) free; rows:
// y_i - x_i^2 = 0, y_i + y_(i+1) <= 3, and the objective
// sum(y_i - x_i) + sum((y_i - 0.1 i)^2) / 2 + x_0 x_1.
classic::Problem curved_squares(int n) {
  classic::Problem p;
  p.name = "CurvedSquares";
  for (int i = 0; i < n; ++i) {
    p.lower.push_back(0.0);
    p.initial.push_back(0.9);
    p.upper.push_back(1.0);
  }
  for (int i = 0; i < n; ++i) {
    p.lower.push_back(-classic::kInf);
    p.initial.push_back(0.0);
    p.upper.push_back(classic::kInf);
  }
  for (int i = 0; i < n; ++i)
    p.rows.push_back({0, 0.0, {{i, 0.0, true}, {n + i, 1.0, false}}});
  for (int i = 0; i + 1 < n; ++i)
    p.rows.push_back({2, 3.0, {{n + i, 1.0, false}, {n + i + 1, 1.0, false}}});
  classic::Row obj{3, 0.0, {}};
  for (int i = 0; i < n; ++i) obj.entries.push_back({i, 0.0, true});
  for (int i = 0; i < n; ++i) obj.entries.push_back({n + i, 0.0, true});
  p.rows.push_back(obj);
  const int objrow = 2 * n - 1;
  p.g = [n, objrow](int row, const double* x) {
    if (row < n) return -x[row] * x[row];
    if (row != objrow) return 0.0;
    double s = x[0] * x[1];
    for (int i = 0; i < n; ++i) {
      const double d = x[n + i] - 0.1 * i;
      s += x[n + i] - x[i] + 0.5 * d * d;
    }
    return s;
  };
  p.grad = [n, objrow](int row, const double* x, double* d) {
    if (row < n) {
      d[row] = -2.0 * x[row];
      return;
    }
    if (row != objrow) return;
    for (int i = 0; i < n; ++i) {
      d[i] = -1.0;
      d[n + i] = 1.0 + x[n + i] - 0.1 * i;
    }
    d[0] += x[1];
    d[1] += x[0];
  };
  p.hess = [n, objrow](int row, int i, int j, const double*) {
    if (row < n) return i == row && j == row ? -2.0 : 0.0;
    if (row != objrow) return 0.0;
    if (i == j && i >= n) return 1.0;
    return (i == 0 && j == 1) || (i == 1 && j == 0) ? 1.0 : 0.0;
  };
  p.objective = 0.0;  // compared between the solves, not published
  return p;
}

// lodefp 2 also prints the structures and the vectors of every product;
// lorhes 1 times every directional second-derivative product.
void prepare(TestHost& host, bool whole_triangle, int nodefp2, int lodefp,
             int locorp, int lorhes = 0) {
  const int n = 5;
  const classic::Problem p = curved_squares(n);
  TestHost* h = &host;
  h->set_model(classic::build(p, 0));
  TVIDEF_ObjCon(h->cv(), 2 * n - 1);
  TVIDEF_OptDir(h->cv(), -1);
  tvtest::use_source(*h, tvtest::Source::Values, 2 * n);
  if (!whole_triangle) {
    // The diagonal and the x_0 x_1 term only.
    h->hessian.rows = {0, 1, 1, 2, 3, 4};
    h->hessian.cols = {0, 0, 1, 2, 3, 4};
    for (int i = n; i < 2 * n; ++i) {
      h->hessian.rows.push_back(i);
      h->hessian.cols.push_back(i);
    }
    h->hessian.size = static_cast<int>(h->hessian.rows.size());
  }
  h->set_options({{"NEWPHASE0", 0.0, 0, 0},
                  {"LSESLP", 0.0, 0, 0},
                  {"LODEFP", 0.0, lodefp, 0},
                  {"NODEFP2", 0.0, 0, nodefp2},
                  {"LOCORP", 0.0, locorp, 0},
                  {"LORHES", 0.0, lorhes, 0}});
}

std::unique_ptr<TestHost> solve(Conv conv, bool whole_triangle, int nodefp2) {
  auto h = std::make_unique<TestHost>(conv, 0);
  prepare(*h, whole_triangle, nodefp2, 2, 0);
  h->solve();
  return h;
}

int path_lines(const TestHost& h, const char* flag) {
  return count_lines(h.doc,
                     std::string("End of DP2_Initialize. UseDefp2=") + flag);
}

TEST(DefPostHessianApi, SameOptimumWithTheDefPostHessianOnAndOff) {
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   (whole ? " whole triangle" : " diagonal"));
      auto on = solve(conv, whole, 0);
      auto off = solve(conv, whole, 1);
      ASSERT_EQ(on->statuses.size(), 1u) << TestHost::joined(on->doc);
      ASSERT_EQ(off->statuses.size(), 1u) << TestHost::joined(off->doc);
      EXPECT_EQ(count_lines(on->screen,
                            "    There are 5 definitional constraints and "
                            "defined variables."),
                1)
          << TestHost::joined(on->screen);
      // The host's values were used, through the Def/Post Hessian only
      // when it is switched on.
      EXPECT_GT(on->second.val_calls, 0);
      EXPECT_GT(off->second.val_calls, 0);
      EXPECT_GT(path_lines(*on, " T"), 0) << TestHost::joined(on->doc);
      EXPECT_EQ(path_lines(*on, " F"), 0);
      EXPECT_EQ(path_lines(*off, " T"), 0);
      EXPECT_GT(path_lines(*off, " F"), 0);
      const tvtest::StatusCall& a = on->statuses[0];
      const tvtest::StatusCall& b = off->statuses[0];
      EXPECT_EQ(a.solver_status, 1);
      EXPECT_EQ(a.model_status, 2) << TestHost::joined(on->doc);
      EXPECT_EQ(b.model_status, 2);
      EXPECT_NEAR(a.objective, b.objective, 1e-7);
      ASSERT_EQ(on->solutions.size(), 1u);
      ASSERT_EQ(off->solutions.size(), 1u);
      const tvtest::SolutionCall& s = on->solutions[0];
      const tvtest::SolutionCall& t = off->solutions[0];
      for (size_t j = 0; j < s.x.size(); ++j) {
        EXPECT_NEAR(s.x[j], t.x[j], 1e-5) << j;
        EXPECT_NEAR(s.x_marginal[j], t.x_marginal[j], 1e-5) << j;
      }
    }
  }
}

// With the Def/Post Hessian switched off the SQP products come from the
// host's Hessian values once the SQP has evaluated them, not from
// differences of the Jacobian: no directional product is formed.
TEST(DefPostHessianApi, SqpProductsUseTheEvaluatedHessian) {
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    for (const int nodefp2 : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " NODEFP2=" + std::to_string(nodefp2));
      TestHost h(conv, 0);
      prepare(h, true, nodefp2, 0, 0, 1);
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.doc);
      EXPECT_EQ(h.statuses[0].model_status, 2);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_GT(h.second.val_calls, 0);
      EXPECT_EQ(count_lines(h.doc, "Time in Dir_2nd_Deriv"), 0)
          << TestHost::joined(h.doc);
    }
  }
}

// Every storage request of the solve refused in turn: where the refused
// request belongs to the Def/Post data or to their Hessian, the solve goes
// on without that feature and reaches the optimum of the clean solve.
TEST(DefPostHessianApi, RefusedDefPostRequestsKeepTheOptimum) {
  int64_t total = 0;
  int clean = 0;
  double objective = 0.0;
  {
    TestHost h(Conv::C, 0);
    prepare(h, false, 0, 1, 1);
    total = talvex::tveai_failing_at(h.cv(), 0);
    clean = h.cv()[31];
    ASSERT_EQ(h.statuses.size(), 1u);
    objective = h.statuses[0].objective;
  }
  int refused = 0;
  for (int64_t k = 1; k <= total; ++k) {
    TestHost h(Conv::C, 0);
    prepare(h, false, 0, 1, 1);
    talvex::tveai_failing_at(h.cv(), k);
    const auto failed =
        std::find_if(h.doc.begin(), h.doc.end(), [](const std::string& l) {
          return l.find("Insufficient memory in") != std::string::npos;
        });
    if (failed == h.doc.end() ||
        failed->find("Vector TDP%") == std::string::npos)
      continue;
    SCOPED_TRACE(*failed);
    ++refused;
    EXPECT_EQ(h.cv()[31], clean);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_NEAR(h.statuses[0].objective, objective, 1e-7);
  }
  // The requests of the Def/Post matrices and of the sparse Hessian kind.
  EXPECT_GE(refused, 20);
}

}  // namespace
