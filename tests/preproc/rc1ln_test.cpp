// Rows with one linear term: equalities solved by a clamped Newton step,
// inequalities turned into implied bounds or ranges, redundant or
// infeasible rows, and one row per column in a call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;

// One row a x(col) (type, rhs); a Range row holds rhs - smax <= a x <= rhs
// through its slack's bounds [0, smax].
struct OneVarRow {
  int32_t col;
  double a;
  int32_t type;
  double rhs;
  double smax = 0.0;
};

class RC1Ln : public RecordFixture {
 protected:
  // Columns in [lo, up] from x0, the rows filed in RC1Ln in the order
  // given (the first at the head of the class).
  void begin_rows(int32_t n, const std::vector<OneVarRow>& rows, double lo,
                  double up, double x0) {
    const int32_t m = static_cast<int32_t>(rows.size());
    UserModel u(n, m);
    for (int32_t r = 1; r <= m; ++r) {
      const OneVarRow& row = rows[r - 1];
      u.cols[row.col - 1].push_back({r, kLinear, row.a});
      const int32_t s = n + r - 1;
      u.xmin[s] = row.type == kGreatr ? -kInf : 0.0;
      u.xmax[s] = row.type == kLess    ? kInf
                  : row.type == kRange ? row.smax
                                       : 0.0;
    }
    for (int32_t c = 0; c < n; ++c) {
      u.xmin[c] = lo;
      u.xmax[c] = up;
      u.xusr[c] = x0;
    }
    std::vector<int32_t> types;
    std::vector<double> rhs;
    for (const OneVarRow& row : rows) {
      types.push_back(row.type);
      rhs.push_back(row.rhs);
    }
    record_begin(u, types, rhs);
    tpi().Return_Code = -1;
    for (int32_t r = m; r >= 1; --r) ps().reclass(r, talvex::kRC1Ln);
  }
};

struct InequalityCase {
  const char* name;
  OneVarRow row;
  double x0;
  bool square;
  std::vector<int32_t> actions;
  double dmin, dmax, x;        // column 1 afterwards
  std::vector<double> values;  // Value of the mode-1 TriOrd calls
  int32_t row_class;
  int32_t range_lines;         // "A range is turned into ImpliedRange."
};

class RC1LnInequality : public RC1Ln,
                        public ::testing::WithParamInterface<InequalityCase> {
};

