// The exported control-vector routines: lifecycle, setters, getters, solve.
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interface/cntvec.h"
#include "talvex.h"
#include "tveai/tveai.h"
#include "utilities/tmi.h"

namespace talvex {

void storereal(int32_t* cv, int k, double value) {
  // Copied bytewise because word k need not be 8-byte aligned: word 60 starts 236 bytes into the
  // vector.
  std::memcpy(&cv[k - 1], &value, 8);
}
double unpackreal(const int32_t* cv, int k) {
  double v;
  std::memcpy(&v, &cv[k - 1], 8);
  return v;
}
void storeaddr(int32_t* cv, int k, const void* value) {
  static_assert(sizeof(void*) == 8, "addresses take two words");
  std::memcpy(&cv[k - 1], &value, 8);
}
void* unpackaddr(const int32_t* cv, int k) {
  void* v;
  std::memcpy(&v, &cv[k - 1], 8);
  return v;
}
void storelint(int32_t* cv, int k, int64_t value) {
  std::memcpy(&cv[k - 1], &value, 8);
}
int64_t unpacklint(const int32_t* cv, int k) {
  int64_t v;
  std::memcpy(&v, &cv[k - 1], 8);
  return v;
}

void unpack_optfile(const int32_t* cv, char name[kOptFileChars]) {
  // This covers 64 words, 110 to 173, and stops short of the end guard. The 256 characters get no
  // terminating zero.
  for (int w = 0; w < kOptFileChars / 4; ++w)
    unpackchar(cv[kWordOptFile - 1 + w], &name[4 * w]);
}

namespace {

constexpr int kOk = 0, kBrokenGuard = 1, kRefused = 2;

int32_t& word(int* cv, int k) { return cv[k - 1]; }

// A null vector counts as one with broken guards.
bool guards_ok(const int* cv) {
  // Both guards hold the vector's own length, 174. The null test must stand first, since the
  // others read through cv.
  return cv != nullptr && cv[kWordGuardFirst - 1] == kCntvecSize &&
         cv[kWordGuardLast - 1] == kCntvecSize;
}

// Store value in word k when lo <= value <= hi; otherwise refuse it.
int set_int(int* cv, int k, int value, int lo, int hi) {
  if (!guards_ok(cv)) return kBrokenGuard;
  if (value < lo || value > hi) {
    // The flag is sticky: a later valid value does not clear it, only TVIDEF_Ini does, and until
    // then TVI_Solve refuses to run. The refused word keeps its earlier value.
    word(cv, kWordRangeErrors) = 1;
    return kRefused;
  }
  word(cv, k) = value;
  return kOk;
}

constexpr int kNoMax = 2147483647;

int set_real(int* cv, int k, double value) {
  if (!guards_ok(cv)) return kBrokenGuard;
  // Only a lower bound is tested, so positive infinity is stored as well.
  if (value < 0.0) {  // NaN compares false and is stored
    word(cv, kWordRangeErrors) = 1;
    return kRefused;
  }
  storereal(cv, k, value);
  return kOk;
}

int set_callback(int* cv, Callback which, TVI_Routine routine) {
  if (!guards_ok(cv)) return kBrokenGuard;
  // Each address takes two words, so an enumerator of value 3 lands in words 76 and 77. Values
  // must stay below 19, because 70 + 2 * 19 is the word of the user memory pointer.
  storeaddr(cv, kWordFirstCallback + 2 * static_cast<int>(which),
            reinterpret_cast<const void*>(routine));
  return kOk;
}

// The index is checked before either word is written, so a refusal leaves the previous objective
// whole. It is stored as passed, without adjusting for the base or comparing it with the model
// size, which may not be set yet.
int set_objective(int* cv, int kind, int index) {
  if (!guards_ok(cv)) return kBrokenGuard;
  if (index < 0) {
    word(cv, kWordRangeErrors) = 1;
    return kRefused;
  }
  word(cv, kWordObjKind) = kind;
  word(cv, kWordObjIndex) = index;
  return kOk;
}

}  // namespace
}  // namespace talvex

using namespace talvex;

