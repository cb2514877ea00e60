// The option table: its entries, the lookup by name and the defaults of the
// option variables.
#include "options/option_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "utilities/tmi.h"

namespace {

using talvex::find_option;
using talvex::Option_info;
using talvex::Talvex_Model_Info;

// The table entries point into the root record that this fixture owns, so a pointer returned by
// find is valid only as long as the fixture lives.
class OptionTable : public ::testing::Test {
 protected:
  OptionTable() {
    // Starting from -1 makes the check below prove that tmi_allocate itself wrote the 0.
    int status = -1;
    talvex::tmi_allocate(tmi_, status);
    EXPECT_EQ(status, 0);
    // The record has to exist first, because the table built here stores addresses of its members.
    talvex::tci_opt_ini(*tmi_);
  }
  ~OptionTable() override {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }
  Talvex_Model_Info& tmi() { return *tmi_; }
  const Option_info* find(const std::string& name) {
    return find_option(*tmi_->TCI, name);
  }

 private:
  Talvex_Model_Info* tmi_ = nullptr;
};

TEST_F(OptionTable, HoldsEveryEntryOnceWithItsTypeAndAVariableInTheRootRecord) {
  const talvex::Talvex_Compiler_Info& table = *tmi().TCI;
  ASSERT_EQ(table.NumEntries, 303);
  // Indexed directly by type 1 to 3; element 0 stays unused.
  int by_type[4] = {0, 0, 0, 0};
  // The record is viewed as the byte range from lo up to but not including hi, so a variable
  // outside it shows up by its address alone.
  const char* lo = reinterpret_cast<const char*>(&tmi());
  const char* hi = lo + sizeof(Talvex_Model_Info);
  for (int k = 0; k < table.NumEntries; ++k) {
    const Option_info& e = table.entries[k];
    // These two checks abort the test, as a type outside 1 to 3 would index by_type out of bounds.
    ASSERT_GE(e.type, 1);
    ASSERT_LE(e.type, 3);
    ++by_type[e.type];
    const void* var = e.type == 1   ? static_cast<const void*>(e.real_var)
                      : e.type == 2 ? static_cast<const void*>(e.int_var)
                                    : static_cast<const void*>(e.log_var);
    // Each comparison counts as 0 or 1, so a sum of 1 means that one pointer is set and the other
    // two are null.
    const int set = (e.real_var != nullptr) + (e.int_var != nullptr) +
                    (e.log_var != nullptr);
    EXPECT_EQ(set, 1) << std::string(e.name, 20);
    const char* p = static_cast<const char*>(var);
    EXPECT_TRUE(p >= lo && p < hi) << std::string(e.name, 20);
    // The first entry with this name is the entry itself: names are unique.
    EXPECT_EQ(find_option(table, std::string(e.name, 20)), &e);
  }
  // The three counts add up to the table size: 104 + 124 + 75 = 303.
  EXPECT_EQ(by_type[1], 104);
  EXPECT_EQ(by_type[2], 124);
  EXPECT_EQ(by_type[3], 75);
}

TEST_F(OptionTable, AliasFollowsItsShortNameAndSharesItsVariable) {
  const talvex::Talvex_Compiler_Info& table = *tmi().TCI;
  int aliases = 0;
  // Starts at 1 because each entry is compared with the one before it.
  for (int k = 1; k < table.NumEntries; ++k) {
    const Option_info& a = table.entries[k - 1];
    const Option_info& b = table.entries[k];
    // Pointers an entry does not use are null, so comparing all three works for every type: the
    // null ones match and the one in use decides.
    if (a.real_var == b.real_var && a.int_var == b.int_var &&
        a.log_var == b.log_var) {
      ++aliases;
      EXPECT_EQ(a.type, b.type);
    }
  }
  EXPECT_EQ(aliases, 73);
  const Option_info* shortname = find("LFITER");
  const Option_info* alias = find("LIM_ITERATION");
  ASSERT_NE(shortname, nullptr);
  // Neighbours in the table, not just entries with a common variable.
  ASSERT_EQ(alias, shortname + 1);
  EXPECT_EQ(shortname->int_var, &tmi().LFITER);
}

struct LookupCase {
  const char* candidate;
  const char* entry;  // expected entry name, nullptr: unknown
};

class OptionLookup : public OptionTable,
                     public ::testing::WithParamInterface<LookupCase> {};

TEST_P(OptionLookup, FindsExactlyTheUpperCasedTwentyCharacterName) {
  const LookupCase& c = GetParam();
  const Option_info* e = find(c.candidate);
  if (c.entry == nullptr) {
    // The message must not read through a null pointer: without an entry it is built from an empty
    // text with length 0, otherwise from the 20 characters of the name.
    EXPECT_EQ(e, nullptr) << std::string(e ? e->name : "", e ? 20 : 0);
    return;
  }
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(talvex::option_name(*e), c.entry);
}

// Letter case and blanks around the name do not matter. A shortened name, an extra character, a
// missing first letter, an inner blank followed by more text and a leading tab all make the name
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, OptionLookup,
    ::testing::Values(
        LookupCase{"LFITER", "LFITER"}, LookupCase{"lfiter", "LFITER"},
        LookupCase{"LfItEr", "LFITER"}, LookupCase{"   LFITER", "LFITER"},
        LookupCase{"LFITER   ", "LFITER"},
        LookupCase{"lim_iteration", "LIM_ITERATION"},
        LookupCase{"tell_a_story", "TELL_A_STORY"},
        LookupCase{"Lim_MdlStep", "LIM_MDLSTEP"},
        LookupCase{"rt2drv", "RT2DRV"}, LookupCase{"LFITE", nullptr},
        LookupCase{"LFITERS", nullptr}, LookupCase{"FITER", nullptr},
        LookupCase{"LFITER X", nullptr}, LookupCase{"\tLFITER", nullptr},
        LookupCase{"LIM_ITERATION_", nullptr}, LookupCase{"", nullptr},
        LookupCase{"SET", nullptr}));

