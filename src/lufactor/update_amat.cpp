// Merge of the general step's block remainder into the active submatrix:
// amounts that meet existing elements are added to them (and marked applied
// with the undefined value); what is left over is fill-in, counted per block
// row and column. The scan by columns, by rows or both is chosen by its
// estimated cost; the column scan runs in parallel over balanced blocks
// when the work is large.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "lufactor/team.h"
#include "utilities/memory.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The block and the lists one merge works on, read once.
struct MergeBlock {
  double* w;       // the block, column major
  int64_t ld;      // its leading dimension
  double undef;    // the applied mark
  IView lisr, lisc, indr, indc;
  LogView lngr, lngc;
  int32_t* rlin;   // Rlin, part 1 at rlin[1]
  int32_t* clin;   // Clin, part 1 at clin[1]
  int64_t stride;  // elements between two parts of Rlin
  IView cstr, clen, ir, rstr, rlen, ic, r2cp;
  RView a;         // AUrmat
  RView clmin;

  double& at(int32_t i, int32_t j) const {
    return w[(i - 1) + (j - 1) * ld];
  }
};

MergeBlock merge_block(Talvex_Model_Info& tmi, double* w, int32_t mr) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  MergeBlock b;
  b.w = w;
  b.ld = mr;
  b.undef = tmi.UndefinedValue;
  b.lisr = ii.Lisr;
  b.lisc = ii.Lisc;
  b.indr = ii.Indr;
  b.indc = ii.Indc;
  b.lngr = ii.Lngr;
  b.lngc = ii.Lngc;
  b.rlin = iin.Rlin.Data - 1;
  b.clin = iin.Clin.Data - 1;
  b.stride = iin.Rlin.Offset;
  b.cstr = lf.Cstr;
  b.clen = lf.Clen;
  b.ir = lf.Ir;
  b.rstr = lf.Rstr;
  b.rlen = lf.Rlen;
  b.ic = lf.Ic;
  b.r2cp = ii.R2cp;
  b.a = tmi.TIM_F->AUrmat;
  b.clmin = ii.Clmin;
  return b;
}

// Add W(i, j) to the element at column-file position p of column c; with
// the drop test, remove it when it became small. Then mark it applied.
inline void apply(Talvex_Model_Info& tmi, BumpState& bs, const MergeBlock& b,
                  int32_t p, int32_t c, int32_t i, int32_t j, bool drop,
                  int32_t* rlin_part) {
  double& wij = b.at(i, j);
  b.a(p) += wij;
  if (drop && std::fabs(b.a(p)) <= b.clmin(c)) remove_ele_from_both(tmi, bs, p);
  wij = b.undef;
  rlin_part[i] -= 1;
  b.clin[j] -= 1;
}

// The column-file data of a merge as raw 1-based pointers.
struct RawCols {
  explicit RawCols(const MergeBlock& b)
      : ir(b.ir.base - 1),
        indr(b.indr.base - 1),
        cstr(b.cstr.base - 1),
        clen(b.clen.base - 1),
        lisc(b.lisc.base - 1),
        lngc(b.lngc.base - 1) {}
  const int32_t* ir;
  const int32_t* indr;
  const int32_t* cstr;
  const int32_t* clen;
  const int32_t* lisc;
  const int32_t* lngc;
};

// Scan block columns first..last forward, without the drop test; only
// elements in block rows count. rlin_part receives the row counts.
// Long bump columns make this the busiest loop of the factorization: the
// file data is read through raw pointers and the column's count is kept in
// a local, so the loop carries no store other than the ones it must make.
void scan_cols_forward(Talvex_Model_Info&, BumpState&, const MergeBlock& b,
                       int32_t first, int32_t last, bool short_only,
                       int32_t* rlin_part) {
  const RawCols f(b);
  double* a = b.a.base - 1;
  const double undef = b.undef;
  for (int32_t j = first; j <= last; ++j) {
    if (short_only && f.lngc[j] != 0) continue;
    const int32_t c = f.lisc[j];
    const int32_t s = f.cstr[c];
    const int32_t e = s + f.clen[c];
    double* wcol = b.w + static_cast<int64_t>(j - 1) * b.ld - 1;
    int32_t found = 0;
    for (int32_t p = s; p < e; ++p) {
      const int32_t i = f.indr[f.ir[p]];
      if (i == 0) continue;
      a[p] += wcol[i];
      wcol[i] = undef;
      rlin_part[i] -= 1;
      ++found;
    }
    b.clin[j] -= found;
  }
}

