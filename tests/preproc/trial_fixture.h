// The presolve fixture with a recording host whose rows are functions given
// as lambdas: each row's nonlinear part, its derivatives and where it can be
// evaluated at all, so that a row can fail away from a point or return NaN.
// Everything the presolve's row evaluations use is allocated as the
// presolve entry leaves it, in the presolve's evaluation context.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "constr/constr.h"
#include "presolve_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

inline constexpr int32_t kDecr = 8;

// One host row: the value of its nonlinear part and that part's
// derivatives at x (x[c - 1] is column c; deriv writes jac[c - 1] for the
// row's nonlinear columns). Where `defined` says false the host reports an
// evaluation error.
struct HostRow {
  std::function<double(const double*)> value = [](const double*) {
    return 0.0;
  };
  std::function<void(const double*, double*)> deriv = [](const double*,
                                                         double*) {};
  std::function<bool(const double*)> defined;
};

// A row whose nonlinear part is f(x(col)) with derivative df.
inline HostRow one_var(int32_t col, std::function<double(double)> f,
                       std::function<double(double)> df) {
  HostRow r;
  r.value = [col, f](const double* x) { return f(x[col - 1]); };
  r.deriv = [col, df](const double* x, double* jac) {
    jac[col - 1] = df(x[col - 1]);
  };
  return r;
}

struct HostCall {
  int32_t row, mode;
  std::vector<double> x;  // the columns at the call
};

class TrialFixture : public PresolveFixture {
 protected:
  // The model of `u` (nonlinear elements typed as in u, their values the
  // starting derivatives), host rows `rows`, right-hand sides and row
  // types (default 0 and Equal).
  void begin(const UserModel& u, std::vector<HostRow> rows,
             std::vector<double> rhs = {}, std::vector<int32_t> rowt = {}) {
    start(u, false, 0, rowt);
    rows_ = std::move(rows);
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    Talvex_User_Model& um = *t.TUM;
    const int32_t n = u.n, m = u.m;
    int32_t longest = 1;
    for (int32_t r = 1; r <= m; ++r)
      longest = std::max(longest, tum_f().Stlr(r + 1) - tum_f().Stlr(r));
    um.MaxRowLen = longest;
    um.One_NlRow = 0;
    allocate_rvec(t, tum::Rhsv, m);
    allocate_rvec(t, tum::Fval, m);
    allocate_int(t, tum::Func, m);
    allocate_int(t, tum::Esta, n + m);
    allocate_rvec(t, tum::JacR, n, 1);
    allocate_ivec(t, tum::Jcnm, longest, 1);
    const int32_t mm = std::max(m, 1), nn = std::max(n, 1);
    allocate_rvec(t, tpi::BasePoint, longest);
    allocate_rvec(t, tpi::BaseJac, longest);
    allocate_int(t, tpi::IWorkR, mm);
    allocate_int(t, tpi::EstWork, mm);
    allocate_int(t, tpi::MinInf, mm);
    allocate_int(t, tpi::MaxInf, mm);
    allocate_rvec(t, tpi::MinSlck, mm);
    allocate_rvec(t, tpi::MaxSlck, mm);
    allocate_int(t, tpi::LastUsed, mm);
    allocate_int(t, tpi::PrevUsed, mm);
    allocate_rvec(t, tpi::SolBound, nn);
    allocate_log(t, tpi::SolStrong, nn);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t k = 1; k <= n; ++k) tum_f().JacR(k) = 0.0;
    for (int32_t r = 1; r <= m; ++r) {
      tum_f().Rhsv(r) = rhs.empty() ? 0.0 : rhs[r - 1];
      tum_f().Fval(r) = 0.0;
      tum_f().Func(r) = tum_f().Stlr(r + 1) - tum_f().Stlr(r) - tum_f().Lnlr(r);
      tpi_f().EstWork(r) = tpi_f().MinInf(r) = tpi_f().MaxInf(r) = 0;
      tpi_f().LastUsed(r) = tpi_f().PrevUsed(r) = 0;
      tpi_f().MinSlck(r) = tpi_f().MaxSlck(r) = t.RTMAXV;
    }
    t.Callbacks[kFDEval] = reinterpret_cast<HostRoutine>(&fdeval);
    t.Callbacks[kMessage] = reinterpret_cast<HostRoutine>(&message);
    t.UsrMem = this;
    t.Eval_Context = 2;
    t.In_Presolve = 1;
  }

  // Values of the model at the fixture's point: residuals and derivatives
  // of every row, with the calls they took forgotten.
  void evaluate_all() {
    std::vector<int32_t> list;
    for (int32_t r = 1; r <= tmi().TUM->NumCon; ++r) list.push_back(r);
    talvex::IView v;
    v.set(list.data(), static_cast<int32_t>(list.size()));
    talvex::residual_usr(tmi(), v, static_cast<int32_t>(list.size()), 1);
    talvex::deriv_usr(tmi(), v, static_cast<int32_t>(list.size()));
    ASSERT_EQ(tmi().StopLevel, 0);
    ASSERT_EQ(tmi().Eval_Failed, 0);
    calls.clear();
  }

  // The value calls made so far, and the point of column `col` at each.
  int32_t value_calls() const {
    int32_t k = 0;
    for (const HostCall& c : calls) k += c.mode == 1 ? 1 : 0;
    return k;
  }
  std::vector<double> value_points(int32_t col) const {
    std::vector<double> out;
    for (const HostCall& c : calls)
      if (c.mode == 1) out.push_back(c.x[col - 1]);
    return out;
  }
  double rjac(int32_t row, int32_t col) {
    const talvex::Talvex_User_Model_F& f = tum_f();
    for (int32_t p = f.Stlr(row); p < f.Stlr(row + 1); ++p)
      if (f.Rcnu(p) == col) return f.RJac(p);
    ADD_FAILURE() << "no element (" << row << ", " << col << ")";
    return 0.0;
  }
  int32_t position(int32_t row, int32_t col) {
    const talvex::Talvex_User_Model_F& f = tum_f();
    for (int32_t p = f.Stlr(row); p < f.Stlr(row + 1); ++p)
      if (f.Rcnu(p) == col) return p;
    ADD_FAILURE() << "no element (" << row << ", " << col << ")";
    return 0;
  }

  std::vector<HostCall> calls;
  int fdeval_result = 0;  // returned by FDEval (nonzero: a host failure)

 private:
  static TrialFixture& self(void* u) { return *static_cast<TrialFixture*>(u); }

  static int fdeval(const double* x, double* g, double* jac, int row,
                    const int*, int mode, int, int* errcnt, int, int, int,
                    void* u) {
    TrialFixture& fx = self(u);
    const int32_t n = fx.tmi().TUM->NumVar;
    fx.calls.push_back({row, mode, std::vector<double>(x, x + n)});
    const HostRow& r = fx.rows_[static_cast<size_t>(row - 1)];
    if (r.defined && !r.defined(x)) {
      *errcnt = 1;
      return fx.fdeval_result;
    }
    if (mode == 1) {
      *g = r.value(x);
    } else {
      r.deriv(x, jac);
    }
    return fx.fdeval_result;
  }
  static int message(int s, int d, int st, char** lines, void* u) {
    return memtest::record_lines(s, d, st, lines, &self(u).lines_);
  }

  std::vector<HostRow> rows_;
};

}  // namespace presolvetest
