// Badly scaled LPs: a column whose elements are tiny next to the rest of
// its rows (a coefficient of 0.8 in a row with terms of 1e10) meets every
// blocking row on a pivot below the absolute pivot tolerance. The solve
// moved that column as a superbasic; a basic slack at its bound blocked it
// at a zero step, the basis change refused the column on its pivot and
// took a slack instead, that slack blocked the same direction at a zero
// step, and the next refusal brought the first slack back. Each
// factorization that changed the basis also cleared the count of
// degenerate steps, so the two bases alternated until the iteration limit
// (1,000,000 iterations, model status 7) where the other run (presolve on
// or off) ended optimal in a few iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace lpcycle {
namespace {

using termmodel::TermModel;

constexpr double kInf = 1e30;

// Minimise -0.686 x6 (12 columns, 11 rows). With the presolve x6 is left
// in row 1 alone, 0.824 x6 next to 9.3e9 x4 and 6.3e7 x1; its optimum is
// at its bound 3.674, which row 3 gives.
TermModel objective_column_in_one_wide_row() {
  TermModel s;
  s.lo = {-kInf, -4.519, -3.932, -2.37, -3.337, -kInf, 1.5350000000000001, -kInf, -2.93, -4.7379999999999995, 0.4979999999999998, -1.568};
  s.up = {4.739, 100000000000000.0, -3.932, -1.686, kInf, -2.308, 3.674, 3.5330000000000004, -2.633, -2.45, 3.449, 1.277};
  s.x0 = {1.325, -1.361, -3.932, -1.786, -2.63, -3.631, 1.911, 0.776, -2.77, -2.462, 3.386, -1.498};
  s.row_type = {1, 2, 2, 1, 2, 1, 0, 1, 2, 0, 3};
  s.rhs = {-7.1057250000000005, -31310628273.519756, -1068237901.6608706, -4713121553.532146, -18002638557.384758, 39560509873.60482, -15.828698, -1.9549979999999998, -22730779368.4963, -17186455340.125927, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 7, -1, -0.633, 0.0}, {0, 9, -1, 1.451, 0.0}, {0, 9, -1, 0.657, 0.0}},
             {{0, 6, -1, 0.824, 0.0}, {0, 1, -1, 63269917.05417497, 0.0}, {0, 10, -1, 1.03, 0.0}, {0, 4, -1, 9341875550.977894, 0.0}, {0, 9, -1, 2.362, 0.0}},
             {{0, 0, -1, -1.881, 0.0}, {0, 5, -1, 448282506.0960801, 0.0}, {0, 0, -1, -98494906.74641025, 0.0}, {0, 5, -1, 1.858, 0.0}, {0, 10, -1, 49714272.14508974, 0.0}},
             {{0, 6, -1, -1282831124.9281838, 0.0}},
             {{0, 8, -1, 0.257, 0.0}, {0, 2, -1, -1.242, 0.0}, {0, 3, -1, 4063411417.2401395, 0.0}, {0, 8, -1, 2857458533.3297477, 0.0}},
             {{0, 11, -1, -1.38, 0.0}, {0, 2, -1, -10061167312.801634, 0.0}},
             {{0, 11, -1, 1.393, 0.0}, {0, 5, -1, 2.126, 0.0}, {0, 0, -1, -1.849, 0.0}, {0, 0, -1, -1.81, 0.0}, {0, 7, -1, -1.644, 0.0}},
             {{0, 0, -1, -0.939, 0.0}},
             {{0, 10, -1, -6590542000.48134, 0.0}, {0, 11, -1, -2.048, 0.0}, {0, 8, -1, 2.848, 0.0}},
             {{0, 7, -1, 2.156, 0.0}, {0, 7, -1, -7766134363.328787, 0.0}, {0, 3, -1, -0.485, 0.0}},
             {{0, 6, -1, -0.686, 0.0}},
         });
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// Minimise x0 (5 columns, 5 rows); x0 enters rows 0, 1 and 3 with
// coefficients of about 1 beside terms of 3e9 to 2.3e10. It cycled with
// the presolve and without.
TermModel objective_column_in_three_wide_rows() {
  TermModel s;
  s.lo = {-100000000000000.0, -100000000000000.0, -100000000000000.0, 3.776, 3.291};
  s.up = {-0.38999999999999996, 5.547000000000001, 1.889, kInf, 4.5649999999999995};
  s.x0 = {-0.413, 2.005, 0.633, 4.531, 3.291};
  s.row_type = {1, 0, 0, 1, 3};
  s.rhs = {-11850163406.019361, -7830414712.581278, 14853161329.653164, 43799779402.64852, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 1, -1, 2924631854.3273807, 0.0}, {0, 1, -1, -4570315649.689582, 0.0}, {0, 3, -1, 351523134.13719505, 0.0}, {0, 0, -1, -1.073, 0.0}, {0, 2, -1, -4514800444.129878, 0.0}},
             {{0, 2, -1, 1.437, 0.0}, {0, 1, -1, -2771828215.051394, 0.0}, {0, 0, -1, -2.672, 0.0}, {0, 4, -1, -2.698, 0.0}},
             {{0, 3, -1, 1456117064.9059565, 0.0}, {0, 4, -1, 2.574, 0.0}, {0, 2, -1, 4952283365.3508415, 0.0}, {0, 1, -1, 2.46, 0.0}},
             {{0, 0, -1, 1.0, 0.0}, {0, 2, -1, 23186754582.99396, 0.0}, {0, 3, -1, -1.25, 0.0}, {0, 0, -1, -1.225, 0.0}},
             {{0, 0, -1, 1.0, 0.0}},
         });
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

