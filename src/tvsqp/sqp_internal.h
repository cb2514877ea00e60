// The vector kernels of the SQP mode over the superbasic positions: the
// conjugate-gradient direction updates and the slope and curvature sums.
// Below 65536 positions they run as one block; from there in min(n div
// 32768, ThreadC) contiguous blocks whose sums are added in block order, so
// a result depends on ThreadC and never on the number of threads.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model_F;

// Dir(p) := beta Dir(p) - Rgra(p), p = 1..NumSup; Slope := Dir'Rgra.
void cgloop(Talvex_Model_Info& tmi, double beta);
// Dir(p) := beta Dir(p) - Rgra(p) / Hdia(p), p = 1..NumSup; Slope := Dir'Rgra.
void scgloop(Talvex_Model_Info& tmi, double beta);
// Slope := sum Rgra(p) Dir(p), curve := sum Dir(p) Dhes(p), p = 1..n.
void curveslope(Talvex_Model_Info& tmi, double& curve, int32_t n);

// The block routines: positions first..last, partial sums out (0 for an
// empty range).
void cgloop_seq(Talvex_Internal_Model_F& f, double beta, int32_t first,
                int32_t last, double& slope);
void scgloop_seq(Talvex_Internal_Model_F& f, double beta, int32_t first,
                 int32_t last, double& slope);
void curveslope_seq(Talvex_Internal_Model_F& f, int32_t first, int32_t last,
                    double& slope, double& curve);

// The second-derivative debugger: 2DLagrVal, and 2DDir or 2DDirLagr,
// against difference quotients of FDEval's first derivatives, row by row.
// A finding sets stop level 95 with IntStat 10 (11 in phase 2).
void debug_2dlagr(Talvex_Model_Info& tmi);
void debug_2ddir(Talvex_Model_Info& tmi);

}  // namespace talvex
