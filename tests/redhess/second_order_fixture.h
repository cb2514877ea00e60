// A root record whose user model and callbacks come from the shared test
// host: three variables, two nonlinear rows with known second derivatives
// and one linear row, the row-wise Jacobian of the model input, and the
// work vectors of the second-order routines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/test_host.h"
#include "interface/cntvec.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sotest {

using tvtest::Conv;

// Rows (1-based): g1 = x1^2 x2 + x3^3, g2 = x1 x3 + x2^2, g3 = x1 + x2.
inline tvtest::Model second_model(int base) {
  tvtest::Model m;
  m.num_var = 3;
  m.num_con = 3;
  auto d1 = [](int row, int c, const double* x) {
    if (row == 1) return c == 1 ? 2 * x[0] * x[1] : c == 2 ? x[0] * x[0] : 3 * x[2] * x[2];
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

class Rig {
 public:
  // `lagr`, `rows`, `values`: which second-derivative callbacks the host
  // registers; `parts`: thread parts of Hv, JacR and Jcnm.
  Rig(Conv conv, int base, bool lagr, bool rows, bool values, int parts = 1)
      : host(conv, base) {
    using namespace talvex;
    host.set_model(second_model(base));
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
    Talvex_User_Model& tum = *t.TUM;
    Talvex_User_Model_F& f = *t.TUM_F;
    tum.NumVar = 3;
    tum.NumCon = 3;
    for (RvecMember m : {tum::Xusr, tum::Xmin, tum::Xmax, tum::Xmrg})
      allocate_rvec(t, m, 6);
    allocate_rvec(t, tum::XBase, 3);
    allocate_rvec(t, tum::Delx, 3);
    allocate_rvec(t, tum::Hv, 3, parts);
    allocate_rvec(t, tum::JacR, 3, parts);
    allocate_ivec(t, tum::Jcnm, 3, parts);
    allocate_int(t, tum::Esta, 6);
    allocate_int(t, tum::HelpI, 6);
    allocate_int(t, tum::Func, 3);
    allocate_int(t, tum::Stlr, 4);
    allocate_int(t, tum::Lnlr, 3);
    allocate_int(t, tum::Rcnu, 8);
    allocate_rvec(t, tum::RJac, 8);
    EXPECT_EQ(t.AllocOK, 1);
    for (int k = 1; k <= tum.JacR.TotalLength; ++k) f.JacR(k) = 0.0;
    for (int k = 1; k <= tum.Hv.TotalLength; ++k) f.Hv(k) = 0.0;
    const int cols[8] = {1, 2, 3, 1, 2, 3, 1, 2};
    for (int k = 1; k <= 8; ++k) f.Rcnu(k) = cols[k - 1];
    f.Stlr(1) = 1;
    f.Stlr(2) = 4;
    f.Stlr(3) = 7;
    f.Stlr(4) = 9;
    f.Lnlr(1) = f.Lnlr(2) = 0;
    f.Lnlr(3) = 2;
    f.Func(1) = f.Func(2) = 3;
    f.Func(3) = 0;
    for (int j = 1; j <= 6; ++j) {
      f.Xmin(j) = -10.0;
      f.Xmax(j) = 10.0;
    }
    set_point({1.5, -0.5, 2.0}, {0.3, -0.2, 0.5}, {2.0, -1.5, 0.7});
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
    for (int j = 1; j <= 3; ++j) {
      f.Xusr(j) = f.XBase(j) = x[j - 1];
      f.Delx(j) = dx[j - 1];
    }
    for (int r = 1; r <= 3; ++r) f.Xmrg(3 + r) = u[r - 1];
    const int b = host.base();
    for (int r = 1; r <= 3; ++r) {
      for (int k = f.Stlr(r); k < f.Stlr(r + 1); ++k) {
        double jac[3] = {0, 0, 0};
        const int col = f.Rcnu(k) - 1 + b;
        host.model.jac(r - 1 + b, x.data(), &col, 1, jac);
        f.RJac(k) = r == 3 ? 1.0 : jac[f.Rcnu(k) - 1];
      }
    }
    x_ = x;
    dx_ = dx;
    u_ = u;
  }

  // sum_r u_r H_r(x) dx, from the host's second derivatives.
  std::vector<double> expected_product() const {
    const int b = host.base();
    std::vector<double> hv(3, 0.0);
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          hv[i] += u_[r] * host.model.hess(r + b, i + b, j + b, x_.data()) *
                   dx_[j];
    return hv;
  }

  bool doc_has(const std::string& text) const {
    for (const std::string& l : host.doc)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  tvtest::TestHost host;

 private:
  talvex::Talvex_Model_Info* tmi_ = nullptr;
  std::vector<double> x_, dx_, u_;
};

}  // namespace sotest
