// Row and column scaling: the factors of each method, their rounding to
// powers of two, the rescale of the iteration state, the kept factors of
// large slacks, the traces and the guards on the factor storage.
#include "scalemodel/scalemodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "utilities/run_stats.h"

namespace {

using inttest::Column;
using inttest::IntModel;

// Checks exact results over a wide range of magnitudes. Exact powers such as 1.0 and 2^20 must map
// to themselves, and values below 1 also go down, not toward zero exponent: 0.75 gives 0.5.
TEST(Pow2Floor, RoundsDownToAPowerOfTwo) {
  const struct {
    double in, out;
  } cases[] = {{3.0, 2.0},  {1.0, 1.0},       {1.5, 1.0},      {1000.0, 512.0},
               {0.75, 0.5}, {0x1p20, 0x1p20}, {1e-5, 0x1p-17}, {1e25, 0x1p83}};
  for (const auto& c : cases)
    EXPECT_EQ(talvex::pow2_floor(c.in), c.out) << c.in;
}

// Three rows, three columns with elements of mixed sizes.
std::vector<Column> mixed_columns() {
  // Six elements, stored by column, so Jace(3) is the 250.0 of row 1 in column 2. The
  // hand-computed factors in the tests below depend on these numbers.
  return {
      {{1, 3.0}, {2, 0.001}}, {{1, 250.0}, {3, 1.0}}, {{2, 40.0}, {3, 0.5}}};
}

// The point: columns 3, 1000, 0.2; slacks the row activities.
void mixed_point(IntModel& fx) {
  const double x[3] = {3.0, 1000.0, 0.2};
  for (int j = 1; j <= 3; ++j) fx.f().XSol(j) = x[j - 1];
  // The slacks must be zeroed before the next loop, which accumulates a(i,j) * x(j) into them. The
  // resulting activities are 9 + 250000 = 250009, 0.003 + 8 = 8.003 and 1000 + 0.1 = 1000.1.
  for (int i = 1; i <= 3; ++i) fx.f().XSol(fx.slack(i)) = 0.0;
  for (int k = 1; k <= fx.m().NumNz; ++k)
    fx.f().XSol(fx.slack(fx.f().Rnum(k))) +=
        fx.f().Jace(k) * fx.f().XSol(fx.f().Cnum(k));
  fx.u().Rhsv(1) = 5.0;
}

// Scales through the first-point entry; scalemodel clears ScaleFirstPoint itself. A failed ASSERT
// here leaves only this helper, so the calling test goes on to its own checks.
void first_scaling(IntModel& fx, int method) {
  fx.tmi().LMSCAL = method;
  fx.tmi().ScaleFirstPoint = 1;
  talvex::scalemodel(fx.tmi());
  ASSERT_EQ(fx.tmi().StopLevel, 0);
}

// Scales again through the refactorization entry. Without this flag or ScaleFirstPoint, scalemodel
// stops with system error 4602, and the helper resets the flag itself so that the next call starts
// without it.
void rescaling(IntModel& fx) {
  fx.tmi().Refactor_Pending = 1;
  talvex::scalemodel(fx.tmi());
  fx.tmi().Refactor_Pending = 0;
  ASSERT_EQ(fx.tmi().StopLevel, 0);
}

// Turns elements 1..n of a one-based view into a zero-based vector, so that whole ranges can be
// compared bit for bit with EXPECT_EQ and survive a later rescale.
std::vector<double> copy(const talvex::RView& v, int n) {
  std::vector<double> out;
  for (int k = 1; k <= n; ++k) out.push_back(v(k));
  return out;
}

TEST(ScaleModel, Method3FactorsAreTheRoundedSizesOfValuesAndRows) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  first_scaling(fx, 3);
  talvex::Talvex_Internal_Model_F& f = fx.f();
  EXPECT_EQ(f.Cscl(1), 2.0);    // |x| = 3
  EXPECT_EQ(f.Cscl(2), 512.0);  // 1000
  EXPECT_EQ(f.Cscl(3), 1.0);    // 0.2 raised to TOL_SCALE_MIN
  // Row 1: terms 9 and 250000, slack 250009: 2^17; row 2: 8.003, 0.003;
  // row 3: 1000 and 0.1.
  EXPECT_EQ(f.Cscl(4), 0x1p17);
  // Factors of the rows follow those of the columns, so with three columns Cscl(5) belongs to row
  // 2: 8.003 rounds down to 8, and for row 3 1000.1 rounds down to 512.
  EXPECT_EQ(f.Cscl(5), 8.0);
  EXPECT_EQ(f.Cscl(6), 512.0);
  // Scaled element = a * Cscl(col) / Cscl(row); scaled point = x / Cscl.
  EXPECT_EQ(f.Jace(3), 250.0 * 512.0 / 0x1p17);
  EXPECT_EQ(f.XSol(2), 1000.0 / 512.0);
  // The largest scaled element is the 40.0 of row 2 in column 3. The next ones are 1 * 512 / 512 =
  // 1 and 250 * 512 / 2^17, about 0.98.
  EXPECT_EQ(fx.m().MaxJacLastScaling, 5.0);  // 40 * 1 / 8
  EXPECT_EQ(fx.tmi().ScaleFirstPoint, 0);
  EXPECT_EQ(fx.tmi().RescaleCount, 0);
}

