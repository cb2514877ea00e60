// The pivot order and the self-checks of a running bump factorization: the
// swap of a pivot into its position, the permutation check, L times U against
// the basis on the state the triangular pre-pass leaves, and the check
// driver with its schedule and its first failing group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lu_fixture.h"
#include "lufactor/lu_internal.h"
#include "lufactor/lufactor.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::line;
using talvex::BumpState;

// Row 1 is a row singleton; rows 2 and 3 with columns 2 and 3 form a bump.
BasisModel prepass_with_bump() {
  // Column 1 alone reaches row 1, so the pre-pass pivots on its 2.0 and the entries 4.0 and -1.0
  // below become L multipliers. The other two columns each hold rows 2 and 3, which leaves no
  // singleton behind.
  BasisModel b;
  b.m = 3;
  b.columns = {{{1, 2.0}, {2, 4.0}, {3, -1.0}},
               {{2, 1.0}, {3, 3.0}},
               {{2, 5.0}, {3, 1.0}}};
  b.basic_columns = {1, 2, 3};
  return b;
}

// The tests start from the state prepass() builds, alter one thing in the files or in the bump
// state, and then call a check directly or through the driver.
class LuChecks : public lutest::LuFixture {
 protected:
  // The files as the pre-pass hands them to the bump factorization, and the
  // bump state at its first pivot.
  void prepass(const BasisModel& b) {
    build(b);
    talvex::LuFactor lu(tmi());
    // prepare() has to succeed before extractbasis() lays out the files; the ASSERT leaves only
    // this helper, so the calling test still runs on.
    ASSERT_TRUE(lu.prepare());
    lu.extractbasis();
    ASSERT_TRUE(no_syserr()) << dump();
    // One triangular pivot on the order-3 basis puts the first bump pivot at position 2 and leaves
    // 3 - 1 = 2 rows.
    bs.Piv_Indx = tmi().LUF->NumTria + 1;
    bs.Rowlft = b.m - tmi().LUF->NumTria;
    // Drops what the pre-pass wrote, so that a test looking for a line, or for none, sees only the
    // output of the check it calls.
    forget_lines();
  }
  BumpState bs;
};

TEST_F(LuChecks, PrepassLeavesLEtasAndABumpThatReproduceTheBasis) {
  prepass(prepass_with_bump());
  const auto& luf = *tmi().LUF;
  EXPECT_EQ(luf.NumPostTri, 0);
  EXPECT_EQ(luf.NumPreTri, 1);
  EXPECT_EQ(luf.L_Cols, 1);
  EXPECT_EQ(luf.LFileUsed, 2);
  EXPECT_DOUBLE_EQ(tmi().LUF_F->Lmat(1), 2.0);  // 4 / 2
  // -1 / 2, the multiplier of row 3.
  EXPECT_DOUBLE_EQ(tmi().LUF_F->Lmat(2), -0.5);
  // Row 1 has left the chain of active rows, which now begins at row 2.
  EXPECT_EQ(tmi().IIN->Rpfrst, 2);
  EXPECT_EQ(tmi().IIN->CPlast, 3);
  // Columns start on a grid of 8 positions, at 1, 9, 17 and so on, so a start leaves remainder 1.
  EXPECT_EQ(tmi().LUF_F->Cstr(3) % 8, 1);
  talvex::test_lueqb(tmi(), bs);
  EXPECT_TRUE(no_syserr()) << dump();
  // The closing line shows that the check ran to its end; silence alone would also fit a check
  // that never started.
  EXPECT_TRUE(has_line(line({"End of Test_LUeqB for Piv_Indx=", 2})));
}

