// The product test and the solve test of the basis factors.
#include "invutil/selfchecks.h"

#include <algorithm>
#include <cmath>

#include "utilities/output.h"
#include "matrix/solves.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Entry (row, col) of basis column j, j a model column (slack: unit vector).
double basis_entry(const Talvex_Internal_Model& tim,
                   const Talvex_Internal_Model_F& f, int32_t j, int32_t row) {
  // Model columns above NumCol are slacks, each a unit vector. With NumCol = 5, column 7 has its 1
  // in row 2 and 0 elsewhere.
  if (j > tim.NumCol) return j - tim.NumCol == row ? 1.0 : 0.0;
  double v = 0.0;
  // Several stored elements in the same row are added up, and a row without an element gives 0.
  // The end of column j is the start of column j + 1, so Stcl needs NumCol + 1 entries.
  for (int32_t e = f.Stcl(j); e < f.Stcl(j + 1); ++e)
    if (f.Rnum(e) == row) v += f.Jace(e);
  return v;
}

// Relies on lueqb having spread column c of U over Work1 by row, so it must run before Work1 is
// reused. The pivot shown beside an element is the first element of that U row, as U rows keep
// their pivot in front.
void list_u_column(Talvex_Model_Info& tmi, int32_t p, int32_t c) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  doc_free(tmi, {"The U-col: Indx=", p, " = col", c});
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    const double u = f.Work1(i);
    if (u == 0.0) continue;
    doc_fmt(tmi, "('Indx=',i7,' Irow=',i7,' U=',1p,e18.10,' Pivot=',1p,e18.10)",
            {f.Rotn(i), i, u, f.AUrmat(lf.Rstr(i))});
  }
}

// The L row of `row` with the terms that met the U column.
void list_l_row(Talvex_Model_Info& tmi, int32_t p, int32_t row) {
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  doc_free(tmi, {"The L-row: Indx=", p, " irow=", row});
  double sum = 0.0, big = 0.0;
  int32_t terms = 0;
  // L is stored by columns, so finding the elements of one row takes a scan of the whole L file.
  // That cost arises only once a mismatch has been found.
  for (int32_t e = 1; e <= luf.L_Cols; ++e)
    for (int32_t q = lf.Lsor(e); q < lf.Lsor(e + 1); ++q) {
      if (lf.Lrow(q) != row) continue;
      const double u = f.Work1(lf.Lpiv(q));
      doc_fmt(
          tmi, "('J=',i7,' Indx=',i7,' Col =',i7,' L=',1p,e18.10,2X,A)",
          {q, f.Rotn(lf.Lpiv(q)), lf.Lpiv(q), lf.Lmat(q), u != 0.0 ? "*" : ""});
      if (u != 0.0) {
        // The sum leaves out the unit diagonal of L, which is not stored. The product for this row
        // is therefore Work1(row) plus this sum.
        sum += lf.Lmat(q) * u;
        big = std::max(big, std::fabs(lf.Lmat(q) * u));
        ++terms;
      }
    }
  doc_free(tmi,
           {"Scalar products=", sum, " from", terms, " terms. Max term=", big});
}

// Prints the permutations, then U, then L. The U rows occupy U_elefirst..RowUSpace at the top of
// the row file, so the prints skip U_elefirst - 1 entries: with 101 and 150 they skip 100 and show
// 50. Lsor needs L_Cols + 1 entries because the last one closes the last L column.
void print_factor_vectors(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t m = tim.NumRow;
  pp_int(tmi, f.Rotn, "TIM_F%Rotn", 0, m);
  pp_int(tmi, f.Cotn, "TIM_F%Cotn", 0, m);
  pp_int(tmi, lf.Rstr, "LUF_F%Rstr", 0, m);
  pp_int(tmi, lf.Rlen, "LUF_F%Rlen", 0, m);
  pp_int(tmi, lf.Ic, "LUF_F%Ic", luf.U_elefirst - 1,
         luf.RowUSpace - luf.U_elefirst + 1);
  pp_rvec(tmi, tmi.TIM->AUrmat, luf.U_elefirst - 1,
          luf.RowUSpace - luf.U_elefirst + 1);
  pp_int(tmi, lf.Lsor, "LUF_F%Lsor", 0, luf.L_Cols + 1);
  pp_int(tmi, lf.Lpiv, "LUF_F%Lpiv", 0, luf.LFileUsed);
  pp_int(tmi, lf.Lrow, "LUF_F%Lrow", 0, luf.LFileUsed);
  pp_rvec(tmi, tmi.LUF->Lmat, 0, luf.LFileUsed);
}

}  // namespace

