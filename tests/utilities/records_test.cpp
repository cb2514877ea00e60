// The model records: member tables, construction, destruction, the balance
// check of the root record and the failure paths of record creation.
#include "utilities/records.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

using memtest::RootFixture;

// ---- member tables

struct RecordShape {
  RecordId id;
  // The total must equal the sum of the five counts below; for kTUM that is 31 + 1 + 29 + 0 + 1 =
  // 62.
  int members;
  int real, int_vec, ints, lints, logs;
};
// GoogleTest prints the parameter with this when a case fails, so kTUM shows up as its first
// member, TUM%Xmin, instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const RecordShape& c) {
  return os << record_member(c.id, 1).name;
}

class RecordShapeTest : public ::testing::TestWithParam<RecordShape> {};

TEST_P(RecordShapeTest, MemberCountsByKind) {
  const RecordShape& s = GetParam();
  // This has to stop the test on a mismatch, because the loop below uses the expected count as its
  // last position and could ask for a member the table does not have.
  ASSERT_EQ(record_member_count(s.id), s.members);
  // One counter for each MemberKind, indexed by the enumerator's value. Those values must stay
  // within 0 to 4; a further kind needs a larger array.
  int count[5] = {};
  for (int i = 1; i <= s.members; ++i)
    ++count[static_cast<int>(record_member(s.id, i).kind)];
  EXPECT_EQ(count[static_cast<int>(MemberKind::kReal)], s.real);
  EXPECT_EQ(count[static_cast<int>(MemberKind::kIntVec)], s.int_vec);
  EXPECT_EQ(count[static_cast<int>(MemberKind::kInt)], s.ints);
  EXPECT_EQ(count[static_cast<int>(MemberKind::kLInt)], s.lints);
  EXPECT_EQ(count[static_cast<int>(MemberKind::kLog)], s.logs);
}

// Vectors and companion arrays as the debug dumps count them.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordShapeTest,
    ::testing::Values(RecordShape{RecordId::kTUM, 62, 31, 1, 29, 0, 1},
                      RecordShape{RecordId::kTIM, 110, 54, 1, 52, 0, 3},
                      RecordShape{RecordId::kTPI, 165, 41, 0, 110, 4, 10},
                      RecordShape{RecordId::kLUF, 13, 2, 0, 11, 0, 0},
                      RecordShape{RecordId::kIIN, 35, 4, 2, 26, 0, 3},
                      RecordShape{RecordId::kTDP, 45, 13, 0, 32, 0, 0},
                      RecordShape{RecordId::kBND, 7, 5, 0, 2, 0, 0}));

struct KnownMember {
  RecordId id;
  // One-based place in the record's declared order, as record_member takes it.
  int position;
  const char* name;
  // The same member as seen through the companion record, with _F added to the record prefix.
  const char* view_name;
  MemberKind kind;
};
std::ostream& operator<<(std::ostream& os, const KnownMember& c) {
  return os << c.name;
}

class KnownMemberTest : public ::testing::TestWithParam<KnownMember> {};

// The names are compared by their characters; comparing the two pointers would prove nothing about
// the text.
TEST_P(KnownMemberTest, QualifiedNameInDeclaredOrder) {
  const KnownMember& k = GetParam();
  const MemberInfo& m = record_member(k.id, k.position);
  EXPECT_STREQ(m.name, k.name);
  EXPECT_STREQ(m.view_name, k.view_name);
  EXPECT_EQ(m.kind, k.kind);
}

