// Run clock, time and iteration limits, log headers and the internal-error exit.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Start the run clock.
void tvclcki(Talvex_Model_Info& tmi);
// Elapsed seconds since tvclcki; 0.0 when NOCLOCK is on.
double tvclck(Talvex_Model_Info& tmi);
// Report internal error `number`; a fatal one stops the solve with Syserr 200.
void tvsyse(Talvex_Model_Info& tmi, int number, bool fatal);

}  // namespace talvex