// Minimise -0.428 x6 (12 columns, 12 rows); x6 enters rows 3 and 6 beside
// terms of 3e8 to 2e10. It cycled without the presolve.
TermModel objective_column_in_two_wide_rows() {
  TermModel s;
  s.lo = {-kInf, -100000000000000.0, -2.75, -2.756, 2.182, -0.344, -4.5760000000000005, -kInf, -100000000000000.0, -kInf, -2.029, -100000000000000.0};
  s.up = {3.2800000000000002, -1.171, kInf, 100000000000000.0, kInf, -0.344, -0.05600000000000005, 3.026, 1.35, 0.632, kInf, -1.9389999999999998};
  s.x0 = {-0.712, -1.861, 0.408, -2.1, 2.96, -0.344, -1.344, 1.37, 1.055, -0.202, 1.805, -4.593};
  s.row_type = {2, 1, 0, 2, 1, 0, 1, 0, 2, 2, 1, 3};
  s.rhs = {-3487197677.353138, 5.597058, 1017202439.7675582, -9.00518, -19212667905.474144, 409590493.3290672, -130161701.6408252, 527096243.08018416, -3030432381.9398246, -4.792275, 2584147208.5553007, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 3, -1, 1265311203.6840124, 0.0}},
             {{0, 5, -1, 1.306, 0.0}, {0, 4, -1, 2.771, 0.0}},
             {{0, 1, -1, -868661349.0756261, 0.0}},
             {{0, 9, -1, -2.296, 0.0}, {0, 10, -1, -2.96, 0.0}, {0, 4, -1, -2.994, 0.0}},
             {{0, 6, -1, -1.977, 0.0}, {0, 2, -1, -863753512.2435796, 0.0}, {0, 7, -1, -1.084, 0.0}, {0, 1, -1, 16106111423.025396, 0.0}, {0, 8, -1, 1.344, 0.0}},
             {{0, 3, -1, 2.443, 0.0}, {0, 8, -1, 303400370.96897125, 0.0}, {0, 5, -1, 2.169, 0.0}},
             {{0, 6, -1, 2.029, 0.0}, {0, 6, -1, -1.414, 0.0}, {0, 2, -1, -319023764.4164883, 0.0}, {0, 4, -1, -0.73, 0.0}, {0, 9, -1, -2.004, 0.0}, {0, 0, -1, 1.735, 0.0}},
             {{0, 2, -1, 0.967, 0.0}, {0, 3, -1, -191254079.62683606, 0.0}, {0, 1, -1, 0.822, 0.0}, {0, 10, -1, 0.57, 0.0}},
             {{0, 9, -1, -4794987944.894733, 0.0}, {0, 6, -1, 0.158, 0.0}, {0, 1, -1, 0.455, 0.0}},
             {{0, 10, -1, 0.283, 0.0}, {0, 11, -1, 1.697, 0.0}},
             {{0, 1, -1, -1.178, 0.0}, {0, 2, -1, -2.011, 0.0}, {0, 10, -1, 1.407, 0.0}, {0, 9, -1, 4088840519.7984867, 0.0}, {0, 3, -1, -0.257, 0.0}},
             {{0, 6, -1, -0.428, 0.0}},
         });
  s.obj_row = 11;
  s.opt_dir = -1;
  return s;
}

