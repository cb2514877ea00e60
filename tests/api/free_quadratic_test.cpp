// One free variable whose objective is a nonlinear objective row: the
// objective list then holds only the row's slack, as long as the model has
// structural columns, and the reduced gradient of the variable has to be
// formed afresh at every pricing. Each case has its optimum at x = -3.72.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

struct QuadraticCase {
  const char* name;
  double a;       // objective a (x + 3.72)^2 + d, or its negative maximised
  double d;
  double start;
  int direction;  // -1 minimise, +1 maximise
};

Model quadratic_model(const QuadraticCase& c, int base) {
  const double sign = c.direction < 0 ? 1.0 : -1.0;
  return tvtest::free_quadratic(base, c.start, sign * c.a, -3.72, sign * c.d);
}

class FreeQuadratic : public ::testing::TestWithParam<QuadraticCase> {};

TEST_P(FreeQuadratic, ReachesTheMinimiserAndStaysThere) {
  const QuadraticCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    const int base = conv == Conv::C ? 0 : 1;
    TestHost h(conv, base);
    h.set_model(quadratic_model(c, base));
    TVIDEF_ObjCon(h.cv(), base);
    TVIDEF_OptDir(h.cv(), c.direction);
    h.solve();
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_NEAR(h.solutions[0].x[0], -3.72, 1e-6);
    EXPECT_NEAR(h.solutions[0].row_value[0], c.direction < 0 ? c.d : -c.d,
                1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OneVariable, FreeQuadratic,
    ::testing::Values(QuadraticCase{"FromAbove", 0.305, 0.0, 1.0, -1},
                      QuadraticCase{"FromFarBelow", 0.305, 0.0, -50.0, -1},
                      QuadraticCase{"SteepWithOffset", 7.5, 2.0, 4.0, -1},
                      QuadraticCase{"FlatFromZero", 0.02, -1.0, 0.0, -1},
                      QuadraticCase{"Maximised", 1.3, 0.5, -9.0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
