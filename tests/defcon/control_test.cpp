// Control rows and columns on hand-placed definitional blocks: the
// eliminated values against a dense elimination, the structures and their
// stored lists, the searches from unmarked starts, the evaluation levels of
// one moved column, and the internal-model build through them.
#include "defcon/control.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "defcon/control_fixture.h"
#include "intusr/build.h"
#include "intusr/maps.h"
#include "lufactor/team.h"
#include "utilities/fmt.h"

namespace {

using controltest::Block;
using controltest::kImpFre;
using controltest::kLinear;
using controltest::kNonLin;

class ControlTest : public controltest::ControlFixture {
 protected:
  // Control number of full row i (column j), 0 when independent.
  int32_t con_row(int32_t i) { return tim_f().ConRowIndx(i); }
  int32_t con_col(int32_t j) { return tim_f().ConColIndx(j); }
  // Finished list of the last searches.
  std::vector<int32_t> finished() {
    std::vector<int32_t> out;
    for (int32_t m = 1; m <= tpi().NumDefSeen; ++m)
      out.push_back(talvex::finished_definition(tmi(), m));
    return out;
  }
  std::vector<int32_t> seen() {
    std::vector<int32_t> out;
    for (int32_t m = 1; m <= tpi().NumIndx; ++m)
      out.push_back(tpi_f().IndxSeen(m));
    return out;
  }
  bool pattern_clear() {
    for (int32_t k = 1; k <= tpi_f().Pattern.size(); ++k)
      if (tpi_f().Pattern(k) != 0) return false;
    return true;
  }
  bool updtcon_clear() {
    const talvex::Rvec& u = tpi().UpdtCon;
    for (int32_t k = 0; k < u.TotalLength; ++k)
      if (u.Data[k] != 0.0) return false;
    return true;
  }
  // Definition k uses definition d (an element of k's row in d's column).
  bool uses(int32_t k, int32_t d) {
    for (const controltest::PosElem& e : b_.elems)
      if (e.row == b_.def_row(k) && e.col == b_.def_col(d)) return true;
    return false;
  }
};

// A free-format line as the documentation file holds it.
std::string free_line(std::initializer_list<talvex::FmtArg> items) {
  std::string line(talvex::free_fmt(items).view());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Relative agreement with the dense elimination: the two sum in different
// orders, so the last bits may differ.
void expect_near_rel(double got, double want, const std::string& where) {
  EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << where;
}

// ---- values

TEST_F(ControlTest, EliminatedRowsAndColumnsMatchADenseElimination) {
  // Sparse lists (threshold above every list), a mix, and dense ranges.
  for (int32_t dense : {1000, 2, 0}) {
    for (uint32_t seed : {3u, 11u, 29u}) {
      place(controltest::random_block(14, 12, 16, seed, 35), seed, dense);
      const auto e = dense_elimination();
      for (int32_t i = 1; i <= b_.full_r; ++i) {
        if (con_row(i) == 0) continue;
        talvex::updateconrowval(tmi(), con_row(i), user_row(b_.full_row(i)));
        ASSERT_EQ(tmi().StopLevel, 0);
        for (int32_t j = 1; j <= b_.full_c; ++j) {
          expect_near_rel(tpi_f().UpdtCon(j), e[i][j],
                          "row " + std::to_string(i) + " col " +
                              std::to_string(j) + " seed " +
                              std::to_string(seed));
          tpi_f().UpdtCon(j) = 0.0;
        }
        // Pre- and post-triangular columns are never written.
      }
      EXPECT_TRUE(updtcon_clear()) << "defined-column positions left";
      for (int32_t j = 1; j <= b_.full_c; ++j) {
        if (con_col(j) == 0) continue;
        int32_t total = 0, lin = 0, nl = 0;
        talvex::countcontrolcol(tmi(), con_col(j), false, total, lin, nl);
        ASSERT_TRUE(talvex::updateconcolval(tmi(), con_col(j),
                                            user_col(b_.full_col(j)), 0));
        for (int32_t i = 1; i <= b_.full_r; ++i) {
          expect_near_rel(tpi_f().UpdtCon(i), e[i][j],
                          "col " + std::to_string(j) + " row " +
                              std::to_string(i) + " seed " +
                              std::to_string(seed));
          tpi_f().UpdtCon(i) = 0.0;
        }
      }
      EXPECT_TRUE(updtcon_clear()) << "definitional positions left";
      EXPECT_TRUE(pattern_clear());
    }
  }
}

TEST_F(ControlTest, ColumnValuesAreBitIdenticalOnOneAndFourThreads) {
  place(controltest::random_block(40, 36, 60, 5u, 12), 5u);
  tmi().ThreadC = 4;
  talvex::deallocate_rvec(tmi(), talvex::tpi::UpdtCon, true);
  const int32_t len = std::max(b_.full_r, b_.full_c) + b_.nd;
  talvex::allocate_rvec(tmi(), talvex::tpi::UpdtCon, len, 4);
  talvex::clear_rvec(tmi(), tpi().UpdtCon);
  const int32_t n = tpi().NumConCol;
  ASSERT_GT(n, 8);
  // The lists are stored first, as the model build does.
  for (int32_t l = 1; l <= n; ++l) {
    int32_t total = 0, lin = 0, nl = 0;
    talvex::countcontrolcol(tmi(), l, true, total, lin, nl);
  }
  const talvex::Rvec& u = tpi().UpdtCon;
  auto run = [&](int32_t threads) {
    std::vector<std::vector<double>> cols(n + 1);
    int32_t refused = 0;
#pragma omp parallel num_threads(threads)
    {
      const int64_t offset =
          static_cast<int64_t>(u.Offset) * omp_get_thread_num();
#pragma omp for schedule(dynamic, 1)
      for (int32_t l = 1; l <= n; ++l) {
        if (!talvex::updateconcolval(tmi(), l, tum_f().ConColNo(l), offset)) {
#pragma omp atomic
          ++refused;
          continue;
        }
        for (int32_t r = 1; r <= b_.full_r; ++r) {
          cols[l].push_back(u.Data[offset + r - 1]);
          u.Data[offset + r - 1] = 0.0;
        }
      }
    }
    EXPECT_EQ(refused, 0);
    return cols;
  };
  const auto one = run(1);
  const auto four = run(4);
  EXPECT_TRUE(one == four);
  EXPECT_TRUE(updtcon_clear());
}

TEST_F(ControlTest, NaNAndZeroEntriesOfReachedDefinitions) {
  // Definition 1 is used by full row 1 and uses full column 1; full
  // column 2 reaches full row 1 only through definition 1.
  Block b;
  b.full_r = 2;
  b.full_c = 2;
  b.nd = 1;
  b.pivot(1, 2.0);
  b.add(b.def_row(1), b.full_col(1), kLinear, 4.0);
  b.add(b.full_row(1), b.def_col(1), kLinear, 3.0);
  b.add(b.full_row(1), b.full_col(2), kLinear, 5.0);
  b.add(b.full_row(2), b.full_col(1), kLinear, 7.0);
  b.add(b.full_row(2), b.full_col(2), kNonLin, 1.0);
  place(b);
  // A row whose reached definitions carry zero keeps its own values.
  tum_f().RJac(tum_f().JpC2R(tum_f().Stcl(user_col(b.def_col(1))) + 1)) = 0.0;
  const int32_t u1 = user_row(b.full_row(1));
  for (int32_t p = tum_f().Stlr(u1); p < tum_f().Stlr(u1 + 1); ++p)
    if (tum_f().Rcnu(p) == user_col(b.def_col(1))) tum_f().RJac(p) = 0.0;
  talvex::updateconrowval(tmi(), con_row(1), u1);
  EXPECT_EQ(tpi_f().UpdtCon(1), 0.0);
  EXPECT_EQ(tpi_f().UpdtCon(2), 5.0);
  tpi_f().UpdtCon(2) = 0.0;
  EXPECT_TRUE(updtcon_clear());
  // A NaN in the definition's entry of the column is carried on.
  place(b);
  const int32_t c1 = user_col(b.full_col(1));
  for (int32_t p = tum_f().Stcl(c1); p < tum_f().Stcl(c1 + 1); ++p)
    if (tum_f().Rnum(p) == user_row(b.def_row(1)))
      tum_f().RJac(tum_f().JpC2R(p)) = std::nan("");
  int32_t total = 0, lin = 0, nl = 0;
  talvex::countcontrolcol(tmi(), con_col(1), false, total, lin, nl);
  ASSERT_TRUE(talvex::updateconcolval(tmi(), con_col(1), c1, 0));
  EXPECT_TRUE(std::isnan(tpi_f().UpdtCon(1)));
  EXPECT_EQ(tpi_f().UpdtCon(2), 7.0);
  EXPECT_EQ(tpi_f().UpdtCon(3), 0.0);
}

TEST_F(ControlTest, ValuesWithoutAStoredColumnListBuildItOutsideThreads) {
  place(controltest::random_block(6, 6, 5, 2u, 60), 2u);
  ASSERT_GT(tpi().NumConCol, 0);
  const int32_t c = tum_f().ConColNo(1);
  ASSERT_TRUE(talvex::updateconcolval(tmi(), 1, c, 0));
  EXPECT_NE(tpi_f().ConColFrom(1), 0);
  EXPECT_TRUE(memtest::contains(
      lines(),
      free_line({"UpdateConColVal called but without CountControlCol. Icon=",
                 1})));
  EXPECT_EQ(tmi().StopLevel, 0);
  // Inside a team of threads it refuses; the caller reports it.
  place(controltest::random_block(6, 6, 5, 2u, 60), 2u);
  bool done = true;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    done = talvex::updateconcolval(tmi(), 1, c, 0);
  }
  if (omp_get_max_threads() > 1) {
    EXPECT_FALSE(done);
    EXPECT_EQ(tpi_f().ConColFrom(1), 0);
  }
  // So it does in a region of the library's thread team, on whichever
  // thread runs the part.
  bool team_done = true;
  talvex::run_team(2, [&](int32_t p) {
    if (p == 0) team_done = talvex::updateconcolval(tmi(), 1, c, 0);
  });
  EXPECT_FALSE(team_done);
  EXPECT_EQ(tpi_f().ConColFrom(1), 0);
  talvex::report_unbuilt_control_column(tmi(), 1);
  EXPECT_TRUE(syserr(13011));
}

// ---- structures

TEST_F(ControlTest, StructuresAndLinearityMatchTheElimination) {
  for (uint32_t seed : {4u, 8u, 15u}) {
    place(controltest::random_block(12, 10, 14, seed, 35), seed);
    const auto e = dense_elimination();
    for (int32_t j = 1; j <= b_.full_c; ++j) {
      if (con_col(j) == 0) continue;
      const std::vector<int32_t> mark = column_marks(j);
      int32_t want_lin = 0, want_nl = 0;
      for (int32_t i = 1; i <= b_.full_r; ++i) {
        if (mark[i] == 1) ++want_lin;
        if (mark[i] == 2) ++want_nl;
        EXPECT_EQ(mark[i] != 0, e[i][j] != 0.0) << "col " << j << " row " << i;
      }
      int32_t total = 0, lin = 0, nl = 0;
      talvex::countcontrolcol(tmi(), con_col(j), true, total, lin, nl);
      EXPECT_EQ(lin, want_lin) << "col " << j << " seed " << seed;
      EXPECT_EQ(nl, want_nl) << "col " << j << " seed " << seed;
      EXPECT_EQ(total, want_lin + want_nl);
      talvex::countcontrolcol(tmi(), con_col(j), false, total, lin, nl);
      EXPECT_EQ(total, want_lin + want_nl);
      EXPECT_EQ(lin + nl, 0);
      // The rows and definitions reached, with their marks left set.
      talvex::updateconcolstr(tmi(), user_col(b_.full_col(j)), true, false);
      std::vector<int32_t> rows = seen();
      std::sort(rows.begin(), rows.end());
      std::vector<int32_t> want;
      for (int32_t r = 1; r <= b_.full_r + b_.nd; ++r)
        if (mark[r] != 0) {
          want.push_back(r);
          EXPECT_EQ(tpi_f().Pattern(r), mark[r]) << "row " << r;
        }
      EXPECT_EQ(rows, want);
      for (int32_t r : rows) tpi_f().Pattern(r) = 0;
      talvex::updateconcolstr(tmi(), user_col(b_.full_col(j)), true, true);
      EXPECT_TRUE(pattern_clear());
    }
    for (int32_t i = 1; i <= b_.full_r; ++i) {
      if (con_row(i) == 0) continue;
      std::set<int32_t> want;
      for (int32_t j = 1; j <= b_.full_c; ++j)
        if (e[i][j] != 0.0) want.insert(j);
      talvex::countcontrolrow(tmi(), con_row(i), true, b_.full_c);
      const std::vector<int32_t> got = seen();
      EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), want) << "row " << i;
      EXPECT_EQ(got.size(), want.size()) << "row " << i << " listed twice";
      // Full at a limit below its length: the first columns listed stop it.
      const int32_t limit = static_cast<int32_t>(want.size()) - 1;
      if (limit >= 1) {
        talvex::countcontrolrow(tmi(), con_row(i), true, limit);
        EXPECT_LE(tpi().NumIndx, limit);
        for (int32_t c : seen()) {
          EXPECT_LE(c, limit);
        }
      }
    }
    EXPECT_TRUE(pattern_clear());
  }
}

