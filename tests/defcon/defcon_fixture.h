// A root record holding a user model with a definitional block placed by
// hand in the orders, and the working state of the definition search over
// it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "../intusr/intusr_fixture.h"
#include "defcon/defcon_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace defcontest {

using intusrtest::Elem;
using intusrtest::kImpFre;
using intusrtest::kLinear;
using intusrtest::kNonLin;
using intusrtest::Sections;
using intusrtest::UserModel;

// Part sizes of one order: pre-triangular, full model without penalties,
// penalty part, definitions, post-triangular.
struct Parts {
  int32_t pre = 0, np = 0, pen = 0, def = 0, post = 0;
  int32_t total() const { return pre + np + pen + def + post; }
  Sections sections() const { return {pre, 0, np, np + pen, def, post}; }
};

// Definition `from`'s column used in the row of definition `to` (from < to).
struct Link {
  int32_t from, to, type;
};

// A model laid out by positions: position p of the row (column) order holds
// user row rows[p-1] (column cols[p-1]). Every column outside the block has
// one linear element; the defined column of definition i has its pivot
// (ImpFre, value 2 + i) in the row of i, unless `no_pivot` names it, and
// one linear element in the first row of each of the pre-triangular,
// no-penalty and post-triangular parts that exist; links add their
// elements.
struct BlockModel {
  Parts rp, cp;
  std::vector<int32_t> rows, cols;  // position -> user number
  UserModel user{0, 0};

  BlockModel(const Parts& r, const Parts& c, const std::vector<Link>& links,
             uint32_t seed, int32_t no_pivot = 0)
      : rp(r),
        cp(c),
        rows(intusrtest::shuffled(r.total(), seed)),
        cols(intusrtest::shuffled(c.total(), seed + 7)),
        user(c.total(), r.total()) {
    const int32_t m = r.total(), n = c.total();
    const int32_t first_def_row = r.pre + r.np + r.pen;
    const int32_t first_def_col = c.pre + c.np + c.pen;
    std::vector<std::vector<Elem>> by_pos(n);
    for (int32_t p = 1; p <= n; ++p) {
      if (p > first_def_col && p <= first_def_col + c.def) continue;
      const int32_t rpos = (p - 1) % m + 1;
      by_pos[p - 1].push_back({rows[rpos - 1], kLinear, 1.0 + p % 5});
    }
    for (int32_t i = 1; i <= c.def; ++i) {
      std::vector<Elem>& col = by_pos[first_def_col + i - 1];
      if (i != no_pivot)
        col.push_back({rows[first_def_row + i - 1], kImpFre, 2.0 + i});
      if (r.pre > 0) col.push_back({rows[0], kLinear, 0.5});
      if (r.np > 0) col.push_back({rows[r.pre], kLinear, 0.25});
      if (r.post > 0) col.push_back({rows[m - r.post], kLinear, 0.125});
    }
    for (const Link& l : links) {
      by_pos[first_def_col + l.from - 1].push_back(
          {rows[first_def_row + l.to - 1], l.type, 0.75});
    }
    for (int32_t p = 1; p <= n; ++p) {
      std::vector<Elem>& col = by_pos[p - 1];
      std::sort(col.begin(), col.end(),
                [](const Elem& a, const Elem& b) { return a.row < b.row; });
      user.cols[cols[p - 1] - 1] = col;
    }
  }
  // User row of definition i, user column of definition i.
  int32_t def_row(int32_t i) const {
    return rows[rp.pre + rp.np + rp.pen + i - 1];
  }
  int32_t def_col(int32_t i) const {
    return cols[cp.pre + cp.np + cp.pen + i - 1];
  }
};

