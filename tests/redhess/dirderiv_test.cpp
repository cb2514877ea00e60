// Directional second derivatives through the shared test host in both
// calling conventions: the three methods against the analytic product, the
// row list and the callback protocol, the failure counting with its limit,
// callback errors, and the difference method's step rules.
#include "redhess/dirderiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "second_order_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sotest {
namespace {

using talvex::dir_2nd_deriv;
using talvex::perturb_in_box;

enum class Method { Lagr, Rows, Diff };

TEST(DirSecondDeriv, EveryMethodGivesTheLagrangianProduct) {
  // The host's products are exact; one-sided differences of cubic rows
  // err by about h |dx|^2 with h = 1e-5 / rms(dx).
  struct Case {
    Method method;
    double tol;
  } cases[] = {
      {Method::Lagr, 1e-13}, {Method::Rows, 1e-13}, {Method::Diff, 1e-4}};
  for (const Setting& s : kSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tvtest::describe(s) + " method " +
                   std::to_string(static_cast<int>(c.method)));
      SmallRig rig(s.conv, s.base, c.method == Method::Lagr,
                   c.method == Method::Rows, false);
      if (c.method == Method::Diff) rig.evaluation(true);
      int32_t nodrv = -1;
      dir_2nd_deriv(rig.tmi(), nodrv);
      ASSERT_EQ(rig.tmi().StopLevel, 0);
      EXPECT_EQ(nodrv, 0);
      const std::vector<double> want = rig.expected_product();
      const talvex::Talvex_User_Model_F& f = *rig.tmi().TUM_F;
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(f.Hv(j), want[j - 1], c.tol * (1 + std::fabs(want[j - 1])))
            << "Hv(" << j << ")";
      // The point is the base point again; NEWPT is 2 after a product.
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(f.Xusr(j), f.XBase(j));
      EXPECT_EQ(rig.tmi().NewPt_2D, 2);
      const tvtest::SecondHost& h = rig.host.second;
      if (c.method == Method::Rows) {
        // Only the nonlinear rows with a nonzero multiplier, host-numbered.
        ASSERT_EQ(h.ini_rows.size(), 1u);
        EXPECT_EQ(h.ini_rows[0], (std::vector<int>{s.base, s.base + 1}));
        EXPECT_EQ(h.ini_newpt[0], 1);
        EXPECT_EQ(h.dir_rows, (std::vector<int>{s.base, s.base + 1}));
        EXPECT_EQ(h.end_calls, 1);
      }
      if (c.method == Method::Lagr) {
        EXPECT_EQ(h.lagr_newpt, std::vector<int>{1});
      }
      if (c.method == Method::Diff) {
        EXPECT_EQ(rig.host.eval.rows(2),
                  (std::vector<int>{s.base, s.base + 1}));
      }
    }
  }
}

TEST(DirSecondDeriv, ZeroMultiplierRowsAreNotEvaluated) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    SmallRig rig(s.conv, s.base, false, true, false);
    rig.set_point({1.5, -0.5, 2.0}, {0.3, -0.2, 0.5}, {0.0, -1.5, 0.7});
    int32_t nodrv = -1;
    dir_2nd_deriv(rig.tmi(), nodrv);
    EXPECT_EQ(nodrv, 0);
    EXPECT_EQ(rig.host.second.dir_rows, std::vector<int>{s.base + 1});
    const std::vector<double> want = rig.expected_product();
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(rig.tmi().TUM_F->Hv(j), want[j - 1], 1e-13);
  }
  // All multipliers zero: an empty list, no 2DDirEnd, a zero product.
  SmallRig rig(Conv::C, 1, false, true, false);
  rig.set_point({1.5, -0.5, 2.0}, {0.3, -0.2, 0.5}, {0.0, 0.0, 0.0});
  int32_t nodrv = -1;
  dir_2nd_deriv(rig.tmi(), nodrv);
  EXPECT_EQ(nodrv, 0);
  ASSERT_EQ(rig.host.second.ini_rows.size(), 1u);
  EXPECT_TRUE(rig.host.second.ini_rows[0].empty());
  EXPECT_EQ(rig.host.second.end_calls, 0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(rig.tmi().TUM_F->Hv(j), 0.0);
}