class ScaleIdempotent : public ::testing::TestWithParam<int> {};

// The second call must find the same factors, which makes all ratios new / old equal to 1. The
// nonzero multiplier and residual are there to reveal a factor that is applied twice. Exact
// comparison is possible because multiplying by a power of two does not round.
TEST_P(ScaleIdempotent, SecondCallAtTheSamePointChangesNothing) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  fx.f().USol(2) = 0.75;
  fx.f().Gres(3) = 0.125;
  first_scaling(fx, GetParam());
  const std::vector<double> cscl = copy(fx.f().Cscl, 6);
  const std::vector<double> jace = copy(fx.f().Jace, 6);
  const std::vector<double> xsol = copy(fx.f().XSol, 6);
  const double usol = fx.f().USol(2), gres = fx.f().Gres(3);
  rescaling(fx);
  EXPECT_EQ(copy(fx.f().Cscl, 6), cscl);
  EXPECT_EQ(copy(fx.f().Jace, 6), jace);
  EXPECT_EQ(copy(fx.f().XSol, 6), xsol);
  EXPECT_EQ(fx.f().USol(2), usol);
  EXPECT_EQ(fx.f().Gres(3), gres);
}

// Method 0, which works by repeated passes, is not among the methods held to this exact rule.
INSTANTIATE_TEST_SUITE_P(Methods, ScaleIdempotent, ::testing::Values(1, 2, 3));

// Row 1's factor has to absorb the multiple completely, leaving the scaled elements and point
// identical to the last bit. A multiple that is not a power of two could round to a different
// factor and would not allow exact comparison.
TEST(ScaleModel, RowMultipleOf2To20GivesTheSameScaledModel) {
  for (int method : {1, 2, 3}) {
    IntModel a(3, mixed_columns());
    mixed_point(a);
    std::vector<Column> cols = mixed_columns();
    for (Column& c : cols)
      for (auto& [row, value] : c)
        if (row == 1) value *= 0x1p20;
    IntModel b(3, cols);
    // The point is built from the enlarged elements, so slack 1 grows by 2^20 as well. The
    // right-hand side is multiplied only afterwards, because mixed_point sets it to 5.0.
    mixed_point(b);
    b.u().Rhsv(1) *= 0x1p20;
    first_scaling(a, method);
    first_scaling(b, method);
    EXPECT_EQ(copy(a.f().Jace, 6), copy(b.f().Jace, 6)) << method;
    EXPECT_EQ(copy(a.f().XSol, 6), copy(b.f().XSol, 6)) << method;
    EXPECT_EQ(b.f().Cscl(4), a.f().Cscl(4) * 0x1p20) << method;
  }
}

// Values and bounds are divided by their column's factor, residuals by the row's factor, and
// multipliers are multiplied by it, so the product of a multiplier and its row is unchanged. Here
// column 2 has 512 and row 1 has 2^17.
TEST(ScaleModel, RescaleMovesThePointBoundsMultipliersAndResiduals) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  talvex::Talvex_Internal_Model_F& f = fx.f();
  f.Xmin(2) = -4000.0;
  f.Omax(2) = 2048.0;
  f.USol(1) = 1.0;
  f.Gres(1) = 0x1p18;
  f.Grsl(1) = 0x1p17;
  first_scaling(fx, 3);
  EXPECT_EQ(f.Xmin(2), -4000.0 / 512.0);
  EXPECT_EQ(f.Omax(2), 4.0);
  EXPECT_EQ(f.USol(1), 0x1p17);
  EXPECT_EQ(f.Gres(1), 2.0);
  EXPECT_EQ(f.Grsl(1), 1.0);
  // The user model is not touched by scaling.
  EXPECT_EQ(fx.u().Rhsv(1), 5.0);
  EXPECT_EQ(fx.u().Xusr(2), 0.0);
}

