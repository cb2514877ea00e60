// The dense block of the bump: delayed updates of a column-major block
// (pending pivots applied to one column or one row just before use, and to
// the trailing block once per 64 pivots), the dense LU of the final block
// with partial pivoting, its write-back to the factor files, and the
// balanced split of a triangle over threads.
//
// Every updated element is a(i,j) - l1 u1 - l2 u2 - ... in increasing pivot
// order, one subtraction per product, whatever the kernel or thread count,
// so results never depend on the number of threads.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "invutil/basis_change.h"
#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "lufactor/lufactor.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kChunk = 256;  // rows per packed chunk of a blocked pass
// Also the upper limit of np in the packed kernel: update_columns copies the U elements of a
// column into an array of this length, and the pack storage holds kChunk * kBlock = 16384
// elements.
constexpr int32_t kBlock = 64;   // pending pivots that force a blocked pass

// Element (i, j) of a block with leading dimension ld (64-bit offset).
inline double* at(double* w, int64_t ld, int32_t i, int32_t j) {
  // i and j count from 1. The widening comes before the product: with ld = 50000, column 50001
  // starts at offset 2.5e9, beyond 32 bits.
  return w + (static_cast<int64_t>(j - 1) * ld + (i - 1));
}

// One thread per 16384 subtractions, but no more than ThreadS or the len elements, and at least 1.
// 32 pending pivots on 2000 elements make 64000, so at most 3 threads.
inline int32_t kernel_threads(const Talvex_Model_Info& tmi, int32_t len,
                              int64_t work) {
  const int64_t t = std::min<int64_t>({tmi.ThreadS, len, work / 16384});
  return static_cast<int32_t>(std::max<int64_t>(1, t));
}

// Threads of a blocked pass: the product in single precision, the quotient
// in double precision, as the work estimate of the block kernels.
inline int32_t block_threads(const Talvex_Model_Info& tmi, int32_t rows,
                             int32_t cols, int32_t npend) {
  const float prod = static_cast<float>(npend) * static_cast<float>(rows) *
                     static_cast<float>(cols);
  const double q = static_cast<double>(prod) / 16384.0;
  // Compared as a double before the cast, so a huge quotient never reaches the conversion to
  // int32_t.
  if (q > tmi.ThreadS) return std::max(tmi.ThreadS, 1);
  return std::max(1, static_cast<int32_t>(q));
}

void report_loop(Talvex_Model_Info& tmi, const char* stem, int32_t npend,
                 int32_t threads) {
  if (tmi.WRTPAR == 0 || threads < 2) return;
  char name[48];
  int32_t n = 0;
  for (const char* s = stem; *s != 0 && n < 40; ++s) name[n++] = *s;
  // The loop's name ends in the number of pending pivots, or N from 8 on: 3 pivots give the stem
  // and "3". The stem is cut at 40 characters, so the digit fits in name; there is no closing
  // zero, the length goes with the view.
  name[n++] = npend >= 8 ? 'N' : static_cast<char>('0' + npend);
  printpar(tmi, std::string_view(name, static_cast<size_t>(n)), threads);
}

// Columns j..j+NC-1 of the block, rows c0+1..c0+rows, less the packed
// multipliers b (pivot t at b + t * kChunk) times their U elements: eight
// rows of NC columns at a time, each element receiving its subtractions in
// increasing pivot order.
template <int32_t NC>
inline void update_columns(double* w, int64_t ld, int32_t p0, int32_t np,
                           int32_t c0, int32_t rows, const double* b,
                           int32_t j) {
  // Rows c0+1..c0+rows must lie below the pivot rows p0+1..p0+np, whose U elements are read here
  // and must already be final.
  constexpr int32_t kTile = 8;
  double u[NC][kBlock];
  double* cj[NC];
  for (int32_t c = 0; c < NC; ++c) {
    const double* uc = at(w, ld, p0 + 1, j + c);
    // The U elements of one column lie one after the other; the local copy serves every tile of
    // the column.
    for (int32_t t = 0; t < np; ++t) u[c][t] = uc[t];
    cj[c] = at(w, ld, c0 + 1, j + c);
  }
  int32_t i = 0;
  for (; i + kTile <= rows; i += kTile) {
    // The tile stays in x while all np pivots are applied, so each element of w is loaded and
    // stored once rather than np times.
    double x[NC][kTile];
    for (int32_t c = 0; c < NC; ++c) {
      for (int32_t r = 0; r < kTile; ++r) x[c][r] = cj[c][i + r];
    }
    // Pivots form the outer loop. Each element thus gets its subtractions in the same order as in
    // the row loop below, and its value does not depend on whether it falls into a tile.
    for (int32_t t = 0; t < np; ++t) {
      const double* bt = b + static_cast<int64_t>(t) * kChunk + i;
      for (int32_t c = 0; c < NC; ++c) {
        const double ut = u[c][t];
        for (int32_t r = 0; r < kTile; ++r) x[c][r] -= bt[r] * ut;
      }
    }
    for (int32_t c = 0; c < NC; ++c) {
      for (int32_t r = 0; r < kTile; ++r) cj[c][i + r] = x[c][r];
    }
  }
  // The last rows, fewer than eight, one at a time. The index t * kChunk + i stays below 16384 and
  // needs no 64-bit arithmetic.
  for (; i < rows; ++i) {
    for (int32_t c = 0; c < NC; ++c) {
      double x = cj[c][i];
      for (int32_t t = 0; t < np; ++t) x -= b[t * kChunk + i] * u[c][t];
      cj[c][i] = x;
    }
  }
}

}  // namespace