// The classic LP on which the textbook simplex rule cycles: minimise
// -0.75 x0 + 20 x1 - 0.5 x2 + 6 x3 subject to 0.25 x0 - 8 x1 - x2 + 9 x3
// <= 0, 0.5 x0 - 12 x1 - 0.5 x2 + 3 x3 <= 0, x2 <= 1, x >= 0; the optimum
// is -1.25 at x0 = 1, x2 = 1.
TermModel classic_cycling_lp() {
  TermModel s;
  s.lo = {0.0, 0.0, 0.0, 0.0};
  s.up = {kInf, kInf, kInf, kInf};
  s.x0 = {0.0, 0.0, 0.0, 0.0};
  s.row_type = {2, 2, 2, 3};
  s.rhs = {0.0, 0.0, 1.0, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 0, -1, 0.25, 0.0}, {0, 1, -1, -8.0, 0.0}, {0, 2, -1, -1.0, 0.0}, {0, 3, -1, 9.0, 0.0}},
             {{0, 0, -1, 0.5, 0.0}, {0, 1, -1, -12.0, 0.0}, {0, 2, -1, -0.5, 0.0}, {0, 3, -1, 3.0, 0.0}},
             {{0, 2, -1, 1.0, 0.0}},
             {{0, 0, -1, -0.75, 0.0}, {0, 1, -1, 20.0, 0.0}, {0, 2, -1, -0.5, 0.0}, {0, 3, -1, 6.0, 0.0}},
         });
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// Minimise row 10 (15 columns, 11 rows), rows 1 and 9 the same row with
// its two limits 1e-9 apart and several columns within 1e-9 ranges, from
// a far start (x0 at -2.8e8). Without the presolve the run reached the
// optimum's objective, 1.846692, and then went round a cycle of three
// basis changes (a fresh factorization, the tightening, an SQP step)
// whose line searches moved 1.3e-9 and ended each at that same objective,
// bit for bit, until the iteration limit.
TermModel narrow_rows_far_start() {
  TermModel s;
  s.lo = {-kInf, 2.336999999461575, -1.4910000009041449, -2.283, 2.577999999220262, -3.5050000009373004, -kInf, -3.799, 2.0149999990360783, -4.742, -2.7050000000620837, -kInf, -kInf, 0.511, 0.7309999992079474};
  s.up = {6.849, 2.337000000461575, -1.4909999999041448, kInf, 2.578000000220262, -3.5049999999373003, 4.121, kInf, 2.0150000000360784, kInf, -2.7049999990620837, 3.449, -1.227, 1.246, 0.7310000002079474};
  s.x0 = {-276682995.49913424, 2.337000000461575, -1.4910000009041449, -1.925, 2.578000000220262, -3.5050000009373004, -817818.2564208367, 1112.3239528090028, 2.0150000000360784, 2581.8200049634165, -2.7050000000620837, -19173938.390968822, -1.635, 0.923, 0.7309999992079474};
  s.row_type = {2, 1, 0, 2, 2, 0, 0, 0, 0, 2, 3};
  s.rhs = {-3.2586010000000005, -11.880706000413333, 1.907153, 13.280361, -8.439058, 15.160153000000001, -6.589494000000001, -1.6631080000000011, 1.020427999999999, -11.880705999413333, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 2, -1, -1.788, 0.0}, {0, 2, -1, 1.231, 0.0}, {0, 12, -1, -2.055, 0.0}, {0, 8, -1, -2.7, 0.0}, {0, 12, -1, 1.899, 0.0}},
             {{0, 8, -1, -1.78, 0.0}, {0, 11, -1, -0.973, 0.0}, {0, 3, -1, 2.163, 0.0}},
             {{0, 13, -1, 1.0, 0.0}, {0, 4, -1, -1.094, 0.0}, {0, 2, -1, -2.335, 0.0}},
             {{0, 8, -1, -2.644, 0.0}, {0, 0, -1, 1.183, 0.0}, {0, 9, -1, -1.48, 0.0}, {0, 1, -1, 1.057, 0.0}, {0, 3, -1, -2.529, 0.0}, {0, 6, -1, 1.318, 0.0}},
             {{0, 7, -1, -1.209, 0.0}, {0, 10, -1, 1.898, 0.0}, {0, 2, -1, 2.365, 0.0}},
             {{0, 10, -1, -2.433, 0.0}, {0, 5, -1, -2.677, 0.0}, {0, 7, -1, -0.971, 0.0}, {0, 3, -1, 0.43, 0.0}},
             {{0, 1, -1, -2.833, 0.0}, {0, 7, -1, -2.289, 0.0}, {0, 2, -1, 0.26, 0.0}},
             {{0, 12, -1, -2.131, 0.0}, {0, 8, -1, -2.123, 0.0}},
             {{0, 4, -1, 2.259, 0.0}, {0, 11, -1, 1.936, 0.0}, {0, 0, -1, -2.922, 0.0}},
             {{0, 8, -1, -1.78, 0.0}, {0, 11, -1, -0.973, 0.0}, {0, 3, -1, 2.163, 0.0}},
             {{0, 2, -1, 0.274, 0.0}, {0, 8, -1, 1.78, 0.0}, {0, 10, -1, 0.786, 0.0}, {0, 13, -1, 1.059, 0.0}, {0, 14, -1, -0.718, 0.0}},
         });
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

