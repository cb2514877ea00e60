// The Hessian-vector product of every storage form against a dense
// reference, and the reduced-gradient change of a model without rows: the
// sources in their order of preference, the scaling, the QDiag term and the
// internal errors.
#include "redhess/delrgra.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../utilities/mem_fixture.h"
#include "second_order_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

// Eight variables put the two sparse tests on either side of the limit 4 * kN = 32: the full
// triangle has 36 elements, the one without zeros 26.
constexpr int kN = 8;

// Symmetric reference: H(i, j) for 1-based i, j; some off-diagonal zeros.
double href(int i, int j) {
  // The formula below is not symmetric in i and j, so both orders are mapped to the lower
  // triangle. H(1,3) and H(3,1) both give 0.25 * 2 - 0.1 * 1 = 0.4.
  if (i < j) std::swap(i, j);
  if (i == j) return 2.0 + i;
  // This drops 10 of the 28 off-diagonal elements, for example (2,1) and (5,4). The diagonal has
  // returned already and is never zero.
  if ((i + j) % 3 == 0) return 0.0;
  return 0.25 * (i - j) - 0.1 * j;
}
// Runs from -1.25 to 2.25 and changes sign between j = 3 and j = 4 without being zero, so every
// column counts in the product.
double dref(int j) { return 0.5 * j - 1.75; }

// Each test fills one storage form of the same reference matrix, calls run with the number of that
// form and compares Hv with the dense product. Delx holds the direction for all of them, so the
// forms differ only in how H is stored.
class HesVect : public memtest::RootFixture {
 protected:
  // The base SetUp goes first because the lines after it need the root record from tmi().
  void SetUp() override {
    RootFixture::SetUp();
    Talvex_User_Model& tum = *tmi().TUM;
    tum.NumVar = kN;
    allocate_rvec(tmi(), tum::Delx, kN);
    allocate_rvec(tmi(), tum::Hv, kN);
    for (int j = 1; j <= kN; ++j) {
      tmi().TUM_F->Delx(j) = dref(j);
      tmi().TUM_F->Hv(j) = 99.0;  // cleared by the product
    }
  }
  // Lower-triangle elements (i >= j) of H by columns over the block
  // first..last, skipping zeros when `sparse`, diagonal first.
  void sparse_lists(int first, int last, bool sparse, bool diagonal_only) {
    // The elements are collected in vectors first, since the arrays can be allocated only when
    // their number is known.
    std::vector<int> rows, cols;
    std::vector<double> vals;
    std::vector<int> starts;
    for (int j = 1; j <= kN; ++j) {
      // The start is noted before the column can be skipped, so a column outside the block gets an
      // empty range instead of no entry.
      starts.push_back(static_cast<int>(rows.size()) + 1);
      if (j < first || j > last) continue;
      for (int i = j; i <= (diagonal_only ? j : last); ++i) {
        if (sparse && href(i, j) == 0.0) continue;
        rows.push_back(i);
        cols.push_back(j);
        vals.push_back(href(i, j));
      }
    }
    // The closing entry lets the last column be read like the others, from its start to the next
    // start minus 1.
    starts.push_back(static_cast<int>(rows.size()) + 1);
    const int nh = static_cast<int>(rows.size());
    Talvex_User_Model& tum = *tmi().TUM;
    tum.NumHess = nh;
    // A test may build the lists twice with different lengths, as the sparse test does with 26 and
    // then 36 elements, so earlier arrays are dropped before new ones are allocated.
    deallocate_int(tmi(), tum::HesRow, false);
    deallocate_int(tmi(), tum::HesCol, false);
    deallocate_rvec(tmi(), tum::HesVal, false);
    deallocate_int(tmi(), tum::HesStc, false);
    allocate_int(tmi(), tum::HesRow, nh);
    allocate_int(tmi(), tum::HesCol, nh);
    allocate_rvec(tmi(), tum::HesVal, nh);
    allocate_int(tmi(), tum::HesStc, kN + 1);
    Talvex_User_Model_F& f = *tmi().TUM_F;
    for (int k = 1; k <= nh; ++k) {
      f.HesRow(k) = rows[k - 1];
      f.HesCol(k) = cols[k - 1];
      f.HesVal(k) = vals[k - 1];
    }
    for (int j = 1; j <= kN + 1; ++j) f.HesStc(j) = starts[j - 1];
  }
  // Hv over the block first..last of the reference (zero elsewhere).
  void expect_product(int first, int last, bool diagonal_only) {
    // All rows are checked, also those outside the block. There the result must be 0, which shows
    // that the 99.0 from SetUp is cleared over the full length.
    for (int i = 1; i <= kN; ++i) {
      double want = 0.0;
      if (i >= first && i <= last) {
        for (int j = first; j <= last; ++j)
          if (!diagonal_only || i == j) want += href(i, j) * dref(j);
      }
      // A tolerance is needed because the product may add its terms in another order than this
      // loop.
      EXPECT_NEAR(tmi().TUM_F->Hv(i), want, 1e-12) << "row " << i;
    }
  }
  // Returns the work that the product counted, starting from zero. The count tells a test which
  // elements were visited.
  int64_t run(int type) {
    tmi().TUM->HesType = type;
    int64_t work = 0;
    hes_vect(tmi(), work);
    return work;
  }
};

