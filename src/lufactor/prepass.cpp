// The triangular pre-pass of the factorization: column singletons (the
// post-triangular part, basic slacks first), then row singletons (the
// pre-triangular part), the U rows and L etas of both and the row and column
// files of the remaining bump. The counting and filling loops run threaded
// on large bases, with per-thread slices of HelpI that give the same files
// as the sequential loops.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "lufactor/lu_internal.h"
#include "utilities/output.h"
#include "lufactor/lufactor.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int64_t kWorkPerThread = 32768;

// Raw access to the Jacobian of the internal model for the threaded loops.
struct Jac {
  const int32_t* stcl;
  const int32_t* rnum;
  const double* jace;
};

}  // namespace

void removerowfromcolstruct(Talvex_Model_Info& tmi, int32_t r, int32_t& n,
                            int32_t* queue) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t len = lf.Rlen(r);
  if (len <= 0) return;
  const int32_t first = lf.Rstr(r);
  for (int32_t e = first; e < first + len; ++e) {
    const int32_t j = lf.Ic(e);
    const int32_t c = lf.Clen(j) - 1;
    lf.Clen(j) = c;
    if (c == 1) queue[n++] = j;
  }
}

int32_t LuFactor::slice_threads(int64_t work) const {
  const int32_t n = tmi.TIM->NumRow;
  int64_t t = std::max<int64_t>(
      1, std::min<int64_t>(tmi.ThreadS, work / kWorkPerThread));
  // The slices of HelpI: one part of NumRow entries per thread.
  if (n > 0) t = std::min<int64_t>(t, tmi.TIM_F->HelpI.size() / n);
  // The thread blocks live in the per-thread arrays of the root record.
  t = std::min<int64_t>(t, tmi.ThreadArrayLength);
  return static_cast<int32_t>(std::max<int64_t>(t, 1));
}

void LuFactor::test_tr_pivot(int32_t& elem, int32_t row, int32_t k,
                             int32_t pivno, int kind) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t c = f.Cbto(k);
  if (kind == 1) {
    elem = 0;
    for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
      if (f.Rnum(e) == row) {
        elem = e;
        break;
      }
    }
  }
  const bool slack = kind == 0 && c > tim.NumCol;
  const double v = slack ? 1.0 : std::fabs(f.Jace(elem));
  const char* side = kind == 0 ? "Post" : "Pre ";
  if (v > tmi.RTPIVA) {
    tim.Min_Pivot = std::min(tim.Min_Pivot, v);
    if (tmi.LOINVL > 2)
      doc_fmt(tmi,
              "('Piv no.',I8,' Row=',I8,' Col=',I8,' and Pivot=',1p,e20.10,1X,"
              "A,'-triangular')",
              {pivno, row, k, v, side});
    return;
  }
  tim.Num_Sing += 1;
  if (tmi.LOINVL > 1) {
    doc_free(tmi, {"Small pivot in Variable ", side, "-triangular (Row,Col)=(",
                   row, ",", c, ")"});
    doc_free(tmi, {"Pivot=", v, " Absolute tolerance=", tmi.RTPIVA});
  }
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) {
    reportsmallsquarepivot(tmi, row, c);
    return;
  }
  if (tim.In_OneDim != 0) return;
  const int32_t s = tim.NumCol + row;
  recordbasischange(tmi, s, c);
  if (tmi.StopLevel != 0) return;
  test_large_slack(tmi, row);
  if (tmi.LOINVL > 1) doc_free(tmi, {"Incoming slack column=", s});
  if (tmi.LOINVL > 0)
    doc_free(tmi, {"Basis change due to small pivot. NewBasis set to .true."});
  f.Cbto(k) = s;
  tim.NewBasis = 1;
  tim.AttemptCNS = 0;
  // Rows pivoted earlier lose the U slot of the old column.
  for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
    if (std::fabs(f.Jace(e)) < tmi.RTMINA) continue;
    const int32_t r = f.Rnum(e);
    if (f.Rotn(r) != 0) lf.Rlen(r) -= 1;
  }
}

