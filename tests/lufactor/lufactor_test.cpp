// The factorization entry on bases that the triangular pre-pass factorizes
// completely: the layout of the factors, the L U check, singular triangular
// pivots in normal and square mode, the basis-size checks and the control of
// the relative pivot tolerance; and the threaded pre-pass against the
// sequential one and under a thread limit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/thread_limit.h"
#include "lu_fixture.h"
#include "lufactor/lu_internal.h"
#include "lufactor/lufactor.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::Element;
using lutest::LuFixture;

// The cases fix the search by odd steps: an even number first goes up by one, then composites are
// passed over. 120 leads to 121 = 11 * 11, 123, 125 and then 127, and 25 goes past 27 to 29. A 1
// stays as it is, and so do the primes 7 and 101.
TEST(Up2Prime, RaisesToTheNextOddPrimeAboveEight) {
  const struct {
    int32_t in, out;
  } cases[] = {{1, 1}, {2, 3}, {4, 5}, {7, 7}, {8, 11}, {9, 11}, {25, 29},
               {101, 101}, {120, 127}, {200, 211}, {121, 127}};
  for (const auto& c : cases) {
    // up2prime changes its argument in place, so a copy keeps c.in for the failure message.
    int32_t n = c.in;
    talvex::up2prime(n);
    EXPECT_EQ(n, c.out) << c.in;
  }
}

// A basis of slacks only for every row.
BasisModel all_slacks(int32_t m) {
  // Column 1 is a nonbasic structural, so the model has n = 1 and the slack of row i is column 1 +
  // i. With m = 0 the basis is empty, a case the Markowitz test below uses.
  BasisModel b;
  b.m = m;
  b.columns = {{{1, 1.0}}};
  for (int32_t i = 1; i <= m; ++i) b.basic_slacks.push_back(i);
  return b;
}

// The expected counts of one basis. As no bump remains in these cases, post_tri equals the number
// of rows in each.
struct TriangularCase {
  const char* name;
  BasisModel basis;
  int32_t post_tri;        // post-triangular pivots expected
  int32_t basic_slacks;
  int32_t zeros_removed;   // elements below RTMINA
};

std::vector<TriangularCase> triangular_cases() {
  std::vector<TriangularCase> cases;
  cases.push_back({"AllSlacks", all_slacks(3), 3, 3, 0});
  {
    // Column 3 is the only column singleton at first. Its pivot takes row 3 away and leaves column
    // 2 with row 2 alone, whose pivot then leaves column 1 with row 1. The pivot order is
    // therefore columns 3, 2, 1.
    BasisModel b;  // lower triangular: column j has rows j..3
    b.m = 3;
    b.columns = {{{1, 2.0}, {2, 1.0}, {3, -1.0}}, {{2, 3.0}, {3, 4.0}},
                 {{3, 5.0}}};
    b.basic_columns = {1, 2, 3};
    cases.push_back({"Lower", b, 3, 0, 0});
  }
  {
    // The mirrored chain: column 1 is the singleton, and the pivots follow in the order 1, 2, 3.
    BasisModel b;  // upper triangular: column j has rows 1..j
    b.m = 3;
    b.columns = {{{1, 2.0}}, {{1, 1.0}, {2, -3.0}},
                 {{1, 0.5}, {2, 4.0}, {3, 5.0}}};
    b.basic_columns = {1, 2, 3};
    cases.push_back({"Upper", b, 3, 0, 0});
  }
  {
    // The elements within a column are not sorted by row. Column 3 pivots in row 1, then column 1
    // in row 3, column 2 in row 2 and column 4 in row 4. Column 5 is nonbasic and must not reach
    // the factors.
    BasisModel b;  // a triangular basis under a row and column permutation
    b.m = 4;
    b.columns = {{{3, 7.0}, {1, 1.0}}, {{2, -2.0}, {3, 1.5}, {1, 3.0}},
                 {{1, 4.0}}, {{4, 6.0}, {2, 1.0}, {3, 2.0}, {1, 1.0}},
                 {{2, 9.0}}};
    b.basic_columns = {1, 2, 3, 4};
    cases.push_back({"Permuted", b, 4, 0, 0});
  }
  {
    // The slacks take rows 3 and 4, which leaves column 2 with row 2 and column 1 with row 1. The
    // 1e-25 in column 1 is the one element counted as removed; column 3 is nonbasic.
    BasisModel b;  // slacks and structurals, one element below RTMINA
    b.m = 4;
    b.columns = {{{1, 2.0}, {2, 1e-25}, {3, 1.0}}, {{2, 3.0}, {4, -1.0}},
                 {{4, 1.0}}};
    b.basic_columns = {1, 2};
    b.basic_slacks = {3, 4};
    cases.push_back({"SlacksAndTinyElement", b, 4, 2, 1});
  }
  return cases;
}

