// Elimination of the Hessenberg bump of an LU update: the top row becomes a
// dense spike row, eliminated column by column against the pivot rows with
// row exchanges; every multiplier is one entry of an L row eta.
#include <algorithm>
#include <cmath>

#include "invutil/invutil.h"
#include "utilities/output.h"
#include "updtinv/update_state.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// One line of up to three (column, value) pairs.
void pair_line(Talvex_Model_Info& tmi, const int32_t* col, const double* val,
               int32_t n) {
  constexpr std::string_view kFormat = "(3(:'(',I6,',',1P,E15.8,')'))";
  if (n == 1) doc_fmt(tmi, kFormat, {col[0], val[0]});
  if (n == 2) doc_fmt(tmi, kFormat, {col[0], val[0], col[1], val[1]});
  if (n == 3)
    doc_fmt(tmi, kFormat, {col[0], val[0], col[1], val[1], col[2], val[2]});
}

}  // namespace

// Scatters the stored row into dense form: HelpI lists its columns, WorkZ holds the values by
// column, and HelpZ(c) = -k gives the list position k, the minus sign saying that the entry also
// stands in the stored row. The row file is not changed.
void UpdateInverse::update_getrow(int32_t row, int32_t& len) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t s = lf.Rstr(row);
  len = lf.Rlen(row);
  for (int32_t k = 1; k <= len; ++k) {
    const int32_t c = lf.Ic(s + k - 1);
    f.HelpI(k) = c;
    f.HelpZ(c) = -k;
    f.WorkZ(c) = f.AUrmat(s + k - 1);
  }
}

// Takes column c off the spike row. A negative mark means the entry must also leave the row file
// and the column copy; a positive one is fill that exists in the dense form alone. In both files
// the last entry moves into the hole, so the order of entries is not kept.
void UpdateInverse::update_cancel(int32_t s, int32_t c, int32_t& len) {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t mark = f.HelpZ(c);
  f.HelpZ(c) = 0;
  f.WorkZ(c) = 0.0;
  // An unlisted column has no list place or stored entry to give up; the row operation comes here
  // when its result on such a column is tiny.
  if (mark == 0) return;
  if (mark < 0) {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    // Out of the stored row of s.
    const int32_t rs = lf.Rstr(s);
    const int32_t rend = rs + lf.Rlen(s) - 1;
    const int32_t at = int_lookup(lf.Ic, rs, rend, c);
    if (at == 0) {
      doc_free(tmi_, {"Icolp=", c, " Irowsp=", s});
      doc_free(tmi_, {"Istr=", rs, " Iend=", rend});
      pp_int(tmi_, lf.Ic, "LUF_F%Ic", rs - 1, lf.Rlen(s));
      tvsyse(tmi_, 87, true);
      return;
    }
    lf.Ic(at) = lf.Ic(rend);
    f.AUrmat(at) = f.AUrmat(rend);
    lf.Ic(rend) = 0;
    lf.Rlen(s) -= 1;
    tmi_.LUF->U_numele -= 1;
    // Out of the column copy of c.
    const int32_t cs = lf.Cstr(c);
    const int32_t cend = cs + lf.Clen(c) - 1;
    const int32_t k = find_in_column(c, s, 0);
    if (k == 0) {
      doc_free(tmi_, {"Icolp=", c, " Irowsp=", s});
      doc_free(tmi_, {"Istr=", cs, " Iend=", cend});
      pp_int(tmi_, lf.Ir, "LUF_F%Ir", cs - 1, lf.Clen(c));
      tvsyse(tmi_, 89, true);
      return;
    }
    lf.Ir(k) = lf.Ir(cend);
    lf.Ucmat(k) = lf.Ucmat(cend);
    lf.Ir(cend) = 0;
    lf.Clen(c) -= 1;
    if (k != cend) note_position(c, k);
  }
  // The last listed column takes the freed list position.
  const int32_t pos = mark < 0 ? -mark : mark;
  const int32_t moved = f.HelpI(len);
  // With len = 5 and pos = 2, the column at place 5 moves to place 2 and a mark of -5 becomes -2,
  // the sign being kept. When pos equals len, moved is c itself, whose mark must stay 0.
  if (pos != len) {
    f.HelpI(pos) = moved;
    f.HelpZ(moved) = f.HelpZ(moved) < 0 ? -pos : pos;
  }
  len -= 1;
}

void UpdateInverse::update_printurow(int32_t row) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t s = lf.Rstr(row), len = lf.Rlen(row);
  doc_fmt(tmi_,
          "('Row ',I6,' of Aurmat as (column,value) pairs. Len=',I5,' "
          "Start=',I10)",
          {row, len, s});
  for (int32_t k = 0; k < len; k += 3) {
    const int32_t n = std::min(3, len - k);
    int32_t col[3];
    double val[3];
    for (int32_t j = 0; j < n; ++j) {
      col[j] = lf.Ic(s + k + j);
      val[j] = f.AUrmat(s + k + j);
    }
    pair_line(tmi_, col, val, n);
  }
}

