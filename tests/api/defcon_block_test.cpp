// Definitions through a host: n rows y_i - x_i^2 = 0 with y_i free and in
// the linking rows y_i + y_(i+1) <= 3, x_i in [0, 1], minimising
// sum(y_i - x_i). Five such rows form a block worth keeping; the solve
// reports it, and the delivered solution (values, marginals, statuses)
// is the one of a solve without definitions. Optimum: x_i = 0.5, y_i =
// 0.25, -0.25 n.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classic_problems.h"
#include "definition_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;
using classic::squares;

struct Solved {
  std::unique_ptr<TestHost> host;
  bool ok = false;
};

// The model's shape: the flags of squares().
struct Shape {
  bool chain = false, dense = false, wide = false;
};

Solved solve(Conv conv, int base, int n, int nodefc, Shape shape = {},
             const char* direction = nullptr, int lodefc = 0) {
  const classic::Problem p = squares(n, shape.chain, shape.dense, shape.wide);
  Solved s;
  s.host = std::make_unique<TestHost>(conv, base);
  TestHost& h = *s.host;
  h.set_model(classic::build(p, base));
  TVIDEF_ObjCon(h.cv(), 2 * n - 1 + base);
  TVIDEF_OptDir(h.cv(), -1);
  std::vector<tvtest::OptionSetting> options = {{"FLG_NODEFC", 0.0, 0, nodefc},
                                                {"LODEFC", 0.0, lodefc, 0}};
  if (direction != nullptr) options.push_back({direction, 0.0, 0, 1});
  h.set_options(options);
  EXPECT_EQ(h.solve(), 0);
  EXPECT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
  EXPECT_EQ(h.solutions.size(), 1u) << TestHost::joined(h.screen);
  s.ok = h.statuses.size() == 1u && h.solutions.size() == 1u;
  return s;
}

const char* const kFiveDefinitions =
    "    There are 5 definitional constraints and defined variables.";

TEST(DefconBlockApi, FiveDefinitionsReachTheSolveAndMatchTheSolveWithout) {
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    for (const int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") + " base " +
                   std::to_string(base));
      const int n = 5;
      Solved with = solve(conv, base, n, 0);
      Solved without = solve(conv, base, n, 1);
      if (!with.ok || !without.ok) continue;
      EXPECT_EQ(count_lines(with.host->screen, kFiveDefinitions), 1)
          << TestHost::joined(with.host->screen);
      EXPECT_EQ(count_lines(without.host->screen, "definitional constraints"),
                0);
      const tvtest::StatusCall& a = with.host->statuses[0];
      const tvtest::StatusCall& b = without.host->statuses[0];
      EXPECT_EQ(a.solver_status, 1);
      EXPECT_EQ(a.model_status, 2);
      // Both optima to the solver's tolerances.
      EXPECT_NEAR(a.objective, -0.25 * n, 1e-7);
      EXPECT_NEAR(a.objective, b.objective, 1e-7);
      const tvtest::SolutionCall& s = with.host->solutions[0];
      const tvtest::SolutionCall& t = without.host->solutions[0];
      for (int i = 0; i < n; ++i) {
        // The definitional rows hold in the delivered point.
        EXPECT_NEAR(s.x[n + i], s.x[i] * s.x[i], 1e-9) << i;
        EXPECT_NEAR(s.row_value[i], 0.0, 1e-9) << i;
        EXPECT_NEAR(s.x[i], 0.5, 1e-5) << i;
      }
      for (size_t j = 0; j < s.x.size(); ++j) {
        EXPECT_NEAR(s.x[j], t.x[j], 1e-5) << j;
        EXPECT_NEAR(s.x_marginal[j], t.x_marginal[j], 1e-5) << j;
      }
      for (size_t i = 0; i < s.row_value.size(); ++i) {
        EXPECT_NEAR(s.row_value[i], t.row_value[i], 1e-7) << i;
        EXPECT_NEAR(s.row_marginal[i], t.row_marginal[i], 1e-5) << i;
      }
    }
  }
}

// Optimal, with the objective and the point of the solve without.
void expect_same_optimum(const Solved& with, const Solved& without) {
  EXPECT_EQ(with.host->statuses[0].model_status, 2);
  EXPECT_NEAR(with.host->statuses[0].objective,
              without.host->statuses[0].objective, 1e-7);
  const tvtest::SolutionCall& s = with.host->solutions[0];
  const tvtest::SolutionCall& t = without.host->solutions[0];
  for (size_t j = 0; j < s.x.size(); ++j) EXPECT_NEAR(s.x[j], t.x[j], 1e-5) << j;
}

