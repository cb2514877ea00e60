// The step geometry on a small internal model and the vector kernels, with
// their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "matrix/stepgeom.h"
#include "matrix/vecops.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;

// Three rows, four structural columns; columns 1 and 2 and the slack of row 3
// (column 7) are basic (pivot rows 1, 2, 3), columns 3 and 4 superbasic.
// Bounds -10 .. 10, ColAcc 1.
class StepGeomTest : public lutest::LuFixture {
 protected:
  // Tangent and Xbase are indexed by column, so they need seven entries: four structural columns
  // plus one slack per row, with column 4 + i as the slack of row i. Rgfr is indexed by position
  // in the superbasic list, of which NumSup entries count.
  void SetUp() override {
    LuFixture::SetUp();
    using namespace talvex;
    BasisModel b;
    b.m = 3;
    b.columns = {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.0}}, {{3, 1.0}}};
    build(b);
    Talvex_Model_Info& t = tmi();
    allocate_int(t, tim::Rgfr, 7);
    allocate_rvec(t, tim::Tangent, 7);
    allocate_rvec(t, tim::Xbase, 7);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    const int32_t basic[] = {1, 2, 7};
    // Row 3 is covered by column 7, so row number and basic column differ there. A routine that
    // used the row number as the column would write column 3, which is superbasic and should keep
    // its mark.
    for (int32_t i = 1; i <= 3; ++i) f.Cbto(i) = f.Rwcl(i) = basic[i - 1];
    f.Rgfr(1) = 3;
    f.Rgfr(2) = 4;
    t.TIM->NumSup = 2;
    for (int32_t j = 1; j <= 7; ++j) {
      f.ColAcc(j) = 1.0;
      f.XSol(j) = 100.0 + j;  // marks columns that are left alone
      f.Tangent(j) = 0.0;
    }
  }
  double x(int32_t j) { return tmi().TIM_F->XSol(j); }
};