extern "C" {

int TVIDEF_Size(void) { return kCntvecSize; }

int TVI_Create(int** cntvec) {
  if (cntvec == nullptr) return 1;
  *cntvec = static_cast<int*>(std::malloc(sizeof(int) * kCntvecSize));
  if (*cntvec == nullptr) return 1;
  // TVIDEF_Ini must run first: the two setters after it refuse a vector without guards, and malloc
  // leaves the words undefined. The result is a vector with base 0 and the C calling convention.
  if (TVIDEF_Ini(*cntvec) != 0 || TVIDEF_Base(*cntvec, 0) != 0 ||
      TVIDEF_C(*cntvec) != 0) {
    // On failure the caller gets a null pointer back and has nothing to free.
    std::free(*cntvec);
    *cntvec = nullptr;
    return 1;
  }
  return 0;
}

int TVI_Free(int** cntvec) {
  if (cntvec == nullptr) return 0;
  // free accepts null, and the pointer is cleared afterwards, so a second call on the same
  // variable does nothing.
  std::free(*cntvec);
  *cntvec = nullptr;
  return 0;
}

int TVI_Finalize(void) { return 0; }

int TVIDEF_Ini(int* cv) {
  // Only null can be tested here, as the guards of a new vector are not written yet. Calling this
  // on a vector in use discards all its settings.
  if (cv == nullptr) return kBrokenGuard;
  // Words not stored below keep zero, among them the range-error flag and the return code.
  std::memset(cv, 0, sizeof(int) * kCntvecSize);
  word(cv, kWordGuardFirst) = kCntvecSize;
  word(cv, kWordGuardLast) = kCntvecSize;
  // The setters for the sizes, the objective index, the base and the calling convention refuse -1,
  // so finding it there means the value was never set.
  word(cv, kWordNumVar) = -1;
  word(cv, kWordNumCon) = -1;
  word(cv, kWordNumNz) = -1;
  word(cv, kWordNumNlNz) = -1;
  word(cv, kWordNumHess) = -1;
  word(cv, kWordObjIndex) = -1;
  word(cv, kWordBase) = -1;
  word(cv, kWordCallConv) = -1;
  word(cv, kWordItLim) = 1000000;
  word(cv, kWordMaxSup) = -1;
  word(cv, kWordThreadS) = 4;
  storereal(cv, kWordResLim, 1.0e6);
  storereal(cv, kWordHessFac, 0.0);
  storereal(cv, kWordZeroNoise, 0.0);
  storereal(cv, kWordMaxHeap, 0.0);
  storereal(cv, kWordMaxHeapUsed, 0.0);
  // Steps over two-word addresses from word 70 to 108, so the user memory pointer is cleared along
  // with the callbacks.
  for (int k = kWordFirstCallback; k <= kWordUsrMem; k += 2)
    storeaddr(cv, k, nullptr);
  const char blanks[4] = {' ', ' ', ' ', ' '};
  // The strict comparison keeps the blanks out of word 174, the end guard written above.
  for (int k = kWordOptFile; k < kWordGuardLast; ++k)
    word(cv, k) = packchar(blanks);
  return 0;
}

int TVIDEF_IniFort(int* cv) {
  if (TVIDEF_Ini(cv) != kOk) return kBrokenGuard;
  // Written directly, since the guards were set just before and both values are in range.
  word(cv, kWordBase) = 1;
  word(cv, kWordCallConv) = 1;
  return 0;
}

int TVIDEF_NumVar(int* cv, int v) {
  return set_int(cv, kWordNumVar, v, 0, kNoMax);
}
int TVIDEF_NumCon(int* cv, int v) {
  return set_int(cv, kWordNumCon, v, 0, kNoMax);
}
int TVIDEF_NumNz(int* cv, int v) {
  return set_int(cv, kWordNumNz, v, 0, kNoMax);
}
int TVIDEF_NumNlNz(int* cv, int v) {
  return set_int(cv, kWordNumNlNz, v, 0, kNoMax);
}
int TVIDEF_NumHess(int* cv, int v) {
  return set_int(cv, kWordNumHess, v, 0, kNoMax);
}
int TVIDEF_OptDir(int* cv, int v) { return set_int(cv, kWordOptDir, v, -1, 1); }
// Constraint and variable objectives share the same two words, told apart by the sign of the kind,
// so the last of these calls wins.
int TVIDEF_ObjCon(int* cv, int row) { return set_objective(cv, -1, row); }
int TVIDEF_ObjVar(int* cv, int var) { return set_objective(cv, +1, var); }
int TVIDEF_Base(int* cv, int v) { return set_int(cv, kWordBase, v, 0, 1); }
// The range is the single value stored, so only broken guards can make this fail.
int TVIDEF_C(int* cv) { return set_int(cv, kWordCallConv, 0, 0, 0); }
int TVIDEF_Fortran(int* cv) { return set_int(cv, kWordCallConv, 1, 1, 1); }
int TVIDEF_ItLim(int* cv, int v) {
  return set_int(cv, kWordItLim, v, 0, kNoMax);
}
int TVIDEF_ErrLim(int* cv, int v) {
  return set_int(cv, kWordErrLim, v, 0, kNoMax);
}
int TVIDEF_IniStat(int* cv, int v) {
  return set_int(cv, kWordIniStat, v, 0, 2);
}
int TVIDEF_FVincLin(int* cv, int v) {
  return set_int(cv, kWordFVincLin, v, 0, 1);
}
int TVIDEF_FVforAll(int* cv, int v) {
  return set_int(cv, kWordFVforAll, v, 0, 1);
}
int TVIDEF_DebugFV(int* cv, int v) {
  return set_int(cv, kWordDebugFV, v, -1, kNoMax);
}
int TVIDEF_MaxSup(int* cv, int v) {
  return set_int(cv, kWordMaxSup, v, -1, kNoMax);
}
int TVIDEF_Square(int* cv, int v) { return set_int(cv, kWordSquare, v, 0, 1); }
int TVIDEF_EmptyRow(int* cv, int v) {
  return set_int(cv, kWordEmptyRow, v, 0, 1);
}
int TVIDEF_EmptyCol(int* cv, int v) {
  return set_int(cv, kWordEmptyCol, v, 0, 1);
}
int TVIDEF_Debug2D(int* cv, int v) {
  return set_int(cv, kWordDebug2D, v, -1, kNoMax);
}
int TVIDEF_OptOrder(int* cv, int v) {
  return set_int(cv, kWordOptOrder, v, 0, 1);
}
int TVIDEF_DisCont(int* cv, int v) {
  return set_int(cv, kWordDisCont, v, 0, 1);
}
int TVIDEF_StdOut(int* cv, int v) { return set_int(cv, kWordStdOut, v, 0, 1); }
int TVIDEF_ClearM(int* cv, int v) { return set_int(cv, kWordClearM, v, 0, 1); }
int TVIDEF_ThreadS(int* cv, int v) {
  return set_int(cv, kWordThreadS, v, 0, kNoMax);
}
int TVIDEF_ThreadF(int* cv, int v) {
  return set_int(cv, kWordThreadF, v, 0, kNoMax);
}
int TVIDEF_Thread2D(int* cv, int v) {
  return set_int(cv, kWordThread2D, v, 0, kNoMax);
}
int TVIDEF_ThreadC(int* cv, int v) {
  return set_int(cv, kWordThreadC, v, 0, kNoMax);
}

int TVIDEF_ResLim(int* cv, double v) { return set_real(cv, kWordResLim, v); }
int TVIDEF_HessFac(int* cv, double v) { return set_real(cv, kWordHessFac, v); }
int TVIDEF_ZeroNoise(int* cv, double v) {
  return set_real(cv, kWordZeroNoise, v);
}
int TVIDEF_MaxHeap(int* cv, double v) { return set_real(cv, kWordMaxHeap, v); }

// Each use defines two exported names for one setter, the second in lower case with the trailing
// underscore common among Fortran compilers: TVIDEF_FDEval and tvidef_fdeval_. Passing null stores
// the same value as TVIDEF_Ini, which unsets the callback.
#define TV_CALLBACK_SETTERS(Upper, lower, which)  \
  int TVIDEF_##Upper(int* cv, TVI_Routine r) {    \
    return set_callback(cv, which, r);            \
  }                                               \
  int tvidef_##lower##_(int* cv, TVI_Routine r) { \
    return set_callback(cv, which, r);            \
  }
