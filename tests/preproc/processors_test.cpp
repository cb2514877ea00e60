// The class processors of the work loop: rows without columns, the two-term
// post classes and their internal errors, rows left in one free column, the
// untested post and penalty candidates, the limit tests of the post
// classes, the probing stages, and the columns left after the loop. Every
// row a processor takes must leave its class.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "processor_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;
using namespace talvex;  // the class numbers

// ---- rows without columns

struct Rc0Case {
  const char* name;
  int32_t rowt;
  double rhs;
  bool square;
  int32_t kind;
  double slack;       // the slack's value afterwards
  int32_t depend;     // Depend_Row
  int32_t code;       // Return_Code
};

class Rc0Table : public ProcessorFixture,
                 public ::testing::WithParamInterface<Rc0Case> {};

// Row 1 has no columns; x lies in row 2 only.
TEST_P(Rc0Table, ResidualIntoTheSlackThenTheKindByWhatIsLeft) {
  const Rc0Case& c = GetParam();
  UserModel u(1, 2);
  u.cols = {{{2, kLinear, 1.0}}};
  u.xmin[0] = -10;
  u.xmax[0] = 10;
  proc_begin(u, {c.rowt, kEq}, {c.rhs, 0.0});
  tmi().LSSQRS = c.square ? 1 : 0;
  ASSERT_EQ(cls(1), kRC0);
  ps().processrc0();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRC0), 0);
  EXPECT_EQ(actions(), (std::vector<int32_t>{c.kind}));
  EXPECT_EQ(cls(1), c.kind == PresolveState::kRedundantRow ? kRemRednd
                                                           : kRRemoved);
  EXPECT_EQ(tpi_f().Row2Order(1), 1);
  EXPECT_EQ(tum_f().Xusr(2), c.slack);
  EXPECT_EQ(tmi().TUM->Depend_Row, c.depend);
  EXPECT_EQ(tpi().Return_Code, c.code);
  const std::vector<TriCall> t = calls_of(false);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].type, c.kind);
  EXPECT_EQ(t[0].row, 1);
  EXPECT_EQ(t[0].col, 0);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Processors, Rc0Table,
    ::testing::Values(
        Rc0Case{"EqualThatHolds", kEq, 0.0, false, 3, 0.0, 0, -1},
        Rc0Case{"EqualThatFails", kEq, 2.0, false, 16, 0.0, 0, 1},
        Rc0Case{"LessWithRoom", kLe, 3.0, false, 4, 3.0, 0, -1},
        Rc0Case{"LessWithinTolerance", kLe, 1e-12, false, 3, 1e-12, 0, -1},
        Rc0Case{"LessThatFails", kLe, -3.0, false, 16, 0.0, 0, 1},
        Rc0Case{"GreaterWithRoom", kGe, -3.0, false, 4, -3.0, 0, -1},
        Rc0Case{"SquareEqualIsDependent", kEq, 0.0, true, 3, 0.0, 1, 4},
        Rc0Case{"SquareEqualThatFails", kEq, 2.0, true, 16, 0.0, 1, 5},
        Rc0Case{"SquareInequalityIsRedundant", kLe, 3.0, true, 4, 3.0, 0, -1}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the two-term post classes: shapes that the loop excludes

// Row 1 of x and y, which also lie in rows 2 and 3; y's element nonlinear
// and increasing when asked.
class TwoTermErrors : public ProcessorFixture {
 protected:
  void two_terms(int32_t ytype, bool y_in_row3 = true) {
    UserModel u(2, 3);
    u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
              {{1, ytype, 1.0}}};
    if (y_in_row3) u.cols[1].push_back({3, kLinear, 1.0});
    for (int j = 0; j < 2; ++j) {
      u.xmin[j] = 0;
      u.xmax[j] = 5;
    }
    std::vector<HostRow> rows(3);
    if (ytype != kLinear) rows[0] = one_var(2, [](double y) { return y * y * y + y; },
                                            [](double y) { return 3 * y * y + 1; });
    proc_begin(u, {kEq, kEq, kEq}, {}, rows);
  }
};

