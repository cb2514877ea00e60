// Derived bounds: acceptance, re-filing of the column's rows, use stamps,
// derivation cycles, the replay order and the diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "intusr/actions.h"
#include "presolve_fixture.h"
#include "writeoutput/postsolve.h"

namespace presolvetest {
namespace {

using namespace talvex;  // the class names

constexpr double kEps = 1.4901161193847656e-8;  // 2^-26

class DerivedBoundsFixture : public PresolveFixture {
 protected:
  // The fixture's model plus the vectors the derived bounds use, at the
  // values the presolve entry gives them.
  void begin(const UserModel& u, bool linear, std::vector<int32_t> rowt = {}) {
    start(u, linear, 0, rowt);
    Talvex_Model_Info& t = tmi();
    const int32_t m = u.m;
    allocate_int(t, tpi::LastUsed, m);
    allocate_int(t, tpi::PrevUsed, m);
    allocate_int(t, tpi::MinInf, m);
    allocate_int(t, tpi::MaxInf, m);
    allocate_rvec(t, tpi::MinSlck, m);
    allocate_rvec(t, tpi::MaxSlck, m);
    allocate_log(t, tpi::Recursive, m);
    allocate_int(t, tpi::DrvBndRowOrder, m);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t r = 1; r <= m; ++r) {
      p().LastUsed(r) = p().PrevUsed(r) = 0;
      p().MinInf(r) = p().MaxInf(r) = 0;
      p().MinSlck(r) = p().MaxSlck(r) = t.RTMAXV;
    }
    tpi().NumPreRow = tpi().NumPostTria = tpi().NumPenRow = 0;
    ps().UseCounter = 1;
    ps().LargeBoundChange = 0.25;
  }
  Talvex_Preproc_Info_F& p() { return tpi_f(); }
  // Offer a bound through testnewmin or testnewmax; true when accepted.
  bool offer(bool upper, int32_t row, int32_t col, double& b, bool strong,
             double ref = 0.0, bool exact = false) {
    bool changed = false;
    if (upper) {
      ps().testnewmax(row, col, b, strong, ref, changed, exact);
    } else {
      ps().testnewmin(row, col, b, strong, ref, changed, exact);
    }
    return changed;
  }
};

// Two linear rows over columns 1 and 2 (row 1: columns 1, 2; row 2:
// column 2 only), column 1 with user bounds [-1e15, 1e15].
UserModel pair_model() {
  return columns(2, {{{1, kLinear, 1.0}}, {{1, kLinear, 1.0}, {2, kLinear, 1.0}}});
}

// ---- acceptance

struct AcceptCase {
  const char* name;
  bool upper;
  double dmin, dmax, xusr;
  double candidate;
  bool strong, exact;
  double ref;
  bool accepted;
  double bound;  // DMin (or DMax) afterwards
  double moved;  // the candidate as the caller sees it afterwards
  double x;      // Xusr afterwards
  int syserr;
};

class Acceptance : public DerivedBoundsFixture,
                   public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(Acceptance, ToleranceSnapStorageAndCurrentValue) {
  const AcceptCase& c = GetParam();
  begin(pair_model(), true);
  p().DMin(1) = c.dmin;
  p().DMax(1) = c.dmax;
  p().DMinFrom(1) = p().DMaxFrom(1) = 2;  // an earlier producer
  tum_f().Xusr(1) = c.xusr;
  double b = c.candidate;
  const bool accepted = offer(c.upper, 1, 1, b, c.strong, c.ref, c.exact);
  if (c.syserr != 0) {
    EXPECT_TRUE(syserr(c.syserr));
    EXPECT_TRUE(has_line(c.upper ? " TestNewMax in col           1  NewMax="
                                   "    4.999000000000000      is smaller "
                                   "than DMin=    5.000000000000000"
                                 : " TestNewMin in col           1  NewMin="
                                   "    5.001000000000000      is larger "
                                   "than Dmax=    5.000000000000000"));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(p().DMin(1), c.dmin);
    EXPECT_EQ(p().DMax(1), c.dmax);
    return;
  }
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(c.upper ? p().DMax(1) : p().DMin(1), c.bound);
  EXPECT_EQ(b, c.moved);
  EXPECT_EQ(tum_f().Xusr(1), c.x);
  const int32_t from = c.upper ? p().DMaxFrom(1) : p().DMinFrom(1);
  const int32_t str = c.upper ? p().StrMax(1) : p().StrMin(1);
  if (accepted && c.strong) {
    EXPECT_EQ(from, 1);
    EXPECT_EQ(str, 1);
    EXPECT_EQ(p().LastUsed(1), 2);  // the first stamp handed out
  } else {
    EXPECT_EQ(from, 2);
    EXPECT_EQ(p().LastUsed(1), 0);
    if (accepted) {
      EXPECT_EQ(str, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Acceptance,
    ::testing::Values(
        AcceptCase{"StrongAtMarginRejectedButPullsValue", false, 0, 10, -1,
                   kEps, true, false, 0, false, 0, kEps, kEps, 0},
        AcceptCase{"StrongAboveMarginAccepted", false, 0, 10, 0, 1.01 * kEps,
                   true, false, 0, true, 1.01 * kEps, 1.01 * kEps,
                   1.01 * kEps, 0},
        AcceptCase{"StrongMarginScalesWithBound", false, 100, 200, 150,
                   100 + 100 * kEps, true, false, 0, false, 100,
                   100 + 100 * kEps, 150, 0},
        AcceptCase{"WeakNeedsTenTimesTheMargin", false, 0, 10, 0, 5 * kEps,
                   false, false, 0, false, 0, 5 * kEps, 5 * kEps, 0},
        AcceptCase{"WeakIsStoredLoosenedValueIsNot", false, 0, 20, 0, 10,
                   false, false, 0, true, 10 - kEps * 10, 10, 10, 0},
        AcceptCase{"ExactAcceptsAnyIncrease", false, 1, 2, 1.5, 1 + 1e-12,
                   true, true, 0, true, 1 + 1e-12, 1 + 1e-12, 1.5, 0},
        AcceptCase{"RefSizeWidensTheMargin", false, 0, 10, 0, 1e-6, true,
                   false, 1e3, false, 0, 1e-6, 1e-6, 0},
        AcceptCase{"CandidateJustAboveDMaxSnapsAndFixes", false, 0, 5, 0,
                   5 + 1e-9, true, false, 0, true, 5, 5, 5, 0},
        AcceptCase{"CandidateWellAboveDMaxIsFatal", false, 0, 5, 0, 5 + 1e-3,
                   true, false, 0, false, 0, 0, 0, 10100},
        AcceptCase{"UpperStrongAccepted", true, -kInf, kInf, 3, 2, true,
                   false, 0, true, 2, 2, 2, 0},
        AcceptCase{"UpperWeakIsStoredLoosened", true, -kInf, 20, 12, 10,
                   false, false, 0, true, 10 + kEps * 10, 10, 10, 0},
        AcceptCase{"UpperJustBelowDMinSnaps", true, 5, 10, 7, 5 - 1e-9, true,
                   false, 0, true, 5, 5, 5, 0},
        AcceptCase{"UpperWellBelowDMinIsFatal", true, 5, 10, 7, 5 - 1e-3,
                   true, false, 0, false, 0, 0, 0, 10101}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- re-filing of the column's rows

struct RefileCase {
  const char* name;
  bool upper;
  int32_t change;  // 0 infinite, 1 large, 2 small
  int32_t klass;   // class of row 1 before
  int32_t type;    // type of the element of column 1 in row 1
  int32_t expect_class;
  int32_t expect_type;
  int syserr;
};

class Refiling : public DerivedBoundsFixture,
                 public ::testing::WithParamInterface<RefileCase> {};

// Old bound and candidate of each change case: -RTMAXV -> -1e14 is
// infinite; 1 -> 1.4 large and 1 -> 1.2 small at LargeBoundChange 0.25
// (mirrored for upper bounds).
void change_bounds(bool upper, int32_t change, double& old, double& cand) {
  const double olds[3] = {-1e15, 1.0, 1.0}, cands[3] = {-1e14, 1.4, 1.2};
  old = upper ? -olds[change] : olds[change];
  cand = upper ? -cands[change] : cands[change];
}

TEST_P(Refiling, RowMovesByClassCaseAndPostFlag) {
  const RefileCase& c = GetParam();
  begin(columns(2, {{{1, c.type, 2.0}}, {{1, kLinear, 1.0}, {2, kLinear, 1.0}}}),
        false);
  ps().reclass(1, c.klass);
  double old = 0, cand = 0;
  change_bounds(c.upper, c.change, old, cand);
  (c.upper ? p().DMax(1) : p().DMin(1)) = old;
  const bool accepted = offer(c.upper, 2, 1, cand, true);
  if (c.syserr != 0) {
    EXPECT_TRUE(syserr(c.syserr));
    const std::string name = c.klass == kRC0 ? "RC0" : classname[c.klass - 1];
    EXPECT_TRUE(has_line(std::string(c.upper ? " Error in TestNewMax in row"
                                             : " Error in TestNewMin in row") +
                         "           1  with Class=" +
                         name.substr(0, name.find(' '))));
    EXPECT_EQ(c.upper ? p().DMax(1) : p().DMin(1), old);  // not stored
    return;
  }
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(cls(1), c.expect_class);
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(1)), c.expect_type);
  if (c.expect_class != kRRemoved) expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refiling,
    ::testing::Values(
        RefileCase{"TestedOneNlSmallWaits", false, 2, kRC1NlTe, kNonLin,
                   kRC1NlSc, kNonLin, 0},
        RefileCase{"TestedOneNlLargeRetests", false, 1, kRC1NlTe, kNonLin,
                   kRC1Uk, kNonLin, 0},
        RefileCase{"OneNlSmallStays", false, 2, kRC1Nl, kNonLin, kRC1Nl,
                   kNonLin, 0},
        RefileCase{"OneNlInfiniteRetests", true, 0, kRC1Nl, kNonLin, kRC1Uk,
                   kNonLin, 0},
        RefileCase{"BadNonlinearAlwaysRetests", false, 2, kRC1NlBad, kNonLin,
                   kRC1Uk, kNonLin, 0},
        RefileCase{"BadLinearAlwaysRetests", true, 2, kRC1LnBad, kLinear,
                   kRC1Ln, kLinear, 0},
        RefileCase{"TestedTwoEqualityRetests", false, 2, kRC2LnEqT, kLinear,
                   kRC2LnEqU, kLinear, 0},
        RefileCase{"TestedTwoMonotoneRetests", false, 0, kRC2LnMoT, kLinear,
                   kRC2LnMoU, kLinear, 0},
        RefileCase{"BlockedPostImpliedFreeSmall", false, 2, kRCLPostB,
                   kImpFre, kRCnLnUt, kLinear, 0},
        RefileCase{"BlockedPostLinearLargeAwaitsLimits", false, 1, kRCLPostB,
                   kLinear, kRCLPostN, kLinear, 0},
        RefileCase{"BlockedPostLinearSmallStays", true, 2, kRCLPostB, kLinear,
                   kRCLPostB, kLinear, 0},
        RefileCase{"PenaltyTypeIsPostOnlyWhenInfinite", false, 0, kRCLPostB,
                   kPosPen, kRCnLnUt, kLinear, 0},
        RefileCase{"PenaltyTypeIsNotPostWhenLarge", false, 1, kRCLPostB,
                   kPosPen, kRCLPostN, kPosPen, 0},
        RefileCase{"UntestedPostWithoutFlagStays", false, 1, kRCLPostU,
                   kLinear, kRCLPostU, kLinear, 0},
        RefileCase{"MonotonePostNimpFrBecomesConst", true, 2, kRCMPostB,
                   kNimpFr, kRCnMoUt, kConst, 0},
        RefileCase{"NonlinearPostNotFreeStays", false, 0, kRCNPostU, kNonLin,
                   kRCNPostU, kNonLin, 0},
        RefileCase{"NonlinearPostFreeToUnknown", false, 0, kRCNPostB, kNimpFr,
                   kRCnUk, kConst, 0},
        RefileCase{"TestedMonotoneSmallWaits", false, 2, kRCnMoTe, kLinear,
                   kRCnMoSc, kLinear, 0},
        RefileCase{"WaitingMonotoneSmallStays", false, 2, kRCnMoSc, kLinear,
                   kRCnMoSc, kLinear, 0},
        RefileCase{"ProbedStageFourSmallWaits", false, 2, kRCnNlT4, kNonLin,
                   kRCnNlSc, kNonLin, 0},
        RefileCase{"ProbedStageTwoLargeRetests", true, 1, kRCnNlT2, kNonLin,
                   kRCnNlUt, kNonLin, 0},
        RefileCase{"KeepRowStaysParked", false, 0, kKeep, kLinear, kKeep,
                   kLinear, 0},
        RefileCase{"KeepRowStaysParkedLarge", false, 1, kKeep, kLinear, kKeep,
                   kLinear, 0},
        RefileCase{"RemovedRowStays", false, 0, kRRemoved, kImpFre,
                   kRRemoved, kLinear, 0},
        RefileCase{"EmptyRowLowerInfinite", false, 0, kRC0, kLinear, 0, 0,
                   7653},
        RefileCase{"DefinedRowLowerLarge", false, 1, kRCDefU, kLinear, 0, 0,
                   7654},
        RefileCase{"DefinedRowUpperInfinite", true, 0, kRCDefT, kLinear, 0, 0,
                   7651},
        RefileCase{"EmptyRowUpperSmall", true, 2, kRC0, kLinear, 0, 0, 7652}),
    [](const auto& info) { return std::string(info.param.name); });

// The count rule (infinite change) and the slack rule (finite change) of
// the tested linear rows.
struct LimitRuleCase {
  const char* name;
  bool upper;
  int32_t change;
  double coef;
  int32_t klass;
  int32_t min_inf, max_inf;
  double min_slck, max_slck;
  int32_t expect_min_inf, expect_max_inf;
  double expect_min_slck, expect_max_slck;
  int32_t expect_class;
};

class LimitRules : public DerivedBoundsFixture,
                   public ::testing::WithParamInterface<LimitRuleCase> {};

TEST_P(LimitRules, CountsAndSlacksOfTestedLinearRows) {
  const LimitRuleCase& c = GetParam();
  begin(columns(2, {{{1, kLinear, c.coef}}, {{1, kLinear, 1.0}, {2, kLinear, 1.0}}}),
        true);
  ps().reclass(1, c.klass);
  p().MinInf(1) = c.min_inf;
  p().MaxInf(1) = c.max_inf;
  p().MinSlck(1) = c.min_slck;
  p().MaxSlck(1) = c.max_slck;
  double old = 0, cand = 0;
  change_bounds(c.upper, c.change, old, cand);
  (c.upper ? p().DMax(1) : p().DMin(1)) = old;
  EXPECT_TRUE(offer(c.upper, 2, 1, cand, true));
  EXPECT_EQ(p().MinInf(1), c.expect_min_inf);
  EXPECT_EQ(p().MaxInf(1), c.expect_max_inf);
  // The slack moves by |coef * change| with change 0.4 or 0.2.
  EXPECT_NEAR(p().MinSlck(1), c.expect_min_slck, 1e-12);
  EXPECT_NEAR(p().MaxSlck(1), c.expect_max_slck, 1e-12);
  EXPECT_EQ(cls(1), c.expect_class);
  EXPECT_TRUE(no_syserr());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LimitRules,
    ::testing::Values(
        // -RTMAXV -> -1e14 counts as infinite, not large.
        LimitRuleCase{"PositiveLowerInfiniteLowersMinInf", false, 0, 2.0,
                      kRCnLnTe, 2, 3, 1, 1, 1, 3, 1, 1, kRCnLnUt},
        LimitRuleCase{"CountAboveOneKeepsTheRow", false, 0, 2.0, kRCnLnTe, 3,
                      0, 1, 1, 2, 0, 1, 1, kRCnLnTe},
        LimitRuleCase{"NegativeLowerInfiniteLowersMaxInf", false, 0, -2.0,
                      kRCnLnTe, 3, 2, 1, 1, 3, 1, 1, 1, kRCnLnUt},
        LimitRuleCase{"PositiveUpperInfiniteLowersMaxInf", true, 0, 2.0,
                      kRCnLnSc, 3, 2, 1, 1, 3, 1, 1, 1, kRCnLnUt},
        LimitRuleCase{"SmallChangeUsesUpSlack", false, 2, 2.0, kRCnLnTe, 0, 0,
                      1.0, 1.0, 0, 0, 0.6, 1.0, kRCnLnTe},
        LimitRuleCase{"SlackUsedUpRetests", false, 2, 2.0, kRCnLnTe, 0, 0,
                      0.3, 1.0, 0, 0, -0.1, 1.0, kRCnLnUt},
        LimitRuleCase{"InfiniteSideIgnoresSlack", false, 1, 2.0, kRCnLnTe, 1,
                      0, 0.3, 1.0, 1, 0, 0.3, 1.0, kRCnLnTe},
        LimitRuleCase{"NegativeLowerLargeUsesMaxSlack", false, 1, -2.0,
                      kRCnLnSc, 0, 0, 1.0, 1.0, 0, 0, 1.0, 0.2, kRCnLnSc},
        LimitRuleCase{"NegativeUpperSmallUsesMinSlack", true, 2, -2.0,
                      kRCnLnTe, 0, 0, 0.3, 1.0, 0, 0, -0.1, 1.0, kRCnLnUt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- use stamps

TEST_F(DerivedBoundsFixture, StampsLinkToTheNewestProducerFirstMetOnTies) {
  // Rows 1..4 over columns 1..3; row 4 holds all three columns (its list
  // runs from column 3 down to column 1).
  begin(columns(4, {{{1, kLinear, 1.0}, {4, kLinear, 1.0}},
                    {{2, kLinear, 1.0}, {4, kLinear, 1.0}},
                    {{3, kLinear, 1.0}, {4, kLinear, 1.0}}}),
        true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));
  EXPECT_EQ(p().LastUsed(1), 2);
  EXPECT_EQ(ps().UseCounter, 2);
  // The same row again right away: no new stamp.
  b = 2.0;
  ASSERT_TRUE(offer(true, 1, 1, b, false));  // weak: no stamp either
  b = 1.5;
  ASSERT_TRUE(offer(false, 1, 1, b, true));
  EXPECT_EQ(p().LastUsed(1), 2);
  EXPECT_EQ(ps().UseCounter, 2);

  // Equal stamps on columns 3 and 1: column 3 comes first in row 4's list,
  // and on column 2 DMinFrom is met before DMaxFrom.
  p().LastUsed(2) = p().LastUsed(3) = 9;
  p().LastUsed(1) = 9;
  p().DMaxFrom(3) = 3;
  p().DMinFrom(2) = 2;
  p().DMaxFrom(2) = 1;
  ps().UseCounter = 9;
  ps().testlastused(4);
  EXPECT_EQ(p().PrevUsed(4), 3);
  EXPECT_EQ(p().LastUsed(4), 10);
  p().DMaxFrom(3) = 0;
  ps().testlastused(4);  // holds the newest stamp: nothing changes
  EXPECT_EQ(p().PrevUsed(4), 3);
  ps().UseCounter = 11;
  ps().testlastused(4);
  EXPECT_EQ(p().PrevUsed(4), 2);
  // The row itself and rows never stamped are never chosen.
  p().DMinFrom(2) = 4;
  p().DMaxFrom(2) = 0;
  p().DMinFrom(1) = 3;
  p().LastUsed(3) = 0;
  p().DMinFrom(3) = 1;  // stamp 9: the only candidate
  ps().UseCounter = 13;
  ps().testlastused(4);
  EXPECT_EQ(p().PrevUsed(4), 1);
  EXPECT_EQ(p().LastUsed(4), 14);
}

// ---- derivation cycles

struct CycleCase {
  const char* name;
  std::vector<int32_t> prev;   // PrevUsed of rows 1..4
  std::vector<int32_t> keep;   // rows parked before
  bool in_cycle;               // incycle(1)
  std::vector<int32_t> parked; // rows in Keep after skipincycle(1)
};

class Cycles : public DerivedBoundsFixture,
               public ::testing::WithParamInterface<CycleCase> {};

TEST_P(Cycles, ChainDecidesAndSkipParksItsRows) {
  const CycleCase& c = GetParam();
  begin(columns(4, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                    {{3, kLinear, 1.0}, {4, kLinear, 1.0}}}),
        true);
  for (int32_t r = 1; r <= 4; ++r) p().PrevUsed(r) = c.prev[r - 1];
  for (int32_t r : c.keep) ps().reclass(r, kKeep);
  EXPECT_EQ(ps().incycle(1), c.in_cycle);
  if (!c.in_cycle) return;
  ps().skipincycle(1);
  std::vector<int32_t> parked;
  for (int32_t r = 1; r <= 4; ++r)
    if (cls(r) == kKeep) parked.push_back(r);
  EXPECT_EQ(parked, c.parked);
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cycles,
    ::testing::Values(
        CycleCase{"ChainEndsAtZero", {2, 0, 0, 0}, {}, false, {}},
        CycleCase{"ChainReturnsToTheRow", {2, 1, 0, 0}, {}, true, {1, 2}},
        CycleCase{"LongerChainReturns", {3, 0, 4, 1}, {}, true, {1, 3, 4}},
        CycleCase{"ChainReachesKeep", {2, 3, 0, 0}, {3}, true, {1, 2, 3}},
        CycleCase{"DirectKeepLink", {2, 0, 0, 0}, {2}, true, {1, 2}},
        CycleCase{"CycleElsewhereHitsStepLimit", {2, 3, 2, 0}, {}, false,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DerivedBoundsFixture, NoRowsMeansNoCycleAndAnEmptyOrder) {
  begin(columns(1, {{{1, kLinear, 1.0}}}), true);
  p().PrevUsed(1) = 1;
  tmi().TUM->NumCon = 0;
  EXPECT_FALSE(ps().incycle(1));
  ps().cleardrvcycles();
  EXPECT_EQ(tpi().NumRowOrder, 0);
  tmi().TUM->NumCon = 1;
  EXPECT_TRUE(no_syserr());
}

TEST_F(DerivedBoundsFixture, HeapAdjustTakesTheLeftChildOnEqualKeys) {
  begin(columns(3, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}, {3, kLinear, 1.0}}}),
        true);
  p().LastUsed(1) = 1;
  p().LastUsed(2) = p().LastUsed(3) = 5;
  p().DrvBndRowOrder(1) = 1;
  p().DrvBndRowOrder(2) = 2;
  p().DrvBndRowOrder(3) = 3;
  ps().heapadjust(1, 3);
  EXPECT_EQ(p().DrvBndRowOrder(1), 2);
  EXPECT_EQ(p().DrvBndRowOrder(2), 1);
  EXPECT_EQ(p().DrvBndRowOrder(3), 3);
}

// ---- the replay order

class ClearCycles : public DerivedBoundsFixture {
 protected:
  std::vector<int32_t> order() {
    std::vector<int32_t> rows;
    for (int32_t k = 1; k <= tpi().NumRowOrder; ++k)
      rows.push_back(p().DrvBndRowOrder(k));
    return rows;
  }
};

TEST_F(ClearCycles, MutuallyDependentRowsLoseTheirBoundsOthersAreSorted) {
  // Rows 1 and 2 share columns 1 and 2 and bound one each from the other's
  // bound; row 3 (column 3) never produced a bound; row 5 bounds column 5;
  // row 4 (columns 3, 4, 5) then bounds column 4, relying on row 5 and on
  // its own earlier bound.
  UserModel u = columns(5, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                            {{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                            {{3, kLinear, 1.0}, {4, kLinear, 1.0}},
                            {{4, kLinear, 1.0}},
                            {{4, kLinear, 1.0}, {5, kLinear, 1.0}}});
  u.xmin[0] = 0.0;  // column 1 has a finite user bound, column 2 none
  begin(u, true);
  auto derive = [&](int32_t row, int32_t col, double b, bool upper) {
    ASSERT_TRUE(offer(upper, row, col, b, true));
  };
  derive(1, 1, 1.0, false);  // stamp 2
  derive(2, 2, 3.0, true);   // stamp 3, relies on row 1
  derive(1, 1, 2.0, false);  // stamp 4, relies on row 2: a cycle
  derive(5, 5, 7.0, true);   // stamp 5
  derive(4, 4, 1.0, false);  // stamp 6, relies on row 5
  derive(4, 4, 1.5, false);  // stamp 6 kept
  EXPECT_EQ(p().PrevUsed(1), 2);
  EXPECT_EQ(p().PrevUsed(2), 1);
  EXPECT_EQ(p().PrevUsed(4), 5);
  EXPECT_EQ(p().LastUsed(4), 6);
  EXPECT_TRUE(ps().incycle(1));
  EXPECT_FALSE(ps().incycle(4));
  // Implied-free elements of column 1 (row 1) and column 2 (row 2).
  tum_f().Jact(tum_f().Stcl(1)) = kImpFre;
  tum_f().Jact(tum_f().Stcl(2) + 1) = kImpFre;
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  // Row 3 has stamp 0 and sorts to the front; rows 1 and 2 are left out.
  EXPECT_EQ(order(), (std::vector<int32_t>{3, 5, 4}));
  EXPECT_EQ(p().DMinFrom(1), 0);
  EXPECT_EQ(p().DMin(1), 0.0);
  EXPECT_EQ(p().DMaxFrom(2), 0);
  EXPECT_EQ(p().DMax(2), 1e15);
  EXPECT_EQ(p().DMinFrom(4), 4);
  EXPECT_EQ(p().DMin(4), 1.5);
  EXPECT_EQ(p().DMaxFrom(5), 5);
  EXPECT_EQ(p().DMax(5), 7.0);
  // Column 1 has a finite bound again: its implied-free element is linear
  // once more; column 2 is free again and its element keeps its type.
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(1)), kLinear);
  EXPECT_EQ(tum_f().Jact(tum_f().Stcl(2) + 1), kImpFre);
}

TEST_F(ClearCycles, SortedOrderHasIncreasingStamps) {
  UserModel u = columns(7, {{{1, kLinear, 1.0}}, {{2, kLinear, 1.0}},
                            {{3, kLinear, 1.0}}, {{4, kLinear, 1.0}},
                            {{5, kLinear, 1.0}}, {{6, kLinear, 1.0}},
                            {{7, kLinear, 1.0}}});
  begin(u, true);
  const int32_t stamps[7] = {7, 0, 3, 9, 0, 2, 3};
  for (int32_t r = 1; r <= 7; ++r) p().LastUsed(r) = stamps[r - 1];
  ps().cleardrvcycles();
  const std::vector<int32_t> o = order();
  ASSERT_EQ(o.size(), 7u);
  std::vector<int32_t> seen(8, 0);
  for (size_t k = 0; k < o.size(); ++k) {
    seen[o[k]] += 1;
    if (k > 0) {
      EXPECT_LE(p().LastUsed(o[k - 1]), p().LastUsed(o[k]));
    }
  }
  for (int32_t r = 1; r <= 7; ++r) EXPECT_EQ(seen[r], 1) << "row " << r;
}

// The replay order built from the producing links matches the passes over
// the rows in order (a row marked once every producer of a bound on its
// columns is, producers marked earlier in the same pass included), on
// random links with cycles, pre-triangular rows and rows numbered against
// the direction of derivation.
TEST_F(ClearCycles, ReplayOrderIsThatOfThePassesOverTheRows) {
  struct Link {
    int32_t col, row;
    bool upper;
  };
  uint32_t seed = 12345;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % n);
  };
  for (int32_t trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int32_t m = 3 + rnd(30), n = m;
    // Column c lies in rows c and c + 1 (and in a random row): a chain.
    std::vector<std::vector<Elem>> cols(static_cast<size_t>(n));
    for (int32_t c = 1; c <= n; ++c) {
      std::vector<int32_t> rows{c};
      if (c < m) rows.push_back(c + 1);
      const int32_t extra = 1 + rnd(static_cast<uint32_t>(m));
      if (std::find(rows.begin(), rows.end(), extra) == rows.end())
        rows.push_back(extra);
      std::sort(rows.begin(), rows.end());
      for (int32_t r : rows) cols[c - 1].push_back({r, kLinear, 1.0});
    }
    begin(columns(m, cols), true);
    // Producers: mostly the chain numbered backwards (row c + 1 bounds
    // column c), some random rows, some none.
    for (int32_t c = 1; c <= n; ++c) {
      for (const bool upper : {false, true}) {
        const int32_t k = rnd(4);
        int32_t s = 0;
        if (k == 1 || k == 2) s = c < m ? c + 1 : c;
        if (k == 3) s = 1 + rnd(static_cast<uint32_t>(m));
        (upper ? p().DMaxFrom(c) : p().DMinFrom(c)) = s;
      }
    }
    std::vector<int32_t> pre(static_cast<size_t>(m + 1), 0);
    for (int32_t r = 1; r <= m; ++r) pre[r] = rnd(8) == 0 ? 1 : 0;

    // The passes, as the rows are visited.
    std::vector<int32_t> marked = pre, expect;
    auto qualifies = [&](int32_t r) {
      const talvex::Talvex_User_Model_F& u = tum_f();
      for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1); ++g) {
        const int32_t c = u.Rcnu(g);
        for (const int32_t s : {p().DMinFrom(c), p().DMaxFrom(c)})
          if (s >= 1 && s != r && marked[s] == 0) return false;
      }
      return true;
    };
    for (int32_t pass = 1; pass <= m; ++pass) {
      bool any = false;
      for (int32_t r = 1; r <= m; ++r) {
        if (marked[r] != 0 || !qualifies(r)) continue;
        marked[r] = 1;
        expect.push_back(r);
        any = true;
      }
      if (!any) break;
    }

