// Model input through its header: what the checks leave in the user model
// (slack bounds, statuses, counts, the removal of zero coefficients, the
// work array for the transpose) and the end of the input at a failing
// ErrMsg.
#include "readinput/readinput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace {

using inputtest::InputFixture;
using tvtest::Model;

// n variables in [0, 10] at 1, m free rows (type 3), no elements yet.
Model empty_model(int n, int m, int b) {
  // Builds only the parts that do not depend on elements. The model is usable once add_column has
  // run n times, because each call adds one column.
  Model mo;
  mo.num_var = n;
  mo.num_con = m;
  mo.lower.assign(static_cast<size_t>(n), 0.0);
  mo.initial.assign(static_cast<size_t>(n), 1.0);
  mo.upper.assign(static_cast<size_t>(n), 10.0);
  mo.var_status.assign(static_cast<size_t>(n), 0);
  mo.row_type.assign(static_cast<size_t>(m), 3);
  mo.rhs.assign(static_cast<size_t>(m), 0.0);
  mo.row_status.assign(static_cast<size_t>(m), 0);
  // The column starts begin with the single entry b, the host's number for the first element.
  // After n calls of add_column there are n + 1 entries, the last one past the end.
  mo.col_start.assign(1, b);
  return mo;
}

// Append a column with (row, value, nonlinear flag) elements, rows 1-based.
void add_column(Model& mo, int b, std::vector<std::pair<int, double>> elems,
                std::vector<int> flags = {}) {
  for (size_t e = 0; e < elems.size(); ++e) {
    // Rows come in 1-based and are shifted to the host's base: row 2 is stored as 2 for base 1 and
    // as 1 for base 0.
    mo.row_index.push_back(elems[e].first + b - 1);
    mo.value.push_back(elems[e].second);
    // Elements without a flag count as linear, so flags may be shorter than elems or left out
    // altogether.
    mo.nl_flag.push_back(e < flags.size() ? flags[e] : 0);
  }
  // The base is carried along from the first entry. Column lengths 2, 1, 2, 1 give 1, 3, 4, 6, 7
  // for base 1 and 0, 2, 3, 5, 6 for base 0.
  mo.col_start.push_back(mo.col_start.back() + static_cast<int>(elems.size()));
}

