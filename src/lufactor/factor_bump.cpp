// The bump factorization driver: one pivot at a time, chosen by the
// Markowitz search (or the semi-dense search later), with room made before
// each step, singletons and two-by-two pivots done inline, the other shapes
// handed to the elimination steps, singular pivots replaced by the slack of
// their row, and an early stop when U grows too much.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "invutil/invutil.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "intusr/runstate.h"
#include "invutil/basis_change.h"
#include "lufactor/bump_trace.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Scales a column's largest element to its drop limit in build_lists(): a largest element of 1000
// gives about 2.2e-13, unless RTMINA is larger.
constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52

// The driver's own state beside the shared one.
class BumpDriver {
 public:
  // The references are bound once and serve for the whole call, so the objects behind tmi must
  // exist here. The const on lf_, ii_ and tf_ does not stop writes to their elements:
  // empty_column_pivot() writes Rstr, Rlen and AUrmat through them.
  explicit BumpDriver(Talvex_Model_Info& tmi)
      : tmi_(tmi),
        luf_(*tmi.LUF),
        iin_(*tmi.IIN),
        tim_(*tmi.TIM),
        lf_(*tmi.LUF_F),
        ii_(*tmi.IIN_F),
        tf_(*tmi.TIM_F) {}

  void run();

 private:
  // The called steps report trouble through the shared stop level, so it has to be polled after
  // each step that can fail and before its results are used.
  bool stopped() const { return tmi_.StopLevel != 0; }
  // With either flag set a singular pivot ends the bump with a report; otherwise the column is
  // replaced by a slack and the loop goes on.
  bool square_or_traced() const {
    return tmi_.LSSQRS != 0 || tmi_.TRACECNS != 0;
  }
  // Guards the one permutation test that run() makes before the loop. The periodic tests inside
  // the loop go by inversion_tests_due() instead.
  bool self_checks_on() const {
    return sum64({tmi_.LKDUM1, tmi_.LKDUMM}) >= 1 &&
           tmi_.IterCount >= tmi_.LKDUMI;
  }
  bool start();
  void build_lists();
  void distribution_trace();
  bool empty_columns_left();
  bool empty_column_pivot();
  bool run_self_checks();
  bool choose_pivot();
  bool eliminate();
  void row_singleton();
  void col_singleton();
  void two_by_two();
  bool general_step();
  bool dense_step();
  // recorded is true for an empty-column pair: it is taken from row and column position Piv_Indx
  // itself, so there is no permutation left to update.
  bool after_pivot(bool recorded);
  int32_t count_empty_columns() const;

  Talvex_Model_Info& tmi_;
  Talvex_LUFactor& luf_;
  Talvex_Internal_Inversion& iin_;
  Talvex_Internal_Model& tim_;
  const Talvex_LUFactor_F& lf_;
  const Talvex_Internal_Invers_F& ii_;
  const Talvex_Internal_Model_F& tf_;
  BumpState bs_;
  // Set once by build_lists() and read by choose_pivot() when Dense_On is set. It is not kept up
  // to date while the elimination changes the values.
  int32_t largest_col_ = 0;     // bump column of the largest element
  bool long_row_ = false;       // the other row of a two-element column
  bool long_col_ = false;       // the other column of a two-element row
  bool empty_traced_ = false;   // "No non-empty columns left" written
  // replace_by_slack() cuts L back to this count, which drops the L columns that a singular pivot
  // wrote during the pass.
  int32_t l_cols_at_pass_ = 0;  // L columns at the start of the pass
  double clock_ = 0.0;          // start of the bump
};

// Start of the bump: self-check schedule, shared state, density.
bool BumpDriver::start() {
  BumpState& bs = bs_;
  if (tmi_.LOINVL > 0) clock_ = tvclck(tmi_);
  // Mode 2 leaves the pending elements out of the test. Their counts Mcex and Mrex are cleared
  // later, in build_lists(), and cannot be relied on yet.
  if (tmi_.IterCount >= tmi_.LKDUMI && tmi_.LKDUMM >= 1 && tmi_.LKDUM1 == 0 &&
      tmi_.LKDUM2 > 0) {
    test_row_col_structure(tmi_, bs, 2);
    doc_free(tmi_, {"Test_Row_Col_Structure - Structure: syserr=",
                    tmi_.Syserr});
    if (stopped()) return false;
  }
  bump_state_start(tmi_, bs);
  // The bump covers the positions behind the triangular part: with NumRow 100 and NumTria 60 it
  // starts at position 61 and has 40 rows left.
  bs.Piv_Indx = luf_.NumTria + 1;
  bs.Rowlft = tim_.NumRow - luf_.NumTria;
  bs.Bump_Rows = bs.Rowlft;
  // LFDLIM = 4 gives 1.25. The lower bound of 1 avoids a division by zero, so LFDLIM = 0 gives
  // 2.0.
  bs.Mark_Accept = 1.0 + 1.0 / static_cast<double>(std::max(1, tmi_.LFDLIM));
  start_check_schedule(tmi_, bs);
  bs.Last_Check_Indx = bs.Piv_Indx;
  bs.Next_Print_Indx = bs.Piv_Indx;
  bs.Last_Print_Indx = bs.Piv_Indx;
  bs.Bump_Start_Time = clock_;
  bs.Last_Print_Time = clock_;
  luf_.LFileIni = luf_.LFileUsed;
  iin_.RowFill = 0;
  // The growth record starts anew with the bump. A Large_Ufac left over from an earlier
  // factorization could make after_pivot() leave the loop at the first pivot.
  tim_.Max_UFac = 1.0;
  tim_.Large_Ufac = 0;
  if (tmi_.LOINVL > 0) {
    doc_fmt(tmi_, "('Enter Factor_Bump. Piv_Indx=',I8,', and Rowlft=',I8)",
            {bs.Piv_Indx, bs.Rowlft});
  }
  if (bs.Rowlft > 0) {
    // Share of filled places in the square bump: 1000 elements in 50 rows give 1000 / 50 / 50 =
    // 0.4. Dividing twice in floating point avoids the product Rowlft * Rowlft, which can overflow
    // 32 bits.
    const float d = (static_cast<float>(iin_.Bump_Nz) /
                     static_cast<float>(bs.Rowlft)) /
                    static_cast<float>(bs.Rowlft);
    // Two ways into the dense treatment: a bump of at least LFSLIM rows above the density limit,
    // or a practically full one of at least 8 rows. With 8 rows, 0.99 of 64 places is 63.36, so
    // all 64 must be filled.
    bs.Dense_On = (bs.Rowlft >= tmi_.LFSLIM &&
                   d > tmi_.RVDLIM * tmi_.ThreadFactor) ||
                  (bs.Rowlft >= 8 && d > 0.99f);
  }
  return true;
}