struct CycleCase {
  const char* name;
  TermModel (*model)();
  bool presolve;
  double optimum;  // the objective the run without the cycle reaches
};

const CycleCase kCases[] = {
    {"one wide row, presolve", objective_column_in_one_wide_row, true,
     -2.520364},
    {"three wide rows, presolve", objective_column_in_three_wide_rows, true,
     -3.140288502},
    {"three wide rows, no presolve", objective_column_in_three_wide_rows,
     false, -3.140288502},
    {"two wide rows, no presolve", objective_column_in_two_wide_rows, false,
     0.575232},
    {"classic cycling LP, presolve", classic_cycling_lp, true, -1.25},
    {"classic cycling LP, no presolve", classic_cycling_lp, false, -1.25},
};

// Solve tm in one host setting under an iteration limit, with the
// presolve or without it; the run ends with return code 0, one status and
// one solution, a point that holds the model, and then `more` checks the
// host's record of it.
template <typename More>
void solve_under_limit(const TermModel& tm, const tvtest::HostSetting& hs,
                       bool presolve, int limit, More more) {
  tvtest::TestHost h(hs.conv, hs.base);
  termmodel::load(h, tm);
  TVIDEF_ItLim(h.cv(), limit);
  if (!presolve) h.set_options({{"DOPREP", 0.0, 0, 0}});
  EXPECT_EQ(h.solve(), 0);
  ASSERT_EQ(h.statuses.size(), 1u);
  ASSERT_EQ(h.solutions.size(), 1u);
  termmodel::expect_point_holds(tm, h.solutions[0]);
  more(h);
}

// The solves end optimal within a few dozen iterations; a cycle runs into
// the limit set here.
constexpr int kIterationLimit = 500;
constexpr int kFewIterations = 100;

TEST(LpCycle, ScaledLpEndsOptimalInAFewIterations) {
  for (const CycleCase& c : kCases) {
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + tvtest::describe(hs));
      solve_under_limit(
          c.model(), hs, c.presolve, kIterationLimit,
          [&](const tvtest::TestHost& h) {
            const tvtest::StatusCall& st = h.statuses[0];
            EXPECT_EQ(st.model_status, 1);
            EXPECT_EQ(st.solver_status, 1);
            EXPECT_LE(st.iterations, kFewIterations);
            // The optimality tolerance with room for the scaling of rows
            // whose terms reach 1e10.
            EXPECT_NEAR(st.objective, c.optimum,
                        1e-6 * std::max(1.0, std::fabs(c.optimum)));
          });
    }
  }
}

// A cycle of steps that return to the same point counts as a stall: the
// run ends by the stall limit, with the message of a feasible point where
// the tolerances are minimal and the objective no longer changes, at the
// optimum's objective and short of the iteration limit.
constexpr int kLimit = 1000;  // the cycle ran into it before

TEST(LpCycle, StepsBackToOnePointEndByTheStallLimit) {
  for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(hs));
    solve_under_limit(
        narrow_rows_far_start(), hs, false, kLimit,
        [](const tvtest::TestHost& h) {
          const tvtest::StatusCall& st = h.statuses[0];
          EXPECT_TRUE(tvtest::contains(
              h.screen,
              " ** Feasible solution. The tolerances are minimal and"))
              << tvtest::TestHost::joined(h.screen);
          EXPECT_NE(st.solver_status, 2);  // not the iteration limit
          EXPECT_LT(st.iterations, kLimit);
          EXPECT_NEAR(st.objective, 1.846692, 1e-6);
        });
  }
}

}  // namespace
}  // namespace lpcycle
