// Markowitz pivot search of the sparse phase: singletons first, then the
// columns and rows by increasing count with lazy Markowitz counts kept in
// the Markowitz lists, and relaxed acceptance within Mark_Accept of the
// smallest count still possible.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Larger than an ordinary count, this value starts a minimum search and stands in MarkBest until a
// pivot is chosen. test_mcount also files a column under it when none of the column's elements
// passes the size test.
constexpr int32_t kUndefCount = 1073741823;  // 2^30 - 1: no count

// A product of two counts as a Markowitz key, kept within 32 bits.
int32_t count_product(int64_t a, int64_t b) {
  // The product is formed in 64 bits and then cut off: two counts of 50000 less one give about
  // 2.5e9, which becomes INT32_MAX (2147483647) instead of wrapping to a negative key.
  const int64_t p = a * b;
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

// Tested after calls that may report an error. The search then returns kDone, so the loop in
// select_pivot ends on an error just as it does on a chosen pivot.
bool stopped(const Talvex_Model_Info& tmi) { return tmi.StopLevel != 0; }

// How one search attempt ended.
enum class Outcome { kDone, kRestart };

// Choose the row of an accepted column j of count i with exact count m.
Outcome choose_row(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                   int32_t i, int32_t m) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t clen = lf.Clen(j);
  // Turns the count back into a row length: from m = (clen - 1) * (rlen - 1), a column of 4
  // elements with m = 6 needs a row of 6 / 3 + 1 = 3 elements. A column of one element would
  // divide by zero, so it gets length 1.
  const int32_t rq = clen > 1 ? m / (clen - 1) + 1 : 1;
  // An element must reach a fraction of the column's largest magnitude and also the absolute floor
  // RTPIVA.
  const double t =
      std::max(tmi.TIM->Tol_Piv_Rel * ii.Clmx(j), tmi.RTPIVA);
  bs.Piv_Col = j;
  // Zero means that no row was found. It has to be reset here, since the field still holds the row
  // of an earlier choice and the error test below relies on it.
  bs.Piv_Row = 0;
  const int32_t start = lf.Cstr(j);
  if (rq <= bs.Rowlft) {
    // Starting at the threshold makes one comparison do two jobs: it rejects elements below t and
    // keeps the largest of those in rows of length rq.
    double best = t;
    for (int32_t p = start; p < start + clen; ++p) {
      const int32_t r = lf.Ir(p);
      const double v = std::fabs(a(p));
      if (lf.Rlen(r) == rq && v >= best) {
        bs.Piv_Row = r;
        best = v;
      }
    }
  } else {
    // Reached when the derived length exceeds the rows left, so no length match is tried. The
    // longest row is taken without a size test, the first one on a tie; starting at -1 lets even a
    // row of length 0 be chosen.
    int32_t longest = -1;
    for (int32_t p = start; p < start + clen; ++p) {
      const int32_t r = lf.Ir(p);
      if (lf.Rlen(r) > longest) {
        longest = lf.Rlen(r);
        bs.Piv_Row = r;
      }
    }
  }
  if (bs.Piv_Row == 0) {
    doc_free(tmi, {"Error after Scan_Col_for_m. Icol=", j});
    doc_free(tmi, {"Bmin=", t, " Clmx=", ii.Clmx(j)});
    doc_free(tmi, {"Rmin=", rq, " Cnt1=", i - 1, " and Clen=", clen});
    for (int32_t p = start; p < start + clen; ++p) {
      doc_free(tmi, {"Irow=", lf.Ir(p), " RLEN=", lf.Rlen(lf.Ir(p)),
                     " Amat=", a(p)});
    }
    tvsyse(tmi, 2002, true);
    return Outcome::kDone;
  }
  // Pending elements mean that the stored row is not complete. Here that is reported as an error,
  // whereas test_mcount merges such a row and has the search start again.
  if (ii.Mrex(bs.Piv_Row) >= 1) {
    doc_free(tmi, {"Compressing candidate row. Rlen=", lf.Rlen(bs.Piv_Row),
                   " and Rmin=", rq});
    tvsyse(tmi, 20002, true);
    return Outcome::kDone;
  }
  // The column leaves its count list only after both checks have passed; the error returns above
  // leave it linked.
  bs.MarkBest = m;
  remove_col_from_c_head(tmi, bs, j, i);
  return Outcome::kDone;
}

