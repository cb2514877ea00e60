// The repair of the delivered marginals on hand-filled user records: the
// work a run of repairs may do stays in proportion to the model.
#include <gtest/gtest.h>

#include <cstdint>

#include "../intusr/intusr_fixture.h"
#include "utilities/memory.h"
#include "writeoutput/postsolve.h"

namespace {

using intusrtest::kLinear;
using intusrtest::UserModel;

class DualRepairFixture : public intusrtest::IntusrFixture {};

// L equality rows x0 + x_k = 1, k = 1..L: x0 at its lower bound 0 with a
// reduced cost of 1e6, each x_k at 1 strictly inside [0, 10] with a reduced
// cost of 1 that its row can take (a defect each), every row multiplier 0;
// the objective is a column of no row. Every repair of an x_k tests x0, a
// walk over its L elements: repairing them all walks L^2 elements, where
// the run's bound allows 20 per element and row beyond 10^6. The repairs
// stopped only on the rows they moved, and so repaired every defect.
TEST_F(DualRepairFixture, RepairsOfARunWalkInProportionToTheModel) {
  constexpr int32_t kRows = 2000;
  const int32_t n = kRows + 2;
  UserModel u(n, kRows);
  for (int32_t k = 1; k <= kRows; ++k) {
    u.cols[0].push_back({k, kLinear, 1.0});
    u.cols[static_cast<size_t>(k)].push_back({k, kLinear, 1.0});
  }
  for (int32_t c = 0; c < n; ++c) {
    u.xmin[c] = 0.0;
    u.xmax[c] = 10.0;
    u.xusr[c] = c == 0 ? 0.0 : 1.0;
  }
  for (int32_t r = 0; r < kRows; ++r) u.xmin[n + r] = u.xmax[n + r] = 0.0;
  load(u);
  auto& t = tmi();
  talvex::allocate_rvec(t, talvex::tum::Xmrg, n + kRows);
  talvex::allocate_rvec(t, talvex::tum::Rhsv, kRows);
  talvex::allocate_int(t, talvex::tum::Rowt, kRows);
  ASSERT_EQ(t.StopLevel, 0);
  auto& f = tum_f();
  for (int32_t k = 1; k <= n + kRows; ++k) f.Xmrg(k) = k <= n ? 1.0 : 0.0;
  f.Xmrg(1) = 1e6;
  for (int32_t r = 1; r <= kRows; ++r) {
    f.Rhsv(r) = 1.0;
    f.Gres(r) = 1.0;
    f.Rowt(r) = 0;
  }
  t.TUM->NegDir = 1;
  t.TUM->ObjRow = 0;
  t.TUM->ObjCol = n;
  t.TUM->ModSta = 1;
  t.Opt_Phase = 2;
  t.TIM->Tol_Feas = 1e-6;
  t.TPI->NumPreAction = 1;

  talvex::repair_duals(t);
  ASSERT_EQ(t.StopLevel, 0);
  int32_t repaired = 0;
  for (int32_t k = 2; k <= kRows + 1; ++k) {
    if (f.Xmrg(k) != 0.0) continue;
    ++repaired;
    // Repaired through its own row: the multiplier takes the reduced cost.
    EXPECT_EQ(f.Xmrg(n + k - 1), 1.0) << "row " << k - 1;
  }
  EXPECT_GT(repaired, 0);
  // At least one walk over x0 for each repair.
  const int64_t allowance = 1000000 + 20 * (int64_t{3} * kRows);
  EXPECT_LE(int64_t{repaired} * kRows, allowance) << repaired;
  EXPECT_EQ(f.Xmrg(1), 1e6 - repaired);
}

}  // namespace
