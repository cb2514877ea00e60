// The presolve's class work loop: it ends for rows filed in any class, the
// stall handling relaxes its rules step by step, the size guard stops at a
// large square remainder, and the free linear elements of equalities are
// marked implied free.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "trial_fixture.h"

namespace presolvetest {
namespace {

using namespace talvex;  // the class names

// Classes no pass of the loop takes rows from once it has ended.
bool final_class(int32_t k) {
  switch (k) {
    case kRC1LnBad: case kRC1NlBad: case kRC2LnEqT: case kRC2LnMoT:
    case kRCnLnTe: case kRCnMoTe: case kRCnNlT4: case kRCLPenB: case kRCMPenB:
    case kRCNPenB: case kKeep: case kCWLimit: case kRemRednd: case kRCDefT:
    case kRRemoved:
      return true;
    default:
      return false;
  }
}

// Four columns, three equality rows of two linear elements each.
UserModel chain() {
  return columns(3, {{{1, kLinear, 1.0}},
                     {{1, kLinear, 2.0}, {2, kLinear, 1.0}},
                     {{2, kLinear, 3.0}, {3, kLinear, 1.0}},
                     {{3, kLinear, 1.0}}});
}

// The rows are evaluated as the presolve entry leaves them set up: the
// processors of one-variable rows evaluate through the host.
class WorkLoop : public TrialFixture {
 protected:
  void begin(const UserModel& u, std::vector<int32_t> rowt = {}) {
    TrialFixture::begin(u, std::vector<HostRow>(static_cast<size_t>(u.m)), {},
                        std::move(rowt));
    tmi().TUM->LinearModel = 1;
    allocate_rvec(tmi(), tpi::GradMin, u.n);
    allocate_rvec(tmi(), tpi::GradMax, u.n);
    allocate_int(tmi(), tpi::DrvBndRowOrder, u.m);
    allocate_rvec(tmi(), tpi::RelPivot, u.m);
    // The post test ranks its candidates by the host's marks of them.
    allocate_log(tmi(), tum::IsInitialized, u.n);
    allocate_int(tmi(), tum::Vari, u.n);
    ASSERT_EQ(tmi().StopLevel, 0);
    for (int32_t c = 1; c <= u.n; ++c) {
      tpi_f().GradMin(c) = tpi_f().GradMax(c) = 0.0;
      tum_f().IsInitialized(c) = 0;
      tum_f().Vari(c) = 0;
    }
    tpi().NumPreRow = tpi().NumPenRow = tpi().NumPenCol = 0;
    tpi().Return_Code = -1;
    tmi().DOPREP = 1;
  }
};

class LoopEnds : public WorkLoop,
                 public ::testing::WithParamInterface<int32_t> {};

// A class processor takes the rows of its class on; the stall handling
// reopens the parked, blocked and dense rows: the loop ends wherever a row
// is filed, and leaves every row in a class no pass takes.
TEST_P(LoopEnds, ForARowFiledInTheClass) {
  const int32_t k = GetParam();
  begin(chain());
  ps().reclass(2, k);
  if (k == kRCDense) tpi_f().WRcnt(2) = 41;
  ps().mainloop();
  EXPECT_TRUE(no_syserr());
  for (int32_t r = 1; r <= 3; ++r)
    EXPECT_TRUE(final_class(cls(r))) << "row " << r << " in " << cls(r);
  EXPECT_EQ(ps().CountClass[kRCDense], 0);
  EXPECT_FALSE(ps().UniqueOnly);
  EXPECT_TRUE(ps().IdentDone && ps().EasyDone && ps().SizeDone &&
              ps().MinimaxDone && ps().Ident2Done);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, LoopEnds,
                         ::testing::Range(int32_t{1}, kNumClasses + 1));

class LoopLeaves : public WorkLoop, public ::testing::WithParamInterface<bool> {};

// An infeasible outcome (by its return code) or a raised stop level ends
// the loop before any class is processed.
TEST_P(LoopLeaves, AtOnceAfterAnInfeasibleOutcomeOrAStop) {
  begin(chain());
  if (GetParam()) {
    tpi().Return_Code = 3;
  } else {
    tmi().StopLevel = 94;
  }
  ps().mainloop();
  EXPECT_FALSE(ps().IdentDone);
  EXPECT_EQ(ps().CountClass[kKeep], 0);
  tmi().StopLevel = 0;
}

INSTANTIATE_TEST_SUITE_P(InfeasibleOrStop, LoopLeaves, ::testing::Bool());

// One stall step, from the state a case sets up.
struct StallCase {
  const char* name;
  bool unique_only;
  bool ident2_done;
  bool dense;           // a row waits in RCDense
  int32_t parked;       // class of a parked or blocked row (0: none)
  double bound_change;  // LargeBoundChange before the step
  bool progress;        // the part sizes changed since the last check
  bool goes_on;         // the step's result
  double bound_after;
  int32_t parked_after;  // class of that row after the step
};

class Stall : public WorkLoop, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stall, StepsInTheirOrder) {
  const StallCase& c = GetParam();
  begin(chain());
  for (int32_t r = 1; r <= 3; ++r) ps().reclass(r, kKeep);
  ps().UniqueOnly = c.unique_only;
  ps().Ident2Done = c.ident2_done;
  ps().LargeBoundChange = c.bound_change;
  if (c.dense) {
    ps().reclass(1, kRCDense);
    tpi_f().WRcnt(1) = 41;
  }
  if (c.parked != 0) ps().reclass(2, c.parked);
  tpi().NumPreCol = 0;
  ps().OldPreCol = c.progress ? 1 : 0;
  EXPECT_EQ(ps().stallstep(), c.goes_on);
  EXPECT_TRUE(no_syserr());
  EXPECT_FALSE(ps().UniqueOnly);
  EXPECT_EQ(ps().LargeBoundChange, c.bound_after);
  if (c.dense) {
    // The dense rows wait for the two earlier steps.
    const bool released = !c.unique_only && c.ident2_done;
    EXPECT_EQ(cls(1), released ? kRCnUk : kRCDense);
  }
  if (c.parked != 0) {
    EXPECT_EQ(cls(2), c.parked_after);
  }
  if (c.progress && c.parked_after != c.parked) {
    EXPECT_EQ(ps().OldPreCol, 0);  // the new sizes were stored
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stall,
    ::testing::Values(
        StallCase{"UniqueOnlyFirst", true, false, true, kRCnLnSc, 0.25, false,
                  true, 0.25, kRCnLnSc},
        StallCase{"SecondIdentSearchOnce", false, false, true, kRCnLnSc, 0.25,
                  false, true, 0.25, kRCnLnSc},
        StallCase{"DenseRowsBeforeBounds", false, true, true, kRCnLnSc, 0.25,
                  false, true, 0.25, kRCnLnSc},
        StallCase{"NothingToReopenEnds", false, true, false, 0, 0.25, false,
                  false, 0.0625, 0},
        StallCase{"ReopensParkedRows", false, true, false, kRCnLnSc, 0.25,
                  false, true, 0.0625, kRCnLnUt},
        StallCase{"ReopensParkedNonlinear", false, true, false, kRC1NlSc, 0.25,
                  false, true, 0.0625, kRC1Uk},
        StallCase{"ReopensBlockedPost", false, true, false, kRCMPostB, 0.25,
                  false, true, 0.0625, kRCMPostN},
        StallCase{"NoProgressAtTheSecondStepEnds", false, true, false,
                  kRCnNlSc, 0.0625, false, false, 0.015625, kRCnNlSc},
        StallCase{"ProgressLetsTheSecondStepReopen", false, true, false,
                  kRCnMoSc, 0.0625, true, true, 0.015625, kRCnMoUt},
        // 0.08 / 4 is 0.02 in double precision, above the single-precision
        // 0.02 of the rule: the step goes on.
        StallCase{"SinglePrecisionLimit", false, true, false, kRCNPostB, 0.08,
                  false, true, 0.02, kRCNPostN},
        StallCase{"SmallestChangeEnds", false, true, false, kRCnLnSc, 0.001,
                  true, false, 0.001, kRCnLnSc}),
    [](const ::testing::TestParamInfo<StallCase>& i) { return i.param.name; });

// The size guard: rows left against columns plus free slacks left.
struct GuardCase {
  const char* name;
  int32_t rows, cols;
  int32_t free_slacks;  // the first rows' slacks are free
  bool nan_slack;       // one more slack with a NaN bound
  int32_t pen_rows;
  bool leaves;
};

class SizeGuard : public WorkLoop,
                  public ::testing::WithParamInterface<GuardCase> {};

TEST_P(SizeGuard, LeavesAtALargeSquareRemainder) {
  const GuardCase& c = GetParam();
  UserModel u(c.cols, c.rows);
  for (int32_t j = 0; j < c.cols; ++j) u.cols[j] = {{1 + j % c.rows, kLinear, 1.0}};
  for (int32_t i = 0; i < c.rows; ++i) {
    const bool free_slack = i < c.free_slacks;
    u.xmin[c.cols + i] = free_slack ? -1e15 : 0.0;
    u.xmax[c.cols + i] = free_slack ? 1e15 : 0.0;
  }
  if (c.nan_slack) {
    u.xmin[c.cols + c.rows - 1] = std::numeric_limits<double>::quiet_NaN();
  }
  begin(u);
  tpi().NumPenRow = c.pen_rows;
  EXPECT_EQ(ps().sizeguard(), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeGuard,
    ::testing::Values(GuardCase{"Square501", 501, 501, 0, false, 0, true},
                      GuardCase{"Square500", 500, 500, 0, false, 0, false},
                      GuardCase{"FreeSlackMakesItSquare", 502, 501, 1, false,
                                0, true},
                      GuardCase{"NaNBoundCountsAsMoving", 502, 501, 0, true,
                                0, true},
                      GuardCase{"MoreColumns", 501, 502, 0, false, 0, false},
                      GuardCase{"PenaltyPart", 501, 501, 0, false, 1, false}),
    [](const ::testing::TestParamInfo<GuardCase>& i) { return i.param.name; });

// Free linear elements of equalities with two or more active elements are
// implied free; the row goes to the post class of its kind.
TEST_F(WorkLoop, EasyImplFreeMarksFreeLinearElementsOfEqualities) {
  // Column 1 free in rows 1 (equality, linear class), 2 (equality, kept),
  // 3 (Greatr) and 4 (equality, tiny coefficient); column 2 bounded.
  UserModel u = columns(4, {{{1, kLinear, 1.0},
                             {2, kLinear, 1.0},
                             {3, kLinear, 1.0},
                             {4, kLinear, 1e-11}},
                            {{1, kLinear, 1.0},
                             {2, kLinear, 1.0},
                             {3, kLinear, 1.0},
                             {4, kLinear, 1.0}}});
  u.xmin[1] = 0.0;
  begin(u, {0, 0, 1, 0});
  ps().reclass(1, kRCnLnUt);
  ps().reclass(2, kKeep);
  ps().reclass(3, kRCnLnUt);
  ps().reclass(4, kRCnLnUt);
  ps().EasyImplFree();
  const auto type = [&](int32_t col, int32_t row) {
    for (int32_t e = tum_f().Stcl(col); e < tum_f().Stcl(col + 1); ++e)
      if (tum_f().Rnum(e) == row) return tum_f().Jact(e);
    return -1;
  };
  EXPECT_EQ(type(1, 1), kImpFre);
  EXPECT_EQ(cls(1), kRCLPostU);
  EXPECT_EQ(type(1, 2), kImpFre);
  EXPECT_EQ(cls(2), kRCNPostU);
  EXPECT_EQ(type(1, 3), kLinear);
  EXPECT_EQ(cls(3), kRCnLnUt);
  EXPECT_EQ(type(1, 4), kLinear);
  EXPECT_EQ(type(2, 1), kLinear);
  expect_consistent();
}

}  // namespace
}  // namespace presolvetest
