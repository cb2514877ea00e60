// Selection of new superbasics: how many by the model and the mode, the
// heap of the largest movable reduced gradients, the cutoff, the drop list,
// the append with its direction, and the per-iteration decisions of
// superbasis_add with the level Rgra_Lim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sb_fixture.h"
#include "superbasis/superbasis.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using sbtest::SbModel;

TEST(SuperbasisSelection, HowManyByModelPhaseAndMode) {
  struct Case {
    int cols, rows;
    int mode;  // Src_Mode
    int phase, lfmxns;
    bool linear, degenerate, nobounds, candidates;
    int n, cap;
  };
  const Case cases[] = {
      {2500, 5, 3, 2, 0, false, false, false, false, 50, 50},
      {100, 5, 3, 2, 0, false, false, false, false, 10, 10},
      {30, 5, 3, 2, 0, false, false, false, false, 5, 5},  // sqrt 5.48
      {1000000, 5, 4, 2, 0, false, false, false, false, 50, 50},
      {30, 5, 5, 2, 0, false, false, false, false, 10, 10},  // sqrt(100)
      {80000, 5, 5, 2, 0, false, false, false, false, 400, 400},
      {200000, 5, 5, 2, 0, false, false, false, false, 632, 500},
      {30, 0, 5, 2, 0, false, false, false, false, 30, 30},  // no rows
      {800, 5, 5, 2, 0, false, false, true, false, 800, 500},
      {2500, 5, 2, 2, 0, false, false, false, true, 1, 1},  // SLP on its list
      {2500, 5, 2, 2, 0, false, false, false, false, 50, 50},
      {2500, 5, 3, 0, 0, false, false, false, false, 1, 1},  // phase 0
      {2500, 5, 3, 2, 0, true, false, false, false, 1, 1},
      {2500, 5, 5, 2, 0, false, true, false, false, 1, 1},
      {2500, 5, 3, 2, 700, false, false, false, false, 700, 500},
      {2500, 5, 5, 2, 3, false, false, false, false, 3, 3},
  };
  SbModel s(2, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " mode " << c.mode);
    s.m().NumCol = c.cols;
    s.m().NumRow = c.rows;
    s.m().Src_Mode = c.mode;
    s.t().Opt_Phase = c.phase;
    s.t().LFMXNS = c.lfmxns;
    s.m().Linear = c.linear;
    s.m().Degenerate = c.degenerate;
    s.m().NoBounds = c.nobounds;
    s.m().UseCandidateList = c.candidates;
    int32_t n = 0, cap = 0;
    superbasis_counts(s.t(), n, cap);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(cap, c.cap);
  }
}

// With 100 columns steepest descent keeps the 10 largest movable reduced
// gradients; they join the superbasics in position order and the level ends
// at the smallest one kept.
TEST(SuperbasisSelection, HeapKeepsTheLargestAndRaisesTheLevel) {
  SbModel s(2, 100);
  std::vector<double> g(100);
  for (int k = 0; k < 100; ++k) {
    // A permutation of 1.00 .. 1.99 with alternating signs.
    const double v = 1.0 + ((k * 37) % 100) / 100.0;
    g[k] = k % 2 == 0 ? v : -v;
  }
  s.gradients(g);
  double level = 0.5;
  superbasis_select(s.t(), level, false);
  ASSERT_EQ(s.m().NumSup, 10);
  std::vector<int> want;
  for (int k = 0; k < 100; ++k)
    if (std::fabs(g[k]) >= 1.90) want.push_back(k + 1);
  EXPECT_EQ(s.superbasics(), want);
  EXPECT_DOUBLE_EQ(level, 1.90);
  // Steepest descent with the unit diagonal: Dir = -Rgra.
  double slope = 0.0;
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(s.f().Dir(k), -s.f().Rgra(k));
    slope -= s.f().Rgra(k) * s.f().Rgra(k);
  }
  EXPECT_DOUBLE_EQ(s.m().MaxRgra, 1.99);
  EXPECT_DOUBLE_EQ(s.m().MaxDir, 1.99);
  EXPECT_DOUBLE_EQ(s.m().Slope, slope);
  EXPECT_EQ(s.m().NewDia2, 1.0);
  EXPECT_EQ(s.m().Rhes_MinDia, 1.0);
}

