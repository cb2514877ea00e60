// A real solve paused at its first line search, where the basis is
// factorized and the residuals can be evaluated: the pause puts the basis,
// the superbasics and the direction a test asks for in place, runs the
// second-order check, records what it did and interrupts the solve.
//
// The model (user variables x = 1, y = 2, w1..w5 = 3..7, z = 8):
//   row 1:  y - c x^2 + 0.01 w1 + w2 + 0.5 w3 + 0.8 w4 + 2 w5 = 0
//   row 2:  the objective -x (free row)
//   row 3:  z - w2 = 0
// The free objective row is solved after the model: the internal model
// holds user rows 1 and 3 as rows 1 and 2, the user variables in their
// order as columns 1..8 and the two slacks as 9 and 10 (the pause checks
// this through the orders). Scaling is held at 1. The basis is y in row 1
// and z in row 2; with the point 0 and Dir(x) = 1 the
// tangent of y is 0 and its second-order term is c: y = c theta^2 on the
// path. Entering w_k in place of y moves the curvature to w_k with the
// term c / p_k, p_k its coefficient in row 1 (the pivot).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "intusr/maps.h"
#include "inversion/inversion.h"
#include "matrix/solves.h"
#include "maxstep/maxstep.h"
#include "optimize/driver_internal.h"
#include "optimize/secondorder.h"
#include "talvex.h"
#include "tvnedm/tvnedm.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace check2ndtest {

using talvex::Talvex_Model_Info;

// Internal columns and rows of the model.
constexpr int32_t kX = 1, kY = 2, kW1 = 3, kW2 = 4, kW3 = 5, kW4 = 6, kW5 = 7,
                  kZ = 8;
constexpr int32_t kNumRow = 2, kTotCol = 10;
// The user rows of internal rows 1 and 2.
constexpr int32_t kUserRow[kNumRow] = {1, 3};
// Coefficients of w1..w5 in row 1: the pivots of an exchange with y.
constexpr double kPivot[5] = {0.01, 1.0, 0.5, 0.8, 2.0};

inline tvtest::Model curve_model(double c) {
  tvtest::Model m;
  m.num_var = 8;
  m.num_con = 3;
  m.lower.assign(8, -10.0);
  m.upper.assign(8, 10.0);
  m.initial.assign(8, 0.0);
  m.var_status.assign(8, 0);
  m.row_type = {0, 3, 0};
  m.rhs = {0.0, 0.0, 0.0};
  m.row_status = {0, 0, 0};
  // Column by column (base 1): x, y, w1..w5, z.
  m.col_start = {1};
  // The entries of x and z in rows 2 and 3 are declared nonlinear (their
  // values are those of linear terms): no row is linear, so the internal
  // model keeps the user's row and column order.
  auto add = [&](std::vector<std::pair<int, double>> entries, bool nl) {
    for (const auto& e : entries) {
      m.row_index.push_back(e.first);
      m.value.push_back(e.second);
      m.nl_flag.push_back(nl ? 1 : 0);
    }
    m.col_start.push_back(m.col_start.back() +
                          static_cast<int>(entries.size()));
  };
  add({{1, 0.0}, {2, -1.0}}, true);
  add({{1, 1.0}}, false);
  add({{1, kPivot[0]}}, false);
  add({{1, kPivot[1]}, {3, -1.0}}, false);
  for (int k = 2; k < 5; ++k) add({{1, kPivot[k]}}, false);
  add({{3, 1.0}}, true);
  m.g = [c](int row, const double* x) {
    if (row == 1) return -c * x[0] * x[0];
    return row == 2 ? -x[0] : x[7];
  };
  m.jac = [c](int row, const double* x, const int* cols, int n, double* jac) {
    // By column, base 1.
    for (int k = 0; k < n; ++k) {
      if (row == 1 && cols[k] == 1) jac[0] = -2.0 * c * x[0];
      if (row == 2 && cols[k] == 1) jac[0] = -1.0;
      if (row == 3 && cols[k] == 8) jac[7] = 1.0;
    }
  };
  return m;
}

// What a test puts in place before the check.
struct CheckSetup {
  double c = 0.5;               // curvature of row 1
  std::vector<int32_t> supers;  // superbasic columns, in order
  std::vector<double> dir;      // their Dir (x first)
  // Internal bounds changed from [-10, 10]: column, lower, upper.
  struct Bound {
    int32_t col;
    double lo, hi;
  };
  std::vector<Bound> bounds;
  int32_t src_mode = 2;  // 2 SLP, 5 SQP
  int32_t sqp_mtd = 3;
  // Called last, just before the check (null: nothing).
  std::function<void(Talvex_Model_Info&, tvtest::TestHost&)> last;
};

