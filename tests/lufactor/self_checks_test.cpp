// The self-checks of the factor files and work lists: silent on a valid
// bump, and each seeded corruption gives its lines and internal error.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bump_fixture.h"

namespace talvex::bumptest {
namespace {

// All tests here share one bump of six rows and columns, so the row, column and list numbers
// written into them hold for small_bump() only and must be worked out again if that matrix
// changes.
class SelfChecks : public BumpFixture {
 protected:
  void SetUp() override {
    BumpFixture::SetUp();
    build(6, small_bump());
  }
};

// The baseline for the tests below: an error there can be put down to the seeded damage only if
// the untouched bump gives none.
TEST_F(SelfChecks, ValidBumpPassesEveryCheck) { expect_valid("built"); }

// One row of the table: corrupt damages a freshly built bump, then check runs on the same fixture
// and must raise the internal error number.
struct Corruption {
  const char* name;
  std::function<void(SelfChecks&)> corrupt;
  std::function<void(SelfChecks&)> check;
  int number;
  const char* line;  // a line that must be written (prefix)
};

TEST_F(SelfChecks, SeededCorruptionsGiveTheirErrorNumbers) {
  using S = SelfChecks;
  // The last argument is the mode that the messages print as Where=, so the expected lines of the
  // structure cases contain a 1.
  auto structure = [](S& s) { test_row_col_structure(s.tmi(), s.bs, 1); };
  auto position = [](S& s) { test_position(s.tmi(), s.bs); };
  auto lists = [](S& s) { test_markowitz_lists(s.tmi(), s.bs); };
  auto counts = [](S& s) { test_markowitz_counts(s.tmi(), s.bs); };
  const std::vector<Corruption> cases = {
      {"column start off the grid", [](S& s) { s.lf().Cstr(3) += 1; },
       structure, 91,
       " Test_Row_Col_Structure: Where=           1  Cstr not on a cache "
       "line."},
      {"row start outside the row file",
       [](S& s) { s.lf().Rstr(2) = s.lu().RowUSpace + 1; }, structure, 91,
       " LUF_F%Rstr(           2 )="},
      {"row index out of range", [](S& s) { s.lf().Ir(s.lf().Cstr(2)) = 99; },
       structure, 118,
       " Test_Row_Col_Structure: Where=           1  Row number out of range "
       "="},
      {"cross pointer broken", [](S& s) { s.wf().C2rp(s.lf().Cstr(2)) += 1; },
       structure, 118,
       " Test_Row_Col_Structure: Where=           1  Cross pointers are "
       "inconsistent"},
      {"element missing from its row",
       [](S& s) { s.lf().Ic(s.lf().Rstr(6)) = 4; }, structure, 118,
       " Test_Row_Col_Structure: Where=           1  A: Indx="},
      {"element of a finished U row",
       [](S& s) {
         // Row 5 now starts one place behind U_elefirst: with RowUSpace = 100 the finished part
         // begins at 96 and the row at 97. The start is still inside the row file, so error 117 is
         // expected and not the range error 91.
         s.lu().U_elefirst = s.lu().RowUSpace - 4;
         s.lf().Rstr(5) = s.lu().RowUSpace - 3;
         s.lf().Rlen(5) = 0;
       },
       structure, 117,
       " but this is located in the final matrix starting at U_elefirst="},
      {"counts differ", [](S& s) { s.lf().Rlen(1) += 1; }, structure, 116,
       " Computed from Clen and Rlen for (Rstr lt U_elefirst). U_elefirst="},
      {"back link of the row chain", [](S& s) { s.wf().Rppr(3) = 1; }, position,
       344,
       " Test_Position_RA: Irow=           3  Prev=           2  and RPpr=     "
       "      1"},
      {"row file end below the last row", [](S& s) { s.lu().RowFileUsed = 2; },
       position, 344, " Test_Position_RE: Iend="},
      {"last column of the chain", [](S& s) { s.w().CPlast = 2; }, position,
       344, " Test_Position_CC: CPlast=           2  and Prev=           6"},
      {"negative row count", [](S& s) { s.lf().Rlen(4) = -1; },
       [](S& s) { Test_Length_Counts(s.tmi(), s.bs); }, 137,
       " Test_Length_Counts: Error in row count in row           4"},
      {"row running into its successor", [](S& s) { s.lf().Rlen(2) += 10; },
       [](S& s) { test_length_lists(s.tmi(), s.bs, 1); }, 20050,
       " Test_Length_Lists: Error in Rstr/Rlen in row           2"},
      {"column running into its successor", [](S& s) { s.lf().Clen(1) += 12; },
       [](S& s) { test_length_lists(s.tmi(), s.bs, 1); }, 20060,
       " Test_Length_Lists: Error in Cstr/Clen in col           1"},
      {"pending element of a short column", [](S& s) { s.wf().Mcex(2) = 1; },
       [](S& s) { Test_Mrex_Mcex(s.tmi(), s.bs); }, 22100,
       " Icol=           2  in C-list           3 , Clen=           3  and "
       "Mcex=           1"},
      {"pending element of a short row", [](S& s) { s.wf().Mrex(5) = 2; },
       [](S& s) { Test_Mrex_Mcex(s.tmi(), s.bs); }, 22101,
       " Irow=           5"},
      {"stored column maximum too large", [](S& s) { s.wf().Clmx(4) = 9.0; },
       [](S& s) { test_clmx(s.tmi(), s.bs); }, 138,
       " First column with errors: Istr="},
      {"mark array not clear", [](S& s) { s.mf().HelpI(2) = 1; }, lists, 300,
       " Error in HelpI before calling Test_Markowitz_Lists."},
      {"cycle of two columns in a count list",
       [](S& s) {
         // Columns 1 and 3 share count list 2: close the list into a ring.
         const int32_t h = s.wf().Stcc(2);
         s.wf().Nxtc(s.wf().Nxtc(h)) = h;
       },
       lists, 303, " Test_Markowitz_Lists: Column"},
      {"row in no list", [](S& s) { remove_row_from_list(s.tmi(), s.bs, 4); },
       lists, 301,
       " Test_Markowitz_Lists: Row           4  = TIM_F%Rnto(           4 ) "
       "was not in any list"},
      {"Markowitz key not a multiple of the count",
       [](S& s) {
         // Column 2 has three elements, so its key should be a multiple of 3 - 1 = 2, which 5 is
         // not. The bound 4 is nonzero and below the key, unlike in the next case.
         s.wf().Mact(2) = 5;
         s.wf().Mlow(2) = 4;
       },
       counts, 2035,
       " Test_Markowitz_Counts: Blkstr=           1  Blkend=           6"},
      {"key without a bound",
       [](S& s) {
         // Column 1 has two elements, and 2 is a multiple of 2 - 1 = 1, so the key itself passes
         // and only the zero bound is wrong.
         s.wf().Mact(1) = 2;
         s.wf().Mlow(1) = 0;
       },
       counts, 2035,
       " Column           1  (new=           1 ) has Mact=           2  and "
       "Mlow=           0"},
      {"key of a one-element column",
       [](S& s) {
         // With one element left the count less one is 0, and no row count times 0 gives 3. Key
         // and bound agree with each other, so the clash is with the length alone.
         s.lf().Clen(6) = 1;
         s.wf().Mact(6) = 3;
         s.wf().Mlow(6) = 3;
       },
       counts, 2035,
       " Column           6  has Mact=           3  but clen-1=           0"},
  };
  for (const Corruption& c : cases) {
    // Damage must not pile up: without the rebuild a case could raise the error of the one before
    // it.
    fresh_root();  // builds the bump again
    // Cleared after the rebuild, so that a matching line can come only from the damage or the
    // check.
    forget_lines();
    ASSERT_EQ(tmi().StopLevel, 0) << c.name;
    c.corrupt(*this);
    c.check(*this);
    EXPECT_TRUE(syserr(c.number)) << c.name;
    // Only the start of the line is compared, which leaves out values that the table does not pin
    // down.
    EXPECT_TRUE(has_prefix(c.line))
        << c.name << "\n first line: " << (lines().empty() ? "" : lines()[0]);
  }
}

TEST_F(SelfChecks, RingInACountListIsReportedAsRepeatedColumn) {
  // The head is read from the list and not written as a constant, so the test does not depend on
  // the order in which columns 1 and 3 were filed.
  const int32_t h = wf().Stcc(2);
  const int32_t second = wf().Nxtc(h);
  wf().Nxtc(second) = h;
  forget_lines();
  test_markowitz_lists(tmi(), bs);
  // The message sets the column number right-aligned in 12 places: h = 3 gives eleven blanks and
  // the digit.
  EXPECT_TRUE(has_line(" Test_Markowitz_Lists: Column" +
                       std::string(12 - std::to_string(h).size(), ' ') +
                       std::to_string(h) +
                       "  appears more than once in the lists."));
  EXPECT_TRUE(syserr(303));
}

TEST_F(SelfChecks, MarkowitzWalkStopsAtTheFirstWrongKey) {
  // Two columns in Markowitz list 2, the second with a wrong key, and one
  // in list 4, which the walk must no longer reach.
  for (auto [j, key] : {std::pair{4, 4}, {1, 2}, {3, 2}}) {
    // Count lists and Markowitz lists are chained through the same Nxtc links, so a column has to
    // leave its count list before it is stored under a key.
    remove_col_from_list(tmi(), bs, j);
    int32_t m = key;
    store_col_in_m_list(tmi(), bs, j, m);
    wf().Mlow(j) = key;
  }
  // The second column of list 2 now claims key 4 while it is still chained under 2; the head of
  // the list stays correct.
  wf().Mact(wf().Nxtc(wf().Stmc(2))) = 4;
  forget_lines();
  test_markowitz_lists(tmi(), bs);
  int expected_lines = 0;
  for (const std::string& l : lines())
    if (l.find(" was expected to be") != std::string::npos) ++expected_lines;
  // Exactly one wrong-key line is wanted, together with the Count_Mark_Col line and error 303.
  EXPECT_EQ(expected_lines, 1);
  EXPECT_TRUE(has_prefix(" Test_Markowitz_Lists: Count_Mark_Col="));
  EXPECT_TRUE(syserr(303));
}

TEST_F(SelfChecks, EmptyChainsPassThePositionCheck) {
  // Only the ends of the two chains are cleared. The link arrays keep their old values, which the
  // check must not follow when there is no first row or column.
  w().Rpfrst = w().Rplast = w().CPfrst = w().CPlast = 0;
  forget_lines();
  test_position(tmi(), bs);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(lines().empty());
}

TEST_F(SelfChecks, PendingCopiesArePassedInPivotModeAndIgnoredAtTheStart) {
  // One pending copy of an existing element in row 2 and column 2.
  lf().Rlen(2) += 0;
  make_row_space(tmi(), bs, 2, 1);
  // Space for one more element is made first; the count then drops by one, here and for column 2
  // below, so that row and column totals fall by the same amount.
  lf().Rlen(2) -= 1;
  make_col_space(tmi(), bs, 2, 1);
  lf().Clen(2) -= 1;
  clear_clok(tmi(), bs, 2, lf().Clen(2));
  store_ele_in_both(tmi(), bs, 2, 2, 1.0, false);
  forget_lines();
  test_row_col_structure(tmi(), bs, 1);
  test_row_col_structure(tmi(), bs, 2);
  EXPECT_TRUE(no_syserr());
  // A broken pointer of the pending copy is found in mode 1 only.
  const int32_t p = lf().Cstr(2) + lf().Clen(2);
  // The pending copy sits in the first slot behind the counted elements of column 2. Its pointer
  // is turned to the start of row 2, which is not its partner.
  wf().C2rp(p) = lf().Rstr(2);
  // Mode 2 has to run before mode 1: the no_syserr test after it could not hold once mode 1 had
  // reported the pointer.
  test_row_col_structure(tmi(), bs, 2);
  EXPECT_TRUE(no_syserr());
  test_row_col_structure(tmi(), bs, 1);
  EXPECT_TRUE(
      has_prefix(" Test_Row_Col_Structure: Where=           1  B: Indx="));
  EXPECT_TRUE(syserr(118));
}

}  // namespace
}  // namespace talvex::bumptest

