// Rows set aside after the model for one column (its pivot) are solved
// from the point of the model. A pivot solved past the value limit, or
// past a bound its row passes on to the model's other column, ends the run
// where the objective is first formed. These models once did that; each
// solves as it does without the presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;

// Row 1 (terms of 3.7e9 and 0.98) is set aside for x6, whose lower bound is
// open. The initial-point adjustment moved x4, linear in row 6, from -3.7 to
// 2.7e5, which solves x6 below -1e15.
TermModel scaled_lp_model() {
  TermModel s;
  s.lo = {-3.9489999999999998, -6.274, -7.0099999999999998, -1.236, -4.194, -1e30, -1e30, -1e14, -1e30, -1e30, -1e14};
  s.up = {1e30, 1e30, 1e30, 1.7630000000000001, 1e30, 1.474, -0.3839999999999999, 2.3660000000000001, 4.1859999999999999, 5.9649999999999999, 1.5779999999999998};
  s.x0 = {-2.2959999999999998, -0.93600000000000005, -3.6150000000000002, -0.051999999999999998, -3.6509999999999998, 0.503, -1.284, 2.3660000000000001, 0.79400000000000004, 4.0549999999999997, -2.3500000000000001};
  s.row_type = {2, 0, 0, 1, 2, 2, 0, 2, 2, 1, 3};
  s.rhs = {5.8206500000000005, -11397387850.155594, -1936878627.6245685, -16732366011.69956, 1.3428839999999997, 44047290014.706474, 315630782.51877755, -3.9389200000000009, 24058314185.676895, -5.0696400000000006, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 9, -1, 1.27, 0}},
             {{0, 4, -1, 3690863940.1555262, 0}, {0, 6, -1, 0.97599999999999998, 0}},
             {{0, 7, -1, -818630020.12872708, 0}},
             {{0, 7, -1, -4384559889.7522449, 0}, {0, 2, -1, 1758920418.2499993, 0}},
             {{0, 10, -1, -0.316, 0}, {0, 5, -1, -0.995, 0}},
             {{0, 8, -1, -557713761.5029161, 0}, {0, 2, -1, -12343186655.882011, 0}},
             {{0, 10, -1, 2.9489999999999998, 0}, {0, 10, -1, -160708137.007512, 0}, {0, 1, -1, -0.19600000000000001, 0}, {0, 4, -1, -2.173, 0}},
             {{0, 5, -1, 2.5019999999999998, 0}, {0, 3, -1, -2.1200000000000001, 0}, {0, 7, -1, -0.98699999999999999, 0}, {0, 7, -1, -2.3820000000000001, 0}, {0, 1, -1, 0.68999999999999995, 0}},
             {{0, 5, -1, 22869119949.916439, 0}, {0, 0, -1, 1.1679999999999999, 0}},
             {{0, 3, -1, 2.7400000000000002, 0}},
             {{0, 3, -1, -1.829, 0}},
         });
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// Row 0 is set aside for x3, whose lower bound is open; at x0's start of
// -2.3e5 the row solves x3 to -1.3e15.
TermModel far_start_lp_model() {
  TermModel s;
  s.lo = {-1e30, -2.5230000000000001, -3.8680000000000003, -1e30};
  s.up = {3.5800000000000001, 0.28099999999999969, -2.0640000000000001, 2.746};
  s.x0 = {-232344.52178412923, -0.70099999999999996, -3.8450000000000002, 0.85299999999999998};
  s.row_type = {0, 2, 2, 3};
  s.rhs = {-10981996194.879454, 1730964538.9403446, -1558938140.7706046, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 0, -1, -0.626, 0}, {0, 3, -1, 0.65200000000000002, 0}, {0, 0, -1, -3551745210.9864492, 0}},
             {{0, 1, -1, 0.34000000000000002, 0}, {0, 1, -1, -495067635.35273892, 0}, {0, 0, -1, 155856693.33868185, 0}},
             {{0, 1, -1, 617890662.56306159, 0}},
             {{0, 1, -1, 1.083, 0}, {0, 2, -1, 0.64400000000000002, 0}},
         });
  s.obj_row = 3;
  s.opt_dir = 1;
  return s;
}

