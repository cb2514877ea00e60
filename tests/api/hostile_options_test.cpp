// Hostile values of the real options through the Option callback: a NaN or
// infinite value is refused (the option keeps its value and a warning names
// it), and no value, refused or kept, may lead to a claim that the delivered
// point contradicts. Every solve runs under guards (an iteration limit, a
// user interrupt from Progress, a failing FDEval), so a hang fails the test
// instead of holding the run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "options/option_table.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::OptionSetting;
using tvtest::TestHost;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Guards: far above what the models need, far below a hang.
constexpr int kGuardIterations = 2000;
constexpr int kGuardProgress = 3000;
constexpr int kGuardEvaluations = 200000;

// HS071 and HS035 from the classic problems, and a small LP with an equality.
classic::Problem small_lp() {
  classic::Problem p;
  p.name = "SmallLP";
  p.lower = {0, 0, 0};
  p.initial = {0, 0, 0};
  p.upper = {4, 4, 4};
  p.rows = {{0, 3.0, {{0, 1, false}, {1, 1, false}, {2, 1, false}}},
            {2, 4.0, {{0, 1, false}, {1, 2, false}}},
            {3, 0.0, {{0, -1, false}, {1, -2, false}, {2, 0.5, false}}}};
  p.objective = -4.0;  // at (2, 1, 0)
  return p;
}

std::vector<classic::Problem> models() {
  return {classic::hs071(), classic::hs035(), small_lp()};
}

// The value of row i of p at x.
double row_value(const classic::Problem& p, int i, const double* x) {
  double v = p.g ? p.g(i, x) : 0.0;
  for (const classic::Entry& e : p.rows[i].entries)
    if (!e.nl) v += e.value * x[e.col];
  return v;
}

// Solve p with the given option settings under the guards.
std::unique_ptr<TestHost> guarded_solve(const classic::Problem& p,
                                        std::vector<OptionSetting> settings) {
  auto h = std::make_unique<TestHost>(Conv::C, 0);
  h->set_model(classic::build(p, 0));
  tvtest::enable_evaluation(*h, false);
  TVIDEF_ObjCon(h->cv(), static_cast<int>(p.rows.size()) - 1);
  TVIDEF_OptDir(h->cv(), p.opt_dir);
  settings.push_back({"LFITER", 0.0, kGuardIterations, 0});
  h->set_options(std::move(settings));
  h->fail(Cb::Progress, kGuardProgress, 1);
  h->fail(Cb::FDEval, kGuardEvaluations, 1);
  h->solve();
  return h;
}

// What the host was told holds at the delivered point: a status that claims
// a feasible point (optimal, locally optimal, feasible) comes with finite
// values inside the bounds and every row satisfied; "unbounded" is never
// claimed on a model whose variables are all bounded.
void expect_no_false_claim(const classic::Problem& p, const TestHost& h) {
  ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
  const int ms = h.statuses[0].model_status;
  bool bounded = true;
  for (double u : p.upper) bounded = bounded && u < classic::kInf;
  if (bounded) {
    EXPECT_NE(ms, 3) << TestHost::joined(h.screen);
  }
  const bool claims_feasible = ms == 1 || ms == 2 || ms == 7;
  if (!claims_feasible) return;
  ASSERT_EQ(h.solutions.size(), 1u);
  const std::vector<double>& x = h.solutions[0].x;
  // Tolerances: the feasibility tolerances of the run are 1e-7 on scaled
  // rows; a contradiction is far larger.
  constexpr double kTol = 1e-5;
  for (size_t j = 0; j < x.size(); ++j) {
    ASSERT_TRUE(std::isfinite(x[j])) << "x" << j;
    EXPECT_GE(x[j], p.lower[j] - kTol * (1 + std::fabs(p.lower[j])));
    EXPECT_LE(x[j], p.upper[j] + kTol * (1 + std::fabs(p.upper[j])));
  }
  for (size_t i = 0; i + 1 < p.rows.size(); ++i) {
    const classic::Row& r = p.rows[i];
    const double v = row_value(p, static_cast<int>(i), x.data());
    const double tol = kTol * (1 + std::fabs(r.rhs));
    if (r.type == 0) {
      EXPECT_NEAR(v, r.rhs, tol) << "row " << i;
    } else if (r.type == 1) {
      EXPECT_GE(v, r.rhs - tol) << "row " << i;
    } else if (r.type == 2) {
      EXPECT_LE(v, r.rhs + tol) << "row " << i;
    }
  }
}

std::string value_text(double v) {
  if (std::isnan(v)) return "NaN";
  return std::to_string(v);
}

}  // namespace

// Every real option given NaN or an infinity, and the unranged or wrongly
// ranged ones given the values that once broke a run, on three small
// models.
TEST(HostileOptionsApi, NoRealOptionValueLeadsToAFalseClaim) {
  std::vector<OptionSetting> cases;
  for (const talvex::OptionVariable& v : talvex::kOptionVariables) {
    if (v.type != talvex::kOptReal) continue;
    for (double bad : {kNaN, kInfinity, -kInfinity})
      cases.push_back({std::string(v.name), bad, 0, 0});
  }
  for (const OptionSetting& s :
       std::vector<OptionSetting>{{"RTMINV", 1e300, 0, 0},
                                  {"RTMINV", 0.0, 0, 0},
                                  {"RVIIPV", -1e300, 0, 0},
                                  {"RVIIPV", 1e-300, 0, 0},
                                  {"RVSTLN", 100.0, 0, 0},
                                  {"RVSTLM", 1e300, 0, 0}})
    cases.push_back(s);
  const std::vector<classic::Problem> problems = models();
  for (const OptionSetting& s : cases) {
    for (const classic::Problem& p : problems) {
      SCOPED_TRACE(s.name + " = " + value_text(s.real_value) + " on " + p.name);
      auto h = guarded_solve(p, {s});
      expect_no_false_claim(p, *h);
    }
  }
}

