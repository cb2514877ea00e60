// The basis inversion driver, the choice of a basis change, the large-pivot
// search and the multipliers and reduced gradient. Everything runs on the
// calling thread; the solves and pricings called may open thread teams.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// ---- basis-change actions (InvertMode)
enum InvertAction : int32_t {
  kInvReinvert = 1,  // fresh factorization of the current basis
  kInvInSBSp = 2,    // a superbasic replaces Critical_Column; factorization
  kUpdInSBSp = 3,    // as kUpdInSBNp, with degeneracy handling
  kInvBCOKNp = 4,    // the caller's change; factorization
  kUpdBCOKSp = 5,    // the caller's change; LU update
  kInvInLrg = 6,     // a superbasic enters only with a pivot above RVIPIV
  kUpdBCOKEx = 7,    // the caller's change; LU update
  kUpdBCOKNp = 8,    // the caller's change; LU update, else kUpdBCOKSp
  kUpdInSBNp = 9,    // ratio test, then a superbasic enters by LU update
  kInvSkip = 10,     // callers skip the inversion; a call factorizes
  kInvBCLrg = 11,    // factorization, then the large-pivot loop
  kUpdBCLrg = 12,    // one step of the large-pivot loop by LU update
  kInvInLrgX = 13,   // tolerant ratio test after reinversions, then as 2
  kInvSlackIn = 14,  // Incoming_Column (a slack) enters; factorization
  kUpdInOK = 15,     // the caller's pair and pivot row; LU update
};
inline constexpr int32_t kNumInvertActions = 15;

// Names of the actions, 12 characters, blank-padded; index 1..15.
extern const char* const invert_text[kNumInvertActions + 1];
// The change may be made by an LU update; index 1..15.
extern const bool inv_update[kNumInvertActions + 1];
// A superbasic chosen by the choice step enters; index 1..15.
extern const bool inv_sbin[kNumInvertActions + 1];
// The caller chose both columns and the change is taken as it is.
extern const bool inv_baschok[kNumInvertActions + 1];
// The name of an action, or "Unknown" outside 1..15.
const char* invert_name(int32_t mode);

// ---- the inversion driver

// Bring the factors in line with the basis change InvertMode asks for (with
// Critical_Column and Incoming_Column): an LU update where the action
// allows one, else a fresh factorization with growth tests; the large-pivot
// actions run their loop of changes. Results in NewBasis, Update_Done,
// Updated, NoBasis, NumLargePiv, InvertMode, X1Row, UpdtWeight.
void inversion(Talvex_Model_Info& tmi);

// Give up the requested change: InvertMode := Inv_Reinvert, both columns 0,
// and the trace of the change.
void drop_request(Talvex_Model_Info& tmi);

// ---- the large-pivot search and pivot improvement

// The best structural basic/superbasic exchange by pivot size: the pair in
// Critical_Column, Incoming_Column, CritIndx_Super when pivot > RVIPIV,
// else both columns 0. numeric_prob: a negligible pivot or a NaN was met.
void findmaxpivot(Talvex_Model_Info& tmi, double& pivot, bool& numeric_prob);
// Polish the start pair (Safe_Leaving when ImprovRow, else the superbasic
// at Safe_Super) by alternating bestinrow and bestincol; count is the
// number of Rgfr entries bestinrow prices.
void improvepiv(Talvex_Model_Info& tmi, double& pivot, int32_t& count,
                bool& numeric_prob);
// Best entering superbasic for the fixed leaving Critical_Column.
void bestinrow(Talvex_Model_Info& tmi, int32_t& count, bool& improved,
               double& pivot, bool& numeric_prob);
// Best leaving structural basic column for the fixed Incoming_Column.
void bestincol(Talvex_Model_Info& tmi, bool& improved, double& pivot,
               bool& numeric_prob);

// ---- multipliers and reduced gradient

// Rgre := the gradient of the phase's objective. objective_nonbasis: no
// basic column carries a gradient entry; icolcr: the one basic column that
// does when exactly one does, else 0.
void gradient(Talvex_Model_Info& tmi, bool& objective_nonbasis,
              int32_t& icolcr);
// Mode 0: only the slope of the objective along Dir; mode 1: USol and the
// reduced gradients Rgra of Rgfr(1..count) (residual nonzero: the threaded
// pricing that forms Rgra directly).
void reducedgradient(Talvex_Model_Info& tmi, int32_t mode, double& slope,
                     int32_t count, int32_t residual);
// inversion, then USol and Rgra(1..num_rgra) by a rank-one correction
// after a single superbasic exchange, else in full; sets Cnt_BasChng.
void invertandredgrad(Talvex_Model_Info& tmi, int32_t num_rgra);
// Move superbasic slacks whose value and reduced gradient have the wrong
// relation into the basis, one LU update at a time; the columns are priced
// once after the last exchange.
void removebadsuperbasicslacks(Talvex_Model_Info& tmi);
// Give back the absolute pivot tolerance that a cycle of refused basis
// changes lowered and clear their count: at a step that moved, and at the
// start and the end of a solve's iterations.
void restore_refused_pivot(Talvex_Model_Info& tmi);
// Trace of one row: residual, multiplier and its Jacobian elements.
void tvresi(Talvex_Model_Info& tmi, int32_t row);

}  // namespace talvex
