// The definition search seen by a host: it runs in every solve, times its
// steps in the documentation file when traced, and when it keeps no
// definition the solve reports none and reaches the usual answer; the rows
// it finds linear form the linear-feasibility model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classic_problems.h"
#include "host/square_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

TEST(DefconApi, SolvesWithoutDefinitionsReportNoneAndTimeTheSearchWhenTraced) {
  struct Case {
    const char* name;
    bool square;
    int lodefc, fordefc;
  };
  const Case cases[] = {
      {"Nlp", false, 0, 0},
      {"NlpTraced", false, 1, 0},
      {"SquareForced", true, 1, 1},
      {"Square", true, 0, 0},
  };
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    for (const int base : {0, 1}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (conv == Conv::C ? " C" : " Fortran") + " base " +
                     std::to_string(base));
        TestHost h(conv, base);
        if (c.square) {
          h.set_model(tvtest::circle_line(base, 1.5, 0.2));
          TVIDEF_Square(h.cv(), 1);
        } else {
          h.set_model(tvtest::small_nlp(base));
          TVIDEF_ObjCon(h.cv(), base + 1);
        }
        h.set_options(
            {{"LODEFC", 0.0, c.lodefc, 0}, {"FLG_FORDEFC", 0.0, 0, c.fordefc}});
        EXPECT_EQ(h.solve(), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].solver_status, 1);
        EXPECT_EQ(h.statuses[0].model_status, c.square ? 16 : 2);
        ASSERT_EQ(h.solutions.size(), 1u);
        EXPECT_EQ(count_lines(h.screen, "definitional constraints"), 0);
        EXPECT_EQ(count_lines(h.doc, "definitional constraints and defined"),
                  0);
        EXPECT_EQ(count_lines(h.doc, "Time in FindDefBlock:"),
                  c.lodefc >= 1 ? 1 : 0);
        EXPECT_EQ(count_lines(h.doc, "Total time in DefCon:"),
                  c.lodefc >= 1 ? 1 : 0);
      }
    }
  }
}

// The hyperbola with the linear row x1 - x2 <= 3, violated at the start
// (5, 1); the optimum stays 4 at (2, 2).
classic::Problem hyperbola_with_a_linear_row() {
  classic::Problem p = classic::hyperbola();
  p.name = "HyperbolaLinear";
  p.rows.insert(p.rows.begin() + 1, {2, 3.0, {{0, 1, false}, {1, -1, false}}});
  return p;
}

// The rows that stay linear lead the model: with LIN_METHOD 2 (and 3) the
// first round sets up the linear-feasibility model of those rows alone
// (without, with a distance objective) over the columns they use and moves
// the point onto them; the solve then reaches the optimum of LIN_METHOD 1,
// and a solve on 4 threads is the same as on 1.
TEST(DefconApi, LinearRowsFormTheFirstLinearFeasibilityModel) {
  const classic::Problem p = hyperbola_with_a_linear_row();
  struct Run {
    int method, threads;
  };
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    std::vector<std::unique_ptr<TestHost>> hosts;
    for (const Run& r : {Run{2, 1}, Run{2, 4}, Run{1, 1}, Run{3, 1}}) {
      SCOPED_TRACE("LIN_METHOD " + std::to_string(r.method) + " threads " +
                   std::to_string(r.threads) + " base " +
                   std::to_string(base));
      auto h = std::make_unique<TestHost>(conv, base);
      h->set_model(classic::build(p, base));
      TVIDEF_ObjCon(h->cv(), 2 + base);
      TVIDEF_OptDir(h->cv(), -1);
      TVIDEF_ThreadS(h->cv(), r.threads);
      h->set_options({{"LMETHOD", 0.0, r.method, 0}});
      EXPECT_EQ(h->solve(), 0);
      ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
      EXPECT_EQ(h->statuses[0].solver_status, 1);
      EXPECT_NEAR(h->statuses[0].objective, p.objective, 1e-6)
          << TestHost::joined(h->screen);
      ASSERT_EQ(h->solutions.size(), 1u);
      // Of the three rows the nonlinear one stays out, and the free
      // objective row, which the presolve solves after the model.
      const std::string head = "    Initial linear feasibility model has ";
      int models = 0;
      for (const std::string& l : h->screen) {
        if (l.rfind(head, 0) != 0) continue;
        ++models;
        const int rows = std::stoi(l.substr(head.size()));
        EXPECT_EQ(rows, 1) << l;
        EXPECT_NE(l.find("constraints and 2 variables"), std::string::npos)
            << l;
      }
      EXPECT_EQ(models, r.method == 1 ? 0 : 1) << TestHost::joined(h->screen);
      EXPECT_EQ(count_lines(h->doc, "Fatal"), 0);
      hosts.push_back(std::move(h));
    }
    if (hosts.size() != 4u) continue;
    // 1 and 4 threads: the same run.
    const tvtest::SolutionCall& one = hosts[0]->solutions[0];
    const tvtest::SolutionCall& four = hosts[1]->solutions[0];
    EXPECT_EQ(one.x, four.x);
    EXPECT_EQ(one.row_marginal, four.row_marginal);
    EXPECT_EQ(hosts[0]->statuses[0].iterations,
              hosts[1]->statuses[0].iterations);
    // LIN_METHOD 1, and 3 with a distance objective first, reach the same
    // point.
    for (size_t k : {2u, 3u}) {
      const tvtest::SolutionCall& other = hosts[k]->solutions[0];
      for (size_t j = 0; j < one.x.size(); ++j)
        EXPECT_NEAR(one.x[j], other.x[j], 1e-6) << k << " " << j;
    }
  }
}

// An infeasible model under the default LIN_METHOD 1: each later round
// first solves the linear-feasibility model of the linear rows with its
// distance objective (variant 3 is skipped: every column is initialised, so
// it would repeat variant 2), then the full model from that point again.
TEST(DefconApi, LaterRoundsSolveTheLinearRowsWithTheirDistanceObjectives) {
  classic::Problem p = classic::hyperbola();
  // x1 + x2 <= 3 cannot meet x1 x2 >= 4 in the box.
  p.rows.insert(p.rows.begin() + 1, {2, 3.0, {{0, 1, false}, {1, 1, false}}});
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    SCOPED_TRACE(base);
    TestHost h(conv, base);
    h.set_model(classic::build(p, base));
    TVIDEF_ObjCon(h.cv(), 2 + base);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].model_status, 5);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    std::vector<std::string> objectives;
    for (const std::string& l : h.screen)
      if (l.rfind("    Objective: ", 0) == 0) objectives.push_back(l.substr(15));
    EXPECT_EQ(objectives,
              (std::vector<std::string>{
                  "Distance to initial point (nondefault variables)",
                  "Distance to point away from bounds"}))
        << TestHost::joined(h.screen);
    EXPECT_EQ(count_lines(h.screen, "    Initial linear feasibility model"),
              1);
    EXPECT_EQ(count_lines(h.screen, "    Restarting linear feasibility model."),
              1);
    EXPECT_EQ(count_lines(h.screen, " ** Linear constraints feasible."), 2);
    EXPECT_EQ(count_lines(h.doc, "Fatal"), 0);
  }
}

}  // namespace