// Whether a nonbasic may move: a positive reduced gradient asks for a
// decrease (not from the lower bound), a negative one for an increase (not
// from the upper bound); equality with the level is not enough.
TEST(SuperbasisSelection, EligibilityByBoundAndLevel) {
  struct Case {
    double x, g;
    bool taken;
  };
  const Case cases[] = {
      {0.0, 2.0, false},  {0.0, -2.0, true},   {10.0, -2.0, false},
      {10.0, 2.0, true},  {5.0, 0.5, false},   // equal to the level
      {5.0, -0.6, true},  {1e-10, 2.0, false}, // within ColAcc of the bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.g);
    SbModel s(2, 3);
    s.t().Opt_Phase = 0;  // one superbasic at most
    s.f().XSol(2) = c.x;
    s.gradients({0.0, c.g, 0.0});
    double level = 0.5;
    superbasis_select(s.t(), level, false);
    EXPECT_EQ(s.m().NumSup, c.taken ? 1 : 0);
    if (c.taken) {
      EXPECT_EQ(s.f().Rgfr(1), 2);
    }
  }
}

// One superbasic only (phase 0, linear, degenerate): the largest eligible
// value, the first of equals.
TEST(SuperbasisSelection, SingleSelectionTakesTheFirstLargest) {
  SbModel s(2, 6);
  s.m().Linear = 1;
  s.f().XSol(3) = 0.0;  // the largest, 9.0, cannot move down
  s.gradients({1.0, -4.0, 9.0, 4.0, -4.0, 0.2});
  double level = 0.0;
  superbasis_select(s.t(), level, false);
  EXPECT_EQ(s.superbasics(), std::vector<int>{2});
  EXPECT_EQ(level, 4.0);
}

TEST(SuperbasisSelection, CutoffAgainstTheBest) {
  for (const bool no_cutoff : {false, true}) {
    SbModel s(2, 16);  // a heap of 4
    s.gradients({0.4, 0.0, -5.0, 0.6, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                 0.0, 0.0, 0.0, 0.0});
    double level = 0.0;
    superbasis_select(s.t(), level, no_cutoff);
    std::vector<int> got = s.superbasics();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, no_cutoff ? std::vector<int>({1, 3, 4})
                             : std::vector<int>({3, 4}))
        << no_cutoff;
  }
}

// A column in the drop list is never selected, however large; the list
// holds each column once and clear_dropvar empties it.
TEST(SuperbasisSelection, DropListExcludesAndClears) {
  SbModel s(2, 4);
  s.gradients({1.0, -8.0, 2.0, 0.0});
  markindropvar(s.t(), 2);
  markindropvar(s.t(), 2);
  markindropvar(s.t(), 4);
  EXPECT_EQ(s.m().NumDrop, 2);
  EXPECT_EQ(s.f().DropList(1), 2);
  EXPECT_EQ(s.f().DropList(2), 4);
  double level = 0.0;
  superbasis_select(s.t(), level, true);
  std::vector<int> got = s.superbasics();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  clear_dropvar(s.t());
  EXPECT_EQ(s.m().NumDrop, 0);
  for (int j = 1; j <= s.m().TotCol; ++j) EXPECT_EQ(s.f().DropVar(j), 0) << j;
}

// In the quasi-Newton mode with a factor the new superbasics get the
// direction -g / NewDia2 and empty factor columns beyond ESize_Rhes; the
// storage grows first when they do not fit.
TEST(SuperbasisSelection, AppendWithTheImplicitDiagonal) {
  SbModel s(2, 8);
  s.m().Src_Mode = 4;
  s.m().SQP_Mtd = 2;
  s.m().NewDia2 = 4.0;
  s.m().Rhes_Cap = 2;
  s.m().NumSup = 2;
  s.m().ESize_Rhes = 2;
  s.f().Rhes(1) = 3.0;
  s.f().Rhes(3) = 5.0;
  s.m().MaxDir = 0.25;
  s.m().MaxRgra = 1.0;
  s.m().Slope = -0.25;
  s.gradients({1.0, 0.0, 0.0, -8.0, 0.0, 2.0, 0.0, 0.0});
  double level = 0.0;
  superbasis_select(s.t(), level, true);
  EXPECT_EQ(s.superbasics(), (std::vector<int>{1, 2, 4, 6}));
  EXPECT_EQ(s.f().Dir(3), 2.0);
  EXPECT_EQ(s.f().Dir(4), -0.5);
  EXPECT_EQ(s.m().MaxDir, 2.0);
  EXPECT_EQ(s.m().MaxRgra, 8.0);
  EXPECT_EQ(s.m().Slope, -0.25 - 16.0 - 1.0);
  EXPECT_EQ(s.m().NewDia2, 4.0);
  EXPECT_EQ(s.m().ESize_Rhes, 2);
  EXPECT_GE(s.m().Rhes_Cap, 4);
  EXPECT_EQ(s.f().Rhes(1), 3.0);  // the factor itself is kept
  EXPECT_EQ(s.f().Rhes(3), 5.0);
  for (int p = 4; p <= 10; ++p) EXPECT_EQ(s.f().Rhes(p), 0.0) << p;
  EXPECT_EQ(s.m().Same_Subspace, 0);
}

