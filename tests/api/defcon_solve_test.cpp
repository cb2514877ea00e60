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

// The rows that stay linear lead the model: with LIN_METHOD 2 the first
// round sets up the linear-feasibility model of those rows alone (the
// linear row and the objective row, over both columns) and moves the point
// onto them; the solve then reaches the optimum of LIN_METHOD 1, and a
// solve on 4 threads is the same as on 1.
TEST(DefconApi, LinearRowsFormTheFirstLinearFeasibilityModel) {
  const classic::Problem p = hyperbola_with_a_linear_row();
  struct Run {
    int method, threads;
  };
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    std::vector<std::unique_ptr<TestHost>> hosts;
    for (const Run& r : {Run{2, 1}, Run{2, 4}, Run{1, 1}}) {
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
      EXPECT_EQ(count_lines(h->screen,
                            "    Initial linear feasibility model has 2 "
                            "constraints and 2 variables"),
                r.method == 2 ? 1 : 0)
          << TestHost::joined(h->screen);
      EXPECT_EQ(count_lines(h->doc, "Fatal"), 0);
      hosts.push_back(std::move(h));
    }
    if (hosts.size() != 3u) continue;
    // 1 and 4 threads: the same run.
    const tvtest::SolutionCall& one = hosts[0]->solutions[0];
    const tvtest::SolutionCall& four = hosts[1]->solutions[0];
    EXPECT_EQ(one.x, four.x);
    EXPECT_EQ(one.row_marginal, four.row_marginal);
    EXPECT_EQ(hosts[0]->statuses[0].iterations,
              hosts[1]->statuses[0].iterations);
    // LIN_METHOD 1 reaches the same point.
    const tvtest::SolutionCall& first = hosts[2]->solutions[0];
    for (size_t j = 0; j < one.x.size(); ++j)
      EXPECT_NEAR(one.x[j], first.x[j], 1e-6) << j;
  }
}

}  // namespace