TEST_P(RC1LnInequality, GivesItsBoundRedundancyOrInfeasibility) {
  const InequalityCase& c = GetParam();
  begin_rows(1, {c.row}, 0.0, 10.0, c.x0);
  tmi().LSSQRS = c.square ? 1 : 0;
  ps().processrc1ln();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), c.actions);
  EXPECT_DOUBLE_EQ(tpi_f().DMin(1), c.dmin);
  EXPECT_DOUBLE_EQ(tpi_f().DMax(1), c.dmax);
  EXPECT_DOUBLE_EQ(tum_f().Xusr(1), c.x);
  EXPECT_EQ(cls(1), c.row_class);
  const std::vector<TriCall> mode1 = calls_of(false);
  ASSERT_EQ(mode1.size(), c.values.size());
  for (size_t k = 0; k < mode1.size(); ++k)
    EXPECT_DOUBLE_EQ(mode1[k].value, c.values[k]) << k;
  EXPECT_EQ(count("A range is turned into ImpliedRange."), c.range_lines);
  // The claims on the columns are all given back.
  EXPECT_EQ(tpi_f().Col2Order(1), tpi().NumPreCol == 1 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RC1LnInequality,
    ::testing::Values(
        InequalityCase{"GreaterGivesImpliedLower", {1, 2.0, kGreatr, 2.0},
                       0.0, false, {5}, 1.0, 10.0, 1.0, {1.0},
                       talvex::kRRemoved, 0},
        InequalityCase{"LessGivesImpliedUpper", {1, 2.0, kLess, 6.0}, 5.0,
                       false, {6}, 0.0, 3.0, 3.0, {3.0}, talvex::kRRemoved,
                       0},
        InequalityCase{"NegativeCoefficientMakesGreaterAnUpperBound",
                       {1, -2.0, kGreatr, -4.0}, 0.0, false, {6}, 0.0, 2.0,
                       0.0, {2.0}, talvex::kRRemoved, 0},
        InequalityCase{"RangeGivesImpliedRange", {1, 2.0, kRange, 6.0, 5.0},
                       0.0, false, {7}, 0.5, 3.0, 0.5, {0.5, 3.0},
                       talvex::kRRemoved, 1},
        InequalityCase{"RangeThatClosesTheColumnFixesIt",
                       {1, 1.0, kRange, 2.0, 0.0}, 0.0, false, {7, 2}, 2.0,
                       2.0, 2.0, {2.0, 2.0, 2.0}, talvex::kRRemoved, 1},
        InequalityCase{"SquareSystemDoesNotFixAClosedColumn",
                       {1, 1.0, kRange, 2.0, 0.0}, 0.0, true, {7}, 2.0, 2.0,
                       2.0, {2.0, 2.0}, talvex::kRRemoved, 1},
        InequalityCase{"UpperBoundAtTheColumnBoundCounts",
                       {1, 1.0, kLess, 10.0}, 0.0, false, {6}, 0.0, 10.0, 0.0,
                       {10.0}, talvex::kRRemoved, 0},
        InequalityCase{"UpperBoundJustBeyondTheColumnBoundIsRedundant",
                       {1, 1.0, kLess, 10.00000000001}, 0.0, false, {4}, 0.0,
                       10.0, 0.0, {0.0}, talvex::kRemRednd, 0},
        InequalityCase{"LooserBoundIsRedundant", {1, 1.0, kLess, 100.0}, 0.0,
                       false, {4}, 0.0, 10.0, 0.0, {0.0}, talvex::kRemRednd,
                       0},
        InequalityCase{"GreaterBeyondTheUpperBoundIsInfeasible",
                       {1, 1.0, kGreatr, 20.0}, 0.0, false, {13}, 10.0, 10.0,
                       10.0, {10.0}, talvex::kRRemoved, 0},
        InequalityCase{"LessBelowTheLowerBoundIsInfeasible",
                       {1, 1.0, kLess, -5.0}, 4.0, false, {13}, 0.0, 0.0, 0.0,
                       {0.0}, talvex::kRRemoved, 0},
        // Below the lower bound by more than RTBNDT but holding there within
        // RTNWTR * RowSize (1e-8): the bound is implied and fixes the column.
        InequalityCase{"LessBelowTheLowerBoundWithinTheRowToleranceFixes",
                       {1, 1.0, kLess, -5e-9}, 1.0, false, {6, 2}, 0.0, 0.0,
                       0.0, {0.0, 0.0}, talvex::kRRemoved, 0},
        // A zero coefficient from the host is never divided by: the row
        // stays in the model and nothing is recorded.
        InequalityCase{"ZeroCoefficientStaysInTheModel",
                       {1, 0.0, kGreatr, 2.0}, 0.0, false, {}, 0.0, 10.0, 0.0,
                       {}, talvex::kKeep, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RC1Ln, InfeasibleInequalityMovesTheColumnToItsBoundAndKeepsTheRest) {
  begin_rows(1, {{1, 1.0, kGreatr, 20.0}}, 0.0, 10.0, 0.0);
  ps().processrc1ln();
  EXPECT_EQ(tum_f().Gres(1), -10.0);
  EXPECT_EQ(tpi().Return_Code, 1);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].text,
            "Constraint infeasible -- critical variable at bound.");
  ASSERT_FALSE(tri.empty());
  EXPECT_EQ(tri[0].status, 1);
  EXPECT_EQ(tri[0].resid, 10.0);
}

struct EqualityCase {
  const char* name;
  double a, rhs, x0;
  int32_t action;  // 0: none
  double x, gres;
  int32_t code;
};

class RC1LnEquality : public RC1Ln,
                      public ::testing::WithParamInterface<EqualityCase> {};

