// Objective of the internal model and its gradient: the distance objective,
// the objective through the post-triangular rows with their bound hits and
// failures, and the adjoint gradient against differences and across
// threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "constr/constr.h"
#include "eval_fixture.h"
#include "internal_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::fixed_row;
using evaltest::free_row;
using evaltest::InternalModel;
using evaltest::Layout;
using evaltest::RowDef;


// ---- the distance objective of the linear-feasibility model

struct DistanceCase {
  const char* name;
  bool all_cols;
  int num_obj_cols;
  double expected;
};

class Distance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(Distance, DividesByTheReferenceSizeOfAtLeastOne) {
  const DistanceCase& c = GetParam();
  Fixture fx(2, {free_row({{1, 1.0}, {2, 1.0}}, {})}, {1.0, 6.0});
  Layout l;
  l.rows = {1};
  l.cols = {1, 2};
  l.scales = {2.0, 1.0, 1.0};
  l.model_type = 1;
  InternalModel im(fx, l);
  im.tim().Obj_Seq = c.all_cols ? 1 : 0;
  im.tim().NumObjNz = c.num_obj_cols;
  // List entry 1 is column 2 with reference 4; entry 2 column 1 with 0.5.
  im.t().ObjColI(1) = 2;
  im.t().ObjColI(2) = 1;
  im.t().XIni(1) = 4.0;
  im.t().XIni(2) = 0.5;
  im.t().ObjNz(1) = im.t().ObjNz(2) = -7.0;
  double step = 0.0;
  EXPECT_EQ(talvex::object_int(im.tmi(), step, 1), c.expected);
  EXPECT_EQ(step, 1.0);
  talvex::dobject_int(im.tmi());
  if (c.num_obj_cols == 0 && !c.all_cols) {
    EXPECT_EQ(im.t().ObjNz(1), -7.0);  // nothing written
    return;
  }
  // The gradient against central differences of the objective.
  const int n = c.all_cols ? 2 : c.num_obj_cols;
  for (int k = 1; k <= n; ++k) {
    const int j = c.all_cols ? k : im.t().ObjColI(k);
    const double x = im.t().XSol(j), h = 1e-6;
    im.t().XSol(j) = x + h;
    const double up = talvex::object_int(im.tmi(), step, 1);
    im.t().XSol(j) = x - h;
    const double down = talvex::object_int(im.tmi(), step, 1);
    im.t().XSol(j) = x;
    EXPECT_NEAR(im.t().ObjNz(k), (up - down) / (2 * h), 1e-6) << "entry " << k;
  }
  EXPECT_TRUE(fx.calls.empty());  // no evaluation is needed
}

// The point in user units is (1, 6); references: list (4 for column 2, 0.5
// for column 1), all columns (4 for column 1, 0.5 for column 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, Distance,
    ::testing::Values(DistanceCase{"EmptyList", false, 0, 0.0},
                      DistanceCase{"ListOfTwo", false, 2, 0.25 + 0.25},
                      DistanceCase{"AllColumns", true, 0, 0.5625 + 30.25}),
    [](const ::testing::TestParamInfo<DistanceCase>& i) {
      return std::string(i.param.name);
    });

