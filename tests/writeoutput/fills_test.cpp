// Values, marginals and statuses of the rows and columns that the presolve
// removed, rebuilt from hand-filled presolve records.
#include "writeoutput/fills.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "../intusr/intusr_fixture.h"
#include "utilities/memory.h"

namespace {

using intusrtest::Elem;
using intusrtest::kLinear;
using intusrtest::Sections;
using intusrtest::UserModel;

// Three columns, three rows:
//   row 1: 2 x1 + x2      row 2: x2 + 4 x3      row 3: x1 + x3
// x = (1, 2, 3), slacks (0.5, 1, 1.5), right-hand sides (10, 20, 30); the
// objective is the variable x3, minimised, in phase 2. Row marginals start
// at (0, 0.5, -2), column marginals at 0.
class FillFixture : public intusrtest::IntusrFixture {
 protected:
  // Loads the model above and fills the records the fills read. User entries 1 to 3 are the
  // columns and 4 to 6 the rows, so Xmrg(5) and Xmrg(6) belong to rows 2 and 3. The first pre_rows
  // rows and pre_cols columns of the orders count as removed by the presolve; the others remain.
  // Call it before actions or ranges, and before a test overrides a single entry, because it
  // resets marginals, error statuses, right-hand sides and row types.
  void build(int32_t pre_rows, int32_t pre_cols) {
    UserModel u(3, 3);
    u.cols[0] = {{1, kLinear, 2.0}, {3, kLinear, 1.0}};
    u.cols[1] = {{1, kLinear, 1.0}, {2, kLinear, 1.0}};
    u.cols[2] = {{2, kLinear, 4.0}, {3, kLinear, 1.0}};
    u.xusr = {1, 2, 3, 0.5, 1, 1.5};
    u.xmin = {0, 0, 0, -1e15, -1e15, -1e15};
    u.xmax = {10, 10, 10, 1e15, 1e15, 1e15};
    load(u);
    auto& t = tmi();
    talvex::allocate_rvec(t, talvex::tum::Xmrg, 6);
    talvex::allocate_int(t, talvex::tum::Esta, 6);
    talvex::allocate_rvec(t, talvex::tum::Rhsv, 3);
    talvex::allocate_int(t, talvex::tum::Rowt, 3);
    auto& f = tum_f();
    for (int32_t k = 1; k <= 6; ++k) {
      f.Xmrg(k) = 0.0;
      f.Esta(k) = 0;
    }
    f.Xmrg(5) = 0.5;
    f.Xmrg(6) = -2.0;
    for (int32_t r = 1; r <= 3; ++r) {
      f.Rhsv(r) = 10.0 * r;
      f.Rowt(r) = 2;
    }
    t.TUM->NegDir = 1;
    t.TUM->ObjRow = 0;
    t.TUM->ObjCol = 3;
    t.Opt_Phase = 2;
    t.TIM->Tol_Feas = 1e-6;
    set_orders({1, 2, 3}, {pre_rows, 0, 3 - pre_rows, 3 - pre_rows, 0, 0},
               {1, 2, 3}, {pre_cols, 0, 3 - pre_cols, 3 - pre_cols, 0, 0});
  }
  // Pre-actions with their integer and real data.
  void actions(const std::vector<int32_t>& kinds,
               const std::vector<int32_t>& idata = {},
               const std::vector<double>& ddata = {}) {
    auto& t = tmi();
    auto& p = tpi_f();
    const auto n = static_cast<int32_t>(kinds.size());
    // At least one element is allocated even for an empty list; the counts set at the end carry
    // the true sizes, which may be 0.
    talvex::allocate_int(t, talvex::tpi::PreActionlist, std::max(n, 1));
    talvex::allocate_int(t, talvex::tpi::PreActionIData,
                         std::max<int32_t>(idata.size(), 1));
    talvex::allocate_rvec(t, talvex::tpi::PreActionDData,
                          std::max<int32_t>(ddata.size(), 1));
    for (int32_t k = 1; k <= n; ++k) p.PreActionlist(k) = kinds[k - 1];
    for (size_t k = 0; k < idata.size(); ++k)
      p.PreActionIData(static_cast<int32_t>(k + 1)) = idata[k];
    for (size_t k = 0; k < ddata.size(); ++k)
      p.PreActionDData(static_cast<int32_t>(k + 1)) = ddata[k];
    tpi().NumPreAction = n;
    tpi().NumPreIData = static_cast<int32_t>(idata.size());
    tpi().NumPreDData = static_cast<int32_t>(ddata.size());
  }
  // Range records (A, B, code, flag; factor).
  void ranges(const std::vector<std::array<int32_t, 4>>& recs,
              const std::vector<double>& factors) {
    auto& t = tmi();
    const auto n = static_cast<int32_t>(recs.size());
    talvex::allocate_int(t, talvex::tpi::RangeIData, 4 * n);
    talvex::allocate_rvec(t, talvex::tpi::RangeDData, n);
    for (int32_t k = 1; k <= n; ++k) {
      // Record k takes the four words 4k - 3 to 4k, so record 2 starts at word 5. Its factor is
      // the single real at position k.
      for (int32_t w = 0; w < 4; ++w)
        tpi_f().RangeIData(4 * k - 3 + w) = recs[k - 1][w];
      tpi_f().RangeDData(k) = factors[k - 1];
    }
    tpi().NumRange = n;
  }
};

// Expected state of one user entry after the fill.
struct Entry {
  // User entry: 1 to 3 for a column, 4 to 6 for a row.
  int32_t k;
  double xmrg;
  // Basc is 0 at the lower bound, 1 at the upper bound and 2 for basic; 3 is used where none of
  // these is assigned. Esta is 0 for an entry in order and 2 for an infeasible one.
  int32_t basc, esta;
};

struct PreCase {
  const char* name;
  // One kind per action, in presolve order. The fills work through them from the last to the
  // first, so a forcing row listed after its columns is handled before them.
  std::vector<int32_t> kinds;
  int32_t pre_rows, pre_cols;
  // Used by the implied-bound kinds 5, 6 and 7: idata names the column and ddata holds the bound
  // the row implies on it, or a lower and upper pair for kind 7.
  std::vector<int32_t> idata;
  std::vector<double> ddata;
  // Set-up before the fill: column statuses, column marginals, residuals.
  std::vector<int32_t> basc;  // entries 1..3
  std::vector<double> xmrg;   // entries 1..3
  std::vector<double> gres;   // rows 1..3
  std::vector<Entry> expect;
  double gres1;  // row 1's value afterwards (NaN: not checked)
};

// NaN serves as the mark because no expected row value is NaN; it must be tested with isnan, since
// NaN compares unequal even to itself.
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();

// FillFixture already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class PreActionKinds : public FillFixture,
                       public ::testing::WithParamInterface<PreCase> {};

TEST_P(PreActionKinds, GiveTheRemovedRowsAndColumnsTheirDuals) {
  const PreCase& c = GetParam();
  build(c.pre_rows, c.pre_cols);
  actions(c.kinds, c.idata, c.ddata);
  auto& f = tum_f();
  // Overrides what build left for the columns and sets the residuals. Gres has two roles: before
  // the fill it holds a row's residual, afterwards the row's value, which is right-hand side -
  // slack + residual. For row 1 with residual 0.25 that is 10 - 0.5 + 0.25 = 9.75.
  for (int32_t k = 1; k <= 3; ++k) {
    f.Basc(k) = c.basc[k - 1];
    f.Xmrg(k) = c.xmrg[k - 1];
    f.Gres(k) = c.gres[k - 1];
  }
  talvex::pretria_fill(tmi());
  EXPECT_TRUE(no_syserr());
  // Only the listed entries are compared, so a case says nothing about the others.
  for (const Entry& e : c.expect) {
    SCOPED_TRACE(e.k);
    EXPECT_DOUBLE_EQ(f.Xmrg(e.k), e.xmrg);
    EXPECT_EQ(f.Basc(e.k), e.basc);
    EXPECT_EQ(f.Esta(e.k), e.esta);
  }
  if (!std::isnan(c.gres1)) {
    EXPECT_DOUBLE_EQ(f.Gres(1), c.gres1);
  }
}

// Cases that start from kB0 have their columns at status 0. Those that start from 3 can show that
// an action left a status alone, as the forced columns without a forcing row do.
const std::vector<int32_t> kB0 = {0, 0, 0};
const std::vector<double> kM0 = {0, 0, 0};
const std::vector<double> kG0 = {0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, PreActionKinds,
    ::testing::Values(
        // Row 1 solved for x1: y1 = -(a31 y3) / a11 = 1; x1 basic at 0.
        PreCase{"Pretriangular",
                {1},
                1,
                1,
                {},
                {},
                kB0,
                kM0,
                kG0,
                {{4, 1.0, 0, 0}, {1, 0.0, 2, 0}},
                9.5},
        // x1 fixed: -(2*0 + 1*(-2)) = 2, at its lower status.
        PreCase{"FixedColumn",
                {2},
                0,
                1,
                {},
                {},
                kB0,
                kM0,
                kG0,
                {{1, 2.0, 0, 0}},
                kNoCheck},
        PreCase{"DependentRow",
                {3},
                1,
                0,
                {},
                {},
                kB0,
                kM0,
                {0.25, 0, 0},
                {{4, 0.0, 2, 0}},
                9.75},
        PreCase{"RedundantRow",
                {4},
                1,
                0,
                {},
                {},
                {0, 0, 0},
                kM0,
                kG0,
                {{4, 0.0, 2, 0}},
                9.5},
        // x2 at its lower bound carries the bound: y1 = 3 / 1, x1 repriced.
        PreCase{"ImpliedLowerBinding",
                {5},
                1,
                0,
                {2},
                {2.0},
                {3, 0, 0},
                {0, 3, 0},
                kG0,
                {{4, 3.0, 0, 0}, {2, 0.0, 2, 0}, {1, -6.0, 3, 0}},
                9.5},
        PreCase{"ImpliedUpperRedundant",
                {6},
                1,
                0,
                {2},
                {5.0},
                {3, 0, 0},
                {0, 3, 0},
                kG0,
                {{4, 0.0, 2, 0}, {2, 3.0, 0, 0}},
                9.5},
        PreCase{"ImpliedUpperBinding",
                {6},
                1,
                0,
                {2},
                {5.0},
                {3, 1, 0},
                {0, -3, 0},
                kG0,
                {{4, -3.0, 1, 0}, {2, 0.0, 2, 0}},
                9.5},
        PreCase{"ImpliedRangeUpperBinding",
                {7},
                1,
                0,
                {2},
                {0.0, 2.0},
                {3, 3, 0},
                {0, 3, 0},
                kG0,
                {{4, 3.0, 0, 0}, {2, 0.0, 2, 0}},
                9.5},
        PreCase{"ImpliedRangeLowerBinding",
                {7},
                1,
                0,
                {2},
                {2.0, 5.0},
                {3, 3, 0},
                {0, 3, 0},
                kG0,
                {{4, 3.0, 0, 0}, {2, 0.0, 2, 0}},
                9.5},
        PreCase{"ImpliedRangeRedundant",
                {7},
                1,
                0,
                {2},
                {0.0, 5.0},
                {3, 3, 0},
                {0, 3, 0},
                kG0,
                {{4, 0.0, 2, 0}, {2, 3.0, 3, 0}},
                9.5},
        PreCase{"ForcedLowerAlone",
                {8},
                0,
                1,
                {},
                {},
                {3, 3, 3},
                kM0,
                kG0,
                {{1, 0.0, 3, 0}},
                kNoCheck},
        PreCase{"ForcedUpperAlone",
                {9},
                0,
                1,
                {},
                {},
                {3, 3, 3},
                kM0,
                kG0,
                {{1, 0.0, 3, 0}},
                kNoCheck},
        PreCase{"ForcedValueAlone",
                {10},
                0,
                1,
                {},
                {},
                {3, 3, 3},
                kM0,
                kG0,
                {{1, 0.0, 3, 0}},
                kNoCheck},
        // x1 without row 1 costs 2 > 0: a lower-forced column cannot carry
        // a multiplier, the row stays basic.
        PreCase{"ForcingLowerNoMultiplier",
                {8, 11},
                1,
                1,
                {},
                {},
                kB0,
                kM0,
                kG0,
                {{4, 0.0, 2, 0}, {1, 2.0, 0, 0}},
                9.5},
        // Upper-forced x1 takes y1 = 2 / 2 = 1 and becomes basic.
        PreCase{"ForcingUpperChoosesColumn",
                {9, 12},
                1,
                1,
                {},
                {},
                kB0,
                kM0,
                kG0,
                {{4, 1.0, 0, 0}, {1, 0.0, 2, 0}},
                9.5},
        // A value-forced x2 of a lower-forcing row (a > 0) counts as forced
        // to its lower bound: its cost -0.5 makes it basic with y1 = -0.5;
        // x1 before it still gets its reduced cost 2 - (-0.5)(2) and its
        // bound.
        PreCase{"ForcingLowerValueColumnFixesTheMultiplier",
                {8, 10, 11},
                1,
                2,
                {},
                {},
                {3, 3, 0},
                kM0,
                kG0,
                {{4, -0.5, 1, 0}, {2, 0.0, 2, 0}, {1, 3.0, 0, 0}},
                9.5},
        // For an upper-forcing row x2 counts as forced to its upper bound,
        // where its cost -0.5 allows no multiplier: the row stays basic and
        // x1 keeps its reduced cost 2 at its lower bound.
        PreCase{"ForcingUpperRejectsTheMultiplier",
                {8, 10, 12},
                1,
                2,
                {},
                {},
                {3, 3, 0},
                kM0,
                kG0,
                {{4, 0.0, 2, 0}, {2, -0.5, 3, 0}, {1, 2.0, 0, 0}},
                9.5},
        PreCase{"ForcingRowFirstAction",
                {11},
                1,
                0,
                {},
                {},
                kB0,
                kM0,
                kG0,
                {{4, 0.0, 2, 0}},
                9.5},
        PreCase{"PreTriaInfeasB",
                {13},
                1,
                1,
                {},
                {},
                kB0,
                kM0,
                {0.5, 0, 0},
                {{4, -1.0, 1, 2}, {1, 2.0, 0, 0}},
                10.0},
        PreCase{"PreTriaInfeasL",
                {14},
                1,
                1,
                {},
                {},
                kB0,
                kM0,
                {-0.5, 0, 0},
                {{4, 1.0, 0, 2}, {1, -2.0, 3, 0}},
                9.0},
        PreCase{"ForcingInfeas",
                {8, 15},
                1,
                1,
                {},
                {},
                {3, 3, 3},
                kM0,
                {-0.5, 0, 0},
                {{4, 1.0, 0, 2}, {1, -2.0, 0, 0}},
                9.0},
        PreCase{"InconsistentRow",
                {16},
                1,
                0,
                {},
                {},
                kB0,
                kM0,
                {0.5, 0, 0},
                {{4, -1.0, 1, 2}},
                10.0},
        // Only its row value, the row at the point as for every row.
        PreCase{"WForcingInfeasGivesOnlyTheRowValue",
                {17},
                1,
                0,
                {},
                {},
                {3, 3, 3},
                {0, 0, 0},
                {0.5, 0, 0},
                {{4, 0.0, 0, 0}},
                10.0},
        PreCase{"FixedDualLeftToItsOwnFill",
                {18},
                0,
                1,
                {},
                {},
                {3, 3, 3},
                {0, 0, 0},
                kG0,
                {{1, 0.0, 3, 0}},
                kNoCheck}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above covers kinds 1 to 18; 19 is the first beyond them and must be reported instead
// of skipped.
TEST_F(FillFixture, UnknownPreActionIsInternalError) {
  build(0, 0);
  actions({19});
  talvex::pretria_fill(tmi());
  EXPECT_TRUE(syserr(99997));
}

TEST_F(FillFixture, MissingPivotIsInternalErrorNotNaN) {
  build(1, 1);
  // Row 1 has no element in x3, which the presolve claimed it solved for.
  tpi_f().Order2Col(1) = 3;
  // Columns 1 and 3 trade places so that the order stays a permutation. The one removed column is
  // now x3, whose elements lie in rows 2 and 3 only, which leaves no pivot to divide by in row 1.
  tpi_f().Order2Col(3) = 1;
  actions({1});
  talvex::pretria_fill(tmi());
  EXPECT_TRUE(syserr(55669));
  EXPECT_FALSE(std::isnan(tum_f().Xmrg(4)));
}

// The record ties row 1 to the kept row 2 with code 2 and factor 2. Row 1 gives up its marginal
// and becomes basic; row 2 receives -(2 * 1.5) = -3, which replaces its earlier 0.5, and the
// negative sign puts it at its upper status.
TEST_F(FillFixture, RangeRecordMovesTheMultiplierToTheKeptRow) {
  build(0, 0);
  // With an empty action list the fill has only the range record to work on.
  actions({});
  tum_f().Basc(4) = 0;
  tum_f().Xmrg(4) = 1.5;
  ranges({{1, 2, 2, 0}}, {2.0});
  talvex::pretria_fill(tmi());
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tum_f().Basc(4), 2);
  EXPECT_EQ(tum_f().Xmrg(4), 0.0);
  EXPECT_EQ(tum_f().Basc(5), 1);
  EXPECT_EQ(tum_f().Xmrg(5), -3.0);
}

TEST_F(FillFixture, RangeRecordErrors) {
  struct Case {
    int32_t code, rowt_b, number;
    bool msg2040;
  };
  // Code 3 is not accepted and gives its number alone. Code 2 is accepted, but a kept row of type
  // 0 cannot take the multiplier, which also prints the message.
  for (const Case c : {Case{3, 2, 55667, false}, Case{2, 0, 55668, true}}) {
    // Starts each case on a fresh model, so that the error and message of the first cannot satisfy
    // the checks of the second. The framework has already called SetUp before the body and calls
    // TearDown after it, so this order keeps the calls paired.
    TearDown();
    SetUp();
    build(0, 0);
    actions({});
    tum_f().Basc(4) = 0;
    tum_f().Rowt(2) = c.rowt_b;
    ranges({{1, 2, c.code, 0}}, {1.0});
    talvex::pretria_fill(tmi());
    EXPECT_TRUE(syserr(c.number)) << c.number;
    EXPECT_EQ(has_line(" ** TALVEX has found an error while computing duals "
                       "on ranged constraints."),
              c.msg2040);
  }
}

// pretria_fill leaves kind 18 to fixeddual_fill, which walks back from the last action and ends at
// the first of another kind. The 2 in the middle therefore shields x1, although its own action is
// an 18; the 7.0 put there shows whether it was touched.
TEST_F(FillFixture, FixedDualStopsAtTheFirstOtherAction) {
  build(0, 3);
  actions({18, 2, 18});
  tum_f().Xmrg(1) = 7.0;
  talvex::fixeddual_fill(tmi());
  // Only x3 (the last action) is filled: -(obj + 4*0.5 - 2) = 1.
  EXPECT_EQ(tum_f().Xmrg(3), 1.0);
  EXPECT_EQ(tum_f().Basc(3), 0);
  EXPECT_EQ(tum_f().Xmrg(1), 7.0);
  // A basic fixed column keeps its marginal.
  tum_f().Basc(3) = 2;
  // A value the formula would not give, so a recomputed marginal, which would be 1, is told apart
  // from a kept one.
  tum_f().Xmrg(3) = 9.0;
  talvex::fixeddual_fill(tmi());
  EXPECT_EQ(tum_f().Xmrg(3), 9.0);
}

// In phase 2 the sign of a column's marginal decides: 1 gives 0, -1 gives 1 and 0 gives 3. The
// remaining cases pin the exceptions: a NaN gives 0, a row in phase 1 gives 3 whatever its -1
// suggests, while a column in phase 1 still follows the sign, and a row without an objective
// (NegDir 0) gives 0.
TEST_F(FillFixture, BascForSlackBySignPhaseAndObjective) {
  build(0, 0);
  auto& f = tum_f();
  struct Case {
    int32_t phase, negdir, k;
    double m;
    int32_t basc;
  };
  for (const Case c :
       {Case{2, 1, 1, 1.0, 0}, Case{2, 1, 1, -1.0, 1}, Case{2, 1, 1, 0.0, 3},
        Case{2, 1, 4, NAN, 0}, Case{1, 1, 4, -1.0, 3}, Case{1, 1, 1, -1.0, 1},
        Case{2, 0, 4, -1.0, 0}}) {
    tmi().Opt_Phase = c.phase;
    tmi().TUM->NegDir = c.negdir;
    f.Xmrg(c.k) = c.m;
    talvex::define_basc_for_slack(tmi(), c.k);
    EXPECT_EQ(f.Basc(c.k), c.basc) << c.phase << c.negdir << c.k << c.m;
  }
}

// Post-triangular actions count from the end of the orders. Kind 1 uses up a row and a column,
// kind 2 a row only, hence two rows but one column. posttria_ini sets the statuses and must
// precede posttria_fill, which turns residuals into values: row 2 becomes 20 - 1 + 0 = 19 and row
// 3 becomes 30 - 1.5 + 1 = 29.5. The residual of 1 also marks row 3 infeasible.
TEST_F(FillFixture, PostTriangularRowsGetValuesAndStatuses) {
  build(0, 0);
  auto& t = tmi();
  talvex::allocate_int(t, talvex::tpi::PstActionList, 2);
  tpi_f().PstActionList(1) = 1;  // owns the last row and column: row 3, x3
  tpi_f().PstActionList(2) = 2;  // row 2
  tpi().NumPostAction = 2;
  tpi().NumPostRow = 2;
  tpi().NumPostCol = 1;
  tum_f().Gres(2) = 0.0;
  tum_f().Gres(3) = 1.0;  // far above rowsize * Tol_Feas
  talvex::posttria_ini(t);
  EXPECT_EQ(tum_f().Basc(3), 2);
  EXPECT_EQ(tum_f().Basc(5), 2);
  talvex::posttria_fill(t);
  EXPECT_DOUBLE_EQ(tum_f().Gres(2), 19.0);
  EXPECT_EQ(tum_f().Esta(5), 0);
  EXPECT_DOUBLE_EQ(tum_f().Gres(3), 29.5);
  EXPECT_EQ(tum_f().Esta(6), 2);
  EXPECT_EQ(tum_f().Basc(6), 2);
  tpi_f().PstActionList(1) = 5;
  talvex::posttria_ini(t);
  EXPECT_TRUE(syserr(99998));
}

TEST_F(FillFixture, DefinitionalRowsAndDefinedVariables) {
  UserModel u(3, 3);
  build(0, 0);
  // The definitional pair lies just behind the last full row and column: with both at 2 and one
  // definition, it is row 3 and x3. The defined variable becomes basic and loses its marginal of
  // 4, and the row takes its status from the sign of its own -2.
  tpi().NumDef = 1;
  tpi().LastFulRow = 2;
  tpi().LastFulCol = 2;
  tum_f().Xmrg(3) = 4.0;
  tum_f().Xmrg(6) = -2.0;
  talvex::defcon_fill(tmi());
  EXPECT_EQ(tum_f().Basc(3), 2);
  EXPECT_EQ(tum_f().Xmrg(3), 0.0);
  EXPECT_EQ(tum_f().Basc(6), 1);
  EXPECT_EQ(tum_f().Basc(5), 0);  // not a definitional row: untouched
}

// Model and solver statuses of a presolve-decided run.
struct OutputCase {
  int32_t code;
  // unique is stored as PreUnique, while rows_violated is passed straight to preproc_output.
  bool unique, rows_violated;
  int32_t modsta, solsta;
  // True where the full fill with marginals is expected, false where only statuses and values are.
  bool marginals;
};

class PresolveDecided : public FillFixture,
                        public ::testing::WithParamInterface<OutputCase> {};

TEST_P(PresolveDecided, StatusesAndFillFollowTheReturnCode) {
  const OutputCase& c = GetParam();
  build(1, 1);
  // Row 2 was solved for the objective variable x3.
  tpi_f().Order2Row(1) = 2;
  // Completes the swap, so that the single pre-action pairs row 2 with x3 and the order still
  // names each row once.
  tpi_f().Order2Row(2) = 1;
  tpi_f().Order2Col(1) = 3;
  tpi_f().Order2Col(3) = 1;
  actions({1});
  tmi().Opt_Phase = 0;  // no iteration ran
  tpi().Return_Code = c.code;
  tpi().PreUnique = c.unique ? 1 : 0;
  talvex::preproc_output(tmi(), c.rows_violated);
  EXPECT_TRUE(no_syserr());
  // The phase must read 0 again afterwards, even when marginals were computed for an objective.
  EXPECT_EQ(tmi().Opt_Phase, 0);
  EXPECT_EQ(tmi().TUM->ModSta, c.modsta);
  EXPECT_EQ(tmi().TUM->SolSta, c.solsta);
  EXPECT_EQ(tum_f().Basc(3), 2);
  EXPECT_DOUBLE_EQ(tum_f().Gres(2), 19.0);
  // y2 = -(obj(x3)) / a(2, 3) = 1 / 4 with the full fill, none otherwise.
  EXPECT_DOUBLE_EQ(tum_f().Xmrg(5), c.marginals ? 0.25 : 0.0);
  EXPECT_EQ(tum_f().Basc(5), c.marginals ? 0 : 3);
  // The remaining rows get their values: row 1 from its residual.
  EXPECT_DOUBLE_EQ(tum_f().Gres(1), 9.5);
}

// The set-up matches the parameterised test except for NegDir = 0. The model status is still the
// 15 of a unique code 2, but row 2 gets no marginal although that code otherwise brings the full
// fill.
TEST_F(FillFixture, PresolveDecidedWithoutObjectiveHasNoMarginals) {
  build(1, 1);
  tpi_f().Order2Row(1) = 2;
  tpi_f().Order2Row(2) = 1;
  tpi_f().Order2Col(1) = 3;
  tpi_f().Order2Col(3) = 1;
  actions({1});
  tmi().TUM->NegDir = 0;
  tpi().Return_Code = 2;
  tpi().PreUnique = 1;
  talvex::preproc_output(tmi(), false);
  EXPECT_EQ(tmi().TUM->ModSta, 15);
  EXPECT_EQ(tum_f().Xmrg(5), 0.0);
  EXPECT_EQ(tum_f().Basc(3), 2);
}

// Code 6 takes the path without marginals, so the forcing row does not look for a column to carry
// a multiplier. x1 goes to its lower bound, x2 to its upper bound and the row becomes basic,
// straight from the kinds 8, 9 and 12.
TEST_F(FillFixture, StatusesOnlyGivesForcingActionsTheirStatuses) {
  build(1, 2);
  actions({8, 9, 12});
  tpi().Return_Code = 6;
  talvex::preproc_output(tmi(), false);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tum_f().Basc(1), 0);
  EXPECT_EQ(tum_f().Basc(2), 1);
  EXPECT_EQ(tum_f().Basc(4), 2);
  EXPECT_DOUBLE_EQ(tum_f().Gres(1), 9.5);
}

TEST_F(FillFixture, PresolveDecidedUnknownActionsAreInternalErrors) {
  struct Case {
    bool post;
    int32_t kind, number;
  };
  // Kind 11 is valid as a pre-action but unknown as a post-action, so the second case shows that
  // the two lists are judged separately. The numbers also differ from the 99997 and 99998 of the
  // separate fills, which tells which routine complained.
  for (const Case c : {Case{false, 19, 99995}, Case{true, 11, 99996}}) {
    TearDown();
    SetUp();
    build(0, 0);
    // The post case has no pre-actions, so the error can come only from the post list.
    actions(c.post ? std::vector<int32_t>{} : std::vector<int32_t>{c.kind});
    talvex::allocate_int(tmi(), talvex::tpi::PstActionList, 1);
    tpi_f().PstActionList(1) = c.kind;
    tpi().NumPostAction = c.post ? 1 : 0;
    tpi().Return_Code = 7;
    talvex::preproc_output(tmi(), false);
    EXPECT_TRUE(syserr(c.number)) << c.number;
  }
}

// For codes 1, 2 and 5 uniqueness picks the model status, such as 4 against 5 or 15 against 16.
// Code 4 gives 17, but 5 in the case with violated rows. Code 6 follows the rows instead: 7 when
// they hold, 6 when they do not. Codes 0 and -1 share one outcome, 5 with solver status 11.
INSTANTIATE_TEST_SUITE_P(
    Table, PresolveDecided,
    ::testing::Values(OutputCase{1, true, false, 4, 1, true},
                      OutputCase{1, false, false, 5, 1, true},
                      OutputCase{3, true, false, 4, 1, true},
                      OutputCase{2, true, false, 15, 1, true},
                      OutputCase{2, false, false, 16, 1, true},
                      OutputCase{4, false, false, 17, 1, true},
                      OutputCase{4, true, true, 5, 1, true},
                      OutputCase{5, true, false, 4, 1, true},
                      OutputCase{5, false, false, 5, 1, true},
                      // A stop after the presolve proves nothing: the
                      // point is feasible when its unsolved rows hold.
                      OutputCase{6, true, false, 7, 2, false},
                      OutputCase{6, false, true, 6, 2, false},
                      OutputCase{7, true, false, 6, 5, false},
                      OutputCase{0, true, false, 5, 11, false},
                      OutputCase{-1, false, false, 5, 11, false}));

}  // namespace
