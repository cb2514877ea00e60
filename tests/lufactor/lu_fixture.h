// An internal model with a given basis in a fresh root record, for the tests
// of the factorization and the basis bookkeeping: the Jacobian of the
// structural columns, the basic columns, and the work vectors and factor
// arrays that the setup of a model sizes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../utilities/mem_fixture.h"
#include "lufactor/lufactor.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace lutest {

using talvex::IView;
using talvex::RView;

struct Element {
  int32_t row;
  double value;
};

// m rows, the structural columns by their elements, and the basic ones;
// basic_slacks lists the rows whose slack is basic.
struct BasisModel {
  int32_t m = 0;
  std::vector<std::vector<Element>> columns;
  std::vector<int32_t> basic_columns;
  std::vector<int32_t> basic_slacks;
};

// ErrMsg callback (C convention): one line "ErrMsg row col position text".
inline int record_errmsg(int row, int col, int position, const char* text,
                         void* usrmem) {
  auto* rec = static_cast<memtest::Lines*>(usrmem);
  std::string t(text);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  char head[64];
  std::snprintf(head, sizeof head, "ErrMsg %d %d %d ", row, col, position);
  rec->all.push_back(head + t);
  return 0;
}

// A free-format line as the library writes it.
inline std::string line(std::initializer_list<talvex::FmtArg> items) {
  return std::string(talvex::free_fmt(items).view());
}

