// Small models solved through TVI_Solve in the SLP search mode and without
// it, in both calling conventions and both index bases: every run reaches
// the published optimum (1e-6 relative), the same point and marginals of
// the right sign; the documentation shows that the SLP iterations ran.
// Then a first SLP iteration along an unbounded ray: one LP step, then the
// request to leave SLP. Iteration counts are never pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::OptionSetting;
using tvtest::TestHost;

using classic::build;
using classic::hs035;
using classic::hs071;
using classic::hyperbola;
using classic::kInf;
using classic::Problem;

// The search modes a run may use.
enum class Modes { kSlpOnly, kNeither, kDefault };

std::unique_ptr<TestHost> solve(const Problem& p, Conv conv, int base,
                                Modes modes, int trace = 1,
                                bool classic_phase0 = false) {
  auto h = std::make_unique<TestHost>(conv, base);
  h->set_model(build(p, base));
  TVIDEF_ObjCon(h->cv(), static_cast<int>(p.rows.size()) - 1 + base);
  TVIDEF_OptDir(h->cv(), p.opt_dir);
  // Statistics of every SLP call in the documentation.
  std::vector<OptionSetting> options = {{"LOSLP", 0.0, trace, 0}};
  if (classic_phase0) options.push_back({"NEWPHASE0", 0.0, 0, 0});
  if (modes != Modes::kDefault) {
    options.push_back({"LSESLP", 0.0, 0, modes == Modes::kSlpOnly ? 1 : 0});
    options.push_back({"LSESQP", 0.0, 0, 0});
  }
  h->set_options(options);
  h->solve();
  return h;
}

using tvtest::count_lines;

// ---- the problems

// An LP, maximised: 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3.5, x, y >= 0;
// optimum 11.5 at (3.5, 0.5), the second row off its bound.
Problem lp_max_boxed_x() {
  Problem p;
  p.name = "LPMax";
  p.lower = {0, 0};
  p.initial = {0, 0};
  p.upper = {kInf, kInf};
  p.rows = {{2, 4.0, {{0, 1, false}, {1, 1, false}}},
            {2, 6.0, {{0, 1, false}, {1, 3, false}}},
            {2, 3.5, {{0, 1, false}}},
            {3, 0.0, {{0, 3, false}, {1, 2, false}}}};
  p.opt_dir = 1;
  p.objective = 11.5;
  return p;
}

// A transportation-like LP with equalities and finite boxes: min
// 2a + 3b + c + 4d, a + b = 4, c + d = 6, a + c >= 5, b + d <= 6, all in
// [0, 5]; optimum 17 at a = 4, b = 0, c = 5, d = 1.
Problem lp_boxed() {
  Problem p;
  p.name = "LPBoxed";
  p.lower = {0, 0, 0, 0};
  p.initial = {1, 1, 1, 1};
  p.upper = {5, 5, 5, 5};
  p.rows = {{0, 4.0, {{0, 1, false}, {1, 1, false}}},
            {0, 6.0, {{2, 1, false}, {3, 1, false}}},
            {1, 5.0, {{0, 1, false}, {2, 1, false}}},
            {2, 6.0, {{1, 1, false}, {3, 1, false}}},
            {3, 0.0,
             {{0, 2, false}, {1, 3, false}, {2, 1, false}, {3, 4, false}}}};
  p.objective = 17.0;
  return p;
}

struct SlpCase {
  Problem (*make)();
};

using SlpParam = std::tuple<SlpCase, Conv, int>;
class SlpProblem : public ::testing::TestWithParam<SlpParam> {};

// Status, objective and marginal signs of one run.
void expect_optimal(const Problem& p, const TestHost& h, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
  const tvtest::StatusCall& s = h.statuses.back();
  EXPECT_EQ(s.solver_status, 1) << TestHost::joined(h.screen);
  EXPECT_TRUE(s.model_status == 1 || s.model_status == 2) << s.model_status;
  const double tol = 1e-6 * std::max(1.0, std::fabs(p.objective));
  EXPECT_NEAR(s.objective, p.objective, tol) << TestHost::joined(h.screen);
  ASSERT_EQ(h.solutions.size(), 1u);
  classic::expect_marginal_signs(p, h.solutions.back());
}

