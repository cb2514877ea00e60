// The objective list of the full model.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../constr/internal_fixture.h"
#include "tvsetp/tvsetp.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using evaltest::Fixture;
using evaltest::InternalModel;
using evaltest::Layout;

namespace {

using evaltest::fixed_row;
using evaltest::free_row;
using evaltest::RowDef;


// x1, x2 internal; row 2 solved for y (column 3): -y + x1^2 + 2 x2 = 0;
// row 3 solved for z (column 4): -z + y^2 + x1 = 0.
struct PostModel {
  PostModel(int obj_col, int obj_row = 0, int neg_dir = 1)
      : fx(4,
           {free_row({{1, 1.0}, {2, 1.0}}, {}),
            fixed_row({{2, 2.0}, {3, -1.0}}, {{1, 1.0}}, 0.0),
            fixed_row({{1, 1.0}, {4, -1.0}}, {{3, 1.0}}, 0.0)},
           {1.0, 2.0, 0.0, 0.0}),
        im(fx, [&] {
          Layout l;
          l.rows = {1};
          l.cols = {1, 2};
          l.post_rows = {2, 3};
          l.post_cols = {3, 4};
          l.post_levels = {1, 2, 3};
          l.elim_levels = {1, 2, 3};
          l.obj_col = obj_col;
          l.obj_row = obj_row;
          l.neg_dir = neg_dir;
          return l;
        }()) {}
  Fixture fx;
  InternalModel im;
};

}  // namespace

TEST(DefObject, ThroughNonlinearPostRowsTheGradientIsStoredByColumn) {
  PostModel pm(4);
  InternalModel& im = pm.im;
  im.t().Vari(1) = im.t().Vari(2) = 0;
  im.t().ObjNz(1) = im.t().ObjNz(2) = 9.0;
  talvex::def_object(im.tmi());
  // z depends on y nonlinearly; y on x1 nonlinearly and on x2 linearly, so
  // both reach the objective through a nonlinear element.
  EXPECT_EQ(im.tim().NumObjNz, 2);
  EXPECT_EQ(im.tim().Obj_Seq, 1);
  EXPECT_EQ(im.tim().Obj_Linear, 0);
  EXPECT_EQ(im.t().Vari(1), 1);
  EXPECT_EQ(im.t().Vari(2), 1);
  EXPECT_EQ(im.t().ObjNz(1), 0.0);
  EXPECT_EQ(im.t().ObjNz(2), 0.0);
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(im.f().Xmrg(c), 0.0) << c;
}

TEST(DefObject, NoObjectiveAndAnObjectiveRowOfTheInternalModel) {
  // No objective as the solve entry gives it: direction 0 with column 1 as
  // a placeholder; column 4 would reach both internal columns nonlinearly.
  for (const int placeholder : {1, 4}) {
    SCOPED_TRACE(placeholder);
    PostModel pm(placeholder, 0, 0);
    InternalModel& im = pm.im;
    im.t().Vari(1) = im.t().Vari(2) = 0;
    talvex::def_object(im.tmi());
    EXPECT_EQ(im.tim().NumObjNz, 0);
    EXPECT_EQ(im.tim().Obj_Linear, 1);
    EXPECT_EQ(im.tim().Obj_Seq, 0);
    EXPECT_EQ(im.t().Vari(1), 0);
    EXPECT_EQ(im.t().Vari(2), 0);
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(im.f().Xmrg(c), 0.0) << c;
  }
  {
    // The objective is the slack of internal row 1, maximised.
    PostModel pm(0, 1, -1);
    InternalModel& im = pm.im;
    im.tmi().TUM->ObjCol = 4 + 1;
    im.tim().ObjDir = -1;
    talvex::def_object(im.tmi());
    EXPECT_EQ(im.tim().NumObjNz, 1);
    EXPECT_EQ(im.tim().Obj_Linear, 1);
    EXPECT_EQ(im.tim().Obj_Seq, 0);
    EXPECT_EQ(im.t().ObjColI(1), 3);  // NumCol + 1
    EXPECT_EQ(im.t().ObjColU(1), 5);
    EXPECT_EQ(im.t().ObjNz(1), 1.0);
  }
}
