// The initial-point adjustment: slack-acting columns of the one-sided rows,
// the greedy search over a min-heap of one-column estimates in two rounds,
// and the hand-over of the rows it settled to the crash.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "scalemodel/scalemodel.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/initpoint_internal.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/listing.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {


namespace {

// Lowers the summed row residuals before the crash by moving one column at a time, after rows that
// have a slack-like column of their own are repaired through it. Each search step takes the root
// of a min-heap, re-estimates it if one of its rows is newer, and passes it to movement. Estimates
// are signed changes of the sum: the most negative is best, and zero promises no gain. Calls must
// come in the order start, enter, run. run ends in finish, which restores bounds and error
// handling and makes interior slack-acting columns basic.
constexpr int32_t kChangeable = 4;  // Basc of a column the search may move
constexpr int32_t kHistoryStart = 256;  // first length of the residual ring

// Rotn must be the identity over the rows; otherwise a trace line, Rotn
// and internal error `number`.
bool rotn_identity(Talvex_Model_Info& tmi, const char* text, int number) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    if (f.Rotn(i) != i) {
      doc_free(tmi, {text});
      ps_int(tmi, f.Rotn, "TIM%Rotn", tmi.TIM->NumRow);
      tvsyse(tmi, number, true);
      return false;
    }
  }
  return true;
}

// Basis statuses, basic columns and, on request, point, residuals and the
// slack-acting columns, at LOINIP >= 3.
void dump_state(Talvex_Model_Info& tmi, bool point, bool slacks) {
  if (tmi.LOINIP < 3) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  ps_int_name(tmi, f.Basc, "TIM%Basc", tim.TotCol, kBasisStatusNames, 0, 4);
  ps_int(tmi, f.Rwcl, "TIM%Rwcl", tim.NumRow);
  if (point) {
    ps_rvec(tmi, tim.XSol, tim.TotCol);
    ps_rvec(tmi, tim.Gres, tim.NumRow);
  }
  if (slacks) ps_int(tmi, f.SlackColumn, "SlackColumn", tim.NumRow);
}

}  // namespace

InitialPoint::InitialPoint(Talvex_Model_Info& tmi) : tmi_(tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  ncol = tim.NumCol - tim.NumPenCol;
  nrow = tim.NumRow - tim.NumPenRow;
}

// Cleans up after the early exits too. entered_ is still true when finish was not reached, so
// IgnoreError gets its entry value back here. started_ is set before the first allocation, so a
// start that stopped halfway is released as well.
InitialPoint::~InitialPoint() {
  if (entered_) tmi_.IgnoreError = saved_ignore_;
  if (!started_) return;
  Talvex_Model_Info& t = tmi_;
  for (IntMember m : {tim::SlackColumn, tim::SlackEntry, tim::RowStamp,
                      tim::MoveDir, tim::MoveCount, tim::ColStamp,
                      tim::ColHeap, tim::ColList})
    deallocate_int(t, m, false);
  for (RvecMember m : {tim::GresIni, tim::GresFree, tim::EstDelObj,
                       tim::Xslope, tim::Xstep, tim::Res_History})
    deallocate_rvec(t, m, false);
  deallocate_log(t, tim::ColMark, false);
}

bool InitialPoint::start() {
  Talvex_Model_Info& t = tmi_;
  const Talvex_Internal_Model& tim = *t.TIM;
  started_ = true;
  // At least one element is requested, so a model without rows or columns still gets arrays of
  // valid length.
  const int32_t rows = std::max(1, tim.NumRow);
  const int32_t cols = std::max(1, tim.NumCol);
  for (IntMember m : {tim::SlackColumn, tim::SlackEntry, tim::RowStamp})
    allocate_int(t, m, rows);
  for (IntMember m : {tim::MoveDir, tim::MoveCount, tim::ColStamp,
                      tim::ColHeap, tim::ColList})
    allocate_int(t, m, cols);
  allocate_rvec(t, tim::GresIni, rows);
  allocate_rvec(t, tim::GresFree, rows);
  for (RvecMember m : {tim::EstDelObj, tim::Xslope, tim::Xstep})
    allocate_rvec(t, m, cols);
  // The ring grows with the records made (up to LFAIPH): a long history
  // costs storage only when the search runs that long.
  if (t.LFAIPH > 0)
    allocate_rvec(t, tim::Res_History, std::min(t.LFAIPH, kHistoryStart));
  allocate_log(t, tim::ColMark, cols);
  // One test covers all the requests above. It has to come before the clearing loops, which rely
  // on every array being there.
  if (t.AllocOK == 0 || t.StopLevel != 0) return false;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  for (IView v : {f.SlackColumn, f.SlackEntry, f.RowStamp, f.MoveDir,
                  f.MoveCount, f.ColStamp, f.ColHeap, f.ColList, f.ColMark})
    for (int32_t i = 1; i <= v.size(); ++i) v(i) = 0;
  for (RView v : {f.GresIni, f.GresFree, f.EstDelObj, f.Xslope, f.Xstep,
                  f.Res_History})
    for (int32_t i = 1; i <= v.size(); ++i) v(i) = 0.0;
  ResIniatScale = tim.Res_AbsSum;
  return true;
}

