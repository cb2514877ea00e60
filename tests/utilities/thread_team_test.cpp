// The library's thread team: every part of a region runs exactly once and
// is finished when the call returns, regions follow each other without a
// late thread taking a part of the next one, no more threads than asked
// join a region, and a call the team cannot serve is left to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lufactor/team.h"
#include "utilities/thread_team.h"

namespace {

using talvex::team_run;

// A region whose parts count their runs and note the thread that ran them.
struct Region {
  explicit Region(int32_t parts) : runs(parts) {}
  std::vector<std::atomic<int32_t>> runs;
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::chrono::microseconds pause{0};

  static void part(void* ctx, int32_t p) {
    auto& r = *static_cast<Region*>(ctx);
    if (r.pause.count() > 0) std::this_thread::sleep_for(r.pause);
    r.runs[p].fetch_add(1);
    const std::lock_guard<std::mutex> lock(r.mu);
    r.threads.insert(std::this_thread::get_id());
  }

  bool each_once() const {
    return std::all_of(runs.begin(), runs.end(),
                       [](const std::atomic<int32_t>& n) { return n == 1; });
  }
};

TEST(ThreadTeam, EveryPartRunsOnceAndIsDoneOnReturn) {
  struct Case {
    int32_t parts, threads;
    std::chrono::microseconds pause;
  };
  const Case cases[] = {
      {2, 2, {}},     {4, 4, {}},     {7, 3, {}},    {64, 4, {}},
      {3, 8, {}},     {5, 4, std::chrono::microseconds(2000)},
      {4, 2, std::chrono::microseconds(300)},
  };
  for (const Case& c : cases) {
    Region r(c.parts);
    r.pause = c.pause;
    ASSERT_TRUE(team_run(c.parts, c.threads, Region::part, &r));
    EXPECT_TRUE(r.each_once()) << c.parts << " parts, " << c.threads;
    EXPECT_LE(r.threads.size(),
              static_cast<size_t>(std::min(c.parts, c.threads)))
        << c.parts << " parts, " << c.threads;
  }
}

// Many regions back to back, and some after the idle threads have gone to
// sleep: each region's parts run once, none is taken into the next region,
// and a region on two threads after one on four keeps to two.
TEST(ThreadTeam, ConsecutiveRegionsKeepTheirParts) {
  {
    Region wide(4);
    ASSERT_TRUE(team_run(4, 4, Region::part, &wide));
  }
  for (int32_t k = 0; k < 3000; ++k) {
    const int32_t parts = 2 + k % 5;
    Region r(parts);
    ASSERT_TRUE(team_run(parts, 2, Region::part, &r));
    ASSERT_TRUE(r.each_once()) << "region " << k;
    ASSERT_LE(r.threads.size(), 2u) << "region " << k;
    if (k % 500 == 0) talvex::team_settle(false);
  }
}

// A region with small parts is taken while team threads still poll; once
// all of them sleep it is left to the caller, with nothing done, and a
// region of unknown or large work wakes them.
TEST(ThreadTeam, SmallPartsAreTakenOnlyByAnAwakeTeam) {
  const int64_t small = talvex::kWakePartWork - 1;
  {
    Region grow(4);  // three team threads exist
    ASSERT_TRUE(team_run(4, 4, Region::part, &grow));
  }
  struct Case {
    bool awake;
    int64_t part_work;
    bool taken;
  };
  const Case cases[] = {
      {true, small, true},
      {true, 0, true},
      {false, small, false},
      {false, 0, false},
      {false, talvex::kWakePartWork, true},
      {false, -1, true},
      {true, -1, true},
  };
  for (const Case& c : cases) {
    talvex::team_settle(c.awake);
    Region r(4);
    const int64_t before = talvex::team_regions();
    EXPECT_EQ(team_run(4, 4, Region::part, &r, c.part_work), c.taken)
        << (c.awake ? "awake" : "asleep") << ", part work " << c.part_work;
    if (c.taken) {
      EXPECT_TRUE(r.each_once()) << c.part_work;
      EXPECT_EQ(talvex::team_regions(), before + 1);
    } else {
      for (const std::atomic<int32_t>& n : r.runs) EXPECT_EQ(n.load(), 0);
      EXPECT_EQ(talvex::team_regions(), before);
    }
  }
  talvex::team_settle(false);
}

// A region opened from inside a part, or while another caller holds the
// team, is refused; run_team then does every part on the calling thread.
TEST(ThreadTeam, BusyTeamLeavesThePartsToTheCaller) {
  std::atomic<int32_t> refused{0};
  std::atomic<int32_t> inner_done{0};
  talvex::run_team(4, [&](int32_t) {
    Region inner(3);
    if (!team_run(3, 3, Region::part, &inner)) refused.fetch_add(1);
    for (const std::atomic<int32_t>& n : inner.runs) EXPECT_EQ(n.load(), 0);
    std::vector<int32_t> seen;
    talvex::run_team(3, [&](int32_t p) { seen.push_back(p); });
    if (seen == std::vector<int32_t>{0, 1, 2}) inner_done.fetch_add(1);
  });
  EXPECT_EQ(refused.load(), 4);
  EXPECT_EQ(inner_done.load(), 4);

  // Two host threads at once: both get every part done.
  std::vector<int32_t> sums(2, 0);
  auto host = [&](int32_t h) {
    for (int32_t k = 0; k < 200; ++k) {
      std::vector<int32_t> out(6, 0);
      talvex::run_team(6, [&](int32_t p) { out[p] = p + 1; });
      for (int32_t v : out) sums[h] += v;
    }
  };
  std::thread a(host, 0), b(host, 1);
  a.join();
  b.join();
  EXPECT_EQ(sums[0], 200 * 21);
  EXPECT_EQ(sums[1], 200 * 21);
}

}  // namespace
