// Defined variables in a solve as a host sees them: the post-triangular
// rows over nonlinear columns join the Def/Post rows, so that chains with
// path rows reach the optimum of a solve without the detection; the rows
// taken as definitions are delivered with their activities; a point
// moved before the first iteration keeps its defined variables; and the
// SQP mode without second derivatives from the host does not stall after
// it brings superbasic slacks into the basis.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "definition_models.h"
#include "host/second_source.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

// The number of definitions the solve reports on the screen, 0 when none.
int defpost_definitions(const TestHost& h) {
  const std::string head = "    There are ";
  for (const std::string& l : h.screen)
    if (l.rfind(head, 0) == 0 &&
        l.find(" definitional constraints and defined variables.") !=
            std::string::npos)
      return std::stoi(l.substr(head.size()));
  return 0;
}

// The host's Hessian of the Lagrangian: the diagonal of every variable.
void defpost_diagonal_hessian(TestHost& h, int num_var) {
  tvtest::use_source(h, tvtest::Source::Values, 0);
  h.hessian.rows.clear();
  h.hessian.cols.clear();
  for (int j = 0; j < num_var; ++j) {
    h.hessian.rows.push_back(j + h.base());
    h.hessian.cols.push_back(j + h.base());
  }
  h.hessian.size = num_var;
}

struct DefPostRun {
  std::unique_ptr<TestHost> host;
  const tvtest::StatusCall* status = nullptr;
  const tvtest::SolutionCall* solution = nullptr;
};

// One solve of p (objective its last row, minimised) with the options.
DefPostRun defpost_solve(const classic::Problem& p, Conv conv, int base,
                         bool hessian,
                         const std::vector<tvtest::OptionSetting>& options) {
  DefPostRun r;
  r.host = std::make_unique<TestHost>(conv, base);
  TestHost& h = *r.host;
  h.set_model(classic::build(p, base));
  TVIDEF_ObjCon(h.cv(), static_cast<int>(p.rows.size()) - 1 + base);
  TVIDEF_OptDir(h.cv(), -1);
  if (hessian) defpost_diagonal_hessian(h, static_cast<int>(p.lower.size()));
  h.set_options(options);
  EXPECT_EQ(h.solve(), 0);
  if (h.statuses.size() == 1u) r.status = &h.statuses[0];
  if (h.solutions.size() == 1u) r.solution = &h.solutions[0];
  return r;
}

// Activity of row i (0-based) of p at x: the linear entries plus g.
double defpost_activity(const classic::Problem& p, int i,
                        const std::vector<double>& x) {
  double a = p.g ? p.g(i, x.data()) : 0.0;
  for (const classic::Entry& e : p.rows[static_cast<size_t>(i)].entries)
    if (!e.nl) a += e.value * x[static_cast<size_t>(e.col)];
  return a;
}

// A solve with the detection on keeps definitions and ends 2/1 at the
// optimum of one with FLG_NODEFC: the objective within 1e-7 and the point
// within 1e-5, both optima found to the optimality tolerance of the solver.
void defpost_expect_same_optimum(const DefPostRun& on,
                                 const DefPostRun& nodefc) {
  ASSERT_NE(on.status, nullptr) << TestHost::joined(on.host->screen);
  ASSERT_NE(nodefc.status, nullptr);
  EXPECT_GT(defpost_definitions(*on.host), 0)
      << TestHost::joined(on.host->screen);
  for (const DefPostRun* r : {&on, &nodefc}) {
    EXPECT_EQ(r->status->model_status, 2);
    EXPECT_EQ(r->status->solver_status, 1);
  }
  EXPECT_NEAR(on.status->objective, nodefc.status->objective, 1e-7);
  ASSERT_NE(on.solution, nullptr);
  ASSERT_NE(nodefc.solution, nullptr);
  for (size_t j = 0; j < on.solution->x.size(); ++j)
    EXPECT_NEAR(on.solution->x[j], nodefc.solution->x[j], 1e-5) << j;
}