    for (int32_t r = 1; r <= m; ++r) p().Recursive(r) = pre[r];
    ASSERT_TRUE(ps().replayorder());
    EXPECT_EQ(order(), expect);
    for (int32_t r = 1; r <= m; ++r)
      EXPECT_EQ(p().Recursive(r) != 0, marked[r] != 0) << "row " << r;
    TearDown();
    SetUp();
  }
}

class NonBindingAmongPostRows : public ClearCycles,
                                public ::testing::WithParamInterface<bool> {};

// Rows 1 and 2 form a cycle over columns 1 and 2. Row 4, a post-triangular
// row recorded first (last position), relies on the cycle but is appended
// from the back of the order. Row 3, a non-binding row recorded after it
// (one position earlier), lies outside the NumPostTria positions: it
// reaches the order through the passes when its bound rests on nothing, and
// not when its row also holds column 2 of the cycle.
TEST_P(NonBindingAmongPostRows, ReachesTheOrderOnlyThroughThePasses) {
  const bool on_cycle = GetParam();
  std::vector<Elem> col2 = {{1, kLinear, 1.0}, {2, kLinear, 1.0}};
  if (on_cycle) col2.push_back({3, kLinear, 1.0});
  begin(columns(4, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}, {4, kLinear, 1.0}},
                    col2,
                    {{3, kLinear, 1.0}},
                    {{4, kLinear, 1.0}}}),
        true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));
  b = 1.0;
  ASSERT_TRUE(offer(false, 2, 2, b, true));
  b = 2.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));  // rows 1 and 2: a cycle
  b = 3.0;
  ASSERT_TRUE(offer(false, 3, 3, b, true));
  b = 4.0;
  ASSERT_TRUE(offer(false, 4, 4, b, true));
  // The row order is the identity: row 4 at the last position, row 3 before.
  tpi().NumPostTria = 1;
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  const std::vector<int32_t> o = order();
  auto placed = [&](int32_t r) {
    return std::find(o.begin(), o.end(), r) != o.end();
  };
  EXPECT_EQ(placed(3), !on_cycle);
  EXPECT_TRUE(placed(4));
  EXPECT_FALSE(placed(1));
  EXPECT_FALSE(placed(2));
  EXPECT_EQ(p().DMinFrom(3), on_cycle ? 0 : 3);
  EXPECT_EQ(p().DMin(3), on_cycle ? -1e15 : 3.0);
  EXPECT_EQ(p().DMinFrom(4), 4);
  for (size_t k = 1; k < o.size(); ++k)
    EXPECT_LE(p().LastUsed(o[k - 1]), p().LastUsed(o[k]));
}