TEST_F(HesVect, SparseFormByElementsAndByColumns) {
  // 8 variables: the sparse triangle (at most 32 elements) takes the element
  // loop, the full triangle (36) the column loop.
  sparse_lists(1, kN, true, false);
  // Guards the choice of loop: if href changed so that more elements were nonzero, the test would
  // stop here instead of quietly checking the same loop twice.
  ASSERT_LE(tmi().TUM->NumHess, 4 * kN);
  EXPECT_EQ(run(1), tmi().TUM->NumHess);
  expect_product(1, kN, false);
  // Hv still holds the first product. If the second product only added to it, every result would
  // be doubled.
  sparse_lists(1, kN, false, false);
  ASSERT_GT(tmi().TUM->NumHess, 4 * kN);
  EXPECT_EQ(run(1), 36);
  expect_product(1, kN, false);
}

TEST_F(HesVect, DiagonalForm) {
  // One element per column, so the starts are 1, 2, ..., 9 and the rows equal the columns.
  sparse_lists(1, kN, false, true);
  run(2);
  expect_product(1, kN, true);
}

TEST_F(HesVect, DenseBlockForms) {
  // A block of order 4 on columns 3..6, packed by columns (HesVal for 3,
  // HesDen for 4) and as the full array (HesDen2 for 6).
  constexpr int kFirst = 3, kOrder = 4;
  // Columns 1, 2, 7 and 8 lie outside the block and have no elements, so Hv must be zero there.
  Talvex_User_Model& tum = *tmi().TUM;
  tum.HesDenFirst = kFirst;
  tum.HesDenDim = kOrder;
  tum.NumHess = kOrder * (kOrder + 1) / 2;
  allocate_rvec(tmi(), tum::HesVal, tum.NumHess);
  allocate_rvec(tmi(), tum::HesDen, tum.NumHess);
  allocate_rvec(tmi(), tum::HesDen2, kOrder * kOrder);
  Talvex_User_Model_F& f = *tmi().TUM_F;
  // p runs on across the columns: column 1 of the block takes positions 1 to 4, column 2 takes 5
  // to 7, column 3 takes 8 and 9, and column 4 takes 10.
  int p = 1;
  for (int j = 1; j <= kOrder; ++j) {
    for (int i = j; i <= kOrder; ++i, ++p) {
      // Block indices are shifted to variables: the block element (2,1) is H(4,3) = 0.25 - 0.3 =
      // -0.05.
      f.HesVal(p) = href(kFirst + i - 1, kFirst + j - 1);
      f.HesDen(p) = f.HesVal(p);
    }
  }
  // The full array holds both triangles. As the block is symmetric, filling it by rows gives the
  // same array as filling it by columns.
  for (int i = 1; i <= kOrder; ++i)
    for (int j = 1; j <= kOrder; ++j)
      f.HesDen2((i - 1) * kOrder + j) = href(kFirst + i - 1, kFirst + j - 1);
  for (int type : {3, 4, 6}) {
    SCOPED_TRACE(type);
    for (int j = 1; j <= kN; ++j) f.Hv(j) = 99.0;
    // The work is 16 for the packed forms too: 4 diagonal elements used once and 6 off-diagonal
    // ones used twice.
    EXPECT_EQ(run(type), kOrder * kOrder);
    expect_product(kFirst, kFirst + kOrder - 1, false);
  }
  // Form 4 reads HesDen, not HesVal.
  for (int k = 1; k <= tum.NumHess; ++k) f.HesVal(k) = 0.0;
  // HesVal is now all zero while HesDen is unchanged, so reading the wrong array would give a zero
  // product.
  run(4);
  expect_product(kFirst, kFirst + kOrder - 1, false);
}

