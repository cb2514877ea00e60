// The working state of one SLP call: the pricing results, the direction
// rules, the LP iterations inside the trust box and the hand-over of the
// combined move to the iteration driver.
#pragma once

#include <cmath>
#include <cstdint>

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Internal-error numbers of the SLP iterations.
inline constexpr int kErrSlpTooManyIter = 95555;
inline constexpr int kErrSlpNoCritical = 95432;

// One call of the SLP iterations (one iteration of the driver). Its counters
// live for the call; the results go to the internal model.
class SlpCall {
 public:
  explicit SlpCall(Talvex_Model_Info& tmi);

  // The LP iterations: box, pricing, directions, ratio tests, basis changes,
  // then the combined move as the driver's direction (at most three
  // restarts after a zero final step).
  void slp();

  // Price the nonbasic columns: every movable one becomes superbasic (the
  // others stand behind them in Rgfr/Rgra); sets MaxRgra, NumSup and the
  // pricing results below.
  void checksuperbasics();
  // A single superbasic with a unit direction: the column of the largest
  // possible change, or of the largest gradient when that change comes
  // from a gradient below half the largest.
  void move1var();
  // The other direction rules of an LP iteration (superbasic set, Dir,
  // MaxDir, Slope): every superbasic to its corner; the slacks near the
  // bound they head for; the superbasic of the largest gradient with up to
  // Cnt_Super / 2 - 1 others of large gradient to their corners.
  void move_to_corner();
  void move_small_slacks();
  void move_n_corner();

  // ---- pricing results
  int32_t IrgMax = 0;      // Rgfr position of the largest |Rgra|
  int32_t IrgObj = 0;      // Rgfr position of the largest change
  double DObjTot = 0.0;    // total possible change over the movable columns
  double DObjMax = 0.0;    // largest single possible change
  double RgObj = 0.0;      // |Rgra| of the column at IrgObj
  bool Unbounded = false;  // a movable column heads for an absent bound
  int32_t Cnt_SmallSlacks = 0;   // phase 1: small slacks counted
  double Sum_SmallSlacks = 0.0;  // and the sum of their distances
  bool SmallSlack_Off = false;   // small slacks are no longer counted
  bool Did_SmallSlack = false;   // the last direction moved small slacks
  int32_t Cnt_MaxRgra = 0;       // move1var chose by the largest gradient
  int32_t Cnt_MaxDobj = 0;       // move1var chose by the largest change

  // ---- counters of the call
  int32_t Cnt_Deg = 0;        // degenerate LP iterations
  int32_t Cnt_Super = 0;      // LP iterations ended at a nonbasic's bound
  int32_t Cnt_2Corner = 0;    // uses of Move2Corner
  int32_t Cnt_NCorner = 0;    // uses of MoveNCorner
  int32_t Cnt_Small = 0;      // uses of Move_SmallSlacks
  int32_t Cnt_BasChange = 0;  // basis changes made
  int32_t Cnt_InvFail = 0;    // inversion failures since the last proper step
  int32_t Cnt_Restart = 0;    // restarts after a zero final step
  bool Moved = false;         // some LP step was taken

 private:
  enum class LoopEnd { kDone, kTimeLimit, kAbort };

  void start();
  LoopEnd lp_loop();
  bool after_loop();
  void direction();
  bool basis_change(bool& failed);
  bool factorize_failed() const;
  int32_t hard_limit() const;
  void lap(int slot);
  void end_statistics(double t_start);

  // Bound column j moves toward (Xmin when its gradient g > 0, else Xmax).
  double target_bound(int32_t j, double g) const {
    return g > 0.0 ? f_.Xmin(j) : f_.Xmax(j);
  }
  // |bound| * Cscl(j) reaches the threshold of an absent bound.
  bool absent_bound(int32_t j, double bound) const {
    return std::fabs(bound) * f_.Cscl(j) >= tmi_.VarLimit;
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  int32_t optim1_ = 0;
  int32_t status_count0_ = 0;     // SlackStatusCount at entry
  double maxrgra_stepped_ = 0.0;  // largest MaxRgra priced after a proper step
  bool finish_ = false;           // the loop is marked to finish
  double clock_ = 0.0;            // clock at the last timed stage
  bool timing_ = false;
};

}  // namespace talvex