// Rebuilds the basis one pivot position at a time: column c of U is gathered into Work1,
// multiplied by L into Work2 and compared with the model column. It stops at the first position
// with an error, after listing all the errors of that position.
void lueqb(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t m = tim.NumRow;
  for (int32_t p = 1; p <= m; ++p) {
    // Position p leads to its pivot row r, to the basis column j that pivots there, and to c, the
    // index under which the U rows store that column.
    const int32_t r = f.Rnto(p), j = f.Rwcl(r), c = f.Cnto(p);
    doc_fmt(tmi,
            "('LueqB. Testing indx=',i7,' irowp=',i7,' Jac-col=',i7,' and "
            "U-col=',i7)",
            {p, r, j, c});
    int32_t nerror = 0;
    // Column c of U by rows.
    for (int32_t i = 1; i <= m; ++i) {
      f.Work1(i) = 0.0;
      bool found = false;
      for (int32_t q = lf.Rstr(i); q < lf.Rstr(i) + lf.Rlen(i); ++q) {
        // U is stored by rows, so the whole row is searched. The scan goes on after a hit in order
        // to detect a second element of the same column, which counts as an error even if the
        // product agrees. The later value then replaces the earlier one.
        if (lf.Ic(q) != c) continue;
        if (found) {
          doc_free(tmi, {"Multiple elements in U. Irow=", i, " Icol=", c,
                         " i=", q, " OldU =", f.Work1(i)});
          ++nerror;
        }
        found = true;
        f.Work1(i) = f.AUrmat(q);
      }
    }
    // Work2 := L Work1.
    double big = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
      // Starting from a copy of Work1 accounts for the unit diagonal of L.
      f.Work2(i) = f.Work1(i);
      big = std::max(big, std::fabs(f.Work1(i)));
    }
    for (int32_t e = 1; e <= luf.L_Cols; ++e) {
      const int32_t first = lf.Lsor(e), end = lf.Lsor(e + 1);
      // An empty L column has no first element from which to read the pivot row.
      if (first >= end) continue;
      // The elements of one L column share their pivot row, so the first one supplies it. The
      // factor comes from Work1, not from the growing Work2, because this is a product and not a
      // solve. With U values 2 in row 1 and 3 in row 2, and an L element 0.5 from row 1 to row 2,
      // Work2(2) becomes 3 + 0.5 * 2 = 4.
      const double w = f.Work1(lf.Lpiv(first));
      if (w == 0.0) continue;
      for (int32_t q = first; q < end; ++q) {
        double& v = f.Work2(lf.Lrow(q));
        v += w * lf.Lmat(q);
        // Intermediate sums count too, so a result left after cancellation is judged against the
        // size of the terms that cancelled.
        big = std::max(big, std::fabs(v));
      }
    }
    // A negative RTLUPS is replaced by the default option value. The tolerance is relative: with
    // RTLUPS 1e-9 and a largest value of 1e6, differences up to 1e-3 pass.
    const double tol =
        (tmi.RTLUPS >= 0.0 ? tmi.RTLUPS : TmiOptions{}.RTLUPS) * big;
    bool listed = false;
    for (int32_t i = 1; i <= m; ++i) {
      const double want = basis_entry(tim, f, j, i);
      const double got = f.Work2(i);
      // A NaN fails this comparison and is therefore counted as an error.
      if (std::fabs(got - want) <= tol) continue;
      ++nerror;
      if (want == 0.0) {
        doc_free(tmi, {"L*U test: Indx=", p, " icolp=", j, " irow=", i,
                       " Jace=Zero, L*U=", got});
      } else {
        doc_fmt(tmi, "('L*U test: Indx=',i7,' Icolp=',i7,' Irow=',i7)",
                {p, j, i});
        doc_fmt(tmi,
                "('   Jace=',1p,e18.10,' L*U=',1p,e18.10,' Diff=',1p,e18.10)",
                {want, got, got - want});
      }
      // The U column is the same for all bad rows of this position, so it is listed once, while
      // the L row is listed for each of them.
      if (!listed) {
        list_u_column(tmi, p, c);
        listed = true;
      }
      list_l_row(tmi, p, i);
    }
    if (nerror > 0) {
      doc_free(tmi, {"End of L*U test: Nerror=", nerror});
      tvsyse(tmi, 222, true);
      print_factor_vectors(tmi);
      return;
    }
  }
  doc_free(tmi, {"End of L*U test: Nerror=", 0});
  // Callers get Work2 back cleared only on this path; the error return above leaves the last
  // product in it.
  for (int32_t i = 1; i <= m; ++i) f.Work2(i) = 0.0;
}

