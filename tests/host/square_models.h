// Square systems of equations shared by the end-to-end tests, in the host's
// numbering from `base`.
#pragma once

#include "host/test_host.h"

namespace tvtest {

// Row `row` (host numbering) gets the nonlinear part x^2 + y^2 of the first
// two variables; the other rows have none.
void set_circle_row(Model& m, int row);

// x^2 + y^2 = 5 and x - y = 1 on [0, 10]^2 from (x0, y0); the root in the
// box is (2, 1).
Model circle_line(int base, double x0, double y0);

// n equations in n unknowns on [-10, 10], row i:
// 2 x_i - x_{i-1} - x_{i+1} + 0.1 x_i^3 = its value at x = 1 (neighbours
// outside 1..n left out), from x = 0.5 everywhere. The root is x = 1.
Model banded(int base, int n);

// n equations in n unknowns on [-10, 10], every unknown in every row:
// row i: 2 x_i + 0.1 x_i^3 + sum over j != i of a_ij x_j = its value at
// x = 1, with |a_ij| <= 1/(1.5 n) fixed by i and j, from x = 0.5
// everywhere. The root is x = 1; the basis is one dense block.
Model dense_square(int base, int n);

// x_i + x_{i+1} = 1 around a ring of three on [0, 10], from x = 1; the only
// solution is x = 0.5.
Model ring(int base);

}  // namespace tvtest