// Rows in chunks of 256 whose multipliers are packed pivot by pivot into
// pack (kChunk * kBlock elements), columns over the threads, two at a time
// (update_columns).
void blocked_update(double* w, int64_t ld, int32_t p0, int32_t np, int32_t i0,
                    int32_t i1, int32_t j0, int32_t j1, int32_t threads,
                    double* pack) {
  // Bounds are exclusive below and inclusive above. With i0 = 64 and i1 = 700 the chunks start
  // after rows 64, 320 and 576 and have 256, 256 and 124 rows.
  if (np <= 0 || i1 <= i0 || j1 <= j0) return;
  for (int32_t c0 = i0; c0 < i1; c0 += kChunk) {
    const int32_t rows = std::min(kChunk, i1 - c0);
    // Packed before the team starts, as all threads read the same copy. The next chunk overwrites
    // it, so the team has to be run once per chunk, inside this loop.
    for (int32_t t = 1; t <= np; ++t) {
      const double* col = at(w, ld, c0 + 1, p0 + t);
      std::copy(col, col + rows, pack + static_cast<int64_t>(t - 1) * kChunk);
    }
    const double* b = pack;
    const int64_t work = static_cast<int64_t>(np) * rows * (j1 - j0);
    run_team(threads, [&](int32_t me) {
      int32_t lo = 0;
      int32_t hi = 0;
      part_range(j0 + 1, j1, threads, me, lo, hi);
      int32_t j = lo;
      // Two columns at a time: twice the independent subtraction chains
      // per tile, and each packed multiplier read once for both.
      for (; j + 1 <= hi; j += 2) {
        update_columns<2>(w, ld, p0, np, c0, rows, b, j);
      }
      // The odd column left over when the thread's range has an odd length.
      if (j <= hi) update_columns<1>(w, ld, p0, np, c0, rows, b, j);
    }, work);
  }
}

void small_update(double* w, int64_t ld, int32_t p0, int32_t np, int32_t i0,
                  int32_t i1, int32_t j0, int32_t j1) {
  if (np == 1) {
    // One pivot (every step on a band): a rank-one update.
    const double* l = at(w, ld, 1, p0 + 1);
    for (int32_t j = j0 + 1; j <= j1; ++j) {
      const double u = *at(w, ld, p0 + 1, j);
      double* cj = at(w, ld, 1, j);
      // Offsets count from row 1 of the column, so i0..i1-1 here means rows i0+1..i1, the same
      // rows as in the general loop below.
      for (int32_t i = i0; i < i1; ++i) cj[i] -= l[i] * u;
    }
    return;
  }
  for (int32_t j = j0 + 1; j <= j1; ++j) {
    const double* u = at(w, ld, p0 + 1, j);
    double* cj = at(w, ld, 1, j);
    for (int32_t i = i0 + 1; i <= i1; ++i) {
      double x = cj[i - 1];
      // Multipliers are read straight from the block, ld elements apart; that costs little for a
      // few rows and saves the packing.
      for (int32_t t = 0; t < np; ++t) x -= *at(w, ld, i, p0 + 1 + t) * u[t];
      cj[i - 1] = x;
    }
  }
}

namespace {

// The pending update of a block: fewer rows than one tile of the packed
// kernel on one thread need neither the packing nor the tiles.
void pending_update(double* w, int64_t ld, int32_t p0, int32_t np, int32_t i0,
                    int32_t i1, int32_t j0, int32_t j1, int32_t threads,
                    double* pack) {
  // Both routes give the same bits, so this choice affects speed only. The 8 matches kTile of
  // update_columns: below it no full tile would be formed.
  if (threads <= 1 && i1 - i0 < 8) {
    small_update(w, ld, p0, np, i0, i1, j0, j1);
  } else {
    blocked_update(w, ld, p0, np, i0, i1, j0, j1, threads, pack);
  }
}

}  // namespace

bool dense_pack_room(Talvex_Model_Info& tmi) {
  // The storage is kept for later blocks, so its size must not depend on the block at hand.
  if (tmi.IIN_F->Mpack.associated()) return true;
  allocate_rvec(tmi, iin::Mpack, kChunk * kBlock);
  return tmi.AllocOK != 0 && tmi.StopLevel == 0;
}

