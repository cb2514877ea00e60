// The presolve's action records: appends, growth by doubling, a reader
// walking kinds and data, and a growth that fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "intusr/actions.h"
#include "presolve_fixture.h"

namespace presolvetest {
namespace {

// The smallest model that lets the presolve start. The tests append records by hand, so its row
// and column play no part in the results.
UserModel one_row() { return columns(1, {{{1, kLinear, 1.0}}}); }

TEST_F(PresolveFixture, FullListsDoubleAndKeepTheirContents) {
  start(one_row(), true);
  // One append more than 100 entries can hold, so the list has to double to 200. The stored kinds
  // vary with k: entry 100 is 1 and entry 101 is 2, which checks both sides of the old end.
  for (int32_t k = 1; k <= 101; ++k) ps().addpostaction(1 + k % 10);
  for (int32_t k = 1; k <= 51; ++k) ps().addpostidata(1000 + k);
  for (int32_t k = 1; k <= 51; ++k) ps().addpreddata(0.5 * k);
  const auto& p = tpi_f();
  EXPECT_EQ(tpi().NumPostAction, 101);
  EXPECT_EQ(p.PstActionList.size(), 200);
  EXPECT_EQ(p.PstActionList(101), 1 + 101 % 10);
  EXPECT_EQ(p.PstActionList(100), 1);
  EXPECT_EQ(tpi().NumPostIData, 51);
  EXPECT_EQ(p.PstActionIData.size(), 100);
  for (int32_t k = 1; k <= 51; ++k) EXPECT_EQ(p.PstActionIData(k), 1000 + k);
  EXPECT_EQ(tpi().NumPreDData, 51);
  EXPECT_EQ(p.PreActionDData(51), 25.5);
  EXPECT_EQ(p.PreActionDData(1), 0.5);
}

TEST_F(PresolveFixture, ReaderWalksPostEq2ThenPostTriaData) {
  start(one_row(), true);
  // A PostEQ2 action (two integers, two reals) and then a PostTria (none).
  ps().addpostaction(talvex::kPostEQ2);
  ps().addpostidata(7);
  ps().addpostidata(9);
  ps().addpostddata(-1.0);
  ps().addpostddata(2.0);
  ps().addpostaction(1);
  const auto& p = tpi_f();
  // Actions carry no positions of their own. A reader keeps one running position for integers and
  // one for reals, both from 1, and moves them by the counts of each kind, so data must be
  // appended in action order.
  int32_t ipos = 1, dpos = 1;
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<double>> reals;
  for (int32_t a = 1; a <= tpi().NumPostAction; ++a) {
    const int32_t kind = p.PstActionList(a);
    ints.emplace_back();
    reals.emplace_back();
    for (int32_t k = 0; k < talvex::numpostidata[kind]; ++k)
      ints.back().push_back(p.PstActionIData(ipos++));
    for (int32_t k = 0; k < talvex::numpostddata[kind]; ++k)
      reals.back().push_back(p.PstActionDData(dpos++));
  }
  EXPECT_EQ(ints, (std::vector<std::vector<int32_t>>{{7, 9}, {}}));
  EXPECT_EQ(reals, (std::vector<std::vector<double>>{{-1.0, 2.0}, {}}));
  // Both positions end just past the last item, 3 here, so the count tables agree with what was
  // appended.
  EXPECT_EQ(ipos - 1, tpi().NumPostIData);
  EXPECT_EQ(dpos - 1, tpi().NumPostDData);
}

TEST_F(PresolveFixture, FailedDoublingAppendsNothing) {
  start(one_row(), true);
  for (int32_t k = 1; k <= 50; ++k) ps().addpreidata(k);
  // The next allocation request, the doubling caused by item 51, is made to fail. The old list
  // must survive whole, with its size, count and last entry unchanged.
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  ps().addpreidata(51);
  EXPECT_EQ(tpi().NumPreIData, 50);
  EXPECT_EQ(tpi_f().PreActionIData.size(), 50);
  EXPECT_EQ(tpi_f().PreActionIData(50), 50);
  EXPECT_GT(tmi().StopLevel, 0);
}

}  // namespace
}  // namespace presolvetest
