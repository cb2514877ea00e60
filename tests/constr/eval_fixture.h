// A root record with a user model filled by hand (row-wise cross reference,
// point, bounds) and a recording host: FDEval with faults on demand,
// Message and ErrMsg. For tests of the user-row series through their header.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "constr/constr.h"
#include "messages/messages.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace evaltest {

// One row: value = sum of weight * x(c)^2 over its nonlinear terms; its
// linear terms are constant coefficients. Columns 1-based.
struct RowDef {
  double rhs = 0.0;
  std::vector<std::pair<int, double>> linear;     // column, coefficient
  std::vector<std::pair<int, double>> nonlinear;  // column, weight
  double slack_lo = 0.0, slack_hi = 0.0;          // slack bounds
};

// A row whose slack is free (bounds -1e15 and 1e15).
inline RowDef free_row(std::vector<std::pair<int, double>> linear,
                       std::vector<std::pair<int, double>> nonlinear,
                       double rhs = 0.0) {
  RowDef r;
  r.rhs = rhs;
  r.linear = std::move(linear);
  r.nonlinear = std::move(nonlinear);
  r.slack_lo = -1e15;
  r.slack_hi = 1e15;
  return r;
}

// A row whose slack is fixed at zero.
inline RowDef fixed_row(std::vector<std::pair<int, double>> linear,
                        std::vector<std::pair<int, double>> nonlinear,
                        double rhs = 0.0) {
  RowDef r = free_row(std::move(linear), std::move(nonlinear), rhs);
  r.slack_lo = r.slack_hi = 0.0;
  return r;
}

struct Call {
  int row, mode, thread, ncols;
  std::vector<int> cols;
  bool clean;  // mode 2: the Jacobian row was 0 at the listed columns
};
struct ErrMsg {
  int row, col, pos;
  std::string text;
};

class Fixture {
 public:
  Fixture(int n, std::vector<RowDef> rows, std::vector<double> x,
          int threads = 1, int base = 1)
      : rows_(std::move(rows)), base_(base) {
    int status = 0;
    talvex::tmi_allocate(tmi_, status);
    EXPECT_EQ(status, 0);
    talvex::Talvex_Model_Info& t = *tmi_;
    t.ThreadS = t.ThreadF = t.Thread2D = t.ThreadC = threads;
    t.IndexShift = 1 - base;
    t.IndexBase0 = base == 0 ? 1 : 0;
    t.CallConv = 0;
    t.Callbacks[talvex::kFDEval] = routine(&fdeval);
    t.Callbacks[talvex::kMessage] = routine(&message);
    t.Callbacks[talvex::kErrMsg] = routine(&errmsg);
    t.UsrMem = this;
    t.Eval_Context = 8;
    build(n, x, threads);
  }
  ~Fixture() {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }
  talvex::Talvex_User_Model& tum() { return *tmi_->TUM; }
  talvex::Talvex_User_Model_F& f() { return *tmi_->TUM_F; }
  int m() const { return static_cast<int>(rows_.size()); }
  int n() const { return tmi_->TUM->NumVar; }
  int host_row(int i) const { return i - 1 + base_; }

  // The series over all rows (or the given rows).
  void residual(int all_rows = 1) { residual(all(), all_rows); }
  void residual(std::vector<int32_t> rows, int all_rows = 1) {
    list_ = std::move(rows);
    talvex::residual_usr(*tmi_, view(), static_cast<int32_t>(list_.size()),
                         all_rows);
  }
  void deriv() { deriv(all()); }
  void deriv(std::vector<int32_t> rows) {
    list_ = std::move(rows);
    talvex::deriv_usr(*tmi_, view(), static_cast<int32_t>(list_.size()));
  }
  std::vector<int32_t> all() const {
    std::vector<int32_t> r(static_cast<size_t>(m()));
    for (int i = 1; i <= m(); ++i) r[static_cast<size_t>(i - 1)] = i;
    return r;
  }
  // The current list as a 1-based view.
  talvex::IView view() {
    talvex::IView v;
    v.set(list_.data(), static_cast<int32_t>(list_.size()));
    return v;
  }

