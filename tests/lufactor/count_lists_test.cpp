// Count lists and Markowitz lists: filing keys, unfiling errors, counts of
// a column, refiling after a pivot, the enlargement of the lists and the
// 64-bit counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bump_fixture.h"

namespace talvex::bumptest {
namespace {

class CountLists : public BumpFixture {
 public:
  void SetUp() override {
    BumpFixture::SetUp();
    build(6, small_bump());
  }
  // Move column j from its count list to Markowitz key m with bound low.
  void to_m_list(int32_t j, int32_t m, int32_t low) {
    remove_col_from_list(tmi(), bs, j);
    store_col_in_m_list(tmi(), bs, j, m);
    wf().Mlow(j) = low;
  }
};

TEST_F(CountLists, NewEntriesGoFirstWithTheirKeyAsHeadMarker) {
  // Columns 1, 3, 4 and 5 have two elements; 5 was filed last and leads.
  EXPECT_EQ(wf().Stcc(2), 5);
  EXPECT_EQ(wf().Prvc(5), -2);
  EXPECT_EQ(wf().Nxtc(5), 4);
  EXPECT_EQ(wf().Prvc(4), 5);
  EXPECT_EQ(bs.MIN_CC_List, 2);
  remove_col_from_list(tmi(), bs, 5);
  EXPECT_EQ(wf().Stcc(2), 4);
  EXPECT_EQ(wf().Prvc(4), -2);
  EXPECT_EQ(wf().Nxtc(5), 0);
  EXPECT_EQ(wf().Prvc(5), 0);
  // A store below the list minimum during the search lowers it.
  bs.MIN_CC_List = 3;
  bs.Searching = true;
  store_col_in_c_list(tmi(), bs, 5, 2);
  EXPECT_EQ(bs.MIN_CC_List, 2);
  EXPECT_TRUE(bs.List_Lowered);
  EXPECT_EQ(wf().Stcc(2), 5);
  expect_valid("refiled");
}

TEST_F(CountLists, MarkowitzKeysMapLargeAndUnknownCounts) {
  // Column 2 has three elements: keys below MarkLarge are multiples of 2.
  struct Case {
    int32_t m, key;
    bool illegal;
  } cases[] = {{4, 4, false},           {5, 5, true},      {99, 99, true},
               {100, 100, false},       {250, 100, false}, {101, 101, false},
               {1073741823, 101, false}};
  for (const Case& c : cases) {
    fresh_root();
    forget_lines();
    remove_col_from_list(tmi(), bs, 2);
    int32_t m = c.m;
    store_col_in_m_list(tmi(), bs, 2, m);
    EXPECT_EQ(m, c.key) << c.m;
    EXPECT_EQ(wf().Mact(2), c.key);
    EXPECT_EQ(wf().Stmc(c.key), 2);
    EXPECT_EQ(wf().Prvc(2), -c.key);
    EXPECT_EQ(bs.Count_Mark_Col, 1);
    EXPECT_EQ(has_line(" **** Illegal M-Clen pair in column           2 : "
                       "Mbst=" +
                       std::string(12 - std::to_string(c.m).size(), ' ') +
                       std::to_string(c.m) + "  Clen=           3"),
              c.illegal)
        << c.m;
    EXPECT_TRUE(no_syserr()) << c.m;
  }
}

TEST_F(CountLists, FilingAndUnfilingErrorsInTheirOrder) {
  using S = CountLists;
  struct Case {
    const char* name;
    void (*act)(S&);
    int number;
    const char* line;
  } cases[] = {
      {"key 0",
       [](S& s) {
         int32_t m = 0;
         store_col_in_m_list(s.tmi(), s.bs, 2, m);
       },
       2027, " Attempting to store an M-column with M=0. Column=           2"},
      {"illegal key at home",
       [](S& s) {
         s.tmi().ATHOME = 1;
         int32_t m = 5;
         store_col_in_m_list(s.tmi(), s.bs, 2, m);
       },
       27777, " **** Illegal M-Clen pair in column           2 : Mbst="},
      {"count 0 from a count-list head",
       [](S& s) { remove_col_from_c_head(s.tmi(), s.bs, 3, 0); }, 88107,
       " Remove_Col_from_C_Head(           3 ,           0 ). Count = 0 is "
       "wrong"},
      {"not the head of its count list",
       [](S& s) { remove_col_from_c_head(s.tmi(), s.bs, 1, 2); }, 88107,
       " Remove_Col_from_C_Head(           1 ,           2 ). Stcc=           "
       "5"},
      {"not the head of its Markowitz list",
       [](S& s) { remove_col_from_m_head(s.tmi(), s.bs, 2, 4); }, 88108,
       " Error in Remove_Col_From_M_Head. Icol=           2  M=           4  "
       "but, Mact=           0"},
      {"Markowitz head with a wrong marker",
       [](S& s) {
         s.to_m_list(2, 4, 4);
         s.wf().Prvc(2) = -6;
         remove_col_from_list(s.tmi(), s.bs, 2);
       },
       88106, " Remove_col_from_list. Icol=           2  M=           4  Prv="},
      {"scanned row with a wrong marker",
       [](S& s) {
         remove_row_from_list(s.tmi(), s.bs, 4);
         s.wf().Mrow(4) = 1;
         s.wf().Prvr(4) = -3;
         remove_row_from_list(s.tmi(), s.bs, 4);
       },
       88109,
       " Remove_Row_From_List: Irow=           4  Mrow=           1  and "
       "Prev=          -3"},
      {"pending column into the zero list",
       [](S& s) {
         s.wf().Mcex(5) = 1;
         store_col_in_c_list(s.tmi(), s.bs, 5, 0);
       },
       80199, " Store_Col_in_C_List with Ncnt=0 but Mcex=           1"},
      {"pending row into the zero list",
       [](S& s) {
         s.wf().Mrex(5) = 2;
         store_row_in_c_list(s.tmi(), s.bs, 5, 0);
       },
       80210,
       " Store_Row_in_C_List with Irow=           5  Ncnt=           0 "
       " and Mrex=           2"},
      {"lazy key below its bound",
       [](S& s) {
         s.to_m_list(2, 4, 6);
         clear_clok(s.tmi(), s.bs, 2, 3);
       },
       2026, " Mact is less than Mlow. STOP."},
  };
  for (const Case& c : cases) {
    fresh_root();
    forget_lines();
    c.act(*this);
    EXPECT_TRUE(syserr(c.number)) << c.name;
    EXPECT_TRUE(has_prefix(c.line)) << c.name << ": " << lines()[0];
  }
  // The two reports that finish their linking: the column is filed.
  fresh_root();
  wf().Mcex(5) = 1;
  remove_col_from_list(tmi(), bs, 5);
  store_col_in_c_list(tmi(), bs, 5, 0);
  EXPECT_EQ(bs.Ptr_Zero_Cols, 5);
  EXPECT_EQ(wf().Prvc(5), 0);
}

TEST_F(CountLists, ExactCountAndBoundOfAColumn) {
  // Column 2 (rows 2, 3, 4 with counts 2, 2, 3): exact (3-1)(2-1) = 2.
  bs.Rowlft = 6;
  int32_t m = -1, low = -1;
  scan_col_for_m(tmi(), bs, 2, m, low);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(low, 2);
  // Elements at most RTPIVA are never eligible: (Clen - 1) x Rowlft.
  for (int32_t p = lf().Cstr(2); p < lf().Cstr(2) + 3; ++p) amat()(p) = 1e-11;
  wf().Clok(2) = 0;
  scan_col_for_m(tmi(), bs, 2, m, low);
  EXPECT_EQ(m, 2 * 6);
  EXPECT_EQ(low, 2);
  // A row of count 1 gives the exact count 0.
  lf().Rlen(3) = 1;
  scan_col_for_m(tmi(), bs, 2, m, low);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(low, 0);
}

TEST_F(CountLists, HugeCountsStayAtTheSharedLargeKey) {
  // Rows with counts near 2^31: the products would pass 32 bits.
  bs.Rowlft = 2147483000;
  for (int32_t r = 2; r <= 4; ++r) lf().Rlen(r) = 2000000000;
  int32_t m = 0, low = 0;
  scan_col_for_m(tmi(), bs, 2, m, low);
  EXPECT_EQ(m, w().MarkLarge);
  EXPECT_EQ(low, w().MarkLarge);
  remove_col_from_list(tmi(), bs, 2);
  store_col_in_m_list(tmi(), bs, 2, m);
  EXPECT_EQ(wf().Stmc(w().MarkLarge), 2);
  EXPECT_TRUE(no_syserr());
}

TEST_F(CountLists, ForgettingTheMaximumRefilesUnderTheBound) {
  struct Case {
    int32_t mact, mlow, clength;
    int32_t key;  // new Mact; 0: count list of clength
  } cases[] = {
      {6, 4, 3, 4},    // exact key above its bound: the bound files it
      {4, 4, 3, 4},    // equal: nothing moves
      {100, 4, 3, 4},  // large key with a small bound
      {100, 0, 3, 0},  // large key without a bound: count list
      {6, 0, 3, 0},    // no bound: count list
      {6, 4, 1, 0},    // a column of one element: count list
  };
  for (const Case& c : cases) {
    fresh_root();
    to_m_list(2, c.mact, c.mlow);
    clear_clok(tmi(), bs, 2, c.clength);
    EXPECT_TRUE(no_syserr()) << c.mact << " " << c.mlow;
    EXPECT_EQ(wf().Clok(2), 0);
    EXPECT_EQ(wf().Mact(2), c.key) << c.mact << " " << c.mlow;
    if (c.key == 0) {
      EXPECT_EQ(wf().Stcc(c.clength), 2);
      EXPECT_EQ(wf().Prvc(2), -c.clength);
    } else {
      EXPECT_EQ(wf().Stmc(c.key), 2);
    }
    EXPECT_EQ(lf().Clen(2), 3);  // restored after filing
  }
}

TEST_F(CountLists, ColumnRefiledAfterAPivot) {
  // Column 2 (now 3 elements, Clok set) was at key 6 with 4 elements.
  struct Case {
    int32_t ocnt, rlmin, mact, mlow;
  } cases[] = {
      {4, 2, 2, 2},  // a row shortened to 2: (3-1) * min(1, 6/3)
      {4, 7, 4, 4},  // rows still long: (3-1) * min(6, 6/3)
  };
  for (const Case& c : cases) {
    fresh_root();
    to_m_list(2, 6, 6);
    update_col_info(tmi(), bs, 2, c.ocnt, c.rlmin);
    EXPECT_EQ(wf().Mact(2), c.mact) << c.ocnt << " " << c.rlmin;
    EXPECT_EQ(wf().Mlow(2), c.mlow) << c.ocnt << " " << c.rlmin;
    EXPECT_EQ(wf().Stmc(c.mact), 2);
  }
  // Rlmin 1: a row became a singleton, the column goes to a count list.
  fresh_root();
  to_m_list(2, 4, 4);
  update_col_info(tmi(), bs, 2, 3, 1);
  EXPECT_EQ(wf().Mact(2), 0);
  EXPECT_EQ(wf().Mlow(2), 0);
  EXPECT_EQ(wf().Stcc(3), 2);
  // A column whose count fell to 0 with pending elements stays listed.
  fresh_root();
  to_m_list(2, 4, 4);
  lf().Clen(2) = 0;
  wf().Mcex(2) = 1;
  update_col_info(tmi(), bs, 2, 3, 2);
  EXPECT_EQ(wf().Stmc(4), 2);
  EXPECT_EQ(wf().Mlow(2), 0);
  wf().Mcex(2) = 0;
  lf().Clen(2) = 3;
  // In the semi-dense phase keys are dropped and decreases recorded.
  fresh_root();
  bs.Semi_Dense = true;
  bs.MaxDecC = 0;
  lf().Clen(2) = 1;
  update_col_info(tmi(), bs, 2, 3, 2);
  EXPECT_EQ(wf().Stcc(1), 2);
  EXPECT_EQ(bs.MaxDecC, 2);
  lf().Clen(2) = 3;
}

TEST_F(CountLists, ShortenedScannedRowLowersTheKeysOfItsColumns) {
  // Row 4 (columns 2, 4, 6) scanned; columns 2 and 6 at exact keys.
  to_m_list(2, 4, 4);
  to_m_list(6, 4, 2);
  remove_row_from_list(tmi(), bs, 4);
  wf().Mrow(4) = 1;
  wf().Prvr(4) = -1;
  bs.Ptr_M_Rows = 4;
  bs.Count_Mark_Row = 1;
  // Its count fell from 3 to 2: column 2 now (3-1)*1 = 2 < 4.
  lf().Rlen(4) = 2;
  update_row_info(tmi(), bs, 4, 3, 0, 0);
  EXPECT_EQ(bs.Num_Rescan, 1);
  EXPECT_EQ(wf().Mact(2), 2);
  EXPECT_EQ(wf().Mlow(2), 2);
  EXPECT_EQ(wf().Stmc(2), 2);
  lf().Rlen(4) = 3;
  // A count of 1 takes the row out of the scanned-row list.
  lf().Rlen(4) = 1;
  update_row_info(tmi(), bs, 4, 2, 0, 0);
  EXPECT_EQ(wf().Mrow(4), 0);
  EXPECT_EQ(bs.Count_Mark_Row, 0);
  EXPECT_EQ(wf().Stcr(1), 4);
  lf().Rlen(4) = 3;
}

TEST_F(CountLists, EnlargedListsUseTheNextPrime) {
  // 200 lists, MarkHigh 250: q = max(300, 250) + 1 = 301 -> 307.
  increase_int(tmi(), iin::Stmc, 200 - wf().Stmc.n);
  w().MarkBad = 199;
  w().MarkLarge = 198;
  w().MarkMax = 197;
  // Column 1 without an eligible element, column 2 in the large list.
  to_m_list(1, 1073741823, 2);
  to_m_list(2, 198, 2);
  w().MarkHigh = 250;
  bs.Rowlft = 6;
  tmi().LOINVL = 2;
  forget_lines();
  increase_stmc(tmi(), bs);
  EXPECT_EQ(w().MarkBad, 307);
  EXPECT_EQ(w().MarkLarge, 306);
  EXPECT_EQ(w().MarkMax, 305);
  EXPECT_EQ(wf().Stmc.n, 308);
  EXPECT_TRUE(has_line(" Increasing Stmc by         108"));
  EXPECT_EQ(wf().Stmc(307), 1);
  EXPECT_EQ(wf().Prvc(1), -307);
  EXPECT_EQ(wf().Mact(1), 307);
  EXPECT_EQ(wf().Stmc(199), 0);
  EXPECT_EQ(wf().Stmc(198), 0);
  // Column 2 got its exact count (3-1)*(2-1) = 2 and its bound.
  EXPECT_EQ(wf().Mact(2), 2);
  EXPECT_EQ(wf().Stmc(2), 2);
  EXPECT_EQ(bs.Count_Mark_Col, 2);
  EXPECT_TRUE(no_syserr());
}

TEST_F(CountLists, RefusedEnlargementLeavesTheListsAlone) {
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  tmi().LOINVL = 2;
  forget_lines();
  increase_stmc(tmi(), bs);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 96);
  EXPECT_EQ(w().MarkBad, 101);
  EXPECT_TRUE(
      has_line(" Failure attempting to increase Stmc by          50 "
               " elements."));
}

}  // namespace
}  // namespace talvex::bumptest
