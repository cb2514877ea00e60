// Second-derivative products by differences of the Jacobian in a model with
// defined variables: when the perturbed point leaves the box, the product
// is formed around the point rebuilt from the internal model, and that
// rebuild evaluates the definitions. The rows the two difference passes
// evaluate must still be the product's own list: every row with nonlinear
// elements and a nonzero multiplier, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace defcon_difference_test {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

// Oscillator control by symplectic Euler, n steps, h = 10/n: positions
// p_0..p_n, velocities v_0..v_n, controls u_0..u_(n-1) in [-b, b] (columns
// in that order), all from 0 but p_0 = 1, with p_0 and v_0 fixed; rows
// (t < n) v_(t+1) - v_t + h (p_t + 0.1 p_t^3 - u_t) = 0 and
// p_(t+1) - p_t - h v_(t+1) = 0, the path rows p_t^2 + u_t^2 <= 2
// (0 < t < n) and the objective h sum_(t>=1) (p_t^2 + v_t^2) +
// h sum_(t<n) u_t^2. The states follow from the controls through nonlinear
// definitions; the path rows keep them out of the post-triangular part.
classic::Problem oscillator(int n, double b) {
  classic::Problem p;
  p.name = "Oscillator";
  const double h = 10.0 / n;
  const int vel = n + 1, ctl = 2 * (n + 1), path = 2 * n - 1, obj = 3 * n - 1;
  const int nv = 3 * n + 2;
  p.lower.assign(nv, -classic::kInf);
  p.upper.assign(nv, classic::kInf);
  p.initial.assign(nv, 0.0);
  p.lower[0] = p.upper[0] = p.initial[0] = 1.0;
  p.lower[vel] = p.upper[vel] = 0.0;
  for (int t = 0; t < n; ++t) {
    p.lower[ctl + t] = -b;
    p.upper[ctl + t] = b;
  }
  for (int t = 0; t < n; ++t) {
    p.rows.push_back({0,
                      0.0,
                      {{t, 0.0, true},
                       {vel + t, -1.0, false},
                       {vel + t + 1, 1.0, false},
                       {ctl + t, -h, false}}});
    p.rows.push_back(
        {0,
         0.0,
         {{t, -1.0, false}, {t + 1, 1.0, false}, {vel + t + 1, -h, false}}});
  }
  for (int t = 1; t < n; ++t)
    p.rows.push_back({2, 2.0, {{t, 0.0, true}, {ctl + t, 0.0, true}}});
  classic::Row o{3, 0.0, {}};
  for (int j = 0; j < nv; ++j)
    if (j != 0 && j != vel && j != ctl + n) o.entries.push_back({j, 0.0, true});
  p.rows.push_back(o);
  p.g = [=](int row, const double* x) {
    if (row < 2 * n) {
      if (row % 2 == 1) return 0.0;
      const double q = x[row / 2];
      return h * (q + 0.1 * q * q * q);
    }
    if (row < obj) {
      const int t = row - path;
      return x[t] * x[t] + x[ctl + t] * x[ctl + t];
    }
    double s = 0.0;
    for (int t = 1; t <= n; ++t)
      s += h * (x[t] * x[t] + x[vel + t] * x[vel + t]);
    for (int t = 0; t < n; ++t) s += h * x[ctl + t] * x[ctl + t];
    return s;
  };
  p.grad = [=](int row, const double* x, double* d) {
    if (row < 2 * n) {
      if (row % 2 == 1) return;
      const double q = x[row / 2];
      d[row / 2] = h * (1.0 + 0.3 * q * q);
      return;
    }
    if (row < obj) {
      const int t = row - path;
      d[t] = 2.0 * x[t];
      d[ctl + t] = 2.0 * x[ctl + t];
      return;
    }
    for (int t = 1; t <= n; ++t) {
      d[t] = 2.0 * h * x[t];
      d[vel + t] = 2.0 * h * x[vel + t];
    }
    for (int t = 0; t < n; ++t) d[ctl + t] = 2.0 * h * x[ctl + t];
  };
  p.hess = [=](int row, int i, int j, const double* x) {
    if (i != j) return 0.0;
    if (row < 2 * n) return row % 2 == 0 && i == row / 2 ? 0.6 * h * x[i] : 0.0;
    if (row < obj) {
      const int t = row - path;
      return i == t || i == ctl + t ? 2.0 : 0.0;
    }
    return 2.0 * h;
  };
  p.objective = 0.0;  // not published
  return p;
}

// The rows that FDEvalIni was given twice in one derivative-mode list, as
// text, one entry per list.
std::vector<std::string> repeated_rows(const TestHost& h) {
  std::vector<std::string> bad;
  for (const tvtest::FDEvalIniCall& c : h.eval.ini) {
    if (c.mode != 2) continue;
    std::vector<int> rows = c.rows;
    std::sort(rows.begin(), rows.end());
    const auto twice = std::adjacent_find(rows.begin(), rows.end());
    if (twice != rows.end())
      bad.push_back("row " + std::to_string(*twice) + " twice in a list of " +
                    std::to_string(rows.size()));
  }
  return bad;
}

TEST(DefconDifferenceApi, RecentredProductsEvaluateTheirOwnRowList) {
  struct Case {
    int steps;
    double bound;
  };
  // Narrow controls reach their bounds early: products along directions
  // that leave the box are re-centred.
  for (const Case c : {Case{100, 0.5}, Case{200, 0.3}}) {
    for (const Conv conv : {Conv::C, Conv::Fortran}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " n=" + std::to_string(c.steps));
      const classic::Problem p = oscillator(c.steps, c.bound);
      TestHost h(conv, 0);
      h.set_model(classic::build(p, 0));
      TVIDEF_ObjCon(h.cv(), static_cast<int>(p.rows.size()) - 1);
      TVIDEF_OptDir(h.cv(), -1);
      tvtest::enable_evaluation(h, true);
      h.set_options({{"LOSQP", 0.0, 2, 0}});
      h.solve();
      ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
      EXPECT_EQ(h.statuses[0].model_status, 2);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      ASSERT_GT(count_lines(h.doc, "Perturbed point is outside bounds"), 0)
          << "no re-centred product: the model does not show the case";
      EXPECT_EQ(repeated_rows(h), std::vector<std::string>{});
    }
  }
}

}  // namespace defcon_difference_test
