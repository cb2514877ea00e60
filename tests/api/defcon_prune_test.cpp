// Definitions pruned on the way to the solve, seen by a host: y_k = x_k^2
// / c_k (rows c_k y_k - x_k^2 = 0, y_k free), linking rows c_k y_k +
// c_(k+1) y_(k+1) <= 3, x_k in [0, 5], minimising sum(c_k y_k - 2 x_k).
// Optimum: x_k = 1, c_k y_k = 1, -n. Whatever the pruning keeps, the
// solve reaches the optimum of a solve without definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

struct PruneShape {
  std::vector<double> c;  // pivot of each definition
  double x0;              // start of every x_k
  int wide = 0;           // columns w_j in [0, 1] that row 0 also holds
  double x0_lower = 0.0;  // lower bound of x_0
  double rhs01 = 3.0;     // right-hand side of the first linking row
  double ring = 0.0;      // > 0: the row c_(n-1) y_(n-1) + c_0 y_0 <= ring
};

// Columns x_0..x_(n-1), y_0..y_(n-1), w_1..w_wide; rows: the n
// definitions, the n - 1 linking rows (and the ring row), the objective row.
classic::Problem pruned_squares(const PruneShape& s) {
  const int n = static_cast<int>(s.c.size());
  classic::Problem p;
  p.name = "PrunedSquares";
  for (int k = 0; k < n; ++k) {
    p.lower.push_back(k == 0 ? s.x0_lower : 0.0);
    p.initial.push_back(s.x0);
    p.upper.push_back(5.0);
  }
  for (int k = 0; k < n; ++k) {
    p.lower.push_back(-classic::kInf);
    p.initial.push_back(0.0);
    p.upper.push_back(classic::kInf);
  }
  for (int j = 0; j < s.wide; ++j) {
    p.lower.push_back(0.0);
    p.initial.push_back(0.0);
    p.upper.push_back(1.0);
  }
  for (int k = 0; k < n; ++k) {
    p.rows.push_back({0, 0.0, {{k, 0.0, true}, {n + k, s.c[k], false}}});
    if (k == 0)
      for (int j = 0; j < s.wide; ++j)
        p.rows.back().entries.push_back({2 * n + j, -0.1, false});
  }
  for (int k = 0; k + 1 < n; ++k)
    p.rows.push_back({2,
                      k == 0 ? s.rhs01 : 3.0,
                      {{n + k, s.c[k], false}, {n + k + 1, s.c[k + 1], false}}});
  if (s.ring > 0.0)
    p.rows.push_back(
        {2, s.ring, {{2 * n - 1, s.c[n - 1], false}, {n, s.c[0], false}}});
  classic::Row obj{3, 0.0, {}};
  for (int k = 0; k < n; ++k) obj.entries.push_back({k, -2.0, false});
  for (int k = 0; k < n; ++k) obj.entries.push_back({n + k, s.c[k], false});
  for (int j = 0; j < s.wide; ++j) obj.entries.push_back({2 * n + j, 1.0, false});
  p.rows.push_back(obj);
  p.g = [n](int row, const double* x) {
    return row < n ? -x[row] * x[row] : 0.0;
  };
  p.grad = [n](int row, const double* x, double* d) {
    if (row < n) d[row] = -2.0 * x[row];
  };
  p.hess = [n](int row, int i, int j, const double*) {
    return row < n && i == row && j == row ? -2.0 : 0.0;
  };
  // x_0 at its lower bound when that is above 1 (the first linking row
  // leaves room for it).
  const double x = std::max(1.0, s.x0_lower);
  p.objective = -(n - 1) + x * x - 2.0 * x;
  return p;
}

std::unique_ptr<TestHost> solve(const PruneShape& s,
                                const tvtest::HostSetting& at, int nodefc) {
  const classic::Problem p = pruned_squares(s);
  auto h = std::make_unique<TestHost>(at.conv, at.base);
  h->set_model(classic::build(p, at.base));
  TVIDEF_ObjCon(h->cv(), static_cast<int>(p.rows.size()) - 1 + at.base);
  TVIDEF_OptDir(h->cv(), -1);
  h->set_options({{"FLG_NODEFC", 0.0, 0, nodefc}, {"LODEFC", 0.0, 2, 0}});
  EXPECT_EQ(h->solve(), 0);
  EXPECT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
  EXPECT_EQ(h->solutions.size(), 1u) << TestHost::joined(h->screen);
  return h;
}

