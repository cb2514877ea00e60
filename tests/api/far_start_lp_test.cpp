// Linear models started far from their feasible region: a column with an
// open side started at 1e2 to 1e9 from the solution, as a host's default
// or a previous point gives it. The presolve measures a row's tolerance by
// the row's size at the start point, where such a column makes it huge;
// a row that binds at the solution must not be removed as redundant for
// it. Every run must end with a feasible status at a point that holds
// every row (relative to max(1, |rhs|, the largest term at the point)), or
// with a status and a message that say why it did not: never with the
// internal status left open. Both conventions and both bases, with and
// without the presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::describe;
using tvtest::kHostSettings;

// Three random LPs (seeds of the presolve check with far starts).
termmodel::TermModel lp_redundant_row_a() {
  termmodel::TermModel s;
  s.lo = {-1e30,  2.691,  -1e30,
          -1e30,  -2.198, -0.5560000000000003,
          -4.658, -1.768, 0.20499999999999996,
          -6.641, -1e30};
  s.up = {-1.866,
          4.7170000000000005,
          5.311,
          0.802,
          -0.891,
          1e30,
          1e30,
          -0.7030000000000001,
          2.3609999999999998,
          -3.036,
          -1.8};
  s.x0 = {-2.948, 3.246,  -111.69742475117705, -130668305.36781093,
          -1.911, 3.215,  174407804.41900143,  -1.162,
          1.161,  -3.208, -5987.304183942306};
  s.row_type = {1, 2, 2, 0, 0, 2, 1, 2, 1, 1, 3};
  s.rhs = {0.04710800000000044,
           0.004538000000000153,
           9.093448,
           -6.165058,
           -8.476673,
           3.183185999999999,
           -4.941336000000001,
           12.630415999999999,
           3.9901500000000003,
           -12.523719,
           0.0};
  termmodel::set_rows(
      s,
      {{{0, 7, -1, 2.648, 0.0},
        {0, 0, -1, 2.526, 0.0},
        {0, 4, -1, -2.861, 0.0},
        {0, 5, -1, 2.118, 0.0},
        {0, 6, -1, 0.12, 0.0}},
       {{0, 3, -1, 2.305, 0.0}, {0, 10, -1, 0.392, 0.0}},
       {{0, 2, -1, 2.096, 0.0},
        {0, 10, -1, 1.0, 0.0},
        {0, 4, -1, -2.011, 0.0},
        {0, 1, -1, 0.193, 0.0}},
       {{0, 7, -1, -2.21, 0.0},
        {0, 1, -1, -0.442, 0.0},
        {0, 10, -1, 2.661, 0.0}},
       {{0, 9, -1, 0.79, 0.0},
        {0, 3, -1, -1.813, 0.0},
        {0, 8, -1, -1.029, 0.0},
        {0, 4, -1, 1.851, 0.0}},
       {{0, 10, -1, -1.648, 0.0},
        {0, 8, -1, 0.946, 0.0},
        {0, 7, -1, -1.233, 0.0},
        {0, 7, -1, 2.981, 0.0}},
       {{0, 10, -1, 2.226, 0.0},
        {0, 7, -1, -1.055, 0.0},
        {0, 4, -1, -0.49, 0.0}},
       {{0, 4, -1, 1.86, 0.0},
        {0, 3, -1, 1.361, 0.0},
        {0, 10, -1, -2.048, 0.0},
        {0, 3, -1, 1.761, 0.0},
        {0, 1, -1, 2.55, 0.0}},
       {{0, 8, -1, 0.794, 0.0}, {0, 9, -1, 1.527, 0.0}, {0, 2, -1, 2.342, 0.0}},
       {{0, 8, -1, 1.153, 0.0},
        {0, 7, -1, 1.12, 0.0},
        {0, 10, -1, 2.374, 0.0},
        {0, 2, -1, -2.157, 0.0},
        {0, 4, -1, -1.486, 0.0}},
       {{0, 7, -1, -1.892, 0.0}, {0, 9, -1, -0.743, 0.0}}});
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

termmodel::TermModel lp_redundant_row_b() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          -5.4,
          -0.0990000000000002,
          -0.038,
          -1.022,
          2.492,
          -3.086,
          -6.85,
          -1e30,
          -1.6239999999999999,
          -1.1709999999999998,
          -0.726,
          -2.466,
          1.9129999999999998};
  s.up = {-2.491,
          -2.4960000000000004,
          2.6790000000000003,
          1e30,
          1e30,
          5.042,
          1e30,
          1e30,
          5.628,
          1e30,
          2.941,
          1e30,
          -0.651,
          1e30};
  s.x0 = {-2.491,
          -4.019,
          1.406,
          376539719.1786847,
          -0.19,
          3.811,
          165671615.95342293,
          1242.7821687730866,
          -501.69867067130207,
          -1.566,
          1.08,
          430.67166021901534,
          -0.651,
          3.304};
  s.row_type = {2, 1, 2, 0, 1, 0, 2, 2, 2, 2, 1, 0, 0, 3};
  s.rhs = {-4.735857,           4.0508809999999995,
           -3.590313000000001,  0.206762,
           -6.0333440000000005, 2.3698080000000017,
           -5.338133,           13.528449,
           -5.514600000000001,  3.708121,
           -5.648364000000001,  15.535525000000003,
           -5.247736,           0.0};
  termmodel::set_rows(s, {{{0, 12, -1, 1.291, 0.0}, {0, 13, -1, -1.179, 0.0}},
                          {{0, 7, -1, -1.559, 0.0}},
                          {{0, 3, -1, 0.293, 0.0},
                           {0, 10, -1, 2.287, 0.0},
                           {0, 1, -1, 1.726, 0.0},
                           {0, 0, -1, -2.669, 0.0},
                           {0, 6, -1, 2.653, 0.0}},
                          {{0, 6, -1, -0.067, 0.0}},
                          {{0, 8, -1, 1.625, 0.0},
                           {0, 13, -1, -2.059, 0.0},
                           {0, 11, -1, -2.258, 0.0},
                           {0, 12, -1, 0.105, 0.0},
                           {0, 10, -1, 1.175, 0.0}},
                          {{0, 4, -1, 2.864, 0.0},
                           {0, 5, -1, 2.33, 0.0},
                           {0, 6, -1, 1.888, 0.0},
                           {0, 5, -1, -0.634, 0.0}},
                          {{0, 6, -1, 1.848, 0.0}, {0, 4, -1, -2.321, 0.0}},
                          {{0, 6, -1, -1.544, 0.0},
                           {0, 3, -1, 2.126, 0.0},
                           {0, 3, -1, -2.591, 0.0},
                           {0, 2, -1, 2.42, 0.0},
                           {0, 7, -1, -0.825, 0.0}},
                          {{0, 2, -1, -2.6, 0.0}},
                          {{0, 2, -1, 0.533, 0.0}, {0, 12, -1, -2.428, 0.0}},
                          {{0, 3, -1, 1.389, 0.0},
                           {0, 12, -1, -1.006, 0.0},
                           {0, 1, -1, 1.914, 0.0},
                           {0, 12, -1, 1.178, 0.0}},
                          {{0, 0, -1, -2.963, 0.0},
                           {0, 9, -1, 1.883, 0.0},
                           {0, 6, -1, -0.78, 0.0},
                           {0, 0, -1, -2.454, 0.0}},
                          {{0, 5, -1, -0.608, 0.0}, {0, 13, -1, -0.887, 0.0}},
                          {{0, 2, -1, 1.049, 0.0}, {0, 10, -1, -0.548, 0.0}}});
  s.obj_row = 13;
  s.opt_dir = -1;
  return s;
}

