// The SLP iterations on random sparse LPs with a factorized basis: basic
// columns block the LP steps, so the iterations make basis changes by LU
// update. The combined move handed to the line search must keep the
// linearised rows, stay inside the bounds, lower the objective by the
// slope it reports, and leave factors that match the basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../inversion/inversion_fixture.h"
#include "inversion/inversion.h"
#include "slp_fixture.h"
#include "tvslp/tvslp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using invtest::random_model;
using namespace talvex;

class SlpBasis : public invtest::InvFixture {
 protected:
  static constexpr int32_t kRows = 6, kExtra = 8;

  // Basic structurals in [-w, w] at 0, nonbasic structurals in [0, 1] at
  // 0.5, fixed slacks; a random linear objective and its reduced gradient.
  void make(uint32_t seed, double w) {
    reset(random_model(kRows, kExtra, seed, false), {});
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    const int32_t n = tim.NumCol, tot = tim.TotCol;
    for (RvecMember v :
         {tim::Omin, tim::Omax, tim::Cscl, tim::Xbase, tim::Rgld})
      allocate_rvec(t, v, tot);
    allocate_int(t, tim::Vari, tot);
    allocate_int(t, tim::NumImpFr, tot);
    allocate_rvec(t, tim::Rhes, 64);
    for (int32_t j = 1; j <= tot; ++j) {
      const bool slack = j > n, basic = f.Basc(j) == 2;
      f.Xmin(j) = f.Omin(j) = slack ? 0.0 : basic ? -w : 0.0;
      f.Xmax(j) = f.Omax(j) = slack ? 0.0 : basic ? w : 1.0;
      f.XSol(j) = slack || basic ? 0.0 : 0.5;
      f.Cscl(j) = 1.0;
      f.ColAcc(j) = 1e-9;
      f.Vari(j) = 0;
      f.NumImpFr(j) = 0;
    }
    factortest::Rand r(seed * 7 + 3);
    gradient_.assign(static_cast<size_t>(tot), 0.0);
    tim.Obj_Seq = 1;
    tim.NumObjNz = n;
    for (int32_t j = 1; j <= n; ++j) {
      gradient_[static_cast<size_t>(j - 1)] = r.signed_value();
      f.ObjNz(j) = gradient_[static_cast<size_t>(j - 1)];
    }
    double slope = 0.0;
    reducedgradient(t, 1, slope, n, 0);
    ASSERT_EQ(t.StopLevel, 0);
    slptest::slp_phase2(t);
    for (int32_t j = 1; j <= tot; ++j) start_.push_back(f.XSol(j));
    start_basis_.clear();
    for (int32_t j = 1; j <= tot; ++j) start_basis_.push_back(f.Basc(j));
  }

  std::vector<double> gradient_, start_;
  std::vector<int32_t> start_basis_;
};

TEST_F(SlpBasis, CombinedMoveKeepsTheRowsAndBoundsAndLowersTheObjective) {
  // Narrow bounds on the basic columns make them block early and often.
  int changed_bases = 0, many_iterations = 0;
  for (double w : {1.0, 0.05})
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << w);
      start_.clear();
      make(seed, w);
      Talvex_Model_Info& t = tmi();
      tvslp(t);
      ASSERT_EQ(t.StopLevel, 0) << dump();
      const Talvex_Internal_Model& tim = *t.TIM;
      const Talvex_Internal_Model_F& f = *t.TIM_F;
      const int32_t n = tim.NumCol, tot = tim.TotCol;
      ASSERT_EQ(t.SLP_Continue, 1);
      EXPECT_GE(tim.Cnt_SLP_Iter, 1);
      // The point is the starting one and the move is the tangent.
      double c_t = 0.0;
      for (int32_t j = 1; j <= tot; ++j) {
        EXPECT_EQ(f.XSol(j), start_[static_cast<size_t>(j - 1)]) << j;
        const double end = f.XSol(j) + f.Tangent(j);
        EXPECT_GE(end, f.Xmin(j) - 1e-9) << j;
        EXPECT_LE(end, f.Xmax(j) + 1e-9) << j;
        c_t += gradient_[static_cast<size_t>(j - 1)] * f.Tangent(j);
      }
      // Every row keeps its linearised value: A t (slacks: unit columns) = 0.
      for (int32_t i = 1; i <= kRows; ++i) {
        double r = f.Tangent(n + i);
        for (int32_t j = 1; j <= n; ++j)
          for (const invtest::Element& e :
               model.columns[static_cast<size_t>(j - 1)])
            if (e.row == i) r += e.value * f.Tangent(j);
        EXPECT_NEAR(r, 0.0, 1e-9) << "row " << i;
      }
      // The slope it reports is the change of the objective along the move.
      EXPECT_LT(tim.Slope, 0.0);
      EXPECT_NEAR(c_t, tim.Slope, 1e-9);
      EXPECT_EQ(tim.Slope, tim.DObject_Exp);
      // The moved nonbasic columns are the superbasics with the move as Dir.
      for (int32_t k = 1; k <= tim.NumSup; ++k)
        EXPECT_EQ(f.Dir(k), f.Tangent(f.Rgfr(k))) << k;
      expect_factors_match_basis();
      for (int32_t j = 1; j <= tot; ++j)
        if (f.Basc(j) != start_basis_[static_cast<size_t>(j - 1)]) {
          ++changed_bases;
          break;
        }
      if (tim.Cnt_SLP_Iter >= 3) ++many_iterations;
    }
  // Basic columns did block: the iterations changed the basis.
  EXPECT_GT(changed_bases, 0);
  EXPECT_GT(many_iterations, 0);
}

}  // namespace
