// The definitional block in the orders: its sizes, its evaluation levels,
// the layout of the defined columns, and the removal of definitions.
#include <algorithm>
#include <string_view>

#include "defcon/defcon_state.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The level and the sort vectors of one level sort (with TempFill).
constexpr IntMember kSortArrays[] = {tpi::DCLevel,       tpi::TempOrder2Row,
                                     tpi::TempOrder2Col, tpi::TempDefEQ2,
                                     tpi::TempNzRow,     tpi::TempNzCol};
// The control structures of one pass, in the order they are freed.
constexpr IntMember kControlArrays[] = {
    tpi::DefRowNzDef, tpi::DefRowNzCon, tpi::DefColNzDef, tpi::DefColNzCon,
    tpi::ConRowCols,  tpi::ConRowTo,    tpi::ConRowFrom,  tum::ConRowNo,
    tpi::ConColRows,  tpi::ConColTo,    tpi::ConColFrom,  tum::ConColNo,
    tim::ConColIndx,  tim::ConRowIndx};

}  // namespace

// The order runs pre-triangle, full model with its penalty part last, definitional block,
// post-triangle, so each boundary follows by subtraction from the end. With NumCon=100,
// NumPostRow=10 and NumDef=20 the full model ends at 70; NumPreRow=5 then gives 65 full rows, and
// NumPenRow=3 puts the last row without penalty at 67. It has to run again after every change of
// NumDef, since the other methods here find the block through LastFulRow and LastFulCol.
void DefconState::defsizes() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model& tum = *tmi_.TUM;
  tpi.LastFulRow = tum.NumCon - tpi.NumPostRow - tpi.NumDef;
  tpi.LastFulCol = tum.NumVar - tpi.NumPostCol - tpi.NumDef;
  tpi.NumFulRow = tpi.LastFulRow - tpi.NumPreRow;
  tpi.NumFulCol = tpi.LastFulCol - tpi.NumPreCol;
  tmi_.TIM->NumRow = tpi.NumFulRow;
  tpi.LastNPRow = tpi.LastFulRow - tpi.NumPenRow;
  tpi.NumNPRow = tpi.NumFulRow - tpi.NumPenRow;
  tpi.LastNpCol = tpi.LastFulCol - tpi.NumPenCol;
  tpi.NumNpCol = tpi.NumFulCol - tpi.NumPenCol;
  if (tmi_.LODEFC < 2) return;
  doc_free(tmi_, {"Various sizes depending on NumDef=", tpi.NumDef});
  const struct {
    const char* label;
    int32_t rows, cols;
  } sizes[] = {{"Pre-triangle          ", tpi.NumPreRow, tpi.NumPreCol},
               {"No-penalty model      ", tpi.NumNPRow, tpi.NumNpCol},
               {"Full model            ", tpi.NumFulRow, tpi.NumFulCol},
               {"Full with definitions ", tpi.NumDefRow, tpi.NumDefCol},
               {"Post-triangle         ", tpi.NumPostRow, tpi.NumPostCol},
               {"Last no-penalty       ", tpi.LastNPRow, tpi.LastNpCol},
               {"Last full model       ", tpi.LastFulRow, tpi.LastFulCol},
               {"Last definition       ", tpi.LastDefRow, tpi.LastDefCol}};
  for (const auto& z : sizes)
    doc_fmt(tmi_, "(A,2I10)", {z.label, z.rows, z.cols});
}

// Gives the row or the column half of the block in one shape, so the moves below are written once.
// The bounds are read at the time of the call: a BlockSide taken before defsizes() keeps the old
// last_full.
DefconState::BlockSide DefconState::side(bool rows) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  if (rows) {
    return {f.Order2Row,    f.Row2Order,    f.DefRows,
            tpi.LastFulRow, tpi.LastDefRow, tpi.NumPenRow};
  }
  return {f.Order2Col,    f.Col2Order,    f.DefCols,
          tpi.LastFulCol, tpi.LastDefCol, tpi.NumPenCol};
}

