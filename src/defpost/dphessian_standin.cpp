// Hessian terms through the defined and post-triangular variables. The
// Def/Post data are never switched on yet (dp_create leaves them off), so
// these are reached only through an inconsistency: each reports it as an
// internal error instead of a result.
#include "defpost/defpost.h"

#include <string_view>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kNoDefPostHessian = 9873;

void no_defpost_hessian(Talvex_Model_Info& tmi, std::string_view routine) {
  free_work(tmi, {"** Systems Error ** ", routine,
                  ": the Def/Post Hessian terms are not available."});
  tv2doc(tmi, 1);
  tvsyse(tmi, kNoDefPostHessian, true);
}

}  // namespace

void dp2_initialize(Talvex_Model_Info& tmi) {
  no_defpost_hessian(tmi, "DP2_Initialize");
}

void dpr_delx_sparse(Talvex_Model_Info& tmi, const RView&, const IView&,
                     int32_t) {
  no_defpost_hessian(tmi, "DPR_Delx_Sparse");
}

double dphes_diag_sparse(Talvex_Model_Info& tmi) {
  no_defpost_hessian(tmi, "DPHes_Diag_Sparse");
  return 0.0;
}

}  // namespace talvex
