// What a host is told when phase 1 ends on LPs with coefficients of 1e8 and
// more beside coefficients near 1: the row scaling leaves violations of
// about 1e-9 in scaled units that no reduced gradient above the phase-1
// tolerance removes, while in the host's units they are far below the row
// tolerance of the end checks. Such a feasible model is solved, with and
// without the presolve; a model whose rows cannot hold on their own terms
// still ends infeasible (model status 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "linear_models.h"
#include "talvex.h"

namespace phase1rowtol {
namespace {

using tvtest::Element;
using tvtest::linear_model;
using tvtest::Model;
using tvtest::TestHost;
using tvtest::Var;

constexpr double kInf = 1e30;

// x1 fixed at -2.9 with a coefficient of 2.5e8 and x3 in an equality row;
// row 1 (>= rhs1) is a sum of terms near 1; row 2 the objective.
Model fixed_large_term(int base, double rhs1, int type1) {
  return linear_model(
      base,
      {Var{-0.545, -0.46, -0.45}, Var{-2.9, -2.9, -2.9},
       Var{-1e14, -5.032, -2.335}, Var{-1e14, -0.892, -0.010000000000000231}},
      {{0, 1, 248885731.82823953 - 0.973 + 2.723},
       {0, 3, -0.243},
       {1, 3, -2.821},
       {1, 2, -1.247},
       {1, 0, 1.172},
       {2, 1, 1.169}},
      {0, type1, 3}, {-721768626.84909868, rhs1, 0.0});
}

// A singleton row of 1.3e8 that fixes x0 and a row of 7.3e8 that bounds
// x1 at its lower bound beside an equality with a term of 4.2e8 on x1 and
// terms near 1; row 3 the objective (maximised).
Model bounded_large_terms(int base) {
  return linear_model(
      base,
      {Var{-kInf, 2.0089999999999999, 2.7210000000000001},
       Var{0.91900000000000004, 1.661, kInf},
       Var{-7.4640000000000004, -3.6739999999999999, -2.3140000000000001},
       Var{-kInf, 0.63500000000000001, 4.3250000000000002}},
      {{0, 0, 134028560.60108505},
       {1, 2, 2.996 + 2.2789999999999999},
       {1, 1, 420181083.41147619},
       {1, 3, 2.3370000000000002},
       {2, 1, 727119025.06347299},
       {3, 2, -0.86899999999999999}},
      {0, 0, 2, 3},
      {364691713.39555246, 386146398.57674164, 668222384.9323318, 0.0});
}

struct Case {
  const char* name;
  Model (*model)(int base);
  int objective_row, direction;
  bool presolve;
  bool feasible;
};

Model fixed_large_term_feasible(int base) {
  return fixed_large_term(base, 10.234911, 1);
}
// Row 1 as x0, x2, x3 make it at least 2.3 (each at its bound): <= 0 cannot
// hold, whatever the equality row lets x3 do.
Model fixed_large_term_infeasible(int base) {
  return fixed_large_term(base, 0.0, 2);
}

const Case kCases[] = {
    {"FixedLargeTermWithoutPresolve", fixed_large_term_feasible, 2, -1, false,
     true},
    {"BoundedLargeTermsWithPresolve", bounded_large_terms, 3, 1, true, true},
    {"InfeasibleWithoutPresolve", fixed_large_term_infeasible, 2, -1, false,
     false},
    {"InfeasibleWithPresolve", fixed_large_term_infeasible, 2, -1, true, false},
};

// Largest violation of bounds and rows at x, each relative to the largest
// of the row's right-hand side and its terms at x (bounds: to 1 and the
// bound).
double violation(const Model& m, int base, const std::vector<double>& x) {
  double worst = 0.0;
  for (int j = 0; j < m.num_var; ++j) {
    const size_t u = static_cast<size_t>(j);
    worst = std::max(worst,
                     (m.lower[u] - x[u]) / std::max(1.0, std::abs(m.lower[u])));
    worst = std::max(worst,
                     (x[u] - m.upper[u]) / std::max(1.0, std::abs(m.upper[u])));
  }
  std::vector<double> act(static_cast<size_t>(m.num_con), 0.0),
      size(act.size(), 0.0);
  for (int j = 0; j < m.num_var; ++j)
    for (int p = m.col_start[static_cast<size_t>(j)] - base;
         p < m.col_start[static_cast<size_t>(j) + 1] - base; ++p) {
      const size_t r =
          static_cast<size_t>(m.row_index[static_cast<size_t>(p)] - base);
      const double t =
          m.value[static_cast<size_t>(p)] * x[static_cast<size_t>(j)];
      act[r] += t;
      size[r] = std::max(size[r], std::abs(t));
    }
  for (size_t r = 0; r < act.size(); ++r) {
    const double s = std::max({1.0, std::abs(m.rhs[r]), size[r]});
    const double d = act[r] - m.rhs[r];
    if (m.row_type[r] == 0) worst = std::max(worst, std::abs(d) / s);
    if (m.row_type[r] == 1) worst = std::max(worst, -d / s);
    if (m.row_type[r] == 2) worst = std::max(worst, d / s);
  }
  return worst;
}

TEST(Phase1RowToleranceApi, StatusFollowsTheRowsInTheHostsUnits) {
  for (const Case& c : kCases) {
    for (const tvtest::HostSetting& k : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(k));
      const Model m = c.model(k.base);
      TestHost h(k.conv, k.base);
      h.set_model(m);
      TVIDEF_ObjCon(h.cv(), k.base + c.objective_row);
      TVIDEF_OptDir(h.cv(), c.direction);
      h.set_options({{"DOPREP", 0.0, 0, c.presolve ? 1 : 0}});
      EXPECT_EQ(h.solve(), 0);
      ASSERT_FALSE(h.statuses.empty());
      ASSERT_FALSE(h.solutions.empty());
      if (!c.feasible) {
        EXPECT_EQ(h.statuses.back().model_status, 4);
        continue;
      }
      EXPECT_EQ(h.statuses.back().model_status, 1);
      EXPECT_EQ(h.statuses.back().solver_status, 1);
      // The end checks accept a row violated by at most
      // max(1000 TOL_FEAS_MIN, TOL_FEAS_MAX) = 4e-7 times its size; the
      // points delivered here are within 1e-9 of it.
      EXPECT_LE(violation(m, k.base, h.solutions.back().x), 1e-9);
    }
  }
}

// x2 in a range 1e-9 wide and the rows 2.492 x2 >= a and <= a + 1e-9 that
// hold on a range of their own 4e-10 wide; row 3 the objective. x2 is taken
// as fixed at its start (its range is within TOL_FIXED of its size), where
// row 1 is 1e-9 off in scaled units: phase 1 ends there on the rows'
// tolerance, and the tightening of phase 2 cannot bring the row closer.
Model twin_rows(int base) {
  return linear_model(
      base,
      {Var{-kInf, 1.8979999999999999, 5.0629999999999997},
       Var{1.444, 2.7789999999999999, kInf},
       Var{-3.0870000009762801, -3.0870000009762801, -3.0869999999762801},
       Var{3.8180000000000001, 5.4279999999999999, 7.4199999999999999}},
      {{0, 1, -0.38600000000000001},
       {0, 3, 0.73799999999999999},
       {1, 2, 2.492},
       {2, 2, 2.492},
       {3, 0, 1.0}},
      {2, 1, 2, 3}, {2.2603, -7.6928040000046778, -7.6928039990046777, 0.0});
}

// The tightening of phase 2 loses the point once and phase 0 finds it
// again; the second time the tightening takes the residuals that phase 1
// accepted on the rows' tolerance as the accuracy of the point, and phase 2
// goes on: maximising x0 ends optimal at its bound, minimising it (free
// below) unbounded. It lost the point again, and the third phase-1 end
// ended either run with the best feasible point (model status 7, solver
// status 4).
TEST(Phase1RowToleranceApi, TighteningKeepsThePointPhase1Accepted) {
  for (const int direction : {1, -1}) {
    for (const tvtest::HostSetting& k : tvtest::kHostSettings) {
      SCOPED_TRACE(tvtest::describe(k) + " direction " +
                   std::to_string(direction));
      const Model m = twin_rows(k.base);
      TestHost h(k.conv, k.base);
      h.set_model(m);
      TVIDEF_ObjCon(h.cv(), k.base + 3);
      TVIDEF_OptDir(h.cv(), direction);
      TVIDEF_ItLim(h.cv(), 1000);
      h.set_options({{"DOPREP", 0.0, 0, 0}});
      EXPECT_EQ(h.solve(), 0);
      ASSERT_FALSE(h.statuses.empty());
      ASSERT_FALSE(h.solutions.empty());
      EXPECT_EQ(h.statuses.back().model_status, direction == 1 ? 1 : 3);
      EXPECT_EQ(h.statuses.back().solver_status, 1);
      EXPECT_LT(h.statuses.back().iterations, 100);
      EXPECT_LE(violation(m, k.base, h.solutions.back().x), 1e-9);
    }
  }
}

// Two random LPs with rows 1e-9 wide (pairs of opposite sense) and columns
// in ranges 1e-9 wide taken as fixed at their starts, which are bounds: the
// rows hold only to 2e-9 then. Without the presolve they ended model
// status 7 (solver status 4) after the tightening lost that point twice.
termmodel::TermModel twin_rows_fixed_columns_a() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          0.027000000000000024,
          -1.768,
          -1e30,
          -1e30,
          -1e30,
          3.5899999994504244,
          -4.083,
          -3.9020000007820688,
          1.5729999990886285,
          -1e30,
          -7.558};
  s.up = {3.087,
          1.718,
          -1.583,
          5.63,
          -2.706,
          -0.638,
          3.5900000004504244,
          -1.396,
          -3.9019999997820687,
          1.5730000000886286,
          0.897,
          1e30};
  s.x0 = {2.296,
          0.643,
          -1.666,
          5.116,
          -2.854,
          -1.368,
          3.5899999994504244,
          -3.389,
          -3.9020000007820688,
          1.573,
          0.569,
          -3.809};
  s.row_type = {2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 1, 1, 3};
  s.rhs = {2.030989,
           -4.791768,
           8.955790000000002,
           -2.4506040000000002,
           24.460554000000002,
           -8.529477,
           -1.5231059997629113,
           -0.7367560000000003,
           -3.2860510000000005,
           -1.6935659994253016,
           -1.5231060007629114,
           -1.6935660004253017,
           0.0};
  termmodel::set_rows(s, {{{0, 2, -1, -1.283, 0.0}},
                          {{0, 1, -1, -2.722, 0.0}, {0, 11, -1, 0.93, 0.0}},
                          {{0, 3, -1, 1.231, 0.0},
                           {0, 3, -1, 2.636, 0.0},
                           {0, 5, -1, -2.93, 0.0},
                           {0, 8, -1, 1.623, 0.0},
                           {0, 1, -1, 1.0, 0.0}},
                          {{0, 10, -1, -2.732, 0.0}},
                          {{0, 8, -1, -1.877, 0.0},
                           {0, 2, -1, 0.226, 0.0},
                           {0, 6, -1, 2.702, 0.0},
                           {0, 2, -1, -1.587, 0.0},
                           {0, 0, -1, 1.711, 0.0}},
                          {{0, 5, -1, -0.46, 0.0},
                           {0, 9, -1, -1.521, 0.0},
                           {0, 3, -1, -1.898, 0.0}},
                          {{0, 10, -1, -1.698, 0.0}},
                          {{0, 6, -1, 0.572, 0.0}, {0, 10, -1, -2.988, 0.0}},
                          {{0, 7, -1, 0.2, 0.0},
                           {0, 2, -1, -1.6, 0.0},
                           {0, 8, -1, 2.846, 0.0},
                           {0, 0, -1, -0.737, 0.0},
                           {0, 6, -1, 2.184, 0.0}},
                          {{0, 0, -1, -2.086, 0.0},
                           {0, 3, -1, -0.783, 0.0},
                           {0, 4, -1, -1.8, 0.0},
                           {0, 7, -1, -1.62, 0.0}},
                          {{0, 10, -1, -1.698, 0.0}},
                          {{0, 0, -1, -2.086, 0.0},
                           {0, 3, -1, -0.783, 0.0},
                           {0, 4, -1, -1.8, 0.0},
                           {0, 7, -1, -1.62, 0.0}},
                          {{0, 1, -1, 0.688, 0.0},
                           {0, 6, -1, 1.651, 0.0},
                           {0, 9, -1, 0.506, 0.0}}});
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}
termmodel::TermModel twin_rows_fixed_columns_b() {
  termmodel::TermModel s;
  s.lo = {
      3.216999999350855,   -0.5020000009486347, -1.215, -1.731, -1.673, -1e30,
      -3.2420000007056418, -1.9310000007038965};
  s.up = {3.217000000350855,
          -0.5019999999486348,
          1e30,
          2.0599999999999996,
          -0.911,
          2.055,
          -3.2419999997056417,
          -1.9309999997038965};
  s.x0 = {3.216999999350855,
          -0.502,
          3689.761742603761,
          -1.731,
          -1.582,
          0.568,
          -3.2419999997056417,
          -1.9309999997038965};
  s.row_type = {2, 1, 0, 0, 2, 0, 2, 2, 1, 3};
  s.rhs = {-1.262734,           -4.386172000859411,
           -1.3012449999999998, 4.947222,
           -0.3963840000000003, -6.126189,
           -8.551750999699196,  -4.386171999859411,
           -8.551751000699197,  0.0};
  termmodel::set_rows(s, {{{0, 5, -1, -0.45, 0.0},
                           {0, 4, -1, 1.655, 0.0},
                           {0, 2, -1, -0.499, 0.0},
                           {0, 1, -1, -1.023, 0.0}},
                          {{0, 4, -1, 2.92, 0.0}, {0, 1, -1, -0.994, 0.0}},
                          {{0, 4, -1, -0.884, 0.0},
                           {0, 4, -1, 0.285, 0.0},
                           {0, 0, -1, -0.716, 0.0}},
                          {{0, 7, -1, -2.562, 0.0}},
                          {{0, 4, -1, -1.538, 0.0}, {0, 6, -1, 1.349, 0.0}},
                          {{0, 1, -1, 2.337, 0.0}, {0, 7, -1, 2.565, 0.0}},
                          {{0, 0, -1, -2.983, 0.0},
                           {0, 1, -1, -2.696, 0.0},
                           {0, 0, -1, -1.12, 0.0},
                           {0, 0, -1, 1.024, 0.0}},
                          {{0, 4, -1, 2.92, 0.0}, {0, 1, -1, -0.994, 0.0}},
                          {{0, 0, -1, -2.983, 0.0},
                           {0, 1, -1, -2.696, 0.0},
                           {0, 0, -1, -1.12, 0.0},
                           {0, 0, -1, 1.024, 0.0}},
                          {{0, 0, -1, -1.986, 0.0},
                           {0, 3, -1, -0.666, 0.0},
                           {0, 4, -1, 1.108, 0.0},
                           {0, 7, -1, 0.694, 0.0}}});
  s.obj_row = 9;
  s.opt_dir = 1;
  return s;
}