// GoogleTest finds this by its name and argument type and prints the case name instead of the
// bytes of the struct.
void PrintTo(const TriangularCase& c, std::ostream* os) { *os << c.name; }

// Each parameter gets its own fixture object and so a fresh root record, unlike the table loops
// further down, which must renew it by hand.
class TriangularBasis : public LuFixture,
                        public ::testing::WithParamInterface<TriangularCase> {};

// Checks the layout first, then the product L U by the fixture's own rebuild, and last the
// library's own check. The removed-zeros line has to be looked up before forget_lines, which is
// there so that the last lookups see only the output of run_lueqb.
TEST_P(TriangularBasis, LeavesTheFactorLayoutAndPassesTheLUCheck) {
  const TriangularCase& c = GetParam();
  build(c.basis);
  talvex::Talvex_Model_Info& t = tmi();
  t.LOINVL = 2;
  talvex::lufactor(t);
  ASSERT_TRUE(no_syserr()) << dump();
  const auto& tim = *t.TIM;
  const auto& f = *t.TIM_F;
  const auto& luf = *t.LUF;
  const auto& lf = *t.LUF_F;
  const int32_t m = c.basis.m;
  EXPECT_EQ(tim.NoBasis, 0);
  EXPECT_EQ(tim.Num_Sing, 0);
  EXPECT_EQ(luf.NumBasSlack, c.basic_slacks);
  EXPECT_EQ(luf.NumPostTri, c.post_tri);
  // rowend is the first position after the row being checked, so the walk goes down from the top
  // of the file. In the case "Lower" the rows 3, 2, 1 have 3, 2 and 1 elements; they fill the last
  // six positions, and U_elefirst is RowUSpace - 5.
  EXPECT_EQ(luf.NumTria, m);
  // U rows at the top of the row file in pivot order, pivot first.
  int32_t rowend = luf.RowUSpace + 1;
  for (int32_t p = 1; p <= m; ++p) {
    const int32_t i = f.Rnto(p);
    // Rotn and Cotn are the inverses of Rnto and Cnto. Cnto gives a basis-list index, the same
    // numbering as Ic, while Cbto gives the model column at a position.
    EXPECT_EQ(f.Rotn(i), p);
    EXPECT_EQ(f.Cotn(f.Cnto(p)), p);
    EXPECT_EQ(lf.Rstr(i) + lf.Rlen(i), rowend) << "position " << p;
    rowend = lf.Rstr(i);
    EXPECT_EQ(lf.Ic(lf.Rstr(i)), f.Cnto(p)) << "pivot first, position " << p;
    // A column with an earlier pivot position in this row would break the triangular form of U.
    for (int32_t q = lf.Rstr(i) + 1; q < lf.Rstr(i) + lf.Rlen(i); ++q)
      EXPECT_GT(f.Cotn(lf.Ic(q)), p) << "later column in U row " << i;
    // Rwcl names the model column that pivots in row i, so it has to agree with the basis list at
    // the row's position.
    EXPECT_EQ(f.Rwcl(i), f.Cbto(p));
  }
  // After the loop rowend is the start of the last U row. Equality with U_elefirst shows that the
  // rows leave no gap and that nothing lies below them.
  EXPECT_EQ(rowend, luf.U_elefirst);
  EXPECT_EQ(luf.U_numele, luf.RowUSpace - luf.U_elefirst + 1);
  EXPECT_EQ(luf.U_numini, luf.U_numele);
  EXPECT_EQ(luf.RowFileUsed, luf.U_elefirst);
  EXPECT_EQ(luf.ColFileUsed, 0);
  EXPECT_EQ(luf.L_Rows, 0);
  EXPECT_EQ(luf.LFileIni, luf.LFileUsed);
  EXPECT_EQ(lf.Lstr(1), luf.LFileUsed + 1);
  // Slack columns are unit columns, so with slacks alone the smallest pivot is exactly 1.
  if (c.basic_slacks == m) {
    EXPECT_EQ(tim.Min_Pivot, 1.0);
  }
  expect_factors_reproduce_basis();
  char zeros[80];
  std::snprintf(zeros, sizeof zeros, " Number of zeros removed           %10d",
                c.zeros_removed);
  EXPECT_TRUE(has_line(zeros));
  forget_lines();
  run_lueqb();
  EXPECT_TRUE(no_syserr());
  // The m + 1 is the Piv_Indx that run_lueqb puts into the bump state: one past the last pivot
  // position.
  EXPECT_TRUE(has_line(lutest::line({"End of Test_LUeqB for Piv_Indx=", m + 1})))
      << dump();
}

