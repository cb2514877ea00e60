// Self-checks of a running bump factorization: L times U against the basis,
// the free room and the order of the files, and the driver that runs the
// whole battery on the schedule of the LKDUM* options.
#include <algorithm>
#include <cmath>

#include "lufactor/bump_services.h"
#include "utilities/output.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Checks a partly finished bump factorization against the basis and against the layout rules of
// its row and column files, printing details and raising an error on a mismatch.
// start_check_schedule must set the schedule before inversion_tests_due reads it;
// run_inversion_tests then supplies a scratch mark array and enters inversion_tests. That driver
// runs the structural checks in a fixed order, ends once a stop level is set, and rebuilds the
// basis columns last. Positions below Piv_Indx are finished, the others active; Rnto and Cnto lead
// from position to row or column, Rotn and Cotn back.
constexpr int kErrLUeqB = 515;
constexpr int kErrMcexSemiDense = 121;
constexpr int kErrNegativeRoom = 122;
constexpr int kErrOrder = 222;

// Without storage behind Mcex the count is 0, so callers can add it to Clen and get the plain end
// of the column.
int32_t pending_col(const Talvex_Internal_Invers_F& g, int32_t j) {
  return g.Mcex.associated() ? g.Mcex(j) : 0;
}
int32_t pending_row(const Talvex_Internal_Invers_F& g, int32_t i) {
  return g.Mrex.associated() ? g.Mrex(i) : 0;
}

// Several checks share one error number: this line names the check.
void raise_at(Talvex_Model_Info& tmi, int number, std::string_view place) {
  doc_free(tmi, {"Internal error", number, " raised by ", place, "."});
  tvsyse(tmi, number, true);
}

// The rebuilt column j (model column c) against the Jacobian; true when it
// agrees. `header` writes the first error line of the column once.
bool compare_column(Talvex_Model_Info& tmi, const BumpState& bs,
                    int32_t indx, int32_t j, int32_t c) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const RView& w = f.Work1;
  // A negative tolerance fails even equal values: the default serves.
  const double tol = tmi.RTLUPS >= 0.0 ? tmi.RTLUPS : TmiOptions{}.RTLUPS;
  auto header = [&](const char* lead) {
    doc_fmt(tmi, "(1X,A,I6,A,I6,A,I6,A,I6)",
            {lead, bs.Piv_Indx, " Indx=", indx, " Jac-column=", c,
             " and Basis column=", j});
  };
  bool failed = false;
  // Numbers above NumCol are slack columns without Jacobian entries: with NumCol=100, c=103 stands
  // for a single 1.0 in row 3.
  if (c > tim.NumCol) {
    const int32_t i = c - tim.NumCol;
    if (std::fabs(1.0 - w(i)) > tol) {
      header("Error comparing Jace. Piv_Indx=");
      doc_fmt(tmi, "(1X,A,I7,A,1P,E18.10,A,E18.10,A,E18.10)",
              {"Jace(", i, ")=", 1.0, " and Nwk1=", w(i), " Diff=",
               1.0 - w(i)});
      failed = true;
    } else {
      w(i) = 0.0;
    }
  } else {
    for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
      const double a = f.Jace(e);
      const double v = w(f.Rnum(e));
      // The tolerance is relative for large elements and absolute below 1: with tol=1e-6, an
      // element of 200 may be off by 2e-4, one of 0.01 by 1e-6.
      if (std::fabs(a - v) > tol * std::max(1.0, std::fabs(a))) {
        if (!failed) header("Error comparing Jace. Piv_Indx=");
        doc_fmt(tmi, "(1X,A,I7,A,1P,E18.10,A,E18.10,A,E18.10)",
                {"Jace(", e, ")=", a, " and Nwk1=", v, " Diff=", a - v});
        failed = true;
      }
    }
    // The matched rows are zeroed only after the whole column agreed, so a mismatch leaves the
    // rebuilt column intact for the dump below.
    if (!failed)
      for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) w(f.Rnum(e)) = 0.0;
  }
  if (!failed) {
    // With the matched rows cleared, anything left above the tolerance is an element the basis
    // column does not have. One such row is enough to fail the column.
    for (int32_t r = 1; r <= tim.NumRow; ++r) {
      if (std::fabs(w(r)) > tol) {
        header("Error in updated column. Piv_Indx=");
        doc_free(tmi, {"Nwk1 is not zero after clearing Jace elements."});
        failed = true;
        break;
      }
    }
  }
  if (failed) {
    if (c > tim.NumCol)
      doc_fmt(tmi, "(1X,A,I6,A,I6)",
              {"Column", c, " is a slack column with +1 in row",
               c - tim.NumCol});
    else
      pv_rvecindexed(tmi, tim.Jace, f.Rnum, f.Stcl(c),
                     f.Stcl(c + 1) - f.Stcl(c));
    // After a value mismatch Work1 shows the full rebuilt column; after a leftover failure it
    // shows only what remained once the matched rows were cleared.
    ps_rvec(tmi, tim.Work1, tim.NumRow);
  }
  return !failed;
}

}  // namespace