// An entry inserted or dropped ahead of a listed position shifts the name found there and fails
// the case. Neighbours of different kinds, such as positions 12 and 13 of kIIN, also catch two
// entries that changed places.
INSTANTIATE_TEST_SUITE_P(
    Positions, KnownMemberTest,
    ::testing::Values(KnownMember{RecordId::kTUM, 1, "TUM%Xmin", "TUM_F%Xmin",
                                  MemberKind::kReal},
                      KnownMember{RecordId::kTUM, 14, "TUM%Basc", "TUM_F%Basc",
                                  MemberKind::kInt},
                      KnownMember{RecordId::kTUM, 18, "TUM%IsInitialized",
                                  "TUM_F%IsInitialized", MemberKind::kLog},
                      KnownMember{RecordId::kTUM, 47, "TUM%Jcnm", "TUM_F%Jcnm",
                                  MemberKind::kIntVec},
                      KnownMember{RecordId::kTUM, 59, "TUM%ConRowNo",
                                  "TUM_F%ConRowNo", MemberKind::kInt},
                      KnownMember{RecordId::kTIM, 2, "TIM%XSol", "TIM_F%XSol",
                                  MemberKind::kReal},
                      KnownMember{RecordId::kTIM, 72, "TIM%DropVar",
                                  "TIM_F%DropVar", MemberKind::kLog},
                      KnownMember{RecordId::kTIM, 91, "TIM%CandidateList",
                                  "TIM_F%CandidateList", MemberKind::kIntVec},
                      KnownMember{RecordId::kTPI, 55, "TPI%DrvBndRowOrder",
                                  "TPI_F%DrvBndRowOrder", MemberKind::kInt},
                      KnownMember{RecordId::kTPI, 106, "TPI%Fill", "TPI_F%Fill",
                                  MemberKind::kLInt},
                      KnownMember{RecordId::kTPI, 131, "TPI%PostIniSlack",
                                  "TPI_F%PostIniSlack", MemberKind::kReal},
                      KnownMember{RecordId::kLUF, 12, "LUF%Lstr", "LUF_F%Lstr",
                                  MemberKind::kInt},
                      KnownMember{RecordId::kIIN, 12, "IIN%Rlin", "IIN_F%Rlin",
                                  MemberKind::kIntVec},
                      KnownMember{RecordId::kIIN, 13, "IIN%Lngr", "IIN_F%Lngr",
                                  MemberKind::kLog},
                      KnownMember{RecordId::kTDP, 6, "TDP%DPC1Mat",
                                  "TDP_F%DPC1Mat", MemberKind::kReal},
                      KnownMember{RecordId::kTDP, 45, "TDP%DPHesVI",
                                  "TDP_F%DPHesVI", MemberKind::kReal},
                      KnownMember{RecordId::kBND, 1, "BND%Cric", "BND_F%Cric",
                                  MemberKind::kInt}));

// ---- member handles

// A handle reaches its own storage word, view and name; the last member of
// each table catches a shifted place.
class HandleTest : public RootFixture {};

// The handle's slot is the member's storage word and companion view.
template <MemberKind K, class S, class V>
void expect_slot(Talvex_Model_Info& t, Member<K> m, const S& stored,
                 const V& view, const char* name) {
  // The checks below compare addresses and not values: in a fresh record many members hold the
  // same null, so equal values would not show that the handle reached its own member.
  const auto slot = member_slot(t, m);
  EXPECT_EQ(slot.stored, &stored) << name;
  EXPECT_EQ(slot.view, &view) << name;
  EXPECT_STREQ(slot.name, name);
}

TEST_F(HandleTest, HandlesResolveToTheirOwnMember) {
  Talvex_Model_Info& t = tmi();
  expect_slot(t, tum::Xmin, t.TUM->Xmin, t.TUM_F->Xmin, "TUM%Xmin");
  expect_slot(t, tum::ConRowNo, t.TUM->ConRowNo, t.TUM_F->ConRowNo,
              "TUM%ConRowNo");
  expect_slot(t, tim::CandidateList, t.TIM->CandidateList,
              t.TIM_F->CandidateList, "TIM%CandidateList");
  expect_slot(t, tpi::PostIniSlack, t.TPI->PostIniSlack, t.TPI_F->PostIniSlack,
              "TPI%PostIniSlack");
  expect_slot(t, tpi::Fill, t.TPI->Fill, t.TPI_F->Fill, "TPI%Fill");
  expect_slot(t, luf::Lstr, t.LUF->Lstr, t.LUF_F->Lstr, "LUF%Lstr");
  expect_slot(t, iin::R2cp, t.IIN->R2cp, t.IIN_F->R2cp, "IIN%R2cp");
  expect_slot(t, iin::Clok, t.IIN->Clok, t.IIN_F->Clok, "IIN%Clok");
  expect_slot(t, tdp::DPHesVI, t.TDP->DPHesVI, t.TDP_F->DPHesVI, "TDP%DPHesVI");
  expect_slot(t, bnd::Dgrs, t.BND->Dgrs, t.BND_F->Dgrs, "BND%Dgrs");
  // member_info needs just the handle, without a root record, and so gives names but no storage.
  EXPECT_STREQ(member_info(bnd::Dgrs).view_name, "BND_F%Dgrs");
}