// Each case computes x0 + t * d for column 3 and then looks at the bounds -10 and 10. The
// tolerance for snapping is ColAcc/8 = 0.125: 9 + 0.9 = 9.9 is 0.1 away and becomes 10, while 9 +
// 0.8 = 9.8 is 0.2 away and stays. At t = 0.5 the same 9.9 is kept, because snapping needs a full
// step.
TEST_F(StepGeomTest, ExtrapolateSuperSnapsOnlyAtAFullStep) {
  const struct Case {
    const char* name;
    double x0, d, t;
    bool snap;
    double want;
  } cases[] = {
      {"0.1 ColAcc below the upper bound: snapped", 9.0, 0.9, 1.0, true, 10.0},
      {"0.2 ColAcc below: stays", 9.0, 0.8, 1.0, true, 9.8},
      {"zero direction within ColAcc/8 of the lower bound", -9.9, 0.0, 1.0,
       true, -10.0},
      {"beyond the upper bound with snap: the bound", 9.0, 3.0, 1.0, true, 10.0},
      {"half step: no snapping", 9.0, 1.8, 0.5, true, 9.9},
      {"snap off: clamped only", 9.0, 0.9, 1.0, false, 9.9},
      {"snap off beyond the bound: clamped", 9.0, 3.0, 1.0, false, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two inputs are indexed differently: x0 by column, so x0[2] is column 3, but d by
    // position in the superbasic list, so d[0] belongs to Rgfr(1) = 3.
    std::vector<double> x0(7, 0.0), d{c.d, 0.0};
    x0[2] = c.x0;
    tmi().XusrCurrent = 1;
    talvex::extrapolate_super(tmi(), x0.data(), d.data(), c.t, c.snap);
    EXPECT_DOUBLE_EQ(x(3), c.want);
    // Column 1 is basic and must keep its mark, while the flag set before the call must be cleared
    // because XSol has changed.
    EXPECT_EQ(x(1), 101.0);
    EXPECT_EQ(tmi().XusrCurrent, 0);
  }
}

// The value is x1 + t * (x2 - x1) with the points at steps 0 and 1. For column 1, t = 3 gives 1 +
// 3 * 2 = 7 and t = -6 gives -11, which is clamped to -10. Column 2 is 12 at both points: it stays
// 12 strictly between them, where both weights are positive, and is clamped to 10 at the ends and
// outside.
TEST_F(StepGeomTest, InterpolateBasicAtTheEndsInsideAndOutside) {
  std::vector<double> x1(7, 0.0), x2(7, 0.0);
  x1[0] = 1.0;
  x2[0] = 3.0;
  x1[1] = 12.0;  // beyond the upper bound: clamped when a weight is 0
  x2[1] = 12.0;
  const struct {
    double t, want1, want2;
  } cases[] = {{0.0, 1.0, 10.0}, {1.0, 3.0, 10.0}, {0.5, 2.0, 12.0},
               {3.0, 7.0, 10.0}, {-4.5, -8.0, 10.0}, {-6.0, -10.0, 10.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    // The target step is read from StepLen; the last two arguments are the steps that belong to x1
    // and x2.
    tmi().TIM->StepLen = c.t;
    talvex::interpolate_basic(tmi(), x1.data(), x2.data(), 0.0, 1.0);
    EXPECT_DOUBLE_EQ(x(1), c.want1);
    EXPECT_DOUBLE_EQ(x(2), c.want2);
    EXPECT_EQ(x(3), 103.0);  // superbasic: untouched
  }
  EXPECT_EQ(tmi().StopLevel, 0);
}

// With both points at step 1 the weights would need a division by zero. The error has to be raised
// before anything is written, so the mark in column 1 and the XusrCurrent flag both survive.
TEST_F(StepGeomTest, EqualInterpolationPointsAreInternalError10002) {
  std::vector<double> x1(7, 1.0), x2(7, 2.0);
  tmi().TIM->StepLen = 0.5;
  tmi().XusrCurrent = 1;
  talvex::interpolate_basic(tmi(), x1.data(), x2.data(), 1.0, 1.0);
  EXPECT_GE(tmi().StopLevel, 99);
  EXPECT_EQ(x(1), 101.0);
  EXPECT_EQ(tmi().XusrCurrent, 1);
  EXPECT_NE(dump().find("Interpolate_Basic: Fac1="), std::string::npos);
}

TEST_F(StepGeomTest, ThreeWeightsMustSumToOne) {
  std::vector<double> x1(7, 1.0), x2(7, 2.0);
  // The third weight applies to the current XSol, here the mark 101, so the result is 0.25 * 1 +
  // 0.25 * 2 + 0.5 * 101 = 51.25, far above the upper bound of 10. The second call has weights
  // that sum to 1.5 and must stop.
  talvex::interpolate3_basic(tmi(), x1.data(), x2.data(), 0.25, 0.25, 0.5);
  EXPECT_DOUBLE_EQ(x(1), 0.25 + 0.5 + 0.5 * 101.0);  // unclamped
  talvex::interpolate3_basic(tmi(), x1.data(), x2.data(), 0.5, 0.5, 0.5);
  EXPECT_GE(tmi().StopLevel, 99);
  EXPECT_NE(dump().find("Interpolate3_Basic: F1="), std::string::npos);
}

TEST_F(StepGeomTest, QuadraticThroughBaseAndTrialPoint) {
  // x(0) = 1, x'(0) = 2, x(2) = 1: x(1) = 1 + 2 - 1 = 2 (the parabola
  // 1 + 2 tau - tau^2).
  std::vector<double> x0(7, 1.0), tan(7, 2.0);
  // XSol is both input and output: it holds the trial point, at step 2, on entry and the value at
  // StepLen on return.
  tmi().TIM_F->XSol(1) = 1.0;
  tmi().TIM->StepLen = 1.0;
  talvex::interpolate2t_basic(tmi(), x0.data(), tan.data(), 2.0);
  EXPECT_DOUBLE_EQ(x(1), 2.0);
}

// Step 2 moves column 1 to 1 + 2 * 1 = 3, column 7 to 7 - 2 * 2 = 3 and column 3 to 3 + 2 * 0.5 =
// 4. Column 4 would reach 12, but as the critical column it takes CritVal_Column exactly, so no
// rounding can leave it beside its bound.
TEST_F(StepGeomTest, AdjustAllvarDenseAndSparsePassesAgree) {
  talvex::Talvex_Model_Info& t = tmi();
  talvex::Talvex_Internal_Model_F& f = *t.TIM_F;
  // The last U solve left rows 1 and 3 nonzero; row 2's tangent is zero.
  f.Tangent(1) = 1.0;
  f.Tangent(7) = -2.0;
  f.Tangent(3) = 0.5;
  f.Tangent(4) = 4.0;
  // For the sparse pass HelpI lists the pivot rows with a nonzero tangent, in no sorted order; row
  // 3 leads to column 7 and row 1 to column 1.
  f.HelpI(1) = 3;
  f.HelpI(2) = 1;
  std::vector<double> results[2];
  for (int32_t nnz : {2, 3}) {  // 2 < 3*3/4: sparse; 3: dense
    // The step is added in place, so XSol must be reset before the second pass or the two results
    // could not be compared.
    for (int32_t j = 1; j <= 7; ++j) f.XSol(j) = j;
    t.TIM->NumNzUpCol = nnz;
    t.TIM->Critical_Column = 4;
    t.TIM->CritVal_Column = -10.0;
    talvex::adjust_allvar(t, 2.0);
    // The count doubles as the index: 2 stores the sparse result in slot 0 and 3 the dense one in
    // slot 1. at(8) is the end of the half-open range, one past the last column.
    results[nnz - 2].assign(f.XSol.at(1), f.XSol.at(8));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], (std::vector<double>{3, 2, 4, -10, 5, 6, 3}));
}

TEST_F(StepGeomTest, ProjectionTangentFromPointsAndBasicCopies) {
  talvex::Talvex_Model_Info& t = tmi();
  talvex::Talvex_Internal_Model_F& f = *t.TIM_F;
  talvex::projectxsolonbounds(t);
  for (int32_t j = 1; j <= 7; ++j) EXPECT_EQ(x(j), 10.0);
  for (int32_t j = 1; j <= 7; ++j) f.Xbase(j) = j;
  // The tangent is XSol minus Xbase, 10 - j here, and XSol is then set back to the base point,
  // which is why x(j) is j afterwards.
  talvex::tangentfrompoints(t);
  for (int32_t j = 1; j <= 7; ++j) {
    EXPECT_EQ(f.Tangent(j), 10.0 - j);
    EXPECT_EQ(x(j), j);
  }
  std::vector<double> a(7), b(7, -1.0), c(7, -2.0);
  for (int32_t j = 0; j < 7; ++j) a[j] = j + 1;
  talvex::copy_basic(t, a.data(), b.data());
  EXPECT_EQ(b, (std::vector<double>{1, 2, -1, -1, -1, -1, 7}));
  // The values rotate on the basic columns 1, 2 and 7: a takes b, b takes c and c takes the old a.
  // The other four entries of each vector stay as they were.
  talvex::swap3_basic(t, a.data(), b.data(), c.data());
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));  // b was a copy
  EXPECT_EQ(c, (std::vector<double>{1, 2, -2, -2, -2, -2, 7}));
  EXPECT_EQ(b[0], -2.0);
  talvex::swap_basic(t, a.data(), b.data());
  EXPECT_EQ(a[0], -2.0);
  EXPECT_EQ(a[2], 3.0);
}

