// A one-column periodic equation, -2.915 sin(0.355 x4) = -1.605, is solved
// by the presolve from x4's far start (2.0e7) to the root nearest it. With
// x4 there row 1 derives a lower bound of 2.8e7 for x2 and moves x2 into
// it, and row 3 can no longer hold. At that point the objective, 0.54 (x2 +
// 2.971)^2 + 1.625 (x4 + 2.31)^2 + ..., reads 1.1e15 without the slack
// that held it; the next round started there, and that point of the
// presolve's own ended the run with "Domain error(s) in nonlinear
// functions. Residuals too large" (model status 6, solver status 5). The
// presolve now runs again without the chosen root, and the run ends as the
// run without the presolve does: x4 moves to another root, locally optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

TermModel far_periodic_root_model() {
  TermModel s;
  s.lo = {-1e30, 0.10000000000000001, 1.6519999999999999, 2.5569999999999999,
          1.643};
  s.up = {-0.039999999999999591, 0.97899999999999998, 1e30, 1e30, 1e30};
  s.x0 = {-3.194, 0.97899999999999998, 3.4929999999999999, 410945.09349079808,
          20239860.022700459};
  s.row_type = {2, 2, 0, 0, 3};
  s.rhs = {0.12388719698614964, 5.7370200000000002, -1.6054422591702984,
           -9.0424407600000016, 0};
  termmodel::set_rows(
      s, {{{8, 3, -1, 0.83799999999999997, 0}, {1, 2, -1, -0.202, 0}},
          {{0, 4, -1, 2.3959999999999999, 0},
           {0, 2, -1, -1.708, 0},
           {0, 0, -1, -0.80800000000000005, 0}},
          {{4, 4, -1, -2.915, 0.35499999999999998}},
          {{0, 4, -1, -2.7610000000000001, 0},
           {0, 3, -1, -0.626, 0},
           {0, 1, -1, -1.8779999999999999, 0},
           {1, 2, -1, -0.315, 0}},
          {{5, 0, -1, 1.6699999999999999, -0.81599999999999995},
           {5, 1, -1, 0.245, 0.73699999999999999},
           {5, 2, -1, 0.54000000000000004, -2.9710000000000001},
           {5, 3, -1, 0.71699999999999997, -0.23300000000000001},
           {5, 4, -1, 1.625, -2.3100000000000001}}});
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

TEST(PresolveFarRoot, FarRootTakingTheObjectivePastTheLimitIsDropped) {
  const TermModel tm = far_periodic_root_model();
  for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(hs));
    {
      SCOPED_TRACE("presolve");
      tvtest::TestHost h(hs.conv, hs.base);
      termmodel::expect_solved(h, tm, true, true);
      EXPECT_FALSE(tvtest::contains(h.screen, "Domain error"));
      EXPECT_TRUE(tvtest::contains(h.screen,
                                   " ** A row passes the value limit after a "
                                   "root chosen for a one-variable equation:"));
      for (const tvtest::ErrMsgCall& e : h.errmsgs)
        EXPECT_EQ(e.text.find("Constraint error too large"), std::string::npos) << e.text;
      ASSERT_EQ(h.solutions.size(), 1u);
      // The far root is not kept: x4 ends far from it.
      EXPECT_LT(std::abs(h.solutions[0].x[4]), 1e6);
    }
    {
      SCOPED_TRACE("no presolve");
      tvtest::TestHost h(hs.conv, hs.base);
      termmodel::expect_solved(h, tm, false, true);
    }
  }
}