// A handle of one kind is refused by the operations of every other kind.
static_assert(std::is_invocable_v<decltype(&allocate_int), Talvex_Model_Info&,
                                  IntMember, int32_t>);
// The accepted call above has the same argument list except for the handle, so the refusal here
// comes from the kind alone. These checks run at compile time; a violation stops the build.
static_assert(!std::is_invocable_v<decltype(&allocate_int), Talvex_Model_Info&,
                                   LogMember, int32_t>);
static_assert(!std::is_invocable_v<decltype(&allocate_log), Talvex_Model_Info&,
                                   IntMember, int32_t>);
static_assert(!std::is_invocable_v<decltype(&allocate_rvec), Talvex_Model_Info&,
                                   IvecMember, int32_t, int32_t>);
// The first handle has the right kind and the second has not, so both handles of a reuse must be
// of the integer kind.
static_assert(!std::is_invocable_v<decltype(&reuse_int), Talvex_Model_Info&,
                                   IntMember, IvecMember>);
// The loose form with storage word, view and name is refused as well; callers have to go through a
// handle, which keeps the three together.
static_assert(!std::is_invocable_v<decltype(&allocate_int), Talvex_Model_Info&,
                                   int32_t*&, IView&, const char*, int32_t>);

// ---- construction

class RecordsTest : public RootFixture {};

TEST_F(RecordsTest, CreationNamesEveryVectorAndSetsTheCrossDefaults) {
  Talvex_Model_Info& t = tmi();
  EXPECT_EQ(c_f_string(t.TUM->Xmin.Name), "TUM%Xmin");
  EXPECT_EQ(c_f_string(t.TUM->Jcnm.Name), "TUM%Jcnm");
  EXPECT_EQ(c_f_string(t.TIM->CandidateList.Name), "TIM%CandidateList");
  EXPECT_EQ(c_f_string(t.TPI->PostIniSlack.Name), "TPI%PostIniSlack");
  EXPECT_EQ(c_f_string(t.BND->Dgrs.Name), "BND%Dgrs");
  // Creation gives a vector its name but no storage, so the storage pointers and the companion's
  // base are still null here.
  EXPECT_EQ(t.TUM->Xmin.Storage, nullptr);
  EXPECT_EQ(t.TUM->Basc, nullptr);
  EXPECT_EQ(t.TUM_F->Basc.base, nullptr);
  EXPECT_EQ(t.TUM->HesType, 1);
  EXPECT_EQ(t.TUM->ModSta, 13);
  EXPECT_EQ(t.TUM->SolSta, 13);
  EXPECT_EQ(t.TUM->NumVar, 0);
  EXPECT_EQ(t.TUM->CbCalls[kStatIntvalDrv], 0);
  EXPECT_EQ(t.TIM->Model_Type, 4);
  EXPECT_EQ(t.TIM->MaxJacLastEval, 1.0);
  EXPECT_EQ(t.TIM->MaxJacLastScaling, 1.0);
  EXPECT_EQ(t.TIM->NumSup, 0);
  // The marks keep the order MarkHigh 0, MarkMax 99, MarkLarge 100, MarkBad 101, with the last
  // three directly after one another.
  EXPECT_EQ(t.IIN->MarkMax, 99);
  EXPECT_EQ(t.IIN->MarkLarge, 100);
  EXPECT_EQ(t.IIN->MarkHigh, 0);
  EXPECT_EQ(t.IIN->MarkBad, 101);
  EXPECT_EQ(t.TPI->Return_Code, 0);
  EXPECT_EQ(t.LUF->LFileUsed, 0);
  EXPECT_EQ(t.TDP->DPActive, 0);
  // The records themselves exist at this point, so their own storage is not counted in the vector
  // statistics.
  EXPECT_TRUE(memory_all_free(t));
}

TEST_F(RecordsTest, MembersAreReachedOneBasedThroughTheCompanion) {
  Talvex_Model_Info& t = tmi();
  allocate_rvec(t, tum::Xusr, 3);
  // The view is one-based and the storage zero-based: Xusr(3) = 30.0 must be found in Data[2],
  // with no copying step between the two.
  for (int j = 1; j <= 3; ++j) t.TUM_F->Xusr(j) = 10.0 * j;
  EXPECT_EQ(t.TUM->Xusr.Data[0], 10.0);
  EXPECT_EQ(t.TUM->Xusr.Data[2], 30.0);
  // For a plain integer array the storage word is itself the pointer to the first element, so it
  // is indexed directly and has no Data field.
  allocate_int(t, tim::Basc, 2);
  t.TIM_F->Basc(2) = 3;
  EXPECT_EQ(t.TIM->Basc[1], 3);
}