TEST_F(LuChecks, LUCheckReportsSeededFaults) {
  struct Fault {
    const char* name;
    void (*seed)(talvex::Talvex_Model_Info&);
    std::vector<std::string> lines;
  };
  // The first fault can be traced by hand: with the multiplier 2.5, L times U gives 2.5 * 2 = 5 in
  // row 2 of column 1 where the basis has 4, hence Diff = 4 - 5 = -1.
  const Fault faults[] = {
      {"WrongMultiplier",
       [](talvex::Talvex_Model_Info& t) { t.LUF_F->Lmat(1) = 2.5; },
       {" Error comparing Jace. Piv_Indx=     2 Indx=     1 Jac-column=     1 "
        "and Basis column=     1",
        " Jace(      2)=  4.0000000000E+00 and Nwk1=  5.0000000000E+00 Diff= "
        "-1.0000000000E+00"}},
      {"WrongBumpValue",
       [](talvex::Talvex_Model_Info& t) {
         // Values of active columns are addressed by their position in the column file, so Cstr(2)
         // reaches the first element of column 2.
         t.TIM_F->AUrmat(t.LUF_F->Cstr(2)) += 1.0;
       },
       {" Error comparing Jace. Piv_Indx=     2 Indx=     2 Jac-column=     2 "
        "and Basis column=     2"}},
      {"ExtraElement",
       [](talvex::Talvex_Model_Info& t) {
         // A stray pending element of column 3 in row 2.
         const int32_t q = t.LUF_F->Cstr(3) + t.LUF_F->Clen(3);
         // A pending element sits just behind the Clen counted ones and exists only through the
         // count in Mcex; Clen stays as it is. Row 2 of column 3 already holds 5.0, so the two
         // copies add up to 5.001.
         t.LUF_F->Ir(q) = 2;
         t.TIM_F->AUrmat(q) = 1e-3;
         t.IIN_F->Mcex(3) = 1;
       },
       {" Error comparing Jace. Piv_Indx=     2 Indx=     3 Jac-column=     3 "
        "and Basis column=     3"}},
      {"DuplicateInActivePart",
       [](talvex::Talvex_Model_Info& t) {
         const int32_t q = t.LUF_F->Cstr(2);
         // Two counted elements of column 2 now name the same row. Repeats are allowed between a
         // counted element and a pending one, not inside the counted span, so this is reported
         // while the column is extracted and not as a wrong value.
         t.LUF_F->Ir(q + 1) = t.LUF_F->Ir(q);
       },
       {" Error extracting column. Piv_Indx=     2 indx=     2 and "
        "Amat-icol=     2"}},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // Each fault needs a new root record, since the last one left damaged files and a raised
    // error. The lines are cleared too, or an old message could satisfy has_line().
    TearDown();
    lines_.all.clear();
    SetUp();
    prepass(prepass_with_bump());
    fault.seed(tmi());
    talvex::test_lueqb(tmi(), bs);
    EXPECT_TRUE(syserr(515));
    for (const std::string& l : fault.lines) EXPECT_TRUE(has_line(l)) << dump();
    EXPECT_TRUE(has_line(line({"End of Test_LUeqB for Piv_Indx=", 2})));
  }
}

TEST_F(LuChecks, UpdatePermSwapsThePivotIntoItsPosition) {
  prepass(prepass_with_bump());
  auto& f = *tmi().TIM_F;
  // The pivots are read from the starting order, before any swap. The first is in place already,
  // the second swaps rows only. That swap brings the third pivot's row to position 2, so the third
  // swaps columns only.
  const struct {
    int32_t row, col;
  } cases[] = {{f.Rnto(2), f.Cnto(2)}, {f.Rnto(3), f.Cnto(2)},
               {f.Rnto(3), f.Cnto(3)}};
  for (const auto& c : cases) {
    // A copy of positions 1 to 3; at(4) is the end of the range, and rnto[1] is the row at
    // position 2.
    const std::vector<int32_t> rnto(f.Rnto.at(1), f.Rnto.at(4));
    bs.Piv_Row = c.row;
    bs.Piv_Col = c.col;
    talvex::update_perm(tmi(), bs);
    EXPECT_EQ(f.Rnto(2), c.row);
    EXPECT_EQ(f.Cnto(2), c.col);
    if (rnto[1] == c.row) {  // already in place: the rows are not touched
      EXPECT_EQ(std::vector<int32_t>(f.Rnto.at(1), f.Rnto.at(4)), rnto);
    }
    // A swap has to update both directions, or the position of a row or column would no longer
    // lead back to it.
    for (int32_t p = 1; p <= 3; ++p) {
      EXPECT_EQ(f.Rotn(f.Rnto(p)), p);
      EXPECT_EQ(f.Cotn(f.Cnto(p)), p);
    }
  }
  talvex::test_permutations(tmi(), bs, 2);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(lines().empty());
}