// Rows 7 and 10 (and 6 and 9) are twins 1e-9 apart that the presolve joins
// into an equality at their midpoint; x10, in a range 1e-9 wide, is taken
// as fixed at its start, the lower end. Phase 1 then ends on row 7 violated
// by about 4.0e-10, just above the minimal tolerance and within the row
// tolerance: the slack test added the violation measured as a difference
// back to the bound and lost it by one unit of rounding, and the run ended
// infeasible (model status 4) with the presolve.
termmodel::TermModel fixed_end_twin_rows_lp() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          -1e30,
          -1e30,
          -1e30,
          -0.057000000701375168,
          -1.6860000008881513,
          -1e30,
          -3.997000000265897,
          1.710999999904395,
          -1e30,
          -2.5620000009169477,
          -1e30,
          -1e30,
          -1e30,
          0.32099999927376349};
  s.up = {7.0129999999999999,
          3.6750000000000003,
          4.5570000000000004,
          1.3740000000000001,
          -0.056999999701375169,
          -1.6859999998881512,
          0.997,
          -3.9969999992658969,
          1.7110000009043951,
          1.2290000000000001,
          -2.5619999999169476,
          -3.3180000000000001,
          0.629,
          2.8730000000000002,
          0.32100000027376352};
  s.x0 = {-91901143.11005123,  -12549.425383417887,   -27822.745309935348,
          -19912.61224839151,  -0.057000000701375168, -1.6860000008881513,
          -5929768.9927827287, -3.9969999992658969,   1.7110000000000001,
          -16889898.659143176, -2.5620000009169477,   -3.5739999999999998,
          -18466255.633877467, -562637.31377900112,   0.32100000027376352};
  s.row_type = {1, 0, 0, 0, 1, 0, 1, 1, 2, 2, 2, 3};
  s.rhs = {-1.8637869999999999, -12.577411000000001, -9.8356379999999994,
           -9.5546179999999996, 2.8955239991168202,  4.9298639999999994,
           -7.8382280006709948, -3.5642890008372046, 2.8955240001168203,
           -7.8382279996709947, -3.5642889998372045, 0.0};
  termmodel::set_rows(s, {{{0, 5, -1, 0.45900000000000002, 0.0},
                           {0, 7, -1, -0.67900000000000005, 0.0},
                           {0, 13, -1, 1.6759999999999999, 0.0},
                           {0, 11, -1, 1.216, 0.0}},
                          {{0, 8, -1, -2.855, 0.0},
                           {0, 5, -1, 1.4370000000000001, 0.0},
                           {0, 7, -1, 2.3740000000000001, 0.0},
                           {0, 9, -1, 1.4410000000000001, 0.0},
                           {0, 13, -1, -2.9340000000000002, 0.0},
                           {0, 2, -1, 1.7350000000000001, 0.0}},
                          {{0, 11, -1, 1.8600000000000001, 0.0},
                           {0, 3, -1, 1.0069999999999999, 0.0},
                           {0, 10, -1, 1.5780000000000001, 0.0},
                           {0, 12, -1, 1.3069999999999999, 0.0}},
                          {{0, 8, -1, -2.6120000000000001, 0.0},
                           {0, 4, -1, 2.484, 0.0},
                           {0, 5, -1, 2.8039999999999998, 0.0},
                           {0, 14, -1, -0.67400000000000004, 0.0}},
                          {{0, 9, -1, 2.3559999999999999, 0.0}},
                          {{0, 5, -1, -2.9239999999999999, 0.0}},
                          {{0, 14, -1, -1.385, 0.0},
                           {0, 1, -1, -2.3220000000000001, 0.0},
                           {0, 11, -1, 1, 0.0},
                           {0, 14, -1, -1.742, 0.0},
                           {0, 13, -1, -0.72499999999999998, 0.0}},
                          {{0, 6, -1, 0.88200000000000001, 0.0},
                           {0, 8, -1, -0.10299999999999999, 0.0},
                           {0, 4, -1, 1.288, 0.0},
                           {0, 10, -1, 1.637, 0.0}},
                          {{0, 9, -1, 2.3559999999999999, 0.0}},
                          {{0, 14, -1, -1.385, 0.0},
                           {0, 1, -1, -2.3220000000000001, 0.0},
                           {0, 11, -1, 1, 0.0},
                           {0, 14, -1, -1.742, 0.0},
                           {0, 13, -1, -0.72499999999999998, 0.0}},
                          {{0, 6, -1, 0.88200000000000001, 0.0},
                           {0, 8, -1, -0.10299999999999999, 0.0},
                           {0, 4, -1, 1.288, 0.0},
                           {0, 10, -1, 1.637, 0.0}},
                          {{0, 0, -1, 1, 0.0}}});
  s.obj_row = 11;
  s.opt_dir = 1;
  return s;
}