TEST_F(ControlTest, RowLinearityAndTheDefinitionsItDependsOn) {
  // Row 1 uses definition 2, which uses definition 1 through a nonlinear
  // element; row 2 uses definition 1 only, whose row is linear.
  Block b;
  b.full_r = 2;
  b.full_c = 2;
  b.nd = 2;
  b.pivot(1, 2.0);
  b.pivot(2, 3.0);
  b.add(b.def_row(1), b.full_col(1), kLinear, 1.0);
  b.add(b.def_row(2), b.def_col(1), kNonLin, 1.0);
  b.add(b.full_row(1), b.def_col(2), kLinear, 1.0);
  b.add(b.full_row(2), b.def_col(1), kImpFre, 1.0);
  b.add(b.full_row(2), b.full_col(2), kLinear, 1.0);
  place(b);
  struct Case {
    int32_t row;
    bool linear;
    std::vector<int32_t> defs;  // finished list: uses before used
  };
  for (const Case& c : {Case{1, false, {2, 1}}, Case{2, true, {1}}}) {
    bool linear = !c.linear;
    talvex::updateconrowstr(tmi(), user_row(b.full_row(c.row)), true, linear);
    EXPECT_EQ(linear, c.linear) << "row " << c.row;
    EXPECT_EQ(finished(), c.defs) << "row " << c.row;
    EXPECT_TRUE(pattern_clear());
    // Without the linearity test the marks stay for the caller.
    talvex::updateconrowstr(tmi(), user_row(b.full_row(c.row)), false, linear);
    EXPECT_FALSE(linear);
    for (int32_t k : seen()) {
      EXPECT_EQ(tpi_f().Pattern(k), 1);
    }
    EXPECT_EQ(seen().size(), c.defs.size());
    for (int32_t k : seen()) tpi_f().Pattern(k) = 0;
  }
}