// Prints from the dense form, since the stored row holds neither the fill nor the values changed
// by the elimination.
void UpdateInverse::update_printspikerow(int32_t row, int32_t len) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  doc_fmt(tmi_, "('Spike Row ',I6,' of U as (column,value) pairs. Len=',I4)",
          {row, len});
  for (int32_t k = 1; k <= len; k += 3) {
    const int32_t n = std::min(3, len - k + 1);
    int32_t col[3];
    double val[3];
    for (int32_t j = 0; j < n; ++j) {
      col[j] = f.HelpI(k + j);
      val[j] = f.WorkZ(col[j]);
    }
    pair_line(tmi_, col, val, n);
  }
}

// Largest |WorkZ| over the listed columns of the spike row other than c.
double UpdateInverse::spike_max_other(int32_t c, int32_t len) {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t* list = f.HelpI.base;
  const double* w = f.WorkZ.base;
  double big = 0.0;
  for (int32_t k = 0; k < len; ++k)
    if (list[k] != c) big = std::max(big, std::fabs(w[list[k] - 1]));
  return big;
}

// One multiplier into the L file; a new row eta when the spike row changed.
bool UpdateInverse::add_l_entry(int32_t s, int32_t p, double mult) {
  // Successive multipliers for the same row s share one eta, and Lstr notes where each eta starts.
  // Room is made before the entry is written, so a memory failure leaves no half-written entry
  // counted.
  Talvex_LUFactor& luf = *tmi_.LUF;
  if (tmi_.LUF_F->Lmat.n <= luf.LFileUsed + 1) {
    increase_lspace(tmi_, luf.LFileUsed + tmi_.TIM->NumRow);
    if (tmi_.AllocOK == 0) {
      trace(0, {"Insufficient memory to increase length of Lmat, Lrow, and "
                "Lpiv"});
      mem_fail_ = true;
      return false;
    }
  }
  if (s != prev_lrow_) {
    // Keeps room for the closing start that update_elimination writes behind the last eta: with
    // L_Rows = 4 the new eta takes place 5 and the close place 6, so a length of 5 is too short.
    if (tmi_.LUF_F->Lstr.n <= luf.L_Rows + 1) {
      double_int(tmi_, luf::Lstr);
      if (tmi_.AllocOK == 0) {
        trace(0, {"Insufficient memory to increase length of Lstr"});
        mem_fail_ = true;
        return false;
      }
    }
  }
  // Taken after the growth above, which may have moved the arrays.
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  luf.LFileUsed += 1;
  lf.Lmat(luf.LFileUsed) = mult;
  lf.Lrow(luf.LFileUsed) = s;
  lf.Lpiv(luf.LFileUsed) = p;
  if (s != prev_lrow_) {
    luf.L_Rows += 1;
    lf.Lstr(luf.L_Rows) = luf.LFileUsed;
    prev_lrow_ = s;
  }
  return true;
}

