// The pre-action recorder: the list and the pre parts of the orders, the
// effects and counters of each kind, the TriOrd reports, the messages of an
// infeasible or singular outcome and the critical set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "record_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;
// NaN can stand for "not fixed" because no real bound or value equals it. It also differs from
// itself, so the test must detect it with std::isnan and not with a comparison.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Three columns and three rows: r1 = 2 x1, r2 = x1 + x2, r3 = x2 + x3,
// every row an equality. x1 in [0, 10] at 3, x2 in [0, 10] at 2.5 with
// derived bounds [1, 4] from row 3, x3 in [0, 10] with DMin = RTBNDT.
class PreOrder : public RecordFixture {
 protected:
  // Builds the state that the tests below start from. Column 2 gets derived bounds strictly inside
  // its own, so that a fix at a derived bound can be told from a fix at a bound of the model.
  void SetUp() override {
    RecordFixture::SetUp();
    UserModel u(3, 3);
    u.cols = {{{1, kLinear, 2.0}, {2, kLinear, 1.0}},
              {{2, kLinear, 1.0}, {3, kLinear, 1.0}},
              {{3, kLinear, 1.0}}};
    for (int32_t c = 0; c < 3; ++c) {
      u.xmin[c] = 0.0;
      u.xmax[c] = 10.0;
    }
    // The slacks follow the three columns, at zero-based positions 3 to 5. Equal lower and upper
    // bounds of zero turn the rows into equalities.
    for (int32_t s = 3; s < 6; ++s) u.xmin[s] = u.xmax[s] = 0.0;
    u.xusr[0] = 3.0;
    u.xusr[1] = 2.5;
    record_begin(u, {0, 0, 0}, {6.0, 1.0, 1.0});
    tpi_f().DMin(2) = 1.0;
    tpi_f().DMax(2) = 4.0;
    // Row 3 is named as the source of both derived bounds. The kinds table later checks which of
    // the two references is cleared and which survives.
    tpi_f().DMinFrom(2) = tpi_f().DMaxFrom(2) = 3;
    // Column 3 is put exactly one tolerance above its own lower bound of 0. This is the edge case:
    // a distance equal to RTBNDT still counts as sitting on the original bound.
    tpi_f().DMin(3) = tmi().RTBNDT;
    // The feasible kinds must leave this -1 alone, while an infeasible or singular outcome
    // replaces it, so a change of the code shows which path was taken.
    tpi().Return_Code = -1;
  }
};

// One call of reportpreorder and the state expected after it. A row or col of 0 means that the
// action has none, and the checks on that part are then skipped or expect zero counts.
struct KindCase {
  const char* name;
  int32_t kind, row, col;
  // Differs from kind only where a column is forced to a derived bound: kinds 8 and 9 are then
  // stored as 10, because the value is no longer a bound of the model.
  int32_t recorded;            // kind in the list
  double fixed_at;             // value the column is fixed at (kNone: none)
  // Expected counter values after the single call, which are also the increments. implbnd counts
  // bounds and not actions, so an implied range adds 2.
  int32_t solved, implbnd, remrow, fixcol, fixdual;
  // For the implied-bound kinds this holds the column, and ddata holds the bound or bounds in the
  // order lower, upper. The range stores its column once but two values, {2} and {1.0, 4.0}.
  std::vector<int32_t> idata;
  std::vector<double> ddata;
  std::vector<double> values;  // Value of the TriOrd calls
  int32_t row_class;           // class of the row afterwards (0: no row)
  bool gres_zero;              // the row's residual is cleared
  bool from_cleared;           // DMinFrom/DMaxFrom of column 2 cleared
};

class PreOrderKinds : public PreOrder,
                      public ::testing::WithParamInterface<KindCase> {};