// Rows 1 and 3 are twins 1e-9 apart and x5 is taken as fixed at its lower
// end: the same end of phase 1 on the row tolerance, one unit of rounding
// short, ended model status 4 with the presolve.
termmodel::TermModel fixed_end_twin_rows_lp_b() {
  termmodel::TermModel s;
  s.lo = {-1e30,
          -0.13300000004055382,
          0.184,
          0.029999999999999999,
          1.4390000000000001,
          3.7699999996253868};
  s.up = {3.0800000000000001, -0.13299999904055382, 3.1340000000000003, 1e30,
          1.4390000000000001, 3.7700000006253869};
  s.x0 = {-44056.767478959904, -0.13300000004055382, 1.159,
          7602664.1094040945,  1.4390000000000001,   3.7699999996253868};
  s.row_type = {2, 2, 0, 1, 3};
  s.rhs = {-2.8123020000000003, 0.20194400010274968, 9.4739300000000028,
           0.20194399910274968, 0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 1.228, 0.0},
                           {0, 5, -1, -0.39300000000000002, 0.0},
                           {0, 0, -1, 0.55100000000000005, 0.0}},
                          {{0, 4, -1, -0.70599999999999996, 0.0},
                           {0, 3, -1, 0.55300000000000005, 0.0},
                           {0, 0, -1, -1.6060000000000001, 0.0}},
                          {{0, 4, -1, 0.748, 0.0},
                           {0, 5, -1, 2.1960000000000002, 0.0},
                           {0, 1, -1, 1.482, 0.0},
                           {0, 2, -1, 1.716, 0.0}},
                          {{0, 4, -1, -0.70599999999999996, 0.0},
                           {0, 3, -1, 0.55300000000000005, 0.0},
                           {0, 0, -1, -1.6060000000000001, 0.0}},
                          {{0, 4, -1, 0.64400000000000002, 0.0},
                           {0, 5, -1, -0.86399999999999999, 0.0}}});
  s.obj_row = 4;
  s.opt_dir = -1;
  return s;
}