void InitialPoint::enter() {
  update_xusr(tmi_);
  tmi_.XusrCurrent = 1;
  saved_ignore_ = tmi_.IgnoreError;
  tmi_.IgnoreError = 1;
  entered_ = true;
}

void InitialPoint::to_user(int32_t j) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  // Internal values are scaled: an XSol of 3 with a Cscl of 2 is the user value 6. Code that
  // changes XSol must call this afterwards, or evaluations at the user point would see the old
  // value.
  tmi_.TUM_F->Xusr(i2ucol(tmi_, j)) = f.XSol(j) * f.Cscl(j);
}

bool InitialPoint::stopped() const {
  return tmi_.StopLevel != 0 || tmi_.Func_Error_Stop != 0;
}

// ---- rows with a slack-acting column

void InitialPoint::adjust_slack(int32_t r) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t sc = f.SlackColumn(r);
  if (sc == 0 || f.Gres(r) == 0.0) return;
  const int32_t c = sc < 0 ? -sc : sc;
  // A slack has no stored Jacobian element. define_inequalities gives it the position NumNz + r,
  // past the last element, and its coefficient is 1.
  const double a = f.SlackEntry(r) > tim.NumNz ? 1.0 : f.Jace(f.SlackEntry(r));
  const double g = f.Gres(r);
  // A zero coefficient cannot move the row: leave the column alone.
  if (a == 0.0) return;
  // The residual becomes zero at x - g/a. With g = 6, a = 2 and x = 5 the target is 2. If Xmin is
  // 3 the column stops there and the row keeps 6 + 2 * (3 - 5) = 2. The sign of the quotient tells
  // which bound can be in the way.
  const double quot = g / a;
  const double x = f.XSol(c);
  const double t = x - quot;
  double xn = x;
  if (quot > 0.0) {
    if (t < f.Xmin(c)) {
      // The column already sits at the blocking bound, so nothing can change. Returning here
      // avoids the trial evaluations and keeps Num_Move from counting a move that did not happen.
      if (x == f.Xmin(c)) return;
      xn = f.Xmin(c);
    } else {
      xn = t;
    }
  } else if (quot < 0.0) {
    if (t > f.Xmax(c)) {
      if (x == f.Xmax(c)) return;
      xn = f.Xmax(c);
    } else {
      xn = t;
    }
  }
  // A structural column is nonlinear in rows the adjustment does not count
  // (penalty rows, post-triangular rows, rows of a later model): one that
  // fails at the new value or passes LIM_VARIABLE there fails the move, and
  // the column and the row keep their values.
  if (c <= tim.NumCol && xn != x) {
    // The trials below may set Eval_Failed. The earlier value is put back, so a refused trial
    // leaves no trace outside this method.
    const int32_t failed = tmi_.Eval_Failed;
    bool taken = column_rows_take(tmi_, c, xn, 1, nrow);
    // The penalty rows are not counted either: the move can take one of
    // their large linear terms past LIM_VARIABLE (the penalty start then
    // evaluates them there).
    if (taken) taken = later_rows_take(tmi_, c, xn, nrow);
    tmi_.Eval_Failed = failed;
    if (!taken) return;
  }
  // An exact zero is stored when the full step was taken, because g + a * (xn - x) could leave a
  // rounding remainder and the row would then not count as settled in the tests against 0.0.
  if (xn == t)
    f.Gres(r) = 0.0;
  else
    f.Gres(r) = g + a * (xn - x);
  f.XSol(c) = xn;
  ++Num_Move;
  to_user(c);
}

