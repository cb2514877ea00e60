// Pricing over the internal Jacobian: reduced gradients rg_j = g_j - u'a_j
// and prices -u'a_j over the listed columns Rgfr(From..To), with the largest
// magnitude for the bad-number test. Vectors by column have TotCol entries,
// by list position one entry per position, by row NumRow entries; all are
// pointers to element 1.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Rg(j) := Rg(j) - u'a_j for j = Rgfr(k), k = from..to; UJacInfNorm and
// UJacInfPos from the superbasic positions.
void tvprc2(Talvex_Model_Info& tmi, double* rg, const double* u, int32_t from,
            int32_t to);
// The sequential kernel of tvprc2 over one range.
void tvprc2_seq(Talvex_Model_Info& tmi, double* rg, const double* u,
                int32_t from, int32_t to, double& max_gr, double& max_price,
                int32_t& max_pos);
// RgP(k) := g_j - u'a_j; adds the counted work to work_total.
void tvprc2c(Talvex_Model_Info& tmi, const double* g, const double* u,
             double* rgp, int32_t from, int32_t to, int64_t& work_total);
void tvprc2c_seq(Talvex_Model_Info& tmi, const double* g, const double* u,
                 double* rgp, int32_t from, int32_t to, double& max_gr,
                 double& max_price, int32_t& max_pos, int64_t& work);
// Phase-0 reduced gradients (the slacks carry the infeasibilities).
void tvprc2pack(Talvex_Model_Info& tmi, double* rgp, const double* u,
                int32_t from, int32_t to);
// P(j) := -u'a_j for the listed columns.
void tvprc1(Talvex_Model_Info& tmi, double* p, const double* u, int32_t from,
            int32_t to);
// Rebuild Rgfr as every nonbasic column (status 0) and price them into RgP.
void tvprc2res(Talvex_Model_Info& tmi, const double* g, double* rgp,
               const double* u);
// Rg := -u'A over all TotCol columns by rows; builds Uin.
void tvprc4(Talvex_Model_Info& tmi, double* rg, const double* u);
// Work of list positions from..to into the user model's HelpI(1..n); work is
// their sum.
void sbwork(Talvex_Model_Info& tmi, int32_t from, int32_t to, int64_t& work);

}  // namespace talvex