INSTANTIATE_TEST_SUITE_P(Both, NonBindingAmongPostRows, ::testing::Bool());

class BackRowPair : public ClearCycles,
                    public ::testing::WithParamInterface<bool> {};

// Row 2, at the back of the row order, bounds column 1 from below; row 1
// then bounds column 1 from above and column 3 from below, relying on row 2;
// row 2 last bounds column 2, relying on row 1's bound. Row 1 waits on
// row 2 and is not replayable by itself, yet row 2's bound rests on it: it
// enters the order before row 2 and keeps its bounds. When row 1 was used
// again after row 2, it would come after row 2 and stays out.
TEST_P(BackRowPair, RowABackRowReliesOnEntersTheOrderBeforeIt) {
  const bool used_after = GetParam();
  begin(columns(2, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                    {{2, kLinear, 1.0}},
                    {{1, kLinear, 1.0}}}),
        true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 2, 1, b, true));  // stamp 2
  b = 5.0;
  ASSERT_TRUE(offer(true, 1, 1, b, true));  // stamp 3, relies on row 2
  b = 2.0;
  ASSERT_TRUE(offer(false, 1, 3, b, true));
  b = 3.0;
  ASSERT_TRUE(offer(false, 2, 2, b, true));  // stamp 4, relies on row 1
  if (used_after) {
    b = 2.5;
    ASSERT_TRUE(offer(false, 1, 3, b, true));  // stamp 5
  }
  tpi().NumPostTria = 1;
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  EXPECT_EQ(order(), used_after ? std::vector<int32_t>{2}
                                : (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(p().DMaxFrom(1), used_after ? 0 : 1);
  EXPECT_EQ(p().DMax(1), used_after ? 1e15 : 5.0);
  EXPECT_EQ(p().DMinFrom(3), used_after ? 0 : 1);
  EXPECT_EQ(p().DMinFrom(1), 2);
  EXPECT_EQ(p().DMinFrom(2), 2);
}

INSTANTIATE_TEST_SUITE_P(Both, BackRowPair, ::testing::Bool());

TEST_F(ClearCycles, PostEq2IntervalsAreReimposedAndUnknownKindsAreFatal) {
  UserModel u = columns(2, {{{1, kLinear, 1.0}}, {{2, kLinear, 1.0}}});
  u.xmin[0] = 0.0;
  u.xmax[0] = 10.0;
  u.xmin[1] = -5.0;
  u.xmax[1] = 5.0;
  begin(u, true);
  p().DMin(2) = -1.0;  // a derived interval inside the recorded one
  p().DMax(2) = 1.0;
  ps().addpostaction(1);  // PostTria: no data
  ps().addpostaction(kPostEQ2);
  ps().addpostidata(1);
  ps().addpostidata(7);
  ps().addpostddata(-1.0);
  ps().addpostddata(2.0);
  ps().addpostaction(kPostEQ2);
  ps().addpostidata(2);
  ps().addpostidata(7);
  ps().addpostddata(-3.0);
  ps().addpostddata(3.0);
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  EXPECT_EQ(p().DMin(1), 0.0);
  EXPECT_EQ(p().DMax(1), 2.0);
  EXPECT_EQ(p().DMin(2), -1.0);
  EXPECT_EQ(p().DMax(2), 1.0);

  ps().addpostaction(11);
  ps().cleardrvcycles();
  EXPECT_TRUE(has_line(" U2I_Bounds: Posttriangular PostActionType=          11"
                       "  is not recognized."));
  EXPECT_TRUE(syserr(99993));
}

// Row 3, a two-column post equality outside the NumPostTria positions,
// bounds column 1 from above on row 1's lower bound; row 1 then bounds
// column 2 on row 3's bound: both lose their bounds. The interval kept with
// row 3's action restores the upper bound of column 1, which names row 3 as
// its producer, and row 3 enters the order by its stamp (after row 2, which
// holds no column).
TEST_F(ClearCycles, RestoredPostEq2BoundNamesThePostRow) {
  begin(columns(3, {{{1, kLinear, 1.0}, {3, kLinear, 1.0}},
                    {{1, kLinear, 1.0}},
                    {{3, kLinear, 1.0}}}),
        true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));  // stamp 1
  b = 5.0;
  ASSERT_TRUE(offer(true, 3, 1, b, true));  // stamp 2, relies on row 1
  b = 2.0;
  ASSERT_TRUE(offer(false, 1, 2, b, true));  // stamp 3, relies on row 3
  ps().addpostaction(kPostEQ2);
  ps().addpostidata(1);
  ps().addpostidata(3);
  ps().addpostddata(-1e15);
  ps().addpostddata(5.0);
  tpi().NumPostRow = 1;  // row 3 at the last position
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(p().DMaxFrom(1), 3);
  EXPECT_EQ(p().DMax(1), 5.0);
  EXPECT_EQ(p().DMinFrom(1), 0);
  EXPECT_EQ(p().DMin(1), -1e15);
  EXPECT_EQ(p().DMinFrom(2), 0);
}