// Linear chain with path rows and the host's Hessian, and a post-triangular
// row whose column is nonlinear in the objective: that row joins the
// Def/Post rows (the phase-1 Def/Post matrix is built apart), and the solve
// reaches the optimum of a solve without the detection in about as many
// iterations as one with the Def/Post Hessian off.
TEST(DefconDefPostApi, PostRowsOverNonlinearColumnsJoinTheDefPostRows) {
  const classic::Problem p = classic::linear_chain(200, true);
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    DefPostRun on = defpost_solve(p, conv, base, true, {{"LODEFP", 0.0, 1, 0}});
    DefPostRun nodefc =
        defpost_solve(p, conv, base, true, {{"FLG_NODEFC", 0.0, 0, 1}});
    DefPostRun nodefp2 =
        defpost_solve(p, conv, base, true, {{"NODEFP2", 0.0, 0, 1}});
    defpost_expect_same_optimum(on, nodefc);
    if (on.status == nullptr) continue;
    ASSERT_NE(nodefp2.status, nullptr);
    EXPECT_EQ(
        count_lines(on.host->doc, "DP_Create will not create the DPC1Mat"), 0)
        << TestHost::joined(on.host->doc);
    EXPECT_EQ(nodefp2.status->model_status, 2);
    EXPECT_EQ(nodefp2.status->solver_status, 1);
    // Not a count pinned: a solve that misses the joining rows needs more
    // than ten times as many.
    EXPECT_LE(on.status->iterations, 3 * nodefp2.status->iterations + 10)
        << on.status->iterations << " against " << nodefp2.status->iterations;
  }
}

// Nonlinear chain with path rows, second derivatives by differences: the
// SQP mode brings the path-row slacks that the superbasic selection keeps
// offering into the basis at the start of every call. The direction handed
// in was formed before those exchanges and could point uphill there, so
// that every call stopped at its first step and the solve ended at a point
// about 0.1 above the optimum. Now it reaches the optimum of a solve
// without the detection.
TEST(DefconDefPostApi, NonlinearChainWithoutHessianReachesTheOptimum) {
  const classic::Problem p = classic::nonlinear_chain(300);
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    DefPostRun on = defpost_solve(p, conv, base, false, {});
    DefPostRun nodefc =
        defpost_solve(p, conv, base, false, {{"FLG_NODEFC", 0.0, 0, 1}});
    // The stalled solve ended 7/4 with the objective 0.1 too high.
    defpost_expect_same_optimum(on, nodefc);
  }
}

// The rows of y_k + (k + 2) x = k + 1 (y_k free and in no other row) and
// minimise x^2: with the presolve off the definition search takes them;
// with it on, the post-triangular part.
classic::Problem defpost_offset_rows() {
  classic::Problem p;
  p.name = "OffsetRows";
  const int k = 5;
  p.lower.push_back(-2.0);
  p.initial.push_back(1.5);
  p.upper.push_back(2.0);
  for (int i = 0; i < k; ++i) {
    p.lower.push_back(-classic::kInf);
    p.initial.push_back(0.0);
    p.upper.push_back(classic::kInf);
    p.rows.push_back({0, i + 1.0, {{0, i + 2.0, false}, {i + 1, 1.0, false}}});
  }
  p.rows.push_back({3, 0.0, {{0, 0.0, true}}});
  p.g = [k](int row, const double* x) { return row == k ? x[0] * x[0] : 0.0; };
  p.grad = [k](int row, const double* x, double* d) {
    if (row == k) d[0] = 2.0 * x[0];
  };
  p.hess = [k](int row, int i, int j, const double*) {
    return row == k && i == 0 && j == 0 ? 2.0 : 0.0;
  };
  p.objective = 0.0;
  return p;
}

