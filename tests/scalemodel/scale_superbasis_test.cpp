// Rescale of the reduced gradients and the superbasic direction, and the
// recomputed slope and maxima, sequential and over thread ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "scalemodel/scalemodel.h"
#include "utilities/memory.h"

namespace {

using inttest::Column;
using inttest::IntModel;

// ncol columns without elements, one row; OldScale allocated with the
// given ratio for every column, NumSup superbasics with Dir, Rgra, Rgld set.
void superbasics(IntModel& fx, int nsup, double ratio) {
  talvex::Talvex_Model_Info& t = fx.tmi();
  talvex::allocate_rvec(t, talvex::tim::OldScale, fx.m().TotCol);
  for (int j = 1; j <= fx.m().TotCol; ++j) fx.f().OldScale(j) = ratio;
  for (int k = 1; k <= fx.ncol(); ++k) {
    fx.f().Rgfr(k) = fx.ncol() + 1 - k;  // reversed: position k, column n+1-k
    fx.f().Rgra(k) = (k % 7 - 3) * 0.375 + 1.0 / k;
    fx.f().Rgld(k) = 0.5 * k;
    fx.f().Dir(k) = (k % 5 - 2) * 1.25 - 1.0 / (k + 3);
  }
  fx.m().NumSup = nsup;
  fx.tmi().Opt_Phase = 2;
}

TEST(ScaleSuperbasis, UnitRatiosKeepTheVectorsAndRecomputeTheSums) {
  IntModel fx(1, std::vector<Column>(6));
  superbasics(fx, 4, 1.0);
  const std::vector<double> dir = {fx.f().Dir(1), fx.f().Dir(2), fx.f().Dir(3),
                                   fx.f().Dir(4)};
  talvex::scale_superbasis(fx.tmi());
  double slope = 0.0, max_dir = 0.0, max_rgra = 0.0;
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(fx.f().Dir(k), dir[k - 1]);
    slope += fx.f().Dir(k) * fx.f().Rgra(k);
    max_dir = std::max(max_dir, std::fabs(fx.f().Dir(k)));
    max_rgra = std::max(max_rgra, std::fabs(fx.f().Rgra(k)));
  }
  EXPECT_EQ(fx.m().Slope, slope);
  EXPECT_EQ(fx.m().MaxDir, max_dir);
  EXPECT_EQ(fx.m().MaxRgra, max_rgra);
}

TEST(ScaleSuperbasis, RatiosMultiplyGradientsOfAllAndDirectionsOfSuperbasics) {
  IntModel fx(1, std::vector<Column>(4));
  superbasics(fx, 2, 1.0);
  fx.f().OldScale(4) = 2.0;  // column 4 is at position 1
  fx.f().OldScale(1) = 0.5;  // column 1 is at position 4 (not superbasic)
  const double rgra1 = fx.f().Rgra(1), rgld4 = fx.f().Rgld(4);
  const double dir1 = fx.f().Dir(1), dir4 = fx.f().Dir(4);
  fx.tmi().LOSCAL = 1;
  talvex::scale_superbasis(fx.tmi());
  EXPECT_EQ(fx.f().Rgra(1), 2.0 * rgra1);
  EXPECT_EQ(fx.f().Rgld(4), 0.5 * rgld4);
  EXPECT_EQ(fx.f().Dir(1), 2.0 * dir1);
  EXPECT_EQ(fx.f().Dir(4), dir4);  // beyond NumSup
  EXPECT_EQ(fx.m().Slope,
            fx.f().Dir(1) * fx.f().Rgra(1) + fx.f().Dir(2) * fx.f().Rgra(2));
  EXPECT_EQ(fx.count_containing("Old Slope="), 1);
  EXPECT_EQ(fx.count_containing("New Slope="), 1);
  EXPECT_EQ(fx.count_containing("    MaxRgra="), 2);
}

TEST(ScaleSuperbasis, NoSuperbasicsGiveZeroSums) {
  IntModel fx(1, std::vector<Column>(3));
  superbasics(fx, 0, 2.0);
  fx.m().Slope = fx.m().MaxDir = fx.m().MaxRgra = 9.0;
  talvex::scale_superbasis(fx.tmi());
  EXPECT_EQ(fx.m().Slope, 0.0);
  EXPECT_EQ(fx.m().MaxDir, 0.0);
  EXPECT_EQ(fx.m().MaxRgra, 0.0);
}

TEST(ScaleSuperbasis, NothingChangesInPhase0OrWhenSuppressed) {
  for (int suppressed : {0, 1}) {
    IntModel fx(1, std::vector<Column>(3));
    superbasics(fx, 2, 2.0);
    fx.tmi().Opt_Phase = suppressed ? 1 : 0;
    fx.m().Scale_Sup_Off = static_cast<int8_t>(suppressed);
    fx.m().Slope = 9.0;
    const double dir = fx.f().Dir(1), rgra = fx.f().Rgra(1);
    talvex::scale_superbasis(fx.tmi());
    EXPECT_EQ(fx.f().Dir(1), dir);
    EXPECT_EQ(fx.f().Rgra(1), rgra);
    EXPECT_EQ(fx.m().Slope, 9.0);
  }
}

// 4 x 32768 superbasics: four ranges. The ranges run on one thread or on
// four, and the sums are combined in range order either way.
TEST(ScaleSuperbasis, SameResultOnOneAndFourThreads) {
  constexpr int kSup = 4 * 32768;
  std::vector<double> slope, dir_last;
  for (int threads : {1, 4}) {
    IntModel fx(1, std::vector<Column>(kSup), 4);
    fx.tmi().ThreadS = threads;
    fx.tmi().WRTPAR = 1;
    superbasics(fx, kSup, 0.5);
    talvex::scale_superbasis(fx.tmi());
    EXPECT_EQ(fx.tmi().StopLevel, 0);
    EXPECT_EQ(fx.count_containing("EqualThread from Scale_Superbasis"), 1);
    EXPECT_EQ(fx.count_containing("Scale_Superbasis_B with  4 threads."),
              threads == 4 ? 1 : 0);
    slope.push_back(fx.m().Slope);
    dir_last.push_back(fx.f().Dir(kSup));
    EXPECT_EQ(fx.m().MaxDir, 0.5 * 2.625);  // |Dir(5)| halved
  }
  EXPECT_EQ(slope[0], slope[1]);
  EXPECT_EQ(dir_last[0], dir_last[1]);
  EXPECT_NE(slope[0], 0.0);
}

}  // namespace