termmodel::TermModel lp_redundant_row_c() {
  termmodel::TermModel s;
  s.lo = {1.135, -1e30, -3.8040000000000003, -1e30, 2.127, -2.9170000000000003,
          -1e30, 2.623};
  s.up = {1.135,
          0.06600000000000006,
          1.1580000000000001,
          4.0760000000000005,
          2.127,
          -2.176,
          3.1719999999999997,
          5.143000000000001};
  s.x0 = {1.135,  -5937.884279987116,  -2.722, -0.162, 2.127,
          -2.816, -299168785.14438295, 3.852};
  s.row_type = {1, 2, 2, 2, 2, 1, 1, 3};
  s.rhs = {
      9.562012000000001,    -1.847926,          6.586337,           2.909214,
      -0.43876899999999974, 2.3184299999999998, 3.1114359999999994, 0.0};
  termmodel::set_rows(s, {{{0, 4, -1, -2.125, 0.0},
                           {0, 6, -1, 2.995, 0.0},
                           {0, 6, -1, 0.85, 0.0},
                           {0, 3, -1, 2.837, 0.0},
                           {0, 1, -1, -0.693, 0.0}},
                          {{0, 5, -1, -1.138, 0.0},
                           {0, 7, -1, 0.075, 0.0},
                           {0, 7, -1, -2.659, 0.0},
                           {0, 6, -1, 0.557, 0.0}},
                          {{0, 2, -1, -1.456, 0.0},
                           {0, 0, -1, 1.928, 0.0},
                           {0, 2, -1, 1.826, 0.0},
                           {0, 6, -1, 2.619, 0.0},
                           {0, 0, -1, -1.097, 0.0}},
                          {{0, 4, -1, -0.931, 0.0},
                           {0, 1, -1, -1.729, 0.0},
                           {0, 3, -1, 1.283, 0.0},
                           {0, 6, -1, 0.078, 0.0}},
                          {{0, 5, -1, 2.554, 0.0},
                           {0, 1, -1, -0.85, 0.0},
                           {0, 1, -1, -2.591, 0.0}},
                          {{0, 4, -1, 1.09, 0.0}},
                          {{0, 2, -1, 0.369, 0.0},
                           {0, 4, -1, 0.352, 0.0},
                           {0, 6, -1, 1.419, 0.0},
                           {0, 4, -1, 1.77, 0.0},
                           {0, 5, -1, 1.604, 0.0}},
                          {{0, 4, -1, 0.163, 0.0}}});
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// A random LP whose first feasible point puts a post-triangular variable
// just over its bound.
termmodel::TermModel lp_post_bound_at_passage() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          -1.2610000000000001,
          -1e30,
          1.093,
          -1e30,
          3.11,
          -6.568,
          1.16,
          0.040000000000000036,
          -0.5740000000000001,
          2.411};
  s.up = {2.995,
          2.315,
          -3.217,
          4.093,
          -1.34,
          6.9510000000000005,
          -1.9520000000000002,
          3.114,
          1e30,
          3.684,
          4.475};
  s.x0 = {-113485451.81793587,
          2.315,
          -632542.7006782719,
          1.891,
          -3.199,
          3.11,
          -3.785,
          3.114,
          3.975,
          1.815,
          3.609};
  s.row_type = {0, 0, 0, 1, 0, 2, 1, 3};
  s.rhs = {
      -0.9094979999999989, 3.9541039999999996,  7.842675000000001, 10.275973,
      -8.159545,           -0.8078069999999999, -2.704677,         0.0};
  termmodel::set_rows(s, {{{0, 6, -1, 0.285, 0.0},
                           {0, 1, -1, -1.418, 0.0},
                           {0, 5, -1, -0.826, 0.0},
                           {0, 0, -1, 2.62, 0.0},
                           {0, 3, -1, 0.469, 0.0}},
                          {{0, 3, -1, -1.477, 0.0}, {0, 0, -1, 2.715, 0.0}},
                          {{0, 8, -1, 1.973, 0.0}},
                          {{0, 9, -1, 2.471, 0.0},
                           {0, 7, -1, 1.686, 0.0},
                           {0, 3, -1, -0.084, 0.0},
                           {0, 5, -1, 0.214, 0.0},
                           {0, 3, -1, 1.028, 0.0}},
                          {{0, 2, -1, -0.44, 0.0}, {0, 10, -1, -2.969, 0.0}},
                          {{0, 9, -1, -1.152, 0.0},
                           {0, 6, -1, -1.022, 0.0},
                           {0, 2, -1, 0.396, 0.0},
                           {0, 0, -1, -0.667, 0.0}},
                          {{0, 3, -1, 0.849, 0.0}, {0, 4, -1, 1.414, 0.0}},
                          {{0, 6, -1, -1.549, 0.0}, {0, 7, -1, 0.701, 0.0}}});
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// Maximise x + y subject to row 0: 2 x + y <= 0.5 with x <= 1 and
// y <= -1, both open below; the optimum is x = 0.75, y = -1 (objective
// -0.25) with row 0 binding. Over the bounds row 0 reaches 0.5 above its
// right-hand side, 1e-8 of its size at x = -1e8: measured there, the row
// looked redundant and the run ended at x = 1, row 0 violated by 0.5.
// `cube` writes 2 x^3 in place of 2 x (optimum x = 0.75^(1/3)).
termmodel::TermModel far_binding_row_model(double x0, double y0, bool cube) {
  termmodel::TermModel s;
  s.lo = {-1e30, -1e30};
  s.up = {1.0, -1.0};
  s.x0 = {x0, y0};
  s.row_type = {2, 3};
  s.rhs = {0.5, 0.0};
  termmodel::set_rows(s,
                      {{{cube ? 6 : 0, 0, -1, 2.0, 0.0}, {0, 1, -1, 1.0, 0.0}},
                       {{0, 0, -1, 1.0, 0.0}, {0, 1, -1, 1.0, 0.0}}});
  s.obj_row = 1;
  s.opt_dir = 1;
  return s;
}