double InitialPoint::remove_slack(int32_t r) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t sc = f.SlackColumn(r);
  if (sc == 0) return f.Gres(r);
  const int32_t c = sc < 0 ? -sc : sc;
  const double a = f.SlackEntry(r) > tim.NumNz ? 1.0 : f.Jace(f.SlackEntry(r));
  // limit_moves may have replaced an infinite lower bound by a finite one. The flag saved in
  // narrowed_ then decides, so that the same side is chosen as before the narrowing.
  bool open_below = lower_unbounded(tmi_, c);
  for (const Narrowed& n : narrowed_)
    if (n.col == c) open_below = n.open_below;
  const double bound = open_below ? f.Xmax(c) : f.Xmin(c);
  return f.Gres(r) + a * (bound - f.XSol(c));
}

bool InitialPoint::coluptodate(int32_t j, int32_t k) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  // Columns outside the search count as current, which keeps select_best_change from estimating
  // them. For the others one newer row is enough to make the estimate stale: with a column stamp
  // of 7, a row stamped 7 is fine and a row stamped 9 is not. Rows beyond nrow are ignored.
  if (f.Basc(j) != kChangeable || j == k) return true;
  const int32_t stamp = f.ColStamp(j);
  for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
    const int32_t r = f.Rnum(p);
    if (r <= nrow && f.RowStamp(r) > stamp) return false;
  }
  return true;
}

// ---- the heap of estimates

void InitialPoint::min_heap_adjust(int32_t i) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const IView heap = f.ColHeap;
  const RView key = f.EstDelObj;
  const int32_t n = ncol;
  // Position i has its children at 2i and 2i + 1, and both subtrees must already be heaps. Equal
  // keys are swapped as well, so a column that ties with its child still sinks.
  while (2 * i <= n) {
    int32_t c = 2 * i;
    if (c + 1 <= n && key(heap(c + 1)) < key(heap(c))) ++c;
    if (key(heap(i)) < key(heap(c))) break;
    std::swap(heap(i), heap(c));
    i = c;
  }
}

void InitialPoint::initialize_heap() {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  if (ncol < 1) return;
  for (int32_t i = 1; i <= ncol; ++i) f.ColHeap(i) = i;
  // Positions above ncol / 2 have no children and are heaps already. Going backwards from there
  // ensures that both subtrees are in order before their parent is sifted.
  for (int32_t i = ncol / 2; i >= 1; --i) min_heap_adjust(i);
  const int32_t root = f.ColHeap(1);
  // The threshold is a tenth of the best estimate and can only rise towards zero within a round. A
  // best estimate of -100 gives -10, a later one of -40 gives -4, and a still later one of -200
  // leaves it at -4.
  Heap_Trust = std::max(0.1 * f.EstDelObj(root), Heap_Trust);
  if (tmi_.LOINIP >= 1)
    doc_free(tmi_, {"After Initialize_Heap. Best column is", root,
               " with EstDelObj=", f.EstDelObj(root), " Heap_Trust=",
               Heap_Trust});
}

void InitialPoint::take_root(int32_t j) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const double est = f.EstDelObj(j);
  // The gain is about to be used up by the move. Zero sends the column below all those with a
  // negative estimate until dsinf_col gives it a new value.
  f.EstDelObj(j) = 0.0;
  min_heap_adjust(1);
  if (tmi_.LOINIP >= 2)
    doc_free(tmi_, {"Best expected change of", est, " found in column", j,
               " = User", i2ucol(tmi_, j)});
}

// ---- set-up of the search

