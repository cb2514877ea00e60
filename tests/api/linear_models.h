// Linear test models given by their elements, and the checks of the TriOrd
// calls a presolve reports, shared by the presolve host tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/test_host.h"

namespace tvtest {

// One element of a linear row (0-based row and column).
struct Element {
  int row, col;
  double value;
};
struct Var {
  double lower, start, upper;
};

// Linear rows given by their elements, types and right-hand sides, in the
// host's numbering from `base`.
inline Model linear_model(int base, const std::vector<Var>& vars,
                          const std::vector<Element>& elements,
                          std::vector<int> types, std::vector<double> rhs) {
  Model m;
  m.num_var = static_cast<int>(vars.size());
  m.num_con = static_cast<int>(types.size());
  for (const Var& v : vars) {
    m.lower.push_back(v.lower);
    m.initial.push_back(v.start);
    m.upper.push_back(v.upper);
  }
  m.var_status.assign(vars.size(), 0);
  m.row_status.assign(types.size(), 0);
  m.row_type = std::move(types);
  m.rhs = std::move(rhs);
  m.col_start.push_back(base);
  for (int c = 0; c < m.num_var; ++c) {
    for (const Element& e : elements) {
      if (e.col != c) continue;
      m.row_index.push_back(base + e.row);
      m.value.push_back(e.value);
      m.nl_flag.push_back(0);
    }
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
  }
  m.g = [](int, const double*) { return 0.0; };
  m.jac = [](int, const double*, const int*, int, double*) {};
  return m;
}

// The same with nvar variables in [0, 10] from 0.
inline Model linear_model(int base, int nvar,
                          const std::vector<Element>& elements,
                          std::vector<int> types, std::vector<double> rhs) {
  return linear_model(base,
                      std::vector<Var>(static_cast<size_t>(nvar),
                                       Var{0.0, 0.0, 10.0}),
                      elements, std::move(types), std::move(rhs));
}

// The calls of the action reports (mode 1) or of the critical set.
inline std::vector<TriOrdCall> of_mode(const TestHost& h, bool critical) {
  std::vector<TriOrdCall> out;
  for (const TriOrdCall& c : h.triords)
    if ((c.mode != 1) == critical) out.push_back(c);
  return out;
}

inline void expect_call(const TriOrdCall& c, int mode, int type, int status,
                        int row, int col, int infbnd, double value,
                        double resid) {
  EXPECT_EQ(c.mode, mode);
  EXPECT_EQ(c.type, type);
  EXPECT_EQ(c.status, status);
  EXPECT_EQ(c.row, row);
  EXPECT_EQ(c.col, col);
  EXPECT_EQ(c.inf_bnd, infbnd);
  EXPECT_DOUBLE_EQ(c.value, value);
  EXPECT_DOUBLE_EQ(c.resid, resid);
}

}  // namespace tvtest