// ---- the objective through the post-triangular rows
//
// x1, x2 internal (row 1 only holds them); row 2 solved for y (column 3):
// -y + x1^2 + 2 x2 = 0; row 3 solved for z (column 4): -z + y^2 + x1 = 0; the
// objective is z. At x = (1, 2): y = 5, z = 26.
struct Post {
  explicit Post(int threads = 1, double scale1 = 1.0, double scale2 = 1.0,
                int neg_dir = 1, bool objective_row = false, double a2 = 2.0,
                double rhs2 = 0.0)
      : fx(4,
           {free_row({{1, 1.0}, {2, 1.0}}, {}),
            fixed_row({{2, a2}, {3, -1.0}}, {{1, 1.0}}, rhs2),
            objective_row ? free_row({{1, 1.0}}, {{3, 1.0}})
                          : fixed_row({{1, 1.0}, {4, -1.0}}, {{3, 1.0}}, 0.0)},
           {1.0, 2.0, 0.0, 0.0}, threads),
        im(fx, [&] {
          Layout l;
          l.rows = {1};
          l.cols = {1, 2};
          l.scales = {scale1, scale2, 1.0};
          l.post_rows = {2, 3};
          l.post_cols = {3, objective_row ? 0 : 4};
          l.post_levels = {1, 2, 3};
          l.elim_levels = {1, 2, 3};
          l.model_type = 3;
          l.neg_dir = neg_dir;
          l.obj_row = objective_row ? 3 : 0;
          l.obj_col = 4;
          return l;
        }()) {
    im.tmi().Eval_Context = 8;
    im.tim().Obj_Seq = 1;
  }
  double objective(int report = 1) {
    talvex::update_xusr(im.tmi());
    return talvex::object_int(im.tmi(), step, report);
  }
  Fixture fx;
  InternalModel im;
  double step = 0.0;
};

struct PostValueCase {
  const char* name;
  int neg_dir;
  bool objective_row;
  double expected;
};

class PostObjective : public ::testing::TestWithParam<PostValueCase> {};