TEST_F(HesVect, UnpresolvedFormAddsDiagonalAndOffDiagonalLists) {
  Talvex_User_Model& tum = *tmi().TUM;
  Talvex_User_Model_F& f = *tmi().TUM_F;
  // Only elements below the diagonal are listed. Each stands for both H(i,j) and H(j,i), so the
  // product has to use it in two rows.
  std::vector<std::array<int, 2>> off;
  for (int j = 1; j <= kN; ++j)
    for (int i = j + 1; i <= kN; ++i)
      if (href(i, j) != 0.0) off.push_back({i, j});
  tum.NumHesD = kN;
  tum.NumHesO = static_cast<int>(off.size());
  allocate_int(tmi(), tum::HesIndxD, kN);
  allocate_rvec(tmi(), tum::HesValRD, kN);
  allocate_int(tmi(), tum::HesRowO, tum.NumHesO);
  allocate_int(tmi(), tum::HesColO, tum.NumHesO);
  allocate_rvec(tmi(), tum::HesValRO, tum.NumHesO);
  // The diagonal list in reverse order: positions come from HesIndxD.
  for (int k = 1; k <= kN; ++k) {
    // Entry k belongs to variable 9 - k, so entry 1 is H(8,8) = 10. Taking k itself as the
    // variable would give wrong results.
    f.HesIndxD(k) = kN + 1 - k;
    f.HesValRD(k) = href(kN + 1 - k, kN + 1 - k);
  }
  for (int k = 1; k <= tum.NumHesO; ++k) {
    f.HesRowO(k) = off[k - 1][0];
    f.HesColO(k) = off[k - 1][1];
    f.HesValRO(k) = href(off[k - 1][0], off[k - 1][1]);
  }
  // Each stored element counts once: 8 diagonal and 18 off-diagonal ones make 26.
  EXPECT_EQ(run(7), kN + tum.NumHesO);
  expect_product(1, kN, false);
}

TEST_F(HesVect, UnsupportedFormsAreInternalErrors) {
  for (int type : {5, 9, 0}) {
    SCOPED_TRACE(type);
    // The error fields keep their values from the previous form, so they are cleared for each pass
    // to show its own error.
    tmi().Syserr = 0;
    tmi().StopLevel = 0;
    run(type);
    EXPECT_TRUE(syserr(95111));
    bool traced = false;
    for (const std::string& l : lines())
      traced |= l.find(" is not implemented in DelRgra") != std::string::npos;
    EXPECT_TRUE(traced);
  }
}

// Three internal columns without rows; internal column j is user column j
// with scale Cscl(j). H is the user Hessian (HesSparse).
class DelRgra : public memtest::RootFixture {
 protected:
  // Unequal scales make a missing or one-sided scaling visible in the results.
  static constexpr double kScale[3] = {2.0, 0.5, 1.0};
  static constexpr double kH[3][3] = {{4.0, 1.0, 0.0},
                                      {1.0, 3.0, -2.0},
                                      {0.0, -2.0, 5.0}};
  static constexpr double kT[3] = {0.5, -1.0, 2.0};

