// A root record holding a basis laid out as the triangular pre-pass leaves
// a bump (every column in the bump), the matrices the bump tests factorize,
// and the check that the factors reproduce the basis.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lufactor/bump_steps.h"
#include "lufactor/lufactor.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace factortest {

// A square sparse matrix by columns: (row, value) pairs, rows 1-based.
struct Sparse {
  int32_t n = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;  // cols[k-1]

  explicit Sparse(int32_t order) : n(order), cols(order) {}
  void add(int32_t row, int32_t col, double v) {
    cols[col - 1].push_back({row, v});
  }
  int64_t nnz() const {
    int64_t s = 0;
    for (const auto& c : cols) s += static_cast<int64_t>(c.size());
    return s;
  }
};

// The pseudo-random sequence of the tests (reproducible, no library state).
class Rand {
 public:
  explicit Rand(uint32_t seed) : x_(seed) {}
  uint32_t next() {
    x_ = x_ * 1664525u + 1013904223u;
    return x_ >> 8;
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % n); }
  double value() { return 0.5 + (next() % 1000) / 1000.0; }  // 0.5..1.5
  double signed_value() { return (next() & 1) ? value() : -value(); }

 private:
  uint32_t x_;
};

// Random pattern: a strong diagonal and `per_col` random entries a column.
inline Sparse random_sparse(int32_t n, int32_t per_col, uint32_t seed) {
  Sparse a(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k) {
    std::vector<int32_t> rows = {k};
    for (int32_t t = 0; t < per_col; ++t) {
      const int32_t i = 1 + r.below(n);
      if (std::find(rows.begin(), rows.end(), i) == rows.end())
        rows.push_back(i);
    }
    for (int32_t i : rows)
      a.add(i, k, i == k ? 4.0 + r.value() : r.signed_value());
  }
  return a;
}

// Band of half-width w with random values and a dominant diagonal.
inline Sparse banded(int32_t n, int32_t w, uint32_t seed) {
  Sparse a(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t i = std::max(1, k - w); i <= std::min(n, k + w); ++i) {
      a.add(i, k, i == k ? 2.0 * w + 1.0 + r.value() : r.signed_value());
    }
  }
  return a;
}

// Arrow: a dense last row and column and a diagonal.
inline Sparse arrow(int32_t n, uint32_t seed) {
  Sparse a(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k) {
    if (k < n) {
      a.add(k, k, 3.0 + r.value());
      a.add(n, k, r.signed_value());
    } else {
      for (int32_t i = 1; i < n; ++i) a.add(i, n, r.signed_value());
      a.add(n, n, 4.0 * n);
    }
  }
  return a;
}

// The five-point Laplacian of an m x m grid (order m^2).
inline Sparse laplacian(int32_t m) {
  Sparse a(m * m);
  auto id = [m](int32_t x, int32_t y) { return (y - 1) * m + x; };
  for (int32_t y = 1; y <= m; ++y) {
    for (int32_t x = 1; x <= m; ++x) {
      const int32_t k = id(x, y);
      a.add(k, k, 4.0);
      if (x > 1) a.add(id(x - 1, y), k, -1.0);
      if (x < m) a.add(id(x + 1, y), k, -1.0);
      if (y > 1) a.add(id(x, y - 1), k, -1.0);
      if (y < m) a.add(id(x, y + 1), k, -1.0);
    }
  }
  return a;
}

// The transposed matrix.
inline Sparse transposed(const Sparse& a) {
  Sparse t(a.n);
  for (int32_t k = 1; k <= a.n; ++k) {
    for (const auto& [r, v] : a.cols[k - 1]) t.add(k, r, v);
  }
  return t;
}