TEST_P(PostObjective, SolvesTheLevelsAndReadsTheObjective) {
  const PostValueCase& c = GetParam();
  Post m(1, 1.0, 1.0, c.neg_dir, c.objective_row);
  m.im.tim().Res_AbsSum = 7.0;
  m.im.tim().Res_AbsMax = 3.0;
  EXPECT_EQ(m.objective(), c.expected);
  EXPECT_EQ(m.step, 1.0);
  EXPECT_EQ(m.fx.f().Xusr(3), 5.0);
  EXPECT_EQ(m.fx.f().Gres(2), 0.0);
  EXPECT_EQ(m.fx.f().Gres(3), 0.0);
  EXPECT_EQ(m.im.tim().Res_AbsSum, 7.0);  // restored
  EXPECT_EQ(m.im.tim().Res_AbsMax, 3.0);
  EXPECT_EQ(m.im.tmi().Eval_Context, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostObjective,
    ::testing::Values(PostValueCase{"MinimiseVariable", 1, false, 26.0},
                      PostValueCase{"MaximiseVariable", -1, false, -26.0},
                      PostValueCase{"NoObjective", 0, false, 0.0},
                      // The objective row's slack: s = -(y^2 + x1), and the
                      // sign is turned for a row.
                      PostValueCase{"MinimiseRow", 1, true, 26.0}),
    [](const ::testing::TestParamInfo<PostValueCase>& i) {
      return std::string(i.param.name);
    });

TEST(ObjectInt, WithoutPostRowsReadsTheObjectiveFromTheUserPoint) {
  Fixture fx(2, {free_row({{1, 1.0}, {2, 1.0}}, {})}, {1.5, 2.5});
  Layout l;
  l.rows = {1};
  l.cols = {1, 2};
  l.obj_col = 2;
  l.neg_dir = -1;
  InternalModel im(fx, l);
  im.tim().Res_AbsMax = 4.0;
  im.tmi().Eval_Context = 7;
  double step = 0.0;
  talvex::update_xusr(im.tmi());
  EXPECT_EQ(talvex::object_int(im.tmi(), step, 1), -2.5);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(im.tim().Res_AbsMax, 4.0);
  EXPECT_EQ(im.tmi().Eval_Context, 7);
}

TEST(ObjectInt, ZeroResidualLeavesThePivotVariable) {
  Post m;
  m.im.p().PostIniStruc(1) = 5.0;  // y already solves row 2 at x = (1, 2)
  m.fx.value_flag.clear();
  EXPECT_EQ(m.objective(), 26.0);
  EXPECT_EQ(m.fx.f().Xusr(3), 5.0);
}

// ---- bound hits

struct BoundCase {
  const char* name;
  double y_max, z_max;
  int report;
  bool square;
  double step;         // step factor
  double y, z;         // values after
  int int_stat;        // 26 when unchanged
  int errmsg_col;      // column of the report, 0: none
  const char* errmsg;  // its text
  int message;         // 2125 or 2139 shown once, 0: none
  double r2;           // 2125: the value the critical variable would take
  double g2;           // row 2's residual after: its value at y less rhs
};

class BoundHit : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundHit, ShortensTheStepAndReportsAsAsked) {
  const BoundCase& c = GetParam();
  Post m;
  m.fx.f().Xmax(3) = c.y_max;
  m.fx.f().Xmax(4) = c.z_max;
  m.im.tmi().LSSQRS = c.square ? 1 : 0;
  m.im.tmi().IntStat = 26;
  m.objective(c.report);
  EXPECT_EQ(m.step, c.step);
  EXPECT_EQ(m.fx.f().Xusr(3), c.y);
  EXPECT_EQ(m.fx.f().Xusr(4), c.z);
  EXPECT_EQ(m.fx.f().Gres(2), c.g2);
  EXPECT_EQ(m.im.tmi().IntStat, c.int_stat);
  EXPECT_EQ(m.im.tmi().StopLevel, 0);
  if (c.errmsg_col == 0) {
    EXPECT_TRUE(m.fx.errmsgs.empty());
  } else {
    ASSERT_EQ(m.fx.errmsgs.size(), 1u);
    EXPECT_EQ(m.fx.errmsgs[0].col, c.errmsg_col);
    EXPECT_EQ(m.fx.errmsgs[0].row, 0);
    EXPECT_EQ(m.fx.errmsgs[0].text.rfind(c.errmsg, 0), 0u);
  }
  for (int msg : {2125, 2139}) {
    const bool with_values = msg == 2125;
    EXPECT_EQ(m.fx.shown(msg, with_values ? m.im.tmi().RTMAXV : 0.0,
                         with_values ? c.r2 : 0.0),
              msg == c.message ? 1 : 0)
        << msg;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundHit,
    ::testing::Values(
        // Over the bound by no more than RTNWMI in row terms: on the bound.
        BoundCase{"WithinToleranceGoesOnTheBound", 5.0 - 1e-10, 1e15, 1, false,
                  1.0, 5.0 - 1e-10, (5.0 - 1e-10) * (5.0 - 1e-10) + 1.0, 26, 0,
                  "", 0, 0.0, 0.0},
        // y would go from 0 to 5 but stops at 4: 4/5 of the move; row 2
        // keeps what y at 4 leaves.
        BoundCase{"ReportedPutsTheVariableOnItsBound", 4.0, 1e15, 1, false, 0.8,
                  4.0, 17.0, 12, 3, "Free variable becomes too large", 2125,
                  5.0, 1.0},
        // y stays at 0, where row 2 is 5 (not 0, as if it held).
        BoundCase{"UnreportedKeepsTheOldValue", 4.0, 1e15, 0, false, 0.8, 0.0,
                  1.0, 26, 0, "", 0, 5.0, 5.0},
        // The smaller fraction of two hits names the critical variable.
        BoundCase{"TwoHitsKeepTheSmallerFraction", 4.0, 8.5, 1, false, 0.5, 4.0,
                  8.5, 12, 4, "Free variable becomes too large", 2125, 17.0,
                  1.0},
        BoundCase{"SquareSystemReportsEvenWithoutReport", 4.0, 1e15, 0, true,
                  0.8, 0.0, 1.0, 15, 3,
                  "The variable tries to exceed its bound.", 2139, 0.0, 5.0}),
    [](const ::testing::TestParamInfo<BoundCase>& i) {
      return std::string(i.param.name);
    });

TEST(BoundHit, SquareSystemTakesTheLargestResidualFromTheCriticalRow) {
  Post m;
  m.fx.f().Xmax(3) = 4.0;
  m.im.tmi().LSSQRS = 1;
  m.objective(1);
  EXPECT_EQ(m.im.tmi().IntStat, 15);
  EXPECT_EQ(m.im.tim().Res_AbsMax, 1.0);  // (4 - 5) * -1 left in row 2
  EXPECT_EQ(m.fx.f().Gres(2), 1.0);
}

// Row 2 as -y + x1^2 + 1e7 x2 = 2e7: y = 1, but the row's terms of 2e7
// round by about 1e-8 when it is evaluated. y past its bound by a few of
// those roundings lands on the bound, as one within RTNWMI does, and so
// does one within the row's feasibility measure (TOL_FEAS_TRIA times its
// size, 0.2 here; 0.15 is past TOL_FEAS_MIN times it, 0.008); 0.3 past it
// is a bound hit.
TEST(BoundHit, PivotWithinTheRowsRoundingOfItsBoundGoesOnIt) {
  struct Case {
    const char* name;
    double over;  // how far y's solution lies past its bound
    double step;
    int int_stat;
  };
  const Case cases[] = {{"WithinRounding", 1e-8, 1.0, 26},
                        {"WithinTheRowMeasure", 0.15, 1.0, 26},
                        {"BeyondTheRowMeasure", 0.3, 1.0 - 0.3, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Post m(1, 1.0, 1.0, 1, false, 1e7, 2e7);
    m.fx.f().Xmax(3) = 1.0 - c.over;
    m.im.tmi().IntStat = 26;
    m.objective(1);
    EXPECT_EQ(m.fx.f().Xusr(3), 1.0 - c.over);
    EXPECT_EQ(m.step, c.step);
    EXPECT_EQ(m.im.tmi().IntStat, c.int_stat);
  }
}

// ---- failures

struct FailureCase {
  const char* name;
  bool zero_pivot;  // y's element in row 2 is 0, else row 2 fails to evaluate
  int report;
  int func_error_stop;
  int stop;
  int int_stat;
  int shown_3040;
};

class PostFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PostFailure, GivesStepMinusOneAndWithReportEndsTheModel) {
  const FailureCase& c = GetParam();
  Post m;
  m.im.tmi().LFEERR = 10;
  m.im.tmi().IntStat = 26;
  if (c.zero_pivot) {
    m.fx.f().RJac(m.fx.f().JpC2R(m.im.element(2, 3))) = 0.0;
  } else {
    m.fx.value_flag = {2};
  }
  m.objective(c.report);
  EXPECT_EQ(m.step, -1.0);
  EXPECT_EQ(m.im.tmi().Eval_Failed, 1);
  EXPECT_EQ(m.im.tmi().StopLevel, c.stop);
  EXPECT_EQ(m.im.tmi().IntStat, c.int_stat);
  EXPECT_EQ(m.im.tmi().Func_Error_Stop, c.func_error_stop);
  EXPECT_EQ(m.fx.shown(3040), c.shown_3040);
  EXPECT_EQ(m.fx.shown(1011), c.shown_3040);
  // Nothing infinite or undefined reaches the point.
  for (int j = 1; j <= 4; ++j) EXPECT_TRUE(std::isfinite(m.fx.f().Xusr(j)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostFailure,
    ::testing::Values(
        FailureCase{"ZeroPivotReported", true, 1, 1, 94, 10, 1},
        FailureCase{"ZeroPivotUnreported", true, 0, 0, 0, 26, 0},
        FailureCase{"FailedLevelReported", false, 1, 1, 94, 10, 1},
        FailureCase{"FailedLevelUnreported", false, 0, 0, 0, 26, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& i) {
      return std::string(i.param.name);
    });

// ---- the gradient

// Central differences of object_int by internal column.
std::vector<double> differences(Post& m) {
  std::vector<double> out;
  for (int j = 1; j <= 2; ++j) {
    const double x = m.im.t().XSol(j), h = 1e-5;
    m.im.t().XSol(j) = x + h;
    m.im.tmi().XusrCurrent = 0;
    const double up = m.objective();
    m.im.t().XSol(j) = x - h;
    m.im.tmi().XusrCurrent = 0;
    const double down = m.objective();
    m.im.t().XSol(j) = x;
    m.im.tmi().XusrCurrent = 0;
    out.push_back((up - down) / (2 * h));
  }
  m.objective();
  return out;
}

struct GradientCase {
  const char* name;
  double scale1, scale2;
  int neg_dir;
  bool objective_row;
  double g1, g2;  // dz/dx1, dz/dx2 in user units
};

class DobjectInt : public ::testing::TestWithParam<GradientCase> {};

TEST_P(DobjectInt, AdjointPassAgreesWithHandAndDifferences) {
  const GradientCase& c = GetParam();
  Post m(1, c.scale1, c.scale2, c.neg_dir, c.objective_row);
  const std::vector<double> fd = differences(m);
  talvex::dobject_int(m.im.tmi());
  EXPECT_EQ(m.im.tmi().Eval_Failed, 0);
  EXPECT_EQ(m.im.t().ObjNz(1), c.neg_dir * c.g1 * c.scale1);
  EXPECT_EQ(m.im.t().ObjNz(2), c.neg_dir * c.g2 * c.scale2);
  // Differences of a quartic: accurate to about h^2 times its size.
  EXPECT_NEAR(m.im.t().ObjNz(1), fd[0], 1e-6 * std::abs(c.g1 * c.scale1) + 1e-6);
  EXPECT_NEAR(m.im.t().ObjNz(2), fd[1], 1e-6 * std::abs(c.g2 * c.scale2) + 1e-6);
  EXPECT_EQ(m.im.tmi().Eval_Context, 8);
  // The entries read for the gradient are left at zero.
  EXPECT_EQ(m.fx.f().Xmrg(1), 0.0);
  EXPECT_EQ(m.fx.f().Xmrg(2), 0.0);
}

// dz/dx1 = 2 y 2 x1 + 1 = 21, dz/dx2 = 2 y 2 = 20 at x = (1, 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, DobjectInt,
    ::testing::Values(
        GradientCase{"Unscaled", 1.0, 1.0, 1, false, 21.0, 20.0},
        GradientCase{"Scaled", 0.5, 4.0, 1, false, 21.0, 20.0},
        GradientCase{"Maximised", 1.0, 1.0, -1, false, 21.0, 20.0},
        GradientCase{"ObjectiveRow", 2.0, 1.0, 1, true, 21.0, 20.0}),
    [](const ::testing::TestParamInfo<GradientCase>& i) {
      return std::string(i.param.name);
    });

TEST(DobjectInt, NoDirectionOnlyEvaluatesTheDerivatives) {
  Post m(1, 1.0, 1.0, 0);
  m.objective();
  m.im.t().ObjNz(1) = m.im.t().ObjNz(2) = -7.0;
  m.fx.calls.clear();
  talvex::dobject_int(m.im.tmi());
  EXPECT_EQ(m.im.t().ObjNz(1), -7.0);
  EXPECT_EQ(m.fx.rows_called(2), std::vector<int>({2, 3}));
}

// A large post-triangle: 700 rows y_p = sum over 200 internal columns, one
// elimination level, then the objective row z = sum of c_p y_p^2 (level 2).
struct LargePost {
  static constexpr int kCols = 200, kRows = 700;
  explicit LargePost(int thread_c, int thread_s)
      : fx(kCols + kRows + 1, rows(), point(), 4), im(fx, layout()) {
    im.tmi().ThreadC = thread_c;
    im.tmi().ThreadS = thread_s;
    im.tmi().WRTPAR = 1;
    im.tim().Obj_Seq = 1;
  }
  static std::vector<RowDef> rows() {
    std::vector<RowDef> out;
    out.push_back(free_row({{1, 1.0}}, {}));  // the internal row
    for (int p = 1; p <= kRows; ++p) {
      RowDef r = fixed_row({{kCols + p, -1.0}}, {}, 0.0);
      for (int j = 1; j <= kCols; ++j) {
        const double a = 0.5 + ((p * 7 + j * 3) % 11) / 8.0;
        if ((p + j) % 3 == 0) {
          r.nonlinear.push_back({j, a});
        } else {
          r.linear.push_back({j, a});
        }
      }
      out.push_back(r);
    }
    RowDef z = fixed_row({{kCols + kRows + 1, -1.0}}, {}, 0.0);
    for (int p = 1; p <= kRows; ++p)
      z.nonlinear.push_back({kCols + p, 1.0 / (1 + p % 5)});
    out.push_back(z);
    return out;
  }
  static std::vector<double> point() {
    std::vector<double> x(kCols + kRows + 1, 0.0);
    for (int j = 1; j <= kCols; ++j) x[static_cast<size_t>(j - 1)] = 0.01 * (j % 17) - 0.05;
    return x;
  }
  static Layout layout() {
    Layout l;
    l.rows = {1};
    for (int j = 1; j <= kCols; ++j) l.cols.push_back(j);
    for (int p = 1; p <= kRows + 1; ++p) {
      l.post_rows.push_back(1 + p);
      l.post_cols.push_back(kCols + p);
    }
    l.post_levels = {1, kRows + 1, kRows + 2};
    l.elim_levels = {1, kRows + 1, kRows + 2};
    l.obj_col = kCols + kRows + 1;
    return l;
  }
  std::vector<double> gradient(bool* parallel = nullptr) {
    double step = 0.0;
    talvex::update_xusr(im.tmi());
    talvex::object_int(im.tmi(), step, 1);
    EXPECT_EQ(step, 1.0);
    talvex::dobject_int(im.tmi());
    EXPECT_EQ(im.tmi().StopLevel, 0);
    std::vector<double> g;
    for (int j = 1; j <= kCols; ++j) g.push_back(im.t().ObjNz(j));
    // The multipliers of the post rows sit in their slack entries.
    for (int p = 1; p <= kRows + 1; ++p)
      g.push_back(fx.f().Xmrg(kCols + kRows + 1 + 1 + p));
    // The pivot variables themselves end at zero.
    for (int p = 1; p <= kRows + 1; ++p)
      EXPECT_EQ(fx.f().Xmrg(kCols + p), 0.0) << "pivot " << p;
    if (parallel != nullptr) {
      talvex::tvnout(im.tmi());
      *parallel = false;
      for (const std::string& line : fx.doc)
        if (line.find("Running Dobject_Int loop in parallel.") != std::string::npos)
          *parallel = true;
    }
    return g;
  }
  Fixture fx;
  InternalModel im;
};

TEST(DobjectInt, ThreadedPassAgreesWithTheSequentialOne) {
  LargePost seq(1, 1), par(4, 4);
  bool seq_parallel = true, par_parallel = false;
  const std::vector<double> a = seq.gradient(&seq_parallel);
  const std::vector<double> b = par.gradient(&par_parallel);
  EXPECT_FALSE(seq_parallel);
  EXPECT_TRUE(par_parallel);
  ASSERT_EQ(a.size(), b.size());
  // Sums in another order: equal to rounding of the largest terms.
  for (size_t k = 0; k < a.size(); ++k)
    EXPECT_NEAR(a[k], b[k], 1e-12 * (1.0 + std::abs(a[k]))) << k;
  EXPECT_EQ(par.fx.f().JacR(1), 0.0);
}

TEST(DobjectInt, ThreadedPassIsBitIdenticalOnOneAndFourThreads) {
  LargePost one(4, 1), four(4, 4);
  const std::vector<double> a = one.gradient();
  const std::vector<double> b = four.gradient();
  EXPECT_TRUE(a == b);
}

}  // namespace
