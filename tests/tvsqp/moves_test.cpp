// The moves of the SQP iterations: the step along the tangent (every column
// and every list position, one thread against several), the basis change
// that carries the model's reduced gradient to the new basis (bound hit and
// pivot improvement, a known pivot row, the listed positions, the effect on
// the conjugate-gradient methods, failures), and the growth and shrinking
// of the superbasic set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../superbasis/sb_fixture.h"
#include "../utilities/mem_fixture.h"
#include "inversion/inversion.h"
#include "moves_fixture.h"
#include "tvsqp/sqp_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

// ---- makestep

class SqpMakeStep : public memtest::RootFixture {
 protected:
  // n structural columns over m rows; the list positions 1..n.
  void make(int32_t n, int32_t m, int32_t threads) {
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    tim.NumCol = n;
    tim.NumRow = m;
    tim.TotCol = n + m;
    t.ThreadS = threads;
    for (RvecMember v : {tim::XSol, tim::Delx, tim::Tangent})
      allocate_rvec(t, v, n + m);
    for (RvecMember v : {tim::Rgra, tim::Dhes}) allocate_rvec(t, v, n);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= n + m; ++j) {
      f.XSol(j) = 0.001 * j;
      f.Delx(j) = -0.5 + 1e-6 * j;
      f.Tangent(j) = std::sin(0.37 * j);
    }
    for (int32_t k = 1; k <= n; ++k) {
      f.Rgra(k) = std::cos(0.11 * k);
      f.Dhes(k) = 1.0 + 0.25 * k;
    }
  }
  std::vector<double> take(const RView& v) {
    return std::vector<double>(v.at(1), v.at(1) + v.n);
  }
};

// Every column moves, basic ones included, and every list position of the
// reduced gradient follows the model, superbasic or not.
TEST_F(SqpMakeStep, MovesEveryColumnAndEveryListPosition) {
  make(5, 3, 1);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model_F& f = *t.TIM_F;
  t.TIM->NumSup = 2;
  t.TIM->Cnt_MaxStep = 4;
  const std::vector<double> x = take(f.XSol), dx = take(f.Delx),
                            tg = take(f.Tangent), rg = take(f.Rgra),
                            dh = take(f.Dhes);
  SqpCall call(t);
  call.Theta = 0.75;
  call.makestep();
  EXPECT_TRUE(call.Moved);
  EXPECT_EQ(t.TIM->Cnt_MaxStep, 0);
  for (int32_t j = 1; j <= 8; ++j) {
    EXPECT_EQ(f.XSol(j), x[j - 1] + 0.75 * tg[j - 1]) << j;
    EXPECT_EQ(f.Delx(j), dx[j - 1] + 0.75 * tg[j - 1]) << j;
  }
  for (int32_t k = 1; k <= 5; ++k)
    EXPECT_EQ(f.Rgra(k), rg[k - 1] + 0.75 * dh[k - 1]) << k;
}

// Above 2 x 32768 columns the loop splits into contiguous blocks; the
// result is bit-identical to one thread's, with no column skipped or moved
// twice, and the split is reported.
TEST_F(SqpMakeStep, ThreadedBlocksGiveTheSingleThreadResult) {
  const int32_t n = 2 * 32768 + 3, m = 4;  // TotCol mod 2 = 1: uneven blocks
  make(n, m, 1);
  SqpCall one(tmi());
  one.Theta = -1.25;
  one.makestep();
  const std::vector<double> x1 = take(tmi().TIM_F->XSol),
                            d1 = take(tmi().TIM_F->Delx),
                            r1 = take(tmi().TIM_F->Rgra);
  TearDown();
  lines_.all.clear();
  SetUp();
  make(n, m, 3);
  tmi().WRTPAR = 1;
  SqpCall many(tmi());
  many.Theta = -1.25;
  many.makestep();
  EXPECT_TRUE(x1 == take(tmi().TIM_F->XSol));
  EXPECT_TRUE(d1 == take(tmi().TIM_F->Delx));
  EXPECT_TRUE(r1 == take(tmi().TIM_F->Rgra));
  bool reported = false;
  for (const std::string& l : lines())
    reported = reported || (l.find("Tvsqp_MakeStep") != std::string::npos &&
                            l.find("2 threads") != std::string::npos);
  EXPECT_TRUE(reported);
}

