// Kernels of the packed reduced-Hessian factor: the forward and backward
// substitutions, the rotations of an update, a downdate and a projection,
// with the parallel loops of their blocks.
//
// The rotations and sums run several columns side by side in vector lanes:
// each lane carries one column's chain of operations in its own order, so
// the results are the same bits at any width. The kernels are built for two
// lanes (the baseline instruction set) and, on x86-64, for four (AVX2),
// chosen once by the processor.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "redhess/packed.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/tmi.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define TALVEX_RHES_AVX2 1
#endif

namespace talvex {

namespace {

inline constexpr int32_t kRhesChunk = 256;  // rows of one chunk of sums

#define TALVEX_RHES_INLINE [[gnu::always_inline]] inline

template <int W>
struct LaneType;
template <>
struct LaneType<2> {
  typedef double type __attribute__((vector_size(16)));
  typedef double loose __attribute__((vector_size(16), aligned(8), may_alias));
  typedef long long mask __attribute__((vector_size(16)));
};
template <>
struct LaneType<4> {
  typedef double type __attribute__((vector_size(32)));
  typedef double loose __attribute__((vector_size(32), aligned(8), may_alias));
  typedef long long mask __attribute__((vector_size(32)));
};

// Rotation of radius sqrt(a^2 + b^2); a zero radius is no rotation.
inline void givens(double a, double b, double& rad, double& c, double& s) {
  rad = std::sqrt(a * a + b * b);
  if (rad == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  c = a / rad;
  s = b / rad;
}

// W adjacent rows of W columns: a[l] holds rows base..base+W-1 of column
// l; t[m] := row base+m of the W columns (and back, the same way).
#if defined(__clang__)
#define TALVEX_RHES_SHUFFLE(a, b, ...) \
  __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define TALVEX_RHES_SHUFFLE(a, b, ...) \
  __builtin_shuffle(a, b, Mask{__VA_ARGS__})
#endif

template <int W>
TALVEX_RHES_INLINE void transpose(const typename LaneType<W>::type* a,
                                  typename LaneType<W>::type* t) {
  using Mask [[maybe_unused]] = typename LaneType<W>::mask;
  if constexpr (W == 2) {
    t[0] = TALVEX_RHES_SHUFFLE(a[0], a[1], 0, 2);
    t[1] = TALVEX_RHES_SHUFFLE(a[0], a[1], 1, 3);
  } else {
    const auto u0 = TALVEX_RHES_SHUFFLE(a[0], a[1], 0, 4, 2, 6);
    const auto u1 = TALVEX_RHES_SHUFFLE(a[0], a[1], 1, 5, 3, 7);
    const auto u2 = TALVEX_RHES_SHUFFLE(a[2], a[3], 0, 4, 2, 6);
    const auto u3 = TALVEX_RHES_SHUFFLE(a[2], a[3], 1, 5, 3, 7);
    t[0] = TALVEX_RHES_SHUFFLE(u0, u2, 0, 1, 4, 5);
    t[1] = TALVEX_RHES_SHUFFLE(u1, u3, 0, 1, 4, 5);
    t[2] = TALVEX_RHES_SHUFFLE(u0, u2, 2, 3, 6, 7);
    t[3] = TALVEX_RHES_SHUFFLE(u1, u3, 2, 3, 6, 7);
  }
}
#undef TALVEX_RHES_SHUFFLE

// W adjacent doubles at any address.
template <int W>
TALVEX_RHES_INLINE const typename LaneType<W>::loose& lanes_at(
    const double* p) {
  return *reinterpret_cast<const typename LaneType<W>::loose*>(p);
}
template <int W>
TALVEX_RHES_INLINE typename LaneType<W>::loose& lanes_at(double* p) {
  return *reinterpret_cast<typename LaneType<W>::loose*>(p);
}

// Row of rotation q: i0 + q, top - q, or row[q].
// kStep: the rows of successive rotations are adjacent (+1 or -1) or not (0).
struct RowUp {
  static constexpr int kStep = 1;
  int32_t i0;
  TALVEX_RHES_INLINE int32_t operator()(int32_t q) const { return i0 + q; }
};
struct RowDown {
  static constexpr int kStep = -1;
  int32_t top;
  TALVEX_RHES_INLINE int32_t operator()(int32_t q) const { return top - q; }
};
struct RowList {
  static constexpr int kStep = 0;
  const int32_t* row;
  TALVEX_RHES_INLINE int32_t operator()(int32_t q) const { return row[q]; }
};

// Rotations q = q0..q1-1 (row row(q), cosine c[q], sine s[q]) applied in
// order to one column with its entry vj of v. The update (kIn) rotates
// (R_ij, v_j) := (c R_ij + s v_j, s R_ij - c v_j), the downdate
// (R_ij, p_j) := (s p_j - c R_ij, s R_ij + c p_j).
template <bool kIn, class Row>
TALVEX_RHES_INLINE void rotate1(double* col, double& vj, int32_t q0, int32_t q1,
                                Row row, const double* c, const double* s) {
  double x = vj;
  for (int32_t q = q0; q < q1; ++q) {
    const int32_t i = row(q);
    const double rij = col[i];
    if constexpr (kIn) {
      col[i] = c[q] * rij + s[q] * x;
      x = s[q] * rij - c[q] * x;
    } else {
      col[i] = s[q] * x - c[q] * rij;
      x = s[q] * rij + c[q] * x;
    }
  }
  vj = x;
}

// The same rotations applied to the W * NV columns col[] with their entries
// vj[] of v, each column's chain in its own lane.
template <int W, bool kIn, int NV, class Row>
TALVEX_RHES_INLINE void rotate_lanes(double* const* col, double* vj, int32_t q0,
                                     int32_t q1, Row row, const double* c,
                                     const double* s) {
  typedef typename LaneType<W>::type Lanes;
  Lanes v[NV];
  for (int k = 0; k < NV; ++k)
    for (int l = 0; l < W; ++l) v[k][l] = vj[W * k + l];
  int32_t q = q0;
  if constexpr (Row::kStep != 0) {
    // Adjacent rows: W of them from each column in one load, turned into
    // rows of lanes and back, instead of one load per element.
    for (; q + W <= q1; q += W) {
      const int32_t base = Row::kStep > 0 ? row(q) : row(q) - (W - 1);
      for (int k = 0; k < NV; ++k) {
        double* const* cc = col + W * k;
        Lanes a[W], t[W];
        for (int l = 0; l < W; ++l) a[l] = lanes_at<W>(cc[l] + base);
        transpose<W>(a, t);
        for (int u = 0; u < W; ++u) {
          const int m = Row::kStep > 0 ? u : W - 1 - u;
          const double ck = c[q + u], sk = s[q + u];
          const Lanes rk = t[m];
          if constexpr (kIn) {
            t[m] = ck * rk + sk * v[k];
            v[k] = sk * rk - ck * v[k];
          } else {
            t[m] = sk * v[k] - ck * rk;
            v[k] = sk * rk + ck * v[k];
          }
        }
        transpose<W>(t, a);
        for (int l = 0; l < W; ++l) lanes_at<W>(cc[l] + base) = a[l];
      }
    }
  }
  for (; q < q1; ++q) {
    const int32_t i = row(q);
    const double ck = c[q], sk = s[q];
    for (int k = 0; k < NV; ++k) {
      double* const* cc = col + W * k;
      Lanes rk;
      for (int l = 0; l < W; ++l) rk[l] = cc[l][i];
      Lanes nk;
      if constexpr (kIn) {
        nk = ck * rk + sk * v[k];
        v[k] = sk * rk - ck * v[k];
      } else {
        nk = sk * v[k] - ck * rk;
        v[k] = sk * rk + ck * v[k];
      }
      for (int l = 0; l < W; ++l) cc[l][i] = nk[l];
    }
  }
  for (int k = 0; k < NV; ++k)
    for (int l = 0; l < W; ++l) vj[W * k + l] = v[k][l];
}

// Rotations q0..q1-1 applied to columns lo..hi: eight columns at a time,
// then four, then one by one; every column takes them in order.
template <int W, bool kIn, class Row>
TALVEX_RHES_INLINE void rotate_columns(double* r, double* v, int32_t lo,
                                       int32_t hi, int32_t q0, int32_t q1,
                                       Row row, const double* c,
                                       const double* s) {
  int32_t j = lo;
  double* col[kRhesLanes];
  for (; j + kRhesLanes - 1 <= hi; j += kRhesLanes) {
    for (int32_t q = 0; q < kRhesLanes; ++q) col[q] = r + pk(0, j + q);
    rotate_lanes<W, kIn, kRhesLanes / W>(col, v + j, q0, q1, row, c, s);
  }
  if (j + 3 <= hi) {
    for (int32_t q = 0; q < 4; ++q) col[q] = r + pk(0, j + q);
    rotate_lanes<W, kIn, 4 / W>(col, v + j, q0, q1, row, c, s);
    j += 4;
  }
  for (; j <= hi; ++j) rotate1<kIn>(r + pk(0, j), v[j], q0, q1, row, c, s);
}

// Sums of rows from..to-1 for W * NV columns, each chain in its own lane:
// s[q] := sum R_iq v_i and, when sq is not null, sq[q] += sum R_iq^2.
template <int W, int NV>
TALVEX_RHES_INLINE void dots_lanes(const double* const* col, const double* v,
                                   int32_t from, int32_t to, double* s,
                                   double* sq) {
  typedef typename LaneType<W>::type Lanes;
  Lanes a[NV], e[NV];
  for (int k = 0; k < NV; ++k)
    for (int l = 0; l < W; ++l) {
      a[k][l] = 0.0;
      e[k][l] = sq != nullptr ? sq[W * k + l] : 0.0;
    }
  // Rows in groups of W: W of them from each column in one load, turned
  // into rows of lanes; the rest one row at a time.
  int32_t i = from;
  for (; i + W <= to; i += W) {
    for (int k = 0; k < NV; ++k) {
      const double* const* cc = col + W * k;
      Lanes b[W], t[W];
      for (int l = 0; l < W; ++l) b[l] = lanes_at<W>(cc[l] + i);
      transpose<W>(b, t);
      for (int m = 0; m < W; ++m) {
        a[k] += t[m] * v[i + m];
        if (sq != nullptr) e[k] += t[m] * t[m];
      }
    }
  }
  if (sq != nullptr) {
    for (; i < to; ++i) {
      const double vi = v[i];
      for (int k = 0; k < NV; ++k) {
        const double* const* cc = col + W * k;
        Lanes rk;
        for (int l = 0; l < W; ++l) rk[l] = cc[l][i];
        a[k] += rk * vi;
        e[k] += rk * rk;
      }
    }
    for (int k = 0; k < NV; ++k)
      for (int l = 0; l < W; ++l) sq[W * k + l] = e[k][l];
  } else {
    for (; i < to; ++i) {
      const double vi = v[i];
      for (int k = 0; k < NV; ++k) {
        const double* const* cc = col + W * k;
        Lanes rk;
        for (int l = 0; l < W; ++l) rk[l] = cc[l][i];
        a[k] += rk * vi;
      }
    }
  }
  for (int k = 0; k < NV; ++k)
    for (int l = 0; l < W; ++l) s[W * k + l] = a[k][l];
}

template <int W>
TALVEX_RHES_INLINE void dots(const double* r, const double* v, int32_t j,
                             int32_t nj, int32_t from, int32_t to, double* s,
                             double* sq) {
  const double* col[kRhesLanes];
  for (int32_t q = 0; q < nj; ++q) col[q] = r + pk(0, j + q);
  int32_t q = 0;
  for (; q + kRhesLanes <= nj; q += kRhesLanes)
    dots_lanes<W, kRhesLanes / W>(col + q, v, from, to, s + q,
                                  sq != nullptr ? sq + q : nullptr);
  if (q + 4 <= nj) {
    dots_lanes<W, 4 / W>(col + q, v, from, to, s + q,
                         sq != nullptr ? sq + q : nullptr);
    q += 4;
  }
  for (; q < nj; ++q) {
    const double* c = col[q];
    double a = 0.0;
    if (sq != nullptr) {
      double e = sq[q];
      for (int32_t i = from; i < to; ++i) {
        a += c[i] * v[i];
        e += c[i] * c[i];
      }
      sq[q] = e;
    } else {
      for (int32_t i = from; i < to; ++i) a += c[i] * v[i];
    }
    s[q] = a;
  }
}

// Columns hi down to lo of the backward substitution over rows from..j-1
// (from <= lo): v_j := v_j / R_jj, then v_i -= R_ij v_j. Four columns share
// one pass over the rows below them, each row still taking the columns in
// order from the last.
TALVEX_RHES_INLINE void backward_columns(const double* r, double* v, int32_t hi,
                                         int32_t lo, int32_t from) {
  int32_t j = hi;
  for (; j - 3 >= lo; j -= 4) {
    const double* __restrict a0 = r + pk(0, j);
    const double* __restrict a1 = r + pk(0, j - 1);
    const double* __restrict a2 = r + pk(0, j - 2);
    const double* __restrict a3 = r + pk(0, j - 3);
    const double* a[4] = {a0, a1, a2, a3};
    double x[4];
    // The four columns' own rows first, in the order of the plain sweep.
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t jk = j - k;
      v[jk] /= a[k][jk];
      x[k] = v[jk];
      for (int32_t i = j - 3; i < jk; ++i) v[i] -= a[k][i] * x[k];
    }
    double* __restrict w = v;
    const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    for (int32_t i = from; i < j - 3; ++i)
      w[i] = (((w[i] - a0[i] * x0) - a1[i] * x1) - a2[i] * x2) - a3[i] * x3;
  }
  for (; j >= lo; --j) {
    const double* __restrict col = r + pk(0, j);
    double* __restrict w = v;
    w[j] /= col[j];
    const double x = w[j];
    for (int32_t i = from; i < j; ++i) w[i] -= col[i] * x;
  }
}

// sum[k] += R_c0+k,j v_j for k = 0..n-1 over columns j = s..s+63, each sum
// in column order; four columns per pass over the sums.
TALVEX_RHES_INLINE void block_sums(const double* r, const double* v, int32_t s,
                                   int32_t c0, int32_t n, double* sum) {
  double* __restrict w = sum;
  for (int32_t j = s; j < s + kRhesBlock; j += 4) {
    const double* __restrict a0 = r + pk(c0, j);
    const double* __restrict a1 = r + pk(c0, j + 1);
    const double* __restrict a2 = r + pk(c0, j + 2);
    const double* __restrict a3 = r + pk(c0, j + 3);
    const double x0 = v[j], x1 = v[j + 1], x2 = v[j + 2], x3 = v[j + 3];
    for (int32_t k = 0; k < n; ++k)
      w[k] = (((w[k] + a0[k] * x0) + a1[k] * x1) + a2[k] * x2) + a3[k] * x3;
  }
}

// The kernels at one width, each an ordinary function of that target.
struct KernelSet {
  // Update rotations q0..q1-1 of rows i0 + q to columns lo..hi.
  void (*in_rows)(double* r, double* v, int32_t lo, int32_t hi, int32_t i0,
                  int32_t q0, int32_t q1, const double* c, const double* s);
  // Update rotations q0..q1-1 of the listed rows to columns lo..hi.
  void (*in_list)(double* r, double* v, int32_t lo, int32_t hi, int32_t q0,
                  int32_t q1, const int32_t* row, const double* c,
                  const double* s);
  // Downdate rotations q0..q1-1 of rows top - q to columns lo..hi.
  void (*out_rows)(double* r, double* p, int32_t lo, int32_t hi, int32_t top,
                   int32_t q0, int32_t q1, const double* c, const double* s);
  // Downdate rotations q0..q1-1 of the listed rows to columns lo..hi.
  void (*out_list)(double* r, double* p, int32_t lo, int32_t hi, int32_t q0,
                   int32_t q1, const int32_t* row, const double* c,
                   const double* s);
  void (*dots)(const double* r, const double* v, int32_t j, int32_t nj,
               int32_t from, int32_t to, double* s, double* sq);
  void (*backward)(const double* r, double* v, int32_t hi, int32_t lo,
                   int32_t from);
  void (*sums)(const double* r, const double* v, int32_t s, int32_t c0,
               int32_t n, double* sum);
};

#define TALVEX_RHES_KERNELS(NAME, W, ATTR)                                \
  ATTR void NAME##_in_rows(double* r, double* v, int32_t lo, int32_t hi,  \
                           int32_t i0, int32_t q0, int32_t q1,            \
                           const double* c, const double* s) {            \
    rotate_columns<W, true>(r, v, lo, hi, q0, q1, RowUp{i0}, c, s);       \
  }                                                                       \
  ATTR void NAME##_in_list(double* r, double* v, int32_t lo, int32_t hi,  \
                           int32_t q0, int32_t q1, const int32_t* row,    \
                           const double* c, const double* s) {            \
    rotate_columns<W, true>(r, v, lo, hi, q0, q1, RowList{row}, c, s);    \
  }                                                                       \
  ATTR void NAME##_out_rows(double* r, double* p, int32_t lo, int32_t hi, \
                            int32_t top, int32_t q0, int32_t q1,          \
                            const double* c, const double* s) {           \
    rotate_columns<W, false>(r, p, lo, hi, q0, q1, RowDown{top}, c, s);   \
  }                                                                       \
  ATTR void NAME##_out_list(double* r, double* p, int32_t lo, int32_t hi, \
                            int32_t q0, int32_t q1, const int32_t* row,   \
                            const double* c, const double* s) {           \
    rotate_columns<W, false>(r, p, lo, hi, q0, q1, RowList{row}, c, s);   \
  }                                                                       \
  ATTR void NAME##_dots(const double* r, const double* v, int32_t j,      \
                        int32_t nj, int32_t from, int32_t to, double* s,  \
                        double* sq) {                                     \
    dots<W>(r, v, j, nj, from, to, s, sq);                                \
  }                                                                       \
  ATTR void NAME##_backward(const double* r, double* v, int32_t hi,       \
                            int32_t lo, int32_t from) {                   \
    backward_columns(r, v, hi, lo, from);                                 \
  }                                                                       \
  ATTR void NAME##_sums(const double* r, const double* v, int32_t s,      \
                        int32_t c0, int32_t n, double* sum) {             \
    block_sums(r, v, s, c0, n, sum);                                      \
  }                                                                       \
  constexpr KernelSet NAME##_set = {                                      \
      NAME##_in_rows, NAME##_in_list,  NAME##_out_rows, NAME##_out_list,  \
      NAME##_dots,    NAME##_backward, NAME##_sums};

