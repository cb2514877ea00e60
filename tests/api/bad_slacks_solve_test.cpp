// Many bad superbasic slacks seen by a host: a model whose eliminated
// definitions leave hundreds of superbasic slacks with the wrong sign of
// their reduced gradient, so that the SLP mode brings them into the basis
// one exchange after another. The solve ends at the optimum that the
// model without the definitions (FLG_NODEFC 1) reaches, and it is the
// same, bit for bit, when the reduced-gradient traces make every exchange
// price all columns, in both calling conventions.
#include <gtest/gtest.h>

#include <cstring>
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

// Columns x_0..x_(n-1) in [0, 1] from 0.5, then y_0..y_(n-1) free from 0;
// rows y_i - x_i^2 - 0.5 x_(i+1) = 0 (the last without x_(i+1)), the
// linking rows y_i + y_(i+1) <= 3 and the objective
// sum(y_i - x_i) + 0.1 sum((y_i - 0.2)^2).
classic::Problem bad_slack_squares(int n) {
  classic::Problem p = classic::squares(n);
  p.name = "BadSlackSquares";
  for (int i = 0; i < n; ++i) p.initial[i] = 0.5;
  for (int i = 0; i + 1 < n; ++i)
    p.rows[i].entries.push_back({i + 1, -0.5, false});
  for (classic::Entry& e : p.rows.back().entries)
    if (e.col >= n) e = {e.col, 0.0, true};
  // The definitions keep their squares; the objective row gains its own
  // nonlinear part.
  const int objrow = 2 * n - 1;
  p.g = [n, objrow, rows = p.g](int row, const double* x) {
    if (row != objrow) return rows(row, x);
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      const double d = x[n + i] - 0.2;
      s += x[n + i] + 0.1 * d * d;
    }
    return s;
  };
  p.grad = [n, objrow, rows = p.grad](int row, const double* x, double* d) {
    if (row != objrow) return rows(row, x, d);
    for (int i = 0; i < n; ++i) d[n + i] = 1.0 + 0.2 * (x[n + i] - 0.2);
  };
  p.hess = [n, objrow, rows = p.hess](int row, int i, int j, const double* x) {
    if (row != objrow) return rows(row, i, j, x);
    return i == j && i >= n ? 0.2 : 0.0;
  };
  p.objective = 0.0;  // not published; compared between the runs
  return p;
}

struct BadSlackRun {
  int model_status = 0, solver_status = 0, bad_slacks = 0;
  double objective = 0.0;
  std::vector<double> x, row_value;
};

BadSlackRun solve_bad_slack_squares(Conv conv, int base, int nodefc,
                                    int loredg) {
  constexpr int kN = 150;
  const classic::Problem p = bad_slack_squares(kN);
  TestHost h(conv, base);
  h.set_model(classic::build(p, base));
  TVIDEF_ObjCon(h.cv(), 2 * kN - 1 + base);
  TVIDEF_OptDir(h.cv(), -1);
  h.set_options({{"FLG_NODEFC", 0.0, 0, nodefc},
                 {"LOSLP", 0.0, 1, 0},
                 {"LOREDG", 0.0, loredg, 0}});
  EXPECT_EQ(h.solve(), 0);
  BadSlackRun r;
  if (h.statuses.size() != 1u || h.solutions.size() != 1u) {
    ADD_FAILURE() << TestHost::joined(h.screen);
    return r;
  }
  r.model_status = h.statuses[0].model_status;
  r.solver_status = h.statuses[0].solver_status;
  r.objective = h.statuses[0].objective;
  r.x = h.solutions[0].x;
  r.row_value = h.solutions[0].row_value;
  r.bad_slacks = count_lines(h.doc, "Bad Superbasic Slack");
  return r;
}

TEST(BadSlacksApi, ExchangesEndAtTheOptimumWithoutDefinitionsAndPriceAlike) {
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    const BadSlackRun once = solve_bad_slack_squares(conv, base, 0, 0);
    const BadSlackRun each = solve_bad_slack_squares(conv, base, 0, 1);
    const BadSlackRun plain = solve_bad_slack_squares(conv, base, 1, 0);
    for (const BadSlackRun* r : {&once, &each, &plain}) {
      EXPECT_EQ(r->model_status, 2);
      EXPECT_EQ(r->solver_status, 1);
    }
    // The eliminated model starts with most of its slacks bad.
    EXPECT_GE(once.bad_slacks, 100);
    // Pricing after every exchange or after the last: the same arithmetic.
    EXPECT_EQ(once.objective, each.objective);
    EXPECT_EQ(once.x, each.x);
    EXPECT_EQ(once.row_value, each.row_value);
    // The optimum without the definitions: both runs stop on the reduced
    // gradient tolerance, which leaves the objective within 1e-8 and the
    // point within 1e-5 of each other.
    EXPECT_NEAR(once.objective, plain.objective, 1e-8);
    ASSERT_EQ(once.x.size(), plain.x.size());
    for (size_t j = 0; j < once.x.size(); ++j)
      EXPECT_NEAR(once.x[j], plain.x[j], 1e-5) << "variable " << j;
  }
}

}  // namespace
