// The Hessian of the Lagrangian: its evaluation through the shared test host
// in both conventions and bases, the failure counting, the working storage
// forms, and the reduced diagonal of one nonbasic column on a factorized
// basis.
#include "redhess/hessian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "defpost/defpost.h"
#include "lufactor/lufactor.h"
#include "second_order_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sotest {
namespace {

using namespace talvex;

// The lower triangle of the model's Hessian by columns: (1,1), (2,1),
// (3,1), (2,2), (3,3).
const int kHesRow[5] = {1, 2, 3, 2, 3};
// Entries run column by column without gaps, which lets the starts in HesStc describe each column
// as one contiguous run.
const int kHesCol[5] = {1, 1, 1, 2, 3};

// Allocates HesVal but leaves its values to the caller: the host callback delivers them in the
// ComputeHessian tests, while the fixtures below store them by hand.
void hessian_structure(Talvex_Model_Info& t) {
  Talvex_User_Model& tum = *t.TUM;
  Talvex_User_Model_F& f = *t.TUM_F;
  tum.NumHess = 5;
  tum.HesType = 1;
  allocate_int(t, tum::HesRow, 5);
  allocate_int(t, tum::HesCol, 5);
  allocate_rvec(t, tum::HesVal, 5);
  allocate_int(t, tum::HesStc, 4);
  for (int k = 1; k <= 5; ++k) {
    f.HesRow(k) = kHesRow[k - 1];
    f.HesCol(k) = kHesCol[k - 1];
  }
  // Column j owns entries HesStc(j) to HesStc(j+1)-1, so a fourth start, one past the last entry,
  // is needed to close column 3. The runs are 1..3, 4..4 and 5..5.
  f.HesStc(1) = 1;
  f.HesStc(2) = 4;
  f.HesStc(3) = 5;
  f.HesStc(4) = 6;
}

TEST(ComputeHessian, ValuesOfTheLagrangianInBothConventions) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(std::to_string(static_cast<int>(s.conv)) + " base " +
                 std::to_string(s.base));
    SmallRig rig(s.conv, s.base, false, false, true);
    hessian_structure(rig.tmi());
    // An arbitrary iteration number that has to come back in Hes_Iter after the evaluation.
    rig.tmi().IterCount = 17;
    rig.tmi().LOHESS = 3;
    rig.tmi().LOSQP = 1;
    // Starts at a value other than 0 so that the check below shows compute_hessian writing the
    // flag on success as well.
    int32_t nodrv = -1;
    compute_hessian(rig.tmi(), nodrv);
    ASSERT_EQ(rig.tmi().StopLevel, 0);
    EXPECT_EQ(nodrv, 0);
    EXPECT_TRUE(rig.doc_has("The Unscaled Hessian of the Lagrangian:"));
    EXPECT_TRUE(rig.doc_has("The Hessian of the Lagrangian:"));
    EXPECT_TRUE(rig.doc_has("Hessian computed. Time="));
    const Talvex_User_Model_F& f = *rig.tmi().TUM_F;
    // x = (1.5, -0.5, 2), u = (2, -1.5, 0.7).
    const double want[5] = {2 * 2 * -0.5, 2 * 2 * 1.5, -1.5 * 1.0,
                            -1.5 * 2.0, 2 * 6 * 2.0};
    // The expected values work out to -2, 6, -1.5, -3 and 24, in the order of kHesRow and kHesCol.
    for (int k = 1; k <= 5; ++k) {
      EXPECT_DOUBLE_EQ(f.HesVal(k), want[k - 1]) << k;
      // The host saw its own numbering; the structure is 1-based again.
      EXPECT_EQ(rig.host.second.val_rows[k - 1], kHesRow[k - 1] - 1 + s.base);
      // Column 3 must reach the host as 2 when the base is 0 and as 3 when it is 1.
      EXPECT_EQ(rig.host.second.val_cols[k - 1], kHesCol[k - 1] - 1 + s.base);
      EXPECT_EQ(f.HesRow(k), kHesRow[k - 1]);
      EXPECT_EQ(f.HesCol(k), kHesCol[k - 1]);
    }
    EXPECT_EQ(rig.tmi().TIM->Hes_Iter, 17);
    EXPECT_EQ(rig.tmi().TUM->CbCalls[kStat2DLagrVal], 1);
  }
}

