// The memory manager: storage, statistics, limit, failure protocol, misuse
// numbers, fills, clears and copies.
#include "utilities/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mem_fixture.h"
#include "messages/messages.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

using memtest::RootFixture;

// The lines numbered message n writes on a fresh root record.
std::vector<std::string> message_lines(int n) {
  // The message is written on a root record of its own, so neither its lines nor its effect on the
  // stop level reach the record of the running test.
  Talvex_Model_Info* t = nullptr;
  int status = 0;
  tmi_allocate(t, status);
  // The record keeps the address of this object as its user memory, so it must outlive the last
  // call that hands lines over.
  memtest::Lines lines;
  memtest::attach(*t, lines);
  tvnmsg(*t, n, 0.0, 0.0, 0, 0, true, true);
  // Pending lines are handed over here, before the record that holds them is released.
  tvnout(*t);
  tmi_deallocate(t, status);
  return lines.all;
}

// True when `expected` appears as a run of consecutive lines in `lines`.
bool has_run(const std::vector<std::string>& lines,
             const std::vector<std::string>& expected) {
  // An empty run would match at the first position, so a test whose expected lines came out empty
  // would pass without checking anything.
  if (expected.empty()) return false;
  // The sum stands on the left because the sizes are unsigned: lines.size() - expected.size()
  // would wrap to a huge number when there are fewer lines than expected.
  for (size_t i = 0; i + expected.size() <= lines.size(); ++i) {
    if (std::equal(expected.begin(), expected.end(), lines.begin() + i))
      return true;
  }
  return false;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  // With start position 0, rfind can match at the beginning of the string and nowhere else, so it
  // does not search the rest.
  return s.rfind(prefix, 0) == 0;
}

// Short names for one real and one integer vector of the same record. The functions without a
// suffix give the descriptor with lengths, offset and storage address; those ending in _v give the
// view through which elements are read and written, counted from 1.
class MemoryTest : public RootFixture {
 protected:
  Rvec& xmin() { return tmi().TUM->Xmin; }
  RView& xmin_v() { return tmi().TUM_F->Xmin; }
  Ivec& jcnm() { return tmi().TUM->Jcnm; }
  IView& jcnm_v() { return tmi().TUM_F->Jcnm; }
};

// ---- allocation of named vectors

struct VecShape {
  // The length of one part and the number of parts, as passed to the allocation.
  int32_t n, k;
  // The distance between the starts of two parts, the elements obtained for the block, and the
  // index of the last element of the last part. The first two are rounded up to whole groups of
  // eight reals, which are 64 bytes.
  int32_t offset, alloc_length, total_length;
};
std::ostream& operator<<(std::ostream& os, const VecShape& c) {
  // The test framework prints this text for a failing parameter instead of its raw bytes.
  return os << "n=" << c.n << " k=" << c.k;
}

class RvecShapeTest : public MemoryTest,
                      public ::testing::WithParamInterface<VecShape> {};

TEST_P(RvecShapeTest, LayoutStatisticsAlignmentAndZeroedParts) {
  const VecShape& s = GetParam();
  allocate_rvec(tmi(), tum::Xmin, s.n, s.k);
  ASSERT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(xmin().Length, s.n);
  EXPECT_EQ(xmin().NumThread, s.k);
  EXPECT_EQ(xmin().Offset, s.offset);
  EXPECT_EQ(xmin().AllocLength, s.alloc_length);
  EXPECT_EQ(xmin().TotalLength, s.total_length);
  const auto storage = reinterpret_cast<uintptr_t>(xmin().Storage);
  const auto data = reinterpret_cast<uintptr_t>(xmin().Data);
  // Data is the first 64-byte boundary at or after Storage. Up to seven reals can be skipped to
  // reach it, which is why the block is longer than the parts need.
  EXPECT_EQ(data % 64, 0u);
  EXPECT_LT(data - storage, 64u);
  EXPECT_EQ((data - storage) % 8, 0u);
  EXPECT_EQ(xmin_v().base, xmin().Data);
  EXPECT_EQ(xmin_v().n, s.total_length);
  EXPECT_EQ(tmi().NumVec_Real, 1);
  // The statistics count the elements of the block, padding included, and not the requested
  // length. For a length of 10 in 3 parts that is 56 elements and 448 bytes.
  EXPECT_EQ(tmi().NumEle_Real, s.alloc_length);
  EXPECT_EQ(tmi().CurBytes, 8 * s.alloc_length);
  EXPECT_EQ(tmi().TotalBytes, 8 * s.alloc_length);
  EXPECT_EQ(tmi().PeakBytes, 8 * s.alloc_length);
  // Everything after part 1 starts at zero (new memory is not zero under
  // the sanitizers, which fill fresh blocks).
  for (int32_t i = s.n + 1; i <= s.total_length; ++i)
    EXPECT_EQ(xmin_v()(i), 0.0) << i;
  // Every part is addressable in a checked build.
  for (int32_t p = 1; p <= s.k; ++p) {
    // Part p begins (p - 1) * offset elements after the first. With 10 elements in 3 parts the
    // last write goes to 2 * 16 + 10 = 42, which is the total length.
    for (int32_t i = 1; i <= s.n; ++i) xmin_v()((p - 1) * s.offset + i) = p;
  }
}

// For 10 elements in 3 parts the offset is 10 rounded up to 16, the total length 2 * 16 + 10 = 42,
// and the block 42 + 7 = 49 rounded up to 56. A length of 0 still has an offset and a block of 8,
// while 2 elements need 2 + 7 = 9 and so a block of 16.
INSTANTIATE_TEST_SUITE_P(Shapes, RvecShapeTest,
                         ::testing::Values(VecShape{0, 1, 8, 8, 0},
                                           VecShape{1, 1, 8, 8, 1},
                                           VecShape{2, 1, 8, 16, 2},
                                           VecShape{10, 3, 16, 56, 42},
                                           VecShape{3, 4, 8, 40, 27}));

TEST_F(MemoryTest, IvecCountsWithTheIntegerArrays) {
  // Integers are rounded to groups of sixteen, again 64 bytes: the offset is 17 rounded up to 32,
  // the total length 32 + 17 = 49, and the block 49 + 15 = 64 elements or 256 bytes.
  allocate_ivec(tmi(), tum::Jcnm, 17, 2);
  EXPECT_EQ(jcnm().Offset, 32);
  EXPECT_EQ(jcnm().AllocLength, 64);
  EXPECT_EQ(jcnm().TotalLength, 49);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(jcnm().Data) % 64, 0u);
  EXPECT_EQ(tmi().NumVec_Int, 1);
  EXPECT_EQ(tmi().NumEle_Int, 64);
  EXPECT_EQ(tmi().CurBytes, 256);
  // The range starts right behind part 1, so it covers the gap up to the offset as well as part 2.
  for (int32_t i = 18; i <= 49; ++i) EXPECT_EQ(jcnm_v()(i), 0) << i;
}

TEST_F(MemoryTest, NonPositivePartCountIsOnePart) {
  // Used as it stands, a part count of 0 would give a total length of (0 - 1) * 8 + 5 = -3. It is
  // raised to 1 before the lengths are derived.
  allocate_rvec(tmi(), tum::Xmin, 5, 0);
  EXPECT_EQ(xmin().NumThread, 1);
  EXPECT_EQ(xmin().TotalLength, 5);
}

struct FillCase {
  // The two fill options and the number of parts; a row with both options set shows which of them
  // wins.
  bool zero, nan;
  int32_t k;
};
std::ostream& operator<<(std::ostream& os, const FillCase& c) {
  return os << "TESTZM=" << c.zero << " TESTNA=" << c.nan << " k=" << c.k;
}

