// The control vector through the exported routines: defaults, range tests,
// guards, the sticky range-error word and the option-file name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "talvex.h"

namespace {

// Checks the control vector as a plain array of 174 ints, by calling the exported routines and
// then reading the raw words they should have changed. Words are numbered from 1; reals and
// addresses take two of them, and the first and last hold the guard value 174. Setters return 0
// when they store, 2 when the value is out of range and 1 when a guard is broken. A refusal also
// sets word 19, which later accepted calls do not clear, so tests that need a clean state start
// from a new Vector or call TVIDEF_Ini again.
constexpr int kSize = 174;

// A control vector owned by the test rather than by TVI_Create, set to its defaults on
// construction. The accessors take the 1-based word number, so word(19) is w[18].
struct Vector {
  int w[kSize];
  Vector() { TVIDEF_Ini(w); }
  int& word(int k) { return w[k - 1]; }
  // Reads the double in words k and k+1, for example w[59] and w[60] for word 60. The copy through
  // memcpy is needed because an int array need not be aligned for a double and may not be read as
  // one.
  double real(int k) const {
    double v;
    std::memcpy(&v, &w[k - 1], 8);
    return v;
  }
  // Reads a pointer stored from word k on, assuming 8-byte addresses, so consecutive addresses lie
  // two words apart.
  void* addr(int k) const {
    void* v;
    std::memcpy(&v, &w[k - 1], 8);
    return v;
  }
  // The name fills words 110 to 173, 64 words of four characters, and ends just before the guard
  // in word 174. It is padded with blanks and has no terminator, hence the explicit length of 256.
  std::string optfile() const {
    std::string s(reinterpret_cast<const char*>(&w[109]), 256);
    return s;
  }
};

TEST(ControlVector, SizeIs174) { EXPECT_EQ(TVIDEF_Size(), 174); }

// The vector is overwritten after its constructor has run, so a default that TVIDEF_Ini failed to
// write would show up as garbage. It also shows that TVIDEF_Ini works without intact guards,
// unlike the setters.
TEST(ControlVector, IniWritesEveryDefault) {
  Vector v;
  std::memset(v.w, 0x5A, sizeof v.w);  // garbage, guards included
  EXPECT_EQ(TVIDEF_Ini(v.w), 0);
  struct {
    int word, value;
  } ints[] = {{1, 174}, {2, -1}, {3, -1},   {4, -1},  {5, -1},  {6, -1},
              {7, 0},   {8, 0},  {9, -1},   {10, -1}, {11, -1}, {12, 1000000},
              {13, 0},  {14, 0}, {15, 0},   {16, 0},  {17, 0},  {18, -1},
              {19, 0},  {20, 0}, {22, 0},   {24, 0},  {26, 0},  {28, 0},
              {29, 0},  {30, 0}, {32, 0},   {33, 0},  {35, 4},  {36, 0},
              {37, 0},  {38, 0}, {174, 174}};
  for (auto c : ints) EXPECT_EQ(v.word(c.word), c.value) << "word " << c.word;
  EXPECT_EQ(v.real(60), 1.0e6);
  for (int k : {62, 64, 66, 68}) EXPECT_EQ(v.real(k), 0.0) << "word " << k;
  // Twenty addresses: the 19 callbacks in words 70 to 106 and the user memory in word 108.
  for (int k = 70; k <= 108; k += 2)
    EXPECT_EQ(v.addr(k), nullptr) << "word " << k;
  EXPECT_EQ(v.optfile(), std::string(256, ' '));
  EXPECT_EQ(TVIGET_MaxHeapUsed(v.w), 0.0);
}

// cv[9] and cv[10] are words 10 and 11, the index base and the calling convention. TVIDEF_Ini
// alone leaves both at -1, while TVI_Create and TVIDEF_IniFort each settle them.
TEST(ControlVector, CreateGivesBaseZeroAndC_IniFortGivesOneAndOne) {
  int* cv = nullptr;
  ASSERT_EQ(TVI_Create(&cv), 0);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv[9], 0);
  EXPECT_EQ(cv[10], 0);
  EXPECT_EQ(TVI_Free(&cv), 0);
  EXPECT_EQ(cv, nullptr);

