// The plain loops that the pending update of a block of a few rows takes
// give the bits of the packed kernel they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lufactor/bump_steps.h"

namespace {

struct Shape {
  int32_t ld, p0, np, i0, i1, j0, j1;
};

TEST(SmallUpdate, GivesTheBitsOfThePackedKernel) {
  // Pivots p0+1..p0+np; the updated rows and columns lie behind them, as in
  // a general step (i0, j0 >= p0 + np) the last one with
  // more rows than one tile.
  const Shape shapes[] = {
      {4, 0, 1, 1, 4, 1, 4},      // one pivot of a band: 3 x 3 remainder
      {9, 0, 3, 3, 9, 3, 7},      // three pivots, 6 rows
      {12, 2, 5, 7, 12, 7, 11},   // pivots after two applied ones
      {70, 0, 63, 63, 68, 63, 66},  // 63 pending pivots, 5 rows
      {8, 0, 1, 1, 8, 1, 30},     // 7 rows, many columns
      {40, 1, 4, 5, 40, 5, 9},    // 35 rows: several tiles and a tail
  };
  std::mt19937_64 gen(49);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  std::vector<double> pack(256 * 64);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "ld " << s.ld << " pivots " << s.np
                                    << " rows " << s.i1 - s.i0);
    const int32_t cols = std::max(s.j1, s.p0 + s.np);
    std::vector<double> a(static_cast<size_t>(s.ld) * cols);
    for (double& x : a) x = value(gen);
    std::vector<double> b = a;
    talvex::blocked_update(a.data(), s.ld, s.p0, s.np, s.i0, s.i1, s.j0, s.j1,
                           1, pack.data());
    talvex::small_update(b.data(), s.ld, s.p0, s.np, s.i0, s.i1, s.j0, s.j1);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
  }
}

}  // namespace