// Grow the Markowitz lists for key (out of line: searches seldom do).
[[gnu::noinline]] void grow_lists(Talvex_Model_Info& tmi, BumpState& bs,
                                  int64_t key, const char* which) {
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  if (tmi.LOINVL >= 1) {
    doc_free(tmi, {"Calling Increase_Stmc from Select_Pivot(", which,
                   "). Mmin=", key, " MarkMax=", iin.MarkMax,
                   " and MarkHigh=", tmi.IIN->MarkHigh});
  }
  increase_stmc(tmi, bs);
}

// Grow the Markowitz lists when key*Mark_Accept passes MarkMax.
inline bool need_more_lists(Talvex_Model_Info& tmi, BumpState& bs,
                            int64_t key, const char* which) {
  // Relaxed acceptance looks at counts up to key * Mark_Accept, so the lists must reach that far.
  // With key 600, a factor of 2 and MarkMax 1000, 1200 does not fit and the lists grow. The
  // product is taken in double, so it cannot overflow an integer. Callers restart the search after
  // true.
  if (static_cast<double>(key) * bs.Mark_Accept <= tmi.IIN->MarkMax)
    return false;
  grow_lists(tmi, bs, key, which);
  return true;
}

// Raise MarkHigh to key when it is lower; true when an extra compression
// merged something, which restarts the search.
bool raise_high(Talvex_Model_Info& tmi, BumpState& bs, int64_t key) {
  if (tmi.IIN->MarkHigh >= key) return false;
  increase_markhigh(tmi, bs,
                    static_cast<int32_t>(std::min<int64_t>(key, INT32_MAX)));
  // increase_markhigh clears Extra_Done before it may compress, so a true value here comes from
  // this very call and not from an earlier one.
  return bs.Extra_Done;
}

// Scan the rows of count i: each becomes a scanned row and files the
// columns it meets in count lists under the key its count gives them.
Outcome scan_rows(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                  int64_t w, bool& found) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  found = false;
  // Each pass unlinks the head row, so the loop consumes the list. A row that leads to a restart
  // is already in the scanned-row list and is not met here again.
  while (ii.Stcr(i) != 0) {
    const int32_t r = ii.Stcr(i);
    if (ii.Mrex(r) >= 1) {
      doc_free(tmi, {"Checking row", r, " with Ccnt=", i, " and Mrex=",
                     ii.Mrex(r)});
      tvsyse(tmi, 20003, true);
      return Outcome::kDone;
    }
    // Take r from the head of its count list.
    if (ii.Prvr(r) != -i) {
      doc_free(tmi, {"Remove_Row_from_C_Head(", r, ",", i, "). Prvr=",
                     ii.Prvr(r)});
      tvsyse(tmi, 88111, true);
      return Outcome::kDone;
    }
    const int32_t nxt = ii.Nxtr(r);
    ii.Stcr(i) = nxt;
    // The head of a count list keeps the negated count in Prvr where other rows keep their
    // predecessor. The new head must get -i, or the check above fails on the next pass.
    if (nxt != 0) ii.Prvr(nxt) = -i;
    ii.Nxtr(r) = 0;
    ii.Prvr(r) = 0;
    bs.Ele_Scan_Row += i;
    bs.Num_Scan_Row += 1;
    int32_t b = kUndefCount;
    const int32_t start = lf.Rstr(r);
    for (int32_t q = start; q < start + i; ++q) {
      const int32_t k = lf.Ic(q);
      if (ii.Mact(k) != 0) continue;
      // This is the Markowitz count of the element where row r meets column k: a column of 5
      // elements and a row of 3 give 4 * 2 = 8.
      int32_t m = count_product(lf.Clen(k) - 1, i - 1);
      // The column is unlinked from its present list before it is filed under the new key, because
      // its links can serve one list at a time.
      remove_col_from_list(tmi, bs, k);
      store_col_in_m_list(tmi, bs, k, m);
      if (stopped(tmi)) return Outcome::kDone;
      b = std::min(b, m);
      ii.Mlow(k) = m;
    }
    // File r in the scanned-row list.
    bs.Count_Mark_Row += 1;
    ii.Mrow(r) = 1;
    const int32_t head = bs.Ptr_M_Rows;
    ii.Prvr(r) = -1;
    ii.Nxtr(r) = head;
    if (head != 0) ii.Prvr(head) = r;
    bs.Ptr_M_Rows = r;
    // The smallest key filed for this row is tested at once if it lies within the accepted range
    // of w, the smallest count still possible. If no column was filed, b is still kUndefCount.
    if (static_cast<double>(b) <= static_cast<double>(w) * bs.Mark_Accept) {
      found = test_mcount(tmi, bs, b, b);
      if (found || stopped(tmi)) return Outcome::kDone;
      if (bs.List_Lowered) return Outcome::kRestart;
    }
  }
  // Reached only when the list of count i has run empty, so later searches may begin at i + 1. The
  // early returns skip it, because rows of count i may remain.
  bs.MIN_RC_List = std::max(bs.MIN_RC_List, i + 1);
  return Outcome::kDone;
}

