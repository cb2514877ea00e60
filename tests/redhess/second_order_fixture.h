// A root record whose user model and callbacks come from the shared test
// host: the row-wise Jacobian that the model input builds (linear elements
// first in each row), the point, direction and multipliers, and the work
// vectors of the second-order routines. Two models: three variables with
// two nonlinear rows of known second derivatives and one linear row, and a
// wide one whose rows are nonlinear in every variable.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "interface/cntvec.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sotest {

using tvtest::Conv;

// Every (convention, base) pair a host can choose, in the tests' order.
using Setting = tvtest::HostSetting;
inline const Setting kSettings[] = {
    {Conv::C, 0}, {Conv::C, 1}, {Conv::Fortran, 1}, {Conv::Fortran, 0}};

// Rows (1-based): g1 = x1^2 x2 + x3^3, g2 = x1 x3 + x2^2, g3 = x1 + x2.
inline tvtest::Model second_model(int base) {
  tvtest::Model m;
  m.num_var = 3;
  m.num_con = 3;
  m.col_start = {base, base + 3, base + 6, base + 8};
  m.row_index = {base, base + 1, base + 2, base, base + 1, base + 2, base,
                 base + 1};
  m.value = {0, 0, 1, 0, 0, 1, 0, 0};
  m.nl_flag = {1, 1, 0, 1, 1, 0, 1, 1};
  auto d1 = [](int row, int c, const double* x) {
    if (row == 1)
      return c == 1 ? 2 * x[0] * x[1] : c == 2 ? x[0] * x[0] : 3 * x[2] * x[2];
    if (row == 2) return c == 1 ? x[2] : c == 2 ? 2 * x[1] : x[0];
    return 1.0;
  };
  m.g = [base](int row, const double* x) {
    const int r = row - base + 1;
    if (r == 1) return x[0] * x[0] * x[1] + x[2] * x[2] * x[2];
    if (r == 2) return x[0] * x[2] + x[1] * x[1];
    return 0.0;
  };
  m.jac = [base, d1](int row, const double* x, const int* cols, int n,
                     double* jac) {
    for (int k = 0; k < n; ++k) {
      const int c = cols[k] - base + 1;
      jac[c - 1] = d1(row - base + 1, c, x);
    }
  };
  m.hess = [base](int row, int i, int j, const double* x) {
    const int r = row - base + 1, a = std::min(i, j) - base + 1,
              b = std::max(i, j) - base + 1;
    if (r == 1) {
      if (a == 1 && b == 1) return 2 * x[1];
      if (a == 1 && b == 2) return 2 * x[0];
      if (a == 3 && b == 3) return 6 * x[2];
    }
    if (r == 2) {
      if (a == 1 && b == 3) return 1.0;
      if (a == 2 && b == 2) return 2.0;
    }
    return 0.0;
  };
  return m;
}

// nv variables and nr rows, row r nonlinear in every variable:
// g_r = sum_j c_rj x_j^3 / 6 with c_rj = 1 + (r + 3j) mod 7.
inline tvtest::Model wide_model(int base, int nv, int nr) {
  tvtest::Model m;
  m.num_var = nv;
  m.num_con = nr;
  for (int j = 0; j < nv; ++j) {
    m.col_start.push_back(base + j * nr);
    for (int r = 0; r < nr; ++r) {
      m.row_index.push_back(base + r);
      m.value.push_back(0.0);
      m.nl_flag.push_back(1);
    }
  }
  m.col_start.push_back(base + nv * nr);
  auto c = [](int r, int j) { return 1.0 + (r + 3 * j) % 7; };
  m.g = [base, nv, c](int row, const double* x) {
    double s = 0.0;
    for (int j = 1; j <= nv; ++j) s += c(row - base + 1, j) * std::pow(x[j - 1], 3) / 6;
    return s;
  };
  m.jac = [base, c](int row, const double* x, const int* cols, int n,
                    double* jac) {
    for (int k = 0; k < n; ++k) {
      const int j = cols[k] - base + 1;
      jac[j - 1] = c(row - base + 1, j) * x[j - 1] * x[j - 1] / 2;
    }
  };
  m.hess = [base, c](int row, int i, int j, const double* x) {
    if (i != j) return 0.0;
    const int v = i - base + 1;
    return c(row - base + 1, v) * x[v - 1];
  };
  return m;
}

