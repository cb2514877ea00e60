// The bump factorization through factor_bump: factors that reproduce the
// basis for many patterns and sizes, singular bases giving slacks, the
// early stop on growth, thread-count independence, the shapes of the
// elimination steps and the choices of the pivot search.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factor_fixture.h"
#include "host/thread_limit.h"

namespace factortest {
namespace {

using talvex::Talvex_Model_Info;

int errmsg_calls = 0;  // ErrMsg calls of the current test

struct PatternCase {
  const char* name;
  std::function<Sparse()> make;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class FactorsReproduceBasis
    : public BumpFixture,
      public ::testing::WithParamInterface<PatternCase> {};

TEST_P(FactorsReproduceBasis, LTimesUEqualsBasisAndNothingIsLeft) {
  const Sparse a = GetParam().make();
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  EXPECT_EQ(im().Num_Sing, 0);
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
  // Every element of the bump ended in U or L or was dropped.
  EXPECT_EQ(elements_left(), 0);
  EXPECT_EQ(lu().NumTria, 0);
}

const PatternCase kPatterns[] = {
    {"Random10", [] { return random_sparse(10, 2, 1); }},
    {"Random60", [] { return random_sparse(60, 3, 2); }},
    {"Random300", [] { return random_sparse(300, 3, 3); }},
    {"Random2000", [] { return random_sparse(2000, 2, 4); }},
    {"Band100", [] { return banded(100, 2, 5); }},
    {"Band800", [] { return banded(800, 4, 6); }},
    {"Arrow40", [] { return arrow(40, 7); }},
    {"Arrow600", [] { return arrow(600, 8); }},
    {"Grid8", [] { return laplacian(8); }},
    {"Grid20", [] { return laplacian(20); }},
    {"Grid44", [] { return laplacian(44); }},
};

INSTANTIATE_TEST_SUITE_P(Patterns, FactorsReproduceBasis,
                         ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return info.param.name; });

TEST_F(BumpFixture, FilesThatMustGrowStillGiveTheFactors) {
  // A quarter of the usual room: compressions and growths on the way.
  load(laplacian(12), 0.25);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
  EXPECT_EQ(elements_left(), 0);
}

TEST_F(BumpFixture, SelfChecksAtEveryPivotFindNothing) {
  // The grid fills in enough for pending elements and their merges.
  int64_t merges = 0;
  for (const Sparse& a : {random_sparse(80, 3, 11), laplacian(20)}) {
    fresh();
    tmi().LKDUMM = 1;
    tmi().LKDUM2 = 1;
    tmi().LOINVL = 1;
    load(a);
    factorize();
    ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
    EXPECT_LT(factor_error(), 1e-9);
    EXPECT_EQ(elements_left(), 0);
    merges += number_after("Number of compressions of uncomp. rows");
    merges += number_after("Number of compressions of uncomp. cols");
  }
  EXPECT_GT(merges, 0);
}

TEST_F(BumpFixture, EmptyColumnGetsTheSlackOfTheEmptyRow) {
  // Column 3 and row 2 are empty: the pair becomes a slack pivot.
  Sparse a(6);
  Rand r(5);
  for (int32_t k = 1; k <= 6; ++k) {
    if (k == 3) continue;
    for (int32_t i = 1; i <= 6; ++i) {
      if (i == 2) continue;
      a.add(i, k, i == k ? 5.0 : r.signed_value());
    }
  }
  // Row 3 needs its own element so that the rest is nonsingular.
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  ASSERT_EQ(im().Num_Sing, 1);
  EXPECT_EQ(imf().HelpZ(1), 3);
  EXPECT_EQ(imf().Cbto(3), 6 + 2);
  EXPECT_EQ(imf().Basc(6 + 2), 2);
  EXPECT_EQ(imf().Basc(3), 0);
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
}

TEST_F(BumpFixture, DependentColumnGivesWayToASlack) {
  // Column 5 = column 1 + column 2 over the same rows.
  Sparse a(5);
  const double c1[] = {4.0, 1.0, 0.0, 2.0, 0.0};
  const double c2[] = {1.0, 3.0, 1.0, 0.0, 0.0};
  for (int32_t i = 1; i <= 5; ++i) {
    if (c1[i - 1] != 0.0) a.add(i, 1, c1[i - 1]);
    if (c2[i - 1] != 0.0) a.add(i, 2, c2[i - 1]);
    if (c1[i - 1] + c2[i - 1] != 0.0) a.add(i, 5, c1[i - 1] + c2[i - 1]);
  }
  a.add(3, 3, 2.0);
  a.add(1, 3, 1.0);
  a.add(4, 4, 3.0);
  a.add(5, 4, 1.0);
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  ASSERT_EQ(im().Num_Sing, 1);
  const int32_t k = imf().HelpZ(1);
  EXPECT_TRUE(k == 1 || k == 2 || k == 5) << k;
  const int32_t slack_row = imf().Cbto(k) - 5;
  EXPECT_GE(slack_row, 1);
  EXPECT_EQ(imf().Rnto(imf().Cotn(k)), slack_row);
  EXPECT_EQ(imf().Basc(5 + slack_row), 2);
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
}

TEST_F(BumpFixture, AllElementsTinyGivesSlacksFromTheLastMarkowitzList) {
  // No element passes the absolute tolerance: every pivot comes from the
  // list of columns without an eligible element and gives way to a slack.
  Sparse a(3);
  for (int32_t k = 1; k <= 3; ++k) {
    for (int32_t i = 1; i <= 3; ++i) a.add(i, k, (i == k ? 2e-11 : 1e-11));
  }
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  EXPECT_EQ(im().Num_Sing, 3);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_GT(imf().Cbto(k), 3);
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
}

// ErrMsg callback of the square-system test: counts the reports.
int count_errmsg(int, int, int, const char*, void*) {
  ++errmsg_calls;
  return 0;
}

TEST_F(BumpFixture, SingularPivotOfASquareSystemStopsWithStatus14) {
  tmi().LSSQRS = 1;
  errmsg_calls = 0;
  tmi().Callbacks[talvex::kErrMsg] =
      reinterpret_cast<talvex::HostRoutine>(&count_errmsg);
  Sparse a(4);
  for (int32_t k = 1; k <= 4; ++k) {
    if (k != 2) a.add(k, k, 1.0 + k);
  }
  a.add(1, 2, 0.0);  // column 2 holds only a zero
  load(a);
  factorize();
  EXPECT_EQ(tmi().IntStat, 14);
  EXPECT_TRUE(has_line(" ** Error in Square System: Pivot too small."));
  EXPECT_EQ(imf().Cbto(2), 2);  // no slack in a square system
  EXPECT_EQ(errmsg_calls, 2);   // the row and the column
}

TEST_F(BumpFixture, SingularPivotInTheLineSearchEndsTheBump) {
  im().In_OneDim = 1;
  Sparse a(4);
  // Column 4, the first singleton taken, holds a pivot below RTPIVA.
  for (int32_t k = 1; k <= 4; ++k) a.add(k, k, k == 4 ? 1e-12 : 2.0);
  load(a);
  factorize();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(im().Num_Sing, 1);
  // The column is not replaced and no further pivot is taken.
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(imf().Cbto(k), k);
  EXPECT_EQ(lu().RowUSpace + 1 - lu().U_elefirst, 1);
}

// A pivot whose row is much larger than it: the growth limit fires when
// the Jacobian reference is tiny.
Sparse growth_matrix() {
  Sparse a(3);
  a.add(1, 1, 1.0);
  a.add(2, 1, 0.9);
  a.add(1, 2, 50.0);
  a.add(2, 2, 1.0);
  a.add(3, 2, 1.0);
  a.add(2, 3, 1.0);
  a.add(3, 3, 1.0);
  return a;
}

TEST_F(BumpFixture, LargeGrowthInterruptsTheBumpForALargerTolerance) {
  tmi().LOINVL = 1;
  load(growth_matrix());
  im().MaxJacLastScaling = 1e-16;
  factorize();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(im().Large_Ufac, 1);
  EXPECT_TRUE(has_line(" Interrupting Factor_Bump to increase Tol_Piv_Rel."));
  EXPECT_LT(lu().RowUSpace + 1 - lu().U_elefirst, 7);  // not every row in U
}

TEST_F(BumpFixture, LargeGrowthAtTheLargestToleranceDoesNotInterrupt) {
  tmi().LOINVL = 1;
  load(growth_matrix());
  im().MaxJacLastScaling = 1e-16;
  im().Tol_Piv_Rel = 0.9;
  factorize();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(im().Large_Ufac, 1);
  EXPECT_FALSE(has_line(" Interrupting Factor_Bump to increase Tol_Piv_Rel."));
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
}

class ThreadCount : public BumpFixture {
 protected:
  // The factors of `a` on `threads` threads; `check` measures their error.
  Factors run(const Sparse& a, int32_t threads, bool check = true) {
    fresh();
    tmi().ThreadS = threads;
    tmi().ThreadC = threads;
    load(a);
    factorize();
    EXPECT_EQ(tmi().StopLevel, 0);
    if (check) {
      EXPECT_LT(factor_error(), 1e-9);
    }
    return snapshot(tmi());
  }
};

TEST_F(ThreadCount, OneAndFourThreadsGiveIdenticalFactors) {
  for (const Sparse& a : {laplacian(30), random_sparse(1500, 4, 21)}) {
    const Factors one = run(a, 1);
    const Factors four = run(a, 4);
    EXPECT_TRUE(one == four);
  }
}

// The pivot counts of the closing statistics.
struct Shapes {
  int64_t rc1 = 0, cc1 = 0, two = 0, rc2 = 0, cc2 = 0, gen = 0, calls = 0;
};

Shapes shapes_of(const std::vector<std::string>& lines) {
  Shapes s;
  for (const std::string& l : lines) {
    if (l.rfind("Pivots: RC1", 0) != 0) continue;
    size_t at = 0;
    auto next = [&](const char* label) {
      at = l.find(label, at) + std::string(label).size();
      return std::stoll(l.substr(at, 8));
    };
    s.rc1 += next("RC1");
    s.cc1 += next(" CC1");
    s.two += next(" RC2*CC2");
    s.rc2 += next(" RC2");
    s.cc2 += next(" CC2");
    s.gen += next(" Gen");
    s.calls += next("(calls");
  }
  return s;
}

TEST_F(BumpFixture, EveryPivotShapeIsTaken) {
  Shapes total;
  // Column singletons come from the transposed matrix of short rows.
  for (const Sparse& a : {transposed(random_sparse(200, 1, 31)),
                          random_sparse(100, 2, 43), laplacian(15)}) {
    fresh();
    tmi().LOINVL = 2;
    load(a);
    factorize();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_LT(factor_error(), 1e-9);
    const Shapes s = shapes_of(lines());
    total.rc1 += s.rc1;
    total.cc1 += s.cc1;
    total.two += s.two;
    total.rc2 += s.rc2;
    total.cc2 += s.cc2;
    total.gen += s.gen;
    total.calls += s.calls;
  }
  EXPECT_GT(total.rc1, 0);
  EXPECT_GT(total.cc1, 0);
  EXPECT_GT(total.two, 0);
  EXPECT_GT(total.rc2, 0);
  EXPECT_GT(total.cc2, 0);
  EXPECT_GT(total.gen, 0);
  EXPECT_GT(total.gen, total.calls);  // some blocks took several pivots
  EXPECT_GT(total.calls, 0);
}

// Rows of count 4, columns 1..4 of count 3 and 5..8 of count 5: the
// columns of count 3 have the exact Markowitz count 2 x 3 = 6.
Sparse counts_three_four() {
  const int32_t rows[8][5] = {{1, 2, 3},       {4, 5, 6},       {7, 8, 1},
                              {2, 3, 4},       {1, 2, 5, 6, 7}, {3, 4, 5, 6, 8},
                              {1, 3, 5, 7, 8}, {2, 4, 6, 7, 8}};
  Sparse a(8);
  Rand r(3);
  for (int32_t k = 1; k <= 8; ++k) {
    for (int32_t e = 0; e < (k <= 4 ? 3 : 5); ++e) {
      a.add(rows[k - 1][e], k, 1.0 + r.value());
    }
  }
  return a;
}

// Column and Markowitz count of the first pivot in the trace.
std::pair<int64_t, int64_t> first_pivot(BumpFixture& f,
                                        const std::vector<std::string>& ls) {
  (void)f;
  for (const std::string& l : ls) {
    if (l.rfind("Piv no.", 0) != 0) continue;
    const size_t c = l.find(" Col=") + 5;
    const size_t m = l.find(" M=") + 3;
    return {std::stoll(l.substr(c, 8)), std::stoll(l.substr(m, 11))};
  }
  return {-1, -1};
}

TEST_F(BumpFixture, RelaxedAcceptanceTakesTheFirstColumnWithinTheFactor) {
  struct Case {
    int32_t lfdlim;
    int64_t col;
  } cases[] = {
      // 6 <= 4 x 2: the head of the count-3 list is taken at once.
      {1, 4},
      // 6 > 4 x (1 + 1/64): every count-3 column is filed under 6 and the
      // head of that Markowitz list, the last filed, is taken.
      {64, 1},
  };
  for (const Case& c : cases) {
    fresh();
    tmi().LOINVL = 3;
    tmi().LFDLIM = c.lfdlim;
    load(counts_three_four());
    factorize();
    ASSERT_EQ(tmi().StopLevel, 0);
    const auto [col, m] = first_pivot(*this, lines());
    EXPECT_EQ(col, c.col) << c.lfdlim;
    EXPECT_EQ(m, 6) << c.lfdlim;
    EXPECT_LT(factor_error(), 1e-9);
  }
}

TEST_F(BumpFixture, CountThreeColumnWithCountThreeRowsIsAcceptedFirst) {
  // Every row and column of count 3: the first column scanned has the
  // exact count 4 <= 4 x 1.1 and is taken before any row is scanned.
  Sparse a(8);
  Rand r(9);
  for (int32_t k = 1; k <= 8; ++k) {
    for (int32_t d : {0, 1, 3}) a.add((k - 1 + d) % 8 + 1, k, 1.0 + r.value());
  }
  tmi().LOINVL = 3;
  tmi().LFDLIM = 10;
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0);
  const auto [col, m] = first_pivot(*this, lines());
  EXPECT_EQ(col, 8);
  EXPECT_EQ(m, 4);
  EXPECT_LT(factor_error(), 1e-9);
}

TEST_F(BumpFixture, SqueezeTurnsOffOnceWhenMarkowitzCountsPass2500) {
  tmi().LOINVL = 1;
  load(laplacian(44));
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(lines_with("Turn squeeze off at MarkHigh=").size(), 1u);
  EXPECT_LT(factor_error(), 1e-9);
}

TEST_F(BumpFixture, EmptyBumpOnlyWritesTheClosingStatistics) {
  tmi().LOINVL = 1;
  load(Sparse(0));
  factorize();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(lines_with("Piv no.").size(), 0u);
  EXPECT_EQ(lines_with("End of Factor_Bump: Total number of rows in block:")
                .size(),
            1u);
}

}  // namespace
}  // namespace factortest

