// Ordering of the post part: the penalty sort of hand-recorded post-actions,
// the evaluation levels and their sort, pivots moved to the front of their
// columns, the linear-dependence levels and the internal errors.
#include "sortpost/sortpost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../preproc/presolve_fixture.h"
#include "intusr/actions.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {
namespace {

using namespace talvex;

constexpr int32_t kPostTria = 1, kNonBinding = 2, kPostObj = 3,
                  kPenaltyRow = 5, kMiniMaxUp = 7, kMiniMaxUp2 = 8;

// One recorded post-action: its kind, row, the columns it takes out (in
// order) and its data.
struct Action {
  int32_t kind;
  int32_t row;
  std::vector<int32_t> cols;
  std::vector<int32_t> idata = {};
  std::vector<double> ddata = {};
};

class SortPost : public PresolveFixture {
 protected:
  // Load the model and record the actions as the presolve does: the row of
  // action i at row position m + 1 - i, the columns from the back in action
  // order; every other row and column in front, in increasing order.
  void record(const UserModel& u, bool linear,
              const std::vector<Action>& actions) {
    start(u, linear);
    Talvex_Model_Info& t = tmi();
    const int32_t n = u.n, m = u.m;
    allocate_int(t, tum::Func, m);
    allocate_int(t, tum::Vari, n);
    for (int32_t r = 1; r <= m; ++r) tum_f().Func(r) = 0;
    for (int32_t c = 1; c <= n; ++c) {
      tum_f().Vari(c) = 0;
      for (int32_t e = tum_f().Stcl(c); e < tum_f().Stcl(c + 1); ++e) {
        if (jt_is_linear(tum_f().Jact(e))) continue;
        tum_f().Vari(c) += 1;
        tum_f().Func(tum_f().Rnum(e)) += 1;
      }
    }
    std::vector<int32_t> rows, cols;
    for (const Action& a : actions) {
      rows.push_back(a.row);
      cols.insert(cols.end(), a.cols.begin(), a.cols.end());
    }
    auto place = [](int32_t count, const std::vector<int32_t>& back,
                    const IView& order, const IView& inverse) {
      int32_t pos = 0;
      for (int32_t k = 1; k <= count; ++k)
        if (std::find(back.begin(), back.end(), k) == back.end()) {
          order(++pos) = k;
          inverse(k) = pos;
        }
      for (size_t i = 0; i < back.size(); ++i) {
        const int32_t p = count - static_cast<int32_t>(i);
        order(p) = back[i];
        inverse(back[i]) = p;
      }
    };
    place(m, rows, tpi_f().Order2Row, tpi_f().Row2Order);
    place(n, cols, tpi_f().Order2Col, tpi_f().Col2Order);
    for (const Action& a : actions) {
      ps().addpostaction(a.kind);
      for (int32_t v : a.idata) ps().addpostidata(v);
      for (double x : a.ddata) ps().addpostddata(x);
    }
    // The driver's counts of the columns taken out.
    tpi().NumPostCol = static_cast<int32_t>(cols.size());
    tpi().NumPenCol = 0;
    tpi().NumPostRow = static_cast<int32_t>(actions.size());
    tpi().PostRLinear = 1;
    tpi().PostVarLinear = 1;
    ASSERT_EQ(t.StopLevel, 0);
  }

