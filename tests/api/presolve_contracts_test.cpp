// Contracts the presolve keeps with a host, on random models that once
// broke them: a later round's set-up after the presolve, the column lists
// FDEval is given, internal errors on feasible models, a failing TriOrd,
// an evaluation error inside the presolve, and the duals of the postsolved
// rows and columns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::describe;
using tvtest::kHostSettings;
using tvtest::TestHost;
using Setting = tvtest::HostSetting;

// A solve of `model_def` with default options, or with the presolve off;
// with `interval`, FDInterval answers through it.
struct ContractRun {
  ContractRun(const Setting& s, const termmodel::TermModel& model_def,
              bool prep, decltype(tvtest::Model::interval) interval = {})
      : h(s.conv, s.base) {
    termmodel::load(h, model_def);
    if (interval) {
      h.model.interval = std::move(interval);
      h.enable(Cb::FDInterval);
    }
    tvtest::enable_evaluation(h, false);
    if (!prep) h.set_options({{"DOPREP", 0.0, 0, 0}});
    TVIDEF_ThreadS(h.cv(), 1);
    rc = h.solve();
  }
  TestHost h;
  int rc = 0;
};

// The run ends optimal (model status 1 or 2) with one solution, feasible
// and with duals that meet the optimality conditions of the model.
void expect_optimal_with_duals(const ContractRun& r,
                               const termmodel::TermModel& model_def) {
  EXPECT_EQ(r.rc, 0);
  ASSERT_EQ(r.h.statuses.size(), 1u);
  const int ms = r.h.statuses[0].model_status;
  EXPECT_TRUE(ms == 1 || ms == 2) << ms;
  ASSERT_EQ(r.h.solutions.size(), 1u);
  termmodel::expect_feasible(model_def, r.h.solutions[0]);
  termmodel::expect_duals_hold(model_def, r.h.solutions[0]);
}

// The set-up of a later round restores the presolved point and evaluates
// every row after the pre-triangular part: more rows than the internal
// model has, since the presolve removed some. The solve must end normally
// and deliver rows that agree with the delivered point.
TEST(PresolveContracts, LaterRoundRestoresThePresolvedPointSafely) {
  const termmodel::TermModel model_def = termmodel::later_round_model();
  for (const Setting& s : kHostSettings)
    for (bool prep : {true, false}) {
      SCOPED_TRACE(describe(s) + (prep ? ", presolve" : ", no presolve"));
      ContractRun r(s, model_def, prep);
      EXPECT_EQ(r.rc, 0);
      ASSERT_EQ(r.h.statuses.size(), 1u);
      ASSERT_EQ(r.h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = r.h.solutions[0];
      // Delivered row values are the rows at the delivered point; the
      // tolerance is rounding in sums of a few terms of size 10.
      for (int i = 0; i < model_def.num_con(); ++i)
        EXPECT_NEAR(sol.row_value[i],
                    termmodel::row_value(model_def, i, sol.x.data(), nullptr),
                    1e-9)
            << "row " << i;
    }
}

// Every derivative request lists only columns that are nonlinear in the
// row asked for; the pre-triangular cubic row is evaluated at the end with
// its own list, not with that of the single nonlinear row left in the
// model. The solve ends optimal with the rows at the delivered point.
TEST(PresolveContracts, DerivativeRequestsListOnlyTheRowsNonlinearColumns) {
  const termmodel::TermModel model_def = termmodel::cubic_row_model();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    ContractRun r(s, model_def, true);
    const int base = s.base;
    int derivative_calls = 0;
    for (const tvtest::FDEvalCall& c : r.h.eval.fdeval) {
      if (c.mode != 2) continue;
      ++derivative_calls;
      for (int col : c.cols)
        EXPECT_TRUE(
            termmodel::nonlinear_in(model_def, c.row - base, col - base))
            << "row " << c.row - base << " column " << col - base;
    }
    EXPECT_GT(derivative_calls, 0);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.h.statuses.size(), 1u);
    EXPECT_EQ(r.h.statuses[0].model_status, 2);
    ASSERT_EQ(r.h.solutions.size(), 1u);
    termmodel::expect_feasible(model_def, r.h.solutions[0]);
    termmodel::expect_duals_hold(model_def, r.h.solutions[0]);
  }
}