// Needs the U elements w(p, j) of the pending pivots in final form; in eliminate_block update_urow
// has finished row p at step p. Pivots up to npused must already be applied to column j.
double update_lcol(Talvex_Model_Info& tmi, double* w, int32_t ld, int32_t klast,
                   int32_t npused, int32_t j, int32_t nrows, int32_t& ipiv) {
  const int32_t npend = klast - npused;
  const int32_t len = nrows - klast;
  // Stands when there are no rows left or every element is 0, so ipiv is a valid choice whenever a
  // row klast+1 exists.
  ipiv = klast + 1;
  if (len <= 0) return 0.0;
  double* cj = at(w, ld, klast + 1, j);
  if (npend >= 1) {
    const int32_t threads =
        kernel_threads(tmi, len, static_cast<int64_t>(npend) * len);
    report_loop(tmi, "Inversion_FactorBump_LCol_", npend, threads);
    // Pivot by pivot over the rows: each element still receives its
    // subtractions in increasing pivot order.
    run_team(threads, [&](int32_t me) {
      int32_t lo = 0;
      int32_t hi = 0;
      // Offsets from row klast+1, not row numbers. Each thread runs through all pending pivots on
      // its own rows, so no thread waits for another between pivots.
      part_range(0, len - 1, threads, me, lo, hi);
      for (int32_t p = npused + 1; p <= klast; ++p) {
        const double u = *at(w, ld, p, j);
        const double* lp = at(w, ld, klast + 1, p);
        for (int32_t i = lo; i <= hi; ++i) cj[i] -= lp[i] * u;
      }
    }, static_cast<int64_t>(npend) * len);
  }
  // Searched after the team on one thread. The strict comparison keeps the first row among equal
  // magnitudes, which makes the pivot choice independent of the thread count.
  double amax = 0.0;
  for (int32_t i = 0; i < len; ++i) {
    const double v = std::fabs(cj[i]);
    if (v > amax) {
      amax = v;
      ipiv = klast + 1 + i;
    }
  }
  return amax;
}

double update_lcol(Talvex_Model_Info& tmi, double* w, int32_t ld, int32_t klast,
                   int32_t npused, int32_t j, int32_t nrows) {
  int32_t ipiv = 0;
  return update_lcol(tmi, w, ld, klast, npused, j, nrows, ipiv);
}

double update_urow(Talvex_Model_Info& tmi, double* w, int32_t ld, int32_t klast,
                   int32_t npused, int32_t ncols) {
  // Starts right of the diagonal: element (r, r) belongs to the column update. The multipliers of
  // row r for the pending pivots must already be divided by their pivots.
  const int32_t r = klast + 1;
  const int32_t npend = klast - npused;
  const int32_t len = ncols - r;
  if (len <= 0) return 0.0;
  // Nothing is pending for the first pivot or right after inter_updt; the row is final then and
  // only its maximum is wanted.
  if (npend == 0) {
    double umax = 0.0;
    for (int32_t j = r + 1; j <= ncols; ++j) {
      umax = std::max(umax, std::fabs(*at(w, ld, r, j)));
    }
    return umax;
  }
  const int32_t threads =
      kernel_threads(tmi, len, static_cast<int64_t>(npend) * len);
  report_loop(tmi, "Inversion_FactorBump_URow_", npend, threads);
  std::atomic<double> umax{0.0};
  run_team(threads, [&](int32_t me) {
    int32_t lo = 0;
    int32_t hi = 0;
    part_range(r + 1, ncols, threads, me, lo, hi);
    // A thread without columns keeps this value and so cannot raise the common maximum.
    double mine = -HUGE_VAL;
    for (int32_t j = lo; j <= hi; ++j) {
      // Down column j the pending U elements are adjacent, while the multipliers of row r lie ld
      // apart. x gathers all subtractions before the one store.
      const double* uc = at(w, ld, npused + 1, j);
      double x = *at(w, ld, r, j);
      for (int32_t t = 0; t < npend; ++t) {
        x -= *at(w, ld, r, npused + 1 + t) * uc[t];
      }
      *at(w, ld, r, j) = x;
      mine = std::max(mine, std::fabs(x));
    }
    double seen = umax.load();
    // A failed exchange reloads seen with the current maximum, and the loop goes on only while
    // this thread's value is still larger. The order in which threads arrive does not change the
    // result.
    while (mine > seen && !umax.compare_exchange_weak(seen, mine)) {
    }
  }, static_cast<int64_t>(npend) * len);
  return umax.load();
}

void inter_updt(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                int32_t k, int32_t& npused) {
  // Rows and columns after pivot k form the interior. k - npused must not exceed kBlock, the room
  // in the pack.
  const int32_t rows = bs.Len_Piv_Col - k;
  const int32_t cols = bs.Len_Piv_Row - k;
  if (rows > 0 && cols > 0) {
    // The thread count is reckoned for a full 64 pivots, whatever k - npused is. With 100 rows and
    // columns left, 64 * 101 * 101 / 16384 gives 39, then limited by ThreadS.
    const int32_t threads = block_threads(tmi, rows + 1, cols + 1, kBlock);
    if (tmi.WRTPAR != 0 && threads >= 2) {
      printpar(tmi, "Inversion_FactorBump_M2", threads);
    }
    pending_update(w, ld, npused, k - npused, k, bs.Len_Piv_Col, k,
                   bs.Len_Piv_Row, threads, tmi.IIN_F->Mpack.base);
  }
  // Advanced even when no interior is left, so that no later step applies these pivots a second
  // time.
  npused = k;
}

