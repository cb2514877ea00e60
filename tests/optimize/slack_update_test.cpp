// The slack update between phase-1 iterations: which relaxed slacks return
// to their true bounds, which are relaxed again, and the phase-1 objective
// that follows.
#include <gtest/gtest.h>

#include "intusr/intmodel_fixture.h"
#include "intusr/runstate.h"
#include "optimize/optimize.h"

namespace {

using talvex::kSlackNegative;
using talvex::kSlackOriginal;
using talvex::kSlackPosBasic;
using talvex::kSlackPositive;

// One structural column and four rows whose slacks have true bounds [0, 1];
// the slack tolerance is t.
class SlackUpdate : public ::testing::Test {
 protected:
  static constexpr double kTol = 1e-6;
  SlackUpdate() : im_(4, {{{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}}) {
    talvex::Talvex_Internal_Model& m = im_.m();
    talvex::Talvex_Internal_Model_F& f = im_.f();
    for (int i = 1; i <= 4; ++i) {
      const int c = m.NumCol + i;
      f.Omin(c) = 0.0;
      f.Omax(c) = 1.0;
    }
    m.Tol_Feas_Slack = kTol;
    im_.tmi().Opt_Phase = 1;
    im_.tmi().LSGRES = 1;
  }
  // Row i's slack with status s at x, its working bounds relaxed as the
  // status says.
  void slack(int i, int s, double x) {
    talvex::Talvex_Internal_Model& m = im_.m();
    talvex::Talvex_Internal_Model_F& f = im_.f();
    const int c = m.NumCol + i;
    f.SlackStatus(i) = s;
    f.XSol(c) = x;
    f.Xmin(c) = s == kSlackPositive ? 1.0 : s == kSlackNegative ? -1e15 : 0.0;
    f.Xmax(c) = s == kSlackNegative ? 0.0 : s == kSlackPositive ? 1e15 : 1.0;
    if (s != kSlackOriginal) ++m.SlackStatusCount;
  }
  int col(int i) { return im_.m().NumCol + i; }
  inttest::IntModel im_;
};

TEST_F(SlackUpdate, ReturnsProjectsAndRelaxesAgain) {
  slack(1, kSlackPositive, 1.0 + kTol);       // exactly at Omax + t
  slack(2, kSlackPosBasic, -0.5 * kTol);      // just below Omin, within t
  slack(3, kSlackNegative, -5.0);             // still far below
  slack(4, kSlackPosBasic, 3.0);              // far above: Positive again
  int32_t stop = 0;
  talvex::tvupsl(im_.tmi(), stop);
  const talvex::Talvex_Internal_Model_F& f = im_.f();
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(f.SlackStatus(1), kSlackOriginal);
  EXPECT_EQ(f.XSol(col(1)), 1.0);
  EXPECT_EQ(f.Xmin(col(1)), 0.0);
  EXPECT_EQ(f.Xmax(col(1)), 1.0);
  EXPECT_EQ(f.SlackStatus(2), kSlackOriginal);
  EXPECT_EQ(f.XSol(col(2)), 0.0);
  EXPECT_EQ(f.SlackStatus(3), kSlackNegative);
  EXPECT_EQ(f.XSol(col(3)), -5.0);
  EXPECT_EQ(f.SlackStatus(4), kSlackPositive);
  EXPECT_EQ(f.Xmin(col(4)), 1.0);
  EXPECT_EQ(f.Xmax(col(4)), im_.tmi().RTMAXV);
  EXPECT_EQ(im_.m().SlackStatusCount, 2);
  // Moved values: the phase-1 objective is recomputed from the relaxed
  // slacks left (5 below row 3's bound, 2 above row 4's).
  EXPECT_EQ(im_.tmi().LSGRES, 0);
  EXPECT_DOUBLE_EQ(im_.m().Obj_Part, 7.0);
  EXPECT_DOUBLE_EQ(im_.m().Object_Val, 7.0);
  EXPECT_EQ(im_.tmi().Opt_Phase, 1);
}

TEST_F(SlackUpdate, JustBeyondTheToleranceStaysRelaxed) {
  slack(1, kSlackPositive, 1.0 + 2.0 * kTol);
  slack(2, kSlackNegative, -2.0 * kTol);
  int32_t stop = 0;
  talvex::tvupsl(im_.tmi(), stop);
  EXPECT_EQ(im_.f().SlackStatus(1), kSlackPositive);
  EXPECT_EQ(im_.f().SlackStatus(2), kSlackNegative);
  EXPECT_EQ(im_.m().SlackStatusCount, 2);
  // Nothing moved: the objective is left alone.
  EXPECT_EQ(im_.tmi().LSGRES, 1);
}

}  // namespace