namespace talvex::bumptest {
namespace {

TEST_F(SelfChecks, EmptyColumnsNeedOnlyTheGridEmptyRowsTheRange) {
  // A pivoted column: empty, its start far outside the file but on the grid.
  remove_col_from_list(tmi(), bs, 5);
  // The column leaves the lists and the chain first, then its elements leave their rows. The loop
  // reads Cstr(5) and Clen(5), so both may change only after it.
  remove_col_from_position(tmi(), bs, 5);
  for (int32_t p = lf().Cstr(5); p < lf().Cstr(5) + lf().Clen(5); ++p)
    remove_ele_from_row(tmi(), bs, p);
  lf().Clen(5) = 0;
  // Valid starts are one more than a multiple of 8: 8001 = 8 * 1000 + 1 fits, while 8002 below
  // does not and gives error 91.
  lf().Cstr(5) = 8 * 1000 + 1;
  forget_lines();
  test_row_col_structure(tmi(), bs, 1);
  EXPECT_TRUE(no_syserr());
  lf().Cstr(5) = 8 * 1000 + 2;
  test_row_col_structure(tmi(), bs, 1);
  EXPECT_TRUE(syserr(91));
  // An empty row outside the row file fails the range test.
  fresh_root();
  // Five places past the end of the row file. Zero length excuses an empty column from the range
  // test, but not an empty row.
  lf().Rstr(5) = lu().RowUSpace + 5;
  lf().Rlen(5) = 0;
  test_row_col_structure(tmi(), bs, 2);
  EXPECT_TRUE(
      has_prefix(" Test_Row_Col_Structure: Where=           2  Rstr "
                 "out of range."));
  EXPECT_TRUE(syserr(91));
}

}  // namespace
}  // namespace talvex::bumptest
