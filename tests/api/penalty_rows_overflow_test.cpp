// Models whose presolve leaves penalty rows: the solve first meets the rows
// without them, then adds them back. At the end of the first model a
// penalty row can pass the value limit (the columns it holds moved freely
// there), in its residual or, with its slack held at the limit, in its own
// value; that point is the solve's own, so the full model starts from the
// presolve's point instead of stopping with a value overflow. There, a
// far move of a column that absorbs a row's residual is not made where it
// takes a penalty row past the limit. The models solve as they do without
// the presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using tvtest::TestHost;

// An LP with terms of 1e9: row 2 reached 1e15 at the end of the model
// without penalty rows.
TermModel penalty_overflow_lp_model() {
  TermModel s;
  s.lo = {-1e30, -2.2809999999999997, -1e30, -1e30, -1e30};
  s.up = {3.152, 1e30, -1.53, 3.3360000000000003, -0.852};
  s.x0 = {1.994, -0.091, -1.574, 1.795, -2.092};
  s.row_type = {1, 0, 0, 3};
  s.rhs = {1402364519.2738378, 6565245450.790208, 8820325550.800272, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 3, -1, 2247379030.2036133, 0.0}, {0, 2, -1, -2.799, 0.0}, {0, 1, -1, -1.789, 0.0}, {0, 4, -1, -0.204, 0.0}},
             {{0, 4, -1, -5292176555.750955, 0.0}, {0, 1, -1, -1.795, 0.0}, {0, 3, -1, -2.183, 0.0}, {0, 0, -1, 748702183.4133517, 0.0}, {0, 3, -1, -486535668.8174234, 0.0}},
             {{0, 3, -1, 0.339, 0.0}, {0, 4, -1, -8674245244.85229, 0.0}, {0, 0, -1, 453638518.4568812, 0.0}, {0, 0, -1, -2.602, 0.0}},
             {{0, 0, -1, 1.0, 0.0}},
         });
  s.obj_row = 3;
  s.opt_dir = 1;
  return s;
}

// A nonlinear model with starts of some hundreds: its penalty rows of
// squares passed the limit at the end of the model without them.
TermModel penalty_overflow_nlp_model() {
  TermModel s;
  s.lo = {-5.127000000000001, -1e30, 1.426, -1e30, -4.186, 2.66, 2.139, -5.58, 2.581, -3.068, -1e30, -0.8869999999999999};
  s.up = {0.3929999999999998, -1.628, 1e30, 0.46499999999999986, 1e30, 3.654, 1e30, -0.944, 1e30, 3.647, 7.34, 4.155};
  s.x0 = {-2.722, -3.651, 340.89935738147875, -330.471562966211, 863.0471893160782, 3.552, 2.601, -2.254, 428.3148297375646, 0.36, 3.385, 0.783};
  s.row_type = {0, 1, 1, 0, 2, 1, 2, 1, 3};
  s.rhs = {-24.315940104, -6.348024652055611, -40.486582432637995, -77.78935334173599, 13.197402025161242, 17.850294252, -1.8957890000000002, 1.451598190836684, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 5, -1, -1.586, 0.0}, {2, 0, 3, -2.936, 0.0}},
             {{0, 1, -1, 2.45, 0.0}, {0, 4, -1, 0.791, 0.0}, {3, 1, -1, 0.917, -0.245}},
             {{0, 0, -1, 2.923, 0.0}, {6, 6, -1, -2.602, 0.0}, {0, 7, -1, 2.183, 0.0}},
             {{0, 6, -1, -1.592, 0.0}, {6, 2, -1, -2.531, 0.0}},
             {{0, 0, -1, -1.288, 0.0}, {0, 11, -1, -2.294, 0.0}, {0, 2, -1, 1.373, 0.0}, {3, 1, -1, 1.776, 0.164}, {0, 2, -1, 1.31, 0.0}},
             {{2, 5, 2, 1.583, 0.0}},
             {{0, 0, -1, 0.623, 0.0}},
             {{4, 9, -1, 0.818, 1.23}, {5, 2, -1, 0.132, -0.395}, {1, 11, -1, -0.936, 0.0}, {3, 10, -1, 1.699, -0.285}},
             {{0, 0, -1, 0.322, 0.0}, {5, 1, -1, 1.55, 2.035}, {5, 2, -1, 0.412, -1.684}, {5, 3, -1, 1.064, 0.624}, {5, 4, -1, 0.462, 2.269}, {0, 5, -1, -0.099, 0.0}, {5, 6, -1, 0.871, -1.557}, {0, 7, -1, 1.663, 0.0}, {5, 8, -1, 1.142, 2.782}, {0, 9, -1, -0.585, 0.0}, {5, 10, -1, 0.999, -1.891}, {5, 11, -1, 0.511, 0.945}},
         });
  s.obj_row = 8;
  s.opt_dir = -1;
  return s;
}