TV_CALLBACK_SETTERS(ReadMatrix, readmatrix, kReadMatrix)
TV_CALLBACK_SETTERS(FDEvalIni, fdevalini, kFDEvalIni)
TV_CALLBACK_SETTERS(FDEval, fdeval, kFDEval)
TV_CALLBACK_SETTERS(FDEvalEnd, fdevalend, kFDEvalEnd)
TV_CALLBACK_SETTERS(Status, status, kStatus)
TV_CALLBACK_SETTERS(Solution, solution, kSolution)
TV_CALLBACK_SETTERS(Message, message, kMessage)
TV_CALLBACK_SETTERS(Progress, progress, kProgress)
TV_CALLBACK_SETTERS(Option, option, kOption)
TV_CALLBACK_SETTERS(ErrMsg, errmsg, kErrMsg)
TV_CALLBACK_SETTERS(TriOrd, triord, kTriOrd)
TV_CALLBACK_SETTERS(FDInterval, fdinterval, kFDInterval)
TV_CALLBACK_SETTERS(2DDirIni, 2ddirini, k2DDirIni)
TV_CALLBACK_SETTERS(2DDir, 2ddir, k2DDir)
TV_CALLBACK_SETTERS(2DDirEnd, 2ddirend, k2DDirEnd)
TV_CALLBACK_SETTERS(2DDirLagr, 2ddirlagr, k2DDirLagr)
TV_CALLBACK_SETTERS(2DLagrSize, 2dlagrsize, k2DLagrSize)
TV_CALLBACK_SETTERS(2DLagrStr, 2dlagrstr, k2DLagrStr)
TV_CALLBACK_SETTERS(2DLagrVal, 2dlagrval, k2DLagrVal)
#undef TV_CALLBACK_SETTERS