  void SetUp() override {
    RootFixture::SetUp();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_User_Model& tum = *t.TUM;
    tim.NumRow = 0;
    tim.NumCol = tim.TotCol = 3;
    tim.Model_Type = 3;
    // With this source the product comes from the stored Hessian, as the first test below checks
    // by its values.
    tim.Src_Mode = 4;
    tim.NumSup = 3;
    tum.NumVar = 3;
    identity_orders(1, 3);
    for (RvecMember v : {tim::Tangent, tim::X1Row, tim::Dhes, tim::Cscl,
                         tim::HesDia})
      allocate_rvec(t, v, 3);
    allocate_int(t, tim::Rgfr, 3);
    allocate_int(t, tim::ObjColI, 3);
    for (RvecMember v : {tum::Delx, tum::Hv}) allocate_rvec(t, v, 3);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    // The list is deliberately not in column order: Dhes(1) belongs to column 3, Dhes(2) to column
    // 1 and Dhes(3) to column 2.
    const int order[3] = {3, 1, 2};
    for (int j = 1; j <= 3; ++j) {
      f.Tangent(j) = kT[j - 1];
      f.Cscl(j) = kScale[j - 1];
      f.Rgfr(j) = order[j - 1];
      // A value that no product here gives, so an untouched position can be told from one that was
      // set.
      f.Dhes(j) = 77.0;
    }
    // Lower triangle by columns: (1,1) (2,1) (2,2) (3,2) (3,3).
    tum.HesType = 1;
    // The zero at (3,1) is left out, which leaves five of the six elements in the triangle.
    tum.NumHess = 5;
    allocate_int(t, tum::HesRow, 5);
    allocate_int(t, tum::HesCol, 5);
    allocate_rvec(t, tum::HesVal, 5);
    allocate_int(t, tum::HesStc, 4);
    const int rows[5] = {1, 2, 2, 3, 3}, cols[5] = {1, 1, 2, 2, 3};
    Talvex_User_Model_F& u = *t.TUM_F;
    for (int k = 1; k <= 5; ++k) {
      u.HesRow(k) = rows[k - 1];
      u.HesCol(k) = cols[k - 1];
      u.HesVal(k) = kH[rows[k - 1] - 1][cols[k - 1] - 1];
    }
    // Columns 1 and 2 have two elements each and column 3 has one; the last entry is one past the
    // end.
    const int stc[4] = {1, 3, 5, 6};
    for (int j = 1; j <= 4; ++j) u.HesStc(j) = stc[j - 1];
    tim.HesVal_OK = 1;
  }
  // The internal product (S H S t)(j) + q t(j).
  static double internal_product(int j, double q) {
    // H is scaled on both sides, but the q term uses the internal direction as it is. For j = 1
    // and q = 0 this gives 2 * (4 * 2 * 0.5 + 1 * 0.5 * (-1)) = 7.
    double s = 0.0;
    for (int k = 1; k <= 3; ++k)
      s += kScale[j - 1] * kH[j - 1][k - 1] * kScale[k - 1] * kT[k - 1];
    return s + q * kT[j - 1];
  }
  int32_t run(int32_t count) {
    // Starts at -1 so that a result of 0 must have been set by the call.
    int32_t nodrgr = -1;
    int64_t work = 0;
    delrgra(tmi(), nodrgr, count, work);
    return nodrgr;
  }
};

TEST_F(DelRgra, StoredHessianGatheredAtTheListedColumnsWithoutRows) {
  for (double q : {0.0, 1.5}) {
    SCOPED_TRACE(q);
    tmi().TIM->QDiag = q;
    for (int k = 1; k <= 3; ++k) tmi().TIM_F->Dhes(k) = 77.0;
    // Only the first two positions are asked for.
    EXPECT_EQ(run(2), 0);
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    // Position 1 is column 3, which gives 11 for q = 0 and 11 + 1.5 * 2 = 14 for q = 1.5. Position
    // 2 is column 1, with 7 and 7.75.
    EXPECT_NEAR(f.Dhes(1), internal_product(3, q), 1e-12);
    EXPECT_NEAR(f.Dhes(2), internal_product(1, q), 1e-12);
    // The count limits what is written, so positions beyond it must keep their old value.
    EXPECT_EQ(f.Dhes(3), 77.0);
  }
  EXPECT_TRUE(no_syserr());
}