namespace factortest {
namespace {

struct DenseCase {
  const char* label;
  int32_t rowlft;
  int32_t lpr, lpc;
  int64_t elements;  // elements left in the active submatrix
  bool dense;
};

class DenseSwitch : public BumpFixture,
                    public ::testing::WithParamInterface<DenseCase> {};

TEST_P(DenseSwitch, DensityDecidesOnlyForPivotsOfThreeOrMore) {
  const DenseCase& c = GetParam();
  load(laplacian(12));  // files and lists large enough for every case
  talvex::BumpState bs;
  bs.Semi_Dense = true;  // the switch itself is not under test
  bs.Rowlft = c.rowlft;
  bs.Piv_Indx = im().NumRow - c.rowlft + 1;
  bs.Len_Piv_Row = c.lpr;
  bs.Len_Piv_Col = c.lpc;
  bs.MarkBest = (c.lpr - 1) * (c.lpc - 1);
  iv().Bump_Nz = static_cast<int32_t>(c.elements);
  iv().RowFill = 0;
  talvex::lu_space(tmi(), bs);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(bs.Dense_Flag, c.dense);
  if (c.dense) {
    // The dense block is square with a leading dimension of 8 ceil(n/8).
    EXPECT_EQ(bs.Ld, 8 * ((c.rowlft + 7) / 8));
    EXPECT_GE(ivf().Mmat.size(), bs.Ld * bs.Ld);
    EXPECT_EQ(iv().MarkHigh, c.rowlft * c.rowlft);
  }
}

const DenseCase kDenseCases[] = {
    {"RowOfTwoNeverDense", 50, 2, 10, 2500, false},
    {"ColumnOfTwoNeverDense", 50, 10, 2, 2500, false},
    {"BelowEightRowsNoTest", 7, 3, 3, 49, false},
    {"EightFullRowsDense", 8, 3, 3, 64, true},
    {"EightRowsAt99PercentNot", 8, 3, 3, 63, false},
    {"FromLfslimHalfFullIsNot", 100, 3, 3, 5000, false},
    {"FromLfslimAboveHalfIsDense", 100, 3, 3, 5001, true},
    {"BelowLfslimHalfFullIsNot", 99, 3, 3, 9000, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DenseSwitch, ::testing::ValuesIn(kDenseCases),
                         [](const auto& info) { return info.param.label; });

// Needs of room beyond 32-bit indexing: the L file of a dense rest of 66000
// rows, the L file of a sparse pivot column of 5 * 10^8 elements, the dense
// block of a sparse pivot of 50000 x 50000.
struct HugeNeedCase {
  const char* label;
  bool dense;
  int32_t rowlft, lpr, lpc;
  const char* routine;  // the growth reported as failed
  const char* vector;
};

class HugeNeed : public BumpFixture,
                 public ::testing::WithParamInterface<HugeNeedCase> {};

// A need that 32 bits cannot index is reported as insufficient memory with
// the whole 64-bit shortfall and stops the solve; it is never cut to 2^31 - 1
// and taken as room.
TEST_P(HugeNeed, IsReportedAsInsufficientMemory) {
  const HugeNeedCase& c = GetParam();
  load(laplacian(12));
  talvex::BumpState bs;
  bs.Semi_Dense = true;
  bs.Dense_On = c.dense;
  bs.Rowlft = c.rowlft;
  bs.Len_Piv_Row = c.lpr;
  bs.Len_Piv_Col = c.lpc;
  iv().Bump_Nz = 1;
  iv().RowFill = 0;
  tmi().LOCORP = 1;     // the failure's trace lines
  tmi().MemoryArea = 4;  // optimization
  // A cap far below 2^31 elements: a request cut to 2^31 - 1 would fail on
  // the cap, not reach the system.
  tmi().HeapLimit = int64_t{1} << 30;
  const int64_t g = std::min(c.rowlft, 5);
  const int64_t rl = c.rowlft;
  const bool l_file = std::string(c.vector) == "LUF%Lmat";
  const int64_t need =
      l_file ? (c.dense ? rl * (rl - 1) / 2 : c.lpc * g) + lu().LFileUsed
             : std::min<int64_t>(c.lpr + g + 7, rl + 7) *
                   std::min<int64_t>(c.lpc + g + 7, rl + 7);
  const int64_t have =
      l_file ? tmi().LUF_F->Lmat.size() : ivf().Mmat.size();
  talvex::lu_space(tmi(), bs);
  EXPECT_EQ(tmi().StopLevel, 96);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(number_after(std::string("Insufficient memory in ") + c.routine +
                         ": Vector " + c.vector + " could not be increased by"),
            need - have);
  EXPECT_TRUE(lines_with("MaxHeap =").empty());
}

const HugeNeedCase kHugeNeeds[] = {
    {"DenseRestLFile", true, 66000, 3, 3, "Increase_LSpace", "LUF%Lmat"},
    {"SparsePivotLFile", false, 5, 3, 500000000, "Increase_LSpace",
     "LUF%Lmat"},
    {"SparsePivotBlock", false, 60000, 50000, 50000, "increase_rvec",
     "IIN%Mmat"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugeNeed, ::testing::ValuesIn(kHugeNeeds),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace factortest

namespace factortest {
namespace {

struct ShapeCase {
  int32_t mmat;       // length of Mmat
  int32_t lpr, lpc;   // pivot row and column lengths
  int32_t rowlft;
  int32_t mr, mc;     // the shape expected
};

TEST_F(BumpFixture, BlockShapeFillsMmatWhenTheStandingShapeIsTooSmall) {
  const ShapeCase cases[] = {
      // Standing shape 104 x 96 of 10000: 104 < 2 x 60, so x = 68 extra.
      {10000, 10, 60, 200, 128, 78},
      // Twice the pivot fits the standing shape.
      {10000, 40, 50, 200, 104, 96},
      // Few rows left cap the row count.
      {10000, 10, 60, 70, 72, 138},
  };
  for (const ShapeCase& c : cases) {
    fresh();
    load(laplacian(4));
    talvex::BumpState bs;
    talvex::increase_rvec(tmi(), talvex::iin::Mmat, c.mmat - ivf().Mmat.size());
    talvex::define_mmat_rows(tmi(), bs);
    ASSERT_EQ(bs.Mmat_Rows, 104);
    ASSERT_EQ(bs.Mmat_Cols, 96);
    bs.Len_Piv_Row = c.lpr;
    bs.Len_Piv_Col = c.lpc;
    bs.Rowlft = c.rowlft;
    int32_t mr = 0;
    int32_t mc = 0;
    ASSERT_TRUE(talvex::assign_mmat(tmi(), bs, mr, mc));
    EXPECT_EQ(mr, c.mr) << c.lpr << " " << c.lpc << " " << c.rowlft;
    EXPECT_EQ(mc, c.mc) << c.lpr << " " << c.lpc << " " << c.rowlft;
    EXPECT_GE(iv().Len_Lists, std::max(mr, mc));
  }
}


// ---- the final dense block

// A full n x n matrix of random values (no dominant diagonal, so partial
// pivoting must exchange rows).
Sparse full(int32_t n, uint32_t seed) {
  Sparse a(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t i = 1; i <= n; ++i) a.add(i, k, r.signed_value());
  }
  return a;
}

// Block sizes around the 64-pivot blocked update: none, exactly one pass on
// an empty trailing block, one and two passes.
TEST_F(ThreadCount, DenseBlockReproducesTheBasisAndIgnoresTheThreadCount) {
  for (int32_t n : {1, 2, 8, 63, 64, 65, 128, 400}) {
    SCOPED_TRACE(n);
    const Sparse a = full(n, 100 + n);
    const Factors one = run(a, 1);
    EXPECT_EQ(im().Num_Sing, 0);
    expect_valid_order();
    // Entries are below 1.5 in magnitude: a relative bound of the basis.
    EXPECT_LT(factor_error(), 1e-12 * 1.5 * n);
    EXPECT_EQ(elements_left(), 0);
    if (n >= 8) {
      // The whole bump is one block: its U rows are stored in full and L
      // has one eta a column but the last.
      EXPECT_EQ(lu().Dense_Size, n);
      EXPECT_EQ(lu().U_triafirst - lu().U_elefirst,
                static_cast<int64_t>(n) * (n + 1) / 2);
      EXPECT_EQ(lu().LFileUsed - lu().LFileIni,
                static_cast<int64_t>(n) * (n - 1) / 2);
    }
    for (int32_t threads : {2, 4}) {
      EXPECT_TRUE(one == run(a, threads)) << threads << " threads";
    }
  }
}

// A team smaller than the four parts asked for (a thread limit of two)
// still does every part of the blocked update, the copy into the block and
// the write-back: the factors of the full team.
TEST_F(ThreadCount, DenseBlockUnderAThreadLimitGivesTheFactorsOfTheFullTeam) {
  const Sparse a = full(400, 500);
  const Factors whole = run(a, 4);
  EXPECT_EQ(lu().Dense_Size, 400);
  Factors limited;
  tvtest::with_thread_limit(2, [&] { limited = run(a, 4, false); });
  EXPECT_TRUE(whole == limited);
}

TEST_F(BumpFixture, DenseDependentColumnGivesWayToTheSlackWithoutAnEta) {
  // A full 12 x 12 matrix whose column 5 repeats column 3: one pivot fails
  // and its column is replaced by a slack.
  Sparse a = full(12, 7);
  a.cols[4] = a.cols[2];
  load(a);
  factorize();
  ASSERT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
  EXPECT_EQ(lu().Dense_Size, 12);
  EXPECT_EQ(im().Num_Sing, 1);
  expect_valid_order();
  EXPECT_LT(factor_error(), 1e-9);
  // No eta for the replaced column.
  EXPECT_LT(lu().LFileUsed - lu().LFileIni, 12 * 11 / 2);
}

TEST_F(BumpFixture, DenseSingularPivotInTheLineSearchLeavesTheFlag) {
  Sparse a = full(10, 9);
  a.cols[6] = a.cols[1];
  load(a);
  im().In_OneDim = 1;
  factorize();
  EXPECT_EQ(im().Num_Sing, 1);
}

// The packed multipliers of the blocked update are a vector of the root
// record: a refused allocation ends the factorization as out of memory.
// The requests of the factorization are refused one by one until the pack's
// is the one refused.
TEST_F(BumpFixture, RefusedPackForTheBlockedUpdateStopsTheFactorization) {
  bool reached = false;
  for (int32_t k = 1; k <= 20 && !reached; ++k) {
    fresh();
    load(full(70, 3));
    tmi().LOCORP = 1;  // the refused request is named in the documentation
    tmi().FailAllocAt = tmi().AllocRequests + k;
    factorize();
    ASSERT_EQ(tmi().AllocOK, 0) << k;
    EXPECT_EQ(tmi().StopLevel, 96) << k;
    for (const std::string& l : lines())
      reached = reached || l.find("Vector IIN%Mpack could not be allocated") !=
                               std::string::npos;
  }
  EXPECT_TRUE(reached);
  EXPECT_FALSE(ivf().Mpack.associated());
}

TEST_F(BumpFixture, FinalUpdateRefusesSixtyFourPendingPivots) {
  load(laplacian(3));
  talvex::BumpState bs;
  double w[1] = {0.0};
  int32_t npused = 0;
  talvex::final_updt(tmi(), bs, w, 1, 64, npused);
  EXPECT_NE(tmi().StopLevel, 0);
  EXPECT_FALSE(lines_with("Final_Updt: Error in Npused and Npiv.").empty());
}

// The delayed kernels against an immediate elimination of a block.
TEST_F(BumpFixture, DelayedUpdatesMatchImmediateElimination) {
  const int32_t n = 150;
  const int32_t ld = 152;
  Rand r(5);
  std::vector<double> w(static_cast<size_t>(ld) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      w[j * ld + i] = r.signed_value() + (i == j ? 8.0 : 0.0);
    }
  }
  std::vector<double> ref = w;
  ASSERT_TRUE(talvex::dense_pack_room(tmi()));
  auto R = [&](int32_t i, int32_t j) -> double& {
    return ref[(j - 1) * ld + (i - 1)];
  };
  // Immediate elimination; the diagonal dominates, so no exchanges.
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t i = k + 1; i <= n; ++i) R(i, k) /= R(k, k);
    for (int32_t j = k + 1; j <= n; ++j) {
      for (int32_t i = k + 1; i <= n; ++i) R(i, j) -= R(i, k) * R(k, j);
    }
  }
  talvex::BumpState bs;
  bs.Len_Piv_Row = n;
  bs.Len_Piv_Col = n;
  int32_t npused = 0;
  const int32_t stop = 100;  // pivots taken before the final update
  for (int32_t k = 1; k <= stop; ++k) {
    int32_t ip = 0;
    talvex::update_lcol(tmi(), w.data(), ld, k - 1, npused, k, n, ip);
    EXPECT_GE(ip, k);
    const double p = w[(k - 1) * ld + (k - 1)];
    for (int32_t i = k + 1; i <= n; ++i) w[(k - 1) * ld + (i - 1)] /= p;
    talvex::update_urow(tmi(), w.data(), ld, k - 1, npused, n);
    if (k == npused + 64) talvex::inter_updt(tmi(), bs, w.data(), ld, k, npused);
  }
  EXPECT_EQ(npused, 64);
  talvex::final_updt(tmi(), bs, w.data(), ld, stop, npused);
  EXPECT_EQ(npused, stop);
  double dev = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i <= n; ++i) {
      if (i > stop + 1 && j > stop) continue;  // later pivots: not taken
      if (j > stop + 1 && i > stop) continue;
      dev = std::max(dev, std::fabs(w[(j - 1) * ld + (i - 1)] - R(i, j)));
    }
  }
  // Row and column stop+1 are up to date but the column not yet divided.
  EXPECT_LT(dev, 1e-12 * 8) << "largest deviation";
  EXPECT_GT(im().Max_UFac, 0.0);
}

TEST_F(BumpFixture, TriangleSplitGivesTheFirstThreadsFewerLongerRows) {
  struct SplitCase {
    int32_t len, threads, numthread;
    std::vector<int32_t> starts;
  };
  const SplitCase cases[] = {
      {361, 4, 1, {}},  // 361 x 362 div 65536 = 1: no split
      {362, 4, 2, {1, 107}},
      {1000, 4, 4, {1, 134, 293, 501}},
      {1000, 1, 1, {}},
  };
  load(laplacian(3));
  for (const SplitCase& c : cases) {
    talvex::balancetria(tmi(), c.len, c.threads);
    ASSERT_EQ(tmi().NumThread, c.numthread) << c.len;
    const talvex::IView st = talvex::thread_array_view(tmi(), tmi().Th_Start);
    const talvex::IView en = talvex::thread_array_view(tmi(), tmi().Th_End);
    for (size_t t = 1; t <= c.starts.size(); ++t) {
      const auto k = static_cast<int32_t>(t);
      EXPECT_EQ(st(k), c.starts[t - 1]) << c.len << " thread " << t;
      EXPECT_EQ(en(k), t == c.starts.size() ? c.len : c.starts[t] - 1);
    }
  }
}


// Heavy fill takes the bump through the semi-dense search into a final
// dense block; a full matrix goes straight to the dense block.
TEST_F(BumpFixture, HeavyFillPassesTheSemiDensePhaseAndTheDenseBlock) {
  struct FillCase {
    const char* name;
    Sparse a;
    bool semi;
  };
  const FillCase cases[] = {
      {"Heavy600", random_sparse(600, 6, 31), true},
      {"Full120", full(120, 32), false},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    tmi().LOINVL = 1;
    load(c.a);
    factorize();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(im().Num_Sing, 0);
    expect_valid_order();
    EXPECT_LT(factor_error(), 1e-9);
    EXPECT_EQ(elements_left(), 0);
    EXPECT_GT(lu().Dense_Size, 0);
    if (c.semi) {
      EXPECT_FALSE(lines_with("Switching to semi-dense mode.").empty());
    }
  }
}

}  // namespace
}  // namespace factortest
