// Def/Post data: the Jacobian of the rows that define the eliminated
// variables (definitions, then the leading post-triangular rows) in a
// row-wise and one or two column-wise copies, and the step operations on
// them. Def/Post numbering: internal columns 1..NumIntCol, then the pivot
// column NumIntCol + i of Def/Post row i.
#include "defpost/defpost.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kErrOverflow = 66666;
constexpr int kErrNoPivot = 61616;

// The counts and column-matrix arrays of one phase.
struct PhaseMat {
  // The numbers of rows and nonzeros, the latter split into internal and Def/Post columns.
  int32_t rows, nz, nz_int, nz_dp;
  // For k = 1..nl, element from(k) of the row-wise user Jacobian belongs at place to(k) of mat.
  // Only elements that are not linear are listed, because the values of the others do not change.
  IView stcl, rowno, from, to;
  RView mat;
  int32_t nl;
};

bool phase1(const Talvex_Model_Info& tmi) { return tmi.Opt_Phase == 1; }

// Definitions take their pivot columns away from the internal ones: with 100 variables, 10 pre, 5
// post and 20 definitions, 65 internal columns remain and the pivots start at column 66.
int32_t num_int_col(const Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& p = *tmi.TPI;
  return tmi.TUM->NumVar - p.NumPreCol - p.NumPostCol - p.NumDef;
}

// Phase 1 has its own column matrix only when DPC1Used is set. Otherwise it shares the DPC2
// arrays, and its counts equal the full ones because dp_create copied them.
PhaseMat phase_mat(Talvex_Model_Info& tmi) {
  const Talvex_DefPost_Data& d = *tmi.TDP;
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  if (phase1(tmi) && d.DPC1Used != 0)
    return {d.DPRow1, d.DPNz1, d.DPNzInt1, d.DPNzDP1, f.DPC1Stcl,
            f.DPC1Rowno, f.DPC1From, f.DPC1To, f.DPC1Mat, d.DPNzNL1};
  const bool p1 = phase1(tmi);
  return {p1 ? d.DPRow1 : d.DPRow, p1 ? d.DPNz1 : d.DPNz,
          p1 ? d.DPNzInt1 : d.DPNzInt, p1 ? d.DPNzDP1 : d.DPNzDP,
          f.DPC2Stcl, f.DPC2Rowno, f.DPC2From, f.DPC2To, f.DPC2Mat,
          d.DPNzNL};
}

// Phase 1 works with the definitions alone, which come first in the numbering, so the same row
// matrix serves both phases with a shorter loop.
int32_t phase_rows(const Talvex_Model_Info& tmi) {
  return phase1(tmi) ? tmi.TDP->DPRow1 : tmi.TDP->DPRow;
}

void count_trace(Talvex_Model_Info& tmi, int32_t rows, int32_t nic,
                 int32_t cols, int32_t nz, int32_t nl, int32_t nint,
                 int32_t ndp) {
  // An empty group gives an average of 0 instead of a division by zero.
  auto avg = [](int32_t a, int32_t b) {
    return b > 0 ? static_cast<double>(a) / b : 0.0;
  };
  doc_free(tmi, {rows, "rows,", nic, "internal columns,"});
  doc_free(tmi, {cols, "total columns and", nz, "nonzeros, of which", nl,
                 "are nonlinear."});
  doc_free(tmi, {"There are", nint, "nonzeros in internal columns,",
                 avg(nint, nic), "per column"});
  doc_free(tmi, {"There are", ndp, "nonzeros in Def/Post columns,",
                 avg(ndp, rows), "per column"});
  doc_free(tmi, {"There are", nz, "nonzeros in Def/Post rows   ,",
                 avg(nz, rows), "per row"});
}

