// Square systems of equations shared by the end-to-end tests.
#include "host/square_models.h"

namespace tvtest {

void set_circle_row(Model& m, int circle) {
  m.g = [circle](int row, const double* x) {
    return row == circle ? x[0] * x[0] + x[1] * x[1] : 0.0;
  };
  m.jac = [circle](int row, const double* x, const int*, int, double* jac) {
    if (row != circle) return;
    jac[0] = 2.0 * x[0];
    jac[1] = 2.0 * x[1];
  };
}

Model circle_line(int base, double x0, double y0) {
  Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {0.0, 0.0};
  m.initial = {x0, y0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {0, 0};
  m.rhs = {5.0, 1.0};
  m.row_status = {0, 0};
  m.col_start = {base + 0, base + 2, base + 4};
  m.row_index = {base + 0, base + 1, base + 0, base + 1};
  m.value = {0.0, 1.0, 0.0, -1.0};
  m.nl_flag = {1, 0, 1, 0};
  set_circle_row(m, base);
  return m;
}

namespace {

// n equations in n unknowns on [-10, 10] from x = 0.5, row i:
// 2 x_i + 0.1 x_i^3 + the sum of a(i, j, n) x_j over the j != i with
// |i - j| <= half_band = its value at x = 1. The root is x = 1.
Model cubic_diagonal(int base, int n, int half_band,
                     double (*a)(int i, int j, int n)) {
  Model m;
  m.num_var = m.num_con = n;
  const size_t sn = static_cast<size_t>(n);
  m.lower.assign(sn, -10.0);
  m.initial.assign(sn, 0.5);
  m.upper.assign(sn, 10.0);
  m.var_status.assign(sn, 0);
  m.row_type.assign(sn, 0);
  m.row_status.assign(sn, 0);
  m.rhs.assign(sn, 2.0);
  m.col_start.push_back(base);
  for (int j = 0; j < n; ++j) {
    for (int i = j - half_band; i <= j + half_band; ++i) {
      if (i < 0 || i >= n) continue;
      const double v = i == j ? 2.0 : a(i, j, n);
      m.row_index.push_back(base + i);
      m.value.push_back(v);
      m.nl_flag.push_back(i == j ? 1 : 0);
      if (i != j) m.rhs[static_cast<size_t>(i)] += v;
    }
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
  }
  for (double& r : m.rhs) r += 0.1;
  m.g = [base](int row, const double* x) {
    const double v = x[row - base];
    return 2.0 * v + 0.1 * v * v * v;
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    const double v = x[row - base];
    jac[row - base] = 2.0 + 0.3 * v * v;
  };
  return m;
}

}  // namespace

Model banded(int base, int n) {
  return cubic_diagonal(base, n, 1, [](int, int, int) { return -1.0; });
}

Model dense_square(int base, int n) {
  return cubic_diagonal(base, n, n, [](int i, int j, int size) {
    return ((7 * i + 13 * j) % 17 - 8) / (12.0 * size);
  });
}

Model ring(int base) {
  Model m;
  m.num_var = m.num_con = 3;
  m.lower = {0.0, 0.0, 0.0};
  m.initial = {1.0, 1.0, 1.0};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  m.row_type = {0, 0, 0};
  m.rhs = {1.0, 1.0, 1.0};
  m.row_status = {0, 0, 0};
  // Column j lies in rows j - 1 and j (around the ring).
  m.col_start = {base + 0, base + 2, base + 4, base + 6};
  m.row_index = {base + 0, base + 2, base + 0, base + 1, base + 1, base + 2};
  m.value = {1, 1, 1, 1, 1, 1};
  m.nl_flag = {0, 0, 0, 0, 0, 0};
  return m;
}

}  // namespace tvtest
