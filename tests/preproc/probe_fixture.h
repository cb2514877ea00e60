// The record fixture with an interval evaluator of its own: the range of a
// one-variable row over the box of its column, and the range of its
// derivative, come from lambdas given per row; every call is recorded with
// the box of column 1. Ranges for a few functions are given below.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "record_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

using Range = std::function<std::pair<double, double>(double, double)>;

// The range of a row's nonlinear part over [lo, hi] of its column `col`,
// and of its derivative there.
struct RowRange {
  int32_t col = 1;
  Range f, df;
};

struct ProbeCall {
  int32_t row, mode;
  double lo, hi;  // the box of column 1
};

inline std::pair<double, double> square_range(double lo, double hi) {
  if (lo <= 0.0 && hi >= 0.0) return {0.0, std::max(lo * lo, hi * hi)};
  return {std::min(lo * lo, hi * hi), std::max(lo * lo, hi * hi)};
}
inline const Range kIdRange = [](double lo, double hi) {
  return std::make_pair(lo, hi);
};
inline const Range kOneRange = [](double, double) {
  return std::make_pair(1.0, 1.0);
};
inline const Range kSquareRange = square_range;
inline const Range kTwiceRange = [](double lo, double hi) {
  return std::make_pair(2.0 * lo, 2.0 * hi);
};
inline const Range kCubeRange = [](double lo, double hi) {
  return std::make_pair(lo * lo * lo, hi * hi * hi);
};
inline const Range kCubeSlopeRange = [](double lo, double hi) {
  const auto [a, b] = square_range(lo, hi);
  return std::make_pair(3.0 * a, 3.0 * b);
};
inline const Range kExpRange = [](double lo, double hi) {
  return std::make_pair(std::exp(lo), std::exp(hi));
};

class ProbeFixture : public RecordFixture {
 protected:
  // record_begin with the interval evaluator registered for `ranges` (one
  // per row), RowSize 1 and Return_Code -1 as the work loop leaves them.
  void probe_begin(const UserModel& u, std::vector<int32_t> rowt,
                   std::vector<double> rhs, std::vector<HostRow> rows,
                   std::vector<RowRange> ranges) {
    record_begin(u, std::move(rowt), std::move(rhs), true, std::move(rows));
    ranges_ = std::move(ranges);
    probes.clear();
    tri.clear();
    errs.clear();
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    allocate_rvec(t, tpi::Jmin, u.n);
    allocate_rvec(t, tpi::Jmax, u.n);
    ASSERT_EQ(t.StopLevel, 0);
    t.Callbacks[kFDInterval] = reinterpret_cast<HostRoutine>(&fdinterval);
    ps().RowSize = 1.0;
    tpi().Return_Code = -1;
  }

  // complimitsnl and nllimits on `row`, as the processors call them.
  void limits(int32_t row, bool cheap, bool& infeasible, bool& changed) {
    ps().complimitsnl(row);
    ASSERT_EQ(tmi().StopLevel, 0);
    ps().nllimits(row, cheap, infeasible, changed);
  }

  std::vector<ProbeCall> probes;  // mode 1 and mode 2 calls
  int interval_result = 0;        // returned at call interval_fail_at
  int interval_fail_at = 0;       // 1-based; 0: never

 private:
  static ProbeFixture& me(void* u) {
    return *static_cast<ProbeFixture*>(static_cast<TrialFixture*>(u));
  }
  static int fdinterval(const double* lo, const double* hi, double* g_lo,
                        double* g_hi, double* jac_lo, double* jac_hi,
                        int row, const int*, int mode, double, int, int,
                        void* u) {
    ProbeFixture& f = me(u);
    f.probes.push_back({row, mode, lo[0], hi[0]});
    if (static_cast<int>(f.probes.size()) == f.interval_fail_at)
      return f.interval_result;
    const RowRange& r = f.ranges_[static_cast<size_t>(row - 1)];
    const int c = r.col - 1;
    if (mode == 1) {
      std::tie(*g_lo, *g_hi) = r.f(lo[c], hi[c]);
    } else {
      std::tie(jac_lo[c], jac_hi[c]) = r.df(lo[c], hi[c]);
    }
    return 0;
  }

  std::vector<RowRange> ranges_;
};

}  // namespace presolvetest