// What the check left.
struct CheckRun {
  bool reached = false;
  double step_max_before = 0.0;   // StepMax_Column of the linear test
  double step_test_before = 0.0;  // and its StepTest
  std::vector<int32_t> rwcl_before, rgfr_before;
  std::vector<double> xsol_before, gres_before;
  std::vector<int32_t> basc, rwcl, rgfr;  // by column, row, position
  std::vector<double> xsol, gres, delx, tangent, dir;
  int32_t num_sup = 0, critical = 0, incoming = 0, sqp_bas_changed = 0;
  int32_t stop_level = 0, cnt_bas_chng = 0;
  double step_test = 0.0;
  // Largest |B^-1 a_{Rwcl(i)} - e_i| over the rows, B^-1 by the factors
  // and a_j from the Jacobian: the factors describe the basis.
  double factor_error = 0.0;

  int32_t row_of(int32_t col) const {
    for (size_t i = 0; i < rwcl.size(); ++i)
      if (rwcl[i] == col) return static_cast<int32_t>(i) + 1;
    return 0;
  }
  int32_t position_of(int32_t col) const {
    for (int32_t k = 1; k <= num_sup; ++k)
      if (rgfr[static_cast<size_t>(k - 1)] == col) return k;
    return 0;
  }
};

// Entries 1..n of a view.
template <class T>
std::vector<T> first_n(const talvex::View<T>& v, int32_t n) {
  std::vector<T> out;
  for (int32_t j = 1; j <= n; ++j) out.push_back(v(j));
  return out;
}

class CheckFixture : public ::testing::Test {
 protected:
  // Solve the model of `s` up to its first line search, run the check there
  // and interrupt the solve. Trace level `locnpt` of the driver.
  void run(const CheckSetup& s, int locnpt = 2) {
    setup_ = &s;
    run_ = CheckRun{};
    host_ = std::make_unique<tvtest::TestHost>(tvtest::Conv::C, 1);
    tvtest::TestHost& h = *host_;
    h.set_model(curve_model(s.c));
    tvtest::enable_evaluation(h, false);
    TVIDEF_ObjCon(h.cv(), 2);
    TVIDEF_OptDir(h.cv(), -1);
    h.set_options({{"NEWPHASE0", 0.0, 0, 0},
                   {"RTMAXS", 1.0, 0, 0},
                   {"LOCNPT", 0.0, locnpt, 0}});
    current_ = this;
    talvex::driver_doubles.line_search = &CheckFixture::pause;
    h.solve();
    talvex::driver_doubles = talvex::DriverDoubles{};
    current_ = nullptr;
    ASSERT_TRUE(run_.reached) << tvtest::TestHost::joined(h.doc);
  }

