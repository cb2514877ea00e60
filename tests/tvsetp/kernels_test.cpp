// The setup kernels and the setdown on a small hand-built internal model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "tvsetp/tvsetp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using inttest::IntModel;

namespace {

// Rows 1..3; column 1 in rows 1 (2.0) and 3 (1.0), column 2 in rows 2 and 3.
IntModel three_rows() {
  // Each inner list is one column of {row, value} pairs. The slacks come after the two structural
  // columns, so the slack of row i is column 2 + i and columns run to 5.
  return IntModel(3, {{{1, 2.0}, {3, 1.0}}, {{2, -4.0}, {3, 1.0}}});
}

// Rwcl gets one zeroed entry per row, so a column number found there after update_var was written
// by that call.
void with_rwcl(IntModel& im) {
  allocate_int(im.tmi(), tim::Rwcl, im.nrow());
  for (int i = 1; i <= im.nrow(); ++i) im.f().Rwcl(i) = 0;
}

}  // namespace

TEST(SetupKernels, JacValFindsElementsSlacksAndReportsAMissingOne) {
  IntModel im = three_rows();
  Talvex_Model_Info& t = im.tmi();
  EXPECT_EQ(jacval(t, 1, 1), 2.0);
  EXPECT_EQ(jacval(t, 3, 1), 1.0);
  EXPECT_EQ(jacval(t, 2, 2), -4.0);
  EXPECT_EQ(jacval(t, 2, 4), 1.0);  // slack of row 2
  EXPECT_EQ(t.Syserr, 0);
  // A missing element returns 1.0, not 0, so a caller can tell the failure only from Syserr and
  // StopLevel. This call must follow the Syserr == 0 check above, because it sets the error state.
  EXPECT_EQ(jacval(t, 2, 1), 1.0);
  EXPECT_EQ(t.Syserr, 200);
  EXPECT_GE(t.StopLevel, 99);
  EXPECT_EQ(im.count_containing("Error in JacVal. Irow="), 1);
  EXPECT_EQ(im.count_containing("was not found in the Jacobian"), 1);
  EXPECT_EQ(im.count_containing("Fatal System Error Number  9557"), 1);
}

TEST(SetupKernels, UpdateVarMovesOneColumnToSatisfyItsRow) {
  struct Case {
    const char* name;
    double x, lo, up, gres;
    int nextrow_in;
    double x_out, gres_out;
    int basic;  // column made basic in row 1 (3: the row's slack)
    int nextrow_out;
  };
  // Row 1: 2 x1 (residual gres); Newton value x - gres / 2.
  const Case cases[] = {
      {"InsideTheBounds", 1.0, -10.0, 10.0, 4.0, 4, -1.0, 0.0, 1, 3},
      {"CutAtTheUpperBound", 1.0, -10.0, 2.0, -4.0, 4, 2.0, -2.0, 3, 3},
      {"CutAtTheLowerBound", 1.0, 0.0, 10.0, 4.0, 4, 0.0, 2.0, 3, 3},
      {"AlreadyThere", 1.0, -10.0, 10.0, 0.0, 4, 1.0, 0.0, 1, 4},
      {"NextRowOnlyLowered", 1.0, -10.0, 10.0, 4.0, 2, -1.0, 0.0, 1, 2},
      {"AtTheBoundAlready", 2.0, -10.0, 2.0, -4.0, 4, 2.0, -4.0, 1, 4},
  };
  // In CutAtTheUpperBound the Newton value 1 + 4 / 2 = 3 is cut to 2. The move of 1 adds 2 * 1 to
  // the residual, giving -2, and since the row is still unsatisfied its slack, column 3, becomes
  // basic. AtTheBoundAlready is also cut to 2 but does not move, so the residual stays -4 and
  // column 1 is made basic. A move lowers nextrow to 3, the other row of column 1, unless it is
  // already smaller.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntModel im = three_rows();
    with_rwcl(im);
    Talvex_Internal_Model_F& f = im.f();
    f.XSol(1) = c.x;
    f.Xmin(1) = c.lo;
    f.Xmax(1) = c.up;
    f.Gres(1) = c.gres;
    f.Cscl(1) = 4.0;
    // With scale 4 the moved cases give -4, 8 or 0, so -7 can only mean that the user point was
    // not written.
    im.u().Xusr(1) = -7.0;
    f.Basc(3) = 0;  // the slack of row 1 starts nonbasic
    int32_t nextrow = c.nextrow_in;
    update_var(im.tmi(), 1, 1, nextrow);
    EXPECT_EQ(f.XSol(1), c.x_out);
    EXPECT_EQ(f.Gres(1), c.gres_out);
    EXPECT_EQ(f.Rwcl(1), c.basic);
    EXPECT_EQ(f.Basc(c.basic), 2);
    EXPECT_EQ(nextrow, c.nextrow_out);
    // The user point follows a move, unscaled; no move leaves it alone.
    EXPECT_EQ(im.u().Xusr(1), c.x_out == c.x ? -7.0 : c.x_out * 4.0);
  }
}

