// Run clock, time and iteration limits, log headers and the internal-error
// exit.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Start the run clock. Its tick counter is the root record's ClockSource,
// or when that is null the platform's monotonic clock in milliseconds,
// wrapping at 2^31 - 1.
void tvclcki(Talvex_Model_Info& tmi);
// Elapsed seconds since tvclcki; 0.0 when NOCLOCK is on.
double tvclck(Talvex_Model_Info& tmi);
// True when the time limit RVTIME has passed (a NaN limit never fires).
bool tvrslm(Talvex_Model_Info& tmi);
// True when the iterations must stop: iteration limit, user interrupt or
// time limit (messages 2901, 2902, 2900; IntStat 1).
bool stop_test(Talvex_Model_Info& tmi);
// Add one to the iteration count and return it; from LKFLSH on every line
// is flushed.
int increment_iter(Talvex_Model_Info& tmi);
// The iteration-log header on the screen every LFSUMM calls.
void screenheader(Talvex_Model_Info& tmi);
// The iteration-log header in the documentation file every LFLOG calls.
void logheader(Talvex_Model_Info& tmi);
// Report internal error `number`; a fatal one stops the solve with Syserr 200.
void tvsyse(Talvex_Model_Info& tmi, int number, bool fatal);

}  // namespace talvex