  // The nonblank lines numbered message `number` writes now, taken out of
  // the record again.
  std::vector<std::string> message_lines(int number, double r1, double r2,
                                         int i1, int i2) {
    talvex::tvnout(*tmi_);
    const size_t mark = doc.size();
    const size_t screen_mark = screen.size();
    talvex::tvnmsg(*tmi_, number, r1, r2, i1, i2, false, true);
    std::vector<std::string> out;
    for (size_t k = mark; k < doc.size(); ++k)
      if (!blank(doc[k])) out.push_back(doc[k]);
    doc.resize(mark);
    screen.resize(screen_mark);
    return out;
  }
  // How often message `number` (with these arguments) appears among the
  // documentation lines.
  int shown(int number, double r1 = 0.0, double r2 = 0.0, int i1 = 0,
            int i2 = 0) {
    const std::vector<std::string> want = message_lines(number, r1, r2, i1, i2);
    std::vector<std::string> have;
    for (const std::string& l : doc)
      if (!blank(l)) have.push_back(l);
    if (want.empty()) return -1;
    int count = 0;
    for (size_t k = 0; k + want.size() <= have.size(); ++k)
      if (std::equal(want.begin(), want.end(), have.begin() + k)) ++count;
    return count;
  }

  // Register FDEvalIni and FDEvalEnd (or take them away again).
  void series(bool on) {
    tmi_->Callbacks[talvex::kFDEvalIni] = on ? routine(&fdevalini) : nullptr;
    tmi_->Callbacks[talvex::kFDEvalEnd] = on ? routine(&fdevalend) : nullptr;
  }
  int ini_errors = 0, end_errors = 0;      // error counts they report
  std::vector<std::vector<int>> ini_rows;  // rows FDEvalIni was given
  std::vector<int> ini_modes, ini_threads;
  int end_calls = 0;

  // Called last in every FDEval call (host row, mode, point, value,
  // Jacobian row, error count): may replace what the rows computed.
  std::function<void(int, int, const double*, double*, double*, int*)> hook;
  // Faults on demand, by host row.
  std::set<int> value_flag, value_nan, deriv_flag, deriv_nan, deriv_large,
      deriv_bad_g;
  // Recorded.
  std::vector<Call> calls;
  std::vector<std::string> screen, doc;
  std::vector<ErrMsg> errmsgs;
  std::mutex mu;

  std::vector<int> rows_called(int mode) const {
    std::vector<int> out;
    for (const Call& c : calls)
      if (c.mode == mode) out.push_back(c.row);
    return out;
  }