// Column counts Clen, row counts Rlen and the elements below RTMINA.
void LuFactor::count_columns(int32_t threads) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t nbs = tmi.LUF->NumBasSlack;
  const double tol = tmi.RTMINA;
  const Jac jac{f.Stcl.at(1), f.Rnum.at(1), f.Jace.at(1)};
  const int32_t* cbto = f.Cbto.at(1);
  int32_t* clen = lf.Clen.at(1);
  int32_t* rlen = lf.Rlen.at(1);
  if (threads <= 1) {
    for (int32_t k = nbs + 1; k <= n; ++k) {
      const int32_t c = cbto[k - 1];
      int32_t count = 0;
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e) {
        if (std::fabs(jac.jace[e - 1]) >= tol) {
          ++count;
          rlen[jac.rnum[e - 1] - 1] += 1;
        } else {
          ++zeros_removed;
        }
      }
      clen[k - 1] = count;
    }
    return;
  }
  clears_int(tmi, f.HelpI, threads * n);
  equalthread(tmi, n - nbs, threads, "Inversion_ExtractBasis_A");
  int32_t* help = f.HelpI.at(1);
  const int32_t* ts = tmi.Th_Start;
  const int32_t* te = tmi.Th_End;
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ExtractBasis_A", threads);
  int32_t zeros = 0;
  run_team(threads, [&](int32_t b) {
    // Block b (0-based) of the split left by equalthread.
    const int32_t lo = ts[b], hi = te[b];
    int32_t* part = help + static_cast<int64_t>(b) * n;
    int32_t mine = 0;
    for (int32_t p = lo; p <= hi; ++p) {
      const int32_t k = p + nbs;
      const int32_t c = cbto[k - 1];
      int32_t count = 0;
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e) {
        if (std::fabs(jac.jace[e - 1]) >= tol) {
          ++count;
          part[jac.rnum[e - 1] - 1] += 1;
        } else {
          ++mine;
        }
      }
      clen[k - 1] = count;
    }
#pragma omp atomic
    zeros += mine;
  });
  zeros_removed += zeros;
  const int32_t rt = loop_threads(tmi, n);
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ExtractBasis_C", rt);
  run_rows(rt, n, [&](int32_t r) {
    int32_t sum = 0;
    for (int32_t b = 0; b < threads; ++b)
      sum += help[static_cast<int64_t>(b) * n + r - 1];
    rlen[r - 1] = sum;
  });
}

// Row starts and the row patterns (Ic) of every basic structural column.
void LuFactor::fill_row_patterns(int32_t threads) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t nbs = tmi.LUF->NumBasSlack;
  const double tol = tmi.RTMINA;
  // Rnto lends its storage as the next free position of each row.
  IView rfree = f.Rnto;
  len2start(lf.Rlen, lf.Rstr, rfree, n, 1);
  const Jac jac{f.Stcl.at(1), f.Rnum.at(1), f.Jace.at(1)};
  const int32_t* cbto = f.Cbto.at(1);
  int32_t* ic = lf.Ic.at(1);
  if (threads <= 1) {
    int32_t* next = rfree.at(1);
    for (int32_t k = nbs + 1; k <= n; ++k) {
      const int32_t c = cbto[k - 1];
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e) {
        if (std::fabs(jac.jace[e - 1]) < tol) continue;
        const int32_t r = jac.rnum[e - 1];
        ic[next[r - 1] - 1] = k;
        next[r - 1] += 1;
      }
    }
    return;
  }
  int32_t* help = f.HelpI.at(1);
  const int32_t* next0 = rfree.at(1);
  const int32_t rt = loop_threads(tmi, n);
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ExtractBasis_D", rt);
  run_rows(rt, n, [&](int32_t r) {
    int32_t v = next0[r - 1];
    for (int32_t b = 0; b < threads; ++b) {
      int32_t& slot = help[static_cast<int64_t>(b) * n + r - 1];
      const int32_t w = slot;
      slot = v;
      v += w;
    }
  });
  const int32_t* ts = tmi.Th_Start;
  const int32_t* te = tmi.Th_End;
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ExtractBasis_E", threads);
  run_team(threads, [&](int32_t b) {
    const int32_t lo = ts[b], hi = te[b];
    int32_t* part = help + static_cast<int64_t>(b) * n;
    for (int32_t p = lo; p <= hi; ++p) {
      const int32_t k = p + nbs;
      const int32_t c = cbto[k - 1];
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e) {
        if (std::fabs(jac.jace[e - 1]) < tol) continue;
        const int32_t r = jac.rnum[e - 1];
        ic[part[r - 1] - 1] = k;
        part[r - 1] += 1;
      }
    }
  });
}

