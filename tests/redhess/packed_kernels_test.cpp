// The packed-factor kernels against their former row-by-row forms, bit for
// bit, on random triangles of orders around the block boundaries, with one
// and several threads, at both vector widths, and with rows whose update or
// projection rotation is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "redhess/packed.h"
#include "utilities/tmi.h"

using namespace talvex;

namespace {

// ---- the former kernels: one thread, every row of R by rows

void givens(double a, double b, double& rad, double& c, double& s) {
  // Must stay a plain square root: another formula such as hypot may round differently and break
  // the bitwise comparison. For a = 3 and b = 4 it gives rad = 5, c = 0.6, s = 0.8.
  rad = std::sqrt(a * a + b * b);
  // A zero pair gets the identity rotation, which avoids 0/0.
  if (rad == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  c = a / rad;
  s = b / rad;
}

// Solves with R' in place, v being the right side on entry, and on request puts the squared length
// of column j, the diagonal of R'R, into diag[j]. The h leftover columns come first, then the full
// blocks. The order of the sums is part of the reference, as regrouping changes the last bits.
void former_forward(const double* r, double* v, int32_t e, bool want_diag,
                    std::vector<double>& diag) {
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  auto col_step = [&](int32_t j, int32_t from, double s, double d) {
    // pk(0, j) lies one before column j, so col[i] is element (i, j) with i counted from 1.
    const double* col = r + pk(0, j);
    for (int32_t i = from; i < j; ++i) s += col[i] * v[i];
    if (want_diag)
      for (int32_t i = from; i <= j; ++i) d += col[i] * col[i];
    v[j] = (v[j] - s) / col[j];
    diag[j] = d;
  };
  for (int32_t j = 1; j <= h; ++j) col_step(j, 1, 0.0, 0.0);
  for (int32_t c0 = h; c0 < e; c0 += kRhesBlock) {
    double part[kRhesBlock + 1];
    // First the rows above the block are taken off all its columns, then the second loop solves
    // within the block's own triangle. v[j] therefore gets two separately rounded subtractions,
    // and part carries the partial squared lengths across.
    for (int32_t j = c0 + 1; j <= c0 + kRhesBlock; ++j) {
      const double* col = r + pk(0, j);
      double s = 0.0, d = 0.0;
      for (int32_t i = 1; i <= c0; ++i) s += col[i] * v[i];
      v[j] -= s;
      for (int32_t i = 1; i <= c0; ++i) d += col[i] * col[i];
      part[j - c0] = d;
    }
    for (int32_t j = c0 + 1; j <= c0 + kRhesBlock; ++j)
      col_step(j, c0 + 1, 0.0, want_diag ? part[j - c0] : 0.0);
  }
}

void former_backward(const double* r, double* v, int32_t e) {
  const int32_t m = rhes_blocks(e);
  const int32_t h = e - kRhesBlock * m;
  for (int32_t s = e - kRhesBlock + 1; s > h; s -= kRhesBlock) {
    for (int32_t j = s + kRhesBlock - 1; j >= s; --j) {
      const double* col = r + pk(0, j);
      v[j] /= col[j];
      for (int32_t i = s; i < j; ++i) v[i] -= col[i] * v[j];
    }
    // Each row above gathers its product with the whole block before one subtraction, unlike the
    // leftover columns below, which subtract column by column.
    for (int32_t i = 1; i <= s - 1; ++i) {
      double sum = 0.0;
      for (int32_t j = s; j < s + kRhesBlock; ++j) sum += r[pk(i, j)] * v[j];
      v[i] -= sum;
    }
  }
  for (int32_t j = h; j >= 1; --j) {
    const double* col = r + pk(0, j);
    v[j] /= col[j];
    for (int32_t i = 1; i < j; ++i) v[i] -= col[i] * v[j];
  }
}

// Rotates v into R so that R'R grows by vv'. Full blocks cover the top rows here and the leftover
// rows come last, the reverse of the solves. v[i] is not zeroed after its rotation, and the
// comparison includes these remains.
void former_rotate_in(double* r, double* v, int32_t e, double tiny) {
  const int32_t m = rhes_blocks(e);
  for (int32_t b = 0; b < m; ++b) {
    const int32_t i0 = b * kRhesBlock, last = i0 + kRhesBlock;
    double c[kRhesBlock + 1], s[kRhesBlock + 1];
    for (int32_t k = 1; k <= kRhesBlock; ++k) {
      const int32_t i = i0 + k;
      double rad;
      givens(r[pk(i, i)], v[i], rad, c[k], s[k]);
      r[pk(i, i)] = rad;
      for (int32_t j = i + 1; j <= last; ++j) {
        const double rij = r[pk(i, j)];
        r[pk(i, j)] = c[k] * rij + s[k] * v[j];
        v[j] = s[k] * rij - c[k] * v[j];
      }
    }
    // Columns right of the block take its saved rotations in ascending k, since each rotation
    // hands its changed v[j] to the next.
    for (int32_t j = last + 1; j <= e; ++j)
      for (int32_t k = 1; k <= kRhesBlock; ++k) {
        const int32_t i = i0 + k;
        const double rij = r[pk(i, j)];
        r[pk(i, j)] = c[k] * rij + s[k] * v[j];
        v[j] = s[k] * rij - c[k] * v[j];
      }
  }
  for (int32_t i = kRhesBlock * m + 1; i <= e; ++i) {
    double rad, ci, si;
    givens(r[pk(i, i)], v[i], rad, ci, si);
    // Only leftover rows skip a negligible rotation. Inside a block, v[i] = 0 with a positive
    // diagonal still rotates with c = 1 and s = 0, which keeps the row of R but turns v[j] into
    // -v[j]; vv' stays the same.
    if (rad == 0.0 || std::fabs(si) <= tiny) continue;
    r[pk(i, i)] = rad;
    for (int32_t j = i + 1; j <= e; ++j) {
      const double rij = r[pk(i, j)];
      r[pk(i, j)] = ci * rij + si * v[j];
      v[j] = si * rij - ci * v[j];
    }
  }
}

void former_rotate_out(double* r, double* p, int32_t e, double rho) {
  const int32_t m = rhes_blocks(e);
  double u = 1.0 - rho;
  double alpha = std::sqrt(u);
  auto row = [&](int32_t i, int32_t last, double& ci, double& si) {
    const double b = p[i];
    // Cleared before the loop below because p[i..] now serves as the extra row being rotated,
    // which starts with a zero in column i.
    p[i] = 0.0;
    u += b * b;
    const double d = std::sqrt(u);
    ci = alpha / d;
    si = b / d;
    for (int32_t j = i; j <= last; ++j) {
      const double rij = r[pk(i, j)];
      r[pk(i, j)] = si * p[j] - ci * rij;
      p[j] = si * rij + ci * p[j];
    }
    alpha = d;
  };
  for (int32_t i = e; i > kRhesBlock * m; --i) {
    double ci, si;
    row(i, e, ci, si);
  }
  for (int32_t b = m - 1; b >= 0; --b) {
    const int32_t i0 = b * kRhesBlock, last = i0 + kRhesBlock;
    double c[kRhesBlock + 1], s[kRhesBlock + 1];
    for (int32_t k = kRhesBlock; k >= 1; --k) row(i0 + k, last, c[k], s[k]);
    for (int32_t j = last + 1; j <= e; ++j)
      for (int32_t k = kRhesBlock; k >= 1; --k) {
        const int32_t i = i0 + k;
        const double rij = r[pk(i, j)];
        r[pk(i, j)] = s[k] * p[j] - c[k] * rij;
        p[j] = s[k] * rij + c[k] * p[j];
      }
  }
}

// Rotates w[1..c] into a single length, from row c upwards, and returns it; w ends up holding the
// row built by the rotations. For w = (3, 4), row 2 gives t = 4, s = 1, q = 0 and row 1 gives t =
// 5, s = 0.6, q = 0.8.
double former_proj(double* r, double* w, int32_t c, int32_t e, double tiny) {
  double sigma = 0.0, alpha = 0.0, t = 0.0;
  for (int32_t i = c; i >= 1; --i) {
    const double a = w[i];
    w[i] = 0.0;
    sigma += a * a;
    t = std::sqrt(sigma);
    if (t == 0.0) continue;
    const double s = a / t, q = alpha / t;
    // A negligible sine leaves both rows alone, but the element has already entered sigma and
    // alpha still moves on to t.
    if (std::fabs(s) > tiny) {
      for (int32_t j = i; j <= e; ++j) {
        const double wj = w[j], rij = r[pk(i, j)];
        w[j] = q * wj + s * rij;
        r[pk(i, j)] = s * wj - q * rij;
      }
    }
    alpha = t;
  }
  return t;
}

// ---- the comparison

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  // Comparing bytes tells -0.0 from 0.0, which == on the elements would accept.
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Case {
  int32_t order;
  int32_t threads;
};

class PackedKernels : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { rhes_use_width(0); }
  void check(const Case& k);
};

TEST_P(PackedKernels, MatchFormerFormsBitForBit) {
  for (const int32_t lanes : {2, 4}) {
    if (rhes_use_width(lanes) != lanes) continue;  // no AVX2 here
    SCOPED_TRACE(lanes);
    // A fatal assertion returns from check and not from this loop, so a mismatch at one width does
    // not keep the other from being tried.
    check(GetParam());
  }
}

// The stages chain, each working on the factor left by the ones before. Asserting equality after
// each stage ties a mismatch to the kernel just called.
void PackedKernels::check(const Case& k) {
  const int32_t e = k.order;
  Talvex_Model_Info tmi;
  tmi.ThreadS = k.threads;
  // The seed depends on the order alone, so order 500 runs on the same data with one thread and
  // with three.
  std::mt19937_64 gen(977 + e);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> r(static_cast<size_t>(pk(e, e) + 1), 0.0);
  for (int32_t j = 1; j <= e; ++j) {
    for (int32_t i = 1; i < j; ++i) r[pk(i, j)] = 0.2 * u(gen);
    r[pk(j, j)] = 1.5 + u(gen);
  }
  std::vector<double> v(e + 1), g(e + 1), x(e + 1);
  for (int32_t i = 1; i <= e; ++i) {
    v[i] = u(gen);
    g[i] = 0.05 * u(gen);
    x[i] = u(gen);
  }
  // Zeros in v make rows of the update skip their rotation or rotate by a
  // zero sine.
  for (int32_t i = 3; i <= e; i += 7) v[i] = 0.0;

  // Update.
  std::vector<double> r_new(r), v_new(v), r_old(r), v_old(v);
  rhes_rotate_in(tmi, r_new.data(), v_new.data(), e, tmi.TinyTol);
  former_rotate_in(r_old.data(), v_old.data(), e, tmi.TinyTol);
  ASSERT_TRUE(same_bits(r_new, r_old));
  ASSERT_TRUE(same_bits(v_new, v_old));

  // Forward solve with and without the diagonal of R'R.
  for (const bool diag : {false, true}) {
    std::vector<double> g_new(g), g_old(g), d_new(e + 1, 0.0), d_old(e + 1, 0.0);
    rhes_forward(tmi, r_old.data(), g_new.data(), e, diag, "test",
                 [&](int32_t j, double d) { d_new[j] = d; });
    former_forward(r_old.data(), g_old.data(), e, diag, d_old);
    ASSERT_TRUE(same_bits(g_new, g_old)) << "diag " << diag;
    ASSERT_TRUE(same_bits(d_new, d_old)) << "diag " << diag;
  }

  // Downdate by the solution of R'p = g.
  std::vector<double> p(g), unused(e + 1);
  former_forward(r_old.data(), p.data(), e, false, unused);
  double rho = 0.0;
  for (int32_t i = 1; i <= e; ++i) rho += p[i] * p[i];
  // Brings rho to about 0.5 whatever the order: a raw rho of 2 gives the scale 0.5, and 2 * 0.25 =
  // 0.5. It is then summed afresh so that it matches the rounded p.
  const double scale = std::sqrt(0.5 / rho);  // a downdate needs rho < 1
  rho = 0.0;
  for (int32_t i = 1; i <= e; ++i) {
    p[i] *= scale;
    rho += p[i] * p[i];
  }
  ASSERT_LT(rho, 1.0);
  std::vector<double> p_new(p), p_old(p);
  rhes_rotate_out(tmi, r_new.data(), p_new.data(), e, rho);
  former_rotate_out(r_old.data(), p_old.data(), e, rho);
  ASSERT_TRUE(same_bits(r_new, r_old));
  ASSERT_TRUE(same_bits(p_new, p_old));

  // Backward solve.
  std::vector<double> x_new(x), x_old(x);
  // The downdate has made the diagonal negative, so this solve also covers negative pivots.
  rhes_backward(tmi, r_new.data(), x_new.data(), e);
  former_backward(r_old.data(), x_old.data(), e);
  ASSERT_TRUE(same_bits(x_new, x_old));

  // Projection rotations against column c: the last rows with zeros (no
  // radius yet), and rows whose sine is below the tolerance.
  for (const int32_t c : {e, (e + 1) / 2, 1}) {
    std::vector<double> w(e + 1, 0.0);
    for (int32_t i = 1; i <= c; ++i) w[i] = r_old[pk(i, c)];
    // For c = 1 this empties w altogether, so the radius stays 0 and R must come back unchanged.
    // The guard on the next line keeps w[1] for c = 2.
    w[c] = 0.0;
    if (c > 2) w[c - 1] = 0.0;
    for (int32_t i = c - 5; i >= 1; i -= 97) w[i] = 1e-20;
    std::vector<double> rp_new(r_old), rp_old(r_old), w_new(w), w_old(w);
    const double t_new =
        rhes_rotate_proj(rp_new.data(), w_new.data(), c, e, tmi.TinyTol);
    const double t_old =
        former_proj(rp_old.data(), w_old.data(), c, e, tmi.TinyTol);
    ASSERT_TRUE(same_bits(rp_new, rp_old)) << "c " << c;
    ASSERT_TRUE(same_bits(w_new, w_old)) << "c " << c;
    ASSERT_EQ(t_new, t_old) << "c " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PackedKernels,
    ::testing::Values(Case{1, 1}, Case{2, 1}, Case{5, 1}, Case{7, 1},
                      Case{64, 1}, Case{129, 1}, Case{319, 1}, Case{320, 1},
                      Case{321, 1}, Case{387, 1}, Case{500, 1}, Case{500, 3},
                      Case{643, 2}));

}  // namespace