TEST(SuperbasisSelection, LimitAndStorageFailure) {
  // More superbasics than the limit of the estimate: conjugate gradients.
  SbModel a(2, 6);
  a.m().Src_Mode = 5;
  a.m().SQP_Mtd = 2;
  a.m().Lim_SuperInt = 1;
  a.gradients({1.0, 2.0, 3.0, 0.0, 0.0, 0.0});
  double level = 0.0;
  superbasis_select(a.t(), level, true);
  EXPECT_EQ(a.m().SQP_Mtd, 3);
  EXPECT_EQ(a.m().NumSup, 3);

  // No storage for the grown factor: nothing is added this time.
  SbModel b(2, 6);
  b.m().Src_Mode = 4;
  b.m().SQP_Mtd = 2;
  b.m().Rhes_Cap = 1;
  deallocate_rvec(b.t(), tim::Rhes, true);
  allocate_rvec(b.t(), tim::Rhes, 1);
  b.t().HeapLimit = b.t().CurBytes + 8;
  b.gradients({1.0, 2.0, 3.0, 0.0, 0.0, 0.0});
  level = 0.0;
  superbasis_select(b.t(), level, true);
  b.t().HeapLimit = INT64_MAX;
  EXPECT_EQ(b.m().NumSup, 0);
  EXPECT_EQ(b.m().Lim_SuperInt, 1);
  EXPECT_EQ(b.t().StopLevel, 0);
}

namespace {

// The state superbasis_add reads, set for one decision.
struct AddCase {
  const char* name;
  int numsup;
  double maxrgra, maxrgra_old, rgra_lim;
  int phase_sb_reset;
  bool degenerate;
  int onedim_bad;
  // expected
  int numsup_after;
  double rgra_lim_after, rgra_lim_save_after;
};

}  // namespace

// The four decisions. The model: superbasics 1..numsup with reduced
// gradient maxrgra; nonbasics 7 (|g| 0.3) and 8 (|g| 0.025) may move, and
// the cutoff 0.1 * 0.3 rejects 8 unless the decision turns it off.
TEST(SuperbasisAdd, DecisionsAndTheLevel) {
  const double s1 = 0.1, s2 = 0.99, stol = 1e-3;
  const AddCase cases[] = {
      // Reset (empty set): level max(Stol, MaxRgra) * 0.1 = 1e-4.
      {"empty", 0, 0.0, 0.0, 0.0, 2, false, 0, 1, 0.3 * s2, 0.3 * s2},
      // Reset (phase changed).
      {"phase", 2, 0.2, 0.2, 0.1, 1, false, 0, 3, 0.3 * s2, 0.3 * s2},
      // Reset (MaxRgra fell to a tenth).
      {"drop", 2, 0.02, 0.2, 0.1, 2, false, 0, 3, 0.3 * s2, 0.3 * s2},
      // Skipped: the level is not above MaxRgra (equal).
      {"equal", 2, 0.2, 0.2, 0.2, 2, false, 0, 2, 0.2, 0.0},
      // Skipped: degenerate and not optimal in the phase of the last reset,
      // whatever the count of bad line searches says.
      {"degen", 2, 0.2, 0.2, 0.5, 2, true, 9, 2, 0.5, 0.0},
      // Optimality: too many bad line searches: level Stol_Opt, no cutoff.
      {"optim", 2, 0.2, 0.2, 0.1, 2, false, 4, 4, 0.3 * s2, 0.3 * s2},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    SbModel s(2, 8);
    s.t().RTSFC1 = s1;
    s.m().Stol_Opt = stol;
    s.m().NumSup = c.numsup;
    for (int k = 1; k <= 6; ++k) s.f().Rgra(k) = 0.0;
    for (int k = 1; k <= c.numsup; ++k) s.f().Rgra(k) = -c.maxrgra;
    s.f().Rgra(7) = 0.3;
    s.f().Rgra(8) = -0.025;
    s.m().Utol_OptFea = stol;  // the optimality test's phase-2 tolerance
    s.m().Object_Size = 1.0;
    s.m().MaxRgra = c.maxrgra;
    s.m().MaxRgra_Old = c.maxrgra_old;
    s.m().Rgra_Lim = c.rgra_lim;
    s.m().Rgra_Lim_Save = 0.0;
    s.t().Phase_SB_Reset = c.phase_sb_reset;
    s.m().Degenerate = c.degenerate;
    s.m().Cnt_OneDim_Bad = c.onedim_bad;
    superbasis_add(s.t());
    EXPECT_EQ(s.m().NumSup, c.numsup_after);
    EXPECT_DOUBLE_EQ(s.m().Rgra_Lim, c.rgra_lim_after);
    EXPECT_DOUBLE_EQ(s.m().Rgra_Lim_Save, c.rgra_lim_save_after);
    EXPECT_EQ(s.t().Phase_SB_Reset, 2);
  }
}

