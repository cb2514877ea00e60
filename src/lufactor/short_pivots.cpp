// Elimination steps for a pivot column of two elements (one row gets a
// multiple of the pivot row) and a pivot row of two elements (one column
// gets a multiple of the pivot column). Both work on the factor files
// directly and keep the column maxima and the lists up to date.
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

constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52

// Move row r to the count list of its present length.
void refile_row(Talvex_Model_Info& tmi, BumpState& bs, int32_t r) {
  remove_row_from_list(tmi, bs, r);
  store_row_in_c_list(tmi, bs, r, tmi.LUF_F->Rlen(r));
}

// Move column c to the count list of its present length.
void refile_col(Talvex_Model_Info& tmi, BumpState& bs, int32_t c) {
  remove_col_from_list(tmi, bs, c);
  store_col_in_c_list(tmi, bs, c, tmi.LUF_F->Clen(c));
}

// File column c under Markowitz key m (a key below 1 goes to the count
// list of its length).
void refile_col_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t c,
                  int64_t m) {
  if (m < 1) {
    refile_col(tmi, bs, c);
    tmi.IIN_F->Mlow(c) = 0;
    return;
  }
  int32_t key = static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
  remove_col_from_list(tmi, bs, c);
  store_col_in_m_list(tmi, bs, c, key);
}

// Pivot test of a pivot moved to the top of the U rows; the tested value
// replaces the stored one.
double test_u_pivot(Talvex_Model_Info& tmi, BumpState& bs, double umax) {
  double& stored = tmi.TIM_F->AUrmat(tmi.LUF->U_elefirst);
  double piv = stored;
  test_pivot(tmi, bs, umax, piv);
  stored = piv;
  return piv;
}

// The column maximum after one element of c changed (the steps here call
// it once per element, so it is inlined into them).
[[gnu::always_inline]] inline void track_max(Talvex_Model_Info& tmi,
                                             BumpState& bs, int32_t c,
                                             double new_mag, double old_mag,
                                             int32_t clength) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  if (ii.Clok(c) == 0) return;
  if (new_mag >= ii.Clmx(c)) {
    ii.Clmx(c) = new_mag;
    ii.Clmin(c) = std::max(ii.Clmx(c) * kEps52, ii.Clmin(c));
  } else if (old_mag >= tmi.NearOne * ii.Clmx(c)) {
    clear_clok(tmi, bs, c, clength);
  }
}

}  // namespace

void track_col_max(Talvex_Model_Info& tmi, BumpState& bs, int32_t c,
                   double new_mag, double old_mag, int32_t clength) {
  track_max(tmi, bs, c, new_mag, old_mag, clength);
}