TEST_F(ControlTest, DenseFormStartsAboveTheThreshold) {
  // Full row 1 uses definitions 2, 5, 7; row 2 uses 1, 4, 6, 9; full
  // column 1 occurs in definitions 2, 5, 7, column 2 in 1, 4, 6, 9. No
  // definition uses another.
  Block b;
  b.full_r = 2;
  b.full_c = 2;
  b.nd = 10;
  for (int32_t k = 1; k <= 10; ++k) b.pivot(k, 1.0 + k);
  for (int32_t k : {2, 5, 7}) {
    b.add(b.full_row(1), b.def_col(k), kLinear, 1.0 * k);
    b.add(b.def_row(k), b.full_col(1), kLinear, 2.0 * k);
  }
  for (int32_t k : {1, 4, 6, 9}) {
    b.add(b.full_row(2), b.def_col(k), kLinear, 1.0 * k);
    b.add(b.def_row(k), b.full_col(2), kLinear, 2.0 * k);
  }
  place(b, 7u, 3);
  int32_t total = 0, lin = 0, nl = 0;
  for (int32_t l : {1, 2}) {
    talvex::countcontrolrow(tmi(), l, false, 2);
    talvex::countcontrolcol(tmi(), l, false, total, lin, nl);
  }
  // Exactly three: a sparse list of the finished definitions.
  const int32_t from = tpi_f().ConRowFrom(1), to = tpi_f().ConRowTo(1);
  ASSERT_EQ(from, 1);
  ASSERT_EQ(to, 3);
  std::vector<int32_t> list;
  for (int32_t p = from; p <= to; ++p) list.push_back(tpi_f().ConRowCols(p));
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<int32_t>{2, 5, 7}));
  EXPECT_EQ(tpi_f().ConColFrom(1), 1);
  EXPECT_EQ(tpi_f().ConColTo(1), 3);
  // Four: the range, rows largest-first, columns smallest-first.
  EXPECT_EQ(tpi_f().ConRowFrom(2), -9);
  EXPECT_EQ(tpi_f().ConRowTo(2), -1);
  EXPECT_EQ(tpi_f().ConColFrom(2), -1);
  EXPECT_EQ(tpi_f().ConColTo(2), -9);
  EXPECT_EQ(tpi().LenConRowCols, 3);
  EXPECT_EQ(tpi().LenConColRows, 3);
  // A stored list is kept.
  talvex::countcontrolrow(tmi(), 1, false, 2);
  EXPECT_EQ(tpi().LenConRowCols, 3);
  // Both forms give the eliminated values.
  const auto e = dense_elimination();
  for (int32_t l : {1, 2}) {
    talvex::updateconrowval(tmi(), l, user_row(b.full_row(l)));
    for (int32_t j = 1; j <= 2; ++j) {
      EXPECT_DOUBLE_EQ(tpi_f().UpdtCon(j), e[l][j]);
      tpi_f().UpdtCon(j) = 0.0;
    }
    ASSERT_TRUE(talvex::updateconcolval(tmi(), l, user_col(b.full_col(l)), 0));
    for (int32_t i = 1; i <= 2; ++i) {
      EXPECT_DOUBLE_EQ(tpi_f().UpdtCon(i), e[i][l]);
      tpi_f().UpdtCon(i) = 0.0;
    }
  }
  EXPECT_TRUE(updtcon_clear());
}