INSTANTIATE_TEST_SUITE_P(
    Bases, TriangularBasis, ::testing::ValuesIn(triangular_cases()),
    [](const ::testing::TestParamInfo<TriangularCase>& i) {
      // The name becomes part of the test name, so it must be unique and made of letters, digits
      // and underscores only.
      return std::string(i.param.name);
    });

// Column 1 is a singleton whose element equals RTPIVA; column 2 is fine.
BasisModel pivot_at_tolerance() {
  // With two structural columns, the slacks of rows 1 and 2 are columns 3 and 4, the numbers the
  // tests below look for.
  BasisModel b;
  b.m = 2;
  b.columns = {{{1, 1e-10}}, {{1, 1.0}, {2, 2.0}}};
  b.basic_columns = {1, 2};
  return b;
}

using LuFactorTest = LuFixture;

// A pivot must exceed RTPIVA: 1e-10 against 1e-10 is refused. Column 1 leaves the basis and column
// 3, the slack of row 1, takes its position, so the factorization still ends with a full basis.
TEST_F(LuFactorTest, PivotEqualToTheAbsoluteToleranceGivesWayToTheSlack) {
  build(pivot_at_tolerance());
  talvex::Talvex_Model_Info& t = tmi();
  t.RTPIVA = 1e-10;
  t.LOINVL = 1;
  talvex::lufactor(t);
  ASSERT_TRUE(no_syserr()) << dump();
  const auto& tim = *t.TIM;
  const auto& f = *t.TIM_F;
  EXPECT_EQ(tim.NoBasis, 0);
  EXPECT_EQ(tim.NewBasis, 1);
  EXPECT_EQ(tim.Num_Sing, 1);
  EXPECT_EQ(tim.Num_SingTria, 1);
  EXPECT_EQ(f.Basc(1), 0);  // the column left
  EXPECT_EQ(f.Basc(3), 2);  // the slack of row 1 entered
  EXPECT_EQ(f.Cbto(1), 3);
  EXPECT_EQ(f.Rwcl(1), 3);
  // HelpZ is a work vector that must be zero again between uses, also after a basis change.
  EXPECT_EQ(f.HelpZ(1), 0);
  // The minimum comes from column 2 with its 2.0; the 1.0 of the slack that stepped in is not
  // counted.
  EXPECT_DOUBLE_EQ(tim.Min_Pivot, 2.0);
  EXPECT_TRUE(has_line(" Basis change due to small pivot. NewBasis set to .true."));
  EXPECT_TRUE(has_line(" Inversion failure in LUFactor"));
  // The fixture rebuilds against Cbto, so position 1 is compared with the unit column of row 1 and
  // no longer with the 1e-10.
  expect_factors_reproduce_basis();
  forget_lines();
  run_lueqb();
  EXPECT_TRUE(has_line(" Test_LUeqB skipped due to singularities."));
  EXPECT_TRUE(no_syserr());
}

