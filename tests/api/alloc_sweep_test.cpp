// Every storage request of a whole solve refused in turn: each run must end
// with a return code a host can act on, the memory statistics in balance
// (the root record's destructor checks them) and, under the sanitizers,
// no leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "host/test_host.h"
#include "tveai/tveai.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

struct SweepCase {
  const char* name;
  Conv conv;
  int base;
  int threads;
  bool hessian;
};

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

void prepare(TestHost& h, const SweepCase& c) {
  h.set_model(tvtest::small_nlp(c.base));
  TVIDEF_ObjCon(h.cv(), c.base + 1);
  TVIDEF_ThreadS(h.cv(), c.threads);
  TVIDEF_ThreadC(h.cv(), c.threads);
  if (c.hessian) {
    h.hessian.size = 1;
    h.hessian.rows = {c.base};
    h.hessian.cols = {c.base};
    tvtest::enable_hessian(h, true);
  }
}

TEST_P(AllocationSweep, EveryRefusedRequestEndsTheSolveCleanly) {
  const SweepCase& c = GetParam();
  int64_t total = 0;
  int clean = 0;
  {
    TestHost h(c.conv, c.base);
    prepare(h, c);
    total = talvex::tveai_failing_at(h.cv(), 0);
    clean = h.cv()[31];
  }
  ASSERT_GT(total, 10);
  for (int64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("refused request " + std::to_string(k));
    TestHost h(c.conv, c.base);
    prepare(h, c);
    talvex::tveai_failing_at(h.cv(), k);
    const int rc = h.cv()[31];
    // The clean result (an Explore-mode request can be done without), the
    // memory return code 114, or 113 when the per-thread arrays could not
    // be had (the solve then ends before it starts, without Status); never
    // an internal error such as the imbalance 9999.
    EXPECT_TRUE(rc == clean || rc == 114 || rc == 113) << "return code " << rc;
    EXPECT_EQ(h.statuses.size(), rc == 113 ? 0u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, AllocationSweep,
    ::testing::Values(SweepCase{"CBase0", Conv::C, 0, 1, false},
                      SweepCase{"FortranBase1Hessian", Conv::Fortran, 1, 1,
                                true},
                      SweepCase{"CFourThreadsHessian", Conv::C, 0, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