void piv_2_by_p(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  const RView& a = tmi.TIM_F->AUrmat;
  bs.Count_CC2 += 1;
  move_pivot_col(tmi, bs);
  const double umax = move_to_u(tmi, bs);
  if (tmi.StopLevel != 0) return;
  const double piv = test_u_pivot(tmi, bs, umax);
  if (tmi.StopLevel != 0) return;
  const int32_t r2 = lf.Ir(lf.Cstr(bs.Piv_Col));
  const int32_t r0 = lf.Rlen(r2);
  const double f = move_to_l(tmi, bs, piv);
  // Spread the pivot row's other columns.
  const int32_t s = lf.Rstr(bs.Piv_Row);
  const int32_t p = bs.Len_Piv_Row;
  const RView& spread = ii.Mmat;
  for (int32_t k = 1; k <= p - 1; ++k) {
    spread(k) = a(s + k);
    ii.Lisc(k) = lf.Ic(s + k);
    ii.Indc(ii.Lisc(k)) = k;
    ii.Clol(k) = lf.Clen(ii.Lisc(k)) + 1;
  }
  int32_t n = p - 1;
  // Update the elements of row r2 in pivot-row columns; the columns met
  // leave the active range 1..n, which ends as the fill-in.
  if (n > 0) {
    const int32_t rs = lf.Rstr(r2);
    for (int32_t q = rs + lf.Rlen(r2) - 1; q >= rs; --q) {
      const int32_t c = lf.Ic(q);
      bs.Col_Struct_Work += lf.Clen(c);
      const int32_t k = ii.Indc(c);
      if (k == 0) continue;
      const int32_t e = ii.R2cp(q);
      const double old = a(e);
      a(e) = old - spread(k) * f;
      track_max(tmi, bs, c, std::fabs(a(e)),
                std::max(std::fabs(old), std::fabs(spread(k))), ii.Clol(k));
      if (std::fabs(a(e)) <= ii.Clmin(c)) remove_ele_from_both(tmi, bs, e);
      if (k < n) {
        std::swap(ii.Lisc(k), ii.Lisc(n));
        std::swap(ii.Clol(k), ii.Clol(n));
        ii.Indc(ii.Lisc(k)) = k;
        ii.Indc(c) = n;
        spread(k) = spread(n);
      }
      --n;
      if (n == 0) break;
    }
  }
  if (tmi.StopLevel != 0) return;
  // Fill-in of row r2 in the columns not met.
  if (n > 0) {
    make_row_space(tmi, bs, r2, n);
    if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return;
    lf.Rlen(r2) -= n;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t c = ii.Lisc(k);
      const double v = spread(k) * f;
      if (std::fabs(v) > ii.Clmin(c)) {
        store_ele_in_both(tmi, bs, r2, c, -v, true);
        tmi.IIN->RowFill += 1;
        if (bs.Semi_Dense) {
          ii.Mact(c) = 0;
          ii.Mlow(c) = 0;
        }
      }
      track_max(tmi, bs, c, std::fabs(v), std::fabs(spread(k)), ii.Clol(k));
    }
  }
  if (tmi.StopLevel != 0) return;
  // Refile the pivot-row columns.
  for (int32_t k = 1; k <= p - 1; ++k) {
    const int32_t c = ii.Lisc(k);
    const int32_t l0 = ii.Clol(k);
    const int32_t l1 = lf.Clen(c);
    if (bs.Semi_Dense) {
      refile_col(tmi, bs, c);
      ii.Mact(c) = 0;
      ii.Mlow(c) = 0;
      bs.MaxDecC = std::max(bs.MaxDecC, l0 - l1);
      continue;
    }
    if (l1 == l0) continue;
    if (l1 <= 1 || ii.Mact(c) == 0) {
      refile_col(tmi, bs, c);
      ii.Mlow(c) = 0;
      continue;
    }
    ii.Mlow(c) = (ii.Mlow(c) / (l0 - 1)) * (l1 - 1);
    int64_t m = 0;
    if (ii.Clok(c) == 0) {
      m = ii.Mlow(c);
    } else {
      const int32_t mact = ii.Mact(c);
      if (mact == iin.MarkBad) continue;
      m = static_cast<int64_t>(mact / (l0 - 1)) * (l1 - 1);
      if (mact == iin.MarkBad - 1) m = std::max<int64_t>(m, ii.Mlow(c));
    }
    if (m != ii.Mact(c)) refile_col_m(tmi, bs, c, m);
    if (tmi.StopLevel != 0) return;
  }
  // Refile row r2.
  const int32_t len = lf.Rlen(r2);
  if (bs.Semi_Dense) {
    ii.Mrow(r2) = 0;
    ii.Mrex(r2) = 0;
    if (len != r0) {
      refile_row(tmi, bs, r2);
      bs.MaxDecR = std::max(bs.MaxDecR, r0 - len);
    }
  } else if (ii.Mrow(r2) == 0) {
    if (len != r0) refile_row(tmi, bs, r2);
  } else if (len < 2) {
    refile_row(tmi, bs, r2);
  } else if (len < r0) {
    rescan_row_for_m(tmi, bs, r2, len - 1, 0, 0);
  }
  if (tmi.StopLevel != 0) return;
  ii.Lisr(1) = r2;
  compres_after_piv(tmi, bs, 1, 1, 1, p - 1);
  for (int32_t k = 1; k <= p - 1; ++k) ii.Indc(ii.Lisc(k)) = 0;
  if (!bs.Dump_Pivot) return;
  for (int32_t c = 1; c <= tmi.TIM->NumRow; ++c) {
    if (ii.Indc(c) != 0) {
      doc_free(tmi, {"PIV_2_BY_P: IIN_F%Indc(", c, ")=", ii.Indc(c)});
      tvsyse(tmi, 2007, true);
      return;
    }
  }
}

