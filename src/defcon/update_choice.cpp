// The finishing steps of the definition search on its final block: the
// direction in which the eliminated Jacobian is updated, and the rows and
// columns of the model that stay linear after the elimination, moved to the
// front of the orders as the linear-feasibility model.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "defcon/control.h"
#include "defcon/control_internal.h"
#include "defcon/defcon_state.h"
#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Temporary vectors of the linearity scan.
constexpr IntMember kLinearityVectors[] = {tim::Func, tim::Vari,
                                           tpi::TempOrder2Row,
                                           tpi::TempOrder2Col};

void free_linearity_vectors(Talvex_Model_Info& tmi) {
  // Each way out of definelinearity after the allocations passes through here, so a vector added
  // there also has to be added to kLinearityVectors.
  for (IntMember a : kLinearityVectors) deallocate_int(tmi, a, false);
}

// Elements of user row `row` in full-model or defined columns that are not
// effectively linear.
int32_t nonlinear_elements(const Talvex_Model_Info& tmi, int32_t row) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const IView& col2order = tmi.TPI_F->Col2Order;
  int32_t n = 0;
  for (int32_t p = u.Stlr(row); p < u.Stlr(row + 1); ++p) {
    // The row is walked in row-wise order but Jact is stored column-wise, so JpR2C translates the
    // place of the element first. Positions up to NumPreCol or past LastDefCol do not count.
    const int32_t pos = col2order(u.Rcnu(p));
    if (pos > tpi.NumPreCol && pos <= tpi.LastDefCol &&
        !jt_is_efflin(u.Jact(u.JpR2C(p))))
      ++n;
  }
  return n;
}

// Control numbers by internal line again after the order changed: index
// cleared, then user(l) at order position offset + w gives index(w) = l.
void renumber_controls(Talvex_Model_Info& tmi, IView& index,
                       const IView& user, const IView& back, int32_t offset,
                       int32_t count) {
  // Clearing comes first because definelinearity treats a value below 1 as a line without a
  // control number, and an old number left at a former position would send that line through the
  // elimination. With offset 4, user(2) = 17 and back(17) = 9, index(5) becomes 2.
  clear_int(tmi, index);
  for (int32_t l = 1; l <= count; ++l) index(back(user(l)) - offset) = l;
}

}  // namespace