// Turns the order "penalties, definitions" at the end of the block into "definitions, penalties",
// both parts keeping their inner order. It relies on last_def, NumDef and the penalty count but
// not on last_full, so doremove() can reach it through clearnumdef() while LastFulRow is still the
// old value. DefRows or DefCols serves as scratch and is overwritten.
void DefconState::move_before_penalties(bool rows) {
  const BlockSide b = side(rows);
  const int32_t n = tmi_.TPI->NumDef, last = b.last_def;
  for (int32_t j = 1; j <= n; ++j) b.defs(j) = b.order(last + 1 - j);
  if (b.pen > 0) {
    // The shift runs from the top down because source and target can overlap. With last=10, n=3
    // and two penalties at 6 and 7, position 10 takes 7 and 9 takes 6; the definitions from 8, 9
    // and 10 then go to 6, 7 and 8.
    for (int32_t p = last; p >= last - b.pen + 1; --p) {
      b.order(p) = b.order(p - n);
      b.back(b.order(p)) = p;
    }
  }
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t p = last - b.pen + 1 - j;
    b.order(p) = b.defs(j);
    b.back(b.defs(j)) = p;
  }
}

// Gives up the whole block: its rows and columns become ordinary members of the model without
// penalties.
void DefconState::clearnumdef() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"ClearNumDef: NumDef=", tpi.NumDef, " NumPenRow=",
                    tpi.NumPenRow, " NumPenCol=", tpi.NumPenCol});
  }
  tpi.NumConCol = 0;
  tpi.NumConRow = 0;
  tpi.UpdateByCol = 1;
  if (tmi_.TIM_F->ConColIndx.associated())
    clear_int(tmi_, tmi_.TIM_F->ConColIndx);
  // Without penalties the definitions already follow the model directly, and setting NumDef to 0
  // is enough to absorb them. Otherwise they must pass the penalty part first, while NumDef still
  // holds the block length that the move reads. A side with no penalties is written back
  // unchanged.
  if (tpi.NumDef > 0 && (tpi.NumPenRow > 0 || tpi.NumPenCol > 0)) {
    move_before_penalties(true);
    move_before_penalties(false);
  }
  tpi.NumDef = 0;
  defsizes();
}

// Rebuilds the tail of one order as removed definitions, penalties, kept definitions, filling it
// from last_def downwards. NumRemoved must equal the number of set flags in DefRemoved, because
// the penalty shift uses it as its distance. Example: penalties at 6 and 7, definitions at 8 to
// 10, the second one removed: the kept ones end at 9 and 10, the penalties at 7 and 8, the removed
// one at 6.
void DefconState::remove_from_order(bool rows) {
  const BlockSide b = side(rows);
  const LogView removed = tmi_.TPI_F->DefRemoved;
  const int32_t n = tmi_.TPI->NumDef, m = tmi_.TPI->NumRemoved;
  for (int32_t i = 1; i <= n; ++i) b.defs(i) = b.order(b.last_full + i);
  int32_t pos = b.last_def;
  // The definitions that stay, from the end of the block down.
  for (int32_t i = n; i >= 1; --i) {
    if (removed(i)) continue;
    b.order(pos) = b.defs(i);
    b.back(b.defs(i)) = pos;
    --pos;
  }
  // The penalty part moves up by the number removed.
  for (int32_t p = pos; p >= pos - b.pen + 1; --p) {
    b.order(p) = b.order(p - m);
    b.back(b.order(p)) = p;
  }
  pos -= b.pen;
  // The removed definitions join the model without penalties.
  for (int32_t i = n; i >= 1; --i) {
    if (!removed(i)) continue;
    b.order(pos) = b.defs(i);
    b.back(b.defs(i)) = pos;
    --pos;
  }
}

