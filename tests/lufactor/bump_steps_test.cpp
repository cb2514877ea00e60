// Steps of the bump factorization tested alone: the pivot size test, the
// semi-dense test of the statistics, the balanced thread blocks and the
// scan choice of the block merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lufactor/bump_state.h"
#include "lufactor/bump_steps.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

// Calls single routines (test_pivot, inversion_statistics, balancethreadi, update_amat) on a root
// record whose inputs are filled in by hand, then compares the fields they leave and the lines
// they write. gtest builds a new fixture object for each test, so bs starts from its defaults. The
// derived fixtures add the counters or arrays their routine works on, and these must be in place
// before the call. Many expectations sit right at a threshold, with one value that meets it and
// one that just misses, so a changed constant or comparison shows up.
class StepRoot : public memtest::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // With both extremes starting at 1.0, a smaller accepted pivot shows as a new minimum and a
    // growth above 1 as a new maximum.
    tmi().TIM->Min_Pivot = 1.0;
    tmi().TIM->Max_UFac = 1.0;
    tmi().TIM->MaxJacLastScaling = 1.0;
  }
  std::vector<std::string> starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
      // Matches the text anywhere in the line, so a line with a leading blank such as "
      // DO_Parallel= T" is found too.
      if (l.find(prefix) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  BumpState bs;
};

// ---- pivot size test

struct PivotCase {
  const char* label;
  double pivot;
  double umax;
  // The sign is kept for an accepted pivot (-0.25 stays -0.25); a rejected one comes back as 1.0.
  double expect_pivot;  // after the test
  bool singular;
  // Follows the absolute value: -0.25 lowers it to 0.25. A rejected pivot leaves it at 1.0.
  double min_pivot;  // Min_Pivot afterwards (from 1.0)
  // Growth is umax / |pivot|, here 4.0 / 0.25 = 16. The rejected pivot has umax 5.0 and still
  // leaves 1.0, so its ratio must not be recorded.
  double max_ufac;   // Max_UFac afterwards (from 1.0)
};

class PivotSize : public StepRoot,
                  public ::testing::WithParamInterface<PivotCase> {};

TEST_P(PivotSize, ReplacesPivotsBelowTheToleranceOnly) {
  const PivotCase& c = GetParam();
  double piv = c.pivot;
  test_pivot(tmi(), bs, c.umax, piv);
  EXPECT_EQ(piv, c.expect_pivot);
  EXPECT_EQ(bs.Sing_Flag, c.singular);
  EXPECT_EQ(tmi().TIM->Num_Sing, c.singular ? 1 : 0);
  EXPECT_EQ(tmi().TIM->Min_Pivot, c.min_pivot);
  EXPECT_EQ(tmi().TIM->Max_UFac, c.max_ufac);
  EXPECT_EQ(tmi().TIM->Large_Ufac, 0);
}

const PivotCase kPivotCases[] = {
    {"EqualToleranceAccepted", 1e-10, 0.0, 1e-10, false, 1e-10, 1.0},
    {"JustBelowReplaced", -0.999e-10, 5.0, 1.0, true, 1.0, 1.0},
    {"SingletonNeverRaisesGrowth", 0.5, 0.0, 0.5, false, 0.5, 1.0},
    {"GrowthIsRowMaxOverPivot", -0.25, 4.0, -0.25, false, 0.25, 16.0},
};

// gtest builds the test names from the labels, so they must be unique within the table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, PivotSize, ::testing::ValuesIn(kPivotCases),
                         [](const auto& info) { return info.param.label; });

TEST_F(StepRoot, GrowthLimitSetsLargeUfacOnceWithOneLine) {
  tmi().LOINVL = 1;
  double piv = 1.0;
  test_pivot(tmi(), bs, 1.0e15, piv);  // 1e15 <= 1.1e15: not yet
  EXPECT_EQ(tmi().TIM->Large_Ufac, 0);
  test_pivot(tmi(), bs, 2.0e15, piv);
  EXPECT_EQ(tmi().TIM->Large_Ufac, 1);
  // 4.0e15 / 0.5 = 8.0e15 is over the limit again, but the flag is already set, so the extremes
  // move without a second line.
  piv = 0.5;
  test_pivot(tmi(), bs, 4.0e15, piv);  // later pivots still count
  EXPECT_EQ(tmi().TIM->Max_UFac, 8.0e15);
  EXPECT_EQ(tmi().TIM->Min_Pivot, 0.5);
  EXPECT_EQ(starting("Large_Ufac set to .true. in Test_Pivot.").size(), 1u);
}