TEST_P(RC1LnEquality, TakesOneClampedNewtonStep) {
  const EqualityCase& c = GetParam();
  begin_rows(1, {{1, c.a, kEqual, c.rhs}}, 0.0, 10.0, c.x0);
  ps().processrc1ln();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), c.action != 0 ? std::vector<int32_t>{c.action}
                                     : std::vector<int32_t>{});
  EXPECT_DOUBLE_EQ(tum_f().Xusr(1), c.x);
  EXPECT_NEAR(tum_f().Gres(1), c.gres, 1e-15);
  EXPECT_EQ(tpi().Return_Code, c.code);
  if (c.action == 0) {
    EXPECT_EQ(cls(1), talvex::kKeep);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RC1LnEquality,
    ::testing::Values(
        EqualityCase{"SolvedInsideTheBounds", 2.0, 4.0, 7.0, 1, 2.0, 0.0, -1},
        EqualityCase{"SolutionBeyondTheBoundIsInfeasible", 1.0, 20.0, 0.0, 13,
                     10.0, -10.0, 1},
        // 5e-8 beyond the bound is within RTNWTR times the row size 10.
        EqualityCase{"SolutionBeyondTheBoundWithinTheTolerance", 1.0,
                     10.00000005, 0.0, 1, 10.0, 0.0, -1},
        EqualityCase{"PivotBelowRTPIVAIsLeftAlone", 1e-11, 1.0, 0.0, 0, 0.0,
                     -1.0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The rounding error of a value solved for is kept in a vector of the
// memory manager, one element per column, counted in its statistics.
TEST_F(RC1Ln, SolvedValueErrorIsKeptUnderTheMemoryManager) {
  begin_rows(1, {{1, 2.0, kEqual, 4.0}}, 0.0, 10.0, 7.0);
  const int64_t reals = tmi().NumEle_Real;
  ps().processrc1ln();
  ASSERT_EQ(actions(), std::vector<int32_t>{1});
  const talvex::RView& err = tpi_f().ValErr;
  ASSERT_TRUE(err.associated());
  EXPECT_EQ(err.size(), tmi().TUM->NumVar);
  EXPECT_GT(err(1), 0.0);
  // Counted with the padding of its 64-byte aligned storage.
  EXPECT_GE(tmi().NumEle_Real, reals + tmi().TUM->NumVar);
}

// 2e-7 beyond the bound is outside RTNWTR times the row size 10: the row
// is infeasible with that residual.
TEST_F(RC1Ln, ToleranceScalesWithTheRowSize) {
  begin_rows(1, {{1, 1.0, kEqual, 10.0000002}}, 0.0, 10.0, 0.0);
  ps().processrc1ln();
  EXPECT_EQ(actions(), std::vector<int32_t>{13});
  EXPECT_NEAR(tum_f().Gres(1), -2e-7, 1e-14);
}

// A step that cuts a large residual by more than a factor 100 is taken
// again in the next pass: y's row is recorded first.
TEST_F(RC1Ln, LargeNewtonStepIsRecordedInALaterPass) {
  begin_rows(2, {{1, 1.0, kEqual, 1e6}, {2, 1.0, kEqual, 0.0}}, -kInf, kInf,
             0.0);
  ps().processrc1ln();
  EXPECT_EQ(actions(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(tpi_f().Order2Row(1), 2);
  EXPECT_EQ(tpi_f().Order2Row(2), 1);
  EXPECT_EQ(tum_f().Xusr(1), 1e6);
  EXPECT_EQ(tum_f().Xusr(2), 0.0);
}

// Rows 1 and 2 share x: row 2 has the larger relative pivot (4/2 against
// 1/1) and goes ahead although it comes second; row 1 waits for the next
// call in RC1Ln.
TEST_F(RC1Ln, LargerRelativePivotTakesTheColumn) {
  begin_rows(1, {{1, 1.0, kGreatr, 1.0}, {1, 4.0, kGreatr, 2.0}}, 0.0, 10.0,
             0.0);
  ps().processrc1ln();
  EXPECT_EQ(actions(), std::vector<int32_t>{5});
  EXPECT_EQ(tpi_f().Order2Row(1), 2);
  EXPECT_EQ(tpi_f().DMin(1), 0.5);
  EXPECT_EQ(cls(1), talvex::kRC1Ln);
  EXPECT_EQ(tpi_f().RelPivot(2), 2.0);
  EXPECT_EQ(tpi_f().RelPivot(1), 1.0);
  EXPECT_EQ(tpi_f().Col2Order(1), 0);
  // The next call takes the row that waited.
  ps().processrc1ln();
  EXPECT_EQ(actions(), (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(tpi_f().DMin(1), 1.0);
}

TEST_F(RC1Ln, EqualRelativePivotsKeepTheEarlierRow) {
  begin_rows(1, {{1, 2.0, kGreatr, 2.0}, {1, 1.0, kGreatr, 0.5}}, 0.0, 10.0,
             0.0);
  ps().processrc1ln();
  EXPECT_EQ(actions(), std::vector<int32_t>{5});
  EXPECT_EQ(tpi_f().Order2Row(1), 1);
  EXPECT_EQ(cls(2), talvex::kRC1Ln);
}

TEST_F(RC1Ln, SingleRowSkipsTheOverlapPhase) {
  begin_rows(1, {{1, 2.0, kGreatr, 2.0}}, 0.0, 10.0, 0.0);
  tpi_f().RelPivot(1) = 7.0;
  ps().processrc1ln();
  EXPECT_EQ(tpi_f().RelPivot(1), 7.0);
  EXPECT_EQ(actions(), std::vector<int32_t>{5});
}

// Row 1 proves infeasibility: row 2 is not taken and row 3, which lost y
// to row 2, is not moved back.
TEST_F(RC1Ln, InfeasibleRowEndsTheCall) {
  begin_rows(2,
             {{1, 4.0, kEqual, 80.0},
              {2, 1.0, kGreatr, 1.0},
              {2, 0.01, kGreatr, 0.0}},
             0.0, 10.0, 0.0);
  ps().processrc1ln();
  EXPECT_EQ(actions(), std::vector<int32_t>{13});
  EXPECT_EQ(cls(2), talvex::kRC1Ln);
  EXPECT_EQ(cls(3), talvex::kRC1LnBad);
  EXPECT_EQ(tpi().Return_Code, 1);
}

// Row 1: 1e9 y + x against 1e9 + 510 with x in [0, 10] and y fixed at 1
// (solved for before, its value known to ValErr): the row asks x = 510, 500 past
// x's bound in row terms, against a tolerance of 10 (RTNWTR times 1e9).
// Where y's error carries more than that into the row (1e-6 * 1e9), the
// row may hold: it stays for the solve with x back at its start; a known y
// leaves the row infeasible.
TEST_F(RC1Ln, RowFailingWithinTheErrorCarriedIntoItStays) {
  struct Case {
    const char* name;
    int32_t type;
    double y_err;
    std::vector<int32_t> actions;  // 2: y fixed; 13: PreTriaInfeasB
  };
  const Case cases[] = {
      {"EqualityKnownValue", kEqual, 0.0, {2, 13}},
      {"EqualityCarriedError", kEqual, 1e-6, {2}},
      {"InequalityKnownValue", kGreatr, 0.0, {2, 13}},
      {"InequalityCarriedError", kGreatr, 1e-6, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UserModel u(2, 1);
    u.cols = {{{1, kLinear, 1e9}}, {{1, kLinear, 1.0}}};
    u.xmin = {1.0, 0.0, c.type == kGreatr ? -kInf : 0.0};
    u.xmax = {1.0, 10.0, 0.0};
    u.xusr = {1.0, 2.0, 0.0};
    record_begin(u, {c.type}, {1e9 + 510.0});
    tpi().Return_Code = -1;
    // y leaves the row as a fixed column; x is the row's one column left.
    ps().reportpreorder(PresolveState::kFixedColumn, 0, 1);
    ps().reclass(1, talvex::kRC1Ln);
    if (c.y_err > 0.0) {
      talvex::allocate_rvec(tmi(), talvex::tpi::ValErr, 2);
      talvex::clear_rvec(tmi(), tmi().TPI->ValErr);
      tpi_f().ValErr(1) = c.y_err;
    }
    const double gres = tum_f().Gres(1);

    ps().processrc1ln();

    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(actions(), c.actions);
    if (c.actions.size() == 1) {
      EXPECT_EQ(cls(1), talvex::kKeep);
      EXPECT_EQ(tum_f().Xusr(2), 2.0);
      EXPECT_EQ(tum_f().Gres(1), gres);
      EXPECT_EQ(tpi().Return_Code, -1);
    } else {
      EXPECT_EQ(tpi().Return_Code, 1);
    }
  }
}

// Row 1: 1e9 y + x >= 1e9 + 5 with y fixed at 1: x >= 5, but the row's
// constant came from an evaluation over terms of 1e9 and is known only to
// their rounding. Taken as exact the implied bound cut off points that meet
// the row within it; it is loosened by that rounding, no more.
TEST_F(RC1Ln, ImpliedBoundAllowsForTheRowsRounding) {
  UserModel u(2, 1);
  u.cols = {{{1, kLinear, 1e9}}, {{1, kLinear, 1.0}}};
  u.xmin = {1.0, 0.0, -kInf};
  u.xmax = {1.0, 10.0, 0.0};
  u.xusr = {1.0, 2.0, 0.0};
  record_begin(u, {kGreatr}, {1e9 + 5.0});
  tpi().Return_Code = -1;
  ps().reportpreorder(PresolveState::kFixedColumn, 0, 1);
  ps().reclass(1, talvex::kRC1Ln);

  ps().processrc1ln();

  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(actions(), (std::vector<int32_t>{2, 5}));
  const double rounding = 1e9 * tmi().MachEps;
  EXPECT_LT(tpi_f().DMin(2), 5.0 - rounding);
  EXPECT_GT(tpi_f().DMin(2), 5.0 - 1e-4);
  EXPECT_EQ(tpi_f().StrMin(2), 1);
}

}  // namespace
}  // namespace presolvetest