using FarStartRun = termmodel::TermRun;

// Solve in every host setting, with and without the presolve; each run
// must return 0 and deliver one status and one solution, which go to
// `check`.
template <class Check>
void solve_far_everywhere(const termmodel::TermModel& model_def, Check check) {
  for (const tvtest::HostSetting& st : kHostSettings) {
    for (bool prep : {true, false}) {
      SCOPED_TRACE(describe(st) + (prep ? ", presolve" : ", no presolve"));
      FarStartRun r(st, model_def, prep, false);
      EXPECT_EQ(r.rc, 0);
      if (r.h.statuses.size() != 1u || r.h.solutions.size() != 1u) {
        ADD_FAILURE() << r.h.statuses.size() << " statuses, "
                      << r.h.solutions.size() << " solutions";
        continue;
      }
      check(r, model_def);
    }
  }
}

// An optimal end at a point that holds every row and bound.
void expect_far_optimal(const FarStartRun& r, const termmodel::TermModel& s) {
  EXPECT_EQ(r.h.statuses[0].solver_status, 1);
  const int ms = r.h.statuses[0].model_status;
  EXPECT_TRUE(ms == 1 || ms == 2) << ms;
  termmodel::expect_point_holds(s, r.h.solutions[0]);
}

TEST(FarStartRows, RowThatBindsOnlyInsideTheBoundsIsKeptFromAnyStart) {
  // From x0 = -1e8 (2 x^3 from x0 = -1e3) row 0 is 2e8 (2e9) at the
  // start: 1e-8 of that is more than the 0.5 by which the row's upper
  // limit passes its right-hand side.
  struct Case {
    bool cube;
    double x0, y0;
  };
  const Case cases[] = {{false, -1e8, -1.0}, {false, -1e9, -1e7},
                        {false, -1e3, -1e7}, {false, 0.0, -1.0},
                        {true, -1e3, -1.0},  {true, 0.5, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cube ? "cube" : "linear") + " from x0=" +
                 std::to_string(c.x0) + " y0=" + std::to_string(c.y0));
    const double x = c.cube ? std::cbrt(0.75) : 0.75;
    solve_far_everywhere(
        far_binding_row_model(c.x0, c.y0, c.cube),
        [&](const FarStartRun& r, const termmodel::TermModel& s) {
          expect_far_optimal(r, s);
          EXPECT_NEAR(r.h.solutions[0].x[0], x, 1e-6);
          EXPECT_NEAR(r.h.statuses[0].objective, x - 1.0, 1e-6);
        });
  }
}