void InitialPoint::define_inequalities() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // All rows are cleared, including the penalty rows that get no slack-acting column below,
  // because finish walks over every row and reads a zero as none.
  for (int32_t r = 1; r <= tim.NumRow; ++r) {
    f.SlackColumn(r) = 0;
    f.SlackEntry(r) = 0;
  }
  Num_Slack = 0;
  for (int32_t r = 1; r <= nrow; ++r) {
    const int32_t s = tim.NumCol + r;
    const bool lo = lower_unbounded(tmi_, s), up = upper_unbounded(tmi_, s);
    // Equal flags mean a slack that is bounded on both sides or on neither. Just the one-sided
    // slacks can absorb a residual of one sign without limit.
    if (lo == up) continue;
    f.SlackEntry(r) = tim.NumNz + r;
    // The sign holds the open direction: positive when the column can raise the row's value
    // without limit, negative when it can lower it without limit. The structural columns below
    // follow the same convention.
    f.SlackColumn(r) = lo ? -s : s;
    ++Num_Slack;
  }
  for (int32_t j = 1; j <= ncol; ++j) {
    const bool lo = lower_unbounded(tmi_, j), up = upper_unbounded(tmi_, j);
    if (lo == up) continue;
    int32_t entries = 0, pos = 0;
    for (int32_t k = f.Stcl(j); k < f.Stcl(j + 1); ++k) {
      if (f.Rnum(k) > nrow) continue;
      ++entries;
      pos = k;
    }
    // The column must touch exactly one of the rows seen here, otherwise absorbing one residual
    // would disturb another. It also follows that no two rows share a slack-acting column, which
    // finish relies on when it assigns basic variables.
    if (entries != 1) continue;
    const int32_t r = f.Rnum(pos);
    const double a = f.Jace(pos);
    // Slacks were placed first and keep their rows, and among structural columns the lowest index
    // wins. The coefficient must be large enough to divide by and effectively linear, since
    // adjust_slack computes its step from this one value.
    if (f.SlackColumn(r) != 0 || !(std::fabs(a) > tmi.RTPIVA) ||
        !jt_is_efflin(f.Jact(pos)))
      continue;
    f.SlackEntry(r) = pos;
    // For a > 0 the term a * x grows without limit when the upper bound is open, for a < 0 when
    // the lower one is. With a = -2 and x free to fall, the row value can rise, so the sign is
    // positive.
    f.SlackColumn(r) = ((a <= 0.0 && lo) || (a > 0.0 && up)) ? j : -j;
    ++Num_Slack;
  }
  if (tmi.LOINIP >= 1)
    doc_free(tmi, {"After Define_Inequalities. Num_Slack=", Num_Slack});
  dump_state(tmi, false, true);
}

void InitialPoint::define_changeable() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // Each round starts with the lowest possible threshold, so the first initialize_heap sets it
  // from that round's own best estimate.
  Heap_Trust = -DBL_MAX;
  Num_Chng = 0;
  const LogView mark = f.ColMark;
  for (int32_t j = 1; j <= ncol; ++j) {
    bool ok = true;
    // A column in an equality row of the model solved before stays put.
    for (int32_t k = f.Stcl(j); k < f.Stcl(j + 1) && ok; ++k) {
      const int32_t r = f.Rnum(k);
      const int32_t s = tim.NumCol + r;
      if (r <= tim.OldRow && f.Xmin(s) == f.Xmax(s)) ok = false;
    }
    mark(j) = ok ? 1 : 0;
  }
  // Columns given an initial value by the user stay where they are in round one. They join the
  // search in round two, when the other columns have had their chance.
  if (Change_Round == 1) {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    for (int32_t k = 1; k <= tmi.TUM->NumInitCols; ++k) {
      const int32_t j = u2icol(tmi, u.InitCols(k));
      if (j >= 1 && j <= ncol) mark(j) = 0;
    }
  }
  for (int32_t r = 1; r <= nrow; ++r) {
    // Slack-acting columns are moved through adjust_slack as their row changes. Searching over
    // them too would let two mechanisms move the same column.
    const int32_t c = std::abs(f.SlackColumn(r));
    if (c >= 1 && c <= ncol) mark(c) = 0;
  }
  for (int32_t j = 1; j <= ncol; ++j) {
    if (mark(j)) {
      f.Basc(j) = kChangeable;
      f.ColList(++Num_Chng) = j;
    } else if (f.Basc(j) == kChangeable) {
      f.Basc(j) = 0;
    }
  }
  if (tmi.LOINIP >= 1)
    doc_free(tmi, {"After Define_Changeable. Change_Round=", Change_Round,
              " Num_Chng=", Num_Chng});
}

