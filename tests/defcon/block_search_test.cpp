// The search for the definitional block: which rows and columns become
// definitions (row singletons with the better scaled pivot, column
// singletons with user-initialised columns weighted down, the stuck row's
// dropped columns), where the block is placed, the hidden element types,
// the smallest block, and the counts on one and four threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "defcon/defcon_state.h"
#include "defcon_fixture.h"
#include "utilities/memory.h"

namespace {

using defcontest::DefconFixture;
using intusrtest::Elem;
using intusrtest::kImpFre;
using intusrtest::kLinear;
using intusrtest::kNimpFr;
using intusrtest::kNonLin;
using intusrtest::Sections;
using intusrtest::UserModel;

// Pre-triangular, penalty and post-triangular rows and columns.
struct BlockLayout {
  int32_t pre_r = 0, pen_r = 0, post_r = 0;
  int32_t pre_c = 0, pen_c = 0, post_c = 0;
};

class BlockSearchTest : public DefconFixture {
 protected:
  // Load the model with identity orders cut into the given parts, all rows
  // equalities (unless listed in `inequalities`), RowSize 1 unless given,
  // and the listed columns user-initialised.
  void prepare(const UserModel& u, const BlockLayout& l = {},
               const std::vector<int32_t>& initialised = {},
               const std::vector<std::pair<int32_t, double>>& sizes = {},
               const std::vector<int32_t>& inequalities = {}) {
    using namespace talvex;
    load(u);
    Talvex_Model_Info& t = tmi();
    std::vector<int32_t> rows(u.m), cols(u.n);
    for (int32_t i = 1; i <= u.m; ++i) rows[i - 1] = i;
    for (int32_t j = 1; j <= u.n; ++j) cols[j - 1] = j;
    const int32_t full_r = u.m - l.pre_r - l.post_r;
    const int32_t full_c = u.n - l.pre_c - l.post_c;
    set_orders(
        rows, Sections{l.pre_r, 0, full_r - l.pen_r, full_r, 0, l.post_r}, cols,
        Sections{l.pre_c, 0, full_c - l.pen_c, full_c, 0, l.post_c});
    tpi().NumDef = 0;
    tpi().NumDefRow = u.m - l.post_r - l.pre_r;
    tpi().NumDefCol = u.n - l.post_c - l.pre_c;
    allocate_int(t, tum::Rowt, u.m);
    allocate_log(t, tum::IsInitialized, u.n);
    allocate_rvec(t, tpi::RowSize, u.m);
    ASSERT_EQ(t.StopLevel, 0);
    clear_int(t, tum_f().Rowt);
    clear_int(t, tum_f().IsInitialized);
    for (int32_t r = 1; r <= u.m; ++r) tpi_f().RowSize(r) = 1.0;
    for (const auto& [r, s] : sizes) tpi_f().RowSize(r) = s;
    for (int32_t c : initialised) tum_f().IsInitialized(c) = 1;
    for (int32_t r : inequalities) tum_f().Rowt(r) = 1;
    jact_before_.assign(tum_f().Jact.base,
                        tum_f().Jact.base + tmi().TUM->NumNz);
    state_ = std::make_unique<talvex::DefconState>(t);
  }

  // Run the search; the definitions (row, column) in block order.
  std::vector<std::pair<int32_t, int32_t>> search(int32_t num_def_min) {
    state().NumDefMin = num_def_min;
    state().finddefblock();
    std::vector<std::pair<int32_t, int32_t>> out;
    if (tmi().StopLevel > 0) return out;
    const talvex::Talvex_Preproc_Info& p = tpi();
    const int32_t nd = p.NumDef;
    const int32_t last_r = tmi().TUM->NumCon - p.NumPostRow;
    const int32_t last_c = tmi().TUM->NumVar - p.NumPostCol;
    for (int32_t i = 1; i <= nd; ++i)
      out.emplace_back(tpi_f().Order2Row(last_r - nd + i),
                       tpi_f().Order2Col(last_c - nd + i));
    return out;
  }