// Row 1 is set aside for x0 (no upper bound); the start of the penalty
// row 0 moved x7 to -2.9e14, which solves x0 to 2.3e15.
TermModel penalty_start_lp_model() {
  TermModel s;
  s.lo = {1.673, -4.4990000000000006, -1e14, -1e14, -1e30, -2.8660000000000001, -0.29300000000000015, -1e30, 0.50700000000000001};
  s.up = {1e30, 1e14, 0.31900000000000001, 6.0990000000000002, 0.87, 1e14, 3.2629999999999999, 4.1539999999999999, 0.50700000000000001};
  s.x0 = {149976076.48801363, 144653.36681461451, 0.31900000000000001, -1040827.4428297878, 0.080000000000000002, 0.52100000000000002, 1.5549999999999999, 0.435, 0.50700000000000001};
  s.row_type = {0, 0, 3};
  s.rhs = {807960552.58568799, 6.5665480000000001, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 4, -1, 0.81999999999999995, 0}, {0, 5, -1, -2.7890000000000001, 0}, {0, 7, -1, -1.206, 0}, {0, 3, -1, 332357282.19834638, 0}, {0, 1, -1, 1.0149999999999999, 0}, {0, 2, -1, 1.111, 0}, {0, 6, -1, 1.75, 0}},
             {{0, 0, -1, 0.314, 0}, {0, 7, -1, 2.532, 0}},
             {{0, 8, -1, 0.31900000000000001, 0}},
         });
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Row 0, -1.602 x8 + 0.808 x12^2, is set aside for x8 in [1.774 - 5e-9,
// 1.774] (its lower bound derived from x12 <= -0.446 through the row): both
// ends give x12 = -0.446. The far start of x12, -797, solves x8 to 3.2e5.
TermModel square_term_model() {
  TermModel s;
  s.lo = {0.10000000000000001, 0.48499999999999999, -1e30, -1e30, -1.6120000000000001, 1.155, 0.10000000000000001, -1e30, -1e30, 0.10000000000000001, 2.8059999999999996, 2.3660000000000001, -1e30, 0.10000000000000001};
  s.up = {1e30, 1e30, 3.282, 2.3359999999999999, 1e30, 1.331, 5.6319999999999997, 0.9830000000000001, 1.774, 1e30, 1e30, 1e30, -0.44600000000000001, 1e30};
  s.x0 = {2.298, 102.49437997542364, -926.30100099825029, 0.68999999999999995, 552.22751704685243, 1.2909999999999999, 1.028, -167.39819427150303, 0.039, 159.63072885293823, 3.1110000000000002, 4.0250000000000004, -797.05012884225312, 543.10880088009912};
  s.row_type = {0, 2, 2, 2, 2, 1, 0, 1, 3};
  s.rhs = {-2.6812238720000003, -4.3682270559999985, -12.711437719999999, -7.5118889999999992, 0.16490000000000002, 1.9302480000000002, 1.6358961279999997, 21.081198540999999, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 8, -1, -1.6020000000000001, 0}, {1, 12, -1, 0.80800000000000005, 0}},
             {{0, 13, -1, -2.593, 0}, {6, 6, -1, 0.128, 0}},
             {{5, 10, -1, -1.369, 1.2390000000000001}, {0, 9, -1, 2.383, 0}, {0, 13, -1, 1.254, 0}, {1, 11, -1, -2.9889999999999999, 0}, {0, 1, -1, 2.798, 0}},
             {{0, 10, -1, -2.387, 0}},
             {{0, 1, -1, 0.34000000000000002, 0}},
             {{0, 10, -1, 0.78400000000000003, 0}},
             {{2, 3, 0, 0.73099999999999998, 0}},
             {{0, 10, -1, 1.78, 0}, {0, 11, -1, -1.133, 0}, {1, 7, -1, 2.8610000000000002, 0}},
             {{5, 0, -1, -1.6950000000000001, -2.9969999999999999}, {5, 1, -1, -1.343, -0.63400000000000001}, {5, 2, -1, -1.9690000000000001, -1.867}, {5, 3, -1, -0.58099999999999996, 2.1219999999999999}, {5, 4, -1, -0.29599999999999999, 0.64900000000000002}, {5, 5, -1, -1.204, -2.867}, {5, 6, -1, -0.432, 2.0880000000000001}, {5, 7, -1, -1.49, -1.55}, {5, 8, -1, -0.27300000000000002, 0.84099999999999997}, {5, 9, -1, -1.756, 2.0899999999999999}, {5, 10, -1, -0.68200000000000005, -1.3069999999999999}, {5, 11, -1, -0.82499999999999996, -0.021999999999999999}, {5, 12, -1, -1.633, 1.633}, {5, 13, -1, -0.33900000000000002, -2.4390000000000001}},
         });
  s.obj_row = 8;
  s.opt_dir = 1;
  return s;
}