// The cheap decisions come first: a forced direction, or one side more than twice the other, needs
// only the chosen direction built. Only a close race builds both directions and compares the
// nonzeros they visited. definelinearity reads UpdateByCol to pick its scan.
void DefconState::roworcolupdt() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  // Without definitions no control line needs counting, and the column-wise direction is simply
  // the default.
  if (tpi.NumDef == 0) {
    tpi.UpdateByCol = 1;
    return;
  }
  // Build control column i (row i) and add its length to the sums of the
  // column-wise (row-wise) internal Jacobian.
  auto build_col = [&](int32_t i) {
    int32_t len = 0, linear = 0, nonlinear = 0;
    countcontrolcol(tmi_, i, false, len, linear, nonlinear);
    NumNzCvA += len;
    DnsColCvA = std::max(DnsColCvA, len);
  };
  // The length of the row is read from NumIndx right after the call, before the next row replaces
  // it.
  auto build_row = [&](int32_t i) {
    countcontrolrow(tmi_, i, true, tpi.NumFulCol);
    NumNzCCA += tpi.NumIndx;
  };
  // A raised StopLevel ends the loop before the next line, so the sums may then cover only part of
  // the lines.
  auto build_all = [&](int32_t n, auto build) {
    for (int32_t i = 1; i <= n && tmi_.StopLevel == 0; ++i) build(i);
  };
  const bool log = tmi_.LODEFC >= 1;

  // Forcing by column is tested before forcing by row and wins when both are set. The ratio test
  // is strict: 7 rows against 3 columns go by column because 7 > 6, while 6 against 3 fall through
  // to the close race.
  if (tmi_.FBYCOL != 0 || tpi.NumConRow > 2 * tpi.NumConCol) {
    if (log) {
      doc_free(tmi_, {tmi_.FBYCOL != 0 ? "ForceByCol turned on."
                                       : "Too many control constraints.",
                      " UpdateByCol defined as .true.. CountByCol=",
                      tpi.CountByCol != 0});
    }
    tpi.UpdateByCol = 1;
    // Columns that are already built are not built again, since build_col would add their lengths
    // to NumNzCvA a second time.
    if (tpi.CountByCol == 0) {
      tpi.CountByCol = 1;
      build_all(tpi.NumConCol, build_col);
    }
    return;
  }
  if (tmi_.FBYROW != 0 || tpi.NumConCol > 2 * tpi.NumConRow) {
    if (log) {
      doc_free(tmi_, {tmi_.FBYROW != 0 ? "ForceByRow turned on."
                                       : "Too many control variables.",
                      " UpdateByCol defined as .false. CountByRow=",
                      tpi.CountByRow != 0});
    }
    tpi.UpdateByCol = 0;
    if (tpi.CountByRow == 0) {
      tpi.CountByRow = 1;
      build_all(tpi.NumConRow, build_row);
    }
    return;
  }

  // A close race: the direction that visits fewer nonzeros. A direction
  // stops being built as soon as it has visited more than the other.
  if (log) {
    doc_free(tmi_, {"RowOrColUpdt with close race. NumConRow=", tpi.NumConRow,
                    " and NumConCol=", tpi.NumConCol});
    doc_free(tmi_, {"CountByRow=", tpi.CountByRow != 0,
                    " and CountByCol=", tpi.CountByCol != 0});
  }
  // The columns are already counted, so the rows are built against their total. If NumCNzSeen is
  // 500, the rows are given up once they have visited 501, and the comparison at the end then
  // picks the columns.
  if (tpi.CountByCol != 0) {
    tpi.CountByRow = 1;
    for (int32_t i = 1; i <= tpi.NumConRow; ++i) {
      build_row(i);
      if (tmi_.StopLevel > 0) return;
      if (tpi.NumRNzSeen > tpi.NumCNzSeen) {
        // A broken-off count covers only the first rows, so the flag must not present it as
        // complete.
        tpi.CountByRow = 0;
        break;
      }
    }
  } else if (tpi.CountByRow != 0) {
    // The mirror case: columns are given up once they pass the total of the rows, and the larger
    // NumCNzSeen then makes UpdateByCol 0.
    tpi.CountByCol = 1;
    for (int32_t i = 1; i <= tpi.NumConCol; ++i) {
      build_col(i);
      if (tmi_.StopLevel > 0) return;
      if (tpi.NumCNzSeen > tpi.NumRNzSeen) {
        tpi.CountByCol = 0;
        break;
      }
    }
  } else {
    // Both directions run to their end here. Each flag is set only after its own loop finished
    // without a stop, so a stop never leaves a flag set for a partial count.
    build_all(tpi.NumConRow, build_row);
    if (tmi_.StopLevel > 0) return;
    tpi.CountByRow = 1;
    build_all(tpi.NumConCol, build_col);
    if (tmi_.StopLevel > 0) return;
    tpi.CountByCol = 1;
  }
  // The column-wise update wins ties.
  tpi.UpdateByCol = tpi.NumCNzSeen <= tpi.NumRNzSeen ? 1 : 0;
  if (log) {
    doc_free(tmi_, {"NumRNzSeen=", tpi.NumRNzSeen, " NumCNzSeen=",
                    tpi.NumCNzSeen, " UpdateByCol=", tpi.UpdateByCol != 0});
  }
}

// Marks in Vari the columns of one user row. The upper bound NumNpCol matters: definelinearity
// places later columns only when they are unmarked, so marking one of them would drop it from the
// new column order.
void DefconState::markrowinvari(int32_t row) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const IView& col2order = tmi_.TPI_F->Col2Order;
  const IView& vari = tmi_.TIM_F->Vari;
  for (int32_t p = u.Stlr(row); p < u.Stlr(row + 1); ++p) {
    const int32_t c = col2order(u.Rcnu(p)) - tpi.NumPreCol;
    if (c >= 1 && c <= tpi.NumNpCol) vari(c) = 1;
  }
}