// Fill a column matrix from the counts in its start vector: pivots first
// in their columns, every column in increasing Def/Post row order.
void dpc_create(Talvex_Model_Info& tmi, int32_t cols, int32_t rows,
                IView st, IView rowno, RView mat, IView from, IView to) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& p = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const int32_t nic = num_int_col(tmi);
  // The counts become starts in place: 2, 0, 3 turn into 1, 3, 3 with 6 after the last column.
  int32_t next = 1;
  for (int32_t c = 1; c <= cols; ++c) {
    const int32_t n = st(c);
    st(c) = next;
    next += n;
  }
  st(cols + 1) = next;
  int32_t m = 0;
  // The start vector doubles as the write cursor, so after the fill st(c) holds the start of
  // column c + 1.
  auto place = [&](int32_t c, int32_t i, int32_t q) {
    const int32_t k = st(c)++;
    rowno(k) = i;
    mat(k) = u.RJac(q);
    if (!jt_is_linear(u.Jact(u.JpR2C(q)))) {
      ++m;
      from(m) = q;
      to(m) = k;
    }
  };
  // Taking the rows in increasing order puts the pivot first, provided row i has no element in a
  // later pivot column. An element of row 2 in column nic + 5 would land before the pivot of row
  // 5, and column_sweep would divide by it.
  for (int32_t i = 1; i <= rows; ++i) {
    const int32_t r = pf.Order2Row(p.LastFulRow + i);
    for (int32_t q = u.Stlr(r); q < u.Stlr(r + 1); ++q)
      if (pf.Col2Order(u.Rcnu(q)) - p.NumPreCol == nic + i) place(nic + i, i, q);
    for (int32_t q = u.Stlr(r); q < u.Stlr(r + 1); ++q) {
      const int32_t c = pf.Col2Order(u.Rcnu(q)) - p.NumPreCol;
      if (c >= 1 && c != nic + i) place(c, i, q);
    }
  }
  // Moves the advanced cursors back to starts, from the top down so that no value is overwritten
  // before it is copied. Cursors 3, 3, 6 become 1, 3, 3, 6.
  for (int32_t c = cols; c >= 1; --c) st(c + 1) = st(c);
  st(1) = 1;
}

// Counts of the rows 1..rows into the four counts and the start vector
// (per column, at its own position). Elements beyond column `limit` are
// reported; returns whether any was.
bool count_rows(Talvex_Model_Info& tmi, int32_t rows, int32_t limit,
                IView cnt, int32_t& nz, int32_t& nl, int32_t& nint,
                int32_t& ndp, int32_t& skipped, IView* strw) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& p = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const int32_t nic = num_int_col(tmi);
  nz = nl = nint = ndp = skipped = 0;
  bool overflow = false;
  // The extra entry after the last column is cleared too, since the start vector is one longer
  // than the number of columns.
  for (int32_t c = 1; c <= limit + 1; ++c) cnt(c) = 0;
  for (int32_t i = 1; i <= rows; ++i) {
    // A row starts after everything kept so far: rows with 3 and 2 kept elements give starts 1, 4
    // and a final 6.
    if (strw != nullptr) (*strw)(i) = nz + 1;
    const int32_t r = pf.Order2Row(p.LastFulRow + i);
    for (int32_t q = u.Stlr(r); q < u.Stlr(r + 1); ++q) {
      const int32_t c = pf.Col2Order(u.Rcnu(q)) - p.NumPreCol;
      // Pre-triangular columns have no place in the Def/Post numbering and enter none of the
      // nonzero counts.
      if (c < 1) {
        ++skipped;
        continue;
      }
      if (c > limit) {
        doc_free(tmi, {"Overflow. IrowI=", i, " IrowU=", r,
                       " IcolU=", u.Rcnu(q), " and IcolI=", c});
        // The scan goes on after an overflow, so one run reports each such element.
        overflow = true;
        continue;
      }
      ++nz;
      ++cnt(c);
      if (!jt_is_linear(u.Jact(u.JpR2C(q)))) ++nl;
      if (c > nic)
        ++ndp;
      else
        ++nint;
    }
  }
  if (strw != nullptr) (*strw)(rows + 1) = nz + 1;
  return overflow;
}

// AllocOK is set back to 1 so that later tests of that flag do not take the failed request for
// their own.
void switch_off(Talvex_Model_Info& tmi) {
  tmi.TDP->DPActive = 0;
  tmi.AllocOK = 1;
}

