// The Hessian through the defined and post-triangular variables on random
// hand-built Def/Post blocks: the storage kind chosen at its thresholds,
// the product and the quadratic form of each kind against a dense H, the
// reduced product through the step and its transpose, the internal errors
// and the refused storage requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../constr/internal_fixture.h"
#include "defpost/defpost.h"
#include "defpost/dphessian.h"
#include "defpost/sorted_post_dp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::fixed_row;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;
using namespace talvex;

using Pairs = std::vector<std::pair<int, int>>;  // (a, b), a >= b

// Shape of a random block: internal columns, definitions, post rows that
// join, and one more post row that stays out (its column beyond DPCol).
struct Shape {
  int nint, nd, npost;
};

// User column of Def/Post column c: the user numbering is the Def/Post
// numbering reversed, so that the Hessian lists must be mapped.
struct Block {
  Shape s;
  int n;  // user columns: Def/Post columns plus the one of the outside row
  std::vector<std::vector<double>> jac;  // jac[i][c], Def/Post numbering
  Fixture fx;
  InternalModel im;

  Block(const Shape& shape, unsigned seed, bool create = true)
      : s(shape),
        n(shape.nint + shape.nd + shape.npost + 1),
        jac(make_jac(shape, seed)),
        fx(n, rows(), std::vector<double>(static_cast<size_t>(n), 0.5)),
        im(fx, layout()) {
    fx.deriv();
    dptest::sort_post_dp(tmi());
    EXPECT_EQ(tmi().TPI->NumPostDP, s.npost);
    tmi().Has_2DLagr = 1;
    if (!create) return;
    dp_create(tmi());
    EXPECT_EQ(tmi().StopLevel, 0);
  }
  Talvex_Model_Info& tmi() { return fx.tmi(); }
  int user(int c) const { return n + 1 - c; }
  int dp_rows() const { return s.nd + s.npost; }

  // Row i (1-based Def/Post row; the last is the outside post row) over
  // Def/Post columns 1..nint + i, pivot nint + i.
  static std::vector<std::vector<double>> make_jac(const Shape& s,
                                                   unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const int rows = s.nd + s.npost + 1;
    std::vector<std::vector<double>> j(
        static_cast<size_t>(rows + 1),
        std::vector<double>(static_cast<size_t>(s.nint + rows + 1), 0.0));
    for (int i = 1; i <= rows; ++i) {
      for (int c = 1; c < s.nint + i; ++c)
        if (g() % 2 == 0) j[static_cast<size_t>(i)][static_cast<size_t>(c)] = v(g);
      j[static_cast<size_t>(i)][static_cast<size_t>(s.nint + i)] = 1.5 + v(g);
    }
    return j;
  }
  std::vector<RowDef> rows() const {
    std::vector<RowDef> r;
    // The internal row over the internal columns.
    std::vector<std::pair<int, double>> first;
    for (int c = 1; c <= s.nint; ++c) first.push_back({user(c), 1.0});
    r.push_back(fixed_row(first, {}, 0.0));
    // The outside row holds the last joining post column nonlinearly, so
    // that the post ordering counts the joining rows.
    const size_t joined = static_cast<size_t>(s.nint + s.nd + s.npost);
    for (size_t i = 1; i < jac.size(); ++i) {
      std::vector<std::pair<int, double>> lin, nl;
      const bool outside = i + 1 == jac.size();
      for (size_t c = 1; c < jac[i].size(); ++c) {
        if (outside && s.npost > 0 && c == joined)
          nl.push_back({user(static_cast<int>(c)), 0.25});
        else if (jac[i][c] != 0.0)
          lin.push_back({user(static_cast<int>(c)), jac[i][c]});
      }
      r.push_back(fixed_row(lin, nl, 0.0));
    }
    return r;
  }
  Layout layout() const {
    Layout l;
    l.rows = {1};
    for (int c = 1; c <= s.nint; ++c) l.cols.push_back(user(c));
    for (int d = 1; d <= s.nd; ++d) {
      l.def_rows.push_back(1 + d);
      l.def_cols.push_back(user(s.nint + d));
      l.def_levels.push_back(d);
    }
    l.def_levels.push_back(s.nd + 1);
    for (int q = 1; q <= s.npost + 1; ++q) {
      l.post_rows.push_back(1 + s.nd + q);
      l.post_cols.push_back(user(s.nint + s.nd + q));
    }
    l.post_levels = {1, s.npost + 2};
    l.elim_levels = {1, s.npost + 2};
    for (int c = 1; c <= s.nint; ++c) l.scales.push_back(0.5 + 0.25 * c);
    return l;
  }

