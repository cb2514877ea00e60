// One-variable rows seen by a host: the presolve solves, drops or keeps
// them with the host's interval evaluator, reports each action to TriOrd,
// and ends the run when a row has no feasible value or the evaluator
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

using Fn = std::function<double(double)>;
using Rng = std::function<std::pair<double, double>(double, double)>;

// One row f(x) (type, rhs) in one column on [lo, hi] from x0, with the
// ranges of f and f' over a box for the interval evaluator.
struct OneVar {
  Fn f, df;
  Rng fr, dfr;
  int type;
  double rhs, lo, x0, hi;
};

Model one_var_model(int base, const OneVar& v) {
  Model m;
  m.num_var = 1;
  m.num_con = 1;
  m.lower = {v.lo};
  m.initial = {v.x0};
  m.upper = {v.hi};
  m.var_status = {0};
  m.row_type = {v.type};
  m.rhs = {v.rhs};
  m.row_status = {0};
  m.col_start = {base, base + 1};
  m.row_index = {base};
  m.value = {0.0};
  m.nl_flag = {1};
  m.g = [v](int, const double* x) { return v.f(x[0]); };
  m.jac = [v](int, const double* x, const int*, int, double* jac) {
    jac[0] = v.df(x[0]);
  };
  m.interval = [v](int, int mode, const double* lo, const double* hi,
                   const int*, int, double* g_lo, double* g_hi,
                   double* jac_lo, double* jac_hi) {
    if (mode == 1) {
      std::tie(*g_lo, *g_hi) = v.fr(lo[0], hi[0]);
    } else {
      std::tie(jac_lo[0], jac_hi[0]) = v.dfr(lo[0], hi[0]);
    }
  };
  return m;
}

const Fn kExp = [](double x) { return std::exp(x); };
const Rng kExpR = [](double a, double b) {
  return std::make_pair(std::exp(a), std::exp(b));
};
const Fn kCube = [](double x) { return x * x * x; };
const Fn kDCube = [](double x) { return 3.0 * x * x; };
const Rng kCubeR = [](double a, double b) {
  return std::make_pair(a * a * a, b * b * b);
};
std::pair<double, double> square_range(double a, double b) {
  if (a <= 0.0 && b >= 0.0) return {0.0, std::max(a * a, b * b)};
  return {std::min(a * a, b * b), std::max(a * a, b * b)};
}
const Fn kSq = [](double x) { return x * x; };
const Fn kDSq = [](double x) { return 2.0 * x; };
const Rng kSqR = square_range;
const Rng kDCubeR = [](double a, double b) {
  const auto [lo, hi] = square_range(a, b);
  return std::make_pair(3.0 * lo, 3.0 * hi);
};
const Rng kDSqR = [](double a, double b) {
  return std::make_pair(2.0 * a, 2.0 * b);
};

// x^2 + 1 = 0 on [-10, 10]: no value of x satisfies it.
const OneVar kNoValue{kSq, kDSq, kSqR, kDSqR, 0, -1.0, -10.0, 1.0, 10.0};

struct OneVarCase {
  const char* name;
  OneVar row;
  int triord_type;  // of the row's TriOrd call, 0: none
  int model_status;
};