  bool screen_has(const std::string& text) const {
    for (const std::string& l : host_->screen)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string doc() const { return tvtest::TestHost::joined(host_->doc); }
  // The trace lines of the last check (the solve's own checks come first).
  std::vector<std::string> check_doc() const {
    const std::vector<std::string>& d = host_->doc;
    size_t from = d.size();
    for (size_t q = 0; q < d.size(); ++q)
      if (d[q].find("Starting Check2ndOrder") != std::string::npos) from = q;
    return {d.begin() + static_cast<std::ptrdiff_t>(std::min(from, d.size())),
            d.end()};
  }
  bool check_doc_has(const std::string& text) const {
    for (const std::string& l : check_doc())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  CheckRun run_;
  std::unique_ptr<tvtest::TestHost> host_;

 private:
  static inline CheckFixture* current_ = nullptr;

  static void pause(Talvex_Model_Info& tmi) {
    CheckFixture* self = current_;
    if (self == nullptr || self->run_.reached || tmi.TIM->Model_Type != 3) {
      talvex::tvnedm(tmi);
      return;
    }
    self->run_.reached = true;
    self->check_at(tmi);
    // End the solve: no step, and the host asks to stop.
    talvex::Talvex_Internal_Model& m = *tmi.TIM;
    m.StepOpt = 0.0;
    m.OneDim_OK = 0;
    m.OneDim_Max = 0;
    m.Critical_Column = 0;
    m.Incoming_Column = 0;
    tmi.UserInterrupt = 1;
  }

  void check_at(Talvex_Model_Info& tmi) {
    using namespace talvex;
    Talvex_Internal_Model& m = *tmi.TIM;
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    const CheckSetup& s = *setup_;
    ASSERT_EQ(m.NumRow, kNumRow);
    ASSERT_EQ(m.TotCol, kTotCol);
    for (int32_t i = 1; i <= kNumRow; ++i)
      ASSERT_EQ(u2irow(tmi, kUserRow[i - 1]), i);
    for (int32_t j = kX; j <= kZ; ++j) ASSERT_EQ(u2icol(tmi, j), j);
    for (int32_t j = 1; j <= kTotCol; ++j) ASSERT_EQ(f.Cscl(j), 1.0) << j;
    for (const CheckSetup::Bound& b : s.bounds) {
      f.Xmin(b.col) = b.lo;
      f.Xmax(b.col) = b.hi;
    }
    // The basis y, z, refactorized; the superbasics of the
    // test lead the nonbasic list (their Basc stays that of a nonbasic
    // column, as the solver keeps it).
    for (int32_t j = 1; j <= kTotCol; ++j)
      if (f.Basc(j) == 2) f.Basc(j) = 0;
    for (int32_t j : {kY, kZ}) f.Basc(j) = 2;
    int32_t k = 0;
    for (int32_t j : s.supers) f.Rgfr(++k) = j;
    m.NumSup = k;
    for (int32_t j = 1; j <= kTotCol; ++j) {
      const bool super =
          std::find(s.supers.begin(), s.supers.end(), j) != s.supers.end();
      if (f.Basc(j) != 2 && !super) f.Rgfr(++k) = j;
    }
    m.InvertMode = kInvReinvert;
    m.Critical_Column = 0;
    m.Incoming_Column = 0;
    inversion(tmi);
    ASSERT_EQ(tmi.StopLevel, 0) << doc();
    ASSERT_EQ(f.Rwcl(1), kY);
    ASSERT_EQ(f.Rwcl(2), kZ);
    // The direction, its tangent and the linear ratio test, as after a
    // subproblem.
    m.Fin_NumSup = m.NumSup;
    m.SQP_BasChanged = 0;
    m.Cnt_BasChng = 0;
    for (size_t q = 0; q < s.dir.size(); ++q)
      f.Dir(static_cast<int32_t>(q) + 1) = s.dir[q];
    int64_t ops = 0;
    find_tangent(tmi, true, ops);
    maxstep(tmi, f.XSol, 1, 1, 0);
    ASSERT_EQ(tmi.StopLevel, 0) << doc();
    // The mode of the subproblem (the ratio test above ran in the solve's
    // own mode, SLP).
    m.Src_Mode = s.src_mode;
    m.SQP_Mtd = s.sqp_mtd;
    if (s.last) s.last(tmi, *host_);
    CheckRun& r = run_;
    r.step_max_before = m.StepMax_Column;
    r.step_test_before = m.StepTest;
    r.rwcl_before = first_n(f.Rwcl, kNumRow);
    r.rgfr_before = positions(f);
    r.xsol_before = first_n(f.XSol, kTotCol);
    r.gres_before = first_n(f.Gres, kNumRow);

    check2ndorder(tmi);

    r.stop_level = tmi.StopLevel;
    r.basc = first_n(f.Basc, kTotCol);
    r.rwcl = first_n(f.Rwcl, kNumRow);
    r.num_sup = m.NumSup;
    r.rgfr = positions(f);
    r.xsol = first_n(f.XSol, kTotCol);
    r.gres = first_n(f.Gres, kNumRow);
    r.delx = first_n(f.Delx, kTotCol);
    r.tangent = first_n(f.Tangent, kTotCol);
    for (int32_t q = 1; q <= m.NumSup; ++q) r.dir.push_back(f.Dir(q));
    r.critical = m.Critical_Column;
    r.incoming = m.Incoming_Column;
    r.step_test = m.StepTest;
    r.sqp_bas_changed = m.SQP_BasChanged;
    r.cnt_bas_chng = m.Cnt_BasChng;
    if (tmi.StopLevel == 0) r.factor_error = factor_error(tmi);
  }

  // max |B^-1 a_{Rwcl(i)} - e_i| with B^-1 from the factors.
  static double factor_error(Talvex_Model_Info& tmi) {
    talvex::Talvex_Internal_Model_F& f = *tmi.TIM_F;
    double worst = 0.0;
    std::vector<double> x(kNumRow);
    int64_t ops = 0;
    for (int32_t i = 1; i <= kNumRow; ++i) {
      talvex::update_column(tmi, f.Rwcl(i), x.data(), false, ops);
      for (int32_t q = 1; q <= kNumRow; ++q) {
        const double want = q == i ? 1.0 : 0.0;
        worst =
            std::max(worst, std::fabs(x[static_cast<size_t>(q - 1)] - want));
      }
    }
    return worst;
  }
  static std::vector<int32_t> positions(
      const talvex::Talvex_Internal_Model_F& f) {
    std::vector<int32_t> out;
    for (int32_t k = 1; k <= kTotCol - kNumRow; ++k) out.push_back(f.Rgfr(k));
    return out;
  }

  const CheckSetup* setup_ = nullptr;
};

}  // namespace check2ndtest