void final_updt(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                int32_t npiv, int32_t& npused) {
  const int32_t npend = npiv - npused;
  // A full set of 64 should have gone through inter_updt before, so this many pending pivots means
  // the caller's npused and npiv do not fit together.
  if (npend >= kBlock) {
    doc_free(tmi, {"Final_Updt: Error in Npused and Npiv."});
    doc_free(tmi, {"Npused=", npused, " and Npiv=", npiv});
    tvsyse(tmi, 2018, true);
    return;
  }
  if (npend >= 1) {
    const int32_t threads = block_threads(tmi, bs.Len_Piv_Row - npiv + 1,
                                          bs.Len_Piv_Col - npiv + 1, npend);
    report_loop(tmi, "Inversion_FactorBump_Fupdt_", npend, threads);
    pending_update(w, ld, npused, npend, npiv, bs.Len_Piv_Col, npiv,
                   bs.Len_Piv_Row, threads, tmi.IIN_F->Mpack.base);
  }
  npused = npiv;
  // Comes after the update, since its listing is meant to show the updated block.
  block_u_growth(tmi, bs, w, ld, npiv);
}

void block_u_growth(Talvex_Model_Info& tmi, const BumpState& bs, double* w,
                    int32_t ld, int32_t npiv) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LOINVL >= 5) {
    doc_free(tmi, {"Mmat (after final update). Npiv=", npiv});
    write_mmat(tmi, bs, w, ld);
  }
  for (int32_t k = 1; k <= npiv; ++k) {
    double u = 0.0;
    // Runs to Len_Piv_Row, past npiv, because the U rows reach over the whole block width. The
    // growth of a row is its largest element beside the pivot over the pivot: 6 over -2 counts as
    // 3.
    for (int32_t j = k + 1; j <= bs.Len_Piv_Row; ++j) {
      u = std::max(u, std::fabs(*at(w, ld, k, j)));
    }
    const double piv = std::fabs(*at(w, ld, k, k));
    tim.Max_UFac = std::max(tim.Max_UFac, u / piv);
    // The flag is raised once and stays, so the message appears for the first row that passes the
    // limit and not for later ones.
    if (tim.Large_Ufac == 0 && tim.Max_UFac > 1.1e15 * tim.MaxJacLastScaling) {
      tim.Large_Ufac = 1;
      if (tmi.LOINVL >= 1) {
        doc_free(tmi, {"Large_Ufac set to .true. in Final_Updt. Umax=", u,
                       " and Pivot=", piv});
      }
    }
  }
}