TEST(ScaleModel, Method0StopsAfterOnePassOnABalancedMatrix) {
  IntModel fx(2, {{{1, 1.0}, {2, -1.0}}, {{1, 1.0}, {2, 1.0}}});
  fx.tmi().LOSCAL = 1;
  first_scaling(fx, 0);
  EXPECT_EQ(fx.count_containing("Iter=  1 Minfac="), 1);
  // Counts pass lines of whatever number; together with the check above it rules out a second
  // pass.
  EXPECT_EQ(fx.count_containing("Iter="), 1);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(fx.f().Cscl(j), 1.0);
}

TEST(ScaleModel, Method0BalancesAnUnbalancedMatrix) {
  // a_ij = r_i c_j with sizes over 16 decades.
  const double r[3] = {1e-3, 1.0, 1e5}, c[3] = {1e4, 1e-2, 1.0};
  // Since each element is a product r_i c_j, factors exist that bring all of them to 1: column
  // factors proportional to 1 / c_j and row factors proportional to r_i.
  std::vector<Column> cols(3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) cols[j].push_back({i + 1, r[i] * c[j]});
  IntModel fx(3, cols);
  fx.tmi().LOSCAL = 1;
  fx.tmi().RTMINS = 1e-10;
  first_scaling(fx, 0);
  EXPECT_LT(fx.count_containing("Iter="), 100);
  // Rounding each factor down to a power of two leaves every element
  // within a factor 4 of 1.
  for (int k = 1; k <= 9; ++k) {
    EXPECT_GE(std::fabs(fx.f().Jace(k)), 0.25) << k;
    EXPECT_LE(std::fabs(fx.f().Jace(k)), 4.0) << k;
  }
}

// The NaN shares row 1 with 1e300, so both a NaN and a huge value enter that row's size. A factor
// must still be finite and positive, as the point and the elements are divided by factors.
TEST(ScaleModel, NanElementGivesFiniteFactors) {
  for (int method : {0, 1, 3}) {
    IntModel fx(2, {{{1, std::numeric_limits<double>::quiet_NaN()}, {2, 4.0}},
                    {{1, 1e300}, {2, 2.0}}});
    fx.tmi().RTMINS = 1e-10;
    first_scaling(fx, method);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_TRUE(std::isfinite(fx.f().Cscl(j))) << method << " " << j;
      EXPECT_GT(fx.f().Cscl(j), 0.0) << method << " " << j;
    }
  }
}

TEST(ScaleModel, LargeSlackKeepsItsFactor) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  fx.f().Cscl(fx.slack(2)) = 64.0;
  // The stored value has to match the factor set just before: 8.003 / 64 is kept, so value times
  // factor is still the activity 8.003.
  fx.f().XSol(fx.slack(2)) /= 64.0;
  fx.f().SlackStatus(2) = 5;
  fx.m().SlackStatusCount = 1;
  fx.tmi().LOSCAL = 1;
  first_scaling(fx, 3);
  EXPECT_EQ(fx.f().Cscl(fx.slack(2)), 64.0);
  EXPECT_EQ(fx.f().Cscl(fx.slack(1)), 0x1p17);
  // Row 2's own size is 8.003: the kept factor is 8 times larger.
  EXPECT_DOUBLE_EQ(fx.tmi().ScaleRun[talvex::kSlackScaleRatio], 64.0 / 8.003);
  EXPECT_EQ(fx.count_containing("Keeping scale factors for           1  "
                                "large slacks constant."),
            1);
  // With SCALE_INFEAS the row takes part like any other.
  IntModel all(3, mixed_columns());
  mixed_point(all);
  all.f().SlackStatus(2) = 5;
  all.m().SlackStatusCount = 1;
  all.tmi().SCALE_INFEAS = 1;
  first_scaling(all, 3);
  // Now the factor comes from the row's size, 8.003 rounded down to 8, and no kept factor enters
  // the ratio, which stays at 1.
  EXPECT_EQ(all.f().Cscl(all.slack(2)), 8.0);
  EXPECT_EQ(all.tmi().ScaleRun[talvex::kSlackScaleRatio], 1.0);
}

