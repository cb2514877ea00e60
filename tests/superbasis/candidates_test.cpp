// The candidate list of the SLP pricing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "superbasis/superbasis.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using inttest::IntModel;

namespace {

// A model of ncol columns without elements, nonbasics in order, a bounded
// point and the list storage of initcandidatelist's capacity.
struct Pricing {
  IntModel im;
  Pricing(int nrow, int ncol, int threads)
      : im(nrow, std::vector<inttest::Column>(ncol), threads) {
    Talvex_Model_Info& t = im.tmi();
    t.ThreadC = threads;
    initcandidatelist(t);
    allocate_ivec(t, tim::CandidateList, t.TIM->Lim_Candidates, threads);
    for (int j = 1; j <= ncol; ++j) {
      im.f().Xmin(j) = 0.0;
      im.f().Xmax(j) = 10.0;
      im.f().ColAcc(j) = 1e-9;
    }
  }
  Talvex_Model_Info& t() { return im.tmi(); }
  Talvex_Internal_Model_F& f() { return im.f(); }
};

}  // namespace

TEST(CandidateList, CapacityFromTheModelSize) {
  struct Case {
    int nrow, ncol, cap;
  };
  for (const Case c : {Case{500, 100000, 2000}, Case{5000, 100000, 10000},
                       Case{10, 300, 300}}) {
    IntModel im(c.nrow, std::vector<inttest::Column>(c.ncol));
    im.m().UseCandidateList = im.m().HasCandidateList = 1;
    im.m().NumCandidates = 7;
    initcandidatelist(im.tmi());
    EXPECT_EQ(im.m().Lim_Candidates, c.cap);
    EXPECT_EQ(im.m().NumCandidates, 0);
    EXPECT_EQ(im.m().UseCandidateList, 0);
    EXPECT_EQ(im.m().HasCandidateList, 0);
  }
}

TEST(CandidateList, QualifyingNonbasicsMoveBehindTheSuperbasics) {
  Pricing p(2, 8, 1);
  Talvex_Internal_Model& m = p.im.m();
  Talvex_Internal_Model_F& f = p.f();
  m.NumSup = 1;
  m.MaxRgra = 0.01;
  m.Stol_Opt = 0.1;  // the level is max(MaxRgra / 2, Stol_Opt)
  // Position: (x, reduced gradient). A positive gradient asks for a
  // decrease, so a column at its lower bound cannot take it.
  const double x[] = {5.0, 0.0, 10.0, 10.0, 5.0, 5.0, 0.0, 5.0};
  const double rg[] = {9.0, 1.0, -1.0, 1.0, 0.05, -2.0, -3.0, 0.2};
  for (int j = 1; j <= 8; ++j) {
    f.XSol(j) = x[j - 1];
    f.Rgra(j) = rg[j - 1];
  }
  createcandidatelist(p.t());
  EXPECT_DOUBLE_EQ(m.Cand_Level, 0.1);
  // Positions 4 (upper, +1), 6 (interior, -2), 7 (lower, -3), 8 qualify.
  EXPECT_EQ(m.NumCandidates, 5);
  const int expect[] = {1, 4, 6, 7, 8};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(f.Rgfr(k), expect[k - 1]) << k;
    EXPECT_EQ(f.Rgra(k), rg[expect[k - 1] - 1]) << k;
  }
}

TEST(CandidateList, SelectionMakesTheLargestStillQualifyingOneSuperbasic) {
  Pricing p(2, 6, 1);
  Talvex_Internal_Model& m = p.im.m();
  Talvex_Internal_Model_F& f = p.f();
  for (int j = 1; j <= 6; ++j) {
    f.XSol(j) = 5.0;
    f.Rgra(j) = j % 2 == 0 ? 2.0 * j : -1.0 * j;
  }
  m.Stol_Opt = 0.5;
  createcandidatelist(p.t());
  ASSERT_EQ(m.NumCandidates, 6);
  // Column 6 (gradient 12) has moved to its lower bound meanwhile.
  f.XSol(6) = 0.0;
  selectfromcandidatelist(p.t());
  EXPECT_EQ(m.NumSup, 1);
  EXPECT_EQ(m.NumCandidates, 5);
  EXPECT_EQ(f.Rgfr(1), 4);
  EXPECT_EQ(f.Dir(1), -1.0);
  EXPECT_EQ(m.MaxRgra, 8.0);
  EXPECT_EQ(m.MaxDir, 1.0);
  EXPECT_EQ(m.Slope, -8.0);

  // With a superbasic present nothing changes; with no entry that still
  // qualifies the list empties and no superbasic appears.
  selectfromcandidatelist(p.t());
  EXPECT_EQ(m.NumCandidates, 5);
  m.NumSup = 0;
  for (int j = 1; j <= 6; ++j) f.Rgra(j) = 0.0;
  selectfromcandidatelist(p.t());
  EXPECT_EQ(m.NumSup, 0);
  EXPECT_EQ(m.NumCandidates, 0);
}

TEST(CandidateList, ThreadedScanEqualsTheSerialOne) {
  constexpr int kCols = 200000;
  std::vector<std::vector<int>> orders;
  std::vector<int> counts;
  for (int threads : {1, 4}) {
    for (int nrow : {500, 100000}) {  // capacity 2000 (stops early) or 200000
      Pricing p(nrow, kCols, threads);
      Talvex_Internal_Model& m = p.im.m();
      Talvex_Internal_Model_F& f = p.f();
      m.NumSup = 3;
      m.Stol_Opt = 0.5;
      uint32_t s = 12345;
      for (int j = 1; j <= kCols; ++j) {
        s = s * 1103515245u + 12345u;
        f.XSol(j) = static_cast<double>((s >> 16) % 3) * 5.0;  // 0, 5, 10
        f.Rgra(j) = static_cast<double>(static_cast<int>((s >> 8) % 7) - 3);
      }
      createcandidatelist(p.t());
      counts.push_back(m.NumCandidates);
      std::vector<int> order(kCols);
      for (int j = 1; j <= kCols; ++j) order[j - 1] = f.Rgfr(j);
      orders.push_back(order);
    }
  }
  EXPECT_EQ(counts[0], 2000);
  EXPECT_GT(counts[1], 2000);
  EXPECT_EQ(counts[2], counts[0]);
  EXPECT_EQ(counts[3], counts[1]);
  EXPECT_TRUE(orders[2] == orders[0]);
  EXPECT_TRUE(orders[3] == orders[1]);
}