// Solves s in host setting k, with or without the presolve, expects it
// optimal (model and solver status 1) at a point that holds, and returns
// the objective row's value there (NaN when no solution came back).
double solve_optimal(const tvtest::HostSetting& k,
                     const termmodel::TermModel& s, bool prep) {
  SCOPED_TRACE(tvtest::describe(k) + (prep ? ", presolve" : ""));
  termmodel::TermRun r(k, s, prep, false);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.h.statuses.size(), 1u);
  if (r.h.statuses.size() != 1u || r.h.solutions.size() != 1u) {
    ADD_FAILURE() << "no single status and solution";
    return std::nan("");
  }
  EXPECT_EQ(r.h.statuses[0].model_status, 1);
  EXPECT_EQ(r.h.statuses[0].solver_status, 1);
  termmodel::expect_point_holds(s, r.h.solutions[0]);
  return r.h.solutions[0].row_value[static_cast<size_t>(s.obj_row)];
}

TEST(Phase1RowToleranceApi, RandomLpsWithNarrowRangesEndOptimal) {
  for (termmodel::TermModel (*model)() :
       {twin_rows_fixed_columns_a, twin_rows_fixed_columns_b,
        fixed_end_twin_rows_lp, fixed_end_twin_rows_lp_b}) {
    const termmodel::TermModel s = model();
    for (const tvtest::HostSetting& k : tvtest::kHostSettings) {
      for (bool prep : {true, false}) solve_optimal(k, s, prep);
    }
  }
}