TALVEX_RHES_KERNELS(base, 2, )
#ifdef TALVEX_RHES_AVX2
TALVEX_RHES_KERNELS(avx2, 4, __attribute__((target("avx2"))))
#endif
#undef TALVEX_RHES_KERNELS

bool has_avx2() {
#ifdef TALVEX_RHES_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<int32_t> width_in_use{0};  // 0 until the first call chooses

const KernelSet& kernels() {
  int32_t w = width_in_use.load(std::memory_order_relaxed);
  if (w == 0) {
    w = has_avx2() ? 4 : 2;
    width_in_use.store(w, std::memory_order_relaxed);
  }
#ifdef TALVEX_RHES_AVX2
  if (w == 4) return avx2_set;
#endif
  return base_set;
}

// Run body(lo, hi) over `team` contiguous parts of first..last on a team of
// at most `team` threads.
template <class Body>
void columns_parallel(int32_t first, int32_t last, int32_t team, Body body) {
  if (first > last) return;
  team = std::min(team, last - first + 1);
  if (team <= 1 || omp_in_parallel()) {
    body(first, last);
    return;
  }
#pragma omp parallel for num_threads(team) schedule(static)
  for (int32_t p = 0; p < team; ++p) {
    int32_t lo, hi;
    part_range(first, last, team, p, lo, hi);
    body(lo, hi);
  }
}

}  // namespace

