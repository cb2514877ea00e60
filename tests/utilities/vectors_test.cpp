// Named vectors: names, layout rules and the 1-based views.
#include "utilities/vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace talvex {
namespace {

// Checks how storage for named vectors is sized, how their names are stored and how views index
// from 1. Table cases go through vector_layout, which works from numbers alone; the name tests
// initialise vectors that own no data yet, and the view tests wrap local arrays. With
// TALVEX_CHECKS defined, death tests also cover indexes outside the bounds.
struct VectorLayoutCase {
  int64_t n, k, per_line;
  int64_t offset, alloc_length, total_length;
};
std::ostream& operator<<(std::ostream& os, const VectorLayoutCase& c) {
  return os << "n=" << c.n << " k=" << c.k << " per line " << c.per_line;
}

class VectorLayoutTest : public ::testing::TestWithParam<VectorLayoutCase> {};

TEST_P(VectorLayoutTest, RoundsOffsetAllocationAndTotalLength) {
  const VectorLayoutCase& c = GetParam();
  const VectorLayout l = vector_layout(c.n, c.k, c.per_line);
  EXPECT_EQ(l.offset, c.offset);
  EXPECT_EQ(l.alloc_length, c.alloc_length);
  EXPECT_EQ(l.total_length, c.total_length);
}

// The expected numbers follow three rules: offset is n, at least 1, rounded up to a full line;
// total is (k - 1) * offset + n; allocation is total + per_line - 1, rounded up to a full line.
// For n = 10, k = 3 and 8 per line: offset 16, total 2 * 16 + 10 = 42, allocation 49 rounded up to
// 56.
INSTANTIATE_TEST_SUITE_P(
    RealAndIntegerVectors, VectorLayoutTest,
    ::testing::Values(
        // reals: 8 elements per 64 bytes
        VectorLayoutCase{0, 1, 8, 8, 8, 0}, VectorLayoutCase{1, 1, 8, 8, 8, 1},
        VectorLayoutCase{2, 1, 8, 8, 16, 2},
        VectorLayoutCase{8, 1, 8, 8, 16, 8},
        VectorLayoutCase{9, 1, 8, 16, 16, 9},
        VectorLayoutCase{10, 3, 8, 16, 56, 42},
        VectorLayoutCase{0, 3, 8, 8, 24, 16},
        // integers: 16 elements per 64 bytes
        VectorLayoutCase{1, 1, 16, 16, 16, 1},
        VectorLayoutCase{17, 2, 16, 32, 64, 49},
        VectorLayoutCase{0, 1, 16, 16, 16, 0},
        // the largest legal size in many parts needs 64-bit arithmetic
        VectorLayoutCase{1073741823, 4, 8, 1073741824, 4294967304,
                         4294967295}));

TEST(NamedVectorTest, NameDropsTrailingBlanksAndIsZeroTerminated) {
  Rvec v;
  initialize_rvec(v, "TUM%Xmin   ");
  ASSERT_NE(v.Name, nullptr);
  EXPECT_EQ(c_f_string(v.Name), "TUM%Xmin");
  // The eight characters fill positions 0 to 7, so the terminator replaces the first trailing
  // blank and the rest of the buffer stays blank.
  EXPECT_EQ(v.Name[8], '\0');
  for (int i = 9; i < kVecNameSize; ++i) EXPECT_EQ(v.Name[i], ' ') << i;
  EXPECT_EQ(v.Storage, nullptr);
  EXPECT_EQ(v.Data, nullptr);
  EXPECT_EQ(v.Length, 0);
}

TEST(NamedVectorTest, NineteenCharacterNameFitsAndLongerIsCut) {
  Ivec v;
  initialize_ivec(v, "TPI%DrvBndRowOrderX");  // 19 characters
  EXPECT_EQ(c_f_string(v.Name), "TPI%DrvBndRowOrderX");
  initialize_ivec(v, "TPI%DrvBndRowOrderXYZ");
  EXPECT_EQ(c_f_string(v.Name), "TPI%DrvBndRowOrderX");
}

TEST(NamedVectorTest, NullNameReadsAsEmptyText) {
  EXPECT_TRUE(c_f_string(nullptr).empty());
}

TEST(ViewTest, IndexesFromOne) {
  double data[3] = {10.0, 20.0, 30.0};
  RView v{data, 3};
  EXPECT_EQ(v(1), 10.0);
  EXPECT_EQ(v[3], 30.0);
  v(2) = 25.0;
  EXPECT_EQ(data[1], 25.0);
  EXPECT_EQ(v.size(), 3);
  EXPECT_TRUE(v.associated());
  const int64_t wide = 3;
  EXPECT_EQ(v(wide), 30.0);
}

#ifdef TALVEX_CHECKS
using ViewDeathTest = ::testing::Test;

TEST_F(ViewDeathTest, IndexOutsideBoundsStopsWithItsPosition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int32_t data[4] = {};
  IView v{data, 4};
  EXPECT_DEATH((void)v(0), "index 0 outside 1\\.\\.4");
  EXPECT_DEATH((void)v[5], "index 5 outside 1\\.\\.4");
  // A default view has length 0, so even index 1 is out of range and the message shows the empty
  // interval 1..0.
  IView empty;
  EXPECT_DEATH((void)empty(1), "index 1 outside 1\\.\\.0");
}
#endif

}  // namespace
}  // namespace talvex