namespace {

// The first and last positions whose value in v (by row) misses its target
// (1 at row `pivot_row`, else 0) by more than tol, with their U rows.
void list_bad_rows(Talvex_Model_Info& tmi, const RView& v, int32_t pivot_row,
                   double tol) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  int32_t first = 0, last = 0;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    const double target = i == pivot_row ? 1.0 : 0.0;
    if (std::fabs(v(i) - target) <= tol) continue;
    const int32_t pos = f.Rotn(i);
    doc_free(tmi, {i == pivot_row ? "Bad pivot in row" : "Bad non-pivot in row",
                   i, " = ", v(i), " Indx=", pos});
    const int32_t s = lf.Rstr(i), len = lf.Rlen(i);
    doc_free(tmi, {"U-factor (col,U) for this row. Rs=", s, " Rl=", len,
                   " and Jend=", s + len - 1});
    for (int32_t q = s; q < s + len; ++q)
      doc_free(tmi, {"(", lf.Ic(q), ",", f.AUrmat(q), ")"});
    // Rows are visited in row order but reported by pivot position, so both ends need a
    // comparison. Zero means none found yet, as positions start at 1. Bad rows at positions 7 and
    // then 2 give first 2 and last 7.
    if (first == 0 || pos < first) first = pos;
    if (pos > last) last = pos;
  }
  doc_free(tmi, {"first bad row (new) =", first});
  doc_free(tmi, {"last  bad row (new) =", last});
}

}  // namespace

