// The large-pivot search against the dense B^-1 N of random bases, in each
// of its three strategies, and its handling of a huge pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "inversion/inversion.h"
#include "inversion_fixture.h"
#include "utilities/numeric.h"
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

// One narrowing step of the probabilistic search on a list of indices into
// `value`, whose largest magnitude over all candidates is `largest`: when all
// listed values are about equal one member drawn at random leaves (swapped
// to the end), else those at least halfway between the smallest and the
// largest stay, moved to the front in list order.
template <class Draw>
void narrow_replay(std::vector<int32_t>& list, const std::vector<double>& value,
                   double largest, Draw draw) {
  double least = largest;
  for (int32_t i : list) least = std::min(least, std::fabs(value[i]));
  if (least >= 0.99 * largest) {
    const int32_t p = draw(static_cast<int32_t>(list.size()));
    std::swap(list[p - 1], list.back());
    list.pop_back();
    return;
  }
  size_t kept = 0;
  for (size_t q = 0; q < list.size(); ++q)
    if (std::fabs(value[list[q]]) >= (least + largest) / 2.0)
      std::swap(list[kept++], list[q]);
  list.resize(kept);
}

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

// The narrowing of the probabilistic search (RVIPIV raised so that no pair
// ends it) against a dense replay of its first pass with the same random
// draws: the largest tangent and price of each iteration and the sizes of
// the row and superbasic sets it keeps. Slack superbasics in the list must
// stay out of every direction, as must the superbasics dropped before.
TEST_F(PivotSearch, ProbabilisticNarrowingFollowsTheDenseReplay) {
  constexpr int32_t kRows = 30, kSupers = 50;
  // Rows whose slacks are superbasic: not candidates.
  constexpr int32_t kSlackRows[] = {4, 19};
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const int32_t ncol = kRows + kSupers;
    std::vector<int32_t> supers;
    for (int32_t k = 1; k <= kSupers; ++k) {
      supers.push_back(kRows + k);
      if (k == 7) supers.push_back(ncol + kSlackRows[0]);
      if (k == 31) supers.push_back(ncol + kSlackRows[1]);
    }
    reset(random_model(kRows, kSupers, seed, false), supers);
    Talvex_Model_Info& t = tmi();
    t.LOFMXP = 1;
    t.RVIPIV = 1e6;
    const Talvex_Internal_Model_F& f = *t.TIM_F;
    const int32_t m = kRows, nsup = static_cast<int32_t>(supers.size());
    const int32_t seed_before = t.RandomSeed;
    forget_lines();
    double pivot = -1.0;
    bool numeric = true;
    findmaxpivot(t, pivot, numeric);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    ASSERT_TRUE(has_doc("FindMaxPivot: Using probabilistic search"));
    EXPECT_EQ(pivot, 0.0);

    // The dense replay of pass 1, with the generator restarted.
    t.RandomSeed = seed_before;
    const std::vector<std::vector<double>> b = basis_by_row();
    std::vector<std::vector<double>> bt(m, std::vector<double>(m));
    for (int32_t i = 0; i < m; ++i)
      for (int32_t k = 0; k < m; ++k) bt[k][i] = b[i][k];
    std::vector<double> dir(nsup + 1, 0.0);
    std::vector<int32_t> sups, rows, cand;
    for (int32_t k = 1; k <= nsup; ++k)
      if (f.Rgfr(k) <= ncol) {
        dir[k] = tvrndx(t) < 0.5f ? -1.0 : 1.0;
        sups.push_back(k);
      }
    for (int32_t i = 1; i <= m; ++i)
      if (f.Rwcl(i) <= ncol && i != kSlackRows[0] && i != kSlackRows[1])
        cand.push_back(i);
    rows = cand;
    auto sign = [](double v) { return v < 0.0 ? -1.0 : 1.0; };
    auto draw = [&](int32_t n) {
      const float r = static_cast<float>(n) * tvrndx(t) + 1.0f;
      return std::min(static_cast<int32_t>(r), n);
    };
    std::vector<double> tan_max, price_max;
    std::vector<int32_t> row_counts, sup_counts;
    double norm = static_cast<double>(sups.size());
    for (int32_t it = 1; it <= 4; ++it) {
      std::vector<double> w(m, 0.0);
      for (int32_t k : sups) {
        const std::vector<double> a = column(f.Rgfr(k));
        for (int32_t i = 0; i < m; ++i) w[i] -= a[i] * dir[k] / norm;
      }
      const std::vector<double> x = updtest::dense_solve(b, w);
      std::vector<double> tan(m + 1, 0.0);
      double tmax = 0.0;
      // The largest tangent over all candidate rows, the listed or not.
      for (int32_t i : cand) {
        tan[i] = x[i - 1];
        tmax = std::max(tmax, std::fabs(tan[i]));
      }
      tan_max.push_back(tmax);
      if (sups.size() < 2 || tmax == 0.0) break;
      narrow_replay(rows, tan, tmax, draw);
      row_counts.push_back(static_cast<int32_t>(rows.size()));
      std::vector<double> c(m, 0.0);
      for (int32_t i : rows) c[i - 1] = sign(tan[i]) / rows.size();
      const std::vector<double> u = updtest::dense_solve(bt, c);
      std::vector<double> price(nsup + 1, 0.0);
      double pmax = 0.0;
      for (int32_t k = 1; k <= nsup; ++k) {
        if (f.Rgfr(k) > ncol) continue;
        const std::vector<double> a = column(f.Rgfr(k));
        for (int32_t i = 0; i < m; ++i) price[k] -= u[i] * a[i];
        pmax = std::max(pmax, std::fabs(price[k]));
      }
      price_max.push_back(pmax);
      if (rows.size() < 2) break;
      narrow_replay(sups, price, pmax, draw);
      std::fill(dir.begin(), dir.end(), 0.0);
      for (int32_t k : sups) dir[k] = sign(price[k]);
      sup_counts.push_back(static_cast<int32_t>(sups.size()));
      norm = static_cast<double>(sups.size());
      if (sups.empty()) break;
    }
    ASSERT_GE(tan_max.size(), 2u);

    // The traced values of pass 1, in order.
    auto traced = [&](const std::string& key, size_t n) {
      std::vector<double> v;
      for (const std::string& l : lines()) {
        const size_t p = l.find(key);
        if (p != std::string::npos && v.size() < n)
          v.push_back(std::strtod(l.c_str() + p + key.size(), nullptr));
      }
      return v;
    };
    const std::vector<double> tt = traced("TanInfNorm=", tan_max.size());
    const std::vector<double> pt = traced("UJacInfNorm=", price_max.size());
    const std::vector<double> rt =
        traced("Number of Rows in Tangent=", row_counts.size());
    const std::vector<double> st =
        traced("Number of superbasics in Dir=", sup_counts.size());
    ASSERT_EQ(tt.size(), tan_max.size());
    ASSERT_EQ(pt.size(), price_max.size());
    for (size_t q = 0; q < tt.size(); ++q)
      EXPECT_NEAR(tt[q], tan_max[q], 1e-9 * tan_max[q]) << "iteration " << q;
    for (size_t q = 0; q < pt.size(); ++q)
      EXPECT_NEAR(pt[q], price_max[q], 1e-9 * price_max[q])
          << "iteration " << q;
    ASSERT_EQ(rt.size(), row_counts.size());
    for (size_t q = 0; q < rt.size(); ++q) EXPECT_EQ(rt[q], row_counts[q]);
    ASSERT_EQ(st.size(), sup_counts.size());
    for (size_t q = 0; q < st.size(); ++q) EXPECT_EQ(st[q], sup_counts[q]);
  }
}

}  // namespace
