// The work state of one presolve call and the operations on its row
// structure, work classes and action records. Internal to src/preproc.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace talvex {

struct Talvex_Model_Info;
class FmtArg;
enum class OwnPoint;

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
inline constexpr int32_t kJtLinear = 0, kJtNonLin = 1, kJtImpFre = 2,
                         kJtConst = 5, kJtZero = 6,
                         kJtNimpFr = 9;

// Internal errors of the row structure.
inline constexpr int kSyserrRcdLimTooLarge = 80015;
inline constexpr int kSyserrRcdNoDenseRow = 80016;
inline constexpr int kSyserrEmptyRowRemoval = 98001;
inline constexpr int kSyserrUnknownClass = 98003;
// Internal errors of the derived bounds and their checks.
inline constexpr int kSyserrNewMinCrosses = 10100;
inline constexpr int kSyserrNewMaxCrosses = 10101;
inline constexpr int kSyserrMaxRefileInf = 7651;
inline constexpr int kSyserrMaxRefile = 7652;
inline constexpr int kSyserrMinRefileInf = 7653;
inline constexpr int kSyserrMinRefile = 7654;
inline constexpr int kSyserrBoundTypes = 96999;
inline constexpr int kSyserrPostActionKind = 99993;

// Internal errors: Activity limits and bounds from monotone terms
inline constexpr int kSyserrHighCornerType = 8876;
inline constexpr int kSyserrLowCornerType = 8877;
inline constexpr int kSyserrLimitsRowType = 8882;
inline constexpr int kSyserrStrengthType = 8889;


// Internal errors: Interval evaluation and interval tests
// (and the element types of a monotone element)
inline constexpr int32_t kJtIncr = 7, kJtDecr = 8;


// Internal errors: Post-row tests, dual and gradient intervals
inline constexpr int kSyserrPostRowType = 8884;
inline constexpr int kSyserrDualPivot = 39001;
// (and the element types of penalty columns)
inline constexpr int32_t kJtPosPen = 3, kJtNegPen = 4, kJtNPosPn = 10,
                         kJtNNegPn = 11;


// Internal errors: Pre-action recording
inline constexpr int kSyserrPreOrder = 99999;

// Internal errors: The work loop and its set-up
inline constexpr int kSyserrNoReturnCode = 1615;
inline constexpr int kSyserrFinalEvalError = 12371;
inline constexpr int kSyserrCnsPostCount = 99750;


// Internal errors: One-variable monotone and nonlinear rows
inline constexpr int kSyserrMonoElementType = 8760;
inline constexpr int kSyserrIncrRowType = 8885;
inline constexpr int kSyserrDecrRowType = 8886;


// Internal errors: Row activity limits and linear derived bounds
inline constexpr int kSyserrLimitsCase = 8879;
inline constexpr int kSyserrLimitDMinInf = 10001;
inline constexpr int kSyserrLimitDMaxInf = 10002;
inline constexpr int kSyserrUpperLimitInf = 10005;


// Internal errors: Post-action recording and minimax rows
inline constexpr int kSyserrPostMonoType = 87601;


// Internal errors: Class processors and rows of several variables
inline constexpr int kSyserrEq2Limits = 18855;
inline constexpr int kSyserrMo2Redundant = 18860;
inline constexpr int kSyserrEq2NoPivot = 76545;
inline constexpr int kSyserrMo2Shape = 76590;
inline constexpr int kSyserrMo2NotImmediate = 76591;
inline constexpr int kSyserrEmptyColumnPre = 19665;
inline constexpr int kSyserrNlRowType = 8883;