// One attempt of the search from the singletons on.
Outcome search_once(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  // Compression that is due comes before any list head is read, since merging elements can change
  // the counts that the choices below depend on.
  if (bs.Extra_Needed) {
    do_extra_compression(tmi, bs, 1);
    if (stopped(tmi)) return Outcome::kDone;
  }
  // The flag asks for a restart. Left set from the previous attempt, it would make this one
  // restart again without need.
  bs.List_Lowered = false;

  // Column singletons.
  bs.Piv_Col = ii.Stcc(1);
  if (bs.Piv_Col != 0) {
    if (ii.Mcex(bs.Piv_Col) >= 1) {
      doc_free(tmi, {"Singleton column", bs.Piv_Col, " with Clen=",
                     lf.Clen(bs.Piv_Col), " and Mcex=", ii.Mcex(bs.Piv_Col)});
      tvsyse(tmi, 20004, true);
      return Outcome::kDone;
    }
    bs.Piv_Row = lf.Ir(lf.Cstr(bs.Piv_Col));
    // The single element of the column fixes the row, whose pending elements must be merged before
    // it can serve as pivot row. If the merge changes the head of the singleton list, the choice
    // is void and the search restarts.
    if (ii.Mrex(bs.Piv_Row) >= 1) {
      compres_uncompressed_row(tmi, bs, bs.Piv_Row);
      if (stopped(tmi)) return Outcome::kDone;
      if (ii.Stcc(1) != bs.Piv_Col) return Outcome::kRestart;
      if (bs.Extra_Needed) {
        do_extra_compression(tmi, bs, 1);
        return stopped(tmi) ? Outcome::kDone : Outcome::kRestart;
      }
    }
    if (bs.Dump_Pivot) [[unlikely]] {
      doc_free(tmi, {"Singleton column", bs.Piv_Col, " with Clen=",
                     lf.Clen(bs.Piv_Col), " and Mcex=", ii.Mcex(bs.Piv_Col)});
    }
    remove_col_from_c_head(tmi, bs, bs.Piv_Col, 1);
    // A singleton has count (1 - 1) * anything = 0, the best possible, so no comparison with other
    // candidates is needed.
    bs.MarkBest = 0;
    return Outcome::kDone;
  }

  // Row singletons.
  bs.MIN_CC_List = std::max(bs.MIN_CC_List, 2);
  while (ii.Stcr(1) != 0) {
    bs.Piv_Row = ii.Stcr(1);
    if (ii.Mrex(bs.Piv_Row) >= 1) {
      doc_free(tmi, {"Singleton row", bs.Piv_Row, " with Rlen=",
                     lf.Rlen(bs.Piv_Row), " and Mrex=", ii.Mrex(bs.Piv_Row)});
      tvsyse(tmi, 20005, true);
      return Outcome::kDone;
    }
    bs.Piv_Col = lf.Ic(lf.Rstr(bs.Piv_Row));
    if (ii.Mcex(bs.Piv_Col) >= 1) {
      compres_uncompressed_col(tmi, bs, bs.Piv_Col);
      if (stopped(tmi)) return Outcome::kDone;
      // Merging the column can move the row out of the singleton list. The loop then reads the new
      // head instead of using a stale choice.
      if (ii.Stcr(1) != bs.Piv_Row) continue;
      if (bs.Extra_Needed) {
        do_extra_compression(tmi, bs, 1);
        return stopped(tmi) ? Outcome::kDone : Outcome::kRestart;
      }
    }
    if (bs.Dump_Pivot) [[unlikely]] {
      doc_free(tmi, {"Singleton row", bs.Piv_Row, " with Rlen=",
                     lf.Rlen(bs.Piv_Row), " and Mrex=", ii.Mrex(bs.Piv_Row)});
    }
    // Unlike a singleton column, this column can have any count and may already sit in a Markowitz
    // list, so the general removal is used.
    remove_col_from_list(tmi, bs, bs.Piv_Col);
    ii.Mlow(bs.Piv_Col) = 0;
    bs.MarkBest = 0;
    return Outcome::kDone;
  }

  // Markowitz search by counts.
  bs.MIN_RC_List = std::max(bs.MIN_RC_List, 2);
  if (tmi.LOINVL >= 4) {
    doc_fmt(tmi,
            "('MARKOWITZ. Indx=',i7, ' RowLft=',i7,' LFileUsed=',i9,"
            "' U_elefirst=',i9)",
            {bs.Piv_Indx - tmi.LUF->NumTria, bs.Rowlft, tmi.LUF->LFileUsed,
             tmi.LUF->U_elefirst});
  }
  bs.MarkBest = kUndefCount;
  // Lists below both minima are exhausted. The cap at Rowlft makes the loop run at least once.
  int32_t i = std::min({bs.Rowlft, bs.MIN_CC_List, bs.MIN_RC_List});
  int64_t w = 0;
  const int32_t r0 = bs.Rowlft;
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi, {"Select_Pivot. MIN_CC_List=", bs.MIN_CC_List,
                   " MIN_RC_List=", bs.MIN_RC_List, " MIN_M_InList=",
                   bs.Min_M_InList});
  }
  for (; i <= r0; ++i) {
    // With smaller rows and columns used up, an element in a column of count i has count at least
    // (i - 1)^2; once those columns are done too, a row of count i gives at least i * (i - 1). For
    // i = 3 the bounds are p = 4 and w = 6: lists up to 4 are tested before the columns, 5 to 6
    // before the rows, and the next round continues with 7 to 9.
    const int64_t p = static_cast<int64_t>(i - 1) * (i - 1);
    // Capped because test_mcount treats a bound above MarkMax as an error.
    const int64_t m2 = std::min<int64_t>(iin.MarkMax, p);
    if (raise_high(tmi, bs, m2)) return Outcome::kRestart;
    if (stopped(tmi)) return Outcome::kDone;
    if (m2 >= bs.Min_M_InList) {
      const bool found =
          test_mcount(tmi, bs, static_cast<int32_t>(w + 1),
                      static_cast<int32_t>(m2));
      if (found || stopped(tmi)) return Outcome::kDone;
      if (bs.List_Lowered) return Outcome::kRestart;
    }
    if (raise_high(tmi, bs, p)) return Outcome::kRestart;
    if (stopped(tmi)) return Outcome::kDone;
    if (need_more_lists(tmi, bs, p, "A")) {
      return stopped(tmi) ? Outcome::kDone : Outcome::kRestart;
    }
    // Columns of count i.
    if (bs.Dump_Pivot) [[unlikely]]
      doc_line(tmi, "Checking columns with Ccnt=", i);
    while (ii.Stcc(i) != 0) {
      const int32_t j = ii.Stcc(i);
      if (ii.Mcex(j) >= 1) {
        doc_free(tmi, {"Checking column", j, " with Ccnt=", i, " and Mcex=",
                       ii.Mcex(j)});
        tvsyse(tmi, 20001, true);
        return Outcome::kDone;
      }
      int32_t m = 0;
      int32_t low = 0;
      scan_col_for_m(tmi, bs, j, m, low);
      if (stopped(tmi)) return Outcome::kDone;
      if (bs.List_Lowered) return Outcome::kRestart;
      ii.Mlow(j) = low;
      // The column is taken if its count is within the factor of the bound: for p = 4 and a factor
      // of 1.5, m may be up to 6.
      if (static_cast<double>(m) <= static_cast<double>(p) * bs.Mark_Accept) {
        return choose_row(tmi, bs, j, i, m);
      }
      // A rejected column moves to the Markowitz list of its count, to be met again when the bound
      // gets there. This also shortens list i, so the loop ends.
      remove_col_from_c_head(tmi, bs, j, i);
      store_col_in_m_list(tmi, bs, j, m);
      if (stopped(tmi)) return Outcome::kDone;
    }
    bs.MIN_CC_List = std::max(bs.MIN_CC_List, i + 1);
    w = static_cast<int64_t>(i) * (i - 1);
    if (raise_high(tmi, bs, w)) return Outcome::kRestart;
    if (stopped(tmi)) return Outcome::kDone;
    if (need_more_lists(tmi, bs, w, "B")) {
      return stopped(tmi) ? Outcome::kDone : Outcome::kRestart;
    }
    if (w >= bs.Min_M_InList) {
      const bool found = test_mcount(tmi, bs, static_cast<int32_t>(p + 1),
                                     static_cast<int32_t>(w));
      if (found || stopped(tmi)) return Outcome::kDone;
      if (bs.List_Lowered) return Outcome::kRestart;
    }
    // When i equals Rowlft, the columns of that count have just been handled and no column can
    // have more elements than there are rows left, so a row scan would add nothing.
    if (bs.Rowlft > i) {
      if (bs.Dump_Pivot) [[unlikely]]
        doc_line(tmi, "Checking rows with Ccnt=", i);
      bool found = false;
      const Outcome o = scan_rows(tmi, bs, i, w, found);
      if (found || stopped(tmi)) return Outcome::kDone;
      if (o == Outcome::kRestart) return o;
    }
  }

  // After the last count: the remaining Markowitz lists, then the columns
  // without an eligible element.
  const bool found = test_mcount(tmi, bs, static_cast<int32_t>(w + 1),
                                 iin.MarkMax);
  if (found || stopped(tmi)) return Outcome::kDone;
  if (bs.List_Lowered) return Outcome::kRestart;
  const int32_t j = ii.Stmc(iin.MarkBad);
  if (j == 0) {
    doc_free(tmi, {"Out at the end of the loop. This is not possible. Rowlft=",
                   bs.Rowlft});
    doc_free(tmi, {"MIN_CC_List=", bs.MIN_CC_List, " and MIN_RC_List=",
                   bs.MIN_RC_List});
    doc_free(tmi, {"Min_M_InList=", bs.Min_M_InList});
    tvsyse(tmi, 2003, true);
    return Outcome::kDone;
  }
  bs.Piv_Col = j;
  // The first element is taken without a size test, as none is eligible. test_pivot replaces a
  // pivot below RTPIVA and counts a singularity.
  bs.Piv_Row = lf.Ir(lf.Cstr(j));
  bs.MarkBest = count_product(lf.Clen(j) - 1, lf.Rlen(bs.Piv_Row) - 1);
  remove_col_from_list(tmi, bs, j);
  return Outcome::kDone;
}

}  // namespace

