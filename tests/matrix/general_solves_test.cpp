// The solves with the basis factors on general random bases factorized by
// lufactor (Markowitz bump, semi-dense search, final dense block) with the
// column copy of U built: B x = a_j and B'u = c_B against the basis itself
// and against a dense LU with partial pivoting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../updtinv/factored_fixture.h"

namespace {

using factortest::Sparse;
using updtest::FactoredFixture;
using updtest::full;

struct SolveCase {
  const char* name;
  Sparse a;
  bool dense_reference;  // compare with a dense LU (small orders only)
};

class GeneralSolves : public FactoredFixture {};

TEST_F(GeneralSolves, ColumnAndRowSolvesOnRandomBases) {
  const SolveCase cases[] = {
      {"Sparse60", factortest::random_sparse(60, 2, 51), true},
      {"Sparse300", factortest::random_sparse(300, 3, 52), true},
      {"Banded500", factortest::banded(500, 4, 53), false},
      {"HeavyFill600", factortest::random_sparse(600, 6, 54), false},
      {"Full120", full(120, 55), true},
      {"Sparse3000", factortest::random_sparse(3000, 3, 56), false},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines_.all.clear();
    SetUp();
    const int32_t extra = 20;
    factor(c.a, extra, 77);
    const int32_t m = c.a.n, n = m + extra;
    ASSERT_EQ(tmi().TIM->Num_Sing, 0);
    // Right-hand sides: basic and nonbasic structurals and two slacks.
    std::vector<int32_t> js = {1, m / 2, m, m + 1, n, n + 1, n + m};
    const auto basis = basis_by_row();
    for (int32_t j : js) {
      const std::vector<double> x = solve_column(j);
      // The residual stays near rounding level.
      EXPECT_LT(column_residual(j, x), 1e-12) << "column " << j;
      if (c.dense_reference) {
        const std::vector<double> ref = updtest::dense_solve(basis, column(j));
        double err = 0.0, size = 0.0;
        for (int32_t i = 0; i < m; ++i) {
          err = std::max(err, std::fabs(x[i] - ref[i]));
          size = std::max(size, std::fabs(ref[i]));
        }
        // Random bases of these orders are well conditioned.
        EXPECT_LT(err, 1e-10 * std::max(1.0, size)) << "column " << j;
      }
    }
    // B'u = c_B for a random cost vector.
    factortest::Rand r(9);
    std::vector<double> cost(tmi().TIM->TotCol);
    for (double& v : cost) v = r.signed_value();
    std::vector<double> u;
    EXPECT_LT(multiplier_residual(cost, &u), 1e-10);
    if (c.dense_reference) {
      std::vector<std::vector<double>> bt(m, std::vector<double>(m));
      std::vector<double> cb(m);
      for (int32_t i = 0; i < m; ++i) {
        cb[i] = cost[tmi().TIM_F->Rwcl(i + 1) - 1];
        for (int32_t k = 0; k < m; ++k) bt[k][i] = basis[i][k];
      }
      const std::vector<double> ref = updtest::dense_solve(bt, cb);
      double err = 0.0, size = 0.0;
      for (int32_t i = 0; i < m; ++i) {
        err = std::max(err, std::fabs(u[i] - ref[i]));
        size = std::max(size, std::fabs(ref[i]));
      }
      EXPECT_LT(err, 1e-10 * std::max(1.0, size));
    }
  }
}

}  // namespace