// Column maxima and drop tolerances; every bump row and column into the
// count list of its length.
void BumpDriver::build_lists() {
  BumpState& bs = bs_;
  const int32_t n = tim_.NumRow;
  if (sum64({tmi_.LKDUM1, tmi_.LKDUMM}) >= 1) {
    for (int32_t i = 1; i <= n; ++i) {
      ii_.Nxtr(i) = 0;
      ii_.Prvr(i) = 0;
      ii_.Nxtc(i) = 0;
      ii_.Prvc(i) = 0;
    }
  }
  // The clearing covers rows and columns 1 to NumRow, not just the bump. A zero Mrow is what
  // row_singleton() and two_by_two() test before they move a row between the count lists, so a
  // stale value would leave a row in the list of its old length.
  for (int32_t i = 1; i <= n; ++i) {
    ii_.Mrow(i) = 0;
    ii_.Indr(i) = 0;
    ii_.Mrex(i) = 0;
    ii_.Mact(i) = 0;
    ii_.Mlow(i) = 0;
    ii_.Indc(i) = 0;
    ii_.Mcex(i) = 0;
    ii_.Indx(i) = 0;
    ii_.Stcc(i) = 0;
    ii_.Stcr(i) = 0;
  }
  // Stmc runs to MarkBad and not to NumRow, hence a loop of its own.
  for (int32_t m = 1; m <= iin_.MarkBad; ++m) ii_.Stmc(m) = 0;
  const RView& a = tf_.AUrmat;
  // Starting below zero lets the first column win even if its maximum is 0.0, so largest_col_
  // names a bump column after the loop.
  double largest = -1.0;
  for (int32_t pos = bs.Piv_Indx; pos <= n; ++pos) {
    const int32_t k = tf_.Cnto(pos);
    const int32_t s = lf_.Cstr(k);
    double mx = 0.0;
    for (int32_t p = s; p < s + lf_.Clen(k); ++p) {
      mx = std::max(mx, std::fabs(a(p)));
    }
    ii_.Clmx(k) = mx;
    // two_by_two() drops results that are not above this limit. RTMINA keeps the limit from
    // vanishing for a column of tiny or no elements.
    ii_.Clmin(k) = std::max(mx * kEps52, tmi_.RTMINA);
    // Nonzero Clok says that Clmx is the true maximum of the column. It is cleared when the
    // element that carried the maximum may be gone.
    ii_.Clok(k) = 1;
    if (mx > largest) {
      largest = mx;
      largest_col_ = k;
    }
    store_col_in_c_list(tmi_, bs, k, lf_.Clen(k));
  }
  for (int32_t pos = bs.Piv_Indx; pos <= n; ++pos) {
    const int32_t r = tf_.Rnto(pos);
    store_row_in_c_list(tmi_, bs, r, lf_.Rlen(r));
  }
}

// Class of a count for the distribution table.
int32_t count_class(int32_t c) {
  // Classes widen by a factor of 1.5: the logarithm to base 1.5 of c / 2, plus 2.3, cut to an
  // integer and held within 1 to 10. Count 1 gives 0.59 and so class 1, count 2 gives 2.3 and
  // class 2, counts 4 and 5 give 4.01 and 4.56 and class 4. The count must be at least 1, since
  // the logarithm of zero has no usable integer value.
  const float v = std::log(static_cast<float>(c) / 2.0f) / std::log(1.5f) + 2.3f;
  return std::min(10, std::max(1, static_cast<int32_t>(v)));
}

