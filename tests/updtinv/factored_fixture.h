// A basis factorized by lufactor with its column copy of U built, plus
// nonbasic columns to bring in: the common ground of the tests of the
// column copy, the solves and the LU update. Checks go against the basis
// itself (residuals) and a dense LU of it with partial pivoting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../lufactor/factor_fixture.h"
#include "../lufactor/lu_fixture.h"
#include "invutil/colcopy.h"
#include "lufactor/lufactor.h"
#include "matrix/solves.h"
#include "updtinv/updtinv.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace updtest {

using factortest::Rand;
using factortest::Sparse;
using lutest::BasisModel;
using lutest::Element;

// A full n x n matrix of random values (partial pivoting must exchange).
inline Sparse full(int32_t n, uint32_t seed) {
  Sparse a(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k)
    for (int32_t i = 1; i <= n; ++i) a.add(i, k, r.signed_value());
  return a;
}

// Dense solve of A x = b (A by columns, n x n) with partial pivoting.
inline std::vector<double> dense_solve(std::vector<std::vector<double>> a,
                                       std::vector<double> b) {
  const size_t n = b.size();
  std::vector<size_t> perm(n);
  for (size_t i = 0; i < n; ++i) perm[i] = i;
  // Row-major copy for the elimination.
  std::vector<double> m(n * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) m[i * n + j] = a[j][i];
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(m[i * n + k]) > std::fabs(m[p * n + k])) p = i;
    if (p != k) {
      for (size_t j = 0; j < n; ++j) std::swap(m[k * n + j], m[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (size_t i = k + 1; i < n; ++i) {
      const double l = m[i * n + k] / m[k * n + k];
      if (l == 0.0) continue;
      for (size_t j = k + 1; j < n; ++j) m[i * n + j] -= l * m[k * n + j];
      b[i] -= l * b[k];
    }
  }
  std::vector<double> x(n);
  for (size_t k = n; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < n; ++j) s -= m[k * n + j] * x[j];
    x[k] = s / m[k * n + k];
  }
  return x;
}

class FactoredFixture : public lutest::LuFixture {
 protected:
  // The columns of `a` form the basis (columns 1..n), `extra` random sparse
  // columns follow as nonbasic structurals; the slacks are nonbasic.
  void factor(const Sparse& a, int32_t extra, uint32_t seed,
              int32_t threads = 1) {
    BasisModel b;
    b.m = a.n;
    for (int32_t k = 1; k <= a.n; ++k) {
      std::vector<Element> col;
      for (const auto& [r, v] : a.cols[k - 1]) col.push_back({r, v});
      b.columns.push_back(col);
      b.basic_columns.push_back(k);
    }
    Rand r(seed);
    for (int32_t k = 0; k < extra; ++k) {
      std::vector<Element> col;
      for (int32_t e = 0; e < 4; ++e) {
        const int32_t row = 1 + r.below(a.n);
        bool dup = false;
        for (const Element& x : col) dup = dup || x.row == row;
        if (!dup) col.push_back({row, r.signed_value()});
      }
      b.columns.push_back(col);
    }
    factor_model(b, threads);
  }

  void factor_model(const BasisModel& b, int32_t threads = 1) {
    using namespace talvex;
    build(b, threads);
    Talvex_Model_Info& t = tmi();
    const int32_t m = b.m;
    // The work vectors as the setup sizes them.
    deallocate_rvec(t, tim::WorkZ, true);
    deallocate_int(t, tim::HelpZ, true);
    allocate_rvec(t, tim::WorkZ, m + 1);
    allocate_int(t, tim::HelpZ, m + 1);
    clear_rvec(t, t.TIM->WorkZ);
    clear_int(t, t.TIM_F->HelpZ);
    allocate_int(t, tim::Heap, m + 1);
    allocate_rvec(t, tim::Work2, m);
    clear_rvec(t, t.TIM->Work2);
    allocate_int(t, luf::Lstr, 2);
    allocate_int(t, luf::Leta, m);
    t.LFNUPD = 1000;
    refactor();
  }