// Rebuilds each basis column in Work1 by collecting its U part and its active part, multiplying by
// the L etas, and handing the result to compare_column. It works at any stage of the
// factorization, because the not yet pivoted entries stand in for the missing part of U. Every
// column is tried before the error is raised.
void test_lueqb(Talvex_Model_Info& tmi, const BumpState& bs) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  if (tim.Num_Sing >= 1) {
    doc_free(tmi, {"Test_LUeqB skipped due to singularities."});
    return;
  }
  const int32_t n = tim.NumRow;
  const RView& w = f.Work1;
  bool any_failed = false;
  for (int32_t indx = 1; indx <= n; ++indx) {
    const int32_t j = f.Cnto(indx);
    const int32_t c = f.Cbto(j);
    // A failed column leaves its values in Work1, and a passed one may leave residues within the
    // tolerance, so each round starts from zero.
    clears_rvec(tmi, tim.Work1, n);
    bool duplicate = false;
    auto report_duplicate = [&](int32_t r, const char* where, int32_t q,
                                double value) {
      if (!duplicate)
        doc_fmt(tmi, "(1X,A,I6,A,I6,A,I6)",
                {"Error extracting column. Piv_Indx=", bs.Piv_Indx, " indx=",
                 indx, " and Amat-icol=", j});
      duplicate = true;
      doc_fmt(tmi, "(1X,A,I6,A,I6,A,I7)",
              {"Duplicate element in row", r, " and column", j, where, q});
      doc_fmt(tmi, "(1X,A,1P,E18.10,A,E18.10)",
              {"Old value=", w(r), " New value=", value});
    };
    // Entries of column j in the finished U rows.
    for (int32_t p = 1; p < bs.Piv_Indx; ++p) {
      // The U rows are stored by row only, so every finished row is searched for column j. A
      // finished column gets its entries from here alone, since its Clen must be 0 (case E of
      // test_order_in_structure).
      const int32_t r = f.Rnto(p);
      const int32_t first = lf.Rstr(r), last = lf.Rstr(r) + lf.Rlen(r) - 1;
      for (int32_t q = first; q <= last; ++q) {
        if (lf.Ic(q) != j) continue;
        // A nonzero already in this row means that column j was stored twice; the first value is
        // kept and both are reported.
        if (w(r) != 0.0) {
          report_duplicate(r, " of U at", q, f.AUrmat(q));
          pp_int(tmi, lf.Ic, "LUF_F%Ic", first - 1, last - first + 1);
        } else {
          w(r) = f.AUrmat(q);
        }
      }
    }
    // Regular and pending entries of column j in the active part.
    const int32_t first = lf.Cstr(j), regular_end = first + lf.Clen(j);
    for (int32_t q = first; q < regular_end; ++q) {
      const int32_t r = lf.Ir(q);
      if (w(r) != 0.0) {
        report_duplicate(r, " of Amat at", q, f.AUrmat(q));
        pp_int(tmi, lf.Ir, "LUF_F%Ir", first - 1, regular_end - first);
      } else {
        w(r) = f.AUrmat(q);
      }
    }
    const int32_t pending = pending_col(g, j);
    // Pending entries follow the regular ones directly and are added to what the row holds, so
    // meeting the same row again is no duplicate here.
    for (int32_t q = regular_end; q < regular_end + pending; ++q)
      w(lf.Ir(q)) += f.AUrmat(q);
    if (duplicate) {
      any_failed = true;
      // A column with duplicates has no reliable value to compare, so the etas and the comparison
      // are skipped.
      continue;
    }
    // Apply the etas of the pivots up to this position.
    for (int32_t k = luf.L_Cols; k >= 1; --k) {
      // The etas are applied from the last to the first, which undoes the elimination in reverse;
      // another order would give a different product. An empty eta has equal start and end.
      const int32_t s = lf.Lsor(k), end = lf.Lsor(k + 1);
      if (s >= end) continue;
      const int32_t pr = lf.Lpiv(s);
      // An eta whose pivot row lies after position indx is left out, and one whose pivot value is
      // zero would add nothing.
      if (f.Rotn(pr) > indx || w(pr) == 0.0) continue;
      // The pivot value is read once before the loop, so all products of this eta use the value
      // from before its own updates.
      const double x = w(pr);
      for (int32_t e = s; e < end; ++e) w(lf.Lrow(e)) += lf.Lmat(e) * x;
    }
    if (!compare_column(tmi, bs, indx, j, c)) any_failed = true;
  }
  free_work(tmi, {"End of Test_LUeqB for Piv_Indx=", bs.Piv_Indx});
  tv2sdoc(tmi, 1);
  if (any_failed) tvsyse(tmi, kErrLUeqB, true);
}