  // The user rows and columns at the back of the orders, last first.
  std::vector<int32_t> rows_from_back(int32_t count) {
    std::vector<int32_t> r;
    for (int32_t k = 0; k < count; ++k)
      r.push_back(tpi_f().Order2Row(tmi().TUM->NumCon - k));
    return r;
  }
  std::vector<int32_t> cols_from_back(int32_t count) {
    std::vector<int32_t> c;
    for (int32_t k = 0; k < count; ++k)
      c.push_back(tpi_f().Order2Col(tmi().TUM->NumVar - k));
    return c;
  }
  std::vector<int32_t> ints(const IView& v, int32_t count) {
    std::vector<int32_t> r;
    for (int32_t k = 1; k <= count; ++k) r.push_back(v(k));
    return r;
  }
  std::vector<double> reals(const RView& v, int32_t count) {
    std::vector<double> r;
    for (int32_t k = 1; k <= count; ++k) r.push_back(v(k));
    return r;
  }
  // Row2Order stays the inverse of Order2Row.
  void expect_row_order_inverse() {
    for (int32_t p = 1; p <= tmi().TUM->NumCon; ++p)
      EXPECT_EQ(tpi_f().Row2Order(tpi_f().Order2Row(p)), p) << p;
  }
  // Column position of the element of user row r in user column c.
  int32_t element(int32_t r, int32_t c) {
    for (int32_t e = tum_f().Stcl(c); e < tum_f().Stcl(c + 1); ++e)
      if (tum_f().Rnum(e) == r) return e;
    return 0;
  }
};

TEST_F(SortPost, OnlyNonBindingRowsStayInThePostPart) {
  // Rows 2 and 3 are non-binding; row 1 stays.
  const UserModel u = columns(3, {{{1, kLinear, 1.0}, {2, kLinear, 2.0}},
                                  {{2, kNonLin, 1.0}, {3, kLinear, 1.0}}});
  record(u, false, {{kNonBinding, 3, {}}, {kNonBinding, 2, {}}});
  sortposttria(tmi());
  ASSERT_TRUE(no_syserr());
  const Talvex_Preproc_Info& p = tpi();
  EXPECT_EQ(p.TotPostAction, 2);
  EXPECT_EQ(p.NumPostAction, 2);
  EXPECT_EQ(p.NumPostRow, 2);
  EXPECT_EQ(p.NumPostCol, 0);
  EXPECT_EQ(p.NumPostTria, 0);
  EXPECT_EQ(p.NumPenRow, 0);
  EXPECT_EQ(p.LastDefRow, 1);
  EXPECT_EQ(p.LastDefCol, 2);
  EXPECT_EQ(rows_from_back(2), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(p.NumPLevel, 1);
  EXPECT_EQ(ints(tpi_f().PLevelSt, 2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(p.NumPlevelL, 1);
  EXPECT_EQ(ints(tpi_f().PLevelLSt, 2), (std::vector<int32_t>{1, 3}));
  // Post position 1 is row 2: no pivot column, NumNz + row.
  EXPECT_EQ(ints(tpi_f().PostPivot, 2), (std::vector<int32_t>{4 + 2, 4 + 3}));
  EXPECT_EQ(p.NumPostNZ, 2 + 1);
  EXPECT_EQ(p.NumPostDP, 0);
}

// Rows: 1 stays; 2 a penalty row (columns 2 and 3); 3 a PostTria row whose
// pivot column 4 lies in the penalty row; 4 a PostEQ2 row whose pivot column
// 5 lies in row 3; 5 a PostEQ2 row with pivot column 6, free of penalties;
// 6 a MiniMaxUp row (column 7); 7 its MiniMaxUp2 partner; 8 the PostObj
// row, recorded first, which uses column 6 nonlinearly.
UserModel penalty_model() {
  return columns(8, {{{1, kLinear, 1.0}, {5, kLinear, 1.0}},
                     {{2, kLinear, 1.0}},
                     {{2, kLinear, -1.0}},
                     {{2, kLinear, 1.0}, {3, kLinear, 1.0}},
                     {{3, kLinear, 1.0}, {4, kLinear, 2.0}},
                     {{5, kLinear, 3.0}, {8, kNonLin, 1.0}},
                     {{6, kLinear, 1.0}, {7, kLinear, 1.0}},
                     {{8, kLinear, 1.0}}});
}

std::vector<Action> penalty_actions() {
  return {{kPostObj, 8, {}},
          {kPenaltyRow, 2, {2, 3}},
          {kPostTria, 3, {4}},
          {kPostEQ2, 4, {5}, {11, 12}, {1.5, 2.5}},
          {kPostEQ2, 5, {6}, {21, 22}, {3.5, 4.5}},
          {kMiniMaxUp, 6, {7}, {31}},
          {kMiniMaxUp2, 7, {}}};
}

TEST_F(SortPost, PenaltyActionsAndTheRowsChainedToThemMoveInFront) {
  record(penalty_model(), false, penalty_actions());
  sortposttria(tmi());
  ASSERT_TRUE(no_syserr());
  const Talvex_Preproc_Info& p = tpi();
  EXPECT_EQ(p.TotPostAction, 7);
  EXPECT_EQ(p.TotPostIData, 5);
  EXPECT_EQ(p.TotPostDData, 4);
  // Post part: the PostObj row, then the free PostEQ2 row.
  EXPECT_EQ(p.NumPostRow, 2);
  EXPECT_EQ(p.NumPostCol, 1);
  EXPECT_EQ(p.NumPostTria, 1);
  EXPECT_EQ(p.NumPostAction, 2);
  EXPECT_EQ(p.NumPostIData, 2);
  EXPECT_EQ(p.NumPostDData, 2);
  // Penalty part in recording order, the chained PostTria and PostEQ2 rows
  // with it.
  EXPECT_EQ(p.NumPenRow, 5);
  EXPECT_EQ(p.NumPenCol, 5);
  EXPECT_EQ(rows_from_back(7), (std::vector<int32_t>{8, 5, 2, 3, 4, 6, 7}));
  EXPECT_EQ(cols_from_back(6), (std::vector<int32_t>{6, 2, 3, 4, 5, 7}));
  EXPECT_EQ(ints(tpi_f().PstActionList, 7),
            (std::vector<int32_t>{kPostObj, kPostEQ2, kPenaltyRow, kPostTria,
                                  kPostEQ2, kMiniMaxUp, kMiniMaxUp2}));
  // The deferred PostEQ2 data move behind the post part's.
  EXPECT_EQ(ints(tpi_f().PstActionIData, 5),
            (std::vector<int32_t>{21, 22, 11, 12, 31}));
  EXPECT_EQ(reals(tpi_f().PstActionDData, 4),
            (std::vector<double>{3.5, 4.5, 1.5, 2.5}));
  expect_row_order_inverse();
  // The post part: row 5 at post position 1 (pivot column 6), then the
  // PostObj row 8 without pivot.
  EXPECT_EQ(p.LastDefRow, 6);
  EXPECT_EQ(p.LastDefCol, 7);
  EXPECT_EQ(tpi_f().PostPivot(1), tum_f().Stcl(6));
  EXPECT_EQ(tum_f().Rnum(tum_f().Stcl(6)), 5);
  EXPECT_EQ(tpi_f().PostPivot(2), tmi().TUM->NumNz + 8);
  EXPECT_EQ(p.NumPostNZ, 2 + 2);
  // Column 6 has a nonlinear element (in row 8); row 5 is linear, row 8
  // is not.
  EXPECT_EQ(p.NumPostDP, 1);
  EXPECT_EQ(p.PostVarLinear, 0);
  EXPECT_EQ(p.PostRLinear, 0);
  // Row 8 uses column 6 nonlinearly: one level above row 5, in both level
  // structures.
  EXPECT_EQ(p.NumPLevel, 2);
  EXPECT_EQ(ints(tpi_f().PLevelSt, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(p.NumPlevelL, 2);
  EXPECT_EQ(ints(tpi_f().PLevelLSt, 3), (std::vector<int32_t>{1, 2, 3}));
}

// Three post rows recorded A (row 2, pivot 2), B (row 3, pivot 3), C (row
// 4, pivot 4): B uses C's pivot column with the case's type, A uses none.
// Row 1 holds column 1 alone.
UserModel chain_model(int32_t use_type) {
  return columns(4, {{{1, kLinear, 1.0}},
                     {{2, kLinear, 1.0}},
                     {{3, kLinear, 2.0}},
                     {{3, use_type, 1.0}, {4, kLinear, 4.0}}});
}

struct LevelCase {
  const char* name;
  int32_t use_type;  // how B uses C's pivot column
  bool linear_model;
  std::vector<int32_t> rows;      // post positions 1..3 afterwards
  std::vector<int32_t> levels;    // PLevelSt
  std::vector<int32_t> dep;       // PLevelLSt
};

class Levels : public SortPost,
               public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Levels, RowsRiseAboveTheirNonlinearInputs) {
  const LevelCase& c = GetParam();
  record(chain_model(c.use_type), c.linear_model,
         {{kPostTria, 2, {2}}, {kPostTria, 3, {3}}, {kPostTria, 4, {4}}});
  sortposttria(tmi());
  ASSERT_TRUE(no_syserr());
  const Talvex_Preproc_Info& p = tpi();
  ASSERT_EQ(p.LastDefRow, 1);
  std::vector<int32_t> rows, cols;
  for (int32_t k = 1; k <= 3; ++k) {
    rows.push_back(tpi_f().Order2Row(1 + k));
    cols.push_back(tpi_f().Order2Col(1 + k));
    // The row and column of a post position belong to one action, and the
    // pivot element heads its column.
    const int32_t piv = tpi_f().PostPivot(k);
    EXPECT_EQ(piv, tum_f().Stcl(cols.back()));
    EXPECT_EQ(tum_f().Rnum(piv), rows.back());
  }
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(cols, c.rows);  // row k is solved for column k
  EXPECT_EQ(p.NumPLevel, static_cast<int32_t>(c.levels.size()) - 1);
  EXPECT_EQ(ints(tpi_f().PLevelSt, p.NumPLevel + 1), c.levels);
  EXPECT_EQ(p.NumPlevelL, static_cast<int32_t>(c.dep.size()) - 1);
  EXPECT_EQ(ints(tpi_f().PLevelLSt, p.NumPlevelL + 1), c.dep);
  EXPECT_EQ(ints(tpi_f().PstActionList, 3),
            (std::vector<int32_t>(3, kPostTria)));
  EXPECT_EQ(p.NumPostNZ, 1 + 2 + 1);
  expect_row_order_inverse();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Levels,
    ::testing::Values(
        // Linear use: one evaluation level, in solving order C, B, A.
        LevelCase{"LinearUseKeepsTheLevel", kLinear, false, {4, 3, 2},
                  {1, 4}, {1, 2, 4}},
        // Nonlinear use: B one level up, sorted behind A.
        LevelCase{"NonlinearUseRisesOneLevel", kNonLin, false, {4, 2, 3},
                  {1, 3, 4}, {1, 3, 4}},
        // A linear model has one level whatever its dependencies.
        LevelCase{"LinearModelHasOneLevel", kNonLin, true, {4, 3, 2}, {1, 4},
                  {1, 2, 4}}),
    [](const ::testing::TestParamInfo<LevelCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(SortPost, PivotElementMovesToTheFrontOfItsColumn) {
  // Column 2 holds rows 1 and 3; row 3 is solved for it.
  const UserModel u = columns(3, {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                                  {{1, kLinear, 5.0}, {3, kNonLin, 7.0}},
                                  {{2, kLinear, 1.0}}});
  record(u, false, {{kPostTria, 3, {2}}});
  const int32_t head = tum_f().Stcl(2);
  sortposttria(tmi());
  ASSERT_TRUE(no_syserr());
  EXPECT_EQ(tpi_f().PostPivot(1), head);
  EXPECT_EQ(tum_f().Rnum(head), 3);
  EXPECT_EQ(tum_f().Jact(head), kNonLin);
  EXPECT_EQ(tum_f().RJac(tum_f().JpC2R(head)), 7.0);
  EXPECT_EQ(tum_f().Rnum(head + 1), 1);
  // The pivot column has a nonlinear element.
  EXPECT_EQ(tpi().NumPostDP, 1);
  EXPECT_EQ(tpi().PostVarLinear, 0);
  EXPECT_EQ(tpi().PostRLinear, 0);
}

struct ErrorCase {
  const char* name;
  std::vector<Action> actions;
  int number;
};

class SortPostErrors : public SortPost,
                       public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SortPostErrors, StopWithTheirNumber) {
  const ErrorCase& c = GetParam();
  record(chain_model(kLinear), false, c.actions);
  sortposttria(tmi());
  EXPECT_TRUE(syserr(c.number));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SortPostErrors,
    ::testing::Values(
        ErrorCase{"UnknownKind", {{kPostTria, 2, {2}}, {11, 3, {}}},
                  kSyserrPostKindPass1},
        // Only the last PostObj action is placed.
        ErrorCase{"TwoObjectiveRows",
                  {{kPostObj, 2, {}}, {kPostObj, 3, {}}},
                  kSyserrPostActionCount},
        // Row 2 does not hold column 3.
        ErrorCase{"PivotNotInItsRow", {{kPostTria, 2, {3}}},
                  kSyserrPostPivotMissing}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(SortPost, UnknownKindNamesTheAction) {
  record(chain_model(kLinear), false, {{kPostTria, 2, {2}}, {0, 3, {}}});
  sortposttria(tmi());
  bool named = false;
  for (std::string l : lines()) {
    l.erase(std::unique(l.begin(), l.end(),
                        [](char a, char b) { return a == ' ' && b == ' '; }),
            l.end());
    named = named || l == " Unknown PostActionType= 0 at 2";
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(syserr(kSyserrPostKindPass1));
}

}  // namespace
}  // namespace presolvetest