// Scan block columns backward with the drop test (apply with the drop, on
// raw pointers: a dropped element is replaced by the column's last one,
// already visited, so the scan goes on below it).
void scan_cols_backward(Talvex_Model_Info& tmi, BumpState& bs,
                        const MergeBlock& b, int32_t first, int32_t last,
                        bool short_only) {
  const RawCols f(b);
  const double* clmin = b.clmin.base - 1;
  double* a = b.a.base - 1;
  const double undef = b.undef;
  for (int32_t j = first; j <= last; ++j) {
    if (short_only && f.lngc[j] != 0) continue;
    const int32_t c = f.lisc[j];
    const int32_t s = f.cstr[c];
    double* wcol = b.w + static_cast<int64_t>(j - 1) * b.ld - 1;
    const double lim = clmin[c];
    int32_t found = 0;
    for (int32_t p = s + f.clen[c] - 1; p >= s; --p) {
      const int32_t i = f.indr[f.ir[p]];
      if (i == 0) continue;
      const double v = a[p] + wcol[i];
      a[p] = v;
      if (std::fabs(v) <= lim) remove_ele_from_both(tmi, bs, p);
      wcol[i] = undef;
      b.rlin[i] -= 1;
      ++found;
    }
    b.clin[j] -= found;
  }
}

// Which elements a row scan applies.
enum class RowPick { kAll, kLongCols, kNotApplied };

// Scan block rows first..last; backward scans may drop elements.
void scan_rows(Talvex_Model_Info& tmi, BumpState& bs, const MergeBlock& b,
               int32_t first, int32_t last, bool short_only, bool backward,
               bool drop, RowPick pick) {
  for (int32_t i = first; i <= last; ++i) {
    if (short_only && b.lngr(i) != 0) continue;
    const int32_t r = b.lisr(i);
    const int32_t s = b.rstr(r);
    const int32_t n = b.rlen(r);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t q = backward ? s + n - 1 - k : s + k;
      const int32_t c = b.ic(q);
      const int32_t j = b.indc(c);
      if (j == 0) continue;
      if (pick == RowPick::kLongCols && b.lngc(j) == 0) continue;
      if (pick == RowPick::kNotApplied && b.at(i, j) == b.undef) continue;
      apply(tmi, bs, b, b.r2cp(q), c, i, j, drop, b.rlin);
    }
  }
}

// The sequential column scan.
void updatebycol(Talvex_Model_Info& tmi, BumpState& bs, const MergeBlock& b,
                 int32_t first, int32_t last, bool short_only) {
  if (tmi.WRTPAR != 0) doc_free(tmi, {"UpdateByCol run sequentially"});
  scan_cols_forward(tmi, bs, b, first, last, short_only, b.rlin);
}

// The parallel column scan: each block of columns lowers Rlin in its own
// part; the parts are added afterwards in part order.
void updatebycolpar(Talvex_Model_Info& tmi, BumpState& bs, const MergeBlock& b,
                    int32_t first, int32_t last, int32_t last_row,
                    int64_t work, bool short_only) {
  bs.Extr_Par_Col += work;
  balancethreadi(tmi, first, last, work, b.lisc, b.clen, b.lngc, short_only,
                 tmi.ThreadS);
  const int32_t nt = tmi.NumThread;
  if (tmi.WRTPAR != 0) printpar(tmi, "Inversion_UpdateByCol", nt);
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  const int32_t first_row = first;
  run_team(nt, [&](int32_t blk) {
    scan_cols_forward(tmi, bs, b, th_start(blk + 1), th_end(blk + 1),
                      short_only, b.rlin + blk * b.stride);
  }, work);
  for (int32_t t = 1; t < nt; ++t) {
    int32_t* part = b.rlin + t * b.stride;
    for (int32_t i = first_row; i <= last_row; ++i) {
      b.rlin[i] += part[i];
      part[i] = 0;
    }
  }
}

// The row scan of the combined mode: short rows, elements of long columns.
void updatebyrowtest(Talvex_Model_Info& tmi, BumpState& bs,
                     const MergeBlock& b, int32_t first, int32_t last) {
  scan_rows(tmi, bs, b, first, last, true, true, false, RowPick::kLongCols);
}

}  // namespace

