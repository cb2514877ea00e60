// Reports on internal rows and columns reach ErrMsg in the host's numbering.
#include <gtest/gtest.h>

#include "intmodel_fixture.h"
#include "intusr/errreports.h"

namespace {

using inttest::IntModel;

class InternalReports : public ::testing::TestWithParam<int> {};

TEST_P(InternalReports, ShiftEveryFieldToTheHostBase) {
  const int base = GetParam();
  // Internal rows 1..2 are user rows 2, 1; columns 1..2 user 2, 1.
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}}, 1, base);
  fx.tmi().TPI_F->Order2Row(1) = 2;
  fx.tmi().TPI_F->Order2Row(2) = 1;
  fx.tmi().TPI_F->Order2Col(1) = 2;
  fx.tmi().TPI_F->Order2Col(2) = 1;
  talvex::reportrowerror_int(fx.tmi(), 1, "row text");
  talvex::reportcolumnerror_int(fx.tmi(), 2, "column text");
  talvex::reportcolumnerror_int(fx.tmi(), 4, "slack text");  // slack of row 2
  ASSERT_EQ(fx.errmsgs.size(), 3u);
  const int none = base - 1;
  EXPECT_EQ(fx.errmsgs[0].row, 2 - 1 + base);
  EXPECT_EQ(fx.errmsgs[0].col, none);
  EXPECT_EQ(fx.errmsgs[0].pos, none);
  EXPECT_EQ(fx.errmsgs[0].text, "row text");
  EXPECT_EQ(fx.errmsgs[1].row, none);
  EXPECT_EQ(fx.errmsgs[1].col, 1 - 1 + base);
  // The slack column of user row 1 is NumVar + 1 = 3.
  EXPECT_EQ(fx.errmsgs[2].col, 3 - 1 + base);
  EXPECT_GT(fx.errmsgs[2].col, 2 - 1 + base);
}

INSTANTIATE_TEST_SUITE_P(Bases, InternalReports, ::testing::Values(0, 1));

}  // namespace