TEST_F(LuChecks, PermutationCheckReportsTheFirstFault) {
  prepass(prepass_with_bump());
  auto& f = *tmi().TIM_F;
  f.Rotn(2) = 0;   // a row without a position
  f.Cotn(1) = 3;   // and an inconsistent column, not reached
  talvex::test_permutations(tmi(), bs, 7);
  EXPECT_TRUE(syserr(110));
  EXPECT_TRUE(has_line(line({"Row permuation out of range. TIM_F%Rotn(", 2,
                             ")=", 0})))
      << dump();
  EXPECT_TRUE(has_line(line({"Blkstr=", 2, " Blkend=", 3})));
  // The whole order in the block layout, the faulty entry in its column.
  const std::string rotn_head = "TIM_F%Rotn(      1-      3) ";
  // Entries are 8 characters wide after the heading, so the zero of row 2 is the second field, at
  // offset 8.
  bool listed = false;
  for (const std::string& l : lines()) {
    if (l.rfind(rotn_head, 0) != 0) continue;
    listed = true;
    ASSERT_EQ(l.size(), rotn_head.size() + 3 * 8) << l;
    EXPECT_EQ(l.substr(rotn_head.size() + 8, 8), "       0") << l;
  }
  EXPECT_TRUE(listed) << dump();
  for (const std::string& l : lines())
    EXPECT_EQ(l.find("column permutation"), std::string::npos);

  TearDown();
  lines_.all.clear();
  SetUp();
  prepass(prepass_with_bump());
  // Position 3 is within 1..3 but belongs to another column, so the fault is an inconsistency and
  // not a value out of range. The rows are intact this time, which lets the check get as far as
  // the columns.
  tmi().TIM_F->Cotn(1) = 3;
  talvex::test_permutations(tmi(), bs, 7);
  EXPECT_TRUE(syserr(110));
  EXPECT_TRUE(has_line(
      line({"Inconsistent column permutation in column", 1, " Indx=", 7})))
      << dump();
  bool cnto_listed = false;
  for (const std::string& l : lines())
    if (l.rfind("TIM_F%Cnto(      1-      3) ", 0) == 0) cnto_listed = true;
  EXPECT_TRUE(cnto_listed) << dump();
}

TEST_F(LuChecks, ScheduleFollowsTheDebugOptions) {
  build(prepass_with_bump());
  talvex::Talvex_Model_Info& t = tmi();
  // With LKDUMM 10, position 10 is due after a run at 1 although only 9 steps have passed, because
  // it is a multiple; position 13 is due after a run at 3 because 10 steps have passed.
  const struct {
    int32_t dumi, dumm, dum1, iter, last_test, piv;
    bool due;
  } cases[] = {
      {0, 0, 0, 0, 0, 5, false},    // all options off
      {0, 0, 5, 0, 0, 4, false},    // every step from index 5 on
      {0, 0, 5, 0, 0, 5, true},
      {0, 10, 0, 0, -10, 1, true},  // first step: Last_Test starts at -10
      {0, 10, 0, 0, 1, 5, false},
      {0, 10, 0, 0, 1, 10, true},   // a multiple of LKDUMM
      {0, 10, 0, 0, 10, 19, false},
      {0, 10, 0, 0, 3, 13, true},   // LKDUMM past the last run
      {0, 10, -1, 0, -11, 20, false},  // negative LKDUM1 never runs
      {0, 1, 4, 0, 0, 3, false},
      {0, 1, 4, 0, 0, 4, true},
      {5, 1, 0, 4, 0, 4, false},   // below the iteration threshold
      {5, 1, 0, 5, 0, 4, true},
  };
  for (const auto& c : cases) {
    t.LKDUMI = c.dumi;
    t.LKDUMM = c.dumm;
    t.LKDUM1 = c.dum1;
    t.IterCount = c.iter;
    BumpState s;
    s.Last_Test = c.last_test;
    s.Piv_Indx = c.piv;
    EXPECT_EQ(talvex::inversion_tests_due(t, s), c.due)
        << c.dumm << " " << c.dum1 << " " << c.piv;
  }
  // In these rows Last_Test starts at LKDUM1 - LKDUMM, so one interval later lands on LKDUM1:
  // options 1 and 3 give 2, and the first check falls at 3. The header interval equals LKDUMM,
  // except that it is 1 when both options are zero.
  const struct {
    int32_t dumm, dum1, interval, last_test;
  } starts[] = {{5, 0, 5, -5}, {1, 0, 1, -1}, {0, 0, 1, 0}, {1, 3, 1, 2},
                {0, 5, 0, 5}};
  for (const auto& c : starts) {
    t.LKDUMM = c.dumm;
    t.LKDUM1 = c.dum1;
    BumpState s;
    talvex::start_check_schedule(t, s);
    EXPECT_EQ(s.Hdr_Interval, c.interval) << c.dumm << " " << c.dum1;
    EXPECT_EQ(s.Hdr_Next, c.interval);
    EXPECT_EQ(s.Last_Test, c.last_test);
  }
}

