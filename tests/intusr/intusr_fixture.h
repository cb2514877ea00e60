// A root record holding a small user model with its row-wise cross
// reference and a hand-filled presolve record: orders cut into the five
// sections, derived bounds equal to the user bounds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "../utilities/mem_fixture.h"
#include "matrix/matrix.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace intusrtest {

// Element types used by the tests.
inline constexpr int32_t kLinear = 0, kNonLin = 1, kImpFre = 2, kNimpFr = 9;

struct Elem {
  int32_t row;
  int32_t type;
  double value;
};

// A user model: per column its elements (rows ascending), bounds, point
// and basis statuses over NumVar + NumCon entries, residuals per row.
struct UserModel {
  int32_t n = 0, m = 0;
  std::vector<std::vector<Elem>> cols;
  std::vector<double> xmin, xmax, xusr;
  std::vector<int32_t> basc;
  std::vector<double> gres;
  std::vector<int32_t> init_cols;  // host initial values (user columns)
  std::vector<double> init_vals;

  UserModel(int32_t nv, int32_t nc)
      : n(nv),
        m(nc),
        cols(nv),
        xmin(nv + nc, -1e15),
        xmax(nv + nc, 1e15),
        xusr(nv + nc, 0.0),
        basc(nv + nc, 0),
        gres(nc, 0.0) {}
  int32_t nz() const {
    int32_t k = 0;
    for (const auto& c : cols) k += static_cast<int32_t>(c.size());
    return k;
  }
};

// Section sizes of one order: pre-triangular, linear-feasibility, no
// penalties, full (lin <= np <= full), definitional, post-triangular.
struct Sections {
  int32_t pre = 0, lin = 0, np = 0, full = 0, def = 0, post = 0;
  int32_t total() const { return pre + full + def + post; }
};

// A random model: every column gets 1..max_len distinct rows, types
// drawn from Linear, NonLin, ImpFre, NimpFr, a few tiny linear values and
// a few zero nonlinear ones.
inline UserModel random_model(int32_t n, int32_t m, int32_t max_len,
                              uint32_t seed) {
  std::mt19937 gen(seed);
  UserModel u(n, m);
  std::vector<int32_t> rows(m);
  std::iota(rows.begin(), rows.end(), 1);
  for (int32_t c = 0; c < n; ++c) {
    const int32_t len = 1 + static_cast<int32_t>(gen() % max_len);
    std::vector<int32_t> pick;
    for (int32_t k = 0; k < len; ++k) pick.push_back(1 + gen() % m);
    std::sort(pick.begin(), pick.end());
    pick.erase(std::unique(pick.begin(), pick.end()), pick.end());
    for (int32_t r : pick) {
      const int32_t types[4] = {kLinear, kNonLin, kImpFre, kNimpFr};
      const int32_t t = types[gen() % 4];
      double v = 1.0 + static_cast<double>(gen() % 1000) / 100.0;
      if (gen() % 10 == 0) v = (t == kNonLin) ? 0.0 : 1e-25;
      u.cols[c].push_back({r, t, v});
    }
  }
  return u;
}

// A permutation of 1..n from a seed (position -> item).
inline std::vector<int32_t> shuffled(int32_t n, uint32_t seed) {
  std::vector<int32_t> p(n);
  std::iota(p.begin(), p.end(), 1);
  std::mt19937 gen(seed);
  std::shuffle(p.begin(), p.end(), gen);
  return p;
}

class IntusrFixture : public memtest::RootFixture {
 protected:
  // Store the model in the user records and build its cross reference.
  void load(const UserModel& u) {
    talvex::Talvex_Model_Info& t = tmi();
    talvex::Talvex_User_Model& tum = *t.TUM;
    talvex::Talvex_User_Model_F& f = *t.TUM_F;
    const int32_t n = u.n, m = u.m, nz = u.nz();
    tum.NumVar = n;
    tum.NumCon = m;
    tum.NumNz = nz;
    tum.NumVarCon = n + m;
    talvex::allocate_rvec(t, talvex::tum::Xmin, n + m);
    talvex::allocate_rvec(t, talvex::tum::Xmax, n + m);
    talvex::allocate_rvec(t, talvex::tum::Xusr, n + m);
    talvex::allocate_rvec(t, talvex::tum::Gres, std::max(m, 1));
    talvex::allocate_int(t, talvex::tum::Basc, n + m);
    talvex::allocate_int(t, talvex::tum::Stcl, n + 1);
    talvex::allocate_int(t, talvex::tum::Rnum, nz);
    talvex::allocate_int(t, talvex::tum::Cnum, nz);
    talvex::allocate_int(t, talvex::tum::Jact, nz);
    talvex::allocate_rvec(t, talvex::tum::Jace, nz);
    talvex::allocate_int(t, talvex::tum::Stlr, m * t.ThreadC + 1);
    talvex::allocate_int(t, talvex::tum::Lnlr, m);
    talvex::allocate_int(t, talvex::tum::HelpI,
                         std::max(n + m, m * t.ThreadC + 1));
    const int32_t ni = static_cast<int32_t>(u.init_cols.size());
    tum.NumInitCols = ni;
    talvex::allocate_int(t, talvex::tum::InitCols, ni);
    talvex::allocate_rvec(t, talvex::tum::InitVals, ni);
    for (int32_t k = 1; k <= ni; ++k) {
      f.InitCols(k) = u.init_cols[k - 1];
      f.InitVals(k) = u.init_vals[k - 1];
    }
    for (int32_t k = 1; k <= n + m; ++k) {
      f.Xmin(k) = u.xmin[k - 1];
      f.Xmax(k) = u.xmax[k - 1];
      f.Xusr(k) = u.xusr[k - 1];
      f.Basc(k) = u.basc[k - 1];
    }
    for (int32_t r = 1; r <= m; ++r) f.Gres(r) = u.gres[r - 1];
    int32_t p = 1;
    for (int32_t c = 1; c <= n; ++c) {
      f.Stcl(c) = p;
      for (const Elem& e : u.cols[c - 1]) {
        f.Rnum(p) = e.row;
        f.Cnum(p) = c;
        f.Jact(p) = e.type;
        f.Jace(p) = e.value;
        ++p;
      }
    }
    f.Stcl(n + 1) = p;
    talvex::tum_transpose(t);
    ASSERT_EQ(t.StopLevel, 0);
  }

