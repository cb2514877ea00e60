// A discontinuity that the derivative test finds ends the model it is
// found in; the models solved after it in the same run test their own
// derivatives afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// With the presolve the model is solved without its penalty row first. Its
// second solve stalls and ends " ** Infeasible solution. Convergence is slow
// and a derivative is discontinuous.". The linear feasibility model that
// follows then reached its feasible point and was still ended with the
// same message, and the full model stopped before its first iteration with
// no message at all (6/5).
TermModel discontinuity_then_next_model() {
  TermModel s;
  s.lo = {1.381, 3.4489999999999998, 0.10000000000000001, -4.7160000000000002, -3.0140000000000002, -1e+30, -1e+30, -1e+30, -2.1779999999999999, 0.80800000000000005, -0.72099999999999997};
  s.up = {1e+30, 1e+30, 3.5499999999999998, -0.86899999999999999, 1e+30, -0.062, 4.4820000000000002, 1.7010000000000001, 0.127, 5.3770000000000007, 1e+30};
  s.x0 = {1.5569999999999999, 4.2140000000000004, 0.86799999999999999, -1.927, -1.907, -945.23843523979042, -473.26130126790906, -123.66512610851696, 0.127, 1.474, 0.021000000000000001};
  s.row_type = {0, 0, 1, 0, 0, 0, 2, 0, 2, 1, 3};
  s.rhs = {1.0373921260000001, -4.0894910000000007, -12.689883714, 0.42998107451101719, 0.7296149999999999, 5.2292817337181772, 24.12265317, -31.505473299606564, -0.87172200000000022, -6.9676400000000003, 0};
  termmodel::set_rows(s, {
    {{2, 0, 10, -1.9259999999999999, 0}, {0, 6, -1, -1.615, 0}, {0, 5, -1, -1.3260000000000001, 0}},
    {{0, 10, -1, -1.2529999999999999, 0}, {0, 9, -1, -1.897, 0}},
    {{0, 4, -1, 0.56699999999999995, 0}, {0, 7, -1, -2.1309999999999998, 0}, {0, 9, -1, -2.9340000000000002, 0}, {5, 7, -1, 2.1659999999999999, 1.8400000000000001}},
    {{6, 5, -1, 0.84399999999999997, 0}, {0, 8, -1, -1.7330000000000001, 0}, {4, 6, -1, 1.5329999999999999, 0.73499999999999999}},
    {{0, 8, -1, -1.99, 0}, {0, 5, -1, -2.012, 0}, {0, 0, -1, 0.621, 0}},
    {{0, 2, -1, 1.494, 0}, {0, 1, -1, 1.53, 0}, {5, 0, -1, 0.222, 0.78300000000000003}, {4, 3, -1, 2.4870000000000001, 0.51000000000000001}},
    {{1, 1, -1, 2.625, 0}, {1, 7, -1, -2.4550000000000001, 0}},
    {{4, 7, -1, 1, 0.42099999999999999}, {6, 9, -1, -1.7589999999999999, 0}, {0, 10, -1, -1.4710000000000001, 0}, {0, 10, -1, 1.5960000000000001, 0}},
    {{0, 3, -1, 1.026, 0}, {0, 6, -1, 0.40500000000000003, 0}},
    {{0, 9, -1, -2.145, 0}},
    {{5, 0, -1, 0.60099999999999998, 0.438}, {5, 1, -1, 0.26400000000000001, -2.569}, {5, 2, -1, 0.99399999999999999, 2.2210000000000001}, {5, 3, -1, 0.32000000000000001, -0.68799999999999994}, {5, 4, -1, 1.5389999999999999, 0.40600000000000003}, {5, 5, -1, 0.53800000000000003, -1.8280000000000001}, {5, 6, -1, 0.51700000000000002, -1.675}, {5, 7, -1, 1.8560000000000001, -0.92900000000000005}, {5, 8, -1, 1.016, 1.258}, {5, 9, -1, 0.76800000000000002, -2.2330000000000001}, {5, 10, -1, 0.93899999999999995, -1.2050000000000001}},
  });
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}


int discontinuity_lines(const std::vector<std::string>& screen, const std::string& s) {
  int n = 0;
  for (const std::string& line : screen)
    if (line.find(s) != std::string::npos) ++n;
  return n;
}

// Every host setting, with the presolve: the discontinuity ends only the
// model it was found in; the linear feasibility model after it reports its
// feasible point and the run ends with a verdict (locally infeasible, 5/1),
// not as interrupted.
TEST(DiscontinuityNextModel, LaterModelsTestTheirOwnDerivatives) {
  const TermModel tm = discontinuity_then_next_model();
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    tvtest::TestHost h(s.conv, s.base);
    ASSERT_EQ(termmodel::solve(h, tm, true), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 5)
        << tvtest::TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_EQ(discontinuity_lines(h.screen, "a derivative is discontinuous"), 1);
    EXPECT_EQ(discontinuity_lines(h.screen, "Linear constraints feasible"), 2);
  }
}

}  // namespace