// The row's fate by its shape: solved (pre-triangular), redundant, kept
// (a flat solution), or no feasible value at all.
TEST(OneVarPresolve, RowIsSolvedDroppedKeptOrInfeasible) {
  const OneVarCase cases[] = {
      {"exp(x) = 2", {kExp, kExp, kExpR, kExpR, 0, 2.0, -5.0, 0.0, 5.0}, 1, 1},
      {"exp(x) >= 0.001",
       {kExp, kExp, kExpR, kExpR, 1, 0.001, -5.0, 0.0, 5.0},
       4,
       1},
      {"x^3 = 0",
       {kCube, kDCube, kCubeR, kDCubeR, 0, 0.0, -1.0, 0.5, 1.0},
       0,
       2},
      {"x^2 + 1 = 0", kNoValue, 0, 4},
  };
  for (const OneVarCase& c : cases) {
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s));
      TestHost h(s.conv, s.base);
      h.set_model(one_var_model(s.base, c.row));
      h.enable(Cb::TriOrd);
      h.enable(Cb::FDInterval);
      const int rc = h.solve();
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, c.model_status);
      if (c.triord_type == 0) {
        EXPECT_TRUE(h.triords.empty());
      } else {
        EXPECT_EQ(rc, 0);
        // A dropped row leaves its column empty, fixed in a second call.
        const bool redundant = c.triord_type == 4;
        ASSERT_EQ(h.triords.size(), redundant ? 2u : 1u);
        const tvtest::TriOrdCall& t = h.triords[0];
        EXPECT_EQ(t.mode, 1);
        EXPECT_EQ(t.type, c.triord_type);
        EXPECT_EQ(t.row, s.base);
        EXPECT_EQ(t.col, redundant ? s.base - 1 : s.base);
        if (redundant) {
          EXPECT_EQ(h.triords[1].type, 2);
        }
        if (c.triord_type == 1) {
          // Solved within RTNWTR times the row's size (2 here).
          EXPECT_LE(std::fabs(std::exp(t.value) - 2.0), 2e-8);
        }
      }
      if (c.model_status == 2) {
        // The flat solution is left in the model and solved there.
        EXPECT_EQ(tvtest::count_lines(h.screen,
                                      "The pre-triangular part of the model"),
                  0);
        ASSERT_EQ(h.solutions.size(), 1u);
        EXPECT_NEAR(h.solutions[0].x[0], 0.0, 1e-2);
      }
      if (c.model_status == 4) {
        ASSERT_EQ(h.errmsgs.size(), 1u);
        EXPECT_EQ(h.errmsgs[0].row, s.base);
        EXPECT_EQ(h.errmsgs[0].text.substr(0, 45),
                  "There is no feasible value within the bounds.");
        EXPECT_TRUE(tvtest::contains(
            h.screen, " ** Infeasible solution. The Preprocessor has "
                      "determined that the model"));
      }
    }
  }
}

// A failing interval evaluator ends the run with its message.
TEST(OneVarPresolve, IntervalEvaluatorFailureIsFatal) {
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(one_var_model(s.base, kNoValue));
    h.enable(Cb::TriOrd);
    h.enable(Cb::FDInterval);
    h.fail(Cb::FDInterval, 1, 4);
    EXPECT_EQ(h.solve(), -4);
    EXPECT_TRUE(tvtest::contains(
        h.screen, " ** Fatal Error ** FDInterval routine returned Error=4"));
    EXPECT_TRUE(h.triords.empty());
  }
}

// With the interval check on, a function interval whose minimum exceeds
// its maximum is reported on the row and the run ends with nothing
// delivered.
TEST(OneVarPresolve, CrossedFunctionIntervalEndsTheRun) {
  for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    OneVar v = kNoValue;
    v.fr = [](double, double) { return std::make_pair(2.0, 1.0); };
    h.set_model(one_var_model(s.base, v));
    h.enable(Cb::TriOrd);
    h.enable(Cb::FDInterval);
    h.set_options({{"FLG_DBG_INTV", 0.0, 0, 1}});
    EXPECT_EQ(h.solve(), 400);
    ASSERT_EQ(h.errmsgs.size(), 1u);
    EXPECT_EQ(h.errmsgs[0].row, s.base);
    EXPECT_EQ(h.errmsgs[0].text.rfind(
                  "Interval evaluation error: minimum function value exceeds "
                  "maximum function value",
                  0),
              0u);
    EXPECT_TRUE(h.solutions.empty());
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_EQ(h.statuses[0].solver_status, 13);
  }
}

}  // namespace