// Rows 1 and 2 form a cycle over columns 1 to 3 (column 1 with the user
// lower bound 0, the others unbounded); row 3 then derives weak bounds on
// top of their strong ones: lower on columns 1 and 3, upper on column 2.
// The cycle's bounds go back to the user bounds and the weak rows and the
// strengths go with them; row 4, a two-column post equality, restores
// column 2's upper bound as a strong bound of its own.
TEST_F(ClearCycles, ClearedBoundTakesItsWeakRowAndStrengthAlong) {
  UserModel u =
      columns(4, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}, {3, kLinear, 1.0}},
                  {{1, kLinear, 1.0},
                   {2, kLinear, 1.0},
                   {3, kLinear, 1.0},
                   {4, kLinear, 1.0}},
                  {{2, kLinear, 1.0}, {3, kLinear, 1.0}}});
  u.xmin[0] = 0.0;
  begin(u, true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));
  b = 3.0;
  ASSERT_TRUE(offer(true, 2, 2, b, true));  // relies on row 1
  b = -4.0;
  ASSERT_TRUE(offer(false, 2, 3, b, true));
  b = 2.0;
  ASSERT_TRUE(offer(false, 1, 1, b, true));  // relies on row 2: a cycle
  b = 3.0;
  ASSERT_TRUE(offer(false, 3, 1, b, false));
  b = 2.0;
  ASSERT_TRUE(offer(true, 3, 2, b, false));
  b = -3.0;
  ASSERT_TRUE(offer(false, 3, 3, b, false));
  ASSERT_EQ(p().WMinFrom(1), 3);
  ASSERT_EQ(p().StrMin(1), 0);
  ps().addpostaction(kPostEQ2);
  ps().addpostidata(2);
  ps().addpostidata(1);
  ps().addpostddata(-1e15);
  ps().addpostddata(2.5);
  tpi().NumPostRow = 1;  // row 4 at the last position
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  // Column 1 at its finite user bound: strong, no weak row.
  EXPECT_EQ(p().DMin(1), 0.0);
  EXPECT_EQ(p().DMinFrom(1), 0);
  EXPECT_EQ(p().WMinFrom(1), 0);
  EXPECT_EQ(p().StrMin(1), 1);
  // Column 3 unbounded again, as at the start.
  EXPECT_EQ(p().DMin(3), -1e15);
  EXPECT_EQ(p().DMinFrom(3), 0);
  EXPECT_EQ(p().WMinFrom(3), 0);
  EXPECT_EQ(p().StrMin(3), 0);
  // Column 2's bound is row 4's, not the weak one of row 3.
  EXPECT_EQ(p().DMax(2), 2.5);
  EXPECT_EQ(p().DMaxFrom(2), 4);
  EXPECT_EQ(p().WMaxFrom(2), 0);
  EXPECT_EQ(p().StrMax(2), 1);
  EXPECT_EQ(order(), (std::vector<int32_t>{4}));
}

