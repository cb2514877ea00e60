// Points the presolve chooses itself: the corner of a monotone row, the end
// of a one-column search, the bound a column only in post-triangular rows
// is fixed at and the end of an interval search may lie on or next to a
// bound that stands for infinity, or far enough out to take another row
// past the value limit. Such a point is not the host's: a redundant row
// leaves its columns where they were, a column whose rows would pass the
// limit at its bound stays in the model, and a search that found no value
// short of an infinite bound finds none at all. The host never fails on
// these models and the runs without the presolve end optimal (or, for one
// model, where the solver itself stops); with it they ended "Function
// value overflow during preprocessing" (model status 6, solver status 5).
//
// The rows set aside after the model (the objective among them) are
// solved and evaluated only when the solver turns to the objective: at the
// end of a phase, after a phase-1 line search, at the start. Where a point
// the solver chose itself made one of them pass the value limit there, the
// run ended "Domain error(s) in nonlinear functions. Residuals too large"
// (model status 6, solver status 5). A trial point where one of them, or a
// row of the model whose slack held it at the limit, reaches the limit is a
// failed trial, an initial-point move that takes
// one there is not made, and a row whose solve for its pivot at the start
// takes one there stays in the model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using tvtest::describe;
using tvtest::kHostSettings;

// Row 1, -0.795 exp(0.13 x2) + 0.273 x3 <= 1.467, holds over the whole box
// and is redundant at its corner with x2 at -inf; the objective holds
// 0.208 (x2 - 2.813)^2, 2e29 with x2 left at the corner (-1e15).
termmodel::TermModel corner_model() {
  termmodel::TermModel s;
  s.lo = {-1e30, -1e30, -1e30, -1.7569999999999997};
  s.up = {0.53500000000000003, 1.786, 0.24800000000000022, 3.7880000000000003};
  s.x0 = {-1.6779999999999999, -0.73299999999999998, -2.5619999999999998,
          2.1709999999999998};
  s.row_type = {0, 2, 3};
  s.rhs = {1.5550748193092598, 1.4674288845588028, 0.0};
  termmodel::set_rows(s, {{{4, 2, -1, -0.445, 1.136}, {0, 1, -1, 2.706, 0}},
                          {{3, 2, -1, -0.795, 0.13}, {0, 3, -1, 0.273, 0}},
                          {{5, 0, -1, 0.366, -0.702},
                           {5, 1, -1, 0.208, -2.947},
                           {5, 2, -1, 0.208, 2.813},
                           {0, 3, -1, -0.703, 0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Row 2, -1.024 exp(0.115 x2) <= 0.602, is left with x2 alone and holds for
// every x2: the search for its root ends at x2's lower bound, -inf (-1e15).
// Row 4 holds 1.465 x2 and read -1.5e15 there.
termmodel::TermModel search_end_model() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          0.10000000000000001,
          -1e30,
          -3.1480000000000001,
          -0.23499999999999999,
          -1e30,
          -1e30,
          1.4809999999999999,
          3.3900000000000001,
          -1e30,
          -1e30};
  s.up = {2.5209999999999999,
          1e30,
          2.0979999999999999,
          3.4580000000000002,
          1e30,
          0.14100000000000001,
          -0.23999999999999999,
          1e30,
          3.3900000000000001,
          -3.6070000000000002,
          0.52499999999999991};
  s.x0 = {1.768,
          1.907,
          -1.5289999999999999,
          -0.46000000000000002,
          0.60999999999999999,
          -2.5569999999999999,
          -1.758,
          2.1349999999999998,
          3.3900000000000001,
          -3.9180000000000001,
          -3.1499999999999999};
  s.row_type = {2, 0, 2, 0, 2, 3};
  s.rhs = {5.1910500000000006, 4.2471399999999999,  0.60199261924647418,
           18.944086780000003, 0.99230600000000024, 0.0};
  termmodel::set_rows(
      s, {{{0, 4, -1, 0.769, 0}, {0, 4, -1, 1.784, 0}, {0, 5, -1, -1.284, 0}},
          {{0, 6, -1, 1.168, 0},
           {0, 2, -1, 0.411, 0},
           {0, 7, -1, -0.961, 0},
           {0, 7, -1, 2.994, 0}},
          {{3, 2, -1, -1.024, 0.115}},
          {{1, 3, -1, -1.625, 0}, {0, 9, -1, -0.979, 0}, {1, 9, -1, 1.22, 0}},
          {{0, 0, -1, 1.167, 0},
           {0, 4, -1, -0.92, 0},
           {0, 3, -1, 0.311, 0},
           {0, 2, -1, 1.465, 0},
           {0, 4, -1, -0.626, 0}},
          {{5, 0, -1, 1.1, -2.185},
           {5, 1, -1, 0.717, 2.603},
           {5, 2, -1, 1.172, 1.235},
           {0, 3, -1, 1.764, 0},
           {5, 4, -1, 1.701, -0.952},
           {5, 5, -1, 1.687, 1.853},
           {5, 6, -1, 0.268, -0.284},
           {5, 7, -1, 1.597, 2.545},
           {0, 8, -1, 0.15, 0},
           {5, 9, -1, 0.206, -0.492},
           {5, 10, -1, 1.172, -0.236}}});
  s.obj_row = 5;
  s.opt_dir = -1;
  return s;
}

// An LP: x0 appears only in row 4 (post-triangular) and in row 0, which
// is redundant, -1.18e9 x0 + ... >= -4.5e9. The objective asks for x0 low
// and row 4 gives it the bound -4.8e9; row 0 reads 5.7e18 there.
termmodel::TermModel fixed_dual_model() {
  termmodel::TermModel s;
  s.lo = {-100000000000000.0,
          -0.59199999999999986,
          -1e30,
          -5.7430000000000003,
          -3.4649999999999999,
          -0.59600000000000009,
          -1e30,
          -0.501,
          1.718,
          -1e30,
          -0.28100000000000014,
          -100000000000000.0};
  s.up = {3.8399999999999999,  100000000000000.0,
          -3.1220000000000003, -1.6100000000000001,
          100000000000000.0,   2.6269999999999998,
          5.3810000000000002,  1.452,
          4.8889999999999993,  -2.7429999999999999,
          100000000000000.0,   2.7650000000000001};
  s.x0 = {1.883,
          3.1360000000000001,
          -4.2859999999999996,
          -3.54,
          -0.41799999999999998,
          2.4390000000000001,
          4.1420000000000003,
          0.66900000000000004,
          1.718,
          -3.0449999999999999,
          3.157,
          1.516};
  s.row_type = {1, 1, 2, 2, 0, 0, 0, 3};
  s.rhs = {-4517542999.261858,  -9576557608.4717197,
           450569118.43840605,  -5.9117739999999994,
           2397124828.277926,   -3551296556.5135603,
           -2891939620.5534139, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 1.7989999999999999, 0},
                           {0, 0, -1, -1176443494.165694, 0},
                           {0, 0, -1, 2.641, 0},
                           {0, 0, -1, 0.46200000000000002, 0},
                           {0, 4, -1, 0.71399999999999997, 0}},
                          {{0, 2, -1, 2996419776.7436543, 0}},
                          {{0, 3, -1, -2.282, 0},
                           {0, 1, -1, -1.5740000000000001, 0},
                           {0, 3, -1, -0.32700000000000001, 0},
                           {0, 2, -1, 905519312.52734303, 0},
                           {0, 9, -1, -1219325132.5735595, 0},
                           {0, 7, -1, 0.91700000000000004, 0}},
                          {{0, 3, -1, 0.56200000000000006, 0},
                           {0, 3, -1, 0.55200000000000005, 0},
                           {0, 6, -1, -1.2529999999999999, 0}},
                          {{0, 5, -1, 3872576449.2161646, 0},
                           {0, 0, -1, 1.6180000000000001, 0}},
                          {{0, 1, -1, -2027370502.279686, 0},
                           {0, 2, -1, -1.6259999999999999, 0},
                           {0, 3, -1, 172344725.99851573, 0},
                           {0, 3, -1, 0.374, 0}},
                          {{0, 8, -1, -1683317590.4065702, 0},
                           {0, 9, -1, 1.8420000000000001, 0},
                           {0, 3, -1, 2.8839999999999999, 0},
                           {0, 10, -1, 1.7470000000000001, 0},
                           {0, 11, -1, 1.621, 0}},
                          {{0, 3, -1, -0.50800000000000001, 0},
                           {0, 5, -1, -1.7689999999999999, 0}}});
  s.obj_row = 7;
  s.opt_dir = -1;
  return s;
}