// The same refused pivot as above, but with LSSQRS or TRACECNS set no slack may step in: the entry
// reports the row and the column, sets NoBasis and leaves Basc alone.
TEST_F(LuFactorTest, SquareSystemReportsTheTooSmallPivotAndGivesUp) {
  const struct {
    bool square;
    const char* text;
  } cases[] = {{true, " ** Error in Square System: Pivot too small."},
               {false, " ** Error in TraceCNS: Pivot too small."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // GoogleTest has already called SetUp once and will call TearDown after the body, so each pass
    // tears down first and ends with a live record. Emptying the lines keeps the output of one
    // case from satisfying the checks of the next.
    TearDown();
    lines_.all.clear();
    SetUp();
    build(pivot_at_tolerance());
    talvex::Talvex_Model_Info& t = tmi();
    t.RTPIVA = 1e-10;
    if (c.square) t.LSSQRS = 1; else t.TRACECNS = 1;
    t.LOINVL = 1;
    talvex::lufactor(t);
    const std::vector<std::string>& all = lines();
    auto at = std::find(all.begin(), all.end(), c.text);
    ASSERT_NE(at, all.end());
    EXPECT_EQ(*(at - 1), "");
    EXPECT_EQ(*(at + 1), "");
    // The message goes to the callback twice, once with the row and once with the column, the
    // other index being 0.
    EXPECT_TRUE(has_line("ErrMsg 1 0 0 Pivot too small.")) << dump();
    EXPECT_TRUE(has_line("ErrMsg 0 1 0 Pivot too small."));
    EXPECT_TRUE(has_line(lutest::line(
        {"Singular triangular column(s) - give up. Lssqrs=", c.square,
         " TraceCNS=", !c.square, " In_OneDim=", false})));
    EXPECT_EQ(t.IntStat, 14);
    EXPECT_EQ(t.TUM->Depend_Row, 1);
    EXPECT_EQ(t.TUM->Depend_Col, 1);
    EXPECT_EQ(t.TIM->NoBasis, 1);
    EXPECT_EQ(t.TIM_F->Basc(1), 2);  // no basis change
    EXPECT_EQ(t.TIM_F->Basc(3), 0);
    EXPECT_EQ(t.TIM_F->HelpZ(1), 0);
    EXPECT_TRUE(no_syserr());
  }
}

TEST_F(LuFactorTest, NotSquareBasisIsInternalError36AndKeepsBasc) {
  BasisModel b = pivot_at_tolerance();
  // The slack of row 2 is column 2 + 2 = 4, so columns 1, 2 and 4 are basic.
  b.basic_slacks = {2};  // three basic columns for two rows
  build(b);
  talvex::Talvex_Model_Info& t = tmi();
  // Set after build, which clears Rwcl. Row 1 names the basic column 1, a matching pair that the
  // report leaves out. Row 2 names 9, beyond the four columns, so it is listed, and so are columns
  // 2 and 4, which no row names.
  t.TIM_F->Rwcl(1) = 1;
  t.TIM_F->Rwcl(2) = 9;
  talvex::lufactor(t);
  EXPECT_TRUE(syserr(36));
  using lutest::line;
  EXPECT_TRUE(has_line(line({"Basis is not Square: Number of Columns=", 3,
                             " and number of rows=", 2})))
      << dump();
  EXPECT_TRUE(has_line(line({"Columns with Basc=Basic:", 3})));
  EXPECT_TRUE(has_line(line({"Rwcl(", 2, ")=", 9})));
  EXPECT_FALSE(has_line(line({"Rwcl(", 1, ")=", 1})));
  EXPECT_TRUE(has_line(line({"Column", 2, " has Basc=", 2})));
  EXPECT_TRUE(has_line(line({"Column", 4, " has Basc=", 2})));
  EXPECT_FALSE(has_line(line({"Column", 1, " has Basc=", 2})));
  const auto& f = *t.TIM_F;
  EXPECT_EQ(f.Basc(1), 2);
  EXPECT_EQ(f.Basc(2), 2);
  EXPECT_EQ(f.Basc(4), 2);
}

// Small bases share a floor: 0 and 40 rows both give 101, while 60 rows give 127. The two marks
// just below MarkBad are MarkLarge and MarkMax, here 126 and 125, and Stmc must have room for
// MarkBad entries.
TEST_F(LuFactorTest, MarkowitzListCountIsRaisedToAPrime) {
  const struct {
    int32_t rows, mark_bad;
  } cases[] = {{0, 101}, {40, 101}, {60, 127}};
  for (const auto& c : cases) {
    TearDown();
    lines_.all.clear();
    SetUp();
    BasisModel b = all_slacks(c.rows);
    build(b);
    talvex::lufactor(tmi());
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(tmi().IIN->MarkBad, c.mark_bad) << c.rows;
    EXPECT_EQ(tmi().IIN->MarkMax, c.mark_bad - 2);
    EXPECT_EQ(tmi().IIN->MarkLarge, c.mark_bad - 1);
    EXPECT_GE(tmi().IIN_F->Stmc.size(), c.mark_bad);
    // Holds for the case with no rows too, where there is no pivot to take a minimum of.
    EXPECT_EQ(tmi().TIM->Min_Pivot, 1.0);
  }
}

TEST_F(LuFactorTest, CalmFactorizationsCountDownBeforeHalvingTheTolerance) {
  const struct {
    int32_t countdown;
    bool time_check;
    double tol_after;
    int32_t countdown_after;
  } cases[] = {{0, false, 0.2, 25}, {1, false, 0.2, 25}, {5, false, 0.4, 4},
               {0, true, 0.4, 0}};
  for (const auto& c : cases) {
    TearDown();
    lines_.all.clear();
    SetUp();
    BasisModel b = pivot_at_tolerance();
    // Makes the singleton an acceptable pivot, so that no singularity disturbs the tolerance
    // control.
    b.columns[0][0].value = 1.0;
    build(b);
    talvex::Talvex_Model_Info& t = tmi();
    // Must follow build, which sets Tol_Piv_Rel from RTPIVR.
    t.TIM->Tol_Piv_Rel = 0.4;
    t.TIM->Piv_Countdown = c.countdown;
    t.TIM->LU_TimeCheck = c.time_check;
    talvex::lufactor(t);
    EXPECT_TRUE(no_syserr());
    EXPECT_DOUBLE_EQ(t.TIM->Tol_Piv_Rel, c.tol_after) << c.countdown;
    EXPECT_EQ(t.TIM->Piv_Countdown, c.countdown_after) << c.countdown;
  }
}

// Each row and column has two elements, so the pre-pass finds no pivot and NumTria stays 0. The
// line gives 4 elements over 2 columns, 2.00 per column.
TEST_F(LuFactorTest, BumpIsHandedToTheBumpFactorization) {
  BasisModel b;  // a 2 x 2 block without singletons
  b.m = 2;
  b.columns = {{{1, 1.0}, {2, 2.0}}, {{1, 3.0}, {2, 4.0}}};
  b.basic_columns = {1, 2};
  build(b);
  talvex::Talvex_Model_Info& t = tmi();
  t.LOINVL = 2;
  talvex::lufactor(t);
  // The pre-pass leaves the bump in the files, one element per position.
  EXPECT_TRUE(has_line(" Number of elements in the Bump             4 =       "
                       "2.00 Per column."));
  EXPECT_EQ(t.IIN->Bump_Nz, 4);
  EXPECT_EQ(t.LUF->NumTria, 0);
}

// A large random basis: basic slacks, column singletons, row singletons and
// a bump, with a few elements below RTMINA.
BasisModel random_basis(int32_t m, uint32_t seed) {
  // The fixed seed gives the same basis on each call within one program, which the thread tests
  // below rely on.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, m);
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  BasisModel b;
  b.m = m;
  for (int32_t j = 1; j <= m; ++j) {
    std::vector<Element> col;
    // Tested before the multiples of 7, so column 350 is a slack case. Each skipped structural is
    // replaced by the slack of its row, which keeps the basis square: for m = 20000, 19600
    // structurals and 400 slacks.
    if (j % 50 == 0) {
      b.basic_slacks.push_back(j);
      col.push_back({j, 1.0});  // nonbasic
    } else if (j % 7 == 0) {
      col.push_back({j, 3.0});  // a column singleton
    } else {
      std::vector<int32_t> rows = {j};
      // Looks for ten distinct rows, so m must be at least 10 or the loop would not end.
      while (rows.size() < 10) {
        const int32_t r = row(gen);
        if (std::find(rows.begin(), rows.end(), r) == rows.end())
          rows.push_back(r);
      }
      for (int32_t r : rows)
        col.push_back({r, (r % 97 == 0) ? 1e-30 : val(gen) + 3.0});
    }
    b.columns.push_back(col);
    if (j % 50 != 0) b.basic_columns.push_back(j);
  }
  return b;
}

// The result of one pre-pass, flattened so that two runs compare in bulk. The order of ints is
// fixed by run_prepass, and the tests read ints[0] as NumPostTri and ints[2] as NumTria.
struct PrepassFiles {
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<std::string> parallel_lines;
};

template <class V>
void append(std::vector<int32_t>& out, const V& v, int32_t n) {
  for (int32_t i = 1; i <= n; ++i) out.push_back(v(i));
}

class PrepassThreads : public LuFixture {
 protected:
  // Runs prepare and extractbasis on a fresh record and stops before the bump is factorized. If
  // prepare fails the result is empty, so callers assert that ints is not empty before they trust
  // an equality.
  PrepassFiles run_prepass(const BasisModel& b, int32_t threads,
                           int32_t help_parts = 0) {
    TearDown();
    lines_.all.clear();
    SetUp();
    build(b, threads, help_parts);
    talvex::Talvex_Model_Info& t = tmi();
    t.WRTPAR = 1;
    talvex::LuFactor lu(t);
    PrepassFiles out;
    if (!lu.prepare()) return out;
    lu.extractbasis();
    EXPECT_TRUE(no_syserr());
    const auto& f = *t.TIM_F;
    const auto& luf = *t.LUF;
    const auto& lf = *t.LUF_F;
    const auto& g = *t.IIN_F;
    const int32_t m = b.m;
    out.ints = {luf.NumPostTri, luf.NumPreTri, luf.NumTria, luf.U_elefirst,
                luf.RowFileUsed, luf.ColFileUsed, luf.LFileUsed, luf.L_Cols};
    append(out.ints, f.Rnto, m);
    append(out.ints, f.Cnto, m);
    append(out.ints, lf.Rstr, m);
    append(out.ints, lf.Rlen, m);
    append(out.ints, lf.Cstr, m);
    append(out.ints, lf.Clen, m);
    // One entry more than there are L columns, because Lsor(c + 1) marks the end of column c.
    append(out.ints, lf.Lsor, luf.L_Cols + 1);
    for (int32_t q = 1; q <= luf.LFileUsed; ++q) {
      out.ints.push_back(lf.Lrow(q));
      out.ints.push_back(lf.Lpiv(q));
      out.reals.push_back(lf.Lmat(q));
    }
    // The stored rows and columns; the free room between them is not
    // written by the pre-pass.
    for (int32_t k = luf.NumTria + 1; k <= m; ++k) {
      const int32_t r = f.Rnto(k);
      for (int32_t q = lf.Rstr(r); q < lf.Rstr(r) + lf.Rlen(r); ++q) {
        out.ints.push_back(lf.Ic(q));
        out.ints.push_back(g.R2cp(q));
      }
      const int32_t c = f.Cnto(k);
      for (int32_t q = lf.Cstr(c); q < lf.Cstr(c) + lf.Clen(c); ++q) {
        out.ints.push_back(lf.Ir(q));
        out.ints.push_back(g.C2rp(q));
        out.reals.push_back(f.AUrmat(q));
      }
    }
    // The finished U rows form one block up to RowUSpace, and here AUrmat goes with Ic, by
    // row-file position.
    for (int32_t q = luf.U_elefirst; q <= luf.RowUSpace; ++q) {
      out.ints.push_back(lf.Ic(q));
      out.reals.push_back(f.AUrmat(q));
    }
    for (const std::string& l : lines())
      if (l.rfind("Parallel loop:", 0) == 0) out.parallel_lines.push_back(l);
    return out;
  }
};

// The files may not depend on the number of threads, down to the last bit of each value.
TEST_F(PrepassThreads, FourThreadsGiveTheSameFilesAsOne) {
  const BasisModel b = random_basis(20000, 7);
  const PrepassFiles one = run_prepass(b, 1);
  const PrepassFiles four = run_prepass(b, 4);
  ASSERT_FALSE(one.ints.empty());
  EXPECT_GT(one.ints[0], 0);  // post-triangular pivots
  // NumTria above NumPostTri means that pre-triangular pivots exist. Together with the
  // neighbouring checks this makes sure that the random basis exercises all three parts.
  EXPECT_GT(one.ints[2], one.ints[0]);  // and pre-triangular ones
  EXPECT_LT(one.ints[2], 20000);  // and a bump
  EXPECT_EQ(one.ints, four.ints);
  // The sizes must agree before memcmp, which would otherwise read past the shorter array.
  ASSERT_EQ(one.reals.size(), four.reals.size());
  EXPECT_EQ(std::memcmp(one.reals.data(), four.reals.data(),
                        one.reals.size() * sizeof(double)),
            0);
  EXPECT_TRUE(one.parallel_lines.empty());
  // Counting, filling and the bump loops all ran on four threads.
  int four_thread_loops = 0;
  for (const std::string& l : four.parallel_lines)
    if (l.find("with  4 threads") != std::string::npos) ++four_thread_loops;
  EXPECT_EQ(four_thread_loops, 3) << four.parallel_lines.size();
  // HelpI with room for two slices only: the loops use two threads.
  const PrepassFiles two = run_prepass(b, 4, 2);
  EXPECT_EQ(one.ints, two.ints);
  for (const std::string& l : two.parallel_lines)
    EXPECT_EQ(l.find("with  4 threads"), std::string::npos) << l;
  EXPECT_FALSE(two.parallel_lines.empty());
}

// A team smaller than the four parts asked for (a thread limit of two) still
// counts and fills every part: the files of the full team.
TEST_F(PrepassThreads, ThreadLimitBelowThePartsGivesTheFilesOfTheFullTeam) {
  const BasisModel b = random_basis(20000, 7);
  const PrepassFiles four = run_prepass(b, 4);
  PrepassFiles limited;
  // The limit holds for the run inside the lambda, so the result is handed out through a captured
  // variable.
  tvtest::with_thread_limit(2, [&] { limited = run_prepass(b, 4); });
  ASSERT_FALSE(four.ints.empty());
  EXPECT_EQ(four.ints, limited.ints);
  ASSERT_EQ(four.reals.size(), limited.reals.size());
  EXPECT_EQ(std::memcmp(four.reals.data(), limited.reals.data(),
                        four.reals.size() * sizeof(double)),
            0);
  // The lines agree too, so they tell the four parts asked for and not the size of the limited
  // team.
  EXPECT_EQ(four.parallel_lines, limited.parallel_lines);
}

}  // namespace