TEST_F(StepRoot, TraceShowsThePivotBeforeItIsReplaced) {
  tmi().LOINVL = 3;
  bs.Piv_Indx = 7;
  bs.Piv_Row = 3;
  bs.Piv_Col = 5;
  bs.MarkBest = 12;
  bs.Len_Piv_Col = 4;
  bs.Len_Piv_Row = 5;
  double piv = 1e-12;
  test_pivot(tmi(), bs, 0.0, piv);
  const std::vector<std::string> expect = {
      "Piv no.       7 Row=       3 Col=       5 and Pivot=    "
      "1.0000000000E-12 M=         12 Cc=       4 Rc=       5",
      "Pivot too small. Pivot= 1.00000000E-12 and Pivmin= 1.00000000E-10"};
  EXPECT_EQ(starting("Piv"), expect);
  EXPECT_EQ(piv, 1.0);
  // The replaced pivot is still counted: MarkBest adds 12, and each length adds itself less the
  // pivot element, Len_Piv_Row 5 - 1 = 4 columns and Len_Piv_Col 4 - 1 = 3 rows.
  EXPECT_EQ(bs.Markowitz_sum, 12);
  EXPECT_EQ(bs.Acc_NonPiv_Cols, 4);
  EXPECT_EQ(bs.Acc_NonPiv_Rows, 3);
}

// ---- the semi-dense test of the statistics

class SemiDenseTest : public StepRoot {
 protected:
  // One check after dp pivots that added dm to the Markowitz sum and dr to
  // the rescanned elements.
  void step(int32_t dp, int64_t dm, int64_t dr) {
    // These are running totals and the check judges their growth since the last one, so each step
    // adds to them instead of setting them.
    bs.Piv_Indx += dp;
    bs.Markowitz_sum += dm;
    bs.Ele_Rescan += dr;
    inversion_statistics(tmi(), bs, false);
  }
  void start(int32_t nrow) {
    tmi().TIM->NumRow = nrow;
    bs.Piv_Indx = 1;
    // Equal to Piv_Indx, so that the first period is counted from pivot 1.
    bs.Last_Check_Indx = 1;
  }
};

// The expected periods agree with max(100, NumRow / 1024) in whole numbers: 50000 gives 48, raised
// to 100; 204800 gives exactly 200; 300000 gives 292.97, cut to 292.
TEST_F(SemiDenseTest, CheckPeriodFollowsTheRowCount) {
  struct Case {
    int32_t nrow, period;
  } cases[] = {{50000, 100}, {204800, 200}, {300000, 292}};
  for (const Case& c : cases) {
    // Piv_Indx, the totals and the last check of the previous row count must not leak into this
    // case.
    bs = BumpState{};
    start(c.nrow);
    // One pivot short of the period: no check may run yet. The next single pivot triggers it.
    step(c.period - 1, 0, 0);
    EXPECT_EQ(bs.Last_Check_Indx, 1) << c.nrow;
    step(1, 0, 0);
    EXPECT_EQ(bs.Last_Check_Indx, 1 + c.period) << c.nrow;
  }
}

TEST_F(SemiDenseTest, SwitchNeedsTheTestToHoldAtTwoConsecutiveChecks) {
  tmi().LOINVL = 1;
  start(50000);
  // LFMARK 1000 x 100 pivots = 100000 < dM; LFRSCN 16 x dM < dR.
  step(100, 100001, 16 * 100001 + 1);
  EXPECT_TRUE(bs.pre_switch);
  // The largest int32 value stands for no switch decided, so no pivot index has reached it.
  EXPECT_EQ(bs.Switch_Indx, 2147483647);
  step(100, 100001, 16 * 100001 + 1);
  // 1 + 100 + 100 = 201, the pivot index at the second check. The pre_switch line is written at
  // both checks, the switch line at the second alone.
  EXPECT_EQ(bs.Switch_Indx, 201);
  EXPECT_EQ(starting("Turning switch on. Indx=").size(), 1u);
  EXPECT_EQ(starting("Turning pre_switch on. Indx=").size(), 2u);
}