TEST(Setdown, HandsTheLinearFeasibilityModelOver) {
  struct Case {
    const char* name;
    int type, intstat_in, intstat_out;
    bool all_marked, stored;
  };
  // For type 1, status 18 is kept and stores the point, while 3 and 4 turn into 19 and mark all
  // five LinFeasSolved entries. Status 1 is kept but still marks them. Type 2 with status 3
  // changes neither the status nor the marks and stores nothing.
  const Case cases[] = {
      {"Solved", 1, 18, 18, false, true},
      {"OptimalButInfeasible", 1, 3, 19, true, false},
      {"NoSuperbasics", 1, 4, 19, true, false},
      {"Interrupted", 1, 1, 1, true, false},
      {"WithoutPenalties", 2, 3, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntModel im = three_rows();
    Talvex_Model_Info& t = im.tmi();
    Talvex_Internal_Model_F& f = im.f();
    allocate_rvec(t, tim::XLinFeas, im.m().TotCol);
    allocate_int(t, tum::Basc, t.TUM->NumVar + t.TUM->NumCon);
    im.m().Model_Type = c.type;
    t.IntStat = c.intstat_in;
    for (int j = 1; j <= im.m().TotCol; ++j) {
      f.XSol(j) = j;
      f.Cscl(j) = 0.5;
      // The pattern 1, 2, 0, 1, 2 differs between neighbours, so a shifted copy into the TUM_F
      // array would show.
      f.Basc(j) = j % 3;
    }
    setdown(t);
    EXPECT_EQ(t.IntStat, c.intstat_out);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.LinFeasSolved[k] != 0, c.all_marked);
    EXPECT_EQ(im.m().LinFeasSaved != 0, c.stored);
    // The stored point is unscaled: column 5 holds 5 * 0.5 = 2.5. It is read only when
    // LinFeasSaved says it was stored.
    if (c.stored) {
      EXPECT_EQ(f.XLinFeas(5), 2.5);
    }
    EXPECT_EQ(im.m().PrvMd_Type, c.type);
    EXPECT_EQ(im.m().Model_Type, 4);
    EXPECT_EQ(im.m().OldRow, 3);
    EXPECT_EQ(im.m().OldCol, 2);
    for (int j = 1; j <= im.m().TotCol; ++j)
      EXPECT_EQ(im.tmi().TUM_F->Basc(j), j % 3) << j;
  }
}

TEST(Setdown, KeepsTheFirstSolvedLinearFeasibilityPoint) {
  IntModel im = three_rows();
  Talvex_Model_Info& t = im.tmi();
  allocate_rvec(t, tim::XLinFeas, im.m().TotCol);
  allocate_int(t, tum::Basc, t.TUM->NumVar + t.TUM->NumCon);
  // Model_Type is set again in each round because setdown leaves it at 4. The second point, 8.0,
  // must not replace the stored 3.0.
  for (double x : {3.0, 8.0}) {
    for (int j = 1; j <= im.m().TotCol; ++j) im.f().XSol(j) = x;
    im.m().Model_Type = 1;
    t.IntStat = 18;
    setdown(t);
  }
  EXPECT_EQ(im.f().XLinFeas(1), 3.0);
  EXPECT_EQ(im.f().XLinFeas(5), 3.0);
}

TEST(FuncTimers, HeaderSevenLinesAndTheBlankLinesAroundThem) {
  IntModel im = three_rows();
  Talvex_Model_Info& t = im.tmi();
  t.TUM->CbCalls[0] = 4;
  t.TUM->CbTime[0] = 2.0;
  const std::vector<std::string> before = im.lines();
  functimers(t);
  std::vector<std::string> l = im.lines();
  // Lines logged before the call are dropped, so the indices below count only what functimers
  // wrote: header, blank, seven kinds, blank.
  l.erase(l.begin(), l.begin() + static_cast<long>(before.size()));
  // This has to be an ASSERT, since a shorter log would make the indexing below run past the end.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0], " Timing for Function Evaluations:");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2],
            " Statistics for FDEval-Fnc Calls:           4 Time:      2.000 "
            "T/C:    5.0000E-01");
  // A kind never called: time per call 0 / max(0, 1).
  EXPECT_EQ(l[8],
            " Statistics for Intval-Drv Calls:           0 Time:      0.000 "
            "T/C:    0.0000E+00");
  EXPECT_EQ(l[9], "");
}