// ---- dobasischange

class SqpBasisChange : public movestest::SlackMoves {
 protected:
  void fresh() {
    TearDown();
    lines_.all.clear();
    SetUp();
  }
  // The slack of row 1 reaches its bound along Dir = (1, 1, 1); the
  // gradients g_ (true) and g2_ (model) in place.
  void bound_hit(SqpCall& call) {
    gradients(g_, g2_);
    direction({1.0, 1.0, 1.0});
    tmi().TIM->Critical_Column = 6;
    call.BasisChange = true;
    call.dobasischange();
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    ASSERT_EQ(call.Failure, 0);
  }
  // Rgra holds the reduced gradient of g2 and Rgld that of g in the
  // present basis, at the positions `at` (all when empty).
  void expect_gradients(const std::vector<double>& g,
                        const std::vector<double>& g2,
                        std::vector<int32_t> at = {}) {
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    const std::vector<double> want2 = reference(g2), want = reference(g);
    if (at.empty())
      for (int32_t k = 1; k <= tmi().TIM->NumCol; ++k) at.push_back(k);
    for (int32_t k : at) {
      EXPECT_NEAR(f.Rgra(k), want2[k - 1], 1e-12) << k;
      EXPECT_NEAR(f.Rgld(k), want[k - 1], 1e-12) << k;
    }
  }
  const std::vector<double> g_ = {1.0, -2.0, 0.5, 3.0, -1.0};
  const std::vector<double> g2_ = {-0.5, 1.5, 2.0, -1.0, 0.25};
};

// A basic slack reaches its bound: the choice brings in the superbasic
// with the largest pivot (column 1), the leaving slack takes its list
// position, Rgld becomes the true reduced gradient and Rgra the model's,
// both exactly those of the new basis. Whether the inversion leaves the
// pivot row (in the SQP mode) or the change computes it in the new basis,
// the result is the same. The storage exchanged for the inversion is back
// under its own name.
TEST_F(SqpBasisChange, BoundHitCarriesTheModelGradientToTheNewBasis) {
  for (int8_t in_sqp : {1, 0}) {
    SCOPED_TRACE(in_sqp);
    fresh();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    m.In_SQP = in_sqp;
    const double* rgra_data = m.Rgra.Data;
    const double* rgld_data = m.Rgld.Data;
    SqpCall call(t);
    bound_hit(call);
    const Talvex_Internal_Model_F& f = *t.TIM_F;
    EXPECT_EQ(m.InvertMode, kUpdInSBSp);
    EXPECT_EQ(f.Basc(1), 2);
    EXPECT_NE(f.Basc(6), 2);
    EXPECT_EQ(m.CritIndx_Super, 1);
    EXPECT_EQ(f.Rgfr(1), 6);
    EXPECT_EQ(m.Rgra.Data, rgra_data);
    EXPECT_EQ(f.Rgra.base, rgra_data);
    EXPECT_EQ(m.Rgld.Data, rgld_data);
    EXPECT_EQ(f.Rgld.base, rgld_data);
    expect_gradients(g_, g2_);
    const std::vector<double> want = reference(g_);
    double s2 = 0.0, mx = 0.0;
    for (int32_t k = 1; k <= kSupers; ++k) {
      s2 += want[k - 1] * want[k - 1];
      mx = std::max(mx, std::fabs(want[k - 1]));
    }
    EXPECT_NEAR(call.Nnorm0, s2, 1e-12);
    EXPECT_NEAR(call.Rmax, mx, 1e-12);
    EXPECT_EQ(m.Cnt_SQP_Basch, 1);
    EXPECT_EQ(call.Iter_LastChange, 7);
    EXPECT_TRUE(call.DropSuperbasic);
    EXPECT_FALSE(call.Use_Steep);
    EXPECT_EQ(m.Incoming_Column, 0);
    EXPECT_EQ(m.Critical_Column, 6);
    EXPECT_EQ(m.Rgin_Defined, 0);
    EXPECT_EQ(m.Cnt_X1Row, 0);
    EXPECT_EQ(m.Uin_Defined, 0);
  }
}