TEST_F(RecordsTest, DpClearKeepsDpActive) {
  // Set to 1 beforehand, since a dp_clear that wrongly zeroed DPActive could not be noticed if it
  // already were 0.
  tmi().TDP->DPActive = 1;
  tmi().TDP->DPRCurrent = 1;
  tmi().TDP->DPCCurrent = 1;
  dp_clear(tmi());
  EXPECT_EQ(tmi().TDP->DPRCurrent, 0);
  EXPECT_EQ(tmi().TDP->DPCCurrent, 0);
  EXPECT_EQ(tmi().TDP->DPActive, 1);
}

// ---- destruction

// Allocate one member of every kind in every record.
void fill_every_record(Talvex_Model_Info& t) {
  allocate_rvec(t, tum::Xmin, 4);
  allocate_ivec(t, tum::Jcnm, 5, 2);
  allocate_int(t, tum::Basc, 6);
  allocate_log(t, tum::IsInitialized, 7);
  allocate_rvec(t, tim::Work2, 3, 4);
  allocate_ivec(t, tim::CandidateList, 2);
  allocate_log(t, tim::ColMark, 2);
  allocate_lint(t, tpi::Fill, 3);
  // A vector of zero elements counts as allocated: together with Fill it brings NumVec_LInt to 2
  // in the destructor test.
  allocate_lint(t, tpi::TempFill, 0);
  allocate_int(t, tpi::Order2Row, 1);
  allocate_rvec(t, luf::Lmat, 9);
  allocate_ivec(t, iin::Clin, 9);
  allocate_log(t, iin::Clok, 9);
  allocate_rvec(t, tdp::DPHesVI, 1);
  allocate_int(t, bnd::Crir, 2);
}

TEST_F(RecordsTest, DestructorsFreeEveryMemberAndEmptyTheHandle) {
  Talvex_Model_Info& t = tmi();
  fill_every_record(t);
  ASSERT_EQ(t.AllocOK, 1);
  // The counts follow from fill_every_record: Xmin, Work2, Lmat and DPHesVI are the 4 real
  // vectors. The 6 integer ones take in both kinds, the vectors Jcnm, CandidateList and Clin and
  // the arrays Basc, Order2Row and Crir. A member added there changes these numbers.
  EXPECT_EQ(t.NumVec_Real, 4);
  EXPECT_EQ(t.NumVec_Int, 6);
  EXPECT_EQ(t.NumVec_LInt, 2);
  EXPECT_EQ(t.NumVec_Log, 3);
  int status = 0;
  tum_deallocate(t, status);
  EXPECT_EQ(t.TUM, nullptr);
  // Xmin was the one real vector of the user model, so destroying that record takes the count from
  // 4 to 3.
  EXPECT_EQ(t.NumVec_Real, 3);
  // The remaining records go in an order that differs from their creation, so no destructor may
  // rely on another record still being there.
  bnd_deallocate(t, status);
  luf_deallocate(t, status);
  iin_deallocate(t, status);
  tim_deallocate(t, status);
  tpi_deallocate(t, status);
  tdp_deallocate(t, status);
  EXPECT_TRUE(memory_all_free(t));
  EXPECT_EQ(status, 0);
  // A second call finds the empty handle and does nothing.
  tim_deallocate(t, status);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(lines().empty());
}

// LOCORP keeps its default here; the root record test that sets it to 1 expects a dump even when
// the statistics balance.
TEST_F(RecordsTest, DestroyingAnUnusedRecordWritesNothingAtLocorpZero) {
  int status = 0;
  tpi_deallocate(tmi(), status);
  EXPECT_EQ(tmi().TPI, nullptr);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(memory_all_free(tmi()));
}

// ---- address dumps

