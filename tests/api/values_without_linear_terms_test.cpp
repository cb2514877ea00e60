// A host that sets FVINCLIN (its FDEval values include the linear terms of
// each row) but returns only the nonlinear part contradicts its own
// setting. The library cannot solve such a model correctly; it must still
// end with an honest status, never with an internal error. Both calling
// conventions and both index bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace fvinclintest {
namespace {

using termmodel::Term;
using tvtest::kHostSettings;
using tvtest::TestHost;

// Sixteen columns (the last one fixed) and fifteen rows of one to three
// terms, minimising the free row 15. Under the contradicting host the full
// model ends in slow convergence; the linear-feasibility model that follows
// reaches its distance search, loses feasibility while tightening, and
// goes back to phase 1, where quasi-Newton steps follow.
termmodel::TermModel model() {
  termmodel::TermModel s;
  s.lo = {-3.8, 1.3,  -0.91, -4.7, 0.79, -6.7, -0.91, -6.3,
          -1.8, -2.8, -1.6,  -4.6, -2.5, -2.6, 1.1,   0.72};
  s.up = {-0.89, 4.8,  6.4, 0.5,   4,   -1.5, 3.3, 0.61,
          2.7,   0.86, 4.7, -0.47, 2.4, 3.8,  4.2, 0.72};
  s.x0 = {-1.1, 2.7,  2.8, -4.7, 2.6, -3.1, 1.7, -2.1,
          -1,   -1.5, 1.4, -1.9, 1.1, 1.1,  2.2, 0.72};
  s.row_type = {2, 1, 1, 2, 1, 0, 1, 0, 0, 1, 0, 2, 1, 1, 1, 3};
  s.rhs = {44,  1.6,  5.1, 12,   -0.21, 0.37, 2.2,  2.4,
           1.8, -4.6, -5,  -3.7, -12,   -4.3, -3.6, 0};
  const std::vector<std::vector<Term>> rows = {
      {{5, 4, -1, 1.6, -2.9}},
      {{0, 13, -1, 1.3, 0}},
      {{1, 5, -1, 0.37, 0}},
      {{0, 1, -1, 2.2, 0}, {0, 14, -1, 2.8, 0}},
      {{0, 10, -1, 0.91, 0}},
      {{0, 14, -1, -1.2, 0}, {1, 15, -1, -0.67, 0}, {0, 5, -1, -0.45, 0}},
      {{7, 1, -1, 1.2, 0}},
      {{1, 12, -1, 1.2, 0}},
      {{0, 2, -1, 0.8, 0}},
      {{0, 8, -1, 2.5, 0}},
      {{5, 6, -1, -0.43, -0.73}},
      {{1, 11, -1, -0.34, 0}},
      {{3, 3, -1, 0.63, 0.26}},
      {{6, 7, -1, 0.1, 0}},
      {{4, 9, -1, 1.2, 1.6}},
      {{3, 0, -1, 0.89, -0.29}},
  };
  termmodel::set_rows(s, rows);
  s.obj_row = 15;
  s.opt_dir = -1;
  return s;
}

// The host's FDEval gives the nonlinear part of each row only, as the
// term models do; FVINCLIN says otherwise. The phase-1 search of the
// linear-feasibility model stays out of SQP, so the solve ends with a
// status of its own: no internal error, and a point it calls feasible
// must be feasible.
TEST(ValuesWithoutLinearTerms, HostContradictingFvInclinGetsNoInternalError) {
  const termmodel::TermModel s = model();
  for (const tvtest::HostSetting& at : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(at));
    TestHost h(at.conv, at.base);
    termmodel::load(h, s);
    TVIDEF_ThreadS(h.cv(), 1);
    TVIDEF_FVincLin(h.cv(), 1);
    const int rc = h.solve();
    const std::string screen = TestHost::joined(h.screen);
    // The fixture reaches the path it is meant for.
    EXPECT_TRUE(tvtest::contains(h.screen, "Linear constraints feasible."))
        << screen;
    EXPECT_TRUE(tvtest::contains(
        h.screen, "Loss of feasibility while tightening tolerances"))
        << screen;
    EXPECT_NE(rc, 200) << screen;
    EXPECT_FALSE(tvtest::contains(h.screen, "Fatal System Error")) << screen;
    ASSERT_EQ(h.statuses.size(), 1u) << screen;
    const int ms = h.statuses[0].model_status;
    EXPECT_NE(ms, 13) << screen;
    EXPECT_NE(h.statuses[0].solver_status, 13) << screen;
    if (ms == 1 || ms == 2 || ms == 7) {
      ASSERT_EQ(h.solutions.size(), 1u);
      termmodel::expect_feasible(s, h.solutions[0]);
    }
  }
}

}  // namespace
}  // namespace fvinclintest