// With the touched positions listed (Rgin_Defined), the known pivot row is
// applied to them only: column 4 (pivot element 0.5) is left out of the
// list and keeps its value.
TEST_F(SqpBasisChange, ListedPositionsAloneChange) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  gradients(g_, g2_);
  const double model4 = t.TIM_F->Rgra(4), true4 = t.TIM_F->Rgld(4);
  for (int32_t k = 1; k <= 3; ++k) t.TIM_F->Rgin(k) = k;
  m.Cnt_Rgin = 3;
  m.Rgin_Defined = 1;
  SqpCall call(t);
  bound_hit(call);
  expect_gradients(g_, g2_, {1, 2, 3, 5});
  EXPECT_EQ(t.TIM_F->Rgra(4), model4);
  EXPECT_EQ(t.TIM_F->Rgld(4), true4);
  EXPECT_NE(reference(g2_)[3], model4);
  EXPECT_EQ(m.Rgin_Defined, 0);
}

// The conjugate-gradient methods: the superbasics whose pivot-row element
// is not negligible (the leaving slack at position 1 and column 2, not
// column 3) shrink BasisReduction by 2 of 3; only the scaled method resets
// their Hdia to the average. The estimate method (its factor diagonal, so
// the update confirms the change without projecting) touches neither. In
// each the leaving slack is to be dropped.
TEST_F(SqpBasisChange, ConjugateGradientMethodsCountTheTouchedSuperbasics) {
  struct Case {
    int32_t mtd;
    double reduction;
    std::vector<double> hdia;
  };
  const Case cases[] = {
      {3, 0.6 / 3.0, {11.0, 12.0, 13.0}},
      {4, 0.6 / 3.0, {0.5, 0.5, 13.0}},
      {2, 0.6, {11.0, 12.0, 13.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtd);
    fresh();
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    m.SQP_Mtd = c.mtd;
    m.BasisReduction = 0.6;
    m.HesIsDiag = 1;
    m.Lim_SuperInt = 1000;
    SqpCall call(t);
    bound_hit(call);
    EXPECT_DOUBLE_EQ(m.BasisReduction, c.reduction);
    for (int32_t k = 1; k <= kSupers; ++k)
      EXPECT_EQ(t.TIM_F->Hdia(k), c.hdia[k - 1]) << k;
    EXPECT_TRUE(call.DropSuperbasic);
    EXPECT_FALSE(call.Use_Steep);
    EXPECT_EQ(m.SQP_Mtd, c.mtd);
  }
}

// A pivot improvement starts from the basic structural column of the
// largest tangent element. The model: column 1 basic in row 1, column 4
// basic in row 3, the slack of row 2 basic; superbasics 2 and 3. Column 1's
// row holds column 2 (pivot 3): they change places, no superbasic is
// dropped and the CG methods restart from steepest descent. Column 4's row
// holds no superbasic element (a numerical problem), and a superbasic
// start has no basic column to leave: both skip the change.
TEST_F(SqpBasisChange, PivotImprovementFromTheLargestTangent) {
  struct Case {
    const char* name;
    int32_t start;  // Tang_AbsMaxCol
    bool changed;
  };
  const Case cases[] = {
      {"basic column 1", 1, true},
      {"basic column 4", 4, false},
      {"superbasic column 3", 3, false},
  };
  const std::vector<double> g = {1.0, -2.0, 0.5, 3.0};
  const std::vector<double> g2 = {-0.5, 1.5, 2.0, -1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lutest::BasisModel b;
    b.m = 3;
    b.columns = {{{1, 1.0}}, {{1, 3.0}, {2, 1.0}}, {{2, 1.0}}, {{3, 2.0}}};
    b.basic_columns = {1, 4};
    b.basic_slacks = {2};
    rebuild(b, {2, 3});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    gradients(g, g2);
    direction({1.0, 1.0});
    const std::vector<double> before = take(t.TIM_F->Rgra, 4);
    m.LargeTangent = 1;
    m.Tang_AbsMaxCol = c.start;
    m.InvertMode = kInvSkip;
    SqpCall call(t);
    call.BasisChange = false;
    call.dobasischange();
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_EQ(call.Failure, 0);
    const Talvex_Internal_Model_F& f = *t.TIM_F;
    EXPECT_FALSE(call.DropSuperbasic);
    if (c.changed) {
      EXPECT_EQ(m.InvertMode, kUpdInOK);
      EXPECT_EQ(m.Cnt_SQP_Basch, 1);
      EXPECT_EQ(f.Basc(2), 2);
      EXPECT_NE(f.Basc(1), 2);
      EXPECT_EQ(f.Rgfr(1), 1);
      expect_gradients(g, g2);
      EXPECT_TRUE(call.Use_Steep);
    } else {
      EXPECT_EQ(m.InvertMode, kInvSkip);
      EXPECT_EQ(m.Cnt_SQP_Basch, 0);
      EXPECT_EQ(f.Basc(c.start == 4 ? 4 : 1), 2);
      EXPECT_EQ(take(f.Rgra, 4), before);
      EXPECT_FALSE(call.Use_Steep);
    }
  }
}

// A bound hit whose tangent does not match the pivot row is refused by the
// inversion's ratio test: no change, and the call fails.
TEST_F(SqpBasisChange, NoChangeFailsTheCall) {
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  gradients(g_, g2_);
  direction({1.0, 1.0, 1.0});
  t.TIM_F->Tangent(6) = 100.0;
  m.Critical_Column = 6;
  SqpCall call(t);
  call.BasisChange = true;
  call.dobasischange();
  EXPECT_EQ(t.StopLevel, 0) << dump();
  EXPECT_NE(m.Cnt_BasChng, 1);
  EXPECT_EQ(call.Failure, 1);
  EXPECT_FALSE(call.DropSuperbasic);
}

TEST_F(SqpBasisChange, DropWithoutAPositionIsAnInternalError) {
  Talvex_Model_Info& t = tmi();
  t.TIM->NumSup = kSupers;
  t.TIM->CritIndx_Super = 0;
  SqpCall call(t);
  call.drop_superbasic(false);
  EXPECT_TRUE(syserr(77889));
  bool text = false;
  for (const std::string& l : lines())
    text = text || l.find("CritIndx_Super=") != std::string::npos;
  EXPECT_TRUE(text);
  EXPECT_EQ(t.TIM->NumSup, kSupers);
}

// ---- addsuperbasics and drop_superbasic

// Superbasics 1 and 2 (|Rgra| 0.2); nonbasic 7 (|Rgra| 0.3) can join.
struct SqpSb : sbtest::SbModel {
  SqpSb() : SbModel(2, 8) {
    using namespace talvex;
    t().RTSFC1 = 0.1;
    m().Stol_Opt = 1e-3;
    m().Utol_OptFea = 1e-3;
    m().Object_Size = 1.0;
    m().NumSup = 2;
    for (int k = 1; k <= 8; ++k) {
      f().Rgra(k) = 0.0;
      f().Rgld(k) = 0.0;
      f().Hdia(k) = 10.0 + k;
    }
    f().Rgra(1) = f().Rgra(2) = -0.2;
    f().Rgra(7) = 0.3;
    m().MaxRgra = 0.2;
    m().MaxRgra_Old = 0.2;
    m().Rgra_Lim = 0.2;
    t().Phase_SB_Reset = 2;
    m().In_SQP = 1;
    m().Src_Mode = 5;
    m().Hdia_Avrg = 0.5;
  }
};

// Before any move nothing is looked at.
TEST(SqpAddSuperbasics, NothingBeforeAMove) {
  SqpSb s;
  s.m().MaxRgra = 123.0;
  SqpCall call(s.t());
  call.Waiting = true;
  call.addsuperbasics();
  EXPECT_EQ(s.m().NumSup, 2);
  EXPECT_EQ(s.m().MaxRgra, 123.0);
  EXPECT_TRUE(call.Waiting);
  EXPECT_FALSE(call.AddedSup);
}

// After a wait of the norm test the selection resets its level and column
// 7 joins; the CG methods restart from steepest descent, the scaled one
// with the average Hdia for the new position. Without the wait the level
// stays (0.2 is not above MaxRgra) and nothing joins.
TEST(SqpAddSuperbasics, AfterAWaitTheSelectionResetsItsLevel) {
  struct Case {
    bool waiting;
    int32_t mtd;
    int32_t numsup;
  };
  const Case cases[] = {{true, 3, 3}, {true, 4, 3}, {true, 2, 3}, {false, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.waiting << " " << c.mtd);
    SqpSb s;
    s.m().SQP_Mtd = c.mtd;
    SqpCall call(s.t());
    call.Moved = true;
    call.Waiting = c.waiting;
    call.NumAdd = 1;
    call.NumSupMax = 2;
    call.addsuperbasics();
    EXPECT_EQ(s.t().StopLevel, 0);
    EXPECT_FALSE(call.Waiting);
    EXPECT_EQ(s.m().NumSup, c.numsup);
    const bool added = c.numsup > 2;
    EXPECT_EQ(call.AddedSup, added);
    EXPECT_EQ(call.NumAdd, added ? 2 : 1);
    EXPECT_EQ(call.NumSupMax, c.numsup);
    EXPECT_EQ(call.Use_Steep, added && c.mtd != 2);
    if (added) {
      EXPECT_EQ(s.f().Rgfr(3), 7);
      EXPECT_EQ(s.f().Hdia(3), c.mtd == 4 ? 0.5 : 13.0);
    }
    EXPECT_EQ(s.f().Hdia(1), 11.0);
  }
}

// The superbasic at CritIndx_Super leaves the set: the last one takes its
// place in every superbasic vector, its tangent is cleared, and it goes
// into the drop list unless kept.
TEST(SqpDropSuperbasic, LeavesTheSetAndTheDropListUnlessKept) {
  struct Case {
    bool keep;
    int32_t mtd;
  };
  for (const Case& c : {Case{false, 3}, Case{true, 3}, Case{false, 4},
                        Case{false, 2}}) {
    SCOPED_TRACE(testing::Message() << c.keep << " " << c.mtd);
    SqpSb s;
    talvex::Talvex_Model_Info& t = s.t();
    allocate_rvec(t, tim::Tangent, s.m().TotCol);
    for (int j = 1; j <= s.m().TotCol; ++j) s.f().Tangent(j) = 1.0;
    s.m().SQP_Mtd = c.mtd;
    s.m().NumSup = 3;
    s.m().ESize_Rhes = 0;
    for (int k = 1; k <= 3; ++k) {
      s.f().Rgra(k) = -0.25 * k;
      s.f().Rgld(k) = 0.5 * k;
      s.f().Dir(k) = 1.0 * k;
      s.f().Dhes(k) = 2.0 * k;
    }
    s.m().CritIndx_Super = 1;
    s.m().Cnt_SQP_Iter = 4;
    s.m().Same_Subspace = 1;
    SqpCall call(t);
    call.drop_superbasic(c.keep);
    ASSERT_EQ(t.StopLevel, 0);
    EXPECT_EQ(s.m().NumSup, 2);
    EXPECT_EQ(s.superbasics(), (std::vector<int>{3, 2}));
    EXPECT_EQ(s.f().Rgfr(3), 1);
    EXPECT_EQ(s.f().Rgra(1), -0.75);
    EXPECT_EQ(s.f().Rgld(1), 1.5);
    EXPECT_EQ(s.f().Dir(1), 3.0);
    EXPECT_EQ(s.f().Dhes(1), 6.0);
    EXPECT_EQ(s.f().Hdia(1), c.mtd == 4 ? 13.0 : 11.0);
    EXPECT_EQ(s.f().Tangent(1), 0.0);
    EXPECT_EQ(s.f().Tangent(2), 1.0);
    EXPECT_EQ(s.f().DropVar(1) != 0, !c.keep);
    EXPECT_EQ(s.m().Same_Subspace, 0);
    EXPECT_EQ(call.Use_Steep, c.mtd != 2);
    EXPECT_EQ(call.Iter_LastChange, 4);
  }
}

}  // namespace