// Runs the cheap pivot test over all positions first, since the solves divide by these pivots.
// Then, per position, it checks the column status, solves with the basis column and solves the
// transposed system. The first failing stage reports and returns.
void test_lufactor(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t m = tim.NumRow;
  // A negative tolerance fails even equal values: the default serves.
  const double t0 = (tmi.RTLUPS >= 0.0 ? tmi.RTLUPS : TmiOptions{}.RTLUPS) *
                    tim.MaxJacLastScaling;
  {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    const Talvex_LUFactor_F& lf = *tmi.LUF_F;
    bool zero = false;
    for (int32_t p = 1; p <= m; ++p) {
      const int32_t r = f.Rnto(p);
      const double piv = f.AUrmat(lf.Rstr(r));
      // The limit is absolute and not scaled by the model. A NaN pivot also fails the comparison
      // and is reported here.
      if (std::fabs(piv) > 1e-15) continue;
      zero = true;
      doc_free(tmi,
               {"Indx=", p, " Row=", r, " Rs=", lf.Rstr(r), " Pivot=", piv});
      const int32_t j = f.Rwcl(r);
      if (j > tim.NumCol)
        doc_free(tmi, {"Rl=", lf.Rlen(r), " Col=", j, " = slack in row",
                       j - tim.NumCol});
      else
        doc_free(tmi, {"Rl=", lf.Rlen(r), " Col=", j});
    }
    // Tested after the loop so that all the bad pivots are listed before the error is raised.
    if (zero) {
      doc_free(tmi, {"The U-factor of the basis has zero elements on the "
                     "diagonal"});
      pp_int(tmi, lf.Rstr, "LUF_F%Rstr", 0, m);
      pp_int(tmi, lf.Rlen, "LUF_F%Rlen", 0, m);
      pp_rvec(tmi, tmi.TIM->AUrmat, tmi.LUF->U_elefirst - 1,
              tmi.LUF->RowUSpace - tmi.LUF->U_elefirst + 1);
      tvsyse(tmi, 119, true);
      return;
    }
  }
  for (int32_t p = 1; p <= m; ++p) {
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    const int32_t r = f.Rnto(p), c = f.Cnto(p), j = f.Rwcl(r);
    // Status 2 is what a column in the basis list must have; this is checked before the column is
    // used in a solve.
    if (f.Basc(j) != 2) {
      doc_free(tmi, {"Rwcl and Basc are inconsistent: indx=", p, " Row=", r,
                     " and col=", j});
      pp_int(tmi, f.Rwcl, "TIM_F%Rwcl", 0, m);
      pp_int(tmi, f.Basc, "TIM_F%Basc", 0, tim.TotCol);
      tvsyse(tmi, 109, true);
      return;
    }
    int64_t ops = 0;
    // Solving with a column that is itself in the basis must give a unit vector, here with its 1
    // at pivot row r.
    update_column(tmi, j, f.Work2.base, false, ops);
    // The factor is at least 1 and grows with the sizes recorded for the factors. With t0 = 1e-9,
    // Max_UpCol = 50 and Max_UFac = 20000 it is max(1, 50, 200) = 200, so t1 = 2e-7.
    const double t1 = t0 * std::max({1.0, tim.Max_UpCol, tim.Max_UFac / 100.0});
    bool bad = false;
    for (int32_t i = 1; i <= m; ++i) {
      const double v = f.Work2(i);
      // The negated comparison makes a NaN count as bad, which a plain greater-than test would let
      // pass.
      if (i == r && !(std::fabs(v - 1.0) <= t1)) {
        doc_free(tmi, {"Update_Column: Pivot not correct in Work2:", v});
        bad = true;
      } else if (i != r && !(std::fabs(v) <= t1)) {
        doc_free(tmi,
                 {"Update_Column: Off-diagonal too large in Work2:", i, v});
        bad = true;
      }
    }
    if (bad) {
      doc_free(tmi, {"Tolerance=", t1, " Max_UFac=", tim.Max_UFac,
                     " Max_UpCol=", tim.Max_UpCol});
      doc_free(tmi, {"In Test_LUFactor of column: indx=", p, " irow=", r,
                     " icol=", j, " and icolol=", c});
      doc_free(tmi, {"Tolerance =", t0});
      pp_rvec(tmi, tmi.TIM->Work2, 0, m);
      list_bad_rows(tmi, f.Work2, r, t0);
      tvsyse(tmi, 121, true);
      return;
    }
    // B^T y = unit vector of basis-list index c.
    for (int32_t i = 1; i <= m; ++i) f.Work1(i) = 0.0;
    f.Work1(c) = 1.0;
    // With B = L U the transposed system is solved with U first and then with L, so these two
    // calls cannot be swapped. The multipliers end up in Work2, by row.
    tvsxuy(tmi, f.Work2.base, f.Work1.base, ops);
    tvsxl(tmi, f.Work2.base, ops);
    // Starting at 1 keeps the tolerance from falling below t0 when the multipliers are small.
    double ymax = 1.0;
    for (int32_t i = 1; i <= m; ++i)
      ymax = std::max(ymax, std::fabs(f.Work2(i)));
    for (int32_t q = 1; q <= m; ++q) {
      const int32_t col = f.Rwcl(f.Rnto(q));
      double s = 0.0;
      if (col > tim.NumCol) {
        // A slack column has a single 1, so its product with the multipliers is just the
        // multiplier of its row.
        s = f.Work2(col - tim.NumCol);
      } else {
        for (int32_t e = f.Stcl(col); e < f.Stcl(col + 1); ++e)
          s += f.Jace(e) * f.Work2(f.Rnum(e));
      }
      // Work1 now holds the product of the multipliers with the basis column at position q. It is
      // indexed by pivot position, no longer by basis-list index, and should be 1 at p and 0
      // elsewhere.
      f.Work1(q) = s;
    }
    const double tol = ymax * t0;
    for (int32_t q = 1; q <= m; ++q) {
      const double v = f.Work1(q);
      if (q == p && !(std::fabs(v - 1.0) <= tol)) {
        doc_free(tmi, {"BTRAN pivot not correct:", v});
        bad = true;
      } else if (q != p && !(std::fabs(v) <= tol)) {
        doc_free(tmi, {"BTRAN: Off-diagonal too large in Nwk1:", q, v});
        doc_free(tmi, {"BTRAN: Column=", f.Rwcl(f.Rnto(q))});
        bad = true;
      }
    }
    if (bad) {
      doc_free(tmi, {"In Test_LUFactor of row: indx=", p, " irow=", r,
                     " icol=", j, " and basis-col=", c});
      pp_int(tmi, f.Rotn, "TIM_F%Rotn", 0, m);
      pp_int(tmi, f.Rnto, "TIM_F%Rnto", 0, m);
      pp_int(tmi, f.Cnto, "TIM_F%Cnto", 0, m);
      pp_int(tmi, f.Cbto, "TIM_F%Cbto", 0, m);
      pp_int(tmi, f.Stcl, "TIM_F%Stcl", 0, tim.NumCol + 1);
      pp_int(tmi, f.Rnum, "TIM_F%Rnum", 0, tim.NumNz);
      pp_rvec(tmi, tmi.TIM->Jace, 0, tim.NumNz);
      doc_free(tmi, {"The Updated Row:"});
      pp_rvec(tmi, tmi.TIM->Work1, 0, m);
      doc_free(tmi, {"The Multipliers"});
      pp_rvec(tmi, tmi.TIM->Work2, 0, m);
      int32_t first = 0, last = 0;
      for (int32_t q = 1; q <= m; ++q)
        if (!(std::fabs(f.Work1(q) - (q == p ? 1.0 : 0.0)) <= t0)) {
          // Here q already runs in pivot order, so the first hit is the lowest position and the
          // last hit the highest.
          if (first == 0) first = q;
          last = q;
        }
      doc_free(tmi, {"first bad row (new) =", first});
      doc_free(tmi, {"last  bad row (new) =", last});
      tvsyse(tmi, 121, true);
      return;
    }
  }
  // After the last position Work2 still holds multipliers, so it is cleared for the next user. The
  // error returns skip this.
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t i = 1; i <= m; ++i) f.Work2(i) = 0.0;
}

}  // namespace talvex