// Row 0, 1.443 sin(0.961 x0) = 1.068, is solved by the presolve from x0's
// far start (1.97e7) to the root nearest it. Row 1, -0.072 sin(0.731 x0) +
// 0.851 x1 x3 = -6.049 with x3 fixed at -2.403, then needs x1 = 2.9235,
// below its bound 2.937: its search from the start ends on that bound with
// the row 0.028 from holding. The row stayed in the model with x0 fixed at
// the chosen root, and the solve, unable to move x0, ended infeasible
// (model status 6, solver status 4) where the run without the presolve
// moves x0 to another root and ends locally optimal. The presolve now runs
// again without the chosen root.
TermModel root_leaves_row_without_root_model() {
  TermModel s;
  s.lo = {0.10000000000000001, 2.9369999999999998, -1e30, -2.403};
  s.up = {1e30, 6.3840000000000003, 5.4630000000000001, -2.403};
  s.x0 = {19693412.847722426, 3.1179999999999999, -7847.8086545148608,
          -2.403};
  s.row_type = {0, 0, 3};
  s.rhs = {1.0679332018297554, -6.048664818717608, 0};
  termmodel::set_rows(
      s, {{{4, 0, -1, 1.4430000000000001, 0.96099999999999997}},
          {{4, 0, -1, -0.071999999999999995, 0.73099999999999998},
           {2, 1, 3, 0.85099999999999998, 0}},
          {{5, 0, -1, 1.907, -2.8479999999999999},
           {5, 1, -1, 0.96099999999999997, 2.8710000000000001},
           {5, 2, -1, 0.214, -1.853},
           {0, 3, -1, -1.621, 0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Row 4, -0.683 x1^3 = -23.04, is solved for x1 and row 3 for x5 from their
// far starts; row 5 then holds x0 through -2.752 sin(1.24 x0) - 1.161 x0,
// and its search from x0's start (305) turns back before any bound without
// a root. The row may hold beyond the turn, and it does: with x0 left to
// the solve the run ends locally optimal, and so it must stay. Running the
// presolve again without the chosen roots here ended locally infeasible
// (model status 5).
TermModel row_turns_back_after_chosen_roots_model() {
  TermModel s;
  s.lo = {-5.1779999999999999, 2.2229999999999999, -1e30, 2.2629999999999999,
          -1e30, -4.3620000000000001, -5.681, -0.54700000000000004};
  s.up = {1e30, 1e30, 4.173, 2.2629999999999999, 0.64399999999999991, 1e30,
          -2.7110000000000003, 1e30};
  s.x0 = {305.19003637195698, 111.51664436830551, -166.50311379429007,
          2.2629999999999999, -2.448, 859.99344407940725,
          -3.3170000000000002, -0.54700000000000004};
  s.row_type = {0, 0, 1, 0, 0, 0, 1, 3};
  s.rhs = {-5.6305249102463826, 6.2760300200000003, 23.271024220000001,
           16.698492337082115, -23.037299992053001, 1.018787074584897,
           1.4236059999999997, 0};
  termmodel::set_rows(
      s, {{{1, 0, -1, -2.399, 0},
           {5, 0, -1, 0.76600000000000001, -1.73},
           {4, 0, -1, 1.9119999999999999, 1.1259999999999999},
           {0, 2, -1, 1.266, 0}},
          {{0, 6, -1, -0.26700000000000002, 0},
           {0, 0, -1, -2.4849999999999999, 0},
           {0, 6, -1, -2.2389999999999999, 0},
           {1, 5, -1, -1.1950000000000001, 0}},
          {{0, 1, -1, 0.86099999999999999, 0},
           {2, 5, 1, -2.3900000000000001, 0},
           {0, 6, -1, -0.64500000000000002, 0},
           {0, 5, -1, -0.78100000000000003, 0}},
          {{1, 1, -1, 1.925, 0},
           {0, 3, -1, -1.284, 0},
           {0, 5, -1, -2.9470000000000001, 0},
           {4, 5, -1, -1.399, 1.079},
           {0, 1, -1, -2.4350000000000001, 0}},
          {{6, 1, -1, -0.68300000000000005, 0}},
          {{0, 1, -1, 0.33500000000000002, 0},
           {4, 0, -1, -2.7519999999999998, 1.24},
           {0, 0, -1, -1.161, 0},
           {3, 5, -1, 2.827, -0.035999999999999997},
           {0, 1, -1, -2.3119999999999998, 0}},
          {{0, 1, -1, 1.169, 0}, {0, 7, -1, 2.339, 0}},
          {{5, 0, -1, 1.764, -0.56999999999999995},
           {5, 1, -1, 1.1399999999999999, 2.9649999999999999},
           {5, 2, -1, 0.86199999999999999, -1.304},
           {5, 3, -1, 1.1279999999999999, 2.637},
           {5, 4, -1, 0.86899999999999999, 1.885},
           {5, 5, -1, 0.46899999999999997, -0.52800000000000002},
           {5, 6, -1, 1.9379999999999999, -2.8820000000000001},
           {5, 7, -1, 0.48499999999999999, 0.0030000000000000001}}});
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// With the presolve the model is first solved without its penalty row. The
// presolve chose roots from far starts there; that model stalled on a kink
// and ended " ** Infeasible solution. Convergence is slow and a derivative
// is discontinuous.", after which the run ended before the full model's
// first iteration (model status 6, solver status 5), and with the
// discontinuity mark cleared for each new model, locally infeasible (5/1).
// A later one-variable row reaches its column's bound without a root after
// those chosen roots: the presolve runs again without them, and the run ends
// locally optimal, as without the presolve.
TermModel chosen_root_before_penalty_row_model() {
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

// A row left without a root on the way to its bound after a chosen root
// sends the presolve round again without chosen roots; a row that turns
// back before its bound is only kept. Both ways the run ends locally
// optimal at a point that holds the model, as without the presolve.
TEST(PresolveFarRoot, RowWithoutRootAfterAChosenRootEndsAsWithout) {
  const struct {
    const char* name;
    TermModel (*model)();
    bool again;  // the presolve runs again without chosen roots
  } cases[] = {
      {"bound reached", root_leaves_row_without_root_model, true},
      {"row turns back", row_turns_back_after_chosen_roots_model, false},
      {"penalty row after chosen roots", chosen_root_before_penalty_row_model,
       true}};
  for (const auto& c : cases) {
    const TermModel tm = c.model();
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      for (const bool presolve : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + tvtest::describe(hs) +
                     (presolve ? ", presolve" : ", no presolve"));
        tvtest::TestHost h(hs.conv, hs.base);
        termmodel::expect_solved(h, tm, presolve, true);
        EXPECT_EQ(tvtest::contains(h.screen,
                                   " ** A one-variable row has no root from "
                                   "its start after a root chosen for "
                                   "another:"),
                  presolve && c.again);
      }
    }
  }
}

}  // namespace