// Row 9 holds 0.774 log(x10): the phase-1 line search meets it with x10
// near 7.5e12, and the objective, -0.244 (x10 + 1.813)^2 among others, is
// -1.4e25 there.
termmodel::TermModel setaside_phase1_model() {
  termmodel::TermModel s;
  s.lo = {-1.946,
          3.2650000000000001,
          -1e30,
          -6.2889999999999997,
          -2.7690000000000001,
          3.7469999999999999,
          -5.1630000000000003,
          1.4159999999999999,
          0.13300000000000001,
          0.54900000000000004,
          1.274,
          -1e30,
          -0.70099999999999996};
  s.up = {1e30,
          1e30,
          3.7930000000000001,
          -2.1959999999999997,
          1e30,
          3.7469999999999999,
          -2.927,
          2.157,
          1e30,
          1e30,
          1e30,
          1.7350000000000001,
          1e30};
  s.x0 = {-0.878,
          4.7549999999999999,
          3.1989999999999998,
          -3.1019999999999999,
          -0.84399999999999997,
          3.7469999999999999,
          -3.7570000000000001,
          1.9359999999999999,
          2.552,
          0.54900000000000004,
          1.274,
          0.24199999999999999,
          1.133};
  s.row_type = {0, 0, 1, 2, 1, 2, 2, 0, 2, 1, 2, 1, 3};
  s.rhs = {-1.91513,
           -36.651208699999991,
           15.561942405876479,
           -6.244242324,
           -7.4383688746081509,
           -10.314566000000001,
           7.9806683000787402,
           0.034119933110656087,
           16.156333521000001,
           63.213804350434067,
           -26.672035387756761,
           -2.4413040000000001,
           0.0};
  termmodel::set_rows(
      s, {
             {{0, 11, -1, -1.7569999999999999, 0}},
             {{0, 6, -1, 1.2549999999999999, 0},
              {0, 6, -1, 1.23, 0},
              {1, 3, -1, -2.4329999999999998, 0},
              {0, 8, -1, 0.63900000000000001, 0}},
             {{4, 0, -1, -1.3080000000000001, 1.3680000000000001},
              {1, 6, -1, 1.746, 0}},
             {{5, 12, -1, 2.706, -0.95499999999999996},
              {1, 0, -1, -1.6950000000000001, 0}},
             {{0, 0, -1, -1.2090000000000001, 0},
              {0, 6, -1, 1.9710000000000001, 0},
              {8, 8, -1, -1.968, 0},
              {0, 4, -1, 1.1739999999999999, 0}},
             {{0, 6, -1, 2.4580000000000002, 0}, {0, 3, -1, 1, 0}},
             {{0, 4, -1, -1.9570000000000001, 0},
              {0, 8, -1, 1.7390000000000001, 0},
              {9, 8, -1, -0.40899999999999997, 0},
              {0, 7, -1, -1.026, 0}},
             {{4, 4, -1, 1.621, 0.91900000000000004},
              {0, 7, -1, 2.6930000000000001, 0},
              {0, 0, -1, 2.2330000000000001, 0},
              {0, 9, -1, 2.6909999999999998, 0}},
             {{6, 11, -1, 2.7029999999999998, 0},
              {0, 5, -1, -0.80900000000000005, 0},
              {5, 7, -1, 2.214, -1.2430000000000001},
              {0, 12, -1, 1.109, 0}},
             {{0, 3, -1, -2.673, 0},
              {0, 7, -1, -1.6870000000000001, 0},
              {0, 4, -1, 0.87, 0},
              {6, 4, -1, -2.7999999999999998, 0},
              {7, 10, -1, 0.77400000000000002, 0}},
             {{5, 1, -1, -1.4730000000000001, -0.43099999999999999},
              {5, 3, -1, -1.0249999999999999, -1.1870000000000001},
              {9, 8, -1, -0.56499999999999995, 0}},
             {{0, 7, -1, -0.41899999999999998, 0}},
             {{5, 0, -1, -1.9450000000000001, 0.434},
              {5, 1, -1, -1.9330000000000001, -1.5600000000000001},
              {5, 2, -1, -1.8380000000000001, 2.3210000000000002},
              {0, 3, -1, 0.46200000000000002, 0},
              {5, 4, -1, -0.58999999999999997, 1.133},
              {5, 5, -1, -1.383, -2.6539999999999999},
              {5, 6, -1, -1.573, -0.81000000000000005},
              {0, 7, -1, 0.53200000000000003, 0},
              {5, 8, -1, -0.29999999999999999, 1.018},
              {5, 9, -1, -1.53, -0.373},
              {5, 10, -1, -0.24399999999999999, -1.8129999999999999},
              {5, 11, -1, -0.99299999999999999, -0.78200000000000003},
              {5, 12, -1, -1.3640000000000001, 1.7430000000000001}},
         });
  s.obj_row = 12;
  s.opt_dir = 1;
  return s;
}

