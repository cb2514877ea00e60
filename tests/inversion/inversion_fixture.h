// A factorized basis with superbasics and the iteration vectors that the
// inversion driver, the large-pivot search and the reduced gradient use,
// plus dense references: B^-1 a_j, the multipliers and reduced gradients.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../updtinv/factored_fixture.h"
#include "inversion/inversion.h"
#include "matrix/solves.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace invtest {

using lutest::BasisModel;
using lutest::Element;

class InvFixture : public updtest::FactoredFixture {
 protected:
  // Factorize `b` and list the nonbasic columns in Rgfr, `supers` first
  // (status Super), the others after them. The Jacobian is current.
  void setup(const BasisModel& b, const std::vector<int32_t>& supers) {
    using namespace talvex;
    factor_model(b);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    const int32_t m = tim.NumRow, tot = tim.TotCol;
    for (RvecMember v :
         {tim::Dir, tim::Tangent, tim::X1Row, tim::Rgre, tim::Rgra, tim::ObjNz})
      allocate_rvec(t, v, tot);
    for (RvecMember v : {tim::UpdtWeight, tim::UpdtCol, tim::DelU, tim::USol})
      allocate_rvec(t, v, m);
    allocate_int(t, tim::Rgfr, tot);
    allocate_int(t, tim::ObjColI, tot);
    allocate_int(t, tim::FMPSups, tot);
    allocate_int(t, tim::FMPCols, m);
    allocate_int(t, tim::SlackStatus, m);
    allocate_log(t, tim::FMPRows, m);
    // The degenerate-column list that a basis change keeps in step.
    allocate_int(t, tim::DegCol, tot);
    allocate_rvec(t, tim::DegBnd, tot);
    allocate_int(t, tim::DegStack, 10);
    for (Rvec* v :
         {&tim.Dir, &tim.Tangent, &tim.X1Row, &tim.Rgre, &tim.Rgra, &tim.ObjNz,
          &tim.UpdtWeight, &tim.UpdtCol, &tim.DelU, &tim.USol})
      clear_rvec(t, *v);
    clear_int(t, t.TIM_F->SlackStatus);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= tot; ++j) f.XSol(j) = 0.0;
    int32_t k = 0;
    for (int32_t j : supers) {
      f.Basc(j) = 3;
      f.Rgfr(++k) = j;
    }
    tim.NumSup = k;
    for (int32_t j = 1; j <= tot; ++j)
      if (f.Basc(j) != 2 && f.Basc(j) != 3) f.Rgfr(++k) = j;
    tvclcki(t);  // the time limit is measured from here
    t.LSINVN = 1;
    t.Opt_Phase = 0;
    tim.NoBasis = 0;
    tim.NewBasis = 0;
    tim.FirstBasis = 0;
    tim.StepOpt = 1.0;
  }

  // A fresh root record with the model `b`.
  void reset(const BasisModel& b, const std::vector<int32_t>& supers) {
    memtest::RootFixture::TearDown();
    memtest::RootFixture::SetUp();
    setup(b, supers);
  }

  // Dense B by rows of Rwcl (column i of the result: the basic column of
  // row i).
  std::vector<double> solve_dense(int32_t j) {
    return updtest::dense_solve(basis_by_row(), column(j));
  }

  // The element of B^-1 a_j in the row whose basic column is `basic`.
  double pivot_element(int32_t basic, int32_t j) {
    const std::vector<double> x = solve_dense(j);
    for (int32_t i = 1; i <= tmi().TIM->NumRow; ++i)
      if (tmi().TIM_F->Rwcl(i) == basic) return x[i - 1];
    ADD_FAILURE() << "column " << basic << " is not basic";
    return 0.0;
  }

  // The basis in Basc is the one the factors describe: every basic column
  // and one nonbasic column are solved to within 1e-10.
  void expect_factors_match_basis() {
    const talvex::Talvex_Internal_Model& tim = *tmi().TIM;
    const talvex::Talvex_Internal_Model_F& f = *tmi().TIM_F;
    int32_t basic = 0;
    for (int32_t j = 1; j <= tim.TotCol; ++j) {
      if (f.Basc(j) == 2) ++basic;
      if (f.Basc(j) != 2 && j != tim.TotCol) continue;
      EXPECT_LT(column_residual(j, solve_column(j)), 1e-10) << "column " << j;
    }
    EXPECT_EQ(basic, tim.NumRow);
    for (int32_t i = 1; i <= tim.NumRow; ++i)
      EXPECT_EQ(f.Basc(f.Rwcl(i)), 2) << "row " << i;
  }

  // Dense multipliers u with B'u = g_B and reduced gradients g_j - u'a_j of
  // Rgfr(1..n), for the gradient g (by column, 0-based).
  void dense_reduced_gradient(const std::vector<double>& g, int32_t n,
                              std::vector<double>& u, std::vector<double>& rg) {
    const talvex::Talvex_Internal_Model& tim = *tmi().TIM;
    const talvex::Talvex_Internal_Model_F& f = *tmi().TIM_F;
    const int32_t m = tim.NumRow;
    // B' u = g_B: solve with the transposed dense basis.
    std::vector<std::vector<double>> bt(m, std::vector<double>(m));
    const std::vector<std::vector<double>> b = basis_by_row();
    for (int32_t i = 0; i < m; ++i)
      for (int32_t k = 0; k < m; ++k) bt[k][i] = b[i][k];
    std::vector<double> gb(m);
    for (int32_t i = 1; i <= m; ++i) gb[i - 1] = g[f.Rwcl(i) - 1];
    u = updtest::dense_solve(bt, gb);
    rg.assign(n, 0.0);
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t j = f.Rgfr(k);
      const std::vector<double> a = column(j);
      double s = 0.0;
      for (int32_t i = 0; i < m; ++i) s += u[i] * a[i];
      rg[k - 1] = g[j - 1] - s;
    }
  }

  bool has_doc(const std::string& text) {
    for (const std::string& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// A random basis of m columns and `extra` sparse nonbasic columns of up to
// three elements. dense: every element of the basis is set; otherwise the
// diagonal (raised by 3) and about a third of the other elements.
inline BasisModel random_model(int32_t m, int32_t extra, uint32_t seed,
                               bool dense) {
  factortest::Rand r(seed);
  BasisModel b;
  b.m = m;
  for (int32_t k = 1; k <= m; ++k) {
    std::vector<Element> col;
    for (int32_t i = 1; i <= m; ++i) {
      if (dense)
        col.push_back({i, r.signed_value()});
      else if (i == k || r.below(3) == 0)
        col.push_back({i, r.signed_value() + (i == k ? 3.0 : 0.0)});
    }
    b.columns.push_back(col);
    b.basic_columns.push_back(k);
  }
  for (int32_t k = 0; k < extra; ++k) {
    std::vector<Element> col;
    for (int32_t e = 0; e < 3; ++e) {
      const int32_t row = 1 + r.below(m);
      bool dup = false;
      for (const Element& x : col) dup = dup || x.row == row;
      if (!dup) col.push_back({row, r.signed_value()});
    }
    b.columns.push_back(col);
  }
  return b;
}

}  // namespace invtest
