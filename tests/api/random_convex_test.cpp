// Random convex models with a known optimum: a concave objective maximised
// over convex rows (linear equalities, convex rows bounded above, concave
// rows bounded below) and bounds. The optimum x* is chosen first; the
// objective's linear part is made so that x* meets the optimality
// conditions with chosen multipliers, so the optimal value is known
// without a solve. A few generated models that once went wrong are solved
// here: the delivered objective must be the known one and no evaluation
// may get a point that is not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using classic::Problem;
using classic::Row;
using tvtest::Conv;
using tvtest::OptionSetting;
using tvtest::TestHost;

// One term of a row's nonlinear part on variable j, times the row's sign s:
// s (q (x - a)^2 + e exp(b x)), convex for s = 1.
struct Term {
  int j;
  double q, a, e, b;
  double value(double s, double x) const {
    return s * (q * (x - a) * (x - a) + e * std::exp(b * x));
  }
  double slope(double s, double x) const {
    return s * (2.0 * q * (x - a) + e * b * std::exp(b * x));
  }
};

// A row: type (0 =, 1 >=, 2 <=, 3 free), linear coefficients, nonlinear
// terms and their sign.
struct RowDef {
  int type = 0;
  std::vector<double> lin;
  std::vector<Term> nl;
  double s = 1.0;
  bool nonlinear_in(int j) const {
    for (const Term& t : nl)
      if (t.j == j) return true;
    return false;
  }
  double value(const double* x) const {
    double v = 0.0;
    for (size_t j = 0; j < lin.size(); ++j) v += lin[j] * x[j];
    for (const Term& t : nl) v += t.value(s, x[t.j]);
    return v;
  }
};

// The host's row: nonlinear entries for the variables of the terms, linear
// ones for the rest.
Row host_row(const RowDef& d, double rhs) {
  Row r{d.type, rhs, {}};
  for (int j = 0; j < static_cast<int>(d.lin.size()); ++j) {
    if (d.nonlinear_in(j)) {
      r.entries.push_back({j, 0.0, true});
    } else if (d.lin[j] != 0.0) {
      r.entries.push_back({j, d.lin[j], false});
    }
  }
  return r;
}

struct Generated {
  Problem p;
  double optimum = 0.0;
};

Generated random_convex(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto in = [&](double a, double b) { return a + (b - a) * (u(rng) + 1) / 2; };
  Generated out;
  Problem& p = out.p;
  p.name = "RandomConvex";
  const int n = 2 + static_cast<int>(rng() % 59);
  const int m = 1 + static_cast<int>(rng() % (2 * n));
  // x*, with some variables at a bound and some lower bounds absent.
  std::vector<double> xs(n);
  std::vector<int> at_bound(n, 0);
  for (int j = 0; j < n; ++j) {
    xs[j] = in(-3, 3);
    const unsigned r = rng() % 6;
    double lo = xs[j] - in(0.5, 5), up = xs[j] + in(0.5, 5);
    if (r == 0) {
      lo = xs[j];
      at_bound[j] = -1;
    }
    if (r == 1) {
      up = xs[j];
      at_bound[j] = 1;
    }
    if (r == 2) lo = -1e30;
    p.lower.push_back(lo);
    p.upper.push_back(up);
    p.initial.push_back(in(std::max(lo, xs[j] - 6), std::min(up, xs[j] + 6)));
  }
  // A term on variable j whose quadratic part is absent once in `every`.
  auto term = [&](int j, unsigned every) {
    Term t{j, 0.0, 0.0, 0.0, 0.0};
    t.q = rng() % every ? in(0, 1) : 0.0;
    t.a = in(-3, 3);
    t.e = rng() % 3 == 0 ? in(0, 0.5) : 0.0;
    t.b = in(-1, 1);
    return t;
  };
  std::vector<RowDef> defs;
  int equalities = 0;
  for (int i = 0; i < m; ++i) {
    RowDef d;
    const unsigned t = rng() % 5;
    d.type = t == 0 && equalities < n / 2 ? 0 : (t % 2 ? 2 : 1);
    if (d.type == 0) ++equalities;
    d.s = d.type == 2 ? 1.0 : -1.0;
    d.lin.assign(n, 0.0);
    const int k = 1 + static_cast<int>(rng() % std::min(n, 6));
    for (int c = 0; c < k; ++c) {
      const int j = static_cast<int>(rng() % n);
      d.lin[j] = std::round(in(-4, 4) * 10) / 10;
      if (d.type != 0 && rng() % 2 == 0) d.nl.push_back(term(j, 2));
    }
    bool any = !d.nl.empty();
    for (double a : d.lin) any = any || a != 0.0;
    if (!any) d.lin[rng() % n] = 1.0;
    defs.push_back(d);
  }
  // Active rows with their multipliers make the objective's gradient.
  std::vector<double> grad(n, 0.0);
  for (const RowDef& d : defs) {
    const double v = d.value(xs.data());
    const bool active = d.type == 0 || rng() % 2 == 0;
    double rhs = v;
    if (!active) rhs += (d.type == 2 ? 1 : -1) * in(0.1, 3);
    const double lam =
        d.type == 0 ? in(-2, 2) : (rng() % 4 == 0 ? 0.0 : in(0, 3));
    if (active) {
      const double sign = d.type == 1 ? -1.0 : 1.0;
      std::vector<double> g(d.lin);
      for (const Term& t : d.nl) g[t.j] += t.slope(d.s, xs[t.j]);
      for (int j = 0; j < n; ++j) grad[j] += sign * lam * g[j];
    }
    p.rows.push_back(host_row(d, rhs));
  }
  for (int j = 0; j < n; ++j) {
    if (at_bound[j] == 1) grad[j] += in(0, 2);
    if (at_bound[j] == -1) grad[j] -= in(0, 2);
  }
  // The objective: concave terms on most variables (on every variable no
  // row holds) and the linear part that gives x* the gradient above.
  RowDef obj;
  obj.type = 3;
  obj.s = -1.0;
  obj.lin.assign(n, 0.0);
  std::vector<int> used(n, 0);
  for (const Row& r : p.rows)
    for (const classic::Entry& e : r.entries) used[e.col] = 1;
  for (int j = 0; j < n; ++j)
    if (!used[j] || rng() % 3 != 0) obj.nl.push_back(term(j, 3));
  for (int j = 0; j < n; ++j) {
    double dn = 0.0;
    for (const Term& t : obj.nl)
      if (t.j == j) dn += t.slope(obj.s, xs[j]);
    obj.lin[j] = grad[j] - dn;
  }
  p.rows.push_back(host_row(obj, 0.0));
  defs.push_back(obj);
  out.optimum = obj.value(xs.data());
  // The nonlinear parts hold the linear coefficients of their variables.
  auto rows = std::make_shared<std::vector<RowDef>>(defs);
  p.g = [rows](int row, const double* x) {
    const RowDef& d = (*rows)[row];
    double v = 0.0;
    for (const Term& t : d.nl) v += t.value(d.s, x[t.j]);
    for (size_t j = 0; j < d.lin.size(); ++j)
      if (d.nonlinear_in(static_cast<int>(j))) v += d.lin[j] * x[j];
    return v;
  };
  p.grad = [rows](int row, const double* x, double* g) {
    const RowDef& d = (*rows)[row];
    for (const Term& t : d.nl) g[t.j] += t.slope(d.s, x[t.j]);
    for (size_t j = 0; j < d.lin.size(); ++j)
      if (d.nonlinear_in(static_cast<int>(j))) g[j] += d.lin[j];
  };
  p.opt_dir = 1;
  return out;
}