// Solved with and without definitions in every convention and base: the
// same optimum, -n. Returns the solves with definitions.
std::vector<std::unique_ptr<TestHost>> solve_both_ways(const PruneShape& s) {
  std::vector<std::unique_ptr<TestHost>> with;
  for (const tvtest::HostSetting& at : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(at));
    auto h = solve(s, at, 0);
    auto without = solve(s, at, 1);
    if (h->statuses.size() != 1u || without->statuses.size() != 1u ||
        h->solutions.size() != 1u || without->solutions.size() != 1u)
      return {};
    EXPECT_EQ(count_lines(without->doc, "definitional constraints and"), 0);
    EXPECT_EQ(h->statuses[0].model_status, 2);
    EXPECT_NEAR(without->statuses[0].objective, pruned_squares(s).objective,
                1e-7);
    EXPECT_NEAR(h->statuses[0].objective, without->statuses[0].objective,
                1e-7);
    const std::vector<double>& x = h->solutions[0].x;
    const std::vector<double>& y = without->solutions[0].x;
    // Relative: y_k = 1 / c_k is large for a small pivot.
    for (size_t j = 0; j < x.size(); ++j)
      EXPECT_NEAR(x[j], y[j], 1e-5 * std::max(1.0, std::fabs(y[j]))) << j;
    with.push_back(std::move(h));
  }
  return with;
}

// The doc line starting with "Time in <step>:", its seconds blanked, or "".
std::string step_line(const TestHost& h, const std::string& step) {
  const std::string head = "Time in " + step + ":";
  for (const std::string& l : h.doc) {
    if (l.rfind(head, 0) != 0) continue;
    const size_t end = l.find("Seconds");
    return head + (end == std::string::npos ? "" : l.substr(end + 7));
  }
  return "";
}

// Started at x = 3, every definition would move its linking rows far out
// of range: the push gives all six up, and the pull takes each back by
// moving its x (from 3 to 1.5) unless its bound forbids it; the first one
// has fifteen control columns in a model of twelve rows.
TEST(DefconPruneApi, PushedDefinitionsArePulledBackAndKeepTheOptimum) {
  struct Case {
    const char* name;
    PruneShape shape;
    int pulled;  // definitions taken back, each by one move
  };
  const Case cases[] = {
      {"AllPulledBack", {{1, 1, 1, 1, 1, 1}, 3.0, 14}, 6},
      // x_0 >= 1.6: the first stays out and goes for its residual. (Its
      // two linking rows leave room for x_0^2 + 1.)
      {"OneCannotMove", {{1, 1, 1, 1, 1, 1}, 3.0, 0, 1.6, 4.0, 4.0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& h : solve_both_ways(c.shape)) {
      EXPECT_EQ(step_line(*h, "DefinedVariablePush"),
                "Time in DefinedVariablePush: NumRemoved=       6");
      EXPECT_EQ(count_lines(h->doc, " is Unremoved. DeltaSinf="), c.pulled);
      EXPECT_EQ(count_lines(h->doc, "Control variable Xusr("), c.pulled);
      EXPECT_EQ(step_line(*h, "DefinedVariablePull"),
                "Time in DefinedVariablePull: NumRemoved=       " +
                    std::to_string(6 - c.pulled));
      EXPECT_EQ(count_lines(h->doc, "defined variables with large residuals."),
                c.pulled == 6 ? 0 : 1);
      EXPECT_EQ(count_lines(h->screen,
                            "    There are " + std::to_string(c.pulled) +
                                " definitional constraints and defined "
                                "variables."),
                1);
    }
  }
}

// Two definitions divide by 2e-5: their growth passes 1e4 and both go; the
// other five are kept.
TEST(DefconPruneApi, SmallPivotsArePrunedByGrowthAndKeepTheOptimum) {
  for (const auto& h : solve_both_ways({{2e-5, 1, 1, 2e-5, 1, 1, 1}, 0.9})) {
    EXPECT_EQ(count_lines(h->doc, "removed from definitional set for large "
                                  "numerical growth factor."),
              2);
    EXPECT_EQ(count_lines(h->doc, "DefGrowthFactor removes       2 defined "
                                  "variables with large growth factors."),
              1);
    EXPECT_EQ(count_lines(h->screen,
                          "    There are 5 definitional constraints and "
                          "defined variables."),
              1);
  }
}

}  // namespace
