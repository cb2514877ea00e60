// Pushing infeasible definitions out of the block and pulling them back on
// linear estimates, on a small evaluated model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "defcon/control.h"
#include "defcon/def_model.h"
#include "utilities/memory.h"

namespace {

using deftest::DefModel;
using evaltest::fixed_row;
using evaltest::Layout;

// Column 1 (x = 2) in the full row 1: x + coef * y = 2 + coef * 3, which
// holds at y = 3; row 2 defines y: y + a * x = 4 + 2 * a, off by y0 - 3.
DefModel pair_model(double coef, double a, double y0) {
  return DefModel(2,
                  {fixed_row({{1, 1.0}, {2, coef}}, {}, 2.0 + coef * 3.0),
                   fixed_row({{2, 1.0}, {1, a}}, {}, 4.0 + 2.0 * a)},
                  {2.0, y0}, [] {
                    Layout l;
                    l.rows = {1};
                    l.cols = {1};
                    l.def_rows = {2};
                    l.def_cols = {2};
                    l.def_levels = {1, 2};
                    return l;
                  }());
}

// The vectors the driver and the block search give the push and pull.
void give_work_vectors(DefModel& d, double xlo, double xhi) {
  using namespace talvex;
  Talvex_Model_Info& t = d.tmi();
  d.state->defsizes();
  const int32_t n = d.tpi().NumDef, m = t.TUM->NumCon, nv = t.TUM->NumVar;
  const int32_t len = std::max(d.tpi().NumDefRow, d.tpi().NumDefCol);
  for (IntMember a : {tpi::PathIndx, tpi::Pattern, tpi::IndxSeen,
                      tpi::IndxStack, tpi::EleStack, tpi::UCols, tum::HelpI})
    deallocate_int(t, a, false);
  for (RvecMember v : {tpi::GresExp, tpi::GresNew}) {
    deallocate_rvec(t, v, false);
    allocate_rvec(t, v, m);
  }
  allocate_int(t, tpi::PathIndx, n);
  for (IntMember a : {tpi::Pattern, tpi::IndxSeen}) allocate_int(t, a, len);
  for (IntMember a : {tpi::IndxStack, tpi::EleStack})
    allocate_int(t, a, control_stack_length(n));
  allocate_int(t, tpi::UCols, std::max(m, d.tpi().NumFulCol));
  allocate_int(t, tum::HelpI, nv);
  ASSERT_EQ(t.StopLevel, 0);
  clear_int(t, d.p().Pattern);
  d.p().DMin(1) = xlo;
  d.p().DMax(1) = xhi;
}

TEST(DefinedVariablePush, FlagsADefinitionOnlyWhenSolvingItSpoilsItsGroup) {
  struct Case {
    const char* name;
    double coef, y0;
    bool flagged;
    double delta_sinf;
  };
  const Case cases[] = {
      // y is 1 off; solving it moves row 1 by coef. Acceptable up to
      // 0 + 1 * (3.1 - 1).
      {"Feasible", 10.0, 4.0, false, 0.0},
      {"ImmediateOK", 2.0, 3.0, false, 2.0 - 1.0},
      {"SpoilsTheFullRow", 10.0, 3.0, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = pair_model(c.coef, 0.0, c.y0);
    d.prepare();
    give_work_vectors(d, -1e15, 1e15);
    d.state->definedvariablepush();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(d.p().DefRemoved(1) != 0, c.flagged);
    EXPECT_EQ(d.tpi().NumRemoved, c.flagged ? 1 : 0);
    EXPECT_NEAR(d.state->DeltaSinf, c.delta_sinf, 1e-12);
    EXPECT_EQ(d.u().Xusr(2), c.y0);  // nothing moves
    EXPECT_EQ(d.p().Pattern(1) + d.p().Pattern(2), 0);
  }
}

TEST(DefinedVariablePull, TakesBackByFeasibilityOrByOneMove) {
  struct Case {
    const char* name;
    double coef, a, y0;
    double xhi;  // derived upper bound of x
    bool taken_back;
    double x;  // x afterwards
  };
  const Case cases[] = {
      // The row holds: back without a move.
      {"BecameFeasible", 10.0, 1.0, 4.0, 1e15, true, 2.0},
      // y is 1 too low in row 2 (y + x = 6): x moves up by 1, which row 1
      // (x + 0.5 y) takes within 1 * (3.1 - 1).
      {"OneMove", 0.5, 1.0, 3.0, 1e15, true, 3.0},
      // Moving x would pass its derived bound.
      {"MoveOutsideBounds", 0.5, 1.0, 3.0, 2.5, false, 2.0},
      // |URow(x)| = 0.1 is no more than a tenth of max(1, 0.1).
      {"ColumnTooSmall", 0.5, 0.1, 3.0, 1e15, false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = pair_model(c.coef, c.a, c.y0);
    d.prepare();
    give_work_vectors(d, -1e15, c.xhi);
    d.p().DefRemoved(1) = 1;
    d.tpi().NumRemoved = 1;
    d.state->definedvariablepull();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    EXPECT_EQ(d.p().DefRemoved(1) == 0, c.taken_back);
    EXPECT_EQ(d.tpi().NumRemoved, c.taken_back ? 0 : 1);
    EXPECT_DOUBLE_EQ(d.u().Xusr(1), c.x);
    EXPECT_EQ(d.u().Xusr(2), c.y0);
    // The searches after a pull start clear.
    EXPECT_EQ(d.p().Pattern(1) + d.p().Pattern(2), 0);
    EXPECT_EQ(d.u().HelpI(1) + d.u().HelpI(2), 0);
    EXPECT_EQ(d.tpi().URow.Data, nullptr);
    if (c.taken_back && c.x != 2.0) {
      // The move clears the definitional row.
      d.fx.residual();
      EXPECT_NEAR(d.u().Gres(2), 0.0, 1e-12);
    }
  }
}

}  // namespace
