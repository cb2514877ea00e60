// Every storage request of a whole solve refused in turn, for the sweeps of
// the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/test_host.h"
#include "tveai/tveai.h"

namespace tvtest {

// Solve the host `prepare` sets up once to count the requests, then once
// with each request refused: each run must end with the clean result (a
// request the solve can do without), the memory return code 114, or 113
// when the per-thread arrays could not be had (the solve then ends before
// it starts, without Status); never an internal error such as the
// imbalance 9999.
inline void sweep_refused_requests(
    Conv conv, int base, const std::function<void(TestHost&)>& prepare) {
  int64_t total = 0;
  int clean = 0;
  {
    TestHost h(conv, base);
    prepare(h);
    total = talvex::tveai_failing_at(h.cv(), 0);
    clean = h.cv()[31];
  }
  ASSERT_GT(total, 10);
  for (int64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("refused request " + std::to_string(k));
    TestHost h(conv, base);
    prepare(h);
    talvex::tveai_failing_at(h.cv(), k);
    const int rc = h.cv()[31];
    EXPECT_TRUE(rc == clean || rc == 114 || rc == 113) << "return code " << rc;
    EXPECT_EQ(h.statuses.size(), rc == 113 ? 0u : 1u);
  }
}

}  // namespace tvtest
