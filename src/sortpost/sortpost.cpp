// Ordering of the post part after the presolve's class loop: the penalty
// sort of the post-actions, the evaluation levels of the plain
// post-triangular rows, their pivots and the linear-dependence levels.
#include "sortpost/sortpost.h"

#include <algorithm>
#include <cstdint>

#include "intusr/actions.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kPostTria = 1, kNonBinding = 2, kPostObj = 3,
                  kPenaltyRow = 5, kPenaltySRow = 6, kMiniMaxUp = 7,
                  kMiniMaxUp2 = 8, kMiniMaxDown = 9, kMiniMaxDo2 = 10;

bool valid_kind(int32_t kind) {
  return kind >= 1 && kind <= kNumPostActionKinds;
}

// A plain post-triangular action: its row is solved for its pivot column.
bool plain_kind(int32_t kind) { return kind == kPostTria || kind == kPostEQ2; }

// The working state of one ordering: read and write positions in the data
// lists and the counts of moved actions and appended columns.
class SortPost {
 public:
  explicit SortPost(Talvex_Model_Info& tmi)
      : tmi_(tmi), tpi_(*tmi.TPI), p_(*tmi.TPI_F), u_(*tmi.TUM_F) {}
  void run();

 private:
  // Move action i (true) to the work lists, or only pass over its data.
  void movepostdata(int32_t i, bool move);
  // Mark every column of the row (user Jacobian) as in a penalty row.
  void markpenrow(int32_t row);
  // The row is linear in its columns that are not fixed.
  bool isrowlinear(int32_t row) const;

  bool allocate_work();
  void free_work_lists();
  void restart_reads() { read_i_ = read_d_ = 0; }
  void append_col(int32_t col) { p_.TempOrder2Col(++cols_) = col; }
  // The first ni integers and nd reals of the work copies replace the data.
  void copy_back_data(int32_t ni, int32_t nd);
  // "Unknown PostActionType=" and the internal error of the pass.
  void unknown_kind(int32_t kind, int32_t i, int number);
  bool penalty_sort();
  void evaluation_levels();
  void level_sort();
  bool pivots();
  void dependence_levels();
  void trace_actions(const char* title, int32_t from, int32_t to);

  Talvex_Model_Info& tmi_;
  Talvex_Preproc_Info& tpi_;
  Talvex_Preproc_Info_F& p_;
  Talvex_User_Model_F& u_;
  int32_t read_i_ = 0, read_d_ = 0;    // data read so far
  int32_t write_i_ = 0, write_d_ = 0;  // data written to the work lists
  int32_t moved_ = 0;                  // actions moved to the work lists
  int32_t cols_ = 0;                   // columns appended
};

void SortPost::movepostdata(int32_t i, bool move) {
  const int32_t kind = p_.PstActionList(i);
  const int32_t ni = numpostidata[kind], nd = numpostddata[kind];
  if (move) {
    ++moved_;
    p_.TempPostAction(moved_) = kind;
    p_.TempOrder2Row(moved_) = p_.Order2Row(tmi_.TUM->NumCon + 1 - i);
    for (int32_t k = 1; k <= ni; ++k)
      p_.TempIData(write_i_ + k) = p_.PstActionIData(read_i_ + k);
    for (int32_t k = 1; k <= nd; ++k)
      p_.TempDData(write_d_ + k) = p_.PstActionDData(read_d_ + k);
    write_i_ += ni;
    write_d_ += nd;
  }
  read_i_ += ni;
  read_d_ += nd;
}

void SortPost::copy_back_data(int32_t ni, int32_t nd) {
  for (int32_t k = 1; k <= ni; ++k) p_.PstActionIData(k) = p_.TempIData(k);
  for (int32_t k = 1; k <= nd; ++k) p_.PstActionDData(k) = p_.TempDData(k);
}

