// Pricing over the internal Jacobian: the reduced gradient and its price
// maximum with the tie rules, the same results on 1 and 4 threads, the
// phase-0 gradients of the slacks, the row-wise prices, the rebuilt list of
// nonbasic columns and the bad-number test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "host/thread_limit.h"
#include "matrix/pricing.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::Element;

// Fixture for the pricing tests: model() builds the matrix and the work arrays, list() then fills
// Rgfr and NumSup, and only after both may a pricing routine that walks the list be called.
class PricingTest : public lutest::LuFixture {
 protected:
  void model(const BasisModel& b, int32_t threads = 1) {
    using namespace talvex;
    // The sizes below come from TotCol and NumRow, which are known only once the model is built.
    // The max with 1 keeps the row arrays nonempty for a model without rows.
    build(b, threads);
    Talvex_Model_Info& t = tmi();
    const int32_t tot = t.TIM->TotCol, m = t.TIM->NumRow;
    t.ThreadC = threads;
    allocate_int(t, tim::Rgfr, tot);
    allocate_int(t, tim::SlackStatus, std::max(m, 1));
    allocate_int(t, tim::Uin, std::max(m, 1));
    allocate_int(t, tum::HelpI, tot);
  }
  // Columns in list order.
  void list(const std::vector<int32_t>& cols, int32_t nsup) {
    // The vector counts from 0 and Rgfr from 1. The first nsup positions are the superbasic ones,
    // so the order of cols decides which columns can supply the maximum.
    for (size_t k = 0; k < cols.size(); ++k) tmi().TIM_F->Rgfr(k + 1) = cols[k];
    tmi().TIM->NumSup = nsup;
  }
};

// Two rows; prices with u = (3, 0.5): column 1: -3, 2: +3, 3: -1, 4 (empty):
// 0; slacks 5 and 6: -3 and -0.5.
BasisModel four_columns() {
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1.0}}, {{1, -1.0}}, {{2, 2.0}}, {}};
  return b;
}

