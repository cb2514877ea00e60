// Sparse kernels over the Jacobian: the row-wise cross reference of a
// column-wise Jacobian.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Number of Jacobian element types: 0 Linear, 1 NonLin, 2 ImpFre, 3 PosPen,
// 4 NegPen, 5 Const, 6 Zero, 7 Incr, 8 Decr, 9 NimpFr, 10 NPosPn, 11 NNegPn,
// 12 HImpFr, 13 HNImpF, 14 Undef.
inline constexpr int kNumJacTypes = 15;
// Names of the element types, six characters each, for trace output.
inline constexpr const char* jt_name[kNumJacTypes] = {
    "Linear", "NonLin", "ImpFre", "PosPen", "NegPen", "Const ", "Zero  ",
    "Incr  ", "Decr  ", "NimpFr", "NPosPn", "NNegPn", "HImpFr", "HNImpF",
    "Undef "};
// By element type: 1 for the linear class (Linear, ImpFre, PosPen, NegPen,
// HImpFr), 0 for every other type.
inline constexpr int8_t jt_linclass[kNumJacTypes] = {1, 0, 1, 1, 1, 0, 0, 0,
                                                     0, 0, 0, 0, 1, 0, 0};
// By element type: 0 for the types whose value may change with the point
// (NonLin, Incr, Decr, Undef), 1 for the effectively linear ones.
inline constexpr int8_t jt_efflin[kNumJacTypes] = {1, 0, 1, 1, 1, 1, 1, 0,
                                                   0, 1, 1, 1, 1, 1, 0};
// By element type: 1 for the types that make their column an implied-free
// or penalty column of the row (ImpFre, PosPen, NegPen, NimpFr, NPosPn,
// NNegPn, HImpFr, HNImpF).
inline constexpr int8_t jt_post[kNumJacTypes] = {0, 0, 1, 1, 1, 0, 0, 0,
                                                 0, 1, 1, 1, 1, 1, 0};
// By element type: 1 for the two implied-free types (ImpFre, NimpFr).
inline constexpr int8_t jt_imfr[kNumJacTypes] = {0, 0, 1, 0, 0, 0, 0, 0,
                                                 0, 1, 0, 0, 0, 0, 0};
// true when element type t is effectively linear (any type outside 0..14
// counts as not).
inline bool jt_is_efflin(int32_t t) {
  return t >= 0 && t < kNumJacTypes && jt_efflin[t] != 0;
}
// true when element type t belongs to the linear class (any type outside
// 0..14 counts as nonlinear).
inline bool jt_is_linear(int32_t t) {
  return t >= 0 && t < kNumJacTypes && jt_linclass[t] != 0;
}

// The row-wise cross reference of the user model: allocates Rcnu, JpC2R,
// RJac and JpR2C (NumNz each; earlier storage is freed first), fills them,
// Stlr, Lnlr and MaxRowLen from Stcl/Rnum/Cnum/Jact, and RJac from Jace.
// Stlr (NumCon * ThreadC + 1), Lnlr (NumCon), HelpI (at least
// max(NumCon + 1, NumCon * ThreadC)) and Jace must exist. Returns at once
// when an allocation fails (stop level raised by the memory manager).
void tum_transpose(Talvex_Model_Info& tmi);

// The row-wise cross reference of any column-wise Jacobian of nz elements
// and m rows. In: rnum, jact, cnum (nz each). Out: stlr (row starts, m + 1
// used), lnlr (m: linear-class elements at the head of each row), jp_r2c,
// jp_c2r, rcnu (nz each), max_row_len (largest row length, at least 1).
// Scratch: help_i (at least m + 1). Each row holds its linear-class elements
// first, then the others, each class in column order. Threaded when the
// work is large enough; the threaded form needs stlr and help_i to hold one
// block of m counters per thread and uses fewer threads when they do not.
// The result does not depend on the number of threads.
void transpose_spnl(Talvex_Model_Info& tmi, const IView& rnum,
                    const IView& jact, const IView& cnum, const IView& stlr,
                    const IView& lnlr, const IView& jp_r2c, const IView& jp_c2r,
                    const IView& rcnu, const IView& help_i, int32_t nz,
                    int32_t m, int32_t& max_row_len);

}  // namespace talvex