int32_t rhes_team(const Talvex_Model_Info& tmi, int64_t work) {
  const int64_t t = std::min<int64_t>(tmi.ThreadS, work / kRhesWorkPerThread);
  return static_cast<int32_t>(std::max<int64_t>(1, t));
}

int32_t rhes_use_width(int32_t lanes) {
  if (lanes == 2 || (lanes == 4 && has_avx2())) {
    width_in_use.store(lanes, std::memory_order_relaxed);
  } else if (lanes == 0) {
    width_in_use.store(has_avx2() ? 4 : 2, std::memory_order_relaxed);
  }
  kernels();
  return width_in_use.load(std::memory_order_relaxed);
}

void rhes_dots(const double* r, const double* v, int32_t j, int32_t nj,
               int32_t from, int32_t to, double* s, double* sq) {
  kernels().dots(r, v, j, nj, from, to, s, sq);
}

void rhes_forward_block(Talvex_Model_Info& tmi, const double* r, double* v,
                        int32_t c0, double* part, const char* name) {
  const int64_t work = int64_t{kRhesBlock} * c0;
  const int32_t team = rhes_team(tmi, work);
  if (tmi.WRTPAR) printpar(tmi, name, team, kRhesBlock, work);
  const KernelSet& k = kernels();
  columns_parallel(c0 + 1, c0 + kRhesBlock, team, [&](int32_t lo, int32_t hi) {
    for (int32_t j = lo; j <= hi; j += kRhesLanes) {
      const int32_t nj = std::min(kRhesLanes, hi - j + 1);
      double s[kRhesLanes], d[kRhesLanes];
      for (int32_t q = 0; q < nj; ++q) d[q] = 0.0;
      k.dots(r, v, j, nj, 1, c0 + 1, s, part != nullptr ? d : nullptr);
      for (int32_t q = 0; q < nj; ++q) {
        if (part != nullptr) part[j + q - c0] = d[q];
        v[j + q] -= s[q];
      }
    }
  });
}

