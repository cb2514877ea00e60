// What a host sees of the LP-based phase 0 through TVI_Solve: the same
// outcomes as the classic Newton phase 0 on square systems, feasibility
// models and a feasible NLP; an infeasible model; the iteration limit and a
// stop asked for by Progress inside phase 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/square_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

const char* conv_name(Conv conv) { return conv == Conv::C ? "C" : "Fortran"; }

// Rows (host numbering from base): the circle x^2 + y^2 (type and right-hand
// side given), x + y with type `lin_type` and right-hand side `lin_rhs`, and
// with `objective` the free row x + 2y; x, y in [-lim, lim] from (x0, y0).
struct Circle {
  int circle_type = 0;
  double r2 = 4.0;
  int lin_type = 1;
  double lin_rhs = -3.0;
  bool objective = true;
  double x0 = 3.0, y0 = 3.0;
  double lim = 10.0;
};

Model circle_model(int base, const Circle& c) {
  Model m;
  m.num_var = 2;
  m.num_con = c.objective ? 3 : 2;
  m.lower = {-c.lim, -c.lim};
  m.initial = {c.x0, c.y0};
  m.upper = {c.lim, c.lim};
  m.var_status = {0, 0};
  m.row_type = {c.circle_type, c.lin_type};
  m.rhs = {c.r2, c.lin_rhs};
  m.row_status = {0, 0};
  if (c.objective) {
    m.row_type.push_back(3);
    m.rhs.push_back(0.0);
    m.row_status.push_back(0);
  }
  // Column x: rows 1, 2 (and 3); column y the same.
  const int per = m.num_con;
  m.col_start = {base, base + per, base + 2 * per};
  for (int j = 0; j < 2; ++j) {
    m.row_index.push_back(base + 0);
    m.value.push_back(0.0);
    m.nl_flag.push_back(1);
    m.row_index.push_back(base + 1);
    m.value.push_back(1.0);
    m.nl_flag.push_back(0);
    if (c.objective) {
      m.row_index.push_back(base + 2);
      m.value.push_back(j == 0 ? 1.0 : 2.0);
      m.nl_flag.push_back(0);
    }
  }
  tvtest::set_circle_row(m, base);
  return m;
}

// The circle model with the circle as an equation of radius 2, from a start
// far outside it in a box of 1000.
Circle far_circle() {
  Circle c;
  c.x0 = 900.0;
  c.y0 = -700.0;
  c.lim = 1000.0;
  return c;
}

struct Outcome {
  int solver = -1, model = -1, iterations = -1;
  double objective = 0.0;
  std::vector<double> x, row_value;
  bool internal_error = false;
  bool lp_method = false;  // the LP-based phase 0 ran
  std::string screen;
};

struct RunSettings {
  bool new_phase0 = true;
  bool square = false;
  int objective_row = -1;  // host numbering; -1 none
  int itlim = -1;          // -1 the default
  bool adjust = true;      // the initial-point adjustment runs
};

Outcome run(Conv conv, int base, const Model& model, const RunSettings& s) {
  TestHost h(conv, base);
  h.set_model(model);
  if (s.square) TVIDEF_Square(h.cv(), 1);
  if (s.objective_row >= 0) TVIDEF_ObjCon(h.cv(), s.objective_row);
  if (s.itlim >= 0) TVIDEF_ItLim(h.cv(), s.itlim);
  // The phase-0 trace shows which method ran; no decision depends on it.
  h.set_options({{"NEWPHASE0", 0.0, 0, s.new_phase0 ? 1 : 0},
                 {"LOFFS", 0.0, 1, 0},
                 {"LSEAIP", 0.0, 0, s.adjust ? 1 : 0}});
  h.solve();
  Outcome o;
  if (!h.statuses.empty()) {
    o.solver = h.statuses.back().solver_status;
    o.model = h.statuses.back().model_status;
    o.iterations = h.statuses.back().iterations;
    o.objective = h.statuses.back().objective;
  }
  if (!h.solutions.empty()) {
    o.x = h.solutions.back().x;
    o.row_value = h.solutions.back().row_value;
  }
  // A fatal system error or a non-fatal internal one.
  for (const std::string& l : h.doc)
    if (l.find(" **** Fatal System Error") != std::string::npos ||
        l.find(" **** Non-Fatal Internal Error") != std::string::npos)
      o.internal_error = true;
  for (const std::string& l : h.doc)
    if (l.find("Starting Phase0_New.") != std::string::npos) o.lp_method = true;
  o.screen = TestHost::joined(h.screen);
  return o;
}

// ---- the same statuses from both methods

struct SameCase {
  const char* name;
  Model (*make)(int base);
  bool square;
  bool with_objective;  // the last row is the objective
};

Model circle_line(int base) { return tvtest::circle_line(base, 1.5, 0.2); }
Model banded_small(int base) { return tvtest::banded(base, 20); }
Model circle_nlp(int base) {
  // min x + 2y on x^2 + y^2 = 4 with x + y >= -3, from (3, 3): the
  // optimum is -sqrt(20) at (-2, -4)/sqrt(5).
  return circle_model(base, Circle{});
}
Model circle_nlp_far(int base) {
  Circle c;
  c.circle_type = 2;
  c.x0 = 9.0;
  c.y0 = -8.0;
  return circle_model(base, c);
}

const SameCase kSameCases[] = {
    {"CircleLineSquare", circle_line, true, false},
    {"RingSquare", tvtest::ring, true, false},
    {"BandedSquare", banded_small, true, false},
    {"CircleLineFeasibility", circle_line, false, false},
    {"RingFeasibility", tvtest::ring, false, false},
    {"BandedFeasibility", banded_small, false, false},
    {"CircleNlp", circle_nlp, false, true},
    {"CircleNlpFarStart", circle_nlp_far, false, true},
};