TEST_F(TwoTermErrors, LinearEqualityWithoutACountOneColumn) {
  two_terms(kLinear);
  file({1}, kRC2LnEqP);
  ps().processrc2lneqp();
  EXPECT_TRUE(syserr(76545));
  EXPECT_EQ(count("*** Error in ProcessRC2LnEqP in row"), 1);
  EXPECT_EQ(count("The intersecting columns do not have CCnt=1"), 1);
  EXPECT_EQ(count("with Ccnt="), 2);
}

TEST_F(TwoTermErrors, LinearMonotoneRowsThatAreNotImmediate) {
  struct Case {
    int32_t ytype;
    int number;
    const char* text;
  };
  for (const Case& c : {Case{kLinear, 76590, "IsRowLnMo2 returned .false."},
                        Case{kIncr, 76591, "but immediate is .false."}}) {
    SCOPED_TRACE(c.number);
    TearDown();
    SetUp();
    two_terms(c.ytype);
    file({1}, kRC2LnMoP);
    ps().ProcessRC2LnMoP();
    EXPECT_TRUE(syserr(c.number));
    EXPECT_EQ(count(c.text), 1);
  }
}

// ---- two-variable equalities awaiting their limit test

// Row 1: x + 2 y = 10 (x in [0, 4] and y in [0, 20] also in row 2) or
// x + g(y) = 1 with g(y) = y^3 + y increasing on [-1, 1]; a free x lying
// in row 1 only makes it a post candidate, which these classes exclude.
struct TwoVarCase {
  const char* name;
  int32_t in;
  bool free_single;
  int32_t to;      // class afterwards (0: internal error 18855)
  double y_max;
};

class TwoVarTable : public ProcessorFixture,
                    public ::testing::WithParamInterface<TwoVarCase> {};

