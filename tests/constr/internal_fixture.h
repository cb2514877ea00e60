// An internal model built by hand on top of the user-row fixture: the
// column-wise user Jacobian, the row and column orders with their
// definitional and post-triangular sections and levels, and the scaled
// internal model of the internal rows and columns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "eval_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace evaltest {

// Turns a short hand-written description of a presolved model into the filled records that the
// evaluation routines read. A Layout lists which user rows and columns fall in each section, and
// InternalModel checks nothing about it but builds everything from it in its constructor. The
// build goes from the orders to the column-wise user Jacobian, then to the pivots that look up
// positions in that Jacobian, and last to the scaled internal model copied from it. Indices in the
// lists are user indices counted from 1, while the vectors holding them count from 0. The records
// belong to the Fixture, so later calls through either object see the same state.
struct Layout {
  std::vector<int> rows;  // internal rows (user rows, in internal order)
  std::vector<int> cols;  // internal columns (user columns, in order)
  // Definitional rows and the columns they define, in section order, with
  // the level starts (positions within the section, levels + 1 entries).
  std::vector<int> def_rows, def_cols, def_levels;
  // Post-triangular rows in section order and what each is solved for: a
  // user column, or 0 for the row's slack; evaluation and elimination
  // level starts.
  std::vector<int> post_rows, post_cols, post_levels, elim_levels;
  // May be shorter than columns plus slacks: the entries left out count as 1. With two columns and
  // one row, {2.0, 4.0} scales the columns and leaves the slack at 1.
  std::vector<double> scales;  // Cscl by internal column, then slacks; 1s
  int model_type = 3;
  int obj_row = 0, obj_col = 0, neg_dir = 1;  // obj_col: a user column
};

// Holds no model data of its own beyond the layout; the accessors reach through to the fixture's
// records, so a test can change a field after construction and the next evaluation call works on
// it.
class InternalModel {
 public:
  // The whole model is built here, so the fixture must already have its user rows and point, and
  // it must outlive this object. Later changes to the caller's Layout have no effect.
  InternalModel(Fixture& fx, const Layout& l) : fx_(fx), l_(l) { build(); }

  talvex::Talvex_Model_Info& tmi() { return fx_.tmi(); }
  talvex::Talvex_Internal_Model& tim() { return *fx_.tmi().TIM; }
  talvex::Talvex_Internal_Model_F& t() { return *fx_.tmi().TIM_F; }
  talvex::Talvex_Preproc_Info& tpi() { return *fx_.tmi().TPI; }
  talvex::Talvex_Preproc_Info_F& p() { return *fx_.tmi().TPI_F; }
  talvex::Talvex_User_Model_F& f() { return fx_.f(); }

  // Column-ordered position of the element of user row r in user column c.
  int element(int r, int c) {
    // A linear search over one column, usable only once build has filled Stcl and Rnum; build
    // itself calls it for the post pivots.
    for (int k = f().Stcl(c); k < f().Stcl(c + 1); ++k)
      if (f().Rnum(k) == r) return k;
    // This marks the test as failed but does not stop it, so the caller carries on with position
    // 0, which is no element in this 1-based numbering.
    ADD_FAILURE() << "no element " << r << "," << c;
    return 0;
  }
  // Set the internal point from user values of the internal columns.
  void set_point(const std::vector<double>& user_values) {
    // Entry j belongs to internal column j, not user column j, and is divided by its scale: a user
    // value of 6 with scale 2 is stored as 3. Columns beyond the end of the vector keep their
    // values.
    for (size_t j = 1; j <= user_values.size(); ++j)
      t().XSol(static_cast<int>(j)) =
          user_values[j - 1] / t().Cscl(static_cast<int>(j));
    // The user point no longer matches XSol, and clearing the flag marks it as out of date.
    tmi().XusrCurrent = 0;
  }