class FillOptionTest : public MemoryTest,
                       public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillOptionTest, TestZeroAndNanFillsOfNewVectors) {
  const FillCase& c = GetParam();
  // The options are read when a vector is allocated, so they are set before the two calls below.
  tmi().TESTZM = c.zero;
  tmi().TESTNA = c.nan;
  const int32_t n = 5;
  allocate_rvec(tmi(), tum::Xmin, n, c.k);
  allocate_ivec(tmi(), tum::Jcnm, n, c.k);
  for (int32_t i = 1; i <= xmin().TotalLength; ++i) {
    const double x = xmin_v()(i);
    // In part 1 the NaN fill wins over the zero fill. Behind part 1 the elements are zero whatever
    // the options are. With both options off the contents of part 1 are not defined, so neither
    // branch checks them.
    if (i <= n && c.nan) {
      EXPECT_TRUE(std::isnan(x)) << i;
    } else if (i > n || c.zero) {
      EXPECT_EQ(x, 0.0) << i;
    }
  }
  for (int32_t i = 1; i <= jcnm().TotalLength; ++i) {
    const int32_t x = jcnm_v()(i);
    // Integers have no NaN; the largest 32-bit value marks an element that was not set.
    if (i <= n && c.nan) {
      EXPECT_EQ(x, 2147483647) << i;
    } else if (i > n || c.zero) {
      EXPECT_EQ(x, 0) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Options, FillOptionTest,
                         ::testing::Values(FillCase{true, false, 1},
                                           FillCase{false, true, 1},
                                           FillCase{true, true, 1},
                                           FillCase{true, true, 3},
                                           FillCase{false, false, 2}));

TEST_F(MemoryTest, AllocationTraceLinesUnderLocorp) {
  tmi().LOCORP = 1;
  allocate_rvec(tmi(), tum::Xmin, 10, 3);
  const auto& l = lines();
  // The index size() - 2 below would wrap for a shorter list, so the test stops here in that case.
  ASSERT_GE(l.size(), 2u);
  // The text is compared up to the address, which differs from run to run. The number in
  // parentheses is the block length, 56 for 10 elements in 3 parts.
  EXPECT_TRUE(starts_with(l[l.size() - 2],
                          "Allocate_RVec: Vector TUM%Xmin has been allocated "
                          "with        10 (        56) elements. Address="))
      << l[l.size() - 2];
  EXPECT_EQ(l.back(),
            "                    Threads=  3, Offset=        16 and total "
            "length=        42");
}

TEST_F(MemoryTest, LocorpTwoAddsStatistics) {
  tmi().LOCORP = 2;
  allocate_rvec(tmi(), tum::Xmin, 1);
  // A single real still takes a block of 8 elements, hence 64 bytes in the three sums below.
  EXPECT_TRUE(has_line("NumVec_Real =   1 NumEle_Real =           8"));
  EXPECT_TRUE(has_line(
      "Current memory use=           64 Maximum memory use=           64 "
      "Total Memory Allocated=           64 (All in bytes)."));
}

// ---- misuse of allocation and freeing

// A call on misused storage: its fatal internal error, or none.
struct MisuseCase {
  // One call sequence with the outcome it must have. The record is an argument of the action
  // because the cases are built when the tests are registered, before a fixture has a record to
  // offer.
  const char* what;
  std::function<void(Talvex_Model_Info&)> act;
  int number;        // 0: no error expected
  const char* line;  // the first report line, or null
};
std::ostream& operator<<(std::ostream& os, const MisuseCase& c) {
  return os << c.what;
}

class MisuseTest : public MemoryTest,
                   public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(MisuseTest, ReportsItsInternalErrorOrStaysQuiet) {
  const MisuseCase& c = GetParam();
  c.act(tmi());
  if (c.number == 0) {
    EXPECT_TRUE(no_syserr()) << c.what;
  } else {
    // Both the report line with this number and the stopped state of the record are required. The
    // stop level must be at least 99, above the 96 that a needed allocation leaves when it fails
    // for lack of memory.
    EXPECT_TRUE(syserr(c.number)) << c.what;
    EXPECT_GE(tmi().StopLevel, 99) << c.what;
  }
  // Some cases leave the text open and check just the number.
  if (c.line != nullptr) {
    EXPECT_TRUE(has_line(c.line)) << c.what;
  }
}

std::vector<MisuseCase> misuse_cases() {
  // Numbers are shared between cases: 3302 stands for a second allocation, for freeing without
  // storage and for growth without storage, and 33015 for a negative lint length as well as a
  // decreased int array. The report line tells such cases apart where it is given. Doubling an
  // array is reported under the name of the increase routine.
  return {
      {"negative Rvec",
       [=](Talvex_Model_Info& t) { allocate_rvec(t, tum::Xmin, -1); }, 33011,
       " ** Systems Error **  Vector TUM%Xmin has negative length in "
       "Allocate_RVec."},
      {"negative Ivec",
       [=](Talvex_Model_Info& t) { allocate_ivec(t, tum::Jcnm, -1); }, 33012,
       " ** Systems Error **  Vector TUM%Jcnm has negative length in "
       "Allocate_Ivec."},
      {"negative int",
       [=](Talvex_Model_Info& t) { allocate_int(t, tum::Basc, -2); }, 33013,
       " ** Systems Error **  Vector TUM%Basc has negative length in "
       "Allocate_Int."},
      {"negative log",
       [=](Talvex_Model_Info& t) { allocate_log(t, tum::IsInitialized, -2); },
       33014, nullptr},
      {"negative lint",
       [](Talvex_Model_Info& t) { allocate_lint(t, tpi::Fill, -2); }, 33015,
       nullptr},
      {"Rvec twice",
       [=](Talvex_Model_Info& t) {
         // The first call has to succeed; it is the storage it leaves behind that makes the second
         // call an error.
         allocate_rvec(t, tum::Xmin, 3);
         allocate_rvec(t, tum::Xmin, 3);
       },
       3302,
       " ** Systems Error **  Vector TUM%Xmin is already allocated in "
       "Allocate_RVec."},
      {"Ivec twice",
       [=](Talvex_Model_Info& t) {
         allocate_ivec(t, tum::Jcnm, 3);
         allocate_ivec(t, tum::Jcnm, 3);
       },
       3302, nullptr},
      {"int twice",
       [=](Talvex_Model_Info& t) {
         allocate_int(t, tum::Basc, 3);
         allocate_int(t, tum::Basc, 3);
       },
       3302,
       " ** Systems Error **  Vector TUM%Basc is already allocated in "
       "Allocate_Int."},
      {"lint twice",
       [](Talvex_Model_Info& t) {
         allocate_lint(t, tpi::Fill, 3);
         allocate_lint(t, tpi::Fill, 3);
       },
       33025, nullptr},
      {"Rvec freed twice",
       [=](Talvex_Model_Info& t) { deallocate_rvec(t, tum::Xmin, true); }, 3302,
       " ** Systems Error **  Vector TUM%Xmin is already deallocated in "
       "Deallocate_RVec."},
      {"Ivec freed twice",
       [=](Talvex_Model_Info& t) { deallocate_ivec(t, tum::Jcnm, true); }, 3302,
       " ** Systems Error **  Vector TUM%Jcnm is already deallocated in "
       "Deallocate_IVec."},
      {"int freed twice",
       [=](Talvex_Model_Info& t) { deallocate_int(t, tum::Basc, true); }, 3302,
       " ** Systems Error **  Vector TUM%Basc is already deallocated in "
       "Deallocate_Int."},
      {"log freed twice",
       [=](Talvex_Model_Info& t) {
         // One call is enough: the member has no storage, and true demands that it has. With false
         // the same call would be accepted quietly.
         deallocate_log(t, tum::IsInitialized, true);
       },
       3302,
       " ** Systems Error **  Vector TUM%IsInitialized is already "
       "deallocated in Deallocate_Log."},
      {"Rvec decreased",
       [=](Talvex_Model_Info& t) {
         // A negative growth is refused even where the new length, here 3 - 1 = 2, would still be
         // valid.
         allocate_rvec(t, tum::Xmin, 3);
         increase_rvec(t, tum::Xmin, -1);
       },
       33016,
       " ** Systems Error **  Vector TUM%Xmin is decreased in "
       "Increase_RVec."},
      {"Ivec decreased",
       [=](Talvex_Model_Info& t) {
         allocate_ivec(t, tum::Jcnm, 3);
         increase_ivec(t, tum::Jcnm, -1);
       },
       33017, nullptr},
      {"int decreased",
       [=](Talvex_Model_Info& t) {
         allocate_int(t, tum::Basc, 3);
         increase_int(t, tum::Basc, -1);
       },
       33015,
       " ** Systems Error **  Vector TUM%Basc is decreased in Increase_Int."},
      {"log decreased",
       [=](Talvex_Model_Info& t) {
         allocate_log(t, tum::IsInitialized, 3);
         increase_log(t, tum::IsInitialized, -1);
       },
       33018, nullptr},
      {"Rvec grown without storage",
       [=](Talvex_Model_Info& t) { increase_rvec(t, tum::Xmin, 4); }, 3302,
       " ** Systems Error **  Vector TUM%Xmin is not allocated in "
       "Increase_RVec."},
      {"int grown without storage",
       [=](Talvex_Model_Info& t) { double_int(t, tum::Basc); }, 3302,
       " ** Systems Error **  Vector TUM%Basc is not allocated in "
       "Increase_Int."},
  };
}

INSTANTIATE_TEST_SUITE_P(Storage, MisuseTest,
                         ::testing::ValuesIn(misuse_cases()));

TEST_F(MemoryTest, FreeingWithoutStorageAndNoMustExistWritesNothing) {
  deallocate_rvec(tmi(), tum::Xmin, false);
  EXPECT_EQ(xmin().Name, nullptr);
  // With false a missing vector is a normal case. Asking for the lines hands over pending ones
  // first, so an empty list means that nothing was written.
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(no_syserr());
  // A freed member allocated again through its handle is named again.
  tmi().LOCORP = 1;
  allocate_rvec(tmi(), tum::Xmin, 1);
  EXPECT_TRUE(
      starts_with(lines().back(),
                  "Allocate_RVec: Vector TUM%Xmin has been allocated with"));
}

TEST_F(MemoryTest, FreeingTracesAndReturnsTheStatistics) {
  tmi().LOCORP = 1;
  allocate_rvec(tmi(), tum::Xmin, 10);
  allocate_int(tmi(), tum::Basc, 7);
  // An array of length 0 is a real allocation: it counts as a vector, adds no bytes, and has to be
  // freed like the others.
  allocate_int(tmi(), tum::Rowt, 0);
  EXPECT_EQ(tmi().NumVec_Int, 2);
  EXPECT_TRUE(has_line(
      "Allocate_Int: Vector TUM%Rowt has been allocated with         0 "
      "elements."));
  deallocate_rvec(tmi(), tum::Xmin, true);
  deallocate_int(tmi(), tum::Basc, true);
  deallocate_int(tmi(), tum::Rowt, true);
  // This array was not allocated. With tracing on, the call still writes a line, with F for the
  // missing storage, but reports no error.
  deallocate_int(tmi(), tum::Esta, false);
  // The length in this line is that of the block, 10 + 7 = 17 rounded up to 24, and not the
  // requested 10.
  EXPECT_TRUE(has_line(
      "Deallocate_RVec: Vector TUM%Xmin Associated= T with total length="
      "        24"));
  EXPECT_TRUE(has_line(
      "Deallocate_Int: Vector TUM%Basc Associated= T Length=         7"));
  EXPECT_TRUE(has_line("Deallocate_Int: Vector TUM%Esta Associated= F"));
  EXPECT_EQ(xmin().Storage, nullptr);
  EXPECT_EQ(xmin().Data, nullptr);
  EXPECT_EQ(xmin_v().base, nullptr);
  EXPECT_EQ(xmin().Length, 10);  // kept
  EXPECT_EQ(tmi().TUM->Basc, nullptr);
  EXPECT_TRUE(memory_all_free(tmi()));
  // Freeing lowers the current use but neither the running total nor the peak. Both stay at 192
  // bytes for the reals plus 28 for the seven integers.
  EXPECT_EQ(tmi().TotalBytes, 8 * 24 + 4 * 7);
  EXPECT_EQ(tmi().PeakBytes, 8 * 24 + 4 * 7);
  EXPECT_TRUE(no_syserr());
}

// ---- the memory limit, the switch and the failure protocol

struct LimitCase {
  const char* kind;
  // The size is that of the rounded block for named vectors, and length times element size for
  // plain arrays.
  int64_t bytes;  // what the request needs
  std::function<void(Talvex_Model_Info&)> act;
};
std::ostream& operator<<(std::ostream& os, const LimitCase& c) {
  return os << c.kind;
}

class LimitTest : public MemoryTest,
                  public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, EqualityPassesOneByteOverFails) {
  const LimitCase& c = GetParam();
  // Something in use already, so that CurBytes takes part in the sum.
  allocate_int(tmi(), tum::HelpI, 5);
  const int64_t base = tmi().CurBytes;
  // The limit applies to the sum of what is in use and what is asked for. With 20 bytes in use, a
  // request of 64 bytes passes at a limit of exactly 84.
  tmi().HeapLimit = base + c.bytes;
  c.act(tmi());
  EXPECT_EQ(tmi().AllocOK, 1) << c.kind;
  EXPECT_EQ(tmi().CurBytes, base + c.bytes) << c.kind;
}

TEST_P(LimitTest, OneByteOverTheLimitFails) {
  const LimitCase& c = GetParam();
  tmi().HeapLimit = c.bytes - 1;
  // In mode 2 a failure turns the allocation switch off without a message or a stop, so the test
  // sees the refusal alone.
  tmi().MemoryMode = 2;
  c.act(tmi());
  EXPECT_EQ(tmi().AllocOK, 0) << c.kind;
  EXPECT_EQ(tmi().CurBytes, 0) << c.kind;
  EXPECT_TRUE(memory_all_free(tmi()));
}

std::vector<LimitCase> limit_cases() {
  // One real takes a block of 8 elements, 64 bytes, and 17 integers take 17 + 15 = 32 elements,
  // 128 bytes. The plain arrays have no padding: ten elements of 4, 8 and 4 bytes.
  return {
      {"Rvec", 64,
       [](Talvex_Model_Info& t) { allocate_rvec(t, tum::Xmin, 1); }},
      {"Ivec", 128,
       [](Talvex_Model_Info& t) { allocate_ivec(t, tum::Jcnm, 17); }},
      {"int", 40, [](Talvex_Model_Info& t) { allocate_int(t, tum::Basc, 10); }},
      {"lint", 80,
       [](Talvex_Model_Info& t) { allocate_lint(t, tpi::Fill, 10); }},
      {"log", 40,
       [](Talvex_Model_Info& t) { allocate_log(t, tpi::StrMax, 10); }},
  };
}

INSTANTIATE_TEST_SUITE_P(Kinds, LimitTest, ::testing::ValuesIn(limit_cases()));

TEST_F(MemoryTest, OneMegabyteLimitAllowsExactlyOneMegabyte) {
  // MaxHeap is in megabytes and appears in the trace text; the comparison uses HeapLimit in bytes.
  // A test that wants both to agree has to set both.
  tmi().MaxHeap = 1.0;
  tmi().HeapLimit = 1048576;
  // 131065 reals need a block of 131072 elements: exactly 1048576 bytes.
  allocate_rvec(tmi(), tum::Xmin, 131065);
  EXPECT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(tmi().CurBytes, 1048576);
  allocate_int(tmi(), tum::Basc, 0);
  EXPECT_EQ(tmi().AllocOK, 1);  // a block of no elements costs no bytes
  // One logical takes 4 bytes. With the limit used up to the last byte, even this smallest array
  // is refused.
  allocate_log(tmi(), tum::IsInitialized, 1);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 96);
}

