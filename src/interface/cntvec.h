// Layout of the host's control vector and the routines that move values in and
// out.
#pragma once

#include <cstdint>

namespace talvex {

inline constexpr int kCntvecSize = 174;

// Word numbers (1-based) of the control vector.
enum CntvecWord : int {
  kWordGuardFirst = 1,
  kWordNumVar = 2,
  kWordNumCon = 3,
  kWordNumNz = 4,
  kWordNumNlNz = 5,
  kWordNumHess = 6,
  kWordOptDir = 7,
  kWordObjKind = 8,
  kWordObjIndex = 9,
  kWordBase = 10,
  kWordCallConv = 11,
  kWordItLim = 12,
  kWordErrLim = 13,
  kWordIniStat = 14,
  kWordFVincLin = 15,
  kWordFVforAll = 16,
  kWordDebugFV = 17,
  kWordMaxSup = 18,
  kWordRangeErrors = 19,
  kWordSquare = 20,
  kWordEmptyRow = 22,
  kWordEmptyCol = 24,
  kWordDebug2D = 26,
  kWordOptOrder = 28,
  kWordDisCont = 29,
  kWordStdOut = 30,
  kWordReturnCode = 32,
  kWordClearM = 33,
  kWordThreadS = 35,
  kWordThreadF = 36,
  kWordThread2D = 37,
  kWordThreadC = 38,
  kWordResLim = 60,
  kWordHessFac = 62,
  kWordZeroNoise = 64,
  kWordMaxHeap = 66,
  kWordMaxHeapUsed = 68,
  kWordFirstCallback = 70,
  kWordUsrMem = 108,
  kWordOptFile = 110,
  kWordGuardLast = 174
};

inline constexpr int kOptFileChars = 256;

// Words k and k+1 receive the eight bytes of a real, an address or an 8-byte
// integer (first four bytes in word k); the unpack forms copy them back out.
void storereal(int32_t* cv, int k, double value);
double unpackreal(const int32_t* cv, int k);
void storeaddr(int32_t* cv, int k, const void* value);
void* unpackaddr(const int32_t* cv, int k);
void storelint(int32_t* cv, int k, int64_t value);
int64_t unpacklint(const int32_t* cv, int k);

// Four characters into one word, the first in the lowest byte, and back.
int32_t packchar(const char c[4]);
void unpackchar(int32_t word, char c[4]);

// The option-file name of words 110..173 as 256 characters.
void unpack_optfile(const int32_t* cv, char name[kOptFileChars]);

}  // namespace talvex
