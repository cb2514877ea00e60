// Control detection and the fill estimate of one pruning pass: the full
// model's rows and columns split into control and independent ones, the
// control numbering, the counts the internal model is sized from, and the
// decision whether the definitional block must be thinned.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Control numbers by internal line, as a list of user lines in internal
// order: line w with index(w) >= 1 appends order(offset + w).
void number_controls(const IView& index, const IView& order, int32_t offset,
                     int32_t lines, const IView& user) {
  int32_t n = 0;
  for (int32_t w = 1; w <= lines; ++w)
    if (index(w) >= 1) user(++n) = order(offset + w);
}

}  // namespace

// Sorts the elements of one user column by the order position of their row. With NumPreRow=2,
// LastFulRow=5 and LastDefRow=8, positions 1 and 9 are skipped, 4 goes to NzCon and 7 to NzDef.
// NzCon takes every full-model row here, control or not, unlike the NzCon of countdefrow.
void DefconState::countdefcol(int32_t col, int32_t& NzDef,
                              int32_t& NzCon) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const IView& row2order = tmi_.TPI_F->Row2Order;
  NzDef = NzCon = 0;
  for (int32_t p = u.Stcl(col); p < u.Stcl(col + 1); ++p) {
    const int32_t pos = row2order(u.Rnum(p));
    if (pos <= tpi.NumPreRow || pos > tpi.LastDefRow) continue;
    if (pos > tpi.LastFulRow) {
      ++NzDef;
    } else {
      ++NzCon;
    }
  }
}

// The row counterpart, but NzCon takes only columns already numbered in ConColIndx, so the column
// scan must be complete before the first call. NzTot also holds the elements in independent
// columns; their number is NzTot - NzDef - NzCon.
void DefconState::countdefrow(int32_t row, int32_t& NzDef, int32_t& NzCon,
                              int32_t& NzTot) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const IView& col2order = tmi_.TPI_F->Col2Order;
  const IView& index = tmi_.TIM_F->ConColIndx;
  NzDef = NzCon = NzTot = 0;
  for (int32_t p = u.Stlr(row); p < u.Stlr(row + 1); ++p) {
    const int32_t pos = col2order(u.Rcnu(p));
    if (pos <= tpi.NumPreCol || pos > tpi.LastDefCol) continue;
    ++NzTot;
    if (pos > tpi.LastFulCol) {
      ++NzDef;
    } else if (index(pos - tpi.NumPreCol) >= 1) {
      ++NzCon;
    }
  }
}

// The control numbering of one side (user line by control number) and the
// storage of its lists, from the classification of the scan; false when an
// allocation failed.
bool DefconState::control_lists(bool rows) {
  // NumConRow or NumConCol sizes the lists, so the scan of that side must have run to its end
  // before this call.
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const int32_t count = rows ? tpi.NumConRow : tpi.NumConCol;
  allocate_int(tmi_, rows ? tum::ConRowNo : tum::ConColNo, count);
  allocate_int(tmi_, rows ? tpi::ConRowFrom : tpi::ConColFrom, count);
  allocate_int(tmi_, rows ? tpi::ConRowTo : tpi::ConColTo, count);
  allocate_int(tmi_, rows ? tpi::ConRowCols : tpi::ConColRows, 4 * tpi.NumDef);
  if (tmi_.StopLevel > 0) return false;
  // With no definitions no line became a control, so there is nothing to number or clear.
  if (tpi.NumDef >= 1) {
    if (rows) {
      number_controls(tmi_.TIM_F->ConRowIndx, f.Order2Row, tpi.NumPreRow,
                      tpi.NumFulRow, tmi_.TUM_F->ConRowNo);
    } else {
      number_controls(tmi_.TIM_F->ConColIndx, f.Order2Col, tpi.NumPreCol,
                      tpi.NumFulCol, tmi_.TUM_F->ConColNo);
    }
    clear_int(tmi_, rows ? f.ConRowFrom : f.ConColFrom);
    clear_int(tmi_, rows ? f.ConRowTo : f.ConColTo);
  }
  return true;
}