TEST_F(LuChecks, DriverStopsAfterTheFirstFailingGroup) {
  prepass(prepass_with_bump());
  talvex::Talvex_Model_Info& t = tmi();
  // Row 2, first in file order, runs into the next row.
  t.LUF_F->Rlen(t.IIN->Rpfrst) += 4;
  // Pivot position 2 lies before 100, so the driver's starting line is held back, as the last
  // expectation of this test confirms.
  bs.Hdr_Next = 100;
  talvex::inversion_tests(t, bs);
  EXPECT_TRUE(syserr(122));
  const std::vector<std::string>& all = lines();
  int group_lines = 0;
  for (const std::string& l : all)
    if (l.find(": syserr=") != std::string::npos) ++group_lines;
  // A single group reports an error: the groups after the failing one must not run on files
  // already known to be inconsistent.
  EXPECT_EQ(group_lines, 1) << dump();
  bool extra_line = false;
  for (const std::string& l : all)
    if (l.rfind(" Test_Extra - Mrex/Mcex and Row/Col_Extra: syserr=", 0) == 0)
      extra_line = true;
  EXPECT_TRUE(extra_line);
  EXPECT_TRUE(has_line(line({"Internal error", 122, " raised by ",
                             "Test_Extra (room behind a row or column)", "."})));
  EXPECT_FALSE(has_line(line({"Starting Inversion_Tests: Piv_Indx=", 2,
                              " Semi_dense=", false, " DO_Squeeze=", true})));
}

TEST_F(LuChecks, OrderCheckNamesTheRowOutOfPlace) {
  prepass(prepass_with_bump());
  talvex::Talvex_Model_Info& t = tmi();
  // The U row of position 1 no longer ends at the top of the row file.
  t.LUF_F->Rstr(t.TIM_F->Rnto(1)) -= 1;
  t.LKDUM3 = 1;
  talvex::inversion_tests(t, bs);
  EXPECT_TRUE(syserr(222));
  EXPECT_TRUE(has_line(line({"Test_Order_in_Structure(", "A", "): Indx=", 1,
                             " Piv_Indx=", 2, " Irow=", 1})))
      << dump();
  EXPECT_TRUE(has_line(line({"Test_Order_in_Structure(B): Rowend=",
                             t.LUF->U_elefirst - 1, " And U_elefirst=",
                             t.LUF->U_elefirst})));
  EXPECT_TRUE(has_line(line({"Starting Inversion_Tests: Piv_Indx=", 2,
                             " Semi_dense=", false, " DO_Squeeze=", true})));
}

TEST_F(LuChecks, SemiDensePendingColumnIsError121) {
  prepass(prepass_with_bump());
  talvex::Talvex_Model_Info& t = tmi();
  bs.Semi_Dense = true;
  // Only the count is set, no element is stored. Merges after a pivot are skipped in the
  // semi-dense phase, so a column must not have pending elements there.
  t.IIN_F->Mcex(3) = 2;
  talvex::inversion_tests(t, bs);
  EXPECT_TRUE(syserr(121));
  EXPECT_TRUE(has_line(line({"Test_Extra with Semi_Dense: IIN_F%Mcex(", 3,
                             ") = ", 2, " is not zero."})))
      << dump();
}

}  // namespace
