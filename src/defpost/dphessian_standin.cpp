// Hessian terms through the defined and post-triangular variables, not in
// place yet: dp2_initialize leaves them out of use (UseDefP2 off), so the
// Hessian is extended over the eliminated variables instead and the
// diagonal term is reached only through an inconsistency, reported as an
// internal error instead of a result.
#include "defpost/defpost.h"

#include <string_view>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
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

void dp2_initialize(Talvex_Model_Info& tmi) { tmi.TDP->UseDefP2 = 0; }

double dphes_diag_sparse(Talvex_Model_Info& tmi) {
  no_defpost_hessian(tmi, "DPHes_Diag_Sparse");
  return 0.0;
}

}  // namespace talvex