// The table of the bump's elements by row-count and column-count class.
void BumpDriver::distribution_trace() {
  const int32_t n = tim_.NumRow;
  int64_t tab[11][11] = {};
  int64_t rows_in[11] = {};
  int64_t cols_in[11] = {};
  for (int32_t pos = bs_.Piv_Indx; pos <= n; ++pos) {
    const int32_t r = tf_.Rnto(pos);
    // Empty rows and columns have no class and are left out, so the percentages below refer to the
    // non-empty ones.
    if (lf_.Rlen(r) >= 1) rows_in[count_class(lf_.Rlen(r))] += 1;
    const int32_t k = tf_.Cnto(pos);
    if (lf_.Clen(k) >= 1) cols_in[count_class(lf_.Clen(k))] += 1;
  }
  int64_t total = 0;
  for (int32_t pos = bs_.Piv_Indx; pos <= n; ++pos) {
    const int32_t k = tf_.Cnto(pos);
    const int32_t cc = count_class(std::max(1, lf_.Clen(k)));
    for (int32_t p = lf_.Cstr(k); p < lf_.Cstr(k) + lf_.Clen(k); ++p) {
      tab[count_class(std::max(1, lf_.Rlen(lf_.Ir(p))))][cc] += 1;
      ++total;
    }
  }
  // Finds the limits of a class by trying counts upward; for class 4 it gives 4 and 5. The scan
  // may stop at the first higher class because the class does not fall as the count grows. Class
  // 10 has no upper end, so the callers print a row of nines for it instead of the end of the
  // scan.
  auto bound = [](int32_t cls, bool high) {
    // Counts c of class cls: smallest and largest.
    int32_t lo = 0;
    int32_t hi = 0;
    for (int32_t c = 1; c <= 100000; ++c) {
      if (count_class(c) == cls) {
        if (lo == 0) lo = c;
        hi = c;
      } else if (count_class(c) > cls) {
        break;
      }
    }
    return high ? hi : lo;
  };
  doc_free(tmi_, {"Distribution of nonzeros according to (RC,CC) counts:"});
  FmtText hi_line = fmt("(4x,'CC high:')", {});
  FmtText lo_line = fmt("(4x,'CC low :')", {});
  for (int32_t c = 1; c <= 10; ++c) {
    hi_line.i(c == 10 ? 999999 : bound(c, true), 7);
    lo_line.i(bound(c, false), 7);
  }
  hi_line.text(" =  Tot.Nz Tot.Row % of Nz % of Rows");
  hi_line.put_work(tmi_);
  tv2doc(tmi_, 1);
  lo_line.put_work(tmi_);
  tv2doc(tmi_, 1);
  int64_t total_rows = 0;
  for (int32_t r = 1; r <= 10; ++r) total_rows += rows_in[r];
  for (int32_t r = 1; r <= 10; ++r) {
    FmtText line;
    line.i(bound(r, false), 5).text("-").i(r == 10 ? 99999 : bound(r, true), 5);
    line.text(":");
    int64_t sum = 0;
    for (int32_t c = 1; c <= 10; ++c) {
      line.i(tab[r][c], 7);
      sum += tab[r][c];
    }
    line.text(" =").i(sum, 8).i(rows_in[r], 8);
    // A bump without elements has total 0; the percentage is then printed as 0.0 instead of
    // dividing by zero.
    line.f(total == 0 ? 0.0 : 100.0 * static_cast<double>(sum) / total, 8, 1);
    line.f(total_rows == 0 ? 0.0 : 100.0 * static_cast<double>(rows_in[r]) / total_rows,
           8, 1);
    line.put_work(tmi_);
    tv2doc(tmi_, 1);
  }
  int64_t total_cols = 0;
  for (int32_t c = 1; c <= 10; ++c) total_cols += cols_in[c];
  FmtText cols_line = fmt("(' =Total Cols')", {});
  FmtText nz_line = fmt("(' =Total Nz :')", {});
  FmtText pc_line = fmt("(2x,'% of Cols:')", {});
  FmtText pn_line = fmt("(4x,  '% of Nz:')", {});
  for (int32_t c = 1; c <= 10; ++c) {
    int64_t nz = 0;
    for (int32_t r = 1; r <= 10; ++r) nz += tab[r][c];
    cols_line.i(cols_in[c], 7);
    nz_line.i(nz, 7);
    pc_line.f(total_cols == 0 ? 0.0 : 100.0 * static_cast<double>(cols_in[c]) / total_cols,
              7, 1);
    pn_line.f(total == 0 ? 0.0 : 100.0 * static_cast<double>(nz) / total, 7, 1);
  }
  cols_line.text(" =").i(total_cols, 8);
  nz_line.text(" =").i(total, 8);
  for (FmtText* l : {&cols_line, &nz_line, &pc_line, &pn_line}) {
    l->put_work(tmi_);
    tv2doc(tmi_, 1);
  }
}

// Walks the chain of empty columns, which ends at link 0, so the cost grows with the number of
// empty columns.
int32_t BumpDriver::count_empty_columns() const {
  int32_t count = 0;
  for (int32_t j = bs_.Ptr_Zero_Cols; j != 0; j = ii_.Nxtc(j)) ++count;
  return count;
}

// True when the columns still to be pivoted are empty without exception, not when merely one is.
// With NumRow 100 and Piv_Indx 98 three columns are left: three empty ones give 101 > 100, two
// give 100 and the normal search goes on.
bool BumpDriver::empty_columns_left() {
  return static_cast<int64_t>(bs_.Piv_Indx) + count_empty_columns() >
         tim_.NumRow;
}