namespace {

// One formatted line of n (1..9) items.
void doc_items(Talvex_Model_Info& tmi, std::string_view format, const FmtArg* a,
               int32_t n) {
  // The item list of doc_fmt has its length fixed where it is written, hence one case per count.
  // The default takes nine items, which is what write_mmat needs at most: four row items and five
  // values.
  switch (n) {
    case 1:
      return doc_fmt(tmi, format, {a[0]});
    case 2:
      return doc_fmt(tmi, format, {a[0], a[1]});
    case 3:
      return doc_fmt(tmi, format, {a[0], a[1], a[2]});
    case 4:
      return doc_fmt(tmi, format, {a[0], a[1], a[2], a[3]});
    case 5:
      return doc_fmt(tmi, format, {a[0], a[1], a[2], a[3], a[4]});
    case 6:
      return doc_fmt(tmi, format, {a[0], a[1], a[2], a[3], a[4], a[5]});
    case 7:
      return doc_fmt(tmi, format, {a[0], a[1], a[2], a[3], a[4], a[5], a[6]});
    case 8:
      return doc_fmt(tmi, format,
                     {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
    default:
      return doc_fmt(tmi, format,
                     {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
  }
}

}  // namespace

void write_mmat(Talvex_Model_Info& tmi, const BumpState& bs, double* w,
                int32_t ld) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t nr = bs.Len_Piv_Col;
  const int32_t nc = bs.Len_Piv_Row;
  // With fewer than two rows or columns nothing remains beside the pivot.
  if (std::min(nr, nc) < 2) {
    doc_free(tmi, {"Remaining Matrix is empty."});
    return;
  }
  FmtArg col[5] = {0, 0, 0, 0, 0};
  FmtArg clen[5] = {0, 0, 0, 0, 0};
  FmtArg lng[5] = {0, 0, 0, 0, 0};
  FmtArg low[5] = {0, 0, 0, 0, 0};
  FmtArg line[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Five columns per group, each group listing all rows again. 12 columns give groups starting at
  // 1, 6 and 11, the last with 2 columns.
  for (int32_t g = 1; g <= nc; g += 5) {
    const int32_t m = std::min(nc - g + 1, 5);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t c = ii.Lisc(g + k);
      col[k] = FmtArg(c);
      clen[k] = FmtArg(lf.Clen(c));
      lng[k] = FmtArg(ii.Lngc(g + k) != 0);
      // A negative Mact marks a column held dense; only then is its Mlow shown, otherwise 0. Mrow
      // and Mrex serve the rows in the same way below.
      low[k] = FmtArg(ii.Mact(c) < 0 ? ii.Mlow(c) : 0);
    }
    doc_items(tmi, "(20x,'Col:',i7,4i17)", col, m);
    doc_items(tmi, "(19x,'Clen:',i7,4i17)", clen, m);
    doc_items(tmi, "(19x,'Long:',L7,4L17)", lng, m);
    doc_items(tmi, "('    Row   Rl L  Ext\\Low:',i7,4i17)", low, m);
    for (int32_t i = 1; i <= nr; ++i) {
      const int32_t r = ii.Lisr(i);
      line[0] = FmtArg(r);
      line[1] = FmtArg(lf.Rlen(r));
      line[2] = FmtArg(ii.Lngr(i) != 0);
      line[3] = FmtArg(ii.Mrow(r) < 0 ? ii.Mrex(r) : 0);
      for (int32_t k = 0; k < m; ++k)
        line[4 + k] = FmtArg(*at(w, ld, i, g + k));
      doc_items(tmi, "(i7,i5,l2,i5,1p,5e17.8)", line, 4 + m);
    }
  }
}

void balancetria(Talvex_Model_Info& tmi, int32_t len, int32_t threads) {
  // The triangle has len * (len + 1) / 2 elements, so this asks for 32768 elements per thread. A
  // len of 500 gives 250500 / 65536, at most 3 threads.
  const int64_t by_work = static_cast<int64_t>(len) * (len + 1) / 65536;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(threads, by_work));
  tmi.NumThread = std::max(1, n);
  // Th_Start and Th_End are left as they were, so callers must look at NumThread before they read
  // them.
  if (n < 2) return;
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  const int32_t nt = tmi.NumThread;
  th_start(1) = 1;
  for (int32_t t = 2; t <= nt; ++t) {
    // Row k has len - k + 1 elements, so the first rows are the longest and the early ranges must
    // be shorter. Solving for equal shares gives the square root: with len 1000 and 4 threads the
    // ranges start at 1, 134, 293 and 501.
    const double f = 1.0 - std::sqrt(static_cast<double>(nt + 1 - t) / nt);
    th_start(t) = static_cast<int32_t>(f * len) + 1;
    th_end(t - 1) = th_start(t) - 1;
  }
  // Set outright, so rounding in the square roots cannot leave out the last row.
  th_end(nt) = len;
  if (tmi.WRTPAR != 0 && nt > 1) {
    doc_free(tmi, {"BalanceTria: NumThread=", nt, " and Len=", len});
    pv_int(tmi, IView{th_start.base, nt}, "TMI%Th_Start");
    pv_int(tmi, IView{th_end.base, nt}, "TMI%Th_End");
  }
}

namespace {

// Block positions of the active rows and columns (the pivot first, the
// others in pivot order) and the work counts; col_total (out) the elements
// of the active columns. false when a row or column is held dense already.
bool dense_positions(Talvex_Model_Info& tmi, BumpState& bs,
                     int64_t& col_total) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  bool bad_row = false;
  bool bad_col = false;
  int64_t row_total = 0;
  col_total = 0;
  // Position 1 is kept for the pivot. With active rows 7, 4, 9 and Piv_Row 4, the positions are 2,
  // 1 and 3. Piv_Row and Piv_Col must be among the active ones, or the others would run past
  // Rowlft.
  int32_t next_r = 2;
  int32_t next_c = 2;
  for (int32_t j = bs.Piv_Indx; j <= n; ++j) {
    const int32_t r = tf.Rnto(j);
    const int32_t pr = r == bs.Piv_Row ? 1 : next_r++;
    ii.Lisr(pr) = r;
    ii.Indr(r) = pr;
    if (ii.Mrow(r) < 0) {
      bad_row = true;
    } else {
      row_total += lf.Rlen(r);
    }
    const int32_t c = tf.Cnto(j);
    const int32_t pc = c == bs.Piv_Col ? 1 : next_c++;
    ii.Lisc(pc) = c;
    ii.Indc(c) = pc;
    if (ii.Mact(c) < 0) {
      bad_col = true;
    } else {
      col_total += lf.Clen(c);
    }
  }
  if (bad_row) {
    doc_free(tmi, {"Error. There are dense rows in Dense_Pivot"});
    tvsyse(tmi, 2013, true);
    return false;
  }
  if (bad_col) {
    doc_free(tmi, {"Error. There are dense columns in Dense_Pivot"});
    tvsyse(tmi, 2014, true);
    return false;
  }
  // Counted only once both checks have passed.
  bs.Row_Struct_Work += row_total;
  bs.Col_Struct_Work += col_total;
  bs.Extr_By_Col += col_total;
  return true;
}

// The active submatrix copied into the R x R block w, column by column.
void copy_dense_block(Talvex_Model_Info& tmi, double* w, int32_t ld,
                      int32_t R) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  // One thread per 32768 block elements, at least 1; R = 500 allows up to 7.
  const int32_t threads = static_cast<int32_t>(std::max<int64_t>(
      1, std::min<int64_t>(tmi.ThreadS, static_cast<int64_t>(R) * R / 32768)));
  if (tmi.WRTPAR != 0 && threads >= 2) {
    printpar(tmi, "Inversion_FactorBump_H", threads);
  }
  const int32_t* ir = lf.Ir.base;
  const int32_t* cstr = lf.Cstr.base;
  const int32_t* clen = lf.Clen.base;
  const int32_t* indr = ii.Indr.base;
  const int32_t* lisc = ii.Lisc.base;
  const double* av = tmi.TIM_F->AUrmat.base;
  run_team(threads, [&](int32_t me) {
    int32_t lo = 0;
    int32_t hi = 0;
    part_range(1, R, threads, me, lo, hi);
    for (int32_t j = lo; j <= hi; ++j) {
      double* cj = at(w, ld, 1, j);
      // The column file holds only the stored elements, so every other place of the block has to
      // be set to zero first.
      std::fill(cj, cj + R, 0.0);
      const int32_t c = lisc[j - 1];
      const int32_t p0 = cstr[c - 1];
      for (int32_t p = p0; p < p0 + clen[c - 1]; ++p) {
        // Indr turns a row number into its block position, so dense_positions must have run
        // before.
        cj[indr[ir[p - 1] - 1] - 1] = av[p - 1];
      }
    }
  });
}

// The active rows and columns leave their lists and files; the block
// holds them.
void leave_files(Talvex_Model_Info& tmi, BumpState& bs, int32_t R) {
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  // Only after copy_dense_block, which still reads Clen and the column positions that are given up
  // here.
  for (int32_t t = 1; t <= R; ++t) {
    const int32_t r = ii.Lisr(t);
    const int32_t c = ii.Lisc(t);
    remove_row_from_list(tmi, bs, r);
    remove_col_from_list(tmi, bs, c);
    remove_row_from_position(tmi, bs, r);
    remove_col_from_position(tmi, bs, c);
    lf.Clen(c) = 0;
    lf.Rlen(r) = 0;
  }
  // The row file is empty now, which frees its room for the U rows; write_u_rows tests U_elefirst
  // against this value.
  tmi.LUF->RowFileUsed = 0;
}

// Elimination of the block with row exchanges, the pending updates
// applied in blocks of kBlock pivots. false when the factorization stops
// here (a stop, or a singular pivot where no slack may replace it).
bool eliminate_block(Talvex_Model_Info& tmi, BumpState& bs, double* w,
                     int32_t ld, int32_t R) {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  int32_t npused = 0;
  // Step k brings column k up to date, picks the pivot row, then brings row k up to date. The rest
  // of the block waits until 64 pivots are pending.
  for (int32_t k = 1; k <= R; ++k) {
    // The first pivot was put at position 1 by dense_positions and is taken as it is. Later ones
    // come from the largest element of column k; columns keep their order.
    if (k >= 2) {
      int32_t p = k;
      update_lcol(tmi, w, ld, k - 1, npused, k, R, p);
      if (p != k) {
        // Lisr and Indr are inverse to each other and must change together.
        std::swap(ii.Lisr(k), ii.Lisr(p));
        ii.Indr(ii.Lisr(k)) = k;
        ii.Indr(ii.Lisr(p)) = p;
        // Whole rows are exchanged: the multipliers on the left belong to the pending updates of
        // that row, and the columns on the right have not received those updates yet.
        for (int32_t j = 1; j <= R; ++j)
          std::swap(*at(w, ld, k, j), *at(w, ld, p, j));
      }
      // Called while Piv_Row, Piv_Col and Piv_Indx still name the previous pivot, so it must stay
      // ahead of the next three lines. The last pivot of the block gets no such call here.
      update_perm(tmi, bs);
      bs.Piv_Indx += 1;
      bs.Piv_Row = ii.Lisr(k);
      bs.Piv_Col = ii.Lisc(k);
    }
    double piv = *at(w, ld, k, k);
    // May replace piv by 1.0, so the value is stored back and the division below uses the tested
    // one.
    test_pivot(tmi, bs, 0.0, piv);
    if (tmi.StopLevel != 0) return false;
    *at(w, ld, k, k) = piv;
    double* lk = at(w, ld, 1, k);
    for (int32_t i = k + 1; i <= R; ++i) lk[i - 1] /= piv;
    const double umax = update_urow(tmi, w, ld, k - 1, npused, R);
    tim.Max_UFac = std::max(tim.Max_UFac, umax / std::fabs(piv));
    if (tim.Large_Ufac == 0 && tim.Max_UFac > 1.1e15 * tim.MaxJacLastScaling) {
      tim.Large_Ufac = 1;
      if (tmi.LOINVL >= 1) {
        doc_free(tmi, {"Large_Ufac set to .true. after Update_Urow. Umax=",
                       umax, " and Pivot=", std::fabs(piv)});
      }
    }
    // Held to the 32-bit range: 50000 rows left would give 2.5e9.
    bs.MarkBest = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(R - k) * (R - k), INT32_MAX));
    if (bs.Sing_Flag) {
      // In these modes no slack may take the column's place, so the block ends here with Sing_Flag
      // still set.
      if (tim.In_OneDim != 0 || tmi.LSSQRS != 0 || tmi.TRACECNS != 0)
        return false;
      // Passing the current L_Cols leaves no L columns to drop, because those of the block are
      // written only after the elimination.
      replace_by_slack(tmi, bs, luf.L_Cols,
                       "Basis change in Factor_Bump/Dense_Pivot:");
      if (tmi.StopLevel != 0) return false;
      // With zero multipliers this pivot changes nothing in later columns and rows, although it
      // stays among the pending ones.
      for (int32_t i = k + 1; i <= R; ++i) lk[i - 1] = 0.0;
    }
    // Has to follow the division and the slack step, as the blocked pass reads the multipliers of
    // column k. The next step then starts with nothing pending.
    if (k == npused + kBlock) inter_updt(tmi, bs, w, ld, k, npused);
  }
  return true;
}

