// Numeric helpers: tolerant comparisons, the test for unusable numbers, the
// random generator, row magnitudes, bound tests, the NaN reaction, and the
// thread split with its part-ordered combination.
#include "utilities/numeric.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../callbacks/host_log.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using talvex::IView;
using talvex::RView;
using talvex::Talvex_Model_Info;

// Pins exact results of the talvex numeric helpers, so that a shifted boundary or a changed order
// of additions fails an expectation. Pure helpers are called directly; those that need model state
// run on a fresh record from the NumericRoot fixture, whose fields the tests set by hand and read
// back. BalanceThreads extends that fixture with the per-thread arrays. The closing threaded sum
// joins both halves of the threading scheme: split chooses the blocks, each block fills one part
// of a SplitVector, and combinethreads adds the parts into part one. Positions, parts and thread
// numbers passed to the helpers count from 1.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- comparisons --------------------------------------------------------

enum class Cmp { kIsClose, kSmallerEq, kSmaller, kGreaterEq, kGreater };

struct CmpCase {
  Cmp op;
  double a, b, tol;
  bool expected;
};

// Lets one table drive all five helpers. The expected field is not read here, so callers that
// compare the result themselves may put anything in it.
bool apply(const CmpCase& c) {
  switch (c.op) {
    case Cmp::kIsClose:
      return talvex::isclose(c.a, c.b, c.tol);
    case Cmp::kSmallerEq:
      return talvex::smallereq(c.a, c.b, c.tol);
    case Cmp::kSmaller:
      return talvex::smaller(c.a, c.b, c.tol);
    case Cmp::kGreaterEq:
      return talvex::greatereq(c.a, c.b, c.tol);
    case Cmp::kGreater:
      return talvex::greater(c.a, c.b, c.tol);
  }
  return false;
}

// The margin is tol * max(1, |b|), so swapping the operands can change the answer. With b = 2 and
// tol = 0.25 it is 0.5: smallereq accepts 2.5 and rejects 2.51, greater does the reverse, and
// greatereq starts at 1.5. The strict forms need a gap beyond the margin, so equal operands fail
// them even with tol = 0.
TEST(TolerantComparison, ScalesTheToleranceByTheRightOperandOnly) {
  // The rows that sit right on a limit use numbers exact in binary, such as 2.0 + 0.25 * 2.0 =
  // 2.5. With a tolerance like 0.1 there, rounding could decide the row instead of the rule.
  const CmpCase cases[] = {
      {Cmp::kIsClose, 1e-9, 0.0, 1e-8, true},  // scale max(1, 0) = 1
      {Cmp::kIsClose, 1000.0, 1000.5, 1e-3, true},
      {Cmp::kIsClose, -1000.5, -1000.0, 1e-3, true},
      {Cmp::kIsClose, 100.0, 110.0, 0.095, true},   // 10 <= 10.45
      {Cmp::kIsClose, 110.0, 100.0, 0.095, false},  // 10 >  9.5
      {Cmp::kIsClose, 1.0, 1.0, 0.0, true},
      {Cmp::kSmaller, 5.0, 5.0, 0.0, false},
      {Cmp::kSmaller, -5.0, -5.0, 1e-3, false},
      {Cmp::kSmaller, 1.0, 2.0, 0.5, false},  // 1 < 2 - 1 fails
      {Cmp::kSmaller, 0.99, 2.0, 0.5, true},
      {Cmp::kSmaller, -0.6, 0.0, 0.5, true},  // scale 1 near zero
      {Cmp::kSmallerEq, 2.5, 2.0, 0.25, true},
      {Cmp::kSmallerEq, 2.51, 2.0, 0.25, false},
      {Cmp::kSmallerEq, 0.5, 0.0, 0.5, true},
      {Cmp::kGreater, 2.5, 2.0, 0.25, false},
      {Cmp::kGreater, 2.51, 2.0, 0.25, true},
      {Cmp::kGreaterEq, 1.5, 2.0, 0.25, true},
      {Cmp::kGreaterEq, 1.49, 2.0, 0.25, false},
      {Cmp::kGreaterEq, -0.5, 0.0, 0.5, true},
  };
  for (const CmpCase& c : cases)
    EXPECT_EQ(apply(c), c.expected) << static_cast<int>(c.op) << " a=" << c.a
                                    << " b=" << c.b << " tol=" << c.tol;
}