TEST_F(MemoryTest, SwitchOffMakesEveryAllocationANoOpBeforeAnyCheck) {
  tmi().AllocOK = 0;
  // A marker value that the allocation would overwrite if it got as far as storing the request.
  xmin().Length = 77;
  allocate_rvec(tmi(), tum::Xmin, 5);
  EXPECT_EQ(xmin().Length, 77);  // not even the length is stored
  EXPECT_EQ(xmin().Storage, nullptr);
  // With the switch on, this length would be internal error 33013. The switch is tested first, so
  // code that carries on after a failed allocation does not raise further errors.
  allocate_int(tmi(), tum::Basc, -1);
  allocate_ivec(tmi(), tum::Jcnm, -1);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(memory_all_free(tmi()));
}

TEST_F(MemoryTest, FailedAllocationKeepsTheRequestAndNoStorage) {
  tmi().HeapLimit = 100;
  tmi().MemoryMode = 2;
  allocate_rvec(tmi(), tum::Xmin, 20, 2);
  // Once the request has been accepted for checking, its shape is stored before storage is
  // obtained, here with an offset of 20 rounded up to 24. A length above zero therefore does not
  // prove that the vector has storage; the Storage member does.
  EXPECT_EQ(xmin().Length, 20);
  EXPECT_EQ(xmin().NumThread, 2);
  EXPECT_EQ(xmin().Offset, 24);
  EXPECT_EQ(xmin().Storage, nullptr);
  EXPECT_EQ(xmin_v().base, nullptr);
}

struct AreaCase {
  int32_t area;
  int message;
  int32_t int_stat;  // IntStat afterwards
};
std::ostream& operator<<(std::ostream& os, const AreaCase& c) {
  return os << "area " << c.area;
}

class NeededFailureTest : public MemoryTest,
                          public ::testing::WithParamInterface<AreaCase> {};

TEST_P(NeededFailureTest, IssuesTheMessageOfTheAreaAndStops) {
  const AreaCase& c = GetParam();
  // The reference text comes from issuing the same message on a separate record, so the test does
  // not depend on the wording of the message.
  const std::vector<std::string> expected = message_lines(c.message);
  tmi().MemoryArea = c.area;
  // Three integers need 12 bytes, two more than the limit allows.
  tmi().HeapLimit = 10;
  allocate_int(tmi(), tum::Basc, 3);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 96);
  EXPECT_EQ(tmi().IntStat, c.int_stat);
  EXPECT_TRUE(has_run(lines(), expected)) << c.message;
  // Only the numbered message at LOCORP 0.
  EXPECT_EQ(lines().size(), expected.size());
  EXPECT_TRUE(no_syserr());
}

// Area 4 is the one row with its own message and an IntStat of 7; the first three areas differ in
// the message alone.
INSTANTIATE_TEST_SUITE_P(Areas, NeededFailureTest,
                         ::testing::Values(AreaCase{1, 3023, 26},
                                           AreaCase{2, 3030, 26},
                                           AreaCase{3, 3024, 26},
                                           AreaCase{4, 3022, 7}));