class DefconFixture : public intusrtest::IntusrFixture {
 protected:
  // Load the model (every row an equality, no column initialised by the
  // host) and place its block as the block search leaves it: orders,
  // sizes and, unless the search is still to run (searched false),
  // DefRows, DefCols, DefEQ2 = 100 + i, DCStLevel and DefColEnd; the
  // working state over the root record.
  void load_block(const BlockModel& b, bool searched = true) {
    load(b.user);
    talvex::Talvex_Model_Info& t = tmi();
    talvex::allocate_rvec(t, talvex::tum::Rhsv, b.user.m);
    talvex::allocate_rvec(t, talvex::tum::XBase, b.user.n);
    talvex::allocate_int(t, talvex::tum::Rowt, b.user.m);
    talvex::allocate_log(t, talvex::tum::IsInitialized, b.user.n);
    talvex::clear_int(t, tum_f().Rowt);
    talvex::clear_int(t, tum_f().IsInitialized);
    set_orders(b.rows, b.rp.sections(), b.cols, b.cp.sections());
    talvex::Talvex_Preproc_Info& p = tpi();
    p.NumDefRow = p.LastDefRow - p.NumPreRow;
    p.NumDefCol = p.LastDefCol - p.NumPreCol;
    const int32_t n = b.rp.def;
    using namespace talvex;
    if (!searched) {
      ASSERT_EQ(t.StopLevel, 0);
      state_ = std::make_unique<talvex::DefconState>(t);
      return;
    }
    allocate_int(t, tpi::DefRows, n);
    allocate_int(t, tpi::DefCols, n);
    allocate_int(t, tpi::DefEQ2, n);
    allocate_int(t, tpi::DCStLevel, n + 1);
    allocate_int(t, tum::DefColEnd, n);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t i = 1; i <= n; ++i) tpi_f().DefEQ2(i) = 100 + i;
    state_ = std::make_unique<talvex::DefconState>(t);
  }

  // load_block and the vectors the driver gives a block (NzRow = 10 + i,
  // NzCol = 20 + i, Fill = 1000 + i, DefRemoved all false), NumDefMin and
  // the sizes.
  void place(const BlockModel& b, int32_t num_def_min) {
    load_block(b);
    talvex::Talvex_Model_Info& t = tmi();
    const int32_t n = b.rp.def;
    using namespace talvex;
    allocate_int(t, tpi::NzRow, n);
    allocate_int(t, tpi::NzCol, n);
    allocate_lint(t, tpi::Fill, n);
    allocate_log(t, tpi::DefRemoved, n);
    ASSERT_EQ(t.StopLevel, 0);
    Talvex_Preproc_Info_F& f = tpi_f();
    for (int32_t i = 1; i <= n; ++i) {
      f.NzRow(i) = 10 + i;
      f.NzCol(i) = 20 + i;
      f.Fill(i) = 1000 + i;
      f.DefRemoved(i) = 0;
    }
    state_->NumDefMin = num_def_min;
    state_->defsizes();
  }

  talvex::DefconState& state() { return *state_; }

  // The user rows (columns) in order positions 1..size.
  std::vector<int32_t> row_order() {
    const talvex::IView o = tpi_f().Order2Row;
    return std::vector<int32_t>(o.base, o.base + o.n);
  }
  std::vector<int32_t> col_order() {
    const talvex::IView o = tpi_f().Order2Col;
    return std::vector<int32_t>(o.base, o.base + o.n);
  }

  // The orders are inverse and the sizes follow from NumDef.
  void expect_consistent_layout() {
    const talvex::Talvex_Preproc_Info& p = tpi();
    const talvex::Talvex_Preproc_Info_F& f = tpi_f();
    const int32_t m = tmi().TUM->NumCon, n = tmi().TUM->NumVar;
    for (int32_t k = 1; k <= m; ++k) EXPECT_EQ(f.Row2Order(f.Order2Row(k)), k);
    for (int32_t k = 1; k <= n; ++k) EXPECT_EQ(f.Col2Order(f.Order2Col(k)), k);
    EXPECT_EQ(p.LastDefRow, m - p.NumPostRow);
    EXPECT_EQ(p.LastFulRow, p.LastDefRow - p.NumDef);
    EXPECT_EQ(p.LastNPRow, p.LastFulRow - p.NumPenRow);
    EXPECT_EQ(p.NumFulRow, p.LastFulRow - p.NumPreRow);
    EXPECT_EQ(p.NumNPRow, p.NumFulRow - p.NumPenRow);
    EXPECT_EQ(p.LastDefCol, n - p.NumPostCol);
    EXPECT_EQ(p.LastFulCol, p.LastDefCol - p.NumDef);
    EXPECT_EQ(p.LastNpCol, p.LastFulCol - p.NumPenCol);
    EXPECT_EQ(p.NumFulCol, p.LastFulCol - p.NumPreCol);
    EXPECT_EQ(p.NumNpCol, p.NumFulCol - p.NumPenCol);
    EXPECT_EQ(tim().NumRow, p.NumFulRow);
  }

  std::unique_ptr<talvex::DefconState> state_;
};

}  // namespace defcontest
