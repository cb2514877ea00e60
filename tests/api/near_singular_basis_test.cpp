// A basic variable held at its bound by a row whose other column has a
// vanishing derivative there: 2.689 x - 0.8125 y^2 >= 0.3719 is met with x
// at its upper bound 0.1383 only at y = 0, where the row's derivative by y
// is zero. A restoration that moves y pushes the basic x out of its bound
// and stalls; the basis change that follows (the large-pivot change after
// the stall, or the change to the bound in a nonlinear model) must not
// bring y in on its near-zero pivot when the row's slack offers a sound
// one, or the same stall and the same change come back every few
// iterations and the solve crawls to its iteration limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace nearsingular {
namespace {

using termmodel::Term;
using tvtest::kHostSettings;
using tvtest::TestHost;

constexpr double kInf = 1e30;
constexpr double kX2Up = 0.13827248453874752;

// Maximise -2.1405 x0 - 3.6048 (x1 - 2.6214)^2 subject to row 0,
// 2.689 x0 - 0.8125 x2^2 >= 0.3719: the optimum is x0 at its upper bound,
// x1 = 2.6214, x2 = 0. Without the presolve as with it the change to the
// bound brought x2 in on its vanishing pivot.
termmodel::TermModel small_cusp() {
  termmodel::TermModel s;
  s.lo = {-kInf, -kInf, -5.2386957855458665};
  s.up = {kX2Up, kInf, 1.6727949137054845};
  s.x0 = {kX2Up, 3.3433819010113246, -0.32338154856406676};
  s.row_type = {1, 3};
  s.rhs = {0.3718830713674825, 0.0};
  termmodel::set_rows(
      s,
      {{{0, 0, -1, 2.6894943893430314, 0}, {1, 2, -1, -0.8124997854361035, 0}},
       {{0, 0, -1, -2.140522690928279, 0},
        {5, 1, -1, -3.6047897140602583, 2.621445394297943}}});
  s.obj_row = 1;
  s.opt_dir = 1;
  return s;
}

// Maximise 17.95 x0 - 3.6465 (x1 - 3.767)^2 - 2.1405 x2 + 4.7795 x3
// - 2.0643 (x6 - 2.4888)^2 - 3.7045 (x7 + 3.41)^2 - 0.9106 (x8 + 3.9068)^2
// subject to row 0 and row 1, -2.7031 x3 - 0.8208 x4^2 >= -16.8297: the
// optimum has x0 and x2 at their upper bounds, x4 = x5 = 0 and row 1 active.
// With the presolve the restoration stalled on x2 and the large-pivot change
// brought x5 in on its vanishing pivot.
termmodel::TermModel cusp_with_more_columns() {
  termmodel::TermModel s;
  s.lo = {-kInf,
          -kInf,
          -kInf,
          -kInf,
          -0.9926264293925424,
          -5.2386957855458665,
          -0.1359963526471204,
          -8.315201665051758,
          -kInf};
  s.up = {3.664458208609088,
          8.629385000024405,
          kX2Up,
          kInf,
          kInf,
          1.6727949137054845,
          6.884467005544166,
          -1.328859700556296,
          kInf};
  s.x0 = {3.101950947794963,  4.189447109472491,    kX2Up,
          3.3433819010113246, -0.17010261739323873, -0.32338154856406676,
          6.884467005544166,  -2.604918588649699,   -2.956199993638032};
  s.row_type = {1, 1, 3};
  s.rhs = {0.3718830713674825, -16.829747332287756, 0.0};
  termmodel::set_rows(
      s,
      {{{0, 2, -1, 2.6894943893430314, 0}, {1, 5, -1, -0.8124997854361035, 0}},
       {{0, 3, -1, -2.7030654097283553, 0}, {1, 4, -1, -0.8208417886765046, 0}},
       {{0, 0, -1, 17.949998327589213, 0},
        {5, 1, -1, -3.6465051892177542, 3.766967829235769},
        {0, 2, -1, -2.140522690928279, 0},
        {0, 3, -1, 4.779521926926763, 0},
        {5, 6, -1, -2.064293457300832, 2.488779302176381},
        {5, 7, -1, -3.704455848373714, -3.4099699830161443},
        {5, 8, -1, -0.9106180297798808, -3.9068343231141176}}});
  s.obj_row = 2;
  s.opt_dir = 1;
  return s;
}

const double kX3 = 16.829747332287756 / 2.7030654097283553;

struct Case {
  const char* name;
  termmodel::TermModel (*model)();
  std::vector<double> x;     // the optimal point
  std::vector<int> at_cusp;  // columns at the cusp's zero derivative
  double objective;
};

const Case kCases[] = {
    {"three columns",
     small_cusp,
     {kX2Up, 2.621445394297943, 0.0},
     {2},
     -2.140522690928279 * kX2Up},
    {"nine columns",
     cusp_with_more_columns,
     {3.664458208609088, 3.766967829235769, kX2Up, kX3, 0.0, 0.0,
      2.488779302176381, -3.4099699830161443, -3.9068343231141176},
     {4, 5},
     17.949998327589213 * 3.664458208609088 - 2.140522690928279 * kX2Up +
         4.779521926926763 * kX3}};

TEST(NearSingularBasis, StalledRestorationAtACuspStillReachesTheOptimum) {
  for (const Case& c : kCases)
    for (const int doprep : {1, 0})
      for (const tvtest::HostSetting& s : kHostSettings) {
        SCOPED_TRACE(std::string(c.name) + ", DOPREP " +
                     std::to_string(doprep) + ", " + tvtest::describe(s));
        const termmodel::TermModel model_def = c.model();
        TestHost h(s.conv, s.base);
        termmodel::load(h, model_def);
        TVIDEF_ThreadS(h.cv(), 1);
        // The optimum takes a few iterations; the crawl ran into any limit.
        TVIDEF_ItLim(h.cv(), 1000);
        h.set_options({{"DOPREP", 0.0, 0, doprep}});
        EXPECT_EQ(h.solve(), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].model_status, 2);
        ASSERT_EQ(h.solutions.size(), 1u);
        const tvtest::SolutionCall& sol = h.solutions[0];
        // The solver's optimality and feasibility tolerances (1e-7, scaled);
        // the columns at the cusp only within the square root of their row's
        // tolerance.
        for (int j = 0; j < model_def.num_var(); ++j) {
          const bool cusp = std::find(c.at_cusp.begin(), c.at_cusp.end(), j) !=
                            c.at_cusp.end();
          EXPECT_NEAR(sol.x[j], c.x[j], cusp ? 1e-3 : 1e-5) << "column " << j;
        }
        EXPECT_NEAR(h.statuses[0].objective, c.objective, 1e-5);
        termmodel::expect_feasible(model_def, sol);
        termmodel::expect_duals_hold(model_def, sol);
      }
}

}  // namespace
}  // namespace nearsingular