// Row-wise elimination of rows 1..rows: DPRWork(nic + i) from the earlier
// entries: on_change(i, sum, change) decides what is stored.
template <class F>
void row_sweep(Talvex_Model_Info& tmi, int32_t rows, F&& on_change) {
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  const RView w = f.DPRWork;
  // The pivot is the last element of its row, and the row then gives change = -(sum / pivot). With
  // a sum of 6 and a pivot of 3 the change is -2. on_change has to store the result in w(nic + i)
  // before the next row, because later rows may read it.
  for (int32_t i = 1; i <= rows; ++i) {
    const int32_t piv = f.DPRStrw(i + 1) - 1;
    double s = 0.0;
    for (int32_t e = f.DPRStrw(i); e < piv; ++e)
      s += w(f.DPRColno(e)) * f.DPRMat(e);
    on_change(i, s, -(s / f.DPRMat(piv)));
  }
}

// Forward scatter of the Def/Post columns: column nic + i turns its
// accumulated sum into the change and pushes it into later rows.
template <class F>
void column_sweep(Talvex_Model_Info& tmi, const PhaseMat& pm, F&& on_change) {
  RView w = tmi.TDP_F->DPRWork;
  const int32_t nic = num_int_col(tmi);
  for (int32_t i = 1; i <= pm.rows; ++i) {
    const int32_t c = nic + i;
    // A zero sum means a zero change, which is already in place; such a column pushes nothing and
    // is not reported to on_change.
    if (w(c) == 0.0) continue;
    const int32_t s = pm.stcl(c);
    // The pivot is the first element of the column. A sum of 6 with pivot 3 becomes the change -2,
    // and an element 4 further down then adds -8 to the sum of its row. Those rows come later in
    // the loop, so their sums are complete when they are reached.
    w(c) = -(w(c) / pm.mat(s));
    on_change(c);
    for (int32_t e = s + 1; e < pm.stcl(c + 1); ++e)
      w(nic + pm.rowno(e)) += w(c) * pm.mat(e);
  }
}

}  // namespace