TEST_F(ClearCycles, OrderServesThePostsolveRepairOfDerivedBounds) {
  // Row 2 bounds column 1; row 1 then bounds column 2 from it. The repair
  // walks the order backwards: row 1 hands column 2's marginal partly to
  // column 1, row 2 then takes column 1's. In the reverse order column 1
  // would keep a marginal.
  UserModel u = columns(2, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                            {{1, kLinear, 2.0}},
                            {{2, kLinear, 1.0}}});
  for (int32_t k = 0; k < 5; ++k) u.xmin[k] = 0.0;
  u.xmin[3] = u.xmin[4] = -1e15;  // slacks
  begin(u, true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 2, 1, b, true));
  b = 1.0;
  ASSERT_TRUE(offer(false, 1, 2, b, true));
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  ASSERT_EQ(tpi().NumRowOrder, 2);
  EXPECT_EQ(p().DrvBndRowOrder(1), 2);
  EXPECT_EQ(p().DrvBndRowOrder(2), 1);

  Talvex_Model_Info& t = tmi();
  allocate_int(t, tum::Esta, 5);
  Talvex_User_Model_F& uf = tum_f();
  for (int32_t k = 1; k <= 5; ++k) uf.Esta(k) = 0;
  for (int32_t c = 1; c <= 3; ++c) p().Col2Order(c) = c;
  tpi().NumPreCol = tpi().NumFixedDual = 0;
  t.TUM->ModSta = 2;
  t.IntStat = 1;
  uf.Basc(1) = uf.Basc(2) = 0;  // at their derived lower bounds
  uf.Basc(3) = 2;
  uf.Basc(4) = uf.Basc(5) = 2;
  uf.Xmrg(1) = 1.0;
  uf.Xmrg(2) = 1.0;
  uf.Xmrg(3) = 0.0;
  uf.Xusr(3) = 0.5;
  originalbounds(t);
  EXPECT_EQ(t.StopLevel, 0);
  // Row 1: column 2 (coefficient 2) goes basic, column 1 keeps 1 - 0.5;
  // row 2: column 1 goes basic.
  EXPECT_EQ(uf.Xmrg(2), 0.0);
  EXPECT_EQ(uf.Xmrg(1), 0.0);
  EXPECT_EQ(uf.Basc(1), 2);
  EXPECT_EQ(uf.Basc(2), 2);
  EXPECT_DOUBLE_EQ(uf.Xmrg(4), 0.5);
  EXPECT_DOUBLE_EQ(uf.Xmrg(5), 0.5);
}