 private:
  void build() {
    using namespace talvex;
    Talvex_Model_Info& t0 = fx_.tmi();
    Talvex_User_Model& u = *t0.TUM;
    Talvex_User_Model_F& v = *t0.TUM_F;
    const int n = u.NumVar, m = u.NumCon, nz = u.NumNz;
    const int nr = static_cast<int>(l_.rows.size());
    const int nc = static_cast<int>(l_.cols.size());
    const int nd = static_cast<int>(l_.def_rows.size());
    const int np = static_cast<int>(l_.post_rows.size());

    // Row and column orders: internal, definitional, post, then the rest.
    std::vector<int> row_order(l_.rows), col_order(l_.cols);
    row_order.insert(row_order.end(), l_.def_rows.begin(), l_.def_rows.end());
    row_order.insert(row_order.end(), l_.post_rows.begin(), l_.post_rows.end());
    col_order.insert(col_order.end(), l_.def_cols.begin(), l_.def_cols.end());
    // Rows solved for their slack have 0 in post_cols and take no place in the column order, so
    // this count can be lower than the number of post rows.
    int num_post_col = 0;
    for (int c : l_.post_cols)
      if (c != 0) {
        col_order.push_back(c);
        ++num_post_col;
      }
    // Rows in no section follow in ascending order. The orders come out as permutations only if
    // the layout names each row and column at most once.
    for (int r = 1; r <= m; ++r)
      if (std::find(row_order.begin(), row_order.end(), r) == row_order.end())
        row_order.push_back(r);
    for (int c = 1; c <= n; ++c)
      if (std::find(col_order.begin(), col_order.end(), c) == col_order.end())
        col_order.push_back(c);
    Talvex_Preproc_Info& tp = *t0.TPI;
    Talvex_Preproc_Info_F& pf = *t0.TPI_F;
    allocate_int(t0, tpi::Order2Row, m);
    allocate_int(t0, tpi::Row2Order, m);
    allocate_int(t0, tpi::Order2Col, n);
    allocate_int(t0, tpi::Col2Order, n);
    for (int k = 1; k <= m; ++k) {
      pf.Order2Row(k) = row_order[static_cast<size_t>(k - 1)];
      pf.Row2Order(pf.Order2Row(k)) = k;
    }
    // Stays true only when internal column k is user column k for all of the first nc places; the
    // order of later columns does not matter.
    bool sequential = true;
    for (int k = 1; k <= n; ++k) {
      pf.Order2Col(k) = col_order[static_cast<size_t>(k - 1)];
      pf.Col2Order(pf.Order2Col(k)) = k;
      if (k <= nc && pf.Order2Col(k) != k) sequential = false;
    }
    tp.Return_Code = 0;
    tp.NumPreRow = tp.NumPreCol = 0;
    tp.NumDef = nd;
    // These are cumulative end places in the orders. With 3 internal and 2 definitional rows, the
    // definitional section ends at 5 and the post rows start at 6.
    tp.LastFulRow = nr;
    tp.LastFulCol = nc;
    tp.LastDefRow = nr + nd;
    tp.LastDefCol = nc + nd;
    tp.NumPostRow = np;
    tp.NumPostCol = num_post_col;
    tp.PrimalSequential = sequential ? 1 : 0;

    // Pivot rows: the element of a defined or post column in its own row
    // comes first in the column.
    std::vector<int> head_row(static_cast<size_t>(n + 1), 0);
    // Indexed by user column; 0 is left for columns that are no pivot, which keep plain row order
    // below.
    for (int k = 0; k < nd; ++k)
      head_row[static_cast<size_t>(l_.def_cols[static_cast<size_t>(k)])] =
          l_.def_rows[static_cast<size_t>(k)];
    for (int k = 0; k < np; ++k)
      if (l_.post_cols[static_cast<size_t>(k)] != 0)
        head_row[static_cast<size_t>(l_.post_cols[static_cast<size_t>(k)])] =
            l_.post_rows[static_cast<size_t>(k)];

    // Column-wise user Jacobian with the cross references.
    allocate_int(t0, tum::Stcl, n + 1);
    allocate_int(t0, tum::Rnum, nz);
    allocate_int(t0, tum::Cnum, nz);
    allocate_int(t0, tum::Jact, nz);
    allocate_int(t0, tum::JpC2R, nz);
    allocate_int(t0, tum::JpR2C, nz);
    allocate_int(t0, tum::DefColEnd, std::max(1, nd));
    allocate_int(t0, tum::HelpI, m + 1);
    allocate_rvec(t0, tum::Xmrg, n + m);
    // The first n entries are for columns and the next m for row slacks.
    for (int q = 1; q <= n + m; ++q) v.Xmrg(q) = 0.0;
    // Elements of each column in row order, the pivot row's element first.
    std::vector<std::vector<int>> by_col(static_cast<size_t>(n + 1));
    std::vector<int> row_of(static_cast<size_t>(nz + 1), 0);
    for (int r = 1; r <= m; ++r)
      for (int q = v.Stlr(r); q < v.Stlr(r + 1); ++q) {
        // Stores row-wise positions, not row numbers. Since rows are scanned upwards, each list is
        // already in row order.
        by_col[static_cast<size_t>(v.Rcnu(q))].push_back(q);
        row_of[static_cast<size_t>(q)] = r;
      }
    int k = 1;
    for (int c = 1; c <= n; ++c) {
      v.Stcl(c) = k;
      std::vector<int>& list = by_col[static_cast<size_t>(c)];
      const int head = head_row[static_cast<size_t>(c)];
      if (head != 0) {
        // The partition must be stable to keep the remaining elements in row order: rows 2, 5, 7
        // with pivot row 5 become 5, 2, 7.
        std::stable_partition(list.begin(), list.end(), [&](int q) {
          return row_of[static_cast<size_t>(q)] == head;
        });
      }
      for (int q : list) {
        const int r = row_of[static_cast<size_t>(q)];
        v.Rnum(k) = r;
        v.Cnum(k) = c;
        // Relies on the linear elements coming first in each user row. With Stlr(r) = 3 and
        // Lnlr(r) = 2, positions 3 and 4 get 0 (linear) and position 5 gets 1 (nonlinear).
        v.Jact(k) = q - v.Stlr(r) < v.Lnlr(r) ? 0 : 1;
        // JpC2R and JpR2C are inverses of each other and must be written as a pair; RJac is
        // indexed row-wise, so column-wise loops reach values through JpC2R.
        v.JpC2R(k) = q;
        v.JpR2C(q) = k;
        ++k;
      }
    }
    // The extra end entry lets every column, the last included, be scanned from Stcl(c) up to but
    // excluding Stcl(c + 1).
    v.Stcl(n + 1) = k;
    // An inclusive end, unlike the Stcl starts, hence the minus one.
    for (int d = 1; d <= nd; ++d)
      v.DefColEnd(d) = v.Stcl(l_.def_cols[static_cast<size_t>(d - 1)] + 1) - 1;

    // Sections: levels, pivots, stored initial values.
    auto fill = [&](IntMember member, const IView& view,
                    const std::vector<int>& values) {
      // An empty list still gets storage of length one, which is left unwritten.
      allocate_int(t0, member, std::max(1, static_cast<int>(values.size())));
      for (size_t q = 0; q < values.size(); ++q)
        view(static_cast<int>(q + 1)) = values[q];
    };
    fill(tpi::DCStLevel, pf.DCStLevel, l_.def_levels);
    // Level lists hold one entry more than there are levels: {1, 2, 3} gives 2. The size is cast
    // to int before subtracting, so an empty list gives -1 and is raised to 0 rather than wrapping
    // round.
    tp.NumDCLevels = std::max(0, static_cast<int>(l_.def_levels.size()) - 1);
    fill(tpi::PLevelSt, pf.PLevelSt, l_.post_levels);
    tp.NumPLevel = std::max(0, static_cast<int>(l_.post_levels.size()) - 1);
    fill(tpi::PLevelLSt, pf.PLevelLSt, l_.elim_levels);
    tp.NumPlevelL = std::max(0, static_cast<int>(l_.elim_levels.size()) - 1);
    allocate_int(t0, tpi::PostPivot, std::max(1, np));
    int post_nz = 0;
    for (int q = 1; q <= np; ++q) {
      const int r = l_.post_rows[static_cast<size_t>(q - 1)];
      const int c = l_.post_cols[static_cast<size_t>(q - 1)];
      // A slack pivot is coded past the last Jacobian position: with 7 elements, row 3 gives 10.
      // Otherwise this is the column-wise position, which is the first of its column because of
      // the partition above, so the Jacobian has to be complete by now.
      pf.PostPivot(q) = c == 0 ? nz + r : element(r, c);
      post_nz += v.Stlr(r + 1) - v.Stlr(r);
    }
    tp.NumPostNZ = post_nz;
    allocate_rvec(t0, tpi::DefIniStruc, std::max(1, nd));
    allocate_rvec(t0, tpi::DefIniSlack, std::max(1, nd));
    for (int d = 1; d <= nd; ++d) {
      pf.DefIniStruc(d) = v.Xusr(l_.def_cols[static_cast<size_t>(d - 1)]);
      pf.DefIniSlack(d) = v.Xusr(n + l_.def_rows[static_cast<size_t>(d - 1)]);
    }
    allocate_rvec(t0, tpi::PostIniStruc, std::max(1, num_post_col));
    allocate_rvec(t0, tpi::PostIniSlack, std::max(1, np));
    // Indexed by place among the post columns, which skips rows solved for a slack; PostIniSlack
    // below is indexed by post row. The two indices differ once a slack pivot comes before a
    // column pivot.
    for (int q = 1; q <= num_post_col; ++q)
      pf.PostIniStruc(q) = v.Xusr(pf.Order2Col(nc + nd + q));
    for (int q = 1; q <= np; ++q)
      pf.PostIniSlack(q) = v.Xusr(n + l_.post_rows[static_cast<size_t>(q - 1)]);

    // The internal model.
    Talvex_Internal_Model& ti = *t0.TIM;
    Talvex_Internal_Model_F& tf = *t0.TIM_F;
    ti.NumRow = nr;
    ti.NumCol = nc;
    ti.TotCol = nr + nc;
    ti.Model_Type = l_.model_type;
    const int tot = std::max(1, nr + nc);
    allocate_rvec(t0, tim::Cscl, tot);
    allocate_rvec(t0, tim::XSol, tot);
    allocate_rvec(t0, tim::Xmin, tot);
    allocate_rvec(t0, tim::Xmax, tot);
    allocate_rvec(t0, tim::X1Pt, tot);
    allocate_rvec(t0, tim::Tangent, tot);
    allocate_int(t0, tim::Basc, tot);
    allocate_rvec(t0, tim::Gres, std::max(1, nr));
    allocate_rvec(t0, tim::USol, std::max(1, nr));
    allocate_int(t0, tim::SlackStatus, std::max(1, nr));
    allocate_int(t0, tim::Rgfr, tot);
    allocate_int(t0, tim::Cbto, std::max(1, nr));
    allocate_int(t0, tim::Rnto, std::max(1, nr));
    for (int j = 1; j <= nr + nc; ++j) {
      // Internal slack i sits at nc + i, so its scale follows those of the columns.
      tf.Cscl(j) = static_cast<size_t>(j) <= l_.scales.size()
                       ? l_.scales[static_cast<size_t>(j - 1)]
                       : 1.0;
      // The matching user index: slacks follow all n user columns, not just the internal ones.
      // With n = 4, nc = 2 and internal row 1, j = 3 maps to 5.
      const int uc = j <= nc ? l_.cols[static_cast<size_t>(j - 1)]
                             : n + l_.rows[static_cast<size_t>(j - nc - 1)];
      // Point and bounds share one division, so a scale has to be nonzero, and positive to keep
      // Xmin below Xmax.
      tf.XSol(j) = v.Xusr(uc) / tf.Cscl(j);
      tf.Xmin(j) = v.Xmin(uc) / tf.Cscl(j);
      tf.Xmax(j) = v.Xmax(uc) / tf.Cscl(j);
    }
    // Internal Jacobian: the elements of internal rows in internal columns.
    std::vector<int> irow(static_cast<size_t>(m + 1), 0);
    // Maps a user row to its internal number, with 0 for rows outside the internal model.
    for (int i = 1; i <= nr; ++i) irow[static_cast<size_t>(l_.rows[static_cast<size_t>(i - 1)])] = i;
    int inz = 0;
    // Counted ahead of the fill because the arrays below need their size first.
    for (int j = 1; j <= nc; ++j) {
      const int c = l_.cols[static_cast<size_t>(j - 1)];
      for (int q = v.Stcl(c); q < v.Stcl(c + 1); ++q)
        if (irow[static_cast<size_t>(v.Rnum(q))] != 0) ++inz;
    }
    ti.NumNz = inz;
    const int anz = std::max(1, inz);
    allocate_int(t0, tim::Stcl, nc + 1);
    allocate_int(t0, tim::Rnum, anz);
    allocate_rvec(t0, tim::Jace, anz);
    allocate_int(t0, tim::Jac_Int2Usr, anz);
    allocate_int(t0, tim::Jact, anz);
    allocate_int(t0, tim::Vari, std::max(1, nc));
    allocate_int(t0, tim::Func, std::max(1, nr));
    allocate_int(t0, tim::ConColIndx, std::max(1, nc));
    allocate_int(t0, tim::ConRowIndx, std::max(1, nr));
    allocate_int(t0, tim::Stlr, nr + 1);
    allocate_int(t0, tim::Lnlr, std::max(1, nr));
    allocate_int(t0, tim::Rcnu, anz);
    allocate_int(t0, tim::JpR2C, anz);
    // Func must start at zero, as the fill loop only increments it; Vari is cleared there column
    // by column.
    for (IView* a : {&tf.Func, &tf.ConColIndx, &tf.ConRowIndx, &tf.Basc,
                     &tf.SlackStatus, &tf.Rgfr, &tf.Cbto, &tf.Rnto})
      define_int(t0, *a, 0);
    for (RView* a : {&tf.Gres, &tf.USol, &tf.X1Pt, &tf.Tangent})
      for (int q = 1; q <= a->size(); ++q) (*a)(q) = 0.0;
    k = 1;
    for (int j = 1; j <= nc; ++j) {
      tf.Stcl(j) = k;
      tf.Vari(j) = 0;
      const int c = l_.cols[static_cast<size_t>(j - 1)];
      for (int q = v.Stcl(c); q < v.Stcl(c + 1); ++q) {
        const int i = irow[static_cast<size_t>(v.Rnum(q))];
        if (i == 0) continue;
        tf.Rnum(k) = i;
        tf.Jac_Int2Usr(k) = v.JpC2R(q);
        tf.Jact(k) = v.Jact(q);
        // Column scale multiplies and row scale divides: an element of 3 with scales 4 and 2
        // becomes 6. Nonlinear elements take whatever RJac holds at this moment, as nothing is
        // evaluated here.
        tf.Jace(k) = v.RJac(v.JpC2R(q)) * tf.Cscl(j) / tf.Cscl(nc + i);
        if (v.Jact(q) != 0) {
          ++tf.Vari(j);
          ++tf.Func(i);
        }
        ++k;
      }
    }
    tf.Stcl(nc + 1) = k;
    // Row-wise view, linear elements first.
    std::vector<std::vector<int>> by_row(static_cast<size_t>(nr + 1));
    std::vector<int> col_of(static_cast<size_t>(anz + 1), 0);
    for (int j = 1; j <= nc; ++j)
      for (int e = tf.Stcl(j); e < tf.Stcl(j + 1); ++e)
        col_of[static_cast<size_t>(e)] = j;
    // The first pass collects linear elements and the second nonlinear ones, so each row has its
    // linear part in front, by column within each part. Lnlr, counted below, is the length of that
    // front part.
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 1; j <= nc; ++j)
        for (int e = tf.Stcl(j); e < tf.Stcl(j + 1); ++e)
          if ((tf.Jact(e) == 0) == (pass == 0))
            by_row[static_cast<size_t>(tf.Rnum(e))].push_back(e);
    int q = 1;
    for (int i = 1; i <= nr; ++i) {
      tf.Stlr(i) = q;
      tf.Lnlr(i) = 0;
      for (int e : by_row[static_cast<size_t>(i)]) {
        tf.Rcnu(q) = col_of[static_cast<size_t>(e)];
        tf.JpR2C(q) = e;
        if (tf.Jact(e) == 0) ++tf.Lnlr(i);
        ++q;
      }
    }
    tf.Stlr(nr + 1) = q;