// The U rows of the block written below U_elefirst, one after the other;
// nuele (out) their element count. false after a stop for want of room.
bool write_u_rows(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                  int32_t R, int64_t& nuele) {
  Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  // The upper triangle with its diagonal: R = 4 gives 10 elements.
  nuele = static_cast<int64_t>(R) * (R + 1) / 2;
  // U grows downward from U_elefirst towards the row file, so the new rows must stay above
  // RowFileUsed.
  if (luf.U_elefirst - nuele <= luf.RowFileUsed) {
    doc_free(tmi, {"U_SPACE in Dense_Pivot: U_elefirst=", luf.U_elefirst,
                   " Nuele=", nuele, " RowFileUsed=", luf.RowFileUsed});
    doc_free(tmi, {"Insufficient memory in U."});
    tvsyse(tmi, 2017, true);
    return false;
  }
  for (int32_t k = 1; k <= R; ++k) {
    // Positions are no longer needed, and both index arrays have to be zero again after the block.
    // From here on only Lisr and Lisc tell what a block position stands for.
    ii.Indr(ii.Lisr(k)) = 0;
    ii.Indc(ii.Lisc(k)) = 0;
  }
  const int64_t ue = luf.U_elefirst;
  for (int32_t l = 1; l <= R; ++l) {
    const int32_t r = ii.Lisr(l);
    // Row 1 lies directly below the old U_elefirst and each later row below the one before. With
    // ue = 100 and R = 3 the rows start at 97, 95 and 94, with 3, 2 and 1 elements.
    lf.Rstr(r) = static_cast<int32_t>(
        ue -
        static_cast<int64_t>(l) * (2 * static_cast<int64_t>(R) + 1 - l) / 2);
    lf.Rlen(r) = R - l + 1;
  }
  {
    int32_t nt = 1;
    if (tmi.ThreadS >= 2) {
      balancetria(tmi, R, tmi.ThreadS);
      nt = tmi.NumThread;
    }
    const bool par = nt >= 2;
    if (par && tmi.WRTPAR != 0) printpar(tmi, "Inversion_FactorBump_L", nt);
    const IView th_start = thread_array_view(tmi, tmi.Th_Start);
    const IView th_end = thread_array_view(tmi, tmi.Th_End);
    int32_t* ic = lf.Ic.base;
    double* av = tmi.TIM_F->AUrmat.base;
    const int32_t* rstr = lf.Rstr.base;
    const int32_t* lisr = ii.Lisr.base;
    const int32_t* lisc = ii.Lisc.base;
    run_team(nt, [&](int32_t p) {
      // Thread numbers start at 0, the entries of Th_Start and Th_End at 1. All row starts are
      // known by now, so the threads write to separate places.
      const int32_t k0 = par ? th_start(p + 1) : 1;
      const int32_t k1 = par ? th_end(p + 1) : R;
      for (int32_t k = k0; k <= k1; ++k) {
        const int64_t base = rstr[lisr[k - 1] - 1];
        // Starting at l = k puts the pivot first in its row.
        for (int32_t l = k; l <= R; ++l) {
          ic[base + (l - k) - 1] = lisc[l - 1];
          av[base + (l - k) - 1] = *at(w, ld, k, l);
        }
      }
    });
  }
  // Equals the start of the last row, 94 in the example above, and so the lower end of U.
  luf.U_elefirst = static_cast<int32_t>(ue - nuele);
  bs.U_In_Blocks += nuele;
  return true;
}