// Columns are classified before rows because countdefrow reads ConColIndx. The tpi counts and the
// two Ctl sums restart at zero, while the NumNz and DnsCol members are added to or maximized from
// the values they have on entry.
void DefconState::findcontrols() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t nd = tpi.NumDef;
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"FindControls using NumFulRow=", tpi.NumFulRow,
                    ", NumFulCol=", tpi.NumFulCol, " and NumDef=", nd});
  }
  allocate_int(tmi_, tim::ConRowIndx, tpi.NumDefRow);
  allocate_int(tmi_, tim::ConColIndx, tpi.NumDefCol);
  for (IntMember a : {tpi::DefColNzCon, tpi::DefColNzDef, tpi::DefRowNzCon,
                      tpi::DefRowNzDef})
    allocate_int(tmi_, a, nd);
  if (tmi_.StopLevel > 0) return;
  tpi.NumConCol = tpi.NumConRow = 0;
  tpi.NumTriaNz = tpi.NumInNz = tpi.NumOutNz = tpi.NumCCNz = 0;
  CtlRowOutNz = CtlColOutNz = 0;
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  Talvex_Internal_Model_F& tf = *tmi_.TIM_F;
  Talvex_User_Model_F& uf = *tmi_.TUM_F;
  // Zero means independent: countdefrow and number_controls both test for a number of at least 1,
  // and the scans store numbers for control lines only.
  clear_int(tmi_, tf.ConRowIndx);
  clear_int(tmi_, tf.ConColIndx);
  // Without definitions every line is independent and only the sums are
  // wanted: the scans run in parallel unless each line is traced.
  const bool parallel = nd == 0 && tmi_.LODEFC < 3;

  // Columns.
  if (parallel) {
    const int32_t threads = loop_threads(tmi_, tpi.NumFulCol);
    parallel_loop_line(tmi_, "FindControls_A", threads);
    int64_t sum = 0;
    // Starting from the member's value keeps an earlier, larger maximum when dense is stored back.
    int32_t dense = DnsColIv;
    run_ranges(threads, 1, tpi.NumFulCol, [&](int32_t, int32_t lo, int32_t hi) {
      int64_t my_sum = 0;
      int32_t my_dense = DnsColIv;
      for (int32_t w = lo; w <= hi; ++w) {
        int32_t nz_def = 0, nz_con = 0;
        countdefcol(f.Order2Col(tpi.NumPreCol + w), nz_def, nz_con);
        my_sum += nz_con;
        my_dense = std::max(my_dense, nz_con);
      }
      // Each range works on its own sum and maximum and touches the shared ones once at its end.
      // Integer sums and maxima do not depend on the order in which the ranges finish.
      std::atomic_ref<int64_t>(sum).fetch_add(my_sum);
      atomic_max_int(dense, my_dense);
    });
    NumNzIv += sum;
    DnsColIv = dense;
  } else {
    for (int32_t w = 1; w <= tpi.NumFulCol; ++w) {
      const int32_t col = f.Order2Col(tpi.NumPreCol + w);
      int32_t nz_def = 0, nz_con = 0;
      countdefcol(col, nz_def, nz_con);
      // One element in a definitional row is enough to make the column a control. For nz_con=3 and
      // nz_def=2, NumInNz grows by 2, CtlColOutNz by 3, NumNzCvB by 3 + 2*2 = 7, and DnsColCvB
      // becomes at least 5.
      if (nz_def >= 1) {
        tpi.NumInNz += nz_def;
        CtlColOutNz += nz_con;
        tf.ConColIndx(w) = ++tpi.NumConCol;
        NumNzCvB += int64_t{nz_con} + 2 * int64_t{nz_def};
        DnsColCvB = std::max(DnsColCvB, nz_con + nz_def);
      } else {
        NumNzIv += nz_con;
        DnsColIv = std::max(DnsColIv, nz_con);
      }
      if (tmi_.LODEFC >= 3) {
        doc_free(tmi_, {"Column", w, " user", col, " NzDef=", nz_def,
                        " NzCon=", nz_con});
      }
    }
  }
  if (!control_lists(false)) return;

  // Rows.
  if (parallel) {
    const int32_t threads = loop_threads(tmi_, tpi.NumFulRow);
    parallel_loop_line(tmi_, "FindControls_B", threads);
    int64_t sum = 0;
    run_ranges(threads, 1, tpi.NumFulRow, [&](int32_t, int32_t lo, int32_t hi) {
      int64_t my_sum = 0;
      for (int32_t j = lo; j <= hi; ++j) {
        int32_t nz_def = 0, nz_con = 0, nz_tot = 0;
        countdefrow(f.Order2Row(tpi.NumPreRow + j), nz_def, nz_con, nz_tot);
        my_sum += nz_tot;
      }
      std::atomic_ref<int64_t>(sum).fetch_add(my_sum);
    });
    NumNzIC += sum;
  } else {
    for (int32_t j = 1; j <= tpi.NumFulRow; ++j) {
      const int32_t row = f.Order2Row(tpi.NumPreRow + j);
      int32_t nz_def = 0, nz_con = 0, nz_tot = 0;
      countdefrow(row, nz_def, nz_con, nz_tot);
      // An element in a defined column makes the row a control. For nz_def=2, nz_con=3 and
      // nz_tot=9, NumOutNz grows by 2, NumCCNz by 3 and CtlRowOutNz by 7, of which 4 lie in
      // independent columns. determinefill relies on this difference.
      if (nz_def >= 1) {
        tpi.NumOutNz += nz_def;
        tpi.NumCCNz += nz_con;
        CtlRowOutNz += nz_tot - nz_def;
        tf.ConRowIndx(j) = ++tpi.NumConRow;
      } else {
        NumNzIC += nz_tot;
      }
      if (tmi_.LODEFC >= 3) {
        doc_free(tmi_, {"Row", j, " user", row, " NzDef=", nz_def,
                        " NzCon=", nz_con, " NzTot=", nz_tot});
      }
    }
  }
  // Widening the first term makes the addition 64-bit.
  NumNzCCB = int64_t{tpi.NumCCNz} + tpi.NumOutNz;
  if (!control_lists(true)) return;
  if (tmi_.LODEFC >= 3) {
    pv_inti(tmi_, tf.ConColIndx, "TIM%ConColIndx");
    pv_inti(tmi_, uf.ConColNo, "TUM%ConColNo");
    pv_inti(tmi_, tf.ConRowIndx, "TIM%ConRowIndx");
    pv_inti(tmi_, uf.ConRowNo, "TUM%ConRowNo");
  }

  // The definitional block, counted once by its columns and once by its
  // rows.
  for (int32_t k = 1; k <= nd; ++k) {
    // A defined column's pivot lies in its definitional row, so nz_def includes it.
    int32_t nz_def = 0, nz_con = 0;
    countdefcol(f.Order2Col(tpi.LastFulCol + k), nz_def, nz_con);
    f.DefColNzCon(k) = nz_con;
    f.DefColNzDef(k) = nz_def;
    tpi.NumTriaNz += nz_def;
    NumNzDv += int64_t{nz_con} + nz_def;
    DnsColDV = std::max(DnsColDV, nz_con + nz_def);
    if (tmi_.LODEFC >= 3) {
      doc_free(tmi_, {"Defined column", k, " NzDef=", nz_def,
                      " NzCon=", nz_con});
    }
  }
  // Any full-model column that meets a definitional row was made a control above, so nz_con covers
  // all full-model elements of these rows and nz_tot adds nothing new.
  int32_t by_row = 0;
  for (int32_t k = 1; k <= nd; ++k) {
    int32_t nz_def = 0, nz_con = 0, nz_tot = 0;
    countdefrow(f.Order2Row(tpi.LastFulRow + k), nz_def, nz_con, nz_tot);
    f.DefRowNzCon(k) = nz_con;
    f.DefRowNzDef(k) = nz_def;
    by_row += nz_def;
    if (tmi_.LODEFC >= 3) {
      doc_free(tmi_, {"Definitional row", k, " NzDef=", nz_def,
                      " NzCon=", nz_con});
    }
  }
  // Both sums count the same block, one through the column-wise Jacobian with Row2Order, the other
  // through the row-wise one with Col2Order. A difference means that these structures disagree,
  // hence the system error.
  if (by_row != tpi.NumTriaNz) {
    doc_free(tmi_, {"Number of nonzeros intersection defined variables and "
                    "definitional constraints do not match"});
    doc_free(tmi_, {"Count by column=", tpi.NumTriaNz,
                    " and count by row=", by_row});
    tvsyse(tmi_, kSyserrBlockCounts, true);
  }
}