// A refused value leaves the option as it was: TOL_ZERO given 1e-15 and
// then a non-finite value keeps 1e-15, and the warning names the option, the
// kept value and the refused one.
TEST(HostileOptionsApi, NonFiniteValueIsRefusedAndTheOptionKeepsItsValue) {
  const std::pair<double, const char*> cases[] = {
      {kNaN, "NaN"}, {kInfinity, "Infinity"}, {-kInfinity, "-Infinity"}};
  for (const auto& [bad, text] : cases) {
    SCOPED_TRACE(text);
    auto h = guarded_solve(
        small_lp(), {{"TOL_ZERO", 1e-15, 0, 0}, {"TOL_ZERO", bad, 0, 0}});
    const std::string doc = TestHost::joined(h->doc);
    EXPECT_TRUE(tvtest::contains(
        h->doc, " ** Warning **  The value of TOL_ZERO is out of range."))
        << doc;
    EXPECT_TRUE(tvtest::contains(
        h->doc, std::string("                TOL_ZERO keeps the value "
                            "1.00000000E-15; ") +
                    text + " is refused."))
        << doc;
    ASSERT_EQ(h->statuses.size(), 1u) << doc;
    EXPECT_EQ(h->statuses[0].model_status, 1);
  }
}

// Option sets that once held a solve in a loop: each solve ends by itself
// with the optimum, long before a guard stops it.
TEST(HostileOptionsApi, OptionSetsThatOnceHungEndWithTheOptimum) {
  const std::vector<std::vector<OptionSetting>> cases = {
      {{"TOL_FEAS_MIN", kNaN, 0, 0}, {"TOL_OBJ_ACC", kNaN, 0, 0}},
      {{"RVIIPV", 1e-300, 0, 0}, {"NOCLOCK", 0.0, 0, 1}},
      {{"RVSTLM", kNaN, 0, 0}},
  };
  for (const classic::Problem& p : models()) {
    for (const std::vector<OptionSetting>& c : cases) {
      SCOPED_TRACE(c[0].name + " on " + p.name);
      auto h = guarded_solve(p, c);
      ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
      EXPECT_EQ(h->statuses[0].solver_status, 1) << TestHost::joined(h->screen);
      EXPECT_NEAR(h->statuses[0].objective, p.objective,
                  1e-6 * (1 + std::fabs(p.objective)));
    }
  }
}

// Trace levels have no upper bound: every pair of them that a trace test
// adds up, at the largest int value, still gives the optimum (a 32-bit sum
// would overflow).
TEST(HostileOptionsApi, LargestTraceLevelsStillGiveTheOptimum) {
  std::vector<OptionSetting> levels;
  for (const char* name :
       {"LOINVL", "LOUPDT", "LOCON3", "LOCON4", "LOSQP", "LORHES", "LOCNPT",
        "LOFFS", "LOONED", "LODEFP", "LODEGI", "LOSTPM", "LOSLP", "LOTIGH",
        "LOSTAT", "LKDUM1", "LKDUMM"})
    levels.push_back({name, 0.0, std::numeric_limits<int>::max(), 0});
  for (const classic::Problem& p : models()) {
    SCOPED_TRACE(p.name);
    auto h = guarded_solve(p, levels);
    ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
    EXPECT_EQ(h->statuses[0].solver_status, 1) << TestHost::joined(h->screen);
    EXPECT_NEAR(h->statuses[0].objective, p.objective,
                1e-6 * (1 + std::fabs(p.objective)));
  }
}

// LIM_MAXSTEP at the largest int (held to 2^30-1 by the range test) with
// SLP off: steepest descent on a box-constrained quadratic ends its steps
// with a superbasic variable at a bound, where the driver compares the count
// of such steps with three times the limit. The comparison must not wrap
// (the sanitized test build stops on a signed overflow) and the solve ends
// at the optimum x = (10, 0, 3, 10), objective 100 + 25 + 0 + 400.
TEST(HostileOptionsApi, LargestMaxStepLimitStillGivesTheOptimum) {
  classic::Problem p;
  p.name = "BoxQuadratic";
  p.lower = {0, 0, 0, 0};
  p.initial = {1, 1, 1, 1};
  p.upper = {10, 10, 10, 10};
  p.rows = {
      {1, 1.0, {{0, 1, false}, {1, 1, false}, {2, 1, false}, {3, 1, false}}},
      {3, 0.0, {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true}}}};
  static constexpr double kTarget[4] = {20, -5, 3, 30};
  p.g = [](int row, const double* x) {
    double s = 0.0;
    if (row == 1)
      for (int j = 0; j < 4; ++j)
        s += (x[j] - kTarget[j]) * (x[j] - kTarget[j]);
    return s;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 1)
      for (int j = 0; j < 4; ++j) d[j] = 2.0 * (x[j] - kTarget[j]);
  };
  p.objective = 525.0;
  auto h = guarded_solve(
      p, {{"FLG_SLPMODE", 0.0, 0, 0},
          {"LIM_MAXSTEP", 0.0, std::numeric_limits<int>::max(), 0}});
  ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->screen);
  EXPECT_EQ(h->statuses[0].solver_status, 1) << TestHost::joined(h->screen);
  EXPECT_NEAR(h->statuses[0].objective, p.objective, 1e-6 * p.objective);
  expect_no_false_claim(p, *h);
}