// Maximise x subject to row 0: 1000 x <= 10 (minimise x subject to
// 1000 x >= -10 for `mirror`), x within +-1e12 and started at x0. The first
// scaling takes the row's factor where its terms are 1e14; the move of x
// to 0.01 cancels them to rounding, and the rescale at the new point lowers
// the factor by 1e13. A residual kept across it hid that rounding: from
// 1e11 the run ended optimal at x = 0.0099945 with row 0 delivered as 10.
termmodel::TermModel one_column_far_model(double x0, bool mirror) {
  termmodel::TermModel s;
  s.lo = {-1e12};
  s.up = {1e12};
  s.x0 = {mirror ? -x0 : x0};
  s.row_type = {mirror ? 1 : 2, 3};
  s.rhs = {mirror ? -10.0 : 10.0, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 1000.0, 0.0}}, {{0, 0, -1, 1.0, 0.0}}});
  s.obj_row = 1;
  s.opt_dir = mirror ? -1 : 1;
  return s;
}

TEST(FarStartRows, ResidualKeptAcrossARescaleIsEvaluatedAgain) {
  for (double x0 : {1e8, 1e10, 1e11, 3e11}) {
    for (bool mirror : {false, true}) {
      SCOPED_TRACE("x0=" + std::to_string(x0) + (mirror ? " mirrored" : ""));
      solve_far_everywhere(
          one_column_far_model(x0, mirror),
          [&](const FarStartRun& r, const termmodel::TermModel& s) {
            expect_far_optimal(r, s);
            EXPECT_NEAR(r.h.solutions[0].x[0], mirror ? -0.01 : 0.01, 1e-12);
          });
    }
  }
}

