// A linear-feasibility model on a factorized all-slack basis for the SQP
// set-up: moving structural column j moves only basic slacks, so the exact
// reduced-Hessian diagonal of superbasic j is the objective's HesDia(j) =
// 2 (Cscl(j) / max(1, |XIni(j)|))^2, chosen through Cscl.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../redhess/slack_basis.h"
#include "redhess/packed.h"
#include "tvsqp/sqp_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sqptest {

class SqpBasis : public slacktest::SlackBasis {
 protected:
  // n structural columns over 2 rows, the first ns superbasic, column j
  // with the diagonal curvature diag[j-1] (> 0) and reduced gradient
  // 1 + j / 2.
  void make_model(const std::vector<double>& diag, int32_t ns) {
    using namespace talvex;
    const int32_t n = static_cast<int32_t>(diag.size());
    std::vector<std::vector<lutest::Element>> cols;
    for (int32_t j = 1; j <= n; ++j)
      cols.push_back({{1 + j % 2, 1.0 + 0.25 * j}});
    make(2, cols);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    m.Model_Type = 1;
    m.Obj_Seq = 1;
    m.NumObjNz = n;
    for (RvecMember v : {tim::HesDia, tim::XIni, tim::ObjNz})
      allocate_rvec(t, v, n);
    allocate_rvec(t, tim::Cscl, m.TotCol);
    allocate_rvec(t, tim::USol, m.NumRow);
    allocate_rvec(t, tim::Step, n);
    allocate_rvec(t, tum::Xmrg, n + m.NumRow);
    allocate_rvec(t, tim::Rhes, 4);
    m.Rhes_Cap = 1;
    define_rvec(t, m.Cscl, 1.0);
    for (int32_t j = 1; j <= n; ++j) {
      f.Cscl(j) = std::sqrt(diag[j - 1] / 2.0);
      f.XIni(j) = 0.0;
      f.HesDia(j) = diag[j - 1];
      f.Rgra(j) = 1.0 + 0.5 * j;
      f.Dir(j) = 0.125 * j;
      f.Hdia(j) = 0.0;
    }
    f.USol(1) = 0.5;
    f.USol(2) = -0.25;
    m.NumSup = ns;
    m.SecondOrderOK = 1;
    m.Src_Mode = 5;
    m.SQP_Mtd = 3;
    m.Hdia_Speedup = 4.0;
    m.Lim_SuperInt = 1000;
    t.LFHDIA = 5;
  }
  // Element (k, k) of the packed factor.
  double rdiag(int32_t k) { return tmi().TIM_F->Rhes(talvex::pk(k, k)); }
};

}  // namespace sqptest