void SortPost::markpenrow(int32_t row) {
  for (int32_t q = u_.Stlr(row); q < u_.Stlr(row + 1); ++q)
    p_.InPenRow(u_.Rcnu(q)) = 1;
}

bool SortPost::isrowlinear(int32_t row) const {
  if (u_.Func(row) == 0) return true;
  for (int32_t q = u_.Stlr(row); q < u_.Stlr(row + 1); ++q) {
    if (p_.FixedCol(u_.Rcnu(q)) != 0) continue;
    if (!jt_is_efflin(u_.Jact(u_.JpR2C(q)))) return false;
  }
  return true;
}

bool SortPost::allocate_work() {
  const int32_t cols = tpi_.NumPenCol + tpi_.NumPostCol;
  allocate_int(tmi_, tpi::TempPostAction, std::max(tpi_.TotPostAction, 1));
  allocate_int(tmi_, tpi::TempOrder2Row, std::max(tpi_.TotPostAction, 1));
  allocate_int(tmi_, tpi::TempOrder2Col, std::max(cols, 1));
  allocate_int(tmi_, tpi::TempIData, std::max(tpi_.TotPostIData, 1));
  allocate_rvec(tmi_, tpi::TempDData, std::max(tpi_.TotPostDData, 1));
  allocate_log(tmi_, tpi::InPenRow, std::max(tmi_.TUM->NumVar, 1));
  return tmi_.StopLevel < 96;
}

void SortPost::free_work_lists() {
  deallocate_int(tmi_, tpi::TempPostAction, false);
  deallocate_int(tmi_, tpi::TempOrder2Row, false);
  deallocate_int(tmi_, tpi::TempOrder2Col, false);
  deallocate_int(tmi_, tpi::TempIData, false);
  deallocate_rvec(tmi_, tpi::TempDData, false);
  deallocate_log(tmi_, tpi::InPenRow, false);
}

void SortPost::unknown_kind(int32_t kind, int32_t i, int number) {
  doc_free(tmi_, {"Unknown PostActionType=", kind, " at", i});
  tvsyse(tmi_, number, true);
}

void SortPost::trace_actions(const char* title, int32_t from, int32_t to) {
  doc_free(tmi_, {title});
  const int32_t m = tmi_.TUM->NumCon;
  for (int32_t i = from; i <= to; ++i) {
    const int32_t kind = p_.PstActionList(i);
    doc_free(tmi_, {"  Action", i, valid_kind(kind) ? postaction_text[kind] : "?",
                    " row", p_.Order2Row(m + 1 - i) - tmi_.IndexShift});
  }
}