// Three more random LPs of that kind, where phase 2 starts from a point
// that keeps a residual of about 5e-10 (above the minimal tolerance, within
// the row tolerance) that no step removes. The first changed its basis to
// an optimal one, and every tightening then took the change back; in the
// other two every Newton restoration of the line search pushed a basic
// variable into its bound to reduce the objective error that residual
// carries, and no step was taken. All three ended model status 7 (solver
// status 4) without the presolve, at the optimum within 1e-9.
termmodel::TermModel cycling_tightening_lp() {
  termmodel::TermModel s;
  s.lo = {1.285,
          -5.731,
          -2.599000000323628,
          1.8139999992044524,
          -1e30,
          -1e30,
          0.28200000000000003,
          -1e30,
          -3.332,
          -1e30,
          -1.6990000006119765,
          -0.9410000000000003,
          -4.462,
          1.633,
          -1.915};
  s.up = {1e30,
          1e30,
          -2.598999999323628,
          1.8140000002044525,
          2.225,
          1.0970000000000002,
          1e30,
          -3.512,
          1e30,
          6.398,
          -1.6989999996119765,
          4.1579999999999995,
          1.758,
          1e30,
          1e30};
  s.x0 = {3.193,
          -3.385,
          -2.598999999323628,
          1.8139999992044524,
          -0.556,
          0.032,
          2.265,
          -4.817,
          0.074,
          1.255,
          -1.6989999996119765,
          2.643,
          0.259,
          1.741,
          -0.171};
  s.row_type = {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3};
  s.rhs = {-2.1561100000000004,
           2.5934100008846,
           1.6375739999999999,
           14.989003000000004,
           4.041205,
           2.981903,
           -14.14802,
           6.495026000000001,
           1.0474749999999995,
           12.397649,
           2.754833,
           2.5934099998846,
           0.0};
  termmodel::set_rows(
      s,
      {{{0, 2, -1, -0.339, 0.0},
        {0, 2, -1, 1.354, 0.0},
        {0, 0, -1, 0.375, 0.0}},
       {{0, 5, -1, 0.339, 0.0},
        {0, 7, -1, -0.591, 0.0},
        {0, 6, -1, 1.689, 0.0},
        {0, 8, -1, 1.965, 0.0}},
       {{0, 3, -1, -1.005, 0.0},
        {0, 5, -1, 0.464, 0.0},
        {0, 9, -1, 1.766, 0.0}},
       {{0, 2, -1, -2.483, 0.0},
        {0, 2, -1, -2.696, 0.0},
        {0, 2, -1, -1.803, 0.0},
        {0, 10, -1, -0.055, 0.0},
        {0, 5, -1, 2.17, 0.0}},
       {{0, 6, -1, 1.957, 0.0}},
       {{0, 3, -1, 0.383, 0.0},
        {0, 12, -1, 1.149, 0.0},
        {0, 3, -1, 1.886, 0.0}},
       {{0, 1, -1, 1.397, 0.0}, {0, 7, -1, 2.748, 0.0}, {0, 4, -1, 1.597, 0.0}},
       {{0, 5, -1, 2.435, 0.0}, {0, 7, -1, -2.888, 0.0}},
       {{0, 12, -1, -1.712, 0.0},
        {0, 0, -1, -0.214, 0.0},
        {0, 14, -1, -1.294, 0.0},
        {0, 8, -1, -0.645, 0.0},
        {0, 8, -1, 0.24, 0.0}},
       {{0, 0, -1, -1.435, 0.0},
        {0, 6, -1, 2.404, 0.0},
        {0, 10, -1, -1.449, 0.0},
        {0, 9, -1, 2.065, 0.0},
        {0, 2, -1, -0.377, 0.0}},
       {{0, 14, -1, 2.304, 0.0},
        {0, 6, -1, 0.156, 0.0},
        {0, 1, -1, -0.78, 0.0},
        {0, 10, -1, 0.278, 0.0},
        {0, 0, -1, -2.516, 0.0},
        {0, 13, -1, 1.071, 0.0}},
       {{0, 5, -1, 0.339, 0.0},
        {0, 7, -1, -0.591, 0.0},
        {0, 6, -1, 1.689, 0.0},
        {0, 8, -1, 1.965, 0.0}},
       {{0, 10, -1, -0.852, 0.0},
        {0, 11, -1, -0.68, 0.0},
        {0, 12, -1, -1.901, 0.0}}});
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}
termmodel::TermModel stalled_search_lp_a() {
  termmodel::TermModel s;
  s.lo = {-0.03600000047428286,
          -3.954,
          -1.396,
          2.276,
          -2.2070000006558583,
          -1e30,
          -4.859,
          -2.51700000023845,
          -1e30,
          -1e30,
          -2.519,
          -0.172,
          -0.8800000005569364,
          -2.556,
          -0.6370000008739141};
  s.up = {-0.03599999947428286,
          -3.954,
          1e30,
          1e30,
          -2.2069999996558582,
          -1.8560000000000003,
          -3.829,
          -2.51699999923845,
          2.73,
          0.4860000000000002,
          0.16699999999999982,
          1e30,
          -0.8799999995569364,
          -2.556,
          -0.6369999998739141};
  s.x0 = {-0.03600000047428286,
          -3.954,
          -0.629,
          3.112,
          -2.2070000006558583,
          -2.329,
          -4.244,
          -2.51699999923845,
          -0.597,
          -4.319,
          -2.519,
          -0.147,
          -0.8799999995569364,
          -2.556,
          -0.6369999998739141};
  s.row_type = {1, 0, 0, 0, 0, 1, 2, 0, 1, 1, 1, 0, 0, 2, 2, 2, 3};
  s.rhs = {4.0793219995917305,
           -6.994348999999999,
           1.8638620000000001,
           -1.834244,
           -5.381346,
           13.825974000000002,
           8.349359,
           10.201002,
           10.602500999266438,
           -1.0178400000679888,
           -7.001449,
           -2.0703009999999997,
           -6.185638999999999,
           4.079322000591731,
           10.602501000266438,
           -1.0178399990679887,
           0.0};
  termmodel::set_rows(s, {{{0, 3, -1, 2.099, 0.0},
                           {0, 0, -1, 2.368, 0.0},
                           {0, 12, -1, -2.511, 0.0},
                           {0, 14, -1, 2.938, 0.0},
                           {0, 8, -1, -1.874, 0.0}},
                          {{0, 5, -1, 0.374, 0.0},
                           {0, 7, -1, 2.775, 0.0},
                           {0, 13, -1, -0.337, 0.0}},
                          {{0, 14, -1, -2.926, 0.0}},
                          {{0, 7, -1, 0.517, 0.0},
                           {0, 6, -1, -0.426, 0.0},
                           {0, 4, -1, -0.776, 0.0},
                           {0, 10, -1, 1.539, 0.0}},
                          {{0, 7, -1, 2.138, 0.0}},
                          {{0, 2, -1, -2.648, 0.0},
                           {0, 13, -1, -2.77, 0.0},
                           {0, 1, -1, -0.799, 0.0}},
                          {{0, 1, -1, -0.261, 0.0},
                           {0, 9, -1, -0.987, 0.0},
                           {0, 5, -1, -0.382, 0.0},
                           {0, 8, -1, -0.191, 0.0},
                           {0, 5, -1, -1.73, 0.0}},
                          {{0, 10, -1, -2.914, 0.0},
                           {0, 0, -1, 0.759, 0.0},
                           {0, 5, -1, -1.24, 0.0}},
                          {{0, 6, -1, -2.769, 0.0}},
                          {{0, 6, -1, 2.16, 0.0}, {0, 3, -1, 2.4, 0.0}},
                          {{0, 3, -1, -1.758, 0.0},
                           {0, 14, -1, 1.153, 0.0},
                           {0, 0, -1, 0.295, 0.0},
                           {0, 14, -1, 0.516, 0.0}},
                          {{0, 11, -1, -1.433, 0.0},
                           {0, 12, -1, -2.441, 0.0},
                           {0, 9, -1, -0.507, 0.0},
                           {0, 4, -1, 2.641, 0.0}},
                          {{0, 5, -1, -1.94, 0.0},
                           {0, 5, -1, 2.542, 0.0},
                           {0, 10, -1, 1.899, 0.0}},
                          {{0, 3, -1, 2.099, 0.0},
                           {0, 0, -1, 2.368, 0.0},
                           {0, 12, -1, -2.511, 0.0},
                           {0, 14, -1, 2.938, 0.0},
                           {0, 8, -1, -1.874, 0.0}},
                          {{0, 6, -1, -2.769, 0.0}},
                          {{0, 6, -1, 2.16, 0.0}, {0, 3, -1, 2.4, 0.0}},
                          {{0, 1, -1, -0.293, 0.0},
                           {0, 10, -1, 1.432, 0.0},
                           {0, 12, -1, -0.618, 0.0},
                           {0, 13, -1, -0.06, 0.0}}});
  s.obj_row = 16;
  s.opt_dir = 1;
  return s;
}
termmodel::TermModel stalled_search_lp_b() {
  termmodel::TermModel s;
  s.lo = {-1.178,
          0.34199999999999997,
          1.011,
          -0.009999999999999898,
          2.168999999163792,
          0.6449999997592748,
          3.136,
          2.982999999724532,
          -3.75,
          2.4530000000000003};
  s.up = {0.435,
          3.515,
          1e30,
          0.808,
          2.169000000163792,
          0.6450000007592748,
          1e30,
          2.983000000724532,
          -0.649,
          1e30};
  s.x0 = {-0.166,
          2.611,
          1.533,
          0.152,
          2.168999999163792,
          0.6450000007592748,
          3.41,
          2.983000000724532,
          -1.218,
          2.964};
  s.row_type = {1, 2, 1, 2, 1, 0, 0, 2, 1, 3};
  s.rhs = {6.690319999270119,
           -9.194666999999999,
           10.068458000000001,
           7.684208000214414,
           11.428379,
           -5.189338,
           4.4471,
           6.690320000270119,
           7.684207999214414,
           0.0};
  termmodel::set_rows(s, {{{0, 9, -1, 1.838, 0.0}},
                          {{0, 0, -1, 1.613, 0.0},
                           {0, 7, -1, -1.416, 0.0},
                           {0, 9, -1, -2.387, 0.0},
                           {0, 1, -1, 0.411, 0.0},
                           {0, 9, -1, -0.202, 0.0},
                           {0, 2, -1, 1.113, 0.0}},
                          {{0, 8, -1, -0.906, 0.0},
                           {0, 9, -1, 2.92, 0.0},
                           {0, 7, -1, -0.512, 0.0},
                           {0, 5, -1, 2.248, 0.0}},
                          {{0, 7, -1, 2.576, 0.0}},
                          {{0, 6, -1, 1.168, 0.0},
                           {0, 7, -1, 1.387, 0.0},
                           {0, 3, -1, -0.186, 0.0},
                           {0, 4, -1, 1.742, 0.0}},
                          {{0, 0, -1, 0.129, 0.0},
                           {0, 6, -1, -1.987, 0.0},
                           {0, 1, -1, 1.137, 0.0}},
                          {{0, 3, -1, -0.57, 0.0},
                           {0, 0, -1, -2.356, 0.0},
                           {0, 7, -1, 2.102, 0.0},
                           {0, 5, -1, -1.064, 0.0},
                           {0, 1, -1, 0.402, 0.0}},
                          {{0, 9, -1, 1.838, 0.0}},
                          {{0, 7, -1, 2.576, 0.0}},
                          {{0, 1, -1, 1.673, 0.0},
                           {0, 3, -1, 1.369, 0.0},
                           {0, 5, -1, 1.057, 0.0}}});
  s.obj_row = 9;
  s.opt_dir = -1;
  return s;
}