  // No hidden type is left: every element has its type from before.
  void expect_types_restored() {
    const talvex::IView jact = tum_f().Jact;
    EXPECT_EQ(std::vector<int32_t>(jact.base, jact.base + jact.n),
              jact_before_);
  }

  // The orders are inverse of each other.
  void expect_consistent_orders() {
    const talvex::Talvex_Preproc_Info_F& f = tpi_f();
    for (int32_t k = 1; k <= tmi().TUM->NumCon; ++k)
      EXPECT_EQ(f.Row2Order(f.Order2Row(k)), k);
    for (int32_t k = 1; k <= tmi().TUM->NumVar; ++k)
      EXPECT_EQ(f.Col2Order(f.Order2Col(k)), k);
  }

  std::vector<int32_t> jact_before_;
};

using Defs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(BlockSearchTest, TwoRowSingletonsOnOneColumnKeepTheBetterScaledPivot) {
  // Column 1 is the only column of rows 1 and 2; the search meets row 2
  // first (the head of the list of count 1).
  struct Case {
    const char* name;
    double a1, size1, a2, size2;
    int32_t row;
  };
  const Case cases[] = {
      {"FirstMetIsBetter", 1.0, 1.0, 4.0, 2.0, 2},
      {"OtherIsBetter", 3.0, 2.0, 1.0, 1.0, 1},
      // Compared by |a| / RowSize, not by |a|.
      {"LargerButWorseScaled", 3.0, 4.0, 1.0, 1.0, 2},
      {"TieKeepsTheFirstMet", 2.0, 1.0, 2.0, 1.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UserModel u(2, 3);
    u.cols[0] = {{1, kImpFre, c.a1}, {2, kImpFre, -c.a2}};
    u.cols[1] = {{3, kLinear, 1.0}};
    prepare(u, {}, {}, {{1, c.size1}, {2, c.size2}});
    const Defs defs = search(1);
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(defs, (Defs{{c.row, 1}}));
    // The other row stays an ordinary row of the full model.
    expect_types_restored();
    expect_consistent_orders();
  }
}

TEST_F(BlockSearchTest, ColumnSingletonPairWeighsInitialisedColumnsDown) {
  // Row 1 holds columns 1 and 2 and nothing else does; the search meets
  // column 2 first.
  struct Case {
    const char* name;
    double a1, a2;
    std::vector<int32_t> initialised;
    int32_t col;
  };
  const Case cases[] = {
      {"Larger", 3.0, 1.0, {}, 1},
      {"LargerButInitialised", 3.0, 1.0, {1}, 2},
      {"FirstMetInitialised", 3.0, 1.0, {2}, 1},
      {"BothInitialised", 3.0, 1.0, {1, 2}, 1},
      {"ScaledTieKeepsTheFirstMet", 1.0, 0.2, {1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UserModel u(3, 2);
    u.cols[0] = {{1, kImpFre, c.a1}};
    u.cols[1] = {{1, kNimpFr, c.a2}};
    u.cols[2] = {{2, kLinear, 1.0}};
    prepare(u, {}, c.initialised);
    const Defs defs = search(1);
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(defs, (Defs{{1, c.col}}));
    expect_types_restored();
  }
}

TEST_F(BlockSearchTest, StuckRowDropsColumnsUntilASingletonAppears) {
  struct Case {
    const char* name;
    double r2c1, r2c2;  // row 2's elements in columns 1 and 2
    int32_t t2c2;       // and the type of the second
    Defs defs;
  };
  // Rows 1 and 2 each hold columns 1, 2 and 3, every column is active in
  // both, so nothing is a singleton; the search takes row 2 (the head of
  // the list of count 3). Row 1 holds column 1 (1.0), column 2 (2.0), both
  // implied free, and column 3 (linear); row 2 column 3 (implied free,
  // 1.0).
  const Case cases[] = {
      // Column 2 is not implied free in row 2: it goes first although its
      // element is the largest; then the first of the equal columns 1 and
      // 3, and row 2 is left with column 3.
      {"NotImpliedFreeFirstThenFirstOnTies", 1.0, 5.0, kLinear, {{2, 3}}},
      // All implied free: the smallest |a| goes first (column 2), then
      // column 3, and both rows are singletons on column 1.
      {"SmallestFirst", 1.5, 0.5, kImpFre, {{2, 1}}},
      // Column 1 goes first, then column 2, which ends row 1.
      {"SmallestIsTheFirstColumn", 0.25, 0.5, kImpFre, {{2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UserModel u(3, 2);
    u.cols[0] = {{1, kImpFre, 1.0}, {2, kImpFre, c.r2c1}};
    u.cols[1] = {{1, kImpFre, 2.0}, {2, c.t2c2, c.r2c2}};
    u.cols[2] = {{1, kLinear, 1.0}, {2, kImpFre, 1.0}};
    prepare(u);
    tmi().LODEFC = 3;
    const Defs defs = search(1);
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(defs, c.defs);
    EXPECT_TRUE(memtest::contains(
        lines(),
        " Select row           2  with Count=           3  for next "
        "definitional constraint."));
    expect_types_restored();
  }
}

TEST_F(BlockSearchTest, BlockFollowsTheFullModelInTheOrderFound) {
  // A chain of row singletons found in order (rows 2 -> 3 -> 4 through
  // columns 2 -> 3 -> 4), two column singletons (column 7 on row 7 first,
  // then column 8 on row 6, replaced by the better column 6), and rows
  // and columns that may not take part: a pre-triangular row and column,
  // an inequality, a penalty row and column and a post-triangular row and
  // column.
  //   rows: row 1 pre | rows 2..9 full (row 9 penalty) | row 10 post
  //   cols: col 1 pre | cols 2..9 full (col 9 penalty) | col 10 post
  UserModel u(10, 10);
  auto col = [&](int32_t c) -> std::vector<Elem>& { return u.cols[c - 1]; };
  col(1) = {{1, kImpFre, 1.0}, {2, kLinear, 1.0}};
  col(2) = {{2, kImpFre, 2.0}, {3, kLinear, 1.0}};
  col(3) = {{3, kImpFre, 2.0}, {4, kLinear, 1.0}};
  col(4) = {{4, kImpFre, 2.0}, {9, kLinear, 1.0}};
  col(5) = {{5, kImpFre, 1.0}, {10, kImpFre, 1.0}};
  col(6) = {{6, kImpFre, 1.0}};
  col(7) = {{7, kImpFre, 1.0}};
  col(8) = {{6, kImpFre, 0.5}, {7, kLinear, 1.0}};
  col(9) = {{8, kImpFre, 1.0}, {9, kImpFre, 1.0}};
  col(10) = {{8, kLinear, 1.0}, {10, kImpFre, 1.0}};
  BlockLayout l;
  l.pre_r = l.pre_c = 1;
  l.pen_r = l.pen_c = 1;
  l.post_r = l.post_c = 1;
  prepare(u, l, {}, {}, {5});
  tmi().LODEFC = 2;
  const Defs defs = search(5);
  ASSERT_TRUE(no_syserr());
  // Row singletons in the order found, then the column singletons in the
  // reverse of theirs.
  EXPECT_EQ(defs, (Defs{{2, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 7}}));
  // The rest keeps its relative order; both triangles stay in place.
  EXPECT_EQ(row_order(), (std::vector<int32_t>{1, 5, 8, 9, 2, 3, 4, 6, 7, 10}));
  EXPECT_EQ(col_order(), (std::vector<int32_t>{1, 5, 8, 9, 2, 3, 4, 6, 7, 10}));
  expect_consistent_orders();
  expect_types_restored();
  EXPECT_TRUE(memtest::contains(
      lines(),
      "Jace(       2,       2) =    2.00000000E+00 (C). Implied free "
      " pre-pivot no       1. IsEQ2=  0, Residual=    "
      "0.00000000E+00"));
  EXPECT_TRUE(memtest::contains(
      lines(),
      "Jace(       7,       7) =    1.00000000E+00 (C). Implied free "
      "post-pivot no       1. IsEQ2= -1, Residual=    "
      "0.00000000E+00"));
  // The structures of the later stages have the block's length.
  EXPECT_EQ(tpi_f().DCStLevel.n, 6);
  EXPECT_EQ(tpi_f().DefList.n, 5);
  EXPECT_EQ(tum_f().DefColEnd.n, 5);
  EXPECT_FALSE(tpi_f().NumImfrRow.associated());
  EXPECT_FALSE(tpi_f().StColCount.associated());
}

TEST_F(BlockSearchTest, SmallestBlockAndMissingCandidates) {
  struct Case {
    const char* name;
    int32_t num_def_min;
    int32_t type;  // of the candidate elements
    int32_t nodefc;
    int32_t found;  // definitions
  };
  // Five rows each defining one column.
  const Case cases[] = {
      {"EqualIsAccepted", 5, kImpFre, 0, 5},
      {"OneShortIsNot", 6, kImpFre, 0, 0},
      {"NoCandidate", 1, kLinear, 0, 0},
      {"NoDefcOption", 1, kImpFre, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UserModel u(5, 5);
    for (int32_t j = 1; j <= 5; ++j) u.cols[j - 1] = {{j, c.type, 1.0}};
    prepare(u);
    tmi().NODEFC = c.nodefc;
    tmi().LODEFC = 1;
    const std::vector<int32_t> rows = row_order();
    const Defs defs = search(c.num_def_min);
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(static_cast<int32_t>(defs.size()), c.found);
    if (c.found == 0) {
      EXPECT_EQ(row_order(), rows);
      const int32_t max_def = c.nodefc != 0 || c.type == kLinear ? 0 : 5;
      char line[120];
      std::snprintf(line, sizeof line,
                    " MaxDef=%12d  is smaller than NumDefMin=%12d  so "
                    "definitional constraints are not used",
                    max_def, c.num_def_min);
      EXPECT_TRUE(memtest::contains(lines(), line));
    }
    expect_types_restored();
  }
}

TEST_F(BlockSearchTest, SameBlockOnOneAndFourThreads) {
  // More than 4 * 32768 elements, so that the counting loops ask for four
  // threads; a quarter of the elements are candidates of either kind.
  const UserModel u = intusrtest::random_model(40000, 1500, 8, 91);
  struct Result {
    std::vector<int32_t> rows, cols, eq2, jact;
    int32_t num_def = 0;
  };
  Result results[2];
  int k = 0;
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TearDown();
    SetUp();
    prepare(u, {}, {7, 70, 700});
    ASSERT_GE(tmi().TUM->NumNz, 4 * 32768);
    tmi().ThreadS = threads;
    tmi().WRTPAR = 1;
    search(5);
    ASSERT_TRUE(no_syserr());
    bool four = false;
    for (const std::string& l : lines())
      four = four ||
             l.rfind("Parallel loop: Defcon_NumNzRow with  4 threads.", 0) == 0;
    EXPECT_EQ(four, threads == 4);
    Result& r = results[k++];
    r.num_def = tpi().NumDef;
    r.rows = row_order();
    r.cols = col_order();
    const talvex::IView eq2 = tpi_f().DefEQ2;
    r.eq2.assign(eq2.base, eq2.base + r.num_def);
    r.jact.assign(tum_f().Jact.base, tum_f().Jact.base + tum_f().Jact.n);
    expect_types_restored();
  }
  EXPECT_GT(results[0].num_def, 100);
  EXPECT_EQ(results[0].num_def, results[1].num_def);
  EXPECT_EQ(results[0].rows, results[1].rows);
  EXPECT_EQ(results[0].cols, results[1].cols);
  EXPECT_EQ(results[0].eq2, results[1].eq2);
}

}  // namespace