namespace {

// The room behind every active row and column is not negative; in the
// semi-dense phase no active column holds pending elements.
void test_extra(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  if (bs.Semi_Dense) {
    bool bad = false;
    for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
      const int32_t j = f.Cnto(k);
      if (pending_col(g, j) != 0) {
        doc_free(tmi, {"Test_Extra with Semi_Dense: IIN_F%Mcex(", j, ") = ",
                       pending_col(g, j), " is not zero."});
        bad = true;
      }
    }
    if (bad) {
      raise_at(tmi, kErrMcexSemiDense, "Test_Extra (pending elements in the "
               "semi-dense phase)");
      return;
    }
  }
  bool bad = false;
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    const int32_t i = f.Rnto(k);
    // Zero room is allowed: the row then ends exactly where its room does. Only a negative value
    // means an overlap.
    const int32_t room = row_extra(tmi, bs, i);
    if (room >= 0) continue;
    bad = true;
    doc_free(tmi, {"Test_Extra: Row_Extra(", i, ") = ", room, " is negative."});
    doc_free(tmi, {" Rstr=", lf.Rstr(i), " Rlen=", lf.Rlen(i), " Mrex=",
                   pending_row(g, i)});
    // A zero successor marks the last row of the chain; with no neighbour to show, the file limits
    // are printed instead.
    const int32_t next = g.Rpnx(i);
    if (next != 0)
      doc_free(tmi, {"Next=", next, " with Rstr=", lf.Rstr(next)});
    else
      doc_free(tmi, {"Next=0, U_Elefirst=", luf.U_elefirst, " and ColASpace",
                     luf.ColASpace});
  }
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    const int32_t j = f.Cnto(k);
    const int32_t room = col_extra(tmi, bs, j);
    if (room >= 0) continue;
    bad = true;
    doc_free(tmi, {"Test_Extra: Col_Extra(", j, ") = ", room, " is negative."});
    doc_free(tmi, {" Cstr=", lf.Cstr(j), " Clen=", lf.Clen(j), " Mcex=",
                   pending_col(g, j)});
    const int32_t next = g.Cpnx(j);
    if (next != 0)
      doc_free(tmi, {"Next=", next, " with Cstr=", lf.Cstr(next)});
    else
      doc_free(tmi, {"Next=0, U_Elefirst=", luf.U_elefirst, " and ColASpace",
                     luf.ColASpace});
  }
  if (bad) raise_at(tmi, kErrNegativeRoom, "Test_Extra (room behind a row or "
                    "column)");
}