void balancethreadi(Talvex_Model_Info& tmi, int32_t first, int32_t last,
                    int64_t work, const IView& lisc, const IView& clen,
                    const LogView& lngc, bool short_only, int32_t max_thread) {
  if (tmi.WRTPAR != 0) {
    doc_free(tmi, {"BalanceThreadI: MaxThread=", max_thread, " Lstart=", first,
                   " Lend=", last, " TotWork=", work});
  }
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  int32_t nt = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(max_thread, work / 32768)));
  nt = std::min(nt, th_start.size());
  tmi.NumThread = nt;
  const int32_t a = (first + 15) / 16;
  const int32_t z = (last + 15) / 16;
  auto trace_ranges = [&] {
    if (tmi.WRTPAR == 0) return;
    for (int32_t t = 1; t <= tmi.NumThread; ++t) {
      doc_free(tmi, {"TMI%Th_Start(", t, ")=", th_start(t), " TMI%Th_End(", t,
                     ")=", th_end(t)});
    }
  };
  if (nt > z - a) {
    nt = std::max(1, std::min(z - a + 1, th_start.size()));
    tmi.NumThread = nt;
    th_start(1) = first;
    for (int32_t t = 1; t < nt; ++t) th_end(t) = 16 * (a + t - 1);
    th_end(nt) = last;
    for (int32_t t = 2; t <= nt; ++t) th_start(t) = th_end(t - 1) + 1;
    if (tmi.WRTPAR != 0) {
      doc_free(tmi, {"Using simple balancing with Sstart=", a, " Send=", z,
                     " and Numthread=", nt});
    }
    trace_ranges();
    return;
  }
  th_start(1) = first;
  if (nt == 1) {
    th_end(1) = last;
    trace_ranges();
    return;
  }
  int32_t t = 1;
  int64_t v = work;
  int64_t wdiv = nt - 1;
  int64_t s = 0;
  int64_t s_prev = 0;
  for (int32_t k = first; k <= last; ++k) {
    if (!short_only || lngc(k) == 0) s += clen(lisc(k));
    if (k % 16 != 0) continue;
    if (!((v - s) / wdiv > s)) {
      // This range has reached its share: end it here, or before the last
      // block of 16 when that block alone carries more than a share.
      const int64_t v2 = v - s_prev;
      int32_t end = 0;
      if (std::max(v2 / wdiv, s_prev) < s) {
        end = k - 16;
        v = v2;
        s -= s_prev;
      } else {
        end = k;
        v -= s;
        s = 0;
      }
      th_end(t) = end;
      if (t < nt) {
        t += 1;
        th_start(t) = end + 1;
        if (t == nt) {
          th_end(nt) = last;
          trace_ranges();
          return;
        }
        wdiv -= 1;
      }
    }
    if (last <= k + 16 * wdiv) {
      // Too few positions left to balance: one block of 16 per thread.
      th_end(t) = k;
      while (t < nt) {
        t += 1;
        th_start(t) = th_end(t - 1) + 1;
        th_end(t) = th_end(t - 1) + 16;
      }
      th_end(nt) = last;
      trace_ranges();
      return;
    }
    s_prev = s;
  }
  th_end(t) = last;
  tmi.NumThread = t;
  trace_ranges();
}