// A missing derivative, a huge value and a NaN count as the same kind of failure. The first one is
// within the limit LFHSOK = 1 and leaves Has_2DLagr on; the second call goes beyond it and turns
// the Hessian off, yet the run is not stopped.
TEST(ComputeHessian, FailuresAreCountedAndSwitchTheHessianOff) {
  struct Case {
    const char* name;
    int nodrv;
    double first;
  } cases[] = {{"NODRV", 1, 0.0}, {"a value of 1e100", 0, 1e100},
               {"a NaN value", 0, std::nan("")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallRig rig(Conv::Fortran, 0, false, false, true);
    hessian_structure(rig.tmi());
    // In the two value cases the host itself reports success, so the nonzero nodrv expected below
    // has to come from compute_hessian's look at the returned values.
    rig.host.second.val_nodrv = c.nodrv;
    rig.host.second.val_first = c.first;
    rig.tmi().LFHSOK = 1;
    // Preset to 1 so that the 0 expected later shows the failed evaluation withdrawing it.
    rig.tmi().TIM->HesVal_OK = 1;
    int32_t nodrv = 0;
    compute_hessian(rig.tmi(), nodrv);
    EXPECT_NE(nodrv, 0);
    EXPECT_EQ(rig.tmi().Cnt_Err_2DLagr, 1);
    EXPECT_EQ(rig.tmi().TIM->HesVal_OK, 0);
    EXPECT_EQ(rig.tmi().Has_2DLagr, 1);
    compute_hessian(rig.tmi(), nodrv);
    EXPECT_EQ(rig.tmi().Has_2DLagr, 0);
    EXPECT_TRUE(rig.doc_has(
        "The Hessian Evaluation routine has failed 1 times."));
    EXPECT_EQ(rig.tmi().StopLevel, 0);
  }
}

// An error code from the callback is fatal, unlike the failures above: StopLevel becomes 98. The
// indices must be 1-based again on this path too, which matters in the settings where the host
// sees another base.
TEST(ComputeHessian, CallbackErrorStopsWithTheStructureRestored) {
  for (const Setting& s : kSettings) {
    SmallRig rig(s.conv, s.base, false, false, true);
    hessian_structure(rig.tmi());
    rig.host.second.val_result = 9;
    int32_t nodrv = 0;
    compute_hessian(rig.tmi(), nodrv);
    EXPECT_EQ(rig.tmi().StopLevel, 98);
    EXPECT_TRUE(rig.doc_has("2DLagrVal routine returned Error="));
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(rig.tmi().TUM_F->HesRow(k), kHesRow[k - 1]);
      EXPECT_EQ(rig.tmi().TUM_F->HesCol(k), kHesCol[k - 1]);
    }
  }
}

class ExtendHessian : public memtest::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    hessian_structure(tmi());
    // Entry k holds 10k, so a value found in a target array tells which entry it came from.
    for (int k = 1; k <= 5; ++k) tmi().TUM_F->HesVal(k) = 10.0 * k;
  }
  // Give the working arrays of a form their sizes (reals, then integers).
  void arrays(std::initializer_list<std::pair<RvecMember, int>> reals,
              std::initializer_list<std::pair<IntMember, int>> ints = {}) {
    for (const auto& [m, n] : reals) allocate_rvec(tmi(), m, n);
    for (const auto& [m, n] : ints) allocate_int(tmi(), m, n);
  }
};