  // Factorize the basis of Basc afresh and build the column copy.
  void refactor() {
    talvex::Talvex_Model_Info& t = tmi();
    talvex::lufactor(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    talvex::createcolumnu(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    t.TIM->Updated = 0;
    t.TIM->Cnt_InvUpd = 0;
  }

  // Column j of the model (a slack: the unit column of its row), 0-based.
  std::vector<double> column(int32_t j) {
    std::vector<double> c = expected_column(j);
    return std::vector<double>(c.begin() + 1, c.end());
  }

  // The basic column of every row (Rwcl) as a dense matrix by columns.
  std::vector<std::vector<double>> basis_by_row() {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<std::vector<double>> b;
    for (int32_t i = 1; i <= m; ++i) b.push_back(column(tmi().TIM_F->Rwcl(i)));
    return b;
  }

  // x := B^-1 a_j with the factors (x by row: the value of basic Rwcl(i)).
  std::vector<double> solve_column(int32_t j) {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<double> x(m, 0.0);
    int64_t ops = 0;
    talvex::update_column(tmi(), j, x.data(), false, ops);
    return x;
  }

  // Calls f(row, value) for every element of model column j (a slack: its
  // unit element), leaving out what the factorization leaves out.
  template <class F>
  void for_each_element(int32_t j, F f) {
    const int32_t n = tmi().TIM->NumCol;
    if (j > n) {
      f(j - n, 1.0);
      return;
    }
    for (const Element& e : model.columns[j - 1])
      if (std::fabs(e.value) >= tmi().RTMINA) f(e.row, e.value);
  }

  // |B x - a_j| / (|B| |x| + |a_j|), maximum norms.
  double column_residual(int32_t j, const std::vector<double>& x) {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<double> r(m, 0.0);
    double scale = 0.0, bnorm = 0.0, xnorm = 0.0;
    for_each_element(j, [&](int32_t row, double v) {
      r[row - 1] += v;
      scale = std::max(scale, std::fabs(v));
    });
    for (int32_t i = 1; i <= m; ++i) {
      const double xi = x[i - 1];
      xnorm = std::max(xnorm, std::fabs(xi));
      for_each_element(tmi().TIM_F->Rwcl(i), [&](int32_t row, double v) {
        r[row - 1] -= v * xi;
        bnorm = std::max(bnorm, std::fabs(v));
      });
    }
    double err = 0.0;
    for (double v : r) err = std::max(err, std::fabs(v));
    return err / (bnorm * xnorm + scale);
  }

  // u with B'u = c_B for the cost vector c (by model column); returns the
  // relative residual max |a_j' u - c_j| over the basic columns.
  double multiplier_residual(const std::vector<double>& c,
                             std::vector<double>* out = nullptr) {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<double> u(m, 0.0), w(m, 0.0);
    int64_t ops = 0;
    talvex::rowmultipliers(tmi(), c.data(), u.data(), w.data(), 0, ops);
    double err = 0.0, unorm = 0.0;
    for (double v : u) unorm = std::max(unorm, std::fabs(v));
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t j = tmi().TIM_F->Rwcl(i);
      double s = 0.0, anorm = 0.0;
      for_each_element(j, [&](int32_t row, double v) {
        s += v * u[row - 1];
        anorm += std::fabs(v);
      });
      err = std::max(err, std::fabs(s - c[j - 1]) / (anorm * unorm + 1.0));
    }
    if (out) *out = u;
    return err;
  }

  // The two copies of U agree (no line, no internal error).
  void expect_copies_agree() {
    const size_t before = lines().size();
    talvex::update_test(tmi());
    EXPECT_EQ(lines().size(), before) << dump();
    EXPECT_EQ(tmi().StopLevel, 0);
  }
};

}  // namespace updtest