TEST(VectorKernels, NormsProductsAndCounts) {
  const double v[] = {3.0, -4.0, 0.0, 4.0};
  const double w[] = {1.0, 2.0, 3.0, 0.5};
  double a, b, c;
  int32_t pos = 0;
  EXPECT_EQ(talvex::infnorm(v, 4), 4.0);
  EXPECT_EQ(talvex::infnorm(v, 0), 0.0);
  EXPECT_EQ(talvex::findabsmax(v, 4, pos), 4.0);
  EXPECT_EQ(pos, 2);  // the first index reaching the maximum
  const double zeros[] = {0.0, -0.0, 0.0};
  EXPECT_EQ(talvex::findabsmax(zeros, 3, pos), 0.0);
  // A vector of zeros still yields a valid position, the first, instead of the 2 left over from
  // the call before.
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(talvex::scalarprod(v, w, 4), 3.0 - 8.0 + 2.0);
  // The first result here is 4, the largest magnitude in v, whereas threevecprod returns the
  // squared norm 41 in that place.
  talvex::twovecprod(v, w, a, b, 4);
  EXPECT_EQ(a, 4.0);
  EXPECT_EQ(b, -3.0);
  talvex::threevecprod(v, w, w, a, b, c, 4);
  EXPECT_EQ(a, 41.0);
  EXPECT_EQ(b, -3.0);
  EXPECT_EQ(c, 1.0 + 4.0 + 9.0 + 0.25);
  EXPECT_EQ(talvex::twonorm2(v, 4), 41.0);
  // The terms are the squares of v divided by w: 9/1, 16/2, 0/3 and 16/0.5.
  EXPECT_EQ(talvex::twonorm2scale(v, w, 4), 9.0 + 8.0 + 0.0 + 32.0);
  talvex::twoinfnorm(v, 4, a, b);
  EXPECT_EQ(a, 41.0);
  EXPECT_EQ(b, 4.0);
  EXPECT_EQ(talvex::countzero(zeros, 3), 3);
  const double bad[] = {std::nan(""), 1e100, -1e100, 9.9e99, 1.0};
  // Besides the NaN, values of magnitude 1e100 or more count, so both signs of 1e100 do and 9.9e99
  // does not.
  EXPECT_EQ(talvex::countnan(bad, 5), 3);
  const int32_t ints[] = {2147483647, 2147483647, -5};
  // The sum 4294967289 does not fit in 32 bits, so it has to be accumulated in 64.
  EXPECT_EQ(talvex::sum_int(ints, 3), 2LL * 2147483647 - 5);
}