// Penalty sort: NonBinding actions, the PostObj action and the plain
// post-triangular actions make the post part; penalty and minimax actions
// and the plain actions whose pivot column lies in one of their rows make
// the penalty part behind it. False after an internal error.
bool SortPost::penalty_sort() {
  const int32_t total = tpi_.TotPostAction;
  const int32_t n = tmi_.TUM->NumVar, m = tmi_.TUM->NumCon;
  auto row_of = [&](int32_t i) { return p_.Order2Row(m + 1 - i); };

  // Pass 1: NonBinding at once, remember PostObj, mark penalty rows.
  int32_t obj = 0;
  restart_reads();
  for (int32_t i = 1; i <= total; ++i) {
    const int32_t kind = p_.PstActionList(i);
    if (!valid_kind(kind)) {
      unknown_kind(kind, i, kSyserrPostKindPass1);
      return false;
    }
    if (kind == kPostObj) obj = i;
    if (kind >= kPenaltyRow) markpenrow(row_of(i));
    movepostdata(i, kind == kNonBinding);
  }
  if (obj != 0) {
    tpi_.PostRLinear = (tpi_.PostRLinear != 0 && isrowlinear(row_of(obj))) ? 1 : 0;
    // PostObj carries no data: its read position does not matter.
    movepostdata(obj, true);
  }
  const int32_t before_plain = moved_;

  // Pass 2: the plain actions whose pivot column is free of penalty rows.
  restart_reads();
  int32_t pos = n;  // column position of the action's first column
  for (int32_t i = 1; i <= total; ++i) {
    const int32_t kind = p_.PstActionList(i);
    if (!valid_kind(kind)) {
      unknown_kind(kind, i, kSyserrPostKindPass2);
      return false;
    }
    bool move = false;
    if (plain_kind(kind)) {
      const int32_t c = p_.Order2Col(pos);
      if (p_.InPenRow(c) != 0) {
        markpenrow(row_of(i));
      } else {
        move = true;
        append_col(c);
        tpi_.PostRLinear =
            (tpi_.PostRLinear != 0 && isrowlinear(row_of(i))) ? 1 : 0;
        tpi_.PostVarLinear =
            (tpi_.PostVarLinear != 0 && u_.Vari(c) == 0) ? 1 : 0;
      }
    }
    movepostdata(i, move);
    pos -= numpostcolrm[kind];
  }
  tpi_.NumPostRow = moved_;
  tpi_.NumPostCol = cols_;
  tpi_.NumPostTria = moved_ - before_plain;
  tpi_.NumPostIData = write_i_;
  tpi_.NumPostDData = write_d_;

  // Pass 3: the penalty part.
  restart_reads();
  pos = n;
  for (int32_t i = 1; i <= total; ++i) {
    const int32_t kind = p_.PstActionList(i);
    if (!valid_kind(kind)) {
      unknown_kind(kind, i, kSyserrPostKindPass3);
      return false;
    }
    bool move = true;
    switch (kind) {
      case kPostTria:
      case kPostEQ2:
        move = p_.InPenRow(p_.Order2Col(pos)) != 0;
        if (move) append_col(p_.Order2Col(pos));
        break;
      case kPenaltyRow:
        append_col(p_.Order2Col(pos));
        append_col(p_.Order2Col(pos - 1));
        break;
      case kPenaltySRow:
      case kMiniMaxUp:
      case kMiniMaxDown:
        append_col(p_.Order2Col(pos));
        break;
      case kMiniMaxUp2:
      case kMiniMaxDo2:
        break;
      default:  // NonBinding and PostObj
        move = false;
    }
    movepostdata(i, move);
    pos -= numpostcolrm[kind];
  }
  tpi_.NumPenRow = moved_ - tpi_.NumPostRow;
  tpi_.NumPenCol = cols_ - tpi_.NumPostCol;

  // Write back in moving order from the back of the orders. Only moved
  // actions: a second PostObj action is never moved (the count check of
  // the levels reports it).
  for (int32_t t = 1; t <= moved_; ++t) {
    p_.PstActionList(t) = p_.TempPostAction(t);
    const int32_t row = p_.TempOrder2Row(t);
    p_.Order2Row(m + 1 - t) = row;
    p_.Row2Order(row) = m + 1 - t;
  }
  for (int32_t t = 1; t <= cols_; ++t) p_.Order2Col(n + 1 - t) = p_.TempOrder2Col(t);
  copy_back_data(tpi_.TotPostIData, tpi_.TotPostDData);
  tpi_.NumPostAction = total - tpi_.NumPenRow;
  deallocate_log(tmi_, tpi::InPenRow, false);
  if (tmi_.LOTRIA >= 2) {
    doc_free(tmi_, {"SortPostTria: NumPostRow=", tpi_.NumPostRow,
                    " NumPostCol=", tpi_.NumPostCol, " NumPostTria=",
                    tpi_.NumPostTria, " NumPenRow=", tpi_.NumPenRow,
                    " NumPenCol=", tpi_.NumPenCol});
  }
  if (tmi_.LOTRIA >= 6) trace_actions("Post-actions after the penalty sort:", 1, total);
  return true;
}

