// Reports on rows, columns and Jacobian elements: the fields the host's
// ErrMsg receives in its own numbering, the element position looked up in
// the column-wise Jacobian, and the 80-character text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"
#include "intusr/errreports.h"

namespace {

using inputtest::InputFixture;

struct ReportCase {
  const char* name;
  int kind;  // 0 row, 1 column, 2 Jacobian element
  int row, col;
  std::string text;
  int expect_row, expect_col, expect_pos;  // internal 1-based, 0: none
  std::string expect_text;
};

class ErrorReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ErrorReports, ReachTheHostInItsNumbering) {
  const ReportCase& c = GetParam();
  for (int b : {0, 1}) {
    SCOPED_TRACE(b);
    InputFixture in(b);
    talvex::Talvex_Model_Info& t = in.tmi();
    talvex::Talvex_User_Model& u = in.tum();
    // Two columns: rows 1 and 3 in column 1 (elements 1, 2), row 2 in
    // column 2 (element 3).
    u.NumVar = 2;
    u.NumCon = 3;
    u.NumNz = 3;
    talvex::allocate_int(t, talvex::tum::Stcl, 3);
    talvex::allocate_int(t, talvex::tum::Rnum, 3);
    const int starts[] = {1, 3, 4}, rows[] = {1, 3, 2};
    for (int k = 1; k <= 3; ++k) {
      in.f().Stcl(k) = starts[k - 1];
      in.f().Rnum(k) = rows[k - 1];
    }
    if (c.kind == 0) talvex::reportrowerror_usr(t, c.row, c.text);
    if (c.kind == 1) talvex::reportcolumnerror_usr(t, c.col, c.text);
    if (c.kind == 2) talvex::reportjacobianerror_usr(t, c.col, c.row, c.text);
    ASSERT_EQ(in.errmsgs.size(), 1u);
    EXPECT_EQ(in.errmsgs[0].row, c.expect_row + b - 1);
    EXPECT_EQ(in.errmsgs[0].col, c.expect_col + b - 1);
    EXPECT_EQ(in.errmsgs[0].position, c.expect_pos + b - 1);
    EXPECT_EQ(in.errmsgs[0].text, c.expect_text);
    EXPECT_EQ(t.StopLevel, 0);
  }
}

const std::string kLong(90, 'x');

INSTANTIATE_TEST_SUITE_P(
    Reports, ErrorReports,
    ::testing::Values(
        ReportCase{"Row", 0, 3, 0, "Row is empty.", 3, 0, 0, "Row is empty."},
        ReportCase{"Column", 1, 0, 2, "Column is empty.", 0, 2, 0,
                   "Column is empty."},
        ReportCase{"ElementSecondInItsColumn", 2, 3, 1, "bad", 3, 1, 2, "bad"},
        ReportCase{"ElementOfAnotherColumn", 2, 2, 2, "bad", 2, 2, 3, "bad"},
        // Not in the pattern: position 0, which the host sees as base - 1.
        ReportCase{"ElementNotInPattern", 2, 2, 1, "bad", 2, 1, 0, "bad"},
        ReportCase{"LongTextCutAt80", 1, 0, 1, kLong, 0, 1, 0,
                   std::string(80, 'x')},
        ReportCase{"TrailingBlanksDropped", 0, 1, 0, "Row type   ", 1, 0, 0,
                   "Row type"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorReports, FailingErrMsgRaisesTheStopLevel) {
  InputFixture in;
  in.errmsg_result = 4;
  talvex::reportcolumnerror_usr(in.tmi(), 1, "Column is empty.");
  EXPECT_EQ(in.tmi().StopLevel, 98);
  EXPECT_EQ(in.tmi().Usrerr, 4);
}

}  // namespace