// Row 0, -0.568 x0 + 0.688 x1 = -2.17, is solved for x0 after the model;
// x1 starts at -2.4e7, which puts x0 at -2.9e7 and the objective, 1.642
// (x0 + 1.418)^2 among others, at 1.4e15.
termmodel::TermModel setaside_pivot_model() {
  termmodel::TermModel s;
  s.lo = {-1e30, -1e30, -1e30, 0.10000000000000001};
  s.up = {0.81499999999999995, -2.089, 3.0449999999999999, 4.3879999999999999};
  s.x0 = {-40842.31162367759, -23985126.383736379, -28407577.00682177,
          2.4369999999999998};
  s.row_type = {0, 0, 2, 3};
  s.rhs = {-2.1698479999999991, 0.13097218292929047, -3.8321066039999998, 0.0};
  termmodel::set_rows(
      s, {
             {{0, 0, -1, -0.56799999999999995, 0},
              {0, 1, -1, 2.71, 0},
              {0, 1, -1, -0.182, 0},
              {0, 1, -1, -1.8400000000000001, 0}},
             {{4, 3, -1, 0.13100000000000001, 1.492}},
             {{0, 1, -1, 0.085000000000000006, 0},
              {5, 3, -1, -1.0009999999999999, -0.86299999999999999}},
             {{5, 0, -1, 1.6419999999999999, -1.4179999999999999},
              {5, 1, -1, 1.0069999999999999, -2.2280000000000002},
              {5, 2, -1, 0.47799999999999998, -1.7410000000000001},
              {5, 3, -1, 1.5840000000000001, 0.95799999999999996}},
         });
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// x3 is the minimax column of row 1 and row 0 is solved for x1 after the
// model: the start of the penalty column moves x3 to -1.9e7, which puts
// x1 at 1.3e8 and the objective, 0.635 (x1 + 1.526)^2 among others, at
// 1.1e16.
termmodel::TermModel setaside_penalty_model() {
  termmodel::TermModel s;
  s.lo = {0.10000000000000001, 0.58200000000000007, 0.30600000000000005, -1e30,
          -1.7210000000000001};
  s.up = {0.76800000000000002, 1e30, 1e30, 1.9710000000000001,
          -1.7210000000000001};
  s.x0 = {0.75900000000000001, 31191.172313688825, 4950518.5178748239,
          -607851.02438646299, -1.7210000000000001};
  s.row_type = {0, 2, 3};
  s.rhs = {4.694229, 3.7506399999999998, 0.0};
  termmodel::set_rows(s, {
                             {{0, 1, -1, 0.373, 0},
                              {0, 3, -1, 2.4710000000000001, 0},
                              {0, 4, -1, -1.792, 0}},
                             {{0, 2, -1, 2.157, 0},
                              {0, 2, -1, 2.5390000000000001, 0},
                              {0, 3, -1, 1.2010000000000001, 0},
                              {2, 4, 0, 1.375, 0}},
                             {{5, 0, -1, 0.63100000000000001, 1.363},
                              {5, 1, -1, 0.63500000000000001, -1.526},
                              {5, 2, -1, 0.71099999999999997, -0.183},
                              {5, 3, -1, 1.8939999999999999, 1.29},
                              {0, 4, -1, -0.89000000000000001, 0}},
                         });
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Row 4, 1.091 x0 + 1.933 x5^2 + ... = 12.53, with x5 started at 2.1e7:
// the first phase takes x0 to -1.2e13, where the objective, 1.944
// (x0 - 0.53)^2 among others, is 2.6e26.
termmodel::TermModel setaside_phase0_model() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          -5.4130000000000003,
          -2.7039999999999997,
          -1e30,
          -1e30,
          -2.2719999999999998,
          1.8,
          -3.7370000000000001,
          -0.62300000000000022};
  s.up = {5.8129999999999997,
          -1.9560000000000002,
          2.157,
          4.452,
          2.1440000000000001,
          1e30,
          2.3340000000000001,
          -1.0149999999999999,
          3.202};
  s.x0 = {-296373.29255168635,
          -2.9860000000000002,
          1.2410000000000001,
          0.188,
          -57105.020074427084,
          21222343.694176584,
          1.8340000000000001,
          -1.845,
          1.339};
  s.row_type = {0, 1, 1, 2, 0, 1, 0, 1, 3};
  s.rhs = {-5.4405539999999997, 11.717239999999999,  -1.5256656279999987,
           29.557345000000002,  12.530269071999999,  8.6727929999999986,
           3.9078911200000004,  -1.9974050000000001, 0.0};
  termmodel::set_rows(s,
                      {
                          {{0, 6, -1, -2.331, 0}},
                          {{0, 8, -1, 1.3009999999999999, 0},
                           {0, 8, -1, -2.1619999999999999, 0},
                           {0, 1, -1, -2.968, 0},
                           {0, 4, -1, -1.5600000000000001, 0},
                           {0, 8, -1, 2.9169999999999998, 0}},
                          {{5, 7, -1, -1.788, -0.079000000000000001},
                           {0, 8, -1, 2.8999999999999999, 0}},
                          {{0, 0, -1, 2.9830000000000001, 0},
                           {0, 3, -1, 2.1949999999999998, 0},
                           {0, 6, -1, 1.6040000000000001, 0},
                           {0, 5, -1, -1.712, 0},
                           {0, 6, -1, 2.258, 0}},
                          {{0, 7, -1, 1.2569999999999999, 0},
                           {0, 0, -1, 1.091, 0},
                           {0, 7, -1, -0.64800000000000002, 0},
                           {1, 5, -1, 1.9330000000000001, 0}},
                          {{0, 4, -1, 1.2769999999999999, 0},
                           {0, 7, -1, -2.9900000000000002, 0}},
                          {{0, 8, -1, 0.65900000000000003, 0},
                           {0, 2, -1, -0.44, 0},
                           {1, 1, -1, 0.495, 0}},
                          {{0, 8, -1, -0.311, 0},
                           {0, 6, -1, 0.36299999999999999, 0},
                           {0, 3, -1, -0.89100000000000001, 0}},
                          {{5, 0, -1, 1.944, 0.53000000000000003},
                           {5, 1, -1, 1.7090000000000001, -1.7350000000000001},
                           {0, 2, -1, -0.84099999999999997, 0},
                           {5, 3, -1, 0.94899999999999995, -2.6240000000000001},
                           {5, 4, -1, 0.94299999999999995, 1.115},
                           {5, 5, -1, 1.2490000000000001, -2.8660000000000001},
                           {5, 6, -1, 1.284, 2.036},
                           {5, 7, -1, 0.29199999999999998, 0.84899999999999998},
                           {0, 8, -1, 1.897, 0}},
                      });
  s.obj_row = 8;
  s.opt_dir = -1;
  return s;
}