// Compares the size of the model with its definitions kept against the size after substituting
// them out, and sets RemoveDefs when substitution costs more. It needs the counts of findcontrols.
void DefconState::determinefill() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t nd = tpi.NumDef;
  if (nd == 0) return;
  // The searches take a nonzero mark as already seen, so an old mark would hide items from the
  // count.
  clear_int(tmi_, tmi_.TPI_F->Pattern);
  clear_rvec(tmi_, tpi.UpdtCon);
  tpi.NumRNzSeen = tpi.NumCNzSeen = 0;
  tpi.LenConColRows = tpi.LenConRowCols = 0;
  tpi.CountByCol = tpi.CountByRow = 0;
  // Integer division: 12 definitions give 2, fewer than 5 give 0.
  tpi.DenseConCol = tpi.DenseConRow = nd / 5;

  const double weight = tmi_.RVNZW;
  // The cast of the first term carries the whole sum in floating point, out of reach of integer
  // overflow.
  const double s = static_cast<double>(tpi.NumCCNz) + tpi.NumOutNz +
                   tpi.NumInNz + tpi.NumTriaNz;
  // CCNzLim is the break-even count, where CCNz * weight - 2 * nd equals NzObjIni. With nd=10,
  // weight=2 and s=50, NzObjIni is 100 and CCNzLim is 60, and 60 * 2 - 20 is again 100. NzObjMax
  // is the same objective for a completely dense control block.
  NzObjIni = weight * s;
  CCNzLim = 2.0 * nd / weight + s;
  NzObjMax = static_cast<double>(tpi.NumConCol) * weight * tpi.NumConRow -
             2.0 * nd;
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"DetermineFill: NumDef=", nd, " NumConRow=",
                    tpi.NumConRow, " NumConCol=", tpi.NumConCol});
    doc_free(tmi_, {"NumCCNz=", tpi.NumCCNz, " NumOutNz=", tpi.NumOutNz,
                    " NumInNz=", tpi.NumInNz, " NumTriaNz=", tpi.NumTriaNz});
    doc_free(tmi_, {"NzObjIni=", NzObjIni, " CCNzLim=", CCNzLim,
                    " NzObjMax=", NzObjMax});
  }
  // If even a dense block costs no more than the initial objective, no count can change the
  // decision. With the numbers above, 5 control rows and 8 control columns give 40 * 2 - 20 = 60,
  // below 100. RemoveDefs, CCNz and FillOverflow then keep their values.
  if (NzObjIni >= NzObjMax) {
    if (tmi_.LODEFC >= 1) {
      doc_free(tmi_,
               {"Skipping checks in DetermineFill since NzObjMax <= NzObjIni"});
    }
    return;
  }

  FillOverflow = 0;
  // The counting searches read each definition's items from one list.
  const DefinitionItems items(tmi_);
  // FBYCOL overrides FBYROW. With neither set, the side with fewer control lines is counted, and a
  // tie goes to columns.
  const bool by_rows =
      (tmi_.FBYROW != 0 || tpi.NumConRow < tpi.NumConCol) && tmi_.FBYCOL == 0;
  // One control line counted: its length added; past CCNzLim the count is
  // extrapolated from the i lines done over all n.
  auto add = [&](int32_t len, int32_t i, int32_t n) {
    CCNz += len;
    if (CCNz <= CCNzLim) return false;
    // With CCNzIni=-4 and CCNz=66 after 10 of 50 lines, the estimate is -4 + 70 / 10 * 50 = 346.
    // As n is at least i, the estimate does not fall below the count that passed the limit, so
    // stopping early leaves the decision unchanged.
    CCNz = CCNzIni + (CCNz - CCNzIni) / i * n;
    FillOverflow = 1;
    if (tmi_.LODEFC >= 2) {
      doc_free(tmi_, {"Fill overflow after", i, " of", n,
                      " control lines. Extrapolated CCNz=", CCNz});
    }
    return true;
  };
  if (by_rows) {
    // This start is minus the number of elements that control rows have in independent columns, -4
    // for the row with nz_con=3 and nz_tot - nz_def=7. It offsets those elements in row lengths
    // taken over all NumFulCol columns, leaving the control block alone.
    CCNzIni = CCNz = static_cast<double>(tpi.NumCCNz) - CtlRowOutNz;
    for (int32_t i = 1; i <= tpi.NumConRow; ++i) {
      countcontrolrow(tmi_, i, true, tpi.NumFulCol);
      if (tmi_.StopLevel > 0) break;
      // After an overflow this sum covers only the rows done; the extrapolation goes into CCNz
      // alone.
      NumNzCCA += tpi.NumIndx;
      if (add(tpi.NumIndx, i, tpi.NumConRow)) break;
    }
    tpi.CountByRow = 1;
  } else {
    // The same offset by columns: minus the elements that control columns have in independent
    // rows.
    CCNzIni = CCNz = static_cast<double>(tpi.NumCCNz) - CtlColOutNz;
    for (int32_t i = 1; i <= tpi.NumConCol; ++i) {
      int32_t len = 0, linear = 0, nonlinear = 0;
      countcontrolcol(tmi_, i, false, len, linear, nonlinear);
      if (tmi_.StopLevel > 0) break;
      NumNzCvA += len;
      DnsColCvA = std::max(DnsColCvA, len);
      if (add(len, i, tpi.NumConCol)) break;
    }
    tpi.CountByCol = 1;
  }
  NzObjAct = CCNz * weight - 2.0 * nd;
  // Equality keeps the definitions. The flag is only raised here, so a value set earlier stays.
  if (NzObjAct > NzObjIni) RemoveDefs = true;
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"CCNz=", CCNz, " NzObjAct=", NzObjAct,
                    " RemoveDefs=", RemoveDefs});
    doc_free(tmi_, {"NumRNzSeen=", tpi.NumRNzSeen,
                    " NumCNzSeen=", tpi.NumCNzSeen});
  }
}

}  // namespace talvex
