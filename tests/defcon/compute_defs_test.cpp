// The defined variables computed at the start point and kept or rejected,
// the residual pruning, and the back-solving of two-variable definitions,
// on small models evaluated through the recording host.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "constr/internal_fixture.h"
#include "defcon/control.h"
#include "defcon/def_model.h"
#include "defcon/defcon_state.h"
#include "defcon/defeq2.h"
#include "utilities/memory.h"
#include "utilities/output.h"

namespace {

using evaltest::fixed_row;
using evaltest::Fixture;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;

using deftest::DefModel;

// Column 1 (x = 2) in the full row 1: x + coef * y = b, with b such that
// row 1 holds at the start; row 2 defines column 2 (y): y - x^2 = 0.
DefModel square_model(double coef, double y0) {
  return DefModel(2,
                  {fixed_row({{1, 1.0}, {2, coef}}, {}, 2.0 + coef * y0),
                   fixed_row({{2, 1.0}}, {{1, -1.0}})},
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

TEST(ComputeDefinedVariables,
     KeepsThePointOnlyWhenTheRestStaysNearlyAsFeasible) {
  struct Case {
    const char* name;
    double coef, y0;
    double ymax;                    // upper bound of y
    bool masked;                    // the definition is flagged in DefRemoved
    bool value_error, deriv_error;  // in the definitional row
    bool accepted;
    double y;  // y afterwards
  };
  const double big = 1e15;
  const Case cases[] = {
      // Row 1 gets |4 - 3| worse, within OldSinf + 2.1 * SinfDef = 3.1.
      {"RestGrowsLittle", 1.0, 3.0, big, false, false, false, true, 4.0},
      // Row 1 gets 10 worse: rejected, the start point comes back.
      {"RestGrowsTooMuch", 10.0, 3.0, big, false, false, false, false, 3.0},
      // The definition held to RTNWMA before: kept whatever the rest does.
      {"DefinitionsHeldWithinTolerance", 10.0, 4.0 - 5e-8, big, false, false,
       false, true, 4.0},
      {"JustOutsideTolerance", 10.0, 4.0 - 2e-7, big, false, false, false,
       false, 4.0 - 2e-7},
      // A flagged definition is not solved and does not count.
      {"MaskedDefinitionKeepsItsValue", 10.0, 3.0, big, true, false, false,
       true, 3.0},
      // Evaluation errors only reject the point.
      {"ValueErrorInTheDefinition", 1.0, 3.0, big, false, true, false, false,
       3.0},
      {"DerivativeErrorAtTheNewPoint", 1.0, 3.0, big, false, false, true, false,
       3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = square_model(c.coef, c.y0);
    d.bounds(2, -big, c.ymax);
    d.prepare();
    d.p().DefRemoved(1) = c.masked ? 1 : 0;
    if (c.value_error) d.fx.value_flag.insert(2);
    if (c.deriv_error) d.fx.deriv_flag.insert(2);
    const double old_sinf = d.state->OldSinf;
    bool accepted = !c.accepted;
    d.state->computedefinedvariables(accepted);
    talvex::Talvex_Model_Info& t = d.tmi();
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(t.IgnoreError, 0);
    EXPECT_EQ(t.Eval_Failed, 0);
    EXPECT_NEAR(d.u().Xusr(2), c.y, 1e-15);
    EXPECT_EQ(d.u().Xusr(1), 2.0);
    // The residuals belong to the point kept, and so do the saved ones.
    const double gres1 = 2.0 + c.coef * d.u().Xusr(2) - (2.0 + c.coef * c.y0);
    EXPECT_NEAR(d.u().Gres(1), gres1, 1e-12);
    EXPECT_NEAR(d.u().Gres(2), d.u().Xusr(2) - 4.0, 1e-12);
    EXPECT_EQ(d.tpi().OldGres.Data[0], d.u().Gres(1));
    EXPECT_EQ(d.tmi().TUM->XBase.Data[1], d.u().Xusr(2));
    if (accepted) {
      EXPECT_NEAR(d.state->OldSinf,
                  std::fabs(d.u().Gres(1)) + std::fabs(d.u().Gres(2)), 1e-12);
    } else {
      EXPECT_EQ(d.state->OldSinf, old_sinf);
    }
  }
}

TEST(ComputeDefinedVariables, EmptyBlockIsAcceptedWithoutEvaluating) {
  DefModel d = square_model(1.0, 3.0);
  d.prepare();
  d.tpi().NumDef = 0;
  bool accepted = false;
  d.state->computedefinedvariables(accepted);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(d.fx.calls.empty());
  EXPECT_EQ(d.u().Xusr(2), 3.0);
}

// Row 2 defines y1 and holds y2, which row 3 defines; both are given the
// same level, so solving row 3 leaves row 2 with a residual.
TEST(ComputeDefinedVariables,
     ResidualLeftInASolvedRowIsAnInternalErrorWhenTraced) {
  for (const int lodefc : {0, 1}) {
    SCOPED_TRACE(lodefc);
    DefModel d(3,
               {fixed_row({{1, 1.0}, {2, 1.0}}, {}, 0.0),
                fixed_row({{2, 1.0}, {3, 1.0}}, {}, 0.0),
                fixed_row({{3, 1.0}}, {}, 1.0)},
               {0.0, 0.0, 0.0}, [] {
                 Layout l;
                 l.rows = {1};
                 l.cols = {1};
                 l.def_rows = {2, 3};
                 l.def_cols = {2, 3};
                 l.def_levels = {1, 3};
                 return l;
               }());
    d.prepare();
    d.tmi().LODEFC = lodefc;
    bool accepted = false;
    d.state->computedefinedvariables(accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(d.u().Gres(2), 1.0);
    EXPECT_EQ(d.tmi().Syserr != 0, lodefc >= 1);
    talvex::tvnout(d.tmi());
    int reported = 0;
    for (const std::string& l : d.fx.doc)
      if (l.find("Definitional constraint") != std::string::npos &&
          l.find("has residual") != std::string::npos)
        ++reported;
    EXPECT_EQ(reported, lodefc >= 1 ? 1 : 0);
  }
}

// The driver with a definitional row the host cannot evaluate: the point
// is rejected, the residual pruning flags the block, and the run goes on
// without it from the start point.
TEST(ComputeDefinedVariables, HostFailureInADefinitionPrunesTheBlock) {
  using namespace talvex;
  DefModel d = square_model(1.0, 3.0);
  d.prepare();
  Talvex_Model_Info& t = d.tmi();
  const int32_t m = t.TUM->NumCon;
  deallocate_log(t, tpi::DefRemoved, true);
  // The driver runs before the internal model: the control detection and
  // the linearity allocate these themselves.
  for (IntMember a : {tim::ConRowIndx, tim::ConColIndx, tim::Func, tim::Vari})
    deallocate_int(t, a, true);
  for (RvecMember v : {tpi::GresExp, tpi::GresNew}) allocate_rvec(t, v, m);
  allocate_int(t, tpi::UCols, m);
  for (IntMember a : {tpi::DefRows, tpi::DefCols, tpi::DefEQ2})
    allocate_int(t, a, 1);
  // The search structures the block search leaves for the push step.
  for (IntMember a : {tpi::Pattern, tpi::IndxSeen, tpi::IndxStack,
                      tpi::EleStack, tum::HelpI})
    deallocate_int(t, a, false);
  for (IntMember a : {tpi::Pattern, tpi::IndxSeen}) allocate_int(t, a, m);
  for (IntMember a : {tpi::IndxStack, tpi::EleStack})
    allocate_int(t, a, control_stack_length(1));
  allocate_int(t, tum::HelpI, t.TUM->NumVar);
  clear_int(t, d.p().Pattern);
  d.p().DefEQ2(1) = 0;
  ASSERT_EQ(t.StopLevel, 0);
  d.fx.value_flag.insert(2);
  t.LODEFC = 2;
  d.state->NumDefMin = 1;
  d.state->finish();
  EXPECT_EQ(t.StopLevel, 0);
  EXPECT_EQ(t.Syserr, 0);
  EXPECT_EQ(d.tpi().NumDef, 0);
  EXPECT_EQ(d.u().Xusr(2), 3.0);
  EXPECT_EQ(d.u().Gres(2), -1.0);
  EXPECT_EQ(t.IgnoreError, 0);
  EXPECT_EQ(t.Eval_Failed, 0);
  tvnout(t);
  int removed = 0;
  for (const std::string& l : d.fx.doc)
    if (l.find(") removed from definitional set due to large residuals.") !=
        std::string::npos)
      ++removed;
  EXPECT_EQ(removed, 1);
  EXPECT_TRUE(d.fx.screen.empty());  // no message 3210
}

// Definitions k = 1..3 in rows 1..3: y_k = -residual_k, with y_k in no
// other row; column 4 (x) in the full row 4.
DefModel independent_definitions(const std::vector<double>& residuals) {
  std::vector<RowDef> rows;
  for (int k = 1; k <= 3; ++k)
    rows.push_back(fixed_row({{k, 1.0}}, {}, -residuals[k - 1]));
  rows.push_back(fixed_row({{4, 1.0}}, {}));
  return DefModel(4, rows, {0.0, 0.0, 0.0, 0.0}, [] {
    Layout l;
    l.rows = {4};
    l.cols = {4};
    l.def_rows = {1, 2, 3};
    l.def_cols = {1, 2, 3};
    l.def_levels = {1, 4};
    return l;
  }());
}

TEST(RemoveInf, FlagsTheDefinitionsAtOrAboveTheResidualLimitOfEachCase) {
  struct Case {
    const char* name;
    std::vector<double> residuals;
    std::vector<int> initialised;  // defined columns with a user value
    std::vector<int> flagged;
  };
  const Case cases[] = {
      // Largest 1: the limit is 0.1 * 1.
      {"LargestOne", {1.0, 0.2, 0.05}, {}, {1, 2}},
      // Largest 1e-6: both terms give 1e-7.
      {"LargestMicro", {1e-6, 1.5e-7, 0.5e-7}, {}, {1, 2}},
      // Largest 1e-8: the square-root term, 1e-8, not 1e-9.
      {"LargestTiny", {1e-8, 5e-9, 0.0}, {}, {1}},
      // Initialised defined variables are looked at first: the limit
      // comes from them alone (0.1 * 0.5).
      {"InitialisedFirst", {1.0, 0.06, 0.5}, {2, 3}, {2, 3}},
      // A single remaining definition at or above the limit goes.
      {"EveryDefinition", {1.0, 1.0, 1.0}, {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = independent_definitions(c.residuals);
    d.prepare(c.initialised);
    d.tmi().LODEFC = 2;
    d.state->RemoveInf();
    EXPECT_EQ(d.tmi().StopLevel, 0);
    std::vector<int> flagged;
    for (int k = 1; k <= 3; ++k)
      if (d.p().DefRemoved(k) != 0) flagged.push_back(k);
    EXPECT_EQ(flagged, c.flagged);
    EXPECT_EQ(d.tpi().NumRemoved, static_cast<int32_t>(c.flagged.size()));
    // The definitions left are solved at the point kept.
    for (int k = 1; k <= 3; ++k) {
      const bool kept = d.p().DefRemoved(k) == 0;
      EXPECT_EQ(d.u().Xusr(k), kept ? -c.residuals[k - 1] : 0.0) << k;
    }
  }
}

// Row 1 (full): coef * x + z = 0; row 2 defines y (user value 5):
// y - x = 0, so the back-solve moves x instead of y.
DefModel two_variable_model(double coef) {
  return DefModel(3,
                  {fixed_row({{1, coef}, {3, 1.0}}, {}),
                   fixed_row({{2, 1.0}, {1, -1.0}}, {})},
                  {0.0, 5.0, 0.0}, [] {
                    Layout l;
                    l.rows = {1};
                    l.cols = {1, 3};
                    l.def_rows = {2};
                    l.def_cols = {2};
                    l.def_levels = {1, 2};
                    return l;
                  }());
}

TEST(BacktrackEQ2,
     MovesTheOtherVariableAndKeepsThePointOnlyWhenFeasibleEnough) {
  struct Case {
    const char* name;
    double coef, xmax;
    bool initialised_x;
    bool accepted;
    double x;
  };
  const Case cases[] = {
      // Row 1 gets 5 worse while row 2 gets 5 better: kept.
      {"Accepted", 1.0, 1e15, false, true, 5.0},
      // Row 1 gets 50 worse, above 3.1 * 5: the start point is restored.
      {"Restored", 10.0, 1e15, false, false, 0.0},
      // x stops at its bound and row 2 keeps the rest.
      {"ClippedToTheBound", 1.0, 2.0, false, true, 2.0},
      // A user value of x stays.
      {"OtherVariableInitialised", 1.0, 1e15, true, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefModel d = two_variable_model(c.coef);
    d.bounds(1, -1e15, c.xmax);
    std::vector<int> init = {2};
    if (c.initialised_x) init.push_back(1);
    d.prepare(init);
    const double old_sinf = d.state->OldSinf;
    d.state->backtrackeq2();
    talvex::Talvex_Model_Info& t = d.tmi();
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_EQ(t.IgnoreError, 0);
    EXPECT_EQ(d.u().Xusr(1), c.x);
    EXPECT_EQ(d.u().Xusr(2), 5.0);  // the user's value stays
    EXPECT_EQ(d.u().Gres(1), c.coef * d.u().Xusr(1));
    EXPECT_EQ(d.u().Gres(2), 5.0 - d.u().Xusr(1));
    // The mark of the moved variable stays, also after a restore.
    EXPECT_EQ(d.u().IsInitialized(1), 1);
    // The point left is the last accepted one, which a later rejection
    // restores: kept or restored, XBase and OldGres hold it.
    for (int j = 1; j <= 3; ++j)
      EXPECT_EQ(t.TUM->XBase.Data[j - 1], d.u().Xusr(j)) << j;
    for (int r = 1; r <= 2; ++r)
      EXPECT_EQ(t.TPI->OldGres.Data[r - 1], d.u().Gres(r)) << r;
    if (c.accepted && c.x != 0.0) {
      EXPECT_EQ(d.state->OldSinf,
                std::fabs(d.u().Gres(1)) + std::fabs(d.u().Gres(2)));
    } else {
      EXPECT_EQ(d.state->OldSinf, old_sinf);
    }
  }
}

TEST(DefEq2, PairTestRecordsAndMembership) {
  // Row 2 defines y (column 2) with x (column 1) as the other column.
  DefModel d = two_variable_model(1.0);
  d.prepare();
  talvex::Talvex_Model_Info& t = d.tmi();
  // Free defined column: -1; a bound of x derived from row 2: 1; a bound
  // of y alone does not make it one.
  EXPECT_EQ(talvex::checkdefeq2(t, 2, 2).IsEQ2, -1);
  d.p().DMax(2) = 10.0;
  EXPECT_EQ(talvex::checkdefeq2(t, 2, 2).IsEQ2, -1);
  d.p().DMinFrom(1) = 2;
  const talvex::Eq2Test e = talvex::checkdefeq2(t, 2, 2);
  EXPECT_EQ(e.IsEQ2, 1);
  EXPECT_EQ(e.other_col, 1);
  EXPECT_EQ(d.u().Rcnu(e.pivot_pos), 2);
  EXPECT_EQ(d.u().Rnum(e.other_ele), 2);
  EXPECT_EQ(d.u().Cnum(e.other_ele), 1);
  // Row 1 has two columns besides none of them: 0 for a column not in it
  // with two others.
  EXPECT_EQ(talvex::checkdefeq2(t, 1, 2).IsEQ2, 0);

  // Records of four integers, the array doubled when it runs full.
  talvex::allocate_int(t, talvex::tpi::DefEQ2IData, 50);
  d.tpi().LenDefEQ2IData = 0;
  for (int k = 1; k <= 20; ++k)
    talvex::recorddefeq2(t, 1, 2, d.im.element(2, 2), e.other_ele);
  EXPECT_EQ(d.tpi().LenDefEQ2IData, 80);
  EXPECT_GE(d.p().DefEQ2IData.n, 80);
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(d.p().DefEQ2IData(4 * k - 3), 1);
    EXPECT_EQ(d.p().DefEQ2IData(4 * k - 2), 2);
    EXPECT_EQ(d.p().DefEQ2IData(4 * k - 1), e.pivot_pos);
    EXPECT_EQ(d.u().Rcnu(d.p().DefEQ2IData(4 * k)), 1);
  }

  // y is only in its own row: not in control until its definition is
  // flagged.
  EXPECT_FALSE(talvex::isdefincontrol(t, 1));
  d.p().DefRemoved(1) = 1;
  EXPECT_TRUE(talvex::isdefincontrol(t, 1));
}

}  // namespace