TEST_F(ControlTest, ListStorageDoublesWhenFull) {
  place(controltest::random_block(10, 8, 12, 21u, 40), 21u, 1000);
  // Room for one list only: the later ones double the vector.
  talvex::deallocate_int(tmi(), talvex::tpi::ConRowCols, true);
  talvex::allocate_int(tmi(), talvex::tpi::ConRowCols, 2);
  tmi().LODEFC = 3;
  int32_t stored = 0;
  for (int32_t l = 1; l <= tpi().NumConRow; ++l) {
    talvex::countcontrolrow(tmi(), l, false, b_.full_c);
    ASSERT_EQ(tmi().StopLevel, 0);
    stored += tpi().NumDefSeen;
    EXPECT_EQ(tpi_f().ConRowTo(l), stored);
  }
  EXPECT_EQ(tpi().LenConRowCols, stored);
  EXPECT_GE(tpi_f().ConRowCols.size(), stored);
  bool doubled = false;
  for (const std::string& line : lines())
    if (line.find("After doubling size=") != std::string::npos) doubled = true;
  EXPECT_TRUE(doubled);
  // The values from the grown lists.
  const auto e = dense_elimination();
  for (int32_t i = 1; i <= b_.full_r; ++i) {
    if (con_row(i) == 0) continue;
    talvex::updateconrowval(tmi(), con_row(i), user_row(b_.full_row(i)));
    for (int32_t j = 1; j <= b_.full_c; ++j) {
      expect_near_rel(tpi_f().UpdtCon(j), e[i][j], "row " + std::to_string(i));
      tpi_f().UpdtCon(j) = 0.0;
    }
  }
  // A doubling that fails stores nothing and leaves the stop level set.
  // (The first row fills the list vector exactly, after the stack has
  // grown.)
  place(controltest::random_block(10, 8, 12, 21u, 40), 21u, 1000);
  talvex::countcontrolrow(tmi(), 1, false, b_.full_c);
  talvex::deallocate_int(tmi(), talvex::tpi::ConRowCols, true);
  talvex::allocate_int(tmi(), talvex::tpi::ConRowCols, tpi().LenConRowCols);
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  int32_t l = 1, used = 0;
  while (l < tpi().NumConRow && tmi().StopLevel == 0) {
    used = tpi().LenConRowCols;
    talvex::countcontrolrow(tmi(), ++l, false, b_.full_c);
  }
  EXPECT_GT(tmi().StopLevel, 0);
  EXPECT_EQ(tpi_f().ConRowFrom(l), 0);
  EXPECT_EQ(tpi().LenConRowCols, used);
  EXPECT_TRUE(pattern_clear());
}

