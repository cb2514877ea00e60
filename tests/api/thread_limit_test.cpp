// A solve whose thread teams come out smaller than asked (a thread limit, a
// busy runtime) delivers what the full teams deliver at the same parts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/square_models.h"
#include "host/test_host.h"
#include "host/thread_limit.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

struct Delivered {
  int rc = 0;
  std::vector<tvtest::StatusCall> statuses;
  std::vector<tvtest::SolutionCall> solutions;
};

// Bit for bit: the same numbers, the same statuses.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The dense square system of 300 rows on four threads and four parts: the
// triangular pre-pass, the copy into the dense block, its blocked updates
// and its write-back all run in parts.
Delivered solve_dense() {
  TestHost h(Conv::C, 0);
  h.set_model(tvtest::dense_square(0, 300));
  TVIDEF_Square(h.cv(), 1);
  TVIDEF_ThreadS(h.cv(), 4);
  TVIDEF_ThreadF(h.cv(), 4);
  TVIDEF_ThreadC(h.cv(), 4);
  Delivered d;
  d.rc = h.solve();
  d.statuses = h.statuses;
  d.solutions = h.solutions;
  return d;
}

}  // namespace

TEST(ThreadLimit, SolveUnderALimitOfTwoDeliversTheUnlimitedSolution) {
  const tvtest::MaxThreads four(4);  // four threads even on a smaller runner
  const Delivered full = solve_dense();
  ASSERT_EQ(full.rc, 0);
  ASSERT_EQ(full.statuses.size(), 1u);
  EXPECT_EQ(full.statuses[0].model_status, 16);
  EXPECT_EQ(full.statuses[0].solver_status, 1);
  ASSERT_EQ(full.solutions.size(), 1u);
  for (double x : full.solutions[0].x) ASSERT_NEAR(x, 1.0, 1e-9);

  Delivered limited;
  tvtest::with_thread_limit(2, [&] { limited = solve_dense(); });
  EXPECT_EQ(limited.rc, full.rc);
  ASSERT_EQ(limited.statuses.size(), 1u);
  EXPECT_EQ(limited.statuses[0].model_status, 16);
  EXPECT_EQ(limited.statuses[0].solver_status, 1);
  EXPECT_EQ(limited.statuses[0].iterations, full.statuses[0].iterations);
  ASSERT_EQ(limited.solutions.size(), 1u);
  const tvtest::SolutionCall& a = full.solutions[0];
  const tvtest::SolutionCall& b = limited.solutions[0];
  EXPECT_TRUE(same_bits(a.x, b.x));
  EXPECT_TRUE(same_bits(a.x_marginal, b.x_marginal));
  EXPECT_TRUE(same_bits(a.row_value, b.row_value));
  EXPECT_TRUE(same_bits(a.row_marginal, b.row_marginal));
  EXPECT_EQ(a.x_basis, b.x_basis);
  EXPECT_EQ(a.row_basis, b.row_basis);
}