// The smallest prime not below n.
inline int32_t prime_from(int32_t n) {
  int32_t p = std::max(n, 2);
  for (;; ++p) {
    bool prime = p >= 2;
    for (int32_t d = 2; static_cast<int64_t>(d) * d <= p; ++d) {
      if (p % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return p;
  }
}

// The factors of one run (pivot order, U rows in pivot order, L file), for
// comparing runs.
struct Factors {
  std::vector<int32_t> order;
  std::vector<double> values;
  std::vector<int32_t> index;
  bool operator==(const Factors&) const = default;
};

inline Factors snapshot(talvex::Talvex_Model_Info& t) {
  Factors s;
  const int32_t n = t.TIM->NumRow;
  for (int32_t p = 1; p <= n; ++p) {
    s.order.push_back(t.TIM_F->Rnto(p));
    s.order.push_back(t.TIM_F->Cnto(p));
    const int32_t r = t.TIM_F->Rnto(p);
    for (int32_t q = t.LUF_F->Rstr(r); q < t.LUF_F->Rstr(r) + t.LUF_F->Rlen(r);
         ++q) {
      s.index.push_back(t.LUF_F->Ic(q));
      s.values.push_back(t.TIM_F->AUrmat(q));
    }
  }
  for (int32_t p = 1; p <= t.LUF->LFileUsed; ++p) {
    s.index.push_back(t.LUF_F->Lrow(p));
    s.index.push_back(t.LUF_F->Lpiv(p));
    s.values.push_back(t.LUF_F->Lmat(p));
  }
  return s;
}

class BumpFixture : public memtest::RootFixture {
 protected:
  talvex::Talvex_LUFactor& lu() { return *tmi().LUF; }
  talvex::Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  talvex::Talvex_Internal_Inversion& iv() { return *tmi().IIN; }
  talvex::Talvex_Internal_Invers_F& ivf() { return *tmi().IIN_F; }
  talvex::Talvex_Internal_Model& im() { return *tmi().TIM; }
  talvex::Talvex_Internal_Model_F& imf() { return *tmi().TIM_F; }

  // Lay out matrix a as a bump: files, chains, pivot order, basis list,
  // work lists. `room` scales the file sizes (1.0: the sizes the
  // factorization entry chooses).
  void load(const Sparse& a, double room = 1.0);
  // A new root record for the next case, with no lines recorded.
  void fresh() {
    TearDown();
    lines_.all.clear();
    SetUp();
  }
  // Factorize the loaded bump.
  void factorize() { talvex::factor_bump(tmi()); }
  // Largest deviation of L^-1 B from U over the whole matrix (n <= 400) or
  // over random vectors (B x against L U x); singular columns use their
  // slacks.
  double factor_error();
  // The pivot order is a pair of inverse permutations and every U row
  // starts with its pivot and lies on or right of the diagonal.
  void expect_valid_order();
  // Elements left in the active submatrix by the bump's element balance.
  int64_t elements_left() {
    return static_cast<int64_t>(iv().Bump_Nz) + iv().RowFill -
           (static_cast<int64_t>(lu().U_triafirst) - lu().U_elefirst) -
           (static_cast<int64_t>(lu().LFileUsed) - lu().LFileIni);
  }
  // The lines written with `prefix` at their start (after blanks).
  std::vector<std::string> lines_with(const std::string& prefix);
  // The integer after `label` in the first line that holds it; -1 if none.
  int64_t number_after(const std::string& label);

  Sparse basis_{0};

 private:
  void column_of(int32_t k, std::vector<double>& x) const;
};

inline void BumpFixture::load(const Sparse& a, double room) {
  using namespace talvex;
  Talvex_Model_Info& t = tmi();
  basis_ = a;
  const int32_t n = a.n;
  const int64_t nnz = a.nnz();
  const double f = t.RVLUFC;
  im().NumRow = n;
  im().NumCol = n;
  im().TotCol = 2 * n;
  identity_orders(n, n);
  im().Tol_Piv_Rel = t.RTPIVR;
  im().MaxJacLastScaling = 1.0;
  im().Min_Pivot = 1.0;
  // File sizes as the factorization entry chooses them.
  // The initial layout needs about f nnz + 8 n positions in each file.
  const double layout = f * nnz + 8.0 * n + 16.0;
  const int64_t s_row = static_cast<int64_t>(std::max(
      room * std::max<double>(std::max(2.0 * f, 2.5) * nnz + 8.0 * n, 2.0 * n),
      layout));
  const int64_t s_col = static_cast<int64_t>(std::max(
      room * std::max<double>(1.5 * f * (n + nnz) + 8.0 * n, 2.0 * n), layout));
  const int64_t s_l = std::max<int64_t>(static_cast<int64_t>(room * nnz), n);
  const auto srow = static_cast<int32_t>(s_row);
  const auto scol = static_cast<int32_t>(s_col);
  allocate_rvec(t, tim::AUrmat, srow);
  allocate_int(t, luf::Ic, srow);
  allocate_int(t, luf::Ir, scol);
  allocate_int(t, iin::C2rp, scol);
  allocate_int(t, iin::R2cp, scol);
  allocate_rvec(t, luf::Lmat, static_cast<int32_t>(s_l));
  allocate_int(t, luf::Lrow, static_cast<int32_t>(s_l));
  allocate_int(t, luf::Lpiv, static_cast<int32_t>(s_l));
  allocate_int(t, luf::Lsor, n + 1);
  allocate_rvec(t, luf::Ucmat, scol);
  for (IntMember m :
       {luf::Cstr, luf::Clen, luf::Rstr, luf::Rlen, iin::Cpnx, iin::Cppr,
        iin::Rpnx, iin::Rppr, iin::Nxtc, iin::Prvc, iin::Nxtr, iin::Prvr,
        iin::Mact, iin::Mlow, iin::Mcex, iin::Mrow, iin::Mrex, iin::Indc,
        iin::Indx, iin::Stcc, iin::Stcr, tim::Cnto, tim::Cotn, tim::Rnto,
        tim::Rotn, tim::Cbto, tim::HelpZ}) {
    allocate_int(t, m, n);
  }
  // A user model of the basis's shape.
  t.TUM->NumVar = n;
  t.TUM->NumCon = n;
  allocate_log(t, iin::Clok, n);
  allocate_int(t, tim::Basc, 2 * n);
  allocate_rvec(t, iin::Clmx, n);
  allocate_rvec(t, iin::Clmin, n);
  allocate_rvec(t, iin::Mmat, n);
  // HelpI is lent to Indr for the length of the bump.
  allocate_int(t, tim::HelpI, n);
  reuse_int(t, tim::HelpI, iin::Indr);
  iv().MarkBad = prime_from(std::max(2 * n, 101));
  iv().MarkLarge = iv().MarkBad - 1;
  iv().MarkMax = iv().MarkBad - 2;
  allocate_int(t, iin::Stmc, iv().MarkBad);
  iv().Max_Mmat = std::max<int32_t>(
      16, std::min<int64_t>(n, 10 * nnz / std::max(1, n) + 1));
  iv().Len_Lists = iv().Max_Mmat;
  for (IntMember m : {iin::Lisr, iin::Rlol, iin::Lisc, iin::Clol}) {
    allocate_int(t, m, iv().Max_Mmat);
  }
  allocate_log(t, iin::Lngr, iv().Max_Mmat);
  allocate_log(t, iin::Lngc, iv().Max_Mmat);
  allocate_ivec(t, iin::Rlin, iv().Max_Mmat, t.ThreadS);
  allocate_ivec(t, iin::Clin, iv().Max_Mmat, t.ThreadS);
  ASSERT_TRUE(thread_arrays_allocate(t, std::max(t.ThreadS, 8)));
  // Column file: aligned starts with room RVLUFC times the length.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> rows(n);  // (col, pos)
  int32_t start = 1;
  for (int32_t k = 1; k <= n; ++k) {
    const auto& col = a.cols[k - 1];
    lf().Cstr(k) = start;
    lf().Clen(k) = static_cast<int32_t>(col.size());
    for (size_t e = 0; e < col.size(); ++e) {
      const int32_t p = start + static_cast<int32_t>(e);
      lf().Ir(p) = col[e].first;
      imf().AUrmat(p) = col[e].second;
      rows[col[e].first - 1].push_back({k, p});
    }
    const auto end = static_cast<int32_t>(start - 1 + col.size() * f);
    start = 8 * ((end + 7) / 8) + 1;
    ivf().Cpnx(k) = k < n ? k + 1 : 0;
    ivf().Cppr(k) = k - 1;
  }
  lu().ColFileUsed = start - 1;
  int32_t rpos = 1;
  for (int32_t i = 1; i <= n; ++i) {
    const auto& row = rows[i - 1];
    lf().Rstr(i) = rpos;
    lf().Rlen(i) = static_cast<int32_t>(row.size());
    for (size_t e = 0; e < row.size(); ++e) {
      const int32_t q = rpos + static_cast<int32_t>(e);
      lf().Ic(q) = row[e].first;
      ivf().R2cp(q) = row[e].second;
      ivf().C2rp(row[e].second) = q;
    }
    rpos = static_cast<int32_t>(rpos - 1 + row.size() * f) + 1;
    ivf().Rpnx(i) = i < n ? i + 1 : 0;
    ivf().Rppr(i) = i - 1;
  }
  lu().RowFileUsed = rpos - 1;
  iv().CPfrst = n >= 1 ? 1 : 0;
  iv().CPlast = n;
  iv().Rpfrst = n >= 1 ? 1 : 0;
  iv().Rplast = n;
  lu().RowUSpace = std::min(lf().Ic.size(), imf().AUrmat.size());
  lu().ColASpace =
      std::min({lf().Ir.size(), ivf().C2rp.size(), ivf().R2cp.size()});
  lu().ColUSpace = std::min(lf().Ir.size(), lf().Ucmat.size());
  lu().U_elefirst = lu().RowUSpace + 1;
  lu().U_triafirst = lu().U_elefirst;
  lu().LFileUsed = 0;
  lu().LFileIni = 0;
  lu().L_Cols = 0;
  lf().Lsor(1) = 1;
  lu().NumTria = 0;
  iv().Bump_Nz = static_cast<int32_t>(nnz);
  for (int32_t k = 1; k <= n; ++k) {
    imf().Cnto(k) = k;
    imf().Cotn(k) = k;
    imf().Rnto(k) = k;
    imf().Rotn(k) = k;
    imf().Cbto(k) = k;
    imf().Basc(k) = 2;
    imf().Basc(n + k) = 0;  // slacks start nonbasic
  }
}

inline void BumpFixture::column_of(int32_t k, std::vector<double>& x) const {
  std::fill(x.begin(), x.end(), 0.0);
  const int32_t c = tmi_->TIM_F->Cbto(k);
  if (c > basis_.n) {
    x[c - basis_.n - 1] = 1.0;  // a slack
    return;
  }
  for (const auto& [r, v] : basis_.cols[c - 1]) x[r - 1] += v;
}

inline double BumpFixture::factor_error() {
  const int32_t n = basis_.n;
  const talvex::Talvex_LUFactor_F& l = lf();
  const talvex::Talvex_Internal_Model_F& m = imf();
  // Entries of U rows in columns that gave way to a slack, at earlier
  // positions, belong to the replaced column and are left out.
  auto skip = [&](int32_t r, int32_t col) {
    return m.Cbto(col) > n && m.Rotn(r) < m.Cotn(col);
  };
  auto apply_l = [&](std::vector<double>& y) {
    for (int32_t p = 1; p <= lu().LFileUsed; ++p) {
      y[l.Lrow(p) - 1] -= l.Lmat(p) * y[l.Lpiv(p) - 1];
    }
  };
  double err = 0.0;
  std::vector<double> x(n);
  if (n <= 400) {
    // Column by column: L^-1 B(:,k) against column k of U.
    std::vector<std::vector<double>> u(n, std::vector<double>(n, 0.0));
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t q = l.Rstr(r); q < l.Rstr(r) + l.Rlen(r); ++q) {
        if (!skip(r, l.Ic(q))) u[l.Ic(q) - 1][r - 1] += m.AUrmat(q);
      }
    }
    for (int32_t k = 1; k <= n; ++k) {
      column_of(k, x);
      apply_l(x);
      for (int32_t r = 1; r <= n; ++r) {
        err = std::max(err, std::fabs(x[r - 1] - u[k - 1][r - 1]));
      }
    }
    return err;
  }
  Rand rnd(77);
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<double> v(n);
    for (double& e : v) e = rnd.signed_value();
    std::vector<double> y(n, 0.0);
    for (int32_t k = 1; k <= n; ++k) {
      column_of(k, x);
      for (int32_t r = 0; r < n; ++r) y[r] += x[r] * v[k - 1];
    }
    apply_l(y);
    for (int32_t r = 1; r <= n; ++r) {
      double s = 0.0;
      for (int32_t q = l.Rstr(r); q < l.Rstr(r) + l.Rlen(r); ++q) {
        if (!skip(r, l.Ic(q))) s += m.AUrmat(q) * v[l.Ic(q) - 1];
      }
      err = std::max(err, std::fabs(y[r - 1] - s));
    }
  }
  return err;
}