// An LP whose row 2, 2.07e9 x1 - 3.31e8 x3 + ... >= 3.78e9, is a penalty
// row: x1 (coefficient 1.818 in row 0) absorbed row 0's residual of 3.2e11
// by a move from -4.9e3 to -4.8e5, which took row 2 to -1.0e15 at the
// start of the full model, from the presolve's point as well.
TermModel penalty_slack_move_model() {
  TermModel s;
  s.lo = {-1e14, -1e30, -0.17700000000000005, -1e30, 2.1120000000000001, 0.20100000000000001, -1e14, -1e14};
  s.up = {2.3199999999999998, 1.752, 1e14, 2.2089999999999996, 1e14, 0.20100000000000001, 3.915, 1.238};
  s.x0 = {-148.64832685905122, -4899.7470583462054, 3.2330000000000001, 0.0030000000000000001, 1131.9240034729889, 0.20100000000000001, 2.2440000000000002, -108.12601022348935};
  s.row_type = {0, 0, 1, 0, 3};
  s.rhs = {831269225.6833061, -298429336.58528292, 3781439676.599669, 11.316343000000002, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 2, -1, -0.153, 0.0}, {0, 4, -1, 287536915.50810897, 0.0}, {0, 1, -1, 1.8180000000000001, 0.0}},
             {{0, 0, -1, -1.486, 0.0}, {0, 0, -1, 918244112.70693183, 0.0}, {0, 6, -1, -0.112, 0.0}},
             {{0, 3, -1, -0.42499999999999999, 0.0}, {0, 2, -1, -2.6030000000000002, 0.0}, {0, 1, -1, 2070251511.1593099, 0.0}, {0, 3, -1, -331242563.28651977, 0.0}, {0, 5, -1, 0.61299999999999999, 0.0}},
             {{0, 6, -1, 2.5550000000000002, 0.0}, {0, 7, -1, 1.0609999999999999, 0.0}},
             {{0, 0, -1, 1.0, 0.0}},
         });
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

// An LP whose penalty row 2, -2.27e8 x7 + 1.85e9 x0 + ... <= 4.1e10, read
// -1.6e15 at the end of the model without it (x0 moved far below its start
// there): its slack, bounded at the limit, held all but 6e14 of that, so the
// row's residual looked finite while its own value was past the limit.
TermModel penalty_slack_at_limit_lp_model() {
  TermModel s;
  s.lo = {-1e+30, -1.1579999999999999, -100000000000000, -2.9209999999999998, -1e+30, -1e+30, 1.784, 2.2959999999999998, -1e+30};
  s.up = {2.2679999999999998, 0.98999999999999999, 5.181, 2.4169999999999998, 4.1549999999999994, 2.508, 1.8920000000000001, 100000000000000, 2.141};
  s.x0 = {2.2679999999999998, 0.81200000000000006, 2.214, -1.2290000000000001, 1.335, 1.252, 1.835, 3623583.3469935553, -11871.911853200574};
  s.row_type = {2, 1, 2, 0, 2, 1, 0, 3};
  s.rhs = {1906834866.0793636, 7.5268480000000011, 41469614040.686157, 6514187307.6582842, 748708587.63660979, -4262141020.836092, 5.1821729999999988, 0.0};
  s.tstart = {0, 1, 3, 6, 9, 10, 13, 16, 18};
  s.terms = {{0, 4, -1, 1374790819.0911057, 0},
             {0, 2, -1, 2.4660000000000002, 0},
             {0, 2, -1, -0.070000000000000007, 0},
             {0, 7, -1, -226574792.10707504, 0},
             {0, 0, -1, 18531217207.383305, 0},
             {0, 5, -1, 0.89000000000000001, 0},
             {0, 8, -1, 2.0139999999999998, 0},
             {0, 0, -1, -1.4510000000000001, 0},
             {0, 2, -1, 1951524058.3095202, 0},
             {0, 4, -1, 539804316.96943748, 0},
             {0, 8, -1, 1.9390000000000001, 0},
             {0, 6, -1, 1.885, 0},
             {0, 2, -1, -1276854711.8338318, 0},
             {0, 4, -1, 2.9470000000000001, 0},
             {0, 1, -1, -1.5, 0},
             {0, 7, -1, 0.087999999999999995, 0},
             {0, 1, -1, -1.2050000000000001, 0},
             {0, 3, -1, -1.131, 0}};
  s.obj_row = 7;
  s.opt_dir = 1;
  return s;
}