TEST(VectorKernels, ScalingSignsGatherScatterAndMoves) {
  double v[] = {0.0, std::nan(""), 2.0};
  talvex::scalemc(v, -1.0, 3);
  // Minus zero compares equal to zero, so the sign bit is tested to show that a factor of -1
  // really flips it.
  EXPECT_TRUE(std::signbit(v[0]));
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], -2.0);
  talvex::scalemc(v, 1.0, 3);
  EXPECT_TRUE(std::signbit(v[0]));
  double y[] = {1.0, 1.0};
  const double x[] = {2.0, -1.0};
  talvex::add_scalemc(y, x, 0.5, 2);
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(y[1], 0.5);
  const double z[] = {0.0, 3.0};
  double mz[2];
  talvex::cp_rvecminus(z, mz, 2);
  EXPECT_TRUE(std::signbit(mz[0]));
  EXPECT_EQ(mz[1], -3.0);
  const double s[] = {2.0, 4.0};
  talvex::cp_rvecminusunscale(z, mz, s, 2);
  EXPECT_EQ(mz[1], -0.75);
  const int32_t idx[] = {3, 1};
  const double packed[] = {5.0, 6.0};
  double full[3] = {0.0, 0.0, 0.0}, back[2];
  talvex::expand(packed, full, idx, 2);
  EXPECT_EQ(full[2], 5.0);
  EXPECT_EQ(full[0], 6.0);
  // Scattering overwrites: position 3 already holds 5 and becomes 5 * 2 = 10, not 15.
  talvex::expand_scale(packed, full, idx, 2.0, 2);
  EXPECT_EQ(full[2], 10.0);
  talvex::compress(back, full, idx, 2);
  EXPECT_EQ(back[0], 10.0);
  EXPECT_EQ(back[1], 12.0);
  double r[] = {1, 2, 3, 4};
  // Sliding an element to its own position changes nothing. Sliding from 1 to 3 moves the elements
  // between down by one, so {1, 2, 3, 4} becomes {2, 3, 1, 4}.
  talvex::slide_rvec(r, 2, 2);
  EXPECT_EQ(r[1], 2.0);
  talvex::slide_rvec(r, 1, 3);
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{2, 3, 1, 4}));
  int32_t iv[] = {1, 2, 3};
  talvex::slide_int(iv, 1, 3);
  EXPECT_EQ(iv[2], 1);
  talvex::swap_intv(iv, 1, 3);
  EXPECT_EQ(iv[0], 1);
  double rv[] = {7.0, 8.0, 9.0};
  // The index and the value move together: iv goes from {1, 3, 2} to {3, 1, 2} and rv from {7, 8,
  // 9} to {8, 7, 9}.
  talvex::swap_irpair(iv, rv, 1, 2);
  EXPECT_EQ(iv[1], 1);
  EXPECT_EQ(rv[1], 7.0);
  talvex::swap_inrvec(rv, 1, 3);
  EXPECT_EQ(rv[0], 9.0);
  double a = 1, b = 2, c = 3;
  talvex::swap3_reals(a, b, c);
  EXPECT_EQ(a, 2.0);
  EXPECT_EQ(b, 3.0);
  EXPECT_EQ(c, 1.0);
  talvex::swap_reals(a, c);
  EXPECT_EQ(a, 1.0);
}

