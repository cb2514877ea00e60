// Bending of steepest-descent directions and the count of SQP problems.
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void SqpCall::trybending() { tvsyse(tmi, 9835, true); }

void SqpCall::increase_cnt_prob() { tvsyse(tmi, 9836, true); }

}  // namespace talvex