// Row 1, 2.829 x10^2 + 1.328 exp(0.119 x4) + ... >= 6.75, with x4 started
// at 131: a first-phase step takes x4 to 288.9, where the row reads 1.13e15.
// Its slack, bounded at the limit, keeps the residual finite, but the next
// pass sets that slack aside and no step, however short, brought the row
// back below the limit.
termmodel::TermModel row_past_limit_phase0_model() {
  termmodel::TermModel s;
  s.lo = {-2.6150000000000002, 0.10000000000000001, -5.923, -1e+30, 1.3049999999999999, -3.2250000000000001, -1e+30, -1e+30, -1e+30, -1e+30, -1e+30};
  s.up = {1e+30, 4.4430000000000005, -2.0760000000000001, -0.53800000000000026, 1e+30, 1e+30, -1.52, -0.086999999999999966, 3.0449999999999999, -2.1680000000000001, 5.609};
  s.x0 = {160.62731369977649, 2.5129999999999999, -3.9359999999999999, -3.2450000000000001, 130.96862843932846, -3.2250000000000001, -4.9980000000000002, -839.32463878097258, 0.81899999999999995, -841.84591901289127, -264.10142545243991};
  s.row_type = {1, 1, 0, 2, 0, 2, 1, 1, 0, 1, 3};
  s.rhs = {-10.09193, 6.7504743905097317, 3.181626264000001, 9.5870800000000003, -22.418656845265001, 7.2832448235939991, -23.005238586999994, 2.2761964999999993, 9.9299832960000014, -3.2888689581553301, 0.0};
  s.tstart = {0, 1, 5, 9, 13, 18, 23, 28, 32, 34, 36, 47};
  s.terms = {{0, 9, -1, 2.387, 0},
             {1, 10, -1, 2.8290000000000002, 0},
             {3, 4, -1, 1.3280000000000001, 0.11899999999999999},
             {0, 6, -1, 0.47999999999999998, 0},
             {0, 8, -1, -0.255, 0},
             {0, 10, -1, -2.0049999999999999, 0},
             {0, 8, -1, 2.6160000000000001, 0},
             {2, 0, 3, 1.714, 0},
             {0, 10, -1, -2.5619999999999998, 0},
             {0, 10, -1, 1.272, 0},
             {5, 5, -1, 2.9399999999999999, -1.7450000000000001},
             {0, 10, -1, 2.2490000000000001, 0},
             {0, 8, -1, -1.371, 0},
             {1, 6, -1, 0.93000000000000005, 0},
             {0, 1, -1, 1.292, 0},
             {6, 5, -1, 1.0740000000000001, 0},
             {6, 10, -1, 1.8149999999999999, 0},
             {0, 9, -1, 2.3839999999999999, 0},
             {6, 10, -1, -0.47399999999999998, 0},
             {0, 4, -1, 1.726, 0},
             {0, 8, -1, 0.93700000000000006, 0},
             {0, 9, -1, -0.70999999999999996, 0},
             {0, 4, -1, 1.595, 0},
             {0, 8, -1, 0.97899999999999998, 0},
             {0, 9, -1, -1.847, 0},
             {5, 6, -1, -1.393, 1.351},
             {2, 6, 4, -2.2770000000000001, 0},
             {0, 8, -1, -2.7810000000000001, 0},
             {1, 1, -1, 1.8049999999999999, 0},
             {0, 6, -1, -0.73899999999999999, 0},
             {0, 7, -1, -1.113, 0},
             {0, 10, -1, -2.8599999999999999, 0},
             {0, 10, -1, -0.70199999999999996, 0},
             {5, 9, -1, 0.51600000000000001, 1.244},
             {4, 3, -1, -1.7290000000000001, 1.05},
             {4, 8, -1, -0.72499999999999998, 0.23000000000000001},
             {5, 0, -1, 0.38500000000000001, -2.992},
             {5, 1, -1, 1.1000000000000001, 1.3600000000000001},
             {5, 2, -1, 1.7030000000000001, 2.496},
             {5, 3, -1, 0.88700000000000001, 0.89800000000000002},
             {5, 4, -1, 1.966, -0.497},
             {5, 5, -1, 1.262, 2.6259999999999999},
             {5, 6, -1, 1.7190000000000001, 0.34699999999999998},
             {5, 7, -1, 1.96, -0.81899999999999995},
             {5, 8, -1, 0.219, 1.212},
             {5, 9, -1, 1.637, -0.65200000000000002},
             {5, 10, -1, 1.3069999999999999, 1.6479999999999999}};
  s.obj_row = 10;
  s.opt_dir = -1;
  return s;
}