// ---- searches

TEST_F(ControlTest, RowSearchFromAnUnmarkedStartReachingEveryDefinition) {
  // A chain: definition k uses k - 1 and full column k; a search from the
  // last reaches all of them and enters the start twice.
  const int32_t nd = 9;
  Block b;
  b.full_r = 1;
  b.full_c = nd;
  b.nd = nd;
  for (int32_t k = 1; k <= nd; ++k) {
    b.pivot(k, 2.0);
    if (k > 1) b.add(b.def_row(k), b.def_col(k - 1), kLinear, 1.0);
    b.add(b.def_row(k), b.full_col(k), kLinear, 1.0);
  }
  b.add(b.full_row(1), b.def_col(nd), kLinear, 1.0);
  place(b);
  struct Case {
    bool internal;
    int32_t controls;  // NumIndx - NumDefSeen + 1
  };
  for (const Case& c : {Case{false, 0}, Case{true, nd}}) {
    tpi().NumIndx = tpi().NumDefSeen = 0;
    tpi().NumRNzSeen = 0;
    if (c.internal) {
      talvex::controlrowdfsi(tmi(), nd, true);
    } else {
      talvex::controlrowdfsl(tmi(), nd);
    }
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(tpi().NumDefSeen, nd + 1);
    EXPECT_EQ(tpi().NumIndx - tpi().NumDefSeen + 1, c.controls);
    // The start first, then each definition before the ones it uses.
    std::vector<int32_t> want = {nd};
    for (int32_t k = nd; k >= 1; --k) want.push_back(k);
    EXPECT_EQ(finished(), want);
    // Every row scanned once, the start's twice.
    const int64_t row_len = 3 * nd - 1;
    EXPECT_EQ(tpi().NumRNzSeen, row_len + 3);
    EXPECT_GE(tpi_f().IndxStack.size(), nd + 2);
    if (c.internal) {
      EXPECT_TRUE(pattern_clear());
    }
    for (int32_t k : seen()) tpi_f().Pattern(k) = 0;
  }
  // Marking the start first enters it once.
  tpi().NumIndx = tpi().NumDefSeen = 0;
  tpi_f().Pattern(nd) = 1;
  talvex::controlrowdfsl(tmi(), nd);
  EXPECT_EQ(tpi().NumDefSeen, nd);
  EXPECT_EQ(finished().front(), nd);
  // A second unmarked search on top of a full list has no room: an
  // internal error, not a write outside the stack.
  for (int32_t k = 1; k <= tpi_f().Pattern.size(); ++k) tpi_f().Pattern(k) = 0;
  tpi().NumIndx = tpi().NumDefSeen = 0;
  talvex::controlrowdfsl(tmi(), nd);
  for (int32_t k = 1; k <= tpi_f().Pattern.size(); ++k) tpi_f().Pattern(k) = 0;
  talvex::controlrowdfsl(tmi(), nd);
  EXPECT_TRUE(syserr(13010));
}