void piv_p_by_2(Talvex_Model_Info& tmi, BumpState& bs) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const RView& a = tmi.TIM_F->AUrmat;
  const int32_t nrow = tmi.TIM->NumRow;
  bs.Count_RC2 += 1;
  move_pivot_col(tmi, bs);
  const int32_t c = lf.Ic(lf.Rstr(bs.Piv_Row) + 1);
  const int32_t clen0 = lf.Clen(c);
  bs.Col_Struct_Work += clen0;
  const double umax = move_to_u(tmi, bs);
  if (tmi.StopLevel != 0) return;
  const double piv = test_u_pivot(tmi, bs, umax);
  if (tmi.StopLevel != 0) return;
  move_to_l(tmi, bs, piv);
  const double u = a(tmi.LUF->U_elefirst + 1);
  const int32_t nl = bs.Len_Piv_Col - 1;
  const RView& upd = ii.Mmat;
  for (int32_t i = 1; i <= nl; ++i) {
    const int32_t r = ii.Lisr(i);
    ii.Indr(r) = i;
    upd(i) = 0.0;
    ii.Rlol(i) = lf.Rlen(r) + 1;
  }
  const Talvex_LUFactor& luf = *tmi.LUF;
  for (int32_t pos = lf.Lsor(luf.L_Cols); pos <= luf.LFileUsed; ++pos) {
    upd(ii.Indr(lf.Lrow(pos))) = -lf.Lmat(pos) * u;
  }
  // Update the existing elements of c; rows without one gather in front.
  int32_t e = nl;
  int32_t fmin = nrow + 1;
  // The pivot row's element u has left column c: it counts among the old
  // values, so that a maximum it held is no longer taken as known.
  double old_max = std::fabs(u);
  double new_max = 0.0;
  const int32_t cs = lf.Cstr(c);
  for (int32_t p = cs + lf.Clen(c) - 1; p >= cs; --p) {
    const int32_t row = lf.Ir(p);
    bs.Row_Struct_Work += lf.Rlen(row);
    const int32_t v = ii.Indr(row);
    if (v < 1) {
      if (lf.Rlen(row) >= 1) fmin = std::min(fmin, lf.Rlen(row));
      continue;
    }
    old_max = std::max(old_max, std::fabs(a(p)));
    a(p) += upd(v);
    new_max = std::max(new_max, std::fabs(a(p)));
    if (std::fabs(a(p)) <= ii.Clmin(c)) {
      remove_ele_from_both(tmi, bs, p);
    } else {
      fmin = std::min(fmin, lf.Rlen(row));
    }
    if (v != e) {
      const int32_t other = ii.Lisr(e);
      std::swap(ii.Lisr(v), ii.Lisr(e));
      std::swap(ii.Rlol(v), ii.Rlol(e));
      std::swap(upd(v), upd(e));
      ii.Indr(other) = v;
      ii.Indr(row) = e;
    }
    --e;
  }
  if (tmi.StopLevel != 0) return;
  if (e >= 1) {
    make_col_space(tmi, bs, c, e);
    if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return;
    lf.Clen(c) -= e;
    for (int32_t i = 1; i <= e; ++i) {
      const int32_t row = ii.Lisr(i);
      if (std::fabs(upd(i)) > ii.Clmin(c)) {
        store_ele_in_both(tmi, bs, row, c, upd(i), true);
        if (tmi.StopLevel != 0) return;
        new_max = std::max(new_max, std::fabs(upd(i)));
        tmi.IIN->RowFill += 1;
      }
      if (lf.Rlen(row) >= 1) fmin = std::min(fmin, lf.Rlen(row));
    }
  }
  // Refile the rows of the pivot column.
  for (int32_t i = 1; i <= nl; ++i) {
    const int32_t row = ii.Lisr(i);
    if (lf.Rlen(row) == ii.Rlol(i)) continue;
    if (bs.Semi_Dense || ii.Mrow(row) == 0) refile_row(tmi, bs, row);
    update_row_info(tmi, bs, row, ii.Rlol(i), 0, c);
    if (tmi.StopLevel != 0) return;
  }
  // Column maximum and counts of c.
  track_max(tmi, bs, c, new_max, old_max, clen0);
  const int32_t t = lf.Clen(c);
  if (bs.Semi_Dense) {
    if (t != clen0) {
      refile_col(tmi, bs, c);
      bs.MaxDecC = std::max(bs.MaxDecC, clen0 - t);
    }
    ii.Mact(c) = 0;
    ii.Mlow(c) = 0;
  } else if (t >= 2 && fmin >= 2 && fmin <= nrow) {
    const int64_t m = static_cast<int64_t>(t - 1) * (fmin - 1);
    if (m != ii.Mact(c)) refile_col_m(tmi, bs, c, m);
    ii.Mlow(c) = static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
  } else {
    refile_col(tmi, bs, c);
    ii.Mlow(c) = 0;
  }
  if (tmi.StopLevel != 0) return;
  ii.Lisc(1) = c;
  compres_after_piv(tmi, bs, 1, nl, 1, 1);
  for (int32_t i = 1; i <= nl; ++i) ii.Indr(ii.Lisr(i)) = 0;
  if (!bs.Dump_Pivot) return;
  bool clean = true;
  for (int32_t i = 1; i <= nrow; ++i) {
    if (ii.Indr(i) != 0) {
      doc_free(tmi, {"PIV_P_BY_2: IIN_F%Indr(", i, ")=", ii.Indr(i)});
      clean = false;
    }
  }
  if (!clean) tvsyse(tmi, 2006, true);
}

}  // namespace talvex
