// Moves, basis changes and superbasic changes inside the SQP iterations.
#include "tvsqp/sqp_state.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void SqpCall::makestep() { tvsyse(tmi, 9831, true); }

void SqpCall::dobasischange() { tvsyse(tmi, 9832, true); }

void SqpCall::addsuperbasics() { tvsyse(tmi, 9833, true); }

void SqpCall::drop_superbasic(bool) { tvsyse(tmi, 9834, true); }

}  // namespace talvex