// Internal errors: Identical rows and ranges
inline constexpr int kSyserrIdentRcnt = 54543;
inline constexpr int kSyserrIdentGroups = 88765;
inline constexpr int kSyserrIdentRowType = 45456;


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
  // The classes of several variables keep their rows' counts in buckets
  // (RcBucket) while the work loop runs: the smallest is found from there.
  void getrcmin(int32_t k, int32_t& first, int32_t& rmin, int32_t& rmax);
  // Rcnt(row) -= 1, kept in the buckets of the row's class.
  void lowerrcnt(int32_t row);
  // Stop keeping the buckets (Rcnt is put to other uses after the loop).
  void endrcbuckets() { RcBuckets = false; }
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

  // -- Derived bounds and their provenance --------------------------
  // Offer newBound as a lower bound of col derived from row; on acceptance
  // changed := true, the bound is stored (a weak one loosened by 2^-26
  // relative), the provenance of a strong one recorded and the column's
  // rows re-filed. A bound within the tolerance above DMax snaps onto it
  // (newBound is moved); beyond it is internal error 10100. exact: zero
  // tolerance.
  void testnewmin(int32_t row, int32_t col, double& newBound, bool strong,
                  double refSize, bool& changed, bool exact = false);
  // The mirror image for upper bounds (internal error 10101).
  void testnewmax(int32_t row, int32_t col, double& newBound, bool strong,
                  double refSize, bool& changed, bool exact = false);
  // Stamp the row with the next UseCounter and link PrevUsed to the most
  // recently stamped producer of a bound on one of its columns.
  void testlastused(int32_t row);
  // The bound of col in force (upper: DMax) was derived by `row`: its last
  // strong bound on that side (DMinFrom/DMaxFrom), or, where the bound is
  // weak, the weak bound it gave (WMinFrom/WMaxFrom). Such a bound holds
  // only while the row does.
  bool ownbound(int32_t row, int32_t col, bool upper) const;

  // -- Derivation cycles and the replay order ------------------------
  // The PrevUsed chain of the row returns to it or reaches a Keep row.
  bool incycle(int32_t row) const;
  // Park the row and the rows of its chain in Keep.
  void skipincycle(int32_t row);
  // Sift position k down in the heap DrvBndRowOrder(1..n) keyed by LastUsed.
  void heapadjust(int32_t k, int32_t n);
  // Build DrvBndRowOrder by increasing stamp, clear the bounds of rows that
  // cannot be placed, re-impose the PostEQ2 intervals and revert implied-free
  // types of columns with a finite bound (internal error 99993).
  void cleardrvcycles();
  // The rows of cleardrvcycles' replay order, marked Recursive, into
  // DrvBndRowOrder(1..NumRowOrder) in the order of its passes over the
  // rows, at a cost linear in the rows and their producing links; Rcnt
  // holds each row's pass afterwards. False when the stop level is set.
  bool replayorder();
  // Put into the replay order the producers of the derived bounds that a
  // linear row removed as redundant needs to stay redundant, where
  // clearing those bounds would let the row be violated.
  void keepredundantbounds();

  // -- Checks and statistics -----------------------------------------
  // Every derived bound inside the user bounds, uncrossed, around Xusr;
  // writes each violation, then internal error 96999.
  void testboundtypes();
  // Counts of the two-variable linear equalities of three kinds.
  void countidents();

  // -- Point evaluations and trial values ------------------------------
  // Residual of `row` at Xusr and, unless it failed, the derivatives of a
  // nonlinear row; then EstWork(row) += 10 Rcnt(row). A failure is left in
  // Eval_Failed (tolerated only while the caller has IgnoreError set).
  void evalbase(int32_t row);
  // A linear row past the value limit at Xusr (residual_past_limit): one of
  // its free columns, the largest term first, is solved from the row within
  // its derived bounds where that leaves the row and the column's other rows
  // within the limit. Nothing moves when no column does so.
  void settlefarrow(int32_t row);
  // Residual of a linear row at Xusr as the evaluation forms it, without
  // storing it.
  double linearresidual(int32_t row) const;
  // The rows of col other than `row` evaluated at Xusr with errors
  // tolerated (own_point): false when one fails or passes the value limit.
  // Their residuals and the evaluation flags are left as they were.
  bool otherrowsfinite(int32_t col, int32_t row);
  // BasePoint(m), BaseJac(m) := Xusr and RJac of the m-th element of the
  // row's list. One row is saved at a time.
  void savepoint(int32_t row);
  // Put the saved values of `row` back, clipped into DMin/DMax; the row is
  // re-evaluated (as evalbase) only when a value had to be clipped.
  void restorepoint(int32_t row);
  // Some column of `row` stands on a bound that stands for infinity
  // (abs(Xusr) at least RTMAXV).
  bool rowatinfinity(int32_t row) const;
  // The rows of column j evaluated at Xusr with errors tolerated (own_point):
  // false when one fails or passes the value limit. The evaluation flags are
  // put back; the rows keep their values at Xusr only where all take it.
  bool columnrowsfinite(int32_t j);
  // The rows of column j evaluated at Xusr by own_point (with `keep` they
  // hold their values at the point where all take it).
  OwnPoint columnrows(int32_t j, bool keep);
  // Whether `row`, solved for its linear pivot `col` at Xusr, leaves the
  // rows already placed after the model that hold col below RTMAXV there
  // (after a move beyond the size of the point; postchainfinite), and col
  // itself within RTMAXV where its bound is infinite (errors
  // tolerated; a failure the host reports is not judged). Xusr, the
  // residuals and the evaluation flag are left as they were.
  bool postpivotfinite(int32_t row, int32_t col);
  // The row-wise element of the pivot that a row placed after the model is
  // solved for (PostTria, PostEQ2), 0 for a row solved for none.
  int32_t postrowpivot(int32_t row) const;
  // Whether, with Xusr(col) = x, the rows placed after the model that hold
  // col (`rows`) and, in turn, the rows of the pivots they are solved for
  // stay within the value limit, solved in the order of their positions by
  // the solve of the rows after the model (post_chain_past_limit; errors
  // tolerated). Xusr, the residuals and the evaluation flag are left as
  // they were, except Xusr(col) = x.
  bool postchainfinite(int32_t col, double x,
                       const std::vector<int32_t>& rows);
  // postpivotfinite, or `row` is classed to stay in the model (false; also
  // false when the stop level was raised).
  bool keeppivotrows(int32_t row, int32_t col);
  // Evaluate `row` with Xusr(col) = x. With ErrorSign != 0 a failure reads
  // as Gres(row) = ErrorSign * RTMAXV with Eval_Failed cleared (RJac keeps
  // what the failure left); with ErrorSign 0 the flag stays set. A NaN
  // residual counts as a failure.
  void eval2(int32_t row, int32_t col, double ErrorSign, double x);
  // Evaluate `row` with Xusr(col) = x (in/out). noRetry 0: after a failure
  // moved := true, prevX := x, x := center(x, xc), factor := max(factor/4,
  // 1) and retry, at most three evaluations; error := true after the third
  // failure or when the moved x comes within RTBNDT of xc (Xusr(col) then
  // holds prevX). noRetry != 0: one evaluation. After error = true
  // Eval_Failed is still set; the caller clears it.
  void eval1(int32_t row, int32_t col, double xc, double& x, int32_t noRetry,
             bool& moved, double& prevX, double& factor, bool& error);
  // Midpoint of a and b on the scale that is linear in [-1, 1] and
  // logarithmic outside: center(1, 10000) = 100, center(-100, 100) = 0.
  static double center(double a, double b);
  // Loosen a bound derived with the rounding error err (upper: it is an
  // upper bound): outwards by err where err exceeds 2^-40 of its size;
  // true (only a weak bound) where err exceeds 2^-26 of it.
  static bool loosen(double& bound, double err, bool upper);
  // The rounding error err of a derived bound counts (exceeds 2^-40 of its
  // size), so that loosen moves the bound.
  static bool rounding_counts(double bound, double err);
  // A bound on col that `row` (col's coefficient a) derived beyond col's
  // other bound (upper: an upper bound below DMin): by at most tol in the
  // row's units the column is put on that bound (bound is moved); by more
  // the row cannot hold within the bounds and is recorded infeasible
  // (WForcingInfeas, a trace line naming `who`): false.
  bool settlecrossing(const char* who, int32_t row, int32_t col, double a,
                      bool upper, double& bound, double tol);
  // Rounding error of R = a1 x1 - Gres(row) + a2 x2 of a two-term row with
  // terms t1 = a1 x1, t2 = a2 x2: Gres was evaluated over the whole row,
  // whose terms are at most rowsize(row) each.
  double rhs_error(int32_t row, double t1, double t2);
  // Error carried into row's residual by the columns whose values were
  // solved for (ValErr): the sum of |a| ValErr over the row's columns
  // other than skip.
  double carried_error(int32_t row, int32_t skip);
  // The value of col solved from `from`, off by err, would move another
  // row of col (not free, not removed) by more than its feasibility
  // tolerance and what the row's columns that no other row binds can take
  // up within their ranges.
  bool error_breaks_row(int32_t from, int32_t col, double err);
  // The size of row that its right-hand side and the terms of col and of
  // the fixed columns give.
  double fixed_size(int32_t row, int32_t col) const;
  // The rows still in the model that bind col: not removed, not free.
  int32_t bound_rows(int32_t col) const;
  bool binding_row(int32_t row) const;
  // The error from columns fixed at their start because their range is
  // within RTBNDT of their size: the sum over the row's columns other than
  // skip of |a| (Xmax - Xmin) for such a column (a feasible point may need
  // it anywhere in its range) and |a| FixErr for a value solved for.
  double fixing_error(int32_t row, int32_t skip);
  // Record err as what the value of column c carries into the verdicts of
  // the rows that take it (FixErr).
  void carry_fixing(int32_t c, double err);
  // carried_error plus fixing_error: what the tests that call a row
  // infeasible allow. Row limits take carried_error alone, and their
  // infeasibility verdict fixing_error besides.
  double verdict_error(int32_t row, int32_t skip) {
    return carried_error(row, skip) + fixing_error(row, skip);
  }
  // How far the row's lower (upper) limit may lie off because of the
  // derived bounds in it: the sum over the row's columns other than skip of
  // |a| times the room of the bound the limit takes (bound_room).
  double derived_room(int32_t row, bool upper_limit, int32_t skip = 0);
  // The room of c's derived lower (dmin) or upper bound as `row` takes it:
  // 0 for a user bound or one the row gave itself, else the room recorded
  // when the bound was derived (DMinErr, DMaxErr).
  double bound_room(int32_t c, bool dmin, int32_t row);
  // Record the room of the bound on col that `row` has just derived: a row
  // derives a bound only to within its own feasibility tolerance and the
  // room of the derived bounds in the limit that gave it,
  // (RTNWTR rowsize(row) + derived_room) / |a(row, col)|. A bound derived
  // again from bounds that were themselves derived so takes their room on,
  // so the room grows as a cycle of rows drives its bounds pass by pass.
  void note_bound_room(bool upper, int32_t row, int32_t col);
  // A bound v = (r - aFrom * b) / aTo of colTo that `row`, linear in colTo
  // and colFrom (a column, or the row's slack with aFrom 1), gives with
  // colFrom at its bound b; err (in, out) is its rounding error. Where err
  // counts, the row is evaluated again at the point where the bound is used
  // (colFrom at b, colTo at v), v is corrected by the residual there and
  // err measured there, when that is smaller: a start far out puts the
  // rounding of its large terms into r, while where the bound is used the
  // terms are those of the bounds. The row's value alone is evaluated, its
  // errors neither reported nor counted; Xusr, Gres, Fval, Eval_Failed and
  // IWorkR(1) are restored. False when the stop level was raised.
  bool transfer_at_use(int32_t row, int32_t colFrom, double aFrom, double b,
                       int32_t colTo, double aTo, double& v, double& err);


  // -- Monotone one-dimensional solve ----------------------------------
  // Root in col of `row`, monotone in col over [DMin(col), DMax(col)] with
  // the other columns where they are: f = Sign * Gres(row) increases with
  // x; el is the row-order position of the element. The start (Gres, RJac
  // at Xusr(col)) lies at DMin when f < 0 there and at DMax when f > 0.
  // Sets IgnoreError (the caller clears it). noRoot: f is 0 or NaN at the
  // start, keeps its sign over the interval, the start lies at the wrong
  // end (a line to the documentation file, nothing evaluated) or the solve
  // gave up. x, G: the last point evaluated (the root, or the far end) and
  // Gres there; Xusr(col) is left at it.
  void solvemono(int32_t row, int32_t col, int32_t el, double Sign,
                 bool& noRoot, double& x, double& G);
  // Narrow the bracket [X1, X2] with f(X1) = G1 < 0 < G2 = f(X2) (slopes
  // J1, J2) by safeguarded Newton steps from both ends and log-linear
  // bisection until the residual or the bracket is small. first: Eps and
  // EpsTr are still to be defined from rowsize (and RowSize set) once both
  // |G| <= 1. A failed evaluation reads as ErrorSign * RTMAXV. True when
  // it converged; Xnew, Gnew: the last trial point and Gres there. False
  // when the stop level was raised, after a failure with ErrorSign 0
  // (Eval_Failed left set) or after 10000 iterations.
  bool solveininterval(int32_t row, int32_t col, int32_t el, double Sign,
                       double& X1, double& X2, double& G1, double& G2,
                       double& J1, double& J2, bool& first, double& Eps,
                       double& EpsTr, double ErrorSign, double& Xnew,
                       double& Gnew);


  // -- Activity limits and bounds from monotone terms ------------------
  // MinInf(row), MaxInf(row), LhsMinVal, LhsMaxVal: the limits of the row's
  // linear terms plus slack term minus right-hand side over DMin/DMax and
  // their counts of infinite contributions. A column infinite on both
  // sides counts on both and ends the sum (internal error 8882 on a row
  // type other than Equal, Greatr, Less, Range).
  void complimitsnl(int32_t row);
  // Bounds on the row's monotone (Incr, Decr) columns: at the low corner
  // (MinInf 0; FunMin bounded: evaluated) and the high corner (MaxInf 0)
  // each monotone column is solved for alone and the root offered through
  // testnewmin/testnewmax with refSize the corner value. The row's columns
  // end at their saved values clipped into the bounds, its slack at 0
  // (internal errors 8876, 8877, 8889).
  void testnllimits(int32_t row);


  // -- Interval evaluation and interval tests --------------------------
  // The host's interval of the nonlinear part of host row `rowno` over the
  // box DMin/DMax (mode 1: into gmin/gmax) or of its derivatives at the n
  // columns of Jcnm (mode 2: into Jmin/Jmax); ends without information are
  // -/+RTMAXV. A failing callback gives message 4005 and stop level 98, a
  // reversed interval (low end above high end) an ErrMsg report and stop
  // level 95.
  void callf_fdinterval(double& gmin, double& gmax, int32_t rowno,
                        int32_t mode, int32_t n);
  // Re-type the row's variable elements from their derivative intervals
  // (Const, Zero, Incr, Decr); Zero elements are removed. Both results are
  // false when FDInterval is not registered.
  void testrowmono(int32_t row, bool& allConst, bool& allMono);
  // The row is monotone in col over [lo, hi] (DMin/DMax of col are left
  // at lo/hi). The caller prepared Jcnm (n, rowno).
  void testmonotone(int32_t row, int32_t rowno, int32_t col, int32_t n,
                    double lo, double hi, bool& mono);
  // With col in [lo, hi] the row's value cannot reach zero within
  // RowFeasTol: side in -1 lower test only, +1 upper only, 0 both; out the
  // side proved and infSize, the amount of infeasibility.
  void testbound(int32_t row, int32_t rowno, int32_t col, double lo,
                 double hi, int32_t n, bool& infeasible, int32_t& side,
                 double& infSize);
  // File every row of RC1Uk by the derivative interval of its one element.
  void processrc1uk();


  // -- Post-row tests, dual and gradient intervals ---------------------
  // The row can become a post row: its best implied-free column, or a
  // positive and a negative penalty column (a slack counts); 0 = none.
  // Internal error 8884 on a row type other than =, >=, <=, range.
  void testpost(int32_t row, bool& ok, int32_t& freeCol, int32_t& posCol,
                int32_t& negCol);
  // The row is an equality of one linear and one monotone element with a
  // linear value of at least RTPIVA; immediate: the linear column is in no
  // other row.
  bool isrowlnmo2(int32_t row, bool& immediate, int32_t& linCol,
                  int32_t& monoCol);
  // Interval of the dual of post row `row` with pivot column col, from the
  // gradient interval of col (internal error 39001: col not in the row).
  void findduals(int32_t row, int32_t col, double& dLo, double& dHi);
  // [lo, hi] = [a, b] x [c, e] where -/+RTMAXV stand for infinity.
  void multintervals(double& lo, double& hi, double a, double b, double c,
                     double e) const;
  // Pass the dual interval of post row `row` (pivot column col) into the
  // gradient intervals of its other columns; col gets [0, 0].
  void updategrad(int32_t row, int32_t col, double dLo, double dHi);


  // -- Pre-action recording --------------------------------------------
  // Pre-action kinds 1..18 (names in preaction_text).
  enum PreAction : int32_t {
    kPretriangular = 1, kFixedColumn, kDependentRow, kRedundantRow,
    kImpliedLower, kImpliedUpper, kImpliedRange, kForcedLower, kForcedUpper,
    kForcedValue, kForcingLower, kForcingUpper, kPreTriaInfeasB,
    kPreTriaInfeasL, kForcingInfeas, kInconsistentRow, kWForcingInfeas,
    kFixedDual
  };
  // Record pre-action `kind` on user row `row` and user column `col` (0
  // where the kind has none): append it to the list, place the removed row
  // and column in the pre parts of the orders, apply its effects, report it
  // to TriOrd and, after an infeasible or singular outcome, print the
  // messages and report the critical set. The bounds and values held
  // before the call are what gets recorded.
  void reportpreorder(int32_t kind, int32_t row, int32_t col);
  // The row's size where its lower (high: upper) limit is attained: the
  // largest of RTMINS, the right-hand side, the value fun of the part not
  // summed as linear, the slack's finite bound in the limit and each linear
  // term with its column at the bound of the limit; with nonlinear_terms
  // also each other element's derivative times its column's value (the
  // row evaluated at the limit's corner).
  double limit_size(int32_t row, bool high, double fun,
                    bool nonlinear_terms) const;
  // The room a redundancy test allows on the lower (high: upper) side:
  // tol, or less where the row is smaller where its limit is attained
  // (RTNWTR times limit_size of its linear terms): a column that started
  // far out makes the row, and tol with it, large at the point.
  double redundant_room(int32_t row, bool high, double fun, double tol) const;
  // Find the earlier actions that led to the last one (marks in Xmrg) and
  // report them to TriOrd, or their number (message 2024) when there are
  // LFTMSG or more. Leaves Xmrg cleared.
  void markcritical();
  // Return_Code is one of the infeasible outcomes (1, 3, 5).
  bool infeasible() const;

  // -- One-variable linear rows ----------------------------------------
  // Solve, bound or drop the rows of class RC1Ln, one row per column in a
  // call (the larger relative pivot wins); the others wait in RC1LnBad and
  // go back to RC1Ln at the end.
  void processrc1ln();

  // -- The work loop and its set-up ------------------------------------
  // The set-up (row structure, fixed and empty columns, free rows, free
  // column singletons), the class work loop or the square-system variant,
  // and the finishing steps. A stop after the row structure is built still
  // goes through the finishing steps, which settle the return code.
  void runpreprocessor();
  // The user rows that hold a column, or have a slack, whose value differs
  // from the host's start kept at entry (SavedXusr), into IWorkR(1..count);
  // returns count.
  int32_t moved_rows();
  // The pass table run until the loop ends (or DOPREP is switched off).
  void mainloop();
  // Type the free linear elements of active equalities implied free and
  // file their rows as post candidates of their row kind.
  void EasyImplFree();
  // The remaining model is a square system of more than 500 rows and has
  // no penalty part.
  bool sizeguard() const;
  // One step of the stall handling; false when the loop must end.
  bool stallstep();
  // The final column order: pre-triangular columns, the others in user
  // order, the penalty columns, the post-triangular columns.
  void CreateColMaps();
  // The objective variable (1..NumVar), 0 when the objective is a row or
  // there is none.
  int32_t objectivecolumn() const;


  // -- One-variable monotone and nonlinear rows ------------------------
  // Solve, bound, drop or keep the rows of class RC1Mo by the outcome of
  // critrc1mono; the slack is moved into the residual first (internal
  // errors 8760, 8885, 8886).
  void processrc1mo();
  // Narrow the column bounds of each RC1Nl row by nllimits and file it
  // again: RC1Uk after a change, else RC1NlTe. A row without a feasible
  // value is reported to ErrMsg and makes Return_Code 1.
  void processrc1nl();
  // Set aside the RC1NlTe rows that share a column (RC1NlBad), then solve
  // each other row for its column from the current point: an equality
  // solved is Pretriangular, an inequality only moved and kept; a row that
  // cannot hold is PreTriaInfeasB or PreTriaInfeasL. Clears PreUnique.
  void processrc1nlte();
  // Solve `row`, monotone in col (sign: +1 increasing, -1 decreasing; pos
  // the Jacobian position), from Xusr(col) towards the root within
  // DMin/DMax, the slack already in Gres. AtMin/AtMax: the bound was
  // reached with the root beyond it; Skipped: the evaluation failed or the
  // bracket could not be narrowed. X, G: the last point and Gres there
  // (Xusr(col) is X). IgnoreError is on only while it runs.
  void critrc1mono(int32_t& row, int32_t& col, int32_t& pos, double& sign,
                   bool& AtMin, bool& AtMax, bool& Skipped, double& X,
                   double& G);
  // Offer a weak bound on col (dir +1 upper, -1 lower) at the distance from
  // the flat solution X where the residual reaches RTNWTR * RowSize;
  // Xusr(col) and Gres(row) are left as found.
  void findweakbound(int32_t& row, int32_t& col, double& X, double dir);
  // The centre scale (x in [-1, 1], 1 + log10(x) above, -1 - log10(-x)
  // below) and its inverse.
  static double centrescale(double x);
  static double fromcentrescale(double y);
  // Next trial point between Hold and TestBnd from the infeasibility
  // measures there: the centre-scale midpoint over a long distance (and,
  // counted in CenterCnt, when both are infeasible), else the secant zero
  // kept in the middle 60 % of the bracket, at least 0.0099 max(1, |Hold|)
  // from Hold.
  void interpolate(double& Hold, double& TestBnd, double& InfHold,
                   double& InfTest, double& NewBnd, int32_t& CenterCnt);
  // Next trial point of the lower phase after infeasible probes at HoldMin
  // and TestBnd, towards FeasMax; ExtrapolateDown is its mirror image.
  void ExtrapolateUp(double& HoldMin, double& TestBnd, double& FeasMax,
                     double& InfHold, double& InfTest, double& NewBnd);
  void ExtrapolateDown(double& HoldMax, double& TestBnd, double& FeasMin,
                       double& InfHold, double& InfTest, double& NewBnd);
  // Narrow the bounds of the row's nonlinear columns by probing their
  // sub-intervals with FDInterval against the limits complimitsnl left:
  // the points beyond which the row has no solution are offered as weak
  // bounds (changed: one was taken). infeasible: a column has no feasible
  // value. Cheap: a column whose value may satisfy the row is left alone.
  void nllimits(int32_t row, bool Cheap, bool& infeasible, bool& changed);


  // -- Row activity limits and linear derived bounds -------------------
  // Limits of the row's left-hand side over DMin/DMax (LinMin, LinMax,
  // LhsMinVal, LhsMaxVal), their infinite counts MinInf/MaxInf(row), weak
  // and derived counts, and the post candidates (count-one columns and the
  // slack). Elements on an infinite bound are re-typed free / penalty.
  // caseno 1: linear row, decides infeasible, forcing (Keep when more than
  // one derived bound or a weak bound is used) or redundant, each only
  // beyond the rounding error of the limit (LhsMinErr, LhsMaxErr); 2: monotone terms evaluated at
  // the two corners (errors tolerated; weak outcomes WForcingInfeas or
  // RCnMoTe); 3: FDInterval range of the nonlinear part, no decision.
  // Internal errors 8879, 8882, 8889.
  void complimits(int32_t row, int32_t caseno, bool& Immediate,
                  int32_t& BestFree1, int32_t& BestPosPen1,
                  int32_t& BestNegpen, bool& Removed, bool& Redundant,
                  bool& HasSmallPiv);
  // Fix every column of a row whose upper limit is at zero at the bound
  // giving that limit (ForcedLower/ForcedUpper in row order), park a
  // derivation cycle in Keep (Return_Code 3 for kind ForcingInfeas), then
  // record the row as `kind` (ForcingUpper or ForcingInfeas).
  void forcemax(int32_t kind, int32_t row);
  // The same at the lower limit (kind ForcingLower or ForcingInfeas).
  void forcemin(int32_t kind, int32_t row);
  // Bounds on the row's effectively linear columns from the limits that
  // complimits left, offered through testnewmin/testnewmax; infeasible and
  // redundant rows are recorded; implied free columns of equalities and
  // penalty pairs are typed and returned as post candidates. For a row of
  // RCnLnUt the room of each side (MinSlck, MaxSlck) and the infinite counts
  // are stored. Internal errors 10001, 10002, 10005.
  void testlinlimits(int32_t row, bool& IsPostCand, int32_t& BestFree1,
                     int32_t& BestPosPen1, int32_t& BestNegpen,
                     bool& Redundant);
  // Re-type element e as lintype when its type is of the linear class,
  // else as nonlintype.
  void retype(int32_t e, int32_t lintype, int32_t nonlintype);


  // -- Post-action recording and minimax rows --------------------------
  // Post-action kinds 1..10 (names in postaction_text).
  enum PostAction : int32_t {
    kPostTria = 1, kNonBinding, kPostObj, kPostEQ2, kPenaltyRow,
    kPenaltySRow, kMiniMaxUp, kMiniMaxUp2, kMiniMaxDown, kMiniMaxDo2
  };
  // Record `row` as a post action. col > 0: the single pivot col, a column
  // of count one or the row's slack; a Less (Greater) row whose dual
  // interval from col is nonnegative (nonpositive) becomes an equality
  // first (Rowt, slack bound and value). col <= 0: the penalty pair col2
  // (raises the row's activity) and col3 (lowers it), either may be the
  // slack. A pivot with ColStatus > 0 leaves the row in place (RRemoved).
  void reportpostorder(int32_t row, int32_t col, int32_t col2, int32_t col3);
  // Record the two-term linear equality `row` as PostEQ2: the bounds of the
  // pivot colA turned into bounds of colB. A row whose colB coefficient is
  // below RTPIVA is not delayed but filed in Keep.
  void reportposteq2(int32_t row, int32_t colA, int32_t colB);
  // The same for a linear pivot colA and an Incr/Decr column colB, whose
  // bounds are found by solving the row at each bound of colA from the
  // current point (restored after; internal error 87601). A solve given up
  // on evaluation errors files the row in Keep.
  void reportpostmo2(int32_t row, int32_t colA, int32_t colB);
  // Offer [min(A, B), max(A, B)] to col1 with zero tolerance and record
  // PostEQ2 with pivot col2 (A: col1 at the upper bound of col2, B: at the
  // lower; +/-RTMAXV: none), each loosened by its rounding error errA, errB
  // (weak where that is coarse). falling: col1 falls as col2 rises, so A is
  // col1's lower bound where A and B coincide. An offer that crosses the
  // other bound of col1 files the row in Keep instead.
  void reportpostcommon(int32_t row, int32_t col1, int32_t col2, double A,
                        double B, bool falling, double errA = 0.0,
                        double errB = 0.0);
  // Record every minimax group, scanning the columns again while a scan
  // finds one.
  void findminimax();
  // Record col with its rows in play as one minimax group (up != 0: col
  // has no upper bound and grows; 0: no lower bound, it shrinks).
  void reportminimax(int32_t up, int32_t col);


  // -- Class processors and rows of several variables ------------------
  // The processors of the work loop's classes. Each row a processor takes
  // leaves its class: recorded, filed in another class or set aside in
  // CWLimit. Rows without columns: DependentRow, RedundantRow or
  // InconsistentRow after the residual went into the slack.
  void processrc0();
  // Two-term linear equalities with a pivot of count 1 (internal error
  // 76545 without one).
  void processrc2lneqp();
  // Linear-monotone equalities with a pivot of count 1 (76590, 76591).
  void ProcessRC2LnMoP();
  // Rows with a free column of count 1 whose other columns lie in set-aside
  // rows: into RRemoved (no action) when testpost accepts them, else RCDefT.
  void ProcessRCDefU();
  // Limits and linear bounds of the two-variable equalities, then RC2LnEqT
  // (18855); the linear-monotone ones with bounds from the monotone term,
  // then RC2LnMoT (18855, 18860).
  void ProcessRC2LnEqU();
  void ProcessRC2LnMoU();
  // Post test of the untested post or penalty rows of in_class: recorded,
  // set aside, or filed in out_class.
  void processrcpu(int32_t in_class, int32_t out_class);
  // Limits and linear bounds of the post candidates (linear, monotone,
  // nonlinear), then their blocked class.
  void ProcessRCLPostN();
  void processrcmpostn();
  void processrcnpostn();
  // Interval probing of the nonlinear rows of RCnNlT2 or RCnNlT3 with the
  // smallest counts; on to the next stage.
  void processrcnnlt2_3(int32_t nl_type);
  // The n-variable classes, smallest counts first: untested linear rows,
  // rows monotone in every column, untested nonlinear rows (internal
  // error 8883), and nonlinear rows whose limits are to be tested.
  void processrcnlnut();
  void processrcnmout();
  void processrcnnlut();
  void processrcnnlte();
  // After the loop: fix the unordered columns that only pre rows hold, and
  // fix at the bound the objective pushes them to (FixedDual) those that
  // only post rows hold (internal error 19665).
  void removeemptycolumns();


  // -- Identical rows and ranges ---------------------------------------
  // Group the linear rows that are multiples of each other over the
  // columns in play and reduce each group of two or more to one row: the
  // others are dropped as redundant, or two rows combine into an equality
  // or a range (createrange); contradicting bounds set Return_Code 1.
  // Internal errors 54543, 88765, 45456.
  void identicalconstraints();
  // Make R1 of the group an equality (NewType 0) or a range (4) holding
  // the scaled bounds [A, B] of the group (Rk: R1's scaled right-hand
  // side), record the pair (R1, R2) and drop the group's other rows.
  void createrange(int32_t Group, int32_t NewType, int32_t R1, int32_t R2,
                   int32_t KeepSide, double A, double B, double Rk);
  // Record every row of the group but Keep as redundant; Keep goes back to
  // RCnLnUt.
  void markredundant(int32_t Group, int32_t Keep);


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
  // The count buckets of the classes of several variables (RcBucket,
  // RcBucketBits): kept while true; counts 0..RcBucketTop in each class;
  // no row of class slot t has a count below RcBucketLow[t].
  bool RcBuckets = false;
  int32_t RcBucketTop = 0;
  int32_t RcBucketLow[4] = {};
  bool UniqueOnly = true;         // only actions with a unique outcome
  // The entry kept the user model (SavedXusr ..): a verdict of infeasibility
  // reached after a row was solved from its start point (PreUnique off)
  // rests on the root chosen there, and the loop ends without its finishing
  // steps (RootVerdict) so that the entry can run it again with
  // NoChosenRoots, which leaves the rows of RC1NlTe unsolved.
  bool ModelKept = false;
  bool RootVerdict = false;
  bool NoChosenRoots = false;
  // No verdict, but after such a root a row passed the value limit at the
  // loop's end or where a derived bound moved a value (the loop then ends
  // at once): the entry runs the loop again with NoChosenRoots as well.
  bool RootOverflow = false;
  // An equality of RC1NlTe was recorded solved at its chosen root.
  bool RootTaken = false;
  // After such a root a later row of RC1NlTe found no root from its start:
  // the entry runs the loop again with NoChosenRoots as well.
  bool RootUnmet = false;
  // The run is to go again without chosen roots.
  bool rests_on_root() const {
    return RootVerdict || RootOverflow || RootUnmet;
  }
  // The run took a step whose outcome may rest on rounding (RoundingStep):
  // it fixed a column that an implied bound left a range narrower than
  // RTBNDT but not a point, or derived a bound from a one-variable row
  // whose values solved for before carry more error into it than the
  // bound's own rounding. A verdict of infeasibility after that
  // (RoundingVerdict) makes the entry run the loop again with Careful:
  // such columns stay in the model and such bounds are looser by the
  // carried error.
  bool RoundingStep = false;
  bool RoundingVerdict = false;
  bool Careful = false;
  int32_t WLimit = 0;             // work limit of one row

  // Fields of: Activity limits and bounds from monotone terms
  double LhsMinVal = 0.0;  // lower limit of a row's other terms minus rhs
  double LhsMaxVal = 0.0;  // upper limit of a row's other terms minus rhs
  double FunMin = 0.0;     // lower limit of the row function (-RTMAXV: none)
  double FunMax = 0.0;     // upper limit of the row function (RTMAXV: none)


  // Fields of: Interval evaluation and interval tests
  double RowFeasTol = 0.0;    // feasibility tolerance of the row in testbound
  int32_t IntervalTests = 0;  // testbound calls; the caller resets it


  // Fields of: The work loop and its set-up
  // Once-flags of the work loop (never reset within a call).
  bool IdentDone = false, EasyDone = false, SizeDone = false;
  bool MinimaxDone = false, Ident2Done = false;
  int32_t SharedIndex = 0;  // element index of the column-singleton pass


  // Fields of: Row activity limits and linear derived bounds
  double LinMin = 0.0;       // linear part (and slack) of the lower limit
  double LinMax = 0.0;       // linear part (and slack) of the upper limit
  double TolFeasRow = 0.0;   // RTNWTR * RowSize
  double TolForceRow = 0.0;  // min(RTBNDT, RTNWMI) * RowSize
  int32_t NegCol = 0, NegEle = 0;  // last infinite term of the lower limit
  int32_t Poscol = 0, PosEle = 0;  // last infinite term of the upper limit
  int32_t MinWeakCnt = 0, MinWeakCol = 0;  // weak bounds in the lower limit
  int32_t MaxWeakCnt = 0, MaxWeakCol = 0;  // weak bounds in the upper limit
  int32_t MinDrvCnt = 0, MaxDrvCnt = 0;    // derived bounds in each limit
  // A limit stands on a bound this row derived itself: it cannot show the
  // row redundant, since without the row the bound would not hold.
  bool MinOwnDrv = false, MaxOwnDrv = false;
  // Bound on the rounding error of LhsMinVal / LhsMaxVal: the sums cancel
  // terms far larger than the limits when bounds are large.
  double LhsMinErr = 0.0, LhsMaxErr = 0.0;
  // TPI ValErr: the rounding error of each column value solved for from a
  // one-column equality (0: none; not allocated until the first such solve).
  bool MinLStrong = true, MaxLStrong = true;  // no weak bound in the limit
  bool MinNStrong = true, MaxNStrong = true;  // nonlinear part strong


  // Fields of: Class processors and rows of several variables
  int32_t LnUtCallCount = 0;  // calls of processrcnlnut in this work loop


  // Fields of: Identical rows and ranges
  int32_t NumGroups = 0;  // groups of the identical-row search


 private:
  // Unlink element e (whose predecessor in the row list is `prev`, 0 for
  // the head) from the list of `row`.
  void unlink(int32_t row, int32_t prev, int32_t e);
  // Put `row` at position `pos` of the row order, swapping it with the
  // row found there (Row2Order kept the inverse).
  void placerow(int32_t row, int32_t pos);
  // Set up the empty count buckets for counts up to RcBucketTop (false:
  // stop; too many for an array: none, getrcmin walks the classes).
  bool startrcbuckets();
  // One row of count v enters (by +1) or leaves (by -1) the buckets of
  // class slot t; a count outside 0..RcBucketTop ends the buckets.
  void rcbucket(int32_t t, int32_t v, int32_t by);
  // The smallest count in class slot t, which holds rows.
  int32_t rcbucketmin(int32_t t);
  // The corrupted-class report of reclassrow and its internal error.
  void unknown_class(int32_t row, int32_t k);
  // testnewmin (upper false) and testnewmax (upper true).
  void testnewbound(bool upper, int32_t row, int32_t col, double& newBound,
                    bool strong, double refSize, bool& changed, bool exact);
  // After a chosen root: whether the rows of col pass the value limit at
  // the value a derived bound moved it to (sets RootOverflow; the rows
  // keep their values).
  void testrootmove(int32_t col);
  // Re-file the rows of col after a bound change of the given case
  // (0 infinite, 1 large, 2 small; diff the change); false after an
  // internal error.
  bool refilerows(bool upper, int32_t col, int32_t change_case, double diff);
  // Mark a replayable row and append it to DrvBndRowOrder.
  void appendrowtoorder(int32_t row);

  // Private: Point evaluations and trial values
  // Residual of `row` at Xusr over the one-row list IWorkR(1) and, unless
  // it failed, the derivatives of a nonlinear row. False when the stop
  // level was raised; value_ok: the residual succeeded.
  bool evalrow(int32_t row, bool& value_ok);
  // evalrow at a trial value; with `own` (a value the search chose) a
  // residual past the limit only fails the evaluation, with no report.
  bool trialrow(int32_t row, bool own, bool& value_ok);
  // EstWork(row) += 10 Rcnt(row).
  void chargeeval(int32_t row);


  // Private: Activity limits and bounds from monotone terms
  // One corner of testnllimits (high: the high corner): the columns to the
  // corner, the solves and the offers. False after an internal error or a
  // raised stop level.
  bool nlcorner(int32_t row, bool high);
  // A root found for column col at a corner is strong: no element with a
  // derivative below RTPIVA and no other monotone column on a weak corner
  // bound (internal error 8889).
  bool nlrootstrong(int32_t row, int32_t col, bool high);


  // Private: Interval evaluation and interval tests
  // Trace lines of the box or of the derivative intervals at the n listed
  // columns (LOINTV).
  void trace_interval_columns(int32_t n, bool derivatives);


  // Private: Pre-action recording
  // Append a kind to PreActionlist, doubling a full list; nothing is
  // appended when the doubling fails.
  void addpreaction(int32_t kind);
  // Place `row` as the next pre row, file it in RRemoved and take it out
  // of its columns' counts.
  void placeprerow(int32_t row);
  // Apply the effects of kind (as the caller gave it) to the row, column,
  // counters and return code; false when the call must end here.
  bool preorder_effects(int32_t kind, int32_t row, int32_t col);
  // One call of the host's TriOrd with user row and column (0: none),
  // output flushed first; a nonzero result gives 4019 and stop level 98.
  void calltriord(int32_t mode, int32_t type, int32_t status, int32_t row,
                  int32_t col, int32_t infbnd, double value, double resid);
  // Messages of an infeasible outcome of kind on `row` and `col`.
  void infeasible_messages(int32_t kind, int32_t row, int32_t col);
  // Trace lines of action number n.
  void preorder_trace(int32_t n, int32_t kind, int32_t row, int32_t col);
  // The backward marking of markcritical; false after an internal error.
  bool markbackward();

  // Private: One-variable linear rows
  // Rows of class RC1Ln into IWorkR(1..n); returns n.
  int32_t takerc1ln(const char* when);
  // Let one row per column go ahead: the others move to RC1LnBad.
  void rc1lnoverlaps(int32_t n);
  // Implied bounds, redundancy or infeasibility of a one-variable
  // inequality row with element e.
  void rc1lninequality(int32_t row, int32_t e);
  // Newton step of a one-variable equality row with element e; true when
  // the step was large and the row waits for the next pass.
  bool rc1lnequality(int32_t row, int32_t e);
  // After an implied bound on col: record FixedColumn when its bounds lie
  // within RTBNDT of each other (not in a square system); a range that is
  // not a point sets RoundingStep, and under Careful it stays unfixed.
  void fiximplied(int32_t col);
  // A bound derived with rounding error err from a row into which values
  // solved for before carry the error `carried`: when that counts and
  // exceeds err, set RoundingStep, and under Careful add it to err.
  void carryintobound(double bound, double carried, double& err);

  // Private: The work loop and its set-up
  // Set-up step: fix the fixed, empty and near-fixed columns; false when
  // the stop level was raised.
  bool fixcolumns();
  // Set-up step: record the free rows; false when the stop level was
  // raised.
  bool freerows();
  // Set-up step: mark the free column singletons.
  void freesingletons();
  // How a pass of the main loop ends: next pass or leave the loop (a stop
  // level set by a check of the pass leaves it too).
  enum class PassEnd { kNext, kLeave };
  PassEnd mainpass();
  // The square-system variant of the loop and its post search.
  void squarevariant();
  void FindCnsPost();
  // Steps after the main loop, and the finishing steps.
  void endofloop();
  void finishing();


  // Private: One-variable monotone and nonlinear rows
  // The pre-action, bounds or Keep of an RC1Mo row after critrc1mono, by
  // row type and sign; x0, g0: the start to restore.
  void rc1modecide(int32_t row, int32_t col, int32_t pos, double sign,
                   bool AtMin, bool AtMax, double X, double G, double x0,
                   double g0);
  // ExtrapolateUp (up) and ExtrapolateDown: hold point H, last infeasible
  // trial T, feasible end F.
  void extrapolate(bool up, double H, double T, double F, double InfHold,
                   double InfTest, double& NewBnd);


  // Private: Row activity limits and linear derived bounds
  // The linear decisions of complimits on the limits just computed.
  void limitslinear(int32_t row, bool& Immediate, bool& Removed,
                    bool& Redundant, bool HasSmallPiv);
  // Whether forcing row at its lower (upper: upper) linear limit moves no
  // column by more than RTBNDT relative when the limit is off by err.
  bool fixable(int32_t row, bool upper, double err);
  // One corner of the monotone case (high: the upper limit); false when
  // complimits ends here (a decision, a raised stop level, an internal
  // error).
  bool limitscorner(int32_t row, bool high, bool& Removed, bool& Redundant);
  // The FDInterval range of the nonlinear part added to the limits.
  void limitsinterval(int32_t row);
  // forcemin (upper false) and forcemax (upper true).
  void forcerow(bool upper, int32_t kind, int32_t row);


  // Private: Post-action recording and minimax rows
  // Place a structural column as the next post column.
  void placepostcol(int32_t col);
  // The trace line of the post action about to be recorded.
  void posttrace(int32_t kind, int32_t row, int32_t col1, int32_t col2);
  // NonBinding: no column, no gradient change.
  void recordnonbinding(int32_t row);
  // Count the rows in play of col that let it grow (up) or shrink; 0 when
  // another row in play stands against it. disqualified: a pre row, an
  // element of varying coefficient or a row that is no inequality.
  int32_t minimaxcount(int32_t col, bool up, bool& disqualified);


  // Private: Class processors and rows of several variables
  // Copy the rows of class k into IWorkR(1..n), in list order; returns n.
  // IWorkR(1) is the evaluation list of evalbase: the caller keeps it.
  int32_t listclass(int32_t k);
  // cleanrow, evalbase, RowSize and the trace; false on a stop.
  bool preparerow(int32_t row);
  // The magnitude of an evaluated row for its tolerances: rowsize with the
  // slack at the value the row's activity gives it within its bounds.
  double current_rowsize(int32_t row) const;
  // Park the row in CWLimit with its columns flagged.
  void setaside(int32_t row);
  // The row was recorded by an action (RRemoved, RemRednd).
  bool recorded(int32_t row) const;
  // Limits and linear bounds of the two-variable rows of class k
  // (RC2LnEqU or RC2LnMoU), then their tested class.
  void twovarlimits(int32_t k);
  // The limits processor of the post class k (complimits case caseno),
  // rows that pass going to class success.
  void limitspostn(int32_t k, int32_t caseno, int32_t success);
  // Passes over the n-variable class k by smallest counts; each row that
  // is taken goes through rowstep.
  void rowsseveral(int32_t k);
  // The class-specific step of one row; false: the processor returns now.
  // forcing / productive: the pass ends the call when it is over.
  bool nlutstep(int32_t row, bool& productive);
  bool lnutstep(int32_t row, bool& forcing);
  bool moutstep(int32_t row);
  bool nltestep(int32_t row);
  // Bounds transferred both ways through a two-term linear equality; one
  // beyond the other bound of its column settles as in settlecrossing,
  // which may record the row infeasible.
  void transfereq2(int32_t row, int32_t e1, int32_t e2);
  // The second pass of removeemptycolumns for column j, held by no middle
  // row; false after an internal error or a stop.
  bool postonlycolumn(int32_t j);


  // Private: Identical rows and ranges
  // Allocate and borrow the work vectors of the search (false: stop).
  bool ident_acquire(int32_t maxcol);
  // Give the borrowed storage back (cleared) and free the work vectors.
  void ident_release(int32_t maxcol);
  // The initial groups and RowSize; false after an internal error.
  bool ident_initial_groups();
  // Split the groups by the rows that occur in column j and by their
  // scaled values there; false after an internal error.
  bool ident_split_column(int32_t j);
  // Number a new, empty group; false (internal error 88765) beyond one
  // group per row.
  bool ident_new_group(int32_t& g);
  // The decision on group g of `count` rows (listed by GroupList and
  // GroupMap): redundant rows, a range or equality, or inconsistency.
  void ident_process_group(int32_t g, int32_t count);

};


// Work limit of one row from the model's sizes:
// 750 * max(100, min(1000, rows + nonzeros)).
int32_t presolve_wlimit(int64_t rows, int64_t nonzeros);

}  // namespace talvex
