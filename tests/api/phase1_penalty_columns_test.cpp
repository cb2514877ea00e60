// Models whose presolve turns a row into a penalty row whose column enters
// the objective, started far out. The model without penalty rows leaves
// that row's residual to the full model; phase 1 then takes the column as a
// free deviation and drove it until the objective, solved after the model,
// passed the value limit. There phase 1 could not end: its infeasibility
// crept toward the feasibility tolerance until the run stopped for slow
// progress (model status 6), or the full model ended elsewhere. Solved with
// and without the presolve, in both conventions and both bases.
#include <gtest/gtest.h>

#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Six columns, two of them started near 4e6; row 1 bounds x2 as a minimax
// row. With the presolve the run ended with model status 7, x2 at -528.
TermModel penalty_far_start_model() {
  TermModel s;
  s.lo = {0.10000000000000001, 0.30199999999999994, -1e30, 0.10000000000000001,
      2.3140000000000001, -1e30};
  s.up = {3.8359999999999999, 1e30, 4.8769999999999998, 2.0579999999999998,
      1e30, -0.060999999999999943};
  s.x0 = {1.536, 3884084.0775837176, 1.8520000000000001, 1.8700000000000001,
      4866375.2541047689, -0.48999999999999999};
  s.row_type = {0, 1, 1, 3};
  s.rhs = {-4.7790459734474711, -0.89719541862141594, -3.1984709295592202, 0.0};
  termmodel::set_rows(
      s, {{{0, 3, -1, 0.623, 0}, {0, 4, -1, 1, 0}, {0, 5, -1,
          2.7469999999999999, 0}, {4, 1, -1, -2.0030000000000001,
          1.3560000000000001}},
          {{0, 2, -1, -1.266, 0}, {1, 5, -1, -0.109, 0}, {3, 0, -1,
              0.39500000000000002, 0.30599999999999999}, {0, 2, -1,
              0.83699999999999997, 0}},
          {{4, 4, -1, 2.1019999999999999, 0.80400000000000005}, {0, 3, -1,
              -1.6879999999999999, 0}},
          {{5, 0, -1, -1.5760000000000001, 2.9710000000000001}, {5, 1, -1,
              -0.75800000000000001, 2.1800000000000002}, {5, 2, -1,
              -0.78100000000000003, -2.4740000000000002}, {5, 3, -1,
              -0.21199999999999999, 0.89800000000000002}, {5, 4, -1, -1.73,
              1.3140000000000001}, {5, 5, -1, -1.2070000000000001, -1.881}}});
  s.obj_row = 3;
  s.opt_dir = 1;
  return s;
}