// Works in stages: start vectors, counts, the remaining arrays sized from the counts, then the row
// and column matrices. DPActive is cleared first and set only at the end, so any early return
// leaves the data marked as not in use.
void dp_create(Talvex_Model_Info& tmi) {
  Talvex_DefPost_Data& d = *tmi.TDP;
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  const Talvex_Preproc_Info& p = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  d.DPActive = 0;
  const int32_t nic = num_int_col(tmi);
  d.DPRow = p.NumDef + p.NumPostDP;
  d.DPCol = nic + d.DPRow;
  d.DPRow1 = p.NumDef;
  d.DPCol1 = nic + p.NumDef;
  // Without post-triangular rows both phases have the same rows, and a second column matrix would
  // only repeat the first.
  d.DPC1Used = p.NumPostDP != 0 ? 1 : 0;

  // The start vectors come before the other arrays because count_rows writes into them, and its
  // totals give the sizes of the rest.
  allocate_int(tmi, tdp::DPRStrw, d.DPRow + 1);
  if (d.DPC1Used != 0) allocate_int(tmi, tdp::DPC1Stcl, d.DPCol1 + 1);
  allocate_int(tmi, tdp::DPC2Stcl, d.DPCol + 1);
  if (tmi.AllocOK == 0) {
    for (IntMember a : {tdp::DPC2Stcl, tdp::DPC1Stcl, tdp::DPRStrw})
      deallocate_int(tmi, a, false);
    switch_off(tmi);
    return;
  }

  int32_t skipped = 0, skipped1 = 0;
  count_rows(tmi, d.DPRow, d.DPCol, f.DPC2Stcl, d.DPNz, d.DPNzNL, d.DPNzInt,
             d.DPNzDP, skipped, &f.DPRStrw);
  bool overflow = false;
  if (d.DPC1Used != 0) {
    overflow = count_rows(tmi, p.NumDef, d.DPCol1, f.DPC1Stcl, d.DPNz1,
                          d.DPNzNL1, d.DPNzInt1, d.DPNzDP1, skipped1, nullptr);
  } else {
    // Code that picks counts by phase reads these fields even when there is no separate matrix, so
    // they have to be filled here too.
    d.DPNz1 = d.DPNz;
    d.DPNzNL1 = d.DPNzNL;
    d.DPNzInt1 = d.DPNzInt;
    d.DPNzDP1 = d.DPNzDP;
  }
  if (tmi.LODEFP >= 1) {
    doc_free(tmi, {"DP_Create will create the DPRMat and DPC2Mat matrices "
                   "with"});
    count_trace(tmi, d.DPRow, nic, d.DPCol, d.DPNz, d.DPNzNL, d.DPNzInt,
                d.DPNzDP);
    doc_free(tmi, {skipped, " nonzeros in pre-triangular columns were "
                            "skipped."});
    if (d.DPC1Used == 0) {
      doc_free(tmi, {"DP_Create will not create the DPC1Mat matrix since it "
                     "is identical to DPC2Mat"});
    } else {
      doc_free(tmi, {"DP_Create will also create the DPC1Mat matrix with"});
      count_trace(tmi, d.DPRow1, nic, d.DPCol1, d.DPNz1, d.DPNzNL1,
                  d.DPNzInt1, d.DPNzDP1);
    }
    if (tmi.LODEFP >= 2) {
      ps_int(tmi, f.DPRStrw, "DPRStrw", d.DPRow + 1);
      ps_int(tmi, f.DPC2Stcl, "DPC2Stcl", d.DPCol);
      if (d.DPC1Used != 0) ps_int(tmi, f.DPC1Stcl, "DPC1Stcl", d.DPCol1);
    }
  }
  if (overflow) {
    tv2doc(tmi, 1);
    tvsyse(tmi, kErrOverflow, true);
    return;
  }

  // The work vector has to reach DPCol, because the change of the last Def/Post row is stored
  // there.
  const int32_t wlen = std::max(d.DPCol, tmi.TIM->TotCol);
  for (IntMember a : {tdp::DPRColno}) allocate_int(tmi, a, d.DPNz);
  for (IntMember a : {tdp::DPRFrom, tdp::DPRTo}) allocate_int(tmi, a, d.DPNzNL);
  allocate_rvec(tmi, tdp::DPRMat, d.DPNz);
  allocate_int(tmi, tdp::DPC2Rowno, d.DPNz);
  for (IntMember a : {tdp::DPC2From, tdp::DPC2To})
    allocate_int(tmi, a, d.DPNzNL);
  allocate_rvec(tmi, tdp::DPC2Mat, d.DPNz);
  if (d.DPC1Used != 0) {
    allocate_int(tmi, tdp::DPC1Rowno, d.DPNz1);
    for (IntMember a : {tdp::DPC1From, tdp::DPC1To})
      allocate_int(tmi, a, d.DPNzNL1);
    allocate_rvec(tmi, tdp::DPC1Mat, d.DPNz1);
  }
  for (RvecMember a : {tdp::DPRWork, tdp::DPRWorkI}) allocate_rvec(tmi, a, wlen);
  for (RvecMember a : {tdp::DPHesV, tdp::DPHesVI})
    allocate_rvec(tmi, a, d.DPCol);
  if (tmi.AllocOK == 0) {
    // Nothing of this group is used without the rest: release all of it,
    // with the start vectors, at once.
    for (RvecMember a : {tdp::DPHesV, tdp::DPHesVI, tdp::DPRWork,
                         tdp::DPRWorkI, tdp::DPC1Mat, tdp::DPC2Mat,
                         tdp::DPRMat})
      deallocate_rvec(tmi, a, false);
    for (IntMember a : {tdp::DPC1Rowno, tdp::DPC1From, tdp::DPC1To,
                        tdp::DPC2Rowno, tdp::DPC2From, tdp::DPC2To,
                        tdp::DPRColno, tdp::DPRFrom, tdp::DPRTo,
                        tdp::DPC2Stcl, tdp::DPC1Stcl, tdp::DPRStrw})
      deallocate_int(tmi, a, false);
    switch_off(tmi);
    return;
  }

  // Row matrix: the pivot last in its row.
  int32_t k = 0, m = 0;
  // Appends in storage order, so k ends each row just before the next start in DPRStrw.
  auto append = [&](int32_t c, int32_t q) {
    ++k;
    f.DPRColno(k) = c;
    f.DPRMat(k) = u.RJac(q);
    if (!jt_is_linear(u.Jact(u.JpR2C(q)))) {
      ++m;
      f.DPRFrom(m) = q;
      f.DPRTo(m) = k;
    }
  };
  for (int32_t i = 1; i <= d.DPRow; ++i) {
    const int32_t r = pf.Order2Row(p.LastFulRow + i);
    // Elements are numbered from 1, so 0 can mean that no pivot was found. The pivot is held back
    // until the rest of the row is stored, because row_sweep and dpr_eliminate look for it at
    // DPRStrw(i + 1) - 1.
    int32_t pivot = 0;
    for (int32_t q = u.Stlr(r); q < u.Stlr(r + 1); ++q) {
      const int32_t c = pf.Col2Order(u.Rcnu(q)) - p.NumPreCol;
      if (c < 1) continue;
      if (c == nic + i)
        pivot = q;
      else
        append(c, q);
    }
    // The sweeps divide by the pivot, so a row without one can't be used.
    if (pivot == 0) {
      doc_free(tmi, {"Pivot not found in rowI=", i, " Nz=", k});
      tv2doc(tmi, 1);
      tvsyse(tmi, kErrNoPivot, true);
      return;
    }
    append(nic + i, pivot);
  }

  dpc_create(tmi, d.DPCol, d.DPRow, f.DPC2Stcl, f.DPC2Rowno, f.DPC2Mat,
             f.DPC2From, f.DPC2To);
  if (d.DPC1Used != 0)
    dpc_create(tmi, d.DPCol1, p.NumDef, f.DPC1Stcl, f.DPC1Rowno, f.DPC1Mat,
               f.DPC1From, f.DPC1To);
  clear_rvec(tmi, d.DPRWork);
  // All copies were just filled from RJac, so neither needs a refresh until its flag is cleared.
  d.DPRCurrent = 1;
  d.DPCCurrent = 1;
  d.DPActive = 1;
  if (tmi.LODEFP >= 2) {
    doc_free(tmi, {"The DP_Create data:"});
    ps_int(tmi, f.DPRStrw, "DPRStrw", d.DPRow + 1);
    ps_int(tmi, f.DPRColno, "DPRColno", d.DPNz);
    ps_int(tmi, f.DPRFrom, "DPRFrom", d.DPNzNL);
    ps_int(tmi, f.DPRTo, "DPRTo", d.DPNzNL);
    ps_rvec(tmi, d.DPRMat, d.DPNz);
  }
}