TEST_P(SlpProblem, SlpModeReachesTheSameOptimumAsTheOtherModes) {
  const auto& [pc, conv, base] = GetParam();
  const Problem p = pc.make();
  auto slp = solve(p, conv, base, Modes::kSlpOnly);
  auto neither = solve(p, conv, base, Modes::kNeither);
  auto all = solve(p, conv, base, Modes::kDefault);
  expect_optimal(p, *slp, "SLP");
  expect_optimal(p, *neither, "no SLP, no SQP");
  expect_optimal(p, *all, "default modes");
  // The SLP iterations ran only where the mode is on.
  EXPECT_GE(count_lines(slp->doc, "SLP statistics:"), 1)
      << TestHost::joined(slp->doc);
  EXPECT_EQ(count_lines(neither->doc, "SLP statistics:"), 0);
  if (slp->solutions.size() != 1u || neither->solutions.size() != 1u) return;
  // These optima are unique: the same point and the same duals.
  const tvtest::SolutionCall& a = slp->solutions.back();
  const tvtest::SolutionCall& b = neither->solutions.back();
  for (size_t j = 0; j < a.x.size(); ++j)
    EXPECT_NEAR(a.x[j], b.x[j], 1e-4) << "column " << j;
  for (size_t i = 0; i + 1 < p.rows.size(); ++i)
    EXPECT_NEAR(a.row_marginal[i], b.row_marginal[i],
                1e-4 * std::max(1.0, std::fabs(b.row_marginal[i])))
        << "row " << i;
}

std::string slp_case_name(const ::testing::TestParamInfo<SlpParam>& info) {
  const auto& [pc, conv, base] = info.param;
  return std::string(pc.make().name) + (conv == Conv::C ? "_C" : "_Fortran") +
         "_Base" + std::to_string(base);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SlpProblem,
    ::testing::Combine(::testing::Values(SlpCase{lp_max_boxed_x},
                                         SlpCase{lp_boxed}, SlpCase{hs035},
                                         SlpCase{hs071}, SlpCase{hyperbola}),
                       ::testing::Values(Conv::C, Conv::Fortran),
                       ::testing::Values(0, 1)),
    slp_case_name);

// The classic phase 0 ends this model's infeasible start with a basis
// change still requested; the driver's first factorization must not carry
// it out (it failed with internal error 986 in every search mode).
TEST(SlpSolve, BoxedLpFromTheClassicPhase0) {
  const Problem p = lp_boxed();
  auto h = solve(p, Conv::C, 1, Modes::kSlpOnly, 1, true);
  expect_optimal(p, *h, "classic phase 0");
}

// min (x1 - 5)^2 + x2 s.t. x2 >= 1, x2 - x1 <= 10, x >= 0, from (0, 2):
// the first SLP iteration prices x1 toward its absent upper bound, and
// nothing in the linearised model stops it. Optimum 1 at (5, 1). The
// second row, which no bound makes redundant, keeps a row in the model
// that the SLP iterations work on once the presolve has turned the first
// into a bound and placed the objective row after the model.
Problem ray() {
  Problem p;
  p.name = "Ray";
  p.lower = {0, 0};
  p.initial = {0, 2};
  p.upper = {kInf, kInf};
  p.rows = {{1, 1.0, {{1, 1, false}}},
            {2, 10.0, {{0, -1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 0, true}, {1, 1, false}}}};
  p.g = [](int row, const double* x) {
    return row == 2 ? (x[0] - 5) * (x[0] - 5) : 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 2) d[0] = 2 * (x[0] - 5);
  };
  p.objective = 1.0;
  return p;
}

TEST(SlpSolve, UnboundedRayTakesOneStepAndLeavesTheSlpMode) {
  // With the SQP mode off the driver goes on in steepest descent; with the
  // default modes the request hands the model to the SQP mode where that
  // mode is available.
  for (Modes modes : {Modes::kSlpOnly, Modes::kDefault})
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      SCOPED_TRACE(testing::Message()
                   << (conv == Conv::C ? "C" : "Fortran") << " modes "
                   << static_cast<int>(modes));
      const Problem p = ray();
      auto h = solve(p, conv, 1, modes, 2);
      expect_optimal(p, *h, "ray");
      // The first SLP call moves the column toward its absent bound, ends
      // after that one LP step, and the request to switch to SQP is the
      // next SLP event.
      std::vector<std::string> events;
      for (const std::string& l : h->doc)
        if (l.find("SLP direction:") != std::string::npos ||
            l.find("SLP statistics:") != std::string::npos ||
            l.find("Action based on SLP2SQP") != std::string::npos)
          events.push_back(l);
      ASSERT_GE(events.size(), 3u) << TestHost::joined(h->doc);
      EXPECT_NE(events[0].find("Move1Var (absent bound)"), std::string::npos)
          << events[0];
      const std::string key = "LP iterations=";
      const size_t at = events[1].find(key);
      ASSERT_NE(at, std::string::npos) << events[1];
      EXPECT_EQ(std::stoi(events[1].substr(at + key.size())), 1) << events[1];
      EXPECT_NE(events[2].find("Action based on SLP2SQP"), std::string::npos)
          << events[2];
    }
}

}  // namespace