  // Fill the presolve record: orders (position -> user row / column) and
  // their sections; derived bounds are the user bounds, none strong.
  void set_orders(const std::vector<int32_t>& rows, const Sections& rs,
                  const std::vector<int32_t>& cols, const Sections& cs) {
    talvex::Talvex_Model_Info& t = tmi();
    talvex::Talvex_Preproc_Info& tpi = *t.TPI;
    talvex::Talvex_Preproc_Info_F& f = *t.TPI_F;
    const int32_t m = static_cast<int32_t>(rows.size());
    const int32_t n = static_cast<int32_t>(cols.size());
    ASSERT_EQ(rs.total(), m);
    ASSERT_EQ(cs.total(), n);
    talvex::allocate_int(t, talvex::tpi::Order2Row, m);
    talvex::allocate_int(t, talvex::tpi::Row2Order, m);
    talvex::allocate_int(t, talvex::tpi::Order2Col, n);
    talvex::allocate_int(t, talvex::tpi::Col2Order, n);
    for (int32_t p = 1; p <= m; ++p) {
      f.Order2Row(p) = rows[p - 1];
      f.Row2Order(rows[p - 1]) = p;
    }
    for (int32_t p = 1; p <= n; ++p) {
      f.Order2Col(p) = cols[p - 1];
      f.Col2Order(cols[p - 1]) = p;
    }
    tpi.NumPreRow = rs.pre;
    tpi.NumLinRow = rs.lin;
    tpi.NumNPRow = rs.np;
    tpi.NumFulRow = rs.full;
    tpi.NumPenRow = rs.full - rs.np;
    tpi.NumPostRow = rs.post;
    tpi.LastFulRow = rs.pre + rs.full;
    tpi.LastDefRow = tpi.LastFulRow + rs.def;
    tpi.NumPreCol = cs.pre;
    tpi.NumLinCol = cs.lin;
    tpi.NumNpCol = cs.np;
    tpi.NumFulCol = cs.full;
    tpi.NumPenCol = cs.full - cs.np;
    tpi.NumPostCol = cs.post;
    tpi.LastFulCol = cs.pre + cs.full;
    tpi.LastDefCol = tpi.LastFulCol + cs.def;
    ASSERT_EQ(rs.def, cs.def);
    tpi.NumDef = rs.def;
    tpi.UpdateByCol = 1;
    talvex::Talvex_User_Model_F& u = *t.TUM_F;
    talvex::allocate_rvec(t, talvex::tpi::DMin, n);
    talvex::allocate_rvec(t, talvex::tpi::DMax, n);
    talvex::allocate_int(t, talvex::tpi::DMinFrom, n);
    talvex::allocate_int(t, talvex::tpi::DMaxFrom, n);
    talvex::allocate_log(t, talvex::tpi::StrMin, n);
    talvex::allocate_log(t, talvex::tpi::StrMax, n);
    for (int32_t c = 1; c <= n; ++c) {
      f.DMin(c) = u.Xmin(c);
      f.DMax(c) = u.Xmax(c);
    }
  }

  // Identity orders with every row and column in the full model, none
  // pre-triangular, definitional or post-triangular.
  void identity_orders(int32_t lin_rows, int32_t lin_cols) {
    const int32_t m = tmi().TUM->NumCon, n = tmi().TUM->NumVar;
    std::vector<int32_t> rows(m), cols(n);
    std::iota(rows.begin(), rows.end(), 1);
    std::iota(cols.begin(), cols.end(), 1);
    set_orders(rows, {0, lin_rows, m, m, 0, 0}, cols,
               {0, lin_cols, n, n, 0, 0});
  }

  talvex::Talvex_User_Model_F& tum_f() { return *tmi().TUM_F; }
  talvex::Talvex_Preproc_Info& tpi() { return *tmi().TPI; }
  talvex::Talvex_Preproc_Info_F& tpi_f() { return *tmi().TPI_F; }
  talvex::Talvex_Internal_Model& tim() { return *tmi().TIM; }
  talvex::Talvex_Internal_Model_F& tim_f() { return *tmi().TIM_F; }
};

}  // namespace intusrtest
