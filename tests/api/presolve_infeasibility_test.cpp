// Feasible models the presolve once called infeasible, seen by a host: a
// one-variable equation whose root lies away from the start, a row forced
// on a weak bound, a derived bound that lost its digits to cancellation,
// a converging chain forced on its own bounds, a monotone row forced on a
// corner that left it room, linear models forced on rows that had room,
// models whose rows cancel terms of ~1e9, a verdict that rested on a
// root the presolve chose for a one-variable row, and linear models with
// ranges 1e-9 wide whose verdicts rested on derived bounds or on two rows
// paired from a far start's residuals. Each
// solves to its optimum (or, where only the solve can tell, ends without
// the presolve's claim). Beside the corner with room, rows at their exact
// corner that the presolve must still force, whatever their size; and an
// infeasible model decided on a weak bound, whose rows are delivered with
// their values at the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Model;
using tvtest::TestHost;

using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

const char kPresolveClaim[] = "The Preprocessor has determined that the model";

bool infeas_claimed(const TestHost& h) {
  for (const std::string& l : h.screen)
    if (l.find(kPresolveClaim) != std::string::npos) return true;
  return false;
}

// Minimise row `obj_row` (from 0) and solve: no presolve claim, one status
// with `model_status`, one solution.
void infeas_solve_min(TestHost& h, int obj_row, int model_status) {
  TVIDEF_ObjCon(h.cv(), h.base() + obj_row);
  TVIDEF_OptDir(h.cv(), -1);
  EXPECT_EQ(h.solve(), 0);
  EXPECT_FALSE(infeas_claimed(h));
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, model_status);
  ASSERT_EQ(h.solutions.size(), 1u);
}

// Solve the term model loaded into h: no presolve claim, model status 2
// and a solution that holds every row and bound of the model.
void solve_locally_optimal(TestHost& h, const termmodel::TermModel& tm) {
  EXPECT_EQ(h.solve(), 0);
  EXPECT_FALSE(infeas_claimed(h));
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 2);
  ASSERT_EQ(h.solutions.size(), 1u);
  termmodel::expect_feasible(tm, h.solutions[0]);
}

// Column-wise elements of a model: (host row from 0, value, nonlinear).
struct InfElem {
  int row;
  double value;
  int nl;
};

Model infeas_model(int base, const std::vector<double>& lo,
                   const std::vector<double>& x0, const std::vector<double>& up,
                   const std::vector<int>& rt, const std::vector<double>& rhs,
                   const std::vector<std::vector<InfElem>>& cols) {
  Model m;
  m.num_var = static_cast<int>(lo.size());
  m.num_con = static_cast<int>(rt.size());
  m.lower = lo;
  m.initial = x0;
  m.upper = up;
  m.var_status.assign(lo.size(), 0);
  m.row_type = rt;
  m.rhs = rhs;
  m.row_status.assign(rt.size(), 0);
  m.col_start = {base};
  for (const auto& col : cols) {
    for (const InfElem& e : col) {
      m.row_index.push_back(base + e.row);
      m.value.push_back(e.value);
      m.nl_flag.push_back(e.nl);
    }
    m.col_start.push_back(base + m.num_nz());
  }
  return m;
}

// min x s.t. (x + 1)^2 = 4, x in [-4, 0.5], from 0.5: the root inside the
// box (-3) lies away from the start, the one the search from the start
// heads for (1) outside it. Without an interval evaluator the presolve
// cannot tell; it leaves the row to the solve instead of calling the model
// infeasible.
TEST(PresolveInfeasibility, OneVariableRootAwayFromTheStartIsNoProof) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    Model m = infeas_model(s.base, {-4.0}, {0.5}, {0.5}, {0, 3}, {4.0, 0.0},
                           {{{0, 0.0, 1}, {1, 1.0, 0}}});
    const int row0 = s.base;
    m.g = [row0](int row, const double* x) {
      return row == row0 ? (x[0] + 1.0) * (x[0] + 1.0) : 0.0;
    };
    m.jac = [row0](int row, const double* x, const int*, int, double* jac) {
      if (row == row0) jac[0] = 2.0 * (x[0] + 1.0);
    };
    h.set_model(m);
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    TVIDEF_OptDir(h.cv(), -1);
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(infeas_claimed(h));
    for (const tvtest::ErrMsgCall& e : h.errmsgs)
      EXPECT_EQ(e.text.find("Constraint infeasible"), std::string::npos)
          << e.text;
    for (const tvtest::TriOrdCall& t : h.triords)
      EXPECT_TRUE(t.type < 13 || t.type > 17) << "type " << t.type;
    ASSERT_EQ(h.statuses.size(), 1u);
    ASSERT_EQ(h.solutions.size(), 1u);
  }
}

// x3 = e^1.16 (row 0, 0.5 log x3 = 0.58), x1 = 5.9/3 (row 1), and row 2
// 1e10 x1 - 0.5 x2 - 7 x3 <= 1e10 * 5.9/3 - 21.26 with a slack of about 2
// at the optimum; min x1^2 + 0.5 x2^2 + x3^2 (row 3). The interval
// evaluator gives x3 weak bounds around its value, and the 1e10 term makes
// row 2's forcing tolerance 7.9: forcing it onto the weak bound of x3
// would leave row 0 unsolvable.
TEST(PresolveInfeasibility, RowIsNotForcedOnAWeakBound) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    Model m = infeas_model(s.base, {0.001, -0.134, 2.0}, {1.27, 1.0, 2.0},
                           {1e30, 2.465, 1e30}, {0, 0, 2, 3},
                           {0.58, 5.9, 1e10 * (5.9 / 3.0) - 21.26, 0.0},
                           {{{1, 3.0, 0}, {2, 1e10, 0}, {3, 0.0, 1}},
                            {{2, -0.5, 0}, {3, 0.0, 1}},
                            {{0, 0.0, 1}, {2, -7.0, 0}, {3, 0.0, 1}}});
    const int base = s.base;
    m.g = [base](int row, const double* x) {
      if (row == base) return 0.5 * std::log(x[2]);
      if (row == base + 3) return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2];
      return 0.0;
    };
    m.jac = [base](int row, const double* x, const int*, int, double* jac) {
      if (row == base) jac[2] = 0.5 / x[2];
      if (row == base + 3) {
        jac[0] = 2.0 * x[0];
        jac[1] = x[1];
        jac[2] = 2.0 * x[2];
      }
    };
    // The exact value range of row 0 (increasing in x3); the derivative
    // ranges keep the library's presets.
    m.interval = [base](int row, int mode, const double* lo, const double* hi,
                        const int*, int, double* g_lo, double* g_hi, double*,
                        double*) {
      if (row != base || mode != 1 || lo[2] <= 0.0) return;
      *g_lo = 0.5 * std::log(lo[2]);
      *g_hi = 0.5 * std::log(hi[2]);
    };
    h.set_model(m);
    h.enable(Cb::FDInterval);
    infeas_solve_min(h, 3, 2);
    if (HasFatalFailure()) return;
    // Tolerances: the solve's optimality tolerance on a well-scaled optimum.
    EXPECT_NEAR(h.solutions[0].x[0], 5.9 / 3.0, 1e-8);
    EXPECT_NEAR(h.solutions[0].x[1], 0.0, 1e-6);
    EXPECT_NEAR(h.solutions[0].x[2], std::exp(1.16), 1e-8);
  }
}

// A one-variable row the presolve's search from the start cannot solve
// stays in the model with its column where the host put it: left at the
// bound the search ran to, the solve ended infeasible (5/1) on a feasible
// model.
TEST(PresolveInfeasibility, UnsolvedOneVariableRowLeavesTheStart) {
  const termmodel::TermModel tm = termmodel::kept_row_start_model();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    termmodel::load(h, tm);
    solve_locally_optimal(h, tm);
  }
}

// Row 18 of the model holds x8 alone and has two roots within x8's bounds,
// of which only 0.8147 leaves the model feasible. Solved from the start
// point the presolve took 0.8295, and a later row then had no solution
// within the bounds derived from it: model status 5 after 0 iterations,
// from every start of x8. A root chosen from a start point proves nothing;
// the run ends locally optimal at a point that holds every row.
TEST(PresolveInfeasibility, RootChosenFromTheStartIsNoProof) {
  for (const double x8 : {-2.9, 0.0, 0.8147, 0.83, 1.0991526143067212, 4.2}) {
    termmodel::TermModel tm = termmodel::two_root_row_model();
    tm.x0[8] = x8;
    for (const Setting& s : kHostSettings) {
      SCOPED_TRACE("x8 from " + std::to_string(x8) + ", " + describe(s));
      TestHost h(s.conv, s.base);
      termmodel::load(h, tm);
      termmodel::set_term_intervals(h.model, tm, s.base, true);
      h.enable(Cb::FDInterval);
      solve_locally_optimal(h, tm);
    }
  }
}

// x0^3 = 0 (row 0) and x0^3 + x1 = 5 (row 1), x0 in [-2, 2], x1 in [0, 1]:
// infeasible. Row 0 is flat at its root, so x0 gets weak bounds around 0,
// and row 1 has no solution within them: the presolve decides the model
// (model status 4). Every row value is the row at the delivered point; row
// 1 was delivered as its residual (-4.5 where the point gives 0.5).
TEST(PresolveInfeasibility, VerdictOnAWeakBoundDeliversRowValues) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    Model m = infeas_model(s.base, {-2.0, 0.0}, {1.0, 0.5}, {2.0, 1.0},
                           {0, 0, 3}, {0.0, 5.0, 0.0},
                           {{{0, 0.0, 1}, {1, 0.0, 1}},
                            {{1, 1.0, 0}, {2, 1.0, 0}}});
    const int base = s.base;
    m.g = [base](int row, const double* x) {
      return row == base + 2 ? 0.0 : x[0] * x[0] * x[0];
    };
    m.jac = [base](int row, const double* x, const int*, int, double* jac) {
      if (row != base + 2) jac[0] = 3.0 * x[0] * x[0];
    };
    m.interval = [base](int row, int mode, const double* lo, const double* hi,
                        const int*, int, double* g_lo, double* g_hi,
                        double* jac_lo, double* jac_hi) {
      if (row == base + 2) return;
      const double a = lo[0], b = hi[0];
      if ((mode & 1) != 0) {
        *g_lo = a * a * a;
        *g_hi = b * b * b;
      }
      if ((mode & 2) != 0) {
        jac_lo[0] = a <= 0.0 && b >= 0.0 ? 0.0 : 3.0 * std::min(a * a, b * b);
        jac_hi[0] = 3.0 * std::max(a * a, b * b);
      }
    };
    h.set_model(m);
    h.enable(Cb::FDInterval);
    TVIDEF_ObjCon(h.cv(), s.base + 2);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(infeas_claimed(h));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 4);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    const double x0 = sol.x[0], x1 = sol.x[1];
    const double rows[3] = {x0 * x0 * x0, x0 * x0 * x0 + x1, x1};
    // Rounding in sums of two terms of size at most 8.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(sol.row_value[i], rows[i], 1e-12) << "row " << i;
  }
}

// Row 0: -7 x0 - 7 x1 >= 22.080443503907436, row 1: exp(x0) =
// 0.025868010065880542, min x0^2 + x1^2 (row 2), x0 in [-1e14, 1e14], x1 in
// [0.5, 0.6]. x0's upper bound derived from row 0 subtracts two numbers of
// 7e14 whose spacing is 0.125: taken as exact it cuts off the only
// solution x0 = -3.6547482, x1 = 0.5.
TEST(PresolveInfeasibility, DerivedBoundAllowsForItsRoundingError) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    Model m =
        infeas_model(s.base, {-1e14, 0.5}, {-1.0, 0.55}, {1e14, 0.6}, {1, 0, 3},
                     {22.080443503907436, 0.025868010065880542, 0.0},
                     {{{0, -7.0, 0}, {1, 0.0, 1}, {2, 0.0, 1}},
                      {{0, -7.0, 0}, {2, 0.0, 1}}});
    const int base = s.base;
    m.g = [base](int row, const double* x) {
      if (row == base + 1) return std::exp(x[0]);
      if (row == base + 2) return x[0] * x[0] + x[1] * x[1];
      return 0.0;
    };
    m.jac = [base](int row, const double* x, const int*, int, double* jac) {
      if (row == base + 1) jac[0] = std::exp(x[0]);
      if (row == base + 2) {
        jac[0] = 2.0 * x[0];
        jac[1] = 2.0 * x[1];
      }
    };
    h.set_model(m);
    infeas_solve_min(h, 2, 2);
    if (HasFatalFailure()) return;
    // Tolerance: row 1 holds to 1e-8 relative at a slope of 0.026.
    EXPECT_NEAR(h.solutions[0].x[0], std::log(0.025868010065880542), 1e-6);
    EXPECT_NEAR(h.solutions[0].x[1], 0.5, 1e-9);
  }
}