TEST_F(DelRgra, LinearFeasibilityModelUsesItsDiagonalOnly) {
  Talvex_Internal_Model& tim = *tmi().TIM;
  Talvex_Internal_Model_F& f = *tmi().TIM_F;
  tim.Model_Type = 1;
  tim.NumObjNz = 2;
  tim.Obj_Seq = 0;
  // HesDia(k) belongs to column ObjColI(k): 4.0 to column 3 and -1.0 to column 2. The results
  // below are looked up by column, not by position in this list.
  f.ObjColI(1) = 3;
  f.ObjColI(2) = 2;
  f.HesDia(1) = 4.0;
  f.HesDia(2) = -1.0;
  // A storage form that the product could not handle is never reached.
  tmi().TUM->HesType = 5;
  EXPECT_EQ(run(3), 0);
  EXPECT_DOUBLE_EQ(f.Dhes(1), 4.0 * kT[2]);  // column 3
  // Must be set to zero rather than left at 77, since column 1 has no quadratic term.
  EXPECT_DOUBLE_EQ(f.Dhes(2), 0.0);          // column 1: not listed
  // Column 2 has scale 0.5, yet the expected value is (-1) * (-1) = 1: the diagonal is used
  // without further scaling.
  EXPECT_DOUBLE_EQ(f.Dhes(3), -1.0 * kT[1]); // column 2
  EXPECT_TRUE(no_syserr());
}

TEST_F(DelRgra, InternalErrors) {
  struct Case {
    int32_t src_mode;
    int32_t hes_type;
    int number;
  };
  // The first case has a valid storage form, so its error comes from the source alone. The other
  // two have a valid source and fail in the product, with the same number as the direct calls of
  // hes_vect above.
  for (const Case& c : {Case{2, 1, 22987}, Case{4, 5, 95111}, Case{5, 9, 95111}}) {
    SCOPED_TRACE(c.number);
    tmi().Syserr = 0;
    tmi().StopLevel = 0;
    tmi().TIM->Src_Mode = c.src_mode;
    tmi().TUM->HesType = c.hes_type;
    run(3);
    EXPECT_TRUE(syserr(c.number));
  }
}

}  // namespace

