// The work state of one presolve call and the operations on its row
// structure, work classes and action records. Internal to src/preproc.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// The 50 work classes of the rows, 1-based.
enum RowClass : int32_t {
  kRC0 = 1, kRC1Uk, kRC1Ln, kRC1Mo, kRC1Nl, kRC1NlTe, kRC1LnBad, kRC1NlBad,
  kRC2LnEqT, kRC2LnEqU, kRC2LnEqP, kRC2LnMoT, kRC2LnMoU, kRC2LnMoP, kRCnUk,
  kRCnLnUt, kRCnLnTe, kRCnMoUt, kRCnMoTe, kRCnNlUt, kRCnNlTe, kRCnNlT2,
  kRCnNlT3, kRCnNlT4, kRCLPostU, kRCLPostN, kRCLPostB, kRCLPenU, kRCLPenB,
  kRCMPostU, kRCMPostN, kRCMPostB, kRCMPenU, kRCMPenB, kRCNPostU, kRCNPostN,
  kRCNPostB, kRCNPenU, kRCNPenB, kKeep, kCWLimit, kRC1NlSc, kRCnMoSc,
  kRCnNlSc, kRCnLnSc, kRCDense, kRemRednd, kRCDefU, kRCDefT, kRRemoved
};
inline constexpr int32_t kNumClasses = 50;
static_assert(kRRemoved == kNumClasses);

// Class names, 8 characters each, blank-padded, at index class - 1.
extern const char* const classname[kNumClasses];
// By class - 1: the class holds linear rows.
extern const int8_t linrow[kNumClasses];
// By class - 1: the class holds monotone rows.
extern const int8_t monorow[kNumClasses];
// Row type names by type 0..5.
extern const char* const rtname[6];

// Element types the presolve gives (the codes of jt_name).
inline constexpr int32_t kJtLinear = 0, kJtImpFre = 2, kJtZero = 6,
                         kJtNimpFr = 9;

// Internal errors of the row structure.
inline constexpr int kSyserrRcdLimTooLarge = 80015;
inline constexpr int kSyserrRcdNoDenseRow = 80016;
inline constexpr int kSyserrEmptyRowRemoval = 98001;
inline constexpr int kSyserrUnknownClass = 98003;

// The shared work state of one presolve call. Its operations read and write
// the presolve record (TPI) and the user model (TUM) of the root record;
// views are taken from the companions at every call, since the action
// lists grow and removejt_zero rebuilds the row-wise Jacobian.
class PresolveState {
 public:
  explicit PresolveState(Talvex_Model_Info& tmi);

  // -- Row structure and work classes --------------------------------
  // Row lists (highest column first), counts, first classes, RowStatus 1;
  // clears ColStatus. WLimit and RCDLim must be set.
  void createrowstruct();
  // File `row` at the head of class k.
  void addtoclass(int32_t row, int32_t k);
  // Move `row` from its class to the head of class k.
  void reclass(int32_t row, int32_t k);
  // Move every row of class k1 to class k2; `count` grows by the rows moved.
  void renameclass(int32_t k1, int32_t k2, int32_t& count);
  // First row of class k; for a non-empty class the smallest Rcnt in it
  // (rmin) and the band limit int(1.3 rmin) in single precision (rmax).
  void getrcmin(int32_t k, int32_t& first, int32_t& rmin, int32_t& rmax);
  // Raise RCDLim to 1.5 times the smallest dense weighted count and move
  // the dense rows at or below it to RCnUk (internal errors 80015, 80016).
  void updatercdlim();
  // Trace of the class heads and sizes.
  void writestartclass(const char* title);
  // Trace of one row, with its residual and RowSize when asked.
  void printrow(int32_t row, bool with_residual);

  // -- Removal primitives and reclassification -----------------------
  // Unlink the elements of fixed columns from a row marked for cleaning.
  void cleanrow(int32_t row);
  // Unlink the row's elements of type Zero, lowering Rcnt and Ccnt.
  void remove_zero(int32_t row);
  // Take the row out of its columns' counts, or (mark_only) mark them.
  void removerow(int32_t row, bool mark_only);
  // Place the row as the next post row and remove it.
  void removepostrow(int32_t row);
  // Fix the column at `value` as the next pre-triangular column.
  void removeprecol(int32_t col, double value);
  // Counts and class of `row` after its element e was removed.
  void reclassrow(int32_t row, int32_t e);
  // Re-examine the rows of a column whose Ccnt has just become 1.
  void ccntreducedtoone(int32_t col);
  // Delete the elements of type Zero from the user Jacobian and rebuild
  // its row-wise copy (Rcnu, JpC2R, RJac, JpR2C are reallocated).
  void removejt_zero();
  // The row list holds an element that does not count as linear.
  bool isrownl(int32_t row) const;
  // Xmrg marks 1.0 on the row's slack and on every column of the row.
  void markrowinxmrg(int32_t row);

  // -- Pre- and post-action records ----------------------------------
  // Append one datum or kind, doubling a full list; nothing is appended
  // when the doubling fails.
  void addpreidata(int32_t v);
  void addpreddata(double x);
  void addpostaction(int32_t kind);
  void addpostidata(int32_t v);
  void addpostddata(double x);

  Talvex_Model_Info& tmi;

  // Fields of the work state, in the order the presolve declares them.
  double StepTime = 0.0;          // seconds of the last timed step (trace)
  double EntryClock = 0.0;        // clock reading at entry (trace)
  double LastClock = 0.0;         // last clock reading (trace)
  double LargeBoundChange = 0.25; // relative size of a large bound change
  double RowSize = 0.0;           // size measure of the row in process
  int32_t IdentPreCol = 0;        // NumPreCol at the first identical-row search
  int32_t OldPostCol = 0, OldPostRow = 0, OldPreCol = 0, OldPreRow = 0;
  int32_t CountClass[kNumClasses + 1] = {};  // rows of class k (1..50)
  int32_t CnsPostStage = 0;       // 1 once the square-system loop has ended
  int32_t RCDLim = 40;            // dense-row limit on the weighted count
  int32_t UseCounter = 1;         // stamp of the bound-derivation chains
  int32_t ZeroElements = 0;       // an element was found zero in the box
  int32_t ClassHead[kNumClasses + 1] = {};   // first row of class k (1..50)
  int32_t FirstCritical = 1;      // used by the pre-action recorder
  bool UniqueOnly = true;         // only actions with a unique outcome
  int32_t WLimit = 0;             // work limit of one row

 private:
  // Unlink element e (whose predecessor in the row list is `prev`, 0 for
  // the head) from the list of `row`.
  void unlink(int32_t row, int32_t prev, int32_t e);
  // The corrupted-class report of reclassrow and its internal error.
  void unknown_class(int32_t row, int32_t k);
};

// Work limit of one row from the model's sizes:
// 750 * max(100, min(1000, rows + nonzeros)).
int32_t presolve_wlimit(int64_t rows, int64_t nonzeros);

}  // namespace talvex
