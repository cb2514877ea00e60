// Small models for the class processors: the recording fixture with the
// slack bounds set from the row types, the gradient and derivative
// intervals the post tests read, and an optional FDInterval that answers
// from tables (the nonlinear part's range, and per column a derivative
// interval).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "limits_fixture.h"
#include "record_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

class ProcessorFixture : public RecordFixture {
 protected:
  // The model u with row types rowt (slack bounds set from them unless
  // keep_slacks), right-hand sides rhs and host rows; FDInterval
  // registered when `interval`.
  void proc_begin(UserModel u, std::vector<int32_t> rowt,
                  std::vector<double> rhs = {}, std::vector<HostRow> rows = {},
                  bool interval = false, bool keep_slacks = false) {
    if (rowt.empty()) rowt.assign(static_cast<size_t>(u.m), kEq);
    if (!keep_slacks) {
      for (int32_t r = 1; r <= u.m; ++r) {
        const size_t s = static_cast<size_t>(u.n + r - 1);
        const int32_t t = rowt[static_cast<size_t>(r - 1)];
        u.xmin[s] = t == kGe ? -kInf : 0.0;
        u.xmax[s] = t == kLe ? kInf : 0.0;
        u.xusr[s] = 0.0;
      }
    }
    record_begin(u, rowt, rhs, true, std::move(rows));
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t n = u.n;
    allocate_rvec(t, tpi::GradMin, n);
    allocate_rvec(t, tpi::GradMax, n);
    allocate_rvec(t, tpi::Jmin, n);
    allocate_rvec(t, tpi::Jmax, n);
    allocate_rvec(t, tpi::BaseDMin, n);
    allocate_rvec(t, tpi::BaseDMax, n);
    allocate_log(t, tum::IsInitialized, n);
    allocate_int(t, tum::Vari, n);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t c = 1; c <= n; ++c) {
      tpi_f().GradMin(c) = -kInf;
      tpi_f().GradMax(c) = kInf;
      tpi_f().Jmin(c) = tpi_f().Jmax(c) = 0.0;
      tum_f().IsInitialized(c) = 0;
      tum_f().Vari(c) = 0;
    }
    if (interval)
      t.Callbacks[kFDInterval] =
          reinterpret_cast<HostRoutine>(&fdinterval);
    ps().RowSize = 1.0;
    tpi().Return_Code = -1;
  }

  // File the rows in class k (the last one given ends at the head).
  void file(std::vector<int32_t> rows, int32_t k) {
    for (int32_t r : rows) ps().reclass(r, k);
  }
  int32_t in_class(int32_t k) { return ps().CountClass[k]; }
  // Kinds of the post actions recorded so far.
  std::vector<int32_t> post_actions() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= tpi().NumPostAction; ++k)
      v.push_back(tpi_f().PstActionList(k));
    return v;
  }
  int32_t jtype(int32_t row, int32_t col) {
    const talvex::Talvex_User_Model_F& u = tum_f();
    for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e)
      if (u.Rnum(e) == row) return u.Jact(e);
    ADD_FAILURE() << "no element (" << row << ", " << col << ")";
    return -1;
  }

  // What FDInterval answers: the range of the nonlinear part, and the
  // derivative interval of each listed 1-based column.
  std::pair<double, double> function{-kInf, kInf};
  std::map<int, std::pair<double, double>> derivative;
  int interval_calls = 0;

 private:
  static int fdinterval(const double*, const double*, double* g_lo,
                        double* g_hi, double* jac_lo, double* jac_hi, int,
                        const int* cols, int mode, double, int, int ncols,
                        void* u) {
    auto& f = *static_cast<ProcessorFixture*>(static_cast<TrialFixture*>(u));
    ++f.interval_calls;
    if (mode == 1) {
      *g_lo = f.function.first;
      *g_hi = f.function.second;
      return 0;
    }
    for (int k = 0; k < ncols; ++k) {
      const auto it = f.derivative.find(cols[k]);
      if (it == f.derivative.end()) continue;
      jac_lo[cols[k] - 1] = it->second.first;
      jac_hi[cols[k] - 1] = it->second.second;
    }
    return 0;
  }
};

}  // namespace presolvetest
