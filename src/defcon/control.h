// Control rows and columns: the searches through the definitional block,
// the structure and the values of a control row or column once the defined
// variables are eliminated, and the evaluation levels of the definitions
// that one moved column reaches.
//
// Numbering: definition k (1..NumDef) is the row at order position
// LastFulRow + k with the column at LastFulCol + k. Internal rows run
// 1..NumFulRow + NumDef (full model, then definition k as NumFulRow + k),
// internal columns 1..NumFulCol + NumDef likewise.
//
// Work state in TPI: Pattern (marks, zero between calls), IndxSeen with its
// count NumIndx (the items a search marked), IndxStack and EleStack (the
// search stack and the finished definitions; NumDefSeen of them, read with
// finished_definition), the visited counters NumRNzSeen and NumCNzSeen.
// Before a search the caller sets NumIndx and NumDefSeen to 0; searches
// called one after another accumulate. The mask, where taken, is a logical
// vector by definition (TPI DefRemoved): a masked definition is marked and
// listed when met but not entered. An empty view means no mask.
#pragma once

#include <cstdint>

#include "utilities/records.h"
#include "utilities/tmi.h"
#include "utilities/vectors.h"

namespace talvex {

// Entries IndxStack and EleStack need for a block of num_def definitions.
inline int32_t control_stack_length(int32_t num_def) { return num_def + 2; }

// Entry m (1..NumDefSeen) of the finished list of the searches: the
// definitions in reverse order of finishing, the latest start first.
// IndxStack element p + 1 holds finished-list position p (0..NumDef).
inline int32_t& finished_definition_ref(const Talvex_Model_Info& tmi,
                                        int32_t m) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  return tmi.TPI_F->IndxStack(tpi.NumDef - tpi.NumDefSeen + m + 1);
}
inline int32_t finished_definition(const Talvex_Model_Info& tmi, int32_t m) {
  return finished_definition_ref(tmi, m);
}

// ---- searches (internal error 13010 when a caller lets the finished
// definitions run into the stack)

// Row search from definition k through the definitional rows; items are
// the columns at positions offset + 1 .. offset + c + NumDef, item t being
// definition t - c when positive.
void controlrowdfs(Talvex_Model_Info& tmi, int32_t k, int32_t offset, int32_t c,
                   const LogView& mask = LogView{});
// Row search over the defined columns; items are definition indices.
void controlrowdfsl(Talvex_Model_Info& tmi, int32_t k,
                    const LogView& mask = LogView{});
// Row search over internal and defined columns (internal column numbers);
// clear: reset the marks of IndxSeen(1..NumIndx) afterwards.
void controlrowdfsi(Talvex_Model_Info& tmi, int32_t k, bool clear,
                    const LogView& mask = LogView{});
// Column search from definition k forwards through the rows of the full
// model and the definitions (internal row numbers); clear as above.
void controlcoldfs(Talvex_Model_Info& tmi, int32_t k, bool clear,
                   const LogView& mask = LogView{});
// Column search over the definitional rows only (definition indices);
// marks, lists nothing in IndxSeen and counts nothing.
void controllevdfs(Talvex_Model_Info& tmi, int32_t k);

// The items of every definition's row and column as the searches read
// them (TPI DefRowStart, DefRowItems: internal column of each element of
// definitional row k; DefColStart, DefColItems: internal row of each
// element of defined column k after its pivot), so that a search reads one
// item per element in place of two dependent loads; and each row split in
// its defined columns and the rest, each part in row order (DefRowSplit at
// the starts of DefRowStart, the rest from DefRowRest(k)), for the scans
// that read only one part. Built for the block as it stands on
// construction and freed on destruction: the block must not change
// meanwhile. ok() is false (allocation switch off) when the storage could
// not be had; the searches then read the Jacobian.
class DefinitionItems {
 public:
  explicit DefinitionItems(Talvex_Model_Info& tmi);
  ~DefinitionItems();
  DefinitionItems(const DefinitionItems&) = delete;
  DefinitionItems& operator=(const DefinitionItems&) = delete;
  bool ok() const { return ok_; }

 private:
  void release();
  Talvex_Model_Info& tmi_;
  bool ok_ = false;
};

// The definitions that depend on user column j in evaluation levels: TPI
// DefList, ColList (user rows and columns), CCStLevel, NumCCLevels and
// NumDefSeen.
void updatecontrollevels(Talvex_Model_Info& tmi, int32_t j);

// ---- structures

// The definitions user row i depends on, in IndxSeen(1..NumIndx) and the
// finished list. dolin: linear tells whether the eliminated row is linear
// and the marks are cleared; without it the marks stay for the caller.
void updateconrowstr(Talvex_Model_Info& tmi, int32_t i, bool dolin,
                     bool& linear);
// The internal rows user column j reaches, in IndxSeen(1..NumIndx). dolin:
// Pattern marks each reached row 1 (linear in column j) or 2 (nonlinear).
// clear: reset the marks afterwards.
void updateconcolstr(Talvex_Model_Info& tmi, int32_t j, bool dolin, bool clear,
                     const LogView& mask = LogView{});
// Store the definition list of control row i (once) and, with count, list
// in IndxSeen(1..NumIndx) the internal columns 1..limit of the eliminated
// row, stopping at limit of them.
void countcontrolrow(Talvex_Model_Info& tmi, int32_t i, bool count,
                     int32_t limit);
// Store the definition list of control column i (once); total: the rows of
// the internal model in the eliminated column, split into linear and
// nonlinear with dolin (both 0 without).
void countcontrolcol(Talvex_Model_Info& tmi, int32_t i, bool dolin,
                     int32_t& total, int32_t& linear, int32_t& nonlinear);

// ---- values

// Control row i (user row u) after elimination in UpdtCon(1..NumFulCol),
// by internal column; the defined-column positions are left zero.
void updateconrowval(Talvex_Model_Info& tmi, int32_t i, int32_t u);
// Control column i (user column j) after elimination in UpdtCon(offset + 1
// .. offset + NumFulRow), by internal row; the definitional positions are
// left zero. Safe in a parallel loop when every thread passes its own part
// of UpdtCon and the column's list is stored. false, doing nothing, when
// the list is missing inside a parallel region: the caller reports it
// after the loop with report_unbuilt_control_column.
bool updateconcolval(Talvex_Model_Info& tmi, int32_t i, int32_t j,
                     int64_t offset);
// Internal error 13011 for control column i, asked for values without its
// definition list inside a parallel loop.
void report_unbuilt_control_column(Talvex_Model_Info& tmi, int32_t i);

}  // namespace talvex