struct ConvexCase {
  const char* name;
  unsigned seed;
  std::vector<OptionSetting> options;
};

class RandomConvexApi : public ::testing::TestWithParam<ConvexCase> {};

// Maximised from its start: the known optimum, no evaluation at a point
// that is not finite, no internal error.
TEST_P(RandomConvexApi, ReachesTheKnownOptimum) {
  const ConvexCase& c = GetParam();
  const Generated gen = random_convex(c.seed);
  const int n = static_cast<int>(gen.p.lower.size());
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    const int base = conv == Conv::C ? 0 : 1;
    SCOPED_TRACE(base);
    TestHost h(conv, base);
    tvtest::Model model = classic::build(gen.p, base);
    auto bad_points = std::make_shared<int>(0);
    auto g = model.g;
    model.g = [g, bad_points, n](int row, const double* x) {
      for (int j = 0; j < n; ++j)
        if (!std::isfinite(x[j])) ++*bad_points;
      return g(row, x);
    };
    h.set_model(model);
    TVIDEF_ObjCon(h.cv(), base + static_cast<int>(gen.p.rows.size()) - 1);
    TVIDEF_OptDir(h.cv(), 1);
    h.set_options(c.options);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_EQ(*bad_points, 0);
    EXPECT_FALSE(tvtest::contains(h.doc, "Internal Error"))
        << TestHost::joined(h.screen);
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_NEAR(h.statuses[0].objective, gen.optimum,
                1e-6 * (1 + std::fabs(gen.optimum)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RandomConvexApi,
    ::testing::Values(
        // The second-order check changed the basis and its ratio test then
        // found a superbasic at its bound: the line search stepped past it,
        // came back to step 0 and evaluated at NaN.
        ConvexCase{"ZeroStepAfterSecondOrderCheck", 32071, {}},
        ConvexCase{"ZeroStepEndingInDomainErrors", 13141, {}},
        // The curvature self-check of the SQP call: a direction that climbs
        // put the model minimiser behind the start.
        ConvexCase{"SqpMinimiserBehindTheStart",
                   165,
                   {{"LOSQP", 0.0, 3, 0}, {"LSTSQP", 0.0, 0, 1}}},
        // The factorization's self-checks at every pivot from the third:
        // a pivot row of two took the largest element of its other column
        // without marking that column's maximum as unknown.
        ConvexCase{"FactorizationSelfChecks", 7, {{"LKDUM1", 0.0, 3, 0}}},
        // The tightening brought the objective's slack into the basis by
        // an exchange and priced only the superbasics: the other nonbasics
        // kept the reduced gradients of the old basis (all zero), so none
        // was offered as a superbasic and the run claimed a false optimum.
        ConvexCase{"TighteningExchangePricesEveryNonbasic", 6262, {}},
        // The curvature self-check of the SQP call: slopes of about 1e-16
        // that differ by rounding only, and the hand-back checking the
        // move after its projection onto the bounds instead of the
        // accumulated step.
        ConvexCase{"SqpSlopesAtTheRoundingLevel",
                   100,
                   {{"LOSQP", 0.0, 3, 0}, {"LSTSQP", 0.0, 0, 1}}},
        ConvexCase{"SqpHandBackChecksTheAccumulatedStep",
                   110,
                   {{"LOSQP", 0.0, 3, 0}, {"LSTSQP", 0.0, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
