// A small internal model for the superbasic-set tests: ncol structural
// columns with bounds [0, 10] inside which the point lies, the nonbasic list
// in column order, the selection heap, the drop list and a reduced-Hessian
// factor, in phase 2 of steepest descent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../intusr/intmodel_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sbtest {

struct SbModel {
  inttest::IntModel im;
  SbModel(int nrow, int ncol) : im(nrow, std::vector<inttest::Column>(ncol)) {
    using namespace talvex;
    Talvex_Model_Info& t = im.tmi();
    Talvex_Internal_Model& m = im.m();
    allocate_rvec(t, tim::RgAdd, 500);
    allocate_int(t, tim::IrAdd, 500);
    allocate_log(t, tim::DropVar, m.TotCol);
    allocate_int(t, tim::DropList, m.TotCol);
    for (RvecMember v : {tim::Dhes, tim::Hdia, tim::Drgra, tim::PivRow})
      allocate_rvec(t, v, ncol);
    for (int j = 1; j <= m.TotCol; ++j) {
      im.f().Xmin(j) = 0.0;
      im.f().Xmax(j) = 10.0;
      im.f().XSol(j) = 5.0;
      im.f().ColAcc(j) = 1e-9;
      im.f().DropVar(j) = 0;
    }
    m.Rhes_Cap = std::min(ncol, 64);
    m.Lim_SuperInt = 1000;
    m.Src_Mode = 3;
    m.SQP_Mtd = 3;
    m.NewDia2 = 1.0;
    m.Stol_Opt = 1e-6;
    t.Opt_Phase = 2;
  }
  talvex::Talvex_Model_Info& t() { return im.tmi(); }
  talvex::Talvex_Internal_Model& m() { return im.m(); }
  talvex::Talvex_Internal_Model_F& f() { return im.f(); }
  // Reduced gradients by position (nonbasic list = column order).
  void gradients(const std::vector<double>& g) {
    for (size_t k = 0; k < g.size(); ++k) f().Rgra(static_cast<int>(k + 1)) = g[k];
  }
  // Columns of the superbasics 1..NumSup, in position order.
  std::vector<int> superbasics() {
    std::vector<int> out;
    for (int k = 1; k <= m().NumSup; ++k) out.push_back(f().Rgfr(k));
    return out;
  }
};

}  // namespace sbtest