void rhes_backward(Talvex_Model_Info& tmi, const double* r, double* v,
                   int32_t e) {
  const KernelSet& k = kernels();
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  for (int32_t s = e - kRhesBlock + 1; s > h; s -= kRhesBlock) {
    k.backward(r, v, s + kRhesBlock - 1, s, s);
    const int64_t work = int64_t{kRhesBlock} * (s - 2);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_E", team, s - 1, work);
    columns_parallel(1, s - 1, team, [&](int32_t lo, int32_t hi) {
      // Rows in chunks, the sums of a chunk gathered column by column: every
      // row's sum still adds its terms in column order.
      double sum[kRhesChunk];
      for (int32_t c0 = lo; c0 <= hi; c0 += kRhesChunk) {
        const int32_t n = std::min(kRhesChunk, hi - c0 + 1);
        for (int32_t k = 0; k < n; ++k) sum[k] = 0.0;
        k.sums(r, v, s, c0, n, sum);
        for (int32_t k = 0; k < n; ++k) v[c0 + k] -= sum[k];
      }
    });
  }
  k.backward(r, v, h, 1, 1);
}

namespace {

// Update rotations of the rows first..last by columns first..last: column j
// takes the listed rotations of the rows above it in row order, then gives
// the rotation of row j, appended to the list (row, ct, st) unless may_skip
// and its radius is zero or its sine at most tiny. Eight columns at a time
// take the rotations of the rows above the first of them jointly. Returns
// the length of the list.
int32_t sweep_in(const KernelSet& k, double* r, double* v, int32_t first,
                 int32_t last, double tiny, bool may_skip, int32_t* row,
                 double* ct, double* st) {
  int32_t rows = 0;
  for (int32_t j = first; j <= last; j += kRhesLanes) {
    const int32_t nj = std::min(kRhesLanes, last - j + 1);
    const int32_t before = rows;
    // Without skipped rows the list is a run of adjacent rows.
    if (before > 0 && row[before - 1] - row[0] == before - 1) {
      k.in_rows(r, v, j, j + nj - 1, row[0], 0, before, ct, st);
    } else {
      k.in_list(r, v, j, j + nj - 1, 0, before, row, ct, st);
    }
    for (int32_t q = 0; q < nj; ++q) {
      const int32_t jq = j + q;
      double* col = r + pk(0, jq);
      double vj = v[jq];
      rotate1<true>(col, vj, before, rows, RowList{row}, ct, st);
      v[jq] = vj;
      double rad, cj, sj;
      givens(col[jq], vj, rad, cj, sj);
      if (may_skip && (rad == 0.0 || std::fabs(sj) <= tiny)) continue;
      col[jq] = rad;
      row[rows] = jq;
      ct[rows] = cj;
      st[rows] = sj;
      ++rows;
    }
  }
  return rows;
}

}  // namespace

