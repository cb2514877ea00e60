// The internal Jacobian of a model with definitions, built through the
// control rows and columns and refreshed by the derivative evaluation
// after a new point, by rows (copyrow) and by columns (the control-column
// pass), against a dense elimination at the host's derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "constr/internal_fixture.h"
#include "defcon/control.h"
#include "defcon/control_fixture.h"
#include "intusr/build.h"
#include "matrix/matrix.h"
#include "utilities/memory.h"

namespace {

using evaltest::Fixture;
using evaltest::free_row;
using evaltest::InternalModel;
using evaltest::Layout;

// Full rows 1, 2 and columns 1, 2 (x1, x2); row 3 defines column 3 (y1),
// row 4 column 4 (y2):
//   row 3: y1 + x1^2            row 4: 2 y2 + 0.5 y1^2 + x2
//   row 1: x1 + y2^2            row 2: 3 y1 + 2 x2^2
std::vector<evaltest::RowDef> chain_rows() {
  return {free_row({{1, 1.0}}, {{4, 1.0}}), free_row({{3, 3.0}}, {{2, 2.0}}),
          free_row({{3, 1.0}}, {{1, 1.0}}),
          free_row({{4, 2.0}, {2, 1.0}}, {{3, 0.5}})};
}

// The internal model of the full rows and columns, built through the
// control structures, with its row-wise copy; scales 1.
struct Built {
  Fixture fx{4, chain_rows(), {1.0, 2.0, -1.0, 0.5}};
  InternalModel im{fx, [] {
                     Layout l;
                     l.rows = {1, 2};
                     l.cols = {1, 2};
                     l.def_rows = {3, 4};
                     l.def_cols = {3, 4};
                     l.def_levels = {1, 2, 3};
                     return l;
                   }()};

  explicit Built(int8_t by_col) {
    using namespace talvex;
    Talvex_Model_Info& t = im.tmi();
    Talvex_Preproc_Info& tp = im.tpi();
    controltest::set_up_controls(t);
    tp.NumLinRow = tp.NumLinCol = 0;
    tp.NumNPRow = tp.NumFulRow;
    tp.NumNpCol = tp.NumFulCol;
    tp.UpdateByCol = by_col;
    fx.deriv();
    u2i_size(t);
    u2i_body(t);
    EXPECT_EQ(t.StopLevel, 0);
    Talvex_Internal_Model& ti = im.tim();
    Talvex_Internal_Model_F& tf = im.t();
    for (IntMember m : {tim::Stlr, tim::Lnlr, tim::Rcnu, tim::JpR2C,
                        tim::JpC2R, tim::HelpI})
      deallocate_int(t, m, false);
    const int32_t nz = ti.NumNz, m = ti.NumRow;
    allocate_int(t, tim::Stlr, m * t.ThreadC + 1);
    allocate_int(t, tim::Lnlr, m);
    allocate_int(t, tim::Rcnu, nz);
    allocate_int(t, tim::JpR2C, nz);
    allocate_int(t, tim::JpC2R, nz);
    allocate_int(t, tim::HelpI, m * t.ThreadC + 1);
    int32_t longest = 0;
    transpose_spnl(t, tf.Rnum, tf.Jact, tf.Cnum, tf.Stlr, tf.Lnlr, tf.JpR2C,
                   tf.JpC2R, tf.Rcnu, tf.HelpI, nz, m, longest);
    EXPECT_EQ(t.StopLevel, 0);
  }
  // Jace by internal row and column.
  std::vector<std::vector<double>> jacobian() {
    const talvex::Talvex_Internal_Model_F& f = im.t();
    std::vector<std::vector<double>> out(3, std::vector<double>(3, 0.0));
    for (int32_t j = 1; j <= 2; ++j)
      for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p)
        out[f.Rnum(p)][j] = f.Jace(p);
    return out;
  }
};

TEST(ControlEval, JacobianThroughTheDefinitionsFollowsANewPoint) {
  for (int8_t by_col : {0, 1}) {
    Built b(by_col);
    // Every entry is reached: four elements, all through a definition.
    EXPECT_EQ(b.im.tim().NumNz, 4);
    for (const std::vector<double>& point :
         {std::vector<double>{3.0, -1.0, 2.0, -0.25},
          std::vector<double>{0.5, 4.0, -3.0, 1.5}}) {
      for (int32_t c = 1; c <= 4; ++c)
        b.fx.f().Xusr(c) = point[static_cast<size_t>(c - 1)];
      b.im.tmi().XusrCurrent = 1;
      talvex::deriv_int(b.im.tmi());
      ASSERT_EQ(b.im.tmi().StopLevel, 0);
      const auto e = controltest::dense_elimination(b.im.tmi());
      const auto jac = b.jacobian();
      const double x1 = point[0], y1 = point[2], y2 = point[3];
      // d(row 1)/dx1 = 1 + 2 y2 * (-(0.5 * 2 y1) / 2) * (-2 x1)
      EXPECT_NEAR(e[1][1], 1.0 + 2.0 * y2 * (-y1 / 2.0) * (-2.0 * x1), 1e-12);
      for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 1; j <= 2; ++j)
          EXPECT_NEAR(jac[i][j], e[i][j], 1e-12 * std::max(1.0, std::fabs(e[i][j])))
              << "by_col " << int{by_col} << " row " << i << " col " << j;
      EXPECT_TRUE(b.im.tpi().UpdtCon.Data[0] == 0.0 &&
                  b.im.tpi().UpdtCon.Data[1] == 0.0);
    }
  }
}

}  // namespace
