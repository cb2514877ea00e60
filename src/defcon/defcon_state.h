// The working state of one defined-variable detection and the steps that
// share it: the driver, the block operations that keep the orders and
// sizes consistent, the residual measures and the pruning stages. Internal
// to src/defcon.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Internal errors of the driver and the block operations.
inline constexpr int kSyserrSizesNotCounted = 66366;
inline constexpr int kSyserrPivotNotInColumn = 12669;
// The definitional block counted by columns and by rows differ.
inline constexpr int kSyserrBlockCounts = 34879;

class DefconState {
 public:
  explicit DefconState(Talvex_Model_Info& tmi);

  // The whole detection: entry, block search, pruning loop and final sizes.
  void run();
  // Entry steps before the block search: part sizes, work vectors, the
  // saved start point, RowSize, OldSinf, NODEFC and NumDefMin.
  void start();
  // Everything after the block search: the block kept or dropped, the
  // pruning loop, the update choice and the final sizes.
  void finish();
  // The internal-model sizes TIM NumNz and DnsCol, message 3210 and
  // NumDefNL for the final block; false after internal error 66366 or when
  // NumNz passes the 4-byte range (reported as a memory failure).
  bool final_sizes();

  // -- Block order, levels and removal --------------------------------
  // Sizes and last positions of the parts from NumDef; TIM NumRow.
  void defsizes();
  // Drop every definition: they become the last rows and columns of the
  // model without penalties.
  void clearnumdef();
  // Take the definitions flagged in DefRemoved out of the block; a block
  // left below NumDefMin is dropped whole. ControlsBuilt: free the control
  // structures of the pass.
  void doremove(int32_t ControlsBuilt, std::string_view Reason);
  // Evaluation levels and the stable sort of the block by level
  // (DCStLevel, NumDCLevels); NumDef > 0.
  void FindDefOrder();
  // Pivot first in each defined column, middle-row elements up to
  // DefColEnd, pre- and post-row elements last (internal error 12669 when
  // a definitional row is not in its defined column).
  void PermuteDefCols();

  // -- Residual measures ----------------------------------------------
  // RowSize of the middle rows (parallel loop "IniRowSize").
  void inirowsize();
  // Sum of |Gres| / RowSize over the middle rows.
  double intsinf();
  // S: sum of |G(r)| / RowSize(r) over the rows listed in IndxSeen
  // (internal row numbers).
  void computesinf(const RView& G, double& S);
  // S: the expected residuals of the definitions listed by the searches
  // from list position From on, each definition's residual propagated to
  // the definitions that use its variable.
  void expectedchange(int32_t From, double& S);
  // The current point becomes the last accepted one: OldSinf := sinf,
  // OldGres := Gres, XBase := Xusr.
  void keep_accepted_point(double sinf);

  // -- Stages of the pruning loop ---------------------------------------
  void finddefblock();
  void backtrackeq2();
  void computedefinedvariables(bool& Accepted);
  void RemoveInf();
  void definedvariablepush();
  void definedvariablepull();
  // Growth factors: flag definitions until no definition that reaches a
  // control constraint grows by more than RTDEFM.
  void defgrowthfactor();
  // GrowthDef(k) and GrowDefFrom(k) from the growths of the definitions
  // k's row uses (internal error 12668 for a later one).
  void defgrowthrow(int32_t& k);
  void findcontrols();
  void determinefill();
  // Elements of user column col in the definitional rows (NzDef) and in
  // the full-model rows (NzCon).
  void countdefcol(int32_t col, int32_t& NzDef, int32_t& NzCon) const;
  // Elements of user row row in the defined columns (NzDef), in the control
  // columns (NzCon) and in all full-model and defined columns (NzTot);
  // reads TIM ConColIndx.
  void countdefrow(int32_t row, int32_t& NzDef, int32_t& NzCon,
                   int32_t& NzTot) const;
  // Cut every chain of definitions longer than LimLevel, each cut at the
  // definition of largest fill in the middle part of the deepest chain.
  void removelongpaths();
  // Level(k) and PrevCol(k) from the levels of the definitions row k uses.
  void scanrowforlevels(int32_t k);
  // Flag definitions of largest fill, one at a time, until the running
  // cost estimate or the stop rules end the call.
  void removedenseparts();
  void roworcolupdt();
  void definelinearity();
  // Flag in TIM Vari the no-penalty internal columns of user row row.
  void markrowinvari(int32_t row);

