// The fills of the parts the presolve removed and the reports after the
// postsolve. Stand-ins until those routines exist: each does nothing when its
// part is empty and reports internal error 9873 otherwise.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Start of the post-triangular fill.
void posttria_ini(Talvex_Model_Info& tmi);
// Values, marginals and statuses of the definitional rows and variables.
void defcon_fill(Talvex_Model_Info& tmi);
// Duals and statuses of the post-triangular rows and variables.
void posttria_fill(Talvex_Model_Info& tmi);
// Duals and statuses of the columns fixed from duals.
void fixeddual_fill(Talvex_Model_Info& tmi);
// Undo the pre-triangular actions.
void pretria_fill(Talvex_Model_Info& tmi);
// Statuses and solution of a run that the presolve decided.
void preproc_output(Talvex_Model_Info& tmi, bool dependent_row_error);
// The optional reports after the postsolve (LFLERR, LSPFBS, LSPSBS).
void postsolve_reports(Talvex_Model_Info& tmi);

}  // namespace talvex