// Every column left is empty: the pair at this position becomes a
// singular pivot with a U row of one entry 1.0. false ends the bump.
bool BumpDriver::empty_column_pivot() {
  BumpState& bs = bs_;
  const int32_t n = tim_.NumRow;
  if (!empty_traced_ && tmi_.LOINVL > 1) {
    doc_free(tmi_, {"No non-empty columns left. Indx=", bs.Piv_Indx, " out of",
                    n});
    if (tmi_.LOINVL > 3) {
      for (int32_t pos = bs.Piv_Indx; pos <= n; ++pos) {
        doc_free(tmi_, {"Row=", tf_.Rnto(pos), " Rlen=", lf_.Rlen(tf_.Rnto(pos))});
        doc_free(tmi_, {"Col=", tf_.Cnto(pos), " Clen=", lf_.Clen(tf_.Cnto(pos))});
      }
    }
  }
  empty_traced_ = true;
  // The row and column already standing at this position are taken as they are. With no element
  // left in the columns, no choice could be better.
  const int32_t k = tf_.Cnto(bs.Piv_Indx);
  const int32_t i = tf_.Rnto(bs.Piv_Indx);
  bs.Piv_Col = k;
  bs.Piv_Row = i;
  if (square_or_traced()) {
    reportsmallsquarepivot(tmi_, i, tf_.Cbto(k));
    return false;
  }
  bs.Sing_Flag = true;
  // Must be counted before after_pivot() runs, because replace_by_slack() stores the column in
  // HelpZ at index Num_Sing.
  tim_.Num_Sing += 1;
  // The pair leaves the lists and the file order before its row becomes a
  // U row, so that no later compression moves it.
  remove_row_from_list(tmi_, bs, i);
  remove_col_from_list(tmi_, bs, k);
  remove_row_from_position(tmi_, bs, i);
  remove_col_from_position(tmi_, bs, k);
  // Active rows fill the row file upward to RowFileUsed and U rows grow downward from U_elefirst.
  // With U_elefirst 500 and RowFileUsed 499 no slot is free between them, so the rows are
  // compressed first.
  if (luf_.U_elefirst - 1 <= luf_.RowFileUsed) {
    if (tmi_.LOINVL > 0) {
      doc_free(tmi_, {"Before row compression (empty cols): RowFileUsed=",
                      luf_.RowFileUsed, " and U_elefirst=", luf_.U_elefirst,
                      " Piv_Indx=", bs.Piv_Indx});
    }
    compres_rows(tmi_, bs);
    if (tmi_.LOINVL > 0) {
      doc_free(tmi_, {"After  row compression (empty cols): RowFileUsed=",
                      luf_.RowFileUsed, " and U_elefirst=", luf_.U_elefirst});
    }
  }
  // Free slots between the two parts. The remaining positions are expected to end as slack pivots
  // too, with one U element apiece, so more space is asked for unless the gap is larger than
  // Rowlft.
  const int32_t room = luf_.U_elefirst - 1 - luf_.RowFileUsed;
  if (room <= bs.Rowlft) {
    increase_uspace(tmi_, luf_.RowUSpace + room);
    if (tmi_.AllocOK == 0) {
      if (tmi_.LOINVL > 0) {
        doc_free(tmi_, {"Insufficient memory in row structure while adding"});
        doc_free(tmi_, {"slacks in empty columns."});
      }
      return false;
    }
  }
  // Lowering U_elefirst and pointing Rstr at it turns the row into a U row. The structure test
  // tells U rows from active ones by this same comparison of Rstr with U_elefirst.
  luf_.U_elefirst -= 1;
  lf_.Rstr(i) = luf_.U_elefirst;
  lf_.Rlen(i) = 1;
  lf_.Ic(luf_.U_elefirst) = k;
  tf_.AUrmat(luf_.U_elefirst) = 1.0;
  iin_.RowFill += 1;
  return true;
}

// The periodic self-checks when they are due; false when they set the
// stop level.
bool BumpDriver::run_self_checks() {
  if (!inversion_tests_due(tmi_, bs_)) return true;
  run_inversion_tests(tmi_, bs_);
  return !stopped();
}

bool BumpDriver::choose_pivot() {
  BumpState& bs = bs_;
  // Three ways to a pivot: the Markowitz search, the semi-dense search after the switch, or, for a
  // dense bump, the largest element of the column that build_lists() noted. Each leaves the choice
  // in Piv_Row and Piv_Col.
  if (!bs.Dense_On) {
    if (!bs.Semi_Dense) {
      bs.Searching = true;
      select_pivot(tmi_, bs);
      bs.Searching = false;
    } else {
      select_pivot_d(tmi_, bs);
      // The semi-dense search can settle on a pivot whose count lies above MarkHigh, so the limit
      // is raised to cover it.
      if (!stopped() && bs.MarkBest > tmi_.IIN->MarkHigh) {
        increase_markhigh(tmi_, bs, bs.MarkBest);
      }
    }
  } else {
    bs.Piv_Col = largest_col_;
    const RView& a = tf_.AUrmat;
    const int32_t s = lf_.Cstr(largest_col_);
    // Below any absolute value, so the first element is taken even if it is 0.0. Among equal ones
    // the first stays, since the comparison is strict.
    double best = -1.0;
    for (int32_t p = s; p < s + lf_.Clen(largest_col_); ++p) {
      if (std::fabs(a(p)) > best) {
        best = std::fabs(a(p));
        bs.Piv_Row = lf_.Ir(p);
      }
    }
    // The product is formed in 64 bits and capped: 50000 rows give 2500000000, which does not fit
    // into 32 bits.
    bs.MarkBest = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(bs.Rowlft) * bs.Rowlft, INT32_MAX));
  }
  return !stopped();
}