// Sixteen columns, five started in the hundreds; rows 1 and 4 form a
// minimax group on x6, and the objective is a sum of squares. With an
// interval evaluator the presolve's run stalled 4e-10 from feasibility
// with the objective at 2e19.
TermModel minimax_far_start_model() {
  TermModel s;
  s.lo = {1.1779999999999999, -2.25, -1.0840000000000001, -1e30, -1e30,
      2.5510000000000002, -1e30, -3.2789999999999999, -3.0060000000000002,
      -1e30, 3.2440000000000002, 0.10000000000000001, -3.79,
      -2.9369999999999998, -1e30, -1e30};
  s.up = {6.9729999999999999, -0.11799999999999988, 1e30, 0.65300000000000002,
      0.39900000000000002, 1e30, 4.79, 1e30, -0.072999999999999954,
      0.91600000000000015, 1e30, 4.3390000000000004, -3.79, 1e30, -2.004,
      -1.1319999999999999};
  s.x0 = {4.5069999999999997, -1.198, 1.7290000000000001, -949.79028675528969,
      -4.6239999999999997, 2.5510000000000002, 2.9969999999999999,
      739.53567838563129, -1.5549999999999999, -811.9536551661912,
      467.03077500312867, 0.80300000000000005, -3.79, -2.758,
      -2.3340000000000001, -271.92800650344299};
  s.row_type = {2, 2, 0, 2, 1, 1, 0, 1, 0, 2, 1, 2, 3};
  s.rhs = {9.2265480000000011, 7.0772883755417269, -36.706897130407995,
      -7.4470954449028515, -25.655429707000003, 4.202, -9.9258872126644473,
      -2.8684339999999997, 22.330461935691815, -6.2627050000000004,
      1.5269940000000011, -13.872349, 0.0};
  termmodel::set_rows(
      s, {{{0, 4, -1, -2.8380000000000001, 0}},
          {{3, 2, -1, 2.9700000000000002, 0.495}, {0, 6, -1,
              1.0009999999999999, 0}, {3, 11, -1, -1.157, -0.01}},
          {{0, 7, -1, -1.0449999999999999, 0}, {6, 0, -1, -0.82699999999999996,
              0}},
          {{0, 5, -1, -2.9590000000000001, 0}, {0, 11, -1, -2.2559999999999998,
              0}, {0, 15, -1, -0.73199999999999998, 0}, {3, 11, -1,
              1.0669999999999999, -0.049000000000000002}, {0, 0, -1,
              0.34899999999999998, 0}},
          {{0, 6, -1, -1.2170000000000001, 0}, {0, 9, -1, 0.51000000000000001,
              0}, {5, 9, -1, -2.5870000000000002, 0.73499999999999999}, {0, 2,
              -1, -2.3069999999999999, 0}},
          {{0, 1, -1, -2.02, 0}},
          {{1, 9, -1, -2.3149999999999999, 0}, {0, 12, -1, 0.29599999999999999,
              0}, {7, 11, -1, 1.006, 0}, {0, 5, -1, -0.14399999999999999, 0},
              {6, 3, -1, -1.196, 0}},
          {{0, 0, -1, -0.35099999999999998, 0}},
          {{4, 7, -1, -2.036, 1.216}, {4, 0, -1, -0.44800000000000001, 1.002},
              {4, 3, -1, 2.633, 0.36499999999999999}, {2, 1, 10, -1.772, 0},
              {1, 0, -1, 0.58399999999999996, 0}},
          {{0, 5, -1, -2.4550000000000001, 0}},
          {{0, 4, -1, -1.8300000000000001, 0}, {0, 13, -1, 1.3779999999999999,
              0}},
          {{0, 13, -1, 0.13200000000000001, 0}, {0, 4, -1, 2.5899999999999999,
              0}, {0, 8, -1, 2.9249999999999998, 0}},
          {{5, 0, -1, 0.82299999999999995, -2.923}, {0, 1, -1, -0.027, 0}, {5,
              2, -1, 1.0509999999999999, 2.0070000000000001}, {5, 3, -1,
              0.69099999999999995, 1.196}, {5, 4, -1, 1.663,
              0.88300000000000001}, {5, 5, -1, 1.734, -1.9279999999999999}, {5,
              6, -1, 0.52000000000000002, 2.641}, {5, 7, -1,
              0.52600000000000002, 0.20399999999999999}, {5, 8, -1,
              1.9790000000000001, 0.109}, {5, 9, -1, 1.4730000000000001,
              2.0979999999999999}, {5, 10, -1, 0.67700000000000005, 1.792}, {5,
              11, -1, 1.6779999999999999, -1.3069999999999999}, {5, 12, -1,
              0.34000000000000002, 0.29599999999999999}, {5, 13, -1,
              1.5860000000000001, -2.9550000000000001}, {5, 14, -1,
              0.64700000000000002, -0.75900000000000001}, {5, 15, -1,
              1.6870000000000001, -2.0019999999999998}}});
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}


struct FarPenaltyCase {
  const char* name;
  TermModel (*model)();
  bool interval;
};

constexpr FarPenaltyCase kFarPenaltyCases[] = {
    {"penalty row", penalty_far_start_model, false},
    {"minimax group", minimax_far_start_model, true},
};

TEST(Phase1PenaltyColumns, FarStartSolvesWithAndWithoutThePresolve) {
  for (const FarPenaltyCase& c : kFarPenaltyCases) {
    const TermModel tm = c.model();
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      for (const bool presolve : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s) +
                     (presolve ? " presolve" : " no presolve"));
        termmodel::TermRun r(s, tm, presolve, c.interval);
        EXPECT_EQ(r.rc, 0);
        ASSERT_EQ(r.h.statuses.size(), 1u);
        const int ms = r.h.statuses[0].model_status;
        EXPECT_TRUE(ms == 1 || ms == 2) << "model status " << ms;
        EXPECT_EQ(r.h.statuses[0].solver_status, 1);
        ASSERT_EQ(r.h.solutions.size(), 1u);
        termmodel::expect_point_holds(tm, r.h.solutions[0]);
      }
    }
  }
}

}  // namespace
