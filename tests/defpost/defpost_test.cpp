// The Def/Post matrices and their step operations on a hand-built model
// (one internal row, two definitions, one post-triangular row that joins)
// against dense references built from the user Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../constr/internal_fixture.h"
#include "defpost/defpost.h"
#include "defpost/sorted_post_dp.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::fixed_row;
using evaltest::InternalModel;
using evaltest::Layout;
using namespace talvex;

// Columns 1, 2 internal; row 2 defines column 3, row 3 column 4 (through
// column 3), row 4 (post) column 5; row 5 is a post row that stays out.
// With `post`, column 5 is nonlinear in row 5, so that row 4 joins the
// Def/Post rows; the count comes from the post ordering.
struct DPModel {
  Fixture fx;
  InternalModel im;
  explicit DPModel(int post)
      : fx(5,
           {fixed_row({{1, 1.0}, {2, 1.0}}, {}, 0.0),
            fixed_row({{1, 1.5}, {3, -2.0}}, {{2, 0.7}}),
            fixed_row({{1, -0.5}, {4, 1.25}}, {{3, 0.4}, {2, -0.3}}),
            fixed_row({{4, 0.5}, {2, 1.0}, {5, 3.0}}, {}),
            post != 0 ? fixed_row({{1, 2.0}}, {{5, 1.0}})
                      : fixed_row({{5, 1.0}, {1, 2.0}}, {})},
           {0.8, -1.3, 0.6, 1.9, -0.4}),
        im(fx, [] {
          Layout l;
          l.rows = {1};
          l.cols = {1, 2};
          l.def_rows = {2, 3};
          l.def_cols = {3, 4};
          l.def_levels = {1, 2, 3};
          l.post_rows = {4, 5};
          l.post_cols = {5, 0};
          l.post_levels = {1, 3};
          l.elim_levels = {1, 3};
          l.scales = {2.0, 0.25, 1.0};
          return l;
        }()) {
    fx.deriv();
    dptest::sort_post_dp(tmi());
    EXPECT_EQ(tmi().TPI->NumPostDP, post);
  }
  Talvex_Model_Info& tmi() { return fx.tmi(); }
  Talvex_DefPost_Data& d() { return *tmi().TDP; }
  Talvex_DefPost_Data_F& w() { return *tmi().TDP_F; }

  // Value of the user Jacobian at (row, column), 0 when absent.
  double jac(int r, int c) {
    const Talvex_User_Model_F& u = fx.f();
    for (int q = u.Stlr(r); q < u.Stlr(r + 1); ++q)
      if (u.Rcnu(q) == c) return u.RJac(q);
    return 0.0;
  }
  // Dense reference of the step: the scaled internal step, then the
  // Def/Post changes that keep the first `rows` Def/Post rows (user rows
  // 2, 3, 4; columns 3, 4, 5) satisfied to first order.
  std::vector<double> step(const std::vector<double>& x, int rows) {
    std::vector<double> v = {x[0] * 2.0, x[1] * 0.25, 0.0, 0.0, 0.0};
    for (int i = 1; i <= rows; ++i) {
      double s = 0.0;
      for (int c = 1; c <= 5; ++c)
        if (c != i + 2) s += jac(i + 1, c) * v[static_cast<size_t>(c - 1)];
      v[static_cast<size_t>(i + 1)] = -s / jac(i + 1, i + 2);
    }
    return v;
  }
};

RView view_of(std::vector<double>& v) {
  RView r;
  r.set(v.data(), static_cast<int32_t>(v.size()));
  return r;
}

TEST(DefPost, CreateNumbersAndOrdersTheMatrices) {
  for (int post : {0, 1}) {
    SCOPED_TRACE(post);
    DPModel m(post);
    dp_create(m.tmi());
    ASSERT_EQ(m.tmi().StopLevel, 0);
    EXPECT_EQ(m.d().DPActive, 1);
    EXPECT_EQ(m.d().DPRow, 2 + post);
    EXPECT_EQ(m.d().DPCol, 4 + post);
    EXPECT_EQ(m.d().DPC1Used, post);
    // Rows 2, 3 (and 4): 3 + 4 (+ 3) elements; nonlinear 1 + 2.
    EXPECT_EQ(m.d().DPNz, 7 + 3 * post);
    EXPECT_EQ(m.d().DPNzNL, 3);
    EXPECT_EQ(m.d().DPNzDP, 3 + 2 * post);
    EXPECT_EQ(m.d().DPNzInt, 4 + post);
    EXPECT_EQ(m.d().DPNz1, 7);
    EXPECT_EQ(m.d().DPNzDP1, 3);
    // Each pivot last in its row, first in its column.
    for (int i = 1; i <= m.d().DPRow; ++i) {
      EXPECT_EQ(m.w().DPRColno(m.w().DPRStrw(i + 1) - 1), 2 + i);
      EXPECT_EQ(m.w().DPC2Rowno(m.w().DPC2Stcl(2 + i)), i);
    }
    EXPECT_EQ(m.w().DPC2Stcl(m.d().DPCol + 1), m.d().DPNz + 1);
  }
}

