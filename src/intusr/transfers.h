// Transfers between user and internal vectors: points, multipliers,
// Hessian-vector products and directions, the elimination of defined and
// post-triangular variables through their rows, the restore of their
// stored initial values, the perturbation of one user variable, and the
// element-wise scale kernels.
//
// Scaling: internal value = user value / Cscl(j); the scale of internal
// row i is Cscl(NumCol + i). Vectors are 1-based views; `work` counts the
// touched elements for the caller's statistics.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// out(j) = in(i2ucol(j)) / Cscl(j), j = 1..NumCol. out: internal, in: user.
void u2i_struc_primal(Talvex_Model_Info& tmi, const RView& out,
                      const RView& in);
// out(i2ucol(j)) = in(j) * Cscl(j), j = 1..NumCol; work += NumCol.
void i2u_struc_primal(Talvex_Model_Info& tmi, const RView& in, const RView& out,
                      int64_t& work);
// out(NumVar + i2urow(i)) = in(NumCol + i) * Cscl(NumCol + i) for every
// internal row. in: TotCol entries, out: NumVar + NumCon entries.
void i2u_slack_primal(Talvex_Model_Info& tmi, const RView& in,
                      const RView& out);
// out(j) = in(i2ucol(j)) * Cscl(j), j = 1..NumCol; work += NumCol.
void u2i_struc_dual(Talvex_Model_Info& tmi, const RView& out, const RView& in,
                    int64_t& work);
// out(NumVar + i2urow(i)) = -in(i) / Cscl(NumCol + i) for the NumRow row
// multipliers in, then dual_def(out).
void i2u_dual(Talvex_Model_Info& tmi, const RView& in, const RView& out);
// Multipliers of the definitional rows in the user marginals y (NumVar +
// NumCon) that give every defined column a zero reduced cost.
void dual_def(Talvex_Model_Info& tmi, const RView& y);
// Remove the defined variables from the user column vector g by back
// substitution through their rows; every defined entry ends at 0.
void eliminatedefdual(Talvex_Model_Info& tmi, const RView& g, int64_t& work);
// Eliminate the post-triangular (phase 2) and defined variables from the
// user column vector h, then out(j) = h(i2ucol(j)) * Cscl(j), j = 1..NumCol.
void u2i_hv(Talvex_Model_Info& tmi, const RView& h, const RView& out,
            int64_t& work);
// Directions in the user direction Delx of the first n defined (then
// post-triangular) variables from their rows. With a list, every column
// that received a direction is appended at ++count.
void delx_defpost(Talvex_Model_Info& tmi, int32_t n, int64_t& work,
                  int32_t* count = nullptr, const IView* list = nullptr);
// Scatter d(j) * Cscl(j) of the listed internal columns list(1..len) into
// Delx, list their user columns in ulist (ulen := len), then delx_defpost
// appending to ulist.
void i2udelx_sparse(Talvex_Model_Info& tmi, const RView& d, int64_t& work,
                    const IView& list, int32_t len, const IView& ulist,
                    int32_t& ulen);
// Every structural entry of the internal direction d into Delx (cleared
// first unless HesType is 7), then delx_defpost.
void i2udelx_dense(Talvex_Model_Info& tmi, const RView& d, int64_t& work);
// Stored initial values of the defined variables and their rows' slacks
// back into Xusr (when they are stored).
void clear_def(Talvex_Model_Info& tmi);
// Stored initial values of the post-triangular columns and rows' slacks
// back into Xusr (when they are stored).
void clear_post(Talvex_Model_Info& tmi);
// Put the critical column exactly on CritVal_Column in XSol and Xusr.
void adjustcritical(Talvex_Model_Info& tmi);
// Perturb Xusr(j) for a difference quotient; returns the old value and the
// signed step taken (0 for a variable fixed at equal bounds).
void perturbxusr(Talvex_Model_Info& tmi, int32_t j, double& old_value,
                 double& step);

// ---- element-wise scale kernels, k = 1..n (nothing for n <= 0)

// out(k) = a(k) * s(k)
void scalevecdir(Talvex_Model_Info& tmi, const RView& out, const RView& a,
                 const RView& s, int32_t n);
// out(k) = a(k) / s(k)
void unscalevecdir(Talvex_Model_Info& tmi, const RView& out, const RView& a,
                   const RView& s, int32_t n);
// out(k) = a(index(k)) * s(k)
void scalevecindr_r(Talvex_Model_Info& tmi, const RView& out, const RView& a,
                    const RView& s, const IView& index, int32_t n);
// out(index(k)) = a(k) * s(k)
void scalevecindr_l(Talvex_Model_Info& tmi, const RView& out, const RView& a,
                    const RView& s, const IView& index, int32_t n);
// out(k) = a(index(k)) / s(k)
void unscalevecindr_l(Talvex_Model_Info& tmi, const RView& out, const RView& a,
                      const RView& s, const IView& index, int32_t n);

}  // namespace talvex