// A random model reduced to 13 columns and 16 rows (row 15 the objective,
// -0.517 x7, minimised): rows 1 to 4 define the free x9..x12, row 1 from
// x0, which the initial-point adjustment moves although it has no
// nonlinear row. Rows 0 and 3 hold -0.491 x2^2 and -0.222 x3^2.
classic::Problem defpost_moved_control() {
  classic::Problem p;
  p.name = "MovedControl";
  const double inf = classic::kInf;
  p.lower = {-3.19, -3.36, -5.46, -6.42, -inf, -3.24, -inf,
             -7.06, -inf,  -inf,  -inf,  -inf, -inf};
  p.upper = {-2.23, 2.09, 2.51, -2.6, inf, inf, inf,
             inf,   inf,  inf,  inf,  inf, inf};
  p.initial = {-2.46, -0.158, -1.1, -2.75, -2.6, -0.638, -0.953,
               -1.67, 6.15,   0.0,  0.0,   0.0,  6.9};
  p.rows = {
      {0, -0.4392073714949064, {{2, 0.0, true}}},
      {0, -1.5891070268863163, {{9, 0.561, false}, {0, 0.581, false}}},
      {0, -0.11061044742831871, {{10, 1.31, false}, {8, 0.793, false}}},
      {0, 11.078003478378434, {{11, 2.09, false}, {3, 0.0, true}}},
      {0, -0.33618236441086946, {{12, 1.0, false}, {8, -1.02, false}}},
      {2, 4.017306463591514, {{4, -0.616, false}}},
      {0, -0.5177771462413984, {{5, 2.02, false}}},
      {0, -1.2120624673953848, {{1, 1.22, false}}},
      {0, -3.7999602218931754, {{2, -0.779, false}, {6, 2.4, false}}},
      {0, -6.353139808192529, {{7, 2.7, false}}},
      {0, -1.3114118499687772, {{1, 1.32, false}}},
      {0, -6.902413119780113, {{3, 2.65, false}}},
      {0, -4.040563647587977, {{0, 1.81, false}}},
      {0, -2.0429033253769804, {{2, 2.16, false}}},
      {0, -2.3662969427863287, {{0, 1.06, false}}},
      {3, 0.0, {{7, -0.517, false}}},
  };
  p.g = [](int row, const double* x) {
    if (row == 0) return -0.491 * x[2] * x[2];
    if (row == 3) return -0.222 * x[3] * x[3];
    return 0.0;
  };
  p.grad = [](int row, const double* x, double* d) {
    if (row == 0) d[2] = -0.982 * x[2];
    if (row == 3) d[3] = -0.444 * x[3];
  };
  p.hess = [](int row, int i, int j, const double*) {
    if (i != j) return 0.0;
    if (row == 0 && i == 2) return -0.982;
    if (row == 3 && i == 3) return -0.444;
    return 0.0;
  };
  p.objective = 0.0;
  return p;
}

// Every row but the objective is delivered with its activity at the
// delivered point, which meets the rows: the definitional rows too, whose
// right-hand sides are not 0, and those of defined variables whose control
// the initial-point adjustment moved.
TEST(DefconDefPostApi, DefinitionalRowsAreDeliveredWithTheirActivities) {
  struct Case {
    const char* name;
    classic::Problem p;
    bool definitions;  // the search keeps definitions
    bool presolve;
  };
  const Case cases[] = {
      {"OffsetRowsNoPresolve", defpost_offset_rows(), true, false},
      {"OffsetRows", defpost_offset_rows(), false, true},
      {"LinChain", classic::linear_chain(8), true, true},
      {"NlChain", classic::nonlinear_chain(8), true, true},
      // The defined variables of a column moved before the first
      // iteration: the point delivered meets their rows.
      {"MovedControlNoPresolve", defpost_moved_control(), true, false},
      {"MovedControl", defpost_moved_control(), false, true},
  };
  for (const auto& [conv, base] :
       {std::pair{Conv::C, 0}, std::pair{Conv::Fortran, 1}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (conv == Conv::C ? " C" : " Fortran"));
      DefPostRun r = defpost_solve(c.p, conv, base, false,
                                   {{"DOPREP", 0.0, 0, c.presolve ? 1 : 0}});
      ASSERT_NE(r.status, nullptr) << TestHost::joined(r.host->screen);
      ASSERT_NE(r.solution, nullptr);
      // Locally optimal, or optimal where the presolve decides the model.
      EXPECT_TRUE(r.status->model_status == 2 || r.status->model_status == 1)
          << r.status->model_status;
      EXPECT_EQ(defpost_definitions(*r.host) > 0, c.definitions)
          << TestHost::joined(r.host->screen);
      const std::vector<double>& x = r.solution->x;
      for (int i = 0; i + 1 < static_cast<int>(c.p.rows.size()); ++i) {
        const classic::Row& row = c.p.rows[static_cast<size_t>(i)];
        const double a = defpost_activity(c.p, i, x);
        // Values of order 1 from a few operations: 1e-9 is rounding.
        EXPECT_NEAR(r.solution->row_value[static_cast<size_t>(i)], a, 1e-9)
            << "row " << i;
        if (row.type == 0) {
          EXPECT_NEAR(a, row.rhs, 1e-7) << "row " << i;
          // An equality is at its limits or basic, never superbasic.
          EXPECT_NE(r.solution->row_basis[static_cast<size_t>(i)], 3)
              << "row " << i;
        } else if (row.type == 2) {
          EXPECT_LE(a, row.rhs + 1e-7) << "row " << i;
        }
      }
    }
  }
}

}  // namespace