// Type 4 fills the packed triangle of 3*4/2 = 6 elements, type 6 the full matrix of 9, where an
// off-diagonal entry appears twice: (2,1) puts 20 at positions 2 and 4.
TEST_F(ExtendHessian, DenseFormsPackAndMirrorTheLowerTriangle) {
  Talvex_User_Model& tum = *tmi().TUM;
  Talvex_User_Model_F& f = *tmi().TUM_F;
  tum.HesDenFirst = 1;
  tum.HesDenDim = 3;
  arrays({{tum::HesDen, 6}, {tum::HesDen2, 9}});
  // The structure has no entry (3,2), so packed position 5 has no source and must read 0.
  clear_rvec(tmi(), tum.HesDen);
  tum.HesType = 4;
  extend_hessian(tmi());
  // Packed by columns: (1,1) (2,1) (3,1) (2,2) (3,2) (3,3).
  const double packed[6] = {10, 20, 30, 40, 0, 50};
  for (int p = 1; p <= 6; ++p) EXPECT_EQ(f.HesDen(p), packed[p - 1]) << p;
  tum.HesType = 6;
  extend_hessian(tmi());
  const double full[9] = {10, 20, 30, 20, 40, 0, 30, 0, 50};
  for (int p = 1; p <= 9; ++p) EXPECT_EQ(f.HesDen2(p), full[p - 1]) << p;
}

// Each target element is fetched through its map, HesValRD(k) = HesVal(HesMapD(k)) and likewise
// for HesValRO. Types 1 to 3 pass without an error, whereas type 5 raises internal error 95112.
TEST_F(ExtendHessian, UnpresolvedFormFollowsItsMapsAndOtherFormsAreErrors) {
  Talvex_User_Model& tum = *tmi().TUM;
  Talvex_User_Model_F& f = *tmi().TUM_F;
  tum.NumHesD = 3;
  tum.NumHesO = 2;
  arrays({{tum::HesValRD, 3}, {tum::HesValRO, 2}},
         {{tum::HesMapD, 3}, {tum::HesMapO, 2}});
  // The off-diagonal map names entry 3 before entry 2, so a copy in storage order would give 20,
  // 30 instead of the expected 30, 20.
  const int map_d[3] = {1, 4, 5}, map_o[2] = {3, 2};
  for (int k = 1; k <= 3; ++k) f.HesMapD(k) = map_d[k - 1];
  for (int k = 1; k <= 2; ++k) f.HesMapO(k) = map_o[k - 1];
  tum.HesType = 7;
  extend_hessian(tmi());
  EXPECT_EQ(f.HesValRD(1), 10);
  EXPECT_EQ(f.HesValRD(2), 40);
  EXPECT_EQ(f.HesValRD(3), 50);
  EXPECT_EQ(f.HesValRO(1), 30);
  EXPECT_EQ(f.HesValRO(2), 20);
  for (int type : {1, 2, 3}) {
    tum.HesType = type;
    extend_hessian(tmi());
    EXPECT_EQ(tmi().StopLevel, 0);
  }
  tum.HesType = 5;
  extend_hessian(tmi());
  EXPECT_TRUE(syserr(95112));
}

