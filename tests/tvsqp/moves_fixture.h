// A factorized all-slack basis (B = I) under five structural columns, the
// first three superbasic, with the vectors of the SQP call's moves and basis
// changes. The columns:
//   1: row 1 (2.0)            2: row 1 (1.0), row 2 (1.0)   3: row 2 (3.0)
//   4: row 1 (0.5), row 3 (0.5)   5: row 3 (1.0)
// so the pivot row of the slack of row 1 (column 6) over the superbasics is
// (2, 1, 0), and row 3 (column 8) has no element under a superbasic.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../inversion/inversion_fixture.h"
#include "matrix/solves.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace movestest {

class SlackMoves : public invtest::InvFixture {
 protected:
  static constexpr int32_t kRows = 3, kCols = 5, kSupers = 3;

  void SetUp() override {
    InvFixture::SetUp();
    lutest::BasisModel b;
    b.m = kRows;
    b.columns = {{{1, 2.0}},
                 {{1, 1.0}, {2, 1.0}},
                 {{2, 3.0}},
                 {{1, 0.5}, {3, 0.5}},
                 {{3, 1.0}}};
    b.basic_slacks = {1, 2, 3};
    model(b, {1, 2, 3});
  }

  // The model b with the superbasics `supers` in a fresh root record.
  void rebuild(const lutest::BasisModel& b, const std::vector<int32_t>& supers) {
    TearDown();
    lines_.all.clear();
    InvFixture::SetUp();
    model(b, supers);
  }

  void model(const lutest::BasisModel& b, const std::vector<int32_t>& supers) {
    using namespace talvex;
    setup(b, supers);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    const int32_t tot = m.TotCol, n = m.NumCol;
    // Rgld swaps storage with Rgra: the same length.
    allocate_rvec(t, tim::Rgld, tot);
    allocate_rvec(t, tim::Delx, tot);
    // XIni: the reference point of the linear-feasibility distance
    // objective that dobject_int evaluates (the origin).
    for (RvecMember v :
         {tim::Dhes, tim::Hdia, tim::Drgra, tim::PivRow, tim::XIni})
      allocate_rvec(t, v, n);
    allocate_int(t, tim::Rgin, n);
    allocate_log(t, tim::DropVar, tot);
    allocate_int(t, tim::DropList, tot);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= tot; ++j) {
      f.Rgld(j) = 0.0;
      f.Delx(j) = 0.0;
      f.DropVar(j) = 0;
    }
    for (int32_t k = 1; k <= n; ++k) {
      f.XIni(k) = 0.0;
      f.Dhes(k) = 0.0;
      f.Hdia(k) = 10.0 + k;
    }
    m.In_SQP = 1;
    m.Src_Mode = 5;
    m.SQP_Mtd = 3;
    m.BasisReduction = 1.0;
    m.Hdia_Avrg = 0.5;
    m.Cnt_SQP_Iter = 7;
  }

  // The true objective gradient g in ObjNz, the multipliers and the true
  // reduced gradient (in Rgld), and the model's reduced gradient of the
  // gradient g2 in Rgra, all in the present basis.
  void gradients(const std::vector<double>& g, const std::vector<double>& g2) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    const int32_t n = m.NumCol;
    m.Obj_Seq = 1;
    m.NumObjNz = n;
    for (int32_t j = 1; j <= n; ++j) t.TIM_F->ObjNz(j) = g[j - 1];
    double slope = 0.0;
    reducedgradient(t, 1, slope, n, 0);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t k = 1; k <= n; ++k) f.Rgld(k) = f.Rgra(k);
    const std::vector<double> rg2 = reference(g2);
    for (int32_t k = 1; k <= n; ++k) f.Rgra(k) = rg2[k - 1];
  }

  // Reduced gradients of the gradient g (structural columns) by list
  // position in the present basis.
  std::vector<double> reference(const std::vector<double>& g) {
    std::vector<double> full(g);
    full.resize(tmi().TIM->TotCol, 0.0);
    std::vector<double> u, rg;
    dense_reduced_gradient(full, tmi().TIM->NumCol, u, rg);
    return rg;
  }

  // Dir over the superbasics and the tangent of the basic columns for it.
  void direction(const std::vector<double>& d) {
    talvex::Talvex_Model_Info& t = tmi();
    for (int32_t i = 1; i <= t.TIM->NumSup; ++i) t.TIM_F->Dir(i) = d[i - 1];
    int64_t ops = 0;
    talvex::find_tangent(t, true, ops);
  }

  std::vector<double> take(const talvex::RView& v, int32_t n) {
    return std::vector<double>(v.at(1), v.at(1) + n);
  }
};

}  // namespace movestest
