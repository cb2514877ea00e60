// A model with a definitional block evaluated at its start point through
// the recording host, with the definition search's working state over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "constr/internal_fixture.h"
#include "defcon/defcon_state.h"
#include "utilities/memory.h"

namespace deftest {

using evaltest::fixed_row;
using evaltest::Fixture;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;

// A model with a definitional block, evaluated at its start point, and
// the search's working state as the driver leaves it before the residual
// stage: RowSize 1, the start point saved, OldSinf, nothing flagged.
struct DefModel {
  Fixture fx;
  InternalModel im;
  std::unique_ptr<talvex::DefconState> state;

  DefModel(int n, std::vector<RowDef> rows, std::vector<double> x,
           const Layout& l)
      : fx(n, std::move(rows), std::move(x)), im(fx, l) {}

  talvex::Talvex_Model_Info& tmi() { return fx.tmi(); }
  talvex::Talvex_User_Model_F& u() { return fx.f(); }
  talvex::Talvex_Preproc_Info& tpi() { return im.tpi(); }
  talvex::Talvex_Preproc_Info_F& p() { return im.p(); }

  // Bounds of user column c before prepare().
  void bounds(int c, double lo, double hi) {
    u().Xmin(c) = lo;
    u().Xmax(c) = hi;
  }

  void prepare(const std::vector<int>& initialised = {}) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int n = t.TUM->NumVar, m = t.TUM->NumCon;
    allocate_rvec(t, tpi::RowSize, m);
    allocate_rvec(t, tpi::OldGres, m);
    allocate_rvec(t, tum::XBase, n);
    allocate_log(t, tpi::DefRemoved, std::max(1, tpi().NumDef));
    allocate_log(t, tum::IsInitialized, n);
    for (auto m2 : {tpi::DMin, tpi::DMax}) allocate_rvec(t, m2, n);
    for (auto m2 : {tpi::DMinFrom, tpi::DMaxFrom}) allocate_int(t, m2, n);
    ASSERT_EQ(t.StopLevel, 0);
    for (int c = 1; c <= n; ++c) {
      p().DMin(c) = u().Xmin(c);
      p().DMax(c) = u().Xmax(c);
      p().DMinFrom(c) = p().DMaxFrom(c) = 0;
      u().IsInitialized(c) = 0;
    }
    for (int c : initialised) u().IsInitialized(c) = 1;
    for (int r = 1; r <= m; ++r) p().RowSize(r) = 1.0;
    define_log(t, p().DefRemoved, 0);
    tpi().NumRemoved = 0;
    tpi().NumDefRow = tpi().LastDefRow - tpi().NumPreRow;
    tpi().NumDefCol = tpi().LastDefCol - tpi().NumPreCol;
    fx.residual();
    fx.deriv();
    ASSERT_EQ(t.StopLevel, 0);
    cps_rvec(t, t.TUM->Gres, tpi().OldGres, m);
    cps_rvec(t, t.TUM->Xusr, t.TUM->XBase, n);
    state = std::make_unique<talvex::DefconState>(t);
    state->OldSinf = state->intsinf();
    fx.calls.clear();
  }
};

// The definitions flagged as removed, in order.
inline std::vector<int> flagged(DefModel& d) {
  std::vector<int> out;
  for (int k = 1; k <= d.tpi().NumDef; ++k)
    if (d.p().DefRemoved(k) != 0) out.push_back(k);
  return out;
}

}  // namespace deftest