// Repeats whole attempts, since a restart means that list heads read earlier may be stale. It also
// returns when StopLevel is set, so callers must check that before they use Piv_Row and Piv_Col.
void select_pivot(Talvex_Model_Info& tmi, BumpState& bs) {
  while (search_once(tmi, bs) == Outcome::kRestart) {
  }
}

// Tests the columns filed under keys m1 to m2 in increasing order. True means a chosen pivot or an
// error; false means no pivot, and then List_Lowered tells whether a merge calls for a new search.
bool test_mcount(Talvex_Model_Info& tmi, BumpState& bs, int32_t m1,
                 int32_t m2) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t nrow = tmi.TIM->NumRow;
  if (m2 < bs.Min_M_InList) return false;
  if (m2 > iin.MarkMax) {
    doc_free(tmi, {"Error in Test_Mcount. M2=", m2, ", MarkMax=", iin.MarkMax,
                   " and size(Stmc)=", ii.Stmc.size()});
    tvsyse(tmi, 2024, true);
    return true;
  }
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi, {"Test_Mcount: M1=", m1, " M2=", m2, " M3=", bs.Min_M_InList});
  }
  for (int32_t m = std::max(bs.Min_M_InList, m1); m <= m2; ++m) {
    while (ii.Stmc(m) != 0) {
      const int32_t j = ii.Stmc(m);
      // The stored elements are incomplete, so neither count nor maximum can be judged. The merge
      // may even create a singleton, hence the restart instead of going on with this list.
      if (ii.Mcex(j) >= 1) {
        compres_uncompressed_col(tmi, bs, j);
        bs.List_Lowered = true;
        return false;
      }
      // The threshold below depends on Clmx, so col_max has to run first where Clok is 0.
      if (ii.Clok(j) == 0) col_max(tmi, bs, j);
      const int32_t clen = lf.Clen(j);
      bs.Num_Scan_Col += 1;
      bs.Ele_Scan_Col += clen;
      const double t = std::max(tmi.TIM->Tol_Piv_Rel * ii.Clmx(j), tmi.RTPIVA);
      int32_t piv_row = 0;
      // NumRow + 1 is longer than any row, so r_best keeps it when no element passes the size
      // test. r_min covers the rows of all elements, r_best just those of eligible ones.
      int32_t r_best = nrow + 1;
      int32_t r_min = nrow + 1;
      double best = 0.0;
      const int32_t start = lf.Cstr(j);
      for (int32_t p = start; p < start + clen; ++p) {
        const int32_t r = lf.Ir(p);
        const int32_t rl = lf.Rlen(r);
        const double v = std::fabs(a(p));
        r_min = std::min(r_min, rl);
        // The shortest row wins and magnitude breaks ties: with t = 1, elements 8, 3 and 5 in rows
        // of length 4, 2 and 2 give the third one.
        if (rl < r_best && v > t) {
          r_best = rl;
          piv_row = r;
          best = v;
        } else if (rl == r_best && v > best) {
          piv_row = r;
          best = v;
        }
      }
      const int32_t jcount =
          r_best > nrow ? kUndefCount : count_product(r_best - 1, clen - 1);
      // Removed before the decision, because the column either becomes the pivot or is filed again
      // under its exact count.
      remove_col_from_m_head(tmi, bs, j, m);
      if (tmi.StopLevel != 0) return true;
      // The key m may be out of date, so the exact count is compared with it: for m = 4 and a
      // factor of 1.5, a count of 6 is accepted while 7 sends the column back to the lists.
      if (piv_row >= 1 && static_cast<double>(m) * bs.Mark_Accept >= jcount) {
        if (ii.Mrex(piv_row) < 1) {
          bs.MarkBest = m;
          bs.Piv_Col = j;
          bs.Piv_Row = piv_row;
          return true;
        }
        // The chosen row has pending elements: file the column again under
        // its exact count, merge the row and search again.
        int32_t key = jcount;
        store_col_in_m_list(tmi, bs, j, key);
        ii.Mlow(j) = count_product(r_min - 1, clen - 1);
        compres_uncompressed_row(tmi, bs, piv_row);
        bs.List_Lowered = true;
        return false;
      }
      bs.Num_Revise_Test += 1;
      int32_t key = jcount;
      store_col_in_m_list(tmi, bs, j, key);
      if (tmi.StopLevel != 0) return true;
      // Uses the shortest row of the column even if its element is too small to be a pivot, which
      // makes it a lower bound for the exact count.
      ii.Mlow(j) = count_product(r_min - 1, clen - 1);
    }
    bs.Min_M_InList = m + 1;
    if (m + 1 >= iin.MarkLarge) break;
  }
  return false;
}

