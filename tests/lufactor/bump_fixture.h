// A small bump stored in the factor files as the triangular pre-pass leaves
// it (file order, aligned column starts, cross pointers, lists filed), with
// a reference copy of its values and the self-checks as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "invutil/invutil.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_state.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex::bumptest {

struct Ele {
  int32_t row, col;
  double value;
};

using Key = std::pair<int32_t, int32_t>;  // (row, column)

// Public, so that tables of cases (lambdas) can reach the bump.
class BumpFixture : public memtest::RootFixture {
 public:
  using memtest::RootFixture::has_line;
  using memtest::RootFixture::lines;
  using memtest::RootFixture::tmi;

  BumpState bs;
  std::map<Key, double> ref;  // values of the active part, copies summed

  Talvex_LUFactor& lu() { return *tmi().LUF; }
  Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  Talvex_Internal_Inversion& w() { return *tmi().IIN; }
  Talvex_Internal_Invers_F& wf() { return *tmi().IIN_F; }
  Talvex_Internal_Model_F& mf() { return *tmi().TIM_F; }
  RView& amat() { return tmi().TIM_F->AUrmat; }

  // Store the n x n bump of `eles` with `extra` free positions above the
  // files (0: the files end exactly at the capacity).
  void build(int32_t n, const std::vector<Ele>& eles, int32_t extra = 64) {
    Talvex_Model_Info& t = tmi();
    t.TESTZM = 1;  // new storage starts zeroed
    t.TIM->NumRow = n;
    t.TIM->Tol_Piv_Rel = 0.01;
    std::vector<int32_t> clen(n + 1, 0), rlen(n + 1, 0);
    for (const Ele& e : eles) {
      clen[e.col] += 1;
      rlen[e.row] += 1;
    }
    const double f = t.RVLUFC;
    std::vector<int32_t> cstr(n + 1), rstr(n + 1);
    int64_t c = 0;
    for (int32_t j = 1; j <= n; ++j) {
      cstr[j] = static_cast<int32_t>(c + 1);
      c = (static_cast<int64_t>(c + clen[j] * f) + 7) / 8 * 8;
    }
    int64_t r = 0;
    for (int32_t i = 1; i <= n; ++i) {
      rstr[i] = static_cast<int32_t>(r + 1);
      r = static_cast<int64_t>(r + rlen[i] * f);
    }
    const int32_t cap = static_cast<int32_t>(std::max(c, r)) + extra;
    for (IntMember m :
         {luf::Cstr, luf::Clen, luf::Rstr, luf::Rlen, iin::Cpnx, iin::Cppr,
          iin::Rpnx, iin::Rppr, iin::Nxtc, iin::Prvc, iin::Nxtr, iin::Prvr,
          iin::Mact, iin::Mlow, iin::Mcex, iin::Mrow, iin::Mrex, iin::Indx,
          iin::Stcc, iin::Stcr, iin::Lisr, iin::Lisc, tim::Cnto, tim::Cotn,
          tim::Rnto, tim::Rotn})
      allocate_int(t, m, n);
    allocate_int(t, tim::HelpI, n + 1);
    allocate_int(t, iin::Stmc, w().MarkBad);
    allocate_int(t, luf::Ir, cap);
    allocate_int(t, luf::Ic, cap);
    allocate_int(t, iin::C2rp, cap);
    allocate_int(t, iin::R2cp, cap);
    allocate_rvec(t, tim::AUrmat, cap);
    allocate_rvec(t, iin::Clmx, n);
    allocate_rvec(t, iin::Clmin, n);
    allocate_log(t, iin::Clok, n);
    allocate_rvec(t, luf::Lmat, 4);
    allocate_int(t, luf::Lrow, 4);
    allocate_int(t, luf::Lpiv, 4);
    allocate_int(t, luf::Lsor, n + 1);
    ASSERT_EQ(t.AllocOK, 1);
    lf().Lsor(1) = 1;
    lu().RowUSpace = cap;
    lu().ColASpace = cap;
    lu().U_elefirst = cap + 1;
    lu().U_triafirst = cap + 1;
    lu().ColFileUsed = static_cast<int32_t>(c);
    lu().RowFileUsed = static_cast<int32_t>(r);
    std::vector<int32_t> cfill(n + 1, 0), rfill(n + 1, 0);
    for (int32_t j = 1; j <= n; ++j) {
      lf().Cstr(j) = cstr[j];
      lf().Clen(j) = clen[j];
      wf().Cpnx(j) = j < n ? j + 1 : 0;
      wf().Cppr(j) = j - 1;
      lf().Rstr(j) = rstr[j];
      lf().Rlen(j) = rlen[j];
      wf().Rpnx(j) = j < n ? j + 1 : 0;
      wf().Rppr(j) = j - 1;
      mf().Cnto(j) = mf().Cotn(j) = mf().Rnto(j) = mf().Rotn(j) = j;
    }
    w().CPfrst = w().Rpfrst = 1;
    w().CPlast = w().Rplast = n;
    for (int32_t j = 1; j <= n; ++j) {
      for (const Ele& e : eles) {
        if (e.col != j) continue;
        const int32_t p = cstr[j] + cfill[j]++;
        const int32_t q = rstr[e.row] + rfill[e.row]++;
        lf().Ir(p) = e.row;
        amat()(p) = e.value;
        lf().Ic(q) = j;
        wf().C2rp(p) = q;
        wf().R2cp(q) = p;
        ref[{e.row, j}] += e.value;
      }
    }
    initial = static_cast<int64_t>(eles.size());
    bump_state_start(t, bs);
    for (int32_t j = 1; j <= n; ++j) col_max(t, bs, j);
    for (int32_t j = 1; j <= n; ++j) store_col_in_c_list(t, bs, j, clen[j]);
    for (int32_t i = 1; i <= n; ++i) store_row_in_c_list(t, bs, i, rlen[i]);
  }