// Takes the flagged definitions out of the block and closes the gaps in the vectors that run
// parallel to it. The flags, NumDef and NumRemoved all describe the old block until both orders
// are rebuilt, so they are reset only afterwards. Nonzero ControlsBuilt means the control
// structures exist and must be freed, as they belong to the block before the removal.
void DefconState::doremove(int32_t ControlsBuilt, std::string_view Reason) {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const int32_t n = tpi.NumDef;
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"Calling DoRemove with NumDef=", n,
                    " and NumRemoved=", tpi.NumRemoved});
  }
  const LogView removed = f.DefRemoved;
  // Compaction in place is possible because k never passes i, so no entry is overwritten before it
  // is read.
  if (RemoveDefs) {
    int32_t k = 0;
    for (int32_t i = 1; i <= n; ++i) {
      if (removed(i)) continue;
      ++k;
      f.NzRow(k) = f.NzRow(i);
      f.NzCol(k) = f.NzCol(i);
      f.Fill(k) = f.Fill(i);
    }
  }
  // The report has to come before the orders change: the positions LastFulRow + i still name
  // definition i here.
  if (tmi_.LODEFC >= 2) {
    for (int32_t i = 1; i <= n; ++i) {
      if (!removed(i)) continue;
      doc_fmt(tmi_,
              "('Jace(',i8,',',i8,') removed from definitional set due to ',A)",
              {f.Order2Row(tpi.LastFulRow + i), f.Order2Col(tpi.LastFulCol + i),
               Reason});
    }
  }
  remove_from_order(true);
  remove_from_order(false);
  int32_t k = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (!removed(i)) f.DefEQ2(++k) = f.DefEQ2(i);
  }
  tpi.NumDef = n - tpi.NumRemoved;
  tpi.NumRemoved = 0;
  define_log(tmi_, f.DefRemoved, 0);
  // A block that has shrunk below the minimum is dropped completely. clearnumdef() calls
  // defsizes() itself, so the sizes are brought up to date on either path.
  if (tpi.NumDef < NumDefMin) {
    clearnumdef();
  } else {
    defsizes();
  }
  if (ControlsBuilt == 0) return;
  for (IntMember a : kControlArrays) deallocate_int(tmi_, a, false);
}

// Sorts the definitions by evaluation level and leaves the level boundaries in DCStLevel. It is a
// counting sort through temporary copies, and everything indexed by position in the block moves
// together: both orders with their inverses, DefEQ2, NzRow, NzCol and Fill. DCLevel itself stays
// in the old order and is freed at the end.
void DefconState::FindDefOrder() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t n = tpi.NumDef;
  for (IntMember a : kSortArrays) allocate_int(tmi_, a, n);
  allocate_lint(tmi_, tpi::TempFill, n);
  if (tmi_.StopLevel > 0) return;
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"Ordering based on LastFulRow=", tpi.LastFulRow,
                    " LastFulCol=", tpi.LastFulCol, " and NumDef=", n});
  }
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  IView level = f.DCLevel, start = f.DCStLevel;
  const IView o2r = f.Order2Row, r2o = f.Row2Order, o2c = f.Order2Col,
              c2o = f.Col2Order;
  const int32_t lfr = tpi.LastFulRow, lfc = tpi.LastFulCol;

  // Levels: a definition used through a linear element keeps the user's
  // level, through a nonlinear one it is a level later. The row of a
  // definition uses only defined columns of earlier positions, so the
  // level of i is final when i is reached.
  define_int(tmi_, level, 1);
  clear_int(tmi_, start);
  int32_t levels = 1;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t q = o2c(lfc + i);
    for (int32_t e = u.Stcl(q); e < u.Stcl(q + 1); ++e) {
      const int32_t o = r2o(u.Rnum(e)) - lfr;
      if (o < 1 || o > n) continue;
      const int32_t d = jt_is_efflin(u.Jact(e)) ? 0 : 1;
      // For example, if definition 3 uses the column of definition 1 (level 1) nonlinearly it gets
      // level 2, and a definition 4 that uses column 3 linearly gets level 2 as well. The largest
      // level over all uses counts.
      level(o) = std::max(level(o), level(i) + d);
      levels = std::max(levels, level(o));
    }
  }
  tpi.NumDCLevels = levels;
  if (tmi_.LODEFC >= 3) ps_int(tmi_, level, "TPI%DCLevel", n);

  // Counts into starts, then a stable scatter by level.
  for (int32_t i = 1; i <= n; ++i) start(level(i)) += 1;
  if (tmi_.LODEFC >= 3) ps_int(tmi_, start, "Level counts", levels);
  // Levels 1, 2, 1 give the counts 2 and 1, which become the starts 1 and 3. The scatter then
  // sends definitions 1, 2 and 3 to positions 1, 3 and 2.
  int32_t s = 1;
  for (int32_t l = 1; l <= levels; ++l) {
    const int32_t c = start(l);
    start(l) = s;
    s += c;
  }
  if (tmi_.LODEFC >= 3) {
    ps_int(tmi_, start, "Level starts", levels);
    doc_free(tmi_, {"Orders before the level sort:"});
    pv_int(tmi_, o2r, "TPI%Order2Row");
    pv_int(tmi_, o2c, "TPI%Order2Col");
  }
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t t = start(level(i));
    f.TempOrder2Row(t) = o2r(lfr + i);
    f.TempOrder2Col(t) = o2c(lfc + i);
    f.TempDefEQ2(t) = f.DefEQ2(i);
    f.TempNzRow(t) = f.NzRow(i);
    f.TempNzCol(t) = f.NzCol(i);
    f.TempFill(t) = f.Fill(i);
    start(level(i)) += 1;
  }
  // The scatter has advanced each start to the start of the next level, so shifting the values up
  // by one level restores them: 3, 4 becomes 1, 3. The extra entry levels + 1 gets the end, here
  // 4, so that level l always covers start(l) to start(l + 1) - 1.
  s = 1;
  for (int32_t l = 1; l <= levels; ++l) {
    const int32_t c = start(l);
    start(l) = s;
    s = c;
  }
  start(levels + 1) = s;
  for (int32_t i = 1; i <= n; ++i) {
    o2r(lfr + i) = f.TempOrder2Row(i);
    r2o(o2r(lfr + i)) = lfr + i;
    o2c(lfc + i) = f.TempOrder2Col(i);
    c2o(o2c(lfc + i)) = lfc + i;
    f.DefEQ2(i) = f.TempDefEQ2(i);
    f.NzRow(i) = f.TempNzRow(i);
    f.NzCol(i) = f.TempNzCol(i);
    f.Fill(i) = f.TempFill(i);
  }
  if (tmi_.LODEFC >= 3) {
    ps_int(tmi_, start, "TPI%DCStLevel", levels + 1);
    doc_free(tmi_, {"Orders after the level sort:"});
    pv_int(tmi_, o2r, "TPI%Order2Row");
    pv_int(tmi_, o2c, "TPI%Order2Col");
  }
  deallocate_lint(tmi_, tpi::TempFill, true);
  for (IntMember a : kSortArrays) deallocate_int(tmi_, a, true);
}