TEST_F(OptionTable, LaterAssignmentWinsWhicheverNameItUses) {
  const Option_info* alias = find("LIM_ITERATION");
  const Option_info* shortname = find("lfiter");
  ASSERT_NE(alias, nullptr);
  ASSERT_NE(shortname, nullptr);
  // Of the three values only the one that fits the entry type is stored, here the integer 50.
  EXPECT_TRUE(talvex::set_option(*alias, 0.0, 50, 0));
  EXPECT_EQ(tmi().LFITER, 50);
  EXPECT_TRUE(talvex::set_option(*shortname, 0.0, 70, 0));
  EXPECT_EQ(tmi().LFITER, 70);
}

TEST_F(OptionTable, LogicalIsStoredTrueForAnyNonzeroValue) {
  const Option_info* e = find("FLG_SQUARE");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(talvex::set_option(*e, 0.0, 0, -7));
  EXPECT_EQ(tmi().LSSQRS, 1);
  EXPECT_TRUE(talvex::set_option(*e, 0.0, 0, 0));
  EXPECT_EQ(tmi().LSSQRS, 0);
  // A changed copy keeps the table intact; type 9 makes set_option return false.
  Option_info bad = *e;
  bad.type = 9;
  EXPECT_FALSE(talvex::set_option(bad, 0.0, 0, 1));
}

TEST_F(OptionTable, FreshRootRecordHoldsTheDefaults) {
  const Talvex_Model_Info& t = tmi();
  // The five options that start at -1; RangeRoot in the range tests replaces two of them, LFILOG
  // and LFILOS, before the checks run.
  for (int32_t v : {t.LFILOG, t.LFILOS, t.LFNSUP, t.LFNUPD, t.LFSQPL})
    EXPECT_EQ(v, -1);
  // The largest 32-bit integer, 2^31 - 1; the next default is 2^30 - 1.
  EXPECT_EQ(t.LKFLSH, 2147483647);
  EXPECT_EQ(t.LFMXP4, 1073741823);
  EXPECT_EQ(t.LFITER, 10000);
  EXPECT_EQ(t.LMSCAL, 3);
  EXPECT_EQ(t.LIM_MDLSTEP, 2);
  // A power of two times 5 is exact in binary, so plain equality is enough; the value is about
  // 5.96e-7.
  EXPECT_EQ(t.RT2DRV, 5.0 * std::ldexp(1.0, -23));
  EXPECT_EQ(t.RVOBJL, 1.234e34);
  EXPECT_EQ(t.RTOBJR, 3.000212345375522e-13);
  EXPECT_EQ(t.RTOBJL, 3.0002123453755223e-12);
  EXPECT_EQ(t.RTMAXV, 1e15);
  EXPECT_EQ(t.RVTIME, 10000.0);
  EXPECT_EQ(t.NEWPHASE0, 1);
  EXPECT_EQ(t.DONEGCURVE, 1);
  EXPECT_EQ(t.DPDRVI, 1);
  EXPECT_EQ(t.TELL_A_STORY, 0);
  EXPECT_EQ(t.LSSQRS, 0);
}

TEST_F(OptionTable, RebuildingStartsFromAnEmptyTable) {
  // The constructor has already built the table once, so a build that appended would leave 606
  // entries.
  talvex::tci_opt_ini(tmi());
  EXPECT_EQ(tmi().TCI->NumEntries, 303);
}

}  // namespace