// Each case runs on a fresh state with one recorded action, so the places in the orders are 1 and
// the counters start from nothing.
TEST_P(PreOrderKinds, RecordsPlacesCountsAndReports) {
  using namespace talvex;
  const KindCase& c = GetParam();
  // Read before the call, since some kinds clear the residual and the old value is needed to prove
  // that the others keep it.
  const double gres_before = c.row != 0 ? tum_f().Gres(c.row) : 0.0;
  ps().reportpreorder(c.kind, c.row, c.col);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(actions(), std::vector<int32_t>{c.recorded});
  EXPECT_EQ(tpi().NumPreRow, c.row != 0 ? 1 : 0);
  if (c.row != 0) {
    // Placing a row swaps it with the one that held the next free place, so both maps stay
    // permutations and inverses of each other. For row 2 the order 1, 2, 3 becomes 2, 1, 3, hence
    // Order2Row(2) is 1 and Row2Order(1) is 2.
    EXPECT_EQ(tpi_f().Order2Row(1), c.row);
    EXPECT_EQ(tpi_f().Row2Order(c.row), 1);
    EXPECT_EQ(tpi_f().Order2Row(c.row), 1);  // swapped with row 1
    EXPECT_EQ(tpi_f().Row2Order(1), c.row);
    EXPECT_EQ(cls(c.row), c.row_class);
    EXPECT_EQ(tum_f().Gres(c.row), c.gres_zero ? 0.0 : gres_before);
  }
  const bool fixes = !std::isnan(c.fixed_at);
  EXPECT_EQ(tpi().NumPreCol, fixes ? 1 : 0);
  if (fixes) {
    EXPECT_EQ(tpi_f().Order2Col(1), c.col);
    EXPECT_NE(tpi_f().FixedCol(c.col), 0);
    // Fixing a column collapses its derived bounds onto the value. Forcing column 2 to its lower
    // end moves it from 2.5 to 1.0 and leaves DMin and DMax both at 1.0.
    EXPECT_EQ(tum_f().Xusr(c.col), c.fixed_at);
    EXPECT_EQ(tpi_f().DMin(c.col), c.fixed_at);
    EXPECT_EQ(tpi_f().DMax(c.col), c.fixed_at);
  }
  EXPECT_EQ(tpi().NumPreSolved, c.solved);
  EXPECT_EQ(tpi().NumImplBnd, c.implbnd);
  EXPECT_EQ(tpi().NumRemRow, c.remrow);
  EXPECT_EQ(tpi().NumFixCol, c.fixcol);
  EXPECT_EQ(tpi().NumFixedDual, c.fixdual);
  EXPECT_EQ(idata(), c.idata);
  EXPECT_EQ(ddata(), c.ddata);
  EXPECT_EQ(tpi().Return_Code, -1);
  // An assertion and not an expectation, because the loop below indexes both vectors with the same
  // counter.
  ASSERT_EQ(tri.size(), c.values.size());
  for (size_t k = 0; k < tri.size(); ++k) {
    EXPECT_EQ(tri[k].mode, 1);
    EXPECT_EQ(tri[k].type, c.kind);  // the kind given, not the one recorded
    EXPECT_EQ(tri[k].status, 0);
    EXPECT_EQ(tri[k].row, c.row);    // base 1: a missing row arrives as 0
    EXPECT_EQ(tri[k].col, c.col);
    EXPECT_EQ(tri[k].infbnd, 0);
    EXPECT_EQ(tri[k].value, c.values[k]);
    EXPECT_EQ(tri[k].resid, 0.0);
  }
  // Only zero against nonzero is compared. kImpliedLower clears DMinFrom and keeps DMaxFrom at 3,
  // whereas kForcedLower keeps DMinFrom and clears DMaxFrom. Kinds 7 and 10 clear both.
  if (c.from_cleared) {
    // A column forced to its derived bound keeps the row of that bound.
    EXPECT_EQ(tpi_f().DMinFrom(2) == 0,
              c.kind != PresolveState::kImpliedUpper &&
                  c.kind != PresolveState::kForcedLower);
    EXPECT_EQ(tpi_f().DMaxFrom(2) == 0,
              c.kind != PresolveState::kImpliedLower &&
                  c.kind != PresolveState::kForcedUpper);
  } else {
    EXPECT_EQ(tpi_f().DMinFrom(2), 3);
    EXPECT_EQ(tpi_f().DMaxFrom(2), 3);
  }
  EXPECT_TRUE(errs.empty());
}