// A one-column row -0.906 x4^3 >= 1.577 started at x4 = 0.249, where the
// derivative is small: the presolve's first Newton trial for x4 lies near
// -1.6e5, where the row passes the value limit. The trial is the presolve's
// own and is retried closer to the start.
termmodel::TermModel newton_trial_model() {
  termmodel::TermModel s;
  s.lo = {0.10000000000000001, 0.10000000000000001, 0.10000000000000001, -1e+30, -1e+30, 2.7839999999999998};
  s.up = {1.5149999999999999, 1e+30, 5.2170000000000005, -2.7109999999999999, 1.9120000000000001, 2.7839999999999998};
  s.x0 = {1.5149999999999999, 1.9490000000000001, 1.0409999999999999, -4.0190000000000001, 0.249, 2.7839999999999998};
  s.row_type = {1, 0, 1, 1, 3};
  s.rhs = {1.5773391388620004, -44.407701033862423, 0.75625505411991312, -5.8968649999999991, 0.0};
  s.tstart = {0, 1, 6, 7, 10, 16};
  s.terms = {{6, 4, -1, -0.90600000000000003, 0},
             {0, 1, -1, -1.7430000000000001, 0},
             {0, 4, -1, -1.8220000000000001, 0},
             {4, 5, -1, -1.204, 1.3280000000000001},
             {5, 3, -1, -2.7320000000000002, 0.72799999999999998},
             {3, 3, -1, 1.4450000000000001, 0.27800000000000002},
             {4, 2, -1, 0.77700000000000002, 0.80000000000000004},
             {0, 4, -1, -2.5579999999999998, 0},
             {0, 1, -1, -0.97499999999999998, 0},
             {0, 3, -1, 2.141, 0},
             {5, 0, -1, -1.8700000000000001, 0.67300000000000004},
             {5, 1, -1, -1.3540000000000001, 1.5389999999999999},
             {5, 2, -1, -1.788, 1.484},
             {5, 3, -1, -0.63600000000000001, -1.0389999999999999},
             {5, 4, -1, -0.97499999999999998, 2.9159999999999999},
             {5, 5, -1, -0.78900000000000003, 1.702}};
  s.obj_row = 4;
  s.opt_dir = 1;
  return s;
}