// Column singletons: the basic slacks, then the queue of structural columns
// with one element in the rows not yet pivoted.
bool LuFactor::post_triangular() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tim.NumRow;
  const int32_t nbs = luf.NumBasSlack;
  // Cnto lends its storage as the queue.
  int32_t* queue = f.Cnto.at(1);
  int32_t qn = 0;
  for (int32_t k = nbs + 1; k <= n; ++k)
    if (lf.Clen(k) == 1) queue[qn++] = k;
  for (int32_t p = 1; p <= nbs; ++p) {
    const int32_t r = f.Cbto(p) - tim.NumCol;
    f.Rotn(r) = p;
    f.Cotn(p) = p;
    lf.Clen(p) = 0;
    removerowfromcolstruct(tmi, r, qn, queue);
  }
  luf.NumPostTri = nbs;
  for (int32_t q = 0; q < qn; ++q) {
    const int32_t k = queue[q];
    if (lf.Clen(k) != 1) continue;
    const int32_t c = f.Cbto(k);
    int32_t elem = 0, row = 0;
    for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
      if (std::fabs(f.Jace(e)) >= tmi.RTMINA && f.Rotn(f.Rnum(e)) == 0) {
        elem = e;
        row = f.Rnum(e);
        break;
      }
    }
    luf.NumPostTri += 1;
    test_tr_pivot(elem, row, k, luf.NumPostTri, 0);
    if (tmi.StopLevel != 0) return false;
    if (tim.Num_Sing > 0 && give_up_on_singular()) return false;
    f.Rotn(row) = luf.NumPostTri;
    f.Cotn(k) = luf.NumPostTri;
    removerowfromcolstruct(tmi, row, qn, queue);
  }
  if (tmi.LOINVL > 0)
    doc_fmt(tmi, "(' Number of Variable Post-triangular',i8,' of which slacks',"
            "I8)",
            {luf.NumPostTri, nbs});
  return true;
}

// Row singletons among the rows not yet pivoted.
bool LuFactor::pre_triangular() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tim.NumRow;
  // Rnto lends its storage for the row lengths before this pass, Cnto for
  // the queue of rows.
  int32_t* rlen_old = f.Rnto.at(1);
  int32_t* queue = f.Cnto.at(1);
  int32_t qn = 0;
  for (int32_t i = 1; i <= n; ++i) {
    rlen_old[i - 1] = lf.Rlen(i);
    if (f.Rotn(i) == 0 && lf.Rlen(i) == 1) queue[qn++] = i;
  }
  luf.NumPreTri = 0;
  luf.NumTria = luf.NumPostTri;
  if (tim.Num_Sing > 0 && give_up_on_singular()) return false;
  for (int32_t q = 0; q < qn; ++q) {
    const int32_t i = queue[q];
    if (lf.Rlen(i) != 1) continue;
    int32_t k = 0;
    for (int32_t e = lf.Rstr(i); e < lf.Rstr(i) + rlen_old[i - 1]; ++e) {
      if (f.Cotn(lf.Ic(e)) == 0) {
        k = lf.Ic(e);
        break;
      }
    }
    luf.NumPreTri += 1;
    luf.NumTria += 1;
    const int32_t c = f.Cbto(k);
    int32_t elem = 0;
    test_tr_pivot(elem, i, k, luf.NumTria, 1);
    if (tmi.StopLevel != 0 || (tim.Num_Sing > 0 && give_up_on_singular())) {
      clearp_int(tmi, f.HelpZ, 1, luf.NumPreTri - 1);
      return false;
    }
    f.HelpZ(luf.NumPreTri) = elem;
    for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
      if (std::fabs(f.Jace(e)) < tmi.RTMINA) continue;
      const int32_t r = f.Rnum(e);
      if (f.Rotn(r) != 0) continue;
      lf.Rlen(r) -= 1;
      if (lf.Rlen(r) == 1) queue[qn++] = r;
    }
    f.Rotn(i) = luf.NumTria;
    f.Cotn(k) = luf.NumTria;
  }
  if (tmi.LOINVL > 0)
    doc_fmt(tmi, "(' Number of Variable Pre-triangular ',i8)", {luf.NumPreTri});
  return true;
}