// The value 100 would give column 1 a factor other than 1 if scaling ran, so the unchanged factor
// and value show that nothing was done.
TEST(ScaleModel, ModelWithoutRowsIsSkippedWithItsLine) {
  IntModel fx(0, {{}, {}});
  fx.f().XSol(1) = 100.0;
  fx.tmi().LOSCAL = 1;
  first_scaling(fx, 3);
  EXPECT_EQ(fx.f().Cscl(1), 1.0);
  EXPECT_EQ(fx.f().XSol(1), 100.0);
  EXPECT_TRUE(fx.has_line("Scaling skipped. No real constraints."));
  EXPECT_EQ(fx.count_containing("Start scaling"), 0);
}

TEST(ScaleModel, TraceLinesAtLevelOneAndTwo) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  fx.tmi().LOSCAL = 1;
  fx.tmi().Opt_Phase = 2;
  first_scaling(fx, 3);
  EXPECT_EQ(fx.count_containing("Start scaling in first point. Lmscal="), 1);
  EXPECT_EQ(fx.count_containing("Before scaling. Res_AbsSum="), 1);
  EXPECT_EQ(fx.count_containing("After  scaling. Res_AbsSum="), 1);
  EXPECT_EQ(fx.count_containing(" and Object_Val="), 2);
  EXPECT_EQ(fx.count_containing("Time in ScaleModel:"), 1);
  EXPECT_EQ(fx.count_containing("Distribution of all elements:"), 0);
  fx.tmi().LOSCAL = 2;
  // Must come after the first scaling, which resets RescaleCount to 0. Reaching LFSCAL is what
  // makes the trace name the frequency as the reason.
  fx.tmi().RescaleCount = fx.tmi().LFSCAL;
  rescaling(fx);
  EXPECT_EQ(fx.count_containing("Start scaling based on frequency. Lmscal="),
            1);
  EXPECT_EQ(fx.count_containing("Distribution of all elements:"), 2);
  EXPECT_EQ(fx.count_containing(" Largest scaled Jacobian ="), 1);
  // tvprsc leaves its work vector clear.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(fx.f().WorkZ(i), 0.0);
}

TEST(ScaleModel, PhaseOneSetsTheObjectiveToTheSlackInfeasibility) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  const int s = fx.slack(1);
  fx.f().Omin(s) = fx.f().Omax(s) = 0.0;
  fx.f().SlackStatus(1) = 1;
  fx.m().SlackStatusCount = 1;
  fx.tmi().Opt_Phase = 1;
  fx.tmi().SCALE_INFEAS = 1;
  // Lower than the new sum of about 1.907, so the check below shows that the best value is
  // replaced by the rescaled one and not kept as a minimum.
  fx.m().Best_Sinf = 0.5;
  first_scaling(fx, 3);
  // Slack 1 is 250009 unscaled, 250009 / 2^17 scaled.
  EXPECT_DOUBLE_EQ(fx.m().Object_Val, 250009.0 / 0x1p17);
  EXPECT_EQ(fx.m().Best_Sinf, fx.m().Object_Val);
  EXPECT_EQ(fx.tmi().Log_Mark, 'S');
}

TEST(ScaleModel, FactorStorageGuards) {
  IntModel fx(3, mixed_columns());
  talvex::scalemodel(fx.tmi());  // neither first point nor refactorization
  EXPECT_GE(fx.tmi().StopLevel, 99);
  EXPECT_EQ(fx.count_containing("Fatal System Error Number  4602"), 1);
  EXPECT_EQ(fx.f().Cscl(1), 1.0);
  IntModel short_u(3, mixed_columns());
  // Only the count is raised, from 6 to 7; the storage stays as it was built for six elements.
  short_u.m().NumNz = 7;  // more elements than AUrmat holds
  short_u.tmi().ScaleFirstPoint = 1;
  talvex::scalemodel(short_u.tmi());
  EXPECT_EQ(short_u.count_containing("Fatal System Error Number  4601"), 1);
}

TEST(ScaleModel, SameFactorsOnOneAndFourThreads) {
  for (int method : {0, 3}) {
    std::vector<Column> cols;
    // The pattern gives each column 6 of the 30 rows, 240 elements in all, with sizes from 1e-4 to
    // 1e4.
    for (int j = 0; j < 40; ++j) {
      Column c;
      for (int i = 1; i <= 30; ++i)
        if ((i * 7 + j * 3) % 5 == 0)
          c.push_back({i, std::pow(10.0, (i * 13 + j * 7) % 9 - 4)});
      cols.push_back(c);
    }
    IntModel one(30, cols, 1), four(30, cols, 4);
    one.tmi().ThreadINz = 1;
    four.tmi().ThreadINz = 4;
    first_scaling(one, method);
    first_scaling(four, method);
    // Covers 40 column and 30 row factors. The comparison is exact, so the way the work is divided
    // among threads must not influence any rounding.
    EXPECT_EQ(copy(one.f().Cscl, 70), copy(four.f().Cscl, 70)) << method;
    EXPECT_EQ(copy(one.f().Jace, one.m().NumNz),
              copy(four.f().Jace, four.m().NumNz))
        << method;
  }
}

}  // namespace