TEST(TolerantComparison, EveryComparisonWithANaNIsFalse) {
  for (Cmp op : {Cmp::kIsClose, Cmp::kSmallerEq, Cmp::kSmaller, Cmp::kGreaterEq,
                 Cmp::kGreater}) {
    EXPECT_FALSE(apply({op, kNaN, 1.0, 0.1, false}));
    EXPECT_FALSE(apply({op, 1.0, kNaN, 0.1, false}));
    // Equal operands would pass isclose with any ordinary tolerance, so this line shows that a NaN
    // tolerance alone is enough to give false.
    EXPECT_FALSE(apply({op, 1.0, 1.0, kNaN, false}));
  }
}

// The size is max(1, |x|), and a NaN falls back to 1, so it does not spread into a tolerance that
// is scaled by it.
TEST(TolerantComparison, RealSizeIsAtLeastOne) {
  EXPECT_EQ(talvex::realsize(-3.0), 3.0);
  EXPECT_EQ(talvex::realsize(0.5), 1.0);
  EXPECT_EQ(talvex::realsize(0.0), 1.0);
  EXPECT_EQ(talvex::realsize(kNaN), 1.0);
  EXPECT_EQ(talvex::realsize(-kInf), kInf);
}

// The limit itself counts as unusable, while the nearest double below 1e100 is still accepted.
// Both signs are tested because the magnitude decides.
TEST(UnusableNumber, NaNInfinityAndMagnitudeFrom1e100) {
  const struct {
    double x;
    bool bad;
  } cases[] = {
      {1e100, true},    {-1e100, true},
      {kInf, true},     {-kInf, true},
      {kNaN, true},     {9.9e99, false},
      {-9.9e99, false}, {0.0, false},
      {1e-300, false},  {std::nextafter(1e100, 0.0), false},
      {1.7e308, true},
  };
  for (const auto& c : cases) EXPECT_EQ(talvex::tvisnan(c.x), c.bad) << c.x;
}

// ---- the root record with a recording Message ---------------------------

class NumericRoot : public ::testing::Test {
 protected:
  cbtest::Root root{0};
  // Bound to the record inside root, so it has to be declared after root: members are initialized
  // in declaration order.
  Talvex_Model_Info& tmi = *root;
};

