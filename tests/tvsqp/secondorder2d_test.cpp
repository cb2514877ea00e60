// The second-order set-up of an SQP call: the method chosen by the work
// model, the extension of the reduced-Hessian estimate with the exact
// diagonal, and the scaled steepest-descent direction with its statistics.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "redhess/hessian.h"
#include "sqp_fixture.h"
#include "tvsqp/sqp_state.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sqptest {
namespace {

using namespace talvex;

const std::vector<double> kDiag = {4.0, 0.25, 9.0};

// The inputs of the work model and the method it must choose.
struct Choice {
  const char* name;
  int32_t mtd;          // SQP_Mtd at entry
  int32_t lim_super;    // Lim_SuperInt (NumSup is 3)
  int32_t iter_last;    // Cnt_SQP_IterLast
  double speedup;       // Hdia_Speedup
  bool last_bad;        // the previous call ended on negative curvature
  double reduction;     // OldBasisReduction
  double cost_hdia;     // AvrgCostHdia (measured)
  double cost_delrgra;  // AvrgCostDelRgra (measured)
  int32_t used;         // Cnt_UsedHdia at entry
  int32_t has_old;      // HasOldHdia at entry
  double log_std;       // Relative_Log_Std at entry
  int32_t second;       // SecondOrderOK
  // expected
  int32_t want_mtd, want_new_dir, want_used;
  bool hdia_computed;
};

const Choice kChoices[] = {
    // CG stays: nothing to save without earlier iterations
    {"first call", 3, 2, 0, 4.0, false, 1.0, 1.0, 100.0, 0, 0, 0, 1, 3, 0, 0,
     false},
    // a spread of one decade saves nothing; below one it costs
    {"speedup one", 3, 2, 10, 1.0, false, 1.0, 1.0, 100.0, 0, 0, 0, 1, 3, 0, 0,
     false},
    {"speedup below one", 3, 2, 10, 0.5, false, 1.0, 1.0, 100.0, 0, 0, 0, 1, 3,
     0, 0, false},
    // a flat diagonal: CG, with or without earlier iterations
    {"flat with iterations", 3, 2, 10, 0.0, false, 1.0, 1.0, 100.0, 0, 0, 0, 1,
     3, 0, 0, false},
    {"flat without iterations", 3, 2, 0, 0.0, false, 1.0, 1.0, 100.0, 0, 0, 0,
     1, 3, 0, 0, false},
    // the saving is worth the diagonal
    {"scaling pays", 3, 2, 100, 4.0, false, 1.0, 1.0, 100.0, 0, 0, 0, 1, 4, 1,
     0, true},
    {"previous call bad", 3, 2, 100, 4.0, true, 1.0, 1.0, 100.0, 0, 0, 0, 1, 3,
     0, 0, false},
    {"poor basis reduction", 3, 2, 100, 4.0, false, 1e-6, 1.0, 100.0, 0, 0, 0,
     1, 3, 0, 0, false},
    {"no second derivatives", 4, 2, 100, 4.0, false, 1.0, 1.0, 100.0, 0, 0, 0,
     0, 3, 0, 0, false},
    // reuse test of method 4: keep, or renew when worth it
    {"reuse keeps", 4, 2, 10, 4.0, false, 1.0, 1.0, 1.0, 0, 0, 0, 1, 4, 0, 1,
     false},
    {"reuse renews", 4, 2, 100, 4.0, false, 1.0, 1.0, 100.0, 2, 1, 0.5, 1, 4, 1,
     0, true},
    {"reuse renews an unknown spread", 4, 2, 10, 4.0, false, 1.0, 1e9, 1.0, 1,
     1, -1.0, 1, 4, 1, 0, true},
    // reuse skipped: full comparison, back to CG from steepest descent
    {"reduction at 0.75", 4, 2, 1, 1.0, false, 0.75, 1.0, 1.0, 0, 0, 0, 1, 3, 1,
     0, false},
    {"reuse count at LFHDIA", 4, 2, 100, 4.0, false, 1.0, 1.0, 100.0, 5, 1, 0.0,
     1, 4, 1, 0, true},
    // NumSup = Lim_SuperInt restarts the estimate (method 2)
    {"estimate at the limit", 3, 3, 0, 4.0, false, 1.0, 1.0, 100.0, 0, 0, 0, 1,
     2, 1, 0, false},
};

class SecondOrder : public SqpBasis {};
class WorkModel : public SqpBasis,
                  public ::testing::WithParamInterface<Choice> {};

TEST_P(WorkModel, ChoosesTheMethod) {
  const Choice& c = GetParam();
  {
    make_model(kDiag, 3);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    m.SQP_Mtd = c.mtd;
    m.Lim_SuperInt = c.lim_super;
    m.Cnt_SQP_IterLast = c.iter_last;
    m.Hdia_Speedup = c.speedup;
    m.HasCostHdia = 1;
    m.AvrgCostHdia = c.cost_hdia;
    m.HasCostDelRgra = 1;
    m.AvrgCostDelRgra = c.cost_delrgra;
    m.Cnt_UsedHdia = c.used;
    m.HasOldHdia = c.has_old;
    m.HdiaDefined = c.mtd == 4;
    m.Relative_Log_Std = c.log_std;
    m.SecondOrderOK = c.second;
    for (int32_t k = 1; k <= 3; ++k) t.TIM_F->Hdia(k) = 2.0;
    SqpCall call(t);
    call.OldBasisReduction = c.reduction;
    call.LastSQPBad = c.last_bad;
    call.initialize_2d();
    ASSERT_EQ(t.StopLevel, 0);
    EXPECT_EQ(m.SQP_Mtd, c.want_mtd);
    EXPECT_EQ(call.NewDir, c.want_new_dir);
    EXPECT_EQ(call.ToSLP, 0);
    EXPECT_TRUE(call.Init2D);
    if (c.want_mtd != 2) {
      EXPECT_EQ(m.Cnt_UsedHdia, c.want_used);
    }
    const RView dir = t.TIM_F->Dir, rgra = t.TIM_F->Rgra;
    for (int32_t k = 1; k <= 3; ++k) {
      double want = 0.125 * k;  // unchanged
      if (c.hdia_computed) {
        EXPECT_DOUBLE_EQ(t.TIM_F->Hdia(k), kDiag[k - 1]);
        want = -rgra(k) / kDiag[k - 1];
      } else if (c.want_mtd == 3 && c.mtd == 4 && c.want_new_dir == 1) {
        want = -rgra(k);
      } else if (c.want_mtd == 2) {
        want = -rgra(k) / kDiag[k - 1];  // Newton with R'R = diag
      }
      EXPECT_NEAR(dir(k), want, 1e-14) << k;
    }
    if (c.want_mtd == 3 && c.second != 0) {
      EXPECT_EQ(m.HdiaDefined, 0);
    }
    if (c.hdia_computed) {
      EXPECT_EQ(m.HdiaDefined, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkModel, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<Choice>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return name;
                         });

// The first estimate of the cost of a reduced-gradient product counts each
// element of the post-triangular rows twice: the count the presolve's
// ordering of the post part sets.
TEST_F(SecondOrder, WorkModelCountsThePostTriangularElements) {
  make_model(kDiag, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  auto estimate = [&](int32_t post_nz) {
    m.SQP_Mtd = 3;
    m.Lim_SuperInt = 2;
    m.Cnt_SQP_IterLast = 100;
    m.Hdia_Speedup = 4.0;
    m.HasCostHdia = 1;
    m.AvrgCostHdia = 1.0;
    m.HasCostDelRgra = 0;
    m.SecondOrderOK = 1;
    t.TPI->NumPostNZ = post_nz;
    SqpCall call(t);
    call.OldBasisReduction = 1.0;
    call.initialize_2d();
    EXPECT_EQ(t.StopLevel, 0);
    return m.AvrgCostDelRgra;
  };
  const double without = estimate(0);
  EXPECT_EQ(estimate(1000) - without, 2000.0);
}

TEST_F(SecondOrder, ObjectiveHessianOfTheLinearFeasibilityModel) {
  make_model(kDiag, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model_F& f = *t.TIM_F;
  f.XIni(1) = -4.0;  // size 4: 2 (Cscl / 4)^2
  f.XIni(2) = 0.5;   // size 1
  SqpCall call(t);
  call.initialize_2d();
  EXPECT_DOUBLE_EQ(f.HesDia(1), kDiag[0] / 16.0);
  EXPECT_DOUBLE_EQ(f.HesDia(2), kDiag[1]);
  // The multipliers reach the user marginals of the rows.
  EXPECT_DOUBLE_EQ(t.TUM_F->Xmrg(4), -0.5);
  EXPECT_DOUBLE_EQ(t.TUM_F->Xmrg(5), 0.25);
  // An objective list: HesDia by list position.
  t.TIM->Obj_Seq = 0;
  t.TIM->NumObjNz = 1;
  allocate_int(t, tim::ObjColI, 1);
  f.ObjColI(1) = 3;
  f.XIni(1) = 0.0;
  f.HesDia(1) = 0.0;
  call.initialize_2d();
  EXPECT_DOUBLE_EQ(f.HesDia(1), kDiag[2]);
}

TEST_F(SecondOrder, EstimateGrowsOverTheNewSuperbasicsWithAFloor) {
  // Column 2 has a curvature far below the floor 1e-5 max(1, MaxDia).
  make_model({16.0, 1e-14, 1.0}, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  m.SQP_Mtd = 2;
  m.ESize_Rhes = 1;
  m.Rhes_Cap = 1;
  t.TIM_F->Rhes(1) = 3.0;  // kept: column 1 is covered already
  m.Rhes_MaxDia = 3.0;
  m.Rhes_MinDia = 3.0;
  m.HasCostHdia = 1;
  m.AvrgCostHdia = 100.0;
  // The work that the two new diagonal elements report.
  int64_t w = 0;
  rhes_diag(t, 2, false, w);
  rhes_diag(t, 3, true, w);
  SqpCall call(t);
  call.initialize_2d();
  ASSERT_EQ(t.StopLevel, 0);
  EXPECT_EQ(m.SQP_Mtd, 2);
  EXPECT_EQ(m.ESize_Rhes, 3);
  EXPECT_GE(m.Rhes_Cap, 3);
  EXPECT_EQ(rdiag(1), 3.0);
  const double floor = static_cast<double>(1e-5f) * 3.0;
  EXPECT_EQ(rdiag(2), floor);
  EXPECT_EQ(rdiag(3), 1.0);
  EXPECT_EQ(t.TIM_F->Rhes(talvex::pk(1, 3)), 0.0);
  // Weights 0.4 and 0.95, the first term in single precision.
  const float first = 0.4f * static_cast<float>(w) / 2.0f;
  EXPECT_EQ(m.AvrgCostHdia, static_cast<double>(first) + 0.95 * 100.0);
  EXPECT_EQ(call.NewDir, 1);
  // Newton direction of the diagonal estimate.
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_NEAR(t.TIM_F->Dir(k) * rdiag(k) * rdiag(k), -t.TIM_F->Rgra(k), 1e-12)
        << k;
  EXPECT_DOUBLE_EQ(m.Slope, [&] {
    double s = 0.0;
    for (int32_t k = 1; k <= 3; ++k) s += t.TIM_F->Dir(k) * t.TIM_F->Rgra(k);
    return s;
  }());
}

TEST_F(SecondOrder, SteepestRestartExtendsTheEstimateButKeepsTheDirection) {
  make_model(kDiag, 3);
  Talvex_Model_Info& t = tmi();
  t.TIM->SQP_Mtd = 2;
  t.TIM->Rhes_MaxDia = 50.0;  // a fresh factor forgets the old largest
  t.TIM->Rhes_MinDia = 1.0;
  SqpCall call(t);
  call.Use_Steep = true;
  call.initialize_2d();
  EXPECT_EQ(t.TIM->ESize_Rhes, 3);
  EXPECT_DOUBLE_EQ(t.TIM->Rhes_MaxDia, 3.0);
  EXPECT_DOUBLE_EQ(t.TIM->Rhes_MinDia, 0.5);
  EXPECT_EQ(call.NewDir, 0);
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(t.TIM_F->Dir(k), 0.125 * k);
    EXPECT_DOUBLE_EQ(rdiag(k), std::sqrt(kDiag[k - 1]));
  }
  // Nothing new to cover, or no second derivatives: method 2 is kept as is.
  call.Use_Steep = false;
  call.initialize_2d();
  EXPECT_EQ(call.NewDir, 0);
  EXPECT_EQ(t.TIM->SQP_Mtd, 2);
}

TEST_F(SecondOrder, DiagonalStatisticsAndTheSpreadOfItsChange) {
  make_model(kDiag, 3);
  Talvex_Model_Info& t = tmi();
  Talvex_Internal_Model& m = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  // A first diagonal: no earlier values to compare.
  SqpCall call(t);
  call.compute_hdia();
  EXPECT_EQ(m.HasOldHdia, 0);
  EXPECT_EQ(m.HdiaDefined, 1);
  EXPECT_EQ(m.HasCostHdia, 1);
  EXPECT_EQ(m.Hdia_Len, 3);
  EXPECT_DOUBLE_EQ(m.Hdia_Max, 9.0);
  EXPECT_DOUBLE_EQ(m.Hdia_Min, 0.25);
  EXPECT_DOUBLE_EQ(m.Hdia_Floor, 9e-10);
  EXPECT_NEAR(m.Hdia_Avrg, std::cbrt(4.0 * 0.25 * 9.0), 1e-14);
  EXPECT_NEAR(m.Hdia_Speedup, std::log10(36.0), 1e-14);
  double slope = 0.0;
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(f.Dir(k), -f.Rgra(k) / kDiag[k - 1]);
    slope += f.Dir(k) * f.Rgra(k);
  }
  EXPECT_DOUBLE_EQ(m.Slope, slope);
  // The curvature changes by factors 2, 1, 4 after two reuses: the spread
  // of ln r (sample deviation) per reuse.
  f.HesDia(1) *= 2.0;
  f.HesDia(3) *= 4.0;
  m.Cnt_UsedHdia = 2;
  call.compute_hdia();
  const double l2 = std::log(2.0), l4 = std::log(4.0);
  const double mean = (l2 + l4) / 3.0;
  const double var =
      ((l2 - mean) * (l2 - mean) + mean * mean + (l4 - mean) * (l4 - mean)) /
      2.0;
  EXPECT_EQ(m.HasOldHdia, 1);
  EXPECT_NEAR(m.Relative_Log_Std, std::sqrt(var) / 2.0, 1e-14);
  EXPECT_EQ(m.Cnt_UsedHdia, 0);
  // Recomputed at once (no reuse), or over one superbasic: the spread is
  // unknown, never a NaN, and the next reuse test renews the diagonal.
  call.compute_hdia();
  EXPECT_EQ(m.Relative_Log_Std, -1.0);
  m.NumSup = 1;
  m.Cnt_UsedHdia = 3;
  call.compute_hdia();
  EXPECT_EQ(m.Relative_Log_Std, -1.0);
  EXPECT_FALSE(std::isnan(m.Hdia_Speedup));
}

TEST_F(SecondOrder, NoPositiveDiagonalAsksForSlp) {
  make_model(kDiag, 3);
  Talvex_Model_Info& t = tmi();
  for (int32_t k = 1; k <= 3; ++k) t.TIM_F->HesDia(k) = k == 2 ? 0.0 : -1.0;
  SqpCall call(t);
  call.compute_hdia();
  EXPECT_EQ(call.ToSLP, 1);
  EXPECT_EQ(call.NewDir, 0);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(t.TIM_F->Dir(k), 0.125 * k);
  bool said = false;
  for (const std::string& l : lines())
    said = said ||
           l.find("Only negative diagonals. Toslp true.") != std::string::npos;
  EXPECT_TRUE(said);
  // No superbasics at all ask for SLP as well.
  SqpCall none(t);
  t.TIM->NumSup = 0;
  none.compute_hdia();
  EXPECT_EQ(none.ToSLP, 1);
}

}  // namespace
}  // namespace sqptest