TEST_F(ControlTest, MaskedDefinitionsAreListedButNotEntered) {
  // Chain 3 -> 2 -> 1 with definition 2 masked; column 1 of definition 1
  // and column 2 of definition 2.
  Block b;
  b.full_r = 1;
  b.full_c = 2;
  b.nd = 3;
  for (int32_t k = 1; k <= 3; ++k) b.pivot(k, 1.0);
  b.add(b.def_row(1), b.full_col(1), kLinear, 1.0);
  b.add(b.def_row(2), b.full_col(2), kLinear, 1.0);
  b.add(b.def_row(2), b.def_col(1), kLinear, 1.0);
  b.add(b.def_row(3), b.def_col(2), kLinear, 1.0);
  b.add(b.full_row(1), b.def_col(3), kLinear, 1.0);
  place(b);
  tpi_f().DefRemoved(2) = 1;
  tpi_f().Pattern(3) = 1;
  tpi().NumIndx = tpi().NumDefSeen = 0;
  talvex::controlrowdfsl(tmi(), 3, tpi_f().DefRemoved);
  EXPECT_EQ(finished(), (std::vector<int32_t>{3}));
  EXPECT_EQ(seen(), (std::vector<int32_t>{2}));
  tpi_f().Pattern(3) = tpi_f().Pattern(2) = 0;
  // Forwards from definition 1: its row and definition 2's, not 3's.
  const int32_t r1 = b.full_r + 1, r2 = b.full_r + 2;
  tpi().NumIndx = tpi().NumDefSeen = 0;
  tpi().NumCNzSeen = 0;
  talvex::controlcoldfs(tmi(), 1, true, tpi_f().DefRemoved);
  EXPECT_EQ(seen(), (std::vector<int32_t>{r2}));
  EXPECT_EQ(finished(), (std::vector<int32_t>{1}));
  EXPECT_EQ(tpi().NumCNzSeen, 1);
  EXPECT_TRUE(pattern_clear());
  // Without the mask the search goes on to definition 3 and the full row.
  tpi().NumIndx = tpi().NumDefSeen = 0;
  talvex::controlcoldfs(tmi(), 1, true);
  EXPECT_EQ(seen(), (std::vector<int32_t>{r2, r2 + 1, 1}));
  EXPECT_EQ(finished(), (std::vector<int32_t>{1, 2, 3}));
  (void)r1;
}

