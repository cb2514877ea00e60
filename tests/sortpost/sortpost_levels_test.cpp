// The level structures and pivots that the ordering of the post part
// builds are the ones the objective of the internal model solves through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../constr/internal_fixture.h"
#include "constr/constr.h"
#include "sortpost/sortpost.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::fixed_row;
using evaltest::free_row;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;


// x1, x2 internal (row 1); row 2: -y + x1^2 + 2 x2 = 0 solved for y
// (column 3); row 3: -z + y^2 + x1 = 0 solved for z (column 4), the
// objective. At x = (1, 2): y = 5, z = 26. The presolve recorded row 3
// first (its pivot z lies in no other row), then row 2.
TEST(SortedPostPart, SolvesTheObjectiveThroughItsLevels) {
  Fixture fx(4,
             {free_row({{1, 1.0}, {2, 1.0}}, {}),
              fixed_row({{2, 2.0}, {3, -1.0}}, {{1, 1.0}}),
              fixed_row({{1, 1.0}, {4, -1.0}}, {{3, 1.0}})},
             {1.0, 2.0, 0.0, 0.0});
  Layout l;
  l.rows = {1};
  l.cols = {1, 2};
  l.post_rows = {2, 3};
  l.post_cols = {3, 4};
  l.post_levels = {1, 3};  // replaced below
  l.elim_levels = {1, 3};
  l.model_type = 3;
  l.obj_col = 4;
  InternalModel im(fx, l);
  im.tmi().Eval_Context = 8;
  im.tim().Obj_Seq = 1;

  // What the presolve leaves for the ordering.
  using namespace talvex;
  Talvex_Model_Info& t = im.tmi();
  Talvex_Preproc_Info& tpi = *t.TPI;
  Talvex_Preproc_Info_F& p = *t.TPI_F;
  for (auto m : {tpi::PLevelSt, tpi::PLevelLSt, tpi::PostPivot})
    deallocate_int(t, m, true);
  allocate_int(t, tpi::PstActionList, 100);
  allocate_int(t, tpi::PstActionIData, 50);
  allocate_rvec(t, tpi::PstActionDData, 50);
  allocate_log(t, tpi::FixedCol, 4);
  allocate_int(t, tum::Vari, 4);
  for (int32_t c = 1; c <= 4; ++c) {
    p.FixedCol(c) = 0;
    t.TUM_F->Vari(c) = 0;
    for (int32_t e = t.TUM_F->Stcl(c); e < t.TUM_F->Stcl(c + 1); ++e)
      if (t.TUM_F->Jact(e) != 0) t.TUM_F->Vari(c) += 1;
  }
  t.TUM->LinearModel = 0;
  p.PstActionList(1) = p.PstActionList(2) = 1;  // PostTria
  tpi.NumPostAction = 2;
  tpi.NumPostIData = tpi.NumPostDData = 0;
  tpi.NumPostCol = 2;
  tpi.NumPenCol = 0;
  tpi.NumPLevel = tpi.NumPlevelL = 0;
  tpi.PostRLinear = tpi.PostVarLinear = 1;
  ASSERT_EQ(t.StopLevel, 0);

  sortposttria(t);
  ASSERT_EQ(t.StopLevel, 0);
  // Row 3 uses y nonlinearly: two levels of one row each.
  EXPECT_EQ(tpi.NumPLevel, 2);
  EXPECT_EQ(p.PLevelSt(2), 2);
  EXPECT_EQ(tpi.NumPlevelL, 2);
  EXPECT_EQ(tpi.NumPostNZ, 3 + 3);
  EXPECT_EQ(tpi.NumPostDP, 1);  // y has a nonlinear element

  talvex::update_xusr(t);
  double step = 0.0;
  EXPECT_EQ(talvex::object_int(t, step, 1), 26.0);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(fx.f().Xusr(3), 5.0);
  // The gradient through the elimination levels: dz/dx1 = 2 y 2 x1 + 1,
  // dz/dx2 = 2 y 2.
  talvex::dobject_int(t);
  EXPECT_DOUBLE_EQ(im.t().ObjNz(1), 21.0);
  EXPECT_DOUBLE_EQ(im.t().ObjNz(2), 20.0);
}

}  // namespace
