// The one-column movement of a column that controls defined variables: the
// definitions follow each trial level by level, the internal Jacobian is
// taken through them at the accepted point, and a failed derivative puts
// the saved values back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../constr/internal_fixture.h"
#include "../defcon/control_fixture.h"
#include "intusr/runstate.h"
#include "tvsetp/initpoint.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::fixed_row;
using evaltest::Fixture;
using evaltest::InternalModel;
using evaltest::Layout;
using talvex::InitialPoint;

// x (column 1) is the internal column of the internal row 1: w + x = 18.
// Row 2 defines y (column 2): y - x^2 = 0; row 3 defines w (column 3) a
// level later: w - y^2 = 0. Through the definitions row 1 is x^4 + x = 18,
// which holds at x = 2.
struct ControlModel {
  Fixture fx{
      3,
      {fixed_row({{1, 1.0}, {3, 1.0}}, {}, 18.0),
       fixed_row({{2, 1.0}}, {{1, -1.0}}), fixed_row({{3, 1.0}}, {{2, -1.0}})},
      {1.0, 1.0, 1.0}};
  InternalModel im{fx, [] {
                     Layout l;
                     l.rows = {1};
                     l.cols = {1};
                     l.def_rows = {2, 3};
                     l.def_cols = {2, 3};
                     l.def_levels = {1, 2, 3};
                     return l;
                   }()};

  ControlModel() {
    using namespace talvex;
    Talvex_Model_Info& t = fx.tmi();
    controltest::set_up_controls(t);
    allocate_rvec(t, tpi::DefVals, 2);
    allocate_int(t, tim::Rwcl, 1);
    allocate_int(t, tim::Rotn, 1);
    allocate_log(t, iin::Clok, 1);
    define_log(t, t.IIN_F->Clok, 0);
    Talvex_Internal_Model& ti = *t.TIM;
    allocate_rvec(t, tim::AUrmat, std::max(1, ti.NumNz));
    for (RvecMember v : {tim::Xbase, tim::ColAcc, tim::Omin, tim::Omax})
      allocate_rvec(t, v, ti.TotCol);
    allocate_rvec(t, tim::DelU, 1);
    allocate_rvec(t, tim::Grsl, 1);
    allocate_int(t, tim::Cnum, std::max(1, ti.NumNz));
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t k = 1; k <= ti.NumNz; ++k) f.Cnum(k) = 1;
    f.Rnto(1) = f.Rotn(1) = 1;
    f.Rwcl(1) = 0;
    t.Eval_Context = 3;
    tvclcki(t);
    fx.residual();
    fx.deriv();
    // The column's entry in row 1 is nonlinear through the definitions.
    f.Jact(1) = 1;
    f.Func(1) = 1;
    f.Vari(1) = 1;
    f.Gres(1) = fx.f().Gres(1);
    sumresid_int(t);
  }
  talvex::Talvex_Internal_Model_F& f() { return *fx.tmi().TIM_F; }
  talvex::Talvex_User_Model_F& u() { return fx.f(); }

  // Move x up from 1 by a step of 1 with the slope of row 1 there.
  void move(InitialPoint& ip) {
    ASSERT_TRUE(ip.start());
    ip.enter();
    f().Basc(1) = 4;
    f().MoveDir(1) = 1;
    f().Xslope(1) = -5.0;
    f().Xstep(1) = 1.0;
    fx.calls.clear();
    ip.movement(1);
  }
};

TEST(InitialPointControlColumn, DefinitionsFollowEachTrialByLevel) {
  ControlModel md;
  ASSERT_EQ(md.fx.tmi().StopLevel, 0);
  ASSERT_NE(md.f().ConColIndx(1), 0);
  ASSERT_DOUBLE_EQ(md.f().Gres(1), -16.0);
  InitialPoint ip(md.fx.tmi());
  md.move(ip);
  auto& f = md.f();
  ASSERT_EQ(md.fx.tmi().StopLevel, 0);
  // The first trial lands on the zero of row 1 with y and w computed from
  // x = 2 in level order.
  EXPECT_DOUBLE_EQ(f.XSol(1), 2.0);
  EXPECT_DOUBLE_EQ(md.u().Xusr(2), 4.0);
  EXPECT_DOUBLE_EQ(md.u().Xusr(3), 16.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), 0.0);
  // One trial: the definitional rows by level (row 1 is linear in the
  // host's terms and needs no call).
  EXPECT_EQ(md.fx.rows_called(1), (std::vector<int>{2, 3}));
  // Derivatives of both definitional rows at the new point, and the
  // internal entry through them: 1 + 4 x^3.
  const std::vector<int> derivs = md.fx.rows_called(2);
  EXPECT_EQ(derivs, (std::vector<int>{2, 3}));
  EXPECT_DOUBLE_EQ(f.Jace(1), 33.0);
  EXPECT_EQ(f.Xstep(1), -1.0);
}

TEST(InitialPointControlColumn, FailedDerivativePutsTheSavedValuesBack) {
  ControlModel md;
  md.fx.hook = [](int row, int mode, const double* x, double*, double*,
                  int* err) {
    // The definitional row of w cannot be differentiated at x = 2.
    if (mode != 1 && row == 3 && x[0] == 2.0) *err = 1;
  };
  InitialPoint ip(md.fx.tmi());
  md.move(ip);
  auto& f = md.f();
  EXPECT_EQ(md.fx.tmi().StopLevel, 0);
  EXPECT_EQ(f.Basc(1), 0);
  EXPECT_DOUBLE_EQ(f.XSol(1), 1.0);
  EXPECT_DOUBLE_EQ(md.u().Xusr(1), 1.0);
  EXPECT_DOUBLE_EQ(md.u().Xusr(2), 1.0);
  EXPECT_DOUBLE_EQ(md.u().Xusr(3), 1.0);
  EXPECT_DOUBLE_EQ(f.Gres(1), -16.0);
  // The internal entry belongs to the start point again: 1 + 4 x^3.
  EXPECT_DOUBLE_EQ(f.Jace(1), 5.0);
}

}  // namespace
