// A small internal model with a basis and the vectors of the
// piecewise-linear Newton steps, for the step tests of phase 0 and of the
// tightening.
#pragma once

#include <utility>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace steptest {

using inttest::Column;
using inttest::IntModel;
using namespace talvex;

// A model whose basis puts basic column basic[i-1] in row i (position i);
// every row is listed as having a nonzero direction.
class StepModel {
 public:
  StepModel(int nrow, std::vector<Column> cols, std::vector<int> basic)
      : im_(nrow, std::move(cols)) {
    Talvex_Model_Info& t = im_.tmi();
    const int m = nrow, tot = im_.m().TotCol;
    for (IntMember a : {tim::Rwcl, tim::Cbto, tim::Rotn, tim::Rnto, tim::Func})
      allocate_int(t, a, m);
    allocate_int(t, tim::HelpI, m + 1);
    allocate_rvec(t, tim::Tangent, tot);
    allocate_rvec(t, tim::X1Row, tot);
    allocate_rvec(t, tim::Work1, m + 1);
    for (RvecMember v : {bnd::Gbas, bnd::Dgrs, bnd::Gsgn, bnd::Thec, bnd::Ther})
      allocate_rvec(t, v, m);
    allocate_int(t, bnd::Cric, m);
    allocate_int(t, bnd::Crir, m);
    Talvex_Internal_Model_F& f = im_.f();
    for (int j = 1; j <= tot; ++j) {
      f.Basc(j) = 0;
      f.Tangent(j) = 0.0;
      f.XSol(j) = 0.0;
    }
    for (int i = 1; i <= m; ++i) {
      f.Rwcl(i) = f.Cbto(i) = basic[static_cast<size_t>(i - 1)];
      f.Basc(f.Rwcl(i)) = 2;
      f.Rotn(i) = f.Rnto(i) = i;
      f.HelpI(i) = i;
      f.Func(i) = 0;
    }
    im_.m().NumNzUpCol = m;
  }
  Talvex_Model_Info& tmi() { return im_.tmi(); }
  Talvex_Internal_Model& m() { return im_.m(); }
  Talvex_Internal_Model_F& f() { return im_.f(); }
  IntModel& im() { return im_; }

 private:
  IntModel im_;
};

}  // namespace steptest