// y_1 = f(x), y_{i+1} = f(y_i) with f(y) = 0.5 y + 0.3 sin y + 0.5
// (increasing, contracting), y_n + x >= 2, min (y_n - 2)^2 + 0.01 x^2,
// numbered backwards, the interval evaluator answering the chain rows. The
// chain's derived bounds converge on f's fixed point; a chain row forced
// there on the bounds of its own and the previous row would leave the
// chain over-determined. Optimum x = 0.40025, y_n = 1.59975.
TEST(PresolveInfeasibility, ConvergingChainIsNotForcedOnItsOwnBounds) {
  const int n = 200;
  auto f = [](double y) { return 0.5 * y + 0.3 * std::sin(y) + 0.5; };
  auto fp = [](double y) { return 0.5 + 0.3 * std::cos(y); };
  // Natural variable j (0 = x, i = y_i) is host column n - j; natural row
  // i (i = 0 .. n - 1 defines y_{i+1}, n is the coupling) is host row
  // n - i; the objective is host row n + 1.
  auto hcol = [n](int j) { return n - j; };
  auto hrow = [n](int i) { return i <= n ? n - i : i; };
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    std::vector<std::vector<InfElem>> cols(n + 1);
    for (int hc = 0; hc <= n; ++hc) {
      const int j = n - hc;
      std::vector<InfElem> col;
      if (j > 0) col.push_back({hrow(j - 1), 1.0, 0});
      if (j < n) col.push_back({hrow(j), 0.0, 1});
      if (j == 0 || j == n) {
        col.push_back({hrow(n), 1.0, 0});
        col.push_back({n + 1, 0.0, 1});
      }
      std::sort(col.begin(), col.end(), [](const InfElem& a, const InfElem& b) {
        return a.row < b.row;
      });
      cols[hc] = col;
    }
    std::vector<double> lo(n + 1, -100.0), x0(n + 1, 1.0), up(n + 1, 100.0);
    x0[hcol(0)] = 0.3;
    std::vector<int> rt(n + 2, 0);
    std::vector<double> rhs(n + 2, 0.0);
    rt[hrow(n)] = 1;
    rhs[hrow(n)] = 2.0;
    rt[n + 1] = 3;
    Model m = infeas_model(s.base, lo, x0, up, rt, rhs, cols);
    const int base = s.base;
    // Host row r = 1 .. n (from 0) defines y_{n-r+1}: it holds
    // -f(y_{n-r}), with y_0 = x; host row 0 is the coupling row.
    m.g = [=](int row, const double* x) {
      const int r = row - base;
      if (r == n + 1) {
        const double d = x[hcol(n)] - 2.0, c = x[hcol(0)];
        return d * d + 0.01 * c * c;
      }
      return r == 0 ? 0.0 : -f(x[hcol(n - r)]);
    };
    m.jac = [=](int row, const double* x, const int*, int, double* jac) {
      const int r = row - base;
      if (r == n + 1) {
        jac[hcol(n)] = 2.0 * (x[hcol(n)] - 2.0);
        jac[hcol(0)] = 0.02 * x[hcol(0)];
      } else if (r > 0) {
        jac[hcol(n - r)] = -fp(x[hcol(n - r)]);
      }
    };
    m.interval = [=](int row, int mode, const double* lo_, const double* hi_,
                     const int*, int, double* g_lo, double* g_hi,
                     double* jac_lo, double* jac_hi) {
      const int r = row - base;
      if (r == 0 || r > n) return;
      const int c = hcol(n - r);
      if (mode == 1) {
        *g_lo = -f(hi_[c]);
        *g_hi = -f(lo_[c]);
      } else {
        jac_lo[c] = -0.8;
        jac_hi[c] = -0.2;
      }
    };
    h.set_model(m);
    h.enable(Cb::FDInterval);
    h.enable(Cb::TriOrd);
    TVIDEF_ObjCon(h.cv(), s.base + n + 1);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    // No row was forced and no column fixed at a forcing bound.
    for (const tvtest::TriOrdCall& t : h.triords)
      EXPECT_TRUE(t.type < 8 || t.type > 12) << "type " << t.type;
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    ASSERT_EQ(h.solutions.size(), 1u);
    // Tolerance: the optimality tolerance at a well-conditioned optimum.
    EXPECT_NEAR(h.solutions[0].x[hcol(0)], 0.400251, 1e-5);
    EXPECT_NEAR(h.solutions[0].x[hcol(n)], 1.599749, 1e-5);
  }
}

// A monotone row whose low corner, on a converged derived bound, leaves it
// a room of 1e-9 (termmodel::monotone_corner_room_model): with an honest
// interval evaluator the presolve forced it there, and the rows solved and
// emptied after it were called inconsistent. It solves as without the
// presolve, to 2.925 with x10 at its lower bound.
TEST(PresolveInfeasibility, MonotoneCornerWithRoomIsNotForced) {
  const termmodel::TermModel tm = termmodel::monotone_corner_room_model();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    tvtest::Model m = termmodel::build(tm, s.base);
    termmodel::set_monotone_intervals(m, tm, s.base);
    h.set_model(m);
    h.enable(Cb::FDInterval);
    infeas_solve_min(h, tm.obj_row, 2);
    if (HasFatalFailure()) return;
    for (const tvtest::ErrMsgCall& e : h.errmsgs)
      EXPECT_EQ(e.text.find("Constraint is inconsistent"), std::string::npos)
          << e.text;
    termmodel::expect_feasible(tm, h.solutions[0]);
    termmodel::expect_duals_hold(tm, h.solutions[0]);
    // Tolerance: x10 sits at its bound; the rest is rounding.
    EXPECT_NEAR(h.statuses[0].objective, 2.925, 1e-9);
  }
}

// The other side of that window: rows K exp(a_i) + b_i <= K over a_i, b_i
// in [0, 1] from 0.5 (three blocks), min -sum (a_i + b_i). Each row's low
// corner a = b = 0 lies exactly at its bound and is the only feasible
// point, so the presolve forces every row there whatever K: its window is
// the corner's rounding error, relative to the row's size as the forcing
// tolerance is. Asked instead to place b to RTBNDT, the error of a row of
// 1e5 (about 1e-9) was too large: the rows stayed in the model and the
// solve ended 2 at an objective of -2.9e-9.
TEST(PresolveInfeasibility, MonotoneCornerWithinRoundingIsForcedAtAnyRowSize) {
  constexpr int kBlocks = 3;
  for (const double k : {1e3, 1e5, 1e8}) {
    termmodel::TermModel tm;
    tm.lo.assign(2 * kBlocks, 0.0);
    tm.up.assign(2 * kBlocks, 1.0);
    tm.x0.assign(2 * kBlocks, 0.5);
    tm.row_type.assign(kBlocks, 2);
    tm.row_type.push_back(3);
    tm.rhs.assign(kBlocks, k);
    tm.rhs.push_back(0.0);
    std::vector<std::vector<termmodel::Term>> rows, obj(1);
    for (int i = 0; i < kBlocks; ++i) {
      rows.push_back({{3, 2 * i, -1, k, 1.0}, {0, 2 * i + 1, -1, 1.0, 0.0}});
      obj[0].push_back({0, 2 * i, -1, -1.0, 0.0});
      obj[0].push_back({0, 2 * i + 1, -1, -1.0, 0.0});
    }
    rows.push_back(obj[0]);
    termmodel::set_rows(tm, rows);
    tm.obj_row = kBlocks;
    for (const Setting& s : kHostSettings) {
      SCOPED_TRACE(describe(s) + " K=" + std::to_string(k));
      TestHost h(s.conv, s.base);
      tvtest::Model m = termmodel::build(tm, s.base);
      termmodel::set_monotone_intervals(m, tm, s.base);
      h.set_model(m);
      h.enable(Cb::FDInterval);
      h.enable(Cb::TriOrd);
      infeas_solve_min(h, tm.obj_row, 1);
      if (HasFatalFailure()) return;
      int forced = 0;
      for (const tvtest::TriOrdCall& t : h.triords)
        forced += t.mode == 1 && t.type == 11 ? 1 : 0;
      EXPECT_EQ(forced, kBlocks);
      EXPECT_EQ(h.statuses[0].objective, 0.0);
      EXPECT_EQ(h.solutions[0].x, std::vector<double>(2 * kBlocks, 0.0));
    }
  }
}

// Two linear models reduced from random ones (a feasible point is known):
// the presolve forced a row whose limit left it a room of a few 1e-9, and
// the columns fixed at the limit's bounds left the rows they share off by
// more than the feasibility tolerances (the first then called row 3
// infeasible, the second left an over-determined rest the solve could not
// satisfy). Each term is a * x_j of host row i.
struct LinTerm {
  int row, col;
  double a;
};
struct LinCase {
  const char* name;
  std::vector<double> lo, up, x0;
  std::vector<int> rt;
  std::vector<double> rhs;
  std::vector<LinTerm> terms;
  int obj_row, obj_var;
  double optimum;
};

// The model of the terms (those of one row and column summed in order).
Model lin_model(int base, const std::vector<double>& lo,
                const std::vector<double>& x0, const std::vector<double>& up,
                const std::vector<int>& rt, const std::vector<double>& rhs,
                const std::vector<LinTerm>& terms) {
  const int nv = static_cast<int>(lo.size());
  const int nc = static_cast<int>(rt.size());
  std::vector<std::vector<InfElem>> cols(static_cast<size_t>(nv));
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nc; ++i) {
      double v = 0.0;
      bool in = false;
      for (const LinTerm& t : terms) {
        if (t.row == i && t.col == j) {
          v += t.a;
          in = true;
        }
      }
      if (in) cols[static_cast<size_t>(j)].push_back({i, v, 0});
    }
  }
  return infeas_model(base, lo, x0, up, rt, rhs, cols);
}

class PresolveLinearRoom : public ::testing::TestWithParam<LinCase> {};

TEST_P(PresolveLinearRoom, FeasibleLinearModelSolvesToItsOptimum) {
  const LinCase& c = GetParam();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(lin_model(s.base, c.lo, c.x0, c.up, c.rt, c.rhs, c.terms));
    if (c.obj_row >= 0) TVIDEF_ObjCon(h.cv(), s.base + c.obj_row);
    if (c.obj_var >= 0) TVIDEF_ObjVar(h.cv(), s.base + c.obj_var);
    TVIDEF_OptDir(h.cv(), -1);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(infeas_claimed(h));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    // Tolerance: an LP optimum of order 10 to the feasibility tolerance.
    EXPECT_NEAR(h.statuses[0].objective, c.optimum, 1e-7);
  }
}