// The L column etas of the block, small multipliers dropped; with no
// singular column the etas are written by the threads, else the columns
// that gave way to slacks get none. Returns the elements written.
int64_t write_l_etas(Talvex_Model_Info& tmi, BumpState& bs, double* w,
                     int32_t ld, int32_t R, int32_t s0) {
  Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  const Talvex_Internal_Model_F& tf = *tmi.TIM_F;
  int64_t nl = 0;
  const double drop = bs.L_Droptol;
  // No new singular column since s0 means every column but the last gets an eta of known length,
  // so all places can be computed in advance.
  if (tim.Num_Sing == s0) {
    nl = static_cast<int64_t>(R) * (R - 1) / 2;
    const int64_t used = luf.LFileUsed;
    const int32_t lcols = luf.L_Cols;
    int32_t nt = 1;
    if (tmi.ThreadS >= 2 && R >= 2) {
      // Column k has R - k elements below the pivot, a triangle of order R - 1. The last column
      // has none and gets no eta.
      balancetria(tmi, R - 1, tmi.ThreadS);
      nt = tmi.NumThread;
    }
    const bool par = nt >= 2;
    if (tmi.WRTPAR != 0) {
      if (par) {
        printpar(tmi, "Inversion_FactorBump_M1", nt);
      } else {
        doc_free(tmi, {"Inversion_FactorDump_M run sequentially"});
      }
    }
    const IView th_start = thread_array_view(tmi, tmi.Th_Start);
    const IView th_end = thread_array_view(tmi, tmi.Th_End);
    double* lmat = lf.Lmat.base;
    int32_t* lrow = lf.Lrow.base;
    int32_t* lpiv = lf.Lpiv.base;
    int32_t* lsor = lf.Lsor.base;
    const int32_t* lisr = ii.Lisr.base;
    // Where each eta starts, by pivot row, for the sparse solves of updates.
    int32_t* leta = lf.Leta.size() >= tim.NumRow ? lf.Leta.base : nullptr;
    const int64_t r64 = R;
    std::atomic<int64_t> small{0};
    run_team(nt, [&](int32_t p) {
      const int32_t k0 = par ? th_start(p + 1) : 1;
      const int32_t k1 = par ? th_end(p + 1) : R - 1;
      int64_t mine = 0;
      for (int32_t k = k0; k <= k1; ++k) {
        // Elements of the columns before k are skipped. With used = 10 and R = 4 the values are
        // 10, 13 and 15, so the columns fill 11..13, 14..15 and 16.
        const int64_t start = used + (k - 1) * (2 * r64 - k) / 2;
        const double* lk = at(w, ld, 1, k);
        for (int32_t i = k + 1; i <= R; ++i) {
          const int64_t pos = start + (i - k);
          const double x = lk[i - 1];
          lrow[pos - 1] = lisr[i - 1];
          lpiv[pos - 1] = lisr[k - 1];
          // A dropped multiplier is stored as 0 and keeps its place, which the computed positions
          // depend on; it is only counted as small.
          const double l = std::fabs(x) <= drop ? 0.0 : x;
          lmat[pos - 1] = l;
          mine += std::fabs(l) > drop ? 0 : 1;
        }
        // Zero-based, so this is Lsor(lcols + k + 1), the start of the next eta. In the example
        // above k = 1 gives 14.
        lsor[lcols + k] =
            static_cast<int32_t>(used + 1 + k * (2 * r64 - k - 1) / 2);
        if (leta != nullptr)
          leta[lisr[k - 1] - 1] = static_cast<int32_t>(start + 1);
      }
      small += mine;
    });
    luf.L_small += static_cast<int32_t>(small.load());
    if (R >= 2) {
      luf.L_Cols += R - 1;
      luf.LFileUsed = static_cast<int32_t>(used + nl);
    }
  } else {
    int32_t next_sing = s0 + 1;
    int32_t small = 0;
    for (int32_t k = 1; k <= R - 1; ++k) {
      // Piv_Indx stands at the last pivot of the block, so k = 1 leads back to its first: at 20
      // with R = 5 this reads position 16.
      const int32_t c = tf.Cnto(bs.Piv_Indx - R + k);
      // HelpZ gets its columns in pivot order during the elimination, so one index moving forward
      // finds all of them.
      if (next_sing <= tim.Num_Sing && c == tf.HelpZ(next_sing)) {
        ++next_sing;
        continue;
      }
      for (int32_t i = k + 1; i <= R; ++i) {
        // Skipped columns leave no gap, so places are taken one by one here, on a single thread.
        const int32_t pos = ++luf.LFileUsed;
        const double x = *at(w, ld, i, k);
        lf.Lrow(pos) = ii.Lisr(i);
        lf.Lpiv(pos) = ii.Lisr(k);
        const double l = std::fabs(x) <= drop ? 0.0 : x;
        lf.Lmat(pos) = l;
        small += std::fabs(l) > drop ? 0 : 1;
        ++nl;
      }
      luf.L_Cols += 1;
      // The entry after the last eta holds one past its end, which is where the next one starts.
      // The entry for this eta was set when the one before was closed.
      lf.Lsor(luf.L_Cols + 1) = luf.LFileUsed + 1;
      if (lf.Leta.size() >= tim.NumRow)
        lf.Leta(ii.Lisr(k)) = lf.Lsor(luf.L_Cols);
    }
    luf.L_small += small;
  }
  bs.L_In_Blocks += nl;
  return nl;
}

}  // namespace