 private:
  template <class F>
  static talvex::HostRoutine routine(F* fn) {
    return reinterpret_cast<talvex::HostRoutine>(fn);
  }
  static bool blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
  }

  void build(int n, const std::vector<double>& x, int threads) {
    using namespace talvex;
    Talvex_Model_Info& t = *tmi_;
    Talvex_User_Model& u = *t.TUM;
    Talvex_User_Model_F& v = *t.TUM_F;
    const int m = static_cast<int>(rows_.size());
    int nz = 0, max_row = 1;
    for (const RowDef& r : rows_) {
      const int len = static_cast<int>(r.linear.size() + r.nonlinear.size());
      nz += len;
      max_row = std::max(max_row, len);
    }
    u.NumVar = n;
    u.NumCon = m;
    u.NumNz = nz;
    u.MaxRowLen = max_row;
    allocate_rvec(t, tum::Xusr, n + m);
    allocate_rvec(t, tum::Xmin, n + m);
    allocate_rvec(t, tum::Xmax, n + m);
    allocate_rvec(t, tum::Rhsv, m);
    allocate_rvec(t, tum::Gres, m);
    allocate_rvec(t, tum::Fval, m);
    allocate_rvec(t, tum::RJac, nz);
    allocate_rvec(t, tum::JacR, n, threads);
    allocate_ivec(t, tum::Jcnm, max_row, threads);
    allocate_int(t, tum::Func, m);
    allocate_int(t, tum::Stlr, m + 1);
    allocate_int(t, tum::Lnlr, m);
    allocate_int(t, tum::Rcnu, nz);
    allocate_int(t, tum::Esta, n + m);
    for (int32_t k = 1; k <= u.JacR.TotalLength; ++k) v.JacR(k) = 0.0;
    for (int j = 1; j <= n; ++j) {
      v.Xusr(j) =
          j <= static_cast<int>(x.size()) ? x[static_cast<size_t>(j - 1)] : 0.0;
      v.Xmin(j) = -1e15;
      v.Xmax(j) = 1e15;
    }
    int p = 1;
    for (int i = 1; i <= m; ++i) {
      const RowDef& r = rows_[static_cast<size_t>(i - 1)];
      v.Rhsv(i) = r.rhs;
      v.Xusr(n + i) = 0.0;
      v.Xmin(n + i) = r.slack_lo;
      v.Xmax(n + i) = r.slack_hi;
      v.Gres(i) = 0.0;
      v.Fval(i) = 0.0;
      v.Stlr(i) = p;
      v.Lnlr(i) = static_cast<int32_t>(r.linear.size());
      v.Func(i) = static_cast<int32_t>(r.nonlinear.size());
      for (const auto& [c, a] : r.linear) {
        v.Rcnu(p) = c;
        v.RJac(p++) = a;
      }
      for (const auto& [c, w] : r.nonlinear) {
        (void)w;
        v.Rcnu(p) = c;
        v.RJac(p++) = 0.0;
      }
    }
    v.Stlr(m + 1) = p;
  }

  static Fixture& self(void* u) { return *static_cast<Fixture*>(u); }

  // FDEval in the C convention; may run on several threads.
  static int fdeval(const double* x, double* g, double* jac, int row,
                    const int* cols, int mode, int, int* errcnt, int, int ncols,
                    int thread, void* u) {
    Fixture& fx = self(u);
    const int i = row - fx.base_ + 1;
    const RowDef& r = fx.rows_[static_cast<size_t>(i - 1)];
    Call call{row, mode, thread, ncols, {}, true};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (mode == 1) {
      double s = 0.0;
      for (const auto& [c, w] : r.nonlinear) s += w * x[c - 1] * x[c - 1];
      *g = s;
      if (fx.value_flag.count(row) != 0) *errcnt = 1;
      if (fx.value_nan.count(row) != 0) *g = nan;
    } else {
      call.cols.assign(cols, cols + ncols);
      const int n = fx.tmi_->TUM->NumVar;
      for (int k = 0; k < ncols; ++k) {
        const int j = cols[k] - fx.base_;  // a bad column is recorded only
        if (j >= 0 && j < n && jac[j] != 0.0) call.clean = false;
      }
      // Only nonzero derivatives are written, as many hosts do.
      for (const auto& [c, w] : r.nonlinear) {
        const double d = 2.0 * w * x[c - 1];
        if (d != 0.0) jac[c - 1] = d;
      }
      if (fx.deriv_flag.count(row) != 0) *errcnt = 1;
      const int first = r.nonlinear.empty() ? 0 : r.nonlinear[0].first - 1;
      if (fx.deriv_nan.count(row) != 0) jac[first] = nan;
      if (fx.deriv_large.count(row) != 0) jac[first] = 1e30;
      if (fx.deriv_bad_g.count(row) != 0) *g = nan;
    }
    if (fx.hook) fx.hook(row, mode, x, g, jac, errcnt);
    std::lock_guard<std::mutex> lock(fx.mu);
    fx.calls.push_back(std::move(call));
    return 0;
  }
  static int fdevalini(const double*, const int* rows, int mode, int nrows,
                       int nth, int, int* err, int, void* u) {
    Fixture& fx = self(u);
    fx.ini_rows.emplace_back(rows, rows + nrows);
    fx.ini_modes.push_back(mode);
    fx.ini_threads.push_back(nth);
    *err = fx.ini_errors;
    return 0;
  }
  static int fdevalend(int, int* err, void* u) {
    Fixture& fx = self(u);
    ++fx.end_calls;
    *err = fx.end_errors;
    return 0;
  }
  static int message(int s, int d, int, char** lines, void* u) {
    Fixture& fx = self(u);
    for (int k = 0; k < std::max(s, d); ++k) {
      std::string l = lines[k];
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (k < s) fx.screen.push_back(l);
      if (k < d) fx.doc.push_back(l);
    }
    return 0;
  }
  static int errmsg(int row, int col, int pos, const char* text, void* u) {
    self(u).errmsgs.push_back({row, col, pos, text});
    return 0;
  }

  talvex::Talvex_Model_Info* tmi_ = nullptr;
  std::vector<RowDef> rows_;
  std::vector<int32_t> list_;
  int base_;
};

// A model large enough for four threads in both series: m rows of 70 (at
// most 1800) nonlinear and 4 linear terms over 2000 columns, nonlinear terms in
// columns 1..1800, linear ones in 1801..2000; every fifth column is 0 at
// the point, so its derivatives are 0 and left unwritten by the host.
inline std::vector<RowDef> large_rows(int m = 400, int per_row = 70) {
  std::vector<RowDef> rows;
  for (int i = 0; i < m; ++i) {
    RowDef r = free_row({}, {}, 0.25 * (i % 9));
    for (int j = 0; j < 4; ++j)
      r.linear.push_back({1801 + (i + 50 * j) % 200, 1.0 + 0.5 * j});
    for (int j = 0; j < per_row; ++j)
      r.nonlinear.push_back({1 + (i * 131 + j * 29) % 1800, 1.0 + (i + j) % 3});
    rows.push_back(r);
  }
  return rows;
}
inline std::vector<double> large_point() {
  std::vector<double> x(2000);
  for (int c = 1; c <= 2000; ++c)
    x[static_cast<size_t>(c - 1)] = c % 5 == 0 ? 0.0 : 0.5 + 0.25 * (c % 7);
  return x;
}

}  // namespace evaltest
