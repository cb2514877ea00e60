// The large-pivot search against the dense B^-1 N of random bases, in each
// of its three strategies, and its handling of a huge pivot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "inversion/inversion.h"
#include "inversion_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using invtest::BasisModel;
using invtest::Element;
using invtest::random_model;
using namespace talvex;

struct SearchCase {
  const char* name;
  int32_t rows;
  int32_t supers;
  const char* strategy;  // the trace line of the strategy used
};

const SearchCase kSearches[] = {
    {"ColumnScan", 6, 8, "FindMaxPivot: Using column updates"},
    {"RowScan", 6, 16, "FindMaxPivot: Using row updates"},
    {"Probabilistic", 30, 50, "FindMaxPivot: Using probabilistic search"},
};

class MaxPivot : public invtest::InvFixture,
                 public ::testing::WithParamInterface<SearchCase> {};

class PivotSearch : public invtest::InvFixture {};

// The pair found is a true element of B^-1 N above RVIPIV, the largest in
// its column and (within 0.1 per cent) in its row; the scans find one
// whenever one exists.
TEST_P(MaxPivot, PairIsALocalMaximumOfTheDenseUpdatedMatrix) {
  const SearchCase& c = GetParam();
  int32_t found = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<int32_t> supers;
    for (int32_t k = 1; k <= c.supers; ++k) supers.push_back(c.rows + k);
    reset(random_model(c.rows, c.supers, seed, true), supers);
    Talvex_Model_Info& t = tmi();
    t.LOFMXP = 1;
    const Talvex_Internal_Model& tim = *t.TIM;
    const Talvex_Internal_Model_F& f = *t.TIM_F;
    // Dense B^-1 N: alpha[k][i] for superbasic k and row i.
    std::vector<std::vector<double>> alpha;
    double largest = 0.0;
    for (int32_t k = 1; k <= c.supers; ++k) {
      alpha.push_back(solve_dense(c.rows + k));
      for (double v : alpha.back()) largest = std::max(largest, std::fabs(v));
    }
    const int32_t seed_before = t.RandomSeed;
    double pivot = -1.0;
    bool numeric = true;
    findmaxpivot(t, pivot, numeric);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_TRUE(has_doc(c.strategy));
    EXPECT_FALSE(numeric);
    if (pivot <= t.RVIPIV) {
      EXPECT_EQ(tim.Critical_Column, 0);
      EXPECT_EQ(tim.Incoming_Column, 0);
      if (std::string(c.name) != "Probabilistic") {
        EXPECT_LE(largest, t.RVIPIV);
      }
      continue;
    }
    ++found;
    const int32_t in = tim.Incoming_Column, out = tim.Critical_Column;
    ASSERT_GE(in, c.rows + 1);
    ASSERT_LE(out, c.rows);
    EXPECT_EQ(f.Rgfr(tim.CritIndx_Super), in);
    int32_t out_row = 0;
    for (int32_t i = 1; i <= c.rows; ++i)
      if (f.Rwcl(i) == out) out_row = i;
    const std::vector<double>& col = alpha[in - c.rows - 1];
    EXPECT_NEAR(std::fabs(col[out_row - 1]), pivot, 1e-9 * pivot);
    for (double v : col) EXPECT_LE(std::fabs(v), pivot * (1 + 1e-9));
    for (const std::vector<double>& other : alpha)
      EXPECT_LE(std::fabs(other[out_row - 1]), 1.001 * pivot * (1 + 1e-9));
    if (std::string(c.name) == "Probabilistic") {
      EXPECT_NE(t.RandomSeed, seed_before);
    }
  }
  EXPECT_GT(found, 0);
}

INSTANTIATE_TEST_SUITE_P(Strategies, MaxPivot, ::testing::ValuesIn(kSearches),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PivotSearch, HugePivotIsMadeByAFreshFactorization) {
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1.0}}, {{2, 1.0}}, {{1, 2e10}, {2, 1.0}}};
  b.basic_columns = {1, 2};
  reset(b, {3});
  Talvex_Model_Info& t = tmi();
  double pivot = 0.0;
  bool numeric = true;
  findmaxpivot(t, pivot, numeric);
  ASSERT_EQ(t.StopLevel, 0) << dump();
  EXPECT_DOUBLE_EQ(pivot, 2e10);
  EXPECT_EQ(t.TIM->Incoming_Column, 3);
  EXPECT_EQ(t.TIM->Critical_Column, 1);
  EXPECT_EQ(t.TIM->Update_No, 1);
  EXPECT_EQ(t.TIM->NewBasis, 1);
  EXPECT_FALSE(numeric);
}

TEST_F(PivotSearch, ScanStopsAtTheFirstSlackSuperbasic) {
  // Superbasics: column 3 (pivot 1.5), the slack of row 2, column 4
  // (pivot 9): the scan of this call ends at the slack.
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.5}}, {{1, 9.0}}};
  b.basic_columns = {1, 2};
  reset(b, {3, 6, 4});
  Talvex_Model_Info& t = tmi();
  double pivot = -1.0;
  bool numeric = true;
  findmaxpivot(t, pivot, numeric);
  EXPECT_EQ(pivot, 0.0);
  EXPECT_EQ(t.TIM->Incoming_Column, 0);
  // The next search of the same inversion continues behind the slack.
  findmaxpivot(t, pivot, numeric);
  EXPECT_DOUBLE_EQ(pivot, 9.0);
  EXPECT_EQ(t.TIM->Incoming_Column, 4);
}

// bestinrow needs more than 0.1 per cent to change the entering column;
// bestincol takes any larger element.
TEST_F(PivotSearch, ImprovementThresholdsOfTheTwoOneSidedSearches) {
  for (double ratio : {1.0005, 1.002}) {
    BasisModel b;
    b.m = 2;
    b.columns = {{{1, 1.0}}, {{2, 1.0}}, {{1, 4.0}}, {{1, 4.0 * ratio}}};
    b.basic_columns = {1, 2};
    reset(b, {3, 4});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    tim.Critical_Column = 1;
    tim.Incoming_Column = 3;
    tim.CritIndx_Super = 1;
    double pivot = 4.0;
    int32_t count = 2;
    bool improved = false, numeric = false;
    bestinrow(t, count, improved, pivot, numeric);
    EXPECT_EQ(improved, ratio > 1.001) << ratio;
    EXPECT_EQ(tim.Incoming_Column, ratio > 1.001 ? 4 : 3);
    // The column of the current entering variable: only row 1 holds it.
    tim.Incoming_Column = 3;
    tim.Critical_Column = 2;
    pivot = 3.9999;
    bestincol(t, improved, pivot, numeric);
    EXPECT_TRUE(improved);
    EXPECT_EQ(tim.Critical_Column, 1);
    EXPECT_DOUBLE_EQ(pivot, 4.0);
  }
}

}  // namespace