TEST_F(RecordsTest, AddressDumpListsVectorsWithStorage) {
  Talvex_Model_Info& t = tmi();
  bnd_printadr(t);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "", "Vectors in TALVEX_Bending_Info", "",
                "NAME            Address  Length in elements  Type", ""}));
  forget_lines();
  // Gsgn is allocated before Thec on purpose, so that a dump in allocation order would fail the
  // checks below.
  allocate_rvec(t, bnd::Gsgn, 0);
  allocate_rvec(t, bnd::Thec, 12);
  bnd_printadr(t);
  const auto& l = lines();
  // Five heading lines, blank ones included, plus one line for each of the two vectors. The test
  // stops on another size because entries 5 and 6 are read next.
  ASSERT_EQ(l.size(), 7u);
  // Declared order: Thec (3) before Gsgn (6).
  EXPECT_EQ(l[5].substr(0, 14), "      BND%Thec");
  // Columns 14 to 24 are left out of the comparison because they hold the address, which changes
  // from run to run. The length fills the 15 columns from 25 on, and the type starts at column 40.
  EXPECT_EQ(l[5].substr(25, 15), "             12");
  EXPECT_EQ(l[5].substr(40), "       Real");
  // With zero elements a fixed text stands in place of the address, so the whole line can be
  // compared.
  EXPECT_EQ(l[6], "      BND%Gsgn    **NoAddress**        0       Real");
}

TEST_F(RecordsTest, CompanionDumpFollowsTheCompanionOrder) {
  Talvex_Model_Info& t = tmi();
  // User model: the Ivec view first, then integer arrays, then logicals.
  allocate_log(t, tum::IsInitialized, 2);
  // The logical, integer and Ivec members are allocated in the reverse of the order expected in
  // the dump.
  allocate_int(t, tum::Basc, 2);
  allocate_ivec(t, tum::Jcnm, 2);
  allocate_rvec(t, tum::Xmin, 2);  // real views: not listed
  tum_f_printadr(t);
  std::vector<std::string> names;
  for (const std::string& l : lines())
    if (l.size() > 14 && l.find("TUM_F%") != std::string::npos)
      names.push_back(l.substr(0, 14));
  // Names are compared by their first 14 columns: shorter ones are padded on the left, and
  // TUM_F%IsInitialized is cut to TUM_F%IsInitia.
  EXPECT_EQ(names, (std::vector<std::string>{"    TUM_F%Jcnm", "    TUM_F%Basc",
                                             "TUM_F%IsInitia"}));
  forget_lines();
  // Presolve record: the 8-byte arrays stand among the vector views,
  // before every 4-byte array.
  allocate_int(t, tpi::Order2Row, 1);
  // TempFill is allocated after Order2Row but must be listed before it.
  allocate_lint(t, tpi::TempFill, 1);
  allocate_log(t, tpi::StrMax, 1);
  tpi_f_printadr(t);
  names.clear();
  for (const std::string& l : lines())
    if (l.find("TPI_F%") != std::string::npos) names.push_back(l.substr(0, 14));
  EXPECT_EQ(names, (std::vector<std::string>{"TPI_F%TempFill", "TPI_F%Order2Ro",
                                             "  TPI_F%StrMax"}));
}

TEST_F(RecordsTest, MemoryDumpLevelOneShowsStatisticsAndSixRecords) {
  // Nothing has been allocated, yet each of the six records still writes its heading. Preproc_Info
  // stands ahead of Internal_Model, unlike in the creation order, and the Def/Post record is
  // absent.
  memorydump(tmi(), 1);
  std::vector<std::string> headings;
  for (const std::string& l : lines())
    if (l.rfind("Vectors in ", 0) == 0) headings.push_back(l);
  EXPECT_EQ(
      headings,
      (std::vector<std::string>{
          "Vectors in TALVEX_User_Model", "Vectors in TALVEX_Preproc_Info",
          "Vectors in TALVEX_Internal_Model", "Vectors in TALVEX_LUFactor",
          "Vectors in TALVEX_Internal_Inversion",
          "Vectors in TALVEX_Bending_Info"}));
  EXPECT_TRUE(has_line("Totals for allocated vectors and elements:"));
  EXPECT_FALSE(has_line("Content of the Vectors:"));
}

// ---- the root record's destruction