// The bump rows and columns take the positions after NumTria in increasing
// order; Rnto and Cnto become the inverses of Rotn and Cotn.
void LuFactor::bump_positions() {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  int32_t next_row = tmi.LUF->NumTria, next_col = tmi.LUF->NumTria;
  for (int32_t i = 1; i <= n; ++i)
    if (f.Rotn(i) == 0) f.Rotn(i) = ++next_row;
  for (int32_t k = 1; k <= n; ++k)
    if (f.Cotn(k) == 0) f.Cotn(k) = ++next_col;
  for (int32_t i = 1; i <= n; ++i) f.Rnto(f.Rotn(i)) = i;
  for (int32_t k = 1; k <= n; ++k) f.Cnto(f.Cotn(k)) = k;
}

// U room of the triangular rows from the top of the row file down, in
// position order, and the starts of the bump rows from position 1.
int64_t LuFactor::triangular_space() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t n = tim.NumRow;
  int32_t top = luf.RowUSpace + 1;
  for (int32_t p = 1; p <= luf.NumBasSlack; ++p) {
    const int32_t i = f.Rnto(p);
    lf.Rlen(i) += 1;
    top -= lf.Rlen(i);
    lf.Rstr(i) = top;
    lf.Ic(top) = p;
    f.AUrmat(top) = 1.0;
    f.HelpI(i) = top + 1;
  }
  for (int32_t p = luf.NumBasSlack + 1; p <= luf.NumPostTri; ++p) {
    const int32_t i = f.Rnto(p);
    top -= lf.Rlen(i);
    lf.Rstr(i) = top;
    f.HelpI(i) = top;
  }
  for (int32_t p = luf.NumPostTri + 1; p <= luf.NumTria; ++p) {
    const int32_t i = f.Rnto(p);
    lf.Rlen(i) = 1;
    top -= 1;
    lf.Rstr(i) = top;
    f.HelpI(i) = top;
  }
  luf.U_triafirst = top;
  const double fill = tmi.RVLUFC;
  int32_t s = 1;
  int64_t elements = 0;
  for (int32_t p = luf.NumTria + 1; p <= n; ++p) {
    const int32_t i = f.Rnto(p);
    lf.Rstr(i) = s;
    f.HelpI(i) = s;
    s = static_cast<int32_t>(lf.Rlen(i) * fill + s);
    elements += lf.Rlen(i);
  }
  return elements;
}

// U entries of the post-triangular columns; L etas and U entries of the
// pre-triangular columns.
void LuFactor::triangular_entries() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const double tol = tmi.RTMINA;
  for (int32_t p = luf.NumBasSlack + 1; p <= luf.NumPostTri; ++p) {
    const int32_t k = f.Cnto(p);
    const int32_t c = f.Cbto(k);
    if (c > tim.NumCol) {
      // A slack that replaced a failing column: its one entry.
      const int32_t r = f.Rnto(p);
      const int32_t h = f.HelpI(r)++;
      lf.Ic(h) = k;
      f.AUrmat(h) = 1.0;
      continue;
    }
    for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
      if (std::fabs(f.Jace(e)) < tol) continue;
      const int32_t r = f.Rnum(e);
      const int32_t h = f.HelpI(r)++;
      lf.Ic(h) = k;
      f.AUrmat(h) = f.Jace(e);
    }
  }
  const double drop = std::max(tol, 0x1p-52);
  int32_t used = 0;
  luf.L_Cols = 0;
  lf.Lsor(1) = 1;
  // Multipliers the first update drops, counted as they are written.
  const double l_tiny = std::max(tmi.RTMINA, 0x1p-52);
  int32_t l_small = 0;
  int32_t l_empty = 0;  // etas without entries, the only ones written
  luf.L_small_tol = l_tiny;
  // Where each eta starts, by pivot row, for the sparse solves of updates.
  int32_t* leta = lf.Leta.size() >= tim.NumRow ? lf.Leta.base : nullptr;
  for (int32_t p = luf.NumPostTri + 1; p <= luf.NumTria; ++p) {
    const int32_t k = f.Cnto(p);
    const int32_t i = f.Rnto(p);
    const int32_t c = f.Cbto(k);
    const int32_t slot = p - luf.NumPostTri;
    lf.Clen(k) = 0;
    if (c > tim.NumCol) {
      const int32_t h = f.HelpI(i)++;
      lf.Ic(h) = k;
      f.AUrmat(h) = 1.0;
    } else {
      const double v = f.Jace(f.HelpZ(slot));
      for (int32_t e = f.Stcl(c); e < f.Stcl(c + 1); ++e) {
        const double a = f.Jace(e);
        if (std::fabs(a) < tol) continue;
        const int32_t r = f.Rnum(e);
        if (f.Rotn(r) > p) {
          ++used;
          const double mult = a / v;
          const double l = std::fabs(mult) <= drop ? 0.0 : mult;
          lf.Lmat(used) = l;
          l_small += std::fabs(l) > l_tiny ? 0 : 1;
          lf.Lrow(used) = r;
          lf.Lpiv(used) = i;
        } else {
          const int32_t h = f.HelpI(r)++;
          lf.Ic(h) = k;
          f.AUrmat(h) = a;
        }
      }
      luf.L_Cols += 1;
      lf.Lsor(luf.L_Cols + 1) = used + 1;
      if (leta != nullptr) leta[i - 1] = lf.Lsor(luf.L_Cols);
      l_empty += lf.Lsor(luf.L_Cols) == used + 1 ? 1 : 0;
    }
    f.HelpZ(slot) = 0;
  }
  l_entries = used;
  luf.LFileUsed = used;
  luf.L_small = l_small;
  luf.L_empty = l_empty;
}