// Kinds 13 to 17 are absent because they end in messages and have their own table. The two
// ForcedLower cases differ in distance: column 2 has DMin 1.0 against its bound 0 and is stored as
// 10, while column 3 is only RTBNDT away and stays 8. The literal 4e-10 must equal the RTBNDT
// stored by SetUp, since the comparison is exact.
INSTANTIATE_TEST_SUITE_P(
    Table, PreOrderKinds,
    ::testing::Values(
        KindCase{"Pretriangular", 1, 2, 2, 1, 2.5, 1, 0, 0, 0, 0, {}, {},
                 {2.5}, talvex::kRRemoved, true, false},
        KindCase{"FixedColumn", 2, 0, 2, 2, 2.5, 0, 0, 0, 1, 0, {}, {}, {2.5},
                 0, false, false},
        KindCase{"DependentRowOutsideSquareSystem", 3, 2, 0, 3, kNone, 0, 0,
                 1, 0, 0, {}, {}, {0.0}, talvex::kRRemoved, false, false},
        KindCase{"RedundantRow", 4, 2, 0, 4, kNone, 0, 0, 1, 0, 0, {}, {},
                 {0.0}, talvex::kRemRednd, true, false},
        KindCase{"ImpliedLower", 5, 2, 2, 5, kNone, 0, 1, 0, 0, 0, {2}, {1.0},
                 {1.0}, talvex::kRRemoved, false, true},
        KindCase{"ImpliedUpper", 6, 2, 2, 6, kNone, 0, 1, 0, 0, 0, {2}, {4.0},
                 {4.0}, talvex::kRRemoved, false, true},
        KindCase{"ImpliedRangeWritesBothBoundsAndCallsTwice", 7, 2, 2, 7,
                 kNone, 0, 2, 0, 0, 0, {2}, {1.0, 4.0}, {1.0, 4.0},
                 talvex::kRRemoved, false, true},
        KindCase{"ForcedLowerAtADerivedBoundIsRecordedAsValue", 8, 0, 2, 10,
                 1.0, 0, 0, 0, 1, 0, {}, {}, {1.0}, 0, false, true},
        KindCase{"ForcedLowerExactlyRTBNDTFromItsOwnBoundStays", 8, 0, 3, 8,
                 4e-10, 0, 0, 0, 1, 0, {}, {}, {4e-10}, 0, false, false},
        KindCase{"ForcedUpperAtADerivedBoundIsRecordedAsValue", 9, 0, 2, 10,
                 4.0, 0, 0, 0, 1, 0, {}, {}, {4.0}, 0, false, true},
        KindCase{"ForcedUpperAtItsOwnBound", 9, 0, 1, 9, 10.0, 0, 0, 0, 1, 0,
                 {}, {}, {10.0}, 0, false, false},
        KindCase{"ForcedValue", 10, 0, 2, 10, 2.5, 0, 0, 0, 1, 0, {}, {},
                 {2.5}, 0, false, true},
        KindCase{"ForcingLower", 11, 2, 0, 11, kNone, 0, 0, 0, 0, 0, {}, {},
                 {0.0}, talvex::kRRemoved, true, false},
        KindCase{"ForcingUpper", 12, 2, 0, 12, kNone, 0, 0, 0, 0, 0, {}, {},
                 {0.0}, talvex::kRRemoved, true, false},
        KindCase{"FixedDual", 18, 0, 2, 18, 2.5, 0, 0, 0, 1, 1, {}, {}, {2.5},
                 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The residual a recorded row left must be a real one to be cleared.
TEST_F(PreOrder, KindsThatDoNotClearAResidualKeepIt) {
  // A nonzero value is needed here, otherwise a residual that was wrongly cleared would look the
  // same as one that was kept.
  tum_f().Gres(2) = 0.75;
  ps().reportpreorder(PresolveState::kImpliedLower, 2, 2);
  EXPECT_EQ(tum_f().Gres(2), 0.75);
  ps().reportpreorder(PresolveState::kRedundantRow, 3, 0);
  EXPECT_EQ(tum_f().Gres(3), 0.0);
  // Rows come out of the active counts of their columns.
  EXPECT_EQ(tpi_f().Ccnt(1), 1);
  // Column 2 appears in rows 2 and 3, both recorded by now, so its count falls from 2 to 0. Column
  // 1 still has row 1 and keeps 1.
  EXPECT_EQ(tpi_f().Ccnt(2), 0);
  EXPECT_EQ(tpi_f().Ccnt(3), 0);
  EXPECT_EQ(tpi().NumPreRow, 2);
  // The second swap works on the result of the first: 1, 2, 3 becomes 2, 1, 3, and then row 3
  // trades places with row 1 to give 2, 3, 1.
  EXPECT_EQ(tpi_f().Order2Row(1), 2);
  EXPECT_EQ(tpi_f().Order2Row(2), 3);
  EXPECT_EQ(tpi_f().Order2Row(3), 1);
}

TEST_F(PreOrder, HostOfBaseZeroGetsMissingRowsAndColumnsAsMinusOne) {
  // The shift is subtracted from the internal base 1 indices on their way to the host. Column 2
  // becomes 1 and a missing index 0 becomes -1, which cannot be mistaken for the host's first row
  // or column 0.
  tmi().IndexShift = 1;  // base 0
  ps().reportpreorder(PresolveState::kFixedColumn, 0, 2);
  ps().reportpreorder(PresolveState::kRedundantRow, 3, 0);
  ASSERT_EQ(tri.size(), 2u);
  EXPECT_EQ(tri[0].row, -1);
  EXPECT_EQ(tri[0].col, 1);
  EXPECT_EQ(tri[1].row, 2);
  EXPECT_EQ(tri[1].col, -1);
  EXPECT_EQ(tri[1].value, 0.0);
}

// InfBnd is measured against the fixed threshold, not against RTMAXV,
// and never given for the implied-bound kinds.
TEST_F(PreOrder, InfiniteValuesAreFlaggedAgainstTheFixedThreshold) {
  // Set far below the first test value, so that 5e14 would be flagged if RTMAXV were the limit.
  tmi().RTMAXV = 1e10;
  const double thresh = tmi().InfThresh;
  ASSERT_EQ(thresh, 999999985098838.8);
  // The second case uses the threshold itself and expects 1, which makes the comparison inclusive.
  // The last one lies beyond the threshold on the negative side and still expects 0, because its
  // kind reports a bound.
  struct {
    int32_t kind, row, col;
    double value;
    int expect;
  } cases[] = {{PresolveState::kForcedValue, 0, 1, 5e14, 0},
               {PresolveState::kForcedValue, 0, 2, thresh, 1},
               {PresolveState::kFixedDual, 0, 3, -1e15, -1},
               {PresolveState::kImpliedLower, 2, 2, -1e15, 0}};
  for (const auto& c : cases) {
    // Both places are set because the kinds read different ones: the fixing kinds report the value
    // of the column, the implied lower bound reports DMin.
    tum_f().Xusr(c.col) = c.value;
    tpi_f().DMin(c.col) = c.value;
    // Emptied in each round so that tri[0] belongs to the current case.
    tri.clear();
    ps().reportpreorder(c.kind, c.row, c.col);
    ASSERT_EQ(tri.size(), 1u);
    EXPECT_EQ(tri[0].value, c.value);
    EXPECT_EQ(tri[0].infbnd, c.expect) << c.value;
  }
}

// An implied range reports its lower and its upper bound in separate calls. The first fails here,
// yet the second follows, and the action and both bounds are already in the list, so the failure
// stops the run without leaving a half-written record.
TEST_F(PreOrder, FailingTriOrdStopsWithMessageButTheSecondRangeCallIsMade) {
  triord_fail_at = 1;
  triord_result = 5;
  ps().reportpreorder(PresolveState::kImpliedRange, 2, 2);
  EXPECT_EQ(tri.size(), 2u);
  EXPECT_EQ(tmi().StopLevel, 98);
  EXPECT_EQ(count(" ** Fatal Error ** TriOrd routine returned Error=5"), 1);
  EXPECT_EQ(actions(), std::vector<int32_t>{7});
  EXPECT_EQ(ddata(), (std::vector<double>{1.0, 4.0}));
}

// The callback is optional: the action must still be counted when no one listens.
TEST_F(PreOrder, WithoutTriOrdNothingIsCalled) {
  tmi().Callbacks[talvex::kTriOrd] = nullptr;
  ps().reportpreorder(PresolveState::kPretriangular, 1, 1);
  EXPECT_TRUE(tri.empty());
  EXPECT_EQ(tpi().NumPreSolved, 1);
}

// ---- infeasible outcomes

struct InfeasibleCase {
  const char* name;
  int32_t kind, row, col;
  double x;              // value of the column before the call
  double resid;          // Gres of the row before the call
  // The outcome depends on it: kind 15 turns -1 into 1 but leaves an earlier 3 as it is, and with
  // 3 no critical set is reported.
  int32_t code_before;   // Return_Code before
  bool square;
  const char* text;      // ErrMsg text
  int32_t code;          // Return_Code after
  std::vector<std::string> messages;  // distinctive lines expected
  bool critical;         // the critical set is reported
};

class PreOrderInfeasible
    : public PreOrder,
      public ::testing::WithParamInterface<InfeasibleCase> {};

// The full list is checked in each case, so that lines of other outcomes are proved absent.
// Strings in the cases must match an entry exactly, because a differently spelled one is treated
// as not expected.
const char* const kAllMessages[] = {
    "be solved because the critical variable is at a bound.",
    "because the critical variable has reached 'Infinity'.",
    "    Lim_Variable = x.xxe+xx",
    "be solved because the infeasibility has a local minimum.",
    "variables in the constraint have been moved to best bound.",
    "be solved because there are no non-fixed variables left.",
    "    be solved. There is no feasible solution within the derived",
    "    Residual=",
    "    Tol_Feas_Tria = x.xx"};

// The state is prepared first, since the call reads the value, the residual and the code to choose
// its texts. The checks then follow the ErrMsg call, the printed lines, the ordinary TriOrd report
// and finally the critical set.
TEST_P(PreOrderInfeasible, ReportsTextCodeMessagesAndCriticalSet) {
  const InfeasibleCase& c = GetParam();
  tmi().LSSQRS = c.square ? 1 : 0;
  tpi().Return_Code = c.code_before;
  if (c.col != 0) tum_f().Xusr(c.col) = c.x;
  tum_f().Gres(c.row) = c.resid;
  ps().reportpreorder(c.kind, c.row, c.col);
  EXPECT_TRUE(no_syserr());
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].row, c.row);
  // ErrMsg gets no column even when the action names a critical variable, as in the cases of kind
  // 13.
  EXPECT_EQ(errs[0].col, 0);
  EXPECT_EQ(errs[0].text, c.text);
  EXPECT_EQ(tpi().Return_Code, c.code);
  // The critical variable takes a place in the column order although its row could not be solved.
  EXPECT_EQ(tpi().NumPreCol, c.col != 0 ? 1 : 0);
  for (const char* m : kAllMessages) {
    bool expected = false;
    for (const std::string& e : c.messages) expected |= e == m;
    EXPECT_EQ(count(m), expected ? 1 : 0) << m;
  }
  // calls_of(false) gives the ordinary reports of mode 1 and calls_of(true) those of the critical
  // set, so the two can be checked apart.
  const std::vector<TriCall> mode1 = calls_of(false);
  ASSERT_EQ(mode1.size(), 1u);
  EXPECT_EQ(mode1[0].status, 1);
  EXPECT_EQ(mode1[0].resid, c.resid);
  const std::vector<TriCall> set = calls_of(true);
  if (!c.critical) {
    EXPECT_TRUE(set.empty());
    return;
  }
  ASSERT_EQ(set.size(), 1u);
  // The minus sign marks the first member of a set. Here the set consists of the failing row
  // alone, so its only call is also the opening one.
  EXPECT_EQ(set[0].mode, -2);
  EXPECT_EQ(set[0].type, c.kind);
  EXPECT_EQ(set[0].status, 1);
  EXPECT_EQ(set[0].row, c.row);
  EXPECT_EQ(set[0].col, c.col);
  const double value = c.col != 0 ? c.x : 0.0;  // else the row's slack
  EXPECT_EQ(set[0].value, value);
  // Only the value 2e15 passes the threshold and gives 1. Bounds such as 10.0, and the slack value
  // 0 used when there is no column, give 0.
  EXPECT_EQ(set[0].infbnd, std::abs(value) >= tmi().InfThresh ? 1 : 0);
  EXPECT_EQ(set[0].resid, c.resid);
  // Three columns and three slacks make six entries. The work vector has to be returned as zeros,
  // whether or not marks were set in it.
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(tum_f().Xmrg(k), 0.0);
}

// For kind 13 the value selects the text: 10.0 is an ordinary bound, while 2e15 lies beyond
// InfThresh and adds the Lim_Variable line. The tolerance line appears with the residual 1e-8 of
// kind 14 but not with 0.5. An inconsistent row gives code 1, or 5 when the system is square, and
// the cases that end with code 3 trace nothing back.
INSTANTIATE_TEST_SUITE_P(
    Table, PreOrderInfeasible,
    ::testing::Values(
        InfeasibleCase{"CriticalVariableAtBound", 13, 2, 2, 10.0, 0.5, -1,
                       false,
                       "Constraint infeasible -- critical variable at bound.",
                       1,
                       {"be solved because the critical variable is at a "
                        "bound.",
                        "    Residual="},
                       true},
        InfeasibleCase{"CriticalVariableAtInfinity", 13, 2, 2, 2e15, 0.5, -1,
                       false,
                       "Constraint infeasible -- critical variable at "
                       "infinite bound.",
                       1,
                       {"because the critical variable has reached "
                        "'Infinity'.",
                        "    Lim_Variable = x.xxe+xx", "    Residual="},
                       true},
        InfeasibleCase{"LocalMinimumWithASmallResidual", 14, 2, 2, 3.0, 1e-8,
                       -1, false,
                       "Constraint infeasible -- infeasibility has local "
                       "minumum.",
                       1,
                       {"be solved because the infeasibility has a local "
                        "minimum.",
                        "    Residual=", "    Tol_Feas_Tria = x.xx"},
                       true},
        InfeasibleCase{"ForcingInfeasible", 15, 2, 0, 0.0, 0.5, -1, false,
                       "Constraint infeasible due to bounds.", 1,
                       {"variables in the constraint have been moved to best "
                        "bound.",
                        "    Residual="},
                       true},
        InfeasibleCase{"ForcingInfeasibleKeepsNoTraceBackCode", 15, 2, 0, 0.0,
                       0.5, 3, false, "Constraint infeasible due to bounds.",
                       3,
                       {"variables in the constraint have been moved to best "
                        "bound.",
                        "    Residual="},
                       false},
        InfeasibleCase{"InconsistentRow", 16, 2, 0, 0.0, 0.5, -1, false,
                       "Constraint is inconsistent.", 1,
                       {"be solved because there are no non-fixed variables "
                        "left.",
                        "    Residual="},
                       true},
        InfeasibleCase{"InconsistentRowOfASquareSystem", 16, 2, 0, 0.0, 0.5,
                       -1, true, "Constraint is inconsistent.", 5,
                       {"be solved because there are no non-fixed variables "
                        "left.",
                        "    Residual="},
                       true},
        InfeasibleCase{"NoSolutionWithinDerivedBoundsTracesNothingBack", 17,
                       2, 0, 0.0, 0.5, -1, false,
                       "Constraint has no solution within derived bounds.", 3,
                       {"    be solved. There is no feasible solution within "
                        "the derived",
                        "    Residual="},
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins down the order of the steps. The action and its row are recorded before ErrMsg is called;
// the return code, the column, the TriOrd report and the messages come after it and must not
// happen once it fails.
TEST_F(PreOrder, FailingErrMsgEndsTheInfeasibleRecordAtOnce) {
  errmsg_result = 3;
  ps().reportpreorder(PresolveState::kPreTriaInfeasB, 2, 2);
  EXPECT_GE(tmi().StopLevel, 98);
  EXPECT_EQ(actions(), std::vector<int32_t>{13});
  EXPECT_EQ(tpi().NumPreRow, 1);
  EXPECT_EQ(tpi().Return_Code, -1);
  EXPECT_EQ(tpi().NumPreCol, 0);
  EXPECT_TRUE(tri.empty());
  EXPECT_EQ(count("    Residual="), 0);
}

TEST_F(PreOrder, WithoutTriOrdTheMessagesComeAndXmrgIsLeftClear) {
  tmi().Callbacks[talvex::kTriOrd] = nullptr;
  // Filled with ones so that the zeros checked at the end prove an actual clearing and not an
  // untouched vector.
  for (int32_t k = 1; k <= 6; ++k) tum_f().Xmrg(k) = 1.0;
  tum_f().Gres(2) = 0.5;
  ps().reportpreorder(PresolveState::kInconsistentRow, 2, 0);
  EXPECT_EQ(count("no non-fixed variables left."), 1);
  EXPECT_EQ(count("    Residual="), 1);
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(tum_f().Xmrg(k), 0.0);
}

// A dependent row of a square system makes it singular: every record
// while the code stays 4 prints 2030 and reports the critical set, the
// first member of the run as mode -2.
TEST_F(PreOrder, DependentRowsOfASquareSystemReportTheirCriticalSets) {
  // This flag alone separates the case from the quiet one below: the same action gives code 4 here
  // and leaves -1 there.
  tmi().LSSQRS = 1;
  ps().reportpreorder(PresolveState::kDependentRow, 2, 0);
  EXPECT_EQ(tpi().Return_Code, 4);
  ps().reportpreorder(PresolveState::kDependentRow, 3, 0);
  EXPECT_EQ(count("dependent on previous equations. There are no non-fixed"),
            2);
  // Two calls for two records mean that each set holds just its own row. The second still has mode
  // 2, because the sign belongs to the start of the whole run and not to each record.
  const std::vector<TriCall> set = calls_of(true);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].mode, -2);
  EXPECT_EQ(set[0].row, 2);
  EXPECT_EQ(set[1].mode, 2);
  EXPECT_EQ(set[1].row, 3);
  EXPECT_EQ(set[1].status, 1);
}

TEST_F(PreOrder, DependentRowOutsideASquareSystemIsQuiet) {
  ps().reportpreorder(PresolveState::kDependentRow, 2, 0);
  EXPECT_EQ(tpi().Return_Code, -1);
  EXPECT_EQ(count("dependent on previous equations"), 0);
  EXPECT_TRUE(calls_of(true).empty());
}

// ---- the critical set

// Columns x1..x5 and rows r1 = x1, r2 = x1 + x2, r3 = x2 + x3, r4 = x4,
// r5 = x3 + x4 + x5, r6 = x5; all at 0 in [0, 10].
class CriticalSet : public RecordFixture {
 protected:
  // The rows are chained through shared columns, so a failure in one row can be traced over a
  // column to the action that set it. Slacks take the zero-based positions 5 to 10, after the five
  // columns.
  void SetUp() override {
    RecordFixture::SetUp();
    UserModel u(5, 6);
    u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
              {{2, kLinear, 1.0}, {3, kLinear, 1.0}},
              {{3, kLinear, 1.0}, {5, kLinear, 1.0}},
              {{4, kLinear, 1.0}, {5, kLinear, 1.0}},
              {{5, kLinear, 1.0}, {6, kLinear, 1.0}}};
    for (int32_t c = 0; c < 5; ++c) {
      u.xmin[c] = 0.0;
      u.xmax[c] = 10.0;
    }
    for (int32_t s = 5; s < 11; ++s) u.xmin[s] = u.xmax[s] = 0.0;
    record_begin(u, std::vector<int32_t>(6, 0), std::vector<double>(6, 1.0));
    tpi().Return_Code = -1;
  }
};

struct Action {
  int32_t kind, row, col;
};
// Actions are replayed in order and only the last one is infeasible, so the back scan starts
// there. The expected set is listed in recording order, not in the order in which the scan finds
// its members.
struct CriticalCase {
  const char* name;
  std::vector<Action> actions;    // the last one is infeasible
  // x4 is the column whose position relative to its derived bounds decides whether the implying
  // row counts.
  double x4, dmin4, dmax4;        // value and derived bounds of x4
  std::vector<Action> critical;   // (kind, row, col) of the set, in order
};

class CriticalSets : public CriticalSet,
                     public ::testing::WithParamInterface<CriticalCase> {};

TEST_P(CriticalSets, MarkTheActionsThatLedToTheFailingRow) {
  const CriticalCase& c = GetParam();
  tum_f().Xusr(4) = c.x4;
  tpi_f().DMin(4) = c.dmin4;
  tpi_f().DMax(4) = c.dmax4;
  // All residuals start nonzero, so the clearing of earlier members and the kept residual of the
  // failing row are both visible.
  for (int32_t r = 1; r <= 6; ++r) tum_f().Gres(r) = 0.25;
  for (const Action& a : c.actions) ps().reportpreorder(a.kind, a.row, a.col);
  EXPECT_TRUE(no_syserr());
  const std::vector<TriCall> set = calls_of(true);
  ASSERT_EQ(set.size(), c.critical.size());
  for (size_t k = 0; k < set.size(); ++k) {
    // The last member is the failing row itself. It alone carries status 1 and its residual of
    // 0.25; earlier members were solved or fixed without trouble and report zero.
    const bool last = k + 1 == set.size();
    EXPECT_EQ(set[k].mode, k == 0 ? -2 : 2) << k;
    EXPECT_EQ(set[k].type, c.critical[k].kind) << k;
    EXPECT_EQ(set[k].row, c.critical[k].row) << k;
    EXPECT_EQ(set[k].col, c.critical[k].col) << k;
    EXPECT_EQ(set[k].status, last ? 1 : 0) << k;
    EXPECT_EQ(set[k].resid, last ? 0.25 : 0.0) << k;
    // A member with a row other than the last has its residual cleared.
    if (set[k].row != 0) {
      EXPECT_EQ(tum_f().Gres(set[k].row), last ? 0.25 : 0.0) << k;
    }
  }
  // Eleven entries are five columns plus six slacks.
  for (int32_t k = 1; k <= 11; ++k) EXPECT_EQ(tum_f().Xmrg(k), 0.0);
}

// Row 5 holds x4, so with derived bounds [1, 5] the range from row 4 counts at x4 = 5 and drops
// out at x4 = 3. In the forcing case the scan runs backwards and meets row 5 before the columns it
// forced: x3 is already wanted by row 3, which makes row 5 critical, and row 5 in turn brings in
// x4. With row 6 and x5 nothing links to row 3, so both are left out.
INSTANTIATE_TEST_SUITE_P(
    Table, CriticalSets,
    ::testing::Values(
        // r3 fails: x2 came from r2, which used x1 from r1; x3 was fixed.
        // The redundant r4 has nothing to do with it.
        CriticalCase{"SolvedRowsAndFixedColumnsLeadBack",
                     {{1, 1, 1}, {4, 4, 0}, {1, 2, 2}, {2, 0, 3}, {16, 3, 0}},
                     0.0, 0.0, 10.0,
                     {{1, 1, 1}, {1, 2, 2}, {2, 0, 3}, {16, 3, 0}}},
        // x4 sits on the lower bound r4 implied; x5 is inside the bound r6
        // implied, so r6 did not matter.
        CriticalCase{"ImpliedBoundCountsOnlyWhereTheColumnSitsOnIt",
                     {{5, 4, 4}, {6, 6, 5}, {16, 5, 0}},
                     2.0, 2.0, 10.0,
                     {{5, 4, 4}, {16, 5, 0}}},
        CriticalCase{"ImpliedRangeCountsAtItsUpperEnd",
                     {{7, 4, 4}, {16, 5, 0}},
                     5.0, 1.0, 5.0,
                     {{7, 4, 4}, {16, 5, 0}}},
        CriticalCase{"ImpliedRangeInsideItsEndsDoesNotCount",
                     {{7, 4, 4}, {16, 5, 0}},
                     3.0, 1.0, 5.0,
                     {{16, 5, 0}}},
        // r5 forced x3 and x4; r3 holds x3: the forcing row and both forced
        // columns are critical.
        CriticalCase{"ForcingRowFollowsItsForcedColumns",
                     {{8, 0, 3}, {9, 0, 4}, {11, 5, 0}, {16, 3, 0}},
                     0.0, 0.0, 10.0,
                     {{8, 0, 3}, {9, 0, 4}, {11, 5, 0}, {16, 3, 0}}},
        CriticalCase{"ForcingRowOfUnrelatedColumnsDoesNotCount",
                     {{10, 0, 5}, {12, 6, 0}, {16, 3, 0}},
                     0.0, 0.0, 10.0,
                     {{16, 3, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CriticalSet, SetsOfLimPreMsgOrMoreAreOnlyCounted) {
  // Row 2 fails and x1 came from row 1, which makes a set of two. A set as large as the limit is
  // already suppressed, and the marks must still be cleared on that path.
  tmi().LFTMSG = 2;
  ps().reportpreorder(PresolveState::kPretriangular, 1, 1);
  ps().reportpreorder(PresolveState::kInconsistentRow, 2, 0);
  EXPECT_EQ(count("    has 2 elements and is therefore not displayed."), 1);
  EXPECT_TRUE(calls_of(true).empty());
  for (int32_t k = 1; k <= 11; ++k) EXPECT_EQ(tum_f().Xmrg(k), 0.0);
}

// ---- internal errors

struct SyserrCase {
  const char* name;
  std::vector<Action> actions;
  const char* line;  // the documentation line before the error
};

class PreOrderErrors : public CriticalSet,
                       public ::testing::WithParamInterface<SyserrCase> {};

// The printed lines are joined only to show them when the count is wrong.
TEST_P(PreOrderErrors, WriteTheirLineAndStop) {
  const SyserrCase& c = GetParam();
  for (const Action& a : c.actions) ps().reportpreorder(a.kind, a.row, a.col);
  std::string all;
  for (const std::string& l : lines()) all += l + "\n";
  EXPECT_EQ(count(c.line), 1) << all;
  EXPECT_TRUE(syserr(talvex::kSyserrPreOrder));
}

// Index 7 in the slack case lies past the five columns and so means a slack, which cannot be
// solved for. In the last two cases the first action is accepted when recorded; the error arises
// only when kind 16 starts a back scan and meets an infeasible kind that is not the last action.
INSTANTIATE_TEST_SUITE_P(
    Table, PreOrderErrors,
    ::testing::Values(
        SyserrCase{"KindZero", {{0, 1, 0}},
                   "In ReportPreOrder with PreActionType=           0 -- Not "
                   "recognized."},
        SyserrCase{"KindNineteen", {{19, 1, 0}},
                   "In ReportPreOrder with PreActionType=          19 -- Not "
                   "recognized."},
        SyserrCase{"SolvedForASlack", {{1, 1, 7}},
                   "In ReportPreOrder with PreActionType=PreTriangular and "
                   "Icol=Slack -- Error"},
        SyserrCase{"FeasibleKindAfterInfeasibility",
                   {{16, 3, 0}, {4, 4, 0}},
                   "In ReportPreOrder with PreActionType=           4 -- Not "
                   "allowed for infeasible models."},
        SyserrCase{"InfeasibleKindBeforeTheLast", {{13, 1, 1}, {16, 3, 0}},
                   "Pretriangular PreActionType=PreTriaInfeasB  should not be "
                   "used in Backscan loop"},
        SyserrCase{"WeakForcingBeforeTheLast", {{17, 4, 0}, {16, 3, 0}},
                   "Pretriangular PreActionType=          17 was not "
                   "recognized in Backscan loop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CriticalSet, LentXmrgIsAnInternalError) {
  // Marking needs Xmrg as its work vector, so it must refuse to run while the storage is lent out.
  // The test calls markcritical directly, without any recorded action, to reach this check alone.
  talvex::reuse_rvec(tmi(), talvex::tum::Xmrg, talvex::tpi::ScaledJac);
  ps().markcritical();
  EXPECT_EQ(count("In MarkCritical TUM%Xmrg is lent to another vector."), 1);
  EXPECT_TRUE(syserr(talvex::kSyserrPreOrder));
  // Hands the storage back so that the loan does not outlast the test body.
  talvex::reuse_rvec(tmi(), talvex::tpi::ScaledJac, talvex::tum::Xmrg);
}

}  // namespace
}  // namespace presolvetest
