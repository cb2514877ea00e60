// The presolve's removal primitives and the reclassification of the rows
// they touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve_fixture.h"

namespace presolvetest {
namespace {

using namespace talvex;  // the class names

// Row 1 with three elements (columns 1..3); row 2 with columns 2 and 3.
UserModel three_elements(int32_t first_type) {
  // Row 1 takes the values 1, 2 and 3 and row 2 the values 1 and 1. Only the element in column 1
  // has a chosen type, so Stcl(1) points at the element under test, the sole one of its column.
  // The weight of row 1 follows from that type: 12 with a nonlinear element (10 + 1 + 1), 3 when
  // all are linear.
  return columns(2, {{{1, first_type, 1.0}},
                     {{1, kLinear, 2.0}, {2, kLinear, 1.0}},
                     {{1, kLinear, 3.0}, {2, kLinear, 1.0}}});
}

// A single removal from row 1. `left` is free of the three elements really present, because the
// test writes Rcnt itself; a case can thus ask for 4 left or for none.
struct ReclassCase {
  const char* name;
  int32_t from;      // class of row 1
  int32_t left;      // Rcnt after the removal
  int32_t type;      // type of the removed element
  bool linear;       // model flag
  int32_t expect;    // class after reclassrow
};

class ReclassRow : public PresolveFixture,
                   public ::testing::WithParamInterface<ReclassCase> {};

TEST_P(ReclassRow, MovesByClassAndCountLeft) {
  const ReclassCase& c = GetParam();
  start(three_elements(c.type), c.linear);
  // The count is set while the row waits outside the classes whose counts
  // are kept, then the row is filed with it.
  ps().reclass(1, kKeep);
  // One more than the expected count, since reclassrow takes the removed element off: for `left` =
  // 4 the row is filed with 5.
  tpi_f().Rcnt(1) = c.left + 1;
  ps().reclass(1, c.from);
  // The weight is not seeded like the count, so it is read here and only its drop is checked.
  const int64_t wrcnt = tpi_f().WRcnt(1);
  ps().reclassrow(1, tum_f().Stcl(1));
  EXPECT_EQ(cls(1), c.expect);
  EXPECT_EQ(tpi_f().Rcnt(1), c.left);
  // A linear element weighs 1 and any other type 10, whatever class the row ends in.
  EXPECT_EQ(tpi_f().WRcnt(1), wrcnt - (jt_is_linear(c.type) ? 1 : 10));
  EXPECT_TRUE(no_syserr());
}

// One element left sends a row to a one-variable class, linear, monotone or unknown by where it
// came from; two or more send a tested or waiting class back to its untested one. Post classes
// also look at the removed element: RCLPostB goes to RCLPostN after a plain linear one, but leaves
// the post classes when the implied-free one goes. Keep, RemRednd and RRemoved hold at any count,
// while CWLimit holds with three left and lets go at one or none.
INSTANTIATE_TEST_SUITE_P(
    Table, ReclassRow,
    ::testing::Values(
        ReclassCase{"OneVariableToEmpty", kRC1Uk, 0, kLinear, true, kRC0},
        ReclassCase{"WaitingOneVariableToEmpty", kRC1NlSc, 0, kNonLin, false,
                    kRC0},
        ReclassCase{"TwoLinearToOneLinear", kRC2LnEqU, 1, kLinear, true,
                    kRC1Ln},
        ReclassCase{"TwoMonotoneToUnknown", kRC2LnMoP, 1, kIncr, false,
                    kRC1Uk},
        ReclassCase{"UnknownToOne", kRCnUk, 1, kNonLin, false, kRC1Uk},
        ReclassCase{"UnknownStays", kRCnUk, 2, kNonLin, false, kRCnUk},
        ReclassCase{"UntestedLinearToOne", kRCnLnUt, 1, kLinear, true, kRC1Ln},
        ReclassCase{"UntestedLinearStays", kRCnLnUt, 3, kLinear, true,
                    kRCnLnUt},
        ReclassCase{"TestedLinearUntestedAgain", kRCnLnTe, 2, kLinear, true,
                    kRCnLnUt},
        ReclassCase{"WaitingLinearToOne", kRCnLnSc, 1, kLinear, true, kRC1Ln},
        ReclassCase{"MonotoneToOne", kRCnMoUt, 1, kIncr, false, kRC1Mo},
        ReclassCase{"WaitingMonotoneUntested", kRCnMoSc, 2, kIncr, false,
                    kRCnMoUt},
        ReclassCase{"ProbedNonlinearUnknownAgain", kRCnNlT3, 2, kNonLin, false,
                    kRCnUk},
        ReclassCase{"BlockedLinearPostAwaitsLimits", kRCLPostB, 4, kLinear,
                    true, kRCLPostN},
        ReclassCase{"LinearPostLosingItsImpliedFree", kRCLPostB, 4, kImpFre,
                    true, kRCnLnUt},
        ReclassCase{"LinearPostToOne", kRCLPostN, 1, kLinear, true, kRC1Ln},
        ReclassCase{"LinearPenaltyStays", kRCLPenU, 3, kLinear, true,
                    kRCLPenU},
        ReclassCase{"BlockedMonotonePostAwaitsLimits", kRCMPostB, 2, kLinear,
                    false, kRCMPostN},
        ReclassCase{"NonlinearPostLosingItsPenalty", kRCNPostB, 2, kPosPen,
                    false, kRCnUk},
        ReclassCase{"NonlinearPostToOne", kRCNPenU, 1, kLinear, false,
                    kRC1Uk},
        ReclassCase{"KeepStays", kKeep, 1, kLinear, true, kKeep},
        ReclassCase{"RedundantStays", kRemRednd, 0, kLinear, true, kRemRednd},
        ReclassCase{"RemovedStays", kRRemoved, 1, kLinear, true, kRRemoved},
        ReclassCase{"SetAsideStaysWithThree", kCWLimit, 3, kLinear, true,
                    kCWLimit},
        ReclassCase{"SetAsideToOneLinear", kCWLimit, 1, kLinear, true,
                    kRC1Ln},
        ReclassCase{"SetAsideToOneUnknown", kCWLimit, 1, kLinear, false,
                    kRC1Uk},
        ReclassCase{"SetAsideToEmpty", kCWLimit, 0, kLinear, true, kRC0}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is compared with the weight after the removal. Taking the linear element of column 2
// leaves 12 - 1 = 11, above 3, so the row stays dense; taking the nonlinear one leaves 11 - 10 =
// 1, within the limit of 10, and the row returns to the unknown class.
TEST_F(PresolveFixture, DenseRowIsReleasedWhenItsWeightFallsToTheLimit) {
  start(three_elements(kNonLin), false);  // row 1 weighs 12
  ps().reclass(1, kRCDense);
  ps().RCDLim = 3;
  ps().reclassrow(1, tum_f().Stcl(2));  // 11 left
  EXPECT_EQ(cls(1), kRCDense);
  ps().RCDLim = 10;
  ps().reclassrow(1, tum_f().Stcl(1));  // the nonlinear one: 1 left
  EXPECT_EQ(cls(1), kRCnUk);
}

// Counterpart of remove_zero, which lowers Rcnt but leaves the weight. Here the weight falls to
// the 2 of the linear elements while Rcnt stays 3, so across the two steps a zero element is taken
// off each total once. The class stays too, although losing a linear element would send RCnLnTe
// back to untested.
TEST_F(PresolveFixture, ZeroElementLowersOnlyTheWeight) {
  start(three_elements(kZero), false);
  ps().reclass(1, kRCnLnTe);
  ps().reclassrow(1, tum_f().Stcl(1));
  EXPECT_EQ(tpi_f().WRcnt(1), 2);
  EXPECT_EQ(tpi_f().Rcnt(1), 3);
  EXPECT_EQ(cls(1), kRCnLnTe);
}

// Both the written line and the number of the system error are checked, so a change to either must
// be made here too.
struct ReclassErrorCase {
  const char* name;
  int32_t cls;
  const char* line;
  int number;
};

class ReclassRowError : public PresolveFixture,
                        public ::testing::WithParamInterface<ReclassErrorCase> {
};

TEST_P(ReclassRowError, CorruptedClassIsAnInternalError) {
  const ReclassErrorCase& c = GetParam();
  start(three_elements(kLinear), true);
  if (c.cls >= 1 && c.cls <= kNumClasses) {
    ps().reclass(1, c.cls);
  } else {
    tpi_f().RClass(1) = c.cls;  // a class outside 1..50
  }
  // Row 1 still has its three elements in the model, so in the EmptyRow case it is the class RC0
  // that raises the error.
  ps().reclassrow(1, tum_f().Stcl(1));
  EXPECT_TRUE(has_line(c.line)) << c.line;
  EXPECT_TRUE(syserr(c.number));
}

// The row number and the unnamed class 51 are right-aligned in eight places and the name RCDefU is
// padded to eight; the runs of blanks belong to the expected text.
INSTANTIATE_TEST_SUITE_P(
    Table, ReclassRowError,
    ::testing::Values(
        ReclassErrorCase{"EmptyRow", kRC0,
                         "** Error ** ReClassRow: Removing nonzero from empty "
                         "row       1",
                         kSyserrEmptyRowRemoval},
        ReclassErrorCase{"DefinitionalClass", kRCDefU,
                         "** Error ** ReClassRow: Unknown Class RCDefU   in "
                         "row       1",
                         kSyserrUnknownClass},
        ReclassErrorCase{"OutsideTheClasses", 51,
                         "** Error ** ReClassRow: Unknown Class      51 in row"
                         "       1",
                         kSyserrUnknownClass}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the three things that decide the outcome besides the row's class: the type of the
// remaining element with the freedom of its column, the column's ColStatus, and the stage of the
// square search.
struct CountOneCase {
  const char* name;
  int32_t from;        // class of row 1
  int32_t type;        // type of row 1's element in column 1
  bool free_col;       // column 1 free in both directions
  int32_t col_status;  // ColStatus of column 1
  int32_t cns_stage;   // CnsPostStage
  int32_t expect;      // class of row 1 afterwards
  int32_t expect_type; // type of the element afterwards
};

class CcntReducedToOne : public PresolveFixture,
                         public ::testing::WithParamInterface<CountOneCase> {};

TEST_P(CcntReducedToOne, ReexaminesTheLastRowOfTheColumn) {
  const CountOneCase& c = GetParam();
  // Column 1 lies in rows 1 and 2; row 2 has left through the post part.
  UserModel u = columns(2, {{{1, c.type, 1.0}, {2, kLinear, 1.0}},
                            {{1, kLinear, 2.0}, {2, kLinear, 1.0}}});
  // Bounds of 1e15 on both sides make the column free; a single finite bound, here the upper one
  // at 4, is enough to make it not free.
  if (c.free_col) {
    u.xmin[0] = -1e15;
    u.xmax[0] = 1e15;
  } else {
    u.xmin[0] = -1e15;
    u.xmax[0] = 4.0;
  }
  start(u, false);
  ps().reclass(1, c.from);
  // Row 2 is taken out by its class alone, without removepostrow, so the length of the post part
  // and the column's count have to be set by hand below to match. That leaves the explicit call as
  // the step under test.
  ps().reclass(2, kRRemoved);
  tpi().NumPostRow = 1;  // row 2 sits at the last position
  tpi_f().ColStatus(1) = c.col_status;
  ps().CnsPostStage = c.cns_stage;
  tpi_f().Ccnt(1) = 1;
  ps().ccntreducedtoone(1);
  EXPECT_EQ(cls(1), c.expect);
  // Stcl(1) is the element in row 1, which may be retyped in place; its type and the row's class
  // have to change together.
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(1)), c.expect_type);
  EXPECT_EQ(cls(2), kRRemoved);
}

// Only a linear or constant element of a free column is retyped, to ImpFre or NimpFr, and its row
// then becomes RCNPostU. With a bounded column the type stays and a blocked or waiting post or
// penalty class goes back to its untested form. ColStatus 1 turns the row into RCDefU instead,
// unless it is in CWLimit. At CnsPostStage 1 a row with a linear element is filed in RCNPostU even
// though the column is bounded, and its element keeps its type.
INSTANTIATE_TEST_SUITE_P(
    Table, CcntReducedToOne,
    ::testing::Values(
        CountOneCase{"FreeLinearBecomesImpliedFree", kRCnLnUt, kLinear, true,
                     0, 0, kRCNPostU, kImpFre},
        CountOneCase{"FreeConstantBecomesNonlinearImpliedFree", kRCnUk, kConst,
                     true, 0, 0, kRCNPostU, kNimpFr},
        CountOneCase{"BoundedColumnKeepsItsType", kRCnLnUt, kLinear, false, 0,
                     0, kRCnLnUt, kLinear},
        CountOneCase{"FreeNonlinearStays", kRCnUk, kNonLin, true, 0, 0, kRCnUk,
                     kNonLin},
        CountOneCase{"TwoLinearEqualityIsPostCandidate", kRC2LnEqT, kLinear,
                     false, 0, 0, kRC2LnEqP, kLinear},
        CountOneCase{"LinearMonotonePairIsPostCandidate", kRC2LnMoU, kLinear,
                     false, 0, 0, kRC2LnMoP, kLinear},
        CountOneCase{"MonotoneSideOfThePairStays", kRC2LnMoU, kIncr, false, 0,
                     0, kRC2LnMoU, kIncr},
        CountOneCase{"BlockedLinearPostUntested", kRCLPostB, kLinear, false, 0,
                     0, kRCLPostU, kLinear},
        CountOneCase{"BlockedLinearPenaltyUntested", kRCLPenB, kLinear, false,
                     0, 0, kRCLPenU, kLinear},
        CountOneCase{"MonotonePostUntested", kRCMPostN, kLinear, false, 0, 0,
                     kRCMPostU, kLinear},
        CountOneCase{"NonlinearPenaltyUntested", kRCNPenB, kLinear, false, 0,
                     0, kRCNPenU, kLinear},
        CountOneCase{"RedundantSkipped", kRemRednd, kLinear, true, 0, 0,
                     kRemRednd, kLinear},
        CountOneCase{"SetAsideColumnPostRowIsDefinitional", kRCLPostN, kLinear,
                     false, 1, 0, kRCDefU, kLinear},
        CountOneCase{"SetAsideColumnFreeElementIsDefinitional", kRCnLnUt,
                     kLinear, true, 1, 0, kRCDefU, kImpFre},
        CountOneCase{"SetAsideColumnSetAsideRowSkipped", kCWLimit, kLinear,
                     true, 1, 0, kCWLimit, kLinear},
        CountOneCase{"SquareSearchFilesLinearRow", kRCnLnUt, kLinear, false, 0,
                     1, kRCNPostU, kLinear},
        CountOneCase{"SquareSearchSkipsNonlinearElement", kRCnUk, kNonLin,
                     true, 0, 1, kRCnUk, kNonLin}),
    [](const auto& info) { return std::string(info.param.name); });

// During the square search the call looks at all rows of the column, not at a last one: column 1
// still lies in rows 1 and 3. Row 1 has two elements and is filed, row 2 is already in the post
// part, and row 3 with a single element is left in RC1Ln.
TEST_F(PresolveFixture, SquareSearchSkipsRowsOfThePostPartAndShortRows) {
  UserModel u = columns(3, {{{1, kLinear, 1}, {2, kLinear, 1}, {3, kLinear, 1}},
                            {{1, kLinear, 1}, {2, kLinear, 1}}});
  start(u, true);
  ps().removepostrow(2);  // row 2 in the post part
  tpi_f().Rcnt(3) = 1;
  // Set after the removal of row 2, so that the column counts lowered there are handled outside
  // the search.
  ps().CnsPostStage = 1;
  ps().ccntreducedtoone(1);
  EXPECT_EQ(cls(1), kRCNPostU);
  EXPECT_EQ(cls(2), kRRemoved);
  EXPECT_EQ(cls(3), kRC1Ln);
}

// Each removed row is swapped into the last position not yet taken. From 1 2 3 4, removing row 4
// changes nothing, row 1 changes places with row 3 (3 2 1 4), and row 3 with row 2 (2 3 1 4).
TEST_F(PresolveFixture, PostRowsFillTheRowOrderFromTheBack) {
  start(columns(4, {{{1, kLinear, 1}, {2, kLinear, 1}, {3, kLinear, 1},
                     {4, kLinear, 1}}}),
        true);
  ps().removepostrow(4);  // already at position 4: nothing to swap
  EXPECT_EQ(tpi_f().Order2Row(4), 4);
  ps().removepostrow(1);
  ps().removepostrow(3);
  const auto& p = tpi_f();
  EXPECT_EQ(tpi().NumPostRow, 3);
  EXPECT_EQ(p.Order2Row(4), 4);
  EXPECT_EQ(p.Order2Row(3), 1);
  EXPECT_EQ(p.Order2Row(2), 3);
  EXPECT_EQ(p.Order2Row(1), 2);
  // The two orders must stay inverse to each other through every swap.
  for (int32_t pos = 1; pos <= 4; ++pos) EXPECT_EQ(p.Row2Order(p.Order2Row(pos)), pos);
  // The class list gives the latest arrival first: the rows left in the order 4, 1, 3.
  EXPECT_EQ(class_rows(kRRemoved), (std::vector<int32_t>{3, 1, 4}));
  // The column is left in row 2 alone: its count fell to one and row 2,
  // an ordinary linear row of one element, stays where it is.
  EXPECT_EQ(p.Ccnt(1), 1);
  EXPECT_EQ(cls(2), kRC1Ln);
  expect_consistent();
}

// Mirror image of the post rows: a fixed column is swapped to the first position not yet taken.
// From 1 2 3, fixing column 2 gives 2 1 3, after which column 1 is already in place at position 2.
TEST_F(PresolveFixture, FixedColumnsFillTheColumnOrderFromTheFront) {
  // Row 1: columns 1, 2, 3; row 2: columns 2, 3.
  start(three_elements(kLinear), true);
  ps().removeprecol(2, 1.5);
  ps().removeprecol(1, -2.0);
  const auto& p = tpi_f();
  EXPECT_EQ(tpi().NumPreCol, 2);
  EXPECT_EQ(p.Order2Col(1), 2);
  EXPECT_EQ(p.Order2Col(2), 1);
  EXPECT_EQ(p.Col2Order(2), 1);
  EXPECT_EQ(p.Col2Order(1), 2);
  EXPECT_NE(p.FixedCol(2), 0);
  // Fixing closes both derived bounds onto the given value, which also becomes the current point.
  EXPECT_EQ(p.DMin(2), 1.5);
  EXPECT_EQ(p.DMax(2), 1.5);
  EXPECT_NE(p.StrMin(2), 0);
  EXPECT_NE(p.StrMax(2), 0);
  EXPECT_EQ(tum_f().Xusr(2), 1.5);
  // Row 1 lost two elements, row 2 one; both are marked for cleaning.
  EXPECT_EQ(cls(1), kRC1Ln);
  EXPECT_EQ(cls(2), kRC1Ln);
  EXPECT_EQ(p.RowStatus(1), 2);
  expect_consistent();
  // Fixing a column lowers the counts at once but only marks its rows with status 2. cleanrow then
  // unlinks the dead elements, leaving column 3 as the sole element of row 1, and sets the status
  // back to 1.
  ps().cleanrow(1);
  EXPECT_EQ(p.RowStatus(1), 1);
  EXPECT_EQ(tum_f().Cnum(p.Strw(1)), 3);
  EXPECT_EQ(p.Rlnk(p.Strw(1)), 0);
  expect_consistent();
}

TEST_F(PresolveFixture, RemoveZeroDropsZeroElementsAndReexaminesColumns) {
  // Row 1: columns 1 (nonlinear), 2, 3; column 1 also in row 2.
  UserModel u = columns(2, {{{1, kNonLin, 0}, {2, kNonLin, 0}},
                            {{1, kLinear, 2}},
                            {{1, kLinear, 3}, {2, kLinear, 1}}});
  u.xmin[0] = -1e15;
  u.xmax[0] = 1e15;
  start(u, false);
  // Retyped after start, so the weight was taken with the nonlinear type: 10 + 1 + 1 = 12, which
  // is what the check below still finds.
  tum_f().Jact(tum_f().Stcl(1)) = kZero;  // typed Zero by an interval test
  ps().remove_zero(1);
  const auto& p = tpi_f();
  EXPECT_EQ(p.Rcnt(1), 2);
  EXPECT_EQ(p.Ccnt(1), 1);
  EXPECT_EQ(p.WRcnt(1), 12);  // the zero element still weighs
  // Column 1 is left in row 2 alone, free: its nonlinear element stays.
  EXPECT_EQ(cls(2), kRCnUk);
  // The element is out of the row's linked list at once, with no cleanrow needed.
  for (int32_t e = p.Strw(1); e != 0; e = p.Rlnk(e)) EXPECT_NE(tum_f().Cnum(e), 1);
}

// With the flag set, removerow gives the row's columns ColStatus 1, the mark that ccntreducedtoone
// reads, and does nothing to their counts: column 2 still counts both its rows.
TEST_F(PresolveFixture, MarkOnlyRemovalLeavesTheCounts) {
  start(three_elements(kLinear), true);
  ps().removerow(1, true);
  for (int32_t c = 1; c <= 3; ++c) EXPECT_EQ(tpi_f().ColStatus(c), 1);
  EXPECT_EQ(tpi_f().Ccnt(2), 2);
  EXPECT_EQ(tpi_f().ColStatus(1), 1);
}

// A monotone element makes its row nonlinear, but the model's linear flag overrides the element
// types. The marks cover columns and slacks in one array: with three columns, the slack of row 2
// is entry 3 + 2.
TEST_F(PresolveFixture, IsrownlAndMarks) {
  start(three_elements(kIncr), false);
  EXPECT_TRUE(ps().isrownl(1));
  EXPECT_FALSE(ps().isrownl(2));
  tmi().TUM->LinearModel = 1;
  EXPECT_FALSE(ps().isrownl(1));
  ps().markrowinxmrg(2);
  const auto& u = tum_f();
  EXPECT_EQ(u.Xmrg(1), 0.0);
  EXPECT_EQ(u.Xmrg(2), 1.0);
  EXPECT_EQ(u.Xmrg(3), 1.0);
  EXPECT_EQ(u.Xmrg(3 + 1), 0.0);
  EXPECT_EQ(u.Xmrg(3 + 2), 1.0);
}

// The model after removejt_zero at `threads` solver threads: NumNz, the
// column starts and every element's row, type and value in row order.
struct Compacted {
  // Rnum and Jact are kept in column order, Rcnu and RJac in row order, so a fault in either of
  // the two storages shows up in the comparison.
  int32_t nz;
  std::vector<int32_t> stcl, rnum, jact, rcnu;
  std::vector<double> rjac;
  // Compares every member exactly, the values included; compaction moves values and computes none,
  // so no tolerance is needed.
  bool operator==(const Compacted&) const = default;
};

class RemoveJtZero : public PresolveFixture,
                     public ::testing::WithParamInterface<int32_t> {
 protected:
  // The thread count is set before the model is started, and the result is copied out, so it
  // outlives the fixture's state when a test runs twice.
  Compacted run(const UserModel& u, int32_t threads) {
    tmi().ThreadS = threads;
    tmi().WRTPAR = 1;
    start(u, false);
    ps().removejt_zero();
    EXPECT_EQ(tmi().StopLevel, 0);
    if (tmi().StopLevel != 0)
      for (const std::string& l : lines()) ADD_FAILURE() << l;
    const auto& f = tum_f();
    Compacted c;
    c.nz = tmi().TUM->NumNz;
    // One entry more than there are columns: the last start is one past the last element, NumNz +
    // 1.
    for (int32_t k = 1; k <= u.n + 1; ++k) c.stcl.push_back(f.Stcl(k));
    for (int32_t e = 1; e <= c.nz; ++e) {
      c.rnum.push_back(f.Rnum(e));
      c.jact.push_back(f.Jact(e));
      c.rcnu.push_back(f.Rcnu(e));
      c.rjac.push_back(f.RJac(e));
    }
    return c;
  }
};

// The zero element is the very last one, with nothing behind it to move up. Column 2 shrinks to
// one element and the end entry of Stcl drops from 5 to 4.
TEST_F(RemoveJtZero, LastElementOfTheLastColumn) {
  UserModel u = columns(2, {{{1, kLinear, 4.0}, {2, kLinear, 5.0}},
                            {{1, kLinear, 6.0}, {2, kZero, 0.0}}});
  const Compacted c = run(u, 1);
  EXPECT_EQ(c.nz, 3);
  EXPECT_EQ(c.stcl, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(c.rnum, (std::vector<int32_t>{1, 2, 1}));
  // Row-wise: row 1 holds columns 1 and 2, row 2 column 1.
  EXPECT_EQ(c.rcnu, (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(c.rjac, (std::vector<double>{4.0, 6.0, 5.0}));
}

TEST_F(RemoveJtZero, SameResultOnOneAndFourThreads) {
  // 70000 elements (more than two blocks of 32768), every fifth one Zero.
  std::vector<std::vector<Elem>> cols(70000);
  // The remainder 3 falls on the same rows each time, so rows 4, 9, up to 49 lose all their
  // elements and 14000 columns become empty. Each value is different, so an element moved to a
  // wrong place is noticed.
  for (int32_t c = 0; c < 70000; ++c)
    cols[c] = {{1 + c % 50, c % 5 == 3 ? kZero : kLinear, 1.0 + c}};
  const UserModel u = columns(50, cols);
  const Compacted one = run(u, 1);
  EXPECT_EQ(one.nz, 56000);
  // Gives the second run a fresh state within one test; the framework's own TearDown then matches
  // this SetUp.
  TearDown();
  SetUp();
  const Compacted four = run(u, 4);
  EXPECT_EQ(one, four);
  // 70000 elements give two blocks of at least 32768 on four threads.
  EXPECT_TRUE(has_line("Parallel loop: RemoveJT_Zero with  2 threads."));
}

// Random removal sequences: after every primitive the lists, counts and
// classes agree with a recount.
TEST_F(PresolveFixture, RandomRemovalSequencesKeepEveryCountExact) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // The first seed uses the state the framework has set up already.
    if (seed > 1) {
      TearDown();
      SetUp();
    }
    UserModel u = intusrtest::random_model(30, 20, 5, seed);
    // Implied-free types are replaced before the start, so any such element found later was made
    // by the removals themselves.
    for (auto& col : u.cols)
      for (Elem& e : col)
        if (e.type == kImpFre || e.type == kNimpFr) e.type = kLinear;
    start(u, false);
    // Steps are drawn with plain remainders of mt19937, whose output is fixed by the standard, so
    // a failing seed repeats the same sequence.
    std::mt19937 gen(seed);
    auto& p = tpi_f();
    for (int32_t step = 0; step < 40; ++step) {
      const int32_t what = gen() % 3;
      if (what == 0) {  // fix a random free column
        const int32_t c = 1 + gen() % u.n;
        // Free means not yet fixed here. A skipped step still counts towards the 40, and needs no
        // check since nothing changed.
        if (p.FixedCol(c) != 0) continue;
        ps().removeprecol(c, 0.5);
      } else if (what == 1) {  // a row to the post part
        const int32_t r = 1 + gen() % u.m;
        if (cls(r) == kRRemoved || cls(r) == kRC0) continue;
        ps().removepostrow(r);
      } else {  // a nonlinear element found zero, then its row cleaned
        const int32_t r = 1 + gen() % u.m;
        if (cls(r) == kRRemoved) continue;
        // Elements of fixed columns stay linked until the row is cleaned; without this the loop
        // could pick one whose removal was already counted.
        ps().cleanrow(r);
        for (int32_t e = p.Strw(r); e != 0; e = p.Rlnk(e)) {
          if (tum_f().Jact(e) == kNonLin) {
            tum_f().Jact(e) = kZero;
            ps().remove_zero(r);
            // remove_zero has just unlinked this element, so its link must not be followed any
            // further.
            break;
          }
        }
      }
      ASSERT_TRUE(no_syserr());
      expect_consistent();
      // The consistency checks may fail without ending the test, so it stops at the first bad
      // step, before later steps build on broken lists.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace presolvetest