TEST(RootRecordTest, FreshRootRecordHasItsDefaults) {
  Talvex_Model_Info* t = nullptr;
  // Starts at a value other than 0, so the check below proves that tmi_allocate sets the status
  // itself.
  int status = -1;
  tmi_allocate(t, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(t->AllocOK, 1);
  EXPECT_EQ(t->MemoryArea, 1);
  EXPECT_EQ(t->MemoryMode, 1);
  EXPECT_NE(t->TCI, nullptr);
  EXPECT_NE(t->BND_F, nullptr);
  tmi_deallocate(t, status);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(status, 0);
  tmi_deallocate(t, status);  // an empty handle is a no-op
  EXPECT_EQ(t, nullptr);
}

// A root record whose lines are recorded after its end.
struct EndedRoot {
  // Kept outside the root record because tmi_deallocate still writes lines while it ends the
  // record, and the tests read them afterwards.
  memtest::Lines lines;
  Talvex_Model_Info* tmi = nullptr;
  EndedRoot() {
    int status = 0;
    tmi_allocate(tmi, status);
    // Attached after creation, so lines written while the records are being created are not
    // captured.
    memtest::attach(*tmi, lines);
  }
  // Runs after a test's own end() as well, which works because tmi_deallocate ignores an empty
  // handle. If an ASSERT leaves the test early, this call still frees the root record.
  ~EndedRoot() { end(); }
  void end() {
    int status = 0;
    tmi_deallocate(tmi, status);
  }
  bool has(const std::string& line) const {
    return memtest::contains(lines.all, line);
  }
};

TEST(RootRecordTest, BalancedDestructionReportsNothing) {
  EndedRoot r;
  fill_every_record(*r.tmi);
  // The test frees nothing itself. Ending the root record has to release the thread arrays along
  // with the members of the records, or the statistics would be reported as out of balance.
  ASSERT_TRUE(thread_arrays_allocate(*r.tmi, 3));
  r.end();
  EXPECT_EQ(r.tmi, nullptr);
  EXPECT_TRUE(r.lines.all.empty());
}

TEST(RootRecordTest, LocorpOneWritesTheClosingDumpEvenWhenBalanced) {
  EndedRoot r;
  // Set after creation, so it affects just the destruction that follows.
  r.tmi->LOCORP = 1;
  r.end();
  EXPECT_TRUE(r.has("After  Executing TIM_Deallocate:"));
  EXPECT_TRUE(
      r.has("Current memory use=            0 Maximum memory use=   "
            "         0 Total Memory Allocated=            0 (All in "
            "bytes)."));
  // The records are gone: no record headings.
  for (const std::string& l : r.lines.all)
    EXPECT_NE(l.rfind("Vectors in ", 0), 0u) << l;
  EXPECT_FALSE(r.has(memtest::syserr_line(9999)));
}

struct Imbalance {
  const char* what;
  // Disturbs the statistics of a live root record before it is ended. The lambdas below capture
  // nothing, which is what lets them convert to this plain function pointer.
  void (*spoil)(Talvex_Model_Info&);
};
std::ostream& operator<<(std::ostream& os, const Imbalance& c) {
  return os << c.what;
}

class ImbalanceTest : public ::testing::TestWithParam<Imbalance> {};

TEST_P(ImbalanceTest, LeftOverStatisticsAreInternalError9999) {
  EndedRoot r;
  GetParam().spoil(*r.tmi);
  r.end();
  // The imbalance is reported but does not stop the destruction: the handle is empty all the same.
  EXPECT_EQ(r.tmi, nullptr);
  EXPECT_TRUE(
      r.has("** Fatal Error ** Memory statistics not in balance after "
            "executing TMI_Deallocate:"));
  EXPECT_TRUE(r.has("Totals for allocated vectors and elements:"));
  EXPECT_TRUE(r.has(memtest::syserr_line(9999)));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ImbalanceTest,
    ::testing::Values(Imbalance{"a vector count",
                                [](Talvex_Model_Info& t) { t.NumVec_Log = 1; }},
                      Imbalance{"an element count and its bytes",
                                [](Talvex_Model_Info& t) {
                                  // One element of 8 bytes: the two numbers agree with each other,
                                  // so the error must come from comparing them with zero.
                                  t.NumEle_LInt = 1;
                                  t.CurBytes = 8;
                                }},
                      Imbalance{"an array freed outside the memory manager",
                                [](Talvex_Model_Info& t) {
                                  allocate_int(t, tum::HelpZ, 4);
                                  // Gives the storage back without lowering the counts, so the 4
                                  // elements of HelpZ stay on the books.
                                  release_storage(t.TUM->HelpZ);
                                  // Pointer and view are emptied by hand; otherwise ending the
                                  // root record would find HelpZ still set and free the same
                                  // storage again.
                                  t.TUM->HelpZ = nullptr;
                                  t.TUM_F->HelpZ.clear();
                                }}));

// ---- failure of any storage request during creation and use

// Creation, a few allocations and growths in every record, destruction;
// the k-th storage request fails. Every path must end with balanced
// statistics and no leak (the sanitizer build checks the leaks).
TEST(AllocationSweepTest, EveryFailingRequestEndsCleanly) {
  int64_t requests_without_failure = 0;
  // The loop has no end condition of its own; it leaves at the first pass in which nothing failed.
  for (int64_t k = 1;; ++k) {
    memtest::Lines lines;
    // The root record is built by hand instead of through tmi_allocate, because FailAllocAt has to
    // be set before the first storage request is made.
    auto* t = new Talvex_Model_Info();
    memtest::attach(*t, lines);
    t->FailAllocAt = k;
    int status = 0;
    tmi_create_records(*t, status);
    bool failed = status != 0;
    if (status == 0) {
      fill_every_record(*t);
      // These calls run even if an earlier allocation has failed, so each of them must cope with a
      // member that never got its storage. AllocOK is looked at once, after the last of them.
      increase_rvec(*t, tum::Xmin, 5);
      double_int(*t, tum::Basc);
      increase_ivec(*t, tum::Jcnm, 3);
      failed = failed || t->AllocOK == 0;
      // The thread arrays report failure through the return value, so it is collected separately
      // from AllocOK.
      if (!thread_arrays_allocate(*t, 2)) failed = true;
    }
    // Read before the destruction below, which empties t.
    const int64_t requests = t->AllocRequests;
    if (!failed) requests_without_failure = requests;
    // A failure may show in the status or return value alone; StopLevel is checked just where
    // AllocOK has dropped to 0.
    if (failed && t->AllocOK == 0) {
      EXPECT_EQ(t->StopLevel, 96) << k;
    }
    int end_status = 0;
    tmi_deallocate(t, end_status);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(memtest::contains(lines.all, memtest::syserr_line(9999)))
        << "k = " << k;
    if (!failed) {
      // If a full pass makes n requests, the sweep should end at k = n + 1. Ending with k at or
      // below n would mean that a failed request went unnoticed.
      EXPECT_GT(k, requests) << "a request past the last one failed";
      break;
    }
    // Keeps a sweep in which every pass fails from running forever.
    ASSERT_LT(k, 1000);
  }
  // Creation alone makes 15 requests; the sweep went past all of them.
  EXPECT_GT(requests_without_failure, 15);
}

TEST(AllocationSweepTest, FailedCreationLeavesExactlyTheEarlierRecords) {
  // Creation order: option table, seven records, seven companions.
  for (int64_t k = 1; k <= 15; ++k) {
    auto* t = new Talvex_Model_Info();
    t->FailAllocAt = k;
    int status = 0;
    tmi_create_records(*t, status);
    EXPECT_EQ(status, 5020) << k;
    // Listed in creation order, which for the companions puts LUF_F and IIN_F before TPI_F. With k
    // = 4 the requests for TCI, TUM and TIM succeeded, so the first three handles are set and the
    // other twelve must be null.
    const void* handles[15] = {t->TCI,   t->TUM,   t->TIM,   t->TPI,
                               t->LUF,   t->IIN,   t->TDP,   t->BND,
                               t->TUM_F, t->TIM_F, t->LUF_F, t->IIN_F,
                               t->TPI_F, t->TDP_F, t->BND_F};
    for (int64_t i = 1; i <= 15; ++i)
      EXPECT_EQ(handles[i - 1] != nullptr, i < k) << k << " " << i;
    if (t->TUM != nullptr) {
      // A completed creation sets HesType to 1. The 0 here, even for k = 15 where just the last
      // companion is missing, shows that the defaults are set after all requests have succeeded.
      EXPECT_EQ(t->TUM->HesType, 0);  // no cross defaults yet
    }
    // Has to work on a root record with any number of its handles still null.
    tmi_deallocate(t, status);
    EXPECT_EQ(t, nullptr);
  }
}

}  // namespace
}  // namespace talvex
