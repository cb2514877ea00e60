// A row the presolve solved and set aside (an implied bound of its one
// column) is evaluated again, with its derivatives, at the point the solve
// ends at. There its derivative can pass 1e30 although the point holds the
// row: the solve moved the column far out, where the row does not bind.
// That ends the run as an evaluation error at that point (message 2005,
// model status 6, solver status 5, no marginals), with the point delivered;
// the run used to end with nothing delivered and return code 400.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::Term;
using termmodel::TermModel;

// Row 0, exp(0.102 x7) + 1.85 x9 >= 2.016, became an implied lower bound
// on x7 once x9 was fixed. Row 3, a sine of x12, is solved from x12's far
// start, -211; row 8 then forces x7 to 1898, where row 0 reads 1.2e84 and
// its derivative 1.25e83.
TermModel implied_bound_row_far_model() {
  TermModel s;
  s.lo = {-1e+30, -1e+30, 3.964, 0.92700000000000005, -0.19799999999999995, 0.10000000000000001, 1.9139999999999999, 0.10000000000000001, 3.7599999999999998, 0.10000000000000001, -3.1619999999999999, 1.3720000000000001, -1e+30};
  s.up = {2.3100000000000001, 2.4130000000000003, 3.964, 3.4750000000000001, 1.831, 5.0499999999999998, 5.258, 1e+30, 1e+30, 1e+30, 0.27300000000000002, 4.9559999999999995, 0.024};
  s.x0 = {-0.189, 2.109, 3.964, 2.7589999999999999, 0.66600000000000004, 2.7490000000000001, 2.6499999999999999, 0.434, 4.5300000000000002, 1.3560000000000001, -1.7230000000000001, 2.1619999999999999, -211.42390181327437};
  s.row_type = {1, 0, 1, 0, 1, 0, 2, 0, 0, 1, 1, 3};
  s.rhs = {2.0157459778559748, 2.0355439999999998, 0.76893999215638731, -0.00085202029379603415, 9.3179069499999994, 3.6559549999999996, -4.2662749999999994, -9.5330234892787526, 7.3645597642530012, -2.870517904832, 3.2965521335760495, 0};
  termmodel::set_rows(
      s, {
             {{3, 7, -1, 1, 0.10199999999999999}, {0, 9, -1, 1.8500000000000001, 0}},
             {{0, 4, -1, 0.54800000000000004, 0}, {0, 9, -1, 2.012, 0}},
             {{2, 6, 10, 1.3029999999999999, 0}, {4, 10, -1, -0.75800000000000001, 0.84699999999999998}},
             {{4, 12, -1, -0.060999999999999999, 0.58199999999999996}},
             {{0, 7, -1, 0.82299999999999995, 0}, {2, 4, 6, 1.8129999999999999, 0}},
             {{0, 6, -1, 1.998, 0}, {0, 4, -1, -0.89500000000000002, 0}},
             {{0, 4, -1, -0.52500000000000002, 0}, {0, 6, -1, -1.54, 0}},
             {{8, 9, -1, -2.3839999999999999, 0}, {0, 3, -1, -0.92900000000000005, 0}, {0, 3, -1, -0.47699999999999998, 0}},
             {{6, 10, -1, -1.4910000000000001, 0}, {2, 2, 5, 1.1220000000000001, 0}, {0, 7, -1, 0.27900000000000003, 0}, {0, 12, -1, 2.5870000000000002, 0}},
             {{6, 1, -1, -1.536, 0}, {0, 5, -1, 1.3149999999999999, 0}, {0, 1, -1, -0.747, 0}, {0, 10, -1, -1.2909999999999999, 0}},
             {{3, 1, -1, 2.1499999999999999, 0.193}, {3, 11, -1, 1.6799999999999999, 0.251}, {0, 3, -1, -0.253, 0}, {0, 9, -1, -2.9409999999999998, 0}},
             {{5, 0, -1, 1.3759999999999999, 1.1910000000000001}, {5, 1, -1, 1.3799999999999999, 2.5169999999999999}, {5, 2, -1, 1.528, 0.064000000000000001}, {5, 3, -1, 1.4630000000000001, -2.5790000000000002}, {0, 4, -1, 0.49099999999999999, 0}, {0, 5, -1, -0.90200000000000002, 0}, {5, 6, -1, 1.9219999999999999, -1.5680000000000001}, {5, 7, -1, 1.639, -1.6160000000000001}, {5, 8, -1, 1.379, -1.0589999999999999}, {5, 9, -1, 0.58699999999999997, 0.48199999999999998}, {5, 10, -1, 1.161, -1.6200000000000001}, {0, 11, -1, -1.6180000000000001, 0}, {5, 12, -1, 1.8480000000000001, -0.65100000000000002}},
         });
  s.obj_row = 11;
  s.opt_dir = -1;
  return s;
}