// The expected pos is a place in the list, not a column number: for {3, 2, 1} the answer 2 means
// column 2. The norm belongs to the price alone, without the starting gradient: column 1 ends at 1
// - 3 = -2, yet the norm is 3. In {5, 3} the slack's price of -3 is left out of the norm too,
// which gives 1.
TEST_F(PricingTest, PriceMaximumFollowsTheTieRules) {
  const struct Case {
    const char* name;
    std::vector<int32_t> cols;
    int32_t nsup;
    int32_t pos;
    double norm;
  } cases[] = {
      {"equal prices: the lower position wins", {1, 2, 3}, 3, 1, 3.0},
      {"a later equal price does not replace", {3, 2, 1}, 3, 2, 3.0},
      {"a slack never becomes the position", {5, 3}, 2, 2, 1.0},
      {"only superbasic positions count", {3, 1}, 1, 1, 1.0},
      {"a zero price gives no position", {4, 6}, 2, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model(four_columns());
    talvex::Talvex_Model_Info& t = tmi();
    list(c.cols, c.nsup);
    const double u[] = {3.0, 0.5};
    // Entry 0 is padding, so that rg[j] belongs to column j; the routines receive data() + 1. The
    // start value 1.0 shows that the price is added to the gradient rather than stored over it.
    std::vector<double> rg(7, 1.0), g(7, 1.0), rgp(c.cols.size() + 1, 9.0);
    talvex::tvprc2(t, rg.data() + 1, u, 1, static_cast<int32_t>(c.cols.size()));
    EXPECT_EQ(t.TIM->UJacInfPos, c.pos);
    EXPECT_EQ(t.TIM->UJacInfNorm, c.norm);
    const double price[] = {0, -3.0, 3.0, -1.0, 0.0, -3.0, -0.5};
    for (int32_t j : c.cols) EXPECT_EQ(rg[j], 1.0 + price[j]) << j;
    // The packed variant: same values by position, same maximum, work counts
    // the structural elements only.
    int64_t work = 0;
    // No case expects -1, so a position left over from the tvprc2 call cannot satisfy the next
    // check.
    t.TIM->UJacInfPos = -1;
    talvex::tvprc2c(t, g.data() + 1, u, rgp.data() + 1, 1,
                    static_cast<int32_t>(c.cols.size()), work);
    EXPECT_EQ(t.TIM->UJacInfPos, c.pos);
    int64_t want_work = 0;
    for (size_t k = 0; k < c.cols.size(); ++k) {
      EXPECT_EQ(rgp[k + 1], 1.0 + price[c.cols[k]]);
      // Columns 1 to 3 hold one element each, while column 4 and the slacks hold none. The list
      // {5, 3} therefore counts 1.
      want_work += c.cols[k] <= 3 ? 1 : 0;
    }
    EXPECT_EQ(work, want_work);
    TearDown();
    SetUp();
  }
}

// The bad value enters through the starting gradient of column 1, to which the price -3 is added.
// NaN needs a case of its own because every ordered comparison with it is false, so a plain size
// test would let it pass.
TEST_F(PricingTest, BadNumbersCallDefNanAlsoForNan) {
  const struct {
    const char* name;
    double g1;
    bool bad;
  } cases[] = {{"finite", 2.0, false},
               {"NaN", std::nan(""), true},
               {"1e100", 1e100, true},
               {"-1e100", -1e100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model(four_columns());
    talvex::Talvex_Model_Info& t = tmi();
    t.LOINVL = 1;
    list({1, 2}, 2);
    const double u[] = {3.0, 0.5};
    std::vector<double> rg(7, 0.0);
    rg[1] = c.g1;
    talvex::tvprc2(t, rg.data() + 1, u, 1, 2);
    const std::string out = dump();
    // Comparing with c.bad checks both directions: the message must appear for bad values and must
    // be absent for the finite one.
    EXPECT_EQ(out.find("DefNan called from Tvprc2. MaxGr=") != std::string::npos,
              c.bad)
        << out;
    if (c.bad) {
      EXPECT_NE(out.find(" bad values in Gr"), std::string::npos) << out;
    }
    TearDown();
    SetUp();
  }
}

// Many columns, so that the reduced gradient is threaded on 4 threads.
BasisModel wide(int32_t m, int32_t n, uint32_t seed) {
  // The fixed seed lets a test build the same matrix again. Columns get 0 to 8 elements, so some
  // may be empty, and rows are drawn independently, so a row can occur twice in one column; code
  // using this model must add such elements up.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, m), len(0, 8);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  BasisModel b;
  b.m = m;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<Element> col;
    const int32_t l = len(gen);
    for (int32_t e = 0; e < l; ++e) col.push_back({row(gen), val(gen)});
    b.columns.push_back(col);
  }
  return b;
}

TEST_F(PricingTest, ThreadedReducedGradientEqualsTheSequentialOne) {
  const int32_t m = 200, n = 60000;
  const BasisModel b = wide(m, n, 17u);
  std::vector<double> u(m);
  for (int32_t i = 0; i < m; ++i) u[i] = (i % 7) - 3.0;  // many equal prices
  struct Result {
    std::vector<double> rg, rgp;
    double norm;
    int32_t pos;
    int64_t work;
  } r[2];
  const int32_t threads[] = {1, 4};
  for (int v = 0; v < 2; ++v) {
    model(b, threads[v]);
    talvex::Talvex_Model_Info& t = tmi();
    t.ThreadS = threads[v];
    t.WRTPAR = 1;
    std::vector<int32_t> cols;
    // Descending order puts column 60201 - k at position k. The two numbers never agree, so a
    // position mistaken for a column shows up. The 200 slacks come first, which leaves 29800
    // structurals among the 30000 superbasic positions.
    for (int32_t j = n + m; j >= 1; j -= 1) cols.push_back(j);
    list(cols, n / 2);
    const int32_t len = static_cast<int32_t>(cols.size());
    r[v].rg.assign(n + m + 1, 0.5);
    talvex::tvprc2(t, r[v].rg.data() + 1, u.data(), 1, len);
    r[v].norm = t.TIM->UJacInfNorm;
    r[v].pos = t.TIM->UJacInfPos;
    // The packed call needs a fresh gradient with the same start value, since tvprc2 has already
    // changed the other one.
    std::vector<double> g(n + m + 1, 0.5);
    r[v].rgp.assign(len + 1, 0.0);
    r[v].work = 0;
    talvex::tvprc2c(t, g.data() + 1, u.data(), r[v].rgp.data() + 1, 1, len,
                    r[v].work);
    EXPECT_EQ(t.TIM->UJacInfPos, r[v].pos);
    if (threads[v] == 4) {
      EXPECT_GE(t.NumThread, 2) << "the parts were not balanced";
      const std::string out = dump();
      EXPECT_NE(out.find("Tvprc2"), std::string::npos) << "no parallel trace";
      EXPECT_EQ(out.find("Parallel turned off"), std::string::npos) << out;
    }
    TearDown();
    SetUp();
  }
  // The comparisons are exact, without a tolerance: the number of threads must not change even the
  // rounding.
  EXPECT_EQ(r[0].rg, r[1].rg);
  EXPECT_EQ(r[0].rgp, r[1].rgp);
  EXPECT_EQ(r[0].norm, r[1].norm);
  EXPECT_EQ(r[0].pos, r[1].pos);
  EXPECT_EQ(r[0].work, r[1].work);
  // Two runs that both found no position would also agree, so a real one is required.
  EXPECT_GT(r[0].pos, 0);
}

TEST_F(PricingTest, PhaseZeroGradientsOfTheSlackStatuses) {
  // Each status pairs with the gradient below it: 1 and 2 give +1, -1 and -2 give -1, and the rest
  // give 0. The slack of row 2 has status 2 and multiplier 0.25, so its packed value is 1 - 0.25 =
  // 0.75.
  const int32_t status[] = {1, 2, -1, -2, -4, -3, 0, 3, 4, 5};
  const double grad[] = {1, 1, -1, -1, 0, 0, 0, 0, 0, 0};
  BasisModel b;
  b.m = 10;
  b.columns = {{{2, 2.0}, {5, 1.0}}};
  model(b);
  talvex::Talvex_Model_Info& t = tmi();
  std::vector<int32_t> cols{1};
  for (int32_t i = 1; i <= 10; ++i) {
    t.TIM_F->SlackStatus(i) = status[i - 1];
    cols.push_back(1 + i);
  }
  list(cols, 0);
  std::vector<double> u(10, 0.0);
  u[1] = 0.25;  // row 2
  std::vector<double> rgp(12, 9.0);
  talvex::tvprc2pack(t, rgp.data() + 1, u.data(), 1, 11);
  EXPECT_EQ(rgp[1], -0.5);  // the structural column: -u'a
  for (int32_t i = 1; i <= 10; ++i)
    EXPECT_EQ(rgp[i + 1], grad[i - 1] - u[i - 1]) << "status " << status[i - 1];
  // tvprc1: the prices by column.
  std::vector<double> p(12, 9.0);
  // Here p is indexed by column, and p[3] is the slack of row 2. Its value is -0.25, without the
  // +1 that its status adds in tvprc2pack.
  talvex::tvprc1(t, p.data() + 1, u.data(), 1, 11);
  EXPECT_EQ(p[1], -0.5);
  EXPECT_EQ(p[3], -0.25);
}

TEST_F(PricingTest, RowWisePricesAndTheListOfRowsWithMultipliers) {
  const BasisModel b = wide(30, 50, 3u);
  model(b);
  talvex::Talvex_Model_Info& t = tmi();
  using namespace talvex;
  const int32_t m = 30, n = 50, nz = t.TIM->NumNz;
  // Row-wise cross reference by hand.
  allocate_int(t, tim::Stlr, m + 1);
  allocate_int(t, tim::Rcnu, std::max(nz, 1));
  allocate_int(t, tim::JpR2C, std::max(nz, 1));
  int32_t p = 1;
  // Scanning all columns once per row stores each row's elements in ascending column order. JpR2C
  // keeps the element's place in the column-wise arrays, so its value can be read from Jace.
  for (int32_t i = 1; i <= m; ++i) {
    t.TIM_F->Stlr(i) = p;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t e = t.TIM_F->Stcl(j); e < t.TIM_F->Stcl(j + 1); ++e)
        if (t.TIM_F->Rnum(e) == i) {
          t.TIM_F->Rcnu(p) = j;
          t.TIM_F->JpR2C(p) = e;
          ++p;
        }
  }
  // The extra entry closes the last row, whose elements end at Stlr(m + 1) - 1.
  t.TIM_F->Stlr(m + 1) = p;
  // With zero multipliers the 5.0 must turn into 0.0, so tvprc4 overwrites rg where tvprc2 adds to
  // it.
  std::vector<double> rg(n + m + 1, 5.0), u(m, 0.0);
  talvex::tvprc4(t, rg.data() + 1, u.data());
  for (int32_t j = 1; j <= n + m; ++j) EXPECT_EQ(rg[j], 0.0);
  EXPECT_EQ(t.TIM->NumUin, 0);
  EXPECT_EQ(t.TIM->UinValid, 1);
  // u counts from 0, so these are rows 4 and 18, the numbers expected in Uin.
  u[3] = 2.0;
  u[17] = -0.5;
  talvex::tvprc4(t, rg.data() + 1, u.data());
  ASSERT_EQ(t.TIM->NumUin, 2);
  EXPECT_EQ(t.TIM_F->Uin(1), 4);
  EXPECT_EQ(t.TIM_F->Uin(2), 18);
  for (int32_t j = 1; j <= n; ++j) {
    // The reference sums by column and tvprc4 works by rows. The terms may be added in another
    // order, hence the small tolerance.
    double s = 0.0;
    for (int32_t e = t.TIM_F->Stcl(j); e < t.TIM_F->Stcl(j + 1); ++e)
      s -= u[t.TIM_F->Rnum(e) - 1] * t.TIM_F->Jace(e);
    EXPECT_NEAR(rg[j], s, 1e-14) << j;
  }
  EXPECT_EQ(rg[n + 4], -2.0);
}