const double kInf30 = 1e30;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PresolveLinearRoom,
    ::testing::Values(
        LinCase{"ForcedRowLeftRowThreeInfeasible",
                {-3.98, -0.773, -5.89, -6.11, -2.0058174811948293, -2.49, -1.65, -kInf30, 0.0, -kInf30},
                {-2.36076377987255, 3.142550989880103, -2.8798594131023343, 2.53, 3.82, -2.485740072525391, 3.6762236117049847, kInf30, kInf30, kInf30},
                {-2.36, 0.337, -3.28, -2.4, 1.63, -2.49, 3.68, -3.15, 4.75, 0.0},
                {0, 1, 0, 1, 0, 0, 1, 1},
                {4.716016291449049, -5.937219744336694, -1.3636179238650494, 0.4901761998514038, 10.27838842397421, 6.171398478592813, 1.1760078906738327, 17.216634919332886},
                {{0, 3, -1.2}, {0, 4, 0.284}, {0, 2, -1.48}, {0, 0, 1.27}, {0, 1, 1.1216180084165643}, {0, 8, 2.727628257683326},
                 {1, 8, -1.2251014363578527}, {1, 4, 2.96},
                 {2, 7, 1.24}, {2, 6, 0.781}, {2, 3, 1.21}, {2, 4, 1.79},
                 {3, 1, 1.397398794642031}, {3, 0, 1.85}, {3, 3, -0.885}, {3, 7, -0.863},
                 {4, 0, 2.5984560234788536}, {4, 6, 1.03}, {4, 1, 2.8857522628920975}, {4, 7, 0.284}, {4, 4, -1.79},
                 {5, 7, 2.1762320168041653}, {5, 2, -2.31}, {5, 8, -0.422}, {5, 3, 0.5544717851322167},
                 {6, 3, -2.84}, {7, 5, 0.298}, {7, 9, 1.0}},
                -1, 9, 17.957385460945453},
        LinCase{"ForcedRowsLeftAnOverDeterminedRest",
                {-kInf30, 2.5073843007286847, -3.29, -kInf30, -kInf30, -kInf30, -0.915, 1.26, -3.88, -0.8057743475298302, -8.32, -6.96},
                {kInf30, kInf30, 0.0, -3.809916143932038, 3.339082538431181, kInf30, 5.34, 1.2629607670512053, -0.16253515368663862, kInf30, 0.195, -1.38},
                {0.442, 2.51, -2.78, -3.94, 0.659, -2.06, 3.76, 1.26, -0.163, -0.806, 0.195, -4.35},
                {0, 2, 0, 0, 0, 0, 0, 2, 3},
                {7.222895622416208, 0.0, -7.929947969606186, 0.07736673315483998, 2.1604669171839244, 3.642379206313887, 2.4287359165229008, -4.044644090909679, 0.0},
                {{0, 10, 1.82}, {0, 3, -1.21}, {0, 4, 2.36}, {1, 6, -2.82}, {2, 2, 0.493}, {2, 10, 2.74},
                 {3, 8, -0.476}, {4, 5, -1.05}, {5, 0, 1.95}, {6, 1, -1.97}, {6, 4, 2.79}, {6, 10, 0.673},
                 {7, 2, -2.36}, {7, 4, 0.306}, {7, 9, 2.04}, {7, 7, -2.71}, {8, 11, -1.9}},
                8, -1, 2.622}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Linear models with coefficients of 1e8-1e10 and bounds of +-1e14, each
// solved with and without the presolve. Rows that cancel terms of ~1e9
// leave rounding errors far above RTNWMI: bounds of a two-column equality
// (or of a one-column inequality) taken as exact cut the feasible point
// off; a post-triangular pivot a
// rounding error beyond its bound ended the solve as a bound hit (6/5); a
// value solved from a one-column equality carried its error into a row
// with a large coefficient that was then called infeasible; a column
// fixed at the derived end of a range narrower than TOL_FIXED, or a bound
// derived from solved values, made the presolve call a feasible model
// infeasible. Where the solve must settle such a row (solves false), only
// the claim is gone. Such a value, solved exactly from a row that held at
// the column's start within its tolerance, left a row with a large
// coefficient on the column off by far more than its tolerance, and the
// solve of the rest ended infeasible (4/1).
// Start values (of penalty and minimax columns, and of the initial-point
// adjustment) took a row or a slack past LIM_VARIABLE: a minimax slack
// clamped on its infinite bound with its row's residual dropped ended the
// solve with internal error 95432, a residual that large with an
// evaluation error (6/5) the host had not reported.
struct ScaledCase {
  const char* name;
  termmodel::TermModel (*make)();
  bool solves;
};

class PresolveScaledRounding : public ::testing::TestWithParam<ScaledCase> {};

// Solve tm without the presolve in `off` and with it in `h`: return code 0
// both ways and one status from the run without it.
void solve_both_ways(const termmodel::TermModel& tm, TestHost& off,
                     TestHost& h) {
  termmodel::load(off, tm);
  off.set_options({{"DOPREP", 0.0, 0, 0}});
  EXPECT_EQ(off.solve(), 0);
  ASSERT_EQ(off.statuses.size(), 1u);
  termmodel::load(h, tm);
  EXPECT_EQ(h.solve(), 0);
}

TEST_P(PresolveScaledRounding, FeasibleModelSolvesAsWithoutThePresolve) {
  const ScaledCase& c = GetParam();
  const termmodel::TermModel tm = c.make();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost off(s.conv, s.base);
    TestHost h(s.conv, s.base);
    solve_both_ways(tm, off, h);
    if (HasFatalFailure()) return;
    ASSERT_EQ(off.statuses[0].model_status, 1);
    EXPECT_FALSE(infeas_claimed(h));
    if (!c.solves) continue;
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    termmodel::expect_feasible(tm, h.solutions[0]);
    // Tolerance: the feasibility tolerance relative to objectives of order
    // 1 to 10; the rows around them cancel terms of 1e9.
    EXPECT_NEAR(h.statuses[0].objective, off.statuses[0].objective,
                1e-6 * std::max(1.0, std::fabs(off.statuses[0].objective)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresolveScaledRounding,
    ::testing::Values(ScaledCase{"PairBoundsAllowForRounding",
                                 termmodel::scaled_pair_bound_model, true},
                      ScaledCase{"PairBoundPivotLandsOnItsBound",
                                 termmodel::scaled_pair_post_model, true},
                      ScaledCase{"PostPivotWithinRoundingIsOnItsBound",
                                 termmodel::scaled_post_bound_model, true},
                      ScaledCase{"ImpliedBoundAllowsForRounding",
                                 termmodel::scaled_implied_bound_model, true},
                      ScaledCase{"SolvedValueCarriesItsError",
                                 termmodel::scaled_solved_value_model, false},
                      ScaledCase{"SolvedValuesCarryTheirErrorOnward",
                                 termmodel::scaled_solved_chain_model, false},
                      ScaledCase{"MinimaxSlacksKeepTheirRowsPastTheirBounds",
                                 termmodel::scaled_minimax_slack_model, true},
                      ScaledCase{"MinimaxColumnStopsBeforeARowOutsideItsGroup",
                                 termmodel::scaled_minimax_column_model, true},
                      ScaledCase{"PenaltyColumnStopsBeforeAnotherPenaltyRow",
                                 termmodel::scaled_penalty_column_model, true},
                      ScaledCase{"InitialPointMoveStopsBeforeAPenaltyRow",
                                 termmodel::scaled_unseen_row_model, true},
                      ScaledCase{"PostPivotWithinPresolvedRoundingIsOnItsBound",
                                 termmodel::scaled_presolved_point_model, true},
                      ScaledCase{"PostValuesCarryTheirRoundingOnward",
                                 termmodel::scaled_post_chain_model, true},
                      ScaledCase{"PenaltyRowResidualIsLeftToPhaseZero",
                                 termmodel::scaled_penalty_residual_model,
                                 true},
                      ScaledCase{"TransferredBoundsAllowForSolvedValues",
                                 termmodel::scaled_transfer_model, true},
                      ScaledCase{"NearFixedColumnIsNoProof",
                                 termmodel::scaled_near_fixed_model, true},
                      ScaledCase{"EmptyRowHoldsWithinCarriedError",
                                 termmodel::scaled_empty_row_model, true},
                      ScaledCase{"BoundFromSolvedValueIsNoProof",
                                 termmodel::scaled_carried_bound_model, true},
                      ScaledCase{"LimitAfterARoundingStepGoesToTheSecondRun",
                                 termmodel::scaled_kept_limit_rerun_model,
                                 true},
                      ScaledCase{"LooseRowLeavesItsColumnToAnEquality",
                                 termmodel::scaled_loose_row_model, true},
                      ScaledCase{"LooseRowLeavesItsColumnToAnInequality",
                                 termmodel::scaled_loose_row_inequality_model,
                                 true},
                      ScaledCase{"LooseRowBesideARowThatTakesAnyShift",
                                 termmodel::scaled_loose_row_absorbed_model,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Linear models reduced from random ones whose rows and columns have
// ranges about 1e-9 wide, each solved with and without the presolve (the
// fourth and the last two from starts far out).
// The presolve fixes a column whose range is under 4e-10 of its size at
// one end and pairs two rows 1e-9 apart into one equality at their
// midpoint; a derived bound then carries that change past small pivots,
// and two rows of a cycle drive each other's bounds past the point. An
// infeasibility that rested on one derived bound within its row's
// tolerance, or on two derived bounds, was called a verdict on the model;
// from a far start the paired rows' sides, taken from residuals of ~1e9,
// were off by 50 times their distance. In the last two cases a column
// whose range is under 4e-10 of its size is fixed at its start, one end of
// that range; rows that solve for columns from it then carry up to the
// range's width times their pivots' growth: around a cycle of two
// equalities (gain 32 a turn) the bounds ran to infinity, and an empty row
// came out 1.1e-8 off against a tolerance of 1.09e-8. In the three after
// them (the last from a far start) a row's limit over user bounds and such
// fixed columns passes zero by 6e-9 to 5e-8 beyond its tolerance, within
// what those columns' ranges allow a feasible point (1.5e-7 to 9e-7): the
// verdict did not allow for them, and feasible LPs were called infeasible.
// In the last a row's lower limit over two derived bounds passes zero by
// 6.9e-6: the rows that derived them rest on derived bounds themselves,
// whose room (1.2e-5) the limit takes on through them.
// In the three after it (the second from a far start) forcing rows put
// columns onto derived bounds that lie up to 6e-8 past the point within
// their producing rows' tolerances; a row all of whose columns were then
// fixed or forced came out 4.2e-8 off against a tolerance of 2.7e-8
// (InconsistentRow), and a one-column row took 1.1e-7 (PreTriaInfeasB).
// In the next two rows of a cycle, an equality and a pair of rows 1e-9
// apart, derive each other's columns' bounds with a gain of about 3.4 a
// turn: what each bound may lie off grows with it pass by pass, and the
// equality's limit passes zero by 5.3e-5 over three such bounds after
// eight passes, within that room. In the last (from a far start) phase 1
// ends at a vertex whose one relaxed row is off by 4.06e-10, explained by
// the last step's residuals; the slack test added that violation back to
// the row's bound and rounded one unit short of the slack, so the feasible
// LP was called infeasible (model status 4).
// Each term is a * x_j of host row i; obj_dir -1 minimises, +1 maximises.
struct NarrowCase {
  const char* name;
  std::vector<double> lo, up, x0;
  std::vector<int> rt;
  std::vector<double> rhs;
  std::vector<LinTerm> terms;
  int obj_row, obj_dir;
};

class PresolveNarrowRanges : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(PresolveNarrowRanges, FeasibleModelSolvesAsWithoutThePresolve) {
  const NarrowCase& c = GetParam();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost off(s.conv, s.base);
    TestHost h(s.conv, s.base);
    for (TestHost* t : {&off, &h}) {
      t->set_model(
          lin_model(s.base, c.lo, c.x0, c.up, c.rt, c.rhs, c.terms));
      TVIDEF_ObjCon(t->cv(), s.base + c.obj_row);
      TVIDEF_OptDir(t->cv(), c.obj_dir);
    }
    off.set_options({{"DOPREP", 0.0, 0, 0}});
    EXPECT_EQ(off.solve(), 0);
    ASSERT_EQ(off.statuses.size(), 1u);
    ASSERT_EQ(off.statuses[0].model_status, 1);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(infeas_claimed(h));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    // Tolerance: the feasibility tolerance relative to objectives of
    // order 1 to 10.
    EXPECT_NEAR(h.statuses[0].objective, off.statuses[0].objective,
                1e-7 * std::max(1.0, std::fabs(off.statuses[0].objective)));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PresolveNarrowRanges,
    ::testing::Values(
        NarrowCase{"RowOnADerivedBoundWithinItsRoom",
                {0.11899999957539178, -2.4819999999999998, -3.892, -1.1949999999999998, 3.0429999999426047, -1.611, -2.6260000000000003},
                {0.11900000057539178, -2.057, -3.161, kInf30, 3.043000000942605, kInf30, kInf30},
                {0.11899999957539178, -2.365, -3.224, 2.015, 3.043000000942605, 1.269, -1.017},
                {0, 0, 2, 2, 1, 2, 1, 3},
                {-5.152467, -7.887456, 5.231146999999999, 13.872515000074815, -5.559089, -5.157629, 13.872514999074815, 0.0},
                {{0, 0, 2.432}, {0, 0, 0.505}, {0, 4, -1.548}, {0, 5, 1.142}, {1, 4, -2.592}, {2, 3, 2.682}, {2, 6, 2.668}, {2, 0, -2.531}, {2, 1, -1.766}, {2, 1, 1.0}, {3, 1, 2.023}, {3, 5, -0.088}, {3, 1, -2.036}, {3, 4, 2.198}, {3, 4, 2.332}, {4, 4, -1.723}, {5, 3, 1.632}, {5, 5, 2.337}, {5, 2, 1.754}, {6, 1, 2.023}, {6, 5, -0.088}, {6, 1, -2.036}, {6, 4, 2.198}, {6, 4, 2.332}, {7, 0, 1.744}, {7, 1, -1.043}},
                7, -1},
        NarrowCase{"RowOnADerivedBoundOfASmallPivot",
                {1.5949999990718222, -kInf30, -1.737, -2.775000000576557, -2.321, 1.235, -5.696},
                {1.5950000000718223, 4.5649999999999995, -1.2790000000000001, -2.774999999576557, -0.341, 1.235, -2.53},
                {1.5950000000718223, 2.611, -1.471, -2.774999999576557, -0.341, 1.235, -4.172},
                {1, 0, 0, 2, 0, 2, 3},
                {-0.3435280003672372, -6.177649, 4.283367999999999, -12.238767000000001, 5.900038, -0.34352799936723716, 0.0},
                {{0, 4, 2.763}, {0, 3, 0.916}, {0, 0, 1.969}, {1, 3, 1.193}, {1, 3, 2.094}, {1, 1, 1.132}, {1, 4, -0.088}, {2, 6, -1.388}, {3, 2, 1.302}, {3, 2, 0.555}, {3, 3, -0.592}, {3, 6, 1.167}, {3, 6, 2.286}, {4, 5, 1.011}, {4, 1, -1.376}, {4, 1, 1.207}, {4, 4, 2.401}, {4, 3, -2.128}, {5, 4, 2.763}, {5, 3, 0.916}, {5, 0, 1.969}, {6, 4, -0.253}, {6, 5, -1.879}, {6, 6, -0.051}},
                6, 1},
        NarrowCase{"RowOnTwoBoundsOfACycle",
                {2.4279999999938946, -6.8919999999999995, -5.6739999999999995, -3.478000000085784, 3.257999999450054, 0.5549999996453292, -3.476, -3.608000000205848, -0.8299999999999998, -0.0830000003257608, 0.6519999996356283, -kInf30, 0.5879999999999996, 0.8829999990562827},
                {2.4280000009938947, -1.145, kInf30, -3.477999999085784, 3.2580000004500542, 0.5550000006453292, -0.763, -3.607999999205848, 1.296, -0.0829999993257608, 0.6520000006356282, 3.032, 5.699, 0.8830000000562827},
                {2.4280000009938947, -3.211, -2.822, -3.478000000085784, 3.2580000004500542, 0.5549999996453292, -0.763, -3.607999999205848, -0.045, -0.0830000003257608, 0.652, 3.032, 2.462, 0.8829999990562827},
                {1, 2, 1, 0, 1, 0, 0, 1, 2, 1, 2, 1, 1, 3},
                {13.230876, -0.27039499999999994, 14.368903999999999, -5.715532999999999, -5.625128000000001, 0.5459879999999998, -4.03895, -7.142072, 4.996975999999998, 6.975692999999999, -7.121531999616836, 3.102376, -7.121532000616836, 0.0},
                {{0, 4, 2.692}, {0, 7, -1.23}, {0, 5, 0.5}, {1, 13, -2.065}, {2, 12, 0.42}, {2, 10, -1.042}, {2, 7, -1.527}, {2, 8, -0.435}, {2, 3, -2.724}, {3, 2, -0.654}, {3, 7, 1.283}, {3, 3, -0.812}, {3, 1, 1.503}, {3, 13, -0.96}, {4, 13, 0.508}, {4, 13, -2.144}, {4, 1, -0.696}, {4, 0, -2.673}, {5, 1, -1.697}, {5, 7, 2.251}, {5, 13, -2.242}, {5, 3, -1.523}, {5, 2, 0.155}, {6, 8, -2.311}, {6, 0, 2.297}, {6, 1, 0.066}, {6, 7, 1.772}, {7, 1, 0.528}, {7, 1, 1.0}, {8, 8, 1.905}, {8, 0, 2.033}, {8, 3, 0.506}, {8, 12, 1.812}, {8, 11, -1.868}, {9, 2, -2.151}, {10, 1, -0.348}, {10, 2, 2.676}, {10, 4, -1.111}, {10, 13, 2.386}, {10, 10, 2.867}, {11, 3, -0.892}, {12, 1, -0.348}, {12, 2, 2.676}, {12, 4, -1.111}, {12, 13, 2.386}, {12, 10, 2.867}, {13, 0, -0.133}, {13, 1, 0.202}, {13, 3, -0.521}, {13, 4, 1.739}, {13, 6, -0.783}, {13, 9, 1.211}, {13, 12, -0.293}},
                13, 1},
        NarrowCase{"RowOnTwoBoundsOfACycleFromAFarStart",
                {2.4279999999938946, -6.8919999999999995, -5.6739999999999995, -3.478000000085784, 3.257999999450054, 0.5549999996453292, -3.476, -3.608000000205848, -0.8299999999999998, -0.0830000003257608, 0.6519999996356283, -kInf30, 0.5879999999999996, 0.8829999990562827},
                {2.4280000009938947, -1.145, kInf30, -3.477999999085784, 3.2580000004500542, 0.5550000006453292, -0.763, -3.607999999205848, 1.296, -0.0829999993257608, 0.6520000006356282, 3.032, 5.699, 0.8830000000562827},
                {2.4280000009938947, -3.211, 3107.452989708418, -3.478000000085784, 3.2580000004500542, 0.5549999996453292, -0.763, -3.607999999205848, -0.045, -0.0830000003257608, 0.652, 3.032, 2.462, 0.8829999990562827},
                {1, 2, 1, 0, 1, 0, 0, 1, 2, 1, 2, 1, 1, 3},
                {13.230876, -0.27039499999999994, 14.368903999999999, -5.715532999999999, -5.625128000000001, 0.5459879999999998, -4.03895, -7.142072, 4.996975999999998, 6.975692999999999, -7.121531999616836, 3.102376, -7.121532000616836, 0.0},
                {{0, 4, 2.692}, {0, 7, -1.23}, {0, 5, 0.5}, {1, 13, -2.065}, {2, 12, 0.42}, {2, 10, -1.042}, {2, 7, -1.527}, {2, 8, -0.435}, {2, 3, -2.724}, {3, 2, -0.654}, {3, 7, 1.283}, {3, 3, -0.812}, {3, 1, 1.503}, {3, 13, -0.96}, {4, 13, 0.508}, {4, 13, -2.144}, {4, 1, -0.696}, {4, 0, -2.673}, {5, 1, -1.697}, {5, 7, 2.251}, {5, 13, -2.242}, {5, 3, -1.523}, {5, 2, 0.155}, {6, 8, -2.311}, {6, 0, 2.297}, {6, 1, 0.066}, {6, 7, 1.772}, {7, 1, 0.528}, {7, 1, 1.0}, {8, 8, 1.905}, {8, 0, 2.033}, {8, 3, 0.506}, {8, 12, 1.812}, {8, 11, -1.868}, {9, 2, -2.151}, {10, 1, -0.348}, {10, 2, 2.676}, {10, 4, -1.111}, {10, 13, 2.386}, {10, 10, 2.867}, {11, 3, -0.892}, {12, 1, -0.348}, {12, 2, 2.676}, {12, 4, -1.111}, {12, 13, 2.386}, {12, 10, 2.867}, {13, 0, -0.133}, {13, 1, 0.202}, {13, 3, -0.521}, {13, 4, 1.739}, {13, 6, -0.783}, {13, 9, 1.211}, {13, 12, -0.293}},
                13, 1},
        NarrowCase{"RowOnTwoBoundsOfAChain",
                {3.8779999995640795, -kInf30, -kInf30, -0.033000000180642246, 2.5229999991291145, 2.9729999995475462, -0.27599999999999997, -1.1750000007470724, 1.221, -kInf30},
                {3.8780000005640796, -0.3780000000000001, 5.577, -0.032999999180642246, 2.5230000001291146, 2.9730000005475463, kInf30, -1.1749999997470724, kInf30, 2.81},
                {3.878, -4.903, 1.204, -0.032999999180642246, 2.5230000001291146, 2.9730000005475463, 1.758, -1.1749999997470724, 1.221, 1.955},
                {1, 2, 2, 1, 2, 0, 0, 1, 1, 2, 3},
                {-4.566898, 1.8669090000000002, -1.4518300000000015, -8.763799, 6.804791000598294, 16.975016, 7.042101, 6.203464999190943, 6.804790999598294, 6.203465000190943, 0.0},
                {{0, 5, -1.801}, {0, 3, -0.237}, {0, 6, -1.556}, {0, 7, -1.082}, {1, 3, 1.702}, {1, 8, 1.575}, {2, 0, -2.458}, {2, 1, -2.21}, {2, 0, -0.596}, {2, 2, 0.984}, {3, 9, -2.714}, {3, 9, -0.901}, {3, 2, 1.518}, {3, 0, -1.241}, {4, 1, 0.22}, {4, 3, -2.566}, {4, 4, 0.407}, {4, 7, 0.464}, {4, 2, 2.644}, {5, 2, 2.866}, {5, 6, 2.675}, {5, 5, 1.592}, {5, 0, 1.004}, {6, 3, -0.171}, {6, 3, 2.454}, {6, 3, -1.956}, {6, 2, 2.694}, {7, 5, 1.697}, {7, 6, 2.369}, {7, 6, -2.382}, {7, 8, 0.952}, {8, 1, 0.22}, {8, 3, -2.566}, {8, 4, 0.407}, {8, 7, 0.464}, {8, 2, 2.644}, {9, 5, 1.697}, {9, 6, 2.369}, {9, 6, -2.382}, {9, 8, 0.952}, {10, 0, 1.193}, {10, 4, 1.639}},
                10, 1},
        NarrowCase{"FarRowsPairedAtTheirExactMidpoint",
                {-4.071, -2.78, -3.3150000003861564, -0.432, 0.918, -0.4570000000000001, -kInf30, -6.697, -2.4339999999999997, -kInf30, -kInf30, -0.622, 2.387},
                {kInf30, kInf30, -3.3149999993861563, kInf30, 0.918, kInf30, -1.6849999999999998, -2.967, -2.219, 3.5170000000000003, -0.227, -0.622, 2.685},
                {2567796.8834735896, -0.464, -3.315, 11784850.580574045, 0.918, 474813738.0915949, -3.332, -4.462, -2.219, -35084399.047270186, -411686.5725920494, -0.622, 2.572},
                {0, 0, 2, 1, 2, 1, 0, 1, 2, 2, 2, 1, 2, 1, 3},
                {1.7223600000000001, -12.613761999999998, 3.5962459999999994, -7.209352999999999, 0.6508620004367331, 6.498316, 5.404707, 2.552336999461555, 4.687332000417395, -4.590906, 1.6659899999999999, 0.6508619994367332, 2.552337000461555, 4.6873319994173945, 0.0},
                {{0, 4, 2.55}, {0, 5, -0.732}, {1, 2, -1.064}, {1, 0, 2.93}, {1, 6, 2.856}, {2, 12, -0.082}, {2, 9, 2.078}, {2, 5, 2.329}, {2, 5, -0.869}, {2, 1, 2.748}, {3, 6, 2.314}, {3, 5, 1.737}, {3, 12, -0.785}, {3, 11, -1.79}, {4, 4, 0.709}, {5, 9, 1.588}, {5, 11, -2.668}, {5, 5, 1.0}, {6, 7, 0.199}, {6, 5, -0.507}, {6, 7, -2.165}, {7, 5, 2.349}, {7, 10, -1.35}, {7, 4, 0.497}, {7, 3, 0.452}, {8, 2, -0.924}, {8, 3, -2.139}, {8, 10, -0.994}, {8, 11, -0.763}, {9, 1, -1.911}, {9, 2, 2.818}, {9, 12, 2.216}, {9, 1, 2.193}, {9, 8, 0.53}, {10, 1, -1.73}, {11, 4, 0.709}, {12, 5, 2.349}, {12, 10, -1.35}, {12, 4, 0.497}, {12, 3, 0.452}, {13, 2, -0.924}, {13, 3, -2.139}, {13, 10, -0.994}, {13, 11, -0.763}, {14, 4, 0.286}, {14, 7, 1.206}, {14, 12, 0.956}},
                14, -1},
        NarrowCase{"FarRowsPairedAtTheirExactMidpointAgain",
                {-0.7030000000000001, 2.663, -kInf30, -1.106, -2.886000000269572, -kInf30, -3.814, -3.081, -kInf30},
                {kInf30, kInf30, 1.69, kInf30, -2.885999999269572, -0.11599999999999999, kInf30, kInf30, -1.005},
                {77954191.96136709, 655605804.2663816, -0.552, 1.514, -2.886000000269572, -0.721, 0.329, -1.768, -3.37},
                {1, 0, 0, 2, 0, 2, 2, 2, 1, 1, 1, 3},
                {4.812041, -9.793168000000001, 1.190361, 0.7460740005777249, 2.021236, -5.130051999745648, -12.702208999773495, -2.8162529999999997, 0.7460739995777249, -5.130052000745648, -12.702209000773495, 0.0},
                {{0, 1, 1.807}, {1, 3, 0.492}, {1, 8, 2.608}, {1, 8, 0.338}, {1, 7, -1.52}, {2, 1, 0.447}, {3, 5, -1.414}, {3, 7, 0.315}, {4, 7, -0.627}, {4, 0, 1.4}, {5, 1, -2.071}, {5, 2, 1.64}, {5, 5, -0.741}, {6, 6, 1.233}, {6, 4, 1.601}, {6, 4, 1.079}, {6, 0, -1.306}, {6, 0, -1.839}, {7, 1, -0.611}, {7, 7, 1.37}, {8, 5, -1.414}, {8, 7, 0.315}, {9, 1, -2.071}, {9, 2, 1.64}, {9, 5, -0.741}, {10, 6, 1.233}, {10, 4, 1.601}, {10, 4, 1.079}, {10, 0, -1.306}, {10, 0, -1.839}, {11, 0, 1.0}},
                11, 1},
        NarrowCase{"EquationCycleAfterAColumnFixedAtItsStart",
                {-kInf30, -0.3970000001109112, 3.436, 3.485999999889495, -3.0880000003010926, -1.268, 3.655, -2.6479999999999997},
                {-1.6059999999999999, -0.39699999911091116, 3.436, 3.486000000889495, -3.0879999993010925, 3.1559999999999997, kInf30, 2.3070000000000004},
                {-3.014, -0.397, 3.436, 3.486000000889495, -3.088, 0.524, 4.876, -0.975},
                {1, 1, 0, 0, 2, 2, 1, 1, 1, 3},
                {5.658454, 5.442515000000004, 3.9140420000000007, -2.106626, 1.5583150000372894, 11.1438570007894, 6.868309999999999, 1.5583149990372893, 11.1438569997894, 0.0},
                {{0, 0, -1.689}, {0, 2, -1.158}, {0, 7, 1.907}, {0, 2, 2.027}, {1, 2, 2.941}, {1, 3, 2.123}, {1, 0, 1.321}, {1, 7, 1.93}, {1, 6, -1.445}, {1, 1, 0.89}, {2, 3, 1.225}, {2, 7, 0.281}, {3, 6, -1.274}, {3, 0, -0.846}, {4, 5, 0.977}, {5, 2, -0.487}, {5, 6, 0.849}, {5, 6, -1.058}, {5, 0, -1.516}, {5, 0, -2.99}, {6, 5, -2.89}, {6, 2, 2.898}, {6, 7, -1.199}, {7, 5, 0.977}, {8, 2, -0.487}, {8, 6, 0.849}, {8, 6, -1.058}, {8, 0, -1.516}, {8, 0, -2.99}, {9, 3, 0.872}, {9, 4, -0.57}, {9, 5, 1.58}},
                9, -1},
        NarrowCase{"EmptyRowAfterAColumnFixedAtItsStart",
                {-3.7530000002498913, -kInf30, -kInf30, -2.6250000004963203, -3.030000000117356, -kInf30},
                {-3.7529999992498912, -3.215, 0.19999999999999996, -2.6249999994963202, -3.029999999117356, -1.015},
                {-3.7530000002498913, -5.464, -153.29161385251186, -2.6250000004963203, -3.03, -2173.072402178983},
                {0, 0, 0, 0, 0, 3},
                {1.0921399999999997, -16.127888000000002, 2.3304030000000004, -0.18768899999999888, -28.467161999999995, 0.0},
                {{0, 5, 1.001}, {0, 5, -2.077}, {1, 0, 1.73}, {1, 0, 2.596}, {1, 5, -0.106}, {2, 4, -2.492}, {2, 1, -0.865}, {2, 0, -0.052}, {2, 0, 1.241}, {2, 4, 1.331}, {3, 2, -2.794}, {3, 1, 1.517}, {3, 3, -0.555}, {4, 1, 1.293}, {4, 0, 2.509}, {4, 2, 2.495}, {4, 0, 2.429}, {4, 5, 1.359}, {5, 0, -1.737}, {5, 4, 0.947}},
                5, 1},
        NarrowCase{"LimitWithinTheRangesOfColumnsFixedAtTheirStart",
                {-5.207, -kInf30, 2.197999999830361, -kInf30, -2.5300000000000002, -kInf30, -3.441000000614017, -kInf30, -0.22399999999999975, -1.178, -1.444, -1.6300000004406456, -2.396000000963445, -kInf30, -2.987, -kInf30},
                {-2.08, 1.024, 2.198000000830361, -0.425, kInf30, 2.566, -3.440999999614017, 4.955, kInf30, kInf30, kInf30, -1.6299999994406456, -2.3959999999634447, -0.547, -2.722, 0.8679999999999999},
                {-3.394, 0.893, 2.198000000830361, -1.507, -0.568, 2.404, -3.440999999614017, 1.9, 2.196, 0.329, 3.097, -1.6300000004406456, -2.396000000963445, -0.86, -2.945, -4.485},
                {2, 0, 0, 1, 2, 1, 2, 2, 0, 0, 0, 0, 1, 1, 1, 2, 1, 3},
                {3.9676199999999993, 3.929824, -1.8460579999999998, -0.6120680000000001, -0.87138, 1.2520829993237819, -2.4657230000000006, 4.768806000297796, -10.07458, -2.5890659999999994, -0.986469, -4.8442300000000005, -6.414855, -9.694588, 4.253152999999999, 1.252083000323782, 4.768805999297796, 0.0},
                {{0, 11, -2.074}, {1, 15, -1.54}, {1, 4, 0.452}, {2, 10, 1.214}, {2, 2, -0.92}, {2, 11, 1.529}, {3, 1, 0.988}, {4, 9, 0.061}, {4, 7, -1.112}, {4, 9, -2.459}, {5, 13, -2.289}, {6, 15, 1.171}, {6, 9, 0.809}, {6, 5, 0.74}, {7, 8, 2.783}, {7, 11, -1.82}, {7, 9, 2.784}, {8, 4, 0.486}, {8, 7, -2.396}, {8, 3, 0.838}, {9, 14, 1.898}, {9, 13, -1.376}, {9, 4, -2.636}, {10, 14, -0.289}, {10, 12, 0.772}, {11, 8, 1.644}, {11, 8, -2.232}, {11, 6, 0.136}, {11, 8, 0.562}, {11, 6, 1.258}, {12, 13, 2.427}, {12, 15, 0.706}, {12, 14, 0.56}, {13, 7, 0.742}, {13, 1, -1.535}, {13, 0, 2.085}, {13, 5, -2.041}, {13, 0, 0.536}, {14, 7, -0.875}, {14, 2, 2.796}, {14, 11, -1.584}, {15, 13, -2.289}, {16, 8, 2.783}, {16, 11, -1.82}, {16, 9, 2.784}, {17, 11, -0.8}},
                17, -1},
        NarrowCase{"LimitWithinTheRangesOfColumnsFixedAtTheirStartAgain",
                {0.6289999993235547, -kInf30, -3.031000000877046, -3.253, -0.6470000002992731, -kInf30, 3.6309999991228263, 3.818, 0.9179999992641869, 2.991999999856382, -2.782, 2.351},
                {0.6290000003235546, 1.255, -3.030999999877046, kInf30, -0.6469999992992731, -1.288, 3.6310000001228264, 3.818, 0.9180000002641868, 2.992000000856382, 0.6920000000000002, 5.259},
                {0.6290000003235546, -2.931, -3.031000000877046, -1.774, -0.647, -2.567, 3.631, 3.818, 0.9180000002641868, 2.991999999856382, -2.782, 3.166},
                {0, 0, 0, 0, 2, 0, 0, 1, 3},
                {1.0625119999999997, 1.307587, -6.874308, -8.130906, 7.923815000535623, -2.8797610000000002, -5.12471, 7.923814999535623, 0.0},
                {{0, 1, 1.252}, {0, 11, 0.704}, {0, 7, 0.66}, {1, 4, -2.021}, {2, 2, 2.268}, {3, 2, 2.734}, {3, 5, -0.121}, {4, 9, 2.418}, {4, 6, 1.395}, {4, 10, 1.573}, {5, 3, -1.722}, {5, 0, -1.745}, {5, 5, 1.421}, {5, 11, -2.682}, {5, 7, -0.17}, {5, 8, 1.526}, {6, 5, -0.957}, {6, 9, 0.567}, {6, 6, -2.494}, {6, 3, -0.308}, {7, 9, 2.418}, {7, 6, 1.395}, {7, 10, 1.573}, {8, 2, -1.774}},
                8, -1},
        NarrowCase{"LimitWithinTheRangesFromAFarStart",
                {1.1049999990737243, -6.881, 2.5369999995437764, -kInf30, -3.8500000002143038, -4.115, -kInf30, -1.745, -1.855, -6.287, -kInf30, 1.9459999996842285, -0.03300000052281156, 0.43199999999999994, -kInf30},
                {1.1050000000737243, -0.9899999999999998, 2.5370000005437765, 6.508, -3.8499999992143037, kInf30, -0.793, kInf30, -1.855, 0.7079999999999997, 1.277, 1.9460000006842286, -0.03299999952281156, kInf30, 3.813},
                {1.1050000000737243, -5.498, 2.5370000005437765, 4.633, -3.8500000002143038, -2.805, -1.448, 263305743.33531517, -1.855, -2.495, -285766488.77118623, 1.9459999996842285, -0.03300000052281156, 1.913, -1159398.4435312997},
                {1, 0, 0, 2, 2, 1, 0, 2, 0, 2, 2, 0, 1, 2, 1, 2, 3},
                {9.197079999682643, -12.480122999999999, -2.5964900000000006, -5.117094999999998, 1.3132599999999996, -1.097026, 3.02496, 14.318668000358386, -11.518651, -2.2883839999999998, -4.604873, -0.4001000000000001, 0.927721999516887, 9.197080000682643, 14.318667999358386, 0.927722000516887, 0.0},
                {{0, 7, 0.781}, {0, 0, 1.0}, {0, 4, -1.967}, {0, 0, 0.074}, {1, 4, 2.622}, {1, 14, -2.064}, {1, 14, 2.063}, {1, 8, 2.23}, {1, 2, 0.691}, {2, 2, 0.83}, {2, 12, -2.705}, {2, 8, 2.583}, {3, 11, -2.002}, {3, 11, -2.877}, {3, 1, -1.325}, {3, 5, 0.188}, {4, 3, -1.014}, {4, 8, 1.902}, {4, 13, 2.53}, {5, 12, -1.878}, {6, 14, 1.644}, {7, 11, 2.958}, {7, 4, -2.224}, {8, 3, -1.726}, {8, 1, 1.542}, {8, 8, 1.782}, {8, 3, -0.181}, {8, 3, 0.984}, {9, 10, -1.792}, {10, 11, -2.866}, {10, 12, -1.011}, {11, 14, 0.276}, {11, 11, 1.25}, {11, 2, -0.24}, {11, 0, -2.472}, {12, 10, 0.518}, {12, 3, -1.768}, {12, 2, 1.61}, {12, 6, -1.082}, {13, 7, 0.781}, {13, 0, 1.0}, {13, 4, -1.967}, {13, 0, 0.074}, {14, 11, 2.958}, {14, 4, -2.224}, {15, 10, 0.518}, {15, 3, -1.768}, {15, 2, 1.61}, {15, 6, -1.082}, {16, 0, -0.427}, {16, 9, -1.279}, {16, 11, -1.918}},
                16, -1},
        NarrowCase{"LimitOnBoundsOfRowsThatRestOnDerivedBounds",
                {-2.9770000001782044, -kInf30, -1.661, -0.245, -kInf30, 2.646999999126895, 1.9249999998694127, -0.875, -kInf30, -2.626, 0.146, -0.761, -kInf30, -kInf30, 0.473, 1.218},
                {-2.9769999991782043, 1.1980000000000002, kInf30, kInf30, 1.263, 2.647000000126895, 1.9250000008694128, 1.035, 1.026, 0.111, 0.146, -0.533, 3.1159999999999997, 2.632, kInf30, 1.311},
                {-2.9770000001782044, -0.19, 0.74, -0.245, -0.555, 2.646999999126895, 1.9249999998694127, 1.035, -2.196, -1.335, 0.146, -0.665, 0.175, 2.294, 1.236, 1.218},
                {1, 1, 0, 1, 1, 0, 2, 1, 2, 2, 0, 0, 1, 2, 2, 3},
                {4.81128, 3.108278, 2.899177, -2.202171, -3.734532000149825, -8.74443, 3.088835000000001, 3.116768, 1.1272629999999995, -2.2531859999999995, -9.453734, 1.0242349999999993, -4.148207, 6.6538, -3.7345319991498247, 0.0},
                {{0, 9, -2.166}, {0, 6, 2.711}, {0, 14, -0.353}, {1, 13, 1.116}, {1, 11, -0.672}, {1, 11, 0.525}, {1, 0, -0.211}, {1, 9, 0.432}, {2, 3, -1.31}, {2, 9, 2.631}, {2, 15, 1.877}, {3, 7, -0.681}, {3, 12, -0.587}, {4, 12, -2.562}, {4, 4, 1.188}, {5, 6, -0.759}, {5, 9, -2.021}, {5, 13, -2.682}, {6, 13, 2.546}, {6, 4, -1.707}, {6, 1, 1.0}, {6, 15, -0.482}, {6, 3, 2.004}, {7, 15, 2.976}, {8, 2, -2.53}, {8, 2, 2.138}, {8, 7, 0.743}, {8, 8, -1.031}, {8, 6, 0.418}, {9, 10, 1.254}, {9, 4, -2.034}, {9, 13, -0.546}, {9, 12, 0.108}, {10, 15, 0.639}, {10, 15, 1.634}, {10, 2, -2.748}, {10, 2, -2.135}, {10, 12, -0.585}, {11, 10, 1.0}, {11, 2, -1.704}, {11, 2, 0.123}, {11, 5, 2.409}, {11, 15, -1.534}, {12, 12, -2.24}, {12, 2, -1.007}, {12, 2, 1.0}, {12, 3, 1.067}, {13, 3, 0.27}, {13, 10, 0.839}, {13, 5, 0.423}, {13, 0, -2.486}, {13, 11, 2.527}, {14, 12, -2.562}, {14, 4, 1.188}, {15, 11, -0.413}},
                15, -1},
        NarrowCase{"RowOnValuesForcedOntoDerivedBounds",
                {1.1020000000000003, -kInf30, -0.8360000000000003, -3.59, -kInf30, 0.01099999994761175, -kInf30, -3.5, -1.0080000005103724, -kInf30, -2.350000000275416, 0.46099999999999985, -0.428, -0.137, 2.5249999993363335},
                {3.232, -0.17399999999999993, kInf30, -2.485, 3.1420000000000003, 0.011000000947611749, -1.5379999999999998, kInf30, -1.0079999995103723, 2.467, -2.3499999992754157, 1.376, 3.382, -0.137, 2.5250000003363335},
                {2.961, -1.636, 0.521, -3.131, -1.569, 0.01099999994761175, -5.11, -2.63, -1.0079999995103723, 0.726, -2.35, 1.183, 0.729, -0.137, 2.5250000003363335},
                {2, 0, 2, 1, 1, 1, 2, 2, 2, 0, 1, 1, 1, 1, 3},
                {1.1719950000000003, -9.0545, 8.935389000905161, -6.8291319999999995, -1.3502360000000007, -0.4182840000000001, 2.80564, 0.7788330000000001, -4.1363389998087925, 9.229524999999999, 2.727864, -1.6767099999999995, 8.935388999905161, -4.136339000808793, 0.0},
                {{0, 13, -2.649}, {0, 11, 0.06}, {0, 14, 1.486}, {0, 0, -0.588}, {0, 12, 2.629}, {1, 7, 2.587}, {2, 11, 1.602}, {2, 3, -0.196}, {2, 9, 2.531}, {3, 0, -1.849}, {3, 4, -0.596}, {4, 9, 0.733}, {4, 9, -1.83}, {4, 3, 0.512}, {4, 11, 1.833}, {4, 13, -0.775}, {5, 12, -1.094}, {5, 8, 0.503}, {5, 2, 0.2}, {5, 12, -0.361}, {6, 3, -0.824}, {7, 5, -1.719}, {7, 12, -1.87}, {7, 5, -0.238}, {8, 10, -0.666}, {8, 5, -2.825}, {8, 5, 2.221}, {8, 11, -2.06}, {8, 3, 1.151}, {9, 14, 0.995}, {9, 2, 1.0}, {9, 3, -1.54}, {9, 14, 1.915}, {9, 14, -1.705}, {10, 1, -1.971}, {11, 10, -1.355}, {11, 6, 1.23}, {12, 11, 1.602}, {12, 3, -0.196}, {12, 9, 2.531}, {13, 10, -0.666}, {13, 5, -2.825}, {13, 5, 2.221}, {13, 11, -2.06}, {13, 3, 1.151}, {14, 0, -0.755}, {14, 3, -0.73}, {14, 5, 0.816}, {14, 11, 1.284}, {14, 13, -0.075}, {14, 14, -0.164}},
                14, -1},
        NarrowCase{"RowOnValuesForcedOntoDerivedBoundsFromAFarStart",
                {1.1020000000000003, -kInf30, -0.8360000000000003, -3.59, -kInf30, 0.01099999994761175, -kInf30, -3.5, -1.0080000005103724, -kInf30, -2.350000000275416, 0.46099999999999985, -0.428, -0.137, 2.5249999993363335},
                {3.232, -0.17399999999999993, kInf30, -2.485, 3.1420000000000003, 0.011000000947611749, -1.5379999999999998, kInf30, -1.0079999995103723, 2.467, -2.3499999992754157, 1.376, 3.382, -0.137, 2.5250000003363335},
                {2.961, -11326937.803835696, 552594.6146008515, -3.131, -1.569, 0.01099999994761175, -5.11, -2.63, -1.0079999995103723, 0.726, -2.35, 1.183, 0.729, -0.137, 2.5250000003363335},
                {2, 0, 2, 1, 1, 1, 2, 2, 2, 0, 1, 1, 1, 1, 3},
                {1.1719950000000003, -9.0545, 8.935389000905161, -6.8291319999999995, -1.3502360000000007, -0.4182840000000001, 2.80564, 0.7788330000000001, -4.1363389998087925, 9.229524999999999, 2.727864, -1.6767099999999995, 8.935388999905161, -4.136339000808793, 0.0},
                {{0, 13, -2.649}, {0, 11, 0.06}, {0, 14, 1.486}, {0, 0, -0.588}, {0, 12, 2.629}, {1, 7, 2.587}, {2, 11, 1.602}, {2, 3, -0.196}, {2, 9, 2.531}, {3, 0, -1.849}, {3, 4, -0.596}, {4, 9, 0.733}, {4, 9, -1.83}, {4, 3, 0.512}, {4, 11, 1.833}, {4, 13, -0.775}, {5, 12, -1.094}, {5, 8, 0.503}, {5, 2, 0.2}, {5, 12, -0.361}, {6, 3, -0.824}, {7, 5, -1.719}, {7, 12, -1.87}, {7, 5, -0.238}, {8, 10, -0.666}, {8, 5, -2.825}, {8, 5, 2.221}, {8, 11, -2.06}, {8, 3, 1.151}, {9, 14, 0.995}, {9, 2, 1.0}, {9, 3, -1.54}, {9, 14, 1.915}, {9, 14, -1.705}, {10, 1, -1.971}, {11, 10, -1.355}, {11, 6, 1.23}, {12, 11, 1.602}, {12, 3, -0.196}, {12, 9, 2.531}, {13, 10, -0.666}, {13, 5, -2.825}, {13, 5, 2.221}, {13, 11, -2.06}, {13, 3, 1.151}, {14, 0, -0.755}, {14, 3, -0.73}, {14, 5, 0.816}, {14, 11, 1.284}, {14, 13, -0.075}, {14, 14, -0.164}},
                14, -1},
        NarrowCase{"BoundOnValuesForcedOntoDerivedBounds",
                {0.4649999990946302, -kInf30, -3.4539999999999997, -2.6790000000572953, -kInf30, 1.418, -0.539, -2.1120000003662476, -0.2900000001420544, 1.3789999995957745, 2.2989999997670303, -3.332, -kInf30},
                {0.4650000000946302, 2.364, kInf30, -2.6789999990572952, 3.827, kInf30, -0.539, -2.1119999993662475, -0.2899999991420544, 1.3790000005957745, 2.2990000007670304, -3.332, -0.915},
                {0.465, 1.001, -1.571, -2.6789999990572952, 0.373, 3.141, -0.539, -2.1120000003662476, -0.2900000001420544, 1.3789999995957745, 2.2989999997670303, -3.332, -1.925},
                {1, 0, 2, 0, 0, 2, 0, 0, 0, 1, 1, 1, 3},
                {-0.8485690000000004, -3.817663, -1.2461999999760975, -1.523214, -4.841842, -2.707592999715114, -1.2003639999999987, -7.34694, -11.639091999999998, -1.134861, -1.2462000009760976, -2.707593000715114, 0.0},
                {{0, 3, 0.19}, {0, 8, -2.119}, {0, 11, -2.347}, {0, 1, -2.466}, {0, 2, 0.637}, {1, 9, 1.854}, {1, 9, -2.567}, {1, 1, -1.199}, {2, 0, -2.68}, {3, 6, 2.826}, {4, 7, 0.458}, {4, 6, -0.553}, {4, 1, 1.854}, {4, 7, 1.978}, {4, 0, 0.906}, {4, 12, 1.573}, {5, 4, 1.862}, {5, 10, -0.51}, {5, 4, -0.425}, {5, 5, -1.407}, {6, 5, -1.298}, {6, 6, 0.169}, {6, 10, 2.583}, {6, 1, -2.42}, {6, 10, 0.254}, {7, 2, 1.0}, {7, 5, 0.158}, {7, 3, -0.434}, {7, 2, 2.282}, {7, 5, -1.754}, {8, 1, -1.866}, {8, 2, 0.902}, {8, 3, 2.066}, {9, 1, -1.179}, {9, 4, 1.7}, {9, 2, -0.334}, {9, 4, 1.049}, {10, 0, -2.68}, {11, 4, 1.862}, {11, 10, -0.51}, {11, 4, -0.425}, {11, 5, -1.407}, {12, 6, -1.774}, {12, 7, 1.784}, {12, 10, -0.359}, {12, 11, -0.745}},
                12, -1},
        NarrowCase{"LimitOnACycleThatDrivesItsBoundsFurtherEachPass",
                {-0.519, -1.7780000008308832, -4.626, -3.9210000000000003, 3.781, 0.4709999996766215, -2.9150000007001506, -0.3130000002035074, -2.013, -5.856999999999999, -0.371, -kInf30, -2.751, -2.872000000390589, 0.31299999922387695, -0.348},
                {kInf30, -1.777999999830883, -1.132, kInf30, 3.781, 0.4710000006766215, -2.9149999997001506, -0.31299999920350735, kInf30, kInf30, 4.146, 2.618, -2.263, -2.8719999993905887, 0.313000000223877, kInf30},
                {1.641, -1.7780000008308832, -1.132, -3.424, 3.781, 0.471, -2.9150000007001506, -0.313, -1.597, -2.969, 1.03, 2.572, -2.751, -2.8719999993905887, 0.313, -0.228},
                {0, 1, 2, 1, 0, 1, 0, 2, 1, 2, 2, 2, 1, 2, 1, 3},
                {-7.4457379999999995, -3.691291, 0.7033659999999999, -0.2446940003525593, -10.850263, -0.40032700045766295, -7.970631, 5.5973720000965, 3.4545019999892475, 4.675607000412738, -0.2446939993525593, -0.4003269994576629, 5.5973719990965, 3.4545020009892475, 4.675606999412738, 0.0},
                {{0, 11, -2.502}, {0, 3, 0.572}, {0, 0, -2.23}, {1, 0, -1.163}, {1, 5, 1.642}, {1, 1, 1.561}, {2, 14, 0.34}, {2, 5, 0.701}, {2, 0, 0.263}, {2, 15, -1.395}, {3, 15, 0.749}, {3, 13, -0.411}, {3, 9, 0.337}, {4, 2, -0.169}, {4, 2, 0.365}, {4, 4, -2.811}, {5, 14, -1.279}, {6, 15, 0.68}, {6, 12, 2.841}, {7, 0, 0.378}, {7, 3, -0.332}, {7, 4, 1.278}, {8, 12, -1.338}, {8, 11, -0.088}, {9, 3, -2.022}, {9, 8, 1.335}, {9, 10, 1.844}, {10, 15, 0.749}, {10, 13, -0.411}, {10, 9, 0.337}, {11, 14, -1.279}, {12, 0, 0.378}, {12, 3, -0.332}, {12, 4, 1.278}, {13, 12, -1.338}, {13, 11, -0.088}, {14, 3, -2.022}, {14, 8, 1.335}, {14, 10, 1.844}, {15, 5, 0.466}, {15, 6, 0.171}, {15, 7, -0.548}, {15, 13, -1.206}},
                15, -1},
        NarrowCase{"PhaseOneEndsWhereTheSlackTestRoundsAViolationAway",
                {-kInf30, -3.0170000000000003, 3.4819999993335515, 0.381, 3.751, -4.77, -3.8920000007669406, 2.071999999858896, -3.016, -1.56, -2.495, -kInf30, -kInf30, -3.3760000000000003, -kInf30, -kInf30},
                {-3.217, 2.852, 3.4820000003335516, 0.381, kInf30, -2.515, -3.8919999997669406, 2.072000000858896, kInf30, kInf30, kInf30, 0.8300000000000001, 1.75, kInf30, 1.333, 3.214},
                {-3.217, 0.018, 3.4820000003335516, 0.381, 1764456.1006316163, -3.222, -3.8919999997669406, 2.072000000858896, 48446.49980375295, -0.908, 30747964.355099488, -3.841, -1741.3291932256202, -0.244, -0.056, -1165.5123644411422},
                {2, 2, 2, 0, 1, 2, 1, 2, 2, 0, 0, 1, 0, 1, 2, 1, 2, 1, 3},
                {2.0454870000000005, -1.3534999991380896, 0.9296319999999999, 2.4815659999999995, -0.15523999999999982, -1.8018170000000007, -1.335492, -13.39163, -0.997449, 8.591452, 5.092537, 2.1952099999999994, 9.205336, -8.239140000823145, -2.899841999730123, -1.3535000001380897, -8.239139999823145, -2.899842000730123, 0.0},
                {{0, 5, -2.035}, {0, 8, 2.024}, {0, 1, 1.231}, {1, 8, -0.251}, {1, 14, -0.341}, {1, 3, 2.696}, {1, 11, 0.973}, {2, 8, -0.608}, {3, 2, 1.656}, {3, 7, -1.933}, {3, 12, 1.321}, {3, 9, 1.02}, {4, 14, -2.068}, {4, 13, -1.036}, {4, 9, -1.617}, {5, 12, -2.507}, {5, 13, -1.029}, {5, 4, 2.79}, {5, 12, -1.432}, {5, 11, 2.792}, {6, 1, -0.694}, {7, 15, -1.271}, {7, 2, -1.699}, {7, 0, 1.054}, {8, 10, 0.632}, {8, 13, 0.755}, {9, 12, 2.853}, {9, 9, -1.748}, {9, 8, -1.254}, {9, 6, 1.514}, {9, 2, 1.392}, {10, 15, 0.588}, {10, 14, -0.598}, {10, 10, 1.642}, {10, 8, -2.747}, {11, 8, -0.487}, {11, 4, 0.293}, {11, 1, 0.538}, {11, 5, -0.724}, {12, 7, 2.937}, {12, 2, 0.896}, {13, 0, 2.809}, {13, 14, 0.435}, {13, 4, 0.058}, {14, 4, -0.806}, {14, 10, -1.012}, {15, 8, -0.251}, {15, 14, -0.341}, {15, 3, 2.696}, {15, 11, 0.973}, {16, 0, 2.809}, {16, 14, 0.435}, {16, 4, 0.058}, {17, 4, -0.806}, {17, 10, -1.012}, {18, 1, 1.004}, {18, 3, -0.242}, {18, 5, 0.239}},
                18, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The transfer model with its two-column row made infeasible by far more
// than the error its solved column carries: the presolve still gives its
// verdict (model status 4), as the solve without it does, and the run ends
// with return code 0, not an internal error.
TEST(PresolveScaledRoundingVerdict, InfeasibleTransferRowKeepsItsVerdict) {
  const termmodel::TermModel tm = termmodel::scaled_transfer_infeasible_model();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost off(s.conv, s.base);
    TestHost h(s.conv, s.base);
    solve_both_ways(tm, off, h);
    if (HasFatalFailure()) return;
    EXPECT_EQ(off.statuses[0].model_status, 4);
    EXPECT_TRUE(infeas_claimed(h));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 4);
  }
}

// Models made infeasible through the bounds the presolve derives: a row's
// limit over two derived bounds passes zero by far more than those
// bounds' rows could have moved them within their tolerances. The
// presolve proves them infeasible (model status 4 after 0 iterations,
// with its claim), as it does when the limit stands on one derived bound;
// with the row kept for any limit on two derived bounds the solve ran on
// to model status 5 ("locally infeasible") or to status 4 after a dozen
// iterations.
// clang-format off
// A convex model (20 columns, 21 rows) made infeasible: a row's upper
// limit stands on two derived bounds and lies 0.49 below zero.
termmodel::TermModel two_bound_infeasible_model() {
  termmodel::TermModel s;
  s.lo = {-4.73539829298593, -3.7152573957447985, -0.5786511122447511, 0.6066704209426481, 0.0, -8.567385985690535, -3.4559601574810968, -1e30, -3.3028534055691274, 2.0516802308129574, -8.956604691365207, -1e30, -1e30, -7.041924596288439, -0.3486090348222435, -1.1348592682928555, -1e30, -1e30, 0.0, 0.0};
  s.up = {2.1230362986492177, 1e30, 5.129043403127115, 1.2979041608817286, 4.992974291597631, 0.47157333627489084, 1.8810053140453098, 1e30, 2.7995774262063415, 2.0516802308129574, -0.5744980953353167, 1e30, 1e30, 1e30, 0.46043705609789987, 0.8316427807025739, 1e30, 1e30, 0.0, 0.0};
  s.x0 = {-0.027409980211425156, -3.7152573957447985, 0.054227773636817744, 1.1452710948279108, 0.9869284001496499, -2.636298091150376, -2.6556151047062215, 4.06688072899424, 2.7995774262063415, 2.0516802308129574, -3.227810043603096, -0.3198515746030466, -2.105810519313211, 2.264099163825705, -0.3486090348222435, -0.09611073845760787, 0.011790718481920731, -2.295691509309849, 0.0, 0.0};
  s.row_type = {1, 1, 2, 1, 0, 0, 1, 1, 1, 2, 1, 0, 1, 0, 2, 1, 2, 0, 0, 1, 3};
  s.rhs = {4.018996635535437, 2.0943625087247817, 10.22256905668144, 4.922548493858684, -3.9512492225191576, 7.015771896982292, 1.3521935390129496, 10.157955280970192, 0.45988333379209234, -3.8823339884369124, -15.881633511587472, 3.7053281235530884, 1.0482995100104089, -9.338641674982812, 9.564064076851244, -19.97500276737403, -16.810186488603406, 0.0473856202897065, 0.0, 1.350375764040819, 0.0};
  termmodel::set_rows(s, {{{0, 8, -1, 2.5862355456278223, 0.0}, {0, 6, -1, 0.4099318868628198, 0.0}, {0, 12, -1, -1.788944193388909, 0.0}},
      {{0, 4, -1, 1.9644259230781282, 0.0}, {0, 9, -1, 2.567299074354985, 0.0}, {0, 1, -1, 1.2173883168542938, 0.0}, {0, 13, -1, 0.4668581811464202, 0.0}},
      {{1, 9, -1, 1.7698596797412698, 0.0}, {0, 9, -1, -0.6234364399738159, 0.0}, {0, 8, -1, 0.5349747754233662, 0.0}},
      {{0, 0, -1, 0.5160248789789057, 0.0}, {0, 9, -1, 2.4910930717986313, 0.0}},
      {{0, 6, -1, -1.776951737118143, 0.0}, {0, 1, -1, 2.55066548368313, 0.0}, {0, 9, -1, -1.3305580795241907, 0.0}, {0, 8, -1, 2.0937679885111713, 0.0}, {0, 5, -1, 1.2742304431440152, 0.0}, {0, 2, -1, -2.1617473113038836, 0.0}},
      {{0, 1, -1, 2.5227132418332188, 0.0}, {0, 8, -1, 2.1252529848810755, 0.0}, {0, 5, -1, -2.322746675608784, 0.0}, {0, 9, -1, 2.9725173494332413, 0.0}, {0, 0, -1, 1.2994822870642146, 0.0}},
      {{0, 1, -1, 1.1634690966896897, 0.0}, {0, 9, -1, -1.127342993327668, 0.0}, {0, 7, -1, 2.2212999955564707, 0.0}, {0, 4, -1, -0.4162832521200001, 0.0}, {0, 0, -1, 0.8993195743213354, 0.0}, {0, 5, -1, -0.2643021261937629, 0.0}},
      {{0, 8, -1, -2.068588039981188, 0.0}, {0, 7, -1, 2.0667473344540817, 0.0}, {0, 0, -1, 2.6639563942753246, 0.0}, {0, 1, -1, -2.400954614513452, 0.0}},
      {{3, 8, -1, -0.8824195323426666, 0.2852978931647366}, {0, 8, -1, 1.4236658327154332, 0.0}, {5, 4, -1, -0.26758473891611656, -0.6526520354218528}, {0, 0, -1, 0.26850017634868906, 0.0}},
      {{0, 3, -1, 1.6011484357886472, 0.0}, {0, 2, -1, 1.9496071902439749, 0.0}, {0, 0, -1, -1.3293694839665315, 0.0}, {0, 9, -1, -0.7007986403478097, 0.0}, {0, 10, -1, 1.4923420378948489, 0.0}},
      {{0, 7, -1, -2.947087641799033, 0.0}, {0, 8, -1, -2.643210278408813, 0.0}, {0, 2, -1, 0.759820687532414, 0.0}},
      {{0, 5, -1, -1.349960550193145, 0.0}},
      {{6, 3, -1, 0.2427566096212062, 0.0}, {0, 3, -1, 1.6386092047401701, 0.0}},
      {{0, 1, -1, -3.357964791350764, 0.0}, {0, 8, -1, -2.828908406077007, 0.0}, {0, 5, -1, 3.0917907856437155, 0.0}, {0, 9, -1, -3.956695686039461, 0.0}, {0, 0, -1, -1.729731185687448, 0.0}},
      {{0, 7, -1, 1.9301154163096514, 0.0}, {0, 8, -1, 1.7310991483750622, 0.0}, {0, 2, -1, -0.4976240278154975, 0.0}},
      {{0, 7, -1, -3.3381970683681343, 0.0}, {0, 8, -1, -2.9939919930845798, 0.0}, {0, 2, -1, 0.860656858530958, 0.0}},
      {{0, 8, -1, 3.423262827837252, 0.0}, {0, 7, -1, -3.420216682985716, 0.0}, {0, 0, -1, -4.408525391834428, 0.0}, {0, 1, -1, 3.973289279610727, 0.0}},
      {{0, 16, -1, 1.0, 0.0}, {0, 14, -1, -0.5277017701197244, 0.0}},
      {{0, 17, -1, 1.0, 0.0}, {0, 16, -1, -1.0162008464517995, 0.0}, {0, 15, -1, 1.621320372628546, 0.0}},
      {{0, 17, -1, -0.6834388397212233, 0.0}},
      {{0, 0, -1, -0.7393361507038224, 0.0}, {5, 1, -1, -1.1856478145615046, -3.1505346242911028}, {0, 1, -1, 1.7107993316203303, 0.0}, {0, 2, -1, 0.22810560836563704, 0.0}, {5, 3, -1, -2.500376651839396, 0.6066704209426481}, {0, 3, -1, -3.2397252670530037, 0.0}, {5, 4, -1, -1.5658219347436326, 0.0}, {0, 4, -1, 0.45663687786930185, 0.0}, {5, 5, -1, -2.109440304414196, -2.7447677067473935}, {0, 5, -1, -3.4284721457225253, 0.0}, {5, 6, -1, -3.913374435202715, -3.4559601574810968}, {0, 6, -1, -1.3277057660424667, 0.0}, {0, 7, -1, -2.8927559856220415, 0.0}, {0, 8, -1, 0.6720177569024899, 0.0}, {5, 9, -1, -2.1479574502253986, 2.0516802308129574}, {0, 9, -1, 0.7736113106847753, 0.0}, {5, 10, -1, -1.245841241693924, -3.227810043603096}, {5, 11, -1, -1.0, -1.1139279358603602}, {5, 12, -1, -3.4070445282087807, -2.0900662241585204}, {5, 13, -1, -3.9071784419763187, 1.419081471628731}}});
  s.obj_row = 20;
  s.opt_dir = 1;
  return s;
}

// Another (20 columns, 26 rows): a row's upper limit, on two derived
// bounds, lies 0.012 below zero (its tolerance 2.6e-8).
termmodel::TermModel two_bound_infeasible_model_b() {
  termmodel::TermModel s;
  s.lo = {-4.552483631326208, 1.4186401725931406, -1.8647085231633111, -1e30, -2.419591526108098, -1.0889646791647927, 0.0, -4.692283653558272, 1.240523581155827, -1e30, -1e30, -1e30, -1e30, -1e30, -2.5692494318064143, -1.2261605793114658, -1e30, -1e30, 0.0, 0.0};
  s.up = {-1.817763333495332, 1.4186401725931406, 6.072386397031939, 1e30, -2.419591526108098, 1.8390052000796109, 1e30, 0.44255592740110505, 1.240523581155827, 1e30, 1e30, 1e30, 1e30, 1e30, -1.8331924692903387, 0.04932410348932659, 1e30, 1e30, 0.0, 0.0};
  s.x0 = {-4.552483631326208, 1.4186401725931406, 2.5882786278666945, -3.678742646132786, -2.419591526108098, 1.4518463607004604, 0.0, -4.692283653558272, 1.240523581155827, 7.717082860390421, 0.0, 0.0, 4.0525065485676395, 100.0, -2.5692494318064143, 0.04932410348932659, 3.4463045715728806, 0.9790939735924109, 0.0, 0.0};
  s.row_type = {0, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 0, 0, 1, 1};
  s.rhs = {1.554358737078621, -2.5166080231838954, -1.3120953666159123, 1.3062195823079463, 2.6623353078141543, 27.553030702414333, 5.561235859693411, 4.266793500056799, 5.859634772223634, -0.9697971055199639, 2.887505417111553, 2.991851660322702, 0.1285770271166342, -1.4922122092675434, 2.393114485464411, 3.4959969601084313, 1.6123707952435944, 0.0, -14.986052787539457, -29.433811052451357, -1.9350304331349477, 4.266793500056799, 0.379050033784571, 0.0, -2.5339601125003077, 0.0};
  termmodel::set_rows(s, {{{0, 9, -1, 1.0, 0.0}, {0, 7, -1, 0.5426481146779976, 0.0}, {0, 8, -1, -1.2338493912238937, 0.0}, {1, 7, -1, -0.5330578816120448, 0.0}},
      {{0, 10, -1, 1.0, 0.0}, {0, 5, -1, -1.755057448322419, 0.0}, {0, 7, -1, -2.330633850260729, 0.0}, {0, 9, -1, 1.0962674927520328, 0.0}},
      {{0, 11, -1, -0.730478229627217, 0.0}, {0, 9, -1, 1.6469836558643407, 0.0}},
      {{0, 12, -1, 1.0, 0.0}, {0, 6, -1, 2.9403496320835583, 0.0}},
      {{0, 0, -1, -1.4088986185085135, 0.0}, {0, 5, -1, -2.886486889331063, 0.0}, {0, 8, -1, -2.452183301539767, 0.0}},
      {{3, 8, -1, 0.5326067431270148, 0.288012141681948}, {5, 1, -1, 1.7294916124369175, 2.643143345191234}, {0, 1, -1, 0.668999129514687, 0.0}, {1, 3, -1, 1.241394350688898, 0.0}, {0, 3, -1, -0.37430413170166615, 0.0}, {1, 7, -1, 1.6120074187245117, 0.0}, {1, 4, -1, 1.3468377958014908, 0.0}, {0, 4, -1, -2.6396824330965925, 0.0}, {1, 5, -1, 1.9350234918012394, 0.0}, {0, 5, -1, 0.8691630058660504, 0.0}},
      {{1, 6, -1, -0.9795755532879478, 0.0}, {1, 3, -1, -0.3011541178663595, 0.0}, {0, 3, -1, -2.494599380163941, 0.0}, {5, 2, -1, -0.5416790671168874, -1.7759100055168293}, {0, 0, -1, -2.9033807128508125, 0.0}},
      {{0, 5, -1, -3.9182111061024663, 0.0}},
      {{0, 0, -1, -3.2235410761401417, 0.0}},
      {{0, 4, -1, 0.7368300257539311, 0.0}},
      {{0, 0, -1, -1.1518432439971256, 0.0}, {0, 3, -1, -0.5792846490690615, 0.0}},
      {{0, 3, -1, -1.6399058868177319, 0.0}, {0, 4, -1, -0.30785262137254915, 0.0}},
      {{0, 1, -1, -1.01853832339872, 0.0}, {0, 8, -1, 1.2684292615781132, 0.0}},
      {{0, 5, -1, 2.157040189261839, 0.0}, {0, 8, -1, 0.690618365818813, 0.0}},
      {{0, 5, -1, -2.197605240327783, 0.0}, {0, 6, -1, -2.9629892145440557, 0.0}},
      {{6, 3, -1, -0.4210542095762278, 0.0}, {0, 3, -1, -1.7609886642366253, 0.0}},
      {{6, 7, -1, -0.2494237562407558, 0.0}, {0, 7, -1, -1.887427781316213, 0.0}},
      {{6, 6, -1, -0.13468647885770363, 0.0}, {0, 6, -1, -0.6115436593809135, 0.0}},
      {{0, 12, -1, 1.4142330182800367, 0.0}, {0, 10, -1, 1.6094446071399136, 0.0}, {0, 2, -1, 1.4225209927729232, 0.0}},
      {{0, 10, -1, 0.349493341665275, 0.0}, {0, 12, -1, -1.2116077717835103, 0.0}, {0, 11, -1, -1.9989076708517928, 0.0}, {0, 9, -1, -0.45027888988375714, 0.0}, {0, 7, -1, 1.9447454781218068, 0.0}},
      {{0, 12, -1, -1.4813975072368475, 0.0}, {0, 6, -1, 1.7883801551074827, 0.0}},
      {{0, 5, -1, -3.9182111061024663, 0.0}},
      {{0, 16, -1, 1.0, 0.0}, {0, 14, -1, 1.445107885246209, 0.0}},
      {{0, 17, -1, 1.0, 0.0}, {0, 16, -1, -0.7520552932561471, 0.0}, {0, 15, -1, 1.9167959354579391, 0.0}},
      {{0, 17, -1, -1.1670856600899273, 0.0}},
      {{5, 0, -1, -3.87626717993378, -1.817763333495332}, {0, 0, -1, 10.625579911326362, 0.0}, {0, 1, -1, -1.2566924809393876, 0.0}, {5, 2, -1, -0.4476893420173166, 0.4018959890277447}, {0, 2, -1, 4.595582809540047, 0.0}, {5, 3, -1, -0.1709229564387861, -1.3701847675660295}, {0, 3, -1, 6.735919331644611, 0.0}, {0, 4, -1, -0.5366779650133845, 0.0}, {0, 5, -1, -15.880941686974193, 0.0}, {5, 6, -1, -3.9782419832109426, 0.0}, {0, 6, -1, -7.852670648490449, 0.0}, {5, 7, -1, -0.13432320564898362, -0.7892893846424247}, {0, 7, -1, -16.304543207034286, 0.0}, {5, 8, -1, -0.4297264918587642, 1.240523581155827}, {0, 8, -1, 2.4064031015776592, 0.0}, {0, 9, -1, -1.6308354504095721, 0.0}, {0, 10, -1, 1.8667840159940838, 0.0}, {0, 13, -1, 1.0, 0.0}}});
  s.obj_row = -1;
  s.opt_dir = -1;
  return s;
}

// A third (21 columns, 21 rows): a row's upper limit, on two derived
// bounds, lies 0.42 below zero.
termmodel::TermModel two_bound_infeasible_model_c() {
  termmodel::TermModel s;
  s.lo = {-3.8540016446224286, -1e30, -6.267755286244489, -5.97037435494369, -0.7072648373741532, 3.4984048038954088, -1e30, -5.7387058606476815, -4.283218159897439, -1e30, -1e30, -1e30, -3.42977094957374, -5.197779732728922, -1e30, -2.3896142253803134, -0.8519828482576743, -1e30, -1e30, 0.0, 0.0};
  s.up = {2.828364066010578, 1.1259712882852426, 1.9568014336402193, 2.605957610803392, 1e30, 1e30, -1.6198934125358422, 2.0093883558773933, -1.072115343679773, 1.5015036966810822, 1e30, 5.117029206853735, 1.8065289783298484, -0.4301770547100716, 1e30, -0.20682267472689242, 1.7094385659062374, 1e30, 1e30, 0.0, 0.0};
  s.x0 = {-0.8996826673381131, 1.1259712882852426, -3.4075314549507913, -3.1439249456208893, 1.6349643803497305, 6.780786826472361, -2.4323351357222736, 0.30826275268531145, -1.072115343679773, -1.8289047848329405, -0.7949688105785073, 5.117029206853735, -0.5651724008803338, -3.4918640785254347, 0.0, -1.5794262351424107, 1.7094385659062374, 4.233283386685766, 2.6424393004972804, 0.0, 0.0};
  s.row_type = {0, 1, 1, 1, 1, 2, 1, 1, 0, 2, 2, 1, 0, 0, 0, 1, 2, 0, 0, 1, 1};
  s.rhs = {-1.917024530979936, -12.249853009514592, -4.153129547419436, -8.965573161591333, 7.938219863206728, 1.3366485085609514, -9.773492622529664, -0.034411526521933244, 6.346218658055355, 6.115974563862238, 7.676069214555773, 3.6663259964541264, -2.564832615397674, -2.3054664010470436, -0.9196863813625198, -2.0531146959821367, 1.17221747241355, 0.4030942680058456, 0.0, 2.3985541290211865, 0.0};
  termmodel::set_rows(s, {{{0, 5, -1, -2.242450318335115, 0.0}, {0, 0, -1, -0.8895172618689158, 0.0}, {0, 3, -1, -1.4650710499676554, 0.0}, {0, 6, -1, -0.3794668957504939, 0.0}, {0, 13, -1, -1.5876705554222073, 0.0}},
      {{0, 7, -1, -1.6746405753709948, 0.0}, {5, 8, -1, -0.16661636395477364, -0.7580206485635395}, {0, 8, -1, 2.5016201587752613, 0.0}, {1, 12, -1, -0.272183798312243, 0.0}, {0, 12, -1, -0.42351895283705376, 0.0}, {1, 11, -1, -0.7438996461380495, 0.0}},
      {{0, 8, -1, -0.8442572528730585, 0.0}, {1, 12, -1, -0.3394414226984016, 0.0}, {0, 12, -1, -0.7168629258263275, 0.0}, {1, 7, -1, -0.7407725363983692, 0.0}, {5, 9, -1, -0.7746891190723315, -0.023646667631270102}, {5, 2, -1, -0.9890050978598788, -1.4487513441404443}},
      {{0, 13, -1, 0.5092818975106184, 0.0}, {0, 12, -1, 0.8869112337452987, 0.0}, {0, 7, -1, -2.2007374736121754, 0.0}, {0, 0, -1, 1.176484563853705, 0.0}, {0, 11, -1, -1.5224440508570904, 0.0}},
      {{0, 3, -1, 0.9653665473954738, 0.0}, {0, 8, -1, 2.526869506448635, 0.0}, {0, 13, -1, -0.8672346664128097, 0.0}, {0, 5, -1, 2.5606233282616624, 0.0}},
      {{3, 2, -1, 0.24353196565059085, -0.2337625005709124}, {0, 2, -1, -0.7707584270239329, 0.0}, {0, 0, -1, 2.0134727957235894, 0.0}},
      {{1, 5, -1, -0.43919815551984576, 0.0}, {1, 6, -1, -0.7470778381923052, 0.0}, {0, 6, -1, -0.422063285118343, 0.0}, {1, 3, -1, -1.6998727579150832, 0.0}, {1, 11, -1, -0.5414373173171518, 0.0}, {0, 2, -1, 2.5790850932162575, 0.0}, {0, 12, -1, -0.9546045884718208, 0.0}},
      {{0, 8, -1, -1.0247848013661907, 0.0}, {0, 0, -1, 2.9866550225344644, 0.0}, {0, 12, -1, 0.55239099642381, 0.0}, {0, 1, -1, -0.49381330111350846, 0.0}},
      {{0, 8, -1, -1.6311378718784324, 0.0}, {0, 7, -1, 1.9798165890058512, 0.0}, {0, 1, -1, 1.4710985724633752, 0.0}, {0, 3, -1, -1.9247865114538738, 0.0}, {0, 11, -1, 0.7312270957100382, 0.0}, {0, 9, -1, -0.640940262246801, 0.0}},
      {{0, 7, -1, -0.5075498473943623, 0.0}, {0, 2, -1, -1.5842648989902752, 0.0}, {0, 12, -1, 0.714475117087513, 0.0}, {0, 1, -1, 0.8340298746902934, 0.0}, {0, 13, -1, -1.873126262409895, 0.0}},
      {{1, 11, -1, 0.6273399148217534, 0.0}, {3, 3, -1, 0.2893489431219261, -0.2766883421426184}, {0, 3, -1, 1.1665789419258925, 0.0}, {0, 6, -1, 0.8225759743200891, 0.0}},
      {{0, 0, -1, -2.301759229317219, 0.0}, {0, 10, -1, 2.98533054918579, 0.0}, {0, 12, -1, -2.875765775280185, 0.0}},
      {{0, 8, -1, 1.6009804632591087, 0.0}},
      {{0, 2, -1, 3.3611747571268595, 0.0}},
      {{0, 7, -1, 2.8562545043348995, 0.0}, {0, 12, -1, 0.26814804687666405, 0.0}},
      {{0, 6, -1, 1.2674381413577784, 0.0}},
      {{0, 1, -1, -1.770963629790916, 0.0}, {0, 6, -1, -1.9546172900344945, 0.0}},
      {{0, 17, -1, 1.0, 0.0}, {0, 15, -1, 1.5830334289739434, 0.0}},
      {{0, 18, -1, 1.0, 0.0}, {0, 17, -1, -0.587404779174667, 0.0}, {0, 16, -1, 1.0064827961008838, 0.0}},
      {{0, 18, -1, -1.400210799389605, 0.0}},
      {{5, 0, -1, -0.9308243284383597, 0.25929937553764226}, {0, 0, -1, 2.438024539787546, 0.0}, {5, 1, -1, -1.3854677424670545, 1.1259712882852426}, {0, 1, -1, -2.340421262043358, 0.0}, {5, 2, -1, -0.5229093472963775, -0.685910899502816}, {0, 2, -1, -8.5295880214324, 0.0}, {5, 3, -1, -2.2975956402430806, 0.0}, {0, 3, -1, 3.9644768442886438, 0.0}, {5, 4, -1, -0.989009340705199, 0.0}, {0, 5, -1, 3.40351556272383, 0.0}, {5, 6, -1, -1.4298589033121865, -1.6198934125358422}, {0, 6, -1, -6.1005938661711765, 0.0}, {5, 7, -1, -2.8608938642007478, 0.0}, {0, 7, -1, -2.4025147740563804, 0.0}, {5, 8, -1, -2.2874344520141703, -1.602038672087513}, {0, 8, -1, -0.8129004387124862, 0.0}, {5, 9, -1, -2.165292269015617, 0.09494786321703508}, {0, 9, -1, 1.0994433715347214, 0.0}, {5, 10, -1, -0.40627790595240365, -0.7949688105785073}, {5, 11, -1, -0.1791214834230686, 2.923187439112792}, {0, 11, -1, 6.491638725001891, 0.0}, {5, 12, -1, -3.627617239665995, -3.42977094957374}, {0, 12, -1, -0.7419424429334533, 0.0}, {5, 13, -1, -2.8039133956664153, -3.4918640785254347}, {0, 13, -1, -0.5075900630711967, 0.0}, {0, 14, -1, 1.0, 0.0}}});
  s.obj_row = -1;
  s.opt_dir = -1;
  return s;
}
// clang-format on

struct TwoBoundCase {
  const char* name;
  termmodel::TermModel (*model)();
  bool interval;  // the host gives FDInterval
};

TEST(PresolveInfeasibility, LimitOnTwoDerivedBoundsIsProved) {
  const TwoBoundCase cases[] = {
      {"21 rows", two_bound_infeasible_model, false},
      {"26 rows", two_bound_infeasible_model_b, false},
      {"21 rows, another, intervals", two_bound_infeasible_model_c, true},
  };
  for (const TwoBoundCase& c : cases) {
    const termmodel::TermModel tm = c.model();
    for (const Setting& s : kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(s));
      TestHost h(s.conv, s.base);
      termmodel::load(h, tm);
      if (c.interval) {
        termmodel::set_term_intervals(h.model, tm, s.base);
        h.enable(Cb::FDInterval);
      }
      // The models hold columns in no row.
      TVIDEF_EmptyCol(h.cv(), 1);
      TVIDEF_ThreadS(h.cv(), 1);
      EXPECT_EQ(h.solve(), 0);
      EXPECT_TRUE(infeas_claimed(h));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 4);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_EQ(h.statuses[0].iterations, 0);
    }
  }
}

}  // namespace