// Row singleton: the pivot row goes to U, the rest of the column to L.
void BumpDriver::row_singleton() {
  BumpState& bs = bs_;
  bs.Count_RC1 += 1;
  move_to_u(tmi_, bs);
  if (stopped()) return;
  // move_to_u() leaves the pivot as the first element of its U row. test_pivot() may replace the
  // value, so it is written back and the tested value is what move_to_l() gets. The 0.0 says that
  // the row has no other element to compare with.
  double piv = tf_.AUrmat(luf_.U_elefirst);
  test_pivot(tmi_, bs, 0.0, piv);
  if (stopped()) return;
  tf_.AUrmat(luf_.U_elefirst) = piv;
  move_to_l(tmi_, bs, piv);
  const int32_t nl = bs.Len_Piv_Col - 1;
  for (int32_t t = 1; t <= nl; ++t) {
    const int32_t r = ii_.Lisr(t);
    // The row has lost its element in the pivot column, so it goes to the list of its new length.
    // During the Markowitz phase a row with nonzero Mrow is left where it is.
    if (bs.Semi_Dense || ii_.Mrow(r) == 0) {
      remove_row_from_list(tmi_, bs, r);
      store_row_in_c_list(tmi_, bs, r, lf_.Rlen(r));
    }
    // Rlen is already the shortened length, so the old one is one more.
    update_row_info(tmi_, bs, r, lf_.Rlen(r) + 1, 0, 0);
    if (stopped()) return;
  }
  compres_after_piv(tmi_, bs, 1, nl, 1, 0);
}

// Column singleton: the pivot row goes to U; its other columns lose one
// element each.
void BumpDriver::col_singleton() {
  BumpState& bs = bs_;
  bs.Count_CC1 += 1;
  move_pivot_col(tmi_, bs);
  const double rowmax = move_to_u(tmi_, bs);
  if (stopped()) return;
  remove_col_from_position(tmi_, bs, bs.Piv_Col);
  const RView& a = tf_.AUrmat;
  const int32_t u0 = luf_.U_elefirst;
  // Starts at 2 because the pivot itself is the first element of the U row. Clen has already lost
  // the element that went to U, hence the plus one for the old length.
  for (int32_t t = 2; t <= bs.Len_Piv_Row; ++t) {
    const int32_t c = lf_.Ic(u0 + t - 1);
    const int32_t old = lf_.Clen(c) + 1;
    // The element that leaves may have been the column's maximum. Clmx is then no longer
    // dependable, and Clok is cleared so that it is not used as the exact value.
    if (ii_.Clok(c) != 0 &&
        std::fabs(a(u0 + t - 1)) >= tmi_.NearOne * ii_.Clmx(c)) {
      clear_clok(tmi_, bs, c, old);
    }
    ii_.Lisc(t - 1) = c;
    // NumRow + 1 is longer than a row can be. two_by_two() passes the length of the changed row
    // here, but in this step no row is changed.
    update_col_info(tmi_, bs, c, old, tim_.NumRow + 1);
    if (stopped()) return;
  }
  double piv = a(u0);
  test_pivot(tmi_, bs, rowmax, piv);
  if (stopped()) return;
  a(u0) = piv;
  compres_after_piv(tmi_, bs, 1, 0, 1, bs.Len_Piv_Row - 1);
}