  // -- Fields of the driver -------------------------------------------
  int32_t NumDefMin = 0;    // smallest block worth keeping
  double OldSinf = 0.0;     // scaled residual sum at the last accepted point
  bool RemoveDefs = false;  // the fill estimate asks for further pruning
  // Loop flags: the residual stage, the growth stage and the long-path
  // stage still to come.
  bool FirstPass = true, GrowthDone = false, LongPathsPending = true;
  // The fills of the dense-part removal are still to be computed.
  bool FillInitPending = true;
  // Control-block sums (zero at the head of every pass) and maxima (one).
  // The sums are 8-byte: counts after elimination and twice the block's
  // elements can pass the 4-byte range that the internal model is sized in.
  int64_t NumNzIv = 0, NumNzDv = 0, NumNzCvB = 0, NumNzCCB = 0, NumNzIC = 0,
          NumNzCCA = 0, NumNzCvA = 0;
  int32_t DnsColIv = 1, DnsColDV = 1, DnsColCvB = 1, DnsColCvA = 1;
  // Elements of the control rows in full-model columns and of the control
  // columns in full-model rows.
  int64_t CtlRowOutNz = 0, CtlColOutNz = 0;
  // The fill estimate: the weighted cost before elimination, its bound for
  // a dense control block, the control-block count where the cost after
  // elimination reaches NzObjIni, the counted (or extrapolated) control
  // block from its start, and the cost after elimination.
  double NzObjIni = 0.0, NzObjMax = 0.0, CCNzLim = 0.0, CCNzIni = 0.0,
         CCNz = 0.0, NzObjAct = 0.0;
  int32_t FillOverflow = 0;  // the count passed CCNzLim and was extrapolated
  // Longest chain of definitions evaluated in sequence (set by
  // removelongpaths, which runs first) and the fill that always goes.
  int32_t LimLevel = 0;
  int64_t LimFill = 0;
  // Growth factors: the smallest magnitude whose logarithm is taken, that
  // logarithm, and ln RTDEFM; growth computations and heap entries, and
  // the seconds of the updates and of the walks back.
  double FloorVal = 1e-5, LogJacFloor = 0.0, GrowthLimit = 0.0;
  int32_t NumScanRow = 0, NumDefInCon = 0;
  double TUpdate = 0.0, TBacktrack = 0.0;
  // Sum of the accepted changes of the scaled infeasibility in the push
  // and pull steps.
  double DeltaSinf = 0.0;