  // The Hessian of the given entries (Def/Post numbering, a >= b, values
  // from the seed) as the user's lower triangle sorted by column.
  std::vector<std::vector<double>> set_hessian(const Pairs& entries,
                                               unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> v(-2.0, 2.0);
    struct E {
      int row, col;
      double val;
    };
    std::vector<E> list;
    std::vector<std::vector<double>> h(
        static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(n + 1), 0.0));
    for (auto [a, b] : entries) {
      const double x = v(g);
      h[static_cast<size_t>(a)][static_cast<size_t>(b)] = x;
      h[static_cast<size_t>(b)][static_cast<size_t>(a)] = x;
      const int ua = user(a), ub = user(b);
      list.push_back({std::max(ua, ub), std::min(ua, ub), x});
    }
    std::sort(list.begin(), list.end(), [](const E& p, const E& q) {
      return p.col != q.col ? p.col < q.col : p.row < q.row;
    });
    Talvex_Model_Info& t = tmi();
    const int nh = static_cast<int>(list.size());
    t.TUM->NumHess = nh;
    allocate_int(t, tum::HesRow, nh);
    allocate_int(t, tum::HesCol, nh);
    allocate_rvec(t, tum::HesVal, nh);
    allocate_int(t, tum::HesStc, n + 1);
    Talvex_User_Model_F& u = *t.TUM_F;
    int k = 0;
    for (int j = 1; j <= n; ++j) {
      u.HesStc(j) = k + 1;
      while (k < nh && list[static_cast<size_t>(k)].col == j) {
        u.HesRow(k + 1) = list[static_cast<size_t>(k)].row;
        u.HesCol(k + 1) = j;
        u.HesVal(k + 1) = list[static_cast<size_t>(k)].val;
        ++k;
      }
    }
    u.HesStc(n + 1) = nh + 1;
    return h;
  }
};

// Random distinct entries: nzd diagonal and nzo off-diagonal among the
// Hessian variables `vars`, every variable in at least one entry (the
// off-diagonal pairs cover them first), plus entries that must be ignored:
// one with the outside post column.
Pairs random_entries(const std::vector<int>& vars, int nzd, int nzo,
                     int outside, unsigned seed) {
  std::mt19937 g(seed);
  std::set<std::pair<int, int>> off, diag;
  const size_t nv = vars.size();
  for (size_t q = 0; q + 1 < nv && static_cast<int>(off.size()) < nzo; q += 2)
    off.insert({std::max(vars[q], vars[q + 1]), std::min(vars[q], vars[q + 1])});
  if (nv % 2 == 1) {
    if (static_cast<int>(off.size()) < nzo && nv > 1)
      off.insert({std::max(vars[nv - 1], vars[0]), std::min(vars[nv - 1], vars[0])});
    else
      diag.insert({vars[nv - 1], vars[nv - 1]});
  }
  while (static_cast<int>(off.size()) < nzo) {
    const int a = vars[g() % nv], b = vars[g() % nv];
    if (a != b) off.insert({std::max(a, b), std::min(a, b)});
  }
  while (static_cast<int>(diag.size()) < nzd) {
    const int a = vars[g() % nv];
    diag.insert({a, a});
  }
  Pairs p(off.begin(), off.end());
  p.insert(p.end(), diag.begin(), diag.end());
  p.push_back({outside, vars[0]});
  std::shuffle(p.begin(), p.end(), g);
  return p;
}

struct KindCase {
  const char* name;
  Shape shape;
  int phase;
  std::vector<int> vars;  // empty: every Def/Post column of the phase
  int nzd, nzo;
  int kind;
  bool mapped;
};

std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int c = a; c <= b; ++c) v.push_back(c);
  return v;
}

class DPHessian : public ::testing::TestWithParam<KindCase> {};