// Both methods end in the same statuses; a feasible NLP reaches the same
// objective (1e-6: far above the optimality tolerances, far below the
// distance between distinct local optima here) and a feasibility model a
// point that satisfies its rows.
TEST(Phase0SolveApi, BothMethodsGiveTheSameStatuses) {
  for (const SameCase& c : kSameCases) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      for (int base : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + " " + conv_name(conv) + " base " +
                     std::to_string(base));
        const Model m = c.make(base);
        RunSettings s;
        s.square = c.square;
        if (c.with_objective) s.objective_row = base + m.num_con - 1;
        s.new_phase0 = false;
        const Outcome classic = run(conv, base, m, s);
        s.new_phase0 = true;
        const Outcome lp = run(conv, base, m, s);
        EXPECT_FALSE(lp.internal_error) << lp.screen;
        EXPECT_FALSE(classic.internal_error) << classic.screen;
        // A square system always takes the classic method.
        EXPECT_EQ(lp.lp_method, !c.square);
        EXPECT_FALSE(classic.lp_method);
        EXPECT_EQ(lp.solver, 1) << lp.screen;
        EXPECT_EQ(lp.solver, classic.solver);
        EXPECT_EQ(lp.model, classic.model) << lp.screen;
        if (c.with_objective) {
          EXPECT_NEAR(lp.objective, classic.objective, 1e-6);
        }
        ASSERT_EQ(lp.row_value.size(), m.rhs.size());
        for (size_t i = 0; i < m.rhs.size(); ++i) {
          if (m.row_type[i] != 0) continue;
          EXPECT_NEAR(lp.row_value[i], m.rhs[i], 1e-7) << "row " << i;
        }
      }
    }
  }
}

// x^2 + y^2 <= 1 and x + y >= 3 have no common point: the solve ends
// locally infeasible with the solver finished, and no internal error.
TEST(Phase0SolveApi, InfeasibleModelEndsLocallyInfeasible) {
  Circle c;
  c.circle_type = 2;
  c.r2 = 1.0;
  c.lin_rhs = 3.0;
  c.x0 = c.y0 = 0.0;
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(conv_name(conv)) + " base " +
                   std::to_string(base));
      RunSettings s;
      s.objective_row = base + 2;
      const Outcome lp = run(conv, base, circle_model(base, c), s);
      EXPECT_TRUE(lp.lp_method);
      EXPECT_FALSE(lp.internal_error) << lp.screen;
      EXPECT_EQ(lp.solver, 1) << lp.screen;
      EXPECT_EQ(lp.model, 5) << lp.screen;
    }
  }
}

// From a start far outside the circle the limit ends the solve: after the
// first pass of phase 0 (limit 1) or in phase 1 (limit 3); iteration limit
// (2), intermediate infeasible (6), the count as set.
TEST(Phase0SolveApi, IterationLimitFromAFarStart) {
  const Circle c = far_circle();
  for (int itlim : {1, 3}) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      SCOPED_TRACE(std::string(conv_name(conv)) + " limit " +
                   std::to_string(itlim));
      RunSettings s;
      s.objective_row = 1 + 2;
      s.itlim = itlim;
      // The free objective row is solved after the model; moving single
      // variables then reaches the circle at once, so phase 0 starts from
      // the far point itself.
      s.adjust = false;
      const Outcome lp = run(conv, 1, circle_model(1, c), s);
      EXPECT_TRUE(lp.lp_method);
      EXPECT_FALSE(lp.internal_error) << lp.screen;
      EXPECT_EQ(lp.solver, 2) << lp.screen;
      EXPECT_EQ(lp.model, 6) << lp.screen;
      EXPECT_EQ(lp.iterations, itlim);
    }
  }
}

// Progress asking to stop in phase 0 (search mode 1): at its first call
// there (the opening report, before any pass) or its second (the log line
// of the first pass): user interrupt (8), intermediate infeasible (6), and
// no Progress call after the stop.
TEST(Phase0SolveApi, ProgressStopInPhase0EndsInterrupted) {
  const Circle c = far_circle();
  for (int nth : {1, 2}) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      for (int base : {0, 1}) {
        SCOPED_TRACE(std::string(conv_name(conv)) + " base " +
                     std::to_string(base) + " call " + std::to_string(nth));
        const Model m = circle_model(base, c);
        // A solve whose Progress asks to stop at its call `stop_at` (0 never).
        auto solve = [&](TestHost& h, int stop_at) {
          h.set_model(m);
          tvtest::enable_evaluation(h, false);
          TVIDEF_ObjCon(h.cv(), base + 2);
          // Phase 0 from the far point itself (see IterationLimitFromAFarStart).
          h.set_options({{"LSEAIP", 0.0, 0, 0}});
          if (stop_at > 0) h.fail(Cb::Progress, stop_at, 1);
          h.solve();
        };
        // The number of the nth Progress call in phase 0.
        int stop_at = 0;
        {
          TestHost h(conv, base);
          solve(h, 0);
          int seen = 0;
          for (size_t k = 0; k < h.eval.progress.size() && stop_at == 0; ++k)
            if (h.eval.progress[k].ints.size() > 3 &&
                h.eval.progress[k].ints[3] == 1 && ++seen == nth)
              stop_at = static_cast<int>(k) + 1;
        }
        ASSERT_GT(stop_at, 0);
        TestHost h(conv, base);
        solve(h, stop_at);
        ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
        EXPECT_EQ(h.statuses.back().solver_status, 8)
            << TestHost::joined(h.screen);
        EXPECT_EQ(h.statuses.back().model_status, 6);
        EXPECT_EQ(static_cast<int>(h.eval.progress.size()), stop_at);
      }
    }
  }
}

}  // namespace