// Two-by-two pivot: one update a(r2, k2) -= l u.
void BumpDriver::two_by_two() {
  BumpState& bs = bs_;
  bs.Count_2by2 += 1;
  move_pivot_col(tmi_, bs);
  // Must be read before move_to_u() takes the row away. move_pivot_col() has put the pivot first,
  // so the second element names the other column. The lengths are saved for the same reason: the
  // list updates below need the old ones.
  const int32_t k2 = lf_.Ic(lf_.Rstr(bs.Piv_Row) + 1);
  const int32_t k2_len0 = lf_.Clen(k2);
  const double umax = move_to_u(tmi_, bs);
  if (stopped()) return;
  const RView& a = tf_.AUrmat;
  double piv = a(luf_.U_elefirst);
  test_pivot(tmi_, bs, umax, piv);
  if (stopped()) return;
  a(luf_.U_elefirst) = piv;
  const double u = a(luf_.U_elefirst + 1);
  // After the pivot row has gone to U, the pivot column has one element left, and it names the row
  // to be updated. It is read before move_to_l() takes this column away too.
  const int32_t r2 = lf_.Ir(lf_.Cstr(bs.Piv_Col));
  const int32_t r2_len0 = lf_.Rlen(r2);
  const double l = move_to_l(tmi_, bs, piv);
  const bool r2_long = long_row(tmi_, bs, r2);
  const bool k2_long = long_col(tmi_, bs, k2);
  // With both patterns long no search is made. The product is then stored as an element of its own
  // even if a(r2, k2) exists, and Clok is cleared because the true sum is not known here.
  const bool both_long = r2_long && k2_long;
  // Look the element up in the shorter pattern.
  int32_t e = 0;
  if (!both_long) {
    // Values are addressed by column-file position. A hit in the row therefore goes through R2cp
    // to reach it, while a hit in the column is the position itself.
    if (lf_.Rlen(r2) < lf_.Clen(k2) && !r2_long) {
      const int32_t s = lf_.Rstr(r2);
      for (int32_t q = s; q < s + lf_.Rlen(r2); ++q) {
        if (lf_.Ic(q) == k2) {
          e = ii_.R2cp(q);
          break;
        }
      }
    } else {
      const int32_t s = lf_.Cstr(k2);
      for (int32_t p = s; p < s + lf_.Clen(k2); ++p) {
        if (lf_.Ir(p) == r2) {
          e = p;
          break;
        }
      }
    }
  }
  int32_t stored = 0;
  if (e != 0) {
    // With old = 5, u = 2 and l = 3 the new value is -1. The column loses both old and u, so the
    // larger of the two is what track_col_max() must compare with the former maximum. A result at
    // or below Clmin is removed from both files.
    const double old = a(e);
    const double nv = old - u * l;
    a(e) = nv;
    track_col_max(tmi_, bs, k2, std::fabs(nv),
                  std::max(std::fabs(old), std::fabs(u)), k2_len0);
    if (std::fabs(nv) <= ii_.Clmin(k2)) remove_ele_from_both(tmi_, bs, e);
  } else {
    if (both_long && ii_.Clok(k2) != 0) clear_clok(tmi_, bs, k2, k2_len0);
    // No element was there, so the update creates one, unless it is too small to keep. Room in the
    // row and in the column is made before the element is stored, so a failed allocation leaves
    // before either file gets it.
    const double v = -u * l;
    if (std::fabs(v) > ii_.Clmin(k2)) {
      make_row_space(tmi_, bs, r2, 1);
      if (tmi_.AllocOK == 0 || stopped()) return;
      lf_.Rlen(r2) -= 1;
      make_col_space(tmi_, bs, k2, 1);
      if (tmi_.AllocOK == 0 || stopped()) return;
      lf_.Clen(k2) -= 1;
      store_ele_in_both(tmi_, bs, r2, k2, v, !both_long);
      if (stopped()) return;
      iin_.RowFill += 1;
      stored = 1;
    }
    // Needed even when the product was dropped, because the column has still lost u to the U row.
    track_col_max(tmi_, bs, k2, std::fabs(v), std::fabs(u), k2_len0);
  }
  if (stopped()) return;
  const int32_t len = lf_.Rlen(r2);
  // Losing the pivot column's element and gaining a new one can cancel out: a row of 4 goes to 3
  // and back to 4, and then stays in its list.
  if (len != r2_len0 && (bs.Semi_Dense || ii_.Mrow(r2) == 0)) {
    remove_row_from_list(tmi_, bs, r2);
    store_row_in_c_list(tmi_, bs, r2, len);
  }
  update_col_info(tmi_, bs, k2, k2_len0, len);
  if (stopped()) return;
  update_row_info(tmi_, bs, r2, r2_len0, both_long ? 0 : stored, k2);
  if (stopped()) return;
  if (!bs.Semi_Dense && ii_.Mrow(r2) != 0 && ii_.Mact(k2) == 0) {
    // Key of the column in the other kind of list: column length less one times row length less
    // one, the row length capped by MIN_RC_List. A column of 5 and a row of 3 give 4 * 2 = 8 if
    // the cap is at least 3. A zero product leaves the column where it is.
    const int64_t m = static_cast<int64_t>(lf_.Clen(k2) - 1) *
                      (std::min(lf_.Rlen(r2), bs.MIN_RC_List) - 1);
    if (m > 0) {
      int32_t key = static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
      remove_col_from_list(tmi_, bs, k2);
      store_col_in_m_list(tmi_, bs, k2, key);
      if (stopped()) return;
      ii_.Mlow(k2) = static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
    }
  }
  ii_.Lisc(1) = k2;
  ii_.Lisr(1) = r2;
  compres_after_piv(tmi_, bs, 1, 1, 1, 1);
}

// Size the dense block for the general step and run it.
bool BumpDriver::general_step() {
  BumpState& bs = bs_;
  int32_t mr = 0;
  int32_t mc = 0;
  if (!assign_mmat(tmi_, bs, mr, mc) || !dense_pack_room(tmi_)) return false;
  general_pivot(tmi_, bs, ii_.Mmat.base, mr, mc);
  return true;
}

// The rest of the bump as one dense block.
bool BumpDriver::dense_step() {
  BumpState& bs = bs_;
  // Formed in 64 bits, because a large Rowlft squared does not fit into 32.
  const int64_t need = static_cast<int64_t>(bs.Rowlft) * bs.Rowlft;
  const int64_t s = ii_.Mmat.size();
  if (s < need) {
    doc_free(tmi_, {"Calling Dense_Pivot without space for Mmat."});
    doc_free(tmi_, {"Size(Mmat)=", s, " and Rowlft=", bs.Rowlft});
    tvsyse(tmi_, 2001, true);
    return false;
  }
  if (!dense_pack_room(tmi_)) return false;
  const double t0 = tmi_.LOINVL > 0 ? tvclck(tmi_) : 0.0;
  const int32_t d = 8 * ((bs.Rowlft + 7) / 8);
  dense_pivot(tmi_, bs, ii_.Mmat.base, d, d);
  // Only the last pivot of the dense phase is left to the driver; it wrote
  // no L column.
  l_cols_at_pass_ = luf_.L_Cols;
  if (tmi_.LOINVL > 0) {
    doc_fmt(tmi_, "('Dense_Pivot time=',F10.3,' Seconds.')",
            {tvclck(tmi_) - t0});
  }
  return true;
}

