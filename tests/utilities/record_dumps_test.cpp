// The value dumps of the model records and their companions, and the two
// levels of the memory dump, on a small model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

using memtest::RootFixture;

// Fills a few record members through the allocation calls, has the value dumps and memorydump
// write them, and compares the captured lines as text. The root record comes from RootFixture;
// fill() stores the values and then drops the lines written so far, so text() returns just what
// the dump under test wrote. Captured lines pile up until forget_lines() is called, so a test that
// checks two dumps separately has to call it between them. Expected lines are matched character by
// character, column padding included, so a change of format in the dumps shows up here.
class RecordDumps : public RootFixture {
 protected:
  // A small user model and one 8-byte array of the presolve record.
  void fill() {
    Talvex_Model_Info& t = tmi();
    Talvex_User_Model_F& f = *t.TUM_F;
    allocate_rvec(t, tum::Xusr, 3);
    f.Xusr(1) = 1.0;
    f.Xusr(2) = 2.0;
    f.Xusr(3) = 0.5;
    // A request for zero elements still makes the vector appear in the value dump, as "TUM%Xmin :
    // Empty."; a vector that was never allocated gets no line.
    allocate_rvec(t, tum::Xmin, 0);
    allocate_ivec(t, tum::Jcnm, 2);
    f.Jcnm(1) = 4;
    f.Jcnm(2) = 5;
    allocate_int(t, tum::Basc, 2);
    f.Basc(1) = 2;
    f.Basc(2) = 0;
    allocate_log(t, tum::IsInitialized, 2);
    f.IsInitialized(1) = 0;
    f.IsInitialized(2) = 1;
    allocate_lint(t, tpi::TempFill, 1);
    t.TPI_F->TempFill(1) = 7;
    // DPRMat gives the Def/Post record storage of its own, so the check in MemoryDumpLevels that
    // no line mentions TDP has something to catch.
    allocate_rvec(t, tdp::DPRMat, 1);
    forget_lines();
  }
  // The nonblank lines written so far.
  std::vector<std::string> text() {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (!l.empty()) out.push_back(l);
    return out;
  }
  // The index of the first line equal to `line`; -1 when none.
  int find(const std::vector<std::string>& l, const std::string& line) {
    for (size_t k = 0; k < l.size(); ++k)
      if (l[k] == line) return static_cast<int>(k);
    return -1;
  }
};

const char* const kColumns =
    "NAME            Address  Length in elements  Type";

// Xmin is allocated after Xusr but expected first, so allocation order cannot pass for declared
// order. Basc and IsInitialized have storage too, yet this dump leaves them out.
TEST_F(RecordDumps, ValueDumpShowsVectorsWithStorageInDeclaredOrder) {
  fill();
  tum_printval(tmi());
  EXPECT_EQ(text(),
            (std::vector<std::string>{
                "Vectors in TALVEX_User_Model", kColumns, "TUM%Xmin : Empty.",
                "TUM%Xusr(      1-      3)   1.000000000000000000E+00  "
                "2.000000000000000000E+00  5.000000000000000000E-01",
                "TUM%Jcnm(      1-      2)        4       5"}));
}

// The real vectors Xusr and Xmin are missing from the companion dump, and the logicals 0 and 1 are
// written as F and T.
TEST_F(RecordDumps, CompanionValueDumpShowsAllocatedArraysInCompanionOrder) {
  fill();
  tum_f_printval(tmi());
  EXPECT_EQ(text(), (std::vector<std::string>{
                        "Vectors in TALVEX_User_Model_F", kColumns,
                        "TUM_F%Jcnm(      1-      2)        4       5",
                        "TUM_F%Basc(      1-      2)        2       0",
                        "TUM_F%IsInitialized(      1-      2)  F T"}));
  forget_lines();
  tpi_f_printval(tmi());
  EXPECT_EQ(text(), (std::vector<std::string>{
                        "Vectors in TALVEX_Preproc_Info_F", kColumns,
                        "TPI_F%TempFill(      1-      1)        7"}));
}

TEST_F(RecordDumps, RecordWithoutStorageEndsAfterTheColumnLine) {
  luf_printval(tmi());
  luf_f_printval(tmi());
  EXPECT_EQ(text(), (std::vector<std::string>{
                        "Vectors in TALVEX_LUFactor", kColumns,
                        "Vectors in TALVEX_LUFactor_F", kColumns}));
}

TEST_F(RecordDumps, MemoryDumpLevels) {
  fill();
  const std::vector<std::string> records = {
      "Vectors in TALVEX_User_Model",         "Vectors in TALVEX_Preproc_Info",
      "Vectors in TALVEX_Internal_Model",     "Vectors in TALVEX_LUFactor",
      "Vectors in TALVEX_Internal_Inversion", "Vectors in TALVEX_Bending_Info"};
  auto headings = [](const std::vector<std::string>& l) {
    std::vector<std::string> out;
    for (const std::string& s : l)
      if (s.rfind("Vectors in ", 0) == 0) out.push_back(s);
    // A result of 0 from rfind with start position 0 means that the line begins with the prefix.
    return out;
  };
  memorydump(tmi(), 1);
  std::vector<std::string> one = text();
  EXPECT_EQ(headings(one), records);
  EXPECT_EQ(find(one, "Content of the Vectors:"), -1);
  EXPECT_NE(find(one, "Totals for allocated vectors and elements:"), -1);
  EXPECT_EQ(one.back().find("TUM%Xusr"), std::string::npos);

  forget_lines();
  memorydump(tmi(), 2);
  std::vector<std::string> two = text();
  // Level 2 writes the six headings once for the addresses and again for the contents, twelve in
  // all and in the same order.
  std::vector<std::string> twice = records;
  twice.insert(twice.end(), records.begin(), records.end());
  EXPECT_EQ(headings(two), twice);
  const int content = find(two, "Content of the Vectors:");
  // find() gives -1 for a missing line, and the next comparison would then accept a value line
  // anywhere, so the test has to stop here.
  ASSERT_GT(content, 0);
  EXPECT_GT(find(two, "TUM%Jcnm(      1-      2)        4       5"), content);
  // The Def/Post record and the companions are not part of it.
  for (const std::string& l : two) {
    EXPECT_EQ(l.find("TDP"), std::string::npos) << l;
    EXPECT_EQ(l.find("_F%"), std::string::npos) << l;
  }

  // A record that is gone contributes no line at all.
  forget_lines();
  int status = 0;
  bnd_deallocate(tmi(), status);
  memorydump(tmi(), 2);
  for (const std::string& l : text())
    EXPECT_EQ(l.find("Bending"), std::string::npos) << l;
}

}  // namespace
}  // namespace talvex
