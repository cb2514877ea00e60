// A definitional block placed by hand in the orders of a small user model:
// pre-triangular, full-model, definitional and post-triangular rows and
// columns, each defined column with its pivot first and its middle-row
// elements up to DefColEnd, the control rows and columns numbered, and the
// work arrays of the searches allocated as the detection leaves them.
// Elements are given by order position; user numbers are a shuffle of
// them. The dense elimination of the block at the user Jacobian's values is
// the reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "defcon/control.h"
#include "intusr/intusr_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"

namespace controltest {

using intusrtest::Elem;
using intusrtest::kImpFre;
using intusrtest::kLinear;
using intusrtest::kNonLin;

// An element by row and column position in the orders.
struct PosElem {
  int32_t row, col, type;
  double value;
};

// Section sizes and elements of a placed block.
struct Block {
  int32_t pre_r = 0, full_r = 0, post_r = 0;
  int32_t pre_c = 0, full_c = 0, post_c = 0;
  int32_t nd = 0;
  std::vector<PosElem> elems;

  int32_t rows() const { return pre_r + full_r + nd + post_r; }
  int32_t cols() const { return pre_c + full_c + nd + post_c; }
  // Positions of full row i, full column j, definition k.
  int32_t full_row(int32_t i) const { return pre_r + i; }
  int32_t full_col(int32_t j) const { return pre_c + j; }
  int32_t def_row(int32_t k) const { return pre_r + full_r + k; }
  int32_t def_col(int32_t k) const { return pre_c + full_c + k; }
  // Pivot of definition k and one element.
  void pivot(int32_t k, double v, int32_t type = kImpFre) {
    elems.push_back({def_row(k), def_col(k), type, v});
  }
  void add(int32_t row, int32_t col, int32_t type, double v) {
    elems.push_back({row, col, type, v});
  }
};

// A random block: every definitional row uses some earlier defined
// columns and some full columns, full rows use full and defined columns,
// and the pre- and post-triangular sections touch all of them. Types mix
// Linear, NonLin and ImpFre; values are away from zero.
inline Block random_block(int32_t full_r, int32_t full_c, int32_t nd,
                          uint32_t seed, int32_t density = 30) {
  std::mt19937 gen(seed);
  Block b;
  b.pre_r = 2;
  b.post_r = 2;
  b.pre_c = 2;
  b.post_c = 2;
  b.full_r = full_r;
  b.full_c = full_c;
  b.nd = nd;
  auto chance = [&](int32_t percent) {
    return static_cast<int32_t>(gen() % 100) < percent;
  };
  auto value = [&] {
    const double v = 0.5 + static_cast<double>(gen() % 1000) / 250.0;
    return gen() % 2 ? v : -v;
  };
  auto type = [&] {
    const int32_t t[3] = {kLinear, kNonLin, kImpFre};
    return t[gen() % 3];
  };
  for (int32_t k = 1; k <= nd; ++k) {
    b.pivot(k, value(), gen() % 4 ? kImpFre : kNonLin);
    for (int32_t d = 1; d < k; ++d)
      if (chance(density)) b.add(b.def_row(k), b.def_col(d), type(), value());
    for (int32_t j = 1; j <= full_c; ++j)
      if (chance(density / 2)) b.add(b.def_row(k), b.full_col(j), type(), value());
  }
  for (int32_t i = 1; i <= full_r; ++i) {
    for (int32_t j = 1; j <= full_c; ++j)
      if (chance(density / 2)) b.add(b.full_row(i), b.full_col(j), type(), value());
    for (int32_t k = 1; k <= nd; ++k)
      if (chance(density / 2)) b.add(b.full_row(i), b.def_col(k), type(), value());
  }
  // The pre- and post-triangular sections.
  const int32_t outer_rows[4] = {1, 2, b.rows() - 1, b.rows()};
  const int32_t outer_cols[4] = {1, 2, b.cols() - 1, b.cols()};
  for (int32_t r : outer_rows)
    for (int32_t c = 1; c <= b.cols(); ++c)
      if (chance(30)) b.add(r, c, type(), value());
  for (int32_t c : outer_cols)
    for (int32_t r = 3; r <= b.rows() - 2; ++r)
      if (chance(30)) b.add(r, c, type(), value());
  return b;
}

// Number the control rows and columns of the block placed in the orders
// (full rows with an element in a defined column, full columns with one in
// a definitional row), their lists not built, and allocate the work arrays
// of the searches at the lengths the detection gives them (the searches
// grow the stack). dense: the dense-list threshold (-1: NumDef / 5).
inline void set_up_controls(talvex::Talvex_Model_Info& t, int32_t dense = -1) {
  using namespace talvex;
  Talvex_Preproc_Info& tp = *t.TPI;
  Talvex_Preproc_Info_F& pf = *t.TPI_F;
  Talvex_User_Model_F& uf = *t.TUM_F;
  const int32_t nd = tp.NumDef;
  const int32_t fr = tp.LastFulRow - tp.NumPreRow;
  const int32_t fc = tp.LastFulCol - tp.NumPreCol;
  tp.NumFulRow = fr;
  tp.NumFulCol = fc;
  std::vector<int32_t> rows, cols;
  for (int32_t i = 1; i <= fr; ++i) {
    const int32_t u = pf.Order2Row(tp.NumPreRow + i);
    for (int32_t p = uf.Stlr(u); p < uf.Stlr(u + 1); ++p) {
      const int32_t c = pf.Col2Order(uf.Rcnu(p));
      if (c > tp.LastFulCol && c <= tp.LastDefCol) {
        rows.push_back(i);
        break;
      }
    }
  }
  for (int32_t j = 1; j <= fc; ++j) {
    const int32_t c = pf.Order2Col(tp.NumPreCol + j);
    for (int32_t p = uf.Stcl(c); p < uf.Stcl(c + 1); ++p) {
      const int32_t r = pf.Row2Order(uf.Rnum(p));
      if (r > tp.LastFulRow && r <= tp.LastDefRow) {
        cols.push_back(j);
        break;
      }
    }
  }
  tp.NumConRow = static_cast<int32_t>(rows.size());
  tp.NumConCol = static_cast<int32_t>(cols.size());
  Talvex_Internal_Model_F& tf = *t.TIM_F;
  for (IntMember m : {tim::ConRowIndx, tim::ConColIndx, tum::ConRowNo,
                      tum::ConColNo, tpi::ConRowFrom, tpi::ConRowTo,
                      tpi::ConColFrom, tpi::ConColTo, tpi::ConRowCols,
                      tpi::ConColRows, tpi::Pattern, tpi::IndxSeen,
                      tpi::IndxStack, tpi::EleStack, tpi::CCStLevel,
                      tpi::DefList, tpi::ColList})
    deallocate_int(t, m, false);
  deallocate_log(t, tpi::DefRemoved, false);
  deallocate_rvec(t, tpi::UpdtCon, false);
  allocate_int(t, tim::ConRowIndx, std::max(fr, 1));
  allocate_int(t, tim::ConColIndx, std::max(fc, 1));
  clear_int(t, tf.ConRowIndx);
  clear_int(t, tf.ConColIndx);
  const int32_t nr = std::max(tp.NumConRow, 1);
  const int32_t nc = std::max(tp.NumConCol, 1);
  allocate_int(t, tum::ConRowNo, nr);
  allocate_int(t, tum::ConColNo, nc);
  for (IntMember m : {tpi::ConRowFrom, tpi::ConRowTo}) allocate_int(t, m, nr);
  for (IntMember m : {tpi::ConColFrom, tpi::ConColTo}) allocate_int(t, m, nc);
  allocate_int(t, tpi::ConRowCols, 4 * std::max(nd, 1));
  allocate_int(t, tpi::ConColRows, 4 * std::max(nd, 1));
  for (size_t l = 1; l <= rows.size(); ++l) {
    tf.ConRowIndx(rows[l - 1]) = static_cast<int32_t>(l);
    uf.ConRowNo(l) = pf.Order2Row(tp.NumPreRow + rows[l - 1]);
    pf.ConRowFrom(l) = pf.ConRowTo(l) = 0;
  }
  for (size_t l = 1; l <= cols.size(); ++l) {
    tf.ConColIndx(cols[l - 1]) = static_cast<int32_t>(l);
    uf.ConColNo(l) = pf.Order2Col(tp.NumPreCol + cols[l - 1]);
    pf.ConColFrom(l) = pf.ConColTo(l) = 0;
  }
  tp.LenConRowCols = tp.LenConColRows = 0;
  const int32_t len = std::max(fr, fc) + nd;
  const int32_t n1 = std::max(nd, 1);
  allocate_int(t, tpi::Pattern, len);
  allocate_int(t, tpi::IndxSeen, len);
  allocate_int(t, tpi::IndxStack, n1);
  allocate_int(t, tpi::EleStack, n1);
  allocate_rvec(t, tpi::UpdtCon, len, t.ThreadC);
  allocate_int(t, tpi::CCStLevel, n1 + 1);
  allocate_int(t, tpi::DefList, n1);
  allocate_int(t, tpi::ColList, n1);
  allocate_log(t, tpi::DefRemoved, n1);
  clear_int(t, pf.Pattern);
  clear_rvec(t, tp.UpdtCon);
  clear_int(t, pf.DefRemoved);
  tp.DenseConRow = tp.DenseConCol = dense >= 0 ? dense : nd / 5;
}

// The eliminated Jacobian of the full model at the user Jacobian's values
// (RJac), by internal row and column (E[i][j], 1-based): the forward
// substitution of every full column through the lower-triangular
// definitional block, then the full rows.
inline std::vector<std::vector<double>> dense_elimination(
    const talvex::Talvex_Model_Info& t) {
  const talvex::Talvex_Preproc_Info& tp = *t.TPI;
  const talvex::Talvex_Preproc_Info_F& pf = *t.TPI_F;
  const talvex::Talvex_User_Model_F& uf = *t.TUM_F;
  const int32_t nd = tp.NumDef;
  const int32_t fr = tp.LastFulRow - tp.NumPreRow;
  const int32_t fc = tp.LastFulCol - tp.NumPreCol;
  auto mat = [](int32_t r, int32_t c) {
    return std::vector<std::vector<double>>(r + 1,
                                            std::vector<double>(c + 1, 0.0));
  };
  auto gx = mat(nd, fc), gy = mat(nd, nd), fx = mat(fr, fc), fy = mat(fr, nd);
  for (int32_t c = 1; c <= t.TUM->NumVar; ++c)
    for (int32_t p = uf.Stcl(c); p < uf.Stcl(c + 1); ++p) {
      const int32_t i = pf.Row2Order(uf.Rnum(p)) - tp.NumPreRow;
      const int32_t j = pf.Col2Order(c) - tp.NumPreCol;
      const double v = uf.RJac(uf.JpC2R(p));
      const int32_t k = i - fr, d = j - fc;
      const bool full_r = i >= 1 && i <= fr, full_c = j >= 1 && j <= fc;
      const bool def_r = k >= 1 && k <= nd, def_c = d >= 1 && d <= nd;
      if (def_r && full_c) gx[k][j] = v;
      if (def_r && def_c) gy[k][d] = v;
      if (full_r && full_c) fx[i][j] = v;
      if (full_r && def_c) fy[i][d] = v;
    }
  auto out = mat(fr, fc);
  for (int32_t j = 1; j <= fc; ++j) {
    std::vector<double> z(nd + 1, 0.0);
    for (int32_t k = 1; k <= nd; ++k) {
      double s = gx[k][j];
      for (int32_t d = 1; d < k; ++d) s += gy[k][d] * z[d];
      z[k] = -s / gy[k][k];
    }
    for (int32_t i = 1; i <= fr; ++i) {
      double s = fx[i][j];
      for (int32_t d = 1; d <= nd; ++d) s += fy[i][d] * z[d];
      out[i][j] = s;
    }
  }
  return out;
}

class ControlFixture : public intusrtest::IntusrFixture {
 protected:
  // Place the block: user model, orders, DefColEnd, control numbering and
  // the work arrays. dense: the dense-list threshold of rows and columns
  // (-1: one fifth of the definitions).
  void place(const Block& b, uint32_t seed = 1, int32_t dense = -1) {
    // A new block starts from a fresh root record.
    if (placed_) {
      TearDown();
      SetUp();
      forget_lines();
    }
    placed_ = true;
    b_ = b;
    const int32_t m = b.rows(), n = b.cols();
    row_user_ = intusrtest::shuffled(m, seed);
    col_user_ = intusrtest::shuffled(n, seed + 100);
    // Column lists in position order: a defined column's pivot first,
    // then its middle-row elements, then the rest.
    std::vector<std::vector<PosElem>> by_col(n + 1);
    for (const PosElem& e : b.elems) by_col[e.col].push_back(e);
    intusrtest::UserModel u(n, m);
    std::vector<int32_t> middle_count(b.nd + 1, 0);
    for (int32_t c = 1; c <= n; ++c) {
      std::vector<PosElem>& list = by_col[c];
      const int32_t k = c - b.pre_c - b.full_c;
      auto rank = [&](const PosElem& e) {
        if (k >= 1 && k <= b.nd && e.row == b.def_row(k)) return 0;
        return middle(e.row) ? 1 : 2;
      };
      std::stable_sort(list.begin(), list.end(),
                       [&](const PosElem& x, const PosElem& y) {
                         return rank(x) < rank(y);
                       });
      for (const PosElem& e : list) {
        u.cols[col_user_[c - 1] - 1].push_back(
            {row_user_[e.row - 1], e.type, e.value});
        if (k >= 1 && k <= b.nd && rank(e) == 1) ++middle_count[k];
      }
    }
    load(u);
    set_orders(row_user_, {b.pre_r, 0, b.full_r, b.full_r, b.nd, b.post_r},
               col_user_, {b.pre_c, 0, b.full_c, b.full_c, b.nd, b.post_c});
    talvex::Talvex_Model_Info& t = tmi();
    const int32_t nd = std::max(b.nd, 1);
    talvex::allocate_int(t, talvex::tum::DefColEnd, nd);
    for (int32_t k = 1; k <= b.nd; ++k)
      tum_f().DefColEnd(k) = tum_f().Stcl(col_user_[b.def_col(k) - 1]) +
                             middle_count[k];
    tim().NumRow = b.full_r;
    tim().NumCol = b.full_c;
    tim().Model_Type = 3;
    set_up_controls(t, dense);
    ASSERT_EQ(t.StopLevel, 0);
  }