// Two internal vectors of different lengths exchange their storage: each
// name then reaches the other's elements through its record and its view,
// and freeing both gives back exactly what was taken.
TEST_F(StepGeomTest, SwapRvecExchangesStorageAndViewsButKeepsNames) {
  using namespace talvex;
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  const int64_t bytes_before = t.CurBytes;
  allocate_rvec(t, tim::X1Pt, 5);
  allocate_rvec(t, tim::X2Pt, 9);
  for (int32_t i = 1; i <= 5; ++i) f.X1Pt(i) = i;
  for (int32_t i = 1; i <= 9; ++i) f.X2Pt(i) = -i;
  const double* data1 = m.X1Pt.Data;
  const double* data2 = m.X2Pt.Data;
  // The record and the view each describe the storage, so both pairs are passed; exchanging one
  // pair alone would leave a name whose view and record disagree.
  swap_rvec(m.X1Pt, m.X2Pt, f.X1Pt, f.X2Pt);
  EXPECT_EQ(m.X1Pt.Data, data2);
  EXPECT_EQ(m.X2Pt.Data, data1);
  EXPECT_EQ(m.X1Pt.Length, 9);
  EXPECT_EQ(m.X2Pt.Length, 5);
  EXPECT_EQ(c_f_string(m.X1Pt.Name), "TIM%X1Pt");
  EXPECT_EQ(c_f_string(m.X2Pt.Name), "TIM%X2Pt");
  ASSERT_EQ(f.X1Pt.size(), 9);
  ASSERT_EQ(f.X2Pt.size(), 5);
  EXPECT_EQ(f.X1Pt(9), -9.0);
  EXPECT_EQ(f.X2Pt(5), 5.0);
  // Swapping back restores both.
  swap_rvec(m.X1Pt, m.X2Pt, f.X1Pt, f.X2Pt);
  EXPECT_EQ(m.X1Pt.Data, data1);
  EXPECT_EQ(f.X1Pt(5), 5.0);
  // Exchanged once more on purpose, so that each name frees storage of a length other than the one
  // it allocated. The byte count returns to its start only if the lengths moved along with the
  // data.
  swap_rvec(m.X1Pt, m.X2Pt, f.X1Pt, f.X2Pt);
  deallocate_rvec(t, tim::X1Pt, true);
  deallocate_rvec(t, tim::X2Pt, true);
  EXPECT_EQ(t.CurBytes, bytes_before);
  EXPECT_EQ(t.StopLevel, 0);
}

}  // namespace

