// Vector kernels and the equal split of a loop range.
#include "matrix/vecops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

// Dense array kernels: norms, inner products, scaled copies, gather and scatter through index
// lists, in-place moves and exchanges, and the division of an index range among threads. The
// numeric loops run over 0..n-1, so n < 1 leaves arrays untouched and gives zero sums, maxima and
// counts. Kernels with several results accumulate in locals and store the outputs after the loop.
// Only equalthread reads or writes model state; the others work on their arguments alone.
void oneinfnorm(const double* v, int32_t n, double& sum, double& max) {
  double s = 0.0, m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = v[i] < 0.0 ? -v[i] : v[i];
    s += a;
    if (a > m) m = a;
  }
  sum = s;
  max = m;
}

double absmax(const double* v, int32_t n) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = v[i] < 0.0 ? -v[i] : v[i];
    // A NaN fails this comparison, so the maximum passes over it instead of becoming NaN.
    if (a > m) m = a;
  }
  return m;
}

void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name) {
  IView start = thread_array_view(tmi, tmi.Th_Start);
  IView end = thread_array_view(tmi, tmi.Th_End);
  const int32_t t_count = parts < 1 ? 1 : parts;
  start(1) = 1;
  for (int32_t t = 1; t < t_count; ++t) {
    // The product is formed in 64 bits because t * len can exceed int32_t. With len = 10 and 4
    // parts the ends are 2, 5, 7, 10; with len = 2 they are 0, 1, 1, 2, so ranges 1 and 3 are
    // empty (end = start - 1).
    end(t) = static_cast<int32_t>(static_cast<int64_t>(t) * len / t_count);
    start(t + 1) = end(t) + 1;
  }
  end(t_count) = len;
  if (tmi.WRTPAR) {
    free_work(tmi, {"EqualThread from ", name, ": Len=", len,
                    " and ThreadC=", parts});
    tv2doc(tmi, 1);
  }
}

}  // namespace talvex

namespace talvex {

// Vectors are pointers to element 1 here: v[i - 1] is v_i.

double infnorm(const double* v, int32_t n) { return absmax(v, n); }

double findabsmax(const double* v, int32_t n, int32_t& pos) {
  double m = 0.0;
  pos = 1;
  for (int32_t i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (a > m) {
      // Replaced only on a strictly larger value, so among equal magnitudes the first position
      // stays.
      m = a;
      pos = i + 1;
    }
  }
  return m;
}

double scalarprod(const double* a, const double* b, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

void twovecprod(const double* a, const double* b, double& amax, double& ab,
                int32_t n) {
  double m = 0.0, s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    m = std::max(m, std::fabs(a[i]));
    s += a[i] * b[i];
  }
  amax = m;
  ab = s;
}

void threevecprod(const double* a, const double* b, const double* c,
                  double& aa, double& ac, double& cb, int32_t n) {
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    s1 += a[i] * a[i];
    s2 += a[i] * c[i];
    s3 += c[i] * b[i];
  }
  aa = s1;
  ac = s2;
  cb = s3;
}

double twonorm2(const double* v, int32_t n) { return scalarprod(v, v, n); }

// The square is divided by s_i itself, not by its square; every s_i must be nonzero.
double twonorm2scale(const double* v, const double* s, int32_t n) {
  double t = 0.0;
  for (int32_t i = 0; i < n; ++i) t += v[i] * v[i] / s[i];
  return t;
}

void twoinfnorm(const double* v, int32_t n, double& sq, double& mx) {
  // Passing v as both factors makes the inner product the sum of squares. The outputs change
  // order: twovecprod returns the maximum first.
  twovecprod(v, v, mx, sq, n);
}

int32_t countzero(const double* v, int32_t n) {
  int32_t c = 0;
  // The comparison adds 0 or 1; -0.0 counts as zero, a NaN does not.
  for (int32_t i = 0; i < n; ++i) c += v[i] == 0.0;
  return c;
}

int32_t countnan(const double* v, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += tvisnan(v[i]);
  return c;
}

int64_t sum_int(const int32_t* v, int32_t n) {
  // The 64-bit accumulator lets the sum pass the int32_t range.
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += v[i];
  return s;
}

void scalemc(double* v, double c, int32_t n) {
  if (c == 1.0) return;
  if (c == -1.0) {
    for (int32_t i = 0; i < n; ++i) v[i] = -v[i];
    return;
  }
  for (int32_t i = 0; i < n; ++i) v[i] *= c;
}

void add_scalemc(double* y, const double* x, double a, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] += a * x[i];
}

void cp_rvecminus(const double* x, double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] = -x[i];
}

void cp_rvecminusunscale(const double* a, double* y, const double* s,
                         int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] = -(a[i] / s[i]);
}

void expand(const double* packed, double* full, const int32_t* idx, int32_t n) {
  // Entries of full outside the index list keep their old values, so a caller that needs zeros
  // there must clear them first. For a repeated index the last value stays.
  for (int32_t i = 0; i < n; ++i) full[idx[i] - 1] = packed[i];
}

void expand_scale(const double* packed, double* full, const int32_t* idx,
                  double f, int32_t n) {
  for (int32_t i = 0; i < n; ++i) full[idx[i] - 1] = f * packed[i];
}

void compress(double* packed, const double* full, const int32_t* idx,
              int32_t n) {
  for (int32_t i = 0; i < n; ++i) packed[i] = full[idx[i] - 1];
}

namespace {
// The moved element is saved first because the shift overwrites its place. For (5, 6, 7, 8) with
// from = 2 and to = 4 the result is (5, 7, 8, 6); with from = to nothing changes.
template <class T>
void slide(T* v, int32_t from, int32_t to) {
  const T keep = v[from - 1];
  for (int32_t i = from; i < to; ++i) v[i - 1] = v[i];
  v[to - 1] = keep;
}
}  // namespace

void slide_rvec(double* v, int32_t from, int32_t to) { slide(v, from, to); }
void slide_int(int32_t* v, int32_t from, int32_t to) { slide(v, from, to); }
void swap_inrvec(double* v, int32_t p, int32_t q) { std::swap(v[p - 1], v[q - 1]); }
void swap_intv(int32_t* v, int32_t p, int32_t q) { std::swap(v[p - 1], v[q - 1]); }
void swap_reals(double& a, double& b) { std::swap(a, b); }
void swap3_reals(double& a, double& b, double& c) {
  const double t = a;
  a = b;
  b = c;
  c = t;
}

void swap_rvec(Rvec& a, Rvec& b, RView& view_a, RView& view_b) {
  std::swap(a.Length, b.Length);
  std::swap(a.NumThread, b.NumThread);
  std::swap(a.Offset, b.Offset);
  std::swap(a.AllocLength, b.AllocLength);
  std::swap(a.TotalLength, b.TotalLength);
  std::swap(a.Storage, b.Storage);
  std::swap(a.Data, b.Data);
  // The views go along with the descriptors; otherwise each view would still address the storage
  // now held under the other name.
  std::swap(view_a, view_b);
}

}  // namespace talvex