bool InitialPoint::rescale() {
  Talvex_Model_Info& tmi = tmi_;
  // The crash that follows ends in a factorization.
  const int32_t pending = tmi.Refactor_Pending;
  tmi.Refactor_Pending = 1;
  scalemodel(tmi);
  tmi.Refactor_Pending = pending;
  if (tmi.StopLevel != 0) return false;
  sumresid_int(tmi);
  // Scaling changes the units of the residuals, so the sum is taken again and becomes the new
  // reference for the halving tests.
  ResIniatScale = tmi.TIM->Res_AbsSum;
  if (tmi.LOINIP >= 1)
    doc_free(tmi, {"Res_AbsSum after scaling", tmi.TIM->Res_AbsSum});
  return true;
}

void InitialPoint::stale_all() {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  Num_MoveCalls = 0;
  // Rows at 0 and columns at -1 make every changeable column with an entry in the first nrow rows
  // stale, even before any movement. Restarting the call counter alone would leave old stamps that
  // look newer than the new ones.
  for (int32_t r = 1; r <= tmi_.TIM->NumRow; ++r) f.RowStamp(r) = 0;
  for (int32_t j = 1; j <= ncol; ++j) f.ColStamp(j) = -1;
}

bool InitialPoint::record_history() {
  const int32_t len = tmi_.LFAIPH;
  const double value = tmi_.TIM->Res_AbsSum;
  ++HistoryLast;
  // Until the ring is full the record goes to position HistoryLast + 1.
  const int32_t size = tmi_.TIM_F->Res_History.size();
  // The ring doubles until it reaches its full length. With LFAIPH = 600 it goes from 256 to 512
  // and then to 600. Once it is full, the modulo below overwrites the oldest record.
  if (HistoryLast < len && HistoryLast + 1 > size) {
    increase_rvec(tmi_, tim::Res_History, std::min(size, len - size));
    if (tmi_.AllocOK == 0 || tmi_.StopLevel != 0) return false;
  }
  tmi_.TIM_F->Res_History(HistoryLast % len + 1) = value;
  HistorySum += value;
  return true;
}

// ---- the search loop

int32_t InitialPoint::refresh_heap(bool& stop) {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  sumresid_int(tmi);
  if (tmi.LFAIPH > 0 && !record_history()) {
    stop = true;
    return 0;
  }
  if (tmi.LOINIP >= 1)
    doc_free(tmi, {"Res_AbsSum before refreshing the heap=", tim.Res_AbsSum,
              " and ResIniatScale=", ResIniatScale});
  // When the sum falls below half its reference, for example under 500 from 1000, the old scale
  // factors may no longer suit the point. Estimates made in the old scale are then invalid, hence
  // stale_all before they are recomputed below.
  if (tim.Res_AbsSum < 0.5 * ResIniatScale) {
    if (!rescale()) {
      stop = true;
      return 0;
    }
    stale_all();
    if (tmi.LFAIPH > 0) {
      // Sums from before and after a rescaling cannot be compared, so the history restarts with
      // the new sum as its single record.
      HistoryLast = 0;
      HistorySum = tim.Res_AbsSum;
      f.Res_History(1) = tim.Res_AbsSum;
    }
  }
  if (tim.Res_AbsMax < tmi.RTNWMI) {
    if (tmi.LOINIP >= 1)
      doc_free(tmi, {"Res_AbsMax=", tim.Res_AbsMax,
                " is feasibe. Exit Change_Round loop."});
    stop = true;
    return 0;
  }
  if (tvrslm(tmi)) {
    if (tmi.LOINIP >= 1)
      doc_free(tmi, {"Time limit has been reached inside AdjustInitialPoint."});
    stop = true;
    return 0;
  }
  for (int32_t k = 1; k <= Num_Chng; ++k) {
    const int32_t j = f.ColList(k);
    if (!coluptodate(j, 0)) dsinf_col(j);
    if (tmi.StopLevel != 0) {
      stop = true;
      return 0;
    }
  }
  if (tmi.LOINIP >= 2)
    doc_free(tmi, {"After refreshing the heap. Time=", tvclck(tmi)});
  initialize_heap();
  // No improving column is left when the threshold reaches zero. While it is negative, the root is
  // negative and lies below it, because the threshold is at least a tenth of the root, so the root
  // can be taken without another test.
  if (!(Heap_Trust < 0.0)) return 0;
  const int32_t j = f.ColHeap(1);
  take_root(j);
  return j;
}