// Dispatch the step by the shape of the pivot.
bool BumpDriver::eliminate() {
  BumpState& bs = bs_;
  // The order of the tests matters. The dense phase overrides the shape, and a pivot alone in both
  // its row and its column counts as a row singleton with nothing to move to L. Pivots with two
  // elements one way whose other row or column is long fall through to the general step.
  if (bs.Dense_Flag) return dense_step();
  const int32_t lpr = bs.Len_Piv_Row;
  const int32_t lpc = bs.Len_Piv_Col;
  if (lpr == 1) {
    row_singleton();
  } else if (lpc == 1) {
    col_singleton();
  } else if (lpr == 2 && lpc == 2) {
    two_by_two();
  } else if (lpr == 2 && !long_col_) {
    piv_p_by_2(tmi_, bs);
  } else if (lpc == 2 && !long_row_ && lpr != 2) {
    piv_2_by_p(tmi_, bs);
  } else {
    return general_step();
  }
  return true;
}

// Record the pivot, replace a singular column by its slack, and test the
// growth of U. false leaves the pivot loop.
bool BumpDriver::after_pivot(bool recorded) {
  BumpState& bs = bs_;
  if (square_or_traced() && tim_.Num_Sing > 0) {
    reportsmallsquarepivot(tmi_, bs.Piv_Row, tf_.Cbto(bs.Piv_Col));
    return false;
  }
  if (!recorded) {
    update_perm(tmi_, bs);
    if (stopped()) return false;
  }
  if (bs.Sing_Flag) {
    // Leaves the loop with the singular pivot still flagged and no slack put in.
    if (tim_.In_OneDim != 0) return false;
    replace_by_slack(tmi_, bs, l_cols_at_pass_, "Basis change in Factor_Bump:");
    if (stopped()) return false;
  }
  // Further pivots would build on a factor that has grown too much, so the loop ends early to let
  // the relative tolerance be raised. With the tolerance at 0.9 or more, or with LU_TimeCheck set,
  // the bump goes on despite the growth.
  if (tim_.Large_Ufac != 0 && tim_.Tol_Piv_Rel < 0.9 &&
      tim_.LU_TimeCheck == 0) {
    if (tmi_.LOINVL > 0) {
      doc_free(tmi_, {"Interrupting Factor_Bump to increase Tol_Piv_Rel."});
    }
    return false;
  }
  bs.Piv_Indx += 1;
  bs.Rowlft = tim_.NumRow - bs.Piv_Indx + 1;
  inversion_statistics(tmi_, bs, false);
  if (bs.Piv_Indx > tim_.NumRow) return false;
  if (!bs.Semi_Dense) {
    bool sw = bs.Piv_Indx >= bs.Switch_Indx;
    // Leaves the Markowitz search before its planned position when the counts get high for what is
    // left: MarkHigh 50 and 140 rows left give 150 > 140. With 100 rows or fewer this test does
    // not force the switch.
    if (!sw && 3.0f * static_cast<float>(tmi_.IIN->MarkHigh) >
                   static_cast<float>(bs.Rowlft) &&
        bs.Rowlft > 100) {
      if (tmi_.LOINVL > 0) {
        doc_free(tmi_, {"Max Markowich count=", tmi_.IIN->MarkHigh,
                        "*3.00 exceeds Rowlft=", bs.Rowlft});
      }
      sw = true;
    }
    if (sw) {
      switch_to_semidense(tmi_, bs, bs.Piv_Indx);
      bs.Semi_Dense_Indx = bs.Piv_Indx;
      bs.Next_Print_Indx = bs.Piv_Indx;
      if (stopped()) return false;
    }
  }
  return true;
}

// Each pass picks a pivot, makes room, eliminates and lets after_pivot() move to the next
// position. Errors leave by return; a finished bump or an early end leaves by break and still
// reaches final_stats(), as does an empty bump, which skips the loop.
void BumpDriver::run() {
  BumpState& bs = bs_;
  if (!start()) return;
  if (bs.Rowlft > 0) {
    build_lists();
    if (stopped()) return;
    if (tmi_.LOINVL > 2) {
      distribution_trace();
      doc_free(tmi_, {"Block from", luf_.NumTria + 1, " to", tim_.NumRow,
                      " Length=", bs.Rowlft});
    }
    if (self_checks_on()) {
      test_permutations(tmi_, bs, -1);
      if (stopped()) return;
    }
    define_mmat_rows(tmi_, bs);
    if (stopped()) return;
    inversion_statistics(tmi_, bs, false);
    while (true) {
      // Taken before the pass can write an L column, so that a singular pivot can be undone.
      l_cols_at_pass_ = luf_.L_Cols;
      bs.Dump_Pivot = false;
      if (empty_columns_left()) {
        if (!empty_column_pivot()) break;
        if (!after_pivot(true)) break;
        continue;
      }
      if (!run_self_checks()) return;
      if (!choose_pivot()) return;
      bs.Len_Piv_Col = lf_.Clen(bs.Piv_Col);
      bs.Len_Piv_Row = lf_.Rlen(bs.Piv_Row);
      // Reset for each pivot; a flag left from an earlier one would send eliminate() to the wrong
      // step.
      long_row_ = false;
      long_col_ = false;
      if (bs.Len_Piv_Col == 2 && bs.Len_Piv_Row != 2) {
        const int32_t s = lf_.Cstr(bs.Piv_Col);
        // The entry that is not the pivot may stand first or second in the pair.
        const int32_t other =
            lf_.Ir(s) == bs.Piv_Row ? lf_.Ir(s + 1) : lf_.Ir(s);
        long_row_ = long_row(tmi_, bs, other);
      }
      if (bs.Len_Piv_Row == 2 && bs.Len_Piv_Col != 2) {
        const int32_t s = lf_.Rstr(bs.Piv_Row);
        const int32_t other =
            lf_.Ic(s) == bs.Piv_Col ? lf_.Ic(s + 1) : lf_.Ic(s);
        long_col_ = long_col(tmi_, bs, other);
      }
      // Has to come before the pivot row leaves its list and before any element moves, since the
      // steps below write into L and U.
      lu_space(tmi_, bs);
      if (stopped()) return;
      remove_row_from_list(tmi_, bs, bs.Piv_Row);
      if (!eliminate() || stopped()) return;
      if (!after_pivot(false)) break;
    }
  }
  if (!stopped()) final_stats(tmi_, bs);
}

}  // namespace