  Vector v;
  EXPECT_EQ(v.word(10), -1);
  EXPECT_EQ(v.word(11), -1);
  EXPECT_EQ(TVIDEF_IniFort(v.w), 0);
  EXPECT_EQ(v.word(10), 1);
  EXPECT_EQ(v.word(11), 1);
  EXPECT_EQ(TVI_Finalize(), 0);
}

// One call of an integer setter: the word it writes, numbered from 1, the value passed and the
// return code expected.
struct IntSetterCase {
  const char* name;
  int (*set)(int*, int);
  int word;
  int value;
  int expected;  // 0 stored, 2 refused
};

class IntSetter : public ::testing::TestWithParam<IntSetterCase> {};

// A refusal must leave the old value in place as well as set the error word. For OptDir2, the
// value 2 returns 2, word 7 keeps its default 0 and TVIGET_RangeErrors gives 1. Each case has its
// own Vector, so an earlier refusal cannot leak into it.
TEST_P(IntSetter, StoresAcceptedValueOrRefusesAndMarksWord19) {
  const IntSetterCase& c = GetParam();
  Vector v;
  const int before = v.word(c.word);
  EXPECT_EQ(c.set(v.w, c.value), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(v.word(c.word), c.value);
    EXPECT_EQ(TVIGET_RangeErrors(v.w), 0);
  } else {
    EXPECT_EQ(v.word(c.word), before);
    EXPECT_EQ(TVIGET_RangeErrors(v.w), 1);
  }
}

// Used to show that TVIDEF_NumCon sets no upper limit of its own below the largest int.
const int kMax = std::numeric_limits<int>::max();