void rhes_rotate_in(Talvex_Model_Info& tmi, double* r, double* v, int32_t e,
                    double tiny) {
  const KernelSet& k = kernels();
  const int32_t m = rhes_blocks(e);
  double c[kRhesBlock + 1], s[kRhesBlock + 1];
  int32_t row[kRhesBlockedFrom];
  for (int32_t b = 0; b < m; ++b) {
    const int32_t i0 = b * kRhesBlock;
    const int32_t last = i0 + kRhesBlock;
    // Every rotation of a block is applied; a zero radius gives c = 1,
    // s = 0: the row stays, v only changes sign.
    sweep_in(k, r, v, i0 + 1, last, tiny, false, row, c + 1, s + 1);
    const int64_t work = int64_t{kRhesBlock} * (e - last);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_A", team, e - last, work);
    columns_parallel(last + 1, e, team, [&](int32_t lo, int32_t hi) {
      k.in_rows(r, v, lo, hi, i0, 1, kRhesBlock + 1, c, s);
    });
  }
  // The serial rows; rows skipped stay out of the list.
  double ct[kRhesBlockedFrom], st[kRhesBlockedFrom];
  sweep_in(k, r, v, kRhesBlock * m + 1, e, tiny, true, row, ct, st);
}

void rhes_rotate_out(Talvex_Model_Info& tmi, double* r, double* p, int32_t e,
                     double rho) {
  const KernelSet& k = kernels();
  const int32_t m = rhes_blocks(e);
  const int32_t t0 = kRhesBlock * m;
  double u = 1.0 - rho;
  double alpha = std::sqrt(u);
  // The rotation of row i uses p_i before any rotation touches it (rows
  // below i change only p_{i+1..e}) and the running radius: all of one
  // group of rows can be formed before it is applied.
  auto rotation = [&](int32_t i, double& ci, double& si) {
    const double b = p[i];
    u += b * b;
    const double d = std::sqrt(u);
    ci = alpha / d;
    si = b / d;
    alpha = d;
  };
  // Columns lo..hi of the group of rows hi..lo, rotation q of row hi - q
  // in c[q], s[q]: each column alone from its diagonal (where p_j is still
  // zero) down to the first of its group of eight, then the eight jointly
  // down to row lo.
  auto triangle = [&](int32_t lo, int32_t hi, const double* c,
                      const double* s) {
    for (int32_t j = lo; j <= hi; j += kRhesLanes) {
      const int32_t nj = std::min(kRhesLanes, hi - j + 1);
      for (int32_t k = j; k < j + nj; ++k) {
        double* col = r + pk(0, k);
        const int32_t q = hi - k;
        const double rkk = col[k];
        col[k] = s[q] * 0.0 - c[q] * rkk;
        double pk_ = s[q] * rkk + c[q] * 0.0;
        rotate1<false>(col, pk_, q + 1, hi - j + 1, RowDown{hi}, c, s);
        p[k] = pk_;
      }
      if (j > lo)
        k.out_rows(r, p, j, j + nj - 1, hi, hi - j + 1, hi - lo + 1, c, s);
    }
  };
  {
    double c[kRhesBlockedFrom], s[kRhesBlockedFrom];
    for (int32_t i = e; i > t0; --i) rotation(i, c[e - i], s[e - i]);
    triangle(t0 + 1, e, c, s);
  }
  double c[kRhesBlock], s[kRhesBlock];
  for (int32_t b = m - 1; b >= 0; --b) {
    const int32_t i0 = b * kRhesBlock;
    const int32_t last = i0 + kRhesBlock;
    for (int32_t q = 0; q < kRhesBlock; ++q) rotation(last - q, c[q], s[q]);
    triangle(i0 + 1, last, c, s);
    const int64_t work = int64_t{kRhesBlock} * (e - last);
    const int32_t team = rhes_team(tmi, work);
    if (tmi.WRTPAR) printpar(tmi, "RedHess_C", team, e - last, work);
    columns_parallel(last + 1, e, team, [&](int32_t lo, int32_t hi) {
      k.out_rows(r, p, lo, hi, last, 0, kRhesBlock, c, s);
    });
  }
}