// Arranges each defined column as pivot, elements in rows of the full model and the block, then
// the remaining elements. It works from the current orders, so a later change of the order or of
// the block calls for a new pass.
void DefconState::PermuteDefCols() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  for (int32_t i = 1; i <= tpi.NumDef; ++i) {
    const int32_t q = f.Order2Col(tpi.LastFulCol + i);
    const int32_t r = f.Order2Row(tpi.LastFulRow + i);
    const int32_t first = u.Stcl(q), last = u.Stcl(q + 1) - 1;
    int32_t p = first;
    while (p <= last && u.Rnum(p) != r) ++p;
    if (p > last) {
      // Every later elimination divides by the first element of the
      // column: without the pivot there it would use a wrong one.
      doc_free(tmi_, {"PermuteDefCols: definitional row", r,
                      " is not in defined column", q, " of definition", i});
      tvsyse(tmi_, kSyserrPivotNotInColumn, true);
      return;
    }
    permutejacele(tmi_, first, p);
    int32_t end = last;
    // Going down from the end, an element outside the range is exchanged with the last one not yet
    // set aside, which has already been checked. With elements 10 to 14 and outsiders at 12 and
    // 14, end falls to 13 and then 12, leaving the outsiders at 13 and 14. The pivot at first is
    // never moved.
    for (p = last; p >= first + 1; --p) {
      const int32_t pos = f.Row2Order(u.Rnum(p));
      if (pos <= tpi.NumPreRow || pos > tpi.LastDefRow) {
        permutejacele(tmi_, end, p);
        --end;
      }
    }
    u.DefColEnd(i) = end;
  }
  if (tmi_.LODEFC >= 4) {
    doc_free(tmi_, {"After PermuteDefCols"});
    pv_int(tmi_, u.Stcl, "TUM%Stcl");
    pv_int(tmi_, u.Rnum, "TUM%Rnum");
  }
}

}  // namespace talvex
