// The SQP call: entry, restarts, inner iterations and termination tests.
#include "tvsqp/sqp_state.h"
#include "tvsqp/tvsqp.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void SqpCall::sqp() {
  Failure = 1;
  tvsyse(tmi, 9826, true);
}

void tvsqp(Talvex_Model_Info& tmi, int32_t& failure, int32_t& optimal_sub,
           int32_t& to_slp) {
  SqpCall call(tmi);
  call.sqp();
  failure = call.Failure;
  optimal_sub = call.OptimalSub;
  to_slp = call.ToSLP;
}

}  // namespace talvex