double rhes_rotate_proj(double* r, double* w, int32_t c, int32_t e,
                        double tiny) {
  const KernelSet& k = kernels();
  double sigma = 0.0, alpha = 0.0, t = 0.0;
  int32_t row[kRhesBlock];
  double cq[kRhesBlock], sq[kRhesBlock];
  // above[x - lo + 1]: the group's listed rows greater than x, x = lo-1..hi.
  int32_t above[kRhesBlock + 1];
  for (int32_t hi = c; hi >= 1; hi -= kRhesBlock) {
    const int32_t lo = std::max(1, hi - kRhesBlock + 1);
    // The group's rotations: row i uses w_i as column c gave it (rows below
    // i change only w_{i+1..e}) and the running sums.
    int32_t n = 0;
    for (int32_t i = hi; i >= lo; --i) {
      above[i - lo + 1] = n;
      const double a = w[i];
      sigma += a * a;
      t = std::sqrt(sigma);
      if (t == 0.0) continue;  // nothing gathered yet: no rotation
      const double si = a / t, qi = alpha / t;
      if (std::fabs(si) > tiny) {
        row[n] = i;
        cq[n] = qi;
        sq[n] = si;
        ++n;
      }
      alpha = t;
    }
    above[0] = n;
    const auto cnt = [&](int32_t x) { return above[x - lo + 1]; };
    // Without skipped rows the list is a run of adjacent rows.
    const bool run = n > 0 && row[0] - row[n - 1] == n - 1;
    const auto joint = [&](int32_t first, int32_t last, int32_t q0) {
      if (q0 >= n || first > last) return;
      if (run) {
        k.out_rows(r, w, first, last, row[0], q0, n, cq, sq);
      } else {
        k.out_list(r, w, first, last, q0, n, row, cq, sq);
      }
    };
    // Columns lo..hi: w_j starts from zero at row j; each column alone down
    // to the first of its group of eight, then the eight jointly.
    for (int32_t j0 = lo; j0 <= hi; j0 += kRhesLanes) {
      const int32_t j1 = std::min(hi, j0 + kRhesLanes - 1);
      for (int32_t j = j0; j <= j1; ++j) {
        double x = 0.0;
        rotate1<false>(r + pk(0, j), x, cnt(j), cnt(j0 - 1), RowList{row}, cq,
                       sq);
        w[j] = x;
      }
      joint(j0, j1, cnt(j0 - 1));
    }
    joint(hi + 1, e, 0);
  }
  return t;
}

}  // namespace talvex