// The finished U rows lie at the top of the row file in pivot order and the
// active part names only active rows and columns.
void test_order_in_structure(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t piv = bs.Piv_Indx;
  bool bad = false;
  auto first_line = [&](char letter, int32_t k, bool row, int32_t which) {
    // The list of printed items gets the case letter as a terminated string, hence the
    // two-character array.
    const char tag[2] = {letter, '\0'};
    doc_free(tmi, {"Test_Order_in_Structure(", tag, "): Indx=", k,
                   " Piv_Indx=", piv, row ? " Irow=" : " Icol=", which});
    bad = true;
  };
  // Finished rows must fill the file downwards from RowUSpace without gaps. With RowUSpace=100, a
  // first row of length 4 starts at 97 (97+4=101), a second of length 3 at 94, and U_elefirst must
  // then be 94.
  int32_t rowend = luf.RowUSpace + 1;
  for (int32_t k = 1; k < piv; ++k) {
    const int32_t i = f.Rnto(k);
    if (lf.Rstr(i) + lf.Rlen(i) != rowend) {
      first_line('A', k, true, i);
      doc_free(tmi, {" Rstr=", lf.Rstr(i), " Rlen=", lf.Rlen(i)});
      doc_free(tmi, {" Rowend=", rowend});
    }
    // Taking the row's actual start, even after a mismatch, keeps one misplaced row from being
    // reported again for every later one.
    rowend = lf.Rstr(i);
    if (!bs.Semi_Dense && pending_row(g, i) != 0) {
      first_line('G', k, true, i);
      doc_free(tmi, {" Mrex=", pending_row(g, i), " is not zero."});
    }
  }
  if (rowend != luf.U_elefirst) {
    doc_free(tmi, {"Test_Order_in_Structure(B): Rowend=", rowend,
                   " And U_elefirst=", luf.U_elefirst});
    bad = true;
  }
  const int32_t ir_end = lf.Ir.size() + 1;
  for (int32_t k = piv; k <= n; ++k) {
    const int32_t i = f.Rnto(k);
    // In the semi-dense phase Mrex is not counted as pending elements, matching the case G test
    // above and the skipped Test_Mrex_Mcex in the driver.
    const int32_t mrex = bs.Semi_Dense ? 0 : pending_row(g, i);
    const int32_t end = lf.Rstr(i) + lf.Rlen(i) + mrex;
    // `end` is one past the last element, so equality is still valid: with U_elefirst=94, a row
    // ending in slot 93 just fits.
    if (end > std::min(luf.U_elefirst, ir_end)) {
      first_line('C', k, true, i);
      doc_free(tmi, {" Rstr=", lf.Rstr(i), " Rlen=", lf.Rlen(i), " Mrex=",
                     mrex});
      doc_free(tmi, {" U_elefirst=", luf.U_elefirst, " Size(Ir)  =",
                     lf.Ir.size()});
      // The extent of such a row cannot be relied on, so its column indices are not scanned.
      continue;
    }
    for (int32_t q = lf.Rstr(i); q < end; ++q) {
      const int32_t j = lf.Ic(q);
      if (f.Cotn(j) >= piv) continue;
      first_line('D', k, true, i);
      doc_free(tmi, {" Rstr=", lf.Rstr(i), " Rlen=", lf.Rlen(i), " Mrex=",
                     mrex});
      doc_free(tmi, {" i=", q, " Icol=", j, " New=", f.Cotn(j)});
    }
  }
  for (int32_t k = 1; k < piv; ++k) {
    const int32_t j = f.Cnto(k);
    // Once pivoted, a column must have left the column file; test_lueqb would otherwise collect
    // its entries from both U and the active part.
    if (lf.Clen(j) != 0) {
      first_line('E', k, false, j);
      doc_free(tmi, {" Clen=", lf.Clen(j), " is not zero"});
    }
    if (pending_col(g, j) != 0) {
      first_line('H', k, false, j);
      doc_free(tmi, {" Mcex=", pending_col(g, j), " is not zero"});
    }
  }
  for (int32_t k = piv; k <= n; ++k) {
    const int32_t j = f.Cnto(k);
    const int32_t end = lf.Cstr(j) + lf.Clen(j) + pending_col(g, j);
    for (int32_t q = lf.Cstr(j); q < end; ++q) {
      const int32_t r = lf.Ir(q);
      if (f.Rotn(r) >= piv) continue;
      first_line('F', k, false, j);
      doc_free(tmi, {" Cstr=", lf.Cstr(j), " Clen=", lf.Clen(j), " Mcex=",
                     pending_col(g, j)});
      doc_free(tmi, {" i=", q, " Irow=", r, " New=", f.Rotn(r)});
    }
  }
  if (bad) raise_at(tmi, kErrOrder, "Test_Order_in_Structure");
}

