// The logarithms of the growth stage on four threads: a generated block of
// 131075 definitions (four threads need 4 x 32768 of them) gives the
// removals of one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "defcon/control.h"
#include "defcon/defcon_fixture.h"
#include "utilities/memory.h"

namespace {

using defcontest::DefconFixture;
using intusrtest::Elem;
using intusrtest::kImpFre;
using intusrtest::kLinear;
using intusrtest::UserModel;

constexpr int32_t kDefs = 4 * 32768 + 3;  // uneven blocks: 32769 x 3, 32768

// Definition k is user row k solved for user column k: pivots from 1e-9
// to 1.6, the smallest (1e-5 and below, the floor) on one definition in
// twelve. x (column n + 1) is in every definitional row with a coefficient
// of 1..4; y_k is in row k + 1 unless k mod 3 = 2 (chains of three), and
// every even y_k is in the full row n + 1, so that it reaches a control.
UserModel generated_block(int32_t n) {
  UserModel u(n + 1, n + 1);
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t e = k % 12 == 5 ? 5 : k % 4;
    const double pivot = std::pow(10.0, -e) * (1.0 + 0.1 * (k % 7)) -
                         (k % 11 == 0 ? 1.0 : 0.0) * std::pow(10.0, -e);
    std::vector<Elem>& col = u.cols[k - 1];
    col.push_back({k, kImpFre, pivot == 0.0 ? 1e-9 : pivot});
    if (k < n && k % 3 != 2) col.push_back({k + 1, kLinear, 0.5 + k % 3});
    if (k % 2 == 0) col.push_back({n + 1, kLinear, 1.0});
  }
  std::vector<Elem>& x = u.cols[n];
  for (int32_t k = 1; k <= n + 1; ++k)
    x.push_back({k, kLinear, 1.0 + k % 4});
  return u;
}

class GrowthThreadsTest : public DefconFixture {
 protected:
  // The block placed after the full row, with the vectors the driver gives
  // the stage.
  void place_block(const UserModel& u) {
    using namespace talvex;
    const int32_t n = u.n - 1;
    load(u);
    std::vector<int32_t> order(n + 1);
    order[0] = n + 1;
    for (int32_t k = 1; k <= n; ++k) order[k] = k;
    set_orders(order, {0, 0, 1, 1, n, 0}, order, {0, 0, 1, 1, n, 0});
    Talvex_Model_Info& t = tmi();
    allocate_rvec(t, tpi::RowSize, n + 1);
    allocate_log(t, tpi::DefRemoved, n);
    for (IntMember a : {tpi::Heap2Indx, tpi::Indx2Heap}) allocate_int(t, a, n);
    for (IntMember a : {tpi::Pattern, tpi::IndxSeen})
      allocate_int(t, a, n + 1);
    for (IntMember a : {tpi::IndxStack, tpi::EleStack})
      allocate_int(t, a, control_stack_length(n));
    allocate_int(t, tum::DefColEnd, n);
    ASSERT_EQ(t.StopLevel, 0);
    tpi().NumDefRow = tpi().NumDefCol = n + 1;
    for (int32_t r = 1; r <= n + 1; ++r) tpi_f().RowSize(r) = 1.0 + r % 5;
    for (int32_t k = 1; k <= n; ++k)
      tum_f().DefColEnd(k) = tum_f().Stcl(k + 1) - 1;
  }

  // The stage on `threads` threads: the flags it leaves.
  std::vector<int32_t> run(int32_t threads) {
    talvex::Talvex_Model_Info& t = tmi();
    forget_lines();
    t.ThreadS = threads;
    t.WRTPAR = 1;
    t.LODEFC = 1;
    talvex::DefconState s(t);
    s.defgrowthfactor();
    EXPECT_TRUE(no_syserr());
    const talvex::LogView f = tpi_f().DefRemoved;
    return std::vector<int32_t>(f.base, f.base + tpi().NumDef);
  }

  // The count lines of the stage (its time lines differ from run to run).
  std::vector<std::string> counts() {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.find("NumScanRow=") != std::string::npos ||
          l.find("NumDefInCon=") != std::string::npos)
        out.push_back(l);
    return out;
  }
};

TEST_F(GrowthThreadsTest, ComputeLrjacOnFourThreadsGivesTheRemovalsOfOne) {
  place_block(generated_block(kDefs));
  const std::vector<int32_t> one = run(1);
  const std::vector<std::string> one_counts = counts();
  EXPECT_FALSE(has_line("Parallel loop: Compute Lrjac with  4 threads."));
  const std::vector<int32_t> four = run(4);
  // The loop's name and thread count, nothing more.
  EXPECT_TRUE(has_line("Parallel loop: Compute Lrjac with  4 threads."));
  EXPECT_EQ(counts(), one_counts);
  ASSERT_EQ(one.size(), static_cast<size_t>(kDefs));
  EXPECT_TRUE(one == four);
  // The block is one where the logarithms decide: some definitions of
  // every thread's part go, most stay.
  const int64_t removed = std::count(one.begin(), one.end(), 1);
  EXPECT_GT(removed, kDefs / 50);
  EXPECT_LT(removed, kDefs / 2);
  for (int32_t part = 0; part < 4; ++part) {
    const auto first = one.begin() + part * 32768;
    EXPECT_GT(std::count(first, first + 32768, 1), 0) << part;
  }
}

}  // namespace