// The same two rows checked in the other order, column 3 fixed: row 2
// hands column 1's marginal on first, row 1 then leaves column 1 at row 2's
// bound again with a marginal of its own, which a second sweep hands to
// row 2.
TEST_F(ClearCycles, BoundLeftByALaterRowIsCheckedAgain) {
  UserModel u = columns(2, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                            {{1, kLinear, 2.0}},
                            {{2, kLinear, 1.0}}});
  for (int32_t k = 0; k < 5; ++k) u.xmin[k] = 0.0;
  u.xmin[2] = u.xmax[2] = 0.5;
  u.xmin[3] = u.xmin[4] = -1e15;  // slacks
  begin(u, true);
  double b = 1.0;
  ASSERT_TRUE(offer(false, 2, 1, b, true));
  b = 1.0;
  ASSERT_TRUE(offer(false, 1, 2, b, true));
  ps().cleardrvcycles();
  ASSERT_TRUE(no_syserr());
  ASSERT_EQ(tpi().NumRowOrder, 2);
  std::swap(p().DrvBndRowOrder(1), p().DrvBndRowOrder(2));

  Talvex_Model_Info& t = tmi();
  allocate_int(t, tum::Esta, 5);
  Talvex_User_Model_F& uf = tum_f();
  for (int32_t k = 1; k <= 5; ++k) uf.Esta(k) = 0;
  for (int32_t c = 1; c <= 3; ++c) p().Col2Order(c) = c;
  tpi().NumPreCol = tpi().NumFixedDual = 0;
  t.TUM->ModSta = 2;
  t.IntStat = 1;
  uf.Basc(1) = uf.Basc(2) = uf.Basc(3) = 0;  // 1, 2 at derived bounds
  uf.Basc(4) = uf.Basc(5) = 2;
  uf.Xmrg(1) = 1.0;
  uf.Xmrg(2) = -1.0;
  uf.Xmrg(3) = 0.0;
  uf.Xusr(3) = 0.5;
  originalbounds(t);
  EXPECT_EQ(t.StopLevel, 0);
  // Row 2 first: y2 = 1; row 1: column 2 (coefficient 2) goes basic with
  // y1 = -0.5 and column 1 is repriced to 0.5 at its derived bound; the
  // second sweep moves that to row 2: y2 = 1.5, column 3 ends at -1.5.
  EXPECT_EQ(uf.Xmrg(1), 0.0);
  EXPECT_EQ(uf.Xmrg(2), 0.0);
  EXPECT_EQ(uf.Basc(1), 2);
  EXPECT_EQ(uf.Basc(2), 2);
  EXPECT_DOUBLE_EQ(uf.Xmrg(3), -1.5);
  EXPECT_DOUBLE_EQ(uf.Xmrg(4), -0.5);
  EXPECT_DOUBLE_EQ(uf.Xmrg(5), 1.5);
}