bool assign_mmat(Talvex_Model_Info& tmi, BumpState& bs, int32_t& mr,
                 int32_t& mc) {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int32_t lpr = bs.Len_Piv_Row;
  const int32_t lpc = bs.Len_Piv_Col;
  iin.Max_Mmat = std::max({iin.Max_Mmat, lpr, lpc});
  // The standing shape is kept while it offers twice the size needed in both directions: 64 by 64
  // serves pivots with up to 32 rows and columns. Otherwise a shape is fitted to this pivot.
  if (static_cast<int64_t>(bs.Mmat_Rows) >= 2 * static_cast<int64_t>(lpc) &&
      static_cast<int64_t>(bs.Mmat_Cols) >= 2 * static_cast<int64_t>(lpr)) {
    mr = bs.Mmat_Rows;
    mc = bs.Mmat_Cols;
  } else {
    // x extra rows and columns make (lpc + x)(lpr + x) fill Mmat.
    const int64_t s = tmi.IIN_F->Mmat.size();
    // Solves (lpc + x)(lpr + x) = s for x. With s = 10000 and both lengths 40, half is 0 and x is
    // 100 - 40 = 60.
    const double half = std::abs(lpr - lpc) / 2.0;
    const int32_t x = static_cast<int32_t>(
        std::sqrt(static_cast<double>(s) + half * half) - (lpr + lpc) / 2.0);
    const int32_t base = std::min(lpc + x, bs.Rowlft);
    mr = base;
    // Rounds to the nearest multiple of 8. From 100 rows it makes 104, and 10000 / 104 leaves 96
    // columns. Rounding up can make the columns too few, so 8 rows less are tried next, and after
    // that the unrounded number.
    if (mr > 24) mr = (mr + 4) & ~7;
    mc = static_cast<int32_t>(s / std::max(1, mr));
    if (mc < lpr || mr < lpc) {
      mr -= 8;
      mc = mr > 0 ? static_cast<int32_t>(s / mr) : 0;
    }
    if (mc < lpr || mr < lpc) {
      mr = base;
      mc = mr > 0 ? static_cast<int32_t>(s / mr) : 0;
    }
    if (mc < lpr || mr < lpc) {
      doc_free(tmi, {"Assign_Mmat: Unexpected Mr and MC. Extra=", x});
      doc_free(tmi, {"Assign_Mmat: size(Mmat)=", s, " Mr=", mr, " and Mc=", mc});
      tvsyse(tmi, 24001, true);
      return false;
    }
  }
  bs.Mr = mr;
  bs.Mc = mc;
  iin.Max_Mmat = std::max({mc, iin.Max_Mmat, mr});
  // The lists named in the message are indexed by the rows and columns of the block, so they must
  // be at least as long as its larger side.
  if (iin.Len_Lists < iin.Max_Mmat) {
    if (tmi.LOINVL > 1) {
      doc_free(tmi, {"Assign_Mmat: Insufficient length in Clin, Clol, Rlin, "
                     "Rlol, Lisr, and Lisc."});
    }
    increase_lists(tmi, bs);
    if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return false;
  }
  return true;
}

void replace_by_slack(Talvex_Model_Info& tmi, BumpState& bs, int32_t l_cols,
                      const char* header) {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  // The old end of L is kept to find how much is cut off. L is set to end just before the start of
  // the first dropped column: if that starts at 301 and the file ended at 340, 300 remain and
  // RowFill falls by 40.
  const int32_t dropped = luf.LFileUsed;
  luf.L_Cols = l_cols;
  luf.LFileUsed = tmi.LUF_F->Lsor(luf.L_Cols + 1) - 1;
  tmi.IIN->RowFill -= dropped - luf.LFileUsed;
  bs.Sing_Flag = false;
  tf.HelpZ(tim.Num_Sing) = bs.Piv_Col;
  // Slacks are numbered behind the columns of the model: with 200 columns the slack of row 7 is
  // 207.
  const int32_t slack = tim.NumCol + bs.Piv_Row;
  const int32_t old = tf.Cbto(bs.Piv_Col);
  tf.Cbto(bs.Piv_Col) = slack;
  if (tmi.LOINVL > 2) {
    doc_free(tmi, {header});
    doc_free(tmi, {"Leaving  column=", old});
    doc_free(tmi, {"Entering column=", slack, " = Slack in row", bs.Piv_Row});
    doc_free(tmi, {"L_Cols=", luf.L_Cols, " Piv_Col=", bs.Piv_Col});
  }
  recordbasischange(tmi, slack, old);
  if (tmi.StopLevel != 0) return;
  test_large_slack(tmi, bs.Piv_Row);
}

void factor_bump(Talvex_Model_Info& tmi) {
  BumpDriver driver(tmi);
  driver.run();
}

}  // namespace talvex