// Three structural columns over two rows; column 1 is basic in row 1 and the
// slack of row 2 in row 2. Column 2 holds 2 in row 1 and 1 in row 2.
class RhesDiag : public lutest::LuFixture {
 protected:
  // Factorizes the basis and sets up the work space for rhes_diag. The model type decides where
  // the tests expect the curvature to come from: 2 the user Hessian values, 1 the objective
  // diagonal HesDia, 3 the Def/Post Hessian.
  void make(int32_t model_type) {
    lutest::BasisModel b;
    b.m = 2;
    b.columns = {{{1, 4.0}, {2, 1.0}}, {{1, 2.0}, {2, 1.0}}, {{2, 3.0}}};
    b.basic_columns = {1};
    b.basic_slacks = {2};
    build(b);
    Talvex_Model_Info& t = tmi();
    lufactor(t);
    ASSERT_EQ(t.StopLevel, 0);
    build_column_copy();
    Talvex_Internal_Model& tim = *t.TIM;
    tim.Model_Type = model_type;
    // Spans slacks as well as structurals, because the slacks are numbered after the three
    // structural columns: 4 for row 1 and 5 for row 2.
    allocate_rvec(t, tim::X1Row, tim.TotCol);
    allocate_rvec(t, tim::Work2, tim.NumRow);
    allocate_rvec(t, tim::Cscl, tim.TotCol);
    clear_rvec(t, tim.X1Row);
    clear_rvec(t, tim.Work2);
    // With unit column scales the results worked out by hand from the user Hessian need no scale
    // factors.
    define_rvec(t, tim.Cscl, 1.0);
    allocate_rvec(t, tum::Delx, 3);
    clear_rvec(t, t.TUM->Delx);
    allocate_int(t, tum::HelpI, 8);
    hessian_structure(t);
    // H = [[h11 h21 h31], [h21 h22 0], [h31 0 h33]].
    const double h[5] = {3.0, -1.0, 0.5, 2.0, 7.0};
    for (int k = 1; k <= 5; ++k) t.TUM_F->HesVal(k) = h[k - 1];
  }
  // The work vectors start at zero in make and must be zero again after each rhes_diag call, since
  // the tests call it repeatedly without clearing them in between.
  void expect_clean() {
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    for (int j = 1; j <= tmi().TIM->TotCol; ++j) ASSERT_EQ(f.X1Row(j), 0.0);
    for (int i = 1; i <= tmi().TIM->NumRow; ++i) {
      ASSERT_EQ(f.Work2(i), 0.0);
      ASSERT_EQ(f.HelpI(i), 0);
    }
    for (int v = 1; v <= 3; ++v) ASSERT_EQ(tmi().TUM_F->Delx(v), 0.0);
  }
};

TEST_F(RhesDiag, CurvatureOfTheNullSpaceDirection) {
  // Moving column 2 moves column 1 by 2/4 (row 2's slack carries no
  // curvature): z = (0.5, -1, 0), z'Hz = 0.25*3 + 2*0.5*(-1)*(-1) + 2 = 3.75.
  // The slack of row 1 moves column 1 by 1/4: z = (0.25, 0, 0), 0.1875.
  // Column 3 meets only row 2: z = (0, 0, -1), 7.
  struct Case {
    int32_t column;
    double qdiag, want;
  } cases[] = {{2, 0.0, 3.75}, {4, 0.0, 0.1875}, {3, 0.0, 7.0},
               {2, 0.5, 3.75 + 0.5 * 1.25}, {5, 0.5, 0.0}};
  make(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // QDiag contributes QDiag * z'z over the structural part: for column 2, z'z = 0.25 + 1 = 1.25,
    // giving 3.75 + 0.625 = 4.375. Column 5, the basic slack of row 2, has no structural part, so
    // its result stays 0 even with QDiag = 0.5.
    tmi().TIM->QDiag = c.qdiag;
    int64_t work = 0;
    EXPECT_NEAR(rhes_diag(tmi(), c.column, true, work), c.want, 1e-14);
    expect_clean();
  }
}