TEST_F(PricingTest, RebuiltNonbasicListIsTheSameOnOneAndFourThreads) {
  const int32_t m = 20, n = 70000;
  BasisModel b = wide(m, n, 5u);
  // This makes 10000 structurals basic. With the two slacks, 70020 - 10002 = 60018 columns remain
  // for the list.
  for (int32_t j = 3; j <= n; j += 7) b.basic_columns.push_back(j);
  b.basic_slacks = {2, 9};
  std::vector<int32_t> lists[2];
  std::vector<double> values[2];
  const int32_t threads[] = {1, 4};
  for (int v = 0; v < 2; ++v) {
    model(b, threads[v]);
    talvex::Talvex_Model_Info& t = tmi();
    t.ThreadS = threads[v];
    // Nonbasic columns start with a mix of -1, 0 and 1, so the later check for 0 proves that the
    // rebuild resets them. Status 2 marks basic columns and must stay.
    for (int32_t j = 1; j <= n + m; ++j)
      if (t.TIM_F->Basc(j) != 2) t.TIM_F->Basc(j) = (j % 3) - 1;
    std::vector<double> g(n + m + 1, 1.0), u(m, 0.25);
    std::vector<double> rgp(n + m + 1, 0.0);
    talvex::tvprc2res(t, g.data() + 1, rgp.data() + 1, u.data());
    const int32_t count = n + m - static_cast<int32_t>(b.basic_columns.size()) -
                          static_cast<int32_t>(b.basic_slacks.size());
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t j = t.TIM_F->Rgfr(k);
      lists[v].push_back(j);
      values[v].push_back(rgp[k]);
      ASSERT_EQ(t.TIM_F->Basc(j), 0);
      // Strictly ascending numbers rule out duplicates and show that the parts were joined in
      // column order.
      if (k > 1) {
        ASSERT_LT(lists[v][k - 2], j);
      }
    }
    EXPECT_EQ(lists[v].back(), n + m);
    TearDown();
    SetUp();
  }
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_EQ(values[0], values[1]);
}