namespace {

TEST(ScaleModel, ModelWithoutRowsScalesAfterARecentReducedHessian) {
  IntModel fx(0, {{}, {}});
  fx.f().XSol(1) = 100.0;
  fx.tmi().IterCount = 10;
  // With 9 > 8 the skip for models without rows does not apply, and column 1 gets 100 rounded down
  // to 64.
  fx.m().Itr_2ndDir = 9;  // later than max(10 - 2, 2)
  first_scaling(fx, 1);
  EXPECT_EQ(fx.f().Cscl(1), 64.0);
  EXPECT_EQ(fx.f().XSol(1), 100.0 / 64.0);
  EXPECT_EQ(fx.f().Cscl(2), 1.0);
}

}  // namespace

namespace {

TEST(ScaleModel, ParallelLoopLinesAndCounters) {
  for (int threads : {1, 4}) {
    IntModel fx(3, mixed_columns(), threads);
    mixed_point(fx);
    fx.tmi().ThreadINz = threads;
    fx.tmi().WRTPAR = 1;
    fx.tmi().DOTIME = 1;
    first_scaling(fx, 3);
    // Each loop reports either its parallel or its sequential line, so the expected counts are par
    // and 1 - par. The call counters further down must be 1 in both cases.
    const int par = threads == 4 ? 1 : 0;
    EXPECT_EQ(fx.count_containing("Parallel loop: ScaleModel_A0 with  4"), par);
    EXPECT_EQ(fx.count_containing("Parallel loop: ScaleModel_RowSiz with  4"),
              par);
    EXPECT_EQ(fx.count_containing("Parallel loop: ScaleModel_JacMax with  4"),
              par);
    EXPECT_EQ(fx.count_containing("Parallel loop: ScaleModel_L with  4"), par);
    EXPECT_EQ(fx.count_containing("ScaleModel_A loop run sequentially"),
              1 - par);
    EXPECT_EQ(fx.count_containing("Scalemodel_JacMax run sequentially. Work="),
              1 - par);
    EXPECT_EQ(fx.count_containing("Scalemodel_L run sequentuially, work="),
              1 - par);
    EXPECT_EQ(fx.tmi().CallCount[talvex::kCntScaleRowSiz], 1);
    EXPECT_EQ(fx.tmi().CallCount[talvex::kCntScaleL], 1);
    EXPECT_EQ(fx.tmi().DoParallel, 1);
  }
}

}  // namespace

namespace {

TEST(ScaleModel, ReducedHessianAndObjectiveFollowTheColumnRatios) {
  IntModel fx(3, mixed_columns());
  mixed_point(fx);
  talvex::Talvex_Internal_Model& m = fx.m();
  m.Src_Mode = 4;
  m.SQP_Mtd = 2;
  m.Rhes_Age = 2;
  m.ESize_Rhes = 2;
  // The factor of order 2 is packed by columns of its upper triangle: R11, R12, R22. Scaling the
  // variables multiplies each column of R by its ratio, so R11 takes 2 while R12 and R22 both take
  // 512.
  for (int k = 1; k <= 3; ++k) fx.f().Rhes(k) = 1.0;
  m.NumObjNz = 2;
  m.Obj_Seq = 0;
  fx.f().ObjColI(1) = 2;
  fx.f().ObjColI(2) = 3;
  fx.f().ObjNz(1) = fx.f().ObjNz(2) = 1.0;
  first_scaling(fx, 3);
  // Ratios new / old: column 1 gets 2, column 2 gets 512, column 3 stays 1.
  EXPECT_EQ(fx.f().Rhes(1), 2.0);
  EXPECT_EQ(fx.f().Rhes(2), 512.0);
  EXPECT_EQ(fx.f().Rhes(3), 512.0);
  // Objective elements follow the column named in ObjColI, not their position: the first belongs
  // to column 2 and takes 512, the second to column 3 with ratio 1.
  EXPECT_EQ(fx.f().ObjNz(1), 512.0);
  EXPECT_EQ(fx.f().ObjNz(2), 1.0);
}

}  // namespace