// Three random LPs started far out (columns at -1.3e8, 1.7e8, 3.8e8): each
// had a row removed as redundant that binds at the optimum, and ended
// model status 1 at a point violating it by 13 % to 39 % of its size.
TEST(FarStartRows, RandomLpsEndOptimalAtPointsThatHoldEveryRow) {
  const termmodel::TermModel models[] = {
      lp_redundant_row_a(), lp_redundant_row_b(), lp_redundant_row_c()};
  for (size_t k = 0; k < std::size(models); ++k) {
    SCOPED_TRACE("model " + std::to_string(k));
    solve_far_everywhere(models[k], expect_far_optimal);
  }
}

// A random LP started far out (x0 at -1.1e8): phase 1 ends feasible with a
// column at a bound the presolve derived through a post-triangular row, and
// the solve of that row put its variable 7.5e-10 over its own bound. The
// run ended model status 6 with solver status 2 after 0 iterations and no
// message, as if a limit had been met.
TEST(FarStartPassage, PassageToTheObjectiveReachesTheOptimum) {
  solve_far_everywhere(lp_post_bound_at_passage(), expect_far_optimal);
}

// The same model, its objective row (7) evaluated by the host, which
// reports an evaluation error there once rows 0 to 6 hold (row 4 is solved
// after the others): the objective of the first feasible point, reached in
// phase 1, cannot be completed. With the error limit raised the evaluation
// itself does not end the run; the model ends with the function error of
// such a point (message 3140, model status 6, solver status 5), never with
// solver status 2 as if a limit had been met.
TEST(FarStartPassage, FirstFeasibleObjectiveThatFailsEndsWithItsFunctionError) {
  const termmodel::TermModel s = lp_post_bound_at_passage();
  const int obj = s.obj_row;
  for (const tvtest::HostSetting& st : kHostSettings) {
    SCOPED_TRACE(describe(st));
    tvtest::TestHost h(st.conv, st.base);
    tvtest::Model m = termmodel::build(s, st.base);
    for (int k = 0; k < m.num_nz(); ++k) {
      if (m.row_index[k] - st.base != obj) continue;
      m.nl_flag[k] = 1;
      m.value[k] = 0.0;
    }
    m.g = [s, obj, base = st.base](int row, const double* x) {
      return termmodel::row_value(s, row - base, x, nullptr, row - base != obj);
    };
    h.set_model(m);
    TVIDEF_ObjCon(h.cv(), obj + st.base);
    TVIDEF_OptDir(h.cv(), s.opt_dir);
    tvtest::enable_evaluation(h, false);
    h.eval.value_flag_at = [s, obj, base = st.base](int row, const double* x) {
      if (row - base != obj) return false;
      for (int i = 0; i < obj; ++i) {
        if (i == 4) continue;
        const double a = termmodel::row_value(s, i, x, nullptr);
        const double v = s.row_type[i] == 0   ? std::fabs(a - s.rhs[i])
                         : s.row_type[i] == 1 ? s.rhs[i] - a
                                              : a - s.rhs[i];
        if (v > 1e-6) return false;
      }
      return true;
    };
    h.set_options({{"LFEERR", 0.0, 1000, 0}});
    TVIDEF_ThreadS(h.cv(), 1);
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 6);
    EXPECT_EQ(h.statuses[0].solver_status, 5);
    EXPECT_TRUE(tvtest::contains(h.screen,
                                 "Function evaluation error(s) in "
                                 "Post-triangular equation after"));
  }
}