// Column starts of the bump: room for RVLUFC times the length, every start
// one past a multiple of 8.
void LuFactor::bump_column_space() {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const double fill = tmi.RVLUFC;
  int32_t s = 1;
  for (int32_t p = tmi.LUF->NumTria + 1; p <= tmi.TIM->NumRow; ++p) {
    const int32_t k = f.Cnto(p);
    lf.Cstr(k) = s;
    s = static_cast<int32_t>(lf.Clen(k) * fill + s);
    s = 8 * ((s + 6) / 8) + 1;
  }
}

// The elements of the bump columns: the row patterns of all rows, the column
// file with values and cross pointers for the bump rows, and the values of
// the finished U rows of the post-triangular rows.
void LuFactor::bump_elements(int64_t bump_elements) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t tria = tmi.LUF->NumTria;
  const int32_t nb = n - tria;
  const double tol = tmi.RTMINA;
  const Jac jac{f.Stcl.at(1), f.Rnum.at(1), f.Jace.at(1)};
  const int32_t* cbto = f.Cbto.at(1);
  const int32_t* cnto = f.Cnto.at(1);
  const int32_t* rotn = f.Rotn.at(1);
  const int32_t* cstr = lf.Cstr.at(1);
  int32_t* help = f.HelpI.at(1);
  int32_t* ic = lf.Ic.at(1);
  int32_t* ir = lf.Ir.at(1);
  double* amat = f.AUrmat.at(1);
  int32_t* r2cp = g.R2cp.at(1);
  int32_t* c2rp = g.C2rp.at(1);
  // Block of bump positions lo..hi (1-based within the bump) filled from
  // the row positions in `next`. The captures are copied: the stores into
  // the files could alias them, and every element would reload them.
  auto fill = [=](int32_t lo, int32_t hi, int32_t* next) {
    for (int32_t p = lo; p <= hi; ++p) {
      const int32_t k = cnto[tria + p - 1];
      const int32_t c = cbto[k - 1];
      int32_t q = cstr[k - 1];
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e) {
        const double a = jac.jace[e - 1];
        if (std::fabs(a) < tol) continue;
        const int32_t r = jac.rnum[e - 1];
        const int32_t h = next[r - 1]++;
        ic[h - 1] = k;
        if (rotn[r - 1] > tria) {
          amat[q - 1] = a;
          ir[q - 1] = r;
          r2cp[h - 1] = q;
          c2rp[q - 1] = h;
          ++q;
        } else {
          amat[h - 1] = a;
        }
      }
    }
  };
  int32_t threads = slice_threads(bump_elements);
  if (threads <= 1 || bump_elements <= 4 * static_cast<int64_t>(nb)) {
    if (tmi.WRTPAR != 0)
      doc_free(tmi, {"Inversion_ExtractBasis_H run sequentially."});
    fill(1, nb, help);
    return;
  }
  clearp_int(tmi, f.HelpI, n + 1, threads * n);
  equalthread(tmi, nb, threads, "Inversion_ExtractBasis_G");
  const int32_t* ts = tmi.Th_Start;
  const int32_t* te = tmi.Th_End;
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ ExtractBasis_G", threads - 1);
  // Part b + 1 counts the rows of block b; block threads - 1 needs no count.
  run_team(threads - 1, [&](int32_t b) {
    const int32_t lo = ts[b], hi = te[b];
    int32_t* part = help + static_cast<int64_t>(b + 1) * n;
    for (int32_t p = lo; p <= hi; ++p) {
      const int32_t c = cbto[cnto[tria + p - 1] - 1];
      for (int32_t e = jac.stcl[c - 1], e_end = jac.stcl[c]; e < e_end; ++e)
        if (std::fabs(jac.jace[e - 1]) >= tol) part[jac.rnum[e - 1] - 1] += 1;
    }
  });
  const int32_t rt = loop_threads(tmi, n);
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ ExtractBasis_H", rt);
  run_rows(rt, n, [&](int32_t r) {
    for (int32_t b = 1; b < threads; ++b)
      help[static_cast<int64_t>(b) * n + r - 1] +=
          help[static_cast<int64_t>(b - 1) * n + r - 1];
  });
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_ ExtractBasis_I", threads);
  run_team(threads, [&](int32_t b) {
    const int32_t lo = ts[b], hi = te[b];
    fill(lo, hi, help + static_cast<int64_t>(b) * n);
  });
}