TEST_F(SemiDenseTest, AFailedCheckClearsThePreSwitch) {
  start(50000);
  step(100, 100001, 16 * 100001 + 1);
  // dR is 1600001 against 16 x 100000 = 1600000, so that half of the test holds and the equality
  // in dM alone makes the check fail.
  step(100, 100000, 16 * 100000 + 1);  // dM equal to LFMARK x dP: fails
  EXPECT_FALSE(bs.pre_switch);
  step(100, 100001, 16 * 100001);  // dR equal to LFRSCN x dM: fails
  EXPECT_FALSE(bs.pre_switch);
  // One good check after two failed ones arms pre_switch again but must not switch: the success at
  // the first step no longer counts.
  step(100, 100001, 16 * 100001 + 1);
  EXPECT_TRUE(bs.pre_switch);
  EXPECT_EQ(bs.Switch_Indx, 2147483647);
  // Nothing is written at trace level 0, but the test ran.
  EXPECT_TRUE(starting("Turning").empty());
}

TEST_F(SemiDenseTest, NeitherTheSemiDensePhaseNorTheFinalCallTests) {
  start(50000);
  step(100, 100001, 16 * 100001 + 1);
  // The next step has the same numbers that complete the switch in the test above, so Semi_Dense
  // alone must hold it back.
  bs.Semi_Dense = true;
  step(100, 100001, 16 * 100001 + 1);
  EXPECT_EQ(bs.Switch_Indx, 2147483647);
  EXPECT_EQ(bs.Last_Check_Indx, 101);
  bs.Semi_Dense = false;
  // A full period has passed since the last check. Last_Check_Indx staying at 101 shows that the
  // final call ran no check at all.
  bs.Piv_Indx += 100;
  inversion_statistics(tmi(), bs, true);
  EXPECT_EQ(bs.Switch_Indx, 2147483647);
  EXPECT_EQ(bs.Last_Check_Indx, 101);
}

// ---- balanced blocks of 16 list positions

class BalanceTest : public StepRoot {
 protected:
  void SetUp() override {
    StepRoot::SetUp();
    ASSERT_TRUE(thread_arrays_allocate(tmi(), 8));
    allocate_int(tmi(), iin::Lisc, 128);
    allocate_log(tmi(), iin::Lngc, 128);
    allocate_int(tmi(), luf::Clen, 128);
    // The identity list makes list position k and column k the same, so ranges of positions can be
    // read as columns.
    for (int32_t k = 1; k <= 128; ++k) tmi().IIN_F->Lisc(k) = k;
  }
  // Column work: `work` on the first position of each run of 16 from 1.
  void work_by_sixteen(std::vector<int32_t> work) {
    for (int32_t k = 1; k <= 128; ++k) tmi().LUF_F->Clen(k) = 0;
    for (size_t b = 0; b < work.size(); ++b) {
      // The work lands on positions 2, 18, 34 and so on, which keeps the first run's work inside a
      // range that begins at position 2. Clen has 128 entries, so `work` may hold at most 8
      // values.
      tmi().LUF_F->Clen(static_cast<int32_t>(16 * b + 2)) = work[b];
    }
  }
  std::vector<std::pair<int32_t, int32_t>> ranges() {
    const IView s = thread_array_view(tmi(), tmi().Th_Start);
    const IView e = thread_array_view(tmi(), tmi().Th_End);
    std::vector<std::pair<int32_t, int32_t>> out;
    // NumThread is read after the call because balancethreadi sets it to the number of ranges it
    // made, which may be below the limit.
    for (int32_t t = 1; t <= tmi().NumThread; ++t) out.push_back({s(t), e(t)});
    return out;
  }
  // `work` is the total handed over separately from the lengths in Clen. The first two tests below
  // pass a total while all lengths are zero; the heavy ones pass the true sum.
  void run(int32_t first, int32_t last, int64_t work, int32_t limit) {
    balancethreadi(tmi(), first, last, work, tmi().IIN_F->Lisc,
                   tmi().LUF_F->Clen, tmi().IIN_F->Lngc, false, limit);
  }
};

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

// Positions 2..40 touch three runs of 16 (1..16, 17..32, 33..48), fewer than the limit of 4, so
// each run becomes a range, clipped to 2 and 40.
TEST_F(BalanceTest, FewBlocksOfSixteenGiveOneBlockPerThread) {
  work_by_sixteen({0, 0, 0});
  run(2, 40, 131072, 4);
  EXPECT_EQ(ranges(), (Ranges{{2, 16}, {17, 32}, {33, 40}}));
}

// The same positions with a total of 65535 stay in one range, although the limit would allow 8.
TEST_F(BalanceTest, LittleWorkGivesOneBlock) {
  work_by_sixteen({0, 0, 0});
  run(2, 40, 65535, 8);
  EXPECT_EQ(ranges(), (Ranges{{2, 40}}));
}