inline void BumpFixture::expect_valid_order() {
  const int32_t n = basis_.n;
  const talvex::Talvex_Internal_Model_F& m = imf();
  for (int32_t p = 1; p <= n; ++p) {
    ASSERT_EQ(m.Rotn(m.Rnto(p)), p);
    ASSERT_EQ(m.Cotn(m.Cnto(p)), p);
  }
  for (int32_t r = 1; r <= n; ++r) {
    const int32_t s = lf().Rstr(r);
    ASSERT_GE(s, lu().U_elefirst) << "row " << r << " is not a U row";
    ASSERT_EQ(lf().Ic(s), m.Cnto(m.Rotn(r))) << "row " << r;
    for (int32_t q = s; q < s + lf().Rlen(r); ++q) {
      ASSERT_GE(m.Cotn(lf().Ic(q)), m.Rotn(r)) << "row " << r;
    }
  }
  ASSERT_EQ(lf().Lsor(lu().L_Cols + 1), lu().LFileUsed + 1);
}

inline std::vector<std::string> BumpFixture::lines_with(
    const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines()) {
    const size_t b = l.find_first_not_of(' ');
    if (b != std::string::npos && l.compare(b, prefix.size(), prefix) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

inline int64_t BumpFixture::number_after(const std::string& label) {
  for (const std::string& l : lines()) {
    const size_t at = l.find(label);
    if (at == std::string::npos) continue;
    return std::stoll(l.substr(at + label.size()));
  }
  return -1;
}

}  // namespace factortest