// A row rises one level above every row whose pivot column it uses
// nonlinearly and stays at least at the level of those it uses linearly.
void SortPost::evaluation_levels() {
  const int32_t last_row = tpi_.LastDefRow, last_col = tpi_.LastDefCol;
  for (int32_t k = 1; k <= tpi_.NumPostRow; ++k) p_.PLevel(k) = 1;
  for (int32_t i = 1; i <= tpi_.NumPostTria; ++i) {
    const int32_t q = p_.Order2Col(last_col + i);
    const int32_t w = p_.Order2Row(last_row + i);
    for (int32_t e = u_.Stcl(q); e < u_.Stcl(q + 1); ++e) {
      const int32_t y = u_.Rnum(e);
      const int32_t k = p_.Row2Order(y) - last_row;
      if (y == w || k < 1) continue;
      if (jt_is_linear(u_.Jact(e))) {
        p_.PLevel(k) = std::max(p_.PLevel(k), p_.PLevel(i));
      } else {
        p_.PLevel(k) = std::max(p_.PLevel(k), p_.PLevel(i) + 1);
        tpi_.NumPLevel = std::max(tpi_.NumPLevel, p_.PLevel(k));
      }
    }
  }
}

// Sort the plain block by level, level 1 at the front of the post part;
// inside a level the rows keep their order. The NonBinding and PostObj rows
// stay at the back and join the last level.
void SortPost::level_sort() {
  const int32_t n = tmi_.TUM->NumVar, m = tmi_.TUM->NumCon;
  const int32_t q0 = tpi_.NumPostAction - tpi_.NumPostTria;
  const int32_t levels = tpi_.NumPLevel;
  allocate_int(tmi_, tpi::PLevelSt, levels + 1);
  if (tmi_.StopLevel >= 96) return;
  // A counting sort: the highest level first, inside a level the actions
  // in their order. PLevelSt counts the actions of each level, then serves
  // as the next free slot of each level.
  auto level_of = [&](int32_t j) {
    const int32_t level = p_.PLevel(tpi_.NumPostRow + 1 - j);
    return level >= 1 && level <= levels ? level : 0;
  };
  for (int32_t level = 1; level <= levels + 1; ++level) p_.PLevelSt(level) = 0;
  for (int32_t j = q0 + 1; j <= tpi_.NumPostAction; ++j)
    if (const int32_t level = level_of(j)) ++p_.PLevelSt(level);
  int32_t slot = 1;
  for (int32_t level = levels; level >= 1; --level) {
    const int32_t count = p_.PLevelSt(level);
    p_.PLevelSt(level) = slot;
    slot += count;
  }
  // Each slot keeps its action and the action's data position until the
  // actions are moved in slot order. Plain actions have as many integers as
  // reals of data.
  static_assert(numpostidata[kPostTria] == numpostddata[kPostTria] &&
                numpostidata[kPostEQ2] == numpostddata[kPostEQ2]);
  int32_t data = 0;
  for (int32_t j = q0 + 1; j <= tpi_.NumPostAction; ++j) {
    if (const int32_t level = level_of(j)) {
      const int32_t t = p_.PLevelSt(level)++;
      p_.TempPostAction(t) = j;
      p_.TempOrder2Row(t) = data;
    }
    data += numpostidata[p_.PstActionList(j)];
  }
  moved_ = cols_ = write_i_ = write_d_ = 0;
  for (int32_t t = 1; t < slot; ++t) {
    const int32_t j = p_.TempPostAction(t);
    read_i_ = read_d_ = p_.TempOrder2Row(t);
    movepostdata(j, true);
    append_col(p_.Order2Col(n + q0 + 1 - j));
  }
  // A level starts where the levels above it end, counted from the back of
  // the post columns; the next free slot of a level is the first of the one
  // below.
  for (int32_t level = 2; level <= levels; ++level)
    p_.PLevelSt(level) = tpi_.NumPostCol + 2 - p_.PLevelSt(level);
  p_.PLevelSt(1) = 1;
  p_.PLevelSt(levels + 1) = tpi_.NumPostRow + 1;
  for (int32_t t = 1; t <= moved_; ++t) {
    const int32_t row = p_.TempOrder2Row(t);
    p_.Order2Row(m - q0 + 1 - t) = row;
    p_.Row2Order(row) = m - q0 + 1 - t;
    p_.Order2Col(n + 1 - t) = p_.TempOrder2Col(t);
    p_.PstActionList(q0 + t) = p_.TempPostAction(t);
  }
  copy_back_data(tpi_.NumPostIData, tpi_.NumPostDData);
  if (tmi_.LOTRIA >= 6) {
    for (int32_t level = 1; level <= levels; ++level)
      doc_free(tmi_, {"Evaluation level", level, " starts at post position",
                      p_.PLevelSt(level)});
  }
}

}  // namespace