// A Standard selection lowers the level to 0.99 of itself (not below the
// geometric mean with half the tolerance), selects above it, and then caps
// it by the superbasics' new MaxRgra.
TEST(SuperbasisAdd, StandardSelectionLowersTheLevel) {
  SbModel s(2, 8);
  s.m().Stol_Opt = 1e-3;
  s.m().NumSup = 2;
  s.f().Rgra(1) = s.f().Rgra(2) = 0.2;
  s.m().MaxRgra = 0.2;
  s.m().MaxRgra_Old = 0.2;
  s.t().Phase_SB_Reset = 2;
  s.m().Utol_OptFea = 1e-3;
  s.m().Object_Size = 1.0;
  s.f().Rgra(7) = -0.45;  // below the new level 0.495
  s.f().Rgra(8) = 0.6;    // above it
  s.m().Rgra_Lim = 0.5;
  superbasis_add(s.t());
  const double lim = std::max(0.99 * 0.5, std::sqrt(0.5 * 1e-3 * 0.5));
  EXPECT_EQ(s.superbasics(), (std::vector<int>{1, 2, 8}));
  EXPECT_DOUBLE_EQ(s.m().Rgra_Lim_Save, 0.5);
  EXPECT_DOUBLE_EQ(s.m().Rgra_Lim, std::min(lim, std::max(0.99 * 0.6, 0.5 * lim)));
}

// Every nonbasic is superbasic: nothing to select, but a reset still sets
// the level and the phase.
TEST(SuperbasisAdd, AllSuperbasic) {
  SbModel s(2, 3);
  s.m().NumSup = 3;
  for (int k = 1; k <= 3; ++k) s.f().Rgra(k) = 0.5;
  s.m().MaxRgra = s.m().MaxRgra_Old = 0.5;
  s.m().Stol_Opt = 1e-3;
  s.t().Phase_SB_Reset = 1;
  superbasis_add(s.t());
  EXPECT_EQ(s.m().NumSup, 3);
  EXPECT_DOUBLE_EQ(s.m().Rgra_Lim, 0.5 * 0.99);
  EXPECT_EQ(s.t().Phase_SB_Reset, 2);
}

// Good progress of the special line search earns back one slow iteration;
// after a failed line search the point has not moved, and a fall of the
// reduced gradient earns nothing.
TEST(SuperbasisAdd, GoodProgressLowersTheSlowCount) {
  struct Case {
    bool lsonds, tighten, accepted;
    double maxrgra;
    int after;
  };
  for (const Case c :
       {Case{true, false, true, 0.16, 4}, Case{true, false, true, 0.17, 5},
        Case{false, false, true, 0.16, 5}, Case{true, true, true, 0.16, 5},
        Case{true, false, false, 0.16, 5}}) {
    SbModel s(2, 4);
    s.t().LSONDS = c.lsonds;
    s.m().In_Tighten = c.tighten;
    s.m().OneDim_OK = c.accepted;
    s.m().NumSup = 1;
    s.f().Rgra(1) = c.maxrgra;
    s.m().MaxRgra = c.maxrgra;
    s.m().MaxRgra_Old = 0.2;
    s.m().Rgra_Lim = 1.0;
    s.t().Phase_SB_Reset = 2;
    s.m().Cnt_SlowPrg = 5;
    s.t().LFNICR = 100;
    superbasis_add(s.t());
    EXPECT_EQ(s.m().Cnt_SlowPrg, c.after)
        << c.maxrgra << c.lsonds << c.tighten << c.accepted;
  }
}
