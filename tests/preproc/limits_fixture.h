// One-row models for the activity-limit tests: row 1 is the sum of the
// given terms (column j holds term j), its slack bounded as the row type
// says, RowSize 1; TriOrd and ErrMsg are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "matrix/matrix.h"
#include "record_fixture.h"

namespace presolvetest {

inline constexpr int32_t kEq = 0, kGe = 1, kLe = 2, kRg = 4;
inline constexpr int32_t kNegPen = 4, kNPosPn = 10, kNNegPn = 11;

struct Term {
  double a, lo, up;
  double x = 0.0;
  int32_t type = kLinear;
};

struct LimitsOut {
  bool immediate = false, removed = false, redundant = false, small = false;
  int32_t free1 = 0, pos1 = 0, neg = 0;
};

struct LinOut {
  bool post = false, redundant = false;
  int32_t free1 = 0, pos1 = 0, neg = 0;
};

class LimitsFixture : public RecordFixture {
 protected:
  // Row 1 over the terms (more rows only through `extra`, each a list of
  // (column, value) linear elements); host rows for nonlinear terms.
  void limits_begin(const std::vector<Term>& terms, int32_t rowt, double rhs,
                    std::vector<HostRow> rows = {},
                    std::vector<std::vector<std::pair<int32_t, double>>>
                        extra = {}) {
    const int32_t n = static_cast<int32_t>(terms.size());
    const int32_t m = 1 + static_cast<int32_t>(extra.size());
    UserModel u(n, m);
    for (int32_t j = 0; j < n; ++j) {
      const Term& t = terms[j];
      u.cols[j] = {{1, t.type, t.a}};
      u.xmin[j] = t.lo;
      u.xmax[j] = t.up;
      u.xusr[j] = t.x;
    }
    std::vector<int32_t> types{rowt};
    std::vector<double> rhsv{rhs};
    for (int32_t r = 2; r <= m; ++r) {
      for (const auto& [c, v] : extra[r - 2]) u.cols[c - 1].push_back({r, kLinear, v});
      types.push_back(kEq);
      rhsv.push_back(0.0);
    }
    for (int32_t r = 1; r <= m; ++r) {
      const int32_t s = n + r - 1;
      const int32_t t = types[r - 1];
      u.xmin[s] = t == kGe ? -kInf : 0.0;
      u.xmax[s] = t == kLe ? kInf : 0.0;
    }
    // Terms outside the linear class reach the row through the host: as
    // the linear function they are, unless host rows are given.
    if (rows.empty()) {
      std::vector<std::pair<int32_t, double>> nl;
      for (int32_t j = 0; j < n; ++j)
        if (!talvex::jt_is_linear(terms[j].type)) nl.push_back({j, terms[j].a});
      if (!nl.empty()) {
        HostRow h;
        h.value = [nl](const double* x) {
          double v = 0.0;
          for (const auto& [j, a] : nl) v += a * x[j];
          return v;
        };
        h.deriv = [nl](const double*, double* jac) {
          for (const auto& [j, a] : nl) jac[j] = a;
        };
        rows.push_back(h);
      }
    }
    if (!rows.empty()) rows.resize(static_cast<size_t>(m));
    record_begin(u, types, rhsv, true, std::move(rows));
    ps().RowSize = 1.0;
    tpi().Return_Code = -1;
  }

  LimitsOut limits(int32_t caseno, int32_t row = 1) {
    LimitsOut o;
    ps().complimits(row, caseno, o.immediate, o.free1, o.pos1, o.neg,
                    o.removed, o.redundant, o.small);
    return o;
  }
  LinOut linlimits(int32_t row = 1) {
    LinOut o;
    ps().testlinlimits(row, o.post, o.free1, o.pos1, o.neg, o.redundant);
    return o;
  }
  int32_t jact(int32_t col) {
    const talvex::Talvex_User_Model_F& u = tum_f();
    return u.Jact(u.Stcl(col));
  }
  std::vector<int32_t> types() {
    std::vector<int32_t> v;
    for (int32_t c = 1; c <= tmi().TUM->NumVar; ++c) v.push_back(jact(c));
    return v;
  }
};

}  // namespace presolvetest
