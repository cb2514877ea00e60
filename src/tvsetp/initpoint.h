// Initial point of a model: the adjustment that moves single structural
// columns to lower the sum of absolute residuals before the crash, its
// slope estimates, work limits and one-column line search, and the start
// values of the penalty and minimax variables of a full model.
#pragma once

#include <cstdint>
#include <vector>

namespace talvex {

struct Talvex_Model_Info;

// Lower the sum of absolute residuals of the internal rows by one-column
// moves and slack absorption. selected (in/out): rows that already have a
// basic column; raised by the one-sided rows whose slack-acting column ends
// strictly inside its bounds (made basic there). moved (out): moves were
// made.
void adjustinitialpoint(Talvex_Model_Info& tmi, int32_t& selected,
                        bool& moved);

// Give every penalty row of a full model a basic variable that satisfies
// it, then count the residuals and factorize the basis once.
void adjust_penalties(Talvex_Model_Info& tmi);
// The first part of adjust_penalties: the basic variables of the penalty
// rows and their values, without the count and the factorization.
void adjust_penalty_rows(Talvex_Model_Info& tmi);

// The state of one initial-point adjustment: the counters, the history of
// the residual sum and the steps of the search. The per-row and per-column
// work data are the TIM members SlackColumn .. Res_History, allocated by
// start() and freed by the destructor.
class InitialPoint {
 public:
  explicit InitialPoint(Talvex_Model_Info& tmi);
  ~InitialPoint();
  InitialPoint(const InitialPoint&) = delete;
  InitialPoint& operator=(const InitialPoint&) = delete;

  // Allocate and clear the work data; false on a memory stop.
  bool start();
  // Bring the user point up to date and tolerate evaluation errors until
  // the end of the adjustment.
  void enter();
  // The whole adjustment (after the entry tests of adjustinitialpoint).
  void run(int32_t& selected, bool& moved);

  // ---- slope estimates and work limits
  // Slope of the residual sum per unit move of structural column col up
  // (down) and the step to the first breakpoint, into Xslope and Xstep.
  void change_up(int32_t col);
  void change_down(int32_t col);
  // Best first direction of a changeable column: Xslope, Xstep, MoveDir,
  // EstDelObj and its stamp.
  void dsinf_col(int32_t col);
  // true when a work limit or the time limit ends the search loop.
  bool check_stop();

  // ---- rows with a slack-acting column, the heap
  // Let the slack-acting column of row r absorb its residual.
  void adjust_slack(int32_t r);
  // Residual of row r with its slack-acting column at its finite bound.
  double remove_slack(int32_t r);
  // Estimate of column j current (k: a column to treat as current).
  bool coluptodate(int32_t j, int32_t k);
  // Sift-down of heap position i; the heap root gets the best estimate.
  void min_heap_adjust(int32_t i);
  void initialize_heap();
  // Slack-acting columns of the one-sided rows (slacks, then one-entry
  // structural columns).
  void define_inequalities();

  // ---- one-column movement
  // Line search of column col along MoveDir; true when a trial failed the
  // decrease test.
  bool movement(int32_t col);
  // Move every one-entry column whose entry is monotone but nearly flat.
  void monotone();
  // Values of the first `count` user rows listed in Rnto; for a column
  // that controls definitions (control) first the defined variables of
  // its levels (TPI DefList, CCStLevel).
  void residuals(int32_t count, bool control);
  // Back to the start value x0 after a failed derivative evaluation, with
  // the saved values (TPI DefVals) of the defined variables of its levels
  // for a control column.
  void restorebase(double x0, int32_t col, bool control, int32_t count);

  // ---- counters and history (read by check_stop)
  int32_t Num_DSinf = 0, Num_DSinfCols = 0, Num_MoveCalls = 0, Num_Move = 0;
  int32_t NResidr = 0, NDerivR = 0;
  int64_t NResnlnz = 0;
  int32_t HistoryLast = -1;  // records since the last restart, minus one
  double HistorySum = 0.0;
  int32_t Change_Round = 1, Num_Slack = 0, Num_Chng = 0;
  double Heap_Trust = 0.0, ResIniatScale = 0.0;
  int32_t ncol = 0;  // structural columns without the penalty columns
  int32_t nrow = 0;  // rows without the penalty rows

 private:
  // XSol(j) into the user point (column or slack).
  void to_user(int32_t j);
  // Slope and step of one direction (sigma +1 up, -1 down).
  void change_dir(int32_t col, int sigma);
  // Search loop of one round; the refresh of the heap; the best column.
  void search();
  int32_t refresh_heap(bool& stop);
  int32_t select_best_change(bool& stop);
  void take_root(int32_t j);
  bool record_history();  // false: the ring could not grow
  void stale_all();
  // Rescale the model and restart the residual sum; false on a stop.
  bool rescale();
  void define_changeable();
  // A column with elements in rows that the adjustment does not see (the
  // penalty rows, rows outside the model) moves at most so far that none of
  // those elements passes VarLimitLow in user units: its bounds are
  // narrowed to that range around its value for the adjustment (limit,
  // after the slack-acting columns are chosen) and set back, in user units
  // across a rescaling, at its end (unlimit).
  void limit_moves();
  void unlimit_moves();
  void finish(int32_t& selected, bool& moved);
  // Rows of column col updated by the value change dx (nonlinear rows from
  // the user residuals), with slack absorption; the sum of |Gres|.
  double update_rows(int32_t col, double dx);
  // Nonlinear user rows of column col into Rnto; their number.
  int32_t nonlinear_rows(int32_t col);
  bool stopped() const;

  // One call of movement: its search state and steps.
  class Move;

  Talvex_Model_Info& tmi_;
  // Columns narrowed by limit_moves with their bounds in user units and
  // whether the lower one was infinite.
  struct Narrowed {
    int32_t col;
    double lo, hi;
    bool open_below;
  };
  std::vector<Narrowed> narrowed_;
  // Columns a trial of whose movements failed its rows (1): the later
  // movements of such a column solve the rows set aside after the model
  // from their first trial on.
  std::vector<char> met_limit_;
  bool started_ = false;
  bool entered_ = false;
  int32_t saved_ignore_ = 0;  // IgnoreError on entry
};

}  // namespace talvex
