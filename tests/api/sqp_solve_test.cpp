// Classic problems solved in the SQP search mode through TVI_Solve, with
// the second derivatives from the host's Hessian of the Lagrangian, from
// directional products (of the Lagrangian or row by row), or from neither:
// the status, the objective (1e-6 relative), the marginal signs, and that
// SQP steps were taken. Both calling conventions and both index bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "classic_problems.h"
#include "host/second_source.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using classic::Problem;
using tvtest::Conv;
using tvtest::Source;
using tvtest::source_name;
using tvtest::use_source;
using tvtest::TestHost;

// The SLP mode off: after phase 0 the search goes through steepest descent
// and quasi-Newton into SQP. The SQP trace shows every SQP step.
std::unique_ptr<TestHost> solve_sqp(const Problem& p, Source s, Conv conv,
                                    int base) {
  auto h = std::make_unique<TestHost>(conv, base);
  h->set_model(classic::build(p, base));
  TVIDEF_ObjCon(h->cv(), static_cast<int>(p.rows.size()) - 1 + base);
  TVIDEF_OptDir(h->cv(), p.opt_dir);
  use_source(*h, s, static_cast<int>(p.lower.size()));
  h->set_options({{"NEWPHASE0", 0.0, 0, 0},
                  {"LSESLP", 0.0, 0, 0},
                  {"LOSQP", 0.0, 1, 0}});
  h->solve();
  return h;
}

struct SqpCase {
  Problem (*make)();
  // SQP steps are needed. HS035 is a quadratic whose objective row is free:
  // it is solved after the model, and quasi-Newton reaches the optimum
  // before the switch to SQP can take a step.
  bool sqp_steps = true;
};

using SqpParam = std::tuple<SqpCase, Source, Conv, int>;

class SqpProblem : public ::testing::TestWithParam<SqpParam> {};

TEST_P(SqpProblem, ReachesThePublishedOptimumInSqpMode) {
  const auto& [pc, source, conv, base] = GetParam();
  const Problem p = pc.make();
  auto h = solve_sqp(p, source, conv, base);
  ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->doc);
  const tvtest::StatusCall& st = h->statuses.back();
  EXPECT_EQ(st.solver_status, 1) << TestHost::joined(h->doc);
  EXPECT_TRUE(st.model_status == 1 || st.model_status == 2)
      << st.model_status << "\n"
      << TestHost::joined(h->doc);
  const double tol = 1e-6 * std::max(1.0, std::fabs(p.objective));
  EXPECT_NEAR(st.objective, p.objective, tol) << TestHost::joined(h->doc);
  // At least one SQP step went through the line search.
  EXPECT_EQ(tvtest::contains(h->doc, "After SQP: Cnt_SQP_Iter="), pc.sqp_steps)
      << TestHost::joined(h->doc);
  ASSERT_EQ(h->solutions.size(), 1u);
  const tvtest::SolutionCall& sol = h->solutions.back();
  classic::expect_marginal_signs(p, sol);
  // The host's second derivatives were used where it gave them.
  if (source == Source::Values) {
    EXPECT_GT(h->second.val_calls, 0);
  } else if (source == Source::Directional) {
    EXPECT_GT(h->second.lagr_calls, 0);
  } else if (source == Source::Rows) {
    EXPECT_FALSE(h->second.dir_rows.empty());
  }
}

std::string sqp_case_name(const ::testing::TestParamInfo<SqpParam>& info) {
  const auto& [pc, source, conv, base] = info.param;
  return std::string(pc.make().name) + "_" + source_name(source) +
         (conv == Conv::C ? "_C" : "_Fortran") + "_Base" +
         std::to_string(base);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SqpProblem,
    ::testing::Combine(::testing::Values(SqpCase{classic::hs071},
                                         SqpCase{classic::hs035, false},
                                         SqpCase{classic::hs001}),
                       ::testing::Values(Source::Values, Source::Directional,
                                         Source::Rows, Source::None),
                       ::testing::Values(Conv::C, Conv::Fortran),
                       ::testing::Values(0, 1)),
    sqp_case_name);

// Under the default options the SLP mode hands an unbounded model over to
// SQP.
TEST(SqpSolve, SlpHandsOverToSqpUnderTheDefaults) {
  Problem p = classic::hs001();
  p.lower[1] = classic::kInf * -1.0;
  // A row that never binds keeps a constraint in the model once the free
  // objective row is solved after it: SLP works on a model with rows.
  p.rows.push_back({2, 1000.0, {{0, 1, false}, {1, 1, false}}});
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(base);
      TestHost h(conv, base);
      h.set_model(classic::build(p, base));
      TVIDEF_ObjCon(h.cv(), base);
      TVIDEF_OptDir(h.cv(), -1);
      use_source(h, Source::Directional, 2);
      h.set_options({{"NEWPHASE0", 0.0, 0, 0}, {"LOSQP", 0.0, 1, 0}});
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.doc);
      EXPECT_EQ(h.statuses.back().solver_status, 1);
      EXPECT_NEAR(h.statuses.back().objective, 0.0, 1e-6)
          << TestHost::joined(h.doc);
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_NEAR(h.solutions.back().x[0], 1.0, 1e-3);
      EXPECT_NEAR(h.solutions.back().x[1], 1.0, 2e-3);
      EXPECT_TRUE(tvtest::contains(h.doc, "Action based on SLP2SQP"))
          << TestHost::joined(h.doc);
      EXPECT_TRUE(tvtest::contains(h.doc, "After SQP: Cnt_SQP_Iter="));
    }
  }
}

// With the SQP mode switched off no SQP step is taken and the optimum is
// still reached (through quasi-Newton).
TEST(SqpSolve, ModeSwitchedOffTakesNoSqpStep) {
  const Problem p = classic::hs035();
  TestHost h(Conv::C, 0);
  h.set_model(classic::build(p, 0));
  TVIDEF_ObjCon(h.cv(), 1);
  TVIDEF_OptDir(h.cv(), -1);
  h.set_options({{"NEWPHASE0", 0.0, 0, 0},
                 {"LSESLP", 0.0, 0, 0},
                 {"LSESQP", 0.0, 0, 0},
                 {"LOSQP", 0.0, 1, 0}});
  h.solve();
  ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.doc);
  EXPECT_NEAR(h.statuses.back().objective, p.objective, 1e-5)
      << TestHost::joined(h.doc);
  EXPECT_FALSE(tvtest::contains(h.doc, "After SQP: Cnt_SQP_Iter="))
      << TestHost::joined(h.doc);
}

}  // namespace