// More threads than parts with a result of their own (65 threads over 65
// blocks of 32768 columns): the columns are split into at most 64 parts, and
// every nonbasic column is still listed and priced. The team is limited to
// four threads, which must not matter either.
TEST_F(PricingTest, RebuiltListHoldsEveryColumnBeyondSixtyFourParts) {
  const int32_t m = 1, n = 65 * 32768;
  BasisModel b;
  b.m = m;
  b.columns.resize(n);  // empty columns: the price is the gradient
  for (int32_t j = 5; j <= n; j += 1000) b.basic_columns.push_back(j);
  model(b, 65);
  talvex::Talvex_Model_Info& t = tmi();
  std::vector<double> g(n + m + 1), u(m, 0.25), rgp(n + m + 1, 0.0);
  // A gradient equal to the column number makes each price identify its column, so a value stored
  // at the wrong position is noticed.
  for (int32_t j = 1; j <= n + m; ++j) g[j] = j;
  tvtest::with_thread_limit(
      4, [&] { talvex::tvprc2res(t, g.data() + 1, rgp.data() + 1, u.data()); });
  const int32_t count =
      n + m - static_cast<int32_t>(b.basic_columns.size());
  int32_t expect = 0;
  int32_t bad = 0;
  for (int32_t k = 1; k <= count; ++k) {
    // Steps to the next nonbasic column, the one position k must hold. After 4 it passes over the
    // basic column 5 and stops at 6.
    do {
      ++expect;
    } while (t.TIM_F->Basc(expect) == 2);
    // Only the single slack, column n + 1, has a price term; the empty structurals keep their
    // gradient.
    const double price = expect > n ? g[expect] - u[0] : g[expect];
    // Mismatches are counted, so a failure gives one message instead of up to two million.
    if (t.TIM_F->Rgfr(k) != expect || rgp[k] != price) ++bad;
  }
  EXPECT_EQ(bad, 0);
  // Ending on the last column shows that the walk left no nonbasic column over.
  EXPECT_EQ(expect, n + m);
  EXPECT_EQ(t.TIM_F->Basc(n - 1), 0);
}

}  // namespace