TEST_F(MemoryTest, ExploreFailureOnlyTurnsTheSwitchOff) {
  tmi().MemoryArea = 4;
  tmi().MemoryMode = 2;
  tmi().HeapLimit = 10;
  allocate_rvec(tmi(), tum::Xmin, 3);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 0);
  // In area 4 a needed allocation that fails leaves 7 here, as the cases above show. In mode 2 the
  // value is 26 and the solve is not stopped.
  EXPECT_EQ(tmi().IntStat, 26);
  EXPECT_TRUE(lines().empty());
  // Off until the caller turns it on again.
  tmi().HeapLimit = INT64_MAX;
  allocate_rvec(tmi(), tum::Xmin, 3);
  EXPECT_EQ(xmin().Storage, nullptr);
  tmi().AllocOK = 1;
  tmi().MemoryMode = 1;
  allocate_rvec(tmi(), tum::Xmin, 3);
  EXPECT_NE(xmin().Storage, nullptr);
}

TEST_F(MemoryTest, AfterANeededFailureNegativeLengthIsNotReported) {
  tmi().HeapLimit = 10;
  allocate_rvec(tmi(), tum::Xmin, 3);
  // The message of the failed allocation is dropped, so the check below sees just what the second
  // call writes.
  forget_lines();
  allocate_int(tmi(), tum::Basc, -1);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(lines().empty());
}

TEST_F(MemoryTest, UnknownMemoryAreaIsInternalError9500AndStillStops) {
  tmi().MemoryArea = 7;
  tmi().HeapLimit = 10;
  allocate_rvec(tmi(), tum::Xmin, 3);
  EXPECT_TRUE(syserr(9500));
  EXPECT_TRUE(has_line(" Fatal Error. Unknown MemoryArea=           7"));
  // The internal error raises the stop level above the 96 of an ordinary failure.
  EXPECT_GE(tmi().StopLevel, 99);
}

TEST_F(MemoryTest, FailureTraceNamesRoutineVectorLimitModeAndArea) {
  tmi().LOCORP = 1;
  tmi().MaxHeap = 0.5;
  tmi().HeapLimit = 524288;
  tmi().MemoryMode = 2;
  tmi().MemoryArea = 3;
  // The request needs more than 800000 bytes against a limit of 524288. The run below fixes the
  // order of the trace as well: the vector, the limit, the mode and the area, with nothing in
  // between.
  allocate_rvec(tmi(), tum::Xmin, 100000);
  EXPECT_TRUE(has_run(
      lines(),
      {"Insufficient memory in Allocate_RVec: Vector TUM%Xmin could not be "
       "allocated with    100000 elements.",
       "MaxHeap =        0.50 MBytes would be exceeded.", " MemoryMode=Explore",
       " MemoryArea=Setup"}));
}

TEST_F(MemoryTest, GrowthFailureTraceAndAllocatorFailureHasNoLimitLine) {
  tmi().LOCORP = 1;
  tmi().MemoryMode = 2;
  allocate_int(tmi(), tum::Basc, 4);
  // The next request is refused by the hook whatever the limit is. This tells an allocator failure
  // from an exceeded limit: the expected run has no MaxHeap line between the vector and the mode.
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  increase_int(tmi(), tum::Basc, 6);
  EXPECT_TRUE(has_run(
      lines(),
      {"Insufficient memory in Increase_Int: Vector TUM%Basc could not be "
       "increased by         6 elements.",
       " MemoryMode=Explore", " MemoryArea=Input"}));
  // The array keeps its storage and length.
  EXPECT_EQ(tmi().TUM_F->Basc.n, 4);
  EXPECT_NE(tmi().TUM->Basc, nullptr);
}

// ---- sizes that need 64-bit arithmetic

TEST_F(MemoryTest, LargeLegalSizesAreTestedAgainstTheLimitIn64Bits) {
  tmi().MaxHeap = 1.0;
  tmi().HeapLimit = 1048576;
  tmi().MemoryMode = 2;
  tmi().LOCORP = 1;
  // 2^29 reals are 2^32 bytes: zero in 32-bit arithmetic.
  allocate_rvec(tmi(), tum::Xmin, 536870912);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_TRUE(has_line("MaxHeap =        1.00 MBytes would be exceeded."));
  tmi().AllocOK = 1;
  // 2^30 - 1 integers: 4294967292 bytes, negative in 32 bits.
  allocate_int(tmi(), tum::Basc, 1073741823);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().TUM->Basc, nullptr);
  EXPECT_TRUE(memory_all_free(tmi()));
}

TEST_F(MemoryTest, BlocksThatCannotBeRepresentedFailAsAllocations) {
  tmi().MemoryMode = 2;
  tmi().LOCORP = 1;
  // 2^30 - 1 reals in 3 parts: a block of more than 2^31 - 1 elements.
  allocate_rvec(tmi(), tum::Xmin, 1073741823, 3);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(xmin().Storage, nullptr);
  EXPECT_FALSE(has_line("MaxHeap =        0.00 MBytes would be exceeded."));
  EXPECT_TRUE(has_line(
      "Insufficient memory in Allocate_RVec: Vector TUM%Xmin could not be "
      "allocated with1073741823 elements."));
  tmi().AllocOK = 1;
  allocate_int(tmi(), tum::Basc, 10);
  // The new length 10 + 2147483647 overflows 32 bits. It has to be refused as a failed growth,
  // with the old array left in place.
  increase_int(tmi(), tum::Basc, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().TUM_F->Basc.n, 10);
  tmi().AllocOK = 1;
  allocate_ivec(tmi(), tum::Jcnm, 10);
  increase_ivec(tmi(), tum::Jcnm, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(jcnm().Length, 10);
  EXPECT_TRUE(memory_balanced(tmi()));
}

// ---- growth

TEST_F(MemoryTest, GrowthKeepsPartOneAndCountsBothBlocksAtThePeak) {
  allocate_rvec(tmi(), tum::Xmin, 8);  // 16 elements, 128 bytes
  for (int i = 1; i <= 8; ++i) xmin_v()(i) = i;
  // The new length is 16, and 16 + 7 = 23 is rounded up to a block of 24 elements, 192 bytes.
  increase_rvec(tmi(), tum::Xmin, 8);  // 16 -> 24 elements
  EXPECT_EQ(xmin().Length, 16);
  EXPECT_EQ(xmin().AllocLength, 24);
  EXPECT_EQ(xmin_v().n, 16);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(xmin_v()(i), i);
  EXPECT_EQ(tmi().CurBytes, 192);
  // The old block is still held while its elements are copied into the new one, so the peak is the
  // sum of both, 320 bytes. Memory near the limit has to be planned with both blocks in mind.
  EXPECT_EQ(tmi().PeakBytes, 128 + 192);
  EXPECT_EQ(tmi().TotalBytes, 128 + 192);
  EXPECT_EQ(tmi().NumEle_Real, 24);
  EXPECT_EQ(tmi().NumVec_Real, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(xmin().Data) % 64, 0u);
}

// Blocks of several megabytes take the huge-page path of the allocator:
// growth across it keeps part one, the refusal hook still refuses, and the
// statistics balance when the vector is freed (ASan checks the release).
TEST_F(MemoryTest, LargeBlocksGrowKeepTheirElementsAndAreFreed) {
  constexpr int32_t kSmall = 100000;   // 0.8 MB: below the huge-page size
  constexpr int32_t kLarge = 1000000;  // 8 MB
  allocate_rvec(tmi(), tum::Xmin, kSmall);
  for (int32_t i = 1; i <= kSmall; ++i) xmin_v()(i) = i;
  // The first growth takes the vector from 0.8 MB to 8 MB, across the huge-page size; the second
  // takes it from 8 MB to 16 MB, with both blocks above that size.
  for (const int32_t by : {kLarge - kSmall, kLarge}) {
    const int32_t before = xmin().Length;
    increase_rvec(tmi(), tum::Xmin, by);
    ASSERT_EQ(tmi().AllocOK, 1);
    EXPECT_EQ(xmin().Length, before + by);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(xmin().Data) % 64, 0u);
    // The written elements are sampled every 997 places and at their end. Those added by a growth
    // have no defined contents and are not compared.
    for (int32_t i = 1; i <= kSmall; i += 997) EXPECT_EQ(xmin_v()(i), i) << i;
    EXPECT_EQ(xmin_v()(kSmall), kSmall);
    xmin_v()(before + by) = -1.0;  // the whole new block is usable
  }
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  increase_rvec(tmi(), tum::Xmin, kLarge);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(xmin().Length, 2 * kLarge);
  EXPECT_EQ(xmin_v()(kSmall), kSmall);
  tmi().FailAllocAt = 0;
  // The switch is still off after the refused growth. Freeing does not depend on it, so storage
  // can be released after a failure.
  deallocate_rvec(tmi(), tum::Xmin, true);
  EXPECT_TRUE(memory_balanced(tmi()));
}