// ---- checks and statistics

TEST_F(DerivedBoundsFixture, BoundCheckWritesEveryViolationThenStops) {
  UserModel u = columns(1, {{{1, kLinear, 1.0}}, {{1, kLinear, 1.0}},
                            {{1, kLinear, 1.0}}});
  begin(u, true);
  Talvex_User_Model_F& uf = tum_f();
  // Column 1: derived lower bound below the user's (test 1) and the value
  // below the derived bound (test 5).
  uf.Xmin(1) = 1.0;
  p().DMin(1) = 0.5;
  p().DMax(1) = 2.0;
  uf.Xusr(1) = 0.25;
  // Column 2: bounds equal to the user's, a NaN value: passes.
  uf.Xmin(2) = p().DMin(2) = 0.0;
  uf.Xmax(2) = p().DMax(2) = 1.0;
  uf.Xusr(2) = std::numeric_limits<double>::quiet_NaN();
  // Column 3: the value 1e-12 below its derived lower bound (test 5).
  uf.Xmin(3) = p().DMin(3) = 1.0;
  uf.Xusr(3) = 1.0 - 1e-12;
  ps().testboundtypes();
  std::vector<std::string> found;
  for (const std::string& l : lines())
    if (l.rfind(" **** Bound", 0) == 0) found.push_back(l);
  EXPECT_EQ(found,
            (std::vector<std::string>{
                " **** Bound Error in col=           1  Xmin=    "
                "1.000000000000000      and Dmin=   0.5000000000000000",
                " **** Bound Value in col=           1  Xusr=   "
                "0.2500000000000000      and Dmin=   0.5000000000000000",
                " **** Bound Value in col=           3  Xusr=   "
                "0.9999999999990000      and Dmin=    1.000000000000000"}));
  EXPECT_TRUE(syserr(96999));
}