// Works in two scans. The first finds the rows without nonlinear entries and moves them to the
// front; the second finds the columns these rows use and moves those to the front. The second scan
// reads the new row order, so the order arrays and control numbers must be updated in between.
void DefconState::definelinearity() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  allocate_int(tmi_, tim::Func, tpi.NumDefRow);
  allocate_int(tmi_, tim::Vari, tpi.NumFulCol);
  allocate_int(tmi_, tpi::TempOrder2Row, tpi.NumFulRow);
  allocate_int(tmi_, tpi::TempOrder2Col, tpi.NumFulCol);
  if (tmi_.StopLevel > 0) {
    free_linearity_vectors(tmi_);
    return;
  }
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  Talvex_Internal_Model_F& tf = *tmi_.TIM_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const IView& func = tf.Func;
  const IView& vari = tf.Vari;
  const IView& pattern = f.Pattern;
  const IView& seen = f.IndxSeen;
  // The column scan only adds to func, row by row as it meets them, so it has to start from zero.
  clear_int(tmi_, tf.Func);
  const bool log = tmi_.LODEFC >= 1;
  const int32_t npr = tpi.NumNPRow, npc = tpi.NumNpCol;

  // Nonlinear entries of each no-penalty row after the elimination.
  if (tpi.NumDef == 0) {
    if (log) doc_free(tmi_, {"DefineLinearity with NumDef = 0: scanned by row."});
    const int32_t threads = loop_threads(tmi_, npr);
    parallel_loop_line(tmi_, "DefineLinearity_A", threads);
    run_ranges(threads, 1, npr, [&](int32_t, int32_t lo, int32_t hi) {
      for (int32_t i = lo; i <= hi; ++i)
        func(i) = nonlinear_elements(tmi_, f.Order2Row(tpi.NumPreRow + i));
    });
  } else if (tpi.UpdateByCol != 0) {
    if (log) doc_free(tmi_, {"DefineLinearity scanned by column."});
    for (int32_t c = 1; c <= npc; ++c) {
      const int32_t col = f.Order2Col(tpi.NumPreCol + c);
      // A column with a control number is taken with its structure after the elimination; for the
      // others the user's own elements are enough.
      if (tf.ConColIndx(c) >= 1) {
        updateconcolstr(tmi_, col, true, false);
        if (tmi_.StopLevel > 0) {
          free_linearity_vectors(tmi_);
          return;
        }
        for (int32_t m = 1; m <= tpi.NumIndx; ++m) {
          // Only entries with pattern mark 2 raise the count; other marks, and entries beyond
          // NumFulRow, leave func alone.
          const int32_t r = seen(m);
          if (r <= tpi.NumFulRow && pattern(r) == 2) ++func(r);
        }
        controldetail::clear_seen_marks(tmi_);
        continue;
      }
      for (int32_t p = u.Stcl(col); p < u.Stcl(col + 1); ++p) {
        const int32_t pos = f.Row2Order(u.Rnum(p));
        if (pos > tpi.NumPreRow && pos <= tpi.LastDefRow &&
            !jt_is_efflin(u.Jact(p)))
          ++func(pos - tpi.NumPreRow);
      }
    }
  } else {
    if (log) doc_free(tmi_, {"DefineLinearity scanned by row."});
    for (int32_t i = 1; i <= npr; ++i) {
      const int32_t row = f.Order2Row(tpi.NumPreRow + i);
      if (tf.ConRowIndx(i) >= 1) {
        bool linear = false;
        updateconrowstr(tmi_, row, true, linear);
        if (tmi_.StopLevel > 0) {
          free_linearity_vectors(tmi_);
          return;
        }
        // This records a flag rather than a count, which is enough because the ordering below only
        // asks whether func is zero.
        if (!linear) ++func(i);
      } else {
        func(i) = nonlinear_elements(tmi_, row);
      }
    }
  }
  if (tmi_.LODEFC >= 3) pv_inti(tmi_, tf.Func, "TIM%Func");

  // Linear no-penalty rows first, each group in its present order.
  const IView& rows = f.TempOrder2Row;
  // The counter runs on through both passes, so rows ends up holding all npr rows. With func = 0,
  // 2, 0, 1 the new order is old rows 1, 3, 2, 4 and NumLinRow is 2.
  int32_t n = 0;
  for (int32_t i = 1; i <= npr; ++i)
    if (func(i) == 0) rows(++n) = f.Order2Row(tpi.NumPreRow + i);
  tpi.NumLinRow = n;
  if (n == 0) {
    tpi.NumLinCol = 0;
    if (log) doc_free(tmi_, {"The LinFeas model is empty"});
  } else {
    for (int32_t i = 1; i <= npr; ++i)
      if (func(i) != 0) rows(++n) = f.Order2Row(tpi.NumPreRow + i);
    for (int32_t i = 1; i <= npr; ++i) {
      f.Order2Row(tpi.NumPreRow + i) = rows(i);
      f.Row2Order(rows(i)) = tpi.NumPreRow + i;
    }
    // The numbers are looked up by position, and the rows have just moved. The scan below already
    // reads ConRowIndx at the new positions.
    renumber_controls(tmi_, tf.ConRowIndx, tmi_.TUM_F->ConRowNo, f.Row2Order,
                      tpi.NumPreRow, tpi.NumConRow);

    // The columns that occur in a linear row after the elimination.
    clear_int(tmi_, tf.Vari);
    const int32_t last_lin_row = tpi.NumPreRow + tpi.NumLinRow;
    if (tpi.UpdateByCol != 0) {
      for (int32_t c = 1; c <= npc; ++c) {
        const int32_t col = f.Order2Col(tpi.NumPreCol + c);
        if (tf.ConColIndx(c) >= 1) {
          updateconcolstr(tmi_, col, true, true);
          if (tmi_.StopLevel > 0) {
            free_linearity_vectors(tmi_);
            return;
          }
          // One linear row is enough to bring the column in, so the search ends at the first hit.
          for (int32_t m = 1; m <= tpi.NumIndx && vari(c) == 0; ++m)
            if (seen(m) <= tpi.NumLinRow) vari(c) = 1;
          continue;
        }
        for (int32_t p = u.Stcl(col); p < u.Stcl(col + 1) && vari(c) == 0;
             ++p) {
          const int32_t pos = f.Row2Order(u.Rnum(p));
          if (pos > tpi.NumPreRow && pos <= last_lin_row) vari(c) = 1;
        }
      }
    } else {
      for (int32_t j = 1; j <= tpi.NumLinRow; ++j) {
        const int32_t row = f.Order2Row(tpi.NumPreRow + j);
        markrowinvari(row);
        if (tf.ConRowIndx(j) < 1) continue;
        // The definitions the row passes through bring their rows' columns.
        bool linear = false;
        updateconrowstr(tmi_, row, true, linear);
        if (tmi_.StopLevel > 0) {
          free_linearity_vectors(tmi_);
          return;
        }
        for (int32_t m = 1; m <= tpi.NumIndx; ++m)
          markrowinvari(controldetail::def_row(tmi_, seen(m)));
        controldetail::clear_seen_marks(tmi_);
      }
    }

    // Linear columns first, then the others with the penalty columns.
    const IView& cols = f.TempOrder2Col;
    // Vari is zero past npc, so the two passes together place each of the NumFulCol columns
    // exactly once, and NumLinCol can't exceed npc.
    int32_t k = 0;
    for (int32_t c = 1; c <= npc; ++c)
      if (vari(c) != 0) cols(++k) = f.Order2Col(tpi.NumPreCol + c);
    tpi.NumLinCol = k;
    for (int32_t c = 1; c <= tpi.NumFulCol; ++c)
      if (vari(c) == 0) cols(++k) = f.Order2Col(tpi.NumPreCol + c);
    for (int32_t c = 1; c <= tpi.NumFulCol; ++c) {
      f.Order2Col(tpi.NumPreCol + c) = cols(c);
      f.Col2Order(cols(c)) = tpi.NumPreCol + c;
    }
    renumber_controls(tmi_, tf.ConColIndx, tmi_.TUM_F->ConColNo, f.Col2Order,
                      tpi.NumPreCol, tpi.NumConCol);
    if (log) {
      doc_free(tmi_, {"The LinFeas model has", tpi.NumLinRow, " rows and",
                      tpi.NumLinCol, " columns."});
    }
  }
  // For an empty model these equal NumPreRow and NumPreCol, so the ranges that start just after
  // them are empty.
  tpi.LastLinRow = tpi.NumPreRow + tpi.NumLinRow;
  tpi.LastLinCol = tpi.NumPreCol + tpi.NumLinCol;
  if (tmi_.LODEFC >= 3) {
    pv_int(tmi_, f.Order2Row, "TPI%Order2Row");
    pv_int(tmi_, f.Order2Col, "TPI%Order2Col");
    pv_inti(tmi_, tf.ConRowIndx, "TIM%ConRowIndx");
    pv_inti(tmi_, tf.ConColIndx, "TIM%ConColIndx");
  }
  free_linearity_vectors(tmi_);
}

}  // namespace talvex