// A large plain array grows in place: every element written before each
// growth is still there after it (also when the block moved), a refused
// growth keeps the block as it was, and an array grown without keeping its
// contents is still usable over its whole length.
TEST_F(MemoryTest, LargeArraysGrowInPlaceKeepingEveryElement) {
  constexpr int32_t kStart = 1 << 20;  // 4 MB: mapped from the start
  allocate_int(tmi(), tum::Basc, kStart);
  // The reference is to the view inside the record, which each growth updates, so it stays usable
  // when the block moves. A copy of the view would keep the old address and length.
  IView& basc = tmi().TUM_F->Basc;
  for (int32_t i = 1; i <= kStart; ++i) basc(i) = 3 * i + 1;
  for (int step = 0; step < 3; ++step) {
    const int32_t n = basc.n;
    double_int(tmi(), tum::Basc);
    ASSERT_EQ(tmi().AllocOK, 1);
    ASSERT_EQ(basc.n, 2 * n);
    // ASSERT ends the test at the first wrong element; EXPECT could write a million failures.
    for (int32_t i = 1; i <= kStart; ++i) ASSERT_EQ(basc(i), 3 * i + 1) << i;
    // The new half gets values of another pattern. After the third doubling they show that the
    // refused growth below left the end of the array alone as well.
    for (int32_t i = n + 1; i <= 2 * n; ++i) basc(i) = -i;
  }
  const int32_t n = basc.n;
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  increase_int(tmi(), tum::Basc, n);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(basc.n, n);
  EXPECT_EQ(basc(kStart), 3 * kStart + 1);
  EXPECT_EQ(basc(n), -n);
  tmi().FailAllocAt = 0;
  // The refused growth turned the switch off. Without this line the next call would do nothing and
  // the length would not change.
  tmi().AllocOK = 1;
  // With false the old contents may be lost, so from here on just the length and a write to the
  // last element are checked.
  increase_int(tmi(), tum::Basc, kStart, false);
  ASSERT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(basc.n, n + kStart);
  basc(n + kStart) = 5;
  EXPECT_EQ(basc(n + kStart), 5);
  deallocate_int(tmi(), tum::Basc, true);
  EXPECT_TRUE(memory_balanced(tmi()));
}

TEST_F(MemoryTest, GrowthByZeroObtainsANewBlockAndCountsItAgain) {
  allocate_rvec(tmi(), tum::Xmin, 3);
  xmin_v()(3) = 7.5;
  const void* before = xmin().Storage;
  increase_rvec(tmi(), tum::Xmin, 0);
  // The addresses must differ because the new block is obtained while the old one is still held. A
  // growth by 0 therefore needs room for both blocks, and it adds a second 128 bytes to the
  // running total.
  EXPECT_NE(xmin().Storage, before);
  EXPECT_EQ(xmin_v()(3), 7.5);
  EXPECT_EQ(tmi().TotalBytes, 2 * 128);
  EXPECT_EQ(tmi().CurBytes, 128);
}

TEST_F(MemoryTest, GrowthOfASplitVectorZeroesTheOtherParts) {
  allocate_rvec(tmi(), tum::Xmin, 5, 3);
  for (int i = 1; i <= xmin().TotalLength; ++i) xmin_v()(i) = 1.0;
  tmi().WRTPAR = 1;
  // The new length 15 moves the offset from 8 to 16, so the parts no longer lie where they were,
  // and the total length becomes 2 * 16 + 15 = 47.
  increase_rvec(tmi(), tum::Xmin, 10, false);
  EXPECT_EQ(xmin().Length, 15);
  EXPECT_EQ(xmin().Offset, 16);
  EXPECT_EQ(xmin().TotalLength, 47);
  // Element 16 is the gap behind part 1. The old vector was filled with ones, so a zero here shows
  // that no old contents came along into the later parts.
  for (int i = 16; i <= 47; ++i) EXPECT_EQ(xmin_v()(i), 0.0) << i;
  EXPECT_TRUE(has_line(
      " Increase_RVec called with vector TUM%Xmin and NumThread=           3"));
}

TEST_F(MemoryTest, GrowthFillsOnlyTheNewElementsUnderTestOptions) {
  tmi().TESTNA = 1;
  allocate_rvec(tmi(), tum::Xmin, 2);
  xmin_v()(1) = 1.0;
  xmin_v()(2) = 2.0;
  increase_rvec(tmi(), tum::Xmin, 3);
  EXPECT_EQ(xmin_v()(2), 2.0);
  // The fill starts behind the kept elements: 1 and 2 keep their values, 3 to 5 are marked.
  for (int i = 3; i <= 5; ++i) EXPECT_TRUE(std::isnan(xmin_v()(i))) << i;
  tmi().TESTNA = 0;
  tmi().TESTZM = 1;
  allocate_int(tmi(), tum::Basc, 2);
  IView& basc = tmi().TUM_F->Basc;
  basc(1) = 4;
  basc(2) = 5;
  double_int(tmi(), tum::Basc);
  EXPECT_EQ(basc.n, 4);
  EXPECT_EQ(basc(2), 5);
  EXPECT_EQ(basc(3), 0);
  EXPECT_EQ(basc(4), 0);
}

TEST_F(MemoryTest, GrowthOverTheLimitKeepsStorageAndContents) {
  allocate_rvec(tmi(), tum::Xmin, 4);
  xmin_v()(4) = 3.0;
  const void* before = xmin().Storage;
  // Four reals take 128 bytes, and so do eight: 8 + 7 = 15 is rounded up to 16 elements. Both
  // blocks together need 256 bytes against a limit of 192, so the growth fails although the new
  // block alone would fit.
  tmi().HeapLimit = tmi().CurBytes + 64;  // old and new block do not fit
  tmi().MemoryMode = 2;
  double_rvec(tmi(), tum::Xmin);
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(xmin().Storage, before);
  EXPECT_EQ(xmin().Length, 4);
  EXPECT_EQ(xmin_v()(4), 3.0);
}

TEST_F(MemoryTest, GrowthOfPlainArraysCountsElementsAndPeak) {
  LogView& init = tmi().TUM_F->IsInitialized;
  allocate_log(tmi(), tum::IsInitialized, 3);
  init(1) = 1;
  init(3) = 1;
  tmi().LOCORP = 1;
  increase_log(tmi(), tum::IsInitialized, 2);
  EXPECT_EQ(init.n, 5);
  EXPECT_EQ(init(1), 1);
  EXPECT_EQ(init(3), 1);
  // The record holds the address of the array twice, as a plain pointer and in the view. A growth
  // has to update both, or one would refer to the released block.
  EXPECT_EQ(tmi().TUM->IsInitialized, init.base);
  EXPECT_EQ(tmi().NumEle_Log, 5);
  EXPECT_EQ(tmi().NumVec_Log, 1);
  EXPECT_EQ(tmi().CurBytes, 20);
  EXPECT_EQ(tmi().PeakBytes, 12 + 20);
  EXPECT_TRUE(has_line(
      "Increase_Log: Vector TUM%IsInitialized has been increased by         "
      "2 elements to         5"));
}

// ---- moving and lending storage

TEST_F(MemoryTest, ReuseMovesStorageAndBackWithoutCounting) {
  Rvec& a = tmi().TIM->Work1;
  Rvec& b = tmi().TIM->WorkZ;
  RView& av = tmi().TIM_F->Work1;
  RView& bv = tmi().TIM_F->WorkZ;
  allocate_rvec(tmi(), tim::Work1, 6);
  av(6) = 9.0;
  const int64_t bytes = tmi().CurBytes;
  // The storage changes its owner and is neither copied nor counted again. The old descriptor
  // loses it, and so the later call that frees the old member finds nothing to release.
  reuse_rvec(tmi(), tim::Work1, tim::WorkZ);
  EXPECT_EQ(a.Storage, nullptr);
  EXPECT_NE(b.Storage, nullptr);
  EXPECT_EQ(b.Length, 6);
  EXPECT_EQ(bv(6), 9.0);
  EXPECT_EQ(av(6), 9.0);  // the old view still reaches the moved storage
  // Freeing the old record frees nothing now.
  deallocate_rvec(tmi(), tim::Work1, false);
  EXPECT_EQ(tmi().CurBytes, bytes);
  reuse_rvec(tmi(), tim::WorkZ, tim::Work1);
  EXPECT_NE(a.Storage, nullptr);
  EXPECT_EQ(c_f_string(a.Name), "TIM%Work1");  // named again by its handle
  EXPECT_EQ(av(6), 9.0);
  EXPECT_EQ(tmi().CurBytes, bytes);
  EXPECT_EQ(tmi().NumVec_Real, 1);
  EXPECT_TRUE(no_syserr());
}

