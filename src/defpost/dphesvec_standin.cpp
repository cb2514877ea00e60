// Hessian-vector terms through the defined and post-triangular variables.
// The Def/Post data are never switched on yet (dp_create leaves them off),
// so these are reached only through an inconsistency: each reports it as an
// internal error instead of a result.
#include <cstdint>

#include "defpost/defpost.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kNoDefPostProduct = 9876;

void no_defpost_product(Talvex_Model_Info& tmi, const char* routine) {
  free_work(tmi, {"** Systems Error ** ", routine,
                  ": the Def/Post Hessian products are not available."});
  tv2doc(tmi, 1);
  tvsyse(tmi, kNoDefPostProduct, true);
}

}  // namespace

void dp_delx(Talvex_Model_Info& tmi, const RView&, int64_t&) {
  no_defpost_product(tmi, "DP_Delx");
}

void dphes_vec(Talvex_Model_Info& tmi, int64_t&) {
  no_defpost_product(tmi, "DPHes_Vec");
}

void dpr_eliminate(Talvex_Model_Info& tmi, const RView&, int64_t&) {
  no_defpost_product(tmi, "DPR_Eliminate");
}

}  // namespace talvex
