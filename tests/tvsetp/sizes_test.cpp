// Size-dependent defaults and start lengths of the internal model.
#include <gtest/gtest.h>

#include <cstdint>

#include "tvsetp/sizes.h"

using namespace talvex;

// The exponent is 0.333 rather than an exact third, which is why a million rows give 990 and not
// 1000. Zero rows also end at the floor.
TEST(SetupSizes, UpdateLimitFromTheRowCount) {
  struct Case {
    int32_t rows, lfnupd;
  };
  // 50^0.333 = 3.68 and 1000^0.333 = 9.977 stay at the floor of 100;
  // 10^6 rows give trunc(99.5) * 10.
  for (const Case c : {Case{0, 100}, Case{50, 100}, Case{1000, 100},
                       Case{1000000, 990}}) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(lfnupd_default(c.rows), c.lfnupd);
  }
}

TEST(SetupSizes, FactorFileStartLengths) {
  struct Case {
    const char* name;
    int32_t num_nz, num_col, num_row;
    int64_t lfile;
  };
  // The length is num_nz - num_col, at least 1. Below 32000 rows it is capped at 0.6 * (num_row +
  // 1)^2, truncated: 31999 rows give 0.6 * 32000^2 = 614400000.
  const Case cases[] = {
      {"CappedBelow32000Rows", 2000000000, 0, 31999, 614400000},
      {"NotCappedAt32000Rows", 2000000000, 0, 32000, 2000000000},
      {"FewerElementsThanColumns", 10, 20, 5, 1},
      {"SmallModelBelowTheCap", 30, 10, 100, 20},
      {"TinyModelCapped", 1000, 0, 3, 9},  // 0.6 * 16 = 9.6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lfile_length(c.num_nz, c.num_col, c.num_row), c.lfile);
  }
  // Lstr: min(2 NumRow, 5 LFNUPD), one element for a square system; the
  // products need 64 bits.
  EXPECT_EQ(lstr_length(1000, 100, false), 500);
  EXPECT_EQ(lstr_length(100, 100, false), 200);
  EXPECT_EQ(lstr_length(2000000000, 2000000000, false), 4000000000LL);
  EXPECT_EQ(lstr_length(1000, 1, true), 1);
  // Dense-column bound of Ic/Ir, beyond 32 bits for a large dense model.
  EXPECT_EQ(dense_bound(3, 100, 1000), 300);
  // The product 50 * 100 = 5000 exceeds 100 + 1000, so the sum is the bound; in the case above, 3
  // * 100 is the smaller.
  EXPECT_EQ(dense_bound(50, 100, 1000), 1100);
  EXPECT_EQ(dense_bound(10, 2000000000, 2000000000), 4000000000LL);
  // A triangle with its diagonal: 500 * 501 / 2.
  EXPECT_EQ(rhes_length(500), 125250);
}

TEST(SetupSizes, SuperbasicLimitsFromTheMemoryPeak) {
  struct Case {
    const char* name;
    int32_t lim_redhess;
    double peak;
    int32_t tot_col, internal, max;
  };
  // A limit of -1 leaves the choice to the peak: half of sqrt(8e6 / 8) is 500. The column count
  // caps both limits, as with 300 columns. Zero is a real user value, not a request for the
  // default.
  const Case cases[] = {
      {"EightMegabytes", -1, 8e6, 100000, 500, 2000},
      {"FewColumns", -1, 8e6, 300, 300, 300},
      {"LargePeak", -1, 8e10, 10000000, 50000, 100000},
      {"UserValue", 40, 8e10, 100000, 40, 40},
      {"UserZero", 0, 8e10, 100000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SuperLimits l = super_limits(c.lim_redhess, c.peak, c.tot_col);
    EXPECT_EQ(l.internal, c.internal);
    EXPECT_EQ(l.max, c.max);
  }
}

TEST(SetupSizes, JacobianThreadsNeed32768ElementsEach) {
  // One element short of 2 * 32768 still gives one thread. The result never exceeds the requested
  // count in these cases, yet is 1 even when 0 threads are requested.
  EXPECT_EQ(thread_inz(4, 65535), 1);
  EXPECT_EQ(thread_inz(4, 65536), 2);
  EXPECT_EQ(thread_inz(4, 98304), 3);
  EXPECT_EQ(thread_inz(2, 10000000), 2);
  EXPECT_EQ(thread_inz(0, 10000000), 1);
}

TEST(SetupSizes, AwayFromBoundsTargets) {
  constexpr double kBig = 1e15, kTol = 1e-5, kInf = 1e30;
  struct Case {
    double lo, up, target;
  };
  // With one finite bound the target is twice that bound if this leads away from it (3 to 6, -4 to
  // -8), otherwise 1 or -1. With two, the midpoint is used, except that -5, unlike -1e-6, lies
  // below -kTol and is doubled.
  const Case cases[] = {
      {-5.0, 10.0, -10.0},  // outside the bounds, by design
      {-1e-6, 10.0, 4.9999995},
      {0.0, kInf, 1.0},
      {3.0, kInf, 6.0},
      {-kInf, kInf, 1.0},
      {-kInf, -4.0, -8.0},
      {-kInf, 0.5, -1.0},
      {-1e-6, kInf, 1.0},
      {-1e-6, -1e-7, -5.5e-7},
      {2.0, 4.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.up);
    EXPECT_DOUBLE_EQ(away_from_bounds_target(c.lo, c.up, kBig, kTol),
                     c.target);
  }
}