// ---- levels of a moved column

TEST_F(ControlTest, LevelsOfTheDefinitionsAMovedColumnReaches) {
  // Chain 1 -> 2 -> 3 -> 4 (definition k + 1 uses k); full column 1 in
  // definition 1's row, full column 2 in no definition.
  struct Case {
    int32_t nonlinear_link;  // the link into this definition is nonlinear
    int32_t levels;
    std::vector<int32_t> starts;
  };
  for (const Case& c : {Case{0, 1, {1, 5}}, Case{3, 2, {1, 3, 5}},
                        Case{2, 2, {1, 2, 5}}}) {
    Block b;
    b.full_r = 1;
    b.full_c = 2;
    b.nd = 4;
    for (int32_t k = 1; k <= 4; ++k) b.pivot(k, 1.0);
    b.add(b.def_row(1), b.full_col(1), kNonLin, 1.0);
    for (int32_t k = 2; k <= 4; ++k)
      b.add(b.def_row(k), b.def_col(k - 1),
            k == c.nonlinear_link ? kNonLin : kLinear, 1.0);
    b.add(b.full_row(1), b.full_col(2), kLinear, 1.0);
    b.add(b.full_row(1), b.def_col(4), kLinear, 1.0);
    place(b, 9u);
    tmi().LODEFC = 3;
    talvex::updatecontrollevels(tmi(), user_col(b.full_col(1)));
    EXPECT_EQ(tpi().NumDefSeen, 4);
    EXPECT_EQ(tpi().NumCCLevels, c.levels);
    for (size_t l = 1; l <= c.starts.size(); ++l)
      EXPECT_EQ(tpi_f().CCStLevel(l), c.starts[l - 1]) << "level " << l;
    for (int32_t p = 1; p <= 4; ++p) {
      EXPECT_EQ(tpi_f().DefList(p), user_row(b.def_row(p)));
      EXPECT_EQ(tpi_f().ColList(p), user_col(b.def_col(p)));
    }
    EXPECT_TRUE(pattern_clear());
    // A column that reaches no definition: one empty level.
    talvex::updatecontrollevels(tmi(), user_col(b.full_col(2)));
    EXPECT_EQ(tpi().NumDefSeen, 0);
    EXPECT_EQ(tpi().NumCCLevels, 1);
    EXPECT_EQ(tpi_f().CCStLevel(1), 1);
    EXPECT_EQ(tpi_f().CCStLevel(2), 1);
  }
}