// Row 0, -0.786 (x0 - 0.447)^2 = -0.922, has the roots 1.530 and -0.636.
// Solved from its start 0.565 it gives 1.530, where row 1, 2.297 x2 +
// 0.638 x0 - 1.919 log(x1) + 0.686 x1 <= -3.014, holds for no x1: the
// model is feasible at -0.636 only. The search of x1 from its lower bound
// upwards excludes every value up to within 1 % of x1's infinite upper
// bound, and the last piece, up to that bound, has an unbounded range.
// Given the lower bound 9.9e14 there, x1 moved onto it, where the
// objective, 1.284 (x1 + 0.663)^2 among others, is 1.3e30.
termmodel::TermModel search_to_infinity_model() {
  termmodel::TermModel s;
  s.lo = {-2, 2.443, -1.328};
  s.up = {3, 1e30, 1e30};
  s.x0 = {0.565, 2.443, -0.449};
  s.row_type = {0, 2, 3};
  s.rhs = {-0.92189075399999998, -3.0143882143768832, 0.0};
  termmodel::set_rows(s, {{{5, 0, -1, -0.786, 0.447}},
                          {{0, 2, -1, 2.297, 0},
                           {0, 0, -1, 0.638, 0},
                           {7, 1, -1, -1.919, 0},
                           {0, 1, -1, 0.686, 0}},
                          {{5, 1, -1, 1.284, -0.663},
                           {5, 2, -1, 1.793, -2.316},
                           {0, 0, -1, -0.173, 0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// The same from the other side: with x0 at 1.530, row 1, 2.297 x2 +
// 0.638 x0 + 0.1 x1^2 + 0.686 x1 <= -4.1, holds for no x1 <= -2.443 (the
// terms in x1 are at least -1.176), and the search of x1 from its upper
// bound downwards ends within 1 % of its infinite lower bound; the
// objective holds 1.284 (x1 - 0.663)^2.
termmodel::TermModel search_to_minus_infinity_model() {
  termmodel::TermModel s;
  s.lo = {-2, -1e30, -1.328};
  s.up = {3, -2.443, 1e30};
  s.x0 = {0.565, -2.443, -0.449};
  s.row_type = {0, 2, 3};
  s.rhs = {-0.92189075399999998, -4.1, 0.0};
  termmodel::set_rows(s, {{{5, 0, -1, -0.786, 0.447}},
                          {{0, 2, -1, 2.297, 0},
                           {0, 0, -1, 0.638, 0},
                           {1, 1, -1, 0.1, 0},
                           {0, 1, -1, 0.686, 0}},
                          {{5, 1, -1, 1.284, 0.663},
                           {5, 2, -1, 1.793, -2.316},
                           {0, 0, -1, -0.173, 0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

// Row 1, 0.153 sin(x0 + 0.849) = 0.1225, is solved for x0 from its start
// -953.9 to the root -953.6. Row 2, -1.083 x0^3 + 1.851 x7 + ... = -3.61,
// is then left with x7 alone and solves it to -5.1e8, where the objective,
// 1.941 (x7 + 0.946)^2 among others, reads 5e17.
TermModel root_overflow_7166_model() {
  TermModel s;
  s.lo = {-1e30, 0.10000000000000001, -1e30, -0.432, -3.6899999999999999, 2.7669999999999999, 3.653, -1e30, 0.10000000000000001};
  s.up = {1.093, 3.4380000000000002, -0.35399999999999998, -0.432, 1e30, 1e30, 1e30, -0.59499999999999997, 3.6989999999999998};
  s.x0 = {-953.92274291452395, 2.238, -328.82716234220356, -0.432, 541.67975104996367, 3.2309999999999999, 523.29991414417623, -583.44189053600462, 2.2679999999999998};
  s.row_type = {1, 0, 0, 3};
  s.rhs = {-0.88202399999999992, 0.12246072478014726, -3.6127537196310007, 0};
  s.tstart = {0, 2, 3, 7, 16};
  s.terms = {{0, 0, -1, -1.3009999999999999, 0},
             {0, 6, -1, 0.42699999999999999, 0},
             {4, 0, -1, 0.153, 0.84899999999999998},
             {0, 3, -1, -0.45000000000000001, 0},
             {6, 0, -1, -1.083, 0},
             {0, 3, -1, 2.9900000000000002, 0},
             {0, 7, -1, 1.851, 0},
             {5, 0, -1, 1.905, 1.7030000000000001},
             {5, 1, -1, 0.91200000000000003, 0.27900000000000003},
             {5, 2, -1, 1.972, 0.442},
             {0, 3, -1, 0.19400000000000001, 0},
             {5, 4, -1, 1.4370000000000001, -0.313},
             {5, 5, -1, 0.60099999999999998, 0.99199999999999999},
             {5, 6, -1, 0.219, 1.4750000000000001},
             {5, 7, -1, 1.9410000000000001, -0.94599999999999995},
             {0, 8, -1, -0.042999999999999997, 0}};
  s.obj_row = 3;
  s.opt_dir = -1;
  return s;
}

// Row 5, 1.43 sin(x5 + 0.986) = 1.288, is solved for x5 from its start 393
// to the root 27.5 (with intervals). Row 3, 0.114 x5 - 0.09 log(x0) = 0.045,
// then holds only with x0 near 8.5e14, where the objective, -0.553 (x0 +
// 2.653)^2 among others, reads -4e29.
TermModel root_overflow_1026_model() {
  TermModel s;
  s.lo = {2.5619999999999998, -1.6060000000000001, 0.10000000000000001, -1e30, 3.9550000000000001, 0.10000000000000001, -0.5169999999999999, -3.8820000000000001, 1.421, -1.8270000000000002};
  s.up = {1e30, -0.90300000000000014, 5.6710000000000003, 2.0840000000000001, 1e30, 1e30, 2.5070000000000001, -3.8820000000000001, 1e30, 1e30};
  s.x0 = {328.55083368081768, -1.1539999999999999, 3.4569999999999999, -343.66331740976062, 5.7489999999999997, 392.92516658433692, 2.5070000000000001, -3.8820000000000001, 2.028, 955.26666405283572};
  s.row_type = {1, 1, 0, 0, 2, 0, 3};
  s.rhs = {2.0592949999999997, 7.5438839787300687, -4.157934, 0.045061061687291168, 0.77969599999999994, 1.2884292966377895, 0};
  s.tstart = {0, 2, 4, 5, 7, 11, 12, 22};
  s.terms = {{0, 3, -1, -0.93700000000000006, 0},
             {0, 8, -1, 1.98, 0},
             {0, 7, -1, -2.1560000000000001, 0},
             {7, 2, -1, 0.79700000000000004, 0},
             {0, 1, -1, 2.589, 0},
             {0, 5, -1, 0.114, 0},
             {7, 0, -1, -0.089999999999999997, 0},
             {0, 6, -1, 0.73699999999999999, 0},
             {0, 9, -1, 2.7530000000000001, 0},
             {0, 9, -1, 2.387, 0},
             {0, 9, -1, 1.829, 0},
             {4, 5, -1, 1.4299999999999999, 0.98599999999999999},
             {5, 0, -1, -0.55300000000000005, -2.653},
             {5, 1, -1, -1.8149999999999999, 1.6060000000000001},
             {5, 2, -1, -0.35399999999999998, 2.4710000000000001},
             {5, 3, -1, -0.79000000000000004, -0.96899999999999997},
             {5, 4, -1, -0.70599999999999996, 1.3660000000000001},
             {5, 5, -1, -1.446, -1.0269999999999999},
             {0, 6, -1, -0.40999999999999998, 0},
             {0, 7, -1, -1.855, 0},
             {5, 8, -1, -1.367, -1.1919999999999999},
             {5, 9, -1, -1.579, -1.4419999999999999}};
  s.obj_row = 6;
  s.opt_dir = 1;
  return s;
}

// A run as termmodel::TermRun, with exact intervals: every row answered,
// exact sine ranges and no widening (a derivative range of an exponential
// term ends at 0 on an infinite bound, which makes the term monotone).
struct OwnPointRun {
  OwnPointRun(const tvtest::HostSetting& hs, const termmodel::TermModel& s,
              bool prep, bool interval)
      : h(hs.conv, hs.base) {
    termmodel::load(h, s);
    if (interval) {
      termmodel::set_term_intervals(h.model, s, hs.base, true, 0.0);
      h.enable(tvtest::Cb::FDInterval);
    }
    if (!prep) h.set_options({{"DOPREP", 0.0, 0, 0}});
    TVIDEF_ThreadS(h.cv(), 1);
    rc = h.solve();
  }
  tvtest::TestHost h;
  int rc = 0;
};

struct OwnPointCase {
  const char* name;
  termmodel::TermModel (*model)();
  double shift;  // a second start: every column moved by this, into its box
};

const OwnPointCase kOwnPointCases[] = {
    {"redundant monotone row, corner at -inf", corner_model, 0.25},
    {"redundant one-column row, search end at -inf", search_end_model, 0.25},
    {"column only in post rows, bound far out", fixed_dual_model, -0.25},
    {"phase-1 point, objective past the limit", setaside_phase1_model, 0.25},
    {"pivot solved at a far start", setaside_pivot_model, -0.25},
    {"penalty start moves a column far out", setaside_penalty_model, 0.25},
    {"first-phase point far out", setaside_phase0_model, 0.25},
    {"first-phase step, row past the limit", row_past_limit_phase0_model, 0.25},
    {"one-column row, Newton trial past the limit", newton_trial_model, -0.25},
};

// Every case in every host setting, with and without the presolve and the
// interval evaluator, from the given start and from a start moved inside
// the box: the solver finishes (1) with a model status of 1 or 2 at a point
// that holds the model.
TEST(PresolveOwnPoints, RowsStayFiniteAtThePresolvesPoints) {
  for (const OwnPointCase& c : kOwnPointCases) {
    for (double shift : {0.0, c.shift}) {
      termmodel::TermModel s = c.model();
      for (size_t j = 0; j < s.x0.size(); ++j) {
        s.x0[j] += shift;
        s.x0[j] = std::min(std::max(s.x0[j], s.lo[j]), s.up[j]);
      }
      for (const tvtest::HostSetting& hs : kHostSettings) {
        for (bool prep : {true, false}) {
          for (bool interval : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + ", " + describe(hs) +
                         (prep ? ", presolve" : ", no presolve") +
                         (interval ? ", intervals" : "") + ", start shift " +
                         std::to_string(shift));
            OwnPointRun r(hs, s, prep, interval);
            EXPECT_EQ(r.rc, 0);
            if (r.h.statuses.size() != 1u || r.h.solutions.size() != 1u) {
              ADD_FAILURE() << r.h.statuses.size() << " statuses";
              continue;
            }
            const int ms = r.h.statuses[0].model_status;
            EXPECT_TRUE(ms == 1 || ms == 2) << ms;
            EXPECT_EQ(r.h.statuses[0].solver_status, 1);
            termmodel::expect_feasible(s, r.h.solutions[0]);
          }
        }
      }
    }
  }
}

// The root the presolve chose for row 0 leaves row 1 without a solution in
// x1, and the interval search of x1 runs up to x1's infinite bound: no
// value is left for x1, the verdict rests on the chosen root, and the
// presolve runs again without such roots. The runs ended "Function value
// overflow during preprocessing" (6/5) with x1 put next to the infinite
// bound. With the presolve each run now ends as the run without it: the
// first at an optimum that holds the model, the second where the solver
// itself stops locally infeasible, at the root 1.530 its own first moves
// took.
TEST(PresolveOwnPoints, SearchUpToAnInfiniteBoundLeavesNoValue) {
  const struct {
    const char* name;
    termmodel::TermModel (*model)();
    bool optimal;  // the run without the presolve ends 1 or 2
  } cases[] = {{"upwards to +inf", search_to_infinity_model, true},
               {"downwards to -inf", search_to_minus_infinity_model, false}};
  for (const auto& c : cases) {
    const termmodel::TermModel s = c.model();
    for (const tvtest::HostSetting& hs : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(hs));
      OwnPointRun on(hs, s, true, true), off(hs, s, false, true);
      EXPECT_EQ(on.rc, 0);
      ASSERT_EQ(on.h.statuses.size(), 1u);
      ASSERT_EQ(off.h.statuses.size(), 1u);
      ASSERT_EQ(on.h.solutions.size(), 1u);
      EXPECT_NE(tvtest::TestHost::joined(on.h.screen)
                    .find(" ** The verdict rests on a root chosen for a "
                          "one-variable equation:"),
                std::string::npos);
      EXPECT_EQ(on.h.statuses[0].model_status, off.h.statuses[0].model_status);
      EXPECT_EQ(on.h.statuses[0].solver_status, 1);
      EXPECT_EQ(off.h.statuses[0].solver_status, 1);
      if (c.optimal) {
        const int ms = on.h.statuses[0].model_status;
        EXPECT_TRUE(ms == 1 || ms == 2) << ms;
        termmodel::expect_feasible(s, on.h.solutions[0]);
      }
    }
  }
}

// A root the presolve chose for a one-column row from the start point
// leaves a later row to solve its column far out, and the objective passes
// the value limit there: the point is the presolve's, which runs again
// without such roots. The runs ended "Function value overflow during
// preprocessing" (6/5). Now the solver takes the model from the start:
// from there it stops in the basin of that same root (model status 5),
// and the delivered rows are finite.
TEST(PresolveOwnPoints, RowsPastTheLimitAfterAChosenRoot) {
  const struct {
    const char* name;
    termmodel::TermModel (*model)();
    bool interval;
  } cases[] = {{"solved column far out", root_overflow_7166_model, false},
               {"monotone root far out", root_overflow_1026_model, true}};
  for (const auto& c : cases) {
    const termmodel::TermModel s = c.model();
    for (const tvtest::HostSetting& hs : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(hs));
      OwnPointRun r(hs, s, true, c.interval);
      EXPECT_EQ(r.rc, 0);
      ASSERT_EQ(r.h.statuses.size(), 1u);
      ASSERT_EQ(r.h.solutions.size(), 1u);
      const std::string screen = tvtest::TestHost::joined(r.h.screen);
      EXPECT_NE(screen.find(" ** A row passes the value limit after a root "
                            "chosen for a one-variable equation:"),
                std::string::npos);
      EXPECT_EQ(screen.find("Function value overflow"), std::string::npos);
      const int ms = r.h.statuses[0].model_status;
      EXPECT_TRUE(ms == 1 || ms == 2 || ms == 5) << ms;
      EXPECT_EQ(r.h.statuses[0].solver_status, 1);
      const double* x = r.h.solutions[0].x.data();
      for (size_t i = 0; i < s.rhs.size(); ++i)
        EXPECT_LT(std::abs(termmodel::row_value(s, static_cast<int>(i), x,
                                                nullptr)),
                  1e15)
            << "row " << i;
    }
  }
}

}  // namespace
