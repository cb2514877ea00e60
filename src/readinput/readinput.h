// Model input: the user model from the host's ReadMatrix callback, its
// checks, and the Hessian structure of the Lagrangian.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Read the model through ReadMatrix into the user model record, check it,
// remove the zero linear coefficients and go on with the initial point; on
// a fatal input error the stop level is raised (97; 98 when ReadMatrix
// fails) and the caller tests it.
void readinput(Talvex_Model_Info& tmi);

// Obtain, check and sort the Hessian structure of the Lagrangian through
// 2DLagrSize/2DLagrStr. structure_error (out): 1 when the structure is wrong
// (the input must fail), else 0. num_nl_vars (out): variables with a
// nonlinear Jacobian element, counted when the Hessian is in use. A Hessian
// that the host declines, that is too large or that cannot be stored is
// dropped (Has_2DLagr off) and the solve goes on without it.
void make_hessian(Talvex_Model_Info& tmi, int& structure_error,
                  int& num_nl_vars);

}  // namespace talvex