TEST_F(ControlTest, LevelsReportAnOrderThatIsNotIncreasingAndGoOn) {
  // Definition 2's column has an element in definition 1's row.
  Block b;
  b.full_r = 1;
  b.full_c = 1;
  b.nd = 2;
  b.pivot(1, 1.0);
  b.pivot(2, 1.0);
  b.add(b.def_row(2), b.full_col(1), kLinear, 1.0);
  b.add(b.def_row(1), b.def_col(2), kNonLin, 1.0);
  b.add(b.full_row(1), b.def_col(1), kLinear, 1.0);
  place(b);
  talvex::updatecontrollevels(tmi(), user_col(b.full_col(1)));
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_TRUE(memtest::contains(
      lines(), free_line({"**ERROR in UpdateControlLevels * IrowI is not "
                          "increasing. IrowI=",
                          1, " Indx1=", 2})));
  EXPECT_EQ(tpi().NumCCLevels, 2);
  EXPECT_EQ(tpi_f().DefList(1), user_row(b.def_row(2)));
  EXPECT_EQ(tpi_f().DefList(2), user_row(b.def_row(1)));
}

// ---- the internal-model build through the control structures

TEST_F(ControlTest, ModelBuildGivesTheEliminatedJacobianByRowsAndColumns) {
  for (uint32_t seed : {6u, 13u}) {
    std::vector<std::vector<std::vector<double>>> built;
    std::vector<int32_t> nlnz;
    for (int8_t by_col : {0, 1}) {
      place(controltest::random_block(12, 10, 14, seed, 35), seed);
      tpi().UpdateByCol = by_col;
      tpi().NumLinRow = tpi().NumLinCol = 0;
      tpi().NumNPRow = b_.full_r;
      tpi().NumNpCol = b_.full_c;
      // Values of every element, the nonlinear ones included.
      tmi().LOSETP = 3;
      talvex::u2i_size(tmi());
      ASSERT_EQ(tmi().StopLevel, 0);
      talvex::u2i_body(tmi());
      ASSERT_EQ(tmi().StopLevel, 0);
      std::vector<std::vector<double>> jac(
          b_.full_r + 1, std::vector<double>(b_.full_c + 1, 0.0));
      const auto& f = tim_f();
      for (int32_t j = 1; j <= tim().NumCol; ++j)
        for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
          jac[f.Rnum(p)][j] = f.Jace(p);
      EXPECT_EQ(f.Stcl(tim().NumCol + 1) - 1, tim().NumNz);
      built.push_back(jac);
      nlnz.push_back(tim().NumNlNz);
      EXPECT_TRUE(updtcon_clear());
      EXPECT_TRUE(pattern_clear());
    }
    const auto e = dense_elimination();
    for (int32_t i = 1; i <= b_.full_r; ++i)
      for (int32_t j = 1; j <= b_.full_c; ++j)
        for (int32_t path : {0, 1})
          expect_near_rel(built[path][i][j], e[i][j],
                          "path " + std::to_string(path) + " row " +
                              std::to_string(i) + " col " + std::to_string(j));
    // By columns only the entries reached through a nonlinear element
    // count as nonlinear; by rows every entry of a nonlinear row does.
    int32_t want_nl = 0;
    for (int32_t j = 1; j <= b_.full_c; ++j) {
      if (con_col(j) == 0) {
        for (const controltest::PosElem& el : b_.elems)
          if (el.col == b_.full_col(j) && el.type == kNonLin &&
              el.row > b_.pre_r && el.row <= b_.pre_r + b_.full_r)
            ++want_nl;
        continue;
      }
      const std::vector<int32_t> mark = column_marks(j);
      for (int32_t i = 1; i <= b_.full_r; ++i) want_nl += mark[i] == 2;
    }
    EXPECT_EQ(nlnz[1], want_nl);
    EXPECT_GE(nlnz[0], nlnz[1]);
  }
}

}  // namespace
