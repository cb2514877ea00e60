// Every storage request of a whole solve refused in turn: each run must end
// with a return code a host can act on, the memory statistics in balance
// (the root record's destructor checks them) and, under the sanitizers,
// no leak.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "alloc_sweep.h"
#include "host/test_host.h"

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
  tvtest::sweep_refused_requests(c.conv, c.base,
                                 [&c](TestHost& h) { prepare(h, c); });
}

INSTANTIATE_TEST_SUITE_P(
    Models, AllocationSweep,
    ::testing::Values(SweepCase{"CBase0", Conv::C, 0, 1, false},
                      SweepCase{"FortranBase1Hessian", Conv::Fortran, 1, 1,
                                true},
                      SweepCase{"CFourThreadsHessian", Conv::C, 0, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