int32_t InitialPoint::select_best_change(bool& stop) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int32_t k = 0;
  for (;;) {
    const int32_t j = f.ColHeap(1);
    if (tmi.LOINIP >= 3)
      doc_free(tmi, {"Select_Best_Change: Testing col", j, ": EstDelObj=",
                f.EstDelObj(j)});
    // A current root is the best known estimate. If even that does not beat the threshold, the
    // remaining gains are small, and the whole heap is refreshed before the search goes on or
    // ends.
    if (coluptodate(j, k)) {
      if (tmi.LOINIP >= 3) doc_free(tmi, {"Column was up to date."});
      if (f.EstDelObj(j) < Heap_Trust) {
        take_root(j);
        return j;
      }
      return refresh_heap(stop);
    }
    const double old = f.EstDelObj(j);
    dsinf_col(j);
    if (tmi.StopLevel != 0) {
      stop = true;
      return 0;
    }
    // A re-estimated column is taken at once if it keeps more than half of its promised gain and
    // beats the threshold. With old = -10 and a threshold of -1, a new value of -6 is taken, while
    // -3 goes back into the heap.
    const bool ok = f.EstDelObj(j) < std::min(0.5 * old, Heap_Trust);
    if (tmi.LOINIP >= 3)
      doc_free(tmi, {"Column was NOT up to date. New EstDelObj=", f.EstDelObj(j),
                " WasOK=", ok});
    if (ok) {
      take_root(j);
      return j;
    }
    min_heap_adjust(1);
    // If this column comes back to the root it counts as current, so it is then measured against
    // the threshold alone and the loop cannot keep re-estimating it.
    k = j;
  }
}

void InitialPoint::search() {
  Talvex_Model_Info& tmi = tmi_;
  while (!check_stop()) {
    bool stop = false;
    const int32_t j = select_best_change(stop);
    if (j == 0) {
      if (!stop && tmi.LOINIP >= 1)
        doc_free(tmi, {"Exit search loop. No candidates left"});
      return;
    }
    const bool bad = movement(j);
    // The stamp includes the call just made, so rows stamped by this move do not make the column
    // stale. After a failed trial the older stamp stays.
    if (!bad) tmi.TIM_F->ColStamp(j) = Num_MoveCalls;
    if (stopped()) return;
  }
}

void InitialPoint::limit_moves() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // The largest element of each column in the rows the adjustment does not
  // see, in user units.
  std::vector<double> amax(static_cast<size_t>(ncol) + 1, 0.0);
  for (int32_t r = 1; r <= tmi.TUM->NumCon; ++r) {
    const int32_t i = u2irow(tmi, r);
    if (i >= 1 && i <= nrow) continue;
    for (int32_t p = u.Stlr(r); p < u.Stlr(r + 1); ++p) {
      const int32_t j = u2icol(tmi, u.Rcnu(p));
      if (j < 1 || j > ncol) continue;
      double& a = amax[static_cast<size_t>(j)];
      a = std::max(a, std::fabs(u.RJac(p)));
    }
  }
  for (int32_t j = 1; j <= ncol; ++j) {
    const double a = amax[static_cast<size_t>(j)];
    if (!(a > 0.0)) continue;
    // The largest element limits the step, converted to internal units. With VarLimitLow = 1000,
    // an element of 50 and a scale of 2, the reach is 10, since 50 * 10 * 2 = 1000. A column at 3
    // may then move between -7 and 13, or less if its own bounds are tighter.
    const double reach = tmi.VarLimitLow / a / f.Cscl(j);
    const double x = f.XSol(j);
    const bool lo = f.Xmin(j) < x - reach;
    const bool hi = f.Xmax(j) > x + reach;
    if (!lo && !hi) continue;
    // The bounds must be saved before they are changed, and in user units, because a rescaling in
    // between can change Cscl. An upper bound of 100 at scale 2 is kept as 200 and returns as 50
    // at scale 4.
    narrowed_.push_back({j, f.Xmin(j) * f.Cscl(j), f.Xmax(j) * f.Cscl(j),
                         lower_unbounded(tmi, j)});
    if (lo) f.Xmin(j) = x - reach;
    if (hi) f.Xmax(j) = x + reach;
  }
}