bool checks_active(const Talvex_Model_Info& tmi) {
  return tmi.IterCount >= tmi.LKDUMI;
}

}  // namespace

void inversion_tests(Talvex_Model_Info& tmi, BumpState& bs) {
  // The header appears at most once per Hdr_Interval pivots unless LKDUM3 asks for it every time.
  if (tmi.LKDUM3 >= 1 || bs.Piv_Indx >= bs.Hdr_Next) {
    bs.Hdr_Next = bs.Piv_Indx + bs.Hdr_Interval;
    doc_free(tmi, {"Starting Inversion_Tests: Piv_Indx=", bs.Piv_Indx,
                   " Semi_dense=", bs.Semi_Dense, " DO_Squeeze=",
                   bs.DO_Squeeze});
  }
  double t0 = tvclck(tmi);
  // One group: run it, then write its line when a check failed or every
  // group is timed; false when the driver must stop.
  auto group = [&](const char* label, bool run, bool line, auto&& check) {
    if (run) check();
    if (line && (tmi.StopLevel != 0 || tmi.LKDUM3 >= 1)) {
      const double t1 = tvclck(tmi);
      doc_free(tmi, {label, tmi.Syserr, " Time_Used=", t1 - t0});
      // The clock restarts only when a line is written, so a printed time covers everything since
      // the previous printed line.
      t0 = t1;
    }
    return tmi.StopLevel == 0;
  };
  const bool semi = bs.Semi_Dense;
  // The || chain ends at the first group that reports a stop. Permutations come first because
  // later checks reach rows and columns through Rnto and Cnto.
  if (!group("Test_Permutations: syserr=", true, true,
             [&] { test_permutations(tmi, bs, bs.Piv_Indx); }) ||
      !group("Test_Extra - Mrex/Mcex and Row/Col_Extra: syserr=", true, true,
             [&] { test_extra(tmi, bs); }) ||
      !group("Test_Row_Col_Structure - Structure: syserr=", tmi.LKDUM2 >= 1,
             tmi.LKDUM2 >= 1, [&] { test_row_col_structure(tmi, bs, 1); }) ||
      !group("Test_Order_in_Structure - Structure/Permutations: syserr=", true,
             true, [&] { test_order_in_structure(tmi, bs); }) ||
      !group("Test_Length_Counts - Counts: syserr=", true, true,
             [&] { Test_Length_Counts(tmi, bs); }) ||
      !group("Test_Length_Lists - Start, Length and Next: syserr=", true, true,
             [&] { test_length_lists(tmi, bs, bs.Piv_Indx); }) ||
      !group("Test_Mrex_Mcex - Are Mrex and Mcex zero length short: syserr=",
             !semi, true, [&] { Test_Mrex_Mcex(tmi, bs); }) ||
      !group("Test_Clmx - Column Max: syserr=", true, true,
             [&] { test_clmx(tmi, bs); }) ||
      !group("Test_Markowitz_Lists - Markowitz sort lists: syserr=", true, true,
             [&] { test_markowitz_lists(tmi, bs); }) ||
      !group("Test_Markowitz_Counts - Markowitz values: syserr=", true, true,
             [&] { test_markowitz_counts(tmi, bs); }) ||
      !group("Test_Position: syserr=", true, true,
             [&] { test_position(tmi, bs); }))
    return;
  bool lueqb_failed = false;
  if (tmi.LKDUMP >= 1) {
    // Reached only when the groups above left no stop level, so the product is formed from files
    // that passed their layout checks.
    test_lueqb(tmi, bs);
    doc_free(tmi, {"Test_LUeqB: syserr=", tmi.Syserr});
    lueqb_failed = tmi.StopLevel != 0;
  }
  if (tmi.LKDUM3 >= 1 || lueqb_failed)
    doc_free(tmi, {"After testing at Piv_Indx=", bs.Piv_Indx,
                   " Rows processed=", bs.Piv_Indx - tmi.LUF->NumTria - 1,
                   " Syserr=", tmi.Syserr});
}