class Rig {
 public:
  // `lagr`, `rows`, `values`: which second-derivative callbacks the host
  // registers; `parts`: ThreadC and the thread parts of Hv, JacR and Jcnm.
  Rig(Conv conv, int base, bool lagr, bool rows, bool values, int parts = 1,
      const tvtest::Model* model = nullptr)
      : host(conv, base) {
    using namespace talvex;
    const tvtest::Model m = model != nullptr ? *model : second_model(base);
    host.set_model(m);
    tvtest::enable_second(host, lagr, rows, values);
    int status = 0;
    tmi_allocate(tmi_, status);
    Talvex_Model_Info& t = *tmi_;
    load_callbacks();
    t.UsrMem = &host;
    t.CallConv = conv == Conv::C ? 0 : 1;
    t.IndexBase0 = base == 0 ? 1 : 0;
    t.IndexShift = 1 - base;
    t.UseDir2D = lagr || rows;
    t.Has_2DLagr = values;
    t.ThreadC = parts;
    t.ThreadF = t.Thread2D = 1;
    EXPECT_TRUE(thread_arrays_allocate(t, std::max(parts, 4)));
    Talvex_User_Model& tum = *t.TUM;
    Talvex_User_Model_F& f = *t.TUM_F;
    const int nv = m.num_var, nc = m.num_con, nz = m.num_nz();
    n_ = nv;
    m_ = nc;
    tum.NumVar = nv;
    tum.NumCon = nc;
    t.TIM->NumNz = nz;
    for (RvecMember v : {tum::Xusr, tum::Xmin, tum::Xmax, tum::Xmrg})
      allocate_rvec(t, v, nv + nc);
    allocate_rvec(t, tum::XBase, nv);
    allocate_rvec(t, tum::Delx, nv);
    allocate_rvec(t, tum::Hv, nv, parts);
    allocate_rvec(t, tum::JacR, nv, parts);
    allocate_ivec(t, tum::Jcnm, nv, parts);
    allocate_int(t, tum::Esta, nv + nc);
    allocate_int(t, tum::HelpI, nv + nc);
    allocate_int(t, tum::Func, nc);
    allocate_int(t, tum::Stlr, nc + 1);
    allocate_int(t, tum::Lnlr, nc);
    allocate_int(t, tum::Rcnu, std::max(nz, 1));
    allocate_rvec(t, tum::RJac, std::max(nz, 1));
    EXPECT_EQ(t.AllocOK, 1);
    for (int k = 1; k <= tum.JacR.TotalLength; ++k) f.JacR(k) = 0.0;
    for (int k = 1; k <= tum.Hv.TotalLength; ++k) f.Hv(k) = 0.0;
    // Row-wise structure: each row's linear elements first, by column.
    int pos = 1;
    for (int r = 1; r <= nc; ++r) {
      f.Stlr(r) = pos;
      int lin = 0, nl = 0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int j = 1; j <= nv; ++j) {
          for (int e = m.col_start[j - 1]; e < m.col_start[j]; ++e) {
            const int k = e - base;
            if (m.row_index[k] - base + 1 != r || m.nl_flag[k] != pass)
              continue;
            f.Rcnu(pos) = j;
            f.RJac(pos) = m.value[k];
            ++pos;
            (pass == 0 ? lin : nl) += 1;
          }
        }
      }
      f.Lnlr(r) = lin;
      f.Func(r) = nl;
    }
    f.Stlr(nc + 1) = pos;
    for (int j = 1; j <= nv + nc; ++j) {
      f.Xmin(j) = -10.0;
      f.Xmax(j) = 10.0;
    }
    t.TIM->StepMax_Column = 1e20;
  }
  ~Rig() {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }

  // Register the recording FDEval (with FDEvalIni and FDEvalEnd when
  // `series`) and take the host's callbacks again.
  void evaluation(bool series) {
    tvtest::enable_evaluation(host, series);
    load_callbacks();
  }
  void load_callbacks() {
    for (int c = 0; c < talvex::kNumCallbacks; ++c)
      tmi_->Callbacks[c] = reinterpret_cast<talvex::HostRoutine>(
          talvex::unpackaddr(host.cv(), talvex::kWordFirstCallback + 2 * c));
  }

  // Point, direction and multipliers; the stored Jacobian at the point.
  void set_point(std::vector<double> x, std::vector<double> dx,
                 std::vector<double> u) {
    talvex::Talvex_User_Model_F& f = *tmi_->TUM_F;
    for (int j = 1; j <= n_; ++j) {
      f.Xusr(j) = f.XBase(j) = x[j - 1];
      f.Delx(j) = dx[j - 1];
    }
    for (int r = 1; r <= m_; ++r) f.Xmrg(n_ + r) = u[r - 1];
    const int b = host.base();
    std::vector<double> jac(n_, 0.0);
    for (int r = 1; r <= m_; ++r) {
      for (int k = f.Stlr(r) + f.Lnlr(r); k < f.Stlr(r + 1); ++k) {
        const int col = f.Rcnu(k) - 1 + b;
        host.model.jac(r - 1 + b, x.data(), &col, 1, jac.data());
        f.RJac(k) = jac[f.Rcnu(k) - 1];
      }
    }
    x_ = x;
    dx_ = dx;
    u_ = u;
  }
  // The three-variable model's point.
  void default_point() {
    set_point({1.5, -0.5, 2.0}, {0.3, -0.2, 0.5}, {2.0, -1.5, 0.7});
  }

  // sum_r u_r H_r(x) dx, from the host's second derivatives.
  std::vector<double> expected_product() const {
    const int b = host.base();
    std::vector<double> hv(n_, 0.0);
    for (int r = 0; r < m_; ++r)
      for (int i = 0; i < n_; ++i)
        for (int j = 0; j < n_; ++j)
          hv[i] += u_[r] * host.model.hess(r + b, i + b, j + b, x_.data()) *
                   dx_[j];
    return hv;
  }

  // Some documentation line handed to the host (pending lines first)
  // contains `text`.
  bool doc_has(const std::string& text) {
    talvex::tvnout(*tmi_);
    for (const std::string& l : host.doc)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  tvtest::TestHost host;

 private:
  talvex::Talvex_Model_Info* tmi_ = nullptr;
  int n_ = 0, m_ = 0;
  std::vector<double> x_, dx_, u_;
};

// A Rig of the three-variable model at its point.
class SmallRig : public Rig {
 public:
  SmallRig(Conv conv, int base, bool lagr, bool rows, bool values)
      : Rig(conv, base, lagr, rows, values) {
    default_point();
  }
};

}  // namespace sotest
