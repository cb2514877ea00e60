// Directional second derivatives: the product of the Hessian of the
// Lagrangian with the user direction TUM%Delx, Hv = sum_r u_r H_r dx, by the
// host's 2DDirLagr, by its 2DDir row by row, or by differences of FDEval
// derivatives; the wrappers of the 2DDir family and the failure counters
// that switch the host's second derivatives off.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// TUM%Hv (part 1) := the product at TUM%Xusr for the multipliers in
// TUM%Xmrg(NumVar+1..); nodrv (out) nonzero when there is none. Callers
// test the stop level before they use Hv.
void dir_2nd_deriv(Talvex_Model_Info& tmi, int32_t& nodrv);

// The perturbation of the difference method over x[0..n-1]: x += h dx,
// and the first variable found outside [lo, hi] is put on the bound it
// crossed. Returns that variable (1-based), 0 when every one is inside.
// One pass: the scan stops being made once a variable is found, as a
// separate scan after the move would.
int32_t perturb_in_box(double* x, const double* dx, const double* lo,
                       const double* hi, int32_t n, double h);

// 2DDirIni over rows[0..nrow-1] (1-based rows, shifted to the host's base
// for the call); nrow := 0 when the host reports NODRV. No-op when the
// callback is not registered.
void callf_2ddirini(Talvex_Model_Info& tmi, int32_t* rows, int32_t& nrow,
                    int32_t& nodrv);
// One 2DDir call for user row `row` into part `part` of JacR (its nonlinear
// columns cleared first) with part `part` of Jcnm; first, last (out): the
// row's nonlinear elements in row order; thread: the 0-based thread number.
// A nonzero result: message 4008, stop level 98 and Usrerr. A value that is
// not a usable number sets nodrv := 1.
void callf_2ddir(Talvex_Model_Info& tmi, int32_t part, int32_t row,
                 int32_t& nodrv, int32_t& first, int32_t& last, int32_t thread);
// 2DDirEnd when registered, nrow > 0 and nodrv = 0; nodrv := its flag.
void callf_2ddirend(Talvex_Model_Info& tmi, int32_t nrow, int32_t& nodrv);

// Count one failed directional product (message 3300 and Has_2DDir off
// above LIM_ERR_2DDIR) and one failed Hessian evaluation (message 3301 and
// Has_2DLagr off above LIM_ERR_HESSIAN); both clear TIM%HesVal_OK.
void increase_cnt_err_2ddir(Talvex_Model_Info& tmi);
void increase_cnt_err_2dlagr(Talvex_Model_Info& tmi);

}  // namespace talvex