// Keeps one row dense as the spike. In each column either the stored pivot row or the spike is
// chosen as pivot row, the other is the spike from then on, and a multiple of the pivot row clears
// its entry. Failures show in piv_fail_, u_fail_, mem_fail_ or StopLevel and leave the bump partly
// eliminated.
void UpdateInverse::update_elimination() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  const double tol = tim.Tol_Piv_Rel;
  const double tiny = tmi_.RTMINA;
  // 1. The top row goes to the bottom of the bump: a row spike.
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    // update_getrow marks just the columns it loads, so the bump's columns must start at 0 for
    // unlisted ones to be told apart.
    for (int32_t p = first_; p <= last_; ++p) f.HelpZ(f.Cnto(p)) = 0;
    const int32_t top = f.Rnto(first_);
    // In Hessenberg form the row at p + 1 has its leading entry in column p, so moving the rows up
    // puts these entries on the diagonal. Rows (a, b, c) become (b, c, a), and a is left to be
    // eliminated.
    for (int32_t p = first_; p < last_; ++p) f.Rnto(p) = f.Rnto(p + 1);
    f.Rnto(last_) = top;
  }
  // 2. The a priori choice for the first column.
  int32_t s = 0;
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const int32_t c1 = f.Cnto(first_), r1 = f.Rnto(first_);
    const int32_t t = f.Rnto(last_);
    const double d = std::fabs(f.AUrmat(lf.Rstr(r1)));
    const int32_t ts = lf.Rstr(t), tend = ts + lf.Rlen(t) - 1;
    const int32_t at = int_lookup(lf.Ic, ts, tend, c1);
    if (at == 0) {
      trace(0, {"Int_Lookup returned zero. Istr=", ts, " Iend=", tend,
                " IcolP=", c1});
      piv_fail_ = true;
      return;
    }
    const double a = std::fabs(f.AUrmat(at));
    const double big = std::max(a, d);
    if (big < pivmin_) {
      trace(0, {"1: Pivot=", big, " and pivmin=", pivmin_});
      piv_fail_ = true;
      return;
    }
    // A multiple of the pivot row is subtracted from the spike, so a shorter pivot row can bring
    // less fill and is preferred. With tol = 0.1 and d = 1, a shorter t wins once a exceeds 0.1,
    // while a longer t needs a above 10. If either candidate is below pivmin_, size alone decides.
    bool swap;
    if (a < pivmin_ || d < pivmin_) {
      swap = a > d;
    } else if (lf.Rlen(r1) == lf.Rlen(t)) {
      swap = a > d;
    } else if (lf.Rlen(r1) > lf.Rlen(t)) {
      swap = a > tol * d;
    } else {
      swap = tol * a > d;
    }
    if (big > uumax_) {
      trace(0, {"5: Largest element=", big, " and Uumax=", uumax_});
      u_fail_ = true;
      return;
    }
    if (swap) {
      trace(1, {"A priori swap."});
      trace(1, {"Pivot1: Row=", r1, " Value=", d, " Rl=", lf.Rlen(r1)});
      trace(1, {"Pivot2: Row=", t, " Value=", a, " Rl=", lf.Rlen(t)});
      // Must precede row_max_off_first, which skips the first entry as the pivot.
      row_entry_to_front(t, c1);
      const double other = row_max_off_first(t);
      if (other > a * uumax_) {
        trace_fmt(0, "('Position 7: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
                  {other, a});
        u_fail_ = true;
        return;
      }
      if (!column_entry_to_front(c1, t)) {
        piv_fail_ = true;
        return;
      }
      f.Rnto(first_) = t;
      f.Rnto(last_) = r1;
      s = r1;
    } else {
      s = t;
    }
  }
  // 3. The spike row in dense form; whatever ends the elimination, its
  // listed columns are all that it leaves in WorkZ and HelpZ.
  int32_t len = 0;
  // The destructor runs on each return below, and because it holds len by reference, left_listed_
  // gets the length at that moment.
  struct KeepListed {
    int32_t& to;
    const int32_t& len;
    ~KeepListed() { to = len; }
  } keep{left_listed_, len};
  update_getrow(s, len);
  // 4. Elimination column by column.
  for (int32_t p = first_; p <= last_ - 1; ++p) {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const int32_t c = f.Cnto(p);
    int32_t pr = f.Rnto(p);
    double d = std::fabs(f.AUrmat(lf.Rstr(pr)));
    const double a = std::fabs(f.WorkZ(c));
    if (tmi_.LOUPDT > 1) {
      doc_free(tmi_, {"Eliminating in column", c,
                      " LFileUsed=", tmi_.LUF->LFileUsed});
      doc_free(tmi_, {"RowFileUsed=", tmi_.LUF->RowFileUsed,
                      " ColFileUsed=", tmi_.LUF->ColFileUsed, " and indx=", p});
      doc_free(tmi_, {"Pivot1: Row=", pr, " Value=", d, " Rl=", lf.Rlen(pr)});
      doc_free(tmi_, {"Pivot2: Row=", s, " Value=", a, " Rl=", len});
      if (tmi_.LOUPDT > 2) {
        update_printurow(pr);
        update_printspikerow(s, len);
      }
    }
    // Both d and the multiplier are read from the first place of the pivot row, so that place must
    // hold column c.
    if (lf.Ic(lf.Rstr(pr)) != c) {
      doc_free(tmi_, {"Error. Icolp=", c, " Irowp=", pr, " Rs=", lf.Rstr(pr),
                      " Ic=", lf.Ic(lf.Rstr(pr))});
      piv_fail_ = true;
      return;
    }
    const double big = std::max(a, d);
    if (big < pivmin_) {
      trace(0, {"2: Pivot=", big, " and pivmin=", pivmin_});
      piv_fail_ = true;
      return;
    }
    // Equal lengths now favour the stored row, as a swap here means storing the spike and loading
    // another row. For tol between 0 and 1 the multiplier stays within 1 / tol in size: with tol =
    // 0.1, d = 1 and a longer spike, a = 8 keeps the row and gives 8, while a = 20 swaps and gives
    // 0.05.
    bool swap;
    if (a < pivmin_ || d < pivmin_)
      swap = a > d;
    else if (lf.Rlen(pr) > len)
      swap = a > tol * d;
    else
      swap = tol * a > d;
    if (big > uumax_) {
      trace(0, {"6: Largest element=", big, " and Uumax=", uumax_});
      u_fail_ = true;
      return;
    }
    if (swap) {
      const double other = spike_max_other(c, len);
      if (other > a * uumax_) {
        trace_fmt(0, "('Position 3: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
                  {other, a});
        u_fail_ = true;
        return;
      }
      // The spike has to be stored before update_getrow loads pr into the same HelpI, HelpZ and
      // WorkZ.
      update_storerow(s, c, len);
      if (tmi_.StopLevel != 0 || mem_fail_) return;
      Talvex_Internal_Model_F& g = *tmi_.TIM_F;
      g.Rnto(p) = s;
      g.Rnto(last_) = pr;
      update_getrow(pr, len);
      std::swap(s, pr);
      d = a;
      if (tmi_.LOUPDT > 2) {
        doc_free(tmi_, {"Swap of rows"});
        update_printurow(pr);
        update_printspikerow(s, len);
      }
    }
    // 4.5 The multiple of the pivot row that clears column c.
    Talvex_Internal_Model_F& g = *tmi_.TIM_F;
    if (g.HelpZ(c) == 0) {
      trace(2, {"Pivot in Row", pr, " L=structural zero"});
    } else {
      const Talvex_LUFactor_F& lg = *tmi_.LUF_F;
      const double mult = g.WorkZ(c) / g.AUrmat(lg.Rstr(pr));
      trace(2, {"Pivot in Row", pr, " L=", mult});
      // A multiplier of at most ldrop_ skips the row operation together with the L entry, so L and
      // U still match each other; update_cancel then simply drops the entry in column c.
      if (std::fabs(mult) > ldrop_) {
        if (!add_l_entry(s, pr, mult)) return;
        // The row operation; update_cancel moves nothing of the pivot row
        // and grows no array, so the pointers stay valid.
        const Talvex_LUFactor_F& lh = *tmi_.LUF_F;
        Talvex_Internal_Model_F& h = *tmi_.TIM_F;
        const int32_t* ic = lh.Ic.base;
        const double* au = h.AUrmat.base;
        double* w = h.WorkZ.base;
        int32_t* mark = h.HelpZ.base;
        int32_t* list = h.HelpI.base;
        const int32_t rs = lh.Rstr(pr), rl = lh.Rlen(pr);
        // Starts behind the pivot, because column c is taken off below instead of being computed
        // to a rounded zero. With spike value 5, multiplier 2 and pivot-row value 3, the new value
        // is -1.
        for (int32_t q = rs + 1; q < rs + rl; ++q) {
          const int32_t cc = ic[q - 1];
          const double v = w[cc - 1] - mult * au[q - 1];
          w[cc - 1] = v;
          if (std::fabs(v) > tiny) {
            // Fill joins the end of the list with a positive mark, which tells update_cancel that
            // there is no stored entry to remove.
            if (mark[cc - 1] == 0) {
              list[len] = cc;
              len += 1;
              mark[cc - 1] = len;
            }
          } else {
            update_cancel(s, cc, len);
            if (tmi_.StopLevel != 0) return;
          }
        }
      } else {
        trace(2, {"L element not stored - too small."});
      }
    }
    // 4.6 Column c leaves the spike row.
    update_cancel(s, c, len);
    if (tmi_.StopLevel != 0) return;
  }
  // 5. The last position.
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  // No row is left to exchange with, so the spike's entry in the last column has to serve as pivot
  // or the update fails.
  const int32_t c = f.Cnto(last_);
  const double pivot = std::fabs(f.WorkZ(c));
  if (tmi_.LOUPDT > 1) {
    doc_free(tmi_, {"Processing last row=", s, " col=", c, " indx=", last_,
                    " and ele=", f.WorkZ(c)});
    if (tmi_.LOUPDT > 2) update_printspikerow(s, len);
  }
  if (pivot < pivmin_) {
    trace(0, {"3: Pivot=", pivot, " and pivmin=", pivmin_});
    piv_fail_ = true;
    return;
  }
  if (pivot > uumax_) {
    trace(0, {"4: Pivot=", pivot, " and Uumax=", uumax_});
    u_fail_ = true;
    return;
  }
  const double other = spike_max_other(c, len);
  if (other > pivot * uumax_) {
    trace_fmt(0, "('Position 5: Umax=',1p,e16.8,' and Pivot=',1p,e16.8)",
              {other, pivot});
    u_fail_ = true;
    return;
  }
  update_storerow(s, c, len);
  if (tmi_.StopLevel != 0 || mem_fail_) return;
  // Closes the last eta, which ends one place before this start: with LFileUsed = 14 the value is
  // 15. It is written even when no multiplier was stored.
  tmi_.LUF_F->Lstr(tmi_.LUF->L_Rows + 1) = tmi_.LUF->LFileUsed + 1;
}

}  // namespace talvex
