// A root record holding a packed reduced-Hessian factor over NumSup
// superbasics with its position vectors, and dense references: the
// estimate H = R'R (NewDia2 beyond ESize_Rhes) as a full matrix.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace rhestest {

using Dense = std::vector<std::vector<double>>;

// The estimate as a dense NumSup x NumSup matrix (0-based): R'R over the
// factor, NewDia2 on the diagonal beyond it.
inline Dense estimate(talvex::Talvex_Model_Info& t) {
  const talvex::Talvex_Internal_Model& m = *t.TIM;
  const talvex::RView& rh = t.TIM_F->Rhes;
  const int32_t ns = m.NumSup, e = m.ESize_Rhes;
  Dense h(ns, std::vector<double>(ns, 0.0));
  for (int32_t a = 1; a <= e; ++a)
    for (int32_t b = 1; b <= e; ++b) {
      double s = 0.0;
      for (int32_t i = 1; i <= std::min(a, b); ++i)
        s += rh(talvex::pk(i, a)) * rh(talvex::pk(i, b));
      h[a - 1][b - 1] = s;
    }
  for (int32_t k = e + 1; k <= ns; ++k) h[k - 1][k - 1] = m.NewDia2;
  return h;
}

// Largest |a - b| relative to the largest |b| (at least 1).
inline double rel_diff(const Dense& a, const Dense& b) {
  double d = 0.0, s = 1.0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j) {
      d = std::max(d, std::fabs(a[i][j] - b[i][j]));
      s = std::max(s, std::fabs(b[i][j]));
    }
  return d / s;
}

inline double rel_diff(const std::vector<double>& a,
                       const std::vector<double>& b) {
  double d = 0.0, s = 1.0;
  for (size_t i = 0; i < a.size(); ++i) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    s = std::max(s, std::fabs(b[i]));
  }
  return d / s;
}

class RhesFixture : public memtest::RootFixture {
 protected:
  // ns superbasics, a random factor of order e (diagonal 1..2 with random
  // signs, small off-diagonal part so that large orders stay well
  // conditioned), NewDia2 = 2, storage for cap superbasics (0: ns).
  void make(int32_t ns, int32_t e, uint32_t seed, int32_t cap = 0) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    if (cap == 0) cap = ns;
    // A second model in one test replaces the first.
    for (RvecMember v : {tim::Rhes, tim::Rgra, tim::Dir, tim::Rgld, tim::Dhes,
                         tim::Hdia, tim::Drgra, tim::PivRow})
      deallocate_rvec(t, v, false);
    deallocate_int(t, tim::Rgfr, false);
    m.Rhes_Age = m.Cnt_NoHesUpd = m.Cnt_BasChng = m.CritIndx_Super = 0;
    m.HesIsDiag = m.In_SQP = m.OneDim_OK = m.OneDim_Max = 0;
    m.Slope = m.MaxDir = m.StepOpt = 0.0;
    m.Rhes_MaxDia = m.Rhes_MinDia = 0.0;
    m.NumCol = ns + 2;
    m.NumSup = ns;
    m.ESize_Rhes = e;
    m.Rhes_Cap = cap;
    m.Lim_SuperInt = 100000;
    m.Src_Mode = 4;
    m.SQP_Mtd = 2;
    m.NewDia2 = 2.0;
    allocate_rvec(t, tim::Rhes,
                  static_cast<int32_t>(std::max<int64_t>(talvex::pk(cap, cap), 1)));
    for (RvecMember v : {tim::Rgra, tim::Dir, tim::Rgld, tim::Dhes, tim::Hdia,
                         tim::Drgra, tim::PivRow})
      allocate_rvec(t, v, ns + 2);
    allocate_int(t, tim::Rgfr, ns + 2);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t k = 1; k <= ns + 2; ++k) {
      t.TIM_F->Rgfr(k) = 100 + k;
      t.TIM_F->Rgra(k) = u(gen);
      t.TIM_F->Dir(k) = u(gen);
      t.TIM_F->Rgld(k) = u(gen);
      t.TIM_F->Dhes(k) = u(gen);
      t.TIM_F->Hdia(k) = u(gen);
    }
    const double off = 0.3 / std::sqrt(static_cast<double>(std::max(e, 1)));
    for (int32_t j = 1; j <= e; ++j)
      for (int32_t i = 1; i <= j; ++i)
        r(i, j) = i == j ? (u(gen) < 0 ? -1.0 : 1.0) * (1.5 + 0.5 * u(gen))
                         : off * u(gen);
  }
  double& r(int64_t i, int64_t j) { return tmi().TIM_F->Rhes(talvex::pk(i, j)); }
  talvex::Talvex_Internal_Model& m() { return *tmi().TIM; }
  talvex::Talvex_Internal_Model_F& f() { return *tmi().TIM_F; }

  Dense dense() { return estimate(tmi()); }
  static std::vector<double> times(const Dense& h, const std::vector<double>& v) {
    std::vector<double> out(h.size(), 0.0);
    for (size_t a = 0; a < h.size(); ++a)
      for (size_t b = 0; b < h.size(); ++b) out[a] += h[a][b] * v[b];
    return out;
  }
  // Elements 1..n of a view as a 0-based vector.
  static std::vector<double> take(const talvex::RView& v, int32_t n) {
    std::vector<double> out(n);
    for (int32_t k = 1; k <= n; ++k) out[k - 1] = v(k);
    return out;
  }
  static void put(const talvex::RView& v, const std::vector<double>& x) {
    for (size_t k = 0; k < x.size(); ++k) v(static_cast<int32_t>(k + 1)) = x[k];
  }
  static double rel_diff(const Dense& a, const Dense& b) {
    return rhestest::rel_diff(a, b);
  }
  static double rel_diff(const std::vector<double>& a,
                         const std::vector<double>& b) {
    return rhestest::rel_diff(a, b);
  }
};

}  // namespace rhestest