// An equal share is 160000 / 4 = 40000, but ranges end on multiples of 16, so the run holding
// 100000 cannot be split. The second range comes out empty, written as end = start - 1, and the
// last one takes everything left up to 96.
TEST_F(BalanceTest, HeavyRunsOfSixteenMayLeaveARangeEmpty) {
  work_by_sixteen({45000, 100000, 5000, 10000});
  run(1, 96, 160000, 4);
  EXPECT_EQ(ranges(), (Ranges{{1, 16}, {17, 16}, {17, 32}, {33, 96}}));
}

// The first run alone holds 70000 against a share of 110000 / 3 = 36666. The first range ends at 0
// and is empty, and the next starts at the previous end + 1 = 1, below the requested first
// position 2.
TEST_F(BalanceTest, HeavyFirstRunEndsTheFirstRangeBeforeFirst) {
  work_by_sixteen({70000, 40000});
  run(2, 80, 110000, 3);
  EXPECT_EQ(ranges(), (Ranges{{2, 0}, {1, 16}, {17, 80}}));
}

// ---- scan choice and parallel decision of the block merge

// A block of columns 1..nc and rows 1..nr (positions first = 1) whose
// sparse rows and columns hold only elements outside the block, with the
// given lengths; the merge then only counts and chooses.
class MergeChoice : public StepRoot {
 protected:
  void block(std::vector<int32_t> col_len, std::vector<bool> col_long,
             std::vector<int32_t> row_len, std::vector<bool> row_long) {
    Talvex_Model_Info& t = tmi();
    const auto nc = static_cast<int32_t>(col_len.size());
    const auto nr = static_cast<int32_t>(row_len.size());
    // The extra index n is never listed in the block, and its zero in Indr and Indc marks it as
    // outside.
    const int32_t n = std::max(nc, nr) + 1;  // row and column n: outside
    t.TIM->NumRow = n;
    int32_t longest = 1;
    for (int32_t v : col_len) longest = std::max(longest, v);
    for (int32_t v : row_len) longest = std::max(longest, v);
    Talvex_LUFactor_F& lf = *t.LUF_F;
    Talvex_Internal_Invers_F& ivf = *t.IIN_F;
    allocate_int(t, luf::Cstr, n);
    allocate_int(t, luf::Clen, n);
    allocate_int(t, luf::Rstr, n);
    allocate_int(t, luf::Rlen, n);
    // All rows and columns start at position 1 and share the same storage, so the longest length
    // is enough for every file.
    allocate_int(t, luf::Ir, longest);
    allocate_int(t, luf::Ic, longest);
    allocate_int(t, iin::R2cp, longest);
    allocate_rvec(t, tim::AUrmat, longest);
    allocate_rvec(t, iin::Clmin, n);
    for (IntMember m : {iin::Lisr, iin::Lisc, iin::Indr, iin::Indc}) {
      allocate_int(t, m, n);
    }
    allocate_log(t, iin::Lngr, n);
    allocate_log(t, iin::Lngc, n);
    // Sized by ThreadS, so a test that wants several threads must set it before calling block().
    allocate_ivec(t, iin::Rlin, n, std::max(1, t.ThreadS));
    allocate_ivec(t, iin::Clin, n, std::max(1, t.ThreadS));
    ASSERT_TRUE(thread_arrays_allocate(t, 8));
    for (int32_t k = 1; k <= n; ++k) {
      ivf.Indr(k) = 0;
      ivf.Indc(k) = 0;
    }
    for (int32_t p = 1; p <= longest; ++p) {
      lf.Ir(p) = n;
      lf.Ic(p) = n;
      ivf.R2cp(p) = p;
    }
    for (int32_t j = 1; j <= nc; ++j) {
      ivf.Lisc(j) = j;
      ivf.Indc(j) = j;
      ivf.Lngc(j) = col_long[j - 1] ? 1 : 0;
      lf.Cstr(j) = 1;
      lf.Clen(j) = col_len[j - 1];
    }
    for (int32_t i = 1; i <= nr; ++i) {
      ivf.Lisr(i) = i;
      ivf.Indr(i) = i;
      ivf.Lngr(i) = row_long[i - 1] ? 1 : 0;
      lf.Rstr(i) = 1;
      lf.Rlen(i) = row_len[i - 1];
    }
    w_.assign(static_cast<size_t>(nr) * nc, 1.0);
    nr_ = nr;
    nc_ = nc;
  }
  void merge() {
    // The tests learn which scan was chosen from the lines the merge writes, not from a field.
    bs.Dump_Pivot = true;
    update_amat(tmi(), bs, 1, nr_, nc_, nr_, nc_, w_.data());
  }
  std::string line_of(const std::string& prefix) {
    const std::vector<std::string> l = starting(prefix);
    // An empty result means that no line contained the text.
    return l.empty() ? std::string() : l.front();
  }
  std::vector<double> w_;
  int32_t nr_ = 0;
  int32_t nc_ = 0;
};