// Refreshes only the elements that are not linear; the others keep their values from dp_create.
// Both phases use the same row matrix, so the whole list is copied whatever the phase.
void dpr_update(Talvex_Model_Info& tmi) {
  Talvex_DefPost_Data& d = *tmi.TDP;
  if (d.DPRCurrent != 0) return;
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  const RView rjac = tmi.TUM_F->RJac;
  for (int32_t k = 1; k <= d.DPNzNL; ++k) f.DPRMat(f.DPRTo(k)) = rjac(f.DPRFrom(k));
  d.DPRCurrent = 1;
}

// Refreshes the column matrix of the present phase. When DPC1Used is set, the other matrix is not
// touched, so the flag speaks only for the phase in which it was set.
void dpc_update(Talvex_Model_Info& tmi) {
  Talvex_DefPost_Data& d = *tmi.TDP;
  if (d.DPCCurrent != 0) return;
  const PhaseMat pm = phase_mat(tmi);
  const RView rjac = tmi.TUM_F->RJac;
  RView mat = pm.mat;
  for (int32_t k = 1; k <= pm.nl; ++k) mat(pm.to(k)) = rjac(pm.from(k));
  d.DPCCurrent = 1;
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPC_Update finished for Phase", tmi.Opt_Phase});
}

// Leaves the scaled step in DPRWork: the internal columns first, then the changes of the Def/Post
// rows computed from them. x itself is not changed. In phase 1 the entries after the last
// definition keep whatever they held.
void dpr_delx(Talvex_Model_Info& tmi, const RView& x) {
  dpr_update(tmi);
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const RView cscl = tmi.TIM_F->Cscl;
  RView w = tmi.TDP_F->DPRWork;
  for (int32_t k = 1; k <= tim.NumCol; ++k) w(k) = x(k) * cscl(k);
  const int32_t rows = phase_rows(tmi), nic = num_int_col(tmi);
  row_sweep(tmi, rows,
            [&](int32_t i, double, double v) { w(nic + i) = v; });
  if (tmi.LODEFP >= 1) doc_free(tmi, {"DPR_Delx finished. NumUpdt=", rows});
}

