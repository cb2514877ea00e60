// Interval evaluation of a row through the host's FDInterval in both
// calling conventions, and the tests built on it: element typing, the
// one-variable rows of unknown kind, monotonicity and infeasibility of a
// sub-interval.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "interval_fixture.h"
#include "utilities/records.h"

namespace presolvetest {
namespace {

using namespace talvex;  // class names and element types

// Row 1: column 1 linear (value 3), column 2 nonlinear; row 2: column 2
// linear, column 3 nonlinear. Bounds of the columns: [-1, 4], [2, 5], [0, 1].
UserModel two_rows() {
  // The list is by column, each entry giving row, type and value: column 2 has a nonlinear element
  // in row 1 and a linear one in row 2, so each row ends up with two elements.
  UserModel u = columns(2, {{{1, kLinear, 3.0}},
                            {{1, kNonLin, 0.0}, {2, kLinear, 1.0}},
                            {{2, kNonLin, 0.0}}});
  // The first three bounds belong to the columns; the last two are the wide bounds of the slacks
  // of rows 1 and 2.
  u.xmin = {-1.0, 2.0, 0.0, -1e15, -1e15};
  u.xmax = {4.0, 5.0, 1.0, 1e15, 1e15};
  return u;
}

// ---- the gateway

TEST_F(IntervalFixture, PresetsInfinityBoxAndColumnsReachTheHost) {
  // The body runs on the same fixture object for both host kinds. The record is rebuilt in
  // between, but function and derivative keep their contents, so a body has to set again whatever
  // answers it relies on.
  each_host([&](HostKind kind) {
    start_with_host(two_rows(), kind);
    // Lowered only after start_with_host has filled its arrays, so the presets checked below must
    // be taken from RTMAXV at the time of the call.
    tmi().RTMAXV = 1e10;  // LIM_VARIABLE
    // IndexShift is 1 for the C host and 0 for the Fortran host; subtracting it turns a 1-based
    // index into the host's own, so row 1 is seen as 0 or 1.
    const int shift = tmi().IndexShift;
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    // Gathers the columns of row 1 that the host is asked about. Column 1 is linear and left out,
    // so n covers column 2 alone, as the recorded cols confirm.
    make_jcnm(tmi(), 1, first, last, n, rowno, 1);
    // Starting values that differ from the presets: had they been passed through, g_lo_in and
    // g_hi_in would show 1 and 2.
    double gmin = 1.0, gmax = 2.0;
    ps().callf_fdinterval(gmin, gmax, rowno, 2, n);
    function = {-7.0, 9.0};
    ps().callf_fdinterval(gmin, gmax, rowno, 1, n);
    // A failed ASSERT returns from the lambda only, so the other host kind is still run.
    ASSERT_EQ(host->intervals.size(), 2u);
    const tvtest::IntervalCall& d = host->intervals[0];
    EXPECT_EQ(d.row, 1 - shift);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.infinity, 1e10);
    EXPECT_EQ(d.num_var, 3);
    EXPECT_EQ(d.cols, std::vector<int>{2 - shift});
    EXPECT_EQ(d.g_lo_in, -1e10);
    EXPECT_EQ(d.g_hi_in, 1e10);
    EXPECT_EQ(d.jac_lo_in, std::vector<double>{-1e10});
    EXPECT_EQ(d.jac_hi_in, std::vector<double>{1e10});
    EXPECT_EQ(d.lo, (std::vector<double>{-1.0, 2.0, 0.0}));
    EXPECT_EQ(d.hi, (std::vector<double>{4.0, 5.0, 1.0}));
    // Mode 1: the function interval comes back; the presets again.
    EXPECT_EQ(host->intervals[1].mode, 1);
    EXPECT_EQ(host->intervals[1].g_lo_in, -1e10);
    EXPECT_EQ(gmin, -7.0);
    EXPECT_EQ(gmax, 9.0);
    // A column the host leaves alone keeps the preset.
    EXPECT_EQ(tpi_f().Jmin(2), -1e10);
    EXPECT_EQ(tpi_f().Jmax(2), 1e10);
    EXPECT_EQ(tmi().TUM->CbCalls[kStatIntvalDrv], 1);
    EXPECT_EQ(tmi().TUM->CbCalls[kStatIntvalFnc], 1);
    EXPECT_EQ(tmi().StopLevel, 0);
  });
}

TEST_F(IntervalFixture, FailingCallbackGivesMessage4005AndStops) {
  each_host([&](HostKind kind) {
    start_with_host(two_rows(), kind);
    // The host's return value 7 must turn up twice: in Usrerr and at the end of the message.
    host->fail(tvtest::Cb::FDInterval, 1, 7);
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    make_jcnm(tmi(), 1, first, last, n, rowno, 1);
    double gmin = 0.0, gmax = 0.0;
    ps().callf_fdinterval(gmin, gmax, rowno, 1, n);
    EXPECT_EQ(tmi().StopLevel, 98);
    EXPECT_EQ(tmi().Usrerr, 7);
    // host_lines calls tvnout before it collects the lines, so this check has to stay ahead of the
    // loop that reads host->screen directly.
    EXPECT_TRUE(tvtest::contains(
        host_lines(), " ** Fatal Error ** FDInterval routine returned Error="));
    // The returned value follows the text.
    std::string rest;
    for (const std::string& l : host->screen) {
      const size_t at = l.find("returned Error=");
      // The search text is 15 characters long, so the rest starts right behind the equals sign;
      // with several matches the last one counts.
      if (at != std::string::npos) rest = l.substr(at + 15);
    }
    EXPECT_EQ(rest.substr(rest.find_first_not_of(' ')), "7");
    // A failed evaluation is not counted.
    EXPECT_EQ(tmi().TUM->CbCalls[kStatIntvalFnc], 0);
  });
}

struct DebugCase {
  const char* name;
  int mode;
  // Lower and upper end answered in mode 1; the host ignores them in mode 2.
  std::pair<double, double> function;
  // Pairs of a 1-based column and its lower and upper derivative end, used in mode 2.
  std::vector<std::pair<int, std::pair<double, double>>> derivative;
  std::vector<int> reported_cols;  // 1-based; 0 for the row report
};

class IntervalDebug : public IntervalFixture,
                      public ::testing::WithParamInterface<DebugCase> {};

// Each crossed interval must give its own ErrMsg call, in column order, rather than the check
// ending at the first one. The stop level is 95 here, against 98 for a callback that returns an
// error.
TEST_P(IntervalDebug, ReportsEachCrossedIntervalAndStopsAt95) {
  const DebugCase& c = GetParam();
  each_host([&](HostKind kind) {
    // Row 1 with two nonlinear columns 1 and 2 (row 2 keeps column 3).
    UserModel u = columns(2, {{{1, kNonLin, 0.0}},
                              {{1, kNonLin, 0.0}},
                              {{2, kLinear, 1.0}}});
    start_with_host(u, kind);
    // Turns on the check for crossed ends that the cases are about.
    tmi().LSDEBI = 1;
    function = c.function;
    for (const auto& d : c.derivative) derivative[d.first] = d.second;
    const int shift = tmi().IndexShift;
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    make_jcnm(tmi(), 1, first, last, n, rowno, 1);
    double gmin = 0.0, gmax = 0.0;
    ps().callf_fdinterval(gmin, gmax, rowno, c.mode, n);
    ASSERT_EQ(host->errmsgs.size(), c.reported_cols.size());
    for (size_t k = 0; k < c.reported_cols.size(); ++k) {
      const tvtest::ErrMsgCall& e = host->errmsgs[k];
      EXPECT_EQ(e.row, 1 - shift);
      if (c.reported_cols[k] == 0) {
        // A row report has no column: column 0 goes through the same shift and arrives as -1 in C
        // and 0 in Fortran.
        EXPECT_EQ(e.col, -shift);
        EXPECT_EQ(e.text,
                  "Interval evaluation error: minimum function value exceeds "
                  "maximum function value");
      } else {
        EXPECT_EQ(e.col, c.reported_cols[k] - shift);
        // The element's position in the column-wise Jacobian.
        EXPECT_EQ(e.position, tum_f().Stcl(c.reported_cols[k]) - shift);
        EXPECT_EQ(e.text,
                  "Interval evaluation error: minimum derivativee value "
                  "exceeds maximum value");
      }
    }
    EXPECT_EQ(tmi().StopLevel, c.reported_cols.empty() ? 0 : 95);
    // The evaluation itself counts as done.
    EXPECT_EQ(tmi().TUM->CbCalls[c.mode == 1 ? kStatIntvalFnc
                                             : kStatIntvalDrv],
              1);
  });
}

// The comparison is strict and has no tolerance: [2, 2] passes, while an upper end smaller by
// 1e-12 is reported. A NaN end passes because a comparison with NaN is false. In the last case
// column 1 has equal ends, so only column 2 is reported.
INSTANTIATE_TEST_SUITE_P(
    Table, IntervalDebug,
    ::testing::Values(
        DebugCase{"EqualEndsPass", 1, {2.0, 2.0}, {}, {}},
        DebugCase{"CrossedFunction", 1, {2.0, 2.0 - 1e-12}, {}, {0}},
        DebugCase{"NaNEndPasses", 1, {kNaN, 1.0}, {}, {}},
        DebugCase{"EachCrossedDerivative",
                  2,
                  {0.0, 0.0},
                  {{1, {3.0, 1.0}}, {2, {5.0, 4.0}}},
                  {1, 2}},
        DebugCase{"OneOfTwoDerivatives",
                  2,
                  {0.0, 0.0},
                  {{1, {1.0, 1.0}}, {2, {5.0, 4.0}}},
                  {2}}),
    [](const ::testing::TestParamInfo<DebugCase>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique within the suite, which binds the name of each case.
      return std::string(i.param.name);
    });

// ---- element typing of a row

struct MonoCase {
  const char* name;
  double lo, hi;    // derivative interval of column 2 in row 1
  int32_t type;     // its type afterwards
  bool all_const, all_mono;
};

class RowMono : public IntervalFixture,
                public ::testing::WithParamInterface<MonoCase> {};

// One mode 2 call must serve the whole row. Linear elements count as constant, so the two flags
// depend on column 2 alone: a constant or zero derivative sets both, a one-signed one only
// all_mono.
TEST_P(RowMono, TypesTheVariableElementsFromTheirIntervals) {
  const MonoCase& c = GetParam();
  each_host([&](HostKind kind) {
    start_with_host(two_rows(), kind);
    // With this interval column 1 would become nonlinear if it were typed from the host's answer.
    derivative[1] = {-9.0, 9.0};  // linear: never asked, never changed
    derivative[2] = {c.lo, c.hi};
    bool all_const = false, all_mono = false;
    ps().testrowmono(1, all_const, all_mono);
    ASSERT_EQ(host->intervals.size(), 1u);
    EXPECT_EQ(host->intervals[0].mode, 2);
    EXPECT_EQ(all_const, c.all_const);
    EXPECT_EQ(all_mono, c.all_mono);
    EXPECT_EQ(tum_f().Jact(tum_f().Stcl(1)), kLinear);
    // Stcl gives the start of a column, and the first element of column 2 is the one in row 1.
    const int32_t e = tum_f().Stcl(2);  // column 2 in row 1
    EXPECT_EQ(tum_f().Jact(e), c.type);
    const bool zero = c.type == kZero;
    EXPECT_EQ(ps().ZeroElements, zero ? 1 : 0);
    // Row 1 and column 2 start with two elements each; removing the zero element must lower both
    // counts to 1.
    EXPECT_EQ(tpi_f().Rcnt(1), zero ? 1 : 2);
    EXPECT_EQ(tpi_f().Ccnt(2), zero ? 1 : 2);
  });
}

// Equal ends give a constant, or a zero if the value is negligible such as 1e-25. A lower end of 0
// is enough for increasing and an upper end of 0 for decreasing. In NaNUpperEnd the lower end 0
// alone would suggest increasing, so a NaN at either end has to rule out both.
INSTANTIATE_TEST_SUITE_P(
    Table, RowMono,
    ::testing::Values(MonoCase{"Constant", 2.0, 2.0, kConst, true, true},
                      MonoCase{"NegativeConstant", -3.0, -3.0, kConst, true,
                               true},
                      MonoCase{"ZeroIsRemoved", 0.0, 0.0, kZero, true, true},
                      MonoCase{"BelowZeroTolerance", 1e-25, 1e-25, kZero, true,
                               true},
                      MonoCase{"Increasing", 0.0, 5.0, kJtIncr, false, true},
                      MonoCase{"Decreasing", -5.0, 0.0, kJtDecr, false, true},
                      MonoCase{"EitherSign", -1.0, 1.0, kNonLin, false, false},
                      MonoCase{"NaNLowerEnd", kNaN, 1.0, kNonLin, false,
                               false},
                      MonoCase{"NaNUpperEnd", 0.0, kNaN, kNonLin, false,
                               false}),
    [](const ::testing::TestParamInfo<MonoCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(IntervalFixture, WithoutTheCallbackNothingIsTypedOrCalled) {
  start_with_host(two_rows(), kHostKinds[0], false);
  // Both flags start true so that the test sees them being cleared, even though no interval is
  // evaluated.
  bool all_const = true, all_mono = true;
  ps().testrowmono(1, all_const, all_mono);
  EXPECT_FALSE(all_const);
  EXPECT_FALSE(all_mono);
  EXPECT_TRUE(host->intervals.empty());
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(2)), kNonLin);
  // The one-variable rows of unknown kind go to the nonlinear class.
  // (Row 2 lists column 3, nonlinear, first.)
  ps().reclass(2, kRC1Uk);
  ps().processrc1uk();
  EXPECT_EQ(cls(2), kRC1Nl);
  EXPECT_TRUE(host->intervals.empty());
}

// ---- one-variable rows of unknown kind

struct Rc1ukCase {
  const char* name;
  int32_t type;     // type of the row's one element
  double lo, hi;    // its derivative interval
  int32_t cls;      // class afterwards
  int32_t type_out;
  bool asked;       // the host is asked
};

class ProcessRc1uk : public IntervalFixture,
                     public ::testing::WithParamInterface<Rc1ukCase> {};

TEST_P(ProcessRc1uk, FilesEachRowByItsDerivativeInterval) {
  const Rc1ukCase& c = GetParam();
  each_host([&](HostKind kind) {
    // Row 1: column 1 (the case's element); row 2: columns 1 and 2.
    UserModel u =
        columns(2, {{{1, c.type, 4.0}, {2, kLinear, 1.0}}, {{2, kLinear, 1.0}}});
    start_with_host(u, kind);
    derivative[1] = {c.lo, c.hi};
    // The row is put into the unknown class by hand, so the test does not depend on how rows are
    // first classified.
    ps().reclass(1, kRC1Uk);
    ps().processrc1uk();
    EXPECT_EQ(ps().ClassHead[kRC1Uk], 0);
    EXPECT_EQ(cls(1), c.cls);
    const int32_t e = tum_f().Stcl(1);
    EXPECT_EQ(tum_f().Jact(e), c.type_out);
    EXPECT_EQ(host->intervals.size(), c.asked ? 1u : 0u);
    // RJac is indexed through JpC2R, as e is a position in the column-wise order.
    const double value = tum_f().RJac(tum_f().JpC2R(e));
    // The asked flag matters here: LinearNeedsNoInterval also has equal ends, 0 and 0, but its
    // element must keep the value 4. A NaN end compares unequal and takes the other branch.
    if (c.asked && c.lo == c.hi) {
      EXPECT_EQ(value, c.lo);  // the constant becomes the element's value
    } else {
      EXPECT_EQ(value, 4.0);
    }
    const bool zero = c.type_out == kZero;
    // Row 1 loses its single element, while column 1 keeps the one in row 2.
    EXPECT_EQ(tpi_f().Rcnt(1), zero ? 0 : 1);
    EXPECT_EQ(tpi_f().Ccnt(1), zero ? 1 : 2);
    EXPECT_EQ(ps().ZeroElements, zero ? 1 : 0);
    expect_consistent();
  });
}

// The derivative decides the class: [2, 2] makes the row linear with coefficient 2, [0, 0] leaves
// it empty, [0, 3] and [-3, 0] make it monotone, and [-1, 3] or a NaN end sends it to the
// nonlinear class. A kImpFre element already counts as linear, so no call is spent on it.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessRc1uk,
    ::testing::Values(
        Rc1ukCase{"ConstantToLinear", kNonLin, 2.0, 2.0, kRC1Ln, kConst, true},
        Rc1ukCase{"ZeroToEmpty", kNonLin, 0.0, 0.0, kRC0, kZero, true},
        Rc1ukCase{"EitherSignStaysNonlinear", kNonLin, -1.0, 3.0, kRC1Nl,
                  kNonLin, true},
        Rc1ukCase{"IncreasingToMonotone", kNonLin, 0.0, 3.0, kRC1Mo, kJtIncr,
                  true},
        Rc1ukCase{"DecreasingToMonotone", kNonLin, -3.0, 0.0, kRC1Mo, kJtDecr,
                  true},
        Rc1ukCase{"NaNEndStaysNonlinear", kNonLin, 1.0, kNaN, kRC1Nl, kNonLin,
                  true},
        Rc1ukCase{"LinearNeedsNoInterval", kImpFre, 0.0, 0.0, kRC1Ln, kImpFre,
                  false}),
    [](const ::testing::TestParamInfo<Rc1ukCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(IntervalFixture, FailingCallbackLeavesTheRowWaiting) {
  start_with_host(columns(1, {{{1, kNonLin, 1.0}}}), kHostKinds[1]);
  host->fail(tvtest::Cb::FDInterval, 1, 3);
  ps().reclass(1, kRC1Uk);
  ps().processrc1uk();
  // With no valid interval there is no basis for a class, so the row stays where it was while the
  // stop level ends the work.
  EXPECT_EQ(cls(1), kRC1Uk);
  EXPECT_EQ(tmi().StopLevel, 98);
}

// ---- monotonicity in one variable and infeasible sub-intervals

TEST_F(IntervalFixture, MonotoneOverTheSubIntervalOnly) {
  const std::pair<double, double> answers[] = {
      {0.0, 3.0}, {-2.0, 0.0}, {-1.0, 1.0}};
  // An end at 0 still counts as monotone; only the third answer, with ends of opposite sign, does
  // not.
  const bool expected[] = {true, true, false};
  each_host([&](HostKind kind) {
    start_with_host(two_rows(), kind);
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    make_jcnm(tmi(), 1, first, last, n, rowno, 1);
    for (int k = 0; k < 3; ++k) {
      derivative[2] = answers[k];
      // Starts as the opposite of the expected answer, so a call that left mono alone would fail.
      bool mono = !expected[k];
      ps().testmonotone(1, rowno, 2, n, 2.5, 3.5, mono);
      EXPECT_EQ(mono, expected[k]) << k;
      // The host saw the sub-interval; the caller restores the box.
      EXPECT_EQ(host->intervals.back().lo[1], 2.5);
      EXPECT_EQ(host->intervals.back().hi[1], 3.5);
      EXPECT_EQ(tpi_f().DMin(2), 2.5);
    }
    // Each of the three calls adds 60 to the estimate, which start_with_host set to 0, giving 180.
    EXPECT_EQ(tpi_f().EstWork(1), 3 * 30 * 2);
  });
}

struct BoundCase {
  const char* name;
  // Values for MinInf and MaxInf of the row: a nonzero min_inf rules out the lower test, a nonzero
  // max_inf the upper one.
  int32_t min_inf, max_inf;
  // 0 asks for both tests, -1 for the lower one only and 1 for the upper one only.
  int32_t side_in;
  double gmin, gmax;
  bool infeasible;
  // Becomes -1 or 1 when a test asked for with 0 proves the row infeasible; otherwise side_in
  // comes back unchanged.
  int32_t side_out;
  // Positive by the amount that exceeds the tolerance, negative if nothing is proved, and -RTMAXV
  // if no test could be run.
  double inf_size;
};

class TestBound : public IntervalFixture,
                  public ::testing::WithParamInterface<BoundCase> {};

// The other terms minus the right-hand side lie in [-4, 6], the tolerance
// is 0.5: the row's value is in [gmin - 4, gmax + 6].
TEST_P(TestBound, ProvesTheSideTheIntervalCannotReach) {
  const BoundCase& c = GetParam();
  each_host([&](HostKind kind) {
    start_with_host(two_rows(), kind);
    // Makes 1e10 the infinite value, so a gmin of -1e10 or a gmax of 1e10 in the table counts as
    // unbounded.
    tmi().RTMAXV = 1e10;
    tpi_f().MinInf(1) = c.min_inf;
    tpi_f().MaxInf(1) = c.max_inf;
    ps().LhsMinVal = -4.0;
    ps().LhsMaxVal = 6.0;
    ps().RowFeasTol = 0.5;
    ps().IntervalTests = 0;
    function = {c.gmin, c.gmax};
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    make_jcnm(tmi(), 1, first, last, n, rowno, 1);
    bool infeasible = !c.infeasible;
    int32_t side = c.side_in;
    double inf_size = 123.0;
    ps().testbound(1, rowno, 2, 3.0, 4.0, n, infeasible, side, inf_size);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(side, c.side_out);
    EXPECT_EQ(inf_size, c.inf_size);
    // A single function evaluation supplies both ends, whichever sides are tested.
    ASSERT_EQ(host->intervals.size(), 1u);
    EXPECT_EQ(host->intervals[0].mode, 1);
    EXPECT_EQ(host->intervals[0].lo[1], 3.0);
    EXPECT_EQ(host->intervals[0].hi[1], 4.0);
    // The evaluation is counted even in the cases where infinite ends leave neither test to run.
    EXPECT_EQ(ps().IntervalTests, 1);
    EXPECT_EQ(tpi_f().EstWork(1), 30 * 2);
  });
}

// The lower size is gmin - 4 - 0.5 and the upper one -(gmax + 6 + 0.5). The upper test runs second
// and overwrites the size: with gmin 4.5 and gmax 7 the lower size is 0, which proves nothing as
// it must be above 0, and -13.5 is returned.
INSTANTIATE_TEST_SUITE_P(
    Table, TestBound,
    ::testing::Values(
        // gmin - 4 - 0.5 > 0: above zero; the upper test is not run.
        BoundCase{"AboveZero", 0, 0, 0, 5.0, 7.0, true, -1, 0.5},
        // gmax + 6 + 0.5 < 0: below zero.
        BoundCase{"BelowZero", 0, 0, 0, -20.0, -7.0, true, 1, 0.5},
        // Within the tolerance of zero on both sides.
        BoundCase{"TouchesZeroWithinTolerance", 0, 0, 0, 4.5, 7.0, false, 0,
                  -13.5},
        BoundCase{"IndeterminateKeepsTheLowerSize", 0, 1, 0, 4.0, 7.0, false,
                  0, -0.5},
        BoundCase{"UpperSideOnly", 0, 0, 1, 5.0, 7.0, false, 1, -13.5},
        BoundCase{"LowerSideOnly", 0, 0, -1, -20.0, -7.0, false, -1, -24.5},
        BoundCase{"InfiniteGminSkipsTheLowerTest", 0, 1, 0, -1e10, 7.0, false,
                  0, -1e10},
        BoundCase{"InfiniteGmaxSkipsTheUpperTest", 1, 0, 0, -20.0, 1e10,
                  false, 0, -1e10},
        BoundCase{"InfiniteActivityBothSides", 2, 1, 0, -7.0, 5.0, false, 0,
                  -1e10}),
    [](const ::testing::TestParamInfo<BoundCase>& i) {
      return std::string(i.param.name);
    });

}  // namespace
}  // namespace presolvetest