struct ParallelCase {
  const char* label;
  int32_t threads;
  bool squeeze;
  int32_t lenrow;   // block columns
  int32_t nzcols;   // elements of the short columns
  bool parallel;
};

class ParallelChoice : public MergeChoice,
                       public ::testing::WithParamInterface<ParallelCase> {};

TEST_P(ParallelChoice, ParallelColumnScanExactlyAboveTheThresholds) {
  const ParallelCase& c = GetParam();
  tmi().ThreadS = c.threads;
  bs.DO_Squeeze = c.squeeze;
  // Even lengths with the remainder on the first column, so the sum is exactly nzcols: 65537 over
  // 33 columns gives 1985 each and 2017 for the first.
  std::vector<int32_t> lens(c.lenrow, c.nzcols / c.lenrow);
  lens[0] += c.nzcols % c.lenrow;
  // Long rows make the column scan the cheapest.
  block(lens, std::vector<bool>(c.lenrow, false), {20000, 20000},
        {false, false});
  merge();
  EXPECT_EQ(line_of("DO_Parallel="),
            std::string(" DO_Parallel= ") + (c.parallel ? "T" : "F") +
                "  DO_Squeeze= " + (c.squeeze ? "T" : "F"));
  // The parallel scan adds the elements it went through, so 65537 here and 0 when the scan ran
  // serially.
  EXPECT_EQ(bs.Extr_Par_Col, c.parallel ? c.nzcols : 0);
  // Nothing met an element: every amount stays fill-in.
  for (int32_t j = 1; j <= c.lenrow; ++j) EXPECT_EQ(tmi().IIN_F->Clin(j), 2);
  EXPECT_EQ(tmi().IIN_F->Rlin(1), c.lenrow);
}

const ParallelCase kParallelCases[] = {
    {"AllAbove", 2, false, 33, 65537, true},
    {"Lenrow32", 2, false, 32, 65537, false},
    {"Nzcols65536", 2, false, 33, 65536, false},
    {"OneThread", 1, false, 33, 65537, false},
    {"Squeeze", 2, true, 33, 65537, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParallelChoice,
                         ::testing::ValuesIn(kParallelCases),
                         [](const auto& info) { return info.param.label; });

// The scan costs come from these lengths: short columns and rows sum to Nzcols and Nzrows, long
// ones to Nzcold and Nzrowd. In BothEqualsColumn, Nzcols = 80 and Nzcold = 16 give Ec = 96 / 8 =
// 12, while Eb = 10 + 2 = 12, and the tie goes to columns.
struct ScanCase {
  const char* label;
  std::vector<int32_t> col_len;
  std::vector<bool> col_long;
  std::vector<int32_t> row_len;
  std::vector<bool> row_long;
  // Text looked for in the written lines. It runs past "Scanning by column" because the combined
  // scan's line begins the same way.
  const char* choice;
};

class ScanChoice : public MergeChoice,
                   public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanChoice, CheapestScanWinsTiesGoToColumnsThenRows) {
  const ScanCase& c = GetParam();
  bs.DO_Squeeze = false;
  block(c.col_len, c.col_long, c.row_len, c.row_long);
  merge();
  EXPECT_NE(line_of(c.choice), "") << testing::PrintToString(lines());
}

// Ec = (Nzcols + Nzcold)/8, Er = Nzrows + Nzrowd, Eb = Nzcols/8 + Nzrows.
const ScanCase kScanCases[] = {
    {"RowEqualsColumn", {80}, {false}, {10}, {false},
     "Scanning by column only. Nzcols="},  // Er = Ec = 10
    {"BothEqualsColumn", {80, 16}, {false, true}, {2, 20}, {false, true},
     "Scanning by column only. Nzcols="},  // Ec = Eb = 12, Er = 22
    {"BothEqualsRowBelowColumn", {80, 400}, {false, true}, {5, 10},
     {false, true}, "Scanning by row only. Nzrows="},  // Eb = Er = 15 < 60
    {"BothCheapest", {80, 400}, {false, true}, {5, 100}, {false, true},
     "Scanning by column and by row. Nzrows="},  // Eb = 15
    {"AllLong", {8, 8}, {true, true}, {3, 3}, {true, true},
     "No Scanning - No short rows or columns."},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanChoice, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace talvex