TEST_F(MemoryTest, ReuseMisuseNumbers) {
  reuse_rvec(tmi(), tim::Work1, tim::WorkZ);
  EXPECT_TRUE(syserr(3402));
  EXPECT_TRUE(
      has_line(" ** Systems Error **  VecOld TIM%Work1 is not associated in "
               "Reuse_RVec."));
  // An internal error does not turn the allocation switch off, so the test goes on with the same
  // record. The stopped state stays set after the first report, and from here on it is the
  // numbered line that tells the cases apart.
  allocate_rvec(tmi(), tim::Work1, 2);
  allocate_rvec(tmi(), tim::WorkZ, 2);
  reuse_rvec(tmi(), tim::Work1, tim::WorkZ);
  EXPECT_TRUE(syserr(3401));
  EXPECT_TRUE(has_line(
      " ** Systems Error **  VecNew TIM%WorkZ is already associated in "
      "Reuse_RVec."));
  reuse_int(tmi(), tim::Rgfr, tim::Rgin);
  EXPECT_TRUE(syserr(3404));
  EXPECT_TRUE(
      has_line(" ** Systems Error **  VecOld TIM%Rgfr is not associated in "
               "Reuse_Int."));
  allocate_int(tmi(), tim::Rgfr, 3);
  allocate_int(tmi(), tim::Rgin, 3);
  // Both arrays have storage. Taking over the new one would lose the block it already owns, so the
  // call is refused.
  reuse_int(tmi(), tim::Rgfr, tim::Rgin);
  EXPECT_TRUE(syserr(3403));
  EXPECT_TRUE(
      has_line(" ** Systems Error **  VecNew TIM%Rgin is already associated in "
               "Reuse_Int."));
}

TEST_F(MemoryTest, ReuseIntHandsOverTheStorageWithItsAddressWord) {
  IView& p = tmi().TIM_F->Rgfr;
  IView& q = tmi().TIM_F->Rgin;
  allocate_int(tmi(), tim::Rgfr, 3);
  int32_t* const block = tmi().TIM->Rgfr;
  p(3) = 12;
  tmi().LOCORP = 1;
  reuse_int(tmi(), tim::Rgfr, tim::Rgin);
  // The lender loses its view and its pointer here, whereas reuse_rvec leaves the old view
  // reaching the moved elements.
  EXPECT_EQ(p.base, nullptr);
  EXPECT_EQ(tmi().TIM->Rgfr, nullptr);
  EXPECT_EQ(tmi().TIM->Rgin, block);
  EXPECT_EQ(q.n, 3);
  EXPECT_EQ(q(3), 12);
  EXPECT_TRUE(
      has_line(" Reuse_Int called with Vecold= TIM%Rgfr and VecNew= TIM%Rgin"));
  // Handed back, the lender owns the block again and can grow it.
  reuse_int(tmi(), tim::Rgin, tim::Rgfr);
  EXPECT_EQ(tmi().TIM->Rgin, nullptr);
  EXPECT_EQ(p(3), 12);
  increase_int(tmi(), tim::Rgfr, 2);
  EXPECT_EQ(tmi().TIM_F->Rgfr(3), 12);
  EXPECT_EQ(tmi().TIM_F->Rgfr.n, 5);
  EXPECT_TRUE(no_syserr());
}

TEST_F(MemoryTest, LenderIsAllocatedAgainAfterTheBorrowerFreedTheBlock) {
  allocate_int(tmi(), tim::Rgfr, 3);
  reuse_int(tmi(), tim::Rgfr, tim::Rgin);
  // The borrower is the owner now, so freeing it releases the block and lowers the counts. The
  // lender has no storage left and can be allocated again without error 3302.
  deallocate_int(tmi(), tim::Rgin, true);
  EXPECT_TRUE(memory_all_free(tmi()));
  allocate_int(tmi(), tim::Rgfr, 4);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tmi().TIM_F->Rgfr.n, 4);
  EXPECT_EQ(tmi().NumVec_Int, 1);
  EXPECT_EQ(tmi().NumEle_Int, 4);
}

TEST_F(MemoryTest, TempuseLendsPartOfTheStorage) {
  Rvec& lender = tmi().TIM->Work1;
  allocate_rvec(tmi(), tim::Work1, 10);
  Rvec borrower;
  initialize_rvec(borrower, "Local");
  // The borrower gets the same addresses as the lender and a length of its own, in a single part.
  // Nothing is allocated, so the vector count stays at 1, and the borrower must not outlive the
  // lender's storage.
  tempuse_rvec(tmi(), lender, borrower, 4);
  EXPECT_EQ(borrower.Data, lender.Data);
  EXPECT_EQ(borrower.Storage, lender.Storage);
  EXPECT_EQ(borrower.Length, 4);
  EXPECT_EQ(borrower.NumThread, 1);
  EXPECT_EQ(borrower.Offset, 0);
  EXPECT_EQ(borrower.AllocLength, lender.AllocLength);
  EXPECT_EQ(tmi().NumVec_Real, 1);
  // This ends the loan without freeing: the next call still finds the lender's storage and objects
  // to the length alone.
  deinitialize_rvec(tmi(), borrower);
  EXPECT_EQ(borrower.Name, nullptr);
  // The test is against the lender's length of 10, even though its block has room for 24 elements.
  tempuse_rvec(tmi(), lender, borrower, 11);
  EXPECT_TRUE(syserr(3402));
  EXPECT_TRUE(has_line(
      " ** Systems Error **  VecOld TIM%Work1 has length        10 but "
      "argument length=        11"));
}

TEST_F(MemoryTest, TempuseFromALenderWithoutStorageIs3402) {
  Rvec borrower;
  tempuse_rvec(tmi(), tmi().TIM->Work1, borrower, 1);
  EXPECT_TRUE(syserr(3402));
  EXPECT_TRUE(
      has_line(" ** Systems Error **  VecOld TIM%Work1 is not associated in "
               "TempUse_RVec."));
}

// ---- fills, clears and copies

TEST_F(MemoryTest, FillsSetEveryElement) {
  IView& basc = tmi().TUM_F->Basc;
  allocate_int(tmi(), tum::Basc, 4);
  ident_int(tmi(), basc);
  EXPECT_EQ(basc(1), 1);
  EXPECT_EQ(basc(4), 4);
  incr_int(tmi(), basc);
  incr_int(tmi(), basc);
  decr_int(tmi(), basc);
  // Starting from 4, two increments and one decrement give 5.
  EXPECT_EQ(basc(4), 5);
  define_int(tmi(), basc, -3);
  EXPECT_EQ(basc(2), -3);
  I8View& fill = tmi().TPI_F->Fill;
  allocate_lint(tmi(), tpi::Fill, 2);
  // The value does not fit in 32 bits, so it would show a fill that narrows its argument.
  define_lint(tmi(), fill, int64_t{1} << 40);
  EXPECT_EQ(fill(2), int64_t{1} << 40);
  allocate_rvec(tmi(), tum::Xmin, 3, 2);
  define_rvec(tmi(), xmin(), 2.5);
  EXPECT_EQ(xmin_v()(3), 2.5);
  EXPECT_EQ(xmin_v()(4), 0.0);  // part 1 only
  EXPECT_TRUE(no_syserr());
}