// A feasible model whose presolve once took two of its doubleton
// equalities for post candidates through a column it had already fixed
// (internal error 76545). Its objective variable is unbounded below along
// a free column of the last row: the presolve must say so as the solve
// without it does.
TEST(PresolveContracts, FixedColumnLeavesNoFalsePostCandidate) {
  const termmodel::TermModel model_def = termmodel::doubleton_model();
  for (const Setting& s : kHostSettings) {
    for (bool prep : {true, false}) {
      SCOPED_TRACE(describe(s) + (prep ? ", presolve" : ", no presolve"));
      ContractRun r(s, model_def, prep);
      EXPECT_EQ(r.rc, 0);
      EXPECT_FALSE(tvtest::contains(r.h.doc, "Fatal System Error"));
      ASSERT_EQ(r.h.statuses.size(), 1u);
      EXPECT_EQ(r.h.statuses[0].model_status, 3);
      EXPECT_EQ(r.h.solutions.size(), 1u);
    }
  }
}

// Models whose presolve reports actions through TriOrd: five columns,
// three of them fixed, a singleton row and a doubleton row (every action
// reported, nothing critical); and the same with the doubleton row an
// equality x2 + x3 = 20 that x3 <= 4 and x2 <= 10 cannot meet (the
// critical set reported after the actions).
termmodel::TermModel triord_model(bool infeasible) {
  termmodel::TermModel s;
  s.lo = {1, 0, 0, 1, 1};
  s.up = {1, 10, 4, 1, 1};
  s.x0 = {1, 3, 3, 1, 1};
  s.row_type = {1, infeasible ? 0 : 1, 3};
  s.rhs = {1, infeasible ? 20.0 : 1.0, 0};
  s.tstart = {0, 1, 3, 8};
  s.terms = {{0, 1, -1, 2, 0}, {0, 1, -1, 1, 0}, {0, 2, -1, 1, 0},
             {0, 0, -1, 1, 0}, {0, 1, -1, 1, 0}, {0, 2, -1, 1, 0},
             {0, 3, -1, 1, 0}, {0, 4, -1, 1, 0}};
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// TriOrd failing at any one of its calls, of the actions or of the
// critical set, ends the solve at once with the host's value negated:
// TriOrd is not called again and nothing is delivered.
TEST(PresolveContracts, FailingTriOrdIsNeverCalledAgain) {
  for (bool infeasible : {false, true}) {
    const termmodel::TermModel model_def = triord_model(infeasible);
    for (const Setting& s : kHostSettings) {
      size_t total = 0;
      {
        TestHost h(s.conv, s.base);
        termmodel::load(h, model_def);
        h.enable(Cb::TriOrd);
        EXPECT_EQ(h.solve(), 0);
        total = h.triords.size();
        bool critical = false;
        for (const tvtest::TriOrdCall& c : h.triords)
          critical = critical || c.mode == 2 || c.mode == -2;
        EXPECT_EQ(critical, infeasible);
      }
      ASSERT_GE(total, 4u);
      for (size_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(describe(s) + (infeasible ? ", infeasible" : "") +
                     ", failing call " + std::to_string(k));
        TestHost h(s.conv, s.base);
        termmodel::load(h, model_def);
        h.enable(Cb::TriOrd);
        h.fail(Cb::TriOrd, static_cast<int>(k), 5);
        EXPECT_EQ(h.solve(), -5);
        EXPECT_EQ(h.triords.size(), k);
        EXPECT_TRUE(h.solutions.empty());
      }
    }
  }
}

// A row value that fails at the k-th value call of FDEval, for every k
// after the evaluations of the input point that falls inside the presolve
// and the first iterations: the presolve
// stops early, at times after it has placed post and penalty columns but
// before it has sorted them, and the column order it leaves must still be
// whole. The solve ends with an intermediate status (or, once the error
// falls in the iterations, a solution) and nothing leaks.
TEST(PresolveContracts, EvaluationErrorInsideThePresolveEndsCleanly) {
  const termmodel::TermModel model_def = termmodel::eval_error_model();
  std::set<std::pair<int, int>> seen;
  for (const Setting& s : {kHostSettings[0], kHostSettings[3]}) {
    for (int k = 4; k <= 30; ++k) {
      SCOPED_TRACE(describe(s) + ", value call " + std::to_string(k));
      TestHost h(s.conv, s.base);
      termmodel::load(h, model_def);
      auto calls = std::make_shared<int>(0);
      const auto g = h.model.g;
      h.model.g = [g, calls, k](int row, const double* x) {
        return ++*calls == k ? std::numeric_limits<double>::quiet_NaN()
                             : g(row, x);
      };
      TVIDEF_ThreadS(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.solutions.size(), 1u);
      seen.insert({h.statuses[0].model_status, h.statuses[0].solver_status});
    }
  }
  // The error stopped the presolve at least once.
  EXPECT_EQ(seen.count({6, 5}), 1u);
}

// The delivered duals meet the optimality conditions of the whole model
// with the presolve as without it, on every model here that solves to an
// optimum: among them an LP whose doubleton row forces one column to its
// bound and another to a bound derived from a third row (the reduced cost
// of the first was left at 0), an LP whose forcing row took its multiplier
// from the column forced to an implied bound whatever its sign, a
// doubleton equality that became the source of a bound it had handed on,
// a pre-triangular cubic row, fixed and empty columns and implied bounds;
// and columns forced to bounds derived from rows that the undo passed before
// the forcing row (a row solved for a column that sits at an implied bound,
// an equality left with all its columns fixed, a row implying a bound on
// another column): the forced column's reduced cost belongs to that row,
// also where it reprices the column that chose the forcing row's multiplier
// or passes along a chain of such rows (on to a row solved for another of
// its columns, at the bound of a column the sign of its reduced cost
// points to), or comes from a two-column post equality or an equality of
// the reduced model; and rows whose derived bounds rest on each other, one
// of them at the back of the row order, or a two-column post equality
// whose kept interval restores a bound those rows lost; and a column fixed
// where two derived bounds met, whose reduced cost belongs to the row of the
// bound its sign points to, or one at two bounds 1e-9 apart that a repair
// moves to the other side, or a repair that meets a column it cannot
// place; and a reduced cost handed on to a column at a bound implied on it,
// whose row was undone as redundant; and a free column forced to a bound
// derived by one of two equalities it shares with a column the other was
// solved for, and a column forced to a bound derived by a forcing equality
// undone before, whose own forced column sits at a bound implied on it by
// a row undone after it; and a column solved for beside such a forced
// column, at a bound a forcing row undone before derived, whose reduced
// cost that row takes by handing the one it leaves on a free column of its
// own to a second forcing row; and a reduced model whose basis turns singular
// during the search, so that a slack takes a column's place in the
// factorization.
TEST(PresolveContracts, DualsHoldWithAndWithoutThePresolve) {
  const struct {
    const char* name;
    termmodel::TermModel model_def;
  } kModels[] = {
      {"forcing doubleton", termmodel::lp_duals_model()},
      {"forcing to an implied bound", termmodel::forcing_value_model()},
      {"forced to a solved row's bound",
       termmodel::forced_to_solved_row_bound_model()},
      {"forced to a dependent row's bound",
       termmodel::forced_to_dependent_row_bound_model()},
      {"doubleton chain", termmodel::doubleton_chain_model()},
      {"active on its own derived bound",
       termmodel::own_bound_redundant_model()},
      {"forced pair reprices the chosen column",
       termmodel::forced_pair_reprices_chosen_model()},
      {"forced pair among inequalities",
       termmodel::forced_pair_reprices_chosen_ge_model()},
      {"forced to an implied row's bound",
       termmodel::forced_to_implied_row_bound_model()},
      {"forced along a chain through an implied row",
       termmodel::forced_chain_through_implied_row_model()},
      {"back row and the row its bound rests on",
       termmodel::back_row_pair_model()},
      {"bounds resting on each other",
       termmodel::bound_rows_checked_twice_model()},
      {"forced to a post equality's bound",
       termmodel::forced_to_post_pair_bound_model()},
      {"nonlinear, forced to a post equality's bound",
       termmodel::nonlinear_forced_to_post_pair_bound_model()},
      {"forced to a dependent row's bound, a solved column in it",
       termmodel::forced_to_dependent_row_of_solved_column_model()},
      {"handed on at coinciding bounds",
       termmodel::forced_chain_to_coinciding_bounds_model()},
      {"forced to a bound of a reduced model's equality",
       termmodel::forced_to_internal_row_bound_model()},
      {"at a post equality's restored interval",
       termmodel::post_pair_interval_bound_model()},
      {"fixed where two derived bounds meet",
       termmodel::fixed_at_met_bounds_model()},
      {"fixed where two derived bounds meet, at the lower one",
       termmodel::fixed_at_met_bounds_lower_model()},
      {"at two bounds within the bound tolerance",
       termmodel::at_both_close_bounds_model()},
      {"a repair that meets a column it cannot place",
       termmodel::repair_meets_unplaced_column_model()},
      {"handed on to a bound implied on the column",
       termmodel::handed_to_own_implied_bound_model()},
      {"a free column in a solved pair of equalities",
       termmodel::free_column_in_solved_pair_model()},
      {"forced to a bound of a forcing row undone before",
       termmodel::forced_to_forcing_row_bound_model()},
      {"free, forced beside a column at a bound implied later",
       termmodel::free_column_beside_pending_implied_bound_model()},
      {"handed on through two forcing rows",
       termmodel::forced_through_two_forcing_rows_model()},
      {"pre-triangular cubic row", termmodel::cubic_row_model()},
      {"fixed columns", triord_model(false)},
      {"nonlinear", termmodel::eval_error_model()},
      {"a singular basis repaired by a slack",
       termmodel::singular_bump_model()},
  };
  for (const auto& m : kModels) {
    for (const Setting& s : kHostSettings) {
      for (bool prep : {true, false}) {
        SCOPED_TRACE(std::string(m.name) + ", " + describe(s) +
                     (prep ? ", presolve" : ", no presolve"));
        ContractRun r(s, m.model_def, prep);
        expect_optimal_with_duals(r, m.model_def);
      }
    }
  }
}

// The interval evaluator of own_bound_beside_pending_implied_bound_model
// in the host numbering from `base`: row 5's nonlinear part
// f(x1) = -0.773 exp(0.306 x1) - 0.196 x1 and its derivative both fall as
// x1 rises, so their ranges over a box come from its ends, widened by 1e-10
// relative for rounding; an end beyond 1e20 keeps the library's preset.
decltype(tvtest::Model::interval) falling_row5_interval(int base) {
  return
      [base](int row, int mode, const double* lo, const double* hi, const int*,
             int, double* g_lo, double* g_hi, double* jac_lo, double* jac_hi) {
        if (row != base + 5) return;
        const auto f = [](double x) {
          return -0.773 * std::exp(0.306 * x) - 0.196 * x;
        };
        const auto df = [](double x) {
          return -0.773 * 0.306 * std::exp(0.306 * x) - 0.196;
        };
        // One end of a range from the box end x, widened by `sign`.
        const auto put = [](double* out, double x, double v, double sign) {
          if (std::fabs(x) < 1e20 && std::fabs(v) < 1e20)
            *out = v + sign * 1e-10 * (1.0 + std::fabs(v));
        };
        const double l = lo[1], u = hi[1];
        if ((mode & 1) != 0) {
          put(g_lo, u, f(u), -1.0);
          put(g_hi, l, f(l), 1.0);
        }
        if ((mode & 2) != 0) {
          put(&jac_lo[1], u, df(u), -1.0);
          put(&jac_hi[1], l, df(l), 1.0);
        }
      };
}

// With an interval evaluator the presolve derives bounds from nonlinear
// rows, and the delivered duals meet the optimality conditions of the model
// with the presolve as without it. In the first case it implies a bound on
// a column that a pre-triangular row is solved for, the reduced cost a
// forced column hands on reaches it there, and the column at its own upper
// bound 0 keeps a reduced cost that bound allows.
TEST(PresolveContracts, DualsHoldWithAnIntervalEvaluator) {
  using Interval = decltype(tvtest::Model::interval);
  const auto honest = [](const termmodel::TermModel& m, int base) {
    tvtest::Model host_model;
    termmodel::set_term_intervals(host_model, m, base);
    return host_model.interval;
  };
  const struct {
    const char* name;
    termmodel::TermModel model_def;
    std::function<Interval(const termmodel::TermModel&, int)> interval;
  } kCases[] = {
      {"own bound beside a pending implied bound",
       termmodel::own_bound_beside_pending_implied_bound_model(),
       [](const termmodel::TermModel&, int base) {
         return falling_row5_interval(base);
       }},
      // The nonlinear limits of row 5 give x12 a weak bound after row 2
      // gave it a strong one: row 2 stays inactive with marginal 0, x3
      // inside its bounds with reduced cost 0, and x6 at its lower bound
      // takes the reduced cost through row 5.
      {"weak bound after a strong one",
       termmodel::weak_bound_after_strong_model(), honest},
      // Row 7 gives x4 a weak bound and is redundant only on that bound:
      // it stays in the model, and the point keeps it.
      {"a row redundant only on a weak bound of its own",
       termmodel::weak_bound_redundant_row_model(), honest},
  };
  for (const auto& c : kCases) {
    for (const Setting& s : kHostSettings) {
      for (bool prep : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + describe(s) +
                     (prep ? ", presolve" : ", no presolve"));
        ContractRun r(s, c.model_def, prep, c.interval(c.model_def, s.base));
        expect_optimal_with_duals(r, c.model_def);
        // The presolve asked for the intervals its bounds rest on.
        if (prep) {
          EXPECT_FALSE(r.h.intervals.empty());
        }
      }
    }
  }
}