TEST(DirSecondDeriv, HostFailuresAreCountedUpToTheLimit) {
  // Each case fails one product; with LIM_ERR_2DDIR = 1 the second failure
  // switches the host's products off (message 3300) and the next product
  // comes from differences.
  struct Case {
    const char* name;
    bool lagr;
    void (*fault)(tvtest::SecondHost&, int base);
    int dir_calls;  // 2DDir calls of one failing product
    int end_calls;
  } cases[] = {
      {"2DDirLagr NODRV", true,
       [](tvtest::SecondHost& h, int) { h.lagr_nodrv = 1; }, 0, 0},
      {"2DDirLagr value 1e100", true,
       [](tvtest::SecondHost& h, int) { h.lagr_first = 1e100; }, 0, 0},
      {"2DDirIni NODRV", false,
       [](tvtest::SecondHost& h, int) { h.ini_nodrv = 1; }, 0, 0},
      {"2DDir NODRV ends the rows", false,
       [](tvtest::SecondHost& h, int b) { h.dir_nodrv.insert(b); }, 1, 0},
      {"2DDir NaN", false,
       [](tvtest::SecondHost& h, int b) { h.dir_nan.insert(b + 1); }, 2, 0},
      {"2DDirEnd NODRV", false,
       [](tvtest::SecondHost& h, int) { h.end_nodrv = 1; }, 2, 1},
  };
  for (const Setting& s : kSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tvtest::describe(s) + " " + c.name);
      SmallRig rig(s.conv, s.base, c.lagr, !c.lagr, false);
      rig.evaluation(false);
      rig.tmi().LF2DRV = 1;
      rig.tmi().TIM->HesVal_OK = 1;
      c.fault(rig.host.second, s.base);
      int32_t nodrv = 0;
      dir_2nd_deriv(rig.tmi(), nodrv);
      ASSERT_EQ(rig.tmi().StopLevel, 0);
      EXPECT_NE(nodrv, 0);
      EXPECT_EQ(rig.tmi().Cnt_Err_2DDir, 1);
      EXPECT_EQ(rig.tmi().TIM->HesVal_OK, 0);
      EXPECT_EQ(static_cast<int>(rig.host.second.dir_rows.size()), c.dir_calls);
      EXPECT_EQ(rig.host.second.end_calls, c.end_calls);
      EXPECT_EQ(rig.tmi().UseDir2D, 1);
      EXPECT_FALSE(rig.doc_has("Directional Second Derivative routine"));

      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(rig.tmi().Cnt_Err_2DDir, 2);
      EXPECT_EQ(rig.tmi().UseDir2D, 0);
      EXPECT_TRUE(rig.doc_has(
          "The Directional Second Derivative routine has failed 1 times."));
      EXPECT_TRUE(rig.doc_has("will not be used any more."));

      // From now on the product comes from FDEval differences.
      rig.host.second.dir_rows.clear();
      rig.host.second.lagr_calls = 0;
      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(nodrv, 0);
      EXPECT_TRUE(rig.host.second.dir_rows.empty());
      EXPECT_EQ(rig.host.second.lagr_calls, 0);
      EXPECT_EQ(rig.tmi().Cnt_Err_2DDir, 2);
      const std::vector<double> want = rig.expected_product();
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(rig.tmi().TUM_F->Hv(j), want[j - 1],
                    1e-4 * (1 + std::fabs(want[j - 1])));
    }
  }
}

TEST(DirSecondDeriv, CallbackErrorsStopTheSolve) {
  struct Case {
    const char* name;
    bool lagr;
    void (*fault)(tvtest::SecondHost&, int base);
    const char* text;
  } cases[] = {
      {"2DDirLagr", true, [](tvtest::SecondHost& h, int) { h.lagr_result = 5; },
       "2DDirLagr routine returned Error="},
      {"2DDirIni", false, [](tvtest::SecondHost& h, int) { h.ini_result = 5; },
       "2DDirIni routine returned Error="},
      {"2DDir", false,
       [](tvtest::SecondHost& h, int b) { h.dir_fail.insert(b + 1); },
       "2DDir routine returned Error="},
      {"2DDirEnd", false, [](tvtest::SecondHost& h, int) { h.end_result = 5; },
       "2DDirEnd routine returned Error="},
  };
  for (const Setting& s : kSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tvtest::describe(s) + " " + c.name);
      SmallRig rig(s.conv, s.base, c.lagr, !c.lagr, false);
      c.fault(rig.host.second, s.base);
      int32_t nodrv = 0;
      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(rig.tmi().StopLevel, 98);
      EXPECT_NE(rig.tmi().Usrerr, 0);
      EXPECT_TRUE(rig.doc_has(c.text));
      EXPECT_EQ(rig.tmi().Cnt_Err_2DDir, 0);
      EXPECT_EQ(rig.tmi().NewPt_2D, 1);
    }
  }
}