void dense_pivot(Talvex_Model_Info& tmi, BumpState& bs, double* w, int32_t ld,
                 int32_t /*ld2*/) {
  const int32_t R = bs.Rowlft;
  // Saved before the elimination, so that write_l_etas can tell whether this block met singular
  // pivots.
  const int32_t s0 = tmi.TIM->Num_Sing;
  bs.Len_Piv_Row = R;
  bs.Len_Piv_Col = R;
  bs.MarkBest = static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(R) * R, INT32_MAX));
  if (tmi.LOINVL >= 1) {
    doc_free(tmi, {"Final Dense Block has", R, " Rows and Columns."});
  }
  tmi.LUF->Dense_Size = R;
  int64_t col_total = 0;
  // Each step relies on the one before: positions, then the copy, then clearing the files, the
  // elimination, and U before L. A false result ends the work with nothing further written to the
  // factor files.
  if (!dense_positions(tmi, bs, col_total)) return;
  copy_dense_block(tmi, w, ld, R);
  leave_files(tmi, bs, R);
  if (!eliminate_block(tmi, bs, w, ld, R)) return;
  int64_t nuele = 0;
  if (!write_u_rows(tmi, bs, w, ld, R, nuele)) return;
  const int64_t nl = write_l_etas(tmi, bs, w, ld, R, s0);
  // Fill is what the factors hold beyond the elements the columns had before. R = 100 gives 5050
  // in U and up to 4950 in L; with 6000 elements before, the fill is 4000.
  tmi.IIN->RowFill += static_cast<int32_t>(nuele + nl - col_total);
  bs.Count_Dense = R;
  if (bs.Dump_Pivot)
    bumpdetail::check_indices_clean(tmi, "DENSE_PIVOT: ", 2009);
}

}  // namespace talvex