void update_amat(Talvex_Model_Info& tmi, BumpState& bs, int32_t first,
                 int32_t last_row, int32_t last_col, int32_t mr,
                 int32_t /*mc*/, double* w) {
  const MergeBlock b = merge_block(tmi, w, mr);
  const int32_t lenrow = last_col - first + 1;
  const int32_t lencol = last_row - first + 1;
  int64_t nzcols = 0;
  int64_t nzcold = 0;
  int64_t nzrows = 0;
  int64_t nzrowd = 0;
  for (int32_t i = first; i <= last_row; ++i) {
    b.rlin[i] = lenrow;
    const int32_t len = b.rlen(b.lisr(i));
    if (b.lngr(i) != 0) {
      nzrowd += len;
    } else {
      nzrows += len;
    }
  }
  for (int32_t j = first; j <= last_col; ++j) {
    b.clin[j] = lencol;
    const int32_t len = b.clen(b.lisc(j));
    if (b.lngc(j) != 0) {
      nzcold += len;
    } else {
      nzcols += len;
    }
  }
  const bool do_parallel = tmi.ThreadS >= 2 && !bs.DO_Squeeze && lenrow > 32 &&
                           nzcols > 65536;
  if (bs.Dump_Pivot) [[unlikely]] {
    doc_free(tmi, {"In Update_Amat: Lenrow=", lenrow, " and Lencol=", lencol});
    doc_free(tmi, {"Nzcols=", nzcols, " Nzrows=", nzrows});
    doc_free(tmi, {"Nzcold=", nzcold, " Nzrowd=", nzrowd});
    doc_free(tmi, {"DO_Parallel=", do_parallel, " DO_Squeeze=", bs.DO_Squeeze});
  }
  if (nzrows == 0 && nzcols == 0) {
    if (bs.Dump_Pivot) [[unlikely]] {
      doc_free(tmi, {"No Scanning - No short rows or columns."});
    }
  } else {
    const double ec = static_cast<double>(nzcols + nzcold) * 0.125;
    const double er = static_cast<double>(nzrows + nzrowd);
    const double eb = static_cast<double>(nzcols) * 0.125 +
                      static_cast<double>(nzrows);
    const double m1 = er < ec ? er : ec;  // a tie keeps the column scan
    const double m = eb < m1 ? eb : m1;   // a tie keeps the single scan
    const bool squeeze = bs.DO_Squeeze;
    if (m == ec) {
      if (bs.Dump_Pivot) [[unlikely]] {
        doc_free(tmi, {"Scanning by column only. Nzcols=", nzcols, " NzcolD=",
                       nzcold});
      }
      if (squeeze) {
        scan_cols_backward(tmi, bs, b, first, last_col, false);
      } else if (do_parallel) {
        updatebycolpar(tmi, bs, b, first, last_col, last_row, nzcols + nzcold,
                       false);
      } else {
        updatebycol(tmi, bs, b, first, last_col, false);
      }
      bs.Extr_By_Col += nzcols + nzcold;
    } else if (m == er) {
      if (bs.Dump_Pivot) [[unlikely]] {
        doc_free(tmi, {"Scanning by row only. Nzrows=", nzrows, " NzRowd=",
                       nzrowd});
      }
      scan_rows(tmi, bs, b, first, last_row, false, squeeze, squeeze,
                RowPick::kAll);
      bs.Extr_By_Row += nzrows + nzrowd;
    } else {
      if (bs.Dump_Pivot) [[unlikely]] {
        doc_free(tmi, {"Scanning by column and by row. Nzrows=", nzrows,
                       " Nzcols=", nzcols});
      }
      if (squeeze) {
        scan_cols_backward(tmi, bs, b, first, last_col, true);
        if (nzrows > 0) {
          scan_rows(tmi, bs, b, first, last_row, true, true, true,
                    RowPick::kNotApplied);
        }
      } else {
        if (do_parallel) {
          updatebycolpar(tmi, bs, b, first, last_col, last_row, nzcols, true);
        } else {
          updatebycol(tmi, bs, b, first, last_col, true);
        }
        if (nzrows > 0) updatebyrowtest(tmi, bs, b, first, last_row);
      }
      bs.Extr_By_Col += nzcols;
      bs.Extr_By_Row += nzrows;
    }
  }
  if (!bs.Dump_Pivot) return;
  // Check the fill counts against the block (reports only).
  for (int32_t i = first; i <= last_row; ++i) {
    int32_t n = 0;
    for (int32_t j = first; j <= last_col; ++j) n += b.at(i, j) != b.undef;
    if (n != b.rlin[i]) {
      doc_free(tmi, {"Row", i, " =", b.lisr(i), ": Rlin=", b.rlin[i],
                     " but counted=", n});
    }
  }
  for (int32_t j = first; j <= last_col; ++j) {
    int32_t n = 0;
    for (int32_t i = first; i <= last_row; ++i) n += b.at(i, j) != b.undef;
    if (n != b.clin[j]) {
      doc_free(tmi, {"Col", j, " =", b.lisc(j), ": Clin=", b.clin[j],
                     " but counted=", n});
    }
  }
}

}  // namespace talvex
