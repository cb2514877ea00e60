// The row tolerance of the end checks, in the host's units: the test that
// decides whether a delivered row holds, and the same test on the residuals
// of the current internal point.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Unscaled residual tolerance of the delivered rows, max(1000 TOL_FEAS_MIN,
// TOL_FEAS_MAX): a row of a feasible point holds within it times its size.
double unscaled_residual_tol(const Talvex_Model_Info& tmi);
// A scaled violation of internal row i that, unscaled by the row's factor,
// is within that tolerance times the row's size at the host point.
bool within_row_tolerance(Talvex_Model_Info& tmi, int32_t i, double scaled);
// Whether every row residual of the current point is so (the host point is
// brought up to date first; a stop raised there returns false).
bool residuals_within_row_tolerance(Talvex_Model_Info& tmi);
// Whether this model's rows are known to stop at that row tolerance: its
// phase 1 ended twice on it, or phase 2 lost a point within it twice, the
// second time after phase 0 had taken the point back as it was.
bool rows_stop_at_row_tolerance(const Talvex_Model_Info& tmi);
// Phase 2 of a model whose rows so stop at the row tolerance: the
// largest residual is above the minimal tolerance, every residual is within
// the row tolerance and the objective error objerr within that tolerance
// times the objective's size. Residuals no step removes then stand there,
// and tightening them is not asked for.
bool phase2_at_row_tolerance(Talvex_Model_Info& tmi, double objerr);

}  // namespace talvex
