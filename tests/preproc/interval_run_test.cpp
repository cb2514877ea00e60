// A crossed interval found by the interval check inside the presolve ends
// the run through the output stage: nothing is delivered and the run's
// fallback Status reports the statuses that were never set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preproc/presolve_state.h"
#include "tverun/run_bench.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/writeoutput.h"

namespace {

struct Reports {
  std::vector<int> rows;
  int intervals = 0;
};

// The user pointer must be the Bench itself; its extra member leads to the test's counters.
Reports& reports(void* usr) {
  return *static_cast<Reports*>(static_cast<tvrun::Bench*>(usr)->extra);
}

// Answers the crossed interval [2, 1] whatever the mode. It returns 0, so the stop must come from
// the check of the ends and not from a callback error.
int crossed_interval(const double*, const double*, double* g_lo, double* g_hi,
                     double*, double*, int, const int*, int, double, int, int,
                     void* usr) {
  ++reports(usr).intervals;
  *g_lo = 2.0;
  *g_hi = 1.0;
  return 0;
}

int errmsg(int row, int, int, const char*, void* usr) {
  reports(usr).rows.push_back(row);
  return 0;
}

TEST(IntervalCheckInThePresolve, EndsTheRunWithNothingDelivered) {
  using namespace talvex;
  tvrun::Bench b(2, 2);
  Reports rep;
  // The bench holds only a pointer, so rep has to live until tverun returns.
  b.extra = &rep;
  Talvex_Model_Info& t = b.tmi();
  t.LSDEBI = 1;
  t.Callbacks[kFDInterval] = reinterpret_cast<HostRoutine>(&crossed_interval);
  t.Callbacks[kErrMsg] = reinterpret_cast<HostRoutine>(&errmsg);
  // The hook takes the place of real presolve work: it allocates the arrays for the evaluation and
  // makes one mode 1 call for row 2 with an empty column list.
  b.hook["presolve"] = [](Talvex_Model_Info& tm) {
    allocate_rvec(tm, tpi::DMin, 2);
    allocate_rvec(tm, tpi::DMax, 2);
    allocate_rvec(tm, tpi::Jmin, 2);
    allocate_rvec(tm, tpi::Jmax, 2);
    allocate_ivec(tm, tum::Jcnm, 1, 1);
    PresolveState ps(tm);
    double gmin = 0.0, gmax = 0.0;
    ps.callf_fdinterval(gmin, gmax, 2, 1, 0);
  };
  RunStages stages = b.stages();
  // The real output stage is put in, since the Status call checked below is its work.
  stages.writeoutput = writeoutput_;
  tverun(t, stages);
  EXPECT_EQ(rep.intervals, 1);
  // Row 2 arrives as 2, so no index shift applies in this bench.
  EXPECT_EQ(rep.rows, std::vector<int>{2});
  EXPECT_EQ(t.IntStat, 10);
  EXPECT_EQ(t.Delivered, 0);  // the solve returns 400
  ASSERT_EQ(b.statuses.size(), 1u);
  EXPECT_EQ(b.statuses[0].model_status, 13);
  EXPECT_EQ(b.statuses[0].solver_status, 13);
  EXPECT_EQ(b.joined().find("defcon"), std::string::npos);
}

}  // namespace