// A free column forced to a derived bound is delivered basic with a zero
// reduced cost, the column of the equality solved beside it at its own upper
// bound (basis 1) with the reduced cost that bound allows; the tolerance is
// rounding in the quotients of coefficients of size 1.
TEST(PresolveContracts, FreeColumnAtADerivedBoundIsBasic) {
  const termmodel::TermModel model_def =
      termmodel::free_column_in_solved_pair_model();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    ContractRun r(s, model_def, true);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = r.h.solutions[0];
    EXPECT_EQ(sol.x_basis[6], 2);
    EXPECT_NEAR(sol.x_marginal[6], 0.0, 1e-12);
    EXPECT_EQ(sol.x_basis[5], 1);
    EXPECT_NEAR(sol.x_marginal[5], -7.04 / 1.24 * 2.48, 1e-12);
    EXPECT_NEAR(sol.row_marginal[3], 7.04 / -1.24, 1e-12);
  }
}

// An equality row is delivered at its limits, never between them, by one
// rule at every end of a run: the post-triangular equality whose marginal is
// 0 gets basis status 0 whether the solve ends locally infeasible before
// phase 2 or optimal, with the presolve (a filled post row) and without it
// (a row of the reduced model).
TEST(PresolveContracts, ZeroMarginalEqualityIsAtItsLimitsInEveryPhase) {
  const struct {
    double rhs0;
    int model_status;
  } kCases[] = {{5.0, 5}, {1.0, 2}};
  for (const auto& c : kCases) {
    const termmodel::TermModel model_def =
        termmodel::post_equality_model(c.rhs0);
    for (const Setting& s : kHostSettings) {
      for (bool prep : {true, false}) {
        SCOPED_TRACE("rhs " + std::to_string(c.rhs0) + ", " + describe(s) +
                     (prep ? ", presolve" : ", no presolve"));
        ContractRun r(s, model_def, prep);
        EXPECT_EQ(r.rc, 0);
        ASSERT_EQ(r.h.statuses.size(), 1u);
        EXPECT_EQ(r.h.statuses[0].model_status, c.model_status);
        ASSERT_EQ(r.h.solutions.size(), 1u);
        const tvtest::SolutionCall& sol = r.h.solutions[0];
        // The free column x2 alone takes the row: no multiplier at all.
        EXPECT_EQ(sol.row_marginal[2], 0.0);
        EXPECT_EQ(sol.row_basis[2], 0);
      }
    }
  }
}

}  // namespace