void countpostdp(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  tpi.NumPostDP = 0;
  for (int32_t k = 1; k <= tpi.NumPostTria; ++k)
    if (u.Vari(p.Order2Col(tpi.LastDefCol + k)) > 0) tpi.NumPostDP = k;
}

namespace {

// The pivot element of each plain post row goes to the front of its
// column. False after an internal error: a pivot that is not in its row.
bool SortPost::pivots() {
  const int32_t last_row = tpi_.LastDefRow, last_col = tpi_.LastDefCol;
  const int32_t nz = tmi_.TUM->NumNz;
  allocate_int(tmi_, tpi::PostPivot, tpi_.NumPostRow);
  if (tmi_.StopLevel >= 96) return false;
  for (int32_t k = 1; k <= tpi_.NumPostTria; ++k) {
    const int32_t q = p_.Order2Col(last_col + k);
    const int32_t w = p_.Order2Row(last_row + k);
    const int32_t head = u_.Stcl(q);
    int32_t found = 0;
    for (int32_t e = head; e < u_.Stcl(q + 1) && found == 0; ++e)
      if (u_.Rnum(e) == w) found = e;
    if (found == 0) {
      doc_free(tmi_, {"Pivot of post position", k, " not found: column",
                      q - tmi_.IndexShift, " has no element in row",
                      w - tmi_.IndexShift});
      tvsyse(tmi_, kSyserrPostPivotMissing, true);
      return false;
    }
    if (found != head) permutejacele(tmi_, found, head);
    p_.PostPivot(k) = head;
  }
  for (int32_t k = tpi_.NumPostTria + 1; k <= tpi_.NumPostRow; ++k)
    p_.PostPivot(k) = nz + p_.Order2Row(last_row + k);
  countpostdp(tmi_);
  return true;
}

// Levels for linear dependence: a row rises one level above every row whose
// pivot column it uses, and the levels never fall along the post part.
void SortPost::dependence_levels() {
  const int32_t last_row = tpi_.LastDefRow;
  const int32_t nz = tmi_.TUM->NumNz;
  const int32_t npost = tpi_.NumPostRow;
  auto row_length = [&](int32_t r) { return u_.Stlr(r + 1) - u_.Stlr(r); };
  for (int32_t k = 1; k <= npost; ++k) p_.PLevel(k) = 1;
  int32_t levels = 1;
  tpi_.NumPostNZ = 0;
  for (int32_t k = 1; k <= tpi_.NumPostTria; ++k) {
    const int32_t piv = p_.PostPivot(k);
    const int32_t r = u_.Rnum(piv), c = u_.Cnum(piv);
    tpi_.NumPostNZ += row_length(r);
    if (k >= 2) p_.PLevel(k) = std::max(p_.PLevel(k - 1), p_.PLevel(k));
    levels = std::max(levels, p_.PLevel(k));
    for (int32_t e = u_.Stcl(c); e < u_.Stcl(c + 1); ++e) {
      const int32_t y = u_.Rnum(e);
      const int32_t kk = p_.Row2Order(y) - last_row;
      if (y == r || kk < 1) continue;
      p_.PLevel(kk) = std::max(p_.PLevel(kk), p_.PLevel(k) + 1);
      levels = std::max(levels, p_.PLevel(kk));
    }
  }
  for (int32_t k = tpi_.NumPostTria + 1; k <= npost; ++k) {
    tpi_.NumPostNZ += row_length(p_.PostPivot(k) - nz);
    p_.PLevel(k) = levels;
  }
  tpi_.NumPlevelL = levels;
  allocate_int(tmi_, tpi::PLevelLSt, levels + 1);
  if (tmi_.StopLevel >= 96) return;
  p_.PLevelLSt(1) = 1;
  int32_t counter = 1;
  for (int32_t l = 1; l <= npost; ++l) {
    if (p_.PLevel(l) > counter) {
      ++counter;
      p_.PLevelLSt(counter) = l;
    }
  }
  p_.PLevelLSt(counter + 1) = npost + 1;
  if (tmi_.LOTRIA >= 6) {
    for (int32_t level = 1; level <= counter; ++level)
      doc_free(tmi_, {"Dependence level", level, " starts at post position",
                      p_.PLevelLSt(level)});
  }
}

void SortPost::run() {
  tpi_.TotPostAction = tpi_.NumPostAction;
  tpi_.TotPostIData = tpi_.NumPostIData;
  tpi_.TotPostDData = tpi_.NumPostDData;
  if (tpi_.TotPostAction == 0) return;
  if (!allocate_work()) return;
  define_log(tmi_, p_.InPenRow, 0);
  if (tmi_.LOTRIA >= 2) {
    doc_free(tmi_, {"SortPostTria: TotPostAction=", tpi_.TotPostAction,
                    " TotPostIData=", tpi_.TotPostIData, " TotPostDData=",
                    tpi_.TotPostDData});
  }
  if (tmi_.LOTRIA >= 6)
    trace_actions("Post-actions as recorded:", 1, tpi_.TotPostAction);
  if (!penalty_sort()) {
    free_work_lists();
    return;
  }

  const bool any = tpi_.NumPostRow > 0;
  const bool linear = tmi_.TUM->LinearModel != 0;
  if (any) {
    tpi_.NumPLevel = 1;
    tpi_.LastDefRow = tmi_.TUM->NumCon - tpi_.NumPostRow;
    tpi_.LastDefCol = tmi_.TUM->NumVar - tpi_.NumPostCol;
    if (linear) {
      allocate_int(tmi_, tpi::PLevelSt, 2);
      if (tmi_.StopLevel >= 96) return free_work_lists();
      p_.PLevelSt(1) = 1;
      p_.PLevelSt(2) = tpi_.NumPostRow + 1;
    } else {
      if (tpi_.NumPostCol != tpi_.NumPostTria) {
        tvsyse(tmi_, kSyserrPostColCount, true);
        return free_work_lists();
      }
      if (tpi_.NumPostAction != tpi_.NumPostRow) {
        tvsyse(tmi_, kSyserrPostActionCount, true);
        return free_work_lists();
      }
      allocate_int(tmi_, tpi::PLevel, tpi_.NumPostRow);
      if (tmi_.StopLevel >= 96) return free_work_lists();
      evaluation_levels();
      level_sort();
      if (tmi_.StopLevel >= 96) return free_work_lists();
    }
  }
  free_work_lists();
  if (!any) return;
  if (!pivots()) {
    deallocate_int(tmi_, tpi::PLevel, false);
    return;
  }
  if (linear) {
    allocate_int(tmi_, tpi::PLevel, tpi_.NumPostRow);
    if (tmi_.StopLevel >= 96) return;
  }
  dependence_levels();
  deallocate_int(tmi_, tpi::PLevel, false);
}

}  // namespace

void sortposttria(Talvex_Model_Info& tmi) { SortPost(tmi).run(); }

}  // namespace talvex