// Each call first advances RandomSeed and then returns the new seed divided by 2^20 = 1048576.
// Seeds below 2^20 fit the 24-bit significand of a float and the divisor is a power of two, so the
// quotient is exact and can be compared with EXPECT_EQ.
TEST_F(NumericRoot, RandomSequenceFromTheSeed12345) {
  EXPECT_EQ(tmi.RandomSeed, 12345);
  const int32_t expected[] = {95428, 487013, 1040200};
  for (int32_t x : expected) {
    const float r = talvex::tvrndx(tmi);
    EXPECT_EQ(tmi.RandomSeed, x);
    EXPECT_EQ(r, static_cast<float>(x) / 1048576.0f);
  }
  // Ties the first seed to its decimal value without calling the generator; it guards the
  // constants of this test.
  EXPECT_NEAR(95428.0 / 1048576.0, 0.0910072326, 1e-10);
  // Every value stays in [0, 1).
  for (int k = 0; k < 5000; ++k) {
    const float r = talvex::tvrndx(tmi);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

// The size is the largest magnitude among the Jacobian terms, the slack and the right-hand side,
// with RTMINS as a floor. Row 1 has the terms 2 and -4.5, slack 0.5 and right-hand side 0.1,
// giving 4.5. Row 2 has the term -0.5, slack -7 and right-hand side 4, giving 7.
TEST_F(NumericRoot, RowSizeIsTheLargestTermOfTheRow) {
  // Three variables, two rows; row 1 = 2 x1 - 1.5 x3, row 2 = 0.25 x2.
  std::vector<double> xusr = {1.0, -2.0, 3.0, 0.5, -7.0};
  std::vector<double> rhsv = {0.1, 4.0};
  // Row i owns the entries Stlr(i) to Stlr(i + 1) - 1, so two rows need three starts: row 1 has
  // entries 1 and 2, row 2 has entry 3.
  std::vector<int32_t> stlr = {1, 3, 4};
  std::vector<int32_t> rcnu = {1, 3, 2};
  std::vector<double> rjac = {2.0, -1.5, 0.25};
  tmi.TUM->NumVar = 3;
  tmi.TUM->NumCon = 2;
  talvex::Talvex_User_Model_F& f = *tmi.TUM_F;
  f.Xusr.set(xusr.data(), 5);
  f.Rhsv.set(rhsv.data(), 2);
  f.Stlr.set(stlr.data(), 3);
  f.Rcnu.set(rcnu.data(), 3);
  f.RJac.set(rjac.data(), 3);
  EXPECT_EQ(talvex::rowsize(tmi, 1), 4.5);  // |3 * -1.5|
  EXPECT_EQ(talvex::rowsize(tmi, 2), 7.0);  // the slack |-7|
  // Changing the vector after set is enough, because the view reads the vector's own storage.
  xusr[4] = 0.0;
  EXPECT_EQ(talvex::rowsize(tmi, 2), 4.0);  // the right-hand side
  // The floor now exceeds the 4.5 found for row 1 and becomes the result.
  tmi.RTMINS = 10.0;
  EXPECT_EQ(talvex::rowsize(tmi, 1), 10.0);
  // The vectors die at the end of this body while the record lives on in the fixture, so its views
  // must let go of them first.
  f.Xusr.clear();
  f.Rhsv.clear();
  f.Stlr.clear();
  f.Rcnu.clear();
  f.RJac.clear();
}

// A value is at a bound once it comes within ColAcc of it: column 1 has bounds 0 and 10 with
// accuracy 0.1, so 9.9 and 0.1 count and 9.89 and 0.11 do not. Column 2 has accuracy 0, where even
// the next double below the bound is rejected. A NaN is at no bound.
TEST_F(NumericRoot, BoundTestsUseTheColumnAccuracy) {
  std::vector<double> xmin = {0.0, -1.0};
  std::vector<double> xmax = {10.0, 1.0};
  std::vector<double> acc = {0.1, 0.0};
  talvex::Talvex_Internal_Model_F& f = *tmi.TIM_F;
  f.Xmin.set(xmin.data(), 2);
  f.Xmax.set(xmax.data(), 2);
  f.ColAcc.set(acc.data(), 2);
  EXPECT_TRUE(talvex::atupper(f, 1, 9.9));
  EXPECT_FALSE(talvex::atupper(f, 1, 9.89));
  EXPECT_TRUE(talvex::atlower(f, 1, 0.1));
  EXPECT_FALSE(talvex::atlower(f, 1, 0.11));
  EXPECT_TRUE(talvex::atupper(f, 2, 1.0));
  EXPECT_FALSE(talvex::atupper(f, 2, std::nextafter(1.0, 0.0)));
  EXPECT_FALSE(talvex::atlower(f, 2, kNaN));
  f.Xmin.clear();
  f.Xmax.clear();
  f.ColAcc.clear();
}

// Both ends of the range are included, and the result is a position in the whole vector, not an
// offset into the range: searching 3 to 4 for the value 3 yields 4. Zero means not found, which
// also covers a range whose start lies past its end.
TEST(IntLookup, FirstPositionInTheRange) {
  std::vector<int32_t> a = {5, 3, 7, 3};
  const IView v{a.data(), 4};
  EXPECT_EQ(talvex::int_lookup(v, 1, 4, 3), 2);
  EXPECT_EQ(talvex::int_lookup(v, 3, 4, 3), 4);
  EXPECT_EQ(talvex::int_lookup(v, 1, 4, 9), 0);
  EXPECT_EQ(talvex::int_lookup(v, 1, 1, 3), 0);
  EXPECT_EQ(talvex::int_lookup(v, 4, 3, 3), 0);
  EXPECT_EQ(talvex::int_lookup(v, 4, 4, 3), 4);
}

TEST_F(NumericRoot, RequestScalingSetsTheRescaleCounter) {
  tmi.LFSCAL = 17;
  talvex::request_scaling(tmi);
  EXPECT_EQ(tmi.RescaleCount, 17);
}

// The updates fit a geometric mean with a fixed target: RTPIVA goes from 1e-9 to sqrt(1e-9 * 1e-7)
// = 1e-8, and RTPIVR from 0.8 to sqrt(0.8 * 0.9). Repeated calls therefore close in on 1e-7 and
// 0.9 instead of growing without limit. The iteration fields start at nonzero values so that their
// reset can be seen.
TEST_F(NumericRoot, NaNRaisesPivotTolerancesAndResetsTheIteration) {
  tmi.TIM->Tol_Piv_Rel = 0.05;
  tmi.TIM->InvertMode = 5;
  tmi.TIM->NumSup = 7;
  tmi.TIM->Rhes_Age = 3;
  tmi.TIM->OneDim_Max = 0;
  talvex::defnan(tmi);
  EXPECT_DOUBLE_EQ(tmi.RTPIVA, 1e-9);
  EXPECT_DOUBLE_EQ(tmi.RTPIVR, 0.1);
  EXPECT_DOUBLE_EQ(tmi.TIM->Tol_Piv_Rel, 0.1);
  EXPECT_DOUBLE_EQ(tmi.RTMINS, 0.01);
  EXPECT_EQ(tmi.NaN_Flag, 1);
  EXPECT_EQ(tmi.NaN_Count, 1);
  EXPECT_EQ(tmi.TIM->InvertMode, 1);
  EXPECT_EQ(tmi.TIM->NumSup, 0);
  EXPECT_EQ(tmi.TIM->Rhes_Age, 0);
  EXPECT_EQ(tmi.TIM->OneDim_Max, 1);  // the MX flag of the log
  EXPECT_EQ(tmi.RescaleCount, tmi.LFSCAL);
  talvex::defnan(tmi);
  EXPECT_DOUBLE_EQ(tmi.RTPIVA, 1e-8);
  // Far beyond its fixed point the tolerance moves back toward 1e-7.
  tmi.RTPIVA = 1e-5;
  talvex::defnan(tmi);
  EXPECT_DOUBLE_EQ(tmi.RTPIVA, 1e-6);
  // The relative tolerances approach 0.9 and never pass it.
  tmi.RTPIVR = 0.8;
  talvex::defnan(tmi);
  EXPECT_DOUBLE_EQ(tmi.RTPIVR, std::sqrt(0.72));
  EXPECT_LT(tmi.RTPIVR, 0.9);
}

// Each entry is the running number of Message calls after that call of defnan, so the list steps
// up at calls 1 and 6 only. NaN_Count keeps counting after the reports have stopped.
TEST_F(NumericRoot, NaNMessagesAtTheFirstAndOnceAtTheSixthCall) {
  std::vector<size_t> calls;
  for (int k = 1; k <= 10; ++k) {
    talvex::defnan(tmi);
    calls.push_back(root.log.messages.size());
  }
  EXPECT_EQ(calls, (std::vector<size_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(tmi.NaN_Reported, 1);
  EXPECT_EQ(tmi.NaN_Count, 10);
  EXPECT_TRUE(root.log.screen_lines().empty());
  EXPECT_FALSE(root.log.status_lines().empty());
}

TEST_F(NumericRoot, NaNTraceShowsTheNewTolerances) {
  tmi.LOINVL = 1;
  tmi.TIM->Tol_Piv_Rel = 0.05;
  talvex::defnan(tmi);
  // Doc lines wait in the buffer until a batch is full, so the short trace reaches the log only
  // when the pending lines are handed over.
  talvex::tvnout(tmi);
  const std::vector<std::string> doc = root.log.doc_lines();
  const std::vector<std::string> expected = {
      "Encountered NaN. Absolute pivot tolerance increased to  1.0000E-09",
      "         Minimum Relative pivot tolerance increased to  1.0000E-01",
      "         Current Relative pivot tolerance increased to  1.0000E-01",
      "                     Minimum scale factor decreased to  1.0000E-02",
      "Will attempt to scale and invert again with the new tolerance."};
  // Must be an ASSERT: with fewer than five lines, end() - 5 below would point before the start of
  // the vector.
  ASSERT_GE(doc.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(doc.end() - 5, doc.end()), expected);
}

// ---- combinethreads -------------------------------------------------------

// A split vector of `length` elements in `parts` parts over local storage.
struct SplitVector {
  // Parts start at multiples of 8 elements: length 5 gives Offset 8, length 9 gives 16. The last
  // part carries no padding, so 2 elements in 3 parts take 8 * 2 + 2 = 18. The fill value -99
  // makes a stray write to the padding visible. The view is set last because it points into the
  // allocated storage, which must not be resized afterwards.
  SplitVector(int32_t length, int32_t parts) {
    v.Length = length;
    v.NumThread = parts;
    v.Offset = 8 * ((length + 7) / 8);
    v.TotalLength = v.Offset * (parts - 1) + length;
    storage.assign(static_cast<size_t>(v.TotalLength), -99.0);
    view.set(storage.data(), v.TotalLength);
  }
  // Both indices count from 1: with Offset 8, part 2 element 1 is view(9).
  double& at(int32_t part, int32_t i) {
    return view((part - 1) * v.Offset + i);
  }
  talvex::Rvec v;
  RView view;
  std::vector<double> storage;
};

TEST_F(NumericRoot, CombineAddsPartsIntoPartOneAndZeroesThem) {
  SplitVector s(2, 3);
  const double values[3][2] = {{1, 2}, {10, 20}, {100, 200}};
  for (int p = 1; p <= 3; ++p)
    for (int i = 1; i <= 2; ++i) s.at(p, i) = values[p - 1][i - 1];
  // Combining a single part must leave everything as it is, so the whole storage is compared,
  // padding included.
  const std::vector<double> before = s.storage;
  talvex::combinethreads(tmi, s.v, s.view, 1);
  EXPECT_EQ(s.storage, before);
  talvex::combinethreads(tmi, s.v, s.view, 3);
  EXPECT_EQ(s.at(1, 1), 111.0);
  EXPECT_EQ(s.at(1, 2), 222.0);
  for (int p = 2; p <= 3; ++p)
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(s.at(p, i), 0.0);
  // The elements between parts are left alone.
  for (int i = 3; i <= 8; ++i) {
    EXPECT_EQ(s.view(i), -99.0);
    EXPECT_EQ(s.view(8 + i), -99.0);
  }
}

// Floating-point addition is not associative, so the order of the parts is part of the contract.
// For k = 3 and i = 1 the parts round to 1e16, 1.2 and -1e16. Left to right, 1e16 + 1.2 rounds to
// 1e16 + 2 because doubles there are 2 apart, and the sum is 2; adding the outer parts first would
// give 1.2.
TEST_F(NumericRoot, CombineSumsLeftToRightForEveryPartCount) {
  for (int32_t k = 2; k <= 12; ++k) {
    SplitVector s(5, k);
    std::vector<double> expected(5);
    for (int i = 1; i <= 5; ++i) {
      double sum = 0.0;
      for (int p = 1; p <= k; ++p) {
        // Large terms that cancel: the result depends on the order.
        const double x = (p % 3 == 1   ? 1e16
                          : p % 3 == 2 ? 1.0
                                       : -1e16) *
                             i +
                         0.1 * p;
        s.at(p, i) = x;
        sum = p == 1 ? x : sum + x;
      }
      expected[static_cast<size_t>(i - 1)] = sum;
    }
    talvex::combinethreads(tmi, s.v, s.view, k);
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(s.at(1, i), expected[static_cast<size_t>(i - 1)]) << k;
      for (int p = 2; p <= k; ++p) EXPECT_EQ(s.at(p, i), 0.0);
    }
  }
}

// Six parts are requested but NumThread is 2, so only two may be combined: the storage has 8 + 3 =
// 11 elements, and a third part would begin at 17.
TEST_F(NumericRoot, CombineNeverReadsBeyondTheParts) {
  SplitVector s(3, 2);
  s.at(1, 1) = 1.0;
  s.at(2, 1) = 2.0;
  talvex::combinethreads(tmi, s.v, s.view, 6);
  EXPECT_EQ(s.at(1, 1), 3.0);
}

// ---- balancethreads -------------------------------------------------------

class BalanceThreads : public NumericRoot {
 protected:
  static constexpr int32_t kMaxThreads = 8;
  BalanceThreads() {
    // The arrays must exist before balancethreads stores its blocks in them. EXPECT is used
    // because the fatal ASSERT macros cannot appear in a constructor.
    EXPECT_TRUE(talvex::thread_arrays_allocate(tmi, kMaxThreads));
  }
  // Runs before the base class destroys root, so the record still exists when its arrays are
  // released.
  ~BalanceThreads() override { talvex::thread_arrays_deallocate(tmi); }
  // Split n indices of the given work into at most m blocks.
  std::vector<std::pair<int32_t, int32_t>> split(std::vector<int32_t> work,
                                                 int32_t m) {
    // Summed in 64 bits, since weights that each fit 32 bits can overflow an int32_t together.
    int64_t total = 0;
    for (int32_t w : work) total += w;
    const IView view{work.data(), static_cast<int32_t>(work.size())};
    talvex::balancethreads(tmi, static_cast<int32_t>(work.size()), total, view,
                           m, "TestLoop");
    std::vector<std::pair<int32_t, int32_t>> blocks;
    // NumThread is an output of balancethreads and may be smaller than m; only that many entries
    // of Th_Start and Th_End belong to this split.
    for (int32_t t = 1; t <= tmi.NumThread; ++t)
      blocks.emplace_back(talvex::thread_array_view(tmi, tmi.Th_Start)(t),
                          talvex::thread_array_view(tmi, tmi.Th_End)(t));
    return blocks;
  }
  using Blocks = std::vector<std::pair<int32_t, int32_t>>;
};

// An even share would be 25000, but a block is meant to hold at least 32768 units of work. The
// ends therefore fall on multiples of 32768, and the last block takes the remaining 1696.
TEST_F(BalanceThreads, BlocksEndWhereTheRunningWorkReachesItsLimit) {
  EXPECT_EQ(
      split(std::vector<int32_t>(100000, 1), 4),
      (Blocks{{1, 32768}, {32769, 65536}, {65537, 98304}, {98305, 100000}}));
  EXPECT_EQ(tmi.NumThread, 4);
}

// The total is 1000 * 32 = 32000, just under the 32768 minimum for one block, so extra threads
// change nothing.
TEST_F(BalanceThreads, SmallTotalGivesOneBlock) {
  for (int32_t m : {1, 2, 8})
    EXPECT_EQ(split(std::vector<int32_t>(1000, 32), m), (Blocks{{1, 1000}}));
}

// A block always takes at least one index. In the first case the running work is 100000 after
// index 2, already past the next limits, so the following blocks get one index each. With 7 *
// 50000 and two threads the share is 175000, first reached at index 4 with 200000, which leaves 5
// to 7 for the last block.
TEST_F(BalanceThreads, AwkwardSizesAndCounts) {
  // One heavy index: the later limits rise by at least 32768 each.
  EXPECT_EQ(split({0, 100000, 0, 0, 1}, 4),
            (Blocks{{1, 2}, {3, 3}, {4, 4}, {5, 5}}));
  // More threads than the work can feed.
  EXPECT_EQ(split(std::vector<int32_t>(3, 40000), 8),
            (Blocks{{1, 1}, {2, 2}, {3, 3}}));
  // The last block grows once every thread has a block.
  EXPECT_EQ(split(std::vector<int32_t>(7, 50000), 2), (Blocks{{1, 4}, {5, 7}}));
  // One thread takes everything.
  EXPECT_EQ(split(std::vector<int32_t>(70000, 1), 1), (Blocks{{1, 70000}}));
  // Zero work everywhere.
  EXPECT_EQ(split(std::vector<int32_t>(10, 0), 4), (Blocks{{1, 10}}));
}

// The block ends before it starts, so a loop from start to end runs zero times and callers need no
// special case.
TEST_F(BalanceThreads, NoIndicesGiveOneEmptyBlock) {
  EXPECT_EQ(split({}, 4), (Blocks{{1, 0}}));
  EXPECT_EQ(tmi.Syserr, 0);
}

// At 32768 units per block the work could feed about 30 blocks, so it is the array size of 8, not
// the minimum work, that sets the count here.
TEST_F(BalanceThreads, ThreadCountIsLimitedToThePerThreadArrays) {
  const Blocks b = split(std::vector<int32_t>(1000000, 1), 50);
  EXPECT_EQ(static_cast<int32_t>(b.size()), kMaxThreads);
  EXPECT_EQ(b.back().second, 1000000);
}

TEST_F(BalanceThreads, BlocksAreContiguousAndCoverEveryIndex) {
  // A fixed start value makes the weights repeat from run to run. The unsigned product wraps by
  // definition, and the weights run from 0 to 4, so stretches without work occur too.
  unsigned x = 7;
  for (int32_t n : {1, 2, 7, 1000, 65537, 200001}) {
    for (int32_t m = 1; m <= kMaxThreads; ++m) {
      std::vector<int32_t> work(static_cast<size_t>(n));
      for (int32_t& w : work) {
        x = x * 1103515245u + 12345u;
        w = static_cast<int32_t>((x >> 16) % 5);
      }
      const Blocks b = split(work, m);
      // Stops the test before front() and back() are called on an empty list.
      ASSERT_FALSE(b.empty());
      ASSERT_LE(static_cast<int32_t>(b.size()), m);
      EXPECT_EQ(b.front().first, 1);
      EXPECT_EQ(b.back().second, n);
      for (size_t t = 0; t < b.size(); ++t) {
        EXPECT_LE(b[t].first, b[t].second);
        if (t > 0) {
          EXPECT_EQ(b[t].first, b[t - 1].second + 1);
        }
      }
      EXPECT_EQ(tmi.Syserr, 0);
    }
  }
}

// The weights add up to 10 but 5 is passed as their total, which has to match the sum. The
// mismatch is written to the document output, while Syserr stays 0 and the caller can go on.
TEST_F(BalanceThreads, WrongTotalIsInternalError8001) {
  std::vector<int32_t> work(10, 1);
  const IView view{work.data(), 10};
  talvex::balancethreads(tmi, 10, 5, view, 4, "TestLoop");
  talvex::tvnout(tmi);
  bool mismatch = false;
  bool error = false;
  for (const std::string& line : root.log.doc_lines()) {
    mismatch |=
        line.find("BalanceThreads: Mismatch in totwork") != std::string::npos;
    error |= line.find("8001") != std::string::npos;
  }
  EXPECT_TRUE(mismatch);
  EXPECT_TRUE(error);
  EXPECT_EQ(tmi.Syserr, 0);  // not fatal
}

TEST_F(BalanceThreads, ReportsTheSplitWhenAsked) {
  tmi.WRTPAR = 1;
  split(std::vector<int32_t>(100, 1), 4);
  talvex::tvnout(tmi);
  const std::vector<std::string> doc = root.log.doc_lines();
  // Searches for a part of a line, so the numbers printed behind the text do not matter.
  auto has = [&doc](const std::string& s) {
    for (const std::string& l : doc)
      if (l.find(s) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("BalanceThreads called from TestLoop: MaxThread="));
  EXPECT_TRUE(has("BalanceThreads: Final NumThread="));
}

// A threaded sum in the house pattern: blocks from balancethreads, one part
// per block, combined in part order. The result is the same bits whichever
// number of threads runs the blocks.
TEST_F(BalanceThreads, ThreadedSumDoesNotDependOnTheThreadsThatRunIt) {
  const int32_t n = 300000;
  std::vector<double> x(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = std::sin(0.37 * i) * std::pow(10.0, i % 17 - 8);
  std::vector<int32_t> work(static_cast<size_t>(n), 1);
  // Split once, outside the loop over thread counts. The blocks fix how the sum is grouped;
  // splitting again for each count could change the grouping and with it the last bits.
  const Blocks blocks = split(work, 6);
  // With a single block there would be nothing to combine and the comparison would prove nothing.
  ASSERT_GT(blocks.size(), 1u);
  std::vector<double> results;
  for (int threads : {1, 2, 3, 6}) {
    SplitVector s(1, static_cast<int32_t>(blocks.size()));
    for (int32_t t = 1; t <= static_cast<int32_t>(blocks.size()); ++t)
      s.at(t, 1) = 0.0;
    const int nb = static_cast<int>(blocks.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    // Which thread takes which block is left to the dynamic schedule. That is harmless because
    // each block adds into a local sum and writes only its own part.
    for (int t = 1; t <= nb; ++t) {
      double sum = 0.0;
      for (int32_t i = blocks[static_cast<size_t>(t - 1)].first;
           i <= blocks[static_cast<size_t>(t - 1)].second; ++i)
        sum += x[static_cast<size_t>(i - 1)];
      s.at(t, 1) = sum;
    }
    talvex::combinethreads(tmi, s.v, s.view, nb);
    results.push_back(s.at(1, 1));
  }
  // Compares the bytes, which is stricter than ==: zeros of different sign would count as
  // different.
  for (double r : results) EXPECT_EQ(std::memcmp(&r, &results[0], sizeof r), 0);
}

}  // namespace