// The user Hessian stored by make must be ignored here: it would give 3.75 for column 2, where
// HesDia gives 1.
TEST_F(RhesDiag, LinearFeasibilityModelUsesTheObjectiveCurvature) {
  make(1);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& tim = *t.TIM;
  allocate_rvec(t, tim::HesDia, 2);
  allocate_int(t, tim::ObjColI, 2);
  tim.NumObjNz = 2;
  // With Obj_Seq = 0, HesDia(k) belongs to column ObjColI(k), so the 9 applies to column 3. For z
  // = (1, 2, 3) that is 4 + 81 = 85.
  tim.Obj_Seq = 0;
  t.TIM_F->ObjColI(1) = 1;
  t.TIM_F->ObjColI(2) = 3;
  t.TIM_F->HesDia(1) = 4.0;
  t.TIM_F->HesDia(2) = 9.0;
  // Adding it would turn the expected 1 into 1 + 5 * 1.25 = 7.25.
  tim.QDiag = 5.0;  // not added for this model
  int64_t work = 0;
  // z = (0.5, -1, 0): 4 * 0.25.
  EXPECT_NEAR(rhes_diag(t, 2, false, work), 1.0, 1e-15);
  expect_clean();
  RView z;
  double v[3] = {1.0, 2.0, 3.0};
  z.set(v, 3);
  EXPECT_EQ(linfeascurve(tim, *t.TIM_F, z), 4.0 + 9.0 * 9.0);
  // Now HesDia(k) belongs to column k whatever ObjColI says: the 9 moves to column 2 and the sum
  // is 4 + 36 = 40.
  tim.Obj_Seq = 1;
  EXPECT_EQ(linfeascurve(tim, *t.TIM_F, z), 4.0 + 9.0 * 4.0);
  tim.NumObjNz = 0;
  EXPECT_EQ(linfeascurve(tim, *t.TIM_F, z), 0.0);
}

// Through the Def/Post Hessian (every column internal, no definitions) the
// diagonal is the user Hessian's, also when a Hessian product has left
// DPRWork full before a series of calls.
TEST_F(RhesDiag, DefPostHessianGivesTheSameDiagonalAfterAHessianProduct) {
  make(3);
  Talvex_Model_Info& t = tmi();
  // H: h21 = -1 and h33 = 7 only (the sparse kind: one diagonal entry).
  Talvex_User_Model_F& f = *t.TUM_F;
  t.TUM->NumHess = 2;
  f.HesRow(1) = 2;
  f.HesCol(1) = 1;
  f.HesVal(1) = -1.0;
  f.HesRow(2) = 3;
  f.HesCol(2) = 3;
  f.HesVal(2) = 7.0;
  // The starts are 1, 2, 2, 3: column 2 is empty because its start equals that of column 3.
  for (int j = 1; j <= 4; ++j) f.HesStc(j) = j == 1 ? 1 : j == 4 ? 3 : 2;
  allocate_int(t, tpi::Col2Order, 3);
  ident_int(t, t.TPI_F->Col2Order);
  t.TPI->LastFulRow = 2;
  t.TPI->LastFulCol = 3;
  t.Has_2DLagr = 1;
  dp_create(t);
  ASSERT_EQ(t.TDP->DPActive, 1);
  // Moving column 2: z = (0.5, -1, 0), z'Hz = 2 * 0.5 * (-1) * (-1) = 1;
  // column 3 meets only row 2: z = (0, 0, -1), 7.
  int64_t work = 0;
  // These two calls run before dp2_initialize; the cases further down must give the same diagonals
  // with UseDefP2 set.
  EXPECT_NEAR(rhes_diag(t, 2, false, work), 1.0, 1e-15);
  EXPECT_NEAR(rhes_diag(t, 3, true, work), 7.0, 1e-15);
  dp2_initialize(t);
  ASSERT_EQ(t.TDP->UseDefP2, 1);
  ASSERT_EQ(t.TDP->DPHes2Type, 1);
  RView w = t.TDP_F->DPRWork;
  // Stands for what a Hessian product leaves behind. The first case passes clean = false, so that
  // call must clear DPRWork itself; the later ones pass true and rely on the previous call having
  // left it zero.
  for (int k = 1; k <= w.size(); ++k) w(k) = 10.0;
  const struct {
    int32_t column;
    bool clean;
    double want;
  } cases[] = {{2, false, 1.0}, {3, true, 7.0}, {2, true, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_NEAR(rhes_diag(t, c.column, c.clean, work), c.want, 1e-15);
    expect_clean();
    for (int k = 1; k <= w.size(); ++k) EXPECT_EQ(w(k), 0.0) << k;
  }
  EXPECT_EQ(t.StopLevel, 0);
}

}  // namespace
}  // namespace sotest
