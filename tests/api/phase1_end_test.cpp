// How phase 1 ends on rows that are flat at their limits: a cube and a
// square at zero. Their infeasibility shrinks faster than its reduced
// gradient, so the gradient falls below the optimality tolerance while the
// point is still a short step from feasibility. A feasible model must reach
// a feasible point there; an infeasible one must still end infeasible.
// Both with and without the presolve and an interval evaluator, in both
// conventions and both bases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::describe;
using tvtest::kHostSettings;

// Row 0: -0.611 x0^2 - 1.12 x2 >= 0; row 1: -0.077 x2^3 <= `rhs1`; minimise
// row 2, -2.15 x1, with x1 in [1.66, 1.6607427046059593] and x2 in [-4.07,
// 0], from x0 = 0.811. With rhs1 = 0 the rows pin x2 = 0 and then x0 = 0;
// with rhs1 < 0 row 1 asks for x2 > 0, and the model is infeasible by
// -rhs1 at best.
termmodel::TermModel flat_rows_model(double rhs1) {
  termmodel::TermModel s;
  s.lo = {-1e30, 1.66, -4.07};
  s.up = {1e30, 1.6607427046059593, 0.0};
  s.x0 = {0.811, 1.66, 0.0};
  s.row_type = {1, 2, 3};
  s.rhs = {0.0, rhs1, 0.0};
  termmodel::set_rows(s, {{{1, 0, -1, -0.611, 0.0}, {0, 2, -1, -1.12, 0.0}},
                          {{6, 2, -1, -0.077, 0.0}},
                          {{0, 1, -1, -2.15, 0.0}}});
  s.obj_row = 2;
  s.opt_dir = -1;
  return s;
}

using FlatRun = termmodel::TermRun;

// Solve `model_def` in every host setting, with and without the presolve
// and the interval evaluator; each run that returned 0, told one status with
// the solver finished (1) and delivered one solution goes to `check`.
template <class Check>
void solve_everywhere(const termmodel::TermModel& model_def, Check check) {
  for (const tvtest::HostSetting& s : kHostSettings) {
    for (bool prep : {true, false}) {
      for (bool interval : {true, false}) {
        SCOPED_TRACE(describe(s) + (prep ? ", presolve" : ", no presolve") +
                     (interval ? ", intervals" : ""));
        FlatRun r(s, model_def, prep, interval);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.h.solutions.size(), 1u);
        if (r.h.statuses.size() != 1u || r.h.solutions.size() != 1u) {
          ADD_FAILURE() << r.h.statuses.size() << " statuses";
          continue;
        }
        EXPECT_EQ(r.h.statuses[0].solver_status, 1);
        check(r);
      }
    }
  }
}

// Phase 1 stalls 7e-10 from feasibility with a reduced gradient of 7e-8,
// below the optimality tolerance; that point holds every row within the
// row tolerance in the host's units and is feasible, where it was taken for
// a minimum of the infeasibility (model status 5). The objective is x1 at
// its upper bound (1e-6 relative: the tolerances are far tighter).
TEST(Phase1End, FeasibleModelWithFlatRowsReachesAFeasiblePoint) {
  const termmodel::TermModel model_def = flat_rows_model(0.0);
  const double objective = -2.15 * 1.6607427046059593;
  solve_everywhere(model_def, [&](const FlatRun& r) {
    const int ms = r.h.statuses[0].model_status;
    EXPECT_TRUE(ms == 1 || ms == 2) << ms;
    EXPECT_NEAR(r.h.statuses[0].objective, objective,
                1e-6 * std::fabs(objective));
    termmodel::expect_feasible(model_def, r.h.solutions[0]);
  });
}

// Infeasible by 1e-6 and 1e-5, beyond the row tolerance in the host's
// units: the search toward the least infeasibility ends, and ends
// infeasible (4 from the presolve's intervals, else 5).
TEST(Phase1End, InfeasibleModelWithFlatRowsStillEndsInfeasible) {
  for (double rhs1 : {-1e-6, -1e-5}) {
    SCOPED_TRACE(rhs1);
    solve_everywhere(flat_rows_model(rhs1), [](const FlatRun& r) {
      const int ms = r.h.statuses[0].model_status;
      EXPECT_TRUE(ms == 4 || ms == 5) << ms;
    });
  }
}

}  // namespace