// Many values sit right at the edge of a range: OptDir takes -1 but not 2 or -2, and MaxSup takes
// -1 but not -2. The names become part of the test names, where GoogleTest allows only letters,
// digits and underscores and no duplicates, hence Minus1 instead of -1.
INSTANTIATE_TEST_SUITE_P(
    Table, IntSetter,
    ::testing::Values(IntSetterCase{"NumVarZero", TVIDEF_NumVar, 2, 0, 0},
                      IntSetterCase{"NumVarNeg", TVIDEF_NumVar, 2, -1, 2},
                      IntSetterCase{"NumConMax", TVIDEF_NumCon, 3, kMax, 0},
                      IntSetterCase{"NumNzNeg", TVIDEF_NumNz, 4, -5, 2},
                      IntSetterCase{"NumNlNz", TVIDEF_NumNlNz, 5, 7, 0},
                      IntSetterCase{"NumHessNeg", TVIDEF_NumHess, 6, -1, 2},
                      IntSetterCase{"OptDirMinus1", TVIDEF_OptDir, 7, -1, 0},
                      IntSetterCase{"OptDir2", TVIDEF_OptDir, 7, 2, 2},
                      IntSetterCase{"OptDirMinus2", TVIDEF_OptDir, 7, -2, 2},
                      IntSetterCase{"Base1", TVIDEF_Base, 10, 1, 0},
                      IntSetterCase{"Base2", TVIDEF_Base, 10, 2, 2},
                      IntSetterCase{"ItLim", TVIDEF_ItLim, 12, 0, 0},
                      IntSetterCase{"ErrLimNeg", TVIDEF_ErrLim, 13, -1, 2},
                      IntSetterCase{"IniStat2", TVIDEF_IniStat, 14, 2, 0},
                      IntSetterCase{"IniStat3", TVIDEF_IniStat, 14, 3, 2},
                      IntSetterCase{"FVincLin", TVIDEF_FVincLin, 15, 1, 0},
                      IntSetterCase{"FVforAll2", TVIDEF_FVforAll, 16, 2, 2},
                      IntSetterCase{"DebugFVMinus1", TVIDEF_DebugFV, 17, -1, 0},
                      IntSetterCase{"DebugFVMinus2", TVIDEF_DebugFV, 17, -2, 2},
                      IntSetterCase{"MaxSupMinus1", TVIDEF_MaxSup, 18, -1, 0},
                      IntSetterCase{"MaxSupMinus2", TVIDEF_MaxSup, 18, -2, 2},
                      IntSetterCase{"SquareMinus1", TVIDEF_Square, 20, -1, 2},
                      IntSetterCase{"Square1", TVIDEF_Square, 20, 1, 0},
                      IntSetterCase{"EmptyRow", TVIDEF_EmptyRow, 22, 1, 0},
                      IntSetterCase{"EmptyCol2", TVIDEF_EmptyCol, 24, 2, 2},
                      IntSetterCase{"Debug2D", TVIDEF_Debug2D, 26, -1, 0},
                      IntSetterCase{"OptOrder", TVIDEF_OptOrder, 28, 1, 0},
                      IntSetterCase{"DisCont", TVIDEF_DisCont, 29, 1, 0},
                      IntSetterCase{"StdOutMinus1", TVIDEF_StdOut, 30, -1, 2},
                      IntSetterCase{"ClearM", TVIDEF_ClearM, 33, 1, 0},
                      IntSetterCase{"ThreadS0", TVIDEF_ThreadS, 35, 0, 0},
                      IntSetterCase{"ThreadFNeg", TVIDEF_ThreadF, 36, -1, 2},
                      IntSetterCase{"Thread2D", TVIDEF_Thread2D, 37, 3, 0},
                      IntSetterCase{"ThreadC", TVIDEF_ThreadC, 38, 16, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted set is what a refusal on value < 0.0 would leave: NaN and -0.0 both compare false
// and are stored, while -1.0e-300 is refused however small it is.
TEST(ControlVector, RealSettersAcceptNaNZerosAndInfinityRefuseNegatives) {
  struct Case {
    double value;
    int expected;
  };
  const Case cases[] = {{std::nan(""), 0},
                        {0.0, 0},
                        {-0.0, 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {2.5, 0},
                        {-1.0e-300, 2},
                        {-std::numeric_limits<double>::infinity(), 2}};
  int (*setters[])(int*, double) = {TVIDEF_ResLim, TVIDEF_HessFac,
                                    TVIDEF_ZeroNoise, TVIDEF_MaxHeap};
  // Runs parallel to setters: entry s is the first word of the real that setters[s] writes.
  const int words[] = {60, 62, 64, 66};
  for (int s = 0; s < 4; ++s) {
    for (const Case& c : cases) {
      // A new vector for each value, since word 19 would otherwise stay 1 after the first refused
      // one.
      Vector v;
      const double before = v.real(words[s]);
      EXPECT_EQ(setters[s](v.w, c.value), c.expected);
      const double now = v.real(words[s]);
      if (c.expected == 0) {
        // NaN compares unequal even to itself, so it needs its own test.
        if (std::isnan(c.value)) {
          EXPECT_TRUE(std::isnan(now));
        } else {
          EXPECT_EQ(now, c.value);
          // 0.0 == -0.0 holds, so only the sign bit shows that -0.0 was stored unchanged.
          EXPECT_EQ(std::signbit(now), std::signbit(c.value));
        }
        EXPECT_EQ(v.word(19), 0);
      } else {
        EXPECT_EQ(now, before);
        EXPECT_EQ(v.word(19), 1);
      }
    }
  }
}

// Word 8 holds the kind, 1 for a variable and -1 for a row, and word 9 its index. The later setter
// replaces both, so there is one objective at a time. The refused index -1 must change neither
// word, or the kind and the index could come from different calls.
TEST(ControlVector, ObjectiveSettersStoreKindAndIndexTogether) {
  Vector v;
  EXPECT_EQ(TVIDEF_ObjVar(v.w, 0), 0);
  EXPECT_EQ(v.word(8), 1);
  EXPECT_EQ(v.word(9), 0);
  EXPECT_EQ(TVIDEF_ObjCon(v.w, 5), 0);
  EXPECT_EQ(v.word(8), -1);
  EXPECT_EQ(v.word(9), 5);
  EXPECT_EQ(TVIDEF_ObjCon(v.w, -1), 2);
  EXPECT_EQ(v.word(8), -1);
  EXPECT_EQ(v.word(9), 5);
  EXPECT_EQ(v.word(19), 1);
}

TEST(ControlVector, ConventionSettersAndCallbackAddresses) {
  Vector v;
  EXPECT_EQ(TVIDEF_Fortran(v.w), 0);
  EXPECT_EQ(v.word(11), 1);
  EXPECT_EQ(TVIDEF_C(v.w), 0);
  EXPECT_EQ(v.word(11), 0);

  using Setter = int (*)(int*, TVI_Routine);
  // The order is that of the words: entry c belongs to word 70 + 2c, from 70 for TVIDEF_ReadMatrix
  // to 106 for TVIDEF_2DLagrVal. The array lower must keep the same order, as one index serves
  // both.
  const Setter upper[] = {
      TVIDEF_ReadMatrix, TVIDEF_FDEvalIni, TVIDEF_FDEval,   TVIDEF_FDEvalEnd,
      TVIDEF_Status,     TVIDEF_Solution,  TVIDEF_Message,  TVIDEF_Progress,
      TVIDEF_Option,     TVIDEF_ErrMsg,    TVIDEF_TriOrd,   TVIDEF_FDInterval,
      TVIDEF_2DDirIni,   TVIDEF_2DDir,     TVIDEF_2DDirEnd, TVIDEF_2DDirLagr,
      TVIDEF_2DLagrSize, TVIDEF_2DLagrStr, TVIDEF_2DLagrVal};
  const Setter lower[] = {
      tvidef_readmatrix_, tvidef_fdevalini_,  tvidef_fdeval_,
      tvidef_fdevalend_,  tvidef_status_,     tvidef_solution_,
      tvidef_message_,    tvidef_progress_,   tvidef_option_,
      tvidef_errmsg_,     tvidef_triord_,     tvidef_fdinterval_,
      tvidef_2ddirini_,   tvidef_2ddir_,      tvidef_2ddirend_,
      tvidef_2ddirlagr_,  tvidef_2dlagrsize_, tvidef_2dlagrstr_,
      tvidef_2dlagrval_};
  // Only the address matters here; the routine is never called through this pointer, whose type
  // differs from that of TVIDEF_Size.
  auto routine = reinterpret_cast<TVI_Routine>(&TVIDEF_Size);
  for (int c = 0; c < 19; ++c) {
    const int k = 70 + 2 * c;
    EXPECT_EQ(upper[c](v.w, routine), 0);
    EXPECT_EQ(v.addr(k), reinterpret_cast<void*>(routine)) << "callback " << c;
    // Null is accepted and removes the callback. It also empties the word, so that the check after
    // the lower-case twin sees that twin's own store.
    EXPECT_EQ(upper[c](v.w, nullptr), 0);
    EXPECT_EQ(v.addr(k), nullptr);
    EXPECT_EQ(lower[c](v.w, routine), 0);
    EXPECT_EQ(v.addr(k), reinterpret_cast<void*>(routine)) << "twin " << c;
  }
  int memory = 0;
  EXPECT_EQ(TVIDEF_UsrMem(v.w, &memory), 0);
  EXPECT_EQ(v.addr(108), &memory);
  EXPECT_EQ(tvidef_usrmem_(v.w, nullptr), 0);
  EXPECT_EQ(v.addr(108), nullptr);
  EXPECT_EQ(v.word(19), 0);
}

// Correcting a refused value does not clear the error: the direction 1 is stored in word 7, yet
// word 19 stays set and TVI_Solve returns 2. Only the new TVIDEF_Ini makes the vector usable
// again.
TEST(ControlVector, RangeErrorIsStickyUntilIni) {
  Vector v;
  EXPECT_EQ(TVIDEF_OptDir(v.w, 2), 2);
  EXPECT_EQ(TVIDEF_OptDir(v.w, 1), 0);
  EXPECT_EQ(v.word(7), 1);
  EXPECT_EQ(TVIGET_RangeErrors(v.w), 1);
  EXPECT_EQ(TVI_Solve(v.w), 2);
  EXPECT_EQ(v.word(32), 0);  // no solve ran
  TVIDEF_Ini(v.w);
  EXPECT_EQ(TVIGET_RangeErrors(v.w), 0);
}

// Breaks the first guard, then the last, so that a routine testing just one of them fails.
// TVIDEF_OptDir with 5 must return 1 and not 2, which shows that the guards are tested before the
// range.
TEST(ControlVector, BrokenGuardGivesEveryRoutineItsGuardResult) {
  for (int guard : {1, 174}) {
    Vector v;
    v.word(guard) = 0;
    // Taken after the guard is broken, so the memcmp below proves that no call wrote to the
    // vector, not even the error mark in word 19.
    int snapshot[kSize];
    std::memcpy(snapshot, v.w, sizeof snapshot);
    EXPECT_EQ(TVIDEF_NumVar(v.w, 3), 1);
    EXPECT_EQ(TVIDEF_OptDir(v.w, 5), 1);
    EXPECT_EQ(TVIDEF_ResLim(v.w, 1.0), 1);
    EXPECT_EQ(TVIDEF_ObjCon(v.w, 1), 1);
    EXPECT_EQ(TVIDEF_C(v.w), 1);
    EXPECT_EQ(TVIDEF_Message(v.w, nullptr), 1);
    EXPECT_EQ(TVIDEF_UsrMem(v.w, v.w), 1);
    EXPECT_EQ(TVIDEF_Optfile(v.w, "x.opt"), 1);
    EXPECT_EQ(tvidef_optfile_(v.w, "x.opt", 5), 1);
    // The getters have no separate error code, so each reports through its result: 1 although word
    // 19 holds 0, a heap size of 1.0 and a thread count of -1.
    EXPECT_EQ(TVIGET_RangeErrors(v.w), 1);
    EXPECT_EQ(TVIGET_MaxHeapUsed(v.w), 1.0);
    EXPECT_EQ(TVIGET_MaxThreads(v.w), -1);
    EXPECT_EQ(TVI_Solve(v.w), 1);
    EXPECT_EQ(std::memcmp(snapshot, v.w, sizeof snapshot), 0)
        << "guard " << guard;
    EXPECT_EQ(TVIDEF_Ini(v.w), 0);  // repairs the vector
    EXPECT_EQ(TVIDEF_NumVar(v.w, 3), 0);
  }
}

// A null control vector is a broken one: every routine that takes one
// returns its guard result (TVIDEF_Ini and TVIDEF_IniFort 1) and nothing
// is read or written.
TEST(ControlVector, NullVectorGivesEveryRoutineItsGuardResult) {
  EXPECT_EQ(TVIDEF_Ini(nullptr), 1);
  EXPECT_EQ(TVIDEF_IniFort(nullptr), 1);
  EXPECT_EQ(TVIDEF_NumVar(nullptr, 3), 1);
  EXPECT_EQ(TVIDEF_ResLim(nullptr, 1.0), 1);
  EXPECT_EQ(TVIDEF_ObjVar(nullptr, 1), 1);
  EXPECT_EQ(TVIDEF_Fortran(nullptr), 1);
  EXPECT_EQ(TVIDEF_FDEval(nullptr, nullptr), 1);
  EXPECT_EQ(tvidef_fdeval_(nullptr, nullptr), 1);
  EXPECT_EQ(TVIDEF_UsrMem(nullptr, nullptr), 1);
  EXPECT_EQ(tvidef_usrmem_(nullptr, nullptr), 1);
  EXPECT_EQ(TVIDEF_Optfile(nullptr, "x.opt"), 1);
  EXPECT_EQ(tvidef_optfile_(nullptr, "x.opt", 5), 1);
  EXPECT_EQ(TVIGET_RangeErrors(nullptr), 1);
  EXPECT_EQ(TVIGET_MaxHeapUsed(nullptr), 1.0);
  EXPECT_EQ(TVIGET_MaxThreads(nullptr), -1);
  EXPECT_EQ(TVI_Solve(nullptr), 1);
  // TVI_Create has nowhere to put the new vector and fails, whereas TVI_Free has nothing to
  // release and reports success.
  EXPECT_EQ(TVI_Create(nullptr), 1);
  EXPECT_EQ(TVI_Free(nullptr), 0);
}

// Trailing blanks do not count, shorter names are padded to 256 and longer ones are cut without an
// error. In n300 the character changes from b to c at position 256, so the stored text shows
// exactly where the cut falls.
TEST(ControlVector, OptionFileNamePackingKeepsAtMost256Characters) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const std::string n256(256, 'a'),
      n300 = std::string(256, 'b') + std::string(44, 'c');
  const Case cases[] = {
      {"talvex.opt", "talvex.opt" + std::string(246, ' ')},
      {n256, n256},
      {n300, std::string(256, 'b')},
      {"   ", std::string(256, ' ')},
      {"dir/x.opt   ", "dir/x.opt" + std::string(247, ' ')},
  };
  for (const Case& c : cases) {
    Vector v;
    EXPECT_EQ(TVIDEF_Optfile(v.w, c.name.c_str()), 0);
    EXPECT_EQ(v.optfile(), c.stored) << c.name.size();
  }
  Vector v;
  // Stores a name first, so that the blanks seen after the null call must come from that call.
  TVIDEF_Optfile(v.w, "something");
  EXPECT_EQ(TVIDEF_Optfile(v.w, nullptr), 0);
  EXPECT_EQ(v.optfile(), std::string(256, ' '));
  // The twin takes an explicit length and no terminator.
  EXPECT_EQ(tvidef_optfile_(v.w, "abcdef", 3), 0);
  EXPECT_EQ(v.optfile(), "abc" + std::string(253, ' '));
  EXPECT_EQ(tvidef_optfile_(v.w, n300.c_str(), 300), 0);
  EXPECT_EQ(v.optfile(), std::string(256, 'b'));
  // Four characters a word, the first in the lowest byte.
  TVIDEF_Optfile(v.w, "ABCD");
  // The codes of A to D are 65 to 68, so the word is 65 + 66 * 256 + 67 * 65536 + 68 * 16777216 =
  // 1145258561.
  EXPECT_EQ(v.word(110), 1145258561);
}

// The thread count is asked for twice: outside a parallel region, where it is at least 1, and
// inside one, where a host that is already running in parallel is told 1.
TEST(ControlVector, GettersVersionAndThreads) {
  int major = 0, minor = 0, patch = 0;
  EXPECT_EQ(TVIGET_Version(&major, &minor, &patch), 0);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 39);
  EXPECT_EQ(patch, 3);
  Vector v;
  EXPECT_GE(TVIGET_MaxThreads(v.w), 1);
  int inside = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    // Only the master thread makes the call and writes the shared variable, so there is no race;
    // it is read after the region has ended.
    inside = TVIGET_MaxThreads(v.w);
  }
  EXPECT_EQ(inside, 1);
}

}  // namespace