// The same with row 4, whose terms of 1e9 to 1e10 put it at 1e15 and more
// at the end of the model without it.
TermModel penalty_slack_at_limit_lp_model_2() {
  TermModel s;
  s.lo = {-100000000000000, -100000000000000, -1e+30, -0.32199999999999995, -2.9580000000000002, -0.58899999999999997, 2.1099999999999999, 2.9420000000000002, 2.609};
  s.up = {5.5549999999999997, 3.5369999999999999, -1.7830000000000004, 1e+30, 100000000000000, 3.0830000000000002, 1e+30, 2.9420000000000002, 4.7940000000000005};
  s.x0 = {-67321.516580479656, -1.4530000000000001, -80964.517153997615, 222.45007374969433, 8967.476840701851, 3.0099999999999998, 2.6600000000000001, 2.9420000000000002, 2.609};
  s.row_type = {2, 0, 1, 1, 1, 1, 3};
  s.rhs = {-1037455877.0459219, -4432633961.0776091, 6.4053180000000012, -3238883029.9150014, 39002960123.419777, 10.463094999999999, 0.0};
  s.tstart = {0, 2, 4, 8, 10, 15, 19, 20};
  s.terms = {{0, 5, -1, -336508555.53987086, 0},
             {0, 1, -1, 0.84399999999999997, 0},
             {0, 4, -1, 2.633, 0},
             {0, 5, -1, -1437766446.97104, 0},
             {0, 5, -1, 1.5720000000000001, 0},
             {0, 1, -1, 2.2080000000000002, 0},
             {0, 3, -1, 1.637, 0},
             {0, 6, -1, 1.3859999999999999, 0},
             {0, 8, -1, -1.159, 0},
             {0, 0, -1, -1266673064.8772666, 0},
             {0, 8, -1, -664468149.08272266, 0},
             {0, 2, -1, -10131499363.486881, 0},
             {0, 1, -1, -1063262525.0687329, 0},
             {0, 0, -1, 461317574.56037909, 0},
             {0, 5, -1, -0.17899999999999999, 0},
             {0, 0, -1, 2.798, 0},
             {0, 1, -1, -0.94399999999999995, 0},
             {0, 8, -1, 0.20100000000000001, 0},
             {0, 7, -1, 1.1000000000000001, 0},
             {0, 8, -1, 1.829, 0}};
  s.obj_row = 6;
  s.opt_dir = -1;
  return s;
}

constexpr termmodel::NamedModel kPenaltyOverflowCases[] = {
    {"linear", penalty_overflow_lp_model, false},
    {"nonlinear", penalty_overflow_nlp_model, true},
    {"linear slack move", penalty_slack_move_model, false},
    {"linear, slack at the limit", penalty_slack_at_limit_lp_model, false},
    {"linear, slack at the limit 2", penalty_slack_at_limit_lp_model_2, false},
};

TEST(PenaltyRowsOverflow, FullModelStartsFromThePresolvedPoint) {
  for (const termmodel::NamedModel& c : kPenaltyOverflowCases) {
    const TermModel tm = c.model();
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      double objective[2] = {0.0, 0.0};
      for (const bool presolve : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s) +
                     (presolve ? " presolve" : " no presolve"));
        TestHost h(s.conv, s.base);
        termmodel::expect_solved(h, tm, presolve, c.local_ok);
        if (h.solutions.size() == 1u)
          objective[presolve ? 0 : 1] = h.solutions[0].row_value[tm.obj_row];
      }
      // The LP has one optimum; both runs reach it.
      if (!c.local_ok) {
        EXPECT_NEAR(objective[0], objective[1],
                    1e-6 * std::max(1.0, std::fabs(objective[1])))
            << tvtest::describe(s);
      }
    }
  }
}

}  // namespace