    // Objective.
    u.ObjRow = l_.obj_row;
    // An objective row is represented by its slack and overrides obj_col: with n = 4 and row 3,
    // ObjCol is 7.
    u.ObjCol = l_.obj_row != 0 ? n + l_.obj_row : l_.obj_col;
    u.NegDir = l_.neg_dir;
    allocate_rvec(t0, tim::ObjNz, std::max(1, nc));
    allocate_rvec(t0, tim::XIni, std::max(1, nc));
    allocate_int(t0, tim::ObjColI, std::max(1, nc));
    allocate_int(t0, tim::ObjColU, std::max(1, nc));
    // The list starts as all internal columns in order; a test may shorten or reorder it. XIni and
    // ObjNz get no values here, so a test that needs them sets them.
    ti.NumObjNz = nc;
    for (int j = 1; j <= nc; ++j) {
      tf.ObjColI(j) = j;
      tf.ObjColU(j) = l_.cols[static_cast<size_t>(j - 1)];
    }
    // Failed expectations do not leave the constructor, so the test body still runs after one.
    EXPECT_TRUE(thread_arrays_allocate(t0, 8));
    t0.XusrCurrent = 0;
    EXPECT_EQ(t0.StopLevel, 0);
  }

  Fixture& fx_;
  // A copy, so a temporary Layout can be passed in.
  Layout l_;
};

}  // namespace evaltest
