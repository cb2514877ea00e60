// Points of the library's own making far from the host's start, and the
// rows such a point takes past the value limit.
//
// The presolve's derived bounds move a column's value onto the new bound.
// After a one-variable row was solved for a root chosen from the start
// point, such a bound can lie far out (the square of the root's far value
// bounds a linear term of another row), and a row of the column passes the
// limit there: the loop is run again without chosen roots instead of the
// next evaluation ending the solve with an overflow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using termmodel::TermModel;
using termmodel::TermRun;

// Row 0, 2.776 sin(0.984 x3) = -0.2537, is solved for x3 from its start
// -165.7 to the root -166.11. Row 7 then bounds x8 below by 1.55e5 through
// -1.456 (x3 - 0.683)^2, the value of x8 moves there, and the cubic term
// 2.043 x8^3 of row 5 reads 7.6e15: " ** Function value overflow during
// preprocessing." (6/5). Without the presolve the solve ends optimal.

TermModel bound_after_chosen_root_model() {
  TermModel s;
  s.lo = {-0.23599999999999999, 0.10000000000000001, 0.39500000000000002, -1e+30, 3.585, -5.431, -1e+30, 1.8059999999999998, -2.7429999999999999, -1e+30};
  s.up = {1e+30, 3.0979999999999999, 2.5899999999999999, -0.092999999999999999, 1e+30, -2.984, -0.083000000000000185, 1e+30, 1e+30, -3.452};
  s.x0 = {597.57635235885596, 1.266, 2.0150000000000001, -165.71155180417747, 171.04779959612469, -4.6660000000000004, -2.6970000000000001, 3.6269999999999998, 669.2162766387188, -316.24490669216397};
  s.row_type = {0, 0, 0, 0, 2, 1, 1, 1, 1, 3};
  s.rhs = {-0.2536828901389086, -16.061166427659611, -0.098739819964595646, -4.9158040000000014, -6.837533968999999, -4.876093475688517, 41.166277376342748, -0.17350185808932617, -4.0960580000000011, 0};
  termmodel::set_rows(s, {
    {{4, 3, -1, 2.7759999999999998, 0.98399999999999999}},
    {{0, 2, -1, 2.1629999999999998, 0}, {4, 4, -1, 1.6439999999999999, 1.2749999999999999}, {0, 2, -1, 1.524, 0}, {0, 6, -1, 1.8100000000000001, 0}, {1, 9, -1, -1.284, 0}},
    {{4, 7, -1, -0.121, 0.60299999999999998}},
    {{2, 8, 5, 1, 0}, {0, 5, -1, 2.718, 0}, {0, 2, -1, -1.845, 0}, {0, 1, -1, 1.5720000000000001, 0}, {0, 2, -1, 1.091, 0}},
    {{0, 8, -1, 2.9169999999999998, 0}, {0, 2, -1, -0.71299999999999997, 0}, {5, 0, -1, 2.359, 1.1950000000000001}, {0, 5, -1, 2.3719999999999999, 0}},
    {{0, 0, -1, 0.65800000000000003, 0}, {0, 2, -1, 1.048, 0}, {0, 9, -1, 1.583, 0}, {8, 4, -1, -2.665, 0}, {6, 8, -1, 2.0430000000000001, 0}},
    {{4, 1, -1, -0.98099999999999998, 0.72199999999999998}, {0, 6, -1, -0.47599999999999998, 0}, {6, 4, -1, 1.0389999999999999, 0}, {0, 5, -1, 2.0230000000000001, 0}, {0, 3, -1, -1.4770000000000001, 0}},
    {{0, 0, -1, -0.16, 0}, {0, 8, -1, 0.26200000000000001, 0}, {5, 3, -1, -1.456, 0.68300000000000005}, {3, 7, -1, 2.0529999999999999, 0.035999999999999997}},
    {{0, 4, -1, -2.105, 0}, {0, 0, -1, 0.24199999999999999, 0}, {0, 3, -1, 1.6319999999999999, 0}, {0, 7, -1, 0.97699999999999998, 0}},
    {{5, 0, -1, -1.5449999999999999, -2.738}, {5, 1, -1, -1.264, 1.8959999999999999}, {0, 2, -1, -0.377, 0}, {5, 3, -1, -1.9039999999999999, 0.89300000000000002}, {5, 4, -1, -1.7, 1.321}, {0, 5, -1, 0.73499999999999999, 0}, {5, 6, -1, -0.33100000000000002, -2.6360000000000001}, {5, 7, -1, -1.649, 2.7280000000000002}, {5, 8, -1, -0.63400000000000001, -2.6480000000000001}, {5, 9, -1, -1.7749999999999999, 0.77900000000000003}},
  });
  s.obj_row = 9;
  s.opt_dir = 1;
  return s;
}

struct FarPointCase {
  const char* name;
  TermModel (*model)();
  bool interval;  // the host answers interval requests for its rows
  // A screen line the repair's path writes, or null.
  const char* line;
};

const FarPointCase kFarPointCases[] = {
    {"presolve bound after a chosen root", bound_after_chosen_root_model,
     false, "A row passes the value limit after a root chosen"},
};

// Every host setting, with the presolve: a local optimum (2/1) at a point
// that holds the model, as the solve without the presolve ends, where it
// ended 6/5 with an overflow report.
TEST(OwnPointFarMoves, PresolvedSolveEndsAtAPointThatHoldsTheModel) {
  for (const FarPointCase& c : kFarPointCases) {
    SCOPED_TRACE(c.name);
    const TermModel tm = c.model();
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      for (const bool presolve : {true, false}) {
        SCOPED_TRACE(tvtest::describe(s) +
                     (presolve ? " presolve" : " no presolve"));
        TermRun run(s, tm, presolve, c.interval);
        const tvtest::TestHost& h = run.h;
        ASSERT_EQ(run.rc, 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].model_status, 2)
            << tvtest::TestHost::joined(h.screen);
        EXPECT_EQ(h.statuses[0].solver_status, 1);
        EXPECT_FALSE(tvtest::contains(h.screen, "overflow"));
        EXPECT_FALSE(tvtest::contains(h.screen, "Residuals too large"));
        if (presolve && c.line != nullptr) {
          EXPECT_TRUE(tvtest::contains(h.screen, c.line));
        }
        ASSERT_EQ(h.solutions.size(), 1u);
        termmodel::expect_point_holds(tm, h.solutions[0]);
      }
    }
  }
}

}  // namespace