// A chain of twelve definitions is longer than the ten evaluated in
// sequence that a small block allows: one is cut and the optimum stays.
TEST(DefconBlockApi, LongChainIsCutAndKeepsTheOptimum) {
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    const int n = 12;
    Solved with = solve(conv, 0, n, 0, {.chain = true});
    Solved without = solve(conv, 0, n, 1, {.chain = true});
    if (!with.ok || !without.ok) continue;
    EXPECT_EQ(count_lines(with.host->screen,
                          "    There are 11 definitional constraints and "
                          "defined variables."),
              1)
        << TestHost::joined(with.host->screen);
    expect_same_optimum(with, without);
  }
}

// One definition used by every linking row: whatever the pruning keeps and
// whichever update direction is forced, the optimum is the one without
// definitions.
TEST(DefconBlockApi, DenseDefinitionKeepsTheOptimumInBothDirections) {
  const int n = 8;
  Solved without = solve(Conv::C, 0, n, 1, {.dense = true});
  if (!without.ok) return;
  for (const char* direction : {"", "FLG_FBYROW", "FLG_FBYCOL"}) {
    SCOPED_TRACE(direction);
    Solved with = solve(Conv::C, 0, n, 0, {.dense = true},
                        *direction != 0 ? direction : nullptr);
    if (!with.ok) continue;
    expect_same_optimum(with, without);
  }
}

// y_0 = sum of all x_j^2 in every linking row: eliminated, it would couple
// every linking row with every x_j, so the fill estimate asks for pruning.
// The count passes its limit and is extrapolated; y_0 goes first with its
// fill of 380, one more definition (fill 2, below 380 div 20) ends the
// removals for a new count, which keeps the other 18. The optimum is the
// one without definitions, counted by rows (the default here) or columns.
TEST(DefconBlockApi, DenseFillEstimateRemovesTheWideDefinition) {
  const int n = 20;
  const Shape wide{.dense = true, .wide = true};
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    Solved without = solve(conv, 1, n, 1, wide);
    if (!without.ok) continue;
    EXPECT_NEAR(without.host->statuses[0].objective, -2.625, 1e-7);
    for (const char* direction : {"", "FLG_FBYCOL"}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C " : "Fortran ") + direction);
      Solved with = solve(conv, 1, n, 0, wide, *direction != 0 ? direction : nullptr, 2);
      if (!with.ok) continue;
      const std::vector<std::string>& doc = with.host->doc;
      EXPECT_EQ(count_lines(doc, "RemoveDefs= T"), 1) << TestHost::joined(doc);
      EXPECT_EQ(count_lines(doc, "RemoveDenseParts ended by the rule: re-estimate"), 1);
      EXPECT_EQ(count_lines(doc, "Removed          20  MaxFill=                  380"), 1);
      EXPECT_EQ(count_lines(doc, "NumDef=          20  NumRemoved=           2"), 1);
      EXPECT_EQ(count_lines(with.host->screen,
                            "    There are 18 definitional constraints and "
                            "defined variables."),
                1)
          << TestHost::joined(with.host->screen);
      expect_same_optimum(with, without);
    }
  }
}

TEST(DefconBlockApi, FourDefinitionsAreNotWorthABlock) {
  Solved four = solve(Conv::C, 0, 4, 0);
  if (!four.ok) return;
  EXPECT_EQ(count_lines(four.host->screen, "definitional constraints"), 0);
  EXPECT_NEAR(four.host->statuses[0].objective, -1.0, 1e-7);
}

// A square system keeps its equations: the five definitions and five
// rows x_i + x_(i+1) = 1 (x_4 + x_0 for the last) solved as a system.
TEST(DefconBlockApi, SquareSystemKeepsItsEquations) {
  classic::Problem p = squares(5);
  p.rows.resize(5);
  for (int i = 0; i < 5; ++i)
    p.rows.push_back({0, 1.0, {{i, 1.0, false}, {(i + 1) % 5, 1.0, false}}});
  TestHost h(Conv::C, 0);
  h.set_model(classic::build(p, 0));
  TVIDEF_Square(h.cv(), 1);
  EXPECT_EQ(h.solve(), 0);
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].solver_status, 1);
  // Solved, and unique when the presolve solved it alone.
  EXPECT_TRUE(h.statuses[0].model_status == 15 ||
              h.statuses[0].model_status == 16);
  EXPECT_EQ(count_lines(h.screen, "definitional constraints"), 0);
  ASSERT_EQ(h.solutions.size(), 1u);
  for (int i = 0; i < 10; ++i)
    EXPECT_NEAR(h.solutions[0].x[i], i < 5 ? 0.5 : 0.25, 1e-7) << i;
}

}  // namespace