TEST_F(DerivedBoundsFixture, BoundCheckPassesConsistentBounds) {
  begin(pair_model(), true);
  tum_f().Xusr(1) = 0.0;  // at its derived upper bound
  p().DMin(1) = -1.0;
  p().DMax(1) = 0.0;
  ps().testboundtypes();
  EXPECT_TRUE(no_syserr());
}

TEST_F(DerivedBoundsFixture, TwoVariableEqualitiesAreCountedByKind) {
  // Rows: 1 x - y = 0; 2 2x - 2y = 0; 3 x - y = 3 (residual RTNWTR);
  // 4 -x + y = 0 violated; 5 x - y <= 0; 6 x - z = 0 with z fixed;
  // 7 x - y = 0 removed; 8 x - y = 0 nonlinear.
  UserModel u = columns(8, {{{1, kLinear, 1.0}, {2, kLinear, 2.0},
                             {3, kLinear, 1.0}, {4, kLinear, -1.0},
                             {5, kLinear, 1.0}, {6, kLinear, 1.0},
                             {7, kLinear, 1.0}, {8, kLinear, 1.0}},
                            {{1, kLinear, -1.0}, {2, kLinear, -2.0},
                             {3, kLinear, -1.0}, {4, kLinear, 1.0},
                             {5, kLinear, -1.0}, {7, kLinear, -1.0},
                             {8, kLinear, -1.0}},
                            {{6, kLinear, -1.0}}});
  begin(u, true, {0, 0, 0, 0, 2, 0, 0, 0});
  Talvex_Model_Info& t = tmi();
  allocate_rvec(t, tum::Rhsv, 8);
  allocate_int(t, tum::Func, 8);
  Talvex_User_Model_F& uf = tum_f();
  for (int32_t r = 1; r <= 8; ++r) {
    uf.Rhsv(r) = 0.0;
    uf.Func(r) = 0;
    uf.Gres(r) = 0.0;
  }
  uf.Rhsv(3) = 3.0;
  uf.Gres(3) = t.RTNWTR;
  uf.Gres(4) = -0.5;
  p().FixedCol(3) = 1;
  ps().reclass(7, kRRemoved);
  uf.Func(8) = 1;
  ps().countidents();
  const std::vector<std::string>& l = lines();
  const std::vector<std::string> expected = {
      " The model has           2  constraints of type x(i) = x(j)",
      "   of which           1  are infeasible. Sinf=   0.5000000000000000",
      " The model has           1  constraints of type x(i) = x(j) + Const",
      "   of which           0  are infeasible. Sinf=   1.0000000000000000E-08",
      " The model has           4  constraints of type a*x(i)+b*x(j) = Const",
      "   of which           1  are infeasible. Sinf=   0.5000000100000001",
      "   (this includes the simpler equations above)",
      ""};
  ASSERT_GE(l.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(l.end() - expected.size(), l.end()),
            expected);
  EXPECT_TRUE(no_syserr());
}

}  // namespace
}  // namespace presolvetest