void dpc_delx(Talvex_Model_Info& tmi, const RView& x) {
  dpc_update(tmi);
  const PhaseMat pm = phase_mat(tmi);
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const RView cscl = tmi.TIM_F->Cscl;
  RView w = tmi.TDP_F->DPRWork;
  const int32_t n = tim.NumCol;
  // The sums are built by addition, so old values must go first. They are placed at n + i and
  // column_sweep reads them at num_int_col + i, so NumCol has to equal num_int_col.
  for (int32_t i = 1; i <= pm.rows; ++i) w(n + i) = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    // A zero step skips the column, but its entry still has to be written, as DPRWork may hold an
    // older step.
    if (x(k) == 0.0) {
      w(k) = 0.0;
      continue;
    }
    w(k) = x(k) * cscl(k);
    for (int32_t e = pm.stcl(k); e < pm.stcl(k + 1); ++e)
      w(n + pm.rowno(e)) += w(k) * pm.mat(e);
  }
  column_sweep(tmi, pm, [](int32_t) {});
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPC_Delx finished for Phase", tmi.Opt_Phase});
}

bool dp_delx_by_rows(const Talvex_Model_Info& tmi) {
  const Talvex_DefPost_Data& d = *tmi.TDP;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const bool p1 = phase1(tmi);
  const double rows = p1 ? d.DPRow1 : d.DPRow;
  const double nz = p1 ? d.DPNz1 : d.DPNz;
  const double nint = p1 ? d.DPNzInt1 : d.DPNzInt;
  const double ndp = p1 ? d.DPNzDP1 : d.DPNzDP;
  // Doubles keep the sums and products below clear of 32-bit overflow.
  const double n = tim.NumCol;
  // The superbasics and the basic variables the current step moves (the
  // rows of the last basis solve listed in HelpI) share the input.
  const double f =
      n > 0 ? std::min(1.0,
                       (static_cast<double>(tim.NumSup) + tim.NumNzUpCol) / n)
            : 1.0;
  // Take n = 100, 50 rows, 400 nonzeros, 300 of them internal and 100 in Def/Post columns. Rows
  // cost 551. With f = 0.2 columns cost 52 + 30 + 60 + 50 + 100 = 292 and win; with f = 1 they
  // cost 612 and rows win.
  const double row_cost = nz + (n + 1 + rows);
  const double col_cost = rows + 1 + 1 + (0.1 + f) * n + f * nint + rows + ndp;
  return col_cost >= row_cost;
}

// Both ways leave the result in the same places of DPRWork, so the choice affects only the cost.
void dp_delx(Talvex_Model_Info& tmi, const RView& x) {
  if (dp_delx_by_rows(tmi))
    dpr_delx(tmi, x);
  else
    dpc_delx(tmi, x);
}