// Density (HesNzD + 2 HesNzO) / NumHesVars^2 above 0.5 is dense; else
// HesNzO >= 4 Ncols is semi-sparse; else sparse. The product and the
// quadratic form match the dense H over the columns of the phase.
TEST_P(DPHessian, KindAndProductsMatchTheDenseHessian) {
  const KindCase& c = GetParam();
  Block b(c.shape, 7);
  Talvex_Model_Info& t = b.tmi();
  t.Opt_Phase = c.phase;
  const int ncols = c.phase == 1 ? t.TDP->DPCol1 : t.TDP->DPCol;
  const std::vector<int> vars = c.vars.empty() ? range(1, ncols) : c.vars;
  const auto h = b.set_hessian(
      random_entries(vars, c.nzd, c.nzo, b.n, 11), 13);
  dp2_initialize(t);
  ASSERT_EQ(t.StopLevel, 0);
  ASSERT_EQ(t.TDP->UseDefP2, 1);
  const int p = c.phase == 1 ? 1 : 2;
  const Talvex_DefPost_Data& d = *t.TDP;
  EXPECT_EQ(p == 1 ? d.DPHes1Type : d.DPHes2Type, c.kind);
  if (c.kind == kHesDense) {
    EXPECT_EQ(p == 1 ? d.HesMapped1 : d.HesMapped2, c.mapped ? 1 : 0);
  }
  EXPECT_EQ(p == 1 ? d.NumHesVars1 : d.NumHesVars2,
            static_cast<int>(vars.size()));

  std::mt19937 g(5);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  RView w = t.TDP_F->DPRWork;
  std::vector<double> x(static_cast<size_t>(ncols + 1));
  for (int k = 1; k <= ncols; ++k) w(k) = x[static_cast<size_t>(k)] = v(g);
  // Entries beyond the phase's columns are never read.
  for (int k = ncols + 1; k <= w.size(); ++k)
    w(k) = std::numeric_limits<double>::quiet_NaN();
  int64_t work = 0;
  dphes_vec(t, work);
  EXPECT_GT(work, 0);
  for (int r = 1; r <= ncols; ++r) {
    double ref = 0.0;
    for (int k = 1; k <= ncols; ++k)
      ref += h[static_cast<size_t>(r)][static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
    EXPECT_NEAR(t.TDP_F->DPHesV(r), ref, 1e-12) << r;
  }

  // Quadratic forms over a short list and over every column (both loops of
  // the sparse kernel); non-Hessian positions leave the dense list.
  for (int k = 1; k <= w.size(); ++k) w(k) = 0.0;
  for (const int len0 : {0, 2, ncols}) {
    SCOPED_TRACE(len0);
    std::vector<int> order = range(1, ncols);
    std::shuffle(order.begin(), order.end(), g);
    std::vector<int> list(static_cast<size_t>(ncols), 0);
    std::vector<double> xs(static_cast<size_t>(ncols + 1), 0.0);
    for (int q = 0; q < len0; ++q) {
      const int pos = order[static_cast<size_t>(q)];
      list[static_cast<size_t>(q)] = pos;
      w(pos) = xs[static_cast<size_t>(pos)] = v(g);
    }
    double ref = 0.0;
    for (int r = 1; r <= ncols; ++r)
      for (int k = 1; k <= ncols; ++k)
        ref += xs[static_cast<size_t>(r)] * h[static_cast<size_t>(r)][static_cast<size_t>(k)] *
               xs[static_cast<size_t>(k)];
    IView lv;
    lv.set(list.data(), ncols);
    int32_t len = len0;
    double result = -1.0;
    dphes_diag_sparse(t, lv, len, result, work);
    EXPECT_NEAR(result, ref, 1e-12);
    EXPECT_LE(len, len0);
    for (int k = 1; k <= w.size(); ++k) EXPECT_EQ(w(k), 0.0) << k;
  }
}

// Shapes: (internal, definitions, joining post rows). Ncols of phase 2 is
// their sum; phase 1 leaves the post columns out.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DPHessian,
    ::testing::Values(
        // 5 variables, 3 + 2*3 = 9 < 12.5: sparse.
        KindCase{"Sparse", {6, 3, 1}, 3, {1, 3, 4, 8, 10}, 3, 3, kHesSparse,
                 false},
        // 4 variables, 4 + 2*2 = 8: density exactly 0.5 is not dense.
        KindCase{"DensityHalfSparse", {6, 3, 1}, 3, {2, 5, 7, 9}, 4, 2,
                 kHesSparse, false},
        // 20 columns, HesNzO exactly 4 Ncols = 80: semi-sparse.
        KindCase{"SemiAtFourPerColumn", {12, 6, 2}, 3, {}, 10, 80,
                 kHesSemiSparse, false},
        KindCase{"SparseBelowFourPerColumn", {12, 6, 2}, 3, {}, 10, 79,
                 kHesSparse, false},
        // 20 + 2*90 = 200 = 0.5 * 400: semi-sparse, not dense.
        KindCase{"DensityHalfSemi", {12, 6, 2}, 3, {}, 20, 90,
                 kHesSemiSparse, false},
        // One range of columns: in place; with gaps: mapped.
        KindCase{"DenseRange", {6, 3, 1}, 3, {3, 4, 5, 6, 7, 8}, 6, 10,
                 kHesDense, false},
        KindCase{"DenseMapped", {6, 3, 1}, 3, {1, 4, 5, 7, 9, 10}, 6, 10,
                 kHesDense, true},
        KindCase{"DenseEveryColumn", {3, 2, 1}, 3, {}, 6, 12, kHesDense,
                 false},
        // Phase 1: the post column 10 is not a Hessian variable there.
        KindCase{"PhaseOneSparse", {6, 3, 1}, 1, {1, 3, 4, 8, 9}, 3, 3,
                 kHesSparse, false},
        KindCase{"PhaseOneDenseMapped", {6, 3, 1}, 1, {1, 2, 5, 9}, 4, 5,
                 kHesDense, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Z'HZ through the step, the product and the folding: <y, Z'HZx> equals
// (Zy)'H(Zx) with Z from a dense forward substitution, in both phases.
TEST(DPHessianReduced, StepProductAndFoldingGiveTheReducedProduct) {
  for (const int phase : {3, 1}) {
    SCOPED_TRACE(phase);
    const Shape s{5, 4, 2};
    Block b(s, 21);
    Talvex_Model_Info& t = b.tmi();
    t.Opt_Phase = phase;
    const int rows = phase == 1 ? s.nd : s.nd + s.npost;
    const int ncols = s.nint + rows;
    Pairs all;
    for (int a = 1; a <= s.nint + s.nd + s.npost; ++a)
      for (int c = 1; c <= a; ++c)
        if ((a * 7 + c * 3) % 4 == 0 || a == c) all.push_back({a, c});
    const auto h = b.set_hessian(all, 3);
    dp2_initialize(t);
    ASSERT_EQ(t.TDP->UseDefP2, 1);
    auto step = [&](const std::vector<double>& x) {
      std::vector<double> z(static_cast<size_t>(ncols + 1), 0.0);
      for (int k = 1; k <= s.nint; ++k)
        z[static_cast<size_t>(k)] = x[static_cast<size_t>(k)] * t.TIM_F->Cscl(k);
      for (int i = 1; i <= rows; ++i) {
        double sum = 0.0;
        for (int c = 1; c < s.nint + i; ++c)
          sum += b.jac[static_cast<size_t>(i)][static_cast<size_t>(c)] * z[static_cast<size_t>(c)];
        z[static_cast<size_t>(s.nint + i)] =
            -sum / b.jac[static_cast<size_t>(i)][static_cast<size_t>(s.nint + i)];
      }
      return z;
    };
    const std::vector<double> x = {0.0, 0.3, -1.2, 0.7, 0.25, -0.9};
    const std::vector<double> y = {0.0, -0.4, 0.8, 1.1, -0.6, 0.2};
    const auto zx = step(x), zy = step(y);
    double ref = 0.0;
    for (int r = 1; r <= ncols; ++r)
      for (int c = 1; c <= ncols; ++c)
        ref += zy[static_cast<size_t>(r)] * h[static_cast<size_t>(r)][static_cast<size_t>(c)] *
               zx[static_cast<size_t>(c)];
    std::vector<double> xin(x.begin() + 1, x.end());
    RView xv;
    xv.set(xin.data(), s.nint);
    dp_delx(t, xv);
    int64_t work = 0;
    dphes_vec(t, work);
    dpr_eliminate(t, t.TDP_F->DPHesV);
    double got = 0.0;
    for (int k = 1; k <= s.nint; ++k)
      got += y[static_cast<size_t>(k)] * t.TDP_F->DPRWork(k);
    EXPECT_NEAR(got, ref, 1e-12);
  }
}

// The path only with DPActive, NODEFP2 off and the full model; without a
// Hessian the phase is off for good and nothing is created.
TEST(DPHessianPath, UsedOnlyForTheFullModelWithAHessian) {
  struct Case {
    const char* name;
    int model_type, nodefp2, has_hessian, active;
    bool used;
  };
  for (const Case c : {Case{"Full", 3, 0, 1, 1, true},
                       Case{"LinearFeasibility", 1, 0, 1, 1, false},
                       Case{"NoPenalties", 2, 0, 1, 1, false},
                       Case{"NODEFP2", 3, 1, 1, 1, false},
                       Case{"NoDefPost", 3, 0, 1, 0, false},
                       Case{"NoHessian", 3, 0, 0, 1, false}}) {
    SCOPED_TRACE(c.name);
    Block b({4, 2, 0}, 3);
    Talvex_Model_Info& t = b.tmi();
    b.set_hessian({{1, 1}, {5, 2}, {6, 6}}, 1);
    t.TIM->Model_Type = c.model_type;
    t.NODEFP2 = c.nodefp2;
    t.Has_2DLagr = c.has_hessian;
    t.TDP->DPActive = static_cast<int8_t>(c.active);
    t.Opt_Phase = 3;
    dp2_initialize(t);
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_EQ(t.TDP->UseDefP2, c.used ? 1 : 0);
    EXPECT_EQ(t.TDP->DPHesCreated2, c.used ? 1 : 0);
    EXPECT_EQ(t.TDP->DPHesOff2, c.has_hessian == 0 ? 1 : 0);
    EXPECT_EQ(t.TDP_F->Hes2Vars.associated(), c.used);
    // Off stays off: a Hessian later does not bring the phase back.
    t.Has_2DLagr = 1;
    dp2_initialize(t);
    EXPECT_EQ(t.TDP->UseDefP2, c.used ? 1 : 0);
    dphes_clear(t);
    EXPECT_EQ(t.TDP->UseDefP2, 0);
    EXPECT_EQ(t.TDP->DPHesValid2, 0);
  }
}

// No used entry: HesMin = HesMinO = NumHesVars = 0, sparse, zero products.
TEST(DPHessianPath, NoUsedEntryGivesZeroProducts) {
  Block b({3, 2, 0}, 9);
  Talvex_Model_Info& t = b.tmi();
  b.set_hessian({{b.n, b.n}}, 1);  // the outside column only
  t.Opt_Phase = 3;
  dp2_initialize(t);
  ASSERT_EQ(t.TDP->UseDefP2, 1);
  const Talvex_DefPost_Data& d = *t.TDP;
  EXPECT_EQ(d.DPHes2Type, kHesSparse);
  EXPECT_EQ(d.HesMin2, 0);
  EXPECT_EQ(d.HesMinO2, 0);
  EXPECT_EQ(d.NumHesVars2, 0);
  for (int k = 1; k <= d.DPCol; ++k) t.TDP_F->DPRWork(k) = 1.0;
  int64_t work = 0;
  dphes_vec(t, work);
  for (int k = 1; k <= d.DPCol; ++k) EXPECT_EQ(t.TDP_F->DPHesV(k), 0.0);
}

// Packed places beyond the 32-bit range of n(n+1)/2 and n^2.
TEST(DPHessianPath, PackedPlacesAreSixtyFourBit) {
  const int64_t n = 60000;
  EXPECT_EQ(dphes_packed(1, 1, n), 1);
  EXPECT_EQ(dphes_packed(n, 1, n), n);
  EXPECT_EQ(dphes_packed(2, 2, n), n + 1);
  EXPECT_EQ(dphes_packed(n, n, n), n * (n + 1) / 2);
  EXPECT_EQ(dphes_packed(n, n - 1, n), n * (n + 1) / 2 - 1);
}

// Inconsistent structures are fatal internal errors: a used entry without
// a rank (dense) and an entry listed under the wrong column (sparse).
TEST(DPHessianPath, InconsistentStructureIsAnInternalError) {
  for (const bool dense : {true, false}) {
    SCOPED_TRACE(dense);
    Block b({3, 2, 0}, 4);
    Talvex_Model_Info& t = b.tmi();
    if (dense)
      b.set_hessian({{1, 1}, {2, 1}, {2, 2}}, 2);
    else
      b.set_hessian({{1, 1}, {5, 2}, {4, 3}}, 2);
    t.Opt_Phase = 3;
    dp2_initialize(t);
    ASSERT_EQ(t.TDP->DPHes2Type, dense ? kHesDense : kHesSparse);
    ASSERT_EQ(t.StopLevel, 0);
    // Entry 1 (user column 5 = Def/Post column 1) now names another column.
    Talvex_User_Model_F& u = *t.TUM_F;
    const int last = t.TUM->NumHess;
    if (dense)
      u.HesRow(last) = b.user(4);  // column 4 has no rank
    else
      u.HesCol(last) = b.user(4);
    dphes_fill(t, 2);
    EXPECT_GE(t.StopLevel, 99);
    std::string text;
    for (const std::string& l : b.fx.doc) text += l + "\n";
    EXPECT_NE(text.find(dense ? "Hesmap error. Indx=" : "IcolI="),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(dense ? "33445" : "61111"), std::string::npos) << text;
  }
}

// Every storage request of dp_create and of the Hessian creation refused
// in turn: the feature is off, the allocation switch on again, nothing of
// it stays allocated, and the run goes on.
TEST(DPHessianMemory, RefusedRequestsTurnTheFeatureOff) {
  // dp_create: DPActive off.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Block b({4, 2, 1}, 3, false);
    Talvex_Model_Info& t = b.tmi();
    const int64_t before = t.AllocRequests;
    t.FailAllocAt = before + k;
    t.MemoryMode = 2;
    dp_create(t);
    t.MemoryMode = 1;
    const bool refused = t.AllocRequests >= t.FailAllocAt;
    t.FailAllocAt = 0;
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_EQ(t.AllocOK, 1);
    if (!refused) {
      EXPECT_EQ(t.TDP->DPActive, 1);
      EXPECT_GT(k, 5);
      break;
    }
    EXPECT_EQ(t.TDP->DPActive, 0);
    for (const auto* v : {&t.TDP_F->DPRStrw, &t.TDP_F->DPC2Stcl,
                          &t.TDP_F->DPC1Stcl, &t.TDP_F->DPRColno})
      EXPECT_FALSE(v->associated());
    EXPECT_FALSE(t.TDP_F->DPRWork.associated());
    EXPECT_FALSE(t.TDP_F->DPHesVI.associated());
  }
  // The Hessian of phase 2 in each kind.
  const std::vector<Pairs> kinds = {
      {{1, 1}, {5, 2}, {6, 6}},                  // sparse
      {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}},  // dense
  };
  for (const Pairs& entries : kinds) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(k);
      Block b({4, 2, 0}, 3);
      Talvex_Model_Info& t = b.tmi();
      b.set_hessian(entries, 1);
      t.Opt_Phase = 3;
      t.MemoryArea = 4;
      t.FailAllocAt = t.AllocRequests + k;
      dp2_initialize(t);
      const bool refused = t.AllocRequests >= t.FailAllocAt;
      t.FailAllocAt = 0;
      EXPECT_EQ(t.StopLevel, 0);
      EXPECT_EQ(t.AllocOK, 1);
      EXPECT_EQ(t.MemoryMode, 1);
      if (!refused) {
        EXPECT_EQ(t.TDP->UseDefP2, 1);
        EXPECT_GT(k, 2);
        break;
      }
      EXPECT_EQ(t.TDP->UseDefP2, 0);
      EXPECT_EQ(t.TDP->DPHesOff2, 1);
      EXPECT_FALSE(t.TDP_F->Hes2Vars.associated());
      EXPECT_FALSE(t.TDP_F->DPHes2Val.associated());
      EXPECT_FALSE(t.TDP_F->DPHes2ValD.associated());
      // Off for the rest of the solve.
      dp2_initialize(t);
      EXPECT_EQ(t.TDP->UseDefP2, 0);
    }
  }
}

}  // namespace