std::vector<MisuseCase> clear_cases() {
  // These helpers look the member up in the record they are given, so a case works on the record
  // of the test that runs it.
  auto x = [](Talvex_Model_Info& t) -> Rvec& { return t.TUM->Xmin; };
  auto b = [](Talvex_Model_Info& t) -> IView& { return t.TUM_F->Basc; };
  auto alloc_b = [](Talvex_Model_Info& t, int32_t n) {
    allocate_int(t, tum::Basc, n);
  };
  return {
      {"define_rvec without storage",
       [=](Talvex_Model_Info& t) { define_rvec(t, x(t), 1.0); }, 1831,
       "  ** Fatal Error ** Define_Rvec: Vector TUM%Xmin is not associated."},
      {"define_int without storage",
       [=](Talvex_Model_Info& t) { define_int(t, b(t), 1); }, 1822,
       "  ** Fatal Error ** Define_Int: Vector is not associated."},
      {"define_log without storage",
       [](Talvex_Model_Info& t) { define_log(t, t.TUM_F->IsInitialized, 1); },
       1822, "  ** Fatal Error ** Define_Log: Vector is not associated."},
      {"define_lint without storage",
       [](Talvex_Model_Info& t) { define_lint(t, t.TPI_F->Fill, 1); }, 1822,
       nullptr},
      {"ident_int without storage",
       [=](Talvex_Model_Info& t) { ident_int(t, b(t)); }, 1823,
       "  ** Fatal Error ** Ident_Int: Vector is not associated."},
      {"clear_rvec without storage",
       [=](Talvex_Model_Info& t) { clear_rvec(t, x(t)); }, 1821,
       "  ** Fatal Error ** Clear_Rvec: Vector TUM%Xmin is not associated."},
      {"clear_ivec without storage",
       [](Talvex_Model_Info& t) { clear_ivec(t, t.TUM->Jcnm); }, 1821,
       "  ** Fatal Error ** Clear_IVec: Vector TUM%Jcnm is not associated."},
      {"clear_int without storage",
       [=](Talvex_Model_Info& t) { clear_int(t, b(t)); }, 1822,
       "  ** Fatal Error ** Clear_Int: Vector is not associated."},
      {"clear_lint without storage",
       [](Talvex_Model_Info& t) { clear_lint(t, t.TPI_F->Fill); }, 1822,
       "  ** Fatal Error ** Clear_LInt: Vector is not associated."},
      {"clears_rvec without storage, even of nothing",
       [=](Talvex_Model_Info& t) { clears_rvec(t, x(t), 0); }, 1834,
       "  ** Fatal Error ** ClearS_Rvec: Vector TUM%Xmin is not associated."},
      {"clears_rvec of 1 on a vector of total length 0",
       [=](Talvex_Model_Info& t) {
         // The block has 8 elements, but the test is against the total length, which is 0, so
         // clearing one element is already too many.
         allocate_rvec(t, tum::Xmin, 0);
         clears_rvec(t, x(t), 1);
       },
       1835,
       "  ** Fatal Error ** ClearS_Rvec: Length and size info are "
       "inconsistent."},
      {"clears_int beyond the array",
       [=](Talvex_Model_Info& t) {
         alloc_b(t, 3);
         clears_int(t, b(t), 4);
       },
       1836, "     Size(vec)=           3  Length=           4"},
      {"clears_int of an empty array is quiet",
       [=](Talvex_Model_Info& t) {
         // An array of length 0 with storage is left alone before the length is compared. An array
         // without storage is an error, as the next case shows.
         alloc_b(t, 0);
         clears_int(t, b(t), 4);
       },
       0, nullptr},
      {"clears_int without storage",
       [=](Talvex_Model_Info& t) { clears_int(t, b(t), 1); }, 1837, nullptr},
      {"clearp_rvec without storage",
       [=](Talvex_Model_Info& t) { clearp_rvec(t, x(t), 1, 1); }, 1824,
       "  ** Fatal Error ** ClearP_Rvec: VectorTUM%Xmin is not associated."},
      {"clearp_rvec from = to + 1 beyond the length is quiet",
       [=](Talvex_Model_Info& t) {
         // An end one below the start means an empty range. It is accepted even where both lie
         // beyond the length of 3.
         allocate_rvec(t, tum::Xmin, 3);
         clearp_rvec(t, x(t), 9, 8);
       },
       0, nullptr},
      {"clearp_rvec from = to + 2",
       [=](Talvex_Model_Info& t) {
         // An end two below the start is no longer an empty range but an inconsistent one.
         allocate_rvec(t, tum::Xmin, 3);
         clearp_rvec(t, x(t), 3, 1);
       },
       18251,
       "  ** Fatal Error ** ClearP_Rvec: TUM%Xmin Length and part info are "
       "inconsistent."},
      {"clearp_ivec beyond the length",
       [](Talvex_Model_Info& t) {
         allocate_ivec(t, tum::Jcnm, 3);
         clearp_ivec(t, t.TUM->Jcnm, 2, 4);
       },
       18252,
       "     Vec%Length=           3  Ifr=           2  and Ito=           "
       "4"},
      {"clearp_int beyond the length",
       [=](Talvex_Model_Info& t) {
         alloc_b(t, 3);
         clearp_int(t, b(t), 1, 5);
       },
       18253,
       "  ** Fatal Error ** ClearP_Int: Length and part info are "
       "inconsistent."},
      {"clear_rvec_ind without index array",
       [=](Talvex_Model_Info& t) {
         allocate_rvec(t, tum::Xmin, 3);
         IView none;
         clear_rvec_ind(t, x(t), none, 1);
       },
       1821,
       "  ** Fatal Error ** Clear_Rvec_Ind: Indirect Vector is not "
       "associated."},
      {"clear_log_ind without storage",
       [](Talvex_Model_Info& t) {
         // Both the array and the index list are missing here. The report names the array, so it
         // is tested first.
         IView none;
         clear_log_ind(t, t.TUM_F->IsInitialized, none, 1);
       },
       1827, "  ** Fatal Error ** Clear_Log_Ind: Vector is not associated."},
      {"clear_rvecf without storage",
       [](Talvex_Model_Info& t) {
         // A bare view carries no name, so the caller passes the one that the report shows.
         RView none;
         clear_rvecf(t, none, "Work", 1);
       },
       1821, " ** Fatal Error **  Clear_RvecF: Vector Work is not associated."},
      {"clearp_rvecf without storage",
       [](Talvex_Model_Info& t) {
         RView none;
         clearp_rvecf(t, none, "Work", 1, 2);
       },
       1824,
       " ** Fatal Error **  ClearP_RvecF: Vector Work is not associated."},
      {"cp_rvec first without storage",
       [=](Talvex_Model_Info& t) { cp_rvec(t, x(t), t.TUM->Xmax); }, 1801,
       "  ** Fatal Error ** CP_Rvec: First vector TUM%Xmin is not "
       "associated."},
      {"cp_rvec second without storage",
       [=](Talvex_Model_Info& t) {
         // The first vector gets storage so that its test passes and the second one is reached.
         allocate_rvec(t, tum::Xmin, 2);
         cp_rvec(t, x(t), t.TUM->Xmax);
       },
       1802,
       "  ** Fatal Error ** CP_Rvec: Second vector TUM%Xmax is not "
       "associated."},
      {"cp_rvec lengths differ",
       [=](Talvex_Model_Info& t) {
         allocate_rvec(t, tum::Xmin, 2);
         allocate_rvec(t, tum::Xmax, 3);
         cp_rvec(t, x(t), t.TUM->Xmax);
       },
       1803,
       "  ** Fatal Error ** CP_Rvec: the two vectors TUM%Xmin and TUM%Xmax "
       "do not have the same size."},
      {"cps_rvec first without storage",
       [=](Talvex_Model_Info& t) { cps_rvec(t, x(t), t.TUM->Xmax, 1); }, 1861,
       "  ** Fatal Error ** CPS_Rvec: First vectorTUM%Xmin is not "
       "associated."},
      {"cps_rvec second without storage",
       [=](Talvex_Model_Info& t) {
         allocate_rvec(t, tum::Xmin, 2);
         cps_rvec(t, x(t), t.TUM->Xmax, 1);
       },
       1862, nullptr},
      {"cps_rvec longer than a vector",
       [=](Talvex_Model_Info& t) {
         // The argument fits the second vector but not the first; it has to be within both
         // lengths.
         allocate_rvec(t, tum::Xmin, 2);
         allocate_rvec(t, tum::Xmax, 3);
         cps_rvec(t, x(t), t.TUM->Xmax, 3);
       },
       1854,
       "     TUM%Xmin%Length=           2  and TUM%Xmax%Length=           3 "
       " and argument Length=           3"},
      {"cp_int first without storage",
       [=](Talvex_Model_Info& t) { cp_int(t, b(t), t.TUM_F->Rowt); }, 1811,
       "  ** Fatal Error ** CP_Int: First vector is not associated."},
      {"cp_int second without storage",
       [=](Talvex_Model_Info& t) {
         alloc_b(t, 2);
         cp_int(t, b(t), t.TUM_F->Rowt);
       },
       1812, "  ** Fatal Error ** CP_Int: Second vector is not associated."},
      {"cp_int sizes differ",
       [=](Talvex_Model_Info& t) {
         alloc_b(t, 2);
         allocate_int(t, tum::Rowt, 3);
         cp_int(t, b(t), t.TUM_F->Rowt);
       },
       1813, "  Size(VecF)=           2  and Size(VecT)=           3"},
      {"cp_log sizes differ",
       [](Talvex_Model_Info& t) {
         allocate_log(t, tpi::StrMax, 2);
         allocate_log(t, tpi::StrMin, 3);
         cp_log(t, t.TPI_F->StrMax, t.TPI_F->StrMin);
       },
       1813,
       "  ** Fatal Error ** CP_Log: Two vectors do not have the same size."},
  };
}

INSTANTIATE_TEST_SUITE_P(Clears, MisuseTest,
                         ::testing::ValuesIn(clear_cases()));