void start_check_schedule(const Talvex_Model_Info& tmi, BumpState& bs) {
  int32_t interval = tmi.LKDUMM;
  // Without a usable interval the header comes about every hundredth of the rows: 2550 rows give
  // 25, 60 rows give 1. With LKDUM1 above 1, an LKDUMM of 0 is kept and the header then appears at
  // every run.
  if (tmi.LKDUMM < 2 && tmi.LKDUM1 <= 1)
    interval = std::max(1, tmi.TIM->NumRow / 100);
  bs.Hdr_Interval = interval;
  bs.Hdr_Next = interval;
  // Chosen so that Last_Test + LKDUMM equals LKDUM1, which makes the first test due at pivot
  // LKDUM1.
  bs.Last_Test = tmi.LKDUM1 - tmi.LKDUMM;
}

bool inversion_tests_due(const Talvex_Model_Info& tmi, const BumpState& bs) {
  if (!checks_active(tmi)) return false;
  const int32_t x = bs.Piv_Indx;
  // With no interval given, every pivot from LKDUM1 on is tested, and none when LKDUM1 is below 1.
  if (tmi.LKDUMM <= 0) return tmi.LKDUM1 >= 1 && x >= tmi.LKDUM1;
  if (tmi.LKDUM1 < 0) return false;
  if (tmi.LKDUM1 >= 1 && tmi.LKDUM1 > x) return false;
  // The second condition catches a Piv_Indx that moved past a multiple. With LKDUM1=15 and
  // LKDUMM=10, tests fall at 15 and 20; if 30 is skipped, 33 is due because 33 >= 20+10.
  return x % tmi.LKDUMM == 0 || x >= bs.Last_Test + tmi.LKDUMM;
}

void run_inversion_tests(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  bs.Dump_Pivot = true;
  // The checks get a mark array of their own in HelpI; storage that HelpI
  // holds meanwhile is parked and handed back untouched.
  IView parked = f.HelpI;
  int32_t* parked_adr = tim.HelpI;
  f.HelpI.clear();
  tim.HelpI = nullptr;
  allocate_int(tmi, tim::HelpI, std::max(tim.NumRow, 1) + 1);
  // When the mark array cannot be allocated the checks are skipped, but the parked storage is
  // still restored and Last_Test still advances.
  if (tmi.AllocOK != 0) {
    clear_int(tmi, f.HelpI);
    inversion_tests(tmi, bs);
    deallocate_int(tmi, tim::HelpI, true);
  }
  // The restore must follow the deallocation, which acts on whatever HelpI holds at that moment.
  f.HelpI = parked;
  tim.HelpI = parked_adr;
  bs.Last_Test = bs.Piv_Indx;
  if (tmi.LKDUM3 == 0) bs.Dump_Pivot = false;
}

}  // namespace talvex