 private:
  // One pass of the pruning loop; false when the loop ends (the fill
  // estimate is satisfied) or the stop level is set.
  bool pass();
  // Remove the flagged definitions for `Reason` (with the count line of
  // `stage` when it is named) and end the pass: true.
  bool next_pass(int32_t ControlsBuilt, std::string_view Reason,
                 std::string_view stage = {});
  // The residual stage of the first pass; false on a raised stop level.
  bool residual_stage();
  // Set the control-block sums to 0 and the maxima to 1.
  void reset_counts();
  // A timing line "Time in <step>:" with the seconds since the time mark,
  // optionally followed by a label and a count or flag; the mark moves to
  // now. Only with LODEFC >= 1 (the clock is not read otherwise).
  void timing(std::string_view step, std::string_view label = {},
              std::optional<FmtArg> value = std::nullopt);
  // The block's rows (columns) at positions first+1..first+NumDef: the
  // definitions that stay, the penalty part moved up by the number
  // flagged, the flagged ones below it.
  void remove_from_order(bool rows);
  // The definitions in front of the penalty part of one order.
  void move_before_penalties(bool rows);
  // The row (column) side of the block: the order, its inverse, the
  // scratch DefRows (DefCols), the last positions and the penalty count.
  struct BlockSide {
    IView order, back, defs;
    int32_t last_full, last_def, pen;
  };
  BlockSide side(bool rows);
  // Control numbers and list storage of the control rows (columns).
  bool control_lists(bool rows);
  // Fill counts of definition k by the row search (true: control columns
  // it depends on) or the column search (control rows depending on it),
  // the flagged definitions counted as controls; marks cleared.
  int32_t fill_count(int32_t k, bool rows);
  // Free the work vectors of the call.
  void free_vectors();
  // Push and pull. The group of definition d: its row and the rows and
  // definitions its variable reaches past the flagged ones.
  void form_group(int32_t d);
  // Estimate solving the group's definitions from finished-list position
  // From on against the scaled residuals `before`; accept (GresExp takes
  // GresNew, DeltaSinf grows) or reject (GresNew takes GresExp).
  bool group_test(const RView& before, int32_t From);
  void flag_definition(int32_t d);
  // The bisection over PathIndx(1..N); tests counts the group tests.
  void push_bisection(int32_t N, int32_t& tests);
  // The row of flagged definition b in control variables: URow over the
  // columns listed in UCols; returns their count.
  int32_t pull_linear_row(int32_t b);
  // Drop the columns too small, too dense or moved out of their derived
  // bounds; returns the count left.
  int32_t pull_filter(int32_t b, int32_t len);
  // Try the columns, largest first, until one move is accepted.
  bool pull_select(int32_t b, int32_t len);
  // The move of column c that clears the row of b in the estimate.
  double pull_move(int32_t b, int32_t c) const;
  // With LODEFC >= 4: URow, HelpI, the len listed UCols and Pattern after
  // a stage of the pull.
  void pull_dump(std::string_view stage, int32_t len);
  // ln x, or LogJacFloor when x <= FloorVal.
  double floored_log(double x) const;
  // Parallel loop "Compute Lrjac": LRowSize, DefInCon and LRJac of the
  // definitional rows.
  void growth_logs();
  // Flag the definition found by the walk back from the heap top and
  // update the growths it changes; false when the top is within the limit
  // or after an error or a raised stop level.
  bool growth_remove_top();

  Talvex_Model_Info& tmi_;
  double start_time_ = 0.0;  // clock at entry (LODEFC >= 1)
  double time_mark_ = 0.0;   // clock at the last timing line
};

// Longest chain of definitions evaluated in sequence for a block of
// num_def definitions: defw times log2(num_def), truncated, within [10, 28].
int32_t long_path_limit(int32_t num_def, double defw);

// Fill counts of the definition at one position of a chain.
struct ChainCounts {
  int32_t nz_row, nz_col;
};
// The position of a chain with the largest fill found, 0 when no evaluated
// fill is positive.
struct CutSearch {
  int32_t pos;
  int64_t fill;
};
// Branch-and-bound search of positions v..w (v < w) of a chain for the
// largest fill NzRow * NzCol: along a chain NzRow does not decrease and
// NzCol does not increase, so the ends of an interval bound the fills inside
// it. evaluate(pos) gives the counts at pos; intervals that cannot beat the
// best fill by more than 10 % (20 % above 10000) are dropped, at most 50 are
// kept, and a fill of 8.7622033e18 ends the search.
CutSearch largest_fill_search(int32_t v, int32_t w,
                              const std::function<ChainCounts(int32_t)>& evaluate);

// Positions first..first+count-1 of an order as a list of count entries
// (empty when count < 1).
inline IView order_slice(const IView& order, int32_t first, int32_t count) {
  IView s;
  if (count > 0) s.set(order.at(first), count);
  return s;
}

}  // namespace talvex
