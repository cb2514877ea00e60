// The parallel parts of the factorization kernels: every part is done
// whatever team the runtime gives, and no team is opened inside a parallel
// region of the host.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/thread_limit.h"
#include "lufactor/team.h"

namespace {

struct PartRun {
  int32_t part;
  int level;  // nesting level of the region that ran it
};

std::vector<PartRun> run_four_parts() {
  std::vector<PartRun> done;
  std::mutex mu;
  talvex::run_team(4, [&](int32_t p) {
    const std::lock_guard<std::mutex> lock(mu);
    done.push_back({p, omp_get_level()});
  });
  return done;
}

std::vector<int32_t> parts_of(const std::vector<PartRun>& runs) {
  std::vector<int32_t> parts;
  for (const PartRun& r : runs) parts.push_back(r.part);
  return parts;
}

TEST(RunTeam, EveryPartIsDoneOnceWhateverTheTeamSize) {
  for (int limit : {1, 2, 4}) {
    std::vector<PartRun> done;
    tvtest::with_thread_limit(limit, [&] { done = run_four_parts(); });
    std::vector<int32_t> parts = parts_of(done);
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<int32_t>{0, 1, 2, 3})) << "limit " << limit;
  }
}

// Inside a host's parallel region (nesting allowed) the parts run in order
// on the calling thread, at the host region's level: no nested team.
TEST(RunTeam, InsideAHostRegionThePartsRunInOrderOnTheCallingThread) {
  const int saved = omp_get_max_active_levels();
  omp_set_max_active_levels(2);
  std::vector<PartRun> done;
  bool active = false;
#pragma omp parallel num_threads(2)
  {
    if (omp_get_thread_num() == 0) {
      active = omp_in_parallel() != 0;
      done = run_four_parts();
    }
  }
  omp_set_max_active_levels(saved);
  if (!active) GTEST_SKIP() << "the runtime gave the host region one thread";
  EXPECT_EQ(parts_of(done), (std::vector<int32_t>{0, 1, 2, 3}));
  for (const PartRun& r : done) EXPECT_EQ(r.level, 1) << "part " << r.part;
}

}  // namespace