void increase_markhigh(Talvex_Model_Info& tmi, BumpState& bs, int32_t n) {
  // Holds only on the call that crosses 2500, so squeezing is turned off and reported once.
  if (n >= 2500 && tmi.IIN->MarkHigh < 2500) {
    bs.DO_Squeeze = false;
    if (tmi.LOINVL >= 1) {
      doc_free(tmi, {"Turn squeeze off at MarkHigh=", n, " and Rowlft=",
                     bs.Rowlft});
    }
  }
  tmi.IIN->MarkHigh = n;
  const float s = std::sqrt(static_cast<float>(n));
  // Both limits grow with the square root of the count: n = 100 gives Len_Crit 33 and Extra_Crit
  // 20.
  bs.Len_Crit = static_cast<int32_t>(2.5f * s + 8.0f);
  bs.Extra_Crit = static_cast<int32_t>(2.0f * s);
  if (tmi.LOINVL >= 3) {
    doc_free(tmi, {"Increase_MarkHigh: MarkHigh=", tmi.IIN->MarkHigh, " Len_Crit=",
                   bs.Len_Crit, " Extra_Crit=", bs.Extra_Crit});
  }
  bs.Extra_Done = false;
  const int64_t nn = n;
  // The limit is at least 8 for small n, then 1.5 * n, then n + 8, and at most NumRow + 1. In a
  // large model n = 4 gives 8, n = 10 gives 15 and n = 100 gives 108. The 64-bit arithmetic keeps
  // 3 * n from overflowing.
  const int64_t lim = std::min({static_cast<int64_t>(tmi.TIM->NumRow) + 1,
                                nn + 8, std::max<int64_t>(8, (3 * nn) / 2)});
  // The limit only rises here, and not in the semi-dense phase. The new value is stored before the
  // compression, which receives the old one.
  if (lim > bs.Length_Lim && !bs.Semi_Dense) {
    const int32_t old = bs.Length_Lim;
    bs.Length_Lim = static_cast<int32_t>(lim);
    if (tmi.LOINVL >= 3) {
      doc_free(tmi, {"Length_Lim increased from", old, " to", bs.Length_Lim});
    }
    do_extra_compression(tmi, bs, old);
  }
}

}  // namespace talvex