  // Some line written so far starts with `prefix`.
  bool has_prefix(const std::string& prefix) {
    for (const std::string& l : lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Every self-check passes without writing a line.
  void expect_valid(const char* where) {
    forget_lines();
    Talvex_Model_Info& t = tmi();
    test_row_col_structure(t, bs, 1);
    test_position(t, bs);
    Test_Length_Counts(t, bs);
    test_length_lists(t, bs, bs.Piv_Indx);
    if (!bs.Semi_Dense) Test_Mrex_Mcex(t, bs);
    test_clmx(t, bs);
    test_markowitz_lists(t, bs);
    test_markowitz_counts(t, bs);
    ASSERT_TRUE(lines().empty()) << where << ": " << lines().front();
    ASSERT_EQ(t.StopLevel, 0) << where;
    for (int32_t k = 1; k <= t.TIM->NumRow; ++k)
      ASSERT_EQ(wf().Indx(k), 0) << where;
  }

  // The values held by the files (regular and pending copies summed) equal
  // the reference, and RowFill balances the elements stored.
  void expect_values(const char* where) {
    std::map<Key, double> held;
    int64_t count = 0;
    const int32_t n = tmi().TIM->NumRow;
    for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
      const int32_t j = mf().Cnto(k);
      const int32_t s = lf().Cstr(j);
      for (int32_t p = s; p < s + lf().Clen(j) + wf().Mcex(j); ++p) {
        held[{lf().Ir(p), j}] += amat()(p);
        count += 1;
      }
    }
    for (const auto& [key, v] : ref) {
      const auto it = held.find(key);
      const double h = it == held.end() ? 0.0 : it->second;
      // Summed copies may round differently from the reference sum.
      ASSERT_NEAR(h, v, 1e-12 * (1.0 + std::fabs(v)))
          << where << " at (" << key.first << "," << key.second << ")";
    }
    for (const auto& [key, v] : held)
      ASSERT_TRUE(ref.count(key) != 0) << where << " extra element";
    ASSERT_EQ(w().RowFill, count + pivoted - initial) << where;
  }

  // A new root record and bump state for the next case of a table.
  void fresh_root() {
    TearDown();
    lines_.all.clear();
    ref.clear();
    pivoted = 0;
    bs = BumpState{};
    SetUp();
  }

  int64_t initial = 0;  // elements of the bump at the start
  int64_t pivoted = 0;  // elements taken out by pivots
};

}  // namespace talvex::bumptest

namespace talvex::bumptest {

// A 6 x 6 bump: every row and column holds two or three elements.
inline std::vector<Ele> small_bump() {
  return {{1, 1, 4.0}, {2, 1, 1.0}, {2, 2, 5.0}, {3, 2, -2.0}, {4, 2, 2.0},
          {3, 3, 6.0}, {1, 3, 1.5}, {4, 4, 3.0}, {5, 4, -1.0}, {5, 5, 2.0},
          {6, 5, 1.0}, {6, 6, 7.0}, {1, 6, 0.5}, {4, 6, -3.0}};
}

}  // namespace talvex::bumptest