// The file-order chains of the bump rows and columns and the ends of the
// used parts of both files.
void LuFactor::file_order() {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  // The chains in the bump's position order: each row and column links to
  // the one before it. The ends are kept in locals while the links are
  // stored (a stored int could be one of them).
  const int32_t* rnto = f.Rnto.base - 1;
  const int32_t* cnto = f.Cnto.base - 1;
  int32_t* rppr = g.Rppr.base - 1;
  int32_t* rpnx = g.Rpnx.base - 1;
  int32_t* cppr = g.Cppr.base - 1;
  int32_t* cpnx = g.Cpnx.base - 1;
  int32_t row_last = 0, col_last = 0;
  for (int32_t p = luf.NumTria + 1; p <= n; ++p) {
    const int32_t i = rnto[p];
    const int32_t k = cnto[p];
    rppr[i] = row_last;
    rpnx[i] = 0;
    if (row_last != 0) rpnx[row_last] = i;
    row_last = i;
    cppr[k] = col_last;
    cpnx[k] = 0;
    if (col_last != 0) cpnx[col_last] = k;
    col_last = k;
  }
  const bool any = luf.NumTria < n;
  iin.Rpfrst = any ? rnto[luf.NumTria + 1] : 0;
  iin.CPfrst = any ? cnto[luf.NumTria + 1] : 0;
  iin.Rplast = row_last;
  iin.CPlast = col_last;
  luf.RowFileUsed =
      iin.Rplast != 0 ? lf.Rstr(iin.Rplast) + lf.Rlen(iin.Rplast) - 1 : 0;
  luf.ColFileUsed =
      iin.CPlast != 0 ? lf.Cstr(iin.CPlast) + lf.Clen(iin.CPlast) - 1 : 0;
  luf.U_elefirst = luf.U_triafirst;
}

void LuFactor::extractbasis() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tim.NumRow;
  double t0 = 0.0;
  if (tmi.LOINVL > 0) t0 = tvclck(tmi);
  tim.Min_Pivot = (n == 0 || luf.NumBasSlack > 0) ? 1.0 : tmi.RTMAXV;
  clears_int(tmi, f.Rotn, n);
  clears_int(tmi, f.Cotn, n);
  clears_int(tmi, lf.Rlen, n);
  zeros_removed = 0;
  l_entries = 0;
  // No pending elements in a fresh bump.
  if (g.Mcex.associated()) clears_int(tmi, g.Mcex, n);
  if (g.Mrex.associated()) clears_int(tmi, g.Mrex, n);

  const int32_t nbs = luf.NumBasSlack;
  int32_t threads = slice_threads(nnz);
  if (nnz <= 4 * static_cast<int64_t>(n - nbs)) threads = 1;
  count_columns(threads);
  fill_row_patterns(threads);

  if (!post_triangular() || !pre_triangular()) return;
  bump_positions();
  const int64_t bump = triangular_space();
  triangular_entries();
  bump_column_space();
  bump_elements(bump);
  file_order();
  if (tmi.LOINVL > 0)
    doc_fmt(tmi, "('Time in ExtractBasis:',F10.3,' seconds.')",
            {tvclck(tmi) - t0});
}

}  // namespace talvex