TEST_P(TwoVarTable, LimitsAndBoundsThenTheTestedClass) {
  const TwoVarCase& c = GetParam();
  const bool mono = c.in == kRC2LnMoU;
  UserModel u(2, 2);
  u.cols = {{{1, kLinear, 1.0}}, {{1, mono ? kIncr : kLinear, mono ? 1.0 : 2.0}}};
  if (!c.free_single) u.cols[0].push_back({2, kLinear, 1.0});
  u.cols[1].push_back({2, kLinear, 1.0});
  u.xmin = {c.free_single ? -kInf : 0, mono ? -1.0 : 0.0, 0, 0};
  u.xmax = {c.free_single ? kInf : 4, mono ? 1.0 : 20.0, 0, 0};
  std::vector<HostRow> rows(2);
  if (mono) rows[0] = one_var(2, [](double y) { return y * y * y + y; },
                              [](double y) { return 3 * y * y + 1; });
  proc_begin(u, {kEq, kLe}, {mono ? 1.0 : 10.0, 100.0}, rows);
  file({1}, c.in);
  if (mono) {
    ps().ProcessRC2LnMoU();
  } else {
    ps().ProcessRC2LnEqU();
  }
  if (c.to == 0) {
    EXPECT_TRUE(syserr(18855));
    EXPECT_EQ(count("Complimits returned Immediate="), 1);
    return;
  }
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(c.in), 0);
  EXPECT_EQ(cls(1), c.to);
  EXPECT_NEAR(tpi_f().DMax(2), c.y_max, 1e-6);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Processors, TwoVarTable,
    ::testing::Values(
        TwoVarCase{"LinearBoundsFromTheLimits", kRC2LnEqU, false, kRC2LnEqT,
                   5.0},
        TwoVarCase{"LinearPostCandidateIsAnError", kRC2LnEqU, true, 0, 0},
        // y^3 + y = 1 - x <= 1 at x = 0: y <= 0.6823278.
        TwoVarCase{"MonotoneBoundsFromTheMonotoneTerm", kRC2LnMoU, false,
                   kRC2LnMoT, 0.6823278038280193},
        TwoVarCase{"MonotonePostCandidateIsAnError", kRC2LnMoU, true, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- rows left with a free column of count one

struct DefCase {
  const char* name;
  int32_t xtype;
  bool heavy;       // EstWork beyond WLimit
  int32_t to;       // class afterwards
  bool flagged;     // ColStatus of the row's columns
};

class DefTable : public ProcessorFixture,
                 public ::testing::WithParamInterface<DefCase> {};

// Row 1: x + y = 0 with x in no other row, y also in row 2.
TEST_P(DefTable, AcceptedRowsStayInPlaceWithoutAnAction) {
  const DefCase& c = GetParam();
  UserModel u(2, 2);
  u.cols = {{{1, c.xtype, 1.0}}, {{1, kLinear, 1.0}, {2, kLinear, 1.0}}};
  proc_begin(u, {kEq, kEq});
  file({1}, kRCDefU);
  if (c.heavy) tpi_f().EstWork(1) = ps().WLimit + 1;
  ps().ProcessRCDefU();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRCDefU), 0);
  EXPECT_EQ(cls(1), c.to);
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(post_actions().empty());
  EXPECT_EQ(tpi_f().Row2Order(1), 1);
  EXPECT_EQ(tpi_f().ColStatus(1), c.flagged ? 1 : 0);
  EXPECT_EQ(tpi_f().ColStatus(2), c.flagged ? 1 : 0);
  // The row still counts in its columns.
  EXPECT_EQ(tpi_f().Ccnt(2), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, DefTable,
    ::testing::Values(DefCase{"PostRowLeavesTheWork", kImpFre, false,
                              kRRemoved, true},
                      DefCase{"PostRowEvenWhenHeavy", kImpFre, true,
                              kRRemoved, true},
                      DefCase{"HeavyRowIsSetAside", kLinear, true, kCWLimit,
                              true},
                      DefCase{"OtherRowWaits", kLinear, false, kRCDefT,
                              false}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- untested post and penalty candidates

// Row r: x_r + y_r = 0, every column of count one but typed Linear, so
// that no row can be placed yet.
class PostCandidates : public ProcessorFixture {
 protected:
  void rows(int32_t m, int32_t free_row = 0) {
    UserModel u(2 * m, m);
    for (int32_t r = 1; r <= m; ++r) {
      u.cols[2 * r - 2] = {{r, r == free_row ? kImpFre : kLinear, 1.0}};
      u.cols[2 * r - 1] = {{r, kLinear, 2.0}};
    }
    proc_begin(u, std::vector<int32_t>(m, kEq));
  }
};

TEST_F(PostCandidates, EachInClassGoesToItsOutClass) {
  const int32_t in[6] = {kRCLPostU, kRCLPenU, kRCMPostU,
                         kRCMPenU,  kRCNPostU, kRCNPenU};
  const int32_t out[6] = {kRCLPostN, kRCLPenB, kRCMPostN,
                          kRCMPenB,  kRCNPostN, kRCNPenB};
  rows(7);
  for (int32_t k = 0; k < 6; ++k) file({k + 1}, in[k]);
  file({7}, in[0]);
  for (int32_t k = 0; k < 6; ++k) {
    ps().processrcpu(in[k], out[k]);
    EXPECT_EQ(in_class(in[k]), 0);
    EXPECT_EQ(cls(k + 1), out[k]);
  }
  EXPECT_EQ(cls(7), kRCLPostN);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(post_actions().empty());
  // Not evaluated here.
  EXPECT_EQ(tpi_f().EstWork(1), 0);
  expect_consistent();
}

TEST_F(PostCandidates, PlacedWhenTheTestPassesAndSetAsideWhenHeavy) {
  rows(3, 2);
  file({1, 2, 3}, kRCNPostU);
  tpi_f().EstWork(3) = ps().WLimit + 1;
  ps().processrcpu(kRCNPostU, kRCNPostN);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(in_class(kRCNPostU), 0);
  EXPECT_EQ(cls(1), kRCNPostN);
  EXPECT_EQ(cls(2), kRRemoved);
  EXPECT_EQ(cls(3), kCWLimit);
  EXPECT_EQ(post_actions(), (std::vector<int32_t>{1}));
  // Row 2 at the end of the row order, its free column 3 at the end of
  // the column order.
  EXPECT_EQ(tpi_f().Order2Row(3), 2);
  EXPECT_EQ(tpi_f().Order2Col(6), 3);
  EXPECT_EQ(tpi_f().ColStatus(5), 1);
  EXPECT_EQ(tpi_f().ColStatus(6), 1);
  EXPECT_EQ(tpi_f().ColStatus(1), 0);
  expect_consistent();
}

// ---- limit tests of the post classes

struct PostNCase {
  const char* name;
  int32_t rowt;
  double rhs;
  bool heavy;
  int32_t to;           // class of row 1 afterwards
  double y_min, y_max;  // derived bounds of y
};

class PostNTable : public ProcessorFixture,
                   public ::testing::WithParamInterface<PostNCase> {
 protected:
  // Row 1: x + y against rhs, x in [0, 4], y in [0, 20], both also in
  // row 2 (x - y = -100, which holds at the point).
  void begin_row() {
    const PostNCase& c = GetParam();
    UserModel u(2, 2);
    u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
              {{1, kLinear, 1.0}, {2, kLinear, -1.0}}};
    u.xmin = {0, 0, 0, 0};
    u.xmax = {4, 20, 0, 0};
    proc_begin(u, {c.rowt, kLe}, {c.rhs, 100.0});
  }
};

// The same linear row through the three limit processors: case 2 and 3
// of the limits fall back to the linear rules without monotone or
// nonlinear terms.
TEST_P(PostNTable, LimitsThenBlockedRemovedOrSetAside) {
  const PostNCase& c = GetParam();
  struct Proc {
    int32_t in, blocked;
    void (PresolveState::*run)();
  };
  for (const Proc& p : {Proc{kRCLPostN, kRCLPostB, &PresolveState::ProcessRCLPostN},
                        Proc{kRCMPostN, kRCMPostB, &PresolveState::processrcmpostn},
                        Proc{kRCNPostN, kRCNPostB, &PresolveState::processrcnpostn}}) {
    SCOPED_TRACE(classname[p.in - 1]);
    TearDown();
    SetUp();
    begin_row();
    file({1}, p.in);
    if (c.heavy) tpi_f().EstWork(1) = ps().WLimit;
    (ps().*p.run)();
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(in_class(p.in), 0);
    EXPECT_EQ(cls(1), c.to == kRCLPostB ? p.blocked : c.to);
    EXPECT_EQ(tpi_f().DMin(2), c.y_min);
    EXPECT_EQ(tpi_f().DMax(2), c.y_max);
    // The evaluation of the row was charged.
    EXPECT_GE(tpi_f().EstWork(1), 20);
    // (The recount takes a RemRednd row as one still in its columns.)
    if (c.to != kRemRednd) expect_consistent();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Processors, PostNTable,
    ::testing::Values(
        PostNCase{"BoundsThenBlocked", kEq, 10.0, false, kRCLPostB, 6, 10},
        PostNCase{"RedundantRow", kLe, 30.0, false, kRemRednd, 0, 20},
        PostNCase{"HeavyRowSetAside", kEq, 10.0, true, kCWLimit, 6, 10}),
    [](const auto& i) { return std::string(i.param.name); });

// Row 1: x + g(z) - w <= 1 with x in [0, 1] (also in row 2), g(z) = z^3 + z
// increasing on [-1, 1] and w >= 0 in no other row: the slack raises the
// row and w lowers it, so the row can be placed now. The monotone limits
// are not computed for such a row; what an earlier row left in the limit
// fields must not be used.
TEST_F(ProcessorFixture, AMonotonePostRowThatCanBePlacedNowIsPlaced) {
  UserModel u(3, 2);
  u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
            {{1, kIncr, 1.0}},
            {{1, kLinear, -1.0}}};
  u.xmin = {0, -1, 0, 0, 0};
  u.xmax = {1, 1, kInf, 0, 0};
  std::vector<HostRow> rows(2);
  rows[0] = one_var(2, [](double z) { return z * z * z + z; },
                    [](double z) { return 3 * z * z + 1; });
  proc_begin(u, {kLe, kLe}, {1.0, 10.0}, rows);
  ps().LhsMinVal = 100.0;
  ps().LhsMaxVal = 200.0;
  ps().FunMin = ps().FunMax = 0.0;
  file({1}, kRCMPostN);
  ps().processrcmpostn();
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(post_actions(), (std::vector<int32_t>{6}));
  EXPECT_EQ(cls(1), kRRemoved);
  EXPECT_EQ(tpi_f().Order2Col(3), 3);
}

struct LinearAgainCase {
  const char* name;
  std::pair<double, double> deriv;  // of y's term over the box
  int32_t to;
  int32_t count;  // Rcnt afterwards
};

class LinearAgainTable : public ProcessorFixture,
                         public ::testing::WithParamInterface<LinearAgainCase> {};

// Row 1: x + f(y) = 5 with x in [0, 4] (also in row 2), y in [0, 2]; the
// host says f is 5 over the whole box.
TEST_P(LinearAgainTable, ConstantNonlinearPartReturnsToTheLinearClasses) {
  const LinearAgainCase& c = GetParam();
  UserModel u(2, 2);
  u.cols = {{{1, kLinear, 1.0}, {2, kLinear, 1.0}}, {{1, kNonLin, 0.0}}};
  u.xmin = {0, 0, 0, -kInf};
  u.xmax = {4, 2, 0, 0};
  std::vector<HostRow> rows(2);
  rows[0] = one_var(2, [](double) { return 5.0; }, [](double) { return 0.0; });
  proc_begin(u, {kEq, kGe}, {5.0, 0.0}, rows, true);
  function = {5.0, 5.0};
  derivative[2] = c.deriv;
  file({1}, kRCNPostN);
  ps().processrcnpostn();
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(cls(1), c.to);
  EXPECT_EQ(tpi_f().Rcnt(1), c.count);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Processors, LinearAgainTable,
    ::testing::Values(
        LinearAgainCase{"ZeroDerivativeLeavesOneColumn", {0.0, 0.0}, kRC1Ln, 1},
        LinearAgainCase{"ConstantDerivative", {3.0, 3.0}, kRCnLnUt, 2},
        LinearAgainCase{"VaryingDerivativeIsTested", {1.0, 3.0}, kRCNPostB, 2}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the probing stages

// Rows of 4, 5 and 6 columns and one of 51; each column in one row.
class ProbeStages : public ProcessorFixture {
 protected:
  void begin_rows(bool interval) {
    const int32_t sizes[4] = {4, 5, 6, 51};
    UserModel u(66, 4);
    int32_t col = 0;
    for (int32_t r = 1; r <= 4; ++r) {
      for (int32_t k = 0; k < sizes[r - 1]; ++k) {
        u.cols[col] = {{r, kLinear, 1.0}};
        u.xmin[col] = 0;
        u.xmax[col] = 1;
        ++col;
      }
    }
    proc_begin(u, {kEq, kEq, kEq, kEq}, {1, 1, 1, 1}, {}, interval);
  }
};

TEST_F(ProbeStages, WithoutTheHostsIntervalsEveryRowGoesToTheLastStage) {
  begin_rows(false);
  file({4, 3, 2, 1}, kRCnNlT2);
  ps().processrcnnlt2_3(kRCnNlT2);
  EXPECT_EQ(in_class(kRCnNlT2), 0);
  EXPECT_EQ(in_class(kRCnNlT4), 4);
  EXPECT_EQ(interval_calls, 0);
  expect_consistent();
}

TEST_F(ProbeStages, TheSmallestCountsGoFirstAndLongRowsAreNotProbed) {
  begin_rows(true);
  file({4, 3, 2, 1}, kRCnNlT2);
  // Smallest count 4: counts up to int(1.3 * 4) = 5 are taken.
  ps().processrcnnlt2_3(kRCnNlT2);
  EXPECT_EQ(cls(1), kRCnNlT3);
  EXPECT_EQ(cls(2), kRCnNlT3);
  EXPECT_EQ(cls(3), kRCnNlT2);
  EXPECT_EQ(cls(4), kRCnNlT2);
  ps().processrcnnlt2_3(kRCnNlT3);
  EXPECT_EQ(cls(1), kRCnNlT4);
  EXPECT_EQ(cls(2), kRCnNlT4);
  ps().processrcnnlt2_3(kRCnNlT2);  // 6, then 51 alone
  ps().processrcnnlt2_3(kRCnNlT2);
  EXPECT_EQ(cls(3), kRCnNlT3);
  EXPECT_EQ(cls(4), kRCnNlT4);
  EXPECT_TRUE(no_syserr());
  expect_consistent();
}

TEST_F(ProbeStages, HeavyRowsAreSetAside) {
  begin_rows(true);
  file({2, 1}, kRCnNlT3);
  tpi_f().EstWork(1) = ps().WLimit + 1;
  ps().processrcnnlt2_3(kRCnNlT3);
  EXPECT_EQ(cls(1), kCWLimit);
  EXPECT_EQ(tpi_f().ColStatus(1), 1);
  EXPECT_EQ(cls(2), kRCnNlT4);
  expect_consistent();
}

// Rows 1 and 2: x + f(z) = 0 with x in [0, 1], z in [-1, 1]; the host says
// f lies in [5, 6] over any box, so no z satisfies a row.
TEST_F(ProcessorFixture, AnInfeasibleProbeEndsTheStageAsInfeasible) {
  UserModel u(4, 2);
  u.cols = {{{1, kLinear, 1.0}}, {{2, kLinear, 1.0}}, {{1, kNonLin, 1.0}},
            {{2, kNonLin, 1.0}}};
  u.xmin = {0, 0, -1, -1, 0, 0};
  u.xmax = {1, 1, 1, 1, 0, 0};
  std::vector<HostRow> rows(2);
  rows[0] = one_var(3, [](double z) { return 5.5 + 0.5 * z; },
                    [](double) { return 0.5; });
  rows[1] = one_var(4, [](double z) { return 5.5 + 0.5 * z; },
                    [](double) { return 0.5; });
  proc_begin(u, {kEq, kEq}, {}, rows, true);
  function = {5.0, 6.0};
  file({2, 1}, kRCnNlT2);
  ps().processrcnnlt2_3(kRCnNlT2);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tpi().Return_Code, 1);
  EXPECT_GT(interval_calls, 0);
  // The row stays where it was found; the next one is not probed.
  EXPECT_EQ(cls(1), kRCnNlT2);
  EXPECT_EQ(cls(2), kRCnNlT2);
}

// ---- the columns left after the loop

struct ColumnCase {
  const char* name;
  double gmin, gmax;
  double dmin, dmax;
  bool strmin, strmax;
  bool fixed;
  double value;      // Xusr afterwards
  const char* line;  // documentation line, "" for none
};

class ColumnTable : public ProcessorFixture,
                    public ::testing::WithParamInterface<ColumnCase> {};

// x and the pivot p in row 1, which was placed after the model with p as
// its pivot; x lies in no other row.
TEST_P(ColumnTable, ColumnsOnlyInPostRowsGoWhereTheObjectivePushes) {
  const ColumnCase& c = GetParam();
  UserModel u(2, 1);
  u.cols = {{{1, kLinear, 1.0}}, {{1, kLinear, 1.0}}};
  u.xusr[0] = 0.5;
  proc_begin(u, {kEq});
  ps().removepostrow(1);
  tpi_f().Order2Col(2) = 2;
  tpi_f().Col2Order(2) = 2;
  tpi().NumPostCol = 1;
  tpi_f().GradMin(1) = c.gmin;
  tpi_f().GradMax(1) = c.gmax;
  tpi_f().DMin(1) = c.dmin;
  tpi_f().DMax(1) = c.dmax;
  tpi_f().StrMin(1) = c.strmin;
  tpi_f().StrMax(1) = c.strmax;
  tpi().Return_Code = 0;
  ps().removeemptycolumns();
  EXPECT_TRUE(no_syserr());
  if (c.fixed) {
    EXPECT_EQ(actions(), (std::vector<int32_t>{PresolveState::kFixedDual}));
    EXPECT_EQ(tpi_f().Col2Order(1), 1);
    EXPECT_EQ(tpi().NumFixedDual, 1);
  } else {
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(tpi_f().Col2Order(1), 0);
  }
  EXPECT_EQ(tum_f().Xusr(1), c.value);
  if (*c.line != '\0') {
    EXPECT_EQ(count(c.line), 1);
  }
  EXPECT_EQ(tpi().Return_Code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, ColumnTable,
    ::testing::Values(
        ColumnCase{"NoGradientFixesAtTheValue", 0, 0, -1, 1, true, true, true,
                   0.5, ""},
        ColumnCase{"PositiveGoesToTheLowerBound", 1, 2, -1, 1, true, true,
                   true, -1, ""},
        ColumnCase{"ZeroAndPositiveGoesLow", 0, 3, -1, 1, true, true, true,
                   -1, ""},
        ColumnCase{"NegativeGoesToTheUpperBound", -2, -1, -1, 1, true, true,
                   true, 1, ""},
        ColumnCase{"NaNLowEndWithNegativeHighEndGoesUp", kNaN, -1, -1, 1,
                   true, true, true, 1, ""},
        ColumnCase{"OpenSignStaysFree", -1, 1, -1, 1, true, true, false, 0.5,
                   ""},
        ColumnCase{"NaNHighEndStaysFree", -1, kNaN, -1, 1, true, true, false,
                   0.5, ""},
        ColumnCase{"NoLowerBound", 1, 2, -kInf, 1, false, true, false, 0.5,
                   "If the model is feasible it should also be unbounded."},
        ColumnCase{"NoUpperBound", -2, -1, -1, kInf, true, false, false, 0.5,
                   "If the model is feasible it should also be unbounded."},
        // A weak bound leaves the column in the model, not a fatal error.
        ColumnCase{"WeakLowerBound", 1, 2, -1, 1, false, true, false, 0.5,
                   "only appears in the post-triangle, but the bound is not "
                   "strong."},
        ColumnCase{"WeakUpperBound", -2, -1, -1, 1, true, false, false, 0.5,
                   "only appears in the post-triangle, but the bound is not "
                   "strong."}),
    [](const auto& i) { return std::string(i.param.name); });

// Row 1 recorded as redundant (pre part), row 2 in the middle. x only in
// row 1, y in both rows, z in none; the objective variable o in none.
TEST_F(ProcessorFixture, ColumnsOfPreRowsAndEmptyColumnsAreFixedFirst) {
  for (const bool square : {false, true}) {
    SCOPED_TRACE(square);
    TearDown();
    SetUp();
    UserModel u(4, 2);
    u.cols = {{{1, kLinear, 1.0}},
              {{1, kLinear, 1.0}, {2, kLinear, 1.0}},
              {},
              {}};
    u.xusr = {1, 2, 3, 4, 0, 0};
    proc_begin(u, {kLe, kEq}, {100.0, 2.0});
    tmi().TUM->ObjCol = 4;
    tmi().TUM->NegDir = 1;
    tmi().LSSQRS = square ? 1 : 0;
    ps().reportpreorder(PresolveState::kRedundantRow, 1, 0);
    ps().removeemptycolumns();
    EXPECT_TRUE(no_syserr());
    if (square) {
      EXPECT_EQ(actions(), (std::vector<int32_t>{4}));
      continue;
    }
    EXPECT_EQ(actions(), (std::vector<int32_t>{4, 2, 2}));
    EXPECT_EQ(tpi_f().Order2Col(1), 1);
    EXPECT_EQ(tpi_f().Order2Col(2), 3);
    EXPECT_EQ(tpi_f().Col2Order(2), 0);
    EXPECT_EQ(tpi_f().Col2Order(4), 0);
    EXPECT_EQ(tpi().NumFixedDual, 0);
  }
}

}  // namespace
}  // namespace presolvetest
