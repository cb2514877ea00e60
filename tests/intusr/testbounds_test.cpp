// The bound consistency check of the internal point.
#include <gtest/gtest.h>

#include <cmath>

#include "intmodel_fixture.h"
#include "intusr/runstate.h"

namespace {

using inttest::IntModel;

// Two columns and two rows, every bound [0, 1] and the point 0.5.
void unit_box(IntModel& fx) {
  // Indices 1 and 2 are the columns, 3 and 4 the slacks of rows 1 and 2. The point starts strictly
  // inside, so a test sees only the violations it sets up.
  for (int j = 1; j <= 4; ++j) {
    fx.f().Xmin(j) = 0.0;
    fx.f().Xmax(j) = 1.0;
    fx.f().XSol(j) = 0.5;
  }
}

// Bounds are inclusive on both sides, for columns and slacks alike. A pass writes nothing unless
// LOCNPT is set.
TEST(TestBounds, ValuesOnTheirBoundsPassSilently) {
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}});
  unit_box(fx);
  fx.f().XSol(1) = 0.0;
  fx.f().XSol(4) = 1.0;
  talvex::testbounds(fx.tmi(), "On Entry to TALVEX");
  EXPECT_EQ(fx.tmi().StopLevel, 0);
  EXPECT_TRUE(fx.lines().empty());
  fx.tmi().LOCNPT = 1;
  talvex::testbounds(fx.tmi(), "On Entry to TALVEX");
  EXPECT_TRUE(fx.has_line(" TestBounds from On Entry to TALVEX Passed."));
}

TEST(TestBounds, OneUlpAboveIsAnErrorListedWithTheUserColumn) {
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}});
  unit_box(fx);
  // The next double above 1 must already fail, so the check has no tolerance; code that moves a
  // point to a bound must store the bound's exact value.
  fx.f().XSol(2) = std::nextafter(1.0, 2.0);
  fx.u().Xusr(2) = 7.0;
  talvex::testbounds(fx.tmi(), "Start of SQP");
  EXPECT_GE(fx.tmi().StopLevel, 99);
  EXPECT_EQ(fx.count_containing("Bound Error: IcolI=           2"), 1);
  EXPECT_EQ(fx.count_containing("IcolU=           2"), 2);
  EXPECT_EQ(fx.count_containing("Fatal System Error Number 88776"), 1);
  EXPECT_TRUE(fx.has_line(" TestBounds was called from Start of SQP"));
}

// The check goes through all columns and slacks before it stops, so one run reports both
// violations but raises a single error. Index 4 is reported as row 2, the two columns subtracted.
TEST(TestBounds, EveryViolationIsListedBeforeOneError) {
  IntModel fx(2, {{{1, 1.0}}, {{2, 1.0}}});
  unit_box(fx);
  fx.f().XSol(1) = -1.0;  // column below
  fx.f().XSol(4) = 2.0;   // slack of row 2 above
  // Status 2 is basic, which the slack's line reports as T.
  fx.f().Basc(4) = 2;
  talvex::testbounds(fx.tmi(), "On Entry to TALVEX");
  EXPECT_EQ(fx.count_containing("Bound Error: IcolI="), 1);
  EXPECT_EQ(fx.count_containing(" Xmin="), 2);
  EXPECT_EQ(fx.count_containing("Slack Error: IrowI=           2"), 1);
  EXPECT_EQ(fx.count_containing("Gres="), 1);
  EXPECT_EQ(fx.count_containing(" Basc= T"), 1);
  EXPECT_EQ(fx.count_containing("IrowU=           2"), 1);
  EXPECT_EQ(fx.count_containing("TestBounds was called from"), 1);
  EXPECT_EQ(fx.count_containing("Fatal System Error Number"), 1);
}

TEST(TestBounds, ModelsWithoutRowsOrWithoutColumns) {
  IntModel cols(0, {{}});
  // The bounds are left as the fixture set them, and the smallest step above 1e15 is already a
  // violation.
  cols.f().XSol(1) = std::nextafter(1e15, 2e15);
  talvex::testbounds(cols.tmi(), "x");
  EXPECT_EQ(cols.count_containing("Bound Error"), 1);
  IntModel rows(1, {});
  // Without columns the slack of row 1 has index 1, so it must be reported as a slack and not as a
  // column.
  rows.f().XSol(1) = -2e15;
  talvex::testbounds(rows.tmi(), "x");
  EXPECT_EQ(rows.count_containing("Slack Error"), 1);
  EXPECT_EQ(rows.count_containing("Bound Error"), 0);
}

}  // namespace