TEST(DefPost, NoDefinitionsLeaveOnlyTheScaling) {
  Fixture fx(2, {fixed_row({{1, 1.0}, {2, 1.0}}, {}, 0.0)}, {1.0, 2.0});
  InternalModel im(fx, [] {
    Layout l;
    l.rows = {1};
    l.cols = {1, 2};
    l.scales = {3.0, 0.5};
    return l;
  }());
  Talvex_Model_Info& t = fx.tmi();
  dp_create(t);
  ASSERT_EQ(t.TDP->DPActive, 1);
  EXPECT_EQ(t.TDP->DPRow, 0);
  std::vector<double> x = {1.0, 4.0};
  dp_delx(t, view_of(x));
  EXPECT_EQ(t.TDP_F->DPRWork(1), 3.0);
  EXPECT_EQ(t.TDP_F->DPRWork(2), 2.0);
  std::vector<int> list = {2, 0};
  IView l;
  l.set(list.data(), 2);
  int32_t len_u = -1;
  int64_t work = 0;
  dpr_delx_sparse(t, view_of(x), l, 1, len_u, false, work);
  EXPECT_EQ(len_u, 1);
}

// Row, column and sparse methods against the dense step, phase 2 and
// phase 1; phase 1 leaves the post row's entry alone.
TEST(DefPost, StepMethodsMatchTheDenseStep) {
  struct Case {
    int post, phase, method;  // 0 rows, 1 columns, 2 sparse
  };
  for (const Case c : {Case{0, 3, 0}, Case{0, 3, 1}, Case{0, 3, 2},
                       Case{1, 3, 0}, Case{1, 3, 1}, Case{1, 3, 2},
                       Case{1, 1, 0}, Case{1, 1, 1}, Case{1, 1, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.post << " " << c.phase << " "
                                      << c.method);
    DPModel m(c.post);
    dp_create(m.tmi());
    m.tmi().Opt_Phase = c.phase;
    const int rows = c.phase == 1 ? 2 : 2 + c.post;
    // A new Jacobian at another point: the lazy refresh must take it.
    m.fx.f().Xusr(2) = 0.9;
    m.fx.f().Xusr(3) = -1.1;
    m.fx.deriv();
    EXPECT_EQ(m.d().DPRCurrent, 0);
    const std::vector<double> x0 = {0.3, -0.7};
    const std::vector<double> ref = m.step(x0, rows);
    RView work = m.w().DPRWork;
    if (c.post == 1) work(5) = 99.0;
    std::vector<double> x = x0;
    if (c.method == 0) dpr_delx(m.tmi(), view_of(x));
    if (c.method == 1) dpc_delx(m.tmi(), view_of(x));
    if (c.method == 2) {
      if (c.post == 1) work(5) = 0.0;
      std::vector<int> list = {1, 2, 0, 0, 0};
      IView l;
      l.set(list.data(), 5);
      int32_t len_u = 0;
      int64_t counter = 0;
      dpr_delx_sparse(m.tmi(), view_of(x), l, 2, len_u, true, counter);
      EXPECT_EQ(len_u, 2 + rows);
      EXPECT_GT(counter, 0);
      EXPECT_EQ(x[0], 0.0);
      EXPECT_EQ(x[1], 0.0);
      if (c.post == 1 && c.phase == 1) work(5) = 99.0;
    }
    for (int k = 1; k <= 2 + rows; ++k)
      EXPECT_NEAR(work(k), ref[static_cast<size_t>(k - 1)], 1e-12) << k;
    if (c.post == 1 && c.phase == 1) {
      EXPECT_EQ(work(5), 99.0);
    }
  }
}

// <Z x, g> = <x, Z^T g>: the folding is the transpose of the step.
TEST(DefPost, EliminationIsTheTransposedStep) {
  for (int post : {0, 1}) {
    SCOPED_TRACE(post);
    DPModel m(post);
    dp_create(m.tmi());
    m.tmi().Opt_Phase = 3;
    const int rows = 2 + post;
    const std::vector<double> x = {0.45, 1.7};
    const std::vector<double> zx = m.step(x, rows);
    std::vector<double> g = {0.2, -1.1, 0.8, 1.3, -0.6};
    double lhs = 0.0;
    for (int k = 0; k < 2 + rows; ++k)
      lhs += zx[static_cast<size_t>(k)] * g[static_cast<size_t>(k)];
    RView gv = view_of(g);
    dpr_eliminate(m.tmi(), gv);
    const double rhs =
        x[0] * m.w().DPRWork(1) + x[1] * m.w().DPRWork(2);
    EXPECT_NEAR(lhs, rhs, 1e-12);
  }
}

TEST(DefPost, ColumnMethodCarriesANaN) {
  DPModel m(1);
  dp_create(m.tmi());
  std::vector<double> x = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  dpc_delx(m.tmi(), view_of(x));
  for (int k : {3, 4, 5}) EXPECT_TRUE(std::isnan(m.w().DPRWork(k))) << k;
}

TEST(DefPost, CostChoicePicksTheCheaperMethod) {
  DPModel m(0);
  dp_create(m.tmi());
  Talvex_Internal_Model& tim = *m.tmi().TIM;
  // Rows 2, nz 7, int 4, dp 3, n 2: row cost 12, column cost 9.2 + 6 f
  // with f = min(1, (NumSup + H) / n).
  // H counts the basic variables of the step's list (NumNzUpCol), not the
  // columns whose X1Row entry is current.
  tim.Cnt_X1Row = 2;
  tim.NumNzUpCol = 0;
  tim.NumSup = 1;  // f = 0.5: column cost 12.2 > 12
  EXPECT_TRUE(dp_delx_by_rows(m.tmi()));
  tim.NumSup = 0;  // f = 0: column cost 9.2 < 12
  EXPECT_FALSE(dp_delx_by_rows(m.tmi()));
  tim.NumNzUpCol = 1;  // f = 0.5 from the list alone
  EXPECT_TRUE(dp_delx_by_rows(m.tmi()));
  tim.NumNzUpCol = 0;
  tim.NumSup = 5;  // f capped at 1
  EXPECT_TRUE(dp_delx_by_rows(m.tmi()));
}

TEST(DefPost, MissingPivotIsAnInternalError) {
  DPModel m(1);
  // Post row 5 (no pivot column of its own) joins as Def/Post row 4: a
  // count the post ordering never gives, set by hand.
  m.tmi().TPI->NumPostDP = 2;
  dp_create(m.tmi());
  EXPECT_GE(m.tmi().StopLevel, 99);
  EXPECT_EQ(m.d().DPActive, 0);
}

// A definitional row with an element in a post-triangular Def/Post column
// lies beyond the phase-1 columns: every such element is written out, then
// internal error 66666; the Def/Post data stay off.
TEST(DefPost, DefinitionReachingAPostColumnIsAnInternalError) {
  // Column 1 internal; row 2 defines column 2 and holds column 3, which
  // the joining post row 3 defines.
  Fixture fx(3,
             {fixed_row({{1, 1.0}}, {{3, 0.1}}, 0.0),
              fixed_row({{1, 0.5}, {2, 2.0}, {3, 1.0}}, {}),
              fixed_row({{2, 1.0}, {3, 4.0}}, {})},
             {0.1, 0.2, 0.3});
  InternalModel im(fx, [] {
    Layout l;
    l.rows = {1};
    l.cols = {1};
    l.def_rows = {2};
    l.def_cols = {2};
    l.def_levels = {1, 2};
    l.post_rows = {3};
    l.post_cols = {3};
    l.post_levels = {1, 2};
    l.elim_levels = {1, 2};
    return l;
  }());
  fx.deriv();
  Talvex_Model_Info& t = fx.tmi();
  // Column 3 is nonlinear in row 1: the post row joins.
  dptest::sort_post_dp(t);
  ASSERT_EQ(t.TPI->NumPostDP, 1);
  dp_create(t);
  EXPECT_GE(t.StopLevel, 99);
  EXPECT_EQ(t.TDP->DPActive, 0);
  std::string text;
  for (const std::string& l : fx.doc) text += l + "\n";
  EXPECT_NE(text.find("Overflow. IrowI="), std::string::npos) << text;
  EXPECT_NE(text.find("66666"), std::string::npos) << text;
}

}  // namespace