void InitialPoint::unlimit_moves() {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  for (const Narrowed& n : narrowed_) {
    f.Xmin(n.col) = n.lo / f.Cscl(n.col);
    f.Xmax(n.col) = n.hi / f.Cscl(n.col);
  }
  narrowed_.clear();
}

void InitialPoint::run(int32_t& selected, bool& moved) {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  moved = false;
  // This must come before limit_moves: narrowing makes open bounds finite, and one-sided columns
  // would no longer be recognized.
  define_inequalities();
  limit_moves();
  if (Num_Slack > 0) {
    for (int32_t r = 1; r <= nrow; ++r) adjust_slack(r);
    if (tmi.LOINIP >= 1)
      doc_free(tmi, {"After Adjust_All_Slacks. Num_Slack=", Num_Slack});
    dump_state(tmi, true, true);
  }
  monotone();
  for (Change_Round = 1; Change_Round <= 2 && !stopped(); ++Change_Round) {
    if (Change_Round == 2 && Num_Move > 0) {
      sumresid_int(tmi);
      if (tmi.LOINIP >= 1)
        doc_free(tmi, {"Res_AbsSum at start of round 2=", tim.Res_AbsSum,
                  " and ResIniatScale=", ResIniatScale});
      if (tim.Res_AbsSum < 0.5 * ResIniatScale && !rescale()) break;
      if (tim.Res_AbsMax < tmi.RTNWMI) {
        if (tmi.LOINIP >= 1)
          doc_free(tmi, {"Res_AbsMax=", tim.Res_AbsMax,
                    " is feasibe. Exit Change_Round loop."});
        break;
      }
    }
    define_changeable();
    for (int32_t j = 1; j <= ncol; ++j) f.MoveCount(j) = 0;
    // Also covers a rescaling at the start of round two, after which no estimate of round one
    // holds.
    stale_all();
    if (Num_Chng > 0) {
      Num_Move = 0;
      Num_DSinf = 0;
      if (Change_Round == 1) {
        for (int32_t j = 1; j <= ncol; ++j) {
          f.EstDelObj(j) = 0.0;
          dsinf_col(j);
        }
        if (tmi.LOINIP >= 2) doc_free(tmi, {"End of Initialize_DSinf"});
      } else {
        // Only the columns that were held back in round one need a first estimate. Those estimated
        // earlier keep their old values and were marked stale above, so they are recomputed when
        // they reach the root or when the heap is refreshed.
        const Talvex_User_Model_F& u = *tmi.TUM_F;
        for (int32_t k = 1; k <= tmi.TUM->NumInitCols; ++k) {
          const int32_t j = u2icol(tmi, u.InitCols(k));
          if (j < 1 || j > ncol) continue;
          f.EstDelObj(j) = 0.0;
          dsinf_col(j);
        }
        if (tmi.LOINIP >= 2)
          doc_free(tmi, {"End of ReInitialize_DSinf. NumInitCols=",
                    tmi.TUM->NumInitCols});
      }
      if (tmi.StopLevel != 0) break;
      initialize_heap();
      search();
    }
    if (Num_Move > 0) moved = true;
  }
  // Reached from each break as well, so bounds, statuses and error handling are restored even when
  // a round was cut short.
  finish(selected, moved);
}