// Two columns: row 0, a exp(b x0) >= r, is an implied bound of x0 alone,
// and the objective row, a square in x0 and x1, takes x0 to `target`,
// where row 0's derivative passes 1e30 and the row does not bind.
TermModel exp_row_model(double a, double b, double r, double target,
                        int opt_dir) {
  TermModel s;
  s.lo = {-1e+30, -10.0};
  s.up = {1e+30, 10.0};
  s.x0 = {0.0, 0.5};
  s.row_type = {1, 3};
  s.rhs = {r, 0.0};
  const double sq = opt_dir < 0 ? 1.0 : -1.0;
  termmodel::set_rows(s, {
                             {{3, 0, -1, a, b}},
                             {{5, 0, -1, sq, target}, {5, 1, -1, sq, 1.0}},
                         });
  s.obj_row = 1;
  s.opt_dir = opt_dir;
  return s;
}

TermModel growing_exp_min_model() {
  return exp_row_model(1.0, 1.0, 2.0, 150.0, -1);
}
TermModel falling_exp_max_model() {
  return exp_row_model(1.0, -1.0, 2.0, -150.0, 1);
}

struct PreRowCase {
  const char* name;
  TermModel (*model)();
  int pre_row;  // the row set aside, from 0
};

const PreRowCase kPreRowCases[] = {
    {"implied bound, column forced far by a later row",
     implied_bound_row_far_model, 0},
    {"growing exponential, minimise", growing_exp_min_model, 0},
    {"falling exponential, maximise", falling_exp_max_model, 0},
};

// One case in one host setting, with the presolve and the interval
// evaluator: return code 0, status 6/5, the point delivered with every row
// at its value there and holding, no marginals, and message 2005 on the
// screen.
void expect_point_delivered(const PreRowCase& c,
                            const tvtest::HostSetting& hs) {
  const TermModel tm = c.model();
  tvtest::TestHost h(hs.conv, hs.base);
  termmodel::load(h, tm);
  termmodel::set_term_intervals(h.model, tm, hs.base, true);
  h.enable(tvtest::Cb::FDInterval);
  EXPECT_EQ(h.solve(), 0);
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 6);
  EXPECT_EQ(h.statuses[0].solver_status, 5);
  ASSERT_EQ(h.solutions.size(), 1u);
  const tvtest::SolutionCall& sol = h.solutions[0];
  termmodel::expect_point_holds(tm, sol);
  // The set-aside row is where the derivative passed the limit.
  std::vector<double> grad(tm.num_var());
  termmodel::row_value(tm, c.pre_row, sol.x.data(), grad.data());
  double largest = 0.0;
  for (const double g : grad) largest = std::max(largest, std::fabs(g));
  EXPECT_GE(largest, 1e30);
  for (const double m : sol.x_marginal) EXPECT_EQ(m, 0.0);
  for (const double m : sol.row_marginal) EXPECT_EQ(m, 0.0);
  EXPECT_NE(tvtest::TestHost::joined(h.screen).find("A derivative is too large"),
            std::string::npos);
}

TEST(FinalPointPreRow, LargeDerivativeEndsWithThePointDelivered) {
  for (const PreRowCase& c : kPreRowCases) {
    for (const tvtest::HostSetting& hs : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + tvtest::describe(hs));
      expect_point_delivered(c, hs);
    }
  }
}

}  // namespace
