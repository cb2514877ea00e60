// The self-check driver on a consistent bump with its lists filed: silent
// while everything passes, its header and group lines by LKDUM3, the groups
// that depend on LKDUM2 and on the phase, and its own mark array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bump_fixture.h"
#include "lufactor/lufactor.h"
#include "utilities/fmt.h"

namespace talvex::bumptest {
namespace {

class CheckDriver : public BumpFixture {
 protected:
  // The numbers set here fix the literals in the tests below. The pivot position is 1 and the next
  // header is due at 5, so a plain run has no header to write. Lines are forgotten last, so that
  // output from building the bump cannot break the tests that expect silence.
  void SetUp() override {
    BumpFixture::SetUp();
    // Triples are row, column, value: column 1 holds rows 1 and 2, column 2 all three rows, column
    // 3 rows 2 and 3.
    build(3, {{1, 1, 4.0}, {2, 1, 1.0}, {1, 2, 2.0}, {2, 2, 5.0}, {3, 2, 1.0},
              {2, 3, -1.0}, {3, 3, 3.0}});
    bs.Piv_Indx = 1;
    bs.Hdr_Interval = bs.Hdr_Next = 5;
    forget_lines();
  }
  // Lines that report a group (": syserr=").
  std::vector<std::string> group_lines() {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.find(": syserr=") != std::string::npos)
        out.push_back(l.substr(0, l.find(": syserr=")));
    return out;
  }
};

TEST_F(CheckDriver, SilentOnAConsistentBump) {
  inversion_tests(tmi(), bs);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(lines().empty()) << lines().front();
}

TEST_F(CheckDriver, TimedRunWritesEveryGroupLine) {
  // The two lists differ in one entry: LKDUM2 = 1 adds Test_Row_Col_Structure in third place,
  // giving 11 groups instead of 10.
  const struct {
    int32_t dum2;
    bool semi;
    std::vector<std::string> groups;
  } cases[] = {
      {0, false,
       {" Test_Permutations", " Test_Extra - Mrex/Mcex and Row/Col_Extra",
        " Test_Order_in_Structure - Structure/Permutations",
        " Test_Length_Counts - Counts",
        " Test_Length_Lists - Start, Length and Next",
        " Test_Mrex_Mcex - Are Mrex and Mcex zero length short",
        " Test_Clmx - Column Max",
        " Test_Markowitz_Lists - Markowitz sort lists",
        " Test_Markowitz_Counts - Markowitz values", " Test_Position"}},
      {1, false,
       {" Test_Permutations", " Test_Extra - Mrex/Mcex and Row/Col_Extra",
        " Test_Row_Col_Structure - Structure",
        " Test_Order_in_Structure - Structure/Permutations",
        " Test_Length_Counts - Counts",
        " Test_Length_Lists - Start, Length and Next",
        " Test_Mrex_Mcex - Are Mrex and Mcex zero length short",
        " Test_Clmx - Column Max",
        " Test_Markowitz_Lists - Markowitz sort lists",
        " Test_Markowitz_Counts - Markowitz values", " Test_Position"}},
  };
  for (const auto& c : cases) {
    tmi().LKDUM3 = 1;
    tmi().LKDUM2 = c.dum2;
    bs.Semi_Dense = c.semi;
    inversion_tests(tmi(), bs);
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(group_lines(), c.groups) << c.dum2;
    const std::vector<std::string>& all = lines();
    // Stops the test here when nothing was written, because front() and back() need a nonempty
    // vector.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(),
              std::string(free_fmt({"Starting Inversion_Tests: Piv_Indx=", 1,
                                    " Semi_dense=", false, " DO_Squeeze=",
                                    true})
                              .view()));
    EXPECT_EQ(all.back(),
              std::string(free_fmt({"After testing at Piv_Indx=", 1,
                                    " Rows processed=", 0, " Syserr=", 0})
                              .view()));
    // Without this the second case would still see the first one's lines, and both its group list
    // and its front line would be wrong.
    forget_lines();
  }
}

TEST_F(CheckDriver, HeaderOnlyWhenTheNextHeaderIsDue) {
  bs.Hdr_Next = 2;  // not yet due at position 1
  inversion_tests(tmi(), bs);
  EXPECT_TRUE(lines().empty()) << lines().front();
  EXPECT_EQ(bs.Hdr_Next, 2);
  // Due exactly at position 1: one line is written and the next header moves to 1 + 5 = 6.
  bs.Hdr_Next = 1;
  inversion_tests(tmi(), bs);
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(bs.Hdr_Next, 6);  // Piv_Indx + Hdr_Interval
}

TEST_F(CheckDriver, ChecksGetAMarkArrayOfTheirOwn) {
  Talvex_Model_Info& t = tmi();
  int32_t* storage = mf().HelpI.base;
  // A marker value: finding 17 at the same address afterwards shows that the checks neither wrote
  // to nor replaced the owner's array.
  mf().HelpI(1) = 17;  // work data of the owner
  int32_t* indr = wf().Indr.base;
  run_inversion_tests(t, bs);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(mf().HelpI.base, storage);
  EXPECT_EQ(mf().HelpI(1), 17);
  EXPECT_EQ(wf().Indr.base, indr);
  EXPECT_EQ(bs.Last_Test, 1);
  EXPECT_FALSE(bs.Dump_Pivot);
  t.LKDUM3 = 1;
  run_inversion_tests(t, bs);
  EXPECT_TRUE(bs.Dump_Pivot);
  // Checked after both runs, so an array that either run took and kept would count.
  EXPECT_TRUE(memory_balanced(t));
}

}  // namespace
}  // namespace talvex::bumptest