void InitialPoint::finish(int32_t& selected, bool& moved) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // The true bounds have to be back before the basic columns are chosen below. A column stopped at
  // a narrowed bound is then seen as interior.
  unlimit_moves();
  if (moved) {
    // Rows without a slack-acting column give their residual to the slack
    // as far as its bounds allow.
    for (int32_t i = 1; i <= tim.NumRow; ++i) {
      const int32_t s = tim.NumCol + i;
      if (f.SlackColumn(i) != 0 || f.Gres(i) == 0.0 || f.Xmin(s) == f.Xmax(s))
        continue;
      const double old = f.XSol(s);
      // The slack has coefficient 1. At 4 with bounds from 0 upwards and a residual of 6 it would
      // need -2, stops at 0, and leaves 6 + (0 - 4) = 2.
      const double want = old - f.Gres(i);
      const double now = std::min(std::max(want, f.Xmin(s)), f.Xmax(s));
      f.Gres(i) = now == want ? 0.0 : f.Gres(i) + (now - old);
      f.XSol(s) = now;
      to_user(s);
      // The user residual is the internal one times the row's scale.
      u.Gres(i2urow(tmi, i)) = f.Gres(i) * f.Cscl(s);
    }
  }
  tmi.IgnoreError = saved_ignore_;
  entered_ = false;
  // A column moved without nonlinear rows updates its rows through the
  // eliminated Jacobian but leaves the defined variables it controls at
  // their old user values: the next evaluation recomputes them.
  if ((moved || Num_Move > 0) && tmi.TPI->NumDef > 0) tmi.XusrCurrent = 0;
  // The search status has no meaning outside this adjustment, so it is cleared before basic
  // columns are marked.
  for (int32_t j = 1; j <= tim.NumCol; ++j)
    if (f.Basc(j) == kChangeable) f.Basc(j) = 0;
  if (tmi.LOINIP >= 1) doc_free(tmi, {"After Reset_Basc."});
  dump_state(tmi, false, true);
  if (!rotn_identity(tmi,
                     "AdjustInitialPoint in Reset_Rnto: Rotn is not an "
                     "identity.",
                     12346))
    return;
  // The search uses Rnto as a scratch list of rows. It returns to the identity, matching Rotn,
  // which was just checked.
  for (int32_t i = 1; i <= tim.NumRow; ++i) f.Rnto(i) = i;
  if (tmi.LOINIP >= 1)
    doc_free(tmi, {"Before Select_Inequalities. Selected=", selected});
  for (int32_t r = 1; r <= nrow; ++r) {
    const int32_t c = std::abs(f.SlackColumn(r));
    // A column at one of its bounds is not made basic, and its row stays open for the crash.
    // Strictly inside both bounds, it can take over the row as its basic variable.
    if (c == 0 || !(f.XSol(c) > f.Xmin(c) && f.XSol(c) < f.Xmax(c))) continue;
    f.Basc(c) = 2;
    f.Rwcl(r) = c;
    // The row is settled: the crash that follows leaves it alone.
    if (tmi.IIN_F->Clok.size() >= r) tmi.IIN_F->Clok(r) = 1;
    ++selected;
  }
  if (Num_Move > 0) moved = true;
  if (tmi.LOINIP >= 1) {
    doc_free(tmi, {"After  Select_Inequalities. Selected=", selected});
    doc_free(tmi,
        {"After Select_Inequalities and at Exit from AdjustInitialPoint:"});
  }
  dump_state(tmi, true, true);
  if (tmi.LOINIP >= 1) {
    doc_free(tmi, {"After AdjustInitialPoint: Number of rows with selected basic "
              "variables=",
              selected});
    doc_free(tmi, {"Num_MoveCalls =", Num_MoveCalls, " Num_Move=", Num_Move});
    doc_free(tmi, {"Num_DSinfCols =", Num_DSinfCols});
  }
}

void adjustinitialpoint(Talvex_Model_Info& tmi, int32_t& selected,
                        bool& moved) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  moved = false;
  if (tmi.LOINIP >= 1) {
    doc_free(tmi, {"Enter AdjustInitialPoint: Number of rows with pre-selected "
              "basic variables=",
              selected});
    doc_free(tmi, {"   Res_AbsMax=", tim.Res_AbsMax, " and Res_AbsSum=",
              tim.Res_AbsSum});
    doc_free(tmi, {"   TIM%TotCol=", tim.TotCol, "TIM%NumCol=", tim.NumCol,
              "TUM%NumRow=", tmi.TUM->NumCon});
  }
  dump_state(tmi, true, false);
  // Nothing has been allocated yet, so a point that is already feasible, a disabled adjustment or
  // a model without bounds costs no work. From here on the destructor of ip handles each early
  // return.
  if (tim.Res_AbsMax <= tmi.RTNWMI || !tmi.LSEAIP || tim.NoBounds) return;
  InitialPoint ip(tmi);
  if (!ip.start()) return;
  if (!rotn_identity(tmi, "AdjustInitialPoint: Rotn is not an identity.",
                     12345))
    return;
  ip.enter();
  if (tmi.StopLevel != 0) return;
  ip.run(selected, moved);
}

}  // namespace talvex