// Row 0 is set aside for x2, and both ends of x2's range give x11 = -0.995;
// x11 starts at 216.
TermModel fixed_pair_model() {
  TermModel s;
  s.lo = {-2.2810000000000001, 0.61499999999999999, -1.4450000000000001, -1e30, 0.40300000000000002, -2.9510000000000001, -1.996, -3.0469999999999997, 2.7269999999999999, 0.10000000000000001, -5.1500000000000004, -0.995, 0.79800000000000004, 0.10000000000000001, -2.214, 1.9299999999999999};
  s.up = {-1.681, 2.052, 1e30, -1.8240000000000001, 2.9980000000000002, 1e30, 2.851, 1e30, 1e30, 0.95199999999999996, 1e30, 1e30, 2.6429999999999998, 3.29, 2.851, 1e30};
  s.x0 = {-1.796, 2.052, 345.37003853834449, -562.23384130088141, 1.1679999999999999, 218.92184408199645, 0.40600000000000003, 301.34488244739094, 772.4582530330764, 0.54800000000000004, 299.78315864347735, 215.73259422222148, 1.7450000000000001, 1.472, 0.56100000000000005, 1.9299999999999999};
  s.row_type = {0, 2, 1, 3};
  s.rhs = {-0.65341484100000002, -2.4262571065096252, -0.26588000000000001, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 2, -1, -0.46999999999999997, 0}, {0, 11, -1, 1, 0}, {5, 11, -1, -0.88100000000000001, -1.6140000000000001}},
             {{0, 11, -1, -1.8320000000000001, 0}, {1, 6, -1, -1.0049999999999999, 0}, {9, 9, -1, -1.647, 0}, {0, 8, -1, -1.0129999999999999, 0}},
             {{0, 2, -1, 0.184, 0}},
             {{0, 0, -1, 0.246, 0}, {0, 1, -1, 0.91000000000000003, 0}, {5, 2, -1, 1.2290000000000001, -0.38400000000000001}, {5, 3, -1, 1.897, -1.133}, {5, 4, -1, 0.56499999999999995, -0.82499999999999996}, {5, 5, -1, 1.8819999999999999, -1.4610000000000001}, {0, 6, -1, 0.71199999999999997, 0}, {5, 7, -1, 1.776, 0.13700000000000001}, {5, 8, -1, 0.85199999999999998, 0.46400000000000002}, {5, 9, -1, 0.53900000000000003, -0.93500000000000005}, {5, 10, -1, 0.35599999999999998, 2.8130000000000002}, {5, 11, -1, 0.92300000000000004, -0.53600000000000003}, {5, 12, -1, 1.8859999999999999, 2.952}, {0, 13, -1, 1.5720000000000001, 0}, {5, 14, -1, 1.9379999999999999, -2.0099999999999998}, {5, 15, -1, 0.71099999999999997, -0.105}},
         });
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// Row 0, with a cubic term in x2, is set aside for x0, and both ends of
// x0's range give x2 = -2.359; x2 starts at -133.
TermModel cubic_pair_model() {
  TermModel s;
  s.lo = {0.10000000000000001, -1e30, -1e30};
  s.up = {3.5430000000000001, 1.25, 0.00099999999999988987};
  s.x0 = {3.5430000000000001, -0.071999999999999995, -132.54943250601124};
  s.row_type = {0, 2, 3};
  s.rhs = {9.437484628108999, -5.765396, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 2, -1, 2.4889999999999999, 0}, {6, 2, -1, -1.7709999999999999, 0}, {0, 0, -1, -2.2410000000000001, 0}},
             {{0, 2, -1, 2.444, 0}},
             {{0, 0, -1, -0.68300000000000005, 0}, {5, 1, -1, 0.56200000000000006, 1.992}, {5, 2, -1, 1.5629999999999999, 1.528}},
         });
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

