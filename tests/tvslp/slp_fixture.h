// Small internal models for the SLP tests: n structural columns with
// bounds [0, 10] around the point 5 and m rows whose slacks are basic, the
// nonbasic list in column order, in phase 2 of the SLP mode with an
// undefined trust box. Without rows no basis solve is needed, so the LP
// iterations of a bound-constrained linear objective (Rgra = the objective
// gradient) run on this model alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "tvslp/slp_internal.h"
#include "tvslp/tvslp.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace slptest {

// The run words of phase 2 in the SLP mode with an undefined trust box, an
// optimality tolerance of 1e-6 and no time limit.
inline void slp_phase2(talvex::Talvex_Model_Info& t) {
  talvex::Talvex_Internal_Model& m = *t.TIM;
  m.Src_Mode = 2;
  m.MaxSLPIter = 25;
  m.MaxBound_Defined = 0;
  m.ESize_Rhes = 0;
  m.Object_Val = 0.0;
  m.Object_Size = 1.0;
  m.Object_Tol = 1e-9;
  m.DObject_Avrg = 1.0;
  m.DObject_Slow = 0.0;
  m.Tol_Feas = 1e-7;
  m.Utol_OptFea = 1e-6;
  m.Utol_OptInf = 1e-6;
  t.Opt_Phase = 2;
  t.IterCount = 10;
  t.RVTIME = 1e10;
}

class SlpModel {
 public:
  SlpModel(int nrow, int ncol) : im(nrow, std::vector<inttest::Column>(ncol)) {
    using namespace talvex;
    Talvex_Model_Info& t = im.tmi();
    Talvex_Internal_Model& m = im.m();
    Talvex_Internal_Model_F& f = im.f();
    const int tot = m.TotCol;
    allocate_rvec(t, tim::Tangent, tot);
    allocate_int(t, tim::Vari, tot);
    allocate_int(t, tim::NumImpFr, tot);
    allocate_rvec(t, tim::Work2, std::max(nrow, 1));
    allocate_int(t, tim::HelpI, std::max(nrow, 1) + 1);
    allocate_int(t, tim::Rnto, std::max(nrow, 1));
    allocate_int(t, tim::Cbto, std::max(nrow, 1));
    allocate_int(t, tim::DegCol, tot);
    allocate_rvec(t, tim::DegBnd, tot);
    allocate_int(t, tim::DegStack, 10);
    for (int j = 1; j <= tot; ++j) {
      f.Xmin(j) = f.Omin(j) = 0.0;
      f.Xmax(j) = f.Omax(j) = 10.0;
      f.XSol(j) = f.Xbase(j) = 5.0;
      f.ColAcc(j) = 1e-9;
      f.Tangent(j) = 0.0;
      f.Vari(j) = 0;
      f.NumImpFr(j) = 0;
    }
    for (int i = 1; i <= nrow; ++i) {
      f.Rnto(i) = i;
      f.Cbto(i) = ncol + i;
    }
    slp_phase2(t);
    m.Rhes_MinDia = m.Rhes_MaxDia = 4.0;
    m.Cnt_MaxStep = 7;
    tvclcki(t);
  }

  talvex::Talvex_Model_Info& t() { return im.tmi(); }
  talvex::Talvex_Internal_Model& m() { return im.m(); }
  talvex::Talvex_Internal_Model_F& f() { return im.f(); }

  // The objective gradient by column (the nonbasic list is column order).
  void gradients(const std::vector<double>& g) {
    for (size_t k = 0; k < g.size(); ++k)
      f().Rgra(static_cast<int>(k + 1)) = g[k];
  }
  // Columns of Rgfr(1..NumSup) in position order.
  std::vector<int> superbasics() {
    std::vector<int> out;
    for (int k = 1; k <= m().NumSup; ++k) out.push_back(f().Rgfr(k));
    return out;
  }
  // The same columns in increasing order.
  std::vector<int> superbasic_set() {
    std::vector<int> out = superbasics();
    std::sort(out.begin(), out.end());
    return out;
  }
  // Dir of the superbasic column j (0 when it is not superbasic).
  double dir_of(int j) {
    for (int k = 1; k <= m().NumSup; ++k)
      if (f().Rgfr(k) == j) return f().Dir(k);
    return 0.0;
  }
  bool has_line(const std::string& l) { return im.has_line(l); }
  int count_containing(const std::string& p) { return im.count_containing(p); }

  inttest::IntModel im;
};

}  // namespace slptest