TEST(DirSecondDeriv, DifferenceStepRules) {
  // No step allowed: no evaluation. A point that leaves its box in the
  // negative-curvature search is corrected in that variable only and
  // differenced against the stored Jacobian. A failing FDEval gives no
  // product. The point is restored in every case.
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    {
      SmallRig rig(s.conv, s.base, false, false, false);
      rig.evaluation(false);
      rig.tmi().TIM->StepMax_Column = 0.0;
      int32_t nodrv = 0;
      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(nodrv, 1);
      EXPECT_TRUE(rig.host.eval.fdeval.empty());
      EXPECT_EQ(rig.tmi().NewPt_2D, 1);
    }
    {
      SmallRig rig(s.conv, s.base, false, false, false);
      rig.evaluation(false);
      rig.tmi().TIM->NegCurve_FD = 1;
      rig.tmi().TUM_F->Xmax(1) = 1.5;  // x1 sits at its bound, dx1 > 0
      int32_t nodrv = -1;
      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(nodrv, 0);
      // The product of x1 fixed: the dx1 terms are lost, h = 1e-3/rms.
      const talvex::Talvex_User_Model_F& f = *rig.tmi().TUM_F;
      EXPECT_EQ(f.Xusr(1), 1.5);
      EXPECT_TRUE(std::isfinite(f.Hv(1)));
    }
    {
      SmallRig rig(s.conv, s.base, false, false, false);
      rig.evaluation(false);
      rig.host.eval.deriv_flag.insert(s.base + 1);
      int32_t nodrv = 0;
      dir_2nd_deriv(rig.tmi(), nodrv);
      EXPECT_EQ(nodrv, 1);
      EXPECT_EQ(rig.tmi().Cnt_Err_2DDir, 0);
      for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(rig.tmi().TUM_F->Xusr(j), rig.tmi().TUM_F->XBase(j));
    }
  }
}

TEST(DirSecondDeriv, ThreadedLoopsGiveTheSameProductForAnyTeam) {
  // Rows nonlinear in every variable, enough work for the threaded 2DDir
  // loop (24 rows, 4800 elements) and for the threaded differences (24
  // rows, 98400 elements). For a fixed ThreadC the product is the same bit
  // for bit on one thread and on several; against one part it differs by
  // rounding only.
  struct Case {
    const char* name;
    bool rows;
    int nv;
  } cases[] = {{"2DDir", true, 200}, {"differences", false, 4100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tvtest::Model m = wide_model(1, c.nv, 24);
    std::vector<double> x(c.nv), dx(c.nv), u(24);
    for (int j = 0; j < c.nv; ++j) {
      x[j] = 0.5 + 0.001 * j;
      dx[j] = std::sin(0.7 * j);
    }
    for (int r = 0; r < 24; ++r) u[r] = 1.05 - 0.1 * r;  // none zero
    std::vector<std::vector<double>> results;
    for (const auto& [parts, team] : {std::pair{1, 1}, {4, 1}, {4, 4}}) {
      Rig rig(Conv::C, 1, false, c.rows, false, parts, &m);
      if (!c.rows) rig.evaluation(false);
      rig.set_point(x, dx, u);
      rig.tmi().Thread2D = rig.tmi().ThreadF = team;
      // The trace lines of the loops are written on the way.
      rig.tmi().LOSQP = rig.tmi().LORHES = 2;
      rig.tmi().WRTPAR = 1;
      int32_t nodrv = -1;
      dir_2nd_deriv(rig.tmi(), nodrv);
      ASSERT_EQ(nodrv, 0);
      ASSERT_EQ(rig.tmi().StopLevel, 0);
      std::vector<double> hv(c.nv);
      for (int j = 1; j <= c.nv; ++j) hv[j - 1] = rig.tmi().TUM_F->Hv(j);
      // The other parts of Hv are left clear.
      const talvex::Rvec& h = rig.tmi().TUM->Hv;
      for (int k = h.Offset + 1; k <= h.TotalLength; ++k)
        ASSERT_EQ(rig.tmi().TUM_F->Hv(k), 0.0);
      if (c.rows) {
        EXPECT_EQ(rig.host.second.dir_rows.size(), 24u);
        EXPECT_EQ(rig.host.second.end_calls, 1);
      }
      results.push_back(hv);
    }
    EXPECT_EQ(results[1], results[2]);
    for (int j = 0; j < c.nv; ++j)
      ASSERT_NEAR(results[0][j], results[1][j],
                  1e-12 * (1.0 + std::fabs(results[0][j])));
  }
}

TEST(DirSecondDeriv, TrackedNormSkipsAZeroDirection) {
  SmallRig rig(Conv::C, 1, true, false, false);
  rig.tmi().Track_Hes_Norm = 1;
  int32_t nodrv = 0;
  dir_2nd_deriv(rig.tmi(), nodrv);
  const std::vector<double> hv = rig.expected_product();
  const double want = (hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]) /
                      (0.3 * 0.3 + 0.2 * 0.2 + 0.5 * 0.5);
  EXPECT_NEAR(rig.tmi().TIM->Hes_Norm, want, 1e-12 * want);
  rig.set_point({1.5, -0.5, 2.0}, {0.0, 0.0, 0.0}, {2.0, -1.5, 0.7});
  dir_2nd_deriv(rig.tmi(), nodrv);
  EXPECT_TRUE(std::isfinite(rig.tmi().TIM->Hes_Norm));
  EXPECT_NEAR(rig.tmi().TIM->Hes_Norm, want, 1e-12 * want);
}