struct PivotCase {
  const char* name;
  TermModel (*model)();
  bool local_ok;  // a local optimum (model status 2) is an answer
  double shift;   // a second start: every column moved by this, into its box
};

// The value limit on a pivot whose bound on that side is open.
const PivotCase kLimitCases[] = {
    {"initial-point move", scaled_lp_model, false, 0.25},
    {"far start of the other column", far_start_lp_model, false, -0.25},
    {"penalty start", penalty_start_lp_model, false, 0.25},
};

// A pivot range that the row maps to one value of the other column.
const PivotCase kEqualEndCases[] = {
    {"square term", square_term_model, true, 0.25},
    {"pair fixed at its lower bounds", fixed_pair_model, true, -0.25},
    {"cubic term", cubic_pair_model, true, 0.25},
};

// Each case in every host setting, with and without the presolve and the
// interval evaluator, from its start and from one moved inside the box:
// return code 0, solver status 1, model status 1 (or 2 where a local
// optimum is an answer) at a point that holds the model; an LP reaches the
// same objective with and without the presolve.
void expect_cases_solve(const PivotCase* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const PivotCase& c = cases[k];
    for (double shift : {0.0, c.shift}) {
      TermModel s = c.model();
      for (size_t j = 0; j < s.x0.size(); ++j)
        s.x0[j] = std::min(std::max(s.x0[j] + shift, s.lo[j]), s.up[j]);
      for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
        for (bool interval : {true, false}) {
          double objective[2] = {0.0, 0.0};
          for (bool prep : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + ", " + tvtest::describe(hs) +
                         (prep ? ", presolve" : ", no presolve") +
                         (interval ? ", intervals" : "") + ", start shift " +
                         std::to_string(shift));
            termmodel::TermRun r(hs, s, prep, interval);
            EXPECT_EQ(r.rc, 0);
            if (r.h.statuses.size() != 1u || r.h.solutions.size() != 1u) {
              ADD_FAILURE() << r.h.statuses.size() << " statuses";
              continue;
            }
            const int ms = r.h.statuses[0].model_status;
            if (c.local_ok) {
              EXPECT_TRUE(ms == 1 || ms == 2) << "model status " << ms;
            } else {
              EXPECT_EQ(ms, 1);
            }
            EXPECT_EQ(r.h.statuses[0].solver_status, 1);
            termmodel::expect_point_holds(s, r.h.solutions[0]);
            objective[prep ? 0 : 1] = r.h.solutions[0].row_value[s.obj_row];
          }
          if (!c.local_ok) {
            EXPECT_NEAR(objective[0], objective[1],
                        1e-6 * std::max(1.0, std::fabs(objective[1])))
                << c.name << " " << tvtest::describe(hs);
          }
        }
      }
    }
  }
}

TEST(PostPivotLimit, PivotWithAnOpenSideStaysWithinTheLimit) {
  expect_cases_solve(kLimitCases, std::size(kLimitCases));
}

TEST(PostPivotLimit, EqualEndsOfATransferKeepTheirSides) {
  expect_cases_solve(kEqualEndCases, std::size(kEqualEndCases));
}

}  // namespace