class LuFixture : public memtest::RootFixture {
 protected:
  // Build the internal model of `b` with `threads` solver threads.
  // help_parts: parts of NumRow entries in HelpI (0: one per thread).
  void build(const BasisModel& b, int32_t threads = 1, int32_t help_parts = 0) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    t.Callbacks[kErrMsg] = reinterpret_cast<HostRoutine>(&record_errmsg);
    t.ThreadS = threads;
    t.LFNUPD = 10;
    ASSERT_TRUE(thread_arrays_allocate(t, std::max(threads, 1)));
    Talvex_Internal_Model& tim = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    Talvex_LUFactor& luf = *t.LUF;
    Talvex_LUFactor_F& lf = *t.LUF_F;
    Talvex_Internal_Invers_F& g = *t.IIN_F;
    const int32_t m = b.m, n = static_cast<int32_t>(b.columns.size());
    tim.NumRow = m;
    tim.NumCol = n;
    tim.TotCol = n + m;
    t.TUM->NumVar = n;
    t.TUM->NumCon = m;
    // Identity orders: internal rows and columns are the host's.
    identity_orders(m, n);
    int32_t nz = 0;
    for (const auto& c : b.columns) nz += static_cast<int32_t>(c.size());
    tim.NumNz = nz;
    const int32_t rows = std::max(m, 1);
    allocate_int(t, tim::Stcl, n + 1);
    allocate_int(t, tim::Rnum, std::max(nz, 1));
    allocate_rvec(t, tim::Jace, std::max(nz, 1));
    int32_t k = 1;
    for (int32_t j = 1; j <= n; ++j) {
      f.Stcl(j) = k;
      for (const Element& e : b.columns[j - 1]) {
        f.Rnum(k) = e.row;
        f.Jace(k) = e.value;
        ++k;
      }
    }
    f.Stcl(n + 1) = k;
    allocate_int(t, tim::Basc, n + m);
    clear_int(t, f.Basc);
    for (int32_t j : b.basic_columns) f.Basc(j) = 2;
    for (int32_t i : b.basic_slacks) f.Basc(n + i) = 2;
    allocate_int(t, tim::Cbto, rows);
    allocate_int(t, tim::Rwcl, rows);
    allocate_int(t, tim::Rnto, rows);
    allocate_int(t, tim::Rotn, rows);
    allocate_int(t, tim::Cnto, rows);
    allocate_int(t, tim::Cotn, rows);
    allocate_int(t, tim::HelpZ, rows);
    allocate_int(t, tim::HelpI, (help_parts > 0 ? help_parts : std::max(threads, 1)) * rows +
                     1);
    allocate_rvec(t, tim::WorkZ, rows);
    allocate_rvec(t, tim::Work1, rows);
    allocate_rvec(t, tim::XSol, n + m);
    allocate_rvec(t, tim::Xmin, n + m);
    allocate_rvec(t, tim::Xmax, n + m);
    allocate_rvec(t, tim::ColAcc, n + m);
    allocate_rvec(t, tim::Gres, rows);
    for (int32_t j = 1; j <= n + m; ++j) {
      f.Xmin(j) = -10.0;
      f.Xmax(j) = 10.0;
    }
    allocate_int(t, luf::Rstr, rows);
    allocate_int(t, luf::Rlen, rows);
    allocate_int(t, luf::Cstr, rows);
    allocate_int(t, luf::Clen, rows);
    allocate_int(t, luf::Lsor, rows + 1);
    allocate_int(t, iin::Cpnx, rows);
    allocate_int(t, iin::Cppr, rows);
    allocate_int(t, iin::Rpnx, rows);
    allocate_int(t, iin::Rppr, rows);
    allocate_int(t, iin::Mcex, rows);
    allocate_int(t, iin::Mrex, rows);
    // The lists and marks of the bump factorization.
    allocate_int(t, iin::Nxtc, rows);
    allocate_int(t, iin::Prvc, rows);
    allocate_int(t, iin::Nxtr, rows);
    allocate_int(t, iin::Prvr, rows);
    allocate_int(t, iin::Mact, rows);
    allocate_int(t, iin::Mlow, rows);
    allocate_int(t, iin::Mrow, rows);
    allocate_int(t, iin::Indc, rows);
    allocate_int(t, iin::Indx, rows);
    allocate_int(t, iin::Stcc, rows);
    allocate_int(t, iin::Stcr, rows);
    allocate_rvec(t, iin::Clmx, rows);
    allocate_log(t, iin::Clok, rows);
    // The files start small; the factorization grows them.
    allocate_rvec(t, tim::AUrmat, 8);
    allocate_int(t, luf::Ic, 8);
    allocate_int(t, luf::Ir, 8);
    allocate_rvec(t, luf::Ucmat, 8);
    allocate_int(t, iin::C2rp, 8);
    allocate_int(t, iin::R2cp, 8);
    allocate_rvec(t, luf::Lmat, 8);
    allocate_int(t, luf::Lrow, 8);
    allocate_int(t, luf::Lpiv, 8);
    luf.RowUSpace = luf.ColASpace = luf.ColUSpace = 8;
    // Work vectors are zero between uses; the rest starts zero too.
    for (IView* v : {&f.Cbto, &f.Rwcl, &f.Rnto, &f.Rotn, &f.Cnto, &f.Cotn,
                     &f.HelpZ, &f.HelpI, &lf.Rstr, &lf.Rlen, &lf.Cstr,
                     &lf.Clen, &lf.Lsor, &g.Cpnx, &g.Cppr, &g.Rpnx, &g.Rppr,
                     &g.Mcex, &g.Mrex})
      clear_int(t, *v);
    for (Rvec* v : {&tim.WorkZ, &tim.Work1, &tim.XSol, &tim.ColAcc, &tim.Gres})
      clear_rvec(t, *v);
    luf.U_elefirst = 9;
    tim.Tol_Piv_Rel = t.RTPIVR;
    tim.MaxJacLastScaling = 1.0;
    tim.DegLevel = 1;
    model = b;
  }

  // The column copy of U from its row copy, pivots first.
  void build_column_copy() {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t m = t.TIM->NumRow;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    std::vector<std::vector<std::pair<int32_t, double>>> cols(m + 1);
    for (int32_t r = 1; r <= m; ++r)
      for (int32_t q = t.LUF_F->Rstr(r); q < t.LUF_F->Rstr(r) + t.LUF_F->Rlen(r);
           ++q) {
        auto& c = cols[t.LUF_F->Ic(q)];
        if (q == t.LUF_F->Rstr(r))
          c.insert(c.begin(), {r, f.AUrmat(q)});
        else
          c.push_back({r, f.AUrmat(q)});
      }
    int32_t total = 0;
    for (const auto& c : cols) total += static_cast<int32_t>(c.size());
    deallocate_int(t, luf::Ir, true);
    deallocate_rvec(t, luf::Ucmat, true);
    allocate_int(t, luf::Ir, std::max(total, 1));
    allocate_rvec(t, luf::Ucmat, std::max(total, 1));
    int32_t pos = 1;
    for (int32_t c = 1; c <= m; ++c) {
      t.LUF_F->Cstr(c) = pos;
      t.LUF_F->Clen(c) = static_cast<int32_t>(cols[c].size());
      for (const auto& [row, v] : cols[c]) {
        t.LUF_F->Ir(pos) = row;
        t.LUF_F->Ucmat(pos) = v;
        ++pos;
      }
    }
  }

  // The dense basis matrix after the factorization, column p being the
  // column at pivot position p (a slack: the unit column of its row).
  std::vector<double> expected_column(int32_t model_col) {
    talvex::Talvex_Internal_Model& tim = *tmi().TIM;
    std::vector<double> col(tim.NumRow + 1, 0.0);
    if (model_col > tim.NumCol) {
      col[model_col - tim.NumCol] = 1.0;
      return col;
    }
    for (const Element& e : model.columns[model_col - 1])
      if (std::fabs(e.value) >= tmi().RTMINA) col[e.row] += e.value;
    return col;
  }

  // L times U of column k (basis-list index as the factors name it), from
  // the layout of the finished factors alone.
  std::vector<double> rebuilt_column(int32_t k) {
    talvex::Talvex_Model_Info& t = tmi();
    talvex::Talvex_Internal_Model_F& f = *t.TIM_F;
    talvex::Talvex_LUFactor& luf = *t.LUF;
    talvex::Talvex_LUFactor_F& lf = *t.LUF_F;
    const int32_t m = t.TIM->NumRow;
    std::vector<double> w(m + 1, 0.0);
    for (int32_t r = 1; r <= m; ++r)
      for (int32_t q = lf.Rstr(r); q < lf.Rstr(r) + lf.Rlen(r); ++q)
        if (lf.Ic(q) == k) w[r] += f.AUrmat(q);
    for (int32_t c = luf.L_Cols; c >= 1; --c)
      for (int32_t e = lf.Lsor(c); e < lf.Lsor(c + 1); ++e)
        w[lf.Lrow(e)] += lf.Lmat(e) * w[lf.Lpiv(e)];
    return w;
  }

  // Every basis column is reproduced by L U within 1e-12 (relative to 1).
  void expect_factors_reproduce_basis() {
    talvex::Talvex_Internal_Model_F& f = *tmi().TIM_F;
    const int32_t m = tmi().TIM->NumRow;
    for (int32_t p = 1; p <= m; ++p) {
      const int32_t k = f.Cnto(p);
      const std::vector<double> want = expected_column(f.Cbto(p));
      const std::vector<double> got = rebuilt_column(k);
      for (int32_t r = 1; r <= m; ++r)
        EXPECT_NEAR(got[r], want[r], 1e-12 * std::max(1.0, std::fabs(want[r])))
            << "position " << p << " row " << r;
    }
  }

  // Run the L U check on the finished factors: the basis list goes back to
  // the order the factors name (basis-list indices) for the call.
  void run_lueqb() {
    talvex::Talvex_Model_Info& t = tmi();
    talvex::Talvex_Internal_Model_F& f = *t.TIM_F;
    const int32_t m = t.TIM->NumRow;
    std::vector<int32_t> by_position(f.Cbto.at(1), f.Cbto.at(1) + m);
    for (int32_t k = 1; k <= m; ++k) f.Cbto(k) = by_position[f.Cotn(k) - 1];
    talvex::BumpState bs;
    bs.Piv_Indx = m + 1;
    talvex::test_lueqb(t, bs);
    for (int32_t p = 1; p <= m; ++p) f.Cbto(p) = by_position[p - 1];
  }

  // Every line so far, for the message of a failed assertion.
  std::string dump() {
    std::string all;
    for (const std::string& l : lines()) all += l + "\n";
    return all;
  }

  BasisModel model;
};

}  // namespace lutest
