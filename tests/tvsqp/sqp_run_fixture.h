// The slack-basis SQP model with what a whole call needs, and the probe
// that runs the steps of one call apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/test_host.h"
#include "sqp_fixture.h"
#include "tvsqp/sqp_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Runs the steps of one call apart.
struct SqpCallProbe {
  static bool entry(SqpCall& c) { return c.entry(); }
  static bool restart(SqpCall& c) { return c.restart(); }
  static int inner(SqpCall& c) { return static_cast<int>(c.inner_iteration()); }
  static bool tests(SqpCall& c) { return c.termination_tests(); }
  static void hand_back(SqpCall& c) { c.hand_back(); }
  static void debugger(SqpCall& c) { c.run_debugger(); }
};

}  // namespace talvex

namespace sqptest {

using namespace talvex;

// The slack-basis model of the set-up tests with what a whole call needs:
// the point 0 inside wide bounds, the start point, the move, the saved
// direction, the ratio test's degeneracy stack, and tolerances of phase 2.
class SqpRun : public SqpBasis {
 protected:
  void model(const std::vector<double>& diag, int32_t ns, double lo = -100.0,
             double up = 100.0) {
    make_model(diag, ns);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& m = *t.TIM;
    const int32_t tot = m.TotCol, n = m.NumCol;
    for (RvecMember v : {tim::Xbase, tim::Delx, tim::Omin, tim::Omax})
      allocate_rvec(t, v, tot);
    allocate_rvec(t, tim::Dir2, n);
    allocate_rvec(t, tim::DelU, m.NumRow);
    allocate_rvec(t, tim::DegBnd, 16);
    allocate_int(t, tim::DegCol, 16);
    allocate_int(t, tim::DegStack, 10);
    allocate_int(t, tim::Vari, n);
    allocate_int(t, tim::NumImpFr, n);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t j = 1; j <= tot; ++j) {
      f.XSol(j) = 0.0;
      f.Xmin(j) = f.Omin(j) = lo;
      f.Xmax(j) = f.Omax(j) = up;
      f.ColAcc(j) = 1e-9;
      f.Xbase(j) = 0.0;
      f.Delx(j) = 0.0;
    }
    for (int32_t j = 1; j <= n; ++j) {
      f.Vari(j) = 0;
      f.NumImpFr(j) = 0;
      f.Basc(j) = j <= ns ? 3 : 0;
    }
    m.Stol_Opt = 1e-8;
    m.Object_Val = 10.0;
    m.Object_Size = 10.0;
    m.Object_Tol = 1e-12;
    m.DObject_Avrg = 1e-10;
    m.MaxDir = 1.0;
    m.DegLevel = 1;
    m.Rhes_Age = 0;
    m.Lim_SuperMax = 1000;
    t.TUM->NumVar = n;
    allocate_rvec(t, tum::Xusr, n);
    allocate_rvec(t, tum::XBase, n);
    t.LFSQPL = 50;
    t.NOCLOCK = 1;
    t.RVTIME = 1e10;
    t.IterCount = 1;
  }
  std::string dump() {
    std::string all;
    for (const std::string& l : lines()) all += l + "\n";
    return all;
  }
  bool contains_text(const std::string& text) {
    return tvtest::contains(lines(), text);
  }
  std::vector<double> point() {
    const Talvex_Internal_Model& m = *tmi().TIM;
    return std::vector<double>(tmi().TIM_F->XSol.at(1),
                               tmi().TIM_F->XSol.at(1) + m.TotCol);
  }
};

}  // namespace sqptest