// One more of that kind, from a start far out: phase 0 finds the point
// feasible without phase 1, so phase 1 never ends on the row tolerance;
// the tightening of phase 2 loses the point (a residual of 4.2e-10), phase
// 0 takes it back as it was, and so on until the iteration limit (model
// status 7, solver status 4, without the presolve).
termmodel::TermModel lost_point_found_again_lp() {
  termmodel::TermModel s;
  s.lo = {-3.038000000015276,
          -1e30,
          -1.7129999999999999,
          -3.901,
          1.515,
          -0.44800000073754753,
          -1e30,
          -1.3380000002097598,
          1.7819999994562532,
          3.129,
          0.829,
          3.246999999763213,
          -4.084,
          1.219,
          2.474999999283444};
  s.up = {-3.037999999015276,
          2.472,
          1e30,
          -3.901,
          3.643,
          -0.4479999997375475,
          2.301,
          -1.3379999992097598,
          1.7820000004562533,
          7.0,
          1e30,
          3.247000000763213,
          -1.517,
          1.219,
          2.475000000283444};
  s.x0 = {-3.037999999015276,
          -2030476.7636856104,
          5342639.8158867555,
          -3.901,
          1.946,
          -0.44800000073754753,
          -30853573.541770283,
          -1.3379999992097598,
          1.7819999994562532,
          4.907,
          1192.1741110223052,
          3.247000000763213,
          -1.517,
          1.219,
          2.474999999283444};
  s.row_type = {0, 0, 2, 1, 0, 2, 2, 0, 0, 0, 1, 1, 3};
  s.rhs = {-0.05598899999999982,
           -1.3437469999999985,
           0.2323080005274544,
           -2.3732379999999997,
           13.036448,
           -7.490705999999999,
           -3.936794999354089,
           2.121506000000001,
           -22.788435999999997,
           2.675109,
           0.2323079995274544,
           -3.9367950003540892,
           0.0};
  termmodel::set_rows(s, {{{0, 0, -1, 1.878, 0.0},
                           {0, 14, -1, -0.502, 0.0},
                           {0, 9, -1, 2.243, 0.0},
                           {0, 8, -1, -0.071, 0.0}},
                          {{0, 6, -1, 2.575, 0.0},
                           {0, 6, -1, 0.301, 0.0},
                           {0, 3, -1, 2.363, 0.0},
                           {0, 5, -1, -2.805, 0.0}},
                          {{0, 4, -1, 1.206, 0.0},
                           {0, 9, -1, -1.589, 0.0},
                           {0, 9, -1, -0.166, 0.0},
                           {0, 14, -1, 0.613, 0.0}},
                          {{0, 11, -1, -0.87, 0.0},
                           {0, 8, -1, -1.161, 0.0},
                           {0, 6, -1, 1.643, 0.0},
                           {0, 11, -1, 1.0, 0.0},
                           {0, 13, -1, -2.831, 0.0}},
                          {{0, 0, -1, -2.976, 0.0},
                           {0, 4, -1, 1.413, 0.0},
                           {0, 5, -1, 2.083, 0.0}},
                          {{0, 7, -1, 1.143, 0.0},
                           {0, 10, -1, -2.755, 0.0},
                           {0, 6, -1, -2.377, 0.0}},
                          {{0, 6, -1, -2.194, 0.0},
                           {0, 2, -1, 2.753, 0.0},
                           {0, 10, -1, -0.997, 0.0}},
                          {{0, 14, -1, -2.646, 0.0},
                           {0, 3, -1, -0.937, 0.0},
                           {0, 14, -1, 2.539, 0.0},
                           {0, 3, -1, 1.444, 0.0},
                           {0, 6, -1, 1.498, 0.0},
                           {0, 1, -1, 1.994, 0.0}},
                          {{0, 9, -1, -2.441, 0.0},
                           {0, 8, -1, -1.149, 0.0},
                           {0, 13, -1, -2.979, 0.0},
                           {0, 3, -1, 2.428, 0.0}},
                          {{0, 12, -1, -1.469, 0.0},
                           {0, 10, -1, 2.396, 0.0},
                           {0, 2, -1, -2.187, 0.0}},
                          {{0, 4, -1, 1.206, 0.0},
                           {0, 9, -1, -1.589, 0.0},
                           {0, 9, -1, -0.166, 0.0},
                           {0, 14, -1, 0.613, 0.0}},
                          {{0, 6, -1, -2.194, 0.0},
                           {0, 2, -1, 2.753, 0.0},
                           {0, 10, -1, -0.997, 0.0}},
                          {{0, 0, -1, -1.25, 0.0},
                           {0, 4, -1, -0.07, 0.0},
                           {0, 5, -1, 0.563, 0.0},
                           {0, 8, -1, 1.677, 0.0},
                           {0, 11, -1, 1.126, 0.0},
                           {0, 12, -1, 1.52, 0.0},
                           {0, 13, -1, -0.45, 0.0},
                           {0, 14, -1, 0.823, 0.0}}});
  s.obj_row = 12;
  s.opt_dir = -1;
  return s;
}

TEST(Phase1RowToleranceApi, ResidualAtRowToleranceDoesNotStallPhase2) {
  for (termmodel::TermModel (*model)() :
       {cycling_tightening_lp, stalled_search_lp_a, stalled_search_lp_b,
        lost_point_found_again_lp}) {
    const termmodel::TermModel s = model();
    for (const tvtest::HostSetting& k : tvtest::kHostSettings) {
      const double with = solve_optimal(k, s, true);
      const double without = solve_optimal(k, s, false);
      // Both runs reach the same optimum.
      EXPECT_NEAR(without, with, 1e-7 * std::max(1.0, std::fabs(with)))
          << tvtest::describe(k);
    }
  }
}

}  // namespace
}  // namespace phase1rowtol