TEST_F(MemoryTest, IndexedClearSwitchesToAWholeClearAboveAFifth) {
  allocate_rvec(tmi(), tum::Xmin, 10);
  IView& list = tmi().TUM_F->HelpI;
  allocate_int(tmi(), tum::HelpI, 3);
  list(1) = 2;
  list(2) = 7;
  list(3) = 9;
  auto ones = [&] {
    for (int i = 1; i <= 10; ++i) xmin_v()(i) = 1.0;
  };
  auto zeros = [&] {
    int z = 0;
    for (int i = 1; i <= 10; ++i) z += xmin_v()(i) == 0.0;
    return z;
  };
  ones();
  // Up to a fifth of the length, just the listed elements are cleared, here 2 and 7. The list then
  // has to name every element that may be nonzero.
  clear_rvec_ind(tmi(), xmin(), list, 2);  // 2 > 10/5 is false
  EXPECT_EQ(zeros(), 2);
  EXPECT_EQ(xmin_v()(2), 0.0);
  EXPECT_EQ(xmin_v()(7), 0.0);
  ones();
  clear_rvec_ind(tmi(), xmin(), list, 3);  // 3 > 2: everything
  EXPECT_EQ(zeros(), 10);
  // Length 4: 4/5 = 0, so any list clears all.
  LogView& flags = tmi().TUM_F->IsInitialized;
  allocate_log(tmi(), tum::IsInitialized, 4);
  define_log(tmi(), flags, 1);
  // The list names element 2, yet all four flags are cleared because 1 is greater than 4 / 5 = 0
  // in integer division.
  clear_log_ind(tmi(), flags, list, 1);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(flags(i), 0) << i;
  EXPECT_TRUE(no_syserr());
}

TEST_F(MemoryTest, ClearsTouchExactlyTheirRange) {
  allocate_rvec(tmi(), tum::Xmin, 4, 2);  // total length 12
  // Refilling before each clear lets the count of zeros show the effect of that one call. It
  // covers the gap in elements 5 to 8 as well.
  auto set = [&] {
    for (int i = 1; i <= 12; ++i) xmin_v()(i) = 1.0;
  };
  auto zero_count = [&] {
    int z = 0;
    for (int i = 1; i <= 12; ++i) z += xmin_v()(i) == 0.0;
    return z;
  };
  set();
  clear_rvec(tmi(), xmin());
  EXPECT_EQ(zero_count(), 4);
  set();
  clears_rvec(tmi(), xmin(), 11);  // beyond part 1, within total length
  EXPECT_EQ(zero_count(), 11);
  EXPECT_EQ(xmin_v()(12), 1.0);
  set();
  // Both bounds belong to the range, so 2 to 3 clears two elements.
  clearp_rvec(tmi(), xmin(), 2, 3);
  EXPECT_EQ(zero_count(), 2);
  EXPECT_EQ(xmin_v()(1), 1.0);
  EXPECT_EQ(xmin_v()(4), 1.0);
  set();
  clear_rvecf(tmi(), xmin_v(), "TUM_F%Xmin", 5);
  EXPECT_EQ(zero_count(), 5);
  set();
  // Part 2 begins at 8 + 1 = 9. Clearing 9 to 12 empties it and leaves part 1 and the gap as they
  // were.
  clearp_rvecf(tmi(), xmin_v(), "TUM_F%Xmin", 9, 12);
  EXPECT_EQ(zero_count(), 4);
  EXPECT_EQ(xmin_v()(8), 1.0);
  I8View& fill = tmi().TPI_F->Fill;
  allocate_lint(tmi(), tpi::Fill, 3);
  define_lint(tmi(), fill, 5);
  clear_linti(tmi(), fill, 2);
  EXPECT_EQ(fill(2), 0);
  EXPECT_EQ(fill(3), 5);
  clear_lint(tmi(), fill);
  EXPECT_EQ(fill(3), 0);
  EXPECT_TRUE(no_syserr());
}

TEST_F(MemoryTest, CopiesCopyTheirElements) {
  Rvec& x = xmin();
  Rvec& y = tmi().TUM->Xmax;
  allocate_rvec(tmi(), tum::Xmin, 3);
  allocate_rvec(tmi(), tum::Xmax, 3);
  for (int i = 1; i <= 3; ++i) xmin_v()(i) = i;
  cp_rvec(tmi(), x, y);
  EXPECT_EQ(tmi().TUM_F->Xmax(3), 3.0);
  // The target is set back to zero first; otherwise its third element would still be 3 from the
  // full copy and hide a partial copy that went too far.
  define_rvec(tmi(), y, 0.0);
  cps_rvec(tmi(), x, y, 2);
  EXPECT_EQ(tmi().TUM_F->Xmax(2), 2.0);
  EXPECT_EQ(tmi().TUM_F->Xmax(3), 0.0);
  IView& a = tmi().TUM_F->Basc;
  IView& b = tmi().TUM_F->Rowt;
  allocate_int(tmi(), tum::Basc, 2);
  allocate_int(tmi(), tum::Rowt, 2);
  ident_int(tmi(), a);
  cp_int(tmi(), a, b);
  EXPECT_EQ(b(2), 2);
  EXPECT_TRUE(no_syserr());
}

// ---- statistics report

TEST_F(MemoryTest, MemstatReportsCountsAndCatchesImbalance) {
  allocate_int(tmi(), tum::Basc, 3);
  allocate_lint(tmi(), tpi::Fill, 2);
  // Three integers take 12 bytes and two 8-byte integers 16, so the three sums are 28.
  memstat(tmi());
  EXPECT_TRUE(has_run(
      lines(), {"", "Totals for allocated vectors and elements:", "",
                "NumVec_Int  =   1 NumEle_Int  =           3",
                "NumVec_LInt  =   1 NumEle_LInt  =           2",
                "NumVec_Real =   0 NumEle_Real =           0",
                "NumVec_Log  =   0 NumEle_Log  =           0",
                "Current memory use=           28 Maximum memory use=        "
                "   28 Total Memory Allocated=           28 (All in "
                "bytes)."}));
  EXPECT_TRUE(no_syserr());
  // The byte count no longer agrees with the counts of elements, which is the imbalance the report
  // looks for.
  tmi().CurBytes += 4;
  memstat(tmi());
  EXPECT_TRUE(has_line(" Fatal Error: Memory imbalance from MemStat."));
  EXPECT_TRUE(syserr(9998));
  // The change is undone so that the counters agree again when the fixture releases the record.
  tmi().CurBytes -= 4;
}

// ---- per-thread arrays of the root record

TEST_F(MemoryTest, ThreadArraysAreManagedIntegerArrays) {
  // Five arrays of 4 elements each are counted as ordinary integer arrays, which gives 20
  // elements.
  ASSERT_TRUE(thread_arrays_allocate(tmi(), 4));
  EXPECT_EQ(tmi().NumVec_Int, 5);
  EXPECT_EQ(tmi().NumEle_Int, 20);
  // The root record holds bare addresses for these arrays, and the view adds the length. It is a
  // copy and must not be used after the arrays are freed.
  const IView start = thread_array_view(tmi(), tmi().Th_Start);
  const IView end = thread_array_view(tmi(), tmi().Th_End);
  EXPECT_EQ(start(1), 1);
  for (int t = 2; t <= 4; ++t) EXPECT_EQ(start(t), 0);
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(end(t), 0);
  thread_arrays_deallocate(tmi());
  EXPECT_EQ(tmi().Th_Start, nullptr);
  EXPECT_EQ(tmi().Th_Work5, nullptr);
  EXPECT_TRUE(memory_all_free(tmi()));
}

TEST_F(MemoryTest, ThreadArrayFailureFreesWhatItGotAndReportsNothing) {
  // The third request is refused, so two arrays have been obtained by then and have to be released
  // again.
  tmi().FailAllocAt = tmi().AllocRequests + 3;
  EXPECT_FALSE(thread_arrays_allocate(tmi(), 8));
  // The failure is handled inside the call: the switch and the mode are back at their normal
  // values, and the return value is the sole sign of it. The caller can go on without these
  // arrays.
  EXPECT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(tmi().MemoryMode, 1);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tmi().Th_Start, nullptr);
  EXPECT_EQ(tmi().Th_End, nullptr);
  EXPECT_TRUE(memory_all_free(tmi()));
  EXPECT_TRUE(lines().empty());
}

TEST_F(MemoryTest, TestRvecFindsANonZeroInALaterPart) {
  allocate_rvec(tmi(), tum::Xmin, 3, 2);
  test_rvec(tmi(), xmin(), "Caller");
  EXPECT_TRUE(has_line(
      "Testing TUM%Xmin from Caller with length=         3 NumThread= 2 and "
      "Offset=         8"));
  // Part 1 was not written and may hold anything; the call stays quiet because the later part is
  // still zero.
  EXPECT_TRUE(no_syserr());
  // Part 2 covers elements 9 to 11, so this is its second element. A NaN is unequal to zero and
  // counts as a value left behind.
  xmin_v()(10) = std::nan("");
  test_rvec(tmi(), xmin(), "Caller");
  EXPECT_TRUE(syserr(42200));
}

}  // namespace
}  // namespace talvex