int TVIDEF_UsrMem(int* cv, void* usrmem) {
  if (!guards_ok(cv)) return kBrokenGuard;
  storeaddr(cv, kWordUsrMem, usrmem);
  return kOk;
}
int tvidef_usrmem_(int* cv, void* usrmem) { return TVIDEF_UsrMem(cv, usrmem); }

// The name is taken by length and needs no terminating zero, as with Fortran character arguments.
int tvidef_optfile_(int* cv, const char* name, int64_t length) {
  if (!guards_ok(cv)) return kBrokenGuard;
  char text[kOptFileChars];
  // Blanks first, so a short name leaves no characters of an earlier, longer one behind.
  std::memset(text, ' ', sizeof text);
  // A length of 300 is cut to 256 and a negative one becomes 0, which stores an all-blank name;
  // neither sets the range-error flag.
  int64_t n =
      length < 0 ? 0 : (length > kOptFileChars ? kOptFileChars : length);
  if (name != nullptr && n > 0) std::memcpy(text, name, static_cast<size_t>(n));
  for (int w = 0; w < kOptFileChars / 4; ++w)
    word(cv, kWordOptFile + w) = packchar(&text[4 * w]);
  return kOk;
}

int TVIDEF_Optfile(int* cv, const char* name) {
  int64_t n = 0;
  if (name != nullptr) {
    // Trailing blanks would be lost in the blank-padded field anyway; dropping them here keeps
    // them out of the length.
    n = static_cast<int64_t>(std::strlen(name));
    while (n > 0 && name[n - 1] == ' ') --n;
  }
  return tvidef_optfile_(cv, name, n);
}

int TVIGET_RangeErrors(const int* cv) {
  // Broken guards answer 1, the same as a refused value, so a caller testing for nonzero catches
  // both.
  if (!guards_ok(cv)) return 1;
  return cv[kWordRangeErrors - 1];
}

double TVIGET_MaxHeapUsed(const int* cv) {
  if (!guards_ok(cv)) return 1.0;
  return unpackreal(cv, kWordMaxHeapUsed);
}

int TVIGET_MaxThreads(const int* cv) {
  if (!guards_ok(cv)) return -1;
  // Inside an active parallel region the answer is 1, whatever omp_get_max_threads would report.
  if (omp_in_parallel()) return 1;
  return omp_get_max_threads();
}

int TVIGET_Version(int* major, int* minor, int* patch) {
  // Each pointer may be null when the caller does not want that part.
  if (major) *major = 4;
  if (minor) *minor = 39;
  if (patch) *patch = 3;
  return 0;
}

int TVI_Solve(int* cv) {
  if (!guards_ok(cv)) return kBrokenGuard;
  // Returning on either test leaves the return-code word as it was, since tveai has not run; the
  // caller must use the function's result, not that word.
  if (cv[kWordRangeErrors - 1] != 0) return kRefused;
  tveai(cv);
  return cv[kWordReturnCode - 1];
}

}  // extern "C"