// Three random LPs started far out (columns at 1e3 to 6e8). Without the
// presolve the rows of those columns are scaled by their terms at the
// start; phase 1 moved the columns in, the factors stayed, and a row off
// by 16 % of its size read 8e-10 in scaled units with a reduced gradient
// below the phase-1 tolerance: the run ended infeasible (model status 4).
termmodel::TermModel far_lp_infeasible_on_old_scale_a() {
  termmodel::TermModel s;
  s.lo = {-3.7439999999999998,
          -0.867,
          -1e30,
          -0.615,
          -3.076,
          -1e30,
          1.4060000000000001,
          -1e30,
          2.508,
          -1.967,
          -1e30,
          0.14399999999999996,
          -2.605,
          -2.489,
          -1e30,
          3.3};
  s.up = {2.021,
          1e30,
          0.032,
          1e30,
          -3.076,
          3.526,
          1e30,
          0.976,
          6.2490000000000006,
          0.3839999999999999,
          4.881,
          1e30,
          -2.605,
          0.40700000000000003,
          -1.203,
          1e30};
  s.x0 = {-1.234,
          1904.6765977473653,
          -34913.93165670867,
          597351545.3600559,
          -3.076,
          -324838436.50119317,
          1428.9745788424245,
          -90865777.91612375,
          3.384,
          -0.771,
          3.184,
          1.184,
          -2.605,
          -2.05,
          -495446.8473754099,
          8266210.187346599};
  s.row_type = {0, 1, 1, 2, 1, 0, 2, 3};
  s.rhs = {-5.449552, 5.810308000000001, -1.7826600000000001, -10.110513,
           0.74657,   9.37368,           -5.4366579999999995, 0.0};
  termmodel::set_rows(s, {{{0, 3, -1, 2.159, 0.0},
                           {0, 4, -1, 1.414, 0.0},
                           {0, 2, -1, -0.732, 0.0},
                           {0, 11, -1, 0.411, 0.0}},
                          {{0, 9, -1, -0.741, 0.0},
                           {0, 1, -1, -1.59, 0.0},
                           {0, 14, -1, 0.779, 0.0},
                           {0, 10, -1, 1.582, 0.0}},
                          {{0, 6, -1, -1.822, 0.0},
                           {0, 0, -1, 0.358, 0.0},
                           {0, 5, -1, 0.946, 0.0}},
                          {{0, 15, -1, -0.963, 0.0},
                           {0, 0, -1, 1.497, 0.0},
                           {0, 8, -1, -1.82, 0.0},
                           {0, 13, -1, -2.017, 0.0},
                           {0, 15, -1, -1.379, 0.0}},
                          {{0, 0, -1, -0.605, 0.0}},
                          {{0, 8, -1, 2.77, 0.0}},
                          {{0, 11, -1, 1.005, 0.0},
                           {0, 3, -1, -0.428, 0.0},
                           {0, 1, -1, -2.845, 0.0},
                           {0, 7, -1, -2.871, 0.0},
                           {0, 6, -1, -2.336, 0.0}},
                          {{0, 0, -1, 1.31, 0.0},
                           {0, 8, -1, 1.266, 0.0},
                           {0, 12, -1, -0.584, 0.0}}});
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}
// Four columns and three rows: x0 at -5.5e8 and x3 at 1.9e8 times `far`.
termmodel::TermModel far_lp_infeasible_on_old_scale_b(double far) {
  termmodel::TermModel s;
  s.lo = {-1e30, -3.327, -5.686999999999999, -1.9210000000000003};
  s.up = {4.107, 1e30, -1.96, 1e30};
  s.x0 = {-553669807.1461947 * far, -0.922, -3.792, 189109791.476176 * far};
  s.row_type = {0, 1, 1, 3};
  s.rhs = {0.7462400000000001, -9.221852, 0.026690000000000103, 0.0};
  termmodel::set_rows(s, {{{0, 3, -1, 2.168, 0.0}, {0, 3, -1, -0.472, 0.0}},
                          {{0, 1, -1, 1.861, 0.0},
                           {0, 3, -1, 0.165, 0.0},
                           {0, 3, -1, 1.844, 0.0},
                           {0, 2, -1, 2.6, 0.0}},
                          {{0, 3, -1, 1.874, 0.0}, {0, 0, -1, 0.69, 0.0}},
                          {{0, 2, -1, 0.718, 0.0}}});
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}
// Rows 1e-9 wide (pairs of opposite sense) beside columns at -1.1e8.
termmodel::TermModel far_lp_infeasible_on_old_scale_c() {
  termmodel::TermModel s;
  s.lo = {-1e30,  -2.235,
          1.102,  -5.17,
          -2.029, -1.4190000002964789,
          -1e30,  -1e30,
          -0.524, -2.2360000008744265,
          -1e30};
  s.up = {2.896,
          -2.235,
          1e30,
          -1.667,
          0.911,
          -1.4189999992964788,
          -2.577,
          2.362,
          3.6479999999999997,
          -2.2359999998744264,
          -3.624};
  s.x0 = {-107552564.5121342,
          -2.235,
          2.304,
          -3.62,
          0.6,
          -1.419,
          -4.791,
          1.515,
          2.694,
          -2.236,
          -115249873.78475209};
  s.row_type = {2, 0, 1, 0, 0, 2, 0, 0, 1, 2, 1, 1, 3};
  s.rhs = {4.016052000086353,
           3.810928,
           7.533487000000001,
           8.092839999999999,
           -0.3378089999999996,
           -3.291195999097181,
           3.612970999999999,
           -10.859625,
           2.951054,
           1.979192,
           4.016051999086353,
           -3.291196000097181,
           0.0};
  termmodel::set_rows(s, {{{0, 10, -1, -0.614, 0.0},
                           {0, 4, -1, -1.0, 0.0},
                           {0, 0, -1, 1.541, 0.0},
                           {0, 0, -1, -0.62, 0.0}},
                          {{0, 0, -1, 1.468, 0.0}},
                          {{0, 4, -1, -1.941, 0.0},
                           {0, 9, -1, -2.619, 0.0},
                           {0, 2, -1, 0.247, 0.0},
                           {0, 5, -1, -1.811, 0.0}},
                          {{0, 10, -1, -1.577, 0.0},
                           {0, 6, -1, -1.845, 0.0},
                           {0, 10, -1, 0.316, 0.0},
                           {0, 6, -1, -0.271, 0.0},
                           {0, 9, -1, 1.077, 0.0}},
                          {{0, 5, -1, -1.705, 0.0}, {0, 2, -1, -2.502, 0.0}},
                          {{0, 2, -1, -0.498, 0.0},
                           {0, 6, -1, 0.632, 0.0},
                           {0, 0, -1, -0.374, 0.0}},
                          {{0, 1, -1, 2.982, 0.0},
                           {0, 4, -1, -2.86, 0.0},
                           {0, 3, -1, 0.089, 0.0},
                           {0, 6, -1, -2.788, 0.0},
                           {0, 0, -1, 1.672, 0.0}},
                          {{0, 9, -1, -0.179, 0.0},
                           {0, 8, -1, -2.223, 0.0},
                           {0, 1, -1, 2.119, 0.0},
                           {0, 4, -1, -0.53, 0.0},
                           {0, 7, -1, 1.633, 0.0}},
                          {{0, 8, -1, 1.381, 0.0}},
                          {{0, 2, -1, 1.51, 0.0}, {0, 2, -1, 0.286, 0.0}},
                          {{0, 10, -1, -0.614, 0.0},
                           {0, 4, -1, -1.0, 0.0},
                           {0, 0, -1, 1.541, 0.0},
                           {0, 0, -1, -0.62, 0.0}},
                          {{0, 2, -1, -0.498, 0.0},
                           {0, 6, -1, 0.632, 0.0},
                           {0, 0, -1, -0.374, 0.0}},
                          {{0, 1, -1, 0.567, 0.0},
                           {0, 3, -1, 0.144, 0.0},
                           {0, 9, -1, 1.208, 0.0}}});
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}

// Every host setting, with and without the presolve; the second model also
// from starts 1e-3 to 10 times as far.
TEST(FarStartRows, Phase1RescalesBeforeCallingAFarStartInfeasible) {
  solve_far_everywhere(far_lp_infeasible_on_old_scale_a(), expect_far_optimal);
  for (double far : {1e-3, 0.1, 1.0, 10.0}) {
    SCOPED_TRACE("far=" + std::to_string(far));
    solve_far_everywhere(far_lp_infeasible_on_old_scale_b(far),
                         expect_far_optimal);
  }
  solve_far_everywhere(far_lp_infeasible_on_old_scale_c(), expect_far_optimal);
}

}  // namespace
