// The Hessian product through the defined and post-triangular variables,
// not in place yet: its terms are never put in use (dp2_initialize leaves
// UseDefP2 off), so it is reached only through an inconsistency, reported
// as an internal error instead of a result.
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

void dphes_vec(Talvex_Model_Info& tmi, int64_t&) {
  no_defpost_product(tmi, "DPHes_Vec");
}

}  // namespace talvex