TEST(DirSecondDeriv, TrackedNormOfTheDifferencesUsesTheirDirection) {
  // The difference method's own |dx|^2 serves the tracked norm: the same
  // value as summing Hv and Delx afresh, also on a second product along a
  // new direction.
  SmallRig rig(Conv::C, 1, false, false, false);
  rig.evaluation(true);
  rig.tmi().Track_Hes_Norm = 1;
  for (const std::vector<double>& dx :
       {std::vector<double>{0.3, 0.2, 0.5}, {-1.0, 2.0, 0.25}}) {
    rig.set_point({1.5, -0.5, 2.0}, dx, {2.0, -1.5, 0.7});
    rig.tmi().TIM->Hes_Norm = 0.0;
    int32_t nodrv = -1;
    dir_2nd_deriv(rig.tmi(), nodrv);
    ASSERT_EQ(nodrv, 0);
    const talvex::Talvex_User_Model_F& f = *rig.tmi().TUM_F;
    double hv2 = 0.0, dx2 = 0.0;
    for (int j = 1; j <= 3; ++j) {
      hv2 += f.Hv(j) * f.Hv(j);
      dx2 += f.Delx(j) * f.Delx(j);
    }
    EXPECT_EQ(rig.tmi().TIM->Hes_Norm, hv2 / dx2);
  }
}

TEST(DirSecondDeriv, OnePassPerturbationMatchesMoveThenScan) {
  // The former two loops: move every variable, then put the first one
  // outside its box on the bound it crossed.
  const auto reference = [](std::vector<double>& x,
                            const std::vector<double>& dx,
                            const std::vector<double>& lo,
                            const std::vector<double>& hi, double h) {
    const int n = static_cast<int>(x.size());
    for (int j = 0; j < n; ++j) x[j] += h * dx[j];
    for (int j = 0; j < n; ++j) {
      if (x[j] > hi[j]) {
        x[j] = hi[j];
        return j + 1;
      }
      if (x[j] < lo[j]) {
        x[j] = lo[j];
        return j + 1;
      }
    }
    return 0;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> x, dx, lo, hi;
    double h;
  } cases[] = {
      {"inside",
       {0.0, 1.0, -1.0},
       {1.0, -1.0, 0.5},
       {-2, -2, -2},
       {2, 2, 2},
       0.5},
      {"second crosses its upper bound, the third is only moved",
       {0.0, 1.0, 1.9},
       {1.0, 3.0, 3.0},
       {-2, -2, -2},
       {2, 2, 2},
       0.5},
      {"lower bound", {0.0, -1.0}, {0.0, -4.0}, {-2, -2}, {2, 2}, 0.5},
      {"outside before the move, without direction",
       {3.0, 0.0},
       {0.0, 1.0},
       {-2, -2},
       {2, 2},
       0.5},
      {"a NaN direction is never outside",
       {0.0, 0.0},
       {nan, 9.0},
       {-1, -1},
       {1, 1},
       1.0},
      {"fixed variable, signed zero",
       {-0.0, 0.0},
       {0.0, -0.0},
       {0, 0},
       {0, 0},
       1.0},
      {"empty", {}, {}, {}, {}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> want = c.x, got = c.x;
    const int wout = reference(want, c.dx, c.lo, c.hi, c.h);
    const int gout =
        perturb_in_box(got.data(), c.dx.data(), c.lo.data(), c.hi.data(),
                       static_cast<int>(got.size()), c.h);
    EXPECT_EQ(gout, wout);
    for (size_t j = 0; j < got.size(); ++j) {
      // Bit for bit, NaN and the sign of zero included.
      EXPECT_EQ(std::signbit(got[j]), std::signbit(want[j])) << j;
      EXPECT_TRUE(got[j] == want[j] ||
                  (std::isnan(got[j]) && std::isnan(want[j])))
          << j << ": " << got[j] << " vs " << want[j];
    }
  }
  // Random boxes with about one variable in twenty leaving its box.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + trial % 50;
    std::vector<double> x(n), dx(n), lo(n), hi(n);
    for (int j = 0; j < n; ++j) {
      lo[j] = -1.0 + 0.05 * u(gen);
      hi[j] = 1.0 + 0.05 * u(gen);
      x[j] = 0.9 * u(gen);
      dx[j] = u(gen);
    }
    std::vector<double> want = x, got = x;
    const double h = 0.1 + std::fabs(u(gen));
    ASSERT_EQ(perturb_in_box(got.data(), dx.data(), lo.data(), hi.data(), n, h),
              reference(want, dx, lo, hi, h));
    ASSERT_EQ(got, want);
  }
}

}  // namespace
}  // namespace sotest