// Takes the step from the len_i columns in list and moves it out of x, which is zero at those
// columns afterwards. Changed Def/Post columns are added behind them, so list needs room for len_i
// plus the rows of the phase. A column may not be listed twice: the second visit would find x at
// zero and overwrite its step.
void dpr_delx_sparse(Talvex_Model_Info& tmi, const RView& x, const IView& list,
                     int32_t len_i, int32_t& len_u, bool clean,
                     int64_t& work) {
  Talvex_DefPost_Data& d = *tmi.TDP;
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  RView w = f.DPRWork;
  // Only listed columns are written below, while the sweeps also read others, so the vector must
  // be zero at the start. clean is the caller's word that it is.
  if (!clean) clear_rvec(tmi, d.DPRWork);
  const bool p1 = phase1(tmi);
  const int32_t rows = p1 ? d.DPRow1 : d.DPRow;
  const int32_t nic = num_int_col(tmi);
  const double nz = p1 ? d.DPNz1 : d.DPNz;
  const double nint = p1 ? d.DPNzInt1 : d.DPNzInt;
  const double ndp = p1 ? d.DPNzDP1 : d.DPNzDP;
  const double work_row = rows + nz + len_i + 1.0;
  // Assumes listed columns of average length: 300 internal nonzeros in 100 columns with 4 listed
  // give 12. With ndp = 100 and 50 rows the column way costs 12 + 8 + 100 + 50 = 170.
  const double work_col = (nic > 0 ? nint * len_i / nic : 0.0) +
                          2.0 * len_i + ndp + rows;
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPR_Delx_Sparse. LenI=", len_i, " WorkRow=", work_row,
                   " WorkCol=", work_col});
  const RView cscl = tmi.TIM_F->Cscl;
  len_u = len_i;
  if (work_col >= work_row) {
    dpr_update(tmi);
    for (int32_t q = 1; q <= len_i; ++q) {
      const int32_t k = list(q);
      w(k) = cscl(k) * x(k);
      x(k) = 0.0;
    }
    work += len_i;
    row_sweep(tmi, rows, [&](int32_t i, double s, double v) {
      work += f.DPRStrw(i + 1) - f.DPRStrw(i);
      // The sum is tested rather than the change, so a row without effect stores a plain 0.0, not
      // the negative zero the formula would give, and stays off the list.
      if (s != 0.0) {
        w(nic + i) = v;
        list(++len_u) = nic + i;
      } else {
        w(nic + i) = 0.0;
      }
    });
  } else {
    dpc_update(tmi);
    const PhaseMat pm = phase_mat(tmi);
    for (int32_t q = 1; q <= len_i; ++q) {
      const int32_t k = list(q);
      w(k) = x(k) * cscl(k);
      x(k) = 0.0;
      // The estimate above only picks the way; work grows by the lengths of the columns actually
      // visited.
      work += pm.stcl(k + 1) - pm.stcl(k) + 1;
      for (int32_t e = pm.stcl(k); e < pm.stcl(k + 1); ++e)
        w(nic + pm.rowno(e)) += w(k) * pm.mat(e);
    }
    column_sweep(tmi, pm, [&](int32_t c) {
      // The sweep has already turned w(c) into the change at this point, and columns join the list
      // in increasing order.
      list(++len_u) = c;
      work += pm.stcl(c + 1) - pm.stcl(c) + 1;
    });
  }
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPR_Delx_Sparse finished. NumUpdt=", rows, ", LenI=",
                   len_i, " and LenU=", len_u});
}

// The transposed counterpart of row_sweep: moves the Def/Post entries of g onto the internal
// columns, changing g in place, and leaves the scaled internal part in DPRWork.
void dpr_eliminate(Talvex_Model_Info& tmi, const RView& g) {
  dpr_update(tmi);
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  const int32_t rows = phase_rows(tmi), nic = num_int_col(tmi);
  // Runs from the last row back, because row i can still change the entries of earlier pivots.
  // Each must be final before its own row is used.
  for (int32_t i = rows; i >= 1; --i) {
    const double t = g(nic + i);
    if (t == 0.0) continue;
    const int32_t piv = f.DPRStrw(i + 1) - 1;
    // With an entry of 6 and a pivot of 3 the factor is 2, so an element 5 of the row lowers g in
    // its column by 10. The pivot entry of g keeps its value.
    const double ta = t / f.DPRMat(piv);
    for (int32_t e = piv - 1; e >= f.DPRStrw(i); --e)
      g(f.DPRColno(e)) -= ta * f.DPRMat(e);
  }
  const RView cscl = tmi.TIM_F->Cscl;
  RView w = f.DPRWork;
  for (int32_t k = 1; k <= tmi.TIM->NumCol; ++k) w(k) = g(k) * cscl(k);
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPR_Eliminate finished. NumUpdt=", rows});
}

// v is indexed by user column. The mapped copy is built in DPRWork, so printing destroys a step
// held there.
void dppv(Talvex_Model_Info& tmi, const RView& v, std::string_view name) {
  const Talvex_DefPost_Data& d = *tmi.TDP;
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  for (int32_t k = 1; k <= d.DPCol; ++k)
    f.DPRWork(k) = v(tmi.TPI_F->Order2Col(tmi.TPI->NumPreCol + k));
  doc_free(tmi, {"The vector ", name, " mapped into DefPost space"});
  ps_rvec(tmi, d.DPRWork, d.DPCol);
}

}  // namespace talvex