namespace sotest {
namespace {

using namespace talvex;

// The three-variable host model of second_order_fixture.h without rows in
// the internal model: internal column j is user variable j, unscaled. The
// stored Hessian holds the Lagrangian at the fixture's default point:
// L = 2 H1 - 1.5 H2 (the third row is linear).
constexpr double kLagr[3][3] = {{-2.0, 6.0, -1.5}, {6.0, -3.0, 0.0},
                                {-1.5, 0.0, 24.0}};
constexpr double kDir[3] = {0.3, -0.2, 0.5};

// The same product can come from the stored Hessian or from the host's second-order callbacks.
// Both describe one Lagrangian at one point, so the tests share the expected product and use the
// host's call counter to see which source was taken.
class DelRgraSources : public ::testing::Test {
 protected:
  DelRgraSources() : rig(Conv::C, 0, true, false, false) {
    Talvex_Model_Info& t = rig.tmi();
    // kLagr holds at this point only. At another point the host's product and the stored values
    // would no longer agree.
    rig.default_point();
    Talvex_Internal_Model& tim = *t.TIM;
    tim.NumRow = 0;
    tim.NumCol = tim.TotCol = 3;
    tim.NumSup = 3;
    tim.Model_Type = 3;
    tim.Src_Mode = 5;
    for (RvecMember v : {tim::Tangent, tim::X1Row, tim::Dhes, tim::Cscl})
      allocate_rvec(t, v, 3);
    allocate_int(t, tim::Rgfr, 3);
    allocate_int(t, tpi::Order2Row, 1);
    allocate_int(t, tpi::Order2Col, 3);
    ident_int(t, t.TPI_F->Order2Col);
    allocate_rvec(t, tum::NewRow, 3);
    allocate_int(t, tum::Vari, 3);
    Talvex_User_Model& tum = *t.TUM;
    tum.HesType = 1;
    tum.NumHess = 5;
    allocate_int(t, tum::HesRow, 5);
    allocate_int(t, tum::HesCol, 5);
    allocate_rvec(t, tum::HesVal, 5);
    allocate_int(t, tum::HesStc, 4);
    // Column 1 has three elements and columns 2 and 3 only their diagonals, because (3,2) is zero.
    // The starts are therefore 1, 4, 5, 6.
    const int rows[5] = {1, 2, 3, 2, 3}, cols[5] = {1, 1, 1, 2, 3};
    const int stc[4] = {1, 4, 5, 6};
    Talvex_User_Model_F& u = *t.TUM_F;
    for (int k = 1; k <= 5; ++k) {
      u.HesRow(k) = rows[k - 1];
      u.HesCol(k) = cols[k - 1];
      u.HesVal(k) = kLagr[rows[k - 1] - 1][cols[k - 1] - 1];
    }
    for (int j = 1; j <= 4; ++j) u.HesStc(j) = stc[j - 1];
    Talvex_Internal_Model_F& f = *t.TIM_F;
    // Unit scales and the identity order make Dhes(i) directly comparable with row i of the dense
    // product.
    for (int j = 1; j <= 3; ++j) {
      f.Tangent(j) = kDir[j - 1];
      f.Cscl(j) = 1.0;
      f.Rgfr(j) = j;
      u.Vari(j) = 1;
    }
  }
  int32_t run() {
    int32_t nodrgr = -1;
    int64_t work = 0;
    delrgra(rig.tmi(), nodrgr, 3, work);
    return nodrgr;
  }
  void expect_lagrangian_product() {
    // The expected values are -2.55, 2.4 and 11.55.
    for (int i = 1; i <= 3; ++i) {
      double want = 0.0;
      for (int j = 1; j <= 3; ++j) want += kLagr[i - 1][j - 1] * kDir[j - 1];
      EXPECT_NEAR(rig.tmi().TIM_F->Dhes(i), want, 1e-12) << i;
    }
  }
  Rig rig;
};

TEST_F(DelRgraSources, StoredHessianAsksTheHostNothing) {
  rig.tmi().TIM->HesVal_OK = 1;
  EXPECT_EQ(run(), 0);
  expect_lagrangian_product();
  EXPECT_EQ(rig.host.second.lagr_calls, 0);
}

TEST_F(DelRgraSources, WithoutStoredValuesOneDirectionalProduct) {
  // The stored values are still in place and correct, but the flag says they must not be used, so
  // the host has to be asked.
  rig.tmi().TIM->HesVal_OK = 0;
  EXPECT_EQ(run(), 0);
  expect_lagrangian_product();
  EXPECT_EQ(rig.host.second.lagr_calls, 1);
}

TEST_F(DelRgraSources, SelfTestPassesWhenBothProductsAgree) {
  rig.tmi().TIM->HesVal_OK = 1;
  rig.tmi().TESTLG = 1;
  EXPECT_EQ(run(), 0);
  expect_lagrangian_product();
  // The self-test needs the host's product for the comparison, so there is one call although
  // stored values are available.
  EXPECT_EQ(rig.host.second.lagr_calls, 1);
  EXPECT_TRUE(rig.doc_has("TESTLG test has been passed"));
  EXPECT_EQ(rig.tmi().StopLevel, 0);
}

TEST_F(DelRgraSources, SelfTestFailureNamesTheElementAndStops) {
  struct Case {
    int32_t phase, status;
  };
  // The rig is shared by both passes, so everything that a failed run may change is set again. The
  // status depends on the phase: 10 in phase 1 and 11 in phase 2.
  for (const Case& c : {Case{1, 10}, Case{2, 11}}) {
    SCOPED_TRACE(c.phase);
    Talvex_Model_Info& t = rig.tmi();
    t.StopLevel = 0;
    t.Opt_Phase = c.phase;
    t.TIM->HesVal_OK = 1;
    t.TESTLG = 1;
    // Row 3 of the stored product becomes 12.05 while the host still gives 11.55. Rows 1 and 2
    // agree, so only one element can be named.
    t.TUM_F->HesVal(5) = 25.0;  // (3,3) is 24
    for (int i = 1; i <= 3; ++i) t.TIM_F->Dhes(i) = 77.0;
    EXPECT_EQ(run(), 1);
    EXPECT_GE(t.StopLevel, 95);
    EXPECT_EQ(t.IntStat, c.status);
    EXPECT_EQ(t.TIM_F->Dhes(1), 77.0);  // no product delivered
    EXPECT_TRUE(rig.doc_has("Comparing 2DLagrVal with 2DDir column by column:"));
    EXPECT_TRUE(rig.doc_has("  ** Error"));
    EXPECT_TRUE(rig.doc_has("return inconsistent results"));
  }
}

}  // namespace
}  // namespace sotest