// Removal has to close the gaps in the column-wise arrays and rebuild the starts. The expected
// arrays are the same for both host bases because the user model is 1-based inside.
TEST(ReadInput, ZeroLinearCoefficientsAreRemovedInPlace) {
  for (int b : {0, 1}) {
    SCOPED_TRACE(b);
    InputFixture in(b);
    Model mo = empty_model(4, 2, b);
    add_column(mo, b, {{1, 1.0}, {2, 1e-20}});   // second removed
    add_column(mo, b, {{1, 0.0}});               // removed: column empty
    add_column(mo, b, {{2, -5e-21}, {1, 2.0}});  // first removed
    add_column(mo, b, {{2, 3.0}});
    in.load(mo);
    talvex::readinput(in.tmi());
    // Column 2 loses its only element, yet the input must go on without a stop.
    EXPECT_EQ(in.tmi().StopLevel, 0);
    EXPECT_EQ(in.tum().NumNz, 3);
    // The kept lengths are 1, 0, 1, 1. The empty column 2 shows as two equal starts, both 2.
    EXPECT_EQ(InputFixture::ints(in.f().Stcl, 5),
              (std::vector<int>{1, 2, 2, 3, 4}));
    EXPECT_EQ(InputFixture::ints(in.f().Rnum, 3), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(InputFixture::ints(in.f().Cnum, 3), (std::vector<int>{1, 3, 4}));
    // Columns 1 and 3 arrive with two elements each, so the maximum has to reflect the lengths
    // after the removal.
    EXPECT_EQ(in.tum().MaxColLen, 1);
    // The row-wise copy holds the kept values only.
    EXPECT_EQ(in.f().RJac(1), 1.0);
    // Row 1 keeps columns 1 and 3 with the values 1 and 2, and row 2 keeps column 4 with 3. The
    // element (2,3) listed first in its column must not leave its value behind.
    EXPECT_EQ(in.f().RJac(2), 2.0);
    EXPECT_EQ(in.f().RJac(3), 3.0);
    EXPECT_TRUE(in.has_block(in.render(2035, 1e-20, 0.0, 3, 3)));
  }
}

// With nothing left, all starts must be 1, including the one past the last column, so that a loop
// over any column runs zero times.
TEST(ReadInput, EveryCoefficientRemovableLeavesNoElements) {
  InputFixture in;
  Model mo = empty_model(2, 1, 1);
  add_column(mo, 1, {{1, 0.0}});
  add_column(mo, 1, {{1, 1e-20}});
  in.load(mo);
  talvex::readinput(in.tmi());
  EXPECT_EQ(in.tum().NumNz, 0);
  EXPECT_EQ(InputFixture::ints(in.f().Stcl, 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(in.tum().MaxColLen, 0);
}

// The NaN is linear and the 0.0 is flagged nonlinear. A nonlinear element may be zero at this
// point only, so it belongs to the pattern whatever its value, and all three elements must stay.
TEST(ReadInput, NaNAndNonlinearZerosAreNotRemoved) {
  InputFixture in;
  Model mo = empty_model(2, 2, 1);
  add_column(mo, 1, {{1, std::numeric_limits<double>::quiet_NaN()}, {2, 0.0}},
             {0, 1});
  add_column(mo, 1, {{1, 1.0}});
  mo.initial[0] = 0.0;
  mo.g = [](int, const double*) { return 0.0; };
  // The one nonlinear element is row 2 of column 1, so a single derivative is written.
  mo.jac = [](int, const double*, const int*, int, double* jac) {
    jac[0] = 0.0;
  };
  in.load(mo);
  talvex::readinput(in.tmi());
  EXPECT_EQ(in.tum().NumNz, 3);
  EXPECT_EQ(in.tmi().NaN_Jac_Seen, 1);
  // ErrMsg returns 0 in this fixture by default, so the stop is not the 98 that a failing callback
  // gives.
  EXPECT_EQ(in.tmi().StopLevel, 97);  // refused after the evaluation
}

TEST(ReadInput, RowTypesGiveTheSlackBounds) {
  InputFixture in;
  // The infinity is read from the root record before the input, so the expected bounds follow its
  // setting instead of a fixed number.
  const double L = in.tmi().RTMAXV;
  Model mo = empty_model(1, 4, 1);
  add_column(mo, 1, {{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}});
  mo.row_type = {0, 1, 2, 3};
  mo.rhs = {1.0, 1.0, 1.0, 1.0};
  in.load(mo);
  talvex::readinput(in.tmi());
  ASSERT_EQ(in.tmi().StopLevel, 0);
  // Types 0 to 3 in order: fixed at zero, not above zero, not below zero, free. The right hand
  // sides are 1.0, but the finite slack bounds are still 0.
  const double lo[] = {0.0, -L, 0.0, -L}, up[] = {0.0, 0.0, L, L};
  for (int i = 1; i <= 4; ++i) {
    // Slacks follow the structural variables. With one variable, the slack of row i is at position
    // 1 + i.
    EXPECT_EQ(in.f().Xmin(1 + i), lo[i - 1]) << i;
    EXPECT_EQ(in.f().Xmax(1 + i), up[i - 1]) << i;
  }
}

TEST(ReadInput, IniStatTwoKeepsOnlyBasicAsOne) {
  InputFixture in;
  Model mo = empty_model(4, 2, 1);
  // The rows alternate 1, 2, 1, 2, so no row or column is empty.
  for (int j = 0; j < 4; ++j) add_column(mo, 1, {{1 + j % 2, 1.0}});
  mo.var_status = {0, 1, 2, 3};
  mo.row_status = {2, 3};
  in.tmi().IniStat = 2;
  in.load(mo);
  talvex::readinput(in.tmi());
  ASSERT_EQ(in.tmi().StopLevel, 0);
  // The first four entries are the variables and the last two the rows. Status 2 becomes 1, while
  // 0, 1 and 3 all become 0.
  EXPECT_EQ(InputFixture::ints(in.f().Basc, 6),
            (std::vector<int>{0, 0, 1, 0, 1, 0}));
}

TEST(ReadInput, NonlinearCountsAndColumnSpan) {
  InputFixture in;
  Model mo = empty_model(4, 2, 1);
  add_column(mo, 1, {{1, 1.0}});
  add_column(mo, 1, {{1, 0.0}, {2, 1.0}}, {1, 0});
  add_column(mo, 1, {{1, 0.0}, {2, 0.0}}, {1, 1});
  add_column(mo, 1, {{2, 1.0}});
  mo.g = [](int, const double*) { return 0.0; };
  // The callback writes nothing, since only the counts and the pattern are looked at here.
  mo.jac = [](int, const double*, const int*, int, double*) {};
  in.load(mo);
  talvex::readinput(in.tmi());
  ASSERT_EQ(in.tmi().StopLevel, 0);
  // Vari counts the nonlinear elements by column and Func by row. Row 1 is nonlinear in columns 2
  // and 3, row 2 in column 3 only, which gives 2 and 1.
  EXPECT_EQ(InputFixture::ints(in.f().Vari, 4), (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(InputFixture::ints(in.f().Func, 2), (std::vector<int>{2, 1}));
  EXPECT_EQ(InputFixture::ints(in.f().Cnum, 6),
            (std::vector<int>{1, 2, 2, 3, 3, 4}));
  EXPECT_EQ(in.tum().FirstNlCol, 2);
  EXPECT_EQ(in.tum().LastNlCol, 3);
  // The span is last - first + 1, here 3 - 2 + 1.
  EXPECT_EQ(in.tum().NlColSpan, 2);
}

TEST(ReadInput, LinearModelHasNoNonlinearSpan) {
  InputFixture in;
  Model mo = empty_model(2, 1, 1);
  add_column(mo, 1, {{1, 1.0}});
  add_column(mo, 1, {{1, 2.0}});
  in.load(mo);
  talvex::readinput(in.tmi());
  ASSERT_EQ(in.tmi().StopLevel, 0);
  // The range 1..0 is empty, so its span is 0 - 1 + 1 = 0 and a loop from first to last does
  // nothing.
  EXPECT_EQ(in.tum().FirstNlCol, 1);
  EXPECT_EQ(in.tum().LastNlCol, 0);
  EXPECT_EQ(in.tum().NlColSpan, 0);
  EXPECT_EQ(InputFixture::ints(in.f().Vari, 2), (std::vector<int>{0, 0}));
}

// The transpose keeps one block of row counters per thread part in HelpI.
TEST(ReadInput, WorkArrayHoldsARowBlockPerThreadPart) {
  struct Case {
    int n, m, thread_c, length;
  };
  // The expected lengths equal the larger of n and thread_c * m + 1: max(4, 3) = 4, max(4, 7) = 7,
  // max(9, 7) = 9 and max(2, 6) = 6.
  for (const Case& c : {Case{4, 2, 1, 4}, Case{4, 2, 3, 7}, Case{9, 2, 3, 9},
                        Case{2, 5, 1, 6}}) {
    InputFixture in;
    // Set before the input, because the length of the work array depends on it.
    in.tmi().ThreadC = c.thread_c;
    Model mo = empty_model(c.n, c.m, 1);
    // Every row is free (empty_model); rows beyond n stay empty.
    for (int j = 0; j < c.n; ++j) add_column(mo, 1, {{1 + j % c.m, 1.0}});
    in.tmi().LSAZRW = 1;
    in.load(mo);
    talvex::readinput(in.tmi());
    ASSERT_EQ(in.tmi().StopLevel, 0) << c.n << " " << c.m;
    EXPECT_EQ(in.f().HelpI.size(), c.length) << c.n << " " << c.m;
  }
}

// Both columns have a lower bound above the upper one, but the nonzero return from the first
// report must end the checks before the second. The returned 9 is handed on unchanged in Usrerr.
TEST(ReadInput, FailingErrMsgEndsTheInputAtTheReport) {
  InputFixture in;
  in.errmsg_result = 9;
  Model mo = empty_model(2, 1, 1);
  add_column(mo, 1, {{1, 1.0}});
  add_column(mo, 1, {{1, 1.0}});
  mo.lower = {5.0, 5.0};  // both inconsistent
  mo.upper = {4.0, 4.0};
  in.load(mo);
  talvex::readinput(in.tmi());
  EXPECT_EQ(in.errmsgs.size(), 1u);
  EXPECT_EQ(in.tmi().StopLevel, 98);
  EXPECT_EQ(in.tmi().Usrerr, 9);
}

TEST(ReadInput, TraceLinesFollowTheChecksInOrder) {
  InputFixture in;
  in.tmi().LOCNPT = 1;
  Model mo = empty_model(2, 1, 1);
  add_column(mo, 1, {{1, 1.0}});
  add_column(mo, 1, {{1, 2.0}});
  in.load(mo);
  talvex::readinput(in.tmi());
  // Each label is compared as the start of a line, so its inner blanks must match exactly, while
  // the time printed after it is free.
  const char* labels[] = {"Time before Readmatrix in ReadInput =",
                          "Time after  Readmatrix in ReadInput =",
                          "Time after Column checks            =",
                          "Time after Right hand side checks   =",
                          "Time after Row number checks        =",
                          "Time after Start of column checks   =",
                          "Time after Row type checks          =",
                          "Time after Duplication checks       =",
                          "Time after Empty row checks         =",
                          "Time after defining Cnum/Func/Vari  =",
                          "Time after checking initial Jacobian=",
                          "Time after checking initial basis   =",
                          "Time after RemoveConstZeros         ="};
  const auto& lines = in.all_lines();
  // The position is kept from label to label and never goes back. A label that is missing or out
  // of order takes it to the end, and the later labels then fail too.
  size_t at = 0;
  for (const char* l : labels) {
    while (at < lines.size() && lines[at].rfind(l, 0) != 0) ++at;
    EXPECT_LT(at, lines.size()) << l;
  }
  // A linear model has no nonlinear flags to check.
  for (const std::string& l : lines)
    EXPECT_NE(l.rfind("Time after Nonzero checks", 0), 0u);
}

}  // namespace