  bool middle(int32_t row) const {
    return row > b_.pre_r && row <= b_.pre_r + b_.full_r + b_.nd;
  }
  int32_t user_row(int32_t pos) const { return row_user_[pos - 1]; }
  int32_t user_col(int32_t pos) const { return col_user_[pos - 1]; }

  std::vector<std::vector<double>> dense_elimination() {
    return controltest::dense_elimination(tmi());
  }

  // Structure of the eliminated column of full column j by internal row
  // 1..full_r + nd, with the linearity marks: 0 not reached, 1 reached only
  // through linear elements, 2 through some nonlinear one (the pivots do
  // not count).
  std::vector<int32_t> column_marks(int32_t j) const {
    const Block& b = b_;
    std::vector<int32_t> mark(b.full_r + b.nd + 1, 0);
    auto raise = [&](int32_t r, int32_t m) { mark[r] = std::max(mark[r], m); };
    // Direct elements first, then the links in definition order.
    for (const PosElem& e : b.elems)
      if (e.col == b.full_col(j) && middle(e.row))
        raise(e.row - b.pre_r, e.type == kNonLin ? 2 : 1);
    for (int32_t d = 1; d <= b.nd; ++d) {
      const int32_t md = mark[b.full_r + d];
      if (md == 0) continue;
      for (const PosElem& e : b.elems)
        if (e.col == b.def_col(d) && middle(e.row) && e.row != b.def_row(d))
          raise(e.row - b.pre_r, e.type == kNonLin ? 2 : md);
    }
    return mark;
  }

  Block b_;
  bool placed_ = false;
  std::vector<int32_t> row_user_, col_user_;
};

}  // namespace controltest
